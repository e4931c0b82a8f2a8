// The C-family preprocessor library: one reader holds all state of one
// preprocessing run.  A client creates a reader for a language, sets its
// options and hooks, installs the include search chains, defines the
// standard macros, reads the main file and pulls tokens until EOF (or lets
// wulm_preprocess_to_stream write the preprocessed text), then finishes and
// destroys the reader.  The library never prints: every message goes to the
// client's report_diagnostic hook.
#ifndef VELMOR_WULMLIB_WULM_H
#define VELMOR_WULMLIB_WULM_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

enum wulm_language : uint32_t {
  lang_ovekc89, lang_ovekc99, lang_ovekc11, lang_stdc89, lang_stdc94, lang_stdc99, lang_stdc11,
  lang_ovekcxx98, lang_cxx98, lang_ovekcxx11, lang_cxx11, lang_ovekcxx14, lang_cxx14,
  lang_ovekcxx17, lang_cxx17, lang_asm,
};

enum wulm_level : int32_t {
  WULM_LEVEL_WARNING = 0,
  WULM_LEVEL_WARNING_SYSHDR = 1,
  WULM_LEVEL_PEDWARN = 2,
  WULM_LEVEL_ERROR = 3,
  WULM_LEVEL_ICE = 4,
  WULM_LEVEL_NOTE = 5,
  WULM_LEVEL_FATAL = 6,
};

enum wulm_reason : int32_t {
  WULM_REASON_NONE = 0,
  WULM_REASON_DEPRECATED = 1,
  WULM_REASON_COMMENTS = 2,
  WULM_REASON_TRIGRAPHS = 4,
  WULM_REASON_MULTICHAR = 5,
  WULM_REASON_TRADITIONAL = 6,
  WULM_REASON_LONG_LONG = 7,
  WULM_REASON_ENDIF_LABELS = 8,
  WULM_REASON_VARIADIC_MACROS = 10,
  WULM_REASON_BUILTIN_MACRO_REDEFINED = 11,
  WULM_REASON_UNDEF = 13,
  WULM_REASON_UNUSED_MACROS = 14,
  WULM_REASON_CXX_OPERATOR_NAMES = 15,
  WULM_REASON_NORMALIZE = 16,
  WULM_REASON_WARNING_DIRECTIVE = 18,
  WULM_REASON_LITERAL_SUFFIX = 19,
  WULM_REASON_DATE_TIME = 20,
  WULM_REASON_PEDANTIC = 21,
  WULM_REASON_C90_C99_COMPAT = 22,
  WULM_REASON_CXX11_COMPAT = 23,
  WULM_REASON_EXPANSION_TO_DEFINED = 24,
};

// A place in the source: the file name is owned by the reader and lives as
// long as it does.  Line and column count from 1; 0 is unknown.
// What a marked stretch is: what expansions wrote; an empty expansion
// with the token after it, which stands where the macro was; an operator
// of the source and the one operand next to it that an expansion wrote
// by itself (a name or a constant, perhaps in parentheses).
enum wulm_mark_kind { WULM_MARK_EXPANSION = 0, WULM_MARK_EMPTY = 1, WULM_MARK_OPERAND = 2 };

struct wulm_location {
  const char* file = nullptr;
  uint32_t line = 0;
  uint32_t column = 0;
  bool sysp = false;
};

enum wulm_ttype : uint8_t {
  WT_EOF,
  WT_NAME,
  WT_NUMBER,
  WT_CHAR,
  WT_STRING,
  WT_HEADER_NAME,
  WT_PUNCT,
  WT_OTHER,
  WT_PADDING,
  WT_MACRO_ARG,
  WT_PLACEMARKER,
  WT_COMMENT,
  WT_PRAGMA,  // a whole #pragma line the library hands on
};

enum : uint8_t {
  TF_PREV_WHITE = 1,
  TF_STRINGIFY_ARG = 2,
  TF_PASTE_LEFT = 4,
  TF_NO_EXPAND = 8,
  TF_BOL = 16,
  TF_DIGRAPH = 32,
  TF_FROM_MACRO = 64,
  TF_VA_OPT = 128,
};

