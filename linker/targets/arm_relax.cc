// ARM relaxation: the stub settings, finding the stub of a branch, the
// scan of an object's branches for stubs, stub groups and the Cortex-A8
// scan.
#include "arm_relax.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "arm-insn/fields.h"
#include "arm_attributes.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "elf/arm_reloc_table.h"
#include "fileread.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "segments.h"
#include "symbols.h"
#include "threads.h"

namespace vantor {

namespace {

// The branches a stub may stand in for, their fields and PC bias, as their
// rows give them.
bool is_stub_branch(unsigned r_type) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(r_type);
  return r != nullptr && (r->flags & elf::Arm_reloc_row::STUB_BRANCH) != 0;
}

elf::Arm_field branch_field(unsigned r_type) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(r_type);
  return r != nullptr ? r->field : elf::Arm_field::none;
}

bool is_thumb_branch(unsigned r_type) {
  const elf::Arm_field f = branch_field(r_type);
  return f == elf::Arm_field::thm_branch || f == elf::Arm_field::thm_jump19;
}

// Whether the Cortex-A8 scan looks at a branch of type `r_type` at `place`:
// a Thumb branch in a page's last halfword.
bool cortex_a8_looks_at(unsigned r_type, uint32_t place) {
  return is_thumb_branch(r_type) && (place & 0xfff) == 0xffe;
}

// The key of the stub of kind `kind` for a branch to global `gsym` or, with
// none, to local `r_sym` of `object`, plus `addend`.
Reloc_stub::Key reloc_stub_key(Stub_kind kind, const Global_symbol* gsym, const Relobj* object,
                               unsigned r_sym, int32_t addend) {
  return gsym != nullptr ? Reloc_stub::Key::for_global(kind, gsym, addend)
                         : Reloc_stub::Key::for_local(kind, object, r_sym, addend);
}

// What the processor adds to a branch's place to give its PC: 8 in ARM
// state, 4 in Thumb state.
uint32_t branch_pc_bias(unsigned r_type) { return is_thumb_branch(r_type) ? 4 : 8; }

// The relocation types the stub scan looks at, by the byte of r_info that
// holds the type, for each thread (reached once per object: each use of a
// thread-local checks that it was made).
template <bool big>
const bool* stub_scanned_types(const Target_arm<big>* target) {
  struct Types {
    const void* made_for = nullptr;
    bool scanned[256] = {};
  };
  thread_local Types types;
  Types& t = types;
  if (t.made_for != target) {
    for (unsigned type = 0; type < 256; ++type) {
      unsigned r_type = target->mapped_reloc(type);
      t.scanned[type] = is_stub_branch(r_type) || r_type == elf::R_ARM_V4BX;
    }
    t.made_for = target;
  }
  return t.scanned;
}

// Calls `f(rel, r_type)` for each record of a relocation section that the
// stub scan looks at (`scanned`, from stub_scanned_types) and whose place
// lies in the relocated contents.
template <bool big, typename F>
__attribute__((always_inline)) inline void for_each_stub_scanned_reloc(
    const Target_arm<big>* target, const bool* scanned, const unsigned char* relocs,
    uint64_t reloc_size, bool rela, uint64_t contents_size, F&& f) {
  constexpr unsigned type_byte = big ? 7 : 4;
  const unsigned entsize = rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel;
  for (uint64_t p = 0; p + entsize <= reloc_size; p += entsize) {
    // Most relocations are not branches: only the type is read of them.
    if (!scanned[relocs[p + type_byte]]) continue;
    elf::Rel rel = elf::Records<32, big>::rel(relocs + p, rela);
    unsigned r_type = target->mapped_reloc(rel.r_type);
    // The relocation pass reports a bad offset; nothing is read here.
    if (rel.r_offset > contents_size || contents_size - rel.r_offset < 4) continue;
    f(rel, r_type);
  }
}

// The addend a REL branch of type `r_type` keeps in its instruction.
template <bool big>
int32_t branch_addend_in(unsigned r_type, const unsigned char* view) {
  using Ops = Arm_reloc_ops<big>;
  switch (branch_field(r_type)) {
    case elf::Arm_field::thm_jump19: return Ops::thumb_jump19_addend(view);
    case elf::Arm_field::thm_branch: return Ops::thumb_branch_addend(view);
    default: return Ops::arm_branch_addend(view);
  }
}

// Names of sections whose references into discarded sections take the
// kept copy's address.
bool is_debug_like(const std::string& name) {
  for (const char* prefix : {".debug", ".zdebug", ".zov.linkonce.wi.", ".line", ".stab", ".pdr"})
    if (name.compare(0, strlen(prefix), prefix) == 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- the store

namespace {

struct Branch_store_pieces {
  Lock_handle lock{Lock_handle::real_form};
  std::vector<std::pair<void*, size_t>> pieces;
  // Each release starts a new one: a thread's piece of an older one is gone.
  std::atomic<uint64_t> generation{1};
};
// Made with the process, before any thread.
Branch_store_pieces branch_store_pieces;

// Where a thread makes its next vectors.
struct Branch_store_cursor {
  uint64_t generation = 0;
  char* next = nullptr;
  size_t left = 0;
};

}  // namespace

void* Arm_branch_store::allocate(size_t bytes) {
  constexpr size_t piece_size = size_t{1} << 20;
  bytes = (bytes + 15) & ~size_t{15};
  Branch_store_pieces& store = branch_store_pieces;
  thread_local Branch_store_cursor cursor;
  Branch_store_cursor& c = cursor;
  const uint64_t generation = store.generation.load(std::memory_order_relaxed);
  if (c.generation == generation && c.left >= bytes) {
    void* p = c.next;
    c.next += bytes;
    c.left -= bytes;
    return p;
  }
  const size_t size = std::max(piece_size, (bytes + 4095) & ~size_t{4095});
  // The piece is filled from its start at once: its pages are made with
  // the mapping, not one fault at a time.
#ifdef MAP_POPULATE
  constexpr int populate = MAP_POPULATE;
#else
  constexpr int populate = 0;
#endif
  void* p =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  {
    Lock_guard hold(store.lock);
    store.pieces.emplace_back(p, size);
  }
  // A vector larger than a piece has one of its own.
  if (size == piece_size) {
    c.generation = generation;
    c.next = static_cast<char*>(p) + bytes;
    c.left = size - bytes;
  }
  return p;
}

namespace {

using Store_pieces = std::vector<std::pair<void*, size_t>>;

void unmap_pieces(const Store_pieces& pieces) {
  for (const auto& [p, size] : pieces) ::munmap(p, size);
}

void* unmap_pieces_body(void* arg) {
  std::unique_ptr<Store_pieces> pieces(static_cast<Store_pieces*>(arg));
  unmap_pieces(*pieces);
  return nullptr;
}

}  // namespace

// With threads the pieces are unmapped on a thread of their own: tens of
// MiB take milliseconds to unmap, on the path the layout waits behind, and
// nothing uses them once they are off the list.
void Arm_branch_store::release_all() {
  Branch_store_pieces& store = branch_store_pieces;
  auto pieces = std::make_unique<Store_pieces>();
  {
    Lock_guard hold(store.lock);
    pieces->swap(store.pieces);
    store.generation.fetch_add(1, std::memory_order_relaxed);
  }
  if (pieces->empty()) return;
  if (parameters->options_valid() && parameters->options().threads() &&
      start_detached_thread(unmap_pieces_body, pieces.get())) {
    pieces.release();
    return;
  }
  unmap_pieces(*pieces);
}

template <bool big>
Arm_stub_settings arm_stub_settings(const Target_arm<big>& target) {
  const General_options& options = parameters->options();
  Arm_stub_settings s;
  int arch = target.cpu_arch();
  s.can_blx = Arm_arch::can_use_blx(arch, options.fix_arm1176());
  s.has_thumb2 = Arm_arch::has_thumb2_branch_range(arch);
  unsigned profile = target.attributes_section_data() != nullptr
                         ? static_cast<unsigned>(target.get_aeabi_object_attribute(elf::Tag_CPU_arch_profile))
                         : 0;
  s.thumb_only = Arm_eabi_attributes::thumb_only(static_cast<unsigned>(arch), profile);
  s.pic = options.pic_veneer() || options.shared() || options.pie();
  return s;
}

// ---------------------------------------------------------------- lookups

template <bool big>
bool Target_arm<big>::find_branch_stub(const Arm_branch_stub_query& q, Arm_found_stub* found) const {
  Stub_kind kind = Reloc_stub::select_kind(q.r_type, q.place, q.destination & ~1u, q.thumb_target,
                                           arm_stub_settings(*this));
  if (kind == stub_none) return false;
  // Data relocated outside an object's sections has no stub group.
  if (q.object == nullptr) return false;
  const auto* object = static_cast<const Arm_relobj<big>*>(q.object);
  const Stub_table<big>* table = object->stub_table(q.shndx);
  if (table == nullptr) return false;
  Reloc_stub::Key key = reloc_stub_key(kind, q.gsym, q.object, q.r_sym, q.addend);
  const Reloc_stub* stub = table->lookup_reloc_stub(key);
  // A branch the stub scan passed over (in a section it does not scan, such
  // as one of a damaged type) has none: the branch reports the missing stub.
  if (stub == nullptr) return false;
  found->address = static_cast<uint32_t>(table->address() + static_cast<uint64_t>(stub->offset()));
  found->thumb_entry = stub->stub_template()->thumb_entry();
  return true;
}

template <bool big>
uint32_t Target_arm<big>::v4bx_veneer_address(const Relobj* object, unsigned shndx,
                                              unsigned reg) const {
  const Stub_table<big>* table = static_cast<const Arm_relobj<big>*>(object)->stub_table(shndx);
  if (table == nullptr) vantor_fail("v4bx_veneer_address");
  const Arm_v4bx_stub* stub = table->v4bx_stub_for(reg);
  if (stub == nullptr) vantor_fail("v4bx_veneer_address");
  return static_cast<uint32_t>(table->address() + static_cast<uint64_t>(stub->offset()));
}

// ---------------------------------------------------------------- one branch

namespace {

// The stub a branch from `place` to `value` + `addend` needs (stub_none
// when it reaches), and the destination it aims at.
Stub_kind branch_stub_kind(unsigned r_type, uint32_t value, int32_t addend, uint32_t place,
                           bool thumb_destination, const Arm_stub_settings& settings,
                           uint32_t* destination_out) {
  const Arm_reloc_property* prop = arm_reloc_properties->get_implemented_static_reloc_property(r_type);
  if (prop == nullptr) vantor_fail("scan_reloc_for_stub");
  if (thumb_destination && prop->uses_thumb_bit()) value &= ~1u;
  if (!is_stub_branch(r_type)) vantor_fail("scan_reloc_for_stub");
  const uint32_t destination = value + static_cast<uint32_t>(addend) + branch_pc_bias(r_type);
  *destination_out = destination;
  return Reloc_stub::select_kind(r_type, place, destination, thumb_destination, settings);
}

}  // namespace

template <bool big>
Reloc_stub* Target_arm<big>::scan_reloc_for_stub(unsigned r_type, const Global_symbol* gsym,
                                          Arm_relobj<big>* object, unsigned shndx, unsigned r_sym,
                                          unsigned stub_kind, uint32_t destination,
                                          int32_t addend, uint32_t place,
                                          bool cortex_a8_record) {
  const Stub_kind kind = static_cast<Stub_kind>(stub_kind);
  Reloc_stub* stub = nullptr;
  if (kind != stub_none) {
    Stub_table<big>* table = object->stub_table(shndx);
    if (table == nullptr) {
      // Code outside every executable output section gets no stub; the
      // branch itself reports what it cannot reach.
      if (!object->scanned_for_stubs())
        object->report_error(_("branch in section %u needs a stub, but the section is not in an "
                               "executable output section"),
                             shndx);
      return nullptr;
    }
    Reloc_stub::Key key = reloc_stub_key(kind, gsym, object, r_sym, addend);
    stub = table->lookup_reloc_stub(key);
    if (stub == nullptr) {
      stub = Stub_catalog::instance().make_reloc_stub(kind);
      table->add_reloc_stub(stub, key);
    }
    stub->set_destination_address(destination);
  }
  if (cortex_a8_record && fix_cortex_a8_ && cortex_a8_looks_at(r_type, place))
    cortex_a8_branch_records_[place] = Cortex_a8_branch_record{stub, r_type, destination};
  return stub;
}

// ---------------------------------------------------------------- one object

// Whether the Cortex-A8 scan has anything to look at in a section (header
// `h`): code in the output with a Thumb span that crosses a page.  Reads no
// contents; gives the section's address and size.
template <bool big>
bool cortex_a8_section_spans_pages(Arm_relobj<big>* object, Global_symbol_table* symtab,
                                   unsigned shndx, const elf::Shdr& h, uint32_t* address_out,
                                   uint32_t* size_out) {
  Output_section* os = object->output_section(shndx);
  uint64_t out_off = object->output_section_offset(shndx);
  if (h.sh_size == 0 || (h.sh_flags & elf::SHF_ALLOC) == 0 || h.sh_type != elf::SHT_PROGBITS ||
      !is_real_output_section(os) || out_off == invalid_address ||
      symtab->section_was_folded(object, shndx))
    return false;
  const uint32_t address = static_cast<uint32_t>(os->address() + out_off);
  const uint32_t size = static_cast<uint32_t>(h.sh_size);
  if (((address + size - 1) & ~0xfffu) == (address & ~0xfffu)) return false;
  *address_out = address;
  *size_out = size;
  const auto symbols = object->mapping_symbols().of_section(shndx);
  for (size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].kind != 't') continue;
    uint32_t start = symbols[k].offset;
    uint32_t end = k + 1 < symbols.size() ? symbols[k + 1].offset : size;
    if (start < end && end <= size &&
        ((address + start) & ~0xfffu) != ((address + end - 1) & ~0xfffu))
      return true;
  }
  return false;
}

