// The output layout's symbol tables: the local symbols counted, the
// .symtab, .strtab and SHT_SYMTAB_SHNDX sections made and written.
#include "layout.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dirsearch.h"
#include "incremental_base.h"
#include "parameters.h"
#include "reloc.h"
#include "target.h"
#include "threads.h"

namespace vantor {

namespace {

// The finished .strtab as section data: the pool's strings, then the
// globals' names the symbol table laid out after them; they go straight to
// the output, without a copy of the table of their own.
class Output_data_string_table : public Output_section_data {
 public:
  Output_data_string_table(const String_intern_pool* pool, const Global_symbol_table* symtab)
      : Output_section_data(symtab->final_strtab_size(), 1, true), pool_(pool), symtab_(symtab) {}

 protected:
  void do_write(Output_image_file* of) override {
    do_write_to_buffer(of->get_output_view(offset(), data_size()));
  }
  void do_write_to_buffer(unsigned char* buffer) override {
    pool_->write_to_buffer(buffer, data_size());
    symtab_->write_final_names(buffer, data_size());
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** string table");
  }

 private:
  const String_intern_pool* pool_;
  const Global_symbol_table* symtab_;
};

// The objects by input file: the members of one archive read through the
// same file's views, so each group stays on one thread.
std::vector<std::vector<size_t>> objects_by_file(const std::vector<Relobj*>& relobjs) {
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<const void*, size_t> file_group;
  for (size_t i = 0; i < relobjs.size(); ++i) {
    Relobj* base = relobjs[i];
    const void* file = base->input_file() != nullptr
                           ? static_cast<const void*>(&base->input_file()->file())
                           : static_cast<const void*>(base);
    auto ins = file_group.emplace(file, groups.size());
    if (ins.second) groups.emplace_back();
    groups[ins.first->second].push_back(i);
  }
  return groups;
}

// An object's file is locked while it is read; an unchanged input of an
// update has no file (its records are the base's).
void lock_input(Relobj* object, Task* task) {
  if (object->input_file() != nullptr) object->input_file()->file().lock(task);
}
void unlock_input(Relobj* object, Task* task) {
  if (object->input_file() != nullptr) object->input_file()->file().unlock_file(task);
}

}  // namespace

void Output_layout::count_local_symbols(Input_object_list* objects, Task* task) {
  symbol_names_ = std::make_unique<String_intern_pool>();
  dynamic_names_ = std::make_unique<String_intern_pool>();
  if (is_dynamic_link(objects)) dynpool_ = std::make_unique<String_intern_pool>();
  String_intern_pool* dynpool = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  // With threads, each object lists its names on its own, side by side;
  // they join the tables in object order, which gives every name the
  // offset a count of one object after the other gives it.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  // Without threads the objects by file are not needed.
  std::vector<std::vector<size_t>> groups;
  if (parameters->options().threads()) groups = objects_by_file(relobjs);
  constexpr size_t largest_batch = 512;
  int threads = step_thread_count(Thread_phase::middle, groups.size(), parameters->input_bytes(),
                                  std::min(largest_batch, symbol_pass_thread_limit));
  // A batch's files stay resident until the batch ends: a dozen or two for
  // each thread keep the threads fed, and few threads keep few files.  The
  // last batch's names join the tables after it, with no count beside
  // them: small batches keep that short.
  const size_t batch = std::min<size_t>(largest_batch, size_t{16} * static_cast<size_t>(threads));
  if (threads == 1) {
    for (Relobj* object : relobjs) {
      lock_input(object, task);
      object->do_count_local_symbols(symbol_names_.get(), dynpool);
      unlock_input(object, task);
      object->do_merge_local_symbol_names(nullptr, symbol_names_.get(), nullptr, dynpool, nullptr);
    }
    return;
  }
  std::vector<std::unique_ptr<String_intern_pool>> names(relobjs.size());
  std::vector<std::unique_ptr<String_intern_pool>> dynnames(relobjs.size());
  // A batch of files is unlocked once its threads are done: unlocking
  // unmaps what earlier passes kept mapped, and unmapping beside other
  // threads costs more than one after the other; batches keep few such
  // mappings alive at once.
  //
  // The objects counted so far in object order join the tables while the
  // next batch is counted (by one of its threads, the first to take an
  // item), so that what they read for it is freed for the batch after.
  // Only the joining touches the tables; each object is either joined or
  // counted, never both at once.
  //
  // The pools of joined objects are used again by the batch after the
  // next, with the room of their lists: with threads, every list made
  // and freed more queues on the heap.
  size_t merged = 0;
  std::vector<String_intern_pool::Key> keys;
  std::vector<std::unique_ptr<String_intern_pool>> spare, spare_dyn;
  auto merge_up_to = [&](size_t end) {
    for (; merged < end; ++merged) {
      relobjs[merged]->do_merge_local_symbol_names(names[merged].get(), symbol_names_.get(),
                                                   dynnames[merged].get(), dynpool, &keys);
      names[merged]->clear_deferred();
      dynnames[merged]->clear_deferred();
      spare.push_back(std::move(names[merged]));
      spare_dyn.push_back(std::move(dynnames[merged]));
    }
  };
  auto deferred_pool = [](std::vector<std::unique_ptr<String_intern_pool>>* from) {
    if (from->empty()) {
      auto pool = std::make_unique<String_intern_pool>();
      pool->set_deferred();
      return pool;
    }
    std::unique_ptr<String_intern_pool> pool = std::move(from->back());
    from->pop_back();
    return pool;
  };
  // The end of the objects counted in object order, from `merged` on.
  auto counted_end = [&] {
    size_t end = merged;
    while (end < relobjs.size() && names[end] != nullptr) ++end;
    return end;
  };
  // The short names the table holds when a batch starts (most of them the
  // compiler's local labels, the same in every object) are looked up by
  // the threads that count, in a copy of the table's cache of them: the
  // joining, on one thread, then reads only the names new to the table,
  // instead of every name of every object as another thread left it.
  String_intern_pool::Short_names known;
  for (size_t first = 0; first < groups.size(); first += batch) {
    size_t count = std::min(batch, groups.size() - first);
    const size_t ready = counted_end();
    symbol_names_->copy_short_names(&known);
    // The pools are handed out here: the joining gives them back meanwhile.
    for (size_t k = 0; k < count; ++k) {
      for (size_t i : groups[first + k]) {
        names[i] = deferred_pool(&spare);
        names[i]->set_known_short_names(&known);
        dynnames[i] = deferred_pool(&spare_dyn);
      }
    }
    run_for_each_index(count + 1, threads, [&](size_t k) {
      if (k == 0) {
        merge_up_to(ready);
        return;
      }
      const std::vector<size_t>& group = groups[first + k - 1];
      lock_input(relobjs[group.front()], task);
      for (size_t i : group) {
        // A name for at most every local: the list is made once, not
        // grown (with threads, a growing list queues on the heap's lock).
        names[i]->reserve_exactly(relobjs[i]->local_symbol_count());
        relobjs[i]->do_count_local_symbols(names[i].get(), dynnames[i].get());
      }
    });
    for (size_t k = 0; k < count; ++k)
      unlock_input(relobjs[groups[first + k].front()], task);
  }
  merge_up_to(counted_end());
  vantor_assert(merged == relobjs.size());
}

void Output_layout::create_symtab_sections(Input_object_list* objects,
                                           Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  bool is32 = parameters->target().get_size() == 32;
  unsigned entsize = is32 ? elf::Sizes<32>::sym : elf::Sizes<64>::sym;
  // Section symbols that relocations refer to (-r, --emit-relocs) come
  // first, then the objects' locals.
  unsigned index = 1;
  section_symbols_.clear();
  for (Output_section* os : section_list_) {
    if (!os->needs_symtab_index()) continue;
    os->set_symtab_index(index++);
    section_symbols_.push_back(os);
  }
  // With threads, each object's first index comes from the counts before
  // it, and its locals' values and indexes are settled side by side in one
  // pass.  A local whose value finds no place gives its entry back: then
  // the objects from there on are numbered again, one after the other.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  int threads = step_thread_count(Thread_phase::middle, relobjs.size(), parameters->input_bytes(),
                                  symbol_pass_thread_limit);
  if (threads == 1) {
    for (Relobj* object : relobjs)
      index = object->do_finalize_local_symbols(index, uint64_t{index} * entsize, symtab);
  } else {
    const size_t n = relobjs.size();
    std::vector<unsigned> first(n + 1);
    for (size_t i = 0; i < n; ++i) {
      first[i] = index;
      index += relobjs[i]->output_local_symbol_count();
    }
    first[n] = index;
    std::vector<unsigned char> differs(n);
    run_for_each_index(n, threads, [&](size_t i) {
      unsigned end = relobjs[i]->do_finalize_local_symbols(first[i], uint64_t{first[i]} * entsize,
                                                           symtab);
      differs[i] = end != first[i + 1];
    });
    size_t i = static_cast<size_t>(std::find(differs.begin(), differs.end(), 1) - differs.begin());
    if (i < n) {
      index = first[i];
      for (; i < n; ++i)
        index = relobjs[i]->do_renumber_local_symbols(index, uint64_t{index} * entsize);
    }
  }
  // The globals of .dynsym follow its locals; forced-local globals with an
  // entry are written by the symbol table too.
  uint64_t dynoff = 0;
  unsigned first_dynamic = 0, dynamic_count = 0;
  if (dynsym_section_ != nullptr) {
    first_dynamic = first_dynamic_global_ - forced_local_dynsyms_;
    dynamic_count = dynsym_count_ - first_dynamic;
    dynoff = dynsym_data_->offset() + uint64_t{first_dynamic} * entsize;
    uint64_t local_off = dynsym_data_->offset() + uint64_t{first_local_dynsym_} * entsize;
    for (Relobj* object : objects->relobjs())
      local_off += uint64_t{object->do_set_local_dynsym_offset(local_off)} * entsize;
  }
  // The table's file offset is known once the sections outside the
  // segments are placed; the globals are placed relative to it until then.
  unsigned local_index = index;
  if (incremental_base_ != nullptr) symtab->list_ahead(incremental_base_->base_globals(symtab));
  if (options.relocatable() && !options.retained_symbols.empty()) {
    std::unordered_set<const Global_symbol*> named;
    for (Relobj* object : relobjs) {
      const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
      const unsigned locals = object->local_symbol_count();
      for (unsigned r_sym : object->relocation_globals())
        if (globals != nullptr && r_sym >= locals && r_sym - locals < globals->size() &&
            (*globals)[r_sym - locals] != nullptr)
          named.insert(symtab->resolve_forwards((*globals)[r_sym - locals]));
    }
    symtab->keep_relocation_symbols(std::move(named));
  }
  uint64_t end = symtab->finalize(&local_index, uint64_t{index} * entsize, dynoff, first_dynamic,
                                  dynamic_count, symbol_names_.get());
  symbol_names_->assign_offsets();
  dynamic_names_->assign_offsets();
  first_global_index_ = index;
  if (options.strip_all()) return;
  owned_data_.push_back(std::make_unique<Output_data_space>(end, is32 ? 4 : 8, "** symtab"));
  symtab_section_ = create_output_section(".symtab", elf::SHT_SYMTAB, 0, SO_UNSET, false);
  symtab_section_->add_output_section_data(owned_data_.back().get());
  symtab_section_->set_entsize(entsize);
  symtab_section_->set_info(local_index);
  owned_data_.push_back(std::make_unique<Output_data_string_table>(symbol_names_.get(), symtab));
  Output_section* strtab = create_output_section(".strtab", elf::SHT_STRTAB, 0, SO_UNSET, false);
  strtab->add_output_section_data(owned_data_.back().get());
  symtab_section_->set_link_section(strtab);
  for (Output_section* os : relocatable_reloc_sections_) os->set_link_section(symtab_section_);
  // With the section name table and itself, some section will have an
  // index of SHN_LORESERVE or more: the symbols' real indexes go here.
  if (section_list_.size() + 2 >= elf::SHN_LORESERVE) {
    owned_data_.push_back(
        std::make_unique<Output_data_space>(end / entsize * 4, 4, "** symtab xindex"));
    symtab_shndx_data_ = owned_data_.back().get();
    Output_section* xindex =
        create_output_section(".symtab_shndx", elf::SHT_SYMTAB_SHNDX, 0, SO_UNSET, false);
    xindex->add_output_section_data(symtab_shndx_data_);
    xindex->set_link_section(symtab_section_);
    xindex->set_entsize(4);
  }
}

