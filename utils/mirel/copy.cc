// The copy pipeline: one input file (an object, a core file or an archive)
// into one output file, and the steps of copying one object.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "debug.h"
#include "ieee.h"
#include "mirel.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "utils-common/common.h"

namespace mirel {

// Splits "name=file" at the first '=', so ".note=a=b" names section ".note" and file "a=b". The
// name is a copy, but the file name points into text, which must outlive the entry. The entry goes
// in front of list, so options end up in reverse order; size and contents stay empty until
// load_section_file_contents runs.
Section_file_entry* parse_section_file_option(const char* text, Section_file_entry* list, const char* option) {
  const char* eq = strchr(text, '=');
  if (!eq) fail_with_message(_("bad format for %s"), option);
  Section_file_entry* e = static_cast<Section_file_entry*>(xmalloc(sizeof(Section_file_entry)));
  char* name = static_cast<char*>(xmalloc(static_cast<size_t>(eq - text) + 1));
  memcpy(name, text, static_cast<size_t>(eq - text));
  name[eq - text] = '\0';
  *e = Section_file_entry{list, name, eq + 1, 0, nullptr, nullptr};
  return e;
}

void load_section_file_contents(Section_file_entry* e) {
  FILE* f = fopen(e->filename, "r");
  if (!f) fail_with_message(_("cannot open: %s: %s"), e->filename, strerror(errno));
  size_t capacity = 4096, size = 0;
  unsigned char* buf = static_cast<unsigned char*>(xmalloc(capacity));
  for (;;) {
    size_t got = fread(buf + size, 1, capacity - size, f);
    size += got;
    if (ferror(f)) fail_with_message(_("%s: fread failed"), e->filename);
    // A buffer that is not full means the end of the file. A file of exactly 4096 bytes fills the
    // first buffer, so the buffer grows to 8192, the next read gets nothing and the loop ends with
    // size 4096.
    if (size < capacity) break;
    capacity *= 2;
    buf = static_cast<unsigned char*>(xrealloc(buf, capacity));
  }
  fclose(f);
  e->size = size;
  // The entry owns the buffer from here on; copy_one_object reads it for each object it copies, so
  // it must stay allocated until the last of them is done.
  e->contents = buf;
}

// What an archive copy has to remove again if it stops. The strings are heap copies that
// clean_up_archive frees, while the files in reopened are closed by the copying functions
// themselves. copy_archive keeps this on its stack and points pending_archive at it while the copy
// runs.
struct Archive_cleanup {
  std::vector<char*> files;  // member outputs, newest last
  std::vector<ozmo*> reopened;
  std::vector<char*> dirs;   // further directories, newest last
  char* dir = nullptr;
};

// Files go before directories and newer directories before older ones, because rmdir takes an
// empty directory only: "t/a/b" has to go before "t/a", and the main directory comes last. The
// lists and dir are emptied as well, so a second call finds nothing to do.
void clean_up_archive(Archive_cleanup* k) {
  for (size_t i = k->files.size(); i-- > 0;) {
    unlink(k->files[i]);
    forget_on_interrupt(k->files[i]);
    free(k->files[i]);
  }
  k->files.clear();
  for (size_t i = k->dirs.size(); i-- > 0;) {
    rmdir(k->dirs[i]);
    forget_on_interrupt(k->dirs[i]);
    free(k->dirs[i]);
  }
  k->dirs.clear();
  // A thin archive has no temporary directory, so dir is null there and free gets a null pointer,
  // which it accepts.
  if (k->dir) {
    rmdir(k->dir);
    forget_on_interrupt(k->dir);
  }
  free(k->dir);
  k->dir = nullptr;
}

namespace {

// The cursor is the address of a pointer into an array: the section is stored where that pointer
// stands, and the pointer moves on by one. The array needs room for as many sections as the walk
// visits, so copy_one_object sizes it by section_count.
void collect_output_section(ozmo*, ozmo_section* sec, void* cursor) {
  ozmo_section*** p = static_cast<ozmo_section***>(cursor);
  **p = sec;
  ++*p;
}

// The symbol tables of the last object, and the merged notes of an object
// whose copy failed before they were written.
void release_symbol_tables(Copier* c) {
  free(c->merged_notes);
  c->merged_notes = nullptr;
  c->merged_size = 0;
  // Both names can refer to one array, since copy_one_object uses the input table as the output
  // table until symbols are selected; freeing both then would free the same block twice.
  if (c->osympp && c->osympp != c->isympp) free(c->osympp);
  free(c->isympp);
  // Null pointers let this run again without harm, as it does at the start of the next object and
  // after the input file is finished.
  c->isympp = c->osympp = nullptr;
  c->symcount = 0;
}

// --dump-section entries of one object; each problem is reported and the next follows.
bool dump_sections(Copier* c, ozmo* ibfd) {
  for (Section_file_entry* e = c->dump_sections; e; e = e->next) {
    // The section is looked up in the input, so the file gets the bytes as they were before
    // --update-section or any other change to the output.
    ozmo_section* sec = ozmo_get_section_by_name(ibfd, e->name);
    if (!sec) {
      report_ozmo_error_in(nullptr, ibfd, nullptr, _("can't dump section '%s' - it does not exist"), e->name);
      continue;
    }
    if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) {
      report_ozmo_error_in(nullptr, ibfd, sec, _("can't dump section - it has no contents"));
      continue;
    }
    if (sec->size == 0) {
      report_ozmo_error_in(nullptr, ibfd, sec, _("can't dump section - it is empty"));
      continue;
    }
    FILE* f = fopen(e->filename, "w");
    if (!f) {
      report_ozmo_error_in(e->filename, nullptr, nullptr, _("could not open section dump file"));
      continue;
    }
    unsigned char* buf = nullptr;
    if (!ozmo_malloc_and_get_section(ibfd, sec, &buf)) {
      report_ozmo_error_in(nullptr, ibfd, sec, _("could not retrieve section contents"));
      fclose(f);
      free(buf);
      continue;
    }
    bool ok = fwrite(buf, 1, static_cast<size_t>(sec->size), f) == sec->size;
    // Taken before fclose and free, either of which could replace the error number of a failed
    // fwrite.
    int err = errno;
    // Buffered bytes may reach the disk only at this point, so a full disk can show up here
    // although fwrite succeeded. Unlike the problems above, a failed write ends the dump and with
    // it the copy of this object.
    if (fclose(f) != 0) ok = false;
    free(buf);
    if (!ok) {
      report_problem(_("error writing section contents to %s (error: %s)"), e->filename, strerror(err));
      return false;
    }
  }
  return true;
}

// Works in phases: settle format, flags and architecture, create and size the output sections,
// choose the symbols, then write relocations and contents. A later phase uses what an earlier one
// left, such as output_section links and section sizes. Some steps report through exit_status
// instead of a return value, hence the checks between the phases. Closing both files is left to
// the caller, after success and failure alike.
bool copy_one_object(Copier* c, ozmo* ibfd, ozmo* obfd, const ozmo_arch_info* input_arch) {
  const ozmo_target* ot = obfd->target_vec;
  // A byte order that is unknown on either side counts as compatible, so the check applies only
  // when both targets state one.
  if (ot->byteorder != ozmo_endian_unknown && ibfd->target_vec->byteorder != ozmo_endian_unknown &&
      ot->byteorder != ibfd->target_vec->byteorder) {
    report_problem(_("Unable to change endianness of input file(s)"));
    return false;
  }
  if (!ozmo_set_format(obfd, ibfd->format)) {
    report_ozmo_error_in(nullptr, obfd, nullptr, nullptr);
    return false;
  }
  if (ibfd->sections == nullptr) {
    report_problem(_("error: the input file '%s' has no sections"), ozmo_get_archive_filename(ibfd));
    return false;
  }
  if (ozmo_get_flavour(ibfd) != ozmo_target_elf_flavour) {
    // Bit 0 together with another bit asks for a particular compression: 3, 5 and 9 are refused
    // for an input that is not ELF, while 1 alone and 16 pass.
    if ((c->debug_compression & 1) && (c->debug_compression & ~1u)) {
      report_problem(_("--compress-debug-sections=[zlib|zlib-ovek|zlib-gabi] is unsupported on `%s'"),
                     ozmo_get_archive_filename(ibfd));
      return false;
    }
    if (c->elf_stt_common) {
      report_problem(_("--elf-stt-common=[yes|no] is unsupported on `%s'"), ozmo_get_archive_filename(ibfd));
      return false;
    }
  }
  if (c->verbose)
    printf(_("copy from `%s' [%s] to `%s' [%s]\n"), ozmo_get_archive_filename(ibfd), ozmo_get_target(ibfd),
           ozmo_get_filename(obfd), ozmo_get_target(obfd));
  // The change is added to whichever address was chosen. An input start of 0x8000 with a change of
  // 0x100 gives 0x8100, and a set start of 0x1000 with the same change gives 0x1100. With
  // extract_symbol the start is 0 and the change is not applied.
  ozmo_vma start = c->extract_symbol ? 0 : (c->set_start ? c->start_address : ibfd->start_address) + c->change_start;
  if (obfd->format != ozmo_core) {
    // Clearing comes after setting, so a flag in both masks ends up clear, and the last mask drops
    // what the output target cannot hold.
    uint32_t flags = ((ibfd->flags | c->flags_to_set) & ~c->flags_to_clear) & ot->object_flags;
    if (c->strip_level == strip_all) flags &= ~HAS_RELOC;
    if (!ozmo_set_start_address(obfd, start) || !ozmo_set_file_flags(obfd, flags)) {
      report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
      return false;
    }
  }
  ozmo_architecture arch = ozmo_get_arch(ibfd);
  unsigned long mach = ozmo_get_mach(ibfd);
  // The architecture from the options fills in for an input that does not state one. For an input
  // that does, it is ignored with a message and the copy goes on.
  if (input_arch) {
    if (!ibfd->arch_info || arch == ozmo_arch_unknown) {
      arch = input_arch->arch;
      mach = input_arch->mach;
    } else {
      report_problem(_("Input file `%s' ignores binary architecture parameter."), ozmo_get_archive_filename(ibfd));
    }
  }
  // A refusal by the output is fatal if the input has the default target or the two architectures
  // differ. Otherwise the architectures agree and the copy continues with what the output already
  // has.
  if (!ozmo_set_arch_mach(obfd, arch, mach) &&
      (ibfd->target_vec == ozmo_get_default_target() || ozmo_get_arch(ibfd) != ozmo_get_arch(obfd))) {
    if (ozmo_get_arch(ibfd) == ozmo_arch_unknown)
      report_problem(_("Unable to recognise the format of the input file `%s'"), ozmo_get_archive_filename(ibfd));
    else
      report_problem(_("Output file cannot represent architecture `%s'"),
                     ozmo_printable_arch_mach(ozmo_get_arch(ibfd), ozmo_get_mach(ibfd)));
    return false;
  }
  if (!ozmo_set_format(obfd, ibfd->format)) {
    report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  // PE outputs: no PE target is built, so an output never has the flavour.

  release_symbol_tables(c);
  long storage = ozmo_get_symtab_upper_bound(ibfd);
  if (storage < 0) {
    report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  // The bound is in bytes. The extra pointer keeps the request above zero even when the bound is
  // 0.
  c->isympp = static_cast<ozmo_symbol**>(xmalloc(static_cast<size_t>(storage) + sizeof(ozmo_symbol*)));
  c->symcount = ozmo_canonicalize_symtab(ibfd, c->isympp);
  if (c->symcount < 0) {
    report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  if (c->symcount == 0) {
    free(c->isympp);
    c->isympp = nullptr;
  }
  // Input and output share one table until select_output_symbols fills a separate one;
  // release_symbol_tables compares the two pointers before freeing.
  c->osympp = c->isympp;

  Walk walk{c, obfd};
  // This walk has to come before the steps below that follow output_section from an input section,
  // among them the section updates and the relocation check.
  ozmo_map_over_sections(ibfd, create_output_section, &walk);
  if (!c->extract_symbol && !ozmo_copy_private_header_data(ibfd, obfd)) {
    // The copy is not abandoned at once: the status is set here, and the check after
    // merge_build_notes returns the failure.
    c->exit_status = 1;
    report_ozmo_error_in(nullptr, ibfd, nullptr, _("error in private header data"));
  }

  // The sections are made and sized now, but their bytes are written only after the copied
  // contents. Flags from a rule replace the read-only data default, and OZMO_SEC_HAS_CONTENTS is
  // set in both cases.
  for (Section_file_entry* e = c->add_sections; e; e = e->next) {
    Section_rule* r = lookup_section_rule(c, e->name, false, rule_set_flags);
    uint32_t flags = r ? r->flags | OZMO_SEC_HAS_CONTENTS : OZMO_SEC_HAS_CONTENTS | OZMO_SEC_READONLY | OZMO_SEC_DATA;
    if (ozmo_get_section_by_name(obfd, e->name)) {
      report_ozmo_error_in(nullptr, obfd, nullptr, _("can't add section '%s'"), e->name);
      return false;
    }
    e->section = ozmo_make_section_with_flags(obfd, e->name, flags | OZMO_SEC_LINKER_CREATED);
    if (!e->section) {
      report_ozmo_error_in(nullptr, obfd, nullptr, _("can't create section `%s'"), e->name);
      return false;
    }
    if (!ozmo_set_section_size(e->section, e->size)) {
      report_ozmo_error_in(nullptr, obfd, e->section, nullptr);
      return false;
    }
    if (Section_rule* v = lookup_section_rule(c, e->name, false, rule_set_vma | rule_alter_vma))
      e->section->vma = e->section->lma = v->vma_value;
    // Applied after the address rule above, which sets both addresses, so a load address of its
    // own wins.
    if (Section_rule* l = lookup_section_rule(c, e->name, false, rule_set_lma | rule_alter_lma))
      e->section->lma = l->lma_value;
  }
  for (Section_file_entry* e = c->update_sections; e; e = e->next) {
    // The lookup is repeated for each object because the same option list serves all members of an
    // archive. Here section is the input's section, unlike in add_sections, where it belongs to
    // the output.
    e->section = ozmo_get_section_by_name(ibfd, e->name);
    if (!e->section) {
      report_problem(_("error: %s not found, can't be updated"), e->name);
      return false;
    }
    // There is no output section when the input section was left out of the copy, and such a
    // section cannot be updated. Otherwise the output section takes the size of the replacement
    // file, which may be larger or smaller than the original.
    if (!e->section->output_section || !ozmo_set_section_size(e->section->output_section, e->size)) {
      report_ozmo_error_in(nullptr, obfd, e->section->output_section, nullptr);
      return false;
    }
  }
  merge_build_notes(c, ibfd, obfd);
  // Gathers the failures that the steps above record only in exit_status, before a dump file is
  // written.
  if (c->exit_status != 0) return false;
  if (!dump_sections(c, ibfd)) return false;

  ozmo_section* debuglink = nullptr;
  if (c->debuglink_file) {
    if (ozmo_get_section_by_name(obfd, ".zov_debuglink")) {
      report_problem(_("%s: debuglink section already exists"), ozmo_get_filename(obfd));
      // An existing link section is reported but does not fail the copy. The request is dropped
      // from the Copier, so later members of the same archive get no link section either.
      c->debuglink_file = nullptr;
    } else {
      // Only the section is made here, along with the others; its contents are filled in near the
      // end, once the other section bytes are written.
      debuglink = ozmo_create_zov_debuglink_section(obfd, c->debuglink_file);
      if (!debuglink) {
        report_ozmo_error_in(nullptr, obfd, nullptr, _("cannot create debug link section `%s'"), c->debuglink_file);
        return false;
      }
    }
  }

  std::vector<ozmo_section*> sorted;
  // Runs parallel to sorted: gaps[i] is the number of bytes by which sorted[i] was enlarged, and 0
  // means there is nothing to fill.
  std::vector<ozmo_size> gaps;
  ozmo_size max_gap = 0;
  if ((c->gap_fill_set || c->pad_to_set) && obfd->section_count) {
    sorted.resize(obfd->section_count);
    ozmo_section** cursor = sorted.data();
    ozmo_map_over_sections(obfd, collect_output_section, &cursor);
    // Ordering by load address makes the next element the next section in memory, which is what
    // the gap computation relies on.
    qsort(sorted.data(), sorted.size(), sizeof(ozmo_section*), compare_sections_by_lma);
    gaps.assign(sorted.size(), 0);
    if (c->gap_fill_set) {
      for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        ozmo_section* s = sorted[i];
        const uint32_t both = OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS;
        if ((s->flags & both) != both) continue;
        // A section at 0x1000 of size 0x10 before one at 0x1020 leaves a gap of 0x10, so it grows
        // to 0x20 and the fill bytes later go to offset 0x10. Sections that touch or overlap give
        // no gap, and the test also keeps the unsigned subtraction from wrapping.
        ozmo_vma end = s->lma + s->size, next = sorted[i + 1]->lma;
        if (end < next) {
          ozmo_size gap = next - end;
          if (!ozmo_set_section_size(s, s->size + gap)) {
            report_ozmo_error_in(nullptr, obfd, s, _("Can't fill gap after section"));
            c->exit_status = 1;
            break;
          }
          gaps[i] = gap;
          if (gap > max_gap) max_gap = gap;
        }
      }
    }
    if (c->pad_to_set) {
      ozmo_section* last = sorted.back();
      // The gap loop stops before the last section, so its entry in gaps is still 0 here. With
      // pad_to 0x2000 and a last section at 0x1f00 of size 0x80, it grows by 0x80 to a size of
      // 0x100. A pad_to at or below its end changes nothing.
      if (last->lma + last->size < c->pad_to) {
        ozmo_size grow = c->pad_to - (last->lma + last->size);
        if (!ozmo_set_section_size(last, c->pad_to - last->lma)) {
          report_ozmo_error_in(nullptr, obfd, last, _("can't add padding"));
          c->exit_status = 1;
        } else {
          gaps.back() = grow;
          if (grow > max_gap) max_gap = grow;
        }
      }
    }
  }

  // The debugging information, read now and written back as stabs: the
  // two sections are made here, with every other output section, and
  // filled after the copied contents.
  std::vector<unsigned char> stab_entries, stab_strings;
  ozmo_section* stab_sections[2] = {nullptr, nullptr};
  if (c->convert_debugging) {
    bool failed = false;
    // The model is null without a failure when there is nothing to convert; the copy then goes on
    // without debugging sections.
    debug::Model* model = debug::load_debugging_info(ibfd, c->isympp, c->symcount, false, &failed);
    if (failed) {
      // Debugging information that cannot be read is not dropped silently:
      // the copy fails and the input stays as it is.
      c->exit_status = 1;
      return false;
    }
    if (model) {
      // Frees the model on each of the returns below. The stab vectors are declared outside this
      // block because they are still needed when the contents are written.
      std::unique_ptr<debug::Model, void (*)(debug::Model*)> held(model, debug::debug_free_handle);
      ozmo_flavour flavour = ozmo_get_flavour(obfd);
      if (flavour == ozmo_target_ieee_flavour) {
        // This branch leaves stab_sections empty, so the later step that writes the stab contents
        // is skipped for it.
        if (!debug::emit_ieee_debug_section(obfd, model)) {
          c->exit_status = 1;
          return false;
        }
      } else if (flavour != ozmo_target_elf_flavour && flavour != ozmo_target_coff_flavour) {
        report_problem(_("don't know how to write debugging information for %s"), ozmo_get_target(obfd));
        c->exit_status = 1;
        return false;
      } else {
        if (!write_stabs_in_sections_debugging_info(obfd, model, &stab_entries, &stab_strings)) {
          c->exit_status = 1;
          return false;
        }
        const char* names[2] = {".stab", ".stabstr"};
        // Both sizes are final here, since the vectors are not touched again until their bytes are
        // written into these sections.
        const size_t sizes[2] = {stab_entries.size(), stab_strings.size()};
        for (int i = 0; i < 2; ++i) {
          stab_sections[i] = ozmo_make_section_with_flags(
              obfd, names[i], OZMO_SEC_HAS_CONTENTS | OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING);
          if (!stab_sections[i] || !ozmo_set_section_size(stab_sections[i], sizes[i]) ||
              !ozmo_set_section_alignment(stab_sections[i], i == 0 ? 2 : 0)) {
            report_ozmo_error_in(nullptr, obfd, nullptr, _("can't create debugging section"));
            c->exit_status = 1;
            return false;
          }
        }
      }
    }
  }

  // Relocation tables that cannot be read fail this object here, before
  // the walks that need them.
  for (ozmo_section* s = ibfd->sections; s; s = s->next) {
    if (!(s->flags & OZMO_SEC_RELOC) || !s->output_section) continue;
    long bound = ozmo_get_reloc_upper_bound(ibfd, s);
    // An invalid-operation error is taken to mean that the section has no relocation table to
    // check, so it is passed over; another error fails the object.
    if (bound < 0 && ozmo_get_error() == ozmo_error_invalid_operation) continue;
    // The bound is in bytes and the vector needs one slot at least. With 8-byte pointers a bound
    // of 40 gives 6 slots, and a bound of 0 or below gives 1. The relocations read here are thrown
    // away, since only the success of the read matters.
    std::vector<ozmo_reloc*> relocs(bound > 0 ? static_cast<size_t>(bound) / sizeof(ozmo_reloc*) + 1 : 1);
    if (bound < 0 || ozmo_canonicalize_reloc(ibfd, s, relocs.data(), c->isympp) < 0) {
      report_ozmo_error_in(nullptr, ibfd, s, nullptr);
      return false;
    }
  }
  if (symbols_selected(c) && c->symcount > 0) {
    // Marking comes before selection, so that select_output_symbols can see which symbols the
    // relocations use. It is skipped when everything is stripped, a case in which HAS_RELOC was
    // already removed from the output flags.
    if (c->strip_level != strip_all) ozmo_map_over_sections(ibfd, mark_relocation_symbols, c);
    // Room for the case where all input symbols stay and all added ones join them, plus one more
    // slot. The old count is passed to the selection, and symcount then becomes the number chosen.
    c->osympp = static_cast<ozmo_symbol**>(
        xmalloc((static_cast<size_t>(c->symcount) + c->added_count + 1) * sizeof(ozmo_symbol*)));
    c->symcount = select_output_symbols(c, ibfd, obfd, c->isympp, c->symcount, c->osympp);
  } else if (symbols_selected(c) && c->added_count) {
    // The input has no symbols, but some are to be added, so the selection runs with an empty
    // input table.
    c->osympp = static_cast<ozmo_symbol**>(xmalloc((c->added_count + 1) * sizeof(ozmo_symbol*)));
    c->symcount = select_output_symbols(c, ibfd, obfd, nullptr, 0, c->osympp);
  }
  if (c->exit_status != 0) return false;
  // The output is given the table itself, so it must stay allocated until the output is closed.
  // The callers keep to this: release_symbol_tables runs after the close, or at the start of the
  // next member.
  ozmo_set_symtab(obfd, c->osympp, static_cast<unsigned>(c->symcount));

  ozmo_map_over_sections(ibfd, copy_section_relocations, &walk);
  ozmo_map_over_sections(ibfd, copy_section_contents, &walk);
  if (c->exit_status != 0) return false;

  for (Section_file_entry* e = c->add_sections; e; e = e->next)
    if (!ozmo_set_section_contents(obfd, e->section, e->contents, 0, e->size)) {
      report_ozmo_error_in(nullptr, obfd, e->section, nullptr);
      return false;
    }
  for (Section_file_entry* e = c->update_sections; e; e = e->next)
    if (!ozmo_set_section_contents(obfd, e->section->output_section, e->contents, 0, e->size)) {
      report_ozmo_error_in(nullptr, obfd, e->section->output_section, nullptr);
      return false;
    }
  // If the first section exists, so does the second, because the loop that made them returned on a
  // failure of either.
  if (stab_sections[0] && (!ozmo_set_section_contents(obfd, stab_sections[0], stab_entries.data(), 0,
                                                      stab_entries.size()) ||
                            !ozmo_set_section_contents(obfd, stab_sections[1], stab_strings.data(), 0,
                                                      stab_strings.size()))) {
    report_ozmo_error_in(nullptr, obfd, nullptr, _("can't set debugging section contents"));
    c->exit_status = 1;
    return false;
  }
  if (!write_merged_notes(c, obfd)) return false;
  if (debuglink && !ozmo_fill_in_zov_debuglink_section(obfd, debuglink, c->debuglink_file)) {
    report_ozmo_error_in(nullptr, obfd, nullptr, _("cannot fill debug link section `%s'"), c->debuglink_file);
    return false;
  }
  // Zero means that no section was enlarged. The buffer holds at most 8192 bytes and is written
  // repeatedly: a gap of 20000 takes pieces of 8192, 8192 and 3616. When padding was asked for
  // without a fill value, the bytes are 0.
  if (max_gap) {
    size_t piece = static_cast<size_t>(max_gap < 8192 ? max_gap : 8192);
    std::vector<unsigned char> fill(piece, c->gap_fill_set ? c->gap_fill : 0);
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (!gaps[i]) continue;
      ozmo_section* s = sorted[i];
      // The section size already includes the gap, so the fill starts where the original contents
      // end.
      ozmo_size off = s->size - gaps[i], left = gaps[i];
      while (left) {
        ozmo_size now = left < piece ? left : piece;
        if (!ozmo_set_section_contents(obfd, s, fill.data(), off, now)) {
          report_ozmo_error_in(nullptr, obfd, s, nullptr);
          return false;
        }
        off += now;
        left -= now;
      }
    }
  }
  if (!ozmo_copy_private_ozmo_data(ibfd, obfd)) {
    report_ozmo_error_in(nullptr, obfd, nullptr, _("error copying private OZMO data"));
    return false;
  }
  if (c->alt_machine_code) {
    // A number the target does not know does not fail the copy: an ELF output takes it as its
    // machine value, and another format ignores it after a message.
    if (!ozmo_alt_mach_code(obfd, static_cast<int>(c->alt_machine_code))) {
      report_problem(_("this target does not support %lu alternative machine codes"), c->alt_machine_code);
      if (ozmo_get_flavour(obfd) == ozmo_target_elf_flavour) {
        report_problem(_("treating that number as an absolute e_machine value instead"));
        ozmo_elf_set_machine(obfd, static_cast<unsigned>(c->alt_machine_code));
      } else {
        report_problem(_("ignoring the alternative value"));
      }
    }
  }
  return true;
}

// Copies a member the library does not recognise byte for byte.
bool copy_unknown_member(Copier* c, ozmo* member, const char* output_name) {
  ozmo_member_info info{};
  if (!ozmo_get_member_info(member, &info)) {
    report_ozmo_error_in(nullptr, member, nullptr, nullptr);
    return false;
  }
  // Reading has to begin at the member's first byte, wherever earlier reads, such as the format
  // check, left the position.
  if (ozmo_seek(member, 0, SEEK_SET) != 0) {
    report_ozmo_error(ozmo_get_archive_filename(member));
    return false;
  }
  if (c->verbose)
    printf(_("copy from `%s' [unknown] to `%s' [unknown]\n"), ozmo_get_archive_filename(member), output_name);
  FILE* f = fopen(output_name, "wb");
  if (!f) {
    report_ozmo_error_in(output_name, nullptr, nullptr, nullptr);
    return false;
  }
  // The length comes from the member's own information rather than from the end of the file,
  // because other members may follow it in the archive.
  uint64_t left = info.size;
  std::vector<char> buf(8192);
  bool ok = true;
  while (left && ok) {
    size_t now = left < buf.size() ? static_cast<size_t>(left) : buf.size();
    if (ozmo_bread(buf.data(), now, member) != now) {
      report_ozmo_error_in(nullptr, member, nullptr, nullptr);
      ok = false;
    } else if (fwrite(buf.data(), 1, now, f) != now) {
      report_ozmo_error_in(output_name, nullptr, nullptr, nullptr);
      ok = false;
    }
    left -= now;
  }
  if (fclose(f) != 0) ok = false;
  // Owner read permission is added because the archive copy opens this file again: a member with
  // mode 0 becomes 0400, while 0644 stays as it is.
  if (ok) chmod(output_name, (info.mode & 07777) | 0400);
  return ok;
}


char* join_path(const char* dir, const char* name) {
  size_t a = strlen(dir), b = strlen(name);
  // Two bytes more than the names, for the "/" and the terminator that the second memcpy brings
  // along: "tmp" and "a.o" need 8. The caller frees the result.
  char* s = static_cast<char*>(xmalloc(a + b + 2));
  memcpy(s, dir, a);
  s[a] = '/';
  memcpy(s + a + 1, name, b + 1);
  return s;
}

// The member's name when it may be written below dir (a prefix ending in
// "/"): the directories a name holds are made there with mode and recorded
// in made (newest last). None after reporting an unsafe name.
const char* member_name_below(Copier* c, ozmo* member, const std::string& dir, mode_t mode,
                              std::vector<char*>* made) {
  const char* mname = ozmo_get_member_name(member);
  if (!archive_member_path_is_safe(mname)) {
    report_problem(_("illegal pathname found in archive member: %s"), mname);
    c->exit_status = 1;
    return nullptr;
  }
  // For "a/b/c.o" below "t/" this makes "t/a" and then "t/a/b". A mkdir that fails, as it does for
  // a directory left by an earlier member, is passed over and not recorded, so clean-up will not
  // try to remove a directory that was not made here.
  for (const char* slash = strchr(mname, '/'); slash; slash = strchr(slash + 1, '/')) {
    std::string sub = dir + std::string(mname, static_cast<size_t>(slash - mname));
    if (mkdir(sub.c_str(), mode) == 0) made->push_back(xstrdup(sub.c_str()));
  }
  return mname;
}

// One member into output_name: through copy_one_object when it is an object,
// byte for byte when it is not (or when its architecture is unknown and the
// copy failed). False after a failure; output_name may then still exist.
bool copy_member(Copier* c, ozmo* member, const char* output_name, const char* output_target, bool force_target,
                 const ozmo_arch_info* input_arch) {
  if (ozmo_check_format(member, ozmo_object)) {
    // Without a forced target each member keeps its own, so an archive of mixed formats stays
    // mixed.
    const char* target = force_target ? output_target : ozmo_get_target(member);
    ozmo* out = ozmo_openw(output_name, target);
    if (!out) {
      report_ozmo_error_in(output_name, nullptr, nullptr, nullptr);
      c->exit_status = 1;
      return false;
    }
    ozmo_write_directly(out);
    if (copy_one_object(c, member, out, input_arch)) {
      if (!ozmo_close(out)) {
        report_ozmo_error_in(output_name, nullptr, nullptr, nullptr);
        c->exit_status = 1;
      }
      return c->exit_status == 0;
    }
    ozmo_close_all_done(out);
    if (ozmo_get_arch(member) != ozmo_arch_unknown) {
      c->exit_status = 1;
      return false;
    }
    // The failed attempt may have set the status, which would make the byte copy below count as a
    // failure. Members are copied only while the status is 0, so nothing but this member's failure
    // is erased.
    c->exit_status = 0;
  } else {
    // This is a message only. The status stays as it was and the member is still copied byte for
    // byte.
    report_ozmo_error_in(nullptr, member, nullptr, _("Unable to recognise the format of file"));
  }
  if (!copy_unknown_member(c, member, output_name)) {
    c->exit_status = 1;
    return false;
  }
  return c->exit_status == 0;
}

// Writes the output archive with the member chain from head when the copy
// has not failed, else drops it; a failure is reported with the archive's
// name (kept, since closing releases the file) and sets the status.
void close_output_archive(Copier* c, ozmo* obfd, ozmo* head) {
  if (c->exit_status != 0) {
    ozmo_close_all_done(obfd);
    return;
  }
  std::string name = ozmo_get_filename(obfd);
  bool headed = ozmo_set_archive_head(obfd, head);
  bool written = headed && ozmo_close(obfd);
  if (!written) {
    report_ozmo_error_in(name.c_str(), nullptr, nullptr, nullptr);
    c->exit_status = 1;
  }
  // Covers the case where ozmo_close was not tried. After a failed ozmo_close the output is not
  // closed a second time.
  if (!headed) ozmo_close_all_done(obfd);
}

// The directory part of a path, with its "/", or empty.
std::string directory_of(const char* path) {
  // "out/lib.a" gives "out/" and "lib.a" gives an empty string, so a member name can be appended
  // directly in both cases.
  const char* slash = strrchr(path, '/');
  return slash ? std::string(path, static_cast<size_t>(slash - path) + 1) : std::string();
}

// The same file named from the working directory without a leading "/":
// the archive writer keeps an absolute member path as it stands, and a
// thin archive's copies are to be named relative to the archive.
std::string from_working_directory(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  char* cwd = realpath(".", nullptr);
  if (!cwd) return path;
  // One "../" per directory level: from "/a/b", the path "/tmp/x.o" becomes "../../tmp/x.o". In
  // the root directory the test on p[1] adds none. If the working directory cannot be resolved,
  // the path is returned unchanged.
  std::string up;
  for (const char* p = cwd; *p; ++p)
    if (*p == '/' && p[1]) up += "../";
  free(cwd);
  return up + path.substr(1);
}

// The files an existing thin archive names as its members: a copy written
// again over its own earlier output may replace them.
std::vector<struct stat> files_named_by_thin_archive(const char* name) {
  std::vector<struct stat> files;
  ozmo* old = ozmo_openr(name, nullptr);
  // With no old archive to read, or one that is not thin, the list is empty, and the caller then
  // refuses to replace an existing file under a member's name.
  if (!old) return files;
  if (ozmo_check_format(old, ozmo_archive) && old->is_thin_archive)
    for (ozmo* m = ozmo_openr_next_archived_file(old, nullptr); m; m = ozmo_openr_next_archived_file(old, m)) {
      struct stat st;
      if (stat(ozmo_get_filename(m), &st) == 0) files.push_back(st);
    }
  ozmo_close_all_done(old);
  return files;
}

// A thin archive names its members by paths relative to itself, so the
// copies are files of their own beside the output archive, each under its
// member's name. Every member is first copied into a temporary file beside
// its final name; only when all copies succeeded are the member files
// replaced, reopened and written into the new archive, so a failed copy
// leaves the existing members as they were.
//
// A member's copy never goes onto a file the copy reads: the archive, the
// output archive, or (unless the archive is rewritten in place, where each
// member file takes its own copy) a member file.
void copy_thin_archive(Copier* c, ozmo* ibfd, ozmo* obfd, const char* output_target, bool force_target,
                       const ozmo_arch_info* input_arch, Archive_cleanup* k) {
  std::string out_dir = directory_of(ozmo_get_filename(obfd));
  struct Copied {
    std::string final_name;
    ozmo_member_info info;
    bool have_info;
  };
  std::vector<Copied> copied;
  std::vector<char*> made_dirs;  // directories made for members, newest last
  std::vector<struct stat> inputs(1);
  // The list starts with the archive itself. If it cannot be examined the element is removed, so
  // that later comparisons do not use an unfilled structure.
  if (stat(ozmo_get_filename(ibfd), &inputs[0]) != 0) inputs.clear();
  auto overwrites_input = [&](const std::string& name) {
    struct stat st;
    // The output archive is compared by name and the inputs by device and inode, so an input
    // reached through a link or another spelling of its path is recognised as well. A name with no
    // file behind it cannot be an input.
    if (filename_cmp(name.c_str(), ozmo_get_filename(obfd)) == 0) return true;
    if (stat(name.c_str(), &st) != 0) return false;
    for (const struct stat& in : inputs)
      if (in.st_dev == st.st_dev && in.st_ino == st.st_ino) return true;
    return false;
  };
  auto refuse = [&](const std::string& name, const char* mname) {
    report_problem(_("refusing to overwrite input file '%s' with the copy of archive member '%s'"), name.c_str(),
                   mname);
    c->exit_status = 1;
  };
  // A copy elsewhere replaces only files it made: those the output archive
  // already names. Another file in a member's place is refused.
  std::vector<struct stat> replaceable;
  if (!c->rewriting_in_place) replaceable = files_named_by_thin_archive(ozmo_get_filename(obfd));
  auto unrelated = [&](const std::string& name) {
    struct stat st;
    // lstat looks at the link itself, so a symbolic link in a member's place counts as unrelated
    // even if it points to a replaceable file.
    if (c->rewriting_in_place || lstat(name.c_str(), &st) != 0) return false;
    for (const struct stat& r : replaceable)
      if (r.st_dev == st.st_dev && r.st_ino == st.st_ino) return false;
    return true;
  };
  // The end of the member walk is told from a read error by the last error code, so an old code
  // must not be left standing.
  ozmo_set_error(ozmo_error_none);
  ozmo* member = ozmo_openr_next_archived_file(ibfd, nullptr);
  while (member && c->exit_status == 0) {
    const char* mname = member_name_below(c, member, out_dir, 0777, &made_dirs);
    if (!mname) break;
    std::string final_name = out_dir + mname;
    struct stat read;
    bool have_read = stat(ozmo_get_filename(member), &read) == 0;
    if (!c->rewriting_in_place && have_read) inputs.push_back(read);
    if (overwrites_input(final_name)) {
      refuse(final_name, mname);
      break;
    }
    if (unrelated(final_name)) {
      report_problem(_("refusing to overwrite '%s', which the output archive does not name, with the copy of "
                       "archive member '%s'"),
                     final_name.c_str(), mname);
      c->exit_status = 1;
      break;
    }
    char* temp = create_temp_file_near(final_name.c_str());
    if (!temp) {
      report_problem(_("cannot create tempdir for archive copying (error: %s)"), strerror(errno));
      c->exit_status = 1;
      break;
    }
    // Recorded as soon as it exists, so that each way out of the loop below leaves the file to
    // clean_up_archive.
    k->files.push_back(temp);
    ozmo_member_info info{};
    bool have_info = ozmo_get_member_info(member, &info);
    if (c->preserve_dates && !have_info) report_problem(_("internal stat error on %s"), mname);
    if (!copy_member(c, member, temp, output_target, force_target, input_arch)) break;
    // The copy has its input's mode, not the temporary's.
    if (have_read) chmod(temp, read.st_mode & 0777);
    if (c->preserve_dates && have_info) {
      struct stat times;
      times.st_atime = times.st_mtime = info.mtime;
      copy_file_times(temp, &times);
    }
    // Entry i of copied belongs to entry i of k->files; the replacing loop depends on this. A
    // member that fails leaves at most one extra file at the end, without an entry here.
    copied.push_back({final_name, info, have_info});
    member = ozmo_openr_next_archived_file(ibfd, member);
  }
  if (c->exit_status == 0 && !member && ozmo_get_error() != ozmo_error_no_more_archived_files) {
    report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
    c->exit_status = 1;
  }
  // A member read after an earlier member's copy was made.
  for (size_t i = 0; i < copied.size() && c->exit_status == 0; ++i)
    if (overwrites_input(copied[i].final_name))
      refuse(copied[i].final_name, copied[i].final_name.c_str() + out_dir.size());
  // Every copy is made: the members take their places, then the archive
  // naming them is written.
  ozmo* head = nullptr;
  // Points to the link that the next member goes into, first head and then the previous member's
  // archive_next, so the first member needs no special case.
  ozmo** tail = &head;
  for (size_t i = 0; i < copied.size() && c->exit_status == 0; ++i) {
    char* temp = k->files[i];
    // Emptied before the replacement, so that clean_up_archive neither unlinks nor frees this path
    // again.
    k->files[i] = nullptr;
    int failed = replace_file_preserving(temp, copied[i].final_name.c_str(), c->preserve_dates);
    free(temp);
    if (failed) {
      c->exit_status = 1;
      break;
    }
  }
  // A loop of its own, since the members are reopened under their final names and all of them must
  // be in place first.
  for (size_t i = 0; i < copied.size() && c->exit_status == 0; ++i) {
    std::string reopened_name = from_working_directory(copied[i].final_name);
    const char* name = reopened_name.c_str();
    ozmo* reopened = ozmo_openr(name, force_target ? output_target : nullptr);
    if (!reopened) {
      report_ozmo_error_in(name, nullptr, nullptr, nullptr);
      c->exit_status = 1;
      break;
    }
    if (copied[i].have_info) {
      ozmo_member_info info = copied[i].info;
      // Without preserved dates the member gets the present time. Its size is read again from the
      // file, because the copy may be longer or shorter than the original.
      if (!c->preserve_dates) info.mtime = time(nullptr);
      struct stat now;
      if (stat(name, &now) == 0) info.size = static_cast<uint64_t>(now.st_size);
      ozmo_set_member_info(reopened, &info);
    }
    k->reopened.push_back(reopened);
    *tail = reopened;
    tail = &reopened->archive_next;
  }
  *tail = nullptr;
  // The output is closed before the reopened members, since writing the archive still goes through
  // their chain.
  close_output_archive(c, obfd, head);
  for (ozmo* r : k->reopened) ozmo_close_all_done(r);
  k->reopened.clear();
  // Member files in place are the archive's now; temporary files left by a
  // failure go, and so do the directories made for them when empty.
  std::vector<char*> left;
  for (char* f : k->files)
    if (f) left.push_back(f);
  k->files = std::move(left);
  // After success the directories hold the new members, so only the strings are freed. After a
  // failure k takes them over, and rmdir leaves those that are not empty.
  if (c->exit_status == 0) {
    for (char* d : made_dirs) free(d);
  } else {
    for (char* d : made_dirs) k->dirs.push_back(d);
  }
}

void copy_archive(Copier* c, ozmo* ibfd, ozmo* obfd, const char* output_target, bool force_target,
                  const ozmo_arch_info* input_arch) {
  Archive_cleanup k;
  if (!ibfd->is_thin_archive) {
    k.dir = create_temp_dir_near(ozmo_get_filename(obfd));
    if (!k.dir) fail_with_message(_("cannot create tempdir for archive copying (error: %s)"), strerror(errno));
  }
  // Points to a local variable, so each return below has to reset it to null.
  c->pending_archive = &k;
  // The symbol index is kept if the input had one and not all symbols are being stripped.
  obfd->has_armap = ibfd->has_armap && c->strip_level != strip_all;
  obfd->is_thin_archive = ibfd->is_thin_archive;
  if (c->deterministic == 1) obfd->flags |= OZMO_DETERMINISTIC_OUTPUT;
  if (!ozmo_set_format(obfd, ibfd->format)) {
    // (an output format that holds no archives)
    report_ozmo_error_in(nullptr, obfd, nullptr, nullptr);
    c->exit_status = 1;
    ozmo_close_all_done(obfd);
    clean_up_archive(&k);
    c->pending_archive = nullptr;
    return;
  }
  if (ibfd->is_thin_archive) {
    copy_thin_archive(c, ibfd, obfd, output_target, force_target, input_arch, &k);
    clean_up_archive(&k);
    c->pending_archive = nullptr;
    return;
  }
  ozmo* head = nullptr;
  ozmo** tail = &head;
  ozmo_set_error(ozmo_error_none);
  ozmo* member = ozmo_openr_next_archived_file(ibfd, nullptr);
  while (member && c->exit_status == 0) {
    // Only the owner gets access to these directories; unlike those of a thin archive, they are
    // removed again even after success.
    const char* mname = member_name_below(c, member, std::string(k.dir) + "/", 0700, &k.dirs);
    if (!mname) break;
    char* output_name = join_path(k.dir, mname);
    struct stat st;
    // Archives may hold several members of the same name. The second "a.o" goes into a temporary
    // directory of its own, so it keeps its name without overwriting the first copy, which the
    // output archive still needs.
    if (stat(output_name, &st) == 0) {
      char* d = create_temp_dir_near(output_name);
      if (!d) {
        report_problem(_("cannot create tempdir for archive copying (error: %s)"), strerror(errno));
        free(output_name);
        c->exit_status = 1;
        break;
      }
      k.dirs.push_back(d);
      free(output_name);
      output_name = join_path(d, mname);
    }
    ozmo_member_info info{};
    bool have_info = ozmo_get_member_info(member, &info);
    if (c->preserve_dates && !have_info) report_problem(_("internal stat error on %s"), mname);
    // From here on the list owns the path, which is why the error exits below do not free it.
    k.files.push_back(output_name);
    if (!copy_member(c, member, output_name, output_target, force_target, input_arch)) {
      unlink(output_name);
      break;
    }
    struct stat times;
    if (c->preserve_dates && have_info) {
      times.st_atime = times.st_mtime = info.mtime;
      copy_file_times(output_name, &times);
    }
    // The archive is built from these reopened files, so the temporary copies must stay on disk
    // until the archive has been written.
    ozmo* reopened = ozmo_openr(output_name, force_target ? output_target : nullptr);
    if (!reopened) {
      report_ozmo_error_in(output_name, nullptr, nullptr, nullptr);
      c->exit_status = 1;
      break;
    }
    if (have_info) {
      if (!c->preserve_dates) info.mtime = time(nullptr);
      struct stat now;
      if (stat(output_name, &now) == 0) info.size = static_cast<uint64_t>(now.st_size);
      ozmo_set_member_info(reopened, &info);
    }
    k.reopened.push_back(reopened);
    *tail = reopened;
    tail = &reopened->archive_next;
    member = ozmo_openr_next_archived_file(ibfd, member);
  }
  // Leaving the loop early sets the status, so this tests the normal end of the walk: a null
  // member with any other error code means the input archive could not be read further.
  if (c->exit_status == 0 && !member && ozmo_get_error() != ozmo_error_no_more_archived_files) {
    report_ozmo_error_in(nullptr, ibfd, nullptr, nullptr);
    c->exit_status = 1;
  }
  *tail = nullptr;
  // Write the archive, close the members, then delete their files: each step still needs what the
  // next one removes.
  close_output_archive(c, obfd, head);
  for (ozmo* r : k.reopened) ozmo_close_all_done(r);
  clean_up_archive(&k);
  c->pending_archive = nullptr;
}

// The output file; none after reporting the failure and closing the input.
ozmo* open_output(Copier* c, ozmo* ibfd, const char* output, const char* target) {
  ozmo* obfd = ozmo_openw(output, target);
  if (!obfd) {
    report_ozmo_error_in(output, nullptr, nullptr, nullptr);
    c->exit_status = 1;
    ozmo_close(ibfd);
    return nullptr;
  }
  ozmo_write_directly(obfd);
  return obfd;
}

// Whether the written ELF output keeps every section's bytes apart from
// every other's in the file (addresses that a damaged input gives can put
// two sections over the same bytes); reports the first pair that is not.
bool sections_apart_in_file(const char* input, const char* output) {
  ozmo* file = ozmo_openr(output, nullptr);
  // An output that cannot be opened again is not judged here and counts as passing.
  if (!file) return true;
  bool apart = true;
  if (ozmo_check_format(file, ozmo_object) && ozmo_get_flavour(file) == ozmo_target_elf_flavour) {
    // Only sections that take up bytes in the file are compared; empty ones and SHT_NOBITS
    // sections may share an offset with others.
    std::vector<ozmo_section*> placed;
    for (ozmo_section* s = file->sections; s; s = s->next)
      if ((s->flags & OZMO_SEC_HAS_CONTENTS) && s->size > 0 && s->elf.sh_type != elf::SHT_NOBITS) placed.push_back(s);
    std::sort(placed.begin(), placed.end(),
              [](const ozmo_section* a, const ozmo_section* b) { return a->filepos < b->filepos; });
    for (size_t i = 1; i < placed.size() && apart; ++i) {
      const ozmo_section* a = placed[i - 1];
      // After sorting, comparing neighbours is enough: a section that reaches into a later one
      // also reaches into the one right after it. At offset 0x40 with size 0x20, a next section at
      // 0x50 overlaps and one at 0x60 does not.
      if (placed[i]->filepos < a->filepos + a->size) {
        report_problem(_("%s: sections '%s' and '%s' would overlap in the output file"), input, a->name,
                       placed[i]->name);
        apart = false;
      }
    }
  }
  ozmo_close(file);
  return apart;
}

}  // namespace

void copy_input_file(Copier* c, const char* input, const char* output, const char* input_target,
                     const char* output_target, const ozmo_arch_info* input_arch) {
  // An empty file is reported here; a negative size sets the status without a further message.
  int64_t size = checked_file_size(input);
  if (size < 1) {
    if (size == 0) report_problem(_("error: the input file '%s' is empty"), input);
    c->exit_status = 1;
    return;
  }
  ozmo* ibfd = ozmo_openr(input, input_target);
  if (!ibfd) {
    report_ozmo_error_in(input, nullptr, nullptr, nullptr);
    c->exit_status = 1;
    return;
  }
  // The values 1, 3 and 9 give the same flags, 5 leaves out the GABI flag and 16 asks for
  // decompression. With another value the flags stay unchanged.
  switch (c->debug_compression) {
    case 1:
    case 3:
    case 9: ibfd->flags |= OZMO_COMPRESS | OZMO_COMPRESS_GABI; break;
    case 5: ibfd->flags |= OZMO_COMPRESS; break;
    case 16: ibfd->flags |= OZMO_DECOMPRESS; break;
    default: break;
  }
  // The value 1 sets both flags and 2 only the conversion; with 0 common symbols are left alone.
  if (c->elf_stt_common == 1) ibfd->flags |= OZMO_CONVERT_ELF_COMMON | OZMO_USE_ELF_STT_COMMON;
  else if (c->elf_stt_common == 2) ibfd->flags |= OZMO_CONVERT_ELF_COMMON;

  char** obj_matching = nullptr;
  char** core_matching = nullptr;
  if (ozmo_check_format(ibfd, ozmo_archive)) {
    // True only if the user named an output target. Members are then written in that target, while
    // otherwise it serves just for the archive itself.
    bool force = output_target != nullptr;
    const char* target = output_target ? output_target : ozmo_get_target(ibfd);
    ozmo* obfd = open_output(c, ibfd, output, target);
    if (!obfd) return;
    copy_archive(c, ibfd, obfd, target, force, input_arch);
    ozmo_close(ibfd);
    release_symbol_tables(c);
    return;
  }
  bool object = ozmo_check_format_matches(ibfd, ozmo_object, &obj_matching);
  // Saved at once, because the core check below may replace the last error.
  ozmo_error_code e1 = ozmo_get_error();
  bool core = false;
  if (!object) {
    core = ozmo_check_format_matches(ibfd, ozmo_core, &core_matching);
    // An ambiguous object check left a list of candidates, which is not needed once the file is
    // recognised as a core file.
    if (core && e1 == ozmo_error_file_ambiguously_recognized) {
      free(obj_matching);
      obj_matching = nullptr;
    }
  }
  if (object || core) {
    ozmo* obfd = open_output(c, ibfd, output, output_target ? output_target : ozmo_get_target(ibfd));
    if (!obfd) return;
    if (!copy_one_object(c, ibfd, obfd, input_arch)) c->exit_status = 1;
    // The output is completed only if nothing has failed so far; otherwise it is closed without
    // being finished.
    bool closed = c->exit_status == 0 ? ozmo_close(obfd) : ozmo_close_all_done(obfd);
    if (!closed) {
      report_ozmo_error_in(output, nullptr, nullptr, nullptr);
      c->exit_status = 1;
      ozmo_close_all_done(ibfd);
      release_symbol_tables(c);
      return;
    }
    if (!ozmo_close(ibfd)) {
      report_ozmo_error_in(input, nullptr, nullptr, nullptr);
      c->exit_status = 1;
    }
    // Reads the output back from disk, so it has to follow the close. An overlap sets the status
    // but leaves the written file in place.
    if (c->exit_status == 0 && !sections_apart_in_file(input, output)) c->exit_status = 1;
    release_symbol_tables(c);
    return;
  }
  ozmo_error_code e2 = ozmo_get_error();
  // The object check's error is the one reported, unless both checks agree. Lists of candidates
  // are printed for whichever check was ambiguous, and freed after printing.
  if (e1 != e2) ozmo_set_error(e1);
  report_ozmo_error_in(input, nullptr, nullptr, nullptr);
  if (e1 == ozmo_error_file_ambiguously_recognized && obj_matching) {
    print_candidate_formats(obj_matching);
    free(obj_matching);
  }
  if (e2 == ozmo_error_file_ambiguously_recognized && core_matching) {
    print_candidate_formats(core_matching);
    free(core_matching);
  }
  c->exit_status = 1;
  ozmo_close(ibfd);
}

}  // namespace mirel
