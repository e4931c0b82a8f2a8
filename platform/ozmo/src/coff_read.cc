// Reading little-endian ARM COFF objects, as far as the debugging readers
// and the dumps need: the section headers, the symbol table with its
// auxiliary entries and long names, each function's line-number entries
// and each section's relocation entries.  Relocations are listed, not
// applied: each carries a howto of its raw type number only.
//
// STAND-IN: writing COFF objects, applying COFF relocations and the other
// COFF machines are not built.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/byteorder.h"
#include "internal.h"

using namespace ozmo_impl;

namespace ozmo_impl {

// Checks and decodes a COFF file once, then answers queries from what it kept. read_coff fills a
// Coff_data on the side, sections first because symbols and line entries refer to them, and
// attaches it to the file only after everything has parsed. A symbol and its raw entry share one
// index in two vectors, so entry_of can turn a symbol's address into its raw record for the
// syment, auxent and line-number queries. Relocations and auxiliary entries are decoded on
// request, from offsets noted while reading. Callers hold pointers into the symbol vector, so it
// must keep its size.
struct Coff_data {
  struct Entry {
    ozmo_internal_syment syment;
    long aux_offset;  // file offset of the first auxiliary entry
    long symno;       // number in the COFF symbol table
  };
  std::vector<ozmo_symbol> symbols;  // never grows after reading
  std::vector<Entry> entries;        // one per symbol
  std::unordered_map<long, std::vector<ozmo_coff_lineno>> lines;  // by symbol number
  std::vector<ozmo_symbol*> symbol_ptrs;  // the relocations' symbol slots
  std::unordered_map<const ozmo_section*, Listed_relocs> relocs;
  std::map<unsigned, ozmo_reloc_howto> howtos;  // by raw type; entries never move
};

}  // namespace ozmo_impl

namespace {

// Sizes in bytes of the records on disk. Fields are picked out by offset instead of overlaying a
// struct, whose padding could differ: an 18-byte symbol entry would not pack into an array of
// aligned structs.
constexpr size_t FILHSZ = 20, SCNHSZ = 40, SYMESZ = 18, LINESZ = 6, RELSZ = 10;
enum : unsigned { C_EXT = 2, C_STAT = 3, C_LABEL = 6, C_WEAKEXT = 127, C_FILE = 103, C_SECTION = 104 };

unsigned get16(const unsigned char* p) { return elf::Little::r16(p); }
uint32_t get32(const unsigned char* p) { return elf::Little::r32(p); }

bool coff_machine(unsigned magic) { return magic == 0x1c0 || magic == 0x1c2 || magic == 0x1c4; }

bool fail_format() {
  ozmo_set_error(ozmo_error_wrong_format);
  return false;
}

// A name of 8 bytes in place, or (first word zero) an offset into the
// string table that follows the symbols.
const char* entry_name(ozmo* ofile, const unsigned char* p, const unsigned char* strings, uint64_t strsize) {
  // The table's first four bytes hold its own length, so no name starts below offset 4. The
  // terminator must lie inside the table too: with a size of 20 and an offset of 15, five bytes
  // are searched, and finding no zero among them fails the name. Without a string table strsize is
  // 0, so every offset is refused before strings is used.
  if (get32(p) == 0) {
    uint32_t off = get32(p + 4);
    if (off < 4 || off >= strsize) return nullptr;
    const char* s = reinterpret_cast<const char*>(strings + off);
    size_t n = strnlen(s, size_t(strsize - off));
    if (n == size_t(strsize - off)) return nullptr;
    return pool_strdup(ofile, s, n);
  }
  // A name that fills all 8 bytes has no terminator, hence the bounded length.
  return pool_strdup(ofile, reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 8));
}

