// Shared objects as inputs.  Every offset, index and count taken from the
// file is checked before it is used; a bad field is an object error and
// the link goes on.
#include "dynobj.h"

#include <cstring>

#include "diagnostics.h"
#include "dirsearch.h"
#include "fileread.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"

namespace vantor {

namespace {

// Up to and including the last NUL: every offset below it starts a
// terminated string inside the table.
uint32_t terminated_size(const unsigned char* p, uint64_t size) {
  while (size > 0 && p[size - 1] != '\0') --size;
  // Zero when the table holds no NUL at all, which makes each later offset check against it fail.
  // The bytes 'a', NUL, 'b' give 2: offsets 0 and 1 are usable, 2 is not.
  return static_cast<uint32_t>(size);
}

// Version records are the same in both classes.
constexpr unsigned verdef_size = 20, verdaux_size = 8, verneed_size = 16, vernaux_size = 16;

// The name used unless a DT_SONAME entry replaces it in read_dynamic. A nonzero offset marks an
// archive member, whose name stands in parentheses: "libx.a(y.so)" has them at 6 and 11, so
// substr(7, 4) gives "y.so". Without a proper pair the found name of the input is used.
std::string soname_from(const std::string& name, Input_file* input, int64_t offset) {
  if (input == nullptr) return name;
  if (offset != 0) {
    size_t open = name.find('('), close = name.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open)
      return name.substr(open + 1, close - open - 1);
  }
  return input->found_name();
}

}  // namespace

Dynobj::Dynobj(const std::string& name, Input_file* input, int64_t offset)
    : Object(name, input, true, offset), soname_(soname_from(name, input, offset)) {}

template <int size, bool big>
Sized_dynobj<size, big>::Sized_dynobj(const std::string& name, Input_file* input,
                                      int64_t offset, const elf::Ehdr& ehdr)
    : Dynobj(name, input, offset), reader_(this, ehdr) {
  // A wrong size is reported but does not stop the reading: the code below steps by the Sizes
  // constants and never by these header fields.
  if (ehdr.e_ehsize != Sizes::ehdr)
    report_error(_("bad e_ehsize (%d != %d)"), ehdr.e_ehsize, Sizes::ehdr);
  if (ehdr.e_shentsize != Sizes::shdr)
    report_error(_("bad e_shentsize (%d != %d)"), ehdr.e_shentsize, Sizes::shdr);
}

// Must run before the symbols are read, since the other methods take shnum() as the bound of the
// header table. A table that does not fit the file sets the count to 0, and
// read_section_headers_and_names then gives up early. The product is formed in 64 bits so that a
// huge count cannot wrap and pass the check.
template <int size, bool big>
void Sized_dynobj<size, big>::load_section_count() {
  reader_.resolve_section_counts();
  unsigned n = reader_.shnum();
  if (n != 0 && !range_in_file(reader_.shoff(), uint64_t{n} * Sizes::shdr)) {
    report_error(_("section header table out of range"));
    n = 0;
  }
  set_shnum(n);
}

template <int size, bool big>
elf::Shdr Sized_dynobj<size, big>::do_section_header(unsigned shndx) {
  return reader_.section_header(shndx);
}

template <int size, bool big>
const unsigned char* Sized_dynobj<size, big>::do_section_contents(unsigned shndx, uint64_t* sz,
                                                                  bool cache) {
  return reader_.section_contents_view(shndx, sz, cache);
}

template <int size, bool big>
std::string Sized_dynobj<size, big>::do_section_name(unsigned shndx) {
  return reader_.section_name_string(shndx);
}

