// jex: script expressions.  Trees are built by the grammar and the
// statement tree and folded once per pass of the statement walk; a fold
// gives a plain number, an absolute address or an offset in an output
// section, or an invalid result when what it needs is not known yet.
#define JEX_SOURCE_NAME "jexexp"

#include <cstring>
#include <initializer_list>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

// Shared state of all folding. fold_tree and its helpers return nothing: they read phase, section
// and dot here and leave the answer in result. Its section tells the kind of value: null for a
// plain number, ozmo_abs_section_ptr for an absolute address, another section for an offset in it.
// Folding a second tree overwrites result, so a caller that still needs the first must copy it, as
// fold_binary does.
fold_context fold_ctx;
// When false, a number folded outside an output section counts as an absolute address; when true
// it stays a plain number.
bool sane_expr;

namespace {

// The script assignment table: which symbols scripts defined, and when.
struct script_assignment_entry {
  ozmo_hash_entry root;
  // Stays absolute except for a symbol that finish_script_assignment_table should move into a
  // section.
  ozmo_section* final_section;
  // The symbol was already defined, or common, when a script first assigned it.
  unsigned by_object : 1;
  unsigned by_script : 1;
  // Low bit of statement_iteration at the last assignment. It differs between neighbouring passes,
  // so a match is taken to mean that this pass has already reached the assignment.
  unsigned iteration : 1;
};
ozmo_hash_table script_assignments;
bool script_assignments_made;

ozmo_hash_entry* new_script_assignment(ozmo_hash_entry* entry, ozmo_hash_table* table, const char* string) {
  if (!entry) {
    entry = (ozmo_hash_entry*)ozmo_hash_allocate(table, sizeof(script_assignment_entry));
    if (!entry) return nullptr;
  }
  entry = ozmo_hash_newfunc(entry, table, string);
  if (entry) {
    auto* e = (script_assignment_entry*)entry;
    e->final_section = ozmo_abs_section_ptr;
    e->by_object = 0;
    e->by_script = 0;
    e->iteration = 0;
  }
  return entry;
}

script_assignment_entry* find_assignment(const char* name, bool create) {
  if (!script_assignments_made) return nullptr;
  return (script_assignment_entry*)ozmo_hash_lookup(&script_assignments, name, create, true);
}

bool is_abs(const ozmo_section* s) { return s == ozmo_abs_section_ptr; }
uint32_t vma_of(const ozmo_section* s) { return s ? (uint32_t)s->vma : 0; }

// Rounds up to a multiple of align, which need not be a power of two: 25 with 12 gives (25 + 11) /
// 12 * 12 = 36. An align of 0 or 1 changes nothing, which also avoids a division by zero. The sum
// is made in 64 bits so that it can't wrap before the division.
uint32_t align_n(uint32_t value, uint32_t align) {
  if (align < 2) return value;
  return (uint32_t)(((uint64_t)value + align - 1) / align * align);
}

void new_number(uint32_t v) {
  fold_ctx.result = {v, nullptr, nullptr, true};
}
void new_abs(uint32_t v) {
  fold_ctx.result = {v, ozmo_abs_section_ptr, nullptr, true};
}
void new_rel(uint32_t v, ozmo_section* s) {
  fold_ctx.result = {v, s, nullptr, true};
}
// Turns an address into an offset in the current section: 0x1010 in a section at 0x1000 becomes
// 0x10. rel_from_abs records that the value began as an address, which fold_assignment needs in
// the final phase.
void new_rel_from_abs(uint32_t v) {
  ozmo_section* s = fold_ctx.section;
  fold_ctx.result = {v - vma_of(s), s, nullptr, true};
  fold_ctx.rel_from_abs = true;
}
void invalid() {
  fold_ctx.result = {0, nullptr, nullptr, false};
}
void make_abs() {
  if (fold_ctx.result.section) fold_ctx.result.value += vma_of(fold_ctx.result.section);
  fold_ctx.result.section = ozmo_abs_section_ptr;
  fold_ctx.rel_from_abs = false;
}

ozmo_link_hash_entry* hash_lookup(const char* name, bool create, bool follow) {
  if (!link_info.hash) {
    if (!create) return nullptr;
    report_message("%P%F: ozmo_link_hash_lookup failed: %E\n");
  }
  return ozmo_link_hash_lookup(link_info.hash, name, create, false, follow);
}

bool is_defined(const ozmo_link_hash_entry* h) {
  return h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak;
}

void fold_tree(script_expr_node* tree);

void fold_unary(script_expr_node* tree) {
  fold_tree(tree->unary.child);
  if (!fold_ctx.result.valid) return;
  fold_result& r = fold_ctx.result;
  switch (tree->code) {
    case '-':
      r.value = 0u - r.value;
      break;
    case '~':
      r.value = ~r.value;
      break;
    case '!':
      r.value = !r.value;
      break;
    case ABSOLUTE:
      make_abs();
      break;
    case LOG2CEIL: {
      // Finds the smallest n with 2 to the n at least v: 5 gives 3, 4096 gives 12, 0 and 1 give 0.
      // The 64-bit shift lets values above 0x80000000 reach 32.
      uint32_t v = r.value, n = 0;
      while (n < 32 && (uint64_t{1} << n) < v) ++n;
      new_number(n);
      break;
    }
    // The one-operand ALIGN rounds dot, not the operand: with dot at 0x1234, ALIGN(0x100) is the
    // address 0x1300. In fold_first the result is invalid.
    case ALIGN_K:
      if (fold_ctx.phase == fold_first)
        invalid();
      else
        new_rel_from_abs(align_n(fold_ctx.dot, r.value));
      break;
    case NEXT:
      if (fold_ctx.phase == fold_first) {
        invalid();
      } else {
        make_abs();
        new_abs(align_n(fold_ctx.dot, fold_ctx.result.value));
      }
      break;
    case DATA_SEGMENT_END:
      if (fold_ctx.phase == fold_first || !is_abs(fold_ctx.section)) {
        invalid();
      } else {
        // dataseg holds a small state machine: DATA_SEGMENT_ALIGN moves it from none to
        // align_seen, DATA_SEGMENT_RELRO_END on to relro_seen, and this operator from either of
        // these to end_seen. Out of that order the operator is invalid. In the adjust and done
        // phases the operand passes through unchanged.
        data_segment_state& ds = fold_ctx.dataseg;
        if (ds.phase == dataseg_align_seen || ds.phase == dataseg_relro_seen) {
          ds.phase = dataseg_end_seen;
          ds.end = r.value;
        } else if (ds.phase == dataseg_relro_adjust || ds.phase == dataseg_adjust ||
                   ds.phase == dataseg_done) {
          // The sizing passes own these phases.
        } else {
          invalid();
        }
      }
      break;
    default:
      report_link_internal_error(JEX_SOURCE_NAME, 414);
  }
}

// Replaces the default address if the segment was given one; the default has been folded already.
// used keeps the warning from coming twice for a segment. With a page size of 0x1000, 0x8048000 is
// quiet and 0x8048100 warns.
void fold_segment_start(script_expr_node* tree) {
  const char* name = tree->binary.rhs->name.name;
  segment_start_rec* seg = segment_start_lookup(name);
  if (!seg) return;  // the default's result stands
  uint32_t maxpage = (uint32_t)link_conf.max_page_size;
  if (!seg->used && link_conf.demand_paged &&
      (maxpage == 0 ? seg->value != 0 : (seg->value % maxpage) != 0))
    report_message("%P: warning: address of `%s' isn't multiple of maximum page size\n", name);
  seg->used = true;
  new_rel_from_abs((uint32_t)seg->value);
}

// Sets the section after arithmetic. Operands of one section give a number, so end - start in
// .data is a plain length, or an absolute value outside sections unless sane_expr is set. If the
// sections differ, lhs is by then a plain number and the result keeps its section, as in start +
// 4.
void arith_result_section(const fold_result& lhs) {
  if (lhs.section == fold_ctx.result.section)
    fold_ctx.result.section = (is_abs(fold_ctx.section) && !sane_expr) ? ozmo_abs_section_ptr : nullptr;
}

void fold_binary(script_expr_node* tree) {
  fold_tree(tree->binary.lhs);
  fold_result lhs = fold_ctx.result;
  // The right operand is a segment name here and is not folded, as fold_name would look it up as a
  // symbol.
  if (tree->code == SEGMENT_START) {
    if (lhs.valid) fold_segment_start(tree);
    return;
  }
  fold_tree(tree->binary.rhs);
  fold_result& r = fold_ctx.result;
  if (!lhs.valid || !r.valid) {
    r.valid = false;
    return;
  }
  // Brings both operands to one base. Offsets in two different sections become addresses: 4 in a
  // section at 0x1000 and 8 in one at 0x2000 become 0x1004 and 0x2008. With a number on the right,
  // the section moves over to r, because r is what remains as the result. The values keep their
  // sides, so subtraction still works the right way round.
  if (lhs.section != r.section) {
    if (lhs.section && r.section) {
      lhs.value += vma_of(lhs.section);
      lhs.section = ozmo_abs_section_ptr;
      r.value += vma_of(r.section);
      r.section = ozmo_abs_section_ptr;
      fold_ctx.rel_from_abs = false;
    } else if (lhs.section) {
      r.section = lhs.section;
      lhs.section = nullptr;
    }
  }
  uint32_t L = lhs.value, R = r.value;
  switch (tree->code) {
    case '+': r.value = L + R; arith_result_section(lhs); break;
    case '-': r.value = L - R; arith_result_section(lhs); break;
    case '*': r.value = L * R; arith_result_section(lhs); break;
    case '&': r.value = L & R; arith_result_section(lhs); break;
    case '^': r.value = L ^ R; arith_result_section(lhs); break;
    case '|': r.value = L | R; arith_result_section(lhs); break;
    case LSHIFT: {
      // Shifting a 32-bit value by 32 or more is undefined in C++, so counts from 32 to 255 are
      // made to give 0.
      unsigned n = R & 0xff;
      r.value = n >= 32 ? 0 : L << n;
      arith_result_section(lhs);
      break;
    }
    case RSHIFT: {
      unsigned n = R & 0xff;
      r.value = n >= 32 ? 0 : L >> n;
      arith_result_section(lhs);
      break;
    }
    case '/':
    case '%':
      // A zero divisor is passed over in fold_mark, where operands such as SIZEOF_HEADERS still
      // read as 0.
      if (R == 0) {
        if (fold_ctx.phase != fold_mark)
          report_message(tree->code == '/' ? "%F%S / by zero\n" : "%F%S %% by zero\n", tree->binary.rhs);
        r.value = 0;
      } else {
        // Division is signed, unlike the comparisons below: 0xfffffff8 / 2 is 0xfffffffc. The
        // smallest integer divided by -1 has no 32-bit result and can trap, so it is handled
        // apart.
        int32_t a = (int32_t)L, b = (int32_t)R;
        if (a == INT32_MIN && b == -1)
          r.value = tree->code == '/' ? (uint32_t)INT32_MIN : 0;
        else
          r.value = (uint32_t)(tree->code == '/' ? a / b : a % b);
      }
      arith_result_section(lhs);
      break;
    case EQ: new_number(L == R); break;
    case NE: new_number(L != R); break;
    case '<': new_number(L < R); break;
    case '>': new_number(L > R); break;
    case LE: new_number(L <= R); break;
    case GE: new_number(L >= R); break;
    // Both sides are folded by now, so there is no short circuit: an operand that is not known
    // makes the whole expression invalid. A ternary, in contrast, folds just the branch it picks.
    case ANDAND: new_number(L && R); break;
    case OROR: new_number(L || R); break;
    case MAX_K: r.value = L > R ? L : R; break;
    case MIN_K: r.value = L < R ? L : R; break;
    case ALIGN_K: r.value = align_n(L, R); break;
    case DATA_SEGMENT_ALIGN: {
      data_segment_state& ds = fold_ctx.dataseg;
      ds.last = 1;
      if (fold_ctx.phase == fold_first || !is_abs(fold_ctx.section)) {
        r.valid = false;
        break;
      }
      uint32_t maxpage = L, commonpage = R, dot = fold_ctx.dot;
      uint32_t a = align_n(dot, maxpage);
      if (ds.phase == dataseg_relro_adjust) {
        r.value = ds.base;
      } else if (ds.phase == dataseg_adjust) {
        // Advances by whole common pages. With maxpage 0x10000, commonpage 0x1000 and dot 0x12345,
        // a is 0x20000, the second term is 0x13344 & 0xf000 = 0x3000, and the result is 0x23000.
        r.value = commonpage < maxpage ? a + ((dot + commonpage - 1) & (maxpage - commonpage)) : a;
      } else {
        // Moves to the next maximum page but keeps the place within the page: with maxpage 0x1000
        // and dot 0x1234, a is 0x2000 and the result 0x2234.
        r.value = a + (dot & (maxpage - 1));
        if (ds.phase == dataseg_done) {
        } else if (ds.phase == dataseg_none) {
          ds.phase = dataseg_align_seen;
          ds.base = r.value;
          ds.pagesize = commonpage;
          ds.maxpagesize = maxpage;
          ds.relro_end = 0;
        } else {
          r.valid = false;
        }
      }
      break;
    }
    case DATA_SEGMENT_RELRO_END: {
      data_segment_state& ds = fold_ctx.dataseg;
      ds.last = 2;
      ds.relro_offset = R;
      if (fold_ctx.phase == fold_first || !is_abs(fold_ctx.section) || ds.phase == dataseg_none ||
          ds.phase == dataseg_relro_seen || ds.phase == dataseg_end_seen) {
        r.valid = false;
        break;
      }
      if (ds.phase == dataseg_align_seen || ds.phase == dataseg_relro_adjust) ds.relro_end = L + R;
      // Raises the value so that it plus the offset R ends on a page boundary. With L 0x2234, R
      // 0x10 and pages of 0x1000, relro_end goes from 0x2244 to 0x3000 and the value becomes
      // 0x2ff0.
      if (ds.phase == dataseg_relro_adjust && ds.pagesize && ds.relro_end % ds.pagesize) {
        ds.relro_end = align_n(ds.relro_end, ds.pagesize);
        r.value = ds.relro_end - R;
      } else {
        r.value = L;
      }
      if (ds.phase == dataseg_align_seen) ds.phase = dataseg_relro_seen;
      break;
    }
    default:
      report_link_internal_error(JEX_SOURCE_NAME, 652);
  }
}

void fold_name(script_expr_node* tree) {
  // The result starts out invalid, so a return below that sets no value means that it is not known
  // yet.
  invalid();
  const char* name = tree->name.name;
  switch (tree->code) {
    case NAME: {
      // Clearing assign_name tells fold_assignment that the source depends on an older value of
      // its own target; a valid result then normally waits for fold_final. Outside sections, x =
      // 1; x = x + 1; gives 2 in each pass, but a lone x = x + 1; would grow with every pass.
      if (fold_ctx.assign_name && strcmp(fold_ctx.assign_name, name) == 0) {
        // The source refers to the symbol being assigned.  That is fine
        // only when the symbol is an absolute number a script assignment
        // of this pass made.
        ozmo_link_hash_entry* h = hash_lookup(name, false, true);
        script_assignment_entry* e = find_assignment(name, false);
        bool keep = h && is_defined(h) && is_abs(h->u.def.section) && e && e->by_script &&
                    e->iteration == (unsigned)(statement_iteration & 1);
        if (!keep) fold_ctx.assign_name = nullptr;
      }
      if (fold_ctx.phase == fold_first) return;
      if (strcmp(name, ".") == 0) {
        new_rel_from_abs(fold_ctx.dot);
        return;
      }
      ozmo_link_hash_entry* h = hash_lookup(name, true, true);
      if (!h) report_message("%P%F: ozmo_link_hash_lookup failed: %E\n");
      if (is_defined(h)) {
        ozmo_section* s = h->u.def.section;
        if (is_abs(s)) {
          if (!is_abs(fold_ctx.section) || sane_expr)
            new_number((uint32_t)h->u.def.value);
          else
            new_abs((uint32_t)h->u.def.value);
        } else if (s && s->output_section) {
          // Adds the place of the input section in its output section: value 8 in a section placed
          // at 0x100 gives offset 0x108.
          ozmo_section* os = s->output_section;
          new_rel((uint32_t)(h->u.def.value + s->output_offset), os);
        } else if (fold_ctx.phase == fold_mark) {
          new_rel((uint32_t)h->u.def.value, s);
        } else {
          report_message("%X%S: unresolvable symbol `%s' referenced in expression\n", tree, name);
        }
        return;
      }
      // When dot depends on the symbol, the error comes as soon as fold_first and fold_mark are
      // over, since the layout needs the value. Other expressions may wait until the final phase.
      if (fold_ctx.phase == fold_final || (fold_ctx.phase != fold_mark && fold_ctx.assigning_to_dot))
        report_message("%F%S: undefined symbol `%s' referenced in expression\n", tree, name);
      // A name known from the script alone joins the undefined list, as a reference from an object
      // file would. The tail test avoids adding the entry that is already last.
      if (h->type == ozmo_link_hash_new) {
        h->type = ozmo_link_hash_undefined;
        h->u.undef.abfd = nullptr;
        if (link_info.hash->undefs_tail != h) ozmo_link_add_undef(link_info.hash, h);
      }
      return;
    }
    case DEFINED: {
      if (fold_ctx.phase == fold_first) return;
      ozmo_link_hash_entry* h = hash_lookup(name, false, true);
      bool defined = h && (is_defined(h) || h->type == ozmo_link_hash_common);
      if (defined) {
        // A symbol that scripts alone define counts from its assignment onward in each pass.
        // Without the iteration test, x = DEFINED(x) ? 1 : 0; would give 0 in the first pass and 1
        // in the next.
        script_assignment_entry* e = find_assignment(name, false);
        if (e && !e->by_object && e->by_script &&
            e->iteration != (unsigned)(statement_iteration & 1))
          defined = false;
      }
      new_number(defined);
      return;
    }
    case SIZEOF_HEADERS:
      if (fold_ctx.phase == fold_first) return;
      if (fold_ctx.phase == fold_mark) {
        new_number(0);
      } else {
        new_number(output_file_handle ? (uint32_t)ozmo_sizeof_headers(output_file_handle, &link_info) : 0);
      }
      return;
    case SIZEOF:
    case ALIGNOF: {
      if (fold_ctx.phase == fold_first) return;
      out_section_stmt* os = find_section_statement(name);
      uint32_t v = 0;
      if (!os) {
        if (fold_ctx.phase == fold_final)
          report_message("%F%S: undefined section `%s' referenced in expression\n", tree, name);
      } else if (os->section) {
        if (tree->code == SIZEOF) {
          unsigned opb = output_file_handle ? ozmo_octets_per_byte(output_file_handle, os->section) : 1;
          v = opb ? (uint32_t)(os->section->size / opb) : 0;
        } else {
          unsigned p = os->section->align_log2;
          v = p >= 32 ? 0 : 1u << p;
        }
      }
      new_number(v);
      return;
    }
    case ADDR:
    case LOADADDR: {
      if (fold_ctx.phase == fold_first) return;
      out_section_stmt* os = find_section_statement(name);
      if (!os) {
        if (fold_ctx.phase == fold_final)
          report_message("%F%S: undefined section `%s' referenced in expression\n", tree, name);
        return;
      }
      if (tree->code == ADDR) {
        // The address is given as offset 0 in the section, so a symbol set from it follows the
        // section if that moves. Until os_addr_processed is set the result stays invalid.
        if ((os->bits & os_addr_processed) && os->section) new_rel(0, os->section);
        return;
      }
      if ((os->bits & os_lma_processed) && os->section) {
        // A load address written in the script is folded again here and made absolute; otherwise
        // the lma of the section is used.
        if (script_of(os).load_base) {
          fold_tree(script_of(os).load_base);
          if (fold_ctx.result.valid) make_abs();
        } else {
          new_abs((uint32_t)os->section->lma);
        }
      }
      return;
    }
    case ORIGIN:
    case LENGTH: {
      if (fold_ctx.phase == fold_first) return;
      memory_region* r = lookup_memory_region(name);
      // r is used right after this, so the code counts on a %F report not returning.
      if (!r) report_message("%F%S: undefined MEMORY region `%s' referenced in expression\n", tree, name);
      if (tree->code == ORIGIN)
        new_rel_from_abs(r->origin);
      else
        new_number(r->length);
      return;
    }
    case CONSTANT:
      if (strcmp(name, "MAXPAGESIZE") == 0)
        new_number((uint32_t)link_conf.max_page_size);
      else if (strcmp(name, "COMMONPAGESIZE") == 0)
        new_number((uint32_t)link_conf.common_page_size);
      else
        report_message("%F%S: unknown constant `%s' referenced in expression\n", tree, name);
      return;
    default:
      report_link_internal_error(JEX_SOURCE_NAME, 900);
  }
}

// True for the forms of a dot assignment that must not keep an empty
// output section: 0, an absolute-zero script symbol, . + either of them,
// and ALIGN (. != 0 ? X : 1).
bool is_zero_symbol(script_expr_node* t) {
  if (t->kind != expr_name || t->code != NAME) return false;
  ozmo_link_hash_entry* h = hash_lookup(t->name.name, false, true);
  script_assignment_entry* e = find_assignment(t->name.name, false);
  return h && is_defined(h) && is_abs(h->u.def.section) && h->u.def.value == 0 && e && e->by_script &&
         e->iteration == (unsigned)(statement_iteration & 1);
}

bool is_int(script_expr_node* t, uint32_t v) {
  return t->kind == expr_int && t->value.value == v;
}

bool is_dot_name(script_expr_node* t) {
  return t->kind == expr_name && t->code == NAME && strcmp(t->name.name, ".") == 0;
}

// Recognises the source by its shape. In the last form, as in . = ALIGN(. != 0 ? 4 : 1), a dot at
// 0 is aligned to 1 and so does not move.
bool leaves_section_unkept(script_expr_node* t) {
  if (is_int(t, 0) || is_zero_symbol(t)) return true;
  if (t->kind == expr_binary && t->code == '+' && is_dot_name(t->binary.lhs) &&
      (is_int(t->binary.rhs, 0) || is_zero_symbol(t->binary.rhs)))
    return true;
  if (t->kind == expr_unary && t->code == ALIGN_K && t->unary.child->kind == expr_ternary) {
    script_expr_node* c = t->unary.child;
    script_expr_node* cond = c->ternary.cond;
    return cond->kind == expr_binary && cond->code == NE && is_dot_name(cond->binary.lhs) &&
           is_int(cond->binary.rhs, 0) && is_int(c->ternary.rhs, 1);
  }
  return false;
}

void move_dot(script_expr_node* tree) {
  if (!fold_ctx.dot_home)
    report_message("%F%S assignment to location counter invalid outside of SECTIONS\n", tree);
  if (!is_abs(fold_ctx.section) && fold_ctx.phase > fold_allocating) return;
  // A plain number is taken from the start of the current section: . = 0x10 in a section at 0x2000
  // gives 0x2010, and outside sections 0x10.
  ozmo_section* base = fold_ctx.result.section ? fold_ctx.result.section : fold_ctx.section;
  uint32_t next = fold_ctx.result.value + vma_of(base);
  // Moving back is refused inside an output section but allowed between sections.
  if (next < fold_ctx.dot && !is_abs(fold_ctx.section))
    report_message("%F%S cannot move location counter backwards (from %V to %V)\n", tree,
                   (ozmo_vma)fold_ctx.dot, (ozmo_vma)next);
  fold_ctx.dot = next;
  *fold_ctx.dot_home = next;
}

void fold_dot_assignment(script_expr_node* tree) {
  if (tree->kind != expr_assign)
    report_message("%F%S can not PROVIDE assignment to location counter\n", tree);
  if (fold_ctx.phase == fold_first) return;
  fold_ctx.assigning_to_dot = true;
  fold_tree(tree->assign.src);
  fold_ctx.assigning_to_dot = false;
  ozmo_section* cur = fold_ctx.section;
  bool valid = fold_ctx.result.valid;
  if (fold_ctx.phase == fold_mark) {
    if (is_abs(cur) || cur == ozmo_und_section_ptr) {
      if (valid && cur != ozmo_und_section_ptr) move_dot(tree);
      return;
    }
    // An assignment to dot inside a section sets this flag, and one whose source is not known yet
    // does so too. The exceptions are the shapes of leaves_section_unkept when the value is 0.
    if (cur && !(valid && fold_ctx.result.value == 0 && leaves_section_unkept(tree->assign.src)))
      cur->flags |= 0x200000;
    if (valid) move_dot(tree);
    return;
  }
  if (!valid || cur == ozmo_und_section_ptr)
    report_message("%F%S invalid assignment to location counter\n", tree);
  move_dot(tree);
}

// Gives an alias such as a = b the type and size of b. Other sources, even b + 0, leave dst alone,
// as the result need not be the same object.
void copy_symbol_type(const char* dst, script_expr_node* src) {
  if (src->kind != expr_name || src->code != NAME) return;
  ozmo_link_hash_entry* from = hash_lookup(src->name.name, false, true);
  ozmo_link_hash_entry* to = hash_lookup(dst, false, true);
  if (!from || !to) return;
  to->elf_type = from->elf_type;
  to->size = from->size;
  to->branch_type = from->branch_type;
}

void fold_assignment(script_expr_node* tree) {
  const char* dst = tree->assign.dst;
  if (strcmp(dst, ".") == 0) {
    fold_dot_assignment(tree);
    return;
  }
  ozmo_link_hash_entry* h = nullptr;
  // PROVIDE acts when something refers to the symbol without defining it, or when the linker
  // defined it itself. The lookup does not create, so a name that nothing uses stays out of the
  // symbol table.
  if (tree->kind == expr_provide) {
    h = hash_lookup(dst, false, true);
    if (!h || !(h->type == ozmo_link_hash_new || h->type == ozmo_link_hash_undefined ||
                h->type == ozmo_link_hash_undefweak || h->linker_def))
      return;
  }
  fold_ctx.assign_name = dst;
  fold_tree(tree->assign.src);
  bool self_free = fold_ctx.assign_name != nullptr;
  bool early = fold_ctx.phase <= fold_mark && tree->assign.defsym;
  bool go;
  if (fold_ctx.result.valid)
    go = fold_ctx.phase == fold_final || self_free || early;
  else
    go = early;
  if (!go) {
    if (!fold_ctx.result.valid && fold_ctx.phase == fold_final) {
      ozmo_link_hash_entry* u = hash_lookup(dst, false, true);
      if (u && u->type == ozmo_link_hash_new) u->type = ozmo_link_hash_undefined;
    }
    fold_ctx.assign_name = nullptr;
    return;
  }
  if (!h) {
    if (!link_info.hash) report_message("%P%F:%s: hash creation failed\n", dst);
    h = ozmo_link_hash_lookup(link_info.hash, dst, true, false, true);
    if (!h) report_message("%P%F:%s: hash creation failed\n", dst);
  }
  fold_result& r = fold_ctx.result;
  if (!r.valid) {
    // A command-line definition whose value is not known yet is made 0 for
    // now, so that other expressions can see the symbol.
    if (h->type != ozmo_link_hash_new) {
      fold_ctx.assign_name = nullptr;
      return;
    }
    r = {0, nullptr, nullptr, true};
  }
  // A plain number takes the current section, so x = 4 inside .data means 4 bytes into .data.
  if (!r.section) r.section = fold_ctx.section;
  script_assignment_entry* e = find_assignment(dst, true);
  if (!e) report_message("%P%F: ozmo_hash_lookup failed creating symbol %s\n", dst);
  // This test must come before by_script is set and before h becomes defined below. Later passes
  // would otherwise take the script's own definition for one from an object.
  if (!e->by_script && (is_defined(h) || h->type == ozmo_link_hash_common)) e->by_object = 1;
  e->by_script = 1;
  e->iteration = statement_iteration & 1;
  e->final_section = ozmo_abs_section_ptr;
  // The symbol is absolute although its value came from an address such as dot. The section at dot
  // is just noted here; finish_script_assignment_table makes the change.
  if (fold_ctx.phase == fold_final && fold_ctx.rel_from_abs && is_abs(r.section))
    e->final_section = section_for_symbol_at_dot();
  h->type = ozmo_link_hash_defined;
  h->u.def.section = r.section;
  h->u.def.value = r.value;
  h->ldscript_def = true;
  h->linker_def = tree->lineno == 0;
  h->rel_from_abs = fold_ctx.rel_from_abs;
  if (tree->assign.hidden) h->hidden = true;
  // The symbol is now defined, so the PROVIDE test above could refuse it in the next pass;
  // expr_provided goes past that test.
  if (tree->kind == expr_provide) tree->kind = expr_provided;
  script_expr_node* src = tree->assign.src;
  if (src->kind == expr_name) {
    copy_symbol_type(dst, src);
  } else if (src->kind == expr_ternary) {
    fold_tree(src->ternary.cond);
    if (fold_ctx.result.valid) {
      if (fold_ctx.result.value && src->ternary.lhs->kind == expr_name)
        copy_symbol_type(dst, src->ternary.lhs);
      else if (!fold_ctx.result.value && src->ternary.rhs->kind == expr_name)
        copy_symbol_type(dst, src->ternary.rhs);
    }
  }
  fold_ctx.assign_name = nullptr;
}

void fold_tree(script_expr_node* tree) {
  if (!tree) {
    invalid();
    return;
  }
  switch (tree->kind) {
    case expr_int:
      fold_ctx.result = {tree->value.value,
                         (is_abs(fold_ctx.section) && !sane_expr) ? ozmo_abs_section_ptr : nullptr,
                         tree->value.str, true};
      return;
    case expr_section_rel:
      if (fold_ctx.phase == fold_first) {
        invalid();
      } else {
        ozmo_section* s = tree->rel.section;
        new_rel((uint32_t)(tree->rel.value + s->output_offset), s->output_section);
      }
      return;
    case expr_ternary:
      fold_tree(tree->ternary.cond);
      // The branch not chosen is left unfolded, so it may name things that do not exist. With an
      // unknown condition the invalid result stands.
      if (fold_ctx.result.valid)
        fold_tree(fold_ctx.result.value ? tree->ternary.lhs : tree->ternary.rhs);
      return;
    case expr_unary:
      fold_unary(tree);
      return;
    case expr_binary:
      fold_binary(tree);
      return;
    case expr_name:
      fold_name(tree);
      return;
    case expr_assert:
      fold_tree(tree->assertion.child);
      // Sizes and addresses can still change in earlier phases, so the message waits for the final
      // one.
      if (fold_ctx.phase == fold_final && !fold_ctx.result.value)
        report_message("%X%P: %s\n", tree->assertion.message);
      return;
    case expr_assign:
    case expr_provide:
    case expr_provided:
      fold_assignment(tree);
      return;
    default:
      report_link_internal_error(JEX_SOURCE_NAME, 1235);
  }
}

// Makes a zeroed node in tree memory. The position comes from an operand if one is passed as
// stamp, so messages point to where the expression began; other nodes take the current script
// line.
script_expr_node* new_node(int kind, int code, script_expr_node* stamp) {
  auto* n = (script_expr_node*)alloc_in_tree(sizeof(script_expr_node));
  memset(n, 0, sizeof *n);
  n->kind = kind;
  n->code = code;
  n->depth = 1;
  if (stamp) {
    n->lineno = stamp->lineno;
    n->filename = stamp->filename;
  } else {
    n->lineno = script_line_number;
    n->filename = current_script_file_name();
  }
  return n;
}

// Folding, printing and the other walks recurse over a tree; a deeper one
// would overflow the stack, so it is refused when it is built.
constexpr unsigned max_expression_depth = 10000;

// A node is one deeper than its deepest operand; null operands are skipped. This must run before
// fold_constant_node, which sets a folded node back to 1, so a long sum of constants does not grow
// deep.
void set_depth(script_expr_node* n, std::initializer_list<const script_expr_node*> children) {
  unsigned d = 0;
  for (const script_expr_node* c : children)
    if (c && c->depth > d) d = c->depth;
  n->depth = d + 1;
  if (n->depth > max_expression_depth) report_message("%F%S: expression nested too deeply\n", n);
}

}  // namespace

