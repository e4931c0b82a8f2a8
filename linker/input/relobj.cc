// Relocatable ELF objects of every size and byte order: set-up, reading the
// section headers and symbols, section inclusion and layout, and local
// symbols.  Every offset, size and index taken from the file is checked
// before it is used; bad data is an object error.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive.h"
#include "demangle.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "gc.h"
#include "incremental.h"
#include "merge.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "stringpool.h"
#include "plugin.h"
#include "support/alloc.h"
#include "target.h"

namespace vantor {

namespace {

// The usable size of a string table: up to and including its last NUL, so
// that every offset below it starts a terminated string inside the table.
uint32_t terminated_size(const unsigned char* p, uint64_t size) {
  while (size > 0 && p[size - 1] != '\0') --size;
  // With the five bytes "ab", NUL, "cd" the loop stops at 3, so offsets 0 to 2 are usable and the
  // unterminated tail is cut off. A table holding no NUL gives 0, and the `offset >= size` tests
  // of the callers then refuse every name.
  return static_cast<uint32_t>(size);
}

// A non-null pointer for contents of length zero. It lets a null result mean "out of range" alone,
// and read as a name table it is one empty string.
const unsigned char empty_bytes[1] = {0};

// `rest` is the section name after its ".debug" or ".zdebug" prefix, so ".debug_str" arrives as
// "_str" and is compared as "str". With threads and the drelm index on, "_info" gives true; with
// the index off it gives false, while "_str" still gives true outside an incremental link.
bool needs_early_decompression(const char* rest) {
  if (rest[0] != '_') return false;
  const General_options& options = parameters->options();
  // Reading from `rest + 1` stays inside the string because `rest[0]` was just found to be an
  // underscore and not the terminator.
  std::string_view word(rest + 1);
  bool incremental = parameters->is_incremental();
  if (options.threads()) {
    if (word == "str" && (!incremental || options.drelm_index())) return true;
    if (options.drelm_index() && (word == "info" || word == "types" || word == "pubnames" ||
                                  word == "pubtypes" || word == "ranges" || word == "abbrev"))
      return true;
  }
  // With threads, "str" outside an incremental link has already returned true above, so this line
  // decides something new for the single-threaded case alone: there, "str" is expanded early if
  // the drelm index is wanted and the link is not incremental.
  return word == "str" && !incremental && options.drelm_index();
}

}  // namespace

// Returns a new table, keyed by section index, of the unallocated PROGBITS sections stored
// compressed. Two forms are known: the SHF_COMPRESSED flag with an ELF compression header, and a
// ".zdebug" name with the size in a ZLIB header. An entry gives the uncompressed size, the input
// flags, the alignment and, when expanded early, a malloc'ed buffer. A section that is reported
// bad gets no entry, so later lookups take it as stored plainly.
template <int size, bool big>
Compressed_section_table* build_compressed_section_table(Object* object,
                                                         const unsigned char* headers,
                                                         unsigned shnum, const char* names,
                                                         size_t names_size,
                                                         bool decompress_early) {
  using Records = elf::Records<size, big>;
  auto* table = new Compressed_section_table;
  // Section 0 is the reserved null entry of an ELF header table, so the walk starts at 1.
  for (unsigned i = 1; i < shnum; ++i) {
    elf::Shdr h = Records::shdr(headers + uint64_t{i} * elf::Sizes<size>::shdr);
    if (h.sh_type != elf::SHT_PROGBITS || (h.sh_flags & elf::SHF_ALLOC) != 0) continue;
    // A bad name is reported once, where the section is laid out.
    if (h.sh_name >= names_size) continue;
    const char* name = names + h.sh_name;
    uint64_t uncompressed = 0;
    uint64_t addralign = h.sh_addralign;
    const char* rest = nullptr;
    uint64_t stored = 0;
    if ((h.sh_flags & elf::SHF_COMPRESSED) != 0) {
      // `n` is another name for `stored`: the length the call writes is still at hand below, where
      // it bounds the size claimed by the header.
      uint64_t& n = stored;
      const unsigned char* contents = object->do_section_contents(i, &n, false);
      // The length is tested before the header is decoded, since the two chdr reads below need
      // that many bytes.
      if (contents == nullptr || n < elf::Sizes<size>::chdr) {
        object->report_error(_("compressed section %s is shorter than its header"), name);
        continue;
      }
      uncompressed = Records::chdr(contents).ch_size;
      addralign = Records::chdr(contents).ch_addralign;
      // Skips the six characters of ".debug". A shorter name such as ".text" gets null, as the
      // pointer would otherwise land past its terminator; a name of exactly six characters gives
      // an empty string, which needs_early_decompression refuses.
      rest = strlen(name) >= 6 ? name + 6 : nullptr;
    } else if (strncmp(name, ".zdebug", 7) == 0) {
      uint64_t& n = stored;
      const unsigned char* contents = object->do_section_contents(i, &n, false);
      uncompressed = read_zlib_header_size(contents, n);
      // invalid_address is the reader's failure value here, not a size. The alignment stays that
      // of the section header, because this form takes only a size from its own header.
      if (uncompressed == invalid_address) {
        object->report_error(_("compressed section %s has no valid ZLIB header"), name);
        continue;
      }
      // Skipping seven characters turns ".zdebug_str" into "_str", the same shape the flagged form
      // yields, so one test serves both.
      rest = name + 7;
    } else {
      // A plainly stored section gets no entry; record_section_layout reads a failed lookup as
      // "use the header as it is".
      continue;
    }
    // The header's size comes from the file: never believe more than the
    // stored bytes can inflate to.
    if (uncompressed >= File_read::max_file_size || uncompressed > max_uncompressed_size(stored)) {
      object->report_error(_("compressed section %s is too large"), name);
      continue;
    }
    // Null contents in an entry mean that the section is compressed but has not been expanded
    // here.
    unsigned char* contents = nullptr;
    if (decompress_early && rest != nullptr && needs_early_decompression(rest)) {
      uint64_t n = 0;
      const unsigned char* raw = object->do_section_contents(i, &n, false);
      // At least one byte is asked for, because an allocation of zero bytes may return null and
      // would then look like a section that was not expanded.
      contents = static_cast<unsigned char*>(xmalloc(uncompressed == 0 ? 1 : uncompressed));
      // A failed expansion is not reported here. The buffer is dropped and the entry is still
      // stored with its size and null contents, exactly as if no early expansion had been asked
      // for.
      if (!decompress_input_section(raw, n, contents, uncompressed, size, big, h.sh_flags)) {
        free(contents);
        contents = nullptr;
      }
    }
    (*table)[i] = Compressed_section_entry{uncompressed, h.sh_flags, contents, addralign};
  }
  return table;
}

// ---------------------------------------------------------------- set-up

template <int size, bool big>
Sized_relobj_file<size, big>::Sized_relobj_file(const std::string& name, Input_file* input,
                                                int64_t offset, const elf::Ehdr& ehdr)
    : Sized_relobj<size, big>(name, input, offset), reader_(this, ehdr), e_type_(ehdr.e_type) {
  // Both size checks only report. The header and symbol arithmetic in this class steps by its own
  // constants and not by the entry sizes the file claims.
  if (ehdr.e_ehsize != Sizes::ehdr)
    report_error(_("bad e_ehsize (%d != %d)"), ehdr.e_ehsize, Sizes::ehdr);
  if (ehdr.e_shentsize != Sizes::shdr)
    report_error(_("bad e_shentsize (%d != %d)"), ehdr.e_shentsize, Sizes::shdr);
}

template <int size, bool big>
Sized_relobj_file<size, big>::~Sized_relobj_file() = default;

// Fixes the section count that the rest of the class uses as its bound. When the header table does
// not lie inside the file the count becomes 0, so read_section_headers_and_names returns false and
// do_layout returns at once instead of reading headers.
template <int size, bool big>
void Sized_relobj_file<size, big>::load_section_count() {
  // The counts have to be resolved before shnum() is asked for, since the count read next is the
  // one that is range-checked and stored.
  reader_.resolve_section_counts();
  unsigned n = reader_.shnum();
  if (n != 0 && !range_in_file(reader_.shoff(), uint64_t{n} * shdr_size)) {
    report_error(_("section header table out of range"));
    n = 0;
  }
  set_shnum(n);
}

// Three results are possible: null for contents outside the file, `empty_bytes` with length 0 for
// a section that stores nothing, and otherwise a view of `*length` bytes. `report` governs only
// the message; the null result comes back either way.
template <int size, bool big>
const unsigned char* Sized_relobj_file<size, big>::checked_contents(const elf::Shdr& h,
                                                                    unsigned shndx,
                                                                    bool aligned, bool cache,
                                                                    bool report,
                                                                    uint64_t* length) {
  *length = 0;
  // This test comes before the range check because a NOBITS section occupies no file bytes: a
  // large .bss may have a size far beyond the end of the file and still be valid.
  if (h.sh_type == elf::SHT_NOBITS || h.sh_size == 0) return empty_bytes;
  if (!range_in_file(h.sh_offset, h.sh_size)) {
    if (report) report_error(_("section %u contents out of range"), shndx);
    return nullptr;
  }
  *length = h.sh_size;
  // The object's own start is passed apart from the section offset, as section offsets count from
  // the start of the object, which may itself lie inside a larger file.
  return input_file()->file().view_bytes(static_cast<uint64_t>(offset()), h.sh_offset,
                                         h.sh_size, aligned, cache);
}

template <int size, bool big>
elf::Shdr Sized_relobj_file<size, big>::do_section_header(unsigned shndx) {
  // Once the first of two layout passes has put the headers into `saved_`, they are decoded from
  // there; before that, and for an index out of range, the reader is asked.
  if (saved_ != nullptr && shndx < shnum()) return header_from(saved_->section_headers, shndx);
  return reader_.section_header(shndx);
}

template <int size, bool big>
uint64_t Sized_relobj_file<size, big>::do_section_flags(unsigned shndx) {
  return reader_.section_flags(shndx);
}

template <int size, bool big>
const unsigned char* Sized_relobj_file<size, big>::do_section_contents(unsigned shndx,
                                                                       uint64_t* sz,
                                                                       bool cache) {
  return reader_.section_contents_view(shndx, sz, cache);
}

template <int size, bool big>
std::string Sized_relobj_file<size, big>::do_section_name(unsigned shndx) {
  return reader_.section_name_string(shndx);
}

// ---------------------------------------------------------------- reading

template <int size, bool big>
bool Sized_relobj_file<size, big>::read_section_headers_and_names(Read_symbols_result* rd) {
  vantor_assert(input_file() != nullptr);
  unsigned n = shnum();
  // False means that there are no headers at all. A true result promises the headers but not the
  // names: a bad or empty name table also returns true, so callers test `section_names` for null.
  if (n == 0) return false;
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  // The view belongs to `rd` until do_layout either moves it into `saved_` or deletes it.
  rd->section_headers = file.pinned_view(base, reader_.shoff(), uint64_t{n} * shdr_size, true,
                                         true);
  unsigned strndx = reader_.shstrndx();
  if (strndx >= n) {
    report_error(_("bad shstrndx: %u >= %u"), strndx, n);
    return true;
  }
  elf::Shdr h = header_from(rd->section_headers->data(), strndx);
  // A wrong type is reported, yet the bytes are still taken as names if they are in range, so that
  // the remaining sections can be looked at.
  if (h.sh_type != elf::SHT_STRTAB)
    report_error(_("section name section has wrong type: %u"), h.sh_type);
  if (h.sh_size == 0 || h.sh_type == elf::SHT_NOBITS) return true;
  if (h.sh_size >= File_read::max_file_size || !range_in_file(h.sh_offset, h.sh_size)) {
    report_error(_("section %u contents out of range"), strndx);
    return true;
  }
  rd->section_names = file.pinned_view(base, h.sh_offset, h.sh_size, false, false);
  // Name offsets are compared with this trimmed size and not with sh_size, which is what lets the
  // code use `names + sh_name` as a C string.
  rd->section_names_size = terminated_size(rd->section_names->data(), h.sh_size);
  return true;
}

// Finds the symbol table and, when one is linked to it, its extended index section. The walk runs
// from the last section down: with the symbol table at 5 and the index section at 6, section 6 is
// noted first, and at 5 its link matches and the table is attached. If there are several symbol
// tables, the one with the highest index is taken.
template <int size, bool big>
void Sized_relobj_file<size, big>::locate_symbol_table(const unsigned char* headers) {
  // Zero records that the search was made and found no table. The asserts against invalid_index in
  // other methods catch a call made before this one has run.
  symtab_shndx_ = 0;
  unsigned xindex_shndx = 0, xindex_link = 0;
  for (unsigned i = shnum(); i-- > 0;) {
    elf::Shdr h = header_from(headers, i);
    if (h.sh_type == elf::SHT_SYMTAB_SHNDX) {
      xindex_shndx = i;
      xindex_link = reader_.adjust_section_index(h.sh_link);
    } else if (h.sh_type == elf::SHT_SYMTAB) {
      symtab_shndx_ = i;
      if (xindex_shndx != 0 && xindex_link == i) {
        auto* table = new Extended_shndx_table(reader_.large_offset());
        table->read_symtab_xindex(this, xindex_shndx, headers);
        set_xindex(table);
      }
      return;
    }
  }
}

// Only sections that could hold unwind data have their names compared.
template <int size, bool big>
bool Sized_relobj_file<size, big>::has_eh_frame_section(const unsigned char* headers,
                                                        const char* names, size_t names_size) {
  using E = elf::Endian<big>;
  for (unsigned i = 0; i < shnum(); ++i) {
    const unsigned char* entry = headers + uint64_t{i} * shdr_size;
    // sh_type is the second 32-bit word of a section header in both ELF classes, so it can be read
    // without decoding the whole entry.
    uint32_t type = E::r32(entry + 4);
    if (type != elf::SHT_PROGBITS && type != elf::SHT_X86_64_UNWIND) continue;
    elf::Shdr h = Records::shdr(entry);
    // The table ends with a terminator, so the name with its own fits.
    static constexpr char eh_frame[] = ".eh_frame";
    // The offset is compared with the table size before the subtraction, which would wrap around
    // otherwise. The array counts its NUL and has 10 bytes: in a table of 30 bytes a name at 20
    // just fits and one at 21 is refused. Comparing the NUL too keeps ".eh_frame_hdr" from
    // matching.
    if (is_eh_frame_header(h) && h.sh_name < names_size &&
        names_size - h.sh_name >= sizeof eh_frame &&
        memcmp(names + h.sh_name, eh_frame, sizeof eh_frame) == 0)
      return true;
  }
  return false;
}

// Returns whether base_read_symbols has to view the local symbols as well as the global ones: yes
// if there is unwind data, or if the drelm index is wanted and debug data seems present. On the
// way it sets `has_eh_frame_` and installs the table of compressed sections.
template <int size, bool big>
bool Sized_relobj_file<size, big>::do_scan_special_sections(Read_symbols_result* rd) {
  const unsigned char* headers = rd->section_headers->data();
  const char* names =
      rd->section_names != nullptr ? reinterpret_cast<const char*>(rd->section_names->data())
                                   : "";
  size_t names_size = rd->section_names_size;
  if (has_eh_frame_section(headers, names, names_size)) has_eh_frame_ = true;
  set_compressed_sections(
      build_compressed_section_table<size, big>(this, headers, shnum(), names, names_size, true));
  if (has_eh_frame_) return true;
  if (!parameters->options().relocatable() && parameters->options().drelm_index()) {
    // The whole name table is searched at once instead of section by section. The `sv` literals
    // keep their NUL, so "debug_info" matches at the end of both ".debug_info" and ".zdebug_info"
    // but not inside "debug_info2". A hit that belongs to another kind of section merely makes the
    // locals be viewed too.
    std::string_view table(names, names_size);
    using namespace std::string_view_literals;
    return table.find("debug_info\0"sv) != std::string_view::npos ||
           table.find("debug_types\0"sv) != std::string_view::npos;
  }
  return false;
}

// Fills `rd` in a fixed order: the headers, then the place of the symbol table, then the special
// sections, whose answer decides how much of the symbol table is viewed, and last the symbols,
// their names and the hashes.
template <int size, bool big>
void Sized_relobj_file<size, big>::base_read_symbols(Read_symbols_result* rd) {
  if (!read_section_headers_and_names(rd)) {
    symtab_shndx_ = 0;
    return;
  }
  const unsigned char* headers = rd->section_headers->data();
  locate_symbol_table(headers);
  bool need_all = do_scan_special_sections(rd);
  // The symbol fields are emptied first, so that the returns below, up to the point where the view
  // is made, leave a result that do_add_symbols and the member tests take as "no global symbols".
  rd->symbols = nullptr;
  rd->symbols_size = 0;
  rd->external_symbols_offset = 0;
  rd->symbol_names = nullptr;
  rd->symbol_names_size = 0;
  if (symtab_shndx_ == 0) return;

  elf::Shdr symtab = header_from(headers, symtab_shndx_);
  vantor_assert(symtab.sh_type == elf::SHT_SYMTAB);
  // sh_info of a symbol table is the number of its local symbols and so the index of the first
  // global one. The check that these bytes do not exceed sh_size keeps the subtraction below from
  // wrapping.
  uint64_t local_bytes = uint64_t{symtab.sh_info} * sym_size;
  if (symtab.sh_size >= File_read::max_file_size || local_bytes > symtab.sh_size ||
      !range_in_file(symtab.sh_offset, symtab.sh_size)) {
    report_error(_("symbol table section %u has bad size or local count"), symtab_shndx_);
    // With the index back at 0, the later passes over the locals return early, just as for an
    // object that has no symbol table.
    symtab_shndx_ = 0;
    return;
  }
  local_symbol_count_ = symtab.sh_info;
  // Indexed by symbol number, so entry 0 is there for the null symbol although the loops over
  // locals start at 1.
  local_values_.resize(local_symbol_count_);
  // Take 24-byte entries, sh_info 10 and sh_size 600. Normally the view starts 240 bytes in and
  // holds the 15 globals, with external_symbols_offset 0. With `need_all` it starts at the table,
  // is 600 bytes long and has external_symbols_offset 240. Either way the globals begin at
  // `symbols + external_symbols_offset`.
  uint64_t start = need_all ? symtab.sh_offset : symtab.sh_offset + local_bytes;
  uint64_t length = need_all ? symtab.sh_size : symtab.sh_size - local_bytes;
  if (length == 0) return;

  unsigned strndx = reader_.adjust_section_index(symtab.sh_link);
  if (strndx >= shnum()) {
    report_error(_("invalid symbol table name index: %u"), strndx);
    return;
  }
  elf::Shdr strtab = header_from(headers, strndx);
  if (strtab.sh_type != elf::SHT_STRTAB) {
    report_error(_("symbol table name section has wrong type: %u"), strtab.sh_type);
    return;
  }
  if (strtab.sh_size >= File_read::max_file_size ||
      !range_in_file(strtab.sh_offset, strtab.sh_size)) {
    report_error(_("section %u contents out of range"), strndx);
    return;
  }
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  rd->symbols = file.pinned_view(base, start, length, true, false);
  rd->symbols_size = static_cast<uint32_t>(length);
  rd->external_symbols_offset = need_all ? static_cast<uint32_t>(local_bytes) : 0;
  // With an empty string table `symbol_names` stays null and its size 0, so the range tests on
  // st_name refuse every name, offset 0 included.
  if (strtab.sh_size != 0) {
    rd->symbol_names = file.pinned_view(base, strtab.sh_offset, strtab.sh_size, false, true);
    rd->symbol_names_size = terminated_size(rd->symbol_names->data(), strtab.sh_size);
  }
  // The hashing comes last because it reads the symbol and name views set just above.
  hash_global_names(rd);
}

// Hashes the global symbols' names here, in the reading task, which may run
// beside others, so that adding them to the symbol table only looks them up.
template <int size, bool big>
void Sized_relobj_file<size, big>::hash_global_names(Read_symbols_result* rd) {
  uint32_t global_bytes = rd->symbols_size - rd->external_symbols_offset;
  // The vector stays empty in both cases. do_add_symbols passes hashes on only if there is one per
  // symbol, and it is also the one to report a size that is not a whole number of entries.
  if (rd->symbol_names == nullptr || global_bytes % sym_size != 0) return;
  size_t count = global_bytes / sym_size;
  const unsigned char* symbols = rd->symbols->data() + rd->external_symbols_offset;
  const char* names = reinterpret_cast<const char*>(rd->symbol_names->data());
  rd->global_name_hashes.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t st_name = elf::Records<size, big>::sym(symbols + i * sym_size).st_name;
    if (st_name >= rd->symbol_names_size) {
      // A symbol with a bad name still takes its slot: the hashes are matched with the symbols by
      // position, and leaving one out would shift all that follow.
      rd->global_name_hashes[i] = Symbol_name_hash{0, 0};
      continue;
    }
    const char* name = names + st_name;
    // Only the part before a version suffix is hashed: "foo@@V1" gives length 3 and the hash of
    // "foo". Without an '@', strchrnul returns the terminator and the whole name is taken.
    size_t length = static_cast<size_t>(strchrnul(name, '@') - name);
    rd->global_name_hashes[i] = Symbol_name_hash{
        static_cast<uint32_t>(length), String_intern_pool::hash_of(name, length)};
  }
}

