// brenn: every function's start address of clang objects and of a linked
// program (DWARF 4 and 5) against the lines the functions stand on, the
// inline chain of an optimised program, and the options and messages.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Each function stands on one line: its number is the function's line.
std::string numbered_source(const std::string& prefix, int count, int first_line) {
  std::string src;
  for (int i = 1; i < first_line; ++i) src += "\n";
  for (int i = 0; i < count; ++i)
    src += "int " + prefix + std::to_string(i) + "(int x) { return x * " + std::to_string(i + 3) + " + " +
           std::to_string(i) + "; }\n";
  return src;
}

// function name -> start address, from the tests' ELF reader.
std::map<std::string, uint64_t> function_starts(const std::string& path) {
  std::map<std::string, uint64_t> starts;
  Mini_elf elf = Mini_elf::load(path);
  // Section index 0 marks an undefined symbol, which has no address here. Bit 0 is cleared because
  // a Thumb function symbol carries the instruction set there, while the line tables hold the even
  // address.
  for (const Elf_symbol& s : elf.symbols())
    if (s.type() == elf::STT_FUNC && s.sym.st_shndx != 0) starts[s.name] = s.sym.st_value & ~uint64_t(1);
  return starts;
}

// Asks for all the functions in one run and compares the whole output, so order matters: both the
// arguments and the expected text follow the sorted map, where a_fn10 comes before a_fn2.
void expect_every_function_line(const std::string& path, const std::map<std::string, int>& lines,
                                const std::string& what) {
  std::map<std::string, uint64_t> starts = function_starts(path);
  std::vector<std::string> args = {"brenn", "-f", "-s", "-e", path};
  std::vector<std::string> names;
  for (const auto& [name, line] : lines) {
    // Must come before the starts[name] below, which would insert address 0 for a missing name and
    // query the wrong place. On failure it leaves only this helper, not the calling test.
    ASSERT_TRUE(starts.count(name)) << what << " " << name;
    char buf[32];
    snprintf(buf, sizeof buf, "%llx", (unsigned long long)starts[name]);
    args.push_back(buf);
    names.push_back(name);
  }
  Run_result r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const std::string& name : names) {
    // The first letter of a function name tells its source file, so names given to this helper
    // must keep the a_ and b_ prefixes.
    std::string file = name[0] == 'a' ? "a.c" : "b.c";
    want += name + "\n" + file + ":" + std::to_string(lines.at(name)) + "\n";
  }
  EXPECT_EQ(r.out, want) << what;
}

TEST(Brenn, EveryFunctionStartMapsToItsLine) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::map<std::string, int> lines;
  for (int i = 0; i < 12; ++i) lines["a_fn" + std::to_string(i)] = 5 + i;
  for (int i = 0; i < 9; ++i) lines["b_fn" + std::to_string(i)] = 20 + i;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    for (Target t : {Target::arm, Target::thumb}) {
      std::vector<std::string> flags = {"-g", version, "-fno-pic"};
      std::string a = compile(dir, "a.c", numbered_source("a_fn", 12, 5), t, flags);
      // The extra _start is the entry point the link below names. It is not in the lines map, so
      // its own line is not checked.
      std::string b = compile(dir, "b.c", numbered_source("b_fn", 9, 20) + "void _start(void) { for (;;) {} }\n", t,
                              flags);
      std::map<std::string, int> a_lines, b_lines;
      // Each object defines only its own functions, so checking it against the full map would fail
      // on the other file's names. The linked program has both sets and takes the full map.
      for (const auto& [n, l] : lines) (n[0] == 'a' ? a_lines : b_lines)[n] = l;
      expect_every_function_line(a, a_lines, std::string(version) + " object a");
      expect_every_function_line(b, b_lines, std::string(version) + " object b");
      std::string exe = dir.file("prog");
      Run_result link = run({program("jex.vantor"), "-static", "-e", "_start", "-o", exe, a, b});
      ASSERT_EQ(link.status, 0) << link.err;
      expect_every_function_line(exe, lines, std::string(version) + " program");
    }
  }
}

TEST(Brenn, InlineChainOfAnOptimisedProgram) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "inl.c", R"(static inline int sq(int x) { return x * x; }
static inline int add_sq(int a, int b) {
  return sq(a) + sq(b);
}
int volatile sink;
int compute(int a, int b) {
  sink = add_sq(a, b);
  return sink;
}
)",
                            Target::arm, {"-O2", "-g", "-gdwarf-4"});
  Mini_elf elf = Mini_elf::load(obj);
  uint64_t size = elf.section(".text")->hdr.sh_size;
  std::string hex;
  // An ARM instruction is four bytes, and .text of an object file starts at address 0, so this
  // yields one query for each instruction word.
  for (uint64_t pc = 0; pc < size; pc += 4) {
    char buf[32];
    snprintf(buf, sizeof buf, "%llx\n", (unsigned long long)pc);
    hex += buf;
  }
  Run_result r = run({"brenn", "-e", obj, "-a", "-f", "-i", "-p", "-s"}, {.stdin_text = hex});
  EXPECT_EQ(r.status, 0) << r.err;
  // A search, not a full match, because which instruction comes from sq is up to the optimiser.
  // One address must unwind through all three levels, innermost first.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("0x[0-9a-f]{8}: sq at inl\\.c:1\n \\(inlined by\\) add_sq at inl\\.c:3\n"
                                                  " \\(inlined by\\) compute at inl\\.c:7\n")))
      << r.out;
  // Every address answers with compute at the end of its chain.
  std::istringstream in(r.out);
  std::string line, last;
  size_t answers = 0;
  while (std::getline(in, line)) {
    if (line.rfind("0x", 0) == 0) {
      // When a new address line arrives, last still holds the closing line of the answer before
      // it, which must be the outermost function. The first address has no predecessor, hence the
      // check for empty.
      if (!last.empty()) EXPECT_NE(last.find("compute at inl.c:"), std::string::npos) << last;
      ++answers;
    }
    last = line;
  }
  EXPECT_EQ(answers, size / 4);
  // Without -p the chain is one name and one place per line.
  r = run({"brenn", "-e", obj, "-f", "-i", "-s", "0"});
  // The first instruction may belong to sq, add_sq or compute itself, so the inner two levels are
  // optional, while compute must close the output.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("(sq\ninl\\.c:1\n)?(add_sq\ninl\\.c:3\n)?compute\ninl\\.c:7\n"))) << r.out;
}