bool read_coff(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  const unsigned char* d = in->data;
  uint64_t size = in->size;
  if (size < FILHSZ || !coff_machine(get16(d))) return fail_format();
  unsigned nscns = get16(d + 2), opthdr = get16(d + 16);
  uint64_t symptr = get32(d + 8), nsyms = get32(d + 12);
  uint64_t shoff = FILHSZ + opthdr;
  // Sums and products are taken in 64 bits so that they cannot wrap. With no optional header,
  // three sections need 20 + 3 * 40 = 140 bytes.
  if (shoff + uint64_t(nscns) * SCNHSZ > size) return fail_format();
  // Testing symptr first keeps size - symptr from wrapping below zero.
  if (nsyms && (symptr > size || nsyms * SYMESZ > size - symptr)) return fail_format();
  const unsigned char* strings = nullptr;
  uint64_t strsize = 0;
  if (nsyms) {
    uint64_t stroff = symptr + nsyms * SYMESZ;
    // A file may end right after its symbols. The table then stays null with size 0, and only
    // names that need it fail.
    if (size - stroff >= 4) {
      strsize = get32(d + stroff);
      if (strsize > size - stroff) return fail_format();
      strings = d + stroff;
    }
  }
  auto data = std::make_unique<Coff_data>();
  std::vector<ozmo_section*> sections;
  for (unsigned i = 0; i < nscns; ++i) {
    const unsigned char* h = d + shoff + size_t(i) * SCNHSZ;
    const char* name;
    // "/4" means the name at offset 4 of the string table. Seven digits at most are copied into
    // eight zeroed bytes, so strtoul always meets a terminator.
    if (h[0] == '/') {
      char digits[8] = {};
      memcpy(digits, h + 1, 7);
      unsigned long off = strtoul(digits, nullptr, 10);
      if (!strings || off < 4 || off >= strsize) return fail_format();
      name = pool_strdup(ofile, reinterpret_cast<const char*>(strings + off), strnlen(reinterpret_cast<const char*>(strings + off), size_t(strsize - off)));
    } else {
      name = pool_strdup(ofile, reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 8));
    }
    uint32_t flags = get32(h + 36);
    uint32_t sflags = OZMO_SEC_NO_FLAGS;
    if (flags & 0x20) sflags |= OZMO_SEC_CODE | OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_READONLY;
    if (flags & 0x40) sflags |= OZMO_SEC_DATA | OZMO_SEC_ALLOC | OZMO_SEC_LOAD;
    if (flags & 0x80) sflags |= OZMO_SEC_ALLOC;
    uint64_t scnptr = get32(h + 20), ssize = get32(h + 16);
    // A section with bit 0x80 takes memory but has no bytes in the file, so its pointer and size
    // are not checked against the file's end.
    if (scnptr && !(flags & 0x80)) {
      if (scnptr > size || ssize > size - scnptr) {
        ozmo_set_error(ozmo_error_file_truncated);
        return false;
      }
      sflags |= OZMO_SEC_HAS_CONTENTS;
    }
    // Whatever none of the three bits above marked as allocated is taken to be debugging
    // information.
    if (!(sflags & OZMO_SEC_ALLOC)) sflags |= OZMO_SEC_DEBUGGING;
    uint64_t relptr = get32(h + 24), nreloc = get16(h + 32);
    if (nreloc) {
      if (relptr > size || nreloc * RELSZ > size - relptr) {
        ozmo_set_error(ozmo_error_file_truncated);
        return false;
      }
      sflags |= OZMO_SEC_RELOC;
    }
    ozmo_section* s = new_section(ofile, name, sflags);
    s->vma = s->lma = get32(h + 12);
    s->size = ssize;
    ozmo_set_section_raw_size(s, ssize);
    s->filepos = scnptr;
    s->reloc_count = unsigned(nreloc);
    // Only the position is kept here; the entries are decoded when coff_canonicalize_reloc asks
    // for them.
    if (nreloc) data->relocs[s].filepos = relptr;
    sections.push_back(s);
  }
  // Symbols: one per entry, auxiliary entries skipped.
  size_t count = 0;
  // Counting first lets both vectors be sized once, so addresses of their elements stay valid. The
  // step must match the one in the loop below. With three table entries, the first owning one
  // auxiliary entry, i goes 0, 2 and the count is 2.
  for (uint64_t i = 0; i < nsyms; i += 1 + d[symptr + i * SYMESZ + 17]) ++count;
  data->symbols.resize(count);
  data->entries.resize(count);
  size_t k = 0;
  for (uint64_t i = 0; i < nsyms; ++k) {
    const unsigned char* e = d + symptr + i * SYMESZ;
    Coff_data::Entry& entry = data->entries[k];
    entry.syment.n_value = get32(e + 8);
    // The section number is signed: 0xffff becomes -1, which selects the absolute section below.
    entry.syment.n_scnum = int(int16_t(get16(e + 12)));
    entry.syment.n_type = get16(e + 14);
    entry.syment.n_sclass = e[16];
    entry.syment.n_numaux = e[17];
    entry.symno = long(i);
    entry.aux_offset = long(symptr + (i + 1) * SYMESZ);
    // Auxiliary entries must end within the table. The file name read below and
    // ozmo_coff_get_auxent later both rely on this check and do not repeat it.
    if (i + 1 + entry.syment.n_numaux > nsyms) return fail_format();
    ozmo_symbol& sym = data->symbols[k];
    sym.the_file = ofile;
    sym.name = entry_name(ofile, e, strings, strsize);
    if (!sym.name) return fail_format();
    if (entry.syment.n_sclass == C_FILE && entry.syment.n_numaux) {
      // The file name is in the auxiliary entries.
      const unsigned char* a = d + entry.aux_offset;
      size_t n = strnlen(reinterpret_cast<const char*>(a), size_t(entry.syment.n_numaux) * SYMESZ);
      sym.name = pool_strdup(ofile, reinterpret_cast<const char*>(a), n);
    }
    int scn = entry.syment.n_scnum;
    // Section numbers start at 1. The file stores an address, while a symbol's value is relative
    // to its section: 0x8010 in a section at 0x8000 becomes 0x10.
    if (scn > 0 && size_t(scn) <= sections.size()) {
      sym.section = sections[size_t(scn - 1)];
      sym.value = entry.syment.n_value - sym.section->vma;
    } else {
      // With section number 0, a zero value means undefined and a nonzero one means common.
      // Negative numbers, and those past the last section, fall to the absolute section with the
      // value unchanged.
      sym.section = scn == 0 && entry.syment.n_value == 0 ? ozmo_und_section_ptr
                    : scn == 0                            ? ozmo_com_section_ptr
                                                          : ozmo_abs_section_ptr;
      sym.value = entry.syment.n_value;
    }
    switch (entry.syment.n_sclass) {
      // Undefined and common symbols get no binding flag; their section alone tells what they are.
      case C_EXT: sym.flags = scn == 0 ? 0 : OZMO_SYM_GLOBAL; break;
      case C_WEAKEXT: sym.flags = OZMO_SYM_WEAK; break;
      case C_STAT:
      case C_LABEL: sym.flags = entry.syment.n_type == 0 && scn > 0 ? OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM : OZMO_SYM_LOCAL; break;
      case C_FILE: sym.flags = OZMO_SYM_FILE | OZMO_SYM_DEBUGGING; break;
      default: sym.flags = OZMO_SYM_DEBUGGING; break;
    }
    // Bits 4 and 5 hold the first derived type, where 2 is a function: 0x24 passes, 0x34 does not.
    // Undefined symbols are left unmarked whatever their type.
    if ((entry.syment.n_type & 0x30) == 0x20 && sym.section != ozmo_und_section_ptr) sym.flags |= OZMO_SYM_FUNCTION;
    i += 1 + entry.syment.n_numaux;
  }
  // Line numbers: each run starts with a line 0 entry naming its function.
  for (size_t i = 0; i < nscns; ++i) {
    const unsigned char* h = d + shoff + i * SCNHSZ;
    uint64_t lnnoptr = get32(h + 28), nlnno = get16(h + 34);
    if (!nlnno) continue;
    if (lnnoptr > size || nlnno * LINESZ > size - lnnoptr) {
      ozmo_set_error(ozmo_error_file_truncated);
      return false;
    }
    std::vector<ozmo_coff_lineno>* run = nullptr;
    for (uint64_t j = 0; j < nlnno; ++j) {
      const unsigned char* l = d + lnnoptr + j * LINESZ;
      unsigned line = get16(l + 4);
      uint32_t addr = get32(l);
      if (line == 0) {
        run = &data->lines[long(addr)];
        run->clear();
        run->push_back({0, 0});
      } else if (run) {
        run->push_back({line, addr - sections[i]->vma});
      }
    }
  }
  // Done only now that the symbols have their final places. Moving the unique_ptr below does not
  // move the Coff_data, so these pointers stay good.
  for (ozmo_symbol& sym : data->symbols) data->symbol_ptrs.push_back(&sym);
  ofile->symcount = unsigned(count);
  ofile->arch_info = ozmo_lookup_arch(ozmo_arch_arm, 0);
  if (get16(d + 18) & 0x2) ofile->flags |= EXEC_P;
  else ofile->flags |= HAS_RELOC;
  if (nsyms) ofile->flags |= HAS_SYMS;
  in->coff = std::move(data);
  return true;
}

