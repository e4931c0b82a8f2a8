// Section headers, section groups and program headers.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dravo.h"
#include "dwarf_display.h"

namespace dravo {

namespace dd = dwarf_display;

// Walks the ELF section and segment tables, printing what opts asks for and loading tables into
// the shared fs state. show_section_headers comes first: it reads the headers and section names,
// corrects entry sizes, loads the dynamic symbols and strings, and marks debug sections for
// dumping. show_section_groups relies on the corrected entry size and builds the map from section
// to group. show_program_headers records where the dynamic data and the interpreter name lie, and
// uses the sections, when present, to check them and to print which section falls in which
// segment.
static bool starts(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Marks the DWARF sections the display was asked for.
static void request_debug_section(unsigned i, const char* name) {
  bool any = opts.want_all_debug || dd::dump_info || dd::dump_abbrev || dd::dump_lines ||
             dd::dump_pubnames || dd::dump_pubtypes || dd::dump_aranges || dd::dump_frames ||
             dd::dump_macinfo || dd::dump_str || dd::dump_loc || dd::dump_ranges ||
             dd::dump_addr || dd::dump_cu_index;
  if (any) {
    const char* rest = nullptr;
    // Both spellings are cut down to the part after the prefix, seven characters for .debug_ and
    // eight for .zdebug_, so one set of tests serves both: .debug_info and .zdebug_info each leave
    // "info" in rest.
    if (starts(name, ".debug_")) rest = name + 7;
    else if (starts(name, ".zdebug_")) rest = name + 8;
    if (rest) {
      // Most tests go by prefix so that suffixed names such as .debug_info.dwo match too. The line
      // test is tighter, taking "line" alone or "line." with a suffix, so .debug_line_str does not
      // pass for a line table. The info flag also brings in .debug_types.
      bool want = opts.want_all_debug ||
                  (dd::dump_info && (starts(rest, "info") || starts(rest, "types"))) ||
                  (dd::dump_abbrev && starts(rest, "abbrev")) ||
                  (dd::dump_lines && (strcmp(rest, "line") == 0 || starts(rest, "line."))) ||
                  (dd::dump_pubnames && (starts(rest, "pubnames") || starts(rest, "zov_pubnames"))) ||
                  (dd::dump_pubtypes && (starts(rest, "pubtypes") || starts(rest, "zov_pubtypes"))) ||
                  (dd::dump_aranges && starts(rest, "aranges")) ||
                  (dd::dump_ranges && (starts(rest, "ranges") || starts(rest, "rnglists"))) ||
                  (dd::dump_frames && starts(rest, "frame")) ||
                  (dd::dump_macinfo && (starts(rest, "macinfo") || starts(rest, "macro"))) ||
                  (dd::dump_str && starts(rest, "str")) ||
                  (dd::dump_loc && (starts(rest, "loc") || starts(rest, "loclists"))) ||
                  (dd::dump_addr && starts(rest, "addr")) ||
                  (dd::dump_cu_index && (starts(rest, "cu_index") || starts(rest, "tu_index")));
      if (want) request_dump_by_index(i, dump_debug);
      return;
    }
    if (((opts.want_all_debug || dd::dump_info) && starts(name, ".zov.linkonce.wi.")) ||
        (dd::dump_frames && strcmp(name, ".eh_frame") == 0)) {
      request_dump_by_index(i, dump_debug);
      return;
    }
  }
  if (dd::dump_drelm_index && (strcmp(name, ".drelm_index") == 0 || strcmp(name, ".debug_names") == 0)) {
    request_dump_by_index(i, dump_debug);
    return;
  }
  // With everything asked for, a .trace_ section is taken whatever the rest of its name, so the
  // finer tests below are not needed.
  if (opts.want_all_debug) {
    if (starts(name, ".trace_")) request_dump_by_index(i, dump_debug);
    return;
  }
  if ((dd::dump_trace_info || dd::dump_trace_abbrev || dd::dump_trace_aranges) &&
      starts(name, ".trace_")) {
    const char* rest = name + 7;
    if ((dd::dump_trace_info && strcmp(rest, "info") == 0) ||
        (dd::dump_trace_abbrev && strcmp(rest, "abbrev") == 0) ||
        (dd::dump_trace_aranges && strcmp(rest, "aranges") == 0))
      request_dump_by_index(i, dump_debug);
  }
}

// Reports an entry size that differs from the expected one, then overwrites it in the section
// record so that later code can divide by it. A group section that arrives with sh_entsize 0
// leaves with 4, and show_section_groups relies on that for its member count.
static void check_entsize(unsigned i, Section& s, unsigned expected) {
  if (s.sh_entsize != expected) {
    char v[32];
    snprintf(v, sizeof v, "%016llx", (unsigned long long)s.sh_entsize);
    error(_("Section %d has invalid sh_entsize of %s\n"), int(i), v);
    error(_("(Using the expected size of %u for the rest of this dump)\n"), expected);
    s.sh_entsize = expected;
  }
}

// True for values up to 0xffffffff; 0x100000000 gives 1 after the shift and fails. Such values
// survive the cast to unsigned long even on hosts where that type has 32 bits, so the printing
// code may use the short column for them.
static bool fits32(uint64_t v) { return (v >> 32) == 0; }

// Only warns and leaves the section as it is. It checks what sh_link and then sh_info should refer
// to for this type, and last the size against the file.
static void check_section(unsigned i, const Section& s) {
  unsigned n = fs.e_shnum;
  // True when sh_link names an existing section of either wanted type. Index 0 stands for no
  // section and fails, and the range test has to come before the lookup in fs.sections.
  auto link_type = [&](unsigned want1, unsigned want2) {
    return s.sh_link != 0 && s.sh_link < n &&
           (fs.sections[s.sh_link].sh_type == want1 || fs.sections[s.sh_link].sh_type == want2);
  };
  switch (s.sh_type) {
    case elf::SHT_SYMTAB: case elf::SHT_DYNAMIC: case elf::SHT_DYNSYM:
    case elf::SHT_ZOV_LIBLIST: case elf::SHT_ZOV_verdef: case elf::SHT_ZOV_verneed:
      if (!link_type(elf::SHT_STRTAB, elf::SHT_STRTAB))
        warn(_("[%2u]: Link field (%u) should index a string section.\n"), i, s.sh_link);
      break;
    case elf::SHT_RELA: case elf::SHT_HASH: case elf::SHT_REL: case elf::SHT_GROUP:
    case elf::SHT_SYMTAB_SHNDX: case elf::SHT_ZOV_HASH: case elf::SHT_ZOV_versym:
      if (!link_type(elf::SHT_SYMTAB, elf::SHT_DYNSYM))
        warn(_("[%2u]: Link field (%u) should index a symtab section.\n"), i, s.sh_link);
      break;
    case elf::SHT_INIT_ARRAY: case elf::SHT_FINI_ARRAY: case elf::SHT_PREINIT_ARRAY:
      if (s.sh_link != 0) warn(_("[%2u]: Unexpected value (%u) in link field.\n"), i, s.sh_link);
      break;
  }
  bool size_check = true;
  switch (s.sh_type) {
    // These types use sh_info for symbol indexes, not section indexes, so no value is questioned
    // here.
    case elf::SHT_SYMTAB: case elf::SHT_DYNSYM: case elf::SHT_GROUP: break;
    case elf::SHT_HASH: case elf::SHT_DYNAMIC: case elf::SHT_INIT_ARRAY:
    case elf::SHT_FINI_ARRAY: case elf::SHT_PREINIT_ARRAY: case elf::SHT_SYMTAB_SHNDX:
      if (s.sh_info != 0) warn(_("[%2u]: Unexpected value (%u) in info field.\n"), i, s.sh_info);
      break;
    case elf::SHT_REL: case elf::SHT_RELA:
      // Zero is normal for the dynamic relocation sections, which apply to the whole image and not
      // to one section. Those two names pass and others draw the warning.
      if (s.sh_info == 0) {
        const char* name = section_raw_name(&s);
        if (strcmp(name, ".rel.dyn") != 0 && strcmp(name, ".rela.dyn") != 0)
          warn(_("[%2u]: Info field (%u) should index a relocatable section.\n"), i, s.sh_info);
      } else {
        bool ok = s.sh_info < n;
        if (ok) {
          uint32_t t = fs.sections[s.sh_info].sh_type;
          // Relocations against the finalizer and preinitializer arrays are
          // as ordinary as those against the initializer array.
          ok = t == elf::SHT_PROGBITS || t == elf::SHT_NOTE || t == elf::SHT_NOBITS ||
               t == elf::SHT_INIT_ARRAY || t == elf::SHT_FINI_ARRAY ||
               t == elf::SHT_PREINIT_ARRAY || t >= 0x60000000;
        }
        if (!ok) warn(_("[%2u]: Info field (%u) should index a relocatable section.\n"), i, s.sh_info);
      }
      break;
    // A NOBITS section has no bytes in the file, so its size may well exceed the file, as a large
    // .bss in a small program does.
    case elf::SHT_NOBITS: size_check = false; break;
    default:
      if (s.sh_flags & elf::SHF_INFO_LINK) {
        if (s.sh_info == 0 || s.sh_info >= n)
          warn(_("[%2u]: Expected link to another section in info field"), i);
      } else if (s.sh_type < 0x60000000) {
        if (s.sh_info != 0 && !(s.sh_flags & 0x1000000))
          warn(_("[%2u]: Unexpected value (%u) in info field.\n"), i, s.sh_info);
      } else {
        size_check = false;
      }
  }
  // Type 0 is left out because in a file with very many sections the size field of section 0
  // carries the section count, not a length. With a read_bound of 0x1000, a size of 0x1000 passes
  // and 0x1001 warns.
  if (size_check && s.sh_size > fs.read_bound && s.sh_type >= 1 && s.sh_type <= 0x5fffffff &&
      s.sh_type != elf::SHT_NOBITS)
    warn(_("Size of section %u is larger than the entire file!\n"), i);
}

// Reads the headers and names, loads what other passes need into fs, then prints. The first two
// steps run without want_section_headers too, so the call matters even when no listing was asked
// for. False means a contradictory file header or unreadable section headers; trouble with a
// single section is reported and the walk goes on.
bool show_section_headers() {
  if (fs.e_shnum == 0) {
    if (fs.e_shoff != 0) {
      warn(_("possibly corrupt ELF file header - it has a non-zero section header offset, but no section headers\n"));
      return false;
    }
    if (opts.want_section_headers) printf(_("\nThere are no sections in this file.\n"));
    return true;
  }
  if (opts.want_section_headers && !opts.want_file_header)
    printf(_("There are %d section headers, starting at offset 0x%lx:\n"), int(fs.e_shnum),
           (unsigned long)fs.e_shoff);
  if (!read_section_headers(false)) return false;
  // Index 0 means that there is no name table, and an index past the section table is passed over.
  // This step has to precede the lookup by name and the .dynstr test below.
  if (fs.e_shstrndx != 0 && fs.e_shstrndx < fs.e_shnum && fs.sections[fs.e_shstrndx].sh_size != 0) {
    const Section& s = fs.sections[fs.e_shstrndx];
    fs.string_table = reinterpret_cast<char*>(
        read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("string table")));
    fs.string_table_length = fs.string_table ? s.sh_size : 0;
  }
  // Results of an earlier call are dropped first. The loop below takes a non-null pointer as proof
  // that this file has already supplied a table, so a leftover would be reported as a duplicate
  // and keep the new table from being read.
  free(fs.dynamic_symbols); fs.dynamic_symbols = nullptr; fs.num_dynamic_syms = 0;
  free(fs.dynamic_strings); fs.dynamic_strings = nullptr; fs.dynamic_strings_length = 0;
  free(fs.dynamic_syminfo); fs.dynamic_syminfo = nullptr; fs.dynamic_syminfo_nent = 0;
  fs.extended_index_sections.clear();
  unsigned fas = fs.is32 ? 4 : 8;
  switch (fs.e_machine) {
    case elf::EM_MIPS:
    case elf::EM_MIPS_RS3_LE:
      // The mask picks one field out of the flags: 0x4001 & 0xf000 is 0x4000, which gives 8 even
      // in a 32-bit file unless the named marker section is present.
      if ((fs.e_flags & 0xf000) == 0x4000 && !lookup_section_named(".halc_compiled_long32")) fas = 8;
      break;
    case elf::EM_H8_300:
    case elf::EM_H8_300H:
      // Values not listed keep the default. Flags of 0x800000 give 2 and 0x810000 give 4.
      switch (fs.e_flags & 0xff0000) {
        case 0x800000: case 0x830000: case 0x840000: case 0x860000: fas = 2; break;
        case 0x810000: case 0x820000: case 0x850000: fas = 4; break;
      }
      break;
    case elf::EM_M32C:
    case 65200:
      if ((fs.e_flags & 0x7f) == 0x75) fas = 2;
      break;
  }
  dd::eh_address_size = fas;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    Section& s = fs.sections[i];
    const char* name = section_raw_name(&s);
    switch (s.sh_type) {
      case elf::SHT_SYMTAB: check_entsize(i, s, fs.is32 ? 16 : 24); break;
      case elf::SHT_RELA: check_entsize(i, s, fs.is32 ? 12 : 24); break;
      case elf::SHT_REL: check_entsize(i, s, fs.is32 ? 8 : 16); break;
      case elf::SHT_GROUP: check_entsize(i, s, 4); break;
      case elf::SHT_DYNSYM:
        // The first table read stays in use and later ones are only reported.
        if (fs.dynamic_symbols) {
          error(_("File contains multiple dynamic symbol tables\n"));
        } else {
          check_entsize(i, s, fs.is32 ? 16 : 24);
          fs.dynamic_symbols = read_symbols(&s, &fs.num_dynamic_syms);
        }
        break;
      case elf::SHT_SYMTAB_SHNDX:
        // New entries go to the front, so the list runs against file order: index tables in
        // sections 5 and 9 are held as 9, 5.
        fs.extended_index_sections.insert(fs.extended_index_sections.begin(), i);
        break;
      case elf::SHT_STRTAB:
        // Several string tables can share this type, so the name decides. Only .dynstr is loaded
        // here; another one may hold DWARF strings and goes on to the debug test.
        if (strcmp(name, ".dynstr") == 0) {
          if (fs.dynamic_strings) {
            error(_("File contains multiple dynamic string tables\n"));
          } else {
            fs.dynamic_strings = reinterpret_cast<char*>(
                read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("dynamic strings")));
            fs.dynamic_strings_length = fs.dynamic_strings ? s.sh_size : 0;
          }
          break;
        }
        request_debug_section(i, name);
        break;
      default:
        request_debug_section(i, name);
    }
  }
  if (!opts.want_section_headers) return true;

  bool details = opts.want_section_details;
  printf(fs.e_shnum > 1 ? _("\nSection Headers:\n") : _("\nSection Header:\n"));
  // The headings are chosen by the same tests as the rows in the loop below, so a change to the
  // columns has to be made in both places.
  if (fs.is32) {
    if (details) printf(_("  [Nr] Name\n       Type            Addr     Off    Size   ES   Lk Inf Al\n"));
    else printf(_("  [Nr] Name              Type            Addr     Off    Size   ES Flg Lk Inf Al\n"));
  } else if (opts.wide_output) {
    if (details) printf(_("  [Nr] Name\n       Type            Address          Off    Size   ES   Lk Inf Al\n"));
    else printf(_("  [Nr] Name              Type            Address          Off    Size   ES Flg Lk Inf Al\n"));
  } else {
    if (details)
      printf(_("  [Nr] Name\n       Type              Address          Offset            Link\n       Size              EntSize          Info              Align\n"));
    else
      printf(_("  [Nr] Name              Type             Address           Offset\n       Size              EntSize          Flags  Link  Info  Align\n"));
  }
  if (details) printf(_("       Flags\n"));

  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    check_section(i, s);
    printf("  [%2u] ", i);
    if (details) printf("%s\n      ", section_display_name(&s));
    else print_symbol(-17, section_raw_name(&s));
    // The normal layout cuts a type name at 15 characters to keep the columns in line; wide output
    // pads to 15 but lets a longer name run on.
    printf(opts.wide_output ? " %-15s " : " %-15.15s ", section_type_text(s.sh_type));
    const char* flags = details ? "" : section_flags_text(s.sh_flags, false);
    if (fs.is32) {
      print_address(s.sh_addr, address_full_hex);
      printf(" %6.6lx %6.6lx %2.2lx", (unsigned long)s.sh_offset, (unsigned long)s.sh_size,
             (unsigned long)s.sh_entsize);
      if (details) printf("  ");
      else printf(" %3s ", flags);
      bool warn_link = false;
      const char* link_name = nullptr;
      // A link at or past the section count is out of range, except for two reserved values on the
      // machines that is_x86_or_sparc_machine accepts. Detailed output shows those as words, while
      // the short layout keeps the number, so 0xff00 appears there as 65280.
      if (s.sh_link >= fs.e_shnum) {
        if (is_x86_or_sparc_machine() && (s.sh_link == 0xff00 || s.sh_link == 0xff01))
          link_name = s.sh_link == 0xff00 ? "BEFORE" : "AFTER";
        else
          warn_link = true;
      }
      if (details && link_name) printf("<%s> ", link_name);
      else printf("%2u ", s.sh_link);
      printf("%3u %2lu\n", s.sh_info, (unsigned long)s.sh_addralign);
      // Held back until the row has ended, so that the message does not split it.
      if (warn_link)
        warn(_("section %u: sh_link value of %u is larger than the number of sections\n"), i,
             s.sh_link);
    } else if (opts.wide_output) {
      print_address(s.sh_addr, address_full_hex);
      if (fits32(s.sh_offset) && int64_t(s.sh_offset) >= 0) printf(" %6.6lx", (unsigned long)s.sh_offset);
      else { putchar(' '); print_address(s.sh_offset, address_full_hex); }
      if (fits32(s.sh_size)) printf(" %6.6lx", (unsigned long)s.sh_size);
      else { putchar(' '); print_address(s.sh_size, address_full_hex); }
      if (fits32(s.sh_entsize)) printf(" %2.2lx", (unsigned long)s.sh_entsize);
      else { putchar(' '); print_address(s.sh_entsize, address_full_hex); }
      if (details) printf("  ");
      else printf(" %3s ", flags);
      printf("%2u %3u ", s.sh_link, s.sh_info);
      if (fits32(s.sh_addralign)) printf("%2lu\n", (unsigned long)s.sh_addralign);
      else printf("%lld\n", (long long)s.sh_addralign);
    } else if (details) {
      print_address(s.sh_addr, address_full_hex);
      if (fits32(s.sh_offset)) printf("  %16.16lx", (unsigned long)s.sh_offset);
      else { printf("  "); print_address(s.sh_offset, address_full_hex); }
      printf("  %u\n       ", s.sh_link);
      print_address(s.sh_size, address_full_hex);
      putchar(' ');
      print_address(s.sh_entsize, address_full_hex);
      printf("  %-16u  %lu\n", s.sh_info, (unsigned long)s.sh_addralign);
    } else {
      putchar(' ');
      print_address(s.sh_addr, address_full_hex);
      if (fits32(s.sh_offset)) printf("  %8.8lx", (unsigned long)s.sh_offset);
      else { printf("  "); print_address(s.sh_offset, address_full_hex); }
      printf("\n       ");
      print_address(s.sh_size, address_full_hex);
      printf("  ");
      print_address(s.sh_entsize, address_full_hex);
      printf(" %3s ", flags);
      printf("     %2u   %3u     %lu\n", s.sh_link, s.sh_info, (unsigned long)s.sh_addralign);
    }
    if (details) {
      printf("       %s\n", section_flags_text(s.sh_flags, true));
      if (s.sh_flags & elf::SHF_COMPRESSED) {
        unsigned char buf[24];
        Compression ch;
        // The compression header opens the section's data. In a 32-bit file it has three 4-byte
        // fields, 12 bytes; in a 64-bit file two 4-byte and two 8-byte fields, 24 bytes, which is
        // also the size of buf.
        uint64_t n = fs.is32 ? 12 : 24;
        if (s.sh_size >= n && read_file_block(buf, s.sh_offset, 1, n, _("compression header")) &&
            read_compression_header(&ch, buf, n)) {
          if (ch.ch_type == 1) printf("       ZLIB, ");
          else printf(_("       [<unknown>: 0x%x], "), ch.ch_type);
          print_address(ch.ch_size, address_full_hex);
          printf(", %lu\n", (unsigned long)ch.ch_addralign);
        }
      }
    }
  }
  if (!details) {
    printf(_("Key to Flags:\n\
  W (write), A (alloc), X (execute), M (merge), S (strings), I (info),\n\
  L (link order), O (extra OS processing required), G (group), T (TLS),\n\
  C (compressed), x (unknown), o (OS specific), E (exclude),\n  "));
    if (fs.e_machine == 62 || fs.e_machine == 180 || fs.e_machine == 181) printf(_("l (large), "));
    else if (fs.e_machine == elf::EM_ARM) printf(_("y (purecode), "));
    printf(_("p (processor specific)\n"));
  }
  return true;
}

