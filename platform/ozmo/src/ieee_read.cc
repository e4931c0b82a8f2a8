// Reading IEEE-695 object modules, as far as the debugging reader, the
// dumps and the copier need: the module header, the section part's section
// names, sizes and addresses, the external part's public and local names
// (NI and NN, their values from ASI and ASN expressions) and external
// references (NX, a common
// block's size and alignment from its ATX record), the debugging part,
// which is shown as a section ".debug", the data part's loaded bytes (SB,
// ASP, LD, LR and RE records, the LR records' relocation items becoming
// the sections' relocations) and the trailer's start address (ASG).  The
// record forms are those ieee_write.cc writes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

using namespace ozmo_impl;

namespace ozmo_impl {

struct Ieee_data {
  std::vector<ozmo_symbol> symbols;       // never grows after reading
  std::vector<ozmo_symbol*> symbol_ptrs;  // the relocations' symbol slots
  std::unordered_map<uint64_t, size_t> publics, locals, externals;  // I, N and X numbers -> symbols
  std::unordered_map<const ozmo_section*, Listed_relocs> relocs;
  std::map<unsigned, std::pair<ozmo_reloc_howto, std::string>> howtos;  // by type; entries never move
};

}  // namespace ozmo_impl

namespace {

struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
};

bool number(Cursor& c, uint64_t* out) {
  if (c.p >= c.end) return false;
  unsigned b = *c.p;
  if (b < 0x80) {
    *out = b;
    ++c.p;
    return true;
  }
  if (b > 0x88 || size_t(c.end - c.p - 1) < b - 0x80u) return false;
  uint64_t v = 0;
  for (unsigned i = 0; i < b - 0x80u; ++i) v = v << 8 | c.p[1 + i];
  c.p += 1 + (b - 0x80);
  *out = v;
  return true;
}

bool name(Cursor& c, const char** s, size_t* n) {
  if (c.p >= c.end) return false;
  unsigned b = *c.p++;
  size_t len;
  if (b < 0x80) len = b;
  else if (b == 0xde && c.p < c.end) len = *c.p++;
  else if (b == 0xdf && c.end - c.p >= 2) {
    len = size_t(c.p[0]) << 8 | c.p[1];
    c.p += 2;
  } else
    return false;
  if (size_t(c.end - c.p) < len) return false;
  *s = reinterpret_cast<const char*>(c.p);
  *n = len;
  c.p += len;
  return true;
}

bool fail_format() {
  ozmo_set_error(ozmo_error_wrong_format);
  return false;
}

struct Section_info {
  uint64_t index;
  const char* name;
  size_t length;
  uint64_t size = 0, address = 0, alignment = 0;
  bool code = false, data = false, read_only = false;
};

// The section part: ST (0xE6), SA (0xE7), ASS (0xE2 0xD3) and ASL
// (0xE2 0xCC) records, each of a section index and plain numbers.
bool read_section_part(Cursor c, std::vector<Section_info>* out) {
  while (c.p < c.end) {
    uint64_t index, v;
    if (*c.p == 0xe6) {
      ++c.p;
      Section_info s;
      if (!number(c, &index)) return false;
      s.index = index;
      while (c.p < c.end && *c.p >= 0xc1 && *c.p <= 0xda) {
        if (*c.p == 0xc3 || *c.p == 0xd8) s.code = true;  // C, X
        if (*c.p == 0xd7) s.data = true;                  // W
        if (*c.p == 0xd2) s.read_only = true;             // R
        ++c.p;
      }
      if (!name(c, &s.name, &s.length)) return false;
      out->push_back(s);
    } else if (*c.p == 0xe7) {
      ++c.p;
      if (!number(c, &index)) return false;
      auto it = std::find_if(out->begin(), out->end(), [index](const Section_info& s) { return s.index == index; });
      for (int i = 0; i < 2 && c.p < c.end && *c.p <= 0x88; ++i) {
        if (!number(c, &v)) return false;
        if (i == 0 && it != out->end()) it->alignment = v;  // then the page size, not used
      }
    } else if (c.end - c.p >= 2 && c.p[0] == 0xe2 && (c.p[1] == 0xd3 || c.p[1] == 0xcc)) {
      bool size = c.p[1] == 0xd3;
      c.p += 2;
      if (!number(c, &index) || !number(c, &v)) return false;
      auto it = std::find_if(out->begin(), out->end(), [index](const Section_info& s) { return s.index == index; });
      if (it == out->end()) return false;
      (size ? it->size : it->address) = v;
    } else {
      return false;
    }
  }
  return true;
}

