// The section table, dump switches, shared helpers and value names of the
// DWARF display, and the displays of strings, addresses and names.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "dwarf/leb128.h"
#include "dwarf_internal.h"
#include "support/alloc.h"

namespace dwarf_display {

// Flushes standard output first, so that a message lands after the text already printed when both
// streams go to the same terminal or file. It serves both of the reporting slots in the callback
// table.
static void default_report(const char* fmt, ...) {
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}
// Assembles n bytes as a little-endian number by starting from the last byte, so 34 12 gives
// 0x1234. A count of zero gives 0. The test i-- > 0 lets the unsigned index run down to 0 without
// wrapping inside the loop.
static uint64_t default_reader(const unsigned char* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
// This and the next two do nothing, so that calls through the callback table have a valid target
// before other functions are stored there.
static int no_fetch(unsigned, void*) { return 0; }
static void no_release(unsigned) {}
static int no_reloc(debug_section_entry*, uint64_t) { return 0; }

// The initialisers are positional, so their order must follow the fields of Tool_callbacks. The
// little-endian reader is the default; reading data of another byte order needs a different
// byte_reader.
Tool_callbacks tool = {no_fetch, no_release, no_reloc, default_reader, default_report, default_report};

// One switch per kind of dump, zero meaning off. Several section rows can point at the same
// switch, as the plain and .dwo variants do. dump_lines is a bit mask instead of a flag: 1 asks
// for the raw listing and 2 for the decoded one, and both may be set.
int dump_abbrev, dump_aranges, dump_frames, dump_frames_interp, dump_info, dump_lines,
    dump_pubnames, dump_pubtypes, dump_loc, dump_ranges, dump_str, dump_macinfo, dump_addr,
    dump_cu_index, dump_drelm_index, dump_trace_info, dump_trace_abbrev, dump_trace_aranges;
int wide_output;
unsigned eh_address_size = 4;
// The starting value -1 is also what reset_debug_dumps puts back, so the two must be changed
// together.
int64_t dwarf_depth_cutoff = -1;
uint64_t dwarf_start_die;
int dwarf_check;
const uint32_t* current_package_section_set;

#define ROW(u, z, fn, sw, rel, ab) {u, z, nullptr, nullptr, 0, 0, ab, nullptr, 0, nullptr, fn, sw, rel}
// Rows are addressed by number, both by callers that pass a row index and by the ab values inside
// the table. Inserting or moving a row therefore shifts those numbers and means updating 25 and 28
// as well. Display functions shared by several rows tell them apart through the row pointer they
// receive. A null switch means that no dump option here selects the row.
debug_section_entry debug_section_table[debug_section_count] = {
    ROW(".debug_abbrev", ".zdebug_abbrev", show_debug_abbrev_section, &dump_abbrev, 0, 0),
    ROW(".debug_aranges", ".zdebug_aranges", show_debug_aranges_section, &dump_aranges, 1, 0),
    ROW(".debug_frame", ".zdebug_frame", show_debug_frame_section, &dump_frames, 1, 0),
    ROW(".debug_info", ".zdebug_info", show_debug_info_section, &dump_info, 1, 0),
    ROW(".debug_line", ".zdebug_line", show_debug_line_section, &dump_lines, 1, 0),
    ROW(".debug_pubnames", ".zdebug_pubnames", show_pubnames_section, &dump_pubnames, 0, 0),
    ROW(".debug_zov_pubnames", ".zdebug_zov_pubnames", show_pubnames_section, &dump_pubnames, 0, 0),
    ROW(".eh_frame", "", show_debug_frame_section, &dump_frames, 1, 0),
    ROW(".debug_macinfo", ".zdebug_macinfo", show_debug_macinfo_section, &dump_macinfo, 0, 0),
    ROW(".debug_macro", ".zdebug_macro", show_debug_macro_section, &dump_macinfo, 1, 0),
    ROW(".debug_str", ".zdebug_str", show_debug_str_section, &dump_str, 0, 0),
    ROW(".debug_line_str", ".zdebug_line_str", show_debug_str_section, &dump_str, 0, 0),
    ROW(".debug_loc", ".zdebug_loc", show_debug_loc_section, &dump_loc, 1, 0),
    ROW(".debug_loclists", ".zdebug_loclists", show_debug_loc_section, &dump_loc, 1, 0),
    ROW(".debug_pubtypes", ".zdebug_pubtypes", show_pubnames_section, &dump_pubtypes, 0, 0),
    ROW(".debug_zov_pubtypes", ".zdebug_zov_pubtypes", show_pubnames_section, &dump_pubtypes, 0, 0),
    ROW(".debug_ranges", ".zdebug_ranges", show_debug_ranges_section, &dump_ranges, 1, 0),
    ROW(".debug_rnglists", ".zdebug_rnglists", show_debug_ranges_section, &dump_ranges, 1, 0),
    ROW(".debug_static_func", ".zdebug_static_func", show_not_supported, nullptr, 0, 0),
    ROW(".debug_static_vars", ".zdebug_static_vars", show_not_supported, nullptr, 0, 0),
    ROW(".debug_types", ".zdebug_types", show_debug_types_section, &dump_info, 1, 0),
    ROW(".debug_weaknames", ".zdebug_weaknames", show_not_supported, nullptr, 0, 0),
    ROW(".drelm_index", "", show_drelm_index_section, &dump_drelm_index, 0, 0),
    // Its string offsets carry relocations in relocatable files.
    ROW(".debug_names", "", display_debug_names, &dump_drelm_index, 1, 0),
    ROW(".trace_info", "", show_debug_info_section, &dump_trace_info, 1, 25),
    ROW(".trace_abbrev", "", show_debug_abbrev_section, &dump_trace_abbrev, 0, 0),
    ROW(".trace_aranges", "", show_debug_aranges_section, &dump_trace_aranges, 0, 0),
    ROW(".debug_info.dwo", ".zdebug_info.dwo", show_debug_info_section, &dump_info, 1, 28),
    ROW(".debug_abbrev.dwo", ".zdebug_abbrev.dwo", show_debug_abbrev_section, &dump_abbrev, 0, 0),
    ROW(".debug_types.dwo", ".zdebug_types.dwo", show_debug_types_section, &dump_info, 1, 28),
    ROW(".debug_line.dwo", ".zdebug_line.dwo", show_debug_line_section, &dump_lines, 1, 0),
    ROW(".debug_loc.dwo", ".zdebug_loc.dwo", show_debug_loc_section, &dump_loc, 1, 0),
    ROW(".debug_macro.dwo", ".zdebug_macro.dwo", show_debug_macro_section, &dump_macinfo, 1, 0),
    ROW(".debug_macinfo.dwo", ".zdebug_macinfo.dwo", show_debug_macinfo_section, &dump_macinfo, 0, 0),
    ROW(".debug_str.dwo", ".zdebug_str.dwo", show_debug_str_section, &dump_str, 1, 0),
    // DWARF 5 units index their strings through this table, whose entries
    // carry relocations in relocatable files.
    ROW(".debug_str_offsets", ".zdebug_str_offsets", show_debug_str_offsets_section, nullptr, 1, 0),
    ROW(".debug_str_offsets.dwo", ".zdebug_str_offsets.dwo", show_debug_str_offsets_section, nullptr, 0, 0),
    ROW(".debug_addr", ".zdebug_addr", show_debug_addr_section, &dump_addr, 1, 0),
    ROW(".debug_cu_index", "", show_package_index_section, &dump_cu_index, 0, 0),
    ROW(".debug_tu_index", "", show_package_index_section, &dump_cu_index, 0, 0),
};
#undef ROW

// ---------------------------------------------------------------- selection

struct Keyword {
  const char* name;
  int* sw;
  // ORed into the switch instead of assigned, so that rawline (1) and decodedline (2) in one list
  // add up to 3.
  int value;
};
// Case matters: Ranges selects the .debug_ranges dump while ranges selects .debug_aranges, the
// same split as the letters R and r. The order of entries is free, since a name has to match as a
// whole.
static const Keyword keywords[] = {
    {"Ranges", &dump_ranges, 1}, {"abbrev", &dump_abbrev, 1}, {"addr", &dump_addr, 1},
    {"aranges", &dump_aranges, 1}, {"cu_index", &dump_cu_index, 1}, {"decodedline", &dump_lines, 2},
    {"frames", &dump_frames, 1}, {"frames-interp", &dump_frames_interp, 1},
    {"drelm_index", &dump_drelm_index, 1}, {"info", &dump_info, 1}, {"line", &dump_lines, 1},
    {"loc", &dump_loc, 1}, {"macro", &dump_macinfo, 1}, {"pubnames", &dump_pubnames, 1},
    {"pubtypes", &dump_pubtypes, 1}, {"ranges", &dump_aranges, 1}, {"rawline", &dump_lines, 1},
    {"str", &dump_str, 1}, {"trace_abbrev", &dump_trace_abbrev, 1},
    {"trace_aranges", &dump_trace_aranges, 1}, {"trace_info", &dump_trace_info, 1},
};

// Reads a comma-separated list such as info,decodedline and turns on the switch of each name.
// Switches already on stay on, so several calls add up.
void select_debug_dumps_by_name(const char* text) {
  const char* p = text;
  while (*p) {
    bool matched = false;
    for (const Keyword& k : keywords) {
      size_t n = strlen(k.name);
      // The character after the name must end the item. For frames-interp, the entry frames agrees
      // on its six characters but is followed by a hyphen, so the search goes on to the longer
      // entry. That character is read only after the prefix matched, which keeps the access within
      // the string.
      if (strncmp(p, k.name, n) == 0 && (p[n] == 0 || p[n] == ',')) {
        *k.sw |= k.value;
        // Interpreted frames are a variant of the frame dump, whose table rows test dump_frames,
        // so that switch has to be on too.
        if (dump_frames_interp) dump_frames = 1;
        p += n;
        if (*p == ',') ++p;
        matched = true;
        break;
      }
    }
    // An unknown item is reported together with the rest of the list, then skipped up to its
    // comma, and later items still count. An empty item takes this path too: the comma found is
    // the current one, and stepping over it keeps the loop moving.
    if (!matched) {
      warn(_("Unrecognized debug option '%s'\n"), p);
      p = strchr(p, ',');
      if (!p) return;
      ++p;
    }
  }
}

// Each character is an option of its own, with no separators. The letters reach fewer dumps than
// the names do: addr, cu_index, drelm_index and the trace sections have none.
void select_debug_dumps_by_letter(const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case 'a': dump_abbrev = 1; break;
      case 'i': dump_info = 1; break;
      // The two line listings set separate bits, so lL yields 3 and asks for both.
      case 'l': dump_lines |= 1; break;
      case 'L': dump_lines |= 2; break;
      case 'f': dump_frames = 1; break;
      case 'F': dump_frames_interp = 1; dump_frames = 1; break;
      case 'm': dump_macinfo = 1; break;
      case 'o': dump_loc = 1; break;
      case 'p': dump_pubnames = 1; break;
      case 'r': dump_aranges = 1; break;
      case 'R': dump_ranges = 1; break;
      case 's': dump_str = 1; break;
      case 't': dump_pubtypes = 1; break;
      // The message shows the complete option text, not just the odd letter, and the letters after
      // it are still handled.
      default: warn(_("Unrecognized debug option '%s'\n"), text);
    }
  }
}

