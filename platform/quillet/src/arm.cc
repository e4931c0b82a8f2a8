// The ARM decoder's driver: the mapping state of an address (ARM code,
// Thumb code or data, from the section's "$a", "$t" and "$d" symbols),
// reading the bytes, the IT-block state of Thumb code, and the printing of
// one decoded instruction or data item.
#include <cstring>

#include "internal.h"

namespace {

enum Map_kind { map_arm, map_thumb, map_data };

struct arm_private {
  bool force_thumb = false;
  // The mapping range last found: [start, end) of one kind in one section.
  const ozmo_section* range_section = nullptr;
  ozmo_vma range_start = 0, range_end = 0;
  Map_kind range_kind = map_arm;
  bool range_valid = false;
  quillet_it_state it;
  ozmo_vma it_next = 0;
};

ozmo_vma symbol_address(const ozmo_symbol* s) { return s->section->vma + s->value; }

// "$a", "$t", "$d" and their ".<suffix>" spellings.
int mapping_kind(const ozmo_symbol* s) {
  const char* n = s->name;
  if (!n || n[0] != '$' || (n[2] != 0 && n[2] != '.')) return -1;
  switch (n[1]) {
    case 'a': return map_arm;
    case 't': return map_thumb;
    case 'd': return map_data;
    default: return -1;
  }
}

void find_mapping_range(arm_private* p, ozmo_vma address, disassemble_info* info) {
  Map_kind kind = p->force_thumb ? map_thumb : map_arm;
  ozmo_vma start = info->buffer_vma, end = ~ozmo_vma(0);
  ozmo_symbol** syms = info->symtab;
  int n = info->symtab_size;
  if (syms && n > 0 && !p->force_thumb) {
    // The last symbol at or before the address.
    int lo = 0, hi = n;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (symbol_address(syms[mid]) <= address) lo = mid + 1;
      else hi = mid;
    }
    for (int i = lo - 1; i >= 0; --i) {
      const ozmo_symbol* s = syms[i];
      if (s->section != info->section) continue;
      int k = mapping_kind(s);
      if (k < 0) continue;
      kind = Map_kind(k);
      start = symbol_address(s);
      break;
    }
    for (int i = lo; i < n; ++i) {
      const ozmo_symbol* s = syms[i];
      if (s->section != info->section || mapping_kind(s) < 0) continue;
      end = symbol_address(s);
      break;
    }
    if (start == info->buffer_vma && kind == map_arm) {
      // No mapping symbol before the address: a Thumb function symbol
      // covering it makes the code Thumb.
      for (int i = lo - 1; i >= 0; --i) {
        const ozmo_symbol* s = syms[i];
        if (s->section != info->section || mapping_kind(s) >= 0) continue;
        if (s->flags & OZMO_SYM_FUNCTION) {
          if (s->elf.target_internal & 1) kind = map_thumb;
          break;
        }
      }
    }
  }
  p->range_section = info->section;
  p->range_start = start;
  p->range_end = end;
  p->range_kind = kind;
  p->range_valid = true;
}