// A value in the external part: numbers, section bases (0xD2 index) and
// the operators + and -, up to the next record.  Section gives the section
// of a base that was added (none for a plain number).
bool expression(Cursor& c, ozmo* ofile, uint64_t* value, ozmo_section** section) {
  uint64_t stack[8];
  ozmo_section* bases[8];
  unsigned n = 0;
  while (c.p < c.end && *c.p < 0xe0) {
    unsigned b = *c.p;
    uint64_t v;
    if (b <= 0x88) {
      if (n == 8 || !number(c, &v)) return false;
      bases[n] = nullptr;
      stack[n++] = v;
    } else if (b == 0xd2) {
      ++c.p;
      if (n == 8 || !number(c, &v)) return false;
      ozmo_section* sec = ofile->sections;
      while (sec && sec->index != v) sec = sec->next;
      if (!sec) return false;
      bases[n] = sec;
      stack[n++] = sec->vma;
    } else if (b == 0xa5 || b == 0xa6) {
      ++c.p;
      if (n < 2) return false;
      --n;
      if (b == 0xa6 && bases[n]) return false;  // a section base taken away
      stack[n - 1] = b == 0xa5 ? stack[n - 1] + stack[n] : stack[n - 1] - stack[n];
      if (!bases[n - 1]) bases[n - 1] = bases[n];
      else if (bases[n]) return false;  // two section bases
    } else {
      return false;
    }
  }
  if (n != 1) return false;
  *value = stack[0] & 0xffffffff;
  *section = bases[0];
  return true;
}

