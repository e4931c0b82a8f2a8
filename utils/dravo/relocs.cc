// Relocation tables, the relocation listing, the symbol-information table
// and library lists.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dravo.h"

namespace dravo {

// Prints relocation tables, syminfo entries and library lists from the ELF file described by the
// shared fs state, which must be filled in before these listings run. show_relocation_listing
// finds the tables, through dynamic_info or by walking the section headers, and hands them to
// show_relocation_table with the symbols and names to use. That function turns the raw records
// into Elf_reloc values through read_relocs, then prints a row for each. A damaged entry is
// reported in its row and the listing goes on. The array made by read_relocs belongs to its
// caller, who must free it.
static bool read_relocs(uint64_t offset, uint64_t size, Elf_reloc** out, uint64_t* count, bool rela) {
  unsigned E = fs.is32 ? (rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel)
                      : (rela ? elf::Sizes<64>::rela : elf::Sizes<64>::rel);
  unsigned char* raw = read_file_block(nullptr, offset, 1, size,
                                       fs.is32 ? _("32-bit relocation data") : _("64-bit relocation data"));
  if (!raw) return false;
  // A tail shorter than one record is dropped: 50 bytes of 24-byte records give n = 2.
  uint64_t n = size / E;
  // The allocator gets a 32-bit count, so a larger n takes the out-of-memory path instead of being
  // cut short by the cast.
  Elf_reloc* r = n >> 32 ? nullptr : static_cast<Elf_reloc*>(alloc_array_or_null(uint32_t(n), sizeof(Elf_reloc)));
  if (!r) {
    free(raw);
    error(_("out of memory parsing relocs\n"));
    return false;
  }
  // Little-endian 64-bit MIPS does not store r_info as one 64-bit number: the symbol comes first
  // as a 32-bit word, then four single bytes with the main type last. Read as a plain
  // little-endian value, the symbol lands in the low half and the type bytes come out reversed.
  bool mips64le = !fs.is32 && fs.e_machine == elf::EM_MIPS && fs.ident[elf::EI_DATA] != 2;
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char* p = raw + i * E;
    const elf::Rel rel = records().rel(p, rela);
    r[i].r_offset = rel.r_offset;
    // Packs symbol and type back into the layout of the file's class, 8 bits of type for 32-bit
    // files and 32 bits for 64-bit ones, so that later code can split r_info in the usual way.
    r[i].r_info = (uint64_t(rel.r_sym) << (fs.is32 ? 8 : 32)) | rel.r_type;
    r[i].r_addend = rel.r_addend;
    if (mips64le) {
      uint64_t inf = r[i].r_info;
      uint64_t L = inf & 0xffffffff, H = inf >> 32;
      // Reverses the four bytes of H. With H = 0x12030000, Hr is 0x312: main type 0x12 in the low
      // byte, second type 3 above it, third type 0. The symbol in L then moves to the upper half.
      uint64_t Hr = ((H & 0xff) << 24) | ((H & 0xff00) << 8) | ((H >> 8) & 0xff00) | ((H >> 24) & 0xff);
      r[i].r_info = (L << 32) | Hr;
    }
  }
  free(raw);
  *out = r;
  *count = n;
  return true;
}

// On success the caller owns *out and releases it with free; on failure *out and *count are left
// as they were.
bool read_rel_entries(uint64_t offset, uint64_t size, Elf_reloc** out, uint64_t* count) {
  return read_relocs(offset, size, out, count, false);
}
bool read_rela_entries(uint64_t offset, uint64_t size, Elf_reloc** out, uint64_t* count) {
  return read_relocs(offset, size, out, count, true);
}

