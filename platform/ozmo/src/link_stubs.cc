// ARM veneers: a branch that cannot reach its destination, or a jump that
// must change instruction set (B from ARM to Thumb code, B.W from Thumb to
// ARM code), goes through a small stub that loads the destination into the
// PC (in a position-independent output, or with --pic-veneer, the stub adds
// the destination's distance to its own address instead).  The code of an
// output section is cut into groups of input sections that span at most
// the stub group size, each with its stub section after its last input
// section, so that every branch reaches its group's stubs.  The emulation
// makes the stub sections in its stub file and lays the output out again;
// the library decides which branches need stubs, sizes the sections and
// fills them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "arm-insn/fields.h"
#include "arm-insn/templates.h"
#include "elf/byteorder.h"
#include "link_arm.h"
#include "link_internal.h"

using namespace ozmo_impl;

namespace {

constexpr unsigned kStubSize = 8, kPicStubSize = 16, kV4bxStubSize = 12, kLdmStubSize = 12, kVfpStubSize = 8;
constexpr unsigned kA8CondStubSize = 10, kA8StubSize = 4;
// The span of a stub group unless --stub-group-size says otherwise: well
// inside the reach of a Thumb-2 branch, with room for the stubs.
constexpr int64_t kDefaultGroupSpan = 4 << 20;
constexpr int64_t kArmReach = int64_t(1) << 25, kThumbReach = int64_t(1) << 24, kThumb19Reach = int64_t(1) << 20;

// How far a branch of kind at P, its instruction insn and its relocation's
// type, to t may move against its destination and still reach it without a
// veneer: -1 when it needs one now (out of reach, or a jump (no call) that
// changes instruction set).
int64_t branch_slack(Arm_branch kind, unsigned type, const unsigned char* insn, bool big, const Link_target& t,
                     uint32_t P) {
  int32_t addend = arm_branch_addend(type, insn, big);
  int32_t bias = kind == Arm_branch::arm ? 8 : 4;
  int64_t reach = kind == Arm_branch::arm ? kArmReach : kind == Arm_branch::thumb ? kThumbReach : kThumb19Reach;
  int64_t distance = int64_t(t.S) + addend + bias - (int64_t(P) + bias);
  bool call = type == elf::R_ARM_CALL || type == elf::R_ARM_THM_CALL || type == elf::R_ARM_THM_XPC22 ||
              type == elf::R_ARM_XPC25 || (type == elf::R_ARM_PC24 && ((insn[big ? 0 : 3] & 0xf) == 0xb));
  bool changes_state = t.thumb != (kind != Arm_branch::arm);
  if (distance < -reach || distance >= reach || (changes_state && !call)) return -1;
  return std::min(distance + reach, reach - 1 - distance);
}

bool branch_needs_veneer(Arm_branch kind, unsigned type, const unsigned char* insn, bool big, const Link_target& t,
                         uint32_t P) {
  return branch_slack(kind, type, insn, big, t, P) < 0;
}

// The section whose address link_resolve's answer for h or y moves with,
// or none (a symbol the linker or a script defines may move otherwise: its
// value is found again with each layout).
const ozmo_section* target_section(const ozmo_link_hash_entry* h, const ozmo_symbol* y, const Link_state* st) {
  if (h && h->plt_offset >= 0 && st->dyn && link_dyn_plt(st)) return link_dyn_plt(st);
  if (h && (h->linker_def || h->ldscript_def)) return nullptr;
  if (h) return h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak ? h->u.def.section : nullptr;
  return y ? y->section : nullptr;
}

// Where each section was at the layout a sizing pass last saw, by section
// id, so that a pass looks again only at the branches that may have moved
// out of reach: each layout moves a section by at most its largest move
// (moved; code by at most moved_code), and a section whose branches keep at
// least twice what sections moved since they were looked at is left alone.
struct Section_moves {
  static constexpr uint64_t kUnseen = ~uint64_t(0);
  std::vector<uint64_t> address;  // kUnseen: not among the sections measured
  uint64_t moved = 0, moved_code = 0;  // the sums of each layout's largest moves
  struct Room {
    // The room of its branches closest to their reach, to code and to
    // anything else (0: looked at in each pass), and the moves then.
    uint32_t code = 0, other = 0;
    uint32_t moved = 0, moved_code = 0;
  };
  std::vector<Room> room;

  static bool in_code(const ozmo_section* s) {
    const ozmo_section* o = s->output_section && s->output_section != s ? s->output_section : s;
    return (o->flags & OZMO_SEC_CODE) != 0;
  }
  bool measured(const ozmo_section* s) const {
    return s && s != ozmo_abs_section_ptr && static_cast<size_t>(s->id) < address.size() &&
           address[static_cast<size_t>(s->id)] != kUnseen;
  }
  // Whether is must be looked at again.
  bool may_have_moved(const ozmo_section* is) const {
    size_t id = static_cast<size_t>(is->id);
    if (id >= room.size()) return true;
    const Room& r = room[id];
    // (a room is less than a branch's reach; moves too large for a Room, always)
    return moved >= UINT32_MAX || r.code == 0 || r.other == 0 || 2 * (moved_code - r.moved_code) > r.code ||
           2 * (moved - r.moved) > r.other;
  }
};

// What a group's veneers are told apart by: a branch veneer by its
// destination (a global symbol by name, a local one by itself), the
// instruction set of its branch and the offset from there; a workaround
// veneer by the instruction it stands in for (a section and an offset) or
// the register it jumps through.
struct Stub_key {
  enum Kind : uint8_t { global_thumb, global_arm, local_thumb, local_arm, v4bx, a8, vfp, ldm };
  size_t group;
  Kind kind;
  std::string_view name;   // global
  const void* p;           // local: its symbol; a8, vfp, ldm: the section
  uint64_t at;             // a8, vfp, ldm: the offset in the section
  int32_t offset;          // branch: the destination's offset; v4bx: the register
  size_t hash;             // of all but the group (found with the branch, on any thread)
  bool operator==(const Stub_key&) const = default;

