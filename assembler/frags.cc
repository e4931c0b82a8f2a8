// Frags, sections and subsections.
#include <cstdlib>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

// Stores assembled output as section chains: each section has a list of chains ordered by
// subsection number, and each chain is a linked run of fragments whose tail is open for appending.
// Bytes go into current_frag; closing a variable part or an alignment ends that fragment and links
// a new one behind it. The absolute section has no chain, so only abs_section_offset moves there.
// The current section, subsection, chain and fragment are shared globals that subsection_enter
// changes together. Run subsections_begin first, since the other functions compare against the
// pseudo sections it creates.
std::vector<section_info*> section_list;
section_ref current_section;
int current_subsection;
section_ref absolute_section, undefined_section, common_section, register_section, expression_section, text_section,
    data_section, bss_section;
frag_block* current_frag;
frag_chain* current_frag_chain;
frag_block zero_address_frag;
frag_block predefined_symbols_frag;
address_word abs_section_offset;
symbol_entry* mri_common_symbol;

// Holds the place of the open fragment until a subsection is entered; frag_new asserts that this
// one is never closed.
static frag_block dummy_frag;
static unsigned long frag_count;

unsigned long frag_count_get() { return frag_count; }
void frag_count_clear() { frag_count = 0; }

void frags_begin() {
  zero_address_frag.kind = fk_fill;
  predefined_symbols_frag.kind = fk_fill;
}

section_ref make_pseudo_section(const char* name) {
  section_ref s = new section_info;
  s->name = name;
  s->pseudo = true;
  return s;
}

// Leaves the assembler in the absolute section with no chain, so data reserved before a section is
// entered is reported and goes to text_section.
void subsections_begin() {
  absolute_section = make_pseudo_section("*ABS*");
  undefined_section = make_pseudo_section("*UND*");
  common_section = make_pseudo_section("*COM*");
  common_section->flags = OZMO_SEC_IS_COMMON;
  dummy_frag.kind = fk_dummy;
  current_frag = &dummy_frag;
  current_frag_chain = nullptr;
  current_section = absolute_section;
}

// Compares by identity with the special sections, not by name or by the pseudo flag; null is not
// ordinary.
bool section_is_ordinary(section_ref s) {
  return s && s != absolute_section && s != undefined_section && s != register_section && s != expression_section &&
         s != common_section;
}

// True for sections that take up memory but have neither load nor contents flags. A section fresh
// from section_by_name lacks the alloc flag, so it fails here until its flags are set.
bool section_is_space_only(section_ref s) {
  return s && !s->pseudo && (s->flags & OZMO_SEC_ALLOC) && !(s->flags & OZMO_SEC_LOAD) && !(s->flags & OZMO_SEC_HAS_CONTENTS);
}

static frag_block* new_frag() {
  frag_block* f = new frag_block;
  ++frag_count;
  f->file = current_position(&f->line);
  f->listing = listing_current();
  return f;
}

// Doubles from 256 until the request fits: with capacity 256, 250 written and n = 300, 512 is
// below 550, so 1024 is taken. Growth may move the contents, so a pointer into the open fragment
// holds only until the next reservation.
static void frag_grow_storage(frag_block* f, size_t n) {
  if (f->written + n <= f->capacity) return;
  size_t want = f->capacity ? f->capacity * 2 : 256;
  while (want < f->written + n) {
    if (want > ((size_t)1 << 40)) report_fatal("can't extend frag %lu chars", (unsigned long)n);
    want *= 2;
  }
  f->contents = static_cast<char*>(xrealloc(f->contents, want));
  f->capacity = want;
}

// Closes the open fragment and starts another. The last old_variable bytes belong to its variable
// part and are left out of fixed_size: 10 written with old_variable 4 gives 6.
void frag_new(size_t old_variable) {
  kesh_assert(current_frag->kind != fk_dummy);
  current_frag->fixed_size = (address_word)(current_frag->written - old_variable);
  frag_block* f = new_frag();
  current_frag->next = f;
  current_frag = f;
  // The chain's tail must stay the open fragment; subsection_enter asserts this when leaving the
  // chain.
  if (current_frag_chain) current_frag_chain->last = f;
}

