// Reading ELF files of either class and byte order into the canonical form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "arm-insn/fields.h"
#include "internal.h"
#include "ozmo/link.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace ozmo_impl {

// Copies a byte range of the file into out, which the caller must have made large enough. The size
// is compared with what is left after offset, not added to it, so a huge pair cannot wrap round:
// in a file of 100 bytes, offset 90 with size 20 fails because 20 is more than the 10 left.
bool read_raw(ozmo* ofile, uint64_t offset, uint64_t size, unsigned char* out) {
  ozmo_internal* in = ofile->in;
  if (offset > in->size || size > in->size - offset) {
    ozmo_set_error(ozmo_error_file_truncated);
    return false;
  }
  // (a file read by its descriptor is read from it: its pages stay unmapped)
  copy_input_bytes(ofile, in->data + offset, size, out);
  return true;
}

// Gives a pointer into the file's own bytes, not a copy. There are three outcomes: true with
// bytes, true with a null pointer and length 0 for a section that has no contents, and false with
// the error set when the range leaves the file. Callers must therefore test the pointer as well as
// the result; after false neither output has been written.
bool raw_section_bytes(ozmo* ofile, ozmo_section* sec, const unsigned char** p, uint64_t* n) {
  ozmo_internal* in = ofile->in;
  // A section to be decompressed has its expanded size in sec->size and its size in the file kept
  // as the raw size (object_p arranges this). The raw size must win here, or the range would be
  // measured with the expanded length. Zero means no raw size was set, and then sec->size is the
  // size in the file.
  uint64_t size = ozmo_section_raw_size(sec);
  if (!size) size = sec->size;
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS) || sec->elf.sh_type == elf::SHT_NOBITS) {
    *p = nullptr;
    *n = 0;
    return true;
  }
  if (sec->filepos > in->size || size > in->size - sec->filepos) {
    ozmo_set_error(ozmo_error_file_truncated);
    return false;
  }
  *p = in->data + sec->filepos;
  *n = size;
  return true;
}

}  // namespace ozmo_impl

namespace {

// Reserved values that a symbol's or file header's section index field can hold in place of a real
// index. SHN_XINDEX says that the index did not fit and is elsewhere: in sh_link of section header
// 0 for the section names, in an SHT_SYMTAB_SHNDX table for a symbol.
constexpr unsigned SHN_UNDEF = 0, SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2,
                   SHN_XINDEX = 0xffff;

// Counts the halvings down to 1, so a value that is not a power of two is rounded down: 8 gives 3,
// and 12 gives 3 as well (6, 3, 1). Both 0 and 1 mean no alignment and give 0.
unsigned log2_align(uint64_t a) {
  unsigned p = 0;
  while (a > 1 && p < 63) {
    a >>= 1;
    ++p;
  }
  return p;
}

// Whether n starts with the literal prefix p (its first two characters
// tested inline: most names a file has do not go on past them).
template <size_t N>
bool starts_with(const char* n, const char (&p)[N]) {
  static_assert(N > 2, "a prefix of two characters at least");
  // N counts the closing zero of the literal, so ".debug" has N of 7 and leaves 4 characters for
  // strncmp after the two tested inline. The order of the tests matters: n[1] is read after n[0]
  // has matched, so an empty name is not read past its end.
  return n[0] == p[0] && n[1] == p[1] && strncmp(n + 2, p + 2, N - 3) == 0;
}

bool is_debug_name(const char* n) {
  return starts_with(n, ".debug") || starts_with(n, ".zdebug") || starts_with(n, ".zov.linkonce.wi.") ||
         starts_with(n, ".line") || starts_with(n, ".stab");
}

// The room of the calling thread's own a file's section headers are read
// into while its sections are made (Reader::keep_headers).
std::vector<unsigned char>& header_room() {
  // The room belongs to the thread, not to a file, and the next file the thread opens overwrites
  // it. A header table that points here must be moved to the handle's memory, or cleared, before
  // object_p returns.
  thread_local std::vector<unsigned char> room;
  return room;
}

// Looks up one string of a string table. The result is null for a missing table, a table that
// reaches outside the file, an offset at or past the table's end, or a string with no zero byte
// before that end. A pointer that does come back can thus be read as a C string without leaving
// the table.
const char* string_at(ozmo* ofile, const elf::Shdr* strtab, uint64_t off) {
  if (!strtab) return nullptr;
  ozmo_internal* in = ofile->in;
  if (strtab->sh_type == elf::SHT_NOBITS) return nullptr;
  if (strtab->sh_offset > in->size || strtab->sh_size > in->size - strtab->sh_offset) return nullptr;
  if (off >= strtab->sh_size) return nullptr;
  const char* base = reinterpret_cast<const char*>(in->data + strtab->sh_offset);
  // Copies are matched by file offset and size rather than by section index, so two headers that
  // describe the same bytes share one copy. A null c.bytes marks a slot that holds no copy.
  for (const ozmo_internal::Copied_strings& c : in->copied_strings)
    if (c.bytes && c.offset == strtab->sh_offset && c.size == strtab->sh_size) base = c.bytes;
  const void* end = memchr(base + off, 0, static_cast<size_t>(strtab->sh_size - off));
  if (!end) return nullptr;
  return base + off;
}

// The names of one string table, for many look-ups in a row: its bytes
// found once (the handle's copy when it has one), and, when the table
// ends with a zero byte, each name taken without looking for its end.
class Name_table {
 public:
  // Every early return leaves size_ at 0, and then at() answers null for any offset. A table that
  // cannot be used needs no separate flag for this reason.
  Name_table(ozmo* ofile, const elf::Shdr* strtab) {
    ozmo_internal* in = ofile->in;
    if (!strtab || strtab->sh_type == elf::SHT_NOBITS) return;
    if (strtab->sh_offset > in->size || strtab->sh_size > in->size - strtab->sh_offset) return;
    base_ = reinterpret_cast<const char*>(in->data + strtab->sh_offset);
    for (const ozmo_internal::Copied_strings& c : in->copied_strings)
      if (c.bytes && c.offset == strtab->sh_offset && c.size == strtab->sh_size) base_ = c.bytes;
    size_ = strtab->sh_size;
    // One look at the last byte settles the matter for the whole table: if it is zero, a string
    // that starts at any offset below size_ ends inside the table, and at() can skip its memchr.
    // Without that closing zero each look-up searches for its own end.
    ended_ = size_ && base_[size_ - 1] == 0;
  }
  // As string_at.
  const char* at(uint64_t off) const {
    if (off >= size_) return nullptr;
    if (!ended_ && !memchr(base_ + off, 0, static_cast<size_t>(size_ - off))) return nullptr;
    return base_ + off;
  }

 private:
  const char* base_ = nullptr;
  uint64_t size_ = 0;
  bool ended_ = false;
};

// Sets arch_info from the machine number of the file header. The class is needed as well because
// one machine number serves both a 64-bit and a 32-bit variant, told apart by elfclass.
void set_arch_from_machine(ozmo* ofile, unsigned machine, int elfclass) {
  ozmo_architecture arch = ozmo_arch_unknown;
  unsigned long mach = 0;
  switch (machine) {
    case elf::EM_ARM: arch = ozmo_arch_arm; break;
    case elf::EM_386: arch = ozmo_arch_i386; mach = ozmo_mach_i386_i386; break;
    case 62: arch = ozmo_arch_i386; mach = elfclass == 64 ? ozmo_mach_x86_64 : ozmo_mach_x64_32; break;
    case 183: arch = ozmo_arch_aarch64; break;
    case elf::EM_PPC: arch = ozmo_arch_powerpc; mach = ozmo_mach_ppc; break;
    case elf::EM_PPC64: arch = ozmo_arch_powerpc; mach = ozmo_mach_ppc64; break;
    case elf::EM_MIPS: arch = ozmo_arch_mips; break;
    case elf::EM_SPARC:
    case elf::EM_SPARC32PLUS:
    case 43: arch = ozmo_arch_sparc; mach = ozmo_mach_sparc_v9; break;
    case elf::EM_S390: arch = ozmo_arch_s390; mach = ozmo_mach_s390_64; break;
    case 191: arch = ozmo_arch_tilegx; break;
    case 243: arch = ozmo_arch_riscv; break;
    case elf::EM_68K: arch = ozmo_arch_m68k; break;
    case elf::EM_SH: arch = ozmo_arch_sh; break;
    case elf::EM_VAX: arch = ozmo_arch_vax; break;
    case 50: arch = ozmo_arch_ia64; break;
    default: break;
  }
  ofile->arch_info = ozmo_lookup_arch(arch, mach);
  // When the look-up has no entry for the chosen pair, the entry for the unknown architecture is
  // asked for instead. A file with an unfamiliar machine number is still recognised.
  if (!ofile->arch_info) ofile->arch_info = ozmo_lookup_arch(ozmo_arch_unknown, 0);
}

// ARM machine from the CPU architecture attribute.
void set_arm_mach_from_attributes(ozmo* ofile) {
  // Refines the plain ARM architecture that set_arch_from_machine chose, so it must run after that
  // call and after the attribute sections have been read. A value outside 1 to 5 leaves mach at 0
  // and the earlier choice in place.
  ozmo_obj_attribute* a = ofile->in->attrs.known[OBJ_ATTR_PROC];
  unsigned long mach = 0;
  switch (a[6].i) {  // Tag_CPU_arch
    case 1: mach = ozmo_mach_arm_4; break;
    case 2: mach = ozmo_mach_arm_4T; break;
    case 3: mach = ozmo_mach_arm_5T; break;
    case 4:
    case 5: mach = ozmo_mach_arm_5TE; break;
    default: break;
  }
  if (mach) ofile->arch_info = ozmo_lookup_arch(ozmo_arch_arm, mach);
}

// The entries of a symbol table as read (index 0 included), without the
// null entry that ends the array.
size_t table_entries(const std::vector<ozmo_symbol*>& table) { return table.empty() ? 0 : table.size() - 1; }

// Holds the reading code once for each pair of class and byte order. The functions are static and
// what they learn is stored in the handle's ozmo_internal. The first entry is object_p, picked by
// recognise from the identification bytes; later calls come through dispatch, which finds the same
// instantiation again from the elfclass and big that read_headers stored.
template <int size, bool big>
struct Reader {
  using R = elf::Records<size, big>;
  using S = elf::Sizes<size>;
  using E = elf::Endian<big>;