template <bool big>
bool cortex_a8_section_spans_pages(Arm_relobj<big>* object, Global_symbol_table* symtab,
                                   unsigned shndx, uint32_t* address_out, uint32_t* size_out) {
  return cortex_a8_section_spans_pages(object, symtab, shndx, object->do_section_header(shndx),
                                       address_out, size_out);
}

// The Cortex-A8 scan of one section: its Thumb spans that cross a page.
template <bool big>
void cortex_a8_scan_section(Target_arm<big>* target, Arm_relobj<big>* object,
                            Global_symbol_table* symtab, unsigned shndx) {
  uint32_t address = 0, size = 0;
  if (!cortex_a8_section_spans_pages(object, symtab, shndx, &address, &size)) return;
  const auto symbols = object->mapping_symbols().of_section(shndx);
  uint64_t contents_size = 0;
  const unsigned char* contents = object->section_bytes(shndx, &contents_size, false);
  if (contents == nullptr || contents_size < size) return;
  Stub_table<big>* table = object->stub_table(shndx);
  const auto& records = target->cortex_a8_branch_records();
  auto record_at = [&](uint32_t at) -> const Cortex_a8_branch_record* {
    auto r = records.find(at);
    return r == records.end() ? nullptr : &r->second;
  };
  bool can_blx = arm_stub_settings(*target).can_blx;
  for (size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].kind != 't') continue;
    uint32_t start = symbols[k].offset;
    uint32_t end = k + 1 < symbols.size() ? symbols[k + 1].offset : size;
    if (start >= end || end > size) continue;
    if (((address + start) & ~0xfffu) == ((address + end - 1) & ~0xfffu)) continue;
    for (const Cortex_a8_candidate& c :
         scan_span_for_cortex_a8_erratum<big>(contents, start, end, address, can_blx, record_at)) {
      if (table == nullptr) {
        // Thumb code outside every executable output section.
        if (!object->scanned_for_stubs())
          object->report_error(_("branch in section %u needs a Cortex-A8 veneer, but the section "
                                 "is not in an executable output section"),
                               shndx);
        continue;
      }
      table->insert_cortex_a8_stub(
          c.address, Stub_catalog::instance().new_cortex_a8_stub(c.kind, object, shndx, c.address,
                                                                 c.destination, c.insn));
    }
  }
}

namespace {

// What the scan of one object found, in the order found: the stubs and
// veneers to add and the messages to give, which are applied to the shared
// stub tables in object order once the objects are scanned.
struct Stub_scan_item {
  enum Kind : uint8_t { branch, v4bx, error, warning, cortex_a8 } kind;
  uint8_t r_type = 0;  // a branch's (every one the scan looks at fits)
  // The branch's stub kind, and its destination (Thumb bit included).
  uint8_t stub = stub_none;
  uint32_t destination = 0;
  const Global_symbol* gsym = nullptr;
  unsigned shndx = 0;
  unsigned r_sym = 0;  // the register for a veneer
  // For a message, the place of its section name or location among the
  // object's texts (a link's messages are few, its items many, and copied
  // as they are).
  int32_t addend = 0;
  uint32_t place = 0;
  // A branch's place among its object's kept branches, or no_kept_branch.
  uint32_t kept = Reloc_stub::no_kept_branch;
};

static_assert(std::is_trivially_copyable_v<Stub_scan_item>);

// What the scan of one object found: its items and their messages' texts.
struct Stub_scan_found {
  std::vector<Stub_scan_item> items;
  std::vector<std::string> texts;
  // The stub tables the branches that need a stub go to, in the order
  // they first do (most objects' go to one); whether an item must be
  // applied in object order (a message, a veneer, a branch that needs a
  // stub outside every group); whether the Cortex-A8 scan needs something
  // of the items.
  std::vector<const void*> tables;
  bool in_order = false;
  bool for_cortex_a8 = false;
  void clear() {
    items.clear();
    texts.clear();
    tables.clear();
    in_order = for_cortex_a8 = false;
  }
};

// What a global symbol is as a branch destination: its value, or while
// not `exact` only bounds for it, [value, value_end], and whether it is
// Thumb code when `thumb_known`.
struct Global_destination {
  uint32_t stamp = 0;
  const Global_symbol* gsym = nullptr;
  uint32_t value = 0;
  uint32_t value_end = 0;
  bool thumb = false;
  bool thumb_known = true;
  bool exact = true;
  bool skip = false;  // undefined, or without a final value
  bool relative = false;  // an address of the output
};

// A branch (or a BX veneer candidate: register in `r_sym`) as read from
// the object.
struct Scanned_branch {
  unsigned shndx;
  uint32_t r_offset;
  uint32_t place;
  unsigned r_type;
  unsigned r_sym;
  int32_t addend;
};

// Whether a global symbol is defined in an input section, not as a
// thread-local value: then its address is at most its value past the end
// of the output section that holds the section.
inline bool value_bounds_address(const Global_symbol* g) {
  bool ordinary = false;
  return g->origin() == ORIGIN_OBJECT && !g->is_undefined() && g->type() != elf::STT_TLS &&
         (g->shndx(&ordinary), ordinary);
}

// Whether a branch reaches, without a stub, every destination in the
// bounds `d` holds; false when it may not.  Follows the checks of
// Reloc_stub::select_kind for every value and mode the bounds allow.
bool surely_reaches(unsigned r_type, int32_t addend, uint32_t place, const Global_destination& d,
                    const Arm_stub_settings& s) {
  const bool may_be_thumb = !d.thumb_known || d.thumb;
  const bool may_be_arm = !d.thumb_known || !d.thumb;
  // The branches select_kind chooses a stub for by their code (which may
  // turn into BLX); it gives none for the other stub branches.
  const bool thumb_call = r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_JUMP24;
  if (!thumb_call && r_type != elf::R_ARM_PLT32 && r_type != elf::R_ARM_CALL &&
      r_type != elf::R_ARM_JUMP24)
    return false;
  const int64_t pc_bias = branch_pc_bias(r_type);
  // The destination is computed in 32 bits: bounds that wrap prove nothing.
  // (Clearing the Thumb bit only lowers a value, which stays above 0.)
  const int64_t first = int64_t{d.value} + addend + pc_bias;
  const int64_t last = int64_t{d.value_end} + addend + pc_bias;
  if (first < 0 || last > 0xffffffff) return false;
  const int64_t low = first - place, high = last - place;
  if (thumb_call) {
    if (may_be_arm && (r_type == elf::R_ARM_THM_JUMP24 || !s.can_blx)) return false;
    // A BLX to ARM code aims at a word: up to 2 bytes either way.
    return s.has_thumb2 ? low - 2 >= -0xfffffc && high + 2 <= 0x1000002
                        : low - 2 >= -0x3ffffc && high + 2 <= 0x400002;
  }
  if (may_be_thumb && (r_type != elf::R_ARM_CALL || !s.can_blx)) return false;
  return low >= -0x1fffff8 && high <= 0x2000004;
}

// Whether every call an object's call bounds describe reaches its
// destination without a stub in an output that ends below
// `address_bound` (0: no bound): each comes from and goes to the output,
// a destination at most its symbol's value past the end.
template <typename Call_bounds>
bool calls_surely_reach(const Call_bounds& calls, uint64_t address_bound,
                        const Arm_stub_settings& s) {
  if (!calls.known || address_bound == 0) return false;
  const uint64_t end = address_bound + calls.value_high;
  if (end > 0xffffffffu) return false;
  Global_destination d;
  d.exact = false;
  d.thumb_known = false;
  d.value = 0;
  d.value_end = static_cast<uint32_t>(end);
  // The nearest and the furthest a call may go, from the highest place
  // with the lowest addend and from the lowest with the highest.
  auto reaches = [&](unsigned r_type) {
    return surely_reaches(r_type, calls.addend_low, static_cast<uint32_t>(address_bound), d, s) &&
           surely_reaches(r_type, calls.addend_high, 0, d, s);
  };
  return (!calls.arm || reaches(elf::R_ARM_CALL)) && (!calls.thumb || reaches(elf::R_ARM_THM_CALL));
}

// Where a pass finds an object's branches: in its file, in its file and
// kept for the later passes, or in those kept; or in the relocation scan's
// record of them, which is then kept or stays for a later pass.
enum class Branch_source { file, file_and_keep, kept, recorded, recorded_and_keep };

// The code segment's addresses after stub tables grew, found without
// laying the output out: where each table's growth is a multiple of
// every alignment in the segment (and the segment's start is fixed), each
// address of the segment moves by exactly what the tables before it grew.
class Code_moves {
 public:
  Code_moves(uint64_t start, uint64_t end) : start_(start), end_(end) {}
  // Table `at` (an address of the layout the moves start from) grew by
  // `by` more.
  void add(uint64_t at, int64_t by) {
    auto p = std::lower_bound(steps_.begin(), steps_.end(), at,
                              [](const Step& s, uint64_t a) { return s.at < a; });
    if (p == steps_.end() || p->at != at) p = steps_.insert(p, Step{at, 0, 0});
    p->by += by;
    int64_t sum = 0;
    for (Step& s : steps_) {
      sum += s.by;
      s.after = sum;
    }
  }
  bool inside(uint64_t address) const { return address >= start_ && address < end_; }
  // The move of an address inside the segment.
  int64_t move(uint64_t address) const {
    auto p = std::upper_bound(steps_.begin(), steps_.end(), address,
                              [](uint64_t a, const Step& s) { return a < s.at; });
    return p == steps_.begin() ? 0 : std::prev(p)->after;
  }

