// Symbols: creation, lookup, labels, late resolution of values.
#include <cstring>
#include <new>

#include "kesh.h"
#include "support/alloc.h"

// Keeps the assembler's symbols in an ordered linked list and in hash tables by name, and works
// out their values. Label statements enter through symbol_define_label, which ties an entry to the
// current section, frag and offset; references enter through symbol_lookup_or_create, which makes
// undefined entries. A value may stay an expression until resolve_symbol_value reduces it, and the
// result is stored only once symbols_final is set. symbol_table_begin creates the tables, so it
// has to run before the first lookup or insert.
symbol_entry* symbol_list_head;
symbol_entry* symbol_list_tail;
symbol_entry* dot_symbol;
bool symbols_final;
// While set, symbol_new asserts, because it would add to the list. symbol_create still works,
// since it leaves the list alone.
bool symbols_locked;

static string_hash_table* symbol_table;
static string_hash_table* local_table;
static unsigned long local_created, local_converted;

struct fb_instance {
  long label;
  long instance;
};
// Instance counts for labels 0 to 9 are indexed directly; other label numbers are searched for one
// by one in fb_labels.
static long fb_low_counters[10];
static std::vector<fb_instance> fb_labels;

// Permanent storage: symbols, fix-ups and names live until the run ends, so
// they are carved from large zeroed blocks instead of one allocation each.
void* keep_bytes(size_t n) {
  static char* next;
  static size_t left;
  static size_t block_size = 8192;  // doubles up to 64 KiB: a small file zeroes few pages
  // Rounding up to 16 keeps the pieces of a block at multiples of 16 from its start: a request for
  // 20 bytes takes 32.
  n = (n + 15) & ~(size_t)15;
  // A request that does not fit abandons the rest of the old block. One larger than block_size
  // gets a block of exactly its own rounded size, which it uses up at once.
  if (n > left) {
    size_t block = n > block_size ? n : block_size;
    if (block_size < 65536) block_size *= 2;
    next = static_cast<char*>(xcalloc(1, block));
    left = block;
  }
  void* p = next;
  next += n;
  left -= n;
  return p;
}

char* keep_text(const char* s) {
  size_t n = strlen(s) + 1;
  return static_cast<char*>(memcpy(keep_bytes(n), s, n));
}

const char* symbol_name_save(const char* name) { return keep_text(arm_strip_data_suffix(name)); }

void symbol_table_begin() {
  symbol_list_head = symbol_list_tail = nullptr;
  symbol_table = hash_table_create();
  local_table = hash_table_create();
  memset(fb_low_counters, 0, sizeof fb_low_counters);
}

// The entry for "." stays out of the list and the name table. Its forward-reference flag makes
// has_forward_ref report any expression that reaches it, so that clone_if_forward can swap it for
// a label at the current place.
void dot_symbol_setup() {
  dot_symbol = new (keep_bytes(sizeof(symbol_entry))) symbol_entry;
  dot_symbol->name = ".";
  dot_symbol->flags = SYMF_FORWARD_REF;
  dot_symbol->value.op = eop_constant;
  dot_symbol->section = absolute_section;
  dot_symbol->frag = &zero_address_frag;
  dot_symbol->is_dot = true;
  dot_symbol->detached = true;
}

// The name every made-up label shares: one kept copy, not one each.
static const char fake_label_name[] = "L0\001";

symbol_entry* symbol_build_detached(const char* name, section_ref section, value_word value, frag_block* frag) {
  symbol_entry* s = new (keep_bytes(sizeof(symbol_entry))) symbol_entry;
  // The shared label name is recognised by its address, not its text, so callers must pass the
  // array itself to avoid a fresh copy. Other names are copied, so the caller's buffer may be
  // reused afterwards.
  s->name = !name ? nullptr : name == fake_label_name ? fake_label_name : symbol_name_save(name);
  s->section = section;
  sym_set_value(s, value);
  s->frag = frag;
  s->next = s->previous = nullptr;
  elf_symbol_extra_init(s);
  return s;
}

// Appends to the list but does not enter the name table. A symbol that must be found by name also
// needs symbol_table_insert.
symbol_entry* symbol_new(const char* name, section_ref section, value_word value, frag_block* frag) {
  symbol_entry* s = symbol_build_detached(name, section, value, frag);
  kesh_assert(!symbols_locked);
  symbol_append(s, symbol_list_tail);
  return s;
}

symbol_entry* symbol_create(const char* name, section_ref section, value_word value, frag_block* frag) {
  symbol_entry* s = symbol_build_detached(name, section, value, frag);
  s->detached = true;
  s->next = s;
  return s;
}

void symbol_table_insert(symbol_entry* s) {
  if (!s->name) return;
  hash_set(symbol_table, s->name, s);
}