  // (*in_room: the section headers were read into header_room)
  static bool read_headers(ozmo* ofile, bool* in_room) {
    // Fills in ehdr, the section header table and the segments. On false the error is set and the
    // table may already point into header_room, which is why object_p clears it.
    ozmo_internal* in = ofile->in;
    if (in->size < S::ehdr) {
      ozmo_set_error(ozmo_error_wrong_format);
      return false;
    }
    in->ehdr = R::ehdr(thread_window().bytes(ofile, in->data, S::ehdr));
    in->is_elf = true;
    in->elfclass = size;
    in->big = big;
    const elf::Ehdr& h = in->ehdr;
    // Held in 64 bits because the sh_size field of header 0 may replace it, and that field is
    // wider than the count in the file header.
    uint64_t shnum = h.e_shnum;
    in->shdrs.clear();
    if (h.e_shoff) {
      if (h.e_shentsize != S::shdr) {
        ozmo_set_error(ozmo_error_wrong_format);
        return false;
      }
      // At least one whole header must lie in the file before the next step, since header 0 is
      // read to learn the count when the file header says 0.
      if (h.e_shoff > in->size || in->size - h.e_shoff < S::shdr) {
        ozmo_set_error(ozmo_error_file_truncated);
        return false;
      }
      // (the first header holds the count only when the file header cannot)
      if (shnum == 0) shnum = R::shdr(thread_window().bytes(ofile, in->data + h.e_shoff, S::shdr)).sh_size;
      // Dividing the bytes left by the header size avoids a product that could wrap. Past this
      // line shnum * S::shdr is no larger than the file, which is what bounds the room and the
      // copy below.
      if (shnum > (in->size - h.e_shoff) / S::shdr) {
        ozmo_set_error(ozmo_error_file_truncated);
        return false;
      }
      const unsigned char* at = in->data + h.e_shoff;
      if (copy_mapped_names && in->bytes && in->bytes->map) {
        // (copied with the names: the pages of the file can go until the
        // link reads its sections; into room of the thread's own while the
        // sections are made, then keep_headers keeps what is read later)
        std::vector<unsigned char>& room = header_room();
        // The room grows but is not shrunk, so a thread that opens many files soon stops
        // allocating. Bytes of an earlier file may remain after the last header; the count given
        // to assign keeps them out of the table.
        if (room.size() < shnum * S::shdr) room.resize(static_cast<size_t>(shnum) * S::shdr);
        copy_input_bytes(ofile, at, shnum * S::shdr, room.data());
        at = room.data();
        *in_room = true;
      }
      in->shdrs.assign(at, static_cast<size_t>(shnum), S::shdr, elf::File_records{size == 64, big});
    }
    // Program headers.
    in->segments.clear();
    if (h.e_phoff && h.e_phnum) {
      // The count is checked by division again, so that the loop below can read each program
      // header without a test of its own.
      if (h.e_phentsize != S::phdr || h.e_phoff > in->size ||
          h.e_phnum > (in->size - h.e_phoff) / S::phdr) {
        ozmo_set_error(ozmo_error_file_truncated);
        return false;
      }
      for (unsigned i = 0; i < h.e_phnum; ++i) {
        Segment seg;
        seg.phdr = R::phdr(in->data + h.e_phoff + i * S::phdr);
        seg.includes_headers = seg.phdr.p_type == elf::PT_LOAD && seg.phdr.p_offset == 0 && seg.phdr.p_filesz >= S::ehdr;
        // True when the segment's file range covers the whole program header table. With e_phoff
        // 52 and 3 headers of 32 bytes the table ends at 148: a segment at offset 0 needs a
        // p_filesz of at least 148.
        seg.includes_phdrs = seg.phdr.p_offset <= h.e_phoff &&
                             seg.phdr.p_offset + seg.phdr.p_filesz >= h.e_phoff + uint64_t(h.e_phnum) * S::phdr;
        in->segments.push_back(seg);
      }
    }
    return true;
  }

  // Derives the canonical flags from the header's type and flags. The name has a say in one flag
  // alone, OZMO_SEC_DEBUGGING, and then just for a section that is not allocated.
  static uint32_t section_flags(const elf::Shdr& s, const char* name) {
    uint32_t f = OZMO_SEC_NO_FLAGS;
    if (s.sh_type != elf::SHT_NOBITS && s.sh_type != elf::SHT_NULL) f |= OZMO_SEC_HAS_CONTENTS;
    if (s.sh_flags & elf::SHF_ALLOC) {
      f |= OZMO_SEC_ALLOC;
      if (s.sh_type != elf::SHT_NOBITS) f |= OZMO_SEC_LOAD;
    }
    if (!(s.sh_flags & elf::SHF_WRITE)) f |= OZMO_SEC_READONLY;
    // Data is what is loaded but not executable. An allocated SHT_NOBITS section, which has no
    // bytes to load, gets OZMO_SEC_ALLOC without OZMO_SEC_LOAD and so is marked neither as data
    // nor, unless executable, as code.
    if (s.sh_flags & elf::SHF_EXECINSTR) f |= OZMO_SEC_CODE;
    else if ((f & OZMO_SEC_LOAD)) f |= OZMO_SEC_DATA;
    if (s.sh_flags & elf::SHF_MERGE) f |= OZMO_SEC_MERGE;
    if (s.sh_flags & elf::SHF_STRINGS) f |= OZMO_SEC_STRINGS;
    if (s.sh_flags & elf::SHF_TLS) f |= OZMO_SEC_THREAD_LOCAL;
    if (s.sh_flags & elf::SHF_EXCLUDE) f |= OZMO_SEC_EXCLUDE;
    if (s.sh_type == elf::SHT_GROUP) f |= OZMO_SEC_GROUP | OZMO_SEC_EXCLUDE;
    if (!(s.sh_flags & elf::SHF_ALLOC) && is_debug_name(name)) f |= OZMO_SEC_DEBUGGING;
    if (s.sh_type == elf::SHT_INIT_ARRAY || s.sh_type == elf::SHT_FINI_ARRAY || s.sh_type == elf::SHT_PREINIT_ARRAY)
      f |= OZMO_SEC_SORT_ENTRIES;
    if (s.sh_flags & 0x20000000u) f |= OZMO_SEC_ELF_PURECODE;  // SHF_ARM_PURECODE
    return f;
  }

  // hdrs: the file's section headers, decoded.
  static bool is_hidden(ozmo* ofile, const std::vector<elf::Shdr>& hdrs, unsigned i) {
    // A hidden header gets no ozmo_section, and its slot in sec_by_index stays null. Later code
    // relies on that null: the second pass of object_p, reloc_count and keep_headers all take it
    // to mean a header without a section. The values shstrndx and symtab_index must be set before
    // the first call.
    ozmo_internal* in = ofile->in;
    const elf::Shdr& s = hdrs[i];
    switch (s.sh_type) {
      case elf::SHT_NULL:
      case elf::SHT_SYMTAB:
      case elf::SHT_SYMTAB_SHNDX:
        return true;
      case elf::SHT_STRTAB:
        // The string tables hidden are the one for section names, unless it is allocated, and the
        // one linked from the symbol table. Others, such as the names of dynamic symbols in a
        // linked file, become ordinary sections.
        if (i == in->shstrndx && !(s.sh_flags & elf::SHF_ALLOC)) return true;
        if (in->symtab_index && hdrs[in->symtab_index].sh_link == i) return true;
        return false;
      case elf::SHT_REL:
      case elf::SHT_RELA:
        // A relocation header is hidden when it is not allocated, uses the static symbol table and
        // names an existing target; its records are then reached through that target. Otherwise,
        // for instance when the file has no symbol table at all, it is shown as a section with
        // contents.
        return !(s.sh_flags & elf::SHF_ALLOC) && in->symtab_index && s.sh_link == in->symtab_index &&
               s.sh_info > 0 && s.sh_info < hdrs.size();
      default:
        return false;
    }
  }

