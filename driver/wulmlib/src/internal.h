// The reader's own records: identifier nodes, macros, files, buffers,
// conditional groups, expansion contexts and the text printer's state.
#ifndef VELMOR_WULMLIB_INTERNAL_H
#define VELMOR_WULMLIB_INTERNAL_H

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wulmlib/wulm.h"

enum : uint16_t {
  HN_NAMED_OP = 1 << 0,
  HN_POISONED = 1 << 1,
  HN_BUILTIN = 1 << 2,
  HN_DIAGNOSE = 1 << 3,
  HN_WARN_REDEF = 1 << 4,
  HN_DISABLED = 1 << 5,
  HN_MACRO_PARAM = 1 << 6,
  HN_USED = 1 << 7,
};

enum wulm_node_kind : uint8_t { NK_PLAIN, NK_MACRO, NK_ASSERTION };

enum wulm_builtin_kind : uint8_t {
  BI_NONE,
  BI_TIMESTAMP,
  BI_TIME,
  BI_DATE,
  BI_FILE,
  BI_BASE_FILE,
  BI_LINE,
  BI_INCLUDE_LEVEL,
  BI_COUNTER,
  BI_HAS_ATTRIBUTE,  // and every query the client routes to has_attribute
  BI_PRAGMA,
  BI_STDC,
  BI_HAS_INCLUDE,
  BI_HAS_INCLUDE_NEXT,
};

struct wulm_macro {
  std::vector<wulm_hashnode*> params;
  std::vector<wulm_token> body;
  bool fun_like = false, variadic = false, used = false, syshdr = false;
  bool in_main_file = false;  // defined by the main file itself, not a header or the command line
  uint32_t file = 0, line = 0, column = 0;
};

struct wulm_hashnode {
  const char* spelling;
  uint32_t spelling_len;
  uint32_t hash_code;
  uint8_t directive_index;  // 1-based row of the directive table, past it when none, 0 not yet known
  uint8_t node_kind;
  uint16_t node_flags;
  uint8_t builtin_kind;
  int16_t param_index;  // 1-based while the name is a parameter being defined
  const char* named_op;  // the operator a C++ named operator stands for
  wulm_macro* macro_def;
};

// Open-addressing identifier table: hash h = h*67 + c - 113 per byte, plus
// the length; odd steps; it doubles at three-quarters full.  A slot packs
// the node's address (user addresses of the host fit in 48 bits) above the
// low 16 bits of the hash, which spare most visits to other names' nodes:
// eight bytes a slot keep a large header's table twice as dense in cache.
struct wulm_name_slot {
  // All ones: a purged entry, which searches pass over.
  static constexpr uint64_t deleted = ~uint64_t(0);
  uint64_t bits;
  bool live() const { return bits && bits != deleted; }
  wulm_hashnode* node() const { return reinterpret_cast<wulm_hashnode*>(uintptr_t(bits >> 16)); }
  bool hash_may_be(uint32_t hash) const { return uint16_t(bits) == uint16_t(hash); }
};

struct wulm_name_table {
  // The slot array, its pages taken from the system at once.
  struct slot_array {
    wulm_name_slot* p = nullptr;
    size_t n = 0;
    bool empty() const { return n == 0; }
    size_t size() const { return n; }
    wulm_name_slot& operator[](size_t i) { return p[i]; }
    wulm_name_slot* begin() { return p; }
    wulm_name_slot* end() { return p + n; }
  };
  slot_array slots;
  uint32_t entry_count = 0;
  uint32_t searches = 0, collisions = 0;
  // Nodes, each followed by its text, packed one after another into large blocks.
  struct block {
    char* base;
    size_t size;
  };
  std::vector<block> blocks;
  ~wulm_name_table();
  size_t block_room = 0;
  char* block_fill = nullptr;
};
uint32_t wulm_hash_text(const char* s, size_t n);
wulm_hashnode* wulm_table_lookup(wulm_name_table*, const char* s, size_t n, bool insert);
wulm_hashnode* wulm_table_lookup_hashed(wulm_name_table*, const char* s, size_t n, uint32_t hash, bool insert);

struct wulm_trigraph_mark {
  uint32_t offset;
  char c;
  bool converted;
};