const char* expr_node_file(script_expr_node* node) { return node->filename; }
unsigned expr_node_line(script_expr_node* node) { return node->lineno; }

script_expr_node* make_int_node(uint32_t value) {
  script_expr_node* n = new_node(expr_int, INT, nullptr);
  n->value.value = value;
  return n;
}

// The text keeps digits that do not fit in 32 bits, and expression_fill_value turns them into
// bytes. The pointer itself is stored, so the text must live as long as the node.
script_expr_node* make_bigint_node(uint32_t value, const char* text) {
  script_expr_node* n = make_int_node(value);
  n->value.str = text;
  return n;
}

script_expr_node* make_section_value_node(ozmo_section* section, uint32_t offset) {
  script_expr_node* n = new_node(expr_section_rel, REL, nullptr);
  n->rel.section = section;
  n->rel.value = offset;
  return n;
}

// Turns a node with constant operands into an integer in place, so 2 + 3 is stored as 5. Nodes may
// be built in the middle of other work, so the context is saved and put back, and the fold runs
// without a location counter. An invalid result leaves the node as it was.
void fold_constant_node(script_expr_node* node) {
  fold_context saved = fold_ctx;
  fold_ctx.section = ozmo_abs_section_ptr;
  fold_ctx.dot = 0;
  fold_ctx.dot_home = nullptr;
  fold_ctx.rel_from_abs = false;
  fold_tree(node);
  if (fold_ctx.result.valid) {
    uint32_t v = fold_ctx.result.value;
    unsigned line = node->lineno;
    const char* file = node->filename;
    memset(node, 0, sizeof *node);
    node->depth = 1;
    node->kind = expr_int;
    node->code = INT;
    node->lineno = line;
    node->filename = file;
    node->value.value = v;
  }
  fold_phase phase = fold_ctx.phase;
  fold_ctx = saved;
  fold_ctx.phase = phase;
}

