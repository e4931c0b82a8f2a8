// The callbacks table the object-file library reports through during a
// link: archive members, multiple definitions, commons, constructors,
// warnings, undefined references and relocation problems.
#define JEX_SOURCE_NAME "jexmain"
#include <cstring>
#include <string>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

bool archive_header_printed;
const char* last_undefined_name;
int undefined_count;

bool on_archive_member_added(link_record*, ozmo* member, const char* name, ozmo** subsbfd) {
  input_file_stmt* stmt = make_input_file_statement(member->filename, lang_input_fake, nullptr, false);
  stmt->the_file = member;
  stmt->flags |= file_loaded;
  offer_input_to_plugins(stmt);
  *subsbfd = stmt->the_file;
  add_loaded_file(stmt);
  if (link_conf.map_file) {
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, name, false, false, true);
    ozmo* from = nullptr;
    if (h) {
      switch (h->type) {
        case ozmo_link_hash_undefined:
        case ozmo_link_hash_undefweak:
          from = h->u.undef.abfd;
          break;
        case ozmo_link_hash_defined:
        case ozmo_link_hash_defweak:
          from = h->u.def.section->owner;
          break;
        case ozmo_link_hash_common:
          from = h->u.c.section ? h->u.c.section->owner : h->u.c.abfd;
          break;
        default:
          break;
      }
    }
    if (!archive_header_printed) {
      print_to_map("Archive member included to satisfy reference by file (symbol)\n\n");
      archive_header_printed = true;
    }
    size_t len;
    if (member->parent_archive && !member->parent_archive->is_thin_archive) {
      fprintf(link_conf.map_file, "%s(%s)", member->parent_archive->filename, member->filename);
      len = strlen(member->parent_archive->filename) + strlen(member->filename) + 2;
    } else {
      fputs(member->filename, link_conf.map_file);
      len = strlen(member->filename);
    }
    if (len > 28) {
      map_put_newline();
      len = 0;
    }
    while (len++ < 30)
      map_put_space();
    if (from)
      print_to_map("%B ", from);
    if (h)
      print_to_map("(%T)\n", h->root.string);
    else
      print_to_map("(%s)\n", name);
  }
  if (trace_files || verbose_flag)
    print_info("%I\n", stmt);
  return true;
}

void multiple_definition(link_record*, ozmo_link_hash_entry* h, ozmo* nbfd, ozmo_section* nsec, ozmo_vma nval) {
  if (link_info.allow_multiple_definition)
    return;
  ozmo_section* osec;
  ozmo_vma oval;
  ozmo* obfd;
  switch (h->type) {
    case ozmo_link_hash_defined:
    case ozmo_link_hash_defweak:
      osec = h->u.def.section;
      oval = h->u.def.value;
      obfd = osec->owner;
      break;
    case ozmo_link_hash_indirect:
      osec = ozmo_ind_section_ptr;
      oval = 0;
      obfd = nullptr;
      break;
    default:
      abort_with_location("jexmain", __LINE__, "multiple_definition");
  }
  if (ozmo_is_abs_section(nsec) && ozmo_is_abs_section(osec) && nval == oval)
    return;
  if ((!ozmo_is_abs_section(nsec) && nsec->output_section && ozmo_is_abs_section(nsec->output_section)) ||
      (!ozmo_is_abs_section(osec) && osec->output_section && ozmo_is_abs_section(osec->output_section)))
    return;
  const char* name = h->root.string;
  if (!nbfd) {
    nbfd = obfd;
    nsec = osec;
    nval = oval;
    obfd = nullptr;
  }
  report_message("%X%C: multiple definition of `%T'\n", nbfd, nsec, nval, name);
  if (obfd)
    report_message("%D: first defined here\n", obfd, osec, oval);
  if (link_info.disable_target_specific_optimizations == 0) {
    report_message("%P: Disabling relaxation: it will not work with multiple definitions\n");
    link_info.disable_target_specific_optimizations = 2;
  }
}