// The external part: NI (public name), ASI (its value) and NX (external
// reference) records; ATI, ATX and WX records are skipped.  Symbols keep the
// order of their NI and NX records.
bool read_external_part(ozmo* ofile, Cursor c) {
  auto data = std::make_shared<Ieee_data>();
  std::vector<uint64_t> values;
  std::vector<ozmo_section*> value_sections;
  std::vector<bool> valued;
  struct Pending {
    const char* name;
    size_t length;
    bool reference, local;
    uint64_t index;
  };
  std::vector<Pending> names;
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> commons;  // X number -> size, alignment
  while (c.p < c.end) {
    unsigned b = *c.p;
    uint64_t index, v;
    const char* s;
    size_t n;
    if (b == 0xe8 || b == 0xe9 || b == 0xf0) {
      ++c.p;
      if (!number(c, &index) || !name(c, &s, &n)) return fail_format();
      names.push_back({s, n, b == 0xe9, b == 0xf0, index});
    } else if ((b == 0xf1 && c.end - c.p >= 2 && (c.p[1] == 0xc9 || c.p[1] == 0xd8)) || b == 0xf4) {
      // ATI and ATX (attributes of a public name or an external
      // reference) and WX (a weak external's default): numbers.  An ATX
      // of kind 1 makes the reference a common block: its size and
      // alignment follow; the others are skipped.
      bool atx = b == 0xf1 && c.p[1] == 0xd8;
      c.p += b == 0xf4 ? 1 : 2;
      if (!number(c, &index)) return fail_format();
      std::vector<uint64_t> fields;
      while (c.p < c.end && *c.p <= 0x88) {
        if (!number(c, &v)) return fail_format();
        fields.push_back(v);
      }
      if (atx && fields.size() >= 3 && fields[0] == 1) commons[index] = {fields[1], fields[2]};
    } else if (b == 0xe2 && c.end - c.p >= 2 && (c.p[1] == 0xc9 || c.p[1] == 0xce)) {
      bool local = c.p[1] == 0xce;
      c.p += 2;
      ozmo_section* sec;
      if (!number(c, &index) || !expression(c, ofile, &v, &sec)) return fail_format();
      auto it = std::find_if(names.begin(), names.end(), [index, local](const Pending& p) {
        return !p.reference && p.local == local && p.index == index;
      });
      if (it == names.end()) return fail_format();
      size_t k = size_t(it - names.begin());
      if (values.size() <= k) {
        values.resize(names.size());
        value_sections.resize(names.size());
        valued.resize(names.size());
      }
      values[k] = v;
      value_sections[k] = sec;
      valued[k] = true;
    } else {
      return fail_format();
    }
  }
  data->symbols.resize(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    ozmo_symbol& sym = data->symbols[k];
    sym.the_file = ofile;
    sym.name = pool_strdup(ofile, names[k].name, names[k].length);
    if (names[k].reference) {
      sym.section = ozmo_und_section_ptr;
      data->externals[names[k].index] = k;
      if (auto it = commons.find(names[k].index); it != commons.end()) {
        sym.section = ozmo_com_section_ptr;
        sym.value = it->second.first;
        ozmo_set_symbol_common_alignment(&sym, it->second.second);
      }
      continue;
    }
    (names[k].local ? data->locals : data->publics)[names[k].index] = k;
    if (k >= valued.size() || !valued[k]) return fail_format();  // a name without a value
    sym.flags = names[k].local ? OZMO_SYM_LOCAL : OZMO_SYM_GLOBAL;
    sym.section = value_sections[k] ? value_sections[k] : ozmo_abs_section_ptr;
    sym.value = values[k] - (value_sections[k] ? value_sections[k]->vma : 0);
    if (sym.section->flags & OZMO_SEC_CODE) sym.flags |= OZMO_SYM_FUNCTION;
  }
  for (ozmo_symbol& sym : data->symbols) data->symbol_ptrs.push_back(&sym);
  ofile->symcount = unsigned(names.size());
  if (!names.empty()) ofile->flags |= HAS_SYMS;
  ofile->in->ieee = std::move(data);
  return true;
}

// A relocation item as read: what the field refers to (a section's base
// R, a public name I, a local name N, an external reference X, or
// nothing), a constant,
// the field's width in bits and the relocation's type.
struct Pending_reloc {
  ozmo_section* section;
  uint64_t address;
  unsigned char variable;  // 0xD2, 0xC9, 0xCE, 0xD8, or 0 for a plain number
  uint64_t index;
  int64_t constant;
  unsigned bits, type;
};

// A relocation item after its 0xCF: the count of its bytes, then the
// field's width in bits, the relocation's type and an expression of at
// most one variable (R, I, N or X) and constants joined by + and -.
bool relocation_item(Cursor& c, Pending_reloc* r) {
  uint64_t length, v;
  if (!number(c, &length) || uint64_t(c.end - c.p) < length) return false;
  Cursor body{c.p, c.p + length};
  c.p += length;
  if (!number(body, &v) || v > 64) return false;
  r->bits = unsigned(v);
  if (!number(body, &v) || v > 0xffff) return false;
  r->type = unsigned(v);
  struct Term {
    unsigned char variable;
    uint64_t index;
    int64_t constant;
  };
  std::vector<Term> stack;
  while (body.p < body.end) {
    unsigned b = *body.p;
    if (b <= 0x88) {
      if (!number(body, &v)) return false;
      stack.push_back({0, 0, int64_t(v)});
    } else if (b == 0xd2 || b == 0xc9 || b == 0xce || b == 0xd8) {
      ++body.p;
      if (!number(body, &v)) return false;
      stack.push_back({static_cast<unsigned char>(b), v, 0});
    } else if (b == 0xa5 || b == 0xa6) {
      ++body.p;
      if (stack.size() < 2) return false;
      Term right = stack.back();
      stack.pop_back();
      Term& left = stack.back();
      if (right.variable && (b == 0xa6 || left.variable)) return false;  // one variable, never taken away
      if (right.variable) left.variable = right.variable, left.index = right.index;
      left.constant = b == 0xa5 ? left.constant + right.constant : left.constant - right.constant;
    } else {
      return false;
    }
  }
  if (stack.size() != 1) return false;
  r->variable = stack[0].variable;
  r->index = stack[0].index;
  r->constant = stack[0].constant;
  return true;
}

