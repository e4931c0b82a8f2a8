// What the relocation walk of --gc-sections and --icf records: the section
// references for the garbage collector, and for identical-code folding (its
// folder is in icf.h) the relocations of each candidate text section and
// the sections whose address a relocation may take.
//
// One tracker and one folder exist per link; the link's main routine makes
// them and hands them to the global symbol table.  The records are made by
// the per-object Gc_process_relocs tasks, which run at once with threads:
// the tracker's records of every object are made before those tasks start,
// and each task writes only its own object's, without a lock; so do the
// folder's, which it makes for every object before the tasks start too.
// The identifier sections come earlier, from the first layout pass of each
// object, chained one after another; so do roots, from that pass and from
// the objects' symbols (which with threads are added beside the layout of
// the next objects).  The collector and the folder read the records
// afterwards, from a single task.
#ifndef VANTOR_GC_H
#define VANTOR_GC_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "threads.h"

namespace vantor {

class Global_symbol_table;
class Relobj;

// A section of an input object; a null object names no section.
struct Section_ref {
  Relobj* object = nullptr;
  unsigned shndx = 0;

  bool operator==(const Section_ref& o) const { return object == o.object && shndx == o.shndx; }
  bool operator<(const Section_ref& o) const {
    if (object != o.object)
      return reinterpret_cast<uintptr_t>(object) < reinterpret_cast<uintptr_t>(o.object);
    return shndx < o.shndx;
  }
};

struct Section_ref_hash {
  size_t operator()(const Section_ref& s) const {
    return reinterpret_cast<uintptr_t>(s.object) ^ s.shndx;
  }
};

using Section_ref_set = std::unordered_set<Section_ref, Section_ref_hash>;

// What the collector records of one object, by section index.  The walk of
// the object's relocations appends each section's references to one
// buffer, in runs: a run is one section's, and a section whose references
// come apart (another walk, or a back end's later additions) has several.
// Once the object's walk is done the runs are settled into one flat run in
// section order (a section may be listed more than once; the collection
// does not mind): section i's are flat[starts[i], starts[i + 1]) (one
// look-up fewer for the closure, which
// goes from section to section of objects all over the link).  A back end
// may still add a reference after that (one that is known only at the
// collection, such as the code behind a function descriptor): it is kept
// apart, by section.
struct Gc_object_records {
  struct Run {
    uint32_t shndx, begin;
  };
  std::vector<Section_ref> walk;
  std::vector<Run> runs;
  std::vector<uint32_t> starts;
  std::vector<Section_ref> flat;
  std::multimap<uint32_t, Section_ref> late;
  bool settled = false;
  std::vector<uint8_t> referenced;
  // The source section keeps `to` alive; before the records are settled.
  // A repeat of the run's last entry is left out.
  void add(unsigned shndx, Section_ref to) {
    if (!runs.empty() && runs.back().shndx == shndx) {
      if (walk.back() == to) return;
    } else {
      runs.push_back(Run{shndx, static_cast<uint32_t>(walk.size())});
    }
    walk.push_back(to);
  }
  // f(to) for each section the section refers to.
  template <typename F>
  void for_each_of(unsigned shndx, F f) const {
    if (!late.empty())
      for (auto [p, end] = late.equal_range(shndx); p != end; ++p) f(p->second);
    if (settled) {
      if (shndx + 1 < starts.size())
        for (uint32_t i = starts[shndx]; i < starts[shndx + 1]; ++i) f(flat[i]);
      return;
    }
    for (size_t k = 0; k < runs.size(); ++k) {
      if (runs[k].shndx != shndx) continue;
      size_t end = k + 1 < runs.size() ? runs[k + 1].begin : walk.size();
      for (size_t i = runs[k].begin; i < end; ++i) f(walk[i]);
    }
  }
};

class Gc_section_tracker {
 public:
  // The source section now keeps the destination alive.
  void add_reference(Relobj* src, unsigned src_shndx, Relobj* dst, unsigned dst_shndx);
  // The records a walk of the object's relocations adds to, for a caller
  // that adds many (with add; the object was added before).  With threads
  // the walks of several objects add at once, each to its own object's.
  Gc_object_records* walk_records(Relobj* src);
  // Room for n references in the object's walk.
  void reserve_references(Relobj* object, size_t n) { walk_records(object)->walk.reserve(n); }
  // Once the object's walk is done: all of its references are one flat
  // run in section order; no run is made or added to after that.
  void settle_references(Relobj* object);
  // Makes an object's records: every object is added before the relocation
  // walks start.
  void add_object(Relobj* object) { records_of(object); }
  // A section whose name is a C identifier, which references to the start
  // and stop symbols of that name keep.
  void record_identifier_section(const std::string& name, Section_ref section) {
    identifier_sections_[name].insert(section);
  }
  // The sections of that name recorded above, or null for none.
  const Section_ref_set* sections_named(const std::string& name) const {
    auto p = identifier_sections_.find(name);
    return p == identifier_sections_.end() ? nullptr : &p->second;
  }
  // Every recorded reference, as f(from, to).
  template <typename F>
  void for_each_reference(F f) const {
    for (const auto& entry : objects_)
      for (size_t i = 0; i < entry.second.referenced.size(); ++i)
        entry.second.for_each_of(static_cast<unsigned>(i), [&](const Section_ref& to) {
          f(Section_ref{entry.first, static_cast<unsigned>(i)}, to);
        });
  }

  // A section kept whatever refers to it; it may be queued many times.
  // With threads the layout and the symbols of different objects queue
  // roots at once.
  void queue_root(Section_ref section) {
    Lock_guard hold(roots_lock_);
    worklist_.push_back(section);
  }
  // Everything reachable from the roots through the references, once every
  // root and reference is in.
  void mark_all_reachable();
  bool is_done() const { return done_; }
  bool is_section_referenced(Relobj* object, unsigned shndx) const;

 private:
  using Object_records = Gc_object_records;
  // The object's records, which it points to once they are made.
  Object_records* records_of(Relobj* object) const;

  mutable std::unordered_map<Relobj*, Object_records> objects_;
  std::map<std::string, Section_ref_set> identifier_sections_;
  std::vector<Section_ref> worklist_;
  Lock_handle roots_lock_;  // for the one above
  bool done_ = false;
};

// The middle phase's collection: marks the entry, init and fini symbols'
// sections and the symbols the command line and scripts name, then keeps
// what they reach.
void collect_garbage(Global_symbol_table* symtab,
                     const std::unordered_set<std::string>* script_names);

}  // namespace vantor

#endif