  static size_t hash_of(Kind kind, std::string_view name, const void* p, uint64_t at, int32_t offset) {
    size_t v = std::hash<std::string_view>()(name);
    for (uint64_t w : {uint64_t(kind), uint64_t(reinterpret_cast<uintptr_t>(p)), at, uint64_t(uint32_t(offset))})
      v = (v ^ w) * 0x9e3779b97f4a7c15ull + (v >> 29);
    return v;
  }
  static Stub_key make(size_t group, Kind kind, std::string_view name, const void* p, uint64_t at, int32_t offset) {
    return Stub_key{group, kind, name, p, at, offset, hash_of(kind, name, p, at, offset)};
  }
};
struct Stub_key_hash {
  size_t operator()(const Stub_key& k) const { return (k.hash ^ k.group) * 0x9e3779b97f4a7c15ull; }
};

// The key of a branch veneer to the destination h or y, but its group
// (with its hash, once found).
Stub_key branch_key(const ozmo_link_hash_entry* h, const ozmo_symbol* y, bool thumb, int32_t offset,
                    const size_t* hash = nullptr) {
  Stub_key k = h ? Stub_key{0, thumb ? Stub_key::global_thumb : Stub_key::global_arm, h->root.string, {}, 0, offset, 0}
                 : Stub_key{0, thumb ? Stub_key::local_thumb : Stub_key::local_arm, {}, y, 0, offset, 0};
  k.hash = hash ? *hash : Stub_key::hash_of(k.kind, k.name, k.p, k.at, k.offset);
  return k;
}

// Grows v, a vector by section id, to n entries: with room for the few
// sections each pass makes (stub sections), so that a pass does not copy
// the vector of all the link's sections again.
template <typename T>
void by_section(std::vector<T>& v, size_t n, const T& value) {
  if (v.capacity() < n) v.reserve(n + n / 64 + 256);
  v.resize(n, value);
}

// A branch that needs a veneer, as found off the sizer's pass in order.
struct Branch_need {
  ozmo_vma address;
  const ozmo_link_hash_entry* h;
  const ozmo_symbol* y;
  int32_t offset;  // the branch's addend with its PC bias taken out
  bool thumb;      // a Thumb branch (its veneer is Thumb code)
  size_t key_hash;  // its veneer's key's (branch_key)
};

// The veneers a pass gives branches of one section, kept aside until it
// is through the section (the shared table is by section), and whether a
// branch has one.
class Section_veneers {
 public:
  Section_veneers(Branch_stubs& all, const ozmo_section* is) : all_(all), is_(is) {}
  bool has(ozmo_vma offset) const {
    if (all_.find(is_, offset)) return true;
    if (made_.empty() || (ascending_ && offset > made_.back().offset)) return false;
    if (!ascending_) return seen_.count(offset) != 0;
    auto at = std::lower_bound(made_.begin(), made_.end(), offset,
                               [](const Branch_stubs::Entry& e, ozmo_vma o) { return e.offset < o; });
    return at != made_.end() && at->offset == offset;
  }
  // (offset has none: see has)
  void add(ozmo_vma offset, size_t index) {
    if (ascending_ && !made_.empty() && offset < made_.back().offset) {
      ascending_ = false;
      for (const Branch_stubs::Entry& e : made_) seen_.insert(e.offset);
    }
    made_.push_back(Branch_stubs::Entry{offset, index});
    if (!ascending_) seen_.insert(offset);
  }
  void done() { all_.add(is_, made_); }

 private:
  Branch_stubs& all_;
  const ozmo_section* is_;
  std::vector<Branch_stubs::Entry> made_;
  bool ascending_ = true;                // (made_ by offset; else seen_ holds them)
  std::unordered_set<ozmo_vma> seen_;
};

// What a pass of the sizer must do with code section is of f, found
// without changing anything so that the sections of many files are looked
// through on several threads first: nothing (false, needs empty), or the
// branches in needs, in order (false), or the whole section in order (true:
// anything out of the common way).
bool section_needs(Link_state* st, ozmo* f, ozmo_section* is, bool v4bx_veneers, bool big,
                   std::vector<Branch_need>* needs, const Section_moves& moves, Section_moves::Room* room) {
  needs->clear();
  *room = Section_moves::Room{0, 0, static_cast<uint32_t>(moves.moved), static_cast<uint32_t>(moves.moved_code)};
  // (the room of its branches that keep reaching, while nothing else says none)
  uint32_t code = UINT32_MAX, other = UINT32_MAX;
  const bool in_code = Section_moves::in_code(is);
  if (!moves.measured(is)) code = other = 0;
  if (!f->out_symbols && (f->flags & HAS_SYMS)) return true;  // (read on first use)
  Rel_records recs;
  if (!link_rel_records(st, f, is, &recs)) return true;
  const ozmo_internal* in = f->in;
  if (!is->contents && (is->compress_status != COMPRESS_SECTION_NONE || in->writing || !in->data ||
                        is->filepos > in->size || is->size > in->size - is->filepos))
    return true;
  // (valid until the thread's window moves: nothing below reads an input,
  // and the records come through a window of their own)
  const unsigned char* bytes = is->contents ? is->contents : thread_window().bytes(f, in->data + is->filepos, is->size);
  const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, f);
  const bool here = st->branch_stubs.any_in(is);
  for (uint32_t i = 0; i < recs.count; ++i) {
    unsigned type = recs.type(i);
    if (!arm_howto_for_type(type)) return true;  // (a generic descriptor is made on first use)
    ozmo_reloc r;
    link_rel_at(f, recs, i, &r);
    if (type == elf::R_ARM_V4BX) {
      if (v4bx_veneers) return true;
      continue;
    }
    Arm_branch kind = arm_branch_kind(type);
    if (kind == Arm_branch::none || r.address + 4 > is->size) continue;
    if (here && st->branch_stubs.find(is, r.address)) continue;
    const ozmo_symbol* y = r.symbol_slot ? *r.symbol_slot : nullptr;
    const ozmo_link_hash_entry* h = link_hash_in(hashes, f, r.symbol_slot);
    Link_target t = link_resolve(h, y, st);
    if (t.kind != Link_target::defined) continue;
    const unsigned char* insn = bytes + r.address;
    const uint32_t P = static_cast<uint32_t>(link_address_of(is) + r.address);
    int64_t left = branch_slack(kind, type, insn, big, t, P);
    if (left >= 0) {
      // (a destination that moves with no measured section, or addresses
      // near the top, where a move could wrap, are looked at again)
      const ozmo_section* ts = target_section(h, y, st);
      if (!moves.measured(ts) || link_discarded(ts) || t.S >= 0xf0000000u || P >= 0xf0000000u) code = other = 0;
      uint32_t& kept = in_code && Section_moves::in_code(ts) ? code : other;
      kept = std::min(kept, static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)));
      continue;
    }
    int32_t offset = arm_branch_addend(type, insn, big) + (kind == Arm_branch::arm ? 8 : 4);
    bool thumb = kind != Arm_branch::arm;
    needs->push_back(Branch_need{r.address, h, y, offset, thumb, branch_key(h, y, thumb, offset).hash});
  }
  room->code = code, room->other = other;
  return false;
}