void on_multiple_common(link_record*, ozmo_link_hash_entry* h, ozmo* nbfd, int ntype, ozmo_vma nsize) {
  if (!cmd_conf.warn_common)
    return;
  const char* name = h->root.string;
  ozmo* obfd = nullptr;
  ozmo_vma osize = 0;
  int otype = h->type;
  if (otype == ozmo_link_hash_common) {
    // The library's one common section belongs to no input: the file is
    // the one the common came from.
    obfd = h->u.c.abfd ? h->u.c.abfd : h->u.c.section ? h->u.c.section->owner : nullptr;
    osize = h->u.c.size;
  } else if (otype == ozmo_link_hash_defined || otype == ozmo_link_hash_defweak) {
    obfd = h->u.def.section->owner;
  }
  auto is_def = [](int t) {
    return t == ozmo_link_hash_defined || t == ozmo_link_hash_defweak || t == ozmo_link_hash_indirect;
  };
  if (is_def(ntype)) {
    JEX_ASSERT(otype == ozmo_link_hash_common);
    report_message("%B: warning: definition of `%T' overriding common\n", nbfd, name);
    if (obfd)
      report_message("%B: warning: common is here\n", obfd);
  } else if (is_def(otype)) {
    JEX_ASSERT(ntype == ozmo_link_hash_common);
    report_message("%B: warning: common of `%T' overridden by definition\n", nbfd, name);
    report_message("%B: warning: defined here\n", obfd);
  } else if (osize > nsize) {
    report_message("%B: warning: common of `%T' overridden by larger common\n", nbfd, name);
    report_message("%B: warning: larger common is here\n", obfd);
  } else if (nsize > osize) {
    report_message("%B: warning: common of `%T' overriding smaller common\n", nbfd, name);
    report_message("%B: warning: smaller common is here\n", obfd);
  } else {
    report_message("%B: warning: multiple common of `%T'\n", nbfd, name);
    report_message("%B: warning: previous common is here\n", obfd);
  }
}

void on_set_element(link_record*, ozmo_link_hash_entry* h, ozmo_reloc_code code, ozmo* abfd, ozmo_section* sec,
                    ozmo_vma value) {
  if (cmd_conf.warn_constructors)
    report_message("%P: warning: global constructor %s used\n", h->root.string);
  if (!link_conf.ctor_sets)
    return;
  add_set_element(h, code, nullptr, sec, value);
  if (h->type == ozmo_link_hash_new) {
    h->type = ozmo_link_hash_undefined;
    h->u.undef.abfd = abfd;
  }
}

void on_constructor_symbol(link_record*, bool constructor, const char* name, ozmo* abfd, ozmo_section* sec,
                           ozmo_vma value) {
  if (cmd_conf.warn_constructors)
    report_message("%P: warning: global constructor %s used\n", name);
  if (!link_conf.ctor_sets)
    return;
  if (!ozmo_reloc_type_lookup(output_file_handle, OZMO_RELOC_CTOR) &&
      (link_is_relocatable() || !ozmo_reloc_type_lookup(abfd, OZMO_RELOC_CTOR)))
    report_message("%P%F: OZMO backend error: OZMO_RELOC_CTOR unsupported\n");
  std::string set;
  if (abfd->target_vec->symbol_leading_char)
    set += abfd->target_vec->symbol_leading_char;
  set += constructor ? "__CTOR_LIST__" : "__DTOR_LIST__";
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, set.c_str(), true, true, true);
  if (!h)
    report_message("%P%F: ozmo_link_hash_lookup failed: %E\n");
  if (h->type == ozmo_link_hash_new) {
    h->type = ozmo_link_hash_undefined;
    h->u.undef.abfd = abfd;
  }
  add_set_element(h, OZMO_RELOC_CTOR, name, sec, value);
}

