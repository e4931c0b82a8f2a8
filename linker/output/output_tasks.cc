// The write tasks of the final phase.
#include "output_tasks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "layout.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "reloc.h"
#include "support/digest.h"
#include "workqueue.h"

namespace vantor {

void Write_symbols_task::claim_locks(Task_lock_set* locks) {
  locks->add(written_);
  locks->add(final_blocker_);
}

void Write_symbols_task::run(Task_queue*) { layout_->write_symbol_entries(objects_, of_); }

void Write_sections_task::claim_locks(Task_lock_set* locks) {
  locks->add(output_sections_);
  if (input_sections_ != nullptr) locks->add(input_sections_);
  locks->add(final_blocker_);
}

void Write_sections_task::run(Task_queue*) { layout_->write_output_sections(of_); }

void Write_data_task::claim_locks(Task_lock_set* locks) {
  locks->add(written_);
  locks->add(final_blocker_);
}

void Write_data_task::run(Task_queue*) { layout_->write_data(of_); }

void Write_after_input_sections_task::claim_locks(Task_lock_set* locks) {
  locks->add(final_blocker_);
}

void Write_after_input_sections_task::run(Task_queue*) {
  layout_->write_postprocessing_sections(of_);
}

void Prefault_task::claim_locks(Task_lock_set* locks) {
  locks->add(input_sections_);
  locks->add(final_blocker_);
}

void Prefault_task::run(Task_queue*) { of_->prefault(offset_, size_); }

void Hash_task::claim_locks(Task_lock_set* locks) { locks->add(build_id_blocker_); }

void Hash_task::run(Task_queue*) {
  md5_of_buffer(of_->get_unnoted_view(offset_, size_), size_, digest_);
}

namespace {

// Once the symbols and the sections' own data are written (they read the
// same objects' values the relocation tasks work on), each object is
// relocated in a task of its own.
class Queue_relocations_runner : public Task_function_runner {
 public:
  Queue_relocations_runner(Input_object_list* objects, Global_symbol_table* symtab,
                           Output_layout* layout, Output_image_file* of,
                           Task_token* input_sections, Task_token* final_blocker)
      : objects_(objects), symtab_(symtab), layout_(layout), of_(of),
        input_sections_(input_sections), final_blocker_(final_blocker) {}
  void execute(Task_queue* queue, Task*) override {
    for (Relobj* object : objects_->relobjs())
      queue->add_task(new Relocate_task(symtab_, layout_, object, of_, input_sections_, nullptr,
                                        final_blocker_));
  }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Output_image_file* of_;
  Task_token* input_sections_;
  Task_token* final_blocker_;
};

// The build id, the raw image when asked for, and the file's close.
class Close_task_runner : public Task_function_runner {
 public:
  Close_task_runner(Output_layout* layout, std::vector<unsigned char>* digests)
      : layout_(layout), digests_(digests) {}
  ~Close_task_runner() override { delete digests_; }
  void execute(Task_queue*, Task*) override { layout_->finish_output(digests_); }

 private:
  Output_layout* layout_;
  std::vector<unsigned char>* digests_;
};

// A tree build id over a large output: the chunks are hashed in parallel.
class Build_id_task_runner : public Task_function_runner {
 public:
  Build_id_task_runner(Output_layout* layout, Output_image_file* of)
      : layout_(layout), of_(of) {}
  void execute(Task_queue* queue, Task*) override {
    const General_options& options = parameters->options();
    auto* done = new Task_token(true);
    std::vector<unsigned char>* digests = nullptr;
    uint64_t size = of_->filesize();
    uint64_t chunk = options.build_id_chunk_size_for_treehash();
    if (chunk != 0 && size != 0 && size >= options.build_id_min_file_size_for_treehash()) {
      uint64_t count = (size - 1) / chunk + 1;
      digests = new std::vector<unsigned char>(count * 16);
      for (uint64_t i = 0; i < count; ++i) done->add_blocker();
      for (uint64_t i = 0; i < count; ++i)
        queue->add_task(new Hash_task(of_, i * chunk, std::min(chunk, size - i * chunk),
                                      digests->data() + i * 16, done));
    }
    queue->add_task(new Task_function(new Close_task_runner(layout_, digests), done,
                                      "Task_function Close_task_runner"));
  }

 private:
  Output_layout* layout_;
  Output_image_file* of_;
};

}  // namespace

void queue_write_tasks(Task_queue* queue, Input_object_list* objects, Global_symbol_table* symtab,
                       Output_layout* layout, Output_image_file* of) {
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  // With threads, the output's pages are faulted in chunk by chunk by
  // those the writers leave idle.
  constexpr uint64_t prefault_chunk = uint64_t{2} << 20;
  uint64_t prefaults = 0;
  if (of->is_file_mapped() &&
      step_thread_count(Thread_phase::final, relobjs.size(), parameters->input_bytes()) > 1)
    prefaults = (of->filesize() + prefault_chunk - 1) / prefault_chunk;
  if (prefaults != 0) of->leave_cache_to_prefaults();
  // Released by every writer below, every relocation task and every
  // prefault.
  auto* final_blocker = new Task_token(true);
  for (size_t i = 0; i < relobjs.size() + 4 + prefaults; ++i) final_blocker->add_blocker();
  // Released by the section writer, every relocation task and every
  // prefault.
  auto* input_sections = new Task_token(true);
  for (size_t i = 0; i < relobjs.size() + 1 + prefaults; ++i) input_sections->add_blocker();
  // Released by the symbol, section and data writers; the relocation tasks
  // follow.
  auto* written = new Task_token(true);
  for (int i = 0; i < 3; ++i) written->add_blocker();

  queue->add_task(new Write_symbols_task(layout, objects, of, written, final_blocker));
  queue->add_task(new Write_sections_task(layout, of, written, input_sections, final_blocker));
  queue->add_task(new Write_data_task(layout, of, written, final_blocker));
  queue->add_task(new Task_function(
      new Queue_relocations_runner(objects, symtab, layout, of, input_sections, final_blocker),
      written, "Task_function Queue_relocations_runner"));
  queue->add_task(new Write_after_input_sections_task(layout, of, input_sections, final_blocker));
  for (uint64_t i = 0; i < prefaults; ++i) {
    // From the end, where the symbol and string tables are, which their few
    // writers fill before any relocation task starts.
    uint64_t offset = (prefaults - 1 - i) * prefault_chunk;
    queue->add_task(new Prefault_task(of, offset, std::min(prefault_chunk, of->filesize() - offset),
                                      input_sections, final_blocker));
  }
  const char* style = parameters->options().build_id();
  bool tree = parameters->options().given_build_id() && style != nullptr &&
              strcmp(style, "tree") == 0;
  if (tree)
    queue->add_task(new Task_function(new Build_id_task_runner(layout, of), final_blocker,
                                      "Task_function Build_id_task_runner"));
  else
    queue->add_task(new Task_function(new Close_task_runner(layout, nullptr), final_blocker,
                                      "Task_function Close_task_runner"));
}

}  // namespace vantor
