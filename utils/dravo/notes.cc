// Notes: note sections and note segments, and the descriptors we decode.
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <algorithm>

#include "dravo.h"

namespace dravo {

// Returns the text for a note type whose owner has no table of its own. The same number means
// different things by file type: 1 is NT_PRSTATUS in a core file and NT_VERSION elsewhere. Known
// types return a fixed string. Unknown ones are formatted into one static buffer, so the next
// unknown type overwrites the text and a caller must print it first.
static const char* note_type_name(unsigned type) {
  static char buf[64];
  if (fs.e_type == elf::ET_CORE) {
    struct N { unsigned t; const char* n; };
    static const N core[] = {
        {1, "NT_PRSTATUS (prstatus structure)"}, {2, "NT_FPREGSET (floating point registers)"},
        {3, "NT_PRPSINFO (prpsinfo structure)"}, {4, "NT_TASKSTRUCT (task structure)"},
        {6, "NT_AUXV (auxiliary vector)"}, {10, "NT_PSTATUS (pstatus structure)"},
        {12, "NT_FPREGS (floating point registers)"}, {13, "NT_PSINFO (psinfo structure)"},
        {16, "NT_LWPSTATUS (lwpstatus_t structure)"}, {17, "NT_LWPSINFO (lwpsinfo_t structure)"},
        {18, "NT_WIN32PSTATUS (win32_pstatus structure)"},
        {0x100, "NT_PPC_VMX (ppc Altivec registers)"}, {0x102, "NT_PPC_VSX (ppc VSX registers)"},
        {0x200, "NT_386_TLS (x86 TLS information)"}, {0x201, "NT_386_IOPERM (x86 I/O permissions)"},
        {0x202, "NT_X86_XSTATE (x86 XSAVE extended state)"},
        {0x300, "NT_S390_HIGH_GPRS (s390 upper register halves)"},
        {0x301, "NT_S390_TIMER (s390 timer register)"},
        {0x302, "NT_S390_TODCMP (s390 TOD comparator register)"},
        {0x303, "NT_S390_TODPREG (s390 TOD programmable register)"},
        {0x304, "NT_S390_CTRS (s390 control registers)"},
        {0x305, "NT_S390_PREFIX (s390 prefix register)"},
        {0x306, "NT_S390_LAST_BREAK (s390 last breaking event address)"},
        {0x307, "NT_S390_SYSTEM_CALL (s390 system call restart data)"},
        {0x308, "NT_S390_TDB (s390 transaction diagnostic block)"},
        {0x309, "NT_S390_VXRS_LOW (s390 vector registers 0-15 upper half)"},
        {0x30a, "NT_S390_VXRS_HIGH (s390 vector registers 16-31)"},
        {0x30b, "NT_S390_GS_CB (s390 guarded-storage registers)"},
        {0x30c, "NT_S390_GS_BC (s390 guarded-storage broadcast control)"},
        {0x400, "NT_ARM_VFP (arm VFP registers)"}, {0x401, "NT_ARM_TLS (AArch TLS registers)"},
        {0x402, "NT_ARM_HW_BREAK (AArch hardware breakpoint registers)"},
        {0x403, "NT_ARM_HW_WATCH (AArch hardware watchpoint registers)"},
        {0x46494c45, "NT_FILE (mapped files)"}, {0x46e62b7f, "NT_PRXFPREG (user_xfpregs structure)"},
        {0x53494749, "NT_SIGINFO (siginfo_t data)"}};
    for (auto& c : core)
      if (c.t == type) return c.n;
  } else {
    switch (type) {
      case 1: return _("NT_VERSION (version)");
      case 2: return _("NT_ARCH (architecture)");
      case 256: return _("NT_ZOV_BUILD_ATTRIBUTE_OPEN");
      case 257: return _("NT_ZOV_BUILD_ATTRIBUTE_FUNC");
    }
  }
  // Both branches fall through to here when nothing matches. Type 5 in a core file, for example,
  // gives "Unknown note type: (0x00000005)".
  snprintf(buf, sizeof buf, _("Unknown note type: (0x%08x)"), type);
  return buf;
}

// ZOV notes number their types separately from note_type_name: 3 is the build ID here but
// NT_PRPSINFO in a core file. The file type plays no part. Unknown types share one static buffer,
// with the same short lifetime.
static const char* zov_note_type_name(unsigned type) {
  static char buf[64];
  switch (type) {
    case 1: return _("NT_ZOV_ABI_TAG (ABI version tag)");
    case 2: return _("NT_ZOV_HWCAP (DSO-supplied software HWCAP info)");
    case 3: return _("NT_ZOV_BUILD_ID (unique build ID bitstring)");
    case 4: return _("NT_ZOV_VANTOR_VERSION (vantor version)");
    case 5: return _("NT_ZOV_PROPERTY_TYPE_0");
    case 256: return _("NT_ZOV_BUILD_ATTRIBUTE_OPEN");
    case 257: return _("NT_ZOV_BUILD_ATTRIBUTE_FUNC");
  }
  snprintf(buf, sizeof buf, _("Unknown note type: (0x%08x)"), type);
  return buf;
}

// Prints the set bits from lowest to highest, separated by commas. For 0x9 the first pass isolates
// bit 0 and prints "i486", the second isolates bit 3 and prints "SSE", giving "i486, SSE". Zero
// prints nothing.
static void show_x86_isa_bits(uint32_t bits) {
  static const char* const names[] = {"i486", "586", "686", "SSE", "SSE2", "SSE3", "SSSE3",
                                      "SSE4_1", "SSE4_2", "AVX", "AVX2", "AVX512F", "AVX512CD",
                                      "AVX512ER", "AVX512PF", "AVX512VL", "AVX512DQ", "AVX512BW"};
  bool first = true;
  while (bits) {
    // In unsigned arithmetic, bits & -bits keeps just the lowest set bit. Clearing it next makes
    // the loop end after one pass per set bit, and guarantees that ctz never sees zero.
    uint32_t bit = bits & -bits;
    bits &= ~bit;
    unsigned b = unsigned(__builtin_ctz(bit));
    if (!first) printf(", ");
    // 18 is the number of entries in names, so a name added there needs this bound raised too.
    // Higher bits print as their hex mask, not as their index.
    if (b < 18) printf("%s", names[b]);
    else printf(_("<unknown: %x>"), bit);
    first = false;
  }
}

// Decodes a ZOV descriptor by type and ends its output with a newline. Types without a case,
// including 256 and 257, drop out of the switch to the hex dump at the bottom. Only a short
// hardware capability note returns false; the other corrupt forms print a message in the listing
// and still return true.
static bool show_zov_note(unsigned type, const unsigned char* desc, uint64_t descsz) {
  switch (type) {
    case 1: {
      // The descriptor is read as four 4-byte words: a system number and three version parts.
      // Words 0, 3, 2, 0 print "OS: Linux, ABI: 3.2.0".
      if (descsz < 16) {
        printf(_("    <corrupt ZOV_ABI_TAG>\n"));
        return true;
      }
      static const char* const os[] = {"Linux", "Hurd", "Solaris", "FreeBSD", "NetBSD", "Syllable", "NaCl"};
      uint64_t o = get_value(desc, 4);
      printf(_("    OS: %s, ABI: %ld.%ld.%ld\n"), o < 7 ? os[o] : _("Unknown"), long(get_value(desc + 4, 4)),
             long(get_value(desc + 8, 4)), long(get_value(desc + 12, 4)));
      return true;
    }
    case 2:
      printf(_("      Hardware Capabilities: "));
      if (descsz < 8) {
        error(_("<corrupt ZOV_HWCAP>\n"));
        return false;
      }
      printf(_("num entries: %ld, enabled mask: %lx\n"), long(get_value(desc, 4)),
             (unsigned long)get_value(desc + 4, 4));
      return true;
    case 3:
      printf(_("    Build ID: "));
      for (uint64_t i = 0; i < descsz; ++i) printf("%02x", desc[i]);
      putchar('\n');
      return true;
    case 4:
      printf(_("    Version: "));
      // The version text may lack a NUL, so descsz bounds it as well.
      for (uint64_t i = 0; i < descsz && desc[i]; ++i) putchar(desc[i]);
      putchar('\n');
      return true;
    case 5: {
      printf(_("      Properties: "));
      // Properties are padded to the word size of the file: 4 bytes for 32-bit, 8 for 64-bit.
      unsigned A = fs.is32 ? 4 : 8;
      // At least 8 bytes must be present because the loop reads a property header before it tests
      // anything. The size must also be a multiple of the alignment, so 12 bytes pass in a 32-bit
      // file and are refused in a 64-bit one.
      if (descsz < 8 || descsz % A) {
        printf(_("<corrupt ZOV_PROPERTY_TYPE, size = %#lx>\n"), (unsigned long)descsz);
        return true;
      }
      const unsigned char* p = desc;
      const unsigned char* end = desc + descsz;
      while (true) {
        uint32_t ptype = uint32_t(get_value(p, 4));
        uint32_t datasz = uint32_t(get_value(p + 4, 4));
        p += 8;
        // The claimed size is compared with the bytes left rather than added to p, so a huge
        // datasz cannot push the pointer beyond the buffer before the test.
        if (datasz > uint64_t(end - p)) {
          printf(_("<corrupt type (%#x) datasz: %#x>\n"), ptype, datasz);
          return true;
        }
        if (ptype == 1) {
          printf(_("stack size: "));
          if (datasz == A) printf("%#lx", (unsigned long)get_value(p, A));
          else printf(_("<corrupt length: %#x> "), datasz);
        } else if (ptype == 2) {
          printf("no copy on protected ");
          // The x86 meanings apply just to these machine values. On other machines the same
          // property types reach the raw dump below, where they are labelled processor-specific.
          if (datasz) printf(_("<corrupt length: %#x> "), datasz);
        } else if (ptype >= 0xc0000000 && ptype <= 0xc0000002 &&
                   (fs.e_machine == 3 || fs.e_machine == 6 || fs.e_machine == 62)) {
          printf(ptype == 0xc0000000 ? "x86 ISA used: " : ptype == 0xc0000001 ? "x86 ISA needed: " : "x86 feature: ");
          if (datasz != 4) printf(_("<corrupt length: %#x> "), datasz);
          else if (ptype != 0xc0000002) show_x86_isa_bits(uint32_t(get_value(p, 4)));
          else {
            uint32_t bits = uint32_t(get_value(p, 4));
            bool first = true;
            while (bits) {
              uint32_t bit = bits & -bits;
              bits &= ~bit;
              if (!first) printf(", ");
              if (bit == 1) printf("IBT");
              else if (bit == 2) printf("SHSTK");
              else printf(_("<unknown: %x>"), bit);
              first = false;
            }
          }
        } else {
          if (ptype < 0xc0000000) printf(_("<unknown type %#x data: "), ptype);
          else if (ptype < 0xe0000000) printf(_("<procesor-specific type %#x data: "), ptype);
          else printf(_("<application-specific type %#x data: "), ptype);
          for (uint32_t k = 0; k < datasz; ++k) printf("%02x ", p[k]);
          printf(">");
        }
        // Steps over the data and its padding. With datasz 4 and alignment 8, (4 + 7) & ~7 is 8,
        // so 4 padding bytes are skipped. The sum is done in 64 bits so that a datasz near the
        // 32-bit limit does not wrap.
        uint64_t step = (uint64_t(datasz) + A - 1) & ~uint64_t(A - 1);
        p = step > uint64_t(end - p) ? end : p + step;
        if (p == end) break;
        // Another property needs 8 bytes for its type and size. With 4-byte alignment a tail of 4
        // bytes can be left over, and reading a header from it would run past the descriptor.
        if (end - p < 8) {
          printf(_("<corrupt descsz: %#lx>\n"), (unsigned long)descsz);
          return true;
        }
        printf(opts.wide_output ? ", " : "\n\t");
      }
      putchar('\n');
      return true;
    }
  }
  printf(_("    Description data: "));
  for (uint64_t i = 0; i < descsz; ++i) printf("%02x ", desc[i]);
  putchar('\n');
  return true;
}

// Decodes the mapped-files note of a core file. The descriptor holds a count and a page size, then
// count triples of start, end and page offset, then one NUL-terminated file name per triple in the
// same order. Each number is one word of the file's size. The checks run before anything is
// printed, except for the one on names running out.
static bool show_core_file_note(const unsigned char* desc, uint64_t descsz) {
  unsigned A = fs.is32 ? 4 : 8;
  // This must come first: it also rules out an empty descriptor, for which descsz - 1 below would
  // wrap.
  if (descsz < 2 * A) {
    error(_("    Malformed note - too short for header\n"));
    return false;
  }
  // A final NUL guarantees that every name printed with %s below ends inside the descriptor.
  if (desc[descsz - 1] != 0) {
    error(_("    Malformed note - does not end with \\0\n"));
    return false;
  }
  uint64_t count = get_value(desc, A), page = get_value(desc + A, A);
  // Dividing the room avoids the overflow that multiplying an untested count could cause. In a
  // 64-bit file with descsz 100, (100 - 16) / 24 is 3, so a count of 4 is refused.
  if (count > (descsz - 2 * A) / (3 * A)) {
    error(_("    Malformed note - too short for supplied file count\n"));
    return false;
  }
  printf(_("    Page size: "));
  printf("%lld\n", (long long)page);
  if (fs.is32) printf("    %*s%*s%*s\n", 10, _("Start"), 12, _("End"), 12, _("Page Offset"));
  else printf("    %*s%*s%*s\n", 18, _("Start"), 20, _("End"), 20, _("Page Offset"));
  // The names begin right after the triples. With 8-byte words and a count of 2 that is offset 16
  // + 48 = 64.
  const unsigned char* names = desc + 2 * A + count * 3 * A;
  const unsigned char* end = desc + descsz;
  for (uint64_t i = 0; i < count; ++i) {
    // The count was checked against the triples but not against the names, so there may be fewer
    // names than entries. Rows already printed stay in the output.
    if (names >= end) {
      error(_("    Malformed note - filenames end too early\n"));
      return false;
    }
    const unsigned char* e = desc + 2 * A + i * 3 * A;
    printf("    ");
    print_address(get_value(e, A), address_full_hex_prefixed);
    printf("  ");
    print_address(get_value(e + A, A), address_full_hex_prefixed);
    printf("  ");
    print_address(get_value(e + 2 * A, A), address_full_hex_prefixed);
    printf("\n        %s\n", reinterpret_cast<const char*>(names));
    // Since the last byte is NUL, this step moves names to the next name or exactly to end, which
    // the test at the top of the loop catches.
    names += strnlen(reinterpret_cast<const char*>(names), size_t(end - names)) + 1;
  }
  return true;
}

// Decodes a probe descriptor: three addresses (location, base, semaphore) followed by three
// strings (provider, name, arguments). Strings that are missing print as empty. The result is true
// only when the third string's NUL is the last byte, so trailing bytes or a missing terminator
// give false even though the fields were printed.
static bool show_stapsdt(const unsigned char* desc, uint64_t descsz) {
  unsigned A = fs.is32 ? 4 : 8;
  if (descsz < 3 * A) return false;
  const char* p = reinterpret_cast<const char*>(desc + 3 * A);
  const char* end = reinterpret_cast<const char*>(desc + descsz);
  const char* provider = p;
  // The + 1 steps over the NUL. When there is none before end, p lands one past end, so the p <
  // end tests treat the later strings as absent and the final comparison fails.
  p += strnlen(p, size_t(end - p)) + 1;
  const char* name = p < end ? p : "";
  if (p < end) p += strnlen(p, size_t(end - p)) + 1;
  const char* args = p < end ? p : "";
  if (p < end) p += strnlen(p, size_t(end - p)) + 1;
  printf(_("    Provider: %s\n"), provider < end ? provider : "");
  printf(_("    Name: %s\n"), name);
  printf(_("    Location: "));
  print_address(get_value(desc, A), address_full_hex_prefixed);
  printf(_(", Base: "));
  print_address(get_value(desc + A, A), address_full_hex_prefixed);
  printf(_(", Semaphore: "));
  print_address(get_value(desc + 2 * A, A), address_full_hex_prefixed);
  printf("\n");
  printf(_("    Arguments: %s\n"), args);
  return p == end;
}

// ---------------------------------------------------------------- build attributes

// The start address of the last "open" build-attribute note, kept across
// notes and files.
static uint64_t build_note_start;

// The symbols of the file that build-attribute notes name, read once per
// mapped file.
struct Build_note_symbols {
  // The cache key, compared by pointer. Null means nothing has been loaded.
  const Input* file = nullptr;
  std::vector<Elf_symbol> syms;
  // The string table byte for byte, embedded NULs included, because st_name is an offset into it.
  std::string strtab;
};
static Build_note_symbols note_syms;

// The cache recognises a file just by the address of its Input, so another Input at a reused
// address would look already loaded. Clearing the cache makes the next lookup read the symbols
// again.
void forget_build_note_symbols() { note_syms = Build_note_symbols{}; }

// Finishes the line the caller has started, either with the symbol found at address or with a bare
// newline when the file has no usable symbols. Only that second case returns false; a search that
// finds nothing prints "<no symbol found>" and returns true. file_start selects the rules for open
// notes, which name a file, over those for function notes.
static bool print_build_note_symbol(uint64_t address, bool file_start) {
  if (fs.sections && note_syms.file != fs.file) {
    note_syms = Build_note_symbols{};
    // Each symbol table replaces the one before, so with several the last is kept.
    for (unsigned i = 0; i < fs.section_count; ++i) {
      const Section& s = fs.sections[i];
      if (s.sh_type != elf::SHT_SYMTAB) continue;
      uint64_t n;
      Elf_symbol* y = read_symbols(&s, &n);
      // A null result gives an empty range, and n is then not read.
      note_syms.syms.assign(y, y + (y ? n : 0));
      free(y);
      note_syms.strtab.clear();
      // sh_link of a symbol table is the index of its string table. If it is out of range, strtab
      // stays empty and the lookup below gives up.
      if (s.sh_link < fs.section_count) {
        const Section& t = fs.sections[s.sh_link];
        if (char* str = reinterpret_cast<char*>(read_file_block(nullptr, t.sh_offset, 1, t.sh_size, _("string table")))) {
          note_syms.strtab.assign(str, t.sh_size);
          free(str);
        }
      }
    }
    // Set even when no symbols were found, so that a file without a symbol table is not scanned
    // again for each note.
    note_syms.file = fs.file;
  }
  if (note_syms.syms.empty() || note_syms.strtab.empty()) {
    putchar('\n');
    return false;
  }
  const Elf_symbol* taken = nullptr;
  for (const Elf_symbol& y : note_syms.syms) {
    // Besides a different address, this drops symbols whose name is empty or starts outside the
    // string table, which also makes the indexing below valid.
    if (y.st_value != address || y.st_name >= note_syms.strtab.size() || note_syms.strtab[y.st_name] == 0) continue;
    unsigned type = y.st_info & 0xf, bind = y.st_info >> 4;
    // For a function note the first function symbol at the address wins and other symbol types are
    // ignored.
    if (!file_start) {
      if (type == elf::STT_FUNC) {
        taken = &y;
        break;
      }
      continue;
    }
    // For a file note the order of preference is a file symbol, then the last data object, then
    // the last other global, then the first other local. A local label followed by a global one
    // thus gives way to the global, while an object already taken is replaced only by another
    // object or a file symbol.
    if (type == elf::STT_FUNC) continue;
    if (type == elf::STT_FILE) {
      taken = &y;
      break;
    }
    if (type == elf::STT_OBJECT) taken = &y;
    else if (bind == elf::STB_LOCAL && !taken) taken = &y;
    else if (bind == elf::STB_GLOBAL && (!taken || (taken->st_info & 0xf) != elf::STT_OBJECT)) taken = &y;
  }
  printf(" (%s: %s)\n", file_start ? _("file") : _("func"),
         taken ? note_syms.strtab.c_str() + taken->st_name : _("<no symbol found>"));
  return true;
}

// Tells whether the owner name is really an encoded attribute: one of the kind characters,
// optionally after "GA", as in "GA$" or "$". The type must match too, since an ordinary owner
// could start with such a character. The caller has cut the name at its first NUL, so strchr is
// not handed a NUL here, which it would match.
static bool is_build_attribute_name(unsigned type, const std::string& name) {
  if (type != 256 && type != 257) return false;
  const char* kinds = "*$!+";
  if (name.size() >= 3 && name[0] == 'G' && name[1] == 'A' && strchr(kinds, name[2])) return true;
  return !name.empty() && strchr(kinds, name[0]);
}

// Decodes an attribute name: optional "GA", a kind character, an attribute (a code from 1 to 8 or
// NUL-terminated text), then the value. It takes the raw bytes with their size because a value may
// contain NULs. The bytes 'G' 'A' '*' 2 3 0 print "GA*<stack prot>strong": code 2 is stack
// protection and the value 3 selects "strong".
static void show_build_attribute_name(const unsigned char* name, uint64_t namesz) {
  if (namesz < 2) {
    error(_("corrupt name field in ZOV build attribute note: size = %ld\n"), long(namesz));
    print_symbol(-20, _("  <corrupt name>"));
    return;
  }
  const unsigned char* p = name;
  const unsigned char* end = name + namesz;
  // Columns still free in the 20-column owner field that print_symbol(-20) fills for ordinary
  // notes. Each piece printed is subtracted, and the count may go negative.
  int left = 20;
  if (p[0] == 'G') {
    if (p[1] != 'A') {
      error(_("unrecognised attribute type in name field: %d\n"), p[0]);
      print_symbol(-20, _("<unknown name type>"));
      return;
    }
    printf("GA");
    p += 2;
    left -= 2;
  }
  char kind = char(*p);
  // strchr also matches the terminating NUL of its string, so a zero byte has to be refused
  // separately.
  if (!strchr("!+$*", kind) || kind == 0) {
    error(_("unrecognised attribute type in name field: %d\n"), *p);
    print_symbol(-20, _("<unknown name type>"));
    return;
  }
  putchar(kind);
  --left;
  ++p;
  // A name that ends right after the kind gives 0, which falls into the unrecognised branch below.
  unsigned attr = p < end ? *p : 0;
  const char* expected = nullptr;
  static const char* const texts[] = {nullptr, "<version>", "<stack prot>", "<relro>", "<stack size>",
                                      "<tool>", "<ABI>", "<PIC>", "<short enum>"};
  // The kinds that suit each attribute code, indexed like texts. A mismatch draws a warning, and
  // decoding goes on with the kind found.
  static const char* const kinds[] = {nullptr, "$", "!+*", "+!", "*", "$", "$*", "*", "+!"};
  const unsigned char* value;
  if (attr >= 1 && attr <= 8) {
    printf("%s", texts[attr]);
    left -= int(strlen(texts[attr]));
    expected = kinds[attr];
    value = p + 1;
  } else if (attr >= 0x20 && attr < 0x7f) {
    // A text attribute runs up to its NUL. In narrow output it is cut to the columns left, but
    // value is still computed from the full length n. Without a NUL, n reaches end and value
    // becomes end + 1, which the check below reports as corrupt.
    size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
    int shown = opts.wide_output ? int(n) : (left > 0 ? std::min(int(n), left) : 0);
    printf("%.*s:", shown, p);
    left -= shown + 1;
    value = p + n + 1;
  } else {
    error(_("unrecognised byte in name field: %d\n"), attr);
    printf("<unknown:_%d>", attr);
    return;
  }
  if (expected && !strchr(expected, kind)) warn(_("attribute does not have an expected type (%c)\n"), kind);
  if (value > end) {
    error(_("corrupt name field: namesz: %lu but parsing gets to %ld\n"), (unsigned long)namesz, long(value - name));
    return;
  }
  // In narrow output a filled column drops the value; wide output prints it regardless.
  if (left <= 0 && !opts.wide_output) return;
  switch (kind) {
    // For '!' and '+' the kind itself is the value, so no further bytes are read.
    case '!': left -= printf("%-*s", left > 0 ? left : 0, "false"); break;
    case '+': left -= printf("%-*s", left > 0 ? left : 0, "true"); break;
    case '$': {
      size_t n = strnlen(reinterpret_cast<const char*>(value), size_t(end - value));
      left -= printf("%.*s", int(n), value);
      break;
    }
    case '*': {
      uint64_t v = 0;
      const unsigned char* last = end - 1;  // the name's terminating NUL
      uint64_t nbytes = last > value ? uint64_t(last - value) : 0;
      if (nbytes > 8) {
        error(_("corrupt numeric name field: too many bytes in the value: %x\n"), unsigned(nbytes));
        nbytes = 8;
      }
      // The value is stored lowest byte first whatever the byte order of the file, so it is built
      // from the last byte down. Bytes 0x34 0x12 give 0x12, then 0x1234. Longer values were cut to
      // 8 bytes above to fit v.
      for (uint64_t i = nbytes; i-- > 0;) v = (v << 8) | value[i];
      static const char* const prot[] = {"off", "on", "all", "strong", "explicit"};
      static const char* const pic[] = {"static", "pic", "PIC", "pie", "PIE"};
      if (attr == 2 && v < 5) left -= printf("%s", prot[v]);
      else if (attr == 7 && v < 5) left -= printf("%s", pic[v]);
      else if (v == 0) left -= printf("0x0");
      else if (opts.wide_output) left -= printf("0x%llx", (unsigned long long)v);
      else left -= printf("0x%-.*llx", left > 0 ? left : 0, (unsigned long long)v);
      break;
    }
  }
  if (opts.wide_output && left > 0) printf("%*s", left, "");
}

// Prints the address range part of a build attribute note. The descriptor is either empty, meaning
// the remembered start address applies, or exactly one address. A false result can come from a bad
// size or from print_build_note_symbol finding no symbols to search.
static bool show_build_attribute_desc(unsigned type, const unsigned char* desc, uint64_t descsz) {
  unsigned A = fs.is32 ? 4 : 8;
  bool open = type == 256;
  // With an open note at 0x1000 followed by a function note with an empty descriptor, the latter
  // prints 0x1000.
  if (descsz == 0) {
    if (open) {
      printf(_("    Applies from offset %#lx\n"), (unsigned long)build_note_start);
      return true;
    }
    printf(_("    Applies to func at %#lx"), (unsigned long)build_note_start);
    return print_build_note_symbol(build_note_start, false);
  }
  if (descsz != A) {
    error(_("    <invalid description size: %lx>\n"), (unsigned long)descsz);
    printf(_("    <invalid descsz>"));
    return false;
  }
  uint64_t v = get_value(desc, A);
  if (open) {
    printf(_("    Applies from offset %#lx"), (unsigned long)v);
    // Only open notes update the remembered address. A function note with its own address leaves
    // it alone, so later empty descriptors still refer to the last open note.
    build_note_start = v;
  } else {
    printf(_("    Applies to func at %#lx"), (unsigned long)v);
  }
  return print_build_note_symbol(v, open);
}

// Decodes an IPF/VMS descriptor by type. Types without a case print nothing and return false,
// which the caller records before moving on to the next note.
static bool show_vms_note(unsigned type, const unsigned char* desc, uint64_t descsz) {
  // Reads the string at an offset, stopping at its NUL or at the end of the descriptor. An offset
  // at or beyond the end gives an empty string, so callers need not check first.
  auto str = [&](uint64_t off) {
    return off < descsz ? std::string(reinterpret_cast<const char*>(desc + off), strnlen(reinterpret_cast<const char*>(desc + off), size_t(descsz - off)))
                        : std::string();
  };
  switch (type) {
    case 1: {
      if (descsz < 37) {
        printf(_("    Invalid size\n"));
        return true;
      }
      printf(_("    Creation date  : %.17s\n"), desc);
      printf(_("    Last patch date: %.17s\n"), desc + 17);
      // Two 17-character dates fill bytes 0 to 33, so the module name starts at 34 and the version
      // follows its NUL. For a 3-letter name the version is at 34 + 3 + 1 = 38.
      std::string module = str(34);
      printf(_("    Module name    : %s\n"), module.c_str());
      printf(_("    Module version : %s\n"), str(34 + module.size() + 1).c_str());
      return true;
    }
    case 2: printf(_("   Language: %s\n"), str(0).c_str()); return true;
    case 6:
      // A descriptor too short for the 8-byte value prints as zero, as do the times below.
      printf(_("   Floating Point mode: "));
      printf("0x%016llx\n", (unsigned long long)(descsz >= 8 ? get_value(desc, 8) : 0));
      return true;
    case 101:
    case 108:
      printf(type == 101 ? _("   Link time: ") : _("   Patch time: "));
      print_vms_datetime(descsz >= 8 ? get_value(desc, 8) : 0);
      putchar('\n');
      return true;
    case 102: printf(_("    Image name: %s\n"), str(0).c_str()); return true;
    case 103: printf(_("    Image id: %s\n"), str(0).c_str()); return true;
    case 104: printf(_("    Linker id: %s\n"), str(0).c_str()); return true;
    case 106: printf(_("    Global symbol table name: %s\n"), str(0).c_str()); return true;
    case 107:
      // The numeric fields take up the first 32 bytes. The image id starts at 32 and comes out
      // empty when the descriptor stops there.
      if (descsz < 32) return false;
      printf(_("   Major id: %u,  minor id: %u\n"), unsigned(get_value(desc, 4)), unsigned(get_value(desc + 4, 4)));
      printf(_("   Last modified  : "));
      print_vms_datetime(get_value(desc + 8, 8));
      printf(_("\n   Link flags  : "));
      printf("0x%016llx\n", (unsigned long long)get_value(desc + 16, 8));
      printf(_("   Header flags: 0x%08x\n"), unsigned(get_value(desc + 24, 4)));
      printf(_("   Image id    : %s\n"), str(32).c_str());
      return true;
  }
  return false;
}

// Walks the notes of one area: a section when s is given, otherwise length bytes of the file at
// offset. For each note it checks the sizes, picks a type name by owner, prints the summary line
// and hands the descriptor to the matching decoder. A damaged header ends the walk with a warning
// but does not change the result; failed reads, failed relocation and decoders that return false
// do.
static bool show_note_area(const Section* s, uint64_t offset, uint64_t length) {
  unsigned char* data;
  if (s) {
    data = read_section_for_dump(s);
    if (!data) return false;
    length = s->sh_size;
    // In a relocatable file, addresses inside descriptors can depend on relocations, so these are
    // applied before anything is decoded.
    if (fs.e_type == elf::ET_REL && !relocate_section_contents(s, data, length, nullptr, nullptr)) {
      free(data);
      return false;
    }
    printf(_("\nDisplaying notes found in: %s\n"), section_display_name(s));
  } else {
    data = read_file_block(nullptr, offset, 1, length, _("notes"));
    if (!data) return false;
    printf(_("\nDisplaying notes found at file offset 0x%08lx with length 0x%08lx:\n"),
           (unsigned long)offset, (unsigned long)length);
  }
  printf(_("  %-20s %10s\tDescription\n"), _("Owner"), _("Data size"));
  bool ok = true;
  uint64_t pos = 0;
  while (pos < length) {
    uint64_t left = length - pos;
    // OpenVMS notes have 8-byte header fields and 8-byte padding.
    const bool vms = fs.e_machine == elf::EM_IA_64 && fs.ident[elf::EI_OSABI] == 13;
    const unsigned hsize = vms ? 24 : 12, field = vms ? 8 : 4, align = vms ? 8 : 4;
    // Without a full header the sizes cannot be read, so there is no way to find a next note.
    if (left < hsize) {
      warn(_("Corrupt note: only %d bytes remain, not enough for a full note\n"), int(left));
      break;
    }
    const unsigned char* n = data + pos;
    uint64_t namesz = get_value(n, field), descsz = get_value(n + field, field), type = get_value(n + 2 * field, field);
    uint64_t after = left - hsize;
    // Rounds up to the alignment: a 5-byte name takes 8 bytes when the alignment is 4.
    uint64_t namepad = (namesz + align - 1) & ~uint64_t(align - 1);
    if (!vms && namepad > after) {
      warn(_("Corrupt note: name size is too big: (got: %lx, expected no more than: %lx)\n"),
           (unsigned long)namesz, (unsigned long)after);
      // An oversized name is dropped rather than ending the walk. The note then shows as "(NONE)",
      // with its descriptor taken from right after the header.
      namesz = 0;
      namepad = 0;
    }
    uint64_t descpad = (descsz + align - 1) & ~uint64_t(align - 1);
    // The raw sizes are tested before the padded sum. A 64-bit namesz of all one bits rounds up to
    // 0 in namepad, so the sum alone would accept it. The padding must fit as well: with 9 bytes
    // after the header, a 4-byte name and a 5-byte descriptor need 4 + 8 = 12 and are refused.
    if (namesz > after || descsz > after || (!vms && (int32_t(uint32_t(namesz)) < 0 || int32_t(uint32_t(descsz)) < 0)) ||
        namepad + descpad > after) {
      warn(_("note with invalid namesz and/or descsz found at offset 0x%lx\n"), (unsigned long)pos);
      warn(_(" type: 0x%lx, namesize: 0x%08lx, descsize: 0x%08lx\n"), (unsigned long)type,
           (unsigned long)namesz, (unsigned long)descsz);
      break;
    }
    std::string name(reinterpret_cast<const char*>(n + hsize), size_t(namesz));
    // This copy serves for comparing and printing the owner. Build attributes are decoded from the
    // raw bytes instead, since cutting at the NUL would lose their values.
    name = name.c_str();  // up to its NUL
    const unsigned char* desc = n + hsize + namepad;
    const char* owner = name.c_str();
    const char* type_text;
    bool netbsd = false;
    // Tests a prefix, not the whole name, so the order of the branches matters: "NetBSD-CORE" must
    // be tried before "NetBSD", which would match it too.
    auto pre = [&](const char* p) { return strncmp(name.c_str(), p, strlen(p)) == 0; };
    static std::string spu;
    if (namesz == 0) { owner = "(NONE)"; type_text = note_type_name(unsigned(type)); }
    else if (pre("ZOV")) type_text = zov_note_type_name(unsigned(type));
    else if (pre("FreeBSD")) {
      static const char* const t[] = {"NT_THRMISC (thrmisc structure)", "NT_PROCSTAT_PROC (proc data)",
                                      "NT_PROCSTAT_FILES (files data)", "NT_PROCSTAT_VMMAP (vmmap data)",
                                      "NT_PROCSTAT_GROUPS (groups data)", "NT_PROCSTAT_UMASK (umask data)",
                                      "NT_PROCSTAT_RLIMIT (rlimit data)", "NT_PROCSTAT_OSREL (osreldate data)",
                                      "NT_PROCSTAT_PSSTRINGS (ps_strings data)", "NT_PROCSTAT_AUXV (auxv data)"};
      // The table starts at type 7, so type 16 uses its last entry, index 9.
      type_text = type >= 7 && type <= 16 ? t[type - 7] : note_type_name(unsigned(type));
    } else if (pre("NetBSD-CORE")) {
      static char buf[64];
      unsigned m = fs.e_machine;
      // The register requests are numbered from 32 on these machines and from 33 on the others.
      // Type 33 is therefore PT_GETREGS on the others but "PT_FIRSTMACH+1" here.
      bool sparc_like = m == 2 || m == 18 || m == 41 || m == 43 || m == 36902;
      if (type == 1) type_text = "NetBSD procinfo structure";
      else if (type < 32) { snprintf(buf, sizeof buf, _("Unknown note type: (0x%08x)"), unsigned(type)); type_text = buf; }
      else if (type == (sparc_like ? 32u : 33u)) type_text = "PT_GETREGS (reg structure)";
      else if (type == (sparc_like ? 34u : 35u)) type_text = "PT_GETFPREGS (fpreg structure)";
      else { snprintf(buf, sizeof buf, "PT_FIRSTMACH+%d", int(type - 32)); type_text = buf; }
    }
    else if (pre("NetBSD")) { netbsd = true; type_text = ""; }
    else if (pre("SPU/")) { owner = "SPU"; spu = name.substr(4); type_text = spu.c_str(); }
    else if (pre("IPF/VMS")) {
      static char buf[64];
      struct N { unsigned t; const char* n; };
      static const N t[] = {{1, "NT_VMS_MHD (module header)"}, {2, "NT_VMS_LNM (language name)"},
                            {3, "NT_VMS_SRC (source files)"}, {4, "NT_VMS_TITLE"},
                            {5, "NT_VMS_EIDC (consistency check)"}, {6, "NT_VMS_FPMODE (FP mode)"},
                            {101, "NT_VMS_LINKTIME"}, {102, "NT_VMS_IMGNAM (image name)"},
                            {103, "NT_VMS_IMGID (image id)"}, {104, "NT_VMS_LINKID (link id)"},
                            {105, "NT_VMS_IMGBID (build id)"}, {106, "NT_VMS_GSTNAM (sym table name)"},
                            {107, "NT_VMS_ORIG_DYN"}, {108, "NT_VMS_PATCHTIME"}};
      type_text = nullptr;
      for (const N& x : t)
        if (x.t == type) type_text = x.n;
      if (!type_text) {
        snprintf(buf, sizeof buf, _("Unknown note type: (0x%08x)"), unsigned(type));
        type_text = buf;
      }
    }
    else if (pre("stapsdt")) type_text = type == 3 ? _("NT_STAPSDT (SystemTap probe descriptors)")
                                                   : note_type_name(0xffffffffu & unsigned(type));
    else type_text = note_type_name(unsigned(type));
    // These notes have their own line layout and skip the general printing below.
    if (netbsd) {
      if (type == 1 && descsz >= 4) {
        unsigned v = unsigned(get_value(desc, 4));
        unsigned r = (v / 10000) % 100;
        // The version is packed in decimal digits. 901000000 has r equal to 0 and prints as 9.1.0.
        if (r == 0)
          printf("  NetBSD\t\t0x%08lx\tIDENT %u (%u.%u.%u)\n", (unsigned long)descsz, v, v / 100000000,
                 (v / 1000000) % 100, (v / 100) % 100);
        else
          printf("  NetBSD\t\t0x%08lx\tIDENT %u (%u.%u%s%c)\n", (unsigned long)descsz, v, v / 100000000,
                 (v / 1000000) % 100, r > 26 ? "Z" : "", 'A' + (v / 10000) % 26);
      } else if (type == 5) {
        // The precision bounds the text, which need not end in a NUL.
        printf("  NetBSD\t0x%08lx\tMARCH <%.*s>\n", (unsigned long)descsz, int(descsz), desc);
      } else {
        printf("  NetBSD\t0x%08lx\tUnknown note type: (0x%08lx)\n", (unsigned long)descsz, (unsigned long)type);
        ok = false;
      }
      // continue skips the step at the end of the loop, so pos has to advance here or the same
      // note would be read forever.
      pos += hsize + namepad + descpad;
      continue;
    }
    printf("  ");
    bool build_attribute = is_build_attribute_name(unsigned(type), name);
    if (build_attribute) show_build_attribute_name(n + hsize, namesz);
    else print_symbol(-20, owner);
    printf(opts.wide_output ? " 0x%08lx\t%s\t" : " 0x%08lx\t%s\n", (unsigned long)descsz, type_text);
    // Narrow output has just ended the line; wide output leaves it open for the descriptor. The
    // flag records whether a newline is still owed when no decoder runs.
    bool printed_newline = !opts.wide_output;
    if (pre("IPF/VMS")) {
      if (!show_vms_note(unsigned(type), desc, descsz)) ok = false;
      printed_newline = true;
    } else if (build_attribute && !pre("ZOV")) {
      if (!show_build_attribute_desc(unsigned(type), desc, descsz)) ok = false;
      printed_newline = true;
    } else if (pre("ZOV")) {
      if (!show_zov_note(unsigned(type), desc, descsz)) ok = false;
      printed_newline = true;
    } else if (pre("stapsdt")) {
      if (!show_stapsdt(desc, descsz)) ok = false;
      printed_newline = true;
    } else if (pre("CORE")) {
      // Of the core notes only the mapped-files list is decoded; the
      // register and process structures print their line alone.
      if (type == 0x46494c45) {
        if (!show_core_file_note(desc, descsz)) ok = false;
        printed_newline = true;
      }
    } else if (descsz) {
      printf(_("   description data: "));
      for (uint64_t i = 0; i < descsz; ++i) printf("%02x ", desc[i]);
      putchar('\n');
      printed_newline = true;
    }
    if (!printed_newline) putchar('\n');
    pos += hsize + namepad + descpad;
  }
  free(data);
  return ok;
}

// Shows the notes of each PT_NOTE segment. Having no program headers to read counts as success,
// while an empty note segment makes the result false without stopping the others.
static bool show_note_segments() {
  if (!read_program_headers()) return true;
  bool ok = true;
  for (unsigned i = 0; i < fs.e_phnum; ++i) {
    const Segment& g = fs.segments[i];
    if (g.p_type != elf::PT_NOTE) continue;
    if (g.p_filesz == 0) {
      ok = false;
      continue;
    }
    if (!show_note_area(nullptr, g.p_offset, g.p_filesz)) ok = false;
  }
  return ok;
}

// Chooses where to look for notes. Core files go by their segments. Other files go by their note
// sections and turn to the segments when there are none. Sections and segments usually cover the
// same bytes, so showing both would list notes twice.
bool show_notes() {
  if (fs.e_type == elf::ET_CORE) {
    if (fs.e_phnum == 0) {
      printf(_("No note segments present in the core file.\n"));
      return true;
    }
    return show_note_segments();
  }
  if (fs.e_shnum == 0 || !fs.sections) return show_note_segments();
  bool ok = true;
  unsigned count = 0;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type == elf::SHT_NOTE) {
      if (s.sh_size == 0) ok = false;
      else if (!show_note_area(&s, s.sh_offset, s.sh_size)) ok = false;
      // Empty note sections are counted too, so a file that has only those reports false and does
      // not fall back to its segments.
      ++count;
    }
  }
  if (count == 0) return show_note_segments();
  return ok;
}

}  // namespace dravo
