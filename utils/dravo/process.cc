// Per-file processing: files, archives and their members, the ELF header,
// and the fixed order of the displays for one object.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dravo.h"
#include "dwarf_display.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace dravo {


// Turns one path into the displays asked for on the command line. process_file opens the path and
// sends it, by its first eight bytes, either to walk_archive or straight to process_object;
// walk_archive calls process_object in turn for the members it reaches. Caller and callee meet in
// the global fs: archive_base, member_size and read_bound have to be set before process_object
// runs, since they place and limit its reads. process_object then fills the header fields of fs,
// runs the displays in a fixed order where an early failure can switch off later ones, and ends by
// freeing the per-object tables.
static bool process_object(const char* name, Input* file);

// Why a file could not be opened: a file that opened but could not be mapped
// (too big for the address space left) is readable, and says so.
static void report_unopened(const Input& file, const char* path) {
  if (file.map_error) error(_("%s: Failed to map the file into memory: %s\n"), path, strerror(file.map_error));
  else error(_("Input file '%s' is not readable.\n"), path);
}

// Looks at cmdline_options, not opts, because opts is changed while an object is being processed.
// A new display option has to be added here too, or asking for it together with the archive index
// would stop walk_archive after the index.
static bool any_display_but_index() {
  const Dump_options& o = cmdline_options;
  return o.want_dynamic || o.want_symbols || o.want_relocations || o.want_unwind ||
         o.want_section_headers || o.want_program_headers || o.want_file_header ||
         o.want_dumps || o.want_version_info || o.want_histogram || o.want_all_debug ||
         o.want_arch_specific || o.want_notes || o.want_section_groups ||
         o.want_dynamic_symbols;
}

