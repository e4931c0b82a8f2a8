// Section rules (-R, -j, --remove-relocations, the address and flag
// options) and the three walks over the input sections: making the output
// sections, copying relocations and copying contents.
#include <fnmatch.h>

#include <cstdlib>
#include <utility>
#include <cstring>
#include <strings.h>

#include "elf/elf.h"
#include "mirel.h"
#include "support/alloc.h"
#include "utils-common/common.h"

namespace mirel {

// Turns section options into a linked list of rules, then uses that list to decide which input
// sections reach the output and with what name, flags, addresses, relocations and bytes. Adding a
// rule compares pattern text exactly and merges context bits; querying treats patterns as globs
// and looks only at rules sharing a context bit. create_output_section has to run before the
// relocation and contents walks, because it sets the output_section link they depend on. The walks
// share one Copier, and a nonzero exit_status in it makes the two copying walks skip whatever
// sections follow.
Section_rule* lookup_section_rule(Copier* c, const char* name, bool add, unsigned context) {
  if (add) {
    for (Section_rule* r = c->rules; r; r = r->next) {
      if (strcmp(r->pattern, name) != 0) continue;
      // Only rules with identical pattern text are compared here. A clash between different
      // patterns, such as copying .text and removing .t*, shows up when a real section name is
      // tested in section_removed_by_options.
      if (((r->context & rule_remove) && (context & rule_copy)) ||
          ((r->context & rule_copy) && (context & rule_remove)))
        fail_with_message(_("error: %s both copied and removed"), name);
      if (((r->context & rule_set_vma) && (context & rule_alter_vma)) ||
          ((r->context & rule_alter_vma) && (context & rule_set_vma)))
        fail_with_message(_("error: %s both sets and alters VMA"), name);
      if (((r->context & rule_set_lma) && (context & rule_alter_lma)) ||
          ((r->context & rule_alter_lma) && (context & rule_set_lma)))
        fail_with_message(_("error: %s both sets and alters LMA"), name);
      r->context |= context;
      return r;
    }
    Section_rule* r = static_cast<Section_rule*>(xmalloc(sizeof(Section_rule)));
    *r = Section_rule{c->rules, xstrdup(name), false, context, 0, 0, 0};
    // New rules go to the head of the list, so a query meets the most recently created pattern
    // first.
    c->rules = r;
    return r;
  }
  // The first plain match wins, but the walk goes on to the end because a '!' pattern anywhere in
  // the list vetoes it. With .text* and !.text.keep both set to remove, .text.hot yields the first
  // rule and .text.keep yields null, whichever was given first. Only the winning or vetoing rule
  // is marked used.
  Section_rule* found = nullptr;
  for (Section_rule* r = c->rules; r; r = r->next) {
    if (!(r->context & context)) continue;
    if (r->pattern[0] == '!') {
      if (fnmatch(r->pattern + 1, name, 0) == 0) {
        r->used = true;
        return nullptr;
      }
    } else if (!found && fnmatch(r->pattern, name, 0) == 0) {
      found = r;
    }
  }
  if (found) found->used = true;
  return found;
}

// Naming a relocation section is taken as a request to drop the relocations of the section it
// applies to. Other names become ordinary remove rules.
void note_section_removal(Copier* c, const char* name) {
  const char* target = nullptr;
  // The offset is one less than the prefix length so that the target keeps its leading dot:
  // .rela.text plus 5 and .rel.text plus 4 both give .text.
  if (strncmp(name, ".rela.", 6) == 0) target = name + 5;
  else if (strncmp(name, ".rel.", 5) == 0) target = name + 4;
  if (target) {
    for (Section_rule* r = c->rules; r; r = r->next) {
      if (strcmp(r->pattern, target) == 0) {
        // Only the relocation bit is added, so sections_removed stays as it was and the target
        // section itself is not removed by this rule.
        r->context |= rule_remove_relocs;
        return;
      }
    }
    Section_rule* r = static_cast<Section_rule*>(xmalloc(sizeof(Section_rule)));
    *r = Section_rule{c->rules, xstrdup(target), false, rule_remove_relocs, 0, 0, 0};
    c->rules = r;
    return;
  }
  lookup_section_rule(c, name, true, rule_remove);
  c->sections_removed = true;
}

namespace {

struct Flag_word {
  const char* word;
  uint32_t bits;
};
// Order matters because abbreviations take the first entry they fit: "r" means readonly rather
// than rom, "co" means code rather than contents, and "s" means share rather than strings.
const Flag_word section_flag_words[] = {
    {"alloc", OZMO_SEC_ALLOC},         {"load", OZMO_SEC_LOAD},        {"noload", OZMO_SEC_NEVER_LOAD},
    {"readonly", OZMO_SEC_READONLY},   {"debug", OZMO_SEC_DEBUGGING},  {"code", OZMO_SEC_CODE},
    {"data", OZMO_SEC_DATA},           {"rom", OZMO_SEC_ROM},          {"share", OZMO_SEC_COFF_SHARED},
    {"contents", OZMO_SEC_HAS_CONTENTS}, {"merge", OZMO_SEC_MERGE},    {"strings", OZMO_SEC_STRINGS},
};

}  // namespace

// Splits the text at commas and ORs together the bits of the items. An item matches a word when it
// is a prefix of it, ignoring case, so "AL,read" gives the alloc and readonly bits.
uint32_t parse_section_flag_list(const char* text) {
  uint32_t bits = 0;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
    bool found = false;
    for (const Flag_word& w : section_flag_words) {
      if (len <= strlen(w.word) && strncasecmp(w.word, p, len) == 0) {
        bits |= w.bits;
        found = true;
        break;
      }
    }
    if (!found) {
      // The item is not terminated inside the list, so it is copied out before it can be printed
      // with %s.
      char* item = static_cast<char*>(xmalloc(len + 1));
      memcpy(item, p, len);
      item[len] = '\0';
      report_problem(_("unrecognized section flag `%s'"), item);
      fail_with_message(_("supported flags: %s"),
                        "alloc, load, noload, readonly, debug, code, data, rom, share, contents, merge, strings");
    }
    if (!comma) break;
    p = comma + 1;
  }
  return bits;
}

