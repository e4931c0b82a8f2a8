// The link pipeline: open the output and the inputs, check and merge the
// inputs, place and size the sections, then the address checks, the
// required symbols and the entry address.
#define JEX_SOURCE_NAME "jexmain"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

// Must run before the input files are opened: a library is searched for symbols that are already
// undefined, so names entered later would not pull in their members.
void enter_undefined_list() {
  for (undefined_name* u = undefined_list; u; u = u->next)
    enter_undefined_symbol(u->name);
}

// The roots of garbage collection: the init and fini functions, then the
// entry symbol (or none) and the -u and EXTERN symbols.
void set_gc_roots() {
  std::vector<const char*> names;
  if (link_info.init_function)
    names.push_back(link_info.init_function);
  if (link_info.fini_function)
    names.push_back(link_info.fini_function);
  if (entry_symbol_name)
    names.push_back(entry_symbol_name);
  for (undefined_name* u = undefined_list; u; u = u->next)
    names.push_back(u->name);
  // The list is built once per link. A second call would trip this assertion instead of dropping
  // the first list.
  JEX_ASSERT(!link_info.gc_sym_list);
  ozmo_name_list* head = nullptr;
  // Each node is pushed on the front, so walking the names backwards leaves the finished list in
  // the order they were collected, init function first. The nodes borrow the name strings and do
  // not copy them.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    auto* n = static_cast<ozmo_name_list*>(xmalloc(sizeof(ozmo_name_list)));
    n->name = *it;
    n->next = head;
    head = n;
  }
  link_info.gc_sym_list = head;
}

void print_needed_notes() {
  if (!link_conf.map_file || !needed_notes)
    return;
  print_to_map("\nAs-needed library included to satisfy reference by file (symbol)\n\n");
  for (needed_library_note* n = needed_notes; n; n = n->next) {
    print_to_map("%s", n->library);
    size_t len = strlen(n->library);
    // The referrer starts at column 30. A 10-character library name gets 20 spaces and one of 28
    // gets two; a name of 29 or more stands on its own line, and the next line is padded with 30
    // spaces from the start.
    if (len > 28) {
      map_put_newline();
      len = 0;
    }
    while (len++ < 30)
      map_put_space();
    if (n->referrer)
      print_to_map("%B ", n->referrer);
    print_to_map("(%T)\n", n->symbol);
  }
}

// Error handler that drops every message. check_and_merge_inputs installs it around a merge when
// mismatch warnings are off.
void swallow_errors(const char*, va_list) {}

void check_and_merge_inputs() {
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    if (f->flags & OZMO_PLUGIN)
      continue;
    bool compatible = ozmo_arch_get_compatible(f, output_file_handle, cmd_conf.accept_unknown_arch) != nullptr;
    // Relocations are copied into the output here, not just applied, so both the architecture and
    // the object format have to match. This is tested before the milder mismatch message and does
    // not depend on warn_mismatch.
    if ((link_is_relocatable() || link_info.emit_relocs) && (f->flags & HAS_RELOC) &&
        (!compatible || ozmo_get_flavour(f) != ozmo_get_flavour(output_file_handle)))
      report_message(
          "%P%F: Relocatable linking with relocations from format %s (%B) to format %s (%B) is not supported\n",
          ozmo_get_target(f), f, ozmo_get_target(output_file_handle), output_file_handle);
    // An incompatible file is left out of the merge whether or not the mismatch is reported, so
    // its private data never reaches the output's.
    if (!compatible) {
      if (cmd_conf.warn_mismatch)
        report_message("%P%X: %s architecture of input file `%B' is incompatible with %s output\n",
                       ozmo_printable_name(f), f, ozmo_printable_name(output_file_handle));
      continue;
    }
    if (!f->sections)
      continue;
    // The handler is swapped for one merge at a time and put back right after it, so errors raised
    // elsewhere in the loop are still printed.
    ozmo_error_handler_type saved = nullptr;
    if (!cmd_conf.warn_mismatch)
      saved = ozmo_set_error_handler(swallow_errors);
    if (!ozmo_merge_private_ozmo_data(f, &link_info) && cmd_conf.warn_mismatch)
      report_message("%P%X: failed to merge target specific data of file %B\n", f);
    if (!cmd_conf.warn_mismatch)
      ozmo_set_error_handler(saved);
  }
}

void check_required_symbols() {
  for (undefined_name* r = required_list; r; r = r->next) {
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, r->name, false, false, true);
    // Only a strong or weak definition satisfies the requirement. A symbol that is absent,
    // undefined or still common is reported, and the loop goes on so that one run names all the
    // missing symbols.
    if (!h || (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak))
      report_message("%P%X: required symbol `%s' not defined\n", r->name);
  }
}

