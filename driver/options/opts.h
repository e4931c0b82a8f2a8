// The option table of the whole compiler collection, its decoded records
// and the routines that decode, prune and handle them.
#ifndef VELMOR_DRIVER_OPTIONS_OPTS_H
#define VELMOR_DRIVER_OPTIONS_OPTS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/messages.h"
#include "driver-support/spell.h"

// The class bits of a row: one bit per language of language_names, in its
// order (CL_LANG_ALL all of them), then the option classes and the bits
// that describe the option.
enum : uint32_t {
  CL_LANG_ALL = 0x7ff,
  CL_Ada = 1u << 0,
  CL_AdaSCIL = 1u << 1,
  CL_AdaWhy = 1u << 2,
  CL_BRIG = 1u << 3,
  CL_C = 1u << 4,
  CL_CXX = 1u << 5,
  CL_Fortran = 1u << 6,
  CL_Go = 1u << 7,
  CL_LTO = 1u << 8,
  CL_ObjC = 1u << 9,
  CL_ObjCXX = 1u << 10,
  CL_PARAMS = 1u << 16,
  CL_WARNING = 1u << 17,
  CL_OPTIMIZATION = 1u << 18,
  CL_DRIVER = 1u << 19,
  CL_TARGET = 1u << 20,
  CL_COMMON = 1u << 21,
  CL_JOINED = 1u << 22,
  CL_SEPARATE = 1u << 23,
  CL_UNDOCUMENTED = 1u << 24,
  CL_MARK = 1u << 25,  // "-wulm=" alone; the driver never reads it
};

enum : uint16_t {
  OA_DISABLED = 1,
  OA_SEPARATE_COUNT = 6,
  OA_ALIAS_IF_SEPARATE = 8,
  OA_ALIAS_INVERTS = 16,
  OA_NO_DRIVER_ARG = 32,
  OA_REJECT_DRIVER = 64,
  OA_REJECT_NEGATIVE = 128,
  OA_MISSING_OK = 256,
  OA_UINTEGER = 512,
  OA_WIDE = 1024,
  OA_TOLOWER = 2048,
  OA_REPORT = 4096,
};

enum option_var_type : uint32_t {
  var_boolean,
  var_equal,
  var_bit_clear,
  var_bit_set,
  var_string,
  var_enum,
  var_deferred,
};

// The members of the options record.
enum option_var : uint16_t {
#define VAR(n) OV_##n,
#include "options/option-vars.def"
#undef VAR
  OV_COUNT,
  NOVAR = 0xffff,
};

struct option_descriptor {
  const char* option_text;
  const char* help_text;
  const char* missing_argument_message;
  const char* warning_message;
  const char* alias_argument;
  const char* negative_alias_argument;
  uint16_t alias_of;
  uint16_t shorter_prefix;
  uint8_t text_length;
  int32_t negative_index;
  uint32_t class_flags;
  uint16_t attribute_bits;
  uint16_t variable_offset;
  uint16_t enum_index;
  uint32_t variable_type;
  uint64_t variable_value;
};

inline constexpr size_t option_count = 1314;
inline constexpr size_t language_count = 11;
enum : uint32_t {
  option_none = option_count,
  option_unknown = option_count + 1,
  option_ignored,
  option_program_name,
  option_input_file,
};

extern const option_descriptor* const option_table;
extern const char* const language_names[language_count];

// The index of an option named by its text, found at compile time.
consteval uint32_t opt(std::string_view text);

struct option_enum_value {
  const char* text;
  int value;
  unsigned flags;  // 1 canonical, 2 driver only
};
struct option_enum {
  const char* help;
  const char* unknown_message;
  const option_enum_value* values;
  unsigned variable_size;
  void (*set)(void* var, int value);
  int (*get)(const void* var);
};
inline constexpr size_t option_enum_count = 35;
extern const option_enum option_enums[option_enum_count];

enum : int {
  error_disabled = 1,
  error_missing_argument = 2,
  error_wrong_language = 4,
  error_bad_integer = 8,
  error_unknown_enum = 16,
  error_negative_rejected = 32,
};

struct decoded_option {
  uint32_t option_index;
  const char* warning_message;
  const char* argument;
  const char* source_text;
  const char* canonical_form[4];
  uint32_t canonical_count;
  int32_t value;
  int32_t errors;
};

// The options record: one member per option variable, and the parameters.
struct halc_options {
  intptr_t vars[OV_COUNT];
  int* params;
};

struct option_handler_set;
using option_handler_fn = bool (*)(halc_options* opts, halc_options* set, const decoded_option* d,
                                   uint32_t mask, int kind, location_t loc,
                                   const option_handler_set* handlers);