// The warning at the first relocation of sec that refers to symbol; false
// when there is none.
bool find_warning_reloc(const char* warning, const char* symbol, ozmo* file, ozmo_section* sec,
                        ozmo_symbol** symbols) {
  if (!(sec->flags & OZMO_SEC_RELOC)) return false;
  long bound = ozmo_get_reloc_upper_bound(file, sec);
  if (bound < 0) report_message("%B%F: could not read relocs: %E\n", file);
  if (bound == 0) return false;
  auto** relocs = static_cast<ozmo_reloc**>(xmalloc(bound));
  long n = ozmo_canonicalize_reloc(file, sec, relocs, symbols);
  if (n < 0) report_message("%B%F: could not read relocs: %E\n", file);
  bool found = false;
  for (long i = 0; i < n && !found; ++i) {
    ozmo_symbol* sym = relocs[i]->symbol_slot ? *relocs[i]->symbol_slot : nullptr;
    if (sym && sym->name && strcmp(sym->name, symbol) == 0) {
      report_message("%C: %s%s\n", file, sec, static_cast<ozmo_vma>(relocs[i]->address), "warning: ", warning);
      found = true;
    }
  }
  free(relocs);
  return found;
}

bool warning_at_reloc(const char* warning, const char* symbol, ozmo* file) {
  ozmo_symbol** symbols = read_file_symbols(file);
  bool found = false;
  for (ozmo_section* s = file->sections; s && !found; s = s->next)
    found = find_warning_reloc(warning, symbol, file, s, symbols);
  free(symbols);
  return found;
}

void on_link_warning(link_record* info, const char* warning, const char* symbol, ozmo* abfd, ozmo_section* sec,
                     ozmo_vma address) {
  if (strcmp(warning, "using multiple gp values") == 0 && !cmd_conf.warn_multiple_gp)
    return;
  if (sec) {
    report_message("%C: %s%s\n", abfd, sec, address, "warning: ", warning);
  } else if (!abfd) {
    report_message("%P: %s%s\n", "warning: ", warning);
  } else if (!symbol) {
    report_message("%B: %s%s\n", abfd, "warning: ", warning);
  } else {
    // At the reference: in the file named, else in the first other input
    // that has one.
    bool found = warning_at_reloc(warning, symbol, abfd);
    for (ozmo* f = info->input_ozmos; f && !found; f = f->link_next)
      if (f != abfd) found = warning_at_reloc(warning, symbol, f);
    if (!found) report_message("%B: %s%s\n", abfd, "warning: ", warning);
  }
}

void on_undefined_symbol(link_record*, const char* name, ozmo* abfd, ozmo_section* sec, ozmo_vma address,
                         bool error) {
  if (link_info.ignore_hash && ozmo_hash_lookup(link_info.ignore_hash, name, false, false))
    return;
  if (cmd_conf.warn_once) {
    if (!link_info.ignore_hash) {
      link_info.ignore_hash = static_cast<ozmo_hash_table*>(xmalloc(sizeof(ozmo_hash_table)));
      if (!ozmo_hash_table_init_n(link_info.ignore_hash, ozmo_hash_newfunc, sizeof(ozmo_hash_entry), 61))
        report_message("%P%F: ozmo_hash_table_init failed: %E\n");
    }
    if (!ozmo_hash_lookup(link_info.ignore_hash, name, true, true))
      report_message("%P%F: ozmo_hash_lookup failed: %E\n");
  }
  if (last_undefined_name && strcmp(last_undefined_name, name) == 0) {
    ++undefined_count;
  } else {
    undefined_count = 0;
    last_undefined_name = xstrdup(name);
  }
  if (sec) {
    if (undefined_count < 5)
      report_message(error ? "%X%C: undefined reference to `%T'\n" : "%C: warning: undefined reference to `%T'\n",
                     abfd, sec, address, name);
    else if (undefined_count == 5)
      report_message(error ? "%X%D: more undefined references to `%T' follow\n"
                           : "%D: warning: more undefined references to `%T' follow\n",
                     abfd, sec, address, name);
    else if (error)
      report_message("%X");
  } else {
    if (undefined_count < 5)
      report_message(error ? "%X%B: undefined reference to `%T'\n" : "%B: warning: undefined reference to `%T'\n",
                     abfd, name);
    else if (undefined_count == 5)
      report_message(error ? "%X%B: more undefined references to `%T' follow\n"
                           : "%B: warning: more undefined references to `%T' follow\n",
                     abfd, name);
    else if (error)
      report_message("%X");
  }
}