template <int size, bool big>
void Sized_relobj_file<size, big>::do_read_symbols(Read_symbols_result* rd) {
  base_read_symbols(rd);
}

// Builds an extended index table from the located symbol table, for use when locate_symbol_table
// attached none. It must run after that search; for an object without a symbol table the new table
// is returned unfilled.
template <int size, bool big>
Extended_shndx_table* Sized_relobj_file<size, big>::do_initialize_xindex() {
  vantor_assert(symtab_shndx_ != invalid_index);
  auto* table = new Extended_shndx_table(reader_.large_offset());
  if (symtab_shndx_ != 0) table->initialize_symtab_xindex(this, symtab_shndx_);
  return table;
}

// ---------------------------------------------------------------- symbols

template <int size, bool big>
void Sized_relobj_file<size, big>::do_add_symbols(Global_symbol_table* symtab,
                                                  Read_symbols_result* rd, Output_layout*) {
  // A null view means that there is nothing to add: no sections, no globals, or a table that was
  // refused while reading. It is also what a second call finds, since the views are deleted at the
  // end.
  if (rd->symbols == nullptr) {
    vantor_assert(rd->symbol_names == nullptr);
    return;
  }
  uint32_t global_bytes = rd->symbols_size - rd->external_symbols_offset;
  if (global_bytes % sym_size != 0) {
    report_error(_("size of symbols is not multiple of symbol size"));
    // `symbols_` is left unfilled on this path, and the flag records that it does not cover the
    // object's globals.
    symbols_incomplete_ = true;
    return;
  }
  size_t count = global_bytes / sym_size;
  // Slot i belongs to symbol number `local_symbol_count_ + i` of the file. A slot still null
  // afterwards is a symbol that was not added, which is why users of `symbols_` test for null.
  symbols_.assign(count, nullptr);
  const char* names =
      rd->symbol_names != nullptr ? reinterpret_cast<const char*>(rd->symbol_names->data()) : "";
  symtab->add_from_relobj<size, big>(this, rd->symbols->data() + rd->external_symbols_offset,
                                     count, local_symbol_count_, names, rd->symbol_names_size,
                                     rd->global_name_hashes.size() == count
                                         ? rd->global_name_hashes.data()
                                         : nullptr,
                                     &symbols_, &defined_count_);
  // A symbol reported bad is left out (only --noinhibit-exec goes on).
  if (parameters->errors()->error_count() != 0)
    symbols_incomplete_ = std::find(symbols_.begin(), symbols_.end(), nullptr) != symbols_.end();
  // Nothing in `rd` about symbols is needed once `symbols_` is filled. The pointers are nulled
  // along with the deletes so that `rd` keeps no dangling views.
  rd->global_name_hashes = {};
  delete rd->symbols;
  rd->symbols = nullptr;
  delete rd->symbol_names;
  rd->symbol_names = nullptr;
}

template <int size, bool big>
Member_inclusion Sized_relobj_file<size, big>::do_should_include_member(
    Global_symbol_table* symtab, Output_layout* layout, Read_symbols_result* rd,
    std::string* why) {
  // The answer is either "include", at the first defined global that the library code says is
  // wanted, or "unknown"; this method never rules a member out.
  if (rd->symbols == nullptr) return SHOULD_INCLUDE_UNKNOWN;
  const unsigned char* p = rd->symbols->data() + rd->external_symbols_offset;
  size_t count = (rd->symbols_size - rd->external_symbols_offset) / sym_size;
  const char* names =
      rd->symbol_names != nullptr ? reinterpret_cast<const char*>(rd->symbol_names->data()) : "";
  std::string scratch;
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    elf::Sym sym = Records::sym(p);
    // An undefined symbol is something the member itself needs and so is no reason to pull it in.
    // A name out of range is passed over without a report here.
    if (sym.st_shndx == elf::SHN_UNDEF || sym.st_name >= rd->symbol_names_size) continue;
    Global_symbol* found = nullptr;
    if (Library_base::inclusion_for_symbol(symtab, layout, names + sym.st_name, &found, why,
                                           &scratch) == SHOULD_INCLUDE)
      return SHOULD_INCLUDE;
  }
  return SHOULD_INCLUDE_UNKNOWN;
}