// Returns false only when there are no sections. A bad name table still returns true, with
// section_names not set, because the headers alone are enough to find the dynamic symbols.
template <int size, bool big>
bool Sized_dynobj<size, big>::read_section_headers_and_names(Read_symbols_result* rd) {
  unsigned n = shnum();
  if (n == 0) return false;
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  rd->section_headers =
      file.pinned_view(base, reader_.shoff(), uint64_t{n} * Sizes::shdr, true, true);
  unsigned strndx = reader_.shstrndx();
  if (strndx >= n) {
    report_error(_("bad shstrndx: %u >= %u"), strndx, n);
    return true;
  }
  elf::Shdr h = header_from(rd->section_headers->data(), strndx);
  if (h.sh_size == 0 || h.sh_type == elf::SHT_NOBITS) return true;
  if (h.sh_size >= File_read::max_file_size || !range_in_file(h.sh_offset, h.sh_size)) {
    report_error(_("section %u contents out of range"), strndx);
    return true;
  }
  rd->section_names = file.pinned_view(base, h.sh_offset, h.sh_size, false, false);
  // Cut back to the last NUL, so that sh_name below this size is all do_layout has to check before
  // it uses a name as a C string.
  rd->section_names_size = terminated_size(rd->section_names->data(), h.sh_size);
  return true;
}

// One pass over the headers that records the index of each section of interest, or invalid_index.
// It also sets dynsym_shndx_ and, where there is one, the extended index table of the symbol table
// chosen.
template <int size, bool big>
void Sized_dynobj<size, big>::find_dynsym_sections(const unsigned char* headers,
                                                   unsigned* versym, unsigned* verdef,
                                                   unsigned* verneed, unsigned* dynamic) {
  *versym = *verdef = *verneed = *dynamic = invalid_index;
  unsigned symtab = invalid_index, xindex = invalid_index, xindex_link = invalid_index;
  // Called from both sides because the index section may come before or after its symbol table. It
  // acts once both are known and the link names that table; has_xindex() keeps a second match from
  // replacing the first.
  auto try_xindex = [&](unsigned table) {
    if (xindex != invalid_index && table != invalid_index && xindex_link == table &&
        !has_xindex()) {
      auto* t = new Extended_shndx_table(reader_.large_offset());
      t->read_symtab_xindex(this, xindex, headers);
      set_xindex(t);
    }
  };
  for (unsigned i = 0; i < shnum(); ++i) {
    elf::Shdr h = header_from(headers, i);
    unsigned* slot = nullptr;
    switch (h.sh_type) {
      case elf::SHT_DYNSYM:
        dynsym_shndx_ = i;
        try_xindex(i);
        break;
      case elf::SHT_SYMTAB:
        symtab = i;
        break;
      case elf::SHT_SYMTAB_SHNDX:
        xindex = i;
        // The link is mapped before it is compared, since section numbers in the reserved range
        // may be stored shifted in files with very many sections.
        xindex_link = map_large_section_index(h.sh_link);
        try_xindex(dynsym_shndx_);
        break;
      case elf::SHT_ZOV_versym:
        slot = versym;
        break;
      case elf::SHT_ZOV_verdef:
        slot = verdef;
        break;
      case elf::SHT_ZOV_verneed:
        slot = verneed;
        break;
      case elf::SHT_DYNAMIC:
        slot = dynamic;
        break;
      default:
        break;
    }
    if (slot == nullptr) continue;
    // A duplicate is reported and then replaces the earlier one, so the last section of a type is
    // the one read.
    if (*slot != invalid_index)
      report_error(_("unexpected duplicate type %u section: %u, %u"), h.sh_type, *slot, i);
    *slot = i;
  }
  // Without a dynamic symbol table the ordinary one takes its place. This waits for the end of the
  // loop, as a SHT_DYNSYM section may still follow the SHT_SYMTAB one.
  if (dynsym_shndx_ == invalid_index && symtab != invalid_index) {
    dynsym_shndx_ = symtab;
    try_xindex(symtab);
  }
}

// Returns a view the caller must delete, or null. Null covers both an empty or SHT_NOBITS section,
// which is no error, and a range outside the file, which is reported here; callers therefore only
// test for null.
template <int size, bool big>
File_view* Sized_dynobj<size, big>::section_view(const elf::Shdr& h, unsigned shndx,
                                                 bool cache) {
  if (h.sh_size == 0 || h.sh_type == elf::SHT_NOBITS) return nullptr;
  if (h.sh_size >= File_read::max_file_size || !range_in_file(h.sh_offset, h.sh_size)) {
    report_error(_("section %u contents out of range"), shndx);
    return nullptr;
  }
  return input_file()->file().pinned_view(static_cast<uint64_t>(offset()), h.sh_offset,
                                          h.sh_size, true, cache);
}