 private:
  struct Step {
    uint64_t at;
    int64_t by;
    int64_t after;  // the move of the addresses from `at` on
  };
  uint64_t start_, end_;
  std::vector<Step> steps_;
};

// What the branches of a pass are read against.
struct Branch_scan_pass {
  // With not 0, every output section ends below it.
  uint64_t address_bound = 0;
  // The moves of the layout since the branches were kept (see
  // Arm_kept_branch), and whether every kept branch is looked at.
  uint32_t level = 0;
  bool all_due = false;
  // Every kept branch that needs a stub is looked at, whether due or not.
  bool with_stubs = false;
  // Only the kept branches each object lists are looked at.
  bool listed = false;
  // Not null: the pass's layout is the last one's with these moves.
  const Code_moves* moves = nullptr;
};

// What reading an object's branches found beyond its items.
enum Branch_scan_result : uint8_t {
  branches_followed,
  // A kept branch that needed a stub needs another kind or none: then a
  // stub may be left without a branch, and its destination as the pass
  // before set it.
  branch_left_its_stub,
  // A branch comes from or goes to an address that `moves` does not know.
  branch_beyond_moves,
};

// A relocation section the scan reads, and the section it relocates.
struct Scanned_reloc_section {
  elf::Shdr reloc_header, header;
  unsigned reloc_shndx, shndx;
  uint32_t address;  // the section's output address
};

// What the scan of one object works in.
struct Stub_scan_buffers {
  std::vector<Scanned_reloc_section> sections;
  std::vector<Global_destination> globals;
  uint32_t stamp = 0;
  std::vector<unsigned char> table;
  Object_bytes_copy image;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  std::vector<Scanned_branch> branches;
  std::vector<unsigned> pending;
  std::vector<uint32_t> kept_at;
  std::vector<Arm_kept_branch> new_kept;
};

// Reads the branches of one object; touches nothing shared, so objects
// can be scanned side by side.  Raises `*highest` to the highest address
// a branch looked at comes from or may go to, or the Cortex-A8 scan reads.
template <bool big>
Branch_scan_result collect_stub_scan_items(Target_arm<big>* target, Arm_relobj<big>* object,
                                           Global_symbol_table* symtab,
                                           const Branch_scan_pass& pass, Branch_source source,
                                           Stub_scan_found* found,
                                           uint64_t* highest) {
  const uint64_t address_bound = pass.address_bound;
  std::vector<Stub_scan_item>* const items = &found->items;
  using E = elf::Endian<big>;
  const bool report = !object->scanned_for_stubs();
  const unsigned shnum = object->shnum();
  const unsigned local_count = object->local_symbol_count();
  const Arm_stub_settings settings = arm_stub_settings(*target);
  // The buffers are kept from object to object, one set for each thread
  // (reached once here: each use of a thread-local checks that it was made).
  thread_local Stub_scan_buffers buffers;
  Stub_scan_buffers& buf = buffers;
  const bool* const scanned = stub_scanned_types(target);
  // What each global symbol of the object is as a branch destination, for
  // the object being scanned (`stamp`).
  std::vector<Global_destination>& globals = buf.globals;
  if (++buf.stamp == 0) {
    globals.clear();
    buf.stamp = 1;
  }
  const uint32_t stamp = buf.stamp;
  if (object->symbol_count() > local_count && globals.size() < object->symbol_count() - local_count)
    globals.resize(object->symbol_count() - local_count);
  // The section header table, read once: an object compiled with a section
  // per function has hundreds of headers.
  std::vector<unsigned char>& table = buf.table;
  Object_bytes_copy& image = buf.image;
  std::vector<std::pair<uint64_t, uint64_t>>& spans = buf.spans;
  constexpr unsigned shdr_size = elf::Sizes<32>::shdr;
  const uint64_t table_size = uint64_t{shnum} * shdr_size;
  const bool from_file = source == Branch_source::file || source == Branch_source::file_and_keep;
  const bool recorded =
      source == Branch_source::recorded || source == Branch_source::recorded_and_keep;
  const bool keeping = source == Branch_source::file_and_keep ||
                       source == Branch_source::recorded_and_keep;
  const bool have_table = from_file && object->input_file() != nullptr && shnum != 0 &&
                          object->range_in_file(object->elf_reader().shoff(), table_size);
  if (have_table) {
    table.resize(table_size);
    object->input_file()->file().read_bytes(
        static_cast<uint64_t>(object->offset()) + object->elf_reader().shoff(), table_size,
        table.data());
  }
  auto header = [&](unsigned i) {
    return have_table ? elf::Records<32, big>::shdr(table.data() + uint64_t{i} * shdr_size)
                      : object->do_section_header(i);
  };
  // Then the relocation sections to scan, in order, and the code they
  // relocate: each header is read once.
  spans.clear();
  image.clear();
  std::vector<Scanned_reloc_section>& sections = buf.sections;
  sections.clear();
  for (unsigned i = 1; from_file && i < shnum; ++i) {
    // (The type is the header's second word.)
    if (have_table) {
      const uint32_t type = elf::Endian<big>::r32(table.data() + uint64_t{i} * shdr_size + 4);
      if (type != elf::SHT_REL && type != elf::SHT_RELA) continue;
    }
    elf::Shdr rh = header(i);
    bool rela = rh.sh_type == elf::SHT_RELA;
    if ((rh.sh_type != elf::SHT_REL && !rela) || rh.sh_size == 0) continue;
    unsigned entsize = rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel;
    if (object->elf_reader().adjust_section_index(rh.sh_link) != object->symtab_shndx() ||
        rh.sh_entsize != entsize || rh.sh_size % entsize != 0)
      continue;
    unsigned t = object->elf_reader().adjust_section_index(rh.sh_info);
    if (t == 0 || t >= shnum) continue;
    elf::Shdr th = header(t);
    if (th.sh_size == 0 || (th.sh_flags & elf::SHF_ALLOC) == 0 || th.sh_type != elf::SHT_PROGBITS)
      continue;
    Output_section* os = object->output_section(t);
    uint64_t out_off = object->output_section_offset(t);
    if (!is_real_output_section(os) || out_off == invalid_address ||
        symtab->section_was_folded(object, t))
      continue;
    sections.push_back({rh, th, i, t, static_cast<uint32_t>(os->address() + out_off)});
    if (!object->range_in_file(rh.sh_offset, rh.sh_size) ||
        !object->range_in_file(th.sh_offset, th.sh_size))
      continue;
    spans.emplace_back(rh.sh_offset, rh.sh_size);
    spans.emplace_back(th.sh_offset, th.sh_size);
  }
  if (!spans.empty()) image.read(object, &spans);
  auto bytes_of = [&](const elf::Shdr& h, unsigned shndx, uint64_t* size) -> const unsigned char* {
    if ((h.sh_flags & elf::SHF_COMPRESSED) == 0)
      if (const unsigned char* p = image.find(h.sh_offset, h.sh_size)) {
        *size = h.sh_size;
        return p;
      }
    return object->section_bytes(shndx, size, false);
  };
  // First the branches, in order, with what can be read of them here; the
  // global symbols they reach are only started loading.
  std::vector<Scanned_branch>& branches = buf.branches;
  std::vector<unsigned>& pending = buf.pending;
  // For each branch, its place among the kept ones (or no_kept).
  constexpr uint32_t no_kept = Reloc_stub::no_kept_branch;
  std::vector<uint32_t>& kept_at = buf.kept_at;
  branches.clear();
  pending.clear();
  kept_at.clear();
  Arm_kept_branches& kept = object->kept_branches();
  // A branch that the Cortex-A8 scan may look at is read again in every
  // pass.
  bool keep = keeping && !(target->fix_cortex_a8() && object->may_have_thumb_code());
  if (source == Branch_source::file_and_keep) kept.clear();
  // The branches kept from the file are gathered in a buffer kept from
  // object to object, then copied once at their size.
  std::vector<Arm_kept_branch>& new_kept = buf.new_kept;
  new_kept.clear();
  // An object calls the same few functions many times: each global is
  // looked at once.
  auto start_global = [&](unsigned r_sym) {
    Global_destination& d = globals[r_sym - local_count];
    if (d.stamp == stamp) return;
    d.stamp = stamp;
    const Global_symbol* g = object->global_symbol(r_sym);
    if (g == nullptr) vantor_fail("scan_sections_for_stubs");
    d.gsym = g;
    prefetch_symbol(g);
    pending.push_back(r_sym - local_count);
  };
  if (recorded && target->fix_cortex_a8() && object->may_have_thumb_code()) {
    // The Cortex-A8 scan reads the object's file in every pass.
    Arm_kept_branches().swap(kept);
    object->branch_keeping() = Arm_relobj<big>::branches_not_kept_yet;
    return collect_stub_scan_items(target, object, symtab, pass,
                                   keeping ? Branch_source::file_and_keep : Branch_source::file,
                                   found, highest);
  }
  if (!from_file) {
    // The kept branches that are due, at this layout's places.
    uint32_t next_due = 0xffffffffu;
    unsigned place_shndx = 0;
    uint32_t section_address = 0;
    const std::vector<uint32_t>& listed = object->listed_kept_branches();
    const size_t count = pass.listed ? listed.size() : kept.size();
    for (size_t n = 0; n < count; ++n) {
      const size_t k = pass.listed ? listed[n] : n;
      const Arm_kept_branch& b = kept[k];
      if (!recorded && !pass.listed && b.due > pass.level && !pass.all_due &&
          !(pass.with_stubs && b.kind != stub_none)) {
        next_due = std::min(next_due, b.due);
        continue;
      }
      if (b.shndx != place_shndx || n == 0) {
        place_shndx = b.shndx;
        const Output_section* os = object->output_section(place_shndx);
        const uint64_t out_off = object->output_section_offset(place_shndx);
        if (recorded && (!is_real_output_section(os) || out_off == invalid_address ||
                         symtab->section_was_folded(object, place_shndx))) {
          // A recorded section left the output since the scan: the file
          // tells what is read of it.
          Arm_kept_branches().swap(kept);
          object->branch_keeping() = Arm_relobj<big>::branches_not_kept_yet;
          return collect_stub_scan_items(
              target, object, symtab, pass,
              keeping ? Branch_source::file_and_keep : Branch_source::file, found, highest);
        }
        section_address = static_cast<uint32_t>(os->address() + out_off);
      }
      branches.push_back({b.shndx, b.r_offset, section_address + b.r_offset, b.r_type, b.r_sym,
                          b.addend});
      kept_at.push_back(source == Branch_source::recorded ? no_kept : static_cast<uint32_t>(k));
      // As for a branch read from the file.
      if (keep && recorded && target->fix_cortex_a8() && is_thumb_branch(b.r_type)) keep = false;
      if (b.r_sym >= local_count) start_global(b.r_sym);
    }
    if (!recorded) object->next_kept_branch_due() = next_due;
  }
  for (const Scanned_reloc_section& section : sections) {
    const elf::Shdr& rh = section.reloc_header;
    const elf::Shdr& th = section.header;
    const unsigned i = section.reloc_shndx, t = section.shndx;
    const uint32_t section_address = section.address;
    const bool rela = rh.sh_type == elf::SHT_RELA;
    uint64_t reloc_size = 0, contents_size = 0;
    const unsigned char* relocs = bytes_of(rh, i, &reloc_size);
    const unsigned char* contents = bytes_of(th, t, &contents_size);
    if (relocs == nullptr || contents == nullptr) continue;
    for_each_stub_scanned_reloc(target, scanned, relocs, reloc_size, rela, contents_size,
                                [&](const elf::Rel& rel, unsigned r_type) {
      const unsigned char* view = contents + rel.r_offset;
      if (r_type == elf::R_ARM_V4BX) {
        if (parameters->options().fix_v4bx_mode != 2) return;
        unsigned reg = E::r32(view) & 0xf;
        if (reg < 15) {
          branches.push_back({t, 0, 0, r_type, reg, 0});
          kept_at.push_back(no_kept);
        }
        return;
      }
      const int32_t addend = rela ? static_cast<int32_t>(rel.r_addend)
                                  : branch_addend_in<big>(r_type, view);
      unsigned r_sym = rel.r_sym;
      if (r_sym >= object->symbol_count()) return;  // reported when relocating
      branches.push_back({t, static_cast<uint32_t>(rel.r_offset),
                          section_address + static_cast<uint32_t>(rel.r_offset), r_type, r_sym,
                          addend});
      kept_at.push_back(no_kept);
      if (keep) {
        if (t >= (1u << 24) || r_type > 0xff ||
            (target->fix_cortex_a8() && is_thumb_branch(r_type)))
          keep = false;
        kept_at.back() = static_cast<uint32_t>(new_kept.size());
        new_kept.push_back({static_cast<uint32_t>(rel.r_offset), r_sym, addend, 0, t, r_type});
      }
      if (r_sym >= local_count) start_global(r_sym);
    });
  }
  if (source == Branch_source::file_and_keep) kept.assign(new_kept.begin(), new_kept.end());
  // Then what each global is as a destination, all loading at once.  In a
  // small enough output only its bounds are needed (see surely_reaches);
  // kept branches want where they go.
  auto make_exact = [&](Global_destination& d) {
    Global_symbol* g = const_cast<Global_symbol*>(d.gsym);
    d.exact = true;
    d.thumb = false;
    d.skip = false;
    bool ordinary = false;
    d.relative = g->has_plt_offset() || g->origin() == ORIGIN_OUTPUT_DATA ||
                 g->origin() == ORIGIN_SEGMENT ||
                 (g->origin() == ORIGIN_OBJECT && (g->shndx(&ordinary), ordinary) &&
                  !g->is_from_dynobj());
    // A symbol of a section that is not loaded (an input's doing) has no
    // address while the layout is being made, and no branch to it gets a
    // stub.
    auto unloaded = [&] {
      unsigned shndx = 0;
      const Relobj* relobj = g->origin() == ORIGIN_OBJECT && !g->is_from_dynobj() &&
                                     (shndx = g->shndx(&ordinary), ordinary)
                                 ? g->object()->as_relobj()
                                 : nullptr;
      const Output_section* os = relobj != nullptr && shndx < relobj->output_section_count()
                                     ? relobj->output_section(shndx)
                                     : nullptr;
      return is_real_output_section(os) && (os->flags() & elf::SHF_ALLOC) == 0;
    };
    if (g->has_plt_offset()) {
      d.value = static_cast<uint32_t>(target->plt_address_for_global(g));
    } else if (g->is_undefined() || unloaded()) {
      d.skip = true;
    } else {
      Global_symbol_table::Final_value_status status;
      d.value = static_cast<uint32_t>(symtab->compute_final_value<32>(
          static_cast<const Sized_global_symbol<32>*>(g), &status));
      d.skip = status != Global_symbol_table::VALUE_OK;
      d.thumb = g->type() == elf::STT_ARM_TFUNC ||
                (g->type() == elf::STT_FUNC && (d.value & 1) != 0);
    }
  };
  // An exact value is read from the defining object's section tables,
  // which are seldom in the cache: they are loaded a few symbols ahead, in
  // steps (the object, its fields, then the section's entries), where no
  // bounds are taken.
  const bool unkept = source == Branch_source::file || source == Branch_source::recorded;
  const bool bounded = address_bound != 0 && unkept;
  constexpr size_t ahead = 6;
  auto defining_object = [&](size_t at, unsigned* shndx) -> const Sized_relobj<32, big>* {
    const Global_symbol* g = globals[pending[at]].gsym;
    bool ordinary = false;
    if (g->origin() != ORIGIN_OBJECT || g->is_from_dynobj() || g->is_undefined() ||
        (*shndx = g->shndx(&ordinary), !ordinary))
      return nullptr;
    const Relobj* relobj = g->object()->as_relobj();
    // (Every object read for a 32-bit target has 32-bit sections.)
    return relobj != nullptr ? static_cast<const Sized_relobj<32, big>*>(relobj) : nullptr;
  };
  auto load_ahead = [&](size_t i) {
    unsigned shndx = 0;
    if (i + 3 * ahead < pending.size()) {
      const Global_symbol* g = globals[pending[i + 3 * ahead]].gsym;
      if (g->origin() == ORIGIN_OBJECT) __builtin_prefetch(g->object());
    }
    if (i + 2 * ahead < pending.size())
      if (const Sized_relobj<32, big>* o = defining_object(i + 2 * ahead, &shndx))
        o->prefetch_section_tables();
    if (i + ahead < pending.size())
      if (const Sized_relobj<32, big>* o = defining_object(i + ahead, &shndx))
        o->prefetch_section_entries(shndx);
  };
  if (!bounded)
    for (unsigned& k : pending) {
      Global_destination& d = globals[k];
      d.gsym = symtab->resolve_forwards(const_cast<Global_symbol*>(d.gsym));
    }
  for (size_t i = 0; i < pending.size(); ++i) {
    if (!bounded) load_ahead(i);
    Global_destination& d = globals[pending[i]];
    Global_symbol* g = symtab->resolve_forwards(const_cast<Global_symbol*>(d.gsym));
    d.gsym = g;
    // A thread-local value moves with its segment's start, which the
    // record of moves does not follow.
    if (g->type() == elf::STT_TLS) keep = false;
    const uint64_t value = static_cast<const Sized_global_symbol<32>*>(g)->value();
    if (address_bound != 0 && unkept && !g->has_plt_offset() && value_bounds_address(g) &&
        address_bound + value <= 0xffffffffu) {
      d.exact = false;
      d.skip = false;
      d.value = 0;
      d.value_end = static_cast<uint32_t>(address_bound + value);
      d.thumb = g->type() == elf::STT_ARM_TFUNC;
      d.thumb_known = g->type() != elf::STT_FUNC;
    } else {
      make_exact(d);
    }
  }
  // Then the branches in order.  The name only matters for a branch into a
  // discarded section.
  std::string section_name;
  unsigned name_shndx = 0;
  // The level at which a kept branch is looked at again: 0 for one that
  // needs a stub, else this pass's level plus its slack.
  uint32_t next_due = object->next_kept_branch_due();
  if (keeping) next_due = 0xffffffffu;
  Branch_scan_result result = branches_followed;
  auto set_due = [&](size_t j, Stub_kind kind, uint32_t slack) {
    if (kept_at[j] == no_kept) return;
    Arm_kept_branch& b = kept[kept_at[j]];
    if (source == Branch_source::kept && b.kind != stub_none && b.kind != kind)
      result = branch_left_its_stub;
    b.kind = static_cast<uint8_t>(kind);
    b.due = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pass.level} + slack, 0xffffffffu));
    next_due = std::min(next_due, b.due);
  };
  for (size_t j = 0; j < branches.size(); ++j) {
    const Scanned_branch& b = branches[j];
    const unsigned t = b.shndx;
    const unsigned r_type = b.r_type;
    const unsigned r_sym = b.r_sym;
    if (r_type == elf::R_ARM_V4BX) {
      Stub_scan_item item{Stub_scan_item::v4bx};
      item.shndx = t;
      item.r_sym = r_sym;
      items->push_back(item);
      continue;
    }
    const int32_t addend = b.addend;
    uint32_t place = b.place;
    if (pass.moves != nullptr) {
      if (!pass.moves->inside(place)) return branch_beyond_moves;
      place = static_cast<uint32_t>(place + pass.moves->move(place));
    }
    *highest = std::max<uint64_t>(*highest, uint64_t{place} + 4);
    const bool cortex_a8_record =
        target->fix_cortex_a8() && is_thumb_branch(r_type) && (place & 0xfff) == 0xffe;
    const Global_symbol* gsym = nullptr;
    uint32_t value = 0;
    bool thumb = false;
    bool discarded = false;
    // Whether the value is an address of the output, which moves with it.
    bool relative = false;
    if (r_sym < local_count) {
      Local_symbol_value<32>& lv = object->local_symbol(r_sym);
      bool ordinary;
      unsigned sym_shndx = lv.input_shndx(&ordinary);
      if (ordinary && sym_shndx != 0 && sym_shndx < shnum &&
          !is_real_output_section(object->output_section(sym_shndx)) &&
          !symtab->section_was_folded(object, sym_shndx)) {
        discarded = true;
      } else if (!object->local_symbols_finalized() && ordinary && sym_shndx != 0 &&
                 sym_shndx < shnum && lv.has_output_value() &&
                 object->output_section_offset(sym_shndx) != invalid_address) {
        // Local values are final only after layout; the pass needs this
        // layout's address.
        // (A section that is not allocated has its address only at the
        // end; it is 0 there.)
        const Output_section* os = object->output_section(sym_shndx);
        value = static_cast<uint32_t>((os->is_address_valid() ? os->address() : 0) +
                                      object->output_section_offset(sym_shndx) + lv.value());
        relative = true;
      } else if (!lv.has_output_value()) {
        if (report) {
          Stub_scan_item item{Stub_scan_item::error};
          item.r_sym = r_sym;
          item.addend = static_cast<int32_t>(found->texts.size());
          found->texts.push_back(object->do_section_name(sym_shndx));
          items->push_back(item);
        }
        value = 0;
      } else {
        value = static_cast<uint32_t>(lv.value());
      }
      // A branch through a section symbol goes to ARM code as far as the
      // branch relocation knows, so it is scanned as such.
      thumb = !lv.is_section_symbol() && object->local_symbol_is_thumb_function(r_sym);
    } else {
      Global_destination& d = globals[r_sym - local_count];
      if (!d.exact) {
        // (Only a branch that is not kept is bounded.)
        if (!cortex_a8_record && surely_reaches(r_type, addend, place, d, settings)) {
          *highest = std::max<uint64_t>(*highest, d.value_end);
          continue;
        }
        make_exact(d);
      }
      if (d.skip) {
        // Undefined, or without a value: the same in every pass.
        set_due(j, stub_none, 0xffffffffu);
        continue;
      }
      gsym = d.gsym;
      value = d.value;
      thumb = d.thumb;
      relative = d.relative;
    }
    if (discarded) {
      if (name_shndx != t) {
        section_name = object->do_section_name(t);
        name_shndx = t;
      }
      if (is_debug_like(section_name)) {
        value = 0;
      } else if (section_name != ".eh_frame" && section_name != ".halc_except_table") {
        if (report) {
          Stub_scan_item item{Stub_scan_item::warning};
          item.addend = static_cast<int32_t>(found->texts.size());
          found->texts.push_back(describe_reloc_location(object, t, b.r_offset));
          items->push_back(item);
        }
        value = 0;
      }
    }
    if (discarded) relative = false;
    if (relative && pass.moves != nullptr) {
      if (!pass.moves->inside(value)) return branch_beyond_moves;
      value = static_cast<uint32_t>(value + pass.moves->move(value));
    }
    // Only a branch that needs a stub, or that the Cortex-A8 scan looks
    // at, is kept for the stub tables.
    uint32_t destination;
    const Stub_kind kind =
        branch_stub_kind(r_type, value, addend, place, thumb, settings, &destination);
    set_due(j, kind, Reloc_stub::kind_slack(r_type, place, destination, thumb, settings));
    *highest = std::max<uint64_t>(*highest, std::max(value, destination));
    if (kind == stub_none && !cortex_a8_record) continue;
    Stub_scan_item item{Stub_scan_item::branch};
    item.r_type = static_cast<uint8_t>(r_type);
    item.gsym = gsym;
    item.shndx = t;
    item.r_sym = r_sym;
    item.addend = addend;
    item.place = place;
    item.stub = static_cast<uint8_t>(kind);
    item.destination = destination | (thumb ? 1u : 0u);
    item.kept = kept_at[j];
    items->push_back(item);
  }
  if (keeping) {
    object->branch_keeping() = keep ? Arm_relobj<big>::branches_kept
                                    : Arm_relobj<big>::branches_never_kept;
    if (!keep) Arm_kept_branches().swap(kept);
  }
  if (!unkept) object->next_kept_branch_due() = next_due;
  // The sections the Cortex-A8 scan reads, after every branch it needs.
  if (from_file && target->fix_cortex_a8() && object->may_have_thumb_code()) {
    // Only a section with Thumb code can have a span to scan.
    unsigned last = 0;
    for (const Arm_mapping_symbol& m : object->mapping_symbols().all()) {
      const unsigned i = m.shndx;
      if (m.kind != 't' || i == last || i == 0 || i >= shnum) continue;
      last = i;
      uint32_t address, size;
      if (!cortex_a8_section_spans_pages(object, symtab, i, header(i), &address, &size)) continue;
      *highest = std::max<uint64_t>(*highest, uint64_t{address} + size);
      Stub_scan_item item{Stub_scan_item::cortex_a8};
      item.shndx = i;
      items->push_back(item);
    }
  }
  return result;
}