// Tries the entry name as a defined symbol, then as a number, then falls back to the start of
// .text. With no .text either, the start address is not set. It needs final section addresses, so
// it comes last in the pipeline.
void set_entry_address() {
  bool warn = true;
  // A relocatable output without section collection, or a shared library, often has no entry, so a
  // missing one is worth a warning there only if the name came from the command line.
  if ((link_is_relocatable() && !link_info.gc_sections) || link_info.kind == ozmo_link_shared)
    warn = entry_from_cmdline;
  if (link_is_relocatable() && link_info.gc_sections && !entry_symbol_name && !undefined_list)
    report_message("%P%F: gc-sections requires either an entry or an undefined symbol\n");
  const char* name = entry_symbol_name;
  if (!name) {
    // The ARM emulation names no default entry of its own: its scripts do.
    return;
  }
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, name, false, false, true);
  if (h && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) &&
      h->u.def.section->output_section) {
    ozmo_section* s = h->u.def.section;
    // The symbol's value is relative to its input section. Value 0x10 in a section placed at
    // offset 0x200 of an output section at 0x8000 gives 0x8210.
    ozmo_vma value = h->u.def.value + s->output_offset + s->output_section->vma;
    if (!ozmo_set_start_address(output_file_handle, value))
      report_message("%P%F:%s: can't set start address\n", name);
    return;
  }
  const char* end;
  ozmo_vma value = ozmo_scan_vma(name, &end, 0);
  // The whole string has to be a number: "0x8000" is taken as an address, while "0x8000z" stops at
  // the z and goes on to the .text fallback. As the symbol lookup came first, a defined symbol
  // spelled like a number wins.
  if (*end == 0) {
    if (!ozmo_set_start_address(output_file_handle, value))
      report_message("%P%F: can't set start address\n");
    return;
  }
  ozmo_section* text = ozmo_get_section_by_name(output_file_handle, ".text");
  if (text) {
    if (warn)
      report_message("%P: warning: cannot find entry symbol %s; defaulting to %V\n", name, text->vma);
    if (!ozmo_set_start_address(output_file_handle, text->vma))
      report_message("%P%F: can't set start address\n");
  } else if (warn) {
    report_message("%P: warning: cannot find entry symbol %s; not setting start address\n", name);
  }
}


// Symbols defined provisionally for sections: __start_/__stop_ and, after
// placement, .startof./.sizeof.
std::vector<ozmo_link_hash_entry*> start_stop_list;

// Tells whether a section name can be the tail of a C symbol such as __start_NAME. "my_set"
// passes; ".text" fails on its dot, and an empty name is refused. A leading digit is accepted,
// since a prefix always goes before it.
bool c_identifier(const char* name) {
  if (!*name)
    return false;
  for (const char* p = name; *p; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_')
      return false;
  return true;
}

void define_provisional(const char* prefix, ozmo_section* sec, const char* name) {
  std::string sym;
  if (output_file_handle->target_vec->symbol_leading_char)
    sym += output_file_handle->target_vec->symbol_leading_char;
  sym += prefix;
  sym += name;
  // The local string dies on return, so the symbol is given a heap copy of its name. Only entries
  // that come back non-null are recorded, and those are what undo_start_stop and final_start_stop
  // later revisit.
  ozmo_link_hash_entry* h = ozmo_define_start_stop(&link_info, xstrdup(sym.c_str()), sec);
  if (h)
    start_stop_list.push_back(h);
}

// (the few sections named so are found on the link's threads, each
// file's apart, and defined in the files' order)
void provisional_start_stop() {
  struct Run {
    std::vector<ozmo*> files;
    std::vector<std::vector<ozmo_section*>> named;
  } run;
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next)
    run.files.push_back(f);
  // The slots are all made before the pieces start. Each piece then writes only to its own slot
  // and needs no lock; resizing the outer vector during the run would break that.
  run.named.resize(run.files.size());
  ozmo_link_run_pieces(
      &link_info, run.files.size(),
      [](size_t i, void* d) {
        auto* r = static_cast<Run*>(d);
        for (ozmo_section* s = r->files[i]->sections; s; s = s->next)
          if (c_identifier(s->name))
            r->named[i].push_back(s);
      },
      &run);
  // Symbols are defined here, on one thread and in file order, so the result does not depend on
  // how the pieces were scheduled.
  for (const std::vector<ozmo_section*>& named : run.named)
    for (ozmo_section* s : named) {
      define_provisional("__start_", s, s->name);
      define_provisional("__stop_", s, s->name);
    }
}

