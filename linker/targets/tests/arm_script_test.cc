// Symbols that --defsym and script assignments define, read back from the
// output's .symtab and used by programs under qemu-arm; and the run-time
// search path that -rpath writes into .dynamic.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// Exits with the address of `magic`, which only the link defines; its
// relocation is an absolute word in the literal pool.
const char program[] =
    "extern char magic[];\n"
    "int first_var = 1;\n"
    "int base_var = 7;\n"
    "int get(void) { return base_var; }\n"
    "__asm__(\".globl _start\\n_start:\\n ldr r0, =magic\\n mov r7, #1\\n svc #0\\n"
    " .ltorg\\n\");\n";

// One expectation about a symbol of a finished link. Besides the value it fixes the section index:
// with relative_to the symbol must share that symbol's st_shndx, without it the index must be
// SHN_ABS.
struct Expected_symbol {
  const char* name;
  // The value is relative_to's value plus offset; with no relative_to the
  // value is the offset itself.  absent: no such symbol in .symtab.
  const char* relative_to;
  // Signed, since a script may define a symbol below its base, as base_var - 13.
  int64_t offset;
  // When set, the offset and visibility of the row are not looked at.
  bool absent = false;
  // Compared with the low two bits of st_other, which hold the visibility.
  unsigned char visibility = elf::STV_DEFAULT;
};

// One link and what must come of it. Rows whose status is not 0 leave symbols empty, because the
// loop goes on to the next row before it would reach them.
struct Script_row {
  const char* name;
  // These go after the object on the command line, so a --defsym is met later than the object that
  // refers to the name.
  std::vector<std::string> args;
  const char* script;  // written to s.t and given with -T when not null
  int status;
  // Compared for equality, so an extra warning in a link that succeeds fails the row as well.
  const char* err;  // the whole of the link's messages
  std::vector<Expected_symbol> symbols;
  // The program hands the address of magic to the exit call, and only its low eight bits come back
  // as the status. Rows where magic is a small constant can be run; rows where it is an address in
  // .data use -1.
  int run_status;  // the program's exit status under qemu-arm, -1: not run
  const char* entry = nullptr;  // the symbol at e_entry, when not null
};

