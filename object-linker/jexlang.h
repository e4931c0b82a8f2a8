// jex: the script language and the statement tree.
//
// Scripts (linker scripts, MRI scripts, version scripts, dynamic lists and
// --defsym texts) are read by the lexer (jexlex.cc) and the grammar
// (jexgram.y), which build expression trees (jexexp.cc) and call the
// building operations of the statement tree (jexlang.cc).  The later passes
// of the link walk that tree.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ozmo/link.h"
#include "ozmo/ozmo.h"

// ------------------------------------------------------------------ lexer

// What the next parse reads; the lexer returns the matching start token.
enum script_kind : int {
  script_kind_none = 0,
  script_kind_script = 1,
  script_kind_mri = 2,
  script_kind_version = 3,
  script_kind_dynamic_list = 4,
  script_kind_defsym = 5,
};
extern int script_input_kind;
// Set while an input that no object format recognised is tried as a script.
extern int treating_input_as_script;
extern unsigned script_line_number;

int yylex();
// Makes an open file the current input (the file is read to its end and
// closed by the lexer).
void push_lexer_file(FILE* file, const char* name, bool sysroot);
void push_lexer_string(const char* text, const char* name, unsigned first_line);
// The sysroot flag of the current input (names read from it are resolved
// inside the sysroot).
bool lexer_input_in_sysroot();
// The saved script file (main flow) when the latest outermost script was
// pushed.
extern FILE* script_file_before_latest;
const char* current_script_file_name();
void enter_script_state();
void enter_wildcard_state();
void enter_expression_state();
void enter_input_list_state();
void enter_defsym_state();
void enter_mri_state();
void enter_version_start_state();
void enter_version_script_state();
void leave_lex_state();
// Forget every input and state (tests parse many scripts in one process).
void reset_lexer();
void reset_parser_state();
void reset_mri_state();

// Parses the current input to its end; syntax errors are fatal.
void parse_script();
void report_syntax_error(const char* message);
void push_error_context(const char* phrase);
void pop_error_context();

// ------------------------------------------------------------ expressions

enum fold_phase : int {
  fold_first = 0,
  fold_mark = 1,
  fold_allocating = 2,
  fold_assigning = 3,
  fold_final = 4,
};

enum expr_kind : int {
  expr_binary = 0,
  expr_ternary = 1,
  expr_unary = 2,
  expr_name = 3,
  expr_assign = 4,
  expr_provide = 5,
  expr_provided = 6,
  expr_int = 7,
  expr_assert = 8,
  expr_section_rel = 9,
};

struct script_expr_node {
  int code;
  unsigned lineno;
  const char* filename;
  int kind;
  unsigned depth;  // of the tree below and including this node
  union {
    struct {
      script_expr_node* lhs;
      script_expr_node* rhs;
    } binary;
    struct {
      script_expr_node* cond;
      script_expr_node* lhs;
      script_expr_node* rhs;
    } ternary;
    struct {
      script_expr_node* child;
    } unary;
    struct {
      const char* name;
    } name;
    struct {
      const char* dst;
      script_expr_node* src;
      bool defsym;
      bool hidden;
    } assign;
    struct {
      uint32_t value;
      const char* str;
    } value;
    struct {
      script_expr_node* child;
      const char* message;
    } assertion;
    struct {
      ozmo_section* section;
      uint32_t value;
    } rel;
  };
};

struct fold_result {
  uint32_t value;
  ozmo_section* section;  // null: a plain number
  const char* str;
  bool valid;
};

enum data_segment_phase : int {
  dataseg_none = 0,
  dataseg_align_seen = 1,
  dataseg_relro_seen = 2,
  dataseg_end_seen = 3,
  dataseg_relro_adjust = 4,
  dataseg_adjust = 5,
  dataseg_done = 6,
};

struct data_segment_state {
  int phase;
  uint32_t base, relro_end, end, pagesize, maxpagesize, relro_offset;
  int last;  // 1 DATA_SEGMENT_ALIGN, 2 DATA_SEGMENT_RELRO_END
};

struct fold_context {
  fold_phase phase;
  const char* assign_name;
  bool assigning_to_dot;
  bool rel_from_abs;
  fold_result result;
  uint32_t dot;
  uint32_t* dot_home;
  ozmo_section* section;
  data_segment_state dataseg;
};
extern fold_context fold_ctx;
// Set by JEX_FEATURE(SANE_EXPR).
extern bool sane_expr;

