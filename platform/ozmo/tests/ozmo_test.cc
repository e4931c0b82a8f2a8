// libozmo against real inputs: Debian's ARM C library, clang objects,
// objects and archives written here, and malformed files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <ranges>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "ozmo/ozmo.h"

using harness::Mini_elf;
using harness::Temp_dir;

namespace {

struct Closer {
  void operator()(ozmo* f) const { ozmo_close(f); }
};
using Handle = std::unique_ptr<ozmo, Closer>;

// Tests above the definitions use these functions, so they are declared here. The default for
// target stands on this declaration and may not be repeated at the definition; null means the
// input's own target.
bool copy_file(ozmo* in, const std::string& out_path, const char* target = nullptr);
void expect_same_copy(const Mini_elf& a, const Mini_elf& b);
std::set<std::string> groups_of(const Mini_elf& e);

// The bound is in bytes. With 8-byte pointers a bound of 40 gives 5 slots and one spare; if 4
// symbols are then read, the result is cut to 5 entries, the 4 symbols and a null. Callers
// therefore test an entry for null or count size() - 1 symbols. A negative bound gives an empty
// vector, with no null entry.
std::vector<ozmo_symbol*> symbols_of(ozmo* f) {
  long need = ozmo_get_symtab_upper_bound(f);
  EXPECT_GE(need, 0) << ozmo_errmsg(ozmo_get_error());
  if (need < 0) return {};
  std::vector<ozmo_symbol*> syms(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
  long n = ozmo_canonicalize_symtab(f, syms.data());
  EXPECT_GE(n, 0);
  syms.resize(static_cast<size_t>(std::max(n, 0L)) + 1);
  return syms;
}

// Unlike symbols_of, the result holds exactly the relocations read, with no null at the end. syms
// has to be the table of the same file, since a relocation names its symbol through a slot that
// check_object_against_elf compares with that table.
std::vector<ozmo_reloc*> relocs_of(ozmo* f, ozmo_section* s, ozmo_symbol** syms) {
  long need = ozmo_get_reloc_upper_bound(f, s);
  EXPECT_GE(need, 0);
  if (need < 0) return {};
  std::vector<ozmo_reloc*> r(static_cast<size_t>(need) / sizeof(ozmo_reloc*) + 1);
  long n = ozmo_canonicalize_reloc(f, s, r.data(), syms);
  EXPECT_GE(n, 0);
  r.resize(static_cast<size_t>(std::max(n, 0L)));
  return r;
}

// Position 0 is the start of the member and not of the archive around it, so the bytes form a
// complete ELF image that Mini_elf can parse by itself. The call moves the member's file position.
std::string member_image(ozmo* m) {
  std::string img(static_cast<size_t>(ozmo_get_file_size(m)), '\0');
  ozmo_seek(m, 0, SEEK_SET);
  EXPECT_EQ(ozmo_bread(img.data(), img.size(), m), img.size());
  return img;
}

// One object's canonical form against the ELF data itself.
void check_object_against_elf(ozmo* f, const Mini_elf& e, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(e.error().empty()) << e.error();
  // Every section but the tables that the canonical form folds away.
  std::map<unsigned, ozmo_section*> by_idx;
  // Keyed by the section's number in the file, because folded tables are missing from the list and
  // a section's place in it does not give its number.
  for (ozmo_section* s = f->sections; s; s = s->next) by_idx[s->elf.this_idx] = s;
  // Index 0 is the null section, so 0 stands for no symbol table. In a stripped shared library the
  // relocation sections link to .dynsym, whose number is not 0, and so they are compared below as
  // ordinary sections.
  unsigned symtab = 0;
  for (size_t i = 1; i < e.sections().size(); ++i)
    if (e.sections()[i].hdr.sh_type == elf::SHT_SYMTAB) symtab = static_cast<unsigned>(i);
  for (size_t i = 1; i < e.sections().size(); ++i) {
    const harness::Elf_section& es = e.sections()[i];
    unsigned t = es.hdr.sh_type;
    // Three kinds are folded: the symbol table, string tables that are not loaded, and relocation
    // sections that link to the symbol table. A loaded string table such as .dynstr must appear as
    // a section, which is why SHF_ALLOC is tested.
    bool folded = t == elf::SHT_SYMTAB || (t == elf::SHT_STRTAB && !(es.hdr.sh_flags & elf::SHF_ALLOC)) ||
                  ((t == elf::SHT_REL || t == elf::SHT_RELA) && es.hdr.sh_link == symtab);
    auto it = by_idx.find(static_cast<unsigned>(i));
    if (folded) {
      EXPECT_TRUE(it == by_idx.end() || t == elf::SHT_STRTAB) << es.name;
      continue;
    }
    ASSERT_NE(it, by_idx.end()) << es.name;
    ozmo_section* s = it->second;
    EXPECT_EQ(es.name, s->name);
    EXPECT_EQ(es.hdr.sh_size, s->size) << es.name;
    EXPECT_EQ(es.hdr.sh_addr, s->vma) << es.name;
    EXPECT_EQ((es.hdr.sh_flags & elf::SHF_ALLOC) != 0, (s->flags & OZMO_SEC_ALLOC) != 0) << es.name;
    EXPECT_EQ((es.hdr.sh_flags & elf::SHF_EXECINSTR) != 0, (s->flags & OZMO_SEC_CODE) != 0) << es.name;
    EXPECT_EQ(t != elf::SHT_NOBITS, (s->flags & OZMO_SEC_HAS_CONTENTS) != 0) << es.name;
    // A NOBITS section has a size but no bytes in the file, so its contents are not asked for, and
    // neither are those of an empty section.
    if (t != elf::SHT_NOBITS && es.hdr.sh_size) {
      std::string got(static_cast<size_t>(s->size), '\0');
      ASSERT_TRUE(ozmo_get_section_contents(f, s, got.data(), 0, s->size)) << es.name;
      EXPECT_EQ(es.data, got) << es.name;
    }
  }
  std::vector<harness::Elf_symbol> esyms = e.symbols();
  std::vector<ozmo_symbol*> syms = symbols_of(f);
  // ELF's symbol 0 is a null entry with no canonical counterpart, and syms ends in a null of its
  // own, so both sides drop one. From here ELF symbol i pairs with syms[i - 1]: 5 ELF symbols
  // match syms[0] to syms[3].
  ASSERT_EQ(esyms.empty() ? 0 : esyms.size() - 1, syms.size() - 1);
  for (size_t i = 1; i < esyms.size(); ++i) {
    const harness::Elf_symbol& es = esyms[i];
    const ozmo_symbol* y = syms[i - 1];
    if (es.type() != elf::STT_SECTION) {
      EXPECT_EQ(es.name, y->name);
    }
    uint64_t v = es.sym.st_value;
    // Section index 0xfff2 marks a common symbol. ELF keeps its alignment in st_value and its size
    // in st_size, while the canonical value is the size: common_thing in write_sample has size 16
    // and alignment 8, so st_value is 8 and y->value 16.
    if (es.sym.st_shndx == 0xfff2) {
      EXPECT_TRUE(ozmo_is_com_section(y->section));
      EXPECT_EQ(es.sym.st_size, y->value);
    } else {
      bool func = es.type() == elf::STT_FUNC || es.type() == elf::STT_ZOV_IFUNC;
      // A Thumb function's address has bit 0 set in the file; the canonical value has it clear. f
      // in write_sample is stored as 5 and read as 4.
      if (func) v &= ~uint64_t(1);
      EXPECT_EQ(v, y->value) << es.name;
      if (es.sym.st_shndx == 0) {
        EXPECT_TRUE(ozmo_is_und_section(y->section)) << es.name;
      }
      if (es.sym.st_shndx > 0 && es.sym.st_shndx < 0xff00) {
        EXPECT_EQ(es.sym.st_shndx, y->section->elf.this_idx) << es.name;
      }
    }
    EXPECT_EQ(es.bind() == elf::STB_LOCAL, (y->flags & OZMO_SYM_LOCAL) != 0) << es.name;
    EXPECT_EQ(es.bind() == elf::STB_WEAK, (y->flags & OZMO_SYM_WEAK) != 0) << es.name;
    EXPECT_EQ(es.type() == elf::STT_FUNC || es.type() == elf::STT_ZOV_IFUNC, (y->flags & OZMO_SYM_FUNCTION) != 0)
        << es.name;
  }
  for (ozmo_section* s = f->sections; s; s = s->next) {
    std::vector<harness::Elf_reloc> er;
    // A relocation section names the section it applies to in sh_info. Those linked to another
    // symbol table, such as the dynamic ones, are skipped here, as they are not part of a
    // section's canonical relocations.
    for (size_t k = 1; k < e.sections().size(); ++k) {
      const elf::Shdr& h = e.sections()[k].hdr;
      if ((h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) && h.sh_link == symtab &&
          h.sh_info == s->elf.this_idx)
        er = e.relocs(k);
    }
    std::vector<ozmo_reloc*> r = relocs_of(f, s, syms.data());
    ASSERT_EQ(er.size(), r.size()) << s->name;
    EXPECT_EQ(!er.empty(), (s->flags & OZMO_SEC_RELOC) != 0) << s->name;
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(er[k].rel.r_offset, r[k]->address);
      ASSERT_NE(r[k]->howto, nullptr);
      EXPECT_EQ(er[k].rel.r_type, r[k]->howto->type);
      EXPECT_EQ(static_cast<uint64_t>(er[k].rel.r_addend), r[k]->addend);
      // Symbol 0 means that the relocation has no symbol, and its slot then leads to a symbol of
      // the absolute section. The others are shifted by the missing null entry: r_sym 3 is
      // syms[2].
      if (er[k].rel.r_sym == 0) {
        EXPECT_TRUE(ozmo_is_abs_section((*r[k]->symbol_slot)->section));
      } else {
        EXPECT_EQ(syms[er[k].rel.r_sym - 1], *r[k]->symbol_slot);
      }
    }
  }
}

// Goes through the archive by two routes: member by member, comparing each object with its ELF
// data and noting what it defines, then through the symbol index, where an entry must lead to a
// noted member that defines the name. The thresholds of 100 keep an empty walk from passing.
void check_library(const std::string& path) {
  Handle a(ozmo_openr(path.c_str(), nullptr));
  ASSERT_TRUE(a) << path << ": " << ozmo_errmsg(ozmo_get_error());
  ASSERT_TRUE(ozmo_check_format(a.get(), ozmo_archive));
  EXPECT_TRUE(a->has_armap);
  unsigned members = 0;
  std::set<std::string> defined;  // global symbols the members define
  std::map<uint64_t, std::string> member_at;
  for (ozmo* m = ozmo_openr_next_archived_file(a.get(), nullptr); m;
       m = ozmo_openr_next_archived_file(a.get(), m)) {
    ++members;
    ASSERT_TRUE(ozmo_check_format(m, ozmo_object)) << m->filename << ": " << ozmo_errmsg(ozmo_get_error());
    EXPECT_STREQ(ozmo_get_target(m), "elf32-littlearm");
    EXPECT_EQ(ozmo_get_arch(m), ozmo_arch_arm);
    Mini_elf e(member_image(m));
    check_object_against_elf(m, e, path + "(" + m->filename + ")");
    // An assertion that fails in a helper leaves only that helper, so the walk has to stop itself
    // here.
    if (testing::Test::HasFatalFailure()) return;
    member_at[m->proxy_origin] = m->filename;
    // The key joins member and symbol, as in "printf.o:printf", because a weak symbol may be
    // defined in more than one member.
    for (ozmo_symbol* y : symbols_of(m))
      if (y && (y->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) && !ozmo_is_und_section(y->section))
        defined.insert(std::string(m->filename) + ":" + y->name);
  }
  // The walk returns null both at the end and on failure; the error code tells which it was.
  EXPECT_EQ(ozmo_get_error(), ozmo_error_no_more_archived_files);
  EXPECT_GT(members, 100u);
  // The index names members that define the symbol.
  ozmo_archive_symbol* c;
  unsigned n = 0;
  for (ozmo_symindex i = ozmo_get_next_mapent(a.get(), OZMO_NO_MORE_SYMBOLS, &c); i != OZMO_NO_MORE_SYMBOLS;
       i = ozmo_get_next_mapent(a.get(), i, &c), ++n) {
    // Checked before member_at is indexed, because operator[] would insert an empty name for an
    // unknown offset.
    ASSERT_TRUE(member_at.count(c->file_offset)) << c->name;
    EXPECT_TRUE(defined.count(member_at[c->file_offset] + ":" + c->name)) << c->name;
  }
  EXPECT_GT(n, 100u);
}

TEST(OzmoLibrary, EveryMemberOfLibcAndLibmAgreesWithTheElfData) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  // Read into memory; mapped with each member's names taken into its
  // handle (the string tables at their place inside the archive); and so
  // mapped with the descriptor kept, the headers, names and symbols then
  // read by it, not through the mapping.
  enum Mode { read, mapped, by_descriptor };
  // These switches belong to the library and not to one handle, so they would stay on after the
  // files are closed. The destructor turns them off at the end of a round, also when check_library
  // returned early, so that later tests start without them. The read mode has all three off,
  // mapped has the first two on, and by_descriptor has all three on.
  struct Reading {
    explicit Reading(Mode m) {
      ozmo_set_map_input_files(m != read);
      ozmo_set_copy_mapped_names(m != read);
      ozmo_set_keep_input_descriptors(m == by_descriptor);
    }
    ~Reading() {
      ozmo_set_map_input_files(false);
      ozmo_set_copy_mapped_names(false);
      ozmo_set_keep_input_descriptors(false);
    }
  };
  for (Mode mode : {read, mapped, by_descriptor}) {
    SCOPED_TRACE(mode == read ? "read" : mode == mapped ? "mapped" : "by descriptor");
    Reading reading(mode);
    check_library(harness::arm_libdir() + "/libc.a");
    check_library(harness::arm_libdir() + "/libm.a");
  }
}