// Where a veneer's destination comes from, for filling it once addresses are final.
struct Stub_source {
  const ozmo_link_hash_entry* h;
  const ozmo_symbol* y;
  int32_t offset;  // the branch's addend with its PC bias taken out
  // A destination in Thumb code of an input section (a branch without a
  // relocation): that section's address plus local_offset.
  const ozmo_section* local = nullptr;
  ozmo_vma local_offset = 0;
  bool local_thumb = true;
  // The branch an erratum veneer stands in for: its section and offset.
  const ozmo_section* branch = nullptr;
  ozmo_vma branch_offset = 0;
};

// The VFP instructions of ARM code that the VFP11 denormal workaround
// moves into veneers: the multiplies and multiply-accumulates, divisions
// and square roots (single and double precision), whose operands can
// reach the coprocessor's bounce while a later instruction is issued.
bool vfp11_candidate(uint32_t insn) {
  if ((insn >> 28) == 0xf || (insn & 0x0f000e10u) != 0x0e000a00u) return false;  // VFP data processing
  switch (insn & 0x00b00000u) {
    case 0x00000000u:  // VMLA, VMLS
    case 0x00100000u:  // VNMLA, VNMLS
    case 0x00200000u:  // VMUL, VNMUL
    case 0x00800000u:  // VDIV
      return true;
    case 0x00b00000u:  // VSQRT among the other operations
      return (insn & 0x000f00c0u) == 0x000100c0u;
    default:
      return false;
  }
}

// Input sections of one output section that share a stub section.
struct Stub_group {
  ozmo_section* output;
  ozmo_section* last;              // the stub section goes after it
  ozmo_section* stubs = nullptr;   // made when the first stub is needed
  int64_t start;                   // the first member's offset in the output section
};

struct Stub_record {
  std::unordered_map<Stub_key, size_t, Stub_key_hash> by_destination;
  std::vector<Stub_group> groups;
  std::vector<uint32_t> group_of;                            // input section id -> 1 + its group, 0 for none
  std::unordered_map<const ozmo_section*, size_t> fallback;  // output section -> group of unlisted inputs
  std::vector<Stub_source> sources;                          // parallel to Link_state::stubs
  std::vector<unsigned> sizes;                               // the same
  // The groups are made when the first veneer needs one (most links need
  // none), from the layout of the first sizing.
  bool grouped = false;
  int32_t group_size = 0;
};

// Lays out each stub section: the branch veneers in the order they were
// made, then the Cortex-A8 veneers by the address of their branch, then
// the --fix-v4bx-interworking veneers by register.
void arrange_stubs(Stub_record& rec, Link_state* st) {
  std::unordered_map<ozmo_section*, std::vector<size_t>> members;
  for (size_t i = 0; i < st->stubs.size(); ++i) members[st->stubs[i].section].push_back(i);
  for (auto& [ss, list] : members) {
    auto order = [&](size_t i) {
      const Arm_stub& s = st->stubs[i];
      const Stub_source& src = rec.sources[i];
      if (s.v4bx_reg >= 0) return std::make_pair(2, uint64_t(s.v4bx_reg));
      if (s.a8_form) return std::make_pair(1, uint64_t(link_address_of(src.branch) + src.branch_offset));
      return std::make_pair(0, uint64_t(i));
    };
    std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) { return order(a) < order(b); });
    ozmo_vma off = 0;
    for (size_t i : list) {
      const Arm_stub& s = st->stubs[i];
      ozmo_vma align = s.a8_form && s.thumb ? 2 : 4;
      off = (off + align - 1) & ~(align - 1);
      st->stubs[i].offset = off;
      off += rec.sizes[i];
    }
    ss->size = off;
  }
}

bool pic_stubs(const link_record* info, ozmo* out) {
  const Link_output* lo = link_output(out);
  return output_is_pic(info) || (lo->arm_params_set && lo->arm.pic_veneer);
}

// The groups of the code sections the emulation listed, in their order.
void make_groups(Stub_record& rec, const Link_state* st, int32_t group_size) {
  int64_t span = group_size < 0 ? -int64_t(group_size) : group_size > 1 ? group_size : kDefaultGroupSpan;
  std::unordered_map<const ozmo_section*, size_t> open;  // output section -> its group being filled
  rec.group_of.assign(static_cast<size_t>(ozmo_sections_made()), 0);
  // (the code of one output section mostly comes together)
  const ozmo_section* last_output = nullptr;
  auto last = open.end();
  for (ozmo_section* c : st->code_sections) {
    ozmo_section* osec = c->output_section;
    if (!osec) continue;
    auto it = osec == last_output ? last : open.find(osec);
    int64_t end = static_cast<int64_t>(c->output_offset + c->size);
    size_t group;
    if (it == open.end() || end - rec.groups[it->second].start > span) {
      rec.groups.push_back(Stub_group{osec, c, nullptr, static_cast<int64_t>(c->output_offset)});
      it = open.insert_or_assign(osec, rec.groups.size() - 1).first;
      group = it->second;
    } else {
      group = it->second;
      rec.groups[group].last = c;
    }
    last_output = osec, last = it;
    if (static_cast<size_t>(c->id) < rec.group_of.size()) rec.group_of[static_cast<size_t>(c->id)] = static_cast<uint32_t>(group + 1);
  }
}

// The group of an input section; one the emulation did not list shares a
// group, after the output section's last listed code, with the others.
size_t group_for(Stub_record& rec, const Link_state* st, ozmo_section* is) {
  if (!rec.grouped) {
    make_groups(rec, st, rec.group_size);
    rec.grouped = true;
  }
  if (size_t id = static_cast<size_t>(is->id); id < rec.group_of.size() && rec.group_of[id]) return rec.group_of[id] - 1;
  ozmo_section* osec = is->output_section;
  if (auto it = rec.fallback.find(osec); it != rec.fallback.end()) return it->second;
  ozmo_section* after = nullptr;
  for (ozmo_section* c : st->code_sections)
    if (c->output_section == osec) after = c;
  rec.groups.push_back(Stub_group{osec, after, nullptr, 0});
  return rec.fallback[osec] = rec.groups.size() - 1;
}

Stub_record& record_of(Link_state* st) {
  static_assert(sizeof(Stub_record*) == sizeof(void*));
  if (!st->stub_record) st->stub_record = std::shared_ptr<void>(new Stub_record, [](void* p) {
    delete static_cast<Stub_record*>(p);
  });
  return *static_cast<Stub_record*>(st->stub_record.get());
}

}  // namespace

