// The emulation interface: the list of emulations, the current one, the
// dispatchers every other source calls and the common default hooks.
#define JEX_SOURCE_NAME "jexmain"
#include <libintl.h>

#include <cstdlib>
#include <cstring>

#include "jex.h"
#include "jexlang.h"

extern const emulation_record armelf_linux_eabi_emulation;
extern const emulation_record armelfb_linux_eabi_emulation;

const emulation_record* const emulation_list[] = {&armelf_linux_eabi_emulation,
                                                  &armelfb_linux_eabi_emulation, nullptr};
const emulation_record* current_emulation;

#ifndef JEX_RELEASE
#define JEX_RELEASE "1.0.0"
#endif

void select_emulation(const char* name) {
  if (strncmp(name, "gjex", 4) == 0)
    name += 4;
  for (const emulation_record* const* e = emulation_list; *e; ++e) {
    if (strcmp(name, (*e)->emulation_name) == 0) {
      current_emulation = *e;
      return;
    }
  }
  report_message("%P: unrecognised emulation mode: %s\n", name);
  report_message("Supported emulations: ");
  list_emulations(stderr);
  report_message("%F\n");
}

void list_emulations(FILE* stream) {
  for (const emulation_record* const* e = emulation_list; *e; ++e)
    fprintf(stream, "%s%s", e == emulation_list ? "" : " ", (*e)->emulation_name);
}

void list_emulation_options(FILE* stream) {
  bool any = false;
  for (const emulation_record* const* e = emulation_list; *e; ++e) {
    if ((*e)->list_options) {
      fprintf(stream, "%s: \n", (*e)->emulation_name);
      (*e)->list_options(stream);
      any = true;
    }
  }
  if (!any)
    fputs(gettext("  no emulation specific options.\n"), stream);
}

void print_version(int level) {
  printf("Ovek jex %s\n", "(Ovek Morvane) " JEX_RELEASE);
  if (level == 2) {
    fputs(gettext("Copyright (C) 2027 The velmor developers.\n"
                  "This program is free software; you may redistribute it under the terms of\n"
                  "the velmor licence.  This program has absolutely no warranty.\n"),
          stdout);
  }
  if (level == 1) {
    fputs(gettext("  Supported emulations:\n"), stdout);
    for (const emulation_record* const* e = emulation_list; *e; ++e)
      printf("   %s\n", (*e)->emulation_name);
  }
}

// ------------------------------------------------------------ dispatchers
void emulation_before_parse() { current_emulation->before_parse(); }
void emulation_syslib(const char* name) { current_emulation->syslib(name); }
void emulation_hll(const char* name) { current_emulation->hll(name); }
void emulation_after_parse() { current_emulation->after_parse(); }
void emulation_after_open() { current_emulation->after_open(); }
void emulation_after_allocation() { current_emulation->after_allocation(); }
void emulation_set_output_arch() { current_emulation->set_output_arch(); }
const char* emulation_choose_target(int argc, char** argv) { return current_emulation->choose_target(argc, argv); }
void emulation_before_allocation() { current_emulation->before_allocation(); }
const char* emulation_get_script(int* is_file) { return current_emulation->get_script(is_file); }
void emulation_finish() { current_emulation->finish(); }
void emulation_create_output_sections() {
  if (current_emulation->create_output_sections)
    current_emulation->create_output_sections();
}
bool emulation_open_dynamic_archive(const char* arch, search_dir_record* dir, input_file_stmt* stmt) {
  return current_emulation->open_dynamic_archive && current_emulation->open_dynamic_archive(arch, dir, stmt);
}
out_section_stmt* emulation_place_orphan(ozmo_section* sec, const char* name, int constraint,
                                         const unplaced_inputs* unplaced) {
  return current_emulation->place_orphan ? current_emulation->place_orphan(sec, name, constraint, unplaced)
                                         : nullptr;
}
void emulation_set_symbols() {
  if (current_emulation->set_symbols)
    current_emulation->set_symbols();
}
bool emulation_parse_args(int argc, char** argv) {
  return current_emulation->parse_args && current_emulation->parse_args(argc, argv);
}
void emulation_add_options(int ns, char** shortopts, int nl, struct option** longopts, int nrl,
                           struct option** really_longopts) {
  if (current_emulation->add_options)
    current_emulation->add_options(ns, shortopts, nl, longopts, nrl, really_longopts);
}
bool emulation_handle_option(int code) {
  return current_emulation->handle_option && current_emulation->handle_option(code);
}
bool emulation_unrecognized_file(input_file_stmt* stmt) {
  return current_emulation->unrecognized_file && current_emulation->unrecognized_file(stmt);
}
bool emulation_recognized_file(input_file_stmt* stmt) {
  return current_emulation->recognized_file && current_emulation->recognized_file(stmt);
}
bool emulation_find_potential_libraries(const char* arch, input_file_stmt* stmt) {
  return current_emulation->find_potential_libraries && current_emulation->find_potential_libraries(arch, stmt);
}
void* emulation_new_version_pattern(void* pattern) {
  return current_emulation->new_version_pattern ? current_emulation->new_version_pattern(pattern) : pattern;
}
void emulation_extra_map_file_text(ozmo* out, void* link, FILE* map) {
  if (current_emulation->extra_map_file_text)
    current_emulation->extra_map_file_text(out, link, map);
}

// ------------------------------------------------------------ common defaults
void default_syslib(const char* name) {
  (void)name;
  print_info("%S SYSLIB ignored\n", static_cast<script_expr_node*>(nullptr));
}

void default_hll(const char* name) {
  (void)name;
  print_info("%S HLL ignored\n", static_cast<script_expr_node*>(nullptr));
}

void default_after_parse() {
  if (!entry_symbol_name)
    return;
  bool executable = link_info.kind == ozmo_link_executable || link_info.kind == ozmo_link_pie;
  if (!executable && !entry_from_cmdline)
    return;
  if (entry_from_cmdline) {
    const char* end;
    ozmo_scan_vma(entry_symbol_name, &end, 0);
    if (*end == 0)
      return;
  }
  add_undefined_symbol(entry_symbol_name, entry_from_cmdline);
}

const char* default_choose_target(int, char**) {
  const char* from_env = getenv("OVEKTARGET");
  return from_env ? from_env : current_emulation->target_name;
}

void default_set_output_arch() {
  ozmo_set_arch_mach(output_file_handle, static_cast<ozmo_architecture>(output_architecture), output_machine);
  ozmo_emul_set_maxpagesize(output_format_name(), link_conf.max_page_size);
  ozmo_emul_set_commonpagesize(output_format_name(), link_conf.common_page_size);
}

void default_after_allocation() { lang_iterate_relaxation(false); }
void default_before_allocation() {
  if (!link_is_relocatable())
    strip_excluded_output_sections();
}
void default_finish() {
  if (!link_is_relocatable())
    _ozmo_fix_excluded_sec_syms(output_file_handle, &link_info);
}
