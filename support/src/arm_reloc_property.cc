// The ARM relocation property table: one row per code of the ABI's
// relocation table, with the operation parsed once to learn its shape.
#include "elf/arm_reloc_property.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "elf/elf.h"
#include "elf/reloc_names.h"

namespace elf {

namespace {

void default_fail(const char* file, int line, const char* function) {
  fflush(stdout);
  fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
  exit(1);
}
Arm_reloc_fail_handler fail_handler = default_fail;

[[noreturn]] void fail(const char* function) {
  fail_handler(__FILE__, __LINE__, function);
  abort();
}

// Inclusive code ranges.
struct Code_range {
  unsigned low, high;
};
using Ranges = std::initializer_list<Code_range>;

bool in(unsigned code, Ranges ranges) {
  for (const Code_range& r : ranges)
    if (code >= r.low && code <= r.high) return true;
  return false;
}

// The codes of the ABI's relocation table this table describes, 0 to
// R_ARM_THM_TLS_DESCSEQ32, named from the one ARM list.
constexpr unsigned described_codes = elf::R_ARM_THM_TLS_DESCSEQ32 + 1;
constexpr std::array<const char*, described_codes> reloc_names = [] {
  std::array<const char*, described_codes> names{};
  for (const elf::Reloc_name& r : elf::arm_reloc_names)
    if (r.type < described_codes) names[r.type] = r.name;
  return names;
}();
static_assert(std::find(reloc_names.begin(), reloc_names.end(), nullptr) == reloc_names.end(),
              "a described ARM relocation code without a name");

// The operation texts, each with the codes that use it.
struct Operation_row {
  const char* text;
  Ranges codes;
};

const Operation_row operation_rows[] = {
    {"( - ( | ( + S A ) T ) P )", {{1, 1}, {3, 3}, {10, 10}, {27, 30}, {42, 42}, {45, 45},
                                   {49, 49}, {51, 51}, {57, 61}}},
    {"( | ( + S A ) T )", {{2, 2}, {21, 22}, {43, 43}, {47, 47}}},
    {"( - ( + S A ) P )", {{4, 4}, {46, 46}, {50, 50}, {52, 52}, {56, 56}, {62, 69}, {102, 103}}},
    {"( + S A )", {{5, 8}, {44, 44}, {48, 48}, {55, 55}}},
    {"( - ( | ( + S A ) T ) ( B S ) )", {{9, 9}, {39, 39}, {70, 74}, {84, 84}, {86, 87}, {89, 89}}},
    {"( - ( + S A ) Pa )", {{11, 11}, {54, 54}}},
    {"( + ( DELTA_B S ) A )", {{12, 12}}},
    {"( Module S )", {{17, 17}}},
    {"( - ( + S A ) TLS )", {{18, 18}, {106, 106}, {109, 109}}},
    {"( - ( + S A ) tp )", {{19, 19}, {108, 108}, {110, 110}}},
    {"( + ( B S ) A )", {{23, 23}, {31, 31}}},
    {"( - ( | ( + S A ) T ) GOT_ORG )", {{24, 24}}},
    {"( - ( + ( B S ) A ) P )", {{25, 25}}},
    {"( - ( + ( GOT S ) A ) GOT_ORG )", {{26, 26}, {97, 97}, {111, 111}}},
    {"( - ( + S A ) ( B S ) )", {{35, 37}, {75, 83}, {85, 85}, {88, 88}}},
    {"( - ( | ( + S A ) T ) Pa )", {{53, 53}}},
    {"( + ( PLT S ) A )", {{94, 94}}},
    {"( + ( GOT S ) A )", {{95, 95}}},
    {"( - ( + ( GOT S ) A ) P )", {{96, 96}, {104, 105}, {107, 107}}},
    {"( - ( + S A ) GOT_ORG )", {{98, 98}}},
};

std::string operation_of(unsigned code) {
  for (const Operation_row& row : operation_rows)
    if (in(code, row.codes)) return row.text;
  return "NONE";
}

Arm_reloc_property::Reloc_category category_of(unsigned code) {
  if (in(code, {{0, 11}, {24, 31}, {35, 111}, {129, 130}})) return Arm_reloc_property::CAT_STATIC;
  if (in(code, {{12, 13}, {17, 23}})) return Arm_reloc_property::CAT_DYNAMIC;
  if (in(code, {{112, 127}})) return Arm_reloc_property::CAT_PRIVATE;
  return Arm_reloc_property::CAT_OBSOLETE;
}

Arm_reloc_property::Reloc_class class_of(unsigned code) {
  if (in(code, {{2, 3}, {5, 5}, {8, 9}, {12, 13}, {17, 19}, {21, 26}, {31, 31}, {39, 39},
                {42, 42}, {55, 56}, {90, 90}, {94, 96}, {100, 101}, {104, 108}}))
    return Arm_reloc_property::CLS_DATA;
  if (in(code, {{1, 1}, {4, 4}, {6, 6}, {27, 29}, {35, 37}, {43, 46}, {57, 86}, {91, 92},
                {97, 98}, {109, 111}}))
    return Arm_reloc_property::CLS_ARM;
  if (in(code, {{7, 7}, {11, 11}, {52, 52}, {102, 103}, {129, 129}}))
    return Arm_reloc_property::CLS_THUMB16;
  if (in(code, {{10, 10}, {30, 30}, {47, 51}, {53, 54}, {87, 89}, {93, 93}, {130, 130}}))
    return Arm_reloc_property::CLS_THUMB32;
  if (in(code, {{0, 0}, {20, 20}, {38, 38}, {40, 41}, {99, 99}})) return Arm_reloc_property::CLS_MISC;
  return Arm_reloc_property::CLS_NONE;
}

int group_of(unsigned code) {
  if (in(code, {{4, 4}, {57, 58}, {64, 64}, {67, 67}, {70, 71}, {75, 75}, {78, 78}, {81, 81}}))
    return 0;
  if (in(code, {{59, 60}, {62, 62}, {65, 65}, {68, 68}, {72, 73}, {76, 76}, {79, 79}, {82, 82}}))
    return 1;
  if (in(code, {{61, 61}, {63, 63}, {66, 66}, {69, 69}, {74, 74}, {77, 77}, {80, 80}, {83, 83}}))
    return 2;
  return -1;
}

bool deprecated(unsigned code) {
  return in(code, {{1, 1}, {27, 27}, {35, 37}, {39, 39}, {100, 101}});
}

bool implemented(unsigned code) {
  return !in(code, {{9, 9}, {14, 16}, {32, 37}, {39, 39}, {56, 56}, {91, 95}, {97, 99},
                    {109, 130}});
}

bool overflow_checked(unsigned code) {
  return in(code, {{1, 1}, {4, 8}, {10, 11}, {27, 30}, {37, 37}, {42, 42}, {44, 44}, {46, 46},
                   {51, 54}, {58, 58}, {60, 69}, {71, 71}, {73, 83}, {85, 86}, {89, 89},
                   {91, 93}, {97, 98}, {102, 103}, {109, 111}, {129, 130}});
}

// The subtracted-base texts, in the enumeration's order from SUB_B_OF_S.
const char* const base_texts[] = {"( B S )", "( DELTA_B ( S ) )", "GOT_ORG", "P", "Pa", "TLS",
                                  "tp"};

bool is_leaf_named(const Arm_reloc_property::Operation_node* n, const char* name) {
  return n->is_leaf() && n->name() == name;
}

}  // namespace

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

std::string Arm_reloc_property::Operation_node::text() const {
  if (is_leaf_) return name_;
  std::string s = "(";
  for (const auto& c : children_) s += " " + c->text();
  return s + " )";
}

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
    if (token.empty()) continue;
    if (token == "(") {
      starts.push_back(nodes.size());
    } else if (token == ")") {
      if (starts.empty()) fail("make_tree");
      size_t start = starts.back();
      starts.pop_back();
      std::vector<std::unique_ptr<Operation_node>> children;
      for (size_t i = start; i < nodes.size(); ++i) children.push_back(std::move(nodes[i]));
      nodes.resize(start);
      nodes.push_back(std::make_unique<Operation_node>(std::move(children)));
    } else {
      nodes.push_back(std::make_unique<Operation_node>(token));
    }
  }
  if (!starts.empty() || nodes.size() != 1) fail("make_tree");
  return std::move(nodes[0]);
}