// Takes a branch of the relocation scan's record into the object's call
// bounds; false where the bounds cannot describe it (not a call, or a
// destination that is not code of the inputs in a kept section).
template <bool big>
bool bound_call(Arm_relobj<big>* object, Global_symbol_table* symtab, unsigned r_sym,
                unsigned r_type, typename Arm_relobj<big>::Call_bounds* bounds) {
  if (r_type == elf::R_ARM_CALL)
    bounds->arm = true;
  else if (r_type == elf::R_ARM_THM_CALL)
    bounds->thumb = true;
  else
    return false;
  uint64_t value;
  if (r_sym < object->local_symbol_count()) {
    Local_symbol_value<32>& lv = object->local_symbol(r_sym);
    bool ordinary = false;
    const unsigned shndx = lv.input_shndx(&ordinary);
    if (!ordinary || shndx == 0 || shndx >= object->shnum() || !lv.has_output_value() ||
        !is_real_output_section(object->output_section(shndx)) ||
        object->output_section_offset(shndx) == invalid_address)
      return false;
    value = lv.value();
  } else {
    Global_symbol* g = object->global_symbol(r_sym);
    if (g == nullptr) return false;
    g = symtab->resolve_forwards(g);
    if (!value_bounds_address(g) || g->is_from_dynobj()) return false;
    value = static_cast<const Sized_global_symbol<32>*>(g)->value();
  }
  if (value > 0xffffffffu) return false;
  bounds->value_high = std::max(bounds->value_high, static_cast<uint32_t>(value));
  return true;
}

}  // namespace

template <bool big>
void record_branches_for_stubs(Target_arm<big>* target, Arm_relobj<big>* object,
                               Global_symbol_table* symtab, const Reloc_section_set& set,
                               Output_layout* layout) {
  if (object->branches_record_tried()) return;
  object->branches_record_tried() = true;
  // (Whether the Cortex-A8 scan runs is known only after the scan: an
  // object it may read leaves its record to the passes, which read the
  // file instead.)
  if (parameters->options().relocatable() || object->input_file() == nullptr) return;
  File_read& input = object->input_file()->file();
  const unsigned char* file = input.whole_file_data();
  const unsigned shnum = object->shnum();
  constexpr unsigned shdr_size = elf::Sizes<32>::shdr;
  const uint64_t shoff = object->elf_reader().shoff();
  if (file == nullptr || shnum == 0 || !object->range_in_file(shoff, uint64_t{shnum} * shdr_size))
    return;
  const uint64_t base = static_cast<uint64_t>(object->offset());
  file += base;
  // Where the file's pages went back, its headers and the instructions of
  // its branches are read from it, not faulted in again.
  const bool unmapped = input.whole_view_released();
  thread_local std::vector<unsigned char> header_copy;
  const unsigned char* headers = file + shoff;
  if (unmapped) {
    header_copy.resize(uint64_t{shnum} * shdr_size);
    input.read_bytes_unmapped(base + shoff, header_copy.size(), header_copy.data());
    headers = header_copy.data();
  }
  // (Read, where they are, once every branch is found: the object's
  // offset of each branch's instruction.)
  thread_local std::vector<uint64_t> instruction_at;
  instruction_at.clear();
  auto header = [&](unsigned i) {
    return elf::Records<32, big>::shdr(headers + uint64_t{i} * shdr_size);
  };
  const bool v4bx_veneers = parameters->options().fix_v4bx_mode == 2;
  const bool* const scanned = stub_scanned_types(target);
  // Gathered in a buffer kept from object to object, then copied once at
  // their size.
  thread_local std::vector<Arm_kept_branch> buffer;
  std::vector<Arm_kept_branch>& record = buffer;
  record.clear();
  typename Arm_relobj<big>::Call_bounds calls;
  bool only_calls = true;
  // The sections the stub scan would read, with what it would find there
  // (it passes over the others in the same way); a section the scan reads
  // but that may leave the output before it, or one whose branches the
  // record cannot hold, leaves the object to its file.
  for (const Reloc_section_entry& e : set.entries) {
    if (e.contents == nullptr || e.is_selected) return;
    const unsigned i = e.reloc_shndx;
    if (i == 0 || i >= shnum) return;
    const elf::Shdr rh = header(i);
    if (rh.sh_type != elf::SHT_REL) {
      if (rh.sh_type == elf::SHT_RELA) return;
      continue;
    }
    constexpr unsigned entsize = elf::Sizes<32>::rel;
    if (rh.sh_size == 0) continue;
    if (object->elf_reader().adjust_section_index(rh.sh_link) != object->symtab_shndx() ||
        rh.sh_entsize != entsize || rh.sh_size % entsize != 0)
      continue;
    const unsigned t = object->elf_reader().adjust_section_index(rh.sh_info);
    if (t == 0 || t >= shnum) continue;
    const elf::Shdr th = header(t);
    if (th.sh_size == 0 || (th.sh_flags & elf::SHF_ALLOC) == 0 || th.sh_type != elf::SHT_PROGBITS)
      continue;
    // Dropped from the output for good.
    if (object->output_section(t) == nullptr) continue;
    if (!is_real_output_section(object->output_section(t)) ||
        object->output_section_offset(t) == invalid_address ||
        symtab->section_was_folded(object, t) || (th.sh_flags & elf::SHF_COMPRESSED) != 0 ||
        !object->range_in_file(rh.sh_offset, rh.sh_size) ||
        !object->range_in_file(th.sh_offset, th.sh_size) || t >= (1u << 24) ||
        e.reloc_count != rh.sh_size / entsize)
      return;
    const unsigned char* contents = file + th.sh_offset;
    bool recordable = true;
    for_each_stub_scanned_reloc(target, scanned, e.contents, rh.sh_size, false, th.sh_size,
                                [&](const elf::Rel& rel, unsigned r_type) {
      if (r_type == elf::R_ARM_V4BX) {
        recordable = recordable && !v4bx_veneers;
        only_calls = only_calls && !v4bx_veneers;
        return;
      }
      if (rel.r_sym >= object->symbol_count()) {
        only_calls = false;
        return;
      }
      if (r_type > 0xff) {
        recordable = false;
        return;
      }
      only_calls = only_calls && bound_call(object, symtab, rel.r_sym, r_type, &calls);
      if (unmapped) {
        instruction_at.push_back(th.sh_offset + rel.r_offset);
        record.push_back({static_cast<uint32_t>(rel.r_offset), rel.r_sym, 0, 0, t, r_type});
      } else {
        record.push_back({static_cast<uint32_t>(rel.r_offset), rel.r_sym,
                          branch_addend_in<big>(r_type, contents + rel.r_offset), 0, t, r_type});
      }
    });
    if (!recordable) return;
  }
  if (unmapped && !record.empty()) {
    // One read from the first instruction to the last.
    const auto [low, high] = std::minmax_element(instruction_at.begin(), instruction_at.end());
    const uint64_t first = *low;
    thread_local std::vector<unsigned char> instructions;
    instructions.resize(*high + 4 - first);
    input.read_bytes_unmapped(base + first, instructions.size(), instructions.data());
    for (size_t k = 0; k < record.size(); ++k)
      record[k].addend =
          branch_addend_in<big>(record[k].r_type, instructions.data() + (instruction_at[k] - first));
  }
  if (only_calls) {
    calls.known = true;
    calls.addend_low = calls.addend_high = record.empty() ? 0 : record.front().addend;
    for (const Arm_kept_branch& b : record) {
      calls.addend_low = std::min(calls.addend_low, b.addend);
      calls.addend_high = std::max(calls.addend_high, b.addend);
    }
    object->call_bounds() = calls;
    // Where the output as laid out so far is well within the calls' reach,
    // the stub scan will pass the object by: the record is left unmade
    // (a pass that needs the branches after all reads them from the file).
    if (layout != nullptr && !object->may_have_thumb_code() &&
        target->calls_likely_reach(layout, calls.thumb))
      return;
  }
  object->kept_branches().assign(record.begin(), record.end());
  object->branch_keeping() = Arm_relobj<big>::branches_recorded;
}

