// Section garbage collection: the closure over the recorded references and
// the roots the middle phase adds before it runs.
#include "gc.h"

#include <algorithm>
#include <atomic>

#include "diagnostics.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "threads.h"

namespace vantor {

Gc_section_tracker::Object_records* Gc_section_tracker::records_of(Relobj* object) const {
  if (Object_records* r = object->gc_records()) return r;
  Object_records& r = objects_[object];
  if (r.referenced.size() < object->shnum()) r.referenced.resize(object->shnum(), 0);
  object->set_gc_records(&r);
  return &r;
}

Gc_object_records* Gc_section_tracker::walk_records(Relobj* src) {
  // The walks of several objects may ask at once: no insertion here.
  Object_records* r = src->gc_records();
  vantor_assert(r != nullptr && !r->settled);
  return r;
}

void Gc_section_tracker::add_reference(Relobj* src, unsigned src_shndx, Relobj* dst,
                                       unsigned dst_shndx) {
  Object_records* r = src->gc_records();
  vantor_assert(r != nullptr && src_shndx < r->referenced.size());
  if (r->settled) {
    // After the object's walk: only one caller at a time adds these.
    r->late.emplace(src_shndx, Section_ref{dst, dst_shndx});
    return;
  }
  r->add(src_shndx, Section_ref{dst, dst_shndx});
}

void Gc_section_tracker::settle_references(Relobj* object) {
  Object_records* r = object->gc_records();
  if (r == nullptr || r->settled) return;
  // Each section's count, then where its list starts; the runs are placed
  // in the order they were made, and a repeat that is not next to its
  // first stays (few are: the closure passes over it).
  const size_t n = r->referenced.size();
  const size_t runs = r->runs.size();
  auto run_end = [&](size_t k) {
    return k + 1 < runs ? r->runs[k + 1].begin : static_cast<uint32_t>(r->walk.size());
  };
  r->starts.assign(n + 1, 0);
  for (size_t k = 0; k < runs; ++k) {
    vantor_assert(r->runs[k].shndx < n);
    r->starts[r->runs[k].shndx + 1] += run_end(k) - r->runs[k].begin;
  }
  for (size_t i = 0; i < n; ++i) r->starts[i + 1] += r->starts[i];
  r->flat.resize(r->walk.size());
  // (The starts move on as the runs are placed, and are put back after.)
  for (size_t k = 0; k < runs; ++k) {
    uint32_t& at = r->starts[r->runs[k].shndx];
    std::copy(r->walk.begin() + r->runs[k].begin, r->walk.begin() + run_end(k),
              r->flat.begin() + at);
    at += run_end(k) - r->runs[k].begin;
  }
  for (size_t i = n; i > 0; --i) r->starts[i] = r->starts[i - 1];
  r->starts[0] = 0;
  std::vector<Section_ref>().swap(r->walk);
  std::vector<Gc_object_records::Run>().swap(r->runs);
  r->settled = true;
}

bool Gc_section_tracker::is_section_referenced(Relobj* object, unsigned shndx) const {
  // (No records are made here: the folder asks from several threads.  An
  // object without records had nothing marked.)
  const Object_records* r = object->gc_records();
  return r != nullptr && shndx < r->referenced.size() && r->referenced[shndx] != 0;
}

namespace {

// The walk of many threads: each takes sections from its own stack, and
// lends runs of it to the threads whose stacks ran dry.  A section is
// claimed by the one thread that sets its mark.
class Parallel_walk {
 public:
  Parallel_walk(int threads, std::vector<Section_ref>* strangers)
      : threads_(threads), strangers_(strangers) {}

  // Queues the first sections, already marked, in runs.
  void lend(std::vector<Section_ref>* sections) {
    for (size_t at = 0; at < sections->size(); at += run_length) {
      size_t end = std::min(sections->size(), at + run_length);
      pool_.emplace_back(sections->begin() + static_cast<ptrdiff_t>(at),
                         sections->begin() + static_cast<ptrdiff_t>(end));
    }
  }

  void run() {
    run_for_each_index(static_cast<size_t>(threads_), threads_, [this](size_t) { work(); });
  }