// Turns on the raw form of each dump. dump_frames_interp is left as it was.
void select_all_debug_dumps() {
  dump_abbrev = dump_aranges = dump_frames = dump_info = dump_pubnames = dump_pubtypes = 1;
  dump_loc = dump_ranges = dump_str = dump_macinfo = dump_addr = dump_cu_index = 1;
  dump_drelm_index = dump_trace_info = dump_trace_abbrev = dump_trace_aranges = 1;
  // A plain assignment, so a decoded-line bit set earlier is dropped; to have both listings,
  // select the decoded one after this call.
  dump_lines = 1;
}

// Puts the dump switches and the entry limits back to their initial values. wide_output,
// eh_address_size and the chosen register names are not touched. A new switch has to be added
// here, or it would stay on from one selection to the next.
void reset_debug_dumps() {
  dump_abbrev = dump_aranges = dump_frames = dump_frames_interp = dump_info = dump_lines = 0;
  dump_pubnames = dump_pubtypes = dump_loc = dump_ranges = dump_str = dump_macinfo = 0;
  dump_addr = dump_cu_index = dump_drelm_index = dump_trace_info = dump_trace_abbrev = 0;
  dump_trace_aranges = 0;
  dwarf_depth_cutoff = -1;
  dwarf_start_die = 0;
  dwarf_check = 0;
}

// ---------------------------------------------------------------- helpers

// The display reads at most ten bytes of a number and shows what it got,
// a truncated one sign-extended from its last byte.
uint64_t decode_leb128(const unsigned char* data, unsigned* length, bool is_signed,
                       const unsigned char* end) {
  // Ten bytes carry 70 bits, enough for any 64-bit value, where nine would carry only 63. When
  // data is at or past end the limit becomes data itself, giving the decoder an empty range
  // instead of a negative one.
  const unsigned char* limit = data < end && end - data > 10 ? data + 10 : (data < end ? end : data);
  dwarf::Leb128 r = dwarf::decode_leb128(data, limit, is_signed);
  if (length) *length = r.length;
  unsigned shift = 7 * r.length;
  // A number cut off by the end of the data has no final byte to extend the sign from, so its last
  // available byte is used. A lone ff gives length 1, shift 7 and bit 0x40 set, so 0x7f becomes
  // -1. The length test guards the index, and the shift test avoids shifting by 64 or more, which
  // is undefined: ten bytes would give 70.
  if (r.status == dwarf::Leb_status::truncated && is_signed && r.length && shift < 64 && (data[r.length - 1] & 0x40))
    r.value |= ~uint64_t(0) << shift;
  return r.value;
}

