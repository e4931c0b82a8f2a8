// Script expressions: evaluation, printing and the grammar's constructors.
#include "expression.h"

#include <sstream>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"
#include "script.h"
#include "script_sections.h"
#include "segments.h"
#include "object.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// Evaluates, prints and builds the expression trees of linker scripts. Each evaluation enters
// through eval_maybe_dot, which packs its inputs and result pointers into an Expression_context
// and calls the root node's value(); operator nodes send their operands back through eval_operand,
// so each operand gets its own section and alignment results while dot and validity are shared.
// Leaf nodes read symbols, dot, options or output sections, and clear the valid flag when an
// address is not known yet. The make_ functions at the end build the nodes, and operator nodes own
// and delete their operands.
uint64_t Expression::eval_maybe_dot(const Global_symbol_table* symtab,
                                    const Output_layout* layout, bool check_assertions,
                                    bool dot_available, uint64_t dot_value,
                                    Output_section* dot_section, Output_section** result_section,
                                    uint64_t* result_alignment, unsigned char* result_type,
                                    unsigned char* result_visibility,
                                    unsigned char* result_nonvis, bool section_dot_assignment,
                                    bool* valid) const {
  // Clearing the section first lets nodes treat "absolute" as the default: a node that never
  // writes result_section yields an absolute value.
  if (result_section != nullptr) *result_section = nullptr;
  // Nodes write through context.valid without a null check, so it always points at this local
  // flag, even when the caller passed no valid pointer.
  bool local_valid = true;
  Expression_context context{symtab,        layout,         check_assertions, dot_available,
                             dot_value,     dot_section,    result_section,   result_alignment,
                             result_type,   result_visibility, result_nonvis, &local_valid};
  uint64_t v = value(&context);
  if (valid != nullptr) *valid = local_valid;
  // An absolute value assigned to dot inside an output section counts as an offset from the
  // section's start. With the section at 0x1000, a value of 0x20 becomes 0x1020 and is relative to
  // that section. A value that already has a section is left as it is. The step needs
  // result_section, since without it the two cases cannot be told apart.
  if (section_dot_assignment && result_section != nullptr && *result_section == nullptr &&
      dot_section != nullptr) {
    *result_section = dot_section;
    v += dot_section->address();
  }
  return v;
}

// Dot is unavailable here, so a Dot_expression in the tree reports an error and counts as 0. The
// null valid pointer means the caller is not told when an address was still missing.
uint64_t Expression::eval_without_dot(const Global_symbol_table* symtab,
                                      const Output_layout* layout, bool check_assertions) const {
  return eval_maybe_dot(symtab, layout, check_assertions, false, 0, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, false, nullptr);
}

// Evaluates with a known dot. Symbol type, visibility and the other symbol bits are not collected,
// and as above the caller gets no validity result.
uint64_t Expression::eval_at_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                                 bool check_assertions, uint64_t dot_value,
                                 Output_section* dot_section, Output_section** result_section,
                                 uint64_t* result_alignment, bool section_dot_assignment) const {
  return eval_maybe_dot(symtab, layout, check_assertions, true, dot_value, dot_section,
                        result_section, result_alignment, nullptr, nullptr, nullptr,
                        section_dot_assignment, nullptr);
}

// Runs an operand as an evaluation of its own, with separate section and alignment outputs. The
// symbol result pointers are passed as null, so type and visibility come through only from a
// symbol that is not below an operator. section_dot_assignment is false because the section
// address must be added once, at the root; adding it for operands too would count it again.
uint64_t Expression::eval_operand(const Expression_context* c, const Expression* operand,
                                  Output_section** section, uint64_t* alignment) {
  bool valid = true;
  uint64_t v = operand->eval_maybe_dot(c->symtab, c->layout, c->check_assertions,
                                       c->dot_available, c->dot_value, c->dot_section, section,
                                       alignment, nullptr, nullptr, nullptr, false, &valid);
  // The shared flag is only ever cleared, so one operand that waits for an address makes the whole
  // result invalid, whatever its siblings return.
  if (!valid) *c->valid = false;
  return v;
}

namespace {
// Set while a trial evaluation runs on this thread: messages wait for the
// real one, and are only counted.
thread_local bool trial_evaluation = false;
// Counts the messages of the current trial; trial_eval starts it from zero and puts the outer
// count back afterwards.
thread_local unsigned held_messages = 0;
}  // namespace

