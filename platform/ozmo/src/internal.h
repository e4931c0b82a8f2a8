// Inner working of libozmo, shared by its sources only.
#ifndef VELMOR_OZMO_INTERNAL_H
#define VELMOR_OZMO_INTERNAL_H

#include <algorithm>
#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elf/elf.h"
#include "ozmo/ozmo.h"

namespace ozmo_impl {

// Bytes of a file opened for reading, shared by an archive and its members:
// read into `data`, or (ozmo_set_map_input_files) mapped.
struct File_bytes {
  std::vector<unsigned char> data;
  void* map = nullptr;
  size_t map_size = 0;
  // A mapped file's descriptor, kept open (ozmo_set_keep_input_descriptors)
  // so that large pieces are read again with pread, not through the pages.
  int fd = -1;
  // The file's device and inode (as it was opened).
  uint64_t device = 0, inode = 0;
  // Which file of the run (a window of its bytes a thread keeps knows its
  // file by this, not by an address a later file may take).
  const uint64_t serial = next_serial();
  const unsigned char* begin() const { return map ? static_cast<const unsigned char*>(map) : data.data(); }
  File_bytes() = default;
  File_bytes(const File_bytes&) = delete;
  File_bytes& operator=(const File_bytes&) = delete;
  ~File_bytes();
  static uint64_t next_serial();
};

// One program header of an executable, with the sections it covers (for
// copying executables: the segments are rebuilt around the same sections).
struct Segment {
  elf::Phdr phdr;
  std::vector<ozmo_section*> sections;
  bool includes_headers = false;  // covers the ELF header (offset 0)
  bool includes_phdrs = false;
};

// One row of the DWARF line table, sorted by address.
struct Line_row {
  uint64_t address;
  uint64_t end;                   // address of the next row of the sequence
  const char* file;
  unsigned line;
  unsigned column;
  unsigned discriminator;
};
// One subprogram or inlined-subroutine range.
struct Function_range {
  uint64_t low, high;
  const char* name;
  const char* call_file;          // inlined: where it was called
  unsigned call_line;
  int depth;                      // nesting depth (0: outermost)
};
struct Line_info {
  bool loaded = false;
  std::vector<Line_row> rows;
  std::vector<std::vector<const char*>> file_tables;  // per line program, by DWARF index
  std::vector<Function_range> funcs;  // sorted by low
  // Every 16th row address and function start, for a search that touches
  // few of the large tables' cache lines.
  std::vector<uint64_t> row_index, func_index;
  std::vector<std::unique_ptr<std::string>> strings;
  std::vector<std::vector<unsigned char>> sections;  // debug section bytes the rows and names point into
  // Inliner walk state after a lookup.
  std::vector<const Function_range*> chain;
  size_t chain_pos = 0;
  std::vector<uint64_t> max_high;  // running maximum of funcs[i].high
  // The range funcs[i] lies in (the nearest earlier one still open at its
  // start), -1 for none: a lookup walks from the last range starting at or
  // before the address up this chain instead of back over every range.
  std::vector<int64_t> parent;
  // name -> declaring file, line; the names live in the sections above or in
  // strings.  The loader lists them; the table is made at the first lookup.
  std::vector<std::pair<std::string_view, std::pair<const char*, unsigned>>> decl_list;
  std::unordered_map<std::string_view, std::pair<const char*, unsigned>> decls;
  std::unordered_map<const ozmo_section*, uint64_t> bases;  // section -> start in the address space
  // The function symbols of one section of one caller's symbol array, by
  // value (in array order among equal values), for the lookups that fall
  // back on the nearest symbol; made again when the array or section differs.
  ozmo_symbol** fallback_array = nullptr;
  const ozmo_section* fallback_section = nullptr;
  std::vector<const ozmo_symbol*> fallback_symbols;
  std::vector<const char*> fallback_files;  // each one's file symbol, or none
};

struct Attributes {
  ozmo_obj_attribute known[2][NUM_KNOWN_OBJ_ATTRIBUTES] = {};
  ozmo_obj_attribute_list* other[2] = {nullptr, nullptr};
};

// A file's sections by name: an open-addressed table of the sections
// themselves under their names' hashes (the names are the sections' own,
// not copies; a section's entry goes before its name changes).
struct Section_names {
  struct Slot {
    uint64_t hash;
    ozmo_section* sec;  // none: empty
  };
  std::vector<Slot> slots;
  size_t used = 0;
  bool built = false;
  // (the room goes back too: an output's index is dropped before it is
  // written, a relocatable link's as large as its table of sections)
  void clear() {
    std::vector<Slot>().swap(slots);
    used = 0;
    built = false;
  }
  void add(ozmo_section* sec);
  void remove(const ozmo_section* sec);
  // f(section) for each section of the name, in no particular order.
  template <typename F>
  void each(const char* name, F f) const {
    if (slots.empty()) return;
    uint64_t h = hash_of(name);
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask; slots[i].sec; i = (i + 1) & mask)
      if (slots[i].hash == h && same_name(slots[i].sec, name)) f(slots[i].sec);
  }
  static uint64_t hash_of(const char* name);
  static bool same_name(const ozmo_section* sec, const char* name);
};

