// dravo: the ELF file dumper.  One process-wide settings record, one
// per-file state record, and the displays that read them.
#ifndef VELMOR_DRAVO_DRAVO_H
#define VELMOR_DRAVO_DRAVO_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "services.h"
#include <libintl.h>

// Message texts are looked up in the text domain "morvane".
#ifndef _
#define _(s) gettext(s)
#endif

namespace dravo {


// ---------------------------------------------------------------- settings
struct Dump_options {
  int want_file_header, want_program_headers, want_section_headers,
      want_section_details, want_section_groups, want_symbols,
      want_dynamic_symbols, want_relocations, want_unwind, want_dynamic,
      want_version_info, want_arch_specific, want_notes, want_histogram,
      want_archive_index, use_dynamic_info, wide_output,
      decompress_before_dump, want_dumps, want_all_debug, print_file_name;
};
// The settings as the command line left them, and the copy one object works
// with (a display that fails for one object switches itself off for that
// object only).
extern Dump_options cmdline_options;
extern Dump_options opts;

enum : uint8_t { dump_hex = 1, dump_debug = 4, dump_strings = 8, dump_relocated = 16 };

void request_dump_by_index(unsigned index, uint8_t kinds);
void request_dump_by_name(const char* name, uint8_t kinds);
void apply_dump_requests();  // start of every object
uint8_t dump_request_at(unsigned index);
unsigned dump_request_count();
void release_dump_request_table();
void resolve_named_dump_requests();


// The section, program and compression headers as the shared ELF records
// decode them; symbols keep a wide section index, relocations their whole
// r_info word and dynamic tags their file width.
using Section = elf::Shdr;
using Segment = elf::Phdr;
using Compression = elf::Chdr;
struct Elf_symbol {
  uint64_t st_value, st_size;
  uint32_t st_name;
  uint8_t st_info, st_other;
  uint32_t st_shndx;
};
struct Elf_reloc {
  uint64_t r_offset, r_info;
  int64_t r_addend;
};
struct Dyn_entry {
  uint64_t d_tag, d_val;
};
struct Group_member {
  unsigned index;
  Group_member* next;
};
struct Group_record {
  Group_member* root;
  unsigned group_index;
};

struct File_state {
  Input* file = nullptr;  // the mapped file the object lives in
  uint64_t read_bound = 0;
  uint64_t archive_base = 0;
  uint64_t member_size = 0;
  uint64_t position = 0;  // for the readers that read "from the current position"
  bool out_of_memory = false;  // a read could not get its memory: the object fails

  unsigned char ident[16];
  uint64_t e_entry, e_phoff, e_shoff;
  uint32_t e_version, e_flags;
  uint32_t e_type, e_machine, e_ehsize, e_phentsize, e_phnum, e_shentsize,
      e_shnum, e_shstrndx;
  bool is32 = true;
  elf::Byte_order order;

  Section* sections = nullptr;  // e_shnum records
  unsigned section_count = 0;
  char* string_table = nullptr;
  uint64_t string_table_length = 0;

  Segment* segments = nullptr;

  uint64_t dynamic_addr = 0, dynamic_size = 0;
  Dyn_entry* dynamic_section = nullptr;
  uint64_t dynamic_nent = 0;
  uint64_t dynamic_info[32];
  uint64_t dynamic_info_zov_hash = 0;
  uint64_t version_info[16];
  Elf_symbol* dynamic_symbols = nullptr;
  uint64_t num_dynamic_syms = 0;
  char* dynamic_strings = nullptr;
  uint64_t dynamic_strings_length = 0;
  struct Syminfo { uint16_t si_boundto, si_flags; };
  Syminfo* dynamic_syminfo = nullptr;
  uint64_t dynamic_syminfo_nent = 0, dynamic_syminfo_offset = 0;

  std::vector<unsigned> extended_index_sections;  // newest first
  Group_record* section_groups = nullptr;
  uint64_t group_count = 0;
  Group_record** section_headers_groups = nullptr;