// Evaluates without dot and with assertions off, so a failing ASSERT does not make the trial
// incomplete, while a reference to dot does.
bool Expression::trial_eval(const Global_symbol_table* symtab, const Output_layout* layout,
                            uint64_t* value, Output_section** section,
                            unsigned char* visibility) const {
  bool valid = true;
  // The outer state is saved because trials may nest: an inner trial must not switch messages back
  // on for the outer one, nor leave its own count behind in it.
  bool outer = trial_evaluation;
  unsigned outer_held = held_messages;
  trial_evaluation = true;
  held_messages = 0;
  *value = eval_maybe_dot(symtab, layout, false, false, 0, nullptr, section, nullptr, nullptr,
                          visibility, nullptr, false, &valid);
  // A held warning counts as much as a held error, so the value is complete only if the real
  // evaluation would have had nothing to say.
  bool complete = valid && held_messages == 0;
  trial_evaluation = outer;
  held_messages = outer_held;
  return complete;
}

std::string Expression::to_string() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

namespace {

// Reports an error, or just counts it during a trial. With no arguments the text is passed through
// "%s", so a percent sign in it is printed as it stands instead of being read as a conversion.
// Evaluation goes on afterwards, so callers must still return some value, usually 0.
template <typename... Args>
void expression_error(const char* format, Args... args) {
  if (trial_evaluation)
    ++held_messages;
  else if constexpr (sizeof...(Args) == 0)
    link_error("%s", format);
  else
    link_error(format, args...);
}
template <typename... Args>
void expression_warning(const char* format, Args... args) {
  if (trial_evaluation)
    ++held_messages;
  else if constexpr (sizeof...(Args) == 0)
    link_warning("%s", format);
  else
    link_warning(format, args...);
}

// The options are checked for validity first, so that an expression may be evaluated before they
// are set. The section-relative warnings below depend on this test and are given only for
// relocatable output.
bool relocatable_output() {
  return parameters->options_valid() && parameters->options().relocatable();
}

// Only ever raises the caller's alignment, so the order of calls does not matter; a null pointer
// means that the caller does not want it.
void raise_alignment(const Expression_context* c, uint64_t alignment) {
  if (c->result_alignment != nullptr && *c->result_alignment < alignment)
    *c->result_alignment = alignment;
}

// A symbol that an expression may read: defined in the table's sense.
bool is_defined_for_script(const Global_symbol* s) {
  // A symbol that does not come from an object has no section index to look at, so its own
  // undefined state decides.
  if (s->origin() != ORIGIN_OBJECT) return !s->is_undefined();
  bool ordinary;
  unsigned shndx = s->shndx(&ordinary);
  if (ordinary) return shndx != elf::SHN_UNDEF;
  // With a special index, a common symbol does not count as defined, whereas other special
  // indexes, such as that of an absolute symbol, do.
  return !Global_symbol::is_common_section_index(shndx);
}

class Integer_expression : public Expression {
 public:
  explicit Integer_expression(uint64_t v) : v_(v) {}
  uint64_t value(const Expression_context*) const override { return v_; }
  void print(std::ostream& out) const override {
    char buffer[32];
    // The cast matches the %llx conversion whatever type uint64_t is on the host. Values print in
    // hex, so 255 gives 0xff.
    snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v_));
    out << buffer;
  }

 private:
  uint64_t v_;
};

// Looks its name up at every evaluation rather than keeping a symbol pointer, so the same tree can
// give a different result once the symbol table has changed.
class Symbol_expression : public Expression {
 public:
  explicit Symbol_expression(std::string name) : name_(std::move(name)) {}
  uint64_t value(const Expression_context* c) const override {
    Global_symbol* s = c->symtab != nullptr ? c->symtab->find_symbol(name_.c_str(), nullptr)
                                            : nullptr;
    // A missing table, an unknown name and an undefined symbol all end in the same error and the
    // value 0.
    if (s == nullptr || !is_defined_for_script(s)) {
      expression_error(_("undefined symbol '%s' referenced in expression"), name_.c_str());
      return 0;
    }
    // A shared or plugin object's symbol is in no output section of ours.
    if (c->result_section != nullptr)
      *c->result_section =
          s->is_from_dynobj() || s->is_from_pluginobj() ? nullptr : s->output_section();
    // The masks keep the ELF field widths: four bits of type and two bits of visibility.
    if (c->result_type != nullptr) *c->result_type = s->type() & 0xf;
    if (c->result_visibility != nullptr) *c->result_visibility = s->visibility() & 3;
    if (c->result_nonvis != nullptr) *c->result_nonvis = static_cast<unsigned char>(s->nonvis());
    // The target's word size selects the cast, so the symbol must have been created for that same
    // size.
    if (parameters->target().get_size() == 32)
      return address_of<32>(c, static_cast<const Sized_global_symbol<32>*>(s));
    return address_of<64>(c, static_cast<const Sized_global_symbol<64>*>(s));
  }
  // The symbol's address in the output: an object's symbol is an offset
  // in its input section until its output section is placed.  Before that
  // the evaluation is not valid yet.
  template <int size>
  static uint64_t address_of(const Expression_context* c, const Sized_global_symbol<size>* s) {
    if (s->is_from_dynobj() || s->is_from_pluginobj() || c->symtab == nullptr) return s->value();
    bool placed = true;
    switch (s->origin()) {
      case ORIGIN_OBJECT: {
        bool ordinary;
        s->shndx(&ordinary);
        // A symbol with a special section index has no section address to wait for, so its stored
        // value is final.
        if (!ordinary) return s->value();
        const Output_section* os = s->output_section();
        // A symbol without an output section does not hold the evaluation up; one whose section
        // has no address yet does.
        placed = os == nullptr || os->is_address_valid();
        break;
      }
      case ORIGIN_OUTPUT_DATA:
        placed = s->output_data()->is_address_valid();
        break;
      case ORIGIN_SEGMENT:
        // A standard symbol may wait for the layout to give it a segment.
        placed = s->output_segment() != nullptr && s->output_segment()->are_addresses_set();
        break;
      default:
        return s->value();
    }
    if (!placed) {
      *c->valid = false;
      // The 0 is a placeholder: the cleared valid flag tells it apart from a symbol whose address
      // really is 0.
      return 0;
    }
    typename Global_symbol_table::Final_value_status status;
    return c->symtab->compute_final_value<size>(s, &status);
  }
  // Marks the symbol as seen in a regular object. A name that is not in the table is skipped, and
  // nothing is created for it.
  void mark_referenced_symbols(Global_symbol_table* symtab) const override {
    Global_symbol* s = symtab->find_symbol(name_.c_str(), nullptr);
    if (s != nullptr) s->set_seen_in_regular();
  }
  void print(std::ostream& out) const override { out << name_; }

