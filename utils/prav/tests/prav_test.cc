// prav against the tests' ELF reader: section tables, symbols, relocations
// and contents of clang objects, of an archive's members and of the ARM C
// library's shared object; the command line's statuses and messages; raw
// stabs of an object the assembler wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Each line of this source feeds one of the dumps: initialised variables for the section rows, a
// static symbol, an undefined ext whose call needs a relocation, and a read-only string for the
// contents dump. With its closing NUL msg is 49 bytes, so at sixteen bytes a line the last line of
// -s holds a single byte and the padding after it gets read too.
const char* const kSource = R"(
int counter = 7;
static int hidden = 3;
const char msg[] = "hello world, this is a test of the contents dump";
extern int ext(int);
int f(int x) { return x * hidden + counter + ext(x); }
int g(int a, int b) { if (a > b) return a - b; return f(b) + 1; }
)";

// The program name is put in front here, so callers pass only the options and files. Tests that
// build a whole argv themselves call run directly instead.
Run_result prav(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"prav"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// A last line without a newline is still returned, a final newline adds no empty line, and empty
// text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Eight digits is a minimum width, which matches the 32-bit columns prav prints: 0x28 becomes
// "00000028". A value above 32 bits would come out longer and so match no printed column.
std::string hex8(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "%08llx", (unsigned long long)v);
  return b;
}

// Sections the object layer shows: every one but the null section, the
// symbol table and groups, and the string and relocation tables that are
// not loaded.
bool shown_section(const Elf_section& s) {
  unsigned t = s.hdr.sh_type;
  bool alloc = s.hdr.sh_flags & elf::SHF_ALLOC;
  // The loaded string and relocation tables of a shared library, such as .dynstr, carry SHF_ALLOC
  // and are expected as rows, while an object's .strtab and .rel.text do not and must be absent.
  if (t == elf::SHT_STRTAB || t == elf::SHT_REL || t == elf::SHT_RELA) return alloc;
  return t != elf::SHT_NULL && t != elf::SHT_SYMTAB && t != elf::SHT_GROUP && t != elf::SHT_SYMTAB_SHNDX;
}

// -h rows: name -> "size vma fileoff".
std::map<std::string, std::string> section_rows(const std::string& out) {
  std::map<std::string, std::string> rows;
  // The four hex columns are size, VMA, LMA and file offset; the LMA has to be there but is not
  // captured. The closing 2** alignment keeps lines of other dumps in the same output from
  // matching.
  std::regex row(R"(^ *\d+ (\S+) +([0-9a-f]{8})  ([0-9a-f]{8})  [0-9a-f]{8}  ([0-9a-f]{8})  2\*\*\d+)");
  for (const std::string& l : lines_of(out)) {
    std::smatch m;
    if (std::regex_search(l, m, row)) rows[m[1]] = m[2].str() + " " + m[3].str() + " " + m[4].str();
  }
  return rows;
}

// Rows are looked up by name, so the file under test needs distinct names among its shown
// sections: two of one name would share a row but count twice in expected. The ASSERT leaves only
// this helper, and the calling test goes on.
void check_sections(const Mini_elf& e, const std::string& out, const std::string& what) {
  std::map<std::string, std::string> rows = section_rows(out);
  size_t expected = 0;
  for (const Elf_section& s : e.sections()) {
    if (!shown_section(s)) continue;
    ++expected;
    // This must come before rows[s.name] below, since operator[] would insert an empty row for a
    // missing name and so upset the final count.
    ASSERT_TRUE(rows.count(s.name)) << what << ": no row for " << s.name;
    uint64_t off = s.hdr.sh_offset;
    EXPECT_EQ(rows[s.name], hex8(s.hdr.sh_size) + " " + hex8(s.hdr.sh_addr) + " " + hex8(off))
        << what << " " << s.name;
  }
  // The loop finds rows that are missing or wrong; the count finds rows printed for sections that
  // should stay hidden.
  EXPECT_EQ(rows.size(), expected) << what;
}

// -t / -T lines "value flags section<TAB>size name" against the ELF symbols
// (ARM mapping symbols hidden, section and file symbols by their own
// names; a common symbol shows its size as value and its alignment).
void check_symbols(const Mini_elf& e, const std::string& out, bool dynamic, const std::string& what) {
  // Both sides are reduced to strings of the same shape, "value section size name", and compared
  // as multisets: the order of the lines does not matter, but two identical static symbols must be
  // printed twice.
  std::multiset<std::string> want, got;
  std::vector<Elf_symbol> syms = e.symbols(dynamic);
  // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1.
  for (size_t i = 1; i < syms.size(); ++i) {
    const Elf_symbol& s = syms[i];
    if (s.type() == elf::STT_SECTION) continue;
    if (!s.name.empty() && s.name[0] == '$') continue;
    uint64_t v = s.sym.st_value, size = s.sym.st_size;
    std::string section;
    // The special indexes have to be handled before the last branch, which uses st_shndx to index
    // the section table. For a common symbol ELF keeps the alignment in st_value, so the two swap:
    // 40 bytes aligned to 8 give value 00000028 and size 00000008.
    if (s.sym.st_shndx == elf::SHN_UNDEF) v = 0, section = "*UND*";
    else if (s.sym.st_shndx == elf::SHN_ABS) section = "*ABS*";
    else if (s.sym.st_shndx == elf::SHN_COMMON) v = s.sym.st_size, size = s.sym.st_value, section = "*COM*";
    else section = e.sections()[s.sym.st_shndx].name;
    // Bit 0 of an ARM function symbol's value marks Thumb state and is no part of the address, so
    // a Thumb function with st_value 0x11 is expected at 00000010.
    if (s.type() == elf::STT_FUNC || s.type() == 10) v &= ~uint64_t(1);
    std::string name = s.name;
    size_t at = name.find('@');
    // Everything from the first "@" is dropped, so a versioned name such as "memcpy@@VER" is
    // compared as plain "memcpy".
    if (at != std::string::npos) name = name.substr(0, at);
    want.insert(hex8(v) + " " + section + " " + hex8(size) + " " + name);
  }
  // Seven one-character flag columns stand between the value and the section, each a blank or one
  // of its letters. The letters are checked to be legal ones but not captured, so a wrong yet
  // legal flag passes here; SymbolLinesInFullDetail pins them.
  std::regex line(R"(^([0-9a-f]{8}) [ lgu!][ w][ C][ W][ Ii][ dD][ FfO] (\S+)\t([0-9a-f]{8}) (\S+))");
  for (const std::string& l : lines_of(out)) {
    std::smatch m;
    if (std::regex_search(l, m, line)) got.insert(m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str());
  }
  // Section symbols print as their sections; only named, non-section
  // symbols are compared.
  for (auto it = got.begin(); it != got.end();) {
    // The name is the last word of the string built above. A row is dropped only if it is not
    // wanted and is named like a section, so a real symbol that shares a section's name is still
    // compared. Since erase returns the next element, the loop steps forward only in the other
    // branch.
    std::string name = it->substr(it->rfind(' ') + 1);
    if (!want.count(*it) && e.section(name)) it = got.erase(it);
    else ++it;
  }
  EXPECT_EQ(got, want) << what;
}

