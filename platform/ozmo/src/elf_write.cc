// Writing ELF files: relocatable objects (the assembler's and copied ones)
// and copies of executables, shared objects and core files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "internal.h"
#include "link_internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

constexpr unsigned SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2, SHN_LORESERVE = 0xff00, SHN_XINDEX = 0xffff;

// An ELF string table; each distinct string is stored once.  The index
// is an open-addressed table of offsets into the bytes themselves.
struct String_table {
  std::string data{std::string(1, '\0')};
  // The hash's high half and the string's offset; 0 for an empty slot.
  std::vector<uint64_t> slots = std::vector<uint64_t>(1024, 0);
  size_t used = 0;
  static uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void reserve(size_t strings, size_t bytes) {
    data.reserve(data.size() + bytes);
    size_t want = slots.size();
    while (want < 2 * (used + strings)) want *= 2;
    if (want != slots.size()) rehash(want);
  }
  void rehash(size_t n) {
    std::vector<uint64_t> old;
    old.reserve(n);
    prefer_large_pages(old.data(), n * sizeof(uint64_t));
    old.resize(n, 0);
    old.swap(slots);
    size_t mask = slots.size() - 1;
    for (uint64_t e : old) {
      if (!e) continue;
      uint32_t off = static_cast<uint32_t>(e);
      size_t i = hash_of(std::string_view(data.data() + off)) & mask;
      while (slots[i]) i = (i + 1) & mask;
      slots[i] = e;
    }
  }
  void prefetch(const char* s) const {
    if (s && *s) prefetch_hash(hash_of(std::string_view(s)));
  }
  void prefetch_hash(uint64_t h) const { __builtin_prefetch(&slots[h & (slots.size() - 1)]); }
  uint32_t add(const char* s) { return s && *s ? add(std::string_view(s), hash_of(std::string_view(s))) : 0; }
  // A string of hash h (hash_of) and no NUL.
  uint32_t add(std::string_view key, uint64_t h) {
    if (key.empty()) return 0;
    const char* s = key.data();
    uint64_t tag = h & 0xffffffff00000000ull;
    size_t mask = slots.size() - 1, i = h & mask;
    for (; slots[i]; i = (i + 1) & mask) {
      if ((slots[i] & 0xffffffff00000000ull) != tag) continue;
      const char* at = data.data() + static_cast<uint32_t>(slots[i]);
      if (strncmp(at, s, key.size()) == 0 && at[key.size()] == '\0') return static_cast<uint32_t>(slots[i]);
    }
    uint32_t off = static_cast<uint32_t>(data.size());
    data.append(key);
    data += '\0';
    slots[i] = tag | off;
    if (2 * ++used > slots.size()) rehash(slots.size() * 2);
    return off;
  }
  // The offsets of names (none: 0), added in their order: each distinct
  // one is placed where adding them one after another places it.  On the
  // pool's threads each finds the first of the names of its share of the
  // hashes; the offsets are then counted in order and the bytes copied.
  std::vector<uint32_t> add_all(const std::vector<const char*>& names, Work_pool* pool) {
    const size_t n = names.size();
    std::vector<uint32_t> at(n);
    if (used || n < 2 * kPiece) {
      // (few names, or strings already in)
      reserve(n, n * 16);
      for (size_t k = 0; k < n; ++k) at[k] = add(names[k]);
      return at;
    }
    std::vector<uint64_t> hash(n);
    std::vector<uint32_t> len(n), first(n);
    std::vector<unsigned char> share(n);  // by the hash's top bits
    const size_t pieces = (n + kPiece - 1) / kPiece;
    auto each = [&](size_t count, auto&& fn) {
      if (pool) pool->run(count, fn);
      else
        for (size_t i = 0; i < count; ++i) fn(i);
    };
    each(pieces, [&](size_t p) {
      for (size_t k = p * kPiece, end = std::min(n, k + kPiece); k < end; ++k) {
        const char* s = names[k];
        len[k] = s ? static_cast<uint32_t>(strlen(s)) : 0;
        hash[k] = len[k] ? hash_of(std::string_view(s, len[k])) : 0;
        share[k] = len[k] ? static_cast<unsigned char>(hash[k] >> 61) : kShares;
      }
    });
    each(kShares, [&](size_t s) {
      size_t mine = 0;
      for (size_t k = 0; k < n; ++k) mine += share[k] == s;
      size_t size = 16;
      while (size < 2 * mine) size *= 2;
      std::vector<uint32_t> table(size, kEmpty);
      const size_t mask = size - 1;
      for (size_t k = 0; k < n; ++k) {
        if (share[k] != s) continue;
        for (size_t i = hash[k] & mask;; i = (i + 1) & mask) {
          const uint32_t j = table[i];
          if (j == kEmpty) {
            table[i] = static_cast<uint32_t>(k);
            first[k] = static_cast<uint32_t>(k);
            break;
          }
          if (hash[j] == hash[k] && len[j] == len[k] && memcmp(names[j], names[k], len[k]) == 0) {
            first[k] = j;
            break;
          }
        }
      }
    });
    size_t total = data.size();
    for (size_t k = 0; k < n; ++k) {
      if (!len[k]) at[k] = 0;
      else if (first[k] != k) at[k] = at[first[k]];
      else {
        at[k] = static_cast<uint32_t>(total);
        total += size_t(len[k]) + 1;
      }
    }
    data.resize(total, '\0');
    each(pieces, [&](size_t p) {
      for (size_t k = p * kPiece, end = std::min(n, k + kPiece); k < end; ++k)
        if (len[k] && first[k] == k) memcpy(data.data() + at[k], names[k], len[k]);
    });
    return at;
  }
  static constexpr size_t kPiece = 4096;
  static constexpr unsigned kShares = 8;  // (the top three bits of a hash)
  static constexpr uint32_t kEmpty = 0xffffffffu;
  // Once every string is in, only the bytes are needed.
  void drop_index() {
    std::vector<uint64_t>().swap(slots);
    used = 0;
  }
};

uint64_t align_up(uint64_t v, uint64_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

// Where a section's bytes start in the file: on its alignment, up to a
// page of the largest size (a damaged alignment never spreads a file over
// gigabytes of padding).
uint64_t file_alignment(uint64_t addralign) { return std::min<uint64_t>(std::max<uint64_t>(addralign, 1), 0x10000); }

// One run of a file's bytes: its offset and where they come from (memory,
// or the final link's scratch file at spilled).
constexpr uint64_t kInMemory = ~uint64_t(0);
// Bytes the writer makes as the file goes out (kMadeHere + section index).
constexpr uint64_t kMadeHere = uint64_t(1) << 62;
// Bytes the final link placed in the file where they belong.
constexpr uint64_t kPlaced = kMadeHere - 1;
struct Piece {
  uint64_t offset;
  const unsigned char* data;
  uint64_t size;
  uint64_t spilled = kInMemory;
};

int spill_fd_of(const ozmo* ofile) { return ofile->in->link_output ? ofile->in->link_output->spill_fd : -1; }
uint64_t spill_size_of(const ozmo* ofile) { return ofile->in->link_output ? ofile->in->link_output->spill_size : 0; }

bool write_bytes(int fd, const unsigned char* p, uint64_t n) {
  while (n) {
    ssize_t w = write(fd, p, static_cast<size_t>(std::min<uint64_t>(n, uint64_t(1) << 30)));
    if (w < 0) {
      if (errno == EINTR) continue;
      ozmo_set_error(ozmo_error_system_call);
      return false;
    }
    p += w;
    n -= static_cast<uint64_t>(w);
  }
  return true;
}

// Puts a file out to its descriptor front to back: small pieces (most
// sections of a relocatable link are a few hundred bytes) and the zeros
// between them gather in a buffer; large ones go from where they are.
struct Out_stream {
  static constexpr size_t kBuffer = size_t(1) << 20, kDirect = size_t(1) << 16;
  int fd, spill_fd;
  uint64_t spill_limit;  // the scratch file's size
  uint64_t at = 0;       // bytes put out so far
  std::vector<unsigned char> buf;
  Out_stream(int out_fd, int scratch_fd, uint64_t scratch_size)
      : fd(out_fd), spill_fd(scratch_fd), spill_limit(scratch_size) {
    buf.reserve(kBuffer);
  }
  bool flush() {
    bool ok = write_bytes(fd, buf.data(), buf.size());
    buf.clear();
    return ok;
  }
  bool bytes(const unsigned char* p, uint64_t n) {
    at += n;
    if (n >= kDirect) return flush() && write_bytes(fd, p, n);
    if (buf.size() + n > kBuffer && !flush()) return false;
    buf.insert(buf.end(), p, p + n);
    return true;
  }
  // Room for n bytes (at most kBuffer) at the end of the buffer, which the
  // caller fills.
  unsigned char* room(size_t n) {
    if (buf.size() + n > kBuffer && !flush()) return nullptr;
    size_t at_buf = buf.size();
    buf.resize(at_buf + n);
    at += n;
    return buf.data() + at_buf;
  }
  // Small spilled pieces (copies a relocatable link made, one after
  // another in the scratch file) are read a window at a time.
  std::vector<unsigned char> window;
  uint64_t window_at = 0;
  // A spilled piece goes from the scratch file to the output inside the
  // system where it can, else through the buffer.
  bool spilled(uint64_t from_at, uint64_t n) {
    if (n < kDirect && spill_limit > from_at && spill_limit - from_at >= n) {
      if (from_at < window_at || from_at + n > window_at + window.size()) {
        window.resize(static_cast<size_t>(std::min<uint64_t>(kBuffer, spill_limit - from_at)));
        window_at = from_at;
        if (!read_at(spill_fd, from_at, window.data(), window.size())) return false;
      }
      return bytes(window.data() + (from_at - window_at), n);
    }
    if (!flush()) return false;
    at += n;
    while (n) {
      off_t from = static_cast<off_t>(from_at);
      ssize_t c = copy_file_range(spill_fd, &from, fd, nullptr, static_cast<size_t>(std::min<uint64_t>(n, uint64_t(1) << 30)), 0);
      if (c < 0 && errno == EINTR) continue;
      if (c <= 0) break;
      from_at += static_cast<uint64_t>(c);
      n -= static_cast<uint64_t>(c);
    }
    while (n) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, kBuffer));
      buf.resize(k);
      if (!read_at(spill_fd, from_at, buf.data(), k) || !flush()) return false;
      from_at += k;
      n -= k;
    }
    return true;
  }
  // Zeros up to offset to (none if the file is there already).
  bool zeros_to(uint64_t to) {
    while (at < to) {
      if (buf.size() == kBuffer && !flush()) return false;
      uint64_t k = std::min<uint64_t>(to - at, kBuffer - buf.size());
      buf.resize(buf.size() + static_cast<size_t>(k), 0);
      at += k;
    }
    return true;
  }
  // n bytes that are in the file already (kPlaced): passed over.
  bool pass_over(uint64_t n) {
    if (!flush()) return false;
    at += n;
    if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
      ozmo_set_error(ozmo_error_system_call);
      return false;
    }
    return true;
  }
  // A piece at its offset, after the zeros before it.
  bool piece(uint64_t offset, const unsigned char* p, uint64_t n, uint64_t spilled_at) {
    if (!zeros_to(offset)) return false;
    if (spilled_at == kPlaced) return pass_over(n);
    return spilled_at == kInMemory ? bytes(p, n) : spilled(spilled_at, n);
  }
  // A piece of an input's mapped bytes (at p), read with copy_input_bytes
  // into the buffer.
  bool input_piece(uint64_t offset, const ozmo* from, const unsigned char* p, uint64_t n) {
    if (!zeros_to(offset)) return false;
    while (n) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, kBuffer));
      unsigned char* dst = room(k);
      if (!dst) return false;
      copy_input_bytes(from, p, k, dst);
      p += k;
      n -= k;
    }
    return true;
  }
};

