// The two printers of the debugging-information model: C-like
// declarations (prav -g) and lines of an extended tags file (prav -e).
// Every type callback leaves the text of a type on a stack; a text may
// hold one "|", where the name of the declared thing goes.  The printers
// share the stack and most type callbacks.
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug.h"
#include "utils-common/common.h"

namespace debug {

namespace {

// One type text under construction. An entry for a structure or class stays on the stack while the
// types of its members are pushed and popped above it, so facts about the open aggregate live here
// and not in Print_handle.
struct Type_string {
  std::string text;
  // DEBUG_VISIBILITY_IGNORE marks a text that is no open structure or class. The start callbacks
  // of aggregates overwrite it, and tg_fix_visibility refuses an entry that still has it.
  Visibility visibility = DEBUG_VISIBILITY_IGNORE;
  // The tags printer: the current method of a class or the class part of
  // a demangled function name (none, or empty); "struct", "union",
  // "class", "union class", or "static" for a function; the base-class
  // list of a class or the name of a pending function.
  bool has_method = false;
  // For a class this is set by pr_start_method and read by the variant callbacks from below the
  // method's own type. For a function, tg_start_function fills it and tg_start_block reads it.
  std::string method;
  const char* flavour = nullptr;
  bool has_parents = false;
  std::string parents;
  unsigned parent_count = 0;
};

struct Print_handle {
  FILE* stream;
  // Columns, not levels: blocks, structures and classes add two at a time. It serves both direct
  // output (print_indent) and text still on the stack (indent_type).
  unsigned indent = 0;
  std::vector<Type_string> stack;
  // Zero outside a function header, 1 before the first parameter and one more after each. The
  // parameter callbacks use it to place commas, and the start of a block uses it to tell a
  // function's outermost block from a nested one.
  int parameter = 0;
  ozmo* file;
  ozmo_symbol** symbols = nullptr;
  std::string file_name;  // the tags printer's current source file
};

// The opaque pointer handed to each callback is the Print_handle that print_debugging_info passes
// to debug_emit_all.
Print_handle& H(void* h) { return *static_cast<Print_handle*>(h); }

// Returns true so that a type callback can end with it directly.
bool push(Print_handle& p, const std::string& text) {
  p.stack.push_back(Type_string{text});
  return true;
}
// Needs a non-empty stack; callers check with top_ok or a successful substitute first. Only the
// text survives, so visibility, method, flavour and parents must be read before the entry goes.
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
  // An empty name simply removes the bar, which is how callers finish a text that gets no name:
  // "char *|" becomes "char *". A name with its own bar keeps the text open for further
  // declarators.
  if (bar != std::string::npos) {
    t.replace(bar, 1, name);
    return true;
  }
  if (name.find('|') != std::string::npos && (t.find('{') != std::string::npos || t.find('(') != std::string::npos))
    t = "(" + t + ")";
  if (!name.empty()) t += " " + name;
  return true;
}

// Puts the indentation of the next member at the end of the text in advance. fix_visibility and
// pr_end_struct_type depend on those trailing blanks.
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

// Writes a label such as "private:" into the open aggregate when the visibility changes. It must
// run while the aggregate is on top and before the member's text is appended, or the label would
// follow the member it describes.
bool fix_visibility(Print_handle& p, Visibility v) {
  Type_string& top = p.stack.back();
  if (top.visibility == v) return true;
  if (top.text.empty() || top.text.back() != ' ') return false;
  // Giving up one blank sets the label one column left of the members. At indent 2, a text ending
  // in newline and two blanks gets one blank, "private:", a newline and two blanks again, ready
  // for the member.
  top.text.pop_back();
  top.text += visibility_name(v);
  top.text += ":\n";
  indent_type(p);
  top.visibility = v;
  return true;
}

bool pr_start_compilation_unit(void* h, const char* name) {
  Print_handle& p = H(h);
  // A unit heading is valid only at the outer level; a non-zero indent means a block or aggregate
  // is still open.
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
// Sizes come in bytes and are named in bits: size 4 gives "int32", or "uint32" when unsigned.
bool pr_int_type(void* h, unsigned size, bool is_unsigned) {
  return push(H(h), format("%sint%d", is_unsigned ? "u" : "", int(size * 8)));
}
bool pr_float_type(void* h, unsigned size) {
  if (size == 4) return push(H(h), "float");
  if (size == 8) return push(H(h), "double");
  return push(H(h), format("float%d", int(size * 8)));
}
bool pr_complex_type(void* h, unsigned size) {
  // Lets the float callback push its text and then edits that entry in place, so size 8 gives
  // "complex double".
  if (!pr_float_type(h, size)) return false;
  H(h).stack.back().text = "complex " + H(h).stack.back().text;
  return true;
}
bool pr_bool_type(void* h, unsigned size) { return push(H(h), format("bool%d", int(size * 8))); }
bool pr_enum_type(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values) {
  std::string t = "enum ";
  if (tag) t += std::string(tag) + " ";
  t += "{ ";
  // No name list means an enumeration that was declared but not defined. Otherwise names and
  // values are parallel lists and are read by the same index.
  if (!names) {
    t += "/* undefined */";
  } else {
    // Follows C's implicit numbering so that a value is written only where it departs from it.
    // Values 0, 5, 6 for A, B, C give "A, B = 5, C".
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
  // A bar right before "[" means the text is an array, and brackets bind tighter than "*" in C. A
  // pointer to "int32 |[10]" must therefore become "int32 (*|)[10]"; without the parentheses it
  // would read as an array of pointers.
  bool before_array = bar != std::string::npos && bar + 1 < p.stack.back().text.size() && p.stack.back().text[bar + 1] == '[';
  return substitute(p, before_array ? "(*|)" : "*|");
}
// The argument list of a function or method type, popped off the stack.
bool argument_list(Print_handle& p, int argc, bool varargs, std::string* args) {
  // A negative count means the arguments are not known. Nothing was pushed for them, so nothing
  // may be popped.
  if (argc < 0) {
    *args = "/* unknown */";
    return true;
  }
  std::vector<std::string> list(static_cast<size_t>(argc));
  // The last argument is on top of the stack, so the list is filled from the back to restore
  // declaration order. Each text loses its bar first, as arguments in a type have no names.
  for (int i = argc - 1; i >= 0; --i) {
    if (!substitute(p, "")) return false;
    list[size_t(i)] = pop(p);
  }
  for (size_t i = 0; i < list.size(); ++i) *args += std::string(i ? ", " : "") + list[i];
  // With no fixed arguments the ellipsis stands alone, without a leading comma.
  if (varargs) *args += argc ? ", ..." : "...";
  return true;
}
bool pr_function_type(void* h, int argc, bool varargs) {
  Print_handle& p = H(h);
  std::string args;
  if (!argument_list(p, argc, varargs, &args)) return false;
  // With the arguments popped, the return type is on top. "int32" with one "char *" argument
  // becomes "int32 (|) (char *)", and a later pointer fills the bar to give "int32 (*|) (char *)".
  return substitute(p, "(|) (" + args + ")");
}
bool pr_reference_type(void* h) { return substitute(H(h), "&|"); }
bool pr_range_type(void* h, int64_t lower, int64_t upper) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  // Gives, for example, "range (int32):0:9"; the text has no bar left, so a later name goes after
  // a blank.
  p.stack.back().text = "range (" + p.stack.back().text + format("):%" PRId64 ":%" PRId64, lower, upper);
  return true;
}
bool pr_array_type(void* h, int64_t lower, int64_t upper, bool string) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  // The index type is on top and the element type beneath it; the index text must be off the stack
  // before the brackets can go into the element's text.
  std::string range = pop(p);
  std::string ab;
  // A lower bound other than zero prints both bounds. From zero, an upper bound of -1 means no
  // known size and gives "[]", while 9 gives "[10]", since the bound is inclusive.
  if (lower != 0) ab = format("|[%" PRId64 ":%" PRId64 "]", lower, upper);
  else if (upper == -1) ab = "|[]";
  else ab = format("|[%" PRId64 "]", upper + 1);
  // The new brackets go in at the bar, ahead of those already there. An array 0..1 of "int32 |[3]"
  // becomes "int32 |[2][3]", which is the order C uses.
  if (!substitute(p, ab)) return false;
  if (range != "int") p.stack.back().text += ":" + range;
  if (string) p.stack.back().text += " /* string */";
  return true;
}
bool pr_set_type(void* h, bool bitstring) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  p.stack.back().text = "set { " + p.stack.back().text + " }";
  if (bitstring) p.stack.back().text += "/* bitstring */";
  return true;
}
bool pr_offset_type(void* h) {
  Print_handle& p = H(h);
  if (!substitute(p, "")) return false;
  // The type pointed to is on top and the class or base type below it; the result reads target,
  // base, "::|", with the bar where the member's name goes.
  std::string target = pop(p);
  if (!substitute(p, "")) return false;
  p.stack.back().text = target + " " + p.stack.back().text + "::|";
  return true;
}
bool pr_method_type(void* h, bool domain, int argc, bool varargs) {
  Print_handle& p = H(h);
  std::string domain_text;
  // Pop order matters: the domain lies above the arguments, and these lie above the return type.
  // Without a domain the text just starts at "::".
  if (domain) {
    if (!substitute(p, "")) return false;
    domain_text = pop(p);
    // Drops the keyword so that "class Foo" yields "Foo::|". A domain with a further blank after
    // the keyword, such as one carrying an id comment, is kept whole.
    for (const char* word : {"class ", "union class "}) {
      size_t n = strlen(word);
      if (domain_text.compare(0, n, word) == 0 && domain_text.find(' ', n) == std::string::npos) {
        domain_text.erase(0, n);
        break;
      }
    }
  }
  std::string args;
  if (!argument_list(p, argc, varargs, &args)) return false;
  return substitute(p, domain_text + "::| (" + args + ")");
}
// The qualifier goes in at the bar, so it applies to the outermost declarator: "char *|" becomes
// "char *const |", a constant pointer, and "int32" becomes "int32 const |".
bool pr_const_type(void* h) { return substitute(H(h), "const |"); }
bool pr_volatile_type(void* h) { return substitute(H(h), "volatile |"); }
bool pr_start_struct_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size) {
  Print_handle& p = H(h);
  // Raised before the text is built so that indent_type below already uses the members' column.
  // pr_end_struct_type takes it back.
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
  // Members of a structure or union are public by default, so a label appears only when a field
  // departs from that.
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
  // These blanks belong to the field's text but serve whatever follows it in the structure, so
  // that the structure again ends in its indentation.
  indent_type(p);
  std::string field = pop(p);
  // With the field popped the structure is on top, as fix_visibility needs; its text is extended
  // only after any label has been added.
  if (!top_ok(p) || !fix_visibility(p, visibility)) return false;
  p.stack.back().text += field;
  return true;
}
// Closes classes as well in the C-like printer. The finished text stays on the stack as an
// ordinary type for a field, variable or tag definition to consume.
bool pr_end_struct_type(void* h) {
  Print_handle& p = H(h);
  if (p.indent < 2 || !top_ok(p)) return false;
  p.indent -= 2;
  std::string& t = p.stack.back().text;
  // The text must end in the indentation left for a next member. Removing two of those blanks puts
  // the brace at the column of the enclosing level.
  if (t.size() < 2 || t.compare(t.size() - 2, 2, "  ") != 0) return false;
  t.resize(t.size() - 2);
  t += "}";
  return true;
}
// A null name fails without pushing anything.
bool pr_typedef_type(void* h, const char* name) { return name && push(H(h), name); }
bool pr_tag_type(void* h, const char* name, unsigned id, Type_kind kind) {
  // Indexed by the distance from DEBUG_KIND_STRUCT, so the order here must match the enumerators
  // up to DEBUG_KIND_ENUM; the range check below guards the access.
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
// The name is not needed, because the text on the stack already carries the tag.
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
  // The value arrives unsigned and is shown as signed, so all bits set prints as -1.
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
  // Global and plain local variables get no storage word. The value follows in a comment, as hex,
  // whatever the kind.
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC) fputs("static ", p.stream);
  else if (kind == DEBUG_REGISTER) fputs("register ", p.stream);
  fprintf(p.stream, "%s /* %s */;\n", t.c_str(), hex(value).c_str());
  return true;
}
// Takes the return type from the stack, adds the name and leaves the line open after "(". The
// parameter callbacks continue that line and the first pr_start_block ends it.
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
  // A parameter passed by reference has the referenced type on top, so "&|" is added before the
  // name is filled in: "int32" named x becomes "int32 &x".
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
  // Only the outermost block of a function finds the header still open. Resetting the counter
  // keeps nested blocks from writing another ")".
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
  // Undoes the step made by pr_start_block, and does so before printing so that the brace lines up
  // with its opening one.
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



