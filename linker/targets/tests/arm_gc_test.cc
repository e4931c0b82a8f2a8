// What the ARM relocation walk of --gc-sections and --icf records for the
// collector and the folder: section references, address-taken sections
// and the relocation lists of text sections, printed by a linker that
// stops once the walk is over.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

using harness::Target;

// Small C and assembly sources are compiled once for the whole suite, and some of the objects are
// then patched byte by byte into forms the tests need. Most tests pass the objects to the dumping
// linker and match its output, line by line, against patterns that must or must not occur. The
// test of malformed objects runs the real linker instead, because the dump ends before relocations
// are scanned. All tests share the fixture's directory and objects, so a test must not change
// them.
const char main_source[] = R"(
__attribute__((noinline)) static int called(int x) { return x * 3 + 1; }
__attribute__((noinline)) static int pointed(int x) { return x * 5 + 2; }
int (*volatile fp)(int);
int calls(int x) { return called(x); }
int takes(void) { fp = pointed; return 0; }
extern int undef_fn(void) __attribute__((weak));
int use_undef(void) { return undef_fn(); }
extern char __start_mysec[], __stop_mysec[];
int walk(void) { return __stop_mysec - __start_mysec; }
static void *self_ptr[2] = {&self_ptr[1], 0};
void *get_self(void) { return self_ptr; }
)";

// Each target label sits 4 bytes into its section, so that symbol values
// show in the records.
const char asm_source[] = R"(
__asm__(".section .text.callee_only,\"ax\",%progbits\n nop\ncallee_only:\n bx lr\n"
        ".section .text.abs_target,\"ax\",%progbits\n nop\nabs_target:\n bx lr\n"
        ".section .text.t1_target,\"ax\",%progbits\n nop\nt1_target:\n bx lr\n"
        ".section .text.got_fn,\"ax\",%progbits\n.globl _GLOBAL_OFFSET_TABLE_\n"
        ".type _GLOBAL_OFFSET_TABLE_,%function\n nop\n_GLOBAL_OFFSET_TABLE_:\n bx lr\n"
        ".section .text.abs_def,\"ax\",%progbits\nforged_abs:\n bx lr\n"
        ".section .text.refs,\"ax\",%progbits\n"
        ".reloc ., R_ARM_CALL, callee_only\n .word 0xebfffffe\n"
        ".reloc ., R_ARM_ABS32, abs_target\n .word 0\n"
        ".reloc ., R_ARM_TARGET1, t1_target\n .word 0\n"
        ".reloc ., R_ARM_ABS32, _GLOBAL_OFFSET_TABLE_\n .word 0\n"
        ".section .text.abs_ref,\"ax\",%progbits\n"
        ".reloc ., R_ARM_TARGET1, forged_abs\n .word 0\n");
)";

// The relocation sits at offset 4 and refers to the label at that same place, so the record names
// its own section with value 0x4.
const char sbrel_source[] = R"(
__asm__(".section .text.sb,\"ax\",%progbits\n nop\nsb_target:\n"
        ".reloc ., R_ARM_SBREL32, sb_target\n .word 0\n");
)";

// More sections than a 16-bit index holds: the last ones are reached
// through the extended index table.
const char xindex_source[] = R"(
__asm__(".macro onesec\n .section .data.s\\@,\"aw\",%progbits\n .byte 0\n .endm\n"
        ".rept 65300\n onesec\n .endr\n"
        ".section .data.far,\"aw\",%progbits\nfar_obj:\n .word 7\n"
        ".section .text.far_ref,\"ax\",%progbits\n"
        ".reloc ., R_ARM_ABS32, far_obj\n .word 0\n");
)";