// Returns null when the product could exceed 32 bits. Dividing the maximum by size avoids
// computing a product that might overflow, and a size of zero is refused first because it would
// divide by zero. With size 16, counts from 0x0fffffff upward are refused.
void* alloc_array_or_null(uint32_t count, uint32_t size) {
  if (size == 0 || count >= 0xffffffffu / size) return nullptr;
  return xmalloc(size_t(count) * size);
}

// The 64-bit counterpart of alloc_array_or_null for callers that cannot go on without the memory:
// a refused size ends the program instead of returning null. An element size of zero is refused in
// the same way, while a count of zero is accepted.
void* alloc_array_or_exit(uint64_t count, uint64_t size) {
  if (size == 0 || count >= ~uint64_t(0) / size) {
    fprintf(stderr, _("Attempt to allocate an array with an excessive number of elements: 0x%lx\n"),
            (unsigned long)count);
    xexit(1);
  }
  return xmalloc(size_t(count * size));
}

// Reads an unsigned field without touching bytes at or after end. Callers here step through
// headers first and rely on this function for the limit: a field wholly past the end reads as 0,
// and a partly present one gives the value of the bytes that exist. With the default reader, a
// four-byte read with only 34 12 left gives 0x1234.
uint64_t get_bounded_value(const unsigned char* p, unsigned width, const unsigned char* end) {
  if (width > 8) {
    error(_("internal error: attempt to read %d bytes of data in to %d sized variable"), int(width), 8);
    width = 8;
  }
  if (p >= end) return 0;
  // Comes after the p >= end test, so the difference is positive and its conversion to unsigned
  // keeps its meaning.
  if (uint64_t(end - p) < width) width = unsigned(end - p);
  if (width == 0) return 0;
  return tool.byte_reader(p, width);
}

// Repeats the clamping of get_bounded_value, because the sign bit sits at the top of the bytes
// really read, not of the width asked for. When p is at or past end the value is 0 and the shifts
// leave it 0.
int64_t get_bounded_signed_value(const unsigned char* p, unsigned width, const unsigned char* end) {
  unsigned w = width > 8 ? 8 : width;
  if (p < end && uint64_t(end - p) < w) w = unsigned(end - p);
  uint64_t v = get_bounded_value(p, width, end);
  if (w >= 1 && w <= 4) {
    // Moves the sign bit to the top of the 64-bit word and lets the arithmetic right shift copy it
    // down. One byte ff gives shift 56 and the result -1. A width of zero must stay out of this
    // branch, since it would shift by 64.
    unsigned shift = 64 - 8 * w;
    return int64_t(v << shift) >> shift;
  }
  return int64_t(v);
}

// Formats into one of sixteen static buffers used in turn, so up to sixteen results can be used
// together, for example in one printf; the next call overwrites the oldest. Nobody frees the
// result, and a caller that wants to keep it must copy it. Width is in bytes. Zero means no
// padding, with the letter choosing hexadecimal, signed or unsigned decimal.
const char* format_dwarf_value(char letter, uint64_t value, unsigned width) {
  static char bufs[16][64];
  static unsigned next;
  char* b = bufs[next++ & 15];
  // With a width, the letter is ignored and the output is hexadecimal with exactly two digits per
  // byte, up to sixteen. The value is printed in full and its tail is kept: 0x1234 with width 2
  // starts at tmp + 12 and gives 1234, with width 4 it gives 00001234, and with width 1 just 34.
  if (width >= 1) {
    char tmp[32];
    snprintf(tmp, sizeof tmp, "%016llx", (unsigned long long)value);
    unsigned digits = width > 8 ? 16 : 2 * width;
    snprintf(b, 64, "%s", tmp + 16 - digits);
    return b;
  }
  if (letter == 'x') snprintf(b, 64, "%llx", (unsigned long long)value);
  else if (letter == 'd') snprintf(b, 64, "%lld", (long long)value);
  else snprintf(b, 64, "%llu", (unsigned long long)value);
  return b;
}

// The caller supplies buf with room for at least 64 characters, and the same pointer comes back.
// The low part is zero-padded to eight digits only behind a nonzero high part, so that its leading
// zeros are not lost: 1 and 2 give 100000002, while 0 and 2 give 2.
const char* format_hex_pair(uint64_t high, uint64_t low, char* buf) {
  if (high) snprintf(buf, 64, "%llx%08llx", (unsigned long long)high, (unsigned long long)low);
  else snprintf(buf, 64, "%llx", (unsigned long long)low);
  return buf;
}

// ---------------------------------------------------------------- names

static const char* const tag_names[] = {
    nullptr, "DW_TAG_array_type", "DW_TAG_class_type", "DW_TAG_entry_point",
    "DW_TAG_enumeration_type", "DW_TAG_formal_parameter", nullptr, nullptr,
    "DW_TAG_imported_declaration", nullptr, "DW_TAG_label", "DW_TAG_lexical_block", nullptr,
    "DW_TAG_member", nullptr, "DW_TAG_pointer_type", "DW_TAG_reference_type",
    "DW_TAG_compile_unit", "DW_TAG_string_type", "DW_TAG_structure_type", nullptr,
    "DW_TAG_subroutine_type", "DW_TAG_typedef", "DW_TAG_union_type",
    "DW_TAG_unspecified_parameters", "DW_TAG_variant", "DW_TAG_common_block",
    "DW_TAG_common_inclusion", "DW_TAG_inheritance", "DW_TAG_inlined_subroutine",
    "DW_TAG_module", "DW_TAG_ptr_to_member_type", "DW_TAG_set_type", "DW_TAG_subrange_type",
    "DW_TAG_with_stmt", "DW_TAG_access_declaration", "DW_TAG_base_type",
    "DW_TAG_catch_block", "DW_TAG_const_type", "DW_TAG_constant", "DW_TAG_enumerator",
    "DW_TAG_file_type", "DW_TAG_friend", "DW_TAG_namelist", "DW_TAG_namelist_item",
    "DW_TAG_packed_type", "DW_TAG_subprogram", "DW_TAG_template_type_param",
    "DW_TAG_template_value_param", "DW_TAG_thrown_type", "DW_TAG_try_block",
    "DW_TAG_variant_part", "DW_TAG_variable", "DW_TAG_volatile_type", "DW_TAG_dwarf_procedure",
    "DW_TAG_restrict_type", "DW_TAG_interface_type", "DW_TAG_namespace",
    "DW_TAG_imported_module", "DW_TAG_unspecified_type", "DW_TAG_partial_unit",
    "DW_TAG_imported_unit", nullptr, "DW_TAG_condition", "DW_TAG_shared_type",
    "DW_TAG_type_unit", "DW_TAG_rvalue_reference_type", "DW_TAG_template_alias",
    "DW_TAG_coarray_type", "DW_TAG_generic_subrange", "DW_TAG_dynamic_type",
    "DW_TAG_atomic_type", "DW_TAG_call_site", "DW_TAG_call_site_parameter",
    "DW_TAG_skeleton_unit", "DW_TAG_immutable_type"};