// A COFF object's symbols and line numbers (coff_read.cc).
struct Coff_data;
// An a.out object's symbols with their stab fields (aout_read.cc).
struct Aout_data;
// An IEEE-695 module's public names and external references (ieee_read.cc).
struct Ieee_data;
// A raw binary file's three symbols (binary.cc).
struct Raw_data;

// An ELF file's section headers, decoded from the file's bytes each time one
// is asked for: a link holds thousands of inputs whose decoded tables would
// outweigh their symbols, and the bytes stay with the handle anyway.  A
// table may keep only some headers, and of them only what their sections'
// symbols and relocations are read with (keep_only): the others read as
// empty headers (type SHT_NULL).
class Shdr_table {
 public:
  struct Kept {
    uint32_t index, type, link, info, offset, size, entsize;
  };
  void assign(const unsigned char* at, size_t count, size_t entsize, elf::File_records records) {
    at_ = at;
    count_ = count;
    entsize_ = entsize;
    records_ = records;
    kept_ = nullptr;
    kept_count_ = 0;
  }
  // From now on only these n headers (in the order of their indexes); the
  // table's size stays what it was.
  void keep_only(const Kept* kept, size_t n) {
    at_ = nullptr;
    kept_ = kept;
    kept_count_ = n;
  }
  void clear() { assign(nullptr, 0, 0, {}); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  elf::Shdr operator[](size_t i) const {
    if (!kept_) return records_.shdr(at_ + i * entsize_);
    const Kept* k = std::lower_bound(kept_, kept_ + kept_count_, i,
                                     [](const Kept& x, size_t want) { return x.index < want; });
    return k != kept_ + kept_count_ && k->index == i ? header(*k) : elf::Shdr{};
  }
  // Header i's bytes, for a reader that knows the file's class and order
  // (a table that keeps every header).
  const unsigned char* bytes(size_t i) const { return at_ + i * entsize_; }
  // f(i, header i) for each header the table has, in order.
  template <typename F>
  void each(F f) const {
    if (kept_)
      for (size_t k = 0; k < kept_count_; ++k) f(size_t(kept_[k].index), header(kept_[k]));
    else
      for (size_t i = 0; i < count_; ++i) f(i, records_.shdr(at_ + i * entsize_));
  }
  // Header i in *buf, or none when there is no such header.
  const elf::Shdr* get(size_t i, elf::Shdr* buf) const {
    if (i >= count_) return nullptr;
    *buf = (*this)[i];
    return buf;
  }

 private:
  static elf::Shdr header(const Kept& k) {
    elf::Shdr s{};
    s.sh_type = k.type;
    s.sh_link = k.link;
    s.sh_info = k.info;
    s.sh_offset = k.offset;
    s.sh_size = k.size;
    s.sh_entsize = k.entsize;
    return s;
  }
  const unsigned char* at_ = nullptr;
  size_t count_ = 0;
  size_t entsize_ = 0;
  elf::File_records records_;
  const Kept* kept_ = nullptr;  // (none: every header, in order at at_)
  size_t kept_count_ = 0;
};

struct Archive_member_ref {
  ozmo_file_ptr header_offset;
  ozmo* member;
};

}  // namespace ozmo_impl