template <int size, bool big>
void Sized_relobj_file<size, big>::do_for_all_global_symbols(Read_symbols_result* rd,
                                                             Symbol_visitor_base* v) {
  // Visits, in table order, the names that do_should_include_member would test: globals that are
  // defined and have a name in range. `rd` is left as it was, so the symbols can still be added
  // later.
  if (rd->symbols == nullptr) return;
  const unsigned char* p = rd->symbols->data() + rd->external_symbols_offset;
  size_t count = (rd->symbols_size - rd->external_symbols_offset) / sym_size;
  const char* names =
      rd->symbol_names != nullptr ? reinterpret_cast<const char*>(rd->symbol_names->data()) : "";
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    elf::Sym sym = Records::sym(p);
    if (sym.st_shndx != elf::SHN_UNDEF && sym.st_name < rd->symbol_names_size)
      v->visit(names + sym.st_name);
  }
}

template <int size, bool big>
void Sized_relobj_file<size, big>::do_get_global_symbol_counts(const Global_symbol_table*,
                                                               size_t* defined,
                                                               size_t* used) const {
  *defined = defined_count_;
  // `*defined` is what the object brought along, `*used` how many of its symbols the table
  // resolved to this object. An object with 5 definitions of which 2 lost to another file gives 5
  // and 3.
  size_t n = 0;
  for (Global_symbol* s : symbols_)
    if (s != nullptr && s->is_defined_by(this)) ++n;
  *used = n;
}

template <int size, bool big>
bool Sized_relobj_file<size, big>::kept_comdat_section(unsigned shndx, Relobj** object,
                                                       unsigned* kept_shndx) const {
  // Entries come from the group and link-once decisions, which record a discarded section only
  // when a matching kept copy was found. On false both outputs are left untouched.
  auto p = kept_comdat_.find(shndx);
  if (p == kept_comdat_.end()) return false;
  *object = p->second.object;
  *kept_shndx = p->second.shndx;
  return true;
}

// Returns the section index and value of one symbol, read afresh from the file's table. For an
// SHN_XINDEX entry the index and `*is_ordinary` come from the extended table; otherwise indexes
// from SHN_LORESERVE up, such as SHN_ABS, are returned with `*is_ordinary` false.
template <int size, bool big>
unsigned Sized_relobj_file<size, big>::symbol_section_and_value(unsigned symndx, Address* value,
                                                                bool* is_ordinary) {
  uint64_t n = 0;
  const unsigned char* syms = do_section_contents(symtab_shndx_, &n, false);
  vantor_assert(syms != nullptr && symndx < n / sym_size);
  elf::Sym sym = Records::sym(syms + uint64_t{symndx} * sym_size);
  *value = static_cast<Address>(sym.st_value);
  if (sym.st_shndx == elf::SHN_XINDEX) return resolve_extended_shndx(symndx, is_ordinary);
  *is_ordinary = sym.st_shndx < elf::SHN_LORESERVE;
  return sym.st_shndx;
}

// Gives a reference into a discarded duplicate the address of the copy that was kept. `*found`
// stays false, with a result of 0, when no copy was recorded, when the copy has no real output
// section, or when it has no single offset there. Callers have to look at `*found`, as 0 alone
// says nothing.
template <int size, bool big>
uint64_t Sized_relobj_file<size, big>::kept_section_address(unsigned shndx, bool* found) const {
  *found = false;
  Relobj* kept;
  unsigned kept_shndx;
  if (!kept_comdat_section(shndx, &kept, &kept_shndx)) return 0;
  if (kept_shndx >= kept->output_section_count()) return 0;
  Output_section* os = kept->output_section(kept_shndx);
  uint64_t off = kept->output_section_offset(kept_shndx);
  if (!is_real_output_section(os) || off == invalid_address) return 0;
  *found = true;
  return os->address() + off;
}

template <int size, bool big>
uint64_t Sized_relobj_file<size, big>::do_section_entsize(unsigned shndx) const {
  // Reads the saved headers and nothing else, so it can be called only between the first layout
  // pass and the moment the saved data is dropped.
  vantor_assert(saved_ != nullptr && shndx < shnum());
  return header_from(saved_->section_headers, shndx).sh_entsize;
}

template <int size, bool big>
uint64_t Sized_relobj_file<size, big>::do_output_section_address(unsigned shndx) {
  // A symbols-only input is placed nowhere, so the address its own header states is used. For
  // other inputs the result is the start of the output section, without the input section's offset
  // in it.
  if (input_file()->symbols_only()) return do_section_header(shndx).sh_addr;
  vantor_assert(shndx < output_sections_.size() && is_real_output_section(output_sections_[shndx]));
  return output_sections_[shndx]->address();
}

// GOT entries of locals are kept per pair of symbol number and addend, each with a short list of
// type and offset. Two addends of the same symbol are therefore separate entries.
template <int size, bool big>
bool Sized_relobj<size, big>::local_has_got_entry(unsigned symndx, unsigned got_type,
                                                  uint64_t addend) const {
  auto p = local_got_offsets_.find({symndx, addend});
  if (p == local_got_offsets_.end()) return false;
  for (const auto& e : p->second)
    if (e.first == got_type) return true;
  return false;
}

// Unlike local_has_got_entry this demands that the entry exists: an unknown symbol, addend or type
// ends in an assertion, so ask that method first when in doubt.
template <int size, bool big>
unsigned Sized_relobj<size, big>::local_got_offset(unsigned symndx, unsigned got_type,
                                                   uint64_t addend) const {
  auto p = local_got_offsets_.find({symndx, addend});
  vantor_assert(p != local_got_offsets_.end());
  for (const auto& e : p->second)
    if (e.first == got_type) return e.second;
  vantor_unreachable();
}

// Sets or replaces the offset for one type. New types are inserted at the second position: adding
// A, B and C in turn gives A, then A B, then A C B. Code that walks the list depends on this order
// if its output does.
template <int size, bool big>
void Sized_relobj<size, big>::set_local_got_offset(unsigned symndx, unsigned got_type,
                                                   unsigned off, uint64_t addend) {
  auto& list = local_got_offsets_[{symndx, addend}];
  for (auto& e : list)
    if (e.first == got_type) {
      e.second = off;
      return;
    }
  // A later type goes right behind the first, as for global symbols.
  list.emplace(list.empty() ? list.end() : list.begin() + 1, got_type, off);
}

// ---------------------------------------------------------------- layout

template <int size, bool big>
void Sized_relobj_file<size, big>::set_section_offset(unsigned shndx, uint64_t off) {
  // invalid_address stands for "no single offset" and is let through. For a 32-bit object any
  // other value has to survive the cast: 0x100000010 would become 0x10 and ends the link. For a
  // 64-bit object the cast changes nothing.
  vantor_assert(shndx < section_offsets_.size());
  // Sizes from the file can add up past the address space, also when the
  // sections are placed again in another order.
  if (off != invalid_address && off != static_cast<Address>(off))
    link_fatal(_("%s: section %u does not fit the output address space"), this->name().c_str(), shndx);
  section_offsets_[shndx] = off;
}

// Bytes the file does not hold are no section of the output: it would be
// sized for them before they were read.  Such a section is reported and
// left out; true then.
template <int size, bool big>
bool Sized_relobj_file<size, big>::dropped_outside_file(unsigned shndx, const elf::Shdr& shdr) {
  if (shdr.sh_type == elf::SHT_NOBITS || shdr.sh_size == 0 ||
      range_in_file(shdr.sh_offset, shdr.sh_size))
    return false;
  report_error(_("section %u contents out of range"), shndx);
  // A null output section with an invalid offset is the same state that `discard` sets in
  // do_layout, so the symbol passes treat the symbols of this section as discarded.
  output_sections_[shndx] = nullptr;
  set_section_offset(shndx, invalid_address);
  return true;
}

// Asks the layout for a place for one section and stores the answer in `output_sections_` and
// `section_offsets_`. An offset of -1 means the section has no single place, as when its contents
// are merged; it is stored as invalid_address, and addresses are then asked of the output section
// one by one.
template <int size, bool big>
Output_section* Sized_relobj_file<size, big>::record_section_layout(
    Output_layout* layout, unsigned shndx, const char* name, const elf::Shdr& shdr,
    unsigned reloc_shndx, unsigned reloc_type) {
  if (dropped_outside_file(shndx, shdr)) return nullptr;
  int64_t off = 0;
  // A compressed section takes its uncompressed size and alignment in the
  // output, where it is written decompressed (the alignment of the stored
  // bytes would pad between the pieces of a debug section).
  elf::Shdr placed = shdr;
  if (const Compressed_section_table* compressed = compressed_sections()) {
    auto p = compressed->find(shndx);
    if (p != compressed->end()) {
      // If 400 stored bytes inflate to 1000, the copy of the header says 1000 and no longer
      // carries the compressed flag, while the caller's header stays as it is. A stated alignment
      // of 0 is taken as 1.
      placed.sh_size = p->second.size;
      placed.sh_addralign = p->second.addralign == 0 ? 1 : p->second.addralign;
      placed.sh_flags &= ~uint64_t{elf::SHF_COMPRESSED};
    }
  }
  Output_section* os = layout->place_input_section<size, big>(this, shndx, name, placed,
                                                              reloc_shndx, reloc_type, &off);
  output_sections_[shndx] = os;
  if (off == -1) {
    set_section_offset(shndx, invalid_address);
    // Relocations against contents without a fixed offset depend on where the output section puts
    // the pieces, so the object is marked for its relocation to come after that.
    if (reloc_shndx != 0) relocs_must_follow_ = true;
  } else if (static_cast<uint64_t>(off) != static_cast<Address>(off)) {
    // Sizes from the file can add up past the address space.
    report_error(_("section %u does not fit the output address space"), shndx);
    // Here the section is reported and dropped so that the link can go on to find further errors,
    // whereas set_section_offset would end it at once. Both entries are reset, since `os` was
    // already stored above.
    output_sections_[shndx] = nullptr;
    set_section_offset(shndx, invalid_address);
    return nullptr;
  } else {
    set_section_offset(shndx, static_cast<uint64_t>(off));
  }
  return os;
}

// Tells whether a debugging section is plain enough for the first pass to place. It must be
// PROGBITS, ungrouped and uncompressed, and its alignment 0 or a power of two: 8 & 7 is 0 and
// passes, 12 & 11 is 8 and does not. A false answer makes do_layout stop early placement for the
// whole layout.
template <int size, bool big>
bool Sized_relobj_file<size, big>::places_quietly(unsigned shndx, const char* name,
                                                  const elf::Shdr& shdr) {
  if (shdr.sh_type != elf::SHT_PROGBITS ||
      (shdr.sh_flags & (elf::SHF_GROUP | elf::SHF_COMPRESSED)) != 0 ||
      (shdr.sh_addralign & (shdr.sh_addralign - 1)) != 0)
    return false;
  bool strings = false;
  uint64_t entsize = 0;
  // Data that will not be merged needs no further look. For merged data the contents matter, so
  // the checks below go on to the bytes.
  if (!merge_kind_of_input(name, shdr.sh_flags, shdr.sh_entsize, &strings, &entsize)) return true;
  // Strings of one byte, unaligned, with the last one terminated.
  if (!strings || entsize != 1 || shdr.sh_addralign > 1) return false;
  if (shdr.sh_size == 0) return true;
  uint64_t length = 0;
  const unsigned char* bytes = section_bytes(shndx, &length, true);
  // The bytes have to be readable in full and end in NUL: "a", NUL, "b" is refused because its
  // last string has no end.
  return bytes != nullptr && length == shdr.sh_size && bytes[length - 1] == 0;
}

template <int size, bool big>
void Sized_relobj_file<size, big>::forget_first_pass_placements() {
  // Puts the sections placed early back into the state the first pass gives all others, so that
  // the second pass places them again. The merge map entry goes too, or it would still describe
  // pieces of the abandoned placement.
  for (unsigned i = 0; i < placed_first_.size(); ++i) {
    if (!placed_first_[i]) continue;
    output_sections_[i] = placed_in_pass_two;
    section_offsets_[i] = invalid_address;
    if (merge_map_ != nullptr) merge_map_->remove_map(i);
  }
  // Swapping with a temporary empties the vector and releases its memory, which clear() need not
  // do.
  std::vector<bool>().swap(placed_first_);
}

