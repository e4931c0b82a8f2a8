// Inner working of libozmo's linking half, shared by the src/link_*.cc files.
#ifndef VELMOR_OZMO_LINK_INTERNAL_H
#define VELMOR_OZMO_LINK_INTERNAL_H

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elf/byteorder.h"
#include "internal.h"
#include "ozmo/link.h"
#include "work_pool.h"

// A PHDRS entry of the script.
struct Link_phdr {
  unsigned long type;
  bool flags_valid;
  uint32_t flags;
  bool at_valid;
  ozmo_vma at;
  bool includes_filehdr, includes_phdrs;
  std::vector<ozmo_section*> sections;
};

// What the library keeps about one link output (ozmo_internal::link_output).
struct Link_output {
  std::vector<Link_phdr> phdrs;
  ozmo_size phdr_size = 0;      // bytes of program headers the layout leaves room for
  ozmo_section* build_id = nullptr;
  const char* build_id_style = nullptr;
  bool (*write_build_id)(ozmo*) = nullptr;
  ozmo_elf32_arm_params arm{};
  bool arm_params_set = false;
  int byteswap_code = 0;
  bool flags_merged = false;     // the first ARM input's header flags are the output's
  bool attrs_merged = false;     // an input's build attributes reached the output
  bool ehdr_start_defined = false;  // __ehdr_start is the link's, at the segments' address
  std::vector<std::vector<ozmo_reloc*>> reloc_lists;  // --emit-relocs: a final link's relocations per section
  // A relocatable output's relocations per section, as the writer puts them
  // out (ELF32 only: the place fits 32 bits, the type 8).  A link keeps
  // millions: a record is 12 bytes, the slot of its symbol sharing a word
  // with the type (a slot's address fits 56 bits on every host; fits()).
  struct Kept_reloc {
    uint32_t address;
    uint32_t slot_and_type[2];  // the low and high halves of slot << 8 | type
    Kept_reloc(ozmo_symbol** slot, uint32_t place, unsigned type) : address(place) {
      uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slot)) << 8 | (type & 0xffu);
      slot_and_type[0] = static_cast<uint32_t>(v);
      slot_and_type[1] = static_cast<uint32_t>(v >> 32);
    }
    static bool fits(ozmo_symbol** slot) {
      return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slot)) >> 56) == 0;
    }
    uint64_t word() const { return uint64_t(slot_and_type[1]) << 32 | slot_and_type[0]; }
    ozmo_symbol** symbol_slot() const { return reinterpret_cast<ozmo_symbol**>(static_cast<uintptr_t>(word() >> 8)); }
    // A record against an output section's own symbol names the section
    // (the slot's low bit set; sections and slots are aligned): the writer
    // knows the section symbol's index, and the section needs no symbol.
    static ozmo_symbol** section_slot(const ozmo_section* osec) {
      return reinterpret_cast<ozmo_symbol**>(reinterpret_cast<uintptr_t>(osec) | 1);
    }
    static const ozmo_section* slot_section(ozmo_symbol* const* slot) {
      uintptr_t v = reinterpret_cast<uintptr_t>(slot);
      return v & 1 ? reinterpret_cast<const ozmo_section*>(v & ~uintptr_t(1)) : nullptr;
    }
    unsigned type() const { return static_cast<unsigned>(word() & 0xffu); }
  };
  // The addends are kept beside the list, and only once one is not 0 (RELA
  // inputs; a REL addend stays in the section): most links have millions of
  // relocations and no addend to keep.
  // Once its output section is made, a section's records move to the end
  // of kept_stream (first, in_stream of them there); list holds those
  // still to move (none once they have: a relocatable link has a record
  // of these for each output section).
  struct Kept_relocs {
    ozmo_section* osec;
    std::unique_ptr<std::vector<Kept_reloc>> list;
    // (none while every addend is 0)
    std::unique_ptr<std::vector<int64_t>> addends;
    uint32_t first = 0, in_stream = 0;
    void push(const Kept_reloc& r, int64_t addend) {
      if (addend && !addends) addends = std::make_unique<std::vector<int64_t>>(size(), 0);
      if (addends) addends->push_back(addend);
      if (!list) list = std::make_unique<std::vector<Kept_reloc>>();
      list->push_back(r);
    }
    size_t listed() const { return list ? list->size() : 0; }
    size_t size() const { return in_stream + listed(); }
    int64_t addend(size_t i) const { return addends ? (*addends)[i] : 0; }
  };
  std::vector<Kept_relocs> kept_relocs;
  // The kept records of every output section one after another, in the
  // order the writer puts them out: all but the last few go to the scratch
  // file (a relocatable link keeps millions), as a megabyte at a time.
  struct Kept_stream {
    static constexpr size_t kChunk = (size_t(1) << 20) / sizeof(Kept_reloc);
    std::vector<Kept_reloc> tail;    // the records after those in the file
    size_t in_file = 0;              // records in the scratch file, kChunk at each of chunk_at
    std::vector<uint64_t> chunk_at;
    std::vector<Kept_reloc> window;  // records read back (window_first on)
    size_t window_first = 0;
    size_t size() const { return in_file + tail.size(); }
  } kept_stream;
  // Appends n records to kept_stream; false when the scratch file cannot
  // take them.
  bool kept_append(const Kept_reloc* p, size_t n);
  // Records first..first+n of kept_stream, valid until the next call (none
  // when they cannot be read back).
  const Kept_reloc* kept_records(size_t first, size_t n);
  // A relocatable output's section made of its inputs' bytes where they
  // are (an input's own, or its copy where relocations changed it): the
  // writer puts the pieces out at their offsets in the section.
  // A piece whose bytes a relocation changed is a copy in the scratch file
  // (at spilled) when there is one.
  static constexpr uint64_t kNotSpilled = ~uint64_t(0);
  struct Gathered_piece {
    ozmo_size offset;
    const unsigned char* data;
    ozmo_size size;
    const ozmo* owner;  // the input the bytes are read from (data: its own)
    uint64_t spilled = kNotSpilled;
  };
  struct Gathered {
    ozmo_section* osec;
    std::vector<Gathered_piece> pieces;
  };
  std::vector<Gathered> gathered;
  // A final link's large output sections whose bytes are final once their
  // inputs are copied and relocated go out as each is made, instead of all
  // staying in memory until the output is written: straight into the
  // output at the offset the writer will give them (placed), or, where
  // that offset is not known yet, to a scratch file (unnamed, beside the
  // output) that the writer copies them from.
  // The link orders of the output's sections (a link of many sections has
  // hundreds of thousands): the final link is their last reader, and they
  // go when it ends.
  ozmo_impl::Block_pool orders{size_t(1) << 20};
  int spill_fd = -1;
  bool spill_tried = false;
  uint64_t spill_size = 0;
  std::unordered_map<const ozmo_section*, uint64_t> spilled;  // where each one's bytes start in it
  // Sections were placed in the output over what the file held: its
  // closing does not empty it first, and cuts it where the writer ends.
  bool output_in_place = false;
  std::unordered_map<const ozmo_section*, uint64_t> placed;  // the file offset of each one's bytes
  // A relocatable link reads its inputs' mapped bytes as it makes the output
  // sections and again as the writer puts them out, mostly one input after
  // another: once another one is read, the pages of the input read last
  // go back, unless it is read again later and the inputs kept so far
  // leave it room in ozmo_set_mapped_input_budget (an input given back and
  // read once more is read from the file again).  None goes back for good
  // while it may be read again; the last read (none) gives back them all.
  const ozmo* reading = nullptr;
  void read_input(const ozmo* f);
  // The inputs the reader will read from now on, in order: each one goes
  // back after its last read.  (Without a plan, any input may be read again.)
  void plan_reads(const std::vector<const ozmo*>& order);
  std::unordered_map<const ozmo*, uint32_t> reads_ahead;  // the reads of each planned input still to come
  std::unordered_set<const ozmo*> kept;
  uint64_t kept_bytes = 0;
  void leave_input(const ozmo* f);
  // The mapped inputs' bytes by address (a relocatable link's), so that the
  // writer knows which input a section's bytes are read from once the link
  // orders are gone.
  struct Mapped_input {
    const unsigned char* begin;
    const unsigned char* end;
    const ozmo* file;
  };
  std::vector<Mapped_input> mapped_inputs;
  void note_mapped_inputs(const ozmo* first);
  // The input whose mapped bytes p is in, none when it is in none.
  const ozmo* input_holding(const unsigned char* p) const;
  ~Link_output();
};