bool ozmo_elf32_arm_get_ozmo_for_interworking(ozmo* abfd, link_record* info) {
  if (!info->hash) return true;
  link_state(info)->stub_file = abfd;
  return true;
}

int elf32_arm_setup_section_lists(ozmo* out, link_record* info) {
  (void)out;
  if (!info->hash) return 0;
  Link_state* st = link_state(info);
  st->code_sections.clear();
  return st->stub_file ? 1 : 0;
}

void elf32_arm_next_input_section(link_record* info, ozmo_section* isec) {
  if (!info->hash || !(isec->flags & OZMO_SEC_CODE)) return;
  link_state(info)->code_sections.push_back(isec);
}

bool elf32_arm_size_stubs(ozmo* out, ozmo* stub_ozmo, link_record* info, int32_t group_size,
                          ozmo_section* (*add_stub_section)(const char*, ozmo_section*, ozmo_section*, unsigned),
                          void (*layout_sections_again)(void)) {
  if (info->kind == ozmo_link_relocatable || !info->hash) return true;
  Link_state* st = link_state(info);
  Stub_record& rec = record_of(st);
  if (!rec.grouped) rec.group_size = group_size;
  const unsigned stub_size = pic_stubs(info, out) ? kPicStubSize : kStubSize;
  bool big = ozmo_big_endian(out);
  std::vector<ozmo_reloc> store;
  std::vector<ozmo_reloc*> rels;
  // --fix-v4bx-interworking: each BX Rm (but BX PC) of ARMv4T code goes to a
  // veneer for Rm in its group, which returns in ARM state when Rm is even.
  const Link_output* lo = link_output(out);
  const bool v4bx_veneers = lo->arm_params_set && lo->arm.fix_v4bx == 2;
  bool v4bx_added = false;
  bool added_pass = false;  // a pass made a veneer
  auto stub_section_of = [&](Stub_group& g) {
    if (!g.stubs) {
      std::string name = std::string(g.output->name) + ".__stub";
      g.stubs = add_stub_section(ozmo_strdup(stub_ozmo, name.c_str()), g.output, g.last, 2);
      if (g.stubs) g.stubs->flags |= OZMO_SEC_IN_MEMORY | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_CODE;
    }
    return g.stubs;
  };
  // The veneer of a group for a destination: the one made before, or a new
  // one of the size at the end of the group's stub section (-1: none made).
  auto stub_index = [&](const Stub_key& key, bool thumb, int v4bx_reg, const Stub_source& source, unsigned size,
                        bool* made) -> long {
    if (auto found = rec.by_destination.find(key); found != rec.by_destination.end())
      return static_cast<long>(found->second);
    ozmo_section* ss = stub_section_of(rec.groups[key.group]);
    if (!ss) return -1;
    size_t index = st->stubs.size();
    Arm_stub stub{ss, ss->size, 0, thumb};
    stub.v4bx_reg = v4bx_reg;
    st->stubs.push_back(stub);
    rec.sources.push_back(source);
    rec.sizes.push_back(size);
    ss->size += size;
    rec.by_destination[key] = index;
    *made = true;
    return static_cast<long>(index);
  };
  auto add_v4bx_veneer = [&](ozmo* f, ozmo_section* is, Section_veneers& here, ozmo_vma address) {
    if (here.has(address)) return true;
    unsigned char insn[4];
    if (address + 4 > is->size || !ozmo_get_section_contents(f, is, insn, address, 4)) return true;
    uint32_t w = big ? ozmo_getb32(insn) : ozmo_getl32(insn);
    if ((w & 0x0ffffff0u) != 0x012fff10u || (w & 0xf) == 15) return true;  // not a BX, or BX PC
    size_t group = group_for(rec, st, is);
    long index = stub_index(Stub_key::make(group, Stub_key::v4bx, {}, nullptr, 0, static_cast<int32_t>(w & 0xf)), false,
                            static_cast<int>(w & 0xf), Stub_source{nullptr, nullptr, 0}, kV4bxStubSize, &v4bx_added);
    if (index < 0) return false;
    here.add(address, static_cast<size_t>(index));
    return true;
  };
  // --fix-cortex-a8: a 32-bit Thumb branch whose first halfword ends a 4 KiB
  // page, that follows a 32-bit instruction other than a branch and whose
  // destination lies in that page goes through a veneer instead (one
  // branch, or three for B<c>.W).  The final link points the branch at it
  // once the branch is relocated.
  //
  // --fix-stm32l4xx-629360: a Thumb-2 LDM (or POP) with write-back of more
  // than eight registers, outside IT blocks, becomes a branch to a veneer
  // that loads them with two LDMs of at most eight and comes back (unless
  // the second loads the PC).
  const bool a8 = lo->arm_params_set && lo->arm.fix_cortex_a8 == 1;
  const bool stm32 = lo->arm_params_set && lo->arm.stm32l4xx_fix > 0;
  // --vfp11-denorm-fix=scalar or vector: each such VFP instruction of ARM
  // code becomes a branch (with its condition) to a veneer that executes it
  // and branches back.
  const bool vfp11 = lo->arm_params_set && lo->arm.vfp11_denorm_fix >= 2;
  Code_marks marks;
  std::unordered_map<const ozmo_section*, std::vector<unsigned char>> bytes;
  // Only the VFP11 scan reads ARM code; the others read Thumb code alone.
  if (a8 || stm32 || vfp11) marks = link_code_marks(info, !vfp11);
  auto add_patch = [&](ozmo_section* is, ozmo_vma o, size_t index) {
    std::vector<std::pair<ozmo_vma, size_t>>& patches = st->code_patches[is];
    if (std::find(patches.begin(), patches.end(), std::make_pair(o, index)) == patches.end())
      patches.emplace_back(o, index);
  };
  // A Cortex-A8 veneer for the 32-bit Thumb branch at offset o of is (at
  // address A) when its destination is in its page: B<c>.W becomes B.W to
  // a veneer that tests the condition and goes on or back; B.W and BL go to
  // a B.W, BLX to an ARM B.  A relocated call takes BL or BLX as its
  // destination's state asks; the others keep their own offset.
  auto add_a8_veneer = [&](ozmo* f, ozmo_section* is, ozmo_vma o, uint32_t A, Thumb_branch form, uint32_t hi,
                           uint32_t lo_half, const std::unordered_map<ozmo_vma, const ozmo_reloc*>& reloc_at,
                           const std::vector<ozmo_link_hash_entry*>* hashes, const std::vector<unsigned char>& b,
                           bool* added_here) {
    Stub_source source{nullptr, nullptr, 0, is, 0, true, is, o};
    uint32_t dest;
    if (auto r = reloc_at.find(o); r != reloc_at.end()) {
      const ozmo_reloc* rel = r->second;
      if (arm_branch_kind(rel->howto->type) == Arm_branch::none) return true;
      const ozmo_symbol* y = rel->symbol_slot ? *rel->symbol_slot : nullptr;
      const ozmo_link_hash_entry* h = link_hash_in(hashes, f, rel->symbol_slot);
      Link_target t = link_resolve(h, y, st);
      if (t.kind != Link_target::defined) return true;
      if (rel->howto->type == elf::R_ARM_THM_CALL) form = t.thumb ? Thumb_branch::bl : Thumb_branch::blx;
      int32_t addend = arm_branch_addend(rel->howto->type, &b[o], big) + 4;
      dest = t.S + static_cast<uint32_t>(addend);
      source.h = h, source.y = y, source.offset = addend, source.local = nullptr;
    } else {
      uint32_t pc = A + 4;
      int32_t offset = thumb_branch_offset(form, hi, lo_half);
      if (form == Thumb_branch::blx) pc &= ~3u, offset &= ~3;
      dest = pc + static_cast<uint32_t>(offset);
      source.local_offset = dest - static_cast<uint32_t>(link_address_of(is));
      source.local_thumb = form != Thumb_branch::blx;
    }
    if ((dest & ~0xfffu) != (A & ~0xfffu)) return true;
    Stub_key key = Stub_key::make(group_for(rec, st, is), Stub_key::a8, {}, is, o, 0);
    long index = stub_index(key, form != Thumb_branch::blx, -1, source,
                            form == Thumb_branch::bcc ? kA8CondStubSize : kA8StubSize, added_here);
    if (index < 0) return false;
    Arm_stub& stub = st->stubs[static_cast<size_t>(index)];
    stub.a8_form = static_cast<uint8_t>(form);
    stub.a8_cond = form == Thumb_branch::bcc ? arm_insn::t2_b20_cond(arm_insn::t32_word(hi, 0)) : arm_insn::arm_cond_always;
    add_patch(is, o, static_cast<size_t>(index));
    return true;
  };
  auto scan_code = [&](ozmo* f, ozmo_section* is, bool* added_here) {
    auto m = marks.find(is);
    if ((m == marks.end() && !vfp11) || !is->output_section || !(is->flags & OZMO_SEC_HAS_CONTENTS)) return true;
    // The Cortex-A8 scan alone looks only at sections that cross a page.
    const ozmo_vma start = link_address_of(is);
    if (!vfp11 && !stm32 && (start & ~ozmo_vma(0xfff)) == ((start + is->size - 1) & ~ozmo_vma(0xfff))) return true;
    std::vector<unsigned char>& b = bytes[is];
    if (b.size() != is->size) {
      b.resize(static_cast<size_t>(is->size));
      if (!b.empty() && !ozmo_get_section_contents(f, is, b.data(), 0, is->size)) return false;
    }
    std::unordered_map<ozmo_vma, const ozmo_reloc*> reloc_at;
    if (is->flags & OZMO_SEC_RELOC) {
      long count = link_read_relocs_once(f, is, &store, &rels);
      if (count < 0) return false;
      for (long i = 0; i < count; ++i)
        if (rels[static_cast<size_t>(i)]->howto) reloc_at[rels[static_cast<size_t>(i)]->address] = rels[static_cast<size_t>(i)];
    }
    const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, f);
    auto r16 = [&](ozmo_vma at) { return uint32_t(big ? ozmo_getb16(&b[at]) : ozmo_getl16(&b[at])); };
    static const std::vector<std::pair<ozmo_vma, char>> no_marks;
    const auto& v = m == marks.end() ? no_marks : m->second;
    const uint32_t base = static_cast<uint32_t>(link_address_of(is));
    // ARM code: before the first mark, and where the marks say so.
    char region = 'a';
    for (size_t k = 0; vfp11 && k <= v.size(); ++k) {
      ozmo_vma start = k == 0 ? 0 : v[k - 1].first, end = k < v.size() ? std::min<ozmo_vma>(v[k].first, is->size) : is->size;
      if (k > 0) region = v[k - 1].second;
      if (region != 'a') continue;
      for (ozmo_vma o = (start + 3) & ~ozmo_vma(3); o + 4 <= end; o += 4) {
        uint32_t insn = big ? ozmo_getb32(&b[o]) : ozmo_getl32(&b[o]);
        if (!vfp11_candidate(insn) || reloc_at.count(o)) continue;
        Stub_source source{nullptr, nullptr, 0, is, o + 4, false};
        long index = stub_index(Stub_key::make(group_for(rec, st, is), Stub_key::vfp, {}, is, o, 0), false, -1, source,
                                kVfpStubSize, added_here);
        if (index < 0) return false;
        st->stubs[static_cast<size_t>(index)].vfp_insn = insn;
        add_patch(is, o, static_cast<size_t>(index));
      }
    }
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k].second != 't') continue;
      ozmo_vma end = k + 1 < v.size() ? std::min<ozmo_vma>(v[k + 1].first, is->size) : is->size;
      bool after_32bit_other = false;
      unsigned in_it = 0;  // instructions left in the current IT block
      for (ozmo_vma o = v[k].first; o + 2 <= end;) {
        uint32_t hi = r16(o);
        const bool conditional = in_it > 0;
        if (in_it) --in_it;
        if (!thumb_is_32bit(hi) || o + 4 > end) {
          if ((hi & 0xff00) == 0xbf00 && (hi & 0xf)) in_it = 4 - static_cast<unsigned>(__builtin_ctz(hi & 0xf));
          after_32bit_other = false;
          o += 2;
          continue;
        }
        uint32_t lo_half = r16(o + 2);
        Thumb_branch kind = thumb_branch_kind(hi, lo_half);
        uint32_t A = base + static_cast<uint32_t>(o);
        // LDMIA.W Rn! and LDMDB Rn! (write-back, bit 5), their register list in the second halfword.
        const bool ldm_wb = (hi & 0xffd0) == 0xe890 || (hi & 0xffd0) == 0xe910;
        if (stm32 && ldm_wb && (hi & 0x20) && !conditional && __builtin_popcount(lo_half & 0xdfff) > 8) {
          if ((hi & 0xffd0) == 0xe910 && (lo_half & 0x8000)) {
            report_error("%s: cannot work around the STM32L4XX erratum for the LDMDB loading the PC at %s+0x%lx",
                         f->filename, is->name, static_cast<unsigned long>(o));
            ozmo_set_error(ozmo_error_bad_value);
            return false;
          }
          long index = stub_index(Stub_key::make(group_for(rec, st, is), Stub_key::ldm, {}, is, o, 0), true, -1,
                                  Stub_source{nullptr, nullptr, 0, is, o + 4}, kLdmStubSize, added_here);
          if (index < 0) return false;
          st->stubs[static_cast<size_t>(index)].split_ldm = hi << 16 | lo_half;
          add_patch(is, o, static_cast<size_t>(index));
        }
        if (a8 && kind != Thumb_branch::none && after_32bit_other && (A & 0xfff) == 0xffe &&
            !st->branch_stubs.find(is, o) && !add_a8_veneer(f, is, o, A, kind, hi, lo_half, reloc_at, hashes, b, added_here))
          return false;
        after_32bit_other = kind == Thumb_branch::none;
        o += 4;
      }
    }
    return true;
  };
  // The code sections a pass looks at, by file.
  std::vector<ozmo*> files;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
    if (f == stub_ozmo || f->format != ozmo_object || (f->flags & OZMO_LINKER_CREATED) || f->just_syms) continue;
    if (ozmo_elf_get_machine(f) == elf::EM_ARM) files.push_back(f);
  }
  auto scanned = [](const ozmo_section* is) {
    return (is->flags & OZMO_SEC_CODE) && (is->flags & OZMO_SEC_RELOC) && !link_discarded(is);
  };
  // The code sections the workaround scans look at, in order: only those
  // with marks of Thumb code unless ARM code is scanned too (the files
  // without such marks are passed over: most links have Thumb code in few).
  std::vector<std::pair<ozmo*, ozmo_section*>> scan_list;
  if (a8 || stm32 || vfp11) {
    std::unordered_set<const ozmo*> marked;
    if (!vfp11)
      for (const auto& m : marks) marked.insert(m.first->owner);
    for (ozmo* f : files)
      if (vfp11 || marked.count(f))
        for (ozmo_section* is = f->sections; is; is = is->next)
          if ((is->flags & OZMO_SEC_CODE) && !link_discarded(is) && (vfp11 || marks.count(is)))
            scan_list.emplace_back(f, is);
  }
  // A branch veneer of the group of is for the branch at address, to h or
  // y at offset from there.
  // (key: branch_key's, its group set here)
  auto add_branch_veneer = [&](Section_veneers& here, size_t group, ozmo_vma address, const ozmo_link_hash_entry* h,
                               const ozmo_symbol* y, int32_t offset, bool thumb, Stub_key key) {
    key.group = group;
    long index = stub_index(key, thumb, -1, Stub_source{h, y, offset}, stub_size, &added_pass);
    if (index < 0) return false;
    here.add(address, static_cast<size_t>(index));
    return true;
  };
  // The sections a pass must look at and what it does there: found on
  // several threads first (see section_needs), so that the pass in order
  // makes the veneers those asked for alone (a walk over all of a large
  // link's sections is itself a cost).
  struct Look {
    ozmo_section* is;
    bool whole;                      // the pass goes through all of its relocations
    std::vector<Branch_need> needs;  // else the branches that need veneers
  };
  std::vector<std::vector<Look>> look(files.size());
  std::vector<std::vector<ozmo_section*>> scanned_of(files.size());  // each file's, found in the first pass
  Work_pool* pool = files.size() > 1 ? link_pool(st) : nullptr;
  // The sections' moves in each layout: those of the inputs' code and of
  // the output, measured on the link's threads.
  Section_moves moves;
  std::vector<ozmo*> inputs;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) inputs.push_back(f);
  std::vector<std::pair<uint64_t, uint64_t>> largest(inputs.size());
  // Each input's code sections, as the first pass finds them (a branch
  // to anything else is looked at in every pass).
  std::vector<std::vector<const ozmo_section*>> measured_of(inputs.size());
  bool listed = false;
  auto measure = [&]() {
    by_section(moves.address, static_cast<size_t>(ozmo_sections_made()), Section_moves::kUnseen);
    // (the largest move of any section, and of those in code)
    using Largest = std::pair<uint64_t, uint64_t>;
    auto move_of = [&](const ozmo_section* s, Largest& most) {
      if (static_cast<size_t>(s->id) >= moves.address.size()) return;
      uint64_t a = link_address_of(s), &was = moves.address[static_cast<size_t>(s->id)];
      uint64_t m = was == Section_moves::kUnseen ? 0 : a > was ? a - was : was - a;
      was = a;
      most.first = std::max(most.first, m);
      if (Section_moves::in_code(s)) most.second = std::max(most.second, m);
    };
    pool->run(inputs.size(), [&](size_t k) {
      largest[k] = {0, 0};
      if (!listed)
        for (const ozmo_section* s = inputs[k]->sections; s; s = s->next)
          if (s->flags & OZMO_SEC_CODE) measured_of[k].push_back(s);
      for (const ozmo_section* s : measured_of[k]) move_of(s, largest[k]);
    });
    listed = true;
    Largest most{0, 0};
    for (const Largest& m : largest) most = {std::max(most.first, m.first), std::max(most.second, m.second)};
    for (const ozmo_section* s = out->sections; s; s = s->next) move_of(s, most);
    if (const ozmo_section* plt = st->dyn ? link_dyn_plt(st) : nullptr) move_of(plt, most);
    moves.moved += most.first;
    moves.moved_code += most.second;
  };
  for (int pass = 0; pass < 10; ++pass) {
    added_pass = false;
    if (pool) {
      size_t made = static_cast<size_t>(ozmo_sections_made());
      if (st->rel_spans.size() < made) by_section(st->rel_spans, made, {});  // (each section's entry its own)
      measure();
      by_section(moves.room, made, {});
      pool->run(files.size(), [&](size_t k) {
        look[k].clear();
        std::vector<Branch_need> needs;
        if (pass == 0)
          for (ozmo_section* is = files[k]->sections; is; is = is->next)
            if (scanned(is)) scanned_of[k].push_back(is);
        for (ozmo_section* is : scanned_of[k]) {
          if (pass > 0 && !moves.may_have_moved(is)) continue;
          Section_moves::Room& room = moves.room[static_cast<size_t>(is->id)];
          if (section_needs(st, files[k], is, v4bx_veneers, big, &needs, moves, &room)) {
            room.code = room.other = 0;
            look[k].push_back(Look{is, true, {}});
          } else if (!needs.empty()) {
            look[k].push_back(Look{is, false, std::move(needs)});
          }
        }
      });
    } else {
      for (size_t k = 0; k < files.size(); ++k) {
        look[k].clear();
        for (ozmo_section* is = files[k]->sections; is; is = is->next)
          if (scanned(is)) look[k].push_back(Look{is, true, {}});
      }
    }
    size_t needs = 0;
    for (const std::vector<Look>& of_file : look)
      for (const Look& l : of_file) needs += l.needs.size();
    st->branch_stubs.reserve(needs);
    for (size_t fk = 0; fk < files.size(); ++fk) {
      ozmo* f = files[fk];
      for (Look& l : look[fk]) {
        ozmo_section* is = l.is;
        Section_veneers here(st->branch_stubs, is);
        if (!l.whole) {
          const size_t group = group_for(rec, st, is);
          for (const Branch_need& n : l.needs)
            if (!here.has(n.address) && !add_branch_veneer(here, group, n.address, n.h, n.y, n.offset, n.thumb,
                                                           branch_key(n.h, n.y, n.thumb, n.offset, &n.key_hash)))
              return false;
          here.done();
          continue;
        }
        Rel_records recs;
        const bool in_place = link_rel_records(st, f, is, &recs);
        long count = in_place ? static_cast<long>(recs.count) : link_read_relocs_once(f, is, &store, &rels);
        if (count < 0) return false;
        const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, f);
        if (in_place) link_fetch_targets(f, hashes, recs);
        else link_fetch_targets(f, hashes, rels, count);
        ozmo_reloc record;
        for (long i = 0; i < count; ++i) {
          ozmo_reloc* r = &record;
          if (in_place) link_rel_at(f, recs, static_cast<uint32_t>(i), r);
          else r = rels[static_cast<size_t>(i)];
          if (!r->howto) continue;
          if (r->howto->type == elf::R_ARM_V4BX) {
            if (v4bx_veneers && !add_v4bx_veneer(f, is, here, r->address)) return false;
            continue;
          }
          Arm_branch kind = arm_branch_kind(r->howto->type);
          if (kind == Arm_branch::none || r->address + 4 > is->size) continue;
          if (here.has(r->address)) continue;
          const ozmo_symbol* y = r->symbol_slot ? *r->symbol_slot : nullptr;
          const ozmo_link_hash_entry* h = link_hash_in(hashes, f, r->symbol_slot);
          Link_target t = link_resolve(h, y, st);
          if (t.kind != Link_target::defined) continue;
          unsigned char insn[4];
          if (!ozmo_get_section_contents(f, is, insn, r->address, 4)) return false;
          unsigned type = r->howto->type;
          if (!branch_needs_veneer(kind, type, insn, big, t, static_cast<uint32_t>(link_address_of(is) + r->address)))
            continue;
          int32_t bias = kind == Arm_branch::arm ? 8 : 4;
          int32_t offset = arm_branch_addend(type, insn, big) + bias;
          bool thumb = kind != Arm_branch::arm;
          if (!add_branch_veneer(here, group_for(rec, st, is), r->address, h, y, offset, thumb,
                                 branch_key(h, y, thumb, offset)))
            return false;
        }
        here.done();
      }
    }
    for (auto [f, is] : scan_list)
      if (!scan_code(f, is, &added_pass)) return false;
    bool added = added_pass || v4bx_added;
    v4bx_added = false;
    if (!added) break;
    arrange_stubs(rec, st);
    if (layout_sections_again) layout_sections_again();
  }
  // (the emulation lists the code again before it sizes again)
  std::vector<ozmo_section*>().swap(st->code_sections);
  return true;
}

