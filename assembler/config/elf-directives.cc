// The ELF object-format layer: section, symbol-attribute and note directives.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "../kesh.h"
#include "elf/elf.h"
#include "support/alloc.h"

struct section_stack_entry {
  section_stack_entry* next;
  section_ref seg;
  int subseg;
  section_ref prev_seg;
  int prev_subseg;
};
// Head of a linked list with the newest .pushsection first; null means there is nothing to pop.
// Entries are allocated in elf_enter_section and deleted in obj_elf_popsection.
static section_stack_entry* section_stack;
// Target of the next .previous, together with previous_subsection. It is null until a first
// section change has been recorded, and obj_elf_previous tests for that.
static section_ref previous_section;
static int previous_subsection;

// Call this before the switch: it copies the current position, so calling it afterwards would make
// .previous return to the section just entered.
void elf_remember_previous_section() {
  previous_section = current_section;
  previous_subsection = current_subsection;
}

void elf_section_change_hook() { arm_link_exidx_to_text(); }

// Finds or creates the section that matches name, sh_info and group, then makes its subsection 0
// current. A type or flags value of 0 means the directive gave none. The special-section table
// fills in or corrects these for new sections only; for an existing section a conflicting request
// is reported and the old attributes stay.
void elf_enter_section(const char* name, uint32_t type, uint32_t info, uint32_t flags, uint32_t entsize,
                       const char* group, bool linkonce, bool push) {
  if (push) {
    // The entry takes both the current and the previous position, so it must be built before the
    // previous one is overwritten below. Example: in .text with .data as previous, a push saves
    // both and makes .text previous; the pop then returns to .text with .data as previous again.
    section_stack_entry* e = new section_stack_entry{section_stack, current_section, current_subsection, previous_section,
                                                     previous_subsection};
    section_stack = e;
  }
  elf_remember_previous_section();
  // Sections by name, indexed as section_list grows (files with a section
  // per function have thousands).
  static std::unordered_map<std::string, std::vector<section_ref>> by_name;
  // Count of section_list entries already filed in by_name. Each call files just the tail added
  // since the last one, which relies on the list growing at its end and keeping its order.
  static size_t indexed;
  for (; indexed < section_list.size(); ++indexed) by_name[section_list[indexed]->name].push_back(section_list[indexed]);
  section_ref found = nullptr;
  auto it = by_name.find(name);
  // Several sections may share a name and differ in sh_info or group. A request without a group
  // matches just an ungrouped section, so .text.f inside group g and a plain .text.f remain two
  // sections. The name is compared again because the index holds the name a section had when it
  // was filed.
  if (it != by_name.end())
    for (section_ref s : it->second)
      if (s->name == name && s->sh_info == info && (s->has_group ? (group && s->group_name == group) : !group)) {
        found = s;
        break;
      }
  bool is_new = !found;
  const ozmo_elf_special_section* ss = ozmo_elf_get_special_section(name, output_object);
  if (ss && is_new) {
    if (type == 0) {
      type = ss->type;
    } else if (type != ss->type) {
      // The three array types are forced to the table's type, whatever was written. For other
      // special sections the written type wins, with a warning unless the table says SHT_NOTE or
      // the type is 0x70000000 or above.
      if (ss->type != elf::SHT_INIT_ARRAY && ss->type != elf::SHT_FINI_ARRAY && ss->type != elf::SHT_PREINIT_ARRAY) {
        if (ss->type != elf::SHT_NOTE && type < 0x70000000) report_warning("setting incorrect section type for %s", name);
      } else {
        report_warning("ignoring incorrect section type for %s", name);
        type = ss->type;
      }
    }
    uint32_t defaults = (uint32_t)ss->attr;
    // Group membership is no attribute of the section's kind: a group's
    // unwind index keeps its SHF_LINK_ORDER like any other.
    uint32_t extra = (flags & 0xfffff & ~elf::SHF_GROUP) & ~defaults;
    if (extra) {
      // A suffix_length of -2 marks a table entry whose name may be continued after a dot. For
      // such a continued name, merge and strings flags are accepted without a warning and the
      // defaults are added.
      bool prefix_dot = ss->suffix_length == -2 && name[ss->prefix_length] == '.';
      if ((ss->type == elf::SHT_NOTE && (flags == elf::SHF_ALLOC || flags == elf::SHF_EXECINSTR)) ||
          (prefix_dot && (extra & ~(elf::SHF_MERGE | elf::SHF_STRINGS)) == 0)) {
        flags |= defaults;
      } else if ((flags == elf::SHF_ALLOC &&
                  (strcmp(name, ".interp") == 0 || strcmp(name, ".strtab") == 0 || strcmp(name, ".symtab") == 0)) ||
                 (flags == elf::SHF_EXECINSTR && strcmp(name, ".note.ZOV-stack") == 0)) {
        // taken as given
      } else if (!group) {
        // The flags stay as written here, without the defaults being added. Inside a group the
        // same deviation passes silently.
        report_warning("setting incorrect section attributes for %s", name);
      }
    } else {
      // Nothing beyond the defaults was asked for, so they are all granted. A special section
      // named without flags gets its usual attributes this way.
      flags |= defaults;
    }
  }
  if ((flags & elf::SHF_ZOV_MBIND) && !(flags & elf::SHF_ALLOC))
    report_fatal("SHF_ALLOC isn't set for ZOV_MBIND section: %s", name);
  // Translates the ELF flags into the object library's own. Read-only is the absence of SHF_WRITE,
  // and a section is loaded just when it is allocated and not SHT_NOBITS, so the type corrections
  // above have to come first.
  uint32_t lib = OZMO_SEC_RELOC;
  if (!(flags & elf::SHF_WRITE)) lib |= OZMO_SEC_READONLY;
  if (flags & elf::SHF_ALLOC) lib |= OZMO_SEC_ALLOC;
  if ((flags & elf::SHF_ALLOC) && type != elf::SHT_NOBITS) lib |= OZMO_SEC_LOAD;
  if (flags & elf::SHF_EXECINSTR) lib |= OZMO_SEC_CODE;
  if (flags & elf::SHF_MERGE) lib |= OZMO_SEC_MERGE;
  if (flags & elf::SHF_STRINGS) lib |= OZMO_SEC_STRINGS;
  if (flags & elf::SHF_EXCLUDE) lib |= OZMO_SEC_EXCLUDE;
  if (flags & elf::SHF_TLS) lib |= OZMO_SEC_THREAD_LOCAL;
  if (linkonce) lib |= OZMO_SEC_LINK_ONCE | OZMO_SEC_LINK_DUPLICATES_DISCARD;
  // Debugging sections are recognised by name prefix alone, since no ELF flag marks them.
  if (strncmp(name, ".debug", 6) == 0 || strncmp(name, ".zdebug", 7) == 0 || strncmp(name, ".line", 5) == 0 ||
      strncmp(name, ".stab", 5) == 0)
    lib |= OZMO_SEC_DEBUGGING;
  section_ref sec;
  if (is_new) {
    // A section of the same name may exist already with another group or sh_info, hence the
    // separate creation call instead of reusing whatever has that name.
    sec = section_by_name(name, true);
    // A type still 0 here came from neither the directive nor the table, so it is derived from the
    // library flags, which must be complete by now.
    if (type == 0) type = ozmo_elf_get_default_section_type(lib);
    sec->sh_type = type;
    sec->sh_flags = flags;
    sec->sh_info = info;
    if (type == elf::SHT_NOBITS) sec->no_contents = true;
    sec->flags = lib;
    if (flags & elf::SHF_MERGE) sec->entsize = entsize;
    if (group) {
      sec->has_group = true;
      sec->group_name = group;
    }
    sec->linkonce = linkonce;
    symbol_entry* existing = symbol_lookup_exact(name);
    // An earlier reference may have created an undefined symbol with the section's name. Turning
    // that symbol into the section symbol makes those references resolve to the start of the
    // section; otherwise a separate section symbol is entered in the table.
    if (existing && !existing->detached && (existing->section == undefined_section)) {
      existing->section = sec;
      existing->object_flags |= OZMO_SYM_SECTION_SYM | OZMO_SYM_LOCAL;
      existing->frag = &zero_address_frag;
      sec->section_sym = existing;
    } else {
      symbol_table_insert(section_symbol(sec));
    }
  } else {
    sec = found;
    if (type && type != sec->sh_type) report_warning("ignoring changed section type for %s", name);
    // Without flags there is nothing to compare, so a bare .section with a known name re-enters it
    // quietly.
    if (flags) {
      // Just these attributes count as a change. Others, such as the debugging bit, may differ
      // without a warning.
      const uint32_t watched = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_READONLY | OZMO_SEC_CODE | OZMO_SEC_THREAD_LOCAL | OZMO_SEC_EXCLUDE |
                               OZMO_SEC_SORT_ENTRIES | OZMO_SEC_LINK_ONCE | OZMO_SEC_MERGE | OZMO_SEC_STRINGS;
      if ((lib & watched) != (sec->flags & watched))
        report_warning("ignoring changed section attributes for %s", name);
      else
        // The special section's own flags (SHF_LINK_ORDER of an unwind
        // index, say) stay: entering the section again does not undo them.
        sec->sh_flags = flags | (ss ? sec->sh_flags & (uint32_t)ss->attr : 0);
      if ((flags & elf::SHF_MERGE) && entsize != sec->entsize)
        report_warning("ignoring changed section entity size for %s", name);
    }
  }
  subsection_enter(sec, 0);
  elf_section_change_hook();
}