bool section_is_updated(Copier* c, const ozmo_section* sec) {
  for (Section_file_entry* e = c->update_sections; e; e = e->next)
    if (strcmp(e->name, sec->name) == 0) return true;
  return false;
}

namespace {

bool has_dwo_suffix(const char* name) {
  size_t n = strlen(name);
  // The length test keeps the pointer from moving before the start of a name shorter than four
  // characters.
  return n >= 4 && strcmp(name + n - 4, ".dwo") == 0;
}

// An ELF group section names its symbol table in sh_link and the index of its signature symbol in
// sh_info. Null means no usable symbol, and section_is_stripped then falls back to the section
// name.
ozmo_symbol* find_group_name_symbol(Copier* c, ozmo_section* group, ozmo* file) {
  if (!c->isympp || ozmo_get_flavour(file) != ozmo_target_elf_flavour) return nullptr;
  unsigned link = group->elf.sh_link, info = group->elf.sh_info;
  if (!link || link >= ozmo_elf_section_header_count(file)) return nullptr;
  if (ozmo_elf_section_header_type(file, link) != elf::SHT_SYMTAB) return nullptr;
  // isympp has no entry for the reserved ELF symbol 0, so index 5 is found at isympp[4], and an
  // index equal to symcount is still in range.
  if (info == 0 || static_cast<long>(info) > c->symcount) return nullptr;
  return c->isympp[info - 1];
}

}  // namespace

// Applies the name rules first and the strip level after them. It does not look at group
// membership, which lets section_is_stripped call it on group members without recursing.
bool section_removed_by_options(Copier* c, ozmo* ibfd, ozmo_section* sec) {
  (void)ibfd;
  if (c->sections_removed || c->sections_copied) {
    Section_rule* rm = lookup_section_rule(c, sec->name, false, rule_remove);
    Section_rule* cp = lookup_section_rule(c, sec->name, false, rule_copy);
    if (rm && cp) fail_with_message(_("error: section %s matches both remove and copy options"), sec->name);
    if (rm) {
      if (section_is_updated(c, sec))
        fail_with_message(_("error: section %s matches both update and remove options"), sec->name);
      return true;
    }
    // Once any copy option was given, a section that no copy rule selects is removed, even when no
    // remove rule names it.
    if (c->sections_copied && !cp) return true;
  }
  // Debugging sections go at the levels listed below; strip_dwo takes only those ending in .dwo,
  // and strip_nondebug keeps them. With other levels control falls through to the strip_nondwo
  // test. The .reloc section is exempt from this block even when flagged as debugging.
  if ((sec->flags & OZMO_SEC_DEBUGGING) && strcmp(sec->name, ".reloc") != 0) {
    if (c->strip_level == strip_all || c->strip_level == strip_debug || c->strip_level == strip_unneeded ||
        c->discard_level == locals_all || c->convert_debugging)
      return true;
    if (c->strip_level == strip_dwo) return has_dwo_suffix(sec->name);
    if (c->strip_level == strip_nondebug) return false;
  }
  // At this level the suffix alone decides, so code and data sections are removed as well unless
  // their names end in .dwo.
  if (c->strip_level == strip_nondwo) return !has_dwo_suffix(sec->name);
  return false;
}