 private:
  std::string name_;
};

class Dot_expression : public Expression {
 public:
  uint64_t value(const Expression_context* c) const override {
    if (!c->dot_available) {
      expression_error(_("invalid reference to dot symbol outside of SECTIONS clause"));
      return 0;
    }
    // Dot carries the section it stands in, which makes expressions such as ". + 4" relative to
    // that section.
    if (c->result_section != nullptr) *c->result_section = c->dot_section;
    return c->dot_value;
  }
  void print(std::ostream& out) const override { out << "."; }
};

// A second reference to a node that another part of the tree owns.
class Shared_operand : public Expression {
 public:
  // The target is borrowed, not deleted here, so its owner must live at least as long as this
  // node. The reference still counts as a level of depth, because evaluating it recurses into the
  // target.
  explicit Shared_operand(const Expression* target) : target_(target) {
    set_depth_above(target);
  }
  // Passes the context on unchanged, so unlike an operator it lets a referenced symbol hand on its
  // type and visibility.
  uint64_t value(const Expression_context* c) const override { return target_->value(c); }
  void mark_referenced_symbols(Global_symbol_table* symtab) const override {
    target_->mark_referenced_symbols(symtab);
  }
  void print(std::ostream& out) const override { target_->print(out); }

 private:
  const Expression* target_;
};

// Tests for the symbol without reading it: an undefined name gives 0 and no error. The name is not
// marked as referenced either, since the base class's empty mark_referenced_symbols applies.
class Defined_expression : public Expression {
 public:
  explicit Defined_expression(std::string name) : name_(std::move(name)) {}
  uint64_t value(const Expression_context* c) const override {
    Global_symbol* s = c->symtab != nullptr ? c->symtab->find_symbol(name_.c_str(), nullptr)
                                            : nullptr;
    return s != nullptr && is_defined_for_script(s) ? 1 : 0;
  }
  void print(std::ostream& out) const override { out << "DEFINED(" << name_ << ")"; }

 private:
  std::string name_;
};

class Constant_expression : public Expression {
 public:
  enum Which { MAXPAGESIZE = 0, COMMONPAGESIZE = 1 };
  explicit Constant_expression(Which which) : which_(which) {}
  uint64_t value(const Expression_context*) const override {
    const General_options& options = parameters->options();
    uint64_t max = options.max_page_size();
    // An option value of 0 means that none was given, so the target's default is used.
    if (max == 0) max = parameters->target().default_max_page_size();
    if (which_ == MAXPAGESIZE) return max;
    uint64_t common = options.common_page_size();
    if (common == 0) common = parameters->target().default_common_page_size();
    // The common page size is capped at the maximum: with a common size of 0x4000 and a maximum of
    // 0x1000 the result is 0x1000.
    return common < max ? common : max;
  }
  void print(std::ostream& out) const override {
    out << "CONSTANT(" << (which_ == MAXPAGESIZE ? "MAXPAGESIZE" : "COMMONPAGESIZE") << ")";
  }

 private:
  Which which_;
};