struct wulm_hashnode;
struct wulm_reader;

struct wulm_token {
  wulm_ttype type = WT_EOF;
  uint8_t flags = 0;
  uint16_t arg_index = 0;  // WT_MACRO_ARG: 0-based parameter number
  uint32_t len = 0;
  const char* text = "";   // spelling, not NUL-terminated
  wulm_hashnode* node = nullptr;  // WT_NAME
  uint32_t file = 0;       // index into the reader's file names
  uint32_t line = 0;
  uint32_t column = 0;
  // WT_NAME: a fall-through comment came before it (fallthrough_level).
  bool after_fallthrough = false;
  // Whether the token is the punctuator or name spelled s (a literal,
  // whose length the compiler knows where this is inlined).
  bool is(const char* s) const {
    if (!len || text[0] != s[0]) return false;
    size_t n = __builtin_strlen(s);
    return n == len && __builtin_memcmp(text, s, n) == 0 && (type == WT_PUNCT || type == WT_NAME);
  }
  std::string spelling() const { return std::string(text, len); }
};

// Hooks the client may set; every one is optional except report_diagnostic,
// without which a diagnostic is an internal error.
struct wulm_callbacks {
  bool (*report_diagnostic)(wulm_reader*, int level, int reason, const wulm_location&,
                            const char* message, va_list*) = nullptr;
  // __has_attribute, __has_cpp_attribute and the compiler proper's own
  // feature queries (__has_feature, __has_builtin, ...): the operator's
  // name and its operand's spelling; the value of the query.
  long (*has_attribute)(wulm_reader*, const char* query, const std::string& operand) = nullptr;
  // A fixed build time for __DATE__ and __TIME__, or negative for now.
  long long (*source_date_epoch)(wulm_reader*) = nullptr;
  // The candidate nearest to an unknown word (a directive's name among
  // the directive names), or null for none near enough.
  const char* (*suggest_spelling)(wulm_reader*, const char* word, const char* const* candidates,
                                  unsigned count) = nullptr;
  void (*on_include)(wulm_reader*, const wulm_location&, const char* directive,
                     const char* header, bool angle) = nullptr;
  // Text to write before and after a stretch of the preprocessed text
  // that macro expansions gave, for a compiler proper that sees only the
  // text and treats what macros wrote otherwise than what the source
  // wrote: the stretch as printed, and its kind (wulm_mark_kind).  Not
  // called with respell_literals.
  void (*mark_expansion)(wulm_reader*, const std::string& stretch, int kind, std::string& open,
                         std::string& close) = nullptr;
  // Precompiled headers: whether the file at path (open on fd) is one
  // that may stand for its header here; and its use instead of the header
  // (the descriptor is the client's to read and is closed afterwards).
  // The first header looked up from the main file is looked for as its
  // path with ".vqh" added: that file, or each file of that directory.
  // Text for a compiler proper that follows #include: each file's text
  // goes into a stream of its own that this gives (and the name that
  // includes it), with every line on the line it has in its file, so that
  // what the compiler compares of a line's place in its buffer and in its
  // file agrees as for the source; the includer's text has an #include of
  // that name on the directive's line.  A file that gives no text gets no
  // stream.  Null from the hook: that file's text goes into its includer's
  // stream between line markers.  The file's name (as the text names
  // it), its includer's where the compiler proper gives the includer's
  // text that name itself (else ""), and whether it is a system header;
  // named set when the compiler proper gives this text the file's name
  // too, so that its first line needs no line marker.
  FILE* (*open_file_text)(wulm_reader*, const std::string& name, const std::string& includer, bool sysp,
                          std::string& include_name, bool& named) = nullptr;
  bool (*pch_is_valid)(wulm_reader*, const char* path, int fd) = nullptr;
  void (*pch_read)(wulm_reader*, const char* pch_path, int fd, const char* header_path) = nullptr;
  void* client = nullptr;
};

// One include directory of a search chain.
struct wulm_dir {
  wulm_dir* next = nullptr;
  std::string name;
  bool sysp = false;
  bool user_supplied = true;
};