// -r records "offset type" of every relocation section.
void check_relocs(const Mini_elf& e, const std::string& out, const std::string& what) {
  // Only the offsets are compared. The type merely has to look like R_ARM_ and a name, so a wrong
  // type name would pass. As multisets, two relocations at one offset must give two lines.
  std::multiset<std::string> want, got;
  // The walk goes by index because relocs() takes the number of the relocation section itself, not
  // the name of the section it applies to.
  for (size_t i = 0; i < e.sections().size(); ++i) {
    const Elf_section& s = e.sections()[i];
    if (s.hdr.sh_type != elf::SHT_REL && s.hdr.sh_type != elf::SHT_RELA) continue;
    for (const Elf_reloc& r : e.relocs(i)) want.insert(hex8(r.rel.r_offset));
  }
  std::regex line(R"(^([0-9a-f]{8}) R_ARM_\S+ )");
  for (const std::string& l : lines_of(out)) {
    std::smatch m;
    if (std::regex_search(l, m, line)) got.insert(m[1]);
  }
  EXPECT_EQ(got, want) << what;
}

// -s of one section: its bytes from the hex columns.
std::string contents_bytes(const std::string& out, const std::string& section) {
  std::string bytes;
  bool in = false;
  for (const std::string& l : lines_of(out)) {
    // Every "Contents of section" heading sets the flag anew, so the heading of the next section
    // ends the wanted one. The whole line is compared, so ".rodata" does not also pick up
    // ".rodata.msg".
    if (l.rfind("Contents of section ", 0) == 0) {
      in = l == "Contents of section " + section + ":";
      continue;
    }
    if (!in || l.size() < 2 || l[0] != ' ') continue;
    // Column 0 is a blank, so the search from column 1 finds the blank after the offset, whatever
    // the offset's width.
    size_t a = l.find(' ', 1);
    // Sixteen bytes are 32 digits, and 36 columns leave room for four group gaps. Aligned groups
    // use three gaps and a trailing blank; a line that starts at offset 6 splits as 2+4+4+4+2
    // bytes and needs all four. The text column after them must not be read, as its letters could
    // pass for digits.
    std::string hex = l.substr(a + 1, 36);
    for (size_t i = 0; i + 1 < hex.size(); ++i) {
      // Blanks are skipped one at a time, which passes over both the gaps between groups and the
      // padding of a short last line. A character with a blank right after it cannot be a byte, so
      // the line ends there.
      if (hex[i] == ' ') continue;
      if (hex[i + 1] == ' ') break;
      bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      // Together with the loop's own step this moves past both digits of the byte.
      ++i;
    }
  }
  return bytes;
}

TEST(Prav, ObjectsAgreeWithTheElfReader) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  struct Flavour {
    const char* name;
    Target target;
    std::vector<std::string> flags;
  } flavours[] = {
      {"arm -O0", Target::arm, {"-O0"}},
      {"thumb -O2 -g", Target::thumb, {"-mthumb", "-O2", "-g"}},
      {"arm -O2 sections", Target::arm, {"-O2", "-ffunction-sections", "-fdata-sections"}},
  };
  int n = 0;
  for (const Flavour& fl : flavours) {
    // The running number gives each flavour its own source name, so no compile in the shared
    // folder writes over an earlier one.
    std::string obj = compile(dir, "t" + std::to_string(n++) + ".c", kSource, fl.target, fl.flags);
    Mini_elf e = Mini_elf::load(obj);
    ASSERT_EQ(e.error(), "");
    // All four dumps go into one output and each checker picks out its own lines by pattern.
    // Loosening one of those patterns could make it count lines of another dump.
    Run_result r = prav({"-h", "-t", "-r", "-s", obj});
    ASSERT_EQ(r.status, 0) << fl.name << r.err;
    check_sections(e, r.out, fl.name);
    check_symbols(e, r.out, false, fl.name);
    check_relocs(e, r.out, fl.name);
    const Elf_section* ro = e.section(".rodata");
    // The flavour with -fdata-sections puts msg in a section of its own, .rodata.msg, so the plain
    // name is tried first and this one second.
    if (!ro) ro = e.section(".rodata.msg");
    ASSERT_TRUE(ro);
    EXPECT_EQ(contents_bytes(r.out, ro->name), ro->data) << fl.name;
  }
}

