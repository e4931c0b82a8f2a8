// ARM stubs and stub tables.
#include "arm_stubs.h"

#include "arm.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "arm-insn/fields.h"
#include "arm-insn/templates.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "object.h"
#include "outfile.h"
#include "symbols.h"
#include "reloc.h"
#include "target.h"

namespace vantor {

namespace {

// ---------------------------------------------------------------- templates

constexpr Stub_insn T16(uint16_t h) { return {h, Stub_insn::insn_thumb16, elf::R_ARM_NONE, 0}; }
// The final bits depend on the stub that uses the template, so Stub::do_write takes them from
// do_thumb16_special instead of writing data as it stands.
constexpr Stub_insn T16_special(uint16_t h) {
  return {h, Stub_insn::insn_thumb16_special, elf::R_ARM_NONE, 1};
}
// The halfword that is executed first sits in the high 16 bits of w, and do_write stores it first
// in either byte order.
constexpr Stub_insn T32(uint32_t w, uint32_t r = elf::R_ARM_NONE, int32_t a = 0) {
  return {w, Stub_insn::insn_thumb32, r, a};
}
// R_ARM_JUMP24 is the one type for which the Stub_template constructor records a relocation point
// on an ARM instruction. Another type given here would not be acted on.
constexpr Stub_insn ARM(uint32_t w, uint32_t r = elf::R_ARM_NONE, int32_t a = 0) {
  return {w, Stub_insn::insn_arm, r, a};
}
// The word is written as 0 and gets its value from relocate_stub.
constexpr Stub_insn WORD(uint32_t r, int32_t a) { return {0, Stub_insn::insn_data, r, a}; }

// A REL32 addend makes up for the gap between the word and the pc that the adding instruction
// reads. In far_any_to_arm_pic the add at offset 4 reads pc as 12 and the word is at 8, so the
// addend is -4. In far_thumb_only_pic the mov at 4 reads 8 and the word is at 12, so it is +4.
constexpr uint32_t ABS32 = elf::R_ARM_ABS32, REL32 = elf::R_ARM_REL32,
                   JUMP24 = elf::R_ARM_JUMP24, THM_JUMP24 = elf::R_ARM_THM_JUMP24;

using namespace arm_insn;

// ldr pc, [pc, #-4]; .word dest
constexpr Stub_insn far_any[] = {ARM(arm_ldr_pc_pc_m4), WORD(ABS32, 0)};
// ldr ip, [pc]; bx ip; .word dest
constexpr Stub_insn far_arm_to_thumb_v4t[] = {ARM(arm_ldr_ip_pc), ARM(arm_bx_ip), WORD(ABS32, 0)};
// push {r0}; ldr r0, [pc, #8]; mov ip, r0; pop {r0}; bx ip; nop; .word dest
constexpr Stub_insn far_thumb_only[] = {T16(0xb401), T16(0x4802), T16(0x4684), T16(0xbc01),
                                        T16(0x4760), T16(0xbf00), WORD(ABS32, 0)};
// bx pc; nop; ldr ip, [pc]; bx ip; .word dest
constexpr Stub_insn far_thumb_to_thumb_v4t[] = {T16(thumb_bx_pc), T16(thumb_mov_r8_r8), ARM(arm_ldr_ip_pc),
                                                ARM(arm_bx_ip), WORD(ABS32, 0)};
// bx pc; nop; ldr pc, [pc, #-4]; .word dest
constexpr Stub_insn far_thumb_to_arm_v4t[] = {T16(thumb_bx_pc), T16(thumb_mov_r8_r8), ARM(arm_ldr_pc_pc_m4),
                                              WORD(ABS32, 0)};
// bx pc; nop; b dest
constexpr Stub_insn near_thumb_to_arm_v4t[] = {T16(thumb_bx_pc), T16(thumb_mov_r8_r8),
                                               ARM(arm_branch(arm_cond_always, 0), JUMP24, -8)};
// ldr ip, [pc]; add pc, pc, ip; .word dest - here
constexpr Stub_insn far_any_to_arm_pic[] = {ARM(arm_ldr_ip_pc), ARM(arm_add_pc_pc_ip), WORD(REL32, -4)};
// ldr ip, [pc, #4]; add ip, pc, ip; bx ip; .word dest - here
constexpr Stub_insn far_any_to_thumb_pic[] = {ARM(arm_ldr_ip_pc_4), ARM(arm_add_ip_pc_ip), ARM(arm_bx_ip),
                                              WORD(REL32, 0)};
// bx pc; nop; ldr ip, [pc, #4]; add ip, pc, ip; bx ip; .word dest - here
constexpr Stub_insn far_thumb_to_thumb_v4t_pic[] = {T16(thumb_bx_pc),     T16(thumb_mov_r8_r8),
                                                    ARM(arm_ldr_ip_pc_4), ARM(arm_add_ip_pc_ip),
                                                    ARM(arm_bx_ip),       WORD(REL32, 0)};
// bx pc; nop; ldr ip, [pc]; add pc, ip, pc; .word dest - here
constexpr Stub_insn far_thumb_to_arm_v4t_pic[] = {T16(thumb_bx_pc), T16(thumb_mov_r8_r8), ARM(arm_ldr_ip_pc),
                                                  ARM(arm_add_pc_ip_pc), WORD(REL32, -4)};
// push {r0}; ldr r0, [pc, #8]; mov ip, pc; add ip, r0; pop {r0}; bx ip; .word dest - here
constexpr Stub_insn far_thumb_only_pic[] = {T16(0xb401), T16(0x4802), T16(0x46fc), T16(0x4484),
                                            T16(0xbc01), T16(0x4760), WORD(REL32, 4)};
// b<cond>.n skip; b.w back; skip: b.w dest
constexpr Stub_insn a8_bcond[] = {T16_special(thumb_bcond_narrow(0, 2)), T32(t2_bw, THM_JUMP24, -4),
                                  T32(t2_bw, THM_JUMP24, -4)};
// Thumb code reads pc as 4 bytes past the branch, hence the addend of -4.
constexpr Stub_insn a8_b[] = {T32(t2_bw, THM_JUMP24, -4)};
// This one is ARM code, because the BLX that leads here has already switched state. ARM reads pc 8
// bytes ahead, hence -8.
constexpr Stub_insn a8_blx[] = {ARM(arm_branch(arm_cond_always, 0), JUMP24, -8)};
// tst rN, #1; moveq pc, rN; bx rN
constexpr Stub_insn v4_bx[] = {ARM(0xe3100001), ARM(0x01a0f000), ARM(0xe12fff10)};

struct Template_row {
  const Stub_insn* insns;
  size_t count;
};
// The count comes from the array's type, so a row cannot disagree with the length of its sequence.
template <size_t n>
constexpr Template_row row(const Stub_insn (&a)[n]) {
  return {a, n};
}

// Indexed by Stub_kind.
constexpr Template_row template_rows[stub_kind_count] = {
    {nullptr, 0},
    row(far_any),
    row(far_arm_to_thumb_v4t),
    row(far_thumb_only),
    row(far_thumb_to_thumb_v4t),
    row(far_thumb_to_arm_v4t),
    row(near_thumb_to_arm_v4t),
    row(far_any_to_arm_pic),
    row(far_any_to_thumb_pic),
    row(far_thumb_to_thumb_v4t_pic),
    row(far_any_to_thumb_pic),  // the same ARM sequence for v4T
    row(far_thumb_to_arm_v4t_pic),
    row(far_thumb_only_pic),
    row(a8_bcond),
    row(a8_b),
    row(a8_b),  // the BL has already set the link register
    row(a8_blx),
    row(v4_bx),
};

// Alignments of 0 and 1 leave v alone. Otherwise it rounds up, so align_to(26, 4) is 29 / 4 * 4 =
// 28.
uint64_t align_to(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// ---------------------------------------------------------------- instructions

unsigned Stub_insn::size() const {
  switch (kind) {
    case insn_thumb16:
    case insn_thumb16_special: return 2;
    case insn_thumb32:
    case insn_arm:
    case insn_data: return 4;
  }
  vantor_fail("Stub_insn::size");
}

// A 32-bit Thumb instruction needs just halfword alignment, which lets a8_bcond put one at offset
// 2 right after its narrow branch.
unsigned Stub_insn::alignment() const {
  switch (kind) {
    case insn_thumb16:
    case insn_thumb16_special:
    case insn_thumb32: return 2;
    case insn_arm:
    case insn_data: return 4;
  }
  vantor_fail("Stub_insn::alignment");
}

// One walk over the sequence yields its size, strictest alignment, relocation points and entry
// state. The empty sequence of stub_none passes through with size 0 and no points.
Stub_template::Stub_template(Stub_kind kind, const Stub_insn* insns, size_t count)
    : kind_(kind), insns_(insns), count_(count) {
  unsigned offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const Stub_insn& insn = insns[i];
    unsigned align = insn.alignment();
    // No padding is ever inserted, so a sequence must line itself up. That is what the nop in
    // far_thumb_only does: six halfwords fill 12 bytes and the word lands at 12 instead of 10.
    if (offset % align != 0) vantor_fail("Stub_template");
    alignment_ = std::max(alignment_, align);
    switch (insn.kind) {
      case Stub_insn::insn_thumb16:
      case Stub_insn::insn_thumb16_special: break;
      case Stub_insn::insn_thumb32:
        if (insn.r_type != elf::R_ARM_NONE) reloc_points_.emplace_back(i, offset);
        // Points are numbered apart from instructions. For a8_bcond they are (1, 2) and (2, 6), so
        // point 0 is the second instruction, and do_reloc_target is called with the point's
        // number.
        break;
      case Stub_insn::insn_arm:
        if (insn.r_type == elf::R_ARM_JUMP24) reloc_points_.emplace_back(i, offset);
        break;
      case Stub_insn::insn_data:
        // A stub is entered at its first element, so that element must be code.
        if (i == 0) vantor_fail("Stub_template");
        reloc_points_.emplace_back(i, offset);
        break;
    }
    offset += insn.size();
  }
  size_ = offset;
  // The count is tested first because stub_none has a null instruction pointer.
  thumb_entry_ = count > 0 && insns[0].kind != Stub_insn::insn_arm &&
                 insns[0].kind != Stub_insn::insn_data;
}

// ---------------------------------------------------------------- stubs

int64_t Stub::offset() const {
  // An offset of -1 means that the stub has no place in its table yet. Reloc stubs get one in
  // add_reloc_stub, the others in finalize_stubs.
  if (offset_ == -1) vantor_fail("Stub::offset");
  return offset_;
}

// Writes the template's bytes with branch targets and data words still unresolved; relocate_stub
// fills those in afterwards. The view must be exactly as long as the template, which the checks in
// the loop and after it enforce.
void Stub::do_write(unsigned char* view, uint64_t view_size, bool big_endian) const {
  auto w16 = [&](unsigned char* p, uint16_t v) {
    big_endian ? elf::Big::w16(p, v) : elf::Little::w16(p, v);
  };
  auto w32 = [&](unsigned char* p, uint32_t v) {
    big_endian ? elf::Big::w32(p, v) : elf::Little::w32(p, v);
  };
  uint64_t at = 0;
  for (size_t i = 0; i < template_->insn_count(); ++i) {
    const Stub_insn& insn = template_->insns()[i];
    if (at + insn.size() > view_size) vantor_fail("Stub::do_write");
    switch (insn.kind) {
      case Stub_insn::insn_thumb16: w16(view + at, static_cast<uint16_t>(insn.data)); break;
      case Stub_insn::insn_thumb16_special: w16(view + at, do_thumb16_special(i)); break;
      case Stub_insn::insn_thumb32:
        // Two halfword stores keep the first half first. A single 32-bit store would swap them on
        // little-endian.
        w16(view + at, static_cast<uint16_t>(insn.data >> 16));
        w16(view + at + 2, static_cast<uint16_t>(insn.data));
        break;
      case Stub_insn::insn_arm: w32(view + at, insn.data); break;
      case Stub_insn::insn_data: w32(view + at, 0); break;
      default: vantor_fail("Stub::do_write");
    }
    at += insn.size();
  }
  if (at != view_size) vantor_fail("Stub::do_write");
}

uint16_t Stub::do_thumb16_special(size_t) const { vantor_fail("Stub::do_thumb16_special"); }

Reloc_stub::Key Reloc_stub::Key::for_local(Stub_kind kind, const Relobj* object, unsigned r_sym,
                                           int32_t addend) {
  // A key for a local symbol therefore never has a null object or an r_sym of -1.
  if (object == nullptr || r_sym == static_cast<unsigned>(-1)) vantor_fail("Reloc_stub::Key");
  return Key{kind, static_cast<int32_t>(r_sym), object, addend};
}

size_t Reloc_stub::Key::hash_value() const {
  // Nothing is visited in the order of the hash, so the symbol's (or
  // object's) address serves; the name would be read from memory that is
  // seldom in the cache.
  uint64_t h = reinterpret_cast<uintptr_t>(symbol_or_object);
  // Both numbers are made unsigned before they are joined, or a negative addend would sign-extend
  // over the symbol index.
  h = (h ^ (uint64_t{static_cast<uint32_t>(r_sym)} << 32 | static_cast<uint32_t>(addend))) *
      0x9e3779b97f4a7c15ull;
  h = (h ^ (h >> 29) ^ static_cast<uint64_t>(kind)) * 0xbf58476d1ce4e5b9ull;
  // reloc_stub_slot keeps just the low bits, so the high ones are folded into them here.
  return static_cast<size_t>(h ^ (h >> 32));
}

uint32_t Reloc_stub::do_reloc_target(size_t i) const {
  // Each reloc stub template has exactly one relocation point, its data word or its final branch.
  if (i != 0) vantor_fail("Reloc_stub::do_reloc_target");
  return destination_;
}

// Decides first whether the branch can reach its destination in the right state by itself, and
// returns stub_none if so. Otherwise the choice rests on the destination's state, on whether the
// code must be position-independent and on whether a BLX can enter the stub in ARM state.
Stub_kind Reloc_stub::select_kind(unsigned r_type, uint32_t place, uint32_t destination,
                                  bool thumb_destination, const Arm_stub_settings& s) {
  auto offset_of = [&](uint32_t d) { return static_cast<int64_t>(d) - static_cast<int64_t>(place); };
  // The limits are those of the instruction plus the pc bias of 4: -0x400000 + 4 and 0x3ffffe + 4.
  // The Thumb-2 limits below are formed the same way, and the ARM ones with a bias of 8.
  auto narrow = [](int64_t off) { return off >= -0x3ffffc && off <= 0x400002; };
  if (r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_JUMP24) {
    bool call_blx = r_type == elf::R_ARM_THM_CALL && s.can_blx;
    uint32_t d = destination;
    // BLX counts from the pc rounded down to a word, so bit 1 of the place is copied into the
    // destination to cancel it. From 0x8002 to 0x9000, d is 0x9002 and the offset 0x1000.
    if (call_blx && !thumb_destination) d = (d & ~2u) | (place & 2u);
    int64_t off = offset_of(d);
    bool in_range = s.has_thumb2 ? off >= -0xfffffc && off <= 0x1000002 : narrow(off);
    bool needed = !in_range || (!thumb_destination && r_type == elf::R_ARM_THM_JUMP24) ||
                  (!thumb_destination && r_type == elf::R_ARM_THM_CALL && !s.can_blx);
    if (!needed) return stub_none;
    if (thumb_destination) {
      if (s.thumb_only) return s.pic ? stub_far_thumb_only_pic : stub_far_thumb_only;
      if (s.pic) return call_blx ? stub_far_any_to_thumb_pic : stub_far_thumb_to_thumb_v4t_pic;
      // With BLX the stub may begin with ARM code. Without it the stub is entered in Thumb state
      // and has to open with bx pc.
      return call_blx ? stub_far_any : stub_far_thumb_to_thumb_v4t;
    }
    if (s.pic) return call_blx ? stub_far_any_to_arm_pic : stub_far_thumb_to_arm_v4t_pic;
    if (call_blx) return stub_far_any;
    // The near stub ends in an ARM branch and needs no data word; the far one loads the full
    // address.
    return narrow(off) ? stub_near_thumb_to_arm_v4t : stub_far_thumb_to_arm_v4t;
  }
  if (r_type == elf::R_ARM_PLT32 || r_type == elf::R_ARM_CALL || r_type == elf::R_ARM_JUMP24) {
    int64_t off = offset_of(destination);
    if (thumb_destination) {
      // Of these types only R_ARM_CALL can turn into a BLX, so a jump or PLT32 branch to Thumb
      // code needs a stub however near it is.
      bool needed = off > 0x2000006 || off < -0x1fffff8 || r_type != elf::R_ARM_CALL ||
                    !s.can_blx;
      if (!needed) return stub_none;
      if (s.pic) return s.can_blx ? stub_far_any_to_thumb_pic : stub_far_arm_to_thumb_v4t_pic;
      return s.can_blx ? stub_far_any : stub_far_arm_to_thumb_v4t;
    }
    if (off > 0x2000004 || off < -0x1fffff8) return s.pic ? stub_far_any_to_arm_pic : stub_far_any;
    return stub_none;
  }
  return stub_none;
}

// Tells how far the offset or the destination may drift before select_kind could answer
// differently; 0 promises nothing. For an R_ARM_CALL at 0x8000 to ARM code at 0x18000, the nearest
// range edge is 0x1ff0004 away, but the destination is 0x18000 from wrapping below zero, so the
// result is 0x18000.
uint32_t Reloc_stub::kind_slack(unsigned r_type, uint32_t place, uint32_t destination,
                                bool thumb_destination, const Arm_stub_settings& s) {
  // Each range select_kind tests: the distance to where its answer turns.
  auto to_edge = [](int64_t off, int64_t low, int64_t high) {
    if (off < low) return low - off;
    if (off > high) return off - high;
    return std::min(off - low, high - off);
  };
  // The destination is a 32-bit sum: it must not wrap either.
  int64_t m = std::min<int64_t>(destination, 0xffffffffu - int64_t{destination});
  if (r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_JUMP24) {
    uint32_t d = destination;
    // A BLX to ARM code aims at the word: its offset is the plain one to
    // within 2 bytes, and moves with bit 1 of the place.
    bool to_word = r_type == elf::R_ARM_THM_CALL && s.can_blx && !thumb_destination;
    if (to_word) d = (d & ~2u) | (place & 2u);
    int64_t off = static_cast<int64_t>(d) - static_cast<int64_t>(place);
    // The narrow range counts even with Thumb-2, because select_kind also uses it to choose
    // between the near and far stubs.
    m = std::min(m, to_edge(off, -0x3ffffc, 0x400002));
    if (s.has_thumb2) m = std::min(m, to_edge(off, -0xfffffc, 0x1000002));
    if (to_word) m -= 4;
  } else if (r_type == elf::R_ARM_PLT32 || r_type == elf::R_ARM_CALL ||
             r_type == elf::R_ARM_JUMP24) {
    int64_t off = static_cast<int64_t>(destination) - static_cast<int64_t>(place);
    m = std::min(m, to_edge(off, -0x1fffff8, thumb_destination ? 0x2000006 : 0x2000004));
  } else {
    // Every other branch is left to its relocation.
    return 0xffffffffu;
  }
  return m <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(m, 0xffffffff));
}

uint32_t Cortex_a8_stub::do_reloc_target(size_t i) const {
  if (stub_template()->kind() == stub_a8_bcond) {
    // Point 0 is the branch for a condition that fails: it resumes just after the original 4-byte
    // instruction. Point 1 is the taken branch.
    if (i == 0) return source_ + 4;
    if (i == 1) return destination_;
    vantor_fail("Cortex_a8_stub::do_reloc_target");
  }
  if (i != 0) vantor_fail("Cortex_a8_stub::do_reloc_target");
  return destination_;
}

uint16_t Cortex_a8_stub::do_thumb16_special(size_t i) const {
  const Stub_insn& insn = stub_template()->insns()[0];
  if (i != 0 || stub_template()->kind() != stub_a8_bcond || (insn.data & 0xff00) != 0xd000)
    vantor_fail("Cortex_a8_stub::do_thumb16_special");
  // The wide conditional branch keeps its condition in bits 22 to 25. For 0xf0408000 that is 1
  // (ne), so the narrow opcode 0xd0 becomes 0xd1.
  uint16_t cond = static_cast<uint16_t>((original_insn_ >> 22) & 0xf);
  return static_cast<uint16_t>((insn.data & 0xf0ff) | (cond << 8));
}

// The v4 BX template has no relocation points, so relocate_stub returns before it would ask for a
// target.
uint32_t Arm_v4bx_stub::do_reloc_target(size_t) const { vantor_fail("Arm_v4bx_stub::do_reloc_target"); }

void Arm_v4bx_stub::do_write(unsigned char* view, uint64_t view_size, bool big_endian) const {
  const Stub_insn* insns = stub_template()->insns();
  if (view_size != 12) vantor_fail("Arm_v4bx_stub::do_write");
  // The template is written for r0, so adding the register number fills the empty fields. For r3
  // the words are 0xe3130001, 0x01a0f003 and 0xe12fff13.
  uint32_t words[3] = {insns[0].data + (reg_ << 16), insns[1].data + reg_, insns[2].data + reg_};
  for (int i = 0; i < 3; ++i)
    big_endian ? elf::Big::w32(view + 4 * i, words[i]) : elf::Little::w32(view + 4 * i, words[i]);
}

// ---------------------------------------------------------------- catalog

Stub_catalog::Stub_catalog() {
  templates_.reserve(stub_kind_count);
  // Templates are added in the order of Stub_kind, which is what lets stub_template index by kind.
  for (int k = 0; k < stub_kind_count; ++k)
    templates_.emplace_back(static_cast<Stub_kind>(k), template_rows[k].insns,
                            template_rows[k].count);
}

const Stub_catalog& Stub_catalog::instance() {
  // The catalog is built on first use and never deleted, so the template pointers held by stubs
  // stay valid until the program ends.
  static const Stub_catalog* catalog = new Stub_catalog;
  return *catalog;
}

const Stub_template* Stub_catalog::stub_template(Stub_kind kind) const {
  if (kind < 0 || kind >= stub_kind_count) vantor_fail("Stub_catalog::stub_template");
  return &templates_[kind];
}

// The caller gets a new stub with no offset. Once it is added to a Stub_table, remove_all_stubs
// deletes it.
Reloc_stub* Stub_catalog::make_reloc_stub(Stub_kind kind) const {
  if (!is_reloc_stub_kind(kind)) vantor_fail("make_reloc_stub");
  return new Reloc_stub(stub_template(kind));
}

Cortex_a8_stub* Stub_catalog::new_cortex_a8_stub(Stub_kind kind, Relobj* object, unsigned shndx,
                                                 uint32_t source, uint32_t destination,
                                                 uint32_t original_insn) const {
  if (!is_cortex_a8_stub_kind(kind)) vantor_fail("new_cortex_a8_stub");
  return new Cortex_a8_stub(stub_template(kind), object, shndx, source, destination,
                            original_insn);
}

Arm_v4bx_stub* Stub_catalog::make_arm_v4bx_stub(unsigned reg) const {
  // Register 15 is refused here and again in add_arm_v4bx_stub, which keeps one entry for each of
  // r0 to r14.
  if (reg > 14) vantor_fail("make_arm_v4bx_stub");
  return new Arm_v4bx_stub(stub_template(stub_v4_bx), reg);
}

// ---------------------------------------------------------------- tables

template <bool big>
Stub_table<big>::~Stub_table() = default;

// Probes linearly from the hash and returns the key's slot or the first free one. A slot holds the
// stub's index plus 1, with 0 for free. The slot count must be a nonzero power of 2 for the mask
// to work, and one slot must be free or the search for a new key would not end.
template <bool big>
size_t Stub_table<big>::reloc_stub_slot(const Reloc_stub::Key& key) const {
  const size_t mask = reloc_stub_slots_.size() - 1;
  for (size_t i = key.hash_value() & mask;; i = (i + 1) & mask) {
    uint32_t s = reloc_stub_slots_[i];
    if (s == 0 || reloc_stub_keys_[s - 1] == key) return i;
  }
}

template <bool big>
Reloc_stub* Stub_table<big>::lookup_reloc_stub(const Reloc_stub::Key& key) const {
  // Before the first stub there are no slots, and probing would read outside the array.
  if (reloc_stubs_.empty()) return nullptr;
  uint32_t s = reloc_stub_slots_[reloc_stub_slot(key)];
  return s == 0 ? nullptr : reloc_stubs_[s - 1];
}

template <bool big>
void Stub_table<big>::add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key) {
  const Stub_template* t = stub->stub_template();
  if (t->kind() != key.kind || reloc_stubs_.size() >= 0x7fffffffu) vantor_fail("add_reloc_stub");
  // At most half the slots are used; their count is a power of 2.
  if (2 * (reloc_stubs_.size() + 1) > reloc_stub_slots_.size()) {
    // The old slots are released before the larger array is allocated. Nothing is lost, as the
    // slots are rebuilt from reloc_stub_keys_.
    std::vector<uint32_t>().swap(reloc_stub_slots_);
    // The first stub makes 16 slots. The ninth finds 2 * 9 > 16 and asks for bit_ceil(36), which
    // is 64.
    reloc_stub_slots_.assign(std::max<size_t>(16, std::bit_ceil(4 * (reloc_stubs_.size() + 1))), 0);
    for (size_t k = 0; k < reloc_stub_keys_.size(); ++k)
      reloc_stub_slots_[reloc_stub_slot(reloc_stub_keys_[k])] = static_cast<uint32_t>(k + 1);
  }
  // The slot is looked up after any growth, since growth moves the entries.
  size_t slot = reloc_stub_slot(key);
  if (reloc_stub_slots_[slot] != 0) {
    // The key's stub is replaced (the old one is left as it was).
    reloc_stubs_[reloc_stub_slots_[slot] - 1] = stub;
  } else {
    reloc_stubs_.push_back(stub);
    // Keys and stubs are parallel arrays: a slot's index serves both.
    reloc_stub_keys_.push_back(key);
    reloc_stub_slots_[slot] = static_cast<uint32_t>(reloc_stubs_.size());
  }
  // Space is handed out at the end and earlier stubs never move, so an offset holds as soon as it
  // is given.
  uint64_t offset = align_to(reloc_stubs_size_, t->alignment());
  stub->set_offset(static_cast<int64_t>(offset));
  reloc_stubs_size_ = offset + t->size();
  reloc_stubs_alignment_ = std::max<uint64_t>(reloc_stubs_alignment_, t->alignment());
}