TEST(ArmScriptSymbols, ValuesInSymtabAndUse) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // The rows keep only pointers into this string and into multiple_error, so both must outlive the
  // table.
  const std::string undefined_error =
      "jex.vantor: error: undefined symbol 'nosuch' referenced in expression\n";
  harness::Temp_dir dir;
  std::string object = harness::compile(dir, "a.c", program, harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(object.empty());
  // Makes the other.o that one script below names with INPUT; it defines the symbol that magic is
  // then set to.
  ASSERT_FALSE(harness::compile(dir, "other.c", "int other = 3;\n").empty());
  // The message quotes the object's path, which lies in a temporary directory and is known only at
  // run time.
  const std::string multiple_error =
      "jex.vantor: error: command line: multiple definition of 'base_var'\n"
      "jex.vantor: " + object + ": previous definition here\n";
  // The less plain values: base_var - 0x10 + 3 is base_var - 13, and later, one more, is base_var
  // - 12. In the repeated assignment magic goes 3, 3 + 4 = 7, 7 * 2 = 14, and the PROVIDE after it
  // changes nothing, as magic is defined by then. PROVIDE(unused) and PROVIDE_HIDDEN(phid) leave
  // no symbol, because nothing refers to those names, while the plain HIDDEN(hid) is kept.
  const Script_row rows[] = {
      {"defsym absolute", {"--defsym", "magic=42"}, nullptr, 0, "", {{"magic", nullptr, 42}}, 42},
      {"defsym symbol plus offset",
       {"--defsym", "magic=base_var+4"},
       nullptr,
       0,
       "",
       {{"magic", "base_var", 4}, {"base_var", "base_var", 0}},
       -1},
      {"defsym of an undefined symbol",
       {"--defsym", "magic=nosuch+4"},
       nullptr,
       1,
       undefined_error.c_str(),
       {},
       -1},
      {"provide overrides no definition",
       {},
       "PROVIDE(base_var = 99);\nPROVIDE(magic = 5);\nPROVIDE(unused = 1);\n",
       0,
       "",
       {{"magic", nullptr, 5}, {"unused", nullptr, 0, true}},
       5},
      {"script assignments outside SECTIONS",
       {},
       "magic = base_var - 0x10 + 3;\nlater = magic + 1;\nHIDDEN(hid = 0x1234);\n"
       "PROVIDE_HIDDEN(phid = 0x10);\n",
       0,
       "",
       {{"magic", "base_var", -13},
        {"later", "base_var", -12},
        {"hid", nullptr, 0x1234, false, elf::STV_HIDDEN},
        {"phid", nullptr, 0, true}},
       -1},
      {"script commands beside the assignments",
       {},
       "ENTRY(get)\nINPUT(other.o)\nEXTERN(unreferenced)\nmagic = other;\n"
       "ASSERT(magic > 0x100, \"magic too low\");\n",
       0,
       "",
       {{"magic", "other", 0}},
       -1,
       "get"},
      {"an assignment repeated takes the last value",
       {},
       "magic = 3;\nmagic += 4;\nmagic = magic * 2;\nPROVIDE(magic = 1);\n",
       0,
       "",
       {{"magic", nullptr, 14}},
       14},
      {"a false assertion",
       {},
       "magic = 1;\nASSERT(magic > 1, \"magic too low\");\n",
       1,
       "jex.vantor: error: magic too low\n",
       {},
       -1},
      {"defsym of a name an object defines",
       {"--defsym", "base_var=1", "--defsym", "magic=3"},
       nullptr,
       1,
       multiple_error.c_str(),
       {},
       -1},
  };
  for (const Script_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = dir.file("prog");
    // All rows write the same path. Without this a link that fails would be judged by the program
    // the row before it left there. On the first row there is nothing to remove, and the result is
    // ignored.
    std::remove(out.c_str());
    std::vector<std::string> args = {"jex.vantor", "-static", "-o", out};
    if (row.script != nullptr) {
      // The stream is a temporary, destroyed at the end of the statement, so the script is flushed
      // and closed before the linker reads it.
      std::ofstream(dir.file("s.t")) << row.script;
      args.push_back("-T");
      args.push_back(dir.file("s.t"));
    }
    args.push_back(object);
    args.insert(args.end(), row.args.begin(), row.args.end());
    harness::Run_result r = harness::run(args);
    EXPECT_EQ(r.err, row.err);
    // The status decides which checks follow, so a wrong one ends the test here, and with it the
    // rows still to come.
    ASSERT_EQ(r.status, row.status);
    harness::Mini_elf e = harness::Mini_elf::load(out);
    if (row.status != 0) {
      EXPECT_NE(e.error(), "") << "a failed link leaves no output";
      continue;
    }
    ASSERT_EQ(e.error(), "");
    for (const Expected_symbol& want : row.symbols) {
      SCOPED_TRACE(want.name);
      std::optional<harness::Elf_symbol> s = e.symbol(want.name);
      if (want.absent) {
        EXPECT_FALSE(s.has_value());
        continue;
      }
      ASSERT_TRUE(s.has_value());
      // A negative offset wraps and the addition wraps it back: -13 becomes 2^64 - 13, and adding
      // a base of 0x20010 gives 0x20003. The comparison below takes the low 32 bits, the width of
      // st_value in this class of ELF file.
      uint64_t expect = static_cast<uint64_t>(want.offset);
      if (want.relative_to != nullptr) {
        // The base is read from the same output, so the expectation holds wherever the layout puts
        // .data. For base_var relative to itself this checks little more than that the symbol is
        // there with default visibility.
        std::optional<harness::Elf_symbol> base = e.symbol(want.relative_to);
        ASSERT_TRUE(base.has_value());
        expect += base->sym.st_value;
        // It moves with the section its base is in.
        EXPECT_EQ(s->sym.st_shndx, base->sym.st_shndx);
      } else {
        // A value computed from numbers alone belongs to no section.
        EXPECT_EQ(s->sym.st_shndx, elf::SHN_ABS);
      }
      EXPECT_EQ(s->sym.st_value, static_cast<uint32_t>(expect));
      EXPECT_EQ(s->sym.st_other & 3, want.visibility);
    }
    if (row.entry != nullptr) {
      // Read from .symtab as well, so the row needs no knowledge of where the function was placed.
      std::optional<harness::Elf_symbol> entry = e.symbol(row.entry);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(e.header().e_entry, entry->sym.st_value);
    }
    // The checks of .symtab stand alone; without qemu-arm only this run is left out.
    if (row.run_status >= 0 && harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run_arm({out}).status, row.run_status);
    }
  }
}