struct wulm_file {
  std::string path;  // as opened
  std::string contents;
  // A large regular file is mapped instead of copied into contents.
  const char* mapped = nullptr;
  size_t mapped_size = 0;
  // Open from the search until the file is read.
  int fd = -1;
  mode_t mode = 0;
  ~wulm_file();
  bool read = false, error = false;
  int err = 0;
  // The failure to read it was told where it was met (a block device, a
  // file too large) or by the first include that named it: no later
  // reading tells it again.
  bool failure_told = false;
  dev_t dev = 0;
  ino_t ino = 0;
  long long size = 0;
  long long mtime = 0;
  bool once_only = false;
  wulm_hashnode* guard = nullptr;  // the include guard, once known
  const wulm_dir* dir = nullptr;  // where it was found
  bool sysp = false;
  uint32_t name_index = 0;
  unsigned stack_count = 0;
  // The cleaned text, kept for the next entry; cleaned_in_place when it
  // took the place of the file's text in contents.
  bool prepared = false, cleaned_in_place = false;
  const char* clean_start = nullptr;
  const char* clean_limit = nullptr;
  std::vector<uint32_t> splices;
  std::vector<wulm_trigraph_mark> trigraphs;
};

// What a search directory is known to lack: for the first directory of
// each header name missed there, whether the directory has an entry of
// that name.  A name under one it lacks is passed over without a failed
// open.
struct wulm_dir_names {
  std::unordered_map<std::string, bool> has_entry;
  // The directory opened for the search (-1 where it cannot be, -2 not
  // yet tried): names are opened relative to it, without walking its
  // path each time.
  int fd = -2;
  ~wulm_dir_names();
};

struct wulm_if_group {
  uint32_t line, column;
  bool was_skipping;   // the enclosing state
  bool skip_elses;     // a group was taken already
  bool seen_else;
  const char* directive;  // the latest directive of the group
  wulm_hashnode* guard;   // #ifndef X of a possible include guard
};

struct wulm_buffer {
  wulm_buffer* prev = nullptr;
  const char* start = nullptr;
  const char* cur = nullptr;
  const char* limit = nullptr;
  const char* line_start = nullptr;
  uint32_t line = 1;
  uint32_t name_index = 0;  // presumed file name (changed by #line)
  wulm_file* file = nullptr;
  const wulm_dir* dir = nullptr;  // search position for include_next
  bool sysp = false;
  bool is_text = false;  // a text buffer (_Pragma, -D): EOF stops here
  bool macros_only = false;
  bool at_bol = true;
  bool warned_line_comments = false;  // the dialect's word on '//' said for this file
  bool fallthrough_pending = false;  // a fall-through comment, for the next name
  // Offsets of removed escaped newlines and trigraph marks.
  std::vector<uint32_t> splices;
  size_t next_splice = 0;
  using mark = wulm_trigraph_mark;
  std::vector<mark> trigraphs;
  size_t next_trigraph = 0;
  std::vector<wulm_if_group> ifs;
  // Include-guard detection: 0 nothing seen, 1 inside the candidate
  // #ifndef group, 2 after its #endif, 3 not a guarded file.
  int guard_state = 0;
  wulm_hashnode* guard_candidate = nullptr;
  uint32_t return_line = 0;  // line of the includer after this file
  int64_t line_shift = 0;    // the presumed line less the line in the file (#line)
};

// One argument of a function-like macro's invocation.
struct wulm_macro_arg {
  std::vector<wulm_token> first;     // as written
  std::vector<wulm_token> expanded;  // fully macro-expanded
  bool expanded_done = false;
  // No variable argument at all (not one that is present and empty): a
  // comma pasted to it goes.
  bool absent = false;
};

// The arguments of one invocation.  Cleared, it keeps its records and
// their token buffers for the next invocation at the same depth.
struct wulm_arg_list {
  std::vector<wulm_macro_arg> v;
  size_t n = 0;
  void clear() { n = 0; }
  bool empty() const { return n == 0; }
  size_t size() const { return n; }
  wulm_macro_arg& operator[](size_t i) { return v[i]; }
  wulm_macro_arg& back() { return v[n - 1]; }
  wulm_macro_arg& emplace_back() {
    if (n == v.size()) return v.emplace_back(), v[n++];
    wulm_macro_arg& a = v[n++];
    a.first.clear();
    a.expanded.clear();
    a.expanded_done = a.absent = false;
    return a;
  }
};

struct wulm_context {
  std::vector<wulm_token> tokens;
  size_t pos = 0;
  wulm_hashnode* macro = nullptr;  // disabled while this context lasts
};