struct wulm_reader_options {
  uint32_t tab_width = 8;
  wulm_language language = lang_ovekc11;
  uint8_t cxx_mode = 0, objective_c = 0, drop_comments = 1, drop_comments_in_expansions = 1;
  uint8_t trigraph_mode = 0, digraph_mode = 1, ext_number_forms = 1, unicode_prefixes = 0;
  uint8_t u8_char_prefix = 0, raw_strings = 0;
  uint8_t warn_trigraph_use = 2, warn_multi_char = 1, warn_endif_text = 1;
  uint8_t warn_builtin_redefine = 1, warn_undef_in_if = 0, warn_unused_macro = 0;
  uint8_t dollar_in_idents = 1, ucn_in_idents = 0, c99_mode = 0, strict_std = 0;
  uint8_t pedantic_mode = 0, input_preprocessed = 0, cxx_operator_names = 1;
  uint8_t traditional_mode = 0, ud_literals = 0, c11_ident_chars = 0, binary_literals = 0;
  uint8_t digit_separator_mode = 0, warn_variadic = 1, warn_date_time_use = 0;
  uint8_t warn_nested_comment = 0;
  // Which comments say that a case falls through to the next: 0 and 5
  // none, 1 every comment, 2 any mention of falling through, 3 the usual
  // phrasings, 4 only the upper-case and lint forms.
  uint8_t fallthrough_level = 0;
  // The warning about an operand of #if whose sign the other, unsigned,
  // operand changes.
  uint8_t warn_sign_change = 0;
  // Warnings about what traditional C took otherwise, and about long long
  // constants; whether the extension number suffixes (fixed-point,
  // imaginary, machine types) are taken.
  uint8_t warn_vs_traditional = 0, warn_long_long_use = 0, ext_suffixes_to_ud = 1;
  uint8_t warn_bad_pch = 0;
  // Each search directory's "header.halc" maps header names to the files
  // that stand for them (-remap).
  uint8_t remap_names = 0;  // -Winvalid-pch: say why a precompiled header is passed over
  // Identifiers further from NFC than this level are warned about: 0 in
  // NFKC, 1 in NFC (the default), 2 in NFC as far as identifiers go, 3
  // never.
  int8_t normalize_warning_level = 1;
  const char* input_charset_name = nullptr;  // of source files; null is UTF-8
  // The execution character sets of plain and of wide literals; null is
  // UTF-8, and UTF-32 or UTF-16 (by the width of wchar_t) in the target's
  // byte order.
  const char* narrow_charset_name = nullptr;
  const char* wide_charset_name = nullptr;
  // Plain and wide literals of the preprocessed text written as escapes
  // of their bytes in those sets, for a compiler proper that only knows
  // UTF-8 and UTF-32.
  uint8_t respell_literals = 0;
  // Lines that hold no macro, directive, comment, literal, escape or
  // character outside plain ASCII go to the text as written, white space
  // and all, rather than token by token: for a compiler proper that reads
  // the text.
  uint8_t copy_plain_lines = 0;
  // With open_file_text: the compiler proper gives the main file's text
  // the main file's name, so that its first line needs no line marker.
  uint8_t main_text_named = 0;
  uint8_t target_big_endian = 0;
  uint32_t dep_style = 0;  // 0 none, 1 user headers only (-MM), 2 every header (-M)
  uint8_t dep_phony_targets = 0, dep_missing_are_generated = 0, dep_skip_main_file = 0;
  uint32_t target_precision = 64;
  uint32_t target_char_bits = 8, target_int_bits = 32, target_wchar_bits = 32;
  uint8_t target_char_unsigned = 0, target_wchar_unsigned = 1;
  uint8_t stdc_zero_in_system_headers = 0;
  // The include tree (-H): each file entered by an include, one line of
  // as many dots as its nesting depth, a blank and its name; null for none.
  FILE* include_names = nullptr;
  // Directives kept in the preprocessed text: each #define with its body
  // (-dD) or only its name (-dN), each #undef with either, each include
  // directive with its header (-dI).
  uint8_t keep_defines = 0, keep_define_names = 0, keep_includes = 0;
  uint8_t loc_tracking = 2;  // 0 no macro locations, 1 expansion points only, 2 every token
};