TEST(Brenn, OptionsAndMessages) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "l.c", "int g;\nint f(int x) {\n  return x + g;\n}\n", Target::arm, {"-g", "-O0"});
  std::string cxx = compile(dir, "cx.cc", "namespace ns { int h(int x) { return x; } }\n", Target::arm, {"-g"});
  // Built without -g, so only the symbol table can answer: it gives a function and a file name but
  // no line, which prints as a question mark.
  std::string nodebug = compile(dir, "n.c", "int f(int x) { return x; }\n");
  uint64_t size = Mini_elf::load(obj).section(".text")->hdr.sh_size;
  char past[32];
  // The size is the first offset outside .text: offsets run from 0 to size - 1, so this probes the
  // exact boundary of the -j check.
  snprintf(past, sizeof past, "%llx", (unsigned long long)size);
  std::vector<Program_case> cases = {
      {.name = "address and function", .args = {"-e", obj, "-a", "-f", "-s", "0"}, .out = exact("0x00000000\nf\nl.c:2\n")},
      {.name = "pretty", .args = {"-e", obj, "-a", "-p", "-f", "-s", "0"}, .out = exact("0x00000000: f at l.c:2\n")},
      {.name = "full file name", .args = {"-e", obj, "0"}, .out = matches("/.*/l\\.c:2\n")},
      {.name = "outside every section", .args = {"-e", obj, "-f", "100000"}, .out = exact("??\n??:0\n")},
      {.name = "outside, pretty", .args = {"-e", obj, "-f", "-p", "100000"}, .out = exact("?? ??:0\n")},
      {.name = "section offset", .args = {"-e", obj, "-j", ".text", "-s", "0"}, .out = exact("l.c:2\n")},
      {.name = "offset past the section", .args = {"-e", obj, "-j", ".text", past}, .out = exact("??:0\n")},
      {.name = "no such section", .args = {"-e", obj, "-j", ".nosuch", "0"}, .status = 1,
       .err = exact("brenn: " + obj + ": cannot find section .nosuch\n")},
      {.name = "standard input", .args = {"-e", obj, "-s"}, .out = exact("l.c:2\n??:0\n"), .stdin_text = "0\n100000\n"},
      {.name = "no line information: the function and the file symbol", .args = {"-e", nodebug, "-f", "0"},
       .out = exact("f\nn.c:?\n")},
      {.name = "demangled", .args = {"-e", cxx, "-f", "-C", "-s", "0"}, .out = exact("ns::h(int)\ncx.cc:1\n")},
      {.name = "mangled", .args = {"-e", cxx, "-f", "-s", "0"}, .out = exact("_ZN2ns1hEi\ncx.cc:1\n")},
      {.name = "archive", .args = {"-e", "{dir}/lib.a", "0"}, .status = 1,
       .err = matches("brenn: .*/lib\\.a: cannot get addresses from archive\n"), .files = {{"lib.a", "!<arch>\nx.o/            0           0     0     644     4         `\nabcd"}}},
      {.name = "missing file", .args = {"-e", "{dir}/nope", "0"}, .status = 1, .err = matches("brenn: '.*/nope': No such file\n")},
      {.name = "no a.out", .args = {"0"}, .status = 1, .err = exact("brenn: 'a.out': No such file\n")},
      {.name = "not an object", .args = {"-e", "{dir}/t", "0"}, .status = 1,
       .err = matches("brenn: .*/t: file format not recognized\n"), .files = {{"t", "text"}}},
      {.name = "bad style", .args = {"--demangle=klingon"}, .status = 1,
       .err = exact("brenn: unknown demangling style `klingon'\n")},
      {.name = "help", .args = {"--help"}, .out = contains("Usage: brenn [option(s)] [addr(s)]\n"), .err = exact("")},
      {.name = "unknown option", .args = {"-x"}, .status = 1, .out = exact(""), .err = contains("Usage: brenn")},
      {.name = "version", .args = {"-v"}, .out = contains("Ovek brenn (Ovek Morvane)")},
  };
  check_program_cases("brenn", cases);
}

}  // namespace