int reloc_overflow_limit = -2;

void reloc_overflow(link_record*, ozmo_link_hash_entry* entry, const char* name, const char* reloc_name,
                    ozmo_vma addend, ozmo* abfd, ozmo_section* sec, ozmo_vma address) {
  if (reloc_overflow_limit == -1)
    return;
  report_message("%X%H:", abfd, sec, address);
  if (reloc_overflow_limit >= 0 && reloc_overflow_limit-- == 0) {
    report_message(" additional relocation overflows omitted from the output\n");
    return;
  }
  if (entry) {
    while (entry->type == ozmo_link_hash_indirect || entry->type == ozmo_link_hash_warning)
      entry = entry->u.i.link;
    switch (entry->type) {
      case ozmo_link_hash_undefined:
      case ozmo_link_hash_undefweak:
        report_message(" relocation truncated to fit: %s against undefined symbol `%T'", reloc_name,
                       entry->root.string);
        break;
      case ozmo_link_hash_defined:
      case ozmo_link_hash_defweak: {
        ozmo_section* s = entry->u.def.section;
        report_message(" relocation truncated to fit: %s against symbol `%T' defined in %A section in %B",
                       reloc_name, entry->root.string, s,
                       ozmo_is_abs_section(s) ? output_file_handle : s->owner);
        break;
      }
      default:
        abort_with_location("jexmain", __LINE__, "reloc_overflow");
    }
  } else {
    report_message(" relocation truncated to fit: %s against `%T'", reloc_name, name);
  }
  if (addend != 0)
    report_message("+%v", addend);
  report_message("\n");
}

void on_dangerous_reloc(link_record*, const char* message, ozmo* abfd, ozmo_section* sec, ozmo_vma address) {
  report_message("%X%H: dangerous relocation: %s\n", abfd, sec, address, message);
}

void on_reloc_to_unoutput_symbol(link_record*, const char* name, ozmo* abfd, ozmo_section* sec,
                                 ozmo_vma address) {
  report_message("%X%H: reloc refers to symbol `%T' which is not being output\n", abfd, sec, address, name);
}

bool on_symbol_notice(link_record*, ozmo_link_hash_entry* h, ozmo_link_hash_entry*, ozmo* abfd,
                      ozmo_section* sec, ozmo_vma value, uint32_t) {
  bool crossing = cmd_conf.cref || nocrossref_lists;
  if (!h)
    return crossing ? roll_back_cref_table(static_cast<int>(value)) : true;
  const char* name = h->root.string;
  if (link_info.notice_hash && ozmo_hash_lookup(link_info.notice_hash, name, false, false)) {
    if (ozmo_is_und_section(sec))
      report_message("%B: reference to %s\n", abfd, name);
    else
      report_message("%B: definition of %s\n", abfd, name);
  }
  if (crossing)
    record_cref(name, abfd, sec, value);
  return true;
}

}  // namespace

link_callbacks_table link_callbacks = {
    on_archive_member_added,
    multiple_definition,
    on_multiple_common,
    on_set_element,
    on_constructor_symbol,
    on_link_warning,
    on_undefined_symbol,
    reloc_overflow,
    on_dangerous_reloc,
    on_reloc_to_unoutput_symbol,
    on_symbol_notice,
    report_message,
    print_info,
    print_to_map,
    nullptr,
};