struct fill_pattern {
  uint32_t size;
  unsigned char data[1];  // size bytes
};

script_expr_node* make_int_node(uint32_t value);
script_expr_node* make_zero_address_node();  // a shared constant 0
script_expr_node* make_bigint_node(uint32_t value, const char* text);
script_expr_node* make_section_value_node(ozmo_section* section, uint32_t offset);
script_expr_node* make_binary_node(int code, script_expr_node* lhs, script_expr_node* rhs);
script_expr_node* make_ternary_node(int code, script_expr_node* cond, script_expr_node* lhs,
                                    script_expr_node* rhs);
script_expr_node* make_unary_node(int code, script_expr_node* child);
script_expr_node* make_name_node(int code, const char* name);
script_expr_node* make_assign_node(const char* dst, script_expr_node* src, bool hidden);
script_expr_node* make_defsym_node(const char* dst, script_expr_node* src);
script_expr_node* make_provide_node(const char* dst, script_expr_node* src, bool hidden);
script_expr_node* make_assert_node(script_expr_node* cond, const char* message);
void fold_constant_node(script_expr_node* node);

void fold_expression(script_expr_node* tree, ozmo_section* current, uint32_t* dot_home);
void fold_expression_no_dot(script_expr_node* tree);
uint32_t expression_int_value(script_expr_node* tree, uint32_t deflt, const char* what);
uint32_t expression_address_value(script_expr_node* tree, uint32_t deflt, const char* what);
fill_pattern* expression_fill_value(script_expr_node* tree, fill_pattern* deflt, const char* what);
void print_expression(script_expr_node* tree);
void print_operator_token(int code);

void init_script_assignment_table();
void finish_script_assignment_table();

// Segment addresses given on the command line (-Ttext-segment and kin).
struct segment_start_rec {
  segment_start_rec* next;
  const char* name;
  ozmo_vma value;
  bool used;
};
extern segment_start_rec* segment_starts;
segment_start_rec* segment_start_lookup(const char* name);
segment_start_rec* add_segment_start(const char* name, ozmo_vma value);
// Counts the passes over the statements (the pipeline advances it).
extern int statement_iteration;

// ---------------------------------------------------------- statement tree

enum statement_kind : int {
  stmt_output_section = 0,
  stmt_assignment = 1,
  stmt_input_file = 2,
  stmt_address = 3,
  stmt_section_spec = 4,
  stmt_input_section = 5,
  stmt_object_symbols = 6,
  stmt_fill = 7,
  stmt_data = 8,
  stmt_reloc = 9,
  stmt_target = 10,
  stmt_output_file = 11,
  stmt_padding = 12,
  stmt_group = 13,
  stmt_insert = 14,
  stmt_constructors = 15,
};

struct stmt_header {
  stmt_header* next;
  int kind;
};

struct stmt_list {
  stmt_header* first;
  stmt_header** tail;
};

struct name_list {
  name_list* next;
  const char* name;
};

struct exclude_name {
  const char* name;
  exclude_name* next;
};

// INPUT_SECTION_FLAGS requirements, tested by the object-file library.
using section_flag_name = ozmo_flag_info_list;
using section_flag_info = ozmo_flag_info;

enum sort_kind : int {
  sort_none = 0,
  sort_by_name = 1,
  sort_by_alignment = 2,
  sort_by_name_alignment = 3,
  sort_by_alignment_name = 4,
  sort_never = 5,
  sort_by_init_priority = 6,
};

struct section_pattern {
  section_pattern* next;
  const char* name;
  exclude_name* excluded;
  int sorted;
  section_flag_info* flags;
};

// The file part of an input section specification.
struct wildcard_spec {
  const char* name;
  int sorted;
  exclude_name* excluded;
  section_flag_info* flags;
};

struct phdr_name {
  phdr_name* next;
  const char* name;
  int used;
};

struct memory_region;
struct out_section_stmt;
struct input_file_stmt;
struct section_spec_stmt;

enum output_section_type : int {
  section_type_normal = 0,
  section_type_overlay = 1,
  section_type_noload = 2,
  section_type_noalloc = 3,
};

enum : unsigned {
  os_addr_processed = 1u << 0,
  os_lma_processed = 1u << 1,
  os_all_readonly = 1u << 2,
  os_ignored = 1u << 3,
  os_keep_with_symbols = 1u << 4,
  os_after_end = 1u << 5,
  os_align_lma_with_input = 1u << 6,
  os_has_input = 1u << 7,  // an input section was placed into it
  // Warnings of the sizing passes already given for this statement.
  os_warned_start = 1u << 8,
  os_warned_lma = 1u << 9,
  os_warned_region = 1u << 10,
};

