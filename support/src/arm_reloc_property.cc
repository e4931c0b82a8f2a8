// The ARM relocation property table: one entry per code of the ABI's
// relocation table, made from the code's row (elf/arm_reloc_table.h) with
// the operation parsed once to learn its shape.
#include "elf/arm_reloc_property.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "elf/arm_reloc_table.h"

namespace elf {

namespace {

// Flushes stdout first, so that output written before the failure is not left behind the message.
void default_fail(const char* file, int line, const char* function) {
  fflush(stdout);
  fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
  exit(1);
}
Arm_reloc_fail_handler fail_handler = default_fail;

// The abort keeps the promise not to return even when an installed handler does.
[[noreturn]] void fail(const char* function) {
  fail_handler(__FILE__, __LINE__, function);
  abort();
}

// The constructor of Arm_reloc_properties casts a row's numbers straight to these enumerations.
static_assert(Arm_reloc_property::CAT_OBSOLETE == int{Arm_reloc_row::CAT_OBSOLETE} &&
                  Arm_reloc_property::CLS_MISC == int{Arm_reloc_row::CLS_MISC},
              "the rows count categories and classes as the properties do");

// The subtracted-base texts, in the enumeration's order from SUB_B_OF_S.
const char* const base_texts[] = {"( B S )", "( DELTA_B ( S ) )", "GOT_ORG", "P", "Pa", "TLS",
                                  "tp"};

bool is_leaf_named(const Arm_reloc_property::Operation_node* n, const char* name) {
  // The order of the tests matters: name() fails on an inner node.
  return n->is_leaf() && n->name() == name;
}

}  // namespace

// Calling an accessor on the wrong kind of node is an internal error, here and in the two below,
// rather than an empty result.
const std::string& Arm_reloc_property::Operation_node::name() const {
  if (!is_leaf_) fail("name");
  return name_;
}

size_t Arm_reloc_property::Operation_node::number_of_children() const {
  if (is_leaf_) fail("number_of_children");
  return children_.size();
}

const Arm_reloc_property::Operation_node* Arm_reloc_property::Operation_node::child(
    size_t i) const {
  if (is_leaf_ || i >= children_.size()) fail("child");
  return children_[i].get();
}

// Rebuilds the notation make_tree reads, with one space between tokens, so that a subtree can be
// compared with base_texts as a string.
std::string Arm_reloc_property::Operation_node::text() const {
  if (is_leaf_) return name_;
  std::string s = "(";
  for (const auto& c : children_) s += " " + c->text();
  return s + " )";
}

// Builds the tree with a stack. Finished nodes wait in nodes, and starts remembers where each open
// parenthesis began. For "( + S A )" the start is 0; the closing parenthesis gathers the three
// leaves from there on into one node, which takes their place.
std::unique_ptr<Arm_reloc_property::Operation_node> Arm_reloc_property::make_tree(
    const std::string& operation) {
  std::vector<std::unique_ptr<Operation_node>> nodes;
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos <= operation.size()) {
    size_t end = operation.find(' ', pos);
    if (end == std::string::npos) end = operation.size();
    std::string token = operation.substr(pos, end - pos);
    pos = end + 1;
    // Repeated spaces give empty tokens, which are passed over.
    if (token.empty()) continue;
    if (token == "(") {
      starts.push_back(nodes.size());
    } else if (token == ")") {
      if (starts.empty()) fail("make_tree");
      size_t start = starts.back();
      starts.pop_back();
      std::vector<std::unique_ptr<Operation_node>> children;
      for (size_t i = start; i < nodes.size(); ++i) children.push_back(std::move(nodes[i]));
      // Drops the places emptied by the moves, so that the new parent stands where its first child
      // was.
      nodes.resize(start);
      nodes.push_back(std::make_unique<Operation_node>(std::move(children)));
    } else {
      nodes.push_back(std::make_unique<Operation_node>(token));
    }
  }
  // Catches an unclosed parenthesis, an empty text and several expressions side by side.
  if (!starts.empty() || nodes.size() != 1) fail("make_tree");
  return std::move(nodes[0]);
}

Arm_reloc_property::Arm_reloc_property(unsigned code, const char* name, Reloc_category category,
                                       bool deprecated, Reloc_class insn_class,
                                       const std::string& operation, bool implemented,
                                       int group, bool overflow_checked, unsigned field_size,
                                       unsigned field_alignment)
    : code_(code),
      name_(name),
      category_(category),
      insn_class_(insn_class),
      group_(group),
      field_size_(field_size),
      field_alignment_(field_alignment),
      deprecated_(deprecated),
      implemented_(implemented),
      overflow_checked_(overflow_checked) {
  // The tree lives only until this call returns, so derive_facts stores flags and no pointers into
  // it. For NONE the facts keep their initial values.
  if (operation != "NONE") derive_facts(make_tree(operation).get());
}

