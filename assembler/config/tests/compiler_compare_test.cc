// The compiler's assembly output assembled by kesh against the compiler's
// own object: section bytes and relocations must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "ozmo/ozmo.h"

namespace {

using harness::Mini_elf;

// Chooses the sections that compare_objects checks byte for byte, together with their relocations.
// It is asked about the compiler's sections, so a true answer also means that kesh's object must
// have a section of the same name. The tests run in a fixed order: line and frame tables are
// refused by name, other debug sections are judged by type alone, and what is left must be part of
// the loaded image. So .text and .rodata are compared, while .symtab and .comment are not.
bool compared_section(const harness::Elf_section& s) {
  // The line table and call-frame information are the assembler's own
  // encodings (another valid line program, another CIE layout): not compared
  // as bytes; the line table is compared as decoded rows and file table.
  if (s.name == ".debug_line" || s.name == ".debug_line_str" || s.name == ".debug_frame") return false;
  // Debug sections carry no SHF_ALLOC, so this test has to stand before the flag test below, which
  // would otherwise drop .debug_info and its kind. Calling rfind with position 0 can match only at
  // the start of the name, which makes it a prefix test: ".debug_abbrev" matches,
  // ".rel.debug_info" does not and is refused further down. Relocations are compared through the
  // section they apply to, not as sections of their own.
  if (s.name.rfind(".debug_", 0) == 0) return s.hdr.sh_type == elf::SHT_PROGBITS;
  // Sections that are not loaded at run time, such as the symbol table, the string tables and the
  // relocation sections, drop out here. Their order and layout are each assembler's own choice, so
  // equal bytes cannot be expected of them.
  if (!(s.hdr.sh_flags & elf::SHF_ALLOC)) return false;
  // The unwind index has a section type of its own, so it must be named beside SHT_PROGBITS or the
  // .ARM.exidx entries would go uncompared. A SHT_NOBITS section such as .bss is refused, as it
  // has no bytes in the object to compare.
  return s.hdr.sh_type == elf::SHT_PROGBITS || s.hdr.sh_type == elf::SHT_ARM_EXIDX;
}

// A relocation as "offset type target": a symbol against a section, or a
// local symbol, is named by its section, so that either choice compares equal
// once the addend in place is taken into account (compared with the bytes).
std::string reloc_text(const Mini_elf& e, const harness::Elf_reloc& r) {
  // The offset is written in hex, the type and a symbol value in decimal, because std::dec is set
  // between them. A relocation of type 28 at offset 0x1c against the global printf reads "1c type
  // 28 printf"; one against a local symbol at value 0 of .bss ends in "[.bss+0]" instead of a
  // name. Both objects go through this one format, so a change to it affects both sides alike.
  std::ostringstream out;
  unsigned sym = r.rel.r_sym;
  out << std::hex << r.rel.r_offset << " type " << std::dec << r.rel.r_type << " ";
  auto syms = e.symbols();
  // A symbol index past the end of the table gives a text that stops after the type, instead of a
  // read outside the vector. Such an entry still takes part in the comparison by its offset and
  // type.
  if (sym < syms.size()) {
    const auto& s = syms[sym];
    // The names of local symbols need not agree between two assemblers, so a local one is
    // described by the name of its section and its value. The bound on st_shndx matters as well:
    // reserved indices such as SHN_ABS (0xfff1) are not positions in the section list, and a
    // symbol with one of them is written by name through the other branch.
    if (s.bind() == elf::STB_LOCAL && s.sym.st_shndx < e.sections().size())
      out << "[" << e.sections()[s.sym.st_shndx].name << "+" << s.sym.st_value << "]";
    else
      out << s.name;
  }
  return out.str();
}

// Mapping symbols of code sections as "section name value", sorted.  Two
// differences are by design: kesh also marks data sections ($d at the start
// of .data, .ARM.exidx ...), which only code sections are compared for, and
// it marks the zero bytes of code-alignment padding as data ($d) before the
// instruction-set symbol that follows them; such a $d is dropped here.
std::vector<std::string> mapping_symbols(const Mini_elf& e, bool drop_padding_data) {
  // One mapping symbol: kind is the letter after the dollar sign, 'a' for ARM code, 't' for Thumb
  // code and 'd' for data. The section is kept by name and not by index, since the two objects may
  // number their sections differently.
  struct Entry { std::string section; char kind; uint64_t value; };
  std::vector<Entry> all;
  // Just the first two characters of the name are tested, so a suffixed form such as "$d.7" counts
  // as "$d" and the suffix is lost, which lets plain and numbered names compare equal. The bound
  // on st_shndx is checked before the section is looked up, so a reserved index is not used as a
  // position. SHF_EXECINSTR keeps the marks of code sections and leaves out those of data
  // sections.
  for (const auto& s : e.symbols())
    if (s.name.size() >= 2 && s.name[0] == '$' && (s.name[1] == 'a' || s.name[1] == 't' || s.name[1] == 'd') &&
        s.sym.st_shndx < e.sections().size() && (e.sections()[s.sym.st_shndx].hdr.sh_flags & elf::SHF_EXECINSTR))
      all.push_back({e.sections()[s.sym.st_shndx].name, s.name[1], s.sym.st_value});
  std::vector<std::string> out;
  // A $d counts as padding when an $a or $t of the same section follows it by one to three bytes,
  // at an address aligned for its kind. A $d at 18 with an $a at 20 is dropped, because 20 is
  // below 22 and divisible by 4; a $d at 20 with an $a at 24 stays, because 24 is not below 24.
  // The inner loop searches the whole list, so the order of the symbol table does not matter.
  for (const auto& x : all) {
    bool padding = false;
    if (drop_padding_data && x.kind == 'd')
      for (const auto& y : all)
        if (y.section == x.section && y.kind != 'd' && y.value > x.value && y.value < x.value + 4 &&
            ((y.kind == 't' && y.value % 2 == 0) || (y.kind == 'a' && y.value % 4 == 0)))
          padding = true;
    // The kept entry becomes text such as ".text $t 0", with the value in decimal. From here on
    // the entries are plain strings, which compare_objects can compare as lists and print as they
    // are.
    if (!padding) out.push_back(x.section + " $" + x.kind + " " + std::to_string(x.value));
  }
  // The order is that of text, so a value of 10 comes before one of 4. That is enough here,
  // because both lists are sorted the same way and are then compared for equality or searched, not
  // read as addresses. Repeated entries stay in the list and count in the comparison.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns an empty string when the objects agree, else a report in which "kesh" marks what stands
// only in mine and "clang" what stands only in theirs. The arguments are not interchangeable: the
// padding rules below are applied to mine alone, and the walk over the sections follows theirs.
// Every section is examined even after a difference, so one call reports all of them together.
std::string compare_objects(const Mini_elf& mine, const Mini_elf& theirs) {
  std::ostringstream diff;
  // The padding $d is dropped from kesh's list only. The compiler's list is taken whole, so a $d
  // shortly before code in its object must have a counterpart in kesh's filtered list or it is
  // reported.
  auto ma = mapping_symbols(mine, true), mb = mapping_symbols(theirs, false);
  if (ma != mb) {
    diff << "mapping symbols differ:\n";
    // Each side is searched for entries that the other lacks, whatever their position. When the
    // lists differ merely in how often an entry occurs, both searches come up empty and the
    // heading stands alone; the heading is still enough to make the result non-empty.
    for (auto& x : ma)
      if (std::find(mb.begin(), mb.end(), x) == mb.end()) diff << "  kesh:  " << x << "\n";
    for (auto& x : mb)
      if (std::find(ma.begin(), ma.end(), x) == ma.end()) diff << "  clang: " << x << "\n";
  }
  // The compiler's object decides what is checked. A section that kesh alone writes is not visited
  // here, so it shows up in the report only if it holds code and its mapping symbols make the
  // lists above differ.
  for (const auto& s : theirs.sections()) {
    if (!compared_section(s)) continue;
    // The partner is looked up by name, because the section numbers of the two objects need not
    // match. A null result means that kesh wrote no such section.
    const auto* m = mine.section(s.name);
    if (!m) {
      diff << "missing section " << s.name << "\n";
      // Without a partner there are no bytes to set against each other, so the relocations of a
      // missing section are not listed either. The missing name alone marks the objects as
      // different.
      continue;
    }
    // Code-alignment padding of four bytes or more in Thumb-2 code is wide
    // no-ops here, pairs of narrow ones in the compiler's object: the same.
    std::string mine_data = m->data;
    // The wide no-op is the halfword pair f3af 8000 and the narrow one is bf00. In little-endian
    // code the two bytes within each halfword change places while the halfwords keep their order,
    // hence af f3 00 80. The length 4 has to be passed because the patterns contain zero bytes, at
    // which a string built from a plain C literal would end.
    const std::string wide_nop = theirs.big_endian() ? std::string("\xf3\xaf\x80\x00", 4) : std::string("\xaf\xf3\x00\x80", 4);
    const std::string two_nops = theirs.big_endian() ? std::string("\xbf\x00\xbf\x00", 4) : std::string("\x00\xbf\x00\xbf", 4);
    // The exchange is made in the copy, so m->data keeps what kesh really wrote. The step is two
    // bytes because Thumb instructions start on halfword boundaries. Bytes are replaced only where
    // kesh has the wide form and the compiler has two narrow ones at the same offset; a no-op
    // against anything else stays a difference. Four bytes take the place of four, so later
    // offsets do not move.
    if (s.hdr.sh_flags & elf::SHF_EXECINSTR)
      for (size_t i = 0; i + 4 <= mine_data.size() && i + 4 <= s.data.size(); i += 2)
        if (mine_data.compare(i, 4, wide_nop) == 0 && s.data.compare(i, 4, two_nops) == 0)
          mine_data.replace(i, 4, s.data, i, 4);
    // kesh pads the end of a code section to its alignment (at most four
    // bytes) with a no-op; the compiler's object ends where the code ends.
    if ((s.hdr.sh_flags & elf::SHF_EXECINSTR) && mine_data.size() > s.data.size() &&
        mine_data.size() - s.data.size() < 4 && mine_data.compare(0, s.data.size(), s.data) == 0)
      mine_data.resize(s.data.size());
    // This test must follow both adjustments above, and their order counts too. The tail is cut
    // only when everything before it is equal, which holds for a section with alignment no-ops
    // only once those have been replaced. As an example of the cut, 16 bytes against 14 with the
    // first 14 equal become 14 and pass.
    if (mine_data != s.data) {
      // The sizes printed are those of the sections as written in the objects, before any tail was
      // cut. They can therefore differ by a few bytes even where the length is not what made the
      // comparison fail.
      diff << "section " << s.name << " differs (" << m->data.size() << " vs " << s.data.size() << " bytes)";
      // The search goes by whole four-byte words, so the offset printed is the start of the word
      // that differs: a wrong byte at 0x16 is reported as 0x14. If the shared whole words agree
      // and the difference lies in the length or in the last one to three bytes, no offset is
      // printed and the sizes are the clue.
      for (size_t i = 0; i + 4 <= std::min(mine_data.size(), s.data.size()); i += 4)
        if (mine_data.compare(i, 4, s.data, i, 4) != 0) {
          diff << " first at 0x" << std::hex << i << std::dec;
          break;
        }
      diff << "\n";
    }
    // Relocations are turned into text and then compared as sorted lists, because the order of
    // entries in a relocation section is free as long as offset, type and target agree. The bytes
    // were compared first, and ARM relocatable objects of this kind keep the addend in those
    // bytes, so the text does not carry it.
    std::vector<std::string> a, b;
    for (const auto& r : mine.relocs_for(s.name)) a.push_back(reloc_text(mine, r));
    for (const auto& r : theirs.relocs_for(s.name)) b.push_back(reloc_text(theirs, r));
    // Sorting by text does not give the order of the offsets, as they are written in hex without
    // leading zeros. The equality test needs only the same rule on both sides.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // As with the mapping symbols, a difference that lies only in the number of equal entries
    // prints the heading with nothing below it. The heading alone keeps the returned string from
    // being empty.
    if (a != b) {
      diff << "relocations of " << s.name << " differ:\n";
      for (auto& x : a)
        if (std::find(b.begin(), b.end(), x) == b.end()) diff << "  kesh:  " << x << "\n";
      for (auto& x : b)
        if (std::find(a.begin(), a.end(), x) == a.end()) diff << "  clang: " << x << "\n";
    }
  }
  // An empty string is the sign of agreement that kesh_output_differs relies on when it decides
  // whether to put a label in front.
  return diff.str();
}

// An object's line tables decoded by the object library's DWARF reader:
// rows as "section+offset file:line:column", sorted, and the file tables.
struct Line_table {
  // Rows are sorted and files are not. The place of a file in its table is part of its meaning,
  // because line rows refer to files by number, so each file text carries its unit and index, as
  // in "0/1 arith.c".
  std::vector<std::string> rows, files;
  // Empty when the object could be opened and recognised. Rows may then still be empty, which is a
  // separate case that compare_line_tables looks for.
  std::string error;
};

// Works in three steps: open the object and check its format, collect the rows, collect the file
// tables. On failure the error is set and both lists stay empty, so a caller has to look at the
// error first or two unreadable files would seem to agree.
Line_table read_line_table(const std::string& path) {
  // A function-local static is initialised on the first call only, so the library is set up once
  // however many tables are read, and before the first ozmo_openr. The comma expression exists to
  // give the void-like call a value that can be stored.
  static bool initialised = (ozmo_init(), true);
  (void)initialised;
  Line_table t;
  // Opening the file and recognising it as an object share one failure exit. The pointer may be
  // null there, so it is closed only if the open succeeded.
  ozmo* f = ozmo_openr(path.c_str(), nullptr);
  if (!f || !ozmo_check_format(f, ozmo_object)) {
    t.error = "cannot read " + path;
    if (f) ozmo_close(f);
    return t;
  }
  ozmo_line_row r;
  // Rows are fetched by rising index until the reader returns false. The one record r is filled
  // again on each pass, so its contents are turned into text before the next call. A row without a
  // section or file shows "?" in that place.
  for (size_t i = 0; ozmo_get_line_row(f, i, &r); ++i) {
    std::ostringstream row;
    // A finished row looks like ".text+0x10 arith.c:2:5". These five values are all that is
    // compared; other properties a line row can have, such as the statement flag, do not enter the
    // text and so cannot cause a difference.
    row << (r.section ? r.section->name : "?") << "+0x" << std::hex << r.offset << std::dec << " "
        << (r.file ? r.file : "?") << ":" << r.line << ":" << r.column;
    t.rows.push_back(row.str());
  }
  // Sorting removes the order in which the two line programs produce their rows, for instance when
  // the sections come in another sequence. Rows that occur twice stay twice, so the number of
  // equal rows still counts.
  std::sort(t.rows.begin(), t.rows.end());
  const char* name;
  // The outer loop takes a unit to exist as long as its entry 0 can be read, and ends at the first
  // one for which that fails. The inner loop then starts again at entry 0 and runs until the table
  // ends. An entry can be present without a name; it is written as "-", so that it still holds its
  // index in the comparison.
  for (size_t unit = 0; ozmo_get_line_file(f, unit, 0, &name); ++unit)
    for (size_t i = 0; ozmo_get_line_file(f, unit, i, &name); ++i)
      t.files.push_back(std::to_string(unit) + "/" + std::to_string(i) + " " + (name ? name : "-"));
  // By now the section names, file names and numbers have been copied into std::string objects, so
  // nothing in the result refers to the reader's data after it is closed.
  ozmo_close(f);
  return t;
}

// What differs between two lists, each line marked with the side it is on.
std::string list_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Collects the entries of a that b lacks, then those of b that a lacks, each in the order of its
  // own list. The search is linear for every entry, which is paid only when the lists are already
  // known to differ.
  std::string out;
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) == b.end()) out += "  kesh:  " + x + "\n";
  for (const auto& x : b)
    if (std::find(a.begin(), a.end(), x) == a.end()) out += "  clang: " + x + "\n";
  // Both callers have found the lists unequal before calling, so an empty result means that the
  // same entries occur in another order or number. With a = {x, x} and b = {x}, for example,
  // neither search finds anything, and the sentence in brackets explains why a difference is
  // reported all the same.
  return out.empty() ? "  (the same entries, in another number or order)\n" : out;
}