script_expr_node* make_binary_node(int code, script_expr_node* lhs, script_expr_node* rhs) {
  script_expr_node* n = new_node(expr_binary, code, lhs);
  n->binary.lhs = lhs;
  n->binary.rhs = rhs;
  set_depth(n, {lhs, rhs});
  // The data segment operators read dot and move the dataseg state, so they must wait for a real
  // pass.
  if (lhs->kind == expr_int && rhs->kind == expr_int && code != ALIGN_K &&
      code != DATA_SEGMENT_ALIGN && code != DATA_SEGMENT_RELRO_END)
    fold_constant_node(n);
  return n;
}

script_expr_node* make_ternary_node(int code, script_expr_node* cond, script_expr_node* lhs,
                                    script_expr_node* rhs) {
  script_expr_node* n = new_node(expr_ternary, code, cond);
  n->ternary.cond = cond;
  n->ternary.lhs = lhs;
  n->ternary.rhs = rhs;
  set_depth(n, {cond, lhs, rhs});
  if (cond->kind == expr_int && lhs->kind == expr_int && rhs->kind == expr_int) fold_constant_node(n);
  return n;
}

script_expr_node* make_unary_node(int code, script_expr_node* child) {
  script_expr_node* n = new_node(expr_unary, code, child);
  n->unary.child = child;
  set_depth(n, {child});
  // ALIGN and NEXT depend on dot, and DATA_SEGMENT_END on the dataseg state. ABSOLUTE gives an
  // absolute value, which a plain integer node would lose.
  if (child->kind == expr_int && code != ALIGN_K && code != NEXT && code != ABSOLUTE &&
      code != DATA_SEGMENT_END)
    fold_constant_node(n);
  return n;
}