static bool walk_archive(const char* path, Input* file, bool thin) {
  // Set in cmdline_options since process_object copies those into opts for each member. It stays
  // set afterwards, so files processed after an archive are also introduced by their name.
  cmdline_options.print_file_name = 1;
  Archive_reader ar, nested;
  Input nested_file;
  if (archive_open_index(ar, path, file, thin, cmdline_options.want_archive_index) != 0)
    return false;
  bool ret = true;
  if (cmdline_options.want_archive_index) {
    if (ar.index_num != 0 && !ar.sym_table.empty()) {
      printf(_("Index of archive %s: (%lu entries, 0x%lx bytes in the symbol table)\n"), path,
             (unsigned long)ar.index_num, (unsigned long)ar.sym_table.size());
      // The current member header is put aside here and restored after the loop, so the name
      // lookups made with ar cannot leave another member's header behind for the walk that
      // follows.
      unsigned char saved[60];
      memcpy(saved, ar.arhdr, 60);
      uint64_t l = 0;
      uint64_t prev = 0;
      for (uint64_t i = 0; i < ar.index_num; ++i) {
        // Entries that follow each other with the same member offset share one heading: offsets
        // 100, 100, 300 give two headings, with two symbols under the first. The i == 0 test is
        // needed because prev starts at 0, which could equal the first offset.
        if (i == 0 || ar.index_array[i] != prev) {
          bool ok;
          std::string member = archive_member_name_at(ar, ar.index_array[i], &nested,
                                                      &nested_file, &ok);
          if (ok) {
            std::string q = archive_member_display_name(ar, nested, member);
            printf(_("Contents of binary %s at offset "), q.c_str());
            print_address(ar.index_array[i], address_prefixed_hex);
            putchar('\n');
          }
          prev = ar.index_array[i];
        }
        // The symbol table is a run of NUL-terminated names in index order, and l is the start of
        // the next one. An index that claims more entries than there are names ends here instead
        // of reading past the table.
        if (l >= ar.sym_table.size()) {
          error(_("%s: end of the symbol table reached before the end of the index\n"), path);
          ret = false;
          break;
        }
        uint64_t rest = ar.sym_table.size() - l;
        printf("\t%.*s\n", int(rest), ar.sym_table.c_str() + l);
        // strnlen stops at the end of the table, so a last name without its NUL leaves l one past
        // the size, which the test at the top of the loop still catches. For "foo" and "bar" in 8
        // bytes, l goes 0, 4, 8.
        l += strnlen(ar.sym_table.c_str() + l, rest) + 1;
      }
      // The table may be padded, to 8 bytes with 64-bit indices and to 2 otherwise, so l is
      // rounded up before looking for leftovers: 9 becomes 16 or 10. After an early break l is
      // already at the end, and the second message is not printed as well.
      if (ar.uses_64bit_indices) l = (l + 7) & ~uint64_t(7);
      else l += l & 1;
      if (l < ar.sym_table.size()) {
        error(_("%s: %ld bytes remain in the symbol table, but without corresponding entries in the index table\n"),
              path, long(ar.sym_table.size() - l));
        ret = false;
      }
      memcpy(ar.arhdr, saved, 60);
    } else {
      error(_("%s: unable to dump the index as none was found\n"), path);
    }
    // With only the index asked for there is nothing to show for the members, so the walk is
    // skipped.
    if (!any_display_but_index()) {
      nested_file.close();
      return true;
    }
  }
  for (;;) {
    // Zero means the regular end of the archive and a negative value a bad header; just the latter
    // makes the result false.
    int next = archive_read_next_header(ar, path);
    if (next == 0) break;
    if (next < 0) {
      ret = false;
      break;
    }
    // The size is a decimal text field of 10 characters at offset 48 of the ar header. Members
    // start on even offsets, so an odd size is rounded up: 7 gives a member_size of 8.
    uint64_t size = parse_decimal(ar.arhdr + 48, 10);
    fs.member_size = size + (size & 1);
    bool ok;
    std::string member = archive_member_name(ar, &nested, &nested_file, &ok);
    if (!ok) {
      error(_("%s: bad archive file name\n"), path);
      ret = false;
      break;
    }
    std::string qualified = archive_member_display_name(ar, nested, member);
    bool r;
    if (!ar.is_thin) {
      // The base must be taken before next_arhdr_offset moves on, as at this point it is the start
      // of the member's data. With 68 and a member_size of 8, the object is read from 68 and the
      // next header from 76.
      fs.archive_base = ar.next_arhdr_offset;
      ar.next_arhdr_offset += fs.member_size;
      // Offsets count from archive_base, but the bound is an absolute position in the mapped file,
      // here the end of the whole archive.
      fs.read_bound = file->size;
      r = process_object(qualified.c_str(), file);
    } else if (ar.nested_member_origin == 0) {
      // A thin archive stores no member contents. With no nested origin, the member is a separate
      // file whose path is worked out from the archive's own path and the member name.
      bool pok;
      std::string mpath = thin_member_path(path, member.data(), member.size(), &pok);
      Input member_file;
      if (!member_file.open(mpath)) {
        report_unopened(member_file, mpath.c_str());
        ret = false;
        break;
      }
      // A member in a file of its own is bounded by that file.
      fs.archive_base = 0;
      fs.read_bound = member_file.size;
      r = process_object(qualified.c_str(), &member_file);
      member_file.close();
      // member_file is closed by now, so the bound goes back to the archive being walked.
      fs.read_bound = file->size;
    } else {
      if (!nested.file) {
        error(_("%s: contains corrupt thin archive: %s\n"), path, member.c_str());
        ret = false;
        break;
      }
      // The member lies inside another archive. The origin is where its ar header starts there,
      // and the 60 bytes of that header are skipped to reach the object.
      fs.archive_base = ar.nested_member_origin + 60;
      if (fs.archive_base > nested.file->size) {
        error(_("%s: failed to seek to archive member.\n"), nested.file_name.c_str());
        ret = false;
        break;
      }
      fs.read_bound = nested.file->size;
      r = process_object(qualified.c_str(), nested.file);
      fs.read_bound = file->size;
    }
    // A member that fails makes the final result false but does not end the walk; the later
    // members are still shown. The breaks above are for damage or missing files, after which the
    // walk stops.
    if (!r) ret = false;
    release_dump_request_table();
  }
  // Closed once here and not per member, because nested_file is handed to the name lookup again on
  // each round.
  nested_file.close();
  return ret;
}