template <int size, bool big>
void Output_layout::write_symbols(Input_object_list* objects, Output_image_file* of) {
  if (symtab_section_ == nullptr && dynsym_section_ == nullptr) return;
  uint64_t symtab_offset = symtab_section_ != nullptr ? symtab_section_->offset() : 0;
  // Each object writes its own slice of the tables, so objects go side by
  // side; the objects of one file (archive members) stay on one thread,
  // since they read through the same file's views.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  String_intern_pool* dynpool = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  auto write_locals = [&](size_t i) {
    static_cast<Sized_relobj<size, big>*>(relobjs[i])->write_local_symbols(
        of, symbol_names_.get(), dynpool, &symtab_xindex_, &dynsym_xindex_, symtab_offset);
  };
  if (step_thread_count(Thread_phase::final, relobjs.size(), parameters->input_bytes()) == 1) {
    for (size_t i = 0; i < relobjs.size(); ++i) write_locals(i);
  } else {
    std::vector<std::vector<size_t>> groups = objects_by_file(relobjs);
    int threads = step_thread_count(Thread_phase::final, groups.size(), parameters->input_bytes());
    run_for_each_index(groups.size(), threads, [&](size_t g) {
      for (size_t i : groups[g]) write_locals(i);
    });
  }
  symtab_->write_globals(symbol_names_.get(), dynpool_.get(), &symtab_xindex_, &dynsym_xindex_,
                         of);
}

