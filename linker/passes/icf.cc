// Identical-code folding: text sections whose bytes and relocations match
// are kept once, and the others stand for the one kept.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "demangle/demangle.h"
#include "diagnostics.h"
#include "dwarf/leb128.h"
#include "elf/byteorder.h"
#include "dirsearch.h"
#include "fileread.h"
#include "icf.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "threads.h"

namespace vantor {

struct Identical_code_folder::Candidate_state {
  // The hash of the fixed part of the key: the part that no folding
  // changes.  The part itself is made again only to confirm a match.
  size_t fixed_hash = 0;
  // The candidates that the tracked relocations refer to, in order, as a
  // run of the folder's `targets_`: the variable part of the key is their
  // kept numbers.  (The fixed part holds each such relocation's values.)
  // The key last put in the table is the same run of `keys_`.
  uint32_t targets_begin = 0, targets_count = 0;
  uint64_t alignment = 0;
  bool done = false;
};

namespace {

// A constructor's or destructor's section, which --icf=safe folds even
// where its address is taken: the name's last part is such a mangled name.
bool is_function_ctor_or_dtor(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) report_internal_error(__FILE__, __LINE__, "is_function_ctor_or_dtor");
  const char* last = name.c_str() + dot;
  if (strncmp(last, "._ZN", 4) != 0 && strncmp(last, "._ZZ", 4) != 0) return false;
  return itanium_ctor_kind(last + 1) != 0 || itanium_dtor_kind(last + 1) != 0;
}

// The hash that sorts keys into buckets before they are compared whole:
// any hash gives the same folding, so a fast one is used.
size_t key_hash(const unsigned char* bytes, size_t size) {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Candidate numbers by hash, in one table open to probing: the numbers of
// one hash are found in turn, and none is ever removed.  (Node-based maps
// cost an allocation and a scattered read per candidate.)
class Hash_slots {
 public:
  explicit Hash_slots(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity <<= 1;
    slots_.assign(capacity, Slot{0, empty});
    mask_ = capacity - 1;
  }
  // The first number of the hash that `accept` takes, or null.
  template <typename Accept>
  unsigned* find(size_t hash, Accept accept) {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.number == empty) return nullptr;
      if (slot.hash == hash && accept(slot.number)) return &slot.number;
    }
  }
  // (At most `count` numbers go in.)
  void insert(size_t hash, unsigned number) {
    size_t i = hash & mask_;
    while (slots_[i].number != empty) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, number};
  }

 private:
  static constexpr unsigned empty = ~0u;
  struct Slot {
    size_t hash;
    unsigned number;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};


// Holds an object's file for as long as the guard lives.
class File_hold {
 public:
  File_hold(Relobj* object, Task* task) : object_(object), task_(task) {
    if (object_->input_file() != nullptr) object_->input_file()->file().lock(task_);
  }
  ~File_hold() {
    if (object_->input_file() != nullptr) object_->input_file()->file().unlock_file(task_);
  }
  File_hold(const File_hold&) = delete;
  File_hold& operator=(const File_hold&) = delete;
  Relobj* object() const { return object_; }

 private:
  Relobj* object_;
  Task* task_;
};

}  // namespace

// Where a fixed key goes: appended to a string, to be compared whole, or
// only mixed into a hash (the first pass keys every candidate, and most keys
// are never compared).  Equal keys give equal hashes either way.
class Identical_code_folder::Key_sink {
 public:
  explicit Key_sink(std::string* out) : out_(out) {}
  void tag(char c) {
    if (out_ != nullptr)
      *out_ += c;
    else
      mix(static_cast<unsigned char>(c));
  }
  // A word's eight bytes, lowest first.
  void word(uint64_t v) {
    if (out_ == nullptr)
      mix(v);
    else
      append_word(v);
  }
  void bytes(const unsigned char* p, size_t n) {
    if (out_ != nullptr)
      out_->append(reinterpret_cast<const char*>(p), n);
    else
      mix(key_hash(p, n));
  }
  size_t hash() const { return static_cast<size_t>(hash_ ^ (hash_ >> 31)); }