// Writes the pieces to the output's descriptor in file order, zeros between
// them; pieces that overlap are put together in memory first.  The file's
// in-memory image is left empty.
bool write_pieces(ozmo* ofile, std::vector<Piece>& pieces, uint64_t total) {
  std::vector<unsigned char>& out = ofile->in->out;
  // Laid out in order, the pieces are mostly sorted already: the sort (and
  // its buffer as large as the list) is for those that are not.
  auto before = [](const Piece& a, const Piece& b) { return a.offset < b.offset; };
  if (!std::is_sorted(pieces.begin(), pieces.end(), before)) std::stable_sort(pieces.begin(), pieces.end(), before);
  uint64_t end = 0;
  bool overlap = false;
  for (const Piece& p : pieces) {
    if (p.offset < end) overlap = true;
    end = std::max(end, p.offset + p.size);
  }
  total = std::max(total, end);
  int spill_fd = spill_fd_of(ofile);
  if (overlap) {
    std::vector<unsigned char> image(static_cast<size_t>(total), 0);
    for (const Piece& p : pieces) {
      if (p.spilled == kInMemory) memcpy(image.data() + p.offset, p.data, static_cast<size_t>(p.size));
      else if (p.spilled == kPlaced) {
        if (!read_at(ofile->in->fd, p.offset, image.data() + p.offset, p.size)) return false;
      } else if (!read_at(spill_fd, p.spilled, image.data() + p.offset, p.size)) return false;
    }
    out.swap(image);
    return true;
  }
  Out_stream os(ofile->in->fd, spill_fd, spill_size_of(ofile));
  for (const Piece& p : pieces)
    if (!os.piece(std::max(os.at, p.offset), p.data, p.size, p.spilled)) return false;
  if (!os.zeros_to(total) || !os.flush()) return false;
  out.clear();
  return true;
}

// The output section a section of any file stands for in ofile.
ozmo_section* output_of(ozmo* ofile, ozmo_section* s) {
  if (!s || ozmo_is_const_section(s)) return nullptr;
  if (s->owner == ofile) return s;
  ozmo_section* o = s->output_section;
  return o && o->owner == ofile ? o : nullptr;
}

uint64_t derived_sh_flags(const ozmo_section* s) {
  uint64_t f = 0;
  if (s->flags & OZMO_SEC_ALLOC) f |= elf::SHF_ALLOC;
  if ((s->flags & OZMO_SEC_ALLOC) && !(s->flags & OZMO_SEC_READONLY)) f |= elf::SHF_WRITE;
  if (s->flags & OZMO_SEC_CODE) f |= elf::SHF_EXECINSTR;
  if (s->flags & OZMO_SEC_MERGE) f |= elf::SHF_MERGE;
  if (s->flags & OZMO_SEC_STRINGS) f |= elf::SHF_STRINGS;
  if (s->flags & OZMO_SEC_THREAD_LOCAL) f |= elf::SHF_TLS;
  if ((s->flags & OZMO_SEC_EXCLUDE) && !(s->flags & OZMO_SEC_GROUP)) f |= elf::SHF_EXCLUDE;
  if (s->flags & OZMO_SEC_ELF_PURECODE) f |= elf::SHF_ARM_PURECODE;
  if (ozmo_section_group_name(s) && !(s->flags & OZMO_SEC_GROUP)) f |= elf::SHF_GROUP;
  return f;
}

template <int size, bool big>
struct Writer {
  using R = elf::Records<size, big>;
  using S = elf::Sizes<size>;
  using E = elf::Endian<big>;

  // A 32-bit file's section header as the writer holds it: the flags,
  // address and entry size in the 32 bits they are written in, the
  // alignment (a power of two) as its log2; the offset and size, which the
  // layout works with, at full width.
  struct Narrow_shdr {
    uint32_t sh_name = 0, sh_type = 0, sh_flags = 0, sh_addr = 0;
    uint64_t sh_offset = 0, sh_size = 0;
    uint32_t sh_link = 0, sh_info = 0, sh_entsize = 0;
    unsigned char align_log2 = 0;
  };
  using Shdr = std::conditional_t<size == 32, Narrow_shdr, elf::Shdr>;

  // A section as written: its header and where its bytes are, sh_size of
  // them (a relocatable link writes a million of these).  Its name is the
  // section's own, or follows from its kind (name_of).
  struct Out_section {
    ozmo_section* sec = nullptr;          // none for the sections the writer makes
    Shdr sh{};
    const unsigned char* data = nullptr;  // the section's, or what the writer made
    // Takes no room in the file: bss, or a section of no type without contents.
    bool nobits() const {
      return sh.sh_type == elf::SHT_NOBITS || (sh.sh_type == elf::SHT_NULL && sec && !(sec->flags & OZMO_SEC_HAS_CONTENTS));
    }
    void set_align_log2(unsigned p) {
      if constexpr (size == 32) sh.align_log2 = static_cast<unsigned char>(p);
      else sh.sh_addralign = uint64_t(1) << p;
    }
    uint64_t addralign() const {
      if constexpr (size == 32) return uint64_t(1) << sh.align_log2;
      else return sh.sh_addralign;
    }
    elf::Shdr header() const {
      if constexpr (size == 32) {
        elf::Shdr h{};
        h.sh_name = sh.sh_name;
        h.sh_type = sh.sh_type;
        h.sh_flags = sh.sh_flags;
        h.sh_addr = sh.sh_addr;
        h.sh_offset = sh.sh_offset;
        h.sh_size = sh.sh_size;
        h.sh_link = sh.sh_link;
        h.sh_info = sh.sh_info;
        h.sh_addralign = addralign();
        h.sh_entsize = sh.sh_entsize;
        return h;
      } else {
        return sh;
      }
    }
  };
  static_assert(size != 32 || sizeof(Out_section) == 64);

  ozmo* ofile;
  ozmo_internal* in;
  bool rel_output;
  bool use_rela;
  std::vector<Out_section> outs;
  String_table shstr, strtab;
  // Symbol indexes: a written symbol carries its index (elf.out_index), and
  // by_index holds the symbol at each index, which tells an index of this
  // file from one an earlier write left.
  std::vector<const ozmo_symbol*> by_index;
  // Only relocations and section groups look symbols up by record: without
  // them the index is not made.
  bool want_sym_index = true;
  // A linked file with relocations (kept by the linker) gets a symbol for
  // every section, as a relocatable one does.
  bool section_symbols = false;
  void note_index(const ozmo_symbol* y, uint32_t i) {
    if (!want_sym_index) return;
    if (by_index.size() <= i) by_index.resize(size_t(i) + 1, nullptr);
    by_index[i] = y;
    const_cast<ozmo_symbol*>(y)->elf.out_index = i;
  }
  bool index_of(const ozmo_symbol* y, uint32_t* i) const {
    uint32_t k = y->elf.out_index;
    if (k >= by_index.size() || by_index[k] != y) return false;
    *i = k;
    return true;
  }
  // The section symbol of each output section, by the section's index: 0
  // while it is still to be written, kNone when it has none.  Sections of
  // the file outside its list (none in practice) are kept by address.
  static constexpr uint32_t kNone = 0xffffffffu;
  std::vector<uint32_t> secsym_at;
  std::unordered_map<const ozmo_section*, uint32_t> secsym_other;
  uint32_t* secsym_slot(const ozmo_section* o) {
    unsigned k = o->elf.this_idx;
    if (k < secsym_at.size() && k < outs.size() && outs[k].sec == o) return &secsym_at[k];
    auto it = secsym_other.find(o);
    return it == secsym_other.end() ? nullptr : &it->second;
  }
  bool has_secsym(const ozmo_section* o) {
    uint32_t* p = secsym_slot(o);
    return p && *p != kNone;
  }
  void set_secsym(const ozmo_section* o, uint32_t i) {
    if (uint32_t* p = secsym_slot(o)) *p = i;
    else secsym_other[o] = i;
  }
  bool find_secsym(const ozmo_section* o, uint32_t* i) {
    uint32_t* p = secsym_slot(o);
    if (!p || *p == kNone) return false;
    *i = *p;
    return true;
  }
  std::vector<std::vector<unsigned char>> compressed_store;
  // Contents the writer makes (symbols, relocations, groups); a section's
  // data points at its bytes once they are complete.
  std::deque<std::vector<unsigned char>> made_store;
  static void use_strings(Out_section& o, const String_table& t) {
    o.data = reinterpret_cast<const unsigned char*>(t.data.data());
    o.sh.sh_size = t.data.size();
  }
  static void use_made(Out_section& o, const std::vector<unsigned char>& b) {
    o.data = b.data();
    o.sh.sh_size = b.size();
  }
  // The new names of the debug sections written compressed the old way.
  std::unordered_map<size_t, std::string> renamed;
  size_t strtab_k = 0;
  // The name of section k: its section's own (or new) name; a relocation
  // section's is its section's after ".rel" or ".rela", made in scratch.
  const char* name_of(size_t k, std::string& scratch) const {
    const Out_section& o = outs[k];
    if (o.sec) {
      if (!renamed.empty())
        if (auto it = renamed.find(k); it != renamed.end()) return it->second.c_str();
      return o.sec->name;
    }
    switch (o.sh.sh_type) {
      case elf::SHT_REL:
      case elf::SHT_RELA: {
        std::string of;
        const char* target = name_of(o.sh.sh_info, of);
        scratch.assign(use_rela ? ".rela" : ".rel");
        scratch += target;
        return scratch.c_str();
      }
      case elf::SHT_SYMTAB: return ".symtab";
      case elf::SHT_SYMTAB_SHNDX: return ".symtab_shndx";
      case elf::SHT_STRTAB: return k == strtab_k ? ".strtab" : ".shstrtab";
      default: return "";
    }
  }