// Tells whether machine m stores addends in its relocation records. For a machine in neither list
// it returns false and clears *known, so the caller falls back to records without addends and can
// warn about the guess.
static bool machine_uses_rela(unsigned m, bool* known) {
  static const unsigned rela[] = {
      2, 4, 7, 18, 20, 21, 22, 23, 36, 39, 42, 43, 45, 46, 47, 48, 50, 62, 75, 76, 80, 83, 84,
      86, 87, 88, 89, 90, 92, 93, 94, 101, 105, 106, 113, 114, 120, 138, 140, 144, 167, 173,
      174, 177, 180, 181, 183, 188, 189, 191, 195, 197, 221, 222, 223, 243, 0x1057, 0x1059,
      0x1223, 0x2530, 0x3330, 0x4157, 0x5441, 0x7676, 0x8217, 0x9026, 0x9080, 0xa390, 0xabc7,
      0xad45, 0xbaab, 0xbeef, 0xdead, 0xf00d, 0xfeb0, 0xfeba, 0xfebb};
  static const unsigned rel[] = {3, 6, 8, 10, 19, 40, 85, 115, 135, 0x5aa5, 0x7650, 0x9041};
  *known = true;
  for (unsigned x : rela)
    if (x == m) return true;
  for (unsigned x : rel)
    if (x == m) return false;
  *known = false;
  return false;
}

static void print_addend(int64_t a, const char* pos_fmt, const char* neg_fmt) {
  // The sign is carried by the format, so the magnitude is printed: -16 with " - %llx" gives " -
  // 10". Negating as unsigned keeps the smallest int64_t defined, where a signed negation would
  // overflow.
  if (a < 0) printf(neg_fmt, (unsigned long long)(-uint64_t(a)));
  else printf(pos_fmt, (unsigned long long)a);
}