class Sizeof_headers_expression : public Expression {
 public:
  uint64_t value(const Expression_context* c) const override {
    // The segment count is the layout's prediction, since the headers' size may be needed before
    // the segments exist. With no layout only the file header is counted.
    uint64_t n = c->layout != nullptr ? uint64_t{c->layout->predicted_segment_count()} : 0;
    // ELF file header plus one program header per segment: three segments give 64 + 56 * 3 = 232
    // bytes for a 64-bit target and 52 + 32 * 3 = 148 otherwise.
    if (parameters->target_valid() && parameters->target().get_size() == 64) return 64 + 56 * n;
    return 52 + 32 * n;
  }
  void print(std::ostream& out) const override { out << "SIZEOF_HEADERS"; }
};

class Unary_expression : public Expression {
 public:
  explicit Unary_expression(Expression* operand) : operand_(operand) {
    set_depth_above(operand);
  }
  ~Unary_expression() override { delete operand_; }
  void mark_referenced_symbols(Global_symbol_table* symtab) const override {
    operand_->mark_referenced_symbols(symtab);
  }

 protected:
  Expression* operand_;
};

enum Unary_kind { UNARY_MINUS, UNARY_NOT, UNARY_COMPLEMENT };

// The result is always absolute: the operand's section goes into a local, used just for the
// warning, and is never handed on. The operand's alignment does reach the caller.
class Unary_operator : public Unary_expression {
 public:
  Unary_operator(Unary_kind kind, Expression* operand) : Unary_expression(operand), kind_(kind) {}
  uint64_t value(const Expression_context* c) const override {
    Output_section* section = nullptr;
    uint64_t v = eval_operand(c, operand_, &section, c->result_alignment);
    // Indexed by Unary_kind, like ops in print, so both tables must keep the order of the enum.
    static const char* const names[] = {"minus", "logical_not", "bitwise_not"};
    if (section != nullptr && relocatable_output())
      expression_warning(_("unary %s applied to section relative value"), names[kind_]);
    switch (kind_) {
      case UNARY_MINUS:
        // Unsigned negation wraps modulo 2^64, so minus 1 is 0xffffffffffffffff.
        return -v;
      case UNARY_NOT:
        return v == 0 ? 1 : 0;
      default:
        return ~v;
    }
  }
  void print(std::ostream& out) const override {
    static const char* const ops[] = {"-", "!", "~"};
    out << "(" << ops[kind_] << " ";
    operand_->print(out);
    out << ")";
  }

 private:
  Unary_kind kind_;
};

class Absolute_expression : public Unary_expression {
 public:
  using Unary_expression::Unary_expression;
  uint64_t value(const Expression_context* c) const override {
    // Passing null for the section drops it, and that is the whole conversion: the number stays
    // the same and the result section stays null.
    return eval_operand(c, operand_, nullptr, c->result_alignment);
  }
  void print(std::ostream& out) const override {
    out << "ABSOLUTE(";
    operand_->print(out);
    out << ")";
  }
};

class Assert_expression : public Unary_expression {
 public:
  Assert_expression(Expression* operand, std::string message)
      : Unary_expression(operand), message_(std::move(message)) {}
  uint64_t value(const Expression_context* c) const override {
    uint64_t v = eval_operand(c, operand_, c->result_section, c->result_alignment);
    // A zero value is a failure, but only where the caller asked for assertions to be checked. The
    // value and its section are passed on in either case.
    if (v == 0 && c->check_assertions) expression_error("%s", message_.c_str());
    return v;
  }
  void print(std::ostream& out) const override {
    out << "ASSERT(";
    operand_->print(out);
    out << ", " << message_ << ")";
  }

 private:
  std::string message_;
};

// An address given by option for one of the three names replaces the default. The operand is then
// not evaluated at all, so errors in it are not reported.
class Segment_start_expression : public Unary_expression {
 public:
  Segment_start_expression(std::string name, Expression* operand)
      : Unary_expression(operand), name_(std::move(name)) {}
  uint64_t value(const Expression_context* c) const override {
    if (parameters->options_valid()) {
      const General_options& o = parameters->options();
      if (name_ == ".text" && o.given_Ttext()) return o.Ttext();
      if (name_ == ".data" && o.given_Tdata()) return o.Tdata();
      if (name_ == ".bss" && o.given_Tbss()) return o.Tbss();
    }
    return eval_operand(c, operand_, nullptr, c->result_alignment);
  }
  void print(std::ostream& out) const override {
    out << "SEGMENT_START(\"" << name_ << "\", ";
    operand_->print(out);
    out << ")";
  }

 private:
  std::string name_;
};

class Binary_expression : public Expression {
 public:
  Binary_expression(Expression* left, Expression* right) : left_(left), right_(right) {
    set_depth_above(left, right);
  }
  ~Binary_expression() override {
    delete left_;
    delete right_;
  }
  void mark_referenced_symbols(Global_symbol_table* symtab) const override {
    left_->mark_referenced_symbols(symtab);
    right_->mark_referenced_symbols(symtab);
  }

