// jex: sizing and address assignment with memory regions, the assignment
// passes, data statements and common symbols.
#define JEX_SOURCE_NAME "jexlang"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

// State of the assignment passes.
struct assignment_pass {
  // The last allocated, non-ignored output section the walk has entered. section_for_symbol_at_dot
  // starts from it when a symbol belongs with what came before.
  out_section_stmt* current_os;
  // Set when the location counter is assigned outside output sections, cleared on entering an
  // allocated one. While it is set, a symbol is tied to the section that follows.
  bool dot_assigned_at_top;
  stmt_header* current_assignment;
  // Set once a symbol named end, with or without leading underscores, is assigned. Output sections
  // reached after that are marked os_after_end.
  bool end_seen;
};
assignment_pass apass;

// What a pass over an output section's children left, kept so that a
// later pass may take it again: children that are input sections (and
// their patterns, padding and fills) alone, none of just-symbols files,
// come out the same relative to their section's start whenever the start
// moved by a multiple of their largest alignment and their inputs are as
// they were.  That holds between the passes of one sizing; across sizings
// only when the caller says so (keep_layouts_of_unchanged_sections).
// A section put in after the children were first laid out, with the
// place it went to: what lies before it keeps its layout when it alone
// changes.
struct inserted_at {
  out_section_stmt* os;
  std::vector<stmt_header*> enclosing;  // outermost first
  // The statement just before the inserted section; sizing can resume at its next link.
  input_section_stmt* after;
  uint64_t laid_size;  // its size in the layout asked for last, none yet
};
// children_layout::from points at values in this map. That works because unordered_map keeps its
// elements in place when it grows, and no entry is erased here.
std::unordered_map<const ozmo_section*, inserted_at> insertions;

struct children_layout {
  uint32_t start;       // the section's start then
  // Taken before the end is rounded up to the script's block value.
  uint32_t extent;      // the children's end then, from the start
  uint32_t align_mask;  // their largest alignment less one
  unsigned epoch;       // valid while layout_epoch is this
  unsigned align_log2;  // the largest alignment's power
  bool fills;           // a fill statement among the children
  // Laid out again from here on (the earliest inserted section changed
  // since, by its predecessor's offset), none: kept whole.
  const inserted_at* from = nullptr;
  uint32_t from_offset = 0;
};
std::unordered_map<const out_section_stmt*, children_layout> laid_out;
// Raising this makes the kept layouts stale all at once, without clearing the map.
unsigned layout_epoch = 1;
bool next_sizing_keeps = false;

// Gathered while the children of one output section are sized.
struct children_watch {
  bool relative = true;  // nothing read the section's address
  bool fills = false;
  unsigned align_log2 = 0;
};
// Where size_list_from notes what it meets, or null while the layout being made is not to be kept.
children_watch* watch;

// These two are the statements whose folding set dataseg.last to 1 and to 2. Each may be one
// statement in the whole script; a second, different one is an internal error.
stmt_header* remembered_dsa;
stmt_header* remembered_relro;
bool common_header_printed;

const uint32_t ALLOC = OZMO_SEC_ALLOC, LOAD = OZMO_SEC_LOAD, TLS = OZMO_SEC_THREAD_LOCAL;

// Rounds v up to a multiple of a, which need not be a power of two: align_up(0x1001, 0x10) is
// 0x1010. An a of 0 or 1 leaves v alone. The sum is made in 64 bits, but a result past the 32-bit
// range wraps: 0xfffffff1 aligned to 16 gives 0.
uint32_t align_up(uint32_t v, uint32_t a) {
  if (a < 2) return v;
  return (uint32_t)(((uint64_t)v + a - 1) / a * a);
}

// A power of 32 or more does not fit and gives 0, which align_up takes as no alignment.
uint32_t power_size(int p) { return p <= 0 ? 1 : p >= 32 ? 0 : 1u << p; }

// Thread-local data with nothing to load. In a final link it takes no room in the address space,
// so the location counter does not move past it.
bool tbss(const ozmo_section* s) { return (s->flags & TLS) && !(s->flags & LOAD); }

bool is_elf_output() { return ozmo_get_flavour(output_file_handle) == ozmo_target_elf_flavour; }

memory_region* default_region() { return find_memory_region(default_region_name, false); }

bool is_default(const memory_region* r) { return r && strcmp(r->name, default_region_name) == 0; }

bool only_default_regions() {
  for (memory_region* r = memory_regions; r; r = r->next)
    if (!is_default(r)) return false;
  return true;
}

// Returns the first region in list order that shares a flag with the section and excludes none of
// its flags, so the order of the regions matters. Allocated sections that are neither read-only
// nor code count as data for this test; the section's own flags stay as they are.
memory_region* region_for_flags(ozmo_section* s) {
  uint32_t f = s->flags;
  if ((f & ALLOC) && !(f & (OZMO_SEC_READONLY | OZMO_SEC_CODE))) f |= OZMO_SEC_DATA;
  for (memory_region* r = memory_regions; r; r = r->next)
    if ((r->flags & f) && !(r->not_flags & f)) return r;
  return default_region();
}

unsigned data_size(int type) {
  switch (type) {
    case QUAD:
    case SQUAD:
      return 8;
    case LONG:
      return 4;
    case SHORT:
      return 2;
    case BYTE:
      return 1;
    default:
      JEX_FAIL();
  }
}

fill_pattern zero_fill = {1, {0}};

// Padding of size bytes at *link: reuses the padding statement owning
// link (owner: none when link is a list's head) or the one link points to,
// else inserts one, so that each pass finds the padding the last one made.
padding_stmt* place_padding(stmt_header* owner, stmt_header** link, fill_pattern* fill, uint32_t size,
                            ozmo_section* osec, uint32_t dot) {
  auto is_pad = [osec](stmt_header* s) {
    return s && s->kind == stmt_padding && ((padding_stmt*)s)->output_section == osec;
  };
  // With A ending at 0x105 and B aligned to 16, the first pass inserts 0xb bytes of padding
  // between them. In the next pass B's link belongs to that padding, which is found as owner and
  // used again. Without this the list would gain a statement with each pass.
  padding_stmt* pad = is_pad(owner) ? (padding_stmt*)owner : is_pad(*link) ? (padding_stmt*)*link : nullptr;
  if (!pad) {
    pad = (padding_stmt*)alloc_in_tree(sizeof(padding_stmt));
    pad->header.kind = stmt_padding;
    pad->header.next = *link;
    pad->output_section = osec;
    pad->fill = fill ? fill : &zero_fill;
    *link = &pad->header;
  }
  // Offsets are relative to the section's start, so its vma must be set before its children are
  // sized.
  pad->output_offset = dot - (uint32_t)osec->vma;
  pad->size = size;
  osec->size = dot + size - osec->vma;
  return pad;
}

