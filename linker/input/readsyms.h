// The first link phase: one reading task per input and one adding task
// after it, chained by blocker tokens so that symbols are added in
// command-line order while files are read in parallel.
#ifndef VANTOR_READSYMS_H
#define VANTOR_READSYMS_H

#include <string>

#include "archive.h"
#include "task.h"
#include "vantor.h"

namespace vantor {

struct Input_item;
class Incremental_library;
class Map_file_writer;

class Read_symbols : public Task {
 public:
  Read_symbols(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
               Path_searcher* searcher, int dirindex, Map_file_writer* map_writer,
               const Input_item* item, Group_archive_list* group, Pending_member* member,
               Task_token* this_blocker, Task_token* next_blocker)
      : objects_(objects),
        symtab_(symtab),
        layout_(layout),
        searcher_(searcher),
        dirindex_(dirindex),
        map_writer_(map_writer),
        item_(item),
        group_(group),
        member_(member),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}

  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

  static void warn_incompatible_input(const Input_item* item, Input_file* input);
  static void queue_search_retry(Task_queue* queue, Input_object_list* objects,
                                 Global_symbol_table* symtab, Output_layout* layout,
                                 Path_searcher* searcher, int dirindex,
                                 Map_file_writer* map_writer, const Input_item* item,
                                 Group_archive_list* group, Task_token* next_blocker);

 private:
  bool do_read_symbols(Task_queue* queue);
  void do_group(Task_queue* queue);
  void queue_lib_group_reads(Task_queue* queue);
  void queue_whole_lib_group(Task_queue* queue);

  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Path_searcher* searcher_;
  int dirindex_;
  Map_file_writer* map_writer_;
  const Input_item* item_;
  Group_archive_list* group_;
  Pending_member* member_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Add_symbols : public Task {
 public:
  Add_symbols(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
              const Input_item* item, Object* object, Read_symbols_result* result,
              Task_token* this_blocker, Task_token* next_blocker, bool behind = false,
              Incremental_library* library = nullptr)
      : objects_(objects),
        symtab_(symtab),
        layout_(layout),
        item_(item),
        object_(object),
        name_(object->name()),
        result_(result),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker),
        behind_(behind),
        library_(library) {}
  ~Add_symbols() override;
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  const Input_item* item_;
  Object* object_;
  std::string name_;
  Read_symbols_result* result_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // Whether the symbols are added by a task of their own, in input order,
  // while the next objects are laid out.
  bool behind_;
  // For a member of an unchanged archive of an update: the archive.
  Incremental_library* library_;
};

// With threads, a relocatable object's symbols may still be being added
// after its layout, beside the layout of the objects that follow it.  Every
// other task of the input chain that uses the symbol table first waits on
// this token (null when none are left to add).
Task_token* symbols_being_added();

// Releases the next token once the this token is free.
class Unblock_token : public Task {
 public:
  Unblock_token(Task_token* this_blocker, Task_token* next_blocker)
      : this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Unblock_token() override { delete this_blocker_; }
  Task_token* pending_blocker() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  void run(Task_queue*) override {}
  std::string task_label() override { return "Unblock_token"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Queues the reading of every input item; returns the last position's token.
Task_token* queue_read_tasks(Task_queue* queue, Input_object_list* objects,
                             Global_symbol_table* symtab, Output_layout* layout,
                             Path_searcher* searcher, Map_file_writer* map_writer,
                             const std::vector<Input_item>& items);

}  // namespace vantor

#endif
