// Conditional assembly: the stack of open .if frames.
#include <cctype>
#include <cstring>
#include <string>

#include "kesh.h"
#include "support/alloc.h"

// One open .if and its branches. Frames form a stack through enclosing, with current_frame
// innermost. Each .if-type handler builds its frame with initialise_conditional_frame and pushes
// it with open_frame, .elseif and .else rewrite it in place, and s_endif or
// drop_macro_conditionals pops and deletes it.
struct conditional_frame {
  const char* if_file;
  unsigned if_line;
  // The position of the latest accepted .elseif or .else. Only else_seen tells that it was an
  // .else.
  const char* else_file;
  unsigned else_line;
  conditional_frame* enclosing;
  bool else_seen;
  bool ignoring;
  // No later branch of this frame may be assembled, because the enclosing code is skipped or an
  // earlier branch was already taken.
  bool dead_tree;
  int macro_nesting;
};

static conditional_frame* current_frame;

static conditional_frame* initialise_conditional_frame() {
  conditional_frame* f = new conditional_frame{};
  f->if_file = current_position(&f->if_line);
  f->enclosing = current_frame;
  // Must be read before open_frame pushes the new frame, while current_frame is still the
  // enclosing one.
  f->dead_tree = current_frame ? current_frame->ignoring : false;
  f->macro_nesting = macro_nesting_level();
  return f;
}

static void open_frame(conditional_frame* f, bool truth) {
  f->ignoring = f->dead_tree || !truth;
  current_frame = f;
  // The listing changes only at the outermost skipped level. Inside an ignored parent it is
  // already off, and a second call here would have no matching listing_list(1) in s_endif.
  if ((options.listing & LISTING_NOCOND) && f->ignoring && (!f->enclosing || !f->enclosing->ignoring))
    listing_list(2);
}

static bool compare(offset_word v, int op) {
  switch (op) {
    case eop_eq: return v == 0;
    case eop_ne: return v != 0;
    case eop_lt: return v < 0;
    case eop_le: return v <= 0;
    case eop_ge: return v >= 0;
    case eop_gt: return v > 0;
    default: kesh_abort();
  }
}

static void skip_operand() {
  while (!is_end_of_statement(*input_pointer)) ++input_pointer;
}

void s_if(int op) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  skip_blank();
  conditional_frame* f = initialise_conditional_frame();
  offset_word v = 0;
  // Inside skipped code the operand may use undefined symbols, so it is passed over without
  // evaluation. The frame is still pushed so that its .endif pairs up, and dead_tree keeps it
  // ignored whatever compare gives for v = 0.
  if (current_frame && current_frame->ignoring) {
    skip_operand();
  } else {
    expression_value e;
    expression(&e);
    if (e.op != eop_constant) {
      report_error("non-constant expression in \".if\" statement");
      v = 0;
    } else {
      v = e.add_number;
    }
  }
  open_frame(f, compare(v, op));
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_ifdef(int negate) {
  skip_blank();
  if (!name_may_start(*input_pointer) && *input_pointer != '"') {
    report_error("invalid identifier for \".ifdef\"");
    ignore_rest_of_line();
    return;
  }
  char* name;
  char c = read_name_in_place(&name);
  symbol_entry* s = symbol_lookup(name, false);
  put_back_name_end(c);
  // A register name is also found as a symbol, so the section test keeps it from counting as
  // defined.
  bool defined = s && (sym_is_defined(s) || sym_is_equated(s)) && sym_section(s) != register_section;
  conditional_frame* f = initialise_conditional_frame();
  open_frame(f, negate ? !defined : defined);
  demand_empty_rest_of_line();
}

void s_ifb(int blank_form) {
  skip_blank();
  bool blank = is_end_of_statement(*input_pointer);
  conditional_frame* f = initialise_conditional_frame();
  open_frame(f, blank_form ? blank : !blank);
  ignore_rest_of_line();
}