// Works out the script's ORIGIN and LENGTH expressions. Each fold overwrites fold_ctx.result, so a
// result has to be used before the next expression is folded. A region without an expression keeps
// the value it had.
void fold_memory_regions() {
  for (memory_region* r = memory_regions; r; r = r->next) {
    if (r->origin_exp) {
      fold_expression_no_dot(r->origin_exp);
      if (!fold_ctx.result.valid)
        report_message("%F%P: invalid origin for memory region %s\n", r->name);
      // A result relative to a section is made absolute: 0x100 in a section at 0x8000 gives
      // 0x8100. The fill position, current, then starts at the origin, and check_section_addresses
      // compares it with the region's end.
      r->origin = fold_ctx.result.value + (fold_ctx.result.section ? static_cast<uint32_t>(fold_ctx.result.section->vma) : 0);
      r->current = r->origin;
    }
    if (r->length_exp) {
      fold_expression_no_dot(r->length_exp);
      if (!fold_ctx.result.valid)
        report_message("%F%P: invalid length for memory region %s\n", r->name);
      r->length = fold_ctx.result.value;
    }
  }
}

// Carries the limit to place_one_common, as the traversal passes no data pointer. It is set before
// each traversal and has to stay unchanged until that traversal ends.
unsigned common_power_limit;
bool place_one_common(ozmo_link_hash_entry* h, void*) { return place_common_symbol(h, common_power_limit); }

void place_common_symbols() {
  if (cmd_conf.inhibit_common_definition)
    return;
  // A relocatable output keeps its commons as they are unless definition is forced. place_orphan
  // makes the same test for COMMON sections, and the two have to agree.
  if (link_is_relocatable() && !cmd_conf.force_common_definition)
    return;
  // (the table is searched for its commons on the link's threads)
  auto walk = [](unsigned limit) {
    common_power_limit = limit;
    ozmo_link_hash_traverse_picked(
        &link_info, [](const ozmo_link_hash_entry* h) { return h->type == ozmo_link_hash_common; },
        [](ozmo_link_hash_entry* h, void*) { place_one_common(h, nullptr); }, nullptr);
  };
  // With no sorting, one pass without a limit does. Value 2 passes the limits 4, 3, 2, 1, 0; any
  // other value passes 0 to 4 and then no limit, which takes in the larger alignments.
  if (link_conf.sort_common == 0) {
    walk(~0u);
  } else if (link_conf.sort_common == 2) {
    // The counter is signed on purpose: an unsigned one would wrap from 0 to its maximum and the
    // loop would not end.
    for (int p = 4; p >= 0; --p)
      walk(static_cast<unsigned>(p));
  } else {
    for (unsigned p = 0; p <= 4; ++p)
      walk(p);
    walk(~0u);
  }
}

void collect_garbage() {
  // KEEP's marks on input sections matter to the collection and to the
  // map's list of discarded sections only.
  if (link_info.gc_sections || link_conf.map_file)
    mark_kept_sections();
  // place_orphan discards whatever still carries the exclude flag, so a relocatable link clears it
  // from all but debugging sections to keep them in the output. This comes before the collection,
  // so it cannot undo flags set there.
  if (link_is_relocatable()) {
    for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
      if (f->flags & OZMO_PLUGIN)
        continue;
      for (ozmo_section* s = f->sections; s; s = s->next)
        if (!(s->flags & OZMO_SEC_DEBUGGING))
          s->flags &= ~OZMO_SEC_EXCLUDE;
    }
  }
  if (link_info.gc_sections && !ozmo_gc_sections(output_file_handle, &link_info))
    report_message("%X%P: garbage collection of sections failed: %E\n");
}

// Unlinks os from the output-section order.
void unchain(out_section_stmt* os) {
  if (os->prev_os)
    os->prev_os->next_os = os->next_os;
  else
    output_sections.first = os->next_os ? &os->next_os->header : nullptr;
  if (os->next_os)
    os->next_os->prev_os = os->prev_os;
  else
    output_sections.tail = os->prev_os ? reinterpret_cast<stmt_header**>(&os->prev_os->next_os) : &output_sections.first;
  os->prev_os = os->next_os = nullptr;
}

// Links os into the output-section order right after where.
void chain_after(out_section_stmt* os, out_section_stmt* where) {
  os->prev_os = where;
  os->next_os = where->next_os;
  if (where->next_os)
    where->next_os->prev_os = os;
  else
    output_sections.tail = reinterpret_cast<stmt_header**>(&os->next_os);
  where->next_os = os;
}

