// Static call finders (-c): calls found in the machine code of a function
// become arcs with count 0 to the functions they reach.
//
// The finders are those of the fixed-width instruction sets, the i386 and
// the VAX.
#include <cstring>

#include "kronel.h"

namespace kronel {

namespace {

// The lower bound is tested first because the subtraction is unsigned and would wrap for an
// address below the section. With vma 0x1000 and size 0x100, four bytes at 0x10fc pass (0xfc + 4 =
// 0x100) and four at 0x10fd do not.
bool in_text(const Kronel& k, address addr, unsigned size) {
  return addr >= k.text->vma && addr - k.text->vma + size <= k.text->size;
}

// Does no bounds check of its own, so a caller must have passed the same address through in_text
// with a size that covers these four bytes. The address need not be aligned; the i386 finder reads
// at odd offsets.
uint32_t word_at(const Kronel& k, address addr) {
  return static_cast<uint32_t>(ozmo_get_32(k.image, k.text_space + (addr - k.text->vma)));
}

// Gives the stand-alone symbol that collects calls whose target is known only at run time. It is
// made on first use and kept in the field of k that `which` selects, so later calls through the
// same field share one node. The node is allocated outside the symbol table and is its own cycle
// head.
Profile_symbol* indirect_child(Kronel& k, Profile_symbol* Kronel::*which = &Kronel::indirect_child,
                               const char* name = "<indirect child>") {
  Profile_symbol*& child = k.*which;
  if (!child) {
    child = new Profile_symbol;
    child->name = name;
    child->fraction = 1.0;
    child->cycle_head = child;
  }
  return child;
}

// The callee a call target reaches: a function's entry within the histogram.
Profile_symbol* callee_at(Kronel& k, address target, Profile_symbol** found, address also = ~address(0)) {
  *found = nullptr;
  // A target outside the histogram leaves *found null. One inside it but not on an entry returns
  // null with *found set, which lets callers name the symbol in the trace and lets find_alpha try
  // a second entry point.
  if (!hist_check_address(k, target)) return nullptr;
  Profile_symbol* s = sym_lookup(k, k.symtab, target);
  *found = s;
  if (s && (s->addr == target || s->addr == also)) return s;
  return nullptr;
}

bool tracing(const Kronel& k) { return k.trace_mask & trace_callfind; }

// The botch line: a call recognised but not taken; the byte-coded
// machines' line carries their finder's tag.
void botch(const Kronel& k, const char* tag = "") {
  if (tracing(k)) printf("%s\tbut it's a botch\n", tag);
}

// The trace's header of a finder's range; tag "[findcall]" or "[find_call]".
void trace_range(const Kronel& k, const char* tag, const Profile_symbol* parent, address low, address high) {
  if (tracing(k))
    printf("%s %s: 0x%lx to 0x%lx\n", tag, parent->name, static_cast<unsigned long>(low), static_cast<unsigned long>(high));
}

// Instructions here vary in length and are not decoded, so each byte offset is tried as the start
// of a call. An 0xe8 that is really part of another instruction is mostly weeded out by callee_at,
// since its made-up target must fall exactly on a function's entry.
void find_i386(Kronel& k, Profile_symbol* parent, address low, address high) {
  trace_range(k, "[findcall]", parent, low, high);
  for (address a = low; a < high; ++a) {
    // Opcode and displacement take five bytes, and all five must lie in the section before word_at
    // reads from a + 1.
    if (!in_text(k, a, 5)) continue;
    if (k.text_space[a - k.text->vma] != 0xe8) continue;
    if (tracing(k)) printf("[findcall]\t0x%lx:call", static_cast<unsigned long>(a));
    int32_t disp = static_cast<int32_t>(word_at(k, a + 1));
    // The displacement counts from the end of the instruction and is signed. A call at 0x1000 with
    // displacement 0x20 reaches 0x1025; with 0xfffffff0, which is -16, it reaches 0xff5.
    address target = a + 5 + static_cast<address>(static_cast<int64_t>(disp));
    // The sum is made in the wider address type, so a target that wraps around the 32-bit space
    // has to be cut back before it can match a symbol.
    if (k.address_bytes == 4) target &= 0xffffffffu;
    Profile_symbol* found;
    if (Profile_symbol* child = callee_at(k, target, &found)) {
      if (tracing(k)) printf("\tdestpc 0x%lx (%s)\n", static_cast<unsigned long>(target), child->name);
      arc_add(k, parent, child, 0);
    } else {
      botch(k);
    }
  }
}

// Takes the low `bits` bits of value as a two's complement number; higher bits are masked off, so
// a whole instruction word can be passed. Flipping the sign bit and subtracting it does the
// extension: with 21 bits, 0x1fffff becomes 0xfffff, less 0x100000, which is -1, while 5 comes
// back as 5.
int64_t sign_extend(uint32_t value, int bits) {
  uint64_t m = uint64_t(1) << (bits - 1);
  uint64_t v = value & ((uint64_t(1) << bits) - 1);
  return static_cast<int64_t>((v ^ m) - m);
}

void find_alpha(Kronel& k, Profile_symbol* parent, address low, address high) {
  trace_range(k, "[find_call]", parent, low, high);
  // Instructions are aligned words, so the start is rounded up: 0x1001 becomes 0x1004.
  for (address a = (low + 3) & ~address(3); a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    uint32_t op = w >> 26;
    if (op == 0x34) {
      if (tracing(k)) printf("[find_call] 0x%lx: bsr", static_cast<unsigned long>(a));
      // The low 21 bits count words from the following instruction, hence the 4 added to a and the
      // factor 4.
      address target = a + 4 + static_cast<address>(4 * sign_extend(w, 21));
      Profile_symbol* found;
      Profile_symbol* child = callee_at(k, target, &found);
      // A bsr may enter a function two instructions past its start, skipping the code that loads
      // the global pointer. Such a target is 8 above the symbol's address, so callee_at refuses it
      // but leaves the symbol in found.
      if (!child && found && found->addr + 8 == target && hist_check_address(k, target)) child = found;
      if (found && tracing(k))
        printf(" 0x%lx\t; name=%s, addr=0x%lx", static_cast<unsigned long>(target), found->name,
               static_cast<unsigned long>(found->addr));
      if (child) {
        if (tracing(k)) printf("\n");
        arc_add(k, parent, child, 0);
      } else {
        botch(k);
      }
    } else if (op == 0x1a && (w & (1u << 14))) {
      // The jump opcode covers jmp, jsr, ret and jsr_coroutine, told apart by bits 14 and 15. Bit
      // 14 is set for the two that call; bit 15 then changes just the traced name. The target is
      // in a register, so the arc goes to the shared indirect child.
      bool coroutine = (w & (1u << 15)) != 0;
      if (tracing(k))
        printf("[find_call] 0x%lx: jsr%s <indirect_child>\n", static_cast<unsigned long>(a), coroutine ? "_coroutine" : "");
      arc_add(k, parent, indirect_child(k), 0);
    }
  }
}

// SPARC calls and AArch64 branches: a signed word displacement in the low bits.
void find_displacement_calls(Kronel& k, Profile_symbol* parent, address low, address high, bool aarch64) {
  trace_range(k, "[find_call]", parent, low, high);
  address start = aarch64 ? low : ((low + 3) & ~address(3));
  for (address a = start; a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    address target;
    if (aarch64) {
      // Bit 31, which tells bl (0x25 in the top six bits) from b (0x05), is masked off. A plain b
      // to a function's entry, as in a tail call, therefore makes an arc too, while a branch into
      // the middle of a function is dropped by callee_at.
      if (((w >> 26) & 0x1f) != 0x05) continue;
      if (tracing(k)) printf("[find_call] 0x%lx: bl", static_cast<unsigned long>(a));
      target = a + 4 * sign_extend(w, 26);
    } else {
      if ((w >> 30) != 1) continue;
      if (tracing(k)) printf("[find_call] 0x%lx: callf", static_cast<unsigned long>(a));
      // The top two bits mark the call and the other 30 are the word displacement, counted from
      // the call itself. The word 0x40000010 thus reaches a + 0x40.
      target = a + 4 * sign_extend(w, 30);
    }
    if (k.address_bytes == 4) target &= 0xffffffffu;
    Profile_symbol* found;
    Profile_symbol* child = callee_at(k, target, &found);
    if (found && tracing(k))
      printf("\tdest_pc=0x%lx, (name=%s, addr=0x%lx)\n", static_cast<unsigned long>(target), found->name,
             static_cast<unsigned long>(found->addr));
    if (child)
      arc_add(k, parent, child, 0);
    else
      botch(k);
  }
}

void find_mips(Kronel& k, Profile_symbol* parent, address low, address high) {
  trace_range(k, "[find_call]", parent, low, high);
  for (address a = low; a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    if ((w >> 26) == 0x03) {
      if (tracing(k)) printf("[find_call] 0x%lx: jal", static_cast<unsigned long>(a));
      // The 26-bit field replaces the low 28 bits of the address, and the top four of the 32 come
      // from the call's own address. At 0x10001000 the word 0x0c000800 gives 0x2000, hence
      // 0x10002000.
      address target = (a & 0xf0000000u) | ((w & 0x03ffffffu) << 2);
      Profile_symbol* found;
      Profile_symbol* child = callee_at(k, target, &found);
      if (found && tracing(k))
        printf(" 0x%lx\t; name=%s, addr=0x%lx", static_cast<unsigned long>(target), found->name,
               static_cast<unsigned long>(found->addr));
      if (child) {
        if (tracing(k)) printf("\n");
        arc_add(k, parent, child, 0);
      } else {
        botch(k);
      }
    } else if ((w & 0xfc00f83fu) == 0xf809u) {
      // The mask leaves the source register free but fixes the link register at 31, so a jalr that
      // saves its return address elsewhere is not counted as a call.
      if (tracing(k)) printf("[find_call] 0x%lx: jalr\n", static_cast<unsigned long>(a));
      arc_add(k, parent, indirect_child(k), 0);
    }
  }
}

// The operand specifiers of the VAX, by the high four bits of the
// specifier byte: the mode's name and length with another register, and
// with the program counter (register 15).
enum class Operand_kind { other, value, indexed, indirect, relative };
struct Operand_mode {
  const char* name;
  Operand_kind kind;
  // Lengths include the specifier byte itself. For an index specifier this is the prefix byte
  // alone; decode_operand adds the base.
  unsigned length;
  const char* pc_name;
  Operand_kind pc_kind;
  unsigned pc_length;
};
constexpr Operand_kind other = Operand_kind::other, value = Operand_kind::value, indirect = Operand_kind::indirect,
                       relative = Operand_kind::relative;
// The kind tells find_vax what it can do with an operand: a value can be an argument count, a
// relative one gives a target that can be computed, and an indirect one is known only at run time.
// The immediate mode's length of 5 assumes a four-byte operand, which holds for the argument count
// of CALLS.
const Operand_mode operand_modes[16] = {
    {"literal", value, 1, "literal", value, 1},
    {"literal", value, 1, "literal", value, 1},
    {"literal", value, 1, "literal", value, 1},
    {"literal", value, 1, "literal", value, 1},
    {"indexed", Operand_kind::indexed, 1, "indexed", Operand_kind::indexed, 1},
    {"register", other, 1, "register", other, 1},
    {"register deferred", indirect, 1, "register deferred", indirect, 1},
    {"autodecrement", other, 1, "autodecrement", other, 1},
    {"autoincrement", other, 1, "immediate", value, 5},
    {"autoincrement deferred", other, 1, "absolute", other, 5},
    {"byte displacement", other, 2, "byte relative", relative, 2},
    {"byte displacement deferred", indirect, 2, "byte relative deferred", indirect, 2},
    {"word displacement", other, 3, "word relative", relative, 3},
    {"word displacement deferred", indirect, 3, "word relative deferred", indirect, 3},
    {"long displacement", other, 5, "long relative", relative, 5},
    {"long displacement deferred", indirect, 5, "long relative deferred", indirect, 5},
};

struct Operand {
  const char* name;
  Operand_kind kind;
  unsigned length;  // with an index specifier's base
};

// The operand specifier at addr; false when it does not lie whole in the
// text section.
bool decode_operand(const Kronel& k, address addr, Operand* out) {
  if (!in_text(k, addr, 1)) return false;
  unsigned b = k.text_space[addr - k.text->vma];
  // The byte 0xef, for instance, has mode 14 and register 15, so it is taken as long relative with
  // length 5.
  const Operand_mode& m = operand_modes[b >> 4];
  bool pc = (b & 0xf) == 0xf;
  *out = {pc ? m.pc_name : m.name, pc ? m.pc_kind : m.kind, pc ? m.pc_length : m.length};
  // An index specifier is a prefix to a second, base specifier, decoded by recursion. A prefix
  // before a long relative base comes to 1 + 5 = 6 bytes. The kind stays indexed, so such an
  // operand is stepped over correctly but never resolved to a callee.
  if (out->kind == Operand_kind::indexed) {
    Operand base;
    if (!decode_operand(k, addr + 1, &base)) return false;
    out->length += base.length;
  }
  return in_text(k, addr, out->length);
}

// CALLS: a literal or immediate argument count, then the procedure.
void find_vax(Kronel& k, Profile_symbol* parent, address low, address high) {
  // Scans byte by byte, as the i386 finder does, but also decodes both operands, so a stray 0xfb
  // has to be followed by a plausible instruction. After a failed attempt the scan resumes at the
  // very next byte, so a false start cannot hide a real call behind it.
  trace_range(k, "[findcall]", parent, low, high);
  for (address a = low; a < high; ++a) {
    if (!in_text(k, a, 1) || k.text_space[a - k.text->vma] != 0xfb) continue;
    if (tracing(k)) printf("[findcall]\t0x%lx:calls", static_cast<unsigned long>(a));
    Operand first, second;
    if (!decode_operand(k, a + 1, &first) || first.kind != Operand_kind::value) {
      botch(k, "[findcall]");
      continue;
    }
    address second_at = a + 1 + first.length;
    if (!decode_operand(k, second_at, &second)) {
      botch(k, "[findcall]");
      continue;
    }
    if (tracing(k)) printf("\tfirst operand is %s\tsecond operand is %s\n", first.name, second.name);
    Profile_symbol* child = nullptr;
    if (second.kind == Operand_kind::indirect) {
      // Uses a separate node with an empty name, not the "<indirect child>" one that the Alpha and
      // MIPS finders share.
      child = indirect_child(k, &Kronel::unnamed_indirect_child, "");
    } else if (second.kind == Operand_kind::relative) {
      const unsigned char* disp = k.text_space + (second_at + 1 - k.text->vma);
      unsigned size = second.length - 1;
      int64_t offset = size == 1   ? int64_t(int8_t(disp[0]))
                       : size == 2 ? int64_t(int16_t(ozmo_get_16(k.image, disp)))
                                   : int64_t(int32_t(ozmo_get_32(k.image, disp)));
      // The displacement counts from the end of the operand. For fb 01 ef at 0x1000 the second
      // specifier is at 0x1002, so the base is 0x1002 + 1 + 4 = 0x1007.
      address target = second_at + 1 + size + static_cast<address>(offset);
      if (k.address_bytes == 4) target &= 0xffffffffu;
      if (tracing(k)) printf("[findcall]\tdestpc 0x%lx", static_cast<unsigned long>(target));
      Profile_symbol* found;
      child = callee_at(k, target, &found);
      if (found && tracing(k))
        printf(" child->name %s child->addr 0x%lx\n", found->name, static_cast<unsigned long>(found->addr));
    }
    if (!child) {
      botch(k, "[findcall]");
      continue;
    }
    arc_add(k, parent, child, 0);
    // Stops on the last byte because the loop adds one more; a seven-byte call at 0x1000 sets a to
    // 0x1006 and the scan goes on at 0x1007.
    a = second_at + second.length - 1;  // on after the whole instruction
  }
}

}  // namespace

// Scans one function's range and adds the arcs under parent. The range is first cut down to what
// the histograms cover, and without loaded text nothing is done.
void find_calls(Kronel& k, Profile_symbol* parent, address low, address high) {
  if (!k.text_space) return;
  hist_clip_range(k, &low, &high);
  switch (ozmo_get_arch(k.image)) {
    case ozmo_arch_i386: find_i386(k, parent, low, high); break;
    case ozmo_arch_alpha: find_alpha(k, parent, low, high); break;
    case ozmo_arch_sparc: find_displacement_calls(k, parent, low, high, false); break;
    case ozmo_arch_aarch64: find_displacement_calls(k, parent, low, high, true); break;
    case ozmo_arch_mips: find_mips(k, parent, low, high); break;
    case ozmo_arch_vax: find_vax(k, parent, low, high); break;
    default:
      fprintf(stderr, _("%s: -c not supported on architecture %s\n"), k.program, ozmo_printable_name(k.image));
      // Switches the option off in k once the architecture proves unsupported, so code that tests
      // the flag later sees no static call graph.
      k.static_call_graph = false;
      break;
  }
}

}  // namespace kronel
