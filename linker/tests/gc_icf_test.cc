// Whole links with --gc-sections and --icf of programs the outside compiler
// builds with a section per function and per datum, against the real C
// library: what is removed or folded, the lines that report it, and that
// the programs still run under qemu-arm.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

// Builds small C sources for ARM, links the objects with the linker under test and judges each
// link by what the linker prints, by the symbols and sections of the output, and by what the
// linked program does under qemu-arm. The tests share one path: compile into a Temp_dir, link,
// search the messages, load the output with Mini_elf, run it. Table-driven tests compile once and
// link once per row to the same output path, so a row's checks must finish before the next link
// overwrites the file. Section names in the expectations derive from function and variable names
// in the embedded sources, so renaming one there means changing the tables too.
bool can_run() {
  return harness::have_clang() && harness::have_arm_sysroot() && harness::have_qemu_arm();
}

// Collection and folding work on whole sections. Without these flags the functions of an object
// would share one .text and could only be kept or dropped together. Tests that need more flags
// copy this vector and append to the copy.
const std::vector<std::string> sections_flags = {"-ffunction-sections", "-fdata-sections"};

// Each definition stands for one way of being reachable or not. loop_a and loop_b refer to each
// other, but the only way in is unused_loop, so counting references would keep them and walking
// from the roots drops them. main never names in_mysec, only __start_mysec and __stop_mysec, the
// bounds a linker defines for a section whose name is a C identifier; othersec has no such
// reference. noinline keeps the small functions in sections of their own.
const char gc_source[] = R"(
#include <stdio.h>
int unused_fn(int x) { return x * 7; }
__attribute__((noinline)) int used_fn(int x) { return x + 1; }
__attribute__((noinline)) int by_u(int x) { return x - 1; }
__attribute__((noinline)) static int loop_a(int);
__attribute__((noinline)) static int loop_b(int x) { return x ? loop_a(x - 1) : 0; }
__attribute__((noinline)) static int loop_a(int x) { return x ? loop_b(x - 1) : 1; }
int unused_loop(int x) { return loop_a(x); }
int unused_data[100] = {1};
int used_data = 40;
int ctor_ran;
static void __attribute__((constructor)) ctor(void) { ctor_ran = 1; }
static void __attribute__((destructor)) dtor(void) { printf("fini %d\n", ctor_ran); }
__attribute__((section("mysec"), used)) int in_mysec[3] = {1, 2, 3};
__attribute__((section("othersec"))) int in_othersec[3] = {4, 5, 6};
extern int __start_mysec[], __stop_mysec[];
int main(void) {
  printf("%d %d %d\n", used_fn(used_data), ctor_ran, (int)(__stop_mysec - __start_mysec));
  return 0;
}
)";

// The first two lists are matched against the linker's messages, the last two against the output's
// symbol table. They are independent: in the quiet row unused_fn is gone from the output, yet its
// section belongs in `kept` because no line reports it.
struct Gc_row {
  const char* what;
  std::vector<std::string> flags;
  std::vector<std::string> removed;  // sections of gc.o reported removed
  std::vector<std::string> kept;     // sections of gc.o not reported
  std::vector<std::string> symbols;  // in the output's symbol table
  std::vector<std::string> absent;   // not there
};

