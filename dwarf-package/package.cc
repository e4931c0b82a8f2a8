// The package file: its sections, the merged string section, the unit
// index tables and sections, and the ELF headers.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "vobb.h"

namespace vantor {

// ------------------------------------------------------------ unit index

uint32_t Package_index::probe(const std::vector<uint64_t>& signatures,
                              const std::vector<uint32_t>& rows, uint32_t slot_count,
                              uint64_t signature) {
  uint32_t mask = slot_count - 1;
  uint32_t slot = static_cast<uint32_t>(signature) & mask;
  // Setting the low bit makes the stride odd, hence coprime to the power-of-two table size, so the
  // walk reaches all slots before it repeats. With 16 slots, signature 0x400000012 starts at slot
  // 2 with stride 5 and goes on to 7, 12 and 1.
  uint32_t step = (static_cast<uint32_t>(signature >> 32) & mask) | 1;
  while (rows[slot] != 0 && signatures[slot] != signature) slot = (slot + step) & mask;
  // Row numbers, not signatures, mark a slot as used, so signature 0 is an ordinary key. The
  // result is either the slot of this signature or the free slot where it belongs. The walk ends
  // because enter_set keeps at least a third of the table free.
  return slot;
}

// The slot is set on a miss as well, so that a caller can hand it to enter_set without probing
// again. It holds good until the next enter_set, which may grow the table and move entries.
bool Package_index::find_slot(uint64_t signature, uint32_t* slot) {
  if (slot_count_ == 0) {
    slot_count_ = 16;
    signatures_.assign(slot_count_, 0);
    rows_of_slots_.assign(slot_count_, 0);
  }
  *slot = probe(signatures_, rows_of_slots_, slot_count_, signature);
  return rows_of_slots_[*slot] != 0;
}

void Package_index::enter_set(uint32_t slot, std::unique_ptr<Unit_section_set> set) {
  vantor_assert(slot < slot_count_);
  for (unsigned k = 1; k <= DW_SECT_MAX; ++k)
    if (set->spans[k].size != 0) column_mask_ |= 1u << k;
  vantor_assert(rows_of_slots_[slot] == 0 && signatures_[slot] == 0);
  signatures_[slot] = set->signature;
  rows_.push_back(std::move(set));
  // The row number is taken after the push, so it counts from 1 and leaves 0 to mean a free slot.
  rows_of_slots_[slot] = static_cast<uint32_t>(rows_.size());
  ++used_count_;
  // The table may be two thirds full: of 16 slots, the tenth entry gives 30 against 32 and stays,
  // the eleventh gives 33 and doubles the table. The 64-bit constants keep the products from
  // wrapping.
  if (3ull * used_count_ > 2ull * slot_count_) grow();
}

// Signatures fall into other slots under the wider mask, so the used slots are probed afresh into
// new tables. The rows themselves stay in place and keep their numbers. Doubling 2^31 slots would
// wrap to 0, which the first assert catches.
void Package_index::grow() {
  uint32_t n = slot_count_ * 2;
  vantor_assert(n > slot_count_);
  std::vector<uint64_t> signatures(n, 0);
  std::vector<uint32_t> rows(n, 0);
  uint32_t copied = 0;
  for (uint32_t i = 0; i < slot_count_; ++i) {
    if (rows_of_slots_[i] == 0) continue;
    uint32_t s = probe(signatures, rows, n, signatures_[i]);
    vantor_assert(rows[s] == 0);
    signatures[s] = signatures_[i];
    rows[s] = rows_of_slots_[i];
    ++copied;
  }
  vantor_assert(copied == used_count_);
  slot_count_ = n;
  signatures_.swap(signatures);
  rows_of_slots_.swap(rows);
}

// ---------------------------------------------------------------- package

Package_output_file::Package_output_file(const char* name) : name_(name) {
  strings_.set_no_zero_null();
}

// Frees the buffers that were not written; write_contributions empties the lists it has dealt
// with, so no buffer is freed twice. finalize likewise sets fd_ to -1 before it closes the file.
Package_output_file::~Package_output_file() {
  for (Package_section& s : sections_)
    for (Section_contribution& c : s.contributions) free(c.bytes);
  if (fd_ >= 0) close(fd_);
}

const char* Package_output_file::get_dwarf_section_name(unsigned column) {
  static const char* const names[DW_SECT_MAX + 1] = {
      nullptr,           ".debug_info.dwo", ".debug_types.dwo",       ".debug_abbrev.dwo",
      ".debug_line.dwo", ".debug_loc.dwo",  ".debug_str_offsets.dwo", ".debug_macinfo.dwo",
      ".debug_macro.dwo"};
  vantor_assert(column >= 1 && column <= DW_SECT_MAX);
  return names[column];
}

// The first call fixes machine, class and byte order for the whole package. A nonzero size_ marks
// this as done, and later calls return at once.
void Package_output_file::record_target_info(unsigned machine, int size, bool big_endian) {
  if (size_ != 0) return;
  vantor_assert(size == 32 || size == 64);
  machine_ = machine;
  size_ = size;
  big_endian_ = big_endian;
  // Data starts right behind the ELF header of the class. This also keeps section offsets above 0,
  // which lets 0 mean not yet placed.
  next_free_ = size == 32 ? 52 : 64;
  create_file();
}

// The package is written under a temporary name beside it and renamed
// when complete, so that a failed run leaves no partial package and keeps
// an earlier one.
void Package_output_file::create_file() {
  // The process id keeps simultaneous runs for the same package from sharing a temporary file. A
  // leftover of that name is unlinked first, because O_EXCL refuses a file that exists.
  temp_name_ = name_ + ".tmp" + std::to_string(getpid());
  ::unlink(temp_name_.c_str());
  fd_ = ::open(temp_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, 0666);
  if (fd_ < 0) link_fatal(_("%s: %s"), name(), strerror(errno));
  set_exit_removes(temp_name_.c_str());
  // Zeros hold the place of the ELF header, which write_ehdr fills in at the end, when the section
  // count and shoff_ are known.
  unsigned char zeros[64] = {};
  write_at(0, zeros, next_free_, nullptr);
}

// pwrite may store less than asked, so the loop goes on from where it stopped. With a null what
// the system error is reported, otherwise what is the whole message.
void Package_output_file::write_at(uint64_t offset, const void* bytes, size_t length,
                                   const char* what) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(offset));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      int e = n < 0 ? errno : ENOSPC;
      if (what == nullptr) link_fatal(_("%s: %s"), name(), strerror(e));
      link_fatal("%s", what);
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
}

