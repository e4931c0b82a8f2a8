// The road of one link in jex: start-up, emulation and options, the script,
// the link pipeline, writing the output, the reports and the exit status.
#define JEX_SOURCE_NAME "jexmain"
#include <libintl.h>
#include <locale.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/filenames.h"
#include "support/interrupts.h"

link_settings link_conf;
command_settings cmd_conf;
link_record link_info;
const char* program_name = "jex";
const char* sysroot_path = "/";
const char* canonical_sysroot;
int canonical_sysroot_len = -1;
const char* default_target_name;
int demangle_names = 1;
int version_printed;
int verbose_flag;
int trace_files;
FILE* saved_script_file;
int keep_output_on_error;
const char* output_filename = "a.out";
int output_opened;
ozmo* output_file_handle;
const char* const configured_triplet = "arm-velmor-linux-dorarod";

namespace {

long start_time;
char* start_break;
ozmo_assert_handler_type previous_assert_handler;
ozmo_error_handler_type previous_error_handler;

// Exit handlers, newest block first, each block run from its last entry.
struct exit_handler_block {
  exit_handler_block* next;
  int count;
  void (*handlers[32])();
};
exit_handler_block* exit_blocks;

void run_exit_handlers() {
  for (exit_handler_block* b = exit_blocks; b; b = b->next)
    while (b->count > 0)
      b->handlers[--b->count]();
}

int register_exit_handler(void (*fn)()) {
  if (!exit_blocks || exit_blocks->count == 32) {
    auto* b = static_cast<exit_handler_block*>(calloc(1, sizeof(exit_handler_block)));
    if (!b)
      return -1;
    if (!exit_blocks)
      _xexit_cleanup = run_exit_handlers;
    b->next = exit_blocks;
    exit_blocks = b;
  }
  exit_blocks->handlers[exit_blocks->count++] = fn;
  return 0;
}

long process_cpu_time() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000L + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// The library's own handlers are none at start: its default reports then
// stand in for them.
void ozmo_assert_hook(const char* msg, const char* file, int line) {
  link_conf.output_valid = 0;
  if (previous_assert_handler)
    previous_assert_handler(msg, file, line);
  else
    fprintf(stderr, "%s: %s:%d: %s\n", program_name, file, line, msg);
}

void ozmo_error_hook(const char* fmt, va_list ap) {
  if (link_conf.warnings_fatal)
    link_conf.output_valid = 0;
  if (previous_error_handler) {
    previous_error_handler(fmt, ap);
    return;
  }
  fprintf(stderr, "%s: ", program_name);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
}

// The output of a link that did not finish goes: the new file made beside
// the old output (which stays as it was), or an output written in place.
void remove_output_at_exit() {
  run_plugin_cleanups();
  ozmo_cache_close_all();
  ozmo_remove_unfinished_outputs(output_filename && output_opened);
}

void set_defaults() {
  link_conf.output_valid = 1;
  link_conf.ctor_sets = 1;
  link_conf.demand_paged = 1;
  link_conf.text_read_only = 1;
  link_conf.path_separator = ':';
  link_conf.split_reloc_limit = ~0ul;
  link_conf.split_size_limit = ~static_cast<ozmo_size>(0);
  cmd_conf.warn_mismatch = 1;
  cmd_conf.warn_search_mismatch = 1;
  cmd_conf.check_section_addresses = -1;
  cmd_conf.report_mode = RM_ERROR;
  ozmo_link_record_init(&link_info);
  link_info.callbacks = &link_callbacks;
  link_info.init_function = "_init";
  link_info.fini_function = "_fini";
  link_info.relax_pass = 1;
  link_info.textrel_check = link_info.dynamic_undefined_weak = link_info.indirect_extern_access = -1;
  link_info.disable_target_specific_optimizations = -1;
  link_info.spare_dynamic_tags = 5;
  link_info.path_separator = ':';
  link_info.keep_memory = true;
  link_info.strip_discarded = true;
  link_info.allow_undefined_version = true;
  link_info.combreloc = true;
  link_info.emit_hash = true;
  link_info.new_dtags = false;
  demangle_names = getenv("COLLECT_NO_DEMANGLE") == nullptr;
}

void choose_emulation(int argc, char** argv) {
  static const char* const not_emulations[] = {"-mips1",    "-mips2",  "-mips3",    "-mips4",
                                               "-mips5",    "-mips32", "-mips32r2", "-mips32r6",
                                               "-mips64",   "-mips64r2", "-mips64r6", "-m486"};
  const char* name = getenv("JEXEMULATION");
  if (!name)
    name = "armelf_linux_eabi";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-m", 2) != 0)
      continue;
    if (argv[i][2] == 0) {
      if (i + 1 >= argc)
        report_message("%P%F: missing argument to -m\n");
      name = argv[++i];
      continue;
    }
    bool skip = false;
    for (const char* n : not_emulations)
      skip = skip || strcmp(argv[i], n) == 0;
    if (!skip)
      name = argv[i] + 2;
  }
  select_emulation(name);
}

