// libozmo: the object-file access layer of the toolchain.
//
// It opens, recognises, reads and writes ELF objects (relocatable,
// executable, shared and core; 32 and 64 bit; either byte order), archives
// (regular and thin, with symbol index and long names) and the "plugin"
// pseudo-format, and holds their sections, symbols and relocations in one
// canonical form.  The assembler writes its objects through it; the binary
// utilities read and write through it; the library-based linker links
// through it.
//
// Conventions:
//  - Functions returning bool report failure with false and leave an error
//    code (ozmo_get_error); functions returning a count return -1.
//  - Records handed out (sections, symbols, relocations) live as long as
//    their file handle; memory from ozmo_alloc belongs to the handle too.
//  - The numeric values of the section flags, symbol flags, file flags,
//    format kinds, flavours and the error codes named below are fixed:
//    callers print and compare them.
//
// Writing an object:
//    ozmo* o = ozmo_openw(path, "elf32-littlearm");   // none: ozmo_get_error()
//    ozmo_set_format(o, ozmo_object);
//    ozmo_set_arch_mach(o, ozmo_arch_arm, mach); ozmo_set_private_flags(o, e_flags);
//    sections: ozmo_make_section_*, flags, ozmo_set_section_size, the ELF part
//      in sec->elf (sh_type 0 takes ozmo_elf_get_default_section_type;
//      sh_flags are OR-ed with those the section flags imply; linked_to for
//      sh_link; group_name / next_in_group / group_signature for groups);
//    symbols: ozmo_make_empty_symbol, fields filled, ozmo_set_symtab (the
//      array is kept).  A section's own symbol is sec->symbol; relocations
//      against a section name it (or any symbol with OZMO_SYM_SECTION_SYM
//      whose section is that section);
//    relocations: ozmo_reloc records whose howto comes from
//      ozmo_reloc_type_lookup, handed over with ozmo_set_reloc (REL: the
//      addend is already in the section bytes and the record's is ignored);
//    contents: ozmo_set_section_contents, any number of pieces;
//    ozmo_close(o) writes the file (ozmo_cache_close_all + removing it, after errors).
// Sections without OZMO_SEC_HAS_CONTENTS that are OZMO_SEC_ALLOC become SHT_NOBITS;
// the symbol table, string tables and relocation sections are made by the
// writer (local symbols first, a section symbol for every section).
#ifndef VELMOR_OZMO_OZMO_H
#define VELMOR_OZMO_OZMO_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct stat;

typedef uint64_t ozmo_vma;
typedef int64_t ozmo_signed_vma;
typedef uint64_t ozmo_size;
typedef uint64_t ozmo_file_ptr;

struct ozmo;
struct ozmo_section;
struct ozmo_symbol;
struct ozmo_target;
struct ozmo_internal;  // inner working of one handle

// ------------------------------------------------------------------ errors
enum ozmo_error_code {
  ozmo_error_none = 0,
  ozmo_error_system_call = 1,
  ozmo_error_invalid_target = 2,
  ozmo_error_wrong_format = 3,
  ozmo_error_wrong_object_format = 4,
  ozmo_error_invalid_operation = 5,
  ozmo_error_no_memory = 6,
  ozmo_error_no_symbols = 7,
  ozmo_error_no_armap = 8,
  ozmo_error_no_more_archived_files = 9,
  ozmo_error_malformed_archive = 10,
  ozmo_error_missing_dso = 11,
  ozmo_error_file_not_recognized = 12,
  ozmo_error_file_ambiguously_recognized = 13,
  ozmo_error_no_contents = 14,
  ozmo_error_nonrepresentable_section = 15,
  ozmo_error_no_debug_section = 16,
  ozmo_error_bad_value = 17,
  ozmo_error_file_truncated = 18,
  ozmo_error_file_too_big = 19,
  ozmo_error_sorry = 20,
  ozmo_error_on_input = 21,  // an input member of an archive failed
  ozmo_error_invalid_error_code = 22,
};

ozmo_error_code ozmo_get_error(void);
void ozmo_set_error(ozmo_error_code code);
// For ozmo_error_on_input: the failing input and its own error.
void ozmo_set_input_error(ozmo* input, ozmo_error_code code);
// The text of an error (system-call errors use errno's text).
const char* ozmo_errmsg(ozmo_error_code code);
// Prints "<message>: <text>\n" (or the text alone) on standard error.
void ozmo_perror(const char* message);
void ozmo_set_error_program_name(const char* name);
typedef void (*ozmo_error_handler_type)(const char* fmt, va_list ap);
ozmo_error_handler_type ozmo_set_error_handler(ozmo_error_handler_type handler);
typedef void (*ozmo_assert_handler_type)(const char* msg, const char* file, int line);
ozmo_assert_handler_type ozmo_set_assert_handler(ozmo_assert_handler_type handler);

// ---------------------------------------------------------------- set-up
// ozmo_init returns OZMO_INIT_MAGIC.
constexpr unsigned OZMO_INIT_MAGIC = 0x0250120u;
unsigned ozmo_init(void);
// Sets the target that a null or "default" target name means; false for an
// unknown name.
bool ozmo_set_default_target(const char* name);
// Regular files opened for reading from now on are mapped instead of read
// (off by default).  Only for callers that never truncate or rewrite in
// place a file they are still reading: a mapped file that shrinks while it
// is read ends the process.
void ozmo_set_map_input_files(bool map);
// Mapped files opened from now on take their string tables of section and
// symbol names into the handle's memory (off by default): for a caller
// that gives a file's mapped pages back once it has read what it needs
// (a relocatable link, file after file), which would otherwise fault the
// pages in again whenever it looks at a name.
void ozmo_set_copy_mapped_names(bool copy);
// The bytes of mapped inputs a relocatable link keeps resident as it moves
// from input to input (0 by default: each one's pages go back as soon as
// it moves on); more faults fewer pages in again.
void ozmo_set_mapped_input_budget(uint64_t bytes);
// Mapped inputs keep their descriptors open (up to half the process's
// limit), and a relocatable link reads their relocations and section bytes
// again with pread instead of through the mapped pages (off by default).
void ozmo_set_keep_input_descriptors(bool keep);
// The memory of file handles opened from now on, and of hash tables, comes
// out of large regions that go back only when the process ends (off by
// default).  For callers, such as a linker, that keep their files to the end.
void ozmo_set_bulk_memory(bool bulk);
// The sections of files opened from now on get their own symbol
// (sec->symbol) only when the library itself needs one, such as for a
// relocation a link keeps against the section (off by default).  For
// callers, such as a linker, that never read it themselves: most sections
// of a link never need one.
void ozmo_set_section_symbols_on_demand(bool on_demand);
// A large block of the caller's that is filled from one end to the other
// asks for large pages: fewer, larger page faults.  Only a hint.
void ozmo_prefer_large_pages(const void* p, size_t n);
void ozmo_plugin_set_program_name(const char* name);
void ozmo_plugin_set_plugin(const char* path);
bool ozmo_plugin_target_p(const ozmo_target* target);

// ------------------------------------------------------------ formats
enum ozmo_format { ozmo_unknown = 0, ozmo_object = 1, ozmo_archive = 2, ozmo_core = 3, ozmo_type_end = 4 };

enum ozmo_flavour {
  ozmo_target_unknown_flavour = 0,
  ozmo_target_aout_flavour = 1,
  ozmo_target_coff_flavour = 2,
  ozmo_target_ecoff_flavour = 3,
  ozmo_target_xcoff_flavour = 4,
  ozmo_target_elf_flavour = 5,
  ozmo_target_ieee_flavour = 6,
  ozmo_target_nlm_flavour = 7,
  ozmo_target_som_flavour = 8,
  ozmo_target_srec_flavour = 9,
  ozmo_target_binary_flavour = 10,
  ozmo_target_plugin_flavour = 11,
};

enum ozmo_endian { ozmo_endian_big = 0, ozmo_endian_little = 1, ozmo_endian_unknown = 2 };