// Debian builds its archives deterministically, so a deterministic rewrite
// through the layer (members, symbol index, long names) gives the same bytes.
TEST(OzmoLibrary, DeterministicRewriteOfLibcAndLibmIsByteIdentical) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Temp_dir dir;
  for (const char* lib : {"libc.a", "libm.a"}) {
    SCOPED_TRACE(lib);
    std::string path = harness::arm_libdir() + "/" + lib, out = dir.file(lib);
    Handle a(ozmo_openr(path.c_str(), nullptr));
    ASSERT_TRUE(a && ozmo_check_format(a.get(), ozmo_archive));
    ozmo* head = nullptr;
    // tail holds the address of the link to fill next: first head, then archive_next of the member
    // just added. That chains the members in archive order without a special case for the first.
    ozmo** tail = &head;
    for (ozmo* m = ozmo_openr_next_archived_file(a.get(), nullptr); m; m = ozmo_openr_next_archived_file(a.get(), m)) {
      *tail = m;
      tail = &m->archive_next;
    }
    ozmo* o = ozmo_openw(out.c_str(), ozmo_get_target(a.get()));
    ASSERT_TRUE(o && ozmo_set_format(o, ozmo_archive));
    o->has_armap = true;
    o->flags |= OZMO_DETERMINISTIC_OUTPUT;
    // The chained members belong to a, which is declared before the output is opened and closes
    // when the round ends, after the output has been closed.
    ASSERT_TRUE(ozmo_set_archive_head(o, head));
    ASSERT_TRUE(ozmo_close(o)) << ozmo_errmsg(ozmo_get_error());
    // EXPECT_TRUE over a comparison, unlike EXPECT_EQ, does not print two whole libraries when
    // they differ.
    EXPECT_TRUE(harness::read_file(out) == harness::read_file(path));
  }
}

TEST(OzmoLibrary, EveryMemberOfLibcCopiesUnchanged) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Temp_dir dir;
  std::string out = dir.file("member.o");
  Handle a(ozmo_openr((harness::arm_libdir() + "/libc.a").c_str(), nullptr));
  ASSERT_TRUE(a && ozmo_check_format(a.get(), ozmo_archive));
  unsigned n = 0;
  // Members go out one at a time to the same path, so a copy has to be compared before the next is
  // written. The loop ends at the first member that fails, whether the failure was fatal or not.
  for (ozmo* m = ozmo_openr_next_archived_file(a.get(), nullptr); m; m = ozmo_openr_next_archived_file(a.get(), m)) {
    SCOPED_TRACE(m->filename);
    ASSERT_TRUE(ozmo_check_format(m, ozmo_object));
    ASSERT_TRUE(copy_file(m, out)) << ozmo_errmsg(ozmo_get_error());
    expect_same_copy(Mini_elf(member_image(m)), Mini_elf::load(out));
    if (HasFailure()) return;
    ++n;
  }
  EXPECT_GT(n, 1000u);
}

