// Frags, sections and subsections.
#include <cstdlib>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

std::vector<section_info*> section_list;
segT now_seg;
int now_subseg;
segT absolute_section, undefined_section, common_section, register_section, expression_section, text_section,
    data_section, bss_section;
frag_block* frag_now;
frag_chain* frchain_now;
frag_block zero_address_frag;
frag_block predefined_address_frag;
addressT abs_section_offset;
symbol_entry* mri_common_symbol;

static frag_block dummy_frag;
static unsigned long frag_count;

unsigned long frag_count_get() { return frag_count; }
void frag_count_clear() { frag_count = 0; }

void frags_begin() {
  zero_address_frag.kind = rs_fill;
  predefined_address_frag.kind = rs_fill;
}

segT make_pseudo_section(const char* name) {
  segT s = new section_info;
  s->name = name;
  s->pseudo = true;
  return s;
}

void subsections_begin() {
  absolute_section = make_pseudo_section("*ABS*");
  undefined_section = make_pseudo_section("*UND*");
  common_section = make_pseudo_section("*COM*");
  common_section->flags = SEC_IS_COMMON;
  dummy_frag.kind = rs_dummy;
  frag_now = &dummy_frag;
  frchain_now = nullptr;
  now_seg = absolute_section;
}

bool section_is_ordinary(segT s) {
  return s && s != absolute_section && s != undefined_section && s != register_section && s != expression_section &&
         s != common_section;
}

bool section_is_space_only(segT s) {
  return s && !s->pseudo && (s->flags & SEC_ALLOC) && !(s->flags & SEC_LOAD) && !(s->flags & SEC_HAS_CONTENTS);
}

static frag_block* new_frag() {
  frag_block* f = new frag_block;
  ++frag_count;
  f->file = current_position(&f->line);
  f->listing = listing_current();
  return f;
}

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

void frag_new(size_t old_variable) {
  kesh_assert(frag_now->kind != rs_dummy);
  frag_now->fixed_size = (addressT)(frag_now->written - old_variable);
  frag_block* f = new_frag();
  frag_now->next = f;
  frag_now = f;
  if (frchain_now) frchain_now->last = f;
}

