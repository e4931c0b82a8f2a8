// The backtrace library's program loader: reads the running executable and
// every loaded object of this host's own ELF class, builds their address-
// sorted symbol tables and hands their DWARF sections to the DWARF reader.
// Every offset, size and index read from a file is checked against the
// file and its tables before it is used.
#include <sys/stat.h>

#include <cstring>

#include "backtrace_internal.h"
#include "elf/elf.h"

namespace {

// The record decoder and the class check both follow the pointer size of the build, so a 64-bit
// build decodes ELFCLASS64 layouts and rejects 32-bit objects.
constexpr int host_bits = sizeof(void*) == 8 ? 64 : 32;
constexpr bool host_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
using R = elf::Records<host_bits, host_big>;
constexpr unsigned char host_class = host_bits == 64 ? elf::ELFCLASS64 : elf::ELFCLASS32;

}  // namespace

// The address already includes the load bias, and the name points into a string table mapping that
// must outlive the entry.
struct elf_symbol_entry {
  const char* name;
  uintptr_t address;
  uintptr_t size;
};

// One table per object that had symbols, linked into ctx->symbol_data. Lookups walk the list with
// atomic loads, so a table must be complete and sorted before it is appended.
struct elf_symbol_table {
  elf_symbol_table* next;
  elf_symbol_entry* entries;
  size_t count;
};