// The statement whose next field link is, none for a list's head.
stmt_header* owner_of(stmt_list* list, stmt_header** link) {
  static_assert(offsetof(stmt_header, next) == 0);
  // next is the first field of a statement, so the address of the link is also the address of the
  // statement. link must be either the list's head or such a next field.
  return link == &list->first ? nullptr : reinterpret_cast<stmt_header*>(link);
}

void check_region(out_section_stmt* os, memory_region* r, script_expr_node* exp, uint32_t base) {
  // Computed in 64 bits, as a region reaching the top of the 32-bit space ends at 0x100000000.
  uint64_t end = (uint64_t)r->origin + r->length;
  // A region filled exactly is still inside: with origin 0x1000 and length 0x100, current may be
  // 0x1100, while 0x1101 is reported.
  bool outside = r->current < r->origin || (uint64_t)r->current - r->origin > r->length;
  if (outside && !(r->current == end && base)) {
    // A section with its own address expression is told its address, once per output section.
    // Otherwise the message is given once per region, so later sections that do not fit either add
    // no more.
    if (exp) {
      if (os->bits & os_warned_region) return;
      os->bits |= os_warned_region;
      report_message("%X%P: address 0x%v of %B section `%s' is not within region `%s'\n", (ozmo_vma)r->current,
                     output_file_handle, os->name, r->name);
    } else if (!r->had_full_message) {
      r->had_full_message = true;
      report_message("%X%P: %B section `%s' will not fit in region `%s'\n", output_file_handle, os->name, r->name);
    }
  }
}

uint32_t size_list(stmt_list* list, out_section_stmt* os, fill_pattern* fill, uint32_t dot, bool* relax,
                   bool check);
uint32_t size_list_from(stmt_list* list, stmt_header** link, out_section_stmt* os, fill_pattern* fill,
                        uint32_t dot, bool* relax, bool check);

// The list inside a statement, or null for a kind that has none. note_inserted_section refuses a
// chain with such a kind, which lets size_after use the result unchecked.
stmt_list* children_of(stmt_header* s) {
  switch (s->kind) {
    case stmt_section_spec:
      return &((section_spec_stmt*)s)->children;
    case stmt_group:
      return &((group_stmt*)s)->children;
    case stmt_constructors:
      return &constructor_list;
    default:
      return nullptr;
  }
}

// Sizes what follows at.after, from dot, in each list from the innermost
// out (the lists hold no fill statement).
uint32_t size_after(stmt_list* list, const inserted_at& at, size_t depth, uint32_t dot, bool* relax, bool check) {
  fill_pattern* fill = script_of(at.os).fill;
  // Suppose the section lies after A in pattern P, inside group G. The calls first size the rest
  // of P after A, then the rest of G after P, then what follows G in the output section. Each step
  // starts from the dot the one before returned.
  if (depth == at.enclosing.size()) return size_list_from(list, &at.after->header.next, at.os, fill, dot, relax, check);
  stmt_header* s = at.enclosing[depth];
  dot = size_after(children_of(s), at, depth + 1, dot, relax, check);
  return size_list_from(list, &s->next, at.os, fill, dot, relax, check);
}

// Whether the children may be laid out again from just after at.after:
// where that section ended is where what follows begins.
bool resumable(const inserted_at& at) {
  // The caller takes offset plus size of this section as the place to go on from. Excluded,
  // just-symbols and ignored inputs are given an offset but do not advance the dot, so for them
  // that sum would be wrong.
  const ozmo_section* a = at.after->section;
  return a->output_section == at.os->section && !(a->flags & OZMO_SEC_EXCLUDE) &&
         !(a->owner && a->owner->just_syms) && !(at.os->bits & os_ignored);
}

// Sizes the children of o from start, or takes the last pass's layout of
// them again where that is the same; returns the dot after them.
uint32_t size_children(out_section_stmt* o, uint32_t start, bool* relax, bool check, bool abs_or_ignored) {
  // Relaxation passes and phases other than allocation size the children in full and leave the
  // kept layouts untouched.
  const bool may_keep = !abs_or_ignored && !relax && fold_ctx.phase == fold_allocating;
  const inserted_at* from = nullptr;
  children_watch w;
  if (may_keep) {
    auto it = laid_out.find(o);
    if (it != laid_out.end()) {
      const children_layout& l = it->second;
      // Take a layout kept at 0x1000 with extent 0x234 and largest alignment 16. A new start of
      // 0x2010 differs by 0x1010, a multiple of 16, so 0x2244 is returned without a walk. A start
      // of 0x2008 would change the padding and is laid out again.
      if (l.epoch == layout_epoch && ((start - l.start) & l.align_mask) == 0 &&
          (uint64_t)start + l.extent <= UINT32_MAX) {
        if (!l.from) return start + l.extent;
        from = l.from;
        // A resumed walk does not see the children before the change, so their largest alignment
        // is carried over from the kept layout.
        w.align_log2 = l.align_log2;
      }
    }
  }
  // Restored afterwards, so that a walk inside another one does not write to the outer watch.
  children_watch* outer = watch;
  watch = may_keep ? &w : nullptr;
  uint32_t after;
  if (from) {
    const ozmo_section* a = from->after->section;
    after = size_after(&o->children, *from, 0, start + (uint32_t)a->output_offset + (uint32_t)a->size, relax, check);
  } else {
    after = size_list(&o->children, o, script_of(o).fill, start, relax, check);
  }
  watch = outer;
  if (may_keep) {
    uint32_t extent = after - start;
    // A layout that read an address, or whose end wrapped past 32 bits, cannot be moved, and the
    // older entry goes too. A stored entry has no from, so a resumed layout counts as whole again.
    if (w.relative && w.align_log2 < 32 && (uint64_t)start + extent <= UINT32_MAX)
      laid_out[o] = children_layout{start, extent, power_size((int)w.align_log2) - 1, layout_epoch, w.align_log2,
                                    w.fills};
    else
      laid_out.erase(o);
  }
  return after;
}

