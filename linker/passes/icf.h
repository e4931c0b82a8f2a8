// Identical-code folding: the folder that keeps, for each candidate text
// section, the relocations the walk of --gc-sections and --icf records and
// the sections whose address is taken, then folds the candidates whose
// bytes and relocations match.  How the walk's records are made, and when,
// is told in gc.h.
#ifndef VANTOR_ICF_H
#define VANTOR_ICF_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gc.h"

namespace vantor {

class Global_symbol;
class Global_symbol_table;
class Input_object_list;
class Relobj;
class Task;

class Identical_code_folder {
 public:
  // One relocation of a tracked section.
  struct Reloc_record {
    Relobj* object;         // the target section's object, or null for none
    unsigned shndx;         // the target section
    uint32_t size;          // bytes the relocation patches; 0 when unknown
    Global_symbol* symbol;  // null for a local symbol
    int64_t value, addend;  // the symbol's value
    uint64_t offset;
    Section_ref section() const { return Section_ref{object, shndx}; }
  };
  // The relocations of one tracked section, in entry order, packed: most
  // fields are small numbers or repeat what the section or the symbol
  // already tells (a million relocations are common in a large link).
  class Reloc_info {
   public:
    // Room for n more records.
    void reserve_more(size_t n) {
      if (unpacked_ != nullptr)
        unpacked_->reserve(unpacked_->size() + n);
      else
        bytes_.reserve(bytes_.size() + n * 14);
    }
    void add(Section_ref section, Global_symbol* symbol, int64_t value, int64_t addend,
             uint64_t offset, uint32_t size) {
      // (Records made again for a key, one per relocation, come here.)
      if (unpacked_ != nullptr)
        unpacked_->push_back(
            Reloc_record{section.object, section.shndx, size, symbol, value, addend, offset});
      else
        add_packed(section, symbol, value, addend, offset, size);
    }
    size_t size() const { return count_; }
    // The records, unpacked.
    std::vector<Reloc_record> records() const;
    void records(std::vector<Reloc_record>* out) const;
    // Replaces the records.
    void assign(const std::vector<Reloc_record>& records);

   private:
    friend class Identical_code_folder;
    void add_packed(Section_ref section, Global_symbol* symbol, int64_t value, int64_t addend,
                    uint64_t offset, uint32_t size);
    Relobj* owner_ = nullptr;  // the tracked section's object
    // Where records made again for the folder go, unpacked; null for the
    // packed records of a walk.
    std::vector<Reloc_record>* unpacked_ = nullptr;
    std::vector<unsigned char> bytes_;
    size_t count_ = 0;
    uint64_t last_offset_ = 0;
  };
  using Reloc_info_map = std::unordered_map<Section_ref, Reloc_info, Section_ref_hash>;

  // The record of the section, created empty on first use, asked for by
  // the walk of the section's own object.  The reference stays valid while
  // other records are created.
  Reloc_info& reloc_info_for(Relobj* object, unsigned shndx) {
    auto p = walk_records_.find(object);
    if (p != walk_records_.end()) {
      // (Only this object's walk makes these.)
      Reloc_info& info = p->second.records[shndx];
      info.owner_ = object;
      return info;
    }
    Lock_guard hold(tables_lock_);
    Reloc_info& info = reloc_info_[Section_ref{object, shndx}];
    info.owner_ = object;
    return info;
  }
  // Makes an object's tables for its walk (the relocation records of its
  // sections, and with --icf=safe the marks of the sections whose address
  // is taken): every object is added before the walks start, which then
  // record without a lock.
  void add_object(Relobj* object);
  // The section's address may be taken as a function pointer: --icf=safe
  // leaves it unfolded.
  void mark_address_taken(Relobj* object, unsigned shndx) {
    auto p = walk_records_.find(object);
    if (p != walk_records_.end() && shndx < p->second.taken.size()) {
      std::atomic_ref<uint8_t>(p->second.taken[shndx]).store(1, std::memory_order_relaxed);
      return;
    }
    // (An object added late, or an index past its sections.)
    Lock_guard hold(tables_lock_);
    address_taken_.insert(Section_ref{object, shndx});
  }
  // These once the walks are done.
  bool is_address_taken(Relobj* object, unsigned shndx) const {
    return address_taken().count(Section_ref{object, shndx}) != 0;
  }
  const Reloc_info_map& reloc_info() const {
    settle_walk_records();
    return reloc_info_;
  }
  // The relocation records of a text section as the folder sees them
  // (made again, or the walk's), before the folding; false for none.
  bool section_records(Global_symbol_table* symtab, Relobj* object, unsigned shndx,
                       std::vector<Reloc_record>* out) {
    symtab_ = symtab;
    settle_walk_records();
    Reloc_info* stored = nullptr;
    bool found = candidate_records(Section_ref{object, shndx}, &scratch_, &stored);
    *out = scratch_.records;
    return found;
  }
  const Section_ref_set& address_taken() const;