  explicit Writer(ozmo* a) : ofile(a), in(a->in) {
    rel_output = ofile->format == ozmo_object && !(ofile->flags & (EXEC_P | DYNAMIC));
    // Machines whose relocatable objects keep addends in place.
    unsigned m = machine();
    use_rela = !(size == 32 && (m == elf::EM_ARM || m == elf::EM_386 || m == elf::EM_MIPS));
  }

  unsigned elf_type_of(const ozmo_section* s) {
    // (a section that took bytes after its first input, a bss one, holds
    // them in the file)
    if (s->elf.sh_type == elf::SHT_NOBITS && (s->flags & OZMO_SEC_HAS_CONTENTS)) return elf::SHT_PROGBITS;
    if (s->elf.sh_type) return s->elf.sh_type;
    return ozmo_elf_get_default_section_type(s->flags);
  }

  // The section index of a symbol: a real index, or kAbs / kCommon.
  static constexpr uint32_t kAbs = 0xffffffffu, kCommon = 0xfffffffeu;
  uint32_t shndx_of(const ozmo_symbol* y) {
    ozmo_section* s = y->section;
    if (!s || ozmo_is_und_section(s)) return 0;
    if (ozmo_is_abs_section(s)) return kAbs;
    if (ozmo_is_com_section(s)) return kCommon;
    ozmo_section* o = output_of(ofile, s);
    return o ? o->elf.this_idx : kAbs;
  }
  // Files with more sections than the 16-bit field holds keep the indexes
  // of their symbols in an extra section: its words, as they are written.
  std::vector<unsigned char> xindex;
  bool need_xindex = false;
  // Sets e's section index; returns the symbol's word in the extra section.
  static uint32_t set_shndx(elf::Sym* e, uint32_t idx) {
    uint32_t x = 0;
    if (idx == kAbs) e->st_shndx = SHN_ABS;
    else if (idx == kCommon) e->st_shndx = SHN_COMMON;
    else if (idx >= SHN_LORESERVE) {
      e->st_shndx = SHN_XINDEX;
      x = idx;
    } else e->st_shndx = static_cast<uint16_t>(idx);
    return x;
  }

  uint64_t value_of(const ozmo_symbol* y) {
    ozmo_section* s = y->section;
    if (!s || ozmo_is_und_section(s)) return 0;
    if (ozmo_is_com_section(s)) return ozmo_symbol_common_alignment(y) ? ozmo_symbol_common_alignment(y) : 1;
    uint64_t v = y->value;
    if (!ozmo_is_const_section(s)) {
      ozmo_section* o = output_of(ofile, s);
      if (o && o != s) v += s->output_offset;
      if (!rel_output && o) v += o->vma;
    }
    if ((y->elf.target_internal & 3) == 1) v |= 1;
    return v;
  }

  unsigned char info_of(const ozmo_symbol* y) {
    uint32_t f = y->flags;
    unsigned char bind;
    if (f & OZMO_SYM_LOCAL) bind = elf::STB_LOCAL;
    else if (f & OZMO_SYM_WEAK) bind = elf::STB_WEAK;
    else if (f & OZMO_SYM_ZOV_UNIQUE) bind = elf::STB_ZOV_UNIQUE;
    else if (f & OZMO_SYM_GLOBAL) bind = elf::STB_GLOBAL;
    else if (ozmo_is_und_section(y->section) || ozmo_is_com_section(y->section)) bind = elf::STB_GLOBAL;
    else bind = elf::STB_LOCAL;
    unsigned char type = elf::STT_NOTYPE;
    unsigned char etype = elf::elf_st_type(y->elf.st_info);
    if (f & OZMO_SYM_SECTION_SYM) type = elf::STT_SECTION;
    else if (f & OZMO_SYM_FILE) type = elf::STT_FILE;
    else if (f & OZMO_SYM_ZOV_INDIRECT_FUNCTION) type = elf::STT_ZOV_IFUNC;
    else if (f & OZMO_SYM_FUNCTION) type = elf::STT_FUNC;
    else if (f & OZMO_SYM_THREAD_LOCAL) type = elf::STT_TLS;
    else if (ozmo_is_com_section(y->section))
      type = (ofile->flags & OZMO_USE_ELF_STT_COMMON) ? elf::STT_COMMON : elf::STT_OBJECT;
    else if (f & OZMO_SYM_OBJECT) type = elf::STT_OBJECT;
    if (etype >= elf::STT_LOPROC || (type == elf::STT_NOTYPE && etype != elf::STT_SECTION && etype != elf::STT_FILE))
      type = etype;
    return elf::elf_st_info(bind, type);
  }

  bool build_sections() {
    // Contents sections first, in the file's order.
    size_t count = 0;
    for (ozmo_section* s = ofile->sections; s; s = s->next) ++count;
    // Room for a relocation section each and the writer's own sections.
    outs.reserve(2 * count + 6);
    outs.push_back(Out_section{});  // index 0
    unsigned idx = 1;
    for (ozmo_section* s = ofile->sections; s; s = s->next) {
      Out_section o;
      o.sec = s;
      s->elf.this_idx = idx++;
      o.sh.sh_type = elf_type_of(s);
      o.sh.sh_flags = derived_sh_flags(s) | (s->elf.sh_flags & ~uint64_t(elf::SHF_COMPRESSED));
      if (s->flags & OZMO_SEC_ALLOC) o.sh.sh_addr = s->vma;
      o.set_align_log2(s->align_log2);
      o.sh.sh_entsize = s->elf.sh_entsize ? s->elf.sh_entsize : s->entsize;
      o.sh.sh_info = s->elf.sh_info;
      // (a section without contents that is not bss is written as zeros)
      o.sh.sh_size = s->size;
      if (!o.nobits() && s->size && s->contents) o.data = s->contents;
      bool compressed_already = (s->elf.sh_flags & elf::SHF_COMPRESSED) || s->compress_status == COMPRESS_SECTION_DONE;
      if (compressed_already && s->compress_status != DECOMPRESS_SECTION_GABI &&
          s->compress_status != DECOMPRESS_SECTION_ZLIB && (s->elf.sh_flags & elf::SHF_COMPRESSED))
        o.sh.sh_flags |= elf::SHF_COMPRESSED;
      if ((ofile->flags & OZMO_COMPRESS) && !compressed_already && o.data && !(s->flags & OZMO_SEC_ALLOC) &&
          strncmp(s->name, ".debug_", 7) == 0) {
        std::vector<unsigned char> c;
        if (compress_section_contents(ofile, s, o.data, o.sh.sh_size, &c)) {
          compressed_store.push_back(std::move(c));
          o.data = compressed_store.back().data();
          o.sh.sh_size = compressed_store.back().size();
          if (ofile->flags & OZMO_COMPRESS_GABI) {
            o.sh.sh_flags |= elf::SHF_COMPRESSED;
          } else {
            renamed[outs.size()] = std::string(".z") + (s->name + 1);
          }
        }
      }
      outs.push_back(std::move(o));
    }
    return true;
  }