script_expr_node* make_name_node(int code, const char* name) {
  script_expr_node* n = new_node(expr_name, code, nullptr);
  n->name.name = name;
  return n;
}

static script_expr_node* make_assignment(int kind, const char* dst, script_expr_node* src, bool defsym,
                                         bool hidden) {
  script_expr_node* n = new_node(kind, '=', src);
  n->assign.dst = dst;
  n->assign.src = src;
  n->assign.defsym = defsym;
  n->assign.hidden = hidden;
  set_depth(n, {src});
  return n;
}

script_expr_node* make_assign_node(const char* dst, script_expr_node* src, bool hidden) {
  return make_assignment(expr_assign, dst, src, false, hidden);
}

// The defsym mark lets fold_assignment define the symbol as early as fold_first, with 0 if the
// value is not known yet.
script_expr_node* make_defsym_node(const char* dst, script_expr_node* src) {
  return make_assignment(expr_assign, dst, src, true, false);
}

script_expr_node* make_provide_node(const char* dst, script_expr_node* src, bool hidden) {
  return make_assignment(expr_provide, dst, src, false, hidden);
}

script_expr_node* make_assert_node(script_expr_node* cond, const char* message) {
  script_expr_node* n = new_node(expr_assert, '!', cond);
  n->assertion.child = cond;
  n->assertion.message = message;
  set_depth(n, {cond});
  return n;
}