// The table index is the tag value itself, so unassigned values need their nullptr entries and a
// new name must go in its exact place. Zero is answered before the lookup because its table entry
// is null. A null result means that the value has no name; tag_name_text turns that into printable
// text.
const char* dw_tag_name(uint64_t v) {
  if (v == 0) return "DW_TAG_padding";
  if (v < sizeof tag_names / sizeof tag_names[0]) return tag_names[v];
  switch (v) {
    case 0x4081: return "DW_TAG_MIPS_loop";
    case 0x4090: return "DW_TAG_HP_array_descriptor";
    case 0x4091: return "DW_TAG_HP_Bliss_field";
    case 0x4092: return "DW_TAG_HP_Bliss_field_set";
    case 0x4101: return "DW_TAG_format_label";
    case 0x4102: return "DW_TAG_function_template";
    case 0x4103: return "DW_TAG_class_template";
    case 0x4104: return "DW_TAG_ZOV_BINCL";
    case 0x4105: return "DW_TAG_ZOV_EINCL";
    case 0x4106: return "DW_TAG_ZOV_template_template_param";
    case 0x4107: return "DW_TAG_ZOV_template_parameter_pack";
    case 0x4108: return "DW_TAG_ZOV_formal_parameter_pack";
    case 0x4109: return "DW_TAG_ZOV_call_site";
    case 0x410a: return "DW_TAG_ZOV_call_site_parameter";
    case 0x8765: return "DW_TAG_upc_shared_type";
    case 0x8766: return "DW_TAG_upc_strict_type";
    case 0x8767: return "DW_TAG_upc_relaxed_type";
    case 0xa000: return "DW_TAG_PGI_kanji_type";
    case 0xa020: return "DW_TAG_PGI_interface_block";
  }
  return nullptr;
}

// Indexed by the form value, with null at the unassigned values 0 and 2. An entry left out would
// shift every name after it.
static const char* const form_names[] = {
    nullptr, "DW_FORM_addr", nullptr, "DW_FORM_block2", "DW_FORM_block4", "DW_FORM_data2",
    "DW_FORM_data4", "DW_FORM_data8", "DW_FORM_string", "DW_FORM_block", "DW_FORM_block1",
    "DW_FORM_data1", "DW_FORM_flag", "DW_FORM_sdata", "DW_FORM_strp", "DW_FORM_udata",
    "DW_FORM_ref_addr", "DW_FORM_ref1", "DW_FORM_ref2", "DW_FORM_ref4", "DW_FORM_ref8",
    "DW_FORM_ref_udata", "DW_FORM_indirect", "DW_FORM_sec_offset", "DW_FORM_exprloc",
    "DW_FORM_flag_present", "DW_FORM_strx", "DW_FORM_addrx", "DW_FORM_ref_sup4",
    "DW_FORM_strp_sup", "DW_FORM_data16", "DW_FORM_line_strp", "DW_FORM_ref_sig8",
    "DW_FORM_implicit_const", "DW_FORM_loclistx", "DW_FORM_rnglistx", "DW_FORM_ref_sup8",
    // The DWARF 5 forms with fixed-size indexes are named too, so that a
    // dump of them reads like the rest.
    "DW_FORM_strx1", "DW_FORM_strx2", "DW_FORM_strx3", "DW_FORM_strx4", "DW_FORM_addrx1",
    "DW_FORM_addrx2", "DW_FORM_addrx3", "DW_FORM_addrx4"};

// Returns null for a form without a name, including the null entries inside the table. Values
// beyond the table go through the switch, which covers the vendor forms.
const char* dw_form_name(uint64_t v) {
  if (v < sizeof form_names / sizeof form_names[0]) return form_names[v];
  switch (v) {
    case 0x1f01: return "DW_FORM_ZOV_addr_index";
    case 0x1f02: return "DW_FORM_ZOV_str_index";
    case 0x1f20: return "DW_FORM_ZOV_ref_alt";
    case 0x1f21: return "DW_FORM_ZOV_strp_alt";
  }
  return nullptr;
}