// INSERT AFTER/BEFORE: the output section statements before each INSERT
// statement move, in the output-section order, in the output file's section
// list and in the statement list, to just after the named statement.
void process_insert_statements() {
  stmt_header* head = top_list.first;
  if (!head)
    return;
  std::vector<out_section_stmt*> run;
  std::vector<insert_stmt*> done;
  // Undoes the marking of the pending run. The mapping -2 - c is its own inverse: 0 becomes -2 and
  // then 0 again, 1 becomes -3 and then 1.
  auto restore = [&]() {
    for (out_section_stmt* os : run)
      os->constraint = -2 - os->constraint;
  };
  // The first statement of the list is never moved. It serves as the fixed anchor whose next
  // pointer is rewritten when a block is cut out.
  for (stmt_header** link = &head->next; *link;) {
    stmt_header* s = *link;
    if (s->kind == stmt_output_section) {
      auto* os = reinterpret_cast<out_section_stmt*>(s);
      // The run has to be contiguous in the output-section order as well, since it is moved as one
      // block.
      if (!run.empty())
        JEX_ASSERT(run.back()->next_os == os);
      // A negative constraint marks statements still waiting for their INSERT, so that the search
      // for the place to insert does not settle on one of them.
      os->constraint = -2 - os->constraint;
      run.push_back(os);
      link = &s->next;
      continue;
    }
    if (s->kind != stmt_insert) {
      link = &s->next;
      continue;
    }
    auto* ins = reinterpret_cast<insert_stmt*>(s);
    if (std::find(done.begin(), done.end(), ins) != done.end()) {
      // Met again after its block moved: what came before it is placed.
      restore();
      run.clear();
      link = &s->next;
      continue;
    }
    // Recorded before the move because the scan restarts from the front afterwards and meets the
    // same INSERT again. Without this record it would move the block without end.
    done.push_back(ins);
    out_section_stmt* where = lookup_section_statement(ins->where, 0, false);
    // BEFORE is turned into AFTER the preceding statement, passing over those with a negative
    // constraint. If nothing precedes the named section, where becomes null and the message below
    // is given.
    if (where && ins->is_before) {
      where = where->prev_os;
      while (where && where->constraint < 0)
        where = where->prev_os;
    }
    if (!where)
      report_message("%F%P: %s not found for insert\n", ins->where);
    if (!run.empty()) {
      restore();
      // Each statement goes after the one just moved rather than after where, which would reverse
      // the run.
      out_section_stmt* after = where;
      for (out_section_stmt* os : run) {
        unchain(os);
        chain_after(os, after);
        after = os;
      }
      // The run's output sections follow where's section in the file.
      ozmo_section* point = nullptr;
      // The named statement may have no output section yet, so the nearest earlier one that has a
      // section in the output file is used. If there is none, the file's section list is left as
      // it is.
      for (out_section_stmt* p = where; p && !point; p = p->prev_os)
        if (p->section && p->section->owner == output_file_handle)
          point = p->section;
      if (point) {
        for (out_section_stmt* os : run) {
          ozmo_section* sec = os->section;
          if (!sec || sec->owner != output_file_handle || sec == point)
            continue;
          move_section_after(output_file_handle, point, sec);
          point = sec;
        }
      }
      run.clear();
    }
    // Move the statements from the second one through the INSERT.
    stmt_header* first = head->next;
    stmt_header* rest = ins->header.next;
    stmt_header** at = insertion_point_after(where);
    // There is nothing to move if the block already ends at the insertion point, or if the INSERT
    // directly follows the first statement. Splicing in the first case would link the block to
    // itself.
    if (at == &ins->header.next || first == &ins->header) {
      link = &ins->header.next;
      continue;
    }
    head->next = rest;
    if (top_list.tail == &ins->header.next)
      top_list.tail = &head->next;
    ins->header.next = *at;
    if (!*at && top_list.tail == at)
      top_list.tail = &ins->header.next;
    *at = first;
    link = &head->next;
  }
  // Output sections after the last INSERT are still marked and belong to no block, so their
  // constraints are put back here.
  restore();
}

out_section_stmt* default_common_section;

void place_in(out_section_stmt* os, ozmo_section* s) {
  // A relocatable output's sections start at address zero, and so do sections that are neither
  // allocated nor loaded. An address already given is respected.
  if (!os->addr_tree &&
      (link_is_relocatable() || (s->flags & (OZMO_SEC_ALLOC | OZMO_SEC_LOAD)) == 0))
    os->addr_tree = make_zero_address_node();
  add_input_section(s, os, &os->children);
}