bool process_file(const char* path) {
  struct stat st;
  if (stat(path, &st) < 0) {
    if (errno == ENOENT) error(_("'%s': No such file\n"), path);
    else error(_("Could not locate '%s'.  System error message: %s\n"), path, strerror(errno));
    return false;
  }
  // Tested before opening, so that directories, devices and pipes are turned away with a message
  // of their own.
  if (!S_ISREG(st.st_mode)) {
    error(_("'%s' is not an ordinary file\n"), path);
    return false;
  }
  Input file;
  if (!file.open(path)) {
    report_unopened(file, path);
    return false;
  }
  // Both archive magics are 8 bytes long, so a shorter file has to be refused before memcmp looks
  // at the mapping.
  if (file.size < 8) {
    error(_("%s: Failed to read file's magic number\n"), path);
    file.close();
    return false;
  }
  // Must come before any read through fs: the read functions refuse whatever lies beyond this
  // bound.
  fs.read_bound = file.size;
  bool ret;
  if (memcmp(file.data, "!<arch>\n", 8) == 0) {
    ret = walk_archive(path, &file, false);
  } else if (memcmp(file.data, "!<thin>\n", 8) == 0) {
    ret = walk_archive(path, &file, true);
  } else {
    // Just a message: the file is still processed as an object, and the result does not depend on
    // it.
    if (cmdline_options.want_archive_index)
      error(_("File %s is not an archive so its index cannot be displayed.\n"), path);
    fs.archive_base = 0;
    fs.member_size = 0;
    ret = process_object(path, &file);
  }
  file.close();
  // With a bound of 0, a read attempted after the file is closed is refused instead of touching
  // the old mapping.
  fs.read_bound = 0;
  return ret;
}

// ---------------------------------------------------------------- header

static void show_file_header(const Section* probe) {
  const unsigned char* id = fs.ident;
  printf(_("ELF Header:\n"));
  printf(_("  Magic:   "));
  for (unsigned i = 0; i < 16; ++i) printf("%2.2x ", id[i]);
  printf("\n");
  // Shared by the unknown class, data and version texts. That works because each is printed before
  // the next one is formatted.
  static char buf[32];
  const char* cls;
  switch (id[elf::EI_CLASS]) {
    case 0: cls = _("none"); break;
    case 1: cls = "ELF32"; break;
    case 2: cls = "ELF64"; break;
    default: snprintf(buf, sizeof buf, _("<unknown: %x>"), id[elf::EI_CLASS]); cls = buf;
  }
  printf(_("  Class:                             %s\n"), cls);
  const char* data;
  switch (id[elf::EI_DATA]) {
    case 0: data = _("none"); break;
    case 1: data = _("2's complement, little endian"); break;
    case 2: data = _("2's complement, big endian"); break;
    default: snprintf(buf, sizeof buf, _("<unknown: %x>"), id[elf::EI_DATA]); data = buf;
  }
  printf(_("  Data:                              %s\n"), data);
  const char* ver;
  if (id[elf::EI_VERSION] == 1) ver = _("(current)");
  else if (id[elf::EI_VERSION] == 0) ver = "";
  else { snprintf(buf, sizeof buf, _("<unknown: %lx>"), (unsigned long)id[elf::EI_VERSION]); ver = buf; }
  printf(_("  Version:                           %d %s\n"), id[elf::EI_VERSION], ver);
  printf(_("  OS/ABI:                            %s\n"), osabi_name(id[elf::EI_OSABI], fs.e_machine));
  printf(_("  ABI Version:                       %d\n"), id[elf::EI_ABIVERSION]);
  printf(_("  Type:                              %s\n"), file_type_name(fs.e_type));
  printf(_("  Machine:                           %s\n"), machine_name(fs.e_machine));
  printf(_("  Version:                           0x%lx\n"), (unsigned long)fs.e_version);
  printf(_("  Entry point address:               "));
  print_address(fs.e_entry, address_prefixed_hex);
  printf(_("\n  Start of program headers:          "));
  printf("%lld", (long long)fs.e_phoff);
  printf(_(" (bytes into file)\n  Start of section headers:          "));
  printf("%lld", (long long)fs.e_shoff);
  printf(_(" (bytes into file)\n"));
  printf(_("  Flags:                             0x%lx%s\n"), (unsigned long)fs.e_flags,
         describe_machine_flags(fs.e_flags, uint16_t(fs.e_machine)));
  printf(_("  Size of this header:               %ld (bytes)\n"), long(fs.e_ehsize));
  printf(_("  Size of program headers:           %ld (bytes)\n"), long(fs.e_phentsize));
  printf(_("  Number of program headers:         %ld"), long(fs.e_phnum));
  // A count of 0xffff is the ELF escape for "see sh_info of section 0". With 70000 segments the
  // line ends in "65535 (70000)".
  if (probe && fs.e_phnum == 0xffff && probe->sh_info != 0) printf(" (%ld)", long(probe->sh_info));
  putchar('\n');
  printf(_("  Size of section headers:           %ld (bytes)\n"), long(fs.e_shentsize));
  printf(_("  Number of section headers:         %ld"), long(fs.e_shnum));
  if (probe && fs.e_shnum == 0) printf(" (%ld)", long(probe->sh_size));
  putchar('\n');
  printf(_("  Section header string table index: %ld"), long(fs.e_shstrndx));
  if (probe && fs.e_shstrndx == 0xffff) printf(" (%u)", probe->sh_link);
  else if (fs.e_shstrndx != 0 && fs.e_shstrndx >= fs.e_shnum) printf(_(" <corrupt: out of range>"));
  putchar('\n');
}

