// Symbol demangling: the Itanium C++ scheme (also used for Java and the
// older Rust symbols), the legacy C++ schemes, D, Ada, and the front end that
// chooses among them by the current style.
//
// Results are heap strings released with free().  Nothing here prints
// messages; a name that does not demangle gives null (or 0).
#ifndef VELMOR_DEMANGLE_DEMANGLE_H
#define VELMOR_DEMANGLE_DEMANGLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Option and style bits.

enum : int32_t {
  dem_opt_params = 0x1,        // keep parameter lists; read clone suffixes
  dem_opt_ansi = 0x2,          // print const, volatile, restrict (legacy)
  dem_opt_java = 0x4,          // Java names and punctuation
  dem_opt_verbose = 0x8,       // full expansions of std abbreviations
  dem_opt_types = 0x10,        // a bare string is read as a type
  dem_opt_ret_postfix = 0x20,  // return types after the parameter list
  dem_opt_ret_drop = 0x40,     // return types not printed

  dem_style_unknown = 0,
  dem_style_none = -1,
  dem_style_auto = 0x100,
  dem_style_ovek = 0x200,
  dem_style_lucid = 0x400,
  dem_style_arm = 0x800,
  dem_style_hp = 0x1000,
  dem_style_edg = 0x2000,
  dem_style_ovek_v3 = 0x4000,
  dem_style_java = dem_opt_java,
  dem_style_adrix = 0x8000,
  dem_style_dlang = 0x10000,
  dem_style_rust = 0x20000,
  dem_style_mask = 0x3ff04,
};

// ---------------------------------------------------------------------------
// Front end.

struct dem_style_entry {
  const char* name;
  int32_t code;
  const char* description;
};

// Rows "none", "auto", ... "rust", then a row of null name.
extern const dem_style_entry ulvane_demanglers[];
// The process-wide current style (dem_style_auto at start, -1: none).
extern int32_t current_demangling_style;

char* cplus_demangle(const char* mangled, int32_t options);
int32_t cplus_demangle_set_style(int32_t style);
int32_t cplus_demangle_name_to_style(const char* name);
char* ada_name_demangle(const char* mangled);
// The legacy C++ code of an operator given by its text ("+" -> "plus", or
// "pl" with dem_opt_ansi); null for a text that is no operator.  The result
// is a static string.
const char* cplus_mangle_opname(const char* opname, int options);
char* d_name_demangle(const char* mangled);

// Rust symbols of the older scheme, after Itanium demangling.
int rust_symbol_check(const char* demangled);
void rust_symbol_unescape(char* demangled);
char* rust_itanium_demangle(const char* mangled, int32_t options);

// ---------------------------------------------------------------------------
// Itanium component tree.

