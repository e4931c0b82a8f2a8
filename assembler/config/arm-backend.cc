// Back-end start-up, instruction assembly, mapping symbols, literal pools,
// processor selection and the target directives.
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "arm-backend.h"
#include "elf/elf.h"

// The instruction being assembled. md_assemble clears it, opcode_lookup fills in condition, width
// and type suffix, the operand parser and encoder work through it, and the output functions write
// it out. s_arm_inst also borrows it to step the IT state, so nothing in it lasts from one
// statement to the next.
arm_instruction inst;
const arm_opcode_entry* current_row;
// Current instruction set, changed by select_instruction_set and .force_thumb. It picks the
// encoder, the mapping symbol, the no-op padding and the Thumb mark on labels.
bool thumb_mode;
bool unified_syntax;
bool target_big_endian = false;
arm_feature_set cpu_features = {0xffffffffu, 0xffffffffu, 0};
// Unions of the features of the instructions accepted so far in each state. md_assemble only adds
// to them.
arm_feature_set arm_features_used, thumb_features_used;

static bool opcode_table_ready;  // set by md_begin
static bool thumb_forced;  // Thumb state entered by .force_thumb
static symbol_entry* last_label_seen;
bool arm_deprecation_warnings() { return warn_deprecated; }

const char* arm_comment_chars = "@";
const char arm_line_comment_chars[] = "#";
const char* arm_line_separator_chars = ";";
bool arm_ccs_mode;
const char arm_extra_symbol_chars[] = "#[]{}";
const char arm_float_exponent_letters[] = "rRsSfFdDxXeEpP";

// ------------------------------------------------------------ options

const char arm_short_options[] = "m:k";
// Numbered from 512 so that a long option cannot collide with a short option's character code in
// arm_handle_option.
enum { OPTION_EB = 512, OPTION_EL, OPTION_FIX_V4BX };
const struct option arm_long_options[] = {
    {"EB", no_argument, nullptr, OPTION_EB},
    {"EL", no_argument, nullptr, OPTION_EL},
    {"fix-v4bx", no_argument, nullptr, OPTION_FIX_V4BX},
};
// Must match the entries above, since the table has no terminating null entry to stop at.
const int arm_long_option_count = 3;
// Lets md_assemble accept bx in ARM state on a processor whose features lack it.
static bool fix_v4bx;

// Returns 1 when the option is consumed and 0 when it is not known or its -m argument is rejected.
// -k is accepted without any effect.
int arm_handle_option(int c, const char* arg) {
  switch (c) {
    case OPTION_EB: target_big_endian = true; return 1;
    case OPTION_EL: target_big_endian = false; return 1;
    case OPTION_FIX_V4BX: fix_v4bx = true; return 1;
    case 'k': return 1;
    case 'm': return arg && arm_handle_m_option(arg) ? 1 : 0;
    default: return 0;
  }
}

// ------------------------------------------------------------ start-up

void md_begin() {
  opcode_table_ready = true;
  arm_select_processor();
}

// ------------------------------------------------------------ mapping symbols

enum { MAP_UNDEFINED = 0, MAP_DATA = 1, MAP_ARM = 2, MAP_THUMB = 3 };

static std::unordered_map<frag_block*, section_ref> code_alignment_sections;

// Creates $d, $a or $t at an offset in a frag and keeps the frag's two pointers right: first_map
// is the mapping symbol at the frag's start, last_map the newest one. When a new symbol lands on
// the offset of an old one, the old one is removed, so that two states never claim the same
// address.
static void make_mapping_symbol_in(section_ref section, int state, value_word value, frag_block* frag) {
  const char* name = state == MAP_DATA ? "$d" : state == MAP_ARM ? "$a" : "$t";
  if (state != MAP_DATA && state != MAP_ARM && state != MAP_THUMB) report_internal_failure(__FILE__, __LINE__, "make_mapping_symbol");
  symbol_entry* s = symbol_new(name, section, value, frag);
  s->object_flags |= OZMO_SYM_LOCAL;
  // Thumb state only: the Thumb-function mark would give the symbol an odd value.
  s->target_flags = state == MAP_THUMB ? 1 : 0;
  // The removed symbol may also be last_map, which has to be cleared with it or the next test
  // would read a symbol already taken out.
  if (value == 0) {
    if (frag->target.first_map) {
      symbol_remove(frag->target.first_map);
      if (frag->target.last_map == frag->target.first_map) frag->target.last_map = nullptr;
    }
    frag->target.first_map = s;
  }
  if (frag->target.last_map && frag->target.last_map != s && sym_value(frag->target.last_map) == value) {
    if (frag->target.first_map == frag->target.last_map) frag->target.first_map = s;
    symbol_remove(frag->target.last_map);
  }
  frag->target.last_map = s;
}

static void make_mapping_symbol(int state, value_word value, frag_block* frag) {
  make_mapping_symbol_in(current_section, state, value, frag);
}

// The padding of a code-alignment frag: odd bytes are data, then no-ops of
// the frag's instruction set.
void arm_handle_align(frag_block* frag) {
  if (frag->kind != fk_align_code) return;
  // Bit 0x10 shows that arm_frag_record_mode stored the instruction set. Without it, mode 0 could
  // mean either ARM or never recorded.
  if (!(frag->target.mode & 0x10)) report_internal_failure(__FILE__, __LINE__, "arm_handle_align");
  address_word bytes = frag->next->address - frag->address - frag->fixed_size;
  // At most 63 bytes are laid out one by one. Masking keeps the remainder by 64, so the bytes left
  // over are still a multiple of either no-op size.
  if (bytes > 63) bytes &= 63;
  char* p = frag->contents + frag->fixed_size;
  bool thumb = (frag->target.mode & 1) != 0;
  uint32_t selected = selected_features.core_low;
  unsigned unit = thumb ? 2 : 4;
  // Bytes that cannot hold a whole instruction. For 7 bytes in Thumb state r is 1; with Thumb-2
  // the other 6 become one 2-byte and one 4-byte no-op. For 6 bytes in ARM state r is 2, followed
  // by one 4-byte no-op.
  address_word r = bytes & (unit - 1);
  address_word written = 0;
  if (r) {
    // The count test keeps the lookup from inserting an empty entry for a frag that was never
    // recorded.
    section_ref section = code_alignment_sections.count(frag) ? code_alignment_sections[frag] : nullptr;
    symbol_entry* last = frag->target.last_map;
    // A code mapping symbol exactly where the padding starts would label the odd bytes as
    // instructions, so it goes before $d takes its place. resolve_symbol_value gives an address,
    // hence the comparison with the frag address plus its fixed size.
    if (last && resolve_symbol_value(last) == frag->address + frag->fixed_size) {
      if (frag->fixed_size == 0) {
        if (frag->target.first_map != last) report_internal_failure(__FILE__, __LINE__, "arm_handle_align");
        frag->target.first_map = nullptr;
      }
      if (!section) section = sym_section(last);
      symbol_remove(last);
      frag->target.last_map = nullptr;
    }
    memset(p, 0, (size_t)r);
    if (section) {
      // The odd bytes are marked as data, and the code state resumes right after them where the
      // first no-op begins.
      make_mapping_symbol_in(section, MAP_DATA, frag->fixed_size, frag);
      make_mapping_symbol_in(section, thumb ? MAP_THUMB : MAP_ARM, frag->fixed_size + r, frag);
    }
    written += r;
    bytes -= r;
  }
  if (thumb && (selected & FEAT_V6T2)) {
    // The narrow no-op comes first, so that what follows is a whole number of 4-byte ones.
    if (bytes & 2) {
      arm_store_number(p + written, 0xbf00, 2);
      written += 2;
      bytes -= 2;
    }
    while (bytes >= 4) {
      arm_store_number(p + written, 0xf3af, 2);
      arm_store_number(p + written + 2, 0x8000, 2);
      written += 4;
      bytes -= 4;
    }
    // This no-op is the frag's variable part, not counted in written. It fills whatever the fixed
    // part does not cover, as when bytes was masked above.
    arm_store_number(p + written, 0xbf00, 2);
  } else if (thumb) {
    arm_store_number(p + written, 0x46c0, 2);
  } else {
    arm_store_number(p + written, (selected & FEAT_V6K) ? 0xe320f000u : 0xe1a00000u, 4);
  }
  frag->fixed_size += written;
  frag->variable_size = unit;
}