void forget_version_cache();
void forget_build_note_symbols();

// Frees the tables of one object. Each pointer is also set to null and each count to 0, since
// later code takes a non-null table as already loaded: read_program_headers would otherwise go on
// using the previous member's segments.
void release_file_state() {
  forget_version_cache();
  forget_build_note_symbols();
  free(fs.segments); fs.segments = nullptr;
  free(fs.sections); fs.sections = nullptr; fs.section_count = 0;
  free(fs.string_table); fs.string_table = nullptr; fs.string_table_length = 0;
  free(fs.dynamic_strings); fs.dynamic_strings = nullptr; fs.dynamic_strings_length = 0;
  free(fs.dynamic_symbols); fs.dynamic_symbols = nullptr; fs.num_dynamic_syms = 0;
  free(fs.dynamic_syminfo); fs.dynamic_syminfo = nullptr; fs.dynamic_syminfo_nent = 0;
  free(fs.dynamic_section); fs.dynamic_section = nullptr; fs.dynamic_nent = 0;
  free(fs.section_headers_groups); fs.section_headers_groups = nullptr;
  // The member lists hang off the group array, so they are freed before it, and next is read
  // before its node goes away.
  for (uint64_t i = 0; i < fs.group_count; ++i) {
    Group_member* m = fs.section_groups[i].root;
    while (m) {
      Group_member* n = m->next;
      free(m);
      m = n;
    }
  }
  free(fs.section_groups); fs.section_groups = nullptr; fs.group_count = 0;
  fs.extended_index_sections.clear();
  fs.dynamic_addr = fs.dynamic_size = 0;
}