// Reads one version section; the outputs stay null and zero when the file has none or its contents
// cannot be viewed. *view_info receives sh_info, which for definitions and needs is the claimed
// number of records.
template <int size, bool big>
void Sized_dynobj<size, big>::read_dynsym_section(const unsigned char* headers, unsigned shndx,
                                                  uint32_t type, unsigned link,
                                                  File_view** view, uint32_t* view_size,
                                                  uint32_t* view_info) {
  *view = nullptr;
  *view_size = 0;
  *view_info = 0;
  if (shndx == invalid_index) return;
  elf::Shdr h = header_from(headers, shndx);
  vantor_assert(h.sh_type == type);
  unsigned found = map_large_section_index(h.sh_link);
  // A link to another table is only reported; the section is still read and its offsets are
  // checked against the table already loaded.
  if (found != link)
    report_error(_("unexpected link in section %u header: %u != %u"), shndx, found, link);
  *view = section_view(h, shndx, true);
  if (*view == nullptr) return;
  *view_size = static_cast<uint32_t>(h.sh_size);
  *view_info = h.sh_info;
}

// Collects the DT_NEEDED names and the DT_SONAME from the dynamic section. The caller passes the
// string table of the dynamic symbols, which is used when this section links to the same one.
template <int size, bool big>
void Sized_dynobj<size, big>::read_dynamic(const unsigned char* headers, unsigned dynamic_shndx,
                                           unsigned strtab_shndx, const unsigned char* strtab,
                                           uint64_t strtab_size) {
  elf::Shdr h = header_from(headers, dynamic_shndx);
  vantor_assert(h.sh_type == elf::SHT_DYNAMIC);
  std::unique_ptr<File_view> contents(section_view(h, dynamic_shndx, true));
  std::unique_ptr<File_view> own_strtab;
  unsigned link = map_large_section_index(h.sh_link);
  // Also taken when there was no symbol table, as strtab_shndx is then invalid_index. The linked
  // table is viewed separately and own_strtab frees it on return.
  if (link != strtab_shndx) {
    if (link >= shnum()) {
      report_error(_("DYNAMIC section %u link out of range: %u"), dynamic_shndx, link);
      return;
    }
    elf::Shdr sh = header_from(headers, link);
    if (sh.sh_type != elf::SHT_STRTAB) {
      report_error(_("DYNAMIC section %u link %u is not a strtab"), dynamic_shndx, link);
      return;
    }
    own_strtab.reset(section_view(sh, link, false));
    strtab = own_strtab != nullptr ? own_strtab->data() : nullptr;
    // With no view the size is 0, so each name offset below is rejected before the null strtab
    // could be used.
    strtab_size = own_strtab != nullptr ? terminated_size(strtab, sh.sh_size) : 0;
  }
  // An empty section cannot hold the terminating entry, so it gets the same message as a table
  // that runs out without one.
  if (contents == nullptr) {
    report_error(_("missing DT_NULL in dynamic segment"));
    return;
  }
  const unsigned char* p = contents->data();
  // Only whole entries are read; a shorter tail is ignored. Names found before an error or before
  // the end of the table are kept.
  for (uint64_t off = 0; off + Sizes::dyn <= h.sh_size; off += Sizes::dyn) {
    elf::Dyn d = Records::dyn(p + off);
    if (d.d_tag == elf::DT_NULL) return;
    if (d.d_tag != elf::DT_NEEDED && d.d_tag != elf::DT_SONAME) continue;
    // strtab_size ends at the last NUL, so a value below it is the start of a terminated string.
    if (d.d_val >= strtab_size) {
      report_error(d.d_tag == elf::DT_NEEDED ? _("DT_NEEDED value out of range: %lld >= %lld")
                                             : _("DT_SONAME value out of range: %lld >= %lld"),
                   static_cast<long long>(d.d_val), static_cast<long long>(strtab_size));
      continue;
    }
    const char* s = reinterpret_cast<const char*>(strtab) + d.d_val;
    if (d.d_tag == elf::DT_NEEDED)
      needed_.emplace_back(s);
    else
      soname_ = s;
  }
  report_error(_("missing DT_NULL in dynamic segment"));
}