bool is_x86_or_sparc_machine() {
  unsigned m = fs.e_machine;
  return m == 2 || m == 3 || m == 6 || m == 11 || m == 18 || m == 43 || m == 62 || m == 180 ||
         m == 181;
}

// ---------------------------------------------------------------- groups

static unsigned overlarge_errors, duplicate_errors;
// Stays set once the message about section 0 has been given. Like the two error counters it is not
// reset between calls, so the limits hold for the whole run and not for each file.
static bool section0_error_given;

// Also runs when only unwind data is wanted, because the IA-64 reader finds the partner of a
// grouped unwind section through fs.section_headers_groups. A bad group is reported and skipped
// without making the result false.
bool show_section_groups() {
  if (!opts.want_section_groups && !opts.want_unwind) return true;
  if (fs.e_shnum == 0) {
    if (opts.want_section_groups) printf(_("\nThere are no sections to group in this file.\n"));
    return true;
  }
  if (!fs.sections) {
    error(_("Section headers are not available!\n"));
    return false;
  }
  // One slot for each section, pointing to the group that holds it; null means no group. It is set
  // up even if the file turns out to have no groups, so a reader can index it by section number.
  fs.section_headers_groups = static_cast<Group_record**>(calloc(fs.section_count, sizeof(Group_record*)));
  if (!fs.section_headers_groups) {
    error(_("Out of memory reading %u section group headers\n"), fs.e_shnum);
    return false;
  }
  // Counting first lets all records be allocated in one block. The map points into that block, so
  // it must not move afterwards.
  uint64_t count = 0;
  for (unsigned i = 0; i < fs.section_count; ++i)
    if (fs.sections[i].sh_type == elf::SHT_GROUP) ++count;
  if (count == 0) {
    if (opts.want_section_groups) printf(_("\nThere are no section groups in this file.\n"));
    return true;
  }
  fs.section_groups = static_cast<Group_record*>(calloc(count, sizeof(Group_record)));
  if (!fs.section_groups) {
    error(_("Out of memory reading %lu groups\n"), (unsigned long)count);
    return false;
  }
  const Section* symtab_sec = nullptr;
  const Section* strtab_sec = nullptr;
  Elf_symbol* symtab = nullptr;
  uint64_t nsyms = 0;
  char* strtab = nullptr;
  uint64_t strtab_size = 0;
  // Moves on only after a group has been read through, so skipped groups leave no gaps and
  // fs.group_count tells how many records are in use.
  Group_record* group = fs.section_groups;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type != elf::SHT_GROUP) continue;
    // A group takes its signature from a symbol: sh_link gives the symbol table and sh_info the
    // index of the symbol in it.
    if (s.sh_link >= fs.section_count || fs.sections[s.sh_link].sh_type != elf::SHT_SYMTAB) {
      error(_("Bad sh_link in group section `%s'\n"), section_display_name(&s));
      continue;
    }
    // Groups tend to share one symbol table, so the last one read is kept and replaced only when
    // sh_link names another section.
    if (symtab_sec != &fs.sections[s.sh_link]) {
      symtab_sec = &fs.sections[s.sh_link];
      free(symtab);
      symtab = read_symbols(symtab_sec, &nsyms);
    }
    if (!symtab) {
      error(_("Corrupt header in group section `%s'\n"), section_display_name(&s));
      continue;
    }
    if (s.sh_info >= nsyms) {
      error(_("Bad sh_info in group section `%s'\n"), section_display_name(&s));
      continue;
    }
    const Elf_symbol& sym = symtab[s.sh_info];
    const char* signature;
    // A section symbol commonly has no name of its own, so the name of the section it stands for
    // serves as the signature.
    if ((sym.st_info & 0xf) == elf::STT_SECTION) {
      if (sym.st_shndx == 0 || sym.st_shndx >= fs.section_count) {
        error(_("Bad sh_info in group section `%s'\n"), section_display_name(&s));
        continue;
      }
      signature = section_raw_name(&fs.sections[sym.st_shndx]);
    } else {
      if (symtab_sec->sh_link >= fs.section_count) {
        signature = _("<corrupt>");
      } else {
        // strtab_sec is set even if the read fails, so a broken table is not read again for the
        // next group; the signature then shows as corrupt.
        if (strtab_sec != &fs.sections[symtab_sec->sh_link]) {
          strtab_sec = &fs.sections[symtab_sec->sh_link];
          free(strtab);
          strtab = reinterpret_cast<char*>(
              read_file_block(nullptr, strtab_sec->sh_offset, 1, strtab_sec->sh_size, _("string table")));
          strtab_size = strtab ? strtab_sec->sh_size : 0;
        }
        signature = strtab && sym.st_name < strtab_size ? strtab + sym.st_name : _("<corrupt>");
      }
    }
    if (s.sh_entsize > s.sh_size) {
      error(_("Section %s has sh_entsize (0x%lx) which is larger than its size (0x%lx)\n"),
            section_display_name(&s), (unsigned long)s.sh_entsize, (unsigned long)s.sh_size);
      break;
    }
    unsigned char* data = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("section data"));
    if (!data) continue;
    // The first word holds the group flags and is not a member: a size of 20 with entries of 4
    // bytes gives 5 words and 4 members. The test above keeps sh_size from being below sh_entsize,
    // so the subtraction cannot wrap.
    uint64_t entries = s.sh_size / s.sh_entsize - 1;
    uint32_t gflags = uint32_t(get_value(data, 4));
    if (opts.want_section_groups) {
      std::string prefix;
      // Flags of 1 give "COMDAT " and 0 gives no prefix. Other values are shown in hex with a
      // remark for each range of bits set: 3 has a bit outside the known ones and becomes "[0x3:
      // <unknown>]".
      if (gflags == 1) prefix = "COMDAT ";
      else if (gflags != 0) {
        char t[32];
        snprintf(t, sizeof t, "[0x%x: ", gflags);
        prefix = t;
        if (gflags & 0x0ff00000) prefix += "<OS specific>";
        if (gflags & 0xf0000000) prefix += "<PROC specific>";
        if (gflags & ~0xfff00001u) prefix += "<unknown>";
        prefix += "]";
      }
      printf(_("\n%sgroup section [%5u] `%s' [%s] contains %u sections:\n"), prefix.c_str(), i,
             section_display_name(&s), signature, unsigned(entries));
      printf(_("   [Index]    Name\n"));
    }
    group->group_index = i;
    for (uint64_t j = 0; j < entries; ++j) {
      unsigned entry = unsigned(get_value(data + 4 + 4 * j, 4));
      // Messages stop after ten, but the skipping goes on, since such an index would reach past
      // the end of both the map and the section table.
      if (entry >= fs.section_count) {
        if (overlarge_errors < 10) {
          error(_("section [%5u] in group section [%5u] > maximum section [%5u]\n"), entry, i,
                fs.e_shnum - 1);
          if (++overlarge_errors == 10)
            warn(_("Futher error messages about overlarge group section indicies suppressed\n"));
        }
        continue;
      }
      if (fs.section_headers_groups[entry]) {
        // A section already claimed stays with its first group and is not added again. Section 0
        // is the exception: its repeat is reported once, and it is then recorded and listed like a
        // new member.
        if (entry != 0) {
          if (duplicate_errors < 10) {
            error(_("section [%5u] in group section [%5u] already in group section [%5u]\n"),
                  entry, i, fs.section_headers_groups[entry]->group_index);
            if (++duplicate_errors == 10)
              warn(_("Further error messages about already contained group sections suppressed\n"));
          }
          continue;
        }
        if (!section0_error_given) {
          error(_("section 0 in group section [%5u]\n"), fs.section_headers_groups[entry]->group_index);
          section0_error_given = true;
        }
      }
      fs.section_headers_groups[entry] = group;
      if (opts.want_section_groups)
        printf("   [%5u]   %s\n", entry, section_display_name(&fs.sections[entry]));
      Group_member* m = static_cast<Group_member*>(malloc(sizeof(Group_member)));
      m->index = entry;
      // Members are pushed at the head, so the finished list runs in reverse: file order 4, 5, 6
      // is walked as 6, 5, 4.
      m->next = group->root;
      group->root = m;
    }
    free(data);
    ++group;
    ++fs.group_count;
  }
  free(symtab);
  free(strtab);
  return true;
}