// Places an unwind section through the layout's own .eh_frame handling, which is given the
// object's symbols and their names as well. The result is recorded as in record_section_layout,
// except that a section left out or given no offset is also remembered in
// `discarded_eh_frame_shndx_`.
template <int size, bool big>
void Sized_relobj_file<size, big>::layout_eh_frame_section(Output_layout* layout,
                                                           unsigned shndx,
                                                           const elf::Shdr& shdr,
                                                           unsigned reloc_shndx,
                                                           unsigned reloc_type) {
  vantor_assert(has_eh_frame_);
  if (dropped_outside_file(shndx, shdr)) return;
  int64_t off = 0;
  uint64_t symbols_size = 0, names_size = 0;
  const unsigned char* symbols = nullptr;
  const unsigned char* names = nullptr;
  if (symtab_shndx() != 0 && symtab_shndx() < shnum()) {
    symbols = section_bytes(symtab_shndx(), &symbols_size, true);
    unsigned strtab = reader_.adjust_section_index(do_section_header(symtab_shndx()).sh_link);
    if (strtab < shnum()) names = section_bytes(strtab, &names_size, true);
  }
  // The symbols are of use only together with their names: when either cannot be read, both sizes
  // become 0.
  if (symbols == nullptr || names == nullptr) symbols_size = names_size = 0;
  Output_section* os = layout->layout_eh_frame<size, big>(this, symbols, symbols_size, names,
                                                          names_size, shndx, shdr, reloc_shndx,
                                                          reloc_type, &off);
  output_sections_[shndx] = os;
  // Null means left out; -1 means that the unwind data was taken over piece by piece. Either way
  // no symbol can be placed by adding an offset, and the local symbol passes drop the symbols of
  // the section remembered here.
  if (os == nullptr || off == -1) {
    // One discarded or specially handled .eh_frame per object is recorded;
    // a second one keeps the first index (its locals are then written).
    if (discarded_eh_frame_shndx_ == invalid_index) discarded_eh_frame_shndx_ = shndx;
    set_section_offset(shndx, invalid_address);
    if (os != nullptr && reloc_shndx != 0) relocs_must_follow_ = true;
  } else if (static_cast<uint64_t>(off) != static_cast<Address>(off)) {
    report_error(_("section %u does not fit the output address space"), shndx);
    output_sections_[shndx] = nullptr;
    set_section_offset(shndx, invalid_address);
  } else {
    set_section_offset(shndx, static_cast<uint64_t>(off));
  }
}

// Decides whether the sections of group `g` stay. For a COMDAT group the layout is asked whether
// the signature is new; if not, the members are marked in `omit` and, where they match the kept
// copy, linked to it. False is returned for a duplicate and for a malformed group alike, and the
// caller then discards the group section itself.
template <int size, bool big>
bool Sized_relobj_file<size, big>::decide_section_group(Global_symbol_table* globals,
                                                        Output_layout* layout, unsigned g,
                                                        const unsigned char* headers,
                                                        const char* names, size_t names_size,
                                                        std::vector<bool>* omit) {
  using E = elf::Endian<big>;
  elf::Shdr h = header_from(headers, g);
  uint64_t group_size;
  const unsigned char* contents = checked_contents(h, g, true, false, true, &group_size);
  // The first word of a group holds its flags, so anything under four bytes has no usable
  // contents. Null was already reported by checked_contents and is not reported twice.
  if (contents == nullptr || group_size < 4) {
    if (contents != nullptr) report_error(_("section group %u is empty"), g);
    return false;
  }
  uint32_t flags = E::r32(contents);
  unsigned symtab_index = reader_.adjust_section_index(h.sh_link);
  if (symtab_index >= shnum()) {
    report_error(_("section group %u info %u out of range"), g, h.sh_info);
    return false;
  }
  elf::Shdr symtab = header_from(headers, symtab_index);
  uint64_t symcount = symtab.sh_size / sym_size;
  // sh_info of a group is the number of its signature symbol in the linked symbol table, so it has
  // to be below the entry count, and the entry itself has to lie in the file.
  if (h.sh_info >= symcount ||
      !range_in_file(symtab.sh_offset + uint64_t{h.sh_info} * sym_size, sym_size) ||
      symtab.sh_offset > invalid_address - uint64_t{h.sh_info} * sym_size) {
    report_error(_("section group %u info %u out of range"), g, h.sh_info);
    return false;
  }
  // Just the one signature entry is viewed, not the whole symbol table.
  const unsigned char* symp = input_file()->file().view_bytes(
      static_cast<uint64_t>(offset()), symtab.sh_offset + uint64_t{h.sh_info} * sym_size,
      sym_size, true, false);
  elf::Sym sym = Records::sym(symp);
  unsigned strndx = reader_.adjust_section_index(symtab.sh_link);
  const unsigned char* strings = nullptr;
  uint32_t strings_size = 0;
  if (strndx < shnum()) {
    elf::Shdr strh = header_from(headers, strndx);
    uint64_t length;
    strings = checked_contents(strh, strndx, false, true, false, &length);
    if (strings != nullptr) strings_size = terminated_size(strings, length);
  }
  // `strings_size` is still 0 if the string table index or its contents were out of range, so
  // those cases end up here as well.
  if (sym.st_name >= strings_size) {
    report_error(_("symbol %u name offset %u out of range"), h.sh_info, sym.st_name);
    return false;
  }
  std::string signature(reinterpret_cast<const char*>(strings) + sym.st_name);
  // A section symbol usually has no name of its own; the name of the section it stands for is then
  // the signature. If the symbol refers to section 7, called ".text.f", the group is known as
  // ".text.f".
  if (signature.empty() && elf::elf_st_type(sym.st_info) == elf::STT_SECTION) {
    unsigned shndx = sym.st_shndx;
    bool ok = shndx < elf::SHN_LORESERVE;
    if (shndx == elf::SHN_XINDEX) {
      bool ordinary;
      shndx = resolve_extended_shndx(h.sh_info, &ordinary);
      ok = shndx != elf::SHN_UNDEF;
    }
    if (!ok || shndx >= shnum()) {
      report_error(_("symbol %u invalid section index %u"), h.sh_info, shndx);
      return false;
    }
    uint32_t name_offset = header_from(headers, shndx).sh_name;
    if (name_offset < names_size) signature = names + name_offset;
  }

  // A group without the COMDAT flag is included as it is, and since `kept` stays null no member of
  // it is recorded for comparison.
  bool include = true;
  Kept_section* kept = nullptr;
  bool relocatable = parameters->options().relocatable();
  if ((flags & elf::GRP_COMDAT) != 0) {
    include = layout->register_kept_section(signature, this, g, true, true, &kept);
    // An update checks the groups the base kept against its own.
    if (include && layout->incremental_log() != nullptr)
      layout->incremental_log()->report_comdat_group(this, signature.c_str());
  }

  // A group of 16 bytes has 4 words: word 0 is the flags and words 1 to 3 name three members.
  uint64_t words = group_size / 4;
  std::vector<unsigned> members;
  for (uint64_t w = 1; w < words; ++w) {
    unsigned m = reader_.adjust_section_index(E::r32(contents + w * 4));
    if (m >= shnum()) {
      report_error(_("section %u in section group %u out of range"), m, g);
      // A bad index costs only that member; the rest of the group is still handled.
      continue;
    }
    if (relocatable && include) members.push_back(m);
    // `omit` is read when the section loop of do_layout reaches a member. A member with a lower
    // index than its group has been passed by then, so the mark would come too late, and the order
    // is reported.
    if (m < g) report_error(_("invalid section group %u refers to earlier section %u"), g, m);
    elf::Shdr mh = header_from(headers, m);
    if (mh.sh_name >= names_size) continue;
    const char* mname = names + mh.sh_name;
    if (!include) {
      (*omit)[m] = true;
      if (kept == nullptr || kept->object == nullptr) continue;
      // Against a kept COMDAT group a member is matched by name and size. If the signature was
      // taken by a link-once section, only a group with a single member (two words) of the same
      // size can stand for it. Without a match the member is still dropped, but nothing records
      // where references to it could go.
      if (kept->is_comdat) {
        auto p = kept->members.find(mname);
        if (p != kept->members.end() && p->second.size == mh.sh_size)
          record_kept_comdat_section(m, kept->object, p->second.shndx);
      } else if (words == 2 && kept->linkonce_size == mh.sh_size) {
        record_kept_comdat_section(m, kept->object, kept->shndx);
      }
    } else if (kept != nullptr) {
      // The first group of a signature notes its members' names, indexes and sizes, which is what
      // later duplicates are matched against.
      kept->add_comdat_section(mname, m, mh.sh_size);
    }
  }
  // A relocatable output keeps the group, its members renumbered.
  if (relocatable && include && h.sh_name < names_size)
    layout->layout_group(globals, this, names + h.sh_name, signature, h, flags,
                         std::move(members));
  return include;
}

// A link-once section is registered twice: under a short signature, which it shares with COMDAT
// groups, and under its full name. It stays only if both are new. For a dropped section a kept
// copy is recorded if one of equal size is found.
template <int size, bool big>
bool Sized_relobj_file<size, big>::decide_linkonce_section(Output_layout* layout, unsigned i,
                                                           const char* name,
                                                           const elf::Shdr& shdr) {
  static constexpr char text_prefix[] = ".zov.linkonce.t.";
  const char* short_signature;
  if (strncmp(name, text_prefix, sizeof(text_prefix) - 1) == 0) {
    // After the text prefix everything is kept, so ".zov.linkonce.t.foo.bar" gives "foo.bar".
    // Other kinds take what follows the last dot: ".zov.linkonce.d.foo" gives "foo".
    short_signature = name + sizeof(text_prefix) - 1;
  } else {
    const char* dot = strrchr(name, '.');
    // strrchr cannot return null here, as the caller has already matched ".zov.linkonce" at the
    // start of the name.
    short_signature = dot + 1;
  }
  Kept_section* short_kept = nullptr;
  Kept_section* full_kept = nullptr;
  bool short_ok = layout->register_kept_section(short_signature, this, i, false, false,
                                                &short_kept);
  // Both registrations are made before either answer is used, so the full name is known to later
  // objects even if the short one was refused.
  bool full_ok = layout->register_kept_section(name, this, i, false, true, &full_kept);
  if (short_ok && full_ok) {
    // The short entry's size is set only if that entry is not a COMDAT group's; groups keep a size
    // per member instead.
    if (!short_kept->is_comdat) short_kept->set_linkonce_size(shdr.sh_size);
    full_kept->set_linkonce_size(shdr.sh_size);
  } else if (full_ok) {
    // The short name was taken but the full name is new. If a group with exactly one member of the
    // same size holds it, that member is the copy to use; with more members there is no telling
    // which one corresponds.
    if (short_kept->object != nullptr && short_kept->is_comdat &&
        short_kept->members.size() == 1 && short_kept->members.begin()->second.size == shdr.sh_size)
      record_kept_comdat_section(i, short_kept->object, short_kept->members.begin()->second.shndx);
  } else {
    // The full name was taken, so the earlier section of that name is the counterpart, provided it
    // is a link-once section of the same size.
    if (full_kept->object != nullptr && !full_kept->is_comdat &&
        full_kept->linkonce_size == shdr.sh_size)
      record_kept_comdat_section(i, full_kept->object, full_kept->shndx);
  }
  return short_ok && full_ok;
}