struct ozmo_internal {
  // Reading.
  std::shared_ptr<ozmo_impl::File_bytes> bytes;  // whole file (archives: whole archive)
  const unsigned char* data = nullptr;           // this file's bytes
  uint64_t size = 0;
  uint64_t pos = 0;                              // ozmo_bread position
  // Writing.
  bool writing = false;
  int fd = -1;
  std::vector<unsigned char> out;                // ozmo_bwrite buffer
  std::string path;                              // the file written
  // An output made beside the file it replaces: path is a new file that
  // takes this name once it is closed whole (none: path is the output's).
  std::string final_path;
  // ozmo_openw_replacing: what was written goes when the output is not
  // closed whole.
  bool replacing = false;
  // Memory owned by the handle.
  bool bulk = false;                 // taken from the process's bulk regions (never freed)
  bool in_bulk = false;              // this record itself lives in a bulk region
  // ozmo_set_section_symbols_on_demand: a section's own symbol is made by
  // section_symbol_slot, when it is first needed.
  bool section_symbols_on_demand = false;
  // What few of a file's sections have, by section: the relocations to
  // write (ozmo_set_reloc) and the sh_info target of a section with
  // SHF_INFO_LINK (set_info_target).
  std::unordered_map<const ozmo_section*, ozmo_reloc**> relocs_to_write;
  std::unordered_map<const ozmo_section*, ozmo_section*> info_targets;
  std::vector<void*> pool;           // blocks freed with the handle
  unsigned char* arena_next = nullptr;  // free room of the newest small-object block
  size_t arena_left = 0;
  size_t arena_block = 0;               // size of that block (0: none yet)
  // ELF.
  bool is_elf = false;
  int elfclass = 32;
  bool big = false;
  // A file of another format whose own header gives its byte order in big
  // (an IEEE-695 module's AD record).
  bool order_given = false;
  elf::Ehdr ehdr{};
  ozmo_impl::Shdr_table shdrs;
  std::vector<ozmo_section*> sec_by_index;       // ELF index -> section (none for unmapped)
  std::vector<ozmo_symbol*> symtab;              // ELF index -> symbol (index 0 none)
  std::vector<ozmo_symbol*> dynsymtab;
  int dyn_lib_class = 0;                 // a shared library's as-needed and no-add-needed bits
  std::string dt_needed_name;           // the name its DT_NEEDED entry takes (none: its soname)
  std::vector<ozmo_symbol*> plugin_symbols;      // a file a plugin claimed: the symbols it added
  std::unordered_map<const ozmo_symbol*, const char*> symbol_versions;  // ozmo_symbol_version
  std::unordered_map<const ozmo_symbol*, ozmo_size> common_alignments;  // ozmo_symbol_common_alignment
  bool syms_read = false, dynsyms_read = false;
  // An ELF file as read has a section named ".zov.warning.*" (a link
  // looks for them only in a file that has one).
  bool warning_sections = false;
  // The first fault the reader saw in an ELF file's section headers (a
  // link refuses the file: elf_check_section_headers); other readers show
  // what there is.
  enum Header_fault : unsigned char { no_fault, names_not_strtab, bad_name, out_of_file, no_compression_header };
  Header_fault header_fault = no_fault;
  unsigned fault_index = 0;  // the section, or the names' type for names_not_strtab
  unsigned fault_name = 0;   // bad_name: the offset the header gave
  // The symbol array each section's cached relocations point into.
  // (by the section's ELF index, with the section it was read for)
  std::vector<std::pair<const ozmo_section*, ozmo_symbol**>> reloc_symbols;
  std::unordered_map<unsigned, const ozmo_reloc_howto*> generic_howtos;  // other machines' relocation types
  unsigned symtab_index = 0, dynsym_index = 0, strtab_index = 0, shstrndx = 0;
  // A mapped file's string tables of section and symbol names (the section
  // names', the symbol tables'), copied into the handle's memory at open
  // (ozmo_set_copy_mapped_names): the names stay put when the mapping's
  // pages go back (release_input_bytes), and looking them up does not fault
  // the pages around them in again.
  struct Copied_strings {
    uint64_t offset = 0, size = 0;  // where the table is in the file
    const char* bytes = nullptr;
  };
  Copied_strings copied_strings[3];
  // Sections by name, made at the first lookup by name (a reader that never
  // looks a name up never pays for it), then kept up to date.
  ozmo_impl::Section_names by_name;
  uint32_t private_flags = 0;
  bool private_flags_set = false;
  unsigned char osabi = 0;
  bool osabi_set = false;
  std::vector<ozmo_impl::Segment> segments;      // executables: program headers
  ozmo_impl::Attributes attrs;
  ozmo_impl::Line_info lines;
  std::string failing_command;
  int failing_signal = 0;
  int core_pid = 0;
  // COFF objects.
  std::shared_ptr<ozmo_impl::Coff_data> coff;
  // a.out objects.
  std::shared_ptr<ozmo_impl::Aout_data> aout;
  // IEEE-695 modules.
  std::shared_ptr<ozmo_impl::Ieee_data> ieee;
  // Raw binary files.
  std::shared_ptr<ozmo_impl::Raw_data> raw;
  // Archives.
  std::vector<ozmo_archive_symbol> armap;
  std::vector<ozmo_impl::Archive_member_ref> members;  // opened members, by header offset
  const char* long_names = nullptr;
  uint64_t long_names_size = 0;
  uint64_t first_member = 0;
  ozmo_member_info member_info{};
  bool member_info_set = false;
  // Member names: the name in the archive.
  std::string member_name;
  bool closed = false;
  // An ELF machine number written in place of the target's (0: none).
  unsigned machine_override = 0;
  // ozmo_write_directly: the writer sends the bytes to the descriptor itself.
  bool write_directly = false;
  // Output sections whose contents still point into an input file
  // (ozmo_share_section_contents): copied before they are changed.
  std::unordered_set<const ozmo_section*> shared_contents;
  // Linking: the output's link state (link_internal.h), a file's -G size.
  struct Link_output* link_output = nullptr;
  unsigned gp_size = 0;
};

