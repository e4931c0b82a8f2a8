// Stabs: the .stab directives and the assembler's own stabs under --gstabs.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"

// The section found last is remembered under its name, so a run of stabs for one section skips the
// lookup; a different name replaces the pair.
static std::string last_stab_name;
static section_ref last_stab_section;
static std::string last_file_entry;
// The pointer itself is kept, not a copy of the text, so the name must still be readable at the
// next comparison.
static const char* last_line_file;
static unsigned last_line_line;
static bool void_emitted;
static bool in_function;
static std::string function_label;
static unsigned file_counter, line_counter, endfunc_counter;
static bool making_line_entry;

// Appends the string and its terminator to the string section and returns where it starts, then
// goes back to the caller's section. Offset 0 is a lone zero byte that stands for the empty
// string, so "ab" as the first string gets offset 1 and the next one gets 4. Equal strings are
// stored again each time.
unsigned stabs_string_offset(const char* string, const char* string_section) {
  section_ref saved = current_section;
  int saved_sub = current_subsection;
  section_ref s = section_by_name(string_section, false);
  subsection_enter(s, 0);
  if (s->stab_string_size == 0) {
    frag_append_byte(0);
    s->stab_string_size = 1;
    s->flags = OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING | OZMO_SEC_RELOC;
    s->sh_type = 3;  // a string table
  }
  unsigned offset = 0;
  size_t len = strlen(string);
  if (len) {
    offset = s->stab_string_size;
    emit_bytes(string, len + 1);
    s->stab_string_size += (unsigned)len + 1;
  }
  switch_to_subsection(saved, saved_sub);
  return offset;
}