// The data part: SB selects a section, ASP sets the load address in it,
// LD loads bytes there, LR loads bytes with relocation items at their
// place, RE repeats the next LD or LR record.  The sections loaded get
// contents.
bool read_data_part(ozmo* ofile, Cursor c, std::vector<Pending_reloc>* relocs) {
  ozmo_section* sec = nullptr;
  uint64_t offset = 0;
  std::vector<ozmo_section*> loaded;
  // n bytes at the cursor into the section at the offset.
  auto load = [&](uint64_t n) {
    if (size_t(c.end - c.p) < n) {
      ozmo_set_error(ozmo_error_file_truncated);
      return false;
    }
    if (!sec || n > sec->size - offset) return fail_format();
    memcpy(sec->contents + offset, c.p, size_t(n));
    c.p += n;
    offset += n;
    return true;
  };
  // One LD or LR record, its type byte read.
  auto load_record = [&](unsigned type) {
    uint64_t v;
    if (type == 0xed) return number(c, &v) ? load(v) : fail_format();
    while (c.p < c.end && *c.p < 0xe0) {
      if (*c.p == 0xcf) {
        ++c.p;
        Pending_reloc r{sec, offset, 0, 0, 0, 0, 0};
        if (!sec || !relocation_item(c, &r)) return fail_format();
        relocs->push_back(r);
      } else if (!number(c, &v) || !load(v)) {
        return false;
      }
    }
    return true;
  };
  while (c.p < c.end && *c.p != 0xe1) {  // up to the module end
    unsigned b = *c.p;
    uint64_t v;
    if (b == 0xe5) {
      ++c.p;
      if (!number(c, &v)) return fail_format();
      sec = ofile->sections;
      while (sec && sec->index != v) sec = sec->next;
      if (!sec) return fail_format();
      if (!sec->contents) {
        sec->contents = static_cast<unsigned char*>(pool_alloc(ofile, size_t(sec->size)));
        memset(sec->contents, 0, size_t(sec->size));
        loaded.push_back(sec);
      }
      offset = 0;
    } else if (b == 0xe2 && c.end - c.p >= 2 && c.p[1] == 0xd0) {
      c.p += 2;
      ozmo_section* base;
      if (!number(c, &v) || !sec || v != sec->index || !expression(c, ofile, &v, &base)) return fail_format();
      if (v < sec->vma || v - sec->vma > sec->size) return fail_format();
      offset = v - sec->vma;
    } else if (b == 0xed || b == 0xe4) {
      ++c.p;
      if (!load_record(b)) return false;
    } else if (b == 0xf7) {
      // Each repetition loads at least a byte, so the section's size bounds
      // the count.
      ++c.p;
      uint64_t count;
      if (!number(c, &count) || c.p >= c.end || (*c.p != 0xed && *c.p != 0xe4)) return fail_format();
      unsigned type = *c.p++;
      const unsigned char* record = c.p;
      for (uint64_t i = 0; i < count; ++i) {
        c.p = record;
        uint64_t before = offset;
        if (!load_record(type)) return false;
        if (offset == before) return fail_format();
      }
    } else if (b == 0xe3) {
      return fail_format();  // IR: relocation bases are not used by these modules
    } else {
      return fail_format();
    }
  }
  for (ozmo_section* s : loaded) s->flags |= OZMO_SEC_HAS_CONTENTS;
  return true;
}