// Loads the views that do_layout, do_add_symbols and do_for_all_global_symbols use later. The
// headers come first, since finding every other section depends on them; string tables come before
// the version and dynamic sections, whose links are compared with them.
template <int size, bool big>
void Sized_dynobj<size, big>::do_read_symbols(Read_symbols_result* rd) {
  if (!read_section_headers_and_names(rd)) return;
  const unsigned char* headers = rd->section_headers->data();
  unsigned versym, verdef, verneed, dynamic;
  find_dynsym_sections(headers, &versym, &verdef, &verneed, &dynamic);
  rd->symbols = nullptr;
  rd->symbols_size = 0;
  rd->external_symbols_offset = 0;
  rd->symbol_names = nullptr;
  rd->symbol_names_size = 0;
  rd->versym = rd->verdef = rd->verneed = nullptr;
  rd->versym_size = rd->verdef_size = rd->verneed_size = 0;
  rd->verdef_info = rd->verneed_info = 0;

  // Legacy-compressed sections: their uncompressed sizes.
  const char* names =
      rd->section_names != nullptr ? reinterpret_cast<const char*>(rd->section_names->data()) : "";
  // A cheap search of the whole name table, so the headers are walked for compressed sections only
  // when some name contains the prefix.
  if (std::string_view(names, rd->section_names_size).find(".zdebug_") != std::string_view::npos) {
    std::unique_ptr<Compressed_section_table> table(build_compressed_section_table<size, big>(
        this, headers, shnum(), names, rd->section_names_size, true));
    // The object takes the table over only if it has entries; an empty one is freed with the
    // pointer.
    if (!table->empty()) set_compressed_sections(table.release());
  }

  unsigned strtab_shndx = invalid_index;
  const unsigned char* strtab = nullptr;
  uint64_t strtab_size = 0;
  if (dynsym_shndx_ != invalid_index) {
    elf::Shdr dynsym = header_from(headers, dynsym_shndx_);
    rd->symbols = section_view(dynsym, dynsym_shndx_, true);
    rd->symbols_size = rd->symbols != nullptr ? static_cast<uint32_t>(dynsym.sh_size) : 0;
    strtab_shndx = map_large_section_index(dynsym.sh_link);
    // Symbols without a usable string table are dropped. Returning here also skips the dynamic
    // section, so the object keeps its default soname and gets no needed names.
    if (strtab_shndx >= shnum()) {
      report_error(_("invalid dynamic symbol table name index: %u"), strtab_shndx);
      delete rd->symbols;
      rd->symbols = nullptr;
      rd->symbols_size = 0;
      return;
    }
    elf::Shdr strhdr = header_from(headers, strtab_shndx);
    if (strhdr.sh_type != elf::SHT_STRTAB) {
      report_error(_("dynamic symbol table name section has wrong type: %u"), strhdr.sh_type);
      delete rd->symbols;
      rd->symbols = nullptr;
      rd->symbols_size = 0;
      return;
    }
    rd->symbol_names = section_view(strhdr, strtab_shndx, false);
    if (rd->symbol_names != nullptr) {
      strtab = rd->symbol_names->data();
      // Both the local size and symbol_names_size are the terminated size and not sh_size, since
      // the version maps and the symbol visitor check their name offsets against it.
      strtab_size = terminated_size(strtab, strhdr.sh_size);
      rd->symbol_names_size = static_cast<uint32_t>(strtab_size);
    }
    uint32_t versym_info;
    read_dynsym_section(headers, versym, elf::SHT_ZOV_versym, dynsym_shndx_, &rd->versym,
                        &rd->versym_size, &versym_info);
    read_dynsym_section(headers, verdef, elf::SHT_ZOV_verdef, strtab_shndx, &rd->verdef,
                        &rd->verdef_size, &rd->verdef_info);
    read_dynsym_section(headers, verneed, elf::SHT_ZOV_verneed, strtab_shndx, &rd->verneed,
                        &rd->verneed_size, &rd->verneed_info);
  }
  // Outside the block above: an object without any symbol table can still supply its soname and
  // needed names.
  if (dynamic != invalid_index)
    read_dynamic(headers, dynamic, strtab_shndx, strtab, strtab_size);
}