// Only 's' reads a leading string. 'd' stops after the description, because its value is the
// current location; the others go on to read a value expression.
static void stabs_directive(int what, const char* stab_name, const char* string_name) {
  std::string text;
  if (what == 's') {
    int len;
    char* s = read_string_bytes(&len);
    if (!s) return;
    text.assign(s, (size_t)len);
    free(s);
    skip_blank();
    if (*input_pointer != ',') {
      report_warning(".stab%c: missing comma", what);
      ignore_rest_of_line();
      return;
    }
    ++input_pointer;
  }
  offset_word type = parse_constant_expression();
  skip_blank();
  if (*input_pointer != ',') {
    report_warning(".stab%c: missing comma", what);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  offset_word other = parse_constant_expression();
  skip_blank();
  if (*input_pointer != ',') {
    report_warning(".stab%c: missing comma", what);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  offset_word desc = parse_constant_expression();
  // Both signed and unsigned 16-bit values are accepted. Beyond that there is only a warning, and
  // the field still takes two bytes.
  if (desc < -32768 || desc > 65535)
    report_warning(".stab%c: description field '%x' too big, try a different debug format", what, (unsigned)desc);
  if (what != 'd') {
    skip_blank();
    if (*input_pointer != ',') {
      report_warning(".stab%c: missing comma", what);
      ignore_rest_of_line();
      return;
    }
    ++input_pointer;
    skip_blank();
  }
  if (options.listing) {
    if (type == 68) listing_hll_line((unsigned)desc);
    if (type == 100 || type == 132) listing_hll_file(text.c_str());
  }
  // Every early return lies above this point, so a malformed directive never leaves the assembler
  // in the stab section.
  section_ref saved = current_section;
  int saved_sub = current_subsection;
  // The label has to be made before the section changes, or it would mark a place among the stabs.
  symbol_entry* dot_label = what == 'd' ? symbol_new_fake_label_here() : nullptr;
  section_ref stab;
  if (last_stab_section && last_stab_name == stab_name) {
    stab = last_stab_section;
    subsection_enter(stab, 0);
  } else {
    stab = section_by_name(stab_name, false);
    last_stab_name = stab_name;
    last_stab_section = stab;
    // Read before entering the section, so the flags and the initial setup are applied on the
    // first visit only.
    bool first = !stab->entered;
    subsection_enter(stab, 0);
    if (first) {
      stab->flags = OZMO_SEC_RELOC | OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING;
      stab->sh_type = 1;
      obj_elf_init_stab_section(stab);
    }
  }
  // The string goes out first, since that switches sections and back; the record's 8 bytes and
  // 4-byte value then follow each other in the stab section. Without a string the offset is 0.
  unsigned offset = stabs_string_offset(text.c_str(), string_name);
  char* p = frag_reserve_bytes(8);
  arm_store_number(p, offset, 4);
  p[4] = (char)type;
  p[5] = (char)other;
  arm_store_number(p + 6, (value_word)desc, 2);
  if (what == 'd') {
    expression_value e;
    e.op = eop_symbol;
    e.add_symbol = dot_label;
    emit_expression(&e, 4);
  } else {
    expression_value e;
    expression(&e);
    emit_expression(&e, 4);
  }
  switch_to_subsection(saved, saved_sub);
  demand_empty_rest_of_line();
}

void s_stab(int what) { stabs_directive(what, ".stab", ".stabstr"); }

void s_xstab(int what) {
  int len;
  char* name = read_c_string(&len);
  if (!name) return;
  skip_blank();
  if (*input_pointer != ',') {
    report_error("comma missing in .xstabs");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  std::string str = std::string(name) + "str";
  stabs_directive(what, name, str.c_str());
}

// Parses the text as if it were directive operands, on a writable copy. The text needs its closing
// newline, as the directive ends by checking the rest of the line.
static void read_generated(const std::string& text, int what) {
  std::string copy = text;
  temp_ilp(&copy[0]);
  stabs_directive(what, ".stab", ".stabstr");
  restore_ilp();
}

static std::string generated_label(const char* kind, unsigned n) {
  return std::string("\001") + kind + std::to_string(n);
}

// A name equal to the last one recorded adds nothing, though an empty name is always written.
static void stabs_file_entry(int type, const char* name) {
  if (filename_cmp(last_file_entry.c_str(), name) == 0 && !last_file_entry.empty()) return;
  std::string label = generated_label("F", ++file_counter);
  std::string quoted;
  for (const char* p = name; *p; ++p) {
    if (*p == '\\') quoted += '\\';
    quoted += *p;
  }
  // The stab refers to the label before it exists; it is defined afterwards, once the directive
  // has returned to the original section, and so marks the code position there.
  read_generated("\"" + quoted + "\"," + std::to_string(type) + ",0,0," + label + "\n", 's');
  symbol_define_label(label.c_str());
  last_file_entry = name;
}

void stabs_file_start() {
  if (options.stabs_extensions) {
    char* cwd = getcwd(nullptr, 0);
    char* mapped = debug_prefix_map_apply(cwd ? cwd : ".");
    std::string dir = std::string(mapped) + "/";
    free(cwd);
    free(mapped);
    stabs_file_entry(100, dir.c_str());
  }
  unsigned line;
  const char* file = current_position(&line);
  stabs_file_entry(100, file ? file : "");
}

void stabs_line_entry() {
  // Stops a nested call while the entry's own directives are being read.
  if (making_line_entry) return;
  unsigned line;
  const char* file = current_position(&line);
  if (!file) return;
  if (last_line_file && filename_cmp(last_line_file, file) == 0 && last_line_line == line) return;
  last_line_file = file;
  last_line_line = line;
  making_line_entry = true;
  stabs_file_entry(132, file);
  std::string label = generated_label("L", ++line_counter);
  std::string text = "68,0," + std::to_string(line) + "," + label;
  if (in_function) text += "-" + function_label;
  read_generated(text + "\n", 'n');
  symbol_define_label(label.c_str());
  making_line_entry = false;
}

void stabs_function_start(const char* name, const char* label) {
  // Type 1 is defined once, before the first function stab, whose ":F1" refers to it.
  if (!void_emitted) {
    read_generated("\"void:t1=1\",128,0,0,0\n", 's');
    void_emitted = true;
  }
  unsigned line;
  current_position(&line);
  read_generated("\"" + std::string(name) + ":F1\",36,0," + std::to_string(line + 1) + "," + label + "\n", 's');
  in_function = true;
  function_label = label;
}

void stabs_function_end(const char*, const char* label) {
  std::string end = generated_label("endfunc", ++endfunc_counter);
  // Defined at the current position first, so that end minus start gives the function's size as
  // the value.
  symbol_define_label(end.c_str());
  read_generated("\"\",36,0,0," + end + "-" + label + "\n", 's');
  in_function = false;
}