// Indexed by the attribute value. The null entries hold the places of unassigned values and must
// stay for the later names to line up.
static const char* const at_names[] = {
    nullptr, "DW_AT_sibling", "DW_AT_location", "DW_AT_name", nullptr, nullptr, nullptr, nullptr,
    nullptr, "DW_AT_ordering", "DW_AT_subscr_data", "DW_AT_byte_size", "DW_AT_bit_offset",
    "DW_AT_bit_size", nullptr, "DW_AT_element_list", "DW_AT_stmt_list", "DW_AT_low_pc",
    "DW_AT_high_pc", "DW_AT_language", "DW_AT_member", "DW_AT_discr", "DW_AT_discr_value",
    "DW_AT_visibility", "DW_AT_import", "DW_AT_string_length", "DW_AT_common_reference",
    "DW_AT_comp_dir", "DW_AT_const_value", "DW_AT_containing_type", "DW_AT_default_value",
    nullptr, "DW_AT_inline", "DW_AT_is_optional", "DW_AT_lower_bound", nullptr, nullptr,
    "DW_AT_producer", nullptr, "DW_AT_prototyped", nullptr, nullptr, "DW_AT_return_addr",
    nullptr, "DW_AT_start_scope", nullptr, "DW_AT_bit_stride", "DW_AT_upper_bound", nullptr,
    "DW_AT_abstract_origin", "DW_AT_accessibility", "DW_AT_address_class", "DW_AT_artificial",
    "DW_AT_base_types", "DW_AT_calling_convention", "DW_AT_count", "DW_AT_data_member_location",
    "DW_AT_decl_column", "DW_AT_decl_file", "DW_AT_decl_line", "DW_AT_declaration",
    "DW_AT_discr_list", "DW_AT_encoding", "DW_AT_external", "DW_AT_frame_base", "DW_AT_friend",
    "DW_AT_identifier_case", "DW_AT_macro_info", "DW_AT_namelist_items", "DW_AT_priority",
    "DW_AT_segment", "DW_AT_specification", "DW_AT_static_link", "DW_AT_type",
    "DW_AT_use_location", "DW_AT_variable_parameter", "DW_AT_virtuality",
    "DW_AT_vtable_elem_location", "DW_AT_allocated", "DW_AT_associated", "DW_AT_data_location",
    "DW_AT_byte_stride", "DW_AT_entry_pc", "DW_AT_use_UTF8", "DW_AT_extension", "DW_AT_ranges",
    "DW_AT_trampoline", "DW_AT_call_column", "DW_AT_call_file", "DW_AT_call_line",
    "DW_AT_description", "DW_AT_binary_scale", "DW_AT_decimal_scale", "DW_AT_small",
    "DW_AT_decimal_sign", "DW_AT_digit_count", "DW_AT_picture_string", "DW_AT_mutable",
    "DW_AT_threads_scaled", "DW_AT_explicit", "DW_AT_object_pointer", "DW_AT_endianity",
    "DW_AT_elemental", "DW_AT_pure", "DW_AT_recursive", "DW_AT_signature", "DW_AT_main_subprogram",
    "DW_AT_data_bit_offset", "DW_AT_const_expr", "DW_AT_enum_class", "DW_AT_linkage_name",
    "DW_AT_string_length_bit_size", "DW_AT_string_length_byte_size", "DW_AT_rank",
    "DW_AT_str_offsets_base", "DW_AT_addr_base", "DW_AT_rnglists_base", nullptr,
    "DW_AT_dwo_name", "DW_AT_reference", "DW_AT_rvalue_reference", "DW_AT_macros",
    "DW_AT_call_all_calls", "DW_AT_call_all_source_calls", "DW_AT_call_all_tail_calls",
    "DW_AT_call_return_pc", "DW_AT_call_value", "DW_AT_call_origin", "DW_AT_call_parameter",
    "DW_AT_call_pc", "DW_AT_call_tail_call", "DW_AT_call_target", "DW_AT_call_target_clobbered",
    "DW_AT_call_data_location", "DW_AT_call_data_value", "DW_AT_noreturn", "DW_AT_alignment",
    "DW_AT_export_symbols", "DW_AT_deleted", "DW_AT_defaulted", "DW_AT_loclists_base"};

// The low values come from the big table, and the vendor blocks from small arrays indexed by the
// distance from the start of the block: 0x2007 - 0x2001 is 6, DW_AT_MIPS_linkage_name. Returns
// null where nothing matches.
const char* dw_at_name(uint64_t v) {
  if (v < sizeof at_names / sizeof at_names[0]) return at_names[v];
  static const char* const mips[] = {"DW_AT_MIPS_fde", "DW_AT_MIPS_loop_begin",
      "DW_AT_MIPS_tail_loop_begin", "DW_AT_MIPS_epilog_begin", "DW_AT_MIPS_loop_unroll_factor",
      "DW_AT_MIPS_software_pipeline_depth", "DW_AT_MIPS_linkage_name", "DW_AT_MIPS_stride",
      "DW_AT_MIPS_abstract_name", "DW_AT_MIPS_clone_origin", "DW_AT_MIPS_has_inlines"};
  static const char* const zov1[] = {"DW_AT_sf_names", "DW_AT_src_info", "DW_AT_mac_info",
      "DW_AT_src_coords", "DW_AT_body_begin", "DW_AT_body_end", "DW_AT_ZOV_vector",
      "DW_AT_ZOV_guarded_by", "DW_AT_ZOV_pt_guarded_by", "DW_AT_ZOV_guarded",
      "DW_AT_ZOV_pt_guarded", "DW_AT_ZOV_locks_excluded", "DW_AT_ZOV_exclusive_locks_required",
      "DW_AT_ZOV_shared_locks_required", "DW_AT_ZOV_odr_signature", "DW_AT_ZOV_template_name",
      "DW_AT_ZOV_call_site_value", "DW_AT_ZOV_call_site_data_value", "DW_AT_ZOV_call_site_target",
      "DW_AT_ZOV_call_site_target_clobbered", "DW_AT_ZOV_tail_call", "DW_AT_ZOV_all_tail_call_sites",
      "DW_AT_ZOV_all_call_sites", "DW_AT_ZOV_all_source_call_sites", "DW_AT_ZOV_macros",
      "DW_AT_ZOV_deleted"};
  static const char* const zov2[] = {"DW_AT_ZOV_dwo_name", "DW_AT_ZOV_dwo_id",
      "DW_AT_ZOV_ranges_base", "DW_AT_ZOV_addr_base", "DW_AT_ZOV_pubnames",
      "DW_AT_ZOV_pubtypes", "DW_AT_ZOV_discriminator"};
  static const char* const apple[] = {"DW_AT_APPLE_optimized", "DW_AT_APPLE_flags",
      "DW_AT_APPLE_isa", "DW_AT_APPLE_block", "DW_AT_APPLE_major_runtime_vers",
      "DW_AT_APPLE_runtime_class", "DW_AT_APPLE_omit_frame_ptr", "DW_AT_APPLE_property_name",
      "DW_AT_APPLE_property_getter", "DW_AT_APPLE_property_setter",
      "DW_AT_APPLE_property_attribute", "DW_AT_APPLE_objc_complete_type", "DW_AT_APPLE_property"};
  if (v == 0x2000) return "DW_AT_HP_block_index";
  // The upper bound of each range here has to agree with the length of its array. 0x2001 to 0x200b
  // makes 11 entries, 0x2101 to 0x211a makes 26, 0x2130 to 0x2136 makes 7 and 0x3fe1 to 0x3fed
  // makes 13. Adding a name means moving the bound too.
  if (v >= 0x2001 && v <= 0x200b) return mips[v - 0x2001];
  if (v >= 0x2101 && v <= 0x211a) return zov1[v - 0x2101];
  if (v >= 0x2130 && v <= 0x2136) return zov2[v - 0x2130];
  if (v >= 0x3fe1 && v <= 0x3fed) return apple[v - 0x3fe1];
  switch (v) {
    case 0x2201: return "DW_AT_VMS_rtnbeg_pd_address";
    case 0x2301: return "DW_AT_use_ADRIX_descriptive_type";
    case 0x2302: return "DW_AT_ADRIX_descriptive_type";
    case 0x2303: return "DW_AT_ZOV_numerator";
    case 0x2304: return "DW_AT_ZOV_denominator";
    case 0x2305: return "DW_AT_ZOV_bias";
    case 0x3210: return "DW_AT_upc_threads_scaled";
    case 0x3a00: return "DW_AT_PGI_lbase";
    case 0x3a01: return "DW_AT_PGI_soffset";
    case 0x3a02: return "DW_AT_PGI_lstride";
  }
  return nullptr;
}