// Peels the operation from the outside in, in a fixed order: a subtraction, the Thumb bit, the
// addend, a function of the symbol, then S itself. Each layer may be missing, but any other shape
// fails. For "( - ( | ( + S A ) T ) P )" it records base P, the Thumb bit and the addend, and ends
// at S.
void Arm_reloc_property::derive_facts(const Operation_node* n) {
  if (!n->is_leaf() && is_leaf_named(n->child(0), "-")) {
    std::string base = n->child(2)->text();
    size_t i = 0;
    while (i < std::size(base_texts) && base != base_texts[i]) ++i;
    if (i == std::size(base_texts)) fail("Arm_reloc_property");
    // The enumeration starts one above the array's index: P, at index 3, becomes 4.
    subtracted_base_ = static_cast<Subtracted_base>(i + 1);
    if (subtracted_base_ == SUB_B_OF_S) refers_to_segment_base_ = true;
    n = n->child(1);
  }
  if (!n->is_leaf() && is_leaf_named(n->child(0), "|")) {
    if (n->number_of_children() != 3 || !is_leaf_named(n->child(2), "T"))
      fail("Arm_reloc_property");
    or_thumb_bit_ = true;
    n = n->child(1);
  }
  if (!n->is_leaf() && is_leaf_named(n->child(0), "+")) {
    if (n->number_of_children() != 3 || !is_leaf_named(n->child(2), "A"))
      fail("Arm_reloc_property");
    adds_addend_ = true;
    n = n->child(1);
  }
  if (!n->is_leaf()) {
    // What is left must be a function of S alone. Module and DELTA_B are accepted but set no flag.
    if (!n->child(0)->is_leaf() || n->number_of_children() != 2 ||
        !is_leaf_named(n->child(1), "S"))
      fail("Arm_reloc_property");
    const std::string& f = n->child(0)->name();
    if (f == "B")
      refers_to_segment_base_ = true;
    else if (f == "GOT")
      refers_to_got_entry_ = true;
    else if (f == "PLT")
      refers_to_plt_entry_ = true;
    else if (f != "Module" && f != "DELTA_B")
      fail("Arm_reloc_property");
    n = n->child(1);
  }
  if (!is_leaf_named(n, "S")) fail("Arm_reloc_property");
  refers_to_symbol_ = true;
}

Arm_reloc_properties::Arm_reloc_properties() {
  for (const Arm_reloc_row& r : arm_reloc_rows) {
    // The code's place in the table stays null, which is what a lookup then returns.
    if (r.category == Arm_reloc_row::CAT_NONE) continue;
    // The place of a static or dynamic code is its field; the obsolete and
    // private codes have none.
    bool placed = r.category == Arm_reloc_row::CAT_STATIC || r.category == Arm_reloc_row::CAT_DYNAMIC;
    table_[r.code] = std::make_unique<Arm_reloc_property>(
        r.code, r.name, static_cast<Arm_reloc_property::Reloc_category>(r.category),
        (r.flags & Arm_reloc_row::DEPRECATED) != 0,
        static_cast<Arm_reloc_property::Reloc_class>(r.reloc_class),
        *r.operation() != 0 ? r.operation() : "NONE",
        (r.flags & Arm_reloc_row::UNIMPLEMENTED) == 0, r.group,
        (r.flags & Arm_reloc_row::OVERFLOW_CHECKED) != 0, placed ? arm_field_bytes(r.field) : 0,
        placed ? arm_field_alignment(r.field) : 1);
  }
  // A second index for quick lookup. Its pointers are borrowed from table_, so an entry there must
  // not be replaced while this one is in use.
  for (unsigned code = 0; code < 256; ++code) {
    const Arm_reloc_property* p = table_[code].get();
    if (p != nullptr && p->category() == Arm_reloc_property::CAT_STATIC && p->is_implemented())
      implemented_static_[code] = p;
  }
}

// Lets the class's members reach the file's own fail.
void Arm_reloc_properties::fail_code(const char* function) { fail(function); }

const Arm_reloc_property* Arm_reloc_properties::get_reloc_property(unsigned code) const {
  // A code above 255 is a caller's error and fails; one within range but without a property gives
  // null.
  if (code > 255) fail("get_reloc_property");
  return table_[code].get();
}

void set_arm_reloc_fail_handler(Arm_reloc_fail_handler handler) {
  // Null brings the default back.
  fail_handler = handler ? handler : default_fail;
}

const Arm_reloc_properties& arm_reloc_property_table() {
  // Built on the first call, and once only even if threads race for it. A malformed operation in
  // any row fails at that moment, so a handler has to be installed before then to receive it.
  static const Arm_reloc_properties table;
  return table;
}

}  // namespace elf