TEST(OzmoLibrary, SharedLibraryDynamicSymbolsRelocationsAndCopy) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  std::string so = harness::arm_libdir() + "/libc.so.6";
  Handle f(ozmo_openr(so.c_str(), nullptr));
  ASSERT_TRUE(f && ozmo_check_format(f.get(), ozmo_object));
  EXPECT_TRUE(f->flags & DYNAMIC);
  EXPECT_TRUE(f->flags & D_PAGED);
  Mini_elf e = Mini_elf::load(so);
  check_object_against_elf(f.get(), e, so);
  long need = ozmo_get_dynamic_symtab_upper_bound(f.get());
  ASSERT_GT(need, 0);
  std::vector<ozmo_symbol*> dyn(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
  long n = ozmo_canonicalize_dynamic_symtab(f.get(), dyn.data());
  std::vector<harness::Elf_symbol> edyn = e.symbols(true);
  // A failed read gives a negative n, which turns into a huge size_t and cannot equal the count.
  // As in the static table, ELF's null entry has no canonical counterpart, so entry i pairs with
  // edyn[i + 1].
  ASSERT_EQ(static_cast<size_t>(n), edyn.size() - 1);
  std::string memcpy_version;
  for (long i = 0; i < n; ++i) {
    if (edyn[static_cast<size_t>(i) + 1].type() != elf::STT_SECTION) {
      EXPECT_EQ(edyn[static_cast<size_t>(i) + 1].name, dyn[static_cast<size_t>(i)]->name);
    }
    EXPECT_TRUE(dyn[static_cast<size_t>(i)]->flags & OZMO_SYM_DYNAMIC);
    if (std::string("memcpy") == dyn[static_cast<size_t>(i)]->name && ozmo_symbol_version(dyn[static_cast<size_t>(i)]))
      memcpy_version = ozmo_symbol_version(dyn[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(memcpy_version.substr(0, 6), "GLIBC_");
  // Dynamic relocations: every entry of the sections that apply against .dynsym.
  size_t want = 0;
  // The expected number is counted straight from the section headers, independently of the
  // library: the entries of the relocation sections that link to .dynsym are added up.
  unsigned dynsym = 0;
  for (size_t i = 0; i < e.sections().size(); ++i)
    if (e.sections()[i].hdr.sh_type == elf::SHT_DYNSYM) dynsym = static_cast<unsigned>(i);
  for (size_t i = 0; i < e.sections().size(); ++i) {
    const elf::Shdr& h = e.sections()[i].hdr;
    if ((h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) && h.sh_link == dynsym) want += e.relocs(i).size();
  }
  long rneed = ozmo_get_dynamic_reloc_upper_bound(f.get());
  ASSERT_GT(rneed, 0);
  std::vector<ozmo_reloc*> rel(static_cast<size_t>(rneed) / sizeof(ozmo_reloc*) + 1);
  long rn = ozmo_canonicalize_dynamic_reloc(f.get(), rel.data(), dyn.data());
  EXPECT_EQ(static_cast<size_t>(rn), want);
  EXPECT_GT(want, 100u);
  // One "name@plt" symbol per PLT slot, inside .plt.
  size_t slots = 0;
  for (long i = 0; i < rn; ++i) slots += rel[static_cast<size_t>(i)]->howto->type == elf::R_ARM_JUMP_SLOT;
  // The synthetic symbols come back as one array of structures, not of pointers, and a single free
  // releases it. The names are copied into std::string objects before that.
  ozmo_symbol* synth = nullptr;
  long sn = ozmo_get_synthetic_symtab(f.get(), 0, nullptr, n, dyn.data(), &synth);
  EXPECT_EQ(static_cast<size_t>(sn), slots);
  ozmo_section* plt = ozmo_get_section_by_name(f.get(), ".plt");
  ASSERT_TRUE(plt);
  std::set<std::string> names;
  for (long i = 0; i < sn; ++i) {
    EXPECT_EQ(synth[i].section, plt);
    EXPECT_LT(synth[i].value, plt->size);
    EXPECT_TRUE(synth[i].flags & OZMO_SYM_SYNTHETIC);
    std::string name = synth[i].name;
    EXPECT_EQ(name.substr(name.size() - 4), "@plt");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), slots);
  free(synth);
  // A copy keeps every loaded byte at its address and the same segments.
  Temp_dir dir;
  std::string out = dir.file("libc-copy.so");
  ASSERT_TRUE(copy_file(f.get(), out)) << ozmo_errmsg(ozmo_get_error());
  Mini_elf c = Mini_elf::load(out);
  ASSERT_TRUE(c.error().empty()) << c.error();
  ASSERT_EQ(c.segments().size(), e.segments().size());
  // Offsets are left out because the copy may place a segment elsewhere in the file; type,
  // address, sizes and flags decide what ends up in memory and must match.
  for (size_t i = 0; i < e.segments().size(); ++i) {
    EXPECT_EQ(c.segments()[i].p_type, e.segments()[i].p_type) << i;
    EXPECT_EQ(c.segments()[i].p_vaddr, e.segments()[i].p_vaddr) << i;
    EXPECT_EQ(c.segments()[i].p_filesz, e.segments()[i].p_filesz) << i;
    EXPECT_EQ(c.segments()[i].p_memsz, e.segments()[i].p_memsz) << i;
    EXPECT_EQ(c.segments()[i].p_flags, e.segments()[i].p_flags) << i;
  }
  for (const harness::Elf_section& s : e.sections()) {
    if (!(s.hdr.sh_flags & elf::SHF_ALLOC)) continue;
    const harness::Elf_section* t = c.section(s.name);
    ASSERT_TRUE(t) << s.name;
    EXPECT_EQ(t->hdr.sh_addr, s.hdr.sh_addr) << s.name;
    EXPECT_EQ(t->data, s.data) << s.name;
    if (s.hdr.sh_type != elf::SHT_NOBITS) {
      // To be mapped by pages, a section's file offset has to agree with its address modulo the
      // page size. The copy may therefore move a section by whole pages only, for example from
      // 0x1234 to 0x3234.
      EXPECT_EQ(t->hdr.sh_offset % 4096, s.hdr.sh_offset % 4096) << s.name;
    }
  }
}

// ------------------------------------------------------------ writing

// An object with code, data, bss, a debug section, the usual symbol kinds,
// relocations and attributes.
void write_sample(const std::string& path, const char* target) {
  // Assertions here leave only this function; the test that calls it looks at HasFatalFailure
  // before it reads the file.
  ozmo* o = ozmo_openw(path.c_str(), target);
  ASSERT_TRUE(o);
  ASSERT_TRUE(ozmo_set_format(o, ozmo_object));
  ozmo_set_arch_mach(o, ozmo_arch_arm, ozmo_mach_arm_5TE);
  ozmo_set_private_flags(o, elf::EF_ARM_EABI_VER5 | elf::EF_ARM_ABI_FLOAT_HARD);
  ozmo_section* text = ozmo_make_section_with_flags(o, ".text", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_CODE | OZMO_SEC_READONLY |
                                                                    OZMO_SEC_HAS_CONTENTS | OZMO_SEC_RELOC);
  ozmo_section* data = ozmo_make_section_with_flags(o, ".data", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_DATA | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_RELOC);
  ozmo_section* bss = ozmo_make_section_with_flags(o, ".bss", OZMO_SEC_ALLOC);
  ozmo_section* dbg = ozmo_make_section_with_flags(o, ".debug_str", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING);
  ASSERT_TRUE(text && data && bss && dbg);
  // A second .text is refused by the plain call, which gives null, while the old-way call hands
  // back the section that exists.
  EXPECT_EQ(ozmo_make_section(o, ".text"), nullptr);
  EXPECT_EQ(ozmo_make_section_old_way(o, ".text"), text);
  ozmo_set_section_alignment(text, 2);
  ozmo_set_section_size(text, 8);
  ozmo_set_section_size(data, 8);
  ozmo_set_section_size(bss, 64);
  ozmo_set_section_size(dbg, 6);
  EXPECT_EQ(ozmo_elf_get_default_section_type(bss->flags), elf::SHT_NOBITS);
  ozmo_symbol* f = ozmo_make_empty_symbol(o);
  f->name = "f";
  f->section = text;
  // The value is the plain address, and the Thumb mark goes separately in target_internal. The
  // writer joins the two, so the file holds 5 for this symbol.
  f->value = 4;
  f->flags = OZMO_SYM_GLOBAL | OZMO_SYM_FUNCTION;
  f->elf.target_internal = 1;  // Thumb
  f->elf.size = 4;
  ozmo_symbol* loc = ozmo_make_empty_symbol(o);
  loc->name = "local_data";
  loc->section = data;
  loc->value = 4;
  loc->flags = OZMO_SYM_LOCAL | OZMO_SYM_OBJECT;
  ozmo_symbol* ext = ozmo_make_empty_symbol(o);
  ext->name = "external";
  ext->section = ozmo_und_section_ptr;
  ozmo_symbol* com = ozmo_make_empty_symbol(o);
  com->name = "common_thing";
  com->section = ozmo_com_section_ptr;
  // For a common symbol the value is its size, 16 bytes; the alignment of 8 is set by its own call
  // and is what ELF stores in st_value.
  com->value = 16;
  ozmo_set_symbol_common_alignment(com, 8);
  ozmo_symbol* weak = ozmo_make_empty_symbol(o);
  weak->name = "weak_thing";
  weak->section = data;
  weak->flags = OZMO_SYM_WEAK | OZMO_SYM_OBJECT;
  weak->elf.st_other = elf::STV_HIDDEN;
  ozmo_symbol* file = ozmo_make_empty_symbol(o);
  file->name = "x.c";
  file->section = ozmo_abs_section_ptr;
  file->flags = OZMO_SYM_FILE | OZMO_SYM_LOCAL;
  // Seven slots take six symbols and the closing null, and ozmo_set_symtab is told 6. The order
  // here mixes globals and locals and puts the file symbol last; the test that reads the file
  // expects the writer to sort them, with x.c first and locals before globals.
  ozmo_symbol** tab = static_cast<ozmo_symbol**>(ozmo_alloc(o, 7 * sizeof(ozmo_symbol*)));
  tab[0] = f;
  tab[1] = loc;
  tab[2] = ext;
  tab[3] = com;
  tab[4] = weak;
  tab[5] = file;
  tab[6] = nullptr;
  ASSERT_TRUE(ozmo_set_symtab(o, tab, 6));
  // BL external; .word local_data (against .data's section symbol + 4).
  const ozmo_reloc_howto* call = ozmo_reloc_type_lookup(o, OZMO_RELOC_ARM_PCREL_CALL);
  const ozmo_reloc_howto* abs32 = ozmo_reloc_type_lookup(o, OZMO_RELOC_32);
  ASSERT_TRUE(call && abs32);
  EXPECT_EQ(ozmo_reloc_name_lookup(o, "r_arm_call"), call);
  EXPECT_EQ(ozmo_get_reloc_size(call), 4u);
  EXPECT_EQ(ozmo_reloc_type_lookup(o, OZMO_RELOC_ARM_IMMEDIATE), nullptr);
  EXPECT_STREQ(ozmo_get_reloc_code_name(OZMO_RELOC_ARM_IMMEDIATE), "OZMO_RELOC_ARM_IMMEDIATE");
  // A relocation points to a slot that holds the symbol pointer, so cell supplies one slot per
  // relocation. cell[1] is .data's own section symbol, which is not in tab; the writer must still
  // put it in the file's table.
  ozmo_reloc* r = static_cast<ozmo_reloc*>(ozmo_zalloc(o, 2 * sizeof(ozmo_reloc)));
  ozmo_symbol** cell = static_cast<ozmo_symbol**>(ozmo_alloc(o, 2 * sizeof(ozmo_symbol*)));
  cell[0] = ext;
  cell[1] = data->symbol;
  r[0] = {&cell[0], 0, 0, call};
  r[1] = {&cell[1], 0, 4, abs32};
  ozmo_reloc** tr = static_cast<ozmo_reloc**>(ozmo_alloc(o, sizeof(ozmo_reloc*)));
  tr[0] = &r[0];
  ozmo_reloc** dr = static_cast<ozmo_reloc**>(ozmo_alloc(o, sizeof(ozmo_reloc*)));
  dr[0] = &r[1];
  unsigned char code[8] = {0xfe, 0xff, 0xff, 0xeb, 0x70, 0x47, 0x00, 0xbf};
  // The first word holds 4, the same as r[1]'s addend, because ARM's REL relocations have no
  // addend field and keep it in the place they apply to.
  unsigned char words[8] = {4, 0, 0, 0, 9, 9, 9, 9};
  EXPECT_EQ(ozmo_install_relocation(o, &r[0], code, 0, text, nullptr), ozmo_reloc_ok);
  ozmo_set_reloc(o, text, tr, 1);
  ozmo_set_reloc(o, data, dr, 1);
  ASSERT_TRUE(ozmo_set_section_contents(o, text, code, 0, 8));
  ASSERT_TRUE(ozmo_set_section_contents(o, data, words, 0, 8));
  // Offset 4 plus 8 bytes ends at 12, past the section's 8, so the write is refused. The next one
  // is refused because .bss has no contents to write.
  EXPECT_FALSE(ozmo_set_section_contents(o, data, words, 4, 8));
  EXPECT_FALSE(ozmo_set_section_contents(o, bss, words, 0, 4));
  ASSERT_TRUE(ozmo_set_section_contents(o, dbg, "hello", 0, 6));
  // Attributes: a later value replaces an earlier one.
  ozmo_elf_add_obj_attr_string(o, OBJ_ATTR_PROC, 5, "cortex-a8");
  ozmo_elf_add_obj_attr_int(o, OBJ_ATTR_PROC, 6, 1);
  ozmo_elf_add_obj_attr_int(o, OBJ_ATTR_PROC, 6, 10);
  ozmo_elf_add_obj_attr_int_string(o, OBJ_ATTR_PROC, 32, 1, "zov");
  ozmo_elf_add_obj_attr_int(o, OBJ_ATTR_PROC, 100, 7);
  EXPECT_EQ(_ozmo_elf_obj_attrs_arg_type(o, OBJ_ATTR_PROC, 5), ATTR_TYPE_FLAG_STR_VAL);
  EXPECT_EQ(_ozmo_elf_obj_attrs_arg_type(o, OBJ_ATTR_PROC, 32), ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL);
  // The size is asked for after the last attribute is added, because it covers the whole encoded
  // set; the section and the buffer are both made to that size before the contents are encoded.
  ozmo_size asize = ozmo_elf_obj_attr_size(o);
  ASSERT_GT(asize, 0u);
  ozmo_section* attrs = ozmo_make_section_with_flags(o, ozmo_elf_obj_attrs_section_name(o), OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS);
  attrs->elf.sh_type = ozmo_elf_obj_attrs_section_type(o);
  ozmo_set_section_size(attrs, asize);
  std::vector<unsigned char> img(static_cast<size_t>(asize));
  ozmo_elf_set_obj_attr_contents(o, img.data(), asize);
  ASSERT_TRUE(ozmo_set_section_contents(o, attrs, img.data(), 0, asize));
  ASSERT_TRUE(ozmo_close(o)) << ozmo_errmsg(ozmo_get_error());
}

TEST(OzmoWrite, ObjectReadsBackTheSameInBothByteOrders) {
  for (const char* target : {"elf32-littlearm", "elf32-bigarm"}) {
    SCOPED_TRACE(target);
    Temp_dir dir;
    std::string path = dir.file("x.o");
    write_sample(path, target);
    if (HasFatalFailure()) return;
    Mini_elf e = Mini_elf::load(path);
    ASSERT_TRUE(e.error().empty()) << e.error();
    Handle f(ozmo_openr(path.c_str(), nullptr));
    ASSERT_TRUE(f && ozmo_check_format(f.get(), ozmo_object));
    EXPECT_STREQ(ozmo_get_target(f.get()), target);
    EXPECT_EQ(ozmo_get_private_flags(f.get()), elf::EF_ARM_EABI_VER5 | elf::EF_ARM_ABI_FLOAT_HARD);
    EXPECT_EQ(ozmo_get_mach(f.get()), ozmo_mach_arm_unknown);  // Tag_CPU_arch 10 is v7
    check_object_against_elf(f.get(), e, target);
    // The Thumb bit is in the file and out of the canonical value.
    EXPECT_EQ(e.symbol("f")->sym.st_value, 5u);
    EXPECT_EQ(e.symbol("f")->type(), elf::STT_FUNC);
    EXPECT_EQ(e.symbol("common_thing")->sym.st_shndx, 0xfff2);
    EXPECT_EQ(e.symbol("common_thing")->sym.st_value, 8u);
    EXPECT_EQ(e.symbol("weak_thing")->sym.st_other, elf::STV_HIDDEN);
    EXPECT_EQ(e.symbol("external")->bind(), elf::STB_GLOBAL);
    // The file symbol leads the locals; locals precede globals.
    EXPECT_EQ(e.symbols()[1].name, "x.c");
    EXPECT_EQ(e.symbols()[1].type(), elf::STT_FILE);
    EXPECT_EQ(e.symbols()[1].sym.st_shndx, 0xfff1);
    // ELF wants the locals ahead of the globals in a symbol table, so no local may follow once a
    // non-local has been seen.
    bool seen_global = false;
    for (size_t i = 1; i < e.symbols().size(); ++i) {
      if (e.symbols()[i].bind() != elf::STB_LOCAL) seen_global = true;
      else EXPECT_FALSE(seen_global) << e.symbols()[i].name;
    }
    std::vector<ozmo_symbol*> syms = symbols_of(f.get());
    std::map<std::string, ozmo_symbol*> by;
    for (ozmo_symbol* y : syms)
      if (y) by[y->name] = y;
    // Checked first because by[...] on a missing name would insert a null pointer, which the lines
    // below would then dereference.
    ASSERT_TRUE(by.count("f") && by.count("local_data") && by.count("common_thing"));
    EXPECT_EQ(by["f"]->value, 4u);
    EXPECT_EQ(by["f"]->elf.target_internal, 1);
    EXPECT_EQ(by["common_thing"]->value, 16u);
    // The letters are those of nm: upper case for global and lower case for local, so the global
    // function in .text is T and the local symbol in .data is d. U is undefined, C common and V a
    // weak object.
    EXPECT_EQ(ozmo_decode_symclass(by["f"]), 'T');
    EXPECT_EQ(ozmo_decode_symclass(by["local_data"]), 'd');
    EXPECT_EQ(ozmo_decode_symclass(by["external"]), 'U');
    EXPECT_EQ(ozmo_decode_symclass(by["common_thing"]), 'C');
    EXPECT_EQ(ozmo_decode_symclass(by["weak_thing"]), 'V');
    EXPECT_TRUE(ozmo_is_undefined_symclass(ozmo_decode_symclass(by["external"])));
    // Relocations name the symbol or the section symbol.
    std::vector<harness::Elf_reloc> tr = e.relocs_for(".text"), dr = e.relocs_for(".data");
    ASSERT_EQ(tr.size(), 1u);
    ASSERT_EQ(dr.size(), 1u);
    EXPECT_EQ(tr[0].rel.r_type, elf::R_ARM_CALL);
    EXPECT_EQ(tr[0].symbol, "external");
    EXPECT_EQ(dr[0].rel.r_type, elf::R_ARM_ABS32);
    EXPECT_EQ(e.symbols()[dr[0].rel.r_sym].type(), elf::STT_SECTION);
    // Attributes come back.
    EXPECT_EQ(ozmo_elf_get_obj_attr_int(f.get(), OBJ_ATTR_PROC, 6), 10);
    EXPECT_STREQ(ozmo_elf_known_obj_attributes(f.get(), OBJ_ATTR_PROC)[5].s, "cortex-a8");
    EXPECT_STREQ(ozmo_elf_known_obj_attributes(f.get(), OBJ_ATTR_PROC)[32].s, "zov");
    EXPECT_EQ(ozmo_elf_get_obj_attr_int(f.get(), OBJ_ATTR_PROC, 100), 7);
    const harness::Elf_section* as = e.section(".ARM.attributes");
    ASSERT_TRUE(as);
    EXPECT_EQ(as->hdr.sh_type, elf::SHT_ARM_ATTRIBUTES);
    EXPECT_EQ(as->data.substr(0, 1), "A");
    EXPECT_NE(as->data.find("aeabi"), std::string::npos);
    EXPECT_EQ(e.section(".bss")->hdr.sh_type, elf::SHT_NOBITS);
    EXPECT_EQ(e.section(".bss")->hdr.sh_size, 64u);
  }
}

// The assembler's section groups: a group section whose member chain, link-once
// flag and signature symbol the layer turns into the group's contents.
TEST(OzmoWrite, SectionGroupFromItsMemberChain) {
  Temp_dir dir;
  std::string path = dir.file("group.o");
  ozmo* o = ozmo_openw(path.c_str(), "elf32-littlearm");
  ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
  ozmo_section* text = ozmo_make_section_with_flags(o, ".text.foo", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_CODE | OZMO_SEC_READONLY |
                                                                      OZMO_SEC_HAS_CONTENTS | OZMO_SEC_LINK_ONCE);
  ozmo_section* data = ozmo_make_section_with_flags(o, ".data.foo", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_DATA | OZMO_SEC_HAS_CONTENTS |
                                                                      OZMO_SEC_LINK_ONCE);
  // The members say by name which group they belong to, and the next_in_group links below give
  // their order: the group section points to .text.foo, which points to .data.foo.
  ozmo_section_group_of(text)->group_name = ozmo_section_group_of(data)->group_name = "foo";
  ozmo_section* g = ozmo_make_section_anyway_with_flags(o, ".group", OZMO_SEC_GROUP | OZMO_SEC_IN_MEMORY | OZMO_SEC_HAS_CONTENTS |
                                                                         OZMO_SEC_READONLY | OZMO_SEC_LINK_ONCE);
  g->elf.sh_type = elf::SHT_GROUP;
  g->align_log2 = 2;
  ozmo_section_group_of(g)->next_in_group = text;
  ozmo_section_group_of(text)->next_in_group = data;
  ozmo_symbol* foo = ozmo_make_empty_symbol(o);
  foo->name = "foo";
  foo->section = text;
  foo->flags = OZMO_SYM_GLOBAL | OZMO_SYM_FUNCTION;
  ozmo_section_group_of(g)->group_signature = foo;
  ozmo_symbol** tab = static_cast<ozmo_symbol**>(ozmo_alloc(o, 2 * sizeof(ozmo_symbol*)));
  tab[0] = foo;
  ozmo_set_symtab(o, tab, 1);
  for (ozmo_section* s : {text, data, g}) {
    // A group's contents are 4-byte words: one for the flags and one per member, so 4 + 2 * 4 =
    // 12. Zeros are handed in for all three sections; for the group the layer puts in the real
    // flag word and section numbers, as the comparison with "1 foo: .text.foo .data.foo" requires.
    ozmo_set_section_size(s, s == g ? 12 : 4);
    unsigned char zero[12] = {};
    ASSERT_TRUE(ozmo_set_section_contents(o, s, zero, 0, s->size));
  }
  ASSERT_TRUE(ozmo_close(o)) << ozmo_errmsg(ozmo_get_error());
  Mini_elf e = Mini_elf::load(path);
  ASSERT_TRUE(e.error().empty()) << e.error();
  EXPECT_EQ(groups_of(e), std::set<std::string>{"1 foo: .text.foo .data.foo"});
  EXPECT_TRUE(e.section(".text.foo")->hdr.sh_flags & elf::SHF_GROUP);
  Handle f(ozmo_openr(path.c_str(), nullptr));
  ASSERT_TRUE(f && ozmo_check_format(f.get(), ozmo_object));
  ozmo_section* t = ozmo_get_section_by_name(f.get(), ".data.foo");
  ASSERT_TRUE(t && ozmo_section_group_name(t));
  EXPECT_STREQ(ozmo_section_group_name(t), "foo");
}

TEST(OzmoWrite, MoreSectionsThanTheHeaderFieldHolds) {
  Temp_dir dir;
  std::string path = dir.file("many.o");
  // The section count and a symbol's section number have 16 bits in the ELF structures, and 70000
  // is beyond 65535. The format then keeps the real count in section header 0 and the symbols'
  // section numbers in a separate table, so both the writer and the reader have to use those.
  const unsigned n = 70000;
  {
    ozmo* o = ozmo_openw(path.c_str(), "elf32-littlearm");
    ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
    ozmo_symbol** tab = static_cast<ozmo_symbol**>(ozmo_alloc(o, (n + 1) * sizeof(ozmo_symbol*)));
    for (unsigned i = 0; i < n; ++i) {
      char name[32], sym[32];
      snprintf(name, sizeof name, ".text.f%u", i);
      snprintf(sym, sizeof sym, "f%u", i);
      // name and sym are local to one round, so the section and the symbol are given copies
      // allocated on o.
      ozmo_section* s = ozmo_make_section_with_flags(o, ozmo_strdup(o, name),
                                                     OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_CODE | OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS);
      ASSERT_TRUE(s);
      ozmo_set_section_size(s, 4);
      // The contents repeat the number in the names, so that reading back can show that a symbol,
      // its section and its bytes still belong together.
      uint32_t word = i;
      ozmo_set_section_contents(o, s, &word, 0, 4);
      ozmo_symbol* y = ozmo_make_empty_symbol(o);
      y->name = ozmo_strdup(o, sym);
      y->section = s;
      y->flags = OZMO_SYM_GLOBAL | OZMO_SYM_FUNCTION;
      tab[i] = y;
    }
    tab[n] = nullptr;
    ozmo_set_symtab(o, tab, n);
    ASSERT_TRUE(ozmo_close(o)) << ozmo_errmsg(ozmo_get_error());
  }
  Handle f(ozmo_openr(path.c_str(), nullptr));
  ASSERT_TRUE(f && ozmo_check_format(f.get(), ozmo_object));
  EXPECT_EQ(f->section_count, n);
  std::vector<ozmo_symbol*> syms = symbols_of(f.get());
  unsigned checked = 0;
  for (ozmo_symbol* y : syms) {
    if (!y || (y->flags & OZMO_SYM_SECTION_SYM)) continue;
    // Skipping the first letter of "f123" leaves 123, so the section must be ".text.f123" and its
    // word 123.
    unsigned i = static_cast<unsigned>(strtoul(y->name + 1, nullptr, 10));
    char want[32];
    snprintf(want, sizeof want, ".text.f%u", i);
    ASSERT_STREQ(y->section->name, want);
    uint32_t word = 0;
    ASSERT_TRUE(ozmo_get_section_contents(f.get(), y->section, &word, 0, 4));
    ASSERT_EQ(word, i);
    ++checked;
  }
  // Without this count, a table that lost symbols would pass, since the loop checks just those it
  // meets.
  EXPECT_EQ(checked, n);
}

// Copies an object the way the copier does: sections, private data,
// contents, symbols and relocations.
bool copy_file(ozmo* in, const std::string& out_path, const char* target) {
  // The sections are made in a first pass over the input, so that an input section has its
  // output_section before relocations and contents are handed over by way of it. A false result
  // means that the output could not be opened, that a section's contents could not be moved, or
  // that the final close failed.
  ozmo* out = ozmo_openw(out_path.c_str(), target ? target : ozmo_get_target(in));
  if (!out) return false;
  ozmo_set_format(out, ozmo_object);
  // The copier's rule: the input's flags (compression requests included) as far as the target allows.
  ozmo_set_file_flags(out, in->flags & out->target_vec->object_flags);
  ozmo_set_start_address(out, in->start_address);
  ozmo_set_arch_mach(out, ozmo_get_arch(in), ozmo_get_mach(in));
  ozmo_copy_private_header_data(in, out);
  ozmo_copy_private_ozmo_data(in, out);
  for (ozmo_section* s = in->sections; s; s = s->next) {
    // The "anyway" form makes a new section even if the name is taken; an object may hold several
    // sections of one name, such as .group.
    ozmo_section* o = ozmo_make_section_anyway_with_flags(out, s->name, s->flags);
    o->vma = s->vma;
    o->lma = s->lma;
    o->align_log2 = s->align_log2;
    // The size can change when the output has the other ELF class: the header of a compressed
    // section takes 12 bytes in 32-bit ELF and 24 in 64-bit, so a section of 112 bytes would need
    // 124.
    ozmo_set_section_size(o, ozmo_convert_section_size(in, s, out, s->size));
    // The symbols and relocations passed on still refer to the input's sections, and these two
    // fields tell where such a section lies in the output. The offset is 0 because each input
    // section has an output section to itself.
    s->output_section = o;
    s->output_offset = 0;
    ozmo_copy_private_section_data(in, s, out, o);
  }
  std::vector<ozmo_symbol*> syms;
  if (in->flags & HAS_SYMS) syms = symbols_of(in);
  ozmo_symbol** tab = static_cast<ozmo_symbol**>(ozmo_alloc(out, (syms.size() + 1) * sizeof(ozmo_symbol*)));
  for (size_t i = 0; i < syms.size(); ++i) tab[i] = syms[i];
  // The null at the end is not counted, hence size() - 1. The guard matters too: with an empty
  // vector the subtraction would wrap.
  if (!syms.empty()) ozmo_set_symtab(out, tab, static_cast<unsigned>(syms.size() - 1));
  for (ozmo_section* s = in->sections; s; s = s->next) {
    if (!(s->flags & OZMO_SEC_RELOC)) continue;
    std::vector<ozmo_reloc*> r = relocs_of(in, s, syms.data());
    // The array is allocated on out and is not the local vector's storage, which is gone at the
    // end of the round, before ozmo_close finishes the file.
    ozmo_reloc** arr = static_cast<ozmo_reloc**>(ozmo_alloc(out, (r.size() + 1) * sizeof(ozmo_reloc*)));
    for (size_t i = 0; i < r.size(); ++i) arr[i] = r[i];
    ozmo_set_reloc(out, s->output_section, arr, static_cast<unsigned>(r.size()));
  }
  for (ozmo_section* s = in->sections; s; s = s->next) {
    if (!(s->flags & OZMO_SEC_HAS_CONTENTS)) continue;
    unsigned char* buf = nullptr;
    ozmo_size size = s->size;
    // The conversion gets the addresses of buf and size, so it can put another buffer and length
    // in their place; the write and the free then use whatever buf holds. buf starts as null, and
    // free does nothing with null, so the failure path also holds when the first call gave no
    // buffer.
    if (!ozmo_get_full_section_contents(in, s, &buf) || !ozmo_convert_section_contents(in, s, out, &buf, &size) ||
        !ozmo_set_section_contents(out, s->output_section, buf, 0, size)) {
      free(buf);
      ozmo_close_all_done(out);
      return false;
    }
    free(buf);
  }
  return ozmo_close(out);
}

// Each group as "flags signature: member member ...".
std::set<std::string> groups_of(const Mini_elf& e) {
  std::set<std::string> out;
  std::vector<harness::Elf_symbol> syms = e.symbols();
  for (const harness::Elf_section& s : e.sections()) {
    if (s.hdr.sh_type != elf::SHT_GROUP) continue;
    std::string g = std::to_string(elf::Little::r32(s.data.data())) + " ";
    g += s.hdr.sh_info < syms.size() ? syms[s.hdr.sh_info].name : "?";
    g += ":";
    // The first word is the flags, so the members start at offset 4. They are turned into names
    // because a copy may number its sections differently. A COMDAT group signed by foo becomes "1
    // foo: .text.foo .data.foo", and a number with no section becomes "?".
    for (size_t off = 4; off + 4 <= s.data.size(); off += 4) {
      uint32_t idx = e.big_endian() ? elf::Big::r32(s.data.data() + off) : elf::Little::r32(s.data.data() + off);
      g += " " + (idx < e.sections().size() ? e.sections()[idx].name : std::string("?"));
    }
    out.insert(g);
  }
  return out;
}

const char* const sample_c = R"(
struct pair { int a, b; };
static struct pair table[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
int counter;
extern int ext_value(int);
int sum(int n) { int s = 0; for (int i = 0; i < n && i < 4; ++i) s += table[i].a * table[i].b; return s; }
int use(int x) { counter += ext_value(x); return counter; }
)";

// A copy has the same sections, relocations, symbols, header flags and groups.
void expect_same_copy(const Mini_elf& a, const Mini_elf& b) {
  ASSERT_TRUE(b.error().empty()) << b.error();
  for (const harness::Elf_section& s : a.sections()) {
    // The writer builds these tables anew, and their bytes can differ from the input's as string
    // offsets and section numbers shift. Relocations, symbols and groups are compared further down
    // by their meaning.
    if (s.hdr.sh_type == elf::SHT_SYMTAB || s.hdr.sh_type == elf::SHT_STRTAB || s.hdr.sh_type == elf::SHT_REL ||
        s.hdr.sh_type == elf::SHT_RELA || s.hdr.sh_type == elf::SHT_NULL || s.hdr.sh_type == elf::SHT_GROUP)
      continue;
    const harness::Elf_section* c = b.section(s.name);
    ASSERT_TRUE(c) << s.name;
    EXPECT_EQ(s.data, c->data) << s.name;
    EXPECT_EQ(s.hdr.sh_type, c->hdr.sh_type) << s.name;
    EXPECT_EQ(s.hdr.sh_flags, c->hdr.sh_flags) << s.name;
    std::vector<harness::Elf_reloc> ra = a.relocs_for(s.name), rb = b.relocs_for(s.name);
    ASSERT_EQ(ra.size(), rb.size()) << s.name;
    for (size_t k = 0; k < ra.size(); ++k) {
      EXPECT_EQ(ra[k].rel.r_offset, rb[k].rel.r_offset);
      EXPECT_EQ(ra[k].rel.r_type, rb[k].rel.r_type);
      EXPECT_EQ(ra[k].rel.r_addend, rb[k].rel.r_addend);
      if (!ra[k].symbol.empty()) {
        EXPECT_EQ(ra[k].symbol, rb[k].symbol);
      }
    }
  }
  // Symbols (section symbols aside) as a multiset: name, value, info, size, other, section name.
  auto symbol_set = [](const Mini_elf& e) {
    std::multiset<std::string> out;
    for (const harness::Elf_symbol& y : e.symbols()) {
      // Section symbols and the null first entry are left out. The multiset ignores order but
      // still counts repeats, and section numbers become names because they may shift; reserved
      // numbers stay as digits. For write_sample's f the string is "f 5 18 4 0 .text": value 5,
      // info 18 for a global function, size 4 and other 0.
      if (y.type() == elf::STT_SECTION || (y.name.empty() && y.sym.st_info == 0 && y.sym.st_shndx == 0)) continue;
      std::string sec = y.sym.st_shndx > 0 && y.sym.st_shndx < e.sections().size() && y.sym.st_shndx < 0xff00
                            ? e.sections()[y.sym.st_shndx].name
                            : std::to_string(y.sym.st_shndx);
      out.insert(y.name + " " + std::to_string(y.sym.st_value) + " " + std::to_string(y.sym.st_info) + " " +
                 std::to_string(y.sym.st_size) + " " + std::to_string(y.sym.st_other) + " " + sec);
    }
    return out;
  };
  EXPECT_EQ(symbol_set(a), symbol_set(b));
  EXPECT_EQ(a.header().e_flags, b.header().e_flags);
  EXPECT_EQ(groups_of(a), groups_of(b));
}

TEST(OzmoCopy, ClangObjectsCopyUnchanged) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The targets cover 32-bit and 64-bit ELF in both byte orders, and relocations both with and
  // without an addend field.
  for (auto [target, flags] : std::vector<std::pair<harness::Target, std::vector<std::string>>>{
           {harness::Target::arm, {"-g", "-gdwarf-4"}},
           {harness::Target::thumb, {"-ffunction-sections"}},
           {harness::Target::armeb, {"-g"}},
           {harness::Target::x86_64, {"-g"}},
           {harness::Target::powerpc, {"-g"}},
           {harness::Target::powerpc64, {}},
           {harness::Target::mips, {}},
           {harness::Target::s390x, {}}}) {
    std::string obj = harness::compile(dir, "s.c", sample_c, target, flags);
    ASSERT_FALSE(obj.empty());
    SCOPED_TRACE(harness::target_triple(target));
    Handle in(ozmo_openr(obj.c_str(), nullptr));
    ASSERT_TRUE(in && ozmo_check_format(in.get(), ozmo_object));
    check_object_against_elf(in.get(), Mini_elf::load(obj), obj);
    std::string out = dir.file("copy.o");
    ASSERT_TRUE(copy_file(in.get(), out)) << ozmo_errmsg(ozmo_get_error());
    expect_same_copy(Mini_elf::load(obj), Mini_elf::load(out));
  }
  // C++ inline functions come in COMDAT groups.
  std::string cc = harness::compile(dir, "g.cc", "inline int twice(int x) { return 2 * x; }\n"
                                              "int use(int y) { return twice(y) + 1; }\n",
                                    harness::Target::arm, {"-O0", "-ffunction-sections"});
  ASSERT_FALSE(cc.empty());
  Handle in(ozmo_openr(cc.c_str(), nullptr));
  ASSERT_TRUE(in && ozmo_check_format(in.get(), ozmo_object));
  ozmo_section* g = ozmo_get_section_by_name(in.get(), ".group");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->flags & OZMO_SEC_GROUP);
  EXPECT_STREQ(ozmo_section_group_name(g), "_Z5twicei");
  std::string out = dir.file("g-copy.o");
  ASSERT_TRUE(copy_file(in.get(), out)) << ozmo_errmsg(ozmo_get_error());
  std::set<std::string> want = groups_of(Mini_elf::load(cc)), got = groups_of(Mini_elf::load(out));
  EXPECT_EQ(want, got);
  // Two empty sets would also be equal, so the count makes sure a group was really found.
  EXPECT_EQ(want.size(), 1u);
}