namespace {

// Whether applying an object's items reads its file.
bool stub_scan_items_read_file(const Stub_scan_found& found) {
  const std::vector<Stub_scan_item>& items = found.items;
  return !items.empty() && items.back().kind == Stub_scan_item::cortex_a8;
}

// Adds what one object's scan found to the stub tables, then runs the
// Cortex-A8 scan, which needs the branches of the objects seen so far.
// `index` is the object's place in the link's order.
template <bool big>
void apply_stub_scan_items(Target_arm<big>* target, Arm_relobj<big>* object,
                           Global_symbol_table* symtab, const Stub_scan_found& found,
                           uint32_t index) {
  const bool kept = object->branch_keeping() == Arm_relobj<big>::branches_kept;
  for (const Stub_scan_item& item : found.items) {
    switch (item.kind) {
      case Stub_scan_item::branch: {
        Reloc_stub* stub =
            target->scan_reloc_for_stub(item.r_type, item.gsym, object, item.shndx, item.r_sym,
                                        item.stub, item.destination, item.addend, item.place);
        if (stub != nullptr && kept && item.kept != Reloc_stub::no_kept_branch)
          stub->note_kept_branch(index, item.kept);
        break;
      }
      case Stub_scan_item::v4bx: {
        Stub_table<big>* table = object->stub_table(item.shndx);
        if (table != nullptr && table->v4bx_stub_for(item.r_sym) == nullptr)
          table->add_arm_v4bx_stub(Stub_catalog::instance().make_arm_v4bx_stub(item.r_sym));
        break;
      }
      case Stub_scan_item::error:
        object->report_error(_("cannot handle branch to local %u in a merged section %s"),
                             item.r_sym, found.texts[static_cast<size_t>(item.addend)].c_str());
        break;
      case Stub_scan_item::warning:
        link_warning_at_location(found.texts[static_cast<size_t>(item.addend)].c_str(),
                                 _("relocation refers to discarded section"));
        break;
      case Stub_scan_item::cortex_a8:
        cortex_a8_scan_section(target, object, symtab, item.shndx);
        break;
    }
  }
  object->scanned_for_stubs() = true;
}

}  // namespace

template <bool big>
void scan_sections_for_stubs(Target_arm<big>* target, Arm_relobj<big>* object,
                             Global_symbol_table* symtab) {
  Stub_scan_found found;
  uint64_t highest = 0;
  collect_stub_scan_items(target, object, symtab, Branch_scan_pass{}, Branch_source::file, &found,
                          &highest);
  apply_stub_scan_items(target, object, symtab, found, 0);
}

// ---------------------------------------------------------------- groups

void stub_group_settings(int32_t option, bool fix_cortex_a8, uint32_t* size, bool* stubs_after) {
  *stubs_after = option < 0;
  uint32_t s = static_cast<uint32_t>(option < 0 ? -static_cast<int64_t>(option) : option);
  if (s == 1) s = 4145152;
  if (fix_cortex_a8) {
    *stubs_after = true;
    s = std::max<uint32_t>(s, 1036288);
  }
  *size = s;
}

std::vector<Stub_group> group_stub_sections(const std::vector<Stub_group_entry>& entries,
                                            uint32_t group_size, bool stubs_after) {
  enum { no_group, collecting, extending } state = no_group;
  std::vector<Stub_group> groups;
  size_t group_begin = 0, group_end = 0, owner = 0;
  uint32_t begin_offset = 0, group_end_offset = 0, owner_end_offset = 0, offset = 0;
  bool have_end = false;
  auto make = [&](size_t own) {
    if (!have_end) vantor_fail("group_sections");
    groups.push_back({group_begin, group_end, own});
    state = no_group;
    have_end = false;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const Stub_group_entry& e = entries[i];
    uint32_t begin = offset;
    if (e.alignment > 1) begin = static_cast<uint32_t>((uint64_t{begin} + e.alignment - 1) / e.alignment * e.alignment);
    uint32_t end = begin + static_cast<uint32_t>(e.size);
    if (state == collecting && end - begin_offset >= group_size) {
      if (stubs_after) {
        make(group_end);
      } else {
        state = extending;
        owner = group_end;
        owner_end_offset = group_end_offset;
      }
    } else if (state == extending && end - owner_end_offset >= group_size) {
      make(owner);
    }
    if (e.is_input_section && e.size != 0) {
      if (state == no_group) {
        state = collecting;
        group_begin = i;
        begin_offset = begin;
      }
      group_end = i;
      group_end_offset = end;
      have_end = true;
    }
    offset = end;
  }
  if (state == collecting) make(group_end);
  else if (state == extending) make(owner);
  return groups;
}

// ---------------------------------------------------------------- Cortex-A8

template <bool big>
std::vector<Cortex_a8_candidate> scan_span_for_cortex_a8_erratum(
    const unsigned char* contents, uint32_t start, uint32_t end, uint32_t address, bool can_blx,
    const std::function<const Cortex_a8_branch_record*(uint32_t)>& record_at) {
  using E = elf::Endian<big>;
  std::vector<Cortex_a8_candidate> found;
  bool last_was_32bit = false, last_was_branch = false;
  uint32_t i = start;
  while (i < end) {
    uint32_t h = E::r16(contents + i);
    if ((h & 0xe000) != 0xe000 || (h & 0x1800) == 0 || end - i < 4) {
      i += 2;
      last_was_32bit = last_was_branch = false;
      continue;
    }
    uint32_t insn = (h << 16) | E::r16(contents + i + 2);
    bool is_b = (insn & 0xf800d000) == 0xf0009000;
    bool is_bl = (insn & 0xf800d000) == 0xf000d000;
    bool is_blx = (insn & 0xf800d000) == 0xf000c000;
    bool is_bcc = (insn & 0xf800d000) == 0xf0008000 && (insn & 0x07f00000) != 0x03800000;
    bool is_branch = is_b || is_bl || is_blx || is_bcc;
    uint32_t at = address + i;
    if (is_branch && (at & 0xfff) == 0xffe && last_was_32bit && !last_was_branch) {
      const Cortex_a8_branch_record* rec = record_at(at);
      bool force_bl = false, force_blx = false;
      if (rec != nullptr && rec->r_type == elf::R_ARM_THM_CALL) {
        force_bl = (rec->destination & 1) != 0;
        force_blx = !force_bl;
      }
      if (rec == nullptr || rec->stub == nullptr) {
        Stub_kind kind;
        int32_t offset;
        if (is_bcc) {
          kind = stub_a8_bcond;
          offset = arm_insn::t2_b20_offset(insn);
        } else {
          kind = is_b ? stub_a8_b : is_bl ? stub_a8_bl : stub_a8_blx;
          offset = arm_insn::t2_b24_offset(insn);
          if (is_blx) offset &= ~3;
        }
        uint32_t pc = at + 4;
        if (can_blx && force_blx && kind == stub_a8_bl)
          kind = stub_a8_blx;
        else if (force_bl && kind == stub_a8_blx)
          kind = stub_a8_bl;
        bool thumb_dest = kind != stub_a8_blx;
        if (!thumb_dest) pc &= ~3u;
        if (rec != nullptr) offset = static_cast<int32_t>((rec->destination & ~1u) - pc);
        uint32_t destination = (pc + static_cast<uint32_t>(offset)) | (thumb_dest ? 1u : 0u);
        if ((at & ~0xfffu) == (destination & ~0xfffu))
          found.push_back({at, kind, destination, insn});
      }
    }
    i += 4;
    last_was_32bit = true;
    last_was_branch = is_branch;
  }
  return found;
}

// ---------------------------------------------------------------- owners

template <bool big>
void Arm_input_section<big>::init(const unsigned char* contents, uint64_t size,
                                  uint64_t alignment, uint64_t address, uint64_t offset) {
  if (size > 0xffffffffu || alignment > 0xffffffffu || has_contents_)
    vantor_fail("Arm_input_section::init");
  original_alignment_ = static_cast<uint32_t>(alignment == 0 ? 1 : alignment);
  original_size_ = static_cast<uint32_t>(size);
  contents_.assign(contents, contents + size);
  has_contents_ = true;
  set_address(address);
  set_file_offset(offset);
  set_data_size(original_size_);
}

template <bool big>
uint64_t Arm_input_section<big>::size_with_table(uint64_t table_size) const {
  uint64_t a = stub_table_->addralign();
  uint64_t s = a <= 1 ? original_size_ : (uint64_t{original_size_} + a - 1) / a * a;
  return s + table_size;
}

template <bool big>
void Arm_input_section<big>::clear_address_and_offset() {
  if (is_data_size_valid()) reset_address_and_file_offset();
  if (!owns_stub_table()) {
    set_data_size(original_size_);
    return;
  }
  stub_table_->reset_for_next_pass();
  set_data_size(size_with_table(stub_table_->last_pass_size()));
}

template <bool big>
void Arm_input_section<big>::finalize_data_size() {
  if (!owns_stub_table()) {
    set_data_size(original_size_);
    return;
  }
  stub_table_->set_data_size(stub_table_->last_pass_size());
  set_data_size(size_with_table(stub_table_->data_size()));
}

template <bool big>
bool Arm_input_section<big>::output_offset(const Relobj* object, unsigned shndx,
                                           uint64_t offset, uint64_t* out) const {
  if (object != relobj() || shndx != this->shndx() || offset > original_size_) return false;
  *out = offset;
  return true;
}

template <bool big>
uint64_t Arm_input_section<big>::do_required_alignment() const {
  if (!owns_stub_table()) return original_alignment_;
  return std::max<uint64_t>(stub_table_->addralign(), original_alignment_);
}

template <bool big>
void Arm_input_section<big>::write_view(unsigned char* view, uint64_t view_size) const {
  if (!has_contents_ || view_size < original_size_) vantor_fail("Arm_input_section::do_write");
  if (original_size_ != 0) memcpy(view, contents_.data(), original_size_);
  if (!owns_stub_table() || stub_table_->data_size() == 0) return;
  uint64_t at = size_with_table(0);
  if (at + stub_table_->data_size() > view_size) vantor_fail("Arm_input_section::do_write");
  stub_table_->write_view(view + at, stub_table_->data_size());
}

template <bool big>
void Arm_input_section<big>::do_write(Output_image_file* of) {
  if (!is_offset_valid()) vantor_fail("Arm_input_section::do_write");
  write_view(of->get_output_view(offset(), data_size()), data_size());
}

// BE8 output: the stubs' instructions are stored little-endian like the
// rest of the code; their data words stay big-endian.
template <bool big>
void convert_stubs_to_be8(const Stub_table<big>& table, unsigned char* view, uint64_t size) {
  for (const Stub* s : table.stubs_in_order()) {
    const Stub_template* t = s->stub_template();
    uint64_t at = static_cast<uint64_t>(s->offset());
    for (size_t k = 0; k < t->insn_count(); ++k) {
      const Stub_insn& insn = t->insns()[k];
      unsigned n = insn.size();
      if (at + n > size) vantor_fail("convert_stubs_to_be8");
      unsigned char* p = view + at;
      switch (insn.kind) {
        case Stub_insn::insn_arm: std::reverse(p, p + 4); break;
        case Stub_insn::insn_thumb16:
        case Stub_insn::insn_thumb16_special: std::reverse(p, p + 2); break;
        case Stub_insn::insn_thumb32:
          std::reverse(p, p + 2);
          std::reverse(p + 2, p + 4);
          break;
        case Stub_insn::insn_data: break;
      }
      at += n;
    }
  }
}