 protected:
  // Both operands, left first, each with its own section and alignment.
  struct Operands {
    uint64_t left, right;
    Output_section* left_section = nullptr;
    Output_section* right_section = nullptr;
    uint64_t left_alignment = 0, right_alignment = 0;
  };
  // Evaluates both sides unconditionally, even for && and ||, so there is no short circuit: an
  // undefined symbol on the right is reported even when the left side alone settles the result.
  Operands eval_operands(const Expression_context* c) const {
    Operands o;
    o.left = eval_operand(c, left_, &o.left_section, &o.left_alignment);
    o.right = eval_operand(c, right_, &o.right_section, &o.right_alignment);
    return o;
  }
  Expression* left_;
  Expression* right_;
};

// The infix operators, with how each combines the operands' sections.
enum Section_rule {
  ABSOLUTE_RESULT,  // warns when either operand is relative
  COMPARISON,       // warns when the sections differ and one is relative
  ONE_RELATIVE,     // keeps the section of the one relative operand
  SUBTRACTION
};

enum Binary_kind {
  B_MULT, B_DIV, B_MOD, B_ADD, B_SUB, B_LSHIFT, B_RSHIFT, B_EQ, B_NE, B_LE, B_GE, B_LT, B_GT,
  B_AND, B_XOR, B_OR, B_LOGICAL_AND, B_LOGICAL_OR
};

struct Binary_info {
  const char* op;
  const char* name;
  Section_rule rule;
};

// Indexed by Binary_kind, so the entries must stay in the enum's order; a new operator needs its
// place in both.
const Binary_info binary_info[] = {
    {"*", "mult", ABSOLUTE_RESULT},        {"/", "div", ABSOLUTE_RESULT},
    {"%", "mod", ABSOLUTE_RESULT},         {"+", "add", ONE_RELATIVE},
    {"-", "sub", SUBTRACTION},             {"<<", "lshift", ABSOLUTE_RESULT},
    {">>", "rshift", ABSOLUTE_RESULT},     {"==", "eq", COMPARISON},
    {"!=", "ne", COMPARISON},              {"<=", "le", COMPARISON},
    {">=", "ge", COMPARISON},              {"<", "lt", COMPARISON},
    {">", "gt", COMPARISON},               {"&", "bitwise_and", ONE_RELATIVE},
    {"^", "bitwise_xor", ONE_RELATIVE},    {"|", "bitwise_or", ONE_RELATIVE},
    {"&&", "logical_and", ABSOLUTE_RESULT}, {"||", "logical_or", ABSOLUTE_RESULT}};

// Works in two steps: the operator's Section_rule decides the section, alignment and warning, then
// the kind decides the number. The warning never changes the value.
class Binary_operator : public Binary_expression {
 public:
  Binary_operator(Binary_kind kind, Expression* left, Expression* right)
      : Binary_expression(left, right), kind_(kind) {}
  uint64_t value(const Expression_context* c) const override {
    Operands o = eval_operands(c);
    Output_section *ls = o.left_section, *rs = o.right_section;
    uint64_t l = o.left, r = o.right, la = o.left_alignment, ra = o.right_alignment;
    const Binary_info& info = binary_info[kind_];
    bool warn = false;
    Output_section* result = nullptr;
    switch (info.rule) {
      case ABSOLUTE_RESULT:
        warn = ls != nullptr || rs != nullptr;
        break;
      case COMPARISON:
        warn = ls != rs && (ls != nullptr || rs != nullptr);
        break;
      case ONE_RELATIVE:
        warn = ls != nullptr && rs != nullptr;
        // With .text at 0x1000, ADDR(.text) + 0x10 gives 0x1010, still relative to .text. Two
        // relative operands, or none, give an absolute result and hand on no alignment.
        if (ls != nullptr && rs == nullptr) {
          result = ls;
          raise_alignment(c, la);
        } else if (ls == nullptr && rs != nullptr) {
          result = rs;
          raise_alignment(c, ra);
        }
        break;
      case SUBTRACTION:
        // Relative minus absolute keeps the section. Two addresses in the same section give a
        // plain distance without a warning, for example 0x1040 - 0x1000 = 0x40, absolute.
        // Addresses in different sections are also subtracted, but with a warning.
        warn = (ls == nullptr && rs != nullptr) || (ls != nullptr && rs != nullptr && ls != rs);
        if (ls != nullptr && rs == nullptr) {
          result = ls;
          raise_alignment(c, la);
        }
        break;
    }
    if (warn && relocatable_output())
      expression_warning(_("binary %s applied to section relative value"), info.name);
    if (c->result_section != nullptr) *c->result_section = result;
    switch (kind_) {
      case B_MULT: return l * r;
      case B_DIV:
        if (r == 0) {
          expression_error(_("div by zero"));
          return 0;
        }
        return l / r;
      case B_MOD:
        if (r == 0) {
          expression_error(_("mod by zero"));
          return 0;
        }
        return l % r;
      case B_ADD: return l + r;
      case B_SUB: return l - r;
      // Counts of 64 or more shift every bit out.
      case B_LSHIFT: return r >= 64 ? 0 : l << r;
      case B_RSHIFT: return r >= 64 ? 0 : l >> r;
      case B_EQ: return l == r;
      case B_NE: return l != r;
      case B_LE: return l <= r;
      case B_GE: return l >= r;
      // Comparisons are unsigned, so a negated 1 is greater than any small number.
      case B_LT: return l < r;
      case B_GT: return l > r;
      case B_AND: return l & r;
      case B_XOR: return l ^ r;
      case B_OR: return l | r;
      case B_LOGICAL_AND: return l != 0 && r != 0;
      case B_LOGICAL_OR: return l != 0 || r != 0;
    }
    return 0;
  }
  void print(std::ostream& out) const override {
    out << "(";
    left_->print(out);
    out << " " << binary_info[kind_].op << " ";
    right_->print(out);
    out << ")";
  }