// Runs once per object, or twice when collection, folding or unique segments need all symbols
// first. The first of two passes settles groups, link-once sections and omissions and marks the
// rest placed_in_pass_two; the second places what is left. What is decided is handed over in
// `output_sections_` and `section_offsets_`, the headers and names in `saved_`.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_layout(Global_symbol_table* symtab, Output_layout* layout,
                                             Read_symbols_result* rd) {
  unsigned n = shnum();
  if (n == 0 || n == invalid_index) return;
  const General_options& options = parameters->options();
  bool two_pass = options.gc_sections() || options.icf_mode != 0 ||
                  layout->unique_segments_allowed;
  // The two passes are told apart by `saved_`, which the first one fills. Dropping it too early
  // would make the second call run as a first pass again.
  bool pass_two = two_pass && saved_ != nullptr;
  bool pass_one = two_pass && !pass_two;
  const unsigned char* headers;
  const char* names;
  size_t names_size;
  if (pass_one) {
    vantor_assert(rd != nullptr);
    saved_ = std::make_unique<Saved_symbol_data>();
    // Ownership of the views moves from `rd` to `saved_`. The pointers in `rd` are nulled so that
    // the deletes at the end of this pass find nothing to free.
    saved_->header_view.reset(rd->section_headers);
    rd->section_headers = nullptr;
    saved_->section_headers = saved_->header_view->data();
    if (rd->section_names != nullptr) {
      saved_->name_view.reset(rd->section_names);
      rd->section_names = nullptr;
      saved_->section_names = saved_->name_view->data();
      saved_->section_names_size = rd->section_names_size;
    }
  }
  if (two_pass) {
    headers = saved_->section_headers;
    names = saved_->section_names != nullptr ? reinterpret_cast<const char*>(saved_->section_names)
                                             : "";
    names_size = saved_->section_names_size;
  } else {
    vantor_assert(rd != nullptr && rd->section_headers != nullptr);
    headers = rd->section_headers->data();
    names = rd->section_names != nullptr ? reinterpret_cast<const char*>(rd->section_names->data())
                                         : "";
    names_size = rd->section_names_size;
  }
  Plugin_registry* plugins = options.plugin_registry;
  bool deferring = plugins != nullptr && plugins->should_defer_layout();
  // Whether the first pass places the debugging sections (see
  // Output_layout::places_debug_sections_early): with threads, where the
  // second pass is the longer wait.
  const bool early_debug =
      pass_one && (options.gc_sections() || options.icf_mode != 0) && options.threads() &&
      !deferring &&
      !options.emit_relocs() && !options.drelm_index() && !options.strip_debug_non_line() &&
      !layout->has_sections_clause() && layout->places_debug_sections_early();
  if (early_debug) placed_first_.assign(n, false);

  // Which relocation section applies to each section.  (The first of two
  // passes places nothing but the debugging sections, unless it defers
  // sections to a plugin.)
  // A --just-symbols input places nothing and is not relocated: its
  // relocation sections (a program's dynamic ones apply to no section) are
  // not looked at.
  const bool place_relocs =
      (!pass_one || deferring || early_debug) && !input_file()->symbols_only();
  // The vectors are empty when `place_relocs` is false. The branches below that index them run
  // only when it is true, which has to stay so if a new branch uses them.
  std::vector<unsigned> reloc_shndx(place_relocs ? n : 0, 0), reloc_type(place_relocs ? n : 0, 0);
  unsigned alloc_count = 0;
  for (unsigned i = 1; place_relocs && i < n; ++i) {
    // Only relocation sections are decoded whole here.
    uint32_t type = elf::Endian<big>::r32(headers + uint64_t{i} * shdr_size + 4);
    if (!deferring && type != elf::SHT_REL && type != elf::SHT_RELA) continue;
    elf::Shdr h = header_from(headers, i);
    if (deferring && (h.sh_flags & elf::SHF_ALLOC) != 0) ++alloc_count;
    if (h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA) continue;
    unsigned target = reader_.adjust_section_index(h.sh_info);
    if (target == 0 || target >= n) {
      report_error(_("relocation section %u has bad info %u"), i, target);
      continue;
    }
    // An entry is 0 for no relocation section, the index of the one there is, or invalid_index
    // once a second one names the same target. The type stays that of the first.
    if (reloc_shndx[target] != 0) {
      reloc_shndx[target] = invalid_index;
    } else {
      reloc_shndx[target] = i;
      reloc_type[target] = h.sh_type;
    }
  }

  // The second pass must not reset these arrays, since they carry the first pass's decisions: null
  // for discarded, layout_deferred or placed_in_pass_two for the others.
  if (!pass_two) {
    output_sections_.assign(n, nullptr);
    section_offsets_.assign(n, 0);
  }
  if (input_file()->symbols_only()) {
    if (!pass_two && rd != nullptr) {
      delete rd->section_headers;
      rd->section_headers = nullptr;
      delete rd->section_names;
      rd->section_names = nullptr;
    }
    return;
  }
  if (alloc_count != 0) {
    // A non-zero count implies a plugin registry, because sections are counted only while
    // `deferring` is true.
    plugins->add_deferred_layout_object(this);
    deferred_layouts_.reserve(alloc_count);
    deferred_layout_ = true;
  }
  std::vector<bool> omit(n, false);
  bool emit_relocs = options.relocatable() || options.emit_relocs();
  bool relocatable = options.relocatable();
  bool keep_notes = relocatable || options.shared();
  const char* attributes_name = parameters->target_valid()
                                    ? parameters->target().description().attributes_section_name
                                    : nullptr;
  std::vector<unsigned> reloc_list, eh_frame_list, debug_info_list, debug_types_list;
  const bool drelm_index = !relocatable && options.drelm_index();
  bool stack_note_seen = false;
  uint64_t stack_note_flags = 0;

  // The start and stop symbols of a section whose name is a C identifier
  // keep the sections of that name.
  static const char identifier_chars[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  Gc_section_tracker* gc = options.gc_sections() && symtab != nullptr ? symtab->gc() : nullptr;

  // Sets both halves of the discarded state. The second pass asserts that a null section comes
  // with an invalid offset, so neither may be set alone.
  auto discard = [&](unsigned i) {
    output_sections_[i] = nullptr;
    section_offsets_[i] = invalid_address;
  };

  layout->note_object_laid_out();
  const bool releasing = pass_two && layout->holds_sections();
  // Each name is first read here: loading it a few sections ahead keeps
  // the loop from waiting for the file's name table one line at a time.
  constexpr unsigned name_distance = 8;
  for (unsigned i = 1; i < n; ++i) {
    if (i + name_distance < n) {
      uint32_t ahead = elf::Endian<big>::r32(headers + uint64_t{i + name_distance} * shdr_size);
      if (ahead < names_size) __builtin_prefetch(names + ahead);
    }
    // Whether the second pass has asked pass_two_removes already.
    bool asked = false;
    if (pass_two) {
      // Output sections held by the first pass at index i are released when the second pass
      // reaches the same i. This has to come before the skip on the next line, as the sections
      // placed early are the very ones that caused the holding.
      if (releasing) layout->release_held_sections(this, i);
      if (placed_in_first_pass(i)) continue;
      // Relocation sections placed nowhere, and allocated sections that
      // are removed or were discarded (most of the sections a collection
      // sees), are told by three words of their headers (see below).
      const unsigned char* p = headers + uint64_t{i} * shdr_size;
      uint32_t name_offset = elf::Endian<big>::r32(p);
      uint32_t type = elf::Endian<big>::r32(p + 4);
      // sh_flags starts at byte 8 in both ELF classes but is 4 bytes wide in the 32-bit one and 8
      // in the other.
      uint64_t flags = size == 32 ? elf::Endian<big>::r32(p + 8) : elf::Endian<big>::r64(p + 8);
      if (!relocatable && !emit_relocs && name_offset < names_size) {
        if ((type == elf::SHT_REL || type == elf::SHT_RELA) && (flags & elf::SHF_ALLOC) == 0 &&
            output_sections_[i] != nullptr && output_sections_[i] != layout_deferred) {
          output_sections_[i] = nullptr;
          section_offsets_[i] = 0;
          continue;
        }
        const char* name = names + name_offset;
        // .eh_frame is left out of this short path because it is decided by the full header
        // further down and placed after the loop.
        if (!has_eh_frame_ || strcmp(name, ".eh_frame") != 0) {
          if (output_sections_[i] == nullptr) {
            vantor_assert(section_offsets_[i] == invalid_address);
            continue;
          }
          if ((flags & elf::SHF_ALLOC) != 0) {
            if (pass_two_removes(symtab, i, name)) {
              discard(i);
              continue;
            }
            // Remembers that pass_two_removes has answered, so the general path below does not ask
            // again for the same section.
            asked = true;
          }
        }
      }
    }
    elf::Shdr h = header_from(headers, i);
    // A section without a name is left out; the others are laid out, so
    // that --noinhibit-exec finds the object whole.
    if (h.sh_name >= names_size) {
      report_error(_("bad section name offset for section %u: %lu"), i,
                   static_cast<unsigned long>(h.sh_name));
      discard(i);
      continue;
    }
    const char* name = names + h.sh_name;
    // The names looked for below are told apart by their second character
    // first: most sections (code, its relocations and unwind tables) are
    // none of them.
    char second = name[0] == '.' ? name[1] : '\0';
    if (!pass_two) {
      // The sections the link takes by their names (warnings, notes,
      // attributes); a relocation section is one by its type, whatever its
      // name.
      const bool relocations = h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA;
      if (!relocations) {
        // The warning is taken before `keep_notes` is looked at, so it takes effect even in a
        // shared or relocatable output, where the section itself stays.
        if (second == 'z' && take_warning_section(name, i, symtab) && !keep_notes) omit[i] = true;
        if (second == 'n') {
          if (strcmp(name, ".note.ZOV-stack") == 0) {
            // The stack note is dropped in all outputs; its flags are gathered here and handed to
            // the layout once after the loop.
            omit[i] = true;
            stack_note_seen = true;
            stack_note_flags |= h.sh_flags;
          }
          // As with warnings, the call comes first: the note is registered whether or not the
          // section is kept.
          if (note_split_stack_section(name) && !keep_notes) omit[i] = true;
        }
        if ((attributes_name != nullptr && name[0] == attributes_name[0] &&
             (name[0] == '\0' ||
              (name[1] == attributes_name[1] && strcmp(name, attributes_name) == 0))) ||
            (second == 'z' && strcmp(name, ".zov.attributes") == 0))
          omit[i] = true;
      }
      // Set by the name tests just above or, for a member of a refused group, when the loop passed
      // that group's own section.
      if (omit[i]) {
        discard(i);
        continue;
      }
      // A refused group section is discarded here; its members follow when the loop reaches them
      // and finds them in `omit`. Sections carrying the group flag skip the link-once test, as
      // their group decides for them.
      if (h.sh_type == elf::SHT_GROUP) {
        if (!decide_section_group(symtab, layout, i, headers, names, names_size, &omit)) {
          discard(i);
          continue;
        }
      } else if ((h.sh_flags & elf::SHF_GROUP) == 0 && second == 'z' &&
                 strncmp(name, ".zov.linkonce", 13) == 0) {
        if (!decide_linkonce_section(layout, i, name, h)) {
          discard(i);
          continue;
        }
      }
      // The layout leaves an excluded section out: when the sections are
      // placed only after the symbols are read, it is left out now, so that
      // its symbols are added undefined as in a single pass (and neither the
      // collection nor the folding sees it).
      if (pass_one && !relocatable && (h.sh_flags & elf::SHF_EXCLUDE) != 0 &&
          h.sh_type != elf::SHT_GROUP && h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA &&
          strcmp(name, ".eh_frame") != 0) {
        discard(i);
        continue;
      }
    }
    if (pass_one && gc != nullptr) {
      if (section_name_always_kept(name) || layout->script_keeps_input_section(this, name) ||
          h.sh_type == elf::SHT_INIT_ARRAY || h.sh_type == elf::SHT_FINI_ARRAY)
        gc->queue_root(Section_ref{this, i});
      // A name made up wholly of identifier characters qualifies: "my_set" is recorded, while
      // "a-b" is not, because strspn stops after 1 of its 3 characters.
      if (name[0] != '.' && strspn(name, identifier_chars) == strlen(name))
        gc->record_identifier_section(name, Section_ref{this, i});
    }
    if (pass_one && options.icf_mode != 0 && (second == 't' || second == 'z') && is_icf_text_name(name))
      note_icf_text_section(i, n);
    // Relocation sections that go to the output wait until after the loop, since their target may
    // have a higher index and no output section yet. This test stands before the second pass's
    // check for null, so one that got no output section in the first pass is listed again.
    if (emit_relocs && (h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA)) {
      reloc_list.push_back(i);
      continue;
    }
    // decide_section_group has already passed the group to the layout for a relocatable output.
    if (relocatable && h.sh_type == elf::SHT_GROUP) continue;
    // (The name search that set has_eh_frame_ can miss a section in a
    // malformed name table; such a section is placed like any other.)
    if (!relocatable && has_eh_frame_ && strcmp(name, ".eh_frame") == 0 &&
        is_eh_frame_header(h)) {
      if (pass_one) {
        output_sections_[i] = deferred_layout_ ? layout_deferred : placed_in_pass_two;
        section_offsets_[i] = invalid_address;
      } else if (deferred_layout_) {
        // The raw header bytes and the name are copied because do_layout may free the header and
        // name views before do_layout_deferred_sections uses this record.
        deferred_layouts_.push_back(Deferred_section_layout{
            i, name, reloc_shndx[i], reloc_type[i],
            std::vector<unsigned char>(headers + uint64_t{i} * shdr_size,
                                       headers + uint64_t{i + 1} * shdr_size)});
      } else {
        // Placed after the loop, when the object's other sections have their places.
        eh_frame_list.push_back(i);
      }
      continue;
    }
    if (pass_two) {
      // Sections discarded in pass one stay discarded.
      if (output_sections_[i] == nullptr) {
        vantor_assert(section_offsets_[i] == invalid_address);
        continue;
      }
      if (!asked && (h.sh_flags & elf::SHF_ALLOC) != 0 && pass_two_removes(symtab, i, name)) {
        discard(i);
        continue;
      }
      // Deferred sections are placed by do_layout_deferred_sections from their own records, not by
      // the second pass.
      if (output_sections_[i] == layout_deferred) continue;
    }
    if (!pass_two && deferred_layout_ && (h.sh_flags & elf::SHF_ALLOC) != 0) {
      deferred_layouts_.push_back(Deferred_section_layout{
          i, name, reloc_shndx[i], reloc_type[i],
          std::vector<unsigned char>(headers + uint64_t{i} * shdr_size,
                                     headers + uint64_t{i + 1} * shdr_size)});
      output_sections_[i] = layout_deferred;
      section_offsets_[i] = invalid_address;
      continue;
    }
    // The layout is asked again for each section, as any object may have ended early placement
    // since `early_debug` was computed.
    if (early_debug && (second == 'd' || second == 'z') && layout->places_debug_sections_early()) {
      bool debug = strncmp(name, ".debug_", 7) == 0;
      // (Merged data with relocations would make the object's relocation
      // wait for the sections' writes.)
      if (strncmp(name, ".zdebug", 7) == 0 ||
          (debug && ((h.sh_flags & elf::SHF_ALLOC) != 0 ||
                     ((h.sh_flags & elf::SHF_MERGE) != 0 && reloc_shndx[i] != 0) ||
                     !places_quietly(i, name, h)))) {
        // One section unfit for early placement ends it for the whole layout, not just for this
        // object. The section then falls through to the first-pass marking below and is placed in
        // the second pass.
        layout->stop_placing_debug_sections_early();
      } else if (debug) {
        placed_first_[i] = true;
        // Output sections created by this placement are held under index i until the second pass
        // comes to it, so that they are not simply made ahead of those for earlier sections.
        layout->hold_new_sections(this, i);
        record_section_layout(layout, i, name, h, reloc_shndx[i], reloc_type[i]);
        layout->end_holding_new_sections();
        continue;
      }
    }
    if (pass_one) {
      // The usual end of the first pass for a section that survived: a non-null marker, which the
      // second pass tells from the null of a discarded one.
      output_sections_[i] = placed_in_pass_two;
      section_offsets_[i] = invalid_address;
      continue;
    }
    // Relocations go to no output section of their own (half the sections
    // of code built with a section per function).
    if (!relocatable && (h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA)) {
      // The offset is 0 here, not the invalid_address that goes with a discarded section.
      output_sections_[i] = nullptr;
      section_offsets_[i] = 0;
      continue;
    }
    record_section_layout(layout, i, name, h, reloc_shndx[i], reloc_type[i]);
    if (drelm_index && (h.sh_flags & elf::SHF_ALLOC) == 0) {
      if (strcmp(name, ".debug_info") == 0 || strcmp(name, ".zdebug_info") == 0)
        debug_info_list.push_back(i);
      else if (strcmp(name, ".debug_types") == 0 || strcmp(name, ".zdebug_types") == 0)
        debug_types_list.push_back(i);
    }
  }

  // Reported once per object, also when no note was seen, since its absence is information too.
  if (!pass_two) layout->note_stack_section_flags(stack_note_seen, stack_note_flags, this);
  for (unsigned i : eh_frame_list)
    layout_eh_frame_section(layout, i, header_from(headers, i), reloc_shndx[i], reloc_type[i]);
  for (unsigned i : debug_info_list) layout->scan_for_drelm_index(false, this, i);
  for (unsigned i : debug_types_list) layout->scan_for_drelm_index(true, this, i);
  for (unsigned r : reloc_list) {
    elf::Shdr rh = header_from(headers, r);
    // A relocation section shares the fate of its target: deferred with it, dropped with it, or
    // laid out against its output section. The offset is invalid in all three cases.
    unsigned t = reader_.adjust_section_index(rh.sh_info);
    if (t >= n) continue;
    Output_section* target = output_sections_[t];
    if (target == layout_deferred) {
      if (!pass_two) {
        deferred_reloc_layouts_.push_back(Deferred_section_layout{
            r, names + rh.sh_name, 0, 0,
            std::vector<unsigned char>(headers + uint64_t{r} * shdr_size,
                                       headers + uint64_t{r + 1} * shdr_size)});
        output_sections_[r] = layout_deferred;
      }
    } else if (!is_real_output_section(target)) {
      output_sections_[r] = nullptr;
    } else {
      output_sections_[r] = layout->layout_reloc(this, r, rh, target, new_relocatable_relocs(r));
    }
    section_offsets_[r] = invalid_address;
  }
  // (After the second pass the caller drops what was saved for it, with
  // the object's file locked; see drop_saved_section_data.)
  if (!pass_two && rd != nullptr) {
    // The views can go only now, as the loops above read headers and names through them. After a
    // first pass they were moved to `saved_`, and these deletes act on null.
    delete rd->section_headers;
    rd->section_headers = nullptr;
    delete rd->section_names;
    rd->section_names = nullptr;
  }
}

// Places what do_layout put off for a plugin, from the copied headers. Sections come first and
// relocation sections second, because a relocation section needs its target's output section. Both
// lists are cleared, so another call finds nothing to do.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_layout_deferred_sections(Output_layout* layout) {
  for (Deferred_section_layout& d : deferred_layouts_) {
    elf::Shdr h = Records::shdr(d.header.data());
    if (!parameters->options().relocatable() && has_eh_frame_ && d.name == ".eh_frame" &&
        is_eh_frame_header(h)) {
      layout_eh_frame_section(layout, d.shndx, h, d.reloc_shndx, d.reloc_type);
    } else if (d.shndx < output_sections_.size() && output_sections_[d.shndx] != nullptr) {
      record_section_layout(layout, d.shndx, d.name.c_str(), h, d.reloc_shndx, d.reloc_type);
    }
  }
  deferred_layouts_.clear();
  for (Deferred_section_layout& r : deferred_reloc_layouts_) {
    elf::Shdr h = Records::shdr(r.header.data());
    unsigned t = reader_.adjust_section_index(h.sh_info);
    vantor_assert(r.shndx < output_sections_.size());
    // If the target was left out after all, its relocation section is left out too.
    if (t >= output_sections_.size() || !is_real_output_section(output_sections_[t])) {
      output_sections_[r.shndx] = nullptr;
    } else {
      output_sections_[r.shndx] = layout->layout_reloc(this, r.shndx, h, output_sections_[t],
                                                       new_relocatable_relocs(r.shndx));
    }
    section_offsets_[r.shndx] = invalid_address;
  }
  deferred_reloc_layouts_.clear();
}