namespace ozmo_impl {

void* pool_alloc(ozmo* ofile, size_t size);
// ozmo_set_bulk_memory: zeroed memory of the process's bulk regions at the
// alignment asked for, none when the system gives no more.
extern bool bulk_memory;
// ozmo_set_copy_mapped_names.
extern bool copy_mapped_names;
// ozmo_set_mapped_input_budget.
extern uint64_t mapped_input_budget;
void* bulk_take(size_t need, size_t align);
// While one lives on a thread, the thread reads files ahead of the link:
// the errors it sets are its own (error), and the handles and sections it
// makes are numbered on their own until take_read_ahead gives each file
// its numbers in the order the link takes the files.
struct Reading_ahead {
  Reading_ahead();
  ~Reading_ahead();
  Reading_ahead(const Reading_ahead&) = delete;
  Reading_ahead& operator=(const Reading_ahead&) = delete;
  ozmo_error_code error = ozmo_error_none;
};
void take_read_ahead(ozmo* ofile);
// The alignment a record of size bytes needs: the largest power of two
// dividing the size (a type's size is a multiple of its alignment), at
// most 16.
size_t natural_alignment(size_t size);
// need bytes of the newest zeroed block (next, left), or of a new one of
// block bytes added to blocks when it has too few.
void* take_from_block(std::vector<void*>* blocks, unsigned char** next, size_t* left, size_t need, size_t block);
// Zeroed records of one kind that go back together once their last reader
// is done: blocks of their own straight from the system (not bulk memory,
// which never goes back), returned whole.
class Block_pool {
 public:
  explicit Block_pool(size_t block) : block_(block) {}
  Block_pool(const Block_pool&) = delete;
  Block_pool& operator=(const Block_pool&) = delete;
  ~Block_pool() { release(); }
  // None when the system gives no more.
  void* take(size_t need, size_t align);
  void release();