// A position-independent program reads a --defsym address that moves with
// .data: the loader relocates it like the address it is defined from.
TEST(ArmScriptSymbols, SectionRelativeValueInAPie) {
  if (!harness::have_clang() || !harness::have_arm_sysroot() || !harness::have_qemu_arm())
    GTEST_SKIP() << "no clang, C library or qemu-arm";
  harness::Temp_dir dir;
  // The initializer of p stores the address of magic in data, which needs a run-time relocation in
  // a position-independent program. As p is volatile, the compiler must load it and can't fold the
  // address into the code.
  std::string main = harness::compile(
      dir, "main.c",
      "#include <stdio.h>\n"
      "int first_var = 1; int base_var = 7; extern char magic[];\n"
      "char* volatile p = magic;\n"
      "int main(void) { printf(\"%d %d\\n\", (int)(p - (char*)&base_var), *(int*)(p - 4));\n"
      "  return 0; }\n",
      harness::Target::arm, {"-fPIE"});
  ASSERT_FALSE(main.empty());
  std::string L = harness::arm_libdir();
  std::string out = dir.file("prog");
  // The start files frame the rest: crti.o holds the openings of the .init and .fini functions and
  // crtn.o their ends, so the objects and libraries go between them.
  harness::Run_result r = harness::run(
      {"jex.vantor", "-pie", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", out,
       L + "/Scrt1.o", L + "/crti.o", main, "--defsym", "magic=base_var+4", "-L" + L, "-lc",
       L + "/crtn.o"});
  ASSERT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  harness::Run_result run = harness::run_arm({out});
  // With magic at base_var+4, p - &base_var is 4 and p - 4 points at base_var, which holds 7. Were
  // magic treated as absolute, p would miss the load address and the first number would be off by
  // it.
  EXPECT_EQ(run.out, "4 7\n");
  EXPECT_EQ(run.status, 0);
}

// The string of the first .dynamic entry with the tag, or nullopt.
std::optional<std::string> dynamic_string(const harness::Mini_elf& e, int64_t tag) {
  // An output without .dynamic or .dynstr gives nullopt too, the same answer as a missing tag.
  const harness::Elf_section* dyn = e.section(".dynamic");
  const harness::Elf_section* str = e.section(".dynstr");
  if (dyn == nullptr || str == nullptr) return std::nullopt;
  // An entry of a 32-bit file is a 4-byte tag and a 4-byte value. The condition leaves out a
  // partial entry at the end.
  for (size_t off = 0; off + 8 <= dyn->data.size(); off += 8) {
    // Tags are signed, so the word is made signed before it is widened for the comparison with the
    // 64-bit tag.
    int32_t t = static_cast<int32_t>(elf::Endian<false>::r32(dyn->data.data() + off));
    uint32_t v = elf::Endian<false>::r32(dyn->data.data() + off + 4);
    // DT_NULL ends the array; what follows it in the section is not part of it.
    if (t == elf::DT_NULL) break;
    if (t != tag) continue;
    // This is a string and not nullopt, so a bad offset fails a check for the right path and also
    // a check that the tag is absent.
    if (v >= str->data.size()) return std::string("<bad offset>");
    return std::string(str->data.c_str() + v);
  }
  return std::nullopt;
}

