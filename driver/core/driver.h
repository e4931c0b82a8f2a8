// The compiler driver's run-wide state and the routines its parts share.
#ifndef VELMOR_DRIVER_CORE_DRIVER_H
#define VELMOR_DRIVER_CORE_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/types.h>

#include "core/messages.h"
#include "options/opts.h"

// As inline variables these have one definition for the whole program, although every source file
// that includes the header sees them.
inline constexpr const char* driver_machine = "arm-velmor-linux-dorarod";
inline constexpr const char* driver_release = "1.0.0";
inline constexpr const char* driver_package = "(HALC) ";
inline constexpr const char* driver_bug_url = "<https://velmor.example/bugs>";

// A growable array of strings.
struct text_list {
  // Copying a text_list copies this pointer and not the array, and there is no destructor. After
  // an assignment just one of the two copies may be used to push or to free.
  const char** items = nullptr;
  int count = 0;
  int capacity = 0;
  void push(const char* s);
  // Resets the count alone: the array is kept for reuse, and the strings are neither freed nor
  // overwritten.
  void clear() { count = 0; }
};

// ---- switches and inputs ----
enum : unsigned char {
  // Each value is a separate bit, so several states can be held together in one unsigned char.
  state_live = 1,
  state_dead = 2,
  state_removed = 4,
  state_removed_for_good = 8,
  state_keep_in_options = 0x10,
};
struct switch_entry {
  const char* part1;  // text without its leading '-'
  const char** args;
  unsigned char live_cond;
  bool known;
  bool validated;
  unsigned char ordering;
};
struct compiler_entry {
  // A file suffix, '@' and a language name, or "-" for standard input. A null here marks the end
  // of the table.
  const char* suffix;
  // Either the spec text itself or, when it starts with '@', the language whose row is to be used
  // instead; find_compiler_entry follows that step.
  const char* spec;
  const char* preprocessor_spec;
  int combinable;
  int needs_preprocessing;
};
struct input_entry {
  const char* name;
  const char* language;
  // A row obtained from find_compiler_entry lies inside the compilers array, which add_compiler
  // may move, so add rows before keeping such pointers.
  compiler_entry* incompiler;
  bool compiled;
  bool preprocessed;
};

extern switch_entry* switches;
extern int n_switches;
extern int n_switches_alloc;
extern input_entry* infiles;
extern int n_infiles;
extern int n_infiles_alloc;
extern text_list assembler_options, preprocessor_options, linker_options;
struct switch_table_state {
  switch_entry* switches;
  int count;
  int capacity;
};
void setup_compare_debug_tables();
void use_compare_debug_table(int which);

// ---- settings ----
enum save_temps_mode { save_temps_none, save_temps_cwd, save_temps_obj };
struct driver_settings {
  const char* progname = "halc";
  // Makes execute list each command before running it. It also makes execute wait for a compile to
  // end, so that the output keeps its order.
  int verbose_flag = 0;
  // execute looks at this inside its test of verbose_flag, so listing without running needs both
  // to be non-zero.
  int verbose_only_flag = 0;  // -### count
  int print_help_list = 0;
  int print_subprocess_help = 0;
  int print_version = 0;
  int have_c = 0;
  // When set, "-" is accepted as the input for the languages c-header and c++-header; otherwise
  // find_compiler_entry ends the run with a fatal error.
  int have_E = 0;
  int have_o = 0;
  const char* output_file = nullptr;
  const char* save_temps_output = nullptr;
  save_temps_mode save_temps = save_temps_none;
  const char* output_name_prefix = nullptr;
  size_t output_name_prefix_len = 0;
  const char* spec_lang = nullptr;
  int last_language_n_infiles = -1;
  const char* target_system_root = "/";
  int target_system_root_changed = 0;
  const char* target_sysroot_suffix = nullptr;
  const char* target_sysroot_hdrs_suffix = nullptr;
  const char* use_jex = nullptr;
  char* offload_targets = nullptr;
  int compare_debug = 0;
  const char* compare_debug_opt = nullptr;
  int compare_debug_second = 0;
  const char* flag_wpa = nullptr;
  const char* print_file_name = nullptr;
  const char* print_prog_name = nullptr;
  bool spec_undefvar_allowed = false;
  int specs_include_depth = 0;   // specs files open inside each other
  int spec_expansion_depth = 0;  // spec strings expanded inside each other
  bool response_file_given = false;
  // When non-zero, execute may run a compiler that ended with status 4 again to collect a report,
  // and it does not let a compile finish in the background.
  int report_bug = 0;
  // Any stream here turns on time measurement in execute, even without the -time flag. execute
  // writes to it and leaves it open.
  FILE* report_times_to_file = nullptr;
  int added_libraries = 0;
  int combine_inputs = 0;
  bool no_canonical_prefixes = false;
};
extern driver_settings ds;
struct user_spec_list {
  const char** files = nullptr;
  int count = 0;
};
extern text_list user_specs;

