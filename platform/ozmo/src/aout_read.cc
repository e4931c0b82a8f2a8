// Reading little-endian ARM a.out objects, as far as the debugging readers
// and the dumps need: the text, data and bss sections and the symbol table,
// whose stab entries are debugging symbols (type letter "-") carrying
// their stab type, other and description fields.
//
// Layout: a 32-byte header (magic and machine, then the text, data, bss
// and symbol-table sizes, the entry point and the two relocation sizes),
// the text, the data, the relocations, the 12-byte symbols and the string
// table, which starts with its own 4-byte size.
//
// Relocations (8 bytes: the address, then the symbol or section number in
// 24 bits and the flags pc-relative, length (two bits), external, ...)
// are listed, not applied: each carries a howto of its flag byte, named
// by its width when only pc-relative and length are set.
//
// STAND-IN: a.out objects are not written and their relocations not
// applied.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/byteorder.h"
#include "internal.h"

using namespace ozmo_impl;

namespace ozmo_impl {

struct Aout_data {
  struct Stab {
    unsigned char type, other;
    short desc;
  };
  std::vector<ozmo_symbol> symbols;  // never grows after reading
  std::vector<Stab> stabs;           // one per symbol
  std::vector<ozmo_symbol*> symbol_ptrs;  // the relocations' symbol slots
  ozmo_section* parts[3] = {};             // text, data, bss
  std::unordered_map<const ozmo_section*, Listed_relocs> relocs;
  std::map<unsigned, std::pair<ozmo_reloc_howto, std::string>> howtos;  // by flag byte; entries never move
};

}  // namespace ozmo_impl

