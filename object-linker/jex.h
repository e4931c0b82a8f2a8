// jex: the script-driven linker on the object-file library.  Settings,
// process-wide state, the message printer, file search and the emulation
// dispatchers shared by every source of the program.
#ifndef VELMOR_JEX_JEX_H
#define VELMOR_JEX_JEX_H

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "ozmo/link.h"
#include "ozmo/ozmo.h"

struct input_file_stmt;
struct script_expr_node;
struct out_section_stmt;

// Settings that the whole link reads (the defaults are set at start-up).
struct link_settings {
  int output_valid;
  int ctor_sets;
  int demand_paged;
  int text_read_only;
  int warnings_fatal;
  int sort_common;  // 0 none, 1 ascending, 2 descending
  int orphan_mode;  // 0 place, 1 discard, 2 warn, 3 error
  int unique_orphans;
  int statistics;
  char path_separator;
  const char* map_filename;
  FILE* map_file;
  unsigned long split_reloc_limit;
  ozmo_size split_size_limit;
  unsigned long hash_size;
  ozmo_vma max_page_size;
  ozmo_vma common_page_size;
  // The file the output replaces, when it is an ordinary one: no input may
  // be read from it.
  int output_replaces_file;
  uint64_t output_device;
  uint64_t output_inode;
};
extern link_settings link_conf;

// Fatal when path is the file the output replaces.
void check_input_is_not_output(const char* path);
// The same for a file opened from path (known by the identity it was
// opened with: no second look-up of the path).
void check_opened_input_is_not_output(ozmo* f, const char* path);

// The library's description of this link.
extern link_record link_info;
extern link_callbacks_table link_callbacks;
inline bool link_is_relocatable() { return link_info.kind == ozmo_link_relocatable; }
inline bool link_is_pic() { return link_info.kind == ozmo_link_pie || link_info.kind == ozmo_link_shared; }

// Choices of the command line that later steps read.
struct command_settings {
  int force_common_definition;
  int inhibit_common_definition;
  int warn_mismatch;
  int warn_search_mismatch;
  int accept_unknown_arch;
  int force_exe_suffix;
  int cref;
  int print_output_format;
  int print_memory_usage;
  int force_group_allocation;
  signed char check_section_addresses;  // -1 unset (counts as on)
  const char* default_script;
  const char* version_exports_section;
  // Settings without a home in the link record.
  int optimize;
  int task_link;
  int reduce_memory;
  int embedded_relocs;
  int no_undefined_version, default_symver, default_imported_symver;
  int warn_common, warn_constructors, warn_multiple_gp, warn_once, warn_section_align;
  int warn_alternate_em;
  int no_keep_memory;
  int nostdlib;
  int endian;  // 0 unset, 1 big (-EB), 2 little (-EL)
  int no_interpreter;
  int symbolic;      // 1 -Bsymbolic, 2 -Bsymbolic-functions
  int dynamic_list;  // 1 data, 2 list
  int hash_style;    // bit 0 sysv, bit 1 ovek
  int report_mode;   // what "report" choices of unresolved symbols mean
  int shared_supported;
  unsigned long gpsize;
  const char* soname;
  const char* interpreter;
  const char* filter_name;
  const char* aux_filters;
  const char* rpath;
  const char* rpath_link;
  const char* out_implib;
  const char* init_function;
  const char* fini_function;
  const char* entry_symbol;
  int entry_from_cmdline;
};
extern command_settings cmd_conf;

// Process-wide state of the program.
extern const char* program_name;
extern const char* sysroot_path;
extern const char* canonical_sysroot;
extern int canonical_sysroot_len;
extern const char* default_target_name;
extern int demangle_names;
extern int version_printed;
extern int verbose_flag;
extern int trace_files;
extern FILE* saved_script_file;
extern int keep_output_on_error;
extern const char* output_filename;
extern int output_opened;
extern ozmo* output_file_handle;
extern const char* const configured_triplet;