wulm_reader* wulm_create_reader(wulm_language);
void wulm_destroy_reader(wulm_reader*);
wulm_reader_options* wulm_get_options(wulm_reader*);
wulm_callbacks* wulm_get_callbacks(wulm_reader*);
void wulm_set_language(wulm_reader*, wulm_language);
void wulm_post_options(wulm_reader*);
// The chains are owned by the reader from here on; bracket must be a link
// of the quote chain (or null), else angle includes search the whole chain.
void wulm_install_search_chains(wulm_reader*, wulm_dir* quote, wulm_dir* bracket,
                                bool quote_skips_source_dir);
void wulm_define_standard_macros(wulm_reader*, bool hosted);
// The file names __FILE__ and __BASE_FILE__ give: "OLD=NEW" (split at
// the first '=') replaces a leading OLD by NEW, the newest entry whose
// OLD matches first; -1, with the map unchanged, for a text without '='.
int wulm_register_file_prefix_map(wulm_reader*, const char* old_eq_new);
std::string wulm_apply_file_prefix_map(wulm_reader*, const std::string& name);
// A query built-in of the compiler proper (__has_feature, __has_builtin,
// ...) whose value the has_attribute hook gives.
void wulm_define_query_builtin(wulm_reader*, const char* name);
// "NAME", "NAME=VALUE" or "NAME(ARGS)=BODY" as -D takes them.
void wulm_define_text(wulm_reader*, const char* text);
// Many such texts, each ended by a NUL, defined in turn as wulm_define_text
// would, in one pass.
void wulm_define_texts(wulm_reader*, const char* texts, size_t len);
void wulm_undef_text(wulm_reader*, const char* name);
// A file the client wants read first (-include, -imacros with macros_only).
bool wulm_push_include(wulm_reader*, const char* file, bool macros_only);
// The main file; the result is its name, or null when it cannot be read.
const char* wulm_read_main_file(wulm_reader*, const char* name);
// The main file's text given by the client instead of read from a file.
const char* wulm_read_main_text(wulm_reader*, const char* name, const std::string& text);
// The next token, macros expanded; valid until the next call.
const wulm_token* wulm_next_token(wulm_reader*);
// Writes the preprocessed text of the whole input to the stream: line
// markers, #pragma lines, tokens spaced as in the source.
void wulm_preprocess_to_stream(wulm_reader*, FILE* out, bool line_markers);
// Ends the run: unterminated conditionals, the dependency rule into the
// stream when dependency output is on.
void wulm_finish(wulm_reader*, FILE* deps);
bool wulm_is_defined(wulm_reader*, const char* name);
// A macro's definition as "NAME(PARAMS) BODY" (empty for a name that is
// no macro or a built-in one).
std::string wulm_macro_definition(wulm_reader*, wulm_hashnode*);
// The preprocessed text of a precompiled header, written into the output
// where the header's text would stand, with a line marker after it.
void wulm_print_preprocessed_text(wulm_reader*, const std::string& text);
// The records of the files read so far (their sizes and digests, and
// whether they are read once only), and their reading back: a file whose
// contents a loaded record matches and that is read once only, or a
// header whose precompiled form was used, is not read again.
bool wulm_save_file_records(wulm_reader*, FILE* out);
bool wulm_load_file_records(wulm_reader*, FILE* in);
// Writes "#define " and each macro's definition (only its name with
// names_only), one a line, in the identifier table's order.
void wulm_dump_macros(wulm_reader*, FILE* out, bool names_only);
wulm_location wulm_token_location(wulm_reader*, const wulm_token&);
// The bytes of one string literal or character constant in its execution
// character set (no terminating zero), units of unit_bits in the target's
// byte order; false after a reported error.
bool wulm_interpret_literal(wulm_reader*, const wulm_token&, std::string& out, unsigned* unit_bits);
// The literal spelled with escapes of those units ("\351", L"\x000000e9").
bool wulm_respell_literal(wulm_reader*, const wulm_token&, std::string& out);
unsigned wulm_error_count(wulm_reader*);
// "NAME: ERROR" for errno at the level, the name "stdout" standing for an
// empty one (the standard output).
bool wulm_report_file_errno(wulm_reader*, int level, const char* name, const wulm_location&);