static bool data_allowed_here() {
  if (!frchain_now || now_seg == absolute_section) {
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
  if (n == 0 && frchain_now && now_seg != absolute_section) return frag_now->contents + frag_now->written;
  data_allowed_here();
  frag_grow_storage(frag_now, n);
  char* p = frag_now->contents + frag_now->written;
  frag_now->written += n;
  frag_now->fixed_size = (addressT)frag_now->written;
  return p;
}

static char* close_variable(bool in_place, int kind, size_t max_size, size_t variable_size, int subtype,
                            symbol_entry* symbol, offsetT offset, char* opcode) {
  if (!in_place) {
    data_allowed_here();
    frag_grow_storage(frag_now, max_size);
    frag_now->written += max_size;
  }
  frag_block* f = frag_now;
  char* variable = f->contents + f->written - max_size;
  f->variable_size = (addressT)variable_size;
  f->kind = kind;
  f->subtype = subtype;
  f->symbol = symbol;
  f->offset = offset;
  f->opcode = opcode;
  arm_frag_record_mode(f, max_size);
  f->file = current_position(&f->line);
  frag_new(max_size);
  return variable;
}

char* frag_close_variable(int kind, size_t max_size, size_t variable_size, int subtype, symbol_entry* symbol,
                          offsetT offset, char* opcode) {
  return close_variable(false, kind, max_size, variable_size, subtype, symbol, offset, opcode);
}

char* frag_close_variable_in_place(int kind, size_t max_size, size_t variable_size, int subtype,
                                   symbol_entry* symbol, offsetT offset, char* opcode) {
  return close_variable(true, kind, max_size, variable_size, subtype, symbol, offset, opcode);
}

void frag_make_plain_fill(frag_block* f) {
  f->kind = rs_fill;
  f->offset = 0;
  f->variable_size = 0;
}

size_t frag_room_left() { return frag_now->capacity - frag_now->written; }

void frag_pad_to_alignment(int power, int fill, int maximum) {
  if (now_seg == absolute_section) {
    addressT mask = ((addressT)1 << power) - 1;
    addressT next = (abs_section_offset + mask) & ~mask;
    if (maximum == 0 || next - abs_section_offset <= (addressT)maximum) abs_section_offset = next;
    return;
  }
  char* p = frag_close_variable(rs_align, 1, 1, maximum, nullptr, power, nullptr);
  *p = (char)fill;
}

void frag_pad_to_alignment_with_pattern(int power, const char* pattern, int length, int maximum) {
  if (now_seg == absolute_section) {
    frag_pad_to_alignment(power, 0, maximum);
    return;
  }
  char* p = frag_close_variable(rs_align, (size_t)length, (size_t)length, maximum, nullptr, power, nullptr);
  memcpy(p, pattern, (size_t)length);
}

void frag_pad_code_to_alignment(int power, int maximum) {
  if (now_seg == absolute_section) {
    frag_pad_to_alignment(power, 0, maximum);
    return;
  }
  char* p = frag_close_variable(rs_align_code, 63, 1, maximum, nullptr, power, nullptr);
  *p = 0;
}

addressT frag_current_offset() {
  if (now_seg == absolute_section) return abs_section_offset;
  return (addressT)frag_now->written;
}

void frag_append_byte(int byte) {
  char* p = frag_reserve_bytes(1);
  *p = (char)byte;
}

bool frag_distance_is_fixed(const frag_block* first, const frag_block* second, offsetT* distance) {
  if (first == second) {
    *distance = 0;
    return true;
  }
  offsetT d = 0;
  for (const frag_block* f = first; f; f = f->next) {
    if (f == second) {
      *distance = d;
      return true;
    }
    if (f->kind != rs_fill) break;
    d += (offsetT)(f->fixed_size + f->offset * f->variable_size);
    if (f == frag_now) break;
  }
  d = 0;
  for (const frag_block* f = second; f; f = f->next) {
    if (f == first) {
      *distance = -d;
      return true;
    }
    if (f->kind != rs_fill) break;
    d += (offsetT)(f->fixed_size + f->offset * f->variable_size);
    if (f == frag_now) break;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Sections and subsections.

void section_make_current(segT section, int number) {
  now_seg = section;
  now_subseg = number;
}

void subsection_enter(segT section, int number) {
  if (frchain_now) {
    kesh_assert(frchain_now->last == frag_now);
    frchain_now->saved_frag = frag_now;
  }
  now_seg = section;
  now_subseg = number;
  section->entered = true;
  frag_chain** link = &section->chains;
  while (*link && (*link)->subsection < number) link = &(*link)->next;
  frag_chain* chain = *link;
  if (!chain || chain->subsection != number) {
    chain = new frag_chain;
    chain->subsection = number;
    chain->section = section;
    chain->next = *link;
    *link = chain;
    frag_block* f = new_frag();
    chain->first = chain->last = f;
    chain->saved_frag = f;
  }
  frchain_now = chain;
  frag_now = chain->last;
  mri_common_symbol = nullptr;
}

void switch_to_subsection(segT section, int number) {
  if (section == now_seg && number == now_subseg && frchain_now && frchain_now->section == section) {
    mri_common_symbol = nullptr;
    return;
  }
  if (section == absolute_section) {
    if (frchain_now) frchain_now->saved_frag = frag_now;
    now_seg = absolute_section;
    now_subseg = number;
    return;
  }
  subsection_enter(section, number);
}

segT section_by_name(const char* name, bool force_new) {
  if (!force_new && now_seg && now_seg->name == name && !now_seg->pseudo) return now_seg;
  if (!force_new)
    for (segT s : section_list)
      if (s->name == name) return s;
  segT s = new section_info;
  s->name = name;
  s->index = (int)section_list.size();
  s->flags = SEC_RELOC | SEC_READONLY;
  section_list.push_back(s);
  return s;
}

segT section_enter_by_name(const char* name, int number) {
  segT s = section_by_name(name, false);
  subsection_enter(s, number);
  return s;
}

segT section_enter_new_by_name(const char* name, int number) {
  segT s = section_by_name(name, true);
  subsection_enter(s, number);
  return s;
}

symbol_entry* section_symbol(segT section) {
  if (section->section_sym) return section->section_sym;
  symbol_entry* s;
  if (section == absolute_section) {
    s = symbol_create("*ABS*", absolute_section, 0, &zero_address_frag);
    s->object_flags = OZMO_SYM_SECTION_SYM;
    section->section_sym = s;
    return s;
  }
  if (symbol_table_frozen) {
    s = symbol_create(section->name.c_str(), section, 0, &zero_address_frag);
  } else {
    s = symbol_lookup_exact(section->name.c_str());
    if (!s || (s->section != section && s->section != undefined_section) || s->detached) {
      s = symbol_new(section->name.c_str(), section, 0, &zero_address_frag);
    } else if (s->section == undefined_section) {
      s->section = section;
      s->frag = &zero_address_frag;
    }
  }
  s->object_flags = (s->object_flags & ~(OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) | OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM;
  s->section = section;
  s->flags |= SYMF_RESOLVED;
  section->section_sym = s;
  return s;
}

bool section_is_code(segT section) { return section->flags & SEC_CODE; }

bool section_has_contents(segT section) {
  for (frag_chain* c = section->chains; c; c = c->next)
    for (frag_block* f = c->first; f; f = f->next)
      if (f->fixed_size || (f == frag_now && f->written)) return true;
  return false;
}

void section_raise_alignment(segT section, unsigned power) {
  if (section == absolute_section || section->pseudo) return;
  if (section->alignment_power < power) section->alignment_power = power;
}

void frag_chain_statistics_print(FILE* file) {
  fprintf(file, "frag chains:\n");
  for (segT s : section_list) {
    if (s->name[0] == '*') continue;
    for (frag_chain* c = s->chains; c; c = c->next) {
      int n = 0;
      for (frag_block* f = c->first; f; f = f->next) ++n;
      fprintf(file, "\n\t%p %-10s\t%10d frags\n", (void*)c, s->name.c_str(), n);
    }
  }
}