// Reads a quoted or bare name at input_pointer and leaves the pointer after it and any blanks. An
// empty result means the error has been reported and the line skipped, so callers must test for
// it. Group names are read through here too.
static std::string elf_read_section_name() {
  skip_blank();
  std::string name;
  if (*input_pointer == '"') {
    ++input_pointer;
    // next_string_char yields a value of 256 or more once the string ends, so c has to be wider
    // than a char.
    unsigned c;
    while ((c = next_string_char()) < 256) name.push_back((char)c);
  } else {
    char* p = input_pointer;
    while (!is_end_of_statement(*p) && *p != '\t' && *p != ',' && *p != ' ') ++p;
    name.assign(input_pointer, p);
    input_pointer = p;
    if (options.sectname_subst) {
      size_t at = 0;
      while ((at = name.find('%', at)) != std::string::npos) {
        if (at + 1 < name.size() && name[at + 1] == 'S') {
          // With sectname_subst on, %S in a bare name becomes the current section's name: in
          // .text.f, "%S.cold" gives ".text.f.cold". Moving past the inserted text keeps a %
          // inside it from being expanded again, and a % not followed by S ends the substitution.
          name.replace(at, 2, current_section->name);
          at += current_section->name.size();
        } else {
          break;
        }
      }
    }
  }
  if (name.empty()) {
    report_error("missing name");
    ignore_rest_of_line();
  }
  skip_blank();
  return name;
}

// Maps a type word to its SHT_ value: the generic names first, then the ARM names, then a number.
// The word is a slice of the input line, so its length is passed rather than relying on a
// terminator. An unknown word gives 0 with a warning when warn is set, and a silent -1 otherwise,
// which lets the # form print its own message.
static int elf_section_type_by_word(const char* word, size_t len, bool warn) {
  std::string w(word, len);
  if (w == "progbits") return elf::SHT_PROGBITS;
  if (w == "nobits") return elf::SHT_NOBITS;
  if (w == "note") return elf::SHT_NOTE;
  if (w == "init_array") return elf::SHT_INIT_ARRAY;
  if (w == "fini_array") return elf::SHT_FINI_ARRAY;
  if (w == "preinit_array") return elf::SHT_PREINIT_ARRAY;
  int t = arm_section_type_by_name(word, len);
  if (t >= 0) return t;
  if (len && isdigit((unsigned char)word[0])) {
    char* end;
    // Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8.
    unsigned long v = strtoul(w.c_str(), &end, 0);
    if (*end) report_warning("extraneous characters at end of numeric section type");
    return (int)v;
  }
  if (warn) report_warning("unrecognized section type");
  return warn ? 0 : -1;
}

