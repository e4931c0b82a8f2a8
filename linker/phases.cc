// The first phase, and the hand-over to the middle phase.
//
// Until input objects are read, a reading task finds and opens its input,
// checks what it holds, and passes the ordering token on; the middle phase
// then stops the link.
#include "phases.h"

#include <errno.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmdline.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "mapfile.h"
#include "options.h"
#include "parameters.h"
#include "target.h"
#include "target_select.h"
#include "workqueue.h"

namespace vantor {

bool Map_file_writer::open_map_file(const char* name) {
  if (strcmp(name, "-") == 0) {
    file_ = stdout;
    return true;
  }
  file_ = fopen(name, "w");
  if (file_ == nullptr) {
    link_error(_("cannot open map file %s: %s"), name, strerror(errno));
    return false;
  }
  return true;
}

void Map_file_writer::close_map_file() {
  if (file_ != nullptr && file_ != stdout) fclose(file_);
  file_ = nullptr;
}

bool convert_binary_input(const std::string& path, const unsigned char**, uint64_t*) {
  link_error(_("%s: raw binary input is not supported yet"), path.c_str());
  errno = ENOSYS;
  return false;
}

void print_link_statistics(Phase_timer* timer) {
  timer->stamp(2);
  print_phase_time(
      _("%s: initial tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
      timer->get_pass_time(0));
  print_phase_time(
      _("%s: middle tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
      timer->get_pass_time(1));
  print_phase_time(
      _("%s: final tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
      timer->get_pass_time(2));
  print_phase_time(_("%s: total run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                   timer->elapsed_since_start());
  struct mallinfo2 m = mallinfo2();
  fprintf(stderr, _("%s: total space allocated by malloc: %d bytes\n"), linker_program_name,
          static_cast<int>(m.arena));
  File_read::print_stats();
  // The layout's output size, and the statistics of the symbol table, the
  // layout and the debugger index, come with those parts.
  fprintf(stderr, _("%s: output file size: %lld bytes\n"), linker_program_name, 0LL);
}

int phase_worker_count(int option_value, int derived) {
  if (option_value > 0) return option_value;
  int processors = Task_queue::processor_count();
  return derived < processors ? derived : processors;
}

namespace {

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

class Read_symbols : public Task {
 public:
  Read_symbols(Path_searcher* searcher, const Input_item* item, Task_token* this_blocker,
               Task_token* next_blocker)
      : searcher_(searcher),
        item_(item),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}

  Task_token* pending_blocker() override {
    if (needs_search() && searcher_->token()->is_blocked()) return searcher_->token();
    return nullptr;
  }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue* queue) override {
    if (item_->is_file) {
      read_one(item_->spec);
    } else {
      const std::vector<Input_item>& members =
          item_->group != nullptr ? item_->group->items : item_->library->items;
      for (const Input_item& member : members) read_one(member.spec);
    }
    queue->add_task_to_front(new Unblock_token(this_blocker_, next_blocker_));
  }
  std::string task_label() override {
    return "Read_symbols " + (item_->is_file ? item_->spec.name : std::string("group"));
  }

 private:
  bool needs_search() const {
    if (item_->is_file) return Input_file::needs_path_search(item_->spec);
    const std::vector<Input_item>& members =
        item_->group != nullptr ? item_->group->items : item_->library->items;
    for (const Input_item& m : members)
      if (Input_file::needs_path_search(m.spec)) return true;
    return false;
  }

  void read_one(const Input_file_spec& spec) {
    // Objects live as long as the link.
    Input_file* input = new Input_file(&spec);
    int index = 0;
    if (!input->open(searcher_, this, &index)) return;
    File_read& file = input->file();
    uint64_t n = file.filesize() < 64 ? file.filesize() : 64;
    if (n >= 4) {
      const unsigned char* p = file.view_bytes(0, 0, n, true, false);
      if (p[0] == elf::ELFMAG0 && p[1] == elf::ELFMAG1 && p[2] == elf::ELFMAG2 &&
          p[3] == elf::ELFMAG3 && n >= 20 && !parameters->target_valid()) {
        int size = p[elf::EI_CLASS] == elf::ELFCLASS64 ? 64 : 32;
        bool big = p[elf::EI_DATA] == elf::ELFDATA2MSB;
        int machine = big ? (p[18] << 8 | p[19]) : (p[19] << 8 | p[18]);
        Target* target = find_target_for_machine(input, 0, machine, size, big,
                                                 p[elf::EI_OSABI], p[elf::EI_ABIVERSION]);
        if (target != nullptr) params_set_target(target);
      }
    }
    file.unlock_file(this);
  }

  Path_searcher* searcher_;
  const Input_item* item_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Middle_runner : public Task_function_runner {
 public:
  void execute(Task_queue* queue, Task*) override {
    if (parameters->timer() != nullptr) parameters->timer()->stamp(0);
    const General_options& options = parameters->options();
    queue->set_worker_count(phase_worker_count(options.thread_count_middle(), 2));
    if (parameters->errors()->error_count() > 0) return;
    link_fatal(_("reading input objects is not supported yet; no output written"));
  }
};

}  // namespace

void queue_input_tasks(const General_options& options, Path_searcher* searcher,
                       Argv_processor& command_line, Task_queue* queue, Map_file_writer*) {
  const Input_list& inputs = command_line.inputs();
  if (inputs.empty()) {
    if (options.version_printed || options.print_output_format()) {
      if (options.print_output_format()) print_output_format();
      // An unknown output format was counted: that is no success.
      link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
    }
    link_fatal(_("no input files"));
  }

  queue->set_worker_count(
      phase_worker_count(options.thread_count_initial(),
                         static_cast<int>(command_line.number_of_input_files())));

  Task_token* this_blocker = nullptr;
  for (const Input_item& item : inputs.items()) {
    Task_token* next_blocker = new Task_token(true);
    next_blocker->add_blocker();
    queue->add_task(new Read_symbols(searcher, &item, this_blocker, next_blocker));
    this_blocker = next_blocker;
  }
  if (options.relocatable() && (options.gc_sections() || options.icf_mode != 0))
    link_error(_("cannot mix -r with --gc-sections or --icf"));
  queue->add_task(
      new Task_function(new Middle_runner, this_blocker, "Task_function Middle_runner"));
}

}  // namespace vantor