 private:
  static constexpr size_t run_length = 256;

  // Whether this thread is the first to mark the section.
  static bool claim(Gc_object_records* r, unsigned shndx) {
    if (shndx >= r->referenced.size()) return false;
    std::atomic_ref<uint8_t> mark(r->referenced[shndx]);
    return mark.load(std::memory_order_relaxed) == 0 &&
           mark.exchange(1, std::memory_order_relaxed) == 0;
  }

  // A run from the pool, or false once every thread that has started is
  // idle (none holds work then; one that starts later finds the walk done).
  bool borrow(std::vector<Section_ref>* stack) {
    Lock_guard hold(lock_);
    ++idle_;
    while (pool_.empty() && !done_) {
      if (idle_ == started_) {
        done_ = true;
        wake_.notify_all();
        break;
      }
      wake_.wait();
    }
    if (done_) return false;
    --idle_;
    stack->swap(pool_.back());
    pool_.pop_back();
    return true;
  }

  void work() {
    {
      Lock_guard hold(lock_);
      ++started_;
    }
    std::vector<Section_ref> stack, mine;
    while (true) {
      if (stack.empty() && !borrow(&stack)) break;
      Section_ref s = stack.back();
      stack.pop_back();
      s.object->gc_records()->for_each_of(s.shndx, [&](const Section_ref& t) {
        Gc_object_records* r = t.object->gc_records();
        if (r == nullptr)
          mine.push_back(t);
        else if (claim(r, t.shndx))
          stack.push_back(t);
      });
      // A thread waits for work: the bottom of this stack is lent.
      if (stack.size() >= 2 * run_length && idle_.load(std::memory_order_relaxed) > 0) {
        Lock_guard hold(lock_);
        pool_.emplace_back(stack.begin(), stack.begin() + run_length);
        stack.erase(stack.begin(), stack.begin() + run_length);
        wake_.notify_one();
      }
    }
    if (!mine.empty()) {
      Lock_guard hold(lock_);
      strangers_->insert(strangers_->end(), mine.begin(), mine.end());
    }
  }