// What only a statement a script wrote needs (a load address or region,
// a fill, program headers, alignments): made on demand, so that the
// statements of orphans, which have none of it, stay small.
struct os_script_part {
  memory_region* lma_region;
  fill_pattern* fill;
  script_expr_node* load_base;
  script_expr_node* update_dot_tree;
  phdr_name* phdrs;
  int block_value;
  int subsection_alignment;  // -1: none
  int section_alignment;     // -1: none
};

struct out_section_stmt {
  stmt_header header;
  stmt_list children;
  out_section_stmt* next_os;
  out_section_stmt* prev_os;
  const char* name;
  ozmo_section* section;
  memory_region* region;
  script_expr_node* addr_tree;
  os_script_part* script;  // none: every field as in no_script_part
  int constraint;
  uint32_t flags;
  int sectype;
  unsigned bits;
  out_section_stmt* hash_next;  // further statements of the same name
  uint64_t prev_size;           // the section's size before the last reset_regions
};

// The script fields of a statement, to read.
extern const os_script_part no_script_part;
inline const os_script_part& script_of(const out_section_stmt* os) {
  return os->script ? *os->script : no_script_part;
}
// The statement's own script fields, to change (made when missing).
os_script_part* own_script_part(out_section_stmt* os);

struct assign_stmt {
  stmt_header header;
  script_expr_node* exp;
};

enum : unsigned {
  // first byte
  file_search_lib = 1u << 0,
  file_exact_name = 1u << 1,
  file_search_dirs = 1u << 2,
  file_sysroot = 1u << 3,
  file_just_syms = 1u << 4,
  file_dynamic = 1u << 5,
  file_add_needed = 1u << 6,
  file_as_needed = 1u << 7,
  // second byte
  file_whole_archive = 1u << 8,
  file_loaded = 1u << 9,
  file_real = 1u << 10,
  file_missing = 1u << 11,
  file_reload = 1u << 12,
  file_claimed = 1u << 13,          // its file was claimed by a plugin: the IR dummy stands for it
  file_claimed_member = 1u << 14,
  file_added_by_plugin = 1u << 15,
};

struct input_file_stmt {
  stmt_header header;
  const char* filename;
  const char* local_sym_name;
  ozmo* the_file;
  uintptr_t spare0;
  input_file_stmt* next_loaded;
  input_file_stmt* next_real;
  const char* target;
  unsigned flags;
  uintptr_t spare1;
};

struct address_stmt {
  stmt_header header;
  const char* section_name;
  script_expr_node* address;
  void* segment;
};

struct section_spec_stmt {
  stmt_header header;
  const char* filename;
  int filenames_sorted;
  section_pattern* patterns;
  int keep_sections;
  stmt_list children;
  exclude_name* exclude_files;
  int walk_kind;  // the matching routine
  section_pattern* slots[4];
  void* sort_tree;
  section_flag_info* flags;
};

struct input_section_stmt {
  stmt_header header;
  ozmo_section* section;
};

struct fill_stmt {
  stmt_header header;
  fill_pattern* fill;
  uint32_t spare;
  ozmo_section* output_section;
};

struct data_stmt {
  stmt_header header;
  int type;
  script_expr_node* exp;
  uint64_t value;
  ozmo_section* output_section;
  uint32_t output_offset;
};

struct reloc_stmt {
  stmt_header header;
  int reloc;
  const ozmo_reloc_howto* howto;
  ozmo_section* section;
  const char* name;
  script_expr_node* addend_exp;
  uint32_t addend_value;
  ozmo_section* output_section;
  uint32_t output_offset;
};

struct target_stmt {
  stmt_header header;
  const char* target;
};

struct output_file_stmt {
  stmt_header header;
  const char* name;
};

struct padding_stmt {
  stmt_header header;
  uint32_t output_offset;
  uint32_t size;
  ozmo_section* output_section;
  fill_pattern* fill;
};

struct group_stmt {
  stmt_header header;
  stmt_list children;
};

struct insert_stmt {
  stmt_header header;
  const char* where;
  int is_before;
};

struct phdr_spec {
  phdr_spec* next;
  const char* name;
  uint32_t type;
  int filehdr;
  int phdrs;
  script_expr_node* at;
  script_expr_node* flags;
};

