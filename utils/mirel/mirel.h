// mirel and strip: one copier with two personalities.  The command line
// fills a Copier record; the copy of every file reads it and keeps the
// state of the object being copied in it.
#ifndef VELMOR_UTILS_MIREL_MIREL_H
#define VELMOR_UTILS_MIREL_MIREL_H

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "driver-support/htab.h"
#include "ozmo/ozmo.h"

namespace mirel {

// Strip levels.
enum : int {
  strip_undef = 0,
  strip_none = 1,
  strip_debug = 2,
  strip_unneeded = 3,
  strip_nondebug = 4,
  strip_dwo = 5,
  strip_nondwo = 6,
  strip_all = 7,
};
// Discard levels.
enum : int { locals_undef = 0, locals_start_l = 1, locals_all = 2 };

// Section-rule contexts.
enum : unsigned {
  rule_remove = 0x1,
  rule_copy = 0x2,
  rule_set_vma = 0x4,
  rule_alter_vma = 0x8,
  rule_set_lma = 0x10,
  rule_alter_lma = 0x20,
  rule_set_flags = 0x40,
  rule_remove_relocs = 0x80,
};

struct Section_rule {
  Section_rule* next;
  const char* pattern;  // shell pattern; a leading "!" negates it
  bool used;
  unsigned context;
  ozmo_vma vma_value;
  ozmo_vma lma_value;
  uint32_t flags;
};

struct Section_rename {
  const char* old_name;
  const char* new_name;
  int64_t flags;  // -1: the input section's own
  Section_rename* next;
};

// --add-section, --update-section, --dump-section.
struct Section_file_entry {
  Section_file_entry* next;
  const char* name;
  const char* filename;
  size_t size;
  unsigned char* contents;
  ozmo_section* section;
};

struct Added_symbol {
  Added_symbol* next;
  const char* name;
  int32_t value;
  uint32_t flags;
  const char* section;
  const char* before;  // "" once used
};

struct Redefinition {
  const char* old_name;
  const char* new_name;
};

struct Archive_cleanup;

struct Copier {
  bool strip_mode = false;
  int strip_level = strip_undef;
  int discard_level = locals_undef;
  int deterministic = -1;
  bool merge_notes = false;
  bool preserve_dates = false, verbose = false, wildcard = false, keep_file_symbols = false;
  bool localize_hidden = false, weaken_all = false, change_leading_char = false, remove_leading_char = false;
  bool extract_symbol = false, convert_debugging = false;
  bool change_warnings = true;

  htab* strip_specific = nullptr;
  htab* strip_unneeded_list = nullptr;
  htab* keep_specific = nullptr;
  htab* localize_specific = nullptr;
  htab* globalize_specific = nullptr;
  htab* keepglobal_specific = nullptr;
  htab* weaken_specific = nullptr;
  htab* redefine_specific = nullptr;
  htab* redefine_reverse = nullptr;

  Section_rule* rules = nullptr;
  bool sections_removed = false, sections_copied = false;
  Section_rename* renames = nullptr;
  Section_file_entry* add_sections = nullptr;
  Section_file_entry* update_sections = nullptr;
  Section_file_entry* dump_sections = nullptr;
  Added_symbol* added_symbols = nullptr;
  unsigned added_count = 0;
  std::vector<char*> list_buffers;  // the list files' texts, which the name tables point into

