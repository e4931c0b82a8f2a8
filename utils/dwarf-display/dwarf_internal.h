// Shared pieces of the DWARF display's own sources.
#ifndef VELMOR_DWARF_INTERNAL_H
#define VELMOR_DWARF_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dwarf/constants.h"
#include "dwarf_display.h"
#include <libintl.h>

// Message texts are looked up in the text domain "morvane".
#define _(s) gettext(s)

namespace dwarf_display {

// The DWARF numbers come from the one DWARF layer; the names shown for
// them are the display's own tables.
using namespace dwarf;

// Bounded fetch: reads at most the bytes left before end.
uint64_t get_bounded_value(const unsigned char* p, unsigned width, const unsigned char* end);
int64_t get_bounded_signed_value(const unsigned char* p, unsigned width, const unsigned char* end);

inline uint64_t read_uleb(const unsigned char** p, const unsigned char* end) {
  unsigned len;
  uint64_t v = decode_leb128(*p, &len, false, end);
  *p += len;
  return v;
}
inline int64_t read_sleb(const unsigned char** p, const unsigned char* end) {
  unsigned len;
  int64_t v = int64_t(decode_leb128(*p, &len, true, end));
  *p += len;
  return v;
}

// The initial length of a unit: 4 bytes, or 0xffffffff and 8 bytes for
// 64-bit DWARF.  Gives the offset size and the size of the length field.
inline uint64_t read_initial_length(const unsigned char* p, const unsigned char* end, unsigned* offset_size,
                                    unsigned* length_size) {
  uint64_t length = get_bounded_value(p, 4, end);
  *offset_size = 4;
  *length_size = 4;
  if (length == 0xffffffff) {
    length = get_bounded_value(p + 4, 8, end);
    *offset_size = 8;
    *length_size = 12;
  }
  return length;
}

const char* format_dwarf_value(char letter, uint64_t value, unsigned width);
const char* format_hex_pair(uint64_t high, uint64_t low, char* buf);
const char* tag_name_text(uint64_t tag);
const char* attribute_name_text(uint64_t attr);
const char* form_name_text(uint64_t form);
const char* dw_tag_name(uint64_t v);
const char* dw_form_name(uint64_t v);
const char* dw_at_name(uint64_t v);
const char* dw_lang_text(uint64_t v);

// Registers by DWARF number for the machine of the current file.
const char* register_name(unsigned reg);

// Abbreviations of the unit being walked.
struct Abbrev_attr {
  uint64_t attribute, form;
  int64_t implicit_const;
};
struct Abbrev_entry {
  uint64_t number, tag;
  bool children;
  std::vector<Abbrev_attr> attrs;
};
extern std::vector<Abbrev_entry> abbrevs;
const unsigned char* parse_abbrev_table(const unsigned char* p, const unsigned char* end);

struct Debug_unit_info {
  unsigned pointer_size, offset_size, version;
  uint64_t cu_offset, base_address, addr_base, ranges_base;
  uint64_t loclists_base, rnglists_base;  // DWARF 5: where the unit's offset tables start
  uint64_t str_offsets_base;
  std::vector<uint64_t> loc_offsets;
  std::vector<int> have_frame_base;
  std::vector<uint64_t> range_lists;
};
extern std::vector<Debug_unit_info> debug_units;
extern uint32_t debug_unit_count;  // 0xffffffff: unavailable
unsigned load_debug_unit_info(void* file);

const unsigned char* show_attribute_value(uint64_t attribute, uint64_t form, int64_t implicit_const,
                                          const unsigned char* p, const unsigned char* end,
                                          uint64_t cu_offset, unsigned pointer_size,
                                          unsigned offset_size, int version,
                                          Debug_unit_info* unit, int do_not_print,
                                          debug_section_entry* section, char delimiter,
                                          uint64_t str_offsets_base, uint64_t addr_base);
int decode_location_expression(const unsigned char* p, unsigned pointer_size, unsigned offset_size,
                               int version, uint64_t length, uint64_t cu_offset,
                               debug_section_entry* section);
const char* debug_str_at(unsigned row, uint64_t offset);

int show_debug_info_section(debug_section_entry* row, void* file);
int show_debug_types_section(debug_section_entry* row, void* file);
int show_debug_abbrev_section(debug_section_entry* row, void* file);
int show_debug_str_section(debug_section_entry* row, void* file);
int show_debug_line_section(debug_section_entry* row, void* file);
int show_debug_frame_section(debug_section_entry* row, void* file);
int show_debug_aranges_section(debug_section_entry* row, void* file);
int show_pubnames_section(debug_section_entry* row, void* file);
int show_debug_addr_section(debug_section_entry* row, void* file);
int show_debug_str_offsets_section(debug_section_entry* row, void* file);
int show_not_supported(debug_section_entry* row, void* file);
int show_debug_loc_section(debug_section_entry* row, void* file);
int show_debug_ranges_section(debug_section_entry* row, void* file);
int show_debug_macinfo_section(debug_section_entry* row, void* file);
int show_drelm_index_section(debug_section_entry* row, void* file);
int show_package_index_section(debug_section_entry* row, void* file);
// The contributions of one unit of a package, by section kind.
struct Package_unit_set {
  uint64_t signature = 0;
  uint64_t offset[9] = {};
  uint32_t size[9] = {};
};
extern std::vector<Package_unit_set> package_cu_sets, package_tu_sets;
int load_package_indexes(void* file);
void forget_package_indexes();
int display_debug_names(debug_section_entry* row, void* file);
int show_debug_macro_section(debug_section_entry* row, void* file);
const char* indexed_string_text(uint64_t index, unsigned osize, uint64_t base);
// The address at an index of .debug_addr, from a unit's address base.
bool indexed_address_value(uint64_t index, unsigned asize, uint64_t base, uint64_t* value);
// The DWARF 5 list bases of the unit being walked.
extern uint64_t current_loclists_base, current_rnglists_base;

#define warn(...) tool.warn(__VA_ARGS__)
#define error(...) tool.error(__VA_ARGS__)

}  // namespace dwarf_display

#endif
