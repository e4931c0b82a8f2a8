// The DWARF display: prints the DWARF sections of one object at a time.
// The tool that links it fills the rows of its section table through the
// three callbacks, sets the switches, and calls the rows' display routines.
#ifndef VELMOR_DWARF_DISPLAY_H
#define VELMOR_DWARF_DISPLAY_H

#include <cstdint>

namespace dwarf_display {

struct debug_section_entry;
using Display_routine = int (*)(debug_section_entry* row, void* file);

struct debug_section_entry {
  const char* uncompressed_name;
  const char* compressed_name;
  const char* name;  // chosen name, null until found
  unsigned char* start;
  uint64_t address;
  uint64_t size;
  unsigned abbrev_section;
  void* reloc_info;
  uint64_t num_relocs;
  void* spare;
  Display_routine display;
  int* enabled;
  int relocate;
};

constexpr unsigned debug_section_count = 40;
extern debug_section_entry debug_section_table[debug_section_count];
enum Row : unsigned {
  abbrev = 0, aranges, frame, info, line, pubnames, zov_pubnames, eh_frame,
  macinfo, macro, str, line_str, loc, loclists, pubtypes, zov_pubtypes,
  ranges, rnglists, static_func, static_vars, types, weaknames, drelm_index,
  debug_names, trace_info, trace_abbrev, trace_aranges, info_dwo, abbrev_dwo,
  types_dwo, line_dwo, loc_dwo, macro_dwo, macinfo_dwo, str_dwo,
  str_offsets, str_offsets_dwo, addr, cu_index, tu_index,
};

// Dump switches.
extern int dump_abbrev, dump_aranges, dump_frames, dump_frames_interp, dump_info,
    dump_lines, dump_pubnames, dump_pubtypes, dump_loc, dump_ranges, dump_str,
    dump_macinfo, dump_addr, dump_cu_index, dump_drelm_index, dump_trace_info,
    dump_trace_abbrev, dump_trace_aranges;
extern int wide_output;
extern unsigned eh_address_size;
extern int64_t dwarf_depth_cutoff;  // -1: every level
extern uint64_t dwarf_start_die;
extern int dwarf_check;

void select_debug_dumps_by_name(const char* text);
void select_debug_dumps_by_letter(const char* text);
void select_all_debug_dumps();
void reset_debug_dumps();

// What the tool supplies.
struct Tool_callbacks {
  int (*fetch_debug_section)(unsigned row, void* file);
  void (*release_debug_section)(unsigned row);
  int (*debug_section_has_reloc_at)(debug_section_entry* row, uint64_t offset);
  uint64_t (*byte_reader)(const unsigned char* p, unsigned n);
  void (*error)(const char* fmt, ...);
  void (*warn)(const char* fmt, ...);
};
extern Tool_callbacks tool;

void select_register_names_for_machine(unsigned machine);
void release_all_debug_data();

// The section-index set of a package member being shown, or null.
extern const uint32_t* current_package_section_set;
const uint32_t* find_package_section_set(void* file, unsigned section_index);

// Helpers shared with the tool.
uint64_t decode_leb128(const unsigned char* data, unsigned* length, bool is_signed,
                       const unsigned char* end);
void* alloc_array_or_null(uint32_t count, uint32_t size);
void* alloc_array_or_exit(uint64_t count, uint64_t size);

}  // namespace dwarf_display

#endif