enum dem_kind : int32_t {
  dem_kind_name = 0,
  dem_kind_qualified = 1,
  dem_kind_local = 2,
  dem_kind_typed_name = 3,
  dem_kind_template = 4,
  dem_kind_template_param = 5,
  dem_kind_function_param = 6,
  dem_kind_ctor = 7,
  dem_kind_dtor = 8,
  dem_kind_vtable = 9,
  dem_kind_vtt = 10,
  dem_kind_construction_vtable = 11,
  dem_kind_typeinfo = 12,
  dem_kind_typeinfo_name = 13,
  dem_kind_typeinfo_fn = 14,
  dem_kind_thunk = 15,
  dem_kind_virtual_thunk = 16,
  dem_kind_covariant_thunk = 17,
  dem_kind_java_class = 18,
  dem_kind_guard = 19,
  dem_kind_tls_init = 20,
  dem_kind_tls_wrapper = 21,
  dem_kind_reference_temp = 22,
  dem_kind_hidden_alias = 23,
  dem_kind_std_abbrev = 24,
  dem_kind_restrict = 25,
  dem_kind_volatile = 26,
  dem_kind_const = 27,
  dem_kind_restrict_this = 28,
  dem_kind_volatile_this = 29,
  dem_kind_const_this = 30,
  dem_kind_lvalue_ref_this = 31,
  dem_kind_rvalue_ref_this = 32,
  dem_kind_vendor_qualified = 33,
  dem_kind_pointer = 34,
  dem_kind_reference = 35,
  dem_kind_rvalue_reference = 36,
  dem_kind_complex = 37,
  dem_kind_imaginary = 38,
  dem_kind_builtin = 39,
  dem_kind_vendor_type = 40,
  dem_kind_function_type = 41,
  dem_kind_array_type = 42,
  dem_kind_member_pointer = 43,
  dem_kind_fixed_point = 44,
  dem_kind_vector_type = 45,
  dem_kind_arg_list = 46,
  dem_kind_template_arg_list = 47,
  dem_kind_init_list = 48,
  dem_kind_operator = 49,
  dem_kind_vendor_operator = 50,
  dem_kind_cast = 51,
  dem_kind_conversion = 52,
  dem_kind_nullary = 53,
  dem_kind_unary = 54,
  dem_kind_binary = 55,
  dem_kind_binary_operands = 56,
  dem_kind_ternary = 57,
  dem_kind_ternary_first = 58,
  dem_kind_ternary_rest = 59,
  dem_kind_literal = 60,
  dem_kind_negative_literal = 61,
  dem_kind_java_resource = 62,
  dem_kind_compound = 63,
  dem_kind_character = 64,
  dem_kind_number = 65,
  dem_kind_decltype = 66,
  dem_kind_global_ctors = 67,
  dem_kind_global_dtors = 68,
  dem_kind_lambda = 69,
  dem_kind_default_arg = 70,
  dem_kind_unnamed_type = 71,
  dem_kind_transaction_clone = 72,
  dem_kind_nontransaction_clone = 73,
  dem_kind_pack_expansion = 74,
  dem_kind_abi_tagged = 75,
  dem_kind_transaction_safe = 76,
  dem_kind_clone = 77,
  dem_kind_noexcept = 78,
  dem_kind_throw_spec = 79,
};

// How a literal of a builtin type prints.
enum dem_literal_style : int32_t {
  dem_lit_default = 0,
  dem_lit_int = 1,
  dem_lit_unsigned = 2,
  dem_lit_long = 3,
  dem_lit_unsigned_long = 4,
  dem_lit_long_long = 5,
  dem_lit_unsigned_long_long = 6,
  dem_lit_bool = 7,
  dem_lit_float = 8,
  dem_lit_void = 9,
};

struct dem_builtin_type_info {
  const char* name;
  int32_t len;
  const char* java_name;
  int32_t java_len;
  dem_literal_style literal;
};

struct dem_operator_info {
  const char* code;
  const char* name;
  int32_t len;
  int32_t arity;
};

struct dem_std_subst_info {
  char code;
  const char* simple;
  int32_t simple_len;
  const char* full;
  int32_t full_len;
  const char* last_name;
  int32_t last_name_len;
};

extern const dem_builtin_type_info cplus_demangle_builtin_types[33];
// 67 operators sorted by code, then one all-zero row.
extern const dem_operator_info cplus_demangle_operators[68];
extern const dem_std_subst_info dem_std_substitutions[7];

struct dem_node {
  int32_t kind;
  int32_t printing;  // the printer's loop guard
  union {
    struct { dem_node* left; dem_node* right; } sub;
    struct { const char* text; int32_t len; } name;
    struct { int32_t number; } num;
    struct { int32_t character; } ch;
    struct { const dem_builtin_type_info* type; } builtin;
    struct { const dem_operator_info* op; } oper;
    struct { int32_t arity; dem_node* name; } vendor_op;
    struct { int32_t kind; dem_node* name; } xtor;
    struct { dem_node* sub; int32_t number; } numbered;  // lambda, default arg
    struct { dem_node* length; int16_t accum; int16_t sat; } fixed;
  } u;
};

inline bool dem_is_function_qualifier(int32_t kind) {
  return (kind >= dem_kind_restrict_this && kind <= dem_kind_rvalue_ref_this) ||
         kind == dem_kind_transaction_safe || kind == dem_kind_noexcept ||
         kind == dem_kind_throw_spec;
}

// One parse of one mangled string.  The field order is shared with the
// programs that allocate a state themselves.
struct dem_parse_state {
  const char* mangled;
  const char* mangled_end;
  int32_t options;
  const char* cursor;
  dem_node* nodes;
  int32_t nodes_used;
  int32_t nodes_size;
  dem_node** subs;
  int32_t subs_used;
  int32_t subs_size;
  dem_node* last_name;
  int32_t expansion;
  int32_t in_expression;
  int32_t in_conversion;
  int32_t depth;  // nesting of the productions in progress (bounded)
};