// ------------------------------------------------------------ the tags printer


// Every tag line: the name, a tab, the current file, a tab and 0;" and
// then tab-separated fields.
void tag_line(Print_handle& p, const std::string& name, const std::string& fields) {
  // The fields text brings its own leading tab for each field. The 0 stands where tg_start_block,
  // which does not use this helper, writes a real line number.
  fprintf(p.stream, "%s\t%s\t0;\"%s\n", name.c_str(), p.file_name.c_str(), fields.c_str());
}
// A thing the reader found without a name has an empty one here.
void tag_line(Print_handle& p, const char* name, const std::string& fields) {
  tag_line(p, std::string(name ? name : ""), fields);
}

// Expects the class on top. The name is parked in the class entry because one method may have
// several variants, each with its own type pushed above the class.
bool pr_start_method(void* h, const char* name) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  p.stack.back().has_method = true;
  p.stack.back().method = name ? name : "";
  return true;
}
bool pr_end_method(void* h) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  p.stack.back().has_method = false;
  p.stack.back().method.clear();
  return true;
}

// Tags state the access of a member in its own line, so there is no label to write here; the entry
// just records the current visibility.
bool tg_fix_visibility(Print_handle& p, Visibility v) {
  Type_string& top = p.stack.back();
  if (top.visibility == v) return true;
  if (top.visibility == DEBUG_VISIBILITY_IGNORE) return false;  // not a structure: the walk stops
  top.visibility = v;
  return true;
}