// Reports data in the wrong place and then repairs the state, by entering text or dropping the
// common symbol, so callers can go on writing whatever it returns.
static bool data_allowed_here() {
  if (!current_frag_chain || current_section == absolute_section) {
    report_error("attempt to allocate data in absolute section");
    subsection_enter(text_section, 0);
    return false;
  }
  if (mri_common_symbol) {
    report_error("attempt to allocate data in common section");
    mri_common_symbol = nullptr;
    return false;
  }
  return true;
}

char* frag_reserve_bytes(size_t n) {
  // An empty request only yields the current write position, so it raises no error for an open
  // common symbol.
  if (n == 0 && current_frag_chain && current_section != absolute_section) return current_frag->contents + current_frag->written;
  data_allowed_here();
  frag_grow_storage(current_frag, n);
  char* p = current_frag->contents + current_frag->written;
  current_frag->written += n;
  // Keeps the open fragment's size current, so it can be measured before frag_new closes it.
  current_frag->fixed_size = (address_word)current_frag->written;
  return p;
}

// Turns the last max_size bytes of the open fragment into its variable part, then starts a new
// fragment. Returns the start of those bytes for the caller to fill.
static char* close_variable(bool in_place, int kind, size_t max_size, size_t variable_size, int subtype,
                            symbol_entry* symbol, offset_word offset, char* opcode) {
  if (!in_place) {
    data_allowed_here();
    frag_grow_storage(current_frag, max_size);
    current_frag->written += max_size;
  }
  frag_block* f = current_frag;
  // Counting back from the end finds the bytes whether they were reserved just above or earlier by
  // the caller.
  char* variable = f->contents + f->written - max_size;
  f->variable_size = (address_word)variable_size;
  f->kind = kind;
  f->subtype = subtype;
  f->symbol = symbol;
  f->offset = offset;
  f->opcode = opcode;
  arm_frag_record_mode(f, max_size);
  // Replaces the position taken when the fragment was opened with that of the statement making the
  // variable part.
  f->file = current_position(&f->line);
  frag_new(max_size);
  return variable;
}

char* frag_close_variable(int kind, size_t max_size, size_t variable_size, int subtype, symbol_entry* symbol,
                          offset_word offset, char* opcode) {
  return close_variable(false, kind, max_size, variable_size, subtype, symbol, offset, opcode);
}

// The caller must already have written max_size bytes at the end of the open fragment; neither
// room nor section is checked here.
char* frag_close_variable_in_place(int kind, size_t max_size, size_t variable_size, int subtype,
                                   symbol_entry* symbol, offset_word offset, char* opcode) {
  return close_variable(true, kind, max_size, variable_size, subtype, symbol, offset, opcode);
}

// With offset and variable_size zero, the size formula fixed_size + offset * variable_size leaves
// just the fixed bytes.
void frag_make_plain_fill(frag_block* f) {
  f->kind = fk_fill;
  f->offset = 0;
  f->variable_size = 0;
}

size_t frag_room_left() { return current_frag->capacity - current_frag->written; }

void frag_pad_to_alignment(int power, int fill, int maximum) {
  if (current_section == absolute_section) {
    address_word mask = ((address_word)1 << power) - 1;
    // Rounds up to a multiple of 2^power: offset 13 with power 3 has mask 7 and gives 16. That
    // skips 3 bytes, so a maximum of 2 leaves the offset at 13, while 0 means no limit.
    address_word next = (abs_section_offset + mask) & ~mask;
    if (maximum == 0 || next - abs_section_offset <= (address_word)maximum) abs_section_offset = next;
    return;
  }
  // The padding is not worked out yet: the fragment records the power as its offset, the limit as
  // its subtype and one fill byte as its variable part.
  char* p = frag_close_variable(fk_align, 1, 1, maximum, nullptr, power, nullptr);
  *p = (char)fill;
}