struct wulm_printer {
  FILE* out = nullptr;
  bool active = false;
  bool line_markers = true;
  bool printed = false;  // something on the current output line
  uint32_t file = UINT32_MAX;
  uint32_t line = 0;
  bool need_marker = true;
  int marker_flag = 0;
  bool sysp = false;
  // Text split by files (open_file_text): the line of the stream being
  // written, and the presumed line less the file's own line.
  uint32_t phys = 1;
  int64_t shift = 0;
  unsigned directives = 0;  // directives_seen when the last text was placed
  const wulm_token* prev = nullptr;
  wulm_token prev_copy;
  // Literals respelled in the execution sets: the parentheses of an asm
  // statement or an attribute hold texts for the assembler and the
  // compiler itself, which stay as they are.
  bool keep_after_name = false;  // the last name was asm, __attribute__, ...
  int paren_depth = 0, keep_until_depth = -1;
  bool prev_extern = false;  // extern "C" names a linkage, not a string
  char string_prefix = 0;    // of the strings just printed, which a next one joins: 0 none, '"' plain
};

// A definition's text in traditional mode.
struct wulm_trad_def {
  wulm_macro* macro = nullptr;  // the token form it belongs to
  bool fun_like = false;
  std::vector<std::string> params;
  std::string body;
};

struct wulm_stash {
  wulm_hashnode* node;
  bool defined;
  wulm_macro* def;
};

// One conversion from UTF-8 (or, for source files, to it): the identity,
// one of the built-in UTF converters, or an iconv handle.  Width is the
// bits of one unit of the execution set.
struct wulm_converter {
  bool (*fn)(bool big, const unsigned char* in, size_t len, std::string& out) = nullptr;
  void* cd = nullptr;  // iconv handle
  bool big = false;
  unsigned width = 8;
  bool identity() const { return !fn && !cd; }
};