bool tg_start_source(void* h, const char* name) {
  H(h).file_name = name ? name : "";
  return true;
}
// Reuses the C-like text and leaves it on the stack as the type. On the way it writes one line for
// a tagged enumeration and one for each enumerator, with "unknown" as the enumeration of an
// untagged one.
bool tg_enum_type(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values) {
  Print_handle& p = H(h);
  if (!pr_enum_type(h, tag, names, values)) return false;
  if (tag) tag_line(p, tag, "\tkind:e\ttype:" + p.stack.back().text);
  if (names)
    for (size_t i = 0; i < names->size(); ++i)
      tag_line(p, (*names)[i],
               std::string("\tkind:g\tenum:") + (tag ? tag : "unknown") + format("\tvalue:%" PRId64, (*values)[i]));
  return true;
}
std::string tag_name(const char* tag, unsigned id) { return tag ? std::string(tag) : format("%%anon%u", id); }
bool tg_start_struct_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned) {
  Print_handle& p = H(h);
  std::string name = tag_name(tag, id);
  // Unlike the C-like printer, the entry holds the name and not a growing body, since fields are
  // written out at once and refer back to this text and flavour.
  push(p, name);
  p.stack.back().flavour = is_struct ? "struct" : "union";
  tag_line(p, name, format("\tkind:%c", p.stack.back().flavour[0]));
  p.stack.back().visibility = DEBUG_VISIBILITY_PUBLIC;
  indent_type(p);
  return true;
}
bool tg_struct_field(void* h, const char* name, uint64_t, uint64_t, Visibility visibility) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  std::string t = pop(p);
  if (!top_ok(p)) return false;
  if (!tg_fix_visibility(p, visibility)) return false;
  const Type_string& st = p.stack.back();
  // A field without a name gets no line, but its type has been popped all the same, so the
  // structure is on top again for the next field.
  if (name && *name)
    tag_line(p, name, "\tkind:m\ttype:" + t + "\t" + (st.flavour ? st.flavour : "") + ":" + st.text + "\taccess:" +
                          visibility_name(visibility));
  return true;
}
bool tg_end_struct_type(void*) { return true; }
bool tg_start_class_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned, bool vptr, bool ownvptr) {
  Print_handle& p = H(h);
  p.indent += 2;
  std::string holder;
  // When the virtual table pointer belongs to another class, the type of that class was pushed
  // beforehand and has to be taken off before this class is pushed.
  if (vptr && !ownvptr) {
    if (!top_ok(p)) return false;
    holder = pop(p);
  }
  push(p, tag_name(tag, id));
  Type_string& st = p.stack.back();
  st.flavour = is_struct ? "class" : "union class";
  if (vptr) st.text += " vtable " + (ownvptr ? std::string("self ") : holder + " ");
  st.visibility = DEBUG_VISIBILITY_PRIVATE;
  return true;
}
bool tg_class_static_member(void* h, const char* name, const char*, Visibility visibility) {
  Print_handle& p = H(h);
  if (p.stack.size() < 2) return false;
  // The member's type is on top and the class just below it. For class Foo and a member n of type
  // "int32", the type field becomes "static int32 Foo::n".
  std::string class_text = p.stack[p.stack.size() - 2].text;
  if (!substitute(p, class_text + "::" + (name ? name : ""))) return false;
  p.stack.back().text = "static " + p.stack.back().text;
  std::string t = pop(p);
  if (!tg_fix_visibility(p, visibility)) return false;
  tag_line(p, name ? name : "",
           "\tkind:x\ttype:" + t + "\tclass:" + p.stack.back().text + "\taccess:" + visibility_name(visibility));
  return true;
}
// The base-class text of both printers: the base type without "class ",
// with "virtual " and its visibility word in front.
bool base_text(Print_handle& p, bool is_virtual, Visibility visibility, std::string* text) {
  if (!substitute(p, "")) return false;
  std::string t = pop(p);
  if (t.compare(0, 6, "class ") == 0) t.erase(0, 6);
  if (is_virtual) t = "virtual " + t;
  // Indexed by the visibility value, so public, protected and private must have the values 0, 1
  // and 2 in that order; others get the comment text. It goes in front last, which gives "public
  // virtual Base".
  static const char* const words[] = {"public ", "protected ", "private "};
  t = (unsigned(visibility) < 3 ? words[visibility] : "/* unknown visibility */ ") + t;
  *text = t;
  return true;
}
bool tg_class_baseclass(void* h, uint64_t, bool is_virtual, Visibility visibility) {
  Print_handle& p = H(h);
  std::string t;
  if (!base_text(p, is_virtual, visibility, &t) || !top_ok(p)) return false;
  // Bases are gathered in the class entry, separated by commas, and written by tg_end_class_type
  // as one "inherits" field.
  Type_string& st = p.stack.back();
  if (st.has_parents) st.parents += ", ";
  st.parents += t;
  st.has_parents = true;
  ++st.parent_count;
  return true;
}
// Appends after the argument list, where C++ puts the qualifiers of a member function: "int32
// Foo::| (char *)" gains " const" at its end. It must run while the method's type is on top.
bool qualify(Print_handle& p, bool is_const, bool is_volatile) {
  if (!top_ok(p)) return false;
  if (is_volatile) p.stack.back().text += " volatile";
  if (is_const) p.stack.back().text += " const";
  return true;
}
bool tg_class_method_variant(void* h, const char*, Visibility visibility, bool is_const, bool is_volatile, uint64_t,
                             bool context) {
  Print_handle& p = H(h);
  // From the top the stack holds the method's type, the context type if there is one, and the
  // class. This picks the class entry, whose method name was set by pr_start_method.
  size_t below = context ? 3 : 2;
  if (p.stack.size() < below || !qualify(p, is_const, is_volatile)) return false;
  std::string method = p.stack[p.stack.size() - below].method;
  if (!substitute(p, method)) return false;
  std::string t = pop(p);
  // The context is not shown in a tag, but it must be removed to bring the class back to the top.
  if (context) pop(p);
  if (!top_ok(p)) return false;
  if (!tg_fix_visibility(p, visibility)) return false;
  tag_line(p, method, "\tkind:p\ttype:" + t + "\tclass:" + p.stack.back().text);
  return true;
}
bool tg_class_static_method_variant(void* h, const char*, Visibility visibility, bool is_const, bool is_volatile) {
  Print_handle& p = H(h);
  if (p.stack.size() < 2 || !qualify(p, is_const, is_volatile)) return false;
  p.stack.back().text = "static " + p.stack.back().text;
  std::string method = p.stack[p.stack.size() - 2].method;
  if (!substitute(p, method)) return false;
  std::string t = pop(p);
  if (!tg_fix_visibility(p, visibility)) return false;
  tag_line(p, method,
           "\tkind:p\ttype:" + t + "\tclass:" + p.stack.back().text + "\taccess:" + visibility_name(visibility));
  return true;
}
// The class line is written at the end and not at the start, because its bases become known only
// through the callbacks in between.
bool tg_end_class_type(void* h) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  Type_string& st = p.stack.back();
  std::string fields = std::string("\tkind:c\ttype:") + (st.flavour ? st.flavour : "");
  if (st.has_parents) fields += "\tinherits:" + st.parents;
  st.has_parents = false;
  st.parents.clear();
  tag_line(p, st.text, fields);
  return true;
}
bool tg_tag_type(void* h, const char* name, unsigned id, Type_kind kind) {
  static const char* const kinds[] = {"struct ", "union ", "class ", "union class ", "enum "};
  // A tag over a type of another kind (a reader's "T" of an integer, say)
  // stops the walk, as in the C-like printer.
  if (kind < DEBUG_KIND_STRUCT || kind > DEBUG_KIND_ENUM) return false;
  return push(H(h), kinds[kind - DEBUG_KIND_STRUCT] + tag_name(name, id));
}
bool tg_define_typedef(void* h, const char* name) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  tag_line(p, name, "\tkind:t\ttype:" + pop(p));
  return true;
}
bool tg_define_tag(void* h, const char*) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  // The lines of the type were written while it was being built, so the definition only has to
  // clear its text off the stack.
  pop(p);
  return true;
}
bool tg_int_constant(void* h, const char* name, uint64_t value) {
  Print_handle& p = H(h);
  print_indent(p);
  tag_line(p, name, format("\tkind:v\ttype:const int\tvalue:%" PRId64, int64_t(value)));
  return true;
}
bool tg_float_constant(void* h, const char* name, double value) {
  Print_handle& p = H(h);
  print_indent(p);
  tag_line(p, name, format("\tkind:v\ttype:const double\tvalue:%g", value));
  return true;
}
bool tg_typed_constant(void* h, const char* name, uint64_t value) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  std::string t = pop(p);
  print_indent(p);
  tag_line(p, name, "\tkind:v\ttype:const " + t + format("\tvalue:%" PRId64, int64_t(value)));
  return true;
}
// The demangled form of a name, or an empty text.
std::string demangled(Print_handle& p, const char* name) {
  // The result is allocated by the call and owned here: it is copied into a string and freed. A
  // null result and a missing file both come back as an empty text.
  char* d = p.file ? ozmo_demangle(p.file, name, 3) : nullptr;
  if (!d) return "";
  std::string t = d;
  free(d);
  return t;
}
bool tg_variable(void* h, const char* name, Var_kind kind, uint64_t) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  std::string t = pop(p);
  std::string d = demangled(p, name);
  std::string tag = d.empty() ? std::string(name ? name : "") : d, class_name;
  // Splits at the first "::", so "Foo::count" gives the tag "count" with "class:Foo". A name that
  // does not demangle is used as it stands, with no class field.
  size_t colons = d.find("::");
  if (colons != std::string::npos) {
    class_name = d.substr(0, colons);
    tag = d.substr(colons + 2);
  }
  std::string fields = "\tkind:v\ttype:" + t;
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC) fields += "\tfile:";
  else if (kind == DEBUG_REGISTER) fields += "\tregister:";
  if (colons != std::string::npos) fields += "\tclass:" + class_name;
  tag_line(p, tag, fields);
  return true;
}
// Turns the return type on top into a pending function entry that stays on the stack until the
// first block supplies an address. Its line cannot be written earlier, because the line number is
// derived from that address.
bool tg_start_function(void* h, const char* name, bool global) {
  Print_handle& p = H(h);
  if (!top_ok(p)) return false;
  p.stack.back().flavour = global ? nullptr : "static";
  std::string d = demangled(p, name);
  if (!d.empty()) {
    if (!substitute(p, d)) return false;
    Type_string& top = p.stack.back();
    std::string function = d;
    size_t colons = d.find("::");
    // Marks a demangled name, whose text already includes its argument list; tg_function_parameter
    // then adds nothing to it. "Foo::bar(int)" leaves "Foo" in method and "bar" in parents.
    top.has_method = true;
    top.method.clear();
    if (colons != std::string::npos) {
      top.method = d.substr(0, colons);
      function = d.substr(colons + 2);
    }
    function = function.substr(0, function.find('('));
    top.parents = function;
  } else {
    if (!substitute(p, name ? name : "")) return false;
    Type_string& top = p.stack.back();
    top.has_method = false;
    top.parents = name ? name : "";
    // A plain name has no argument list, so one is opened here, extended by each parameter and
    // closed in tg_start_block.
    top.text += "(";
  }
  p.stack.back().has_parents = true;
  p.parameter = 1;
  return true;
}
bool tg_function_parameter(void* h, const char* name, Parm_kind kind, uint64_t) {
  Print_handle& p = H(h);
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(h)) return false;
  if (!substitute(p, name ? name : "")) return false;
  std::string t = pop(p);
  if (!top_ok(p)) return false;
  Type_string& function = p.stack.back();
  // The parameter's type has been popped either way; only its text is dropped when the demangled
  // name already lists the arguments.
  if (!function.has_method) {
    if (p.parameter != 1) function.text += ", ";
    if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) function.text += "register ";
    function.text += t;
  }
  ++p.parameter;
  return true;
}
// The line of an address, from the object's own line information: "??"
// when no allocated section holding it gives one.
std::string line_of_address(Print_handle& p, uint64_t address) {
  if (!p.file) return "??";
  for (ozmo_section* sec = p.file->sections; sec; sec = sec->next) {
    // A section covers its start address but not its end: with vma 0x1000 and size 0x200, 0x11ff
    // is inside and 0x1200 is not.
    if (!(sec->flags & OZMO_SEC_ALLOC) || sec->vma > address || sec->vma + sec->size <= address) continue;
    const char* file = nullptr;
    const char* function = nullptr;
    unsigned line = 0;
    // The lookup takes an offset into the section, not an address. If this section has no line for
    // it, the loop goes on to the next one.
    if (ozmo_find_nearest_line(p.file, sec, p.symbols, address - sec->vma, &file, &function, &line))
      return format("%u", line);
  }
  return "??";
}
bool tg_start_block(void* h, uint64_t address) {
  Print_handle& p = H(h);
  // Nested blocks find the counter at zero and write nothing; only the first block after
  // tg_start_function completes the function's line.
  if (p.parameter <= 0) return true;
  p.parameter = 0;
  if (!top_ok(p)) return false;
  Type_string& function = p.stack.back();
  fprintf(p.stream, "%s\t%s\t", function.parents.c_str(), p.file_name.c_str());
  function.has_parents = false;
  std::string line = line_of_address(p, ozmo_scan_vma(hex(address).c_str(), nullptr, 16));
  fputs(line.c_str(), p.stream);
  char kind = 'f';
  std::string class_name;
  bool has_class = false;
  if (!function.has_method) function.text += ")";
  else if (!function.method.empty()) kind = 'm', class_name = function.method, has_class = true;
  // The reference to the entry is dead once pop has run, so the flavour, like the class name and
  // kind above, is copied out first. The flavour points to a literal and so outlives the entry.
  const char* flavour = function.flavour;
  std::string t = pop(p);
  fprintf(p.stream, ";\"\tkind:%c\ttype:%s", kind, t.c_str());
  // The flavour is set only for a function that is not global, so the bare "file:" field marks one
  // with static scope.
  if (flavour) fputs("\tfile:", p.stream);
  if (has_class) fprintf(p.stream, "\tclass:%s", class_name.c_str());
  fputc('\n', p.stream);
  return true;
}
bool tg_nothing(void*, uint64_t) { return true; }
bool tg_lineno(void*, const char*, unsigned long, uint64_t) { return true; }

