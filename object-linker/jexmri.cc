// jex: MRI script commands.  Most commands only collect names and
// expressions; at the end of the first MRI script the lists become ordinary
// output section statements.
#define JEX_SOURCE_NAME "jexlang"

#include <cstring>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

// One node type serves all six lists. Each command fills only the field its list is about, and
// xcalloc leaves the rest null or false. The name pointer is stored as given, not copied, so the
// string must live until mri_build_sections has used it.
struct mri_section_entry {
  mri_section_entry* next;
  const char* name;
  const char* other_name;
  script_expr_node* address;
  script_expr_node* align;
  script_expr_node* subalign;
  bool loaded;
};

struct mri_list {
  mri_section_entry* first = nullptr;
};

// Everything the commands collect until mri_build_sections turns it into output sections. The
// aliases list is keyed by the input section name and keeps the output name in other_name.
struct mri_state {
  mri_list addresses, absolutes, order, aligns, subaligns, aliases;
  script_expr_node* base = nullptr;
  bool built = false;
};
mri_state mri;

// Removes every entry of the name, then appends a fresh one.
mri_section_entry* mri_add_entry(const char* name, mri_list* list) {
  // Walking the address of the link rather than the node lets the head be removed like any other
  // entry, and leaves link at the null tail where the new node goes. Adding A, B and then A again
  // gives B, A: the later command wins and also moves the name to the end.
  mri_section_entry** link = &list->first;
  while (*link) {
    if (strcmp((*link)->name, name) == 0)
      *link = (*link)->next;
    else
      link = &(*link)->next;
  }
  auto* e = (mri_section_entry*)xcalloc(1, sizeof(mri_section_entry));
  e->name = name;
  *link = e;
  return e;
}

mri_section_entry* find(mri_list* list, const char* name) {
  for (mri_section_entry* e = list->first; e; e = e->next)
    if (strcmp(e->name, name) == 0) return e;
  return nullptr;
}

void add_single_spec(const char* section) {
  auto* p = (section_pattern*)xcalloc(1, sizeof(section_pattern));
  p->name = section;
  add_section_spec(nullptr, p, false);
}

}  // namespace

void mri_add_order(const char* name) { mri_add_entry(name, &mri.order); }

void mri_add_public(const char* name, script_expr_node* exp) {
  add_assignment_statement(make_assign_node(name, exp, false));
}

// The comparison is case-sensitive. An unknown name is fatal, because %F makes the message printer
// exit once the text is out.
void mri_set_format(const char* name) {
  if (strcmp(name, "S") == 0)
    set_output_format("srec", nullptr, nullptr, true);
  else if (strcmp(name, "IEEE") == 0)
    set_output_format("ieee", nullptr, nullptr, true);
  else if (strcmp(name, "COFF") == 0)
    set_output_format("coff-m68k", nullptr, nullptr, true);
  else
    report_message("%P%F: unknown format type %s\n", name);
}

void mri_set_section_address(const char* name, script_expr_node* exp) {
  mri_add_entry(name, &mri.addresses)->address = exp;
}

void mri_set_align(const char* name, script_expr_node* exp) { mri_add_entry(name, &mri.aligns)->align = exp; }

void mri_set_subalign(const char* name, script_expr_node* exp) {
  mri_add_entry(name, &mri.subaligns)->subalign = exp;
}

void mri_add_absolute(const char* name) { mri_add_entry(name, &mri.absolutes); }

void mri_load_file(const char* name) {
  // A base address given before this command is dropped, so only one set after the last load
  // reaches the sections.
  mri.base = nullptr;
  add_input_file(name, lang_input_plain, nullptr);
}

void mri_set_output_name(const char* name) { lang_set_output_name(name, true); }

void mri_add_alias(const char* output_name, const char* input_name) {
  mri_add_entry(input_name, &mri.aliases)->other_name = output_name;
}

void mri_set_base(script_expr_node* exp) { mri.base = exp; }

void mri_list_command() { link_conf.map_filename = "-"; }

void mri_unknown_keyword(const char* word) {
  report_message("%P%F: unrecognised keyword in MRI style script '%s'\n", word);
}

// Does its work once; built blocks further calls until reset_mri_state clears it.
void mri_build_sections() {
  if (mri.built) return;
  // Addresses are merged into the order list first, because the final loop reads only that list. A
  // section with an address but no order entry is appended after the ordered ones.
  for (mri_section_entry* s = mri.addresses.first; s; s = s->next) {
    mri_section_entry* o = find(&mri.order, s->name);
    if (o)
      o->address = s->address;
    else
      mri_add_entry(s->name, &mri.order)->address = s->address;
  }
  if (mri.absolutes.first) {
    // Only the head pointer is copied, so both lists now share the same nodes. That holds because
    // no entry is added after this point.
    if (!mri.order.first) mri.order = mri.absolutes;
    // Once any absolute section is named, the others become noload. With the order .text, .data
    // and only .text absolute, .data is opened as section_type_noload.
    for (mri_section_entry* o = mri.order.first; o; o = o->next)
      if (find(&mri.absolutes, o->name)) o->loaded = true;
  } else if (!mri.order.first) {
    mri.built = true;
    return;
  } else {
    for (mri_section_entry* o = mri.order.first; o; o = o->next) o->loaded = true;
  }
  for (mri_section_entry* o = mri.order.first; o; o = o->next) {
    mri_section_entry* a = find(&mri.aligns, o->name);
    mri_section_entry* sa = find(&mri.subaligns, o->name);
    // The base outranks the section's own address, but only for the first section, since it is
    // cleared right after use. With neither, the section starts at the current location, ".".
    script_expr_node* address = mri.base ? mri.base : o->address ? o->address : make_name_node(NAME, ".");
    open_output_section(o->name, address, o->loaded ? section_type_normal : section_type_noload,
                        a ? a->align : nullptr, sa ? sa->subalign : nullptr, nullptr, 0, 0);
    mri.base = nullptr;
    add_single_spec(o->name);
    // Each input section aliased to this output name gets its own pattern, after the section's
    // own. An alias whose output name is not in the order list has no effect.
    for (mri_section_entry* al = mri.aliases.first; al; al = al->next)
      if (strcmp(al->other_name, o->name) == 0) add_single_spec(al->name);
    close_output_section(nullptr, default_region_name, nullptr, nullptr);
  }
  mri.built = true;
}

void reset_mri_state() { mri = mri_state(); }
