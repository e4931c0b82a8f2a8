// Script expressions: trees built once by the script grammar and evaluated
// any number of times, with 64-bit unsigned values that are absolute or
// relative to an output section.
#ifndef VANTOR_EXPRESSION_H
#define VANTOR_EXPRESSION_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace vantor {

class Global_symbol_table;
class Output_layout;
class Output_section;

struct Expression_context {
  const Global_symbol_table* symtab;
  const Output_layout* layout;
  bool check_assertions;
  bool dot_available;
  uint64_t dot_value;
  Output_section* dot_section;
  Output_section** result_section;
  uint64_t* result_alignment;
  unsigned char* result_type;
  unsigned char* result_visibility;
  unsigned char* result_nonvis;
  bool* valid;
};

class Expression {
 public:
  Expression() = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;
  virtual ~Expression() = default;

  virtual void print(std::ostream& out) const = 0;
  virtual uint64_t value(const Expression_context* context) const = 0;
  virtual void mark_referenced_symbols(Global_symbol_table*) const {}

  uint64_t eval_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                          bool check_assertions, bool dot_available, uint64_t dot_value,
                          Output_section* dot_section, Output_section** result_section,
                          uint64_t* result_alignment, unsigned char* result_type,
                          unsigned char* result_visibility, unsigned char* result_nonvis,
                          bool section_dot_assignment, bool* valid) const;
  uint64_t eval_without_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                            bool check_assertions) const;
  uint64_t eval_at_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                       bool check_assertions, uint64_t dot_value, Output_section* dot_section,
                       Output_section** result_section, uint64_t* result_alignment,
                       bool section_dot_assignment) const;

  // An evaluation before addresses are known that reports nothing (the
  // real one does): the output section the value will move with, and
  // whether the value is complete already (no message held back, nothing
  // waiting for an address); with `visibility`, the visibility that a bare
  // symbol reference hands on (left alone otherwise).
  bool trial_eval(const Global_symbol_table* symtab, const Output_layout* layout,
                  uint64_t* value, Output_section** section,
                  unsigned char* visibility = nullptr) const;

  std::string to_string() const;

  // The number of operator nodes on the longest path down from this one.
  // Evaluating, printing and destroying a tree recurse that deep, so the
  // grammar refuses trees deeper than max_depth.
  unsigned depth() const { return depth_; }
  static constexpr unsigned max_depth = 10000;

 protected:
  // An operator node lies one level above its deepest operand.
  void set_depth_above(const Expression* a, const Expression* b = nullptr,
                       const Expression* c = nullptr) {
    unsigned d = a->depth_;
    if (b != nullptr && b->depth_ > d) d = b->depth_;
    if (c != nullptr && c->depth_ > d) d = c->depth_;
    depth_ = d + 1;
  }
  // An operand evaluated with the context's dot and validity.
  static uint64_t eval_operand(const Expression_context* context, const Expression* operand,
                               Output_section** section, uint64_t* alignment);

 private:
  unsigned depth_ = 0;
};

// Constructors called by the grammar; names are copied.
Expression* make_integer_expression(uint64_t value);
Expression* make_symbol_expression(const char* name, size_t length);
Expression* make_unary_minus(Expression* e);
Expression* make_unary_logical_not(Expression* e);
Expression* make_unary_bitwise_not(Expression* e);
Expression* make_binary_mult(Expression* l, Expression* r);
Expression* make_binary_div(Expression* l, Expression* r);
Expression* make_binary_mod(Expression* l, Expression* r);
Expression* make_binary_add(Expression* l, Expression* r);
Expression* make_binary_sub(Expression* l, Expression* r);
Expression* make_binary_lshift(Expression* l, Expression* r);
Expression* make_binary_rshift(Expression* l, Expression* r);
Expression* make_binary_eq(Expression* l, Expression* r);
Expression* make_binary_ne(Expression* l, Expression* r);
Expression* make_binary_le(Expression* l, Expression* r);
Expression* make_binary_ge(Expression* l, Expression* r);
Expression* make_binary_lt(Expression* l, Expression* r);
Expression* make_binary_gt(Expression* l, Expression* r);
Expression* make_binary_bitwise_and(Expression* l, Expression* r);
Expression* make_binary_bitwise_xor(Expression* l, Expression* r);
Expression* make_binary_bitwise_or(Expression* l, Expression* r);
Expression* make_binary_logical_and(Expression* l, Expression* r);
Expression* make_binary_logical_or(Expression* l, Expression* r);
Expression* make_trinary_cond(Expression* c, Expression* a, Expression* b);
Expression* make_max_expression(Expression* l, Expression* r);
Expression* make_min_expression(Expression* l, Expression* r);
Expression* make_defined_expression(const char* name, size_t length);
Expression* make_sizeof_headers_expression();
Expression* make_alignof_expression(const char* name, size_t length);
Expression* make_sizeof_expression(const char* name, size_t length);
Expression* make_addr_expression(const char* name, size_t length);
Expression* make_loadaddr_expression(const char* name, size_t length);
Expression* make_constant_expression(const char* name, size_t length);
Expression* make_absolute_expression(Expression* e);
Expression* make_align_expression(Expression* value, Expression* alignment);
Expression* make_data_segment_align_expression(Expression* max, Expression* common);
Expression* make_data_segment_relro_end_expression(Expression* offset, Expression* e);
Expression* make_data_segment_end_expression(Expression* e);
Expression* make_segment_start_expression(const char* name, size_t length, Expression* e);
// A second use of a tree that something else owns.
Expression* make_expression_reference(const Expression* target);
Expression* make_assert_expression(Expression* e, const char* message, size_t length);

}  // namespace vantor

#endif
