// Build attributes of the processors other than ARM, and the MIPS-specific
// information: ABI flags and global offset tables.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dravo.h"
#include "dwarf_display.h"

namespace dravo {

using dwarf_display::decode_leb128;

// Reads one LEB128 value at *p and moves *p past the bytes it used, which is how the attribute
// readers below step through their data. The bytes 0x81 0x01 give 129 and move *p by two.
static uint32_t read_value(const unsigned char** p, const unsigned char* end, bool* ok = nullptr) {
  unsigned len;
  uint64_t v = decode_leb128(*p, &len, false, end);
  *p += len;
  // A length of zero means nothing could be decoded. Callers that leave ok out get no sign of this
  // and print whatever value came back.
  if (ok) *ok = len > 0;
  // Only the low 32 bits survive, so an encoded 0x100000004 is reported as 4.
  return uint32_t(v);
}

static void print_choice(uint32_t v, std::initializer_list<const char*> texts) {
  if (v < texts.size()) printf("%s\n", texts.begin()[v]);
  else printf("??? (%d)\n", int(v));
}

// Reads the tag itself, then its value, and returns the position just after the attribute so that
// the caller can go on from there. Every path has to return the advanced p, or the next attribute
// would be read from the wrong byte.
const unsigned char* show_c6x_attribute(const unsigned char* p, const unsigned char* end) {
  unsigned tag = read_value(&p, end);
  switch (tag) {
    case 4: {
      printf("  Tag_ISA: ");
      uint32_t v = read_value(&p, end);
      static const char* const isa[] = {"None", "C62x", nullptr, "C67x", "C67x+", nullptr, "C64x", "C64x+", "C674x"};
      if (v < 9 && isa[v]) printf("%s\n", isa[v]);
      else printf("??? (%d)\n", int(v));
      return p;
    }
    case 6: printf("  Tag_ABI_wchar_t: "); print_choice(read_value(&p, end), {"Not used", "2 bytes", "4 bytes"}); return p;
    case 8: printf("  Tag_ABI_stack_align_needed: "); print_choice(read_value(&p, end), {"8-byte", "16-byte"}); return p;
    case 10: printf("  Tag_ABI_stack_align_preserved: "); print_choice(read_value(&p, end), {"8-byte", "16-byte"}); return p;
    case 12: printf("  Tag_ABI_DSBT: "); print_choice(read_value(&p, end), {"DSBT addressing not used", "DSBT addressing used"}); return p;
    case 14:
      printf("  Tag_ABI_PID: ");
      print_choice(read_value(&p, end), {"Data addressing position-dependent",
                                         "Data addressing position-independent, GOT near DP",
                                         "Data addressing position-independent, GOT far from DP"});
      return p;
    case 16:
      printf("  Tag_ABI_PIC: ");
      print_choice(read_value(&p, end), {"Code addressing position-dependent", "Code addressing position-independent"});
      return p;
    case 18: printf("  Tag_ABI_array_object_alignment: "); print_choice(read_value(&p, end), {"8-byte", "4-byte", "16-byte"}); return p;
    case 20: printf("  Tag_ABI_array_object_align_expected: "); print_choice(read_value(&p, end), {"8-byte", "4-byte", "16-byte"}); return p;
    // This attribute has two parts: a LEB128 flag followed by a NUL-terminated vendor string.
    case 32: {
      printf("  Tag_ABI_compatibility: ");
      uint32_t flag = read_value(&p, end);
      printf(_("flag = %d, vendor = "), int(flag));
      // The scan leaves out the last byte, so skipping n + 1 bytes can never pass end. With 5
      // bytes left and no NUL among the first 4, n is 4 and p lands exactly on end. Fewer than two
      // bytes cannot be handled this way and count as corrupt.
      if (end - p >= 2) {
        size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(end - p - 1));
        // The copy supplies a terminator, which the scanned range may lack.
        std::string s(reinterpret_cast<const char*>(p), n);
        print_symbol(int(end - p - 1), s.c_str());
        p += n + 1;
      } else {
        printf(_("<corrupt>"));
        // Going to end leaves nothing behind that could be taken for another attribute.
        p = end;
      }
      putchar('\n');
      return p;
    }
    // The label is already out, so -1 is passed in place of the tag number.
    case 67: printf("  Tag_ABI_conformance: "); return display_tag_value(-1, p, end);
  }
  return display_tag_value(int(tag), p, end);
}

// Reads its own tag, like the C6x reader, but decodes unlisted tags here instead of handing them
// to display_tag_value.
const unsigned char* display_msp430x_attribute(const unsigned char* p, const unsigned char* end) {
  unsigned tag = read_value(&p, end);
  switch (tag) {
    case 4: printf("  Tag_ISA: "); print_choice(read_value(&p, end), {"None", "MSP430", "MSP430X"}); return p;
    case 6: printf("  Tag_Code_Model: "); print_choice(read_value(&p, end), {"None", "Small", "Large"}); return p;
    case 8: printf("  Tag_Data_Model: "); print_choice(read_value(&p, end), {"None", "Small", "Large", "Restricted Large"}); return p;
  }
  printf("  <unknown tag %d>: ", int(tag));
  // The parity of an unlisted tag gives the form of its value: odd means a string, even means a
  // LEB128 number. This lets p move past attributes whose meaning is not known here.
  if (tag & 1) {
    putchar('"');
    // Same bound as for the C6x vendor string: the last byte is not scanned, so p += n + 1 stays
    // within end.
    if (end - p >= 2) {
      size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(end - p - 1));
      std::string s(reinterpret_cast<const char*>(p), n);
      print_symbol(int(end - p - 1), s.c_str());
      p += n + 1;
    } else {
      printf(_("<corrupt>"));
      p = end;
    }
    printf("\"\n");
  } else {
    uint32_t v = read_value(&p, end);
    printf("%d (0x%x)\n", int(v), v);
  }
  return p;
}