// Folds tree at the location counter held in dot_home, which move_dot updates if the tree assigns
// to dot. phase is not set here, so the caller must have chosen it before.
void fold_expression(script_expr_node* tree, ozmo_section* current, uint32_t* dot_home) {
  fold_ctx.dot_home = dot_home;
  fold_ctx.dot = dot_home ? *dot_home : 0;
  fold_ctx.section = current;
  fold_ctx.rel_from_abs = false;
  fold_tree(tree);
}

void fold_expression_no_dot(script_expr_node* tree) {
  fold_ctx.dot_home = nullptr;
  fold_ctx.dot = 0;
  fold_ctx.section = ozmo_abs_section_ptr;
  fold_ctx.rel_from_abs = false;
  fold_tree(tree);
}

// Gives the bare value without the section's address: for ADDR(.data) that is 0, while
// expression_address_value adds the address of .data. When the value is unknown deflt is returned,
// with a message if what is given and the phase is not fold_mark.
uint32_t expression_int_value(script_expr_node* tree, uint32_t deflt, const char* what) {
  if (!tree) return deflt;
  fold_expression_no_dot(tree);
  if (fold_ctx.result.valid) return fold_ctx.result.value;
  if (what && fold_ctx.phase != fold_mark)
    report_message("%F%S: nonconstant expression for %s\n", tree, what);
  return deflt;
}