// Sets the section index and value of the symbol `name`.
void forge_symbol(const std::string& path, const std::string& name, uint16_t shndx,
                  uint32_t value) {
  // Only little-endian 32-bit objects can be patched here, as the reads and writes below are fixed
  // to that order. A failed assertion returns from this helper alone; the caller carries on.
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  const harness::Elf_section* symtab = elf.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  std::string image = elf.image();
  // The symbol table's sh_link is the index of the string table that holds its names.
  const harness::Elf_section& strtab = elf.sections().at(symtab->hdr.sh_link);
  // A 32-bit ELF symbol takes 16 bytes: the name offset at 0, the value at 4 and the section index
  // at 14.
  for (uint64_t off = 0; off + 16 <= symtab->data.size(); off += 16) {
    uint32_t name_off = elf::Endian<false>::r32(
        reinterpret_cast<const unsigned char*>(symtab->data.data()) + off);
    // The comparison includes the terminating zero, so a longer name that merely starts with
    // `name` does not match.
    if (strtab.data.compare(name_off, name.size() + 1, name.c_str(), name.size() + 1) != 0)
      continue;
    // The match was found in the parsed section, but the change must go into the whole file image,
    // at the section's file offset plus the symbol's.
    auto* p = reinterpret_cast<unsigned char*>(image.data()) + symtab->hdr.sh_offset + off;
    elf::Endian<false>::w32(p + 4, value);
    elf::Endian<false>::w16(p + 14, shndx);
    harness::write_file(path, image);
    return;
  }
  FAIL() << "no symbol " << name;
}

// Points the first relocation of section `rel` at symbol `index`.
void forge_reloc_symbol(const std::string& path, const std::string& rel, uint32_t index) {
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  const harness::Elf_section* section = elf.section(rel);
  ASSERT_NE(section, nullptr);
  std::string image = elf.image();
  // A relocation entry starts with its 4-byte offset field; the word after it holds the symbol
  // index in the upper 24 bits and the type in the low 8.
  auto* p = reinterpret_cast<unsigned char*>(image.data()) + section->hdr.sh_offset + 4;
  // The type is kept and only the symbol replaced: index 0xfffff with a type byte of 0x02 gives
  // 0x0fffff02.
  elf::Endian<false>::w32(p, (index << 8) | (elf::Endian<false>::r32(p) & 0xff));
  harness::write_file(path, image);
}

// The suite owns `dir` through a plain pointer from SetUpTestSuite to TearDownTestSuite. A null
// `dir` means that there is no clang, and SetUp then skips each test before its body can use the
// pointer.
class Arm_gc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!harness::have_clang()) return;
    dir = new harness::Temp_dir;
    // A section for each function and variable lets the patterns name them singly, as in
    // .text.calls or .data.self_ptr.
    const std::vector<std::string> flags = {"-fno-pic", "-ffunction-sections", "-fdata-sections"};
    main_o = harness::compile(*dir, "main.c", main_source, Target::arm, flags);
    asm_o = harness::compile(*dir, "asm.c", asm_source, Target::arm, flags);
    // This object is not patched, since forge_symbol writes little-endian; its forged_abs stays an
    // ordinary label in .text.abs_def, and the big-endian row does not check it.
    asm_be_o = harness::compile(*dir, "asm_be.c", asm_source, Target::armeb, flags);
    sbrel_o = harness::compile(*dir, "sbrel.c", sbrel_source, Target::arm, flags);
    // The 65300 small sections pass 0xff00 (65280), where the 16-bit section indexes become
    // reserved values, so far_obj's section can't be stored in the symbol itself.
    xindex_o = harness::compile(*dir, "xindex.c", xindex_source, Target::arm, flags);
    // Two objects carry a section of the same name, to show that __start_mysec refers to both and
    // not just to the first.
    mysec1_o = harness::compile(*dir, "mysec1.c",
                                "__attribute__((section(\"mysec\"), used)) int one = 1;\n",
                                Target::arm, flags);
    mysec2_o = harness::compile(*dir, "mysec2.c",
                                "__attribute__((section(\"mysec\"), used)) int two = 2;\n",
                                Target::arm, flags);
    dyn_o = harness::compile(*dir, "dyn.c",
                             "int puts(const char *);\nint say(void) { return puts(\"x\"); }\n",
                             Target::arm, flags);
    // The relocation in .text.abs_ref still names this symbol, but the symbol now has the value
    // 0x1234 and no section. .text.abs_def, where it was defined, must therefore not be marked.
    if (!asm_o.empty()) forge_symbol(asm_o, "forged_abs", elf::SHN_ABS, 0x1234);
    if (!main_o.empty()) {
      // The bad objects are patched copies, so that main_o and asm_o stay usable for the other
      // tests.
      harness::write_file(dir->file("bad_global.o"), harness::read_file(main_o));
      forge_reloc_symbol(dir->file("bad_global.o"), ".rel.text.calls", 0xfffff);
      harness::write_file(dir->file("bad_local.o"), harness::read_file(asm_o));
      // 0xfe00 lies below the reserved indexes, so it reads as an ordinary section number, but one
      // far beyond the sections this object has.
      forge_symbol(dir->file("bad_local.o"), "t1_target", 0xfe00, 4);
    }
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (dir == nullptr) GTEST_SKIP() << "no clang";
  }

  // The arguments are taken by value, so the caller's list stays as it was and can be used for a
  // second run.
  static harness::Run_result dump(std::vector<std::string> args) {
    args.insert(args.begin(), VANTOR_ARM_GC_DUMP);
    args.insert(args.end(), {"-o", dir->file("out")});
    return harness::run(args);
  }

  static inline harness::Temp_dir* dir = nullptr;
  static inline std::string main_o, asm_o, asm_be_o, sbrel_o, xindex_o, mysec1_o, mysec2_o,
      dyn_o;
};