// Places one output section: finds its start, sizes its children from there, sets its size and
// load address, then moves dot and the regions past it. Without an address expression the start
// comes from the region's current and not from dot.
void size_output_section(out_section_stmt* o, uint32_t& dot, bool* relax, bool check) {
  if (o->constraint == -1) return;
  if (o->addr_tree) {
    o->bits &= ~os_addr_processed;
    fold_expression(o->addr_tree, ozmo_abs_section_ptr, &dot);
    // A result relative to a section is turned into an absolute address by adding that section's
    // vma. In the fold_mark phase an address that cannot be computed yet is accepted and dot stays
    // as it was.
    if (fold_ctx.result.valid)
      dot = fold_ctx.result.value + (fold_ctx.result.section ? (uint32_t)fold_ctx.result.section->vma : 0);
    else if (fold_ctx.phase != fold_mark)
      report_message("%F%S: non constant or forward reference address expression for section %s\n", o->addr_tree,
                     o->name);
  }
  ozmo_section* sec = o->section;
  if (!sec) return;
  bool is_abs = sec == ozmo_abs_section_ptr;
  bool ignored = (o->bits & os_ignored) != 0;
  int align_power = script_of(o).section_alignment != -1 ? script_of(o).section_alignment : (int)sec->align_log2;
  // base is the address before alignment and start the one after. The gap between them is what the
  // warning reports and what os_align_lma_with_input adds to the load address.
  uint32_t base = dot, start = dot;
  if (is_abs) {
    if (sec->vma != 0) JEX_FAIL();
    start = 0;
  } else if (o->addr_tree) {
    // With an explicit address, only an alignment given in the script moves the start, not the one
    // the inputs need: 0x1004 with a script power of 4 becomes 0x1010.
    if (script_of(o).section_alignment != -1) start = align_up(dot, power_size(script_of(o).section_alignment));
  } else {
    // A default region is looked up again on later passes, as the section's flags can change while
    // its children are sized. Another region, once chosen, is kept.
    if (!o->region || (is_default(o->region) && (sec->flags & (ALLOC | LOAD)))) o->region = region_for_flags(sec);
    if (!ignored && (sec->flags & ALLOC) && !tbss(sec) && !link_is_relocatable() && check && is_default(o->region) &&
        !only_default_regions() && fold_ctx.phase != fold_mark) {
      if (cmd_conf.check_section_addresses)
        report_message("%P%F: error: no memory region specified for loadable section `%s'\n", o->name);
      else
        report_message("%P: warning: no memory region specified for loadable section `%s'\n", o->name);
    }
    // A top-level assignment to the location counter also sets the default region's current, and
    // so still decides where the next section starts.
    base = o->region->current;
    start = align_up(base, power_size((int)sec->align_log2));
  }
  if (!is_abs && start != base && (cmd_conf.warn_section_align || o->addr_tree) && fold_ctx.phase != fold_mark &&
      !(o->bits & os_warned_start)) {
    o->bits |= os_warned_start;
    report_message("%P: warning: changing start of section %s by %lu bytes\n", o->name, (unsigned long)(start - base));
  }
  if (!is_abs) {
    // Set before the children are sized, because their offsets are computed by subtracting vma.
    sec->vma = sec->lma = start;
    sec->output_offset = 0;
  }
  uint32_t after = size_children(o, start, relax, check, is_abs || ignored);
  o->bits |= os_addr_processed;
  if (is_abs || ignored) {
    if (!is_abs && sec->size) JEX_FAIL();
  } else {
    // A block value rounds up the end, not the start: children from 0x1000 to 0x1234 with a block
    // value of 0x100 give a size of 0x300.
    uint32_t end = align_up(after, script_of(o).block_value > 0 ? (uint32_t)script_of(o).block_value : 1);
    sec->size = end - start;
  }
  dot = is_abs ? dot : start;
  memory_region* r = o->region ? o->region : default_region();
  if (!is_abs) {
    uint32_t lma = start;
    // The load address comes from an explicit load base, else from the load region's current, else
    // from the previous section in the same region. Failing all of these it equals the start.
    if (script_of(o).load_base) {
      lma = expression_address_value(script_of(o).load_base, 0, "load base");
    } else if (script_of(o).lma_region) {
      lma = script_of(o).lma_region->current;
      // Repeats the address's alignment gap in the load address: a base of 0x1004 moved to 0x1010
      // adds 0xc here too, whatever alignment the load region's current has.
      if (o->bits & os_align_lma_with_input)
        lma += start - base;
      else if (script_of(o).lma_region != r)
        lma = align_up(lma, power_size(script_of(o).section_alignment != -1 ? script_of(o).section_alignment : 0));
      else
        lma = align_up(lma, power_size(align_power));
    } else if ((sec->flags & ALLOC) && r->last_os && r->last_os->section) {
      ozmo_section* last = r->last_os->section;
      // The section lies wholly below the previous one, so that section's distance between address
      // and load address is not carried over.
      if (sec->size && start + sec->size <= last->vma) {
        lma = start;
        if (last->lma != last->vma && !(o->bits & os_warned_lma)) {
          o->bits |= os_warned_lma;
          report_message("%P: warning: dot moved backwards before `%s'\n", o->name);
        }
      } else {
        // Otherwise the previous section's distance carries on: with vma 0x2000 and lma 0x8000
        // there, a start of 0x2400 loads at 0x8400 before alignment. Overlay sections can share an
        // address, so they go right after the previous section's load image instead.
        if (o->sectype == section_type_overlay)
          lma = (uint32_t)(last->lma + last->size);
        else
          lma = (uint32_t)(last->lma + start - last->vma);
        lma = align_up(lma, power_size(align_power));
      }
    }
    sec->lma = lma;
    o->bits |= os_lma_processed;
    // Decides whether later sections take their load address from this one. An empty section
    // qualifies if it starts at or above the previous one, or, as the first in its region, if its
    // load address differs from its address.
    if ((sec->flags & ALLOC) && !tbss(sec) &&
        (sec->size || (!r->last_os ? sec->lma != sec->vma : start >= (r->last_os->section ? r->last_os->section->vma : 0))) &&
        !script_of(o).lma_region && !link_is_relocatable())
      r->last_os = o;
  }
  if (is_abs || ignored) return;
  // For thread-local sections without contents dot stays at the start in a final link, so the next
  // section may begin at the same address.
  if (!(tbss(sec) && !link_is_relocatable())) dot = start + (uint32_t)sec->size;
  if (script_of(o).update_dot_tree) fold_expression(script_of(o).update_dot_tree, ozmo_abs_section_ptr, &dot);
  if ((sec->flags & (ALLOC | LOAD)) && o->region) {
    o->region->current = dot;
    if (check) check_region(o, o->region, o->addr_tree, (uint32_t)sec->size);
  }
  // A load region apart from the section's own has to be advanced separately, past the load image
  // and not past the address range.
  if (script_of(o).lma_region && script_of(o).lma_region != o->region && ((sec->flags & LOAD) || (o->bits & os_align_lma_with_input))) {
    script_of(o).lma_region->current = (uint32_t)(sec->lma + sec->size);
    if (check) check_region(o, script_of(o).lma_region, nullptr, (uint32_t)sec->size);
  }
}