// Section symbols: local, STT_SECTION, valued at the section's address (0
// in relocatable output).
template <int size, bool big>
void Output_layout::write_section_symbols(Output_image_file* of) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  bool relocatable = parameters->options().relocatable();
  auto write_section_symbol = [&](const Output_section* os, uint64_t base, unsigned index,
                                  Output_symtab_xindex* xindex) {
    elf::Sym sym{};
    sym.st_value = relocatable ? 0 : os->address();
    sym.st_info = elf::elf_st_info(elf::STB_LOCAL, elf::STT_SECTION);
    sym.st_shndx = static_cast<uint16_t>(os->out_shndx());
    if (os->out_shndx() >= elf::SHN_LORESERVE) {
      xindex->add(index, os->out_shndx());
      sym.st_shndx = elf::SHN_XINDEX;
    }
    Records::put_sym(of->get_output_view(base + uint64_t{index} * entsize, entsize), sym);
  };
  if (symtab_section_ != nullptr)
    for (const Output_section* os : section_symbols_)
      write_section_symbol(os, symtab_section_->offset(), os->symtab_index(), &symtab_xindex_);
  if (dynsym_section_ != nullptr)
    for (const Output_section* os : dynamic_section_symbols_)
      write_section_symbol(os, dynsym_data_->offset(), os->dynsym_index(), &dynsym_xindex_);
}