  bool build_symbols(unsigned symtab_idx, Out_section* symtab_out) {
    std::vector<const ozmo_symbol*> file_syms, locals, globals;
    // Their names, in the same order (none for a section symbol).
    std::vector<const char*> file_names, local_names, global_names;
    // Where the section symbols are among the locals.
    std::vector<size_t> local_secsyms;
    ozmo_symbol** syms = ofile->out_symbols;
    unsigned n = syms ? ofile->symcount : 0;
    secsym_at.assign(outs.size(), kNone);
    locals.reserve(n);
    local_names.reserve(n);
    // (each symbol fetched some ahead: they lie far apart in memory)
    for (unsigned i = 0; i < n && syms[i]; ++i) {
      if (i + 16 < n && syms[i + 16]) __builtin_prefetch(syms[i + 16]);
      const ozmo_symbol* y = syms[i];
      if (y->flags & OZMO_SYM_SECTION_SYM) {
        ozmo_section* o = output_of(ofile, y->section);
        if (ozmo_is_abs_section(y->section)) continue;
        if (!o) continue;
        if (has_secsym(o)) continue;
        set_secsym(o, 0);
        local_secsyms.push_back(locals.size());
        locals.push_back(y);
        local_names.push_back(nullptr);
        continue;
      }
      // (an index an earlier write left is no longer this symbol's)
      if (want_sym_index) const_cast<ozmo_symbol*>(y)->elf.out_index = 0;
      unsigned char bind = elf::elf_st_bind(info_of(y));
      // File symbols lead the local symbols.
      if (bind != elf::STB_LOCAL) {
        globals.push_back(y);
        global_names.push_back(y->name);
      } else if (y->flags & OZMO_SYM_FILE) {
        file_syms.push_back(y);
        file_names.push_back(y->name);
      } else {
        locals.push_back(y);
        local_names.push_back(y->name);
      }
    }
    // Every output section has a section symbol in a relocatable output,
    // and in a linked file that keeps its relocations, so that relocations
    // against sections can name one; they follow the file symbols.
    std::vector<ozmo_section*> made_secsyms;
    if (rel_output || section_symbols)
      for (size_t k = 1; k < outs.size(); ++k) {
        ozmo_section* s = outs[k].sec;
        if (!s || has_secsym(s) || (s->flags & OZMO_SEC_GROUP)) continue;
        if (outs[k].sh.sh_type == elf::SHT_REL || outs[k].sh.sh_type == elf::SHT_RELA) continue;
        made_secsyms.push_back(s);
      }
    const size_t nf = file_syms.size(), nl = locals.size(), ng = globals.size(), nm = made_secsyms.size();
    const size_t count = 1 + nf + nm + nl + ng;
    // Many symbols are written on threads of the writer's own.
    std::unique_ptr<Work_pool> pool;
    if (nf + nl + ng >= kThreadedSymbols) pool = std::make_unique<Work_pool>();
    // The names: each symbol's offset in the string table, in the order
    // file symbols, locals, globals.
    // (in the locals' room, which holds every symbol's)
    std::vector<const char*> names = std::move(local_names);
    names.insert(names.begin(), file_names.begin(), file_names.end());
    names.insert(names.end(), global_names.begin(), global_names.end());
    std::vector<const char*>().swap(file_names);
    std::vector<const char*>().swap(global_names);
    const std::vector<uint32_t> name_at = strtab.add_all(names, pool.get());
    std::vector<const char*>().swap(names);
    strtab.drop_index();

    std::vector<unsigned char>& b = made_store.emplace_back();
    b.reserve(count * S::sym);
    prefer_large_pages(b.data(), b.capacity());
    b.resize(count * S::sym, 0);
    if (need_xindex) xindex.assign(count * 4, 0);
    if (want_sym_index && by_index.size() < count) by_index.resize(count, nullptr);
    // Symbol i: its entry and its extended section index.
    auto put = [&](uint32_t i, const elf::Sym& e, uint32_t x) {
      R::put_sym(b.data() + size_t(i) * S::sym, e);
      if (need_xindex) E::w32(xindex.data() + size_t(i) * 4, x);
    };
    const uint32_t first_local = static_cast<uint32_t>(1 + nf + nm), first_global = static_cast<uint32_t>(first_local + nl);
    for (size_t k = 0; k < nm; ++k) {
      ozmo_section* s = made_secsyms[k];
      const uint32_t i = static_cast<uint32_t>(1 + nf + k);
      elf::Sym e{};
      e.st_info = elf::elf_st_info(elf::STB_LOCAL, elf::STT_SECTION);
      const uint32_t x = set_shndx(&e, s->elf.this_idx);
      if (!rel_output) e.st_value = s->vma;
      put(i, e, x);
      set_secsym(s, i);
      // Relocations name the section through its own symbol: found by
      // its index like any written symbol.
      if (s->symbol && s->symbol->section == s && (s->symbol->flags & OZMO_SYM_SECTION_SYM)) note_index(s->symbol, i);
    }
    for (size_t k : local_secsyms) {
      const ozmo_symbol* y = locals[k];
      const uint32_t i = static_cast<uint32_t>(first_local + k);
      ozmo_section* o = output_of(ofile, y->section);
      elf::Sym e{};
      e.st_info = elf::elf_st_info(elf::STB_LOCAL, elf::STT_SECTION);
      const uint32_t x = set_shndx(&e, o->elf.this_idx);
      if (!rel_output) e.st_value = o->vma;
      put(i, e, x);
      set_secsym(o, i);
      note_index(y, i);
    }
    // The other symbols, in pieces of a few thousand, on the threads: each
    // has its own place, name and index already.
    const size_t named = nf + nl + ng;
    constexpr size_t kPiece = 4096;
    auto piece = [&](size_t p) {
      for (size_t j = p * kPiece, end = std::min(named, j + kPiece); j < end; ++j) {
        const ozmo_symbol* y = j < nf ? file_syms[j] : j < nf + nl ? locals[j - nf] : globals[j - nf - nl];
        const uint32_t i = static_cast<uint32_t>(j < nf ? 1 + j : 1 + nm + j);
        if (j >= nf && j < nf + nl && (y->flags & OZMO_SYM_SECTION_SYM)) continue;  // (made above)
        if (j + 8 < end) {
          const size_t a = j + 8;
          __builtin_prefetch(a < nf ? file_syms[a] : a < nf + nl ? locals[a - nf] : globals[a - nf - nl]);
        }
        elf::Sym e{};
        e.st_name = name_at[j];
        e.st_value = value_of(y);
        e.st_size = ozmo_is_com_section(y->section) ? y->value : y->elf.size;
        e.st_info = info_of(y);
        e.st_other = y->elf.st_other;
        put(i, e, set_shndx(&e, shndx_of(y)));
        if (want_sym_index) {
          by_index[i] = y;
          // (a symbol listed twice keeps its last index, whichever thread is last)
          uint32_t* at = &const_cast<ozmo_symbol*>(y)->elf.out_index;
          uint32_t was = __atomic_load_n(at, __ATOMIC_RELAXED);
          while (was < i && !__atomic_compare_exchange_n(at, &was, i, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
          }
        }
      }
    };
    const size_t pieces = (named + kPiece - 1) / kPiece;
    if (pool) pool->run(pieces, piece);
    else
      for (size_t p = 0; p < pieces; ++p) piece(p);
    symtab_out->sh.sh_info = first_global;
    symtab_out->sh.sh_size = b.size();
    use_made(*symtab_out, b);
    (void)symtab_idx;
    return true;
  }
  // At this many symbols the writer starts threads for them.
  static constexpr size_t kThreadedSymbols = 32768;

  // The symbol index a relocation names.
  bool reloc_symbol(ozmo_symbol* const* slot, uint32_t* out) {
    if (const ozmo_section* o = Link_output::Kept_reloc::slot_section(slot)) {
      if (find_secsym(o, out) && *out) return true;
      ozmo_set_error(ozmo_error_bad_value);
      return false;
    }
    const ozmo_symbol* y = slot ? *slot : nullptr;
    if (!y || (ozmo_is_abs_section(y->section) && (y->flags & OZMO_SYM_SECTION_SYM))) {
      *out = 0;
      return true;
    }
    if (index_of(y, out)) return true;
    if (y->flags & OZMO_SYM_SECTION_SYM) {
      ozmo_section* o = output_of(ofile, y->section);
      uint32_t i = 0;
      if (o && find_secsym(o, &i) && i) {
        *out = i;
        return true;
      }
    }
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }

  // Where the final link's scratch file holds the bytes of section k, if
  // it does.
  const uint64_t* spilled_of(size_t k) const {
    if (auto it = aside.find(k); it != aside.end()) return &it->second;
    const Link_output* lo = in->link_output;
    const Out_section& o = outs[k];
    if (!lo || lo->spilled.empty() || !o.sec) return nullptr;
    auto it = lo->spilled.find(o.sec);
    return it == lo->spilled.end() ? nullptr : &it->second;
  }
  // A large section the writer made for a link (a relocatable link's
  // section names and symbols) waits in the link's scratch file, if it has
  // one, until the file goes out: true when it went there and its bytes
  // may go.
  static constexpr uint64_t kAsideMin = uint64_t(1) << 20;
  std::unordered_map<size_t, uint64_t> aside;
  bool put_aside(size_t k) {
    Link_output* lo = in->link_output;
    Out_section& o = outs[k];
    if (!lo || lo->spill_fd < 0 || !o.data || o.sh.sh_size < kAsideMin) return false;
    if (!write_at(lo->spill_fd, o.data, o.sh.sh_size, lo->spill_size)) return false;  // (they stay here)
    aside[k] = lo->spill_size;
    lo->spill_size += o.sh.sh_size;
    o.data = nullptr;
    return true;
  }
  // Gives back the bytes made for a section that went aside.
  void release_made(const unsigned char* p) {
    for (std::vector<unsigned char>& v : made_store)
      if (v.data() == p) {
        std::vector<unsigned char>().swap(v);
        return;
      }
  }
  // The relocation sections, in their order in outs from rel_first on:
  // their records are encoded as each one's turn in the file comes.
  struct Rel_section {
    size_t k;
    ozmo_section* s;
    Link_output::Kept_relocs* kept;
    size_t count() const { return kept ? kept->size() : s->reloc_count; }
  };
  std::vector<Rel_section> relsecs;
  size_t rel_first = 0;
  const Rel_section* rel_section_at(size_t k) const {
    return k >= rel_first && k - rel_first < relsecs.size() ? &relsecs[k - rel_first] : nullptr;
  }
  unsigned rel_entsize() const { return use_rela ? S::rela : S::rel; }
  // Records from..to of a relocation section at dst.
  bool encode_relocs(const Rel_section& rs, size_t from, size_t to, unsigned char* dst) {
    unsigned ent = rel_entsize();
    uint64_t base = rel_output ? 0 : rs.s->vma;
    const Link_output::Kept_relocs* kept = rs.kept;
    ozmo_reloc* const* set = kept ? nullptr : relocs_to_write(rs.s);
    // A kept list's records: those in the output's stream, then the rest.
    const Link_output::Kept_reloc* recs = nullptr;
    if (kept && from < kept->in_stream) {
      if (to > kept->in_stream) {
        ozmo_set_error(ozmo_error_bad_value);
        return false;
      }
      recs = in->link_output->kept_records(kept->first + from, to - from);
      if (!recs) return false;
      recs -= from;
    } else if (kept) {
      recs = kept->list ? kept->list->data() : nullptr;
    }
    for (size_t i = from; i < to; ++i) {
      elf::Rel e{};
      if (kept) {
        // The symbols of the records ahead are far apart in memory: their
        // slots are fetched eight records ahead, the symbols four.
        if (i + 8 < to) __builtin_prefetch(recs[i + 8].symbol_slot());
        if (i + 4 < to && !Link_output::Kept_reloc::slot_section(recs[i + 4].symbol_slot()))
          __builtin_prefetch(*recs[i + 4].symbol_slot());
        const Link_output::Kept_reloc& r = recs[i];
        e.r_offset = r.address + base;
        if (!reloc_symbol(r.symbol_slot(), &e.r_sym)) return false;
        e.r_type = r.type();
        e.r_addend = kept->addend(i);
      } else {
        const ozmo_reloc* r = set[i];
        e.r_offset = r->address + base;
        if (!reloc_symbol(r->symbol_slot, &e.r_sym)) return false;
        e.r_type = r->howto ? r->howto->type : 0;
        e.r_addend = static_cast<int64_t>(r->addend);
      }
      R::put_rel(dst + (i - from) * ent, e, use_rela);
    }
    return true;
  }
  // A relocatable link's records are written once: their room goes back.
  static void release(const Rel_section& rs) {
    if (!rs.kept) return;
    rs.kept->list.reset();
    rs.kept->addends.reset();
  }
  // Every relocation section made in memory now (for the layouts that do
  // not go out front to back).
  bool encode_all_relocs() {
    for (const Rel_section& rs : relsecs) {
      Out_section& o = outs[rs.k];
      if (o.data || !o.sh.sh_size) continue;
      unsigned char* b = made_store.emplace_back(static_cast<size_t>(o.sh.sh_size)).data();
      if (!encode_relocs(rs, 0, rs.count(), b)) return false;
      release(rs);
      o.data = b;
    }
    return true;
  }

  // Sections a relocatable link left as their inputs' pieces, by index
  // (a few of a file's sections: the ones of several inputs).
  std::unordered_map<size_t, const Link_output::Gathered*> gathered_at;
  const Link_output::Gathered* gathered_of(size_t k) const {
    auto it = gathered_at.find(k);
    return it == gathered_at.end() ? nullptr : it->second;
  }
  // f(offset in the file, bytes, size, where in the scratch file, the input
  // the bytes are read from) for each piece of such a section.
  template <typename F>
  void each_gathered(const Out_section& o, const Link_output::Gathered* g, F f) const {
    for (const Link_output::Gathered_piece& p : g->pieces) {
      if (p.offset >= o.sh.sh_size) continue;
      uint64_t n = std::min<uint64_t>(p.size, o.sh.sh_size - p.offset);
      if (auto it = read_ahead.find(&p); it != read_ahead.end())
        f(o.sh.sh_offset + p.offset, it->second, n, p.spilled, static_cast<const ozmo*>(nullptr));
      else f(o.sh.sh_offset + p.offset, p.data, n, p.spilled, p.data ? p.owner : nullptr);
    }
  }
  // The small pieces of the gathered sections that are an input's mapped
  // bytes, copied before the file is written, one input after another: a
  // section of every input otherwise reads each input's pages once more
  // (and a link that gives each input's pages back as it moves on faults
  // them all in again for each such section).
  static constexpr uint64_t kReadAheadPiece = 4096;
  static constexpr size_t kReadAheadTotal = size_t(16) << 20;
  std::unordered_map<const Link_output::Gathered_piece*, const unsigned char*> read_ahead;
  std::vector<unsigned char> read_ahead_bytes;
  void read_gathered_ahead() {
    Link_output* lo = in->link_output;
    std::vector<const Link_output::Gathered_piece*> small;
    size_t total = 0;
    for (const auto& [k, g] : gathered_at)
      for (const Link_output::Gathered_piece& p : g->pieces)
        if (p.data && p.spilled == kInMemory && p.size <= kReadAheadPiece && lo->input_holding(p.data) == p.owner &&
            total + p.size <= kReadAheadTotal) {
          small.push_back(&p);
          total += static_cast<size_t>(p.size);
        }
    std::sort(small.begin(), small.end(), [](const auto* a, const auto* b) { return a->data < b->data; });
    read_ahead_bytes.resize(total);
    read_ahead.reserve(small.size());
    size_t at = 0;
    for (const Link_output::Gathered_piece* p : small) {
      if (!by_descriptor(p->owner)) reading(p->owner);
      memcpy(read_ahead_bytes.data() + at, window.bytes(p->owner, p->data, p->size), static_cast<size_t>(p->size));
      read_ahead[p] = read_ahead_bytes.data() + at;
      at += static_cast<size_t>(p->size);
    }
  }
  // Whether an input's bytes are read with pread, not through its pages.
  static bool by_descriptor(const ozmo* from) { return from && reads_input_by_descriptor(from); }
  Input_window window;
  // The input whose mapped bytes a section's are (a relocatable link's
  // section that is one input's, unchanged), none otherwise.
  const ozmo* read_from(const Out_section& o) const {
    return in->link_output && o.data ? in->link_output->input_holding(o.data) : nullptr;
  }
  // The writer reads an input's bytes next: the link's reading moves on.
  void reading(const ozmo* from) const {
    if (from && in->link_output) in->link_output->read_input(from);
  }

  bool write() {
    if (!build_sections()) return false;
    if (in->link_output && !in->link_output->gathered.empty()) {
      for (const Link_output::Gathered& g : in->link_output->gathered)
        if (unsigned i = g.osec->elf.this_idx; i && i < outs.size() && outs[i].sec == g.osec && !outs[i].data)
          gathered_at[i] = &g;
      read_gathered_ahead();
    }
    // Relocation sections: the sections' own lists, or what a relocatable
    // link kept for them.
    using Kept = Link_output::Kept_relocs;
    std::vector<Kept*> kept_at;
    if (in->link_output && !in->link_output->kept_relocs.empty()) {
      kept_at.assign(outs.size(), nullptr);
      for (Kept& l : in->link_output->kept_relocs)
        if (unsigned i = l.osec->elf.this_idx; i && i < outs.size() && outs[i].sec == l.osec && l.size())
          kept_at[i] = &l;
    }
    {
      relsecs.reserve(outs.size());  // (at most one for each section)
      for (size_t k = 1, n = outs.size(); k < n; ++k) {
        ozmo_section* s = outs[k].sec;
        Kept* kept = k < kept_at.size() ? kept_at[k] : nullptr;
        if (!s || (!kept && (!s->reloc_count || !relocs_to_write(s)))) continue;
        Out_section o;
        if (relsecs.empty()) rel_first = outs.size();
        o.sh.sh_type = use_rela ? elf::SHT_RELA : elf::SHT_REL;
        o.sh.sh_flags = elf::SHF_INFO_LINK | (outs[k].sh.sh_flags & elf::SHF_GROUP);
        o.sh.sh_info = s->elf.this_idx;
        o.set_align_log2(size == 32 ? 2 : 3);
        o.sh.sh_entsize = use_rela ? S::rela : S::rel;
        relsecs.push_back({outs.size(), s, kept});
        outs.push_back(std::move(o));
      }
      std::vector<Kept*>().swap(kept_at);
    }
    // A linked file whose symbols were all stripped gets no symbol table.
    bool want_symtab = (ofile->out_symbols && ofile->symcount) || rel_output;
    size_t symtab_k = 0;
    if (want_symtab) {
      Out_section st;
      st.sh.sh_type = elf::SHT_SYMTAB;
      st.set_align_log2(size == 32 ? 2 : 3);
      st.sh.sh_entsize = S::sym;
      symtab_k = outs.size();
      outs.push_back(std::move(st));
      Out_section ss;
      ss.sh.sh_type = elf::SHT_STRTAB;
      ss.set_align_log2(0);
      strtab_k = outs.size();
      outs.push_back(std::move(ss));
    }
    size_t xindex_k = 0;
    if (want_symtab && outs.size() + 2 >= SHN_LORESERVE) {
      Out_section xs;
      xs.sh.sh_type = elf::SHT_SYMTAB_SHNDX;
      xs.set_align_log2(2);
      xs.sh.sh_entsize = 4;
      xindex_k = outs.size();
      need_xindex = true;
      outs.push_back(std::move(xs));
    }
    Out_section sh;
    sh.sh.sh_type = elf::SHT_STRTAB;
    sh.set_align_log2(0);
    size_t shstr_k = outs.size();
    outs.push_back(std::move(sh));
    // The section names, while little else is held (the indexes are fixed
    // now).
    {
      // Each name's hash first: its slot is fetched some names ahead.
      size_t name_bytes = 0;
      std::string scratch;
      std::vector<uint64_t> hashes(outs.size());
      for (size_t k = 1; k < outs.size(); ++k) {
        std::string_view name(name_of(k, scratch));
        name_bytes += name.size() + 1;
        hashes[k] = String_table::hash_of(name);
      }
      shstr.reserve(outs.size(), name_bytes);
      constexpr size_t ahead = 16;
      for (size_t k = 1; k < outs.size(); ++k) {
        if (k + ahead < outs.size()) shstr.prefetch_hash(hashes[k + ahead]);
        outs[k].sh.sh_name = shstr.add(std::string_view(name_of(k, scratch)), hashes[k]);
      }
      shstr.drop_index();
      use_strings(outs[shstr_k], shstr);
      if (put_aside(shstr_k)) std::string().swap(shstr.data);
    }
    want_sym_index = !relsecs.empty();
    section_symbols = !relsecs.empty() && !rel_output && in->link_output;
    for (size_t k = 1; k < outs.size() && !want_sym_index; ++k)
      if (outs[k].sh.sh_type == elf::SHT_GROUP) want_sym_index = true;
    if (want_symtab) {
      if (!build_symbols(static_cast<unsigned>(symtab_k), &outs[symtab_k])) return false;
      outs[symtab_k].sh.sh_link = static_cast<uint32_t>(strtab_k);
      if (const unsigned char* b = outs[symtab_k].data; put_aside(symtab_k)) release_made(b);
      if (xindex_k) {
        use_made(outs[xindex_k], made_store.emplace_back(std::move(xindex)));
        outs[xindex_k].sh.sh_link = static_cast<uint32_t>(symtab_k);
        if (const unsigned char* b = outs[xindex_k].data; put_aside(xindex_k)) release_made(b);
      }
    }
    // Relocations: their sizes and links now, their records as the file is
    // written.
    for (const Rel_section& rs : relsecs) {
      outs[rs.k].sh.sh_size = uint64_t(rs.count()) * rel_entsize();
      outs[rs.k].sh.sh_link = static_cast<uint32_t>(symtab_k);
    }
    // Links, groups.
    for (size_t k = 1; k < outs.size(); ++k) {
      Out_section& o = outs[k];
      ozmo_section* s = o.sec;
      if (!s) continue;
      if (ozmo_section* l = output_of(ofile, s->elf.linked_to)) o.sh.sh_link = l->elf.this_idx;
      else if (o.sh.sh_type == elf::SHT_GROUP || o.sh.sh_type == elf::SHT_SYMTAB_SHNDX ||
               ((o.sh.sh_type == elf::SHT_REL || o.sh.sh_type == elf::SHT_RELA) && !(o.sh.sh_flags & elf::SHF_ALLOC)))
        o.sh.sh_link = static_cast<uint32_t>(symtab_k);
      else o.sh.sh_link = 0;
      if (ozmo_section* t = output_of(ofile, info_target(s))) o.sh.sh_info = t->elf.this_idx;
      if (o.sh.sh_type == elf::SHT_GROUP) build_group(o);
    }
    // The string tables are written from the writer's own strings.
    if (want_symtab) use_strings(outs[strtab_k], strtab);
    return lay_out_and_emit(static_cast<unsigned>(shstr_k));
  }

  void build_group(Out_section& o) {
    ozmo_section* g = o.sec;
    std::vector<unsigned char>& b = made_store.emplace_back();
    // The flag word: as read for a copied group, COMDAT for link-once groups.
    uint32_t flag = g->contents && g->size >= 4 ? E::r32(g->contents) : 0;
    if (g->flags & OZMO_SEC_LINK_ONCE) flag |= elf::GRP_COMDAT;
    b.resize(4);
    E::w32(b.data(), flag);
    // Members: the chain from the group section when there is one, else
    // every section carrying the group's name.
    std::vector<ozmo_section*> members;
    unsigned guard = 0;
    for (ozmo_section* m = ozmo_section_next_in_group(g); m && m != g && guard < 100000; m = ozmo_section_next_in_group(m), ++guard)
      if (m->owner == ofile) members.push_back(m);
    if (!ozmo_section_group_name(g) && !members.empty()) ozmo_section_group_of(g)->group_name = ozmo_section_group_name(members.front());
    if (members.empty() && ozmo_section_group_name(g))
      if (const std::vector<ozmo_section*>* named = sections_of_group(ozmo_section_group_name(g))) members = *named;
    for (ozmo_section* s : members) {
      size_t off = b.size();
      b.resize(off + 4);
      E::w32(b.data() + off, s->elf.this_idx);
      // The member's relocation section belongs to the group too.
      if (size_t k = rel_section_of(s->elf.this_idx)) {
        off = b.size();
        b.resize(off + 4);
        E::w32(b.data() + off, static_cast<uint32_t>(k));
      }
    }
    use_made(o, b);
    o.sh.sh_size = b.size();
    o.sh.sh_entsize = 4;
    // The signature symbol.
    uint32_t sig = 0;
    if (ozmo_section_group_signature(g)) {
      if (!index_of(ozmo_section_group_signature(g), &sig)) sig = 0;
    }
    if (!sig && ofile->out_symbols && ozmo_section_group_name(g)) sig = written_symbol_named(ozmo_section_group_name(g));
    if (!sig && ozmo_section_group_name(g)) {
      // A section symbol of a member section named like the group.
      if (const std::vector<ozmo_section*>* named = sections_of_group(ozmo_section_group_name(g)))
        for (ozmo_section* s : *named)
          if (find_secsym(s, &sig) && sig) break;
    }
    o.sh.sh_info = sig;
  }

  // What the groups look up by name, indexed the first time a group needs
  // it (a file of thousands of groups looked through every symbol and
  // section for each).
  std::unordered_map<std::string_view, uint32_t> written_by_name;
  bool written_by_name_built = false;
  // The index of the first written symbol of the name, not a section's.
  uint32_t written_symbol_named(const char* name) {
    if (!written_by_name_built) {
      written_by_name_built = true;
      for (unsigned i = 0; i < ofile->symcount && ofile->out_symbols[i]; ++i) {
        const ozmo_symbol* y = ofile->out_symbols[i];
        uint32_t k = 0;
        if (!(y->flags & OZMO_SYM_SECTION_SYM) && y->name && index_of(y, &k) && k) written_by_name.emplace(y->name, k);
      }
    }
    auto it = written_by_name.find(name);
    return it == written_by_name.end() ? 0 : it->second;
  }
  std::unordered_map<std::string_view, std::vector<ozmo_section*>> group_members;
  bool group_members_built = false;
  // The file's sections (not groups) of a group's name, in file order.
  const std::vector<ozmo_section*>* sections_of_group(const char* name) {
    if (!group_members_built) {
      group_members_built = true;
      for (ozmo_section* m = ofile->sections; m; m = m->next)
        if (!(m->flags & OZMO_SEC_GROUP) && ozmo_section_group_name(m)) group_members[ozmo_section_group_name(m)].push_back(m);
    }
    auto it = group_members.find(name);
    return it == group_members.end() ? nullptr : &it->second;
  }
  // The relocation section made for the section of index idx, 0 for none.
  size_t rel_section_of(unsigned idx) const {
    auto it = std::lower_bound(relsecs.begin(), relsecs.end(), idx,
                               [](const Rel_section& r, unsigned i) { return r.s->elf.this_idx < i; });
    return it != relsecs.end() && it->s->elf.this_idx == idx ? it->k : 0;
  }

  // The end of the ELF header and the program headers.
  static uint64_t off_of_headers(unsigned phnum) { return S::ehdr + uint64_t(phnum) * S::phdr; }

  // A segment's header as it follows its sections.  In a copy of a
  // program (sections of another file), a segment moves with its first
  // kept section, in address and in load address; one that holds no
  // section moves with the loadable segment around it.  Its sizes then
  // follow its sections: file_tail and memory_tail are what it held past
  // the end of its last section before.
  struct Followed {
    elf::Phdr phdr;
    bool copied = false;     // its sections are another file's
    bool has_bytes = false;  // a kept section of it has bytes in the file
    uint64_t file_tail = 0, memory_tail = 0;
    uint64_t vma_shift = 0, lma_shift = 0;
  };
  std::vector<Followed> follow_sections() {
    std::vector<Followed> r(in->segments.size());
    for (size_t i = 0; i < in->segments.size(); ++i) {
      const Segment& seg = in->segments[i];
      Followed& f = r[i];
      f.phdr = seg.phdr;
      const ozmo_section* first_in = nullptr;
      const ozmo_section* first_out = nullptr;
      uint64_t in_fend = 0, in_mend = 0;
      for (ozmo_section* is : seg.sections) {
        if (is->owner == ofile) {
          f.copied = false;
          first_in = nullptr;
          break;
        }
        f.copied = true;
        uint64_t rel = is->vma - seg.phdr.p_vaddr;
        // (by its type: a copy that keeps no bytes of it takes its flags)
        if (is->elf.sh_type != elf::SHT_NOBITS) in_fend = std::max(in_fend, rel + is->size);
        in_mend = std::max(in_mend, rel + is->size);
        ozmo_section* s = output_of(ofile, is);
        if (!s) continue;
        if (!outs[s->elf.this_idx].nobits() && outs[s->elf.this_idx].sh.sh_size) f.has_bytes = true;
        // (an empty section may have kept its address where others moved)
        if (!first_in || (first_in->size == 0 && is->size != 0)) {
          first_in = is;
          first_out = s;
        }
      }
      if (!f.copied) continue;
      if (seg.includes_headers) {
        const elf::Ehdr& ih = seg.sections.front()->owner->in->ehdr;
        in_fend = std::max<uint64_t>(in_fend, ih.e_phoff + uint64_t(ih.e_phnum) * ih.e_phentsize);
        f.has_bytes = true;
      }
      f.file_tail = seg.phdr.p_filesz > in_fend ? seg.phdr.p_filesz - in_fend : 0;
      f.memory_tail = seg.phdr.p_memsz > in_mend ? seg.phdr.p_memsz - in_mend : 0;
      if (first_in) {
        f.vma_shift = first_out->vma - first_in->vma;
        f.lma_shift = first_out->lma - first_in->lma;
      }
    }
    // Segments of no section of their own (the program headers' own):
    // as the loadable one that holds them.
    for (size_t i = 0; i < in->segments.size(); ++i) {
      const elf::Phdr& ph = in->segments[i].phdr;
      if (!in->segments[i].sections.empty() || ph.p_memsz == 0) continue;
      for (size_t j = 0; j < in->segments.size(); ++j) {
        const elf::Phdr& l = in->segments[j].phdr;
        if (j == i || l.p_type != elf::PT_LOAD || !r[j].copied) continue;
        if (ph.p_vaddr < l.p_vaddr || ph.p_vaddr - l.p_vaddr >= l.p_memsz) continue;
        r[i].vma_shift = r[j].vma_shift;
        r[i].lma_shift = r[j].lma_shift;
        break;
      }
    }
    uint64_t mask = size == 32 ? 0xffffffffu : ~uint64_t(0);
    for (Followed& f : r) {
      f.phdr.p_vaddr = (f.phdr.p_vaddr + f.vma_shift) & mask;
      f.phdr.p_paddr = (f.phdr.p_paddr + f.lma_shift) & mask;
    }
    return r;
  }

  // Where the headers and the sections' bytes go: the sections' offsets
  // (in outs), the program headers, and where the section headers start.
  struct Layout {
    unsigned phnum = 0;
    uint64_t phoff = 0, shoff = 0;
    std::vector<elf::Phdr> phdrs;
  };
  bool lay_out(Layout* layout) {
    bool exec_layout = !in->segments.empty() && !rel_output;
    uint64_t off = S::ehdr;
    unsigned& phnum = layout->phnum;
    phnum = exec_layout ? static_cast<unsigned>(in->segments.size()) : 0;
    uint64_t& phoff = layout->phoff;
    phoff = phnum ? S::ehdr : 0;
    off += uint64_t(phnum) * S::phdr;
    std::vector<elf::Phdr>& phdrs = layout->phdrs;
    if (exec_layout) {
      std::vector<Followed> follow = follow_sections();
      // Loadable sections keep their place relative to their segment.
      std::vector<Segment*> loads;
      for (Segment& seg : in->segments)
        if (seg.phdr.p_type == elf::PT_LOAD) loads.push_back(&seg);
      std::vector<uint64_t> seg_off(in->segments.size(), 0);
      uint64_t cur = off;
      for (size_t i = 0; i < in->segments.size(); ++i) {
        Segment& seg = in->segments[i];
        if (seg.phdr.p_type != elf::PT_LOAD) continue;
        const elf::Phdr& ph = follow[i].phdr;
        uint64_t a = std::max<uint64_t>(ph.p_align, 1);
        uint64_t want = ph.p_offset;
        uint64_t mod = ph.p_vaddr % a;
        if (seg.includes_headers) want = 0;
        else if (follow[i].copied && !follow[i].has_bytes) {
          // Nothing of it is in the file (its sections all went or hold no
          // bytes): it takes no room, at an offset of the right residue
          // that the file reaches.
          want = cur - cur % a + mod;
          if (want > cur) want = want >= a ? want - a : cur;
        } else {
          uint64_t base = cur;
          want = base - base % a + mod;
          if (want < base) want += a;
          if (ph.p_offset >= base && ph.p_offset % a == mod) want = ph.p_offset;
        }
        seg_off[i] = want;
        uint64_t end = want + (seg.includes_headers ? std::max<uint64_t>(off, 0) : 0);
        for (ozmo_section* is : seg.sections) {
          ozmo_section* s = output_of(ofile, is);
          if (!s) continue;
          Out_section& o = outs[s->elf.this_idx];
          uint64_t so = want + (s->vma - ph.p_vaddr);
          o.sh.sh_offset = so;
          if (!o.nobits()) end = std::max(end, so + o.sh.sh_size);
        }
        cur = std::max(cur, end);
      }
      // Remaining sections after the loaded bytes.
      off = cur;
      for (size_t k = 1; k < outs.size(); ++k) {
        Out_section& o = outs[k];
        bool placed = false;
        if (o.sec && (o.sec->flags & OZMO_SEC_ALLOC)) {
          for (Segment* seg : loads)
            for (ozmo_section* is : seg->sections)
              if (output_of(ofile, is) == o.sec) placed = true;
        }
        if (placed) continue;
        off = align_up(off, file_alignment(o.addralign()));
        o.sh.sh_offset = off;
        if (!o.nobits()) off += o.sh.sh_size;
      }
      for (size_t i = 0; i < in->segments.size(); ++i) {
        Segment& seg = in->segments[i];
        elf::Phdr p = follow[i].phdr;
        std::vector<ozmo_section*> secs;
        for (ozmo_section* is : seg.sections)
          if (ozmo_section* s = output_of(ofile, is)) secs.push_back(s);
        if (p.p_type == elf::PT_LOAD) {
          p.p_offset = seg_off[i];
        } else if (p.p_type == elf::PT_PHDR) {
          p.p_offset = phoff;
        } else if (!secs.empty()) {
          ozmo_section* f = secs.front();
          p.p_offset = outs[f->elf.this_idx].sh.sh_offset - (f->vma - p.p_vaddr);
        }
        // A segment that occupies no memory (a core file's notes) stays so.
        bool in_memory = p.p_type == elf::PT_LOAD || p.p_type == elf::PT_TLS || p.p_type == elf::PT_DYNAMIC ||
                         p.p_type == elf::PT_INTERP || p.p_type == elf::PT_ARM_EXIDX || p.p_memsz != 0;
        if (follow[i].copied && !secs.empty()) {
          // A copy's segment ends where its sections now end, with what it
          // held past its last section before.
          uint64_t fend = seg.includes_headers ? off_of_headers(phnum) : 0, mend = 0;
          for (ozmo_section* s : secs) {
            Out_section& o = outs[s->elf.this_idx];
            uint64_t rel = s->vma - p.p_vaddr;
            if (!o.nobits()) fend = std::max(fend, rel + o.sh.sh_size);
            mend = std::max(mend, rel + o.sh.sh_size);
          }
          p.p_filesz = fend ? fend + follow[i].file_tail : 0;
          if (in_memory) p.p_memsz = std::max(mend + follow[i].memory_tail, p.p_filesz);
          // One without bytes in the file points into it all the same.
          if (!p.p_filesz) p.p_offset = std::min(p.p_offset, off);
        } else if (!secs.empty()) {
          uint64_t fend = 0, mend = 0;
          for (ozmo_section* s : secs) {
            Out_section& o = outs[s->elf.this_idx];
            if (!o.nobits()) fend = std::max(fend, o.sh.sh_offset + o.sh.sh_size);
            mend = std::max(mend, s->vma + o.sh.sh_size);
          }
          if (fend > p.p_offset) p.p_filesz = std::max(p.p_filesz, fend - p.p_offset);
          if (in_memory && mend > p.p_vaddr) p.p_memsz = std::max(p.p_memsz, mend - p.p_vaddr);
          if (in_memory && p.p_memsz < p.p_filesz) p.p_memsz = p.p_filesz;
        }
        phdrs.push_back(p);
      }
    } else {
      for (size_t k = 1; k < outs.size(); ++k) {
        Out_section& o = outs[k];
        off = align_up(off, file_alignment(o.addralign()));
        o.sh.sh_offset = off;
        if (!o.nobits()) off += o.sh.sh_size;
      }
    }
    uint64_t& shoff = layout->shoff;
    shoff = align_up(off, size / 8);
    // A 32-bit file cannot hold offsets past 4 GiB.
    if (size == 32 && shoff + outs.size() * S::shdr > 0xffffffffu) {
      ozmo_set_error(ozmo_error_file_too_big);
      return false;
    }
    // Segments and sections keep their places, but a file that would be
    // mostly padding (the offsets or sizes of a damaged input) is refused:
    // beyond its bytes it may take a page of the largest size per section
    // and segment, and 64 MiB.
    uint64_t bytes = S::ehdr + uint64_t(phnum) * S::phdr + outs.size() * S::shdr, end = shoff;
    for (const Out_section& o : outs) {
      if (o.nobits()) continue;
      bytes += o.sh.sh_size;
      end = std::max(end, o.sh.sh_offset + o.sh.sh_size);
    }
    if (end > 2 * bytes + (uint64_t(64) << 20) + 0x10000 * (outs.size() + phnum)) {
      ozmo_set_error(ozmo_error_file_too_big);
      return false;
    }
    return true;
  }

  // The sections a final link placed in the file (Link_output::placed)
  // that stay where they are, by index.
  std::vector<bool> in_place;
  // Of the sections the link placed, those at the offsets the layout gives
  // them stay as they are; any other (and all of a file made in memory) is
  // read back first, before anything is written.
  bool take_placed(bool direct) {
    const Link_output* lo = in->link_output;
    if (!lo || lo->placed.empty()) return true;
    in_place.assign(outs.size(), false);
    for (size_t k = 1; k < outs.size(); ++k) {
      Out_section& o = outs[k];
      auto it = o.sec && !o.data ? lo->placed.find(o.sec) : lo->placed.end();
      if (it == lo->placed.end() || o.nobits() || !o.sh.sh_size) continue;
      if (direct && it->second == o.sh.sh_offset) {
        in_place[k] = true;
        continue;
      }
      std::vector<unsigned char>& b = made_store.emplace_back(static_cast<size_t>(o.sh.sh_size));
      if (!read_at(in->fd, it->second, b.data(), b.size())) return false;
      o.data = b.data();
    }
    return true;
  }
  bool placed_here(size_t k) const { return k < in_place.size() && in_place[k]; }

  bool lay_out_and_emit(unsigned shstrndx) {
    Layout layout;
    if (!lay_out(&layout)) return false;
    const unsigned phnum = layout.phnum;
    const uint64_t phoff = layout.phoff, shoff = layout.shoff;
    const std::vector<elf::Phdr>& phdrs = layout.phdrs;
    std::vector<unsigned char>& out = in->out;
    // Written directly, the file takes the sections' bytes from where they
    // are; only the headers are made here.
    bool direct = in->write_directly && in->fd >= 0 && !link_reads_image(ofile);
    if (!take_placed(direct)) return false;
    uint64_t head_size = S::ehdr + uint64_t(phnum) * S::phdr;
    if (direct) {
      out.assign(static_cast<size_t>(head_size), 0);
    } else {
      out.assign(static_cast<size_t>(shoff + outs.size() * S::shdr), 0);
    }
    for (size_t k = 1; k < outs.size() && !direct; ++k) {
      Out_section& o = outs[k];
      if (o.nobits() || !o.sh.sh_size) continue;
      if (o.sh.sh_offset + o.sh.sh_size > out.size()) out.resize(static_cast<size_t>(o.sh.sh_offset + o.sh.sh_size));
      unsigned char* dst = out.data() + o.sh.sh_offset;
      if (o.data) {
        reading(read_from(o));
        memcpy(dst, o.data, static_cast<size_t>(o.sh.sh_size));
      } else if (const Rel_section* rs = rel_section_at(k)) {
        if (!encode_relocs(*rs, 0, rs->count(), dst)) return false;
        release(*rs);
      } else if (const Link_output::Gathered* g = gathered_of(k)) {
        bool read = true;
        each_gathered(o, g, [&](uint64_t at, const unsigned char* p, uint64_t n, uint64_t spilled, const ozmo* from) {
          reading(from);
          if (spilled == kInMemory) memcpy(out.data() + at, p, static_cast<size_t>(n));
          else if (read && !read_at(spill_fd_of(ofile), spilled, out.data() + at, n)) read = false;
        });
        if (!read) return false;
      } else if (const uint64_t* at = spilled_of(k))
        if (!read_at(spill_fd_of(ofile), *at, dst, o.sh.sh_size)) return false;
    }
    if (!direct && in->link_output) in->link_output->read_input(nullptr);
    // Headers.
    elf::Ehdr h{};
    h.e_ident[0] = elf::ELFMAG0;
    h.e_ident[1] = elf::ELFMAG1;
    h.e_ident[2] = elf::ELFMAG2;
    h.e_ident[3] = elf::ELFMAG3;
    h.e_ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
    h.e_ident[elf::EI_DATA] = big ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
    h.e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
    h.e_ident[elf::EI_OSABI] = in->osabi;
    if (in->is_elf) h.e_ident[elf::EI_ABIVERSION] = in->ehdr.e_ident[elf::EI_ABIVERSION];
    h.e_type = ofile->format == ozmo_core ? elf::ET_CORE
               : (ofile->flags & DYNAMIC) ? elf::ET_DYN
               : (ofile->flags & EXEC_P) ? elf::ET_EXEC
                                         : elf::ET_REL;
    h.e_machine = static_cast<uint16_t>(machine());
    h.e_version = elf::EV_CURRENT;
    h.e_entry = ofile->start_address;
    h.e_phoff = phoff;
    h.e_shoff = shoff;
    h.e_flags = in->private_flags;
    h.e_ehsize = S::ehdr;
    h.e_phentsize = phnum ? S::phdr : 0;
    h.e_phnum = static_cast<uint16_t>(phnum);
    h.e_shentsize = S::shdr;
    elf::Shdr first{};
    h.e_shnum = static_cast<uint16_t>(outs.size());
    if (outs.size() >= SHN_LORESERVE) {
      h.e_shnum = 0;
      first.sh_size = outs.size();
    }
    h.e_shstrndx = static_cast<uint16_t>(shstrndx);
    if (shstrndx >= SHN_LORESERVE) {
      h.e_shstrndx = SHN_XINDEX;
      first.sh_link = shstrndx;
    }
    R::put_ehdr(out.data(), h);
    for (size_t i = 0; i < phdrs.size(); ++i) R::put_phdr(out.data() + phoff + i * S::phdr, phdrs[i]);
    auto put_shdrs = [&](unsigned char* at) {
      for (size_t k = 0; k < outs.size(); ++k) R::put_shdr(at + k * S::shdr, k == 0 ? first : outs[k].header());
    };
    if (!direct) {
      put_shdrs(out.data() + shoff);
      return true;
    }
    // f(offset, bytes, size, where in the scratch file, the input the bytes
    // are read from) for the headers and each section's bytes, in section
    // order (relocations still to encode come as no bytes, kMadeHere).
    const ozmo* none = nullptr;
    auto each_piece = [&](auto f) {
      f(uint64_t(0), static_cast<const unsigned char*>(out.data()), head_size, kInMemory, none);
      for (size_t k = 1; k < outs.size(); ++k) {
        Out_section& o = outs[k];
        if (o.nobits() || !o.sh.sh_size) continue;
        if (o.data)
          f(o.sh.sh_offset, o.data, o.sh.sh_size, kInMemory, read_from(o));
        else if (rel_section_at(k))
          f(o.sh.sh_offset, static_cast<const unsigned char*>(nullptr), o.sh.sh_size, kMadeHere + k, none);
        else if (const Link_output::Gathered* g = gathered_of(k))
          each_gathered(o, g, f);
        else if (const uint64_t* at = spilled_of(k))
          f(o.sh.sh_offset, static_cast<const unsigned char*>(nullptr), o.sh.sh_size, *at, none);
        else if (placed_here(k))
          f(o.sh.sh_offset, static_cast<const unsigned char*>(nullptr), o.sh.sh_size, kPlaced, none);
      }
    };
    // Laid out in section order (a relocatable output always is), the file
    // goes out front to back as it is, the section headers made as they go;
    // otherwise through the sorted list of its pieces.
    bool in_order = true;
    uint64_t reached = 0;
    each_piece([&](uint64_t at, const unsigned char*, uint64_t n, uint64_t, const ozmo*) {
      if (at < reached) in_order = false;
      reached = std::max(reached, at + n);
    });
    if (in_order && reached <= shoff) {
      if (in->link_output) {
        std::vector<const ozmo*> order;
        each_piece([&](uint64_t, const unsigned char*, uint64_t, uint64_t, const ozmo* from) {
          if (from && !by_descriptor(from) && (order.empty() || order.back() != from)) order.push_back(from);
        });
        in->link_output->plan_reads(order);
      }
      Out_stream os(in->fd, spill_fd_of(ofile), spill_size_of(ofile));
      bool ok = true;
      each_piece([&](uint64_t at, const unsigned char* p, uint64_t n, uint64_t spilled, const ozmo* from) {
        if (!ok) return;
        if (spilled == kInMemory && by_descriptor(from)) {
          ok = n >= kPreadPiece ? os.input_piece(at, from, p, n) : os.piece(at, window.bytes(from, p, n), n, kInMemory);
          return;
        }
        if (spilled == kInMemory || spilled < kMadeHere) {
          reading(from);
          ok = os.piece(at, p, n, spilled);
          return;
        }
        // Encoded into the stream's buffer a buffer's worth at a time.
        const Rel_section& rs = *rel_section_at(static_cast<size_t>(spilled - kMadeHere));
        unsigned ent = rel_entsize();
        size_t batch = Out_stream::kBuffer / ent, count = rs.count();
        ok = os.zeros_to(at);
        for (size_t i = 0; ok && i < count; i += batch) {
          size_t j = std::min(count, i + batch);
          unsigned char* dst = os.room((j - i) * ent);
          ok = dst && encode_relocs(rs, i, j, dst);
        }
        release(rs);
      });
      if (in->link_output) in->link_output->read_input(nullptr);  // the last input's pages go back too
      if (!ok || !os.zeros_to(shoff)) return false;
      // Made in the stream's buffer, a buffer's worth at a time.
      size_t batch = Out_stream::kBuffer / S::shdr;
      for (size_t k = 0; k < outs.size(); k += batch) {
        size_t j = std::min(outs.size(), k + batch);
        unsigned char* dst = os.room((j - k) * S::shdr);
        if (!dst) return false;
        for (size_t i = k; i < j; ++i) R::put_shdr(dst + (i - k) * S::shdr, i == 0 ? first : outs[i].header());
      }
      if (!os.flush()) return false;
      out.clear();
      return true;
    }
    if (!encode_all_relocs()) return false;
    std::vector<unsigned char> shdr_table(outs.size() * S::shdr, 0);
    put_shdrs(shdr_table.data());
    std::vector<Piece> pieces;
    size_t gathered_pieces = 0;
    for (const auto& [k, g] : gathered_at) gathered_pieces += g->pieces.size();
    pieces.reserve(outs.size() + 2 + gathered_pieces);
    each_piece([&](uint64_t at, const unsigned char* p, uint64_t n, uint64_t spilled, const ozmo*) {
      pieces.push_back(Piece{at, p, n, spilled});
    });
    pieces.push_back(Piece{shoff, shdr_table.data(), shdr_table.size()});
    return write_pieces(ofile, pieces, shoff + outs.size() * S::shdr);
  }

  unsigned machine() {
    if (in->machine_override) return in->machine_override;
    if (ofile->target_vec->backend_data) return elf::EM_ARM;
    if (in->is_elf) return in->ehdr.e_machine;
    switch (ozmo_get_arch(ofile)) {
      case ozmo_arch_arm: return elf::EM_ARM;
      case ozmo_arch_i386: return ozmo_get_mach(ofile) == ozmo_mach_i386_i386 ? elf::EM_386 : 62;
      case ozmo_arch_aarch64: return 183;
      default: return elf::EM_NONE;
    }
  }
};

}  // namespace