void frag_pad_to_alignment_with_pattern(int power, const char* pattern, int length, int maximum) {
  if (current_section == absolute_section) {
    // No bytes are stored in the absolute section, so the pattern plays no part.
    frag_pad_to_alignment(power, 0, maximum);
    return;
  }
  char* p = frag_close_variable(fk_align, (size_t)length, (size_t)length, maximum, nullptr, power, nullptr);
  memcpy(p, pattern, (size_t)length);
}

void frag_pad_code_to_alignment(int power, int maximum) {
  if (current_section == absolute_section) {
    frag_pad_to_alignment(power, 0, maximum);
    return;
  }
  // A code-alignment frag holds at most 63 bytes of padding.
  if (maximum >= 64) report_fatal("alignments greater than %d bytes not supported in .text sections.", 64);
  // Reserves all 63 bytes now, although variable_size is 1 and just the first byte is set here.
  char* p = frag_close_variable(fk_align_code, 63, 1, maximum, nullptr, power, nullptr);
  *p = 0;
}

// Outside the absolute section the offset counts from the start of current_frag, not of the
// section, so it means something only together with that fragment.
address_word frag_current_offset() {
  if (current_section == absolute_section) return abs_section_offset;
  return (address_word)current_frag->written;
}

void frag_append_byte(int byte) {
  char* p = frag_reserve_bytes(1);
  *p = (char)byte;
}

