// Static call finders (-c): calls found in the machine code of a function
// become arcs with count 0 to the functions they reach.
//
// The object layer names no byte-coded machine with an entry mask, so the
// finders here are those of the fixed-width and the i386 instruction sets.
#include <cstring>

#include "kronel.h"

namespace kronel {

namespace {

bool in_text(const Kronel& k, address addr, unsigned size) {
  return addr >= k.text->vma && addr - k.text->vma + size <= k.text->size;
}

uint32_t word_at(const Kronel& k, address addr) {
  return static_cast<uint32_t>(ozmo_get_32(k.image, k.text_space + (addr - k.text->vma)));
}

Profile_symbol* indirect_child(Kronel& k) {
  if (!k.indirect_child) {
    k.indirect_child = new Profile_symbol;
    k.indirect_child->name = "<indirect child>";
    k.indirect_child->fraction = 1.0;
    k.indirect_child->cycle_head = k.indirect_child;
  }
  return k.indirect_child;
}

// The callee a call target reaches: a function's entry within the histogram.
Profile_symbol* callee_at(Kronel& k, address target, Profile_symbol** found, address also = ~address(0)) {
  *found = nullptr;
  if (!hist_check_address(k, target)) return nullptr;
  Profile_symbol* s = sym_lookup(k, k.symtab, target);
  *found = s;
  if (s && (s->addr == target || s->addr == also)) return s;
  return nullptr;
}

bool tracing(const Kronel& k) { return k.trace_mask & trace_callfind; }

void botch(const Kronel& k) {
  if (tracing(k)) printf("\tbut it's a botch\n");
}

void find_i386(Kronel& k, Profile_symbol* parent, address low, address high) {
  if (tracing(k))
    printf("[findcall] %s: 0x%lx to 0x%lx\n", parent->name, static_cast<unsigned long>(low),
           static_cast<unsigned long>(high));
  for (address a = low; a < high; ++a) {
    if (!in_text(k, a, 5)) continue;
    if (k.text_space[a - k.text->vma] != 0xe8) continue;
    if (tracing(k)) printf("[findcall]\t0x%lx:call", static_cast<unsigned long>(a));
    int32_t disp = static_cast<int32_t>(word_at(k, a + 1));
    address target = a + 5 + static_cast<address>(static_cast<int64_t>(disp));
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

int64_t sign_extend(uint32_t value, int bits) {
  uint64_t m = uint64_t(1) << (bits - 1);
  uint64_t v = value & ((uint64_t(1) << bits) - 1);
  return static_cast<int64_t>((v ^ m) - m);
}

void find_alpha(Kronel& k, Profile_symbol* parent, address low, address high) {
  if (tracing(k))
    printf("[find_call] %s: 0x%lx to 0x%lx\n", parent->name, static_cast<unsigned long>(low),
           static_cast<unsigned long>(high));
  for (address a = (low + 3) & ~address(3); a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    uint32_t op = w >> 26;
    if (op == 0x34) {
      if (tracing(k)) printf("[find_call] 0x%lx: bsr", static_cast<unsigned long>(a));
      address target = a + 4 + static_cast<address>(4 * sign_extend(w, 21));
      Profile_symbol* found;
      Profile_symbol* child = callee_at(k, target, &found);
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
      bool coroutine = (w & (1u << 15)) != 0;
      if (tracing(k))
        printf("[find_call] 0x%lx: jsr%s <indirect_child>\n", static_cast<unsigned long>(a), coroutine ? "_coroutine" : "");
      arc_add(k, parent, indirect_child(k), 0);
    }
  }
}

// SPARC calls and AArch64 branches: a signed word displacement in the low bits.
void find_displacement_calls(Kronel& k, Profile_symbol* parent, address low, address high, bool aarch64) {
  if (tracing(k))
    printf("[find_call] %s: 0x%lx to 0x%lx\n", parent->name, static_cast<unsigned long>(low),
           static_cast<unsigned long>(high));
  address start = aarch64 ? low : ((low + 3) & ~address(3));
  for (address a = start; a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    address target;
    if (aarch64) {
      if (((w >> 26) & 0x1f) != 0x05) continue;
      if (tracing(k)) printf("[find_call] 0x%lx: bl", static_cast<unsigned long>(a));
      target = a + 4 * sign_extend(w, 26);
    } else {
      if ((w >> 30) != 1) continue;
      if (tracing(k)) printf("[find_call] 0x%lx: callf", static_cast<unsigned long>(a));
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
  if (tracing(k))
    printf("[find_call] %s: 0x%lx to 0x%lx\n", parent->name, static_cast<unsigned long>(low),
           static_cast<unsigned long>(high));
  for (address a = low; a < high; a += 4) {
    if (!in_text(k, a, 4)) continue;
    uint32_t w = word_at(k, a);
    if ((w >> 26) == 0x03) {
      if (tracing(k)) printf("[find_call] 0x%lx: jal", static_cast<unsigned long>(a));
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
      if (tracing(k)) printf("[find_call] 0x%lx: jalr\n", static_cast<unsigned long>(a));
      arc_add(k, parent, indirect_child(k), 0);
    }
  }
}

}  // namespace

void find_calls(Kronel& k, Profile_symbol* parent, address low, address high) {
  if (!k.text_space) return;
  hist_clip_range(k, &low, &high);
  switch (ozmo_get_arch(k.image)) {
    case ozmo_arch_i386: find_i386(k, parent, low, high); break;
    case ozmo_arch_alpha: find_alpha(k, parent, low, high); break;
    case ozmo_arch_sparc: find_displacement_calls(k, parent, low, high, false); break;
    case ozmo_arch_aarch64: find_displacement_calls(k, parent, low, high, true); break;
    case ozmo_arch_mips: find_mips(k, parent, low, high); break;
    default:
      fprintf(stderr, _("%s: -c not supported on architecture %s\n"), k.program, ozmo_printable_name(k.image));
      k.static_call_graph = false;
      break;
  }
}

}  // namespace kronel
