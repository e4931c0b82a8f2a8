// Writing IEEE-695 object modules: the header with the processor, the
// module name, the address unit and byte order and where each part
// starts; the section part (ST, SA, ASS and ASL records); the external
// part (NI and ASI records for the defined global symbols, NN and ASN
// for the local ones, NX for the undefined ones, with an ATX record giving
// a common symbol's size and alignment); the debugging part, which is the ".debug" section's bytes
// as they stand; the data part (SB, ASP, LD, LR and RE records); the
// trailer's start address (ASG); the module end (ME).
//
// A relocated field is an LR record: a relocation item, 0xCF and the
// count of the item's bytes, which are the field's width in bits, the
// relocation's type and the expression of what the field refers to (a
// section's base R, a public name I, a local name N or an external
// reference X, plus a constant); then the field's own bytes as a load
// constant (a count and the bytes).  A run of one repeated byte is an RE
// record (the count) before the LD record of that byte.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

using namespace ozmo_impl;

namespace {

using Bytes = std::vector<unsigned char>;

void put_number(Bytes* out, uint64_t v) {
  if (v < 0x80) {
    out->push_back(static_cast<unsigned char>(v));
    return;
  }
  unsigned n = 0;
  for (uint64_t t = v; t; t >>= 8) ++n;
  out->push_back(static_cast<unsigned char>(0x80 + n));
  for (unsigned i = n; i-- > 0;) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

bool put_name(Bytes* out, const char* s) {
  size_t n = strlen(s);
  if (n < 0x80) {
    out->push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out->push_back(0xde);
    out->push_back(static_cast<unsigned char>(n));
  } else if (n < 0x10000) {
    out->push_back(0xdf);
    out->push_back(static_cast<unsigned char>(n >> 8));
    out->push_back(static_cast<unsigned char>(n));
  } else {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  out->insert(out->end(), s, s + n);
  return true;
}

void put_two(Bytes* out, unsigned a, unsigned b) {
  out->push_back(static_cast<unsigned char>(a));
  out->push_back(static_cast<unsigned char>(b));
}

// The module's number of a section.
uint64_t module_index(const ozmo_section* s) { return uint64_t(s->index) + 1; }

bool is_debugging_part(const ozmo_section* s) { return strcmp(s->name, ".debug") == 0; }

// The output section a symbol's section stands for (none: not written).
const ozmo_section* output_section_of(ozmo* ofile, const ozmo_section* s) {
  if (!s || ozmo_is_const_section(s)) return nullptr;
  if (s->owner == ofile) return s;
  return s->output_section && s->output_section->owner == ofile ? s->output_section : nullptr;
}

// A symbol's value: a section's base plus its offset, or a number.
void put_value(Bytes* out, ozmo* ofile, const ozmo_symbol* y) {
  const ozmo_section* s = output_section_of(ofile, y->section);
  if (!s) {
    put_number(out, y->value & 0xffffffff);
    return;
  }
  uint64_t offset = y->section == s ? y->value : y->value + y->section->output_offset;
  out->push_back(0xd2);  // a section's base
  put_number(out, module_index(s));
  put_number(out, offset & 0xffffffff);
  out->push_back(0xa5);  // +
}

bool section_part(ozmo* ofile, Bytes* out) {
  for (ozmo_section* s = ofile->sections; s; s = s->next) {
    if (is_debugging_part(s)) continue;
    out->push_back(0xe6);  // ST: its kind by letters, then its name
    put_number(out, module_index(s));
    out->push_back(0xc1);  // A(bsolute)
    out->push_back((s->flags & OZMO_SEC_CODE) ? 0xc3 : (s->flags & OZMO_SEC_READONLY) ? 0xd2 : 0xd7);  // C, R or W
    if (!put_name(out, s->name)) return false;
    out->push_back(0xe7);  // SA: the alignment
    put_number(out, module_index(s));
    put_number(out, uint64_t(1) << std::min<unsigned>(s->align_log2, 31u));
    put_two(out, 0xe2, 0xd3);  // ASS: the size
    put_number(out, module_index(s));
    put_number(out, s->size & 0xffffffff);
    put_two(out, 0xe2, 0xcc);  // ASL: the address
    put_number(out, module_index(s));
    put_number(out, s->vma & 0xffffffff);
  }
  return true;
}

// The names the module gives symbols: a public name's I number, a local
// name's N number or an external reference's X number.
struct Module_name {
  unsigned char variable;  // 0xC9 (I), 0xCE (N) or 0xD8 (X)
  uint64_t index;
};
using Module_names = std::unordered_map<const ozmo_symbol*, Module_name>;

bool external_part(ozmo* ofile, Bytes* out, Module_names* names) {
  uint64_t next = 32;
  for (unsigned i = 0; i < ofile->symcount && ofile->out_symbols && ofile->out_symbols[i]; ++i) {
    const ozmo_symbol* y = ofile->out_symbols[i];
    if (!y->section || (y->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_DEBUGGING | OZMO_SYM_FILE))) continue;
    bool undefined = ozmo_is_und_section(y->section) || ozmo_is_com_section(y->section);
    if (undefined) {
      uint64_t index = next++;
      out->push_back(0xe9);  // NX
      put_number(out, index);
      if (!put_name(out, y->name)) return false;
      if (ozmo_is_com_section(y->section)) {
        out->push_back(0xf1);  // ATX: kind 1, a common block's size and alignment
        out->push_back(0xd8);
        put_number(out, index);
        put_number(out, 1);
        put_number(out, y->value & 0xffffffff);
        put_number(out, ozmo_symbol_common_alignment(y) & 0xffffffff);
      }
      (*names)[y] = {0xd8, index};
      continue;
    }
    if (!ozmo_is_abs_section(y->section) && !output_section_of(ofile, y->section)) continue;
    bool global = y->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK);
    uint64_t index = next++;
    out->push_back(global ? 0xe8 : 0xf0);  // NI or NN
    put_number(out, index);
    if (!put_name(out, y->name)) return false;
    (*names)[y] = {static_cast<unsigned char>(global ? 0xc9 : 0xce), index};
    put_two(out, 0xe2, global ? 0xc9 : 0xce);  // ASI or ASN
    put_number(out, index);
    put_value(out, ofile, y);
  }
  return true;
}

// A signed constant added to an expression on the stack.
void put_addend(Bytes* out, int64_t v) {
  if (v == 0) return;
  put_number(out, uint64_t(v < 0 ? -v : v) & 0xffffffff);
  out->push_back(v < 0 ? 0xa6 : 0xa5);  // - or +
}

// The expression of what a relocation refers to; false (with the error
// set) for a symbol the module cannot name.
bool put_reloc_target(Bytes* out, ozmo* ofile, const ozmo_reloc* r, const Module_names& names) {
  const ozmo_symbol* y = r->symbol_slot ? *r->symbol_slot : nullptr;
  int64_t addend = int64_t(r->addend);
  if (!y || (ozmo_is_abs_section(y->section) && (y->flags & OZMO_SYM_SECTION_SYM))) {
    put_number(out, 0);
  } else if (auto it = names.find(y); it != names.end()) {
    out->push_back(it->second.variable);
    put_number(out, it->second.index);
  } else if (const ozmo_section* s = output_section_of(ofile, y->section); s && (y->flags & OZMO_SYM_SECTION_SYM)) {
    out->push_back(0xd2);  // R: the section's base
    put_number(out, module_index(s));
    addend += int64_t(y->section == s ? 0 : y->section->output_offset);
  } else {
    ozmo_set_error(ozmo_error_sorry);
    return false;
  }
  put_addend(out, addend);
  return true;
}

// Bytes of a section from at to end as LD records, a long run of one byte
// as an RE record before it.
void put_constant_bytes(Bytes* out, const unsigned char* bytes, uint64_t at, uint64_t end) {
  constexpr uint64_t repeat_from = 16;
  while (at < end) {
    uint64_t run = 1;
    while (at + run < end && bytes[at + run] == bytes[at]) ++run;
    if (run >= repeat_from) {
      out->push_back(0xf7);  // RE: the next record, run times
      put_number(out, run);
      out->push_back(0xed);
      put_number(out, 1);
      out->push_back(bytes[at]);
      at += run;
      continue;
    }
    // Up to 127 bytes, stopping before a run worth repeating.
    uint64_t n = 0;
    while (n < 127 && at + n < end) {
      uint64_t same = 1;
      while (at + n + same < end && same < repeat_from && bytes[at + n + same] == bytes[at + n]) ++same;
      if (same >= repeat_from) break;
      n += same;
    }
    n = std::min<uint64_t>(n, 127);
    out->push_back(0xed);  // LD
    put_number(out, n);
    out->insert(out->end(), bytes + at, bytes + at + n);
    at += n;
  }
}

bool data_part(ozmo* ofile, Bytes* out, const Module_names& names) {
  for (ozmo_section* s = ofile->sections; s; s = s->next) {
    if (is_debugging_part(s) || !(s->flags & OZMO_SEC_HAS_CONTENTS) || s->size == 0) continue;
    const unsigned char* bytes = section_bytes_to_write(s);
    std::vector<const ozmo_reloc*> relocs;
    if (ozmo_reloc** list = relocs_to_write(s))
      for (unsigned i = 0; i < s->reloc_count; ++i)
        if (list[i]) relocs.push_back(list[i]);
    std::stable_sort(relocs.begin(), relocs.end(),
                     [](const ozmo_reloc* a, const ozmo_reloc* b) { return a->address < b->address; });
    out->push_back(0xe5);  // SB
    put_number(out, module_index(s));
    put_two(out, 0xe2, 0xd0);  // ASP: from the section's start
    put_number(out, module_index(s));
    out->push_back(0xd2);
    put_number(out, module_index(s));
    uint64_t at = 0;
    for (size_t i = 0; i < relocs.size(); ++i) {
      const ozmo_reloc* r = relocs[i];
      if (r->address < at || r->address > s->size || !r->howto) {
        ozmo_set_error(ozmo_error_bad_value);
        return false;
      }
      put_constant_bytes(out, bytes, at, r->address);
      at = r->address;
      // The field's bytes, up to the next relocated place.
      uint64_t field = std::min<uint64_t>(ozmo_get_reloc_size(r->howto), s->size - at);
      if (i + 1 < relocs.size()) field = std::min<uint64_t>(field, relocs[i + 1]->address - at);
      Bytes item;
      put_number(&item, uint64_t(r->howto->bitsize));
      put_number(&item, r->howto->type);
      if (!put_reloc_target(&item, ofile, r, names)) return false;
      out->push_back(0xe4);  // LR
      out->push_back(0xcf);
      put_number(out, item.size());
      out->insert(out->end(), item.begin(), item.end());
      put_number(out, field);
      out->insert(out->end(), bytes + at, bytes + at + field);
      at += field;
    }
    put_constant_bytes(out, bytes, at, s->size);
  }
  return true;
}

const char* processor_name(ozmo* ofile) {
  switch (ozmo_get_arch(ofile)) {
    case ozmo_arch_arm: return "ARM";
    case ozmo_arch_m68k: return "68000";
    default: return ozmo_get_arch_info(ofile)->arch_name;
  }
}

}  // namespace