// Sink for printed text: (text, length, data); the text is NUL-terminated.
typedef void (*dem_sink)(const char* text, size_t len, void* data);

// A growing heap string used as a sink.
struct dem_growth_buffer {
  char* text;
  size_t used;
  size_t allocated;
  int alloc_failed;
};
void dem_growth_buffer_append(const char* text, size_t len, void* buffer);

int dem_print_to_callback(int32_t options, dem_node* tree, dem_sink sink, void* data);

// Parse state set-up and the exported parse and print operations.
void cplus_demangle_init_info(const char* mangled, int32_t options, size_t len,
                              dem_parse_state* state);
dem_node* cplus_demangle_mangled_name(dem_parse_state* state, int top_level);
dem_node* cplus_demangle_type(dem_parse_state* state);
char* cplus_demangle_print(int32_t options, dem_node* tree, int estimate, size_t* allocated);

// Demangling to text.
char* itanium_demangle(const char* mangled, int32_t options);
char* itanium_java_demangle(const char* mangled);
int itanium_demangle_callback(const char* mangled, int32_t options, dem_sink sink, void* data);
int itanium_java_demangle_callback(const char* mangled, dem_sink sink, void* data);
char* dem_demangle_to_string(const char* mangled, int32_t options, size_t* allocated);
int dem_demangle_to_callback(const char* mangled, int32_t options, dem_sink sink, void* data);

// Constructor kinds 1..5 ("C1".."C5"), destructor kinds 1..5 ("D0", "D1",
// "D2", "D4", "D5"); 0 when the name is neither.
int itanium_ctor_kind(const char* mangled);
int itanium_dtor_kind(const char* mangled);
int dem_ctor_dtor_kind(const char* mangled, int* ctor, int* dtor);

// Building trees in caller-owned nodes: 1 on success, 0 when refused.
int itanium_fill_component(dem_node* node, int32_t kind, dem_node* left, dem_node* right);
int itanium_fill_name(dem_node* node, const char* text, int len);
int itanium_fill_vendor_operator(dem_node* node, int arity, dem_node* name);
int itanium_fill_ctor(dem_node* node, int kind, dem_node* name);
int itanium_fill_dtor(dem_node* node, int kind, dem_node* name);
int itanium_fill_builtin_type(dem_node* node, const char* type_name);
int itanium_fill_operator(dem_node* node, const char* text, int arity);
// Parse into heap nodes; *memory receives the block to free() after use.
dem_node* itanium_demangle_components(const char* mangled, int32_t options, void** memory);

// ---------------------------------------------------------------------------
// Legacy C++ schemes.

// One call of the legacy demangler (the front end zeroes it and sets the
// options; nested calls save and restore parts of it).
struct legacy_demangle_state {
  int32_t options = 0;
  std::vector<std::string> types;   // mangled text of earlier types, for "T"/"N"
  std::vector<std::string> ktable;  // qualified-name prefixes and class names, for "K"
  std::vector<std::string> btable;  // class and template texts, for "B"
  int constructors = 0, destructors = 0;  // 2: a global constructor/destructor list
  int static_member = 0;
  int template_start = 0;  // where a class name's template arguments begin, -1 unknown
  int qualifiers = 0;      // const 1, volatile 2, restrict 4 of a member function
  int import_stub = 0;
  std::vector<std::string> tmpl_args;  // arguments of the function template being read
  bool have_tmpl_args = false;
  int forgetting_types = 0;
  std::string previous_arg;
  bool have_previous_arg = false;
  int repeats = 0;
  std::vector<int> expanding;  // remembered types being expanded
  int depth = 0;               // nesting of the readers in progress (bounded)
};

extern char legacy_markers[];
void set_legacy_marker_char(char c);
char* legacy_cplus_demangle(legacy_demangle_state* state, const char* mangled);
void legacy_state_release(legacy_demangle_state* state);
int legacy_operator_name_demangle(const char* name, char* out, size_t out_size, int32_t options);
const char* legacy_operator_code_for(const char* text, int32_t options);

#endif