struct nocrossref_rec {
  nocrossref_rec* next;
  name_list* list;
  int onlyfirst;
};

enum input_file_kind : int {
  lang_input_library = 0,
  lang_input_just_symbols = 1,
  lang_input_marker = 2,
  lang_input_fake = 3,
  lang_input_searched = 4,
  lang_input_plain = 5,
};

// The flags that apply to the following input files.
struct file_flags_rec {
  unsigned sysroot : 1;
  unsigned dynamic : 1;
  unsigned add_needed : 1;
  unsigned as_needed : 1;
  unsigned whole_archive : 1;
  unsigned missing_file : 1;
};
extern file_flags_rec file_flags;

struct memory_region {
  const char* name;
  name_list* aliases;  // newest first
  memory_region* next;
  script_expr_node* origin_exp;
  uint32_t origin;
  uint32_t length;
  script_expr_node* length_exp;
  uint32_t current;
  out_section_stmt* last_os;
  uint32_t flags;
  uint32_t not_flags;
  bool had_full_message;
};

extern stmt_list top_list;
extern stmt_list* current_list;
extern stmt_list output_sections;  // of out_section_stmt, linked by next_os
extern stmt_list inputs_in_order;  // of input_file_stmt, linked by next_real
extern stmt_list loaded_files;     // of input_file_stmt, linked by next_loaded
extern out_section_stmt* current_output_section;
extern out_section_stmt* abs_output_section;
extern input_file_stmt* startup_file;
extern const char* entry_symbol_name;
extern bool entry_from_cmdline;
extern const char* output_file_name_set;
extern bool output_name_set;
extern const char* output_target_name;
extern bool have_named_input;
extern phdr_spec* program_headers;
extern nocrossref_rec* nocrossref_lists;
extern bool check_nocrossrefs;
extern bool sort_constructors;
extern bool force_group_allocation;  // also in cmd_conf
extern bool float_mode;
extern bool target_big_endian_option;     // -EB
extern bool target_little_endian_option;  // -EL
extern const char* default_region_name;   // "*default*"

void* alloc_in_tree(size_t size);
// Room for an output or input section statement or its script part: these
// hold no text, and go with release_section_records.
void* alloc_section_record(size_t size);
char* tree_strdup(const char* text);
void init_statement_tree();
// Frees the section statements and the table of their names once nothing
// reads them (the link orders are built, the map printed): the tree is
// empty from then on.
void release_section_records();
void init_list(stmt_list* list);
void push_stat_ptr(stmt_list* list);
void pop_stat_ptr();
void detach_list_tail(stmt_list* list, stmt_list* saved);
stmt_header* append_statement(int kind, size_t size);
// enter (none: every one): whether the children of an output section
// statement are walked.
void walk_statements(stmt_list* list, void (*visit)(stmt_header*, void*), void* data,
                     bool (*enter)(const out_section_stmt*) = nullptr);
void walk_all_statements(void (*visit)(stmt_header*, void*), void* data);

input_file_stmt* add_input_file(const char* name, input_file_kind kind, const char* target);
input_file_stmt* make_input_file_statement(const char* name, input_file_kind kind, const char* target,
                                           bool append);
void open_group();
void close_group();
// (copy_name false: name lives as long as the link, as an input section's
// own name does, and the statement takes it as it is)
out_section_stmt* open_output_section(const char* name, script_expr_node* address, int sectype,
                                      script_expr_node* align, script_expr_node* subalign,
                                      script_expr_node* load_base, int constraint,
                                      int align_with_input, bool copy_name = true);
void close_output_section(fill_pattern* fill, const char* region, phdr_name* phdrs,
                          const char* lma_region);
// The output section statement of that name (and constraint); with create,
// made when missing (copy_name as for open_output_section).  A constraint of
// -1 accepts any statement of the name.
out_section_stmt* lookup_section_statement(const char* name, int constraint, bool create, bool copy_name = true);
out_section_stmt* find_section_statement(const char* name);
// Whether the output file may already hold a section of the statement's
// name (a relocatable link makes hundreds of thousands of statements of new
// names, and asks the output for none of them); the count it relies on
// follows the sections made for statements (+1) and taken out of the
// output (-1).
bool output_may_have_section_named(const out_section_stmt* os);
void count_output_section_of_statement(int change);
void add_section_spec(wildcard_spec* file, section_pattern* patterns, bool keep);
void add_section_address(const char* name, script_expr_node* address, void* segment);
void add_assignment_statement(script_expr_node* exp);
void add_fill_statement(fill_pattern* fill);
void add_data_statement(int type, script_expr_node* exp);
void add_reloc_statement(int reloc, const ozmo_reloc_howto* howto, ozmo_section* section,
                         const char* name, script_expr_node* addend);