 private:
  Binary_kind kind_;
};

class Max_min_expression : public Binary_expression {
 public:
  Max_min_expression(bool is_max, Expression* left, Expression* right)
      : Binary_expression(left, right), is_max_(is_max) {}
  uint64_t value(const Expression_context* c) const override {
    Operands o = eval_operands(c);
    Output_section *ls = o.left_section, *rs = o.right_section;
    uint64_t l = o.left, r = o.right, la = o.left_alignment, ra = o.right_alignment;
    if (ls != rs && relocatable_output())
      expression_warning(is_max_ ? _("max applied to section relative value")
                           : _("min applied to section relative value"));
    // The section survives only if both operands share it, whichever of them wins.
    if (c->result_section != nullptr) *c->result_section = ls == rs ? ls : nullptr;
    bool right_wins = is_max_ ? r >= l : r <= l;
    // On a tie both operands are the result, so the stricter of the two alignments applies;
    // otherwise only the winner's does.
    if (l == r)
      raise_alignment(c, la > ra ? la : ra);
    else
      raise_alignment(c, right_wins ? ra : la);
    return right_wins ? r : l;
  }
  void print(std::ostream& out) const override {
    out << (is_max_ ? "MAX(" : "MIN(");
    left_->print(out);
    out << ", ";
    right_->print(out);
    out << ")";
  }

 private:
  bool is_max_;
};

class Align_expression : public Binary_expression {
 public:
  using Binary_expression::Binary_expression;
  uint64_t value(const Expression_context* c) const override {
    Output_section* as = nullptr;
    // The right operand is the alignment and is evaluated first. Its section serves only for the
    // warning, and its own alignment is not collected.
    uint64_t alignment = eval_operand(c, right_, &as, nullptr);
    if (as != nullptr && relocatable_output())
      expression_warning(_("aligning to section relative value"));
    if (c->result_alignment != nullptr && alignment > *c->result_alignment) {
      // Finds the largest power of two not above the requested alignment: 24 gives 16. Comparing
      // with half the alignment keeps the shift from overflowing for very large values.
      uint64_t power = 1;
      while (power <= alignment / 2) power <<= 1;
      *c->result_alignment = power;
    }
    uint64_t v = eval_operand(c, left_, c->result_section, nullptr);
    // An alignment of 0 or 1 leaves the value alone, which also keeps the division below from
    // dividing by zero.
    if (alignment <= 1) return v;
    // Rounds up by division rather than by a mask, so it also works for alignments that are not
    // powers of two: 0x1234 aligned to 0x100 gives 0x1300, and 50 aligned to 24 gives 72.
    return (v + alignment - 1) / alignment * alignment;
  }
  void print(std::ostream& out) const override {
    out << "ALIGN(";
    left_->print(out);
    out << ", ";
    right_->print(out);
    out << ")";
  }
};

class Trinary_cond : public Expression {
 public:
  Trinary_cond(Expression* c, Expression* a, Expression* b) : cond_(c), a_(a), b_(b) {
    set_depth_above(c, a, b);
  }
  ~Trinary_cond() override {
    delete cond_;
    delete a_;
    delete b_;
  }
  uint64_t value(const Expression_context* c) const override {
    Output_section* ignored = nullptr;
    uint64_t v = eval_operand(c, cond_, &ignored, nullptr);
    // Only the chosen branch is evaluated, so DEFINED(x) ? x : 0 raises no error when x is
    // undefined. That branch alone sets the section and alignment.
    return eval_operand(c, v != 0 ? a_ : b_, c->result_section, c->result_alignment);
  }
  // Marks the symbols of both branches, since which one will be taken is not known at this point.
  void mark_referenced_symbols(Global_symbol_table* symtab) const override {
    cond_->mark_referenced_symbols(symtab);
    a_->mark_referenced_symbols(symtab);
    b_->mark_referenced_symbols(symtab);
  }
  void print(std::ostream& out) const override {
    out << "(";
    cond_->print(out);
    out << " ? ";
    a_->print(out);
    out << " : ";
    b_->print(out);
    out << ")";
  }

