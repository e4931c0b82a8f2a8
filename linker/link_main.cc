// The linker's entry: one link as the command line says.
#include "link_main.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "archive.h"
#include "cmdline.h"
#include "diagnostics.h"
#include "drelm_index.h"
#include "dirsearch.h"
#include "fileread.h"
#include "gc.h"
#include "icf.h"
#include "incremental.h"
#include "mapfile.h"
#include "object.h"
#include "parameters.h"
#include "plugin.h"
#include "script.h"
#include "phases.h"
#include "support/argv.h"
#include "target_select.h"
#include "workqueue.h"

namespace vantor {

namespace {

// Runs the whole link with its state in local variables. Options, diagnostics and timer are
// registered with the parameters by address, so they must stay alive until the queue has run and
// the status is known.
int link_once(int argc, char** argv, const Link_hooks& hooks) {
  vantor::set_heap_growth();
  // Only messages and character types follow the user's locale. Numbers stay in the C locale, so
  // strtod() in the option readers expects a point as the decimal sign.
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("vantor", "/usr/share/locale");
  textdomain("vantor");

  linker_program_name = argv[0];
  // May replace argc and argv, so everything below sees the expanded arguments.
  expand_at_files(&argc, &argv);

  // Installed before the command line is processed, since reading options can already report
  // errors.
  Diagnostics diagnostics(linker_program_name);
  params_set_errors(&diagnostics);

  Argv_processor command_line;
  command_line.process(argc - 1, argv + 1);
  const General_options& options = command_line.options();

  Phase_timer timer;
  if (options.stats()) {
    timer.begin();
    params_set_timer(&timer);
  }
  params_set_options(&options);

  std::unique_ptr<Map_file_writer> map_writer;
  if (options.given_Map() || options.print_map()) {
    map_writer = std::make_unique<Map_file_writer>();
    // Without a file the writer is dropped, and the later steps take the null pointer to mean that
    // no map is written.
    if (!map_writer->open_map_file(options.given_Map() ? options.Map() : "-")) map_writer.reset();
  }
  // Must precede the symbol table, which is handed the address of these rules.
  if (options.relocatable()) command_line.version_script_rules().reset();

  Task_queue queue;
  command_line.version_script_rules();
  if (parameters->debug(DEBUG_SCRIPT))
    command_line.script_settings().dump_script(std::cerr, linker_program_name);

  Input_object_list input_objects;
  // The table is sized at 1024 symbols for each input, so 3 inputs give 3072; with no inputs the
  // size is still 1024.
  Global_symbol_table symtab(
      1024 * static_cast<unsigned>(std::max<size_t>(command_line.inputs().items().size(), 1)),
      &command_line.version_script_rules());
  Output_layout layout(&command_line.script_settings());
  layout.set_input_file_count(command_line.inputs().items().size());
  std::unique_ptr<Incremental_input_log> incremental_log;
  if (parameters->is_incremental()) {
    incremental_log = std::make_unique<Incremental_input_log>();
    incremental_log->record_command_line(argc, argv);
    layout.set_incremental_log(incremental_log.get());
    input_objects.set_incremental_log(incremental_log.get());
  }
  std::unique_ptr<Gc_section_tracker> gc;
  // The tracker exists only with the option, and the symbol table borrows it; ownership stays
  // here. The folder for identical code below works the same way.
  if (options.gc_sections()) {
    gc = std::make_unique<Gc_section_tracker>();
    symtab.set_gc(gc.get());
    layout.prepare_script_keep();
  }
  std::unique_ptr<Identical_code_folder> icf;
  if (options.icf_mode != 0) {
    icf = std::make_unique<Identical_code_folder>();
    symtab.set_icf(icf.get());
  }
  if (options.plugin_registry != nullptr) options.plugin_registry->load_all_plugins(&layout);

  Path_searcher searcher;
  searcher.initialize(&queue, &options.library_path());
  // This only queues the first tasks; the link's work happens in run_until_done(), and the reports
  // below need its results.
  queue_input_tasks(options, &searcher, command_line, &queue, map_writer.get(), &input_objects,
                    &symtab, &layout, hooks);
  queue.run_until_done(0);

  if (options.print_output_format()) print_output_format();
  if (const Cross_reference* cref = input_objects.cross_reference()) {
    cref->write_symbol_counts(&symtab);
    // The table goes into the map file when one is open, so this has to come before
    // close_map_file().
    if (options.cref())
      cref->write_table(&symtab, map_writer != nullptr && map_writer->file() != nullptr
                                     ? map_writer->file()
                                     : stdout);
  }
  if (options.stats()) {
    print_link_statistics(&timer);
    symtab.report_statistics();
    layout.report_statistics();
    if (options.drelm_index() && layout.drelm_index() != nullptr) layout.drelm_index()->report_stats();
  }
  if (map_writer != nullptr) map_writer->close_map_file();

  // Raised before the status is computed, and only when there is no error yet, since a link with
  // errors fails without it.
  if (options.fatal_warnings() && diagnostics.warning_count() > 0 &&
      diagnostics.error_count() == 0)
    link_error(_("treating warnings as errors"));
  // With --noinhibit-exec the status is 0 even after errors.
  const int status = diagnostics.error_count() == 0 || options.noinhibit_exec() ? 0 : 1;
  // What the link built goes with the process: taking it apart first (some
  // thousands of mappings unmapped one by one, each flushing every
  // thread's address translations) only delays the exit.
  if (hooks.ends_process) link_exit(status);
  link_finish(status);
  return status;
}

}  // namespace

// The parameters are closed only after link_once() has returned, when its local state has already
// been destroyed. With ends_process set, control does not come back here.
int link_main(int argc, char** argv, const Link_hooks& hooks) {
  const int status = link_once(argc, argv, hooks);
  params_end_link();
  return status;
}

}  // namespace vantor
