// The tasks that write the output once the layout is final: the global
// and local symbols, the output sections' own data, the headers and the
// section symbols run beside one another; then every object's relocation
// task; the section header table after all input sections; and last the
// build id and the closing of the file.
#ifndef VANTOR_OUTPUT_TASKS_H
#define VANTOR_OUTPUT_TASKS_H

#include <string>
#include <vector>

#include "task.h"

namespace vantor {

class Global_symbol_table;
class Input_object_list;
class Output_image_file;
class Output_layout;

// Queues the write tasks and the closing runner for an opened output.
void queue_write_tasks(Task_queue* queue, Input_object_list* objects, Global_symbol_table* symtab,
                       Output_layout* layout, Output_image_file* of);

// The .symtab and .dynsym entries of the objects' locals and of the globals.
class Write_symbols_task : public Task {
 public:
  Write_symbols_task(Output_layout* layout, Input_object_list* objects, Output_image_file* of,
                     Task_token* written, Task_token* final_blocker)
      : layout_(layout), objects_(objects), of_(of), written_(written),
        final_blocker_(final_blocker) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Write_symbols_task"; }

 private:
  Output_layout* layout_;
  Input_object_list* objects_;
  Output_image_file* of_;
  Task_token* written_;
  Task_token* final_blocker_;
};

// The linker-made data of every output section.
class Write_sections_task : public Task {
 public:
  Write_sections_task(Output_layout* layout, Output_image_file* of, Task_token* output_sections,
                      Task_token* input_sections, Task_token* final_blocker)
      : layout_(layout), of_(of), output_sections_(output_sections),
        input_sections_(input_sections), final_blocker_(final_blocker) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Write_sections_task"; }

 private:
  Output_layout* layout_;
  Output_image_file* of_;
  Task_token* output_sections_;
  Task_token* input_sections_;
  Task_token* final_blocker_;
};

// The section symbols, the file header and the program header table.
class Write_data_task : public Task {
 public:
  Write_data_task(Output_layout* layout, Output_image_file* of, Task_token* written,
                  Task_token* final_blocker)
      : layout_(layout), of_(of), written_(written), final_blocker_(final_blocker) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Write_data_task"; }

 private:
  Output_layout* layout_;
  Output_image_file* of_;
  Task_token* written_;
  Task_token* final_blocker_;
};

// What must wait for every input section and symbol: the extended section
// indexes of the symbol tables and the section header table.
class Write_after_input_sections_task : public Task {
 public:
  // Owns the token it waits on.
  Write_after_input_sections_task(Output_layout* layout, Output_image_file* of,
                                  Task_token* input_sections, Task_token* final_blocker)
      : layout_(layout), of_(of), input_sections_(input_sections),
        final_blocker_(final_blocker) {}
  ~Write_after_input_sections_task() override { delete input_sections_; }
  Task_token* pending_blocker() override {
    return input_sections_->is_blocked() ? input_sections_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Write_after_input_sections_task"; }

 private:
  Output_layout* layout_;
  Output_image_file* of_;
  Task_token* input_sections_;
  Task_token* final_blocker_;
};

// Puts one chunk of a mapped output's pages in the file's cache ahead of
// its writers (Output_image_file::prefault).  Done before the image may
// be resized after the input sections are written.
class Prefault_task : public Task {
 public:
  Prefault_task(Output_image_file* of, uint64_t offset, uint64_t size, Task_token* input_sections,
                Task_token* final_blocker)
      : of_(of), offset_(offset), size_(size), input_sections_(input_sections),
        final_blocker_(final_blocker) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Prefault_task"; }

 private:
  Output_image_file* of_;
  uint64_t offset_;
  uint64_t size_;
  Task_token* input_sections_;
  Task_token* final_blocker_;
};

// The MD5 digest of one chunk of the output, for the tree build id.
class Hash_task : public Task {
 public:
  Hash_task(Output_image_file* of, uint64_t offset, uint64_t size, unsigned char* digest,
            Task_token* build_id_blocker)
      : of_(of), offset_(offset), size_(size), digest_(digest),
        build_id_blocker_(build_id_blocker) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Hash_task"; }

 private:
  Output_image_file* of_;
  uint64_t offset_;
  uint64_t size_;
  unsigned char* digest_;
  Task_token* build_id_blocker_;
};

}  // namespace vantor

#endif