template <bool big>
void Stub_table<big>::insert_cortex_a8_stub(uint32_t address, Cortex_a8_stub* stub) {
  // The table takes over the stub. If the address already has one, the first is kept and the new
  // one deleted, so the caller must not use its pointer afterwards.
  if (!cortex_a8_stubs_.emplace(address, stub).second) delete stub;
}

template <bool big>
void Stub_table<big>::add_arm_v4bx_stub(Arm_v4bx_stub* stub) {
  unsigned reg = stub->reg();
  if (reg >= 15 || v4bx_stubs_[reg] != nullptr) vantor_fail("add_arm_v4bx_stub");
  v4bx_stubs_[reg] = stub;
  ++v4bx_count_;
}

template <bool big>
void Stub_table<big>::drop_cortex_a8_stubs() {
  for (auto& p : cortex_a8_stubs_) delete p.second;
  cortex_a8_stubs_.clear();
}

template <bool big>
void Stub_table<big>::remove_all_stubs() {
  // The reloc stubs' offsets survive this step on its own, because the Cortex-A8 stubs are laid
  // out behind them.
  drop_cortex_a8_stubs();
  for (Reloc_stub* stub : reloc_stubs_) delete stub;
  reloc_stubs_.clear();
  reloc_stub_keys_.clear();
  reloc_stub_slots_.clear();
  for (Arm_v4bx_stub*& v : v4bx_stubs_) {
    delete v;
    v = nullptr;
  }
  v4bx_count_ = 0;
  reloc_stubs_size_ = 0;
  reloc_stubs_alignment_ = 1;
  last_pass_size_ = 0;
  last_pass_alignment_ = 1;
}

