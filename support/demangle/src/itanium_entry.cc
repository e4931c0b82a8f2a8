// Itanium C++ demangler: entry points and the component interface.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "demangle/demangle.h"
#include "itanium_internal.h"

// Turns a mangled string into printed text or a component tree, and lets callers fill in single
// components by hand. The paths that parse run cplus_demangle_init_info first, then attach the
// node and substitution arrays, and only then call the parser, which moves the cursor in the
// shared dem_parse_state. The callback path prints the tree while those arrays are still alive,
// and the string functions wrap it with a growth buffer. itanium_demangle_components instead hands
// the node array to its caller. The fill functions involve no parser: they write one node of the
// caller's and return 0, leaving it untouched, when they reject the arguments.
void cplus_demangle_init_info(const char* mangled, int32_t options, size_t len,
                              dem_parse_state* st) {
  st->mangled = mangled;
  st->cursor = mangled;
  st->mangled_end = mangled + len;
  st->options = options;
  // Seven characters, as in _Z3foov, give room for 14 nodes and 7 substitutions. The parser stops
  // at these capacities, so the arrays attached later must be at least this large.
  st->nodes_size = (int32_t)(2 * len);
  st->nodes_used = 0;
  st->subs_size = (int32_t)len;
  st->subs_used = 0;
  st->last_name = nullptr;
  st->expansion = 0;
  st->in_expression = 0;
  st->in_conversion = 0;
  st->depth = 0;
}

namespace {

// The node array and the substitution table of one parse, on the heap so
// that a long name cannot exhaust the stack.
struct Parse_arrays {
  std::unique_ptr<dem_node[]> nodes;
  std::unique_ptr<dem_node*[]> subs;
  // Reads the sizes that cplus_demangle_init_info set, so it must run after it. An empty string
  // gives sizes of 0, which are raised to 1 for the allocation alone; the limits in st stay 0. st
  // borrows the raw pointers, so this object must outlive every use of st and of the tree.
  bool attach(dem_parse_state* st) {
    size_t n = st->nodes_size > 0 ? (size_t)st->nodes_size : 1;
    size_t s = st->subs_size > 0 ? (size_t)st->subs_size : 1;
    nodes.reset(new (std::nothrow) dem_node[n]);
    subs.reset(new (std::nothrow) dem_node*[s]);
    if (!nodes || !subs) return false;
    st->nodes = nodes.get();
    st->subs = subs.get();
    return true;
  }
};

bool is_global_xtor(const char* s, char* which) {
  if (strncmp(s, "_GLOBAL_", 8) != 0) return false;
  if (s[8] != '.' && s[8] != '_' && s[8] != '$') return false;
  if (s[9] != 'I' && s[9] != 'D') return false;
  if (s[10] != '_') return false;
  *which = s[9];
  return true;
}

}  // namespace

int dem_demangle_to_callback(const char* mangled, int32_t options, dem_sink sink, void* data) {
  if (!mangled) return 0;
  enum { mangled_name, global_xtor, bare_type } form;
  char which = 0;
  // The prefixes are tested before the option, because with dem_opt_types set a string with
  // neither prefix is taken as a type.
  if (mangled[0] == '_' && mangled[1] == 'Z')
    form = mangled_name;
  else if (is_global_xtor(mangled, &which))
    form = global_xtor;
  else if (options & dem_opt_types)
    form = bare_type;
  else
    return 0;
  size_t len = strlen(mangled);
  dem_parse_state st;
  cplus_demangle_init_info(mangled, options, len, &st);
  Parse_arrays arrays;
  if (!arrays.attach(&st)) return 0;
  dem_node* tree;
  switch (form) {
    case mangled_name:
      tree = cplus_demangle_mangled_name(&st, 1);
      break;
    case bare_type:
      tree = cplus_demangle_type(&st);
      break;
    default:
      // Skips the 8 characters of _GLOBAL_, the separator, the letter and the underscore that
      // is_global_xtor checked. What follows is either a nested mangled name or plain text kept as
      // it stands.
      st.cursor += 11;
      if (st.cursor[0] == '_' && st.cursor[1] == 'Z') {
        st.cursor += 2;
        tree = dem_parse_encoding(&st, 0);
      } else {
        tree = dem_new_name_node(&st, st.cursor, (int)strlen(st.cursor));
      }
      tree = dem_new_component(&st, which == 'I' ? dem_kind_global_ctors : dem_kind_global_dtors,
                               tree, nullptr);
      // Marks the whole string as consumed, so the trailing-text test below does not apply to this
      // form.
      st.cursor = st.mangled_end;
      break;
  }
  // Without dem_opt_params the parser stops after the name: for _Z3foov the cursor is left on v.
  // Leftover text therefore counts as a failure only when parameters were requested.
  if ((options & dem_opt_params) && *st.cursor) tree = nullptr;
  if (!tree) return 0;
  return dem_print_to_callback(options, tree, sink, data);
}