TEST(Prav, SharedLibraryAndArchiveAgreeWithTheElfReader) {
  if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  std::string lib = arm_libdir() + "/libc.so.6";
  Mini_elf e = Mini_elf::load(lib);
  ASSERT_EQ(e.error(), "");
  // On a shared library -T and -R take the place of -t and -r, so check_symbols is told to read
  // the dynamic symbol table.
  Run_result r = prav({"-h", "-T", "-R", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  check_sections(e, r.out, "libc.so.6");
  check_symbols(e, r.out, true, "libc.so.6 dynamic");
  check_relocs(e, r.out, "libc.so.6 dynamic relocations");
  // -p: every program header, with its offsets, addresses and sizes.
  Run_result p = prav({"-p", lib});
  ASSERT_EQ(p.status, 0) << p.err;
  // One match spans both lines of a program header. The paddr must be present but is not captured,
  // and the segment's type and flags are not looked at.
  std::regex row(R"(off    0x([0-9a-f]{8}) vaddr 0x([0-9a-f]{8}) paddr 0x[0-9a-f]{8} align 2\*\*\d+\n +filesz 0x([0-9a-f]{8}) memsz 0x([0-9a-f]{8}))");
  // Vectors here, not multisets: the program headers must also be printed in the order of the
  // file.
  std::vector<std::string> got, want;
  for (std::sregex_iterator it(p.out.begin(), p.out.end(), row), end; it != end; ++it)
    got.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str());
  for (const elf::Phdr& ph : e.segments())
    want.push_back(hex8(ph.p_offset) + " " + hex8(ph.p_vaddr) + " " + hex8(ph.p_filesz) + " " + hex8(ph.p_memsz));
  EXPECT_EQ(got, want) << p.out;
  // The flag word splits into the EABI version in its top byte, 5, and the hard-float bit 0x400,
  // so this line expects a library built for the hard-float ABI.
  EXPECT_NE(p.out.find("private flags = 0x5000400: [Version5 EABI] [hard-float ABI]"), std::string::npos) << p.out;
  // The archive: one file-format line per member, each member's sections.
  std::string ar = arm_libdir() + "/libc_nonshared.a";
  Run_result a = prav({"-h", "-a", ar});
  ASSERT_EQ(a.status, 0) << a.err;
  // For the archive only the presence of its heading, of at least one "archive(member" line and of
  // a .text section is checked; the numbers in the members' rows are not.
  EXPECT_NE(a.out.find("In archive " + ar + ":"), std::string::npos);
  EXPECT_NE(a.out.find(ar + "("), std::string::npos);
  EXPECT_NE(a.out.find(".text"), std::string::npos);
}

TEST(Prav, FileHeaderAndAddressWindows) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "t.c", kSource, Target::arm, {"-O2"});
  Run_result r = prav({"-f", obj});
  // The flag word is the sum of the two names after it: HAS_RELOC is 0x01 and HAS_SYMS is 0x10. A
  // relocatable object has no entry point, hence the zero start address.
  EXPECT_NE(r.out.find("architecture: arm, flags 0x00000011:\nHAS_RELOC, HAS_SYMS\nstart address 0x00000000\n"),
            std::string::npos)
      << r.out;
  // -s with a start address inside a section starts its lines there and
  // keeps the grouping of the section offsets.
  Mini_elf e = Mini_elf::load(obj);
  // Sections of a relocatable object lie at address 0, so the start address is also the offset in
  // .rodata: the dump skips the six bytes of "hello " and begins at "world".
  Run_result s = prav({"-s", "-j", ".rodata", "--start-address=0x6", obj});
  EXPECT_EQ(contents_bytes(s.out, ".rodata"), e.section(".rodata")->data.substr(6));
  // contents_bytes ignores the offset column, so the line's label needs its own check: it must be
  // 0006, not rounded down to 0000.
  EXPECT_NE(s.out.find(" 0006 "), std::string::npos) << s.out;
}

// The symbol lines in full detail: value, the flag letters, the section,
// the size (a common symbol's alignment) and the name.
TEST(Prav, SymbolLinesInFullDetail) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The -fcommon flag is needed for big to be a common symbol, as clang otherwise defines it in
  // .bss. Its ten ints are 40 bytes, 0x28, shown in the value column, with the alignment 8 in the
  // size column.
  std::string obj = compile(dir, "s.c",
                            "int big[10] __attribute__((aligned(8)));\nextern int ext(int);\n"
                            "__attribute__((weak)) int w(int x) { return ext(x); }\n__thread int tl;\n"
                            "const char greeting[] = \"hi\";\n",
                            Target::arm, {"-fcommon", "-O1"});
  Run_result r = prav({"-t", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // The line for w leaves out its address and the last digit of its size, which depend on the code
  // the compiler makes; the seven zeros still require the function to be under 16 bytes.
  for (const char* line : {"00000000 l    df *ABS*\t00000000 s.c\n", "00000028       O *COM*\t00000008 big\n",
                           "00000000         *UND*\t00000000 ext\n", " w    F .text\t0000000",
                           "00000000 g     O .tbss\t00000004 tl\n", "00000000 g     O .rodata\t00000003 greeting\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(Prav, CommandLine) {
  Temp_dir dir;
  std::string empty = dir.write("empty", "");
  std::string junk = dir.write("junk", "not an object file at all");
  // Each case gives a title, the arguments, the exit status and then the checks of stdout and
  // stderr. The junk file would itself fail with "file format not recognized", so the option cases
  // show that the option is refused first. The two equal address pairs differ only in order: the
  // option read last decides which message appears.
  std::vector<Program_case> cases = {
      {"no action: short usage, status 2", {"x.o"}, 2, not_contains("optional"), contains("Usage: prav")},
      {"help: full usage on stdout", {"-H"}, 0, contains("Report bugs to"), exact("")},
      {"unknown option: full usage on stderr", {"--no-such-option"}, 1, exact(""),
       matches("optional[^]*supported targets")},
      {"empty file: status 1, no message", {"-h", empty}, 1, exact(""), exact("")},
      {"unrecognised file", {"-h", junk}, 1, Text_check{}, contains("file format not recognized")},
      {"equal start and stop", {"--start-address=0x100", "--stop-address=0x100", "-d", junk}, 1, exact(""),
       contains("the stop address should be after the start address")},
      {"equal stop and start", {"--stop-address=0x100", "--start-address=0x100", "-d", junk}, 1, exact(""),
       contains("the start address should be before the end address")},
      {"bad endian", {"--endian=x", "-d", junk}, 1, exact(""), contains("unrecognized --endian type `x'")},
      {"negative prefix strip", {"--prefix-strip=-1", "-d", junk}, 1, exact(""),
       contains("prefix strip must be non-negative")},
      {"zero insn width", {"--insn-width=0", "-d", junk}, 1, exact(""), contains("instruction width must be positive")},
      {"version wins over actions", {"-v", "-h", junk}, 0, contains("prav"), exact("")},
  };
  check_program_cases("prav", cases);
}

TEST(Prav, SectionListAndDynamicMessages) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "t.c", kSource, Target::arm, {"-O2"});
  // One -j name that is found is enough: the missing .nosuch then passes without a message. Only
  // when no name matches does the run fail.
  Run_result one = prav({"-h", "-j", ".text", "-j", ".nosuch", obj});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  Run_result none = prav({"-h", "-j", ".nosuch", obj});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("section '.nosuch' mentioned in a -j option, but not found in any input file"),
            std::string::npos);
  // A relocatable object has no dynamic symbol table, which is an error with status 1, not an
  // empty listing.
  Run_result dyn = prav({"-T", obj});
  EXPECT_EQ(dyn.status, 1);
  EXPECT_NE(dyn.err.find("not a dynamic object"), std::string::npos) << dyn.err;
}