  // Recognises the file and builds its sections, in passes whose order matters: headers, table
  // indexes, copied names, section records, the links between them, segments, then file flags,
  // architecture, attributes and compression. Returns the target, or null with the error set. Odd
  // headers do not stop it; they are noted as a fault for elf_check_section_headers to report.
  static const ozmo_target* object_p(ozmo* ofile, bool core) {
    ozmo_internal* in = ofile->in;
    bool in_room = false;
    if (!read_headers(ofile, &in_room)) {
      // The table may point into header_room, which the thread's next file will overwrite. It must
      // not survive a failure, here or at the test of the file type below.
      in->shdrs.clear();
      return nullptr;
    }
    const elf::Ehdr& h = in->ehdr;
    // The core probe accepts ET_CORE and nothing else, and the object probe accepts the other
    // three types, so one file cannot be recognised by both.
    if ((core != (h.e_type == elf::ET_CORE)) ||
        (!core && h.e_type != elf::ET_REL && h.e_type != elf::ET_EXEC && h.e_type != elf::ET_DYN)) {
      in->shdrs.clear();
      ozmo_set_error(ozmo_error_wrong_format);
      return nullptr;
    }
    // The headers decoded once for the passes below (the table keeps only
    // their bytes), in scratch room each thread keeps.
    static thread_local std::vector<elf::Shdr> hdrs;
    // The vector is shared by all files this thread reads with the same instantiation. Resizing it
    // to this file's count before the loop makes hdrs.size() the valid bound for each index test
    // below.
    hdrs.resize(in->shdrs.size());
    for (unsigned i = 0; i < hdrs.size(); ++i) hdrs[i] = R::shdr(in->shdrs.bytes(i));
    unsigned shstrndx = h.e_shstrndx;
    // An index too large for the file header's field is stored in sh_link of header 0, with
    // SHN_XINDEX left in the field as a marker.
    if (shstrndx == SHN_XINDEX && !hdrs.empty()) shstrndx = hdrs[0].sh_link;
    in->shstrndx = shstrndx;
    in->header_fault = ozmo_internal::no_fault;
    // Keeps the first fault and drops later ones, so the message a user sees concerns the earliest
    // problem found. The third argument is used for a bad name alone, where it carries the name's
    // offset.
    auto fault = [in](ozmo_internal::Header_fault f, unsigned index, unsigned name = 0) {
      if (in->header_fault != ozmo_internal::no_fault) return;
      in->header_fault = f;
      in->fault_index = index;
      in->fault_name = name;
    };
    // For this fault the index field holds the type of the wrong section instead of its number, or
    // 0 when the index lies outside the table. That is the value the message in
    // elf_check_section_headers prints.
    if (shstrndx && (shstrndx >= hdrs.size() || hdrs[shstrndx].sh_type != elf::SHT_STRTAB))
      fault(ozmo_internal::names_not_strtab, shstrndx < hdrs.size() ? unsigned(hdrs[shstrndx].sh_type) : 0u);
    in->symtab_index = in->dynsym_index = 0;
    for (unsigned i = 1; i < hdrs.size(); ++i) {
      // The first table of each type is the one used. Header 0 is reserved, so the loop starts at
      // 1 and an index of 0 can mean that there is no such table.
      if (hdrs[i].sh_type == elf::SHT_SYMTAB && !in->symtab_index) in->symtab_index = i;
      if (hdrs[i].sh_type == elf::SHT_DYNSYM && !in->dynsym_index) in->dynsym_index = i;
    }
    // (the section names from the copy too, where the names are copied)
    copy_string_tables(ofile);
    const Name_table section_names(ofile, shstrndx && shstrndx < hdrs.size() ? &hdrs[shstrndx] : nullptr);
    // Everything but these bits is dropped, since the file flags are worked out afresh below and
    // must not mix with those left by an earlier attempt on the same handle.
    uint32_t saved = ofile->flags & (OZMO_FLAGS_SAVED | OZMO_IN_MEMORY);
    ofile->flags = saved;
    in->sec_by_index.assign(hdrs.size(), nullptr);
    in->warning_sections = false;
    bool has_relocs = false;
    for (unsigned i = 1; i < hdrs.size(); ++i) {
      const elf::Shdr& s = hdrs[i];
      if (is_hidden(ofile, hdrs, i)) {
        // Counts hidden relocation headers, those whose records belong to another section.
        // Relocation headers shown as sections do not lead to HAS_RELOC.
        if (s.sh_type == elf::SHT_REL || s.sh_type == elf::SHT_RELA) has_relocs = true;
        continue;
      }
      // The name stays where it is in the file's bytes, which live as long
      // as the handle.
      const char* name = section_names.at(s.sh_name);
      // A bad name does not cost the file its section. The section stays under a placeholder name,
      // so that indexes from other headers still find it, and the fault is noted.
      if (!name) {
        fault(ozmo_internal::bad_name, i, s.sh_name);
        name = "<corrupt>";
      }
      ozmo_section* sec = new_section(ofile, name, section_flags(s, name));
      // The load address starts equal to the virtual address. The pass over the segments replaces
      // it for sections that a PT_LOAD segment holds.
      sec->vma = sec->lma = s.sh_addr;
      sec->size = s.sh_size;
      sec->filepos = s.sh_offset;
      sec->align_log2 = log2_align(s.sh_addralign);
      sec->entsize = s.sh_entsize;
      sec->elf.sh_type = s.sh_type;
      sec->elf.sh_flags = s.sh_flags;
      sec->elf.sh_link = s.sh_link;
      sec->elf.sh_info = s.sh_info;
      sec->elf.sh_entsize = s.sh_entsize;
      sec->elf.this_idx = i;
      if (starts_with(name, ".zov.warning.")) in->warning_sections = true;
      // (contents beyond the end of the file: the section stays, reading it fails)
      if (s.sh_type != elf::SHT_NOBITS && (sec->flags & OZMO_SEC_HAS_CONTENTS) &&
          (s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset))
        fault(ozmo_internal::out_of_file, i);
      in->sec_by_index[i] = sec;
    }
    // Relocation flags, link targets, groups.
    for (unsigned i = 1; i < hdrs.size(); ++i) {
      // This needs a loop of its own: sh_link and sh_info may name a section with a higher index,
      // whose record did not exist yet while the first loop was running.
      const elf::Shdr& s = hdrs[i];
      if ((s.sh_type == elf::SHT_REL || s.sh_type == elf::SHT_RELA) && !in->sec_by_index[i] && s.sh_info &&
          s.sh_info < hdrs.size()) {
        // The target remembers the index of its relocation header, which is where reloc_count
        // starts from. When two hidden headers name one target, the higher index is the one that
        // stays.
        if (ozmo_section* t = in->sec_by_index[s.sh_info]) {
          t->flags |= OZMO_SEC_RELOC;
          t->rel_idx = i;
        }
      }
      ozmo_section* sec = in->sec_by_index[i];
      if (!sec) continue;
      if (s.sh_link && s.sh_link < in->sec_by_index.size()) sec->elf.linked_to = in->sec_by_index[s.sh_link];
      if ((s.sh_flags & elf::SHF_INFO_LINK) && s.sh_info && s.sh_info < in->sec_by_index.size())
        set_info_target(sec, in->sec_by_index[s.sh_info]);
      if (s.sh_type == elf::SHT_GROUP) read_group(ofile, sec, s);
    }
    // Load addresses from the program headers.
    for (Segment& seg : in->segments) {
      for (ozmo_section* sec = ofile->sections; sec; sec = sec->next) {
        const elf::Shdr s = in->shdrs[sec->elf.this_idx];
        if (!(s.sh_flags & elf::SHF_ALLOC) && seg.phdr.p_type == elf::PT_LOAD) continue;
        const elf::Phdr& ph = seg.phdr;
        // Within [start, start + room): a sized section fits wholly, an empty one starts inside.
        auto fits = [](uint64_t at, uint64_t len, uint64_t start, uint64_t room) {
          // For a range that starts at 0x1000 with room 0x100, a section of 0x10 bytes fits at
          // 0x10f0 but not at 0x10f1. An empty one fits at 0x10ff but not at 0x1100, so that it is
          // not counted in the segment that ends where it begins. Working with differences keeps
          // the sums from wrapping.
          if (at < start || at - start > room) return false;
          return len ? len <= room - (at - start) : at - start < room;
        };
        bool in_seg;
        if (s.sh_flags & elf::SHF_ALLOC) {
          // A zero-filled thread-local section takes no room in the memory image of the loaded
          // segments; its address range may overlap that of the sections after it. It is therefore
          // matched with the PT_TLS segment alone.
          bool tls_bss = (s.sh_flags & elf::SHF_TLS) && s.sh_type == elf::SHT_NOBITS && ph.p_type != elf::PT_TLS;
          in_seg = !tls_bss && fits(s.sh_addr, s.sh_size, ph.p_vaddr, ph.p_memsz);
          // A section with bytes must match by file offset as well as by address. The room is at
          // least 1 so that an empty section at the start of a segment without file bytes still
          // counts as inside: its distance 0 is below 1, but would not be below 0.
          if (in_seg && s.sh_type != elf::SHT_NOBITS)
            in_seg = fits(s.sh_offset, s.sh_size, ph.p_offset, std::max<uint64_t>(ph.p_filesz, 1));
        } else {
          // Sections that are not allocated have no address to compare, so they are matched by
          // their place in the file, and they need at least one byte there. PT_LOAD segments were
          // ruled out for them above.
          in_seg = s.sh_type != elf::SHT_NOBITS && s.sh_size && fits(s.sh_offset, s.sh_size, ph.p_offset, ph.p_filesz);
        }
        if (!in_seg) continue;
        seg.sections.push_back(sec);
        // Keeps the section's distance from the start of the segment: with p_vaddr 0x8000 and
        // p_paddr 0x100000, a section at 0x8400 gets load address 0x100400.
        if (seg.phdr.p_type == elf::PT_LOAD) sec->lma = seg.phdr.p_paddr + (s.sh_addr - seg.phdr.p_vaddr);
      }
    }
    // Must come after the loop over the segments, which looks up a header by each section's
    // this_idx. The sections made here have no header, and they are put into their segment's list
    // by make_core_sections itself.
    if (core) make_core_sections(ofile);
    // File flags.
    if (h.e_type == elf::ET_REL && has_relocs) ofile->flags |= HAS_RELOC;
    if (h.e_type == elf::ET_EXEC) ofile->flags |= EXEC_P;
    if (h.e_type == elf::ET_DYN) ofile->flags |= DYNAMIC;
    if ((h.e_type == elf::ET_EXEC || h.e_type == elf::ET_DYN) && !in->segments.empty()) ofile->flags |= D_PAGED;
    // Entry 0 of a symbol table is a reserved null entry, so a table with a single entry holds no
    // symbols. The dynamic table counts towards HAS_SYMS when the file has no static one.
    if (in->symtab_index && in->shdrs[in->symtab_index].sh_size / S::sym > 1) ofile->flags |= HAS_SYMS;
    if (!in->symtab_index && in->dynsym_index && in->shdrs[in->dynsym_index].sh_size / S::sym > 1)
      ofile->flags |= HAS_SYMS;
    for (ozmo_section* sec = ofile->sections; sec; sec = sec->next)
      if (sec->flags & OZMO_SEC_DEBUGGING) ofile->flags |= HAS_DEBUG;
    ofile->start_address = h.e_entry;
    set_arch_from_machine(ofile, h.e_machine, size);
    // Attributes.
    for (ozmo_section* sec = ofile->sections; sec; sec = sec->next) {
      if (sec->elf.sh_type == elf::SHT_ARM_ATTRIBUTES || sec->elf.sh_type == elf::SHT_ZOV_ATTRIBUTES) {
        const unsigned char* p;
        uint64_t n;
        if (raw_section_bytes(ofile, sec, &p, &n) && p) read_attributes(ofile, thread_window().bytes(ofile, p, n, n), n);
      }
    }
    // The attributes must have been read by now, and the machine number already turned into an
    // architecture, as this narrows that result.
    if (h.e_machine == elf::EM_ARM) set_arm_mach_from_attributes(ofile);
    // Compressed sections.
    for (ozmo_section* sec = ofile->sections; sec; sec = sec->next) {
      if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) continue;
      // Only these two forms can be compressed; the others are not read.
      if (!(sec->elf.sh_flags & elf::SHF_COMPRESSED) && !starts_with(sec->name, ".zdebug")) continue;
      int hdr;
      ozmo_size usize;
      unsigned align;
      // Failing to find a compression header is a fault only where the section flag promises one.
      // A section that merely has a .zdebug name is then left as plain bytes.
      if (!ozmo_is_section_compressed_with_header(ofile, sec, &hdr, &usize, &align)) {
        if (sec->elf.sh_flags & elf::SHF_COMPRESSED) fault(ozmo_internal::no_compression_header, sec->elf.this_idx);
      } else {
        if (ofile->flags & OZMO_DECOMPRESS) {
          // The size in the file has to be saved before the next line overwrites it with the
          // expanded size; raw_section_bytes needs the first and readers of the section the
          // second. Without OZMO_DECOMPRESS the section keeps its compressed size and is read as
          // it lies.
          ozmo_set_section_raw_size(sec, sec->size);
          sec->size = usize;
          sec->compress_status = (sec->elf.sh_flags & elf::SHF_COMPRESSED) ? DECOMPRESS_SECTION_GABI
                                                                            : DECOMPRESS_SECTION_ZLIB;
        }
      }
    }
    // Comes last because it may leave a table that lacks the headers of ordinary sections, while
    // the passes above look up any header by index.
    if (in_room) keep_headers(ofile);
    ozmo_set_error(ozmo_error_none);
    return elf_target_for(size, big, h.e_machine);
  }

  // Of section headers read into header_room, what is read once the
  // file's sections are made, in the handle's memory: of a relocatable
  // file without dynamic symbols, what the headers of the sections that
  // have no record give (its symbol table and names, its relocation
  // sections: what its symbols and relocations are read from); else, or
  // when one of those has a field too wide to keep, every header.
  static void keep_headers(ozmo* ofile) {
    // Moves the headers out of the thread's room, in one of two forms. The first loop both counts
    // the headers to keep and finds out whether the short form can hold them; the short form
    // stores offset, size and entry size in 32 bits, so a symbol table beyond 4 GiB in the file
    // forces the full copy.
    ozmo_internal* in = ofile->in;
    using Kept = Shdr_table::Kept;
    const size_t count = in->shdrs.size();
    const unsigned char* room = header_room().data();
    size_t n = 0;
    bool narrow = in->ehdr.e_type == elf::ET_REL && !in->dynsym_index;
    for (size_t i = 0; i < count && narrow; ++i) {
      // A header whose section has a record can be left out, since object_p has copied its fields
      // into that record.
      if (in->sec_by_index[i]) continue;
      const elf::Shdr s = R::shdr(room + i * S::shdr);
      narrow = s.sh_offset <= UINT32_MAX && s.sh_size <= UINT32_MAX && s.sh_entsize <= UINT32_MAX;
      ++n;
    }
    if (!narrow) {
      auto* copy = static_cast<unsigned char*>(pool_alloc(ofile, count * S::shdr));
      memcpy(copy, room, count * S::shdr);
      in->shdrs.assign(copy, count, S::shdr, elf::File_records{size == 64, big});
      return;
    }
    // The count n comes from the same test on sec_by_index as the loop below uses, so k ends at
    // exactly n. Both tests must change together.
    auto* kept = static_cast<Kept*>(pool_alloc(ofile, n * sizeof(Kept)));
    for (size_t i = 0, k = 0; i < count; ++i) {
      if (in->sec_by_index[i]) continue;
      const elf::Shdr s = R::shdr(room + i * S::shdr);
      kept[k++] = Kept{static_cast<uint32_t>(i), s.sh_type, s.sh_link, s.sh_info, static_cast<uint32_t>(s.sh_offset),
                       static_cast<uint32_t>(s.sh_size), static_cast<uint32_t>(s.sh_entsize)};
    }
    in->shdrs.keep_only(kept, n);
  }