// Records a state change in the current section and places its symbol. bytes_back is subtracted
// from the current offset when the bytes to be described are already counted in the frag.
static void enter_mapping_state_at(int state, size_t bytes_back) {
  section_ref seg = current_section;
  if (seg == absolute_section || seg == undefined_section || seg == register_section || seg == expression_section) return;
  if (seg->mapping_state == state) return;
  // Data at the start of a section gets no symbol when it is written. Once code follows, that
  // earlier content needs a $d at offset 0, or it would have no state at all. A section that
  // starts with code skips this.
  if (seg->mapping_state == MAP_UNDEFINED && (state == MAP_ARM || state == MAP_THUMB)) {
    frag_block* first = current_frag_chain ? current_frag_chain->first : nullptr;
    if (first && (first != current_frag || frag_current_offset() > 0)) make_mapping_symbol(MAP_DATA, 0, first);
  }
  seg->mapping_state = state;
  make_mapping_symbol(state, (value_word)(frag_current_offset() - bytes_back), current_frag);
}

// Call this before reserving the bytes it describes, since the symbol goes at the current offset.
// Code raises the section alignment to 4 bytes for ARM and 2 for Thumb (the arguments are powers
// of two).
void arm_enter_mapping_state(int state) {
  if (current_section->mapping_state == state) return;
  if (state == MAP_ARM) section_raise_alignment(current_section, 2);
  if (state == MAP_THUMB) section_raise_alignment(current_section, 1);
  // A section holding only data needs no mapping symbol. The state stays undefined, and
  // enter_mapping_state_at adds the $d later if code appears.
  if (current_section->mapping_state == MAP_UNDEFINED && state == MAP_DATA) return;
  enter_mapping_state_at(state, 0);
}

// The automatic IT block has to be closed before data goes out, or the data would sit between the
// IT instruction and those it covers.
void arm_enter_mapping_state_data() {
  close_automatic_it_block();
  arm_enter_mapping_state(MAP_DATA);
}

void arm_frag_record_mode(frag_block* frag, size_t maximum) {
  // The first recording wins. The frag keeps the instruction set in force then, even if thumb_mode
  // changes before arm_handle_align pads it.
  if (!(frag->target.mode & 0x10)) frag->target.mode = (thumb_mode ? 1 : 0) | 0x10;
  if (frag->kind == fk_fill || frag->kind == fk_align || frag->kind == fk_align_test) {
    enter_mapping_state_at(MAP_DATA, maximum);
  } else if (frag->kind == fk_align_code) {
    // Kept for arm_handle_align, which receives only the frag and needs a section to create
    // symbols in.
    code_alignment_sections[frag] = current_section;
    enter_mapping_state_at((frag->target.mode & 1) ? MAP_THUMB : MAP_ARM, maximum);
  }
}

// A mapping symbol that ends up where the next frag's own mapping symbol is,
// or at the very end of the section, describes nothing and goes.
static void check_mapping_symbols(section_ref section) {
  // Runs on final addresses, because only then is it known which frags turned out empty.
  for (frag_block* f = section->first_frag; f; f = f->next) {
    symbol_entry* last = f->target.last_map;
    if (!last || !f->next) continue;
    address_word at = resolve_symbol_value(last);
    frag_block* n = f->next;
    if (at > n->address) {
      // Only an error already reported (a backward .org, a section too
      // big) leaves frags out of order; the object is not written then.
      if (error_count()) continue;
      report_internal_failure(__FILE__, __LINE__, "check_mapping_symbols");
    }
    if (at != n->address) continue;
    while (n->next && n->address == n->next->address && !n->target.first_map) n = n->next;
    bool at_end = !n->next && n->address == section->size;
    if (n->target.first_map || at_end || (!n->next && n->fixed_size == 0)) {
      symbol_remove(last);
      if (f->target.first_map == last) f->target.first_map = nullptr;
      f->target.last_map = nullptr;
    }
  }
}

// ------------------------------------------------------------ instruction assembly

const char* arm_error_text(const char* format, long value) {
  // One shared buffer: the next call overwrites the text, so a message kept in inst.error_text has
  // to be reported before another is formatted. Text beyond 127 characters is cut off.
  static char text[128];
  snprintf(text, sizeof text, format, value);
  return text;
}

// Type suffixes after a mnemonic or a register: .i8, .s16, .u32, .f32, .f,
// .d, .p8, .64 ...  Returns false with an error message when a suffix does
// not parse; the text is left after the last element read.
bool read_neon_type_suffix(char** text, arm_vector_type* type, unsigned limit, const char** error) {
  static char message[64];
  char* p = *text;
  *error = nullptr;
  // Elements are appended after those already in type, so the caller resets count. Reading stops
  // at limit with a further dot left in the text, which parse_vector_type turns into a failure.
  while (*p == '.' && type->count < limit) {
    ++p;
    uint32_t kind;
    char c = (char)tolower((unsigned char)*p);
    switch (c) {
      case 'i': kind = NT_integer; ++p; break;
      case 'f': kind = NT_float; ++p; break;
      case 'd': kind = NT_float; ++p; break;
      case 'p': kind = NT_poly; ++p; break;
      case 's': kind = NT_signed; ++p; break;
      case 'u': kind = NT_unsigned; ++p; break;
      default:
        if (isdigit((unsigned char)*p)) { kind = NT_untyped; break; }
        snprintf(message, sizeof message, "unexpected character `%c' in type specifier", *p);
        *error = message;
        return false;
    }
    uint32_t size = 0;
    // The letter d alone means a 64-bit float, and f without digits means 32. Every other kind
    // needs digits: .s16 gives signed 16, .8 gives untyped 8, and .i alone fails with size 0.
    if (c == 'd') size = 64;
    else if (!isdigit((unsigned char)*p) && kind == NT_float) size = 32;
    else {
      while (isdigit((unsigned char)*p)) size = size * 10 + (uint32_t)(*p++ - '0');
      if (size != 8 && size != 16 && size != 32 && size != 64) {
        snprintf(message, sizeof message, "bad size %u in type specifier", size);
        *error = message;
        return false;
      }
    }
    type->element[type->count].kind = kind;
    type->element[type->count].size = size;
    ++type->count;
  }
  *text = p;
  return true;
}

static int parse_vector_type(char** text) {
  inst.vector_type.count = 0;
  const char* error;
  if (!read_neon_type_suffix(text, &inst.vector_type, 4, &error)) {
    report_error("%s", error);
    return -1;
  }
  return **text == '.' ? -1 : 0;
}

// The row last found for a mnemonic's spelling (or none, as for a
// conditional form's full spelling).
static spelling_memo<arm_opcode_entry, 64> mnemonic_memo;

// Every table search of opcode_lookup goes through the memo, including tries with the condition
// letters cut out.
static const arm_opcode_entry* lookup_len(const char* s, size_t n) {
  return mnemonic_memo.find(s, n, arm_opcode_find);
}