TEST(Prav, RawStabsOfAnAssembledObject) {
  Temp_dir dir;
  // The fields of .stabs are string, type, other, desc and value; 100, 128 and 36 are printed
  // below as SO, LSYM and FUN. The 2 in main's desc field has to come out in the n_desc column.
  std::string src = dir.write("s.s", R"(	.text
	.stabs	"s.c",100,0,0,.Ltext0
.Ltext0:
	.stabs	"int:t1=r1;-2147483648;2147483647;",128,0,0,0
	.stabs	"main:F1",36,0,2,main
	.global	main
main:
	bx	lr
)");
  Run_result as = run({"kesh", "-o", dir.file("s.o"), src});
  ASSERT_EQ(as.status, 0) << as.err;
  Run_result r = prav({"-G", dir.file("s.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Contents of .stab section:\n\nSymnum n_type n_othr n_desc n_value  n_strx String\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("HdrSym"), std::string::npos) << r.out;
  // The SO stab has to be number 0, so the HdrSym entry does not take that number. The string
  // offset is matched as any number, since it depends on how the assembler lays out the string
  // table.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n0      SO     0      0      00000000 \d+ +s\.c)"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(LSYM   0      0      00000000 \d+ +int:t1=r1;)"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(FUN    0      2      00000000 \d+ +main:F1)"))) << r.out;
  // No .stab at all: nothing printed for the pairs.
  std::string plain = compile(dir, "p.c", "int x;", Target::arm);
  Run_result p = prav({"-G", plain});
  EXPECT_EQ(p.out.find("Contents of"), std::string::npos);
}

// Corrupt inputs: truncated copies and copies with bytes changed at every
// part of the headers and tables; every dump ends normally or with a
// message, never with a signal.
TEST(Prav, CorruptObjectsGiveMessagesNotCrashes) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "t.c", kSource, Target::thumb, {"-mthumb", "-O2", "-g"});
  std::string image = read_file(obj);
  // The size has to be well above the fixed cuts and patches below; image.size() - 40 would wrap
  // round on a file shorter than that.
  ASSERT_GT(image.size(), 512u);
  std::vector<std::string> variants;
  // The cuts fall inside the 52-byte ELF header, right after it, at a third and at half of the
  // file, and 40 bytes, the size of one section header, before its end.
  for (size_t cut : {size_t(20), size_t(52), image.size() / 3, image.size() / 2, image.size() - 40})
    variants.push_back(image.substr(0, cut));
  // The undamaged image is parsed once to find the places to damage; each variant then starts from
  // a fresh copy, so it carries one change only.
  Mini_elf e(image);
  // Section header fields: offsets, sizes, links, entry sizes set huge.
  uint64_t shoff = e.header().e_shoff;
  // Section 0 is the null section and is left out. In a 40-byte ELF32 section header the offsets
  // 16, 20, 24 and 36 are sh_offset, sh_size, sh_link and sh_entsize.
  for (size_t i = 1; i < e.sections().size(); ++i)
    for (size_t field : {size_t(16), size_t(20), size_t(24), size_t(36)}) {
      std::string v = image;
      size_t at = shoff + i * 40 + field;
      if (at + 4 > v.size()) continue;
      // Stored little-endian these bytes read 0x7fffffff, the largest positive signed 32-bit
      // number, so adding to it overflows a signed int.
      v[at] = '\xff', v[at + 1] = '\xff', v[at + 2] = '\xff', v[at + 3] = '\x7f';
      variants.push_back(v);
    }
  // Symbol and relocation records with wild indexes.
  for (const Elf_section& s : e.sections()) {
    if (s.hdr.sh_type != elf::SHT_SYMTAB && s.hdr.sh_type != elf::SHT_REL) continue;
    // Steps of 40 sample the table and keep the number of runs down. They are whole multiples of
    // an 8-byte relocation record, so r_info is hit each time. In 16-byte symbol records they
    // alternate: offset 0 changes a value, offset 40 changes the type, the other byte and the low
    // byte of the section index of entry 2. The loop bound keeps the three bytes inside the
    // section.
    for (uint64_t off = 0; off + 8 <= s.hdr.sh_size; off += 40) {
      std::string v = image;
      size_t at = s.hdr.sh_offset + off + 4;
      v[at] = '\xff', v[at + 1] = '\xff', v[at + 2] = '\xff';
      variants.push_back(v);
    }
  }
  int n = 0;
  for (const std::string& v : variants) {
    std::string path = dir.write("bad" + std::to_string(n++) + ".o", v);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prav", "-x", "-s", "-G", path}, std::vector<std::string>{"prav", "-d", "-r", "-l", "-S", path},
          std::vector<std::string>{"prav", "-W", "-T", "-R", path}}) {
      // The argument lists already begin with "prav", so run is called directly. Between them they
      // cover headers, contents, stabs, disassembly with line numbers, debug sections and the
      // dynamic tables.
      Run_result r = run(args);
      EXPECT_EQ(r.signal, 0) << args[1] << " " << path << " ended by signal " << r.signal;
      // A damaged file may still dump normally, so status 0 is as good as 1; any other status
      // counts as a failure.
      EXPECT_TRUE(r.status == 0 || r.status == 1) << args[1] << " " << path << ": " << r.status;
    }
  }
}