// Handles .section and, with push set, .pushsection. Operands come in a fixed order: name,
// subsection (push only), quoted flags, type, then entity size, group and mbind info as the flags
// demand. The whole line is parsed into locals before elf_enter_section changes any section state.
static void obj_elf_section(int push) {
  if (options.mri_mode && !push) {
    report_mri_unsupported(0);
    return;
  }
  std::string name = elf_read_section_name();
  if (name.empty()) return;
  uint32_t type = 0, flags = 0, entsize = 0, info = 0;
  std::string group;
  bool have_group = false, linkonce = false;
  // -1 means no subsection was given, as 0 is a valid number.
  int subsection = -1;
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    // A digit straight after the comma can only be a subsection number, because flags start with a
    // quote or a #. In ".pushsection .foo, 2, \"ax\"" the 2 is taken here and the flags are parsed
    // next.
    if (push && isdigit((unsigned char)*input_pointer)) {
      subsection = (int)parse_constant_expression();
      skip_blank();
      if (*input_pointer == ',') {
        ++input_pointer;
        skip_blank();
      }
    }
    if (is_end_of_statement(*input_pointer)) {
      // .pushsection with a subsection and no flags
    } else if (*input_pointer == '"') {
      ++input_pointer;
      bool take_group = false;
      while (*input_pointer && *input_pointer != '"' && !is_end_of_statement(*input_pointer)) {
        char c = *input_pointer++;
        switch (c) {
          case 'a':
            flags |= elf::SHF_ALLOC;
            // Lower-case m and s count only directly behind a, so "ams" means alloc, merge and
            // strings. On their own they reach the default case and are fatal.
            if (*input_pointer == 'm') {
              flags |= elf::SHF_MERGE;
              ++input_pointer;
              if (*input_pointer == 's') {
                flags |= elf::SHF_STRINGS;
                ++input_pointer;
              }
            }
            break;
          case 'e': flags |= elf::SHF_EXCLUDE; break;
          case 'w': flags |= elf::SHF_WRITE; break;
          case 'x': flags |= elf::SHF_EXECINSTR; break;
          case 'M': flags |= elf::SHF_MERGE; break;
          case 'S': flags |= elf::SHF_STRINGS; break;
          case 'G': flags |= elf::SHF_GROUP; break;
          case 'T': flags |= elf::SHF_TLS; break;
          case 'd': flags |= elf::SHF_ZOV_MBIND; break;
          case '?': take_group = true; break;
          default:
            if (isdigit((unsigned char)c)) {
              char* end;
              // The first digit has already been consumed, so the number is read from one
              // character back and scanning resumes at its end. Numeric flags are ORed with the
              // letters around them.
              flags |= (uint32_t)strtoul(input_pointer - 1, &end, 0);
              input_pointer = end;
            } else {
              report_fatal("unrecognized .section attribute: want a,e,w,x,M,S,G,T or number");
            }
        }
      }
      if (*input_pointer == '"') ++input_pointer;
      skip_blank();
      if (*input_pointer == ',') {
        // The type is optional. If the comma is not followed by @, % or a quote, the pointer goes
        // back to it, so that the entity size or group name below finds its own comma.
        char* save = input_pointer;
        ++input_pointer;
        skip_blank();
        if (*input_pointer == '@' || *input_pointer == '%' || *input_pointer == '"') {
          bool quoted = *input_pointer == '"';
          ++input_pointer;
          char* w = input_pointer;
          while (isalnum((unsigned char)*input_pointer) || *input_pointer == '_') ++input_pointer;
          type = (uint32_t)elf_section_type_by_word(w, (size_t)(input_pointer - w), true);
          if (quoted && *input_pointer == '"') ++input_pointer;
        } else {
          input_pointer = save;
        }
      }
      skip_blank();
      // Merging needs an entity size. If it is missing or negative, the merge flag is dropped and
      // the section is still entered. In "aMS",%progbits,1 the size is 1, which suits byte
      // strings.
      if (flags & elf::SHF_MERGE) {
        if (*input_pointer == ',') {
          ++input_pointer;
          offset_word e = parse_constant_expression();
          if (e < 0) {
            report_warning("invalid merge entity size");
            flags &= ~elf::SHF_MERGE;
          } else {
            entsize = (uint32_t)e;
          }
        } else {
          report_warning("entity size for SHF_MERGE not specified");
          flags &= ~elf::SHF_MERGE;
        }
      }
      skip_blank();
      if (flags & elf::SHF_GROUP) {
        if (take_group) report_warning("? section flag ignored with G present");
        if (*input_pointer == ',') {
          ++input_pointer;
          group = elf_read_section_name();
          have_group = !group.empty();
          // The reader has already reported the empty name. Dropping the flag keeps SHF_GROUP and
          // the group name in step, since have_group decides whether a group is passed on.
          if (!have_group) flags &= ~elf::SHF_GROUP;
          if (*input_pointer == ',') {
            ++input_pointer;
            skip_blank();
            if (strncmp(input_pointer, "comdat", 6) == 0) {
              input_pointer += 6;
              linkonce = true;
            }
          } else if (name.rfind(".zov.linkonce", 0) == 0) {
            linkonce = true;
          }
        } else {
          report_warning("group name for SHF_GROUP not specified");
          flags &= ~elf::SHF_GROUP;
        }
      } else if (take_group && current_section->has_group) {
        group = current_section->group_name;
        have_group = true;
        linkonce = current_section->linkonce;
        flags |= elf::SHF_GROUP;
      }
      if (flags & elf::SHF_ZOV_MBIND) {
        skip_blank();
        if (*input_pointer == ',') {
          ++input_pointer;
          info = (uint32_t)parse_constant_expression();
          // A value of -1 becomes 0xffffffff in the unsigned info and is replaced by 0. Info also
          // takes part in the section lookup, so two mbind sections with one name and different
          // info stay separate.
          if (info == 0xffffffff) {
            report_warning("unsupported mbind section info: %s", "-1");
            info = 0;
          }
        }
        if (!(flags & elf::SHF_ALLOC)) report_fatal("SHF_ZOV_MBIND section `%s' is not allocated", name.c_str());
      }
    } else {
      // The old form: #alloc, #write ...
      do {
        skip_blank();
        if (*input_pointer != '#') {
          report_error("character following name is not '#'");
          ignore_rest_of_line();
          return;
        }
        ++input_pointer;
        char* w = input_pointer;
        while (isalnum((unsigned char)*input_pointer) || *input_pointer == '_') ++input_pointer;
        std::string word(w, input_pointer);
        if (word == "alloc") flags |= elf::SHF_ALLOC;
        else if (word == "write") flags |= elf::SHF_WRITE;
        else if (word == "execinstr") flags |= elf::SHF_EXECINSTR;
        else if (word == "exclude") flags |= elf::SHF_EXCLUDE;
        else if (word == "tls") flags |= elf::SHF_TLS;
        else {
          // Words that are not flags are tried as section types, so #nobits sets the type in the
          // same list as #alloc and #write.
          int t = elf_section_type_by_word(word.c_str(), word.size(), false);
          if (t >= 0)
            type = (uint32_t)t;
          else
            report_warning("unrecognized section attribute");
        }
        skip_blank();
      } while (*input_pointer == ',' && ++input_pointer);
    }
  }
  demand_empty_rest_of_line();
  // The group is passed as null rather than as an empty string when there is none, since
  // elf_enter_section tells the two cases apart by the pointer.
  elf_enter_section(name.c_str(), type, info, flags, entsize, have_group ? group.c_str() : nullptr, linkonce,
                    push != 0);
  // elf_enter_section always lands in subsection 0, so an explicit number needs this second
  // switch. It adds nothing to the stack or to .previous.
  if (push && subsection >= 0) switch_to_subsection(current_section, subsection);
}