// The offset is needed while strings are still being added, because the string offset tables of
// the input are rewritten with it. It fits 32 bits if the whole section does, which finalize
// checks.
uint32_t Package_output_file::add_string(const char* text, size_t length) {
  String_intern_pool::Key key = 0;
  strings_.add_with_length(text, length, true, &key);
  have_strings_ = true;
  return static_cast<uint32_t>(strings_.get_offset_from_key(key));
}

// The returned number runs one ahead of the position in sections_, as header 0 of an ELF file is
// the null section. The name is kept as a pointer and has to outlive the package.
unsigned Package_output_file::add_output_section(const char* name, uint32_t alignment) {
  Package_section s;
  s.name = name;
  s.alignment = alignment;
  sections_.push_back(std::move(s));
  return section_count_++;
}

static uint64_t align_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

void Package_output_file::write_whole_section(const char* name, const unsigned char* bytes,
                                              uint32_t length, uint32_t alignment) {
  section_names_.add_cstring(name, false);
  unsigned shndx = add_output_section(name, alignment);
  Package_section& s = sections_[shndx - 1];
  s.offset = align_up(next_free_, alignment);
  s.size = length;
  std::string what = std::string(this->name()) + ": error writing section '" + name + "'";
  write_at(s.offset, bytes, length, what.c_str());
  next_free_ = s.offset + length;
}