namespace {

constexpr size_t EXEC_SIZE = 32, NLIST_SIZE = 12;
enum : unsigned { OMAGIC = 0407, NMAGIC = 0410, ZMAGIC = 0413, QMAGIC = 0314 };
enum : unsigned { N_EXT = 0x01, N_TYPE = 0x1e, N_STAB = 0xe0 };
enum : unsigned { N_UNDF = 0x0, N_ABS = 0x2, N_TEXT = 0x4, N_DATA = 0x6, N_BSS = 0x8, N_INDR = 0xa, N_FN = 0x1f };
enum : unsigned { N_WEAKU = 0x0d, N_WEAKB = 0x11 };
constexpr uint64_t PAGE = 0x1000;

uint32_t get32(const unsigned char* p) { return elf::Little::r32(p); }

bool fail(ozmo_error_code e) {
  ozmo_set_error(e);
  return false;
}

bool read_aout(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  const unsigned char* d = in->data;
  uint64_t size = in->size;
  if (size < EXEC_SIZE) return fail(ozmo_error_wrong_format);
  unsigned magic = get32(d) & 0xffff;
  if (magic != OMAGIC && magic != NMAGIC && magic != ZMAGIC && magic != QMAGIC) return fail(ozmo_error_wrong_format);
  uint64_t text = get32(d + 4), data = get32(d + 8), bss = get32(d + 12), syms = get32(d + 16);
  uint64_t trsize = get32(d + 24), drsize = get32(d + 28);
  // Where the text starts in the file and in memory.
  uint64_t text_off = magic == ZMAGIC ? 1024 : magic == QMAGIC ? 0 : EXEC_SIZE;
  uint64_t text_vma = magic == QMAGIC ? PAGE : 0;
  if (syms % NLIST_SIZE) return fail(ozmo_error_wrong_format);
  uint64_t sym_off = text_off + text + data + trsize + drsize;
  if (sym_off > size || syms > size - sym_off) return fail(ozmo_error_file_truncated);
  uint64_t str_off = sym_off + syms, str_size = 0;
  if (size - str_off >= 4) {
    str_size = get32(d + str_off);
    if (str_size > size - str_off) return fail(ozmo_error_file_truncated);
  } else if (syms) {
    return fail(ozmo_error_file_truncated);
  }
  uint64_t data_vma = text_vma + text;
  if (magic != OMAGIC) data_vma = (data_vma + PAGE - 1) & ~(PAGE - 1);
  struct Part {
    const char* name;
    uint32_t flags;
    uint64_t vma, size, filepos;
  } parts[] = {
      {".text", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_CODE | OZMO_SEC_READONLY, text_vma,
       text, text_off},
      {".data", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_DATA, data_vma, data, text_off + text},
      {".bss", OZMO_SEC_ALLOC, data_vma + data, bss, 0},
  };
  auto result = std::make_shared<Aout_data>();
  ozmo_section** sections = result->parts;
  const uint64_t reloc_sizes[3] = {trsize, drsize, 0};
  uint64_t reloc_pos = text_off + text + data;
  for (unsigned i = 0; i < 3; ++i) {
    const Part& p = parts[i];
    uint32_t flags = p.flags;
    if (reloc_sizes[i] % 8) return fail(ozmo_error_wrong_format);
    if (reloc_sizes[i]) flags |= OZMO_SEC_RELOC;
    ozmo_section* s = new_section(ofile, p.name, flags);
    s->vma = s->lma = p.vma;
    s->size = p.size;
    ozmo_set_section_raw_size(s, p.size);
    s->filepos = p.filepos;
    s->reloc_count = unsigned(reloc_sizes[i] / 8);
    if (reloc_sizes[i]) result->relocs[s].filepos = reloc_pos;
    reloc_pos += reloc_sizes[i];
    sections[i] = s;
  }
  size_t count = size_t(syms / NLIST_SIZE);
  result->symbols.resize(count);
  result->stabs.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = d + sym_off + i * NLIST_SIZE;
    uint32_t strx = get32(e);
    unsigned type = e[4];
    uint64_t value = get32(e + 8);
    ozmo_symbol& sym = result->symbols[i];
    sym.the_file = ofile;
    if (strx == 0) {
      sym.name = "";
    } else {
      if (strx < 4 || strx >= str_size) return fail(ozmo_error_bad_value);
      const char* s = reinterpret_cast<const char*>(d + str_off + strx);
      size_t n = strnlen(s, size_t(str_size - strx));
      if (n == size_t(str_size - strx)) return fail(ozmo_error_bad_value);
      sym.name = pool_strdup(ofile, s, n);
    }
    result->stabs[i] = {(unsigned char)type, e[5], short(elf::Little::r16(e + 6))};
    ozmo_section* sec = ozmo_abs_section_ptr;
    if (type & N_STAB) {
      sym.flags = OZMO_SYM_DEBUGGING;
    } else if (type >= N_WEAKU && type <= N_WEAKB) {
      // Weak symbols: undefined, absolute, text, data or bss.
      static const int part[] = {-2, -1, 0, 1, 2};
      int k = part[type - N_WEAKU];
      sec = k == -2 ? ozmo_und_section_ptr : k == -1 ? ozmo_abs_section_ptr : sections[k];
      sym.flags = OZMO_SYM_WEAK | (k == 0 ? OZMO_SYM_FUNCTION : 0);
    } else if (type == N_FN) {
      sym.flags = OZMO_SYM_LOCAL | OZMO_SYM_DEBUGGING | OZMO_SYM_FILE;  // an object file's name
    } else if ((type & N_TYPE) == N_INDR) {
      // An indirect symbol: the value is that of the symbol named next.
      sec = ozmo_ind_section_ptr;
      sym.flags = OZMO_SYM_INDIRECT | ((type & N_EXT) ? OZMO_SYM_GLOBAL : OZMO_SYM_LOCAL);
    } else {
      switch (type & N_TYPE) {
        case N_TEXT: sec = sections[0]; break;
        case N_DATA: sec = sections[1]; break;
        case N_BSS: sec = sections[2]; break;
        case N_UNDF: sec = value && (type & N_EXT) ? ozmo_com_section_ptr : ozmo_und_section_ptr; break;
        default: break;
      }
      bool undefined = sec == ozmo_und_section_ptr || sec == ozmo_com_section_ptr;
      sym.flags = undefined ? 0 : (type & N_EXT) ? OZMO_SYM_GLOBAL : OZMO_SYM_LOCAL;
      if (sec == sections[0] && !undefined) sym.flags |= OZMO_SYM_FUNCTION;
    }
    sym.section = sec;
    bool placed = sec == sections[0] || sec == sections[1] || sec == sections[2];
    sym.value = placed ? value - sec->vma : value;
  }
  for (ozmo_symbol& sym : result->symbols) result->symbol_ptrs.push_back(&sym);
  ofile->symcount = unsigned(count);
  ofile->arch_info = ozmo_lookup_arch(ozmo_arch_arm, 0);
  ofile->start_address = get32(d + 20);
  ofile->flags |= magic == OMAGIC ? HAS_RELOC : EXEC_P;
  if (count) ofile->flags |= HAS_SYMS;
  in->aout = std::move(result);
  return true;
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* aout_object_p(ozmo* ofile) {
  if (!read_aout(ofile)) {
    ofile->in->aout.reset();
    return nullptr;
  }
  return &aout_arm_little_target;
}

long aout_get_symtab_upper_bound(ozmo* ofile) {
  Aout_data* data = ofile->in->aout.get();
  return owned_symtab_upper_bound(data ? &data->symbols : nullptr);
}

long aout_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  Aout_data* data = ofile->in->aout.get();
  return owned_canonicalize_symtab(data ? &data->symbols : nullptr, location);
}

