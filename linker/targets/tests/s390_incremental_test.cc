// In-place updates of S/390 64-bit outputs: a changed object of a dynamic
// program against the C library is written over its place in the base,
// which then runs as a full link of the same inputs does; a changed object
// that reaches data through the GOT stops the update with exit status 2
// and leaves the base as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"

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
  mutable std::string before;  // the base as linked
  std::vector<std::string> link(const std::vector<std::string>& mode,
                                const std::vector<std::string>& objects,
                                const std::string& out) const {
    const std::string lib = std::string(sysroot) + "/lib/";
    std::vector<std::string> args = {"jex.vantor"};
    args.insert(args.end(), mode.begin(), mode.end());
    for (const std::string& a :
         {std::string("-z"), std::string("norelro"), std::string("--dynamic-linker=/lib/ld64.so.1"),
          std::string("-o"), dir.file(out), lib + "crt1.o", lib + "crti.o"})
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
harness::Run_result update(const Program& p, const char* model, std::string* m,
                           std::string* v) {
  *m = harness::compile(p.dir, "main.c", main_c, harness::Target::s390x, flags(model));
  *v = harness::compile(p.dir, "val.c", val_c(40), harness::Target::s390x, flags(model));
  EXPECT_FALSE(m->empty() || v->empty());
  harness::Run_result r = harness::run(p.link({"--incremental"}, {*m, *v}, "prog"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.run("prog").out, "v=45 c=5\n");
  p.before = harness::read_file(p.dir.file("prog"));
  *v = harness::compile(p.dir, "val.c", val_c(50), harness::Target::s390x, flags(model));
  return harness::run(p.link({"--incremental-update"}, {*m, *v}, "prog"));
}

TEST(S390Incremental, ChangedObjectUpdatedInPlace) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  Program p;
  std::string m, v;
  harness::Run_result r = update(p, "-fno-pic", &m, &v);
  ASSERT_EQ(r.status, 0) << r.err;
  r = harness::run(p.link({}, {m, v}, "full"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.run("prog").out, "v=55 c=5\n");
  EXPECT_EQ(p.run("full").out, "v=55 c=5\n");
}

TEST(S390Incremental, GotReferenceNeedsAFullLink) {
  if (!have_tools()) GTEST_SKIP() << "clang, the s390x C library or qemu-s390x missing";
  Program p;
  std::string m, v;
  harness::Run_result r = update(p, "-fPIC", &m, &v);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("out of patch space (GOT); relink with --incremental-full"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(harness::read_file(p.dir.file("prog")), p.before);
  EXPECT_EQ(p.run("prog").out, "v=45 c=5\n");
}

}  // namespace