// Accepts only pointers into this file's own symbol vector, such as those coff_canonicalize_symtab
// hands out. For others, or a file without COFF data, the result is null.
const Coff_data::Entry* entry_of(ozmo* ofile, const ozmo_symbol* sym) {
  Coff_data* data = ofile->in->coff.get();
  if (!data || data->symbols.empty() || sym < data->symbols.data() || sym >= data->symbols.data() + data->symbols.size())
    return nullptr;
  return &data->entries[size_t(sym - data->symbols.data())];
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* coff_object_p(ozmo* ofile) {
  if (!read_coff(ofile)) {
    ofile->in->coff.reset();
    return nullptr;
  }
  return &coff_arm_little_target;
}

long coff_get_symtab_upper_bound(ozmo* ofile) {
  Coff_data* data = ofile->in->coff.get();
  return owned_symtab_upper_bound(data ? &data->symbols : nullptr);
}

long coff_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  Coff_data* data = ofile->in->coff.get();
  return owned_canonicalize_symtab(data ? &data->symbols : nullptr, location);
}

// Counts one slot more than there are symbols, for the closing null: three symbols need four
// pointers. A null vector counts as empty.
long owned_symtab_upper_bound(const std::vector<ozmo_symbol>* symbols) {
  return long(((symbols ? symbols->size() : 0) + 1) * sizeof(ozmo_symbol*));
}