// Returns the place of the bytes relative to the start of their section, as the unit index stores
// it. Ownership depends on the column: bytes for DW_SECT_INFO are written or copied before the
// return and stay the caller's, while the other columns keep the pointer and later free it, so
// those buffers must come from malloc.
uint32_t Package_output_file::add_contribution(unsigned column, const unsigned char* bytes,
                                               uint32_t length, uint32_t alignment) {
  vantor_assert(column >= 1 && column <= DW_SECT_MAX);
  if (section_map_[column] == 0) {
    const char* name = get_dwarf_section_name(column);
    section_names_.add_cstring(name, false);
    section_map_[column] = add_output_section(name, alignment);
  }
  Package_section& s = sections_[section_map_[column] - 1];
  if (column != DW_SECT_INFO) {
    if (alignment > s.alignment) s.alignment = alignment;
    uint64_t offset = align_up(s.size, alignment);
    if (offset + length > UINT32_MAX)
      link_fatal(_("%s: section '%s' grows past 4 GiB"), name(), s.name);
    s.size = static_cast<uint32_t>(offset + length);
    s.contributions.push_back(Section_contribution{static_cast<uint32_t>(offset), length,
                                                   const_cast<unsigned char*>(bytes)});
    return static_cast<uint32_t>(offset);
  }
  vantor_assert(size_ != 0 && next_free_ > 0);
  // Unit data gets its final place in the file right away. The section stays in one piece because
  // nothing else moves next_free_ before finalize.
  uint64_t p = align_up(next_free_, alignment);
  if (s.offset == 0) s.offset = p;
  if (s.alignment < alignment) {
    if (s.offset % alignment != 0)
      link_fatal(_("%s: alignment (%d) for section '%s' cannot be honored"), name(),
                 static_cast<int>(alignment), s.name);
    s.alignment = alignment;
  }
  if (p + length - s.offset > UINT32_MAX)
    link_fatal(_("%s: section '%s' grows past 4 GiB"), name(), s.name);
  s.size = static_cast<uint32_t>(p + length - s.offset);
  // The units go to the file in runs of about a megabyte: the section is
  // never held whole, and a run costs one write.
  if (!info_run_.empty() && info_run_start_ + info_run_.size() != p) flush_info_run();
  if (info_run_.empty()) info_run_start_ = p;
  if (length >= info_run_limit) {
    flush_info_run();
    std::string what = std::string(name()) + ": error writing section '" + s.name + "'";
    write_at(p, bytes, length, what.c_str());
  } else {
    info_run_.insert(info_run_.end(), bytes, bytes + length);
    if (info_run_.size() >= info_run_limit) flush_info_run();
  }
  next_free_ = p + length;
  return static_cast<uint32_t>(p - s.offset);
}

void Package_output_file::flush_info_run() {
  if (info_run_.empty()) return;
  std::string what = std::string(name()) + ": error writing section '" +
                     get_dwarf_section_name(DW_SECT_INFO) + "'";
  write_at(info_run_start_, info_run_.data(), info_run_.size(), what.c_str());
  info_run_.clear();
}

// The first set with a given id wins; a later one is dropped with a warning and gets no row.
void Package_output_file::add_cu_set(std::unique_ptr<Unit_section_set> set) {
  uint32_t slot;
  if (cu_index_.find_slot(set->signature, &slot)) {
    link_warning(_("%s: duplicate entry for CU (dwo_id 0x%llx)"), name(),
                 static_cast<unsigned long long>(set->signature));
    return;
  }
  cu_index_.enter_set(slot, std::move(set));
}