// A pass reads a few scattered fields of each of a link's many input
// sections: those of the statements a few on are fetched ahead.
void fetch_ahead(const stmt_header* s) {
  if (s->kind != stmt_input_section) return;
  const ozmo_section* i = ((const input_section_stmt*)s)->section;
  __builtin_prefetch(&i->flags);
  __builtin_prefetch(&i->size);
  __builtin_prefetch(&i->owner);
  __builtin_prefetch(&i->output_offset);
}

uint32_t size_list(stmt_list* list, out_section_stmt* os, fill_pattern* fill, uint32_t dot, bool* relax,
                   bool check) {
  return size_list_from(list, &list->first, os, fill, dot, relax, check);
}

// Sizes the statements of list from the one at *link on.
uint32_t size_list_from(stmt_list* list, stmt_header** link, out_section_stmt* os, fill_pattern* fill,
                        uint32_t dot, bool* relax, bool check) {
  ozmo_section* osec = os ? os->section : nullptr;
  constexpr int kAhead = 8;
  // Runs eight statements in front of the walk and is null near the end of the list. Padding is
  // linked in behind it, so the pointer stays good and merely gets a little further away. It feeds
  // hints to the cache and does not affect the result.
  stmt_header* ahead = *link;
  for (int k = 0; k < kAhead && ahead; ++k) ahead = ahead->next;
  for (; *link; link = &(*link)->next) {
    stmt_header* s = *link;
    if (ahead) {
      fetch_ahead(ahead);
      ahead = ahead->next;
    }
    // Data, relocation and assignment statements, among others, may depend on the absolute
    // address, so a list holding one cannot be moved as a block.
    if (watch && s->kind != stmt_padding && s->kind != stmt_fill && s->kind != stmt_section_spec &&
        s->kind != stmt_group && s->kind != stmt_constructors && s->kind != stmt_input_section)
      watch->relative = false;
    switch (s->kind) {
      case stmt_padding: {
        auto* p = (padding_stmt*)s;
        // Padding from the last pass starts out empty. If the statement after it still needs a
        // gap, place_padding fills it in again; otherwise it stays in the list with size 0.
        p->size = 0;
        p->output_offset = dot - (osec ? (uint32_t)osec->vma : 0);
        break;
      }
      case stmt_fill:
        if (watch) watch->fills = true;
        ((fill_stmt*)s)->output_section = osec;
        fill = ((fill_stmt*)s)->fill;
        break;
      case stmt_object_symbols:
        break;
      case stmt_data: {
        auto* d = (data_stmt*)s;
        if (!osec) break;
        d->output_offset = dot - (uint32_t)osec->vma;
        d->output_section = osec;
        // Folded here without storing the value; assign_list stores it in d->value.
        fold_expression(d->exp, osec, &dot);
        unsigned size = data_size(d->type);
        dot += size;
        osec->size = dot - osec->vma;
        break;
      }
      case stmt_reloc: {
        auto* r = (reloc_stmt*)s;
        if (!osec) break;
        r->output_offset = dot - (uint32_t)osec->vma;
        r->output_section = osec;
        dot += ozmo_get_reloc_size(r->howto);
        osec->size = dot - osec->vma;
        break;
      }
      case stmt_section_spec:
        dot = size_list(&((section_spec_stmt*)s)->children, os, fill, dot, relax, check);
        break;
      case stmt_group:
        dot = size_list(&((group_stmt*)s)->children, os, fill, dot, relax, check);
        break;
      case stmt_constructors:
        dot = size_list(&constructor_list, os, fill, dot, relax, check);
        break;
      case stmt_input_section: {
        ozmo_section* i = ((input_section_stmt*)s)->section;
        // The pattern may list inputs that were given to another output section or to none; they
        // take no space here.
        if (!osec || i->output_section != osec) break;
        if (i->owner && i->owner->just_syms) {
          // Such an input has a fixed address, so its offset depends on where the output section
          // starts and the layout cannot be moved.
          i->output_offset = i->vma - osec->vma;
          if (watch) watch->relative = false;
          break;
        }
        // The input gets an offset, so that symbols in it still have a place, but dot does not
        // move.
        if ((i->flags & OZMO_SEC_EXCLUDE) || (os->bits & os_ignored)) {
          i->output_offset = dot - osec->vma;
          break;
        }
        // A subsection alignment in the script replaces the input's own, whether larger or
        // smaller, and stays in the section for later passes.
        if (script_of(os).subsection_alignment != -1) i->align_log2 = (unsigned)script_of(os).subsection_alignment;
        // The output section's start was aligned before this walk, so an alignment raised here
        // shows in the start from the next pass on.
        if (osec->align_log2 < i->align_log2) osec->align_log2 = i->align_log2;
        if (watch && watch->align_log2 < i->align_log2) watch->align_log2 = i->align_log2;
        uint32_t aligned = align_up(dot, power_size((int)i->align_log2));
        if (aligned != dot) {
          if (place_padding(owner_of(list, link), link, fill, aligned - dot, osec, dot) == (padding_stmt*)*link)
            link = &(*link)->next;  // past the padding put before it
          dot = aligned;
        }
        i->output_offset = dot - osec->vma;
        dot += (uint32_t)i->size;
        osec->size = dot - osec->vma;
        break;
      }
      case stmt_assignment: {
        script_expr_node* e = ((assign_stmt*)s)->exp;
        uint32_t newdot = dot;
        // Cleared first, because folding sets it when the expression is one of the two data
        // segment statements; an older value would mark the wrong statement.
        fold_ctx.dataseg.last = 0;
        fold_expression(e, os == abs_output_section || !osec ? ozmo_abs_section_ptr : osec, &newdot);
        if (fold_ctx.dataseg.last == 1) {
          if (remembered_dsa && remembered_dsa != s) JEX_FAIL();
          remembered_dsa = s;
        } else if (fold_ctx.dataseg.last == 2) {
          if (remembered_relro && remembered_relro != s) JEX_FAIL();
          remembered_relro = s;
        }
        // A symbol assigned inside the output section needs an address even if the section is
        // dropped for being empty. The bit stops drop_empty_output_sections from marking the
        // statement ignored.
        if ((e->kind == expr_assign || e->kind == expr_provided) && strcmp(e->assign.dst, ".") != 0 && os)
          os->bits |= os_keep_with_symbols;
        if (os && (os->bits & os_ignored)) break;
        if (os == abs_output_section || !os) {
          default_region()->current = newdot;
        } else if (newdot != dot && osec) {
          // Moving the location counter inside a section becomes padding right after the
          // assignment. link is moved onto that padding so the loop steps over it, as visiting it
          // would set its size back to 0.
          place_padding(s, &s->next, fill, newdot - dot, osec, dot);
          link = &(*link)->next;
          // Reserving space makes the section allocated even without inputs, except for a noalloc
          // section, or a noload one when the output is not ELF.
          if (os->sectype != section_type_noalloc && !(os->sectype == section_type_noload && !is_elf_output()))
            osec->flags |= ALLOC;
        }
        dot = newdot;
        break;
      }
      case stmt_output_section:
        size_output_section((out_section_stmt*)s, dot, relax, check);
        break;
      case stmt_input_file:
      case stmt_address:
      case stmt_target:
      case stmt_output_file:
      case stmt_insert:
        break;
      default:
        JEX_FAIL();
    }
  }
  return dot;
}

