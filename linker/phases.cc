// The first phase, and the hand-over to the middle phase.
//
#include "phases.h"

#include <errno.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdline.h"
#include "diagnostics.h"
#include "small_objects.h"
#include "archive.h"
#include "dirsearch.h"
#include "dynobj.h"
#include "incremental.h"
#include "incremental_base.h"
#include "layout.h"
#include "link_main.h"
#include "mapfile.h"
#include "object.h"
#include "options.h"
#include "output_tasks.h"
#include "parameters.h"
#include "plugin.h"
#include "readsyms.h"
#include "reloc.h"
#include "script.h"
#include "symbols.h"
#include "version_script.h"
#include "target.h"
#include "target_select.h"
#include "workqueue.h"

namespace vantor {

namespace {
uint64_t output_file_size = 0;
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
  // The heap and the slabs of small objects.
  fprintf(stderr, _("%s: total space allocated by malloc: %lld bytes\n"), linker_program_name,
          static_cast<long long>(m.arena + small_object_bytes()));
  File_read::print_stats();
  Archive::report_statistics();
  Lib_group::report_statistics();
  fprintf(stderr, _("%s: output file size: %lld bytes\n"), linker_program_name,
          static_cast<long long>(output_file_size));
}

namespace {

// Errors so far end the link before its output, unless --noinhibit-exec
// asks for the output whatever they were.
bool stop_for_errors() {
  return parameters->errors()->error_count() > 0 && !parameters->options().noinhibit_exec();
}

// What cannot be mixed once every input is read: a shared object with a
// static, relocatable or non-ELF output, and, in a relocatable link,
// objects with split stacks and objects without.
void check_link_mixing(const General_options& options, const Input_object_list* objects) {
  if (!objects->dynobjs().empty()) {
    const char* first = objects->dynobjs().front()->name().c_str();
    if (options.link_static) link_error(_("cannot mix -static with dynamic object %s"), first);
    if (options.relocatable()) link_fatal(_("cannot mix -r with dynamic object %s"), first);
    if (options.oformat_kind() == OBJECT_FORMAT_BINARY)
      link_fatal(_("cannot use non-ELF output format with dynamic object %s"), first);
  }
  if (!options.relocatable() || objects->relobjs().empty()) return;
  const Relobj* first = objects->relobjs().front();
  for (const Relobj* object : objects->relobjs())
    if (object->uses_split_stack() != first->uses_split_stack())
      link_fatal(_("cannot mix split-stack '%s' and non-split-stack '%s' when using -r"),
                 first->name().c_str(), object->name().c_str());
}

// Once every relocation is scanned: addresses and offsets, then the final
// phase, in which each object writes and relocates its own sections.
class Layout_runner : public Task_function_runner {
 public:
  Layout_runner(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
                Map_file_writer* map_writer)
      : objects_(objects), symtab_(symtab), layout_(layout), map_writer_(map_writer) {}
  void execute(Task_queue* queue, Task* task) override {
    if (parameters->options().detect_odr_violations())
      symtab_->report_possible_odr_violations(task, parameters->options().output());
    if (stop_for_errors()) return;
    output_file_size = layout_->finalize_layout(objects_, symtab_, task);
    if (stop_for_errors()) return;
    // The relocation tasks only read the merge maps from here on.
    for (Relobj* object : objects_->relobjs()) object->sort_merge_maps();
    if (parameters->timer() != nullptr) parameters->timer()->stamp(1);
    queue->set_worker_count(
        step_thread_count(Thread_phase::final,
                          objects_->relobjs().size() + objects_->dynobjs().size(),
                          parameters->input_bytes()));
    layout_->begin_output(objects_, map_writer_);
    queue_write_tasks(queue, objects_, symtab_, layout_, layout_->output_file());
  }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_writer_;
};

class Middle_runner : public Task_function_runner {
 public:
  Middle_runner(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
                Map_file_writer* map_writer, const Link_hooks& hooks)
      : objects_(objects), symtab_(symtab), layout_(layout), map_writer_(map_writer),
        hooks_(hooks) {}
  void execute(Task_queue* queue, Task*) override {
    if (parameters->timer() != nullptr) parameters->timer()->stamp(0);
    const General_options& options = parameters->options();
    queue->grow_with_input(0);
    queue->set_worker_count(
        step_thread_count(Thread_phase::middle,
                          objects_->relobjs().size() + objects_->dynobjs().size(),
                          parameters->input_bytes()));
    // Objects whose layout waited for the plugins are placed now.
    if (options.plugin_registry != nullptr) options.plugin_registry->finish_deferred_layouts();
    objects_->check_needed_libraries();
    // Known once every input is read: the back ends ask while they scan.
    params_set_doing_static_link(!options.relocatable() && !options.shared() && !options.pie() &&
                                 objects_->dynobjs().empty());
    check_link_mixing(options, objects_);
    // Inputs without an object (empty archives, or files that could not be
    // read) leave the target to us; the -u symbols need its size.
    parameters_force_valid_target();
    Script_settings* script = layout_->script_settings();
    symtab_->add_undefined_symbols_from_command_line(&script->references());
    // --no-undefined-version: every name a version script gives a version
    // must be a symbol with that version.
    if (!options.undefined_version())
      script->version_script_rules().report_unmatched_names(symtab_);
    params_set_doing_static_link(objects_->dynobjs().empty() && !options.shared() &&
                                 !options.pie());
    // An update gives the base's GOT and PLT entries and its copy
    // relocations back to the symbols the unchanged inputs added.
    if (Incremental_update* update = objects_->incremental_update()) {
      update->base()->process_got_plt(symtab_, layout_);
      update->base()->replay_copy_relocs(symtab_);
    }
    if (hooks_.after_input != nullptr) hooks_.after_input(objects_, symtab_, layout_);
    if (stop_for_errors()) return;
    // --defsym and the scripts' assignments: their values come once the
    // layout is final, their definitions now, before relocations are scanned.
    script->enter_script_symbols(symtab_, layout_);
    // The standard symbols are there for the scan to see; the segments that
    // some of them move with are chosen once the layout has them.  With
    // --gc-sections or --icf the sections are placed only after the
    // collection, and the symbols around them come then.
    if (!options.relocatable() && !options.gc_sections() && options.icf_mode == 0)
      layout_->define_standard_symbols(symtab_);
    if (options.relocatable()) layout_->resolve_group_signature_symbols(symtab_);
    // The common symbols get their places before any relocation against
    // them is scanned.
    if (options.define_common()) symtab_->allocate_commons(layout_, map_writer_);
    Task_token* scanned = queue_relocation_scans(queue, objects_, symtab_, layout_, hooks_);
    queue->add_task(new Task_function(new Layout_runner(objects_, symtab_, layout_, map_writer_),
                                      scanned, "Task_function Layout_task_runner"));
  }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_writer_;
  Link_hooks hooks_;
};

}  // namespace

void queue_input_tasks(const General_options& options, Path_searcher* searcher,
                       Argv_processor& command_line, Task_queue* queue,
                       Map_file_writer* map_writer, Input_object_list* objects,
                       Global_symbol_table* symtab, Output_layout* layout,
                       const Link_hooks& hooks) {
  const Input_list& inputs = command_line.inputs();
  if (inputs.empty()) {
    if (options.version_printed || options.print_output_format()) {
      if (options.print_output_format()) print_output_format();
      // An unknown output format was counted: that is no success.
      link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
    }
    link_fatal(_("no input files"));
  }
  // An update starts from the previous output.
  if (parameters->patching_old_output() && layout->incremental_log() != nullptr) {
    begin_incremental_update(options, inputs, layout, objects);
    if (Incremental_update* update = objects->incremental_update())
      update->base()->reserve_tables(symtab, layout->incremental_log());
  }

  // The first inputs opened tell how large the link is.
  queue->grow_with_input(command_line.number_of_input_files());

  Task_token* this_blocker =
      queue_read_tasks(queue, objects, symtab, layout, searcher, map_writer, inputs.items());
  if (options.plugin_registry != nullptr)
    this_blocker = queue_plugin_tasks(options.plugin_registry, queue, objects, symtab, searcher,
                                      map_writer, this_blocker);
  if (options.relocatable() && (options.gc_sections() || options.icf_mode != 0))
    link_error(_("cannot mix -r with --gc-sections or --icf"));
  queue->add_task(new Task_function(new Middle_runner(objects, symtab, layout, map_writer, hooks),
                                    this_blocker, "Task_function Middle_runner"));
}

}  // namespace vantor
