// In-place updates of S/390 64-bit outputs: a changed object of a dynamic
// program against the C library is written over its place in the base,
// which then runs as a full link of the same inputs does, in absolute code
// and in position-independent code that reaches its data through GOT words
// and calls through PLT entries (kept, or taken over from imports the old
// object alone used), in programs and position-independent programs; a new
// import stops the update with exit status 2 and leaves the base as it was.
// Each update runs both in place and through the link's phases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "update_flow.h"

namespace {

const char sysroot[] = "/usr/s390x-linux-gnu";

const char main_c[] =
    "#include <stdio.h>\n"
    "extern int val(void);\n"
    "extern int shared_counter;\n"
    "int main(void) { printf(\"v=%d c=%d\\n\", val(), shared_counter); return 0; }\n";

std::string val_c(int base) {
  return "int shared_counter = 5;\nint val(void) { return " + std::to_string(base) +
         " + shared_counter; }\n";
}

bool have_tools() {
  return harness::have_clang() && harness::file_exists(std::string(sysroot) + "/lib/crt1.o") &&
         harness::run({"qemu-s390x", "-version"}).status == 0;
}

struct Program {
  harness::Temp_dir dir;
  bool pie = false;
  mutable std::string before;  // the base as linked
  std::vector<std::string> link(const std::vector<std::string>& mode,
                                const std::vector<std::string>& objects,
                                const std::string& out) const {
    const std::string lib = std::string(sysroot) + "/lib/";
    std::vector<std::string> args = {"jex.vantor"};
    args.insert(args.end(), mode.begin(), mode.end());
    if (pie) args.push_back("-pie");
    for (const std::string& a :
         {std::string("-z"), std::string("norelro"), std::string("--dynamic-linker=/lib/ld64.so.1"),
          std::string("-o"), dir.file(out), lib + (pie ? "Scrt1.o" : "crt1.o"), lib + "crti.o"})
      args.push_back(a);
    args.insert(args.end(), objects.begin(), objects.end());
    for (const std::string& a : {"-L" + lib, std::string("-lc"), lib + "crtn.o"}) args.push_back(a);
    return args;
  }
  harness::Run_result run(const std::string& name) const {
    harness::Run_options opts;
    opts.timeout = 30;
    return harness::run({"qemu-s390x", "-L", sysroot, dir.file(name)}, opts);
  }
};

std::vector<std::string> flags(const char* model) {
  return {"-O2", model, "-isystem", std::string(sysroot) + "/include"};
}

// A base linked with --incremental from objects in the code model, its
// val.c then changed to a new constant in the same code; the result of
// --incremental-update on it.
harness::Run_result update(const Program& p, const char* model, bool through_phases,
                           std::string* m, std::string* v) {
  *m = harness::compile(p.dir, "main.c", main_c, harness::Target::s390x, flags(model));
  *v = harness::compile(p.dir, "val.c", val_c(40), harness::Target::s390x, flags(model));
  EXPECT_FALSE(m->empty() || v->empty());
  harness::Run_result r = harness::run(p.link({"--incremental"}, {*m, *v}, "prog"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.run("prog").out, "v=45 c=5\n");
  p.before = harness::read_file(p.dir.file("prog"));
  *v = harness::compile(p.dir, "val.c", val_c(50), harness::Target::s390x, flags(model));
  return run_update(p.link({"--incremental-update"}, {*m, *v}, "prog"), through_phases);
}

TEST(S390Incremental, ChangedObjectUpdatedInPlace) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    Program p;
    std::string m, v;
    harness::Run_result r = update(p, "-fno-pic", through_phases, &m, &v);
    ASSERT_EQ(r.status, 0) << r.err;
    r = harness::run(p.link({}, {m, v}, "full"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.run("prog").out, "v=55 c=5\n");
    EXPECT_EQ(p.run("full").out, "v=55 c=5\n");
  }
}

// Position-independent code.  main (in PIE code, so its own counter needs
// no GOT word) reaches fputs and stdout through GOT words; the old val.o
// also reads stderr through one and calls fflush and puts, which nothing
// else calls.  The new val.o calls fputs, which takes over a PLT entry and
// its jump slot, reads main's counter through a GOT word taken over from
// stderr, and keeps the GOT words of stdout and its own globals.
const char pic_main_c[] =
    "#include <stdio.h>\n"
    "extern int val(void);\n"
    "extern int shared_counter;\n"
    "int main_counter = 7;\n"
    "int main(void) {\n"
    "  int (*volatile out)(const char *, FILE *) = fputs;\n"
    "  out(\"m\\n\", stdout);\n"
    "  printf(\"v=%d c=%d\\n\", val(), shared_counter + main_counter);\n"
    "  return 0;\n"
    "}\n";

const char pic_val_old_c[] =
    "#include <stdio.h>\n"
    "int shared_counter = 5;\n"
    "const char *volatile message = \"old\";\n"
    "int val(void) { fflush(stderr); puts(message); return 40 + shared_counter; }\n"
    // Room for the new code.
    "__attribute__((used)) static int pad(const int *p) {\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < 64; ++i) s = (s >> 3) ^ (p[i] * i);\n"
    "  return s;\n"
    "}\n";

const char pic_val_new_c[] =
    "#include <stdio.h>\n"
    "int shared_counter = 5;\n"
    "extern int main_counter;\n"
    "const char *volatile message = \"new\\n\";\n"
    "int val(void) { fputs(message, stdout); return 50 + shared_counter * main_counter; }\n";

// The position-independent base linked with `mode`, then val.c replaced
// by `new_val`: the result of --incremental-update, with its debug lines.
harness::Run_result pic_update(const Program& p, const char* mode, const char* new_val,
                               bool through_phases, std::string* m, std::string* v) {
  *m = harness::compile(p.dir, "main.c", pic_main_c, harness::Target::s390x, flags("-fPIE"));
  *v = harness::compile(p.dir, "val.c", pic_val_old_c, harness::Target::s390x, flags("-fPIC"));
  EXPECT_FALSE(m->empty() || v->empty());
  harness::Run_result r = harness::run(p.link({mode}, {*m, *v}, "prog"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.run("prog").out, "m\nold\nv=45 c=12\n");
  p.before = harness::read_file(p.dir.file("prog"));
  *v = harness::compile(p.dir, "val.c", new_val, harness::Target::s390x, flags("-fPIC"));
  return run_update(p.link({"--incremental-update", "--debug=incremental"}, {*m, *v}, "prog"),
                    through_phases);
}

// In a program and in a position-independent one, whose taken-over GOT
// word the loader then relocates.
TEST(S390Incremental, GotAndPltEntriesKeptAndTakenOver) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  for (bool through_phases : {false, true})
  for (bool pie : {false, true}) {
    SCOPED_TRACE(std::string(pie ? "-pie" : "executable") +
                 (through_phases ? " by the test linker" : " by the linker"));
    Program p;
    p.pie = pie;
    std::string m, v;
    harness::Run_result r =
        pic_update(p, "--incremental-full", pic_val_new_c, through_phases, &m, &v);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PLT entry"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GOT entry"), std::string::npos) << r.err;
    r = harness::run(p.link({}, {m, v}, "full"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.run("full").out, "m\nnew\nv=85 c=12\n");
    EXPECT_EQ(p.run("prog").out, p.run("full").out);
  }
}