// Reads its own tag and returns the position after the value. Numeric values go through the value
// lambda, while the string-like tags 7, 16 and 17 are left to display_tag_value.
const unsigned char* show_arc_attribute(const unsigned char* p, const unsigned char* end) {
  unsigned tag = read_value(&p, end);
  // Captures p by reference, so a call consumes input. Call it once per attribute and keep the
  // result in a variable if it is needed twice, as the cases with a table do.
  auto value = [&]() { return read_value(&p, end); };
  switch (tag) {
    case 4: {
      printf("  Tag_ARC_PCS_config: ");
      uint32_t v = value();
      static const char* const t[] = {"Absent/Non standard", "Bare metal/mwdt", "Bare metal/newlib", "Linux/uclibc", "Linux/zeruv"};
      printf("%s\n", v < 5 ? t[v] : "Unknown");
      return p;
    }
    case 5: {
      printf("  Tag_ARC_CPU_base: ");
      uint32_t v = value();
      // Entry 0 is null and must not reach printf; the v >= 1 test below keeps it out, and 0
      // prints as "Absent".
      static const char* const t[] = {nullptr, "ARC6xx", "ARC7xx", "ARCEM", "ARCHS"};
      printf("%s\n", v >= 1 && v <= 4 ? t[v] : "Absent");
      return p;
    }
    case 6: {
      printf("  Tag_ARC_CPU_variation: ");
      uint32_t v = value();
      // Zero is absent, 1 to 15 name a core by number, and anything higher is unknown.
      if (v == 0) printf("Absent\n");
      else if (v <= 15) printf("Core%d\n", int(v));
      else printf("Unknown\n");
      return p;
    }
    case 7: printf("  Tag_ARC_CPU_name: "); return display_tag_value(-1, p, end);
    case 8: printf("  Tag_ARC_ABI_rf16: %s\n", value() ? "yes" : "no"); return p;
    case 9: printf("  Tag_ARC_ABI_osver: v%d\n", int(value())); return p;
    case 10:
    // The two tags share one set of value texts and differ only in the label.
    case 11: {
      printf(tag == 10 ? "  Tag_ARC_ABI_sda: " : "  Tag_ARC_ABI_pic: ");
      uint32_t v = value();
      printf("%s\n", v == 0 ? "Absent" : v == 1 ? "MWDT" : v == 2 ? "ZOV" : "Unknown");
      return p;
    }
    case 12: printf("  Tag_ARC_ABI_tls: %s\n", value() ? "r25" : "none"); return p;
    case 13: printf("  Tag_ARC_ABI_enumsize: %s\n", value() ? "default" : "smallest"); return p;
    case 14: printf("  Tag_ARC_ABI_exceptions: %s\n", value() ? "OPTFP" : "default"); return p;
    case 15: printf("  Tag_ARC_ABI_double_size: %d\n", int(value())); return p;
    case 16: printf("  Tag_ARC_ISA_config: "); return display_tag_value(-1, p, end);
    case 17: printf("  Tag_ARC_ISA_apex: "); return display_tag_value(-1, p, end);
    case 18: printf("  Tag_ARC_ISA_mpy_option: %d\n", int(value())); return p;
  }
  // Only the parity of the tag is passed on, so tag 19 arrives as 1 and tag 20 as 0.
  return display_tag_value(int(tag & 1), p, end);
}

// Unlike the readers above, this one is given a tag that has already been read, and p points at
// the value.
const unsigned char* show_ppc_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end) {
  // Leaving early for other tags is what lets the last branch of the conditionals below stand for
  // tag 12 without testing it.
  if (tag != 4 && tag != 8 && tag != 12) return display_tag_value(int(tag & 1), p, end);
  printf(tag == 4 ? "  Tag_ZOV_Power_ABI_FP: " : tag == 8 ? "  Tag_ZOV_Power_ABI_Vector: "
                                                          : "  Tag_ZOV_Power_ABI_Struct_Return: ");
  bool ok;
  uint32_t v = read_value(&p, end, &ok);
  // Without this check a value that could not be read would be printed as if the object had stated
  // it.
  if (!ok) {
    printf(_("<corrupt>\n"));
    return p;
  }
  if (tag == 4) {
    // A value with bits beyond the known fields is shown raw first, and its low bits are still
    // decoded afterwards.
    if (v > 15) printf("(%#x), ", v);
    static const char* const f[] = {"unspecified hard/soft float, ", "hard float, ", "soft float, ",
                                    "single-precision hard float, "};
    static const char* const l[] = {"unspecified long double\n", "128-bit IBM long double\n",
                                    "64-bit long double\n", "128-bit IEEE long double\n"};
    // Bits 0-1 pick the float kind and bits 2-3 the long double format. For 10, 10 & 3 is 2 (soft
    // float) and (10 & 0xc) >> 2 is 2 (64-bit long double). The masks keep both indexes inside
    // their four-entry tables.
    printf("%s%s", f[v & 3], l[(v & 0xc) >> 2]);
  } else if (tag == 8) {
    if (v > 3) printf("(%#x), ", v);
    static const char* const t[] = {"unspecified\n", "generic\n", "AltiVec\n", "SPE\n"};
    printf("%s", t[v & 3]);
  } else {
    if (v > 2) printf("(%#x), ", v);
    static const char* const t[] = {"unspecified\n", "r3/r4\n", "memory\n", "???\n"};
    printf("%s", t[v & 3]);
  }
  return p;
}