template <bool big>
void finish_relocated_section(Target_arm<big>* target, const Relocation_context<32, big>* context,
                              Output_section* os, const Arm_input_section<big>* owner,
                              bool needs_cortex_a8_fixup, unsigned char* view,
                              uint64_t view_address, uint64_t view_size) {
  auto* object = static_cast<Arm_relobj<big>*>(context->object);
  const unsigned shndx = context->data_shndx;
  auto inside = [&](uint64_t address, uint64_t size) {
    return address >= view_address && size <= view_size &&
           address - view_address <= view_size - size;
  };
  if (owner != nullptr && owner->owns_stub_table()) {
    const Stub_table<big>* table = owner->stub_table();
    uint64_t address = table->address(), size = table->data_size();
    if (!inside(address, size)) vantor_fail("do_relocate_sections");
    unsigned char* stubs = view + (address - view_address);
    table->write_view(stubs, size);
    table->relocate_stubs(target, context, os, stubs, static_cast<uint32_t>(address), size);
    if (parameters->options().be8()) convert_stubs_to_be8(*table, stubs, size);
  }
  uint64_t size = 0;
  object->section_bytes(shndx, &size, false);
  if (needs_cortex_a8_fixup) {
    const Stub_table<big>* table = object->stub_table(shndx);
    if (table == nullptr || !inside(view_address, size)) vantor_fail("do_relocate_sections");
    table->apply_cortex_a8_workaround_to_address_range(view, static_cast<uint32_t>(view_address),
                                                       size);
  }
  if (parameters->options().be8() && size <= view_size)
    convert_code_to_be8(object->mapping_symbols(), shndx, view, size);
}

// ---------------------------------------------------------------- pass 1

namespace {

// The addresses that the places and destinations of branches are made
// from, in the same order in every pass: each allocated output section's
// start and end and those of its inputs (an input section's end moves
// with its start), and each segment's start and ends.
void collect_layout_addresses(const Output_layout* layout, std::vector<uint64_t>* out) {
  out->clear();
  for (const Output_section* os : layout->section_list()) {
    if ((os->flags() & elf::SHF_ALLOC) == 0 || !os->is_address_valid()) continue;
    const uint64_t a = os->address();
    out->push_back(a);
    out->push_back(a + (os->is_data_size_valid() ? os->data_size() : os->current_data_size()));
    for (const Output_section::Input& in : os->inputs()) {
      out->push_back(a + in.offset);
      if (in.data != nullptr) out->push_back(a + in.offset + in.size);
    }
  }
  for (const Program_segment* seg : layout->segments()) {
    out->push_back(seg->vaddr());
    out->push_back(seg->vaddr() + seg->filesz());
    out->push_back(seg->vaddr() + seg->memsz());
  }
}

}  // namespace

template <bool big>
void create_stub_groups(Target_arm<big>* target, Output_layout* layout) {
  if (parameters->options().relocatable()) vantor_fail("create_stub_groups");
  uint32_t group_size;
  bool stubs_after;
  stub_group_settings(parameters->options().stub_group_size(), target->fix_cortex_a8(),
                      &group_size, &stubs_after);
  for (Output_section* os : layout->section_list()) {
    if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) !=
        (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
      continue;
    // An index table marked executable still holds no code.
    if (os->type() == elf::SHT_ARM_EXIDX) continue;
    const auto& inputs = os->inputs();
    auto is_input = [](const Output_section::Input& in) {
      return in.object != nullptr && (in.data == nullptr || in.relaxed);
    };
    std::vector<Stub_group_entry> entries;
    entries.reserve(inputs.size());
    for (const Output_section::Input& in : inputs)
      entries.push_back({in.align, in.size, is_input(in)});
    std::vector<Output_relaxed_input_section*> relaxed;
    for (const Stub_group& g : group_stub_sections(entries, group_size, stubs_after)) {
      const Output_section::Input& own = inputs[g.owner];
      auto* object = static_cast<Arm_relobj<big>*>(own.object);
      Arm_input_section<big>* owner = nullptr;
      if (own.relaxed) {
        owner = static_cast<Arm_input_section<big>*>(own.data);
      } else {
        uint64_t size = 0;
        const unsigned char* contents = object->section_bytes(own.shndx, &size, false);
        // Contents past the end of the file were reported as read.
        if (contents == nullptr) continue;
        // A section without file contents (a script may put .tbss among
        // the code) holds no branches and cannot carry the group's stubs.
        if (size != own.size && object->do_section_type(own.shndx) == elf::SHT_NOBITS) continue;
        if (size != own.size) vantor_fail("create_stub_group");
        owner = new Arm_input_section<big>(object, own.shndx);
        owner->init(contents, size, own.align, os->address() + own.offset,
                    os->is_offset_valid() ? os->offset() + own.offset : own.offset);
        uint64_t key = reinterpret_cast<uintptr_t>(object) ^ own.shndx;
        if (!target->arm_input_sections().emplace(key, owner).second)
          vantor_fail("new_arm_input_section");
        relaxed.push_back(owner);
      }
      auto* table = new Stub_table<big>(owner);
      target->stub_tables().push_back(table);
      table->set_address(owner->address() + owner->data_size());
      table->set_file_offset(owner->offset() + owner->data_size());
      table->set_data_size(0);
      owner->set_stub_table(table);
      for (size_t i = g.first; i <= g.last; ++i)
        if (is_input(inputs[i]))
          static_cast<Arm_relobj<big>*>(inputs[i].object)->set_stub_table(inputs[i].shndx, table);
    }
    if (!relaxed.empty()) os->convert_input_sections_to_relaxed_sections(relaxed);
  }
}

template <bool big>
void place_stub_tables(Target_arm<big>* target) {
  for (Stub_table<big>* table : target->stub_tables()) {
    Arm_input_section<big>* owner = table->owner_section();
    uint64_t a = table->addralign();
    uint64_t off = a <= 1 ? owner->original_size() : (uint64_t{owner->original_size()} + a - 1) / a * a;
    table->reset_for_next_pass();
    table->set_address(owner->address() + off);
    table->set_file_offset(owner->offset() + off);
  }
}

template <bool big>
bool Target_arm<big>::calls_likely_reach(const Output_layout* layout, bool thumb) {
  // (The architecture, which decides whether Thumb calls reach 16 or 4 MiB
  // and whether calls change mode, is known only once the layout ends.)
  // Addresses that the command line or a script gives may set sections
  // far apart, whatever their sizes.
  const General_options& options = parameters->options();
  if (layout->has_sections_clause() || !options.section_start_map.empty() ||
      options.given_Ttext() || options.given_Tdata() || options.given_Tbss() ||
      options.given_rosegment_gap())
    return false;
  uint64_t size = laid_out_size_.load(std::memory_order_relaxed);
  if (size == ~uint64_t{0}) {
    size = 0;
    // (Without the exception index, whose entries for functions that
    // cannot unwind mostly merge away.)
    for (const Output_section* os : layout->section_list())
      if ((os->flags() & elf::SHF_ALLOC) != 0 && os->type() != elf::SHT_ARM_EXIDX)
        size += os->current_data_size() + os->addralign();
    laid_out_size_.store(size, std::memory_order_relaxed);
  }
  const uint64_t reach = thumb ? 0x1000000 : 0x2000000;
  // Room for what the layout adds (headers, the PLT and GOT, the dynamic
  // sections, the segments' alignment).
  return size + (uint64_t{1} << 20) <= reach;
}