// Prints one table of size bytes at offset. syms and strtab may be null and stay owned by the
// caller. Returns false when the records cannot be read or when a row held a bad symbol index,
// name offset or LITUSE addend; such a row does not end the loop.
bool show_relocation_table(uint64_t offset, uint64_t size, const Elf_symbol* syms, uint64_t nsyms,
                           const char* strtab, uint64_t strtablen, Rel_kind kind, bool is_dynamic) {
  // The kind must be settled before reading, because it decides the record size and whether an
  // addend is decoded.
  if (kind == reloc_unknown) {
    bool known;
    kind = machine_uses_rela(fs.e_machine, &known) ? reloc_rela : reloc_rel;
    if (!known) warn(_("Don't know about relocations on this machine architecture\n"));
  }
  bool is_rela = kind == reloc_rela;
  Elf_reloc* rels;
  uint64_t n;
  if (!read_relocs(offset, size, &rels, &n, is_rela)) return false;
  bool wide = opts.wide_output;
  if (is_rela) {
    if (fs.is32)
      printf(wide ? _(" Offset     Info    Type                Sym. Value  Symbol's Name + Addend\n")
                  : _(" Offset     Info    Type            Sym.Value  Sym. Name + Addend\n"));
    else
      printf(wide ? _("    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n")
                  : _("  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"));
  } else {
    if (fs.is32)
      printf(wide ? _(" Offset     Info    Type                Sym. Value  Symbol's Name\n")
                  : _(" Offset     Info    Type            Sym.Value  Sym. Name\n"));
    else
      printf(wide ? _("    Offset             Info             Type               Symbol's Value  Symbol's Name\n")
                  : _("  Offset          Info           Type           Sym. Value    Sym. Name\n"));
  }
  bool ok = true;
  for (uint64_t i = 0; i < n; ++i) {
    const Elf_reloc& r = rels[i];
    unsigned type = reloc_type(r.r_info);
    uint64_t symidx = reloc_symbol(r.r_info);
    if (fs.is32)
      printf("%8.8lx  %8.8lx ", (unsigned long)(r.r_offset & 0xffffffff),
             (unsigned long)(r.r_info & 0xffffffff));
    else
      printf(wide ? "%16.16llx  %16.16llx " : "%12.12llx  %12.12llx ",
             (unsigned long long)r.r_offset, (unsigned long long)r.r_info);
    const char* name = relocation_type_name(fs.e_machine, type);
    if (name) printf(wide ? "%-22.22s" : "%-17.17s", name);
    else printf(_("unrecognized: %-7lx"), (unsigned long)type);
    bool done = false;
    if (fs.e_machine == 0x9026 && name && strcmp(name, "R_ALPHA_LITUSE") == 0 && is_rela) {
      static const char* const uses[] = {"ADDR", "BASE", "BYTOFF", "JSR", "TLSGD", "TLSLDM", "JSRDIRECT"};
      // The unsigned compare also turns away negative addends, which become huge values, so uses
      // is indexed with 0 to 6 and nothing else. An addend of 3 prints " (JSR)".
      if (uint64_t(r.r_addend) <= 6) printf(" (%s)", uses[r.r_addend]);
      else {
        printf(" ");
        printf(_("<unknown addend: %lx>"), (unsigned long)r.r_addend);
        ok = false;
      }
      // Here the addend is a usage code rather than an offset, so the symbol and addend columns
      // are skipped.
      done = true;
    }
    if (!done) {
      // Index 0 means no symbol. The padding takes the place of the value column so that the
      // addend stands under the names; a record without addends prints nothing more.
      if (symidx == 0) {
        if (is_rela) {
          printf("%*c", fs.is32 ? 12 : 20, ' ');
          print_addend(r.r_addend, "%llx", "-%llx");
        }
      } else if (!syms || symidx >= nsyms) {
        error(_(" bad symbol index: %08lx in reloc"), (unsigned long)symidx);
        ok = false;
      } else {
        const Elf_symbol& s = syms[symidx];
        int vkind = 0;
        unsigned vna = 0;
        const char* v = symbol_version_suffix(is_dynamic, strtab, strtablen, symidx, s, &vkind, &vna);
        putchar(' ');
        // For this symbol type the value column shows the symbol's name followed by "()" instead
        // of an address. W is the width of that column; with W = 8 and a 5-character name the
        // padding is 4, and a name longer than W still gets one space.
        if ((s.st_info & 0xf) == elf::STT_ZOV_IFUNC) {
          int W = fs.is32 ? 8 : 14;
          const char* nm = strtab && s.st_name != 0 && s.st_name < strtablen ? strtab + s.st_name : "??";
          int len = print_symbol(W, nm);
          if (v) printf(vkind == 2 ? "@@%s" : "@%s", v);
          printf("()%-*s", len <= W ? W + 1 - len : 1, " ");
        } else {
          print_address(s.st_value, address_full_hex);
          printf(fs.is32 ? "   " : " ");
        }
        if (s.st_name != 0) {
          if (!strtab) {
            printf(_("<string table index: %3ld>"), long(s.st_name));
          } else if (s.st_name < strtablen) {
            print_symbol(22, strtab + s.st_name);
            if (v) printf(vkind == 2 ? "@@%s" : "@%s", v);
          } else {
            error(_("<corrupt string table index: %3ld>"), long(s.st_name));
            ok = false;
          }
        } else {
          const char* sn;
          unsigned m = fs.e_machine;
          unsigned osabi = fs.ident[elf::EI_OSABI];
          if ((s.st_info & 0xf) == elf::STT_SECTION) {
            // An ordinary section index is checked twice: against e_shnum here, then against
            // section_count before fs.sections is indexed, with the name offset checked as well.
            // Reserved indexes are compared in 32-bit form, so 0xfffffff1 prints "ABS" while
            // another unmatched value prints its number.
            if (s.st_shndx < fs.e_shnum) {
              sn = !fs.string_table ? _("<no-name>")
                   : fs.sections && s.st_shndx < fs.section_count &&
                             fs.sections[s.st_shndx].sh_name < fs.string_table_length
                       ? fs.string_table + fs.sections[s.st_shndx].sh_name
                       : _("<corrupt>");
            } else if (s.st_shndx == 0xfffffff1) sn = "ABS";
            else if (s.st_shndx == 0xfffffff2) sn = "COMMON";
            else if (m == 8 && s.st_shndx == 0xffffff03) sn = "SCOMMON";
            else if (m == 8 && s.st_shndx == 0xffffff04) sn = "SUNDEF";
            else if (m == 140 && s.st_shndx == 0xffffff00) sn = "SCOMMON";
            else if ((m == 62 || m == 180 || m == 181) && s.st_shndx == 0xffffff02) sn = "LARGE_COMMON";
            else if (m == 50 && s.st_shndx == 0xffffff00 && osabi == 1) sn = "ANSI_COM";
            else if (m == 50 && s.st_shndx == 0xffffff20 && osabi == 13) sn = "VMS_SYMVEC";
            else {
              // The buffer is static because sn still points to it after this block has ended. The
              // next such symbol overwrites it, so it must be printed first.
              static char b[32];
              snprintf(b, sizeof b, "<section 0x%x>", s.st_shndx);
              sn = b;
            }
          } else {
            sn = "<null>";
          }
          print_symbol(22, sn);
        }
        if (is_rela) print_addend(r.r_addend, " + %llx", " - %llx");
      }
      if (fs.e_machine == elf::EM_SPARCV9 && name && strcmp(name, "R_SPARC_OLO10") == 0) {
        // The low word of r_info holds the type in 8 bits and a signed 24-bit extra addend above
        // it. The cast to int32_t before the shift keeps the sign: a low word of 0x1021 gives
        // 0x10, printed as " + 10".
        int64_t x = int64_t(int32_t(uint32_t(r.r_info) & 0xffffff00) >> 8);
        printf(" + %lx", (unsigned long)x);
      }
    }
    putchar('\n');
    if (!fs.is32 && fs.e_machine == elf::EM_MIPS) {
      // A 64-bit MIPS record can carry three types applied in turn. The second and third sit in
      // bits 8 to 15 and 16 to 23 of r_info, which for little-endian files holds only after the
      // reordering in read_relocs.
      unsigned t2 = (r.r_info >> 8) & 0xff, t3 = (r.r_info >> 16) & 0xff;
      printf("                    Type2: ");
      const char* n2 = t2 == 255 ? nullptr : relocation_type_name(8, t2);
      if (n2) printf("%-17.17s", n2);
      else printf(_("unrecognized: %-7lx"), (unsigned long)t2);
      printf("\n                    Type3: ");
      const char* n3 = t3 == 255 ? nullptr : relocation_type_name(8, t3);
      if (n3) printf("%-17.17s", n3);
      else printf(_("unrecognized: %-7lx"), (unsigned long)t3);
      putchar('\n');
    }
  }
  free(rels);
  return ok;
}