namespace {

// In the order of the sections of dwarf_sections.
constexpr int debug_count = 9;
// A section's index here is also its index in sections and in the out array of elf_read_object, so
// all three must change together.
const char* const debug_names[debug_count] = {
    ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_line_str",
    ".debug_str_offsets", ".debug_addr", ".debug_ranges", ".debug_rnglists"};

// A size of zero marks a section that is absent or was passed over.
struct Debug_section {
  uint64_t offset;
  uint64_t size;
};

// State carried through the object walk. The pointers refer to locals of elf_load_program, so
// results accumulate there. exe_fd holds the still open position-independent executable, or -1
// once it has been handed on or closed.
struct Load_walk {
  backtrace_context* ctx;
  backtrace_error_fn error;
  void* data;
  backtrace_location_lookup_fn* hook;
  int* found_symbols;
  int* found_debug;
  int exe_fd;
};

// Compares rather than subtracts, because the difference of two addresses may not fit in an int.
int symbol_order(const void* a, const void* b) {
  const elf_symbol_entry* x = static_cast<const elf_symbol_entry*>(a);
  const elf_symbol_entry* y = static_cast<const elf_symbol_entry*>(b);
  return x->address < y->address ? -1 : x->address > y->address ? 1 : 0;
}

// Searches each table in turn by bisection and stops at the first entry containing pc. A miss in
// all of them still calls back, with a null name.
void symbol_lookup(backtrace_context* ctx, uintptr_t pc, backtrace_symbol_fn callback,
                   backtrace_error_fn, void* data) {
  for (elf_symbol_table* t = __atomic_load_n(&ctx->symbol_data, __ATOMIC_ACQUIRE); t != nullptr;
       t = __atomic_load_n(&t->next, __ATOMIC_ACQUIRE)) {
    size_t low = 0, high = t->count;
    while (low < high) {
      size_t mid = low + (high - low) / 2;
      const elf_symbol_entry& e = t->entries[mid];
      // An entry covers a half-open range: address 0x1000 with size 0x20 matches 0x1000 to 0x101f,
      // and 0x1020 moves on to the right half. An entry of size zero matches nothing.
      if (pc < e.address)
        high = mid;
      else if (pc >= e.address + e.size)
        low = mid + 1;
      else {
        callback(data, pc, e.name, e.address, e.size);
        return;
      }
    }
  }
  callback(data, pc, nullptr, 0, 0);
}

void symbols_unavailable(backtrace_context*, uintptr_t, backtrace_symbol_fn,
                         backtrace_error_fn error, void* data) {
  error(data, "no symbol table in ELF executable", -1);
}

// Subtracting after the first test avoids the overflow that offset + size could hit. With a
// 100-byte file, offset 90 passes with size 10 and fails with size 11.
bool within(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

int visit_loaded_object(uintptr_t load_bias, const char* name, void* arg) {
  Load_walk* w = static_cast<Load_walk*>(arg);
  int fd;
  // An empty name is taken as the main executable. It is read here only if elf_load_program left
  // its descriptor open; otherwise it was already read with bias 0, and a second pass would add
  // its symbols twice.
  if (name == nullptr || name[0] == '\0') {
    if (w->exe_fd == -1) return 0;
    fd = w->exe_fd;
    // elf_read_object takes over the descriptor, so it is cleared here to keep elf_load_program
    // from closing it again.
    w->exe_fd = -1;
  } else {
    if (w->exe_fd != -1) {
      backtrace_close_file(w->exe_fd, w->error, w->data);
      w->exe_fd = -1;
    }
    int missing;
    fd = backtrace_open_file(name, w->error, w->data, &missing);
    // An object that cannot be opened is skipped and the walk goes on.
    if (fd < 0) return 0;
  }
  backtrace_location_lookup_fn hook = nullptr;
  int found_symbols = 0, found_debug = 0;
  // is_exe is false, so a position-independent executable is now read with its real bias instead
  // of being deferred again. Symbols count even when r is 0, since their table may have been
  // appended before the debug step failed.
  int r = elf_read_object(w->ctx, fd, load_bias, w->error, w->data,
                      &hook, &found_symbols, &found_debug, false);
  // One object without symbols does not hide the symbols of the others.
  if (found_symbols) *w->found_symbols = 1;
  if (r != 0 && found_debug) {
    *w->found_debug = 1;
    *w->hook = hook;
  }
  return 0;
}

}  // namespace

// Reads one object.  1: read; 0: failed (reported, descriptor closed); -1: a
// position-independent executable, left open for the loaded-object pass.
int elf_read_object(backtrace_context* ctx, int fd, uintptr_t bias, backtrace_error_fn error,
                void* data, backtrace_location_lookup_fn* hook, int* found_symbols,
                int* found_debug, bool is_exe) {
  *found_symbols = 0;
  *found_debug = 0;
  // All ranges start out empty so that fail can pass every one to the unmap call, whichever step
  // it is reached from.
  backtrace_file_range headers = {}, names = {}, symbols = {}, strings = {}, debug = {};
  // Common exit for errors: releases the ranges and the descriptor and yields 0. A null message
  // means the failing helper was itself given the error callback, so nothing more is reported
  // here.
  auto fail = [&](const char* message) {
    if (message != nullptr) error(data, message, 0);
    backtrace_unmap_range(ctx, &headers, error, data);
    backtrace_unmap_range(ctx, &names, error, data);
    backtrace_unmap_range(ctx, &symbols, error, data);
    backtrace_unmap_range(ctx, &strings, error, data);
    backtrace_unmap_range(ctx, &debug, error, data);
    if (fd >= 0) backtrace_close_file(fd, error, data);
    return 0;
  };
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(R::S::ehdr))
    return fail("executable file is not ELF");
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);

  backtrace_file_range head;
  if (!backtrace_map_range(ctx, fd, 0, R::S::ehdr, error, data, &head)) return fail(nullptr);
  unsigned char ident[elf::EI_NIDENT];
  memcpy(ident, head.data, sizeof ident);
  bool magic = ident[0] == elf::ELFMAG0 && ident[1] == elf::ELFMAG1 && ident[2] == elf::ELFMAG2 &&
               ident[3] == elf::ELFMAG3;
  // The header is decoded into a local copy, as is ident, because the mapping goes away before the
  // checks below.
  elf::Ehdr eh = R::ehdr(head.data);
  backtrace_unmap_range(ctx, &head, error, data);
  if (!magic) return fail("executable file is not ELF");
  if (ident[elf::EI_VERSION] != elf::EV_CURRENT)
    return fail("executable file is unrecognized ELF version");
  if (ident[elf::EI_CLASS] != host_class) return fail("executable file is unexpected ELF class");
  if (ident[elf::EI_DATA] != elf::ELFDATA2LSB && ident[elf::EI_DATA] != elf::ELFDATA2MSB)
    return fail("executable file has unknown endianness");
  int big_endian = ident[elf::EI_DATA] == elf::ELFDATA2MSB;
  // Nothing is mapped at this point and fd stays open, which lets the caller pass it to the walk
  // that knows the load bias.
  if (is_exe && eh.e_type == elf::ET_DYN) return -1;

  uint64_t shnum = eh.e_shnum, shstrndx = eh.e_shstrndx, shoff = eh.e_shoff;
  if (shoff != 0 && !within(shoff, R::S::shdr, file_size))
    return fail("ELF section headers out of range");
  // ELF keeps counts and indexes too large for the file header in section header 0: the section
  // count in sh_size and the name table index in sh_link.
  if ((shnum == 0 || shstrndx == elf::SHN_XINDEX) && shoff != 0) {
    backtrace_file_range first;
    if (!backtrace_map_range(ctx, fd, shoff, R::S::shdr, error, data, &first)) return fail(nullptr);
    elf::Shdr s0 = R::shdr(first.data);
    backtrace_unmap_range(ctx, &first, error, data);
    if (shnum == 0) shnum = s0.sh_size;
    if (shstrndx == elf::SHN_XINDEX) {
      shstrndx = s0.sh_link;
      // Only an index beyond the table is adjusted: with 0xff10 sections, 0x10005 becomes 0xff05.
      // The result is still range checked below.
      if (shstrndx >= shnum && shstrndx >= 0x10000) shstrndx -= 0x100;
    }
  }
  if (shnum < 2 || shoff == 0) {
    // No sections beyond the null one: nothing to read.
    return backtrace_close_file(fd, error, data) ? 1 : 0;
  }
  // Dividing the remaining bytes keeps a huge shnum from overflowing a multiplication, and makes
  // the size computed for the next mapping fit the file.
  if (shnum > (file_size - shoff) / R::S::shdr) return fail("ELF section headers out of range");
  if (shstrndx == 0 || shstrndx >= shnum) return fail("ELF section name table out of range");
  if (!backtrace_map_range(ctx, fd, shoff + R::S::shdr, (shnum - 1) * R::S::shdr, error, data,
                           &headers))
    return fail(nullptr);
  // The mapping leaves out null header 0, so header i sits at slot i - 1. Callers must pass 1 <= i
  // < shnum, which is why index 0 is refused for both the name table and sh_link.
  auto section = [&](uint64_t i) { return R::shdr(headers.data + (i - 1) * R::S::shdr); };

  elf::Shdr name_sec = section(shstrndx);
  if (!within(name_sec.sh_offset, name_sec.sh_size, file_size))
    return fail("ELF section name table out of range");
  if (!backtrace_map_range(ctx, fd, name_sec.sh_offset, name_sec.sh_size, error, data, &names))
    return fail(nullptr);

  uint64_t symtab = 0, dynsym = 0;
  Debug_section sections[debug_count] = {};
  for (uint64_t i = 1; i < shnum; ++i) {
    elf::Shdr s = section(i);
    if (s.sh_type == elf::SHT_SYMTAB) symtab = i;
    if (s.sh_type == elf::SHT_DYNSYM) dynsym = i;
    if (s.sh_name >= name_sec.sh_size) return fail("ELF section name out of range");
    const char* name = reinterpret_cast<const char*>(names.data) + s.sh_name;
    size_t room = name_sec.sh_size - s.sh_name;
    for (int d = 0; d < debug_count; ++d) {
      size_t n = strlen(debug_names[d]);
      // Comparing n + 1 bytes includes the terminator, so ".debug_line" does not match
      // ".debug_line_str"; room > n keeps that read inside the name table. Compressed, NOBITS or
      // out-of-range debug sections are passed over without failing the object.
      if (room > n && memcmp(name, debug_names[d], n + 1) == 0 &&
          (s.sh_flags & elf::SHF_COMPRESSED) == 0 && s.sh_type != elf::SHT_NOBITS &&
          within(s.sh_offset, s.sh_size, file_size))
        sections[d] = {s.sh_offset, s.sh_size};
    }
  }

  // The full symbol table is preferred, with the dynamic one as fallback.
  uint64_t chosen = symtab != 0 ? symtab : dynsym;
  if (chosen != 0) {
    elf::Shdr sym = section(chosen);
    if (sym.sh_link == 0 || sym.sh_link >= shnum)
      return fail("ELF symbol table strtab link out of range");
    elf::Shdr str = section(sym.sh_link);
    if (!within(sym.sh_offset, sym.sh_size, file_size) ||
        !within(str.sh_offset, str.sh_size, file_size))
      return fail("ELF symbol table out of range");
    if (!backtrace_map_range(ctx, fd, sym.sh_offset, sym.sh_size, error, data, &symbols) ||
        !backtrace_map_range(ctx, fd, str.sh_offset, str.sh_size, error, data, &strings))
      return fail(nullptr);
    elf_symbol_table* table = static_cast<elf_symbol_table*>(
        backtrace_mem_get(ctx, sizeof(elf_symbol_table), error, data));
    if (table == nullptr) return fail(nullptr);
    // The first pass counts defined functions and data objects to size the array. The second must
    // apply the same filter, or j would not end at keep.
    size_t total = sym.sh_size / R::S::sym, keep = 0;
    for (size_t i = 0; i < total; ++i) {
      elf::Sym s = R::sym(symbols.data + i * R::S::sym);
      unsigned type = elf::elf_st_type(s.st_info);
      if ((type == elf::STT_OBJECT || type == elf::STT_FUNC) && s.st_shndx != elf::SHN_UNDEF) ++keep;
    }
    elf_symbol_entry* entries = static_cast<elf_symbol_entry*>(
        backtrace_mem_get(ctx, keep * sizeof(elf_symbol_entry), error, data));
    if (entries == nullptr) {
      backtrace_mem_put(ctx, table, sizeof *table, error, data);
      return fail(nullptr);
    }
    size_t j = 0;
    for (size_t i = 0; i < total; ++i) {
      elf::Sym s = R::sym(symbols.data + i * R::S::sym);
      unsigned type = elf::elf_st_type(s.st_info);
      if (!((type == elf::STT_OBJECT || type == elf::STT_FUNC) && s.st_shndx != elf::SHN_UNDEF))
        continue;
      if (s.st_name >= str.sh_size) {
        backtrace_mem_put(ctx, entries, keep * sizeof(elf_symbol_entry), error, data);
        backtrace_mem_put(ctx, table, sizeof *table, error, data);
        return fail("symbol string index out of range");
      }
      // The bias turns a link-time value into a runtime address: 0x1140 loaded at 0x555555554000
      // becomes 0x555555555140.
      entries[j++] = {reinterpret_cast<const char*>(strings.data) + s.st_name,
                      static_cast<uintptr_t>(s.st_value) + bias,
                      static_cast<uintptr_t>(s.st_size)};
    }
    // symbol_lookup bisects, so the entries must be in address order before the table is
    // published.
    backtrace_sort(entries, keep, sizeof(elf_symbol_entry), symbol_order);
    *table = {nullptr, entries, keep};
    // Addresses and sizes were copied into the entries, so the raw symbols can go; only the
    // strings must stay mapped.
    backtrace_unmap_range(ctx, &symbols, error, data);
    strings.base = nullptr;  // names point into it for good
    *found_symbols = 1;
    backtrace_append(ctx, &ctx->symbol_data, table);
  }
  backtrace_unmap_range(ctx, &headers, error, data);
  backtrace_unmap_range(ctx, &names, error, data);

  // One mapping spans all the debug sections, gaps included. Sections at 0x1000 (size 0x200) and
  // 0x3000 (size 0x100) give low 0x1000, high 0x3100, and the second starts 0x2000 bytes into the
  // mapping.
  uint64_t low = UINT64_MAX, high = 0;
  for (const Debug_section& d : sections)
    if (d.size > 0) {
      if (d.offset < low) low = d.offset;
      if (d.offset + d.size > high) high = d.offset + d.size;
    }
  if (high == 0) return backtrace_close_file(fd, error, data) ? 1 : 0;
  if (!backtrace_map_range(ctx, fd, low, high - low, error, data, &debug)) return fail(nullptr);
  int closed = backtrace_close_file(fd, error, data);
  // Marks the descriptor as closed so that a later fail does not close it twice.
  fd = -1;
  if (!closed) return fail(nullptr);
  dwarf_sections ds;
  dwarf::Section* out[debug_count] = {&ds.info, &ds.abbrev, &ds.line, &ds.str, &ds.line_str,
                                      &ds.str_offsets, &ds.addr, &ds.ranges, &ds.rnglists};
  for (int d = 0; d < debug_count; ++d)
    if (sections[d].size > 0) *out[d] = {debug.data + (sections[d].offset - low), sections[d].size};
  ds.order = elf::Byte_order{big_endian != 0};
  // On success the debug range stays mapped, since the sections handed over point into it.
  if (!dwarf_register_object(ctx, bias, &ds, error, data, hook)) return fail(nullptr);
  *found_debug = 1;
  return 1;
}