// Nothing of a shared object is placed in the output. The sections are visited just for warning
// text and split-stack marks carried by their names.
template <int size, bool big>
void Sized_dynobj<size, big>::do_layout(Global_symbol_table* symtab, Output_layout*,
                                        Read_symbols_result* rd) {
  if (shnum() != 0 && rd->section_headers != nullptr) {
    const unsigned char* headers = rd->section_headers->data();
    const char* names =
        rd->section_names != nullptr ? reinterpret_cast<const char*>(rd->section_names->data())
                                     : "";
    // Section 0 is the reserved null entry and has no name of interest.
    for (unsigned i = 1; i < shnum(); ++i) {
      elf::Shdr h = header_from(headers, i);
      // The first bad offset ends the walk, so a damaged table gives one message and not one for
      // each section.
      if (h.sh_name >= rd->section_names_size) {
        report_error(_("bad section name offset for section %u: %lu"), i,
                     static_cast<unsigned long>(h.sh_name));
        break;
      }
      const char* name = names + h.sh_name;
      take_warning_section(name, i, symtab);
      note_split_stack_section(name);
    }
  }
  // Only the header and name views end here; the symbol and version views are left for
  // do_add_symbols.
  delete rd->section_headers;
  rd->section_headers = nullptr;
  delete rd->section_names;
  rd->section_names = nullptr;
}

// Grows the map as needed, leaving null in the gaps. The callers pass 16-bit values, so it never
// exceeds 65536 entries. On a duplicate the later name wins.
template <int size, bool big>
void Sized_dynobj<size, big>::set_version_map(Version_name_table* map, unsigned index,
                                              const char* name) {
  if (index >= map->size()) map->resize(size_t{index} + 1, nullptr);
  if ((*map)[index] != nullptr) report_error(_("duplicate definition for version %u"), index);
  (*map)[index] = name;
}

// Follows the chain of version definitions and enters each name under its index. The first bad
// record ends the walk, and names entered before it stay in the map.
template <int size, bool big>
void Sized_dynobj<size, big>::make_verdef_map(Read_symbols_result* rd, Version_name_table* map) {
  if (rd->verdef == nullptr || rd->verdef_info == 0) return;
  using E = elf::Endian<big>;
  const unsigned char* p = rd->verdef->data();
  const uint64_t n = rd->verdef_size;
  const char* names = reinterpret_cast<const char*>(rd->symbol_names->data());
  // At most one record per record size: a chain that loops stops there.
  uint64_t count = rd->verdef_info;
  // The claimed count is not trusted. A 40-byte section has room for two 20-byte records, so a
  // claim of 1000 becomes 3: one turn more than can fit, which lets the range check report the
  // overrun.
  if (count > n / verdef_size) count = n / verdef_size + 1;
  uint64_t off = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // The offset is 64 bits wide and the fields added to it at most 32, so these sums cannot wrap
    // around.
    if (off + verdef_size > n) {
      report_error(_("verdef vd_next field out of range: %u"), static_cast<unsigned>(off));
      return;
    }
    const unsigned char* vd = p + off;
    unsigned version = E::r16(vd), ndx = E::r16(vd + 4), cnt = E::r16(vd + 6);
    uint32_t aux = E::r32(vd + 12), next = E::r32(vd + 16);
    if (version != 1) {
      report_error(_("unexpected verdef version %u"), version);
      return;
    }
    if (cnt == 0) {
      report_error(_("verdef vd_cnt field too small: %u"), cnt);
      return;
    }
    if (off + aux >= n || off + aux + verdaux_size > n) {
      report_error(_("verdef vd_aux field out of range: %u"), aux);
      return;
    }
    // Only the first auxiliary record is read: it names the version itself, while further ones
    // name the versions it inherits from.
    uint32_t name = E::r32(p + off + aux);
    if (name >= rd->symbol_names_size) {
      report_error(_("verdaux vda_name field out of range: %u"), name);
      return;
    }
    set_version_map(map, ndx, names + name);
    // A chain that stays in place while records remain would be read for
    // ever: it ends here.
    if (off + next >= n || (next == 0 && i + 1 < count)) {
      report_error(_("verdef vd_next field out of range: %u"), next);
      return;
    }
    off += next;
  }
}

