// Raw binary input: the file's bytes become the .data section of an ELF
// relocatable object made in memory, with _start, _end and _size symbols.
#include <cerrno>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "dirsearch.h"
#include "elf/elf.h"
#include "fileread.h"
#include "parameters.h"
#include "stringpool.h"
#include "support/alloc.h"
#include "target.h"

namespace vantor {

// Wraps a raw file in an ELF relocatable image built in memory, so that it can be handled like an
// ordinary object. convert_binary_input() takes machine, word size and byte order from the target,
// and convert() picks the matching sized_convert() instance. That computes the offsets of all
// parts first, allocates the image once and then fills it in. take_image() must follow a
// successful convert(), and passes the buffer to the caller.
class Binary_input_converter {
 public:
  Binary_input_converter(int machine, int size, bool big_endian, const std::string& path)
      : machine_(machine), size_(size), big_endian_(big_endian), path_(path) {}
  // After take_image() the pointer is null and free() does nothing; otherwise this releases an
  // image nobody took.
  ~Binary_input_converter() { free(image_); }
  Binary_input_converter(const Binary_input_converter&) = delete;
  Binary_input_converter& operator=(const Binary_input_converter&) = delete;

  bool convert(Task* task) {
    // Word size gives the 2 and byte order the 1, so a 64-bit little-endian target yields 2 + 0 =
    // 2. A size other than 64 is handled as 32.
    switch ((size_ == 64 ? 2 : 0) + (big_endian_ ? 1 : 0)) {
      case 0: return sized_convert<32, false>(task);
      case 1: return sized_convert<32, true>(task);
      case 2: return sized_convert<64, false>(task);
      case 3: return sized_convert<64, true>(task);
    }
    vantor_unreachable();
  }
  // Ownership moves to the caller, and the memory came from xcalloc(), so it is released with
  // free(), not delete.
  unsigned char* take_image(uint64_t* size) {
    *size = image_size_;
    unsigned char* p = image_;
    image_ = nullptr;
    return p;
  }

 private:
  template <int size, bool big>
  bool sized_convert(Task* task);