// A freestanding static program made without a linker: the code of a
// relocation-free clang object placed in one loadable segment.
const char* const sum_program =
    "__asm__(\".text\\n.globl _start\\n_start:\\n\"\n"
    "        \"  mov r0, #0\\n  mov r1, #6\\n\"\n"
    "        \"1: add r0, r0, r1\\n  subs r1, r1, #1\\n  bne 1b\\n\"\n"
    "        \"  mov r7, #1\\n  svc #0\\n\");\n";

// Builds a file of this layout: the 52-byte ELF header, one 32-byte program header, code at 0x100,
// the section names after the code, and three section headers at the next multiple of 4. The code
// must need no relocation, because none is applied. An empty string means that the compiler failed
// or gave no .text.
std::string make_static_program(const Temp_dir& dir, const std::string& name = "prog",
                                const char* src = sum_program) {
  std::string obj = harness::compile(dir, name + ".c", src, harness::Target::arm, {"-fno-pic"});
  if (obj.empty()) return "";
  Mini_elf o = Mini_elf::load(obj);
  const harness::Elf_section* text = o.section(".text");
  if (!text) return "";
  using R = elf::Records<32, false>;
  const uint64_t base = 0x10000, code_off = 0x100;
  std::string img(code_off + text->data.size() + 64, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(img.data());
  memcpy(p + code_off, text->data.data(), text->data.size());
  // Section names and headers after the code.
  std::string names = std::string("\0.text\0.shstrtab\0", 17);
  uint64_t names_off = code_off + text->data.size();
  img.resize(names_off + names.size());
  memcpy(img.data() + names_off, names.data(), names.size());
  // With 28 bytes of code the names start at 284 and take 17 bytes; the end, 301, is rounded up to
  // 304 for the section headers, and 3 * 40 bytes more make the file 424 bytes long.
  uint64_t shoff = (img.size() + 3) & ~uint64_t(3);
  img.resize(shoff + 3 * 40);
  // resize may move the string's storage, so the pointer is taken again before the headers are
  // written through it.
  p = reinterpret_cast<unsigned char*>(img.data());
  memcpy(p + names_off, names.data(), names.size());
  elf::Ehdr h{};
  h.e_ident[0] = 0x7f, h.e_ident[1] = 'E', h.e_ident[2] = 'L', h.e_ident[3] = 'F';
  h.e_ident[elf::EI_CLASS] = elf::ELFCLASS32;
  h.e_ident[elf::EI_DATA] = elf::ELFDATA2LSB;
  h.e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
  h.e_type = elf::ET_EXEC;
  h.e_machine = elf::EM_ARM;
  h.e_version = 1;
  h.e_entry = base + code_off;
  h.e_phoff = 52;
  h.e_shoff = shoff;
  h.e_flags = elf::EF_ARM_EABI_VER5;
  h.e_ehsize = 52, h.e_phentsize = 32, h.e_phnum = 1, h.e_shentsize = 40, h.e_shnum = 3, h.e_shstrndx = 2;
  R::put_ehdr(p, h);
  elf::Phdr ph{};
  ph.p_type = elf::PT_LOAD;
  ph.p_flags = elf::PF_R | elf::PF_X;
  ph.p_offset = 0;
  ph.p_vaddr = ph.p_paddr = base;
  // The segment maps the file from offset 0, headers included, up to the end of the code, so code
  // at file offset 0x100 lands at 0x10100, the entry point. The names and section headers lie past
  // it and are not loaded.
  ph.p_filesz = ph.p_memsz = code_off + text->data.size();
  ph.p_align = 0x10000;
  R::put_phdr(p + 52, ph);
  elf::Shdr t{};
  t.sh_name = 1, t.sh_type = elf::SHT_PROGBITS, t.sh_flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  t.sh_addr = base + code_off, t.sh_offset = code_off, t.sh_size = text->data.size(), t.sh_addralign = 4;
  R::put_shdr(p + shoff + 40, t);
  elf::Shdr n{};
  // In names, .text starts at 1 and .shstrtab at 7. Section header 0 is left as the zero bytes
  // that resize put there, which is the null section ELF expects.
  n.sh_name = 7, n.sh_type = elf::SHT_STRTAB, n.sh_offset = names_off, n.sh_size = names.size(), n.sh_addralign = 1;
  R::put_shdr(p + shoff + 80, n);
  std::string path = dir.write(name, img);
  chmod(path.c_str(), 0755);
  return path;
}

TEST(OzmoCore, CoreFileOfACrashedProgram) {
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  std::string prog = make_static_program(dir, "crash",
                                         "__asm__(\".text\\n.globl _start\\n_start:\\n"
                                         "  mov r0, #0\\n  ldr r1, [r0]\\n\");\n");
  ASSERT_FALSE(prog.empty());
  // qemu-arm writes the program's core beside it when core files are allowed.
  harness::Run_options opts;
  opts.cwd = dir.path();
  // exec lets qemu-arm take the shell's place, so it runs with the core limit that ulimit set. The
  // program loads from address 0 and dies of signal 11, which the checks below look for.
  harness::run({"sh", "-c", "ulimit -c 20480; exec qemu-arm ./crash"}, opts);
  unlink(dir.file("core").c_str());  // qemu's own, when the system writes one
  std::string core;
  std::istringstream listing(harness::run({"ls", dir.path()}).out);
  // rfind with position 0 tests for a prefix, so names that begin with qemu_crash are taken.
  // Whether a core is written depends on the system, so finding none skips the test.
  for (std::string n; std::getline(listing, n);)
    if (n.rfind("qemu_crash", 0) == 0) core = dir.file(n);
  if (core.empty()) GTEST_SKIP() << "qemu-arm wrote no core file";
  Handle f(ozmo_openr(core.c_str(), nullptr));
  ASSERT_TRUE(f);
  // The same handle is asked twice: a core is refused as an object, and that refusal must leave
  // the handle fit for the second question.
  EXPECT_FALSE(ozmo_check_format(f.get(), ozmo_object));
  EXPECT_EQ(ozmo_get_error(), ozmo_error_file_not_recognized);
  ASSERT_TRUE(ozmo_check_format(f.get(), ozmo_core));
  EXPECT_STREQ(ozmo_core_file_failing_command(f.get()), "./crash");
  EXPECT_EQ(ozmo_core_file_failing_signal(f.get()), 11);
  EXPECT_EQ(ozmo_get_arch(f.get()), ozmo_arch_arm);
  ozmo_section* note = ozmo_get_section_by_name(f.get(), "note0");
  ASSERT_TRUE(note);
  bool code_segment = false;
  for (ozmo_section* s = f->sections; s; s = s->next)
    if (s->vma == 0x10000 && (s->flags & OZMO_SEC_CODE)) code_segment = true;
  EXPECT_TRUE(code_segment);
}

TEST(OzmoCopy, CopiedStaticProgramStillRuns) {
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  std::string prog = make_static_program(dir);
  ASSERT_FALSE(prog.empty());
  harness::Run_result r0 = harness::run_arm({prog});
  // The program adds 6 + 5 + 4 + 3 + 2 + 1 and exits with the sum, 21. The original is run first,
  // so that a failure of the copy can be told from a failure of the program or of qemu.
  ASSERT_EQ(r0.status, 21) << r0.err;
  Handle in(ozmo_openr(prog.c_str(), nullptr));
  ASSERT_TRUE(in && ozmo_check_format(in.get(), ozmo_object));
  EXPECT_TRUE(in->flags & EXEC_P);
  EXPECT_EQ(in->start_address, 0x10100u);
  std::string out = dir.file("prog.copy");
  ASSERT_TRUE(copy_file(in.get(), out)) << ozmo_errmsg(ozmo_get_error());
  harness::Run_result r = harness::run_arm({out});
  EXPECT_EQ(r.status, 21) << r.err;
  Mini_elf b = Mini_elf::load(out);
  ASSERT_TRUE(b.error().empty()) << b.error();
  EXPECT_EQ(b.section(".text")->data, Mini_elf::load(prog).section(".text")->data);
}

// ------------------------------------------------------------ archives
TEST(OzmoArchive, WrittenArchivesReadBack) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = harness::compile(dir, "alpha.c", "int alpha(void) { return 1; } int shared_counter;");
  std::string b = harness::compile(dir, "a_member_with_a_long_name.c", "int beta(int x) { return x + 2; }");
  ASSERT_FALSE(a.empty() || b.empty());
  for (bool thin : {false, true})
    for (bool det : {true, false}) {
      SCOPED_TRACE(std::string(thin ? "thin" : "regular") + (det ? " deterministic" : ""));
      // The path depends on thin alone, so the second det round writes over the first one's file;
      // r is closed at the end of the round, before that happens.
      std::string path = dir.file(thin ? "libt.a" : "libr.a");
      ozmo* out = ozmo_openw(path.c_str(), "elf32-littlearm");
      ASSERT_TRUE(out);
      ASSERT_TRUE(ozmo_set_format(out, ozmo_archive));
      out->has_armap = true;
      out->is_thin_archive = thin;
      if (det) out->flags |= OZMO_DETERMINISTIC_OUTPUT;
      ozmo* ma = ozmo_openr(a.c_str(), nullptr);
      ozmo* mb = ozmo_openr(b.c_str(), nullptr);
      ASSERT_TRUE(ma && mb);
      ma->archive_next = mb;
      ASSERT_TRUE(ozmo_set_archive_head(out, ma));
      ASSERT_TRUE(ozmo_close(out)) << ozmo_errmsg(ozmo_get_error());
      ozmo_close(ma);
      ozmo_close(mb);
      std::string img = harness::read_file(path);
      EXPECT_EQ(img.substr(0, 8), thin ? "!<thin>\n" : "!<arch>\n");
      Handle r(ozmo_openr(path.c_str(), nullptr));
      ASSERT_TRUE(r && ozmo_check_format(r.get(), ozmo_archive));
      EXPECT_FALSE(ozmo_check_format(r.get(), ozmo_object));
      EXPECT_TRUE(r->has_armap);
      EXPECT_EQ(r->is_thin_archive, thin);
      std::vector<std::string> names;
      for (ozmo* m = ozmo_openr_next_archived_file(r.get(), nullptr); m; m = ozmo_openr_next_archived_file(r.get(), m)) {
        names.push_back(m->filename);
        ASSERT_TRUE(ozmo_check_format(m, ozmo_object));
        // The name has just been pushed, so size 1 means the first member. A thin archive holds no
        // member contents, and member_image then gets them from the object file itself.
        std::string want = harness::read_file(names.size() == 1 ? a : b);
        EXPECT_EQ(member_image(m), want);
        ozmo_member_info info;
        ASSERT_TRUE(ozmo_get_member_info(m, &info));
        if (det) {
          EXPECT_EQ(info.mtime, 0);
          EXPECT_EQ(info.uid, 0u);
          EXPECT_EQ(info.mode, 0644u);
        } else {
          EXPECT_NE(info.mtime, 0);
        }
      }
      EXPECT_EQ(ozmo_get_error(), ozmo_error_no_more_archived_files);
      ASSERT_EQ(names.size(), 2u);
      // The names are searched for and not compared whole, since a thin archive may give a
      // member's path. The second name is too long for the 16-byte name field of an archive
      // header, so it also exercises the storage of long names.
      EXPECT_NE(names[0].find("alpha.o"), std::string::npos);
      EXPECT_NE(names[1].find("a_member_with_a_long_name.o"), std::string::npos);
      std::map<std::string, std::string> index;
      ozmo_archive_symbol* c;
      for (ozmo_symindex i = ozmo_get_next_mapent(r.get(), OZMO_NO_MORE_SYMBOLS, &c); i != OZMO_NO_MORE_SYMBOLS;
           i = ozmo_get_next_mapent(r.get(), i, &c)) {
        ozmo* m = ozmo_get_elt_at_index(r.get(), i);
        ASSERT_TRUE(m);
        index[c->name] = m->filename;
      }
      EXPECT_EQ(index.size(), 3u);
      EXPECT_NE(index["alpha"].find("alpha.o"), std::string::npos);
      EXPECT_NE(index["shared_counter"].find("alpha.o"), std::string::npos);
      EXPECT_NE(index["beta"].find("long_name.o"), std::string::npos);
      if (det && !thin) {
        // Deterministic archives are the same bytes every time.
        std::string again = dir.file("again.a");
        ozmo* o2 = ozmo_openw(again.c_str(), "elf32-littlearm");
        ozmo_set_format(o2, ozmo_archive);
        o2->has_armap = true;
        o2->flags |= OZMO_DETERMINISTIC_OUTPUT;
        ozmo* m1 = ozmo_openr(a.c_str(), nullptr);
        ozmo* m2 = ozmo_openr(b.c_str(), nullptr);
        m1->archive_next = m2;
        ozmo_set_archive_head(o2, m1);
        ASSERT_TRUE(ozmo_close(o2));
        ozmo_close(m1);
        ozmo_close(m2);
        EXPECT_EQ(harness::read_file(again), img);
      }
    }
}