// Finds the distance from the start of first to the start of second if each fragment between is a
// plain fill. An 8-byte fragment followed by one with 3 repeats of 4 bytes gives 20; swapping the
// arguments gives -20. When it returns false, distance is untouched.
bool frag_distance_is_fixed(const frag_block* first, const frag_block* second, offset_word* distance) {
  if (first == second) {
    *distance = 0;
    return true;
  }
  offset_word d = 0;
  for (const frag_block* f = first; f; f = f->next) {
    if (f == second) {
      *distance = d;
      return true;
    }
    if (f->kind != fk_fill) break;
    d += (offset_word)(f->fixed_size + f->offset * f->variable_size);
    // Tested after the match above, so the open fragment can itself be the target.
    if (f == current_frag) break;
  }
  d = 0;
  for (const frag_block* f = second; f; f = f->next) {
    if (f == first) {
      *distance = -d;
      return true;
    }
    if (f->kind != fk_fill) break;
    d += (offset_word)(f->fixed_size + f->offset * f->variable_size);
    if (f == current_frag) break;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Sections and subsections.

void section_make_current(section_ref section, int number) {
  // Changes just the recorded place; the chain and the open fragment stay as they were, unlike in
  // subsection_enter.
  current_section = section;
  current_subsection = number;
}

void subsection_enter(section_ref section, int number) {
  if (current_frag_chain) {
    kesh_assert(current_frag_chain->last == current_frag);
    current_frag_chain->saved_frag = current_frag;
  }
  current_section = section;
  current_subsection = number;
  section->entered = true;
  // Walks the links rather than the nodes, so one assignment inserts at the head, middle or end.
  // With chains 0 and 2, entering 1 stops at the link to 2 and puts the new chain before it.
  frag_chain** link = &section->chains;
  while (*link && (*link)->subsection < number) link = &(*link)->next;
  frag_chain* chain = *link;
  if (!chain || chain->subsection != number) {
    chain = new frag_chain;
    chain->subsection = number;
    chain->section = section;
    chain->next = *link;
    *link = chain;
    // A new chain gets an empty fragment at once, so first and last are set before anything is
    // written.
    frag_block* f = new_frag();
    chain->first = chain->last = f;
    chain->saved_frag = f;
  }
  current_frag_chain = chain;
  current_frag = chain->last;
  mri_common_symbol = nullptr;
}

void switch_to_subsection(section_ref section, int number) {
  // The chain is checked too, because current_section can change while current_frag_chain still
  // belongs to another section.
  if (section == current_section && number == current_subsection && current_frag_chain && current_frag_chain->section == section) {
    mri_common_symbol = nullptr;
    return;
  }
  if (section == absolute_section) {
    // Chain and open fragment are kept while in the absolute section, so the assertion in
    // subsection_enter still holds on the way out.
    if (current_frag_chain) current_frag_chain->saved_frag = current_frag;
    current_section = absolute_section;
    current_subsection = number;
    return;
  }
  subsection_enter(section, number);
}

section_ref section_by_name(const char* name, bool force_new) {
  // The current section is tried before the list, so when several share a name, the one being
  // filled is found rather than the oldest.
  if (!force_new && current_section && current_section->name == name && !current_section->pseudo) return current_section;
  if (!force_new)
    for (section_ref s : section_list)
      if (s->name == name) return s;
  section_ref s = new section_info;
  s->name = name;
  // The index is the position in section_list, so it must be taken before the push.
  s->index = (int)section_list.size();
  s->flags = OZMO_SEC_RELOC | OZMO_SEC_READONLY;
  section_list.push_back(s);
  return s;
}

section_ref section_enter_by_name(const char* name, int number) {
  section_ref s = section_by_name(name, false);
  subsection_enter(s, number);
  return s;
}

section_ref section_enter_new_by_name(const char* name, int number) {
  section_ref s = section_by_name(name, true);
  subsection_enter(s, number);
  return s;
}

// Makes the symbol on first use and caches it in the section.
symbol_entry* section_symbol(section_ref section) {
  if (section->section_sym) return section->section_sym;
  symbol_entry* s;
  if (section == absolute_section) {
    s = symbol_create("*ABS*", absolute_section, 0, &zero_address_frag);
    s->object_flags = OZMO_SYM_SECTION_SYM;
    section->section_sym = s;
    return s;
  }
  if (symbols_locked) {
    s = symbol_create(section->name.c_str(), section, 0, &zero_address_frag);
  } else {
    s = symbol_lookup_exact(section->name.c_str());
    // A symbol of the same name is reused only if it is attached and either undefined or already
    // in this section; otherwise the section gets a new one beside it.
    if (!s || (s->section != section && s->section != undefined_section) || s->detached) {
      s = symbol_new(section->name.c_str(), section, 0, &zero_address_frag);
    } else if (s->section == undefined_section) {
      s->section = section;
      s->frag = &zero_address_frag;
    }
  }
  // A reused symbol may have been marked global or weak; a section symbol is made local.
  s->object_flags = (s->object_flags & ~(OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) | OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM;
  s->section = section;
  s->flags |= SYMF_RESOLVED;
  section->section_sym = s;
  return s;
}

bool section_is_code(section_ref section) { return section->flags & OZMO_SEC_CODE; }

// Counts fixed bytes, so a section holding just an alignment request is reported as having none.
bool section_has_contents(section_ref section) {
  for (frag_chain* c = section->chains; c; c = c->next)
    for (frag_block* f = c->first; f; f = f->next)
      if (f->fixed_size || (f == current_frag && f->written)) return true;
  return false;
}

// The alignment only rises: after power 3, a request for 2 leaves 3.
void section_raise_alignment(section_ref section, unsigned power) {
  if (section == absolute_section || section->pseudo) return;
  if (section->align_log2 < power) section->align_log2 = power;
}

void frag_chain_statistics_print(FILE* file) {
  fprintf(file, "frag chains:\n");
  for (section_ref s : section_list) {
    if (s->name[0] == '*') continue;
    for (frag_chain* c = s->chains; c; c = c->next) {
      int n = 0;
      for (frag_block* f = c->first; f; f = f->next) ++n;
      fprintf(file, "\n\t%p %-10s\t%10d frags\n", (void*)c, s->name.c_str(), n);
    }
  }
}