// ------------------------------------------------------------ architectures
enum ozmo_architecture {
  ozmo_arch_unknown = 0,
  ozmo_arch_obscure = 1,
  ozmo_arch_m68k = 2,
  ozmo_arch_sparc = 5,
  ozmo_arch_mips = 7,
  ozmo_arch_i386 = 8,
  ozmo_arch_vax = 14,
  ozmo_arch_iamcu = 9,
  ozmo_arch_plugin = 16,
  ozmo_arch_powerpc = 17,
  ozmo_arch_rs6000 = 18,
  ozmo_arch_hppa = 19,
  ozmo_arch_sh = 29,
  ozmo_arch_alpha = 30,
  ozmo_arch_arm = 31,
  ozmo_arch_tic54x = 45,
  ozmo_arch_s390 = 50,
  ozmo_arch_mep = 60,
  ozmo_arch_ia64 = 62,
  ozmo_arch_aarch64 = 70,
  ozmo_arch_riscv = 72,
  ozmo_arch_tilegx = 80,
  ozmo_arch_last = 81,
};

// ARM machine numbers.
enum : unsigned long {
  ozmo_mach_arm_unknown = 0, ozmo_mach_arm_2 = 1, ozmo_mach_arm_2a = 2,
  ozmo_mach_arm_3 = 3, ozmo_mach_arm_3M = 4, ozmo_mach_arm_4 = 5,
  ozmo_mach_arm_4T = 6, ozmo_mach_arm_5 = 7, ozmo_mach_arm_5T = 8,
  ozmo_mach_arm_5TE = 9, ozmo_mach_arm_XScale = 10, ozmo_mach_arm_ep9312 = 11,
  ozmo_mach_arm_iWMMXt = 12, ozmo_mach_arm_iWMMXt2 = 13,
};
// Other machines that the layer distinguishes.
enum : unsigned long {
  ozmo_mach_i386_i386 = 1, ozmo_mach_x86_64 = 2, ozmo_mach_x64_32 = 3,
  ozmo_mach_sparc_v9 = 7, ozmo_mach_ppc = 32, ozmo_mach_ppc64 = 64,
  ozmo_mach_s390_31 = 31, ozmo_mach_s390_64 = 64, ozmo_mach_aarch64 = 0,
  ozmo_mach_aarch64_ilp32 = 32,
};

struct ozmo_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  ozmo_architecture arch;
  unsigned long mach;
  const char* arch_name;
  const char* printable_name;
  unsigned section_align_power;
  bool the_default;  // the default machine of its architecture
  const ozmo_arch_info* (*compatible)(const ozmo_arch_info* a, const ozmo_arch_info* b);
  bool (*scan)(const ozmo_arch_info* info, const char* name);
  const ozmo_arch_info* next;  // next machine of the same architecture
};

// ------------------------------------------------------------ file flags
enum : uint32_t {
  OZMO_NO_FLAGS = 0,
  HAS_RELOC = 0x1,
  EXEC_P = 0x2,
  HAS_LINENO = 0x4,
  HAS_DEBUG = 0x8,
  HAS_SYMS = 0x10,
  HAS_LOCALS = 0x20,
  DYNAMIC = 0x40,
  WP_TEXT = 0x80,
  D_PAGED = 0x100,
  OZMO_IS_RELAXABLE = 0x200,
  // Library-internal bits (above the low ten).
  OZMO_TRADITIONAL_FORMAT = 0x400,     // archives: short member names
  OZMO_IN_MEMORY = 0x800,
  OZMO_LINKER_CREATED = 0x2000,
  OZMO_DETERMINISTIC_OUTPUT = 0x4000,  // zero times, owner ids; mode 0644
  OZMO_DECOMPRESS = 0x8000,            // read compressed sections decompressed; write them plain
  OZMO_COMPRESS = 0x10000,             // compress debug sections on write
  OZMO_PLUGIN = 0x20000,
  OZMO_COMPRESS_GABI = 0x40000,        // with OZMO_COMPRESS: SHF_COMPRESSED form
  OZMO_CONVERT_ELF_COMMON = 0x80000,
  OZMO_USE_ELF_STT_COMMON = 0x100000,
  OZMO_ARCHIVE_FULL_PATH = 0x200000,
  OZMO_FLAGS_SAVED = OZMO_COMPRESS | OZMO_DECOMPRESS | OZMO_COMPRESS_GABI | OZMO_CONVERT_ELF_COMMON |
                     OZMO_USE_ELF_STT_COMMON | OZMO_DETERMINISTIC_OUTPUT,
  OZMO_FLAGS_APPLICABLE = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | DYNAMIC |
                          WP_TEXT | D_PAGED,
};

// ------------------------------------------------------------ sections
enum : uint32_t {
  OZMO_SEC_NO_FLAGS = 0,
  OZMO_SEC_ALLOC = 0x1,
  OZMO_SEC_LOAD = 0x2,
  OZMO_SEC_RELOC = 0x4,
  OZMO_SEC_READONLY = 0x8,
  OZMO_SEC_CODE = 0x10,
  OZMO_SEC_DATA = 0x20,
  OZMO_SEC_ROM = 0x40,
  OZMO_SEC_CONSTRUCTOR = 0x80,
  OZMO_SEC_HAS_CONTENTS = 0x100,
  OZMO_SEC_NEVER_LOAD = 0x200,
  OZMO_SEC_THREAD_LOCAL = 0x400,
  OZMO_SEC_HAS_GOT_REF = 0x800,
  OZMO_SEC_IS_COMMON = 0x1000,
  OZMO_SEC_DEBUGGING = 0x2000,
  OZMO_SEC_IN_MEMORY = 0x4000,
  OZMO_SEC_EXCLUDE = 0x8000,
  OZMO_SEC_SORT_ENTRIES = 0x10000,
  OZMO_SEC_LINK_ONCE = 0x20000,
  OZMO_SEC_LINK_DUPLICATES = 0xc0000,
  OZMO_SEC_LINK_DUPLICATES_DISCARD = 0x0,
  OZMO_SEC_LINK_DUPLICATES_ONE_ONLY = 0x40000,
  OZMO_SEC_LINK_DUPLICATES_SAME_SIZE = 0x80000,
  OZMO_SEC_LINK_DUPLICATES_SAME_CONTENTS = 0xc0000,
  OZMO_SEC_LINKER_CREATED = 0x100000,
  OZMO_SEC_KEEP = 0x200000,
  OZMO_SEC_SMALL_DATA = 0x400000,
  OZMO_SEC_MERGE = 0x800000,
  OZMO_SEC_STRINGS = 0x1000000,
  OZMO_SEC_GROUP = 0x2000000,
  OZMO_SEC_COFF_SHARED = 0x8000000,
  OZMO_SEC_TIC54X_BLOCK = 0x10000000,
  OZMO_SEC_TIC54X_CLINK = 0x20000000,
  OZMO_SEC_MEP_VLIW = 0x20000000,
  OZMO_SEC_COFF_NOREAD = 0x40000000,
  OZMO_SEC_ELF_PURECODE = 0x80000000,
};

// Compression state of a section's contents.
enum ozmo_compress_status : unsigned char {
  COMPRESS_SECTION_NONE = 0,      // contents as stored
  COMPRESS_SECTION_DONE = 1,      // contents read decompressed; size is the plain size
  DECOMPRESS_SECTION_ZLIB = 2,    // stored compressed, legacy "ZLIB" form
  DECOMPRESS_SECTION_GABI = 3,    // stored compressed, gABI form
};

// The ELF part of a section.
// (Members ordered so that none needs padding: there are many sections.)
struct ozmo_elf_section_data {
  uint32_t sh_type;
  uint32_t sh_link;
  uint64_t sh_flags;
  uint32_t sh_info;
  unsigned this_idx;           // section index in the file (0: none yet)
  uint64_t sh_entsize;
  // Members of a section group (and discarded duplicates): their group;
  // none for the many others.
  struct ozmo_section_group* group;
  ozmo_section* linked_to;     // sh_link target section (any file; mapped through output_section)
};
static_assert(sizeof(ozmo_elf_section_data) == 48);

struct ozmo_reloc;