// Gives printable text for any value, never null. The text for an unknown tag lives in a static
// buffer that the next unknown tag overwrites.
const char* tag_name_text(uint64_t tag) {
  static char buf[100];
  if (const char* n = dw_tag_name(tag)) return n;
  snprintf(buf, sizeof buf, _("Unknown TAG value: %lx"), (unsigned long)tag);
  return buf;
}

const char* attribute_name_text(uint64_t attr) {
  static char buf[100];
  // Zero has a null entry in the table and would otherwise be shown as unknown.
  if (attr == 0) return "DW_AT value: 0";
  // Two vendors use this value for different attributes, so both names are shown. The test must
  // come before the lookup, which knows only the MIPS name.
  if (attr == 0x2001) return "DW_AT_MIPS_fde or DW_AT_HP_unmodifiable";
  if (const char* n = dw_at_name(attr)) return n;
  snprintf(buf, sizeof buf, _("Unknown AT value: %lx"), (unsigned long)attr);
  return buf;
}

// Has a buffer of its own, as the tag and attribute versions do, so one printf can show an unknown
// value of each kind without one text overwriting another.
const char* form_name_text(uint64_t form) {
  static char buf[100];
  if (form == 0) return "DW_FORM value: 0";
  if (const char* n = dw_form_name(form)) return n;
  snprintf(buf, sizeof buf, _("Unknown FORM value: %lx"), (unsigned long)form);
  return buf;
}

// ---------------------------------------------------------------- registers

// Register names by DWARF number: runs of consecutive numbers from a first
// one; numbers outside every run have no name.
struct Register_run {
  unsigned first;
  // Names of consecutive registers; element i belongs to number first + i.
  std::vector<const char*> names;
};
struct Register_table {
  // One past the highest number accepted for the machine. It can lie beyond the last named
  // register, and the numbers between the runs count as known though they have no name.
  unsigned count;
  std::vector<Register_run> runs;
};