 private:
  size_t block_;
  std::vector<std::pair<void*, size_t>> blocks_;
  unsigned char* next_ = nullptr;
  size_t left_ = 0;
};
char* pool_strdup(ozmo* ofile, const char* s, size_t n);
ozmo* new_handle(const char* filename);
void free_handle(ozmo* ofile);
void free_link_output(ozmo* ofile);  // link_hash.cc
bool link_after_write(ozmo* out);     // link_final.cc
// Whether link_after_write reads the whole file's image back (a build-id
// note is computed over it): such an output is not written directly.
bool link_reads_image(const ozmo* out);  // link_final.cc
// Whether the link placed sections in the output over what the file held:
// its closing must not empty it, and cuts it where the writer ends.
bool link_placed_output(const ozmo* out);  // link_final.cc
ozmo_section* new_section(ozmo* ofile, const char* name, uint32_t flags);
// The slot of a section's own symbol, the symbol made if it has none yet
// (ozmo_set_section_symbols_on_demand).
extern bool section_symbols_on_demand;
ozmo_symbol** section_symbol_slot(ozmo_section* s);
// The relocations ozmo_set_reloc gave an output section (none without).
ozmo_reloc** relocs_to_write(const ozmo_section* s);
// The section a section's sh_info names with SHF_INFO_LINK (none).
ozmo_section* info_target(const ozmo_section* s);
void set_info_target(ozmo_section* s, ozmo_section* target);
// All n bytes at offset at of a file (scratch files): false, with the error
// set for a read, when the system does not take or give them all.
bool write_at(int fd, const unsigned char* p, uint64_t n, uint64_t at);
bool read_at(int fd, uint64_t at, unsigned char* dst, uint64_t n);
// A large block that is filled from one end to the other: fewer, larger
// page faults.  Only a hint; nothing depends on it.
void prefer_large_pages(const void* p, size_t n);
// Bytes [offset, offset + size) of a mapped input that its reader no longer
// needs: the pages wholly inside go back to the system (they are read from
// the file again if they are touched).  Nothing for bytes read into memory.
void release_input_bytes(const ozmo* ofile, uint64_t offset, uint64_t size);
// Copies the n bytes at p, which lie in ofile's mapped bytes, to dst: read
// from the file when its descriptor is kept (the pages are not touched),
// else from the mapping.
void copy_input_bytes(const ozmo* ofile, const unsigned char* p, uint64_t n, unsigned char* dst);
// Whether copy_input_bytes reads ofile's bytes from the file.
bool reads_input_by_descriptor(const ozmo* ofile);
// Small pieces of mapped inputs read with pread a window at a time: a
// reader that moves on through a file reads it in a few calls, the window
// growing while it does.
class Input_window {
 public:
  static constexpr uint64_t kLeast = 4096, kMost = uint64_t(64) << 10;
  // The n bytes at p, which lie in ofile's mapped bytes: in the window
  // (valid until the next call), or p itself when ofile is not read by
  // descriptor.  A read away from the window takes at least `least` bytes
  // (a reader that asks for one small piece there says how little).
  const unsigned char* bytes(const ozmo* ofile, const unsigned char* p, uint64_t n, uint64_t least = kLeast);