// (Members ordered so that little needs padding, and so that what every
// pass of a link over its input sections reads comes first, in one
// stretch: there are many sections.)
struct ozmo_section {
  const char* name;
  ozmo_section* next;
  uint32_t flags;              // SEC_*
  unsigned char align_log2;
  ozmo_compress_status compress_status;
  unsigned char gc_mark;
  bool user_set_vma;           // the script set the address
  ozmo_size size;              // current size (decompressed size when read decompressed)
  ozmo* owner;
  ozmo_section* output_section;
  ozmo_vma output_offset;
  ozmo_vma vma;
  unsigned char* contents;     // cached or set contents
  ozmo_reloc* relocation;      // canonical relocations read from the file
  unsigned reloc_count;
  int id;                      // unique among all sections of the run
  ozmo_file_ptr filepos;
  unsigned index;              // position in its file's section list
  unsigned rel_idx;            // index of its relocation section (input ELF)
  ozmo_size entsize;
  ozmo_symbol* symbol;         // the section symbol (ozmo_set_section_symbols_on_demand: once needed)
  ozmo_section* prev;
  ozmo_vma lma;
  // What few sections carry (none until first set): an input section of
  // a large link is one of hundreds of thousands.
  struct ozmo_section_output* output_data;
  ozmo_elf_section_data elf;
};
// Three 64-byte lines; the first holds what every pass reads.
static_assert(sizeof(ozmo_section) == 192);

// A section's part in a group (ozmo_elf_section_data::group).
struct ozmo_section_group {
  const char* group_name;
  ozmo_section* next_in_group;
  ozmo_symbol* group_signature;
  ozmo_section* kept_section;  // a discarded duplicate: the copy that is kept
};
// The section's group record, made on first use.
ozmo_section_group* ozmo_section_group_of(ozmo_section* sec);
inline const char* ozmo_section_group_name(const ozmo_section* sec) {
  return sec->elf.group ? sec->elf.group->group_name : nullptr;
}
inline ozmo_section* ozmo_section_next_in_group(const ozmo_section* sec) {
  return sec->elf.group ? sec->elf.group->next_in_group : nullptr;
}
inline ozmo_symbol* ozmo_section_group_signature(const ozmo_section* sec) {
  return sec->elf.group ? sec->elf.group->group_signature : nullptr;
}
inline ozmo_section* ozmo_section_kept(const ozmo_section* sec) {
  return sec->elf.group ? sec->elf.group->kept_section : nullptr;
}

// An output section's link orders (ozmo/link.h) and its caller's data;
// and, for the few sections whose contents are stored in another form
// (compressed), their size as stored.
struct ozmo_section_output {
  struct ozmo_link_order* link_order_head;
  struct ozmo_link_order* link_order_tail;
  void* userdata;
  ozmo_size raw_size;
};
// The section's output record, made on first use.
ozmo_section_output* ozmo_section_output_data(ozmo_section* sec);
inline void* ozmo_section_userdata(const ozmo_section* sec) {
  return sec->output_data ? sec->output_data->userdata : nullptr;
}
// The size as stored in the file; 0: as the section's size says.
inline ozmo_size ozmo_section_raw_size(const ozmo_section* sec) {
  return sec->output_data ? sec->output_data->raw_size : 0;
}
void ozmo_set_section_raw_size(ozmo_section* sec, ozmo_size raw_size);
// The slot holding the section's symbol (a relocation against the section
// names it through it).
ozmo_symbol** ozmo_section_symbol_ptr_ptr(ozmo_section* sec);

// The four standard sections, shared by every file.
extern ozmo_section* const ozmo_abs_section_ptr;
extern ozmo_section* const ozmo_und_section_ptr;
extern ozmo_section* const ozmo_com_section_ptr;
extern ozmo_section* const ozmo_ind_section_ptr;
// (Asked for every symbol and relocation of a link: defined here.)
inline bool ozmo_is_abs_section(const ozmo_section* s) { return s == ozmo_abs_section_ptr; }
inline bool ozmo_is_und_section(const ozmo_section* s) { return s == ozmo_und_section_ptr; }
// also OZMO_SEC_IS_COMMON sections
inline bool ozmo_is_com_section(const ozmo_section* s) { return s && (s->flags & OZMO_SEC_IS_COMMON); }
inline bool ozmo_is_ind_section(const ozmo_section* s) { return s == ozmo_ind_section_ptr; }
// One of the four (they lie one after another, in this order).
inline bool ozmo_is_const_section(const ozmo_section* s) {
  return s >= ozmo_abs_section_ptr && s <= ozmo_ind_section_ptr;
}

// How many sections the run has made so far, in every file (a new one
// takes this as its id): unchanged, no file has gained a section.
int ozmo_sections_made(void);
ozmo_section* ozmo_get_section_by_name(ozmo* ofile, const char* name);
ozmo_section* ozmo_get_next_section_by_name(ozmo* owner, ozmo_section* sec);
ozmo_section* ozmo_get_section_by_name_if(ozmo* ofile, const char* name,
                                          bool (*predicate)(ozmo*, ozmo_section*, void*), void* data);
// A name "<template>.<n>" not yet used in ofile (n from *count upwards).
char* ozmo_get_unique_section_name(ozmo* ofile, const char* templat, int* count);
// Find-or-make; none when the name exists and is not to be found (old way finds).
ozmo_section* ozmo_make_section_old_way(ozmo* ofile, const char* name);
// Always a new section, even when the name exists.
ozmo_section* ozmo_make_section_anyway(ozmo* ofile, const char* name);
ozmo_section* ozmo_make_section_anyway_with_flags(ozmo* ofile, const char* name, uint32_t flags);
// New section; none when the name already exists.
ozmo_section* ozmo_make_section(ozmo* ofile, const char* name);
ozmo_section* ozmo_make_section_with_flags(ozmo* ofile, const char* name, uint32_t flags);
// Takes a section out of its file's list (before writing); the others are
// numbered again from 0 in list order.
void ozmo_section_list_remove(ozmo* ofile, ozmo_section* sec);
// Sections in creation (file) order.
void ozmo_map_over_sections(ozmo* ofile, void (*operation)(ozmo*, ozmo_section*, void*), void* data);
ozmo_section* ozmo_sections_find_if(ozmo* ofile, bool (*predicate)(ozmo*, ozmo_section*, void*), void* data);
bool ozmo_set_section_flags(ozmo_section* sec, uint32_t flags);
bool ozmo_set_section_size(ozmo_section* sec, ozmo_size size);
bool ozmo_set_section_alignment(ozmo_section* sec, unsigned power);
bool ozmo_set_section_vma(ozmo_section* sec, ozmo_vma vma);
void ozmo_rename_section(ozmo_section* sec, const char* newname);
// Writes part of a section (output files); false is fatal to the caller.
bool ozmo_set_section_contents(ozmo* ofile, ozmo_section* sec, const void* data, ozmo_file_ptr offset,
                               ozmo_size count);
// Reads part of a section (decompressed when the section was).
bool ozmo_get_section_contents(ozmo* ofile, ozmo_section* sec, void* location, ozmo_file_ptr offset,
                               ozmo_size count);
// The whole contents into *buf (allocated with xmalloc when *buf is null).
bool ozmo_get_full_section_contents(ozmo* ofile, ozmo_section* sec, unsigned char** buf);
bool ozmo_malloc_and_get_section(ozmo* ofile, ozmo_section* sec, unsigned char** buf);
// Reads and keeps the contents in sec->contents.
bool ozmo_cache_section_contents(ozmo_section* sec, void* ignored);
// The size and contents an output section needs when copying from input
// (compression or ELF class conversion may change them).
ozmo_size ozmo_convert_section_size(ozmo* in_file, ozmo_section* isec, ozmo* out_file, ozmo_size size);
bool ozmo_convert_section_contents(ozmo* in_file, ozmo_section* isec, ozmo* out_file, unsigned char** ptr,
                                   ozmo_size* ptr_size);
ozmo_size ozmo_section_size_before_reloc(const ozmo_section* sec);
// Debug sections of relocatable files with their REL/RELA relocations
// applied (symbols resolved to section + value).  Into *data, xmalloc'd
// when null; none (false) on failure.
bool ozmo_simple_get_relocated_section_contents(ozmo* ofile, ozmo_section* sec, unsigned char** data,
                                                ozmo_symbol** symbols);
// Number of octets in one address unit.
unsigned ozmo_octets_per_byte(const ozmo* ofile, const ozmo_section* sec);