// ---------------------------------------------------------------- local symbols

template <int size, bool big>
bool Sized_relobj_file<size, big>::read_header_unmapped(unsigned shndx, elf::Shdr* out) {
  // Gives a header without mapping the file: from the saved headers if there are any, else by a
  // plain read of one entry. False, without a report, tells the caller to take the mapped path,
  // which does the reporting.
  if (saved_ != nullptr && shndx < shnum()) {
    *out = header_from(saved_->section_headers, shndx);
    return true;
  }
  if (shndx >= shnum()) return false;
  uint64_t at = reader_.shoff() + uint64_t{shndx} * shdr_size;
  if (!range_in_file(at, shdr_size)) return false;
  unsigned char bytes[shdr_size];
  input_file()->file().read_bytes_unmapped(static_cast<uint64_t>(offset()) + at, shdr_size, bytes);
  *out = Records::shdr(bytes);
  return true;
}

// The count reads the local entries and their names once, by plain reads
// when asked and it can: many objects counted side by side would otherwise
// map and unmap their files at once, and the mappings are what costs.  A
// table that is not plainly in range goes through the mapped reads, which
// report it.
template <int size, bool big>
void Sized_relobj_file<size, big>::read_local_symbol_input(const elf::Shdr& symtab, bool plain,
                                                           const unsigned char** symbols_out,
                                                           const unsigned char** names_out,
                                                           uint64_t* names_size) {
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  uint64_t bytes = uint64_t{local_symbol_count_} * sym_size;
  unsigned strndx = reader_.adjust_section_index(symtab.sh_link);
  elf::Shdr strtab{};
  // Plain reads are used only if every range is confirmed beforehand. A string table that is out
  // of index, NOBITS or empty does not prevent them; the names are then simply empty.
  bool unmapped = plain && range_in_file(symtab.sh_offset, bytes) &&
                  (strndx >= shnum() || read_header_unmapped(strndx, &strtab)) &&
                  (strndx >= shnum() || strtab.sh_type == elf::SHT_NOBITS ||
                   strtab.sh_size == 0 || range_in_file(strtab.sh_offset, strtab.sh_size));
  bool plain_names = unmapped && strndx < shnum() && strtab.sh_type != elf::SHT_NOBITS &&
                     strtab.sh_size != 0;
  // The block has to exist before anything is read, as the reads below go straight into it. On the
  // mapped path it is still needed for the name keys.
  make_local_input(unmapped, plain_names ? strtab.sh_size : 0);
  local_input_strndx_ = strndx;
  local_input_strtab_ = strtab;
  if (unmapped) {
    file.read_bytes_unmapped(base + symtab.sh_offset, bytes, local_input_.get());
    *symbols_out = local_input_symbols_;
    if (plain_names) {
      unsigned char* names = local_input_.get() + local_input_names_offset();
      file.read_bytes_unmapped(base + strtab.sh_offset, strtab.sh_size, names);
      local_input_names_ = names;
      local_input_names_size_ = terminated_size(names, strtab.sh_size);
    }
  } else {
    *symbols_out = file.view_bytes(base, symtab.sh_offset, bytes, true, true);
    *names_out = empty_bytes;
    *names_size = 0;
    if (strndx < shnum()) {
      uint64_t n = 0;
      const unsigned char* names = do_section_contents(strndx, &n, true);
      if (names != nullptr) {
        *names_out = names;
        *names_size = terminated_size(names, n);
      }
    }
    // The back end reads the tables again itself, with its own reports.
    local_input_strndx_ = invalid_index;
    return;
  }
  *names_out = local_input_names_size_ == 0 ? empty_bytes : local_input_names_;
  *names_size = local_input_names_size_;
}

// Allocates one block holding, in order, the copied symbol entries (if wanted), one 32-bit name
// key per local, and the names. For 10 locals of 24 bytes the keys start at 240 and the names at
// 280. Entry sizes are multiples of 8, so the keys are aligned without padding.
template <int size, bool big>
void Sized_relobj_file<size, big>::make_local_input(bool with_symbols, uint64_t names_bytes) {
  local_input_symbols_ = nullptr;
  uint64_t entries = with_symbols ? uint64_t{local_symbol_count_} * sym_size : 0;
  uint64_t at = entries + uint64_t{local_symbol_count_} * sizeof(uint32_t);
  local_input_.reset(new unsigned char[at + names_bytes]);
  if (with_symbols) local_input_symbols_ = local_input_.get();
  local_name_key_count_ = local_symbol_count_;
  local_name_keys_ = reinterpret_cast<uint32_t*>(local_input_.get() + entries);
  // Key 0 means that no name was added to the pool for that local. The merge and write passes test
  // for it, so the keys must start cleared.
  memset(local_name_keys_, 0, uint64_t{local_name_key_count_} * sizeof(uint32_t));
  local_input_names_ = nullptr;
  local_input_names_size_ = 0;
}

// Adds the names to a block made without them, by building a larger one and copying entries and
// keys across. Every pointer into the old block has to be set anew, which is what the lines after
// the copy do.
template <int size, bool big>
void Sized_relobj_file<size, big>::copy_local_input_names(const unsigned char* names,
                                                          uint64_t names_size) {
  uint64_t at = local_input_names_offset();
  std::unique_ptr<unsigned char[]> block(new unsigned char[at + names_size]);
  memcpy(block.get(), local_input_.get(), at);
  const bool with_symbols = local_input_symbols_ != nullptr;
  // The old block is freed here, before `names` is read. The names must therefore lie outside it;
  // the one caller in this file calls only while the block holds no names.
  local_input_ = std::move(block);
  if (with_symbols) local_input_symbols_ = local_input_.get();
  local_name_keys_ = reinterpret_cast<uint32_t*>(local_input_.get() + local_input_keys_offset());
  if (names_size != 0) memcpy(local_input_.get() + at, names, names_size);
  local_input_names_ = local_input_.get() + at;
  local_input_names_size_ = names_size;
}

// Lends out the tables the count has kept, so that they need not be read again. False means that
// the count used mapped reads, has not run, or that write_local_symbols has already released the
// block; the caller then has to read for itself.
template <int size, bool big>
bool Sized_relobj_file<size, big>::counted_local_input(const unsigned char** symbols,
                                                       const unsigned char** names,
                                                       uint64_t* names_size, unsigned* strndx,
                                                       elf::Shdr* strtab) const {
  if (local_input_symbols_ == nullptr || local_input_strndx_ == invalid_index) return false;
  *symbols = local_input_symbols_;
  *names = local_input_names_size_ == 0 ? empty_bytes : local_input_names_;
  *names_size = local_input_names_size_;
  *strndx = local_input_strndx_;
  *strtab = local_input_strtab_;
  return true;
}