// Debug sections without bytes in the file (NOBITS) show as the empty
// sections they are, and a section without a name is no .eh_frame.
TEST(Prav, DebugSectionsWithoutBytesOrName) {
  Temp_dir dir;
  // With %nobits the debug sections are 4 bytes long but have none in the file; with %progbits
  // they are left at length 0. The .zz section starts with a length of 12 and has exactly 12 bytes
  // after it, so a reader that took it for call frames would find a record to print.
  auto assemble = [&](const std::string& name, const std::string& kind) {
    std::string src = dir.write(name + ".s", "\t.text\n\t.globl f\nf:\tbx lr\n"
                                             "\t.section .debug_info,\"\"," + kind + "\n" +
                                             (kind == "%nobits" ? "\t.space 4\n" : "") +
                                             "\t.section .debug_abbrev,\"\"," + kind + "\n" +
                                             (kind == "%nobits" ? "\t.space 4\n" : "") +
                                             "\t.section .zz,\"\",%progbits\n\t.word 12, 0, 0x01010001, 0x7c01\n");
    EXPECT_EQ(run({"kesh", "-o", dir.file(name + ".o"), src}).status, 0);
    return dir.file(name + ".o");
  };
  std::string nobits = assemble("nobits", "%nobits"), empty = assemble("empty", "%progbits");
  for (const char* option : {"-W", "-g"}) {
    // The two objects must dump alike in status, stdout and stderr. Only their file names differ,
    // so one name is replaced by the other before the texts are compared.
    Run_result a = run({"prav", option, nobits}), b = run({"prav", option, empty});
    EXPECT_EQ(a.signal, 0) << option;
    EXPECT_EQ(a.status, b.status) << option;
    EXPECT_EQ(std::regex_replace(a.out, std::regex("nobits"), "empty"), b.out) << option;
    EXPECT_EQ(a.err, std::regex_replace(b.err, std::regex("empty"), "nobits")) << option;
  }
  // .zz loses its name: its bytes are not read as call frames.
  std::string image = read_file(empty);
  Mini_elf e(image);
  // The first four bytes of a section header are sh_name, so clearing them points the section at
  // the empty name while its contents and all other offsets stay as they were.
  for (size_t i = 0; i < e.sections().size(); ++i)
    if (e.sections()[i].name == ".zz") image.replace(e.header().e_shoff + i * 40, 4, 4, '\0');
  Run_result r = run({"prav", "-W", dir.write("noname.o", image)});
  EXPECT_EQ(r.signal, 0);
  // The two blanks in the searched heading are where the missing name would stand.
  EXPECT_EQ(r.out.find("Contents of the  section"), std::string::npos) << r.out;
}