// The line tables of kesh's object and the compiler's as decoded rows and
// file tables; the MD5 digests the assembly gives must be in kesh's table.
std::string compare_line_tables(const std::string& text, const std::string& mine_path, const Mini_elf& mine,
                                const std::string& theirs_path) {
  // Both tables are decoded from the files on disk by the same reader, so differences in how the
  // line programs are encoded vanish and what they say remains. The parsed object mine serves only
  // the raw search for digests further down.
  Line_table a = read_line_table(mine_path), b = read_line_table(theirs_path);
  // If either object cannot be read, the comparison ends with the messages alone. Going on would
  // compare empty lists with real ones and bury the cause under a long list of rows.
  if (!a.error.empty() || !b.error.empty()) return a.error + b.error + "\n";
  std::string diff;
  // Two empty row lists would be equal and pass. Reporting an empty table on the compiler's side
  // makes sure that the equality test below has something to compare whenever this method is
  // called.
  if (b.rows.empty()) diff += "the compiler's object has no line rows\n";
  if (a.rows != b.rows) diff += "line rows differ:\n" + list_difference(a.rows, b.rows);
  // The file texts contain unit and index, so the same files under other numbers are a difference
  // here, although the rows, which name files and not numbers, would still agree.
  if (a.files != b.files) diff += "line-table files differ:\n" + list_difference(a.files, b.files);
  // May be null when kesh wrote no line table; each digest found in the assembly is then reported
  // as absent, through the first condition of the test below.
  const auto* line = mine.section(".debug_line");
  // Looks for digests in the assembly text, where a .file directive gives them as md5 followed by
  // a hex number. The pattern " md5 0x" is seven characters long, so adding 7 moves to the first
  // digit and also makes the next search start behind this match. Text without the pattern, as
  // with line tables older than DWARF 5, leaves the loop at once.
  for (size_t at = 0; (at = text.find(" md5 0x", at)) != std::string::npos;) {
    at += 7;
    std::string hex = text.substr(at, 32), digest;
    // Turns 32 hex digits into 16 bytes, two digits at a time: "0a1f" becomes the bytes 0x0a and
    // 0x1f. Near the end of the text substr gives fewer digits, and the digest comes out short. A
    // pair that does not start with a hex digit makes std::stoi throw, which ends the test with an
    // exception instead of a line in the report.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) digest.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    // The digest is searched for as raw bytes anywhere in kesh's section, since the decoded tables
    // hold names but no digests. The length test comes before the search because a shortened
    // digest, or an empty one, could be found by chance.
    if (!line || digest.size() != 16 || line->data.find(digest) == std::string::npos)
      diff += "MD5 0x" + hex + " is not in kesh's line table\n";
  }
  return diff;
}

// One source program, kept as text. Both corpus tables use this type, and the tests go through
// them in table order, so a new entry is picked up without further registration in the first test;
// the Neon test also needs its name in a flavour's list.
struct Corpus_entry {
  // Serves as the file name given to harness::compile and as the end of the label in a failure
  // report. In the Neon test it is also the key by which a flavour selects its sources, so names
  // within a table should stay distinct.
  const char* name;
  const char* source;
};

// The entries are small, but each leads to a different kind of output: 64-bit helpers and shifts,
// floating point, dense switches, varargs with initialised and zeroed data, inline assembly with
// bit-fields and thread-local storage, C++ exceptions with their unwind data, and loops that can
// be vectorised. They are compiled to objects and not linked, so functions that are declared and
// not defined, such as the constructor of R, are no obstacle.
const Corpus_entry corpus[] = {
    {"arith.c",
     "long long g(long long a, long long b) { return a / b + a * b; }\n"
     "unsigned u(unsigned a, unsigned b) { return (a >> 3) ^ (b << 5) | (a % 7); }\n"
     "int sh(int x, int y) { return (x << y) + (x >> 2) - (y ? x / y : 0); }\n"},
    {"float.c",
     "double f(double a, float b) { return a * b + 1.5; }\n"
     "float h(float x, int n) { return x / (float)n - (float)(unsigned)n; }\n"
     "int cmp(double a, double b) { return a < b ? (int)a : (int)(b * 2.0); }\n"},
    {"switch.c",
     "int sw(int x) { switch (x) { case 0: return 3; case 1: return 7; case 2: return 9;\n"
     "  case 3: return 1; case 4: return 12; case 5: return 44; case 6: return 2; default: return -1; } }\n"
     "int sw2(int x, int y) { switch (x) { case 10: y += 3; break; case 11: y *= 7; break;\n"
     "  case 12: y -= 9; break; case 13: y ^= 1; break; case 14: y /= 12; break; } return y; }\n"},
    {"structs.c",
     "#include <stdarg.h>\n"
     "struct S { int a; char b; short c; double d; unsigned bits : 3, more : 7; };\n"
     "static struct S table[4];\n"
     "const char* names[] = {\"one\", \"two\", \"three\"};\n"
     "int sum(int n, ...) { va_list ap; va_start(ap, n); int s = 0; while (n--) s += va_arg(ap, int);\n"
     "  va_end(ap); return s; }\n"
     "int use(int i) { table[i].bits = (unsigned)i; table[i].more = 5; return table[i].a + table[i].bits +\n"
     "  (int)table[i].d + names[i][0]; }\n"
     "extern int printf(const char*, ...);\n"
     "int main(int argc, char** argv) { printf(\"%d %s\\n\", sum(3, 1, 2, argc), argv[0]); return use(argc); }\n"},
    {"inline.c",
     "unsigned lz(unsigned x) { unsigned r; __asm__(\"clz %0, %1\" : \"=r\"(r) : \"r\"(x)); return r; }\n"
     "void fence(void) { __asm__ volatile(\"dmb ish\" ::: \"memory\"); }\n"
     "int sat(int x) { int r; __asm__(\"ssat %0, #8, %1\" : \"=r\"(r) : \"r\"(x)); return r; }\n"
     "struct B { unsigned a : 5, b : 11, c : 16; signed d : 7; };\n"
     "int bits(struct B* p, int v) { p->b = v; p->d = -v; return p->a + p->c + p->d; }\n"
     "unsigned long long mul64(unsigned long long a, unsigned long long b) { return a * b + (a >> 17) - (b << 3); }\n"
     "long long cmp64(long long a, long long b) { return a < b ? a - b : a ^ b; }\n"
     "_Thread_local int tls_counter;\n"
     "int bump(void) { return ++tls_counter; }\n"},
    {"except.cc",
     "struct E { int v; };\n"
     "int may_throw(int x) { if (x > 3) throw E{x}; return x * 2; }\n"
     "int guarded(int x) { try { return may_throw(x); } catch (const E& e) { return e.v; } catch (...) { return -1; } }\n"
     "struct R { R(); ~R(); };\n"
     "int cleanup(int x) { R r; return may_throw(x) + 1; }\n"},
    {"loops.c",
     "void scale(float* restrict a, const float* restrict b, int n) { for (int i = 0; i < n; ++i) a[i] = b[i] * 3.0f + a[i]; }\n"
     "int dot(const int* a, const int* b, int n) { int s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }\n"
     "void copy(char* d, const char* s, unsigned n) { while (n--) *d++ = *s++; }\n"
     "void widen(int* restrict d, const short* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] * 3; }\n"
     "double dsum(const double* a, int n) { double s = 0; for (int i = 0; i < n; ++i) s += a[i] * a[i]; return s; }\n"
     "void fmax8(unsigned char* restrict d, const unsigned char* restrict a, const unsigned char* restrict b, int n) {\n"
     "  for (int i = 0; i < n; ++i) d[i] = a[i] > b[i] ? a[i] : b[i]; }\n"
     "void tofloat(float* restrict d, const int* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (float)s[i] * 0.5f; }\n"
     "void toint(int* restrict d, const float* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (int)(s[i] - 1.0f); }\n"
     "void shifts(unsigned* restrict d, const unsigned* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (s[i] << 3) ^ (s[i] >> 5); }\n"
     "long long lsum(const int* a, int n) { long long s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }\n"},
};

// One way of compiling the corpus. The same flags go to both runs of the compiler, once with -S
// added; kesh does not see them. A flag that changes what an assembler has to know must therefore
// also be reflected in the options that the test builds for kesh.
struct Flavour {
  const char* name;
  // Decides more than the compiler's target: the tests compare it with armeb to choose kesh's byte
  // order. That is why the big-endian Thumb flavour uses the armeb target and asks for Thumb
  // through its flags.
  harness::Target target;
  std::vector<std::string> flags;
};

// Assembles `text` with kesh (after `options`) in `dir` and compares the
// object with the compiler's `reference`: empty when they agree, else what
// differs (or kesh's messages), headed by `label`.
std::string kesh_output_differs(harness::Temp_dir& dir, const std::string& text,
                                const std::vector<std::string>& options,
                                const std::string& reference, const std::string& label) {
  // The names in.s and mine.o are fixed, so each call overwrites the files of the call before it
  // in the same directory. Calls that share a directory have to run one after another, and after a
  // failure the directory holds the files of the last call only.
  dir.write("in.s", text);
  harness::Run_options opts;
  // Running kesh inside the temporary directory lets the command use bare file names, while this
  // process reads the result through dir.file. The reference is opened by this process and not by
  // kesh, so it is used exactly as it was passed in.
  opts.cwd = dir.path();
  std::vector<std::string> argv = {"kesh"};
  // The caller's options come before the output and input names, so an architecture or byte order
  // is in place before the source is named on the command line.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-o", "mine.o", "in.s"});
  auto r = harness::run(argv, opts);
  // This return must come before the object is loaded. The directory is shared between calls, and
  // a mine.o from an earlier program could still be there and be compared by mistake. The messages
  // of kesh become part of the report, so a refused instruction can be seen in the test's output.
  if (r.status != 0) return label + ": kesh failed:\n" + r.err + "\n";
  Mini_elf mine = Mini_elf::load(dir.file("mine.o"));
  // An object that cannot be parsed is reported by the loader's own message. Comparing it would
  // instead list its sections as missing one by one.
  if (!mine.error().empty()) return label + ": " + mine.error() + "\n";
  Mini_elf theirs = Mini_elf::load(reference);
  // The order of the arguments matters: kesh's object first, the compiler's second, as the
  // tolerances for padding apply to the first alone.
  std::string d = compare_objects(mine, theirs);
  // Line tables are compared only when the compiler's object has one, so flavours without debug
  // information skip this step. Because compared_section refuses .debug_line, this is the one
  // place where that table is checked, and a kesh object that lacks it is reported through its
  // missing rows.
  if (theirs.section(".debug_line")) d += compare_line_tables(text, dir.file("mine.o"), mine, reference);
  // An empty string is passed on without the label, so a caller can append the results of many
  // runs and still test the sum for emptiness.
  return d.empty() ? d : label + ":\n" + d;
}

}  // namespace

// Each program is compiled twice with the same flags, to assembly and to an object; kesh then
// assembles the first, and the result must match the second. The compiler's own object is the
// expectation, so no bytes are stored in the test and it follows whichever clang is installed.
TEST(KeshArm, CompilerOutputMatchesCompilerObjects) {
  // Without the tools the test is skipped and not failed. A skipped run says nothing about kesh,
  // which is worth remembering when a machine reports no failures here.
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM sysroot";
  // Every flavour but three carries line tables, of each DWARF version in
  // turn (5 is the compiler's default), compared as decoded rows.
  const Flavour flavours[] = {
      {"arm -O0 -g", harness::Target::arm, {"-O0", "-g"}},
      {"arm -O1 -gdwarf-4", harness::Target::arm, {"-O1", "-g", "-gdwarf-4"}},
      {"arm -O2", harness::Target::arm, {"-O2"}},
      {"arm -O2 -gdwarf-3", harness::Target::arm, {"-O2", "-g", "-gdwarf-3"}},
      {"arm -O3 -fPIC -gdwarf-2", harness::Target::arm, {"-O3", "-fPIC", "-g", "-gdwarf-2"}},
      {"arm -O2 -fno-pic -g", harness::Target::arm, {"-O2", "-fno-pic", "-g"}},
      {"arm -O3 neon -gdwarf-4", harness::Target::arm, {"-O3", "-mfpu=neon", "-g", "-gdwarf-4"}},
      {"arm -O1 -gdwarf-3", harness::Target::arm, {"-O1", "-g", "-gdwarf-3"}},
      {"arm -O0 -gdwarf-2", harness::Target::arm, {"-O0", "-g", "-gdwarf-2"}},
      // The thumb target alone still writes ARM code with -march=armv7-a: ask for Thumb.
      {"thumb -O0 -gdwarf-4", harness::Target::thumb, {"-mthumb", "-O0", "-g", "-gdwarf-4"}},
      {"thumb -O1 -g", harness::Target::thumb, {"-mthumb", "-O1", "-g"}},
      {"thumb -O2", harness::Target::thumb, {"-mthumb", "-O2"}},
      {"thumb -O2 -gdwarf-2", harness::Target::thumb, {"-mthumb", "-O2", "-g", "-gdwarf-2"}},
      {"thumb -O3 -fPIC -gdwarf-3", harness::Target::thumb, {"-mthumb", "-O3", "-fPIC", "-g", "-gdwarf-3"}},
      {"thumb -O2 -fno-pic -gdwarf-4", harness::Target::thumb, {"-mthumb", "-O2", "-fno-pic", "-g", "-gdwarf-4"}},
      {"thumb -O3 neon -g", harness::Target::thumb, {"-mthumb", "-O3", "-mfpu=neon", "-g"}},
      {"armeb -O2", harness::Target::armeb, {"-O2"}},
      {"armeb -O1 -g", harness::Target::armeb, {"-O1", "-g"}},
      {"armeb thumb -O2 -gdwarf-3", harness::Target::armeb, {"-mthumb", "-O2", "-g", "-gdwarf-3"}},
  };
  harness::Temp_dir dir;
  // Differences of every flavour and program are gathered here and tested once at the end, so a
  // single run shows the whole picture. If a change in kesh breaks one instruction, the labels
  // show at a glance which targets and programs meet it.
  std::string failures;
  for (const auto& f : flavours) {
    // The loops form the full product: 19 flavours times 7 programs give 133 comparisons and twice
    // as many runs of the compiler. A new entry in the corpus therefore costs 19 more comparisons,
    // and it has to compile under every flavour, the big-endian ones included.
    for (const auto& c : corpus) {
      // Two copies are taken so that -S reaches one run only. Apart from it the flags must stay
      // identical, since any other difference would make the compiler generate different code and
      // the comparison would blame kesh for it.
      std::vector<std::string> s_flags = f.flags, c_flags = f.flags;
      s_flags.push_back("-S");
      std::string base = c.name;
      // Both calls pass the same base name, and the assembly is read only after the object has
      // been made. The test thus depends on harness::compile giving the two outputs different
      // paths.
      std::string asm_file = harness::compile(dir, base, c.source, f.target, s_flags);
      std::string obj_file = harness::compile(dir, base, c.source, f.target, c_flags);
      // An empty path means that the compiler produced nothing. ASSERT ends the test here, because
      // there is no text to assemble; differences that were already gathered are then not printed.
      ASSERT_FALSE(asm_file.empty());
      ASSERT_FALSE(obj_file.empty());
      // As the driver runs it: with the architecture named, which also
      // chooses the no-op instructions of code-alignment padding.
      std::vector<std::string> options = {"-march=armv7-a"};
      // The byte order is passed to kesh as an option, while the compiler takes it from its
      // target. Nothing similar is passed for Thumb, so kesh has to learn the instruction set from
      // the directives in the assembly text.
      if (f.target == harness::Target::armeb) options.insert(options.begin(), "-EB");
      // The label joins flavour and program, as in "arm -O2 switch.c", which is what one needs to
      // repeat a single failing case by hand.
      failures += kesh_output_differs(dir, harness::read_file(asm_file), options, obj_file,
                                      std::string(f.name) + " " + c.name);
    }
  }
  // Comparing with an empty string, and not just testing for emptiness, makes the framework print
  // the whole gathered report when the test fails.
  EXPECT_EQ(failures, "");
}