namespace ozmo_impl {

bool elf_set_format(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  in->elfclass = strncmp(ofile->target_vec->name, "elf64", 5) == 0 ? 64 : 32;
  in->big = ofile->target_vec->byteorder == ozmo_endian_big;
  if (ofile->target_vec->backend_data && !ofile->arch_info) ofile->arch_info = ozmo_lookup_arch(ozmo_arch_arm, 0);
  return true;
}

bool elf_write_object(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  int cls = strncmp(ofile->target_vec->name, "elf64", 5) == 0 ? 64 : 32;
  bool big = ofile->target_vec->byteorder == ozmo_endian_big;
  // Writing looks no section up by name: the index goes back while the
  // writer's own tables are made (a later lookup builds it again).
  in->by_name.clear();
  if (cls == 32) {
    if (big) return Writer<32, true>(ofile).write();
    return Writer<32, false>(ofile).write();
  }
  if (big) return Writer<64, true>(ofile).write();
  return Writer<64, false>(ofile).write();
}

bool elf_planned_offset(ozmo* ofile, const ozmo_section* sec, uint64_t* offset) {
  // A writer that only lays the file out (its sections' numbers, which it
  // sets, are put back).
  auto plan = [&](auto&& w) {
    std::vector<unsigned> numbers;
    for (ozmo_section* s = ofile->sections; s; s = s->next) numbers.push_back(s->elf.this_idx);
    typename std::remove_reference_t<decltype(w)>::Layout layout;
    bool ok = w.build_sections() && w.lay_out(&layout);
    if (ok) {
      ok = false;
      for (size_t k = 1; k < w.outs.size(); ++k)
        if (w.outs[k].sec == sec) {
          *offset = w.outs[k].sh.sh_offset;
          ok = true;
        }
    }
    size_t i = 0;
    for (ozmo_section* s = ofile->sections; s; s = s->next) s->elf.this_idx = numbers[i++];
    return ok;
  };
  int cls = strncmp(ofile->target_vec->name, "elf64", 5) == 0 ? 64 : 32;
  bool big = ofile->target_vec->byteorder == ozmo_endian_big;
  if (cls == 32) return big ? plan(Writer<32, true>(ofile)) : plan(Writer<32, false>(ofile));
  return big ? plan(Writer<64, true>(ofile)) : plan(Writer<64, false>(ofile));
}

}  // namespace ozmo_impl