// Writes n + 1 slots but returns n. The pointers lead into the vector itself, which must outlive
// their use.
long owned_canonicalize_symtab(std::vector<ozmo_symbol>* symbols, ozmo_symbol** location) {
  size_t n = symbols ? symbols->size() : 0;
  for (size_t i = 0; i < n; ++i) location[i] = &(*symbols)[i];
  location[n] = nullptr;
  return long(n);
}

long listed_reloc_upper_bound(ozmo*, ozmo_section* sec) {
  return long((size_t(sec->reloc_count) + 1) * sizeof(ozmo_reloc*));
}

// Each entry: the virtual address, the symbol-table index and the type.
// An index that names no symbol (an auxiliary entry, or past the table) is
// a bad value.
long coff_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol**) {
  Coff_data* data = ofile->in->coff.get();
  return list_relocations(data ? &data->relocs : nullptr, ofile, sec, relptr, RELSZ,
                          [data, sec](const unsigned char* e, ozmo_reloc* out) {
                            long symno = long(get32(e + 4));
                            // Entries were stored in rising symno order, so a binary search works.
                            // If the numbers are 0 and 2, index 1 lands on the entry for 2, and
                            // the mismatch exposes it as an auxiliary entry.
                            auto at = std::lower_bound(data->entries.begin(), data->entries.end(), symno,
                                                       [](const Coff_data::Entry& x, long n) { return x.symno < n; });
                            if (at == data->entries.end() || at->symno != symno) {
                              ozmo_set_error(ozmo_error_bad_value);
                              return false;
                            }
                            unsigned type = get16(e + 8);
                            // Entries of one type share a howto. Adding types to the map never
                            // moves those already handed out by address.
                            ozmo_reloc_howto& howto = data->howtos[type];
                            howto.type = type;
                            howto.partial_inplace = true;
                            out->symbol_slot = &data->symbol_ptrs[size_t(at - data->entries.begin())];
                            out->address = get32(e) - sec->vma;
                            out->addend = 0;
                            out->howto = &howto;
                            return true;
                          });
}