void add_target_statement(const char* target);
void add_output_file_statement();
void add_insert_statement(const char* where, bool before);
void add_simple_statement(int kind);
void set_entry_symbol(const char* name, bool from_cmdline);
void lang_set_output_name(const char* name, bool from_script);
void set_output_format(const char* deflt, const char* big, const char* little, bool from_script);
void set_startup_file(const char* name);
void set_script_features(const char* text);
void set_float_mode(bool on);
void note_map_options(const char* letters);
void add_program_header(const char* name, script_expr_node* type, bool filehdr, bool phdrs,
                        script_expr_node* at, script_expr_node* flags);
void record_nocrossrefs(name_list* list);
void record_nocrossrefs_to(name_list* list);
void open_overlay(script_expr_node* address, script_expr_node* subalign);
void open_overlay_section(const char* name);
void close_overlay_section(fill_pattern* fill, phdr_name* phdrs);
void close_overlay(script_expr_node* lma, bool nocrossrefs, fill_pattern* fill, const char* region,
                   phdr_name* phdrs, const char* lma_region);
// Loading inputs (jexload.cc).
void add_undefined_symbol(const char* name, bool from_cmdline);
void add_required_symbol(const char* name);
void record_unique_section(const char* pattern);

// The octets-per-byte shift of the output (0 here); set once the output
// is open.
extern unsigned opb_shift;
void compute_opb_shift();
// An error handler for the library that prints nothing.
void ignore_library_errors(const char* fmt, va_list ap);
// The next statement of the same name after os that has the constraint (0:
// any constraint that is not negative).
out_section_stmt* next_statement_of_name(out_section_stmt* os, int constraint);

// Memory regions.
memory_region* find_memory_region(const char* name, bool create);
memory_region* lookup_memory_region(const char* name);
void parse_region_attributes(memory_region* region, const char* letters, bool invert);
void add_region_alias(const char* alias, const char* region);
void assign_regions(out_section_stmt* os, const char* region, const char* lma_region,
                    bool have_lma, bool have_vma);
extern memory_region* memory_regions;

// Version scripts and dynamic lists (built elsewhere; the grammar only
// hands the records on).
struct version_pattern;
struct version_node;
struct version_dependency;
version_pattern* make_version_pattern(version_pattern* prev, const char* text, const char* lang,
                                      bool literal);
version_node* make_version_node(version_pattern* globals, version_pattern* locals);
void register_version_tag(const char* tag, version_node* node, version_dependency* deps);
version_dependency* link_version_dependency(version_dependency* prev, const char* tag);
void extend_dynamic_list(version_pattern* patterns);
void extend_empty_dynamic_list();
// --dynamic-list-wulm-typeinfo and --dynamic-list-wulm-new.
void add_dynamic_list_typeinfo();
void add_dynamic_list_new_delete();
// The last pattern of a chain (for the grammar's list splicing).
version_pattern* version_pattern_last(version_pattern* list);
void version_pattern_set_next(version_pattern* pattern, version_pattern* next);

// MRI scripts.
void mri_add_order(const char* name);
void mri_add_public(const char* name, script_expr_node* exp);
void mri_set_format(const char* name);
void mri_set_section_address(const char* name, script_expr_node* exp);
void mri_set_align(const char* name, script_expr_node* exp);
void mri_set_subalign(const char* name, script_expr_node* exp);
void mri_add_absolute(const char* name);
void mri_load_file(const char* name);
void mri_set_output_name(const char* name);
void mri_add_alias(const char* output_name, const char* input_name);
void mri_set_base(script_expr_node* exp);
void mri_build_sections();
void mri_list_command();
void mri_unknown_keyword(const char* word);

// ------------------------------------------------ placing input sections

// The output section of the first section specification naming COMMON.
extern out_section_stmt* default_common_section;
int compare_pattern(const char* pattern, const char* name);
// Whether a section name matches a pattern as compare_pattern says, the
// way the mapping walk decides it (the pattern's leading plain characters
// against the name's first bytes, then the rest).
bool section_pattern_matches(const char* pattern, const char* name);
bool archive_member_match(const char* pattern, const char* separator, const char* file_name,
                          const ozmo* file);