// Reads one .ifc operand. A quoted string ends at its closing quote and a doubled quote stands for
// one, so 'it''s' gives it's. Unquoted text runs to the terminator or the end of the statement and
// loses its trailing blanks.
static std::string read_mri_operand_string(char terminator) {
  std::string s;
  skip_blanks();
  if (*input_pointer == '\'') {
    ++input_pointer;
    while (!is_end_of_statement(*input_pointer)) {
      if (*input_pointer == '\'') {
        if (input_pointer[1] == '\'') {
          s.push_back('\'');
          input_pointer += 2;
          continue;
        }
        ++input_pointer;
        break;
      }
      s.push_back(*input_pointer++);
    }
    skip_blank();
    return s;
  }
  while (!is_end_of_statement(*input_pointer) && *input_pointer != terminator) s.push_back(*input_pointer++);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

void s_ifc(int negate) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  std::string a = read_mri_operand_string(',');
  if (*input_pointer != ',') {
    report_error("bad format for ifc or ifnc");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  std::string b = read_mri_operand_string(';');
  bool equal = a == b;
  conditional_frame* f = initialise_conditional_frame();
  open_frame(f, negate ? !equal : equal);
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_ifeqs(int negate) {
  int l1, l2;
  char* a = read_c_string(&l1);
  if (!a) return;
  skip_blanks();
  if (*input_pointer != ',') {
    report_error(".ifeqs syntax error");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  char* b = read_c_string(&l2);
  if (!b) return;
  bool equal = strcmp(a, b) == 0;
  conditional_frame* f = initialise_conditional_frame();
  open_frame(f, negate ? !equal : equal);
  demand_empty_rest_of_line();
}

// Called once ignoring has its new value for the branch. Nothing changes under an ignored parent,
// whose own listing state still holds.
static void listing_follow(conditional_frame* f) {
  if ((options.listing & LISTING_NOCOND) && (!f->enclosing || !f->enclosing->ignoring))
    listing_list(f->ignoring ? 2 : 1);
}

void s_elseif(int op) {
  if (!current_frame) {
    report_error("\".elseif\" without matching \".if\"");
    ignore_rest_of_line();
    return;
  }
  conditional_frame* f = current_frame;
  if (f->else_seen) {
    report_error("\".elseif\" after \".else\"");
    report_error_at(f->else_file, f->else_line, "here is the previous \".else\"");
    report_error_at(f->if_file, f->if_line, "here is the previous \".if\"");
  } else {
    f->else_file = current_position(&f->else_line);
    // If the previous branch was assembled, ignoring is false and the frame becomes dead. With .if
    // 0, .elseif 1, .elseif 1, the first .elseif finds ignoring true and is evaluated; the second
    // finds it false and is skipped unevaluated.
    f->dead_tree = f->dead_tree || !f->ignoring;
    f->ignoring = f->dead_tree;
  }
  if (!f->ignoring) {
    expression_value e;
    expression(&e);
    offset_word v = 0;
    if (e.op != eop_constant)
      report_error("non-constant expression in \".elseif\" statement");
    else
      v = e.add_number;
    f->ignoring = !compare(v, op);
  } else {
    skip_operand();
  }
  listing_follow(f);
  demand_empty_rest_of_line();
}

void s_else(int) {
  if (!current_frame) {
    report_error("\".else\" without matching \".if\"");
  } else if (current_frame->else_seen) {
    report_error("duplicate \".else\"");
    report_error_at(current_frame->else_file, current_frame->else_line, "here is the previous \".else\"");
    report_error_at(current_frame->if_file, current_frame->if_line, "here is the previous \".if\"");
  } else {
    conditional_frame* f = current_frame;
    f->else_file = current_position(&f->else_line);
    // Takes the opposite of the last branch unless the frame is dead. After .if 1 and .elseif 1,
    // ignoring is true but dead_tree is too, so the .else stays skipped.
    f->ignoring = f->dead_tree || !f->ignoring;
    listing_follow(f);
    f->else_seen = true;
  }
  if (options.mri_mode) skip_operand();
  demand_empty_rest_of_line();
}

void s_endif(int) {
  if (!current_frame) {
    report_error("\".endif\" without \".if\"");
  } else {
    conditional_frame* f = current_frame;
    if ((options.listing & LISTING_NOCOND) && f->ignoring && (!f->enclosing || !f->enclosing->ignoring))
      listing_list(1);
    current_frame = f->enclosing;
    delete f;
  }
  if (options.mri_mode) skip_operand();
  demand_empty_rest_of_line();
}

bool ignoring_input() {
  if (!current_frame || !current_frame->ignoring) return false;
  // The conditional directives themselves are always seen.
  if (input_pointer[-1] == '.' || input_pointer[0] == '.') {
    const char* w = input_pointer[0] == '.' ? input_pointer + 1 : input_pointer;
    if (strncasecmp(w, "if", 2) == 0 || strncasecmp(w, "else", 4) == 0 || strncasecmp(w, "endif", 5) == 0 ||
        strncasecmp(w, "endc", 4) == 0)
      return false;
  }
  return true;
}

// Reports the innermost frame opened at nesting depth level or deeper, and only that one. A
// negative level means end of file and matches any frame with a depth of zero or more.
void check_open_conditionals(int level) {
  for (conditional_frame* f = current_frame; f; f = f->enclosing) {
    if (f->macro_nesting < level) break;
    if (level < 0)
      report_error("end of file inside conditional");
    else
      report_error("end of macro inside conditional");
    report_error_at(f->if_file, f->if_line, "here is the start of the unterminated conditional");
    if (f->else_seen) report_error_at(f->else_file, f->else_line, "here is the \"else\" of the unterminated conditional");
    break;
  }
}

// Pops the frames opened at this macro depth or deeper. The loop may stop at the first shallower
// frame because inner frames are on top of the stack.
void drop_macro_conditionals(int level) {
  while (current_frame && current_frame->macro_nesting >= level) {
    conditional_frame* f = current_frame;
    current_frame = f->enclosing;
    delete f;
  }
}