// An input section no statement placed.
void place_orphan(ozmo* f, ozmo_section* s, const unplaced_inputs& unplaced) {
  // A section with an output section is settled, be it placed or discarded. This makes it harmless
  // to offer a file's sections a second time, which place_orphans relies on.
  if (s->output_section)
    return;
  if (f->just_syms) {
    ozmo_link_just_syms(f, s, &link_info);
    return;
  }
  bool discard = (s->flags & OZMO_SEC_EXCLUDE) ||
                 ((s->flags & OZMO_SEC_GROUP) && link_info.resolve_section_groups) ||
                 ((s->flags & OZMO_SEC_DEBUGGING) &&
                  (link_info.strip == strip_debugger || link_info.strip == strip_all));
  if (discard) {
    // Pointing at the absolute section marks the input as dealt with without adding it to any
    // output statement.
    s->output_section = ozmo_abs_section_ptr;
    return;
  }
  // Handled before the orphan modes, so commons go to .bss without being warned about or discarded
  // as orphans. The statement is looked up once and then remembered.
  if (strcmp(s->name, "COMMON") == 0) {
    if (link_is_relocatable() && !cmd_conf.force_common_definition)
      return;
    if (!default_common_section)
      default_common_section = lookup_section_statement(".bss", 0, true);
    place_in(default_common_section, s);
    return;
  }
  // Mode 1 sends orphans to /DISCARD/, 2 places them with a warning, and 3 reports an error; any
  // other mode places them silently.
  if (link_conf.orphan_mode == 1) {
    place_in(lookup_section_statement("/DISCARD/", 0, true), s);
    return;
  }
  if (link_conf.orphan_mode == 3)
    report_message("%X%P: error: unplaced orphan section `%A' from `%B'.\n", s, f);
  // The conditional applies to the whole "or": either reason gives the orphan the SPECIAL
  // constraint in place of 0 when its output statement is looked for.
  int constraint = link_conf.unique_orphans || stays_unique(s) ? SPECIAL : 0;
  // The emulation gets the first chance to find a fitting position. Only if it returns null does
  // the orphan go into a statement of its own name.
  out_section_stmt* os = emulation_place_orphan(s, s->name, constraint, &unplaced);
  if (!os) {
    os = lookup_section_statement(s->name, constraint, true);
    place_in(os, s);
  }
  if (link_conf.orphan_mode == 2)
    report_message("%P: warning: orphan section `%A' from `%B' being placed in section `%s'.\n", s, f,
                   os->name);
}

// Each file's sections in order; of a file unchanged since the statements
// were matched, only those left unplaced then.
void place_orphans(const unplaced_inputs& unplaced) {
  size_t next = 0;
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    // The recorded entries follow the order of the input files, so one index moving forward is
    // enough. It advances only on a match, and a file without an entry gets the full walk.
    const unplaced_inputs::file_entry* e = next < unplaced.files.size() && unplaced.files[next].file == f
                                               ? &unplaced.files[next++]
                                               : nullptr;
    // An equal section count and last section mean the snapshot still fits the file. Otherwise
    // every section is offered, and place_orphan skips the settled ones.
    if (e && e->count == f->section_count && e->last == f->section_last) {
      for (size_t i = e->begin; i < e->end; ++i)
        place_orphan(f, unplaced.sections[i], unplaced);
      // (and any the placing added to the file)
      if (f->section_last != e->last)
        for (ozmo_section* s = e->last ? e->last->next : f->sections; s; s = s->next)
          place_orphan(f, s, unplaced);
      continue;
    }
    for (ozmo_section* s = f->sections; s; s = s->next)
      place_orphan(f, s, unplaced);
  }
}

void propagate_load_regions() {
  for (stmt_header* h = output_sections.first; h;) {
    auto* os = reinterpret_cast<out_section_stmt*>(h);
    out_section_stmt* prev = os->prev_os;
    // A section inherits the load region of the one before it if both are in the same memory
    // region and it has no load region, load address or address of its own. Going front to back
    // lets the region pass along: from A to B, then from B to C.
    if (prev && !script_of(os).lma_region && !script_of(os).load_base && !os->addr_tree &&
        os->region == prev->region && script_of(prev).lma_region)
      own_script_part(os)->lma_region = script_of(prev).lma_region;
    h = os->next_os ? &os->next_os->header : nullptr;
  }
}