 private:
  Expression* cond_;
  Expression* a_;
  Expression* b_;
};

enum Section_function { ADDR_F, ALIGNOF_F, LOADADDR_F, SIZEOF_F };

class Section_expression : public Expression {
 public:
  Section_expression(Section_function which, std::string name)
      : which_(which), name_(std::move(name)) {}
  uint64_t value(const Expression_context* c) const override {
    // An output section that exists wins over the script's own record. That record is used when
    // the layout has no such section but a SECTIONS clause describes it; if neither knows the
    // name, it is an error and the value is 0.
    Output_section* os =
        c->layout != nullptr ? c->layout->output_section_by_name(name_.c_str()) : nullptr;
    if (os != nullptr) return section_value(c, os);
    Script_settings* settings = c->layout != nullptr ? c->layout->script_settings() : nullptr;
    uint64_t address, load_address, alignment, size;
    if (settings != nullptr && settings->sections_command().saw_sections_clause() &&
        settings->sections_command().output_section_info(name_, &address, &load_address,
                                                         &alignment, &size))
      return script_section_value(address, load_address, alignment, size);
    expression_error(_("%s called on nonexistent output section '%s'"), keyword_text(),
               name_.c_str());
    return 0;
  }
  uint64_t section_value(const Expression_context* c, Output_section* os) const {
    switch (which_) {
      case ADDR_F:
        // The section is handed on even when its address is not valid yet, so a trial evaluation
        // can already learn what the value will move with.
        if (c->result_section != nullptr) *c->result_section = os;
        if (os->is_address_valid()) return os->address();
        *c->valid = false;
        return 0;
      case ALIGNOF_F:
        return os->addralign();
      case LOADADDR_F:
        // An explicit load address is returned as an absolute value; only the fallback to the
        // plain address is relative to the section.
        if (os->has_load_address()) return os->load_address();
        // Otherwise the load address is the address, known once the
        // section is placed; until then the value cannot be computed yet.
        if (c->result_section != nullptr) *c->result_section = os;
        if (os->is_address_valid()) return os->address();
        *c->valid = false;
        return 0;
      default:
        // What has been laid out so far: the final size once placed.
        return os->current_data_size();
    }
  }
  // Picks one of the four numbers recorded by the script. No result section is set, so even ADDR
  // is absolute here.
  uint64_t script_section_value(uint64_t address, uint64_t load_address, uint64_t alignment,
                                uint64_t size) const {
    switch (which_) {
      case ADDR_F: return address;
      case LOADADDR_F: return load_address;
      case ALIGNOF_F: return alignment;
      default: return size;
    }
  }
  const char* keyword_text() const {
    // In the order of Section_function, which indexes it.
    static const char* const names[] = {"ADDR", "ALIGNOF", "LOADADDR", "SIZEOF"};
    return names[which_];
  }
  void print(std::ostream& out) const override {
    out << keyword_text() << "(" << name_ << ")";
  }

 private:
  Section_function which_;
  std::string name_;
};

}  // namespace

Expression* make_integer_expression(uint64_t value) { return new Integer_expression(value); }
Expression* make_symbol_expression(const char* name, size_t length) {
  // Only a lone dot means the location counter; a longer name such as ".text" becomes an ordinary
  // symbol.
  if (length == 1 && name[0] == '.') return new Dot_expression();
  return new Symbol_expression(std::string(name, length));
}
Expression* make_unary_minus(Expression* e) { return new Unary_operator(UNARY_MINUS, e); }
Expression* make_unary_logical_not(Expression* e) { return new Unary_operator(UNARY_NOT, e); }
Expression* make_unary_bitwise_not(Expression* e) {
  return new Unary_operator(UNARY_COMPLEMENT, e);
}

// Defines one maker per infix operator. Each takes ownership of both operands, which must not be
// null, because the node's constructor reads their depth.
#define VANTOR_BINARY_MAKER(fn, kind) \
  Expression* fn(Expression* l, Expression* r) { return new Binary_operator(kind, l, r); }
