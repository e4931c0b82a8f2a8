// kesh: the assembler core's shared records and routines.
//
// Every module of the core and the object-format and back-end layers under
// config/ include this one header.  The records are plain structures; the
// directive tables are arrays of pseudo_op_entry rows with handler functions.
#ifndef VELMOR_ASSEMBLER_KESH_H
#define VELMOR_ASSEMBLER_KESH_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ozmo/ozmo.h"

// All target quantities are 32 bits wide whatever the host. Signed and unsigned forms share their
// bits, so an offset of -4 passed as a value_word becomes 0xFFFFFFFC, and adding it to an address
// wraps to the right place. Numbers needing more bits go through littlenum digits instead.
typedef int32_t offset_word;
typedef uint32_t value_word;
typedef uint32_t address_word;
// One 16-bit digit of a longer number, so two of them cover a value_word. The big-number and
// floating-point routines take arrays of these with a count or a precision.
typedef uint16_t littlenum;

// These records point at each other, so the names must be known before the definitions below. This
// header handles listing_line, line_section and frame_state by pointer alone; code that looks
// inside one needs its full definition first.
struct frag_block;
struct symbol_entry;
struct section_info;
struct fixup_entry;
struct frag_chain;
struct listing_line;
struct line_section;
struct frame_state;

// A section is identified by the address of its record: comparing two section_refs asks whether
// they are the same record, not whether their names match. The pointer carries no ownership.
typedef section_info* section_ref;

// ---------------------------------------------------------------------------
// Run-wide options (main flow and command line).

enum debug_format_kind { DEBUG_UNSPECIFIED, DEBUG_NONE, DEBUG_STABS, DEBUG_DWARF2 };
// The values are not consecutive, so they are no use as table indexes. None is 0, which lets the
// mode be tested as a condition.
enum compress_debug_kind { COMPRESS_DEBUG_NONE = 0, COMPRESS_DEBUG_LEGACY = 3, COMPRESS_DEBUG_GABI = 5 };

// Each member carries its default, so a freshly constructed record describes a run with no options
// given. The strings are borrowed pointers: whatever they are set to must live as long as the
// options are read.
struct assembler_options {
  const char* output_file_name = "a.out";
  bool mri_mode = false;
  bool macro_alternate = false;
  bool keep_locals = false;
  bool no_warnings = false;
  bool fatal_warnings = false;
  bool readonly_data_in_text = false;
  bool signed_overflow_ok = false;
  bool always_generate_output = false;
  bool no_comment_scrubbing = false;
  bool debug_messages = false;
  bool verbose = false;
  debug_format_kind debug_format = DEBUG_UNSPECIFIED;
  bool stabs_extensions = false;
  bool dwarf_sections = false;
  bool strip_local_absolute = false;
  bool traditional_format = false;
  bool sectname_subst = false;
  bool no_pad_sections = false;
  // Two flags rather than one, because a single bool could not tell "not asked" (both false) from
  // an explicit choice either way.
  bool execstack = false, noexecstack = false;
  bool size_check_warning = false;
  bool elf_stt_common = false;
  compress_debug_kind compress_debug_mode = COMPRESS_DEBUG_NONE;
  unsigned listing = 0;
  const char* listing_output_file = nullptr;
  bool statistics = false;
};
extern assembler_options options;
extern const char* program_name;
extern bool keep_output;

// Single bits to be combined with |, except LISTING_DEFAULT, which is a combination: 11 = 1 + 2 +
// 8, that is LISTING_LISTING, LISTING_SYMBOLS and LISTING_HLL. A new flag must take an unused
// power of two, the next being 256.
enum {
  LISTING_LISTING = 1, LISTING_SYMBOLS = 2, LISTING_NOFORM = 4, LISTING_HLL = 8,
  LISTING_NODEBUG = 16, LISTING_NOCOND = 32, LISTING_MACEXP = 64, LISTING_GENERAL = 128,
  LISTING_DEFAULT = 11
};

#define KESH_RELEASE "2.30"
#define KESH_VERSION_NUMBER 23000
#define KESH_TARGET_TRIPLET "arm-velmor-linux-dorarod"

int kesh_main(int argc, char** argv);
void start_subsystems();
long process_cpu_time();
// A handler receives no argument, so whatever it has to clean up must be reachable through globals
// or statics that are still alive when run_exit_handlers is called.
int register_exit_handler(void (*handler)());
void run_exit_handlers();

// ---------------------------------------------------------------------------
// Messages.

