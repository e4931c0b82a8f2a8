// Whether a base can be updated from what changed since it was written.
// The update itself runs through the link's phases; what is decided here,
// before anything is laid out, is everything that sends it back to a full
// link: the base's tables, the kind of output, the changed shared
// libraries and archives.

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostics.h"
#include "elf/elf.h"
#include "fileread.h"
#include "incremental.h"
#include "incremental_base.h"
#include "parameters.h"

namespace vantor {

namespace {

// The string at `offset` of a table of `size` bytes, or empty when it does
// not end inside the table.
std::string_view bounded_string(const unsigned char* table, uint64_t size, uint64_t offset) {
  if (offset >= size) return {};
  const char* p = reinterpret_cast<const char*>(table + offset);
  const void* end = memchr(p, 0, size - offset);
  if (end == nullptr) return {};
  return std::string_view(p, static_cast<const char*>(end) - p);
}

// The members of an archive file by name ("name/" or "/offset" into the
// long-name table); false for a file that is not an archive of that form.
struct Archive_listing {
  std::unordered_set<std::string> names;

  bool read(const std::vector<unsigned char>& file) {
    if (file.size() < 8 || memcmp(file.data(), "!<arch>\n", 8) != 0) return false;
    std::string_view long_names;
    for (uint64_t at = 8; at + 60 <= file.size();) {
      const char* h = reinterpret_cast<const char*>(file.data() + at);
      std::string size_text(h + 48, 10);
      char* end = nullptr;
      uint64_t length = strtoull(size_text.c_str(), &end, 10);
      if (end == size_text.c_str() || memcmp(h + 58, "`\n", 2) != 0 ||
          length > file.size() - at - 60)
        return false;
      std::string_view raw(h, 16);
      const uint64_t data = at + 60;
      const unsigned char* d = file.data() + data;
      std::string name;
      if (raw.substr(0, 2) == "//") {
        long_names = std::string_view(reinterpret_cast<const char*>(d), length);
      } else if (raw[0] == '/' && raw[1] >= '0' && raw[1] <= '9') {
        uint64_t offset = strtoull(std::string(raw.substr(1)).c_str(), nullptr, 10);
        if (offset < long_names.size()) {
          std::string_view rest = long_names.substr(offset);
          name = std::string(rest.substr(0, rest.find("/\n")));
        }
      } else if (raw[0] != '/') {
        size_t stop = raw.find('/');
        if (stop == std::string_view::npos) return false;
        name = std::string(raw.substr(0, stop));
      }
      if (!name.empty()) names.insert(name);
      at = data + length + (length & 1);
    }
    return true;
  }
};

template <int size, bool big>
class Update_decision {
 public:
  using E = elf::Endian<big>;
  using R = elf::Records<size, big>;
  static constexpr unsigned A = size / 8;

  Update_decision(Sized_incremental_binary<size, big>* base, const Incremental_update_hooks& hooks)
      : base_(base), hooks_(hooks), image_(base->file()) {}

  // Whether what changed allows the update; false after the fallback
  // message.
  bool decide();

 private:
  const Base_section& section(unsigned i) const { return base_->sections()[i]; }
  std::string section_name(unsigned i) const {
    if (i >= base_->sections().size() || shstrtab_ == nullptr) return "";
    return std::string(bounded_string(image_.data() + shstrtab_->offset, shstrtab_->size,
                                      section(i).hdr.sh_name));
  }
  unsigned section_named(const char* name) const {
    for (unsigned i = 1; i < base_->sections().size(); ++i)
      if (section_name(i) == name) return i;
    return 0;
  }
  elf::Sym base_sym(uint32_t index) const {
    return R::sym(base_->base_symtab_view().symbols + uint64_t{index} * elf::Sizes<size>::sym);
  }
  // The name at an offset of the base's .strtab, or empty.
  std::string_view symbol_name(uint32_t offset) const {
    const auto view = base_->base_symtab_view();
    if (offset >= view.names_length) return {};
    return reinterpret_cast<const char*>(view.names + offset);
  }
  uint32_t word(uint64_t at) const { return base_->inputs_word(at); }

  bool read_tables();
  bool library_still_fits(unsigned input);
  bool archive_still_has_members(unsigned input);