template <bool big>
template <typename F>
void Stub_table<big>::for_each_stub(F f) const {
  // Reloc stubs come first, then Cortex-A8 stubs by branch address, then the BX stubs by register.
  // finalize_stubs places the last two groups in this same order.
  for (const Reloc_stub* stub : reloc_stubs_) f(static_cast<const Stub*>(stub));
  for (const auto& p : cortex_a8_stubs_) f(static_cast<const Stub*>(p.second));
  for (const Arm_v4bx_stub* v : v4bx_stubs_)
    if (v != nullptr) f(static_cast<const Stub*>(v));
}

template <bool big>
std::vector<const Stub*> Stub_table<big>::stubs_in_order() const {
  std::vector<const Stub*> stubs(reloc_stubs_.begin(), reloc_stubs_.end());
  // A replaced key leaves its new stub at an old index but with a later offset, so the order of
  // the array is not the order in memory.
  std::sort(stubs.begin(), stubs.end(),
            [](const Stub* a, const Stub* b) { return a->offset() < b->offset(); });
  for_each_stub([&](const Stub* s) {
    if (!is_reloc_stub_kind(s->stub_template()->kind())) stubs.push_back(s);
  });
  return stubs;
}

// Measures the table without placing anything and reports whether size or alignment differs from
// the last call. It must add stubs in the order and with the rounding of finalize_stubs. With 16
// bytes of reloc stubs, an a8_bcond of 10 ends at 26 and a BX stub of 12 is rounded up to 28,
// giving 40.
template <bool big>
bool Stub_table<big>::refresh_size_and_alignment() {
  uint64_t size = reloc_stubs_size_, alignment = reloc_stubs_alignment_;
  auto add = [&](const Stub* s) {
    const Stub_template* t = s->stub_template();
    alignment = std::max<uint64_t>(alignment, t->alignment());
    size = align_to(size, t->alignment()) + t->size();
  };
  for (const auto& p : cortex_a8_stubs_) add(p.second);
  for (const Arm_v4bx_stub* v : v4bx_stubs_)
    if (v != nullptr) add(v);
  bool changed = size != last_pass_size_ || alignment != last_pass_alignment_;
  last_pass_size_ = size;
  last_pass_alignment_ = alignment;
  return changed;
}