void report_remark(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The attribute has the compiler check the arguments against the format, counting parameters from
// one. The _at forms put file and line first, so there the format is parameter 3 and its arguments
// start at 4; adding a parameter in front means changing these numbers too.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_warning_at(const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_error_at(const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Because it is declared noreturn, callers need no return or cleanup after it, and the compiler
// may drop code that follows. A definition that came back to its caller would be undefined
// behaviour.
[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Called by report_fatal before the run ends; a test driver may leave from it.
extern void (*kesh_fatal_hook)();
// Where messages go: standard error unless a test driver says otherwise.
extern FILE* kesh_message_stream;
[[noreturn]] void report_internal_failure(const char* module, int line, const char* function);
// The value and both limits are signed, so an unsigned quantity above 0x7FFFFFFF arrives here as a
// negative number: 0x80000000 is seen as -2147483648.
void kesh_internal_value_out_of_range(const char* prefix, offset_word value, offset_word min, offset_word max,
                                      const char* file, unsigned line, bool as_error);
void report_value_out_of_range_warning(const char* prefix, offset_word value, offset_word min, offset_word max,
                                       const char* file, unsigned line);
void report_value_out_of_range_error(const char* prefix, offset_word value, offset_word min, offset_word max,
                                     const char* file, unsigned line);
// The size of the buffer is not passed, so the caller must supply enough room. In decimal alone
// the longest offset_word, -2147483648, takes 12 bytes with its terminator.
void format_integer_value(char* buffer, offset_word value);
int warning_count();
int error_count();
void install_signal_handlers();
void open_output_object(const char* name);
void close_output_object(const char* name);
// Drops the object unwritten: no new output is left, an existing one stays.
void discard_output_object(const char* name);

// This does not depend on NDEBUG: the condition is evaluated once in every build, so a side effect
// in it is not lost. It is an expression, both arms being void, and so fits in an unbraced if or a
// comma expression. File, line and function are those of the place where the macro is used.
#define kesh_assert(cond) \
  ((cond) ? (void)0 : report_internal_failure(__FILE__, __LINE__, __func__))
// It calls a noreturn function, so it can stand at the end of a non-void function or in an
// impossible switch case without a return after it.
#define kesh_abort() report_internal_failure(__FILE__, __LINE__, __func__)

// ---------------------------------------------------------------------------
// String hash tables.

struct string_hash_entry {
  // A deleted entry keeps its position in the array, because slots refer to entries by index and
  // moving the others would make those indexes wrong. Code that walks the entries must therefore
  // skip null keys.
  const char* key;  // null once deleted
  void* value;
  uint32_t len;
};
// The stored hash lets a search pass over most non-matching slots without touching the entry or
// its key, and lets the table double without hashing the names again. Since entry is the index
// plus one, the entry at index 0 is recorded as 1, and slots cleared to zero bytes are all empty.
struct string_hash_slot {
  uint32_t hash;
  uint32_t entry;  // one more than the entry's index; 0 in an empty slot
};
// A table begins with room for at most 1024 names and doubles its slots (the
// hash is kept in each) whenever they would be more than three quarters
// full: a file with few names touches a few pages, not a large array.
struct string_hash_table {
  string_hash_slot* slots;
  // With 2048 slots the mask is 2047, and hash & mask is the hash modulo the slot count. That
  // equality holds just for powers of two, so the slot count has to stay one.
  unsigned long mask;  // slots now, less one (a power of two less one)
  // Slots hold indexes rather than addresses, so this array can move when it grows without any
  // slot being rewritten. A pointer to an entry does not have that protection.
  string_hash_entry* entries;  // in the order added
  // Deleted entries still count in used: after five additions and two deletions used is 5 and
  // count is 3. New entries go at index used, so it is used, not count, that is compared with
  // room.
  unsigned long used, room;    // entries made, and room for them
  unsigned long count;         // entries not deleted
};
string_hash_table* hash_table_create_sized(unsigned long buckets);
string_hash_table* hash_table_create();
void hash_table_destroy(string_hash_table* table);
const char* hash_add_new(string_hash_table* table, const char* key, void* value);
const char* hash_set(string_hash_table* table, const char* key, void* value);
void* hash_swap_value(string_hash_table* table, const char* key, void* value);
void* hash_get(string_hash_table* table, const char* key);
// The length is given, so the name can be looked up where it stands in the middle of a line, with
// no terminator written after it.
void* hash_get_len(string_hash_table* table, const char* key, size_t len);
void* hash_delete(string_hash_table* table, const char* key, bool release);
// The callback gets the key and the value and no context pointer, so anything it gathers has to go
// into variables it can reach by itself.
void hash_for_each(string_hash_table* table, void (*callback)(const char* key, void* value));
void hash_statistics_print(FILE* file, const char* name, string_hash_table* table);
void hash_set_default_size(unsigned long n);
unsigned long hash_default_size();
uint32_t hash_string_key(const char* key, size_t len);

// The names a file looks up are few and come back line after line: the
// answer last found for a spelling (a row, or none) is kept in one of
// `Places` places picked by its length and letters, and found there without
// hashing.  Spellings longer than a place go to the lookup every time.
template <typename Row, size_t Places>
struct spelling_memo {
  // The mask in find equals a modulo for powers of two alone. With 12 places the mask would be 11
  // (binary 1011), and places 4 to 7 could not be picked.
  static_assert((Places & (Places - 1)) == 0, "places: a power of two");
  struct place {
    // There is no terminator: a 16-letter word fills the array, and only the first length bytes
    // mean anything.
    char word[16];
    // This marks an empty place. find compares lengths from 1 to 16 here, so no spelling can match
    // it and the uninitialised word is not read.
    size_t length = ~(size_t)0;
    // Null is a real answer, "no such row", and is remembered like any other. That is why
    // emptiness is told by length and not by a null row.
    const Row* row = nullptr;
  };
  place places[Places];

  // Call this when the table behind the lookup changes. Otherwise a remembered "none" would hide a
  // row added since, and a remembered pointer could outlast its row. Resetting the lengths is
  // enough, because word and row are used after a length match alone.
  void forget() {
    for (place& p : places) p.length = ~(size_t)0;
  }

  // The lookup is given at each call and is not part of what is remembered, so one memo must be
  // used with one table and one way of looking up; a second kind of lookup would be handed the
  // first one's answers.
  template <typename Lookup>
  const Row* find(const char* name, size_t length, Lookup&& lookup) {
    // Besides sending long words straight to the lookup, this keeps an empty name from reading
    // name[length - 1] below. A 16-letter name is still remembered; one of 17 is not.
    if (length == 0 || length > sizeof places[0].word) return lookup(name, length);
    // The index length > 1 is 0 for a one-letter name and 1 otherwise, so the second letter falls
    // back to the first instead of reading past the name. The unsigned casts keep bytes from 0x80
    // up from counting as negative.
    unsigned char first = (unsigned char)name[0], second = (unsigned char)name[length > 1],
                  last = (unsigned char)name[length - 1];
    // For "add" the sum is 3*7 + 97*3 + 100*5 + 100 = 912; with 64 places, 912 & 63 picks place
    // 16. Letters between the second and the last do not count, so "abcd" and "abxd" share a place
    // and displace one another.
    place& p = places[(length * 7 + first * 3 + second * 5 + last) & (Places - 1)];
    // The whole spelling is compared because different names can share a place; the place number
    // alone proves nothing.
    if (p.length == length && memcmp(p.word, name, length) == 0) return p.row;
    // The lookup runs before the place is changed, so the old answer stays whole until the new one
    // is known. If the lookup itself uses this memo, the three writes below still leave the place
    // consistent. The copy fits because the length was limited to 16 above.
    const Row* row = lookup(name, length);
    memcpy(p.word, name, length);
    p.length = length;
    p.row = row;
    return row;
  }
};

// ---------------------------------------------------------------------------
// Text buffers and input.

struct text_buffer {
  // Growing the buffer may move the contents, so do not hold a pointer into them across an append
  // or a reserve. The skipping routines below take and return indexes, which stay good after such
  // a move.
  char* contents;
  // Bytes in use, at most room. Nothing here implies a zero byte after them, so take the text from
  // text_buffer_terminate before handing it to a routine that expects a C string.
  size_t length;
  size_t room;
};
void text_buffer_init(text_buffer* b);
void text_buffer_init_sized(text_buffer* b, size_t n);
void text_buffer_free(text_buffer* b);
void text_buffer_reserve(text_buffer* b, size_t n);
void text_buffer_append_char(text_buffer* b, char c);
void text_buffer_append_string(text_buffer* b, const char* s);
void text_buffer_append_bytes(text_buffer* b, const char* s, size_t n);
void text_buffer_append_buffer(text_buffer* b, const text_buffer* from);
void text_buffer_append_scrubbed(text_buffer* b, const text_buffer* source);
void text_buffer_clear(text_buffer* b);
char* text_buffer_terminate(text_buffer* b);
size_t text_buffer_skip_blanks(size_t index, const text_buffer* b);
size_t text_buffer_skip_comma(size_t index, const text_buffer* b);

void input_scrub_begin();
void input_scrub_end();
char* input_scrub_new_file(const char* name);
char* input_scrub_include_file(const char* name, char* position);
void input_scrub_include_text(const text_buffer* text, char* position, bool is_expansion);
char* input_scrub_next_buffer(char** start);
void input_scrub_close();
bool input_seen();
void advance_line_counters();
int new_logical_line_flags(const char* name, int line, int flags);
int new_logical_line(const char* name, int line);
const char* current_position(unsigned* line);
int macro_nesting_level();
bool input_from_macro_expansion();
void add_include_directory(const char* name);
const std::vector<std::string>& include_directories();
void s_include(int);
void s_linefile(int appline);
void s_appfile(int appfile);

// Scrubber.
void scrub_begin();
// Input is pulled through the callback, which puts at most maximum bytes into its buffer and
// returns how many it put there. It has no context argument, so a source keeps its place in
// globals, as scrub_string_source does with the two variables below.
size_t scrub_chars(size_t (*get)(char* buffer, size_t maximum), char* to, size_t size);
struct scrub_saved_state;
// The state returned has to go back to app_pop to resume the interrupted scrubbing. The type stays
// opaque here, so callers can hold it and hand it back but not look inside.
scrub_saved_state* app_push();
void app_pop(scrub_saved_state* saved);
// Set this and scrub_text_remaining together before passing scrub_string_source to scrub_chars.
// There is one pair for the whole program, so a scrub started inside another must save and restore
// both.
extern const char* scrub_text_source;   // the text that scrub_string_source hands out
extern size_t scrub_text_remaining;
size_t scrub_string_source(char* buffer, size_t maximum);

// ---------------------------------------------------------------------------
// Statement reader and directives.

struct pseudo_op_entry {
  const char* name;
  // The handler is called with the row's argument, which lets several directive names share one
  // function. Handlers with nothing to choose still take the int, left unnamed, so that their type
  // fits this column.
  void (*handler)(int);
  int argument;
};

// The reader, the directive handlers and the inline helpers below share this one cursor. A handler
// that parses operands moves it as a side effect, and its caller carries on from wherever it was
// left.
extern char* input_pointer;
extern char* buffer_end;
extern unsigned char end_of_statement_table[256];
// Bit 1 marks a character that may continue a name and bit 2 one that may start it. A value of 3
// allows both, while 1 suits a character accepted after the first position only.
extern unsigned char name_char_table[256];
extern symbol_entry* statement_label;
extern bool pending_mri_align;
extern unsigned bundle_align_p2;

// The cast matters where char is signed: byte 0xE9 would arrive as -23 and index in front of the
// table. After the cast every argument falls within 0 to 255.
inline bool is_end_of_statement(int c) { return end_of_statement_table[(unsigned char)c] != 0; }
inline bool name_may_start(int c) { return (name_char_table[(unsigned char)c] & 2) != 0; }
inline bool name_may_continue(int c) { return (name_char_table[(unsigned char)c] & 1) != 0; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
// This passes at most one space and no tab, whereas skip_blanks passes a run of both. On a space,
// a tab and then x, this one stops at the tab and the other at x.
inline void skip_blank() { if (*input_pointer == ' ') ++input_pointer; }
// There is no test against buffer_end: the loop relies on a character that is not a blank, a zero
// byte or a newline for instance, standing somewhere ahead.
inline void skip_blanks() { while (is_blank(*input_pointer)) ++input_pointer; }

void read_begin_statements();
void read_source_file(const char* name);
void ignore_rest_of_line();
int demand_empty_rest_of_line();
bool at_end_of_statement();
char* find_end_of_statement(char* text, bool quote_mode, bool in_macro);
int read_statement_into_buffer(text_buffer* buffer, bool in_macro);
void temp_ilp(char* string);
void restore_ilp();
void include_file_as_input(const char* name);
// No row count is passed, so a table has to mark its own end. A new directive goes before that
// mark, or it is not seen.
void insert_pseudo_op_rows(const pseudo_op_entry* table, const char* table_name);
bool pseudo_op_exists(const char* name);
void assign_symbol(char* name, int mode);
void pseudo_set(symbol_entry* symbol);

offset_word parse_constant_expression();
char* read_symbol_name();
// The length comes back through count because the bytes may include zeros, at which strlen would
// stop short.
char* read_string_bytes(int* count);
char* read_c_string(int* count);
struct expression_value;
void read_address_expression(expression_value* e);
section_ref parse_expression_normal(expression_value* e);
offset_word read_absolute_and_terminator(int* terminator);
void report_mri_unsupported(int);
char* mri_comment_field(char* cut_char);
void mri_comment_end(char* stop, int cut_char);

void s_align_bytes(int);
void s_align_ptwo(int);
void s_align_worker(int argument, bool by_bytes);
void align_location(int power, const char* fill, int fill_length, int maximum);
void s_text(int);
void s_data(int);
void s_struct(int);
void s_globl(int);
void s_ignore(int);
void s_lcomm(int);
void s_comm(int);
// The allocator decides where the storage goes while the parsing is shared. lcomm_allocate below
// has the required signature, so a change to either must be made to both.
symbol_entry* common_symbol_directive(int argument, symbol_entry* (*allocator)(int, symbol_entry*, address_word));
symbol_entry* lcomm_allocate(int needs_align, symbol_entry* symbol, address_word size);
void allocate_in_bss(symbol_entry* symbol, address_word size, int align);
int read_common_alignment(int power_of_two_form);
void s_mri_common(int);
void do_s_func(int end_p, const char* default_prefix);

void record_reloc_request(void);
void finish_bundle_checks_at_end_of_file();
void start_bundle();
void finish_bundle(frag_block* frag, unsigned size);
unsigned pending_bundle_size(frag_block* frag);
extern frag_block* bundle_lock_frag;
extern unsigned bundle_lock_depth;
extern section_ref bundle_lock_section;
extern int bundle_lock_subsection;

struct reloc_request {
  // Requests are chained from reloc_list. Each keeps its own file and line, so that a message
  // about it can name the statement that asked for it after reading has moved on.
  reloc_request* next;
  section_ref section;
  symbol_entry* offset_symbol;
  offset_word offset_add;
  const ozmo_reloc_howto* howto;
  symbol_entry* symbol;
  offset_word addend;
  const char* file;
  unsigned line;
  address_word address;
  bool valid;
};
extern reloc_request* reloc_list;

// Data.
void emit_data_directive(int n);
void s_rva(int);
void emit_expression(expression_value* e, unsigned n);
void emit_expr_with_reloc(expression_value* e, unsigned n, int reloc);
void emit_expression_fixup(expression_value* e, unsigned n, int reloc, frag_block* frag, char* where);
void float_cons(int type);
void s_space(int element_size);
void s_fill(int);
void s_float_space(int type);
void stringer(int bits_and_zero);
void s_leb128(int is_signed);
void emit_leb128_expr(expression_value* e, bool is_signed);
// LEB128 puts seven bits in each byte. Unsigned 127 fits in one byte and 128 needs two; signed 64
// already needs two, because bit 6 of the last byte is read as the sign. The signedness given here
// must match the one given to the writer.
int leb128_size(value_word value, bool is_signed);
// The buffer's size is not passed. A 32-bit value needs at most 5 bytes, as four bytes carry just
// 28 bits.
int leb128_write(unsigned char* buffer, value_word value, bool is_signed);
// For numbers wider than a value_word. A full 20 littlenums are 320 bits and can take 46 bytes, so
// a buffer sized for leb128_write is far too small here.
int leb128_write_big(unsigned char* buffer, const littlenum* digits, int count, bool is_signed);
unsigned next_string_char();
void emit_bytes(const void* bytes, size_t n);

// Conditionals.
void s_if(int);
void s_elseif(int);
void s_ifdef(int);
void s_ifb(int);
void s_ifc(int);
void s_ifeqs(int);
void s_else(int);
void s_endif(int);
bool ignoring_input();
void check_open_conditionals(int level);
void drop_macro_conditionals(int level);

// ---------------------------------------------------------------------------
// Expressions.

enum expression_operator : uint8_t {
  // The zero value is eop_illegal, not eop_absent. A record cleared with memset therefore reads as
  // an illegal expression, while a default-constructed expression_value reads as an absent one.
  eop_illegal, eop_absent, eop_constant, eop_symbol, eop_rva, eop_register, eop_big, eop_uminus, eop_bit_not,
  eop_logical_not, eop_multiply, eop_divide, eop_modulus, eop_lshift, eop_rshift, eop_bit_ior, eop_bit_or_not,
  eop_bit_xor, eop_bit_and, eop_add, eop_subtract, eop_eq, eop_ne, eop_lt, eop_le, eop_ge, eop_gt, eop_logical_and,
  // eop_md1 is 30 and eop_max is 61, a range of 32 codes that fits the uint8_t base. A table
  // indexed by operator needs eop_max + 1, or 62, places.
  eop_logical_or, eop_index, eop_md1, eop_max = eop_md1 + 31
};

struct expression_value {
  symbol_entry* add_symbol = nullptr;
  symbol_entry* op_symbol = nullptr;
  // The 32 bits are stored as signed whatever the source wrote, so 0xFFFFFFFF is held as -1;
  // is_unsigned is kept beside it to tell the readings apart.
  offset_word add_number = 0;
  expression_operator op = eop_absent;
  // These bit-fields take 18 bits in all. No pointer or reference can be bound to them as it can
  // to the other members, and their default initializers need C++20. A target_data above 65535
  // would lose its upper bits.
  unsigned is_unsigned : 1 = 0;
  unsigned extra_bit : 1 = 0;
  unsigned target_data : 16 = 0;
};

enum expression_mode { expr_evaluate, expr_normal, expr_defer };

extern littlenum bignum_digits[];
// Twenty digits of 16 bits make 320 bits. expression_value has room for 32 bits only, so wider
// digits travel in bignum_digits, one array for the whole program: use or copy them before parsing
// anything that may fill it again.
constexpr int BIGNUM_LITTLENUMS = 20;

section_ref expr(int rank, expression_value* result, expression_mode mode);
section_ref expr_operand(expression_value* result, expression_mode mode);
void expr_begin();
void expr_reset_ranks();
// Ranks are run-wide, there being no parser object to hold them, so a change made here affects
// later expressions until the ranks are set again.
void expr_set_rank(int op, int rank);
symbol_entry* expression_to_symbol(expression_value* e);
symbol_entry* expression_symbol_for_constant(value_word value);
symbol_entry* expr_symbol_for_dot();
void expression_of_dot(expression_value* result);
void expression_add_constant(expression_value* e, offset_word value, int extra);
void expression_subtract_constant(expression_value* e, offset_word value, int extra);
int expression_resolve(expression_value* e);
// The character returned is the one put_back_name_end takes. The name is ended inside the input
// text itself, so hand the character back before reading on, or the rest of the statement stays
// cut off.
char read_name_in_place(char** start);
void put_back_name_end(char c);
offset_word read_single_operand_number();
bool expression_symbol_origin(symbol_entry* symbol, const char** file, unsigned* line);
void expression_clear_unused(expression_value* e);
// This symbol, its frag and its value together describe one position, so the three must be changed
// as a set; a mix of old and new would describe a place that was never current.
extern symbol_entry* expr_dot_symbol_last;
extern frag_block* expr_dot_frag;
extern address_word expr_dot_value;
// This and deferred_expression differ in the mode alone; both begin at rank 0.
inline section_ref expression(expression_value* e) { return expr(0, e, expr_normal); }
inline section_ref deferred_expression(expression_value* e) { return expr(0, e, expr_defer); }

// ---------------------------------------------------------------------------
// Floating-point literals.

struct flonum_value {
  // The three pointers refer to digits stored elsewhere. Assigning one flonum_value to another
  // makes both share those digits, which is why flonum_copy exists as a separate routine.
  littlenum* low;
  littlenum* high;
  littlenum* leader;
  int32_t exponent;
  char sign;
};
// A single result for the whole program: the next literal read into it replaces this one, so
// convert or copy it first.
extern flonum_value float_literal_value;
int atof_generic(char** text, const char* radix_marks, const char* exponent_letters, flonum_value* result);
void flonum_multiply(const flonum_value* a, const flonum_value* b, flonum_value* product);
void flonum_copy(const flonum_value* from, flonum_value* to);
int gen_to_words(littlenum* words, int precision, int exponent_bits);
char* float_text_to_words(char* text, int type, littlenum* words);
void float_invalid_words(littlenum* words);

// ---------------------------------------------------------------------------
// Sections (the assembler's record of each output section and pseudo-section).

// Section flags are the object-file library's SEC_* values.

struct section_info {
  // The strings and vectors in this record need their constructors and destructor to run, so it
  // cannot be made with malloc or cleared with memset. Renaming a section invalidates an earlier
  // name.c_str().
  std::string name;
  int index = 0;
  uint32_t flags = 0;          // section_flag bits
  uint32_t sh_type = 0;
  uint32_t sh_flags = 0;
  uint32_t sh_info = 0;
  uint32_t entsize = 0;
  // The alignment is kept as a power of two: 0 means any address, 2 means 4 bytes, 4 means 16.
  // Taking the larger of two exponents satisfies both alignments.
  unsigned align_log2 = 0;
  std::string group_name;
  // This is separate from group_name so that membership does not have to be judged by whether the
  // name is empty.
  bool has_group = false;
  bool linkonce = false;
  section_info* link = nullptr;
  bool pseudo = false;          // absolute, undefined, common, register, expression
  bool entered = false;
  bool no_contents = false;     // like a bss section
  address_word size = 0;
  // Zero is a legitimate size, so size alone cannot show whether it has been settled yet; this
  // flag does.
  bool size_set = false;
  bool too_big = false;         // reported as larger than an object can hold
  // While statements are being read, frags hang from these chains, one for each subsection in use.
  // first_frag and last_frag describe the single list that exists once the chains are joined, so
  // code that runs earlier has to go through the chains.
  frag_chain* chains = nullptr;
  frag_block* first_frag = nullptr;   // after joining
  frag_block* last_frag = nullptr;
  // Root and tail are changed together: the tail lets a fix-up be appended without walking the
  // list, and both are null when there is none. Each frag_chain has a pair of its own.
  fixup_entry* fix_root = nullptr;
  fixup_entry* fix_tail = nullptr;
  symbol_entry* section_sym = nullptr;
  line_section* dwarf_line = nullptr;
  unsigned stab_string_size = 0;
  frag_block* stab_header_frag = nullptr;
  char* stab_header_where = nullptr;
  // output_reloc is completed further down. std::vector may be declared with an incomplete element
  // type since C++17, provided the type is complete before the vector's members are used.
  std::vector<struct output_reloc> relocs;
  int user_word = 0;
  int mapping_state = 0;        // back end
  section_info* group_next = nullptr;
  symbol_entry* group_signature = nullptr;
  std::vector<unsigned char> compressed;  // contents when compressed
  bool is_compressed = false;
};

struct output_reloc {
  address_word address;
  const ozmo_reloc_howto* howto;
  symbol_entry* symbol;
  offset_word addend;
};

// The vector holds pointers, so section_refs stay valid when it grows and reallocates.
extern std::vector<section_info*> section_list;   // output sections in creation order
// The current section, subsection, frag and frag chain describe one place and have to agree. Move
// through the switching routines rather than assigning one of them, or bytes would go to a chain
// that belongs to another section.
extern section_ref current_section;
extern int current_subsection;
extern section_ref absolute_section, undefined_section, common_section, register_section,
    expression_section, text_section, data_section, bss_section;
extern frag_block* current_frag;
extern frag_chain* current_frag_chain;
// This is a real frag rather than a pointer, and its address starts at 0. A value measured from it
// is the value itself: 0x40 stays 0x40 after the frag address is added.
extern frag_block zero_address_frag;
extern frag_block predefined_symbols_frag;
extern address_word abs_section_offset;
extern symbol_entry* mri_common_symbol;

section_ref section_by_name(const char* name, bool force_new);
section_ref section_enter_by_name(const char* name, int number);
section_ref section_enter_new_by_name(const char* name, int number);
section_ref make_pseudo_section(const char* name);
void subsections_begin();
void switch_to_subsection(section_ref section, int number);
void subsection_enter(section_ref section, int number);
void section_make_current(section_ref section, int number);
symbol_entry* section_symbol(section_ref section);
bool section_is_code(section_ref section);
bool section_has_contents(section_ref section);
void section_raise_alignment(section_ref section, unsigned power);
bool section_is_ordinary(section_ref section);
bool section_is_space_only(section_ref section);
void frag_chain_statistics_print(FILE* file);

// ---------------------------------------------------------------------------
// Frags.

enum frag_kind {
  // The numbers have a gap at 6 and run to 11, so a table indexed by kind needs 12 places.
  // frag_block stores the kind as a plain int, so the compiler does not catch a stray value.
  fk_dummy = 0, fk_fill = 1, fk_align = 2, fk_align_code = 3, fk_align_test = 4, fk_org = 5,
  fk_machine_dependent = 7, fk_space = 8, fk_leb128 = 9, fk_cfa = 10, fk_dwarf_line = 11
};

struct frag_block {
  // A position in a section is a frag plus an offset into it, because the frag's address is not
  // settled until the sizes before it are. Addresses taken earlier are provisional.
  address_word address = 0;
  address_word last_address = 0;
  address_word fixed_size = 0;
  address_word variable_size = 0;
  offset_word offset = 0;
  symbol_entry* symbol = nullptr;
  char* opcode = nullptr;
  frag_block* opcode_frag = nullptr;  // call-frame frags: the frag holding the opcode byte
  frag_block* next = nullptr;
  const char* file = nullptr;
  unsigned line = 0;
  listing_line* listing = nullptr;
  uint16_t region = 0;
  uint8_t flags = 0;
  int kind = fk_fill;
  int subtype = 0;
  struct { int mode = 0; symbol_entry* first_map = nullptr; symbol_entry* last_map = nullptr; } target;
  // The variable part starts at contents + fixed_size. With 6 fixed bytes and 4 reserved for the
  // variable part, that is contents + 6, and written is 10.
  char* contents = nullptr;      // fixed bytes then the variable part
  size_t capacity = 0;
  // Kept no larger than capacity. As it counts the reserved variable room too, it is not a
  // substitute for fixed_size once a frag has been closed.
  size_t written = 0;            // bytes written so far (fixed + reserved variable)
  bool bundle_pad = false;
  unsigned bundle_size = 0;
  bool padding_reported = false;  // an alignment's uneven padding, told once over the passes
};

struct frag_chain {
  frag_block* first = nullptr;
  frag_block* last = nullptr;
  frag_chain* next = nullptr;
  // The number that tells this chain from the others of its section; switching back to the same
  // number resumes the same chain.
  int subsection = 0;
  fixup_entry* fix_root = nullptr;
  fixup_entry* fix_tail = nullptr;
  frag_block* saved_frag = nullptr;
  frame_state* cfi_state = nullptr;
  section_ref section = nullptr;
};

// The caller fills the n bytes through the returned pointer. Use it before the next call that adds
// output, since that call may start another frag or change where the contents are stored.
char* frag_reserve_bytes(size_t n);
// max_size is the room set aside and variable_size the size assumed at first, so max_size has to
// cover the largest form the frag may take when it is converted.
char* frag_close_variable(int kind, size_t max_size, size_t variable_size, int subtype,
                          symbol_entry* symbol, offset_word offset, char* opcode);
char* frag_close_variable_in_place(int kind, size_t max_size, size_t variable_size, int subtype,
                                   symbol_entry* symbol, offset_word offset, char* opcode);
void frag_make_plain_fill(frag_block* frag);
size_t frag_room_left();
// The power is an exponent: at offset 6 a power of 2 asks for a multiple of 4 and so for 2 bytes
// of padding.
void frag_pad_to_alignment(int power, int fill, int maximum);
void frag_pad_to_alignment_with_pattern(int power, const char* pattern, int length, int maximum);
void frag_pad_code_to_alignment(int power, int maximum);
address_word frag_current_offset();
void frag_append_byte(int byte);
// The distance counts only when the result is true. Between frags whose sizes can still change no
// distance is certain, and a caller told false has to leave the difference for later.
bool frag_distance_is_fixed(const frag_block* first, const frag_block* second, offset_word* distance);
void frag_new(size_t old_variable);
unsigned long frag_count_get();
void frag_count_clear();
void frags_begin();

// ---------------------------------------------------------------------------
// Symbols.

enum symbol_flag_bits : uint32_t {
  // Each flag is one bit, now bits 0 to 10. RESOLVING is separate from RESOLVED so that a symbol
  // met again while its value is being worked out, as with a = b and b = a, can be told from a
  // finished one.
  SYMF_LOCAL_RECORD = 1u << 0, SYMF_WRITTEN = 1u << 1, SYMF_RESOLVED = 1u << 2,
  SYMF_RESOLVING = 1u << 3, SYMF_USED_IN_RELOC = 1u << 4, SYMF_USED = 1u << 5,
  SYMF_VOLATILE = 1u << 6, SYMF_FORWARD_REF = 1u << 7, SYMF_MRI_COMMON = 1u << 8,
  SYMF_WEAKREFR = 1u << 9, SYMF_WEAKREFD = 1u << 10
};

// The flags of the object-file symbol each symbol carries are the library's
// OZMO_SYM_* values.

struct elf_symbol_extra {
  bool local = false;
  // An expression rather than a number, because a size such as the distance from a label to the
  // current point may not be known when it is written. Null means none was given.
  expression_value* size = nullptr;
  char* versioned_name = nullptr;
};

// Members ordered so that none leaves a gap: every label and every line
// entry of a file has one of these.
struct symbol_entry {
  // This word holds SYMF_* bits and object_flags holds OZMO_SYM_* bits. Both are uint32_t, so the
  // compiler does not notice a flag tested in the wrong word.
  uint32_t flags = 0;
  // The object-file symbol: name, flags, section, and at output its value.
  uint32_t object_flags = 0;
  const char* name = nullptr;
  section_ref section = nullptr;
  value_word output_value = 0;
  uint32_t elf_size = 0;
  uint32_t common_alignment = 0;
  int output_index = 0;
  // The whole expression is stored, not just a number, so a symbol can be equated to something
  // that cannot be worked out yet. output_value is the plain number for the object file.
  expression_value value;
  // The list is linked both ways between symbol_list_head and symbol_list_tail. Go through
  // symbol_append, symbol_insert and symbol_remove, since a change at either end also has to move
  // the head or tail.
  symbol_entry* next = nullptr;
  symbol_entry* previous = nullptr;
  frag_block* frag = nullptr;
  elf_symbol_extra elf;
  uint32_t target_flags = 0;
  uint8_t st_other = 0;
  bool detached = false;
  bool is_dot = false;
  listing_line* listing_record = nullptr;  // where a label was defined, for listings
};

extern symbol_entry* symbol_list_head;
extern symbol_entry* symbol_list_tail;
extern symbol_entry* dot_symbol;
extern bool symbols_final;
extern bool symbols_locked;

void symbol_table_begin();
void dot_symbol_setup();
symbol_entry* symbol_build_detached(const char* name, section_ref section, value_word value, frag_block* frag);
symbol_entry* symbol_new(const char* name, section_ref section, value_word value, frag_block* frag);
symbol_entry* symbol_create(const char* name, section_ref section, value_word value, frag_block* frag);
void symbol_table_insert(symbol_entry* symbol);
symbol_entry* symbol_lookup(const char* name, bool keep_weakrefd);
symbol_entry* symbol_lookup_plain(const char* name);
symbol_entry* symbol_lookup_exact(const char* name);
symbol_entry* symbol_lookup_or_create(const char* name);
symbol_entry* symbol_make_undefined(const char* name);
symbol_entry* symbol_new_fake_label();
symbol_entry* symbol_new_fake_label_at(section_ref section, value_word value, frag_block* frag);
symbol_entry* symbol_new_fake_label_here();
symbol_entry* symbol_clone(symbol_entry* symbol, bool replace);
symbol_entry* symbol_clone_if_forward(symbol_entry* symbol, bool force);
symbol_entry* symbol_define_label(const char* name);
void symbol_append(symbol_entry* symbol, symbol_entry* after);
void symbol_insert(symbol_entry* symbol, symbol_entry* before);
void symbol_remove(symbol_entry* symbol);
void verify_symbol_chain();
value_word resolve_symbol_value(symbol_entry* symbol);
void resolve_local_symbols();
bool symbol_snapshot_value(symbol_entry* symbol, value_word* value, section_ref* section, frag_block** frag);
void report_op_error(symbol_entry* symbol, symbol_entry* left, int op, symbol_entry* right);
void symbol_statistics_print(FILE* file);
const char* local_label_display_name(const char* name);
void fb_label_instance_step(long label);
const char* fb_label_name(long label, int offset);
const char* symbol_name_save(const char* name);
char* keep_text(const char* s);
void* keep_bytes(size_t n);

value_word sym_value(symbol_entry* s);
void sym_set_value(symbol_entry* s, value_word v);
// This returns the symbol's own expression, not a copy: writing through the pointer changes the
// symbol.
inline expression_value* sym_value_expression(symbol_entry* s) { return &s->value; }
void sym_set_value_expression(symbol_entry* s, const expression_value* e);
inline section_ref sym_section(symbol_entry* s) { return s->section; }
void S_SET_SEGMENT(symbol_entry* s, section_ref section);
inline frag_block* sym_frag(symbol_entry* s) { return s->frag; }
void sym_set_frag(symbol_entry* s, frag_block* f);
void symbol_set_to_here(symbol_entry* s);
inline const char* sym_name(symbol_entry* s) { return s->name; }
void symbol_copy_attributes(symbol_entry* to, symbol_entry* from);
void sym_make_global(symbol_entry* s);
void sym_make_local(symbol_entry* s);
void sym_make_weak(symbol_entry* s);
void sym_mark_thread_local(symbol_entry* s);
bool S_IS_EXTERNAL(symbol_entry* s);
bool sym_is_weak(symbol_entry* s);
bool sym_is_function(symbol_entry* s);
bool sym_is_common(symbol_entry* s);
bool sym_is_defined(symbol_entry* s);
bool sym_needs_reloc(symbol_entry* s, bool strict);
bool sym_is_debug(symbol_entry* s);
bool S_IS_LOCAL(symbol_entry* s);
bool sym_may_be_redefined(symbol_entry* s);
bool sym_is_section_symbol(symbol_entry* s);
bool sym_is_equated(symbol_entry* s);
bool sym_is_equated_reloc(symbol_entry* s);
bool sym_is_constant(symbol_entry* s);
bool sym_same(symbol_entry* a, symbol_entry* b);
bool name_is_local_label(const char* name);
// A null symbol is ignored, so add_symbol and op_symbol of an expression can be passed unchecked.
// The other inline accessors here dereference their argument and need a real symbol.
inline void sym_mark_used(symbol_entry* s) { if (s) s->flags |= SYMF_USED; }
// The masked word becomes true when it is nonzero. Keep bool as the return type of these tests:
// SYMF_WEAKREFR is 512, which a uint8_t result would turn into 0.
inline bool sym_is_volatile(symbol_entry* s) { return s->flags & SYMF_VOLATILE; }
inline bool sym_is_forward_ref(symbol_entry* s) { return s->flags & SYMF_FORWARD_REF; }
inline bool sym_is_weak_reference(symbol_entry* s) { return s->flags & SYMF_WEAKREFR; }
inline bool sym_is_weak_referenced(symbol_entry* s) { return s->flags & SYMF_WEAKREFD; }
inline bool sym_is_resolved(symbol_entry* s) { return s->flags & SYMF_RESOLVED; }
inline bool sym_is_mri_common(symbol_entry* s) { return s->flags & SYMF_MRI_COMMON; }

// ---------------------------------------------------------------------------
// Fix-ups.

// Relocation requests are the object-file library's codes (ozmo_reloc_code);
// OZMO_RELOC_UNUSED asks for the target's default.

struct fixup_entry {
  // The seven bit-fields take exactly 8 bits, one byte; im_disp is the two-bit one and holds 0 to
  // 3. One more flag would start a new byte.
  uint8_t pcrel : 1 = 0;
  uint8_t im_disp : 2 = 0;
  uint8_t tcbit : 1 = 0;
  uint8_t tcbit2 : 1 = 0;
  uint8_t done : 1 = 0;
  uint8_t no_overflow : 1 = 0;
  uint8_t is_signed : 1 = 0;
  int8_t pcrel_adjust = 0;
  // One byte wide although the creating routines take an int, so a size above 255 does not fit.
  uint8_t size = 0;
  frag_block* frag = nullptr;
  // Counted from the start of the frag, not of the section. With the frag at 0x100 and where 6,
  // the field lies at section offset 0x106, and it moves along when the frag's address changes.
  address_word where = 0;
  // The value wanted is add_symbol less subtract_symbol plus offset, a null symbol contributing
  // nothing. For "end - start + 4" the offset is 4.
  symbol_entry* add_symbol = nullptr;
  symbol_entry* subtract_symbol = nullptr;
  offset_word offset = 0;
  address_word dot_value = 0;
  frag_block* dot_frag = nullptr;
  fixup_entry* next = nullptr;
  int reloc = OZMO_RELOC_UNUSED;
  offset_word add_number = 0;
  // Recorded when the fix-up is made, because it may be judged long after its statement was read,
  // when the current position would point elsewhere.
  const char* file = nullptr;
  unsigned line = 0;
  void* target_data = nullptr;
};

fixup_entry* fix_new_internal(frag_block* frag, address_word where, int size, symbol_entry* add,
                              symbol_entry* sub, offset_word offset, bool pcrel, int reloc);
fixup_entry* fixup_create(frag_block* frag, address_word where, int size, symbol_entry* add, offset_word offset,
                          bool pcrel, int reloc);
// The expression form can carry a difference of two symbols, whereas fixup_create has a parameter
// for just one.
fixup_entry* fixup_create_from_expression(frag_block* frag, address_word where, int size, expression_value* e,
                                          bool pcrel, int reloc);
bool fixup_must_stay_reloc(fixup_entry* fix);
void adjust_reloc_syms(section_ref section);
void fixup_segment(section_ref section);
extern unsigned long fixup_count;

// Relaxation and object writing.
void object_file_write();
void subsegs_finish_section(section_ref section);
int relax_segment(frag_block* first, section_ref section, int pass);
void size_seg(section_ref section);
// The n lowest bytes are stored and higher ones dropped. For 0x12345678 with n = 2 this writes 56
// 78, and the little-endian routine writes 78 56.
void number_to_chars_bigendian(char* buffer, value_word value, int n);
void number_to_chars_littleendian(char* buffer, value_word value, int n);
extern bool second_pass_needed;
extern bool pad_sections;
void compress_debug(section_ref section);

// Macros.
void macro_engine_init(bool alternate, bool mri, size_t (*expression_callback)(const char*, const char*, size_t, offset_word*));
void macro_use_alternate_syntax(bool flag);
void macro_use_mri_syntax(bool flag);
extern bool macro_defined;
int macro_collect_body(const char* opening, const char* closing, text_buffer* buffer,
                       int (*line_reader)(text_buffer*));
const char* macro_define(const char* text, const char* label, int (*line_reader)(text_buffer*),
                         const char* file, unsigned line, const char** name_out);
int macro_find_and_expand(const char* statement, text_buffer* expansion, const char** error);
const char* macro_expand_irp_list(bool irpc, const char* text, text_buffer* expansion,
                                  int (*line_reader)(text_buffer*));
void macro_purge(const char* name);
bool macro_exists(const char* name);
// The parameters match the callback type that macro_engine_init takes, so the two have to change
// together.
size_t macro_expression_callback(const char* message, const char* text, size_t start, offset_word* value);

// DWARF line information.
struct line_position {
  // These are the starting values of the DWARF line-number state machine for a table whose default
  // is_stmt is true; flags = 1 is DWARF2_FLAG_IS_STMT. Line differences are counted from this
  // state, so changing a default would shift what a reader decodes.
  unsigned file = 1, line = 1, column = 0, isa = 0, flags = 1, discriminator = 0;
};
enum { DWARF2_FLAG_IS_STMT = 1, DWARF2_FLAG_BASIC_BLOCK = 2, DWARF2_FLAG_PROLOGUE_END = 4,
       DWARF2_FLAG_EPILOGUE_BEGIN = 8 };
void dwarf2_init();
void dwarf2_finish();
void dwarf2_directive_file(int);
void dwarf2_directive_loc(int);
void dwarf2_directive_loc_mark_labels(int);
void dwarf2_line_for_instruction(int size);
void dwarf2_line_for_data();
void dwarf2_emit_pending_line(int size);
void dwarf2_current_position(line_position* out);
void dwarf2_line_entry_at_offset(address_word offset, const line_position* pos);
void dwarf2_line_for_label(symbol_entry* symbol);
unsigned dwarf2_file_number(const char* name, unsigned number);
int dwarf2_line_frag_estimate(frag_block* frag);
int dwarf2_line_frag_relax(frag_block* frag);
void dwarf2dbg_convert_frag(frag_block* frag);
extern bool dwarf2_loc_pending;

// Call-frame information.
extern const pseudo_op_entry cfi_pseudo_table[];
void cfi_write_frame_sections();
bool eh_frame_watch_data(expression_value* e, unsigned* count);
// The three routines follow the stages of relaxation: a first estimate, steps that may be repeated
// as addresses shift, and a conversion to final bytes once sizes have settled. The DWARF line
// frags above have the same three stages, as do the back end's own.
int eh_frame_estimate_size_before_relax(frag_block* frag);
int eh_frame_relax_step(frag_block* frag);
void eh_frame_convert_frag(frag_block* frag);
void cfi_record_def_cfa(unsigned reg, offset_word offset);

// Stabs.
void s_stab(int what);
void s_xstab(int what);
void stabs_file_start();
void stabs_line_entry();
void stabs_function_start(const char* name, const char* label);
void stabs_function_end(const char* name, const char* label);
unsigned stabs_string_offset(const char* string, const char* string_section);

// Listings.
void listing_start_line(const char* text);
void listing_new_file(const char* name);
void listing_file_ended();
void listing_warning_text(const char* message);
void listing_error_text(const char* message);
void listing_hll_file(const char* name);
void listing_hll_line(unsigned line);
void listing_list(int on);
void listing_mark_eject(int);
void listing_set_title(int subtitle);
void listing_set_page_size(int);
void listing_llen(int);
void listing_no_pages(int);
void listing_listing(const char* file, int argc, char** argv);
void listing_set_widths(int lhs, int lhs2, int rhs, int cont);
extern int listing_lhs_width, listing_lhs_width2, listing_rhs_width, listing_cont_lines;
listing_line* listing_current();

// Dependency file and prefix map.
void dependency_set_file(const char* name);
void dependency_register(const char* name);
void dependency_write_file();
void debug_prefix_map_add(const char* text);
char* debug_prefix_map_apply(const char* name);

// ELF object-format layer (config/elf-directives.cc).
extern const pseudo_op_entry elf_pseudo_table[];
extern const pseudo_op_entry core_pseudo_table[];
void elf_begin_sections();
void elf_add_file_symbol(const char* name, bool from_application);
void elf_symbol_extra_init(symbol_entry* symbol);
void elf_copy_symbol_extras(symbol_entry* to, symbol_entry* from);
bool elf_finalize_symbol(symbol_entry* symbol);
void elf_drop_unreferenced_symbols();
void elf_fix_stab_headers();
void elf_build_group_sections();
void elf_before_fixups();
void obj_elf_init_stab_section(section_ref section);
int obj_elf_vendor_attribute(int vendor);
void elf_enter_section(const char* name, uint32_t type, uint32_t info, uint32_t flags,
                       uint32_t entsize, const char* group, bool linkonce, bool push);
void elf_remember_previous_section();
void elf_section_change_hook();

// ---------------------------------------------------------------------------
// Back-end hooks (config/tc-arm-hooks.cc).

extern const pseudo_op_entry md_pseudo_table[];
// The syntax characters; TI CCS mode (-mccs) changes the first and the last.
extern const char* arm_comment_chars;
// A true array, fixed for the run, unlike the pointers on either side, which can be switched to
// other strings. Read those pointers at each use rather than keeping a copy taken before the
// options were handled.
extern const char arm_line_comment_chars[];
extern const char* arm_line_separator_chars;
extern bool arm_ccs_mode;
// The first word of the statement being assembled in its letter case where
// it has capitals; empty where it reads the same lower-cased.
extern std::string statement_word_as_written;
extern const char arm_extra_symbol_chars[];
extern const char arm_float_exponent_letters[];
extern bool target_big_endian;
void md_begin();
void md_assemble(char* statement);
int arm_handle_option(int c, const char* arg);
void arm_print_option_help(FILE* stream);
extern const char arm_short_options[];
// Declared by name so that this header need not bring in getopt's. Code that indexes
// arm_long_options has to include that header, and it needs arm_long_option_count because the
// array's size is not visible here.
struct option;
extern const struct option arm_long_options[];
extern const int arm_long_option_count;
void arm_forget_last_label();
void arm_on_label(symbol_entry* symbol);
bool arm_thumb_data_marker(const char* name);
const char* arm_strip_data_suffix(const char* name);
bool arm_label_without_colon(const char* name);
int arm_warn_symbol_like_mnemonic(const char* name);
void arm_end_of_file();
void arm_unknown_operand(expression_value* e);
bool arm_keep_thumb_difference(expression_value* left, int op, expression_value* right);
symbol_entry* arm_make_got_symbol(const char* name);
void arm_copy_symbol_flags(symbol_entry* to, symbol_entry* from);
const char* arm_float_to_bytes(int letter, char* buffer, int* size);
// The same parameters as the two number_to_chars routines, so the caller need not choose a byte
// order itself.
void arm_store_number(char* buffer, value_word value, int n);
void arm_frag_record_mode(frag_block* frag, size_t max_size);
address_word arm_round_section_size(section_ref section, address_word size);
bool arm_eabi_v4_or_later();
void arm_link_exidx_to_text();
int arm_section_type_by_name(const char* word, size_t length);
void arm_cfi_initial_instructions();
int arm_register_to_dwarf_number(const char* name);
const char* arm_output_format_name();
bool arm_finalize_symbol(symbol_entry* symbol);
void arm_finish_symbol_table();
void arm_after_relaxation();
void arm_end_of_assembly();
int arm_attribute_tag_by_name(const char* name);
void arm_enter_mapping_state_data();
int arm_default_reloc(unsigned size);
// The value is passed by pointer, so the hook can alter what its caller goes on to use as well as
// patch the frag's bytes.
void md_apply_fix(fixup_entry* fix, value_word* value, section_ref section);
address_word arm_pc_relative_base(fixup_entry* fix, section_ref section);
bool arm_must_keep_reloc(fixup_entry* fix);
bool arm_fixup_may_use_section_symbol(fixup_entry* fix);
bool arm_resolve_local_branch(fixup_entry* fix, section_ref section);
// The record is delivered through out, so read it only after a true result.
bool arm_make_output_reloc(section_ref section, fixup_entry* fix, output_reloc* out);
int arm_initial_variable_size(frag_block* frag, section_ref section);
int arm_relax_frag(section_ref section, frag_block* frag, long stretch);
void md_convert_frag(section_ref section, frag_block* frag);
void arm_handle_align(frag_block* frag);
void arm_print_statistics(FILE* file);

// Object file writing through the object-file library.
extern ozmo* output_object;
bool ozmo_output_write();

#endif