void size_pass(bool* relax, bool check) {
  ++statement_iteration;
  // The walk starts at address 0 with the absolute output section. Unless it is the first pass,
  // reset_regions has to run before it, or the regions would go on from where the last pass ended.
  size_list(&top_list, abs_output_section, nullptr, 0, relax, check);
}

}  // namespace

void reset_regions() {
  for (memory_region* r = memory_regions; r; r = r->next) {
    r->current = r->origin;
    r->last_os = nullptr;
  }
  for (auto* o = (out_section_stmt*)output_sections.first; o; o = o->next_os) {
    o->bits &= ~(os_addr_processed | os_lma_processed);
    // The size is saved before the loop below clears it; drop_empty_output_sections tests this
    // copy. An ignored section must enter the next pass with size 0, which size_output_section
    // checks.
    if (o->section && o->section != ozmo_abs_section_ptr) o->prev_size = o->section->size;
  }
  if (output_file_handle)
    for (ozmo_section* s = output_file_handle->sections; s; s = s->next) s->size = 0;
}

// Holds for one call: the next size_sections clears it. The caller thereby promises that changed
// inputs have been reported through layout_changed_in or layout_changed_at.
void keep_layouts_of_unchanged_sections() { next_sizing_keeps = true; }

void layout_changed_in(ozmo_section* output_section) {
  for (auto* o = (out_section_stmt*)output_sections.first; o; o = o->next_os)
    if (o->section == output_section) laid_out.erase(o);
}

void note_inserted_section(ozmo_section* inserted, out_section_stmt* os, std::vector<stmt_header*> enclosing,
                           input_section_stmt* after) {
  // If one of the enclosing statements has no child list known to children_of, the section is not
  // recorded, and layout_changed_at then drops the whole layout of its output section.
  for (stmt_header* s : enclosing)
    if (!children_of(s)) return;
  insertions[inserted] = inserted_at{os, std::move(enclosing), after, UINT64_MAX};
}

void layout_changed_at(ozmo_section* inserted) {
  auto it = insertions.find(inserted);
  if (it == insertions.end()) return layout_changed_in(inserted->output_section);
  inserted_at& at = it->second;
  // The size is the one seen at the last report, so reporting a section that has not changed keeps
  // the layout whole.
  if (at.laid_size == inserted->size) return;
  at.laid_size = inserted->size;
  auto lo = laid_out.find(at.os);
  if (lo == laid_out.end()) return;
  children_layout& l = lo->second;
  const uint32_t offset = (uint32_t)at.after->section->output_offset;
  // Of two changes after sections at one offset the earlier is not known.
  if (l.fills || !resumable(at) || (l.from && l.from != &at && offset == l.from_offset)) {
    laid_out.erase(lo);
    return;
  }
  // The earliest change wins, whatever the order of the calls. With changes after offsets 0x900
  // and 0x400, sizing resumes at 0x400 and passes the later one on its way.
  if (!l.from || offset < l.from_offset) {
    l.from = &at;
    l.from_offset = offset;
  }
}

void size_sections(bool* relax, bool check) {
  // Passes within this call share one epoch, so a second pass can reuse what the first laid out.
  if (!next_sizing_keeps) ++layout_epoch;
  next_sizing_keeps = false;
  renumber_output_sections();
  fold_ctx.phase = fold_allocating;
  data_segment_state& ds = fold_ctx.dataseg;
  ds.phase = dataseg_none;
  size_pass(relax, check);
  // The first pass found no complete data segment, so there is no base to adjust and its layout
  // stands.
  if (ds.phase != dataseg_end_seen) {
    ds.phase = dataseg_done;
    return;
  }
  uint32_t page = ds.pagesize ? ds.pagesize : 1;
  if (link_info.relro && ds.relro_end) {
    uint32_t relro_end = align_up(ds.relro_end, page);
    uint32_t first_base = ds.base;
    // Works backwards for the base that makes the relro part end on a page boundary. Take page
    // 0x1000, offset 0 and two sections aligned to 16, 0x100 bytes at 0x2100 and 0x140 at 0x2200,
    // ending at 0x2340. From 0x3000, subtracting 0x140 gives 0x2ec0 and then 0x100 gives 0x2dc0,
    // the new base.
    uint32_t want = relro_end - ds.relro_offset;
    ozmo_section* last = output_file_handle->section_last;
    for (ozmo_section* s = last; s; s = s->prev) {
      if (!(s->flags & ALLOC) || tbss(s)) continue;
      if (s->vma >= first_base && s->vma < ds.relro_end - ds.relro_offset) {
        want -= (uint32_t)s->size;
        // Rounded down after each section, so that the section can start there with its own
        // alignment.
        want &= ~(power_size((int)s->align_log2) - 1);
      }
    }
    ds.phase = dataseg_relro_adjust;
    if (want < first_base) JEX_FAIL();
    ds.base = want;
    reset_regions();
    size_pass(relax, check);
    // The trial base changed the padding so much that the end went past the chosen boundary. The
    // first base is put back and the sections are sized once more.
    if (ds.relro_end > relro_end) {
      ds.base = first_base;
      reset_regions();
      size_pass(relax, check);
    }
    link_info.relro_start = ds.base;
    link_info.relro_end = ds.relro_end;
    return;
  }
  // first is what the segment uses of its first page and last what it uses of its final one. With
  // page 0x1000, base 0x1e00 and end 0x3300 these are 0x200 and 0x300, which fit in one page
  // together, so the layout is adjusted. With base 0x1400 and end 0x3800 they are 0xc00 and 0x800,
  // and it stays.
  uint32_t first = align_up(ds.base, page) - ds.base;
  uint32_t last = ds.end % page;
  if (first && last && ds.base / page != ds.end / page && first + last <= page) {
    ds.phase = dataseg_adjust;
    reset_regions();
    size_pass(relax, check);
  } else {
    ds.phase = dataseg_done;
  }
}