namespace {

// Neon intrinsics, vectorised loops, ARMv8 cryptography, rounding and CRC32,
// half precision and the VFP conversions, each compiled with the FPU it needs.
const Corpus_entry neon_corpus[] = {
    {"half.c", R"(_Float16 a(_Float16 x, _Float16 y) { return x * y + x - y / x; }
_Float16 b(_Float16 x, _Float16 y, _Float16 z) { return x * y + z; }
int c(_Float16 x, _Float16 y) { return x < y; }
_Float16 d(_Float16 x) { return -x; }
_Float16 e(float x) { return (_Float16)x; }
float f(_Float16 x) { return x; }
_Float16 g(_Float16 x) { return __builtin_fabsf16(x); }
void v(_Float16* restrict d, const _Float16* restrict s, const _Float16* restrict t, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] * t[i] + d[i]; }
void w(_Float16* restrict d, const _Float16* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] > d[i] ? s[i] : d[i]; }
int h(_Float16 x) { return (int)x; }
_Float16 k(int x) { return x; }
_Float16 m(void) { return 1.5; }
)"},
    // Forms the code generator does not write, as file-scope assembly.
    {"half_precision.c", R"(__asm__(".syntax unified\n"
        "vadd.f16 s0, s1, s2\n"
        "vsub.f16 s31, s30, s29\n"
        "vmul.f16 s3, s4, s5\n"
        "vdiv.f16 s6, s7, s8\n"
        "vmla.f16 s9, s10, s11\n"
        "vmls.f16 s12, s13, s14\n"
        "vnmul.f16 s15, s16, s17\n"
        "vnmla.f16 s18, s19, s20\n"
        "vnmls.f16 s21, s22, s23\n"
        "vfma.f16 s24, s25, s26\n"
        "vfms.f16 s27, s28, s29\n"
        "vfnma.f16 s1, s2, s3\n"
        "vfnms.f16 s4, s5, s6\n"
        "vabs.f16 s7, s8\n"
        "vneg.f16 s9, s10\n"
        "vsqrt.f16 s11, s12\n"
        "vcmp.f16 s13, s14\n"
        "vcmpe.f16 s15, #0\n"
        "vcvt.s32.f16 s0, s1\n"
        "vcvt.u32.f16 s2, s3\n"
        "vcvt.f16.s32 s4, s5\n"
        "vcvt.f16.u32 s6, s7\n"
        "vcvtr.s32.f16 s8, s9\n"
        "vcvta.s32.f16 s10, s11\n"
        "vcvtm.u32.f16 s12, s13\n"
        "vrinta.f16 s0, s1\n"
        "vrintz.f16 s2, s3\n"
        "vrintx.f16 s4, s5\n"
        "vrintr.f16 s6, s7\n"
        "vseleq.f16 s0, s1, s2\n"
        "vselgt.f16 s3, s4, s5\n"
        "vmaxnm.f16 s6, s7, s8\n"
        "vminnm.f16 s9, s10, s11\n"
        "vldr.16 s0, [r0, #510]\n"
        "vstr.16 s1, [r1, #-2]\n"
        "vmov.f16 s2, #1.5\n"
        "vmov.f16 s3, r4\n"
        "vmov.f16 r5, s6\n"
        "vadd.f16 d0, d1, d2\n"
        "vsub.f16 q8, q9, q15\n"
        "vmul.f16 q0, q1, q2\n"
        "vmla.f16 d3, d4, d5\n"
        "vfma.f16 q3, q4, q5\n"
        "vabd.f16 d6, d7, d8\n"
        "vmax.f16 q6, q7, q8\n"
        "vmin.f16 d9, d10, d11\n"
        "vpadd.f16 d12, d13, d14\n"
        "vpmax.f16 d15, d16, d17\n"
        "vcgt.f16 q10, q9, q8\n"
        "vcge.f16 d18, d19, d20\n"
        "vceq.f16 q11, q12, q13\n"
        "vacge.f16 d21, d22, d23\n"
        "vrecps.f16 q0, q1, q2\n"
        "vceq.f16 d0, d1, #0\n"
        "vclt.f16 q1, q2, #0\n"
        "vabs.f16 q3, q4\n"
        "vneg.f16 d5, d6\n"
        "vmaxnm.f16 q0, q1, q2\n"
        "vminnm.f16 d3, d4, d5\n"
        "vrinta.f16 q0, q1\n"
        "vrintz.f16 d2, d3\n"
        "vmul.f16 q0, q1, d2[3]\n"
        "vmla.f16 d0, d1, d7[1]\n"
        "vmls.f16 q8, q9, d0[0]\n"
        "vcvt.s16.f16 d0, d1\n"
        "vcvt.u16.f16 q8, q15\n"
        "vcvt.f16.s16 d2, d3\n"
        "vcvt.f16.u16 q1, q2\n"
        "vcvt.s16.f16 d4, d5, #1\n"
        "vcvt.u16.f16 q3, q4, #16\n"
        "vcvt.f16.s16 d16, d17, #7\n"
        "vcvt.f16.u16 q9, q10, #9\n"
        "vcvta.s16.f16 d0, d1\n"
        "vcvtn.u16.f16 q0, q1\n"
        "vcvtp.s16.f16 d2, d3\n"
        "vcvtm.u16.f16 q2, q3\n"
);
)"},
    {"armv8_3.c", R"(__asm__(".syntax unified\n"
        "vjcvt.s32.f64 s0, d1\n"
        "vjcvt.s32.f64 s31, d31\n"
        "vcadd.f32 q0, q1, q2, #90\n"
        "vcadd.f32 d16, d17, d31, #270\n"
        "vcadd.f16 q8, q9, q15, #90\n"
        "vcmla.f32 q0, q1, q2, #0\n"
        "vcmla.f32 d16, d17, d31, #180\n"
        "vcmla.f16 q3, q4, q5, #270\n"
        "vcmla.f32 q0, q1, d31[0], #90\n"
        "vcmla.f16 d0, d1, d15[1], #270\n"
        "vcmla.f16 q8, q9, d3[0], #0\n"
        "vmovx.f16 s0, s1\n"
        "vins.f16 s31, s2\n"
);
)"},
    {"vfp_conditions.c", R"(__asm__(".syntax unified\n"
        "it eq\nvaddeq.f32 s0, s1, s2\n"
        "ite ne\nvmovne r0, s0\nvmoveq.f64 d0, d1\n"
        "itt gt\nvldrgt d16, [r0, #8]\nvstrgt s3, [r1, #-4]\n"
        "it lt\nvcvtlt.s32.f64 s0, d1\n"
        "it ne\nvmrsne APSR_nzcv, fpscr\n"
        "it ge\nvpushge {d8-d9}\n"
        "it le\nvmovle r2, r3, d4\n"
        "it hi\nvmovhi.32 d5[1], r6\n"
        "it cc\nvcmpcc.f64 d7, #0\n"
        "it mi\nvsqrtmi.f32 s8, s9\n"
        "it pl\nvfmapl.f64 d10, d11, d12\n"
        "it vs\nvmovvs.f32 s10, #1.0\n"
        "it vc\nvcvtbvc.f16.f32 s0, s1\n"
        "it al\nvaddal.f64 d0, d1, d2\n"
        "it eq\nvdupeq.32 q0, r1\n"
        "vadd.i32 d0, d1\n"
        "vmov d16, d17\n"
        "vmov q8, q9\n"
        "vmov.f32 d0, d1\n"
        "vswp.8 d0, d1\n"
        "vldr d0, [pc, #-8]\n"
        "vldr s2, [pc, #16]\n"
        "vstmia r0!, {d0}\n"
        "vldmdb r1!, {s0-s1}\n"
);
)"},
    {"neon_forms.c", R"(__asm__(".syntax unified\n"
        "vadd.i8 d16, d17, d31\n"
        "vadd.i8 q8, q9, q15\n"
        "vadd.i8 d1, d2\n"
        "vadd.i16 d16, d17, d31\n"
        "vadd.i16 q8, q9, q15\n"
        "vadd.i16 d1, d2\n"
        "vadd.i32 d16, d17, d31\n"
        "vadd.i32 q8, q9, q15\n"
        "vadd.i32 d1, d2\n"
        "vadd.i64 d16, d17, d31\n"
        "vadd.i64 q8, q9, q15\n"
        "vadd.i64 d1, d2\n"
        "vsub.i8 d16, d17, d31\n"
        "vsub.i8 q8, q9, q15\n"
        "vsub.i8 d1, d2\n"
        "vsub.i64 d16, d17, d31\n"
        "vsub.i64 q8, q9, q15\n"
        "vsub.i64 d1, d2\n"
        "vhadd.s8 d16, d17, d31\n"
        "vhadd.s8 q8, q9, q15\n"
        "vhadd.s8 d1, d2\n"
        "vhadd.u16 d16, d17, d31\n"
        "vhadd.u16 q8, q9, q15\n"
        "vhadd.u16 d1, d2\n"
        "vhadd.s32 d16, d17, d31\n"
        "vhadd.s32 q8, q9, q15\n"
        "vhadd.s32 d1, d2\n"
        "vrhadd.u8 d16, d17, d31\n"
        "vrhadd.u8 q8, q9, q15\n"
        "vrhadd.u8 d1, d2\n"
        "vrhadd.s16 d16, d17, d31\n"
        "vrhadd.s16 q8, q9, q15\n"
        "vrhadd.s16 d1, d2\n"
        "vhsub.s32 d16, d17, d31\n"
        "vhsub.s32 q8, q9, q15\n"
        "vhsub.s32 d1, d2\n"
        "vhsub.u8 d16, d17, d31\n"
        "vhsub.u8 q8, q9, q15\n"
        "vhsub.u8 d1, d2\n"
        "vqadd.s8 d16, d17, d31\n"
        "vqadd.s8 q8, q9, q15\n"
        "vqadd.s8 d1, d2\n"
        "vqadd.u64 d16, d17, d31\n"
        "vqadd.u64 q8, q9, q15\n"
        "vqadd.u64 d1, d2\n"
        "vqsub.s64 d16, d17, d31\n"
        "vqsub.s64 q8, q9, q15\n"
        "vqsub.s64 d1, d2\n"
        "vqsub.u16 d16, d17, d31\n"
        "vqsub.u16 q8, q9, q15\n"
        "vqsub.u16 d1, d2\n"
        "vaba.s16 d16, d17, d31\n"
        "vaba.s16 q8, q9, q15\n"
        "vaba.u32 d16, d17, d31\n"
        "vaba.u32 q8, q9, q15\n"
        "vabd.u8 d16, d17, d31\n"
        "vabd.u8 q8, q9, q15\n"
        "vabd.u8 d1, d2\n"
        "vabd.s32 d16, d17, d31\n"
        "vabd.s32 q8, q9, q15\n"
        "vabd.s32 d1, d2\n"
        "vabd.f32 d16, d17, d31\n"
        "vabd.f32 q8, q9, q15\n"
        "vabd.f32 d1, d2\n"
        "vmax.s8 d16, d17, d31\n"
        "vmax.s8 q8, q9, q15\n"
        "vmax.s8 d1, d2\n"
        "vmax.u32 d16, d17, d31\n"
        "vmax.u32 q8, q9, q15\n"
        "vmax.u32 d1, d2\n"
        "vmax.f32 d16, d17, d31\n"
        "vmax.f32 q8, q9, q15\n"
        "vmax.f32 d1, d2\n"
        "vmin.u16 d16, d17, d31\n"
        "vmin.u16 q8, q9, q15\n"
        "vmin.u16 d1, d2\n"
        "vmin.f32 d16, d17, d31\n"
        "vmin.f32 q8, q9, q15\n"
        "vmin.f32 d1, d2\n"
        "vcgt.s8 d16, d17, d31\n"
        "vcgt.s8 q8, q9, q15\n"
        "vcgt.s8 d1, d2\n"
        "vcgt.u16 d16, d17, d31\n"
        "vcgt.u16 q8, q9, q15\n"
        "vcgt.u16 d1, d2\n"
        "vcgt.f32 d16, d17, d31\n"
        "vcgt.f32 q8, q9, q15\n"
        "vcgt.f32 d1, d2\n"
        "vcge.u32 d16, d17, d31\n"
        "vcge.u32 q8, q9, q15\n"
        "vcge.u32 d1, d2\n"
        "vcge.f32 d16, d17, d31\n"
        "vcge.f32 q8, q9, q15\n"
        "vcge.f32 d1, d2\n"
        "vceq.i8 d16, d17, d31\n"
        "vceq.i8 q8, q9, q15\n"
        "vceq.i8 d1, d2\n"
        "vceq.i32 d16, d17, d31\n"
        "vceq.i32 q8, q9, q15\n"
        "vceq.i32 d1, d2\n"
        "vceq.f32 d16, d17, d31\n"
        "vceq.f32 q8, q9, q15\n"
        "vceq.f32 d1, d2\n"
        "vclt.s16 d16, d17, d31\n"
        "vclt.s16 q8, q9, q15\n"
        "vclt.u8 d16, d17, d31\n"
        "vclt.u8 q8, q9, q15\n"
        "vclt.f32 d16, d17, d31\n"
        "vclt.f32 q8, q9, q15\n"
        "vcle.u32 d16, d17, d31\n"
        "vcle.u32 q8, q9, q15\n"
        "vcle.f32 d16, d17, d31\n"
        "vcle.f32 q8, q9, q15\n"
        "vtst.8 d16, d17, d31\n"
        "vtst.8 q8, q9, q15\n"
        "vtst.8 d1, d2\n"
        "vtst.16 d16, d17, d31\n"
        "vtst.16 q8, q9, q15\n"
        "vtst.16 d1, d2\n"
        "vtst.32 d16, d17, d31\n"
        "vtst.32 q8, q9, q15\n"
        "vtst.32 d1, d2\n"
        "vmul.i8 d16, d17, d31\n"
        "vmul.i8 q8, q9, q15\n"
        "vmul.i8 d1, d2\n"
        "vmul.i16 d16, d17, d31\n"
        "vmul.i16 q8, q9, q15\n"
        "vmul.i16 d1, d2\n"
        "vmul.i32 d16, d17, d31\n"
        "vmul.i32 q8, q9, q15\n"
        "vmul.i32 d1, d2\n"
        "vmul.f32 d16, d17, d31\n"
        "vmul.f32 q8, q9, q15\n"
        "vmul.f32 d1, d2\n"
        "vmul.p8 d16, d17, d31\n"
        "vmul.p8 q8, q9, q15\n"
        "vmul.p8 d1, d2\n"
        "vmla.i8 d16, d17, d31\n"
        "vmla.i8 q8, q9, q15\n"
        "vmla.i32 d16, d17, d31\n"
        "vmla.i32 q8, q9, q15\n"
        "vmla.f32 d16, d17, d31\n"
        "vmla.f32 q8, q9, q15\n"
        "vmls.i16 d16, d17, d31\n"
        "vmls.i16 q8, q9, q15\n"
        "vmls.f32 d16, d17, d31\n"
        "vmls.f32 q8, q9, q15\n"
        "vqdmulh.s16 d16, d17, d31\n"
        "vqdmulh.s16 q8, q9, q15\n"
        "vqdmulh.s16 d1, d2\n"
        "vqdmulh.s32 d16, d17, d31\n"
        "vqdmulh.s32 q8, q9, q15\n"
        "vqdmulh.s32 d1, d2\n"
        "vqrdmulh.s16 d16, d17, d31\n"
        "vqrdmulh.s16 q8, q9, q15\n"
        "vqrdmulh.s16 d1, d2\n"
        "vqrdmulh.s32 d16, d17, d31\n"
        "vqrdmulh.s32 q8, q9, q15\n"
        "vqrdmulh.s32 d1, d2\n"
        "vrshl.s8 d16, d17, d31\n"
        "vrshl.s8 q8, q9, q15\n"
        "vrshl.s8 d1, d2\n"
        "vrshl.u64 d16, d17, d31\n"
        "vrshl.u64 q8, q9, q15\n"
        "vrshl.u64 d1, d2\n"
        "vqrshl.s32 d16, d17, d31\n"
        "vqrshl.s32 q8, q9, q15\n"
        "vqrshl.s32 d1, d2\n"
        "vqrshl.u16 d16, d17, d31\n"
        "vqrshl.u16 q8, q9, q15\n"
        "vqrshl.u16 d1, d2\n"
        "vshl.u8 d16, d17, d31\n"
        "vshl.u8 q8, q9, q15\n"
        "vshl.u8 d1, d2\n"
        "vshl.s64 d16, d17, d31\n"
        "vshl.s64 q8, q9, q15\n"
        "vshl.s64 d1, d2\n"
        "vqshl.s16 d16, d17, d31\n"
        "vqshl.s16 q8, q9, q15\n"
        "vqshl.s16 d1, d2\n"
        "vqshl.u32 d16, d17, d31\n"
        "vqshl.u32 q8, q9, q15\n"
        "vqshl.u32 d1, d2\n"
        "vfma.f32 d16, d17, d31\n"
        "vfma.f32 q8, q9, q15\n"
        "vfms.f32 d16, d17, d31\n"
        "vfms.f32 q8, q9, q15\n"
        "vrecps.f32 d16, d17, d31\n"
        "vrecps.f32 q8, q9, q15\n"
        "vrecps.f32 d1, d2\n"
        "vrsqrts.f32 d16, d17, d31\n"
        "vrsqrts.f32 q8, q9, q15\n"
        "vrsqrts.f32 d1, d2\n"
        "vacge.f32 d16, d17, d31\n"
        "vacge.f32 q8, q9, q15\n"
        "vacge.f32 d1, d2\n"
        "vacgt.f32 d16, d17, d31\n"
        "vacgt.f32 q8, q9, q15\n"
        "vacgt.f32 d1, d2\n"
        "vacle.f32 d16, d17, d31\n"
        "vacle.f32 q8, q9, q15\n"
        "vacle.f32 d1, d2\n"
        "vaclt.f32 d16, d17, d31\n"
        "vaclt.f32 q8, q9, q15\n"
        "vaclt.f32 d1, d2\n"
        "vpadd.i16 d16, d17, d31\n"
        "vpadd.f32 d16, d17, d31\n"
        "vpmax.s8 d16, d17, d31\n"
        "vpmax.f32 d16, d17, d31\n"
        "vpmin.u32 d16, d17, d31\n"
        "vpmin.f32 d16, d17, d31\n"
        "vand d16, d17, d31\n"
        "vand q8, q9, q15\n"
        "vbic d16, d17, d31\n"
        "vbic q8, q9, q15\n"
        "vorr d16, d17, d31\n"
        "vorr q8, q9, q15\n"
        "vorn d16, d17, d31\n"
        "vorn q8, q9, q15\n"
        "veor d16, d17, d31\n"
        "veor q8, q9, q15\n"
        "vbsl d16, d17, d31\n"
        "vbsl q8, q9, q15\n"
        "vbit d16, d17, d31\n"
        "vbit q8, q9, q15\n"
        "vbif d16, d17, d31\n"
        "vbif q8, q9, q15\n"
        "vaddl.s8 q8, d17, d31\n"
        "vaddl.u16 q8, d17, d31\n"
        "vaddl.s32 q8, d17, d31\n"
        "vsubl.u8 q8, d17, d31\n"
        "vsubl.s32 q8, d17, d31\n"
        "vabdl.s16 q8, d17, d31\n"
        "vabdl.u32 q8, d17, d31\n"
        "vabal.u8 q8, d17, d31\n"
        "vabal.s16 q8, d17, d31\n"
        "vmlal.s8 q8, d17, d31\n"
        "vmlal.u32 q8, d17, d31\n"
        "vmlsl.u16 q8, d17, d31\n"
        "vmlsl.s32 q8, d17, d31\n"
        "vmull.s8 q8, d17, d31\n"
        "vmull.u16 q8, d17, d31\n"
        "vmull.s32 q8, d17, d31\n"
        "vmull.p8 q8, d17, d31\n"
        "vqdmlal.s16 q8, d17, d31\n"
        "vqdmlal.s32 q8, d17, d31\n"
        "vqdmlsl.s16 q8, d17, d31\n"
        "vqdmlsl.s32 q8, d17, d31\n"
        "vqdmull.s16 q8, d17, d31\n"
        "vqdmull.s32 q8, d17, d31\n"
        "vaddw.s8 q8, q9, d31\n"
        "vaddw.u32 q8, q9, d31\n"
        "vsubw.u16 q8, q9, d31\n"
        "vsubw.s32 q8, q9, d31\n"
        "vaddhn.i16 d16, q9, q15\n"
        "vaddhn.i32 d16, q9, q15\n"
        "vaddhn.i64 d16, q9, q15\n"
        "vsubhn.i16 d16, q9, q15\n"
        "vsubhn.i64 d16, q9, q15\n"
        "vraddhn.i32 d16, q9, q15\n"
        "vrsubhn.i64 d16, q9, q15\n"
        "vmul.i16 q8, q9, d7[3]\n"
        "vmul.i16 d16, d17, d7[3]\n"
        "vmul.f32 q8, q9, d15[1]\n"
        "vmul.f32 d16, d17, d15[1]\n"
        "vmla.i32 q8, q9, d15[0]\n"
        "vmla.i32 d16, d17, d15[0]\n"
        "vmls.f32 q8, q9, d9[1]\n"
        "vmls.f32 d16, d17, d9[1]\n"
        "vqdmulh.s16 q8, q9, d0[2]\n"
        "vqdmulh.s16 d16, d17, d0[2]\n"
        "vqrdmulh.s32 q8, q9, d13[1]\n"
        "vqrdmulh.s32 d16, d17, d13[1]\n"
        "vmlal.s16 q8, d17, d7[1]\n"
        "vmlsl.u32 q8, d17, d15[1]\n"
        "vmull.u16 q8, d17, d3[3]\n"
        "vqdmlal.s32 q8, d17, d12[0]\n"
        "vqdmlsl.s16 q8, d17, d5[2]\n"
        "vqdmull.s16 q8, d17, d6[0]\n"
        "vrev64.8 d16, d31\n"
        "vrev64.8 q8, q15\n"
        "vrev64.16 d16, d31\n"
        "vrev64.16 q8, q15\n"
        "vrev64.32 d16, d31\n"
        "vrev64.32 q8, q15\n"
        "vrev32.8 d16, d31\n"
        "vrev32.8 q8, q15\n"
        "vrev32.16 d16, d31\n"
        "vrev32.16 q8, q15\n"
        "vrev16.8 d16, d31\n"
        "vrev16.8 q8, q15\n"
        "vcnt.8 d16, d31\n"
        "vcnt.8 q8, q15\n"
        "vclz.i8 d16, d31\n"
        "vclz.i8 q8, q15\n"
        "vclz.i16 d16, d31\n"
        "vclz.i16 q8, q15\n"
        "vclz.i32 d16, d31\n"
        "vclz.i32 q8, q15\n"
        "vcls.s8 d16, d31\n"
        "vcls.s8 q8, q15\n"
        "vcls.s16 d16, d31\n"
        "vcls.s16 q8, q15\n"
        "vcls.s32 d16, d31\n"
        "vcls.s32 q8, q15\n"
        "vqabs.s8 d16, d31\n"
        "vqabs.s8 q8, q15\n"
        "vqabs.s32 d16, d31\n"
        "vqabs.s32 q8, q15\n"
        "vqneg.s16 d16, d31\n"
        "vqneg.s16 q8, q15\n"
        "vabs.s8 d16, d31\n"
        "vabs.s8 q8, q15\n"
        "vabs.s16 d16, d31\n"
        "vabs.s16 q8, q15\n"
        "vabs.s32 d16, d31\n"
        "vabs.s32 q8, q15\n"
        "vabs.f32 d16, d31\n"
        "vabs.f32 q8, q15\n"
        "vneg.s8 d16, d31\n"
        "vneg.s8 q8, q15\n"
        "vneg.f32 d16, d31\n"
        "vneg.f32 q8, q15\n"
        "vpaddl.s8 d16, d31\n"
        "vpaddl.s8 q8, q15\n"
        "vpaddl.u16 d16, d31\n"
        "vpaddl.u16 q8, q15\n"
        "vpaddl.u32 d16, d31\n"
        "vpaddl.u32 q8, q15\n"
        "vpadal.u8 d16, d31\n"
        "vpadal.u8 q8, q15\n"
        "vpadal.s32 d16, d31\n"
        "vpadal.s32 q8, q15\n"
        "vrecpe.u32 d16, d31\n"
        "vrecpe.u32 q8, q15\n"
        "vrecpe.f32 d16, d31\n"
        "vrecpe.f32 q8, q15\n"
        "vrsqrte.u32 d16, d31\n"
        "vrsqrte.u32 q8, q15\n"
        "vrsqrte.f32 d16, d31\n"
        "vrsqrte.f32 q8, q15\n"
        "vzip.8 d16, d31\n"
        "vzip.8 q8, q15\n"
        "vzip.16 d16, d31\n"
        "vzip.16 q8, q15\n"
        "vuzp.8 d16, d31\n"
        "vuzp.8 q8, q15\n"
        "vuzp.16 d16, d31\n"
        "vuzp.16 q8, q15\n"
        "vuzp.32 d16, d31\n"
        "vuzp.32 q8, q15\n"
        "vtrn.8 d16, d31\n"
        "vtrn.8 q8, q15\n"
        "vtrn.16 d16, d31\n"
        "vtrn.16 q8, q15\n"
        "vtrn.32 d16, d31\n"
        "vtrn.32 q8, q15\n"
        "vmvn d16, d31\n"
        "vmvn q8, q15\n"
        "vswp d16, d31\n"
        "vswp q8, q15\n"
        "vzip.32 q8, q9\n"
        "vmovn.i16 d16, q15\n"
        "vmovn.i32 d16, q15\n"
        "vmovn.i64 d16, q15\n"
        "vqmovn.s16 d16, q15\n"
        "vqmovn.u32 d16, q15\n"
        "vqmovn.s64 d16, q15\n"
        "vqmovun.s16 d16, q15\n"
        "vqmovun.s32 d16, q15\n"
        "vqmovun.s64 d16, q15\n"
        "vmovl.s8 q8, d31\n"
        "vmovl.u16 q8, d31\n"
        "vmovl.s32 q8, d31\n"
        "vshr.s8 d16, d31, #1\n"
        "vshr.s8 q8, q15, #1\n"
        "vshr.u8 d16, d31, #8\n"
        "vshr.u8 q8, q15, #8\n"
        "vshr.s16 d16, d31, #16\n"
        "vshr.s16 q8, q15, #16\n"
        "vshr.u32 d16, d31, #32\n"
        "vshr.u32 q8, q15, #32\n"
        "vshr.s64 d16, d31, #64\n"
        "vshr.s64 q8, q15, #64\n"
        "vshr.u64 d16, d31, #1\n"
        "vshr.u64 q8, q15, #1\n"
        "vrshr.s8 d16, d31, #3\n"
        "vrshr.s8 q8, q15, #3\n"
        "vrshr.u64 d16, d31, #50\n"
        "vrshr.u64 q8, q15, #50\n"
        "vsra.u16 d16, d31, #9\n"
        "vsra.u16 q8, q15, #9\n"
        "vsra.s32 d16, d31, #31\n"
        "vsra.s32 q8, q15, #31\n"
        "vrsra.s8 d16, d31, #7\n"
        "vrsra.s8 q8, q15, #7\n"
        "vrsra.u64 d16, d31, #64\n"
        "vrsra.u64 q8, q15, #64\n"
        "vsri.8 d16, d31, #8\n"
        "vsri.8 q8, q15, #8\n"
        "vsri.16 d16, d31, #1\n"
        "vsri.16 q8, q15, #1\n"
        "vsri.32 d16, d31, #17\n"
        "vsri.32 q8, q15, #17\n"
        "vsri.64 d16, d31, #40\n"
        "vsri.64 q8, q15, #40\n"
        "vshl.i8 d16, d31, #0\n"
        "vshl.i8 q8, q15, #0\n"
        "vshl.i16 d16, d31, #15\n"
        "vshl.i16 q8, q15, #15\n"
        "vshl.i32 d16, d31, #31\n"
        "vshl.i32 q8, q15, #31\n"
        "vshl.i64 d16, d31, #63\n"
        "vshl.i64 q8, q15, #63\n"
        "vqshl.s8 d16, d31, #7\n"
        "vqshl.s8 q8, q15, #7\n"
        "vqshl.u16 d16, d31, #0\n"
        "vqshl.u16 q8, q15, #0\n"
        "vqshl.s64 d16, d31, #40\n"
        "vqshl.s64 q8, q15, #40\n"
        "vqshlu.s8 d16, d31, #3\n"
        "vqshlu.s8 q8, q15, #3\n"
        "vqshlu.s16 d16, d31, #15\n"
        "vqshlu.s16 q8, q15, #15\n"
        "vqshlu.s32 d16, d31, #0\n"
        "vqshlu.s32 q8, q15, #0\n"
        "vqshlu.s64 d16, d31, #63\n"
        "vqshlu.s64 q8, q15, #63\n"
        "vsli.8 d16, d31, #0\n"
        "vsli.8 q8, q15, #0\n"
        "vsli.16 d16, d31, #15\n"
        "vsli.16 q8, q15, #15\n"
        "vsli.32 d16, d31, #31\n"
        "vsli.32 q8, q15, #31\n"
        "vsli.64 d16, d31, #63\n"
        "vsli.64 q8, q15, #63\n"
        "vshrn.i16 d16, q15, #1\n"
        "vshrn.i32 d16, q15, #16\n"
        "vshrn.i64 d16, q15, #32\n"
        "vrshrn.i16 d16, q15, #8\n"
        "vrshrn.i64 d16, q15, #1\n"
        "vqshrn.s16 d16, q15, #8\n"
        "vqshrn.u32 d16, q15, #3\n"
        "vqshrn.s64 d16, q15, #32\n"
        "vqrshrn.u16 d16, q15, #1\n"
        "vqrshrn.s32 d16, q15, #16\n"
        "vqshrun.s16 d16, q15, #8\n"
        "vqshrun.s64 d16, q15, #1\n"
        "vqrshrun.s32 d16, q15, #5\n"
        "vshll.s8 q8, d31, #1\n"
        "vshll.u8 q8, d31, #7\n"
        "vshll.s16 q8, d31, #8\n"
        "vshll.u32 q8, d31, #31\n"
        "vshll.i8 q8, d31, #8\n"
        "vshll.i16 q8, d31, #16\n"
        "vshll.i32 q8, d31, #32\n"
        "vext.8 d16, d17, d31, #7\n"
        "vext.32 q8, q9, q15, #3\n"
        "vtbl.8 d16, {d17, d18, d19, d20}, d31\n"
        "vtbx.8 d16, {d31}, d0\n"
        "vdup.8 d16, d31[7]\n"
        "vdup.16 q8, d31[3]\n"
        "vdup.32 d16, d31[1]\n"
        "vdup.8 q8, r1\n"
        "vdup.16 d16, r2\n"
        "vdup.32 q15, lr\n"
        "vmov.i8 d16, #0xab\n"
        "vmov.i8 q8, #0xab\n"
        "vmov.i16 d16, #0x00ab\n"
        "vmov.i16 q8, #0x00ab\n"
        "vmov.i16 d16, #0xab00\n"
        "vmov.i16 q8, #0xab00\n"
        "vmov.i32 d16, #0xab\n"
        "vmov.i32 q8, #0xab\n"
        "vmov.i32 d16, #0xab00\n"
        "vmov.i32 q8, #0xab00\n"
        "vmov.i32 d16, #0xab0000\n"
        "vmov.i32 q8, #0xab0000\n"
        "vmov.i32 d16, #0xab000000\n"
        "vmov.i32 q8, #0xab000000\n"
        "vmov.i32 d16, #0xabff\n"
        "vmov.i32 q8, #0xabff\n"
        "vmov.i32 d16, #0xabffff\n"
        "vmov.i32 q8, #0xabffff\n"
        "vmov.i64 d16, #0xff0000ff00ffff00\n"
        "vmov.i64 q8, #0xff0000ff00ffff00\n"
        "vmov.f32 d16, #0.25\n"
        "vmov.f32 q8, #0.25\n"
        "vmov.f32 d16, #-31.0\n"
        "vmov.f32 q8, #-31.0\n"
        "vmvn.i16 d16, #0xab\n"
        "vmvn.i32 d16, #0xab0000\n"
        "vmvn.i32 d16, #0xabff\n"
        "vorr.i16 d16, #0xab\n"
        "vorr.i16 q8, #0xab\n"
        "vorr.i32 d16, #0xab00\n"
        "vorr.i32 q8, #0xab00\n"
        "vbic.i32 d16, #0xab0000\n"
        "vbic.i32 q8, #0xab0000\n"
        "vbic.i16 d16, #0xab00\n"
        "vbic.i16 q8, #0xab00\n"
        "vorr.i32 d16, #0xab000000\n"
        "vorr.i32 q8, #0xab000000\n"
        "vand.i16 d16, #0xff00\n"
        "vand.i16 q8, #0xff00\n"
        "vand.i32 d16, #0xff00ffff\n"
        "vand.i32 q8, #0xff00ffff\n"
        "vceq.i8 d16, d31, #0\n"
        "vceq.i8 q8, q15, #0\n"
        "vceq.i16 d16, d31, #0\n"
        "vceq.i16 q8, q15, #0\n"
        "vceq.f32 d16, d31, #0\n"
        "vceq.f32 q8, q15, #0\n"
        "vcge.s32 d16, d31, #0\n"
        "vcge.s32 q8, q15, #0\n"
        "vcge.f32 d16, d31, #0\n"
        "vcge.f32 q8, q15, #0\n"
        "vcgt.s8 d16, d31, #0\n"
        "vcgt.s8 q8, q15, #0\n"
        "vcle.s16 d16, d31, #0\n"
        "vcle.s16 q8, q15, #0\n"
        "vcle.f32 d16, d31, #0\n"
        "vcle.f32 q8, q15, #0\n"
        "vclt.s32 d16, d31, #0\n"
        "vclt.s32 q8, q15, #0\n"
        "vclt.f32 d16, d31, #0\n"
        "vclt.f32 q8, q15, #0\n"
        "vcvt.s32.f32 d16, d31\n"
        "vcvt.u32.f32 q8, q15\n"
        "vcvt.f32.s32 d16, d31\n"
        "vcvt.f32.u32 q8, q15\n"
        "vcvt.s32.f32 q8, q15, #1\n"
        "vcvt.u32.f32 d16, d31, #32\n"
        "vcvt.f32.s32 d16, d31, #16\n"
        "vcvt.f32.u32 q8, q15, #7\n"
        "vcvt.f16.f32 d16, q15\n"
        "vcvt.f32.f16 q8, d31\n"
        "vcvt.f64.s32 d16, s31\n"
        "vcvt.f32.u32 s0, s31\n"
        "vcvt.u32.f64 s31, d16\n"
        "vcvt.s32.f32 s31, s0\n"
        "vcvtr.s32.f32 s1, s2\n"
        "vcvtr.u32.f64 s3, d20\n"
        "vadd.f32 s31, s30, s29\n"
        "vsub.f64 d31, d30, d29\n"
        "vmul.f32 s1, s2, s3\n"
        "vdiv.f64 d16, d17, d18\n"
        "vmla.f64 d20, d21, d22\n"
        "vmls.f32 s5, s6, s7\n"
        "vnmul.f64 d31, d0, d1\n"
        "vnmla.f32 s0, s31, s15\n"
        "vnmls.f64 d5, d25, d15\n"
        "vfma.f64 d16, d17, d18\n"
        "vfms.f32 s9, s10, s11\n"
        "vfnma.f32 s12, s13, s14\n"
        "vfnms.f64 d19, d20, d21\n"
        "vabs.f64 d31, d16\n"
        "vneg.f32 s31, s1\n"
        "vsqrt.f64 d17, d18\n"
        "vcmp.f32 s31, s0\n"
        "vcmpe.f64 d31, #0\n"
        "vcmp.f32 s5, #0.0\n"
        "vmov.f32 s31, s0\n"
        "vmov.f64 d31, d0\n"
        "vmov r0, s31\n"
        "vmov s31, r1\n"
        "vmov r2, r3, d31\n"
        "vmov d31, r4, r5\n"
        "vmov s30, s31, r6, r7\n"
        "vmov r8, r9, s30, s31\n"
        "vmov.f64 d16, #-2.0\n"
        "vmov.f32 s7, #31.0\n"
        "vmov.32 r0, d31[1]\n"
        "vmov.32 d31[0], r1\n"
        "vmov.s8 r2, d16[5]\n"
        "vmov.u16 r3, d17[2]\n"
        "vmov.16 d18[3], r4\n"
        "vldr s31, [r0, #1020]\n"
        "vldr d31, [r1, #-1020]\n"
        "vstr s0, [sp]\n"
        "vstr d16, [r2, #8]\n"
        "vldmia r0!, {d16-d31}\n"
        "vstmdb sp!, {s0-s31}\n"
        "vldm r1, {s5}\n"
        "vstm r2!, {d0-d15}\n"
        "vpush {d16-d20}\n"
        "vpop {s1-s3}\n"
        "vmsr fpscr, r3\n"
        "vmrs r4, fpexc\n"
        "vmrs r5, mvfr0\n"
        "vmsr fpexc, r6\n"
        "vld1.8 {d16}, [r0]\n"
        "vld1.16 {d16, d17}, [r1:128]!\n"
        "vld1.32 {d16-d18}, [r2:64], r3\n"
        "vld1.64 {d16-d19}, [r4:256]\n"
        "vst1.8 {d31}, [r5]\n"
        "vst1.16 {q8}, [r6]!\n"
        "vst1.32 {q8, q9}, [r7:256], r8\n"
        "vld2.8 {d16, d17}, [r0:128]\n"
        "vld2.16 {d16, d18}, [r1]!\n"
        "vld2.32 {q8, q9}, [r2:256], r3\n"
        "vst2.8 {d16, d18}, [r4:64]\n"
        "vld3.8 {d16, d17, d18}, [r5]\n"
        "vld3.16 {d16, d18, d20}, [r6:64]!\n"
        "vst3.32 {d16, d18, d20}, [r7], r8\n"
        "vld4.8 {d16, d17, d18, d19}, [r9:256]\n"
        "vld4.16 {d16, d18, d20, d22}, [r10]!\n"
        "vst4.32 {d16, d17, d18, d19}, [r11:128], r12\n"
        "vld1.8 {d16[7]}, [r0]\n"
        "vld1.16 {d16[3]}, [r1:16]!\n"
        "vld1.32 {d31[1]}, [r2:32], r3\n"
        "vst1.8 {d16[0]}, [r4]\n"
        "vst1.32 {d16[0]}, [r5:32]!\n"
        "vld2.8 {d16[7], d17[7]}, [r6:16]\n"
        "vld2.16 {d16[3], d18[3]}, [r7]\n"
        "vld2.32 {d16[1], d17[1]}, [r8:64]!\n"
        "vst2.16 {d16[2], d17[2]}, [r9:32], r10\n"
        "vld3.8 {d16[5], d17[5], d18[5]}, [r0]\n"
        "vst3.32 {d16[1], d17[1], d18[1]}, [r2], r3\n"
        "vld4.8 {d16[3], d17[3], d18[3], d19[3]}, [r4:32]\n"
        "vld4.16 {d16[3], d18[3], d20[3], d22[3]}, [r5:64]!\n"
        "vld4.32 {d16[1], d17[1], d18[1], d19[1]}, [r6:128]\n"
        "vst4.32 {d16[0], d18[0], d20[0], d22[0]}, [r7:64], r8\n"
        "vld1.8 {d16[]}, [r0]\n"
        "vld1.16 {d16[], d17[]}, [r1:16]!\n"
        "vld1.32 {d16[]}, [r2:32], r3\n"
        "vld2.8 {d16[], d17[]}, [r4:16]\n"
        "vld2.32 {d16[], d18[]}, [r5:64]!\n"
        "vld3.16 {d16[], d17[], d18[]}, [r6]\n"
        "vld3.32 {d16[], d18[], d20[]}, [r7], r8\n"
        "vld4.8 {d16[], d17[], d18[], d19[]}, [r9:32]\n"
        "vld4.32 {d16[], d17[], d18[], d19[]}, [r11:64]\n"
);
)"},
    {"neon_asm.c", R"(__asm__(".syntax unified\n"
        "vcvt.s32.f32 s0, s0, #16\n"
        "vcvt.f64.u32 d1, d1, #32\n"
        "vcvt.s16.f32 s2, s2, #3\n"
        "vcvt.u16.f64 d3, d3, #1\n"
        "vcvt.f32.s32 q0, q1, #10\n"
        "vcvt.u32.f32 d0, d1, #32\n"
        "vcvtb.f16.f32 s0, s1\n"
        "vcvtt.f32.f16 s3, s4\n"
        "vcvtb.f64.f16 d0, s1\n"
        "vcvtt.f16.f64 s5, d17\n"
        "vrintz.f32 s0, s1\n"
        "it eq\nvrintzeq.f32 s0, s1\n"
        "vrintr.f64 d2, d3\n"
        "vrintx.f32 s3, s9\n"
        "vrinta.f64 d0, d1\n"
        "vrintn.f32 s0, s1\n"
        "vrintp.f64 d31, d30\n"
        "vrintm.f32 s31, s30\n"
        "vrintn.f32 q0, q1\n"
        "vrintz.f32 d0, d1\n"
        "vrintx.f32 q8, q9\n"
        "vrinta.f32 d5, d6\n"
        "vrintp.f32 q2, q3\n"
        "vrintm.f32 d7, d8\n"
        "vcvta.s32.f32 s0, s1\n"
        "vcvtn.u32.f32 s2, s3\n"
        "vcvtp.s32.f64 s4, d5\n"
        "vcvtm.u32.f64 s0, d1\n"
        "vcvtp.u32.f32 q0, q1\n"
        "vcvtn.s32.f32 d2, d3\n"
        "vcvta.u32.f32 q8, q15\n"
        "vseleq.f32 s0, s1, s2\n"
        "vselvs.f32 s3, s4, s5\n"
        "vselge.f64 d0, d1, d2\n"
        "vselgt.f64 d16, d17, d18\n"
        "vmaxnm.f32 s0, s1, s2\n"
        "vminnm.f64 d0, d1, d2\n"
        "vmaxnm.f32 q0, q1, q2\n"
        "vminnm.f32 d3, d4, d5\n"
        "vmull.p64 q0, d1, d2\n"
        "aese.8 q0, q1\n"
        "aesd.8 q2, q3\n"
        "aesmc.8 q4, q5\n"
        "aesimc.8 q14, q15\n"
        "sha1c.32 q0, q1, q2\n"
        "sha1p.32 q3, q4, q5\n"
        "sha1m.32 q6, q7, q8\n"
        "sha1su0.32 q9, q10, q11\n"
        "sha256h.32 q12, q13, q14\n"
        "sha256h2.32 q0, q15, q1\n"
        "sha256su1.32 q2, q3, q4\n"
        "sha1h.32 q5, q6\n"
        "sha1su1.32 q7, q8\n"
        "sha256su0.32 q9, q10\n"
        "crc32b r0, r1, r2\n"
        "crc32h r3, r4, r5\n"
        "crc32w r6, r7, r8\n"
        "crc32cb r9, r10, r11\n"
        "crc32ch r12, lr, r0\n"
        "crc32cw r0, r1, r2\n"
        "vqrdmulh.s16 d0, d1, d2[3]\n"
        "vqdmulh.s32 q0, q1, d15[1]\n"
        "vmla.f32 q0, q1, d3[1]\n"
        "vmls.i16 d0, d1, d7[2]\n"
        "vmul.i32 q8, q9, d10[0]\n"
        "vmlal.u16 q0, d1, d2[1]\n"
        "vmlsl.s32 q1, d2, d3[1]\n"
        "vmull.s16 q2, d3, d4[3]\n"
        "vqdmlal.s32 q3, d4, d5[0]\n"
        "vqdmlsl.s16 q4, d5, d6[2]\n"
        "vqdmull.s32 q5, d6, d7[1]\n"
        "vorr.i16 d0, #0x1200\n"
        "vorr.i32 q1, #0xff000000\n"
        "vbic.i32 d2, #0xff\n"
        "vbic.i16 q3, #0xab00\n"
        "vand.i32 d0, #0xffffff00\n"
        "vmov.i32 d0, #0xff0000\n"
        "vmov.i16 q0, #0x4400\n"
        "vmov.i64 d1, #0xff00ff00ff00ff00\n"
        "vmvn.i32 q8, #0x7f\n"
        "vmvn.i16 d1, #0x3f00\n"
        "vmov.f32 q1, #-2.5\n"
        "vceq.i32 q0, q1, #0\n"
        "vcge.s8 d0, d1, #0\n"
        "vcgt.f32 q2, q3, #0\n"
        "vcle.s16 d4, d5, #0\n"
        "vclt.f32 q6, q7, #0\n"
        "vtbl.8 d0, {d1}, d2\n"
        "vtbl.8 d0, {d1, d2}, d3\n"
        "vtbx.8 d0, {d1-d3}, d4\n"
        "vtbx.8 d5, {d16-d19}, d31\n"
        "vqshlu.s64 q0, q1, #63\n"
        "vqshlu.s8 d0, d1, #0\n"
        "vqshl.u16 q1, q2, #15\n"
        "vqshl.s32 d3, d4, #7\n"
        "vshl.i64 q0, q1, #63\n"
        "vshll.u8 q0, d1, #8\n"
        "vshll.s16 q1, d2, #15\n"
        "vshll.i32 q2, d3, #32\n"
        "vqrshrun.s64 d0, q1, #32\n"
        "vqshrun.s16 d1, q2, #8\n"
        "vqshrn.u32 d2, q3, #1\n"
        "vqrshrn.s64 d3, q4, #17\n"
        "vshrn.i16 d4, q5, #8\n"
        "vrshrn.i64 d5, q6, #1\n"
        "vext.16 q0, q1, q2, #7\n"
        "vext.8 d0, d1, d2, #5\n"
        "vext.64 q3, q4, q5, #1\n"
        "vshr.u64 q0, q1, #64\n"
        "vrshr.s8 d0, d1, #8\n"
        "vsra.u16 q0, q1, #1\n"
        "vrsra.s64 d0, d1, #33\n"
        "vsri.64 d0, d1, #64\n"
        "vsli.8 q0, q1, #7\n"
        "vsli.64 d0, d1, #0\n"
        "vld1.16 {d16, d17}, [r3], lr\n"
        "vld1.32 {d0[1]}, [r0:32]\n"
        "vld2.8 {d0, d2}, [r0]\n"
        "vld1.64 {d0-d3}, [r0:256]\n"
        "vld2.16 {d0[], d2[]}, [r0:32]\n"
        "vld4.32 {d0[], d1[], d2[], d3[]}, [r0:128]\n"
        "vld3.8 {d0[]-d2[]}, [r0]\n"
        "vld1.8 {d0[], d1[]}, [r1]!\n"
        "vld4.16 {d1[2], d3[2], d5[2], d7[2]}, [r2:64], r3\n"
        "vst3.32 {d0[1], d1[1], d2[1]}, [r4]\n"
        "vst2.32 {d0[1], d2[1]}, [r5:64]!\n"
        "vld3.16 {d0, d2, d4}, [r6:64]\n"
        "vst4.8 {d0, d2, d4, d6}, [r7:256], r8\n"
        "vmovl.u32 q0, d1\n"
        "vmovn.i64 d0, q1\n"
        "vqmovn.u16 d1, q2\n"
        "vqmovun.s64 d2, q3\n"
        "vrecpe.u32 d0, d1\n"
        "vrsqrte.f32 q0, q1\n"
        "vrecps.f32 d0, d1, d2\n"
        "vrsqrts.f32 q0, q1, q2\n"
        "vacge.f32 d0, d1, d2\n"
        "vacgt.f32 q0, q1, q2\n"
        "vacle.f32 d3, d4, d5\n"
        "vaclt.f32 q3, q4, q5\n"
        "vaba.u8 d0, d1, d2\n"
        "vabal.s32 q0, d1, d2\n"
        "vabdl.u8 q1, d2, d3\n"
        "vrshl.s64 d0, d1, d2\n"
        "vqrshl.u8 q0, q1, q2\n"
        "vqshl.s16 d3, d4, d5\n"
        "vshl.u32 q6, q7, q8\n"
        "vraddhn.i64 d0, q1, q2\n"
        "vrsubhn.i16 d1, q2, q3\n"
        "vpadal.u32 q0, q1\n"
        "vpaddl.s8 d0, d1\n"
        "vcls.s32 q0, q1\n"
        "vclz.i16 d0, d1\n"
        "vcnt.8 q0, q1\n"
        "vswp d0, d1\n"
        "vtrn.8 q0, q1\n"
        "vzip.32 d0, d1\n"
        "vuzp.8 q0, q1\n"
        "vrev64.32 q0, q1\n"
        "vrev16.8 d0, d1\n"
        "vqabs.s16 q0, q1\n"
        "vqneg.s32 d0, d1\n"
        "vdup.8 q0, d1[7]\n"
        "vdup.16 d0, r1\n"
        "vdup.32 q0, r2\n"
        "vmov.32 d0[1], r0\n"
        "vmov.u8 r0, d1[7]\n"
        "vmov.s16 r1, d2[3]\n"
        "vmov.8 d3[5], r2\n"
        "fconstd d0, #0x70\n"
        "fconsts s1, #0x80\n"
        "fldmiax r0, {d0-d3}\n"
        "fmdrr d5, r6, r7\n"
        "fmrrd r8, r9, d10\n"
        "faddd d16, d0, d1\n"
        "vfnma.f64 d0, d1, d2\n"
        "vfnms.f32 s0, s1, s2\n"
        "vnmla.f64 d3, d4, d5\n"
        "vnmls.f32 s6, s7, s8\n"
        "vcmpe.f32 s0, #0\n"
        "vcmp.f64 d0, d1\n"
        "vcvtr.s32.f64 s0, d1\n"
        "vcvtr.u32.f32 s2, s3\n"
        "vcvt.f32.f64 s0, d1\n"
        "vmov s0, s1, r0, r1\n"
        "vmov r2, r3, s4, s5\n"
        "vmov.f64 d0, d1\n"
        "vmov d2, d3\n"
        "vmov q0, q1\n"
        "vmov.f32 s0, #-1.25\n"
        "vldmdb r0!, {d0-d1}\n"
        "vstmia r1, {s0-s7}\n"
        "vpush {s16-s31}\n"
        "vpop {d8-d15}\n"
);
)"},
    {"neon_loops.c", R"(#include <stdint.h>
void l1(int8_t* restrict d, const int8_t* restrict a, const int8_t* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = (a[i] + b[i] + 1) >> 1; }
void l2(uint16_t* restrict d, const uint16_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] > 1000 ? 1000 : a[i]; }
void l3(int32_t* restrict d, const int32_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] < 0 ? -a[i] : a[i]; }
void l4(int64_t* restrict d, const int64_t* restrict a, const int64_t* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] * 3 - b[i]; }
void l5(uint8_t* restrict d, const uint16_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] >> 8; }
void l6(int32_t* restrict d, const int8_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i]; }
void l7(float* restrict d, const float* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] < 0 ? 0 : a[i]; }
int l8(const uint8_t* a, const uint8_t* b, int n) { int s = 0; for (int i = 0; i < n; ++i) s += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]; return s; }
unsigned l9(const unsigned* a, int n) { unsigned m = 0; for (int i = 0; i < n; ++i) m = a[i] > m ? a[i] : m; return m; }
float l10(const float* a, int n) { float m = 0; for (int i = 0; i < n; ++i) m = a[i] > m ? a[i] : m; return m; }
void l11(uint32_t* restrict d, const uint32_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = __builtin_popcount(a[i]); }
void l12(uint32_t* restrict d, const uint32_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = __builtin_clz(a[i] | 1); }
void l13(uint32_t* restrict d, const uint32_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = __builtin_bswap32(a[i]); }
void l14(int16_t* restrict d, const int16_t* restrict a, const int16_t* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = (a[i] * b[i]) >> 15; }
void l15(float* restrict d, const float* restrict a, const float* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] / b[i]; }
void l16(uint64_t* restrict d, const uint32_t* restrict a, const uint32_t* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = (uint64_t)a[i] * b[i]; }
void l17(int8_t* restrict d, const int8_t* restrict a, int n) { for (int i = 0; i < n; ++i) { int v = a[i] * 2; d[i] = v > 127 ? 127 : v < -128 ? -128 : v; } }
void l18(uint8_t* restrict d, const uint8_t* restrict a, const uint8_t* restrict b, int n) { for (int i = 0; i < n; ++i) { unsigned v = a[i] + b[i]; d[i] = v > 255 ? 255 : v; } }
void l19(int* restrict d, int n) { for (int i = 0; i < n; ++i) d[i] = i * 7; }
void l20(float* restrict d, const double* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = (float)a[i]; }
void l21(uint32_t* restrict d, const uint32_t* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = (a[i] >> 7) | (a[i] << 25); }
void l22(int* restrict d, const int* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[i] / 7; }
void l23(short* restrict d, const short* restrict a, int n) { for (int i = 0; i < n; ++i) d[i] = a[n - 1 - i]; }
void l24(char* restrict d, int n) { for (int i = 0; i < n; ++i) d[i] = 0x5a; }
void l25(unsigned long long* restrict d, int n) { for (int i = 0; i < n; ++i) d[i] = 0xff00ff00ff00ff00ull; }
)"},
    {"neon_ops.c", R"(#include <arm_neon.h>
int8x8_t a1(int8x8_t a, int8x8_t b) { return vqadd_s8(vhadd_s8(a, b), vrhadd_s8(a, b)); }
uint16x8_t a2(uint16x8_t a, uint16x8_t b) { return vqsubq_u16(vhsubq_u16(a, b), vabdq_u16(a, b)); }
int32x4_t a3(int32x4_t a, int32x4_t b, int32x4_t c) { return vabaq_s32(vmaxq_s32(a, b), vminq_s32(b, c), a); }
int16x4_t a4(int16x4_t a, int16x4_t b) { return vqdmulh_s16(a, b); }
int16x4_t a5(int16x4_t a, int16x4_t b) { return vqrdmulh_s16(a, b); }
int32x4_t a6(int16x4_t a, int16x4_t b) { return vqdmull_s16(a, b); }
int32x4_t a7(int32x4_t acc, int16x4_t a, int16x4_t b) { return vqdmlal_s16(acc, a, b); }
int32x4_t a8(int32x4_t acc, int16x4_t a, int16x4_t b) { return vqdmlsl_s16(acc, a, b); }
int32x4_t a9(int32x4_t acc, int16x4_t a, int16x4_t b) { return vmlal_lane_s16(acc, a, b, 2); }
int32x4_t a10(int32x4_t a, int32x4_t b) { return vmulq_lane_s32(a, vget_low_s32(b), 1); }
float32x4_t a11(float32x4_t a, float32x4_t b) { return vmulq_lane_f32(a, vget_high_f32(b), 0); }
int64x2_t a12(int64x2_t a, int64x2_t b) { return vqrshlq_s64(vrshlq_s64(a, b), b); }
int8x8_t a13(int8x8_t a, int8x8_t b) { return vqshl_s8(vshl_s8(a, b), b); }
uint8x8_t a14(uint8x8_t a) { return vqshl_n_u8(a, 3); }
uint8x8_t a15(int8x8_t a) { return vqshlu_n_s8(a, 3); }
int16x4_t a16(int32x4_t a) { return vqshrn_n_s32(a, 5); }
int16x4_t a17(int32x4_t a) { return vqrshrn_n_s32(a, 5); }
uint16x4_t a18(int32x4_t a) { return vqshrun_n_s32(a, 5); }
uint16x4_t a19(int32x4_t a) { return vqrshrun_n_s32(a, 5); }
int16x4_t a20(int32x4_t a) { return vshrn_n_s32(a, 5); }
int16x4_t a21(int32x4_t a) { return vrshrn_n_s32(a, 5); }
int32x4_t a22(int16x4_t a) { return vshll_n_s16(a, 3); }
int32x4_t a23(int16x4_t a) { return vshll_n_s16(a, 16); }
int32x4_t a24(int32x4_t a, int32x4_t b) { return vrsraq_n_s32(a, b, 7); }
uint32x4_t a25(uint32x4_t a, uint32x4_t b) { return vsriq_n_u32(a, b, 7); }
uint32x4_t a26(uint32x4_t a, uint32x4_t b) { return vsliq_n_u32(a, b, 7); }
uint64x2_t a27(uint64x2_t a, uint64x2_t b) { return vsraq_n_u64(a, b, 60); }
int16x4_t a28(int32x4_t a, int32x4_t b) { return vraddhn_s32(a, b); }
int16x4_t a29(int32x4_t a, int32x4_t b) { return vrsubhn_s32(a, b); }
uint16x4_t a30(int32x4_t a) { return vqmovun_s32(a); }
int16x4_t a31(int32x4_t a) { return vqmovn_s32(a); }
uint16x4_t a32(uint32x4_t a) { return vqmovn_u32(a); }
float32x4_t a33(float32x4_t a) { return vrecpeq_f32(a); }
float32x4_t a34(float32x4_t a) { return vrsqrteq_f32(a); }
uint32x4_t a35(uint32x4_t a) { return vrecpeq_u32(a); }
float32x4_t a36(float32x4_t a, float32x4_t b) { return vrecpsq_f32(a, b); }
float32x4_t a37(float32x4_t a, float32x4_t b) { return vrsqrtsq_f32(a, b); }
uint32x4_t a38(float32x4_t a, float32x4_t b) { return vcageq_f32(a, b); }
uint32x4_t a39(float32x4_t a, float32x4_t b) { return vcagtq_f32(a, b); }
uint32x4_t a40(float32x4_t a, float32x4_t b) { return vcaleq_f32(a, b); }
uint32x4_t a41(float32x4_t a, float32x4_t b) { return vcltq_f32(a, b); }
uint32x4_t a42(int32x4_t a) { return vceqq_s32(a, vdupq_n_s32(0)); }
uint32x4_t a43(int32x4_t a) { return vcgeq_s32(a, vdupq_n_s32(0)); }
uint32x4_t a44(int32x4_t a) { return vcltq_s32(a, vdupq_n_s32(0)); }
uint32x4_t a45(float32x4_t a) { return vcleq_f32(a, vdupq_n_f32(0)); }
uint32x4_t a46(float32x4_t a) { return vcgtq_f32(a, vdupq_n_f32(0)); }
int8x8_t a47(int8x8_t a) { return vqabs_s8(vqneg_s8(a)); }
int8x8_t a48(int8x8_t a) { return vcls_s8(a); }
uint8x8_t a49(uint8x8_t a) { return vcnt_u8(vclz_u8(a)); }
float32x4_t a50(float32x4_t a) { return vnegq_f32(vabsq_f32(a)); }
int32x4_t a51(int32x4_t a) { return vnegq_s32(vabsq_s32(a)); }
int16x8_t a52(int16x8_t a, int8x16_t b) { return vpadalq_s8(a, b); }
uint32x4_t a53(uint16x8_t a) { return vpaddlq_u16(a); }
int8x8_t a54(int8x8_t a, int8x8_t b) { return vext_s8(a, b, 3); }
int32x4_t a55(int32x4_t a, int32x4_t b) { return vextq_s32(a, b, 1); }
uint8x8_t a56(uint8x8_t a, uint8x8_t b) { return vtbl1_u8(a, b); }
uint8x8_t a57(uint8x8x2_t a, uint8x8_t b) { return vtbl2_u8(a, b); }
uint8x8_t a58(uint8x8_t d, uint8x8x3_t a, uint8x8_t b) { return vtbx3_u8(d, a, b); }
uint8x8_t a59(uint8x8_t d, uint8x8x4_t a, uint8x8_t b) { return vtbx4_u8(d, a, b); }
int16x4x2_t a60(int16x4_t a, int16x4_t b) { return vzip_s16(a, b); }
int16x8x2_t a61(int16x8_t a, int16x8_t b) { return vuzpq_s16(a, b); }
int32x4x2_t a62(int32x4_t a, int32x4_t b) { return vtrnq_s32(a, b); }
int8x8_t a63(int8x8_t a) { return vrev64_s8(vrev32_s8(vrev16_s8(a))); }
int32x4_t a64(int16x4_t a, int16x4_t b) { return vabdl_s16(a, b); }
int32x4_t a65(int32x4_t c, int16x4_t a, int16x4_t b) { return vabal_s16(c, a, b); }
uint64x2_t a66(uint32x2_t a, uint32x2_t b) { return vmull_u32(a, b); }
poly16x8_t a67(poly8x8_t a, poly8x8_t b) { return vmull_p8(a, b); }
poly8x8_t a68(poly8x8_t a, poly8x8_t b) { return vmul_p8(a, b); }
int32x4_t a69(int16x4_t a, int16x4_t b) { return vqdmull_lane_s16(a, b, 1); }
int16x8_t a70(int16x8_t a, int16x4_t b) { return vqdmulhq_lane_s16(a, b, 3); }
int32x4_t a71(int32x4_t a, int32x2_t b) { return vqrdmulhq_lane_s32(a, b, 1); }
int32x4_t a72(int32x4_t c, int32x4_t a, int32x2_t b) { return vmlsq_lane_s32(c, a, b, 1); }
float32x4_t a73(float32x4_t c, float32x4_t a, float32x2_t b) { return vmlaq_lane_f32(c, a, b, 1); }
int64x2_t a74(int64x2_t c, int32x2_t a, int32x2_t b) { return vmlsl_lane_s32(c, a, b, 0); }
uint64x2_t a75(uint32x2_t a, uint32x2_t b) { return vmull_lane_u32(a, b, 1); }
int8x16_t a76(int8x16_t a) { return vdupq_lane_s8(vget_low_s8(a), 5); }
int16x4_t a77(int16_t x) { return vdup_n_s16(x); }
uint8x16_t a78(void) { return vdupq_n_u8(0x3c); }
uint32x2_t a79(void) { return vmvn_u32(vdup_n_u32(0xff00ffff)); }
int32x4_t a80(int32x4_t a) { return vorrq_s32(a, vdupq_n_s32(0x1200)); }
int32x4_t a81(int32x4_t a) { return vbicq_s32(a, vdupq_n_s32(0xff)); }
float32x4_t a82(int32x4_t a) { return vcvtq_n_f32_s32(a, 10); }
int32x4_t a83(float32x4_t a) { return vcvtq_n_s32_f32(a, 10); }
uint32x4_t a84(float32x4_t a) { return vcvtq_n_u32_f32(a, 31); }
float32x4_t a85(uint32x4_t a) { return vcvtq_f32_u32(a); }
int16x8_t a88(int16x8_t a, int16x8_t b, int16x8_t m) { return vbslq_s16(vreinterpretq_u16_s16(m), a, b); }
uint8x8_t a89(uint8x8_t a, uint8x8_t b) { return vtst_u8(a, b); }
int32x2_t a90(int32x2_t a, int32x2_t b) { return vpmax_s32(vpmin_s32(a, b), vpadd_s32(a, b)); }
float32x2_t a91(float32x2_t a, float32x2_t b) { return vpmax_f32(vpmin_f32(a, b), vpadd_f32(a, b)); }
int32x4_t a92(int32x4_t a, int32x4_t b) { return vornq_s32(veorq_s32(a, b), b); }
int64x1_t a93(int64x1_t a, int64x1_t b) { return vqadd_s64(a, b); }
int64x2_t a94(int32x4_t a) { return vmovl_s32(vget_high_s32(a)); }
int8x8_t a95(int16x8_t a) { return vmovn_s16(a); }
float32x4_t a96(float32x4_t a, float32x4_t b, float32x4_t c) { return vmlsq_f32(vmlaq_f32(a, b, c), b, c); }
float32x4_t a97(float32x4_t a, float32x4_t b) { return vabdq_f32(vmaxq_f32(a, b), vminq_f32(a, b)); }
int32x4_t a98(int32x4_t a, int32x4_t b) { return vsubq_s32(vmulq_s32(a, b), vmlaq_s32(a, a, b)); }
uint64x2_t a99(uint64x2_t a, uint64x2_t b) { return vshlq_u64(vaddq_u64(a, b), vreinterpretq_s64_u64(b)); }
)"},
    {"neon_ldst.c", R"(#include <arm_neon.h>
void s1(uint8_t* p, uint8x8x2_t v) { vst2_u8(p, v); }
uint8x8x2_t l1(const uint8_t* p) { return vld2_u8(p); }
uint16x8x2_t l2(const uint16_t* p) { return vld2q_u16(p); }
uint32x4x3_t l3(const uint32_t* p) { return vld3q_u32(p); }
void s3(uint32_t* p, uint32x4x3_t v) { vst3q_u32(p, v); }
int16x4x3_t l3d(const int16_t* p) { return vld3_s16(p); }
int8x16x4_t l4(const int8_t* p) { return vld4q_s8(p); }
void s4(int8_t* p, int8x16x4_t v) { vst4q_s8(p, v); }
float32x2x4_t l4d(const float* p) { return vld4_f32(p); }
uint8x8_t lane1(const uint8_t* p, uint8x8_t v) { return vld1_lane_u8(p, v, 3); }
uint16x4_t lane2(const uint16_t* p, uint16x4_t v) { return vld1_lane_u16(p, v, 2); }
uint32x4_t lane3(const uint32_t* p, uint32x4_t v) { return vld1q_lane_u32(p, v, 3); }
void slane(uint32_t* p, uint32x2_t v) { vst1_lane_u32(p, v, 1); }
void slane8(uint8_t* p, uint8x16_t v) { vst1q_lane_u8(p, v, 9); }
uint16x4x2_t lane2s(const uint16_t* p, uint16x4x2_t v) { return vld2_lane_u16(p, v, 1); }
uint16x8x2_t lane2q(const uint16_t* p, uint16x8x2_t v) { return vld2q_lane_u16(p, v, 5); }
float32x4x3_t lane3q(const float* p, float32x4x3_t v) { return vld3q_lane_f32(p, v, 2); }
int8x8x4_t lane4(const int8_t* p, int8x8x4_t v) { return vld4_lane_s8(p, v, 6); }
void slane4(int16_t* p, int16x8x4_t v) { vst4q_lane_s16(p, v, 7); }
void slane3(int32_t* p, int32x2x3_t v) { vst3_lane_s32(p, v, 1); }
uint8x8_t dup1(const uint8_t* p) { return vld1_dup_u8(p); }
uint32x4_t dup2(const uint32_t* p) { return vld1q_dup_u32(p); }
uint16x4x2_t dup3(const uint16_t* p) { return vld2_dup_u16(p); }
uint32x2x3_t dup4(const uint32_t* p) { return vld3_dup_u32(p); }
uint8x8x4_t dup5(const uint8_t* p) { return vld4_dup_u8(p); }
uint64x2_t ld64(const uint64_t* p) { return vld1q_u64(p); }
void st64(uint64_t* p, uint64x1_t v) { vst1_u64(p, v); }
uint8x16x2_t x2(const uint8_t* p) { return vld1q_u8_x2(p); }
uint8x8x3_t x3(const uint8_t* p) { return vld1_u8_x3(p); }
uint8x16x4_t x4(const uint8_t* p) { return vld1q_u8_x4(p); }
void sx4(uint8_t* p, uint8x16x4_t v) { vst1q_u8_x4(p, v); }
int get1(int32x4_t v) { return vgetq_lane_s32(v, 3); }
int get2(int16x8_t v) { return vgetq_lane_s16(v, 5); }
unsigned get3(uint8x16_t v) { return vgetq_lane_u8(v, 13); }
int get4(int8x8_t v) { return vget_lane_s8(v, 6); }
unsigned get5(uint16x4_t v) { return vget_lane_u16(v, 1); }
int32x4_t set1(int32x4_t v, int x) { return vsetq_lane_s32(x, v, 2); }
int16x4_t set2(int16x4_t v, short x) { return vset_lane_s16(x, v, 3); }
uint8x16_t set3(uint8x16_t v, unsigned char x) { return vsetq_lane_u8(x, v, 11); }
int16x8_t dupl2(int16x4_t v) { return vdupq_lane_s16(v, 3); }
int64x2_t comb(int64x1_t a, int64x1_t b) { return vcombine_s64(a, b); }
void copy(uint8_t* restrict d, const uint8_t* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[2*i] + s[2*i+1]; }
void rgb(uint8_t* restrict d, const uint8_t* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (s[3*i] + s[3*i+1] + s[3*i+2]) / 3; }
void rgba(uint8_t* restrict d, const uint8_t* restrict s, int n) { for (int i = 0; i < n; ++i) { d[4*i] = s[4*i+3]; d[4*i+1] = s[4*i+2]; d[4*i+2] = s[4*i+1]; d[4*i+3] = s[4*i]; } }
void cplx(float* restrict d, const float* restrict a, const float* restrict b, int n) { for (int i = 0; i < n; ++i) { d[2*i] = a[2*i]*b[2*i] - a[2*i+1]*b[2*i+1]; d[2*i+1] = a[2*i]*b[2*i+1] + a[2*i+1]*b[2*i]; } }
)"},
    {"armv8.c", R"(#include <arm_neon.h>
#include <arm_acle.h>
#include <math.h>
uint8x16_t c1(uint8x16_t d, uint8x16_t k) { return vaesmcq_u8(vaeseq_u8(d, k)); }
uint8x16_t c2(uint8x16_t d, uint8x16_t k) { return vaesimcq_u8(vaesdq_u8(d, k)); }
uint32x4_t c3(uint32x4_t a, uint32_t e, uint32x4_t w) { return vsha1cq_u32(vsha1pq_u32(vsha1mq_u32(a, e, w), e, w), e, w); }
uint32x4_t c4(uint32x4_t a, uint32x4_t b, uint32x4_t c) { return vsha1su0q_u32(vsha1su1q_u32(a, b), b, c); }
uint32_t c5(uint32_t e) { return vsha1h_u32(e); }
uint32x4_t c6(uint32x4_t a, uint32x4_t b, uint32x4_t c) { return vsha256hq_u32(vsha256h2q_u32(a, b, c), b, c); }
uint32x4_t c7(uint32x4_t a, uint32x4_t b, uint32x4_t c) { return vsha256su1q_u32(vsha256su0q_u32(a, b), b, c); }
float32x4_t r1(float32x4_t a) { return vrndaq_f32(vrndnq_f32(vrndpq_f32(vrndmq_f32(vrndq_f32(vrndxq_f32(a)))))); }
float32x2_t r2(float32x2_t a) { return vrnda_f32(vrndn_f32(vrndp_f32(vrndm_f32(vrnd_f32(vrndx_f32(a)))))); }
int32x4_t r3(float32x4_t a) { return vaddq_s32(vaddq_s32(vcvtaq_s32_f32(a), vcvtnq_s32_f32(a)), vaddq_s32(vcvtpq_s32_f32(a), vcvtmq_s32_f32(a))); }
uint32x4_t r4(float32x4_t a) { return vaddq_u32(vcvtaq_u32_f32(a), vcvtmq_u32_f32(a)); }
float32x4_t r5(float32x4_t a, float32x4_t b) { return vmaxnmq_f32(vminnmq_f32(a, b), b); }
float32x2_t r6(float32x2_t a, float32x2_t b) { return vmaxnm_f32(vminnm_f32(a, b), b); }
double f1(double x) { return floor(x) + ceil(x) + trunc(x) + round(x) + rint(x) + nearbyint(x); }
float f2(float x) { return floorf(x) + ceilf(x) + truncf(x) + roundf(x) + rintf(x) + nearbyintf(x); }
long f3(double x) { return lround(x) + (long)lrint(x); }
long f3f(float x) { return lroundf(x); }
double f4(double a, double b) { return fmax(a, b) + fmin(a, b); }
float f5(float a, float b) { return fmaxf(a, b) + fminf(a, b); }
double f6(double a, double b, int c) { return c > 3 ? a : b; }
float f7(float a, float b, int c) { return c == 3 ? a : b; }
double f8(double a, double b, int c) { return c < 0 ? a : b; }
float f9(float a, float b, float c) { return a > c ? a : b; }
double fa(double a, double b, double c) { return a >= c ? a : b; }
unsigned k1(unsigned c, unsigned char b, unsigned short h, unsigned w) { return __crc32w(__crc32h(__crc32b(c, b), h), w); }
unsigned k2(unsigned c, unsigned char b, unsigned short h, unsigned w) { return __crc32cw(__crc32ch(__crc32cb(c, b), h), w); }
unsigned k3(unsigned c, unsigned long long d) { return __crc32d(c, d) ^ __crc32cd(c, d); }
void loop1(float* restrict d, const float* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = floorf(s[i]) + roundf(s[i]); }
void loop2(int* restrict d, const float* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (int)roundf(s[i]); }
void loop3(float* restrict d, const float* restrict a, const float* restrict b, int n) { for (int i = 0; i < n; ++i) d[i] = fmaxf(a[i], b[i]); }
)"},
    {"fp16.c", R"(#include <arm_neon.h>
float16x4_t h1(float32x4_t a) { return vcvt_f16_f32(a); }
float32x4_t h2(float16x4_t a) { return vcvt_f32_f16(a); }
float h3(__fp16* p) { return *p * 2.0f; }
void h4(__fp16* p, float x) { *p = x; }
double h5(__fp16* p) { return *p; }
void h6(__fp16* p, double x) { *p = (__fp16)x; }
float32x4_t fm(float32x4_t a, float32x4_t b, float32x4_t c) { return vfmsq_f32(vfmaq_f32(a, b, c), b, c); }
float32x2_t fm2(float32x2_t a, float32x2_t b, float32x2_t c) { return vfma_f32(a, b, c); }
float sf(float a, float b, float c) { return __builtin_fmaf(a, b, c) - __builtin_fmaf(-a, b, c); }
double sd(double a, double b, double c) { return __builtin_fma(a, b, c) + __builtin_fma(a, -b, -c); }
void vloop(float* restrict d, const __fp16* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[i]; }
)"},
    {"vfp.c", R"(int a(double x) { return (int)x; }
unsigned b(float x) { return (unsigned)x; }
float c(unsigned x) { return (float)x; }
double d(int x) { return x; }
float e(double x) { return (float)x; }
double f(float x, float y) { return x < y ? x : (double)y * 2.5; }
int g(float x, float y) { return x == y || x > 0.0f; }
double h(double x) { return __builtin_sqrt(x) + __builtin_fabs(x); }
float i(float x) { return -__builtin_sqrtf(x) * __builtin_fabsf(x); }
double j(double a, double b, double c) { return -(a * b) - c + a / b; }
float k(float a, float b, float c) { return c - a * b; }
double cst(int n) { return n > 0 ? 0.125 : -31.0; }
float cstf(int n) { return n > 0 ? 0.5f : 17.0f; }
long long ll(double x) { return (long long)x; }
double ul(unsigned long long x) { return (double)x; }
)"},
};