VANTOR_BINARY_MAKER(make_binary_mult, B_MULT)
VANTOR_BINARY_MAKER(make_binary_div, B_DIV)
VANTOR_BINARY_MAKER(make_binary_mod, B_MOD)
VANTOR_BINARY_MAKER(make_binary_add, B_ADD)
VANTOR_BINARY_MAKER(make_binary_sub, B_SUB)
VANTOR_BINARY_MAKER(make_binary_lshift, B_LSHIFT)
VANTOR_BINARY_MAKER(make_binary_rshift, B_RSHIFT)
VANTOR_BINARY_MAKER(make_binary_eq, B_EQ)
VANTOR_BINARY_MAKER(make_binary_ne, B_NE)
VANTOR_BINARY_MAKER(make_binary_le, B_LE)
VANTOR_BINARY_MAKER(make_binary_ge, B_GE)
VANTOR_BINARY_MAKER(make_binary_lt, B_LT)
VANTOR_BINARY_MAKER(make_binary_gt, B_GT)
VANTOR_BINARY_MAKER(make_binary_bitwise_and, B_AND)
VANTOR_BINARY_MAKER(make_binary_bitwise_xor, B_XOR)
VANTOR_BINARY_MAKER(make_binary_bitwise_or, B_OR)
VANTOR_BINARY_MAKER(make_binary_logical_and, B_LOGICAL_AND)
VANTOR_BINARY_MAKER(make_binary_logical_or, B_LOGICAL_OR)
#undef VANTOR_BINARY_MAKER

Expression* make_trinary_cond(Expression* c, Expression* a, Expression* b) {
  return new Trinary_cond(c, a, b);
}
Expression* make_max_expression(Expression* l, Expression* r) {
  return new Max_min_expression(true, l, r);
}
Expression* make_min_expression(Expression* l, Expression* r) {
  return new Max_min_expression(false, l, r);
}
Expression* make_defined_expression(const char* name, size_t length) {
  return new Defined_expression(std::string(name, length));
}
Expression* make_sizeof_headers_expression() { return new Sizeof_headers_expression(); }
Expression* make_alignof_expression(const char* name, size_t length) {
  return new Section_expression(ALIGNOF_F, std::string(name, length));
}
Expression* make_sizeof_expression(const char* name, size_t length) {
  return new Section_expression(SIZEOF_F, std::string(name, length));
}
Expression* make_addr_expression(const char* name, size_t length) {
  return new Section_expression(ADDR_F, std::string(name, length));
}
Expression* make_loadaddr_expression(const char* name, size_t length) {
  return new Section_expression(LOADADDR_F, std::string(name, length));
}
Expression* make_constant_expression(const char* name, size_t length) {
  std::string n(name, length);
  if (n == "MAXPAGESIZE") return new Constant_expression(Constant_expression::MAXPAGESIZE);
  if (n == "COMMONPAGESIZE")
    return new Constant_expression(Constant_expression::COMMONPAGESIZE);
  // The error is reported while the tree is being built, and a usable node is still returned, so
  // the grammar never gets a null expression.
  expression_error(_("unknown constant %s"), n.c_str());
  return new Constant_expression(Constant_expression::MAXPAGESIZE);
}
Expression* make_absolute_expression(Expression* e) { return new Absolute_expression(e); }
Expression* make_align_expression(Expression* value, Expression* alignment) {
  return new Align_expression(value, alignment);
}
// Builds ALIGN(., max) + (. & (max - 1)). With dot at 0x12345 and max 0x1000 this is 0x13000 +
// 0x345 = 0x13345: the next page, at the same offset within it. The common operand plays no part
// and is deleted here, as this function owns its arguments.
Expression* make_data_segment_align_expression(Expression* max, Expression* common) {
  delete common;
  Expression* aligned = new Align_expression(new Dot_expression(), max);
  // The max tree belongs to the ALIGN node, so its second use goes through a Shared_operand; using
  // the pointer directly would delete it twice. Both uses sit in one tree and are destroyed
  // together.
  Expression* mask = make_binary_sub(new Shared_operand(max), make_integer_expression(1));
  return make_binary_add(aligned, make_binary_bitwise_and(new Dot_expression(), mask));
}
// The result is the second operand itself, with no node around it; the offset is not evaluated,
// just deleted so that it does not leak.
Expression* make_data_segment_relro_end_expression(Expression* offset, Expression* e) {
  delete offset;
  return e;
}
Expression* make_data_segment_end_expression(Expression* e) { return e; }
Expression* make_segment_start_expression(const char* name, size_t length, Expression* e) {
  return new Segment_start_expression(std::string(name, length), e);
}
// The caller keeps ownership of the target; deleting the returned node leaves it untouched.
Expression* make_expression_reference(const Expression* target) {
  return new Shared_operand(target);
}
Expression* make_assert_expression(Expression* e, const char* message, size_t length) {
  return new Assert_expression(e, std::string(message, length));
}

}  // namespace vantor