template <bool big>
void Stub_table<big>::finalize_stubs(Fixup_sections* fixups) {
  uint64_t off = reloc_stubs_size_;
  auto place = [&](Stub* s) {
    const Stub_template* t = s->stub_template();
    off = align_to(off, t->alignment());
    s->set_offset(static_cast<int64_t>(off));
    off += t->size();
  };
  for (auto& p : cortex_a8_stubs_) {
    place(p.second);
    // The section of each branch that has a Cortex-A8 stub is noted for the caller, who may pass
    // null to skip this.
    if (fixups != nullptr) fixups->emplace(p.second->object(), p.second->shndx());
  }
  for (Arm_v4bx_stub* v : v4bx_stubs_)
    if (v != nullptr) place(v);
  // The table may not outgrow the size that refresh_size_and_alignment last measured, so that must
  // run after the last stub is added.
  if (off > last_pass_size_) vantor_fail("finalize_stubs");
}

template <bool big>
void Stub_table<big>::write_view(unsigned char* view, uint64_t view_size) const {
  // Until the table has an address, the alignment of the stubs goes unchecked and just the bytes
  // are written.
  uint64_t address = is_address_valid() ? this->address() : 0;
  for_each_stub([&](const Stub* s) {
    const Stub_template* t = s->stub_template();
    uint64_t off = static_cast<uint64_t>(s->offset());
    if (is_address_valid() && t->alignment() != 0 && (address + off) % t->alignment() != 0)
      vantor_fail("Stub_table::do_write");
    if (off + t->size() > view_size) vantor_fail("Stub_table::do_write");
    s->write(view + off, t->size(), big);
  });
}