// Splits a mnemonic into table row, condition, width and type suffix. It tries the full spelling,
// then a condition in the last two letters, then one after the third letter. The text moves past
// the mnemonic once its suffixes parse, even if no row is then found. Returns null when nothing
// matches.
static const arm_opcode_entry* opcode_lookup(char** text) {
  char* start = *text;
  if (!*start || *start == '.' || *start == ' ') return nullptr;
  char* end = start;
  while (*end && *end != '.' && *end != ' ') ++end;
  size_t len = (size_t)(end - start);
  if (len == 0) return nullptr;
  char* p = end;
  if (*p == '.') {
    // .w and .n are width requests only in unified syntax and only as a whole suffix. Otherwise
    // the dot is read as a type suffix, where w and n are errors.
    if (unified_syntax && (p[1] == 'w' || p[1] == 'n') && (p[2] == 0 || p[2] == ' ' || p[2] == '.')) {
      inst.size_request = p[1] == 'w' ? 4 : 2;
      p += 2;
    }
    if (*p == '.' && parse_vector_type(&p) < 0) return nullptr;
  }
  if (*p && *p != ' ') return nullptr;
  *text = p;
  // 14 is the "always" condition. Elsewhere any other value means that the instruction is
  // conditional.
  inst.condition = 14;
  // Mnemonics are short: longer words are no row's spelling.
  char lower[32];
  if (len >= sizeof lower) return nullptr;
  for (size_t i = 0; i < len; ++i) {
    char c = start[i];
    lower[i] = c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
  }
  lower[len] = 0;
  const arm_opcode_entry* row = lookup_len(lower, len);
  const arm_opcode_entry* found = nullptr;
  if (row) {
    // A tag of 9 or more marks a row whose spelling already contains its condition, at index tag -
    // 9. A tag of 12, for example, puts the letters at index 3.
    if (row->condition_tag >= 9) {
      int c = parse_condition_letters(lower + (row->condition_tag - 9));
      if (c < 0) report_internal_failure(__FILE__, __LINE__, "opcode_lookup");
      inst.condition = c;
    }
    found = row;
  }
  // The full spelling has had its chance by now, so a mnemonic that merely ends in condition
  // letters is not split by mistake.
  if (!found && len > 2) {
    int c = parse_condition_letters(lower + len - 2);
    row = c >= 0 ? lookup_len(lower, len - 2) : nullptr;
    if (row) {
      switch (row->condition_tag) {
        // Rows without a conditional ARM form. Thumb state still takes the condition, since an IT
        // block can supply it; ARM state accepts only the "always" suffix.
        case 0: case 1:
          if (thumb_mode) inst.condition = c;
          else if (c != 14) inst.error_text = "instruction cannot be conditional";
          found = row;
          break;
        case 2: case 3: case 7: inst.condition = c; found = row; break;
        // These rows take a trailing condition only in unified syntax. In divided syntax it goes
        // after the third letter, as handled below.
        case 4: case 5: case 8:
          if (unified_syntax) { inst.condition = c; found = row; }
          else return nullptr;
          break;
        default: break;
      }
    }
  }
  // The condition sits inside the word. For ldreqb, eq is read at index 3 and removed, giving ldrb
  // of length len - 2 = 4.
  if (!found && len >= 6) {
    int c = parse_condition_letters(lower + 3);
    if (c >= 0) {
      char without[32];
      memcpy(without, lower, 3);
      // Copies the tail after the condition with its terminating zero: len - 5 characters plus
      // one.
      memcpy(without + 3, lower + 5, len - 4);
      row = lookup_len(without, len - 2);
      if (row && row->condition_tag >= 4 && row->condition_tag <= 7) {
        inst.condition = c;
        found = row;
        if (row->condition_tag <= 5 && unified_syntax && warn_deprecated)
          report_remark("conditional infixes are deprecated in unified syntax");
      }
    }
  }
  if (!found) return nullptr;
  if (found->condition_tag == 5 && warn_deprecated) report_remark("s suffix on comparison instruction is deprecated");
  inst.unconditional_value = found->condition_tag == 3 ? 0xf : -1;
  return found;
}

// The encoder function of each encoding form the instruction table names.
#define ARM_ENCODER(name) void name();
#include "arm-insn/encoders.def"
#undef ARM_ENCODER
// Indexed by the form number from the opcode table, so the order of encoders.def must agree with
// the arm_forms numbering. Slot 0 stands for "no encoder" and must not be called; the Thumb path
// rejects rows with thumb_encode 0 first.
static void (*const encoder_functions[arm_forms::encoder_count])() = {
    nullptr,
#define ARM_ENCODER(name) name,
#include "arm-insn/encoders.def"
#undef ARM_ENCODER
};
static void run_encoder(arm_encoder form) { encoder_functions[form](); }

static bool thumb_forced_state();

void thumb_finish_coprocessor_value();
bool it_state_step();
void it_state_advance();
void it_deprecation_remarks();
void it_check_end_of_file();

// Whether the 32-bit Thumb form of a row is usable on a processor without
// Thumb-2 (BL and BLX, and rows whose features say so).
static bool wide_thumb_allowed_without_v6t2(const arm_opcode_entry* row) {
  if (row->thumb_encode == arm_forms::thumb_encode_bl || row->thumb_encode == arm_forms::thumb_encode_blx) return true;
  const arm_feature_set& f = *row->thumb_features;
  if (f.core_low & (FEAT_THUMB_MSR | FEAT_BARRIER | FEAT_DIV_THUMB)) return true;
  if (f.core_high & (FEAT_V8M | FEAT_ATOMICS | FEAT_V6T2_V8M | FEAT_V8M_MAIN)) return true;
  return false;
}


// Whether a processor with `features` and without Thumb-2 may use the
// 32-bit form of a row: as above, and ARMv8-M Baseline's wide B and MOV.
static bool wide_thumb_allowed(const arm_feature_set& features, const arm_opcode_entry* row) {
  if (wide_thumb_allowed_without_v6t2(row)) return true;
  if ((features.core_high & FEAT_V8M) &&
      (row->thumb_encode == arm_forms::thumb_encode_b ||
       (row->thumb_encode == arm_forms::thumb_encode_mov_cmp && row->arm_encode == arm_forms::encode_arm_move)))
    return true;
  return (features.core_low & FEAT_V6T2) != 0;
}

// A narrow Thumb instruction whose final width relaxation decides.
static void output_relaxable() {
  // The final size is not known yet, so the line entry is tied to the start of the instruction. It
  // must come before the frag is closed, which moves the current position on.
  dwarf2_line_for_instruction(0);
  symbol_entry* sym = nullptr;
  offset_word off = 0;
  expression_value& e = inst.relocation.exp;
  if (e.op == eop_constant) off = e.add_number;
  else if (e.op == eop_symbol) { sym = e.add_symbol; off = e.add_number; }
  else sym = expression_to_symbol(&e);
  // Reserves room for the 4-byte form but starts with 2, which is why only a halfword is stored.
  char* p = frag_close_variable(fk_machine_dependent, 4, 2, inst.relax_kind, sym, off, nullptr);
  arm_store_number(p, inst.value, 2);
}

static void output_instruction(const char* statement) {
  (void)statement;
  // An encoder can leave the size at 0, and then there is nothing to emit and no fix-up either.
  if (inst.insn_size == 0) return;
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes((size_t)inst.insn_size);
  if (thumb_mode) {
    // A 32-bit Thumb instruction is two halfwords with the upper one first, whatever the byte
    // order. Storing it as one word would swap them on a little-endian target.
    if (inst.insn_size == 4) {
      arm_store_number(p, inst.value >> 16, 2);
      arm_store_number(p + 2, inst.value & 0xffff, 2);
    } else {
      arm_store_number(p, inst.value, 2);
    }
  } else {
    arm_store_number(p, inst.value, 4);
    if (inst.insn_size == 8) arm_store_number(p + 4, inst.value, 4);
  }
  // A negative type means that the encoder asked for no relocation. The fix-up covers the whole
  // instruction at its offset within the frag.
  if (inst.relocation.type >= 0)
    arm_insn_fixup_new(f, (address_word)(p - f->contents), inst.insn_size, &inst.relocation.exp,
                       inst.relocation.pc_relative != 0, inst.relocation.type);
  dwarf2_line_for_instruction(inst.insn_size);
}