// Doubles as a marker: elf_load_program compares against its address to tell a placeholder hook
// from a real one.
int elf_location_unavailable(backtrace_context*, uintptr_t, backtrace_frame_fn,
                             backtrace_error_fn error, void* data) {
  error(data, "no debug info in ELF executable", -1);
  return 0;
}

int elf_load_program(backtrace_context* ctx, int fd, backtrace_error_fn error, void* data,
                     backtrace_location_lookup_fn* out_hook) {
  backtrace_location_lookup_fn hook = elf_location_unavailable;
  int found_symbols = 0, found_debug = 0;
  // Bias 0 suits an executable linked at fixed addresses. A result of -1 defers the file to the
  // walk, while 0 ends the load before any other object is visited.
  int r = elf_read_object(ctx, fd, 0, error, data, &hook, &found_symbols, &found_debug, true);
  if (r == 0) return 0;
  Load_walk w = {ctx, error, data, &hook, &found_symbols, &found_debug, r == -1 ? fd : -1};
  backtrace_each_loaded_object(visit_loaded_object, &w);
  // Reached with an open descriptor if the walk never took it, for example when it visited no
  // objects.
  if (w.exe_fd != -1) backtrace_close_file(w.exe_fd, error, data);
  if (found_symbols)
    __atomic_store_n(&ctx->symbol_hook, &symbol_lookup, __ATOMIC_RELEASE);
  else if (ctx->symbol_hook == nullptr)
    ctx->symbol_hook = symbols_unavailable;
  // A real hook that is already installed is kept; only a missing or placeholder one is replaced
  // by the result of this load.
  backtrace_location_lookup_fn current = __atomic_load_n(&ctx->location_hook, __ATOMIC_ACQUIRE);
  *out_hook = current == nullptr || current == elf_location_unavailable ? hook : current;
  return 1;
}