static void obj_elf_previous(int) {
  if (!previous_section) {
    report_warning(".previous without corresponding .section; ignored");
    return;
  }
  // Copied out first, because recording the current position overwrites both statics. The result
  // is a swap: two .previous directives in a row lead back to where they began.
  section_ref s = previous_section;
  int n = previous_subsection;
  elf_remember_previous_section();
  switch_to_subsection(s, n);
  elf_section_change_hook();
  demand_empty_rest_of_line();
}

static void obj_elf_popsection(int) {
  if (!section_stack) {
    report_warning(".popsection without corresponding .pushsection; ignored");
    return;
  }
  // Restores the position before the push as well as what .previous meant then. The entry is
  // unlinked first and deleted only after its fields have been used.
  section_stack_entry* e = section_stack;
  section_stack = e->next;
  previous_section = e->prev_seg;
  previous_subsection = e->prev_subseg;
  switch_to_subsection(e->seg, e->subseg);
  delete e;
  elf_section_change_hook();
  demand_empty_rest_of_line();
}

static void obj_elf_subsection(int) {
  // Recorded before the switch, so .previous after .subsection 2 returns to the old subsection of
  // the same section.
  elf_remember_previous_section();
  int n = (int)parse_constant_expression();
  switch_to_subsection(current_section, n);
  elf_section_change_hook();
  demand_empty_rest_of_line();
}

static void obj_elf_text(int) {
  elf_remember_previous_section();
  s_text(0);
  elf_section_change_hook();
}

static void obj_elf_data(int) {
  elf_remember_previous_section();
  s_data(0);
  elf_section_change_hook();
}

static void obj_elf_struct(int) {
  elf_remember_previous_section();
  s_struct(0);
  elf_section_change_hook();
}

// Symbol attributes.

template <typename F>
static void for_each_symbol_operand(F f) {
  // Applies f to each name in a comma-separated list, creating symbols not seen before. The end
  // test follows the comma, so a trailing comma is accepted. A name that can't be read ends the
  // directive at once, and symbols already handled keep their change.
  do {
    char* name = read_symbol_name();
    if (!name) return;
    symbol_entry* s = symbol_lookup_or_create(name);
    f(s);
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
    skip_blank();
  } while (!is_end_of_statement(*input_pointer));
  demand_empty_rest_of_line();
}

static void obj_elf_weak(int) {
  for_each_symbol_operand([](symbol_entry* s) {
    sym_make_weak(s);
    s->flags &= ~SYMF_WEAKREFD;
  });
}

static void obj_elf_local(int) {
  for_each_symbol_operand([](symbol_entry* s) {
    sym_make_local(s);
    // Read by obj_elf_comm: after ".local buf", a ".comm buf,64,8" allocates buf in .bss instead
    // of making it a common symbol. The .local must therefore come first.
    s->elf.local = true;
  });
}

static void obj_elf_visibility(int visibility) {
  // Visibility fills the low two bits of st_other. The other bits are kept, and a later visibility
  // directive replaces an earlier one.
  for_each_symbol_operand([visibility](symbol_entry* s) { s->st_other = (uint8_t)((s->st_other & ~3) | visibility); });
}