uint32_t expression_address_value(script_expr_node* tree, uint32_t deflt, const char* what) {
  if (!tree) return deflt;
  fold_expression_no_dot(tree);
  if (fold_ctx.result.valid) {
    uint32_t v = fold_ctx.result.value;
    if (fold_ctx.result.section) v += vma_of(fold_ctx.result.section);
    return v;
  }
  if (what && fold_ctx.phase != fold_mark)
    report_message("%F%S: nonconstant expression for %s\n", tree, what);
  return deflt;
}

static unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The result is either deflt itself or a new allocation, so a caller must compare it with deflt
// before taking it as its own.
fill_pattern* expression_fill_value(script_expr_node* tree, fill_pattern* deflt, const char* what) {
  if (!tree) return deflt;
  fold_expression_no_dot(tree);
  if (!fold_ctx.result.valid) {
    if (what && fold_ctx.phase != fold_mark)
      report_message("%F%S: nonconstant expression for %s\n", tree, what);
    return deflt;
  }
  const char* text = fold_ctx.result.str;
  if (text && *text) {
    size_t len = strlen(text);
    uint32_t size = (uint32_t)((len + 1) / 2);
    auto* fill = (fill_pattern*)xmalloc(sizeof(fill_pattern) + size);
    fill->size = size;
    size_t i = 0, b = 0;
    // An odd count of digits leaves the first one alone in its byte: abc has size 2 and gives 0a
    // bc.
    if (len & 1) fill->data[b++] = (unsigned char)hex_value(text[i++]);
    for (; i < len; i += 2) fill->data[b++] = (unsigned char)(hex_value(text[i]) << 4 | hex_value(text[i + 1]));
    return fill;
  }
  auto* fill = (fill_pattern*)xmalloc(sizeof(fill_pattern) + 4);
  fill->size = 4;
  uint32_t v = fold_ctx.result.value;
  // Without digits the value fills four bytes, high byte first, whatever the target: 0x90 gives 00
  // 00 00 90.
  fill->data[0] = (unsigned char)(v >> 24);
  fill->data[1] = (unsigned char)(v >> 16);
  fill->data[2] = (unsigned char)(v >> 8);
  fill->data[3] = (unsigned char)v;
  return fill;
}