 private:
  uint64_t file_ = 0;  // the serial of the file in the window (0: none)
  uint64_t at_ = 0, size_ = 0, grow_ = kLeast;
  std::vector<unsigned char> buf_;
};
// Pieces from this size on are read with copy_input_bytes, straight where
// they go, not through a window.
constexpr uint64_t kPreadPiece = 1024;
// What the first look at a file reads: its magic and, for an ELF file, its
// whole header (64 bytes in the larger class); the tables it points to lie
// elsewhere.
constexpr uint64_t kHeadRead = 64;
// The window of the calling thread's own through which small pieces of
// inputs read by descriptor come (copy_input_bytes among them): one for
// every reader on the thread, so that a pass moving through a file's
// sections in order reads each part of it once.
Input_window& thread_window();
// An output section of ofile that contents may be written to; else false
// with the error set.
bool section_takes_contents(ozmo* ofile, const ozmo_section* sec);

// Targets.
extern const ozmo_target elf32_littlearm_target, elf32_bigarm_target;
extern const ozmo_target elf32_little_target, elf32_big_target, elf64_little_target, elf64_big_target;
extern const ozmo_target plugin_target;
const ozmo_target* elf_target_for(int elfclass, bool big, unsigned machine);

// ELF.
const ozmo_target* elf_object_p(ozmo* ofile);
const ozmo_target* elf_core_p(ozmo* ofile);
// False, with a message naming the file, when the reader saw a fault in an
// ELF file's section headers.
bool elf_check_section_headers(ozmo* ofile);
bool elf_write_object(ozmo* ofile);
// The file offset the ELF writer would give the bytes of sec, one of
// ofile's sections, were ofile written now; false when it cannot tell.
bool elf_planned_offset(ozmo* ofile, const ozmo_section* sec, uint64_t* offset);
bool elf_set_format(ozmo* ofile);
long elf_get_symtab_upper_bound(ozmo* ofile);
long elf_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
// A reading ELF handle's own symbol array (from index 1, null-ended) and
// its count, for a caller that keeps the array as long as the handle; none
// for another kind of handle or a table without symbols.
ozmo_symbol** elf_symbol_array(ozmo* ofile, unsigned* count);
long elf_get_dynamic_symtab_upper_bound(ozmo* ofile);
long elf_canonicalize_dynamic_symtab(ozmo* ofile, ozmo_symbol** location);
long elf_get_synthetic_symtab(ozmo*, long, ozmo_symbol**, long, ozmo_symbol**, ozmo_symbol** ret);
ozmo_symbol* elf_make_empty_symbol(ozmo* ofile);
long elf_get_reloc_upper_bound(ozmo* ofile, ozmo_section* sec);
long elf_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
// An ELF section's relocations decoded into *store, not kept with the section
// (unless kept before); the list in *rels ends with none.
long elf_transient_relocs(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, std::vector<ozmo_reloc>* store,
                          std::vector<ozmo_reloc*>* rels);
// A section's relocation records as the file holds them, decoded into rels
// (which the caller reuses): places relative to the section, symbol 0 for
// an index outside the symbol table.  For a reader that takes each record
// once, instead of the canonical relocations cached with the section.  The
// count, -1 on error.  With a window, the records are read through it, not
// from the file's mapped bytes.
long elf_raw_relocs(ozmo* ofile, ozmo_section* sec, std::vector<elf::Rel>* rels, Input_window* window = nullptr);
// The howto of an ELF relocation type of the file's machine.
const ozmo_reloc_howto* elf_reloc_howto(ozmo* ofile, unsigned type);
bool elf_find_nearest_line(ozmo* ofile, ozmo_symbol** symbols, ozmo_section* sec, ozmo_vma offset,
                           const char** filename, const char** functionname, unsigned* line,
                           unsigned* discriminator);
bool elf_find_inliner_info(ozmo* ofile, const char** filename, const char** functionname, unsigned* line);
bool elf_is_local_label_name(ozmo* ofile, const char* name);
bool elf_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym);
void elf_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret);
// Reads the raw bytes of a section as stored.
bool read_raw(ozmo* ofile, uint64_t offset, uint64_t size, unsigned char* out);
bool raw_section_bytes(ozmo* ofile, ozmo_section* sec, const unsigned char** p, uint64_t* n);
// Decompressed contents of a compressed section (xmalloc'd), or false.
bool decompress_section(ozmo* ofile, ozmo_section* sec, const unsigned char* raw, uint64_t raw_size,
                        unsigned char** out, uint64_t* outsize);
// Compresses plain contents into the form the output asks for; false when it does not shrink.
bool compress_section_contents(ozmo* ofile, ozmo_section* sec, const unsigned char* plain, uint64_t size,
                               std::vector<unsigned char>* out);
void read_attributes(ozmo* ofile, const unsigned char* p, uint64_t size);
// Merges an ARM input's build attributes into the output's (the first
// input's are taken as they stand); false when they do not fit together
// (the reasons reported).
bool merge_arm_attributes(ozmo* in_file, ozmo* out_file, bool first, bool enum_size_warning,
                          bool wchar_size_warning);

// ARM relocations.
const ozmo_reloc_howto* arm_howto_for_type(unsigned type);
const ozmo_reloc_howto* arm_reloc_type_lookup(ozmo* ofile, ozmo_reloc_code code);
const ozmo_reloc_howto* arm_reloc_name_lookup(ozmo* ofile, const char* name);
// Generic howto for other machines' relocations (name and size only).
const ozmo_reloc_howto* generic_howto_for_type(ozmo* ofile, unsigned type);