void show_relocation_listing() {
  if (opts.use_dynamic_info) {
    // addr and size index dynamic_info for the address and byte size of a table. rela is 1 for
    // records with addends, 0 for those without, and 2 when DT_PLTREL has to decide.
    struct Row { const char* name; unsigned addr, size; int rela; };
    static const Row rows[] = {{"REL", 17, 18, 0}, {"RELA", 7, 8, 1}, {"PLT", 23, 2, 2}};
    bool found = false;
    for (const Row& r : rows) {
      uint64_t size = fs.dynamic_info[r.size];
      if (size == 0) continue;
      found = true;
      Rel_kind kind = r.rela == 1 ? reloc_rela : reloc_rel;
      if (r.rela == 2) {
        uint64_t p = fs.dynamic_info[elf::DT_PLTREL];
        // Any other DT_PLTREL value leaves the kind unknown, and show_relocation_table then
        // chooses by machine.
        kind = p == elf::DT_RELA ? reloc_rela : p == elf::DT_REL ? reloc_rel : reloc_unknown;
      }
      printf(_("\n'%s' relocation section at offset 0x%lx contains %ld bytes:\n"), r.name,
             (unsigned long)fs.dynamic_info[r.addr], long(size));
      // Dynamic entries give addresses in the loaded image, while the reader wants a position in
      // the file.
      uint64_t off = address_to_file_offset(fs.dynamic_info[r.addr], size);
      show_relocation_table(off, size, fs.dynamic_symbols, fs.num_dynamic_syms, fs.dynamic_strings,
                            fs.dynamic_strings_length, kind, true);
    }
    if (fs.e_machine == elf::EM_IA_64 && fs.ident[elf::EI_OSABI] == 13 && show_vms_image_relocations()) found = true;
    if (!found) printf(_("\nThere are no dynamic relocations in this file.\n"));
    return;
  }
  if (fs.e_shnum == 0 || !fs.sections) {
    printf(_("\nThere are no relocations in this file.\n"));
    return;
  }
  bool found = false;
  // The symbols and names of the last symbol table read: the relocation
  // sections of an object mostly share one, and reading it again for each
  // would make the listing quadratic.  A failed read is not kept, so its
  // messages come again for each section as they would without the cache.
  unsigned syms_link = 0;
  Elf_symbol* syms = nullptr;
  uint64_t nsyms = 0;
  char* strtab = nullptr;
  uint64_t strtablen = 0;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if ((s.sh_type != elf::SHT_RELA && s.sh_type != elf::SHT_REL) || s.sh_size == 0) continue;
    printf(_("\nRelocation section "));
    if (fs.string_table) printf("'%s'", section_display_name(&s));
    else printf("%d", int(s.sh_name));
    // The count comes from the header's own sh_entsize, with a guard against dividing by zero; the
    // rows below follow the fixed record size of the class. So an sh_entsize of 0 announces 0
    // entries though rows may follow.
    printf(_(" at offset 0x%lx contains %lu entries:\n"), (unsigned long)s.sh_offset,
           (unsigned long)(s.sh_entsize ? s.sh_size / s.sh_entsize : 0));
    Rel_kind kind = s.sh_type == elf::SHT_RELA ? reloc_rela : reloc_rel;
    // Set before the symbol table is looked at, so a section whose symbols cannot be used still
    // keeps the closing "no relocations" message away.
    found = true;
    // Without a usable link the table is still printed, with no symbols: rows with symbol index 0
    // come out normally and others report a bad index. A link to a section that is not a symbol
    // table leaves just the heading.
    if (s.sh_link != 0 && s.sh_link < fs.section_count) {
      const Section& symsec = fs.sections[s.sh_link];
      if (symsec.sh_type != elf::SHT_SYMTAB && symsec.sh_type != elf::SHT_DYNSYM) continue;
      if (!syms || syms_link != s.sh_link) {
        // The names are dropped along with the symbols because they come from the string section
        // linked to that symbol table. free accepts the null pointers of the first round.
        free(syms);
        free(strtab);
        strtab = nullptr;
        strtablen = 0;
        syms = read_symbols(&symsec, &nsyms);
        syms_link = s.sh_link;
        if (!syms) continue;
      }
      // Tested apart from the symbols, so when those were kept but their string table could not be
      // read, the next section tries the strings again.
      if (!strtab && symsec.sh_link != 0 && symsec.sh_link < fs.section_count) {
        const Section& st = fs.sections[symsec.sh_link];
        strtab = reinterpret_cast<char*>(read_file_block(nullptr, st.sh_offset, 1, st.sh_size, _("string table")));
        strtablen = strtab ? st.sh_size : 0;
      }
      show_relocation_table(s.sh_offset, s.sh_size, syms, nsyms, strtab, strtablen, kind,
                            symsec.sh_type == elf::SHT_DYNSYM);
    } else {
      show_relocation_table(s.sh_offset, s.sh_size, nullptr, 0, nullptr, 0, kind, false);
    }
  }
  free(strtab);
  free(syms);
  if (!found) printf(_("\nThere are no relocations in this file.\n"));
}