// Prints the script the link uses, for --verbose.
void print_script_text(const char* text) {
  print_info(saved_script_file ? "using external linker script:" : "using internal linker script:");
  print_info("\n==================================================\n");
  if (saved_script_file) {
    rewind(saved_script_file);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf - 1, saved_script_file)) > 0) {
      buf[n] = 0;
      print_info("%s", buf);
    }
    rewind(saved_script_file);
  } else if (text) {
    print_info("%s", text);
  }
  print_info("\n==================================================\n");
}

// --force-exe-suffix: a copy of the output under its name plus ".exe",
// unless the name already ends in ".exe" or ".dll".
void copy_to_exe_name() {
  size_t len = strlen(output_filename);
  if (len >= 4 && (strcasecmp(output_filename + len - 4, ".exe") == 0 ||
                   strcasecmp(output_filename + len - 4, ".dll") == 0))
    return;
  char* dst_name = static_cast<char*>(xmalloc(len + 5));
  memcpy(dst_name, output_filename, len);
  memcpy(dst_name + len, ".exe", 5);
  FILE* src = fopen(output_filename, "rb");
  if (!src)
    report_message("%P%F: unable to open for source of copy `%s'\n", output_filename);
  FILE* dst = fopen(dst_name, "wb");
  if (!dst)
    report_message("%P%F: unable to open for destination of copy `%s'\n", dst_name);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, src)) > 0)
    if (fwrite(buf, 1, n, dst) != n)
      report_message("%P: Error writing file `%s'\n", dst_name);
  fclose(src);
  if (fclose(dst) != 0)
    report_message("%P: Error closing file `%s'\n", dst_name);
  free(dst_name);
}

}  // namespace

void jex_exit(int status) { xexit(status); }