// A veneer: where it is and the state it is entered in.
struct Arm_stub {
  ozmo_section* section;        // in the stub file
  ozmo_vma offset;
  uint32_t destination;         // with the Thumb bit
  bool thumb;                   // entered in Thumb state
  int v4bx_reg = -1;            // --fix-v4bx-interworking: the register of the BX it stands in for
  uint32_t split_ldm = 0;       // --fix-stm32l4xx-629360: the LDM it loads in two (halfwords high, low)
  uint32_t vfp_insn = 0;        // --vfp11-denorm-fix: the ARM VFP instruction it executes
  // --fix-cortex-a8: the branch it stands in for (a Thumb_branch of
  // link_arm.h, 0 for other veneers): B<c>.W, B.W, BL or BLX; for B<c>.W
  // its condition and the address after the branch, where the veneer returns
  // when the condition fails.
  uint8_t a8_form = 0;
  uint32_t a8_cond = 0;
  uint32_t a8_back = 0;
};

struct Dyn_state;  // the dynamic side of a link (link_dynamic.cc)

// What the library keeps about one link (ozmo_link_hash_table::internal).
// A merged input section (link_merge.cc): the section that holds its
// entries now, and where each of its entries went (its offset there, by
// the entry's first offset here, ascending).
struct Merged_section {
  ozmo_section* holder = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
};