// ------------------------------------------------------------ symbols
enum : uint32_t {
  OZMO_SYM_NO_FLAGS = 0,
  OZMO_SYM_LOCAL = 0x1,
  OZMO_SYM_GLOBAL = 0x2,
  OZMO_SYM_EXPORT = OZMO_SYM_GLOBAL,
  OZMO_SYM_DEBUGGING = 0x4,
  OZMO_SYM_FUNCTION = 0x8,
  OZMO_SYM_KEEP = 0x20,
  OZMO_SYM_KEEP_G = 0x40,
  OZMO_SYM_WEAK = 0x80,
  OZMO_SYM_SECTION_SYM = 0x100,
  OZMO_SYM_OLD_COMMON = 0x200,
  OZMO_SYM_NOT_AT_END = 0x400,
  OZMO_SYM_CONSTRUCTOR = 0x800,
  OZMO_SYM_WARNING = 0x1000,
  OZMO_SYM_INDIRECT = 0x2000,
  OZMO_SYM_FILE = 0x4000,
  OZMO_SYM_DYNAMIC = 0x8000,
  OZMO_SYM_OBJECT = 0x10000,
  OZMO_SYM_DEBUGGING_RELOC = 0x20000,
  OZMO_SYM_THREAD_LOCAL = 0x40000,
  OZMO_SYM_RELC = 0x80000,
  OZMO_SYM_SRELC = 0x100000,
  OZMO_SYM_SYNTHETIC = 0x200000,
  OZMO_SYM_ZOV_INDIRECT_FUNCTION = 0x400000,
  OZMO_SYM_ZOV_UNIQUE = 0x800000,
};

// The ELF part of a symbol (members ordered so that none needs padding).
struct ozmo_elf_symbol_data {
  unsigned char st_info;
  unsigned char st_other;       // low two bits: visibility
  bool version_hidden;
  // ARM: low two bits 1 mean "branch to Thumb" (written as value | 1).
  unsigned char target_internal;
  unsigned st_shndx;            // as read (SHN_* kept for special indexes)
  unsigned version_index;
  // The index the ELF writer gave the symbol in the file it wrote last.
  uint32_t out_index;
  ozmo_size size;               // st_size
};

struct ozmo_symbol {
  ozmo* the_file;               // owning file
  const char* name;
  ozmo_vma value;               // relative to section->vma
  uint32_t flags;               // OZMO_SYM_*
  ozmo_section* section;
  ozmo_elf_symbol_data elf;
};

// A symbol's version name, or none.  (Kept beside the symbol, by its
// file: only a shared library's dynamic symbols and a plugin's have one,
// and the records of a large link's symbols are a million.)
const char* ozmo_symbol_version(const ozmo_symbol* sym);
void ozmo_set_symbol_version(ozmo_symbol* sym, const char* version);
// A common symbol's alignment (its st_value; 0: none given), kept the
// same way.
ozmo_size ozmo_symbol_common_alignment(const ozmo_symbol* sym);
void ozmo_set_symbol_common_alignment(ozmo_symbol* sym, ozmo_size alignment);

// The absolute value of a symbol (section vma + value; common: value).
ozmo_vma ozmo_asymbol_value(const ozmo_symbol* sym);
ozmo_section* ozmo_asymbol_section(const ozmo_symbol* sym);
const char* ozmo_asymbol_name(const ozmo_symbol* sym);

struct ozmo_symbol_info {
  ozmo_vma value;
  char type;                    // class letter (ozmo_decode_symclass)
  const char* name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char* stab_name;
};

ozmo_symbol* ozmo_make_empty_symbol(ozmo* ofile);
// Copies the format's private part of a symbol (ELF: size, other, info).
bool ozmo_copy_private_symbol_data(ozmo* in_file, ozmo_symbol* isym, ozmo* out_file, ozmo_symbol* osym);
// Bytes needed for the array of ozmo_canonicalize_symtab (count + 1 pointers); -1 on error.
long ozmo_get_symtab_upper_bound(ozmo* ofile);
// Fills location with pointers to the symbols and a null entry; the count, -1 on error.
long ozmo_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location);
long ozmo_get_dynamic_symtab_upper_bound(ozmo* ofile);
long ozmo_canonicalize_dynamic_symtab(ozmo* ofile, ozmo_symbol** location);
// Extra symbols (PLT entries): count, *ret an xmalloc'd array; -1 on error.
long ozmo_get_synthetic_symtab(ozmo* ofile, long symcount, ozmo_symbol** syms, long dynsymcount,
                               ozmo_symbol** dynsyms, ozmo_symbol** ret);
// Minimal symbols: an xmalloc'd array of *size-byte records (symbol
// pointers here) in *minisyms; the count, or -1 on error.
long ozmo_read_minisymbols(ozmo* ofile, bool dynamic, void** minisyms, unsigned* size);
ozmo_symbol* ozmo_minisymbol_to_symbol(ozmo* ofile, bool dynamic, const void* minisym, ozmo_symbol* store);
// Output symbol table (the array is kept, not copied; it ends with none or count).
bool ozmo_set_symtab(ozmo* ofile, ozmo_symbol** location, unsigned count);
unsigned ozmo_get_symcount(const ozmo* ofile);
ozmo_symbol** ozmo_get_outsymbols(const ozmo* ofile);
// The symbol's class letter: 'U' undefined, 'A' absolute, 'C' common, 'T' code,
// 'D' data, 'B' bss, 'R' read-only, 'N' debugging, 'W'/'w' weak, 'V'/'v' weak
// object, 'I' indirect, 'i' indirect function, 'u' unique, '?' unknown;
// lower case for local symbols.
int ozmo_decode_symclass(const ozmo_symbol* sym);
bool ozmo_is_undefined_symclass(int symclass);
void ozmo_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret);
// Local labels of the format: ".L..." names, and ARM/ELF "$..." mapping
// symbols are not; names starting with ".L" or "..." or "L0\001"-style.
bool ozmo_is_local_label(ozmo* ofile, const ozmo_symbol* sym);
bool ozmo_is_local_label_name(ozmo* ofile, const char* name);
// Special symbols that listings hide (ARM mapping symbols "$a", "$t", "$d" ...).
bool ozmo_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym);
// ARM mapping and tag symbols by name; type is a mask of the kinds below.
enum : int {
  OZMO_ARM_SPECIAL_SYM_TYPE_MAP = 1 << 0,    // $a $t $d
  OZMO_ARM_SPECIAL_SYM_TYPE_TAG = 1 << 1,    // $f $p $m $b
  OZMO_ARM_SPECIAL_SYM_TYPE_OTHER = 1 << 2,  // any other "$..."
  OZMO_ARM_SPECIAL_SYM_TYPE_ANY = 7,
};
bool ozmo_is_arm_special_symbol_name(const char* name, int type);
// Version text of a symbol ("name@ver" / "name@@ver"); none when it has none.
const char* ozmo_get_symbol_version_string(ozmo* ofile, ozmo_symbol* sym, bool base_p, bool* hidden);
// Prints one symbol line in the format's style (how: 0 name, 1 more, 2 all).
void ozmo_print_symbol(ozmo* ofile, FILE* file, ozmo_symbol* sym, int how);
// File and line where a function or variable of the symbol's name is
// declared (DWARF decl_file / decl_line of file-scope entries).
bool ozmo_find_line(ozmo* ofile, ozmo_symbol** symbols, ozmo_symbol* sym, const char** filename,
                    unsigned* line);
// Stab and COFF access: none/false for formats without them.
const char* ozmo_get_stab_name(int type);
// A COFF symbol-table entry and its auxiliary entries as read (the fields
// of the public COFF format).
struct ozmo_internal_syment {
  ozmo_vma n_value;
  int n_scnum;
  unsigned n_type;
  unsigned n_sclass;
  unsigned n_numaux;
};
union ozmo_internal_auxent {
  struct {
    long x_tagndx;
    struct {
      unsigned x_lnno, x_size;
      long x_fsize;
    } x_misc;
    struct {
      long x_lnnoptr, x_endndx;
      unsigned short x_dimen[4];
    } x_fcnary;
  } x_sym;
};
// One line-number entry of a function: line 0 is the function itself.
struct ozmo_coff_lineno {
  unsigned line;
  ozmo_vma offset;
};
// The type-word layout of a COFF target.
struct ozmo_coff_type_layout {
  unsigned basic_mask, derived_mask, derived_shift, step_shift;
};
bool ozmo_coff_get_syment(ozmo* ofile, ozmo_symbol* sym, ozmo_internal_syment* out);
bool ozmo_coff_get_auxent(ozmo* ofile, ozmo_symbol* sym, int index, ozmo_internal_auxent* out);
// The line table of a function symbol (first entry the function, ended by
// a line 0 entry or the count); none without one.
const ozmo_coff_lineno* ozmo_coff_get_lineno(ozmo* ofile, ozmo_symbol* sym, size_t* count);
ozmo_coff_type_layout ozmo_coff_get_type_layout(const ozmo* ofile);