// Stores a constant size directly in elf_size and parks anything else, such as ".-f", as an
// expression in elf.size. A non-null elf.size means the size is still pending and
// elf_finalize_symbol will compute it.
static void obj_elf_size(int) {
  char* name = read_symbol_name();
  if (!name) return;
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected comma after name `%s' in .size directive", name);
    free(name);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  expression_value e;
  expression(&e);
  if (e.op == eop_absent) {
    report_error("missing expression in .size directive");
    e.op = eop_constant;
    e.add_number = 0;
  }
  symbol_entry* s = symbol_lookup_or_create(name);
  free(name);
  if (e.op == eop_constant) {
    s->elf_size = (uint32_t)e.add_number;
    // A constant supersedes an expression from an earlier .size, which would otherwise overwrite
    // it when the symbol is finalized.
    delete s->elf.size;
    s->elf.size = nullptr;
  } else {
    if (!s->elf.size) s->elf.size = new expression_value;
    *s->elf.size = e;
  }
  demand_empty_rest_of_line();
}

// Accepts the type as a word, a number or an STT_ name, with an optional prefix character. The
// resulting flags are ORed into the symbol at the end, so notype adds nothing and does not clear a
// type set before.
static void obj_elf_type(int) {
  char* name = read_symbol_name();
  if (!name) return;
  symbol_entry* s = symbol_lookup_or_create(name);
  free(name);
  skip_blank();
  if (*input_pointer == ',') ++input_pointer;
  skip_blank();
  if (*input_pointer == '@' || *input_pointer == '%' || *input_pointer == '#' || *input_pointer == '"') {
    ++input_pointer;
  }
  char* w = input_pointer;
  while (isalnum((unsigned char)*input_pointer) || *input_pointer == '_') ++input_pointer;
  std::string word(w, input_pointer);
  if (*input_pointer == '"') ++input_pointer;
  uint32_t flags = 0;
  if (word == "function" || word == "2" || word == "STT_FUNC") {
    flags = OZMO_SYM_FUNCTION;
  } else if (word == "object" || word == "1" || word == "STT_OBJECT") {
    flags = OZMO_SYM_OBJECT;
  } else if (word == "tls_object" || word == "6" || word == "STT_TLS") {
    flags = OZMO_SYM_OBJECT | OZMO_SYM_THREAD_LOCAL;
  } else if (word == "notype" || word == "0" || word == "STT_NOTYPE") {
    flags = 0;
  } else if (word == "common" || word == "5" || word == "STT_COMMON") {
    flags = OZMO_SYM_OBJECT;
    // A symbol that is already common needs only the object flag. A volatile one is cloned and the
    // clone becomes common, a defined or equated one is an error, and a symbol still undefined is
    // turned into a common one of value 0.
    if (!sym_is_common(s)) {
      if (sym_is_volatile(s)) {
        // s now refers to the clone, so the flags set after this chain go to the clone too.
        s = symbol_clone(s, true);
        S_SET_SEGMENT(s, common_section);
        sym_set_value(s, 0);
        sym_make_global(s);
        s->frag = &zero_address_frag;
        s->flags &= ~SYMF_VOLATILE;
      } else if (sym_is_defined(s) || sym_is_equated(s)) {
        report_error("symbol '%s' is already defined", sym_name(s));
        ignore_rest_of_line();
        return;
      } else {
        S_SET_SEGMENT(s, common_section);
        sym_set_value(s, 0);
        sym_make_global(s);
      }
    }
  } else if (word == "ovek_indirect_function" || word == "10" || word == "STT_ZOV_IFUNC") {
    // The output's OS/ABI is the system's own (0), which allows the type.
    flags = OZMO_SYM_FUNCTION | OZMO_SYM_ZOV_INDIRECT_FUNCTION;
  } else if (word == "ovek_unique_object") {
    flags = OZMO_SYM_OBJECT | OZMO_SYM_ZOV_UNIQUE;
    // This changes the OS/ABI of the whole output file, not just this symbol.
    ozmo_elf_set_osabi(output_object, 3);
  } else {
    report_error("unrecognized symbol type \"%s\"", word.c_str());
    ignore_rest_of_line();
    return;
  }
  s->object_flags |= flags;
  demand_empty_rest_of_line();
}

// Appends a string to .comment and returns to the old subsection. The previous position is not
// recorded, so .ident leaves .previous undisturbed.
static void obj_elf_ident(int) {
  section_ref old = current_section;
  int old_sub = current_subsection;
  section_ref comment = section_by_name(".comment", false);
  if (!comment->entered) {
    comment->sh_type = elf::SHT_PROGBITS;
    comment->sh_flags = elf::SHF_MERGE | elf::SHF_STRINGS;
    comment->entsize = 1;
    comment->flags = OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_MERGE | OZMO_SEC_STRINGS;
    subsection_enter(comment, 0);
    // The first use starts the mergeable string section with a single zero byte, an empty string
    // at offset 0. Later uses only append.
    frag_append_byte(0);
  } else {
    subsection_enter(comment, 0);
  }
  // The operand is read after the switch because stringer emits into whichever section is current.
  stringer(8 + 1);
  switch_to_subsection(old, old_sub);
}

static void obj_elf_line(int) {
  int line = (int)parse_constant_expression();
  new_logical_line(nullptr, line - 1);
  demand_empty_rest_of_line();
}

// Records a versioned name such as "foo@V1", "foo@@V1" or "foo@@@V1" on the symbol;
// elf_finalize_symbol applies it later. Repeating the same version is accepted, while a second,
// different one is an error.
static void obj_elf_symver(int) {
  char* name = read_symbol_name();
  if (!name) return;
  symbol_entry* s = symbol_lookup_or_create(name);
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected comma after name in .symver");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  skip_blank();
  char* start = input_pointer;
  while (name_may_continue(*input_pointer) || *input_pointer == '@') ++input_pointer;
  std::string version(start, input_pointer);
  if (sym_is_common(s)) {
    report_error("`%s' can't be versioned to common symbol '%s'", version.c_str(), name);
    ignore_rest_of_line();
    return;
  }
  if (s->elf.versioned_name && version != s->elf.versioned_name) {
    report_error("multiple versions [`%s'|`%s'] for symbol `%s'", version.c_str(), s->elf.versioned_name, name);
    ignore_rest_of_line();
    return;
  }
  if (version.find('@') == std::string::npos) {
    report_error("missing version name in `%s' for symbol `%s'", version.c_str(), name);
    ignore_rest_of_line();
    return;
  }
  // The symbol needs its own copy, since version ends with this function. The copy must be
  // writable, because elf_drop_unreferenced_symbols shortens it in place.
  s->elf.versioned_name = xstrdup(version.c_str());
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    // An optional further operand is parsed so that the line ends cleanly, but its value is not
    // used.
    char* vis = read_symbol_name();
    (void)vis;
  }
  demand_empty_rest_of_line();
}

static void obj_elf_vtable_inherit(int) {
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  char* child = read_symbol_name();
  if (!child) return;
  symbol_entry* c = symbol_lookup_or_create(child);
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected comma after name in .vtable_inherit");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  symbol_entry* parent;
  // A lone 0 in place of the parent means the class has none; the absolute section's symbol stands
  // for that in the fixup.
  if (input_pointer[0] == '0' && (is_end_of_statement(input_pointer[1]) || input_pointer[1] == ' ')) {
    ++input_pointer;
    parent = section_symbol(absolute_section);
  } else {
    char* pname = read_symbol_name();
    if (!pname) return;
    parent = symbol_lookup_or_create(pname);
  }
  demand_empty_rest_of_line();
  if (!sym_is_defined(c)) {
    report_error("expected `%s' to have already been set for .vtable_inherit", child);
    return;
  }
  // The fixup sits at the child's own position, its fragment plus offset, which is why the child
  // must be defined already. Its size of 0 means no bytes are patched.
  fixup_create(c->frag, (address_word)c->value.add_number, 0, parent, 0, false, OZMO_RELOC_VTABLE_INHERIT);
}

static void obj_elf_vtable_entry(int) {
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  char* name = read_symbol_name();
  if (!name) return;
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected comma after name in .vtable_entry");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  offset_word offset = parse_constant_expression();
  demand_empty_rest_of_line();
  // Marks the current position as using the given offset in the named table. No bytes are
  // reserved, and the offset travels as the fixup's addend.
  fixup_create(current_frag, frag_current_offset(), 0, symbol_lookup_or_create(name), offset, false,
               OZMO_RELOC_VTABLE_ENTRY);
}