// The veneers the stub sizer gave branches, by the branch's place (input
// section, offset): each section's in one run of a shared array, by
// offset, as a large link has hundreds of thousands.  Filled by the sizer
// in order, read on any thread after.
class Branch_stubs {
 public:
  struct Entry {
    ozmo_vma offset;
    size_t index;  // in Link_state::stubs
  };
  // Whether any branch of is has a veneer.
  bool any_in(const ozmo_section* is) const { return run_of(is) != 0; }
  // The veneer of the branch at offset of is, or none.
  const size_t* find(const ozmo_section* is, ozmo_vma offset) const {
    uint32_t k = run_of(is);
    if (!k) return nullptr;
    const Run& r = runs_[k - 1];
    const Entry* first = entries_.data() + r.start;
    const Entry* at = std::lower_bound(first, first + r.count, offset,
                                       [](const Entry& e, ozmo_vma o) { return e.offset < o; });
    return at != first + r.count && at->offset == offset ? &at->index : nullptr;
  }
  // Gives branches of is veneers: more holds offsets none of which has one.
  void add(const ozmo_section* is, std::vector<Entry>& more);
  // Room for n more without moving the others.
  void reserve(size_t n) {
    if (entries_.capacity() - entries_.size() < n) entries_.reserve(std::max(2 * entries_.capacity(), entries_.size() + n));
  }

 private:
  struct Run {
    size_t start;
    uint32_t count;
  };
  uint32_t run_of(const ozmo_section* is) const {
    size_t id = static_cast<size_t>(is->id);
    return id < run_of_.size() ? run_of_[id] : 0;
  }
  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  std::vector<uint32_t> run_of_;  // by section id: 1 + its run, 0 for none
};