void undo_start_stop() {
  for (ozmo_link_hash_entry* h : start_stop_list) {
    if (h->ldscript_def || (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak))
      continue;
    ozmo_section* s = h->u.def.section;
    ozmo_section* o = s->output_section;
    // The symbols hold only if the input section ended up in an output section of the same name.
    // If section "foo" was put into .data, __start_foo and __stop_foo become undefined again.
    // Symbols the script defined are left alone.
    if (!o || o->owner != output_file_handle || strcmp(o->name, s->name) != 0) {
      h->type = ozmo_link_hash_undefined;
      h->u.undef.abfd = nullptr;
    }
  }
  if (link_is_relocatable())
    return;
  // Done after the loop above because define_provisional appends to start_stop_list, which could
  // invalidate the iteration.
  for (ozmo_section* o = output_file_handle->sections; o; o = o->next) {
    define_provisional(".startof.", o, o->name);
    define_provisional(".sizeof.", o, o->name);
  }
}

// Gives the recorded symbols their final values, so it has to follow the sizing of the sections
// and precede the final evaluation of assignments.
void final_start_stop() {
  for (ozmo_link_hash_entry* h : start_stop_list) {
    if (h->ldscript_def || (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak))
      continue;
    const char* name = h->root.string;
    if (output_file_handle->target_vec->symbol_leading_char && *name == output_file_handle->target_vec->symbol_leading_char)
      ++name;
    ozmo_section* s = h->u.def.section;
    if (strncmp(name, ".sizeof.", 8) == 0) {
      // A size is a plain number, so the symbol becomes absolute and does not move with the
      // section.
      h->u.def.value = s->size;
      h->u.def.section = ozmo_abs_section_ptr;
    } else if (strncmp(name, "__start_", 8) == 0 || strncmp(name, "__stop_", 7) == 0) {
      if (s->output_section) {
        h->u.def.section = s->output_section;
        // The fifth character tells the two prefixes apart: 'o' in __stop_, 'a' in __start_. For
        // an output section of 0x40 bytes the start symbol gets offset 0 and the stop symbol 0x40,
        // one past the last byte.
        h->u.def.value = name[2] == 's' && name[3] == 't' && name[4] == 'o' ? s->output_section->size : 0;
      }
    }
  }
}

void record_program_headers() {
  for (phdr_spec* p = program_headers; p; p = p->next) {
    std::vector<ozmo_section*> secs;
    // Starts afresh for each header, because each one makes its own walk over all output sections.
    phdr_name* last = nullptr;
    for (stmt_header* h = output_sections.first; h;) {
      auto* os = reinterpret_cast<out_section_stmt*>(h);
      h = os->next_os ? &os->next_os->header : nullptr;
      if (os->constraint < 0)
        continue;
      phdr_name* list = nullptr;
      if (script_of(os).phdrs) {
        if (!os->section)
          continue;
        list = script_of(os).phdrs;
      } else {
        // Without a list of its own, a section takes part only if it exists, is allocated and is
        // not NOLOAD. For a header of type 3 only explicit lists count.
        if (os->sectype == section_type_noload || !os->section || !(os->section->flags & OZMO_SEC_ALLOC) ||
            p->type == 3)
          continue;
        // The list is inherited from the section before: if .text names "text" and .rodata names
        // nothing, .rodata joins "text" too. Sections ahead of the first list borrow the next one
        // found further on.
        list = last;
        if (!list) {
          for (out_section_stmt* n = os->next_os; n && !list; n = n->next_os)
            list = script_of(n).phdrs;
          if (!list)
            report_message("%F%P: no sections assigned to phdrs\n");
        }
      }
      last = list;
      for (phdr_name* n = list; n; n = n->next)
        if (strcmp(n->name, p->name) == 0) {
          secs.push_back(os->section);
          // Marks the name as matched by a real header. The closing loop reports the names still
          // unmarked, so it has to wait until all headers are done.
          n->used = 1;
        }
    }
    // Whether flags or a load address were given is passed on separately from the value, so an
    // explicit 0 differs from none at all.
    uint32_t flags = p->flags ? expression_int_value(p->flags, 0, "phdr flags") : 0;
    uint32_t at = p->at ? expression_int_value(p->at, 0, "phdr load address") : 0;
    if (!ozmo_record_phdr(output_file_handle, p->type, p->flags != nullptr, flags, p->at != nullptr, at,
                          p->filehdr, p->phdrs, static_cast<unsigned>(secs.size()), secs.data()))
      report_message("%F%P: ozmo_record_phdr failed: %E\n");
  }
  for (stmt_header* h = output_sections.first; h;) {
    auto* os = reinterpret_cast<out_section_stmt*>(h);
    h = os->next_os ? &os->next_os->header : nullptr;
    if (os->constraint < 0 || !os->section)
      continue;
    for (phdr_name* n = script_of(os).phdrs; n; n = n->next)
      if (!n->used && strcmp(n->name, "NONE") != 0)
        report_message("%X%P: section `%s' assigned to non-existent phdr `%s'\n", os->name, n->name);
  }
}