// Writes a note with the given string as its name and no descriptor, then returns to the old
// subsection.
static void obj_elf_version(int) {
  int len;
  char* name = read_string_bytes(&len);
  if (!name) return;
  section_ref old = current_section;
  int old_sub = current_subsection;
  section_ref note = section_by_name(".note", false);
  note->sh_type = elf::SHT_NOTE;
  note->flags = OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS;
  note->align_log2 = 2;
  subsection_enter(note, 0);
  char* p = frag_reserve_bytes(12);
  // The three header words are name length with its terminator, descriptor length 0 and note type
  // 1. For "01.01" the length is 6; the name is then padded to 8 bytes, so the note takes 20
  // bytes.
  arm_store_number(p, (value_word)(len + 1), 4);
  arm_store_number(p + 4, 0, 4);
  arm_store_number(p + 8, 1, 4);
  emit_bytes(name, (size_t)len + 1);
  frag_pad_to_alignment(2, 0, 0);
  switch_to_subsection(old, old_sub);
  demand_empty_rest_of_line();
}

static void obj_elf_vendor_attribute_directive(int vendor) { obj_elf_vendor_attribute(vendor); }

// Parses a tag and its value and stores them on the output object. The result is the tag, or -1
// after an error. The tag may be a number or an ARM attribute name, and the object library's
// argument kind for that tag decides whether an integer, a string or both must follow.
int obj_elf_vendor_attribute(int vendor) {
  skip_blank();
  int tag;
  if (isdigit((unsigned char)*input_pointer)) {
    expression_value e;
    expression(&e);
    if (e.op != eop_constant) {
      report_error("expected <tag> , <value>");
      ignore_rest_of_line();
      return -1;
    }
    tag = (int)e.add_number;
  } else {
    char* w = input_pointer;
    while (isalnum((unsigned char)*input_pointer) || *input_pointer == '_') ++input_pointer;
    std::string name(w, input_pointer);
    tag = arm_attribute_tag_by_name(name.c_str());
    if (tag < 0) {
      report_error("Attribute name not recognised: %s", name.c_str());
      ignore_rest_of_line();
      return -1;
    }
  }
  int kind = _ozmo_elf_obj_attrs_arg_type(output_object, vendor, (unsigned)tag);
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected <tag> , <value>");
    ignore_rest_of_line();
    return -1;
  }
  ++input_pointer;
  unsigned ivalue = 0;
  if (kind & ATTR_TYPE_FLAG_INT_VAL) {
    expression_value e;
    expression(&e);
    if (e.op != eop_constant) {
      report_error("expected numeric constant");
      ignore_rest_of_line();
      return -1;
    }
    ivalue = (unsigned)e.add_number;
    skip_blank();
  }
  // With both kinds the integer comes first and a comma separates it from the string.
  if ((kind & ATTR_TYPE_FLAG_INT_VAL) && (kind & ATTR_TYPE_FLAG_STR_VAL)) {
    if (*input_pointer != ',') {
      report_error("expected comma");
      ignore_rest_of_line();
      return -1;
    }
    ++input_pointer;
  }
  char* svalue = nullptr;
  if (kind & ATTR_TYPE_FLAG_STR_VAL) {
    skip_blank();
    if (*input_pointer != '"') {
      report_error("bad string constant");
      ignore_rest_of_line();
      return -1;
    }
    int len;
    svalue = read_string_bytes(&len);
    if (!svalue) return -1;
  }
  if ((kind & ATTR_TYPE_FLAG_INT_VAL) && (kind & ATTR_TYPE_FLAG_STR_VAL))
    ozmo_elf_add_obj_attr_int_string(output_object, vendor, (unsigned)tag, ivalue, svalue);
  else if (kind & ATTR_TYPE_FLAG_STR_VAL)
    ozmo_elf_add_obj_attr_string(output_object, vendor, (unsigned)tag, svalue);
  else
    ozmo_elf_add_obj_attr_int(output_object, vendor, (unsigned)tag, ivalue);
  // svalue is still null for integer-only tags, and free accepts that.
  free(svalue);
  demand_empty_rest_of_line();
  return tag;
}

static void obj_elf_comm(int is_common) {
  // Only .common passes 1 and takes the MRI form in MRI mode; .comm keeps the ELF syntax.
  if (options.mri_mode && is_common) {
    s_mri_common(0);
    return;
  }
  symbol_entry* s = common_symbol_directive(0, [](int, symbol_entry* sym, address_word size) -> symbol_entry* {
    // ELF tail: an optional alignment in bytes; a local symbol goes to .bss.
    int align = 0;
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
      if (*input_pointer == '"') {
        // A quoted operand is skipped, leaving align at 0. The pointer then steps back by one
        // because the shared parser carries on after this callback returns.
        ignore_rest_of_line();
        --input_pointer;
      } else {
        offset_word a = parse_constant_expression();
        if (a < 0) {
          report_warning("alignment negative; 0 assumed");
          a = 0;
        }
        align = (int)a;
      }
    }
    if (sym->elf.local) {
      // The operand is in bytes but allocate_in_bss takes a power of two, so it is rounded up: 8
      // gives 3, 12 gives 4, and 0 or 1 gives 0.
      int p = 0;
      while ((1 << p) < align) ++p;
      allocate_in_bss(sym, size, p);
      sym->elf_size = (uint32_t)size;
      sym->object_flags |= OZMO_SYM_OBJECT;
      return sym;
    }
    // A common symbol has no address yet, so its value holds the size, and the alignment is kept
    // in bytes beside it.
    sym_set_value(sym, (value_word)size);
    sym_make_global(sym);
    S_SET_SEGMENT(sym, common_section);
    sym->common_alignment = (uint32_t)align;
    sym->object_flags |= OZMO_SYM_OBJECT;
    return sym;
  });
  (void)s;
}

// Parses like .comm, but has no quoted operand and no .bss path for .local symbols. The
// thread-local flag is added afterwards, and only if the shared parser returned a symbol.
static void obj_elf_tls_common(int) {
  symbol_entry* s = common_symbol_directive(0, [](int, symbol_entry* sym, address_word size) -> symbol_entry* {
    int align = 0;
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      align = (int)parse_constant_expression();
    }
    sym_set_value(sym, (value_word)size);
    sym_make_global(sym);
    S_SET_SEGMENT(sym, common_section);
    sym->common_alignment = (uint32_t)align;
    return sym;
  });
  if (s) s->object_flags |= OZMO_SYM_THREAD_LOCAL;
}

