// Messages, value access, bounded reads of the mapped file, the section and
// program header tables, compressed contents, and printable names.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "dravo.h"
#include "dwarf_display.h"
#include "elf/compressed.h"
#include "support/alloc.h"

namespace dravo {

// Holds the shared state fs and the routines that turn bytes of the mapped file into values,
// tables and printable names. Reads go through read_file_block or read_at_position, which check
// against fs.read_bound and the file size before copying. The section and program header readers
// build on the former and leave their decoded tables in fs, where address translation and the name
// lookups find them. So fs.file, the bound, the class and the byte order must be set before a
// table is read, and a table must be loaded before names are looked up in it.
File_state fs;

// For 1 to 4 bytes the value is moved to the top of 64 bits and shifted back, which copies its
// sign bit down: 0xfffe in 2 bytes is shifted by 48 and gives -2. Wider values are returned as
// read, without sign extension.
int64_t get_signed_value(const unsigned char* p, unsigned n) {
  uint64_t v = get_value(p, n);
  if (n <= 4) {
    unsigned shift = 64 - 8 * n;
    return int64_t(v << shift) >> shift;
  }
  return int64_t(v);
}

// Returns the number of characters printed, so callers can keep columns aligned.
int print_address(uint64_t v, Address_mode mode) {
  switch (mode) {
    case address_decimal: return printf("%lld", (long long)v);
    case address_decimal_5:
      // Up to five digits fit the column; larger values switch to hex, so 99999 prints as is and
      // 100000 as 0x186a0.
      if (v <= 99999) return printf("%5lld", (long long)v);
      return printf("0x%llx", (unsigned long long)v);
    case address_unsigned: return printf("%llu", (unsigned long long)v);
    case address_prefixed_hex: return printf("0x%llx", (unsigned long long)v);
    case address_full_hex_prefixed:
      // The width follows the class of the current object, 8 digits or 16.
      return fs.is32 ? printf("0x%8.8llx", (unsigned long long)v)
                     : printf("0x%016llx", (unsigned long long)v);
    case address_full_hex:
      return fs.is32 ? printf("%8.8llx", (unsigned long long)v)
                     : printf("%016llx", (unsigned long long)v);
    default: return printf("%llx", (unsigned long long)v);
  }
}

// ---------------------------------------------------------------- input


unsigned char* read_file_block(unsigned char* buffer, uint64_t offset, uint64_t size,
                               uint64_t count, const char* purpose) {
  // Returns null on failure and also for an empty request. A null purpose keeps failures silent,
  // for callers that probe or print their own message. With a null buffer the result is allocated
  // and the caller has to free it.
  if (size == 0 || count == 0) return nullptr;
  // With both factors below 2^32 the product below cannot overflow 64 bits.
  if (size >> 32 || count >> 32) {
    if (purpose)
      error(_("Size truncation prevents reading 0x%llx elements of size 0x%llx for %s\n"),
            (unsigned long long)count, (unsigned long long)size, purpose);
    return nullptr;
  }
  uint64_t amount = size * count;
  uint64_t bound = fs.read_bound;
  if (fs.file && fs.file->size < bound) bound = fs.file->size;
  // The parts are compared one by one first, so that a huge offset from the file cannot wrap the
  // sum. With a bound of 1000, base 600, offset 300 and amount 200 each pass alone, but their sum
  // of 1100 is refused.
  if (amount > bound || offset > bound || fs.archive_base > bound ||
      amount + offset + fs.archive_base > bound) {
    if (purpose)
      error(_("Reading 0x%llx bytes extends past end of file for %s\n"),
            (unsigned long long)amount, purpose);
    return nullptr;
  }
  unsigned char* out = buffer;
  if (!out) {
    // The extra zero byte ends a string table whose last name lacks its NUL.
    out = static_cast<unsigned char*>(malloc(amount + 1));
    if (!out) {
      fs.out_of_memory = true;
      if (purpose)
        error(_("Out of memory allocating 0x%llx bytes for %s\n"), (unsigned long long)amount,
              purpose);
      return nullptr;
    }
    out[amount] = 0;
  }
  memcpy(out, fs.file->data + fs.archive_base + offset, amount);
  return out;
}

bool read_at_position(void* out, uint64_t n) {
  uint64_t bound = fs.read_bound;
  if (fs.file && fs.file->size < bound) bound = fs.file->size;
  // fs.position is absolute here: archive_base is not added, unlike in read_file_block.
  // Subtracting after the first test cannot wrap, and a refused read leaves the position alone.
  if (fs.position > bound || n > bound - fs.position) return false;
  memcpy(out, fs.file->data + fs.position, n);
  fs.position += n;
  return true;
}

// A probe reads entry 0 alone, whatever e_shnum says, and reports nothing. A full read replaces
// the table in fs, but only once the raw bytes are in hand.
bool read_section_headers(bool probe) {
  unsigned E = fs.is32 ? elf::Sizes<32>::shdr : elf::Sizes<64>::shdr;
  uint64_t count = probe ? 1 : fs.e_shnum;
  if (fs.e_shentsize == 0 || (!probe && count == 0)) return false;
  // Entries smaller than the known layout would make the decoder read beyond them. Larger ones are
  // accepted, as the loop steps by e_shentsize and decodes the known fields at the start of each.
  if (fs.e_shentsize < E) {
    if (!probe)
      error(_("The e_shentsize field in the ELF header is less than the size of an ELF section header\n"));
    return false;
  }
  if (fs.e_shentsize > E && !probe)
    warn(_("The e_shentsize field in the ELF header is larger than the size of an ELF section header\n"));
  unsigned char* raw = read_file_block(nullptr, fs.e_shoff, fs.e_shentsize, count,
                                       probe ? nullptr : _("section headers"));
  if (!raw) return false;
  free(fs.sections);
  fs.sections = static_cast<Section*>(calloc(count, sizeof(Section)));
  fs.section_count = 0;
  if (!fs.sections) {
    if (!probe) error(_("Out of memory reading %u section headers\n"), unsigned(count));
    free(raw);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* p = raw + i * fs.e_shentsize;
    Section& s = fs.sections[i];
    s = records().shdr(p);
    if (!probe) {
      // Only a warning; the bad value is kept, so users of sh_link and sh_info must check the
      // range themselves.
      if (s.sh_link >= count)
        warn(_("Section %u has an out of range sh_link value of %u\n"), unsigned(i), s.sh_link);
      if ((s.sh_flags & elf::SHF_INFO_LINK) && s.sh_info >= count)
        warn(_("Section %u has an out of range sh_info value of %u\n"), unsigned(i), s.sh_info);
    }
  }
  fs.section_count = unsigned(count);
  free(raw);
  return true;
}

bool read_program_headers() {
  // The table is read once per object and kept until release_file_state clears the pointer.
  if (fs.segments) return true;
  unsigned E = fs.is32 ? elf::Sizes<32>::phdr : elf::Sizes<64>::phdr;
  // Catches an absurd count before anything is allocated. With 56-byte entries, 100 headers need
  // 5600 bytes and are refused in a 5000-byte file. For bounds of 4 GiB and more this test is left
  // out, and the check in read_file_block decides.
  if (!(fs.read_bound >> 32) && uint64_t(fs.e_phnum) * E >= fs.read_bound) {
    error(_("Too many program headers - %#x - the file is not that big\n"), fs.e_phnum);
    return false;
  }
  if (fs.e_phnum == 0 || fs.e_phentsize == 0) return false;
  if (fs.e_phentsize < E) {
    error(_("The e_phentsize field in the ELF header is less than the size of an ELF program header\n"));
    return false;
  }
  if (fs.e_phentsize > E)
    warn(_("The e_phentsize field in the ELF header is larger than the size of an ELF program header\n"));
  unsigned char* raw =
      read_file_block(nullptr, fs.e_phoff, fs.e_phentsize, fs.e_phnum, _("program headers"));
  if (!raw) return false;
  Segment* segs = static_cast<Segment*>(calloc(fs.e_phnum, sizeof(Segment)));
  if (!segs) {
    error(_("Out of memory reading %u program headers\n"), fs.e_phnum);
    free(raw);
    return false;
  }
  for (unsigned i = 0; i < fs.e_phnum; ++i) {
    const unsigned char* p = raw + uint64_t(i) * fs.e_phentsize;
    segs[i] = records().phdr(p);
  }
  free(raw);
  // Stored only when fully decoded, so fs.segments is either null or complete.
  fs.segments = segs;
  return true;
}

// If no segment fits, it warns and returns the address itself, so a caller cannot tell a failed
// lookup from the result.
uint64_t address_to_file_offset(uint64_t address, uint64_t size) {
  if (!fs.segments && !read_program_headers()) {
    warn(_("Cannot interpret virtual addresses without program headers.\n"));
    return address;
  }
  for (unsigned i = 0; i < fs.e_phnum; ++i) {
    const Segment& g = fs.segments[i];
    if (g.p_type != elf::PT_LOAD) continue;
    // The start is rounded down to the alignment, because loading maps whole pages. With p_vaddr
    // 0x401e10, p_align 0x1000 and p_offset 0x1e10, address 0x401e00 is accepted and gives 0x1e00.
    // The end uses p_filesz, as memory beyond it has no bytes in the file.
    if (address >= (g.p_vaddr & -g.p_align) && address + size <= g.p_vaddr + g.p_filesz)
      return address - g.p_vaddr + g.p_offset;
  }
  warn(_("Virtual address 0x%lx not located in any PT_LOAD segment.\n"), (unsigned long)address);
  return address;
}

// Returns how many bytes to skip to reach the compressed data, or 0 if the header does not fit in
// size.
unsigned read_compression_header(Compression* ch, const unsigned char* p, uint64_t size) {
  if (elf::read_chdr(p, size, !fs.is32, fs.order.big, ch))
    return elf::compression_header_size(elf::Compression_form::gabi, !fs.is32);
  error(_("Compressed section is too small even for a compression header\n"));
  return 0;
}

// The uncompressed size comes from the file: a size far beyond what the
// compressed bytes could give is refused rather than allocated.
bool inflate_section_contents(unsigned char** contents, uint64_t U, uint64_t* size) {
  // Dividing U rather than multiplying *size keeps the test free of overflow, and the 64 gives
  // leeway to very small inputs. Whatever the ratio, more than 2^40 bytes is refused.
  if (U / elf::max_inflate_ratio > *size + 64 || U > (uint64_t(1) << 40)) {
    error(_("Uncompressed size 0x%llx of a compressed section is not plausible for its 0x%llx bytes\n"),
          (unsigned long long)U, (unsigned long long)*size);
    *contents = nullptr;
    return false;
  }
  // One byte is requested for an empty result, so that success still gives a real pointer. The
  // compressed buffer is not freed here; *contents is merely replaced.
  unsigned char* out = static_cast<unsigned char*>(xmalloc(U ? U : 1));
  if (!elf::inflate_section(*contents, *size, out, U, elf::Zlib_streams::all)) {
    free(out);
    *contents = nullptr;
    return false;
  }
  *contents = out;
  *size = U;
  return true;
}

void* alloc_array_or_null(uint32_t count, uint32_t size) {
  return dwarf_display::alloc_array_or_null(count, size);
}

// ---------------------------------------------------------------- names

int print_symbol(int width, const char* name) {
  // A negative width asks for padding to that many columns, a positive one only limits the length.
  // Wide output lifts the limit but not the padding.
  bool pad = width < 0;
  if (width < 0) width = -width;
  long remaining = opts.wide_output ? 2147483647L : width;
  int columns = 0;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  // Print runs of plain bytes at once.
  while (*p && remaining > 0) {
    unsigned char c = *p;
    if (c < 0x20 || c == 0x7f) {
      // A control character takes two columns, as 0x01 prints as ^A, and is left out rather than
      // cut in half.
      if (remaining == 1) break;
      putchar('^');
      putchar(c + 0x40);
      remaining -= 2;
      columns += 2;
      ++p;
    } else if (c < 0x80) {
      const unsigned char* q = p;
      while (*q >= 0x20 && *q < 0x7f && remaining > 0) { ++q; --remaining; }
      fwrite(p, 1, size_t(q - p), stdout);
      columns += int(q - p);
      p = q;
    } else {
      // A multibyte character counts as one column however many bytes it has. Bytes that do not
      // decode are passed through one at a time, so the loop always moves on.
      size_t n = mbrtowc(nullptr, reinterpret_cast<const char*>(p), MB_CUR_MAX, &state);
      if (n == 0 || n == size_t(-1) || n == size_t(-2)) n = 1;
      for (size_t k = 0; k < n && p[k]; ++k) putchar(p[k]);
      size_t k = 0;
      while (k < n && p[k]) ++k;
      p += k ? k : 1;
      remaining -= 1;
      columns += 1;
    }
  }
  // For width -10 and the name "main", six blanks are added and 10 is returned.
  if (pad && columns < width) {
    printf("%-*s", width - columns, " ");
    return width;
  }
  return columns;
}

// The result points into the string table or to a fixed text, so it must not be freed, nor used
// after release_file_state.
const char* section_raw_name(const Section* s) {
  if (!s) return _("<none>");
  if (!fs.string_table) return _("<no-name>");
  if (s->sh_name >= fs.string_table_length) return _("<corrupt>");
  return fs.string_table + s->sh_name;
}

const char* section_display_name(const Section* s) {
  // One static buffer serves all calls, so a second call overwrites the first name; print or copy
  // it before asking for another.
  static char buf[128 + 1];
  const unsigned char* n = reinterpret_cast<const unsigned char*>(section_raw_name(s));
  unsigned used = 0;
  for (; *n && used < 128; ++n) {
    unsigned char c = *n;
    if (c < 0x20 || c == 0x7f) {
      if (128 - used < 2) break;
      buf[used++] = '^';
      buf[used++] = char(c + 0x40);
    } else if (c < 0x80) {
      buf[used++] = char(c);
    } else {
      // A byte such as 0xC3 becomes the four characters <C3>. An escape that no longer fits ends
      // the name, and the 129th byte leaves room for the NUL even after a full 128.
      if (128 - used < 4) break;
      snprintf(buf + used, 5, "<%02X>", c);
      used += 4;
    }
  }
  buf[used] = 0;
  return buf;
}

const char* section_name_at_index(unsigned index) {
  if (index >= fs.e_shnum || !fs.sections) return _("<corrupt>");
  return section_display_name(&fs.sections[index]);
}

const Section* lookup_section_named(const char* name) {
  if (!fs.sections) return nullptr;
  // Compares raw names, not the escaped display form; with duplicate names the first section wins.
  for (unsigned i = 0; i < fs.section_count; ++i)
    if (strcmp(section_raw_name(&fs.sections[i]), name) == 0) return &fs.sections[i];
  return nullptr;
}

// list holds section indexes and ends with 0. Its sections are preferred when several share the
// name, out of range indexes are skipped, and the whole table is searched if none match.
const Section* lookup_named_section_among(const char* name, const uint32_t* list) {
  if (list && fs.sections)
    for (; *list; ++list)
      if (*list < fs.section_count && strcmp(section_raw_name(&fs.sections[*list]), name) == 0)
        return &fs.sections[*list];
  return lookup_section_named(name);
}

unsigned elf64_reloc_type(uint32_t info) {
  // On these two machines only the low byte is kept, so 0x1203 gives 0x03; elsewhere all 32 bits
  // are the type.
  if (fs.e_machine == elf::EM_MIPS || fs.e_machine == elf::EM_SPARCV9) return info & 0xff;
  return info;
}

}  // namespace dravo