// Remembers the slot along with the answer, so that add_tu_set for the same signature needs no
// second probe. Callers ask here first and add a set after a miss; adding a known signature would
// trip an assert in enter_set.
bool Package_output_file::lookup_type_unit(uint64_t signature) {
  last_type_signature_ = signature;
  last_type_valid_ = true;
  return tu_index_.find_slot(signature, &last_type_slot_);
}

void Package_output_file::add_tu_set(std::unique_ptr<Unit_section_set> set) {
  uint32_t slot = last_type_slot_;
  if (!last_type_valid_ || set->signature != last_type_signature_)
    tu_index_.find_slot(set->signature, &slot);
  // Entering the set may grow the table and move its entries, so the remembered slot is given up.
  last_type_valid_ = false;
  tu_index_.enter_set(slot, std::move(set));
}

void Package_output_file::write_contributions(Package_section* section) {
  std::string what = std::string(name()) + ": error writing section '" + section->name + "'";
  // Contributions that lie back to back go out together, straight from
  // their buffers.
  std::vector<struct iovec> run;
  uint64_t run_start = 0, run_end = 0;
  auto flush = [&] {
    write_vector(run_start, &run, what.c_str());
    run.clear();
  };
  for (Section_contribution& c : section->contributions) {
    uint64_t at = section->offset + c.offset;
    // An alignment gap or a full vector ends the run, as pwritev fills one contiguous range from
    // at most IOV_MAX pieces.
    if (!run.empty() && (run_end != at || run.size() >= IOV_MAX)) flush();
    if (run.empty()) run_start = run_end = at;
    run.push_back(iovec{c.bytes, c.size});
    run_end += c.size;
  }
  if (!run.empty()) flush();
  for (Section_contribution& c : section->contributions) free(c.bytes);
  section->contributions.clear();
  section->contributions.shrink_to_fit();
}

void Package_output_file::write_vector(uint64_t offset, std::vector<struct iovec>* parts,
                                       const char* what) {
  size_t first = 0;
  while (first < parts->size()) {
    int count = static_cast<int>(std::min<size_t>(parts->size() - first, IOV_MAX));
    ssize_t n = ::pwritev(fd_, parts->data() + first, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) link_fatal("%s", what);
    offset += static_cast<uint64_t>(n);
    // After a short write, finished parts are skipped and the one that was cut is trimmed. For
    // parts of 10 and 20 bytes with 15 written, done drops to 5, first moves to 1, and that part
    // continues 5 bytes in with 15 left.
    size_t done = static_cast<size_t>(n);
    while (first < parts->size() && done >= (*parts)[first].iov_len) done -= (*parts)[first++].iov_len;
    if (done != 0) {
      (*parts)[first].iov_base = static_cast<char*>((*parts)[first].iov_base) + done;
      (*parts)[first].iov_len -= done;
    }
  }
}

