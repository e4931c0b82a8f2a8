// A small ELF reader for tests: headers, sections, symbols, relocations.
// It trusts nothing: a malformed file gives an error string, not a crash.
#ifndef VELMOR_TESTS_MINI_ELF_H
#define VELMOR_TESTS_MINI_ELF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf/elf.h"

namespace harness {

struct Elf_section {
  std::string name;
  elf::Shdr hdr;
  std::string data;  // empty for SHT_NOBITS
};

struct Elf_symbol {
  std::string name;
  elf::Sym sym;
  unsigned char bind() const { return elf::elf_st_bind(sym.st_info); }
  unsigned char type() const { return elf::elf_st_type(sym.st_info); }
};

struct Elf_reloc {
  elf::Rel rel;
  std::string symbol;  // name of the referenced symbol, if any
};

class Mini_elf {
 public:
  // Parse a whole file image; error() is non-empty when it is not valid.
  explicit Mini_elf(std::string image);
  static Mini_elf load(const std::string& path);

  const std::string& error() const { return error_; }
  bool is64() const { return is64_; }
  bool big_endian() const { return big_; }
  const elf::Ehdr& header() const { return ehdr_; }
  const std::vector<Elf_section>& sections() const { return sections_; }
  const std::vector<elf::Phdr>& segments() const { return segments_; }

  const Elf_section* section(const std::string& name) const;
  // The index of the first section of that name; 0 where there is none.
  size_t section_index(const std::string& name) const;
  // Symbols of .symtab (or of .dynsym with dynamic = true), index 0 included.
  std::vector<Elf_symbol> symbols(bool dynamic = false) const;
  std::optional<Elf_symbol> symbol(const std::string& name, bool dynamic = false) const;
  // The index in its table of the last symbol of that name; 0 where none.
  size_t symbol_index(const std::string& name, bool dynamic = false) const;
  // Relocations of a SHT_REL or SHT_RELA section, by its index.
  std::vector<Elf_reloc> relocs(size_t section_index) const;
  // Relocations that apply to the section of the given name.
  std::vector<Elf_reloc> relocs_for(const std::string& name) const;
  const std::string& image() const { return image_; }

 private:
  template <int size, bool big> void parse();
  std::string str_at(const Elf_section& strtab, uint64_t off) const;

  std::string image_;
  std::string error_;
  bool is64_ = false, big_ = false;
  elf::Ehdr ehdr_{};
  std::vector<Elf_section> sections_;
  std::vector<elf::Phdr> segments_;
};

}  // namespace harness

#endif