struct Link_state {
  // Veneers by branch (input section, offset) and by destination.
  Branch_stubs branch_stubs;
  std::vector<Arm_stub> stubs;
  // Branches without a relocation that the final link points at a veneer
  // (the Cortex-A8 erratum scan): offset in the input section, veneer.
  std::unordered_map<const ozmo_section*, std::vector<std::pair<ozmo_vma, size_t>>> code_patches;
  ozmo* stub_file = nullptr;
  std::vector<ozmo_section*> code_sections;  // elf32_arm_next_input_section, in layout order
  std::shared_ptr<void> stub_record;         // the stub sizer's bookkeeping (link_stubs.cc)
  // Link warnings of symbols (".zov.warning.SYM"), and the files already warned.
  std::unordered_map<const ozmo_link_hash_entry*, std::string> warnings;
  std::unordered_set<std::string> warned;
  // Per input: the hash entry of each of its symbols (by position), none for locals.
  std::unordered_map<const ozmo*, std::vector<ozmo_link_hash_entry*>> sym_hashes;
  // Per archive: the members already pulled in (by header offset).
  std::unordered_map<const ozmo*, std::unordered_set<ozmo_file_ptr>> included;
  // Shared libraries, PLT, GOT and dynamic sections (none before the first input).
  std::shared_ptr<Dyn_state> dyn;
  // Exception-index tables that lost merged entries: each entry's new index
  // (-1: dropped), by table, with the table's size before the edit.
  struct Exidx_edit {
    uint64_t original_size = 0;
    std::vector<int32_t> new_index;  // empty: none is kept
  };
  // (by section id: a link can have an edit for most of its tables)
  const Exidx_edit* exidx_edit(const ozmo_section* table) const {
    size_t id = static_cast<size_t>(table->id);
    static const Exidx_edit none_kept;
    if (id >= exidx_edit_of.size() || !exidx_edit_of[id]) return nullptr;
    return exidx_edit_of[id] < 0 ? &none_kept : &exidx_edit_list[static_cast<size_t>(exidx_edit_of[id] - 1)];
  }
  void set_exidx_edit(const ozmo_section* table, Exidx_edit edit) {
    size_t id = static_cast<size_t>(table->id);
    if (id >= exidx_edit_of.size()) exidx_edit_of.resize(std::max(id + 1, size_t(ozmo_sections_made())));
    if (edit.new_index.empty()) {
      exidx_edit_of[id] = -1;
      return;
    }
    exidx_edit_list.push_back(std::move(edit));
    exidx_edit_of[id] = static_cast<int32_t>(exidx_edit_list.size());
  }
  std::vector<int32_t> exidx_edit_of;  // 0 none, -1 none kept, else 1 + the edit's index in the list
  std::vector<Exidx_edit> exidx_edit_list;
  // The linker's EXIDX_CANTUNWIND entries: each closes the code section given.
  ozmo_section* exidx_made = nullptr;
  std::vector<const ozmo_section*> exidx_closed;
  bool exidx_fixed = false;
  // The merged mergeable sections of a final link.
  std::unordered_map<const ozmo_section*, Merged_section> merged;
  // Where each input section's relocation records lie in its file, by
  // section id, once found (link_rel_records): offset and count, count
  // kRelGeneral where they need the general reader.
  static constexpr uint32_t kRelUnknown = 0, kRelGeneral = ~0u;
  std::vector<std::pair<uint32_t, uint32_t>> rel_spans;
  // The link's threads, made on first use (link_pool).
  std::unique_ptr<ozmo_impl::Work_pool> pool;
  bool pool_made = false;
};