void check_section_addresses() {
  unsigned bits = ozmo_arch_bits_per_address(output_file_handle);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. For 32 address bits in a
  // 64-bit ozmo_vma the mask is 0xffffffff.
  ozmo_vma mask = bits >= 64 ? ~ozmo_vma{0} : (ozmo_vma{1} << bits) - 1;
  for (ozmo_section* s = output_file_handle->sections; s; s = s->next) {
    if (!(s->flags & OZMO_SEC_ALLOC))
      continue;
    ozmo_vma end = (s->vma + s->size) & mask;
    // An end of exactly 0 is allowed, as the section then fills the space to its top. With 32
    // bits, 0xfffff000 plus 0x1000 ends at 0 and passes; plus 0x2000 it ends at 0x1000 and is
    // reported.
    if (end != 0 && end < (s->vma & mask))
      report_message("%X%P: section %s VMA wraps around address space\n", s->name);
    else if (((s->lma + s->size) & mask) != 0 && ((s->lma + s->size) & mask) < (s->lma & mask))
      report_message("%X%P: section %s LMA wraps around address space\n", s->name);
  }
  if (output_file_handle->section_count <= 1)
    return;
  struct candidate {
    ozmo_section* s;
    bool reported;
  };
  std::vector<candidate> c;
  for (ozmo_section* s = output_file_handle->sections; s; s = s->next)
    if ((s->flags & OZMO_SEC_ALLOC) && s->size != 0 &&
        !((s->flags & OZMO_SEC_THREAD_LOCAL) && !(s->flags & OZMO_SEC_HAS_CONTENTS)))
      c.push_back({s, false});
  if (c.size() < 2)
    return;
  std::stable_sort(c.begin(), c.end(), [](const candidate& a, const candidate& b) {
    // The section index breaks ties, which makes the order, and so the messages, well defined.
    return a.s->lma != b.s->lma ? a.s->lma < b.s->lma : a.s->index < b.s->index;
  });
  candidate* prev = nullptr;
  for (candidate& k : c) {
    // A section that is not loaded has no load image. It is neither checked nor remembered as the
    // neighbour of the next one.
    if (!(k.s->flags & OZMO_SEC_LOAD))
      continue;
    if (prev) {
      ozmo_vma ps = prev->s->lma, pe = ps + prev->s->size - 1, st = k.s->lma;
      // The end is inclusive: 0x100 bytes at 0x1000 end at 0x10ff, so a neighbour at 0x1100 is
      // fine and one at 0x10ff overlaps. The second test catches a previous section whose end
      // wrapped.
      if (st <= pe || pe < ps) {
        report_message("%X%P: section %s LMA [%V,%V] overlaps section %s LMA [%V,%V]\n", k.s->name, st,
                       st + k.s->size - 1, prev->s->name, ps, pe);
        // Keeps the VMA pass from reporting the same section again.
        k.reported = true;
      }
    }
    prev = &k;
  }
  std::stable_sort(c.begin(), c.end(), [](const candidate& a, const candidate& b) {
    return a.s->vma != b.s->vma ? a.s->vma < b.s->vma : a.s->index < b.s->index;
  });
  for (size_t i = 1; i < c.size(); ++i) {
    // Two sections at one VMA are taken as a deliberate overlay, and no VMA overlap is then
    // reported for any section.
    if (c[i].s->vma == c[i - 1].s->vma)
      return;  // overlays
  }
  for (size_t i = 1; i < c.size(); ++i) {
    if (c[i].reported)
      continue;
    ozmo_vma ps = c[i - 1].s->vma, pe = ps + c[i - 1].s->size - 1, st = c[i].s->vma;
    if (st <= pe || pe < ps)
      report_message("%X%P: section %s VMA [%V,%V] overlaps section %s VMA [%V,%V]\n", c[i].s->name, st,
                     st + c[i].s->size - 1, c[i - 1].s->name, ps, pe);
  }
  for (memory_region* r = memory_regions; r; r = r->next)
    if (r->current > r->origin + r->length && r->length != 0)
      report_message("%X%P: region `%s' overflowed by %ld bytes\n", r->name,
                     static_cast<long>(r->current - (r->origin + r->length)));
}
}  // namespace