static bool process_object(const char* name, Input* file) {
  // Set first, because read_file_block takes its bytes from fs.file.
  fs.file = file;
  fs.out_of_memory = false;
  // Each object starts from the command line's settings.
  opts = cmdline_options;
  unsigned char hdr[64];
  // The 16 identification bytes are read on their own, as they tell the byte order and the class,
  // and so the size of the rest: 16 + 36 = 52 bytes for 32-bit and 16 + 48 = 64, the whole of hdr,
  // for 64-bit. Any class other than 64 is read as 32-bit, and any data encoding other than big
  // endian as little.
  if (!read_file_block(hdr, 0, 1, 16, nullptr)) {
    error(_("%s: Failed to read file header\n"), name);
    return false;
  }
  memcpy(fs.ident, hdr, 16);
  fs.order.big = hdr[elf::EI_DATA] == elf::ELFDATA2MSB;
  fs.is32 = hdr[elf::EI_CLASS] != elf::ELFCLASS64;
  if (!read_file_block(hdr + 16, 16, 1, fs.is32 ? 36 : 48, nullptr)) {
    error(_("%s: Failed to read file header\n"), name);
    return false;
  }
  const elf::Ehdr h = records().ehdr(hdr);
  fs.e_type = h.e_type;
  fs.e_machine = h.e_machine;
  fs.e_version = h.e_version;
  fs.e_entry = h.e_entry;
  fs.e_phoff = h.e_phoff;
  fs.e_shoff = h.e_shoff;
  fs.e_flags = h.e_flags;
  fs.e_ehsize = h.e_ehsize;
  fs.e_phentsize = h.e_phentsize;
  fs.e_phnum = h.e_phnum;
  fs.e_shentsize = h.e_shentsize;
  fs.e_shnum = h.e_shnum;
  fs.e_shstrndx = h.e_shstrndx;

  Section probe{};
  bool probed = false;
  // Only section header 0 is read here, as e_shnum itself may be an escape that this entry
  // resolves. The copy is kept and the one-entry table dropped, so that nothing takes it for the
  // full section table.
  if (fs.e_shoff != 0 && read_section_headers(true)) {
    probe = fs.sections[0];
    probed = true;
    free(fs.sections);
    fs.sections = nullptr;
    fs.section_count = 0;
  }
  memset(fs.dynamic_info, 0, sizeof fs.dynamic_info);
  fs.dynamic_info_zov_hash = 0;
  memset(fs.version_info, 0, sizeof fs.version_info);
  fs.program_interpreter[0] = 0;

  if (opts.print_file_name) printf("\nFile: %s\n", name);
  apply_dump_requests();

  if (memcmp(fs.ident, "\177ELF", 4) != 0) {
    error(_("Not an ELF file - it has the wrong magic bytes at the start\n"));
    return false;
  }
  dwarf_display::select_register_names_for_machine(fs.e_machine);
  if (opts.want_file_header) show_file_header(probed ? &probe : nullptr);

  if (probed) {
    // The escapes are resolved after the header display and before any table is read. e_shnum has
    // to be settled before e_shstrndx is compared with it; an ordinary index that is out of range
    // becomes 0, meaning no name table.
    if (fs.e_phnum == 0xffff && probe.sh_info != 0) fs.e_phnum = probe.sh_info;
    if (fs.e_shnum == 0) fs.e_shnum = uint32_t(probe.sh_size);
    if (fs.e_shstrndx == 0xffff) fs.e_shstrndx = probe.sh_link;
    else if (fs.e_shstrndx >= fs.e_shnum) fs.e_shstrndx = 0;
  } else if (fs.e_shstrndx >= fs.e_shnum) {
    fs.e_shstrndx = 0;
  }

  // Without section headers, the displays that depend on them are switched off in opts alone, so
  // the next archive member starts with all of them again. Relocations and symbols stay on if they
  // are to be found through the dynamic section.
  if (!show_section_headers()) {
    opts.want_version_info = opts.want_unwind = opts.want_dumps = opts.want_arch_specific = 0;
    if (!opts.use_dynamic_info)
      opts.want_relocations = opts.want_dynamic_symbols = opts.want_symbols = 0;
  }
  if (!show_section_groups()) opts.want_unwind = 0;

  bool ret;
  if (show_program_headers()) {
    ret = true;
    show_dynamic_section();
  } else {
    ret = false;
  }
  if (opts.want_relocations) show_relocation_listing();
  if (opts.want_unwind) {
    switch (fs.e_machine) {
      case elf::EM_ARM:
      case elf::EM_TI_C6000:
        if (!show_arm_unwind_tables()) ret = false;
        break;
      case elf::EM_IA_64:
      case elf::EM_PARISC:
        if (!show_other_unwind_tables()) ret = false;
        break;
      default:
        printf(_("\nThe decoding of unwind sections for machine type %s is not currently supported.\n"),
               machine_name(fs.e_machine));
    }
  }
  if (!show_symbol_tables()) ret = false;
  // The syminfo table is optional, so its absence is not a failure.
  if (fs.dynamic_syminfo && opts.want_dynamic && !show_syminfo_listing()) ret = false;
  if (!show_version_sections()) ret = false;
  if (opts.want_dumps && !show_section_dumps()) ret = false;
  if (opts.want_notes && !show_notes()) ret = false;
  if (opts.want_arch_specific) {
    if (!show_liblist()) ret = false;
    if (!show_arch_specific()) ret = false;
  }
  release_file_state();
  dwarf_display::release_all_debug_data();
  // Running out of memory in read_file_block makes the object fail even if each display reported
  // success.
  return ret && !fs.out_of_memory;
}

}  // namespace dravo