// The caller releases the result with free. In allocated, 0 reports that parsing or printing
// failed and 1 reports that the buffer could not be allocated.
char* dem_demangle_to_string(const char* mangled, int32_t options, size_t* allocated) {
  // Zeroed so that the free on the failure path is harmless when nothing was appended.
  dem_growth_buffer b{};
  if (!dem_demangle_to_callback(mangled, options, dem_growth_buffer_append, &b)) {
    free(b.text);
    if (allocated) *allocated = 0;
    return nullptr;
  }
  if (allocated) *allocated = b.alloc_failed ? 1 : b.allocated;
  return b.text;
}

char* itanium_demangle(const char* mangled, int32_t options) {
  return dem_demangle_to_string(mangled, options, nullptr);
}

char* itanium_java_demangle(const char* mangled) {
  return dem_demangle_to_string(mangled, dem_opt_params | dem_opt_java | dem_opt_ret_postfix,
                                nullptr);
}

int itanium_demangle_callback(const char* mangled, int32_t options, dem_sink sink, void* data) {
  return dem_demangle_to_callback(mangled, options, sink, data);
}

int itanium_java_demangle_callback(const char* mangled, dem_sink sink, void* data) {
  return dem_demangle_to_callback(mangled, dem_opt_params | dem_opt_java | dem_opt_ret_postfix,
                                  sink, data);
}

// Prints a tree the caller already holds, using estimate only to choose the first buffer size. The
// result and allocated follow the same rules as in dem_demangle_to_string.
char* cplus_demangle_print(int32_t options, dem_node* tree, int estimate, size_t* allocated) {
  dem_growth_buffer b{};
  if (estimate > 0) {
    // Doubles from 2 until the estimate fits, so 100 gives 128. An estimate of zero or less leaves
    // the first allocation to the append function.
    size_t size = 2;
    while (size < (size_t)(unsigned)estimate) size *= 2;
    b.text = static_cast<char*>(malloc(size));
    if (b.text) {
      b.allocated = size;
      b.text[0] = 0;
    } else {
      b.alloc_failed = 1;
    }
  }
  if (!dem_print_to_callback(options, tree, dem_growth_buffer_append, &b)) {
    free(b.text);
    if (allocated) *allocated = 0;
    return nullptr;
  }
  if (allocated) *allocated = b.alloc_failed ? 1 : b.allocated;
  return b.text;
}