// The rows vary the roots and the listing option over one object. An .ARM.exidx section holds
// unwinding entries for one function's code, so it must share the fate of that function: reported
// for unused_fn, not reported for used_fn. The last row asks for the listing without the
// collection, which must print nothing and leave unused_fn in the symbol table.
TEST(GcSections, RemovesWhatNoRootReaches) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "gc.c", gc_source, harness::Target::arm, sections_flags);
  ASSERT_FALSE(obj.empty());
  const Gc_row rows[] = {
      {"plain collection",
       {"--gc-sections", "--print-gc-sections"},
       {".text.unused_fn", ".ARM.exidx.text.unused_fn", ".text.unused_loop", ".text.loop_a",
        ".text.loop_b", ".data.unused_data", "othersec", ".text.by_u"},
       {".text.used_fn", ".ARM.exidx.text.used_fn", ".text.main", ".init_array", "mysec",
        ".text.ctor", ".data.used_data", ".fini_array", ".text.dtor"},
       {"used_fn", "main", "in_mysec"},
       {"unused_fn", "unused_data", "by_u", "in_othersec"}},
      // -u is a root; so is an --export-dynamic-symbol name.
      {"-u and --export-dynamic-symbol",
       {"--gc-sections", "--print-gc-sections", "-u", "by_u", "--export-dynamic-symbol",
        "unused_loop"},
       {".text.unused_fn", ".data.unused_data"},
       {".text.by_u", ".text.unused_loop", ".text.loop_a", ".text.loop_b"},
       {"by_u", "unused_loop"},
       {"unused_fn"}},
      // Without the listing option nothing is printed.
      {"quiet", {"--gc-sections"}, {}, {".text.unused_fn"}, {"used_fn"}, {"unused_fn"}},
      {"no collection", {"--print-gc-sections"}, {}, {".text.unused_fn"}, {"unused_fn"}, {}},
  };
  for (const Gc_row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string out = dir.file("prog");
    harness::Run_result r = harness::run(harness::arm_dynamic_link(out, {obj}, row.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole line is compared, quotes included. The opening quote matters: without it, a search
    // for .text.unused_fn would also be satisfied by the line for .ARM.exidx.text.unused_fn. The
    // path is the one given on the command line.
    auto line = [&](const std::string& section) {
      return "jex.vantor: removing unused section from '" + section + "' in file '" + obj + "'\n";
    };
    // A removed section must be reported and a kept one must not, so a row fails both when the
    // collector drops too little and when it drops too much.
    for (const std::string& s : row.removed) EXPECT_NE(r.err.find(line(s)), std::string::npos) << s;
    for (const std::string& s : row.kept) EXPECT_EQ(r.err.find(line(s)), std::string::npos) << s;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_EQ(e.error(), "");
    for (const std::string& s : row.symbols) EXPECT_TRUE(e.symbol(s).has_value()) << s;
    for (const std::string& s : row.absent) EXPECT_FALSE(e.symbol(s).has_value()) << s;
    harness::Run_result run = harness::run_arm({out});
    EXPECT_EQ(run.status, 0);
    // used_fn(40) gives 41. The 1 shows that the constructor ran before main, so .init_array
    // survived; the 3 is the number of ints between the bounds of mysec; "fini 1" is printed after
    // main returns, so .fini_array and the destructor survived as well. Nothing in the program
    // refers to these by an ordinary call.
    EXPECT_EQ(run.out, "41 1 3\nfini 1\n");
  }
}

// A shared object keeps what it exports, whatever refers to it, and loses
// its unreferenced local code; a program linked against it runs.
TEST(GcSections, SharedObjectKeepsExportedSymbols) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::vector<std::string> flags = sections_flags;
  flags.push_back("-fPIC");
  // helper is reached from an exported function and dead only from a hidden one, which is no root
  // because it is not visible outside the library. noinline is essential: were the two inlined,
  // there would be no .text.helper to keep and no .text.dead to report.
  std::string lib = harness::compile(dir, "lib.c",
                                     "__attribute__((noinline)) static int helper(int x) { return x * 2; }\n"
                                     "__attribute__((noinline)) static int dead(int x) { return x * 3; }\n"
                                     "int exported(int x) { return helper(x) + 1; }\n"
                                     "__attribute__((visibility(\"hidden\"))) int hidden(int x) { return dead(x); }\n",
                                     harness::Target::arm, flags);
  ASSERT_FALSE(lib.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "--gc-sections",
                                        "--print-gc-sections", "-o", dir.file("libx.so"), lib});
  ASSERT_EQ(r.status, 0) << r.err;
  // The quoted section name alone is enough here, since a single object goes into the link.
  EXPECT_EQ(r.err.find("'.text.exported'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("'.text.helper'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'.text.hidden'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'.text.dead'"), std::string::npos) << r.err;
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("libx.so"));
  ASSERT_EQ(so.error(), "");
  EXPECT_TRUE(so.symbol("exported", true).has_value());
  std::string main_obj = harness::compile(
      dir, "main.c",
      "#include <stdio.h>\nint exported(int);\nint main(void) { printf(\"%d\\n\", exported(20)); return 0; }\n",
      harness::Target::arm, sections_flags);
  ASSERT_FALSE(main_obj.empty());
  // The program is collected too, and its call to exported has to bind to the library that has
  // just been collected.
  r = harness::run(harness::arm_dynamic_link(dir.file("prog"), {main_obj, dir.file("libx.so")}, {"--gc-sections"}));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  // The dynamic loader has to find libx.so in the temporary directory, which is not on its default
  // search path.
  opts.env["LD_LIBRARY_PATH"] = dir.path();
  harness::Run_result run = harness::run_arm({dir.file("prog")}, opts);
  // exported(20) is helper(20) + 1 = 40 + 1, so the kept local function is really called.
  EXPECT_EQ(run.out, "41\n");
}

