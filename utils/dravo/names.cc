// Names of header values, machine flags, dynamic tags, segment and section
// types, section flags, symbol attributes and relocation types.
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "dravo.h"
#include "elf/reloc_names.h"

namespace dravo {

#include "machine_names.inc"

// A number and its text. The tables built from this type are searched from front to back by
// find_name, so their order does not affect correctness, and with a repeated number the first row
// wins.
struct Value_name {
  uint64_t value;
  const char* name;
};

// Taking the array by reference lets the compiler deduce N, so a table needs neither a count nor
// an end marker. A pointer or a std::vector cannot be passed here.
template <size_t N>
static const char* find_name(const Value_name (&table)[N], uint64_t v) {
  for (const auto& e : table)
    if (e.value == v) return e.name;
  // Null means the table has no such number. Callers use that to try another table or to print the
  // raw value, so they must test the result before appending it to a string.
  return nullptr;
}

// The result is either a string constant or the static buffer below, which the next unnamed value
// overwrites. A caller that needs two results at once has to copy the first. section_type_text
// also calls this for one range of IA-64 section types.
const char* osabi_name(unsigned osabi, unsigned machine) {
  // The position in this array is the OS ABI number, so entries cannot be reordered or dropped.
  // The nulls at 4 and 5 keep the later names in place: 6 is Solaris and 18, the last, is OpenVOS.
  static const char* const names[] = {
      "UNIX - System V", "UNIX - HP-UX", "UNIX - NetBSD", "UNIX - ZOV", nullptr, nullptr,
      "UNIX - Solaris", "UNIX - AIX", "UNIX - IRIX", "UNIX - FreeBSD", "UNIX - TRU64",
      "Novell - Modesto", "UNIX - OpenBSD", "VMS - OpenVMS", "HP - Non-Stop Kernel", "AROS",
      "FenixOS", "Nuxi CloudABI", "Stratus Technologies OpenVOS"};
  static char buf[32];
  // The bound is tested before the array is read. A null entry falls through, so 4 ends as
  // "<unknown: 4>".
  if (osabi < sizeof names / sizeof names[0] && names[osabi]) return names[osabi];
  // From 64 up the same number means different things on different machines, so the machine
  // decides. 97 is "ARM" on EM_ARM, while on another machine it reaches the fallback and prints in
  // hex as "<unknown: 61>".
  if (osabi >= 64) {
    if (machine == elf::EM_ARM && osabi == 97) return "ARM";
    if ((machine == 105 || machine == 221 || machine == 0x1059) && osabi == 255)
      return _("Standalone App");
    if (machine == elf::EM_TI_C6000) {
      if (osabi == 64) return _("Bare-metal C6000");
      if (osabi == 65) return "Linux C6000";
    }
  }
  snprintf(buf, sizeof buf, _("<unknown: %x>"), osabi);
  return buf;
}

// The five fixed types are returned as constants. The rest are formatted into the static buffer,
// so that text lasts until the next such call.
const char* file_type_name(unsigned type) {
  static char buf[32];
  switch (type) {
    case 0: return _("NONE (None)");
    case 1: return _("REL (Relocatable file)");
    case 2: return _("EXEC (Executable file)");
    case 3: return _("DYN (Shared object file)");
    case 4: return _("CORE (Core file)");
  }
  // The two reserved ranges are closed at both ends, so 0xfe05 gives "OS Specific: (fe05)", 0xff01
  // gives "Processor Specific: (ff01)", and both 5 and a value above 0xffff go to the last branch.
  if (type >= 0xff00 && type <= 0xffff) snprintf(buf, sizeof buf, _("Processor Specific: (%x)"), type);
  else if (type >= 0xfe00 && type <= 0xfeff) snprintf(buf, sizeof buf, _("OS Specific: (%x)"), type);
  else snprintf(buf, sizeof buf, _("<unknown>: %x"), type);
  return buf;
}

// The table searched here comes from machine_names.inc, included inside the namespace above. A
// number missing from it is printed in hex from the static buffer.
const char* machine_name(unsigned machine) {
  static char buf[64];
  // For machine 0 the row only has to exist: its own text is ignored and the translated "None" is
  // returned instead.
  for (const auto& m : machine_names)
    if (m.value == machine) return m.value == 0 ? _("None") : m.name;
  snprintf(buf, sizeof buf, _("<unknown>: 0x%x"), machine);
  return buf;
}

// ---------------------------------------------------------------- e_flags

struct Flag_text {
  // A row matches when the flags under mask equal value. For a single flag both are the same bit.
  // For a field of several bits, mask covers the field and value is one setting of it, which may
  // be zero: {3, 0} matches when both low bits are clear.
  uint32_t mask, value;
  const char* text;
};

// Rows are tested independently and in table order, so several can match and the table order is
// the order of the text. MIPS flags 0x600 give ", nan2008, fp64" because the row for 0x400 stands
// before the row for 0x200.
static void append_fields(std::string& out, uint32_t flags, const Flag_text* t, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((flags & t[i].mask) == t[i].value) out += t[i].text;
}

// The EABI version selects a table of bit names, and the remaining low bits are then looked up in
// it. For 0x05000400 the version is 0x05000000 and rest is 0x400, which gives ", Version5 EABI,
// hard-float ABI".
static void describe_arm_flags(std::string& out, uint32_t e_flags) {
  uint32_t version = e_flags & elf::EF_ARM_EABIMASK;
  uint32_t rest = e_flags & 0x00ffffff;
  // Unnamed bits are only noted here and reported once after the loop, however many there are.
  bool unknown = false;
  if (e_flags & elf::EF_ARM_RELEXEC) {
    out += ", relocatable executable";
    // This bit has been described already. Left in rest, it would be looked up again in the
    // version's table, where it has no row, and would be counted as unknown.
    rest &= ~uint32_t(elf::EF_ARM_RELEXEC);
  }
  struct Bit { uint32_t bit; const char* text; };
  // The same bit has different meanings in different versions, hence one table for each: 0x200 is
  // ", soft-float ABI" in v5 but ", software FP" in v0.
  static const Bit v5[] = {{0x200, ", soft-float ABI"}, {0x400, ", hard-float ABI"},
                           {0x400000, ", LE8"}, {0x800000, ", BE8"}};
  static const Bit v4[] = {{0x400000, ", LE8"}, {0x800000, ", BE8"}};
  static const Bit v2[] = {{0x4, ", sorted symbol tables"},
                           {0x8, ", dynamic symbols use segment index"},
                           {0x10, ", mapping symbols precede others"}};
  static const Bit v1[] = {{0x4, ", sorted symbol tables"}};
  static const Bit v0[] = {{0x4, ", interworking enabled"}, {0x8, ", uses APCS/26"},
                           {0x10, ", uses APCS/float"}, {0x20, ", position independent"},
                           {0x40, ", 8 bit structure alignment"}, {0x80, ", uses new ABI"},
                           {0x100, ", uses old ABI"}, {0x200, ", software FP"},
                           {0x400, ", VFP"}, {0x800, ", Maverick FP"}};
  // bits and nbits are set together in the switch. The counts are written by hand, so adding a row
  // to one of the tables above means raising its count below as well.
  const Bit* bits = nullptr;
  size_t nbits = 0;
  switch (version) {
    case 0x05000000: out += ", Version5 EABI"; bits = v5; nbits = 4; break;
    case 0x04000000: out += ", Version4 EABI"; bits = v4; nbits = 2; break;
    // This version has no table, so it returns before the bit loop and leftover bits are not
    // mentioned.
    case 0x03000000: out += ", Version3 EABI"; return;
    case 0x02000000: out += ", Version2 EABI"; bits = v2; nbits = 3; break;
    case 0x01000000: out += ", Version1 EABI"; bits = v1; nbits = 1; break;
    case 0: out += ", Ovek EABI"; bits = v0; nbits = 10; break;
    // Without a known version the bits cannot be named, so a single note says whether some were
    // set.
    default:
      out += ", <unrecognized EABI>";
      if (rest) out += _(", <unknown>");
      return;
  }
  // Going from bit 0 upward makes the text follow bit order, not table order. Bits 24 to 31 were
  // masked out of rest, so 24 steps cover what can be left.
  for (unsigned b = 0; b < 24; ++b) {
    uint32_t bit = 1u << b;
    if (!(rest & bit)) continue;
    bool known = false;
    for (size_t i = 0; i < nbits; ++i)
      if (bits[i].bit == bit) {
        out += bits[i].text;
        known = true;
      }
    if (!known) unknown = true;
  }
  if (unknown) out += _(", <unknown>");
}

// Single flags come first, then the CPU, ABI and ISA fields. For 0x70001007 the low bits give ",
// noreorder, pic, cpic", the CPU field is zero and adds nothing, 0x1000 gives ", o32", and the top
// four bits, 7, give ", mips32r2".
static void describe_mips_flags(std::string& out, uint32_t f) {
  static const Flag_text bits[] = {
      {0x1, 0x1, ", noreorder"}, {0x2, 0x2, ", pic"}, {0x4, 0x4, ", cpic"},
      {0x10, 0x10, ", ugen_reserved"}, {0x20, 0x20, ", abi2"}, {0x80, 0x80, ", odk first"},
      {0x100, 0x100, ", 32bitmode"}, {0x400, 0x400, ", nan2008"}, {0x200, 0x200, ", fp64"}};
  append_fields(out, f, bits, sizeof bits / sizeof bits[0]);
  static const Value_name cpus[] = {
      {0x810000, ", 3900"}, {0x820000, ", 4010"}, {0x830000, ", 4100"}, {0x850000, ", 4650"},
      {0x870000, ", 4120"}, {0x880000, ", 4111"}, {0x8a0000, ", sb1"}, {0x8b0000, ", octeon"},
      {0x8c0000, ", xlr"}, {0x8d0000, ", octeon2"}, {0x8e0000, ", octeon3"}, {0x8f0000, ", xlp"},
      {0x910000, ", 5400"}, {0x920000, ", 5900"}, {0x930000, ", interaptiv-mr2"},
      {0x980000, ", 5500"}, {0x990000, ", 9000"}, {0xa00000, ", loongson-2e"},
      {0xa10000, ", loongson-2f"}, {0xa20000, ", loongson-3a"}};
  uint32_t cpu = f & 0x00ff0000;
  // A zero field means that no particular CPU is recorded, which is not an error, so it stays
  // silent. A nonzero value without a row is reported as unknown.
  if (cpu) {
    const char* n = find_name(cpus, cpu);
    out += n ? n : _(", unknown CPU");
  }
  switch (f & 0xf000) {
    case 0: break;
    case 0x1000: out += ", o32"; break;
    case 0x2000: out += ", o64"; break;
    case 0x3000: out += ", eabi32"; break;
    case 0x4000: out += ", eabi64"; break;
    default: out += _(", unknown ABI");
  }
  if (f & 0x08000000) out += ", mdmx";
  if (f & 0x04000000) out += ", mips16";
  if (f & 0x02000000) out += ", micromips";
  static const char* const isas[] = {", mips1", ", mips2", ", mips3", ", mips4", ", mips5",
                                     ", mips32", ", mips64", ", mips32r2", ", mips64r2",
                                     ", mips32r6", ", mips64r6"};
  // The top four bits range from 0 to 15 and the table has 11 entries, so 11 to 15 are reported as
  // unknown. Zero is a real entry, ", mips1", so this field adds text whatever its value.
  unsigned isa = f >> 28;
  out += isa < 11 ? isas[isa] : _(", unknown ISA");
}

// Builds the text that explains e_flags for one machine. Most pieces carry their own leading
// comma, so the result can follow the number directly. The pointer refers to the static string
// below and goes stale at the next call. A machine without a case yields an empty string.
const char* describe_machine_flags(uint32_t e_flags, unsigned machine) {
  static std::string out;
  out.clear();
  // Some cases below describe a zero field, such as ", 32-bit" on IA-64 or ", soft-float ABI" on
  // RISC-V. Because of this test they do so only when some other bit is set; flags of plain zero
  // print nothing.
  if (e_flags == 0) return "";
  switch (machine) {
    case elf::EM_ARM: describe_arm_flags(out, e_flags); break;
    case elf::EM_MIPS:
    case elf::EM_MIPS_RS3_LE: describe_mips_flags(out, e_flags); break;
    case elf::EM_PARISC: {
      // The low 16 bits are compared as one number, so a version that is not listed adds no text.
      // The flags above them are described separately.
      switch (e_flags & 0xffff) {
        case 0x020b: out += ", PA-RISC 1.0"; break;
        case 0x0210: out += ", PA-RISC 1.1"; break;
        case 0x0214: out += ", PA-RISC 2.0"; break;
      }
      static const Flag_text t[] = {{0x10000, 0x10000, ", trapnil"}, {0x20000, 0x20000, ", ext"},
                                    {0x40000, 0x40000, ", lsb"}, {0x80000, 0x80000, ", wide"},
                                    {0x100000, 0x100000, ", no kabp"},
                                    {0x400000, 0x400000, ", lazyswap"}};
      // The last argument is the number of rows in t and has to change with it.
      append_fields(out, e_flags, t, 6);
      break;
    }
    case elf::EM_PPC:
      if (e_flags & 0x80000000) out += ", emb";
      if (e_flags & 0x10000) out += _(", relocatable");
      if (e_flags & 0x8000) out += _(", relocatable-lib");
      break;
    case elf::EM_PPC64:
      // The two low bits are the ABI number itself: 2 gives ", abiv2", and 0 means that none is
      // recorded, so nothing is added.
      if (e_flags & 3) out += ", abiv" + std::to_string(e_flags & 3);
      break;
    case elf::EM_S390:
      if (e_flags & 1) out += ", highgprs";
      break;
    case elf::EM_SPARCV9: {
      // The last three rows share the mask 3 and describe one two-bit field, so at most one of
      // them matches. A field of 3 matches none. Zero matches ", tso", so that text also appears
      // when only unrelated flags are set.
      static const Flag_text t[] = {{0x100, 0x100, ", v8+"}, {0x200, 0x200, ", ultrasparcI"},
                                    {0x800, 0x800, ", ultrasparcIII"}, {0x400, 0x400, ", halr1"},
                                    {0x800000, 0x800000, ", ledata"}, {3, 0, ", tso"},
                                    {3, 1, ", pso"}, {3, 2, ", rmo"}};
      append_fields(out, e_flags, t, 8);
      break;
    }
    case elf::EM_IA_64:
      out += (e_flags & 0x10) ? ", 64-bit" : ", 32-bit";
      if (e_flags & 0x20) out += ", reduced fp model";
      // 0x80 is tested first because its text already includes the constant gp. With both bits
      // set, the text is printed once, in the longer form.
      if (e_flags & 0x80) out += ", no function descriptors, constant gp";
      else if (e_flags & 0x40) out += ", constant gp";
      if (e_flags & 0x100) out += ", absolute";
      // OS ABI 13 is OpenVMS in osabi_name. The three low bits are given these meanings only
      // there, so other IA-64 files print nothing for them.
      if (fs.ident[elf::EI_OSABI] == 13) {
        if (e_flags & 4) out += ", vms_linkages";
        switch (e_flags & 3) {
          case 1: out += ", warning"; break;
          case 2: out += ", error"; break;
          case 3: out += ", abort"; break;
        }
      }
      break;
    case elf::EM_TI_C6000:
      if (e_flags & 1) out += ", relocatable module";
      break;
    case elf::EM_RISCV:
      if (e_flags & 1) out += ", RVC";
      // The mask leaves two bits, and the four cases cover every combination. Flags 0x5 give ",
      // RVC, double-float ABI".
      switch (e_flags & 6) {
        case 0: out += ", soft-float ABI"; break;
        case 2: out += ", single-float ABI"; break;
        case 4: out += ", double-float ABI"; break;
        case 6: out += ", quad-float ABI"; break;
      }
      break;
    case elf::EM_SH: {
      // The index is the low five bits of the flags, and nulls hold the places of unassigned
      // numbers. Five bits reach 31 but the table stops at 24, so the lookup below needs both the
      // bound and the null test. Flags 0x8009 give ", sh4, fdpic".
      static const char* const isa[] = {
          nullptr, ", sh1", ", sh2", ", sh3", ", sh-dsp", ", sh3-dsp", ", sh4al-dsp", nullptr,
          ", sh3e", ", sh4", ", sh5", ", sh2e", ", sh4a", ", sh2a", nullptr, nullptr,
          ", sh4-nofpu", ", sh4a-nofpu", ", sh4-nommu-nofpu", ", sh2a-nofpu", ", sh3-nommu",
          ", sh2a-nofpu-or-sh4-nommu-nofpu", ", sh2a-nofpu-or-sh3-nommu", ", sh2a-or-sh4",
          ", sh2a-or-sh3e"};
      unsigned v = e_flags & 0x1f;
      out += v < 25 && isa[v] ? isa[v] : _(", unknown ISA");
      if (e_flags & 0x100) out += ", pic";
      if (e_flags & 0x8000) out += ", fdpic";
      break;
    }
    case elf::EM_VAX:
      if (e_flags & 1) out += ", non-PIC";
      if (e_flags & 0x100) out += ", D-Float";
      if (e_flags & 0x200) out += ", G-Float";
      break;
    case elf::EM_AVR: {
      unsigned v = e_flags & 0x7f;
      // The low seven bits are the architecture number and bit 7 is a separate flag, so 0x85 gives
      // ", avr:5, link-relax". Only the listed numbers are echoed; the others become "<unknown>".
      if ((v >= 1 && v <= 6) || v == 25 || v == 31 || v == 35 || v == 51 ||
          (v >= 100 && v <= 107))
        out += ", avr:" + std::to_string(v);
      else
        out += ", avr:<unknown>";
      if (e_flags & 0x80) out += ", link-relax";
      break;
    }
    case elf::EM_OPENRISC:
      if (e_flags & 1) out += ", no delay";
      break;
    case elf::EM_BLACKFIN:
      if (e_flags & 1) out += ", PIC";
      if (e_flags & 2) out += ", FDPIC";
      if (e_flags & 0x10) out += ", code in L1";
      if (e_flags & 0x20) out += ", data in L1";
      break;
    case elf::EM_RL78:
      // A field of zero has no case and adds no text.
      switch (e_flags & 0xc) {
        case 4: out += ", G10"; break;
        case 8: out += ", G13"; break;
        case 0xc: out += ", G14"; break;
      }
      if (e_flags & 1) out += ", 64-bit doubles";
      break;
    case elf::EM_RX:
      if (e_flags & 1) out += ", 64-bit doubles";
      if (e_flags & 2) out += ", dsp";
      if (e_flags & 4) out += ", pid";
      if (e_flags & 8) out += ", RX ABI";
      // Bit 0x40 says that bit 0x80 carries information. With 0x40 clear nothing is said about
      // string instructions, even if 0x80 is set.
      if (e_flags & 0x40) out += (e_flags & 0x80) ? ", uses String instructions" : ", bans String instructions";
      if (e_flags & 0x100) out += ", V2";
      break;
    case elf::EM_68K: {
      // These bits single out three CPU kinds by exact match. Other combinations, zero included,
      // are described as cf, and only then are the low bits read as an ISA. Flags 0x25 give ", cf,
      // isa B, emac": 5 selects B and 0x20 is the emac setting.
      uint32_t a = e_flags & 0x03818000;
      if (a == 0x01000000) out += ", m68000";
      else if (a == 0x00810000) out += ", cpu32";
      else if (a == 0x02000000) out += ", fido_a";
      else {
        out += ", cf, isa ";
        // Several numbers share a letter because they differ in what is missing, which the lines
        // below add: 1 and 2 are both A, but 1 also prints ", nodiv"; 4 and 5 are both B, but 4
        // also prints ", nousp".
        static const char* const isa[] = {nullptr, "A", "A", "A+", "B", "B", "C", "C"};
        unsigned v = e_flags & 0xf;
        out += v >= 1 && v <= 7 ? isa[v] : _("unknown");
        if (v == 1 || v == 7) out += ", nodiv";
        if (v == 4) out += ", nousp";
        if (e_flags & 0x40) out += ", float";
        switch (e_flags & 0x30) {
          case 0x10: out += ", mac"; break;
          case 0x20: out += ", emac"; break;
          case 0x30: out += ", emac_b"; break;
        }
      }
      break;
    }
    case 36: {
      if ((e_flags & 0xf0000000) == 0xf0000000) out += ", RH850 ABI";
      if (e_flags & 0x100000) out += ", V3 architecture";
      // These tests report fields that are entirely clear, and the loop further down reports the
      // bits that are set. Each two-bit field is thus described by one of the two. Flags 0x2 print
      // the COMMON register mode and four "not used" notes, then ", single precision FPU".
      if ((e_flags & 0x3) == 0) out += ", FPU not used";
      if ((e_flags & 0x60) == 0) out += ", regmode: COMMON";
      if ((e_flags & 0x300) == 0) out += ", r4 not used";
      if ((e_flags & 0xc00) == 0) out += ", r30 not used";
      if ((e_flags & 0x3000) == 0) out += ", r5 not used";
      if ((e_flags & 0xc000) == 0) out += ", r2 not used";
      static const Value_name bits[] = {
          {0x1, ", double precision FPU"}, {0x2, ", single precision FPU"}, {0x20, ", regmode:22"},
          {0x40, ", regmode:23"}, {0x100, ", r4 fixed"}, {0x200, ", r4 free"}, {0x400, ", r30 fixed"},
          {0x800, ", r30 free"}, {0x1000, ", r5 fixed"}, {0x2000, ", r5 free"}, {0x4000, ", r2 fixed"},
          {0x8000, ", r2 free"}};
      // Walks the low 16 bits upward. Bits without a row, such as 0x4 or 0x80, are skipped
      // silently.
      for (unsigned b = 0; b < 16; ++b)
        if (e_flags & (1u << b))
          if (const char* n = find_name(bits, 1u << b)) out += n;
      break;
    }
    case 87:
    case 0x9080: {
      // Indexed by the top four flag bits. Position 5 has no name and values from 7 up lie past
      // the end, so both are reported as an unknown variant.
      static const char* const v[] = {", v850", ", v850e", ", v850e1", ", v850e2", ", v850e2v3", nullptr, ", v850e3v5"};
      unsigned a = e_flags >> 28;
      out += a < 7 && v[a] ? v[a] : _(", unknown v850 architecture variant");
      break;
    }
    case 88:
    case 0x9041:
      // Speaks only when both bits of the field are clear. Other settings add no text.
      if ((e_flags & 0x30000000) == 0) out += ", m32r";
      break;
    case 91:
    case 99:
      if (e_flags & 0x10) out += ", new calling convention";
      if (e_flags & 0x20) out += ", ovek calling convention";
      break;
    case 93:
    case 195: {
      static const char* const cpu[] = {nullptr, nullptr, ", ARC600", ", ARC700", ", ARC601", ", ARC EM", ", ARC HS"};
      unsigned c = e_flags & 0xff;
      // The range test also keeps the two null entries at the front of the table from being
      // appended.
      if (c >= 2 && c <= 6) out += cpu[c];
      else out += machine == 93 ? ", Unknown ARCompact" : ", Unknown ARC";
      switch (e_flags & 0xf00) {
        case 0: out += ", (ABI:legacy)"; break;
        case 0x200: out += ", (ABI:v2)"; break;
        case 0x300: out += ", v3 no-legacy-syscalls ABI"; break;
        case 0x400: out += ", v4 ABI"; break;
        default: out += ", unrecognised ARC OSABI flag";
      }
      break;
    }
    case 105: {
      // This description opens with a colon instead of a comma, since it reads as a continuation
      // of the flags value.
      out += _(": architecture variant: ");
      unsigned v = e_flags & 0xff;
      // The low byte is the variant number and is printed as it stands: 43 gives "MSP430x43". 45
      // and 110 have spellings of their own and are handled after this.
      if ((v >= 11 && v <= 16) || (v >= 31 && v <= 33) || (v >= 41 && v <= 44)) out += "MSP430x" + std::to_string(v);
      else if (v == 45) out += "MSP430X";
      else if (v == 110) out += "MSP430x11x1 ";
      else out += _(": unknown");
      // The variant takes up just the low byte, so a value above 0xff means that higher bits are
      // set. 0x12d is variant 45 with such an extra bit, and both facts are printed.
      if (e_flags > 0xff) out += _(": unknown extra flag bits also present");
      break;
    }
    case 167: {
      out.clear();
      // Three separate fields: the ABI in bits 4 to 7, the ELF format version in bits 0 to 3, and
      // the architecture in the top four bits. The meaning of several later flags depends on the
      // last two.
      unsigned abi = e_flags & 0xf0, ver = e_flags & 0xf, arch = e_flags & 0xf0000000;
      static const char* const abis[] = {"ABI v0", "ABI v1", "ABI v2", "ABI v2fp", "AABI", "ABI2 FP+"};
      // The ABI field moves in steps of 16, so dividing by 16 gives the index: 0x50 becomes 5, the
      // last entry. Larger values are turned away before the array is read.
      if (abi <= 0x50) out += std::string(", ") + abis[abi / 16];
      else out += ", <unrecognized ABI>";
      static const char* const vers[] = {"Andes ELF V1.3 or older", "Andes ELF V1.3.1", "Andes ELF V1.4"};
      if (ver > 2) out += ", <unrecognized ELF version number>";
      else out += std::string(", ") + vers[ver];
      // ABI 0 implies one fixed feature set, so it is printed whole, and the break leaves the
      // machine switch before the feature bits are examined.
      if (abi == 0) {
        out += ", Andes Star v1.0, N1213HC, MAC, PERF1";
        if (arch == 0x10000000) out += ", 16b";
        break;
      }
      static const char* const archs[] = {nullptr, "Andes Star v1.0", "Andes Star v2.0", "Andes Star v3.0", "Andes Star v3.0m"};
      // The range keeps the index within 1 to 4, past the null at 0: 0x30000000 shifted right by
      // 28 is 3, "Andes Star v3.0".
      if (arch >= 0x10000000 && arch <= 0x40000000) out += std::string(", ") + archs[arch >> 28];
      else {
        out += ", <unrecognized architecture>";
        // The feature bits below are read according to the architecture, so they are not described
        // when it is unrecognized.
        break;
      }
      if (arch == 0x10000000) {
        if (e_flags & 0x100) out += ", MFUSR_PC";
        // The test is inverted on this architecture: a clear bit 0x100000 means that MAC is
        // present. On the later ones, handled in the other branch, the set bit means MAC_DX.
        if (!(e_flags & 0x100000)) out += ", MAC";
        if (e_flags & 0x2000) out += ", DIV";
        if (e_flags & 0x4000) out += ", 16b";
      } else {
        // In the other architectures bits 0x100, 0x4000 and 0x20000 changed meaning with format
        // version 2, "Andes ELF V1.4". With version 1 this bit is [B8]; with version 2 it is EX9.
        if (e_flags & 0x100) out += ver < 2 ? ", [B8]" : ", EX9";
        if (e_flags & 0x100000) out += ", MAC_DX";
        if (e_flags & 0x2000) out += ", DIV_DX";
        if (e_flags & 0x4000) out += ver < 2 ? ", 16b" : ", IFC";
      }
      if (e_flags & 0x200) out += ", PERF1";
      if (e_flags & 0x400) out += ", PERF2";
      if (e_flags & 0x800) out += ", FPU_SP";
      if (e_flags & 0x80000) out += ", FPU_DP";
      if (e_flags & 0x1000000) out += ", FPU_MAC";
      // The mask is the sum of the three FPU bits tested just above: 0x800, 0x80000 and 0x1000000.
      // The register layout is printed only if at least one of them is set, since its zero setting
      // would otherwise look like a real layout.
      if (e_flags & 0x1080800) {
        static const char* const regs[] = {", FPU_REG:8/4", ", FPU_REG:16/8", ", FPU_REG:32/16", ", FPU_REG:32/32"};
        // Bits 22 and 23 shifted down give 0 to 3, which fits the four entries exactly: 0x00800000
        // gives 2, ", FPU_REG:32/16".
        out += regs[(e_flags & 0x00c00000) >> 22];
      }
      if (e_flags & 0x1000) out += ", AUDIO";
      if (e_flags & 0x8000) out += ", STR";
      if (e_flags & 0x10000) out += ", 16REG";
      if (e_flags & 0x20000) out += ver < 2 ? ", VIDEO" : ", SATURATION";
      if (e_flags & 0x40000) out += ", ENCRP";
      if (e_flags & 0x200000) out += ", L2C";
      break;
    }
    case 0x5441: {
      static const char* const frv[] = {nullptr, ", fr500", ", fr300", ", simple", ", tomcat", ", fr400", ", fr550", ", fr405", ", fr450"};
      // The top byte is the CPU number. Zero leaves without text, 1 to 8 index the table, and
      // higher numbers share one placeholder.
      unsigned c = e_flags >> 24;
      if (c == 0) break;
      out += c <= 8 ? frv[c] : ", fr???";
      break;
    }
    case 0xf00d: {
      // The top byte selects the CPU and the byte after it the coprocessor. A zero CPU has a name,
      // generic MeP, while a zero coprocessor means that there is none to mention.
      switch (e_flags & 0xff000000) {
        case 0: out += ", generic MeP"; break;
        case 0x01000000: out += ", MeP C2"; break;
        case 0x02000000: out += ", MeP C3"; break;
        case 0x04000000: out += ", MeP C4"; break;
        case 0x08000000: out += ", MeP C5"; break;
        case 0x10000000: out += ", MeP H1"; break;
        default: out += _(", <unknown MeP cpu type>");
      }
      switch (e_flags & 0x00ff0000) {
        case 0: break;
        case 0x10000: out += ", AVC coprocessor"; break;
        case 0x20000: out += ", AVC2 coprocessor"; break;
        case 0x30000: out += ", FMAX coprocessor"; break;
        case 0x60000: out += ", IVC2 coprocessor"; break;
        default: out += _("<unknown MeP copro type>");
      }
      if (e_flags & 0x100) out += ", Built for Library";
      char b[64];
      if (e_flags & 0xff) {
        snprintf(b, sizeof b, ", Configuration Index: %#x", e_flags & 0xff);
        out += b;
      }
      // These are the flag bits between the library bit and the coprocessor byte. They have no
      // names here, so they are shown together as one hex number.
      if (e_flags & 0xfe00) {
        snprintf(b, sizeof b, _(", unknown flags bits: %#x"), e_flags & 0xfe00);
        out += b;
      }
      break;
    }
    case elf::EM_VISIUM:
      if (e_flags & 1) out += ", mcm";
      else if (e_flags & 2) out += ", mcm24";
      if (e_flags & 4) out += ", gr6";
      break;
  }
  // Caps the text at 1023 characters, so a caller can rely on that upper limit. The string is not
  // changed after this, which keeps the returned pointer valid until the next call.
  if (out.size() > 1023) out.resize(1023);
  return out.c_str();
}

// ---------------------------------------------------------------- dynamic tags

static const Value_name generic_dynamic_tags[] = {
    {0, "NULL"}, {1, "NEEDED"}, {2, "PLTRELSZ"}, {3, "PLTGOT"}, {4, "HASH"}, {5, "STRTAB"},
    {6, "SYMTAB"}, {7, "RELA"}, {8, "RELASZ"}, {9, "RELAENT"}, {10, "STRSZ"}, {11, "SYMENT"},
    {12, "INIT"}, {13, "FINI"}, {14, "SONAME"}, {15, "RPATH"}, {16, "SYMBOLIC"}, {17, "REL"},
    {18, "RELSZ"}, {19, "RELENT"}, {20, "PLTREL"}, {21, "DEBUG"}, {22, "TEXTREL"},
    {23, "JMPREL"}, {24, "BIND_NOW"}, {25, "INIT_ARRAY"}, {26, "FINI_ARRAY"},
    {27, "INIT_ARRAYSZ"}, {28, "FINI_ARRAYSZ"}, {29, "RUNPATH"}, {30, "FLAGS"},
    {32, "PREINIT_ARRAY"}, {33, "PREINIT_ARRAYSZ"}, {34, "SYMTAB_SHNDX"},
    {0x6ffffdf5, "ZOV_PRELINKED"}, {0x6ffffdf6, "ZOV_CONFLICTSZ"}, {0x6ffffdf7, "ZOV_LIBLISTSZ"},
    {0x6ffffdf8, "CHECKSUM"}, {0x6ffffdf9, "PLTPADSZ"}, {0x6ffffdfa, "MOVEENT"},
    {0x6ffffdfb, "MOVESZ"}, {0x6ffffdfc, "FEATURE"}, {0x6ffffdfd, "POSFLAG_1"},
    {0x6ffffdfe, "SYMINSZ"}, {0x6ffffdff, "SYMINENT"}, {0x6ffffe00, "ADDRRNGLO"},
    {0x6ffffef5, "ZOV_HASH"}, {0x6ffffef6, "TLSDESC_PLT"}, {0x6ffffef7, "TLSDESC_GOT"},
    {0x6ffffef8, "ZOV_CONFLICT"}, {0x6ffffef9, "ZOV_LIBLIST"}, {0x6ffffefa, "CONFIG"},
    {0x6ffffefb, "DEPAUDIT"}, {0x6ffffefc, "AUDIT"}, {0x6ffffefd, "PLTPAD"},
    {0x6ffffefe, "MOVETAB"}, {0x6ffffeff, "SYMINFO"}, {0x6ffffff0, "VERSYM"},
    {0x6ffffff9, "RELACOUNT"}, {0x6ffffffa, "RELCOUNT"}, {0x6ffffffb, "FLAGS_1"},
    {0x6ffffffc, "VERDEF"}, {0x6ffffffd, "VERDEFNUM"}, {0x6ffffffe, "VERNEED"},
    {0x6fffffff, "VERNEEDNUM"}, {0x7ffffffd, "AUXILIARY"}, {0x7ffffffe, "USED"},
    {0x7fffffff, "FILTER"},
};

// Indexed by tag minus 0x70000000. The nulls stand for unassigned numbers and must stay, or later
// names would move to the wrong tags. A lookup can therefore succeed and still return null, which
// the caller treats as "no name".
static const char* const mips_dynamic_tags[] = {
    nullptr, "MIPS_RLD_VERSION", "MIPS_TIME_STAMP", "MIPS_ICHECKSUM", "MIPS_IVERSION",
    "MIPS_FLAGS", "MIPS_BASE_ADDRESS", "MIPS_MSYM", "MIPS_CONFLICT", "MIPS_LIBLIST",
    "MIPS_LOCAL_GOTNO", "MIPS_CONFLICTNO", nullptr, nullptr, nullptr, nullptr,
    "MIPS_LIBLISTNO", "MIPS_SYMTABNO", "MIPS_UNREFEXTNO", "MIPS_GOTSYM", "MIPS_HIPAGENO",
    nullptr, "MIPS_RLD_MAP", "MIPS_DELTA_CLASS", "MIPS_DELTA_CLASS_NO", "MIPS_DELTA_INSTANCE",
    "MIPS_DELTA_INSTANCE_NO", "MIPS_DELTA_RELOC", "MIPS_DELTA_RELOC_NO", "MIPS_DELTA_SYM",
    "MIPS_DELTA_SYM_NO", nullptr, "MIPS_DELTA_CLASSSYM", "MIPS_DELTA_CLASSSYM_NO",
    "MIPS_CXX_FLAGS", "MIPS_PIXIE_INIT", "MIPS_SYMBOL_LIB", "MIPS_LOCALPAGE_GOTIDX",
    "MIPS_LOCAL_GOTIDX", "MIPS_HIDDEN_GOTIDX", "MIPS_PROTECTED_GOTIDX", "MIPS_OPTIONS",
    "MIPS_INTERFACE", "MIPS_DYNSTR_ALIGN", "MIPS_INTERFACE_SIZE",
    "MIPS_RLD_TEXT_RESOLVE_ADDR", "MIPS_PERF_SUFFIX", "MIPS_COMPACT_SIZE", "MIPS_GP_VALUE",
    "MIPS_AUX_DYNAMIC", "MIPS_PLTGOT", nullptr, "MIPS_RWPLT", "MIPS_RLD_MAP_REL"};

// Indexed by tag minus 0x60000000. It holds 24 names, and dynamic_tag_name checks against 0x17,
// the last index, so the two have to change together.
static const char* const hp_dynamic_tags[] = {
    "HP_LOAD_MAP", "HP_DLD_FLAGS", "HP_DLD_HOOK", "HP_UX10_INIT", "HP_UX10_INITSZ",
    "HP_PREINIT", "HP_PREINITSZ", "HP_NEEDED", "HP_TIME_STAMP", "HP_CHECKSUM",
    "HP_GST_SIZE", "HP_GST_VERSION", "HP_GST_HASHVAL", "HP_GST_EPLTREL",
    "HP_GST_EPLTRELSZ", "HP_FILTERED", "HP_FILTER_TLS", "HP_COMPAT_FILTERED",
    "HP_LAZYLOAD", "HP_BIND_NOW_COUNT", "PLT", "PLT_SIZE", "DLT", "DLT_SIZE"};

// Searched from two places when the OS ABI is 6: dynamic_tag_name for the OS range, and
// processor_dynamic_tag for 0x70000001. The last three rows repeat generic names, and
// dynamic_tag_name finds those in the generic table first.
static const Value_name solaris_dynamic_tags[] = {
    {0x6000000d, "SUNW_AUXILIARY"}, {0x6000000e, "SUNW_RTLDINF"}, {0x6000000f, "SUNW_FILTER"},
    {0x60000010, "SUNW_CAP"}, {0x60000011, "SUNW_SYMTAB"}, {0x60000012, "SUNW_SYMSZ"},
    {0x60000013, "SUNW_SORTENT"}, {0x60000014, "SUNW_SYMSORT"}, {0x60000015, "SUNW_SYMSORTSZ"},
    {0x60000016, "SUNW_TLSSORT"}, {0x60000017, "SUNW_TLSSORTSZ"}, {0x60000018, "SUNW_CAPINFO"},
    {0x60000019, "SUNW_STRPAD"}, {0x6000001a, "SUNW_CAPCHAIN"}, {0x6000001b, "SUNW_LDMACH"},
    {0x6000001d, "SUNW_CAPCHAINENT"}, {0x6000001f, "SUNW_CAPCHAINSZ"},
    {0x60000021, "SUNW_PARENT"}, {0x60000023, "SUNW_ASLR"}, {0x60000025, "SUNW_RELAX"},
    {0x60000029, "SUNW_NXHEAP"}, {0x6000002b, "SUNW_NXSTACK"}, {0x70000001, "SPARC_REGISTER"},
    {0x7ffffffd, "AUXILIARY"}, {0x7ffffffe, "USED"}, {0x7fffffff, "FILTER"}};

// Most rows lie in the OS range, but the last one is a processor tag. That is why both
// dynamic_tag_name and processor_dynamic_tag search this table on IA-64.
static const Value_name vms_dynamic_tags[] = {
    {0x6000000d, "VMS_SUBTYPE"}, {0x6000000f, "VMS_IMGIOCNT"}, {0x60000015, "VMS_LNKFLAGS"},
    {0x60000017, "VMS_VIR_MEM_BLK_SIZ"}, {0x60000019, "VMS_IDENT"},
    {0x6000001d, "VMS_NEEDED_IDENT"}, {0x6000001f, "VMS_IMG_RELA_CNT"},
    {0x60000021, "VMS_SEG_RELA_CNT"}, {0x60000023, "VMS_FIXUP_RELA_CNT"},
    {0x60000025, "VMS_FIXUP_NEEDED"}, {0x60000027, "VMS_SYMVEC_CNT"}, {0x6000002b, "VMS_XLATED"},
    {0x6000002d, "VMS_STACKSIZE"}, {0x6000002f, "VMS_UNWINDSZ"},
    {0x60000031, "VMS_UNWIND_CODSEG"}, {0x60000033, "VMS_UNWIND_INFOSEG"},
    {0x60000035, "VMS_LINKTIME"}, {0x60000037, "VMS_SEG_NO"}, {0x60000039, "VMS_SYMVEC_OFFSET"},
    {0x6000003b, "VMS_SYMVEC_SEG"}, {0x6000003d, "VMS_UNWIND_OFFSET"},
    {0x6000003f, "VMS_UNWIND_SEG"}, {0x60000041, "VMS_STRTAB_OFFSET"},
    {0x60000043, "VMS_SYSVER_OFFSET"}, {0x60000045, "VMS_IMG_RELA_OFF"},
    {0x60000047, "VMS_SEG_RELA_OFF"}, {0x60000049, "VMS_FIXUP_RELA_OFF"},
    {0x6000004b, "VMS_PLTGOT_OFFSET"}, {0x6000004d, "VMS_PLTGOT_SEG"},
    {0x6000004f, "VMS_FPMODE"}, {0x70000000, "IA_64_PLT_RESERVE"}};

// Names a tag from the processor range, or returns null so that dynamic_tag_name prints the
// number. A machine with a case here returns from within it, so the OS ABI test at the end serves
// only machines without one.
static const char* processor_dynamic_tag(uint64_t tag) {
  switch (fs.e_machine) {
    case elf::EM_SPARCV9:
      if (tag == 0x70000001) return "SPARC_REGISTER";
      return nullptr;
    case elf::EM_MIPS:
    case elf::EM_MIPS_RS3_LE:
      // The subtraction is unsigned, so a tag below the base would wrap to a huge number and fail
      // the same comparison. One test thus guards both ends of the table.
      if (tag - 0x70000000 < sizeof mips_dynamic_tags / sizeof mips_dynamic_tags[0])
        return mips_dynamic_tags[tag - 0x70000000];
      return nullptr;
    case elf::EM_PPC:
      if (tag == 0x70000000) return "PPC_GOT";
      if (tag == 0x70000001) return "PPC_OPT";
      return nullptr;
    case elf::EM_PPC64: {
      static const char* const n[] = {"PPC64_GLINK", "PPC64_OPD", "PPC64_OPDSZ", "PPC64_OPT"};
      return tag - 0x70000000 < 4 ? n[tag - 0x70000000] : nullptr;
    }
    case elf::EM_IA_64: return find_name(vms_dynamic_tags, tag);
    case elf::EM_ALTERA_NIOS2: return tag == 0x70000002 ? "NIOS2_GP" : nullptr;
    case elf::EM_SCORE: {
      static const char* const n[] = {"SCORE_BASE_ADDRESS", "SCORE_LOCAL_GOTNO", "SCORE_SYMTABNO",
                                      "SCORE_GOTSYM", "SCORE_UNREFEXTNO", "SCORE_HIPAGENO"};
      // The names start at 0x70000001. For tag 0x70000000 the difference wraps around and is not
      // below 6, so the result is null.
      return tag - 0x70000001 < 6 ? n[tag - 0x70000001] : nullptr;
    }
    case elf::EM_TI_C6000: {
      static const char* const n[] = {"C6000_DSBT_BASE", "C6000_DSBT_SIZE", "C6000_PREEMPTMAP",
                                      "C6000_DSBT_INDEX"};
      return tag - 0x70000000 < 4 ? n[tag - 0x70000000] : nullptr;
    }
    case 0x9026: return tag == 0x70000000 ? "ALPHA_PLTRO" : nullptr;
  }
  if (fs.ident[elf::EI_OSABI] == 6) return find_name(solaris_dynamic_tags, tag);
  return nullptr;
}

// Tries the generic names first, then the processor range, then the OS ranges, and finally prints
// the number. Formatted results share one static buffer, so they last until the next unnamed tag.
const char* dynamic_tag_name(uint64_t tag) {
  static char buf[64];
  // Only the low 32 bits identify a tag here, so a value that was sign-extended to 64 bits still
  // finds its name: 0xffffffff6ffffef5 is looked up as 0x6ffffef5.
  tag &= 0xffffffffu;
  // This has to come before the range tests, because some generic tags lie inside the processor
  // range. 0x7ffffffd is AUXILIARY on every machine and would otherwise be treated as a processor
  // tag.
  if (const char* n = find_name(generic_dynamic_tags, tag)) return n;
  if (tag >= 0x70000000 && tag <= 0x7fffffff) {
    if (const char* n = processor_dynamic_tag(tag)) return n;
    snprintf(buf, sizeof buf, _("Processor Specific: %lx"), (unsigned long)tag);
    return buf;
  }
  // PA-RISC is handled before the general OS range because its names begin at 0x60000000, below
  // the 0x6000000d where that range starts. It also claims the whole span up to 0x6fffffff.
  if (fs.e_machine == elf::EM_PARISC && tag >= 0x60000000 && tag <= 0x6fffffff) {
    if (tag - 0x60000000 <= 0x17) return hp_dynamic_tags[tag - 0x60000000];
    snprintf(buf, sizeof buf, _("Operating System specific: %lx"), (unsigned long)tag);
    return buf;
  }
  // The range ends at 0x6ffff000. Numbers above that with no generic name, such as 0x6ffffe01, are
  // printed as unknown and not as OS specific.
  if (tag >= 0x6000000d && tag <= 0x6ffff000) {
    const char* n = nullptr;
    if (fs.e_machine == elf::EM_IA_64) n = find_name(vms_dynamic_tags, tag);
    else if (fs.ident[elf::EI_OSABI] == 6) n = find_name(solaris_dynamic_tags, tag);
    // The result stays null for a machine and OS ABI without a table, and also for a gap in a
    // table. Both cases print the number.
    if (n) return n;
    snprintf(buf, sizeof buf, _("Operating System specific: %lx"), (unsigned long)tag);
    return buf;
  }
  snprintf(buf, sizeof buf, _("<unknown>: %lx"), (unsigned long)tag);
  return buf;
}

// ---------------------------------------------------------------- segments

const char* parisc_segment_type_name(uint64_t type) {
  // Holds names from the OS range and from the processor range, since segment_type_name calls this
  // function for both. Null tells it to print an offset instead.
  static const Value_name t[] = {
      {0x60000000, "HP_TLS"}, {0x60000001, "HP_CORE_NONE"}, {0x60000002, "HP_CORE_VERSION"},
      {0x60000003, "HP_CORE_KERNEL"}, {0x60000004, "HP_CORE_COMM"}, {0x60000005, "HP_CORE_PROC"},
      {0x60000006, "HP_CORE_LOADABLE"}, {0x60000007, "HP_CORE_STACK"},
      {0x60000008, "HP_CORE_SHM"}, {0x60000009, "HP_CORE_MMF"}, {0x60000010, "HP_PARALLEL"},
      {0x60000011, "HP_FASTBIND"}, {0x60000012, "HP_OPT_ANNOT"}, {0x60000013, "HP_HSL_ANNOT"},
      {0x60000014, "HP_STACK"}, {0x60000015, "HP_CORE_UTSNAME"}, {0x70000000, "PARISC_ARCHEXT"},
      {0x70000001, "PARISC_UNWIND"}, {0x70000002, "PARISC_WEAKORDER"}};
  return find_name(t, type);
}

// Fixed numbers are matched first, then ranges from the narrowest outward. A number without a name
// is shown as an offset from the start of its range, formatted into the static buffer.
const char* segment_type_name(uint32_t type) {
  static char buf[32];
  switch (type) {
    case 0: return "NULL";
    case 1: return "LOAD";
    case 2: return "DYNAMIC";
    case 3: return "INTERP";
    case 4: return "NOTE";
    case 5: return "SHLIB";
    case 6: return "PHDR";
    case 7: return "TLS";
    case 0x6474e550: return "ZOV_EH_FRAME";
    case 0x6474e551: return "ZOV_STACK";
    case 0x6474e552: return "ZOV_RELRO";
  }
  // This window of 0x1000 numbers lies inside the OS range tested further down, so it has to be
  // checked first. 0x6474e557 gives "ZOV_MBIND+0x2".
  if (type >= 0x6474e555 && type - 0x6474e555 < 0x1000) {
    snprintf(buf, sizeof buf, "ZOV_MBIND+%#lx", (unsigned long)(type - 0x6474e555));
    return buf;
  }
  if (type >= 0x70000000 && type <= 0x7fffffff) {
    const char* n = nullptr;
    // The same number names different things on different machines: 0x70000001 is EXIDX on ARM,
    // IA_64_UNWIND on IA-64 and RTPROC on MIPS. Where no name is set, n stays null and the offset
    // is printed, for example "LOPROC+0x1".
    switch (fs.e_machine) {
      case elf::EM_ARM: if (type == 0x70000001) n = "EXIDX"; break;
      case elf::EM_TI_C6000: if (type == 0x70000000) n = "C6000_PHATTR"; break;
      case elf::EM_AARCH64: if (type == 0x70000000) n = "AARCH64_ARCHEXT"; break;
      case elf::EM_S390:
      case 0xa390: if (type == 0x70000000) n = "S390_PGSTE"; break;
      case elf::EM_IA_64:
        if (type == 0x70000000) n = "IA_64_ARCHEXT";
        if (type == 0x70000001) n = "IA_64_UNWIND";
        break;
      case elf::EM_MIPS:
      case elf::EM_MIPS_RS3_LE: {
        static const char* const m[] = {"REGINFO", "RTPROC", "OPTIONS", "ABIFLAGS"};
        if (type - 0x70000000 < 4) n = m[type - 0x70000000];
        break;
      }
      case elf::EM_PARISC: n = parisc_segment_type_name(type); break;
    }
    if (n) return n;
    snprintf(buf, sizeof buf, "LOPROC+%#lx", (unsigned long)(type - 0x70000000));
    return buf;
  }
  if (type >= 0x60000000 && type <= 0x6fffffff) {
    const char* n = nullptr;
    if (fs.e_machine == elf::EM_PARISC) n = parisc_segment_type_name(type);
    else if (fs.e_machine == elf::EM_IA_64) {
      // On IA-64 only four of the HP numbers are named. The switch works on the offset from
      // 0x60000000, and the others print as "LOOS+" with that offset.
      switch (type - 0x60000000) {
        case 0: n = "HP_TLS"; break;
        case 0x12: n = "HP_OPT_ANNOT"; break;
        case 0x13: n = "HP_HSL_ANNOT"; break;
        case 0x14: n = "HP_STACK"; break;
      }
    } else if (fs.ident[elf::EI_OSABI] == 6) {
      // Reached only for OS ABI 6 on machines other than PA-RISC and IA-64, whose branches come
      // first. Elsewhere these numbers are shown as offsets.
      static const Value_name s[] = {{0x6464e550, "PT_SUNW_UNWIND"}, {0x6ffffff7, "PT_LOSUNW"},
                                     {0x6ffffffa, "PT_SUNWBSS"}, {0x6ffffffb, "PT_SUNWSTACK"},
                                     {0x6ffffffc, "PT_SUNWDTRACE"}, {0x6ffffffd, "PT_SUNWCAP"},
                                     {0x6fffffff, "PT_HISUNW"}};
      n = find_name(s, type);
    }
    if (n) return n;
    snprintf(buf, sizeof buf, "LOOS+%#lx", (unsigned long)(type - 0x60000000));
    return buf;
  }
  snprintf(buf, sizeof buf, _("<unknown>: %lx"), (unsigned long)type);
  return buf;
}

// ---------------------------------------------------------------- sections

const char* section_type_text(uint32_t t) {
  static char buf[32];
  // Searched before the ranges, so 0x7ffffffd and the 0x6ffffff0 group keep these names whatever
  // the machine. Some numbers share a text, for example VERSYM for 0x6ffffff0 and 0x6fffffff, so
  // the text does not identify the number.
  static const Value_name generic[] = {
      {0, "NULL"}, {1, "PROGBITS"}, {2, "SYMTAB"}, {3, "STRTAB"}, {4, "RELA"}, {5, "HASH"},
      {6, "DYNAMIC"}, {7, "NOTE"}, {8, "NOBITS"}, {9, "REL"}, {10, "SHLIB"}, {11, "DYNSYM"},
      {14, "INIT_ARRAY"}, {15, "FINI_ARRAY"}, {16, "PREINIT_ARRAY"}, {17, "GROUP"},
      {18, "SYMTAB SECTION INDICIES"}, {0x6ffffff0, "VERSYM"}, {0x6ffffff6, "ZOV_HASH"},
      {0x6ffffff7, "ZOV_LIBLIST"}, {0x6ffffffc, "VERDEF"}, {0x6ffffffd, "VERDEF"},
      {0x6ffffffe, "VERNEED"}, {0x6fffffff, "VERSYM"}, {0x7ffffffd, "AUXILIARY"},
      {0x7fffffff, "FILTER"}};
  if (const char* n = find_name(generic, t)) return n;
  unsigned m = fs.e_machine;
  if (t >= 0x70000000 && t <= 0x7fffffff) {
    const char* n = nullptr;
    switch (m) {
      case elf::EM_MIPS:
      case elf::EM_MIPS_RS3_LE: {
        static const char* const mt[] = {
            "MIPS_LIBLIST", "MIPS_MSYM", "MIPS_CONFLICT", "MIPS_GPTAB", "MIPS_UCODE",
            "MIPS_DEBUG", "MIPS_REGINFO", "MIPS_PACKAGE", "MIPS_PACKSYM", "MIPS_RELD", nullptr,
            "MIPS_IFACE", "MIPS_CONTENT", "MIPS_OPTIONS", nullptr, nullptr, "MIPS_SHDR",
            "MIPS_FDESC", "MIPS_EXTSYM", "MIPS_DENSE", "MIPS_PDESC", "MIPS_LOCSYM",
            "MIPS_AUXSYM", "MIPS_OPTSYM", "MIPS_LOCSTR", "MIPS_LINE", "MIPS_RFDESC",
            "MIPS_DELTASYM", "MIPS_DELTAINST", "MIPS_DELTACLASS", "MIPS_DWARF",
            "MIPS_DELTADECL", "MIPS_SYMBOL_LIB", "MIPS_EVENTS", "MIPS_TRANSLATE",
            "MIPS_PIXIE", "MIPS_XLATE", "MIPS_XLATE_DEBUG", "MIPS_WHIRL", "MIPS_EH_REGION",
            "MIPS_XLATE_OLD", "MIPS_PDR_EXCEPTION", "MIPS_ABIFLAGS"};
        // t is at least 0x70000000 here, so the difference is a plain offset and one upper bound
        // is enough. Null entries in the table fall through to the "LOPROC+" form.
        if (t - 0x70000000 < sizeof mt / sizeof mt[0]) n = mt[t - 0x70000000];
        break;
      }
      case elf::EM_IA_64:
        // In the last branch the third byte of the type, bits 16 to 23, is an OS ABI number:
        // 0x78010000 gives 1, "UNIX - HP-UX". For an unnamed ABI the pointer refers to
        // osabi_name's static buffer, not to buf.
        if (t == 0x70000000) n = "IA_64_EXT";
        else if (t == 0x70000001) n = "IA_64_UNWIND";
        else if (t == 0x79000000) n = "IA_64_PRIORITY_INIT";
        else if (t >= 0x78000000 && t <= 0x78ffffff) n = osabi_name((t >> 16) & 0xff, m);
        break;
      case elf::EM_PARISC: {
        static const Value_name p[] = {{0x70000000, "PARISC_EXT"}, {0x70000001, "PARISC_UNWIND"},
                                       {0x70000002, "PARISC_DOC"}, {0x70000003, "PARISC_ANNOT"},
                                       {0x70000004, "PARISC_DLKM"},
                                       {0x70000008, "PARISC_SYMEXTN"},
                                       {0x70000009, "PARISC_STUBS"}};
        n = find_name(p, t);
        break;
      }
      case elf::EM_ARM: {
        static const char* const a[] = {"ARM_EXIDX", "ARM_PREEMPTMAP", "ARM_ATTRIBUTES",
                                        "ARM_DEBUGOVERLAY", "ARM_OVERLAYSECTION"};
        // The table starts at 0x70000001. For 0x70000000 the unsigned difference wraps to
        // 0xffffffff and fails the test, so that type prints as an offset of zero.
        if (t - 0x70000001 < 5) n = a[t - 0x70000001];
        break;
      }
      case 45: case 93: case 195:
        if (t == 0x70000001) n = "ARC_ATTRIBUTES";
        break;
      case 62: case 180: case 181:
        if (t == 0x70000001) n = "X86_64_UNWIND";
        break;
      case 105: {
        static const Value_name p[] = {{0x70000003, "MSP430_ATTRIBUTES"},
                                       {0x7f000005, "MSP430_SEC_FLAGS"},
                                       {0x7f000006, "MSP430_SYM_ALIASES"}};
        n = find_name(p, t);
        break;
      }
      case 140: {
        static const Value_name p[] = {
            {0x70000001, "C6000_UNWIND"}, {0x70000002, "C6000_PREEMPTMAP"},
            {0x70000003, "C6000_ATTRIBUTES"}, {0x7f000000, "TI_ICODE"}, {0x7f000001, "TI_XREF"},
            {0x7f000002, "TI_HANDLER"}, {0x7f000003, "TI_INITINFO"}, {0x7f000004, "TI_PHATTRS"}};
        n = find_name(p, t);
        break;
      }
      case 183:
        if (t == 0x70000003) n = "AARCH64_ATTRIBUTES";
        break;
      case 36: case 87: case 0x9080:
        if (t == 0x70000000) n = "V850 Small Common";
        if (t == 0x70000001) n = "V850 Tiny Common";
        if (t == 0x70000002) n = "V850 Zero Common";
        break;
    }
    if (n) return n;
    snprintf(buf, sizeof buf, "LOPROC+%#x", t - 0x70000000);
    return buf;
  }
  if (t >= 0x60000000 && t <= 0x6fffffff) {
    const char* n = nullptr;
    if (m == elf::EM_IA_64) {
      static const char* const v[] = {"VMS_TRACE", "VMS_TIE_SIGNATURES", "VMS_DEBUG",
                                      "VMS_DEBUG_STR", "VMS_LINKAGES", "VMS_SYMBOL_VECTOR",
                                      "VMS_FIXUP"};
      if (t - 0x60000000 < 7) n = v[t - 0x60000000];
    } else if (fs.ident[elf::EI_OSABI] == 6) {
      // These names are tried before the ZOV ones below because the numbers overlap: 0x6ffffff5 is
      // SUNW_cap with OS ABI 6 and ZOV_ATTRIBUTES otherwise.
      static const Value_name s[] = {
          {0x6fffffee, "SUNW_ancillary"}, {0x6fffffef, "SUNW_capchain"},
          {0x6ffffff1, "SUNW_symsort"}, {0x6ffffff2, "SUNW_tlssort"},
          {0x6ffffff3, "SUNW_LDYNSYM"}, {0x6ffffff4, "SUNW_dof"}, {0x6ffffff5, "SUNW_cap"},
          {0x6ffffff8, "SUNW_DEBUGSTR"}, {0x6ffffff9, "SUNW_DEBUG"}, {0x6ffffffa, "SUNW_move"},
          {0x6ffffffb, "SUNW_COMDAT"}};
      n = find_name(s, t);
    } else if (t == 0x6ffffff5) {
      n = "ZOV_ATTRIBUTES";
    } else if (t == 0x6fff4700) {
      n = "ZOV_INCREMENTAL_INPUTS";
    }
    if (n) return n;
    snprintf(buf, sizeof buf, "LOOS+%#x", t - 0x60000000);
    return buf;
  }
  // The user range runs to the top of 32 bits, so no upper bound is needed. Two numbers have names
  // on the three machines tested here; the rest print as offsets.
  if (t >= 0x80000000) {
    if (m == 36 || m == 87 || m == 0x9080) {
      if (t == 0x80000000) return "RENESAS IOP";
      if (t == 0xa0000000) return "RENESAS INFO";
    }
    snprintf(buf, sizeof buf, "LOUSER+%#x", t - 0x80000000);
    return buf;
  }
  // What remains are small numbers without a generic name. 12 prints as "0000000c: <unknown>".
  snprintf(buf, sizeof buf, _("%08x: <unknown>"), t);
  return buf;
}

// Used for flag bit 0x40000000, which section_flags_text calls ORDERED only on these machines. On
// others that bit is counted among the processor bits.
static bool is_x86_or_sparc(unsigned m) {
  return m == 2 || m == 3 || m == 6 || m == 11 || m == 18 || m == 43 || m == 62 || m == 180 ||
         m == 181;
}

// Renders section flags either as a string of letters or, with details set, as the hex value
// followed by names. Both forms share the static buffer, so the next call replaces the text. Zero
// flags give an empty string in the short form and only the bracketed number in the long one.
const char* section_flags_text(uint64_t flags, bool details) {
  static char buf[1024];
  unsigned m = fs.e_machine;
  int width = fs.is32 ? 8 : 16;
  std::string out;
  if (!details) {
    uint64_t f = flags;
    while (f) {
      // f & -f isolates the lowest set bit: for 0x6 it is 0x2, leaving 0x4 for the next round.
      // Letters thus come out in ascending bit order, so 0x6 prints "AX". The loop ends because
      // each round clears at least that bit.
      uint64_t bit = f & -f;
      f &= ~bit;
      char c = 0;
      switch (bit) {
        case 0x1: c = 'W'; break;
        case 0x2: c = 'A'; break;
        case 0x4: c = 'X'; break;
        case 0x10: c = 'M'; break;
        case 0x20: c = 'S'; break;
        case 0x40: c = 'I'; break;
        case 0x80: c = 'L'; break;
        case 0x100: c = 'O'; break;
        case 0x200: c = 'G'; break;
        case 0x400: c = 'T'; break;
        case 0x800: c = 'C'; break;
        case 0x1000000: c = 'D'; break;
        case 0x80000000: c = 'E'; break;
        default:
          // The machine's own letters are tested before the reserved ranges that contain the same
          // bits, otherwise 'l' and 'y' would come out as 'p'.
          if (bit == 0x10000000 && (m == 62 || m == 180 || m == 181)) c = 'l';
          else if (bit == 0x20000000 && m == 40) c = 'y';
          else if (bit & 0x0ff00000) {
            c = 'o';
            // One 'o' stands for the whole group, so the group's remaining bits are dropped here
            // to keep the letter from repeating: 0x300002 prints "Ao", not "Aoo".
            f &= ~uint64_t(0x0ff00000);
          } else if (bit & 0xf0000000) {
            c = 'p';
            f &= 0x0fffffff;
          } else {
            c = 'x';
          }
      }
      out += c;
    }
    // The text is copied because out is local and is destroyed on return.
    snprintf(buf, sizeof buf, "%s", out.c_str());
    return buf;
  }
  char tmp[64];
  // width is passed both as field width and as precision, and the precision pads with zeros. 0x3
  // in a 32-bit file prints as "[00000003]: ".
  snprintf(tmp, sizeof tmp, "[%*.*lx]: ", width, width, (unsigned long)flags);
  out = tmp;
  // Bits without a name are gathered by kind during the loop and printed as one number for each
  // kind after the names.
  uint64_t os = 0, proc = 0, unknown = 0;
  // Tells whether a separator is due. It is shared by the names and the groups, so the first item
  // after the bracketed number has no comma in front, whichever kind it is.
  bool first = true;
  uint64_t f = flags;
  while (f) {
    uint64_t bit = f & -f;
    f &= ~bit;
    const char* n = nullptr;
    switch (bit) {
      case 0x1: n = "WRITE"; break;
      case 0x2: n = "ALLOC"; break;
      case 0x4: n = "EXEC"; break;
      case 0x10: n = "MERGE"; break;
      case 0x20: n = "STRINGS"; break;
      case 0x40: n = "INFO LINK"; break;
      case 0x80: n = "LINK ORDER"; break;
      case 0x100: n = "OS NONCONF"; break;
      case 0x200: n = "GROUP"; break;
      case 0x400: n = "TLS"; break;
      case 0x800: n = "COMPRESSED"; break;
      case 0x1000000: n = "ZOV_MBIND"; break;
      case 0x80000000: n = "EXCLUDE"; break;
      default:
        if (bit == 0x40000000 && is_x86_or_sparc(m)) n = "ORDERED";
        else if (bit == 0x10000000 && m == 40) n = "ENTRYSECT";
        else if (bit == 0x20000000 && m == 40) n = "ARM_PURECODE";
        else if (bit == 0x10000000 && m == 50) n = "SHORT";
        else if (bit == 0x20000000 && m == 50) n = "NORECOV";
        else if (m == 50 && fs.ident[elf::EI_OSABI] == 13 && bit >= (uint64_t(1) << 32) &&
                 bit <= (uint64_t(1) << 37)) {
          static const char* const v[] = {"VMS_GLOBAL", "VMS_OVERLAID", "VMS_SHARED",
                                          "VMS_VECTOR", "VMS_ALLOC_64BIT", "VMS_PROTECTED"};
          // Counting trailing zeros turns the single bit into its position, and the names start at
          // bit 32: bit 34 gives index 2, VMS_SHARED. The range test above keeps the index within
          // 0 to 5.
          n = v[__builtin_ctzll(bit) - 32];
        }
    }
    if (n) {
      if (!first) out += ", ";
      out += n;
      first = false;
    } else if (bit & 0x0ff00000) {
      // Bits already named do not get here, even if they lie in the reserved range, as 0x1000000
      // does. The group therefore shows just what the names leave unexplained.
      os |= bit;
    } else if (bit & 0xf0000000) {
      proc |= bit;
    } else {
      unknown |= bit;
    }
  }
  // Adds one gathered group, or nothing if it is empty. In a 32-bit file, 0x300003 becomes
  // "[00300003]: WRITE, ALLOC, OS (00300000)". It reuses tmp, whose earlier content is already in
  // out.
  auto group = [&](const char* label, uint64_t v) {
    if (!v) return;
    if (!first) out += ", ";
    snprintf(tmp, sizeof tmp, "%s (%*.*lx)", label, width, width, (unsigned long)v);
    out += tmp;
    first = false;
  };
  group("OS", os);
  group("PROC", proc);
  group(_("UNKNOWN"), unknown);
  snprintf(buf, sizeof buf, "%s", out.c_str());
  return buf;
}

// ---------------------------------------------------------------- symbols

const char* symbol_type_text(unsigned type) {
  static char buf[32];
  switch (type) {
    case 0: return "NOTYPE";
    case 1: return "OBJECT";
    case 2: return "FUNC";
    case 3: return "SECTION";
    case 4: return "FILE";
    case 5: return "COMMON";
    case 6: return "TLS";
    case 8: return "RELC";
    case 9: return "SRELC";
  }
  unsigned osabi = fs.ident[elf::EI_OSABI];
  // Types 13 to 15 belong to the processor and 10 to 12 to the OS. A number with no name for the
  // current machine or OS ABI is printed with its range; 7 belongs to neither and prints as
  // unknown.
  if (type >= 13 && type <= 15) {
    if (type == 13 && fs.e_machine == elf::EM_ARM) return "THUMB_FUNC";
    if (type == 13 && fs.e_machine == elf::EM_SPARCV9) return "REGISTER";
    if (type == 13 && fs.e_machine == elf::EM_PARISC) return "PARISC_MILLI";
    snprintf(buf, sizeof buf, _("<processor specific>: %d"), type);
  } else if (type >= 10 && type <= 12) {
    if (fs.e_machine == elf::EM_PARISC) {
      if (type == 11) return "HP_OPAQUE";
      if (type == 12) return "HP_STUB";
    }
    // Type 10 is IFUNC only for the OS ABIs listed, which osabi_name calls System V, ZOV and
    // FreeBSD. Under another one it is shown as a plain OS-specific number.
    if (type == 10 && (osabi == 0 || osabi == 3 || osabi == 9)) return "IFUNC";
    snprintf(buf, sizeof buf, _("<OS specific>: %d"), type);
  } else {
    snprintf(buf, sizeof buf, _("<unknown>: %d"), type);
  }
  return buf;
}

const char* symbol_binding_text(unsigned b) {
  static char buf[32];
  switch (b) {
    case 0: return "LOCAL";
    case 1: return "GLOBAL";
    case 2: return "WEAK";
  }
  unsigned osabi = fs.ident[elf::EI_OSABI];
  // Binding 10 is UNIQUE for OS ABI 0 and 3 only. Unlike the IFUNC test in symbol_type_text, 9 is
  // not accepted, so there it prints as OS specific.
  if (b == 10 && (osabi == 0 || osabi == 3)) return "UNIQUE";
  if (b >= 10 && b <= 12) snprintf(buf, sizeof buf, _("<OS specific>: %d"), b);
  else if (b >= 13 && b <= 15) snprintf(buf, sizeof buf, _("<processor specific>: %d"), b);
  else snprintf(buf, sizeof buf, _("<unknown>: %d"), b);
  return buf;
}

const char* symbol_visibility_text(unsigned v) {
  switch (v) {
    case 0: return "DEFAULT";
    case 1: return "INTERNAL";
    case 2: return "HIDDEN";
    case 3: return "PROTECTED";
  }
  // The four cases cover a two-bit field, so a larger value means that the caller passed something
  // else. It is reported, and a printable text is still returned so that the caller need not
  // handle null.
  error(_("Unrecognized visibility value: %u"), v);
  return _("<unknown>");
}

// Describes the bits of a symbol's other field beyond its visibility. Zero gives an empty string,
// and values the machine's case does not recognize end in the hex form at the bottom.
const char* symbol_other_text(unsigned x) {
  static char buf[32];
  if (x == 0) return "";
  switch (fs.e_machine) {
    case elf::EM_MIPS:
      // Whole values are compared, not single bits, so a combination without its own case, such as
      // 0x84, prints as "<other>: 84".
      switch (x) {
        case 0x04: return "OPTIONAL";
        case 0x08: return "MIPS PLT";
        case 0x20: return "MIPS PIC";
        case 0x80: return "MICROMIPS";
        case 0xa0: return "MICROMIPS, MIPS PIC";
        case 0xf0: return "MIPS16";
      }
      break;
    case elf::EM_IA_64:
      if (fs.ident[elf::EI_OSABI] == 13) {
        static std::string t;
        t.clear();
        // The first part applies only to file types 2 and 3, executables and shared objects. Other
        // files get just the linkage part.
        if (fs.e_type == 2 || fs.e_type == 3) {
          static const char* const a[] = {" CA", " VEC", " FD", " RSV"};
          t += a[(x >> 4) & 3];
        }
        static const char* const b[] = {" IGN", " RSV", " STD", " LNK"};
        t += b[(x >> 6) & 3];
        // Both name tables start their entries with a space, and adding 1 skips the first one. The
        // string cannot be empty here, because the second part is appended in every case. For an
        // executable, 0x90 gives 1 and 2, " VEC" and " STD", returned as "VEC STD".
        return t.c_str() + 1;
      }
      break;
    case elf::EM_PPC64: {
      // The top three bits of the byte hold the power of two of the offset, and the mask discards
      // results 1 and 2, which are not offsets. 0x60 gives 3, so 8 is printed; 0x20 gives 2, which
      // is masked to 0 and goes to the hex form.
      unsigned e = ((1u << (x >> 5)) & ~3u);
      if (e) {
        snprintf(buf, sizeof buf, _("<localentry>: %d"), e);
        return buf;
      }
      break;
    }
  }
  snprintf(buf, sizeof buf, _("<other>: %x"), x);
  return buf;
}

// Reserved section numbers are expected in widened form, as 0xffffffxx, so that they cannot
// collide with real indexes above 0xff00 in files with very many sections.
const char* section_index_text(uint32_t n) {
  static char buf[32];
  unsigned m = fs.e_machine;
  if (n == 0xfffffff1) return "ABS";
  if (n == 0xfffffff2) return "COM";
  if (n == 0) return "UND";
  // The machine-specific names have to be tried before the ranges below, which include the same
  // numbers. Where no machine matches, 0xffffff00 prints as "PRC[0xff00]".
  if (n == 0xffffff00) {
    if (m == 50 && fs.ident[elf::EI_OSABI] == 1) return "ANSI_COM";
    if (m == 140) return "SCOM";
  }
  if (n == 0xffffff02 && (m == 62 || m == 180 || m == 181)) return "LARGE_COM";
  if (n == 0xffffff03 && m == 8) return "SCOM";
  if (n == 0xffffff04 && m == 8) return "SUND";
  // Masking with 0xffff shows the number in the 16-bit form stored in the file: 0xffffff05 prints
  // as "PRC[0xff05]". The ranges come before the comparison with e_shnum, and ABS and COM have
  // already returned.
  if (n >= 0xffffff00 && n <= 0xffffff1f) snprintf(buf, sizeof buf, "PRC[0x%04x]", n & 0xffff);
  else if (n >= 0xffffff20 && n <= 0xffffff3f) snprintf(buf, sizeof buf, "OS [0x%04x]", n & 0xffff);
  else if (n >= 0xffffff40) snprintf(buf, sizeof buf, "RSV[0x%04x]", n & 0xffff);
  else if (n < fs.e_shnum) snprintf(buf, sizeof buf, "%3d", n);
  else snprintf(buf, sizeof buf, _("bad section index[%3d]"), n);
  return buf;
}

// ---------------------------------------------------------------- relocations

using elf::Reloc_name;

// The ARM names as the dumper prints them: the list without the private
// codes (112 to 127) and the later Thumb codes (130, 131, 136 to 138), and
// code 129 under its first name.
constexpr bool dumper_names_arm_code(uint32_t type) {
  // arm_named_count and the arm_relocs initializer both use this test, so the array size and the
  // number of entries copied into it agree.
  return !(type >= 112 && type <= 127) && type != 130 && type != 131 &&
         !(type >= 136 && type <= 138);
}
// Counted at compile time because the size of a std::array has to be a constant. Adding the bool
// adds 1 for a name that is kept and 0 for one that is not.
constexpr size_t arm_named_count() {
  size_t n = 0;
  for (const Reloc_name& r : elf::arm_reloc_names) n += dumper_names_arm_code(r.type);
  return n;
}
// The lambda is called on the spot, so the table is built at compile time. Entries are copied in
// their original order, which keeps them sorted for the search. Only the text of the one renamed
// code changes, not its number.
constexpr auto arm_relocs = [] {
  std::array<Reloc_name, arm_named_count()> t{};
  size_t n = 0;
  for (const Reloc_name& r : elf::arm_reloc_names)
    if (dumper_names_arm_code(r.type))
      t[n++] = r.type == elf::R_ARM_THM_TLS_DESCSEQ16 ? Reloc_name{r.type, "R_ARM_THM_TLS_DESCSEQ"}
                                                      : r;
  return t;
}();

// One processor family's names, sorted by type number.
struct Reloc_family {
  // The machine number as it appears in e_machine. relocation_type_name takes the first row that
  // matches, so a second row for the same number would have no effect.
  unsigned machine;
  // Points at a table with static lifetime that this row does not own. Several rows may point at
  // the same one.
  const Reloc_name* names;
  size_t count;
};
#define FAMILY(machine, family) \
  {machine, elf::family##_reloc_names, std::size(elf::family##_reloc_names)}
// Machines with more than one number (an old unofficial one besides the
// assigned one) have a row for each.
static constexpr Reloc_family reloc_families[] = {
    FAMILY(elf::EM_SPARC, sparc), FAMILY(11, sparc),
    FAMILY(elf::EM_SPARC32PLUS, sparc), FAMILY(elf::EM_SPARCV9, sparc),
    FAMILY(elf::EM_386, i386), FAMILY(elf::EM_IAMCU, i386),
    FAMILY(elf::EM_68K, m68k),
    FAMILY(elf::EM_860, i860),
    FAMILY(elf::EM_MIPS, mips), FAMILY(elf::EM_MIPS_RS3_LE, mips),
    FAMILY(elf::EM_S370, i370),
    FAMILY(elf::EM_PARISC, parisc),
    FAMILY(elf::EM_960, i960),
    FAMILY(elf::EM_PPC, ppc),
    FAMILY(elf::EM_PPC64, ppc64),
    FAMILY(elf::EM_S390, s390), FAMILY(0xa390, s390),
    FAMILY(elf::EM_SPU, spu),
    FAMILY(elf::EM_V800, v800),
    FAMILY(elf::EM_RCE, mcore),
    {elf::EM_ARM, arm_relocs.data(), arm_relocs.size()},
    FAMILY(elf::EM_SH, sh),
    FAMILY(elf::EM_ARC, arc), FAMILY(elf::EM_ARC_COMPACT, arc),
    FAMILY(elf::EM_ARC_COMPACT2, arc),
    FAMILY(elf::EM_H8_300, h8), FAMILY(elf::EM_H8_300H, h8), FAMILY(elf::EM_H8S, h8),
    FAMILY(elf::EM_IA_64, ia64),
    FAMILY(elf::EM_68HC12, m68hc11), FAMILY(elf::EM_68HC11, m68hc11),
    FAMILY(elf::EM_X86_64, x86_64), FAMILY(elf::EM_L1OM, x86_64),
    FAMILY(elf::EM_K1OM, x86_64),
    FAMILY(elf::EM_VAX, vax),
    FAMILY(elf::EM_CRIS, cris),
    FAMILY(elf::EM_MMIX, mmix),
    FAMILY(elf::EM_AVR, avr), FAMILY(0x1057, avr),
    FAMILY(elf::EM_FR30, fr30), FAMILY(0x3330, fr30),
    FAMILY(elf::EM_D10V, d10v), FAMILY(0x7650, d10v),
    FAMILY(elf::EM_D30V, d30v), FAMILY(0x7676, d30v),
    FAMILY(elf::EM_V850, v850), FAMILY(0x9080, v850),
    FAMILY(elf::EM_M32R, m32r), FAMILY(0x9041, m32r),
    FAMILY(elf::EM_MN10300, mn10300), FAMILY(0xbeef, mn10300),
    FAMILY(elf::EM_MN10200, mn10200), FAMILY(0xdead, mn10200),
    FAMILY(elf::EM_PJ, pj), FAMILY(elf::EM_SNP1K, pj),
    FAMILY(elf::EM_OPENRISC, or1k),
    FAMILY(elf::EM_XTENSA, xtensa), FAMILY(0xabc7, xtensa),
    FAMILY(elf::EM_IP2K, ip2k), FAMILY(0x8217, ip2k),
    FAMILY(0x1059, msp430),
    FAMILY(elf::EM_BLACKFIN, bfin),
    FAMILY(elf::EM_ALTERA_NIOS2, nios2),
    FAMILY(elf::EM_CRX, crx),
    FAMILY(elf::EM_XGATE, xgate),
    FAMILY(elf::EM_C166, xc16x), FAMILY(0x4688, xc16x),
    FAMILY(elf::EM_M32C, m32c), FAMILY(0xfeb0, m32c),
    FAMILY(elf::EM_SCORE, score),
    FAMILY(elf::EM_LATTICEMICO32, lm32),
    FAMILY(elf::EM_TI_C6000, c6000),
    FAMILY(elf::EM_TI_PRU, pru),
    FAMILY(elf::EM_NDS32, nds32),
    FAMILY(elf::EM_RX, rx),
    FAMILY(elf::EM_METAG, metag),
    FAMILY(elf::EM_CR16, cr16),
    FAMILY(elf::EM_AARCH64, aarch64),
    FAMILY(elf::EM_TILEPRO, tilepro),
    FAMILY(elf::EM_MICROBLAZE, microblaze), FAMILY(0xbaab, microblaze),
    FAMILY(elf::EM_TILEGX, tilegx),
    FAMILY(elf::EM_RL78, rl78),
    FAMILY(elf::EM_VISIUM, visium),
    FAMILY(elf::EM_FT32, ft32),
    FAMILY(elf::EM_MOXIE, moxie),
    FAMILY(elf::EM_RISCV, riscv),
    FAMILY(0x1223, epiphany),
    FAMILY(0x2530, mt),
    FAMILY(0x4157, wasm32),
    FAMILY(0x5441, frv),
    FAMILY(0x5aa5, dlx),
    FAMILY(0x9026, alpha),
    FAMILY(0xad45, xstormy16),
    FAMILY(0xf00d, mep),
    FAMILY(0xfeba, iq2000),
};
#undef FAMILY

// The lookup below searches by halves.
constexpr bool families_sorted() {
  // The comparison is strict, so a repeated type number fails as well as a wrong order. Starting
  // at 1 lets empty and one-entry tables pass. Only tables with a row in reloc_families are
  // checked.
  for (const Reloc_family& f : reloc_families)
    for (size_t i = 1; i < f.count; ++i)
      if (f.names[i - 1].type >= f.names[i].type) return false;
  return true;
}
// Stops the build when a table is out of order, since a search by halves could then miss a name
// that is present, with no other sign of the mistake.
static_assert(families_sorted(), "relocation names out of order");

// Goes straight to the IA-64 table, for callers that already know the machine and need no family
// lookup.
const char* ia64_relocation_name(unsigned type) {
  return elf::find_reloc_name(elf::ia64_reloc_names, type);
}

// The result depends on more than the two arguments: for EM_MSP430 it also reads the flags and OS
// ABI of the current file from fs, so the file header has to be loaded first.
const char* relocation_type_name(unsigned machine, unsigned type) {
  if (machine == elf::EM_MSP430) {
    // Objects of the older tool chains (an OS ABI set and no MSP430X
    // machine flag) use the first numbering.
    if ((fs.e_flags & 0xff) != 45 && fs.ident[elf::EI_OSABI] != 0)
      return elf::find_reloc_name(elf::msp430_reloc_names, type);
    // Used when the low flag byte is 45, which describe_machine_flags prints as MSP430X, or when
    // the OS ABI is zero. The same type number can mean something else in the other table.
    return elf::find_reloc_name(elf::msp430x_reloc_names, type);
  }
  for (const Reloc_family& f : reloc_families)
    if (f.machine == machine) return elf::find_reloc_name(f.names, f.count, type);
  // Reached only when no row has this machine number.
  return nullptr;
}

// The 32-bit and 64-bit PC-relative relocation types of one machine, with -1 where it has none
// listed.
struct Pc_rel {
  unsigned machine;
  int pc32, pc64;
};
// Numbers are raw e_machine values, so machines with an old number have a second row, for example
// 22 and 0xa390. A machine without a row is treated as having neither kind.
static const Pc_rel pc_relative[] = {
    {2, 6, 46}, {18, 6, 46}, {43, 6, 46}, {3, 2, -1}, {6, 2, -1}, {4, 4, -1}, {15, 9, 72},
    {20, 26, -1}, {21, 26, 44}, {22, 5, 23}, {0xa390, 5, 23}, {23, 13, -1}, {40, 3, -1},
    {42, 2, -1}, {50, -1, 79}, {62, 2, 24}, {180, 2, 24}, {181, 2, 24}, {83, 36, -1},
    {0x1057, 36, -1}, {92, 9, -1}, {93, 49, -1}, {195, 49, -1}, {94, 14, -1}, {0xabc7, 14, -1},
    {183, 261, 260}, {188, 4, -1}, {189, 2, -1}, {191, 6, 5}, {221, 6, -1}, {0x1223, 6, -1},
    {0x9026, 10, 11}};

// Tests a type against the current file's machine, fs.e_machine. On machine 62, type 2 is true and
// type 24 is false; the latter is that machine's 64-bit form.
bool reloc_is_pc_relative_32(unsigned type) {
  for (auto& p : pc_relative)
    if (p.machine == fs.e_machine) return p.pc32 >= 0 && unsigned(p.pc32) == type;
  return false;
}

// The 64-bit counterpart, with the same first-row rule. On machine 62 type 24 is true, and on
// machine 3, whose entry is -1, the answer is false for every type.
bool reloc_is_pc_relative_64(unsigned type) {
  for (auto& p : pc_relative)
    if (p.machine == fs.e_machine) return p.pc64 >= 0 && unsigned(p.pc64) == type;
  return false;
}

}  // namespace dravo