// ------------------------------------------------------------------ printing

namespace {

struct token_spelling {
  int code;
  const char* text;
};
const token_spelling spellings[] = {
    {INT, "int"},
    {NAME, "NAME"},
    {PLUSEQ, "+="},
    {MINUSEQ, "-="},
    {MULTEQ, "*="},
    {DIVEQ, "/="},
    {LSHIFTEQ, "<<="},
    {RSHIFTEQ, ">>="},
    {ANDEQ, "&="},
    {OREQ, "|="},
    {OROR, "||"},
    {ANDAND, "&&"},
    {EQ, "=="},
    {NE, "!="},
    {LE, "<="},
    {GE, ">="},
    {LSHIFT, "<<"},
    {RSHIFT, ">>"},
    {LOG2CEIL, "LOG2CEIL"},
    {ALIGN_K, "ALIGN"},
    {BLOCK, "BLOCK"},
    {QUAD, "QUAD"},
    {SQUAD, "SQUAD"},
    {LONG, "LONG"},
    {SHORT, "SHORT"},
    {BYTE, "BYTE"},
    {SECTIONS, "SECTIONS"},
    {SIZEOF_HEADERS, "SIZEOF_HEADERS"},
    {MEMORY, "MEMORY"},
    {DEFINED, "DEFINED"},
    {TARGET_K, "TARGET"},
    {SEARCH_DIR, "SEARCH_DIR"},
    {MAP, "MAP"},
    {ENTRY, "ENTRY"},
    {NEXT, "NEXT"},
    {ALIGNOF, "ALIGNOF"},
    {SIZEOF, "SIZEOF"},
    {ADDR, "ADDR"},
    {LOADADDR, "LOADADDR"},
    {CONSTANT, "CONSTANT"},
    {ABSOLUTE, "ABSOLUTE"},
    {MAX_K, "MAX"},
    {MIN_K, "MIN"},
    {ASSERT_K, "ASSERT"},
    {REL, "relocatable"},
    {DATA_SEGMENT_ALIGN, "DATA_SEGMENT_ALIGN"},
    {DATA_SEGMENT_RELRO_END, "DATA_SEGMENT_RELRO_END"},
    {DATA_SEGMENT_END, "DATA_SEGMENT_END"},
    {ORIGIN, "ORIGIN"},
    {LENGTH, "LENGTH"},
    {SEGMENT_START, "SEGMENT_START"},
};

// Falls back to stderr and stores that in link_conf, so later output to the map goes there too.
FILE* map_stream() {
  if (!link_conf.map_file) link_conf.map_file = stderr;
  return link_conf.map_file;
}

void put(const char* text) { fputs(text, map_stream()); }

}  // namespace