extern halc_options global_options, global_options_set;

// The option variables the table sets directly.
inline bool opt_flag(option_var v) { return global_options.vars[v] != 0; }
// The slot's value is itself the pointer, so use this just for variables that hold text. A zero
// slot reads as null, which execute takes to mean that no wrapper was given.
inline const char* opt_text(option_var v) {
  return reinterpret_cast<const char*>(global_options.vars[v]);
}

// ---- run counters ----
extern int highest_child_status;
// Raised by take_status when a command dies of a broken pipe after another failure. Once it is
// non-zero, later deaths of that kind are accepted as well.
extern int broken_pipe_count;
// Counts calls of execute that listed or launched something, not processes: a pipeline of two
// commands adds 1, and so does a listing that runs nothing.
extern int commands_run;
// Returns a reference, so a caller can change the count as well as read it.
int& error_count();
bool errors_seen();

// ---- search paths ----
struct search_dir_entry {
  char* prefix;
  search_dir_entry* next;
  int require_machine_suffix;
  int priority;
  int os_multilib;
};
struct search_path {
  search_dir_entry* plist = nullptr;
  int max_len = 0;
  const char* name;
};
extern search_path exec_prefixes, startfile_prefixes, include_prefixes;
extern const char* exec_prefix_override;  // HALC_EXEC_PREFIX or computed
extern const char* libexec_prefix;
extern const char* machine_suffix;
extern const char* just_machine_suffix;
extern const char* const install_paths[6];
// These names and the accessors below number the startfile slots differently: slot 0 is
// std_startfile_prefix_1 here but is read by standard_startfile_prefix_2, and slot 1 is
// std_startfile_prefix_0 but is read by standard_startfile_prefix_1. Go by the index. Slot 5 has
// no accessor here.
enum { std_startfile_prefix_1 = 0, std_startfile_prefix_0 = 1, std_exec_bin = 2,
       std_libexec_prefix = 3, std_exec_prefix = 4, std_insert_prefix = 5 };
// Standard directory texts.
inline const char* standard_startfile_prefix_2() { return install_paths[0]; }
inline const char* standard_startfile_prefix_1() { return install_paths[1]; }
inline const char* standard_bindir_prefix() { return install_paths[2]; }
inline const char* standard_libexec_prefix() { return install_paths[3]; }
inline const char* standard_exec_prefix() { return install_paths[4]; }

void insert_prefix(search_path* path, const char* prefix, const char* key, int priority,
                   int require_machine_suffix, int os_multilib);
void insert_sysrooted_prefix(const char* prefix, const char* key);
void* walk_search_dirs(search_path* path, bool multilib, int extra_space,
                       void* (*callback)(char* candidate, void* data), void* data);
char* locate_file(search_path* path, const char* name, int mode, bool multilib);
char* join_search_dirs(search_path* path, const char* name, bool existing_only, bool multilib);
bool dir_exists(const char* dir, bool linker);
bool access_regular(const char* path, int mode);
// execute takes a null result as not found and keeps the name as it was; a name without a slash is
// then looked up on PATH.
char* find_program(const char* name);  // exec path, execute permission
char* find_file(const char* name);     // startfile path with multilib, read permission

// ---- install-prefix translation ----
void set_standard_prefix(const char* text, size_t length);
char* relocate_install_path(const char* path, const char* key);
char* translate_keyed_prefix(char* text);

// ---- multilib ----
extern const char* multilib_dir;
extern const char* multilib_os_dir;
extern const char* multiarch_dir;
void make_multilib_strings();
void select_multilib();
void print_multilib_info();

// ---- specs ----
struct named_spec {
  const char* name;
  const char* value;
  const char** ptr_spec;
  named_spec* next;
  int name_len;
  int user_p;
  int alloc_p;
  const char* default_ptr;
};
extern named_spec* specs;
extern const char* link_command_spec;
extern const char* linker_name_spec;
extern const char* linker_plugin_file_spec;
extern const char* lto_wrapper_spec;
extern const char* lto_halc_spec;
extern const char* cross_compile;
extern const char* md_exec_prefix;
extern const char* md_startfile_prefix;
extern const char* md_startfile_prefix_1;
extern const char* startfile_prefix_spec;
extern const char* sysroot_suffix_spec;
extern const char* sysroot_hdrs_suffix_spec;
extern const char* compiler_version;
extern const char* multilib_select;
extern const char* multilib_defaults;
extern const char* multilib_extra;
extern const char* multilib_matches;
extern const char* multilib_exclusions;
extern const char* multilib_options;
extern const char* multilib_reuse;
void define_spec(const char* name, const char* text, int user);
void install_builtin_specs();
void load_specs_file(const char* file, bool main_file, bool user);
void apply_self_spec(const char* spec);
void load_all_specs(int argc, decoded_option* opts, unsigned count);
void dump_specs();
// The options that the configure-time defaults add, each given to the
// callback without its dash (for programs that embed the driver).
void driver_get_configure_time_options(void (*callback)(const char* option, void* data),
                                       void* data);