// Assembles one statement: find the row, check it against the processor, parse operands, run the
// encoder, step the IT state, and only then emit. Errors found on the way collect in
// inst.error_text and are reported once near the end, so a failed statement emits no bytes.
void md_assemble(char* statement) {
  inst = arm_instruction{};
  inst.relocation.type = no_request;
  char* text = statement;
  const arm_opcode_entry* row = opcode_lookup(&text);
  if (!row) {
    // An unknown mnemonic may really be an alias definition, where the first word is the new
    // register name.
    if (!try_register_alias(statement)) report_error("bad instruction `%s'", statement);
    return;
  }
  current_row = row;
  if (thumb_mode) {
    // Works on a copy, so that dropping coprocessor bits for cores without these features affects
    // this check alone and not cpu_features.
    arm_feature_set thumb_check = cpu_features;
    if (!(cpu_features.core_low & (FEAT_V6T2 | FEAT_V7 | FEAT_DIV_THUMB | FEAT_V8)) &&
        !(cpu_features.core_high & (FEAT_ATOMICS | FEAT_V6T2_V8M)))
      thumb_check.coprocessor &= ~0x7fec0000u;
    // .force_thumb waives the processor check but not the need for a Thumb form and encoder in the
    // row.
    if (!row->thumb_features || !row->thumb_encode ||
        (!thumb_forced_state() && !features_overlap(thumb_check, *row->thumb_features))) {
      if (row->thumb_encode == arm_forms::thumb_encode_svc)
        report_error("SVC is not permitted on this architecture");
      else
        report_error("selected processor does not support `%s' in Thumb mode", statement);
      return;
    }
    bool branch = row->thumb_encode == arm_forms::thumb_encode_b;
    // A conditional instruction outside an explicit IT block gets an automatic one. A branch is
    // left out because it can encode its own condition, and IT because it opens a block itself.
    // Any other instruction outside an explicit block ends the automatic one.
    if ((implicit_it_mode & 2) && inst.condition != 14 && !branch && !thumb_explicit_it_open() &&
        (cpu_features.core_low & FEAT_V6T2) && row->thumb_encode != arm_forms::thumb_encode_it)
      automatic_it_for_instruction(inst.condition);
    else if (!thumb_explicit_it_open())
      close_automatic_it_block();
    if (!(cpu_features.core_low & FEAT_V6T2) && !wide_thumb_allowed(cpu_features, row)) {
      // Without Thumb-2 only the 16-bit form exists.
      if (inst.size_request == 4) {
        if (cpu_features.core_high & FEAT_V8M)
          report_error("selected processor does not support 32bit wide variant of instruction `%s'", statement);
        else
          report_error("selected processor does not support `%s' in Thumb-2 mode", statement);
        return;
      }
      // Asking for the narrow form here makes the width check below reject an encoder result that
      // comes out as 32 bits.
      inst.size_request = 2;
    }
    inst.value = row->thumb_value;
    inst.it_role = inst.condition != 14 ? 1 : 0;
    if (parse_operands(text, row->operand_codes, true)) {
      run_encoder(row->thumb_encode);
      // An encoder shared by both instruction sets leaves a value that still has to be finished
      // for Thumb.
      if (row->thumb_encode == row->arm_encode && !inst.error_text) thumb_finish_coprocessor_value();
      if (!inst.error_text && inst.it_role != 5) it_state_step();
      if (!inst.error_text) it_deprecation_remarks();
    }
    // Runs after errors too, so that a bad instruction still uses up its place in the IT block and
    // those after it keep their positions.
    it_state_advance();
    if (!inst.error_text && !inst.relax_kind) {
      // A halfword from 0xe800 up is the first half of a 32-bit instruction (0xe800 >> 11 is
      // 0x1d), so it cannot stand alone as a 16-bit one.
      if (inst.value >= 0xe800 && inst.value < 0x10000 && (inst.value >> 11) >= 0x1d)
        report_internal_failure(__FILE__, __LINE__, "md_assemble");
      // The size follows from the value: 0xbf00 fits 16 bits and takes 2 bytes, 0xf3af8000 takes
      // 4. Relaxable instructions skip this, as their width is still open.
      inst.insn_size = inst.value < 0x10000 ? 2 : 4;
      if (inst.size_request && inst.size_request != inst.insn_size) {
        report_error("cannot honor width suffix -- `%s'", statement);
        return;
      }
    }
    if (!inst.error_text) {
      features_add(&thumb_features_used, *row->thumb_features);
      // A wide instruction needs Thumb-2 unless its row is usable without it;
      // the features already recorded stay (the union, not a replacement).
      if (inst.insn_size == 4 && !inst.relax_kind && !wide_thumb_allowed_without_v6t2(row))
        thumb_features_used.core_low |= FEAT_V6T2;
    }
  } else {
    if (!(cpu_features.core_low & FEAT_V1)) {
      report_error("attempt to use an ARM instruction on a Thumb-only processor -- `%s'", statement);
      return;
    }
    // Compares the whole mnemonic, so the option admits plain bx and no other row of the same
    // encoder.
    bool bx_fix = row->arm_encode && fix_v4bx && strcmp(row->mnemonic, "bx") == 0;
    if (!bx_fix && (!row->arm_features || !features_overlap(cpu_features, *row->arm_features))) {
      report_error("selected processor does not support `%s' in ARM mode", statement);
      return;
    }
    if (inst.size_request) {
      report_error("width suffixes are invalid in ARM mode -- `%s'", statement);
      return;
    }
    // The top four bits hold the condition. Condition 14 with an arm_value of 0x01a00000 gives
    // 0xe1a00000. Rows with tag 1 carry 0xf there instead.
    int cond = row->condition_tag == 1 ? 0xf : inst.condition;
    inst.value = row->arm_value | (uint32_t)cond << 28;
    inst.insn_size = 4;
    if (parse_operands(text, row->operand_codes, false)) run_encoder(row->arm_encode);
    if (!inst.error_text) {
      // bx counts as the ARMv4T instruction it is, whatever else allows it.
      if (row->arm_encode == arm_forms::encode_arm_bx && row->mnemonic[2] == 0)
        arm_features_used.core_low |= FEAT_V4T;
      else
        features_add(&arm_features_used, *row->arm_features);
    }
  }
  // Only conversions take a type per operand (vcvt.f32.s32, vjcvt.s32.f64).
  if (!inst.error_text && inst.vector_type.count > 1 && strncmp(row->mnemonic, "vcvt", 4) != 0 &&
      strcmp(row->mnemonic, "vjcvt") != 0)
    inst.error_text = "type specifier has the wrong number of parts";
  if (inst.error_text) {
    report_error("%s -- `%s'", inst.error_text, statement);
    return;
  }
  if (inst.vector_type.count && !inst.is_neon) {
    report_error("invalid neon suffix for non neon instruction");
    return;
  }
  // Entered only after every check has passed, so a rejected instruction neither adds a mapping
  // symbol nor raises the alignment. It must precede the output, because the symbol marks the
  // current offset.
  arm_enter_mapping_state(thumb_mode ? MAP_THUMB : MAP_ARM);
  if (inst.relax_kind) {
    output_relaxable();
    return;
  }
  output_instruction(statement);
}

void arm_forget_last_label() { last_label_seen = nullptr; }

static bool label_is_thumb_function;

// Ends an automatic IT block, since a jump to the label would enter it in the middle. Bit 1 of
// target_flags marks a Thumb symbol and bit 4 a Thumb function.
void arm_on_label(symbol_entry* symbol) {
  last_label_seen = symbol;
  close_automatic_it_block();
  if (thumb_mode) symbol->target_flags |= 1;
  // The mark set by .thumb_func waits for a fitting label: after .thumb_func, a local .L1 leaves
  // it pending and the next ordinary label in a code section takes it.
  if (label_is_thumb_function && strncmp(sym_name(symbol), ".L", 2) != 0 && section_is_code(current_section)) {
    symbol->target_flags |= 4;
    label_is_thumb_function = false;
  }
  dwarf2_line_for_label(symbol);
}

bool arm_thumb_data_marker(const char*) { return false; }
const char* arm_strip_data_suffix(const char* name) { return name; }
// TI CCS functions: .asmfunc, a label naming the function, .endasmfunc.
// State 0 outside, 1 after .asmfunc, 2 inside the function.
static int asmfunc_state;
static std::string asmfunc_name;  // the open function record, empty when none

static void asmfunc_record_start(const char* name) {
  // An open record must be closed before another starts, because its name is needed again for the
  // matching end entry.
  if (!asmfunc_name.empty()) report_internal_failure(__FILE__, __LINE__, "asmfunc_debug");
  asmfunc_name = name;
  if (options.debug_format == DEBUG_STABS) stabs_function_start(asmfunc_name.c_str(), asmfunc_name.c_str());
}

static void asmfunc_record_end() {
  if (asmfunc_name.empty()) report_internal_failure(__FILE__, __LINE__, "asmfunc_debug");
  if (options.debug_format == DEBUG_STABS) stabs_function_end(asmfunc_name.c_str(), asmfunc_name.c_str());
  asmfunc_name.clear();
}

// Only the label directly after .asmfunc matters: it names the function and moves the state from 1
// to 2. A name starting with a dot is refused and the state stays 1, so a later label can still
// name it.
bool arm_label_without_colon(const char* name) {
  if (asmfunc_state != 1) return true;
  if (name[0] == '.') {
    report_error("Invalid label '%s'", name);
    return false;
  }
  asmfunc_record_start(name);
  asmfunc_state = 2;
  return true;
}

// On refusal it has already reported the error and discarded the line, so callers just return.
static bool ccs_directive_allowed(const char* name) {
  if (arm_ccs_mode) return true;
  report_error("%s pseudo-op only available with -mccs flag.", name);
  ignore_rest_of_line();
  return false;
}