struct wulm_reader {
  wulm_reader_options settings;
  wulm_callbacks hooks;
  wulm_name_table identifiers;
  wulm_buffer* top_buffer = nullptr;
  std::vector<std::unique_ptr<wulm_buffer>> buffer_pool;
  std::vector<wulm_context> contexts;
  size_t context_depth = 0;
  size_t context_tokens = 0;  // tokens held by the macro contexts
  // An empty token buffer kept for the next expansion, which would
  // otherwise take a new one and free the context's old one.
  std::vector<wulm_token> spare_tokens;
  // Argument lists by depth of the invocations being expanded.
  std::vector<std::unique_ptr<wulm_arg_list>> arg_lists;
  size_t arg_depth = 0;
  std::deque<wulm_token> pending;  // tokens the directives hand back
  // Texts that tokens point into; they live as long as the reader.
  std::deque<std::string> texts;
  std::deque<wulm_macro> macros;
  std::vector<std::string> file_names;
  std::unordered_map<std::string, uint32_t> file_name_index;
  std::unordered_map<std::string, std::unique_ptr<wulm_file>> files;
  std::vector<wulm_file*> once_files;
  // Only the first header looked up from the main file may come from a
  // precompiled header.
  bool pch_lookup_done = false;
  // The file records of a precompiled header: 32-byte rows (the size, 64
  // bits little-endian, its digest, whether it is read once only), sorted
  // bytewise.
  std::string pch_records;
  bool pch_records_once = false;
  wulm_dir* quote_chain = nullptr;
  wulm_dir* bracket_chain = nullptr;
  std::vector<std::unique_ptr<wulm_dir>> owned_dirs;
  bool quote_skips_source_dir = false;
  wulm_file* main_file = nullptr;
  std::string main_name;
  unsigned include_depth = 0;
  unsigned files_entered = 0;
  // Lexer modes.
  int directive_mode = 0;
  bool skipping = false;
  bool angle_headers_ok = false;
  bool in_if_expression = false;
  int no_expand_depth = 0;
  int collecting_args = 0;
  bool define_keeps_comments = false;  // -CC: comments become body tokens of #define
  unsigned skip_eval = 0;
  uint32_t directive_line = 0, directive_column = 0;
  wulm_token last_token;  // the most recently lexed token
  // The start of the line of the latest token lexed at the start of a line
  // of a file (outside a macro's arguments), with the buffer, its line and
  // its file's name: where a macro called there expands, the printer
  // indents as the line does.
  const wulm_buffer* bol_buffer = nullptr;
  const char* bol_line_start = nullptr;
  uint32_t bol_line = 0, bol_file = 0;
  wulm_token out_token;
  uint32_t invocation_line = 0, invocation_column = 0, invocation_file = 0;
  wulm_dep_set* deps = nullptr;
  wulm_printer printer;
  std::vector<wulm_stash> stash;
  unsigned counter_value = 0;
  unsigned errors = 0;
  std::string date_text, time_text;
  // What names of the text that the table does not hold stand for: no
  // macro, no operator, nothing a directive has given a meaning.  Outside
  // directives they are not entered into the table, whose size then
  // follows the macros rather than every declaration of a large header.
  wulm_hashnode plain_name{"", 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
  wulm_hashnode *node_defined = nullptr, *node_va_args = nullptr, *node_va_opt = nullptr,
                *node_has_include = nullptr, *node_has_include_next = nullptr,
                *node_true = nullptr, *node_false = nullptr;
  bool va_args_allowed = false;
  bool token_from_lexer = false;
  // The contexts of macro expansions among the contexts, and whether the
  // last token came out of one.
  size_t expansion_contexts = 0;
  bool token_from_expansion = false;
  bool pedantic_dollar_warned = false;
  unsigned macro_expansions = 0;
  unsigned directives_seen = 0;  // every directive line read, skipped groups' too
  std::unordered_map<wulm_hashnode*, wulm_trad_def> trad_defs;
  // The prefix map of __FILE__ and __BASE_FILE__: old and new prefixes,
  // the newest first.
  std::vector<std::pair<std::string, std::string>> file_prefix_map;
  // The names each search directory holds, read once, by directory: a
  // header absent from a directory is passed over without a failed open.
  std::unordered_map<std::string, std::unique_ptr<wulm_dir_names>> dir_names;
  // The remap files read, by directory.
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> remap_maps;
  bool converters_ready = false;
  wulm_converter narrow_conv, utf8_conv, char16_conv, char32_conv, wide_conv;
};

// Diagnostics.
bool wulm_report(wulm_reader*, int level, const char* msg, ...);
// Character sets: converts between two named sets (UTF forms built in,
// others through iconv); false with errno on a character that does not
// convert.  wulm_convert_input turns a source file's bytes into UTF-8.
// Messages go to the given file (a file-name index) without a line.
bool wulm_convert_text(wulm_reader*, uint32_t file, const char* to, const char* from, const char* in,
                       size_t len, std::string& out);
void wulm_convert_input(wulm_reader*, uint32_t file, const char* in, size_t len, std::string& out);
bool wulm_input_needs_conversion(wulm_reader*);
// Converters from UTF-8 to the execution character sets, opened once per
// reader; a set that cannot be opened is reported and becomes the
// identity (no translation).
wulm_converter wulm_open_converter(wulm_reader*, uint32_t file, const char* to, const char* from);
bool wulm_convert(const wulm_converter&, const char* in, size_t len, std::string& out);
void wulm_close_converter(wulm_converter&);
void wulm_setup_converters(wulm_reader*);
void wulm_close_converters(wulm_reader*);
// How far an identifier's spelling is from the normalisation forms:
// level 0 in NFKC, 1 in NFC only, 2 in NFC as far as identifiers go, 3
// not normalised; it only rises within one identifier.
struct wulm_nfc_state {
  uint32_t prev_starter = 0;
  uint8_t prev_class = 0;
  int level = 0;
};
// 0 when the code point is in no identifier set the options allow, 2
// when it may not start an identifier, else 1; the state follows it.
int wulm_ucn_validity(wulm_reader*, uint32_t c, wulm_nfc_state*);
// Reads one UTF-8 character: the bytes it takes, 0 for an invalid one,
// -1 for one cut short.
int wulm_read_utf8(const unsigned char* p, size_t left, uint32_t& c);
// A code point (up to 0x7FFFFFFF) in UTF-8.
void wulm_append_utf8(uint32_t c, std::string& out);
bool wulm_report_warning(wulm_reader*, int reason, const char* msg, ...);
bool wulm_report_pedantic(wulm_reader*, int reason, const char* msg, ...);
bool wulm_report_line(wulm_reader*, int level, uint32_t file, uint32_t line, uint32_t col,
                      const char* msg, ...);
bool wulm_report_line_warning(wulm_reader*, int reason, uint32_t file, uint32_t line,
                              uint32_t col, const char* msg, ...);

// Text storage.
const char* wulm_save_text(wulm_reader*, std::string text);
uint32_t wulm_file_name_index(wulm_reader*, const std::string& name);
wulm_hashnode* wulm_lookup(wulm_reader*, const char* s, size_t n);

// Lexer (lex.cc).
void wulm_init_lexer_tables();
wulm_buffer* wulm_push_buffer(wulm_reader*, const char* text, size_t len, bool is_text,
                              uint32_t name_index);
void wulm_prepare_buffer(wulm_reader*, wulm_buffer*, const char* text, size_t size, std::string* own = nullptr);
// One token of the top buffer, directives not processed; EOF at the end of
// a directive's line or of the buffer.
void wulm_lex_direct(wulm_reader*, wulm_token*);
// Tokens with directives processed and skipped groups dropped.
void wulm_lex_token(wulm_reader*, wulm_token*);
void wulm_skip_rest_of_line(wulm_reader*);
bool wulm_lex_one_from_text(wulm_reader*, const char* s, size_t n, wulm_token*, size_t* used);
void wulm_pop_buffer(wulm_reader*);
// The next line of the top file when it is plain text to copy as it
// stands (copy_plain_lines): 2 with its text from its start to its last
// token's end, its file and line; 1 for a blank line passed over; 0 when
// it goes through the lexer.
int wulm_take_plain_line(wulm_reader*, const char** start, const char** end, uint32_t* file, uint32_t* line);
// A token's spelling as written: the digraph form of a digraph operator.
std::string_view wulm_kind_text(const wulm_token&);
wulm_location wulm_current_location(wulm_reader*);

// Macros (macro.cc).
void wulm_get_token(wulm_reader*, wulm_token*);  // expanded
void wulm_get_token_raw(wulm_reader*, wulm_token*);  // from contexts, unexpanded
void wulm_backup_token(wulm_reader*, const wulm_token&);
bool wulm_create_definition(wulm_reader*, wulm_hashnode*);
void wulm_undefine(wulm_reader*, wulm_hashnode*);
// The unused-macro warning for a macro of the main file that was never
// expanded or tested; a visiting callback, always 1.
int wulm_check_unused_macro(wulm_reader*, wulm_hashnode*, void*);
std::string wulm_stringify(const std::vector<wulm_token>&);
std::string wulm_builtin_text(wulm_reader*, wulm_hashnode*, const wulm_token& at);
void wulm_do_pragma_text(wulm_reader*, const std::string& text, const wulm_token& at,
                         bool from_operator);
bool wulm_macros_equal(const wulm_macro*, const wulm_macro*);

// Directives (directives.cc).
void wulm_process_directive(wulm_reader*, const wulm_token& hash);
void wulm_handle_pragma(wulm_reader*, const wulm_token& at, bool from_operator);
bool wulm_read_header_name(wulm_reader*, wulm_token& first, std::string& name, bool& angle);

// Expressions (expr.cc).
bool wulm_eval_expression(wulm_reader*, const char* directive);
bool wulm_interpret_char(wulm_reader*, const wulm_token&, long long* value, bool* is_unsigned);

// Files (files.cc).
bool wulm_stack_include(wulm_reader*, const std::string& name, bool angle, bool next,
                        const wulm_token& at, const char* directive);
bool wulm_header_exists(wulm_reader*, const std::string& name, bool angle, bool next);
// -1 when the header is not found, else 1 when it was changed later than
// the current file, 0 otherwise.
int wulm_compare_with_current_date(wulm_reader*, const std::string& name, bool angle);
// A file's record, by its path; opened the first time (relative to the
// directory dir_fd where one is given, by the path's last rel_len bytes).
wulm_file* wulm_open_file(wulm_reader*, const std::string& path, int dir_fd = -1, size_t rel_len = 0);
// Reads an opened file's text (once); false, with its error number kept,
// when it cannot be read.
bool wulm_read_file(wulm_reader*, wulm_file*);
void wulm_enter_file(wulm_reader*, wulm_file*, const wulm_dir*, bool sysp, bool macros_only);

// Traditional mode (trad.cc).
bool wulm_trad_definition_text(wulm_reader*, wulm_hashnode*, std::string* out);
bool wulm_trad_condition(wulm_reader*, const char* directive);
void wulm_record_trad_definition(wulm_reader*, wulm_hashnode*, const char* text, size_t len);
void wulm_preprocess_traditional(wulm_reader*, wulm_printer&, void (*put)(const std::string&),
                                 void (*sync)(wulm_reader*, uint32_t file, uint32_t line));

// Output (output.cc).
// A directive kept in the output (-dD, -dN, -dI) on its own line.
void wulm_print_directive(wulm_reader*, const wulm_token& at, const std::string& text);
void wulm_print_file_change(wulm_reader*, uint32_t name_index, uint32_t line, int flag,
                            bool sysp);
// The same for the entry into an included file (flag 1) and the return
// from it (flag 2).
void wulm_print_include_change(wulm_reader*, uint32_t name_index, uint32_t line, int flag,
                               bool sysp);
void wulm_print_pragma(wulm_reader*, const wulm_token&);

#endif