// -g on stabs the assembler wrote: the model printed C-like.
TEST(Prav, StabsPrintedAsDeclarations) {
  Temp_dir dir;
  // The two type-100 stabs join into the file name /src/s.c. The stabs of counter and fp carry the
  // value 0, so their printed addresses must come from the symbol table: table fills bytes 0 to 9
  // of .data, counter follows at 0xa and fp at 0xe. In the code each ARM instruction is 4 bytes,
  // which puts the inner block at 0x4 to 0x8.
  std::string src = dir.write("st.s", R"(	.text
	.stabs	"/src/",100,0,0,.Ltext0
	.stabs	"s.c",100,0,0,.Ltext0
.Ltext0:
	.stabs	"int:t1=r1;-2147483648;2147483647;",128,0,0,0
	.stabs	"char:t2=r2;0;127;",128,0,0,0
	.stabs	"unsigned int:t3=r1;0;4294967295;",128,0,0,0
	.stabs	"float:t4=r1;4;0;",128,0,0,0
	.stabs	"void:t5=5",128,0,0,0
	.stabs	"point:T6=s8x:1,0,32;y:1,32,32;;",128,0,0,0
	.stabs	"color:T7=eRED:0,GREEN:1,BLUE:5,;",128,0,0,0
	.stabs	"pp:t8=*6",128,0,0,0
	.stabs	"counter:G1",32,0,0,0
	.stabs	"table:S9=ar1;0;9;2",38,0,0,table
	.stabs	"LIMIT:c=i42",128,0,0,0
	.stabs	"fp:G12=*13=f1",32,0,0,0
	.stabs	"main:F1",36,0,2,main
	.stabs	"argc:p1",160,0,0,8
	.stabs	"argv:p10=*11=*2",160,0,0,12
	.global	main
main:
	.stabn	68,0,3,.Lm1-main
.Lm1:
	mov	r0, #0
	.stabs	"i:1",128,0,0,-4
	.stabs	"k:r3",64,0,0,5
	.stabn	192,0,0,.Lb1-main
.Lb1:
	.stabn	68,0,4,.Lm2-main
.Lm2:
	bx	lr
	.stabn	224,0,0,.Le1-main
.Le1:
	.stabs	"",36,0,0,.Lend-main
.Lend:
	.data
table:	.space 10
	.global counter
counter: .word 0
	.global fp
fp: .word 0
)");
  Run_result as = run({"kesh", "-o", dir.file("st.o"), src});
  ASSERT_EQ(as.status, 0) << as.err;
  Run_result g = prav({"-g", dir.file("st.o")});
  EXPECT_EQ(g.status, 0) << g.err;
  // Base types are named from their ranges: 0 to 127 gives int8, 0 to 4294967295 gives uint32. An
  // enum value is written only where it breaks the count: RED and GREEN are 0 and 1, BLUE would be
  // 2 and so shows "= 5". The stabs of i and k come before their block's start mark, yet belong
  // inside it, and are printed last first.
  EXPECT_EQ(g.out, "\n" + dir.file("st.o") + R"(:     file format elf32-littlearm

/src/s.c:
typedef int32 int;
typedef int8 char;
typedef uint32 unsigned int;
typedef float float;
typedef void void;
struct point { /* size 8 id 1 */
  int x; /* bitsize 32, bitpos 0 */
  int y; /* bitsize 32, bitpos 32 */
};
enum color { RED, GREEN, BLUE = 5 };
typedef struct point /* id 1 */ *pp;
int counter /* 0xa */;
static char table[10] /* 0x0 */;
const int LIMIT = 42;
int (*fp) (/* unknown */) /* 0xe */;
int main (int argc /* 0x8 */, char **argv /* 0xc */)
{ /* 0x0 */
  /* file /src/s.c line 3 addr 0x0 */
  { /* 0x4 */
    register unsigned int k /* 0x5 */;
    int i /* 0xfffffffc */;
    /* file /src/s.c line 4 addr 0x4 */
  } /* 0x8 */
} /* 0x8 */
)");
  // A stab that the reader cannot read abandons the model: the last
  // entries are shown and -g fails.
  std::string bad = dir.write("bad.s", "\t.stabs\t\"s.c\",100,0,0,0\n\t.stabs\t\"x:Q1\",128,0,0,0\n");
  ASSERT_EQ(run({"kesh", "-o", dir.file("bad.o"), bad}).status, 0);
  Run_result b = prav({"-g", dir.file("bad.o")});
  EXPECT_NE(b.err.find("Bad stab: x:Q1"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("Last stabs entries before error:"), std::string::npos) << b.err;
  // -e: the same model as tag lines, without the file header (the object
  // has no line table of its own, so the function's line is "??").
  Run_result e = prav({"-e", dir.file("st.o")});
  EXPECT_EQ(e.status, 0) << e.err;
  // A "|" in a type marks where the name would stand, as in "char |[10]" for table. The static
  // table gets "file:" and k gets "register:". Parameters have no tag lines of their own and show
  // only in the type of main.
  EXPECT_EQ(e.out, R"(!_TAG_FILE_FORMAT	2	/extended format/
!_TAG_FILE_SORTED	0	/0=unsorted, 1=sorted/
!_TAG_PROGRAM_AUTHOR	The velmor toolchain developers	//
!_TAG_PROGRAM_NAME	prav	/From Ovek morvane/
int	/src/s.c	0;"	kind:t	type:int32
char	/src/s.c	0;"	kind:t	type:int8
unsigned int	/src/s.c	0;"	kind:t	type:uint32
float	/src/s.c	0;"	kind:t	type:float
void	/src/s.c	0;"	kind:t	type:void
point	/src/s.c	0;"	kind:s
x	/src/s.c	0;"	kind:m	type:int	struct:point	access:public
y	/src/s.c	0;"	kind:m	type:int	struct:point	access:public
color	/src/s.c	0;"	kind:e	type:enum color { RED, GREEN, BLUE = 5 }
RED	/src/s.c	0;"	kind:g	enum:color	value:0
GREEN	/src/s.c	0;"	kind:g	enum:color	value:1
BLUE	/src/s.c	0;"	kind:g	enum:color	value:5
pp	/src/s.c	0;"	kind:t	type:struct point *|
counter	/src/s.c	0;"	kind:v	type:int
table	/src/s.c	0;"	kind:v	type:char |[10]	file:
LIMIT	/src/s.c	0;"	kind:v	type:const int	value:42
fp	/src/s.c	0;"	kind:v	type:int (*|) (/* unknown */)
main	/src/s.c	??;"	kind:f	type:int main(int argc, char **argv)
k	/src/s.c	0;"	kind:v	type:unsigned int	register:
i	/src/s.c	0;"	kind:v	type:int
)");
}

// Include files: the types of an N_BINCL file are found again through an
// N_EXCL of the same name and hash (file 2 is file 1); an N_EXCL never
// seen warns.  A compiler mark keeps locals for their block; another N_OPT
// records them at once.  A function parameter ("pF") is a pointer to a
// function; "$t" is this.
TEST(Prav, StabsOfIncludeFilesAndMarks) {
  Temp_dir dir;
  // Type numbers are pairs of file and index, with the source itself as file 0 and t.h as file 1.
  // The N_EXCL of t.h repeats the name and the hash 77, so it becomes file 2 and stands for file
  // 1: (2,2) is pair and (2,1) is int. The one for u.h, with hash 5, matches no N_BINCL and gives
  // the warning.
  const std::string source = R"S(	.text
	.stabs	"/src/m.c",100,0,0,.Ltext0
.Ltext0:
	.stabs	"halc2_compiled.",60,0,0,0
	.stabs	"/inc/t.h",130,0,0,77
	.stabs	"int:t(1,1)=r(1,1);-2147483648;2147483647;",128,0,0,0
	.stabs	"pair:T(1,2)=s8a:(1,1),0,32;b:(1,1),32,32;;",128,0,0,0
	.stabs	"",162,0,0,0
	.stabs	"/inc/t.h",194,0,0,77
	.stabs	"/inc/u.h",194,0,0,5
	.stabs	"pp:t(0,1)=*(2,2)",128,0,0,0
	.stabs	"run:F(2,1)",36,0,0,run
	.stabs	"cb:pF(2,1)",160,0,0,8
	.stabs	"$t:p(0,1)",160,0,0,12
run:
	.stabs	"x:(2,1)",128,0,0,-4
	.stabs	"y:l(2,1)",128,0,0,-8
	.stabn	192,0,0,.Lb-run
.Lb:
	nop
	.stabn	224,0,0,.Le-run
.Le:
	bx lr
	.stabs	"",36,0,0,.Lend-run
.Lend:
)S";
  // With the compiler mark, x and y wait for the block start that follows them and are printed
  // inside the block, last first. With another mark they belong to the function at once, in the
  // order written, and the block, left without variables, is not printed.
  struct Row {
    const char* mark;
    const char* function;
  } rows[] = {
      {"halc2_compiled.", R"(int32 run (int32 (*cb) (/* unknown */) /* 0x8 */, pp this /* 0xc */)
{ /* 0x0 */
  { /* 0x0 */
    int32 y /* 0xfffffff8 */;
    int32 x /* 0xfffffffc */;
  } /* 0x4 */
} /* 0x8 */
)"},
      {"other", R"(int32 run (int32 (*cb) (/* unknown */) /* 0x8 */, pp this /* 0xc */)
{ /* 0x0 */
  int32 x /* 0xfffffffc */;
  int32 y /* 0xfffffff8 */;
} /* 0x8 */
)"},
  };
  for (const Row& row : rows) {
    std::string text = source;
    // Only the text of the N_OPT stab changes between the rows, so any difference in the output
    // comes from the mark.
    text.replace(text.find("halc2_compiled."), strlen("halc2_compiled."), row.mark);
    std::string s = dir.write("inc.s", text);
    ASSERT_EQ(run({"kesh", "-o", dir.file("inc.o"), s}).status, 0);
    Run_result g = prav({"-g", dir.file("inc.o")});
    EXPECT_EQ(g.status, 0) << g.err;
    // The source file's declarations come first and the included file's types follow under its own
    // heading, although the stabs define them the other way round.
    EXPECT_EQ(g.out, "\n" + dir.file("inc.o") + ":     file format elf32-littlearm\n\n/src/m.c:\n" +
                         "typedef struct pair /* id 1 */ *pp;\n" + row.function + R"( /inc/t.h:
typedef int32 int;
struct pair { /* size 8 id 1 */
  int a; /* bitsize 32, bitpos 0 */
  int b; /* bitsize 32, bitpos 32 */
};
)") << row.mark;
    EXPECT_EQ(g.err, "Warning: Undefined N_EXCL: /inc/u.h\n") << row.mark;
  }
}