static void s_arm_asmfunc(int) {
  if (!ccs_directive_allowed(".asmfunc")) return;
  if (asmfunc_state == 1) report_error(".asmfunc repeated.");
  else if (asmfunc_state == 2) report_error(".asmfunc without function.");
  else asmfunc_state = 1;
  demand_empty_rest_of_line();
}

static void s_arm_endasmfunc(int) {
  if (!ccs_directive_allowed(".endasmfunc")) return;
  if (asmfunc_state == 1) {
    report_error(".endasmfunc without function.");
  } else if (asmfunc_state == 0) {
    report_error(".endasmfunc without a .asmfunc.");
  } else {
    asmfunc_record_end();
    asmfunc_state = 0;
  }
  demand_empty_rest_of_line();
}

static void s_arm_def(int) {
  if (ccs_directive_allowed(".def")) s_globl(0);
}

static void s_arm_ref(int) {
  if (ccs_directive_allowed(".ref")) ignore_rest_of_line();
}
extern bool warn_symbol_names;

int arm_warn_symbol_like_mnemonic(const char* name) {
  static std::unordered_map<std::string, bool> warned;
  if (!warn_symbol_names || !opcode_table_ready) return 0;
  std::string lower = name;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  // The name goes into warned only when it matches a mnemonic, so each spelling is reported once,
  // regardless of case.
  if (arm_opcode_find(lower.data(), lower.size()) && warned.emplace(lower, true).second)
    report_warning("[-mwarn-syms]: Assignment makes a symbol match an ARM instruction: %s", name);
  return 0;
}
void arm_end_of_file() {
  // Open IT blocks are checked first, while the section state is still that of the source; dumping
  // the pools then switches sections.
  it_check_end_of_file();
  literal_pools_dump_all();
}
void arm_unknown_operand(expression_value*) {}
bool arm_keep_thumb_difference(expression_value*, int, expression_value*) { return false; }

// ------------------------------------------------------------ literal pools

struct literal_pool {
  section_ref section;
  int subsection;
  symbol_entry* label;
  std::vector<expression_value> entries;
  std::vector<int> sizes;
  std::vector<bool> padding;  // a zero word keeping a doubleword aligned, free for a word
  std::vector<uint64_t> value;  // the value of a constant doubleword entry
};

static std::vector<literal_pool> pools;
static unsigned pool_serial;

// The pointer refers into the pools vector, and adding a pool can move its elements. Do not keep
// it across a call that may create another.
static literal_pool* current_pool(bool create) {
  for (auto& p : pools)
    if (p.section == current_section && p.subsection == current_subsection) return &p;
  if (!create) return nullptr;
  pools.push_back({current_section, current_subsection, nullptr, {}, {}, {}, {}});
  return &pools.back();
}

// Puts a 4- or 8-byte literal in the current pool, or finds an equal one, and returns it through
// out_label as the pool label plus a byte offset. For a word, a floating-point or big value in e
// is rewritten as a constant. Returns false when a new entry is needed and the pool already has
// 1024.
bool literal_pool_add(expression_value* e, int size, expression_value* out_label) {
  literal_pool* p = current_pool(true);
  // A constant doubleword is kept as its 64-bit value: a constant is
  // sign-extended, a wider integer is taken from its 16-bit digits now (they
  // are overwritten by the next big number read).
  bool constant64 = false;
  uint64_t v64 = 0;
  if (size == 8 && e->op == eop_constant) {
    constant64 = true;
    v64 = (uint64_t)(int64_t)e->add_number;
  } else if (e->op == eop_big && e->add_number <= 0) {
    // A floating-point literal (still the one just read): a doubleword takes
    // its double-precision bits (rounded to nearest, as .double has them), a
    // word its single-precision ones.
    littlenum w[6] = {};
    if (size == 8) {
      gen_to_words(w, 4, 11);
      constant64 = true;
      // The first word is the most significant. 1.0 gives 0x3ff0, 0, 0, 0 and so
      // 0x3ff0000000000000; as a word it gives 0x3f80, 0 and so 0x3f800000.
      v64 = (uint64_t)w[0] << 48 | (uint64_t)w[1] << 32 | (uint64_t)w[2] << 16 | w[3];
    } else {
      gen_to_words(w, 2, 8);
      e->op = eop_constant;
      e->add_number = (offset_word)((uint32_t)w[0] << 16 | w[1]);
    }
  } else if (e->op == eop_big && e->add_number > 0) {
    constant64 = true;
    // Digits are stored least significant first, so the loop runs downwards: 0x5678, 0x1234 gives
    // 0x12345678. Digits beyond the fourth are not taken.
    for (long d = std::min<long>((long)e->add_number, 4) - 1; d >= 0; --d) v64 = v64 << 16 | bignum_digits[d];
    if (size == 4) {
      e->op = eop_constant;
      e->add_number = (offset_word)(uint32_t)v64;
      constant64 = false;
    }
  }
  if (!p->label) {
    char name[32];
    // The serial number keeps labels of successive pools apart, and the \001 character keeps them
    // out of reach of ordinary source names.
    snprintf(name, sizeof name, ".L\001lit%u", pool_serial++);
    p->label = symbol_create(name, undefined_section, 0, &zero_address_frag);
  }
  // offset adds up the sizes of the entries passed. On a match it is that entry's place; with no
  // match it is the end of the pool, which the alignment test below relies on.
  size_t offset = 0, i = 0;
  for (; i < p->entries.size(); ++i) {
    const expression_value& x = p->entries[i];
    // Constant doublewords compare by their 64-bit value. Of the rest, only constants and plain
    // symbols are shared; more complex expressions each get an entry.
    bool same = constant64 ? p->sizes[i] == 8 && x.op == eop_constant && p->value[i] == v64
                           : x.op == e->op && x.add_number == e->add_number && x.add_symbol == e->add_symbol &&
                                 x.op_symbol == e->op_symbol && (e->op == eop_constant || e->op == eop_symbol);
    if (!p->padding[i] && p->sizes[i] == size && same) break;
    offset += (size_t)p->sizes[i];
  }
  if (i == p->entries.size()) {
    // A word takes the place of an earlier padding word.
    if (size == 4) {
      size_t at = 0;
      // Take a word, a doubleword, then another word. The doubleword finds offset 4, so a padding
      // word goes there and it lands at 8. The second word then takes over offset 4 and the pool
      // does not grow.
      for (size_t j = 0; j < p->entries.size(); at += (size_t)p->sizes[j], ++j)
        if (p->padding[j]) {
          p->entries[j] = *e;
          p->padding[j] = false;
          p->value[j] = 0;
          offset = at;
          goto found;
        }
    }
    if (p->entries.size() >= 1024) return false;
    if (size == 8 && offset % 8) {
      // Keep doublewords aligned: pad with a zero word.
      expression_value zero;
      zero.op = eop_constant;
      zero.add_number = 0;
      p->entries.push_back(zero);
      p->sizes.push_back(4);
      p->padding.push_back(true);
      p->value.push_back(0);
      offset += 4;
    }
    p->entries.push_back(*e);
    // Marks the entry for dump_pool, which writes such a doubleword from value and not from the
    // expression.
    if (constant64) p->entries.back().op = eop_constant;
    p->sizes.push_back(size);
    p->padding.push_back(false);
    p->value.push_back(v64);
  }
found:
  out_label->op = eop_symbol;
  out_label->add_symbol = p->label;
  out_label->add_number = (offset_word)offset;
  out_label->op_symbol = nullptr;
  return true;
}

// Writes the pool at the current position of the current section and leaves it empty. The caller
// must already be in the pool's own section.
static void dump_pool(literal_pool* p) {
  if (!p->label || p->entries.empty()) return;
  arm_enter_mapping_state(MAP_DATA);
  bool has_double = false;
  for (int s : p->sizes) has_double |= s == 8;
  // One doubleword is enough to align the whole pool to 8 bytes. Offsets count from the label, so
  // an entry at offset 8 is aligned only if the label is.
  frag_pad_to_alignment(has_double ? 3 : 2, 0, 0);
  section_raise_alignment(current_section, has_double ? 3 : 2);
  // The label is defined after the padding; any earlier and it would name the padding instead of
  // the first entry. Until now it was undefined, though instructions already refer to it.
  S_SET_SEGMENT(p->label, current_section);
  sym_set_value(p->label, frag_current_offset());
  sym_set_frag(p->label, current_frag);
  symbol_table_insert(p->label);
  for (size_t i = 0; i < p->entries.size(); ++i) {
    expression_value e = p->entries[i];
    if (p->sizes[i] == 8 && e.op == eop_constant) {
      char* b = frag_reserve_bytes(8);
      // The low word first (the order of a doubleword load).
      arm_store_number(b, (value_word)(p->value[i] & 0xffffffffu), 4);
      arm_store_number(b + 4, (value_word)(p->value[i] >> 32), 4);
    } else {
      emit_expression(&e, (unsigned)p->sizes[i]);
    }
  }
  p->entries.clear();
  p->sizes.clear();
  p->padding.clear();
  p->value.clear();
  // Later literals for this section open a new pool with a new label, while the record in pools is
  // used again.
  p->label = nullptr;
}