// ------------------------------------------------------------ lines
const char* const lines_c =
    "int g;\n"                                                       // 1
    "int first(int a) {\n"                                           // 2
    "  return a + 1;\n"                                              // 3
    "}\n"                                                            // 4
    "int second(int a, int b) {\n"                                   // 5
    "  g = a * b;\n"                                                 // 6
    "  return g;\n"                                                  // 7
    "}\n"                                                            // 8
    "static inline __attribute__((always_inline)) int inner(int x) {\n"  // 9
    "  return x * x + g;\n"                                          // 10
    "}\n"                                                            // 11
    "int outer(int y) {\n"                                           // 12
    "  int r = inner(y + 3);\n"                                      // 13
    "  return r + inner(r);\n"                                       // 14
    "}\n";                                                           // 15

struct Line_case {
  std::string function;
  unsigned line;
};

// lines_c compiled with `flags` and opened for reading, its debug sections
// decompressed; null when either step fails.
Handle lines_object(const Temp_dir& dir, const std::vector<std::string>& flags) {
  std::string obj = harness::compile(dir, "lines.c", lines_c, harness::Target::arm, flags);
  if (obj.empty()) return nullptr;
  Handle f(ozmo_openr(obj.c_str(), nullptr));
  if (!f) return f;
  // The flag has to be on the handle before the format check, which is where the sections are set
  // up.
  f->flags |= OZMO_DECOMPRESS;
  if (!ozmo_check_format(f.get(), ozmo_object)) return nullptr;
  return f;
}