// The value of either tag is a bit mask, printed as names joined by "|". The tag selects which
// table names the bits.
const unsigned char* show_sparc_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end) {
  if (tag != 4 && tag != 8) return display_tag_value(int(tag), p, end);
  // The index is the bit number, and null marks a bit without a name. Both tables must keep 17
  // entries, because one loop with that bound serves them both.
  static const char* const caps[] = {"mul32", "div32", "fsmuld", "v8plus", "popc", "vis", "vis2",
                                     "ASIBlkInit", "fmaf", nullptr, "vis3", "hpc", "random", "trans",
                                     "fjfmau", "ima", "cspare"};
  static const char* const caps2[] = {"fjathplus", "vis3b", "adp", "sparc5", "mwait", "xmpmul", "xmont2",
                                      "nsec", nullptr, nullptr, nullptr, nullptr, "fjathhpc", "fjdes",
                                      nullptr, nullptr, "fjaes"};
  printf(tag == 4 ? "  Tag_ZOV_Sparc_HWCAPS: " : "  Tag_ZOV_Sparc_HWCAPS2: ");
  uint32_t v = read_value(&p, end);
  const char* const* names = tag == 4 ? caps : caps2;
  if (v == 0) printf("0");
  // Decides whether a separator is due. For tag 4, the value 5 has bits 0 and 2 set and prints
  // "mul32|fsmuld".
  bool first = true;
  for (unsigned b = 0; b < 17; ++b)
    if ((v & (1u << b)) && names[b]) {
      printf(first ? "%s" : "|%s", names[b]);
      first = false;
    }
  putchar('\n');
  return p;
}

// Takes a tag that has already been read; only tag 8 has texts of its own here.
const unsigned char* show_s390_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end) {
  if (tag != 8) return display_tag_value(int(tag & 1), p, end);
  printf("  Tag_ZOV_S390_ABI_Vector: ");
  print_choice(read_value(&p, end), {"any", "software", "hardware"});
  return p;
}

// Shared by the ABI_FP attribute and by byte 7 of the ABI flags record, which are printed with the
// same numbering. Changing the list changes both displays.
static void show_mips_fp_abi_text(uint32_t v) {
  print_choice(v, {"Hard or soft float", "Hard float (double precision)", "Hard float (single precision)",
                   "Soft float", "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)",
                   "Hard float (32-bit CPU, Any FPU)", "Hard float (32-bit CPU, 64-bit FPU)",
                   "Hard float compat (32-bit CPU, 64-bit FPU)", "NaN 2008 compatibility"});
}

// Passed to process_attributes as a callback by show_mips_specific, so its signature has to match
// what that function expects. It returns the position after the value.
static const unsigned char* show_mips_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end) {
  if (tag == 4) {
    printf("  Tag_ZOV_MIPS_ABI_FP: ");
    show_mips_fp_abi_text(read_value(&p, end));
    return p;
  }
  if (tag == 8) {
    printf("  Tag_ZOV_MIPS_ABI_MSA: ");
    print_choice(read_value(&p, end), {"Any MSA or not", "128-bit MSA"});
    return p;
  }
  return display_tag_value(int(tag & 1), p, end);
}

// ---------------------------------------------------------------- MIPS

static uint64_t show_mips_got_slot(const unsigned char* data, uint64_t table, uint64_t entry,
                                   const unsigned char* data_end) {
  // Prints one slot of A bytes without ending the line, so that the caller can add a purpose or a
  // symbol. Here table is the address that data[0] corresponds to. The result is the address of
  // the next slot, or all ones if the slot does not fit in the data; loops must stop on that
  // value.
  unsigned A = fs.is32 ? 4 : 8;
  printf("  ");
  print_address(entry, address_full_hex);
  putchar(' ');
  // The gp value lies 0x7ff0 above the table start, so the first slot shows as -32752(gp). From
  // offset 0xfff0 the distance would be 32768, too large for a signed 16-bit displacement, and ten
  // blanks hold the column instead.
  if (entry < table + 0xfff0) printf("%6d(gp)", int(entry - table - 0x7ff0));
  else printf("%10s", "");
  putchar(' ');
  if (data) {
    const unsigned char* e = data + (entry - table);
    // Compares the bytes that remain with the slot size, so a slot that is only partly present is
    // refused too.
    if (e > data_end || uint64_t(data_end - e) < A) {
      warn(_("MIPS GOT entry extends beyond the end of available data\n"));
      printf("%*s", A * 2, _("<corrupt>"));
      return ~uint64_t(0);
    }
    print_address(get_value(e, A), address_full_hex);
  } else {
    printf("%*s", A * 2, _("<unknown>"));
  }
  return entry + A;
}