// ---------------------------------------------------------------- segments

static bool section_in_segment(const Section& s, const Segment& p) {
  // Decides whether a section belongs to a segment by kind first, then by file range, then by
  // address range; it has to pass each test that applies. Thread-local sections fit only TLS, LOAD
  // and RELRO segments, while a TLS or PHDR segment takes no other sections.
  bool tls = s.sh_flags & elf::SHF_TLS;
  if (tls) {
    if (p.p_type != elf::PT_TLS && p.p_type != elf::PT_LOAD && p.p_type != elf::PT_ZOV_RELRO) return false;
    // Uninitialised thread data such as .tbss takes no room in the loaded image, and its addresses
    // may overlap those of the sections after it, so it counts for the TLS segment alone.
    if (s.sh_type == elf::SHT_NOBITS && p.p_type != elf::PT_TLS) return false;
  } else if (p.p_type == elf::PT_TLS || p.p_type == elf::PT_PHDR) {
    return false;
  }
  bool alloc = s.sh_flags & elf::SHF_ALLOC;
  if (!alloc && (p.p_type == elf::PT_LOAD || p.p_type == elf::PT_DYNAMIC ||
                 p.p_type == elf::PT_ZOV_EH_FRAME || p.p_type == elf::PT_ZOV_STACK ||
                 p.p_type == elf::PT_ZOV_RELRO))
    return false;
  if (s.sh_type != elf::SHT_NOBITS) {
    if (p.p_offset > s.sh_offset) return false;
    uint64_t d = s.sh_offset - p.p_offset;
    // The first test keeps out an empty section that sits right at the end: with p_filesz 0x100
    // and d 0x100, 0x100 > 0xff fails it although nothing overruns. If p_filesz is 0 the
    // subtraction wraps to the maximum, and the second test then admits only d and size both 0.
    if (d > p.p_filesz - 1 || d + s.sh_size > p.p_filesz) return false;
  }
  if (alloc) {
    if (p.p_vaddr > s.sh_addr) return false;
    uint64_t d = s.sh_addr - p.p_vaddr;
    if (d > p.p_memsz - 1 || d + s.sh_size > p.p_memsz) return false;
  }
  // An empty section has to lie strictly inside a dynamic segment. One that starts exactly at
  // p_offset, say both at 0x2000, is not counted as part of it.
  if (p.p_type == elf::PT_DYNAMIC && p.p_memsz != 0 && s.sh_size == 0) {
    if (s.sh_type != elf::SHT_NOBITS &&
        !(p.p_offset < s.sh_offset && s.sh_offset - p.p_offset < p.p_filesz))
      return false;
    if (alloc && !(p.p_vaddr < s.sh_addr && s.sh_addr - p.p_vaddr < p.p_memsz)) return false;
  }
  return true;
}