  int machine_;
  int size_;
  bool big_endian_;
  std::string path_;
  unsigned char* image_ = nullptr;
  uint64_t image_size_ = 0;
};

template <int size, bool big>
bool Binary_input_converter::sized_convert(Task* task) {
  using R = elf::Records<size, big>;
  using S = elf::Sizes<size>;
  File_read file;
  if (!file.open(task, path_)) {
    // errno is tested straight after the failed open, before another call can change it.
    if (errno == EFBIG)
      link_error(_("%s: file is too large for raw binary input"), path_.c_str());
    else
      link_error(_("cannot open %s: %s:"), path_.c_str(), strerror(errno));
    return false;
  }
  uint64_t filesize = file.filesize();
  const uint64_t align = size / 8;
  // Rounds up to the word size: 10 bytes on a 64-bit target give (10 + 7) / 8 * 8 = 16, and an
  // empty file stays at 0.
  uint64_t aligned = (filesize + align - 1) / align * align;
  const unsigned char* contents = filesize == 0 ? nullptr : file.view_bytes(0, 0, filesize, false, false);

  std::string prefix = "_binary_";
  // The whole path goes into the name, so "dir/a-1.bin" becomes "_binary_dir_a_1_bin". The
  // unsigned char keeps the argument of isalnum() in range, and the 0x80 test turns non-ASCII
  // bytes into '_' in every locale.
  for (unsigned char c : path_) prefix += isalnum(c) && c < 0x80 ? static_cast<char>(c) : '_';
  std::string names[3] = {prefix + "_start", prefix + "_end", prefix + "_size"};
  String_intern_pool strtab, shstrtab;
  strtab.add_cstring("", false);
  for (const std::string& n : names) strtab.add_cstring(n.c_str(), false);
  static const char* const section_names[] = {".data", ".symtab", ".strtab", ".shstrtab"};
  shstrtab.add_cstring("", false);
  for (const char* n : section_names) shstrtab.add_cstring(n, false);
  strtab.assign_offsets();
  shstrtab.assign_offsets();

  // Data follows the ELF header and five section headers. For 64-bit ELF that is 64 + 5 * 64 =
  // 384; with 10 data bytes padded to 16, the symbol table starts at 400 and the string table at
  // 400 + 4 * 24 = 496.
  uint64_t data_offset = S::ehdr + 5 * S::shdr;
  uint64_t symtab_offset = data_offset + aligned;
  uint64_t strtab_offset = symtab_offset + 4 * S::sym;
  uint64_t shstrtab_offset = strtab_offset + strtab.get_strtab_size();
  image_size_ = shstrtab_offset + shstrtab.get_strtab_size();
  // Zero-filled, so the padding between the data and the symbol table is defined.
  image_ = static_cast<unsigned char*>(xcalloc(1, image_size_));

  elf::Ehdr eh{};
  eh.e_ident[0] = elf::ELFMAG0;
  eh.e_ident[1] = elf::ELFMAG1;
  eh.e_ident[2] = elf::ELFMAG2;
  eh.e_ident[3] = elf::ELFMAG3;
  eh.e_ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  eh.e_ident[elf::EI_DATA] = big ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  eh.e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
  eh.e_type = elf::ET_REL;
  eh.e_machine = static_cast<uint16_t>(machine_);
  eh.e_version = elf::EV_CURRENT;
  eh.e_shoff = S::ehdr;
  eh.e_ehsize = S::ehdr;
  eh.e_shentsize = S::shdr;
  eh.e_shnum = 5;
  // Must stay the index of .shstrtab in sh[] below, just as e_shnum must match its length; entry 0
  // is the null section.
  eh.e_shstrndx = 4;
  R::put_ehdr(image_, eh);

  auto name_of = [&](const char* n) { return static_cast<uint32_t>(shstrtab.offset_of(n)); };
  elf::Shdr sh[5] = {};
  // The size is the unpadded file size, so the padding does not become part of .data.
  sh[1] = {name_of(".data"), elf::SHT_PROGBITS, elf::SHF_WRITE | elf::SHF_ALLOC, 0, data_offset,
           filesize, 0, 0, 1, 0};
  // The 3 links to .strtab. The 1 is the index of the first non-local symbol, as the null symbol
  // is the only local one.
  sh[2] = {name_of(".symtab"), elf::SHT_SYMTAB, 0, 0, symtab_offset, 4 * S::sym, 3, 1, align,
           S::sym};
  sh[3] = {name_of(".strtab"), elf::SHT_STRTAB, 0, 0, strtab_offset, strtab.get_strtab_size(), 0,
           0, 1, 0};
  sh[4] = {name_of(".shstrtab"), elf::SHT_STRTAB, 0, 0, shstrtab_offset,
           shstrtab.get_strtab_size(), 0, 0, 1, 0};
  for (int i = 0; i < 5; ++i) R::put_shdr(image_ + S::ehdr + i * S::shdr, sh[i]);

  // contents is null for an empty file, and memcpy() must not be given a null pointer even for
  // zero bytes.
  if (filesize != 0) memcpy(image_ + data_offset, contents, filesize);

  unsigned char global_notype = elf::STB_GLOBAL << 4 | elf::STT_NOTYPE;
  elf::Sym syms[4] = {};
  syms[1] = {static_cast<uint32_t>(strtab.offset_of(names[0].c_str())), global_notype, 0, 1, 0,
             filesize};
  // The value is an offset in section 1, one past the last byte: 10 for a 10-byte file.
  syms[2] = {static_cast<uint32_t>(strtab.offset_of(names[1].c_str())), global_notype, 0, 1,
             filesize, 0};
  // Absolute, so the value is the length itself and does not move with .data.
  syms[3] = {static_cast<uint32_t>(strtab.offset_of(names[2].c_str())), global_notype, 0,
             elf::SHN_ABS, filesize, 0};
  for (int i = 0; i < 4; ++i) R::put_sym(image_ + symtab_offset + i * S::sym, syms[i]);
  strtab.write_to_buffer(image_ + strtab_offset, strtab.get_strtab_size());
  shstrtab.write_to_buffer(image_ + shstrtab_offset, shstrtab.get_strtab_size());
  vantor_assert(shstrtab_offset + shstrtab.get_strtab_size() == image_size_);

  // The view of the file is no longer needed, as its bytes have been copied into the image.
  file.unlock_file(task);
  return true;
}

bool convert_binary_input(const std::string& path, const unsigned char** contents,
                          uint64_t* size) {
  const Target& target = parameters->target();
  Binary_input_converter converter(target.machine_code(), target.get_size(),
                                   target.is_big_endian(), path);
  // Holds the raw file while it is copied.
  Lock_holder_task task("Binary_input_converter");
  // On failure *contents and *size are left as they were, and the error has already been reported.
  if (!converter.convert(&task)) return false;
  // The image lives for the link, as the input's contents.
  *contents = converter.take_image(size);
  return true;
}

}  // namespace vantor