// ------------------------------------------------------------ demangling
// Demangles name (skipping the format's leading character and a leading
// "." of function descriptors); none when the name is not mangled.
// options: 1 parameters, 2 qualifiers (cplus_demangle's bits).
char* ozmo_demangle(ozmo* ofile, const char* name, int options);
// The demangler of the support library, supplied by name.
char* cplus_demangle(const char* mangled, int options);
const char* cplus_mangle_opname(const char* opname, int options);

// ------------------------------------------------------------ relocations
enum ozmo_reloc_status {
  ozmo_reloc_ok = 2,
  ozmo_reloc_overflow = 3,
  ozmo_reloc_outofrange = 4,
  ozmo_reloc_continue = 5,
  ozmo_reloc_notsupported = 6,
  ozmo_reloc_other = 7,
  ozmo_reloc_undefined = 8,
  ozmo_reloc_dangerous = 9,
};

enum ozmo_complain_overflow {
  complain_overflow_dont = 0,
  complain_overflow_bitfield = 1,
  complain_overflow_signed = 2,
  complain_overflow_unsigned = 3,
};

struct ozmo_reloc_howto;
// One relocation in canonical form.
struct ozmo_reloc {
  ozmo_symbol** symbol_slot;    // the symbol (a section symbol, or the absolute one)
  ozmo_size address;            // offset in the section
  ozmo_vma addend;              // RELA addend; 0 for REL (the addend stays in the section)
  const ozmo_reloc_howto* howto;
};

// How one relocation type changes the bytes it applies to.
struct ozmo_reloc_howto {
  unsigned type;                // the format's relocation number (ELF r_type)
  unsigned char size;           // bytes touched: 0, 1, 2, 4 or 8
  unsigned char bitsize;
  unsigned char rightshift;
  unsigned char bitpos;
  bool pc_relative;
  bool partial_inplace;         // addend kept in the section (REL)
  bool pcrel_offset;
  bool negate;
  ozmo_complain_overflow complain_on_overflow;
  uint64_t src_mask;
  uint64_t dst_mask;
  const char* name;
  // Format-specific application; ozmo_reloc_continue means "apply the usual way".
  ozmo_reloc_status (*special_function)(ozmo* ofile, ozmo_reloc* reloc, ozmo_symbol* sym, void* data,
                                        ozmo_section* input_section, ozmo* output_file, char** error_message);
};

// Relocation codes: the format-independent names of relocations, from
// their one list.
enum ozmo_reloc_code : int {
#define OZMO_RELOC_CODE(name, arm_type) name,
#include "ozmo/reloc_codes.def"
#undef OZMO_RELOC_CODE
  OZMO_RELOC_LAST
};

// Descriptor for a code, or none when the file's format cannot represent it.
const ozmo_reloc_howto* ozmo_reloc_type_lookup(ozmo* ofile, ozmo_reloc_code code);
// Descriptor by the format's relocation name ("R_ARM_ABS32"), case-insensitive; none if unknown.
const ozmo_reloc_howto* ozmo_reloc_name_lookup(ozmo* ofile, const char* name);
// Bytes a relocation touches.
unsigned ozmo_get_reloc_size(const ozmo_reloc_howto* howto);
// "OZMO_RELOC_ARM_PCREL_CALL" and the like; none for an out-of-range code.
const char* ozmo_get_reloc_code_name(ozmo_reloc_code code);
// Applies one relocation to data (the section's bytes at data_start):
// symbol value + addend (relative to the place when pc-relative); for
// partial-in-place howtos the value is added to what the field holds.
// An output_file (relocatable output) only moves addends: returns ok.
ozmo_reloc_status ozmo_install_relocation(ozmo* ofile, ozmo_reloc* reloc, void* data_start,
                                          ozmo_vma data_start_offset, ozmo_section* input_section,
                                          char** error_message);
ozmo_reloc_status ozmo_perform_relocation(ozmo* ofile, ozmo_reloc* reloc, void* data,
                                          ozmo_section* input_section, ozmo* output_file, char** error_message);
// Hands a section its output relocations.
void ozmo_set_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** rel, unsigned count);
// Bytes needed for the array of ozmo_canonicalize_reloc; -1 on error.
long ozmo_get_reloc_upper_bound(ozmo* ofile, ozmo_section* sec);
// Fills relptr with the section's relocations and a null entry; the count or -1.
long ozmo_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
long ozmo_get_dynamic_reloc_upper_bound(ozmo* ofile);
long ozmo_canonicalize_dynamic_reloc(ozmo* ofile, ozmo_reloc** relptr, ozmo_symbol** dynsyms);

// ------------------------------------------------------------ files
struct ozmo {
  const char* filename;
  const ozmo_target* target_vec;
  ozmo_format format;
  uint32_t flags;               // file flags (HAS_RELOC ...)
  ozmo_vma start_address;
  unsigned section_count;
  ozmo_section* sections;       // in file order
  ozmo_section* section_last;
  ozmo_symbol** out_symbols;     // the symbol table (read or set)
  unsigned symcount;
  unsigned dynsymcount;
  const ozmo_arch_info* arch_info;
  ozmo* parent_archive;             // the archive holding this member
  ozmo* archive_next;           // next member in an archive's chain
  ozmo* archive_head;           // first member (archives)
  ozmo_file_ptr origin;         // offset of this file's bytes in the real file
  ozmo_file_ptr proxy_origin;   // member header offset in its archive
  bool is_thin_archive;
  bool has_armap;
  bool cacheable;
  bool no_export;
  bool lto_output;
  int id;
  time_t mtime;
  bool mtime_set;
  bool writing_started;
  void* user_data;
  // Linking (ozmo/link.h): the link's input chain; plugin marks the linker keeps.
  ozmo* link_next;
  bool just_syms;
  bool ir_dummy;
  unsigned char plugin_state;   // 0 not offered, 1 claimed, 2 offered and not claimed
  ozmo_internal* in;
};