// The relocations of the items read, by section; false for an item naming
// what the module does not hold.
bool make_relocations(ozmo* ofile, const std::vector<Pending_reloc>& pending) {
  if (pending.empty()) return true;
  if (!ofile->in->ieee) ofile->in->ieee = std::make_shared<Ieee_data>();  // a module without names
  Ieee_data* data = ofile->in->ieee.get();
  for (const Pending_reloc& p : pending) {
    ozmo_symbol** slot = nullptr;
    if (p.variable == 0xd2) {
      ozmo_section* s = ofile->sections;
      while (s && s->index != p.index) s = s->next;
      if (s) slot = section_symbol_slot(s);
    } else if (p.variable) {
      const auto& names = p.variable == 0xc9 ? data->publics : p.variable == 0xce ? data->locals : data->externals;
      auto it = names.find(p.index);
      if (it != names.end()) slot = &data->symbol_ptrs[it->second];
    } else {
      slot = ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
    }
    if (!slot) return fail_format();
    const ozmo_reloc_howto* howto = ozmo_get_arch(ofile) == ozmo_arch_arm ? arm_howto_for_type(p.type) : nullptr;
    if (!howto) {
      auto& [made, name] = data->howtos[p.type];
      if (name.empty()) {
        name = std::to_string(p.type);
        made.type = p.type;
        made.size = static_cast<unsigned char>((p.bits + 7) / 8);
        made.bitsize = static_cast<unsigned char>(p.bits);
        made.partial_inplace = true;
        made.src_mask = made.dst_mask = p.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << p.bits) - 1;
        made.name = name.c_str();
      }
      howto = &made;
    }
    Listed_relocs& list = data->relocs[p.section];
    list.read = true;
    list.list.push_back({slot, p.address, ozmo_vma(p.constant), howto});
  }
  for (auto& [sec, list] : data->relocs) {
    ozmo_section* s = const_cast<ozmo_section*>(sec);
    s->reloc_count = unsigned(list.list.size());
    s->flags |= OZMO_SEC_RELOC;
  }
  return true;
}

// The trailer: the start address (ASG), when given.
bool read_trailer(ozmo* ofile, Cursor c) {
  while (c.p < c.end && *c.p != 0xe1) {
    if (c.end - c.p < 2 || c.p[0] != 0xe2 || c.p[1] != 0xc7) return fail_format();
    c.p += 2;
    uint64_t v;
    ozmo_section* base;
    if (!expression(c, ofile, &v, &base)) return fail_format();
    ofile->start_address = v;
  }
  return true;
}

