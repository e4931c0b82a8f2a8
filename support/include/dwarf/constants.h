// DWARF constants (versions 2 to 5): tags, attributes, forms, line-program
// and call-frame opcodes, unit and list-entry kinds, pointer encodings.
// The one home of these numbers; programs keep only their own name tables.
#ifndef VELMOR_DWARF_CONSTANTS_H
#define VELMOR_DWARF_CONSTANTS_H

#include <cstdint>

namespace dwarf {

// The file format fixes these values, so entries cannot be renumbered, and the gaps (such as 0x06,
// 0x14 and 0x3e) are deliberate to keep. The type matches Abbrev_head::tag in reader.h, so tags
// compare without casts; a tag read from a file may still be outside this list.
enum : uint32_t {
  DW_TAG_array_type = 0x01, DW_TAG_class_type = 0x02, DW_TAG_entry_point = 0x03,
  DW_TAG_enumeration_type = 0x04, DW_TAG_formal_parameter = 0x05, DW_TAG_imported_declaration = 0x08,
  DW_TAG_label = 0x0a, DW_TAG_lexical_block = 0x0b, DW_TAG_member = 0x0d, DW_TAG_pointer_type = 0x0f,
  DW_TAG_reference_type = 0x10, DW_TAG_compile_unit = 0x11, DW_TAG_string_type = 0x12,
  DW_TAG_structure_type = 0x13, DW_TAG_subroutine_type = 0x15, DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17, DW_TAG_unspecified_parameters = 0x18, DW_TAG_variant = 0x19,
  DW_TAG_common_block = 0x1a, DW_TAG_common_inclusion = 0x1b, DW_TAG_inheritance = 0x1c,
  DW_TAG_inlined_subroutine = 0x1d, DW_TAG_module = 0x1e, DW_TAG_ptr_to_member_type = 0x1f,
  DW_TAG_set_type = 0x20, DW_TAG_subrange_type = 0x21, DW_TAG_with_stmt = 0x22,
  DW_TAG_access_declaration = 0x23, DW_TAG_base_type = 0x24, DW_TAG_catch_block = 0x25,
  DW_TAG_const_type = 0x26, DW_TAG_constant = 0x27, DW_TAG_enumerator = 0x28, DW_TAG_file_type = 0x29,
  DW_TAG_friend = 0x2a, DW_TAG_namelist = 0x2b, DW_TAG_namelist_item = 0x2c,
  DW_TAG_packed_type = 0x2d, DW_TAG_subprogram = 0x2e, DW_TAG_template_type_param = 0x2f,
  DW_TAG_template_value_param = 0x30, DW_TAG_thrown_type = 0x31, DW_TAG_try_block = 0x32,
  DW_TAG_variant_part = 0x33, DW_TAG_variable = 0x34, DW_TAG_volatile_type = 0x35,
  DW_TAG_dwarf_procedure = 0x36, DW_TAG_restrict_type = 0x37, DW_TAG_interface_type = 0x38,
  DW_TAG_namespace = 0x39, DW_TAG_imported_module = 0x3a, DW_TAG_unspecified_type = 0x3b,
  DW_TAG_partial_unit = 0x3c, DW_TAG_imported_unit = 0x3d, DW_TAG_condition = 0x3f,
  DW_TAG_shared_type = 0x40, DW_TAG_type_unit = 0x41, DW_TAG_rvalue_reference_type = 0x42,
  DW_TAG_template_alias = 0x43, DW_TAG_coarray_type = 0x44, DW_TAG_generic_subrange = 0x45,
  DW_TAG_dynamic_type = 0x46, DW_TAG_atomic_type = 0x47, DW_TAG_call_site = 0x48,
  DW_TAG_call_site_parameter = 0x49, DW_TAG_skeleton_unit = 0x4a, DW_TAG_immutable_type = 0x4b,
};

// No attribute is numbered 0, because a name and form pair of zeros ends a declaration's attribute
// list.
enum : uint32_t {
  DW_AT_sibling = 0x01, DW_AT_location = 0x02, DW_AT_name = 0x03, DW_AT_ordering = 0x09,
  DW_AT_byte_size = 0x0b, DW_AT_bit_offset = 0x0c, DW_AT_bit_size = 0x0d, DW_AT_stmt_list = 0x10,
  // DW_AT_high_pc is read by the class of its form: an address is the end itself, while a
  // constant, from version 4 on, is a length added to DW_AT_low_pc. A low_pc of 0x1000 with a
  // constant 0x20 ends just before 0x1020.
  DW_AT_low_pc = 0x11, DW_AT_high_pc = 0x12, DW_AT_language = 0x13, DW_AT_discr = 0x15,
  DW_AT_discr_value = 0x16, DW_AT_visibility = 0x17, DW_AT_import = 0x18, DW_AT_string_length = 0x19,
  DW_AT_common_reference = 0x1a, DW_AT_comp_dir = 0x1b, DW_AT_const_value = 0x1c,
  DW_AT_containing_type = 0x1d, DW_AT_default_value = 0x1e, DW_AT_inline = 0x20,
  DW_AT_is_optional = 0x21, DW_AT_lower_bound = 0x22, DW_AT_producer = 0x25, DW_AT_prototyped = 0x27,
  DW_AT_return_addr = 0x2a, DW_AT_start_scope = 0x2c, DW_AT_bit_stride = 0x2e, DW_AT_upper_bound = 0x2f,
  DW_AT_abstract_origin = 0x31, DW_AT_accessibility = 0x32, DW_AT_address_class = 0x33,
  DW_AT_artificial = 0x34, DW_AT_base_types = 0x35, DW_AT_calling_convention = 0x36,
  DW_AT_count = 0x37, DW_AT_data_member_location = 0x38, DW_AT_decl_column = 0x39,
  DW_AT_decl_file = 0x3a, DW_AT_decl_line = 0x3b, DW_AT_declaration = 0x3c, DW_AT_discr_list = 0x3d,
  DW_AT_encoding = 0x3e, DW_AT_external = 0x3f, DW_AT_frame_base = 0x40, DW_AT_friend = 0x41,
  DW_AT_identifier_case = 0x42, DW_AT_macro_info = 0x43, DW_AT_namelist_item = 0x44,
  DW_AT_priority = 0x45, DW_AT_segment = 0x46, DW_AT_specification = 0x47, DW_AT_static_link = 0x48,
  DW_AT_type = 0x49, DW_AT_use_location = 0x4a, DW_AT_variable_parameter = 0x4b,
  DW_AT_virtuality = 0x4c, DW_AT_vtable_elem_location = 0x4d, DW_AT_allocated = 0x4e,
  DW_AT_associated = 0x4f, DW_AT_data_location = 0x50, DW_AT_byte_stride = 0x51,
  DW_AT_entry_pc = 0x52, DW_AT_use_UTF8 = 0x53, DW_AT_extension = 0x54, DW_AT_ranges = 0x55,
  DW_AT_trampoline = 0x56, DW_AT_call_column = 0x57, DW_AT_call_file = 0x58, DW_AT_call_line = 0x59,
  DW_AT_description = 0x5a, DW_AT_binary_scale = 0x5b, DW_AT_decimal_scale = 0x5c,
  DW_AT_small = 0x5d, DW_AT_decimal_sign = 0x5e, DW_AT_digit_count = 0x5f,
  DW_AT_picture_string = 0x60, DW_AT_mutable = 0x61, DW_AT_threads_scaled = 0x62,
  DW_AT_explicit = 0x63, DW_AT_object_pointer = 0x64, DW_AT_endianity = 0x65, DW_AT_elemental = 0x66,
  DW_AT_pure = 0x67, DW_AT_recursive = 0x68, DW_AT_signature = 0x69, DW_AT_main_subprogram = 0x6a,
  // DW_AT_data_bit_offset counts from the start of the containing object, the older
  // DW_AT_bit_offset from the top bit of the storage unit. On a little-endian target, a 3-bit
  // field at bit 5 of a 32-bit int has 5 in the first and 32 - 5 - 3 = 24 in the second.
  DW_AT_data_bit_offset = 0x6b, DW_AT_const_expr = 0x6c, DW_AT_enum_class = 0x6d,
  DW_AT_linkage_name = 0x6e, DW_AT_string_length_bit_size = 0x6f,
  DW_AT_string_length_byte_size = 0x70, DW_AT_rank = 0x71, DW_AT_str_offsets_base = 0x72,
  // The base attributes must be known before an indexed form of the unit can be resolved, yet may
  // come after one in the same entry. With base 8 and 4-byte offsets, index 3 lies at 8 + 3 * 4 =
  // 20.
  DW_AT_addr_base = 0x73, DW_AT_rnglists_base = 0x74, DW_AT_dwo_name = 0x76, DW_AT_reference = 0x77,
  DW_AT_rvalue_reference = 0x78, DW_AT_macros = 0x79, DW_AT_call_all_calls = 0x7a,
  DW_AT_call_all_source_calls = 0x7b, DW_AT_call_all_tail_calls = 0x7c, DW_AT_call_return_pc = 0x7d,
  DW_AT_call_value = 0x7e, DW_AT_call_origin = 0x7f, DW_AT_call_parameter = 0x80,
  DW_AT_call_pc = 0x81, DW_AT_call_tail_call = 0x82, DW_AT_call_target = 0x83,
  DW_AT_call_target_clobbered = 0x84, DW_AT_call_data_location = 0x85, DW_AT_call_data_value = 0x86,
  DW_AT_noreturn = 0x87, DW_AT_alignment = 0x88, DW_AT_export_symbols = 0x89, DW_AT_deleted = 0x8a,
  DW_AT_defaulted = 0x8b, DW_AT_loclists_base = 0x8c,
  // Carries the same information as DW_AT_linkage_name (0x6e) in older output, so a reader looking
  // for linkage names checks both.
  DW_AT_MIPS_linkage_name = 0x2007,
  // Call-site and split-unit attributes of the pre-standard extensions.
  DW_AT_ZOV_call_site_value = 0x2111, DW_AT_ZOV_call_site_data_value = 0x2112,
  DW_AT_ZOV_call_site_target = 0x2113, DW_AT_ZOV_call_site_target_clobbered = 0x2114,
  DW_AT_ZOV_dwo_name = 0x2130, DW_AT_ZOV_dwo_id = 0x2131, DW_AT_ZOV_ranges_base = 0x2132,
  DW_AT_ZOV_addr_base = 0x2133, DW_AT_ZOV_pubnames = 0x2134, DW_AT_ZOV_pubtypes = 0x2135,
};

// The form alone tells how many bytes a value takes. An unknown form therefore cannot be skipped,
// and read_form has to give up on it.
enum : uint32_t {
  // Numbers do not follow sizes: block1 and data1 come after their wider relatives, so a size
  // cannot be computed from the number.
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e, DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11,
  // DW_FORM_ref1 to ref_udata count from the start of the unit, DW_FORM_ref_addr from the start of
  // .debug_info: in a unit at 0x100, a ref4 of 0x2d means 0x12d.
  DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13, DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16, DW_FORM_sec_offset = 0x17, DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19, DW_FORM_strx = 0x1a, DW_FORM_addrx = 0x1b, DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d, DW_FORM_data16 = 0x1e, DW_FORM_line_strp = 0x1f, DW_FORM_ref_sig8 = 0x20,
  // DW_FORM_implicit_const takes no bytes in the entry; its value stands in the abbreviation table
  // and reaches read_form as an argument.
  DW_FORM_implicit_const = 0x21, DW_FORM_loclistx = 0x22, DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24, DW_FORM_strx1 = 0x25, DW_FORM_strx2 = 0x26, DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28, DW_FORM_addrx1 = 0x29, DW_FORM_addrx2 = 0x2a, DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  // Split-unit and supplementary-file forms of the pre-standard extensions.
  DW_FORM_ZOV_addr_index = 0x1f01, DW_FORM_ZOV_str_index = 0x1f02, DW_FORM_ZOV_ref_alt = 0x1f20,
  DW_FORM_ZOV_strp_alt = 0x1f21,
};

enum : uint8_t { DW_CHILDREN_no = 0, DW_CHILDREN_yes = 1 };

// Unit types of DWARF 5 unit headers.
enum : uint8_t {
  // The type decides the header's length. With 32-bit offsets a compile or partial unit has 12
  // bytes, a skeleton or split compile unit 20 (an 8-byte id more), and the two type kinds 24 (a
  // signature and a type offset more).
  DW_UT_compile = 0x01, DW_UT_type = 0x02, DW_UT_partial = 0x03, DW_UT_skeleton = 0x04,
  DW_UT_split_compile = 0x05, DW_UT_split_type = 0x06,
};

// Line-number programs.
enum : uint8_t {
  // These names hold only for bytes below the header's opcode_base. With an opcode_base of 10,
  // byte 10 is a special opcode, not DW_LNS_set_prologue_end.
  DW_LNS_extended_op = 0, DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4, DW_LNS_set_column = 5, DW_LNS_negate_stmt = 6, DW_LNS_set_basic_block = 7,
  // DW_LNS_const_add_pc advances as special opcode 255 would, without a row: for opcode_base 13
  // and line_range 14 that is (255 - 13) / 14 = 17 operations. DW_LNS_fixed_advance_pc takes a
  // plain 2-byte operand, not a LEB128.
  DW_LNS_const_add_pc = 8, DW_LNS_fixed_advance_pc = 9, DW_LNS_set_prologue_end = 10,
  DW_LNS_set_epilogue_begin = 11, DW_LNS_set_isa = 12,
};
enum : uint8_t {
  // The length before the sub-opcode includes it, so setting an 8-byte address has length 9; that
  // length also lets a reader step over unknown ones.
  DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_define_file = 3,
  DW_LNE_set_discriminator = 4, DW_LNE_lo_user = 0x80, DW_LNE_hi_user = 0xff,
};
enum : uint32_t {
  DW_LNCT_path = 1, DW_LNCT_directory_index = 2, DW_LNCT_timestamp = 3, DW_LNCT_size = 4,
  DW_LNCT_MD5 = 5, DW_LNCT_lo_user = 0x2000, DW_LNCT_hi_user = 0x3fff,
};

// Range and location list entries of DWARF 5.
enum : uint8_t {
  DW_RLE_end_of_list = 0, DW_RLE_base_addressx = 1, DW_RLE_startx_endx = 2,
  DW_RLE_startx_length = 3, DW_RLE_offset_pair = 4, DW_RLE_base_address = 5,
  DW_RLE_start_end = 6, DW_RLE_start_length = 7,
};
enum : uint8_t {
  // The numbers match the DW_RLE ones only up to 4; DW_LLE_default_location shifts the rest, so
  // base_address is 6 here and 5 there.
  DW_LLE_end_of_list = 0, DW_LLE_base_addressx = 1, DW_LLE_startx_endx = 2,
  DW_LLE_startx_length = 3, DW_LLE_offset_pair = 4, DW_LLE_default_location = 5,
  DW_LLE_base_address = 6, DW_LLE_start_end = 7, DW_LLE_start_length = 8,
};

// Call-frame instructions.  The first three carry an operand in their low
// six bits (DW_CFA_advance_loc, DW_CFA_offset, DW_CFA_restore).
enum : uint8_t {
  DW_CFA_nop = 0x00, DW_CFA_set_loc = 0x01, DW_CFA_advance_loc1 = 0x02, DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04, DW_CFA_offset_extended = 0x05, DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07, DW_CFA_same_value = 0x08, DW_CFA_register = 0x09,
  DW_CFA_remember_state = 0x0a, DW_CFA_restore_state = 0x0b, DW_CFA_def_cfa = 0x0c,
  DW_CFA_def_cfa_register = 0x0d, DW_CFA_def_cfa_offset = 0x0e, DW_CFA_def_cfa_expression = 0x0f,
  DW_CFA_expression = 0x10, DW_CFA_offset_extended_sf = 0x11, DW_CFA_def_cfa_sf = 0x12,
  DW_CFA_def_cfa_offset_sf = 0x13, DW_CFA_val_offset = 0x14, DW_CFA_val_offset_sf = 0x15,
  DW_CFA_val_expression = 0x16, DW_CFA_lo_user = 0x1c, DW_CFA_MIPS_advance_loc8 = 0x1d, DW_CFA_ZOV_window_save = 0x2d,
  DW_CFA_ZOV_args_size = 0x2e, DW_CFA_ZOV_negative_offset_extended = 0x2f, DW_CFA_hi_user = 0x3f,
  // For these three the low bits are an operand, so mask before comparing: 0x8e & 0xc0 is
  // DW_CFA_offset and 0x8e & 0x3f is register 14. Registers above 63 need the extended opcodes.
  DW_CFA_advance_loc = 0x40, DW_CFA_offset = 0x80, DW_CFA_restore = 0xc0,
};
constexpr uint8_t DW_CFA_primary_mask = 0xc0;  // the opcode bits of the three above
constexpr uint8_t DW_CFA_operand_mask = 0x3f;

// Pointer encodings of call-frame and exception tables.
enum : uint8_t {
  // One byte combines a format in the low four bits, a base in the next three and
  // DW_EH_PE_indirect on top: 0x9b is indirect, pcrel and sdata4.
  DW_EH_PE_absptr = 0x00, DW_EH_PE_uleb128 = 0x01, DW_EH_PE_udata2 = 0x02, DW_EH_PE_udata4 = 0x03,
  DW_EH_PE_udata8 = 0x04, DW_EH_PE_sleb128 = 0x09, DW_EH_PE_sdata2 = 0x0a, DW_EH_PE_sdata4 = 0x0b,
  DW_EH_PE_sdata8 = 0x0c, DW_EH_PE_signed = 0x08, DW_EH_PE_pcrel = 0x10, DW_EH_PE_textrel = 0x20,
  DW_EH_PE_datarel = 0x30, DW_EH_PE_funcrel = 0x40, DW_EH_PE_aligned = 0x50,
  // Compare the whole byte with DW_EH_PE_omit before splitting it, since 0xff also has the
  // indirect bit set.
  DW_EH_PE_indirect = 0x80, DW_EH_PE_omit = 0xff,
};

// The location-expression operator the call-frame writer names.
enum : uint8_t { DW_OP_addr = 0x03 };

}  // namespace dwarf

#endif