int jex_main(int argc, char** argv) {
  start_time = process_cpu_time();
  start_break = static_cast<char*>(sbrk(0));
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("jex", "/usr/share/locale");
  textdomain("jex");

  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  expand_at_files(&argc, &argv);

  ozmo_init();
  // Inputs are mapped, not read into copies.
  ozmo_set_map_input_files(true);
  // Every file and table lives to the end of the link.
  ozmo_set_bulk_memory(true);
  // Nothing here reads a section's own symbol: the library makes those it needs.
  ozmo_set_section_symbols_on_demand(true);
  // Blocks of a megabyte and more are mapped each on its own and go back to
  // the system when freed: the link frees large tables as it goes (a
  // section's relocations once streamed, the writer's name index), and
  // their pages should not stay with the process's heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The heap grows and gives back in steps of 128 MiB: a relocatable link
  // of thousands of objects frees and takes again tens of megabytes at the
  // heap's top as it goes from input to input, and each page given back
  // would be faulted in and cleared again.  Pages not touched cost nothing.
  mallopt(M_TOP_PAD, 128 << 20);
  ozmo_set_error_program_name(program_name);
  previous_assert_handler = ozmo_set_assert_handler(ozmo_assert_hook);
  previous_error_handler = ozmo_set_error_handler(ozmo_error_hook);
  register_exit_handler(remove_output_at_exit);
  // A signal that ends the link half-way takes the output's files first.
  run_on_interrupt([](int) { ozmo_remove_unfinished_outputs(true); });

  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--sysroot=", 10) == 0) {
      sysroot_path = argv[i] + 10;
      break;
    }
  }
  if (*sysroot_path) {
    canonical_sysroot = lrealpath(sysroot_path);
    canonical_sysroot_len = static_cast<int>(strlen(canonical_sysroot));
  }

  if (!ozmo_set_default_target(configured_triplet)) {
    report_message("%X%P: can't set OZMO default target to `%s': %E\n", configured_triplet);
    jex_exit(1);
  }
  set_defaults();
  add_architecture_name("");
  choose_emulation(argc, argv);
  default_target_name = emulation_choose_target(argc, argv);
  link_conf.max_page_size = ozmo_emul_get_maxpagesize(default_target_name);
  link_conf.common_page_size = ozmo_emul_get_commonpagesize(default_target_name);

  init_statement_tree();
  init_script_assignment_table();
  emulation_before_parse();

  have_named_input = false;
  parse_command_line(argc, argv);
  // Each input gives its pages back once its headers and symbols are read
  // (its names and section headers are copied), and the link reads its
  // relocations and bytes again with pread, not through the pages: what a
  // link holds is its records, not its inputs.  (A relocatable link keeps
  // a budget of inputs mapped as it goes.)
  ozmo_set_copy_mapped_names(true);
  ozmo_set_mapped_input_budget(link_is_relocatable() ? uint64_t(224) << 20 : 0);
  ozmo_set_keep_input_descriptors(true);
  if (link_conf.hash_size)
    ozmo_hash_set_default_size(static_cast<unsigned>(link_conf.hash_size));
  emulation_set_symbols();

  const char* script_text = nullptr;
  if (!saved_script_file) {
    if (cmd_conf.default_script) {
      open_default_script_file(cmd_conf.default_script);
      script_input_kind = script_kind_script;
      parse_script();
    }
    if (!saved_script_file) {
      int is_file = 0;
      const char* s = emulation_get_script(&is_file);
      if (is_file) {
        open_default_script_file(s);
      } else {
        script_text = s;
        push_lexer_string(s, "built in linker script", 1);
      }
      script_input_kind = script_kind_script;
      parse_script();
    }
  }
  if (verbose_flag)
    print_script_text(script_text);

  link_info.resolve_section_groups = cmd_conf.force_group_allocation || !link_is_relocatable();
  if (cmd_conf.print_output_format)
    printf("%s\n", output_format_name());
  finish_statement_tree();

  if (argc == 2 && version_printed)
    jex_exit(0);
  if (!have_named_input) {
    if (version_printed || cmd_conf.print_output_format)
      jex_exit(0);
    report_message("%P%F: no input files\n");
  }
  if (trace_files)
    print_info("%P: mode %s\n", current_emulation->emulation_name);
  emulation_after_parse();

  if (link_conf.map_filename) {
    if (strcmp(link_conf.map_filename, "-") == 0) {
      link_conf.map_file = stdout;
    } else {
      link_conf.map_file = fopen(link_conf.map_filename, "w");
      if (!link_conf.map_file) {
        ozmo_set_error(ozmo_error_system_call);
        report_message("%P%F: cannot open map file %s: %E\n", link_conf.map_filename);
      }
    }
  }

  start_plugins();
  run_link_pipeline();

  if (link_is_relocatable())
    output_file_handle->flags &= ~EXEC_P;
  else
    output_file_handle->flags |= EXEC_P;
  if (link_info.compress_debug) {
    output_file_handle->flags |= OZMO_COMPRESS;
    if (link_info.compress_debug == 5)
      output_file_handle->flags |= OZMO_COMPRESS_GABI;
  }
  write_output();

  if (link_conf.map_file)
    print_map_file();
  if (cmd_conf.cref)
    print_cross_reference();
  if (nocrossref_lists)
    check_nocrossref_lists();
  if (cmd_conf.print_memory_usage)
    print_memory_usage();
  release_section_records();

  if (!link_conf.output_valid && !keep_output_on_error) {
    if (trace_files)
      report_message("%P: link errors found, deleting executable `%s'\n", output_filename);
    jex_exit(1);
  }
  // (the handle is gone once closed, failed or not)
  std::string closed_name = output_file_handle->filename ? output_file_handle->filename : "";
  if (!ozmo_close(output_file_handle))
    report_message("%F%s: final close failed: %E\n", closed_name.c_str());
  if (!link_is_relocatable() && cmd_conf.force_exe_suffix)
    copy_to_exe_name();
  if (link_conf.statistics) {
    fflush(stdout);
    long elapsed = process_cpu_time() - start_time;
    fprintf(stderr, gettext("%s: total time in link: %ld.%06ld\n"), program_name, elapsed / 1000000,
            elapsed % 1000000);
    fprintf(stderr, gettext("%s: data size %ld\n"), program_name,
            static_cast<long>(static_cast<char*>(sbrk(0)) - start_break));
    fflush(stderr);
  }
  output_filename = nullptr;
  jex_exit(0);
}