// Empty output gives no lines at all, so "absent" patterns hold for it trivially.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pattern must match a whole line, not a part of it: "ref .*" needs its tail, and a record
// pattern that ends in "0 4" fixes the addend and size too.
bool any_line_matches(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex re(pattern);
  for (const std::string& line : lines)
    if (std::regex_match(line, re)) return true;
  return false;
}

TEST_F(Arm_gc, RecordsOfTheWalk) {
  struct Row {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> present;  // patterns some line matches
    std::vector<std::string> absent;   // patterns no line matches
    int status = 0;
    std::string err;  // contained in stderr
  };
  // A "reloc" line gives the section, the offset in it, the target section, the global symbol or
  // "-", the symbol's value, the addend and the size. In .text.refs the words at 0x0, 0x4, 0x8 and
  // 0xc hold the call, ABS32, TARGET1 and _GLOBAL_OFFSET_TABLE_ relocations, and a value of 0x4 is
  // the label's place after the nop.
  const std::vector<Row> rows = {
      {"--gc-sections alone: references only, none to the section itself or to an undefined "
       "symbol; __start_ keeps every section of its name",
       {"--gc-sections", main_o, mysec1_o, mysec2_o},
       {R"(ref main\.o\(\.text\.calls\) -> main\.o\(\.text\.called\))",
        R"(ref main\.o\(\.text\.takes\) -> main\.o\(\.text\.pointed\))",
        R"(ref main\.o\(\.text\.get_self\) -> main\.o\(\.data\.self_ptr\))",
        R"(ref main\.o\(\.text\.walk\) -> mysec1\.o\(mysec\))",
        R"(ref main\.o\(\.text\.walk\) -> mysec2\.o\(mysec\))",
        // A kept text section keeps its exception-index section.
        R"(ref main\.o\(\.text\.use_undef\) -> main\.o\(\.ARM\.exidx\.text\.use_undef\))"},
       {R"((reloc|taken) .*)", R"(ref main\.o\(\.data\.self_ptr\) -> .*)",
        R"(ref main\.o\(\.text\.use_undef\) -> (?!main\.o\(\.ARM\.exidx).*)"}},
      {"--icf=all: the relocation lists of text sections; no references, no marks",
       {"--icf=all", main_o, mysec1_o},
       {R"(reloc main\.o\(\.text\.calls\) 0x[0-9a-f]+ main\.o\(\.text\.called\) - 0x0 0 4)",
        R"(reloc main\.o\(\.text\.use_undef\) 0x[0-9a-f]+ - undef_fn 0x0 0 4)",
        R"(reloc main\.o\(\.text\.walk\) 0x[0-9a-f]+ - __start_mysec 0x0 0 4)"},
       {R"((ref|taken) .*)", R"(reloc main\.o\(\.data.*)", R"(reloc mysec1\.o.*)"}},
      {"--icf=safe: a call takes no address; a word, TARGET1 and a pointer store do, unless "
       "the symbol is _GLOBAL_OFFSET_TABLE_",
       {"--icf=safe", main_o, asm_o},
       {"taken main\\.o\\(\\.text\\.pointed\\)", "taken asm\\.o\\(\\.text\\.abs_target\\)",
        "taken asm\\.o\\(\\.text\\.t1_target\\)",
        R"(reloc asm\.o\(\.text\.refs\) 0x0 asm\.o\(\.text\.callee_only\) - 0x4 0 4)",
        R"(reloc asm\.o\(\.text\.refs\) 0x8 asm\.o\(\.text\.t1_target\) - 0x4 0 4)",
        R"(reloc asm\.o\(\.text\.refs\) 0xc asm\.o\(\.text\.got_fn\) )"
        R"(_GLOBAL_OFFSET_TABLE_ 0x4 0 4)"},
       {"taken main\\.o\\(\\.text\\.called\\)", "taken asm\\.o\\(\\.text\\.callee_only\\)",
        "taken asm\\.o\\(\\.text\\.got_fn\\)", "ref .*"}},
      {"big-endian objects give the same records",
       {"--icf=safe", "--gc-sections", asm_be_o},
       {"taken asm_be\\.o\\(\\.text\\.abs_target\\)", "taken asm_be\\.o\\(\\.text\\.t1_target\\)",
        R"(reloc asm_be\.o\(\.text\.refs\) 0x8 asm_be\.o\(\.text\.t1_target\) - 0x4 0 4)",
        R"(reloc asm_be\.o\(\.text\.refs\) 0xc asm_be\.o\(\.text\.got_fn\) )"
        R"(_GLOBAL_OFFSET_TABLE_ 0x4 0 4)",
        R"(ref asm_be\.o\(\.text\.refs\) -> asm_be\.o\(\.text\.t1_target\))"},
       {"taken asm_be\\.o\\(\\.text\\.callee_only\\)", "taken asm_be\\.o\\(\\.text\\.got_fn\\)"}},
      {"an absolute local symbol: no section in the record, no reference, no mark",
       {"--icf=safe", "--gc-sections", asm_o},
       {R"(reloc asm\.o\(\.text\.abs_ref\) 0x0 - - 0x1234 0 4)"},
       {R"(ref asm\.o\(\.text\.abs_ref\) -> .*)", "taken asm\\.o\\(\\.text\\.abs_def\\)"}},
      {"a local symbol through the extended index table",
       {"--icf=safe", "--gc-sections", xindex_o},
       {R"(ref xindex\.o\(\.text\.far_ref\) -> xindex\.o\(\.data\.far\))",
        R"(reloc xindex\.o\(\.text\.far_ref\) 0x0 xindex\.o\(\.data\.far\) - 0x0 0 4)",
        R"(taken xindex\.o\(\.data\.far\))"},
       {}},
      {"--icf on an unimplemented relocation: an error, and size 0 recorded",
       {"--icf=all", sbrel_o},
       {R"(reloc sbrel\.o\(\.text\.sb\) 0x4 sbrel\.o\(\.text\.sb\) - 0x4 0 0)"},
       {},
       1,
       "error: " + sbrel_o + ": unexpected unimplemented reloc R_ARM_SBREL32 in object file\n"},
      {"without --icf the relocation's size is not asked",
       {"--gc-sections", sbrel_o},
       {},
       {"reloc .*"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    harness::Run_result r = dump(row.args);
    EXPECT_EQ(r.status, row.status) << r.err;
    // A row without an expected message demands an empty stderr, so stray warnings fail it too.
    if (row.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    for (const std::string& p : row.present)
      EXPECT_TRUE(any_line_matches(lines, p)) << p << "\n" << r.out;
    for (const std::string& p : row.absent)
      EXPECT_FALSE(any_line_matches(lines, p)) << p << "\n" << r.out;
  }
}

// A symbol of a shared object is no section of the link.
TEST_F(Arm_gc, SharedObjectSymbol) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  harness::Run_result r =
      dump({"--gc-sections", "--icf=all", dyn_o, harness::arm_libdir() + "/libc.so.6"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  // The symbol is known by name but has no section, hence the "-" before puts; its value depends
  // on the library, so any number will do.
  EXPECT_TRUE(
      any_line_matches(lines, R"(reloc dyn\.o\(\.text\.say\) 0x[0-9a-f]+ - puts 0x[0-9a-f]+ 0 4)"))
      << r.out;
  // The string passed to puts is in the object's own read-only data. This reference shows that the
  // walk did record this section, which gives the check for libc below its meaning.
  EXPECT_TRUE(any_line_matches(lines, R"(ref dyn\.o\(\.text\.say\) -> dyn\.o\(\.rodata.*\))"))
      << r.out;
  EXPECT_FALSE(any_line_matches(lines, R"(ref dyn\.o\(\.text\.say\) -> libc.*)")) << r.out;
}

// Malformed objects: the walk leaves the bad entries to the scan, which
// reports them as without --gc-sections and --icf.
TEST_F(Arm_gc, BadIndexesAreTheScansToReport) {
  // The numbers are the forged indexes in decimal: 0xfffff is 1048575 and 0xfe00 is 65024.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"bad_global.o", "reloc has bad symbol index 1048575"},
      {"bad_local.o", "has bad shndx 65024"},
  };
  for (const auto& [object, message] : rows) {
    SCOPED_TRACE(object);
    harness::Run_result plain =
        harness::run({"jex.vantor", "-static", "-o", dir->file("out"), dir->file(object)});
    // (--icf alone: the collection would drop these unreachable sections
    // before their relocations were scanned.)
    harness::Run_result walked = harness::run({"jex.vantor", "-static", "--icf=safe", "-o",
                                               dir->file("out"), dir->file(object)});
    EXPECT_EQ(walked.status, 1);
    EXPECT_NE(walked.err.find(message), std::string::npos) << walked.err;
    // Equal output also means that the walk adds no message of its own: an error reported by both
    // walk and scan would show up twice here.
    EXPECT_EQ(walked.err, plain.err);
  }
}

// The walk runs on worker threads one object at a time: the records are
// those of a single-threaded link.
TEST_F(Arm_gc, ThreadsRecordTheSame) {
  // The object with over 65000 sections is in the list as well, next to the small ones, so the
  // objects differ widely in the work they give a thread.
  std::vector<std::string> args = {"--gc-sections", "--icf=safe", main_o,  asm_o,
                                   mysec1_o,        mysec2_o,     xindex_o};
  harness::Run_result one = dump(args);
  args.insert(args.begin(), {"--threads", "--thread-count", "4"});
  harness::Run_result many = dump(args);
  EXPECT_EQ(one.status, 0) << one.err;
  // Two empty outputs would compare equal, so the first must have lines.
  EXPECT_FALSE(one.out.empty());
  // The dump sorts its lines and drops repeats, so this compares which records were made, not
  // their order or number.
  EXPECT_EQ(one.out, many.out);
}

}  // namespace