bool elf32_arm_build_stubs(link_record* info) {
  if (!info->hash) return true;
  Link_state* st = link_state(info);
  // The sizing is over: its records of the code go.
  if (st->stub_record) {
    Stub_record& rec = record_of(st);
    decltype(rec.group_of)().swap(rec.group_of);
    decltype(rec.fallback)().swap(rec.fallback);
    decltype(rec.by_destination)().swap(rec.by_destination);
  }
  if (st->stubs.empty()) return true;
  Stub_record& rec = record_of(st);
  bool big = info->output_ozmo && ozmo_big_endian(info->output_ozmo);
  const bool pic = info->output_ozmo && pic_stubs(info, info->output_ozmo);
  // A BE8 output keeps its instructions little-endian and its data (the
  // veneers' destination words) big-endian; the stub sections are written
  // so and left out of the output's swap of code.
  const bool code_big = big && !(info->output_ozmo && link_output(info->output_ozmo)->byteswap_code);
  for (size_t i = 0; i < st->stubs.size(); ++i) {
    Arm_stub& s = st->stubs[i];
    ozmo_section* ss = s.section;
    if (!ss->contents) {
      ss->contents = static_cast<unsigned char*>(ozmo_zalloc(ss->owner, static_cast<size_t>(ss->size)));
      ss->flags |= OZMO_SEC_IN_MEMORY | OZMO_SEC_HAS_CONTENTS;
    }
    unsigned char* p = ss->contents + s.offset;
    auto w16 = [&](unsigned char* q, uint32_t v) { code_big ? ozmo_putb16(v, q) : ozmo_putl16(v, q); };
    auto w32 = [&](unsigned char* q, uint32_t v) { code_big ? ozmo_putb32(v, q) : ozmo_putl32(v, q); };
    auto data32 = [&](unsigned char* q, uint32_t v) { big ? ozmo_putb32(v, q) : ozmo_putl32(v, q); };
    if (s.v4bx_reg >= 0) {
      uint32_t rm = static_cast<uint32_t>(s.v4bx_reg);
      w32(p, 0xe3100001u | rm << 16);  // tst rm, #1
      w32(p + 4, 0x01a0f000u | rm);    // moveq pc, rm
      w32(p + 8, 0xe12fff10u | rm);    // bx rm
      continue;
    }
    const Stub_source& src = rec.sources[i];
    if (src.local) {
      s.destination = static_cast<uint32_t>(link_address_of(src.local) + src.local_offset) | (src.local_thumb ? 1u : 0u);
    } else {
      Link_target t = link_resolve(src.h, src.y, st);
      s.destination = (t.S + static_cast<uint32_t>(src.offset)) | (t.thumb ? 1u : 0u);
    }
    if (s.a8_form) {
      const uint32_t at = static_cast<uint32_t>(link_address_of(ss) + s.offset);
      // B.W at q (address from) to `to`.
      auto bw = [&](unsigned char* q, uint32_t from, uint32_t to) {
        uint32_t hi = arm_insn::t32_first(arm_insn::t2_bw), lo = arm_insn::t32_second(arm_insn::t2_bw);
        if (!thumb_branch_retarget(Thumb_branch::b, &hi, &lo, int64_t(to) - (int64_t(from) + 4))) return false;
        w16(q, hi), w16(q + 2, lo);
        return true;
      };
      bool reached = true;
      switch (static_cast<Thumb_branch>(s.a8_form)) {
        case Thumb_branch::bcc: {
          // B<c>.N over the way back to the B.W to the destination.
          uint32_t back = static_cast<uint32_t>(link_address_of(src.branch) + src.branch_offset) + 4;
          w16(p, arm_insn::thumb_bcond_narrow(s.a8_cond, 2));
          reached = bw(p + 2, at + 2, back) && bw(p + 6, at + 6, s.destination & ~1u);
          break;
        }
        case Thumb_branch::blx: {
          int64_t off = int64_t(s.destination & ~1u) - (int64_t(at) + 8);
          reached = off >= -(int64_t(1) << 25) && off < (int64_t(1) << 25);
          w32(p, arm_insn::arm_branch(arm_insn::arm_cond_always, static_cast<uint32_t>(off)));
          break;
        }
        default:
          reached = bw(p, at, s.destination & ~1u);
      }
      if (!reached) {
        ozmo_set_error(ozmo_error_bad_value);
        return false;
      }
      continue;
    }
    if (s.vfp_insn) {
      // The instruction (its condition holds when the veneer is entered),
      // then B back.
      uint32_t at = static_cast<uint32_t>(link_address_of(ss) + s.offset) + 4;
      int64_t back = int64_t(s.destination) - (int64_t(at) + 8);
      if (back < -(int64_t(1) << 25) || back >= (int64_t(1) << 25)) {
        ozmo_set_error(ozmo_error_bad_value);
        return false;
      }
      w32(p, s.vfp_insn);
      w32(p + 4, arm_insn::arm_branch(arm_insn::arm_cond_always, static_cast<uint32_t>(back)));
      continue;
    }
    if (s.split_ldm) {
      // The two halves of the register list, the lower registers from the
      // lower addresses: for LDMIA the first load takes them, for LDMDB the
      // second.  Each half has at least two registers (a list of nine to
      // fifteen).
      uint32_t hi = s.split_ldm >> 16, list = s.split_ldm & 0xffff, low = 0;
      unsigned want = (static_cast<unsigned>(__builtin_popcount(list & 0xdfff)) + 1) / 2;
      for (unsigned r = 0, n = 0; r < 16 && n < want; ++r)
        if (list & (1u << r)) low |= 1u << r, ++n;
      const bool increment = (hi & 0xffd0) == 0xe890;
      uint32_t first = increment ? low : list & ~low, second = increment ? list & ~low : low;
      w16(p, hi), w16(p + 2, first);
      w16(p + 4, hi), w16(p + 6, second);
      uint32_t at = static_cast<uint32_t>(link_address_of(ss) + s.offset) + 8;
      // b.w back (not reached when the PC was loaded)
      uint32_t back_hi = arm_insn::t32_first(arm_insn::t2_bw_j_clear), back_lo = arm_insn::t32_second(arm_insn::t2_bw_j_clear);
      if (!thumb_branch_retarget(Thumb_branch::b, &back_hi, &back_lo, int64_t(s.destination & ~1u) - (int64_t(at) + 4))) {
        ozmo_set_error(ozmo_error_bad_value);
        return false;
      }
      w16(p + 8, back_hi), w16(p + 10, back_lo);
      continue;
    }
    if (pic) {
      // The destination's distance from where the stub reads the PC.
      uint32_t at = static_cast<uint32_t>(link_address_of(ss) + s.offset);
      if (s.thumb) {
        w16(p, arm_insn::t32_first(arm_insn::t2_ldr_ip_pc_8));
        w16(p + 2, arm_insn::t32_second(arm_insn::t2_ldr_ip_pc_8));
        w16(p + 4, arm_insn::thumb_add_ip_pc);
        w16(p + 6, arm_insn::thumb_bx_ip);
        w16(p + 8, arm_insn::thumb_nop);
        w16(p + 10, arm_insn::thumb_nop);
        data32(p + 12, s.destination - (at + 8));
      } else {
        w32(p, arm_insn::arm_ldr_ip_pc_4);
        w32(p + 4, arm_insn::arm_add_ip_pc_ip);
        w32(p + 8, arm_insn::arm_bx_ip);
        data32(p + 12, s.destination - (at + 12));
      }
      continue;
    }
    if (s.thumb) {
      w16(p, arm_insn::t32_first(arm_insn::t2_ldr_pc_pc));
      w16(p + 2, arm_insn::t32_second(arm_insn::t2_ldr_pc_pc));
    } else {
      w32(p, arm_insn::arm_ldr_pc_pc_m4);
    }
    data32(p + 4, s.destination);
  }
  return true;
}