static void obj_elf_lcomm(int) {
  symbol_entry* s = common_symbol_directive(0, lcomm_allocate);
  if (s) s->object_flags |= OZMO_SYM_OBJECT;
}

// Names are given without the leading dot, and the third column is the argument handed to the
// handler. It lets one function serve several directives, as with section and pushsection, the
// three visibilities or the data widths. The null entry ends the table.
const pseudo_op_entry elf_pseudo_table[] = {
    {"comm", obj_elf_comm, 0},
    {"common", obj_elf_comm, 1},
    {"ident", obj_elf_ident, 0},
    {"lcomm", obj_elf_lcomm, 0},
    {"local", obj_elf_local, 0},
    {"previous", obj_elf_previous, 0},
    {"section", obj_elf_section, 0},
    {"section.s", obj_elf_section, 0},
    {"sect", obj_elf_section, 0},
    {"sect.s", obj_elf_section, 0},
    {"pushsection", obj_elf_section, 1},
    {"popsection", obj_elf_popsection, 0},
    {"size", obj_elf_size, 0},
    {"type", obj_elf_type, 0},
    {"version", obj_elf_version, 0},
    {"weak", obj_elf_weak, 0},
    {"internal", obj_elf_visibility, elf::STV_INTERNAL},
    {"hidden", obj_elf_visibility, elf::STV_HIDDEN},
    {"protected", obj_elf_visibility, elf::STV_PROTECTED},
    {"line", obj_elf_line, 0},
    {"symver", obj_elf_symver, 0},
    {"subsection", obj_elf_subsection, 0},
    {"vtable_inherit", obj_elf_vtable_inherit, 0},
    {"vtable_entry", obj_elf_vtable_entry, 0},
    {"ovek_attribute", obj_elf_vendor_attribute_directive, 1},
    {"2byte", emit_data_directive, 2},
    {"4byte", emit_data_directive, 4},
    {"8byte", emit_data_directive, 8},
    {"file", dwarf2_directive_file, 0},
    {"loc", dwarf2_directive_loc, 0},
    {"loc_mark_labels", dwarf2_directive_loc_mark_labels, 0},
    {"data", obj_elf_data, 0},
    {"offset", obj_elf_struct, 0},
    {"struct", obj_elf_struct, 0},
    {"text", obj_elf_text, 0},
    {"tls_common", obj_elf_tls_common, 0},
    {nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------
// Hooks the core calls.

void elf_begin_sections() {
  // The three standard sections get their section symbols here; sections made by elf_enter_section
  // get theirs on creation.
  symbol_table_insert(section_symbol(text_section));
  symbol_table_insert(section_symbol(data_section));
  symbol_table_insert(section_symbol(bss_section));
}

// Keeps the file symbol at the head of the symbol list, ahead of the other local symbols as ELF
// requires. If one is already there, a name from the application does not replace it, while
// another name renames it in place.
void elf_add_file_symbol(const char* name, bool from_application) {
  if (symbol_list_head && (symbol_list_head->object_flags & OZMO_SYM_FILE)) {
    if (from_application) return;
    symbol_list_head->name = symbol_name_save(name);
    return;
  }
  symbol_entry* s = symbol_new(name, absolute_section, 0, &zero_address_frag);
  s->object_flags |= OZMO_SYM_FILE | OZMO_SYM_LOCAL;
  if (symbol_list_head != s) {
    symbol_remove(s);
    if (symbol_list_head)
      symbol_insert(s, symbol_list_head);
    else
      symbol_append(s, nullptr);
  }
}

// Resets the ELF fields to their defaults. An expression in elf.size is not freed here, so the
// symbol must not own one at this point.
void elf_symbol_extra_init(symbol_entry* s) { s->elf = elf_symbol_extra(); }

// Copies size and the st_other bits from one symbol to another, while the target keeps its own
// visibility in the low two bits. The expression is copied by value, so each symbol owns and
// deletes its own.
void elf_copy_symbol_extras(symbol_entry* to, symbol_entry* from) {
  if (from->elf.size) {
    if (!to->elf.size) to->elf.size = new expression_value;
    *to->elf.size = *from->elf.size;
  } else {
    delete to->elf.size;
    to->elf.size = nullptr;
  }
  to->elf_size = from->elf_size;
  to->st_other = (uint8_t)((from->st_other & ~3) | (to->st_other & 3));
}

// Settles a pending .size expression and a .symver name. A true result tells the caller to drop
// the symbol.
bool elf_finalize_symbol(symbol_entry* s) {
  bool drop = false;
  if (s->elf.size) {
    resolve_symbol_value(s);
    // Resolution works on a copy. Afterwards the expression is deleted and the pointer cleared, so
    // a second call does not evaluate it again.
    expression_value e = *s->elf.size;
    expression_resolve(&e);
    if (e.op == eop_constant)
      s->elf_size = (uint32_t)e.add_number;
    else if (options.size_check_warning)
      report_warning(".size expression for %s does not evaluate to a constant", sym_name(s));
    else
      report_error(".size expression for %s does not evaluate to a constant", sym_name(s));
    delete s->elf.size;
    s->elf.size = nullptr;
  }
  if (const char* version = s->elf.versioned_name) {
    const char* at = strchr(version, '@');
    if (!at) {
      drop = true;
    } else if (!sym_is_defined(s)) {
      // A default version, written with exactly two @, needs a definition in this file. Other
      // undefined symbols simply take the versioned name, which points into elf.versioned_name, so
      // that string must live as long as the symbol.
      if (at[1] == '@' && at[2] != '@') {
        report_error("invalid attempt to declare external version name as default in symbol `%s'", version);
        drop = true;
      }
      s->name = version;
    } else if (at[1] == '@' && at[2] == '@') {
      // Three @ on a defined symbol mean rename, with one @ removed: "foo@@@V1" becomes "foo@@V1"
      // and the plain name foo is gone.
      std::string n = std::string(version, (size_t)(at - version)) + (at + 1);
      s->name = keep_text(n.c_str());
    } else {
      // With one or two @ on a defined symbol, the original name stays and a second symbol with
      // the versioned name becomes its alias, created if nothing has mentioned it yet.
      symbol_entry* v = symbol_lookup_exact(version);
      if (!v || v->detached) {
        v = symbol_new(version, undefined_section, 0, &zero_address_frag);
        symbol_table_insert(v);
      }
      if (sym_is_common(v)) {
        report_error("`%s' can't be versioned to common symbol '%s'", version, sym_name(s));
        drop = true;
      } else if (v != s) {
        S_SET_SEGMENT(v, sym_section(s));
        sym_set_value(v, sym_value(s));
        v->output_value = s->output_value;
        v->frag = s->frag;
        // The alias received a finished value and fragment, so it is marked resolved to keep it
        // from being computed again.
        v->flags |= SYMF_RESOLVED;
        elf_copy_symbol_extras(v, s);
        // Overwrites what elf_copy_symbol_extras left, so the alias also takes the visibility of
        // the original.
        v->st_other = s->st_other;
        v->object_flags |= s->object_flags & (OZMO_SYM_WEAK | OZMO_SYM_GLOBAL | OZMO_SYM_FUNCTION | OZMO_SYM_OBJECT);
        // The alias may have been global before; weak and global exclude each other, and weak
        // wins.
        if (v->object_flags & OZMO_SYM_WEAK) v->object_flags &= ~OZMO_SYM_GLOBAL;
      }
    }
  }
  if (sym_is_weak(s) && sym_is_common(s)) report_error("symbol `%s' can not be both weak and common", sym_name(s));
  return drop;
}

void elf_drop_unreferenced_symbols() {
  symbol_entry* next;
  for (symbol_entry* s = symbol_list_head; s; s = next) {
    // Read before the body, since s may be taken off the list below.
    next = s->next;
    if (sym_is_defined(s)) continue;
    if (char* v = s->elf.versioned_name) {
      // For an undefined symbol three @ shrink to one, so "foo@@@V1" becomes "foo@V1". The ranges
      // overlap, hence memmove, and the extra byte carries the terminator.
      if (char* at = strstr(v, "@@@")) memmove(at + 1, at + 3, strlen(at + 3) + 1);
    }
    // An undefined symbol that was merely declared weak or versioned, but never used, would leave
    // a pointless entry in the output.
    if ((s->elf.versioned_name || sym_is_weak(s)) && !(s->flags & (SYMF_USED | SYMF_USED_IN_RELOC))) symbol_remove(s);
  }
}

void elf_before_fixups() { elf_drop_unreferenced_symbols(); }

// Reserves the 12-byte header that opens a stab section and stores the source file name's string
// offset in its first word. The entry count and string size are not known yet and stay zero until
// elf_fix_stab_headers.
void obj_elf_init_stab_section(section_ref section) {
  section->align_log2 = section->align_log2 < 2 ? 2 : section->align_log2;
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes(12);
  memset(p, 0, 12);
  unsigned line;
  const char* file = current_position(&line);
  unsigned offset = stabs_string_offset(file ? file : "", (section->name + "str").c_str());
  arm_store_number(p, offset, 4);
  section->stab_header_frag = f;
  // The field has pointer type but holds a byte offset into stab_header_frag, and is converted
  // back before use. This needs the 12 reserved bytes to lie in the fragment that was current
  // beforehand.
  section->stab_header_where = reinterpret_cast<char*>(static_cast<uintptr_t>(p - f->contents));
}

// Completes the headers once section sizes are known. Each .stab section is paired with the one
// named the same plus "str", as .stab is with .stabstr; the string sections themselves are
// skipped.
void elf_fix_stab_headers() {
  for (section_ref s : section_list) {
    if (s->name.rfind(".stab", 0) != 0 || (s->name.size() >= 3 && s->name.compare(s->name.size() - 3, 3, "str") == 0))
      continue;
    if (!s->stab_header_frag) continue;
    section_ref str = nullptr;
    for (section_ref t : section_list)
      if (t->name == s->name + "str") str = t;
    size_t where = reinterpret_cast<uintptr_t>(s->stab_header_where);
    char* p = s->stab_header_frag->contents + where;
    // The header is one of the 12-byte records but is not counted: a section of 120 bytes gives 9.
    // The field is two bytes wide.
    arm_store_number(p + 6, (value_word)(s->size / 12 - 1), 2);
    arm_store_number(p + 8, str ? (value_word)str->size : 0, 4);
  }
}

// Creates one .group section per distinct group name. Names and members are collected completely
// first, because creating the .group sections adds sections while the second loop runs.
void elf_build_group_sections() {
  std::vector<std::string> names;
  std::vector<std::vector<section_ref>> members;
  for (section_ref s : section_list) {
    if (!s->has_group) continue;
    size_t i = 0;
    for (; i < names.size(); ++i)
      if (names[i] == s->group_name) break;
    if (i == names.size()) {
      names.push_back(s->group_name);
      members.emplace_back();
    }
    // Inserting at the front leaves the newest member first, so front() below is the section
    // created last.
    members[i].insert(members[i].begin(), s);
  }
  for (size_t g = 0; g < names.size(); ++g) {
    bool comdat = members[g].front()->linkonce;
    // One member that disagrees makes the whole group COMDAT, whichever way the first one was set.
    for (size_t k = 1; k < members[g].size(); ++k)
      if (members[g][k]->linkonce != comdat) {
        comdat = true;
        report_warning("assuming all members of group `%s' are COMDAT", names[g].c_str());
        break;
      }
    section_ref group = section_by_name(".group", true);
    group->sh_type = elf::SHT_GROUP;
    group->flags = OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS;
    group->align_log2 = 2;
    group->linkonce = comdat;
    group->group_name = names[g];
    group->has_group = false;
    group->group_next = members[g].front();
    symbol_entry* sig = symbol_lookup_exact(names[g].c_str());
    // The group's signature is the symbol with the group's name. If there is none, a local one is
    // made at the start of .text.
    if (!sig || sig->detached) {
      sig = symbol_new(names[g].c_str(), text_section, 0, &zero_address_frag);
      sig->elf.local = true;
      sym_make_local(sig);
      symbol_table_insert(sig);
    }
    group->group_signature = sig;
    // One 4-byte flag word plus a 4-byte section index per member: three members give 16 bytes.
    group->size = (address_word)(4 * (members[g].size() + 1));
    group->size_set = true;
    // Members are written in their order of creation.
    std::vector<section_ref> ordered(members[g].rbegin(), members[g].rend());
    // Links the members in a null-terminated chain that starts at the group section: with A, B and
    // C created in that order, the group points to A, A to B and B to C.
    for (size_t k = 0; k < ordered.size(); ++k) ordered[k]->group_next = k + 1 < ordered.size() ? ordered[k + 1] : nullptr;
    group->group_next = ordered.front();
  }
}