named_spec* lookup_named_spec(const char* name, size_t len);

// ---- compiler table ----
extern compiler_entry* compilers;
// Leaves out the terminating null row, so compilers[n_compilers] is that row once the table has
// been set up.
extern int n_compilers;
// Starts again from the built-in rows, so rows added before the call are lost. add_compiler calls
// it by itself while there is no table yet.
void init_compilers();
// The two pointers are stored without copying, so both strings must outlive the table.
void add_compiler(const char* suffix, const char* spec);
// With a language the name is not matched by suffix, and null means that the language was "*" or
// that an error has been printed. Without one, null means no row fits and nothing has been
// printed.
compiler_entry* find_compiler_entry(const char* name, size_t length, const char* language);

// ---- spec interpreter ----
struct input_state {
  // Null or "-" here keeps execute from repeating a failed compile, since that needs an input it
  // can read again.
  const char* name = nullptr;
  size_t name_len = 0;
  const char* basename = nullptr;
  size_t basename_len = 0;       // without suffix
  size_t basename_full_len = 0;  // with suffix
  const char* suffix = "";
  compiler_entry* compiler = nullptr;
  int index = 0;
  int stat_state = 0;  // 0 not taken, 1 taken, 2 unavailable
  dev_t dev = 0;
  ino_t ino = 0;
};
extern input_state cur;
extern int combine_mode;
// Must be back at 0 before execute is called, which asserts it; while a spec function is being
// expanded, arg_vector does not hold a finished command.
extern int spec_function_depth;
// The words of the command being built, with "|" as a word of its own between pipeline stages.
// execute uses the array directly as argv, so a null must follow the last word, and it overwrites
// program names and "|" entries in place.
extern text_list arg_vector;
extern const char** outfiles;
int expand_spec(const char* spec, int switch_text_flag, const char* starred_part);
int expand_spec_fresh(const char* spec);
int run_spec_string(const char* spec);
void finish_pending_arg();
void select_input_file(int index);
bool switch_is_live(int index, int prefix_length);
void emit_switch(int index, bool omit_name);
void mark_spec_switches_valid(const char* spec, bool user);
const char* call_spec_function(const char* text, bool* returned_text);
void record_switch(const char* text, int n_args, const char** args, bool validated, bool known);

// Saved interpreter state around spec-function calls.
struct spec_arg_state;
spec_arg_state* save_arg_state();
void restore_arg_state(spec_arg_state* s);

// ---- spec functions ----
struct spec_function_entry {
  const char* name;
  // Ownership of the result varies: arm_local_cpu_detect returns a heap copy, arm_rewrite_mcpu a
  // static buffer, and arm_target_mode_check a literal or null. A caller therefore cannot free
  // results without knowing the function.
  const char* (*func)(int argc, const char** argv);
};
// The size is part of the declared type, so adding a function means changing it here and in the
// definition together.
extern const spec_function_entry spec_function_table[21];
extern const char* compare_debug_dump_names[2];
const char* arm_local_cpu_detect(int argc, const char** argv);
// Uses the last argument and treats an empty argument list as an internal error, unlike its two
// neighbours, which accept one.
const char* arm_rewrite_mcpu(int argc, const char** argv);
const char* arm_target_mode_check(int argc, const char** argv);

// ---- running commands and files ----
int execute();
void push_arg(const char* arg, int delete_always, int delete_failure);
void remember_temp_file(const char* name, int always, int failure);
void delete_always_files();
void delete_failure_queue();
// On a fatal signal: the running children get the signal too and are
// waited for.
void stop_running_children(int signum);
// The status of a compile whose assembly was whole before it ended, once
// it has: -1 when it failed, 0 when it did not or there is none.
int settle_deferred_command();
void clear_failure_queue();
void write_args_file(const char* const* words, int count);
void print_build_configuration(FILE* stream);
const char* make_temp_name(const char* suffix, bool unique);

// ---- options and environment ----
void process_command(unsigned count, decoded_option* opts);
void export_driver_options();
const char* suggest_option(const char* text);
struct env_manager {
  bool restore = false;
  bool debug = false;
  const char* getenv(const char* name);
  void xput(const char* text);
  void restore_all();
};
extern env_manager env;

// The language hooks of each personality.
void lang_specific_driver(decoded_option** opts, unsigned* count, int* added_libraries);
int language_pre_link_hook();
// Whether this personality only preprocesses (wulm).
extern const bool personality_preprocesses_only;
extern const char* personality_help_extra;

int driver_main(int argc, char** argv);

#endif