bool read_ieee(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  Cursor c{in->data, in->data + in->size};
  const char* s;
  size_t n;
  uint64_t v;
  // MB: processor and module names; AD: bits per unit, units per address
  // and an optional byte order.
  const char* processor;
  size_t processor_length;
  if (c.p >= c.end || *c.p++ != 0xe0 || !name(c, &processor, &processor_length) || !name(c, &s, &n))
    return fail_format();
  if (c.p >= c.end || *c.p++ != 0xec || !number(c, &v) || !number(c, &v)) return fail_format();
  // The byte order: L (least significant byte first) or M.
  int order = -1;
  if (c.p < c.end && (*c.p == 0xcc || *c.p == 0xcd)) order = *c.p++ == 0xcd;
  // The header part's ASW records: where each part starts.
  uint64_t parts[8] = {};
  while (c.end - c.p >= 2 && c.p[0] == 0xe2 && c.p[1] == 0xd7) {
    c.p += 2;
    uint64_t which, offset;
    if (!number(c, &which) || !number(c, &offset) || which > 7) return fail_format();
    if (offset > in->size) {
      ozmo_set_error(ozmo_error_file_truncated);
      return false;
    }
    parts[which] = offset;
  }
  // A part ends where the next one after it starts.
  auto part_end = [&](uint64_t start) {
    uint64_t end = in->size;
    for (uint64_t p : parts)
      if (p > start && p < end) end = p;
    return end;
  };
  std::vector<Section_info> sections;
  if (parts[2] && !read_section_part(Cursor{in->data + parts[2], in->data + part_end(parts[2])}, &sections))
    return fail_format();
  uint64_t next_index = 0;
  for (const Section_info& si : sections) {
    uint32_t flags = OZMO_SEC_ALLOC | OZMO_SEC_LOAD;
    if (si.code) flags |= OZMO_SEC_CODE | OZMO_SEC_READONLY;
    else if (si.data) flags |= OZMO_SEC_DATA;
    else if (si.read_only) flags |= OZMO_SEC_DATA | OZMO_SEC_READONLY;
    ozmo_section* sec = new_section(ofile, pool_strdup(ofile, si.name, si.length), flags);
    // The module's own section numbers, which expressions refer to.
    sec->index = unsigned(si.index);
    sec->vma = sec->lma = si.address;
    sec->size = si.size;
    while (si.alignment > 1 && sec->align_log2 < 31 && (uint64_t(1) << sec->align_log2) < si.alignment) ++sec->align_log2;
    next_index = std::max(next_index, si.index + 1);
  }
  if (parts[3] && !read_external_part(ofile, Cursor{in->data + parts[3], in->data + part_end(parts[3])})) return false;
  std::vector<Pending_reloc> relocs;
  if (parts[5] && !read_data_part(ofile, Cursor{in->data + parts[5], in->data + part_end(parts[5])}, &relocs))
    return false;
  if (parts[6] && !read_trailer(ofile, Cursor{in->data + parts[6], in->data + part_end(parts[6])})) return false;
  if (parts[4]) {
    ozmo_section* debug = new_section(ofile, ".debug", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_DEBUGGING);
    debug->index = unsigned(next_index);
    debug->filepos = parts[4];
    debug->size = part_end(parts[4]) - parts[4];
    ozmo_set_section_raw_size(debug, debug->size);
  }
  // The architecture by the processor's name: ARM, or a 68000 family one.
  std::string cpu(processor, processor_length);
  for (char& ch : cpu) ch = char(toupper((unsigned char)ch));
  ozmo_architecture arch = cpu == "ARM"                 ? ozmo_arch_arm
                           : cpu.compare(0, 2, "68") == 0 ? ozmo_arch_m68k
                                                          : ozmo_arch_unknown;
  ofile->arch_info = ozmo_lookup_arch(arch, 0);
  if (order >= 0) {
    in->big = order == 1;
    in->order_given = true;
  }
  if (!make_relocations(ofile, relocs)) return false;
  ofile->flags |= HAS_RELOC;
  return true;
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* ieee_object_p(ozmo* ofile) {
  if (!read_ieee(ofile)) {
    ofile->in->ieee.reset();
    return nullptr;
  }
  return &ieee_target;
}

long ieee_get_symtab_upper_bound(ozmo* ofile) {
  Ieee_data* data = ofile->in->ieee.get();
  return owned_symtab_upper_bound(data ? &data->symbols : nullptr);
}

long ieee_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  Ieee_data* data = ofile->in->ieee.get();
  return owned_canonicalize_symtab(data ? &data->symbols : nullptr, location);
}

// An ARM module's local names include the mapping symbols of its code.
bool ieee_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym) {
  return ozmo_get_arch(ofile) == ozmo_arch_arm && !(sym->flags & OZMO_SYM_GLOBAL) &&
         ozmo_is_arm_special_symbol_name(sym->name, OZMO_ARM_SPECIAL_SYM_TYPE_ANY);
}

// The relocations were made when the data part was read.
long ieee_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol**) {
  Ieee_data* data = ofile->in->ieee.get();
  return list_relocations(data ? &data->relocs : nullptr, ofile, sec, relptr, 0,
                          [](const unsigned char*, ozmo_reloc*) { return false; });
}

}  // namespace ozmo_impl