// The runs end at 93 + 8 = 101, which is the count. Numbers in the gaps, such as 10, 19 and 20,
// are accepted but unnamed.
static const Register_table i386_regs = {101, {
    {0, {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags"}},
    {11, {"st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7"}},
    {21, {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"}},
    {29, {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "fcw", "fsw", "mxcsr"}},
    {40, {"es", "cs", "ss", "ds", "fs", "gs"}}, {48, {"tr", "ldtr"}},
    {93, {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"}}}};
// Shares its general and segment registers with i386_regs and leaves out the st, xmm, mm and k
// runs. The count stays 101, so those numbers are still taken as known and merely have no name.
static const Register_table iamcu_regs = {101, {
    {0, {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags"}},
    {40, {"es", "cs", "ss", "ds", "fs", "gs"}}, {48, {"tr", "ldtr"}}}};
// The order is that of the DWARF numbering, not of the instruction encoding: 1 is rdx and 2 is
// rcx, where the 32-bit table has ecx and edx.
static const Register_table x86_64_regs = {126, {
    {0, {"rax", "rdx", "rcx", "rbx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10", "r11", "r12",
         "r13", "r14", "r15", "rip"}},
    {17, {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"}},
    {33, {"st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7"}},
    {41, {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "rflags"}},
    {50, {"es", "cs", "ss", "ds", "fs", "gs"}}, {58, {"fs.base", "gs.base"}},
    {62, {"tr", "ldtr", "mxcsr", "fcw", "fsw"}},
    {67, {"xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
          "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"}},
    {118, {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"}}}};
static const Register_table aarch64_regs = {96, {
    {0, {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13",
         "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26",
         "x27", "x28", "x29", "x30", "sp"}},
    {33, {"elr"}},
    {64, {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
          "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25",
          "v26", "v27", "v28", "v29", "v30", "v31"}}}};
// The floating-point names are deliberately out of numeric order, because DWARF numbers them so:
// 17 is f2 and 20 is f1. Numbers 0 to 15, 66 and 67 are accepted but have no name.
static const Register_table s390_regs = {84, {
    {16, {"f0", "f2", "f4", "f6", "f1", "f3", "f5", "f7", "f8", "f10", "f12", "f14", "f9", "f11",
          "f13", "f15", "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "cr8", "cr9",
          "cr10", "cr11", "cr12", "cr13", "cr14", "cr15", "a0", "a1", "a2", "a3", "a4", "a5", "a6",
          "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15", "pswm", "pswa"}},
    {68, {"v16", "v18", "v20", "v22", "v17", "v19", "v21", "v23", "v24", "v26", "v28", "v30",
          "v25", "v27", "v29", "v31"}}}};

// Null until a machine is selected. In that state register_number_known accepts every number and
// register_name names none.
static const Register_table* current_regs;

// Must run before register names are asked for. A machine without a case keeps the previous
// choice, null at the start, and does not clear it.
void select_register_names_for_machine(unsigned machine) {
  switch (machine) {
    case 3: current_regs = &i386_regs; break;
    case 6: current_regs = &iamcu_regs; break;
    case 22: current_regs = &s390_regs; break;
    case 62: case 180: case 181: current_regs = &x86_64_regs; break;
    case 183: current_regs = &aarch64_regs; break;
  }
}

// Tells a number that the machine cannot have from one that merely lacks a name; register_name
// returns null for both.
bool register_number_known(unsigned reg) { return !current_regs || reg < current_regs->count; }

// Looks for the run that contains the number. For 22 in the i386 table the run starting at 21
// matches with index 1, giving xmm1. Testing reg >= r.first before subtracting matters because the
// unsigned difference would otherwise wrap. Callers have to handle a null result.
const char* register_name(unsigned reg) {
  if (!current_regs || reg >= current_regs->count) return nullptr;
  for (const Register_run& r : current_regs->runs)
    if (reg >= r.first && reg - r.first < r.names.size()) return r.names[reg - r.first];
  return nullptr;
}



// ---------------------------------------------------------------- release

std::vector<Abbrev_entry> abbrevs;
std::vector<Debug_unit_info> debug_units;
// The loops over units use this count, not the size of the vector, so the two must change
// together. The value 0xffffffff is special: check_unit_offset treats it, like zero, as having no
// units to compare with.
uint32_t debug_unit_count;

// Drops what was read for one file: abbreviations, section contents, unit records and package
// indexes. Pointers into any of these, including strings returned by debug_str_at, must not be
// used afterwards.
void release_all_debug_data() {
  abbrevs.clear();
  // A row with a null start holds no contents, so the release callback is called only for rows
  // that are loaded.
  for (unsigned r = 0; r < debug_section_count; ++r)
    if (debug_section_table[r].start) tool.release_debug_section(r);
  debug_units.clear();
  debug_units.shrink_to_fit();
  // Without this, later loops would index the vector that has just been emptied.
  debug_unit_count = 0;
  forget_package_indexes();
}

// Fills the display slot of sections whose contents are not decoded, so those rows need no null
// test before the call.
int show_not_supported(debug_section_entry* row, void*) {
  printf(_("Displaying the debug contents of section %s is not yet supported.\n"), row->name);
  return 1;
}

// ---------------------------------------------------------------- strings

const char* debug_str_at(unsigned row, uint64_t offset) {
  // The result can be printed in every case: either a string inside the section or a message in
  // angle brackets. A found string points straight into the section contents and lasts only as
  // long as they stay loaded; it must not be freed.
  debug_section_entry& s = debug_section_table[row];
  if (!s.start) return _("<no .debug_str section>");
  if (offset >= s.size) {
    warn(_("DW_FORM_strp offset too big: %s\n"), format_dwarf_value('x', offset, 0));
    return _("<offset is too big>");
  }
  const char* p = reinterpret_cast<const char*>(s.start + offset);
  // The section may end in the middle of a string, so a terminator is looked for in the remaining
  // bytes before the pointer is handed out. The offset check above guarantees that at least one
  // byte remains.
  if (!memchr(p, 0, s.size - offset)) return _("<no NUL byte at end of section>");
  return p;
}

// Prints a hexadecimal and text dump, sixteen bytes to a line, instead of splitting the section
// into strings. Returns 0 for an empty section and 1 once something was dumped.
int show_debug_str_section(debug_section_entry* row, void*) {
  if (row->size == 0) {
    printf(_("\nThe %s section is empty.\n"), row->name);
    return 0;
  }
  printf(_("Contents of the %s section:\n\n"), row->name);
  const unsigned char* start = row->start;
  uint64_t addr = row->address;
  uint64_t left = row->size;
  while (left) {
    uint64_t n = left < 16 ? left : 16;
    // Width 4 gives eight digits, so address 0x1f0 appears as 0x000001f0. Only the low 32 bits of
    // an address are shown.
    printf("  0x%s ", format_dwarf_value('x', addr, 4));
    // Runs over all sixteen columns even on a short last line, filling missing bytes with blanks
    // so that the text column stays aligned. A space follows each group of four bytes.
    for (unsigned j = 0; j < 16; ++j) {
      if (j < n) printf("%2.2x", start[j]);
      else printf("  ");
      if ((j & 3) == 3) putchar(' ');
    }
    for (unsigned j = 0; j < n; ++j) putchar(start[j] >= ' ' && start[j] <= 0x7f ? start[j] : '.');
    putchar('\n');
    start += n;
    addr += n;
    left -= n;
  }
  putchar('\n');
  return 1;
}

int show_debug_str_offsets_section(debug_section_entry* row, void*) {
  if (row->size == 0) {
    printf(_("\nThe %s section is empty.\n"), row->name);
    return 0;
  }
  return 1;
}

// The section is cut into tables by the address bases recorded in the units, so the unit
// information has to be loaded first; without it nothing is printed but a warning. The valid bases
// are collected, sorted, and each table printed up to the start of the next.
int show_debug_addr_section(debug_section_entry* row, void* file) {
  if (row->size == 0) {
    printf(_("\nThe %s section is empty.\n"), row->name);
    return 0;
  }
  if (load_debug_unit_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name);
    return 0;
  }
  printf(_("Contents of the %s section:\n\n"), row->name);
  // Holds pointers into debug_units, so that sorting leaves the unit order itself alone. They stay
  // valid because nothing in this function changes the vector after the load.
  std::vector<const Debug_unit_info*> units;
  for (unsigned i = 0; i < debug_unit_count; ++i) {
    const Debug_unit_info& u = debug_units[i];
    // This value marks a unit without an address base. It is skipped quietly, whereas a base at or
    // past the end of the section gets a warning.
    if (u.addr_base == 0xffffffff) continue;
    if (u.addr_base >= row->size) {
      warn(_("Corrupt address base (%lx) found in debug section %u\n"), (unsigned long)u.addr_base, i);
      continue;
    }
    units.push_back(&u);
  }
  // The sorted order is what lets each unit use the next base as its end. Units that share a base
  // keep their original order.
  std::stable_sort(units.begin(), units.end(),
                   [](const Debug_unit_info* x, const Debug_unit_info* y) { return x->addr_base < y->addr_base; });
  const unsigned char* end = row->start + row->size;
  for (size_t i = 0; i < units.size(); ++i) {
    const Debug_unit_info& u = *units[i];
    // The last table runs to the end of the section. When two units share a base, the first has an
    // empty range and shows just its heading, and the entries appear under the last of them.
    uint64_t next = i + 1 < units.size() ? units[i + 1]->addr_base : row->size;
    printf(_("  For compilation unit at offset 0x%s:\n"), format_dwarf_value('x', u.cu_offset, 0));
    printf(_("\tIndex\tAddress\n"));
    // Four bytes is assumed when the unit gives no pointer size. A step of zero would keep the
    // loop below from ever ending.
    unsigned a = u.pointer_size ? u.pointer_size : 4;
    int slot = 0;
    // With bases 8 and 24 and a pointer size of 8, the first unit shows slots 0 and 1, read at
    // offsets 8 and 16. The read is limited by the section end, so a cut-off last entry shows the
    // bytes it has.
    for (uint64_t off = u.addr_base; off < next; off += a, ++slot) {
      printf("\t%d:\t", slot);
      printf("%s \n", format_dwarf_value('x', get_bounded_value(row->start + off, a, end), a));
    }
  }
  putchar('\n');
  return 1;
}

// A set's unit offset must name a unit header when the units are known.
static void check_unit_offset(uint64_t offset, const char* section) {
  // With no units to compare against, each offset would look wrong, so the check is skipped. A
  // mismatch only warns, and the caller goes on with the set.
  if (debug_unit_count == 0 || debug_unit_count == 0xffffffff) return;
  for (unsigned i = 0; i < debug_unit_count; ++i)
    if (debug_units[i].cu_offset == offset) return;
  warn(_(".debug_info offset of 0x%lx in %s section does not point to a CU header.\n"), (unsigned long)offset, section);
}

int show_debug_aranges_section(debug_section_entry* row, void* file) {
  printf(_("Contents of the %s section:\n\n"), row->name);
  // The result is not tested, because the units are needed only for checking offsets; the section
  // can be shown without them.
  load_debug_unit_info(file);
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  while (p < end) {
    const unsigned char* set = p;
    unsigned osize, lensize;
    // Sets osize, the width of the offsets in this set, and lensize, the number of bytes taken by
    // the length field itself. The length does not include that field, which is why lensize is
    // added wherever the end of the set is computed.
    uint64_t length = read_initial_length(p, end, &osize, &lensize);
    p += lensize;
    unsigned version = unsigned(get_bounded_value(p, 2, end));
    uint64_t info_offset = get_bounded_value(p + 2, osize, end);
    unsigned asize = unsigned(get_bounded_value(p + 2 + osize, 1, end));
    unsigned ssize = unsigned(get_bounded_value(p + 3 + osize, 1, end));
    // Two bytes of version, the offset, and one byte each for address and segment size: 4 + osize
    // in total.
    p += 4 + osize;
    check_unit_offset(info_offset, row->name);
    // Any other version ends the whole display, not just this set. Version 0 does so without a
    // warning.
    if (version != 2 && version != 3) {
      if (version != 0) warn(_("Only DWARF 2 and 3 aranges are currently supported.\n"));
      break;
    }
    printf(_("  Length:                   %ld\n"), long(length));
    printf(_("  Version:                  %d\n"), int(version));
    printf(_("  Offset into .debug_info:  0x%lx\n"), (unsigned long)info_offset);
    printf(_("  Pointer Size:             %d\n"), int(asize));
    printf(_("  Segment Size:             %d\n"), int(ssize));
    unsigned combined = (asize + ssize) & 0xff;
    // Rejecting zero here also protects the rounding below, which divides by the tuple size. The
    // limit of 8 is the widest field that get_bounded_value reads.
    if (combined == 0 || combined > 8) {
      error(_("Invalid address size in %s section!\n"), row->name);
      break;
    }
    if (combined & (combined - 1)) {
      warn(_("Pointer size + Segment size is not a power of two.\n"));
      break;
    }
    printf(combined > 4 ? _("\n    Address            Length\n") : _("\n    Address    Length\n"));
    // The length is compared alone first, so that a huge value is caught even if adding lensize
    // would wrap around to a small number.
    if (length > uint64_t(end - set) || length + lensize > uint64_t(end - set)) {
      error(_("Excessive header length: %lx\n"), (unsigned long)length);
      break;
    }
    const unsigned char* set_end = set + length + lensize;
    uint64_t tuple = 2 * combined;
    uint64_t header = uint64_t(p - set);
    // The tuples start at a multiple of the tuple size, counted from the start of the set and not
    // of the section. With four-byte offsets the header takes 4 + 8 = 12 bytes, and eight-byte
    // addresses make tuples of 16, so the first one starts at 16 and four bytes are skipped.
    p = set + (header + tuple - 1) / tuple * tuple;
    // Only whole tuples are read. A closing pair of zeros is printed like any other row, since the
    // set ends by its length and not by that pair.
    while (p + tuple <= set_end) {
      printf("    %s ", format_dwarf_value('x', get_bounded_value(p, combined, set_end), combined));
      printf("%s \n", format_dwarf_value('x', get_bounded_value(p + combined, combined, set_end), combined));
      p += tuple;
    }
    // Continues at the end given by the length, even when bytes too few for a tuple are left over.
    p = set_end;
  }
  putchar('\n');
  return 1;
}

int show_pubnames_section(debug_section_entry* row, void* file) {
  // Static, so the version warning appears once for the whole run, however many sets or sections
  // have an unsupported version.
  static bool version_warned;
  // The zov_ sections carry an extra byte of flags before each name. The section name is the only
  // thing that tells the two layouts apart, so the table names must keep that part.
  bool with_kinds = strstr(row->uncompressed_name, "zov_") != nullptr;
  load_debug_unit_info(file);
  printf(_("Contents of the %s section:\n\n"), row->name);
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  static const char* const kinds[] = {"no info", "type", "variable", "function", "other", "unused5", "unused6", "unused7"};
  while (p < end) {
    const unsigned char* set = p;
    unsigned osize, lensize;
    uint64_t length = read_initial_length(p, end, &osize, &lensize);
    p += lensize;
    const unsigned char* next;
    // Three cases make the length unusable: the sum wraps, the top bit is set, or the set would
    // run past the section. In each the set is taken to reach the section end. Only the first two
    // are reported.
    if (length + lensize < length || (length >> 63) || length + lensize > uint64_t(end - set)) {
      if (length + lensize < length || (length >> 63))
        warn(_("Negative length for public name: 0x%lx\n"), (unsigned long)length);
      next = end;
    } else {
      next = set + length + lensize;
    }
    unsigned version = unsigned(get_bounded_value(p, 2, end));
    uint64_t cu_off = get_bounded_value(p + 2, osize, end);
    uint64_t cu_len = get_bounded_value(p + 2 + osize, osize, end);
    p += 2 + 2 * osize;
    check_unit_offset(cu_off, row->name);
    printf(_("  Length:                              %ld\n"), long(length));
    printf(_("  Version:                             %d\n"), int(version));
    printf(_("  Offset into .debug_info section:     0x%lx\n"), (unsigned long)cu_off);
    printf(_("  Size of area in .debug_info section: %ld\n"), long(cu_len));
    if (version != 2 && version != 3) {
      if (!version_warned) warn(_("Only DWARF 2 and 3 pubnames are currently supported\n"));
      version_warned = true;
      // Only this set is skipped. That works because next was computed from the length before the
      // version was looked at.
      p = next;
      continue;
    }
    printf(with_kinds ? _("\n    Offset  Kind          Name\n") : _("\n    Offset\tName\n"));
    while (p < end) {
      uint64_t off = get_bounded_value(p, osize, end);
      p += osize;
      // An offset of zero ends the list of names. Reaching the end of the data does the same, so
      // the flags byte or the name below is read only if at least one byte is left.
      if (off == 0 || p >= end) break;
      uint64_t len = uint64_t(end - p) - 1;
      if (with_kinds) {
        unsigned kind = *p++;
        // The flags byte has been consumed, so one byte fewer is left for the name. The test keeps
        // the unsigned length from wrapping when nothing is left.
        len = len > 0 ? len - 1 : 0;
        size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(len));
        // Bit 7 selects s or g, and bits 4 to 6 index the table of kinds. A byte 0x30 gives
        // g,function and 0xb0 gives s,function. The mask with 7 keeps the index within the eight
        // entries. The name is printed with an explicit length, so it needs no terminator within
        // the data.
        printf("    %-6lx  %s,%-10s  %.*s\n", (unsigned long)off, (kind & 0x80) ? "s" : "g", kinds[(kind >> 4) & 7],
               int(n), p);
        p += n + 1;
      } else {
        size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(len));
        printf("    %-6lx\t%.*s\n", (unsigned long)off, int(n), p);
        p += n + 1;
      }
    }
    // Moves on by the length in the header, not from where the names stopped, so a list that ended
    // early or late does not shift the following sets.
    p = next;
  }
  printf("\n");
  return 1;
}

}  // namespace dwarf_display
