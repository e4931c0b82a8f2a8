// The base of an incremental update: the previous output, its
// incremental sections checked before any of their counts or offsets is
// believed, and the decision whether the inputs allow an update.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cmdline.h"
#include "diagnostics.h"
#include "elf/elf.h"
#include "fileread.h"
#include "got.h"
#include "incremental.h"
#include "incremental_base.h"
#include "incremental_objects.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "threads.h"

namespace vantor {

bool read_whole_file(const char* name, std::vector<unsigned char>* bytes) {
  FILE* f = fopen(name, "rb");
  if (f == nullptr) return false;
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

Base_image::~Base_image() {
  if (mapped_) ::munmap(data_, reserved_);
}

namespace {

size_t page_round(size_t length) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (length + page - 1) / page * page;
}

}  // namespace

bool Base_image::map(const char* name) {
  int fd = ::open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (S_ISREG(st.st_mode) && size_ != 0) {
    // Room to grow by the file's size again and more; where the address
    // space has no such room, the file alone.
    usable_ = page_round(size_);
    reserved_ = usable_;
    void* p = MAP_FAILED;
    if (size_ < (size_t{1} << (sizeof(size_t) * 8 - 3))) {
      size_t room = 2 * usable_ + (size_t{256} << 20);
      void* r = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (r != MAP_FAILED) {
        p = ::mmap(r, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (p == MAP_FAILED) ::munmap(r, room);
        else reserved_ = room;
      }
    }
    if (p == MAP_FAILED) p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<unsigned char*>(p);
      mapped_ = true;
    }
  }
  ::close(fd);
  if (mapped_) return true;
  if (!read_whole_file(name, &copy_)) return false;
  data_ = copy_.data();
  size_ = copy_.size();
  return true;
}

void Base_image::grow(size_t length) {
  if (length <= size_) return;
  if (mapped_ && length <= reserved_) {
    // The file's last page reads as zeros past its end; whole pages
    // beyond it become anonymous memory.
    size_t want = page_round(length);
    if (want > usable_) {
      void* p = ::mmap(data_ + usable_, want - usable_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (p == MAP_FAILED) link_fatal(_("cannot grow the output image: %s"), strerror(errno));
      // The new part is written whole (the information written anew goes
      // there): large pages take a fault per 2 MiB instead of per 4 KiB.
      // Advice only.
      ::madvise(p, want - usable_, MADV_HUGEPAGE);
      usable_ = want;
    }
    size_ = length;
    return;
  }
  if (mapped_) {
    copy_.assign(data_, data_ + size_);
    ::munmap(data_, reserved_);
    mapped_ = false;
  }
  copy_.resize(length, 0);
  data_ = copy_.data();
  size_ = length;
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::read_section_headers() {
  const unsigned char* p = file_.data();
  elf::Ehdr ehdr = R::ehdr(p);
  unsigned expected_ehsize = size == 32 ? 52 : 64;
  unsigned expected_shentsize = size == 32 ? 40 : 64;
  if (ehdr.e_ehsize != expected_ehsize)
    report_incremental_fallback(_("bad e_ehsize (%d != %d)"), ehdr.e_ehsize, expected_ehsize);
  if (ehdr.e_shentsize != expected_shentsize) {
    report_incremental_fallback(_("bad e_shentsize (%d != %d)"), ehdr.e_shentsize,
                                expected_shentsize);
    return false;
  }
  uint64_t shoff = ehdr.e_shoff;
  uint64_t shnum = ehdr.e_shnum;
  if (shoff == 0 || shoff > file_.size() || file_.size() - shoff < expected_shentsize) return false;
  if (shnum == 0) shnum = R::shdr(p + shoff).sh_size;
  if (shnum == 0 || (file_.size() - shoff) / expected_shentsize < shnum) {
    report_incremental_fallback(_("section_header_offset: bad shndx %u >= %u"),
                                static_cast<unsigned>(shnum), static_cast<unsigned>(shnum));
    return false;
  }
  sections_.resize(shnum);
  for (uint64_t i = 0; i < shnum; ++i) {
    elf::Shdr h = R::shdr(p + shoff + i * expected_shentsize);
    Base_section& s = sections_[i];
    s.hdr = h;
    s.type = h.sh_type;
    s.link = h.sh_link;
    s.offset = h.sh_offset;
    s.size = h.sh_type == elf::SHT_NOBITS ? 0 : h.sh_size;
    // Contents outside the file: the base has no usable information.
    if (s.offset > file_.size() || s.size > file_.size() - s.offset) {
      if (s.type >= SHT_ZOV_INCREMENTAL_INPUTS && s.type <= SHT_ZOV_INCREMENTAL_GOT_PLT) {
        report_incremental_fallback(_("section_contents: bad shndx %u >= %u"),
                                    static_cast<unsigned>(i), static_cast<unsigned>(shnum));
        return false;
      }
      s.size = 0;
    }
  }
  return true;
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::sections_moved() {
  inputs_ = sections_[inputs_index_];
  symtab_ = sections_[symtab_index_];
  relocs_ = sections_[relocs_index_];
  got_plt_ = sections_[got_plt_index_];
  strtab_ = sections_[strtab_index_];
  // The usable string table ends just past its last NUL.
  strtab_usable_ = strtab_.size;
  while (strtab_usable_ > 0 && file_[strtab_.offset + strtab_usable_ - 1] != 0) --strtab_usable_;
  input_count_ = inputs_word(4);
  const Base_section& symbols = sections_[main_symtab_index_];
  const Base_section& names = sections_[main_strtab_index_];
  main_strtab_usable_ = names.size;
  while (main_strtab_usable_ > 0 && file_[names.offset + main_strtab_usable_ - 1] != 0)
    --main_strtab_usable_;
  // The image only grows: what lies inside it now stays inside.
  for (const Base_section* s : {&symbols, &names})
    if (s->offset > file_.size() || s->size > file_.size() - s->offset)
      report_internal_error(__FILE__, __LINE__, "get_output_view");
  main_symtab_offset_ = symbols.offset;
  main_strtab_offset_ = names.offset;
  main_symbol_count_ = static_cast<uint32_t>(symbols.size / elf::Sizes<size>::sym);
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::setup() {
  auto no_data = [] {
    report_incremental_fallback(_("no incremental data from previous build"));
    return false;
  };
  if (!read_section_headers()) return no_data();
  unsigned ii = first_section_of_type(SHT_ZOV_INCREMENTAL_INPUTS);
  unsigned si = first_section_of_type(SHT_ZOV_INCREMENTAL_SYMTAB);
  unsigned ri = first_section_of_type(SHT_ZOV_INCREMENTAL_RELOCS);
  unsigned gi = first_section_of_type(SHT_ZOV_INCREMENTAL_GOT_PLT);
  if (ii == 0 || si == 0 || ri == 0 || gi == 0) return no_data();
  if (sections_[si].link != ii || sections_[ri].link != ii || sections_[gi].link != ii)
    return no_data();
  unsigned ti = sections_[ii].link;
  if (ti == 0 || ti >= sections_.size() || sections_[ti].type != elf::SHT_STRTAB) return no_data();
  // The update reads the base's own symbol table too.
  unsigned mi = first_section_of_type(elf::SHT_SYMTAB);
  if (mi == 0 || sections_[mi].link == 0 || sections_[mi].link >= sections_.size())
    return no_data();
  main_symtab_index_ = mi;
  main_strtab_index_ = sections_[mi].link;
  for (unsigned i = 1; i < sections_.size() && main_xindex_index_ == 0; ++i)
    if (sections_[i].type == elf::SHT_SYMTAB_SHNDX && sections_[i].link == mi)
      main_xindex_index_ = i;
  inputs_index_ = ii;
  symtab_index_ = si;
  relocs_index_ = ri;
  got_plt_index_ = gi;
  strtab_index_ = ti;
  if (sections_[ii].size < incremental_header_size) return no_data();
  sections_moved();
  // Every entry and its info offset must lie inside the section.
  if ((inputs_.size - incremental_header_size) / incremental_entry_size < input_count_)
    return no_data();
  const uint64_t symbol_count = sections_[main_symtab_index_].size / elf::Sizes<size>::sym;
  section_records_.assign(sections_.size(), 0);
  // The libraries the base names in its dynamic section: a shared library
  // it recorded is one of them, unless linked as needed.
  std::unordered_set<std::string_view> needed;
  const unsigned di = first_section_of_type(elf::SHT_DYNAMIC);
  const bool check_needed = di != 0 && sections_[di].link < sections_.size();
  if (check_needed) {
    const Base_section& dynamic = sections_[di];
    const Base_section& names = sections_[dynamic.link];
    constexpr unsigned A = size / 8;
    for (uint64_t at = 0; at + 2 * A <= dynamic.size; at += 2 * A) {
      const uint64_t tag = R::addr(file_.data() + dynamic.offset + at);
      const uint64_t value = R::addr(file_.data() + dynamic.offset + at + A);
      if (tag == elf::DT_NEEDED && value < names.size) {
        const char* name = reinterpret_cast<const char*>(file_.data() + names.offset + value);
        needed.insert(std::string_view(name, strnlen(name, names.size - value)));
      }
    }
  }
  for (uint32_t i = 0; i < input_count_; ++i) {
    uint64_t entry = incremental_header_size + uint64_t{incremental_entry_size} * i;
    uint32_t info = inputs_word(entry + 4);
    unsigned type = E::r16(file_.data() + inputs_.offset + entry + 20) & 0xff;
    if (type < INCREMENTAL_INPUT_OBJECT || type > INCREMENTAL_INPUT_SCRIPT) return no_data();
    if (string_at(inputs_word(entry)) == nullptr) return no_data();
    if (info < entry || info > inputs_.size || inputs_.size - info < 4) return no_data();
    if (type == INCREMENTAL_INPUT_SHARED_LIBRARY) {
      // A library's block lies inside the section and the symbols copied
      // from it are in .symtab.
      if (inputs_.size - info < 8) return no_data();
      const char* soname = string_at(inputs_word(info));
      const bool as_needed = (E::r16(file_.data() + inputs_.offset + entry + 20) & 0x4000) != 0;
      if (soname == nullptr ||
          (check_needed && !as_needed && *soname != '\0' && needed.count(soname) == 0))
        return no_data();
      const uint64_t words = inputs_word(info + 4);
      if ((inputs_.size - info - 8) / 4 < words) return no_data();
      for (uint64_t k = 0; k < words; ++k)
        if (uint32_t w = inputs_word(info + 8 + 4 * k);
            (w & 0xc0000000u) == 0xc0000000u && (w & 0x3fffffffu) >= symbol_count)
          return no_data();
    }
    if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    // An object's block lies inside the section and its input sections
    // name sections of the base.
    constexpr unsigned record = 8 + 2 * (size / 8);
    if (inputs_.size - info < 32) return no_data();
    const uint64_t records = inputs_word(info), globals = inputs_word(info + 4),
                   groups = inputs_word(info + 24);
    if ((inputs_.size - info - 32) / record < records ||
        (inputs_.size - info - 32 - record * records) / 4 < 5 * globals + groups)
      return no_data();
    for (uint64_t k = 0; k < records; ++k) {
      const uint64_t at = info + 32 + record * k;
      const uint32_t out = inputs_word(at + 4);
      if (out >= sections_.size()) return no_data();
      // A placed input section lies inside its output section.
      const uint64_t offset = R::addr(file_.data() + inputs_.offset + at + 8),
                     length = R::addr(file_.data() + inputs_.offset + at + 8 + size / 8);
      if (out != 0 && offset != (size == 32 ? 0xffffffffu : ~uint64_t{0}) &&
          (offset > sections_[out].hdr.sh_size || length > sections_[out].hdr.sh_size - offset))
        return no_data();
      ++section_records_[out];
    }
  }
  // An archive member is decided by its archive: its block names the
  // entries of its members.
  // A script's inputs take the disposition of the argument that named the
  // script: its block names their entries.
  decides_.resize(input_count_);
  argument_of_.resize(input_count_);
  for (uint32_t i = 0; i < input_count_; ++i) decides_[i] = argument_of_[i] = i;
  for (uint32_t i = 0; i < input_count_; ++i) {
    uint64_t info = info_offset(i);
    if (input_type(i) == INCREMENTAL_INPUT_SCRIPT) {
      uint64_t named = inputs_word(info);
      if ((inputs_.size - info - 4) / 4 < named) return no_data();
      for (uint64_t k = 0; k < named; ++k) {
        uint64_t m = input_at_entry(inputs_word(info + 4 + 4 * k));
        if (m == input_count_) return no_data();
        unsigned type = input_type(static_cast<unsigned>(m));
        if (type == INCREMENTAL_INPUT_SCRIPT || type == INCREMENTAL_INPUT_ARCHIVE_MEMBER)
          return no_data();
        argument_of_[m] = i;
      }
      continue;
    }
    if (input_type(i) != INCREMENTAL_INPUT_ARCHIVE) continue;
    if (inputs_.size - info < 8) return no_data();
    uint64_t members = inputs_word(info), unused = inputs_word(info + 4);
    if ((inputs_.size - info - 8) / 4 < members + unused) return no_data();
    for (uint64_t k = 0; k < members; ++k) {
      uint64_t m = input_at_entry(inputs_word(info + 8 + 4 * k));
      if (m == input_count_ || input_type(static_cast<unsigned>(m)) != INCREMENTAL_INPUT_ARCHIVE_MEMBER)
        return no_data();
      decides_[m] = i;
    }
  }
  // The tables an update's unchanged inputs fill.
  symbol_map_.assign(symtab_.size / 4, nullptr);
  name_keys_.assign(symbol_map_.size(), 0);
  input_objects_.assign(input_count_, nullptr);
  library_map_.assign(input_count_, nullptr);
  for (uint32_t i = 0; i < input_count_; ++i) {
    if (input_type(i) != INCREMENTAL_INPUT_ARCHIVE) continue;
    const char* name = input_name(i);
    libraries_.push_back(std::make_unique<Incremental_library>(name != nullptr ? name : "", i, this));
    library_map_[i] = libraries_.back().get();
  }
  for (uint32_t i = 0; i < input_count_; ++i)
    if (decides_[i] != i) library_map_[i] = library_map_[decides_[i]];
  return true;
}

template <int size, bool big>
Sized_incremental_binary<size, big>::~Sized_incremental_binary() = default;

template <int size, bool big>
std::pair<int64_t, int64_t> Sized_incremental_binary<size, big>::do_recorded_mtime(
    unsigned n) const {
  if (n >= input_count_) report_internal_error(__FILE__, __LINE__, "input_file_offset");
  const unsigned char* entry = file_.data() + inputs_.offset + entry_offset(n);
  // Readers take the low 32 bits of the seconds.
  return {static_cast<int64_t>(E::r32(entry + (big ? 12 : 8))), E::r32(entry + 16)};
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_recorded_unused_symbols(
    unsigned n, std::vector<std::string>* names) const {
  if (n >= input_count_ || input_type(n) != INCREMENTAL_INPUT_ARCHIVE)
    report_internal_error(__FILE__, __LINE__, "get_unused_symbol_count");
  const uint64_t info = info_offset(n);
  const uint32_t members = inputs_word(info), unused = inputs_word(info + 4);
  names->reserve(names->size() + unused);
  for (uint32_t k = 0; k < unused; ++k) {
    const char* name = string_at(inputs_word(info + 8 + 4 * (uint64_t{members} + k)));
    names->emplace_back(name != nullptr ? name : "");
  }
}

void check_own_comdat_groups(const std::string& object, const std::vector<std::string_view>& own,
                             const std::vector<std::string_view>& recorded) {
  if (own != recorded)
    link_fatal_retry(_("%s: COMDAT groups changed; relink with --incremental-full"),
                     object.c_str());
}

std::vector<unsigned char> empty_debug_unit(std::string_view section, uint64_t length,
                                            unsigned address_size, bool big) {
  const elf::Byte_order order{big};
  const unsigned char A = static_cast<unsigned char>(address_size);
  // The unit's header after its 32-bit length, and the least room it takes.
  std::vector<unsigned char> unit(4, 0);
  uint64_t least = 0;
  auto half = [&](unsigned v) {
    unit.insert(unit.end(), 2, 0);
    order.w16(&unit[unit.size() - 2], static_cast<uint16_t>(v));
  };
  if (section == ".debug_info" || section == ".debug_types") {
    half(4);  // version 4, abbreviations at 0, the address size; no entries
    unit.insert(unit.end(), {0, 0, 0, 0, A});
    least = unit.size();
  } else if (section == ".debug_line") {
    // Version 4, a header that reaches the unit's end: no program.
    half(4);
    unit.insert(unit.end(), 4, 0);
    unit.insert(unit.end(), {1, 1, 1, 0xfb, 14, 1, 0, 0});
    least = unit.size();
    if (length >= least) order.w32(&unit[6], static_cast<uint32_t>(length - 10));
  } else if (section == ".debug_aranges") {
    half(2);
    unit.insert(unit.end(), {0, 0, 0, 0, A, 0});
    least = 2 * 2 * A + 2 * A;  // the header padded, one ending pair
  } else if (section == ".debug_str_offsets") {
    half(5);
    half(0);
    least = 8;
  } else if (section == ".debug_addr") {
    half(5);
    unit.insert(unit.end(), {A, 0});
    least = 8;
  } else if (section == ".debug_rnglists" || section == ".debug_loclists") {
    half(5);
    unit.insert(unit.end(), {A, 0, 0, 0, 0, 0});
    least = 12;
  } else {
    return {};
  }
  if (length < least) return {};
  order.w32(unit.data(), static_cast<uint32_t>(length - 4));
  return unit;
}

template <int size, bool big>
std::vector<std::string_view> Sized_incremental_binary<size, big>::recorded_comdat_groups(
    unsigned n) const {
  std::vector<std::string_view> groups;
  const uint64_t info = info_offset(n);
  if (info > inputs_.size || inputs_.size - info < 32)
    report_internal_error(__FILE__, __LINE__, "get_comdat_group_count");
  const uint64_t at = info + 32 + (8 + 2 * uint64_t{size / 8}) * inputs_word(info) +
                      20 * uint64_t{inputs_word(info + 4)};
  const uint32_t count = inputs_word(info + 24);
  if (at > inputs_.size || (inputs_.size - at) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_comdat_group_count");
  for (uint32_t k = 0; k < count; ++k) {
    const char* name = string_at(inputs_word(at + 4 * uint64_t{k}));
    groups.push_back(name != nullptr ? name : "");
  }
  return groups;
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_check_comdat_groups(
    const Incremental_input_log& log) const {
  // The recorded objects and archive members by name.
  std::unordered_map<std::string_view, unsigned> recorded;
  for (unsigned n = 0; n < input_count_; ++n) {
    const unsigned type = input_type(n);
    const char* name = input_name(n);
    if ((type == INCREMENTAL_INPUT_OBJECT || type == INCREMENTAL_INPUT_ARCHIVE_MEMBER) &&
        name != nullptr)
      recorded.emplace(name, n);
  }
  for (const auto& e : log.inputs()) {
    if (e->object == nullptr || e->object->is_unchanged_input() || e->object->as_relobj() == nullptr)
      continue;
    std::vector<std::string_view> own;
    for (String_intern_pool::Key key : e->comdat_keys)
      own.push_back(log.strings().get_string_from_key(key));
    auto found = recorded.find(e->object->name());
    check_own_comdat_groups(e->object->name(), own,
                            found != recorded.end() ? recorded_comdat_groups(found->second)
                                                    : std::vector<std::string_view>{});
  }
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::defined_again_by_changed_object(uint32_t index) {
  std::vector<uint32_t>& indexes = changed_objects_link_defined_;
  if (!changed_objects_link_defined_known_) {
    changed_objects_link_defined_known_ = true;
    for (unsigned n = 0; n < input_count_; ++n) {
      if (!is_changed_object(n)) continue;
      const uint64_t info = info_offset(n);
      if (info > inputs_.size || inputs_.size - info < 32)
        report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
      const uint64_t at = info + 32 + (8 + 2 * uint64_t{size / 8}) * inputs_word(info);
      const uint32_t count = inputs_word(info + 4);
      if (at > inputs_.size || (inputs_.size - at) / 20 < count)
        report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
      for (uint32_t k = 0; k < count; ++k)
        if (inputs_word(at + 20 * uint64_t{k} + 4) == 0xffffffffu)
          indexes.push_back(inputs_word(at + 20 * uint64_t{k}));
    }
    std::sort(indexes.begin(), indexes.end());
  }
  return std::binary_search(indexes.begin(), indexes.end(), index);
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::do_input_changed(unsigned n) const {
  const unsigned decider = n < decides_.size() ? decides_[n] : n;
  if (decider < changed_.size()) return changed_[decider] != 0;
  return recorded_input_changed(decider);
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::recorded_input_changed(unsigned n) const {
  const std::vector<const Input_item*>& by_serial = by_serial_;
  const General_options& options = parameters->options();
  uint64_t entry = incremental_header_size + uint64_t{incremental_entry_size} * n;
  unsigned serial = E::r16(file_.data() + inputs_.offset + entry_offset(argument_of_[n]) + 22);
  if (serial != 0 && serial <= by_serial.size() && by_serial[serial - 1] != nullptr) {
    int disposition = by_serial[serial - 1]->spec.position.incremental_disposition;
    if (disposition == 0) disposition = options.startup_disposition;
    if (disposition == 2) return true;
    if (disposition == 3) return false;
  }
  const char* name = string_at(inputs_word(entry));
  int64_t sec = 0, nsec = 0;
  if (name == nullptr || !path_mtime(name, &sec, &nsec)) return true;
  const std::pair<int64_t, int64_t> recorded = do_recorded_mtime(n);
  uint32_t old_sec = static_cast<uint32_t>(recorded.first);
  uint32_t old_nsec = static_cast<uint32_t>(recorded.second);
  uint32_t new_sec = static_cast<uint32_t>(sec);
  if (old_sec != new_sec) return old_sec < new_sec;
  return old_nsec < static_cast<uint32_t>(nsec);
}

static void map_input_arguments(const std::vector<Input_item>& items,
                         std::vector<const Input_item*>* by_serial) {
  for (const Input_item& item : items) {
    if (item.group != nullptr) {
      map_input_arguments(item.group->items, by_serial);
      continue;
    }
    if (item.library != nullptr) {
      map_input_arguments(item.library->items, by_serial);
      continue;
    }
    uint32_t s = item.spec.serial;
    if (s == 0) continue;
    if (s > by_serial->size()) by_serial->resize(s, nullptr);
    if ((*by_serial)[s - 1] != nullptr) report_internal_error(__FILE__, __LINE__, "check_input_args");
    (*by_serial)[s - 1] = &item;
  }
}

template <int size, bool big>
bool Sized_incremental_binary<size, big>::do_check_inputs(const Incremental_input_log& log,
                                                     const Input_list& inputs) {
  if (inputs_word(0) != incremental_inputs_version) {
    report_incremental_fallback(_("different version of incremental build data"));
    return false;
  }
  const char* old_line = string_at(inputs_word(8));
  if (old_line == nullptr || log.command_line() != old_line) {
    if (parameters->debug(DEBUG_INCREMENTAL)) {
      link_debug("old command line: %s", old_line != nullptr ? old_line : "");
      link_debug("new command line: %s", log.command_line().c_str());
    }
    report_incremental_fallback(_("command line changed"));
    return false;
  }
  by_serial_.clear();
  map_input_arguments(inputs.items(), &by_serial_);
  // Each input that decides for itself is looked at once, side by side
  // with threads; the archive decides for its members.  The base stands
  // for the inputs' bytes.
  changed_.clear();
  std::vector<unsigned char> changed(input_count_, 0);
  run_for_each_index(input_count_,
                     step_thread_count(Thread_phase::initial, input_count_, file_.size()),
                     [&](size_t i) {
                       if (decides_[i] == i) changed[i] = recorded_input_changed(i);
                     });
  changed_ = std::move(changed);
  for (uint32_t i = 0; i < input_count_; ++i) {
    uint64_t entry = incremental_header_size + uint64_t{incremental_entry_size} * i;
    unsigned type = E::r16(file_.data() + inputs_.offset + entry + 20) & 0xff;
    bool changed = input_changed(i);
    if (type == INCREMENTAL_INPUT_SCRIPT && changed) {
      const char* name = string_at(inputs_word(entry));
      report_incremental_fallback(_("%s: script file changed"), name != nullptr ? name : "");
      return false;
    }
    if (changed && parameters->debug(DEBUG_INCREMENTAL)) {
      const char* name = string_at(inputs_word(entry));
      link_debug("%s: changed", name != nullptr ? name : "");
    }
  }
  return true;
}

template <int size, bool big>
std::vector<Global_symbol*> Sized_incremental_binary<size, big>::do_base_globals(
    const Global_symbol_table* symtab) const {
  // The inputs' records gave most; the rest (the linker's own, such as
  // _end) are found by name.
  std::vector<Global_symbol*> globals(symbol_map_);
  const Symtab_view view = base_symtab_view();
  const uint32_t first = first_global_index();
  for (size_t i = 0; i < globals.size(); ++i) {
    const uint64_t index = uint64_t{first} + i;
    if (globals[i] != nullptr || index >= view.symbol_count) continue;
    const uint32_t name = R::sym(view.symbols + index * elf::Sizes<size>::sym).st_name;
    if (name != 0 && name < view.names_length)
      globals[i] = symtab->find_symbol(reinterpret_cast<const char*>(view.names + name), nullptr);
  }
  return globals;
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_init_base_layout(Output_layout* layout) {
  const elf::Ehdr ehdr = R::ehdr(file_.data());
  const unsigned shnum = static_cast<unsigned>(sections_.size());
  unsigned shstrndx = ehdr.e_shstrndx == elf::SHN_XINDEX ? sections_[0].link : ehdr.e_shstrndx;
  if (shstrndx >= shnum) {
    report_incremental_fallback(_("bad shstrndx: %u >= %u"), shstrndx, shnum);
    shstrndx = 0;
  }
  // The header table was checked against the file when it was read; the
  // names are cut back to just after their last NUL.
  const Base_section& names = sections_[shstrndx];
  if (names.offset > file_.size() || names.size > file_.size() - names.offset)
    report_internal_error(__FILE__, __LINE__, "get_output_view");
  uint64_t usable = shstrndx != 0 ? names.size : 0;
  while (usable > 0 && file_[names.offset + usable - 1] != 0) --usable;
  layout->attach_incremental_base(this);
  section_map_.assign(shnum, nullptr);
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  for (unsigned i = 1; i < shnum; ++i) {
    const elf::Shdr& h = sections_[i].hdr;
    const char* name = h.sh_name < usable
                           ? reinterpret_cast<const char*>(file_.data() + names.offset + h.sh_name)
                           : nullptr;
    if (trace)
      link_debug("Output section: %2d %08lx %08lx %08lx %3d %s", i,
                 static_cast<unsigned long>(static_cast<uint32_t>(h.sh_addr)),
                 static_cast<unsigned long>(static_cast<uint32_t>(h.sh_offset)),
                 static_cast<unsigned long>(static_cast<uint32_t>(h.sh_size)),
                 static_cast<int>(h.sh_type), name != nullptr ? name : "<null>");
    section_map_[i] = layout->restore_output_section_from_base(name, h);
    layout->note_base_section_header(name, h.sh_type, section_map_[i]);
    // Each unchanged input keeps its places in the restored sections, and
    // its unwind entries: as many reservations as the base has records,
    // one more per input for .eh_frame.
    if (section_map_[i] != nullptr)
      section_map_[i]->free_list()->expect_reservations(section_records_[i]);
    if (section_map_[i] != nullptr && name != nullptr && strcmp(name, ".eh_frame") == 0 &&
        h.sh_type != elf::SHT_NOBITS && eh_frame_ == nullptr) {
      find_unwind_entries(i);
      section_map_[i]->free_list()->expect_reservations(input_count_);
    }
    // The base's own tables (its symbols, names and incremental
    // information) are read while the update runs: what is written anew
    // goes elsewhere.
    if (section_map_[i] == nullptr && (h.sh_flags & elf::SHF_ALLOC) == 0 && sections_[i].size != 0)
      layout->incremental_free_list()->reserve(sections_[i].offset,
                                               sections_[i].offset + sections_[i].size);
  }
  layout->incremental_free_list()->reserve(
      ehdr.e_shoff, ehdr.e_shoff + uint64_t{elf::Sizes<size>::shdr} * shnum);
  std::vector<uint32_t>().swap(section_records_);
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_reserve_tables(Global_symbol_table* symtab,
                                                            Incremental_input_log* log) const {
  // With room to spare for the names the changed objects and the shared
  // libraries bring.
  symtab->reserve_symbols(symbol_map_.size() + symbol_map_.size() / 16 + 1024);
  // The log names each input and each COMDAT group an unchanged object
  // keeps; an unchanged object's sections are named by the base's
  // information, and only where it is laid out anew are they named again.
  uint64_t names = input_count_;
  for (unsigned n = 0; n < input_count_; ++n) {
    const unsigned type = input_type(n);
    if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    const uint64_t info = info_offset(n);
    if (info > inputs_.size || inputs_.size - info < 32)
      report_internal_error(__FILE__, __LINE__, "get_input_section_count");
    names += inputs_word(info + 24);
  }
  // No more names than the section has words are believed.
  log->strings().reserve_exactly(static_cast<size_t>(std::min<uint64_t>(names, inputs_.size / 4)));
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_reserve_layout(unsigned n) {
  if (n >= input_count_) report_internal_error(__FILE__, __LINE__, "input_file_offset");
  switch (input_type(n)) {
    case INCREMENTAL_INPUT_SHARED_LIBRARY:
      reserve_copied_symbols(n);
      break;
    case INCREMENTAL_INPUT_OBJECT:
    case INCREMENTAL_INPUT_ARCHIVE_MEMBER:
      reserve_input_sections(n);
      break;
    default:
      report_internal_error(__FILE__, __LINE__, "get_input_section_count");
  }
}

// What copy relocations of the base took from shared library n: the
// symbols its block marks as copied, where .symtab has them.
template <int size, bool big>
void Sized_incremental_binary<size, big>::reserve_copied_symbols(unsigned n) {
  const uint64_t info = info_offset(n);
  if (info > inputs_.size || inputs_.size - info < 8)
    report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
  const uint64_t count = inputs_word(info + 4);
  if ((inputs_.size - info - 8) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
  const Symtab_view view = base_symtab_view();
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  for (uint64_t k = 0; k < count; ++k) {
    const uint32_t w = inputs_word(info + 8 + 4 * k);
    if ((w & 0xc0000000u) != 0xc0000000u) continue;
    const uint32_t index = w & 0x3fffffffu;
    if (index >= view.symbol_count)
      report_internal_error(__FILE__, __LINE__, "get_output_symbol_index");
    const elf::Sym sym = R::sym(view.symbols + uint64_t{index} * elf::Sizes<size>::sym);
    if (sym.st_shndx == elf::SHN_UNDEF || sym.st_shndx >= section_map_.size()) continue;
    Output_section* os = section_map_[sym.st_shndx];
    if (os == nullptr) continue;
    if (!os->is_address_valid()) report_internal_error(__FILE__, __LINE__, "address");
    const uint64_t offset = sym.st_value - os->address();
    os->mark_range_used(offset, sym.st_size);
    if (trace)
      link_debug("Reserve for COPY reloc: %s, off %d, size %d", os->name().c_str(),
                 static_cast<int>(offset), static_cast<int>(sym.st_size));
  }
}

// The recorded input sections of object or member n, each where its
// record places it, and the unwind entries of its code.
template <int size, bool big>
void Sized_incremental_binary<size, big>::reserve_input_sections(unsigned n) {
  constexpr unsigned A = size / 8, record = 8 + 2 * A;
  const uint64_t info = info_offset(n);
  if (info > inputs_.size || inputs_.size - info < 32)
    report_internal_error(__FILE__, __LINE__, "get_input_section_count");
  const uint64_t count = inputs_word(info);
  if ((inputs_.size - info - 32) / record < count)
    report_internal_error(__FILE__, __LINE__, "get_input_section_count");
  // The unwind entries run from the CIE of the first FDE of its code to
  // the end of the last.  One section's code follows the last one's as a
  // rule: the search starts where the last one's FDEs ended.
  const bool unwind = eh_frame_ != nullptr && unwind_end_ != 0;
  uint64_t first = ~uint64_t{0}, last = 0;
  auto it = fdes_.cbegin();
  const unsigned char* rec = file_.data() + inputs_.offset + info + 32;
  for (uint64_t k = 0; k < count; ++k, rec += record) {
    const unsigned out = E::r32(rec + 4);
    const uint64_t offset = R::addr(rec + 8), length = R::addr(rec + 8 + A);
    if (out == 0 || offset == invalid_offset) continue;
    if (out >= section_map_.size()) report_internal_error(__FILE__, __LINE__, "do_reserve_layout");
    // A section the update does not place into has nothing to keep.
    if (Output_section* os = section_map_[out]) os->mark_range_used(offset, length);
    const elf::Shdr& h = sections_[out].hdr;
    if (!unwind || (h.sh_flags & elf::SHF_EXECINSTR) == 0 || offset > h.sh_size) continue;
    const uint64_t start = h.sh_addr + offset, stop = start + length;
    const bool at_start = (it == fdes_.cbegin() || std::prev(it)->pc < start) &&
                          (it == fdes_.cend() || it->pc >= start);
    if (!at_start)
      it = std::lower_bound(fdes_.cbegin(), fdes_.cend(), start,
                            [](const Written_fde& e, uint64_t pc) { return e.pc < pc; });
    for (; it != fdes_.cend() && it->pc < stop; ++it) {
      first = std::min(first, it->cie);
      last = std::max(last, it->end);
    }
  }
  if (first < last) eh_frame_->mark_range_used(first, last - first);
}

// The unwind entries of the base's .eh_frame (section `shndx`) are on no
// record: each input's lie together, found by the code they describe.
template <int size, bool big>
void Sized_incremental_binary<size, big>::find_unwind_entries(unsigned shndx) {
  const Base_section& eh = sections_[shndx];
  eh_frame_ = section_map_[shndx];
  if (eh.offset > file_.size() || eh.size > file_.size() - eh.offset) return;
  fdes_ = list_written_fdes<size, big>(file_.data() + eh.offset, eh.size, eh.hdr.sh_addr,
                                       &unwind_end_);
}

// What the inputs read again left free of the entries, their old runs
// less what their new entries took: unused entries, never zeros, which
// would end the entries for a reader.  (The room after the last entry
// stays zeros.)
template <int size, bool big>
void Sized_incremental_binary<size, big>::write_unwind_holes(Output_image_file* of) const {
  if (eh_frame_ == nullptr) return;
  for (const Free_list::Free_range& r : eh_frame_->free_list()->ranges()) {
    const uint64_t stop = std::min(r.end, unwind_end_);
    if (r.start >= stop) continue;
    unsigned char* p = of->get_output_view(eh_frame_->offset() + r.start, stop - r.start);
    // Four bytes cannot hold an entry.
    if (stop - r.start < 8)
      memset(p, 0, stop - r.start);
    else
      write_unused_cie<big>(p, stop - r.start);
  }
}

// The target of the link, at this size and byte order.
template <int size, bool big>
static Sized_target<size, big>& sized_target() {
  if (!parameters->target_valid()) report_internal_error(__FILE__, __LINE__, "sized_target");
  return static_cast<Sized_target<size, big>&>(const_cast<Target&>(parameters->target()));
}

// What the base's GOT holds for the local symbol of word i (of w bytes):
// the symbol's value, which a module pair keeps in its second word.  The
// words start the base's .got, found on first use.
template <int size, bool big>
uint64_t Sized_incremental_binary<size, big>::base_local_got_value(Output_section** got,
                                                                   unsigned w, unsigned i,
                                                                   unsigned kind) {
  for (size_t k = 0; *got == nullptr && k < section_map_.size(); ++k)
    if (section_map_[k] != nullptr && section_map_[k]->name() == ".got") *got = section_map_[k];
  Output_section* os = *got;
  if (os == nullptr || !os->is_offset_valid()) stop_for_damaged_base("GOT and PLT records");
  const uint64_t at = os->offset() + uint64_t{w} * (kind == KEPT_MODULE_PAIR ? i + 1 : i);
  if (at > file_.size() || file_.size() - at < w) stop_for_damaged_base("GOT and PLT records");
  return w == 8 ? E::r64(file_.data() + at) : E::r32(file_.data() + at);
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_process_got_plt(Global_symbol_table* symtab,
                                                             Output_layout* layout) {
  Sized_target<size, big>& target = sized_target<size, big>();
  const uint64_t length = got_plt_.size;
  const unsigned char* p = file_.data() + got_plt_.offset;
  if (length < 8) stop_for_damaged_base("GOT and PLT records");
  const uint32_t got_count = E::r32(p), plt_count = E::r32(p + 4);
  const uint64_t descriptors = 8 + ((uint64_t{got_count} + 3) & ~uint64_t{3});
  const uint64_t plt_descriptors = descriptors + 8 * uint64_t{got_count};
  if (plt_descriptors > length || (length - plt_descriptors) / 4 < plt_count)
    stop_for_damaged_base("GOT and PLT records");
  const uint32_t first_global = first_global_index();
  const uint32_t symbol_count = base_symtab_view().symbol_count;
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  // A symbol of the base that some regular object of this link still
  // refers to or defines, or null.
  auto kept_global = [&](uint32_t index) -> Global_symbol* {
    if (index < first_global || index >= symbol_count) stop_for_damaged_base("GOT and PLT records");
    Global_symbol* sym = symbol_map_[index - first_global];
    return sym != nullptr && sym->seen_in_regular() ? sym : nullptr;
  };
  // The code of the unchanged objects stays as the base has it: a GOT word
  // or PLT entry that none of their recorded relocations uses is free for
  // the changed objects, which are scanned again and take what they need.
  const Incremental_update_hooks* hooks = target.incremental_update_hooks();
  const std::vector<std::pair<uint64_t, uint64_t>> unchanged = unchanged_global_records();
  constexpr auto bit = [](Incremental_reloc_use use) { return 1u << static_cast<unsigned>(use); };
  const unsigned got_uses = bit(Incremental_reloc_use::got) | bit(Incremental_reloc_use::unsupported);
  const unsigned plt_uses = bit(Incremental_reloc_use::call) | bit(Incremental_reloc_use::direct) |
                            bit(Incremental_reloc_use::unsupported);
  // A kept global whose chain has a record of an unchanged object with a
  // use among `wanted` (any, for a target that names no uses).
  auto used_global = [&](uint32_t index, unsigned wanted) -> Global_symbol* {
    Global_symbol* sym = kept_global(index);
    if (sym == nullptr || hooks == nullptr) return sym;
    const bool used = any_chain_record(index - first_global, [&](uint32_t e) {
      auto after = std::upper_bound(unchanged.begin(), unchanged.end(),
                                    std::pair<uint64_t, uint64_t>{e, ~uint64_t{0}});
      return after != unchanged.begin() && e < std::prev(after)->second &&
             (record_uses(e, *hooks) & wanted) != 0;
    });
    return used ? sym : nullptr;
  };

  // A base with no GOT and no PLT (a static program that needed none) gets
  // none: a changed object that asks for one asks for new sections.
  if (got_count == 0 && plt_count == 0 && hooks != nullptr &&
      std::none_of(section_map_.begin(), section_map_.end(), [&](const Output_section* os) {
        return os != nullptr && (os->name() == ".got" || os->name() == hooks->jump_slot_section());
      }))
    return;
  Output_data_got_base* got = target.init_got_plt_for_update(symtab, layout, got_count, plt_count);
  Output_section* base_got = nullptr;
  for (uint32_t i = 0; i < got_count; ++i) {
    const unsigned type = p[8 + i];
    const unsigned char* d = p + descriptors + 8 * uint64_t{i};
    // A kind the targets know (3, a TLS descriptor's, they refuse
    // themselves; a module pair takes the next word too), and a local
    // symbol's object among the inputs.
    const unsigned kind = type & 0x7f;
    if ((kind != 0x7f && kind > 3) ||
        (kind == KEPT_MODULE_PAIR && i + 1 >= got_count) ||
        ((type & 0x80) != 0 && kind != 0x7f && E::r32(d + 4) >= input_count_))
      stop_for_damaged_base("GOT and PLT records");
    if ((type & 0x7f) == 0x7f) {
      got->claim_got_slot(i);
    } else if ((type & 0x80) != 0) {
      if (trace) link_debug("GOT entry %d, type %02x: (local symbol)", i, type & 0x7f);
      // A changed object's entry is left free.
      if (Sized_relobj_incr<size, big>* object = input_object(E::r32(d + 4))) {
        const unsigned kind = type & 0x7f, index = E::r32(d);
        const uint64_t value = base_local_got_value(&base_got, got->word_size(), i, kind);
        object->keep_base_local_value(index, value, kind != KEPT_PLAIN);
        target.reserve_local_got_entry(i, object, index, kind);
      }
    } else if (Global_symbol* sym = type == KEPT_PLAIN ? used_global(E::r32(d), got_uses)
                                                       : kept_global(E::r32(d))) {
      if (trace) link_debug("GOT entry %d, type %02x: %s", i, type, sym->name());
      // A thread-local symbol's words are offsets or module pairs, any
      // other symbol's a plain address: a kind the symbol contradicts is
      // damage, not a word to keep.
      if ((type != KEPT_PLAIN) != (sym->type() == elf::STT_TLS))
        stop_for_damaged_base("GOT and PLT records");
      target.reserve_global_got_entry(i, sym, type);
    }
  }
  for (uint32_t j = 0; j < plt_count; ++j) {
    const uint32_t index = E::r32(p + plt_descriptors + 4 * uint64_t{j});
    Global_symbol* sym = index != 0 ? used_global(index, plt_uses) : ifunc_plt_owner(j);
    if (sym != nullptr) {
      if (trace) link_debug("PLT entry %d: %s", j, sym->name());
      target.register_global_plt_entry(symtab, layout, j, sym);
    } else {
      plt_entry_left_free_ = true;
    }
  }
}

// The ranges of the inputs section that hold the global records of the
// unchanged objects, in order.
template <int size, bool big>
std::vector<std::pair<uint64_t, uint64_t>>
Sized_incremental_binary<size, big>::unchanged_global_records() const {
  constexpr unsigned A = size / 8, section_record = 8 + 2 * A, global_record = 20;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (uint32_t n = 0; n < input_objects_.size(); ++n) {
    if (input_objects_[n] == nullptr) continue;
    const uint64_t info = info_offset(n);
    if (info > inputs_.size || inputs_.size - info < 32)
      report_internal_error(__FILE__, __LINE__, "get_input_section_count");
    const uint64_t globals = info + 32 + uint64_t{section_record} * inputs_word(info);
    const uint64_t count = inputs_word(info + 4);
    if (globals > inputs_.size || (inputs_.size - globals) / global_record < count)
      report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
    ranges.emplace_back(globals, globals + global_record * count);
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// The symbol that PLT entry j stands for when the base named none: an
// IFUNC symbol defined in the output, whose entry's word the base's
// IRELATIVE relocation sets from the resolver's address, which is the
// symbol's value.  An entry no symbol of this link stands for (one of a
// local IFUNC symbol, or of a symbol gone) cannot be kept, nor given to
// another: the update stops for a full link.
template <int size, bool big>
Global_symbol* Sized_incremental_binary<size, big>::ifunc_plt_owner(unsigned j) const {
  const Incremental_update_hooks* hooks = sized_target<size, big>().incremental_update_hooks();
  if (hooks == nullptr) report_internal_error(__FILE__, __LINE__, "do_process_got_plt");
  Output_section* slots = nullptr;
  for (Output_section* os : section_map_)
    if (os != nullptr && os->name() == hooks->jump_slot_section()) slots = os;
  if (slots == nullptr || !slots->is_address_valid())
    report_internal_error(__FILE__, __LINE__, "do_process_got_plt");
  const uint64_t address = slots->address() + hooks->jump_slot_offset(j);
  elf::Rel rel{};
  uint64_t at = 0;
  bool found = false;
  for (unsigned i = 1; i < sections_.size() && !found; ++i)
    found = (sections_[i].hdr.sh_flags & elf::SHF_ALLOC) != 0 &&
            find_dynamic_reloc(i, address, &at, &rel);
  const Symtab_view view = base_symtab_view();
  const uint32_t first_global = first_global_index();
  for (uint32_t index = first_global; found && index < view.symbol_count; ++index) {
    const elf::Sym s = R::sym(view.symbols + uint64_t{index} * elf::Sizes<size>::sym);
    Global_symbol* sym = symbol_map_[index - first_global];
    if (elf::elf_st_type(s.st_info) == elf::STT_ZOV_IFUNC && s.st_shndx != elf::SHN_UNDEF &&
        s.st_value == static_cast<uint64_t>(rel.r_addend) && sym != nullptr &&
        sym->seen_in_regular() && !sym->has_plt_offset())
      return sym;
  }
  link_fatal_retry(_("out of patch space (PLT); relink with --incremental-full"));
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_replay_copy_relocs(Global_symbol_table* symtab) {
  Sized_target<size, big>& target = sized_target<size, big>();
  for (const Base_copy_reloc& copy : copy_relocs_)
    if (!copy.symbol->is_copy_relocated())
      target.emit_copy_reloc(symtab, copy.symbol, copy.section, copy.offset);
}

template <int size, bool big>
void Sized_incremental_binary<size, big>::do_patch_changed_symbol_relocs(Global_symbol_table* symtab,
                                                                         Output_layout* layout,
                                                                         Output_image_file* of) {
  write_unwind_holes(of);
  const uint64_t n = symtab_.size / 4;
  Sized_target<size, big>& target = sized_target<size, big>();
  if (n == 0) return;
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  Relocation_context<size, big> context;
  context.symtab = symtab;
  context.layout = layout;
  const Incremental_update_hooks* hooks = target.incremental_update_hooks();
  using Value = typename Sized_global_symbol<size>::Value;
  const Symtab_view view = base_symtab_view();
  const uint64_t first_global = first_global_index();
  for (uint64_t i = 0; i < n; ++i) {
    Global_symbol* sym = symbol_map_[i];
    if (sym == nullptr) continue;
    // A symbol an unchanged input still defines kept its value.
    if (sym->origin() == ORIGIN_OBJECT && sym->object()->is_unchanged_input()) continue;
    if (trace)
      link_debug("Applying incremental relocations for global symbol %s [%d]", sym->name(),
                 static_cast<int>(i));
    // The symbol's value in the base, where the records' places can be
    // checked against it: a symbol the base defined, reached neither
    // through a PLT entry nor as a TLS or IFUNC symbol.
    auto* sym_value = static_cast<Sized_global_symbol<size>*>(sym);
    const Value new_value = sym_value->value();
    std::optional<uint64_t> old_value;
    const elf::Sym base_sym = R::sym(view.symbols + (first_global + i) * elf::Sizes<size>::sym);
    if (base_sym.st_shndx != elf::SHN_UNDEF && !sym->has_plt_offset() &&
        elf::elf_st_type(base_sym.st_info) != elf::STT_TLS && sym->type() != elf::STT_TLS &&
        sym->type() != elf::STT_ZOV_IFUNC && elf::elf_st_type(base_sym.st_info) != elf::STT_ZOV_IFUNC)
      old_value = base_sym.st_value;
    for_each_global_reloc(i, [&](const Stored_reloc& r) {
      // A place in a section the update does not place into is not ours.
      Output_section* os = r.shndx < section_map_.size() ? section_map_[r.shndx] : nullptr;
      if (os == nullptr) return;
      if (!os->is_address_valid()) report_internal_error(__FILE__, __LINE__, "address");
      if (!os->is_offset_valid()) report_internal_error(__FILE__, __LINE__, "offset");
      if (!os->is_data_size_valid()) report_internal_error(__FILE__, __LINE__, "data_size");
      const uint64_t at = os->offset(), view_size = os->data_size();
      if (at > of->filesize() || view_size > of->filesize() - at)
        report_internal_error(__FILE__, __LINE__, "get_output_view");
      // A record of a type the target does not relocate, or whose place is
      // outside its section, is not one the base link wrote.
      if (r.offset >= view_size || (hooks != nullptr && hooks->reloc_use(r.type) ==
                                                            Incremental_reloc_use::unsupported))
        stop_for_damaged_base("relocation records");
      if (trace)
        link_debug("  %08lx: %s + %d: type %d addend %ld",
                   static_cast<unsigned long>(static_cast<uint32_t>(at + r.offset)),
                   os->name().c_str(), static_cast<int>(r.offset), static_cast<int>(r.type),
                   static_cast<long>(static_cast<int32_t>(r.addend)));
      unsigned char* view = of->get_unnoted_view(at, view_size);
      if (old_value && (os->flags() & elf::SHF_ALLOC) != 0) {
        // Applied with the symbol's value in the base, the record gives the
        // bytes the base has at its place in the program; a record that
        // does not is not one the base link wrote.
        const uint64_t from = r.offset >= 2 ? r.offset - 2 : 0;
        const uint64_t length = std::min<uint64_t>(r.offset - from + 16, view_size - from);
        unsigned char saved[18];
        memcpy(saved, view + from, length);
        const int errors = parameters->errors()->error_count();
        sym_value->set_value(static_cast<Value>(*old_value));
        target.apply_relocation(&context, r.offset, r.type, r.addend, sym, view, os->address(),
                                view_size);
        sym_value->set_value(new_value);
        if (memcmp(saved, view + from, length) != 0 ||
            parameters->errors()->error_count() != errors)
          stop_for_damaged_base("relocation records");
      }
      target.apply_relocation(&context, r.offset, r.type, r.addend, sym, view, os->address(),
                              view_size);
      // A relocation writes no more than 16 bytes from its place, and a
      // rewritten instruction (a call or jump through the GOT made direct)
      // starts up to two bytes before it.
      if (r.offset < view_size) {
        const uint64_t from = r.offset >= 2 ? r.offset - 2 : 0;
        of->note_written(at + from, std::min<uint64_t>(r.offset - from + 16, view_size - from));
      }
    });
  }
}

template class Sized_incremental_binary<32, false>;
template class Sized_incremental_binary<32, true>;
template class Sized_incremental_binary<64, false>;
template class Sized_incremental_binary<64, true>;

namespace {

template <int size, bool big>
class Sized_incremental_update : public Incremental_update {
 public:
  Sized_incremental_update(std::unique_ptr<Base_image> image,
                           std::unique_ptr<Sized_incremental_binary<size, big>> base);

 protected:
  Incremental_binary* do_base() const override { return base_.get(); }
  bool do_take_unchanged(const Input_item& item, std::vector<Unchanged_input>* steps) override;

 private:
  static constexpr unsigned no_input = ~0u;
  // The steps of recorded input n under `item`, each with the input it
  // takes, or false when it or what it lists changed.
  bool plan(unsigned n, const Input_item* item,
            std::vector<std::pair<Unchanged_input, unsigned>>* planned);

  std::unique_ptr<Base_image> image_;
  std::unique_ptr<Sized_incremental_binary<size, big>> base_;
  // By serial - 1: the one relocatable object, shared library, archive or
  // script the base recorded for the argument, or no_input.
  std::vector<unsigned> by_serial_;
  // What scripts named stands under these.
  std::deque<Input_item> named_items_;
};

template <int size, bool big>
Sized_incremental_update<size, big>::Sized_incremental_update(
    std::unique_ptr<Base_image> image, std::unique_ptr<Sized_incremental_binary<size, big>> base)
    : image_(std::move(image)), base_(std::move(base)) {
  // An archive's members record its serial; what a script named records
  // none.
  std::vector<bool> seen;
  for (uint32_t n = 0; n < base_->input_count(); ++n) {
    const unsigned serial = base_->input_argument_serial(n);
    if (serial == 0 || base_->input_type(n) == INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    if (serial > by_serial_.size()) {
      by_serial_.resize(serial, no_input);
      seen.resize(serial, false);
    }
    by_serial_[serial - 1] = seen[serial - 1] ? no_input : n;
    seen[serial - 1] = true;
  }
}

template <int size, bool big>
bool Sized_incremental_update<size, big>::do_take_unchanged(const Input_item& item,
                                                            std::vector<Unchanged_input>* steps) {
  const uint32_t serial = item.spec.serial;
  if (!item.is_file || serial == 0 || serial > by_serial_.size() ||
      by_serial_[serial - 1] == no_input)
    return false;
  // Nothing is kept before all of it is known to be unchanged.
  std::vector<std::pair<Unchanged_input, unsigned>> planned;
  if (!plan(by_serial_[serial - 1], &item, &planned)) return false;
  for (auto& [step, n] : planned) {
    if (step.kind == Unchanged_input::input) {
      base_->reserve_layout(n);
      step.object = make_sized_incremental_object(base_.get(), n, base_->input_type(n));
    }
    steps->push_back(std::move(step));
  }
  return true;
}

template <int size, bool big>
bool Sized_incremental_update<size, big>::plan(
    unsigned n, const Input_item* item, std::vector<std::pair<Unchanged_input, unsigned>>* planned) {
  if (base_->input_changed(n)) return false;
  Unchanged_input step;
  step.item = item;
  switch (base_->input_type(n)) {
    case INCREMENTAL_INPUT_OBJECT:
    case INCREMENTAL_INPUT_SHARED_LIBRARY:
      step.kind = Unchanged_input::input;
      planned->emplace_back(std::move(step), n);
      return true;
    case INCREMENTAL_INPUT_ARCHIVE:
      step.library = base_->library(n);
      for (unsigned m : base_->listed_inputs(n)) {
        step.kind = Unchanged_input::input;
        planned->emplace_back(step, m);
      }
      step.kind = Unchanged_input::archive_end;
      planned->emplace_back(std::move(step), n);
      return true;
    case INCREMENTAL_INPUT_SCRIPT: {
      const char* name = base_->input_name(n);
      if (name == nullptr) return false;
      Input_item& named = named_items_.emplace_back();
      step.kind = Unchanged_input::script;
      step.name = name;
      step.named = &named;
      planned->emplace_back(std::move(step), n);
      for (unsigned m : base_->listed_inputs(n))
        if (!plan(m, &named, planned)) return false;
      return true;
    }
    default:
      return false;
  }
}

// The base checked and, when it passes, kept in `objects` for the update
// through the link's phases; false when the link is to be a full one.
template <int size, bool big>
bool update_sized_base(std::unique_ptr<Base_image> file, Output_layout* layout,
                       const Input_list& inputs, Input_object_list* objects) {
  auto base = std::make_unique<Sized_incremental_binary<size, big>>(*file);
  if (!base->setup() || !base->check_inputs(*layout->incremental_log(), inputs)) return false;
  const auto& target = static_cast<const Sized_target<size, big>&>(parameters->target());
  const Incremental_update_hooks* hooks = target.incremental_update_hooks();
  if (hooks == nullptr) {
    report_incremental_fallback(_("this target's outputs cannot be updated in place"));
    return false;
  }
  if (!incremental_update_allowed(base.get(), *hooks)) return false;
  base->init_base_layout(layout);
  objects->set_incremental_update(
      std::make_unique<Sized_incremental_update<size, big>>(std::move(file), std::move(base)));
  return true;
}

bool update_base(const General_options& options, const Input_list& inputs, Output_layout* layout,
                 Input_object_list* objects) {
  const char* name = options.given_incremental_base() ? options.incremental_base() : options.output();
  auto file = std::make_unique<Base_image>();
  if (!file->map(name)) return false;
  if (file->size() <= 3 || !elf::is_elf_magic(file->data(), file->size())) {
    report_incremental_fallback(_("output is not an ELF file."));
    return false;
  }
  int size = 0;
  bool big = false;
  std::string error;
  if (!tessra::check_elf_header(file->data(), std::min<uint64_t>(file->size(), 64), &size, &big,
                                &error)) {
    report_incremental_fallback("%s", error.c_str());
    return false;
  }
  const unsigned char* bytes = file->data();
  unsigned machine = big ? elf::Big::r16(bytes + 18) : elf::Little::r16(bytes + 18);
  Target* target = find_target_for_machine(nullptr, 0, static_cast<int>(machine), size, big,
                                           bytes[elf::EI_OSABI], bytes[elf::EI_ABIVERSION]);
  if (target == nullptr) {
    report_incremental_fallback(_("unsupported ELF machine number %d"), static_cast<int>(machine));
    return false;
  }
  if (!parameters->target_valid())
    params_set_target(target);
  else if (&parameters->target() != target)
    link_error(_("%s: incompatible target"), options.output());
  auto update = size == 32 ? (big ? update_sized_base<32, true> : update_sized_base<32, false>)
                           : (big ? update_sized_base<64, true> : update_sized_base<64, false>);
  return update(std::move(file), layout, inputs, objects);
}

}  // namespace

void stop_for_new_import(Incremental_reloc_use use, bool plt_entry_free) {
  if (use == Incremental_reloc_use::call && plt_entry_free)
    link_fatal_retry(_("out of patch space for section %s; relink with --incremental-full"),
                     ".dynsym");
  if (use == Incremental_reloc_use::call)
    link_fatal_retry(_("out of patch space (PLT); relink with --incremental-full"));
  if (use == Incremental_reloc_use::got)
    link_fatal_retry(_("out of patch space (GOT); relink with --incremental-full"));
  link_fatal_retry(_("out of patch space for symbol table; relink with --incremental-full"));
}

void begin_incremental_update(const General_options& options, const Input_list& inputs,
                              Output_layout* layout, Input_object_list* objects) {
  if (update_base(options, inputs, layout, objects)) return;
  if (!params_set_incremental_full()) link_fatal_retry(_("restart link with --incremental-full"));
  link_info(_("linking with --incremental-full"));
}

}  // namespace vantor