// Needs all 24 bytes of the record at d, since the last field read covers bytes 20 to 23. The
// caller checks the section size first. Fields wider than a byte go through get_value.
static void print_abiflags(const unsigned char* d) {
  // Turns a register size code into bits: 1 gives 32, 2 gives 64, 3 gives 128, and unknown codes
  // give -1.
  auto size = [](unsigned c) { return c == 0 ? 0 : c == 1 ? 32 : c == 2 ? 64 : c == 3 ? 128 : -1; };
  printf("\nMIPS ABI Flags Version: %d\n", int(get_value(d, 2)));
  printf("\nISA: MIPS%d", int(d[2]));
  // The revision is printed only above 1, so level 32 with revision 2 reads "MIPS32r2" and with
  // revision 1 just "MIPS32".
  if (d[3] > 1) printf("r%d", int(d[3]));
  printf("\nGPR size: %d", size(d[4]));
  printf("\nCPR1 size: %d", size(d[5]));
  printf("\nCPR2 size: %d", size(d[6]));
  printf("\nFP ABI: ");
  show_mips_fp_abi_text(d[7]);
  uint32_t ext = uint32_t(get_value(d + 8, 4)), ases = uint32_t(get_value(d + 12, 4));
  // Indexed by the extension number. Entry 0 is null because zero is handled before the lookup,
  // and the bound of 21 below must follow the length of this table.
  static const char* const exts[] = {
      nullptr, "RMI XLR", "Cavium Networks Octeon2", "Cavium Networks OcteonP", "Loongson 3A",
      "Cavium Networks Octeon", "Toshiba R5900", "MIPS R4650", "LSI R4010", "NEC VR4100",
      "Toshiba R3900", "MIPS R10000", "Broadcom SB-1", "NEC VR4111/VR4181", "NEC VR4120",
      "NEC VR5400", "NEC VR5500", "ST Microelectronics Loongson 2E",
      "ST Microelectronics Loongson 2F", "Cavium Networks Octeon3", "Imagination interAptiv MR2"};
  printf("ISA Extension: ");
  if (ext == 0) printf(_("None"));
  else if (ext < 21) printf("%s", exts[ext]);
  else printf("%s (%d)", _("Unknown"), int(ext));
  printf("\nASEs:");
  struct Ase { uint32_t bit; const char* name; };
  // Printed in list order, not bit order, which keeps the DSP revisions together.
  static const Ase list[] = {{0x1, "DSP ASE"}, {0x2, "DSP R2 ASE"}, {0x2000, "DSP R3 ASE"},
                             {0x4, "Enhanced VA Scheme"}, {0x8, "MCU (MicroController) ASE"},
                             {0x10, "MDMX ASE"}, {0x20, "MIPS-3D ASE"}, {0x40, "MT ASE"},
                             {0x80, "SmartMIPS ASE"}, {0x100, "VZ ASE"}, {0x200, "MSA ASE"},
                             {0x400, "MIPS16 ASE"}, {0x800, "MICROMIPS ASE"}, {0x1000, "XPA ASE"},
                             {0x4000, "MIPS16e2 ASE"}};
  for (const Ase& a : list)
    if (ases & a.bit) printf("\n\t%s", a.name);
  if (ases == 0) printf("\n\t%s", _("None"));
  // The mask covers the bits from 15 up, exactly those missing from the list, which uses bits 0 to
  // 14. Naming a further bit in the list means removing it from this mask as well.
  if (ases & 0xffff8000u) printf("\n\t%s (%x)", _("Unknown"), ases & 0xffff8000u);
  printf("\nFLAGS 1: %8.8lx", (unsigned long)get_value(d + 16, 4));
  printf("\nFLAGS 2: %8.8lx", (unsigned long)get_value(d + 20, 4));
  putchar('\n');
}