// Extends the option test to group sections: a group also goes when its signature symbol is
// stripped, when it has no members, or when none of its members survives.
bool section_is_stripped(Copier* c, ozmo* ibfd, ozmo_section* sec) {
  if (section_removed_by_options(c, ibfd, sec)) return true;
  if (!(sec->flags & OZMO_SEC_GROUP)) return false;
  ozmo_symbol* gsym = find_group_name_symbol(c, sec, ibfd);
  const char* gname = gsym ? gsym->name : sec->name;
  if ((c->strip_level == strip_all && !symbol_in_list(c, gname, c->keep_specific)) ||
      symbol_in_list(c, gname, c->strip_specific))
    return true;
  ozmo_section* first = ozmo_section_next_in_group(sec);
  if (!first) return true;
  // Members form a ring whose last entry points back to the first, so the loop stops there. The
  // counter bounds the walk if the links never return to the first member.
  unsigned guard = 0;
  for (ozmo_section* m = first; m && guard < 1000000; m = ozmo_section_next_in_group(m), ++guard) {
    if (m == sec) break;
    // One surviving member is enough to keep the group.
    if (!section_removed_by_options(c, ibfd, m)) return false;
    if (ozmo_section_next_in_group(m) == first) break;
  }
  return true;
}

// Walk callback that creates the output counterpart of one input section and links the two. The
// rule lookups use isec->name, so options refer to the input name even after a rename or prefix.
void create_output_section(ozmo* ibfd, ozmo_section* isec, void* data) {
  Walk* w = static_cast<Walk*>(data);
  Copier* c = w->c;
  ozmo* obfd = w->obfd;
  if (section_is_stripped(c, ibfd, isec)) return;
  const char* name = isec->name;
  uint32_t flags = isec->flags;
  for (Section_rename* r = c->renames; r; r = r->next) {
    if (strcmp(r->old_name, name) == 0) {
      name = r->new_name;
      // A value of -1 means the rename gave no flags, and the input flags stay.
      if (r->flags != -1) flags = static_cast<uint32_t>(r->flags);
      break;
    }
  }
  const char* prefix = nullptr;
  // The allocated prefix takes precedence, and the two prefixes are never combined. A section that
  // is not allocated still gets the general prefix when one is set.
  if (c->alloc_prefix && (isec->flags & OZMO_SEC_ALLOC)) prefix = c->alloc_prefix;
  else if (c->section_prefix) prefix = c->section_prefix;
  if (prefix) {
    size_t a = strlen(prefix), b = strlen(name);
    // The name is allocated from obfd and not freed here. For ".new" and ".text" that is 4 + 5 + 1
    // bytes, and copying b + 1 bytes brings the terminator along.
    char* n = static_cast<char*>(ozmo_alloc(obfd, a + b + 1));
    memcpy(n, prefix, a);
    memcpy(n + a, name, b + 1);
    name = n;
  }
  bool make_nobits = false;
  // Computed before the strip_nondebug step, so flags cleared there do not count as chosen by the
  // user.
  bool user_flags = flags != isec->flags;
  if (Section_rule* r = lookup_section_rule(c, isec->name, false, rule_set_flags)) {
    // Whether the section has contents and relocations is carried over, and all other bits come
    // from the rule, replacing any flags a rename supplied. A rule also bypasses the
    // strip_nondebug branch.
    flags = (flags & (OZMO_SEC_HAS_CONTENTS | OZMO_SEC_RELOC)) | r->flags;
    user_flags = true;
  } else if (c->strip_level == strip_nondebug && (flags & (OZMO_SEC_ALLOC | OZMO_SEC_GROUP))) {
    bool keep = (ozmo_get_flavour(ibfd) == ozmo_target_elf_flavour && isec->elf.sh_type == elf::SHT_NOTE) ||
                (ozmo_get_flavour(ibfd) == ozmo_target_coff_flavour && strcmp(isec->name, ".buildid") == 0);
    if (!keep) {
      flags &= ~(OZMO_SEC_HAS_CONTENTS | OZMO_SEC_LOAD | OZMO_SEC_GROUP);
      if (ozmo_get_flavour(obfd) == ozmo_target_elf_flavour) {
        // Clearing the input flags too makes later steps agree: the group handling below is
        // skipped, and the contents walk sees nothing to copy.
        isec->flags &= ~(OZMO_SEC_HAS_CONTENTS | OZMO_SEC_LOAD | OZMO_SEC_GROUP);
        make_nobits = true;
      }
    }
  }
  // Declared ahead of the first goto, with the later locals in an inner block, because C++ does
  // not allow a jump to loser to pass initialised variables that are still in scope there.
  const char* err;
  ozmo_section* osec = ozmo_make_section_anyway_with_flags(obfd, name, flags);
  if (!osec) {
    err = _("failed to create output section");
    goto loser;
  }
  {
    ozmo_size size = ozmo_convert_section_size(ibfd, isec, obfd, isec->size);
    if (c->interleave_byte >= 0) {
      // Rounds up to whole interleave groups: 10 bytes with interleave 4 and width 1 give 1 * (13
      // / 4) = 3. The byte offset is not considered, so the contents walk may produce fewer bytes
      // than this.
      size = static_cast<ozmo_size>(c->interleave_width) * ((size + c->interleave - 1) / c->interleave);
    } else if (c->extract_symbol) {
      size = 0;
    }
    if (!ozmo_set_section_size(osec, size)) {
      err = _("failed to set size");
      goto loser;
    }
    ozmo_vma vma = isec->vma + c->change_addresses;
    // A rule for this section replaces the global change instead of adding to it. With a VMA of
    // 0x1000, a global change of 0x100 and a rule altering by 0x20, the result is 0x1020.
    if (Section_rule* r = lookup_section_rule(c, isec->name, false, rule_set_vma | rule_alter_vma))
      vma = (r->context & rule_set_vma) ? r->vma_value : isec->vma + r->vma_value;
    osec->vma = osec->lma = vma;
    // The load address starts from the input LMA, so setting the VMA by rule leaves it alone;
    // moving it takes its own rule or the global change.
    ozmo_vma lma = isec->lma + c->change_addresses;
    if (Section_rule* r = lookup_section_rule(c, isec->name, false, rule_set_lma | rule_alter_lma))
      lma = (r->context & rule_alter_lma) ? isec->lma + r->lma_value : r->lma_value;
    osec->lma = lma;
    osec->align_log2 = isec->align_log2;
    osec->entsize = isec->entsize;
    osec->compress_status = isec->compress_status;
    // The later walks find the output section through this link, and a section left without it is
    // skipped.
    isec->output_section = osec;
    isec->output_offset = 0;
    if (isec->flags & OZMO_SEC_GROUP) {
      if (ozmo_symbol* gsym = find_group_name_symbol(c, isec, ibfd)) {
        // The signature symbol is marked to be kept because the group that survives here is named
        // by it.
        gsym->flags |= OZMO_SYM_KEEP;
        if (ozmo_get_flavour(ibfd) == ozmo_target_elf_flavour) ozmo_section_group_of(isec)->group_signature = gsym;
      }
    }
    if (!ozmo_copy_private_section_data(ibfd, isec, obfd, osec)) {
      err = _("failed to copy private data");
      goto loser;
    }
    // Set after the private data copy so that this type is the final one; the contents flag is
    // already cleared, so the next block does not turn it back.
    if (make_nobits) osec->elf.sh_type = elf::SHT_NOBITS;
    if (user_flags && ozmo_get_flavour(obfd) == ozmo_target_elf_flavour) {
      // Flags given on the command line decide the ELF flags and the
      // choice between contents and none that follow from them.
      osec->elf.sh_flags &= ~uint64_t(elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR | elf::SHF_MERGE |
                                      elf::SHF_STRINGS);
      // A .bss given the contents flag becomes PROGBITS. In the other direction, a PROGBITS
      // section renamed with only the alloc flag becomes NOBITS.
      if (osec->elf.sh_type == elf::SHT_NOBITS && (flags & OZMO_SEC_HAS_CONTENTS)) osec->elf.sh_type = elf::SHT_PROGBITS;
      else if (osec->elf.sh_type == elf::SHT_PROGBITS && !(flags & OZMO_SEC_HAS_CONTENTS) && (flags & OZMO_SEC_ALLOC))
        osec->elf.sh_type = elf::SHT_NOBITS;
    }
  }
  return;
loser:
  // Besides setting the result of the run, this stops the relocation and contents walks from
  // copying anything. osec is null here when creation itself failed.
  c->exit_status = 1;
  report_ozmo_error_in(nullptr, obfd, osec, "%s", err);
}