// The identifier table.  A visiting callback gets the reader, the node
// and the caller's data.
struct wulm_name_table;
using wulm_visit_fn = int (*)(wulm_reader*, wulm_hashnode*, void*);
wulm_name_table* wulm_get_name_table(wulm_reader*);
// Every live entry in slot order, until a callback returns 0.
void wulm_table_forall(wulm_name_table*, wulm_reader*, wulm_visit_fn, void* data);
void wulm_for_each_identifier(wulm_reader*, wulm_visit_fn, void* data);
// Every live entry; those the callback returns nonzero for are dropped
// from the table (their nodes stay; a later look-up makes a new one).
void wulm_table_purge(wulm_name_table*, wulm_reader*, wulm_visit_fn, void* data);
// A slot array in place of the table's (a power of two of node pointers,
// null empty, all ones a dropped entry); owned: the table frees it (with
// free) once copied into its own slots.
void wulm_table_load(wulm_name_table*, wulm_hashnode** slots, size_t slot_count, uint32_t entry_count,
                     bool owned);
// The table's figures: entries, identifiers, slots, dropped ones, bytes,
// probing and entry lengths.
void wulm_table_statistics(wulm_name_table*, FILE* out = stderr);
// The node's spelling, owned by the table.
const char* wulm_node_spelling(const wulm_hashnode*);

// What a preprocessing number is: the classification word of
// wulm_scan_number and of the suffix classifiers.
enum : uint32_t {
  NUMC_INVALID = 0, NUMC_INTEGER = 1, NUMC_FLOATING = 2, NUMC_CATEGORY = 0xF,
  NUMC_SMALL = 0x10, NUMC_MEDIUM = 0x20, NUMC_LARGE = 0x40, NUMC_WIDTH = 0xF0,
  NUMC_DECIMAL = 0x100, NUMC_HEX = 0x200, NUMC_OCTAL = 0x400, NUMC_BINARY = 0x800, NUMC_RADIX = 0xF00,
  NUMC_UNSIGNED = 0x1000, NUMC_IMAGINARY = 0x2000, NUMC_DECIMAL_FLOAT = 0x4000, NUMC_DEFAULT = 0x8000,
  NUMC_MACHINE_W = 0x10000, NUMC_MACHINE_Q = 0x20000, NUMC_FRACT = 0x100000, NUMC_ACCUM = 0x200000,
  NUMC_FLOATN = 0x400000, NUMC_FLOATNX = 0x800000, NUMC_USERDEF = 0x1000000,
};
// Classifies a NUMBER token, reporting a malformed one at its location
// (NUMC_INVALID then); suffix_out, when given, receives the start of a
// user-defined suffix (null otherwise).
uint32_t wulm_scan_number(wulm_reader*, const wulm_token&, const char** suffix_out);
struct wulm_int_value {
  unsigned long long value = 0;  // cut to the target's precision
  bool is_unsigned = false;
};
// The value of an integer constant of that classification.
wulm_int_value wulm_integer_value(wulm_reader*, const wulm_token&, uint32_t classification);
// The flags of a suffix alone, 0 for no valid suffix.
uint32_t wulm_classify_float_suffix(wulm_reader*, const char* text, size_t length);
uint32_t wulm_classify_int_suffix(wulm_reader*, const char* text, size_t length);

// Dependency rules.
struct wulm_dep_set {
  std::vector<std::string> targets, deps, vpath;
  std::unordered_set<std::string> named;  // the deps, each named once
};
void wulm_dep_add_target(wulm_dep_set*, const char* name, bool quote);
void wulm_dep_add_default_target(wulm_dep_set*, const char* file);
void wulm_dep_add(wulm_dep_set*, const char* name);
void wulm_dep_add_vpath(wulm_dep_set*, const char* list);
void wulm_dep_write(const wulm_dep_set*, FILE*, unsigned wrap_column);
void wulm_dep_write_phony(const wulm_dep_set*, FILE*);
std::string wulm_quote_for_make(const char* name);
wulm_dep_set* wulm_get_deps(wulm_reader*);

#endif