// Two nested chains: each need record names a library and leads to auxiliary records, one for each
// version wanted from it. Both chains use offsets relative to their current record.
template <int size, bool big>
void Sized_dynobj<size, big>::make_verneed_map(Read_symbols_result* rd,
                                               Version_name_table* map) {
  if (rd->verneed == nullptr || rd->verneed_info == 0) return;
  using E = elf::Endian<big>;
  const unsigned char* p = rd->verneed->data();
  const uint64_t n = rd->verneed_size;
  const char* names = reinterpret_cast<const char*>(rd->symbol_names->data());
  uint64_t count = rd->verneed_info;
  if (count > n / verneed_size) count = n / verneed_size + 1;
  // Every auxiliary record of every need, together, fits the section.
  uint64_t aux_budget = n / vernaux_size + 1;
  uint64_t off = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (off + verneed_size > n) {
      report_error(_("verneed vn_next field out of range: %u"), static_cast<unsigned>(off));
      return;
    }
    const unsigned char* vn = p + off;
    unsigned version = E::r16(vn), cnt = E::r16(vn + 2);
    uint32_t aux = E::r32(vn + 8), next = E::r32(vn + 12);
    if (version != 1) {
      report_error(_("unexpected verneed version %u"), version);
      return;
    }
    if (off + aux >= n) {
      report_error(_("verneed vn_aux field out of range: %u"), aux);
      return;
    }
    uint64_t a = off + aux;
    for (unsigned j = 0; j < cnt; ++j) {
      // The budget is shared by all needs, because several of them may point at the same auxiliary
      // records. A section of 64 bytes allows 64 / 16 + 1 = 5 reads in total, whatever the cnt
      // fields claim.
      if (a + vernaux_size > n || aux_budget-- == 0) {
        report_error(_("verneed vna_next field out of range: %u"), static_cast<unsigned>(a));
        return;
      }
      const unsigned char* vna = p + a;
      unsigned other = E::r16(vna + 6);
      uint32_t name = E::r32(vna + 8), vna_next = E::r32(vna + 12);
      if (name >= rd->symbol_names_size) {
        report_error(_("vernaux vna_name field out of range: %u"), name);
        return;
      }
      set_version_map(map, other, names + name);
      // A zero step is valid only on the last record of the chain; earlier it would read the same
      // record again.
      if (a + vna_next >= n || (vna_next == 0 && j + 1 < cnt)) {
        report_error(_("verneed vna_next field out of range: %u"), vna_next);
        return;
      }
      a += vna_next;
    }
    if (off + next >= n || (next == 0 && i + 1 < count)) {
      report_error(_("verneed vn_next field out of range: %u"), next);
      return;
    }
    off += next;
  }
}

template <int size, bool big>
void Sized_dynobj<size, big>::make_version_map(Read_symbols_result* rd, Version_name_table* map) {
  if (rd->verdef == nullptr && rd->verneed == nullptr) return;
  // The two functions called below use symbol_names without a test of their own.
  if (rd->symbol_names == nullptr) return;
  // Assumes about ten versions for each need: 5 definitions and 3 needs reserve 35 places. The
  // counts come straight from the file, so the cap keeps a false one from reserving a huge block;
  // it does not limit the map itself.
  map->reserve(size_t{rd->verdef_info} + 10 * size_t{rd->verneed_info} > 65536
                   ? 65536
                   : size_t{rd->verdef_info} + 10 * size_t{rd->verneed_info});
  make_verdef_map(rd, map);
  make_verneed_map(rd, map);
}