namespace ozmo_impl {

Link_output* link_output(ozmo* out);
// Whether PLT entries take the long form (--long-plt): four instructions that
// reach a GOT slot anywhere, instead of three that reach 256 MiB.
bool arm_long_plt();
// Whether the output is loaded at an address chosen at run time.
inline bool output_is_pic(const link_record* info) {
  return info->kind == ozmo_link_pie || info->kind == ozmo_link_shared;
}
Link_state* link_state(link_record* info);
void free_link_state(ozmo_link_hash_table* table);
// The threads of the link for work on many inputs at once; none with one
// processor (the work is done in order on the caller's thread).
Work_pool* link_pool(Link_state* st);
// The hash table's entries in pieces of its buckets, each piece's in the
// order ozmo_link_hash_traverse visits them: visit(piece, h) for every
// entry, the pieces on the link's threads.  For visits that change only
// their entry and what is their piece's own (link_hash_pieces of them).
size_t link_hash_pieces(const ozmo_link_hash_table* table);
void link_hash_each(Link_state* st, ozmo_link_hash_table* table,
                    const std::function<void(size_t, ozmo_link_hash_entry*)>& visit);
// Reports "not supported yet" for a dynamic-link operation and fails.
bool link_sorry(const char* what);
// (Both are asked for every relocation, in every pass over them.)
// The address of an input (or output) section in the output.
inline ozmo_vma link_address_of(const ozmo_section* s) {
  if (s == ozmo_abs_section_ptr) return 0;
  if (!s->output_section || s->output_section == s) return s->vma;
  return s->output_section->vma + s->output_offset;
}
// A section that goes nowhere in the output.
inline bool link_discarded(const ozmo_section* s) {
  if (s == ozmo_abs_section_ptr || s == ozmo_und_section_ptr || s == ozmo_com_section_ptr ||
      s == ozmo_ind_section_ptr)
    return false;
  const ozmo_section* o = s->output_section;
  if (o && o != ozmo_abs_section_ptr && !(o->flags & OZMO_SEC_EXCLUDE)) return false;
  // --just-symbols: not output, but its symbols keep their addresses (the
  // file is only read for a section that is not output).
  return !(s->owner && s->owner->just_syms);
}
// The hash entry a relocation's symbol slot of abfd names (none: local).
ozmo_link_hash_entry* link_hash_of(Link_state* st, ozmo* abfd, ozmo_symbol** slot);
// The same in two steps, for many lookups in one file: its entries by symbol
// (none when it has none), then the entry of a symbol slot among them.
const std::vector<ozmo_link_hash_entry*>* link_hashes_of(Link_state* st, const ozmo* abfd);
// (Asked for every relocation.)
inline ozmo_link_hash_entry* link_hash_in(const std::vector<ozmo_link_hash_entry*>* hashes, const ozmo* abfd,
                                          ozmo_symbol** slot) {
  if (!hashes || !abfd->out_symbols || !slot) return nullptr;
  ptrdiff_t i = slot - abfd->out_symbols;
  if (i < 0 || static_cast<size_t>(i) >= hashes->size()) return nullptr;
  ozmo_link_hash_entry* h = (*hashes)[static_cast<size_t>(i)];
  while (h && (h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning)) h = h->u.i.link;
  return h;
}
// Fetches the hash entries that a section's relocations name, and then
// the sections they are defined in, ahead of a pass over them: a code
// section's few relocations mostly name other files' symbols, each entry
// and its section elsewhere in memory.
void link_fetch_targets(const ozmo* abfd, const std::vector<ozmo_link_hash_entry*>* hashes,
                        const std::vector<ozmo_reloc*>& rels, long count);
// The relocations of an input section against abfd's symbols; the count or -1.
long link_read_relocs(ozmo* abfd, ozmo_section* is, std::vector<ozmo_reloc*>* rels);
// The same list for a reading that keeps no pointer past the next one: an
// ELF input's relocations are decoded into *store (the caller's, reused) and
// not kept with the section.
long link_read_relocs_once(ozmo* abfd, ozmo_section* is, std::vector<ozmo_reloc>* store,
                           std::vector<ozmo_reloc*>* rels);
// The relocation records of an input section read where they lie in its
// file: the ELF32 REL records of a relocatable object whose symbols are
// read.  The dynamic scan, the stub sizing and the final link each walk a
// loaded section's records, and none decodes them into a list of its own.
// Record i stands for the relocation link_read_relocs_once would give as
// its i-th (see link_rel_at).
struct Rel_records {
  const unsigned char* at = nullptr;
  uint32_t count = 0;
  uint32_t symbols = 0;  // the reader's symbol table entries: a larger index names none
  bool big = false;
  uint32_t word(const unsigned char* p) const {
    return big ? elf::Big::r32(p) : elf::Little::r32(p);
  }
  uint32_t offset(uint32_t i) const { return word(at + 8 * size_t(i)); }
  uint32_t info(uint32_t i) const { return word(at + 8 * size_t(i) + 4); }
  uint32_t sym(uint32_t i) const {
    uint32_t k = info(i) >> 8;
    return k < symbols ? k : 0;
  }
  unsigned type(uint32_t i) const { return info(i) & 0xff; }
};
// Whether is's records can be read in place (into *recs); otherwise
// link_read_relocs_once reads them.
bool link_rel_records(Link_state* st, ozmo* abfd, ozmo_section* is, Rel_records* recs);
// Record i as the relocation it stands for.
inline void link_rel_at(const ozmo* abfd, const Rel_records& recs, uint32_t i, ozmo_reloc* r) {
  uint32_t k = recs.sym(i);
  r->address = recs.offset(i);
  r->addend = 0;
  r->symbol_slot = k ? &abfd->out_symbols[k - 1] : ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
  r->howto = elf_reloc_howto(const_cast<ozmo*>(abfd), recs.type(i));
}
// link_fetch_targets for records read in place; without sections, the
// hash entries alone (for a pass that reads nothing of their sections).
void link_fetch_targets(const ozmo* abfd, const std::vector<ozmo_link_hash_entry*>* hashes, const Rel_records& recs,
                        bool sections = true);
// What a relocation's symbol resolves to in the output.
struct Link_target {
  enum Kind { defined, weak_undefined, undefined, common } kind = defined;
  uint32_t S = 0;
  bool thumb = false;  // a Thumb function
};
// With st, a symbol that has a PLT entry resolves to it.
Link_target link_resolve(const ozmo_link_hash_entry* h, const ozmo_symbol* y, const Link_state* st = nullptr);
// The mapping symbols of the inputs ('a', 't', 'd') by section, in address order.
using Code_marks = std::unordered_map<const ozmo_section*, std::vector<std::pair<ozmo_vma, char>>>;
Code_marks link_code_marks(link_record* info, bool thumb_sections_only = false);
// The veneer the stub sizer made for the branch at offset of an input section, or none.
const Arm_stub* find_arm_stub(const Link_state* st, const ozmo_section* is, ozmo_vma offset);
// ozmo_close, after the writer: section file offsets, the build-id note.
bool link_after_write(ozmo* out);

// ---- dynamic linking (link_dynamic.cc)
struct Arm_reloc_args;
// Makes the linker's own sections (PLT, GOT, dynamic sections) in the
// first regular input of a final link; they stay empty and are dropped
// unless the link needs them.
bool dyn_make_sections(ozmo* abfd, link_record* info);
// The DT_NEEDED entries and run paths of the shared libraries read so far.
ozmo_link_needed_list* dyn_needed_list(link_record* info);
ozmo_link_runpath_list* dyn_runpath_list(link_record* info);
// The strings of a shared library's dynamic entries with the tag.
std::vector<std::string> dyn_strings(ozmo* f, uint32_t tag);
// A shared library's dynamic symbols join the link.
bool dyn_add_shared(ozmo* abfd, link_record* info);
// A definition from a shared library only (a regular object's overrides it).
bool dyn_defined_in_shared(const ozmo_link_hash_entry* h);
// The version script makes the name local.
bool dyn_version_hides(const link_record* info, const char* name);
// The filter, auxiliary filters and audit libraries the dynamic section
// names (each may be none), before it is sized.
void dyn_name_entries(link_record* info, const char* filter, const char* const* auxiliary, const char* audit,
                      const char* depaudit);
// After the symbols are resolved: the relocations are scanned and the
// dynamic sections sized.
bool dyn_size_sections(ozmo* out, link_record* info, const char* soname, const char* rpath,
                       ozmo_section** interp);
// A relocation's GOT, PLT and dynamic parts for the final link; false when
// the relocation cannot be made in this output (reported).
bool dyn_relocate(link_record* info, ozmo_section* is, ozmo_vma address, unsigned type, ozmo_link_hash_entry* h,
                  const ozmo_symbol* y, Arm_reloc_args* a);
// The addresses dyn_relocate reads (the GOT's, the TLS segment's), found
// once the sections are placed; done by its first call, or before
// relocating on several threads.
void dyn_place(link_record* info);
// The linker-made .plt of the link (none: no PLT).
ozmo_section* link_dyn_plt(const Link_state* st);
// The linker's own exception-index section (made with the dynamic ones).
void link_make_exidx_section(ozmo* abfd, link_record* info);
// Before sizing: the linker's exception-index section leaves a link without tables.
void link_keep_exidx_section(link_record* info);
// Writes the linker's EXIDX_CANTUNWIND entries once addresses are final.
void link_fill_exidx(ozmo* out, link_record* info);
// __ehdr_start, when referenced: the address of the ELF header in the loaded
// image, defined (again) whenever the segments are made, so that a script's
// expression finds it.
void link_define_ehdr_start(ozmo* out, link_record* info);
// The final link's last step: the GOT, PLT and dynamic sections' bytes.
bool dyn_finish(ozmo* out, link_record* info);
// The program headers a dynamic output adds before its loadable ones
// (PT_PHDR, PT_INTERP) and after them (PT_DYNAMIC); 0 when none.
unsigned dyn_segment_count(link_record* info);
void dyn_add_segments(ozmo* out, link_record* info, std::vector<Segment>* segs, uint64_t phdr_size);

// ---- mergeable sections (link_merge.cc)
// Where the place at offset of a merged input section went (the section
// holding it now, and its offset there); false when s was not merged.
bool link_merged_place(const Link_state* st, const ozmo_section* s, ozmo_vma offset, ozmo_section** to,
                       ozmo_vma* at);

// ---- the .zov.hash table (link_zov_hash.cc; the hash is elf::zov_hash)
// The bucket count of a table of count hashed symbols.
unsigned zov_hash_buckets(size_t count);
// The table's bytes for count hashed symbols.
size_t zov_hash_size(size_t count);
// Writes the table: the hashes of the hashed symbols in their .dynsym
// order (by bucket), the first of them at index symndx.
void zov_hash_write(ozmo* out, const std::vector<uint32_t>& hashes, unsigned symndx, unsigned char* p);

}  // namespace ozmo_impl

#endif