  Sized_incremental_binary<size, big>* base_;
  const Incremental_update_hooks& hooks_;
  Base_image& image_;
  elf::Ehdr ehdr_{};
  const Base_section* shstrtab_ = nullptr;
  uint32_t sym_count_ = 0;
};

// The base's symbol table, and its GOT and PLT tables against the sections
// that hold them.
template <int size, bool big>
bool Update_decision<size, big>::read_tables() {
  ehdr_ = R::ehdr(image_.data());
  const auto& secs = base_->sections();
  if (ehdr_.e_shstrndx != elf::SHN_XINDEX && ehdr_.e_shstrndx < secs.size())
    shstrtab_ = &secs[ehdr_.e_shstrndx];
  else if (ehdr_.e_shstrndx == elf::SHN_XINDEX && secs[0].link < secs.size())
    shstrtab_ = &secs[secs[0].link];
  const unsigned si = base_->main_symtab_index();
  auto no_data = [] {
    report_incremental_fallback(_("no incremental data from previous build"));
    return false;
  };
  sym_count_ = base_->base_symtab_view().symbol_count;
  const uint32_t first_global = secs[si].hdr.sh_info;
  if (first_global > sym_count_ || base_->symtab().size / 4 != sym_count_ - first_global)
    return no_data();

  // The GOT and PLT owners.
  const Base_section& gp = base_->got_plt();
  if (gp.size < 8) return no_data();
  const unsigned char* g = image_.data() + gp.offset;
  uint64_t ng = E::r32(g), np = E::r32(g + 4);
  uint64_t round_ng = (ng + 3) / 4 * 4;
  if (gp.size != 8 + round_ng + 8 * ng + 4 * np) return no_data();
  uint64_t got_size = 0;
  if (unsigned got = section_named(".got")) got_size = section(got).size;
  if (uint64_t skip = hooks_.got_words_offset(np); skip != 0) {
    if (skip > got_size) return no_data();
    got_size -= skip;
  }
  if (ng != 0 && got_size / hooks_.got_word_size() < ng) return no_data();
  if (np != 0) {
    unsigned plt = section_named(".plt");
    if (plt == 0 || (section(plt).size - hooks_.plt_header_size()) / hooks_.plt_entry_size() < np)
      return no_data();
  }
  return true;
}

// A changed shared library, read again: the output needs nothing new from
// it when it keeps its soname, still defines every symbol the output took
// from it (a copied one at the same size) and still defines every version
// the output asks of it.
template <int size, bool big>
bool Update_decision<size, big>::library_still_fits(unsigned input) {
  const char* name = base_->input_name(input);
  auto differs = [&](const char* what) {
    if (parameters->debug(DEBUG_INCREMENTAL)) link_debug("%s: %s", name, what);
    return false;
  };
  std::vector<unsigned char> bytes;
  if (name == nullptr || !read_whole_file(name, &bytes)) return differs("cannot be read");
  const unsigned H = elf::Sizes<size>::ehdr, S = elf::Sizes<size>::shdr;
  if (bytes.size() < H || !elf::is_elf_magic(bytes.data(), bytes.size()) ||
      bytes[elf::EI_CLASS] != (size == 32 ? 1 : 2) || bytes[elf::EI_DATA] != (big ? 2 : 1))
    return differs("not a shared library of the output's kind");
  elf::Ehdr h = R::ehdr(bytes.data());
  if (h.e_type != elf::ET_DYN || h.e_machine != ehdr_.e_machine || h.e_shentsize != S ||
      h.e_shoff > bytes.size() || (bytes.size() - h.e_shoff) / S < h.e_shnum)
    return differs("not a shared library of the output's kind");
  std::vector<elf::Shdr> shdrs(h.e_shnum);
  for (unsigned i = 0; i < h.e_shnum; ++i) {
    shdrs[i] = R::shdr(bytes.data() + h.e_shoff + uint64_t{i} * S);
    if (shdrs[i].sh_type != elf::SHT_NOBITS &&
        (shdrs[i].sh_offset > bytes.size() || shdrs[i].sh_size > bytes.size() - shdrs[i].sh_offset))
      return differs("section contents past the end of the file");
  }
  auto contents = [&](uint32_t type) -> const elf::Shdr* {
    for (unsigned i = 1; i < shdrs.size(); ++i)
      if (shdrs[i].sh_type == type && shdrs[i].sh_link < shdrs.size()) return &shdrs[i];
    return nullptr;
  };
  const elf::Shdr* dynsym = contents(elf::SHT_DYNSYM);
  if (dynsym == nullptr) return differs("no dynamic symbols");
  const elf::Shdr& dynstr = shdrs[dynsym->sh_link];
  auto str = [&](uint64_t offset) {
    return bounded_string(bytes.data() + dynstr.sh_offset, dynstr.sh_size, offset);
  };
  // The soname.
  std::string_view soname;
  if (const elf::Shdr* dynamic = contents(elf::SHT_DYNAMIC)) {
    const unsigned D = 2 * A;
    for (uint64_t at = 0; at + D <= dynamic->sh_size; at += D) {
      uint64_t tag = R::addr(bytes.data() + dynamic->sh_offset + at);
      if (tag == elf::DT_NULL) break;
      if (tag == elf::DT_SONAME) soname = str(R::addr(bytes.data() + dynamic->sh_offset + at + A));
    }
  }
  const uint64_t info = base_->info_offset(input);
  if (info > base_->inputs().size || base_->inputs().size - info < 8)
    report_internal_error(__FILE__, __LINE__, "get_soname");
  const char* recorded = base_->string_at(word(info));
  if (!soname.empty() && (recorded == nullptr || soname != recorded))
    return differs("another soname");
  // Its definitions.
  const unsigned Y = elf::Sizes<size>::sym;
  std::unordered_map<std::string_view, elf::Sym> defined;
  for (uint64_t k = 1; k < dynsym->sh_size / Y; ++k) {
    elf::Sym d = R::sym(bytes.data() + dynsym->sh_offset + k * Y);
    if (d.st_shndx != elf::SHN_UNDEF) defined.emplace(str(d.st_name), d);
  }
  uint64_t count = word(info + 4);
  if ((base_->inputs().size - info - 8) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t w = word(info + 8 + 4 * k);
    if ((w & 0x80000000u) == 0) continue;
    uint32_t index = w & 0x3fffffffu;
    if (index >= sym_count_) report_internal_error(__FILE__, __LINE__, "get_output_symbol_index");
    elf::Sym mine = base_sym(index);
    unsigned visibility = mine.st_other & 3;
    if (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL) continue;
    auto found = defined.find(symbol_name(mine.st_name));
    if (found == defined.end()) return differs("a symbol the output takes from it is gone");
    if ((w & 0xc0000000u) == 0xc0000000u && found->second.st_size != mine.st_size)
      return differs("a copied symbol changed size");
  }
  // The versions the output needs of it.
  std::unordered_set<std::string_view> versions;
  if (const elf::Shdr* verdef = contents(elf::SHT_ZOV_verdef)) {
    const unsigned char* v = bytes.data() + verdef->sh_offset;
    for (uint64_t at = 0, n = 0; at + 20 <= verdef->sh_size && n < verdef->sh_size; ++n) {
      uint32_t aux = E::r32(v + at + 12), next = E::r32(v + at + 16);
      if (at + aux + 8 <= verdef->sh_size) versions.insert(str(E::r32(v + at + aux)));
      if (next == 0) break;
      at += next;
    }
  }
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  for (unsigned i = 1; i < shnum; ++i) {
    const Base_section& vn = section(i);
    if (vn.type != elf::SHT_ZOV_verneed || vn.link >= shnum) continue;
    const Base_section& vstr = section(vn.link);
    auto base_str = [&](uint64_t offset) {
      return bounded_string(image_.data() + vstr.offset, vstr.size, offset);
    };
    const unsigned char* v = image_.data() + vn.offset;
    for (uint64_t at = 0, n = 0; at + 16 <= vn.size && n < vn.size; ++n) {
      uint16_t cnt = E::r16(v + at + 2);
      uint32_t file = E::r32(v + at + 4), aux = E::r32(v + at + 8), next = E::r32(v + at + 12);
      std::string_view needed = base_str(file);
      if (!soname.empty() && needed == soname) {
        for (uint64_t a = at + aux, m = 0; m < cnt && a + 16 <= vn.size; ++m) {
          if (versions.count(base_str(E::r32(v + a + 8))) == 0)
            return differs("a version the output needs is gone");
          uint32_t anext = E::r32(v + a + 12);
          if (anext == 0) break;
          a += anext;
        }
      }
      if (next == 0) break;
      at += next;
    }
  }
  return true;
}

// Whether a changed archive still holds, by name, every member it gave the
// base; false when one is gone or it cannot be read, is thin or of
// another form.
template <int size, bool big>
bool Update_decision<size, big>::archive_still_has_members(unsigned input) {
  const char* name = base_->input_name(input);
  std::vector<unsigned char> file;
  Archive_listing listing;
  if (name == nullptr || !read_whole_file(name, &file) || !listing.read(file)) return false;
  // The archive's block: its member count, then each member's entry.
  const uint64_t info = base_->info_offset(input);
  if (info > base_->inputs().size || base_->inputs().size - info < 8)
    report_internal_error(__FILE__, __LINE__, "get_member_count");
  uint64_t count = word(info);
  if ((base_->inputs().size - info - 8) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_member_count");
  const std::string prefix = std::string(name) + "(";
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t entry = word(info + 8 + 4 * k);
    if (entry < incremental_header_size ||
        (entry - incremental_header_size) % incremental_entry_size != 0 ||
        (entry - incremental_header_size) / incremental_entry_size >= base_->input_count())
      report_internal_error(__FILE__, __LINE__, "get_member_count");
    unsigned member = (entry - incremental_header_size) / incremental_entry_size;
    const char* member_name = base_->input_name(member);
    std::string_view full = member_name != nullptr ? member_name : "";
    if (full.size() <= prefix.size() || full.substr(0, prefix.size()) != prefix || full.back() != ')')
      return false;
    if (listing.names.count(std::string(full.substr(prefix.size(), full.size() - prefix.size() - 1))) == 0)
      return false;
  }
  return true;
}

// Everything that sends the update back to a full link is decided here,
// before the base's layout is restored: the tables, the kind of output, the
// changed shared libraries and archives.
template <int size, bool big>
bool Update_decision<size, big>::decide() {
  std::vector<unsigned> changed_libraries, changed_archives;
  for (uint32_t i = 0; i < base_->input_count(); ++i) {
    unsigned type = base_->input_type(i);
    if (type == INCREMENTAL_INPUT_ARCHIVE_MEMBER || !base_->input_changed(i)) continue;
    if (type == INCREMENTAL_INPUT_SHARED_LIBRARY) changed_libraries.push_back(i);
    if (type == INCREMENTAL_INPUT_ARCHIVE) changed_archives.push_back(i);
  }
  if (!read_tables()) return false;
  // A position-independent program updates where its loader-relocated
  // words have relative dynamic relocations to carry the new values; a
  // shared library is not updated.
  if (ehdr_.e_type != elf::ET_EXEC) {
    const bool pie = ehdr_.e_type == elf::ET_DYN && hooks_.absolute_word_type() != 0 &&
                     section_named(".interp") != 0;
    if (!pie) {
      report_incremental_fallback(_("a shared library cannot be patched in place"));
      return false;
    }
  }
  for (unsigned i : changed_libraries)
    if (!library_still_fits(i)) {
      report_incremental_fallback(_("%s: shared library changed"), base_->input_name(i));
      return false;
    }
  // A changed archive's members are read again from it.
  for (unsigned a : changed_archives)
    if (!archive_still_has_members(a)) {
      report_incremental_fallback(_("%s: archive changed"), base_->input_name(a));
      return false;
    }
  return true;
}

}  // namespace

template <int size, bool big>
bool incremental_update_allowed(Sized_incremental_binary<size, big>* base,
                                const Incremental_update_hooks& hooks) {
  return Update_decision<size, big>(base, hooks).decide();
}

template bool incremental_update_allowed<32, false>(Sized_incremental_binary<32, false>*,
                                                    const Incremental_update_hooks&);
template bool incremental_update_allowed<32, true>(Sized_incremental_binary<32, true>*,
                                                   const Incremental_update_hooks&);
template bool incremental_update_allowed<64, false>(Sized_incremental_binary<64, false>*,
                                                    const Incremental_update_hooks&);
template bool incremental_update_allowed<64, true>(Sized_incremental_binary<64, true>*,
                                                   const Incremental_update_hooks&);

}  // namespace vantor