  const int threads_;
  std::vector<Section_ref>* strangers_;
  Lock_handle lock_;
  Condvar_handle wake_{lock_};
  std::vector<std::vector<Section_ref>> pool_;
  int started_ = 0;
  std::atomic<int> idle_{0};  // changed under the lock
  bool done_ = false;
};

}  // namespace

void Gc_section_tracker::mark_all_reachable() {
  // A section is marked when it is first queued, so that each is walked
  // once.  (An object that recorded nothing gets its records here, on this
  // thread.)
  auto mark = [this](Section_ref s) {
    Object_records* r = records_of(s.object);
    if (s.shndx >= r->referenced.size() || r->referenced[s.shndx] != 0) return false;
    r->referenced[s.shndx] = 1;
    // (Its references are read soon, when it is taken from the stack.)
    if (s.shndx < r->starts.size()) __builtin_prefetch(&r->starts[s.shndx]);
    return true;
  };
  std::vector<Section_ref> pending;
  for (const Section_ref& root : worklist_)
    if (mark(root)) pending.push_back(root);
  std::vector<Section_ref>().swap(worklist_);
  int threads = step_thread_count(Thread_phase::middle, objects_.size(), parameters->input_bytes());
  if (threads > 1) {
    // The sections reached in objects without records, marked after each
    // walk, start the next.
    while (!pending.empty()) {
      std::vector<Section_ref> strangers;
      Parallel_walk walk(threads, &strangers);
      walk.lend(&pending);
      walk.run();
      pending.clear();
      for (const Section_ref& t : strangers)
        if (mark(t)) pending.push_back(t);
    }
  }
  while (!pending.empty()) {
    Section_ref s = pending.back();
    pending.pop_back();
    s.object->gc_records()->for_each_of(s.shndx, [&](const Section_ref& t) {
      if (mark(t)) pending.push_back(t);
    });
  }
  for (auto& [object, records] : objects_) {
    std::vector<Section_ref>().swap(records.walk);
    std::vector<Gc_object_records::Run>().swap(records.runs);
    std::vector<uint32_t>().swap(records.starts);
    std::vector<Section_ref>().swap(records.flat);
    records.late.clear();
  }
  done_ = true;
}

bool Relobj::pass_two_removes(Global_symbol_table* symtab, unsigned shndx, const char* name) {
  const General_options& o = parameters->options();
  if (Gc_section_tracker* gc = o.gc_sections() ? symtab->gc() : nullptr) {
    if (!gc->is_done()) report_internal_error(__FILE__, __LINE__, "do_layout");
    if (!gc->is_section_referenced(this, shndx)) {
      if (o.print_gc_sections())
        link_info(_("%s: removing unused section from '%s' in file '%s'"), linker_program_name,
                  name, this->name().c_str());
      return true;
    }
  }
  if (Identical_code_folder* icf = o.icf_mode != 0 ? symtab->icf() : nullptr) {
    if (!icf->is_ready()) report_internal_error(__FILE__, __LINE__, "do_layout");
    if (icf->section_was_folded(this, shndx)) {
      if (o.print_icf_sections()) {
        Section_ref kept = icf->get_folded_section(this, shndx);
        link_info(_("%s: ICF folding section '%s' in file '%s' into '%s' in file '%s'"),
                  linker_program_name, name, this->name().c_str(),
                  kept.object->do_section_name(kept.shndx).c_str(), kept.object->name().c_str());
      }
      return true;
    }
  }
  return false;
}

void Global_symbol_table::gc_mark_symbol(Global_symbol* s) {
  if (s->origin() != ORIGIN_OBJECT) report_internal_error(__FILE__, __LINE__, "shndx");
  bool ordinary;
  unsigned shndx = s->shndx(&ordinary);
  if (ordinary && shndx != elf::SHN_UNDEF && !s->object()->is_dynamic()) {
    Relobj* relobj = s->object()->as_relobj();
    if (relobj != nullptr) {
      if (gc_ == nullptr) report_internal_error(__FILE__, __LINE__, "gc_mark_symbol");
      gc_->queue_root(Section_ref{relobj, shndx});
    }
  }
  parameters->target().gc_mark_function_entry(this, s);
}

void Global_symbol_table::gc_mark_undef_symbols(const std::unordered_set<std::string>* script_names) {
  auto mark = [this](const std::string& name, bool must_exist) {
    Global_symbol* s = find_symbol(name.c_str(), nullptr);
    if (s == nullptr) {
      if (must_exist) report_internal_error(__FILE__, __LINE__, "gc_mark_undef_symbols");
      return;
    }
    s = resolve_forwards(s);
    if (s->origin() == ORIGIN_OBJECT && !s->object()->is_dynamic()) gc_mark_symbol(s);
  };
  const General_options& o = parameters->options();
  for (const std::string& name : o.undefined()) mark(name, true);
  for (const std::string& name : o.export_dynamic_symbol()) mark(name, false);
  if (script_names != nullptr)
    for (const std::string& name : *script_names) mark(name, true);
}

void collect_garbage(Global_symbol_table* symtab, const std::unordered_set<std::string>* script_names) {
  Gc_section_tracker* gc = symtab->gc();
  if (gc == nullptr) report_internal_error(__FILE__, __LINE__, "queue_middle_tasks");
  const General_options& o = parameters->options();
  auto defined_in_regular = [](Global_symbol* s) {
    if (s->origin() != ORIGIN_OBJECT) return false;
    return s->is_defined() && !s->object()->is_dynamic();
  };
  if (Global_symbol* entry = symtab->find_symbol(parameters->entry_symbol(), nullptr)) {
    entry = symtab->resolve_forwards(entry);
    if (entry->origin() == ORIGIN_OBJECT) symtab->gc_mark_symbol(entry);
  }
  for (const char* name : {o.init(), o.fini()}) {
    if (name == nullptr || *name == '\0') continue;
    Global_symbol* s = symtab->find_symbol(name, nullptr);
    if (s != nullptr && defined_in_regular(symtab->resolve_forwards(s)))
      symtab->gc_mark_symbol(symtab->resolve_forwards(s));
  }
  symtab->gc_mark_undef_symbols(script_names);
  gc->mark_all_reachable();
}

}  // namespace vantor