  // The folding, once the collection (if any) is done; `task` holds the
  // objects' files while their sections are read.
  void fold_identical_sections(Input_object_list* objects, Global_symbol_table* symtab,
                               Task* task);
  bool is_ready() const { return ready_; }
  bool section_was_folded(Relobj* object, unsigned shndx) const;
  // The section that stands for a candidate (itself when it is kept).
  Section_ref get_folded_section(Relobj* object, unsigned shndx) const;
  // A candidate folded into another stands for itself again.
  void keep_section_unfolded(Relobj* object, unsigned shndx);

 private:
  struct Candidate_state;
  // What keying one candidate uses of its own, one for each thread that
  // keys: the records made again, and the first relocation section of each
  // section of the object they were last made for.
  struct Key_scratch {
    Reloc_info remade;
    Relobj* entries_object = nullptr;
    std::vector<unsigned> first_entry;
    bool entries_repeat = false;
    bool records_unknown = false;  // the last candidate's could not be had
    std::vector<Reloc_record> records;  // one section's, unpacked
  };
  // The candidates in runs of one object each, as [begin, end) pairs.
  std::vector<std::pair<unsigned, unsigned>> object_runs() const;
  // Whether a run's object shares its file: such runs are keyed one at a
  // time.
  std::function<bool(size_t)> alone_run(const std::vector<std::pair<unsigned, unsigned>>& runs) const;
  void mark_unique_hashes(std::vector<Candidate_state>* state, bool first_pass, Task* task);
  // The first pass's fixed keys of the candidates not done: their hashes,
  // and the candidates their relocations refer to, into `targets_`.  With
  // threads the objects' candidates are keyed at once, each object's on one
  // thread, when no key reads another object's sections.
  void key_first_pass(std::vector<Candidate_state>* state, Task* task);
  // The parts of a candidate's key: the fixed part, which no folding
  // changes, and the variable part, the kept numbers of the candidates its
  // relocations refer to.  The first making of the fixed part (with
  // `settle`) moves the relocations' targets to the code they stand for and
  // appends the candidates they refer to.
  class File_holds;
  class Key_sink;
  void fixed_key(unsigned j, File_holds* holds, Key_scratch* scratch, Key_sink* fixed,
                 std::vector<unsigned>* settle = nullptr);
  void variable_key(const Candidate_state& c, std::vector<unsigned>* key) const;
  // The relocation records of a candidate, into the scratch's `records`:
  // made again by the back end from the object's relocations, or unpacked
  // from the walk's (then `stored` points to them).  False when the section
  // has none.
  bool candidate_records(Section_ref self, Key_scratch* scratch, Reloc_info** stored);

  Lock_handle tables_lock_;  // for the two below, while the walks record
  mutable Reloc_info_map reloc_info_;
  mutable Section_ref_set address_taken_;
  // What each object's walk records without a lock: moved to the two above
  // once the walks are done.
  struct Walk_records {
    std::unordered_map<unsigned, Reloc_info> records;  // by section index
    std::vector<uint8_t> taken;                        // by section index
  };
  mutable std::unordered_map<Relobj*, Walk_records> walk_records_;
  void settle_walk_records() const;
  // Whether a relocation target is a merge section, as the keys learn it.
  using Merge_target_map = std::unordered_map<Section_ref, bool, Section_ref_hash>;
  Merge_target_map merge_targets_;
  std::vector<Section_ref> candidates_;
  // The candidate number of a section, or no_candidate.
  static constexpr unsigned no_candidate = ~0u;
  unsigned candidate_number(const Relobj* object, unsigned shndx) const;
  // Per object, by section index; each object points to its own.
  std::unordered_map<Relobj*, std::vector<unsigned>> candidate_numbers_;
  std::vector<unsigned> kept_;
  // The candidates' targets and stored keys (see Candidate_state).
  std::vector<unsigned> targets_, keys_;
  Global_symbol_table* symtab_ = nullptr;
  Key_scratch scratch_;  // the calling thread's
  size_t folded_count_ = 0;
  bool ready_ = false;
};

}  // namespace vantor

#endif