Arm_reloc_property::Arm_reloc_property(unsigned code, const char* name, Reloc_category category,
                                       bool deprecated, Reloc_class insn_class,
                                       const std::string& operation, bool implemented,
                                       int group, bool overflow_checked)
    : code_(code),
      name_(name),
      category_(category),
      insn_class_(insn_class),
      group_(group),
      deprecated_(deprecated),
      implemented_(implemented),
      overflow_checked_(overflow_checked) {
  if (category == CAT_STATIC) {
    switch (insn_class) {
      case CLS_DATA: field_size_ = code == 8 ? 1 : code == 5 ? 2 : 4; break;
      case CLS_ARM: field_size_ = 4, field_alignment_ = 4; break;
      case CLS_THUMB16: field_size_ = 2, field_alignment_ = 2; break;
      case CLS_THUMB32: field_size_ = 4, field_alignment_ = 2; break;
      case CLS_MISC:
        if (code == 40) field_size_ = 4, field_alignment_ = 4;
        break;
      default: fail("Arm_reloc_property");
    }
  } else if (category == CAT_DYNAMIC && code != 20) {
    field_size_ = 4, field_alignment_ = 4;
  }
  if (operation != "NONE") derive_facts(make_tree(operation).get());
}

void Arm_reloc_property::derive_facts(const Operation_node* n) {
  if (!n->is_leaf() && is_leaf_named(n->child(0), "-")) {
    std::string base = n->child(2)->text();
    size_t i = 0;
    while (i < std::size(base_texts) && base != base_texts[i]) ++i;
    if (i == std::size(base_texts)) fail("Arm_reloc_property");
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
  for (unsigned code = 0; code < std::size(reloc_names); ++code)
    table_[code] = std::make_unique<Arm_reloc_property>(
        code, reloc_names[code], category_of(code), deprecated(code), class_of(code),
        operation_of(code), implemented(code), group_of(code), overflow_checked(code));
  for (unsigned code = 0; code < 256; ++code) {
    const Arm_reloc_property* p = table_[code].get();
    if (p != nullptr && p->category() == Arm_reloc_property::CAT_STATIC && p->is_implemented())
      implemented_static_[code] = p;
  }
}

void Arm_reloc_properties::fail_code(const char* function) { fail(function); }

const Arm_reloc_property* Arm_reloc_properties::get_reloc_property(unsigned code) const {
  if (code > 255) fail("get_reloc_property");
  return table_[code].get();
}

void set_arm_reloc_fail_handler(Arm_reloc_fail_handler handler) {
  fail_handler = handler ? handler : default_fail;
}

const Arm_reloc_properties& arm_reloc_property_table() {
  static const Arm_reloc_properties table;
  return table;
}

}  // namespace elf