template <bool big>
bool Target_arm<big>::relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
                            Output_layout* layout, const Task* task) {
  if (parameters->options().relocatable()) vantor_fail("relax_section");
  // The exidx fix-up (and its check for a second exidx output section)
  // ran when the layout was finalized, before the first pass.
  if (pass == 1) {
    create_stub_groups(this, layout);
    // A damaged file (contents past its end) leaves sections without a
    // group: the link stops with its errors.
    if (parameters->errors()->error_count() > 0) return false;
  } else {
    place_stub_tables(this);
  }
  if (fix_cortex_a8()) {
    cortex_a8_branch_records().clear();
    for (Stub_table<big>* table : stub_tables()) table->drop_cortex_a8_stubs();
  }
  // The objects are read side by side, each under its file's lock (members
  // of one archive share a file, so they are read by one thread, in turn);
  // what they found goes into the stub tables in object order, as if read
  // one by one.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  auto file_of = [&](Relobj* base) -> File_read* {
    return base->input_file() != nullptr && task != nullptr ? &base->input_file()->file() : nullptr;
  };
  auto locked = [&](Relobj* base, auto&& body) {
    File_read* file = file_of(base);
    if (file != nullptr && file->is_locked()) file = nullptr;
    if (file != nullptr) file->lock(const_cast<Task*>(task));
    body();
    if (file != nullptr) file->unlock_file(const_cast<Task*>(task));
  };
  std::vector<std::vector<size_t>> by_file;
  {
    std::unordered_map<const File_read*, size_t> index;
    for (size_t i = 0; i < relobjs.size(); ++i) {
      const File_read* file = file_of(relobjs[i]);
      size_t g = by_file.size();
      if (file != nullptr) g = index.emplace(file, g).first->second;
      if (g == by_file.size()) by_file.emplace_back();
      by_file[g].push_back(i);
    }
  }
  int threads = step_thread_count(Thread_phase::middle, by_file.size(), parameters->input_bytes());
  // Where the output ends, for bounds on symbol values: a symbol defined
  // in an input section is at most its value past the end of the output
  // section that holds it.  (0: no bound.)
  uint64_t address_bound = 1;
  for (const Output_section* os : layout->section_list()) {
    if (!os->is_address_valid()) continue;
    uint64_t end = os->address() + (os->is_data_size_valid() ? os->data_size()
                                                              : os->current_data_size());
    address_bound = std::max(address_bound, end);
  }
  if (address_bound > 0xffffffffu) address_bound = 0;
  Branch_scan_pass scan;
  scan.address_bound = address_bound;
  // Each object's branches are kept, and then looked at only where the
  // layout's moves since may have changed them; the moves are measured on
  // every address a place or destination is made from.  An output within
  // the reach of an ARM branch keeps them from the second pass on (most
  // such links are done in one).
  const bool keeping = (pass > 1 || address_bound == 0 || address_bound > 0x2000000) &&
                       !layout->has_sections_clause() && !stub_scan_keeps_nothing_;
  if (keeping) {
    std::vector<uint64_t>& now = stub_scan_new_addresses_;
    collect_layout_addresses(layout, &now);
    uint64_t moves = 0;
    scan.all_due = now.size() != stub_scan_addresses_.size();
    int64_t lowest = 0, highest = 0;
    for (size_t i = 0; !scan.all_due && i < now.size(); ++i) {
      int64_t d = static_cast<int64_t>(now[i] - stub_scan_addresses_[i]);
      // An odd move may turn a symbol's Thumb bit.
      if ((d & 1) != 0) scan.all_due = true;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
    }
    moves = static_cast<uint64_t>(highest - lowest);
    if (!stub_scan_growth_.empty()) {
      // The passes done without a layout took each address of the code
      // segment (up to a table they could not follow) to where this layout
      // has it, or they were not the passes a layout each would have
      // made: then the passes start again.
      Code_moves done(stub_scan_code_start_, stub_scan_code_end_);
      for (const auto& [at, by] : stub_scan_growth_) done.add(at, by);
      stub_scan_growth_.clear();
      bool held = now.size() == stub_scan_addresses_.size();
      for (size_t i = 0; held && i < now.size(); ++i) {
        uint64_t was = stub_scan_addresses_[i];
        if (done.inside(was))
          held = now[i] == was + static_cast<uint64_t>(done.move(was));
      }
      if (!held) {
        start_stub_passes_again(objects);
        return true;
      }
      // The kept branches stay in the code segment, where nothing moved
      // since the last of those passes.
      moves = 0;
    }
    if (stub_scan_all_due_next_) scan.all_due = true;
    stub_scan_all_due_next_ = false;
    if (scan.all_due || uint64_t{stub_scan_level_} + moves >= 0x80000000u) {
      // Every kept branch is looked at again, from a new start.
      scan.all_due = true;
      stub_scan_level_ = 0;
    } else {
      stub_scan_level_ += static_cast<uint32_t>(moves);
    }
    scan.level = stub_scan_level_;
    stub_scan_addresses_.swap(now);
  }
  std::vector<Stub_scan_found> found(relobjs.size());
  std::vector<Branch_scan_result> lost(relobjs.size(), branches_followed);
  auto source_of = [&](Arm_relobj<big>* object) {
    const bool recorded = object->branch_keeping() == Arm_relobj<big>::branches_recorded;
    if (!keeping) return recorded ? Branch_source::recorded : Branch_source::file;
    switch (object->branch_keeping()) {
      case Arm_relobj<big>::branches_not_kept_yet: return Branch_source::file_and_keep;
      case Arm_relobj<big>::branches_kept: return Branch_source::kept;
      case Arm_relobj<big>::branches_recorded: return Branch_source::recorded_and_keep;
      case Arm_relobj<big>::branches_never_kept: break;
    }
    return Branch_source::file;
  };
  // An object whose every branch is a call that surely reaches in this
  // layout has nothing to add (its kept branches, from an earlier pass,
  // are looked at as kept).
  const Arm_stub_settings settings = arm_stub_settings(*this);
  auto calls_reach = [&](const Branch_scan_pass& scan, Arm_relobj<big>* object) {
    // (The Cortex-A8 fix looks at Thumb code whatever its branches.)
    const typename Arm_relobj<big>::Call_bounds& calls = object->call_bounds();
    return scan.moves == nullptr &&
           (!fix_cortex_a8() || (!object->may_have_thumb_code() && !calls.thumb)) &&
           object->branch_keeping() != Arm_relobj<big>::branches_kept &&
           calls_surely_reach(calls, scan.address_bound, settings);
  };
  // Reads object `i` for `scan` into found[i].
  auto read_object = [&](const Branch_scan_pass& scan, size_t i) {
    auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
    if (calls_reach(scan, object)) {
      // Its calls come from and go to no further than their bound (an
      // object without calls, nowhere).
      const typename Arm_relobj<big>::Call_bounds& calls = object->call_bounds();
      found[i].clear();
      object->branch_reach() =
          calls.arm || calls.thumb ? scan.address_bound + calls.value_high : 0;
      return;
    }
    Branch_source source = source_of(object);
    uint64_t highest = 0;
    // The items are gathered in a buffer kept from object to object,
    // then copied once at their size: growing each object's vector
    // from empty took and dropped twice the memory.
    thread_local Stub_scan_found buffer;
    Stub_scan_found& scanned = buffer;
    scanned.clear();
    locked(object, [&] {
      lost[i] = collect_stub_scan_items(this, object, symtab, scan, source, &scanned, &highest);
    });
    Stub_scan_found& f = found[i];
    f.items.assign(scanned.items.begin(), scanned.items.end());
    f.texts.swap(scanned.texts);
    f.tables.clear();
    f.in_order = f.for_cortex_a8 = false;
    for (const Stub_scan_item& item : f.items) {
      if (item.kind == Stub_scan_item::cortex_a8) {
        f.for_cortex_a8 = true;
        continue;
      }
      const Stub_table<big>* table = object->stub_table(item.shndx);
      if (item.kind != Stub_scan_item::branch || (table == nullptr && item.stub != stub_none))
        f.in_order = true;
      else if (fix_cortex_a8() && cortex_a8_looks_at(item.r_type, item.place))
        f.for_cortex_a8 = true;
      if (item.stub != stub_none &&
          std::find(f.tables.begin(), f.tables.end(), table) == f.tables.end())
        f.tables.push_back(table);
    }
    uint64_t& reach = object->branch_reach();
    reach = source == Branch_source::kept ? std::max(reach, highest) : highest;
  };
  // Reads the objects for `scan`: all but those whose kept branches are
  // not due; with `kept_only` only those whose branches are kept, due or
  // not with `all_kept`.
  auto collect = [&](const Branch_scan_pass& scan, bool kept_only, bool all_kept) {
    auto wanted = [&](Arm_relobj<big>* object) {
      Branch_source source = source_of(object);
      if (kept_only && source != Branch_source::kept) return false;
      if (scan.listed) return !object->listed_kept_branches().empty();
      // An object whose kept branches are not due has nothing to add.
      return source != Branch_source::kept || all_kept || scan.all_due ||
             object->next_kept_branch_due() <= scan.level;
    };
    // The files with an object to read; a pass that reads a few kept
    // objects is not worth the threads.
    std::vector<size_t> groups;
    size_t objects_read = 0;
    for (size_t g = 0; g < by_file.size(); ++g) {
      size_t before = objects_read;
      for (size_t i : by_file[g])
        if (wanted(static_cast<Arm_relobj<big>*>(relobjs[i]))) ++objects_read;
      if (objects_read != before) groups.push_back(g);
    }
    run_for_each_index(groups.size(), objects_read < 64 ? 1 : threads, [&](size_t k) {
      for (size_t i : by_file[groups[k]])
        if (wanted(static_cast<Arm_relobj<big>*>(relobjs[i]))) read_object(scan, i);
    });
  };
  auto left_a_stub = [&] {
    return std::find(lost.begin(), lost.end(), branch_left_its_stub) != lost.end();
  };
  auto apply_object = [&](size_t i) {
    auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
    const uint32_t index = static_cast<uint32_t>(i);
    if (stub_scan_items_read_file(found[i]))
      locked(object, [&] { apply_stub_scan_items(this, object, symtab, found[i], index); });
    else
      apply_stub_scan_items(this, object, symtab, found[i], index);
  };
  // The branches of a pass go to the tables side by side, each table
  // taking its own in object order: a table's stubs are its own, so it
  // ends as it would from the objects one by one.  What the Cortex-A8 scan
  // needs follows in object order.  A message, a veneer or a branch
  // outside every group (which reports it) keeps the pass in object order.
  auto apply = [&] {
    auto serial = [&] {
      for (size_t i = 0; i < relobjs.size(); ++i) apply_object(i);
    };
    const std::vector<Stub_table<big>*>& all = stub_tables();
    if (threads <= 1 || all.size() < 2) return serial();
    for (const Stub_scan_found& f : found)
      if (f.in_order) return serial();
    std::unordered_map<const void*, size_t> place;
    place.reserve(all.size());
    for (size_t t = 0; t < all.size(); ++t) place.emplace(all[t], t);
    std::vector<std::vector<uint32_t>> objects_of(all.size());
    for (size_t i = 0; i < relobjs.size(); ++i)
      for (const void* table : found[i].tables)
        objects_of[place.at(table)].push_back(static_cast<uint32_t>(i));
    run_for_each_index(all.size(), threads, [&](size_t t) {
      Stub_table<big>* table = all[t];
      for (uint32_t i : objects_of[t]) {
        auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
        const bool kept = object->branch_keeping() == Arm_relobj<big>::branches_kept;
        for (const Stub_scan_item& item : found[i].items) {
          if (item.kind != Stub_scan_item::branch || item.stub == stub_none ||
              object->stub_table(item.shndx) != table)
            continue;
          Reloc_stub* stub =
              scan_reloc_for_stub(item.r_type, item.gsym, object, item.shndx, item.r_sym,
                                  item.stub, item.destination, item.addend, item.place, false);
          if (kept && item.kept != Reloc_stub::no_kept_branch) stub->note_kept_branch(i, item.kept);
        }
      }
    });
    for (size_t i = 0; i < relobjs.size(); ++i) {
      auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
      if (found[i].for_cortex_a8) {
        for (const Stub_scan_item& item : found[i].items) {
          if (item.kind == Stub_scan_item::cortex_a8) {
            locked(object, [&] { cortex_a8_scan_section(this, object, symtab, item.shndx); });
          } else if (cortex_a8_looks_at(item.r_type, item.place)) {
            const Stub_kind kind = static_cast<Stub_kind>(item.stub);
            Reloc_stub* stub = nullptr;
            if (kind != stub_none)
              stub = object->stub_table(item.shndx)->lookup_reloc_stub(
                  reloc_stub_key(kind, item.gsym, object, item.r_sym, item.addend));
            cortex_a8_branch_records_[item.place] =
                Cortex_a8_branch_record{stub, item.r_type, item.destination};
          }
        }
      }
      object->scanned_for_stubs() = true;
    }
  };
  const std::vector<Stub_table<big>*>& tables = stub_tables();
  // The tables and their owners as this layout has them (a size of ~0:
  // none yet).
  std::vector<uint64_t> table_addresses, layout_sizes;
  for (Stub_table<big>* table : tables) {
    const Arm_input_section<big>* owner = table->owner_section();
    table_addresses.push_back(table->is_address_valid() ? table->address() : 0);
    layout_sizes.push_back(owner->is_data_size_valid() ? owner->data_size() : ~uint64_t{0});
  }
  // Only the first table that grew is handled in a pass; the layout is
  // redone before the others are looked at again.  Gives its index, or
  // the table count for none.
  auto size_first_grown = [&]() -> size_t {
    for (size_t t = 0; t < tables.size(); ++t) {
      if (!tables[t]->refresh_size_and_alignment()) continue;
      Arm_input_section<big>* owner = tables[t]->owner_section();
      if (!owner->is_address_valid() || !owner->is_offset_valid()) vantor_fail("relax_section");
      uint64_t address = owner->address(), offset = owner->offset();
      owner->reset_layout_state();
      owner->set_address(address);
      owner->set_file_offset(offset);
      owner->finalize_data_size();
      return t;
    }
    return tables.size();
  };
  collect(scan, false, false);
  if (left_a_stub()) {
    start_stub_passes_again(objects);
    return true;
  }
  apply();
  size_t grown = size_first_grown();
  // The passes that follow, each with one table more at its size, are
  // done here without a layout where the code segment's addresses can be
  // told from the tables' growth (see Code_moves): all the tables are in
  // the code segment, the first of the output at a fixed address; every
  // kept branch comes from and goes to it; the other objects' branches
  // and code lie before each table that grows, where nothing moves.  The
  // next layout checks each address the passes took.
  auto pass_without_layouts = [&] {
    const Program_segment* code = nullptr;
    for (const Program_segment* seg : layout->segments())
      if (seg->type() == elf::PT_LOAD) {
        code = seg;
        break;
      }
    if (code == nullptr || (code->flags() & elf::PF_W) != 0) return;
    const uint64_t code_start = code->vaddr(), code_end = code_start + code->memsz();
    uint64_t align = 2;
    for (uint64_t at : table_addresses)
      if (at < code_start || at >= code_end) return;
    for (const Output_section* os : layout->section_list()) {
      if ((os->flags() & elf::SHF_ALLOC) == 0 || !os->is_address_valid() ||
          os->address() < code_start || os->address() >= code_end)
        continue;
      align = std::max(align, os->addralign());
      for (const Output_section::Input& in : os->inputs()) align = std::max(align, in.align);
    }
    // The highest address the objects read in full reach.
    uint64_t read_reach = 0;
    for (Relobj* base : relobjs) {
      auto* object = static_cast<Arm_relobj<big>*>(base);
      if (object->branch_keeping() != Arm_relobj<big>::branches_kept)
        read_reach = std::max(read_reach, object->branch_reach());
      else if (object->branch_reach() >= code_end)
        return;
    }
    Code_moves moves(code_start, code_end);
    std::vector<uint64_t> sizes = layout_sizes;
    // Takes the growth of table `t` into the moves; false when the moves
    // cannot follow it.
    // Takes the growth of table `t`'s owner into the moves, and into the
    // level; false when the moves cannot follow it (the passes then go on
    // from a layout, which checks what lies before the owner's section and
    // looks at every kept branch).
    auto take_growth = [&](size_t t) {
      const Arm_input_section<big>* owner = tables[t]->owner_section();
      bool follows = sizes[t] != ~uint64_t{0} && owner->is_data_size_valid();
      int64_t by = follows ? static_cast<int64_t>(owner->data_size() - sizes[t]) : 0;
      uint64_t step = static_cast<uint64_t>(by < 0 ? -by : by);
      // The owner starts where it did, in a layout that moved what came
      // before it by multiples of `align`.
      const uint64_t owner_align = owner->addralign();
      follows = follows && by % static_cast<int64_t>(align) == 0 && owner_align <= align &&
                owner->address() % owner_align == 0 && table_addresses[t] >= read_reach &&
                uint64_t{stub_scan_level_} + step < 0x80000000u;
      if (!follows) {
        // (The owner's section may start elsewhere if its alignment grew.)
        const Output_section* os = owner->output_section();
        uint64_t unmoved = os != nullptr && os->is_address_valid() ? os->address() : code_start;
        stub_scan_code_end_ = std::min(stub_scan_code_end_, unmoved);
        stub_scan_all_due_next_ = true;
        return false;
      }
      sizes[t] = owner->data_size();
      moves.add(table_addresses[t], by);
      stub_scan_growth_.push_back({table_addresses[t], by});
      stub_scan_level_ += static_cast<uint32_t>(step);
      return true;
    };
    stub_scan_code_start_ = code_start;
    stub_scan_code_end_ = code_end;
    stub_scan_growth_.clear();
    scan.all_due = false;
    scan.moves = &moves;
    // Each pass reads only the objects with kept branches due at its level,
    // found from a list of their levels: not from the objects themselves,
    // most of which each pass leaves alone.  (Every other object has
    // nothing to add in these passes.)
    std::vector<size_t> kept_objects;
    std::vector<uint32_t> kept_due;
    for (size_t i = 0; i < relobjs.size(); ++i) {
      auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
      found[i].clear();
      lost[i] = branches_followed;
      if (source_of(object) != Branch_source::kept) continue;
      kept_objects.push_back(i);
      kept_due.push_back(object->next_kept_branch_due());
    }
    std::vector<size_t> due;  // places in kept_objects
    std::vector<size_t> read;  // the objects read in this pass
    while (take_growth(grown)) {
      scan.level = stub_scan_level_;
      for (size_t i : read) {
        found[i].clear();
        lost[i] = branches_followed;
      }
      due.clear();
      read.clear();
      for (size_t k = 0; k < kept_objects.size(); ++k)
        if (kept_due[k] <= scan.level) {
          due.push_back(k);
          read.push_back(kept_objects[k]);
        }
      // A pass that reads a few objects is not worth the threads.
      if (read.size() < 64) {
        for (size_t i : read) read_object(scan, i);
      } else {
        collect(scan, true, false);
      }
      for (size_t k : due)
        kept_due[k] =
            static_cast<Arm_relobj<big>*>(relobjs[kept_objects[k]])->next_kept_branch_due();
      if (left_a_stub()) {
        start_stub_passes_again(objects);
        return;
      }
      if (std::find(lost.begin(), lost.end(), branch_beyond_moves) != lost.end()) {
        // What this pass looked at is looked at again, at the layout.
        stub_scan_all_due_next_ = true;
        break;
      }
      for (size_t i : read) apply_object(i);
      grown = size_first_grown();
      if (grown == tables.size()) break;
    }
  };
  if (grown < tables.size()) {
    if (keeping) pass_without_layouts();
    return true;
  }
  if (keeping) {
    // A kept branch that needs a stub sets its destination only now, at
    // the last layout: of the kept branches a stub was taken for, the
    // last in the order of a pass sets it again here, as if every one
    // did.  (The other objects' items of this pass stand as they are.)
    for (size_t i = 0; i < relobjs.size(); ++i)
      if (source_of(static_cast<Arm_relobj<big>*>(relobjs[i])) == Branch_source::kept)
        found[i].clear();
    for (const Stub_table<big>* table : tables)
      for (const Reloc_stub* stub : table->reloc_stubs())
        if (stub->last_kept_object() != Reloc_stub::no_kept_branch)
          static_cast<Arm_relobj<big>*>(relobjs[stub->last_kept_object()])
              ->listed_kept_branches()
              .push_back(stub->last_kept_branch());
    for (Relobj* base : relobjs) {
      std::vector<uint32_t>& listed = static_cast<Arm_relobj<big>*>(base)->listed_kept_branches();
      std::sort(listed.begin(), listed.end());
    }
    scan.listed = true;
    collect(scan, true, true);
    for (size_t i = 0; i < relobjs.size(); ++i) {
      if (lost[i] != branches_followed) vantor_fail("relax_section");
      auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
      for (const Stub_scan_item& item : found[i].items)
        if (item.kind == Stub_scan_item::branch)
          scan_reloc_for_stub(item.r_type, item.gsym, object, item.shndx, item.r_sym, item.stub,
                              item.destination, item.addend, item.place);
    }
    forget_kept_branches(objects);
  } else {
    // (The relocation scan's records.)
    forget_kept_branches(objects);
  }
  for (Stub_table<big>* table : stub_tables()) table->finalize_stubs(nullptr);
  return false;
}