  // Of a mapped file, the string tables the names come from (one table may
  // serve both sections and symbols).
  static void copy_string_tables(ozmo* ofile) {
    // Earlier copies are forgotten first, so a handle read again does not match old ones. When
    // names are not to be copied the slots stay empty, and string_at and Name_table read the
    // file's bytes directly.
    ozmo_internal* in = ofile->in;
    for (ozmo_internal::Copied_strings& c : in->copied_strings) c = {};
    if (!copy_mapped_names || !in->bytes || !in->bytes->map) return;
    auto linked = [in](unsigned i) { return i && i < in->shdrs.size() ? unsigned(in->shdrs[i].sh_link) : 0u; };
    const unsigned tables[] = {in->shstrndx, linked(in->symtab_index), linked(in->dynsym_index)};
    size_t n = 0;
    for (unsigned t : tables) {
      if (!t || t >= in->shdrs.size()) continue;
      const elf::Shdr s = in->shdrs[t];
      // A table that is empty or reaches outside the file is not copied. The look-ups make the
      // same range test themselves and answer null for it.
      if (s.sh_type == elf::SHT_NOBITS || !s.sh_size || s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset)
        continue;
      // One table can serve two purposes; it is then found among the copies already made, by
      // offset and size, and not copied a second time.
      bool have = false;
      for (size_t k = 0; k < n; ++k)
        have = have || (in->copied_strings[k].offset == s.sh_offset && in->copied_strings[k].size == s.sh_size);
      if (have) continue;
      char* bytes = static_cast<char*>(pool_alloc(ofile, static_cast<size_t>(s.sh_size)));
      copy_input_bytes(ofile, in->data + s.sh_offset, s.sh_size, reinterpret_cast<unsigned char*>(bytes));
      in->copied_strings[n++] = {s.sh_offset, s.sh_size, bytes};
    }
  }

  static void read_group(ozmo* ofile, ozmo_section* sec, const elf::Shdr& s) {
    // Names a group and links its members. It needs sec_by_index complete, as both the signature
    // and the members are found through it, so it runs in the second pass of object_p.
    ozmo_internal* in = ofile->in;
    // The signature: symbol sh_info of symbol table sh_link.
    const char* sig = nullptr;
    if (s.sh_link < in->shdrs.size() && in->shdrs[s.sh_link].sh_type == elf::SHT_SYMTAB) {
      const elf::Shdr st = in->shdrs[s.sh_link];
      uint64_t off = st.sh_offset + uint64_t(s.sh_info) * S::sym;
      if (st.sh_offset <= in->size && off + S::sym <= in->size && s.sh_info < st.sh_size / S::sym) {
        elf::Sym y = R::sym(thread_window().bytes(ofile, in->data + off, S::sym));
        elf::Shdr strs_buf;
        const elf::Shdr* strs = in->shdrs.get(st.sh_link, &strs_buf);
        sig = string_at(ofile, strs, y.st_name);
        // A group may be signed by a section symbol, which usually has an empty name of its own.
        // The name of the section it stands for is used then.
        if (sig && !*sig && elf::elf_st_type(y.st_info) == elf::STT_SECTION && y.st_shndx < in->sec_by_index.size() &&
            in->sec_by_index[y.st_shndx])
          sig = in->sec_by_index[y.st_shndx]->name;
      }
    }
    // A signature that cannot be found becomes an empty name and not a null one, and the members
    // are still linked.
    if (!sig) sig = "";
    ozmo_section_group_of(sec)->group_name = pool_strdup(ofile, sig, strlen(sig));
    const unsigned char* p;
    uint64_t n;
    if (!raw_section_bytes(ofile, sec, &p, &n) || !p || n < 4) return;
    p = thread_window().bytes(ofile, p, n);
    ozmo_section* last = sec;
    // The first word of a group holds its flags, so the members start at byte 4: 12 bytes of
    // contents give two members, at 4 and 8. Bytes at the end that do not fill a word are ignored.
    for (uint64_t off = 4; off + 4 <= n; off += 4) {
      uint32_t idx = E::r32(p + off);
      // Members without a section record are passed over. A group commonly lists the relocation
      // sections of its members, and those are hidden.
      if (idx >= in->sec_by_index.size() || !in->sec_by_index[idx]) continue;
      ozmo_section* m = in->sec_by_index[idx];
      ozmo_section_group_of(m)->group_name = ozmo_section_group_name(sec);
      // The chain starts at the group section itself and runs through the members in the order
      // listed. Starting last at sec is what links the first member.
      ozmo_section_group_of(last)->next_in_group = m;
      last = m;
    }
  }

  // Makes a section for each PT_LOAD and PT_NOTE segment of a core file. The number n advances for
  // segments of other types too, so that a name carries the index of its program header: a note,
  // some other type and a load give note0 and load2.
  static void make_core_sections(ozmo* ofile) {
    ozmo_internal* in = ofile->in;
    unsigned n = 0;
    for (Segment& seg : in->segments) {
      const elf::Phdr& ph = seg.phdr;
      char buf[32];
      if (ph.p_type == elf::PT_LOAD)
        snprintf(buf, sizeof buf, "load%u", n);
      else if (ph.p_type == elf::PT_NOTE)
        snprintf(buf, sizeof buf, "note%u", n);
      else {
        ++n;
        continue;
      }
      ++n;
      uint32_t f = ph.p_filesz ? uint32_t(OZMO_SEC_HAS_CONTENTS) : 0u;
      if (ph.p_type == elf::PT_LOAD) {
        f |= OZMO_SEC_ALLOC;
        if (ph.p_filesz) f |= OZMO_SEC_LOAD;
        if (!(ph.p_flags & elf::PF_W)) f |= OZMO_SEC_READONLY;
        if (ph.p_flags & elf::PF_X) f |= OZMO_SEC_CODE;
        else f |= OZMO_SEC_DATA;
      } else {
        f |= OZMO_SEC_READONLY;
      }
      // The name is built in a buffer on the stack, so the section is given a copy in the handle's
      // memory.
      ozmo_section* sec = new_section(ofile, pool_strdup(ofile, buf, strlen(buf)), f);
      sec->vma = ph.p_vaddr;
      sec->lma = ph.p_paddr;
      sec->size = ph.p_type == elf::PT_LOAD ? ph.p_memsz : ph.p_filesz;
      // A segment with fewer bytes in the file than in memory is shown with the bytes it has:
      // p_filesz 0x1000 and p_memsz 0x3000 give 0x1000. With no bytes in the file it gets the full
      // 0x3000 and, below, the type SHT_NOBITS.
      if (ph.p_type == elf::PT_LOAD && ph.p_filesz < ph.p_memsz) sec->size = ph.p_filesz ? ph.p_filesz : ph.p_memsz;
      sec->filepos = ph.p_offset;
      sec->align_log2 = log2_align(ph.p_align);
      sec->elf.sh_type = ph.p_type == elf::PT_NOTE ? elf::SHT_NOTE : ph.p_filesz ? elf::SHT_PROGBITS : elf::SHT_NOBITS;
      // The segment holds its section, so that a copy puts the bytes back in place.
      seg.sections.push_back(sec);
      if (ph.p_type == elf::PT_NOTE) read_core_notes(ofile, ph);
    }
  }

  static void read_core_notes(ozmo* ofile, const elf::Phdr& ph) {
    ozmo_internal* in = ofile->in;
    if (ph.p_offset > in->size || ph.p_filesz > in->size - ph.p_offset) return;
    const unsigned char* p = in->data + ph.p_offset;
    uint64_t n = ph.p_filesz, off = 0;
    // Each note is a header of three words, then the name and the descriptor, each padded to 4
    // bytes. A name of 5 bytes takes 8, which puts the descriptor 20 bytes after the start of the
    // note. A descriptor that would run past the segment ends the walk.
    while (off + 12 <= n) {
      uint32_t namesz = E::r32(p + off), descsz = E::r32(p + off + 4), type = E::r32(p + off + 8);
      uint64_t name_off = off + 12;
      uint64_t desc_off = name_off + ((uint64_t(namesz) + 3) & ~uint64_t(3));
      uint64_t next = desc_off + ((uint64_t(descsz) + 3) & ~uint64_t(3));
      if (desc_off > n || descsz > n - desc_off) break;
      const unsigned char* d = p + desc_off;
      if (type == elf::NT_PRPSINFO && descsz >= 96) {
        // The arguments are the last 80 bytes of the descriptor, found from its end so that the
        // fields before them need not be known for each class. They may fill the room without a
        // zero byte, hence strnlen; spaces at the end are then dropped.
        const char* args = reinterpret_cast<const char*>(d + descsz - 80);
        size_t len = strnlen(args, 80);
        while (len && args[len - 1] == ' ') --len;
        in->failing_command.assign(args, len);
      } else if (type == elf::NT_PRSTATUS && descsz >= 28) {
        in->failing_signal = E::r16(d + 12);
        in->core_pid = static_cast<int>(E::r32(d + (size == 32 ? 24 : 32)));
      }
      if (next <= off) break;
      off = next;
    }
  }