namespace {

// Shared gate of both copying walks. Updated, group and empty sections are skipped in either pass,
// while build notes are skipped only in the contents pass when merged notes exist, so their
// relocations still go through.
bool section_copy_skipped(Copier* c, ozmo* ibfd, ozmo_section* isec, bool contents_pass) {
  if (c->exit_status != 0 || c->extract_symbol) return true;
  if (section_is_stripped(c, ibfd, isec)) return true;
  if (section_is_updated(c, isec)) return true;
  if (contents_pass && c->merged_notes && section_holds_build_notes(c, ibfd, isec)) return true;
  if (isec->flags & OZMO_SEC_GROUP) return true;
  if (isec->size == 0) return true;
  return isec->output_section == nullptr;
}

// The list and the flag are cleared together so that the output section does not claim relocations
// it lacks.
void drop_relocations(ozmo* obfd, ozmo_section* osec) {
  ozmo_set_reloc(obfd, osec, nullptr, 0);
  osec->flags &= ~OZMO_SEC_RELOC;
}

}  // namespace

void copy_section_relocations(ozmo* ibfd, ozmo_section* isec, void* data) {
  Walk* w = static_cast<Walk*>(data);
  Copier* c = w->c;
  ozmo* obfd = w->obfd;
  if (section_copy_skipped(c, ibfd, isec, false)) return;
  ozmo_section* osec = isec->output_section;
  if (obfd->format == ozmo_core || c->strip_level == strip_nondwo ||
      lookup_section_rule(c, isec->name, false, rule_remove_relocs)) {
    drop_relocations(obfd, osec);
    return;
  }
  if (!(isec->flags & OZMO_SEC_RELOC)) {
    drop_relocations(obfd, osec);
    return;
  }
  long size = ozmo_get_reloc_upper_bound(ibfd, isec);
  // A zero bound or an invalid operation error means there are no relocations to copy, which is
  // not a failure. Any other negative result is reported and sets exit_status.
  if (size == 0 || (size < 0 && ozmo_get_error() == ozmo_error_invalid_operation)) {
    drop_relocations(obfd, osec);
    return;
  }
  if (size < 0) {
    c->exit_status = 1;
    report_ozmo_error_in(nullptr, ibfd, isec, nullptr);
    return;
  }
  ozmo_reloc** relocs = static_cast<ozmo_reloc**>(ozmo_alloc(obfd, static_cast<size_t>(size)));
  long count = ozmo_canonicalize_reloc(ibfd, isec, relocs, c->isympp);
  if (count < 0) {
    c->exit_status = 1;
    report_ozmo_error_in(nullptr, ibfd, isec, _("relocation count is negative"));
    return;
  }
  // Under strip_all only relocations against explicitly kept symbols remain. The array is
  // compacted in place, which works because kept never passes i: if only the second of three
  // qualifies, it moves to slot 0, slot 1 becomes null and count is 1.
  if (c->strip_level == strip_all) {
    long kept = 0;
    for (long i = 0; i < count; ++i) {
      ozmo_reloc* r = relocs[i];
      if (r->symbol_slot && *r->symbol_slot && symbol_in_list(c, (*r->symbol_slot)->name, c->keep_specific))
        relocs[kept++] = r;
    }
    relocs[kept] = nullptr;
    count = kept;
  }
  // Tested after the filter, so a section that lost all its relocations also loses the flag.
  if (count == 0) {
    drop_relocations(obfd, osec);
    return;
  }
  ozmo_set_reloc(obfd, osec, relocs, static_cast<unsigned>(count));
}