template <bool big>
void Target_arm<big>::start_stub_passes_again(Input_object_list* objects) {
  for (Stub_table<big>* table : stub_tables()) table->remove_all_stubs();
  forget_kept_branches(objects);
  stub_scan_keeps_nothing_ = true;
}

template <bool big>
void Target_arm<big>::forget_kept_branches(Input_object_list* objects) {
  for (Relobj* base : objects->relobjs()) {
    auto* object = static_cast<Arm_relobj<big>*>(base);
    Arm_kept_branches().swap(object->kept_branches());
    std::vector<uint32_t>().swap(object->listed_kept_branches());
    object->branch_keeping() = Arm_relobj<big>::branches_not_kept_yet;
    object->next_kept_branch_due() = 0;
  }
  Arm_branch_store::release_all();
  std::vector<uint64_t>().swap(stub_scan_addresses_);
  std::vector<uint64_t>().swap(stub_scan_new_addresses_);
  stub_scan_level_ = 0;
  stub_scan_growth_.clear();
  stub_scan_all_due_next_ = false;
}

template <bool big>
void Arm_relobj<big>::make_plain_local_values() {
  // Merged sections up to this size get a table of their pieces' places.
  constexpr uint32_t table_limit = 1u << 16;
  unsigned local_count = this->local_symbol_count();
  plain_local_values_.assign(local_count, 0);
  merged_local_tables_.clear();
  merged_local_addresses_.clear();
  for (unsigned i = 0; i < local_count; ++i) {
    const Local_symbol_value<32>& lv = this->local_symbol(i);
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    if (lv.is_ifunc_symbol() || i >= thumb_function_bits_.size() || thumb_function_bits_[i])
      continue;
    if (ordinary && shndx != 0 &&
        (shndx >= this->output_section_count() ||
         !is_real_output_section(this->output_section(shndx))))
      continue;
    if (!lv.has_output_value()) {
      const Merged_section_value<32>* merged = lv.merged_symbol_value();
      const Section_merge_map* map = this->input_merge_map(shndx);
      if (map == nullptr || !map->sorted() || map->entries().empty()) continue;
      const Merge_map_entry& last = map->entries().back();
      uint64_t end = static_cast<uint64_t>(last.input_offset) + last.length;
      uint32_t from = merged->input_value();
      if (map->entries().front().input_offset < 0 || end > table_limit || from >= end) continue;
      size_t base = merged_local_addresses_.size();
      merged_local_addresses_.resize(base + end, no_merged_address);
      uint32_t* t = merged_local_addresses_.data() + base;
      uint32_t start = merged->output_start();
      for (const Merge_map_entry& e : map->entries())
        for (uint64_t k = 0; k < e.length; ++k)
          t[e.input_offset + k] =
              e.output_offset == -1 ? 0 : static_cast<uint32_t>(start + e.output_offset + k);
      // The general path first asks the symbol's own place.
      if (t[from] == no_merged_address) {
        merged_local_addresses_.resize(base);
        continue;
      }
      plain_local_values_[i] = merged_local | merged_local_tables_.size();
      merged_local_tables_.push_back(Merged_local_table{from, static_cast<uint32_t>(end),
                                                        static_cast<uint32_t>(base)});
      continue;
    }
    plain_local_values_[i] = plain_local | lv.value();
  }
}

template <bool big>
void Arm_relobj<big>::make_plain_global_values(Global_symbol_table* symtab) {
  const std::vector<Global_symbol*>& globals = this->global_symbols();
  plain_global_values_.assign(globals.size(), Plain_global{0, 0, 0});
  // The symbols are spread over the heap: each is loaded a few ahead.
  constexpr size_t ahead = 8;
  auto prefetch = [&](size_t i) {
    if (i < globals.size() && globals[i] != nullptr) prefetch_symbol(globals[i]);
  };
  // Outside a shared object nothing defined here is preemptible.
  const bool shared = parameters->options().shared();
  for (size_t i = 0; i < ahead; ++i) prefetch(i);
  for (size_t i = 0; i < globals.size(); ++i) {
    prefetch(i + ahead);
    if (globals[i] == nullptr) continue;
    const auto* g = static_cast<const Sized_global_symbol<32>*>(
        symtab->resolve_forwards(globals[i]));
    if (g->is_undefined() || g->has_warning()) continue;
    bool from_dynobj = g->is_from_dynobj();
    if (g->visibility() != elf::STV_DEFAULT && from_dynobj) continue;
    Plain_global& p = plain_global_values_[i];
    p.value = g->value();
    if (g->has_got_offset(GOT_TYPE_STANDARD)) {
      p.got_offset = g->got_offset(GOT_TYPE_STANDARD);
      p.flags |= plain_got_global;
    }
    unsigned type = g->type();
    bool thumb = type == elf::STT_ARM_TFUNC ||
                 (type == elf::STT_FUNC && g->is_defined() && (p.value & 1) != 0);
    if (g->is_defined() && !from_dynobj && !g->has_plt_offset() && !thumb &&
        type != elf::STT_TLS && type != elf::STT_ZOV_IFUNC && !(shared && g->is_preemptible()))
      p.flags |= plain_global;
  }
}

template <bool big>
void Arm_relobj<big>::do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout,
                                           const unsigned char* headers, Output_image_file* of,
                                           Output_view_table* views) {
  // A merged exidx section's view is its whole output section: its kept
  // entries go to their place there before they are relocated.
  for (const auto& [shndx, merged] : merged_exidx_sections_) {
    if (shndx >= views->size()) continue;
    const Section_output_view& v = (*views)[shndx];
    const std::vector<unsigned char>& bytes = merged->contents();
    if (v.view == nullptr || !v.is_input_output_view || bytes.empty()) continue;
    uint64_t at = merged->address() - v.address;
    if (at > v.view_size || bytes.size() > v.view_size - at) vantor_fail("do_relocate_sections");
    memcpy(v.view + at, bytes.data(), bytes.size());
  }
  // The tables live in each thread's own vectors, lent to the object being
  // relocated and taken back after: the threads share one heap, and tables
  // asked of it and given back for each object had them queue on its lock.
  struct Lent_tables {
    std::vector<uint64_t> locals;
    std::vector<Merged_local_table> merged_tables;
    std::vector<uint32_t> merged_addresses;
    std::vector<Plain_global> globals;
  };
  thread_local Lent_tables lent;
  auto swap_tables = [&] {
    plain_local_values_.swap(lent.locals);
    merged_local_tables_.swap(lent.merged_tables);
    merged_local_addresses_.swap(lent.merged_addresses);
    plain_global_values_.swap(lent.globals);
  };
  swap_tables();
  make_plain_local_values();
  make_plain_global_values(symtab);
  Base::do_relocate_sections(symtab, layout, headers, of, views);
  swap_tables();
  if (parameters->options().relocatable()) return;
  Target_arm<big>* target = Target_arm<big>::default_target();
  if (target == nullptr) vantor_fail("do_relocate_sections");
  for (unsigned i = 1; i < this->shnum() && i < views->size(); ++i) {
    const Section_output_view& v = (*views)[i];
    if (v.view == nullptr || v.is_input_output_view) continue;
    Stub_table<big>* table = stub_table(i);
    const Arm_input_section<big>* owner = nullptr;
    bool cortex_a8_fixup = false;
    if (table != nullptr) {
      const Arm_input_section<big>* o = table->owner_section();
      if (o != nullptr && o->object() == this && o->shndx() == i) owner = o;
      for (const auto& [address, stub] : table->cortex_a8_stubs())
        if (stub->object() == this && stub->shndx() == i) cortex_a8_fixup = true;
    }
    if (owner == nullptr && !cortex_a8_fixup && !parameters->options().be8()) continue;
    Relocation_context<32, big> context;
    context.symtab = symtab;
    context.layout = layout;
    context.object = this;
    context.data_shndx = i;
    finish_relocated_section(target, &context, this->output_section(i), owner, cortex_a8_fixup,
                             v.view, v.address, v.view_size);
  }
}

// ---------------------------------------------------------------- BE8

void convert_code_to_be8(const Arm_mapping_symbols& mapping_symbols, unsigned shndx,
                         unsigned char* view, uint64_t size) {
  const auto symbols = mapping_symbols.of_section(shndx);
  for (size_t k = 0; k < symbols.size(); ++k) {
    char kind = symbols[k].kind;
    uint64_t start = symbols[k].offset;
    uint64_t end = k + 1 < symbols.size() ? symbols[k + 1].offset : size;
    if (kind == 'd' || start >= end || end > size) continue;
    unsigned unit = kind == 'a' ? 4 : 2;
    for (uint64_t i = start; i + unit <= end; i += unit) std::reverse(view + i, view + i + unit);
  }
}

#define INSTANTIATE(big)                                                                          \
  template Arm_stub_settings arm_stub_settings<big>(const Target_arm<big>&);                      \
  template bool Target_arm<big>::find_branch_stub(const Arm_branch_stub_query&, Arm_found_stub*)  \
      const;                                                                                      \
  template uint32_t Target_arm<big>::v4bx_veneer_address(const Relobj*, unsigned, unsigned)       \
      const;                                                                                      \
  template Reloc_stub* Target_arm<big>::scan_reloc_for_stub(unsigned, const Global_symbol*,       \
                                                            Arm_relobj<big>*, unsigned, unsigned, \
                                                            unsigned, uint32_t, int32_t,          \
                                                            uint32_t, bool);                      \
  template void scan_sections_for_stubs<big>(Target_arm<big>*, Arm_relobj<big>*,                  \
                                             Global_symbol_table*);                               \
  template void record_branches_for_stubs<big>(Target_arm<big>*, Arm_relobj<big>*,                \
                                               Global_symbol_table*, const Reloc_section_set&,    \
                                               Output_layout*);                                   \
  template bool Target_arm<big>::calls_likely_reach(const Output_layout*, bool);                  \
  template class Arm_input_section<big>;                                                          \
  template void Arm_relobj<big>::do_relocate_sections(Global_symbol_table*, Output_layout*,       \
                                                      const unsigned char*, Output_image_file*,   \
                                                      Output_view_table*);                        \
  template void create_stub_groups<big>(Target_arm<big>*, Output_layout*);                        \
  template void place_stub_tables<big>(Target_arm<big>*);                                         \
  template bool Target_arm<big>::relax(int, Input_object_list*, Global_symbol_table*,             \
                                       Output_layout*, const Task*);                              \
  template void finish_relocated_section<big>(Target_arm<big>*, const Relocation_context<32, big>*, \
                                              Output_section*, const Arm_input_section<big>*, bool, \
                                              unsigned char*, uint64_t, uint64_t);                 \
  template std::vector<Cortex_a8_candidate> scan_span_for_cortex_a8_erratum<big>(                 \
      const unsigned char*, uint32_t, uint32_t, uint32_t, bool,                                   \
      const std::function<const Cortex_a8_branch_record*(uint32_t)>&);

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