bool show_syminfo_listing() {
  if (!fs.dynamic_symbols || !fs.dynamic_strings) return false;
  if (fs.dynamic_addr)
    printf(_("\nDynamic info segment at offset 0x%lx contains %d entries:\n"),
           (unsigned long)fs.dynamic_syminfo_offset, int(fs.dynamic_syminfo_nent));
  printf(_(" Num: Name                           BoundTo     Flags\n"));
  // Entry i describes dynamic symbol i, so an index past the symbol count is printed as corrupt
  // instead of being looked up.
  for (uint64_t i = 0; i < fs.dynamic_syminfo_nent; ++i) {
    printf("%4d: ", int(i));
    if (i >= fs.num_dynamic_syms) printf(_("<corrupt index>"));
    else if (fs.dynamic_symbols[i].st_name < fs.dynamic_strings_length)
      print_symbol(30, fs.dynamic_strings + fs.dynamic_symbols[i].st_name);
    else printf(_("<corrupt: %19ld>"), long(fs.dynamic_symbols[i].st_name));
    putchar(' ');
    unsigned b = fs.dynamic_syminfo[i].si_boundto;
    // Two values are reserved markers. Another nonzero value is an index into the dynamic section,
    // whose d_val is then a string offset naming the library; index and offset are both checked
    // first, and what fails is printed as a number.
    if (b == 0xfffe) printf("PARENT     ");
    else if (b == 0xffff) printf("SELF       ");
    else if (b > 0 && b < fs.dynamic_nent && fs.dynamic_strings &&
             fs.dynamic_section[b].d_val < fs.dynamic_strings_length) {
      print_symbol(10, fs.dynamic_strings + fs.dynamic_section[b].d_val);
      putchar(' ');
    } else {
      printf("%-10d ", b);
    }
    unsigned f = fs.dynamic_syminfo[i].si_flags;
    // The flags are independent bits: a value of 5 prints " DIRECT COPY".
    if (f & 1) printf(" DIRECT");
    if (f & 2) printf(" PASSTHRU");
    if (f & 4) printf(" COPY");
    if (f & 8) printf(" LAZYLOAD");
    putchar('\n');
  }
  return true;
}