// COFF objects (symbols and line numbers only).
extern const ozmo_target coff_arm_little_target;
const ozmo_target* coff_object_p(ozmo* ofile);
long coff_get_symtab_upper_bound(ozmo* ofile);
long coff_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
void coff_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret);
long coff_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
// a.out objects (sections, symbols, relocations listed).
extern const ozmo_target aout_arm_little_target;
const ozmo_target* aout_object_p(ozmo* ofile);
long aout_get_symtab_upper_bound(ozmo* ofile);
long aout_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
void aout_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret);
long aout_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
// IEEE-695 modules (section names and addresses, symbols, the debugging part).
extern const ozmo_target ieee_target;
const ozmo_target* ieee_object_p(ozmo* ofile);
long ieee_get_symtab_upper_bound(ozmo* ofile);
long ieee_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
long ieee_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
bool ieee_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym);
// Writing IEEE-695 modules.
bool ieee_set_format(ozmo* ofile);
bool ieee_write_object(ozmo* ofile);
// Raw binary files and S-records.
extern const ozmo_target binary_target, srec_target;
const ozmo_target* binary_object_p(ozmo* ofile);
const ozmo_target* srec_object_p(ozmo* ofile);
bool raw_set_format(ozmo* ofile);
bool binary_write_object(ozmo* ofile);
bool srec_write_object(ozmo* ofile);
long raw_get_symtab_upper_bound(ozmo* ofile);
long raw_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
// An image's sections: those loaded with contents, by load address.
std::vector<ozmo_section*> loaded_image_sections(ozmo* ofile);
// The bytes of an output section to write (zeros for one given none).
const unsigned char* section_bytes_to_write(ozmo_section* s);
// The relocations of a reading-only format's sections, read from their
// file position on first use by read_one (entry bytes -> relocation; false
// with the error set for a bad entry) and then kept.
struct Listed_relocs {
  uint64_t filepos = 0;
  std::vector<ozmo_reloc> list;
  bool read = false;
};
long listed_reloc_upper_bound(ozmo* ofile, ozmo_section* sec);
template <class Read_one>
long list_relocations(std::unordered_map<const ozmo_section*, Listed_relocs>* all, ozmo* ofile, ozmo_section* sec,
                      ozmo_reloc** relptr, size_t entry_size, Read_one read_one) {
  auto it = all ? all->find(sec) : decltype(all->find(sec)){};
  if (!all || it == all->end()) {
    relptr[0] = nullptr;
    return 0;
  }
  Listed_relocs& r = it->second;
  if (!r.read) {
    const unsigned char* e = ofile->in->data + r.filepos;
    std::vector<ozmo_reloc> list(sec->reloc_count);
    for (unsigned i = 0; i < sec->reloc_count; ++i, e += entry_size)
      if (!read_one(e, &list[i])) return -1;
    r.list = std::move(list);
    r.read = true;
  }
  for (size_t i = 0; i < r.list.size(); ++i) relptr[i] = &r.list[i];
  relptr[r.list.size()] = nullptr;
  return long(r.list.size());
}
// The symbol table of a reading-only format, its symbols held in one array
// (none when the file was not read).
long owned_symtab_upper_bound(const std::vector<ozmo_symbol>* symbols);
long owned_canonicalize_symtab(std::vector<ozmo_symbol>* symbols, ozmo_symbol** location);
// Archives.
const ozmo_target* archive_p(ozmo* ofile);
bool archive_write(ozmo* ofile);
ozmo* archive_next(ozmo* archive, ozmo* previous);
ozmo* archive_elt_at_index(ozmo* archive, ozmo_symindex index);

// Plugin target: offers the file to the loaded plugin, else the ELF targets.
const ozmo_target* plugin_object_p(ozmo* ofile);
// Whether a plugin has been named (files opened with the plugin target are offered to it).
bool plugin_named();
long plugin_get_symtab_upper_bound(ozmo* ofile);
long plugin_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);

// Reports through the caller's error handler, else on standard error.
void report_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_error_v(const char* fmt, va_list ap);

// Lines.
void load_line_info(ozmo* ofile);

}  // namespace ozmo_impl

#endif