namespace {

// --version-exports-section: the strings of the inputs' ".exports" sections
// are the globals of one version node, everything else its locals.
void version_exports() {
  version_pattern* globals = nullptr;
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    ozmo_section* s = ozmo_get_section_by_name(f, ".exports");
    if (!s)
      continue;
    std::vector<char> text(static_cast<size_t>(s->size));
    // An empty section yields no strings and is not read. If reading fails, the file is passed
    // over with its section flags unchanged.
    if (!text.empty() && !ozmo_get_section_contents(f, s, text.data(), 0, s->size)) {
      report_message("%X%P: unable to read .exports section contents\n");
      continue;
    }
    // Each NUL-terminated string, and a last one the section ends before its NUL.
    for (size_t at = 0; at < text.size();) {
      size_t end = at;
      while (end < text.size() && text[end])
        ++end;
      // The temporary string ends with this statement, so the pattern gets a heap copy. The
      // contents "foo", NUL, "bar" give the patterns foo and bar.
      globals = make_version_pattern(globals, xstrdup(std::string(&text[at], end - at).c_str()), "C", false);
      at = end + 1;
    }
    // The section has served its purpose as linker input; the exclude flag lets place_orphan
    // discard it.
    s->flags |= OZMO_SEC_EXCLUDE | OZMO_SEC_KEEP;
  }
  version_pattern* locals = make_version_pattern(nullptr, "*", "C", false);
  register_version_tag(cmd_conf.version_exports_section, make_version_node(globals, locals), nullptr);
}

}  // namespace

// The order of the steps carries the dependencies: symbols and roots before collection, collection
// before placement, placement before sizing, and sizing before final symbol values, address checks
// and the entry address.
void run_link_pipeline() {
  open_output_file();
  emulation_create_output_sections();
  enter_undefined_list();
  if (!ozmo_section_already_linked_table_init())
    report_message("%P%F: Failed to create hash table\n");
  open_input_files(&top_list, 0);
  if (plugins_loaded()) {
    if (run_all_symbols_read_hooks() != 0)
      report_message("%P%F: %s: plugin reported error after all symbols read\n", failed_plugin_name());
    // The files the plugins added.
    open_input_files(&top_list, 0);
  }
  // Waits until the inputs and the plugins' files are open, and has to precede collect_garbage,
  // which works from these roots.
  set_gc_roots();
  emulation_after_open();
  print_needed_notes();
  ozmo_section_already_linked_table_free();
  check_and_merge_inputs();
  if (cmd_conf.version_exports_section)
    version_exports();
  if (link_conf.ctor_sets)
    build_constructor_sets();
  // The __start_ and __stop_ symbols have to exist before assignments are first evaluated, as
  // expressions may refer to them. Their values are settled only by final_start_stop.
  if (link_conf.ctor_sets)
    provisional_start_stop();
  lang_do_assignments(fold_mark);
  fold_memory_regions();
  fold_ctx.phase = fold_first;
  place_common_symbols();
  collect_garbage();
  // A failed relocation check marks the output invalid but does not stop the loop, so the
  // remaining files are checked as well.
  if (link_info.check_relocs_after_open_input)
    for (ozmo* f = link_info.input_ozmos; f; f = f->link_next)
      if (!ozmo_link_check_relocs(f, &link_info))
        link_conf.output_valid = 0;
  // The snapshot of unplaced sections is taken here and used by place_orphans. INSERT moves are
  // made in between, so orphans are fitted into the final order of statements.
  unplaced_inputs unplaced = map_input_to_output_sections();
  process_insert_statements();
  place_orphans(unplaced);
  if (!link_is_relocatable()) {
    ozmo_merge_sections(output_file_handle, &link_info);
    if (ozmo_section* text = ozmo_get_section_by_name(output_file_handle, ".text")) {
      if (link_conf.text_read_only)
        text->flags |= OZMO_SEC_READONLY;
      else
        text->flags &= ~OZMO_SEC_READONLY;
    }
  }
  // Runs after orphan placement so that output statements created for orphans can inherit a load
  // region too.
  propagate_load_regions();
  if (link_conf.ctor_sets)
    undo_start_stop();
  emulation_before_allocation();
  record_program_headers();
  if (link_info.relro && !link_is_relocatable() && !find_relro_sections())
    link_info.relro = false;
  // The casts turn a negative setting into a very large number. The argument is therefore false
  // for 0 and 1 and true for everything else: -1 becomes 4294967295.
  unsigned relax = static_cast<unsigned>(static_cast<int>(link_info.disable_target_specific_optimizations));
  lang_size_sections(relax > 1);
  emulation_after_allocation();
  final_start_stop();
  lang_do_assignments(fold_final);
  emulation_finish();
  finish_script_assignment_table();
  // Any nonzero setting, negative ones included, runs the checks; only an explicit 0 turns them
  // off.
  if (cmd_conf.check_section_addresses != 0)
    check_section_addresses();
  check_required_symbols();
  set_entry_address();
}