  char program_interpreter[4096];
};
extern File_state fs;

// ---------------------------------------------------------------- values
inline uint64_t get_value(const unsigned char* p, unsigned n) { return fs.order.read(p, n); }
inline void put_value(unsigned char* p, uint64_t v, unsigned n) { fs.order.write(p, v, n); }
// The shared record readers for the object's class and byte order.
inline elf::File_records records() { return {!fs.is32, fs.order.big}; }
int64_t get_signed_value(const unsigned char* p, unsigned n);

enum Address_mode {
  address_decimal = 1, address_decimal_5, address_unsigned, address_prefixed_hex,
  address_full_hex_prefixed, address_full_hex, address_hex
};
int print_address(uint64_t value, Address_mode mode);

// ---------------------------------------------------------------- reading
// A bounded copy of size * count bytes at offset (relative to the object)
// with a NUL after them; free it with free().  Null on failure (reported
// when purpose is given).
unsigned char* read_file_block(unsigned char* buffer, uint64_t offset, uint64_t size,
                               uint64_t count, const char* purpose);
bool read_section_headers(bool probe);
bool read_program_headers();
uint64_t address_to_file_offset(uint64_t address, uint64_t size);
unsigned read_compression_header(Compression* ch, const unsigned char* contents, uint64_t size);
bool inflate_section_contents(unsigned char** contents, uint64_t uncompressed, uint64_t* size);
// Reads from fs.position, advancing it; false at a short read.
bool read_at_position(void* out, uint64_t n);

// ---------------------------------------------------------------- names
const char* osabi_name(unsigned osabi, unsigned machine);
const char* file_type_name(unsigned type);
const char* machine_name(unsigned machine);
const char* describe_machine_flags(uint32_t flags, unsigned machine);
const char* dynamic_tag_name(uint64_t tag);
const char* parisc_segment_type_name(uint64_t type);
const char* relocation_type_name(unsigned machine, unsigned type);
const char* ia64_relocation_name(unsigned type);
const char* section_type_text(uint32_t type);
const char* section_flags_text(uint64_t flags, bool details);
const char* symbol_type_text(unsigned type);
const char* symbol_binding_text(unsigned binding);
const char* symbol_visibility_text(unsigned visibility);
const char* symbol_other_text(unsigned other);
const char* section_index_text(uint32_t index);
const char* segment_type_name(uint32_t type);
bool reloc_is_pc_relative_32(unsigned type);
bool reloc_is_pc_relative_64(unsigned type);
unsigned elf64_reloc_type(uint32_t info);
bool is_x86_or_sparc_machine();

// ---------------------------------------------------------------- helpers
int print_symbol(int width, const char* name);
const char* section_display_name(const Section* s);
const char* section_raw_name(const Section* s);
const char* section_name_at_index(unsigned index);
const Section* lookup_section_named(const char* name);
const Section* lookup_named_section_among(const char* name, const uint32_t* list);
inline unsigned section_index(const Section* s) { return unsigned(s - fs.sections); }

Elf_symbol* read_symbols(const Section* s, uint64_t* count);
bool read_rel_entries(uint64_t offset, uint64_t size, Elf_reloc** out, uint64_t* count);
bool read_rela_entries(uint64_t offset, uint64_t size, Elf_reloc** out, uint64_t* count);
inline uint64_t reloc_symbol(uint64_t info) { return fs.is32 ? info >> 8 : info >> 32; }
inline unsigned reloc_type(uint64_t info) {
  return fs.is32 ? unsigned(info & 0xff) : elf64_reloc_type(uint32_t(info));
}
enum Rel_kind { reloc_rel, reloc_rela, reloc_unknown };
bool show_relocation_table(uint64_t offset, uint64_t size, const Elf_symbol* syms,
                           uint64_t nsyms, const char* strtab, uint64_t strtablen,
                           Rel_kind kind, bool is_dynamic);
const char* symbol_version_suffix(bool is_dynamic, const char* strtab, uint64_t strtab_size,
                                  uint64_t index, const Elf_symbol& sym, int* kind,
                                  unsigned* vna_other);
void lookup_symbol_by_address(const Elf_symbol* syms, uint64_t nsyms, const char* strtab,
                              uint64_t strtablen, uint64_t address, unsigned section,
                              const char** name, uint64_t* offset);
unsigned char* read_section_for_dump(const Section* s);
bool relocate_section_contents(const Section* s, unsigned char* start, uint64_t size,
                               Elf_reloc** relocs_out, uint64_t* nrelocs_out);
void* alloc_array_or_null(uint32_t count, uint32_t size);

// ---------------------------------------------------------------- displays
bool process_file(const char* path);
bool show_section_headers();
bool show_section_groups();
bool show_program_headers();
bool show_dynamic_section();
void show_relocation_listing();
bool show_syminfo_listing();
bool show_symbol_tables();
bool show_version_sections();
bool show_section_dumps();
bool hex_dump_section(const Section* s, bool relocated);
bool show_notes();
bool show_liblist();
bool show_arch_specific();
bool show_arm_unwind_tables();
bool show_other_unwind_tables();  // IA-64 and PA-RISC
void print_vms_datetime(uint64_t value);
bool show_vms_image_relocations();
// The symbols of the last symbol table and its string table (the caller
// frees both); false (after the message) when several string tables came.
bool read_last_symbol_table(Elf_symbol** syms, uint64_t* nsyms, char** strtab, uint64_t* strtab_size,
                            const char* multiple);
bool show_mips_specific();
bool process_attributes(const char* public_name, uint32_t proc_type,
                        const unsigned char* (*public_display)(const unsigned char*, const unsigned char*),
                        const unsigned char* (*zov_display)(const unsigned char*, unsigned, const unsigned char*));
const unsigned char* display_tag_value(int tag, const unsigned char* p, const unsigned char* end);
const unsigned char* display_arm_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* show_zov_attribute_by_tag(const unsigned char* p, unsigned tag, const unsigned char* end);
const unsigned char* show_unknown_zov_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* show_c6x_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_msp430x_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* show_arc_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* show_ppc_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end);
const unsigned char* show_sparc_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end);
const unsigned char* show_s390_zov_attribute(const unsigned char* p, unsigned tag, const unsigned char* end);
void release_file_state();

// Debug section rows (the loader callbacks of the DWARF display).
bool load_debug_section_row(unsigned row, const Section* s);
void install_debug_callbacks();

// The whole program, callable more than once (the fuzz target does).
int dravo_main(int argc, char** argv);
void reset_run_state();

}  // namespace dravo

#endif