void coff_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret) {
  (void)ofile;
  memset(ret, 0, sizeof *ret);
  ret->value = ozmo_asymbol_value(sym);
  ret->name = sym->name;
  ret->type = ozmo_decode_symclass(sym);
}

}  // namespace ozmo_impl

bool ozmo_coff_get_syment(ozmo* ofile, ozmo_symbol* sym, ozmo_internal_syment* out) {
  const Coff_data::Entry* e = entry_of(ofile, sym);
  if (!e) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  *out = e->syment;
  return true;
}

// The index counts from 0 and must stay below the symbol's n_numaux.
bool ozmo_coff_get_auxent(ozmo* ofile, ozmo_symbol* sym, int index, ozmo_internal_auxent* out) {
  const Coff_data::Entry* e = entry_of(ofile, sym);
  if (!e || index < 0 || unsigned(index) >= e->syment.n_numaux) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  const unsigned char* a = ofile->in->data + e->aux_offset + size_t(index) * SYMESZ;
  memset(out, 0, sizeof *out);
  // The same bytes are decoded under each reading, and the caller picks the one that fits the
  // symbol: bytes 4 to 7 as two 16-bit numbers or one 32-bit size, bytes 8 to 15 as two 32-bit
  // numbers or four 16-bit dimensions.
  out->x_sym.x_tagndx = long(int32_t(get32(a)));
  out->x_sym.x_misc.x_lnno = get16(a + 4);
  out->x_sym.x_misc.x_size = get16(a + 6);
  out->x_sym.x_misc.x_fsize = long(int32_t(get32(a + 4)));
  out->x_sym.x_fcnary.x_lnnoptr = long(int32_t(get32(a + 8)));
  out->x_sym.x_fcnary.x_endndx = long(int32_t(get32(a + 12)));
  for (int i = 0; i < 4; ++i) out->x_sym.x_fcnary.x_dimen[i] = (unsigned short)get16(a + 8 + 2 * i);
  return true;
}

// The count includes the leading {0, 0} element, and the later addresses are relative to the
// section. The array stays owned by the file. A symbol without lines gives null and a count of 0.
const ozmo_coff_lineno* ozmo_coff_get_lineno(ozmo* ofile, ozmo_symbol* sym, size_t* count) {
  *count = 0;
  const Coff_data::Entry* e = entry_of(ofile, sym);
  if (!e) return nullptr;
  auto it = ofile->in->coff->lines.find(e->symno);
  if (it == ofile->in->coff->lines.end()) return nullptr;
  *count = it->second.size();
  return it->second.data();
}

ozmo_coff_type_layout ozmo_coff_get_type_layout(const ozmo* ofile) {
  (void)ofile;
  // For type 0x24, the mask 0xf gives base type 4, and 0x30 with the shift of 4 gives 2, the
  // derived type read_coff marks as a function.
  return ozmo_coff_type_layout{0xf, 0x30, 4, 2};
}