// Parses the name and walks down to its last component. Both outputs are cleared before anything
// can fail, so they hold 0 unless a constructor or destructor is found.
int dem_ctor_dtor_kind(const char* mangled, int* ctor, int* dtor) {
  *ctor = 0;
  *dtor = 0;
  if (!mangled) return 0;
  dem_parse_state st;
  cplus_demangle_init_info(mangled, dem_style_ovek_v3, strlen(mangled), &st);
  Parse_arrays arrays;
  if (!arrays.attach(&st)) return 0;
  dem_node* n = cplus_demangle_mangled_name(&st, 1);
  while (n) {
    switch (n->kind) {
      // The entity sits on the right of a scope and on the left of its signature or template
      // arguments. For _ZN1AC1Ev the walk passes through the qualified node to its right child and
      // reports constructor kind 1.
      case dem_kind_qualified:
      case dem_kind_local:
        n = n->u.sub.right;
        break;
      case dem_kind_typed_name:
      case dem_kind_template:
        n = n->u.sub.left;
        break;
      case dem_kind_ctor:
        *ctor = n->u.xtor.kind;
        return 1;
      case dem_kind_dtor:
        *dtor = n->u.xtor.kind;
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

int itanium_ctor_kind(const char* mangled) {
  int c, d;
  return dem_ctor_dtor_kind(mangled, &c, &d) ? c : 0;
}

int itanium_dtor_kind(const char* mangled) {
  int c, d;
  return dem_ctor_dtor_kind(mangled, &c, &d) ? d : 0;
}

// Accepts just the kinds whose payload is the left and right pair; kinds with another payload have
// their own fill functions. A null child is not rejected here, unlike in dem_new_component.
int itanium_fill_component(dem_node* node, int32_t kind, dem_node* left, dem_node* right) {
  if (!node) return 0;
  switch (kind) {
    case 1: case 2: case 3: case 4: case 11: case 33: case 41: case 42: case 43: case 46:
    case 47: case 54: case 55: case 56: case 57: case 58: case 59: case 60: case 61:
      break;
    case 9: case 10: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 22: case 25: case 26: case 27: case 28: case 29: case 30: case 34: case 35: case 36:
    case 37: case 38: case 40: case 51: case 52:
      // These kinds take one child, so a second one is refused instead of being dropped.
      if (right) return 0;
      break;
    default:
      return 0;
  }
  node->kind = kind;
  node->printing = 0;
  node->u.sub.left = left;
  node->u.sub.right = right;
  return 1;
}

int itanium_fill_name(dem_node* node, const char* text, int len) {
  if (!node || !text || len == 0) return 0;
  node->kind = dem_kind_name;
  node->printing = 0;
  // Stores the pointer without copying, so the text must live as long as the node.
  node->u.name.text = text;
  node->u.name.len = len;
  return 1;
}

int itanium_fill_vendor_operator(dem_node* node, int arity, dem_node* name) {
  if (!node || !name || arity < 0) return 0;
  node->kind = dem_kind_vendor_operator;
  node->printing = 0;
  node->u.vendor_op.arity = arity;
  node->u.vendor_op.name = name;
  return 1;
}

static int fill_xtor(dem_node* node, int32_t node_kind, int kind, dem_node* name) {
  if (!node || !name || kind < 1 || kind > 5) return 0;
  node->kind = node_kind;
  node->printing = 0;
  node->u.xtor.kind = kind;
  node->u.xtor.name = name;
  return 1;
}

int itanium_fill_ctor(dem_node* node, int kind, dem_node* name) {
  return fill_xtor(node, dem_kind_ctor, kind, name);
}

int itanium_fill_dtor(dem_node* node, int kind, dem_node* name) {
  return fill_xtor(node, dem_kind_dtor, kind, name);
}

// Matches the C++ spelling, not the Java one, and compares lengths first so that a prefix such as
// "long" does not match "long long". The node keeps a pointer to the static table entry.
int itanium_fill_builtin_type(dem_node* node, const char* type_name) {
  if (!node || !type_name) return 0;
  size_t len = strlen(type_name);
  for (const dem_builtin_type_info& t : cplus_demangle_builtin_types) {
    if (t.name && (size_t)t.len == len && memcmp(t.name, type_name, len) == 0) {
      node->kind = dem_kind_builtin;
      node->printing = 0;
      node->u.builtin.type = &t;
      return 1;
    }
  }
  return 0;
}

int itanium_fill_operator(dem_node* node, const char* text, int arity) {
  if (!node || !text) return 0;
  size_t len = strlen(text);
  for (const dem_operator_info* p = cplus_demangle_operators; p->code; ++p) {
    // Arity is part of the key because spellings repeat: "-" with arity 1 finds ng, and with arity
    // 2 finds mi. Where both agree, as for the two "sizeof " entries, the first one wins.
    if ((size_t)p->len == len && p->arity == arity && memcmp(p->name, text, len) == 0) {
      node->kind = dem_kind_operator;
      node->printing = 0;
      node->u.oper.op = p;
      return 1;
    }
  }
  return 0;
}

// On success *memory receives the single block that holds every node of the tree, and the caller
// frees that block rather than individual nodes. Names may point into mangled, so that string must
// outlive the tree too. On failure *memory stays null.
dem_node* itanium_demangle_components(const char* mangled, int32_t options, void** memory) {
  *memory = nullptr;
  if (!mangled) return nullptr;
  bool is_name = mangled[0] == '_' && mangled[1] == 'Z';
  if (!is_name && !(options & dem_opt_types)) return nullptr;
  dem_parse_state st;
  cplus_demangle_init_info(mangled, options, strlen(mangled), &st);
  size_t n = st.nodes_size > 0 ? (size_t)st.nodes_size : 1;
  size_t s = st.subs_size > 0 ? (size_t)st.subs_size : 1;
  st.nodes = static_cast<dem_node*>(malloc(n * sizeof(dem_node)));
  st.subs = static_cast<dem_node**>(malloc(s * sizeof(dem_node*)));
  if (!st.nodes || !st.subs) {
    free(st.nodes);
    free(st.subs);
    return nullptr;
  }
  dem_node* tree = is_name ? cplus_demangle_mangled_name(&st, 1) : cplus_demangle_type(&st);
  if ((options & dem_opt_params) && *st.cursor) tree = nullptr;
  // The substitution table is needed only while parsing; its entries point into the node array,
  // which stays.
  free(st.subs);
  if (!tree) {
    free(st.nodes);
    return nullptr;
  }
  *memory = st.nodes;
  return tree;
}