// An external relocation names a symbol by its number, a local one a
// section by its type (text, data, bss, or absolute); any other number, or
// an address past the section, is a bad value.
long aout_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol**) {
  Aout_data* data = ofile->in->aout.get();
  return list_relocations(data ? &data->relocs : nullptr, ofile, sec, relptr, 8,
                          [data, sec](const unsigned char* e, ozmo_reloc* out) {
                            uint32_t info = get32(e + 4);
                            uint32_t number = info & 0xffffff;
                            unsigned flags = info >> 24;
                            ozmo_symbol** slot = nullptr;
                            if (flags & 0x8) {
                              if (number < data->symbol_ptrs.size()) slot = &data->symbol_ptrs[number];
                            } else {
                              switch (number & ~N_EXT) {
                                case N_TEXT: slot = section_symbol_slot(data->parts[0]); break;
                                case N_DATA: slot = section_symbol_slot(data->parts[1]); break;
                                case N_BSS: slot = section_symbol_slot(data->parts[2]); break;
                                case N_ABS: slot = ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr); break;
                                default: break;
                              }
                            }
                            uint32_t address = get32(e);
                            if (!slot || address > sec->size) {
                              ozmo_set_error(ozmo_error_bad_value);
                              return false;
                            }
                            auto& [howto, name] = data->howtos[flags];
                            if (name.empty()) {
                              howto.type = flags;
                              howto.size = (unsigned char)(1u << ((flags >> 1) & 3));
                              howto.pc_relative = flags & 1;
                              howto.partial_inplace = true;
                              // Only pc-relative, length and external set:
                              // named by the width.
                              bool plain = (flags & ~0xfu) == 0;
                              name = plain ? (howto.pc_relative ? "DISP" : "") + std::to_string(8 * howto.size)
                                           : std::to_string(flags);
                              howto.name = plain ? name.c_str() : nullptr;
                            }
                            out->symbol_slot = slot;
                            out->address = address;
                            out->addend = 0;
                            out->howto = &howto;
                            return true;
                          });
}

// Stab entries are debugging symbols: the type letter "-" and their stab
// fields; the others keep the generic letter.
void aout_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret) {
  Aout_data* data = ofile->in->aout.get();
  if (!data || data->symbols.empty() || sym < data->symbols.data() || sym >= data->symbols.data() + data->symbols.size())
    return;
  const Aout_data::Stab& s = data->stabs[size_t(sym - data->symbols.data())];
  ret->stab_type = s.type;
  ret->stab_other = char(s.other);
  ret->stab_desc = s.desc;
  if (s.type & N_STAB) {
    ret->type = '-';
    ret->value = sym->value;
    ret->stab_name = ozmo_get_stab_name(s.type);
  }
}

}  // namespace ozmo_impl