// The loop runs whether or not a listing was asked for, because it also sets fs.dynamic_addr,
// fs.dynamic_size and fs.program_interpreter.
bool show_program_headers() {
  if (fs.e_phnum == 0) {
    if (fs.e_phoff != 0) {
      warn(_("possibly corrupt ELF header - it has a non-zero program header offset, but no program headers\n"));
      return false;
    }
    if (opts.want_program_headers) printf(_("\nThere are no program headers in this file.\n"));
    return true;
  }
  if (opts.want_program_headers && !opts.want_file_header) {
    printf(_("\nElf file type is %s\n"), file_type_name(fs.e_type));
    printf(_("Entry point "));
    print_address(fs.e_entry, address_prefixed_hex);
    printf(_("\nThere are %d program headers, starting at offset "), int(fs.e_phnum));
    printf("%lld", (long long)fs.e_phoff);
    printf("\n");
  }
  if (!read_program_headers()) return true;
  if (opts.want_program_headers) {
    printf(_("\nProgram Headers:\n"));
    if (fs.is32)
      printf(_("  Type           Offset   VirtAddr   PhysAddr   FileSiz MemSiz  Flg Align\n"));
    else if (opts.wide_output)
      printf(_("  Type           Offset   VirtAddr           PhysAddr           FileSiz  MemSiz   Flg Align\n"));
    else
      printf(_("  Type           Offset             VirtAddr           PhysAddr\n                 FileSiz            MemSiz              Flags  Align\n"));
  }
  // Cleared first because a nonzero dynamic_addr is how the loop recognises a second dynamic
  // segment.
  fs.dynamic_addr = fs.dynamic_size = 0;
  const Segment* last_load = nullptr;
  for (unsigned i = 0; i < fs.e_phnum; ++i) {
    const Segment& g = fs.segments[i];
    if (opts.want_program_headers) {
      printf("  %-14.14s ", segment_type_name(g.p_type));
      char r = (g.p_flags & elf::PF_R) ? 'R' : ' ';
      char w = (g.p_flags & elf::PF_W) ? 'W' : ' ';
      char e = (g.p_flags & elf::PF_X) ? 'E' : ' ';
      if (fs.is32) {
        printf("0x%6.6lx 0x%8.8lx 0x%8.8lx 0x%5.5lx 0x%5.5lx %c%c%c %#lx",
               (unsigned long)g.p_offset, (unsigned long)g.p_vaddr, (unsigned long)g.p_paddr,
               (unsigned long)g.p_filesz, (unsigned long)g.p_memsz, r, w, e,
               (unsigned long)g.p_align);
      } else if (opts.wide_output) {
        if (fits32(g.p_offset)) printf("0x%6.6lx ", (unsigned long)g.p_offset);
        else { print_address(g.p_offset, address_full_hex_prefixed); putchar(' '); }
        print_address(g.p_vaddr, address_full_hex_prefixed);
        putchar(' ');
        print_address(g.p_paddr, address_full_hex_prefixed);
        putchar(' ');
        if (fits32(g.p_filesz)) printf("0x%6.6lx ", (unsigned long)g.p_filesz);
        else { print_address(g.p_filesz, address_full_hex_prefixed); putchar(' '); }
        if (fits32(g.p_memsz)) printf("0x%6.6lx", (unsigned long)g.p_memsz);
        else print_address(g.p_memsz, address_full_hex_prefixed);
        printf(" %c%c%c ", r, w, e);
        if (fits32(g.p_align)) printf("%#lx", (unsigned long)g.p_align);
        else print_address(g.p_align, address_prefixed_hex);
      } else {
        print_address(g.p_offset, address_full_hex_prefixed);
        putchar(' ');
        print_address(g.p_vaddr, address_full_hex_prefixed);
        putchar(' ');
        print_address(g.p_paddr, address_full_hex_prefixed);
        printf("\n                 ");
        print_address(g.p_filesz, address_full_hex_prefixed);
        putchar(' ');
        print_address(g.p_memsz, address_full_hex_prefixed);
        printf("  %c%c%c    ", r, w, e);
        print_address(g.p_align, address_prefixed_hex);
      }
      putchar('\n');
    }
    switch (g.p_type) {
      case elf::PT_LOAD:
        if (g.p_filesz > g.p_memsz) error(_("the segment's file size is larger than its memory size\n"));
        last_load = &g;
        break;
      case elf::PT_DYNAMIC: {
        if (fs.dynamic_addr) error(_("more than one dynamic segment\n"));
        fs.dynamic_addr = g.p_offset;
        fs.dynamic_size = g.p_filesz;
        bool file_check = true;
        if (fs.sections) {
          const Section* sec = lookup_section_named(".dynamic");
          // The section header exists but no bytes stand behind it, so the size becomes 0 and
          // there is no range to hold against the file.
          if (sec && sec->sh_size != 0 && sec->sh_type == elf::SHT_NOBITS) {
            fs.dynamic_size = 0;
            file_check = false;
          } else if (sec && sec->sh_size != 0) {
            // The section's range takes precedence over the segment's. For a segment at 0x2000 of
            // 0x1f0 bytes, a section at 0x2010 is inside but not first, and one at 0x3000 is
            // outside; both only warn.
            fs.dynamic_addr = sec->sh_offset;
            fs.dynamic_size = sec->sh_size;
            if (sec->sh_offset < g.p_offset || sec->sh_offset > g.p_offset + g.p_filesz)
              warn(_("the .dynamic section is not contained within the dynamic segment\n"));
            else if (sec->sh_offset > g.p_offset)
              warn(_("the .dynamic section is not the first section in the dynamic segment.\n"));
          } else {
            if (!(fs.e_machine == elf::EM_IA_64 && fs.ident[elf::EI_OSABI] == 13))
              error(_("no .dynamic section in the dynamic segment\n"));
            file_check = false;
          }
        }
        // Subtracting after the first test cannot wrap, whereas adding offset and size could. A
        // range that fails is set back to zero, the same state as a file with no dynamic segment.
        if (file_check && (fs.dynamic_addr > fs.read_bound ||
                           fs.dynamic_size > fs.read_bound - fs.dynamic_addr)) {
          error(_("the dynamic segment offset + size exceeds the size of the file\n"));
          fs.dynamic_addr = fs.dynamic_size = 0;
        }
        break;
      }
      case elf::PT_INTERP: {
        uint64_t off = fs.archive_base + g.p_offset;
        fs.program_interpreter[0] = 0;
        if (off >= fs.file->size) {
          error(_("Unable to find program interpreter name\n"));
        } else {
          const uint8_t* q = fs.file->data + off;
          uint64_t avail = fs.file->size - off;
          uint64_t k = 0;
          while (k < avail && isspace(q[k])) ++k;
          // Leading blanks are skipped, and copying stops at a NUL, a blank, the end of the file
          // or 4095 characters, which leaves index 4095 for the terminator.
          unsigned n = 0;
          while (k < avail && n < 4095 && q[k] && !isspace(q[k])) fs.program_interpreter[n++] = char(q[k++]);
          fs.program_interpreter[n] = 0;
          if (n == 0) error(_("Unable to read program interpreter name\n"));
          if (opts.want_program_headers)
            printf(_("      [Requesting program interpreter: %s]\n"), fs.program_interpreter);
        }
        break;
      }
      case elf::PT_PHDR:
        if (i != 0 && last_load) error(_("the PHDR segment must occur before any LOAD segment\n"));
        if (fs.e_machine != elf::EM_PARISC) {
          // Program headers can be seen at run time only if some LOAD segment maps them. A PHDR at
          // 0x40 of 0x2d8 bytes ends at 0x318, so a LOAD from 0 to 0x1000 covers it.
          bool covered = false;
          for (unsigned j = 1; j < fs.e_phnum; ++j) {
            const Segment& l = fs.segments[j];
            if (l.p_type == elf::PT_LOAD && l.p_vaddr <= g.p_vaddr &&
                l.p_vaddr + l.p_memsz >= g.p_vaddr + g.p_filesz)
              covered = true;
          }
          if (!covered) error(_("the PHDR segment is not covered by a LOAD segment\n"));
        }
        break;
    }
  }
  if (opts.want_program_headers && fs.sections && fs.string_table) {
    printf(_("\n Section to Segment mapping:\n"));
    printf(_("  Segment Sections...\n"));
    for (unsigned i = 0; i < fs.e_phnum; ++i) {
      printf("   %2.2d     ", int(i));
      // Starts at 1 because section 0 is the null entry. A section may appear under several
      // segments, as .dynamic commonly does under LOAD, DYNAMIC and RELRO.
      for (unsigned j = 1; j < fs.section_count; ++j)
        if (section_in_segment(fs.sections[j], fs.segments[i]))
          printf("%s ", section_display_name(&fs.sections[j]));
      putchar('\n');
    }
  }
  return true;
}

}  // namespace dravo