TEST(ArmRpath, TagsAndAProgramThatFindsItsLibrary) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string libdir = dir.file("lib");
  ASSERT_EQ(harness::run({"mkdir", libdir}).status, 0);
  std::string lib = harness::compile(dir, "val.c", "int lib_val(void) { return 37; }\n",
                                     harness::Target::arm, {"-fPIC"});
  std::string main = harness::compile(
      dir, "main.c",
      "#include <stdio.h>\nint lib_val(void);\n"
      "int main(void) { printf(\"lib %d\\n\", lib_val()); return 0; }\n",
      harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(lib.empty());
  ASSERT_FALSE(main.empty());
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-o", libdir + "/libval.so", lib});
  ASSERT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  std::string L = harness::arm_libdir();
  // The path is expected as one string with colons between directories. In the first row libdir,
  // /nowhere, libdir becomes libdir:/nowhere, the repeated directory keeping its first position.
  // An empty path means that neither tag may be present.
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    int64_t tag;        // the tag that holds the path
    int64_t other_tag;  // the tag that must be absent
    std::string path;
  } rows[] = {
      {"runpath by default, each directory once",
       {"-rpath", libdir, "-rpath", "/nowhere", "-rpath", libdir},
       elf::DT_RUNPATH,
       elf::DT_RPATH,
       libdir + ":/nowhere"},
      {"rpath with the old tags",
       {"--disable-new-dtags", "-rpath", libdir},
       elf::DT_RPATH,
       elf::DT_RUNPATH,
       libdir},
      {"no -rpath, no path", {}, elf::DT_RUNPATH, elf::DT_RPATH, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = dir.file("prog");
    // -L serves the link alone. To load libval.so at run time the program needs the path that the
    // row's flags write, as libdir is a temporary directory outside the loader's default ones.
    std::vector<std::string> args = {"jex.vantor", "--dynamic-linker",
                                     "/lib/ld-linux-armhf.so.3", "-o", out, L + "/crt1.o",
                                     L + "/crti.o", main, "-L" + libdir, "-lval"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    // The elements of a braced list in a range-for must have one type, hence the explicit
    // std::string around the literal.
    for (const std::string& a : {"-L" + L, std::string("-lc"), L + "/crtn.o"}) args.push_back(a);
    r = harness::run(args);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_EQ(e.error(), "");
    EXPECT_EQ(dynamic_string(e, row.other_tag), std::nullopt);
    if (row.path.empty()) {
      EXPECT_EQ(dynamic_string(e, row.tag), std::nullopt);
      continue;
    }
    EXPECT_EQ(dynamic_string(e, row.tag), row.path);
    if (!harness::have_qemu_arm()) continue;
    harness::Run_options opts;
    // The loader searches LD_LIBRARY_PATH as well, so a value from the tester's environment could
    // affect where the library is found and hide a wrong path in the program.
    opts.env["LD_LIBRARY_PATH"] = std::nullopt;
    harness::Run_result run = harness::run_arm({out}, opts);
    EXPECT_EQ(run.err, "");
    // The number comes from lib_val, so it shows that the library was loaded and the call bound to
    // it.
    EXPECT_EQ(run.out, "lib 37\n");
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace

namespace {

// A section put in a segment PHDRS does not declare: each error once,
// though the exception index table after it takes the same segment list,
// and though a link with relaxation passes (here the debugging one that
// checks them) makes its segments once a pass.
TEST(ArmScriptPhdrs, SegmentErrorsAreToldOnce) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string object = harness::compile(
      dir, "t.c", "int f(int x) { return x * 3; }\nint _start(void) { return f(2); }\n");
  ASSERT_FALSE(object.empty());
  // The script declares the segment text, but puts .text in nosuch. That leads to two errors: the
  // unknown name, and then an allocated section that is in no PT_LOAD segment.
  std::ofstream(dir.file("s.t")) << "PHDRS { text PT_LOAD; }\nSECTIONS { .text : { *(.text) } :nosuch }\n";
  for (bool passes : {false, true}) {
    SCOPED_TRACE(passes ? "two layout passes" : "one layout pass");
    std::vector<std::string> args = {"jex.vantor", "-T", dir.file("s.t"), "-o", dir.file("prog"),
                                     object};
    if (passes) args.push_back("--debug=relaxation");
    harness::Run_result r = harness::run(args);
    EXPECT_EQ(r.status, 1);
    // Equality with the whole text is what makes a repeated message fail; a search for the message
    // would not notice it.
    EXPECT_EQ(r.err,
              "jex.vantor: error: no segment nosuch\n"
              "jex.vantor: error: allocated section not in any PT_LOAD segment\n");
    EXPECT_FALSE(harness::file_exists(dir.file("prog")));
  }
}

}  // namespace