// A changed object that calls a function the base does not import.
TEST(S390Incremental, NewImportNeedsAFullLink) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    Program p;
    std::string m, v;
    harness::Run_result r = pic_update(p, "--incremental",
                                       "#include <stdio.h>\nint shared_counter = 5;\n"
                                       "const char *volatile message = \"\";\n"
                                       "int val(void) { putchar('x'); return 50; }\n",
                                       through_phases, &m, &v);
    // The old object's own import leaves a PLT entry free, but the new
    // import has no dynamic symbol for its jump slot, and .dynsym cannot
    // grow.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(
        r.err.find("out of patch space for section .dynsym; relink with --incremental-full"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(harness::read_file(p.dir.file("prog")), p.before);
    EXPECT_EQ(p.run("prog").out, "m\nold\nv=45 c=12\n");
  }
}

// An unchanged object's thread-local variable read through its GOT word
// (initial-exec code, which a program keeps): the word stays as the base
// has it, in programs and position-independent programs, while another
// object changes.
TEST(S390Incremental, UnchangedObjectsLocalTlsWord) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  const char tls_c[] = "static __thread int t = 5;\nint bump(void) { return ++t; }\n";
  const char main_tls_c[] =
      "#include <stdio.h>\nint bump(void); int val(void); extern int shared_counter;\n"
      "int main(void) { bump(); printf(\"t=%d v=%d\\n\", bump(), val()); return 0; }\n";
  for (bool pie : {false, true})
    for (bool through_phases : {false, true}) {
      SCOPED_TRACE(std::string(pie ? "PIE" : "program") +
                   (through_phases ? ", by the test linker" : ", by the linker"));
      Program p;
      p.pie = pie;
      const std::string m = harness::compile(p.dir, "main.c", main_tls_c, harness::Target::s390x,
                                             flags("-fPIE"));
      std::vector<std::string> ie = flags("-fPIC");
      ie.push_back("-ftls-model=initial-exec");
      const std::string t_ie = harness::compile(p.dir, "tls.c", tls_c, harness::Target::s390x, ie);
      std::string v = harness::compile(p.dir, "val.c", val_c(40), harness::Target::s390x,
                                       flags("-fPIE"));
      ASSERT_FALSE(m.empty() || t_ie.empty() || v.empty());
      harness::Run_result r = harness::run(p.link({"--incremental-full"}, {m, t_ie, v}, "prog"));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(p.run("prog").out, "t=7 v=45\n");
      v = harness::compile(p.dir, "val.c", val_c(50), harness::Target::s390x, flags("-fPIE"));
      r = run_update(p.link({"--incremental-update"}, {m, t_ie, v}, "prog"), through_phases);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(p.run("prog").out, "t=7 v=55\n");
    }
}

}  // namespace
