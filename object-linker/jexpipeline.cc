// The link pipeline: open the output and the inputs, check and merge the
// inputs, place and size the sections, then the address checks, the
// required symbols and the entry address.
#define JEX_SOURCE_NAME "jexmain"
#include <cstring>

#include "jex.h"
#include "jexlang.h"

namespace {

void enter_undefined_list() {
  for (undefined_name* u = undefined_list; u; u = u->next)
    enter_undefined_symbol(u->name);
}

void print_needed_notes() {
  if (!link_conf.map_file || !needed_notes)
    return;
  print_to_map("\nAs-needed library included to satisfy reference by file (symbol)\n\n");
  for (needed_library_note* n = needed_notes; n; n = n->next) {
    print_to_map("%s", n->library);
    size_t len = strlen(n->library);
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

void swallow_errors(const char*, va_list) {}

void check_and_merge_inputs() {
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    if (f->flags & OZMO_PLUGIN)
      continue;
    bool compatible = ozmo_arch_get_compatible(f, output_file_handle, cmd_conf.accept_unknown_arch) != nullptr;
    if ((link_is_relocatable() || link_info.emit_relocs) && (f->flags & HAS_RELOC) &&
        (!compatible || ozmo_get_flavour(f) != ozmo_get_flavour(output_file_handle)))
      report_message(
          "%P%F: Relocatable linking with relocations from format %s (%B) to format %s (%B) is not supported\n",
          ozmo_get_target(f), f, ozmo_get_target(output_file_handle), output_file_handle);
    if (!compatible) {
      if (cmd_conf.warn_mismatch)
        report_message("%P%X: %s architecture of input file `%B' is incompatible with %s output\n",
                       ozmo_printable_name(f), f, ozmo_printable_name(output_file_handle));
      continue;
    }
    if (!f->sections)
      continue;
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
    if (!h || (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak))
      report_message("%P%X: required symbol `%s' not defined\n", r->name);
  }
}

void set_entry_address() {
  bool warn = true;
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
    ozmo_vma value = h->u.def.value + s->output_offset + s->output_section->vma;
    if (!ozmo_set_start_address(output_file_handle, value))
      report_message("%P%F:%s: can't set start address\n", name);
    return;
  }
  const char* end;
  ozmo_vma value = ozmo_scan_vma(name, &end, 0);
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

}  // namespace

void run_link_pipeline() {
  open_output_file();
  emulation_create_output_sections();
  enter_undefined_list();
  if (!ozmo_section_already_linked_table_init())
    report_message("%P%F: Failed to create hash table\n");
  open_input_files(&top_list, 0);
  emulation_after_open();
  print_needed_notes();
  ozmo_section_already_linked_table_free();
  check_and_merge_inputs();
  // STAND-IN: constructor sets, common symbols, garbage collection, section
  // placement, orphans, sizing and address assignment come with the
  // statement tree's placement passes.
  report_message("%P%F: placing sections is not supported yet\n");
  check_required_symbols();
  set_entry_address();
}