// The entries are matched to the callback slots by position, so their order must follow the
// declaration of debug_writer_callbacks. tg_start_source fills both leading slots, as either a
// unit or a source changes the current file.
const debug_writer_callbacks tags = {
    tg_start_source, tg_start_source, pr_unknown_type, pr_void_type, pr_int_type, pr_float_type,
    pr_complex_type, pr_bool_type, tg_enum_type, pr_pointer_type, pr_function_type, pr_reference_type,
    pr_range_type, pr_array_type, pr_set_type, pr_offset_type, pr_method_type, pr_const_type, pr_volatile_type,
    tg_start_struct_type, tg_struct_field, tg_end_struct_type, tg_start_class_type, tg_class_static_member,
    tg_class_baseclass, pr_start_method, tg_class_method_variant, tg_class_static_method_variant,
    pr_end_method, tg_end_class_type, pr_typedef_type, tg_tag_type, tg_define_typedef, tg_define_tag,
    tg_int_constant, tg_float_constant, tg_typed_constant, tg_variable, tg_start_function,
    tg_function_parameter, tg_start_block, tg_nothing, pr_end_function, tg_lineno,
};


// ------------------------------------------------------------ the C-like printer's classes

bool pr_start_class_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size, bool vptr, bool ownvptr) {
  Print_handle& p = H(h);
  p.indent += 2;
  std::string holder;
  if (vptr && !ownvptr) {
    if (!top_ok(p)) return false;
    holder = pop(p);
  }
  // The blank before the brace is needed: pr_class_baseclass looks for the first "{" and inserts
  // the base list in front of that blank.
  std::string t = std::string(is_struct ? "class " : "union class ") + tag_name(tag, id) + " {";
  if (size || vptr || tag || ownvptr) {
    t += " /*";
    if (size) t += format(" size %u", size);
    if (vptr) t += " vtable " + (ownvptr ? std::string("self ") : holder + " ");
    if (tag) t += format(" id %u", id);
    t += " */";
  }
  push(p, t);
  // Class members start out private, so the first public or protected member brings its own label.
  p.stack.back().visibility = DEBUG_VISIBILITY_PRIVATE;
  p.stack.back().text += "\n";
  indent_type(p);
  return true;
}
bool pr_class_static_member(void* h, const char* name, const char* physname, Visibility visibility) {
  Print_handle& p = H(h);
  if (!substitute(p, name ? name : "")) return false;
  std::string& t = p.stack.back().text;
  t = "static " + t + "; /* " + (physname ? physname : "") + " */\n";
  indent_type(p);
  // As with a structure field, the line is completed on its own entry and joined to the class only
  // once the class is on top and its label is settled.
  std::string member = pop(p);
  if (!top_ok(p) || !fix_visibility(p, visibility)) return false;
  p.stack.back().text += member;
  return true;
}
bool pr_class_baseclass(void* h, uint64_t bitpos, bool is_virtual, Visibility visibility) {
  Print_handle& p = H(h);
  std::string base;
  if (!base_text(p, is_virtual, visibility, &base) || !top_ok(p)) return false;
  if (bitpos) base += format(" /* bitpos %" PRIu64 " */", bitpos);
  std::string& t = p.stack.back().text;
  size_t brace = t.find('{');
  if (brace == std::string::npos || brace == 0 || t[brace - 1] != ' ') return false;
  size_t blank = brace - 1;
  // A colon before the brace means a base is already listed. "class Foo {" first becomes "class
  // Foo : public A {" and then "class Foo : public A, private B {". Colons after the brace, as in
  // visibility labels, do not count.
  bool first = t.find(':') == std::string::npos || t.find(':') > blank;
  t.insert(blank, (first ? " : " : ", ") + base);
  return true;
}
bool pr_class_method_variant(void* h, const char* physname, Visibility visibility, bool is_const, bool is_volatile,
                             uint64_t voffset, bool context) {
  Print_handle& p = H(h);
  size_t below = context ? 3 : 2;
  if (p.stack.size() < below || !qualify(p, is_const, is_volatile)) return false;
  std::string method = p.stack[p.stack.size() - below].method;
  if (!substitute(p, method)) return false;
  std::string t = pop(p);
  std::string context_text;
  if (context) context_text = pop(p);
  // Both the method's type and the context have to be off the stack by now, since fix_visibility
  // and the append below work on whatever is on top.
  if (!top_ok(p) || !fix_visibility(p, visibility)) return false;
  std::string& c = p.stack.back().text;
  c += t + " /* " + (physname ? physname : "") + " ";
  if (context) c += "context " + context_text + " ";
  // The offset is shown whenever there is a context, even if it is zero; without a context a zero
  // offset is left out.
  if (context || voffset) c += format("voffset %" PRIu64, voffset);
  c += " */;\n";
  indent_type(p);
  return true;
}
bool pr_class_static_method_variant(void* h, const char* physname, Visibility visibility, bool is_const,
                                    bool is_volatile) {
  Print_handle& p = H(h);
  if (p.stack.size() < 2 || !qualify(p, is_const, is_volatile)) return false;
  p.stack.back().text = "static " + p.stack.back().text;
  // The static form has no context type, so the class with the parked method name is always the
  // second entry from the top.
  std::string method = p.stack[p.stack.size() - 2].method;
  if (!substitute(p, method)) return false;
  std::string t = pop(p);
  if (!fix_visibility(p, visibility)) return false;
  p.stack.back().text += t + " /* " + (physname ? physname : "") + " */;\n";
  indent_type(p);
  return true;
}