  static bool read_symbols(ozmo* ofile, bool dynamic) {
    // Reads a symbol table once and answers from the kept one afterwards; done is set on success
    // alone, so a failed read gives its error again on the next call. Relocations hold the
    // addresses of slots in the finished vector, so it must not be resized after this.
    ozmo_internal* in = ofile->in;
    std::vector<ozmo_symbol*>& out = dynamic ? in->dynsymtab : in->symtab;
    bool& done = dynamic ? in->dynsyms_read : in->syms_read;
    if (done) return true;
    unsigned idx = dynamic ? in->dynsym_index : in->symtab_index;
    out.clear();
    if (!idx) {
      done = true;
      return true;
    }
    const elf::Shdr st = in->shdrs[idx];
    if (st.sh_offset > in->size || st.sh_size > in->size - st.sh_offset) {
      ozmo_set_error(ozmo_error_file_truncated);
      return false;
    }
    // The count includes the null entry 0, and a partial record at the end of the section is
    // dropped by the division.
    uint64_t count = st.sh_size / S::sym;
    elf::Shdr strs_buf;
    const Name_table names(ofile, in->shdrs.get(st.sh_link, &strs_buf));
    // Extended section indexes.
    const unsigned char* shndx = nullptr;
    uint64_t shndx_count = 0;
    // The extended indexes are in a separate section that names this symbol table through sh_link.
    // It has one 4-byte entry for each symbol, at the same position as the symbol.
    in->shdrs.each([&](size_t, const elf::Shdr& x) {
      if (x.sh_type == elf::SHT_SYMTAB_SHNDX && x.sh_link == idx && x.sh_offset <= in->size &&
          x.sh_size <= in->size - x.sh_offset) {
        shndx = in->data + x.sh_offset;
        shndx_count = x.sh_size / 4;
      }
    });
    // Versions of dynamic symbols.
    const unsigned char* versym = nullptr;
    std::vector<const char*> version_names;
    if (dynamic) read_versions(ofile, count, &versym, &version_names);
    // (A null entry past the last, so that the symbols from index 1 on are
    // a null-ended array a link can take as it is.)
    out.assign(static_cast<size_t>(count) + 1, nullptr);
    bool arm = in->ehdr.e_machine == elf::EM_ARM;
    bool rel = in->ehdr.e_type == elf::ET_REL;
    // Entry 0 is not a symbol and gets no record, so symbol i lies at block[i - 1], while in the
    // table it keeps its own index i and slot 0 stays null.
    ozmo_symbol* block = count > 1 ? static_cast<ozmo_symbol*>(pool_alloc(ofile, sizeof(ozmo_symbol) * (count - 1))) : nullptr;
    if (block) prefer_large_pages(block, sizeof(ozmo_symbol) * (count - 1));
    const unsigned char* records = thread_window().bytes(ofile, in->data + st.sh_offset, count * S::sym);
    for (uint64_t i = 1; i < count; ++i) {
      elf::Sym y = R::sym(records + i * S::sym);
      ozmo_symbol* s = &block[i - 1];
      s->the_file = ofile;
      const char* name = names.at(y.st_name);
      s->name = name ? name : "<corrupt>";
      s->elf.st_info = y.st_info;
      s->elf.st_other = y.st_other;
      s->elf.st_shndx = y.st_shndx;
      s->elf.size = y.st_size;
      unsigned sh = y.st_shndx;
      bool extended = sh == SHN_XINDEX;
      // With SHN_XINDEX the true index comes from the parallel table. When that table is missing
      // or too short the index becomes 0, which has no section, and the symbol ends up in the
      // absolute section.
      if (extended) sh = shndx && i < shndx_count ? unsigned(E::r32(shndx + i * 4)) : 0u;
      s->elf.st_shndx = sh;
      unsigned type = elf::elf_st_type(y.st_info), bind = elf::elf_st_bind(y.st_info);
      // The reserved values count only when read from the symbol itself. An index taken from the
      // extended table can be 0xfff1 or 0xfff2 and mean a real section of a file with very many of
      // them.
      if (sh == SHN_UNDEF && !extended)
        s->section = ozmo_und_section_ptr;
      else if (sh == SHN_ABS && !extended)
        s->section = ozmo_abs_section_ptr;
      else if (sh == SHN_COMMON && !extended)
        s->section = ozmo_com_section_ptr;
      else if (sh < in->sec_by_index.size() && in->sec_by_index[sh])
        s->section = in->sec_by_index[sh];
      else
        s->section = ozmo_abs_section_ptr;
      uint64_t value = y.st_value;
      // In an ARM file the lowest bit of a function's address marks Thumb code and is not part of
      // the address: 0x8001 becomes 0x8000, and the mark is kept in target_internal.
      if (arm && (type == elf::STT_FUNC || type == elf::STT_ZOV_IFUNC) && (value & 1)) {
        value &= ~uint64_t(1);
        s->elf.target_internal = 1;
      }
      if (s->section == ozmo_com_section_ptr) {
        // A common symbol has no place yet. ELF puts its alignment in st_value, and the canonical
        // form wants its size as the value, so the two fields change roles here.
        s->value = y.st_size;
        ozmo_set_symbol_common_alignment(s, y.st_value);
      } else if (!rel && !ozmo_is_const_section(s->section)) {
        // In a linked file st_value is an address, while a canonical value is relative to the
        // section: 0x8010 in a section at 0x8000 becomes 0x10. In a relocatable file it is already
        // relative and is kept.
        s->value = value - s->section->vma;
      } else {
        s->value = value;
      }
      uint32_t f = 0;
      if (bind == elf::STB_LOCAL) f |= OZMO_SYM_LOCAL;
      else if (bind == elf::STB_GLOBAL) {
        // An undefined or common global gets neither the local nor the global flag; its section
        // tells what it is.
        if (!ozmo_is_und_section(s->section) && !ozmo_is_com_section(s->section)) f |= OZMO_SYM_GLOBAL;
      } else if (bind == elf::STB_WEAK) f |= OZMO_SYM_WEAK;
      else if (bind == elf::STB_ZOV_UNIQUE) f |= OZMO_SYM_GLOBAL | OZMO_SYM_ZOV_UNIQUE;
      switch (type) {
        case elf::STT_SECTION:
          f |= OZMO_SYM_SECTION_SYM | OZMO_SYM_DEBUGGING;
          if (!*s->name && !ozmo_is_const_section(s->section)) s->name = s->section->name;
          break;
        case elf::STT_FILE: f |= OZMO_SYM_FILE | OZMO_SYM_DEBUGGING; break;
        case elf::STT_FUNC: f |= OZMO_SYM_FUNCTION; break;
        case elf::STT_OBJECT:
        case elf::STT_COMMON: f |= OZMO_SYM_OBJECT; break;
        case elf::STT_TLS: f |= OZMO_SYM_THREAD_LOCAL; break;
        case elf::STT_ZOV_IFUNC: f |= OZMO_SYM_ZOV_INDIRECT_FUNCTION | OZMO_SYM_FUNCTION; break;
        default: break;
      }
      if (dynamic) f |= OZMO_SYM_DYNAMIC;
      if (!ozmo_is_const_section(s->section) && (s->section->flags & OZMO_SEC_DEBUGGING) && type != elf::STT_SECTION)
        f |= OZMO_SYM_DEBUGGING;
      s->flags = f;
      // The version word joins an index and a hidden bit: 0x8002 is index 2, hidden. Indexes 0 and
      // 1 are reserved for local and global symbols without a version name, so names are looked up
      // from 2 on.
      if (versym && i * 2 + 2 <= count * 2) {
        uint16_t v = E::r16(versym + i * 2);
        s->elf.version_index = v & elf::VERSYM_VERSION;
        s->elf.version_hidden = (v & elf::VERSYM_HIDDEN) != 0;
        if ((v & elf::VERSYM_VERSION) > 1 && (v & elf::VERSYM_VERSION) < version_names.size())
          ozmo_set_symbol_version(s, version_names[v & elf::VERSYM_VERSION]);
      }
      out[i] = s;
    }
    done = true;
    return true;
  }

  static void read_versions(ozmo* ofile, uint64_t count, const unsigned char** versym,
                            std::vector<const char*>* names) {
    // Collects the names of versions by index. Definitions and needs fill the same vector because
    // they share one numbering, which is also the one the symbols' version words use.
    ozmo_internal* in = ofile->in;
    for (unsigned i = 1; i < in->shdrs.size(); ++i) {
      const elf::Shdr s = in->shdrs[i];
      if (s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset) continue;
      const unsigned char* p = in->data + s.sh_offset;
      elf::Shdr strs_buf;
      const elf::Shdr* strs = in->shdrs.get(s.sh_link, &strs_buf);
      // The table is taken only if it has a 2-byte entry for each of the count symbols, so
      // read_symbols can index it by symbol number.
      if (s.sh_type == elf::SHT_ZOV_versym && s.sh_size >= count * 2) {
        *versym = p;
      } else if (s.sh_type == elf::SHT_ZOV_verdef) {
        uint64_t off = 0;
        // Records are chained by relative offsets taken from the file. Each is tested against the
        // section's size before it is read, and the limit on k ends a chain that is unreasonably
        // long; a next of 0 ends it normally.
        for (unsigned k = 0; k < 4096 && off + 20 <= s.sh_size; ++k) {
          uint16_t ndx = E::r16(p + off + 4), cnt = E::r16(p + off + 6);
          uint32_t aux = E::r32(p + off + 12), next = E::r32(p + off + 16);
          if (cnt && off + aux + 8 <= s.sh_size) {
            // The first auxiliary entry holds the name of the version itself. Any that follow name
            // the versions it inherits from and are not needed.
            const char* n = string_at(ofile, strs, E::r32(p + off + aux));
            if (n && ndx < 0x8000) {
              // The vector grows to the highest index seen, and indexes no record names stay null.
              // The test below 0x8000 keeps the hidden bit out and bounds the growth.
              if (names->size() <= ndx) names->resize(ndx + 1u, nullptr);
              (*names)[ndx] = n;
            }
          }
          if (!next) break;
          off += next;
        }
      } else if (s.sh_type == elf::SHT_ZOV_verneed) {
        uint64_t off = 0;
        for (unsigned k = 0; k < 4096 && off + 16 <= s.sh_size; ++k) {
          uint16_t cnt = E::r16(p + off + 2);
          uint32_t aux = E::r32(p + off + 8), next = E::r32(p + off + 12);
          uint64_t a = off + aux;
          for (unsigned j = 0; j < cnt && a + 16 <= s.sh_size; ++j) {
            uint16_t other = E::r16(p + a + 6);
            const char* n = string_at(ofile, strs, E::r32(p + a + 8));
            if (n && other < 0x8000) {
              if (names->size() <= other) names->resize(other + 1u, nullptr);
              (*names)[other] = n;
            }
            uint32_t an = E::r32(p + a + 12);
            if (!an) break;
            a += an;
          }
          if (!next) break;
          off += next;
        }
      }
    }
  }

  // (with its header in *header when there is one)
  static long reloc_count(ozmo* ofile, ozmo_section* sec, unsigned* rel_idx, elf::Shdr* header = nullptr) {
    // Counts the relocations of one section and gives the index of their header: 0 when it has
    // none, -1 with the error set when the records lie outside the file. A positive answer means
    // that the whole range was checked, so callers can read that many records without more tests.
    ozmo_internal* in = ofile->in;
    *rel_idx = 0;
    if (!sec->elf.this_idx || !in->is_elf || sec->owner != ofile) return 0;
    // The relocation section found when the file was recognised.
    if (unsigned i = sec->rel_idx; i && i < in->shdrs.size()) {
      const elf::Shdr s = in->shdrs[i];
      if (header) *header = s;
      // The remembered index is not taken on its word: the header must still be of a relocation
      // type, be hidden, and name this very section as its target.
      if ((s.sh_type == elf::SHT_REL || s.sh_type == elf::SHT_RELA) && !in->sec_by_index[i] &&
          s.sh_info == sec->elf.this_idx) {
        unsigned ent = s.sh_type == elf::SHT_REL ? S::rel : S::rela;
        if (s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset) {
          ozmo_set_error(ozmo_error_file_truncated);
          return -1;
        }
        *rel_idx = i;
        return static_cast<long>(s.sh_size / ent);
      }
    }
    return 0;
  }