 private:
  void mix(uint64_t v) {
    hash_ = (hash_ ^ v) * 0x9e3779b97f4a7c15ull;
    hash_ ^= hash_ >> 29;
  }
  // (Only to confirm a match: kept out of the hashing path.)
  __attribute__((noinline)) void append_word(uint64_t v) {
    char bytes[8];
    for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    out_->append(bytes, 8);
  }
  std::string* out_;
  uint64_t hash_ = 0x243f6a8885a308d3ull;
};

// The files the folder holds now, each once.
class Identical_code_folder::File_holds {
 public:
  explicit File_holds(Task* task) : task_(task) {}
  void ensure(Relobj* object) {
    // (The members of an archive share its file, which is locked once.)
    for (const auto& h : holds_)
      if (h->object() == object ||
          (object->input_file() != nullptr && h->object()->input_file() == object->input_file()))
        return;
    holds_.push_back(std::make_unique<File_hold>(object, task_));
  }
  void release_all() { holds_.clear(); }

 private:
  Task* task_;
  std::vector<std::unique_ptr<File_hold>> holds_;
};

namespace {

bool can_be_preempted(const Global_symbol* s) {
  if (s->is_undefined() || s->is_from_dynobj()) return false;
  return s->is_preemptible();
}

}  // namespace

// ---------------------------------------------------------------- packed records