// Decides for each local whether it gets a .symtab or .dynsym entry, adds the names to the pools
// and stores section and value for finalizing. A symtab_index of 0 means "will be numbered",
// must_have_entry means that options cannot discard it, and a dropped one is passed over when
// numbers are given out.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_count_local_symbols(String_intern_pool* pool,
                                                          String_intern_pool* dynpool) {
  vantor_assert(symtab_shndx_ != invalid_index);
  if (symtab_shndx_ == 0) return;
  // Counted side by side, the tables are read by plain reads; one object
  // after the other, through the mappings earlier passes left, which the
  // unlock after the count releases anyway.
  bool plain = parameters->options().threads();
  elf::Shdr symtab;
  // If the single header cannot be read plainly, the mapped read supplies it.
  if (!plain || !read_header_unmapped(symtab_shndx_, &symtab))
    symtab = do_section_header(symtab_shndx_);
  vantor_assert(symtab.sh_type == elf::SHT_SYMTAB && symtab.sh_info == local_symbol_count_);
  unsigned loccount = local_symbol_count_;
  output_local_symbol_count_ = 0;
  output_local_dynsym_count_ = 0;
  // Entry 0 is the null symbol, so a count of 1 means that there is no real local.
  if (loccount < 2) return;
  const unsigned char* psyms = nullptr;
  const unsigned char* names = nullptr;
  uint64_t names_size = 0;
  read_local_symbol_input(symtab, plain, &psyms, &names, &names_size);
  const General_options& options = parameters->options();
  bool strip_all = options.strip_all();
  int discard = options.discard_mode;  // 0 none given, 1 none, 2 locals, 3 all
  const std::unordered_set<std::string>& retain = options.retained_symbols;
  unsigned count = 0, dyncount = 0;
  for (unsigned i = 1; i < loccount; ++i) {
    // The names are read from the file for the first time in a long while.
    if (i + 4 < loccount) {
      uint32_t ahead = Records::sym(psyms + uint64_t{i + 4} * sym_size).st_name;
      if (ahead < names_size) __builtin_prefetch(names + ahead);
    }
    elf::Sym sym = Records::sym(psyms + uint64_t{i} * sym_size);
    Local_symbol_value<size>& lv = local_values_[i];
    bool ordinary = sym.st_shndx < elf::SHN_LORESERVE;
    unsigned shndx = sym.st_shndx;
    if (shndx == elf::SHN_XINDEX) shndx = resolve_extended_shndx(i, &ordinary);
    // An index past the section count gets no entry and no value: it is
    // reported once here, never looked at again.
    if (ordinary && shndx >= shnum()) {
      report_error(_("local symbol %u section index %u out of range"), i, shndx);
      lv.set_input_shndx(0, true);
      lv.set_input_value(0);
      if (lv.symtab_index() == 0) lv.set_no_output_symtab_entry();
      continue;
    }
    lv.set_input_shndx(shndx, ordinary);
    unsigned type = elf::elf_st_type(sym.st_info);
    if (type == elf::STT_SECTION) lv.set_is_section_symbol();
    else if (type == elf::STT_TLS) lv.set_is_tls_symbol();
    else if (type == elf::STT_ZOV_IFUNC) lv.set_is_ifunc_symbol();
    lv.set_input_value(static_cast<Address>(sym.st_value));
    // Withdraws the .symtab entry only if it is still open or was demanded; an index in any other
    // state is left alone.
    auto no_entry = [&]() {
      if (lv.symtab_index() == 0 || lv.symtab_index() == Local_symbol_value<size>::must_have_entry)
        lv.drop_output_symtab_entry();
    };
    // A symbol of a section with no output section, or of the unwind section recorded as
    // discarded, has no place to point to. It must not have been promised a .dynsym entry.
    if (ordinary && ((shndx < shnum() && output_sections_[shndx] == nullptr) ||
                     shndx == discarded_eh_frame_shndx_)) {
      vantor_assert(!lv.needs_output_dynsym_entry());
      no_entry();
      continue;
    }
    if (type == elf::STT_SECTION) {
      vantor_assert(!lv.needs_output_dynsym_entry());
      no_entry();
      continue;
    }
    // The name is needed for everything from here on; section symbols left above without their
    // name being looked at.
    if (sym.st_name >= names_size) {
      report_error(_("local symbol %u section name out of range: %u >= %u"), i, sym.st_name,
                   static_cast<uint32_t>(names_size));
      // A dynamic relocation that names it keeps its entry, without a name.
      if (lv.needs_output_dynsym_entry()) {
        // The .dynsym slot was already promised, so an empty name is added and the slot counted,
        // which keeps the count equal to what write_local_symbols puts there.
        dynpool->add_cstring("", !dynpool->deferred());
        ++dyncount;
      }
      no_entry();
      continue;
    }
    const char* name = reinterpret_cast<const char*>(names) + sym.st_name;
    // This comes before the strip and discard tests because those concern .symtab alone; a dynamic
    // entry stays whatever they say.
    if (lv.needs_output_dynsym_entry()) {
      dynpool->add_cstring(name, !dynpool->deferred());
      ++dyncount;
    }
    if (strip_all) {
      no_entry();
      continue;
    }
    // A must-have symbol gets past the discard modes and the retain list below, but not past
    // strip_all above.
    bool must_have = lv.symtab_index() == Local_symbol_value<size>::must_have_entry;
    if (discard == 3 && !must_have) {
      no_entry();
      continue;
    }
    // Sections that are null have been dealt with, so an invalid offset here means contents
    // without one fixed place, such as merged strings. By default a compiler label like .L5 is
    // dropped in those sections alone; in mode 2 it is dropped everywhere.
    bool special_section = ordinary && shndx < shnum() &&
                           section_offsets_[shndx] == invalid_address;
    if ((discard == 2 || (discard == 0 && special_section)) && type != elf::STT_FILE &&
        !lv.needs_output_dynsym_entry() && !must_have &&
        parameters->target().is_assembler_local_label(name)) {
      no_entry();
      continue;
    }
    // A local that a relocation of a relocatable output names stays.
    if (!retain.empty() && retain.count(name) == 0 && !must_have) {
      no_entry();
      continue;
    }
    String_intern_pool::Key key = 0;
    pool->add_cstring_cached(name, !pool->deferred(), &key);
    // The key is kept by symbol number so that the write pass can turn it into a string table
    // offset without hashing the name again.
    local_name_keys_[i] = key;
    ++count;
  }
  output_local_symbol_count_ = count;
  output_local_dynsym_count_ = dyncount;
  // .dynsym's locals look their names up when written.
  if (dyncount != 0 && local_input_names_ == nullptr) copy_local_input_names(names, names_size);
}

template <int size, bool big>
void Sized_relobj_file<size, big>::do_merge_local_symbol_names(
    const String_intern_pool* own, String_intern_pool* pool, const String_intern_pool* own_dyn,
    String_intern_pool* dynpool, std::vector<String_intern_pool::Key>* keys) {
  if (own != nullptr) {
    // Moves names counted into the object's own pool over to the shared one. `keys` receives the
    // shared key of each own name, and own keys count from 1: own key 3 becomes `(*keys)[2]`. A
    // marked key is already a shared one and just loses its mark; 0 stays 0.
    pool->add_all_from(*own, keys);
    // A name the pool knew when the object was counted has its key here
    // already (marked), and is not in the object's list.
    constexpr String_intern_pool::Key known = String_intern_pool::known_key;
    for (unsigned i = 0; i < local_name_key_count_; ++i) {
      String_intern_pool::Key k = local_name_keys_[i];
      if (k != 0) local_name_keys_[i] = (k & known) != 0 ? k & ~known : (*keys)[k - 1];
    }
  }
  if (own_dyn != nullptr) dynpool->add_all_from(*own_dyn);
}

// Works out where one local ends up in the output. CFLV_OK means that a value was set or the input
// value stands, CFLV_DISCARDED that its section is not in the output, and CFLV_ERROR that the
// index was bad, with the value set to 0.
template <int size, bool big>
typename Sized_relobj_file<size, big>::Final_value_status
Sized_relobj_file<size, big>::compute_final_local_value(unsigned symndx,
                                                        Local_symbol_value<size>* lv,
                                                        bool relocatable) {
  bool ordinary;
  unsigned shndx = lv->input_shndx(&ordinary);
  Address value = lv->value();
  if (!ordinary) {
    // Absolute and common symbols do not move with any section, so the input value is left as it
    // is.
    if (shndx == elf::SHN_ABS || Global_symbol::is_common_section_index(shndx)) return CFLV_OK;
    report_error(_("unknown section index %u for local symbol %u"), shndx, symndx);
    lv->set_output_value(0);
    return CFLV_ERROR;
  }
  if (shndx >= shnum()) {
    report_error(_("local symbol %u section index %u out of range"), symndx, shndx);
    lv->set_output_value(0);
    return CFLV_ERROR;
  }
  Output_section* os = output_sections_[shndx];
  uint64_t off = section_offsets_[shndx];
  if (os == nullptr) {
    // A folded section's symbols take their places in the kept one.
    auto [kept, kept_shndx] = folded_into(shndx);
    // A null section that was not folded into another was simply discarded.
    if (kept == nullptr) return CFLV_DISCARDED;
    vantor_assert(off == invalid_address);
    os = kept->output_section(kept_shndx);
    vantor_assert(is_real_output_section(os));
    off = kept->output_section_offset(kept_shndx);
    // The kept section has no single offset either, so the output section is asked for the address
    // of this one value.
    if (off == invalid_address) {
      lv->set_output_value(static_cast<Address>(os->output_address(kept, kept_shndx, value)));
      return CFLV_OK;
    }
  }
  if (!is_real_output_section(os)) return CFLV_DISCARDED;
  if (off == invalid_address) {
    if (shndx == discarded_eh_frame_shndx_) return CFLV_DISCARDED;
    // An ordinary symbol marks one fixed spot, which the output section can translate at once. A
    // section symbol is used with varying addends and needs the treatment below.
    if (!lv->is_section_symbol()) {
      lv->set_output_value(static_cast<Address>(os->output_address(this, shndx, value)));
      return CFLV_OK;
    }
    if (const Output_section_data* merged = os->merged_data_of(this, shndx)) {
      // Each piece of a merged section may have moved on its own: the
      // symbol's value is found per addend.
      merged_values_.push_back(std::make_unique<Merged_section_value<size>>(value, merged));
      lv->set_merged_symbol_value(merged_values_.back().get());
      return CFLV_OK;
    }
    lv->set_output_value(static_cast<Address>(relocatable ? 0 : os->address()));
    return CFLV_OK;
  }
  // With the output section at 0x401000, the input section 0x40 into it and an input value of 8,
  // the result is 0x401048, or 0x48 in a relocatable output. Thread-local symbols take the TLS
  // offset of their section in place of its address.
  if (lv->is_tls_symbol() || (lv->is_section_symbol() && (os->flags() & elf::SHF_TLS) != 0))
    lv->set_output_value(static_cast<Address>(os->tls_offset() + off + value));
  else
    lv->set_output_value(static_cast<Address>((relocatable ? 0 : os->address()) + off + value));
  return CFLV_OK;
}

template <int size, bool big>
bool Sized_relobj_file<size, big>::finalize_local_value(unsigned symndx,
                                                        Local_symbol_value<size>* lv,
                                                        bool relocatable) {
  bool ordinary;
  unsigned shndx = lv->input_shndx(&ordinary);
  // Taken before the value is computed and returned at the end: the value is worked out for
  // uncounted symbols too, as relocations may still refer to them, but only counted ones are to
  // get an index.
  bool counted =
      lv->symtab_index() == 0 || lv->symtab_index() == Local_symbol_value<size>::must_have_entry;
  // Dropped while counting (index out of range): already reported.
  if (lv->symtab_index() == invalid_index && ordinary && shndx == 0 &&
      !lv->needs_output_dynsym_entry())
    return false;
  if (compute_final_local_value(symndx, lv, relocatable) != CFLV_OK) {
    // A symbol counted for .symtab but without a value gives its slot
    // back, so that the counts and what is written agree.
    if (counted) {
      lv->drop_output_symtab_entry();
      --output_local_symbol_count_;
    }
    return false;
  }
  return counted;
}

// Gives the locals new indexes and a new file offset without computing values again. Finalizing
// must have come first, as it is what drops the symbols that turned out to have no place. The
// offset has to be a multiple of 4 or 8, by ELF class.
template <int size, bool big>
unsigned Sized_relobj_file<size, big>::do_renumber_local_symbols(unsigned index, uint64_t off) {
  vantor_assert(off % (size / 8) == 0);
  vantor_assert(local_symbols_finalized_);
  local_symbol_offset_ = static_cast<int64_t>(off);
  if (local_symbol_count_ < 2) return index;
  for (unsigned i = 1; i < local_symbol_count_; ++i) {
    Local_symbol_value<size>& lv = local_values_[i];
    if (lv.symtab_index() != invalid_index) lv.set_output_symtab_index(index++);
  }
  return index;
}