namespace ozmo_impl {

const Arm_stub* find_arm_stub(const Link_state* st, const ozmo_section* is, ozmo_vma offset) {
  const size_t* index = st->branch_stubs.find(is, offset);
  return index ? &st->stubs[*index] : nullptr;
}

}  // namespace ozmo_impl

void Branch_stubs::add(const ozmo_section* is, std::vector<Entry>& more) {
  if (more.empty()) return;
  auto by_offset = [](const Entry& a, const Entry& b) { return a.offset < b.offset; };
  if (!std::is_sorted(more.begin(), more.end(), by_offset)) std::sort(more.begin(), more.end(), by_offset);
  size_t id = static_cast<size_t>(is->id);
  if (id >= run_of_.size()) run_of_.resize(std::max(id + 1, static_cast<size_t>(ozmo_sections_made())));
  const size_t start = entries_.size();
  if (uint32_t k = run_of_[id]) {
    // (the section's run moves to the end, merged with the new ones)
    Run& r = runs_[k - 1];
    entries_.resize(start + r.count + more.size());
    std::merge(entries_.begin() + static_cast<std::ptrdiff_t>(r.start),
               entries_.begin() + static_cast<std::ptrdiff_t>(r.start + r.count), more.begin(), more.end(),
               entries_.begin() + static_cast<std::ptrdiff_t>(start), by_offset);
    r = Run{start, static_cast<uint32_t>(r.count + more.size())};
    return;
  }
  entries_.insert(entries_.end(), more.begin(), more.end());
  runs_.push_back(Run{start, static_cast<uint32_t>(more.size())});
  run_of_[id] = static_cast<uint32_t>(runs_.size());
}