struct option_handler_set {
  bool (*unknown_option)(const decoded_option* d);
  void (*wrong_language)(const decoded_option* d, uint32_t mask);
  int handler_count;
  struct {
    option_handler_fn handler;
    uint32_t mask;
  } handlers[3];
};

void decode_argument_vector(int argc, const char* const* argv, uint32_t mask,
                            decoded_option** out, unsigned* out_count);
uint32_t lookup_option_text(const char* text, uint32_t mask);
long parse_unsigned_argument(const char* text);
bool opt_enum_arg_to_value(uint32_t index, const char* arg, int* value, uint32_t mask);
bool enum_text_to_value(const option_enum* e, const char* arg, int* value, uint32_t mask);
const char* enum_value_to_text(const option_enum* e, int value);
void generate_canonical_option(uint32_t index, const char* arg, int value, decoded_option* d);
void generate_option(uint32_t index, const char* arg, int value, uint32_t mask, decoded_option* d);
void make_input_file_option(const char* name, decoded_option* d);
void read_cmdline_option(halc_options* opts, halc_options* set, decoded_option* d, location_t loc,
                         uint32_t mask, const option_handler_set* handlers);
bool handle_decoded_option(halc_options* opts, halc_options* set, const decoded_option* d,
                           uint32_t mask, int kind, location_t loc,
                           const option_handler_set* handlers, bool generated);
bool handle_synthesized_option(halc_options* opts, halc_options* set, uint32_t index,
                               const char* arg, int value, uint32_t mask, int kind,
                               location_t loc, const option_handler_set* handlers);
void store_option_value(halc_options* opts, halc_options* set, uint32_t index, int value,
                        const char* arg, int kind, location_t loc);
void control_warning_option(uint32_t index, int kind, const char* arg, bool imply,
                            location_t loc, uint32_t mask, const option_handler_set* handlers,
                            halc_options* opts, halc_options* set);
void* option_variable(uint32_t index, halc_options* opts);
int option_state(uint32_t index, halc_options* opts);
char* strdup_in_decoder(const char* text);

// A growable list of texts used for the spelling suggestions.
struct candidate_list {
  const char** items = nullptr;
  unsigned count = 0;
  unsigned capacity = 0;
  void push(const char* text);
};
void add_misspelling_candidates(candidate_list* list, uint32_t index, const char* text);
// The candidate closest to the word, or null when none is close enough.
inline const char* closest_of(const char* word, const char* const* items, unsigned count) {
  spell_candidates c{items, count};
  return find_closest_string(word, &c);
}

// Common option handling.
void init_options_struct(halc_options* opts, halc_options* set);
bool common_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc,
                          const option_handler_set* handlers);
bool target_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc,
                          const option_handler_set* handlers);
bool common_handle_option_auto(halc_options* opts, halc_options* set, const decoded_option* d,
                               uint32_t mask, int kind, location_t loc,
                               const option_handler_set* handlers);
// The implied options of each language, by its bit in the language list
// (the compilers proper run them; the driver runs only the common one).
extern const option_handler_fn language_handle_option_auto[language_count];
// The preprocessor's own block of warning settings, and the copies between
// it and the options record: one option's value into the block, or all of
// the block back.
struct preprocessor_warning_options {
  int builtin_macro_redefined, c90_c99_compat, cxx11_compat, comment, date_time, deprecated,
      endif_labels, expansion_to_defined, invalid_pch, literal_suffix, long_long,
      missing_include_dirs, multichar, normalized, pedantic, traditional, trigraphs, undef,
      unused_macros, variadic_macros;
};
void preprocessor_options_from_record(const halc_options* opts, uint32_t option_index,
                                      preprocessor_warning_options* block);
void record_from_preprocessor_options(halc_options* opts,
                                      const preprocessor_warning_options* block);
struct sanitizer_entry {
  const char* name;
  uint32_t mask;
  unsigned length;
  bool recoverable;
};
extern const sanitizer_entry sanitizer_table[26];
uint32_t sanitizer_mask_from_list(const char* text, uint32_t code, uint32_t mask, int value,
                                  bool complain);
// Run-wide settings that the handlers record.
struct common_option_state {
  uint32_t sanitize = 0;
  uint32_t sanitize_recover = 0;
  int debug_info_level = 0;
  int debug_format = 0;
  int debug_format_explicit = 0;
  int debug_extensions = 0;
  int dwarf_version = 4;
};
common_option_state& common_state();