// ------------------------------------------------------------ copying private data
bool ozmo_copy_private_ozmo_data(ozmo* in_file, ozmo* out_file) {
  if (!in_file->in->is_elf) return true;
  if (!out_file->in->private_flags_set) ozmo_set_private_flags(out_file, in_file->in->ehdr.e_flags);
  if (!out_file->in->osabi_set) ozmo_elf_set_osabi(out_file, in_file->in->ehdr.e_ident[elf::EI_OSABI]);
  if (!out_file->in->is_elf) out_file->in->ehdr.e_machine = in_file->in->ehdr.e_machine;
  ozmo_elf_copy_obj_attributes(in_file, out_file);
  return true;
}

bool ozmo_copy_private_header_data(ozmo* in_file, ozmo* out_file) {
  if (!in_file->in->is_elf) return true;
  if (out_file->target_vec->byteorder == ozmo_endian_unknown) {
    // A format that records its byte order (IEEE-695) keeps the input's.
    out_file->in->big = in_file->in->big;
    out_file->in->order_given = true;
  }
  if (in_file->in->ehdr.e_type == elf::ET_REL) return true;
  out_file->in->segments = in_file->in->segments;
  if (!out_file->in->is_elf) {
    out_file->in->ehdr.e_machine = in_file->in->ehdr.e_machine;
    out_file->in->ehdr.e_ident[elf::EI_ABIVERSION] = in_file->in->ehdr.e_ident[elf::EI_ABIVERSION];
  }
  return true;
}