// Positional like the tags table, so a change in the callback structure has to be made in both.
// The end-of-class slot reuses pr_end_struct_type, as both kinds of body end in the same way.
const debug_writer_callbacks c_like = {
    pr_start_compilation_unit, pr_start_source, pr_unknown_type, pr_void_type, pr_int_type, pr_float_type,
    pr_complex_type, pr_bool_type, pr_enum_type, pr_pointer_type, pr_function_type, pr_reference_type,
    pr_range_type, pr_array_type, pr_set_type, pr_offset_type, pr_method_type, pr_const_type, pr_volatile_type,
    pr_start_struct_type, pr_struct_field, pr_end_struct_type, pr_start_class_type, pr_class_static_member,
    pr_class_baseclass, pr_start_method, pr_class_method_variant, pr_class_static_method_variant,
    pr_end_method, pr_end_struct_type, pr_typedef_type, pr_tag_type, pr_define_typedef, pr_define_tag,
    pr_int_constant, pr_float_constant, pr_typed_constant, pr_variable, pr_start_function,
    pr_function_parameter, pr_start_block, pr_end_block, pr_end_function, pr_lineno,
};

}  // namespace

// Walks the whole model with one of the two callback tables and returns the result of the walk.
// The handle lives on this call's stack, so nothing may keep a pointer to it afterwards. Only the
// tags printer makes use of file and symbols.
bool print_debugging_info(FILE* stream, Model* m, ozmo* file, ozmo_symbol** symbols, bool tags_form) {
  Print_handle p{stream, 0, {}, 0, file};
  p.symbols = symbols;
  if (tags_form) {
    fputs("!_TAG_FILE_FORMAT\t2\t/extended format/\n", stream);
    // Lines come out in the order of the walk, so the header has to declare the file unsorted; a
    // reader told otherwise could search it as if it were in order.
    fputs("!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n", stream);
    fputs("!_TAG_PROGRAM_AUTHOR\tThe velmor toolchain developers\t//\n", stream);
    fputs("!_TAG_PROGRAM_NAME\tprav\t/From Ovek morvane/\n", stream);
    return debug_emit_all(m, &tags, &p);
  }
  return debug_emit_all(m, &c_like, &p);
}

}  // namespace debug