// Set, offset (pointer to member) and method types, with the size and
// string attributes, and the access of members, printed C-like.
TEST(Prav, StabsOfSetOffsetAndMethodTypes) {
  Temp_dir dir;
  // The three method types differ in how their arguments end. In "#3,1,1,2;" the closing void,
  // type 2, ends the list and prints "(int)"; "#3,1,1;" has no void and prints "(int, ...)";
  // "##1;" names only the return type, so the arguments are unknown. In P the digit after "/" is
  // the access: 0 private, 1 protected, 2 public. Field z has size 0 and is marked as ignored.
  std::string s = dir.write("som.s", R"S(	.text
	.stabs	"/src/k.c",100,0,0,0
	.stabs	"int:t1=r1;-2147483648;2147483647;",128,0,0,0
	.stabs	"void:t2=2",128,0,0,0
	.stabs	"A:T3=s4x:1,0,32;;",128,0,0,0
	.stabs	"bits:t4=@s8;@S;S1",128,0,0,0
	.stabs	"small:t5=S1",128,0,0,0
	.stabs	"memp:t6=@3,1",128,0,0,0
	.stabs	"meth:t7=#3,1,1,2;",128,0,0,0
	.stabs	"methv:t8=#3,1,1;",128,0,0,0
	.stabs	"methu:t9=##1;",128,0,0,0
	.stabs	"name:t10=@S;ar1;0;7;1",128,0,0,0
	.stabs	"P:T11=s12a:/01,0,32;b:/11,32,32;c:/21,64,32;z:1,0,0;;",128,0,0,0
)S");
  ASSERT_EQ(run({"kesh", "-o", dir.file("som.o"), s}).status, 0);
  Run_result g = prav({"-g", dir.file("som.o")});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "\n" + dir.file("som.o") + R"(:     file format elf32-littlearm

/src/k.c:
typedef int32 int;
typedef void void;
struct A { /* size 4 id 1 */
  int x; /* bitsize 32, bitpos 0 */
};
typedef set { int }/* bitstring */ bits;
typedef set { int } small;
typedef int struct A /* id 1 */::memp;
typedef int struct A /* id 1 */::meth (int);
typedef int struct A /* id 1 */::methv (int, ...);
typedef int ::methu (/* unknown */);
typedef int name[8] /* string */;
struct P { /* size 12 id 2 */
 private:
  int a; /* bitsize 32, bitpos 0 */
 protected:
  int b; /* bitsize 32, bitpos 32 */
 public:
  int c; /* bitsize 32, bitpos 64 */
 /* ignore */:
  int z; /* bitpos 0 */
};
)");
  // A method list without its closing ";" is a bad stab.
  std::string bad = dir.write("bad.s", "\t.stabs\t\"s.c\",100,0,0,0\n\t.stabs\t\"m:t1=#1,1,1\",128,0,0,0\n");
  ASSERT_EQ(run({"kesh", "-o", dir.file("bad.o"), bad}).status, 0);
  Run_result b = prav({"-g", dir.file("bad.o")});
  // The message quotes the stab from its type number on, so the "m:t" before it is not part of the
  // expected text.
  EXPECT_NE(b.err.find("Bad stab: 1=#1,1,1\n"), std::string::npos) << b.err;
}