// Prints the attributes and the ABI flags, then takes one of two routes. Without a dynamic section
// it shows the GOT found by section name; otherwise it collects addresses and counts from the
// dynamic entries and prints the tables they describe. Some failures only clear ok and go on,
// while others return false at once and skip the later tables.
bool show_mips_specific() {
  bool ok = process_attributes(nullptr, elf::SHT_ZOV_ATTRIBUTES, nullptr, show_mips_zov_attribute);
  if (const Section* s = lookup_section_named(".MIPS.abiflags")) {
    // print_abiflags reads a fixed 24 bytes, so no other size is accepted. A bad size is reported,
    // but the GOT output still follows.
    if (s->sh_size != 24) {
      error(_("Corrupt MIPS ABI Flags section.\n"));
      ok = false;
    } else if (unsigned char* d = read_file_block(nullptr, s->sh_offset, 1, 24, _("MIPS ABI Flags section"))) {
      print_abiflags(d);
      free(d);
    }
  }
  unsigned A = fs.is32 ? 4 : 8;
  if (!fs.dynamic_section) {
    const Section* got = lookup_section_named(".got");
    if (!got) return ok;
    unsigned char* data = read_file_block(nullptr, got->sh_offset, 1, got->sh_size, _("Global Offset Table data"));
    // The heading and gp value need only the section header, so they appear even if the contents
    // could not be read.
    printf(_("\nStatic GOT:\n"));
    printf(_(" Canonical gp value: "));
    print_address(got->sh_addr + 0x7ff0, address_full_hex);
    printf("\n\n");
    if (!data) return ok;
    const unsigned char* data_end = data + got->sh_size;
    uint64_t table = got->sh_addr, entry = table, end = table + got->sh_size;
    // A first slot of zero marks the reserved entries. If it is not zero, the reserved heading is
    // left out and the whole table is listed as local entries.
    if (got->sh_size >= A && get_value(data, A) == 0) {
      printf(_(" Reserved entries:\n"));
      printf(_("  %*s %10s %*s\n"), A * 2, _("Address"), _("Access"), A * 2, _("Value"));
      entry = show_mips_got_slot(data, table, entry, data_end);
      putchar('\n');
      // The second slot is reserved too only when its top bit is set: the shift is 31 for 4-byte
      // slots and 63 for 8-byte ones. The range test has to come first, as it guards the read at
      // data + A.
      if (entry != ~uint64_t(0) && entry + A <= end && (get_value(data + A, A) >> (8 * A - 1))) {
        entry = show_mips_got_slot(data, table, entry, data_end);
        putchar('\n');
      }
      putchar('\n');
    }
    if (entry != ~uint64_t(0) && entry < end) {
      printf(_(" Local entries:\n"));
      printf(_("  %*s %10s %*s\n"), A * 2, _("Address"), _("Access"), A * 2, _("Value"));
      // entry carries on from the reserved slots, so no slot is printed twice.
      while (entry != ~uint64_t(0) && entry < end) {
        entry = show_mips_got_slot(data, table, entry, data_end);
        putchar('\n');
      }
      putchar('\n');
    }
    free(data);
    return ok;
  }
  // Zero stands for "no such entry" in all of these, and the blocks below test for it before using
  // an address or count.
  uint64_t pltgot = 0, local_gotno = 0, symtabno = 0, gotsym = 0;
  uint64_t pltrelsz = 0, pltrel = 0, jmprel = 0, mips_pltgot = 0;
  uint64_t conflicts_off = 0, conflictsno = 0, liblist_off = 0, liblistno = 0, options_off = 0;
  for (uint64_t i = 0; i < fs.dynamic_nent; ++i) {
    const Dyn_entry& d = fs.dynamic_section[i];
    // A zero tag ends the dynamic array; entries after it are ignored.
    if (d.d_tag == 0) break;
    switch (d.d_tag) {
      case 2: pltrelsz = d.d_val; break;
      case 3: pltgot = d.d_val; break;
      case 20: pltrel = d.d_val; break;
      case 23: jmprel = d.d_val; break;
      case 0x70000008: conflicts_off = address_to_file_offset(d.d_val, conflictsno * 4); break;
      case 0x70000009: liblist_off = address_to_file_offset(d.d_val, liblistno * 20); break;
      case 0x7000000a: local_gotno = d.d_val; break;
      case 0x7000000b: conflictsno = d.d_val; break;
      case 0x70000010: liblistno = d.d_val; break;
      case 0x70000011: symtabno = d.d_val; break;
      case 0x70000013: gotsym = d.d_val; break;
      case 0x70000029: options_off = address_to_file_offset(d.d_val, 0); break;
      case 0x70000032: mips_pltgot = d.d_val; break;
    }
  }
  // Checks the name offset against the string table before use, and prints the offset itself when
  // it is out of range or there is no table.
  auto dynamic_name = [](uint32_t st_name, int width) {
    if (fs.dynamic_strings && st_name < fs.dynamic_strings_length) print_symbol(width, fs.dynamic_strings + st_name);
    else printf(_("<corrupt: %14ld>"), long(st_name));
  };
  // Unlike the tables further down, this one appears only when the dynamic section was asked for.
  if (liblist_off && liblistno && opts.want_dynamic) {
    // Dividing the bound by the record size avoids a multiplication that could wrap for a huge
    // count. An excessive count then takes the same path as a failed read.
    unsigned char* d = liblistno > fs.read_bound / 20 ? nullptr
                       : read_file_block(nullptr, liblist_off, 20, liblistno, _("liblist section data"));
    if (!d) {
      ok = false;
    } else {
      printf(_("\nSection '.liblist' contains %lu entries:\n"), (unsigned long)liblistno);
      printf(_("     Library              Time Stamp          Checksum   Version Flags\n"));
      for (uint64_t k = 0; k < liblistno; ++k) {
        // A record has five 4-byte fields: name offset, time stamp, checksum, version and flags,
        // at offsets 0, 4, 8, 12 and 16.
        const unsigned char* e = d + 20 * k;
        uint32_t name = uint32_t(get_value(e, 4));
        time_t t = time_t(get_value(e + 4, 4));
        struct tm tmv;
        // UTC keeps the output independent of the local time zone. tm_year counts from 1900 and
        // tm_mon from 0, hence the additions below.
        gmtime_r(&t, &tmv);
        char stamp[64];
        snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(tmv.tm_year + 1900),
                 unsigned(tmv.tm_mon + 1), unsigned(tmv.tm_mday), unsigned(tmv.tm_hour), unsigned(tmv.tm_min),
                 unsigned(tmv.tm_sec));
        printf("%3lu: ", (unsigned long)k);
        if (fs.dynamic_strings && name < fs.dynamic_strings_length) print_symbol(20, fs.dynamic_strings + name);
        else printf(_("<corrupt: %9ld>"), long(name));
        printf(" %s %#10lx %-7ld", stamp, (unsigned long)get_value(e + 8, 4), long(get_value(e + 12, 4)));
        uint32_t flags = uint32_t(get_value(e + 16, 4));
        if (flags == 0) {
          printf(_(" NONE"));
        } else {
          static const char* const names[] = {" EXACT_MATCH", " IGNORE_INT_VER", " REQUIRE_MINOR",
                                              " EXPORTS", " DELAY_LOAD", " DELTA"};
          for (unsigned b = 0; b < 6; ++b)
            if (flags & (1u << b)) printf("%s", names[b]);
          // Bits without a name are shown as one hex number, so flags of 0x41 print " EXACT_MATCH
          // 0x40".
          if (flags & ~0x3fu) printf(" %#x", flags & ~0x3fu);
        }
        putchar('\n');
      }
      free(d);
    }
  }
  if (options_off) {
    const Section* sect = nullptr;
    // The !sect condition ends the search at the first matching section. Its size is needed
    // because the dynamic entry gives only an address.
    for (unsigned i = 0; i < fs.section_count && !sect; ++i)
      if (fs.sections[i].sh_type == elf::SHT_MIPS_OPTIONS) sect = &fs.sections[i];
    if (!sect) {
      error(_("No MIPS_OPTIONS header found\n"));
      return false;
    }
    unsigned char* d = read_file_block(nullptr, options_off, 1, sect->sh_size, _("options"));
    if (!d) {
      ok = false;
    } else {
      uint64_t count = 0;
      // First of two passes: it counts the options for the heading and checks every size, so the
      // second pass can advance without checking again. Sizes below 8 are refused because the
      // header alone takes 8 bytes, and a size of 0 would keep the loop in place forever.
      for (uint64_t off = 0; off + 8 <= sect->sh_size; ++count) {
        unsigned size = d[off + 1];
        if (size < 8 || off + size > sect->sh_size) {
          error(_("Invalid size (%u) for MIPS option\n"), size);
          free(d);
          return false;
        }
        off += size;
      }
      printf(_("\nSection '%s' contains %d entries:\n"), section_display_name(sect), int(count));
      for (uint64_t off = 0; off + 8 <= sect->sh_size;) {
        const unsigned char* o = d + off;
        unsigned kind = o[0], size = o[1];
        unsigned section = unsigned(get_value(o + 2, 2));
        uint32_t info = uint32_t(get_value(o + 4, 4));
        const unsigned char* data = o + 8;
        // Stays true unless the case has decoded the payload itself, as kind 1 does.
        bool dump_data = true;
        switch (kind) {
          case 0: printf(" NULL       %d %lx", int(section), (unsigned long)info); break;
          case 1:
            printf(" REGINFO    ");
            // The two layouts differ in where the fields lie. For EM_MIPS the CPR masks start at
            // byte 4 and a 4-byte GP is at 20; otherwise the masks start at 8 and an 8-byte GP is
            // at 24.
            if (fs.e_machine == elf::EM_MIPS) {
              printf("GPR %08lx  GP 0x%lx\n", (unsigned long)get_value(data, 4), (unsigned long)get_value(data + 20, 4));
              printf("            CPR0 %08lx  CPR1 %08lx  CPR2 %08lx  CPR3 %08lx\n", (unsigned long)get_value(data + 4, 4),
                     (unsigned long)get_value(data + 8, 4), (unsigned long)get_value(data + 12, 4),
                     (unsigned long)get_value(data + 16, 4));
            } else {
              printf("GPR %08lx  GP 0x", (unsigned long)get_value(data, 4));
              printf("%016llx\n", (unsigned long long)get_value(data + 24, 8));
              printf("            CPR0 %08lx  CPR1 %08lx  CPR2 %08lx  CPR3 %08lx\n", (unsigned long)get_value(data + 8, 4),
                     (unsigned long)get_value(data + 12, 4), (unsigned long)get_value(data + 16, 4),
                     (unsigned long)get_value(data + 20, 4));
            }
            dump_data = false;
            break;
          case 2: {
            printf(" EXCEPTIONS fpe_min(");
            static const char* const fpe[] = {"INEX", "UFLO", "OFLO", "DIV0", "INVAL"};
            // Prints the names of the set bits joined by "|", or "0" for none. An info of 0x304
            // gives fpe_min(OFLO) from its low five bits and fpe_max(INEX|UFLO) from bits 8 to 12.
            auto bits = [&](unsigned v) {
              if (v == 0) { printf("0"); return; }
              bool first = true;
              for (unsigned b = 0; b < 5; ++b)
                if (v & (1u << b)) { printf(first ? "%s" : "|%s", fpe[b]); first = false; }
            };
            bits(info & 0x1f);
            printf(") fpe_max(");
            bits((info >> 8) & 0x1f);
            printf(")");
            if (info & 0x10000) printf(" PAGE0");
            if (info & 0x20000) printf(" SMM");
            if (info & 0x40000) printf(" FPDBUG");
            if (info & 0x80000) printf(" DISMISS");
            break;
          }
          case 3:
            printf(" PAD       ");
            if (info & 1) printf(" PREFIX");
            if (info & 2) printf(" POSTFIX");
            if (info & 4) printf(" SYMBOL");
            break;
          case 4:
            printf(" HWPATCH   ");
            if (info & 1) printf(" R4KEOP");
            if (info & 2) printf(" R8KPFETCH");
            if (info & 4) printf(" R5KEOP");
            if (info & 8) printf(" R5KCVTL");
            break;
          case 5: printf(" FILL       "); break;
          case 6: printf(" TAGS       "); break;
          case 7:
          case 8:
            printf(kind == 7 ? " HWAND     " : " HWOR      ");
            if (info & 1) printf(" R4KEOP_CHECKED");
            if (info & 2) printf(" R4KEOP_CLEAN");
            break;
          // info packs two 16-bit numbers, the low half being printed first.
          case 9: printf(" GP_GROUP  %#06lx  self-contained %#06lx", (unsigned long)(info & 0xffff), (unsigned long)(info >> 16)); break;
          case 10: printf(" IDENT     %#06lx  self-contained %#06lx", (unsigned long)(info & 0xffff), (unsigned long)(info >> 16)); break;
          default: printf(" %3d ???     %d %lx", int(kind), int(section), (unsigned long)info);
        }
        if (dump_data) {
          // Starts after the 8-byte header. Unprintable bytes become three octal digits, so 0x0a
          // shows as \012; an option of size 8 has no payload and just ends the line.
          for (unsigned k = 8; k < size; ++k) {
            unsigned char c = o[k];
            if (c >= 0x20 && c < 0x7f) putchar(c);
            else printf("\\%03o", c);
          }
          putchar('\n');
        }
        off += size;
      }
      free(d);
    }
  }
  if (conflicts_off && conflictsno) {
    // The entries are indexes into the dynamic symbols, so without that table there is nothing to
    // resolve them against.
    if (!fs.dynamic_symbols) {
      error(_("conflict list found without a dynamic symbol table\n"));
      return false;
    }
    if (conflictsno * 4 > fs.read_bound) {
      error(_("Overlarge number of conflicts detected: %lx\n"), (unsigned long)conflictsno);
      return false;
    }
    unsigned char* d = read_file_block(nullptr, conflicts_off, A, conflictsno, _("conflict"));
    if (!d) return false;
    printf(_("\nSection '.conflict' contains %lu entries:\n"), (unsigned long)conflictsno);
    puts(_("  Num:    Index       Value  Name"));
    for (uint64_t k = 0; k < conflictsno; ++k) {
      uint64_t idx = get_value(d + A * k, A);
      printf("%5lu: %8lu  ", (unsigned long)k, (unsigned long)idx);
      // The index comes from the file and must be checked before it is used on the symbol array.
      if (idx < fs.num_dynamic_syms) {
        print_address(fs.dynamic_symbols[idx].st_value, address_full_hex_prefixed);
        putchar(' ');
        dynamic_name(fs.dynamic_symbols[idx].st_name, 25);
      } else {
        printf(_("<corrupt symbol index>"));
      }
      putchar('\n');
    }
    free(d);
  }
  if (pltgot && local_gotno) {
    // Has to precede the subtraction symtabno - gotsym, which would wrap to a huge count.
    if (gotsym > symtabno) {
      error(_("The GOT symbol offset (%lu) is greater than the symbol table size (%lu)\n"), (unsigned long)gotsym,
            (unsigned long)symtabno);
      return false;
    }
    // The table holds local_gotno local slots, the reserved ones included, followed by one slot
    // for each dynamic symbol from gotsym on. With 4-byte slots, 5 local entries, gotsym 10 and
    // symtabno 13, local_end is pltgot + 20 and global_end is pltgot + 32.
    uint64_t local_end = pltgot + local_gotno * A;
    uint64_t global_end = local_end + (symtabno - gotsym) * A;
    // The division tests the local part without overflowing itself, and a global_end below
    // local_end shows that the sum wrapped.
    if (local_gotno > (~uint64_t(0) - pltgot) / A || global_end < local_end) {
      error(_("Too many GOT symbols: %lu\n"), (unsigned long)symtabno);
      return false;
    }
    uint64_t off = address_to_file_offset(pltgot, global_end - pltgot);
    unsigned char* data = read_file_block(nullptr, off, global_end - pltgot, 1, _("Global Offset Table data"));
    const unsigned char* data_end = data ? data + (global_end - pltgot) : nullptr;
    printf(_("\nPrimary GOT:\n"));
    printf(_(" Canonical gp value: "));
    print_address(pltgot + 0x7ff0, address_full_hex);
    printf("\n\n");
    printf(_(" Reserved entries:\n"));
    printf(_("  %*s %10s %*s Purpose\n"), A * 2, _("Address"), _("Access"), A * 2, _("Initial"));
    // The first slot is printed even without data, with "<unknown>" as its contents.
    uint64_t entry = show_mips_got_slot(data, pltgot, pltgot, data_end);
    printf(_(" Lazy resolver\n"));
    // The code from here on reads data directly, so it must not be reached with null. This return
    // also leaves out the PLT GOT.
    if (!data) {
      putchar('\n');
      return ok;
    }
    // As in the static table, a set top bit marks the second slot as reserved. The range test
    // keeps the read inside the block.
    if (entry != ~uint64_t(0) && entry + A <= global_end && (get_value(data + (entry - pltgot), A) >> (8 * A - 1))) {
      entry = show_mips_got_slot(data, pltgot, entry, data_end);
      printf(_(" Module pointer (Ovek extension)\n"));
    }
    putchar('\n');
    if (entry != ~uint64_t(0) && entry < local_end) {
      printf(_(" Local entries:\n"));
      printf("  %*s %10s %*s\n", A * 2, _("Address"), _("Access"), A * 2, _("Initial"));
      // Stops at local_end or at the first slot that cannot be read; in the second case the global
      // entries are skipped as well.
      while (entry != ~uint64_t(0) && entry < local_end) {
        entry = show_mips_got_slot(data, pltgot, entry, data_end);
        putchar('\n');
      }
      putchar('\n');
    }
    if (entry != ~uint64_t(0) && gotsym < symtabno) {
      printf(_(" Global entries:\n"));
      printf("  %*s %10s %*s %*s %-7s %3s %s\n", A * 2, _("Address"), _("Access"), A * 2, _("Initial"), A * 2,
             _("Sym.Val."), _("Type"), _("Ndx"), _("Name"));
      // The symbol index and the slot address advance together, so slot n of the global part
      // belongs to symbol gotsym + n. Skipping a slot or symbol here would shift all later names.
      for (uint64_t i = gotsym; i < symtabno && entry != ~uint64_t(0); ++i) {
        entry = show_mips_got_slot(data, pltgot, entry, data_end);
        putchar(' ');
        if (!fs.dynamic_symbols) {
          printf(_("<no dynamic symbols>"));
        } else if (i < fs.num_dynamic_syms) {
          const Elf_symbol& s = fs.dynamic_symbols[i];
          print_address(s.st_value, address_full_hex);
          printf(" %-7s %3s ", symbol_type_text(s.st_info & 0xf), section_index_text(s.st_shndx));
          if (fs.dynamic_strings && s.st_name < fs.dynamic_strings_length)
            print_symbol(fs.is32 ? 27 : 83, fs.dynamic_strings + s.st_name);
          else printf(_("<corrupt: %14ld>"), long(s.st_name));
        } else {
          printf(_("<symbol index %lu exceeds number of dynamic symbols>"), (unsigned long)i);
        }
        putchar('\n');
      }
      putchar('\n');
    }
    free(data);
  }
  // All four dynamic entries are needed: the relocations name the symbols, and mips_pltgot locates
  // the slots.
  if (jmprel && mips_pltgot && pltrel && pltrelsz) {
    Elf_reloc* rels;
    uint64_t nrels;
    uint64_t off = address_to_file_offset(jmprel, pltrelsz);
    // pltrel says whether the records have the RELA or the REL form. The array that comes back in
    // rels is released in this function, on the failure path below too.
    if (!(pltrel == elf::DT_RELA ? read_rela_entries(off, pltrelsz, &rels, &nrels)
                                 : read_rel_entries(off, pltrelsz, &rels, &nrels)))
      return false;
    // Two reserved slots come before one slot for each relocation, so 10 relocations with 4-byte
    // slots need 48 bytes.
    uint64_t bytes = (nrels + 2) * A;
    unsigned char* data = read_file_block(nullptr, address_to_file_offset(mips_pltgot, bytes), bytes, 1,
                                          _("Procedure Linkage Table data"));
    if (!data) {
      free(rels);
      return false;
    }
    // Prints a slot and returns the address of the next one. It does no range check and relies on
    // being called exactly nrels + 2 times, the number of slots that bytes was computed for.
    auto slot = [&](uint64_t entry) {
      printf("  ");
      print_address(entry, address_full_hex);
      putchar(' ');
      print_address(get_value(data + (entry - mips_pltgot), A), address_full_hex);
      return entry + A;
    };
    printf(_("\nPLT GOT:\n\n"));
    printf(_(" Reserved entries:\n"));
    printf(_("  %*s %*s Purpose\n"), A * 2, _("Address"), A * 2, _("Initial"));
    uint64_t entry = slot(mips_pltgot);
    printf(_(" PLT lazy resolver\n"));
    entry = slot(entry);
    printf(_(" Module pointer\n"));
    printf("\n");
    printf(_(" Entries:\n"));
    printf("  %*s %*s %*s %-7s %3s %s\n", A * 2, _("Address"), A * 2, _("Initial"), A * 2, _("Sym.Val."),
           _("Type"), _("Ndx"), _("Name"));
    for (uint64_t k = 0; k < nrels; ++k) {
      // Relocation k belongs to slot k + 2, so with 4-byte slots relocation 0 is shown at
      // mips_pltgot + 8.
      entry = slot(entry);
      putchar(' ');
      uint64_t idx = reloc_symbol(rels[k].r_info);
      // The symbol index is taken from the relocation and can be out of range, so it is checked
      // before the lookup; the loop then goes on with the next slot.
      if (idx < fs.num_dynamic_syms) {
        const Elf_symbol& y = fs.dynamic_symbols[idx];
        print_address(y.st_value, address_full_hex);
        printf(" %-7s %3s ", symbol_type_text(y.st_info & 0xf), section_index_text(y.st_shndx));
        dynamic_name(y.st_name, fs.is32 ? 38 : 94);
      } else {
        printf(_("<corrupt symbol index: %lu>"), (unsigned long)idx);
      }
      putchar('\n');
    }
    putchar('\n');
    free(data);
    free(rels);
  }
  return ok;
}

}  // namespace dravo