void s_arm_ltorg(int) {
  literal_pool* p = current_pool(false);
  if (p) dump_pool(p);
  demand_empty_rest_of_line();
}

void literal_pools_dump_all() {
  // dump_pool writes to the current section, so each pool's section is selected in turn and the
  // caller's is restored at the end.
  section_ref saved = current_section;
  int saved_sub = current_subsection;
  for (auto& p : pools) {
    if (!p.label || p.entries.empty()) continue;
    switch_to_subsection(p.section, p.subsection);
    dump_pool(&p);
  }
  switch_to_subsection(saved, saved_sub);
}

// ------------------------------------------------------------ directives

// .req, .dn and .qn are only written after an alias name.
static void s_arm_alias_without_name(int which) {
  static const char* const messages[] = {"invalid syntax for .req directive", "invalid syntax for .dn directive",
                                         "invalid syntax for .qn directive"};
  report_error("%s", messages[which]);
  ignore_rest_of_line();
}

// .tlsdescseq sym: marks the next instruction of a TLS descriptor sequence.
static void s_arm_tlsdescseq(int) {
  arm_enter_mapping_state(MAP_DATA);
  expression_value e;
  // The fix-up below takes the current offset and reserves no bytes, so it applies to whatever is
  // assembled next.
  expression(&e);
  // The fix-up covers the marked instruction: in Thumb state it may be a
  // 16-bit one, the last of its section.
  fixup_create_from_expression(current_frag, frag_current_offset(), thumb_mode ? 2 : 4, &e, false,
                               thumb_mode ? OZMO_RELOC_ARM_THM_TLS_DESCSEQ : OZMO_RELOC_ARM_TLS_DESCSEQ);
  demand_empty_rest_of_line();
}

// Switches state even after reporting that the processor lacks it, so the code that follows is
// read in the intended set. The processor is checked only on a real change: .thumb while already
// in Thumb state reports nothing.
static void select_instruction_set(int width) {
  if (width == 16) {
    if (!thumb_mode && !(cpu_features.core_low & FEAT_V4T)) report_error("selected processor does not support THUMB opcodes");
    thumb_mode = true;
    section_raise_alignment(current_section, 1);
  } else if (width == 32) {
    if (thumb_mode && !(cpu_features.core_low & FEAT_V1)) report_error("selected processor does not support ARM opcodes");
    // Thumb code can end on a 2-byte boundary, while ARM instructions need 4.
    if (thumb_mode) frag_pad_to_alignment(2, 0, 0);
    thumb_mode = false;
    thumb_forced = false;
    section_raise_alignment(current_section, 1);
  } else {
    report_error("invalid instruction size selected (%d)", width);
  }
}

static void s_arm_code(int width) {
  // .arm and .thumb pass their width in; 0 comes from .code, which reads it from the operand.
  if (width == 0) {
    offset_word n = parse_constant_expression();
    if (n != 16 && n != 32) {
      report_error("invalid operand to .code directive (%d) (expecting 16 or 32)", (int)n);
      ignore_rest_of_line();
      return;
    }
    width = (int)n;
  }
  select_instruction_set(width);
  demand_empty_rest_of_line();
}

static void s_arm_even(int) {
  if (!second_pass_needed) frag_pad_to_alignment(1, 0, 0);
  section_raise_alignment(current_section, 1);
  demand_empty_rest_of_line();
}

static void s_arm_bss(int) {
  // Has to come before the switch, or the section remembered would be .bss itself.
  elf_remember_previous_section();
  switch_to_subsection(bss_section, 0);
  demand_empty_rest_of_line();
  arm_link_exidx_to_text();
}

static void s_arm_syntax(int) {
  char* name;
  char c = read_name_in_place(&name);
  if (strcasecmp(name, "unified") == 0)
    unified_syntax = true;
  else if (strcasecmp(name, "divided") == 0)
    unified_syntax = false;
  else {
    report_error("unrecognized syntax mode \"%s\"", name);
    put_back_name_end(c);
    ignore_rest_of_line();
    return;
  }
  put_back_name_end(c);
  demand_empty_rest_of_line();
}

static void s_arm_eabi_attribute(int) {
  int tag = obj_elf_vendor_attribute(0);
  // The bound keeps the tag within the array. A negative or larger tag is not noted.
  if (tag >= 0 && tag < 71) attributes_set_explicitly[tag] = true;
}

static void s_arm_inst(int width) {
  skip_blanks();
  if (is_end_of_statement(*input_pointer)) {
    demand_empty_rest_of_line();
    return;
  }
  if (thumb_mode) {
    arm_enter_mapping_state(MAP_THUMB);
  } else {
    // In ARM state an instruction is 4 bytes, so only plain .inst is accepted there.
    if (width) {
      report_error("width suffixes are invalid in ARM mode");
      ignore_rest_of_line();
      return;
    }
    arm_enter_mapping_state(MAP_ARM);
    width = 4;
  }
  do {
    expression_value e;
    expression(&e);
    if (e.op != eop_constant) {
      report_error("constant expression required");
      ignore_rest_of_line();
      return;
    }
    uint32_t v = (uint32_t)e.add_number;
    int size = width;
    if (size == 2 && v > 0xffff) {
      report_error(".inst.n operand too big. Use .inst.w instead");
      ignore_rest_of_line();
      return;
    }
    // Without a suffix the value decides: 0xbf00 is below 0xe800 and takes 2 bytes, 0xf3af8000
    // takes 4. A value such as 0xf3af would be half of a wide instruction and is refused.
    if (!size) {
      if (v < 0xe800) size = 2;
      else if (v >= 0xe8000000u) size = 4;
      else {
        report_error("cannot determine Thumb instruction size. Use .inst.n/.inst.w instead");
        ignore_rest_of_line();
        return;
      }
    }
    if (thumb_mode) {
      // A raw instruction takes its place in an explicit IT block; it ends an
      // automatic one.
      if (thumb_explicit_it_open()) {
        inst = arm_instruction{};
        inst.condition = 14;
        inst.it_role = 4;
        inst.value = v;
        bool ok = it_state_step();
        it_state_advance();
        if (!ok) {
          report_error("%s", inst.error_text);
          ignore_rest_of_line();
          return;
        }
      } else {
        close_automatic_it_block();
      }
    }
    char* p = frag_reserve_bytes((size_t)size);
    if (thumb_mode && size == 4) {
      arm_store_number(p, v >> 16, 2);
      arm_store_number(p + 2, v & 0xffff, 2);
    } else {
      arm_store_number(p, v, size);
    }
  } while (*input_pointer++ == ',');
  // The loop test steps past the character that ended the list; this puts the pointer back on it.
  --input_pointer;
  demand_empty_rest_of_line();
}

// Relocation suffixes after a data expression: "(got)", "(tlsldo)" ...
static const struct {
  const char* word;
  int code;
} reloc_suffixes[] = {
    {"got", OZMO_RELOC_ARM_GOT32},        {"gotoff", OZMO_RELOC_ARM_GOTOFF},
    {"plt", -1},                          {"target1", OZMO_RELOC_ARM_TARGET1},
    {"target2", OZMO_RELOC_ARM_TARGET2},  {"sbrel", OZMO_RELOC_ARM_SBREL32},
    {"tlsgd", OZMO_RELOC_ARM_TLS_GD32},   {"tlsldm", OZMO_RELOC_ARM_TLS_LDM32},
    {"tlsldo", OZMO_RELOC_ARM_TLS_LDO32}, {"gottpoff", OZMO_RELOC_ARM_TLS_IE32},
    {"tpoff", OZMO_RELOC_ARM_TLS_LE32},   {"got_prel", OZMO_RELOC_ARM_GOT_PREL},
    {"tlsdesc", OZMO_RELOC_ARM_TLS_GOTDESC}, {"tlscall", OZMO_RELOC_ARM_TLS_CALL},
    {"tlsdescseq", OZMO_RELOC_ARM_TLS_DESCSEQ},
};