// A freestanding program that exits with the value its entry reads.
const char freestanding_source[] = R"(
volatile int seed = 42;
__attribute__((noinline)) int value(void) { return seed; }
int other(void) { return 1; }
int gone(void) { return 2; }
void my_start(void) {
  int r = value();
  __asm__ volatile("mov r0, %0\n mov r7, #1\n svc #0" :: "r"(r) : "r0", "r7");
  for (;;) {}
}
)";

// No C library is involved: the entry function passes the value in r0 to system call 1, which is
// exit on ARM Linux, and so it becomes the exit status. seed is volatile so that value() must load
// it at run time instead of returning a constant. -fdata-sections is left out, so the datum stays
// in plain .data, which the linker script in ScriptKeepIsARoot places along with .data.*.
std::string compile_freestanding(harness::Temp_dir& dir) {
  return harness::compile(dir, "start.c", freestanding_source, harness::Target::arm,
                          {"-ffunction-sections", "-fno-pic"});
}

// A freestanding program: the entry symbol (-e) is the only root; the code
// it reaches survives and the rest goes.
TEST(GcSections, EntryIsTheRoot) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::string obj = compile_freestanding(dir);
  ASSERT_FALSE(obj.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-e", "my_start", "--gc-sections",
                                        "--print-gc-sections", "-o", dir.file("prog"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("'.text.other'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("'.text.value'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("'.text.my_start'"), std::string::npos) << r.err;
  // 42 can only come from seed read through value(), so this shows that the call and the data
  // reference from a kept function were both followed and relocated properly.
  EXPECT_EQ(harness::run({"qemu-arm", dir.file("prog")}).status, 42);
  // No root at all: everything allocated goes, and the link says so.
  r = harness::run({"jex.vantor", "-e", "nowhere", "--gc-sections", "--print-gc-sections", "-o",
                    dir.file("empty"), obj});
  // Only the messages of this link are checked, not its status. The two functions that survived
  // above are now expected in the list, because no symbol called nowhere leads to them.
  EXPECT_NE(r.err.find("'.text.my_start'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'.text.value'"), std::string::npos) << r.err;
}

// Under a -T script, KEEP makes the sections it names roots: an
// unreferenced function survives the collection; without KEEP it goes.
TEST(GcSections, ScriptKeepIsARoot) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::string obj = compile_freestanding(dir);
  ASSERT_FALSE(obj.empty());
  // text_clause is pasted into the .text output section of the script below. other_kept is the
  // only outcome that differs between the rows: gone is never named by a KEEP and so has to go in
  // each of them.
  const struct {
    const char* what;
    const char* text_clause;
    bool other_kept;
  } rows[] = {
      {"KEEP", "KEEP(*(.text.other)) *(.text .text.*)", true},
      // The first statement to match claims the section: here the plain one.
      {"claimed before the KEEP", "*(.text .text.*) KEEP(*(.text.other))", false},
      {"no KEEP", "*(.text .text.*)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string script = dir.file("link.t");
    // The patterns with .* are needed because the functions sit in sections such as .text.value.
    // ALIGN(0x1000) moves .data to a new page, apart from the code.
    harness::write_file(script, std::string("SECTIONS {\n  . = 0x10000;\n  .text : { ") +
                                    row.text_clause +
                                    " }\n  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) }\n"
                                    "  . = ALIGN(0x1000);\n  .data : { *(.data .data.*) }\n"
                                    "  .bss : { *(.bss .bss.*) }\n}\n");
    std::string out = dir.file("prog");
    harness::Run_result r = harness::run({"jex.vantor", "-T", script, "-e", "my_start",
                                          "--gc-sections", "--print-gc-sections", "-o", out, obj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'.text.gone'"), std::string::npos) << r.err;
    // The comparison works both ways: with other_kept true the message must be missing, with false
    // it must be present. The symbol check below has to agree, so a section that is reported but
    // still written, or dropped without a report, fails the row.
    EXPECT_EQ(r.err.find("'.text.other'") == std::string::npos, row.other_kept) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_EQ(e.error(), "");
    EXPECT_EQ(e.symbol("other").has_value(), row.other_kept);
    EXPECT_FALSE(e.symbol("gone").has_value());
    EXPECT_EQ(harness::run({"qemu-arm", out}).status, 42);
  }
}

// The callers come before their callees, so with one pass the callers are
// keyed before the callees fold.
const char icf_source[] = R"(
#include <stdio.h>
int f1(int), f2(int);
__attribute__((noinline)) int g1(int x) { return f1(x) + 2; }
__attribute__((noinline)) int g2(int x) { return f2(x) + 2; }
__attribute__((noinline)) int f1(int x) { return x * 13 + 5; }
__attribute__((noinline)) int f2(int x) { return x * 13 + 5; }
__attribute__((noinline)) int self1(int x) { return x > 100 ? x : self1(x * 3); }
__attribute__((noinline)) int self2(int x) { return x > 100 ? x : self2(x * 3); }
int (*volatile p1)(int) = f1;
int (*volatile p2)(int) = f2;
int main(void) {
  printf("%d %d %d %d %d\n", p1 == p2, g1(3), g2(4), self1(1), self2(2));
  return 0;
}
)";

// `folded` pairs the section that disappears with the one that replaces it, so the direction
// counts: the survivor is the one that comes first in the object. `unfolded` only asks that a
// section is not folded into anything.
struct Icf_row {
  const char* what;
  std::vector<std::string> flags;
  std::string out;                              // the program's output
  std::vector<std::pair<std::string, std::string>> folded;  // section, into
  std::vector<std::string> unfolded;
  std::string err;                              // a further line expected
};

// p1 and p2 are volatile, so their comparison happens at run time and the first number printed
// tells whether f1 and f2 share an address: 1 when folded, 0 when not. The other four must be the
// same in each row: 3*13+5+2 = 46, 4*13+5+2 = 59, 1 tripled until it passes 100 is 243, and 2
// likewise is 162. In the --keep-unique row g2 still folds, since f2 had counted as equal to f1
// when g2 was keyed, and f2 is given back only afterwards.
TEST(Icf, FoldsIdenticalFunctions) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "icf.c", icf_source, harness::Target::arm, sections_flags);
  ASSERT_FALSE(obj.empty());
  const Icf_row rows[] = {
      {"all: the callers fold once their callees have",
       {"--icf=all"},
       "1 46 59 243 162\n",
       {{".text.f2", ".text.f1"}, {".text.g2", ".text.g1"}, {".text.self2", ".text.self1"}},
       {},
       "jex.vantor: ICF stopped after 2 iteration(s)\n"},
      {"one pass: the callers were keyed before the callees folded",
       {"--icf=all", "--icf-iterations", "1"},
       "1 46 59 243 162\n",
       {{".text.f2", ".text.f1"}, {".text.self2", ".text.self1"}},
       {".text.g2"},
       "jex.vantor: ICF stopped after 1 iteration(s)\n"},
      {"safe: a function whose address is taken stays; so do its callers",
       {"--icf=safe"},
       "0 46 59 243 162\n",
       {{".text.self2", ".text.self1"}},
       {".text.f2", ".text.g2"},
       ""},
      {"--keep-unique unfolds the symbol's section after the folding",
       {"--icf=all", "--keep-unique", "f2", "--keep-unique", "nosuch"},
       "0 46 59 243 162\n",
       {{".text.g2", ".text.g1"}},
       {".text.f2"},
       "jex.vantor: warning: Could not find symbol nosuch to unfold\n"},
      {"with the collection", {"--icf=all", "--gc-sections"}, "1 46 59 243 162\n",
       {{".text.f2", ".text.f1"}}, {}, ""},
      {"none", {"--icf=none"}, "0 46 59 243 162\n", {}, {".text.f2"}, ""},
  };
  for (const Icf_row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> flags = row.flags;
    flags.push_back("--print-icf-sections");
    std::string out = dir.file("prog");
    harness::Run_result r = harness::run(harness::arm_dynamic_link(out, {obj}, flags));
    ASSERT_EQ(r.status, 0) << r.err;
    // Section and target both come from the same object, so its path appears twice. The newline at
    // the end keeps a longer line from matching.
    auto line = [&](const std::string& section, const std::string& into) {
      return "jex.vantor: ICF folding section '" + section + "' in file '" + obj + "' into '" +
             into + "' in file '" + obj + "'\n";
    };
    for (const auto& [section, into] : row.folded)
      EXPECT_NE(r.err.find(line(section, into)), std::string::npos) << section << "\n" << r.err;
    // The search stops after the section's name, so folding into any target at all is caught, not
    // just into the expected one.
    for (const std::string& s : row.unfolded)
      EXPECT_EQ(r.err.find("ICF folding section '" + s + "'"), std::string::npos) << s;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    harness::Run_result run = harness::run_arm({out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, row.out);
  }
}

// Debugging sections are not collected, and may be placed before the
// collection: the output and the order of the messages must not show it.
// An allocated section of a debugging name shares its output section with
// the unallocated ones, in input order; a message about a debugging
// section comes between the lines of the objects around it.
TEST(GcSections, DebugSectionsKeepTheirPlace) {
  // first and last surround a middle object that changes per row. Their unused functions give one
  // removal line each, and these two lines serve as markers: whatever the linker says about the
  // middle object must appear between them.
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  // The text goes through three levels: C++ here, then a C string literal, then the assembler.
  // That is why quotes and newlines are escaped twice, and why callers must pass `strings` already
  // escaped for the C literal. .debug_extra gets empty flags and is therefore not allocated; "MS"
  // with entry size 1 makes .debug_own_str a section of mergeable strings. The closing .text
  // leaves the assembler in the code section again.
  auto debug_asm = [](const std::string& extra, const std::string& strings) {
    return "__asm__(\".section .debug_extra,\\\"\\\",%progbits\\n.ascii \\\"" + extra +
           "\\\"\\n.section .debug_own_str,\\\"MS\\\",%progbits,1\\n" + strings + "\\n.text\\n\");\n";
  };
  std::vector<std::string> flags = sections_flags;
  flags.push_back("-g");
  auto object = [&](const std::string& name, const std::string& source) {
    return harness::compile(dir, name + ".c", source, harness::Target::arm, flags);
  };
  std::string first = object("first", debug_asm("AAAA", ".asciz \\\"one\\\"") +
                                          "int unused_first(int x) { return x * 3; }\n"
                                          "int first(int x) { return x + 1; }\n");
  // A const array placed in .debug_extra by attribute makes that section allocated, unlike the
  // sections of the same name that the assembler text creates in first and last.
  std::string shared = object("shared", "__attribute__((section(\".debug_extra\"), used)) const "
                                        "char in_shared[4] = \"BBBB\";\n"
                                        "int unused_shared(int x) { return x * 5; }\n");
  // .ascii, unlike .asciz, adds no terminating zero, so the mergeable string section of this
  // object ends in the middle of a string. in_shared is ordinary constant data here, which lets
  // last link against either middle object.
  std::string open = object("open", debug_asm("BBBB", ".ascii \\\"open\\\"") +
                                        "const char in_shared[4] = \"BBBB\";\n"
                                        "int unused_open(int x) { return x * 5; }\n");
  std::string last = object("last", debug_asm("CCCC", ".asciz \\\"two\\\"") +
                                        "#include <stdio.h>\n"
                                        "int unused_last(int x) { return x * 7; }\n"
                                        "int first(int);\n"
                                        "extern const char in_shared[4];\n"
                                        "int main(void) { printf(\"%d %c\\n\", first(1), "
                                        "in_shared[1]); return 0; }\n");
  for (const std::string& o : {first, shared, open, last}) ASSERT_FALSE(o.empty());
  struct Row {
    const char* what;
    std::string middle;
    std::string extra;  // the output .debug_extra
    const char* message;
  };
  const Row rows[] = {
      {"an allocated section of the same name", shared, "AAAABBBBCCCC", nullptr},
      {"an unterminated string", open, "AAAABBBBCCCC", "not null terminated"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The first element is spelled out as a vector so that the type of the braced list can be
    // deduced from it. The plain link comes without any collection and is the reference for where
    // the debugging data belongs.
    for (const std::vector<std::string>& link :
         {std::vector<std::string>{}, {"--gc-sections", "--print-gc-sections"},
          {"--gc-sections", "--print-gc-sections", "--threads", "--thread-count", "4"},
          {"--gc-sections", "--icf=all", "--print-gc-sections", "--threads"}}) {
      SCOPED_TRACE(link.empty() ? "plain" : link.back());
      std::string out = dir.file("prog");
      harness::Run_result r =
          harness::run(harness::arm_dynamic_link(out, {first, row.middle, last}, link));
      // This covers the unterminated string as well: the linker has to report it and still finish
      // the link.
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf e = harness::Mini_elf::load(out);
      ASSERT_EQ(e.error(), "");
      const harness::Elf_section* extra = e.section(".debug_extra");
      ASSERT_NE(extra, nullptr);
      // The pieces must follow the input order of the objects, AAAA, then BBBB, then CCCC,
      // although in the first row the middle piece is allocated and the outer two are not.
      EXPECT_EQ(extra->data, row.extra);
      // Without --print-gc-sections there are no removal lines to take positions from.
      if (link.empty()) continue;
      size_t before = r.err.find("'.text.unused_first'");
      // When no message is expected, before + 1 makes the first comparison hold and leaves the
      // second to check the order of the two removal lines. If the first line is missing, find
      // gives npos, the addition wraps to 0 and the first comparison fails.
      size_t middle = row.message != nullptr ? r.err.find(row.message) : before + 1;
      size_t after = r.err.find("'.text.unused_last'");
      // A missing last line has to stop here, because npos is the largest value and would satisfy
      // the final comparison.
      ASSERT_NE(after, std::string::npos) << r.err;
      EXPECT_LT(before, middle) << r.err;
      EXPECT_LT(middle, after) << r.err;
      // first(1) is 2 and in_shared[1] is B, so the array is readable at run time even when it
      // lives in a section with a debugging name.
      EXPECT_EQ(harness::run_arm({out}).out, "2 B\n");
    }
  }
  // A SECTIONS clause read after the first object still places that
  // object's debugging sections, with or without threads.
  std::string script = dir.write("s.ld",
                                 "in_shared = 0;\nSECTIONS { .text : { *(.text .text.*) } "
                                 ".ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) } .debug_mine 0 : { "
                                 "*(.debug_extra) } }\n");
  std::string plain_out;
  for (const std::vector<std::string>& link :
       {std::vector<std::string>{"--gc-sections"}, {"--gc-sections", "--threads"},
        {"--gc-sections", "--icf=all", "--threads", "--thread-count", "4"}}) {
    SCOPED_TRACE("script after the first object: " + link.back());
    std::string out = dir.file("scripted");
    harness::Run_result r = harness::run(harness::arm_dynamic_link(out, {first, script, last}, link));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_EQ(e.error(), "");
    // The input sections must have moved to the clause's own output section: none may be left
    // under the old name, even those of the object read before the script.
    EXPECT_EQ(e.section(".debug_extra"), nullptr);
    const harness::Elf_section* mine = e.section(".debug_mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->data, "AAAACCCC");
    // The number of flags selects the role. The link with one flag is the single-threaded
    // reference and must come first; the one with two differs from it only by --threads and must
    // match byte for byte. The third also folds, which can change the bytes, so only its sections
    // are checked.
    if (link.size() == 1)
      plain_out = harness::read_file(out);
    else if (link.size() == 2)
      EXPECT_TRUE(harness::read_file(out) == plain_out) << "the outputs differ";
  }
}

// With threads the closure is walked by several threads, and the objects'
// candidates are hashed and keyed at once: what is removed and folded, the
// lines that report it and the outputs are the same bytes.
TEST(Icf, SameOutputWithThreads) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  // With debugging data: its strings are merged beside the second layout
  // pass.
  std::vector<std::string> flags = sections_flags;
  flags.push_back("-g");
  // same0 to same5 have equal bodies, so they can fold across objects. call0 to call5 differ only
  // in which of them they call and can fold only after that. Each unused function subtracts a
  // different number and is referred to by nobody.
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    std::string source = "__attribute__((noinline)) int same" + n +
                         "(int x) { return x * 7 + 3; }\n"
                         "__attribute__((noinline)) int call" + n + "(int x) { return same" + n +
                         "(x) + 1; }\n"
                         "int unused" + n + "(int x) { return x - " + n + "; }\n";
    if (i == 0)
      source += "#include <stdio.h>\nint call1(int), call2(int), call3(int), call4(int), call5(int);\n"
                "int main(void) { printf(\"%d\\n\", call0(1) + call1(2) + call2(3) + call3(4) + "
                "call4(5) + call5(6)); return 0; }\n";
    objects.push_back(harness::compile(dir, "t" + n + ".c", source, harness::Target::arm, flags));
    ASSERT_FALSE(objects.back().empty());
  }
  // One section that refers to many more than a thread keeps to itself
  // (the walk lends some to the others), and many candidates of a few
  // kinds.
  std::string wide;
  std::string sum = "int wide(int x) { return 0";
  // The addend k % 5 gives 1500 functions but only five different bodies. wide calls the even ones
  // alone, so 750 of them stay, 150 of each body, and the odd ones are there to be collected.
  for (int k = 0; k < 1500; ++k) {
    wide += "__attribute__((noinline)) int w" + std::to_string(k) + "(int x) { return x * 3 + " +
            std::to_string(k % 5) + "; }\n";
    if (k % 2 == 0) sum += " + w" + std::to_string(k) + "(x)";
  }
  wide += sum + "; }\n";
  objects.push_back(harness::compile(dir, "wide.c", wide, harness::Target::arm, flags));
  ASSERT_FALSE(objects.back().empty());
  // The program and its callees are members of one archive, whose file is
  // locked once (a section and the one it folds into are held together) and
  // by one thread at a time.
  std::string archive = dir.file("calls.a");
  std::vector<std::string> pack = {harness::bin_dir() + "/tuk", "rcs", archive};
  // The first six objects are the t files, in the order the loop above pushed them; wide.c came
  // seventh and stays a direct input. Adding another object before this point would require
  // changing the 6 here and in the erase.
  pack.insert(pack.end(), objects.begin(), objects.begin() + 6);
  ASSERT_EQ(harness::run(pack).status, 0);
  objects.erase(objects.begin(), objects.begin() + 6);
  objects.push_back(archive);
  // Nothing calls wide, so --undefined has to make it a root. Otherwise it and all the functions
  // it calls would be collected, and no large section would be left to walk.
  std::vector<std::string> common = {"--gc-sections", "--icf=all", "--print-icf-sections",
                                     "--print-gc-sections", "--undefined=wide"};
  harness::Run_result one = harness::run(harness::arm_dynamic_link(dir.file("one"), objects, common));
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> threaded = common;
  threaded.insert(threaded.end(), {"--threads", "--thread-count", "4"});
  std::vector<std::string> threaded_link = harness::arm_dynamic_link(dir.file("many"), objects, threaded);
#ifdef VANTOR_LINK_TSAN
  // Linked by the instrumented copy: the race detector reports nothing.
  threaded_link[0] = VANTOR_LINK_TSAN;
#endif
  harness::Run_result many = harness::run(threaded_link);
  ASSERT_EQ(many.status, 0) << many.err;
#ifdef VANTOR_LINK_TSAN
  // (Its lines start with its own name.)
  for (size_t at; (at = many.err.find(VANTOR_LINK_TSAN)) != std::string::npos;)
    many.err.replace(at, std::string_view(VANTOR_LINK_TSAN).size(), "jex.vantor");
#endif
  // The messages must match in text and in order, so neither may depend on which thread finishes
  // first. Anything extra the threaded link prints fails here too.
  EXPECT_EQ(one.err, many.err);
  EXPECT_NE(one.err.find("ICF folding section '.text.call5'"), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("removing unused section from '.text.unused5'"), std::string::npos) << one.err;
  // 1499 is odd, so wide does not call w1499 and it is removed. 1498 is even, so w1498 is kept by
  // the collection and then folds: its addend is 3, as is that of w8, the first kept function with
  // this body.
  EXPECT_NE(one.err.find("removing unused section from '.text.w1499'"), std::string::npos) << one.err;
  EXPECT_EQ(one.err.find("removing unused section from '.text.w1498'"), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("ICF folding section '.text.w1498'"), std::string::npos) << one.err;
  // The two links write to different paths, so this also requires that the output's name leaves no
  // trace in its contents.
  EXPECT_EQ(harness::read_file(dir.file("one")), harness::read_file(dir.file("many")));
  // Each call computes 7x + 4, and for x from 1 to 6 that adds up to 7*21 + 6*4 = 171. After the
  // folding all six calls may run the same code, so a call bound to a wrong survivor would show in
  // the sum.
  EXPECT_EQ(harness::run_arm({dir.file("one")}).out, "171\n");
}

}  // namespace