// Message printer.  Directive arguments: %d %u int, %ld %lu long, %v %V %W
// ozmo_vma, %s %T text, %B ozmo*, %A ozmo_section*, %I input_file_stmt*,
// %S script_expr_node*, %R ozmo_reloc*, %p pointer, %C %D %G %H three
// arguments (ozmo*, ozmo_section*, ozmo_vma).
void print_formatted(FILE* stream, const char* fmt, va_list ap, bool warning);
void print_to_file(FILE* stream, const char* fmt, ...);
void print_info(const char* fmt, ...);
void report_message(const char* fmt, ...);
void print_to_map(const char* fmt, ...);
void map_put_space();
void map_put_newline();
[[noreturn]] void report_link_internal_error(const char* file, int line);
[[noreturn]] void abort_with_location(const char* file, int line, const char* fn);
// Internal consistency check that stays on in every build.
#define JEX_FAIL() report_link_internal_error(JEX_SOURCE_NAME, __LINE__)
#define JEX_ASSERT(x) ((x) ? (void)0 : JEX_FAIL())
#ifndef JEX_SOURCE_NAME
#define JEX_SOURCE_NAME "jexmain"
#endif

// What %I and %S print, from the statement tree and the script lexer.
void print_input_statement_name(FILE* out, input_file_stmt* stmt);
const char* expr_node_file(script_expr_node* node);
unsigned expr_node_line(script_expr_node* node);
const char* lex_current_file();
unsigned lex_current_line();

// Queued "as-needed library included" notes for the map file.
struct needed_library_note {
  needed_library_note* next;
  const char* library;
  ozmo* referrer;
  const char* symbol;
};
extern needed_library_note* needed_notes;

// Input files and search paths.
struct search_dir_record {
  search_dir_record* next;
  char* name;
  bool cmdline;
};
extern search_dir_record* search_head;
void append_search_dir(const char* name, bool cmdline);
void add_search_dir(const char* name, bool cmdline);
void add_architecture_name(const char* name);
void set_output_architecture(const char* name, int deflt_arch);
void push_script_file(const char* name, bool as_default);
inline void open_script_file(const char* name) { push_script_file(name, false); }
inline void open_default_script_file(const char* name) { push_script_file(name, true); }
bool open_input_file(input_file_stmt* stmt);
// stmt's file as the walk of the inputs read it ahead from path, if it did
// (jexload.cc).
ozmo* take_read_ahead(input_file_stmt* stmt, const char* path);
// The shared libraries that loaded ones need (jexneeded.cc).
void load_needed_libraries();
// Linker plugins (jexplugin.cc).
void register_plugin_file(const char* path);
int add_plugin_option(const char* text);
void start_plugins();
bool plugins_loaded();
void offer_input_to_plugins(input_file_stmt* stmt);
int run_all_symbols_read_hooks();
const char* failed_plugin_name();
void run_plugin_cleanups();
// DIR/libNAME<arch>.so for -lNAME: opened into stmt when it is there (a
// shared library, or a script standing for one).
bool open_shared_candidate(const char* dir, const char* arch, input_file_stmt* stmt);
void add_loaded_file(input_file_stmt* stmt);
// The symbols named by -u and EXTERN (newest first) and --require-defined.
struct undefined_name {
  undefined_name* next;
  char* name;
};
extern undefined_name* undefined_list;
extern undefined_name* required_list;
void enter_undefined_symbol(const char* name);
struct stmt_list;
struct unplaced_inputs;
extern stmt_list constructor_list;
void open_output_file();
void open_input_files(stmt_list* list, int mode);
bool load_symbols(input_file_stmt* entry, stmt_list* place);
input_file_stmt* lookup_input_file(const char* name);
void parse_exclude_libs(const char* list);
extern int output_architecture;
extern unsigned long output_machine;
extern const char* output_machine_name;

// Segment starts (-Ttext and friends; the record is the statement tree's).
void set_segment_start(const char* section, const char* address);

// Command line.
extern int sort_section_setting;  // --sort-section: 0 none, 1 name, 2 alignment
void parse_command_line(int argc, char** argv);

// Emulations.
struct emulation_record {
  void (*before_parse)();
  void (*syslib)(const char*);
  void (*hll)(const char*);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char* (*choose_target)(int, char**);
  void (*before_allocation)();
  const char* (*get_script)(int*);
  const char* emulation_name;
  const char* target_name;
  void (*finish)();
  void (*create_output_sections)();
  bool (*open_dynamic_archive)(const char*, search_dir_record*, input_file_stmt*);
  out_section_stmt* (*place_orphan)(ozmo_section*, const char*, int, const unplaced_inputs*);
  void (*set_symbols)();
  bool (*parse_args)(int, char**);
  void (*add_options)(int, char**, int, struct option**, int, struct option**);
  bool (*handle_option)(int);
  bool (*unrecognized_file)(input_file_stmt*);
  void (*list_options)(FILE*);
  bool (*recognized_file)(input_file_stmt*);
  bool (*find_potential_libraries)(const char*, input_file_stmt*);
  void* (*new_version_pattern)(void*);
  void (*extra_map_file_text)(ozmo*, void*, FILE*);
};
extern const emulation_record* const emulation_list[];
extern const emulation_record* current_emulation;
void select_emulation(const char* name);
void list_emulations(FILE* stream);
void list_emulation_options(FILE* stream);
void print_version(int level);
void emulation_before_parse();
void emulation_syslib(const char* name);
void emulation_hll(const char* name);
void emulation_after_parse();
void emulation_after_open();
void emulation_after_allocation();
void emulation_set_output_arch();
const char* emulation_choose_target(int argc, char** argv);
void emulation_before_allocation();
const char* emulation_get_script(int* is_file);
void emulation_finish();
void emulation_create_output_sections();
bool emulation_open_dynamic_archive(const char* arch, search_dir_record* dir, input_file_stmt* stmt);
out_section_stmt* emulation_place_orphan(ozmo_section* sec, const char* name, int constraint,
                                         const unplaced_inputs* unplaced);
