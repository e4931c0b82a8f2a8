// prav, the object dumper: what its parts share.  One `prav_run` record
// holds the options of the command line and the state of the run (the exit
// status, the -j list); every dump receives it.
#ifndef VELMOR_UTILS_PRAV_PRAV_H
#define VELMOR_UTILS_PRAV_PRAV_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ozmo/ozmo.h"
#include "utils-common/common.h"

constexpr ozmo_vma prav_no_address = ~ozmo_vma(0);

// One -j entry.
struct only_section {
  const char* name;
  bool seen;
};

struct prav_options {
  bool archive_headers = false, file_header = false, private_headers = false;
  const char* private_options = nullptr;
  bool section_headers = false, symbols = false, dynamic_symbols = false;
  bool relocations = false, dynamic_relocations = false, contents = false;
  bool disassemble = false, disassemble_all = false, with_source = false, line_numbers = false;
  bool stabs = false, dwarf = false, debugging = false, debugging_tags = false, demangle = false;
  bool file_offsets = false, wide = false, disassemble_zeroes = false, prefix_addresses = false;
  int show_raw_insn = 0;  // 0 default, 1 --show-raw-insn, -1 --no-show-raw-insn
  bool special_syms = false, file_start_context = false, unwind_inlines = false;
  bool suppress_file_header_line = false;
  const char* machine = nullptr;
  std::string disassembler_options;
  bool have_disassembler_options = false;
  unsigned insn_width = 0;
  ozmo_vma start_address = prav_no_address, stop_address = prav_no_address;
  ozmo_vma adjust_vma = 0;
  bool adjust_vma_set = false;
  ozmo_endian endian = ozmo_endian_unknown;
  const char* source_prefix = nullptr;
  size_t prefix_length = 0;
  int prefix_strip = 0;
  std::vector<const char*> include_dirs;
  std::vector<only_section> sections;  // newest first
  const char* target = nullptr;
  bool formats_info = false, show_version = false;
};

// The tables of one object while it is dumped.
struct prav_object {
  ozmo* file = nullptr;
  std::vector<ozmo_symbol*> syms;     // regular symbols
  std::vector<ozmo_symbol*> dynsyms;  // dynamic symbols
  ozmo_symbol* synthetic = nullptr;   // synthetic symbol records
  long synthetic_count = 0;
  bool have_syms = false;
  bool relocatable = false;  // neither EXEC_P nor DYNAMIC (DWARF display)
  ozmo_symbol** symtab() { return syms.empty() ? nullptr : syms.data(); }
};

struct prav_run {
  prav_options opt;
  int exit_status = 0;
  std::shared_ptr<void> source_state;  // source positions (source.cc)
};

// main flow (main-flow.cc)
void dump_named_file(prav_run& run, const char* name, bool last);

// headers, symbols, relocations, contents, stabs (dumps.cc)
bool section_selected(prav_run& run, const ozmo_section* sec);
void print_symbol_name_to(prav_run& run, ozmo* file, ozmo_symbol* sym, std::string* out);
void dump_file_header(prav_run& run, ozmo* file);
void dump_section_table(prav_run& run, ozmo* file);
void read_symbol_table(prav_run& run, prav_object& obj);
void read_dynamic_symbol_table(prav_run& run, prav_object& obj);
void print_symbol_table(prav_run& run, prav_object& obj, bool dynamic);
void print_all_relocations(prav_run& run, prav_object& obj);
void print_dynamic_relocations(prav_run& run, prav_object& obj);
void print_all_contents(prav_run& run, ozmo* file);
void print_all_raw_stabs(prav_run& run, ozmo* file);

// disassembly (disassemble.cc)
void disassemble_object(prav_run& run, prav_object& obj);

// DWARF sections (dwarf.cc)
void dump_dwarf_sections(prav_run& run, prav_object& obj);
void print_debugging_information(prav_run& run, prav_object& obj);

#endif