namespace {

// Whether an expression reads only numbers, the location counter and values
// fixed for the whole link: no symbol, no attribute of an output section.
bool reads_no_layout(const script_expr_node* e) {
  if (!e) return true;
  switch (e->kind) {
    case expr_binary:
      if (e->code == SEGMENT_START) return reads_no_layout(e->binary.lhs);
      return reads_no_layout(e->binary.lhs) && reads_no_layout(e->binary.rhs);
    case expr_ternary:
      return reads_no_layout(e->ternary.cond) && reads_no_layout(e->ternary.lhs) &&
             reads_no_layout(e->ternary.rhs);
    case expr_unary:
      return reads_no_layout(e->unary.child);
    case expr_assign:
    case expr_provide:
    case expr_provided:
      return reads_no_layout(e->assign.src);
    case expr_int:
      return true;
    case expr_name:
      switch (e->code) {
        case NAME:
          return strcmp(e->name.name, ".") == 0;
        case SIZEOF_HEADERS:
        case ORIGIN:
        case LENGTH:
        case CONSTANT:
          return true;
        default:
          return false;
      }
    // Kinds not listed count as reading the layout, which costs an extra round but cannot give a
    // wrong answer. Assertions fall here, so a script with one does not take the short way.
    default:
      return false;
  }
}

bool list_reads_no_layout(const stmt_list* list) {
  for (const stmt_header* s = list->first; s; s = s->next) {
    switch (s->kind) {
      case stmt_output_section: {
        auto* o = (const out_section_stmt*)s;
        if (o->constraint == -1) break;
        if (!reads_no_layout(o->addr_tree) || !reads_no_layout(script_of(o).load_base) ||
            !reads_no_layout(script_of(o).update_dot_tree) || !list_reads_no_layout(&o->children))
          return false;
        break;
      }
      case stmt_group:
        if (!list_reads_no_layout(&((const group_stmt*)s)->children)) return false;
        break;
      case stmt_constructors:
        if (!list_reads_no_layout(&constructor_list)) return false;
        break;
      case stmt_assignment:
        if (!reads_no_layout(((const assign_stmt*)s)->exp)) return false;
        break;
      case stmt_data:
        if (!reads_no_layout(((const data_stmt*)s)->exp)) return false;
        break;
      case stmt_reloc:
        if (!reads_no_layout(((const reloc_stmt*)s)->addend_exp)) return false;
        break;
      default:  // input sections and their patterns, fills, padding, ...
        break;
    }
  }
  return true;
}

// A layout round reads the previous round's results only where an
// expression names a symbol or an output section's address, size or load
// address: one laid out further on reads last round's value.  A script
// without such names comes out of one round as it would out of two.  The
// statements it can gain later are input sections alone (stubs), so the
// answer holds for the rest of the link.
int script_reads_layout = -1;

bool one_round_settles() {
  if (script_reads_layout < 0) script_reads_layout = list_reads_no_layout(&top_list) ? 0 : 1;
  return script_reads_layout == 0;
}

}  // namespace

void lang_iterate_relaxation(bool final) {
  bool relax_on = (unsigned char)link_info.disable_target_specific_optimizations <= 1;
  // Nothing here shrinks or grows an input section between rounds: a
  // relaxation round is then only a first layout round, which the final one
  // repeats.
  if (relax_on && link_info.relax_pass == 1 && one_round_settles()) relax_on = false, final = true;
  if (relax_on) {
    for (int pass = 0; pass < link_info.relax_pass; ++pass) {
      link_info.relax_trip = -1;
      bool again;
      do {
        ++link_info.relax_trip;
        // Symbols get their values from the last layout before the sections are sized again, so
        // expressions in the sizing see the previous round's addresses.
        do_assignments(fold_assigning);
        reset_regions();
        again = false;
        size_sections(&again, false);
      } while (again);
    }
    final = true;
  }
  if (final) {
    do_assignments(fold_assigning);
    reset_regions();
    // Region overflows are reported from this sizing alone; the rounds above pass false, since
    // their addresses may still change.
    size_sections(nullptr, true);
  }
}

void drop_empty_output_sections() {
  // An output section is judged empty by prev_size, which reset_regions copies from the sizes this
  // pass gives. If the phase is already fold_mark, the prev_size on hand is used.
  if (fold_ctx.phase != fold_mark) {
    fold_ctx.phase = fold_mark;
    fold_ctx.dataseg.phase = dataseg_none;
    size_pass(nullptr, false);
    reset_regions();
  }
  // The output sections in the file, and those holding a linker-made input
  // or relocations to emit, found once.
  std::unordered_set<const ozmo_section*> linked, kept;
  for (ozmo_section* x = output_file_handle->sections; x; x = x->next) linked.insert(x);
  // Inputs made by the linker may still be empty now and grow later, and emitted relocations refer
  // to their output section, so neither kind of section may go.
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next)
    for (ozmo_section* i = f->sections; i; i = i->next)
      if (i->output_section && !(i->flags & OZMO_SEC_EXCLUDE) &&
          ((i->flags & OZMO_SEC_LINKER_CREATED) || link_info.emit_relocs))
        kept.insert(i->output_section);
  for (auto* o = (out_section_stmt*)output_sections.first; o; o = o->next_os) {
    ozmo_section* s = o->section;
    if (o->constraint < 0 || !s || s == ozmo_abs_section_ptr || o->prev_size || (s->flags & OZMO_SEC_KEEP))
      continue;
    if (!linked.count(s) || kept.count(s)) continue;
    // A section with symbols assigned in it still leaves the output file, but its statement goes
    // on being walked so that the symbols get their values.
    if (!(o->bits & os_keep_with_symbols)) o->bits |= os_ignored;
    s->flags |= OZMO_SEC_EXCLUDE;
    ozmo_section_list_remove(output_file_handle, s);
    count_output_section_of_statement(-1);
  }
}