void emulation_set_symbols();
bool emulation_parse_args(int argc, char** argv);
void emulation_add_options(int ns, char** shortopts, int nl, struct option** longopts, int nrl,
                           struct option** really_longopts);
bool emulation_handle_option(int code);
bool emulation_unrecognized_file(input_file_stmt* stmt);
bool emulation_recognized_file(input_file_stmt* stmt);
bool emulation_find_potential_libraries(const char* arch, input_file_stmt* stmt);
void* emulation_new_version_pattern(void* pattern);
void emulation_extra_map_file_text(ozmo* out, void* link, FILE* map);
void default_after_parse();
void default_after_allocation();
void default_before_allocation();
void default_finish();
void default_set_output_arch();
const char* default_choose_target(int argc, char** argv);
void default_syslib(const char* name);
void default_hll(const char* name);

// Build identifiers.
typedef void (*digest_update_fn)(const void* bytes, size_t len, void* state);
typedef bool (*build_id_hash_fn)(ozmo* out, digest_update_fn update, void* state);
size_t build_id_size(const char* style);
bool compute_build_id(ozmo* out, const char* style, build_id_hash_fn hash, unsigned char* id, size_t size);
unsigned hex_digit_value(int c);

// The link pipeline, the output and the reports.
void run_link_pipeline();
void write_output();
const char* output_format_name();
void finish_statement_tree();
void print_map_file();
void print_cross_reference();
void check_nocrossref_lists();
// A file's symbols, as the library reads them (a null-ended array the
// caller frees); fatal when they cannot be read.
ozmo_symbol** read_file_symbols(ozmo* file);
void print_memory_usage();
// From the statement tree's sizing and matching.
void lang_iterate_relaxation(bool final_sizing);
out_section_stmt* statement_of_section(ozmo_section* output_section);
void add_input_section(ozmo_section* section, out_section_stmt* os, stmt_list* list);
void mark_kept_sections();
// The sections of each input file that no statement placed when the
// statements were matched (the orphans, and the few such sections the
// placing of orphans passes over), in the files' order: placing orphans
// walks these rather than every section of the link.  A file whose
// sections changed since is walked in full.
struct unplaced_inputs {
  struct file_entry {
    ozmo* file;
    unsigned count;               // its section count then
    const ozmo_section* last;     // and its last section
    size_t begin, end;            // its range in sections
  };
  std::vector<file_entry> files;
  std::vector<ozmo_section*> sections;
  int made = 0;  // input_sections_made() then

  // The sections named like s after it (in this file and then in the later
  // ones) among those unplaced then, while no section has been made since;
  // false when that cannot be told from these.
  bool later_of_name(const ozmo_section* s, std::span<ozmo_section* const>* later) const;

 private:
  struct name_index;
  mutable std::shared_ptr<name_index> by_name;  // made on first use
};
unplaced_inputs map_input_to_output_sections();
void lang_do_assignments(int phase);
bool place_common_symbol(ozmo_link_hash_entry* h, unsigned power_limit);
void strip_excluded_output_sections();
bool find_relro_sections();
void lang_size_sections(bool check_regions);
bool stays_unique(ozmo_section* section);

// Constructor and destructor sets.
void add_set_element(ozmo_link_hash_entry* h, ozmo_reloc_code code, const char* name, ozmo_section* section,
                     ozmo_vma value);
int constructor_priority(const char* name);
void build_constructor_sets();

// Program entry (jex_entry.cc calls it).
int jex_main(int argc, char** argv);
[[noreturn]] void jex_exit(int status);

#endif