uint32_t read_word(const unsigned char* b, unsigned n, bool big) {
  uint32_t v = 0;
  if (big)
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[i];
  else
    for (unsigned i = n; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// A relocation supplies the target: the place is taken as 0, so that the
// address printed is the field's own offset, to which the caller adds the
// relocation's symbol.
// A relocation past the instruction's `length` octets is a later one's.
void emit(const quillet_text& t, ozmo_vma address, disassemble_info* info, unsigned length) {
  if ((info->flags & INSN_HAS_RELOC) && info->reloc_distance >= length) info->flags &= ~INSN_HAS_RELOC;
  info->fprintf_func(info->stream, "%s", t.text);
  if (t.has_target) {
    ozmo_vma target = t.target;
    if (info->flags & INSN_HAS_RELOC) target = uint32_t(target - address);
    info->print_address_func(target, info);
    if (*t.after_target) info->fprintf_func(info->stream, "%s", t.after_target);
  }
}

void set_text(quillet_text* t, const char* fmt, uint32_t value) {
  t->length = size_t(snprintf(t->text, sizeof t->text, fmt, value));
  t->has_target = false;
}

// The condition of the next Thumb instruction in an IT block (14 outside),
// and the block advanced past it: the state is the first condition and the
// mask, as the processor keeps them.
unsigned take_it_condition(quillet_it_state* it) {
  unsigned st = it->state;
  if ((st & 0xf) == 0) return 14;
  unsigned cond = st >> 4;
  it->state = (st & 7) == 0 ? 0 : (st & 0xe0) | ((st << 1) & 0x1f);
  return cond;
}

// One data item in the fixed form: the largest of a word, a halfword and
// a byte (at most `largest`) that is aligned, ends before `end` and can be
// read.
int print_data(ozmo_vma address, ozmo_vma end, bool big, unsigned largest, disassemble_info* info) {
  unsigned char b[4];
  unsigned size = largest;
  while (size > 1 && ((address & (size - 1)) || address + size > end || info->read_memory_func(address, b, size, info) != 0))
    size >>= 1;
  if (info->read_memory_func(address, b, size, info) != 0) {
    info->memory_error_func(-1, address, info);
    return -1;
  }
  quillet_text t;
  info->bytes_per_chunk = int(size);
  set_text(&t, size == 4 ? ".word\t0x%08x" : size == 2 ? ".short\t0x%04x" : ".byte\t0x%02x", read_word(b, size, big));
  emit(t, address, info, size);
  return int(size);
}

int print_insn(ozmo_vma address, disassemble_info* info, bool big) {
  arm_private* p = static_cast<arm_private*>(info->private_data);
  if (!p) {
    quillet_arm_init(info);
    p = static_cast<arm_private*>(info->private_data);
  }
  if (!p->range_valid || p->range_section != info->section || address < p->range_start ||
      address >= p->range_end)
    find_mapping_range(p, address, info);
  bool big_code = info->endian_code == ozmo_endian_big || (info->endian_code == ozmo_endian_unknown && big);
  bool big_data = info->endian == ozmo_endian_big || (info->endian == ozmo_endian_unknown && big);
  unsigned char b[4];
  quillet_text t;
  info->bytes_per_line = 4;
  info->insn_info_valid = false;
  info->branch_delay_insns = 0;
  if (p->range_kind == map_data) return print_data(address, p->range_end, big_data, 4, info);
  if (p->range_kind == map_arm) {
    p->it.state = 0;
    // A tail shorter than a word: the fixed form of data.
    if (info->read_memory_func(address, b, 4, info) != 0) return print_data(address, p->range_end, big_data, 2, info);
    uint32_t insn = read_word(b, 4, big_code);
    info->bytes_per_chunk = 4;
    if (!quillet_decode_arm(insn, address, &t)) set_text(&t, ".inst\t0x%08x\t; undefined", insn);
    emit(t, address, info, 4);
    return 4;
  }
  // Thumb.
  if (address != p->it_next) p->it.state = 0;
  if (info->read_memory_func(address, b, 2, info) != 0) return print_data(address, p->range_end, big_data, 1, info);
  uint32_t first = read_word(b, 2, big_code);
  info->bytes_per_chunk = 2;
  unsigned top = first >> 11;
  if (top == 0x1d || top == 0x1e || top == 0x1f) {
    if (info->read_memory_func(address + 2, b, 2, info) != 0) {
      set_text(&t, ".inst.n\t0x%04x\t; undefined", first);
      emit(t, address, info, 2);
      p->it_next = address + 2;
      return 2;
    }
    uint32_t insn = (first << 16) | read_word(b, 2, big_code);
    unsigned cond = take_it_condition(&p->it);
    if (!quillet_decode_thumb32(insn, address, cond, &t)) set_text(&t, ".inst.w\t0x%08x\t; undefined", insn);
    emit(t, address, info, 4);
    p->it_next = address + 4;
    return 4;
  }
  if ((first & 0xff00) == 0xbf00 && (first & 0xf) != 0) {
    // IT: the block's conditions apply to the next instructions.
    p->it.state = first & 0xff;
    if (!quillet_decode_thumb16(uint16_t(first), address, 14, &t)) set_text(&t, ".inst.n\t0x%04x\t; undefined", first);
    emit(t, address, info, 2);
    p->it_next = address + 2;
    return 2;
  }
  unsigned cond = take_it_condition(&p->it);
  if (!quillet_decode_thumb16(uint16_t(first), address, cond, &t)) set_text(&t, ".inst.n\t0x%04x\t; undefined", first);
  emit(t, address, info, 2);
  p->it_next = address + 2;
  return 2;
}

}  // namespace

int quillet_print_insn_little_arm(ozmo_vma address, disassemble_info* info) { return print_insn(address, info, false); }
int quillet_print_insn_big_arm(ozmo_vma address, disassemble_info* info) { return print_insn(address, info, true); }

bool quillet_arm_symbol_is_valid(ozmo_symbol* sym, disassemble_info*) {
  return !sym || !sym->name || !ozmo_is_arm_special_symbol_name(sym->name, OZMO_ARM_SPECIAL_SYM_TYPE_ANY);
}

void quillet_arm_init(disassemble_info* info) {
  if (!info->private_data) info->private_data = new arm_private;
  arm_private* p = static_cast<arm_private*>(info->private_data);
  const char* o = info->disassembler_options;
  while (o && *o) {
    const char* e = strchr(o, ',');
    size_t n = e ? size_t(e - o) : strlen(o);
    if (n == 11 && strncmp(o, "force-thumb", n) == 0) p->force_thumb = true;
    else if (n == 14 && strncmp(o, "no-force-thumb", n) == 0) p->force_thumb = false;
    else if (!(n == 13 && strncmp(o, "reg-names-std", n) == 0))
      fprintf(stderr, "Unrecognised disassembler option: %.*s\n", int(n), o);
    o = e ? e + 1 : nullptr;
  }
}

void quillet_arm_free(disassemble_info* info) {
  if (info->arch == ozmo_arch_arm) delete static_cast<arm_private*>(info->private_data);
  info->private_data = nullptr;
}

void quillet_arm_usage(FILE* stream) {
  fprintf(stream, "\nThe following ARM specific disassembler options are supported for use with\nthe -M switch:\n");
  fprintf(stream, "  reg-names-std            Select register names used in ARM's ISA documentation\n");
  fprintf(stream, "  force-thumb              Assume all insns are Thumb insns\n");
  fprintf(stream, "  no-force-thumb           Examine preceding label to determine an insn's type\n");
}

int quillet_decode_arm_text(const unsigned char* buf, size_t length, uint64_t address, bool thumb, bool big,
                            char* out, size_t size) {
  quillet_text t;
  int used = 0;
  if (!thumb) {
    if (length < 4) return 0;
    uint32_t insn = read_word(buf, 4, big);
    if (!quillet_decode_arm(insn, address, &t)) set_text(&t, ".inst\t0x%08x\t; undefined", insn);
    used = 4;
  } else {
    if (length < 2) return 0;
    uint32_t first = read_word(buf, 2, big);
    unsigned top = first >> 11;
    if (top == 0x1d || top == 0x1e || top == 0x1f) {
      if (length < 4) return 0;
      uint32_t insn = (first << 16) | read_word(buf + 2, 2, big);
      if (!quillet_decode_thumb32(insn, address, 14, &t)) set_text(&t, ".inst.w\t0x%08x\t; undefined", insn);
      used = 4;
    } else {
      if (!quillet_decode_thumb16(uint16_t(first), address, 14, &t)) set_text(&t, ".inst.n\t0x%04x\t; undefined", first);
      used = 2;
    }
  }
  if (t.has_target)
    snprintf(out, size, "%s0x%llx%s", t.text, (unsigned long long)t.target, t.after_target);
  else
    snprintf(out, size, "%s", t.text);
  return used;
}