  // Relocation sections that apply against the dynamic symbols.
  static long dynamic_reloc_count(ozmo* ofile) {
    // Adds up the records of all relocation sections linked to the dynamic symbol table. The loop
    // in canonicalize_dynamic_reloc selects by the same test and reads without checking ranges
    // again, so it has to run after this count has succeeded.
    ozmo_internal* in = ofile->in;
    if (!in->dynsym_index) {
      ozmo_set_error(ozmo_error_invalid_operation);
      return -1;
    }
    uint64_t n = 0, bytes = 0;
    for (unsigned i = 1; i < in->shdrs.size(); ++i) {
      const elf::Shdr s = in->shdrs[i];
      if ((s.sh_type != elf::SHT_REL && s.sh_type != elf::SHT_RELA) || s.sh_link != in->dynsym_index) continue;
      if (s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset) {
        ozmo_set_error(ozmo_error_file_truncated);
        return -1;
      }
      // The sections lie side by side in the file: together no larger than
      // it, however many headers name the same bytes.
      bytes += s.sh_size;
      if (bytes > in->size) {
        ozmo_set_error(ozmo_error_bad_value);
        return -1;
      }
      n += s.sh_size / (s.sh_type == elf::SHT_REL ? S::rel : S::rela);
    }
    return static_cast<long>(n);
  }

  static long canonicalize_dynamic_reloc(ozmo* ofile, ozmo_reloc** relptr, ozmo_symbol** dynsyms) {
    // Writes pointers into relptr, with a null after the last; the caller sizes it with
    // ozmo_get_dynamic_reloc_upper_bound. Addresses are kept as the file gives them and not made
    // relative to a section, because these relocations apply to the whole image.
    ozmo_internal* in = ofile->in;
    long total = dynamic_reloc_count(ofile);
    if (total < 0) return -1;
    if (!read_symbols(ofile, true)) return -1;
    uint64_t nsyms = table_entries(in->dynsymtab);
    ozmo_reloc* r = static_cast<ozmo_reloc*>(pool_alloc(ofile, sizeof(ozmo_reloc) * static_cast<size_t>(total + 1)));
    long k = 0;
    for (unsigned i = 1; i < in->shdrs.size() && k < total; ++i) {
      const elf::Shdr s = in->shdrs[i];
      if ((s.sh_type != elf::SHT_REL && s.sh_type != elf::SHT_RELA) || s.sh_link != in->dynsym_index) continue;
      bool rela = s.sh_type == elf::SHT_RELA;
      unsigned ent = rela ? S::rela : S::rel;
      for (uint64_t j = 0; j < s.sh_size / ent && k < total; ++j, ++k) {
        elf::Rel e = R::rel(in->data + s.sh_offset + j * ent, rela);
        r[k].address = e.r_offset;
        r[k].addend = static_cast<ozmo_vma>(e.r_addend);
        // The caller's array begins with symbol 1 and the handle's own with the null entry 0.
        // Symbol 5 is therefore dynsyms[4] or dynsymtab[5]. Index 0, or one past the table, refers
        // to the absolute section's symbol.
        if (e.r_sym == 0 || e.r_sym >= nsyms)
          r[k].symbol_slot = ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
        else if (dynsyms)
          r[k].symbol_slot = &dynsyms[e.r_sym - 1];
        else
          r[k].symbol_slot = &in->dynsymtab[e.r_sym];
        r[k].howto = elf_reloc_howto(ofile, e.r_type);
        relptr[k] = &r[k];
      }
    }
    relptr[k] = nullptr;
    return k;
  }

  // Relocation i of sec (its relocation section's header rs): the place
  // relative to the section, and symbol 0 for an index outside the symbol
  // table.
  // (records: the relocation section's bytes, the file's own by default)
  // A relocation section's records, one after another, places relative
  // to the section and symbol 0 for an index outside the symbol table
  // (what each one asks of the handle is asked once).
  class Records_of {
   public:
    // Takes the number of symbols from in->symtab, so read_symbols must have run before; with an
    // empty table each record would come out with symbol 0. A linked file stores addresses, hence
    // the section's vma as the base, and a relocatable one stores offsets, hence 0.
    Records_of(const ozmo* ofile, const ozmo_section* sec, const elf::Shdr& rs, const unsigned char* records)
        : at_(records ? records : ofile->in->data + rs.sh_offset),
          rela_(rs.sh_type == elf::SHT_RELA),
          step_(rela_ ? S::rela : S::rel),
          base_(ofile->in->ehdr.e_type != elf::ET_REL ? sec->vma : 0),
          entries_(table_entries(ofile->in->symtab)) {}
    // There is no end test here: the caller must ask for no more records than reloc_count gave. In
    // a linked file, offset 0x8010 for a section at 0x8000 comes out as 0x10.
    elf::Rel next() {
      elf::Rel e = R::rel(at_, rela_);
      at_ += step_;
      e.r_offset -= base_;
      if (e.r_sym >= entries_) e.r_sym = 0;
      return e;
    }

   private:
    const unsigned char* at_;
    bool rela_;
    size_t step_;
    ozmo_vma base_;
    size_t entries_;
  };

  // Decodes the relocations into the caller's vector in their ELF form, with symbol indexes rather
  // than slots, and keeps nothing in the handle. The vector is empty after 0 or after a failure.
  static long raw_relocs(ozmo* ofile, ozmo_section* sec, std::vector<elf::Rel>* rels, Input_window* window) {
    unsigned ri;
    elf::Shdr rs;
    long n = reloc_count(ofile, sec, &ri, &rs);
    rels->clear();
    if (n <= 0) return n;
    if (!read_symbols(ofile, false)) return -1;
    rels->resize(static_cast<size_t>(n));
    const unsigned char* at = window ? window->bytes(ofile, ofile->in->data + rs.sh_offset, rs.sh_size) : nullptr;
    Records_of records(ofile, sec, rs, at);
    elf::Rel* out = rels->data();
    for (long i = 0; i < n; ++i) out[i] = records.next();
    return n;
  }

  // Decodes a section's relocations once and keeps them in the handle. Their symbol slots point
  // into the array the caller passed, so the kept ones are good just for that section with that
  // same array; reloc_symbols records the pair. relptr needs one entry more than the count, for
  // the closing null.
  static long canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols) {
    ozmo_internal* in = ofile->in;
    unsigned idx = sec->elf.this_idx;
    bool cached = idx < in->reloc_symbols.size() && in->reloc_symbols[idx].first == sec &&
                  in->reloc_symbols[idx].second == symbols;
    // Relocations decoded for a different array point into that array, so they are dropped and
    // decoded again. The old block came from the handle's pool and is not freed here.
    if (sec->relocation && !cached) sec->relocation = nullptr;
    if (!sec->relocation) {
      unsigned ri;
      elf::Shdr rs;
      long n = reloc_count(ofile, sec, &ri, &rs);
      if (n < 0) return -1;
      if (n == 0) {
        relptr[0] = nullptr;
        sec->reloc_count = 0;
        return 0;
      }
      if (!symbols) {
        // Without a caller's array the slots will point into the handle's own table, which must be
        // filled first. A caller that passes an array is expected to have had the symbols read
        // already, as Records_of takes its limit from them.
        if (!read_symbols(ofile, false)) return -1;
      }
      ozmo_reloc* r = static_cast<ozmo_reloc*>(pool_alloc(ofile, sizeof(ozmo_reloc) * static_cast<size_t>(n)));
      decode_relocs(ofile, sec, rs, n, symbols, r);
      sec->relocation = r;
      sec->reloc_count = static_cast<unsigned>(n);
      // Grows at once to the number of section headers, so that later sections of the file seldom
      // need another resize.
      if (idx >= in->reloc_symbols.size()) in->reloc_symbols.resize(std::max<size_t>(idx + 1, in->shdrs.size()));
      in->reloc_symbols[idx] = {sec, symbols};
    }
    for (unsigned i = 0; i < sec->reloc_count; ++i) relptr[i] = &sec->relocation[i];
    relptr[sec->reloc_count] = nullptr;
    return sec->reloc_count;
  }

  // The relocations of a section as canonicalize_reloc gives them, but
  // decoded into *store (a buffer the caller reuses) and not kept, unless
  // they were kept before.
  static long transient_relocs(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, std::vector<ozmo_reloc>* store,
                               std::vector<ozmo_reloc*>* rels) {
    // The pointers put into *rels lead into *store, or to the kept relocations when those match.
    // In the first case they hold until the caller uses *store again, so one section must be
    // finished before the next is asked for.
    ozmo_internal* in = ofile->in;
    unsigned idx = sec->elf.this_idx;
    bool cached = sec->relocation && idx < in->reloc_symbols.size() && in->reloc_symbols[idx].first == sec &&
                  in->reloc_symbols[idx].second == symbols;
    ozmo_reloc* r = cached ? sec->relocation : nullptr;
    long n = cached ? static_cast<long>(sec->reloc_count) : 0;
    if (!cached) {
      unsigned ri;
      elf::Shdr rs;
      n = reloc_count(ofile, sec, &ri, &rs);
      if (n < 0) return -1;
      if (n > 0) {
        if (!symbols && !read_symbols(ofile, false)) return -1;
        store->resize(static_cast<size_t>(n));
        r = store->data();
        decode_relocs(ofile, sec, rs, n, symbols, r);
      }
    }
    rels->resize(static_cast<size_t>(n) + 1);
    for (long i = 0; i < n; ++i) (*rels)[static_cast<size_t>(i)] = &r[i];
    (*rels)[static_cast<size_t>(n)] = nullptr;
    return n;
  }

  // The n relocations of sec (its relocation section's header rs) into r.
  static void decode_relocs(ozmo* ofile, const ozmo_section* sec, const elf::Shdr& rs, long n, ozmo_symbol** symbols,
                            ozmo_reloc* r) {
    ozmo_internal* in = ofile->in;
    // (what every record asks is asked once: the records are written
    // through pointers the compiler cannot tell from the handle's; and a
    // section's records are of few types, mostly one after another)
    Records_of records(ofile, sec, rs, nullptr);
    ozmo_symbol** const own = in->symtab.data();
    ozmo_symbol** const none = ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
    unsigned last_type = ~0u;
    const ozmo_reloc_howto* last_howto = nullptr;
    for (long i = 0; i < n; ++i) {
      elf::Rel e = records.next();
      r[i].address = e.r_offset;
      r[i].addend = static_cast<ozmo_vma>(e.r_addend);
      // Symbol 0 stands for no symbol and gets the absolute section's. For others the caller's
      // array is one position behind the file's numbering, as it has no null entry, while the
      // handle's own table matches it.
      r[i].symbol_slot = e.r_sym == 0 ? none : symbols ? &symbols[e.r_sym - 1] : &own[e.r_sym];
      // One look-up serves a run of equal types: for the types 2, 2, 2, 28 elf_reloc_howto is
      // called twice.
      if (e.r_type != last_type) {
        last_type = e.r_type;
        last_howto = elf_reloc_howto(ofile, e.r_type);
      }
      r[i].howto = last_howto;
    }
  }
};

template <typename F>
auto dispatch(ozmo* ofile, F f) {
  // Calls f with an empty Reader of the right kind; the object has no data and serves only to
  // carry its type, which callers take with decltype. The class and byte order must have been
  // stored by read_headers, and f has to return the same type for all four.
  ozmo_internal* in = ofile->in;
  if (in->elfclass == 64) {
    if (in->big) return f(Reader<64, true>());
    return f(Reader<64, false>());
  }
  if (in->big) return f(Reader<32, true>());
  return f(Reader<32, false>());
}