// Returns 0 when there is no parenthesis, 1 for a known suffix and -1 for a malformed or unknown
// one. Only on 1 does the input pointer move, to just after the closing parenthesis.
static int read_reloc_suffix(int* code, bool* is_plt) {
  if (*input_pointer != '(') return 0;
  char* p = input_pointer + 1;
  char* w = p;
  while (isalnum((unsigned char)*p) || *p == '_') ++p;
  if (*p != ')') return -1;
  std::string word(w, p);
  for (const auto& r : reloc_suffixes) {
    if (strcasecmp(word.c_str(), r.word) == 0) {
      *code = r.code;
      *is_plt = strcmp(r.word, "plt") == 0;
      input_pointer = p + 1;
      return 1;
    }
  }
  return -1;
}

static void s_arm_word(int size) {
  skip_blank();
  if (is_end_of_statement(*input_pointer)) {
    demand_empty_rest_of_line();
    return;
  }
  arm_enter_mapping_state_data();
  dwarf2_line_for_data();
  do {
    // Kept because the expression may have to be read twice, the second time without its suffix.
    char* start = input_pointer;
    expression_value e;
    expression(&e);
    if (e.op == eop_symbol && *input_pointer == '(') {
      char* suffix_start = input_pointer;
      int code = 0;
      bool is_plt = false;
      int r = read_reloc_suffix(&code, &is_plt);
      if (r < 0) {
        report_error("unrecognized relocation suffix");
        ignore_rest_of_line();
        return;
      }
      int reloc_size = 0;
      const ozmo_reloc_howto* howto = nullptr;
      if (is_plt) {
        report_error("(plt) is only valid on branch targets");
        code = OZMO_RELOC_ARM_PLT32;
      } else {
        howto = ozmo_reloc_type_lookup(output_object, (ozmo_reloc_code)code);
        reloc_size = howto ? (int)ozmo_get_reloc_size(howto) : 0;
      }
      if (reloc_size > size) {
        report_error("%s relocations do not fit in %d bytes", howto ? howto->name : "", size);
        ignore_rest_of_line();
        return;
      }
      // Read the expression again with the suffix taken out of the text.
      std::string joined(start, suffix_start);
      char* rest = input_pointer;
      char* end = find_end_of_statement(rest, false, false);
      char* comma = rest;
      while (comma < end && *comma != ',') ++comma;
      joined.append(rest, comma);
      joined += '\n';
      char* saved_end = buffer_end;
      // The parser works on global input pointers, so they are aimed at the temporary text and
      // then restored. input_pointer ends at the comma or the end of the statement in the real
      // buffer, where the loop goes on.
      input_pointer = &joined[0];
      buffer_end = input_pointer + joined.size();
      expression(&e);
      buffer_end = saved_end;
      input_pointer = comma;
      frag_block* f = current_frag;
      char* p = frag_reserve_bytes((size_t)size);
      memset(p, 0, (size_t)size);
      // The fix-up covers the last reloc_size bytes of the item, so for a 4-byte relocation in a
      // .word its offset is just p.
      fixup_create_from_expression(f, (address_word)(p - f->contents) + size - reloc_size, reloc_size, &e, false, code);
    } else {
      emit_expression(&e, (unsigned)size);
    }
  } while (*input_pointer++ == ',');
  --input_pointer;
  demand_empty_rest_of_line();
}

static void s_arm_rel31(int) {
  offset_word flag = parse_constant_expression();
  if (flag != 0 && flag != 1) {
    report_error("expected 0 or 1");
    ignore_rest_of_line();
    return;
  }
  skip_blank();
  if (*input_pointer != ',') {
    report_error("missing comma");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  arm_enter_mapping_state_data();
  expression_value e;
  expression(&e);
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes(4);
  // The flag takes the top bit and the relocation fills the 31 bits below, so the stored word
  // starts as 0x80000000 or 0.
  arm_store_number(p, flag ? 0x80000000u : 0, 4);
  fixup_create_from_expression(f, (address_word)(p - f->contents), 4, &e, true, OZMO_RELOC_ARM_PREL31);
  demand_empty_rest_of_line();
}

// .thumb_set name, expression: .set that marks the symbol a Thumb function.
static void s_thumb_set(int) {
  char* name;
  char c = read_name_in_place(&name);
  // Copied before put_back_name_end, which restores the character that had been replaced to end
  // the name in the input line.
  std::string n = name;
  put_back_name_end(c);
  skip_blanks();
  if (*input_pointer != ',') {
    report_error("expected comma after name \"%s\"", n.c_str());
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  if (n == ".") report_internal_failure(__FILE__, __LINE__, "s_thumb_set");
  symbol_entry* sym = symbol_lookup(n.c_str(), false);
  if (!sym) sym = arm_make_got_symbol(n.c_str());
  if (!sym) sym = symbol_lookup_or_create(keep_text(n.c_str()));
  pseudo_set(sym);
  demand_empty_rest_of_line();
  // Comes last, so the marks hold even if the assignment changed the symbol's flags.
  sym->target_flags |= 1 | 4;
}

// .force_thumb: Thumb state whatever the processor accepts.
static void s_arm_force_thumb(int) {
  if (!thumb_mode) {
    thumb_mode = true;
    thumb_forced = true;
    section_raise_alignment(current_section, 1);
  }
  demand_empty_rest_of_line();
}

// True only while still in Thumb state. thumb_forced is cleared on a change to ARM, so a later
// plain .thumb is checked against the processor again.
static bool thumb_forced_state() { return thumb_forced && thumb_mode; }

static void s_thumb_func(int) {
  select_instruction_set(16);
  demand_empty_rest_of_line();
  // Only a request: arm_on_label applies it to the next label that qualifies. The directive has
  // already switched to Thumb state.
  label_is_thumb_function = true;
}

void s_arm_unwind_fnstart(int);
void s_arm_unwind_fnend(int);
void s_arm_unwind_cantunwind(int);
void s_arm_unwind_personality(int);
void s_arm_unwind_personalityindex(int);
void s_arm_unwind_handlerdata(int);
void s_arm_unwind_save(int);
void s_arm_unwind_movsp(int);
void s_arm_unwind_pad(int);
void s_arm_unwind_setfp(int);
void s_arm_unwind_raw(int);

// The third column is passed to the handler, which lets one function serve several directives:
// .arm, .thumb and .code all reach s_arm_code with 32, 16 and 0. The null entry ends the table.
const pseudo_op_entry md_pseudo_table[] = {
    {"req", s_arm_alias_without_name, 0},
    {"dn", s_arm_alias_without_name, 1},
    {"qn", s_arm_alias_without_name, 2},
    {"unreq", s_arm_unreq, 0},
    {"bss", s_arm_bss, 0},
    {"align", s_align_ptwo, 2},
    {"arm", s_arm_code, 32},
    {"thumb", s_arm_code, 16},
    {"code", s_arm_code, 0},
    {"force_thumb", s_arm_force_thumb, 0},
    {"thumb_func", s_thumb_func, 0},
    {"thumb_set", s_thumb_set, 0},
    {"even", s_arm_even, 0},
    {"ltorg", s_arm_ltorg, 0},
    {"pool", s_arm_ltorg, 0},
    {"syntax", s_arm_syntax, 0},
    {"cpu", s_arm_cpu, 0},
    {"arch", s_arm_arch, 0},
    {"object_arch", s_arm_object_arch, 0},
    {"fpu", s_arm_fpu, 0},
    {"arch_extension", s_arm_arch_extension, 0},
    {"word", s_arm_word, 4},
    {"long", s_arm_word, 4},
    {"inst.n", s_arm_inst, 2},
    {"inst.w", s_arm_inst, 4},
    {"inst", s_arm_inst, 0},
    {"rel31", s_arm_rel31, 0},
    {"fnstart", s_arm_unwind_fnstart, 0},
    {"fnend", s_arm_unwind_fnend, 0},
    {"cantunwind", s_arm_unwind_cantunwind, 0},
    {"personality", s_arm_unwind_personality, 0},
    {"personalityindex", s_arm_unwind_personalityindex, 0},
    {"handlerdata", s_arm_unwind_handlerdata, 0},
    {"save", s_arm_unwind_save, 0},
    {"vsave", s_arm_unwind_save, 1},
    {"movsp", s_arm_unwind_movsp, 0},
    {"pad", s_arm_unwind_pad, 0},
    {"setfp", s_arm_unwind_setfp, 0},
    {"unwind_raw", s_arm_unwind_raw, 0},
    {"eabi_attribute", s_arm_eabi_attribute, 0},
    {"tlsdescseq", s_arm_tlsdescseq, 0},
    {"extend", float_cons, 'x'},
    {"ldouble", float_cons, 'x'},
    {"packed", float_cons, 'p'},
    {"ref", s_arm_ref, 0},
    {"def", s_arm_def, 0},
    {"asmfunc", s_arm_asmfunc, 0},
    {"endasmfunc", s_arm_endasmfunc, 0},
    {nullptr, nullptr, 0},
};

// ------------------------------------------------------------ core hooks

symbol_entry* arm_make_got_symbol(const char* name) {
  // Created on first use and then returned each time, so all references share one symbol. Other
  // names give null and the caller carries on with an ordinary lookup.
  static symbol_entry* got;
  if (strcmp(name, "_GLOBAL_OFFSET_TABLE_") != 0) return nullptr;
  if (!got) {
    if (symbol_lookup_exact(name)) report_error("GOT already in the symbol table");
    got = symbol_new(name, undefined_section, 0, &zero_address_frag);
  }
  return got;
}

void arm_copy_symbol_flags(symbol_entry* to, symbol_entry* from) { to->target_flags = from->target_flags; }

// Converts the number at the input pointer to bytes in the target's order and returns null, or an
// error text for an unknown letter. size is counted in bytes: 8 for d, 4 for f.
const char* arm_float_to_bytes(int letter, char* buffer, int* size) {
  int pieces;
  switch (letter) {
    case 'd': case 'D': case 'r': case 'R': pieces = 4; break;
    case 'f': case 'F': case 's': case 'S': pieces = 2; break;
    case 'x': case 'X': case 'p': case 'P': pieces = 5; break;
    default:
      *size = 0;
      return "Unrecognized or unsupported floating point constant";
  }
  littlenum words[6] = {};
  char* end = float_text_to_words(input_pointer, letter, words);
  if (end) input_pointer = end;
  *size = pieces * 2;
  if (target_big_endian) {
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[i], 2);
  } else if (cpu_features.coprocessor & COP_ENDIAN_PURE) {
    // Reverses the words: 1.0 as a double is 0x3ff0, 0, 0, 0 and comes out as 00 00 00 00 00 00 f0
    // 3f.
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[pieces - 1 - i], 2);
  } else {
    // FPA order: words most significant first, each word little-endian.
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[i ^ 1], 2);
  }
  return nullptr;
}

