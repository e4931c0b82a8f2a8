// The C-like printer of the debugging-information model (prav -g): every
// type callback leaves the text of a type on a stack; a text may hold one
// "|", where the name of the declared thing goes.
//
// STAND-IN: the tags printer of -e and the C++ class callbacks are not
// built yet.
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "debug.h"
#include "utils-common/common.h"

namespace debug {

namespace {

struct Type_string {
  std::string text;
  Visibility visibility = DEBUG_VISIBILITY_IGNORE;
};

struct Print_handle {
  FILE* stream;
  unsigned indent = 0;
  std::vector<Type_string> stack;
  int parameter = 0;
  ozmo* file;
};

Print_handle& H(void* h) { return *static_cast<Print_handle*>(h); }

bool push(Print_handle& p, const std::string& text) {
  p.stack.push_back(Type_string{text});
  return true;
}
std::string pop(Print_handle& p) {
  std::string t = p.stack.back().text;
  p.stack.pop_back();
  return t;
}
bool top_ok(Print_handle& p) { return !p.stack.empty(); }

// The name goes where the "|" is; a text without one gets the name after a
// blank, and a declarator of its own parenthesises a structure or function
// text.
bool substitute(Print_handle& p, const std::string& name) {
  if (!top_ok(p)) return false;
  std::string& t = p.stack.back().text;
  size_t bar = t.find('|');
  if (bar != std::string::npos) {
    t.replace(bar, 1, name);
    return true;
  }
  if (name.find('|') != std::string::npos && (t.find('{') != std::string::npos || t.find('(') != std::string::npos))
    t = "(" + t + ")";
  if (!name.empty()) t += " " + name;
  return true;
}

void indent_type(Print_handle& p) { p.stack.back().text.append(p.indent, ' '); }

void print_indent(Print_handle& p) {
  for (unsigned i = 0; i < p.indent; ++i) putc(' ', p.stream);
}

std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%" PRIx64, v);
  return b;
}

std::string format(const char* fmt, ...) {
  char b[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

const char* visibility_name(Visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC: return "public";
    case DEBUG_VISIBILITY_PROTECTED: return "protected";
    case DEBUG_VISIBILITY_PRIVATE: return "private";
    default: return "/* ignore */";
  }
}

bool fix_visibility(Print_handle& p, Visibility v) {
  Type_string& top = p.stack.back();
  if (top.visibility == v) return true;
  if (top.text.empty() || top.text.back() != ' ') return false;
  top.text.pop_back();
  top.text += visibility_name(v);
  top.text += ":\n";
  indent_type(p);
  top.visibility = v;
  return true;
}

bool pr_start_compilation_unit(void* h, const char* name) {
  Print_handle& p = H(h);
  if (p.indent != 0) return false;
  fprintf(p.stream, "%s:\n", name);
  return true;
}
bool pr_start_source(void* h, const char* name) {
  Print_handle& p = H(h);
  if (p.indent != 0) return false;
  fprintf(p.stream, " %s:\n", name);
  return true;
}
bool pr_unknown_type(void* h) { return push(H(h), "<undefined>"); }
bool pr_void_type(void* h) { return push(H(h), "void"); }
bool pr_int_type(void* h, unsigned size, bool is_unsigned) {
  return push(H(h), format("%sint%d", is_unsigned ? "u" : "", int(size * 8)));
}
bool pr_float_type(void* h, unsigned size) {
  if (size == 4) return push(H(h), "float");
  if (size == 8) return push(H(h), "double");
  return push(H(h), format("float%d", int(size * 8)));
}
bool pr_complex_type(void* h, unsigned size) {
  if (!pr_float_type(h, size)) return false;
  H(h).stack.back().text = "complex " + H(h).stack.back().text;
  return true;
}
bool pr_bool_type(void* h, unsigned size) { return push(H(h), format("bool%d", int(size * 8))); }
bool pr_enum_type(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values) {
  std::string t = "enum ";
  if (tag) t += std::string(tag) + " ";
  t += "{ ";
  if (!names) {
    t += "/* undefined */";
  } else {
    int64_t expected = 0;
    for (size_t i = 0; i < names->size(); ++i) {
      if (i) t += ", ";
      t += (*names)[i];
      int64_t v = (*values)[i];
      if (v != expected) {
        t += format(" = %" PRId64, v);
        expected = v;
      }
      ++expected;
    }
  }
  t += " }";
  return push(H(h), t);
}
bool pr_pointer_type(void* h) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  size_t bar = p.stack.back().text.find('|');
  bool before_array = bar != std::string::npos && bar + 1 < p.stack.back().text.size() && p.stack.back().text[bar + 1] == '[';
  return substitute(p, before_array ? "(*|)" : "*|");
}
bool pr_function_type(void* h, int argc, bool varargs) {
  Print_handle& p = H(h);
  std::string args;
  if (argc < 0) {
    args = "/* unknown */";
  } else {
    std::vector<std::string> list(static_cast<size_t>(argc));
    for (int i = argc - 1; i >= 0; --i) {
      if (!substitute(p, "")) return false;
      list[size_t(i)] = pop(p);
    }
    for (size_t i = 0; i < list.size(); ++i) args += std::string(i ? ", " : "") + list[i];
    if (varargs) args += argc ? ", ..." : "...";
  }
  return substitute(p, "(|) (" + args + ")");
}
bool pr_reference_type(void* h) { return substitute(H(h), "&|"); }
bool pr_range_type(void* h, int64_t lower, int64_t upper) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  p.stack.back().text = "range (" + p.stack.back().text + format("):%" PRId64 ":%" PRId64, lower, upper);
  return true;
}
bool pr_array_type(void* h, int64_t lower, int64_t upper, bool string) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  std::string range = pop(p);
  std::string ab;
  if (lower != 0) ab = format("|[%" PRId64 ":%" PRId64 "]", lower, upper);
  else if (upper == -1) ab = "|[]";
  else ab = format("|[%" PRId64 "]", upper + 1);
  if (!substitute(p, ab)) return false;
  if (range != "int") p.stack.back().text += ":" + range;
  if (string) p.stack.back().text += " /* string */";
  return true;
}
bool pr_set_type(void*, bool) { return false; }
bool pr_offset_type(void*) { return false; }
bool pr_method_type(void*, bool, int, bool) { return false; }
bool pr_const_type(void* h) { return substitute(H(h), "const |"); }
bool pr_volatile_type(void* h) { return substitute(H(h), "volatile |"); }
bool pr_start_struct_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size) {
  Print_handle& p = H(h);
  p.indent += 2;
  std::string t = is_struct ? "struct " : "union ";
  if (tag) {
    t += std::string(tag) + " {" + " /*";
    if (size) t += format(" size %u", size);
    t += format(" id %u", id) + " */";
  } else {
    t += format("%%anon%u", id) + " {";
    if (size) t += " /*" + format(" size %u", size) + " */";
  }
  t += "\n";
  push(p, t);
  p.stack.back().visibility = DEBUG_VISIBILITY_PUBLIC;
  indent_type(p);
  return true;
}
bool pr_struct_field(void* h, const char* name, uint64_t bitpos, uint64_t bitsize, Visibility visibility) {
  Print_handle& p = H(h);
  if (!substitute(p, name ? name : "")) return false;
  std::string& t = p.stack.back().text;
  t += "; /* ";
  if (bitsize) t += format("bitsize %" PRIu64 ", ", bitsize);
  t += format("bitpos %" PRIu64, bitpos) + " */\n";
  indent_type(p);
  std::string field = pop(p);
  if (!top_ok(p) || !fix_visibility(p, visibility)) return false;
  p.stack.back().text += field;
  return true;
}
bool pr_end_struct_type(void* h) {
  Print_handle& p = H(h);
  if (p.indent < 2 || !top_ok(p)) return false;
  p.indent -= 2;
  std::string& t = p.stack.back().text;
  if (t.size() < 2 || t.compare(t.size() - 2, 2, "  ") != 0) return false;
  t.resize(t.size() - 2);
  t += "}";
  return true;
}
bool pr_unsupported_class(void*, const char*, unsigned, bool, unsigned, bool, bool) { return false; }
bool pr_unsupported_member(void*, const char*, const char*, Visibility) { return false; }
bool pr_unsupported_base(void*, uint64_t, bool, Visibility) { return false; }
bool pr_unsupported_method(void*, const char*) { return false; }
bool pr_unsupported_variant(void*, const char*, Visibility, bool, bool, uint64_t, bool) { return false; }
bool pr_unsupported_static_variant(void*, const char*, Visibility, bool, bool) { return false; }
bool pr_unsupported_end(void*) { return false; }
bool pr_typedef_type(void* h, const char* name) { return name && push(H(h), name); }
bool pr_tag_type(void* h, const char* name, unsigned id, Type_kind kind) {
  static const char* const kinds[] = {"struct ", "union ", "class ", "union class ", "enum "};
  if (kind < DEBUG_KIND_STRUCT || kind > DEBUG_KIND_ENUM) return false;
  std::string t = kinds[kind - DEBUG_KIND_STRUCT];
  if (name) {
    t += name;
    if (kind != DEBUG_KIND_ENUM) t += format(" /* id %u */", id);
  } else {
    t += format("%%anon%u", id);
  }
  return push(H(h), t);
}
bool pr_define_typedef(void* h, const char* name) {
  Print_handle& p = H(h);
  if (!substitute(p, name)) return false;
  std::string t = pop(p);
  print_indent(p);
  fprintf(p.stream, "typedef %s;\n", t.c_str());
  return true;
}
bool pr_define_tag(void* h, const char*) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  std::string t = pop(p);
  print_indent(p);
  fprintf(p.stream, "%s;\n", t.c_str());
  return true;
}
bool pr_int_constant(void* h, const char* name, uint64_t value) {
  Print_handle& p = H(h);
  print_indent(p);
  fprintf(p.stream, "const int %s = %" PRId64 ";\n", name, int64_t(value));
  return true;
}
bool pr_float_constant(void* h, const char* name, double value) {
  Print_handle& p = H(h);
  print_indent(p);
  fprintf(p.stream, "const double %s = %g;\n", name, value);
  return true;
}
bool pr_typed_constant(void* h, const char* name, uint64_t value) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  std::string t = pop(p);
  print_indent(p);
  fprintf(p.stream, "const %s %s = %" PRId64 ";\n", t.c_str(), name, int64_t(value));
  return true;
}
bool pr_variable(void* h, const char* name, Var_kind kind, uint64_t value) {
  Print_handle& p = H(h);
  if (!substitute(p, name)) return false;
  std::string t = pop(p);
  print_indent(p);
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC) fputs("static ", p.stream);
  else if (kind == DEBUG_REGISTER) fputs("register ", p.stream);
  fprintf(p.stream, "%s /* %s */;\n", t.c_str(), hex(value).c_str());
  return true;
}
bool pr_start_function(void* h, const char* name, bool global) {
  Print_handle& p = H(h);
  if (!substitute(p, name)) return false;
  std::string t = pop(p);
  print_indent(p);
  if (!global) fputs("static ", p.stream);
  fprintf(p.stream, "%s (", t.c_str());
  p.parameter = 1;
  return true;
}
bool pr_function_parameter(void* h, const char* name, Parm_kind kind, uint64_t value) {
  Print_handle& p = H(h);
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(h)) return false;
  if (!substitute(p, name ? name : "")) return false;
  std::string t = pop(p);
  if (p.parameter != 1) fputs(", ", p.stream);
  if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) fputs("register ", p.stream);
  fprintf(p.stream, "%s /* %s */", t.c_str(), hex(value).c_str());
  ++p.parameter;
  return true;
}
bool pr_start_block(void* h, uint64_t address) {
  Print_handle& p = H(h);
  if (p.parameter > 0) {
    fputs(")\n", p.stream);
    p.parameter = 0;
  }
  print_indent(p);
  fprintf(p.stream, "{ /* %s */\n", hex(address).c_str());
  p.indent += 2;
  return true;
}
bool pr_end_block(void* h, uint64_t address) {
  Print_handle& p = H(h);
  p.indent -= 2;
  print_indent(p);
  fprintf(p.stream, "} /* %s */\n", hex(address).c_str());
  return true;
}
bool pr_end_function(void*) { return true; }
bool pr_lineno(void* h, const char* file, unsigned long line, uint64_t address) {
  Print_handle& p = H(h);
  print_indent(p);
  fprintf(p.stream, "/* file %s line %lu addr %s */\n", file, line, hex(address).c_str());
  return true;
}