// Opens for reading; target none or "default" for the default target.
ozmo* ozmo_openr(const char* filename, const char* target);
ozmo* ozmo_fdopenr(const char* filename, const char* target, int fd);
// On a thread of the caller's that opens inputs ahead of a link: a
// relocatable ELF object of a regular file opened, recognized and its
// symbols read as ozmo_openr, ozmo_check_format (with OZMO_DECOMPRESS) and
// ozmo_generic_link_read_symbols would, none otherwise (then nothing is
// left open).  *failed: a handle was made but the file did not read
// cleanly; the caller closes it on its own thread and opens the file again
// there, for the messages.  The errors of the calling thread stay its own.
// The handle is the link's only once ozmo_take_read_ahead gave it and its
// sections their numbers, on the link's thread, at the place the link
// would have opened the file.
ozmo* ozmo_open_read_ahead(const char* filename, const char* target, bool* failed);
void ozmo_take_read_ahead(ozmo* ofile);
// A file held in memory (the buffer must outlive the handle).
ozmo* ozmo_openr_memory(const char* filename, const char* target, const void* data, size_t size);
// Opens for writing: "elf32-littlearm", "elf32-bigarm" or any readable target name.
ozmo* ozmo_openw(const char* filename, const char* target);
// The same for an output that replaces the file of its name only when it is
// whole: where the name is a regular file or none, the output is written to
// a new file beside it that takes the name when ozmo_close has written it
// (until then the old file stays as it was); elsewhere, or where the folder
// takes no new file, in place.  A failed close removes what was written.
ozmo* ozmo_openw_replacing(const char* filename, const char* target);
// Removes the files of the ozmo_openw_replacing outputs not yet closed:
// every new file made beside an old one, and with written_in_place also an
// output written in place over a regular file.  Safe in a signal handler;
// for a program's exit handler and its handlers of the signals that end it.
void ozmo_remove_unfinished_outputs(bool written_in_place);
// A handle with no file behind it (linker-made inputs).
ozmo* ozmo_create(const char* filename, ozmo* templ);
bool ozmo_make_writable(ozmo* ofile);
bool ozmo_make_readable(ozmo* ofile);
// Recognition.  On success ofile->format and ofile->target_vec are set.  With
// ambiguity (error 13) *matching receives an xmalloc'd null-ended list of
// target names, which the caller frees.
bool ozmo_check_format(ozmo* ofile, ozmo_format format);
bool ozmo_check_format_matches(ozmo* ofile, ozmo_format format, char*** matching);
bool ozmo_set_format(ozmo* ofile, ozmo_format format);
const char* ozmo_format_string(ozmo_format format);
// Writes (output files) and frees; false on failure.
bool ozmo_close(ozmo* ofile);
// Frees without writing anything further (what was written is the output).
bool ozmo_close_all_done(ozmo* ofile);
// Releases the handle's file descriptor (reopened on demand).
bool ozmo_cache_close(ozmo* ofile);
// Closes every cached descriptor.
bool ozmo_cache_close_all(void);
// Raw file access relative to the file's origin (archive members too).
size_t ozmo_bread(void* ptr, size_t size, ozmo* ofile);
size_t ozmo_bwrite(const void* ptr, size_t size, ozmo* ofile);
int ozmo_seek(ozmo* ofile, ozmo_file_ptr position, int direction);
ozmo_file_ptr ozmo_tell(ozmo* ofile);
int ozmo_stat(ozmo* ofile, struct stat* st);
// Size of the file, or of the member for archive members.
uint64_t ozmo_get_file_size(ozmo* ofile);
time_t ozmo_get_mtime(ozmo* ofile);
bool ozmo_set_file_flags(ozmo* ofile, uint32_t flags);
bool ozmo_set_start_address(ozmo* ofile, ozmo_vma vma);
const char* ozmo_get_filename(const ozmo* ofile);
bool ozmo_is_target_big_endian(const ozmo* ofile);
bool ozmo_big_endian(const ozmo* ofile);
bool ozmo_little_endian(const ozmo* ofile);
ozmo_flavour ozmo_get_flavour(const ozmo* ofile);
const char* ozmo_get_target(const ozmo* ofile);  // target name
bool ozmo_family_coff(const ozmo* ofile);
// Copying: the format's private data of a file (ELF header flags, OS/ABI,
// attributes), of a section (ELF type, flags, links, group), of the
// program headers (executables keep their segments around the same sections).
bool ozmo_copy_private_ozmo_data(ozmo* in_file, ozmo* out_file);
bool ozmo_copy_private_header_data(ozmo* in_file, ozmo* out_file);
bool ozmo_copy_private_section_data(ozmo* in_file, ozmo_section* isec, ozmo* out_file, ozmo_section* osec);
// ELF header flags (output).
bool ozmo_set_private_flags(ozmo* ofile, uint32_t flags);
uint32_t ozmo_get_private_flags(const ozmo* ofile);
// ELF OS/ABI byte of the output (defaults to the target's).
void ozmo_elf_set_osabi(ozmo* ofile, unsigned char osabi);
unsigned ozmo_elf_get_type(const ozmo* ofile);     // e_type, 0 for non-ELF
unsigned ozmo_elf_get_machine(const ozmo* ofile);  // e_machine, 0 for non-ELF
// Memory that lives as long as the handle.
void* ozmo_alloc(ozmo* ofile, size_t size);
void* ozmo_zalloc(ozmo* ofile, size_t size);
char* ozmo_strdup(ozmo* ofile, const char* s);
// Core files.
const char* ozmo_core_file_failing_command(ozmo* ofile);
int ozmo_core_file_failing_signal(ozmo* ofile);
int ozmo_core_file_pid(ozmo* ofile);

// ------------------------------------------------------------ archives
typedef long ozmo_symindex;
constexpr ozmo_symindex OZMO_NO_MORE_SYMBOLS = -1;
struct ozmo_archive_symbol {
  const char* name;
  ozmo_file_ptr file_offset;    // of the member header in the archive
};
// Members in order; prev none for the first; none with error 9 at the end.
ozmo* ozmo_openr_next_archived_file(ozmo* archive, ozmo* previous);
// Member by symbol-index position.
ozmo* ozmo_get_elt_at_index(ozmo* archive, ozmo_symindex index);
// Index walk: start with OZMO_NO_MORE_SYMBOLS; each call gives the next
// position and its entry; OZMO_NO_MORE_SYMBOLS at the end.
ozmo_symindex ozmo_get_next_mapent(ozmo* archive, ozmo_symindex previous, ozmo_archive_symbol** entry);
// Refreshes the time stamp of an archive's symbol index in place (0 with
// OZMO_DETERMINISTIC_OUTPUT); false without an index.
bool ozmo_update_armap_timestamp(ozmo* archive);
// The member chain an output archive writes (next links: archive_next).
bool ozmo_set_archive_head(ozmo* output, ozmo* head);
// The name of a member inside its archive (the file name for others).
const char* ozmo_get_member_name(const ozmo* ofile);
// Member's archive header values (as read; deterministic writes use 0 / 0644).
struct ozmo_member_info {
  time_t mtime;
  unsigned uid, gid, mode;
  uint64_t size;
  bool from_archive;
};
bool ozmo_get_member_info(ozmo* member, ozmo_member_info* info);
// For writing members from files on disk: stat data kept on the handle.
void ozmo_set_member_info(ozmo* member, const ozmo_member_info* info);

// Settings of the S-record writer (no S-record target is built yet).
extern unsigned _ozmo_srec_len;
extern bool _ozmo_srec_forceS3;

// ------------------------------------------------------------ targets
struct ozmo_target {
  const char* name;
  ozmo_flavour flavour;
  ozmo_endian byteorder;
  ozmo_endian header_byteorder;
  uint32_t object_flags;        // file flags the target may carry
  uint32_t section_flags;
  char symbol_leading_char;
  char ar_pad_char;
  unsigned short ar_max_namelen;
  unsigned match_priority;
  // Format-specific operations; none for unsupported ones.
  const ozmo_target* (*check_format[ozmo_type_end])(ozmo* ofile);
  bool (*set_format[ozmo_type_end])(ozmo* ofile);
  bool (*write_contents[ozmo_type_end])(ozmo* ofile);
  long (*get_symtab_upper_bound)(ozmo* ofile);
  long (*canonicalize_symtab)(ozmo* ofile, ozmo_symbol** location);
  long (*get_dynamic_symtab_upper_bound)(ozmo* ofile);
  long (*canonicalize_dynamic_symtab)(ozmo* ofile, ozmo_symbol** location);
  long (*get_synthetic_symtab)(ozmo* ofile, long, ozmo_symbol**, long, ozmo_symbol**, ozmo_symbol** ret);
  ozmo_symbol* (*make_empty_symbol)(ozmo* ofile);
  void (*get_symbol_info)(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret);
  bool (*find_nearest_line)(ozmo* ofile, ozmo_symbol** symbols, ozmo_section* sec, ozmo_vma offset,
                            const char** filename, const char** functionname, unsigned* line,
                            unsigned* discriminator);
  bool (*find_inliner_info)(ozmo* ofile, const char** filename, const char** functionname, unsigned* line);
  long (*get_reloc_upper_bound)(ozmo* ofile, ozmo_section* sec);
  long (*canonicalize_reloc)(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols);
  const ozmo_reloc_howto* (*reloc_type_lookup)(ozmo* ofile, ozmo_reloc_code code);
  const ozmo_reloc_howto* (*reloc_name_lookup)(ozmo* ofile, const char* name);
  ozmo* (*openr_next_archived_file)(ozmo* archive, ozmo* previous);
  ozmo* (*get_elt_at_index)(ozmo* archive, ozmo_symindex index);
  bool (*is_local_label_name)(ozmo* ofile, const char* name);
  bool (*is_target_special_symbol)(ozmo* ofile, const ozmo_symbol* sym);
  // Prints "\n%s:     file format %s\n"-style object names for the symbol lister.
  const void* backend_data;
};

// Every target, none-terminated; "elf32-littlearm" first.
extern const ozmo_target* const* ozmo_target_vector;
const char** ozmo_target_list(void);  // xmalloc'd, none-terminated
const ozmo_target* ozmo_find_target(const char* name, ozmo* ofile);
const ozmo_target* ozmo_get_default_target(void);
const ozmo_target* ozmo_iterate_over_targets(int (*func)(const ozmo_target*, void*), void* data);