// Checks the identification bytes, which read the same in any class and byte order, and from them
// picks the Reader that can decode the rest. Failure sets the wrong-format error and returns null.
const ozmo_target* recognise(ozmo* ofile, bool core) {
  ozmo_internal* in = ofile->in;
  const unsigned char* ident = thread_window().bytes(ofile, in->data, std::min<uint64_t>(in->size, 16), kHeadRead);
  if (!elf::is_elf_magic(ident, static_cast<size_t>(in->size)) || in->size < 16) {
    ozmo_set_error(ozmo_error_wrong_format);
    return nullptr;
  }
  unsigned char cls = ident[elf::EI_CLASS], data = ident[elf::EI_DATA];
  if ((cls != elf::ELFCLASS32 && cls != elf::ELFCLASS64) || (data != elf::ELFDATA2LSB && data != elf::ELFDATA2MSB) ||
      ident[elf::EI_VERSION] != elf::EV_CURRENT) {
    ozmo_set_error(ozmo_error_wrong_format);
    return nullptr;
  }
  bool big = data == elf::ELFDATA2MSB;
  if (cls == elf::ELFCLASS32) return big ? Reader<32, true>::object_p(ofile, core) : Reader<32, false>::object_p(ofile, core);
  return big ? Reader<64, true>::object_p(ofile, core) : Reader<64, false>::object_p(ofile, core);
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* elf_object_p(ozmo* ofile) { return recognise(ofile, false); }
const ozmo_target* elf_core_p(ozmo* ofile) { return recognise(ofile, true); }

// Turns the fault noted during recognition into a message and an error. Recognition itself
// succeeds for such files, so a caller that needs sound headers has to ask here. A handle that is
// not ELF, or has no fault, gives true.
bool elf_check_section_headers(ozmo* ofile) {
  const ozmo_internal* in = ofile->in;
  if (!in->is_elf || in->header_fault == ozmo_internal::no_fault) return true;
  const unsigned i = in->fault_index;
  switch (in->header_fault) {
    case ozmo_internal::names_not_strtab:
      report_error("%s: section name section has wrong type: %u", ofile->filename, i);
      break;
    case ozmo_internal::bad_name:
      report_error("%s: bad section name offset for section %u: %u", ofile->filename, i, in->fault_name);
      break;
    case ozmo_internal::out_of_file:
      report_error("%s: section %u contents out of range", ofile->filename, i);
      break;
    default: {
      const ozmo_section* s = i < in->sec_by_index.size() ? in->sec_by_index[i] : nullptr;
      report_error("%s: section %s is flagged compressed but has no compression header", ofile->filename,
                   s ? s->name : "?");
      break;
    }
  }
  ozmo_set_error(ozmo_error_bad_value);
  return false;
}

long elf_get_symtab_upper_bound(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (in->writing) return static_cast<long>((ofile->symcount + 1) * sizeof(ozmo_symbol*));
  if (!in->is_elf) return static_cast<long>(sizeof(ozmo_symbol*));
  if (!dispatch(ofile, [&](auto r) { return decltype(r)::read_symbols(ofile, false); })) return -1;
  // The answer is in bytes and counts the closing null: a table of 5 records has 4 symbols besides
  // the null entry and needs 5 pointers. The symbols are read in full to find this out.
  size_t n = table_entries(in->symtab) ? table_entries(in->symtab) - 1 : 0;
  return static_cast<long>((n + 1) * sizeof(ozmo_symbol*));
}
// Lends out the handle's own table instead of copying it, from index 1 so that the null entry is
// skipped; the extra null that read_symbols puts at the end closes it. Null means that the caller
// should take another way, and *count is then not set. The array belongs to the handle.
ozmo_symbol** elf_symbol_array(ozmo* ofile, unsigned* count) {
  ozmo_internal* in = ofile->in;
  if (in->writing || !in->is_elf || ofile->target_vec->canonicalize_symtab != elf_canonicalize_symtab) return nullptr;
  if (!dispatch(ofile, [&](auto r) { return decltype(r)::read_symbols(ofile, false); })) return nullptr;
  if (table_entries(in->symtab) < 2) return nullptr;
  *count = static_cast<unsigned>(table_entries(in->symtab) - 1);
  return in->symtab.data() + 1;
}

// Copies the symbol pointers and a closing null into location, which must have the size
// elf_get_symtab_upper_bound gives. When reading a file it also sets symcount; when writing, it
// lists the symbols set for output instead.
long elf_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  ozmo_internal* in = ofile->in;
  if (in->writing) {
    for (unsigned i = 0; i < ofile->symcount; ++i) location[i] = ofile->out_symbols[i];
    location[ofile->symcount] = nullptr;
    return ofile->symcount;
  }
  if (!in->is_elf) {
    location[0] = nullptr;
    return 0;
  }
  if (!dispatch(ofile, [&](auto r) { return decltype(r)::read_symbols(ofile, false); })) return -1;
  long n = 0;
  for (size_t i = 1; i < table_entries(in->symtab); ++i) location[n++] = in->symtab[i];
  location[n] = nullptr;
  ofile->symcount = static_cast<unsigned>(n);
  return n;
}
long elf_get_dynamic_symtab_upper_bound(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (!in->is_elf || !in->dynsym_index) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  if (!dispatch(ofile, [&](auto r) { return decltype(r)::read_symbols(ofile, true); })) return -1;
  size_t n = table_entries(in->dynsymtab) ? table_entries(in->dynsymtab) - 1 : 0;
  return static_cast<long>((n + 1) * sizeof(ozmo_symbol*));
}
long elf_canonicalize_dynamic_symtab(ozmo* ofile, ozmo_symbol** location) {
  ozmo_internal* in = ofile->in;
  if (!in->is_elf || !in->dynsym_index) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  if (!dispatch(ofile, [&](auto r) { return decltype(r)::read_symbols(ofile, true); })) return -1;
  long n = 0;
  for (size_t i = 1; i < table_entries(in->dynsymtab); ++i) location[n++] = in->dynsymtab[i];
  location[n] = nullptr;
  ofile->dynsymcount = static_cast<unsigned>(n);
  return n;
}
namespace {
// The low 12 bits of an ARM data instruction hold an 8-bit value and a rotation counted in steps
// of two: 0xa01 is 1 rotated right by 20, which is 0x1000.
uint32_t arm_rotated_immediate(uint32_t insn) { return arm_insn::arm_expand_immediate(insn & 0xfff); }
}  // namespace

// ARM "name@plt" symbols: each PLT entry's code names the GOT slot it jumps
// through, and the slot's relocation names the symbol.
long elf_get_synthetic_symtab(ozmo* ofile, long, ozmo_symbol**, long dynsymcount, ozmo_symbol** dynsyms,
                              ozmo_symbol** ret) {
  *ret = nullptr;
  ozmo_internal* in = ofile->in;
  if (!in->is_elf || in->ehdr.e_machine != elf::EM_ARM || dynsymcount <= 0 || !dynsyms) return 0;
  ozmo_section* plt = ozmo_get_section_by_name(ofile, ".plt");
  // The scan starts after the first 20 bytes, which hold the common entry and name no symbol, so a
  // smaller section has nothing to offer.
  if (!plt || !(plt->flags & OZMO_SEC_HAS_CONTENTS) || plt->size < 20) return 0;
  long need = ozmo_get_dynamic_reloc_upper_bound(ofile);
  if (need <= 0) return 0;
  std::vector<ozmo_reloc*> rels(static_cast<size_t>(need) / sizeof(ozmo_reloc*) + 1);
  long nrel = ozmo_canonicalize_dynamic_reloc(ofile, rels.data(), dynsyms);
  if (nrel <= 0) return 0;
  // Maps the address of each GOT slot to the symbol of its jump-slot relocation. The scan of the
  // code below computes slot addresses and looks them up here.
  std::unordered_map<uint64_t, const ozmo_symbol*> by_slot;
  for (long i = 0; i < nrel; ++i) {
    const ozmo_reloc* r = rels[static_cast<size_t>(i)];
    if (r->howto && (r->howto->type == elf::R_ARM_JUMP_SLOT) && r->symbol_slot && *r->symbol_slot)
      by_slot[r->address] = *r->symbol_slot;
  }
  // The bytes are read where they lie: nothing is allocated for what the
  // header claims beyond the end of the file.
  const unsigned char* code = plt->contents;
  uint64_t code_size = plt->size;
  if (!code && !raw_section_bytes(ofile, plt, &code, &code_size)) return -1;
  // The loop below is bounded by plt->size, so the bytes at hand must be exactly that many.
  if (code_size != plt->size) {
    ozmo_set_error(ozmo_error_bad_value);
    return -1;
  }
  // A big-endian file with the BE8 flag has its data big-endian but its instructions
  // little-endian, and here instructions are read.
  elf::Byte_order bo{in->big && !(in->ehdr.e_flags & elf::EF_ARM_BE8)};
  std::vector<std::pair<uint64_t, const ozmo_symbol*>> found;
  for (uint64_t off = 20; off + 12 <= plt->size;) {
    uint32_t w0 = bo.r32(code + off), w1 = bo.r32(code + off + 4), w2 = bo.r32(code + off + 8);
    // Near the end of the section there may be no fourth word. Zero then stands in for it and
    // cannot match the long form, while the short form of three words is still tried.
    uint32_t w3 = off + 16 <= plt->size ? bo.r32(code + off + 12) : 0;
    if ((w0 & 0xfffff000) == 0xe28fc000 && (w1 & 0xfffff000) == 0xe28cc000 && (w2 & 0xfffff000) == 0xe28cc000 &&
        (w3 & 0xfffff000) == 0xe5bcf000) {
      // A long entry (--long-plt): three additions, then the load.
      uint64_t slot = plt->vma + off + 8 + arm_rotated_immediate(w0) + arm_rotated_immediate(w1) +
                      arm_rotated_immediate(w2) + (w3 & 0xfff);
      auto it = by_slot.find(slot & 0xffffffffu);
      if (it != by_slot.end()) found.emplace_back(off, it->second);
      off += 16;
    } else if ((w0 & 0xfffff000) == 0xe28fc000 && (w1 & 0xfffff000) == 0xe28cc000 && (w2 & 0xfffff000) == 0xe5bcf000) {
      // An ARM instruction sees its own address plus 8 as the program counter, and the additions
      // start from there. With the section at 0x8000 and off 20 the start is 0x801c; parts of 0,
      // 0x2000 and 0xff4 lead to the slot at 0xb010.
      uint64_t slot = plt->vma + off + 8 + arm_rotated_immediate(w0) + arm_rotated_immediate(w1) + (w2 & 0xfff);
      // The sum is made in 64 bits, so it is cut to 32 to wrap as the processor's addresses do. An
      // entry whose slot has no known symbol is stepped over without a name.
      auto it = by_slot.find(slot & 0xffffffffu);
      if (it != by_slot.end()) found.emplace_back(off, it->second);
      off += 12;
    } else {
      off += 4;  // a Thumb entry stub, or words this reader does not know
    }
  }
  if (found.empty()) return 0;
  ozmo_symbol* out = static_cast<ozmo_symbol*>(xcalloc(found.size(), sizeof(ozmo_symbol)));
  size_t names = 0;
  // Each name needs 5 bytes more than the symbol's own: four for "@plt" and one for the closing
  // zero. All are written one after another into a single block, which text walks through.
  for (auto& f : found) names += strlen(f.second->name) + 5;
  char* text = static_cast<char*>(pool_alloc(ofile, names));
  for (size_t i = 0; i < found.size(); ++i) {
    ozmo_symbol& y = out[i];
    int n = sprintf(text, "%s@plt", found[i].second->name);
    y.the_file = ofile;
    y.name = text;
    text += n + 1;
    y.section = plt;
    // The value is the entry's offset in the section, as for other symbols, and not its address.
    // The names lie in the handle's memory, while the array returned is a heap block of its own.
    y.value = found[i].first;
    y.flags = OZMO_SYM_SYNTHETIC | OZMO_SYM_LOCAL;
  }
  *ret = out;
  return static_cast<long>(found.size());
}
ozmo_symbol* elf_make_empty_symbol(ozmo* ofile) { return ozmo_make_empty_symbol(ofile); }