// A C++ class in stabs: a base class, member access, the class's own
// virtual-table pointer, a static member, a const method, a virtual one
// with its context and a static one; printed C-like and as tags.  Stub
// methods get their argument types from their mangled names.
TEST(Prav, StabsOfCxxClasses) {
  Temp_dir dir;
  const std::string source = harness::read_file(harness::source_dir() + "/utils/debug/tests/fixtures/cxx-class.s");
  // The edits below search this text and pass the position to replace, which throws if nothing was
  // found, so an unreadable fixture has to stop the test here.
  ASSERT_FALSE(source.empty());
  std::string s = dir.write("cls.s", source);
  ASSERT_EQ(run({"kesh", "-o", dir.file("cls.o"), s}).status, 0);
  Run_result g = prav({"-g", dir.file("cls.o")});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "\n" + dir.file("cls.o") + ":     file format elf32-littlearm\n\n" + R"S(/src/c.cc:
typedef int32 int;
typedef void void;
struct Base { /* size 4 id 1 */
 protected:
  int b; /* bitsize 32, bitpos 0 */
};
typedef struct Base /* id 1 */ Base;
class Shape : public Base { /* size 12 vtable self  id 2 */
  int *_vptr$Shape; /* bitsize 32, bitpos 32 */
 public:
  int w; /* bitsize 32, bitpos 64 */
  static int count; /* _ZN5Shape5countE */
  int class Shape /* id 2 */::get (class Shape /* id 2 */) const /* _ZN5Shape3getEv  */;
  int class Shape /* id 2 */::area (class Shape /* id 2 */) /* _ZN5Shape4areaEv context class Shape /* id 2 */ voffset 0 */;
 private:
  static class Shape /* id 2 */ class Shape /* id 2 */::make (class Shape /* id 2 */) /* make__5Shape */;
};
typedef class Shape /* id 2 */ Shape;
Shape s /* 0x0 */;
)S");
  Run_result e = prav({"-e", dir.file("cls.o")});
  EXPECT_EQ(e.status, 0) << e.err;
  for (const char* line : {
           "count\t/src/c.cc\t0;\"\tkind:x\ttype:static int Shape vtable self ::count\tclass:Shape vtable self \taccess:public\n",
           "area\t/src/c.cc\t0;\"\tkind:p\ttype:int Shape::area (class Shape)\tclass:Shape vtable self \n",
           "Shape vtable self \t/src/c.cc\t0;\"\tkind:c\ttype:class\tinherits:public Base\n"})
    EXPECT_NE(e.out.find(line), std::string::npos) << line << e.out;
  // A stub with an Itanium-ABI name: its arguments from the demangler.
  std::string stub = source;
  // The part after the E of the mangled name holds the arguments: i is int, PKc is a pointer to
  // const char and z is the ellipsis, which gives "(int32, int8 const *, ...)".
  stub.replace(stub.find("make__5Shape"), strlen("make__5Shape"), "_ZN5Shape4makeEiPKcz");
  ASSERT_EQ(run({"kesh", "-o", dir.file("stub.o"), dir.write("stub.s", stub)}).status, 0);
  Run_result b = prav({"-g", dir.file("stub.o")});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("  static class Shape /* id 2 */ class Shape /* id 2 */::make (int32, int8 const *, ...) "
                       "/* _ZN5Shape4makeEiPKcz */;\n"),
            std::string::npos)
      << b.out;
  // This edits the stub already changed above. Without the letters after E the name demangles to a
  // plain qualified name with no argument list, so the read must fail.
  stub.replace(stub.find("_ZN5Shape4makeEiPKcz"), strlen("_ZN5Shape4makeEiPKcz"), "_ZN5Shape4makeE");
  ASSERT_EQ(run({"kesh", "-o", dir.file("bad.o"), dir.write("bad.s", stub)}).status, 0);
  b = prav({"-g", dir.file("bad.o")});
  EXPECT_NE(b.status, 0);
  EXPECT_NE(b.err.find("Demangled name is not a function"), std::string::npos) << b.err;
  // Old-style stubs: the physical name holds only the argument types; the
  // full name and the argument list are rebuilt from it.
  std::string old_stubs = source;
  // The new methods go between the ";" of the last method and the ";" that closes the list. A full
  // name is rebuilt as method name, "__", class and arguments: bar with "i" gives bar__C5Shapei,
  // where C comes from the const modifier B. The destructor's physical name is already complete
  // and is kept. T1 repeats the first argument, and m before a number is a minus sign, so m3
  // prints as -3.
  old_stubs.replace(old_stubs.find(";;~%4;"), strlen(";;~%4;"),
                    ";bar::9=##1;:i;2B.;baz::10=##2;:iPce;2A.;~Shape::11=##2;:_$_5Shape;2A.;"
                    "qual::12=##2;:Q25Shape5InnerT1;2A.;op$::op$+.13=##2;:i;2A.;print::14=##2;:i;2A.;"
                    "tmpl::15=##2;:t4List1ZiRt4List1Zt4List1ZiT1;2A.;"
                    "vals::16=##2;:t5Array2ZiUi10t3Vec3Zcb1im3Q2t4List1Zi4Nodet2Fl1dm1.5e2t3Ptr1Pc3foo;2A.;;~%4;");
  ASSERT_EQ(run({"kesh", "-o", dir.file("old.o"), dir.write("old.s", old_stubs)}).status, 0);
  Run_result o = prav({"-g", dir.file("old.o")});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* line : {
           "  int class Shape /* id 2 */::bar (int) const /* bar__C5Shapei  */;\n",
           "  void class Shape /* id 2 */::baz (int, int8 *, ...) /* baz__5ShapeiPce  */;\n",
           "  void class Shape /* id 2 */::~Shape () /* _$_5Shape  */;\n",
           "  void class Shape /* id 2 */::qual (struct Inner /* id 0 */, struct Inner /* id 0 */) "
           "/* qual__5ShapeQ25Shape5InnerT1  */;\n",
           // An operator: its code from the demangler's operator table.
           "  void class Shape /* id 2 */::op$+ (int) /* op$plus__5Shapei  */;\n",
           // A method whose name only starts like an operator's.
           "  void class Shape /* id 2 */::print (int) /* print__5Shapei  */;\n",
           // Template classes: named by the demangler's text without its
           // spaces (but for "> >"), remembered as one argument.
           "  void class Shape /* id 2 */::tmpl (class List<int> /* id 0 */, class List<List<int> > /* id 0 */ &, "
           "class List<int> /* id 0 */) /* tmpl__5Shapet4List1ZiRt4List1Zt4List1ZiT1  */;\n",
           // Value arguments of every form, and a template in a qualified name.
           "  void class Shape /* id 2 */::vals (class Array<int,10> /* id 0 */, class Vec<char,true,-3> /* id 0 */, "
           "struct Node /* id 0 */, class Fl<-1.5e2> /* id 0 */, class Ptr<&foo> /* id 0 */) "
           "/* vals__5Shapet5Array2ZiUi10t3Vec3Zcb1im3Q2t4List1Zi4Nodet2Fl1dm1.5e2t3Ptr1Pc3foo  */;\n"})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
  // Stubs that cannot be rebuilt fail the read with the reason.
  struct Bad {
    // One method in stab form, put into the class in the same place as the old-style stubs. The
    // cases are an operator without a code, an unknown type letter q, a letter where an int's
    // digits belong, a bool that is neither 0 nor 1, a name shorter than its stated length 9, and
    // a template without an argument count.
    const char* method;
    // The quoted name is the rebuilt one, for instance "tmpl", "__", "5Shape" and the argument
    // text, which shows that the failure comes after the rebuilding.
    const char* message;
  } bad_stubs[] = {
      {"op$::op$=.9=##2;:i;2A.;", "No mangling for \"op$=\"\n"},
      {"tmpl::9=##2;:t4List1Zq;2A.;", "bad mangled name `tmpl__5Shapet4List1Zq'\n"},
      {"tmpl::9=##2;:t5Array1ib;2A.;", "bad mangled name `tmpl__5Shapet5Array1ib'\n"},
      {"tmpl::9=##2;:t5Array1b2;2A.;", "bad mangled name `tmpl__5Shapet5Array1b2'\n"},
      {"tmpl::9=##2;:t5Array1Pc9foo;2A.;", "bad mangled name `tmpl__5Shapet5Array1Pc9foo'\n"},
      {"tmpl::9=##2;:t5Array;2A.;", "bad mangled name `tmpl__5Shapet5Array'\n"},
  };
  for (const Bad& b : bad_stubs) {
    // Each case starts again from the untouched fixture, so a bad stub never meets another one and
    // its message can only be its own.
    std::string text = source;
    text.replace(text.find(";;~%4;"), strlen(";;~%4;"), std::string(";") + b.method + ";~%4;");
    ASSERT_EQ(run({"kesh", "-o", dir.file("bad-stub.o"), dir.write("bad-stub.s", text)}).status, 0);
    Run_result r = prav({"-g", dir.file("bad-stub.o")});
    EXPECT_NE(r.status, 0) << b.method;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.method << "\n" << r.err;
  }
}

}  // namespaceEXPECT_EQ(e.out, R"(