namespace {

void relro_callback(section_spec_stmt*, section_pattern*, ozmo_section* section, section_flag_info*,
                    input_file_stmt*, void* data) {
  // One non-empty input in an allocated section of the output is enough; thread-local sections
  // without contents do not count.
  ozmo_section* o = section->output_section;
  if (o && o != ozmo_abs_section_ptr && o->owner == output_file_handle && !(o->flags & OZMO_SEC_EXCLUDE) &&
      (o->flags & ALLOC) && !tbss(o) && section->size)
    *(bool*)data = true;
}

bool relro_walk(stmt_list* list, bool* found) {
  for (stmt_header* s = list->first; s && !*found; s = s->next) {
    // Reaching the relro statement ends the search: true unwinds the enclosing walks, as what
    // follows lies outside the relro part. A find ends them too, through *found in the loop
    // condition.
    if (s == remembered_relro) return true;
    switch (s->kind) {
      case stmt_output_section:
        if (((out_section_stmt*)s)->constraint != -1 && relro_walk(&((out_section_stmt*)s)->children, found))
          return true;
        break;
      case stmt_group:
        if (relro_walk(&((group_stmt*)s)->children, found)) return true;
        break;
      case stmt_constructors:
        if (relro_walk(&constructor_list, found)) return true;
        break;
      case stmt_section_spec:
        walk_spec((section_spec_stmt*)s, relro_callback, found, found);
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

bool has_relro_sections() {
  bool found = false;
  // remembered_relro is set while sizing, so before the first sizing pass the answer is false.
  if (remembered_relro) relro_walk(&top_list, &found);
  return found;
}

int compare_by_load_address(const void* a, const void* b) {
  const ozmo_section* x = *(ozmo_section* const*)a;
  const ozmo_section* y = *(ozmo_section* const*)b;
  if (x->lma != y->lma) return x->lma < y->lma ? -1 : 1;
  // qsort does not keep equal elements in order, so ids settle ties and make the result
  // repeatable.
  return x->id < y->id ? -1 : x->id > y->id;
}

int compare_by_address(const void* a, const void* b) {
  const ozmo_section* x = *(ozmo_section* const*)a;
  const ozmo_section* y = *(ozmo_section* const*)b;
  if (x->vma != y->vma) return x->vma < y->vma ? -1 : 1;
  return x->id < y->id ? -1 : x->id > y->id;
}

// ------------------------------------------------------ assignments

namespace {

bool is_end_name(const char* name) {
  while (*name == '_') ++name;
  // Matches end, _end and __end, but not _ending or end_.
  return strcmp(name, "end") == 0;
}

// Whether nothing in a list from s on reads the location counter: input
// sections, their patterns (which hold input sections alone), fills and
// padding only.
bool location_unread_from(const stmt_header* s) {
  for (; s; s = s->next)
    if (s->kind != stmt_section_spec && s->kind != stmt_input_section && s->kind != stmt_padding &&
        s->kind != stmt_fill)
      return false;
  return true;
}

// (dot_dropped: the caller drops the location counter list ends at, as for
// the children of an output section: the input sections of a pattern after
// which nothing reads it are not summed)
uint32_t assign_list(stmt_list* list, out_section_stmt* os, fill_pattern* fill, uint32_t dot,
                     bool dot_dropped = false) {
  for (stmt_header* s = list->first; s; s = s->next) {
    switch (s->kind) {
      case stmt_output_section: {
        auto* o = (out_section_stmt*)s;
        // Marked before the other tests, so skipped and ignored sections carry the bit too. It is
        // not cleared between passes.
        if (apass.end_seen) o->bits |= os_after_end;
        if (o->constraint == -1) break;
        ozmo_section* sec = o->section;
        if (sec && !(o->bits & os_ignored)) {
          if (sec->flags & ALLOC) {
            apass.dot_assigned_at_top = false;
            apass.current_os = o;
          }
          // Addresses come from the last sizing; this walk does not move sections.
          dot = (uint32_t)sec->vma;
        }
        // With a section, the end is computed from vma and size below and the inner dot is
        // dropped, which is what the last argument says. Without one, dot simply runs on through
        // the children.
        uint32_t inner = assign_list(&o->children, o, script_of(o).fill, dot, sec != nullptr);
        if (!sec) {
          dot = inner;
        } else if (!(o->bits & os_ignored)) {
          if (!(tbss(sec) && !link_is_relocatable())) dot += (uint32_t)sec->size;
          if (script_of(o).update_dot_tree) fold_expression(script_of(o).update_dot_tree, ozmo_abs_section_ptr, &dot);
        }
        break;
      }
      case stmt_assignment: {
        // Recorded before folding, because section_for_symbol_at_dot looks from this statement for
        // the output section that follows.
        apass.current_assignment = s;
        script_expr_node* e = ((assign_stmt*)s)->exp;
        if (e->kind != expr_assert) {
          if (strcmp(e->assign.dst, ".") == 0) {
            if (os == abs_output_section) apass.dot_assigned_at_top = true;
          } else if (is_end_name(e->assign.dst)) {
            apass.end_seen = true;
          }
        }
        ozmo_section* cur = os == abs_output_section ? ozmo_abs_section_ptr
                            : os && os->section  ? os->section
                                                 : ozmo_und_section_ptr;
        fold_expression(e, cur, &dot);
        break;
      }
      case stmt_section_spec:
        if (dot_dropped && location_unread_from(s->next)) return dot;
        dot = assign_list(&((section_spec_stmt*)s)->children, os, fill, dot);
        break;
      case stmt_group:
        dot = assign_list(&((group_stmt*)s)->children, os, fill, dot);
        break;
      case stmt_constructors:
        dot = assign_list(&constructor_list, os, fill, dot);
        break;
      case stmt_input_section: {
        ozmo_section* i = ((input_section_stmt*)s)->section;
        // No alignment is applied here: the gaps are counted through the padding statements that
        // sizing left in the list.
        if (!(i->flags & OZMO_SEC_EXCLUDE)) dot += (uint32_t)i->size;
        break;
      }
      case stmt_fill:
        fill = ((fill_stmt*)s)->fill;
        break;
      case stmt_data: {
        auto* d = (data_stmt*)s;
        // A copy, so that folding the expression cannot move the real location counter.
        uint32_t home = dot;
        fold_expression(d->exp, ozmo_abs_section_ptr, &home);
        if (fold_ctx.result.valid) {
          uint32_t v = fold_ctx.result.value;
          if (fold_ctx.result.section) v += (uint32_t)fold_ctx.result.section->vma;
          d->value = v;
        } else if (fold_ctx.phase == fold_final) {
          report_message("%F%P: invalid data statement\n");
        }
        dot += data_size(d->type);
        break;
      }
      case stmt_reloc: {
        auto* r = (reloc_stmt*)s;
        uint32_t home = dot;
        fold_expression(r->addend_exp, ozmo_abs_section_ptr, &home);
        if (fold_ctx.result.valid)
          r->addend_value = fold_ctx.result.value;
        else if (fold_ctx.phase == fold_final)
          report_message("%F%P: invalid reloc statement\n");
        dot += ozmo_get_reloc_size(r->howto);
        break;
      }
      case stmt_padding:
        dot += ((padding_stmt*)s)->size;
        break;
      case stmt_input_file:
      case stmt_address:
      case stmt_object_symbols:
      case stmt_target:
      case stmt_output_file:
      case stmt_insert:
        break;
      default:
        JEX_FAIL();
    }
  }
  return dot;
}

bool usable(const ozmo_section* s) { return (s->flags & ALLOC) && !(s->flags & TLS); }

bool in_output(const ozmo_section* s) {
  for (ozmo_section* x = output_file_handle->sections; x; x = x->next)
    if (x == s) return true;
  return false;
}

}  // namespace

void do_assignments(fold_phase phase) {
  fold_ctx.phase = phase;
  ++statement_iteration;
  // Starts each walk afresh; otherwise the current section and the end mark of the last walk would
  // affect the first symbols of this one.
  apass = {};
  assign_list(&top_list, abs_output_section, nullptr, 0);
}

ozmo_section* section_for_symbol_at_dot() {
  ozmo* out = output_file_handle;
  if (!out) return ozmo_abs_section_ptr;
  // The symbol belongs with what comes next. After ". = ALIGN(0x1000); data_start = .;" ahead of
  // .data it is tied to .data, while "etext = .;" right after .text stays with .text through the
  // code further down.
  if (!apass.current_os || apass.dot_assigned_at_top) {
    out_section_stmt* o = nullptr;
    for (stmt_header* s = apass.current_assignment ? apass.current_assignment->next : nullptr; s; s = s->next)
      if (s->kind == stmt_output_section) {
        o = (out_section_stmt*)s;
        break;
      }
    // Passes over output sections that did not make it into the file, but stops at one past the
    // end symbol. os_after_end on a section ahead was left by an earlier pass, as this walk has
    // not reached it yet.
    while (o && !(o->bits & os_after_end) &&
           (!o->section || (o->section->flags & OZMO_SEC_EXCLUDE) || !in_output(o->section)))
      o = o->next_os;
    // If the next section lies past the end symbol, the symbol goes with the current section
    // instead, provided there is one.
    if (!(o && (o->bits & os_after_end) && apass.current_os)) {
      ozmo_section* s = o && o->section && in_output(o->section) ? o->section : out->section_last;
      for (; s; s = s->prev)
        if (usable(s)) return s;
      return ozmo_abs_section_ptr;
    }
  }
  ozmo_section* s = apass.current_os->section;
  // Looks backwards first, so the symbol stays with a section at or before the current one; the
  // forward search from the start is for when none qualifies.
  for (ozmo_section* x = s; x; x = x->prev)
    if (usable(x) && !(x->flags & OZMO_SEC_EXCLUDE) && in_output(x)) return x;
  for (ozmo_section* x = out->sections; x; x = x->next)
    if (usable(x)) return x;
  return ozmo_abs_section_ptr;
}

// ---------------------------------------------------- common symbols

void allocate_common_symbol(ozmo_link_hash_entry* h, unsigned limit) {
  if (h->type != ozmo_link_hash_common) return;
  unsigned power = h->u.c.alignment_power;
  // With setting 2 a call places alignments of at least limit, with setting 1 those of at most
  // limit. With limit 3, setting 2 takes a power of 4 and leaves a power of 2 for a later call
  // with a lower limit. Other settings ignore limit.
  if (link_conf.sort_common == 2 && power < limit) return;
  if (link_conf.sort_common == 1 && power > limit) return;
  // Read before the definition below, since the fields in u.c apply while the symbol is still
  // common.
  ozmo_size size = h->u.c.size;
  ozmo* file = h->u.c.abfd;
  if (!ozmo_define_common_symbol(output_file_handle, &link_info, h))
    report_message("%P%F: Could not define common symbol `%T': %E\n", h->root.string);
  if (!link_conf.map_file) return;
  if (!common_header_printed) {
    print_to_map("\nAllocating common symbols\n");
    print_to_map("Common symbol       size              file\n\n");
    common_header_printed = true;
  }
  const char* name = h->root.string;
  char* demangled = demangle_names ? ozmo_demangle(output_file_handle, name, 1 | 2) : nullptr;
  if (demangled) name = demangled;
  FILE* map = link_conf.map_file;
  size_t len = strlen(name);
  fputs(name, map);
  // A name of 19 characters or more gets a line of its own, and the size column is then reached
  // with 20 spaces on the next line.
  if (len >= 19) {
    fputs("\n", map);
    len = 0;
  }
  for (; len < 20; ++len) fputc(' ', map);
  char buf[32];
  int n = snprintf(buf, sizeof buf, "%llx", (unsigned long long)size);
  fprintf(map, "0x%s", buf);
  // Pads the digits to 16 columns after the 0x: a size of 0x40 is followed by 14 spaces.
  for (; n < 16; ++n) fputc(' ', map);
  print_to_map("%B\n", file);
  // name may point into this buffer, so it is released after the last use. It is null when nothing
  // was demangled, which free accepts.
  free(demangled);
}

name_list* gc_root_names;

void add_gc_root_name(const char* name) {
  auto* n = (name_list*)alloc_in_tree(sizeof(name_list));
  // The list keeps the pointer, not a copy, and new names go to the front.
  n->name = name;
  n->next = gc_root_names;
  gc_root_names = n;
}


// ------------------------------------------ entry points of the pipeline

void lang_do_assignments(int phase) { do_assignments((fold_phase)phase); }
bool place_common_symbol(ozmo_link_hash_entry* h, unsigned power_limit) {
  allocate_common_symbol(h, power_limit);
  // True whether or not the symbol was placed, so the result says nothing about it.
  return true;
}
void strip_excluded_output_sections() { drop_empty_output_sections(); }
bool find_relro_sections() { return has_relro_sections(); }
// Without a relax flag, layouts of unchanged children can be taken again between the passes of
// this sizing.
void lang_size_sections(bool check_regions) { size_sections(nullptr, check_regions); }