long elf_get_reloc_upper_bound(ozmo* ofile, ozmo_section* sec) {
  ozmo_internal* in = ofile->in;
  if (in->writing) return static_cast<long>((sec->reloc_count + 1) * sizeof(ozmo_reloc*));
  if (!in->is_elf) return static_cast<long>(sizeof(ozmo_reloc*));
  unsigned ri;
  long n = dispatch(ofile, [&](auto r) { return decltype(r)::reloc_count(ofile, sec, &ri); });
  if (n < 0) return -1;
  return static_cast<long>((static_cast<size_t>(n) + 1) * sizeof(ozmo_reloc*));
}
}  // namespace ozmo_impl

long ozmo_get_dynamic_reloc_upper_bound(ozmo* ofile) {
  if (!ofile->in->is_elf || ofile->format != ozmo_object) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  long n = dispatch(ofile, [&](auto r) { return decltype(r)::dynamic_reloc_count(ofile); });
  return n < 0 ? -1 : static_cast<long>((static_cast<size_t>(n) + 1) * sizeof(ozmo_reloc*));
}
long ozmo_canonicalize_dynamic_reloc(ozmo* ofile, ozmo_reloc** relptr, ozmo_symbol** dynsyms) {
  if (!ofile->in->is_elf || ofile->format != ozmo_object) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  return dispatch(ofile, [&](auto r) { return decltype(r)::canonicalize_dynamic_reloc(ofile, relptr, dynsyms); });
}

namespace ozmo_impl {

long elf_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols) {
  if (!ofile->in->is_elf) {
    relptr[0] = nullptr;
    return 0;
  }
  return dispatch(ofile, [&](auto r) { return decltype(r)::canonicalize_reloc(ofile, sec, relptr, symbols); });
}

long elf_transient_relocs(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, std::vector<ozmo_reloc>* store,
                          std::vector<ozmo_reloc*>* rels) {
  return dispatch(ofile, [&](auto r) { return decltype(r)::transient_relocs(ofile, sec, symbols, store, rels); });
}

long elf_raw_relocs(ozmo* ofile, ozmo_section* sec, std::vector<elf::Rel>* rels, Input_window* window) {
  rels->clear();
  if (!ofile->in->is_elf) return 0;
  return dispatch(ofile, [&](auto r) { return decltype(r)::raw_relocs(ofile, sec, rels, window); });
}

const ozmo_reloc_howto* elf_reloc_howto(ozmo* ofile, unsigned type) {
  const ozmo_reloc_howto* h = ofile->in->ehdr.e_machine == elf::EM_ARM ? arm_howto_for_type(type) : nullptr;
  return h ? h : generic_howto_for_type(ofile, type);
}

bool elf_is_local_label_name(ozmo* ofile, const char* name) {
  (void)ofile;
  // Each character is looked at after the one before it has matched, so a name shorter than the
  // prefix stops the test at its closing zero. The same holds for the two tests below.
  if (name[0] == '.' && (name[1] == 'L' || name[1] == 'X' || name[1] == '.')) return true;
  if (name[0] == 'L' && name[1] == '.' && name[2] == '.') return true;
  if (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_') return true;
  // Local labels of the assembler: "L<n>\001<k>" and "L<n>\002<k>".
  if (name[0] == 'L' || name[0] == '.') {
    for (const char* p = name; *p; ++p)
      if (*p == '\001' || *p == '\002') return true;
  }
  return false;
}
bool elf_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym) {
  if (ozmo_elf_get_machine(ofile) != elf::EM_ARM && !(ofile->target_vec->backend_data)) return false;
  return ozmo_is_arm_special_symbol_name(sym->name, OZMO_ARM_SPECIAL_SYM_TYPE_ANY);
}
void elf_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret) {
  (void)ofile;
  (void)sym;
  (void)ret;
}

}  // namespace ozmo_impl

// ------------------------------------------------------------ section contents
bool ozmo_get_section_contents(ozmo* ofile, ozmo_section* sec, void* location, ozmo_file_ptr offset,
                               ozmo_size count) {
  // The special sections hold no bytes. The caller's buffer is cleared all the same, but the call
  // succeeds only when nothing was asked for.
  if (ozmo_is_const_section(sec)) {
    if (count) memset(location, 0, static_cast<size_t>(count));
    return count == 0;
  }
  // The range is checked against sec->size, which for a section to be decompressed is the expanded
  // size. Offsets are thus positions in the bytes the caller sees and not in the file.
  if (offset > sec->size || count > sec->size - offset) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  if (count == 0) return true;
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) {
    memset(location, 0, static_cast<size_t>(count));
    return true;
  }
  // Bytes already in memory come before anything else, so a section whose contents were set or
  // decompressed earlier is not read from the file again.
  if (sec->contents) {
    memcpy(location, sec->contents + offset, static_cast<size_t>(count));
    return true;
  }
  if (ofile->in->writing) {
    memset(location, 0, static_cast<size_t>(count));
    return true;
  }
  if (sec->compress_status == DECOMPRESS_SECTION_GABI || sec->compress_status == DECOMPRESS_SECTION_ZLIB) {
    // Compressed data cannot be read from the middle, so the whole section is expanded and kept,
    // and this and later calls copy from the kept bytes.
    if (!ozmo_cache_section_contents(sec, nullptr)) return false;
    memcpy(location, sec->contents + offset, static_cast<size_t>(count));
    return true;
  }
  return read_raw(ofile, sec->filepos + offset, count, static_cast<unsigned char*>(location));
}

// Brings the contents into the handle's memory and leaves them in sec->contents; calling it again
// does nothing. The compressed branch does the work itself and does not go back to
// ozmo_get_section_contents, which calls here for such sections.
bool ozmo_cache_section_contents(ozmo_section* sec, void*) {
  if (sec->contents) return true;
  ozmo* ofile = sec->owner;
  if (!ofile) return false;
  if (sec->compress_status == DECOMPRESS_SECTION_GABI || sec->compress_status == DECOMPRESS_SECTION_ZLIB) {
    const unsigned char* p;
    uint64_t n;
    if (!raw_section_bytes(ofile, sec, &p, &n)) return false;
    unsigned char* out;
    uint64_t outsize;
    if (!decompress_section(ofile, sec, p, n, &out, &outsize)) return false;
    // The expanded bytes arrive in a heap block. They are moved to the handle's pool so that
    // contents needs no freeing of its own, and the heap block is released.
    sec->contents = static_cast<unsigned char*>(pool_alloc(ofile, static_cast<size_t>(outsize)));
    memcpy(sec->contents, out, static_cast<size_t>(outsize));
    free(out);
    sec->flags |= OZMO_SEC_IN_MEMORY;
    return true;
  }
  // Nothing is allocated for contents the file does not hold.
  const unsigned char* p;
  uint64_t n;
  if (!ofile->in->writing && !raw_section_bytes(ofile, sec, &p, &n)) return false;
  unsigned char* buf = static_cast<unsigned char*>(pool_alloc(ofile, static_cast<size_t>(sec->size)));
  // The contents field is still null here and is set after the read has succeeded. Set earlier, it
  // would make the call copy the new buffer onto itself.
  if (!ozmo_get_section_contents(ofile, sec, buf, 0, sec->size)) return false;
  sec->contents = buf;
  sec->flags |= OZMO_SEC_IN_MEMORY;
  return true;
}

// Reads a whole section into *buf. A null *buf asks for a heap block, which the caller then has to
// free; otherwise the buffer must hold sec->size bytes. A section without contents gives true and
// a null *buf.
bool ozmo_get_full_section_contents(ozmo* ofile, ozmo_section* sec, unsigned char** buf) {
  ozmo_size size = sec->size;
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) {
    *buf = nullptr;
    return true;
  }
  // The pointer and length are not used: the call is made for its range test, so that a section
  // claiming more than the file holds fails before memory is allocated for it.
  if (!ofile->in->writing && !sec->contents && sec->elf.sh_type != elf::SHT_NOBITS) {
    const unsigned char* p;
    uint64_t n;
    if (!raw_section_bytes(ofile, sec, &p, &n)) return false;
  }
  bool allocated = false;
  if (!*buf) {
    *buf = static_cast<unsigned char*>(xmalloc(static_cast<size_t>(size ? size : 1)));
    allocated = true;
  }
  if (!ozmo_get_section_contents(ofile, sec, *buf, 0, size)) {
    // After a failure only a block allocated here is freed; a buffer that came from the caller
    // stays the caller's.
    if (allocated) {
      free(*buf);
      *buf = nullptr;
    }
    return false;
  }
  return true;
}
bool ozmo_malloc_and_get_section(ozmo* ofile, ozmo_section* sec, unsigned char** buf) {
  *buf = nullptr;
  return ozmo_get_full_section_contents(ofile, sec, buf);
}

// Opens a relocatable file and reads its symbols ahead of the link. Null means that the file was
// not taken on at all; otherwise a handle comes back, and *failed tells whether it can be used as
// read. The caller must look at both.
ozmo* ozmo_open_read_ahead(const char* filename, const char* target, bool* failed) {
  *failed = false;
  Reading_ahead own;
  int fd = open(filename, O_RDONLY);
  if (fd < 0) return nullptr;
  // (not a regular file: left to the link, so that no handle is freed here)
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  ozmo* f = ozmo_fdopenr(filename, target, fd);
  if (!f) return nullptr;
  // Must be set before the format is checked, because object_p looks at this flag when it decides
  // whether sections get their expanded sizes.
  f->flags |= OZMO_DECOMPRESS;
  const ozmo_internal* in = f->in;
  // (a file of another format is left to the link: no other reader is
  // tried here; the first look is where the headers are read from next)
  const unsigned char* magic = in->size < 4 ? nullptr : thread_window().bytes(f, in->data, 4, kHeadRead);
  *failed = !magic || memcmp(magic, "\x7f" "ELF", 4) != 0 || !ozmo_check_format(f, ozmo_object) || !in->is_elf ||
            in->ehdr.e_type != elf::ET_REL ||
            (f->flags & DYNAMIC) || in->header_fault != ozmo_internal::no_fault ||
            !ozmo_generic_link_read_symbols(f);
  // The handle is returned even when *failed is set, and it is not closed here; what becomes of it
  // is up to the caller.
  return f;
}

void ozmo_take_read_ahead(ozmo* ofile) { take_read_ahead(ofile); }