template <bool big>
void Stub_table<big>::do_write(Output_image_file* of) {
  uint64_t size = data_size();
  // An empty table asks for no output view.
  if (size == 0) return;
  if (size > 0xffffffffu) vantor_fail("Stub_table::do_write");
  write_view(of->get_output_view(offset(), size), size);
}

template <bool big>
void Stub_table<big>::relocate_stub(Target_arm<big>* target,
                                    const Relocation_context<32, big>* context, Output_section* os,
                                    const Stub* stub, unsigned char* view, uint32_t address,
                                    uint64_t view_size) const {
  const Stub_template* t = stub->stub_template();
  // This covers the BX stubs, which do_write completes by itself.
  if (t->reloc_points().empty()) return;
  uint64_t off = static_cast<uint64_t>(stub->offset());
  if (off + t->size() > view_size) vantor_fail("relocate_stub");
  Arm_branch_env env = target->branch_env();
  for (size_t i = 0; i < t->reloc_points().size(); ++i) {
    auto [k, o] = t->reloc_points()[i];
    const Stub_insn& insn = t->insns()[k];
    if (o + insn.size() > t->size()) vantor_fail("relocate_stub");
    Local_symbol_value<32> symval;
    // elf::Rel has no addend field, so the template's addend is folded into the symbol value. For
    // an a8_b stub at 0x9000 aimed at 0x8100 the value is 0x80fc. Less the place that is -0xf04,
    // and counted from pc at 0x9004 it reaches 0x8100.
    symval.set_output_value(stub->reloc_target(i) + static_cast<uint32_t>(insn.addend));
    elf::Rel rel{};
    rel.r_offset = o;
    rel.r_type = insn.r_type;
    target->relocate_one(context, os, -1, rel, nullptr, &symval, view + off + o,
                         address + static_cast<uint32_t>(off) + o, env);
  }
}