bool file_excluded(exclude_name* list, input_file_stmt* file);
bool stays_unique(ozmo_section* section, out_section_stmt* os);
int compare_section(int kind, ozmo_section* a, unsigned a_align, ozmo_section* b, unsigned b_align);
// (stop: when given, the walk ends before the next file once it is set)
void walk_spec(section_spec_stmt* spec,
               void (*callback)(section_spec_stmt* spec, section_pattern* pattern, ozmo_section* section,
                                section_flag_info* flags, input_file_stmt* file, void* data),
               void* data, const bool* stop = nullptr);
void add_input_section(stmt_list* list, ozmo_section* section, section_flag_info* flags, out_section_stmt* os);
// The mapping pass: call with &top_list, no target and no statement.
void assign_inputs_to_outputs(stmt_list* list, const char* target, out_section_stmt* os);
void mark_kept_sections(stmt_list* list);
// --sort-section: 1 name, 2 alignment.
void apply_sort_section(stmt_list* list, int setting);

// Output sections and the services of orphan placement.
void create_output_section_for(out_section_stmt* os, uint32_t flags);
out_section_stmt* statement_of_section(ozmo_section* section);
void freeze_section_maps();
extern bool section_maps_frozen;
// The emulation's orphan placement record: where the next orphan's
// section, statements and chain entry go (each none until first used).
struct orphan_place {
  bool section_known;
  ozmo_section* section;         // the output file's section after which to link
  stmt_header** stmt;            // the statement link after which to link
  out_section_stmt** os_tail;    // the output_sections link after which to link
};
typedef bool (*orphan_type_match)(ozmo* out, ozmo_section* candidate, ozmo* in, ozmo_section* orphan);
out_section_stmt* best_statement_for_flags(ozmo_section* section, uint32_t flags, out_section_stmt** exact,
                                           orphan_type_match match);
stmt_header** insertion_point_after(out_section_stmt* after);
out_section_stmt* insert_orphan_section(ozmo_section* section, const char* name, int constraint,
                                        out_section_stmt* after, orphan_place* place, script_expr_node* address,
                                        stmt_list* children);
void move_section_after(ozmo* out, ozmo_section* point, ozmo_section* sec);
void renumber_output_sections();

// Sizing, address assignment and the assignment passes.
void reset_regions();
// One sizing pass in the allocating phase with the data-segment
// adjustment; relax (may be none) is set when a section asks to be tried
// again; check reports sections outside their regions.
void size_sections(bool* relax, bool check);
// The next sizing may take again the layout an earlier one gave the
// children of an output section: since then no input section changed its
// size, alignment, flags or place but in the output sections named to
// layout_changed_in.
void keep_layouts_of_unchanged_sections();
void layout_changed_in(ozmo_section* output_section);
// An input section put into os's children just after the input section
// statement after, inside the statements enclosing (outermost first):
// when it alone changes, a sizing lays the children out again only from
// it on (layout_changed_at, called before each sizing that follows a
// change of its size; a section not noted counts as layout_changed_in).
void note_inserted_section(ozmo_section* inserted, out_section_stmt* os, std::vector<stmt_header*> enclosing,
                           input_section_stmt* after);
void layout_changed_at(ozmo_section* inserted);
void lang_iterate_relaxation(bool final);
void drop_empty_output_sections();
// True when a section lies before the DATA_SEGMENT_RELRO_END statement.
bool has_relro_sections();
int compare_by_load_address(const void* a, const void* b);
int compare_by_address(const void* a, const void* b);
void do_assignments(fold_phase phase);
void allocate_common_symbol(ozmo_link_hash_entry* h, unsigned limit);
extern name_list* gc_root_names;
void add_gc_root_name(const char* name);

// The cross-reference table (fed by the symbol-notice callback when --cref
// is on or NOCROSSREFS lists exist; roll_back_cref_table: 0 save, 1
// restore, 2 discard, around an as-needed library).
void record_cref(const char* name, ozmo* file, ozmo_section* section, ozmo_vma value);
bool roll_back_cref_table(int action);
void print_cref_table(FILE* out);

// The output section that script symbols defined from dot in the final
// pass are re-based to.
ozmo_section* section_for_symbol_at_dot();

// Init-priority of a section name (.init_array.N, .ctors.N ...).
unsigned section_init_priority(const char* name);