// Page sizes of a target's format (ELF ARM: 0x10000 maximum, 0x1000 common);
// a set value applies to every later link with that target.
ozmo_vma ozmo_emul_get_maxpagesize(const char* target);
void ozmo_emul_set_maxpagesize(const char* target, ozmo_vma size);
ozmo_vma ozmo_emul_get_commonpagesize(const char* target);
void ozmo_emul_set_commonpagesize(const char* target, ozmo_vma size);

// ------------------------------------------------------------ architecture calls
ozmo_architecture ozmo_get_arch(const ozmo* ofile);
unsigned long ozmo_get_mach(const ozmo* ofile);
const ozmo_arch_info* ozmo_get_arch_info(ozmo* ofile);
void ozmo_set_arch_info(ozmo* ofile, const ozmo_arch_info* info);
bool ozmo_set_arch_mach(ozmo* ofile, ozmo_architecture arch, unsigned long mach);
int ozmo_get_arch_size(ozmo* ofile);             // 32 or 64; -1 for non-ELF
unsigned ozmo_arch_bits_per_address(const ozmo* ofile);
unsigned ozmo_arch_bits_per_byte(const ozmo* ofile);
int ozmo_get_sign_extend_vma(ozmo* ofile);      // 1, 0, or -1 unknown
const ozmo_arch_info* ozmo_scan_arch(const char* name);
const ozmo_arch_info* ozmo_lookup_arch(ozmo_architecture arch, unsigned long mach);
const char* ozmo_printable_arch_mach(ozmo_architecture arch, unsigned long mach);
const char* ozmo_printable_name(ozmo* ofile);
const char** ozmo_arch_list(void);             // xmalloc'd, none-terminated
const ozmo_arch_info* ozmo_arch_get_compatible(const ozmo* a, const ozmo* b, bool accept_unknowns);
int ozmo_alt_mach_code(ozmo* ofile, int alternative);  // ELF: alternative e_machine, 0 none

// ------------------------------------------------------------ numbers
// Reads an address: base 0 means "0x" hexadecimal, leading 0 octal, else decimal.
ozmo_vma ozmo_scan_vma(const char* string, const char** end, int base);
// Hexadecimal in the file's address width (8 or 16 digits).
void ozmo_sprintf_vma(ozmo* ofile, char* buf, ozmo_vma value);
void ozmo_fprintf_vma(ozmo* ofile, void* stream, ozmo_vma value);
uint64_t ozmo_getb16(const void* p);
uint64_t ozmo_getl16(const void* p);
uint64_t ozmo_getb32(const void* p);
uint64_t ozmo_getl32(const void* p);
uint64_t ozmo_getb64(const void* p);
uint64_t ozmo_getl64(const void* p);
int64_t ozmo_getb_signed_16(const void* p);
int64_t ozmo_getl_signed_16(const void* p);
int64_t ozmo_getb_signed_32(const void* p);
int64_t ozmo_getl_signed_32(const void* p);
void ozmo_putb16(uint64_t v, void* p);
void ozmo_putl16(uint64_t v, void* p);
void ozmo_putb32(uint64_t v, void* p);
void ozmo_putl32(uint64_t v, void* p);
void ozmo_putb64(uint64_t v, void* p);
void ozmo_putl64(uint64_t v, void* p);
// In the file's own byte order.
uint64_t ozmo_get_16(const ozmo* ofile, const void* p);
uint64_t ozmo_get_32(const ozmo* ofile, const void* p);
uint64_t ozmo_get_64(const ozmo* ofile, const void* p);
void ozmo_put_16(const ozmo* ofile, uint64_t v, void* p);
void ozmo_put_32(const ozmo* ofile, uint64_t v, void* p);
void ozmo_put_64(const ozmo* ofile, uint64_t v, void* p);

// ------------------------------------------------------------ string hash tables
struct ozmo_hash_entry {
  ozmo_hash_entry* next;
  const char* string;
  unsigned long hash;
  // A second hash of the string: the strings of a link's symbols often
  // share the first (its buckets' order is kept as it is), and an entry
  // whose check differs is passed over without reading its string.
  uint32_t check;
  // The string's length (capped): compared before its bytes.
  uint32_t length;
};
struct ozmo_hash_table;
typedef ozmo_hash_entry* (*ozmo_hash_newfunc_type)(ozmo_hash_entry* entry, ozmo_hash_table* table,
                                                   const char* string);
// A large table's entries are also found through an index of their own,
// open addressing by their strings' second hash: a lookup reads one slot
// instead of a bucket's chain, whose entries often share the first hash
// (the chains, and so the table's order, stay as they are).
struct ozmo_hash_slot {
  ozmo_hash_entry* entry;  // none: free
  uint32_t check, length;
};
struct ozmo_hash_table {
  ozmo_hash_entry** table;
  ozmo_hash_newfunc_type newfunc;
  void* memory;                 // the table's own pool
  unsigned size;
  unsigned count;
  unsigned entsize;
  bool frozen;
  ozmo_hash_slot* index;        // none until the table is large
  size_t index_mask;
};
inline size_t ozmo_hash_index_slot(const ozmo_hash_table* table, uint32_t check) {
  return static_cast<size_t>((uint64_t(check) * 0x9e3779b97f4a7c15ull) >> 32) & table->index_mask;
}
bool ozmo_hash_table_init(ozmo_hash_table* table, ozmo_hash_newfunc_type newfunc, unsigned entsize);
bool ozmo_hash_table_init_n(ozmo_hash_table* table, ozmo_hash_newfunc_type newfunc, unsigned entsize,
                            unsigned size);
