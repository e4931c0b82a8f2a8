// prav's main flow: files, archives and the fixed order of the dumps of
// one object.
#include <cstdlib>
#include <cstring>

#include "ozmo/private_print.h"
#include "prav.h"

namespace {

// Opens each file named on the command line, finds out whether it is an archive, an object or a
// core file, and runs the dumps that the options select. dump_named_file opens the file and passes
// it to dump_file_or_archive, which calls itself for archive members and hands what it recognizes
// to dump_object. Open and format errors are reported and recorded in run.exit_status, so later
// files are still dumped.
void adjust_section_addresses(prav_run& run, ozmo* file) {
  for (ozmo_section* s = file->sections; s; s = s->next) {
    if (s->flags & OZMO_SEC_DEBUGGING) continue;
    s->vma += run.opt.adjust_vma;
    if (file->flags & HAS_RELOC) s->lma += run.opt.adjust_vma;
  }
}

void dump_object(prav_run& run, ozmo* file) {
  prav_options& o = run.opt;
  prav_object obj;
  obj.file = file;
  if (o.adjust_vma_set) adjust_section_addresses(run, file);
  bool quiet_header = o.debugging_tags || o.suppress_file_header_line;
  if (!quiet_header) printf(_("\n%s:     file format %s\n"), ozmo_get_archive_filename(file), ozmo_get_target(file));
  if (o.archive_headers) print_archive_member_line(stdout, file, true);
  if (o.file_header) dump_file_header(run, file);
  if (o.private_headers) ozmo_print_private_ozmo_data(file, stdout);
  if (o.private_options) report_problem(_("option -P/--private not supported by this file"));
  if (!quiet_header) putchar('\n');
  // The symbol tables must be loaded before the dumps below, which take them from obj;
  // relocations, disassembly and debug output need them even without -t.
  if (o.symbols || o.relocations || o.disassemble || o.debugging || o.dwarf) read_symbol_table(run, obj);
  if (o.section_headers) dump_section_table(run, file);
  if (o.dynamic_symbols || o.dynamic_relocations ||
      (o.disassemble && ozmo_get_dynamic_symtab_upper_bound(file) > 0))
    read_dynamic_symbol_table(run, obj);
  if (o.disassemble) {
    ozmo_symbol* synth = nullptr;
    // Synthetic symbols are derived from both tables, so this call has to follow the two reads
    // above.
    long n = ozmo_get_synthetic_symtab(file, long(obj.syms.size()), obj.symtab(), long(obj.dynsyms.size()),
                                       obj.dynsyms.empty() ? nullptr : obj.dynsyms.data(), &synth);
    // A zero or negative count leaves obj without synthetic symbols, and the buffer is freed at
    // once; otherwise obj keeps it until the free at the end.
    obj.synthetic = n > 0 ? synth : nullptr;
    obj.synthetic_count = n > 0 ? n : 0;
    if (n <= 0 && synth) free(synth);
  }
  if (o.symbols) print_symbol_table(run, obj, false);
  if (o.dynamic_symbols) print_symbol_table(run, obj, true);
  if (o.dwarf) dump_dwarf_sections(run, obj);
  if (o.stabs) print_all_raw_stabs(run, file);
  if (o.relocations && !o.disassemble) print_all_relocations(run, obj);
  if (o.dynamic_relocations && !o.disassemble) print_dynamic_relocations(run, obj);
  if (o.contents) print_all_contents(run, file);
  if (o.disassemble) disassemble_object(run, obj);
  if (o.debugging) print_debugging_information(run, obj);
  free(obj.synthetic);
}

void dump_file_or_archive(prav_run& run, ozmo* file, int level) {
  // Set ahead of the format check, and for members too, since each one comes through here again.
  if (!run.opt.contents) file->flags |= OZMO_DECOMPRESS;
  if (ozmo_check_format(file, ozmo_archive)) {
    // The command-line file has level 0 and each nesting adds one, so archives down to level 100
    // are listed and level 101 is refused.
    if (level == 0) printf(_("In archive %s:\n"), ozmo_get_archive_filename(file));
    else if (level > 100) fail_with_message(_("Archive nesting is too deep"));
    else printf(_("In nested archive %s:\n"), ozmo_get_archive_filename(file));
    ozmo* previous = nullptr;
    for (;;) {
      // Cleared first so that the error read after a null member belongs to this call and tells
      // the normal end from a failure.
      ozmo_set_error(ozmo_error_none);
      ozmo* member = ozmo_openr_next_archived_file(file, previous);
      if (!member) {
        if (ozmo_get_error() != ozmo_error_no_more_archived_files) {
          report_ozmo_error(ozmo_get_archive_filename(file));
          run.exit_status = 1;
        }
        break;
      }
      dump_file_or_archive(run, member, level + 1);
      // The previous member stays open until its successor has been fetched, because the fetch
      // continues from it.
      if (previous) {
        ozmo_close(previous);
        // Getting the same member again would loop forever; previous is nulled because it has just
        // been closed and the close after the loop must not repeat that.
        if (member == previous) {
          previous = nullptr;
          break;
        }
      }
      previous = member;
    }
    if (previous) ozmo_close(previous);
    return;
  }
  char** matching = nullptr;
  if (ozmo_check_format_matches(file, ozmo_object, &matching)) {
    dump_object(run, file);
    return;
  }
  ozmo_error_code err = ozmo_get_error();
  if (err == ozmo_error_file_ambiguously_recognized) {
    report_ozmo_error(ozmo_get_archive_filename(file));
    run.exit_status = 1;
    print_candidate_formats(matching);
    free(matching);
    return;
  }
  if (err == ozmo_error_file_not_recognized) {
    // Core files are tried only when no object format fits, with a fresh candidate list.
    matching = nullptr;
    if (ozmo_check_format_matches(file, ozmo_core, &matching)) {
      dump_object(run, file);
      return;
    }
    report_ozmo_error(ozmo_get_archive_filename(file));
    run.exit_status = 1;
    if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized) {
      print_candidate_formats(matching);
      free(matching);
    }
    return;
  }
  report_ozmo_error(ozmo_get_archive_filename(file));
  run.exit_status = 1;
}

}  // namespace

void dump_named_file(prav_run& run, const char* name, bool last) {
  // An empty file fails the run here, before any open.
  if (checked_file_size(name) < 1) {
    run.exit_status = 1;
    return;
  }
  ozmo* file = ozmo_openr(name, run.opt.target);
  if (!file) {
    report_ozmo_error(name);
    run.exit_status = 1;
    return;
  }
  dump_file_or_archive(run, file, 0);
  if (last) ozmo_close_all_done(file);
  else ozmo_close(file);
}