namespace ozmo_impl {

bool ieee_set_format(ozmo*) { return true; }

bool ieee_write_object(ozmo* ofile) {
  Bytes parts[5];  // section, external, debugging, data, trailer
  Module_names names;
  if (!section_part(ofile, &parts[0]) || !external_part(ofile, &parts[1], &names)) return false;
  if (ozmo_section* debug = ozmo_get_section_by_name(ofile, ".debug"))
    if ((debug->flags & OZMO_SEC_HAS_CONTENTS) && debug->size) {
      const unsigned char* bytes = section_bytes_to_write(debug);
      parts[2].assign(bytes, bytes + debug->size);
    }
  if (!data_part(ofile, &parts[3], names)) return false;
  put_two(&parts[4], 0xe2, 0xc7);  // ASG
  put_number(&parts[4], ofile->start_address & 0xffffffff);

  Bytes& out = ofile->in->out;
  out.clear();
  out.push_back(0xe0);  // MB: processor and module
  const char* module = ofile->filename ? ofile->filename : "";
  if (const char* slash = strrchr(module, '/')) module = slash + 1;
  if (!put_name(&out, processor_name(ofile)) || !put_name(&out, module)) return false;
  out.push_back(0xec);  // AD: 8-bit units, 4 to an address, the byte order
  put_number(&out, 8);
  put_number(&out, 4);
  out.push_back(ozmo_big_endian(ofile) ? 0xcd : 0xcc);
  // ASW records with offsets of a fixed width: the header's size is
  // known before the offsets are.
  unsigned present = 0;
  for (const Bytes& p : parts) present += !p.empty();
  uint64_t at = out.size() + present * 8;
  for (unsigned k = 0; k < 5; ++k) {
    if (parts[k].empty()) continue;
    put_two(&out, 0xe2, 0xd7);
    put_number(&out, k + 2);
    out.push_back(0x84);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(at >> (8 * i)));
    at += parts[k].size();
  }
  if (at > 0xffffffffu) {
    ozmo_set_error(ozmo_error_file_too_big);
    return false;
  }
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  out.push_back(0xe1);  // ME
  return true;
}

}  // namespace ozmo_impl