const debug_writer_callbacks c_like = {
    pr_start_compilation_unit, pr_start_source, pr_unknown_type, pr_void_type, pr_int_type, pr_float_type,
    pr_complex_type, pr_bool_type, pr_enum_type, pr_pointer_type, pr_function_type, pr_reference_type,
    pr_range_type, pr_array_type, pr_set_type, pr_offset_type, pr_method_type, pr_const_type, pr_volatile_type,
    pr_start_struct_type, pr_struct_field, pr_end_struct_type, pr_unsupported_class, pr_unsupported_member,
    pr_unsupported_base, pr_unsupported_method, pr_unsupported_variant, pr_unsupported_static_variant,
    pr_unsupported_end, pr_unsupported_end, pr_typedef_type, pr_tag_type, pr_define_typedef, pr_define_tag,
    pr_int_constant, pr_float_constant, pr_typed_constant, pr_variable, pr_start_function,
    pr_function_parameter, pr_start_block, pr_end_block, pr_end_function, pr_lineno,
};

}  // namespace

bool print_debugging_info(FILE* stream, Model* m, ozmo* file, ozmo_symbol**, bool tags) {
  if (tags) {
    // STAND-IN: the tags printer is not built yet.
    report_problem(_("%s: the tags form of debugging information is not supported yet"), ozmo_get_archive_filename(file));
    return false;
  }
  Print_handle p{stream, 0, {}, 0, file};
  return debug_emit_all(m, &c_like, &p);
}

}  // namespace debug