void ozmo_hash_table_free(ozmo_hash_table* table);
// Finds string; with create makes an entry (copying the string when copy).
ozmo_hash_entry* ozmo_hash_lookup(ozmo_hash_table* table, const char* string, bool create, bool copy);
void ozmo_hash_traverse(ozmo_hash_table* table, bool (*func)(ozmo_hash_entry*, void*), void* info);
// Lookups in bulk: a string's key (its hashes, made once), then, step by
// step ahead of the lookup, its bucket, the bucket's first entry, and the
// string of that entry when its hashes match (else the entry after it):
// a link's table is far larger than the caches.
struct ozmo_hash_key {
  const char* string;
  unsigned long hash;
  uint32_t check;
  size_t length;
};
ozmo_hash_key ozmo_hash_key_of(const char* string);
unsigned long ozmo_hash_string(const char* string);
inline void ozmo_hash_prefetch(const ozmo_hash_table* table, const ozmo_hash_key& key, unsigned step) {
  if (const ozmo_hash_slot* index = table->index) {
    const ozmo_hash_slot* s = &index[ozmo_hash_index_slot(table, key.check)];
    if (step == 0) {
      __builtin_prefetch(s);
    } else if (s->entry && s->check == key.check) {
      const ozmo_hash_entry* e = s->entry;
      if (step == 1) {
        for (unsigned at = 0; at < table->entsize; at += 64) __builtin_prefetch(reinterpret_cast<const char*>(e) + at);
      } else if (e->hash == key.hash) {
        __builtin_prefetch(e->string);
      }
    } else if (step == 1) {
      // (a new entry goes first in its bucket)
      __builtin_prefetch(&table->table[key.hash % table->size]);
    }
    return;
  }
  ozmo_hash_entry* const* slot = &table->table[key.hash % table->size];
  if (step == 0) {
    __builtin_prefetch(slot);
    return;
  }
  const ozmo_hash_entry* e = *slot;
  if (!e) return;
  if (step == 1) {
    // (the entry's lines and the start of what follows it: a string the
    // table copied lies right after its entry)
    const char* p = reinterpret_cast<const char*>(e);
    for (unsigned at = 0; at < table->entsize + 32; at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(p + table->entsize + 31);
  } else if (e->hash == key.hash && e->check == key.check) {
    __builtin_prefetch(e->string);
  } else if (e->next) {
    __builtin_prefetch(e->next);
  }
}
// ozmo_hash_lookup of the key's string.
ozmo_hash_entry* ozmo_hash_lookup_key(ozmo_hash_table* table, const ozmo_hash_key& key, bool create, bool copy);
void* ozmo_hash_allocate(ozmo_hash_table* table, unsigned size);
ozmo_hash_entry* ozmo_hash_newfunc(ozmo_hash_entry* entry, ozmo_hash_table* table, const char* string);
// Default size of new tables; returns the size in force (a prime).
unsigned ozmo_hash_set_default_size(unsigned hash_size);

// ------------------------------------------------------------ ELF sections and attributes
struct ozmo_elf_special_section {
  const char* prefix;
  unsigned prefix_length;
  // -2: the prefix may be followed by anything; 0: exact name; n: n chars follow.
  int suffix_length;
  unsigned type;
  uint64_t attr;                // default SHF_* flags
};
// The special-section record of a name ("".text", ".debug_*", ".ARM.exidx" ...), none if ordinary.
const ozmo_elf_special_section* ozmo_elf_get_special_section(const char* name, ozmo* ofile);
// Default ELF type for library section flags (SHT_NOBITS for alloc
// without load/contents, else SHT_PROGBITS).
unsigned ozmo_elf_get_default_section_type(uint32_t flags);
// ELF attributes section: ".ARM.attributes" / SHT_ARM_ATTRIBUTES for ARM.
const char* ozmo_elf_obj_attrs_section_name(ozmo* ofile);
unsigned ozmo_elf_obj_attrs_section_type(ozmo* ofile);

// Object attributes (build attributes).
enum { OBJ_ATTR_PROC = 0, OBJ_ATTR_ZOV = 1, OBJ_ATTR_FIRST = OBJ_ATTR_PROC, OBJ_ATTR_LAST = OBJ_ATTR_ZOV };
enum : int {
  ATTR_TYPE_FLAG_INT_VAL = 1 << 0,
  ATTR_TYPE_FLAG_STR_VAL = 1 << 1,
  ATTR_TYPE_FLAG_NO_DEFAULT = 1 << 2,
};
struct ozmo_obj_attribute {
  int type;                     // ATTR_TYPE_FLAG_*
  unsigned i;
  char* s;
};
// Tags below this are held in an array; others in a sorted list.
constexpr int NUM_KNOWN_OBJ_ATTRIBUTES = 77;
struct ozmo_obj_attribute_list {
  ozmo_obj_attribute_list* next;
  unsigned tag;
  ozmo_obj_attribute attr;
};
// Later values replace earlier ones.
void ozmo_elf_add_obj_attr_int(ozmo* ofile, int vendor, unsigned tag, unsigned value);
void ozmo_elf_add_obj_attr_string(ozmo* ofile, int vendor, unsigned tag, const char* value);
void ozmo_elf_add_obj_attr_int_string(ozmo* ofile, int vendor, unsigned tag, unsigned ivalue,
                                      const char* svalue);
// What a tag takes (ATTR_TYPE_FLAG_* bits).
int _ozmo_elf_obj_attrs_arg_type(ozmo* ofile, int vendor, unsigned tag);
// Bytes the attributes section needs (0 with no attributes).
ozmo_size ozmo_elf_obj_attr_size(ozmo* ofile);
// Writes the attributes section contents (size bytes, from ozmo_elf_obj_attr_size).
void ozmo_elf_set_obj_attr_contents(ozmo* ofile, unsigned char* contents, ozmo_size size);
// Attributes of a file (read from its attributes section when opened).
ozmo_obj_attribute* ozmo_elf_known_obj_attributes(ozmo* ofile, int vendor);  // NUM_KNOWN entries
ozmo_obj_attribute_list* ozmo_elf_other_obj_attributes(ozmo* ofile, int vendor);
int ozmo_elf_get_obj_attr_int(ozmo* ofile, int vendor, unsigned tag);
// Copies the attributes of in_file to out_file.
void ozmo_elf_copy_obj_attributes(ozmo* in_file, ozmo* out_file);
// Vendor names as written ("aeabi" for the processor, "zov" for the toolchain).
const char* ozmo_elf_obj_attrs_vendor_name(ozmo* ofile, int vendor);

// ------------------------------------------------------------ compression
// Bytes of the compression header the output's form uses (gABI: the ELF
// compression header, 12 or 24; legacy: 12).  0 when nothing is compressed.
int ozmo_get_compression_header_size(ozmo* ofile, ozmo_section* sec);
// Writes the header into contents (which start with that many bytes of
// room) for sec's plain size; for the gABI form marks sec SHF_COMPRESSED.
void ozmo_update_compression_header(ozmo* ofile, unsigned char* contents, ozmo_section* sec);
// Inspects the first bytes of contents: true and *uncompressed_size for a
// compressed section (either form).
bool ozmo_is_section_compressed_with_header(ozmo* ofile, ozmo_section* sec, int* header_size,
                                            ozmo_size* uncompressed_size, unsigned* align_log2);
bool ozmo_is_section_compressed(ozmo* ofile, ozmo_section* sec);
// Switches a section read compressed to plain reading (the default with
// OZMO_DECOMPRESS or for every read of contents through this layer).
bool ozmo_init_section_decompress_status(ozmo* ofile, ozmo_section* sec);

// ------------------------------------------------------------ debug link
// Makes ".zov_debuglink" naming the file (base name) with room for its CRC.
ozmo_section* ozmo_create_zov_debuglink_section(ozmo* ofile, const char* filename);
// Fills the section: the base name, NUL padding to 4, the file's CRC-32.
bool ozmo_fill_in_zov_debuglink_section(ozmo* ofile, ozmo_section* sec, const char* filename);
// The name and CRC a file's debug link holds; none without one.
char* ozmo_get_debug_link_info(ozmo* ofile, uint32_t* crc);
uint32_t ozmo_calc_zov_debuglink_crc(uint32_t crc, const unsigned char* buf, size_t len);

// ------------------------------------------------------------ source lines
// The file, function and line of section offset; also the discriminator.
// A lookup is logarithmic in the number of line rows.
bool ozmo_find_nearest_line(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, ozmo_vma offset,
                            const char** filename, const char** functionname, unsigned* line);
bool ozmo_find_nearest_line_discriminator(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols,
                                          ozmo_vma offset, const char** filename,
                                          const char** functionname, unsigned* line,
                                          unsigned* discriminator);
// After a nearest-line lookup: the caller of the innermost inlined
// function, one step per call; false when there is none further.
bool ozmo_find_inliner_info(ozmo* ofile, const char** filename, const char** functionname, unsigned* line);
// Every row of the file's line programs (DWARF 2 to 5), for readers that
// walk them all: index 0 onwards in address order, false past the last.
// The section is the one the address lies in (its offset there); rows
// that end a sequence are not listed.
struct ozmo_line_row {
  const ozmo_section* section;
  ozmo_vma offset;
  const char* file;  // with its directory
  unsigned line, column, discriminator;
};
bool ozmo_get_line_row(ozmo* ofile, size_t index, ozmo_line_row* out);
// The file table of line program `unit` (0 for the first) by DWARF file
// number: false past the end; a null name for an entry the version does
// not use (number 0 before version 5).
bool ozmo_get_line_file(ozmo* ofile, size_t unit, size_t index, const char** name);

// ------------------------------------------------------------ support routines
// getpwd: the current directory (cached).
const char* getpwd(void);

// ------------------------------------------------------------ copying objects
// The number of ELF section headers of an input (0 for other formats) and
// the type of one of them (0 past the end).
unsigned ozmo_elf_section_header_count(const ozmo* ofile);
unsigned ozmo_elf_section_header_type(const ozmo* ofile, unsigned index);
// Puts (copies of) these relocations on an input section in place of
// those read from the file: later ozmo_canonicalize_reloc calls with the
// same symbol array return them.
void ozmo_set_input_relocs(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relocs, unsigned count);
// The whole contents of an output section (size must be its size) from an
// xmalloc'd block, which the file now owns and frees with its handle.
bool ozmo_set_section_contents_owned(ozmo* ofile, ozmo_section* sec, unsigned char* data, ozmo_size size);
// Lets an output section's contents be the stored bytes of an input
// section of the same size, without a copy; the input must stay open
// until the output is closed.  False (no error set) when the bytes cannot
// be used as stored (compressed, converted or not in the file).
bool ozmo_share_section_contents(ozmo* ofile, ozmo_section* osec, ozmo* in_file, ozmo_section* isec);
// An output whose bytes go straight to its file when it is closed, with no
// image kept in memory (so ozmo_bread of the written file and putting it
// in an archive while open are not available).
void ozmo_write_directly(ozmo* ofile);
// The ELF machine number (e_machine) an output is written with.
void ozmo_elf_set_machine(ozmo* ofile, unsigned machine);

#endif