// Lists the library sections found. One that cannot be read makes the result false but does not
// stop the others; a file without sections counts as success.
bool show_liblist() {
  bool ok = true;
  if (fs.e_shnum == 0 || !fs.sections) return true;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    // Checking sh_link here is what allows fs.sections to be indexed with it below.
    if (s.sh_type != elf::SHT_ZOV_LIBLIST || s.sh_link >= fs.section_count) continue;
    unsigned char* data = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("liblist section data"));
    if (!data) { ok = false; continue; }
    const Section& st = fs.sections[s.sh_link];
    char* strtab = reinterpret_cast<char*>(read_file_block(nullptr, st.sh_offset, 1, st.sh_size, _("liblist string table")));
    // The loop steps by a fixed 20 bytes, so a section declaring another entry size is refused.
    // Either buffer may be held at this point, and both are released.
    if (!strtab || s.sh_entsize != 20) {
      free(data);
      free(strtab);
      ok = false;
      continue;
    }
    uint64_t n = s.sh_size / 20;
    printf(_("\nLibrary list section '%s' contains %lu entries:\n"), section_display_name(&s), (unsigned long)n);
    puts(_("     Library              Time Stamp          Checksum   Version Flags"));
    for (uint64_t k = 0; k < n; ++k) {
      // A record is five 4-byte fields in the file's byte order: name offset, time stamp,
      // checksum, version and flags.
      const unsigned char* p = data + k * 20;
      uint64_t name = get_value(p, 4);
      time_t t = time_t(get_value(p + 4, 4));
      uint64_t checksum = get_value(p + 8, 4), version = get_value(p + 12, 4), flags = get_value(p + 16, 4);
      struct tm tmv;
      // The stamp is seconds since 1970 shown in UTC, so output does not depend on the local time
      // zone: 86400 prints 1970-01-02T00:00:00. tm_year counts from 1900 and tm_mon from 0, hence
      // the additions.
      gmtime_r(&t, &tmv);
      char timebuf[64];
      snprintf(timebuf, sizeof timebuf, "%04u-%02u-%02uT%02u:%02u:%02u", tmv.tm_year + 1900,
               tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
      printf("%3lu: ", (unsigned long)k);
      const char* nm = name < st.sh_size ? strtab + name : _("<corrupt>");
      printf(opts.wide_output ? "%-20s" : "%-20.20s", nm);
      printf(" %s %#010lx %-7ld %-7ld\n", timebuf, (unsigned long)checksum, long(version), long(flags));
    }
    free(data);
    free(strtab);
  }
  return ok;
}

}  // namespace dravo