  const char* symbol_prefix = nullptr;
  const char* section_prefix = nullptr;
  const char* alloc_prefix = nullptr;
  const char* debuglink_file = nullptr;
  unsigned debug_compression = 0;
  int elf_stt_common = 0;
  int long_section_names = 2;
  uint32_t flags_to_set = 0, flags_to_clear = 0;
  ozmo_vma start_address = 0;
  bool set_start = false;
  ozmo_vma change_start = 0, change_addresses = 0;
  bool gap_fill_set = false;
  unsigned char gap_fill = 0;
  bool pad_to_set = false;
  ozmo_vma pad_to = 0;
  int interleave = 0, interleave_byte = -1, interleave_width = 1, reverse_bytes = 0;
  int64_t pe_file_alignment = -1, pe_heap_reserve = -1, pe_heap_commit = -1, pe_image_base = -1;
  int64_t pe_section_alignment = -1, pe_stack_reserve = -1, pe_stack_commit = -1;
  int pe_subsystem = -1, pe_major_subsystem_version = -1, pe_minor_subsystem_version = -1;
  unsigned long alt_machine_code = 0;
  int exit_status = 0;

  // What a fatal error removes: the output being written and the
  // temporary files and directories of an archive copy.
  const char* pending_output = nullptr;
  Archive_cleanup* pending_archive = nullptr;
  // The output is a temporary that will take the input's place.
  bool rewriting_in_place = false;

  // The object being copied.
  ozmo_symbol** isympp = nullptr;
  ozmo_symbol** osympp = nullptr;
  long symcount = 0;
  unsigned char* merged_notes = nullptr;
  ozmo_size merged_size = 0;
};

int copier_main(int argc, char** argv, int strip_mode);

// The copy pipeline.
void copy_input_file(Copier* c, const char* input, const char* output, const char* input_target,
                     const char* output_target, const ozmo_arch_info* input_arch);
void clean_up_archive(Archive_cleanup* k);
Section_file_entry* parse_section_file_option(const char* text, Section_file_entry* list, const char* option);
void load_section_file_contents(Section_file_entry* entry);

// Section rules and per-section copying.
Section_rule* lookup_section_rule(Copier* c, const char* name, bool add, unsigned context);
void note_section_removal(Copier* c, const char* name);
uint32_t parse_section_flag_list(const char* text);
bool section_removed_by_options(Copier* c, ozmo* ibfd, ozmo_section* sec);
bool section_is_stripped(Copier* c, ozmo* ibfd, ozmo_section* sec);
bool section_is_updated(Copier* c, const ozmo_section* sec);
void create_output_section(ozmo* ibfd, ozmo_section* isec, void* copier_and_output);
void copy_section_relocations(ozmo* ibfd, ozmo_section* isec, void* copier_and_output);
void copy_section_contents(ozmo* ibfd, ozmo_section* isec, void* copier_and_output);
// What the section walks carry.
struct Walk {
  Copier* c;
  ozmo* obfd;
};
int compare_sections_by_lma(const void* a, const void* b);

// Symbols.
void read_symbol_list_file(Copier* c, const char* filename, htab* table);
bool symbol_in_list(const Copier* c, const char* name, htab* table);
void record_symbol_redefinition(Copier* c, const char* source, const char* old_name, const char* new_name);
void read_redefinition_file(Copier* c, const char* filename);
void parse_added_symbol(Copier* c, const char* text);
bool symbols_selected(const Copier* c);
void mark_relocation_symbols(ozmo* ibfd, ozmo_section* isec, void* copier);
unsigned select_output_symbols(Copier* c, ozmo* ibfd, ozmo* obfd, ozmo_symbol** isyms, long count,
                               ozmo_symbol** osyms);
htab* new_name_table();
htab* new_redefinition_table();

// Build-attribute notes.
bool section_holds_build_notes(const Copier* c, ozmo* file, const ozmo_section* sec);
void merge_build_notes(Copier* c, ozmo* ibfd, ozmo* obfd);
bool write_merged_notes(Copier* c, ozmo* obfd);
void release_merged_notes(Copier* c);

}  // namespace mirel

namespace debug { struct Model; }
// The debugging-information model written back as the contents of ".stab"
// (entries) and ".stabstr" (strings) for the output file.
bool write_stabs_in_sections_debugging_info(ozmo* output, debug::Model* model, std::vector<unsigned char>* entries,
                                            std::vector<unsigned char>* strings);

#endif