template <bool big>
void Stub_table<big>::relocate_stubs(Target_arm<big>* target,
                                     const Relocation_context<32, big>* context,
                                     Output_section* os, unsigned char* view, uint32_t address,
                                     uint64_t view_size) const {
  for_each_stub(
      [&](const Stub* s) { relocate_stub(target, context, os, s, view, address, view_size); });
}

template <bool big>
void Stub_table<big>::apply_cortex_a8_workaround_to_address_range(unsigned char* view,
                                                                  uint32_t address,
                                                                  uint64_t size) const {
  uint32_t table = static_cast<uint32_t>(this->address());
  // The stubs are ordered by branch address, so the walk starts at the first branch inside the
  // range and stops at its end.
  for (auto p = cortex_a8_stubs_.lower_bound(address);
       p != cortex_a8_stubs_.end() && p->first < address + size; ++p) {
    uint64_t at = p->first - address;
    // A branch that begins in the range must also end in it, as all 4 bytes are rewritten.
    if (at + 4 > size) vantor_fail("apply_cortex_a8_workaround_to_address_range");
    apply_cortex_a8_workaround<big>(p->second, table + static_cast<uint32_t>(p->second->offset()),
                                    view + at, p->first);
  }
}

template <bool big>
void apply_cortex_a8_workaround(const Cortex_a8_stub* stub, uint32_t stub_address,
                                unsigned char* place, uint32_t branch_address) {
  using E = elf::Endian<big>;
  uint32_t first = E::r16(place), second = E::r16(place + 2);
  // The distance is counted from the Thumb pc, 4 bytes past the branch, and made signed so that a
  // stub below the branch gives a negative offset.
  int64_t offset = static_cast<int32_t>(stub_address - (branch_address + 4));
  switch (stub->stub_template()->kind()) {
    case stub_a8_bcond:
      // The conditional branch becomes a plain b.w, since the stub tests the condition itself.
      first = arm_insn::t32_first(arm_insn::t2_bw);
      second = arm_insn::t32_second(arm_insn::t2_bw);
      break;
    case stub_a8_b:
    case stub_a8_bl:
    case stub_a8_blx:
      // This bit pattern is BLX, which counts from the pc rounded down to a word. For a branch at
      // 0x8ffe and a stub at 0xa000, the offset 0xffe becomes 0x1000, and 0x9000 + 0x1000 is the
      // stub.
      if ((second & 0x5000) == 0x4000) offset = (offset + 2) & ~int64_t{3};
      break;
    default: vantor_fail("apply_cortex_a8_workaround");
  }
  if (offset < -(int64_t{1} << 24) || offset >= (int64_t{1} << 24))
    vantor_fail("apply_cortex_a8_workaround");
  // Only the offset bits are replaced, so a BL stays a BL and a BLX a BLX.
  uint32_t w = arm_insn::insert(arm_insn::t32_word(first, second), arm_insn::t2_b24_mask,
                                arm_insn::t2_b24_field(static_cast<uint32_t>(offset)));
  first = arm_insn::t32_first(w), second = arm_insn::t32_second(w);
  E::w16(place, static_cast<uint16_t>(first));
  E::w16(place + 2, static_cast<uint16_t>(second));
}

// The member definitions are in this source file, so both byte orders are instantiated here for
// other files to link against.
template class Stub_table<false>;
template class Stub_table<true>;
template void apply_cortex_a8_workaround<false>(const Cortex_a8_stub*, uint32_t, unsigned char*,
                                                uint32_t);
template void apply_cortex_a8_workaround<true>(const Cortex_a8_stub*, uint32_t, unsigned char*,
                                               uint32_t);

}  // namespace vantor