// Looks the name up exactly as given. Names are stored with the data suffix stripped, so the
// caller must strip it first, as symbol_lookup does.
symbol_entry* symbol_lookup_exact(const char* name) {
  if (void* v = hash_get(local_table, name)) return static_cast<symbol_entry*>(v);
  return static_cast<symbol_entry*>(hash_get(symbol_table, name));
}

// A lookup can change the symbol: unless keep_weakrefd is true, it counts as a direct reference
// and ends the weak-reference state. Pass true to inspect a symbol without that effect.
symbol_entry* symbol_lookup(const char* name, bool keep_weakrefd) {
  const char* canon = arm_strip_data_suffix(name);
  symbol_entry* s = symbol_lookup_exact(canon);
  if (s && !keep_weakrefd && (s->flags & SYMF_WEAKREFD)) {
    s->flags &= ~SYMF_WEAKREFD;
    // Referenced directly now: no longer weak.  (It is not made local: an
    // undefined local symbol would leave the reference unresolvable.)
    if (s->object_flags & OZMO_SYM_WEAK) s->object_flags &= ~OZMO_SYM_WEAK;
  }
  return s;
}

symbol_entry* symbol_lookup_plain(const char* name) { return symbol_lookup(name, false); }

symbol_entry* symbol_make_undefined(const char* name) {
  if (symbol_entry* s = arm_make_got_symbol(name)) return s;
  return symbol_new(name, undefined_section, 0, &zero_address_frag);
}

symbol_entry* symbol_lookup_or_create(const char* name) {
  if (symbol_entry* s = symbol_lookup(name, false)) return s;
  symbol_entry* s = symbol_make_undefined(name);
  symbol_table_insert(s);
  if (!options.keep_locals && name_is_local_label(name)) ++local_created;
  return s;
}

// Such labels all carry the same name and are not entered in the name table here, so they neither
// clash nor turn up in a lookup.
symbol_entry* symbol_new_fake_label() { return symbol_make_undefined(fake_label_name); }

symbol_entry* symbol_new_fake_label_at(section_ref section, value_word value, frag_block* frag) {
  return symbol_new(fake_label_name, section, value, frag);
}

symbol_entry* symbol_new_fake_label_here() {
  return symbol_new_fake_label_at(current_section, frag_current_offset(), current_frag);
}