void copy_section_contents(ozmo* ibfd, ozmo_section* isec, void* data) {
  Walk* w = static_cast<Walk*>(data);
  Copier* c = w->c;
  ozmo* obfd = w->obfd;
  if (section_copy_skipped(c, ibfd, isec, true)) return;
  ozmo_section* osec = isec->output_section;
  // Both sides need the flag: the input must have bytes to read and the output must be able to
  // hold them. Otherwise control goes on to the zero fill at the end.
  if ((isec->flags & OZMO_SEC_HAS_CONTENTS) && (osec->flags & OZMO_SEC_HAS_CONTENTS)) {
    // Bytes copied as they are stored are written straight from the input.
    if (!c->reverse_bytes && c->interleave_byte < 0 && ozmo_share_section_contents(obfd, osec, ibfd, isec)) return;
    unsigned char* buf = nullptr;
    ozmo_size size = isec->size;
    if (!ozmo_get_full_section_contents(ibfd, isec, &buf) ||
        !ozmo_convert_section_contents(ibfd, isec, obfd, &buf, &size)) {
      // buf starts as null, so this is valid even when the read failed before allocating anything.
      free(buf);
      c->exit_status = 1;
      report_ozmo_error_in(nullptr, ibfd, isec, nullptr);
      return;
    }
    if (c->reverse_bytes) {
      unsigned n = static_cast<unsigned>(c->reverse_bytes);
      // Each swap works on a full group of n bytes, so a trailing partial group would reach beyond
      // the buffer. With n = 4, the bytes 01 02 03 04 become 04 03 02 01.
      if (size % n != 0)
        fail_with_message(_("cannot reverse bytes: length of section %s must be evenly divisible by %d"),
                          isec->name, c->reverse_bytes);
      for (ozmo_size i = 0; i < size; i += n)
        for (unsigned a = 0, b = n - 1; a < b; ++a, --b) std::swap(buf[i + a], buf[i + b]);
    }
    // Runs after byte reversal, so the selected bytes come from the reversed data. The selection
    // is packed to the front of the same buffer, and the write position does not overtake the read
    // position while width is at most step.
    if (c->interleave_byte >= 0) {
      ozmo_size step = static_cast<ozmo_size>(c->interleave), width = static_cast<ozmo_size>(c->interleave_width);
      ozmo_size to = 0;
      for (ozmo_size from = static_cast<ozmo_size>(c->interleave_byte); from < size; from += step)
        for (ozmo_size k = 0; k < width && from + k < size; ++k) buf[to++] = buf[from + k];
      // Counts the groups that start inside the section: 10 bytes, step 4, width 1 and offset 2
      // select positions 2 and 6, and 1 * (11 / 4) = 2.
      size = width * ((size + step - 1 - static_cast<ozmo_size>(c->interleave_byte)) / step);
      // The load address shrinks with the data, 0x1000 becoming 0x400 for a step of 4. This
      // changes osec itself, so a second pass over the same section would divide again.
      osec->lma /= step;
    }
    // A buffer of the whole section passes to the output file, which writes
    // it out as it stands; a section grown by gap filling takes a copy.
    bool ok;
    if (size == osec->size) {
      ok = ozmo_set_section_contents_owned(obfd, osec, buf, size);
      // Ownership moves only on success, so a failed call leaves the buffer to be freed here.
      if (!ok) free(buf);
    } else {
      ok = ozmo_set_section_contents(obfd, osec, buf, 0, size);
      free(buf);
    }
    if (!ok) {
      c->exit_status = 1;
      report_ozmo_error_in(nullptr, obfd, osec, nullptr);
    }
    return;
  }
  Section_rule* r = lookup_section_rule(c, isec->name, false, rule_set_flags);
  // A section without input bytes, such as .bss, that was given the contents flag by rule is
  // written out as zeros of its input size.
  if (r && (r->flags & OZMO_SEC_HAS_CONTENTS)) {
    unsigned char* zeros = static_cast<unsigned char*>(xcalloc(1, static_cast<size_t>(isec->size) + 1));
    if (!ozmo_set_section_contents(obfd, osec, zeros, 0, isec->size)) {
      c->exit_status = 1;
      report_ozmo_error_in(nullptr, obfd, osec, nullptr);
    }
    free(zeros);
  }
}

// Comparison in the form qsort takes, where the elements are pointers to sections. Sections that
// are not both loaded and filled sort first, then the order is by load address and by size.
int compare_sections_by_lma(const void* a, const void* b) {
  const ozmo_section* x = *static_cast<ozmo_section* const*>(a);
  const ozmo_section* y = *static_cast<ozmo_section* const*>(b);
  const uint32_t both = OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS;
  bool xl = (x->flags & both) == both, yl = (y->flags & both) == both;
  if (xl != yl) return xl ? 1 : -1;
  // Compared rather than subtracted, since a difference of two addresses narrowed to int could
  // come out with the wrong sign.
  if (x->lma != y->lma) return x->lma < y->lma ? -1 : 1;
  if (x->size != y->size) return x->size < y->size ? -1 : 1;
  return 0;
}

}  // namespace mirel