void Package_output_file::write_index(const char* name, const Package_index& index) {
  unsigned columns[DW_SECT_MAX];
  unsigned n = 0;
  for (unsigned k = 1; k <= DW_SECT_MAX; ++k)
    if (index.column_mask() & (1u << k)) columns[n++] = k;
  uint64_t u = index.rows().size();
  uint64_t s = index.slot_count();
  vantor_assert(u == index.used_count());
  // A 16-byte header, then per slot an 8-byte signature and a 4-byte row number, 4 bytes per
  // column id, and per unit and column a 4-byte offset and a 4-byte size. With 16 slots, 4 columns
  // and 3 units this is 16 + 192 + 16 + 96 = 320.
  uint64_t total = 16 + 12 * s + 4ull * n + 8ull * n * u;
  if (total > UINT32_MAX) link_fatal(_("%s: section '%s' grows past 4 GiB"), this->name(), name);
  std::vector<unsigned char> out(total);
  elf::Byte_order order{big_endian_};
  unsigned char* p = out.data();
  order.w32(p, 2);
  order.w32(p + 4, n);
  order.w32(p + 8, static_cast<uint32_t>(u));
  order.w32(p + 12, static_cast<uint32_t>(s));
  p += 16;
  // Slots are written as they lie in memory, so a reader has to probe the way Package_index::probe
  // does. Free slots go out as zeros.
  for (uint32_t i = 0; i < s; ++i, p += 8) order.w64(p, index.slot_signature(i));
  for (uint32_t i = 0; i < s; ++i, p += 4) order.w32(p, index.slot_row(i));
  for (unsigned c = 0; c < n; ++c, p += 4) order.w32(p, columns[c]);
  for (const auto& row : index.rows()) {
    for (unsigned k = 1; k <= DW_SECT_MAX; ++k)
      vantor_assert(row->spans[k].size == 0 || (index.column_mask() & (1u << k)) != 0);
    for (unsigned c = 0; c < n; ++c, p += 4) order.w32(p, row->spans[columns[c]].offset);
  }
  for (const auto& row : index.rows())
    for (unsigned c = 0; c < n; ++c, p += 4) order.w32(p, row->spans[columns[c]].size);
  vantor_assert(static_cast<uint64_t>(p - out.data()) == total);
  write_whole_section(name, out.data(), static_cast<uint32_t>(total), 8);
}

template <int size, bool big>
void Package_output_file::sized_write_shdrs(unsigned shstrndx, uint32_t shstrtab_name,
                                            uint64_t shstrtab_offset, uint32_t shstrtab_size) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entry = elf::Sizes<size>::shdr;
  std::vector<unsigned char> table(uint64_t{section_count_} * entry, 0);
  elf::Shdr h{};
  // A count or index of SHN_LORESERVE or more does not fit the ELF header, so section header 0
  // carries it in sh_size or sh_link. sized_write_ehdr makes the matching choice with 0 and
  // SHN_XINDEX.
  if (section_count_ >= elf::SHN_LORESERVE) h.sh_size = section_count_;
  if (shstrndx >= elf::SHN_LORESERVE) h.sh_link = shstrndx;
  Records::put_shdr(table.data(), h);
  // sections_ holds neither the null section nor .shstrtab, so entry i goes to header i + 1 and
  // the header of the name table is added after the loop.
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Package_section& s = sections_[i];
    elf::Shdr sh{};
    sh.sh_name = static_cast<uint32_t>(section_names_.offset_of(s.name));
    sh.sh_type = elf::SHT_PROGBITS;
    sh.sh_offset = s.offset;
    sh.sh_size = s.size;
    sh.sh_addralign = s.alignment;
    Records::put_shdr(table.data() + (i + 1) * entry, sh);
  }
  elf::Shdr st{};
  st.sh_name = shstrtab_name;
  st.sh_type = elf::SHT_STRTAB;
  st.sh_offset = shstrtab_offset;
  st.sh_size = shstrtab_size;
  st.sh_addralign = 1;
  Records::put_shdr(table.data() + uint64_t{shstrndx} * entry, st);
  std::string what = std::string(name()) + ": error writing section header table";
  write_at(shoff_, table.data(), table.size(), what.c_str());
}

template <int size, bool big>
void Package_output_file::sized_write_ehdr() {
  using Records = elf::Records<size, big>;
  elf::Ehdr h{};
  h.e_ident[0] = 0x7f;
  h.e_ident[1] = 'E';
  h.e_ident[2] = 'L';
  h.e_ident[3] = 'F';
  h.e_ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  h.e_ident[elf::EI_DATA] = big ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  h.e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
  h.e_type = elf::ET_REL;
  h.e_machine = static_cast<uint16_t>(machine_);
  h.e_version = elf::EV_CURRENT;
  h.e_shoff = shoff_;
  h.e_ehsize = elf::Sizes<size>::ehdr;
  h.e_shentsize = elf::Sizes<size>::shdr;
  unsigned shstrndx = section_count_ - 1;
  h.e_shnum = section_count_ < elf::SHN_LORESERVE ? section_count_ : 0;
  h.e_shstrndx = shstrndx < elf::SHN_LORESERVE ? shstrndx : elf::SHN_XINDEX;
  unsigned char bytes[64] = {};
  Records::put_ehdr(bytes, h);
  std::string what = std::string(name()) + ": error writing ELF header";
  write_at(0, bytes, elf::Sizes<size>::ehdr, what.c_str());
}