bool ozmo_copy_private_section_data(ozmo* in_file, ozmo_section* isec, ozmo* out_file, ozmo_section* osec) {
  (void)in_file;
  (void)out_file;
  osec->elf.sh_type = isec->elf.sh_type;
  osec->elf.sh_flags = isec->elf.sh_flags;
  if (isec->compress_status == DECOMPRESS_SECTION_GABI || isec->compress_status == DECOMPRESS_SECTION_ZLIB)
    osec->elf.sh_flags &= ~uint64_t(elf::SHF_COMPRESSED);
  // A legacy compressed section copied plain takes back its ".debug" name.
  if (isec->compress_status == DECOMPRESS_SECTION_ZLIB && strncmp(osec->name, ".zdebug", 7) == 0)
    ozmo_rename_section(osec, ozmo_strdup(out_file, (std::string(".debug") + (osec->name + 7)).c_str()));
  osec->elf.sh_info = isec->elf.sh_info;
  osec->elf.sh_entsize = isec->elf.sh_entsize;
  osec->elf.linked_to = isec->elf.linked_to;
  set_info_target(osec, info_target(isec));
  osec->entsize = isec->entsize;
  if (ozmo_section_group_name(isec)) ozmo_section_group_of(osec)->group_name = ozmo_strdup(out_file, ozmo_section_group_name(isec));
  if (isec->flags & OZMO_SEC_GROUP) {
    ozmo_section_group_of(osec)->group_name = ozmo_strdup(out_file, ozmo_section_group_name(isec) ? ozmo_section_group_name(isec) : "");
  }
  return true;
}

unsigned ozmo_elf_get_default_section_type(uint32_t flags) {
  if ((flags & OZMO_SEC_ALLOC) && !(flags & OZMO_SEC_LOAD) && !(flags & OZMO_SEC_HAS_CONTENTS)) return elf::SHT_NOBITS;
  if ((flags & OZMO_SEC_ALLOC) && !(flags & OZMO_SEC_HAS_CONTENTS) && !(flags & OZMO_SEC_LOAD)) return elf::SHT_NOBITS;
  return elf::SHT_PROGBITS;
}
