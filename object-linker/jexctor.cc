// Constructor and destructor sets: elements recorded while inputs load
// become, once, statements of the constructor list: an aligned table of
// the element count, the elements and a zero.
#define JEX_SOURCE_NAME "jexmain"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

struct set_element {
  const char* name;
  ozmo_section* section;
  ozmo_vma value;
};

// One set symbol and its elements. Records are added at the head of sets, so the tables come out
// with the latest set first. code is the reloc kind that all its elements share.
struct set_record {
  set_record* next;
  ozmo_link_hash_entry* symbol;
  ozmo_reloc_code code;
  std::vector<set_element> elements;
};

set_record* sets;
bool sets_built;

}  // namespace

// Adds one element to the set of h, which is made on first use. An element with another reloc
// code, or from a file of another target than the first element's, is reported and left out. The
// target test is passed over when either section has no owner.
void add_set_element(ozmo_link_hash_entry* h, ozmo_reloc_code code, const char* name, ozmo_section* section,
                     ozmo_vma value) {
  set_record* set = sets;
  while (set && set->symbol != h)
    set = set->next;
  if (!set) {
    set = new set_record{sets, h, code, {}};
    sets = set;
  } else if (set->code != code) {
    report_message("%P%X: Different relocs used in set %s\n", h->root.string);
    return;
  } else if (!set->elements.empty() && section->owner && set->elements[0].section->owner &&
             strcmp(ozmo_get_target(section->owner), ozmo_get_target(set->elements[0].section->owner)) != 0) {
    report_message("%P%X: Different object file formats composing set %s\n", h->root.string);
    return;
  }
  set->elements.push_back({name ? xstrdup(name) : nullptr, section, value});
}

int constructor_priority(const char* name) {
  if (!name)
    return -1;
  const char* t = name;
  while (*t == '_')
    ++t;
  if (strncmp(t, "GLOBAL_", 7) != 0 || strlen(t) < 11)
    return -1;
  if (t[7] != t[9] || (t[8] != 'I' && t[8] != 'D') || !isdigit(static_cast<unsigned char>(t[10])))
    return -1;
  return static_cast<int>(strtoul(t + 10, nullptr, 10));
}

void build_constructor_sets() {
  if (sets_built)
    return;
  sets_built = true;
  // Higher numbers go first and elements without a priority last: 200, 100, -1. The stable sort
  // keeps the load order among equals.
  if (sort_constructors)
    for (set_record* s = sets; s; s = s->next)
      std::stable_sort(s->elements.begin(), s->elements.end(), [](const set_element& a, const set_element& b) {
        return constructor_priority(a.name) > constructor_priority(b.name);
      });
  init_list(&constructor_list);
  // Statements added from here to pop_stat_ptr land in constructor_list, so a set that can't be
  // built must continue and not return.
  push_stat_ptr(&constructor_list);
  bool header_printed = false;
  for (set_record* s = sets; s; s = s->next) {
    // A symbol that already has a definition gets no table, as the assignment below would define
    // it again.
    if (s->symbol->type == ozmo_link_hash_defined || s->symbol->type == ozmo_link_hash_defweak)
      continue;
    const char* set_name = s->symbol->root.string;
    const ozmo_reloc_howto* howto = ozmo_reloc_type_lookup(output_file_handle, s->code);
    if (!howto) {
      // Relocatable output has to carry the reloc itself, so the output format must know it. In a
      // final link the howto gives just the size and signedness of the data, so the one from the
      // first element's format will do.
      if (link_is_relocatable()) {
        report_message("%P%X: %s does not support reloc %s for set %s\n", ozmo_get_target(output_file_handle),
                       ozmo_get_reloc_code_name(s->code), set_name);
        continue;
      }
      ozmo_section* first = s->elements.empty() ? nullptr : s->elements[0].section;
      howto = first && first->owner ? ozmo_reloc_type_lookup(first->owner, s->code) : nullptr;
      if (!howto) {
        if (first && first->owner)
          report_message("%P%X: %s does not support reloc %s for set %s\n", ozmo_get_target(first->owner),
                         ozmo_get_reloc_code_name(s->code), set_name);
        else
          report_message("%P%X: Special section %s does not support reloc %s for set %s\n",
                         first ? first->name : "*ABS*", ozmo_get_reloc_code_name(s->code), set_name);
        continue;
      }
    }
    unsigned size = ozmo_get_reloc_size(howto);
    int kind;
    switch (size) {
      case 1:
        kind = BYTE;
        break;
      case 2:
        kind = SHORT;
        break;
      case 4:
        kind = LONG;
        break;
      case 8:
        kind = howto->complain_on_overflow == complain_overflow_signed ? SQUAD : QUAD;
        break;
      default:
        report_message("%P%X: Unsupported size %d for set %s\n", static_cast<int>(size), set_name);
        kind = LONG;
        size = 4;
    }
    // Lays out the table. For 4-byte entries and three elements that is an aligned start marked by
    // set_name, the count 3, three values and a 0, 20 bytes in all.
    add_assignment_statement(make_assign_node(".", make_unary_node(ALIGN_K, make_int_node(size)), false));
    add_assignment_statement(make_assign_node(set_name, make_name_node(NAME, "."), false));
    add_data_statement(kind, make_int_node(static_cast<uint32_t>(s->elements.size())));
    for (const set_element& e : s->elements) {
      if (link_conf.map_file) {
        if (!header_printed) {
          print_to_map("\nSet                 Symbol\n\n");
          header_printed = true;
        }
        print_to_map("%s", set_name);
        size_t len = strlen(set_name);
        // The symbol column starts at 20: a set name of 5 characters gets 15 spaces, one of 19 a
        // new line and 20 spaces.
        if (len > 18) {
          map_put_newline();
          len = 0;
        }
        while (len++ < 20)
          map_put_space();
        if (e.name)
          print_to_map("%T\n", e.name);
        else
          print_to_map("%G\n", e.section->owner, e.section, e.value);
      }
      // The absolute section is shared by everything absolute, so no flag is set on it.
      if (!ozmo_is_abs_section(e.section))
        e.section->flags |= OZMO_SEC_KEEP;
      if (link_is_relocatable())
        add_reloc_statement(s->code, howto, e.section, e.name, make_int_node(static_cast<uint32_t>(e.value)));
      else
        add_data_statement(kind, make_section_value_node(e.section, static_cast<uint32_t>(e.value)));
    }
    add_data_statement(kind, make_int_node(0));
  }
  pop_stat_ptr();
}