TEST(OzmoLines, FunctionsMapToTheirLinesAndInlinedCallsGiveTheirChain) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  for (std::vector<std::string> extra : std::vector<std::vector<std::string>>{
           {"-gdwarf-4"}, {"-gdwarf-4", "-gz=zlib"}, {"-gdwarf-5"}, {"-gdwarf-2"}, {"-gdwarf-4", "-mthumb"}}) {
    SCOPED_TRACE(extra.back());
    std::vector<std::string> flags = {"-g", "-O0"};
    flags.insert(flags.end(), extra.begin(), extra.end());
    Handle f = lines_object(dir, flags);
    ASSERT_TRUE(f);
    std::vector<ozmo_symbol*> syms = symbols_of(f.get());
    std::vector<Line_case> cases = {{"first", 2}, {"second", 5}, {"outer", 12}};
    for (const Line_case& c : cases) {
      const ozmo_symbol* y = nullptr;
      for (ozmo_symbol* s : syms)
        if (s && c.function == s->name) y = s;
      ASSERT_TRUE(y) << c.function;
      const char *file, *func;
      unsigned line;
      ASSERT_TRUE(ozmo_find_nearest_line(f.get(), y->section, syms.data(), y->value, &file, &func, &line))
          << c.function;
      EXPECT_EQ(line, c.line) << c.function;
      ASSERT_TRUE(func);
      EXPECT_EQ(std::string(func), c.function);
      ASSERT_TRUE(file);
      EXPECT_NE(std::string(file).find("lines.c"), std::string::npos) << file;
    }
    // Declarations: the variable g on line 1, the function second on line 5.
    for (ozmo_symbol* s : syms) {
      if (!s || (std::string("g") != s->name && std::string("second") != s->name)) continue;
      const char* file;
      unsigned line;
      ASSERT_TRUE(ozmo_find_line(f.get(), syms.data(), s, &file, &line)) << s->name;
      EXPECT_EQ(line, std::string("g") == s->name ? 1u : 5u);
      EXPECT_NE(std::string(file).find("lines.c"), std::string::npos);
    }
  }
  // At -O2 the inlined body reports inner, called from outer at line 13 or 14.
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string obj = harness::compile(dir, "lines.c", lines_c, harness::Target::arm, {"-g", version, "-O2"});
    ASSERT_FALSE(obj.empty());
    Handle f(ozmo_openr(obj.c_str(), nullptr));
    ASSERT_TRUE(ozmo_check_format(f.get(), ozmo_object));
    std::vector<ozmo_symbol*> syms = symbols_of(f.get());
    const ozmo_symbol* outer = nullptr;
    for (ozmo_symbol* s : syms)
      if (s && std::string("outer") == s->name) outer = s;
    ASSERT_TRUE(outer);
    bool saw_inline = false;
    // ARM instructions are 4 bytes long, so this steps through outer one instruction at a time.
    // Addresses without a line or function are passed over; the others must belong either to outer
    // or to the inlined inner.
    for (uint64_t off = outer->value; off < outer->value + outer->elf.size; off += 4) {
      const char *file, *func;
      unsigned line;
      if (!ozmo_find_nearest_line(f.get(), outer->section, syms.data(), off, &file, &func, &line) || !func) continue;
      if (std::string(func) != "inner") {
        EXPECT_EQ(std::string(func), "outer");
        continue;
      }
      EXPECT_EQ(line, 10u);
      const char *cfile, *cfunc;
      unsigned cline;
      // This call takes no address: it goes one step outward from the last ozmo_find_nearest_line,
      // so it has to follow that call. The first time it gives the caller, outer; the second time
      // it fails, because outer itself was not inlined.
      ASSERT_TRUE(ozmo_find_inliner_info(f.get(), &cfile, &cfunc, &cline));
      EXPECT_EQ(std::string(cfunc), "outer");
      EXPECT_TRUE(cline == 13 || cline == 14) << cline;
      ASSERT_TRUE(cfile);
      EXPECT_NE(std::string(cfile).find("lines.c"), std::string::npos);
      EXPECT_FALSE(ozmo_find_inliner_info(f.get(), &cfile, &cfunc, &cline));
      saw_inline = true;
    }
    EXPECT_TRUE(saw_inline);
  }
}

// Every row of the line tables: the same code described in DWARF 2, 3, 4
// and 5 (and compressed) reads back as the same rows, columns included, with
// the file table numbered as each version numbers it.
TEST(OzmoLines, EveryRowReadsTheSameInEveryVersion) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::vector<std::string> reference;
  for (std::vector<std::string> extra : std::vector<std::vector<std::string>>{
           {"-gdwarf-5"}, {"-gdwarf-4"}, {"-gdwarf-3"}, {"-gdwarf-2"}, {"-gdwarf-5", "-gz=zlib"}}) {
    SCOPED_TRACE(extra.front() + (extra.size() > 1 ? " " + extra.back() : ""));
    // With a section for each function, offsets count from the function's start, so outer's first
    // row has offset 0 whatever functions come before it.
    std::vector<std::string> flags = {"-g", "-O2", "-ffunction-sections"};
    flags.insert(flags.end(), extra.begin(), extra.end());
    Handle f = lines_object(dir, flags);
    ASSERT_TRUE(f);
    std::vector<std::string> rows;
    bool column = false, outer_start = false;
    ozmo_line_row r;
    // Rows are asked for by number until the call fails, which ends the list. Each becomes text of
    // the form section+offset line:column, so the first row of outer starts with ".text.outer+0
    // 12:".
    for (size_t i = 0; ozmo_get_line_row(f.get(), i, &r); ++i) {
      ASSERT_TRUE(r.section && r.file);
      std::string file = r.file;
      EXPECT_EQ(file.substr(file.size() - 8), "/lines.c");
      rows.push_back(std::string(r.section->name) + "+" + std::to_string(r.offset) + " " + std::to_string(r.line) +
                     ":" + std::to_string(r.column));
      column |= r.column != 0;
      outer_start |= std::string(r.section->name) == ".text.outer" && r.offset == 0 && r.line == 12;
    }
    EXPECT_GT(rows.size(), 6u);
    EXPECT_TRUE(column);
    EXPECT_TRUE(outer_start);
    // The first round, DWARF 5, supplies the reference and is compared with itself; the other four
    // must give the same rows in the same order.
    if (reference.empty()) reference = rows;
    EXPECT_EQ(rows, reference);
    const char* name = nullptr;
    // DWARF 5 numbers files from 0 and the versions before it from 1. In those, asking for file 0
    // succeeds but gives a null name, meaning no file.
    bool v5 = extra.front() == "-gdwarf-5";
    ASSERT_TRUE(ozmo_get_line_file(f.get(), 0, v5 ? 0 : 1, &name));
    ASSERT_TRUE(name);
    EXPECT_NE(std::string(name).find("lines.c"), std::string::npos);
    if (!v5) {
      ASSERT_TRUE(ozmo_get_line_file(f.get(), 0, 0, &name));
      EXPECT_EQ(name, nullptr);
    }
    EXPECT_FALSE(ozmo_get_line_file(f.get(), 1, 0, &name));
  }
}