// The values and the indexes in one pass.
template <int size, bool big>
unsigned Sized_relobj_file<size, big>::do_finalize_local_symbols(unsigned index, uint64_t off,
                                                                 Global_symbol_table*) {
  vantor_assert(off % (size / 8) == 0);
  // Finalizing twice is ruled out: symbols without a value would be taken off the output count
  // again and merged values would be recorded a second time.
  vantor_assert(!local_symbols_finalized_);
  local_symbols_finalized_ = true;
  local_symbol_offset_ = static_cast<int64_t>(off);
  if (local_symbol_count_ < 2) return index;
  bool relocatable = parameters->options().relocatable();
  // Indexes are given out without gaps in symbol order. Starting from 1 with three counted locals,
  // they get 1, 2 and 3, and 4 is returned as the start for whatever follows.
  for (unsigned i = 1; i < local_symbol_count_; ++i) {
    Local_symbol_value<size>& lv = local_values_[i];
    if (finalize_local_value(i, &lv, relocatable)) lv.set_output_symtab_index(index++);
  }
  return index;
}

template <int size, bool big>
unsigned Sized_relobj_file<size, big>::do_set_local_dynsym_indexes(unsigned index) {
  // The count of the locals found those that need an entry: most objects
  // have none, and their locals are not walked again (one object after the
  // other, on the path every thread waits behind).
  if (output_local_dynsym_count_ == 0) return index;
  for (unsigned i = 1; i < local_symbol_count_; ++i) {
    Local_symbol_value<size>& lv = local_values_[i];
    // invalid_index marks a local without a dynamic entry, 0 one that needs an entry but has no
    // number yet. The assert catches numbering done twice.
    if (lv.dynsym_index() == invalid_index) continue;
    vantor_assert(lv.dynsym_index() == 0);
    lv.set_output_dynsym_index(index++);
  }
  return index;
}

template <int size, bool big>
unsigned Sized_relobj_file<size, big>::do_set_local_dynsym_offset(uint64_t off) {
  vantor_assert(off % (size / 8) == 0);
  local_dynsym_offset_ = static_cast<int64_t>(off);
  // The result is the number of entries write_local_symbols will put at this offset, so the caller
  // can tell where the next object's begin.
  return output_local_dynsym_count_;
}

// Writes the object's locals into .symtab and .dynsym. The entries must come out in the order the
// indexes were given, as each output pointer just moves on by one entry per symbol written.
// Afterwards the tables kept since the count are released.
template <int size, bool big>
void Sized_relobj_file<size, big>::write_local_symbols(Output_image_file* of,
                                                       const String_intern_pool* pool,
                                                       const String_intern_pool* dynpool,
                                                       Output_symtab_xindex* xindex,
                                                       Output_symtab_xindex* dynxindex,
                                                       uint64_t symtab_offset) {
  bool strip_all = parameters->options().strip_all();
  unsigned symcount = output_local_symbol_count_;
  // Stripping removes the .symtab part only; dynamic entries are still written.
  if (strip_all) {
    if (output_local_dynsym_count_ == 0) return;
    symcount = 0;
  }
  vantor_assert(symtab_shndx_ != invalid_index);
  if (symtab_shndx_ == 0) return;
  unsigned loccount = local_symbol_count_;
  if (loccount < 2) return;
  // The entries and names the count read; the file for what it kept none of.
  const unsigned char* psyms = local_input_symbols_;
  const unsigned char* names = local_input_names_;
  uint64_t names_size = local_input_names_size_;
  if (psyms == nullptr) {
    elf::Shdr symtab = do_section_header(symtab_shndx_);
    vantor_assert(symtab.sh_type == elf::SHT_SYMTAB && symtab.sh_info == local_symbol_count_);
    psyms = input_file()->file().view_bytes(static_cast<uint64_t>(offset()), symtab.sh_offset,
                                            uint64_t{loccount} * sym_size, true, false);
    // The names are read from the file only if the count left no block at all. With a block but no
    // names in it, .symtab uses the stored keys, and the count has copied the names whenever
    // .dynsym needed them.
    if (local_input_ == nullptr) {
      unsigned strndx = reader_.adjust_section_index(symtab.sh_link);
      names = strndx < shnum() ? do_section_contents(strndx, &names_size, false) : nullptr;
      if (names != nullptr) names_size = terminated_size(names, names_size);
    }
  }
  unsigned char* ov = nullptr;
  unsigned char* dyn_ov = nullptr;
  unsigned char* ov_end = nullptr;
  unsigned char* dyn_end = nullptr;
  if (symcount != 0) {
    // The local offset counts from the start of the symbol table, hence the sum; the .dynsym
    // offset below is used as a file position by itself.
    ov = of->get_output_view(symtab_offset + static_cast<uint64_t>(local_symbol_offset_),
                             uint64_t{symcount} * sym_size);
    ov_end = ov + uint64_t{symcount} * sym_size;
  }
  if (output_local_dynsym_count_ != 0) {
    dyn_ov = of->get_output_view(static_cast<uint64_t>(local_dynsym_offset_),
                                 uint64_t{output_local_dynsym_count_} * sym_size);
    dyn_end = dyn_ov + uint64_t{output_local_dynsym_count_} * sym_size;
  }
  vantor_assert(local_values_.size() == loccount);
  bool relocatable = parameters->options().relocatable();
  for (unsigned i = 1; i < loccount; ++i) {
    Local_symbol_value<size>& lv = local_values_[i];
    bool in_symtab = symcount != 0 && lv.symtab_index() != invalid_index &&
                     lv.symtab_index() != 0 &&
                     lv.symtab_index() != Local_symbol_value<size>::must_have_entry;
    bool in_dynsym = lv.needs_output_dynsym_entry() && lv.dynsym_index() != 0;
    // A symbol with no entry in either table is never looked at: its index
    // may be one that counting refused.
    if (!in_symtab && !in_dynsym) continue;
    elf::Sym isym = Records::sym(psyms + uint64_t{i} * sym_size);
    elf::Sym osym = isym;
    // A merged section symbol has no single output value, so it is asked for the one that belongs
    // to addend 0.
    uint64_t value = lv.has_output_value() ? lv.value() : lv.output_value(this, 0);
    unsigned out_shndx;
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    if (!ordinary) {
      // A special index such as SHN_ABS is carried over unchanged.
      out_shndx = isym.st_shndx;
    } else {
      vantor_assert(shndx < output_sections_.size());
      Output_section* os = output_sections_[shndx];
      if (!is_real_output_section(os)) continue;
      if (relocatable) value -= os->address();
      out_shndx = os->out_shndx();
      // Indexes from SHN_LORESERVE (0xff00) up do not fit st_shndx as plain numbers. The real one
      // goes to the extended index table under the symbol's output number, and the entry itself
      // says SHN_XINDEX.
      if (out_shndx >= elf::SHN_LORESERVE) {
        if (in_symtab) xindex->add(lv.symtab_index(), out_shndx);
        if (in_dynsym) dynxindex->add(lv.dynsym_index(), out_shndx);
        out_shndx = elf::SHN_XINDEX;
      }
    }
    osym.st_value = value;
    osym.st_shndx = static_cast<uint16_t>(out_shndx);
    if (in_symtab) {
      vantor_assert(ov != nullptr && ov < ov_end);
      // The key from the count gives the offset directly; a symbol without one is looked up in the
      // pool by its name, which must then be in range.
      if (i < local_name_key_count_ && local_name_keys_[i] != 0) {
        osym.st_name = static_cast<uint32_t>(pool->get_offset_from_key(local_name_keys_[i]));
      } else {
        vantor_assert(isym.st_name < names_size);
        osym.st_name = static_cast<uint32_t>(
            pool->offset_of(reinterpret_cast<const char*>(names) + isym.st_name));
      }
      Records::put_sym(ov, osym);
      ov += sym_size;
    }
    if (in_dynsym) {
      vantor_assert(dyn_ov != nullptr && dyn_ov < dyn_end);
      // (A name out of range was reported when counting.)
      const char* name =
          isym.st_name < names_size ? reinterpret_cast<const char*>(names) + isym.st_name : "";
      osym.st_name = static_cast<uint32_t>(dynpool->offset_of(name));
      Records::put_sym(dyn_ov, osym);
      dyn_ov += sym_size;
    }
  }
  // Both pointers have to end exactly at the end of their views. A mismatch means that counting,
  // finalizing and writing disagree about which locals have entries, and would leave holes or
  // overwrite the next object's symbols.
  vantor_assert(ov == ov_end && dyn_ov == dyn_end);
  // All pointers into the block are cleared with it, so counted_local_input returns false from
  // here on and another write would read from the file again.
  local_input_.reset();
  local_input_symbols_ = nullptr;
  local_input_names_ = nullptr;
  local_input_names_size_ = 0;
  local_name_keys_ = nullptr;
  local_name_key_count_ = 0;
}

// ---------------------------------------------------------------- locations

template <int size, bool big>
bool Sized_relobj_file<size, big>::find_enclosing_symbol(unsigned shndx, uint64_t off,
                                                         std::string* file,
                                                         std::string* symbol, int* type) {
  // Finds the first symbol whose range in section `shndx` covers `off`. The source file reported
  // is that of the last STT_FILE symbol before it, which is how ELF orders locals. `*file` can be
  // set even if the result is false.
  if (symtab_shndx_ == 0 || symtab_shndx_ == invalid_index) return false;
  uint64_t symtab_size = 0;
  const unsigned char* syms = do_section_contents(symtab_shndx_, &symtab_size, false);
  if (syms == nullptr || symtab_size < sym_size) return false;
  unsigned strndx = reader_.adjust_section_index(do_section_header(symtab_shndx_).sh_link);
  uint64_t names_size = 0;
  const unsigned char* names = strndx < shnum() ? do_section_contents(strndx, &names_size, false)
                                                : nullptr;
  if (names == nullptr) names_size = 0;
  names_size = names == nullptr ? 0 : terminated_size(names, names_size);
  size_t count = symtab_size / sym_size;
  for (size_t i = 0; i < count; ++i) {
    elf::Sym sym = Records::sym(syms + i * sym_size);
    const char* name =
        sym.st_name < names_size ? reinterpret_cast<const char*>(names) + sym.st_name : nullptr;
    if (elf::elf_st_type(sym.st_info) == elf::STT_FILE) {
      *file = name != nullptr ? name : "(invalid)";
      continue;
    }
    unsigned sym_shndx = sym.st_shndx;
    if (sym_shndx >= elf::SHN_LORESERVE) {
      // Absolute, common and other special symbols belong to no section and cannot enclose an
      // offset.
      if (sym_shndx != elf::SHN_XINDEX) continue;
      bool ordinary;
      sym_shndx = resolve_extended_shndx(static_cast<unsigned>(i), &ordinary);
    }
    if (sym_shndx != shndx) continue;
    Address value = static_cast<Address>(sym.st_value);
    Address end = static_cast<Address>(value + static_cast<Address>(sym.st_size));
    // The range excludes its end: value 0x10 with size 0x20 covers 0x10 to 0x2f. A symbol of size
    // 0 therefore never matches.
    if (!(value <= off && off < end)) continue;
    *type = elf::elf_st_type(sym.st_info);
    if (name == nullptr) {
      *symbol = "(invalid)";
    } else {
      *symbol = name;
      if (parameters->options().demangle_on) *symbol = demangle_symbol(name);
    }
    return true;
  }
  return false;
}

// The member templates are defined in this source file, so other files can link only against the
// instances listed here. A new member function of these classes is covered by them, but a further
// free template needs its own four lines, like the ones at the end.
template class Sized_relobj<32, false>;
template class Sized_relobj<32, true>;
template class Sized_relobj<64, false>;
template class Sized_relobj<64, true>;
template class Sized_relobj_file<32, false>;
template class Sized_relobj_file<32, true>;
template class Sized_relobj_file<64, false>;
template class Sized_relobj_file<64, true>;
template Compressed_section_table* build_compressed_section_table<32, false>(
    Object*, const unsigned char*, unsigned, const char*, size_t, bool);
template Compressed_section_table* build_compressed_section_table<32, true>(
    Object*, const unsigned char*, unsigned, const char*, size_t, bool);
template Compressed_section_table* build_compressed_section_table<64, false>(
    Object*, const unsigned char*, unsigned, const char*, size_t, bool);
template Compressed_section_table* build_compressed_section_table<64, true>(
    Object*, const unsigned char*, unsigned, const char*, size_t, bool);

}  // namespace vantor