// The last use of the views from do_read_symbols: each path out of here deletes them and sets them
// to null, so a later do_for_all_global_symbols on the same result visits nothing.
template <int size, bool big>
void Sized_dynobj<size, big>::do_add_symbols(Global_symbol_table* symtab,
                                             Read_symbols_result* rd, Output_layout*) {
  auto release = [&] {
    for (File_view** v : {&rd->symbols, &rd->symbol_names, &rd->versym, &rd->verdef,
                          &rd->verneed}) {
      delete *v;
      *v = nullptr;
    }
  };
  if (rd->symbols == nullptr) {
    release();
    return;
  }
  vantor_assert(rd->external_symbols_offset == 0);
  // A remainder means the table is damaged or has another entry size, so none of it is entered.
  if (rd->symbols_size % Sizes::sym != 0) {
    report_error(_("size of dynamic symbols is not multiple of symbol size"));
    release();
    return;
  }
  if (rd->symbol_names == nullptr) {
    // No names: nothing can be entered.
    release();
    return;
  }
  Version_name_table map;
  make_version_map(rd, &map);
  size_t count = rd->symbols_size / Sizes::sym;
  const General_options& options = parameters->options();
  // The symbol pointers are kept only for features that look at them later; otherwise symbols_
  // stays null and add_from_dynobj is handed a null pointer.
  if (options.given_print_symbol_counts() || options.cref() || parameters->is_incremental())
    symbols_ = std::make_unique<std::vector<Global_symbol*>>(count, nullptr);
  symtab->add_from_dynobj<size, big>(
      this, rd->symbols->data(), count, reinterpret_cast<const char*>(rd->symbol_names->data()),
      rd->symbol_names_size, rd->versym != nullptr ? rd->versym->data() : nullptr,
      rd->versym_size, map, symbols_.get(), &defined_count_);
  // Must follow the call above, as the version map holds pointers into the symbol name view.
  release();
  input_file()->file().release();
}

// Visits the names of the symbols this object defines, so undefined and local ones are skipped. A
// name offset out of range is passed over silently.
template <int size, bool big>
void Sized_dynobj<size, big>::do_for_all_global_symbols(Read_symbols_result* rd,
                                                        Symbol_visitor_base* v) {
  if (rd->symbols == nullptr || rd->symbol_names == nullptr) return;
  const unsigned char* p = rd->symbols->data();
  const char* names = reinterpret_cast<const char*>(rd->symbol_names->data());
  size_t count = rd->symbols_size / Sizes::sym;
  for (size_t i = 0; i < count; ++i) {
    elf::Sym sym = Records::sym(p + i * Sizes::sym);
    if (sym.st_shndx == elf::SHN_UNDEF || elf::elf_st_bind(sym.st_info) == elf::STB_LOCAL)
      continue;
    if (sym.st_name < rd->symbol_names_size) v->visit(names + sym.st_name);
  }
}

// Builds the extended index table from the file for the symbol table found earlier, so
// do_read_symbols must have run and found one.
template <int size, bool big>
Extended_shndx_table* Sized_dynobj<size, big>::do_initialize_xindex() {
  vantor_assert(dynsym_shndx_ != invalid_index);
  auto* table = new Extended_shndx_table(reader_.large_offset());
  table->initialize_symtab_xindex(this, dynsym_shndx_);
  return table;
}

// *used counts symbols whose definition is still this object and which have a dynamic index. It is
// 0 if do_add_symbols did not keep symbols_, whatever the real use.
template <int size, bool big>
void Sized_dynobj<size, big>::do_get_global_symbol_counts(const Global_symbol_table*,
                                                          size_t* defined,
                                                          size_t* used) const {
  *defined = defined_count_;
  size_t n = 0;
  if (symbols_ != nullptr)
    for (Global_symbol* s : *symbols_)
      if (s != nullptr && s->is_defined_by(this) && s->raw_dynsym_index() != 0) ++n;
  *used = n;
}

// The member templates are defined in this source file, so the four combinations of class and byte
// order are instantiated here for other code to link with.
template class Sized_dynobj<32, false>;
template class Sized_dynobj<32, true>;
template class Sized_dynobj<64, false>;
template class Sized_dynobj<64, true>;

}  // namespace vantor