// ------------------------------------------------------------ compression, debug link, relocated contents
TEST(OzmoDebug, CompressedSectionsRelocatedContentsAndDebugLink) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string plain = harness::compile(dir, "p.c", lines_c, harness::Target::arm, {"-g", "-gdwarf-4"});
  std::string gz = harness::compile(dir, "z.c", lines_c, harness::Target::arm, {"-g", "-gdwarf-4", "-gz=zlib"});
  ASSERT_FALSE(plain.empty() || gz.empty());
  Mini_elf pe = Mini_elf::load(plain);
  // clang's gABI-compressed sections read back as the plain ones.
  {
    Handle z(ozmo_openr(gz.c_str(), nullptr));
    z->flags |= OZMO_DECOMPRESS;
    ASSERT_TRUE(ozmo_check_format(z.get(), ozmo_object));
    ozmo_section* s = ozmo_get_section_by_name(z.get(), ".debug_abbrev");
    ASSERT_TRUE(s);
    // With decompression asked for, s->size is the uncompressed length although the section still
    // counts as compressed, so it is the right length for the string built below.
    EXPECT_TRUE(ozmo_is_section_compressed(z.get(), s));
    unsigned char* buf = nullptr;
    ASSERT_TRUE(ozmo_malloc_and_get_section(z.get(), s, &buf));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(s->size)), pe.section(".debug_abbrev")->data);
    free(buf);
  }
  // Written compressed in both forms and read back.
  for (uint32_t form : {OZMO_COMPRESS | OZMO_COMPRESS_GABI, uint32_t(OZMO_COMPRESS)}) {
    Handle in(ozmo_openr(plain.c_str(), nullptr));
    in->flags |= form;  // the copier asks on the input
    ASSERT_TRUE(ozmo_check_format(in.get(), ozmo_object));
    // Both rounds write c.o and the legacy form comes last, so that is the form the decompressing
    // loop further down finds there. Swapping the forms would leave that loop with two gABI files.
    std::string out = dir.file("c.o");
    ASSERT_TRUE(copy_file(in.get(), out));
    Mini_elf ce = Mini_elf::load(out);
    bool gabi = form & OZMO_COMPRESS_GABI;
    const harness::Elf_section* cs = ce.section(gabi ? ".debug_info" : ".zdebug_info");
    ASSERT_TRUE(cs);
    // The two forms mark compression differently: gABI keeps the name and sets SHF_COMPRESSED,
    // while the legacy form renames the section to .zdebug_info and starts its contents with
    // "ZLIB".
    EXPECT_EQ((cs->hdr.sh_flags & elf::SHF_COMPRESSED) != 0, gabi);
    if (!gabi) {
      EXPECT_EQ(cs->data.substr(0, 4), "ZLIB");
    }
    EXPECT_LT(cs->data.size(), pe.section(".debug_info")->data.size());
    Handle back(ozmo_openr(out.c_str(), nullptr));
    back->flags |= OZMO_DECOMPRESS;
    ASSERT_TRUE(ozmo_check_format(back.get(), ozmo_object));
    ozmo_section* s = ozmo_get_section_by_name(back.get(), cs->name.c_str());
    unsigned char* buf = nullptr;
    ASSERT_TRUE(ozmo_malloc_and_get_section(back.get(), s, &buf));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(s->size)), pe.section(".debug_info")->data);
    free(buf);
    // Lines still come out of the compressed copy, the same as from the original.
    std::vector<ozmo_symbol*> syms = symbols_of(back.get()), isyms = symbols_of(in.get());
    unsigned compared = 0;
    for (ozmo_symbol* y : syms)
      for (ozmo_symbol* z : isyms)
        if (y && z && (y->flags & OZMO_SYM_FUNCTION) && strcmp(y->name, z->name) == 0) {
          const char *file, *func, *ifile, *ifunc;
          unsigned line, iline;
          ASSERT_TRUE(ozmo_find_nearest_line(back.get(), y->section, syms.data(), y->value, &file, &func, &line));
          ASSERT_TRUE(ozmo_find_nearest_line(in.get(), z->section, isyms.data(), z->value, &ifile, &ifunc, &iline));
          EXPECT_EQ(line, iline);
          EXPECT_STREQ(func, ifunc);
          ++compared;
        }
    // The three are first, second and outer; inner is always inlined and has no symbol of its own.
    // The count also shows that the match by name found something.
    EXPECT_EQ(compared, 3u);
  }
  // Decompressing copies: clang's gABI form and the legacy form written above come out plain.
  for (std::string src : {gz, dir.file("c.o")}) {
    Handle in(ozmo_openr(src.c_str(), nullptr));
    in->flags |= OZMO_DECOMPRESS;
    ASSERT_TRUE(ozmo_check_format(in.get(), ozmo_object));
    std::string out = dir.file("d.o");
    ASSERT_TRUE(copy_file(in.get(), out));
    Mini_elf de = Mini_elf::load(out);
    const harness::Elf_section* ds = de.section(".debug_info");
    ASSERT_TRUE(ds) << src;
    EXPECT_EQ(ds->hdr.sh_flags & elf::SHF_COMPRESSED, 0u);
    EXPECT_EQ(ds->data, pe.section(".debug_info")->data);
    EXPECT_EQ(de.section(".zdebug_info"), nullptr);
  }
  // A gABI-compressed section changes its header with the ELF class of the copy.
  {
    Handle in(ozmo_openr(gz.c_str(), nullptr));
    // No flag is set on this input, so the copy carries the compressed data over and converts the
    // header, which is where the size conversion in copy_file comes in.
    ASSERT_TRUE(ozmo_check_format(in.get(), ozmo_object));
    std::string out = dir.file("wide.o");
    ASSERT_TRUE(copy_file(in.get(), out, "elf64-little")) << ozmo_errmsg(ozmo_get_error());
    Handle back(ozmo_openr(out.c_str(), nullptr));
    back->flags |= OZMO_DECOMPRESS;
    ASSERT_TRUE(ozmo_check_format(back.get(), ozmo_object));
    EXPECT_EQ(ozmo_get_arch_size(back.get()), 64);
    ozmo_section* s = ozmo_get_section_by_name(back.get(), ".debug_info");
    ASSERT_TRUE(s);
    unsigned char* buf = nullptr;
    ASSERT_TRUE(ozmo_malloc_and_get_section(back.get(), s, &buf));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(s->size)), pe.section(".debug_info")->data);
    free(buf);
  }
  // The assembler's way: it compresses, the layer writes the header (12 bytes for 32-bit ELF).
  for (bool gabi : {true, false}) {
    SCOPED_TRACE(gabi ? "gabi" : "legacy");
    std::string plain_text(4000, 'x');
    // Every seventh byte is changed, which gives text that still compresses well but is not one
    // repeated letter: byte 7 becomes 'h', and byte 28 becomes 'f', as 28 % 23 is 5.
    for (size_t i = 0; i < plain_text.size(); i += 7) plain_text[i] = static_cast<char>('a' + i % 23);
    std::string out = dir.file("asm.o");
    ozmo* o = ozmo_openw(out.c_str(), "elf32-littlearm");
    ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
    o->flags |= OZMO_COMPRESS | (gabi ? uint32_t(OZMO_COMPRESS_GABI) : 0u);
    const char* name = gabi ? ".debug_str" : ".zdebug_str";
    ozmo_section* sec = ozmo_make_section_with_flags(o, name, OZMO_SEC_HAS_CONTENTS | OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING);
    // The section first gets the uncompressed size, because the header call below receives no
    // length and has to find it in the section. Only after that call is the size set to the header
    // plus the compressed bytes.
    ozmo_set_section_size(sec, plain_text.size());
    int hs = ozmo_get_compression_header_size(o, sec);
    EXPECT_EQ(hs, 12);
    // compressBound is the most that compress2 can need, and hs bytes are left free in front for
    // the header. clen goes in as the room available and comes back as the length used.
    std::vector<unsigned char> buf(static_cast<size_t>(hs) + compressBound(static_cast<uLong>(plain_text.size())));
    uLongf clen = static_cast<uLongf>(buf.size() - static_cast<size_t>(hs));
    ASSERT_EQ(compress2(buf.data() + hs, &clen, reinterpret_cast<const Bytef*>(plain_text.data()),
                        static_cast<uLong>(plain_text.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    ozmo_update_compression_header(o, buf.data(), sec);
    ASSERT_TRUE(ozmo_set_section_size(sec, static_cast<ozmo_size>(hs) + clen));
    ASSERT_TRUE(ozmo_set_section_contents(o, sec, buf.data(), 0, static_cast<ozmo_size>(hs) + clen));
    ASSERT_TRUE(ozmo_close(o));
    Mini_elf me = Mini_elf::load(out);
    ASSERT_TRUE(me.section(name));
    EXPECT_EQ((me.section(name)->hdr.sh_flags & elf::SHF_COMPRESSED) != 0, gabi);
    Handle back(ozmo_openr(out.c_str(), nullptr));
    back->flags |= OZMO_DECOMPRESS;
    ASSERT_TRUE(ozmo_check_format(back.get(), ozmo_object));
    ozmo_section* s = ozmo_get_section_by_name(back.get(), name);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size, plain_text.size());
    unsigned char* got = nullptr;
    ASSERT_TRUE(ozmo_malloc_and_get_section(back.get(), s, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), static_cast<size_t>(s->size)), plain_text);
    free(got);
  }
  // Relocated .debug_info: ARM REL relocations applied at their places.
  {
    Handle in(ozmo_openr(plain.c_str(), nullptr));
    ASSERT_TRUE(ozmo_check_format(in.get(), ozmo_object));
    ozmo_section* s = ozmo_get_section_by_name(in.get(), ".debug_info");
    std::vector<ozmo_symbol*> syms = symbols_of(in.get());
    unsigned char* rel = nullptr;
    ASSERT_TRUE(ozmo_simple_get_relocated_section_contents(in.get(), s, &rel, syms.data()));
    std::string raw = pe.section(".debug_info")->data;
    std::vector<ozmo_reloc*> rs = relocs_of(in.get(), s, syms.data());
    ASSERT_FALSE(rs.empty());
    std::set<uint64_t> sites;
    for (ozmo_reloc* r : rs) {
      ASSERT_EQ(r->howto->type, elf::R_ARM_ABS32);
      uint32_t before = elf::Little::r32(raw.data() + r->address), after = elf::Little::r32(rel + r->address);
      const ozmo_symbol* y = *r->symbol_slot;
      // In a relocatable object the sections start at address 0, so the relocated word is the old
      // one plus the symbol's value; the old word itself is the addend.
      EXPECT_EQ(after, before + y->value);
      // Four bytes belong to each relocation, and the loop below requires the remaining bytes to
      // be untouched: with a relocation at address 6, bytes 6 to 9 may change.
      for (unsigned k = 0; k < 4; ++k) sites.insert(r->address + k);
    }
    for (size_t i = 0; i < raw.size(); ++i) {
      if (!sites.count(i)) {
        ASSERT_EQ(static_cast<unsigned char>(raw[i]), rel[i]) << i;
      }
    }
    free(rel);
  }
  // Debug link: the file's base name and the CRC-32 of the file.
  {
    std::string dbg = dir.write("prog.debug", "debugging information\n");
    Handle in(ozmo_openr(plain.c_str(), nullptr));
    ASSERT_TRUE(ozmo_check_format(in.get(), ozmo_object));
    std::string out = dir.file("linked.o");
    ozmo* o = ozmo_openw(out.c_str(), "elf32-littlearm");
    ozmo_set_format(o, ozmo_object);
    ozmo_section* s = ozmo_create_zov_debuglink_section(o, dbg.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(ozmo_create_zov_debuglink_section(o, dbg.c_str()), nullptr);
    ASSERT_TRUE(ozmo_fill_in_zov_debuglink_section(o, s, dbg.c_str()));
    ASSERT_TRUE(ozmo_close(o));
    Handle back(ozmo_openr(out.c_str(), nullptr));
    ASSERT_TRUE(ozmo_check_format(back.get(), ozmo_object));
    uint32_t crc = 0;
    char* name = ozmo_get_debug_link_info(back.get(), &crc);
    ASSERT_TRUE(name);
    EXPECT_STREQ(name, "prog.debug");
    free(name);
    std::string text = "debugging information\n";
    // The expected value is computed with zlib from the text and not taken from the linked file.
    // The section was given a full path, but the name it keeps is the last part alone.
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  }
}

// ------------------------------------------------------------ string hash tables
// Names that are prefixes of each other, share their first bytes or differ
// only at the end, inserted from a buffer that is reused (the table keeps
// its own copies) into a table that grows many times (and its index of
// entries with it, made once the table is large): each name is found
// again from other storage, as the one entry made for it.
TEST(OzmoHash, LookupsFindEachNameOnceAcrossGrowth) {
  // The ten names at the front all differ, and one has a byte above 0x7f, which is negative where
  // char is signed. With the 40000 numbered names the table must end up with 40010 entries.
  std::vector<std::string> names = {"a", "ab", "abc", "ab" "\x80", "b", std::string(300, 'x'), std::string(299, 'x'),
                                    std::string(299, 'x') + "y", "_ZN3foo3barEv", "_ZN3foo3barEi"};
  for (int i = 0; i < 40000; ++i) names.push_back("sym_" + std::to_string(i));
  ozmo_hash_table t;
  ASSERT_TRUE(ozmo_hash_table_init_n(&t, ozmo_hash_newfunc, sizeof(ozmo_hash_entry), 31));
  std::map<std::string, ozmo_hash_entry*> made;
  char buf[512];
  // Round 0 makes the entries and round 1 must find them again. emplace inserts a name just once,
  // so fresh is true in round 0 alone, and in round 1 the pointer is compared with the first one:
  // growth may not move an entry.
  for (int round = 0; round < 2; ++round)
    for (const std::string& n : names) {
      snprintf(buf, sizeof buf, "%s", n.c_str());
      ozmo_hash_entry* e = ozmo_hash_lookup(&t, buf, true, true);
      ASSERT_NE(e, nullptr) << n;
      // Overwriting the buffer spoils an entry that kept a pointer into it. The longest name has
      // 300 characters, so 512 bytes are enough.
      memset(buf, 'q', n.size());
      auto [at, fresh] = made.emplace(n, e);
      EXPECT_EQ(fresh, round == 0) << n;
      EXPECT_EQ(at->second, e) << n;
    }
  EXPECT_EQ(t.count, names.size());
  EXPECT_GT(t.size, 31u);
  for (const auto& [n, e] : made) {
    std::string again = n;
    EXPECT_EQ(ozmo_hash_lookup(&t, again.c_str(), false, false), e) << n;
    EXPECT_STREQ(e->string, n.c_str());
  }
  // The absent names are near misses: the empty string, a longer and a shorter relative of stored
  // names, the number after the last one, and a name that differs in its final letter. The false
  // arguments keep the lookup from adding them.
  for (const char* absent : {"", "abcd", "sym_40000", "sym_", "_ZN3foo3barEl"})
    EXPECT_EQ(ozmo_hash_lookup(&t, absent, false, false), nullptr) << absent;
  size_t visits = 0;
  ozmo_hash_traverse(&t, [](ozmo_hash_entry*, void* n) { return ++*static_cast<size_t*>(n), true; }, &visits);
  EXPECT_EQ(visits, names.size());
  ozmo_hash_table_free(&t);
}

// ------------------------------------------------------------ errors and malformed files
TEST(OzmoErrors, CodesAndTexts) {
  EXPECT_EQ(ozmo_error_invalid_operation, 5);
  EXPECT_EQ(ozmo_error_no_more_archived_files, 9);
  EXPECT_EQ(ozmo_error_file_not_recognized, 12);
  EXPECT_EQ(ozmo_error_file_ambiguously_recognized, 13);
  EXPECT_EQ(ozmo_error_file_truncated, 18);
  EXPECT_EQ(ozmo_openw("/nonexistent-dir/x.o", "elf32-littlearm"), nullptr);
  EXPECT_EQ(ozmo_get_error(), ozmo_error_system_call);
  EXPECT_EQ(ozmo_openw("/tmp/x.o", "no-such-target"), nullptr);
  EXPECT_EQ(ozmo_get_error(), ozmo_error_invalid_target);
  // Letting the descriptors go does not lose an output that is closed later.
  {
    Temp_dir d;
    std::string p = d.file("c.o");
    ozmo* o = ozmo_openw(p.c_str(), "elf32-bigarm");
    ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
    // The output is open and not yet finished here, so the close that follows has to get a
    // descriptor again and write the file.
    EXPECT_TRUE(ozmo_cache_close_all());
    EXPECT_TRUE(ozmo_close(o));
    Mini_elf e = Mini_elf::load(p);
    EXPECT_TRUE(e.error().empty()) << e.error();
    EXPECT_TRUE(e.big_endian());
  }
  EXPECT_FALSE(ozmo_set_default_target("no-such-target"));
  EXPECT_TRUE(ozmo_set_default_target("elf32-littlearm"));
  EXPECT_STREQ(ozmo_errmsg(ozmo_error_file_not_recognized), "file format not recognized");
  // Base 0 takes the base from the prefix, as strtoul does: 0x1f is 31, 017 is octal for 15, and
  // 17 is decimal.
  EXPECT_EQ(ozmo_scan_vma("0x1f", nullptr, 0), 0x1fu);
  EXPECT_EQ(ozmo_scan_vma("017", nullptr, 0), 017u);
  EXPECT_EQ(ozmo_scan_vma("17", nullptr, 0), 17u);
  EXPECT_TRUE(ozmo_is_arm_special_symbol_name("$t", OZMO_ARM_SPECIAL_SYM_TYPE_MAP));
  EXPECT_TRUE(ozmo_is_arm_special_symbol_name("$d.realdata", OZMO_ARM_SPECIAL_SYM_TYPE_MAP));
  EXPECT_FALSE(ozmo_is_arm_special_symbol_name("$t", OZMO_ARM_SPECIAL_SYM_TYPE_TAG));
  EXPECT_FALSE(ozmo_is_arm_special_symbol_name("main", OZMO_ARM_SPECIAL_SYM_TYPE_ANY));
  EXPECT_TRUE(ozmo_is_local_label_name(nullptr, ".L42"));
  EXPECT_FALSE(ozmo_is_local_label_name(nullptr, "main"));
  // A name that extends .text gets the type and flags of code: program bits, loaded and
  // executable. A name that fits no rule gives null, as .mysection shows.
  const ozmo_elf_special_section* t = ozmo_elf_get_special_section(".text.hot", nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->type, elf::SHT_PROGBITS);
  EXPECT_EQ(t->attr, uint64_t(elf::SHF_ALLOC | elf::SHF_EXECINSTR));
  EXPECT_EQ(ozmo_elf_get_special_section(".tbss", nullptr)->type, elf::SHT_NOBITS);
  EXPECT_EQ(ozmo_elf_get_special_section(".mysection", nullptr), nullptr);
  // The demangler by name: a plain name is not mangled; a mangled one keeps its version suffix.
  EXPECT_EQ(ozmo_demangle(nullptr, "main", 3), nullptr);
  if (char* d = ozmo_demangle(nullptr, "_Z5twicei@@V1", 3)) {
    EXPECT_STREQ(d, "twice(int)@@V1");
    free(d);
  }
}

// Sizes in the headers of a small shared library that claim more than the
// file holds: the synthetic "@plt" reader and the section cache give an
// error or nothing, and never allocate what the header claims.  Each case
// runs in a child whose address space is too small for the claim.
TEST(OzmoMalformed, ClaimedSizesAreBoundByTheFile) {
  std::string lib = harness::arm_libdir() + "/libdl.so.2";
  if (!harness::file_exists(lib)) GTEST_SKIP() << "no ARM C library";
  std::string good = harness::read_file(lib);
  Mini_elf e(good);
  ASSERT_TRUE(e.error().empty()) << e.error();
  // A missing name is recorded as a failure and gives 0. The lambda's two returns must have the
  // same type, hence size_t{0} and not a plain 0.
  auto index_of = [&](const char* name) {
    for (size_t i = 0; i < e.sections().size(); ++i)
      if (e.sections()[i].name == name) return i;
    ADD_FAILURE() << "no " << name;
    return size_t{0};
  };
  size_t plt = index_of(".plt"), relplt = index_of(".rel.plt"), dynsym = index_of(".dynsym"),
         text = index_of(".text");
  // Where a 32-bit section header's fields lie.
  auto field = [&](size_t section, size_t at) {
    // A 32-bit section header has 40 bytes, so the size field of section 5 lies at e_shoff + 5 *
    // 40 + 20.
    return static_cast<size_t>(e.header().e_shoff + section * 40 + at);
  };
  constexpr size_t sh_type = 4, sh_offset = 16, sh_size = 20, sh_link = 24;
  struct Patch {
    size_t at;
    uint32_t value;
  };
  struct Row {
    const char* what;
    std::vector<Patch> patches;
    long synthetic;  // symbols the reader gives: -1 an error
  };
  // Every section header from .text on made a relocation section against
  // .dynsym over the whole file: each fits, together they are many times it.
  std::vector<Patch> overlapping;
  for (size_t i = text; i < e.sections().size(); ++i) {
    if (i == dynsym) continue;
    overlapping.push_back({field(i, sh_type), elf::SHT_REL});
    overlapping.push_back({field(i, sh_link), static_cast<uint32_t>(dynsym)});
    overlapping.push_back({field(i, sh_offset), 0});
    // REL entries take 8 bytes in 32-bit ELF, so the size is rounded down to a multiple of 8: 9999
    // would become 9992.
    overlapping.push_back({field(i, sh_size), static_cast<uint32_t>(good.size() & ~7u)});
  }
  // A row gives the fields to patch and the count the reader must return. 0xc4000000 is 3288334336
  // bytes, about 3.3 GB and far over the child's limit. A .plt that cannot be read is an error,
  // while impossible relocation sections just give no symbols.
  const Row rows[] = {
      {"the library as it is", {}, 2},
      {".plt of 3.3 GB", {{field(plt, sh_size), 0xc4000000u}}, -1},
      {".plt beyond the end", {{field(plt, sh_offset), 0xfffff000u}}, -1},
      {".rel.plt of 3.3 GB", {{field(relplt, sh_size), 0xc4000000u}}, 0},
      {"relocation sections over the same bytes", overlapping, 0},
  };
  Temp_dir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string img = good;
    // The value goes in low byte first, the byte order of this library: 0xc4000000 is written as
    // 00 00 00 c4.
    for (const Patch& p : row.patches)
      for (unsigned i = 0; i < 4; ++i) img[p.at + i] = static_cast<char>(p.value >> (8 * i));
    std::string path = dir.write("lib.so", img);
    // A child takes the address-space limit and a possible crash, so that the test program itself
    // goes on and can report the row.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // An assertion failing in the child would not reach the parent, so the stages are reported by
    // exit code: 10 for opening, 11 for the size of the dynamic table, 12 for a wrong synthetic
    // count and 13 for an exception. _exit skips the test program's own cleanup, which belongs to
    // the parent.
    if (child == 0) try {
      struct rlimit limit = {size_t{256} << 20, size_t{256} << 20};
      setrlimit(RLIMIT_AS, &limit);
      ozmo* f = ozmo_openr(path.c_str(), nullptr);
      if (!f || !ozmo_check_format(f, ozmo_object)) _exit(10);
      long need = ozmo_get_dynamic_symtab_upper_bound(f);
      if (need <= 0) _exit(11);
      std::vector<ozmo_symbol*> dyn(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
      long n = ozmo_canonicalize_dynamic_symtab(f, dyn.data());
      ozmo_symbol* synth = nullptr;
      long sn = ozmo_get_synthetic_symtab(f, 0, nullptr, n, dyn.data(), &synth);
      free(synth);
      if (sn != row.synthetic) _exit(12);
      // The section cache reads what the file holds, or fails.
      for (ozmo_section* s = f->sections; s; s = s->next) ozmo_cache_section_contents(s, nullptr);
      ozmo_close(f);
      _exit(0);
    } catch (...) {
      _exit(13);  // an allocation the limit refused
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
}

// One way to spoil a good object. With truncate set, bytes and value are not used; otherwise value
// is written at offset, low byte first, in as many bytes as given.
struct Malformed_case {
  const char* what;
  size_t offset;      // where to write (or truncate for size_t(-1) value)
  unsigned bytes;     // width of the value written
  uint64_t value;
  bool truncate;      // cut the file at offset instead
  ozmo_error_code open_error;  // ozmo_error_none: recognised, and reading must fail cleanly or succeed
};

TEST(OzmoMalformed, BrokenFilesGiveErrorsNotCrashes) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = harness::compile(dir, "m.c", sample_c, harness::Target::arm, {"-g"});
  ASSERT_FALSE(obj.empty());
  std::string good = harness::read_file(obj);
  Mini_elf e(good);
  uint64_t shoff = e.header().e_shoff;
  // The plain offsets are fields of the 32-bit ELF header: 4 is the class byte, 32 the section
  // table's offset, 46 the size of a section header and 48 their number. Those from shoff + 40 lie
  // in section header 1, with the name at 0, the file offset at 16 and the size at 20. A cut at
  // shoff + 50 leaves that header incomplete.
  const std::vector<Malformed_case> cases = {
      {"truncated in the header", 30, 0, 0, true, ozmo_error_file_not_recognized},
      {"truncated section table", static_cast<size_t>(shoff + 50), 0, 0, true, ozmo_error_file_truncated},
      {"section table beyond the end", 32, 4, 0x7ffffff0, false, ozmo_error_file_truncated},
      {"huge section count", 48, 2, 0xffff, false, ozmo_error_file_truncated},
      {"wrong section header size", 46, 2, 12, false, ozmo_error_file_not_recognized},
      {"bad class", 4, 1, 9, false, ozmo_error_file_not_recognized},
      {"section data beyond the end", static_cast<size_t>(shoff + 40 + 16), 4, 0x7fff0000, false, ozmo_error_none},
      {"huge section size", static_cast<size_t>(shoff + 40 + 20), 4, 0xfffffff0, false, ozmo_error_none},
      {"bad name offsets", static_cast<size_t>(shoff + 40), 4, 0xffffff, false, ozmo_error_none},
      {"truncated contents", good.size() / 2, 0, 0, true, ozmo_error_file_truncated},
  };
  for (const Malformed_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = good;
    if (c.truncate) {
      img.resize(c.offset);
    } else {
      for (unsigned i = 0; i < c.bytes; ++i) img[c.offset + i] = static_cast<char>(c.value >> (8 * i));
    }
    std::string path = dir.write("bad.o", img);
    Handle f(ozmo_openr(path.c_str(), nullptr));
    // Opening succeeds even for the spoilt files; it is the format check that looks at the
    // contents and gives the error.
    ASSERT_TRUE(f);
    bool ok = ozmo_check_format(f.get(), ozmo_object);
    if (c.open_error != ozmo_error_none) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ozmo_get_error(), c.open_error) << ozmo_errmsg(ozmo_get_error());
      continue;
    }
    ASSERT_TRUE(ok) << ozmo_errmsg(ozmo_get_error());
    // Reading every part either works or reports an error.
    long need = ozmo_get_symtab_upper_bound(f.get());
    std::vector<ozmo_symbol*> syms(need > 0 ? static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1 : 1);
    if (need > 0) ozmo_canonicalize_symtab(f.get(), syms.data());
    for (ozmo_section* s = f->sections; s; s = s->next) {
      unsigned char* buf = nullptr;
      // Both outcomes are accepted here, since a damaged section may be unreadable; what is not
      // accepted is a failure that leaves no error code behind.
      if (ozmo_malloc_and_get_section(f.get(), s, &buf)) {
        free(buf);
      } else {
        EXPECT_NE(ozmo_get_error(), ozmo_error_none);
      }
      long rn = ozmo_get_reloc_upper_bound(f.get(), s);
      if (rn > 0 && need > 0) {
        std::vector<ozmo_reloc*> r(static_cast<size_t>(rn) / sizeof(ozmo_reloc*) + 1);
        ozmo_canonicalize_reloc(f.get(), s, r.data(), syms.data());
      }
      const char *file, *func;
      unsigned line;
      ozmo_find_nearest_line(f.get(), s, need > 0 ? syms.data() : nullptr, 0, &file, &func, &line);
    }
  }
  // A broken archive member header.
  std::string ar = "!<arch>\nm.o/            0           0     0     644     99999999  `\n";
  std::string path = dir.write("bad.a", ar);
  Handle a(ozmo_openr(path.c_str(), nullptr));
  // The archive's first 8 bytes are right, so the format check passes. The member header claims
  // 99999999 bytes and the file ends right after it, so the walk fails with malformed_archive and
  // not with the code for a normal end.
  ASSERT_TRUE(ozmo_check_format(a.get(), ozmo_archive));
  EXPECT_EQ(ozmo_openr_next_archived_file(a.get(), nullptr), nullptr);
  EXPECT_EQ(ozmo_get_error(), ozmo_error_malformed_archive);
}


// Offsets past 4 GiB do not fit a 32-bit file: the close fails with the
// library's error and nothing of that size is allocated or written.
TEST(OzmoWrite, ThirtyTwoBitFileTooBig) {
  Temp_dir dir;
  std::string path = dir.file("big.o");
  ozmo* o = ozmo_openw(path.c_str(), "elf32-littlearm");
  ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
  ozmo_section* s = ozmo_make_section_with_flags(o, ".data", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_DATA |
                                                                 OZMO_SEC_HAS_CONTENTS);
  // 0xfffffff0 is 4294967280, which fits a 32-bit size, but adding the 52-byte ELF header passes
  // 4294967296. No contents are given for the section, so the test itself needs no memory of that
  // size.
  ozmo_set_section_size(s, 0xfffffff0u);
  ozmo_symbol** tab = static_cast<ozmo_symbol**>(ozmo_alloc(o, sizeof(ozmo_symbol*)));
  tab[0] = nullptr;
  ozmo_set_symtab(o, tab, 0);
  EXPECT_FALSE(ozmo_close(o));
  EXPECT_EQ(ozmo_get_error(), ozmo_error_file_too_big);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 4096);
}

}  // namespace