void arm_store_number(char* buffer, value_word value, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buffer, value, n);
  else
    number_to_chars_littleendian(buffer, value, n);
}

address_word arm_round_section_size(section_ref, address_word size) { return size; }

void arm_link_exidx_to_text() {
  // An index section without a link is tied to the text section; an existing link is kept.
  if (current_section->sh_type == elf::SHT_ARM_EXIDX && !current_section->link) current_section->link = text_section;
}

int arm_section_type_by_name(const char* word, size_t length) {
  if (length == 5 && strncmp(word, "exidx", 5) == 0) return (int)elf::SHT_ARM_EXIDX;
  return -1;
}

void arm_cfi_initial_instructions() { cfi_record_def_cfa(13, 0); }

int arm_register_to_dwarf_number(const char* name) {
  std::string n = name;
  for (char& c : n) c = (char)tolower((unsigned char)c);
  char* p = &n[0];
  int r = reg_lookup_core(&p);
  // The whole name must be used up, so a register name with extra characters behind it does not
  // match.
  if (r >= 0 && *p == 0) return r;
  if (n.size() >= 2 && (n[0] == 's' || n[0] == 'd') && isdigit((unsigned char)n[1])) {
    char* end;
    long v = strtol(n.c_str() + 1, &end, 10);
    if (*end) return -1;
    // Single registers are numbered from 64 and doubles from 256: s5 gives 69, d9 gives 265. A
    // number above 31 gives -1.
    if (n[0] == 's' && v <= 31) return 64 + (int)v;
    if (n[0] == 'd' && v <= 31) return 256 + (int)v;
  }
  return -1;
}

const char* arm_output_format_name() { return target_big_endian ? "elf32-bigarm" : "elf32-littlearm"; }

bool arm_finalize_symbol(symbol_entry* symbol) { return elf_finalize_symbol(symbol); }

void arm_finish_symbol_table() {
  for (symbol_entry* s = symbol_list_head; s; s = s->next) {
    if (!(s->target_flags & 1)) continue;
    // Mapping symbols are passed over, since a Thumb-function mark would make their values odd.
    if (ozmo_is_arm_special_symbol_name(s->name, OZMO_ARM_SPECIAL_SYM_TYPE_ANY)) continue;
    if ((s->target_flags & 4) || sym_is_function(s)) s->target_flags |= 4;
  }
  // Each section is cleaned before the group sections are built, with the frag addresses settled.
  for (section_info* s : section_list) check_mapping_symbols(s);
  elf_build_group_sections();
}

void arm_after_relaxation() { aeabi_set_public_attributes(); }
void arm_end_of_assembly() {}

int arm_attribute_tag_by_name(const char* name) {
  static const struct { const char* name; int tag; } tags[] = {
      {"Tag_CPU_raw_name", 4}, {"Tag_CPU_name", 5}, {"Tag_CPU_arch", 6}, {"Tag_CPU_arch_profile", 7},
      {"Tag_ARM_ISA_use", 8}, {"Tag_THUMB_ISA_use", 9}, {"Tag_FP_arch", 10}, {"Tag_VFP_arch", 10},
      {"Tag_WMMX_arch", 11}, {"Tag_Advanced_SIMD_arch", 12}, {"Tag_PCS_config", 13},
      {"Tag_ABI_PCS_R9_use", 14}, {"Tag_ABI_PCS_RW_data", 15}, {"Tag_ABI_PCS_RO_data", 16},
      {"Tag_ABI_PCS_GOT_use", 17}, {"Tag_ABI_PCS_wchar_t", 18}, {"Tag_ABI_FP_rounding", 19},
      {"Tag_ABI_FP_denormal", 20}, {"Tag_ABI_FP_exceptions", 21}, {"Tag_ABI_FP_user_exceptions", 22},
      {"Tag_ABI_FP_number_model", 23}, {"Tag_ABI_align_needed", 24}, {"Tag_ABI_align8_needed", 24},
      {"Tag_ABI_align_preserved", 25}, {"Tag_ABI_align8_preserved", 25}, {"Tag_ABI_enum_size", 26},
      {"Tag_ABI_HardFP_use", 27}, {"Tag_ABI_VFP_args", 28}, {"Tag_ABI_WMMX_args", 29},
      {"Tag_ABI_optimization_goals", 30}, {"Tag_ABI_FP_optimization_goals", 31}, {"Tag_compatibility", 32},
      {"Tag_CPU_unaligned_access", 34}, {"Tag_FP_HP_extension", 36}, {"Tag_VFP_HP_extension", 36},
      {"Tag_ABI_FP_16bit_format", 38}, {"Tag_MPextension_use", 42}, {"Tag_DIV_use", 44},
      {"Tag_DSP_extension", 46}, {"Tag_nodefaults", 64}, {"Tag_also_compatible_with", 65},
      {"Tag_conformance", 67}, {"Tag_T2EE_use", 66}, {"Tag_Virtualization_use", 68},
  };
  if (!name) return -1;
  // Older and newer names of an attribute share a number, as Tag_VFP_arch and Tag_FP_arch both
  // give 10. The match is case-sensitive, and an unknown name gives -1.
  for (const auto& t : tags)
    if (strcmp(t.name, name) == 0) return t.tag;
  return -1;
}

int arm_default_reloc(unsigned size) {
  switch (size) {
    case 1: return OZMO_RELOC_8;
    case 2: return OZMO_RELOC_16;
    case 4: return OZMO_RELOC_32;
    case 8: return OZMO_RELOC_64;
    default: return OZMO_RELOC_UNUSED;
  }
}

void arm_print_statistics(FILE*) {}