// Differs from Flavour in two ways: kesh's architecture is stated for each flavour, and a flavour
// names the programs it can compile. The second is needed because the sources ask for different
// floating-point units; armv8.c, for one, cannot be built with the flags of an ARMv7 flavour.
struct Neon_flavour {
  const char* name;
  harness::Target target;
  std::vector<std::string> flags;
  // Holds the value for -march without the option itself. An empty string means that no -march is
  // passed at all, and must be an empty string, not a null pointer, because the test looks at its
  // first character.
  const char* kesh_arch;  // the compiler's ARMv8-A has CRC32; kesh's needs +crc
  // Names from neon_corpus, which must be spelled exactly as there. A name that matches no entry
  // is not noticed: nothing is compiled for it and nothing fails. The order in the list has no
  // effect, as the programs run in the order of the corpus.
  std::vector<std::string> sources;
};

}  // namespace

// Follows the same path as the first test, but with chosen pairs of flavour and program instead of
// the full product. The flavours carry no -g, so the comparison covers sections, relocations and
// mapping symbols and does not involve line tables.
TEST(KeshArm, NeonAndArmv8OutputMatchesCompilerObjects) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM sysroot";
  // These programs stay within what an ARMv7 processor with -mfpu=neon offers, so the
  // little-endian ARM and Thumb flavours can share the list.
  const std::vector<std::string> neon = {"neon_ops.c", "neon_ldst.c", "neon_loops.c"};
  // The ARMv8 list mixes compiled C with sources that are a single file-scope assembly statement.
  // For the latter the optimisation level changes nothing; the compiler's built-in assembler and
  // kesh read the same instructions, which reaches forms that generated code may not contain. The
  // list also takes neon_loops.c again, where the newer unit and -ffast-math can lead to other
  // instructions than in the ARMv7 flavours.
  const std::vector<std::string> v8 = {"armv8.c", "fp16.c", "vfp.c", "neon_loops.c", "neon_asm.c", "neon_forms.c", "vfp_conditions.c"};
  // The lists add up to 32 comparisons: 3, 3, 1, 2, 2, 1, 3, 3, 7 and 7, in the order of the
  // table. The architecture given to kesh has to cover what the compiler's flags allow, or kesh
  // would refuse an instruction that the compiler was free to use.
  const Neon_flavour flavours[] = {
      {"arm -O2 neon", harness::Target::arm, {"-O2", "-mfpu=neon"}, "armv7-a", neon},
      {"thumb -O3 neon", harness::Target::thumb, {"-mthumb", "-O3", "-mfpu=neon"}, "armv7-a", neon},
      {"armeb -O2 neon", harness::Target::armeb, {"-O2", "-mfpu=neon"}, "armv7-a", {"neon_ops.c"}},
      {"armeb armv8 crypto", harness::Target::armeb, {"-O1", "-march=armv8-a", "-mfpu=crypto-neon-fp-armv8"}, "armv8-a+crc",
       {"neon_asm.c", "neon_forms.c"}},
      {"arm -O2 vfpv4", harness::Target::arm, {"-O2", "-mfpu=neon-vfpv4"}, "armv7-a", {"fp16.c", "vfp.c"}},
      {"thumb -O1 vfpv3-d16", harness::Target::thumb, {"-mthumb", "-O1", "-mfpu=vfpv3-d16"}, "armv7-a", {"vfp.c"}},
      // ARMv8.2 half precision and ARMv8.3: kesh with no processor named takes every core feature.
      {"arm armv8.3", harness::Target::arm, {"-march=armv8.3-a+fp16", "-mfpu=crypto-neon-fp-armv8"}, "", {"armv8_3.c", "half.c", "half_precision.c"}},
      {"thumb armv8.3", harness::Target::thumb, {"-mthumb", "-march=armv8.3-a+fp16", "-mfpu=crypto-neon-fp-armv8"}, "",
       {"armv8_3.c", "half.c", "half_precision.c"}},
      {"arm -O2 armv8 crypto", harness::Target::arm,
       {"-O2", "-march=armv8-a", "-mfpu=crypto-neon-fp-armv8", "-ffast-math"}, "armv8-a+crc", v8},
      {"thumb -O2 armv8 crypto", harness::Target::thumb,
       {"-mthumb", "-O2", "-march=armv8-a", "-mfpu=crypto-neon-fp-armv8", "-ffast-math"}, "armv8-a+crc", v8},
  };
  harness::Temp_dir dir;
  std::string failures;
  for (const auto& f : flavours) {
    for (const auto& c : neon_corpus) {
      // The list holds std::string and c.name is a C string, so the comparison is by content and
      // not by pointer. Programs that the flavour does not name are passed over before any
      // compiler is started.
      if (std::find(f.sources.begin(), f.sources.end(), c.name) == f.sources.end()) continue;
      std::vector<std::string> s_flags = f.flags;
      s_flags.push_back("-S");
      std::string asm_file = harness::compile(dir, c.name, c.source, f.target, s_flags);
      // The object is built with the flavour's flags untouched and the assembly with a copy that
      // has -S added, so the two runs agree in everything that influences the generated code.
      std::string obj_file = harness::compile(dir, c.name, c.source, f.target, f.flags);
      // The flavour and program are added to the message because many pairs pass through this
      // line, and a bare assertion would not say which one the compiler refused.
      ASSERT_FALSE(asm_file.empty()) << f.name << " " << c.name;
      ASSERT_FALSE(obj_file.empty()) << f.name << " " << c.name;
      std::vector<std::string> options;
      if (f.target == harness::Target::armeb) options.push_back("-EB");
      // Testing the first character tells an empty architecture from a given one. For the ARMv8.3
      // flavours no option is passed, so kesh runs with its default set of instructions; for the
      // others the result is, for example, "-march=armv8-a+crc".
      if (*f.kesh_arch) options.push_back(std::string("-march=") + f.kesh_arch);
      failures += kesh_output_differs(dir, harness::read_file(asm_file), options, obj_file,
                                      std::string(f.name) + " " + c.name);
    }
  }
  // As in the first test, one assertion at the end covers all pairs and prints every labelled
  // difference together.
  EXPECT_EQ(failures, "");
}

