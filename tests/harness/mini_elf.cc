/*
 * Decodes an ELF image held in memory into sections, segments, symbols and relocations. The
 * constructor picks one of four parse() instantiations from the class and byte-order bytes, and
 * parse() checks file offsets against the image size before reading there. A bad image sets error_
 * and stops the parse, which can leave the sections read so far in place, so look at error()
 * first. Symbols and relocations are decoded anew from the section bytes at each call.
 */
#include "harness/mini_elf.h"

#include "harness/harness.h"

namespace harness {

Mini_elf Mini_elf::load(const std::string& path) { return Mini_elf(read_file(path)); }

Mini_elf::Mini_elf(std::string image) : image_(std::move(image)) {
  const auto* p = reinterpret_cast<const unsigned char*>(image_.data());
  if (!elf::is_elf_magic(p, image_.size()) || image_.size() < elf::EI_NIDENT) {
    error_ = "not an ELF file";
    return;
  }
  is64_ = p[elf::EI_CLASS] == elf::ELFCLASS64;
  big_ = p[elf::EI_DATA] == elf::ELFDATA2MSB;
  if (is64_) {
    if (big_) parse<64, true>(); else parse<64, false>();
  } else {
    if (big_) parse<32, true>(); else parse<32, false>();
  }
}

template <int size, bool big>
void Mini_elf::parse() {
  using R = elf::Records<size, big>;
  using S = elf::Sizes<size>;
  const auto* p = reinterpret_cast<const unsigned char*>(image_.data());
  const uint64_t n = image_.size();
  if (n < S::ehdr) { error_ = "file too short for the ELF header"; return; }
  ehdr_ = R::ehdr(p);
  uint64_t shnum = ehdr_.e_shnum;
  uint64_t shstrndx = ehdr_.e_shstrndx;
  if (ehdr_.e_shoff != 0) {
    // Comparing with n - e_shoff, once e_shoff is known to be at most n, avoids a sum that could
    // wrap around.
    if (ehdr_.e_shoff > n || n - ehdr_.e_shoff < S::shdr) { error_ = "bad e_shoff"; return; }
    elf::Shdr s0 = R::shdr(p + ehdr_.e_shoff);
    // Counts too large for the header are kept in section 0: the number of sections in sh_size,
    // the index of the name table in sh_link.
    if (shnum == 0) shnum = s0.sh_size;
    if (shstrndx == elf::SHN_XINDEX) shstrndx = s0.sh_link;
    // In a 32-bit file of 132 bytes with e_shoff 52, 80 bytes are left, room for two headers of
    // 40.
    if (shnum > (n - ehdr_.e_shoff) / S::shdr) { error_ = "section headers past the end"; return; }
    for (uint64_t i = 0; i < shnum; ++i) {
      Elf_section sec;
      sec.hdr = R::shdr(p + ehdr_.e_shoff + i * S::shdr);
      // A NOBITS section takes no room in the file, so its data stays empty while hdr.sh_size
      // keeps the size in memory.
      if (sec.hdr.sh_type != elf::SHT_NOBITS && sec.hdr.sh_size != 0) {
        if (sec.hdr.sh_offset > n || sec.hdr.sh_size > n - sec.hdr.sh_offset) {
          error_ = "section " + std::to_string(i) + " past the end";
          return;
        }
        sec.data = image_.substr(sec.hdr.sh_offset, sec.hdr.sh_size);
      }
      sections_.push_back(std::move(sec));
    }
    // Names wait until all sections are read, as the name table may come after the sections it
    // names.
    if (shstrndx < sections_.size())
      for (auto& sec : sections_) sec.name = str_at(sections_[shstrndx], sec.hdr.sh_name);
  }
  if (ehdr_.e_phoff != 0) {
    if (ehdr_.e_phoff > n || uint64_t(ehdr_.e_phnum) * S::phdr > n - ehdr_.e_phoff) {
      error_ = "program headers past the end";
      return;
    }
    for (unsigned i = 0; i < ehdr_.e_phnum; ++i)
      segments_.push_back(R::phdr(p + ehdr_.e_phoff + i * S::phdr));
  }
}

// An offset may point into the middle of a string: in "\0.rel.text\0" offset 5 gives ".text". An
// offset past the end gives an empty string, and a string without its NUL runs to the end of the
// table.
std::string Mini_elf::str_at(const Elf_section& strtab, uint64_t off) const {
  if (off >= strtab.data.size()) return "";
  size_t end = strtab.data.find('\0', off);
  return strtab.data.substr(off, end == std::string::npos ? std::string::npos : end - off);
}

// The first match wins. The pointer leads into sections_, so it must not outlive this object.
const Elf_section* Mini_elf::section(const std::string& name) const {
  for (auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

size_t Mini_elf::section_index(const std::string& name) const {
  // Starts past the null section, which leaves 0 free to mean "not found".
  for (size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].name == name) return i;
  return 0;
}

std::vector<Elf_symbol> Mini_elf::symbols(bool dynamic) const {
  std::vector<Elf_symbol> out;
  uint32_t want = dynamic ? elf::SHT_DYNSYM : elf::SHT_SYMTAB;
  for (auto& s : sections_) {
    if (s.hdr.sh_type != want) continue;
    // sh_link is the index of the symbol table's string table; when it is out of range the names
    // stay empty.
    const Elf_section* strtab = s.hdr.sh_link < sections_.size() ? &sections_[s.hdr.sh_link] : nullptr;
    unsigned entsize = is64_ ? elf::Sizes<64>::sym : elf::Sizes<32>::sym;
    const auto* d = reinterpret_cast<const unsigned char*>(s.data.data());
    // A partial entry at the end is ignored. Entry 0 is kept, so positions in the result equal the
    // symbol indexes that relocs() looks up.
    for (size_t off = 0; off + entsize <= s.data.size(); off += entsize) {
      Elf_symbol sym;
      if (is64_) sym.sym = big_ ? elf::Records<64, true>::sym(d + off) : elf::Records<64, false>::sym(d + off);
      else sym.sym = big_ ? elf::Records<32, true>::sym(d + off) : elf::Records<32, false>::sym(d + off);
      if (strtab) sym.name = str_at(*strtab, sym.sym.st_name);
      out.push_back(std::move(sym));
    }
    break;
  }
  return out;
}

std::optional<Elf_symbol> Mini_elf::symbol(const std::string& name, bool dynamic) const {
  for (auto& s : symbols(dynamic))
    if (s.name == name) return s;
  return std::nullopt;
}

size_t Mini_elf::symbol_index(const std::string& name, bool dynamic) const {
  const std::vector<Elf_symbol> all = symbols(dynamic);
  size_t found = 0;
  // The last match wins: a name at 2 and 5 gives 5, where symbol() returns entry 2. 0 means "not
  // found".
  for (size_t k = 1; k < all.size(); ++k)
    if (all[k].name == name) found = k;
  return found;
}

std::vector<Elf_reloc> Mini_elf::relocs(size_t index) const {
  std::vector<Elf_reloc> out;
  if (index >= sections_.size()) return out;
  const Elf_section& s = sections_[index];
  bool rela = s.hdr.sh_type == elf::SHT_RELA;
  if (!rela && s.hdr.sh_type != elf::SHT_REL) return out;
  unsigned entsize = is64_ ? (rela ? elf::Sizes<64>::rela : elf::Sizes<64>::rel)
                           : (rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel);
  std::vector<Elf_symbol> syms;
  if (s.hdr.sh_link < sections_.size())
    syms = symbols(sections_[s.hdr.sh_link].hdr.sh_type == elf::SHT_DYNSYM);
  const auto* d = reinterpret_cast<const unsigned char*>(s.data.data());
  for (size_t off = 0; off + entsize <= s.data.size(); off += entsize) {
    Elf_reloc r;
    if (is64_) r.rel = big_ ? elf::Records<64, true>::rel(d + off, rela) : elf::Records<64, false>::rel(d + off, rela);
    else r.rel = big_ ? elf::Records<32, true>::rel(d + off, rela) : elf::Records<32, false>::rel(d + off, rela);
    // A symbol index past the table leaves the name empty but keeps the relocation.
    if (r.rel.r_sym < syms.size()) {
      r.symbol = syms[r.rel.r_sym].name;
      // Section symbols usually have no name of their own, so the name of the section they stand
      // for is used.
      if (r.symbol.empty() && syms[r.rel.r_sym].type() == elf::STT_SECTION &&
          syms[r.rel.r_sym].sym.st_shndx < sections_.size())
        r.symbol = sections_[syms[r.rel.r_sym].sym.st_shndx].name;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Elf_reloc> Mini_elf::relocs_for(const std::string& name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    const auto& s = sections_[i];
    // sh_info is the index of the section the relocations apply to; the first table that matches
    // is returned.
    if ((s.hdr.sh_type == elf::SHT_REL || s.hdr.sh_type == elf::SHT_RELA) &&
        s.hdr.sh_info < sections_.size() && sections_[s.hdr.sh_info].name == name)
      return relocs(i);
  }
  return {};
}

}  // namespace harness