namespace {

// Flags of a packed record.
enum : unsigned char {
  rec_no_object = 1,      // no target section
  rec_own_object = 2,     // the target is in the tracked section's object
  rec_symbol = 4,         // a global symbol follows
  rec_symbol_object = 8,  // the target is in the symbol's object
  rec_addend = 16,        // a nonzero addend follows
};

void put_pointer(std::vector<unsigned char>* out, const void* p) {
  uintptr_t bits = reinterpret_cast<uintptr_t>(p);
  for (unsigned i = 0; i < sizeof bits; ++i) out->push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

uintptr_t get_pointer(const unsigned char** p) {
  uintptr_t bits = 0;
  for (unsigned i = 0; i < sizeof bits; ++i) bits |= uintptr_t{(*p)[i]} << (8 * i);
  *p += sizeof bits;
  return bits;
}


}  // namespace

void Identical_code_folder::Reloc_info::add_packed(Section_ref section, Global_symbol* symbol,
                                                   int64_t value, int64_t addend, uint64_t offset,
                                                   uint32_t size) {
  unsigned char flags = 0;
  if (section.object == nullptr)
    flags |= rec_no_object;
  else if (section.object == owner_)
    flags |= rec_own_object;
  else if (symbol != nullptr && static_cast<Object*>(section.object) == symbol->object())
    flags |= rec_symbol_object;
  if (symbol != nullptr) flags |= rec_symbol;
  if (addend != 0) flags |= rec_addend;
  bytes_.push_back(flags);
  if ((flags & (rec_no_object | rec_own_object | rec_symbol_object)) == 0) put_pointer(&bytes_, section.object);
  dwarf::append_uleb128(&bytes_, section.shndx);
  if (symbol != nullptr) put_pointer(&bytes_, symbol);
  dwarf::append_sleb128(&bytes_, value);
  if (addend != 0) dwarf::append_sleb128(&bytes_, addend);
  dwarf::append_sleb128(&bytes_, static_cast<int64_t>(offset - last_offset_));
  last_offset_ = offset;
  dwarf::append_uleb128(&bytes_, size);
  ++count_;
}

std::vector<Identical_code_folder::Reloc_record> Identical_code_folder::Reloc_info::records() const {
  std::vector<Reloc_record> out;
  records(&out);
  return out;
}

void Identical_code_folder::Reloc_info::records(std::vector<Reloc_record>* out) const {
  out->clear();
  out->reserve(count_);
  const unsigned char* p = bytes_.data();
  const unsigned char* const end = p + bytes_.size();
  uint64_t offset = 0;
  for (size_t i = 0; i < count_; ++i) {
    Reloc_record r{};
    unsigned char flags = *p++;
    if ((flags & (rec_no_object | rec_own_object | rec_symbol_object)) == 0)
      r.object = reinterpret_cast<Relobj*>(get_pointer(&p));
    uint64_t shndx = 0, size = 0;
    int64_t delta = 0;
    bool ok = dwarf::read_uleb128(&p, end, &shndx);
    if ((flags & rec_symbol) != 0) r.symbol = reinterpret_cast<Global_symbol*>(get_pointer(&p));
    if ((flags & rec_own_object) != 0) r.object = owner_;
    // (The symbol's object was this relocatable object when the record was
    // made.)
    if ((flags & rec_symbol_object) != 0) r.object = static_cast<Relobj*>(r.symbol->object());
    ok = ok && dwarf::read_sleb128(&p, end, &r.value);
    if ((flags & rec_addend) != 0) ok = ok && dwarf::read_sleb128(&p, end, &r.addend);
    ok = ok && dwarf::read_sleb128(&p, end, &delta) && dwarf::read_uleb128(&p, end, &size);
    // (The records are this folder's own writing.)
    if (!ok) report_internal_error(__FILE__, __LINE__, "records");
    r.shndx = static_cast<unsigned>(shndx);
    offset += static_cast<uint64_t>(delta);
    r.offset = offset;
    r.size = static_cast<uint32_t>(size);
    out->push_back(r);
  }
}

void Identical_code_folder::Reloc_info::assign(const std::vector<Reloc_record>& records) {
  bytes_.clear();
  count_ = 0;
  last_offset_ = 0;
  for (const Reloc_record& r : records) add(r.section(), r.symbol, r.value, r.addend, r.offset, r.size);
  bytes_.shrink_to_fit();
}

void Identical_code_folder::add_object(Relobj* object) {
  Walk_records& w = walk_records_[object];
  if (parameters->options().icf_mode == 2) w.taken.assign(object->shnum(), 0);
}

void Identical_code_folder::settle_walk_records() const {
  for (auto& [object, w] : walk_records_) {
    for (unsigned i = 0; i < w.taken.size(); ++i)
      if (w.taken[i] != 0) address_taken_.insert(Section_ref{object, i});
    for (auto& [shndx, info] : w.records) reloc_info_.emplace(Section_ref{object, shndx}, std::move(info));
  }
  walk_records_.clear();
}

const Section_ref_set& Identical_code_folder::address_taken() const {
  settle_walk_records();
  return address_taken_;
}

unsigned Identical_code_folder::candidate_number(const Relobj* object, unsigned shndx) const {
  const std::vector<unsigned>* numbers = object->icf_candidate_numbers();
  return numbers != nullptr && shndx < numbers->size() ? (*numbers)[shndx] : no_candidate;
}

bool Identical_code_folder::section_was_folded(Relobj* object, unsigned shndx) const {
  if (folded_count_ == 0) return false;
  unsigned n = candidate_number(object, shndx);
  return n != no_candidate && kept_[n] != n;
}

Section_ref Identical_code_folder::get_folded_section(Relobj* object, unsigned shndx) const {
  unsigned n = candidate_number(object, shndx);
  if (n == no_candidate) report_internal_error(__FILE__, __LINE__, "get_folded_section");
  return candidates_[kept_[n]];
}

void Identical_code_folder::keep_section_unfolded(Relobj* object, unsigned shndx) {
  unsigned n = candidate_number(object, shndx);
  if (n == no_candidate || kept_[n] == n) return;
  kept_[n] = n;
  --folded_count_;
}

std::vector<std::pair<unsigned, unsigned>> Identical_code_folder::object_runs() const {
  std::vector<std::pair<unsigned, unsigned>> runs;
  for (unsigned j = 0; j < candidates_.size(); ++j)
    if (j == 0 || candidates_[j].object != candidates_[j - 1].object)
      runs.emplace_back(j, j + 1);
    else
      runs.back().second = j + 1;
  return runs;
}

std::function<bool(size_t)> Identical_code_folder::alone_run(
    const std::vector<std::pair<unsigned, unsigned>>& runs) const {
  return [this, &runs](size_t k) { return candidates_[runs[k].first].object->shares_input_file(); };
}

void Identical_code_folder::mark_unique_hashes(std::vector<Candidate_state>* state,
                                               bool first_pass, Task* task) {
  if (first_pass) {
    // The contents' hashes, each object's under one hold of its file; the
    // objects at once with threads.  (The key's fixed part starts from the
    // contents' hash.)
    std::vector<std::pair<unsigned, unsigned>> runs = object_runs();
    int threads = step_thread_count(Thread_phase::middle, runs.size(), parameters->input_bytes());
    run_for_each_index(runs.size(), threads, alone_run(runs), [&](size_t k) {
      File_hold hold(candidates_[runs[k].first].object, task);
      for (unsigned j = runs[k].first; j < runs[k].second; ++j) {
        uint64_t size = 0;
        const unsigned char* bytes = hold.object()->section_bytes(candidates_[j].shndx, &size, false);
        (*state)[j].fixed_hash = key_hash(bytes, size);
      }
    });
  }
  Hash_slots seen(candidates_.size());
  for (unsigned j = 0; j < candidates_.size(); ++j) {
    Candidate_state& c = (*state)[j];
    if (c.done) continue;
    size_t crc = c.fixed_hash;
    unsigned* first = seen.find(crc, [](unsigned) { return true; });
    c.done = first == nullptr;
    if (first == nullptr)
      seen.insert(crc, j);
    else
      (*state)[*first].done = false;
  }
}

void Identical_code_folder::key_first_pass(std::vector<Candidate_state>* state, Task* task) {
  std::vector<std::pair<unsigned, unsigned>> runs = object_runs();
  // A key that looks into a merge section holds that section's object as
  // well: such keys are made on one thread.
  int threads = parameters->target().can_icf_inline_merge_sections()
                    ? 1
                    : step_thread_count(Thread_phase::middle, runs.size(), parameters->input_bytes());
  // On one thread the targets go straight to `targets_`; else each
  // object's go to its own list first (a candidate's run starting first
  // within it), joined in candidate order after.
  std::vector<std::vector<unsigned>> run_targets(threads == 1 ? 0 : runs.size());
  run_for_each_index(runs.size(), threads, alone_run(runs), [&](size_t k) {
    File_holds holds(task);
    holds.ensure(candidates_[runs[k].first].object);
    Key_scratch own;
    Key_scratch* scratch = threads == 1 ? &scratch_ : &own;
    std::vector<unsigned>* targets = threads == 1 ? &targets_ : &run_targets[k];
    for (unsigned j = runs[k].first; j < runs[k].second; ++j) {
      Candidate_state& c = (*state)[j];
      if (c.done) continue;
      size_t begin = targets->size();
      Key_sink fixed(nullptr);
      fixed_key(j, &holds, scratch, &fixed, targets);
      c.targets_begin = static_cast<uint32_t>(begin);
      c.targets_count = static_cast<uint32_t>(targets->size() - begin);
      c.fixed_hash = c.fixed_hash * 31 + fixed.hash();
    }
  });
  size_t total = targets_.size();
  for (const std::vector<unsigned>& t : run_targets) total += t.size();
  targets_.reserve(total);
  for (size_t k = 0; k < run_targets.size(); ++k) {
    uint32_t base = static_cast<uint32_t>(targets_.size());
    for (unsigned j = runs[k].first; j < runs[k].second; ++j)
      if (!(*state)[j].done) (*state)[j].targets_begin += base;
    targets_.insert(targets_.end(), run_targets[k].begin(), run_targets[k].end());
    std::vector<unsigned>().swap(run_targets[k]);
  }
  keys_.resize(targets_.size());
}

void Identical_code_folder::variable_key(const Candidate_state& c, std::vector<unsigned>* key) const {
  key->clear();
  for (uint32_t k = 0; k < c.targets_count; ++k) key->push_back(kept_[targets_[c.targets_begin + k]]);
}

namespace {

// Whether two held sections have the same bytes.
bool same_contents(Section_ref a, Section_ref b) {
  uint64_t a_size = 0, b_size = 0;
  const unsigned char* a_bytes = a.object->section_bytes(a.shndx, &a_size, false);
  const unsigned char* b_bytes = b.object->section_bytes(b.shndx, &b_size, false);
  if (a_bytes == nullptr || b_bytes == nullptr) return a_bytes == b_bytes && a_size == b_size;
  return a_size == b_size && memcmp(a_bytes, b_bytes, a_size) == 0;
}

}  // namespace

bool Identical_code_folder::candidate_records(Section_ref self, Key_scratch* scratch,
                                              Reloc_info** stored) {
  std::vector<Reloc_record>* out = &scratch->records;
  out->clear();
  *stored = nullptr;
  scratch->records_unknown = false;
  Target& target = parameters->target();
  if (!target.remakes_icf_records()) {
    auto p = reloc_info_.find(self);
    if (p == reloc_info_.end()) return false;
    p->second.records(out);
    *stored = &p->second;
    return true;
  }
  const Reloc_section_set* set = self.object->reloc_set();
  // (Every object's relocations are read before the folding; were some
  // not, the candidate's key says so and matches no other.)
  if (set == nullptr) {
    scratch->records_unknown = true;
    return false;
  }
  // Which relocation sections apply to which section, for the object last
  // asked about (the candidates come object by object).
  std::vector<unsigned>& first_entry = scratch->first_entry;
  if (scratch->entries_object != self.object) {
    scratch->entries_object = self.object;
    first_entry.assign(self.object->shnum(), no_candidate);
    scratch->entries_repeat = false;
    for (unsigned k = 0; k < set->entries.size(); ++k) {
      const Reloc_section_entry& e = set->entries[k];
      if (e.data_shndx >= first_entry.size()) continue;
      if (first_entry[e.data_shndx] != no_candidate) scratch->entries_repeat = true;
      else first_entry[e.data_shndx] = k;
    }
  }
  if (self.shndx >= first_entry.size() || first_entry[self.shndx] == no_candidate) return false;
  Reloc_info& remade = scratch->remade;
  remade.owner_ = self.object;
  remade.unpacked_ = out;
  const unsigned char* locals = set->local_symbol_data();
  for (size_t k = first_entry[self.shndx]; k < set->entries.size(); ++k) {
    const Reloc_section_entry& e = set->entries[k];
    if (e.data_shndx != self.shndx || e.contents == nullptr || !e.data_section_allocated) continue;
    target.make_icf_records(symtab_, self.object, self.shndx, e.relocs(), e.reloc_count,
                            self.object->local_symbol_count(), locals, &remade);
    if (!scratch->entries_repeat) break;
  }
  remade.unpacked_ = nullptr;
  return true;
}

// (The caller holds the candidate's file.)
void Identical_code_folder::fixed_key(unsigned j, File_holds* holds, Key_scratch* scratch,
                                     Key_sink* fixed, std::vector<unsigned>* settle) {
  const Section_ref self = candidates_[j];
  Target& target = parameters->target();
  bool big = target.is_big_endian();
  // The candidate's own bytes, read for an addend in place.
  uint64_t contents_size = 0;
  const unsigned char* contents = nullptr;
  Reloc_info* stored = nullptr;
  bool have_records = candidate_records(self, scratch, &stored);
  std::vector<Reloc_record>& records = scratch->records;
  if (scratch->records_unknown) {
    fixed->tag('U');
    fixed->word(reinterpret_cast<uintptr_t>(self.object));
    fixed->word(self.shndx);
  }
  if (have_records) {
    bool moved = false;
    for (Reloc_record& r : records) {
      // (Records made again are moved each time.)
      if ((settle != nullptr || stored == nullptr) && r.object != nullptr) {
        // The target moves to the code it stands for.
        Function_location loc{r.object, r.shndx, static_cast<uint64_t>(r.value + r.addend)};
        target.adjust_function_location(&loc);
        if (loc.shndx != r.shndx && loc.object != nullptr && loc.object->as_relobj() != nullptr) {
          r.object = loc.object->as_relobj();
          r.shndx = loc.shndx;
          r.value = static_cast<int64_t>(loc.offset);
          r.addend = 0;
          moved = true;
        }
      }
      Section_ref t = r.section();
      // Each record is a tag and fixed-size fields: no two different
      // records append the same bytes.  Targets are told by their symbol
      // or section itself, not by name: two relocations name one symbol
      // exactly when they point to the same symbol.
      auto triple = [&] {
        fixed->word(static_cast<uint64_t>(r.value));
        fixed->word(static_cast<uint64_t>(r.addend));
        fixed->word(r.offset);
      };
      if (t.object == nullptr) {
        fixed->tag('A');
        fixed->word(reinterpret_cast<uintptr_t>(r.symbol));
        triple();
        continue;
      }
      if (t == self) {
        fixed->tag('R');
        triple();
        continue;
      }
      unsigned target_number = candidate_number(t.object, t.shndx);
      if (target_number != no_candidate && (r.symbol == nullptr || !can_be_preempted(r.symbol))) {
        // The target's kept number goes to the variable part.
        if (settle != nullptr) settle->push_back(target_number);
        fixed->tag('C');
        triple();
        continue;
      }
      // Most targets are no merge sections, and many relocations share one:
      // each target's header is read once.
      bool merge_target = false;
      if (target.can_icf_inline_merge_sections()) {
        auto [m, fresh] = merge_targets_.try_emplace(t, false);
        if (fresh) {
          holds->ensure(t.object);
          m->second = (t.object->do_section_header(t.shndx).sh_flags & elf::SHF_MERGE) != 0;
        }
        merge_target = m->second;
      }
      if (merge_target) {
        holds->ensure(t.object);
        elf::Shdr th = t.object->do_section_header(t.shndx);
        uint64_t add = static_cast<uint64_t>(r.addend);
        unsigned size = r.size;
        if (size != 0) {
          if (size != 1 && size != 2 && size != 4 && size != 8)
            report_internal_error(__FILE__, __LINE__, "section_key");
          if (contents == nullptr) contents = self.object->section_bytes(self.shndx, &contents_size, false);
          add = contents != nullptr && r.offset + size <= contents_size
                    ? elf::Byte_order{big}.read(contents + r.offset, size)
                    : 0;
        }
        uint64_t at = static_cast<uint64_t>(r.value);
        if (add < 0xffffff00u) at += add;
        uint64_t tsize = 0;
        const unsigned char* tdata = t.object->section_bytes(t.shndx, &tsize, false);
        uint64_t entsize = th.sh_entsize == 0 ? 1 : th.sh_entsize;
        uint64_t end = at;
        if ((th.sh_flags & elf::SHF_STRINGS) != 0 && (entsize == 1 || entsize == 2 || entsize == 4)) {
          // The string up to its terminator, or to the section's end.
          while (end + entsize <= tsize) {
            bool zero = true;
            for (uint64_t k = 0; k < entsize; ++k) zero = zero && tdata[end + k] == 0;
            if (zero) break;
            end += entsize;
          }
        } else if (at < tsize) {
          end = at + std::min(entsize, tsize - at);
        }
        if (at >= tsize) end = at;
        fixed->tag('M');
        fixed->word(end - at);
        fixed->bytes(tdata + at, end - at);
        fixed->word(r.offset);
        continue;
      }
      if (r.symbol != nullptr) {
        fixed->tag('S');
        fixed->word(reinterpret_cast<uintptr_t>(r.symbol));
      } else {
        fixed->tag('L');
        fixed->word(reinterpret_cast<uintptr_t>(t.object));
        fixed->word(t.shndx);
      }
      triple();
    }
    if (moved && stored != nullptr) stored->assign(records);
  }
  // (The contents, the rest of the fixed part, are hashed and compared
  // apart.)
}

void Identical_code_folder::fold_identical_sections(Input_object_list* objects,
                                                    Global_symbol_table* symtab, Task* task) {
  const General_options& options = parameters->options();
  Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr;
  bool safe = options.icf_mode == 2;
  bool target_safe = parameters->target().supports_safe_icf();
  symtab_ = symtab;
  settle_walk_records();
  std::vector<Candidate_state> state;
  // Each object's candidates and their alignments, the objects at once with
  // threads (the address-taken marks were settled before); then numbered in
  // input order.
  const Section_ref_set& taken = address_taken();
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  std::vector<std::vector<std::pair<unsigned, uint64_t>>> found(relobjs.size());
  int threads = step_thread_count(Thread_phase::middle, relobjs.size(), parameters->input_bytes());
  auto alone = [&](size_t k) { return relobjs[k]->shares_input_file(); };
  run_for_each_index(relobjs.size(), threads, alone, [&](size_t k) {
    Relobj* object = relobjs[k];
    if (object->is_dynamic() || object->input_file() == nullptr) return;
    // (The file is taken at the object's first candidate.)
    std::unique_ptr<File_hold> hold;
    unsigned n = object->shnum();
    for (unsigned i = 1; i < n; ++i) {
      if (!object->is_icf_text_section(i) || !object->is_section_included(i)) continue;
      if (gc != nullptr && !gc->is_section_referenced(object, i)) continue;
      if (hold == nullptr) hold = std::make_unique<File_hold>(object, task);
      if (safe && (!target_safe || taken.count(Section_ref{object, i}) != 0) &&
          !is_function_ctor_or_dtor(object->do_section_name(i)))
        continue;
      found[k].emplace_back(i, object->do_section_header(i).sh_addralign);
    }
  });
  size_t count = 0;
  for (const auto& f : found) count += f.size();
  candidates_.reserve(count);
  kept_.reserve(count);
  state.reserve(count);
  for (size_t k = 0; k < relobjs.size(); ++k) {
    if (found[k].empty()) continue;
    Relobj* object = relobjs[k];
    std::vector<unsigned>* numbers = &candidate_numbers_[object];
    numbers->assign(object->shnum(), no_candidate);
    object->set_icf_candidate_numbers(numbers);
    for (const auto& [i, alignment] : found[k]) {
      unsigned number = static_cast<unsigned>(candidates_.size());
      candidates_.push_back(Section_ref{object, i});
      (*numbers)[i] = number;
      kept_.push_back(number);
      Candidate_state c;
      c.alignment = alignment;
      state.push_back(c);
    }
    std::vector<std::pair<unsigned, uint64_t>>().swap(found[k]);
  }

  // The relocations of sections that are no candidates (collected, or not
  // code) serve nothing.
  for (auto p = reloc_info_.begin(); p != reloc_info_.end();) {
    if (candidate_number(p->first.object, p->first.shndx) == no_candidate)
      p = reloc_info_.erase(p);
    else
      ++p;
  }

  unsigned limit = options.icf_iterations() < 1 ? 2 : options.icf_iterations();
  unsigned passes = 0;
  bool converged = false;
  // The variable part of one candidate's key.
  std::vector<unsigned> key;
  // The files of the candidates being compared (and of what their keys
  // read).
  File_holds holds(task);
  Relobj* compared = nullptr;
  while (true) {
    bool first_pass = passes == 0;
    ++passes;
    mark_unique_hashes(&state, first_pass, task);
    if (candidates_.empty()) {
      converged = true;
      break;
    }
    if (first_pass) key_first_pass(&state, task);
    converged = true;
    size_t active = 0;
    for (unsigned j = 0; j < candidates_.size(); ++j)
      if (!state[j].done && (first_pass || kept_[j] == j)) ++active;
    Hash_slots table(active);
    for (unsigned j = 0; j < candidates_.size(); ++j) {
      Candidate_state& c = state[j];
      if (c.done) {
        // (A candidate whose contents no other shares is done before it
        // is keyed.)
        if (first_pass) reloc_info_.erase(candidates_[j]);
        continue;
      }
      if (!first_pass && kept_[j] != j) continue;
      // The candidates come object by object: the files held for the last
      // object's comparisons are let go.
      if (candidates_[j].object != compared) {
        holds.release_all();
        compared = candidates_[j].object;
      }
      // Keys are compared part by part: equal parts make equal keys.  The
      // fixed parts are compared by their hashes, and made again to confirm
      // a match.
      variable_key(c, &key);
      size_t crc = c.fixed_hash * 31 +
                   key_hash(reinterpret_cast<const unsigned char*>(key.data()), key.size() * sizeof(unsigned));
      std::string fixed;
      bool fixed_made = false;
      unsigned* match = table.find(crc, [&](unsigned n) {
        const Candidate_state& other = state[n];
        if (other.targets_count != key.size() || other.fixed_hash != c.fixed_hash ||
            !std::equal(key.begin(), key.end(), keys_.begin() + other.targets_begin))
          return false;
        holds.ensure(candidates_[j].object);
        holds.ensure(candidates_[n].object);
        if (!fixed_made) {
          Key_sink sink(&fixed);
          fixed_key(j, &holds, &scratch_, &sink);
          fixed_made = true;
        }
        std::string other_fixed;
        Key_sink other_sink(&other_fixed);
        fixed_key(n, &holds, &scratch_, &other_sink);
        return other_fixed == fixed && same_contents(candidates_[j], candidates_[n]);
      });
      if (match != nullptr) {
        unsigned n = *match;
        if (state[n].alignment >= c.alignment) {
          kept_[j] = n;
        } else {
          kept_[n] = j;
          *match = j;
          std::copy(key.begin(), key.end(), keys_.begin() + c.targets_begin);
        }
        converged = false;
      } else {
        table.insert(crc, j);
        std::copy(key.begin(), key.end(), keys_.begin() + c.targets_begin);
      }
      if (first_pass && c.targets_count == 0) c.done = true;
    }
    holds.release_all();
    compared = nullptr;
    // Every candidate points straight at the one that stands for it.
    for (unsigned j = 0; j < candidates_.size(); ++j) {
      unsigned root = j;
      while (kept_[root] != root) root = kept_[root];
      for (unsigned k = j; kept_[k] != root && k != root;) {
        unsigned next = kept_[k];
        kept_[k] = root;
        k = next;
      }
    }
    if (converged || passes >= limit) break;
    // Candidates that can no longer change are keyed no more.
    for (unsigned j = 0; j < candidates_.size(); ++j)
      if (state[j].done || kept_[j] != j) reloc_info_.erase(candidates_[j]);
  }
  std::vector<unsigned>().swap(targets_);
  std::vector<unsigned>().swap(keys_);

  if (options.print_icf_sections()) {
    if (converged)
      link_info(_("%s: ICF Converged after %u iteration(s)"), linker_program_name, passes);
    else
      link_info(_("%s: ICF stopped after %u iteration(s)"), linker_program_name, passes);
  }
  folded_count_ = 0;
  for (unsigned j = 0; j < candidates_.size(); ++j)
    if (kept_[j] != j) ++folded_count_;
  for (const std::string& name : options.keep_unique()) {
    Global_symbol* s = symtab->find_symbol(name.c_str(), nullptr);
    if (s == nullptr) {
      link_warning(_("Could not find symbol %s to unfold"), name.c_str());
      continue;
    }
    s = symtab->resolve_forwards(s);
    if (s->origin() != ORIGIN_OBJECT || s->object()->is_dynamic()) continue;
    bool ordinary;
    unsigned shndx = s->shndx(&ordinary);
    Relobj* relobj = s->object()->as_relobj();
    if (ordinary && relobj != nullptr) keep_section_unfolded(relobj, shndx);
  }
  // The objects answer for their own folded sections when their local
  // symbols get their values.
  for (unsigned j = 0; j < candidates_.size(); ++j)
    if (kept_[j] != j)
      candidates_[j].object->record_folded_section(candidates_[j].shndx,
                                                   candidates_[kept_[j]].object,
                                                   candidates_[kept_[j]].shndx);
  // The relocation records served the keys only.
  Reloc_info_map().swap(reloc_info_);
  Merge_target_map().swap(merge_targets_);
  scratch_ = Key_scratch();
  Section_ref_set().swap(address_taken_);
  ready_ = true;
}

}  // namespace vantor