// With replace, the copy takes over the list position and the table entry, while expressions that
// already point at s keep the old value. Without it, the copy is a private, detached local symbol
// and s stays as it was.
symbol_entry* symbol_clone(symbol_entry* s, bool replace) {
  kesh_assert(s != dot_symbol);
  symbol_entry* c = new (keep_bytes(sizeof(symbol_entry))) symbol_entry(*s);
  // A section symbol is fixed to its section by S_SET_SEGMENT; with the bit cleared, the copy can
  // be moved.
  c->object_flags &= ~OZMO_SYM_SECTION_SYM;
  if (replace) {
    if (!s->detached) {
      c->previous = s->previous;
      c->next = s->next;
      if (s->previous) s->previous->next = c; else symbol_list_head = c;
      if (s->next) s->next->previous = c; else symbol_list_tail = c;
    }
    // The table is changed only if the name leads to this very entry. Otherwise the copy would
    // take a name that belongs to another symbol or was never entered.
    if (s->name && hash_get(symbol_table, s->name) == s) hash_set(symbol_table, s->name, c);
    s->next = s->previous = s;
    s->detached = true;
    s->object_flags = (s->object_flags & ~(OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) | OZMO_SYM_LOCAL;
  } else {
    c->next = c->previous = c;
    c->detached = true;
    c->object_flags = (c->object_flags & ~(OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) | OZMO_SYM_LOCAL;
  }
  return c;
}

// Only symbols in expression_section have their operands followed. The depth limit ends the walk
// when definitions form a loop; anything nested deeper than 100 counts as having no forward
// reference.
static bool has_forward_ref(symbol_entry* s, int depth) {
  if (!s || depth > 100) return false;
  if (s->flags & SYMF_FORWARD_REF) return true;
  if (s->section == expression_section)
    return has_forward_ref(s->value.add_symbol, depth + 1) || has_forward_ref(s->value.op_symbol, depth + 1);
  return false;
}

static symbol_entry* clone_if_forward(symbol_entry* s, bool force, int depth);

symbol_entry* symbol_clone_if_forward(symbol_entry* s, bool force) { return clone_if_forward(s, force, 0); }

// Freezes an expression by copying the parts that may still change. For x = . + 4, "." becomes a
// new label at the current place, and the copy of x points to that label and keeps 4 as its
// add_number. force applies to the outermost symbol only, as the recursive calls pass false.
static symbol_entry* clone_if_forward(symbol_entry* s, bool force, int depth) {
  if (!s || depth > 100) return s;
  if (!force && !has_forward_ref(s, 0)) return s;
  if (s == dot_symbol) return symbol_new_fake_label_here();
  symbol_entry* a = clone_if_forward(s->value.add_symbol, false, depth + 1);
  symbol_entry* b = clone_if_forward(s->value.op_symbol, false, depth + 1);
  // If both operands came back as the same pointers there is nothing to freeze, so the expression
  // is shared instead of copied.
  if (s->section == expression_section && a == s->value.add_symbol && b == s->value.op_symbol && !force) return s;
  if (!(s->flags & SYMF_FORWARD_REF) && s->section != expression_section && !force) return s;
  symbol_entry* c = symbol_clone(s, false);
  c->value.add_symbol = a;
  c->value.op_symbol = b;
  // The copy is settled now; with the flag left on, each later use would clone it again.
  c->flags &= ~SYMF_FORWARD_REF;
  return c;
}

// A null after is accepted only for an empty list. s must not be on the list already, because its
// old links are overwritten without being unhooked.
void symbol_append(symbol_entry* s, symbol_entry* after) {
  s->detached = false;
  if (!after) {
    kesh_assert(!symbol_list_head);
    symbol_list_head = symbol_list_tail = s;
    s->next = s->previous = nullptr;
    return;
  }
  s->next = after->next;
  s->previous = after;
  if (after->next) after->next->previous = s; else symbol_list_tail = s;
  after->next = s;
}

void symbol_insert(symbol_entry* s, symbol_entry* before) {
  s->detached = false;
  s->previous = before->previous;
  s->next = before;
  if (before->previous) before->previous->next = s; else symbol_list_head = s;
  before->previous = s;
}

// s must be on the list: a null previous is taken to mean the head, so passing an entry from
// symbol_create would overwrite symbol_list_head. Afterwards s links to itself.
void symbol_remove(symbol_entry* s) {
  if (s->previous) s->previous->next = s->next; else symbol_list_head = s->next;
  if (s->next) s->next->previous = s->previous; else symbol_list_tail = s->previous;
  s->next = s->previous = s;
  s->detached = true;
}

void verify_symbol_chain() {
  for (symbol_entry* s = symbol_list_head; s; s = s->next)
    if (s->next) kesh_assert(s->next->previous == s);
}

// ---------------------------------------------------------------------------
// Local labels.

void fb_label_instance_step(long label) {
  if (label >= 0 && label < 10) {
    ++fb_low_counters[label];
    return;
  }
  for (fb_instance& f : fb_labels)
    if (f.label == label) {
      ++f.instance;
      return;
    }
  fb_labels.push_back({label, 1});
}

// Returns 0 for a label not yet defined, so offset 1 in fb_label_name then names instance 1, the
// first definition to come.
static long fb_label_instance(long label) {
  if (label >= 0 && label < 10) return fb_low_counters[label];
  for (fb_instance& f : fb_labels)
    if (f.label == label) return f.instance;
  return 0;
}

// Offset 0 names the latest definition and offset 1 the next one. After label 3 has been stepped
// twice they give ".L3", byte 2, then "2" or "3". A zero label or instance is written as no digits
// at all. The result sits in a static buffer that the next call overwrites.
const char* fb_label_name(long label, int offset) {
  static char buffer[64];
  kesh_assert(label >= 0 && offset >= 0 && offset <= 1);
  long instance = fb_label_instance(label) + offset;
  char* p = buffer;
  p += sprintf(p, ".L");
  if (label) p += sprintf(p, "%ld", label);
  *p++ = 2;
  if (instance) p += sprintf(p, "%ld", instance);
  *p = 0;
  return buffer;
}

// Reads back what fb_label_name writes: ".L3", byte 2, "2" becomes "3" (instance number 2 of a fb
// label). Missing digits count as 0, and byte 1 marks the dollar kind. A name that does not fit
// the pattern in full is returned as the same pointer.
const char* local_label_display_name(const char* name) {
  const char* p = name;
  if (*p == '.') ++p;
  if (*p != 'L') return name;
  ++p;
  long label = 0;
  while (*p >= '0' && *p <= '9') label = label * 10 + (*p++ - '0');
  if (*p != 1 && *p != 2) return name;
  const char* type = *p == 1 ? "dollar" : "fb";
  ++p;
  long instance = 0;
  while (*p >= '0' && *p <= '9') instance = instance * 10 + (*p++ - '0');
  if (*p) return name;
  char buffer[128];
  snprintf(buffer, sizeof buffer, "\"%ld\" (instance number %ld of a %s label)", label, instance, type);
  return keep_text(buffer);
}

// ---------------------------------------------------------------------------
// Labels.

symbol_entry* symbol_define_label(const char* name) {
  symbol_entry* s = symbol_lookup(name, false);
  if (s) {
    s->flags &= ~SYMF_WEAKREFR;
    if ((sym_section(s) == undefined_section && !sym_is_equated(s)) || sym_is_common(s) || sym_is_volatile(s)) {
      if (sym_is_volatile(s)) {
        // Earlier expressions hold pointers to the old entry and must keep its value, so the label
        // goes into a replacement. Setting that to 0 leads it into the branch below that places it
        // here.
        s = symbol_clone(s, true);
        sym_set_value(s, 0);
        s->flags &= ~SYMF_VOLATILE;
      }
      if (sym_value(s) == 0 || sym_section(s) == undefined_section) {
        s->frag = current_frag;
        S_SET_SEGMENT(s, current_section);
        sym_set_value(s, frag_current_offset());
      } else if ((sym_is_common(s) || sym_section(s) == bss_section) &&
                 (current_section == data_section || current_section == bss_section || current_section == sym_section(s))) {
        // In the data section the label takes over the symbol completely. Elsewhere only the value
        // can grow: at offset 12 a value of 8 becomes 12, while 16 stays.
        if (current_section == data_section) {
          s->frag = current_frag;
          S_SET_SEGMENT(s, current_section);
          sym_set_value(s, frag_current_offset());
        } else if (sym_value(s) < frag_current_offset()) {
          sym_set_value(s, frag_current_offset());
        }
      } else {
        report_error("symbol `%s' is already defined as \"%s\"/%s%ld", name, sym_section(s)->name.c_str(), "",
                     (long)sym_value(s));
      }
    } else if (sym_is_defined(s) || sym_is_equated(s)) {
      // Defining a label again at the same frag, section and offset changes nothing, so it passes
      // without an error.
      if (!(s->frag == current_frag && sym_section(s) == current_section && s->value.op == eop_constant &&
            (value_word)s->value.add_number == frag_current_offset())) {
        report_error("symbol `%s' is already defined", name);
        // After the error the new position goes into a clone, so references already made keep the
        // first definition and later ones get the second.
        symbol_entry* c = symbol_clone(s, true);
        c->frag = current_frag;
        S_SET_SEGMENT(c, current_section);
        sym_set_value(c, frag_current_offset());
        s = c;
      }
    }
  } else {
    s = symbol_new(name, current_section, frag_current_offset(), current_frag);
    symbol_table_insert(s);
  }
  if (mri_common_symbol) {
    expression_value e;
    e.op = eop_symbol;
    e.add_symbol = mri_common_symbol;
    sym_set_value_expression(s, &e);
    s->frag = &zero_address_frag;
    S_SET_SEGMENT(s, expression_section);
    s->flags |= SYMF_MRI_COMMON;
  }
  s->listing_record = listing_current();
  // Runs last, when section, frag and value are all in place for the hook to read.
  arm_on_label(s);
  return s;
}

// ---------------------------------------------------------------------------
// Values and attributes.

void sym_set_value(symbol_entry* s, value_word v) {
  s->value = {};
  s->value.op = eop_constant;
  s->value.add_number = (offset_word)v;
  s->flags &= ~SYMF_WEAKREFR;
}

void sym_set_value_expression(symbol_entry* s, const expression_value* e) {
  s->value = *e;
  s->flags &= ~SYMF_WEAKREFR;
}

// A section symbol can never move; naming its present section again is allowed, any other trips
// the assertion.
void S_SET_SEGMENT(symbol_entry* s, section_ref section) {
  if (s->object_flags & OZMO_SYM_SECTION_SYM) {
    kesh_assert(s->section == section);
    return;
  }
  s->section = section;
}

void sym_set_frag(symbol_entry* s, frag_block* f) {
  s->frag = f;
  s->flags &= ~SYMF_WEAKREFR;
}

void symbol_set_to_here(symbol_entry* s) {
  S_SET_SEGMENT(s, current_section);
  sym_set_value(s, frag_current_offset());
  s->frag = current_frag;
}

value_word sym_value(symbol_entry* s) {
  if (!sym_is_resolved(s)) resolve_symbol_value(s);
  if (sym_is_weak_reference(s)) {
    symbol_entry* t = s->value.add_symbol;
    return t ? sym_value(t) : 0;
  }
  // An alias of an undefined or common symbol stays an eop_symbol even after resolution, and its
  // add_number is the offset from that symbol. Any other leftover expression is an error once
  // values are final.
  if (s->value.op != eop_constant) {
    if (!sym_is_resolved(s) || !(s->value.op == eop_symbol && s->value.add_symbol &&
                                 (sym_section(s->value.add_symbol) == undefined_section ||
                                  sym_is_common(s->value.add_symbol))))
      if (symbols_final) report_error("attempt to get value of unresolved symbol `%s'", s->name ? s->name : "");
  }
  return (value_word)s->value.add_number;
}

// Only the type bits are merged, and bits already set in the target stay. Binding (local, global,
// weak) is not copied by this line.
void symbol_copy_attributes(symbol_entry* to, symbol_entry* from) {
  to->object_flags |= from->object_flags & (OZMO_SYM_FUNCTION | OZMO_SYM_OBJECT | OZMO_SYM_ZOV_INDIRECT_FUNCTION);
  elf_copy_symbol_extras(to, from);
  arm_copy_symbol_flags(to, from);
}

// Weak wins over global whatever the order: a weak symbol is left alone here, and sym_make_weak
// clears the global bit. sym_make_local gives way in the same manner.
void sym_make_global(symbol_entry* s) {
  if (s->object_flags & OZMO_SYM_WEAK) return;
  if (s->object_flags & OZMO_SYM_SECTION_SYM) {
    report_warning("section symbols are already global");
    return;
  }
  if (s->section == register_section) {
    report_error("can't make register symbol `%s' global", s->name);
    return;
  }
  s->object_flags = (s->object_flags & ~(OZMO_SYM_LOCAL | OZMO_SYM_WEAK)) | OZMO_SYM_GLOBAL;
}

void sym_make_local(symbol_entry* s) {
  if (s->object_flags & OZMO_SYM_WEAK) return;
  s->object_flags = (s->object_flags & ~OZMO_SYM_GLOBAL) | OZMO_SYM_LOCAL;
}

void sym_make_weak(symbol_entry* s) { s->object_flags = (s->object_flags & ~(OZMO_SYM_LOCAL | OZMO_SYM_GLOBAL)) | OZMO_SYM_WEAK; }

// The bit is set before the checks, so it stays even when an error is reported. An undefined
// symbol passes the section check, as its section is not known yet.
void sym_mark_thread_local(symbol_entry* s) {
  if (sym_is_common(s) && (s->object_flags & OZMO_SYM_THREAD_LOCAL)) return;
  s->object_flags |= OZMO_SYM_THREAD_LOCAL;
  if (s->object_flags & OZMO_SYM_FUNCTION)
    report_error("Accessing function `%s' as thread-local object", s->name);
  else if (sym_is_defined(s) && !(s->section->flags & OZMO_SEC_THREAD_LOCAL))
    report_error("Accessing `%s' as thread-local object", s->name);
}

bool S_IS_EXTERNAL(symbol_entry* s) {
  // The functions that set a binding keep this true by clearing the opposite bit in the same step.
  kesh_assert(!((s->object_flags & OZMO_SYM_LOCAL) && (s->object_flags & OZMO_SYM_GLOBAL)));
  return s->object_flags & OZMO_SYM_GLOBAL;
}
bool sym_is_weak(symbol_entry* s) {
  if (sym_is_weak_reference(s) && s->value.add_symbol) return s->value.add_symbol->object_flags & OZMO_SYM_WEAK;
  return s->object_flags & OZMO_SYM_WEAK;
}
bool sym_is_function(symbol_entry* s) { return s->object_flags & OZMO_SYM_FUNCTION; }
bool sym_is_common(symbol_entry* s) { return s->section == common_section; }
// Everything outside undefined_section counts as defined, including common, absolute and register
// symbols.
bool sym_is_defined(symbol_entry* s) { return s->section != undefined_section; }
// With strict, global and weak symbols need a relocation even when defined here, because the
// linker may bind the name to another definition.
bool sym_needs_reloc(symbol_entry* s, bool strict) {
  return (s->object_flags & OZMO_SYM_ZOV_INDIRECT_FUNCTION) ||
         (strict && (s->object_flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK))) || s->section == undefined_section ||
         s->section == common_section;
}
bool sym_is_debug(symbol_entry* s) { return s->object_flags & OZMO_SYM_DEBUGGING; }
bool sym_may_be_redefined(symbol_entry* s) { return s->section == register_section || s->frag == &predefined_symbols_frag; }
bool sym_is_section_symbol(symbol_entry* s) { return s->object_flags & OZMO_SYM_SECTION_SYM; }
bool sym_is_equated(symbol_entry* s) { return s->value.op == eop_symbol; }
// A non-null op_symbol on a resolved alias is the mark resolve_symbol_value leaves when the target
// is undefined or common.
bool sym_is_equated_reloc(symbol_entry* s) {
  return sym_is_equated(s) && ((sym_is_resolved(s) && s->value.op_symbol) || s->section == undefined_section ||
                               s->section == common_section);
}
bool sym_is_constant(symbol_entry* s) { return s->value.op == eop_constant; }
bool sym_same(symbol_entry* a, symbol_entry* b) { return a == b; }

bool name_is_local_label(const char* name) { return name && ozmo_is_local_label_name(output_object, name); }

bool S_IS_LOCAL(symbol_entry* s) {
  if (s->section == register_section) return true;
  if (options.strip_local_absolute && s->section == absolute_section &&
      !(s->object_flags & (OZMO_SYM_GLOBAL | OZMO_SYM_FILE)))
    return true;
  if (!s->name || !*s->name || sym_is_debug(s)) return false;
  // Bytes 1 and 2 occur in generated names, such as those of fb_label_name and the shared made-up
  // label. These count as local even when keep_locals is set.
  if (strchr(s->name, 1) || strchr(s->name, 2)) return true;
  if (!options.keep_locals) {
    if (name_is_local_label(s->name)) return true;
    if (options.mri_mode && s->name[0] == '?' && s->name[1] == '?') return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Resolution.

static bool is_abs(section_ref s) { return s == absolute_section; }

// Reduces the expression recursively and returns the value with the frag's address added. Before
// symbols_final this is a trial: the stored value stays as it is and most errors are held back, so
// it can be repeated as frag addresses change. Once final, the result is written back and the
// symbol marked resolved.
value_word resolve_symbol_value(symbol_entry* s) {
  if (sym_is_resolved(s)) {
    if (s->value.op == eop_constant) return (value_word)s->value.add_number;
    return 0;
  }
  // Meeting a symbol that is still being worked on means a loop, as with x = y and y = x. Marking
  // it resolved after the error lets the callers finish, so the loop is reported once.
  if (s->flags & SYMF_RESOLVING) {
    if (symbols_final) {
      report_error("symbol definition loop encountered at `%s'", s->name ? s->name : "");
      s->flags |= SYMF_RESOLVED;
    }
    return 0;
  }
  s->flags |= SYMF_RESOLVING;
  value_word final_val = (value_word)s->value.add_number;
  bool resolved = false;
  bool set_value = true;
  section_ref final_seg = s->section;
  value_word left = 0, right = 0;
  section_ref seg_left = nullptr, seg_right = nullptr;
  symbol_entry *add = s->value.add_symbol, *op = s->value.op_symbol;
  address_word frag_address = s->frag ? s->frag->address : 0;
  switch (s->value.op) {
    case eop_absent:
    case eop_constant:
      // An offset of 4 in a frag at address 0x20 gives 0x24.
      final_val += frag_address;
      if (final_seg == expression_section) final_seg = absolute_section;
      resolved = true;
      break;
    case eop_register:
      resolved = true;
      break;
    case eop_symbol:
    case eop_rva:
    do_symbol:
      left = resolve_symbol_value(add);
      seg_left = add->section;
      // The reference takes its target's section but keeps its expression, so that sym_value can
      // still follow it to the target.
      if (sym_is_weak_reference(s)) {
        set_value = false;
        final_seg = seg_left;
        resolved = sym_is_resolved(add);
        break;
      }
      if (sym_is_mri_common(s)) {
        resolved = true;
        set_value = false;
        break;
      }
      // Only a plain alias inherits the type: b = a becomes a function if a is one, b = a + 4 does
      // not.
      if (symbols_final && final_val == 0) symbol_copy_attributes(s, add);
      // There is no number to fold here, so the symbol is kept as target plus offset. op_symbol is
      // set as well, which is what sym_is_equated_reloc tests. The returned value is 0, since the
      // offset now lives in add_number.
      if (seg_left == undefined_section || seg_left == common_section) {
        final_seg = seg_left;
        if (symbols_final) {
          s->value.op = eop_symbol;
          s->value.add_symbol = add;
          s->value.op_symbol = add;
          s->value.add_number = (offset_word)final_val;
        }
        final_val = 0;
        set_value = false;
        resolved = sym_is_resolved(add);
        break;
      }
      final_val += frag_address + left;
      if (final_seg == expression_section || final_seg == undefined_section) final_seg = seg_left;
      resolved = sym_is_resolved(add);
      break;
    case eop_uminus:
    case eop_bit_not:
    case eop_logical_not:
      left = resolve_symbol_value(add);
      seg_left = add->section;
      if (symbols_final && s->value.op != eop_logical_not && !is_abs(seg_left))
        report_op_error(s, nullptr, s->value.op, add);
      if (final_seg == expression_section || final_seg == undefined_section) final_seg = absolute_section;
      if (s->value.op == eop_uminus)
        left = 0 - left;
      else if (s->value.op == eop_bit_not)
        left = ~left;
      else
        left = !left;
      final_val += frag_address + left;
      resolved = sym_is_resolved(add);
      break;
    default:
      // This range test relies on the enum keeping the binary operators together; the names table
      // in report_op_error relies on the same order.
      if (s->value.op >= eop_multiply && s->value.op <= eop_logical_or) {
        left = resolve_symbol_value(add);
        right = resolve_symbol_value(op);
        seg_left = add->section;
        seg_right = op->section;
        // Adding or subtracting an absolute number is turned into symbol plus offset and handled
        // as an alias. That way sym + 4 works even if sym is undefined, where the general
        // arithmetic below would reject it.
        if (s->value.op == eop_add && is_abs(seg_right)) {
          final_val += right;
          goto do_symbol;
        }
        if (s->value.op == eop_subtract && is_abs(seg_right)) {
          final_val -= right;
          goto do_symbol;
        }
        if (s->value.op == eop_add && is_abs(seg_left)) {
          final_val += left;
          add = op;
          goto do_symbol;
        }
        // Subtraction and ordering need both operands in one section. Two different undefined
        // symbols share a section but have no known distance, so there only a symbol against
        // itself is accepted. Equality may be asked of any pair.
        bool allowed = (is_abs(seg_left) && is_abs(seg_right)) || s->value.op == eop_eq || s->value.op == eop_ne ||
                       ((s->value.op == eop_subtract || s->value.op == eop_lt || s->value.op == eop_le ||
                         s->value.op == eop_ge || s->value.op == eop_gt) &&
                        seg_left == seg_right && (seg_left != undefined_section || add == op));
        if (!allowed) {
          if (symbols_final)
            report_op_error(s, add, s->value.op, op);
          else if (final_seg == absolute_section)
            final_seg = expression_section;
        }
        if ((s->value.op == eop_divide || s->value.op == eop_modulus) && is_abs(seg_right) && right == 0) {
          if (symbols_final) {
            const char* file;
            unsigned line;
            if (expression_symbol_origin(s, &file, &line))
              report_error_at(file, line, "division by zero");
            else
              report_error("division by zero when setting `%s'", s->name ? s->name : "");
          }
          // The error does not stop the calculation, so the divisor has to be made harmless before
          // the division below.
          right = 1;
        }
        // A divisor of 0 that is not an absolute value was reported as an
        // invalid operand; it divides by 1 too.
        if ((s->value.op == eop_divide || s->value.op == eop_modulus) && right == 0) right = 1;
        offset_word l = (offset_word)left, r = (offset_word)right, v = 0;
        switch (s->value.op) {
          case eop_multiply: v = (offset_word)(left * right); break;
          // Dividing the lowest value by -1 overflows in signed arithmetic, so -1 is handled apart
          // by an unsigned negation that wraps.
          case eop_divide: v = (r == -1) ? (offset_word)(0 - left) : l / r; break;
          case eop_modulus: v = r == -1 ? 0 : l % r; break;
          // Only the low 8 bits of the count matter, and 32 or more shifts everything out: a count
          // of 33 gives 0, while 256 shifts by nothing.
          case eop_lshift: v = (right & 0xff) >= 32 ? 0 : (offset_word)(left << (right & 0xff)); break;
          case eop_rshift: v = (right & 0xff) >= 32 ? (l < 0 ? -1 : 0) : l >> (right & 0xff); break;
          case eop_bit_ior: v = l | r; break;
          case eop_bit_or_not: v = l | ~r; break;
          case eop_bit_xor: v = l ^ r; break;
          case eop_bit_and: v = l & r; break;
          case eop_add: v = (offset_word)(left + right); break;
          case eop_subtract: v = (offset_word)(left - right); break;
          case eop_eq:
          case eop_ne:
            // Comparisons yield -1 for true, all bits set, so that ~ turns true into false; the
            // logical operators yield 1. Equal numbers from different sections are not equal.
            v = (left == right && seg_left == seg_right && (seg_left != undefined_section || add == op)) ? -1 : 0;
            if (s->value.op == eop_ne) v = ~v;
            break;
          case eop_lt: v = l < r ? -1 : 0; break;
          case eop_le: v = l <= r ? -1 : 0; break;
          case eop_ge: v = l >= r ? -1 : 0; break;
          case eop_gt: v = l > r ? -1 : 0; break;
          case eop_logical_and: v = l && r; break;
          case eop_logical_or: v = l || r; break;
          default: report_error("Invalid operation on symbol"); break;
        }
        // For two labels at 0x30 and 0x10 in one section, the difference is 0x20 and the result
        // becomes absolute.
        final_val += frag_address + (value_word)v;
        // A difference or comparison of two places in one section is a number.
        if (seg_left == seg_right && seg_left != undefined_section && s->value.op >= eop_subtract &&
            s->value.op <= eop_gt)
          seg_left = seg_right = absolute_section;
        if (final_seg == expression_section || final_seg == undefined_section) {
          if (seg_left == undefined_section || seg_right == undefined_section)
            final_seg = undefined_section;
          else if (is_abs(seg_left))
            final_seg = seg_right;
          else
            final_seg = seg_left;
        }
        resolved = sym_is_resolved(add) && sym_is_resolved(op);
      } else if (s->value.op == eop_illegal || s->value.op == eop_big) {
        resolved = false;
      } else {
        report_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", (long)s->value.op, __LINE__,
                     __FILE__);
      }
      break;
  }
  s->flags &= ~SYMF_RESOLVING;
  if (symbols_final && set_value) {
    s->value = {};
    s->value.op = eop_constant;
    s->value.add_number = (offset_word)final_val;
    // final_val already contains the frag's address; leaving the old frag in place would let it be
    // added a second time.
    s->frag = &zero_address_frag;
  }
  // The section is updated in trial runs too, because callers read add->section and op->section
  // straight after resolving the operands.
  if (!(s->object_flags & OZMO_SYM_SECTION_SYM)) s->section = final_seg;
  if (symbols_final) {
    if (resolved || s->value.op == eop_constant)
      s->flags |= SYMF_RESOLVED;
    else if (final_seg != expression_section) {
      report_error("can't resolve value for symbol `%s'", s->name ? s->name : "");
      s->flags |= SYMF_RESOLVED;
    }
  }
  return final_val;
}

void resolve_local_symbols() {}

// Reads a value without storing any result in the symbol; SYMF_RESOLVING is set only for the
// duration, to catch loops. The frag is returned separately, not added in: for x = y + 4 with y at
// offset 8, the answer is 12 with y's section and frag. The outputs are written only on success.
bool symbol_snapshot_value(symbol_entry* s, value_word* value, section_ref* section, frag_block** frag) {
  if (!s) return false;
  if (sym_is_resolved(s) || s->value.op == eop_constant || s->value.op == eop_register) {
    *value = (value_word)s->value.add_number;
    *section = s->section;
    *frag = s->frag;
    if (s->section == expression_section) *section = s->value.op == eop_register ? register_section : absolute_section;
    return true;
  }
  if (s->flags & SYMF_RESOLVING) return false;
  s->flags |= SYMF_RESOLVING;
  // Works on a copy, so that expression_resolve does not alter the symbol's own expression.
  expression_value e = s->value;
  bool ok = true;
  if (e.op != eop_symbol) ok = expression_resolve(&e) != 0;
  s->flags &= ~SYMF_RESOLVING;
  if (!ok) return false;
  if (e.op == eop_symbol) {
    value_word v;
    section_ref sec;
    frag_block* f;
    s->flags |= SYMF_RESOLVING;
    bool r = symbol_snapshot_value(e.add_symbol, &v, &sec, &f);
    s->flags &= ~SYMF_RESOLVING;
    if (!r) return false;
    *value = v + (value_word)e.add_number;
    *section = sec;
    *frag = f;
    return true;
  }
  if (e.op != eop_constant && e.op != eop_register) return false;
  *value = (value_word)e.add_number;
  *section = e.op == eop_constant ? absolute_section : register_section;
  *frag = &zero_address_frag;
  return true;
}

// left is null for a unary operator. If the expression has a recorded origin, the message points
// to that file and line; otherwise it names the symbol being set.
void report_op_error(symbol_entry* s, symbol_entry* left, int op, symbol_entry* right) {
  // Indexed by op - eop_multiply, so the order must match the enum; a new operator in that range
  // needs its text at the same position.
  static const char* names[] = {"*", "/", "%", "<<", ">>", "|", "|~", "^", "&", "+", "-",
                                "==", "!=", "<", "<=", ">=", ">", "&&", "||"};
  const char* opname;
  if (op == eop_uminus || op == eop_subtract)
    opname = "-";
  else if (op == eop_bit_not)
    opname = "~";
  else if (op == eop_logical_not)
    opname = "!";
  else if (op >= eop_multiply && op <= eop_logical_or)
    opname = names[op - eop_multiply];
  else
    kesh_abort();
  const char* file;
  unsigned line;
  bool origin = expression_symbol_origin(s, &file, &line);
  const char* ls = left ? left->section->name.c_str() : nullptr;
  const char* rs = right->section->name.c_str();
  if (origin) {
    if (left)
      report_error_at(file, line, "invalid operands (%s and %s sections) for `%s'", ls, rs, opname);
    else
      report_error_at(file, line, "invalid operand (%s section) for `%s'", rs, opname);
  } else {
    if (left)
      report_error("invalid operands (%s and %s sections) for `%s' when setting `%s'", ls, rs, opname, s->name);
    else
      report_error("invalid operand (%s section) for `%s' when setting `%s'", rs, opname, s->name);
  }
}

void symbol_statistics_print(FILE* file) {
  fprintf(file, "%lu mini local symbols created, %lu converted\n", local_created, local_converted);
}