void Output_layout::write_xindex(const Output_symtab_xindex& xindex, const Output_data* data,
                                 Output_image_file* of) const {
  if (data == nullptr) return;
  uint64_t size = data->data_size();
  unsigned char* p = of->get_output_view(data->offset(), size);
  elf::Byte_order order{parameters->target().is_big_endian()};
  for (const auto& [symndx, shndx] : xindex.entries()) {
    if (uint64_t{symndx} * 4 + 4 > size) report_internal_error(__FILE__, __LINE__, "write_xindex");
    order.w32(p + uint64_t{symndx} * 4, shndx);
  }
}

// The writing of the output (layout_finalize.cc) picks the kind.
template void Output_layout::write_symbols<32, false>(Input_object_list*, Output_image_file*);
template void Output_layout::write_symbols<32, true>(Input_object_list*, Output_image_file*);
template void Output_layout::write_symbols<64, false>(Input_object_list*, Output_image_file*);
template void Output_layout::write_symbols<64, true>(Input_object_list*, Output_image_file*);
template void Output_layout::write_section_symbols<32, false>(Output_image_file*);
template void Output_layout::write_section_symbols<32, true>(Output_image_file*);
template void Output_layout::write_section_symbols<64, false>(Output_image_file*);
template void Output_layout::write_section_symbols<64, true>(Output_image_file*);

}  // namespace vantor