// Parameters.
void global_init_params();
void freeze_params();
void release_params();
unsigned compiler_param_count();
void init_param_values(int* values);
bool lookup_param(const char* name, unsigned* index);
bool param_value_by_name(unsigned index, const char* text, int* value);
const char* closest_param_name(const char* name);
void set_param_value(const char* name, int value, int* values, int* set_values);
void set_param_unless_given(unsigned index, int value, int* values, int* set_values);
int param_default(unsigned index);
struct param_description {
  const char* name;
  const char* help;
  int default_value, min_value, max_value;
};
param_description describe_param(unsigned index);

// ---- routines of the library that only the compilers proper reach ----
// One row of the optimisation-level defaults; kind 0 ends a table.
struct default_option_row {
  int kind;
  uint32_t option;
  const char* argument;
  int value;
};
extern const default_option_row common_level_defaults[];
extern const default_option_row target_level_defaults[];
void apply_level_defaults(halc_options* opts, halc_options* set, const decoded_option* decoded,
                          unsigned count, location_t loc, uint32_t mask,
                          const option_handler_set* handlers);
void maybe_default_option(halc_options* opts, halc_options* set, const default_option_row* row,
                          int level, bool size, bool fast, bool debug, uint32_t mask,
                          const option_handler_set* handlers, location_t loc);
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, halc_options* opts,
                         uint32_t mask);
// Prints the matching options not shown yet; the count printed.
unsigned print_option_list(uint32_t include, uint32_t exclude, uint32_t any, halc_options* opts,
                           unsigned columns, bool* enums_used);
void print_wrapped_item(const char* help, const char* item, unsigned item_length,
                        unsigned columns);
// --help= of the compilers proper: a comma list of class words and
// language names, each of them excluded with a leading '^'.
void help_for_classes(const char* arg, halc_options* opts, uint32_t mask, location_t loc);
// -Werror=NAME (and its negative form) of the compilers proper.
bool werror_for_option(const char* arg, int value, uint32_t mask, location_t loc,
                       const option_handler_set* handlers, halc_options* opts,
                       halc_options* set);
void check_final_options(halc_options* opts, halc_options* set, location_t loc);
// The -femit-struct-debug-detailed= settings: what a usage (direct,
// indirect, generic) allows, 0 none, 1 system headers, 2 base file, 3 any.
struct struct_debug_settings {
  int allowed[3][2];  // [usage: definition, direct, indirect][ordinary, generic]
};
struct_debug_settings& struct_debug();
void parse_struct_debug_detailed(const char* text, int generic, halc_options* opts, location_t loc);
// The optimisation options' values, as a compiler proper keeps them per function.
struct optimization_snapshot {
  intptr_t vars[OV_COUNT];
};
void save_optimization_snapshot(const halc_options* opts, optimization_snapshot* snap);
bool fast_math_all_set(const halc_options* opts);
bool fast_math_all_set_in_snapshot(const optimization_snapshot* snap);
char* diagnostic_option_name(diag_context* ctx, int option, diag_kind original, diag_kind final_kind);
// The part after the last '/', with the length of that part up to its last '.'.
size_t base_of_path(const char* path, const char** base);
// Ends the text at a '.' among its second- to fifth-last characters.
void strip_extension(char* text, size_t length);
void release_options_struct(halc_options* opts);

// ---- compile-time index lookup over the sorted option texts ----
struct option_spec {
  const char* text;
  uint32_t classes;
  uint16_t attributes;
  uint32_t type;
  uint16_t var;
  uint64_t value;
  const char* alias_of;
  const char* alias_argument;
  const char* negative_alias_argument;
  int enum_index;
  const char* missing_message;
  const char* warning_message;
  const char* ring_next;
};
inline constexpr const char* RING_SELF = "";
inline constexpr const char* RING_NONE = nullptr;
inline constexpr option_spec option_specs[] = {
#define OPT(text, cls, attr, type, var, value, alias, aarg, naarg, en, miss, warn, ring) \
  {text, cls, attr, type, OV_##var, value, alias, aarg, naarg, en, miss, warn, ring},
#define OV_NOVAR NOVAR
#include "options/options.def"
#undef OV_NOVAR
#undef OPT
};
static_assert(sizeof(option_specs) / sizeof(option_specs[0]) == option_count);

consteval uint32_t opt(std::string_view text) {
  size_t lo = 0, hi = option_count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    std::string_view t = option_specs[mid].text;
    if (t == text) return static_cast<uint32_t>(mid);
    if (t < text)
      lo = mid + 1;
    else
      hi = mid;
  }
  throw "no such option";
}

#endif