void Package_output_file::write_ehdr() {
  if (size_ == 32)
    big_endian_ ? sized_write_ehdr<32, true>() : sized_write_ehdr<32, false>();
  else if (size_ == 64)
    big_endian_ ? sized_write_ehdr<64, true>() : sized_write_ehdr<64, false>();
  else
    vantor_unreachable();
}

// Ends the package, once all inputs are read. The order counts: the index sections add their names
// before the name table is laid out, the header table needs the offsets of everything before it,
// and the ELF header needs shoff_.
void Package_output_file::finalize() {
  vantor_assert(size_ == 32 || size_ == 64);
  flush_info_run();
  for (Package_section& s : sections_) {
    // Unit data already has its offset and is in the file. Empty sections are not placed: they
    // keep offset 0 but still get a header.
    if (static_cast<int64_t>(s.offset) > 0 || s.size == 0) continue;
    s.offset = align_up(next_free_, s.alignment);
    write_contributions(&s);
    next_free_ = s.offset + s.size;
  }
  if (have_strings_) {
    strings_.assign_offsets();
    size_t n = strings_.get_strtab_size();
    vantor_assert(n != 0);
    if (n > UINT32_MAX) link_fatal(_("%s: section '%s' grows past 4 GiB"), name(), ".debug_str.dwo");
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n]);
    strings_.write_to_buffer(buffer.get(), n);
    write_whole_section(".debug_str.dwo", buffer.get(), static_cast<uint32_t>(n), 1);
  }
  write_index(".debug_cu_index", cu_index_);
  write_index(".debug_tu_index", tu_index_);

  unsigned shstrndx = section_count_++;
  section_names_.add_cstring(".shstrtab", false);
  section_names_.assign_offsets();
  size_t n = section_names_.get_strtab_size();
  vantor_assert(n != 0);
  std::unique_ptr<unsigned char[]> names(new unsigned char[n]);
  section_names_.write_to_buffer(names.get(), n);
  uint64_t names_offset = next_free_;
  std::string what = std::string(name()) + ": error writing section '.shstrtab'";
  write_at(names_offset, names.get(), n, what.c_str());
  shoff_ = align_up(names_offset + n, size_ == 32 ? 4 : 8);
  uint32_t shstrtab_name = static_cast<uint32_t>(section_names_.offset_of(".shstrtab"));
  if (size_ == 32) {
    if (big_endian_)
      sized_write_shdrs<32, true>(shstrndx, shstrtab_name, names_offset, static_cast<uint32_t>(n));
    else
      sized_write_shdrs<32, false>(shstrndx, shstrtab_name, names_offset, static_cast<uint32_t>(n));
  } else {
    if (big_endian_)
      sized_write_shdrs<64, true>(shstrndx, shstrtab_name, names_offset, static_cast<uint32_t>(n));
    else
      sized_write_shdrs<64, false>(shstrndx, shstrtab_name, names_offset, static_cast<uint32_t>(n));
  }
  write_ehdr();
  int fd = fd_;
  fd_ = -1;
  // Some file systems report a failed write only at close, so the result is checked before the
  // rename replaces an earlier package.
  if (::close(fd) != 0) link_fatal(_("%s: %s"), name(), strerror(errno));
  if (::rename(temp_name_.c_str(), name_.c_str()) != 0)
    link_fatal(_("%s: %s"), name(), strerror(errno));
  set_exit_removes(nullptr);
}

}  // namespace vantor