namespace {

// Execute-only code for ARMv6-M: the compiler builds every address from its
// four bytes (movs/adds with :upper8_15: ... :lower0_7:).  Only newer
// compilers write these operators; the test needs one of them.
const char* const execute_only_source = R"(extern int g; extern int arr[];
extern void h(void);
void call(void (*f)(void));
static int loc[10];
static const char msg[] = "hello";
int get(void) { return g + loc[3]; }
int* addr(int i) { return &arr[i + 3]; }
void c2(void) { call(h); }
int big(int x) { return x ? 0x12345678 : -1000; }
const char* text(void) { return msg; }
int sw(int x) { switch (x) { case 0: return 3; case 1: return 7; case 2: return 9; case 3: return 1; case 4: return 12; default: return -1; } }
long long mix(long long a, int* p) { static int hidden; hidden += *p; return a * 7 + hidden + loc[9]; }
)";

}  // namespace

// Takes the usual route through kesh_output_differs, with two additions: it looks for a suitable
// compiler by itself, and it rewrites one section directive before kesh sees the text. It does not
// ask harness::have_clang, since having some clang is not enough; what counts is one that accepts
// -mexecute-only for ARMv6-M.
TEST(KeshArm, ExecuteOnlyThumb1OutputMatchesCompilerObjects) {
  std::string compiler;
  // The names are tried from the highest number down, and the first that succeeds is used for all
  // flavours. The probe compiles /dev/null as C and throws the output away, so it tests only
  // whether the flags are accepted. Any other result than status 0 moves on to the next name.
  for (const char* c : {"clang-21", "clang-20", "clang-19", "clang-18", "clang-17"}) {
    auto r = harness::run({c, "--target=thumbv6m-none-eabi", "-mcpu=cortex-m0", "-mexecute-only", "-x", "c", "-S",
                           "-o", "/dev/null", "/dev/null"});
    if (r.status == 0) {
      compiler = c;
      break;
    }
  }
  // An empty name means that none of the five candidates succeeded. The test is then skipped, as
  // there is neither assembly to read nor an object to compare with.
  if (compiler.empty()) GTEST_SKIP() << "no compiler that writes execute-only ARMv6-M code";
  // Target, then the compiler's flags; a big-endian target assembles with -EB.
  const std::vector<std::vector<std::string>> flavours = {{"thumbv6m-none-eabi", "-mcpu=cortex-m0", "-O2"},
                                                          {"thumbv6m-none-eabi", "-march=armv6-m", "-Os"},
                                                          {"thumbv6m-none-eabi", "-mcpu=cortex-m0plus", "-O0"},
                                                          {"thumbebv6m-none-eabi", "-mcpu=cortex-m0", "-O1"}};
  harness::Temp_dir dir;
  // One source file serves all flavours. It is written once, and xo.s and xo.o are made anew from
  // it in each round under the same names.
  dir.write("xo.c", execute_only_source);
  harness::Run_options opts;
  opts.cwd = dir.path();
  std::string failures;
  for (const auto& f : flavours) {
    // The first element of a flavour is the bare target and is joined to its option here; the rest
    // are flags that are passed as they stand. -fno-addrsig keeps clang's address-significance
    // table out of both outputs, and -nostdinc makes the run independent of installed headers,
    // which the source does not include.
    std::vector<std::string> cc = {compiler, "--target=" + f[0], "-mexecute-only", "-fno-addrsig", "-nostdinc"};
    cc.insert(cc.end(), f.begin() + 1, f.end());
    // Both commands start from the same vector and differ only in -S against -c and in the output
    // name, so the two outputs describe the same generated code.
    auto to_s = cc, to_o = cc;
    to_s.insert(to_s.end(), {"-S", "xo.c", "-o", "xo.s"});
    to_o.insert(to_o.end(), {"-c", "xo.c", "-o", "xo.o"});
    // Both runs finish before either status is looked at. The assertions then stop the test with
    // the compiler's own messages, since neither file can be replaced by anything else.
    auto a = harness::run(to_s, opts), b = harness::run(to_o, opts);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The execute-only code section is written with the section-flag letter
    // "y" and a unique id, neither of which kesh reads: the same section with
    // its flags as a number.
    std::string text = harness::read_file(dir.file("xo.s"));
    // The number spells out the letters: 0x2 for "a" (allocated), 0x4 for "x" (executable) and
    // 0x20000000 for "y" (execute-only), together 0x20000006. The 0x4 matters to the comparison as
    // well, because mapping_symbols ignores sections without SHF_EXECINSTR and would find none of
    // kesh's code marks.
    const std::string from = "\"axy\",%progbits,unique,0", to = "\"0x20000006\",%progbits";
    // Each round searches from the start of the text again. The loop ends because the replacement
    // does not contain the text searched for. If the compiler writes the directive in another
    // form, nothing is replaced and kesh receives it unchanged.
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    // Makes sure that the compiler really built addresses from single bytes. Without this check, a
    // compiler that loaded them in another way could let the test pass although the operators it
    // is meant to cover did not occur.
    ASSERT_NE(text.find(":lower0_7:"), std::string::npos);
    std::vector<std::string> options;
    // The byte order is read from the target's name by a prefix test: "thumbebv6m-none-eabi"
    // matches and "thumbv6m-none-eabi" does not. No architecture is passed to kesh in this test.
    if (f[0].rfind("thumbeb", 0) == 0) options.push_back("-EB");
    // The reference is the compiler's object as it was written; only kesh's input was edited. The
    // label uses three elements, so a flavour with fewer than two flags would read past the end of
    // its vector.
    failures += kesh_output_differs(dir, text, options, dir.file("xo.o"),
                                    f[0] + " " + f[1] + " " + f[2]);
  }
  EXPECT_EQ(failures, "");
}