void print_operator_token(int code) {
  for (const token_spelling& s : spellings) {
    if (s.code == code) {
      put(s.text);
      return;
    }
  }
  if (code <= 126)
    fputc(code, map_stream());
  else
    fprintf(map_stream(), "<code %d>", code);
}

void print_expression(script_expr_node* tree) {
  // Called for its side effect: map_file is set before the print_to_map calls below.
  map_stream();
  if (!tree) {
    put("NULL TREE\n");
    return;
  }
  switch (tree->kind) {
    case expr_int:
      print_to_map("0x%v", (ozmo_vma)tree->value.value);
      return;
    case expr_section_rel:
      if (tree->rel.section->owner) print_to_map("%B:", tree->rel.section->owner);
      print_to_map("%s+0x%v", tree->rel.section->name, (ozmo_vma)tree->rel.value);
      return;
    case expr_assign:
      put(tree->assign.dst);
      put(" ");
      print_operator_token(tree->code);
      put(" ");
      print_expression(tree->assign.src);
      return;
    case expr_provide:
    case expr_provided:
      print_to_map("PROVIDE (%s, ", tree->assign.dst);
      print_expression(tree->assign.src);
      put(")");
      return;
    case expr_binary:
      switch (tree->code) {
        case ALIGN_K:
        case DATA_SEGMENT_ALIGN:
        case DATA_SEGMENT_RELRO_END:
        case MAX_K:
        case MIN_K:
          print_operator_token(tree->code);
          put(" (");
          print_expression(tree->binary.lhs);
          put(", ");
          print_expression(tree->binary.rhs);
          put(")");
          return;
        // The operands are stored as default and name, and the name is printed first, so rhs comes
        // before lhs.
        case SEGMENT_START:
          print_operator_token(tree->code);
          put(" (\"");
          print_expression(tree->binary.rhs);
          put("\", ");
          print_expression(tree->binary.lhs);
          put(")");
          return;
        default:
          put("(");
          print_expression(tree->binary.lhs);
          put(" ");
          print_operator_token(tree->code);
          put(" ");
          print_expression(tree->binary.rhs);
          put(")");
          return;
      }
    case expr_ternary:
      print_expression(tree->ternary.cond);
      put("?");
      print_expression(tree->ternary.lhs);
      put(":");
      print_expression(tree->ternary.rhs);
      return;
    case expr_unary:
      print_operator_token(tree->code);
      if (tree->unary.child) {
        put(" (");
        print_expression(tree->unary.child);
        put(")");
      }
      return;
    case expr_assert:
      put("ASSERT (");
      print_expression(tree->assertion.child);
      print_to_map(", %s)", tree->assertion.message);
      return;
    case expr_name:
      if (tree->code == NAME) {
        put(tree->name.name);
      } else {
        print_operator_token(tree->code);
        if (tree->name.name) print_to_map(" (%s)", tree->name.name);
      }
      return;
    default:
      report_link_internal_error(JEX_SOURCE_NAME, 1515);
  }
}

// --------------------------------------------------- script assignment table

void init_script_assignment_table() {
  if (script_assignments_made) ozmo_hash_table_free(&script_assignments);
  if (!ozmo_hash_table_init_n(&script_assignments, new_script_assignment, sizeof(script_assignment_entry),
                              13))
    report_message("%P%F: can not create hash table: %E\n");
  script_assignments_made = true;
}

// Moves the symbols that fold_assignment marked from absolute to section-relative without changing
// their address: 0x2010 with final_section at 0x2000 becomes offset 0x10. A second call changes
// nothing more, as such a symbol is no longer absolute.
void finish_script_assignment_table() {
  if (!script_assignments_made) return;
  ozmo_hash_traverse(
      &script_assignments,
      [](ozmo_hash_entry* entry, void*) {
        auto* e = (script_assignment_entry*)entry;
        if (is_abs(e->final_section) || !e->final_section) return true;
        ozmo_link_hash_entry* h = hash_lookup(e->root.string, false, true);
        if (h && is_defined(h) && is_abs(h->u.def.section)) {
          h->u.def.value -= e->final_section->vma;
          h->u.def.section = e->final_section;
        }
        return true;
      },
      nullptr);
}