// Goes beyond comparing bytes: a complete program is assembled by kesh, linked with the C library
// and run under emulation, once as ARM and once as Thumb code. It shows that calls, data
// references, 64-bit arithmetic and symbol types work together through the linker.
TEST(KeshArm, AssembledProgramsLinkAndRun) {
  if (!harness::have_clang() || !harness::have_arm_sysroot() || !harness::have_qemu_arm())
    GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  const char* program =
      "#include <stdio.h>\n"
      "static double scale(double x, int n) { return x * n + 0.25; }\n"
      // No 64-bit division: its run-time helper is in no library the
      // test links.
      "long long mix(long long a, long long b) { return a * (b | 1) + (a >> 7); }\n"
      // The top half of a and the bottom half of b, written in assembly
      // below (the compiler prints pkhtb without a shift as pkhbt).
      "unsigned pk(unsigned a, unsigned b);\n"
      "int main(int argc, char** argv) { (void)argv;\n"
      "  int s = 0; for (int i = 0; i < 100; ++i) s += i * argc;\n"
      "  printf(\"%d %.2f %lld %x\\n\", s, scale(1.5, s), mix(123456789012LL, s),\n"
      "         pk(0x11112222u * argc, 0x3333c444u * argc));\n"
      "  return 0; }\n";
  // With argc equal to 1 the sum of 0 to 99 is 4950, and 1.5 * 4950 + 0.25 is 7425.25. For mix,
  // 4950 | 1 is 4951; 123456789012 * 4951 gives 611234562398412, and adding 123456789012 >> 7,
  // which is 964506164, gives 611235526904576. The last value joins the top half of 0x11112222 to
  // the bottom half of 0x3333c444.
  const std::string expected = "4950 7425.25 611235526904576 1111c444\n";
  for (auto target : {harness::Target::arm, harness::Target::thumb}) {
    // Each target gets a directory of its own, so the object and program of the ARM round cannot
    // be taken up by the Thumb round, which uses the same names.
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", "-S"};
    if (target == harness::Target::thumb) flags.insert(flags.begin(), "-mthumb");
    std::string s = harness::compile(dir, "p.c", program, target, flags);
    ASSERT_FALSE(s.empty());
    // The hand-written function is appended to the compiler's text. It switches to .text first
    // because that text may end in another section. In the Thumb round .thumb_func marks pk as
    // Thumb code, so that a call through the linker enters it in the right state. The type is set
    // to function for the same reason: linkers treat functions and plain labels differently when
    // the instruction set may change.
    dir.write("p.s", harness::read_file(s) + "\t.text\n\t.globl pk\n\t.type pk, %function\n" +
                         (target == harness::Target::thumb ? "\t.thumb\n\t.thumb_func\n" : "\t.arm\n") +
                         "pk:\tpkhtb r0, r0, r1\n\tbx lr\n");
    harness::Run_options opts;
    opts.cwd = dir.path();
    // No architecture is named, so kesh works with its default instruction set, unlike in the
    // comparison test above.
    auto r = harness::run({"kesh", "-o", "p.o", "p.s"}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string L = harness::arm_libdir();
    // The order of the start-up files is fixed by convention: crt1.o supplies the entry point that
    // calls main, crti.o opens the initialisation sections and crtn.o closes them, so crti.o must
    // come before the program and crtn.o last. Only the C library is linked, so a program that
    // needs the compiler's run-time helpers would fail here with undefined symbols.
    r = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "p", L + "/crt1.o",
                      L + "/crti.o", "p.o", "-L" + L, "-lc", L + "/crtn.o"},
                     opts);
    ASSERT_EQ(r.status, 0) << r.err;
    // The program gets no arguments besides its own name, so argc is 1. The expected text depends
    // on that, as argc is a factor in the sum and in both arguments of pk.
    auto run = harness::run_arm({dir.file("p")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
  }
}

// A freestanding program of Neon, ARMv8 rounding, cryptography and CRC32
// work, assembled by kesh, linked statically and run: each check compares a
// Neon result with plain C, the two sums are the AES round and the CRC32
// worked out apart from the compiler.
TEST(KeshArm, NeonProgramRuns) {
  // No sysroot is asked for, in contrast to the tests that link the C library: the program brings
  // its own _start, talks to the kernel through svc and includes only the header that comes with
  // the compiler.
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  const char* program = R"(#include <arm_neon.h>
static void out(const char* s, int n) { register int r0 __asm__("r0") = 1; register const char* r1 __asm__("r1") = s;
  register int r2 __asm__("r2") = n; register int r7 __asm__("r7") = 4;
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory"); }
static void quit(int c) { register int r0 __asm__("r0") = c; register int r7 __asm__("r7") = 1;
  __asm__ volatile("svc #0" :: "r"(r0), "r"(r7)); for (;;) {} }
static unsigned char a8[64], b8[64];
static short s16[32];
static float f32[16];
static char line[64];
static int pos;
static void put(int ok) { line[pos++] = ok ? '1' : '0'; }
void _start(void) {
  for (int i = 0; i < 64; ++i) { a8[i] = (unsigned char)(i * 37 + 11); b8[i] = (unsigned char)(i * 91 + 5); }
  for (int i = 0; i < 32; ++i) s16[i] = (short)(i * 1234 - 17000);
  for (int i = 0; i < 16; ++i) f32[i] = (float)i * 1.75f - 9.5f;
  uint8x16_t va = vld1q_u8(a8), vb = vld1q_u8(b8);
  uint8x16_t mx = vmaxq_u8(va, vb), ab = vabdq_u8(va, vb), qa = vqaddq_u8(va, vb);
  int ok;
  uint8_t m[16], d[16], q[16]; vst1q_u8(m, mx); vst1q_u8(d, ab); vst1q_u8(q, qa);
  ok = 1; for (int i = 0; i < 16; ++i) ok &= m[i] == (a8[i] > b8[i] ? a8[i] : b8[i]); put(ok);
  ok = 1; for (int i = 0; i < 16; ++i) ok &= d[i] == (a8[i] > b8[i] ? a8[i] - b8[i] : b8[i] - a8[i]); put(ok);
  ok = 1; for (int i = 0; i < 16; ++i) ok &= q[i] == (a8[i] + b8[i] > 255 ? 255 : a8[i] + b8[i]); put(ok);
  int16x4_t h = vld1_s16(s16); int32x4_t w = vmull_s16(h, vld1_s16(s16 + 4)); int32_t wv[4]; vst1q_s32(wv, w);
  ok = 1; for (int i = 0; i < 4; ++i) ok &= wv[i] == s16[i] * s16[i + 4]; put(ok);
  int16x4_t n = vqrshrn_n_s32(w, 9); int16_t nv[4]; vst1_s16(nv, n);
  ok = 1; for (int i = 0; i < 4; ++i) { int v = (wv[i] + 256) >> 9; v = v > 32767 ? 32767 : v < -32768 ? -32768 : v; ok &= nv[i] == v; } put(ok);
  float32x4_t fv = vld1q_f32(f32); float32x4_t fr = vmlaq_lane_f32(fv, fv, vget_low_f32(fv), 1); float frv[4]; vst1q_f32(frv, fr);
  ok = 1; for (int i = 0; i < 4; ++i) ok &= frv[i] == f32[i] + f32[i] * f32[1]; put(ok);
  uint8x8x2_t tb = {{vld1_u8(a8), vld1_u8(a8 + 8)}}; uint8x8_t idx = vand_u8(vld1_u8(b8), vdup_n_u8(15)); uint8_t tv[8]; vst1_u8(tv, vtbl2_u8(tb, idx));
  ok = 1; for (int i = 0; i < 8; ++i) ok &= tv[i] == a8[b8[i] & 15]; put(ok);
  uint8x8x3_t l3 = vld3_u8(a8); uint8_t l3v[8]; vst1_u8(l3v, vadd_u8(l3.val[0], l3.val[2]));
  ok = 1; for (int i = 0; i < 8; ++i) ok &= l3v[i] == (uint8_t)(a8[3 * i] + a8[3 * i + 2]); put(ok);
  int32x4_t rz = vcvtaq_s32_f32(fv); int32_t rzv[4]; vst1q_s32(rzv, rz);
  ok = 1; for (int i = 0; i < 4; ++i) { float x = f32[i]; int r = (int)(x < 0 ? x - 0.5f : x + 0.5f); ok &= rzv[i] == r; } put(ok);
  uint8x16_t aes = vaesmcq_u8(vaeseq_u8(va, vb)); uint8_t aesv[16]; vst1q_u8(aesv, aes);
  unsigned sum = 0; for (int i = 0; i < 16; ++i) sum = sum * 31 + aesv[i];
  unsigned c = __builtin_arm_crc32w(0xffffffffu, 0x12345678u);
  line[pos++] = ' ';
  static const char hx[] = "0123456789abcdef";
  for (int i = 28; i >= 0; i -= 4) line[pos++] = hx[(sum >> i) & 15];
  line[pos++] = ' ';
  for (int i = 28; i >= 0; i -= 4) line[pos++] = hx[(c >> i) & 15];
  line[pos++] = '\n';
  out(line, pos);
  quit(0);
}
)";
  // The same source and the same expected line are used for both instruction sets, since the
  // results must not depend on the encoding. The trace names the one that is running, because the
  // assertions inside do not.
  for (auto target : {harness::Target::arm, harness::Target::thumb}) {
    SCOPED_TRACE(target == harness::Target::arm ? "arm" : "thumb");
    harness::Temp_dir dir;
    // -ffreestanding goes with a program that has no C library and starts at _start, and -fno-pic
    // with static linking at a fixed address. The processor and unit have to be named, as the AES
    // and CRC32 intrinsics are not available without them.
    std::vector<std::string> flags = {"-march=armv8-a", "-mfpu=crypto-neon-fp-armv8", "-fno-pic", "-ffreestanding", "-S"};
    if (target == harness::Target::thumb) flags.insert(flags.begin(), "-mthumb");
    std::string s = harness::compile(dir, "neon.c", program, target, flags);
    ASSERT_FALSE(s.empty());
    harness::Run_options opts;
    opts.cwd = dir.path();
    // The compiler's ARMv8-A has CRC32; kesh's takes it as the crc extension.
    auto r = harness::run({"kesh", "-march=armv8-a+crc", "-o", "neon.o", s}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    // Neither start-up files nor libraries are given, so the entry point has to be named. An
    // undefined symbol, for instance a call to memcpy put in by the compiler, would show up here
    // as a link error.
    r = harness::run({"jex.vantor", "-static", "-e", "_start", "-o", "neon", "neon.o"}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    auto run = harness::run_arm({dir.file("neon")});
    // The program ends with quit(0) whatever its checks found. Status 0 therefore says only that
    // it ran to its end without a crash or an illegal instruction; the results are in the text.
    EXPECT_EQ(run.status, 0);
    // The nine digits stand for the nine checks in program order: maximum, absolute difference,
    // saturating add, widening multiply, rounding narrowing shift, multiply-accumulate by lane,
    // table lookup, three-way interleaved load and conversion with rounding. A 0 at some position
    // thus points to the operation that failed. After them come the sum over the AES result and
    // the CRC32, each as eight hex digits.
    EXPECT_EQ(run.out, "111111111 3bf9ae1b 5092782d\n");
  }
}

// C++ with inline functions, templates and virtual functions: every inline
// function is a COMDAT group holding its code and its unwind index.  The
// program links and runs whether kesh or the compiler made the objects, or
// each made half of them (the groups of one object then replace the
// other's), and the linker has nothing to warn about.
TEST(KeshArm, CxxProgramsWithGroupsLinkAndRun) {
  // All three tools are needed: clang to make the assembly and the reference objects, the sysroot
  // for the start-up files and the C library, and the emulator to run the result.
  if (!harness::have_clang() || !harness::have_arm_sysroot() || !harness::have_qemu_arm())
    GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // Both source files begin with this text, so both objects hold their own copies of the inline
  // functions, templates and virtual members that they use. Those duplicates are what the linker
  // has to merge.
  const std::string header = R"(#include <stddef.h>
struct Shape {
  virtual ~Shape() {}
  virtual int area() const = 0;
  virtual int sides() const { return 0; }
};
template <int W, int H> struct Rect : Shape {
  int area() const override { return W * H; }
  int sides() const override { return 4; }
};
struct Tri : Shape {
  int b, h;
  Tri(int b_, int h_) : b(b_), h(h_) {}
  int area() const override { return b * h / 2; }
  int sides() const override { return 3; }
};
template <typename T> inline T twice(T v) { return v + v; }
inline int total(Shape** s, int n) { int t = 0; for (int i = 0; i < n; ++i) t += s[i]->area() + s[i]->sides(); return t; }
Shape* make(int k);
)";
  // The printed total can be worked out by hand. Rect<2, 3> gives 6 + 4 = 10, Rect<3, 6> gives 18
  // + 4 = 22 and Tri(5, 6) gives 15 + 3 = 18, together 50. twice(5) adds 10 and twice<long>(7)
  // adds 14, which makes 74.
  const std::string main_cc = header + R"(extern "C" int printf(const char*, ...);
int main() {
  Shape* s[3] = {make(0), make(1), make(2)};
  int t = total(s, 3) + twice(5) + twice<long>(7);
  printf("total %d\n", t);
  for (Shape* p : s) delete p;
  return 0;
}
)";
  // Since only the C library is linked, this file supplies what a C++ run-time library would:
  // operator new and both forms of operator delete on top of malloc and free, and
  // __cxa_pure_virtual for the table slot of a pure virtual function. The function again makes
  // this object use total and twice as well, so the two objects have those groups in common.
  const std::string make_cc = header + R"(extern "C" void* malloc(size_t);
extern "C" void free(void*);
void* operator new(size_t n) { return malloc(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
extern "C" void __cxa_pure_virtual() { for (;;) {} }
Shape* make(int k) {
  if (k == 0) return new Rect<2, 3>;
  if (k == 1) return new Rect<3, 6>;
  return new Tri(5, 6);
}
int again(Shape** s) { return total(s, 2) + twice(1); }
)";
  for (auto target : {harness::Target::arm, harness::Target::thumb}) {
    SCOPED_TRACE(target == harness::Target::arm ? "arm" : "thumb");
    harness::Temp_dir dir;
    harness::Run_options opts;
    opts.cwd = dir.path();
    // Without exceptions and run-time type information the objects need no personality routine and
    // no type descriptors, both of which would come from a C++ library that is not on the link
    // line.
    std::vector<std::string> flags = {"-O1", "-fno-exceptions", "-fno-rtti"};
    if (target == harness::Target::thumb) flags.insert(flags.begin(), "-mthumb");
    // Counts the unwind indexes that belong to a group, over both objects of the current target.
    // It starts again at zero for each target, so the Thumb round cannot pass on the strength of
    // the ARM round.
    unsigned grouped = 0;
    for (const char* name : {"main", "make"}) {
      std::string src = std::string(name) + ".cc";
      // A reference is bound here, so the long source text is not copied. The choice depends on
      // the name built one line earlier, and a third name in the list would get the text of
      // make.cc.
      const std::string& text = src == "main.cc" ? main_cc : make_cc;
      std::string own = harness::compile(dir, src, text, target, flags);
      auto s_flags = flags;
      s_flags.push_back("-S");
      std::string s = harness::compile(dir, src, text, target, s_flags);
      ASSERT_FALSE(own.empty());
      ASSERT_FALSE(s.empty());
      // The compiler's object is renamed to follow the pattern used by the link step, main.own.o
      // beside main.kesh.o. That step puts the file names together from the words "own" and
      // "kesh", so the two must stay in agreement. A failed rename stops the test before a missing
      // file can confuse the linker.
      ASSERT_EQ(std::rename(own.c_str(), dir.file(std::string(name) + ".own.o").c_str()), 0);
      auto r = harness::run({"kesh", "-march=armv7-a", "-o", std::string(name) + ".kesh.o", s}, opts);
      ASSERT_EQ(r.status, 0) << r.err;
      // Each group section comes before its members; a grouped unwind
      // index keeps its link order and its link to the code.
      Mini_elf e = Mini_elf::load(dir.file(std::string(name) + ".kesh.o"));
      ASSERT_EQ(e.error(), "");
      const auto& secs = e.sections();
      // The loop looks at every section of kesh's object and applies two separate checks: one to
      // group sections, one to unwind indexes that are members of a group. The index i matters, as
      // the first check compares positions in the section table.
      for (size_t i = 0; i < secs.size(); ++i) {
        const auto& g = secs[i];
        // The content of a group section is a row of 32-bit words: a flag word first, then the
        // section numbers of the members. The inner loop therefore starts at byte 4, and its bound
        // leaves out an incomplete word at the end.
        if (g.hdr.sh_type == elf::SHT_GROUP)
          for (size_t k = 4; k + 4 <= g.data.size(); k += 4) {
            // The words are read in the byte order of the object and not of the machine running
            // the test. A member number must be greater than i, so a group at index 5 may list
            // section 6 but not section 4; a linker that reads the table from the front then knows
            // the group before it meets its members.
            uint32_t m = elf::Byte_order{e.big_endian()}.r32(g.data.data() + k);
            EXPECT_GT(m, i) << "group " << i << " lists earlier section " << m;
          }
        // An unwind index without SHF_GROUP belongs to an ordinary function and is passed over.
        // Those in a group need closer attention: when the linker drops a duplicate function, the
        // index entries that describe it have to go with it.
        if (g.hdr.sh_type == elf::SHT_ARM_EXIDX && (g.hdr.sh_flags & elf::SHF_GROUP)) {
          ++grouped;
          EXPECT_TRUE(g.hdr.sh_flags & elf::SHF_LINK_ORDER) << g.name;
          // An assertion is used because the next line uses sh_link as an index; with a value out
          // of range, that line would read outside the vector.
          ASSERT_LT(g.hdr.sh_link, secs.size());
          // The name of the index section is ".ARM.exidx" followed by the name of the code section
          // it describes, so for ".text.f" it must be ".ARM.exidx.text.f". Building the name from
          // the linked section shows that sh_link points to the matching code and not just to some
          // valid section.
          EXPECT_EQ(".ARM.exidx" + secs[g.hdr.sh_link].name, g.name);
        }
      }
    }
    // The checks in the loop apply only to sections that are present. If kesh wrote no grouped
    // unwind index at all, they would pass without having examined anything; this count rules that
    // out.
    EXPECT_GT(grouped, 0u);
    std::string L = harness::arm_libdir();
    // The first word selects who assembled main and the second who assembled make. The two mixed
    // pairs are both needed, as they swap which assembler's copy stands first on the link line.
    // Only the first element spells out std::pair; the braces after it take the same type.
    for (auto [first, second] : {std::pair{"kesh", "kesh"}, {"own", "own"}, {"kesh", "own"}, {"own", "kesh"}}) {
      std::string label = std::string(first) + "+" + second;
      auto r = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "prog", L + "/crt1.o",
                             L + "/crti.o", std::string("main.") + first + ".o", std::string("make.") + second + ".o",
                             "-L" + L, "-lc", L + "/crtn.o"},
                            opts);
      // Must stop the test, because prog is written under the same name for all four pairs. Going
      // on after a failed link could run the program of the previous pair and report success for
      // the wrong one.
      ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
      // A successful link is not enough: the error output has to be empty too. A linker may merely
      // warn, and still return 0, when a kept section refers to one that was dropped with its
      // group.
      EXPECT_EQ(r.err, "") << label;
      auto run = harness::run_arm({dir.file("prog")});
      EXPECT_EQ(run.status, 0) << label;
      // The same total is expected from all four pairs, since the copies of an inline function
      // must be interchangeable whoever assembled them. The label shows which pair went wrong, and
      // the trace above adds the instruction set.
      EXPECT_EQ(run.out, "total 74\n") << label;
    }
  }
}
