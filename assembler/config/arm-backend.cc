// Back-end start-up, instruction assembly, mapping symbols, literal pools,
// processor selection and the target directives.
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "arm-backend.h"
#include "elf/elf.h"

arm_instruction inst;
const arm_opcode_entry* current_row;
bool thumb_mode;
bool unified_syntax;
bool target_big_endian = false;
arm_feature_set cpu_features = {0xffffffffu, 0xffffffffu, 0};
arm_feature_set arm_features_used, thumb_features_used;

static string_hash_table* opcode_hash;
static bool thumb_forced;  // Thumb state entered by .force_thumb
static symbol_entry* last_label_seen;
static bool fpu_selected;
static bool warn_deprecated = true;
bool arm_deprecation_warnings() { return warn_deprecated; }

const char arm_comment_chars[] = "@";
const char arm_line_comment_chars[] = "#";
const char arm_line_separator_chars[] = ";";
const char arm_extra_symbol_chars[] = "#[]{}";
const char arm_float_exponent_letters[] = "rRsSfFdDxXeEpP";

// ------------------------------------------------------------ processors and FPUs

struct named_features {
  const char* name;
  arm_feature_set features;
};

static const uint32_t ARCH_V7A_CORE = 0x1fffffu & ~(FEAT_V7R | FEAT_V7M | FEAT_V6M | FEAT_V8) ;

static const named_features fpu_table[] = {
    {"softvfp", {0, 0, 0x80000000u}},      {"vfp", {0, 0, 0x8e000000u}},
    {"vfpv2", {0, 0, 0x8e000000u}},        {"vfp3", {0, 0, 0x8fa00000u}},
    {"vfpv3", {0, 0, 0x8fa00000u}},        {"vfpv3-fp16", {0, 0, 0x8fb00000u}},
    {"vfpv3-d16", {0, 0, 0x8f800000u}},    {"vfpv3-d16-fp16", {0, 0, 0x8f900000u}},
    {"vfpv3xd", {0, 0, 0x8b000000u}},      {"vfpv3xd-fp16", {0, 0, 0x8b100000u}},
    {"neon", {0, 0, 0x8fe00000u}},         {"neon-vfpv3", {0, 0, 0x8fe00000u}},
    {"neon-fp16", {0, 0, 0x8ff00000u}},    {"vfpv4", {0, 0, 0x8fb40000u}},
    {"vfpv4-d16", {0, 0, 0x8f940000u}},    {"fpv4-sp-d16", {0, 0, 0x8b140000u}},
    {"fpv5-d16", {0, 0, 0x8f962000u}},     {"neon-vfpv4", {0, 0, 0x8ffc0000u}},
    {"fp-armv8", {0, 0, 0x8fb62000u | COP_VFP_V8}}, {"neon-fp-armv8", {0, 0, 0x8fff2000u | COP_VFP_V8 | COP_NEON_V8}},
    {"crypto-neon-fp-armv8", {0, 0, 0x8fff2000u | COP_VFP_V8 | COP_NEON_V8 | COP_CRYPTO}},
};

static const uint32_t V7A = FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T | FEAT_V5 |
                            FEAT_V5T | FEAT_V5EXP | FEAT_V5E | FEAT_V5J | FEAT_V6 | FEAT_V6K | FEAT_V6T2 |
                            FEAT_NOT_M | FEAT_V7 | FEAT_V7A | FEAT_BARRIER | FEAT_THUMB_MSR | FEAT_DSP_THUMB | FEAT_OS;

static const named_features arch_table[] = {
    {"armv4", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4, 0, 0}},
    {"armv4t", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T, 0, 0}},
    {"armv5t", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T | FEAT_V5 | FEAT_V5T, 0, 0}},
    {"armv5te", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T | FEAT_V5 | FEAT_V5T | FEAT_V5EXP | FEAT_V5E, 0, 0}},
    {"armv6", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T | FEAT_V5 | FEAT_V5T | FEAT_V5EXP | FEAT_V5E | FEAT_V5J | FEAT_V6, 0, 0}},
    {"armv6k", {FEAT_V1 | FEAT_V2 | FEAT_V2S | FEAT_V3 | FEAT_V3M | FEAT_V4 | FEAT_V4T | FEAT_V5 | FEAT_V5T | FEAT_V5EXP | FEAT_V5E | FEAT_V5J | FEAT_V6 | FEAT_V6K, 0, 0}},
    {"armv7-a", {V7A, FEAT_V6T2_V8M, 0}},
    {"armv7a", {V7A, FEAT_V6T2_V8M, 0}},
    {"armv7ve", {V7A | FEAT_DIV_ARM | FEAT_DIV_THUMB | FEAT_MP | FEAT_SEC | FEAT_VIRT, FEAT_V6T2_V8M, 0}},
    {"armv8-a", {V7A | FEAT_V8 | FEAT_DIV_ARM | FEAT_DIV_THUMB | FEAT_MP | FEAT_SEC | FEAT_VIRT, FEAT_V6T2_V8M | FEAT_ATOMICS | FEAT_V8A, COP_CRC}},
};

static const named_features cpu_table[] = {
    {"cortex-a7", {V7A | FEAT_DIV_ARM | FEAT_DIV_THUMB | FEAT_MP | FEAT_SEC | FEAT_VIRT, FEAT_V6T2_V8M, 0}},
    {"cortex-a8", {V7A | FEAT_SEC, FEAT_V6T2_V8M, 0}},
    {"cortex-a9", {V7A | FEAT_MP | FEAT_SEC, FEAT_V6T2_V8M, 0}},
    {"cortex-a15", {V7A | FEAT_DIV_ARM | FEAT_DIV_THUMB | FEAT_MP | FEAT_SEC | FEAT_VIRT, FEAT_V6T2_V8M, 0}},
    {"generic", {V7A, FEAT_V6T2_V8M, 0}},
};

static arm_feature_set core_selection = {0xffffffffu, 0xffffffffu, 0};
static bool core_selected;
bool arm_processor_selected() { return core_selected; }
static arm_feature_set fpu_selection = {0, 0, 0xffffffffu & ~COP_ENDIAN_PURE};

static void recompute_features() {
  cpu_features = core_selection;
  cpu_features.coprocessor = fpu_selection.coprocessor | core_selection.coprocessor;
}

static const named_features* find_named(const named_features* table, size_t n, const char* name) {
  for (size_t i = 0; i < n; ++i)
    if (strcasecmp(table[i].name, name) == 0) return &table[i];
  return nullptr;
}

// ------------------------------------------------------------ options

const char arm_short_options[] = "m:k";
enum { OPTION_EB = 512, OPTION_EL, OPTION_FIX_V4BX };
const struct option arm_long_options[] = {
    {"EB", no_argument, nullptr, OPTION_EB},
    {"EL", no_argument, nullptr, OPTION_EL},
    {"fix-v4bx", no_argument, nullptr, OPTION_FIX_V4BX},
};
const int arm_long_option_count = 3;
static bool fix_v4bx;

int arm_handle_option(int c, const char* arg) {
  switch (c) {
    case OPTION_EB: target_big_endian = true; return 1;
    case OPTION_EL: target_big_endian = false; return 1;
    case OPTION_FIX_V4BX: fix_v4bx = true; return 1;
    case 'k': return 1;
    case 'm': {
      if (!arg) return 0;
      std::string a = arg;
      auto value = [&](const char* prefix) -> const char* {
        size_t n = strlen(prefix);
        return a.compare(0, n, prefix) == 0 ? arg + n : nullptr;
      };
      if (const char* v = value("cpu=")) {
        std::string base = v;
        base = base.substr(0, base.find('+'));
        const named_features* f = find_named(cpu_table, sizeof cpu_table / sizeof cpu_table[0], base.c_str());
        if (!f) { report_error("unknown cpu `%s'", v); return 0; }
        core_selection = f->features;
        core_selected = true;
      } else if (const char* v = value("arch=")) {
        std::string base = v;
        base = base.substr(0, base.find('+'));
        const named_features* f = find_named(arch_table, sizeof arch_table / sizeof arch_table[0], base.c_str());
        if (!f) { report_error("unknown architecture `%s'", v); return 0; }
        core_selection = f->features;
        core_selected = true;
      } else if (const char* v = value("fpu=")) {
        const named_features* f = find_named(fpu_table, sizeof fpu_table / sizeof fpu_table[0], v);
        if (!f) { report_error("unknown floating point format `%s'", v); return 0; }
        fpu_selection = f->features;
        fpu_selected = true;
      } else if (value("float-abi=") || a == "thumb-interwork" || a == "no-warn-deprecated" ||
                 a == "warn-deprecated" || value("abi=") || value("eabi=") || a == "apcs-32" || a == "apcs-float") {
        if (a == "no-warn-deprecated") warn_deprecated = false;
      } else if (const char* v = value("implicit-it=")) {
        static const char* const modes[] = {"never", "arm", "thumb", "always"};
        int m = -1;
        for (int i = 0; i < 4; ++i)
          if (strcmp(v, modes[i]) == 0) m = i;
        if (m < 0) { report_error("unknown implicit IT mode `%s', should be arm, thumb, always, or never.", v); return 0; }
        implicit_it_mode = m;
      } else if (a == "thumb") {
        thumb_mode = true;
      } else if (a == "arm") {
        thumb_mode = false;
      } else if (a == "little-endian") {
        target_big_endian = false;
      } else if (a == "big-endian") {
        target_big_endian = true;
      } else {
        return 0;
      }
      recompute_features();
      return 1;
    }
    default: return 0;
  }
}

void arm_print_option_help(FILE* stream) {
  fprintf(stream, " ARM-specific assembler options:\n");
  fprintf(stream, "  -EB                     assemble code for a big-endian cpu\n");
  fprintf(stream, "  -EL                     assemble code for a little-endian cpu\n");
  fprintf(stream, "  --fix-v4bx              Allow BX in ARMv4 code\n");
  fprintf(stream, "  -mcpu=<cpu name>        assemble for CPU <cpu name>\n");
  fprintf(stream, "  -march=<arch name>      assemble for architecture <arch name>\n");
  fprintf(stream, "  -mfpu=<fpu name>        assemble for FPU architecture <fpu name>\n");
  fprintf(stream, "  -mthumb                 assemble Thumb code\n");
  fprintf(stream, "  -mimplicit-it=<mode>    make IT blocks automatically: arm, thumb, always or never\n");
}

// ------------------------------------------------------------ start-up

void md_begin() {
  opcode_hash = hash_table_create_sized(arm_opcode_count * 2);
  for (unsigned i = 0; i < arm_opcode_count; ++i) hash_add_new(opcode_hash, arm_opcode_table[i].mnemonic, (void*)&arm_opcode_table[i]);
  recompute_features();
  ozmo_set_private_flags(output_object, elf::EF_ARM_EABI_VER5);
}

// ------------------------------------------------------------ mapping symbols

enum { MAP_UNDEFINED = 0, MAP_DATA = 1, MAP_ARM = 2, MAP_THUMB = 3 };

static std::unordered_map<frag_block*, section_ref> code_alignment_sections;

static void make_mapping_symbol_in(section_ref section, int state, value_word value, frag_block* frag) {
  const char* name = state == MAP_DATA ? "$d" : state == MAP_ARM ? "$a" : "$t";
  if (state != MAP_DATA && state != MAP_ARM && state != MAP_THUMB) report_internal_failure(__FILE__, __LINE__, "make_mapping_symbol");
  symbol_entry* s = symbol_new(name, section, value, frag);
  s->object_flags |= OZMO_SYM_LOCAL;
  // Thumb state only: the Thumb-function mark would give the symbol an odd value.
  s->target_flags = state == MAP_THUMB ? 1 : 0;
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
  if (!(frag->target.mode & 0x10)) report_internal_failure(__FILE__, __LINE__, "arm_handle_align");
  address_word bytes = frag->next->address - frag->address - frag->fixed_size;
  if (bytes > 63) bytes &= 63;
  char* p = frag->contents + frag->fixed_size;
  bool thumb = (frag->target.mode & 1) != 0;
  uint32_t selected = core_selected ? core_selection.core_low : 0;
  unsigned unit = thumb ? 2 : 4;
  address_word r = bytes & (unit - 1);
  address_word written = 0;
  if (r) {
    section_ref section = code_alignment_sections.count(frag) ? code_alignment_sections[frag] : nullptr;
    symbol_entry* last = frag->target.last_map;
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
      make_mapping_symbol_in(section, MAP_DATA, frag->fixed_size, frag);
      make_mapping_symbol_in(section, thumb ? MAP_THUMB : MAP_ARM, frag->fixed_size + r, frag);
    }
    written += r;
    bytes -= r;
  }
  if (thumb && (selected & FEAT_V6T2)) {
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
    arm_store_number(p + written, 0xbf00, 2);
  } else if (thumb) {
    arm_store_number(p + written, 0x46c0, 2);
  } else {
    arm_store_number(p + written, (selected & FEAT_V6K) ? 0xe320f000u : 0xe1a00000u, 4);
  }
  frag->fixed_size += written;
  frag->variable_size = unit;
}

static void enter_mapping_state_at(int state, size_t bytes_back) {
  section_ref seg = current_section;
  if (seg == absolute_section || seg == undefined_section || seg == register_section || seg == expression_section) return;
  if (seg->mapping_state == state) return;
  if (seg->mapping_state == MAP_UNDEFINED && (state == MAP_ARM || state == MAP_THUMB)) {
    frag_block* first = current_frag_chain ? current_frag_chain->first : nullptr;
    if (first && (first != current_frag || frag_current_offset() > 0)) make_mapping_symbol(MAP_DATA, 0, first);
  }
  seg->mapping_state = state;
  make_mapping_symbol(state, (value_word)(frag_current_offset() - bytes_back), current_frag);
}

void arm_enter_mapping_state(int state) {
  if (current_section->mapping_state == state) return;
  if (state == MAP_ARM) section_raise_alignment(current_section, 2);
  if (state == MAP_THUMB) section_raise_alignment(current_section, 1);
  if (current_section->mapping_state == MAP_UNDEFINED && state == MAP_DATA) return;
  enter_mapping_state_at(state, 0);
}

void arm_enter_mapping_state_data() {
  close_automatic_it_block();
  arm_enter_mapping_state(MAP_DATA);
}

void arm_frag_record_mode(frag_block* frag, size_t maximum) {
  if (!(frag->target.mode & 0x10)) frag->target.mode = (thumb_mode ? 1 : 0) | 0x10;
  if (frag->kind == fk_fill || frag->kind == fk_align || frag->kind == fk_align_test) {
    enter_mapping_state_at(MAP_DATA, maximum);
  } else if (frag->kind == fk_align_code) {
    code_alignment_sections[frag] = current_section;
    enter_mapping_state_at((frag->target.mode & 1) ? MAP_THUMB : MAP_ARM, maximum);
  }
}

// A mapping symbol that ends up where the next frag's own mapping symbol is,
// or at the very end of the section, describes nothing and goes.
static void check_mapping_symbols(section_ref section) {
  for (frag_block* f = section->first_frag; f; f = f->next) {
    symbol_entry* last = f->target.last_map;
    if (!last || !f->next) continue;
    address_word at = resolve_symbol_value(last);
    frag_block* n = f->next;
    if (at > n->address) report_internal_failure(__FILE__, __LINE__, "check_mapping_symbols");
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

// Type suffixes after a mnemonic or a register: .i8, .s16, .u32, .f32, .f,
// .d, .p8, .64 ...  Returns false with an error message when a suffix does
// not parse; the text is left after the last element read.
bool read_neon_type_suffix(char** text, arm_vector_type* type, unsigned limit, const char** error) {
  static char message[64];
  char* p = *text;
  *error = nullptr;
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

static const arm_opcode_entry* lookup_len(const char* s, size_t n) {
  return static_cast<const arm_opcode_entry*>(hash_get_len(opcode_hash, s, n));
}

static const arm_opcode_entry* opcode_lookup(char** text) {
  char* start = *text;
  if (!*start || *start == '.' || *start == ' ') return nullptr;
  char* end = start;
  while (*end && *end != '.' && *end != ' ') ++end;
  size_t len = (size_t)(end - start);
  if (len == 0) return nullptr;
  char* p = end;
  if (*p == '.') {
    if (unified_syntax && (p[1] == 'w' || p[1] == 'n') && (p[2] == 0 || p[2] == ' ' || p[2] == '.')) {
      inst.size_request = p[1] == 'w' ? 4 : 2;
      p += 2;
    }
    if (*p == '.' && parse_vector_type(&p) < 0) return nullptr;
  }
  if (*p && *p != ' ') return nullptr;
  *text = p;
  inst.condition = 14;
  std::string lower(start, len);
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  const arm_opcode_entry* row = lookup_len(lower.c_str(), len);
  const arm_opcode_entry* found = nullptr;
  if (row) {
    if (row->condition_tag >= 9) {
      int c = parse_condition_letters(lower.c_str() + (row->condition_tag - 9));
      if (c < 0) report_internal_failure(__FILE__, __LINE__, "opcode_lookup");
      inst.condition = c;
    }
    found = row;
  }
  if (!found && len > 2) {
    int c = parse_condition_letters(lower.c_str() + len - 2);
    row = c >= 0 ? lookup_len(lower.c_str(), len - 2) : nullptr;
    if (row) {
      switch (row->condition_tag) {
        case 0: case 1:
          if (thumb_mode) inst.condition = c;
          else if (c != 14) inst.error_text = "instruction cannot be conditional";
          found = row;
          break;
        case 2: case 3: case 7: inst.condition = c; found = row; break;
        case 4: case 5: case 8:
          if (unified_syntax) { inst.condition = c; found = row; }
          else return nullptr;
          break;
        default: break;
      }
    }
  }
  if (!found && len >= 6) {
    int c = parse_condition_letters(lower.c_str() + 3);
    if (c >= 0) {
      std::string without = lower.substr(0, 3) + lower.substr(5);
      row = lookup_len(without.c_str(), without.size());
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

void thumb_encode_svc();
static arm_encoder thumb_encode_svc_ref() { return thumb_encode_svc; }
static bool thumb_forced_state();
void thumb_encode_b();
static arm_encoder thumb_encode_b_ref() { return thumb_encode_b; }
void thumb_encode_it();
static arm_encoder thumb_encode_it_ref() { return thumb_encode_it; }

void thumb_finish_coprocessor_value();
bool it_state_step();
void it_state_advance();
void thumb_encode_bl();
void thumb_encode_blx();

// Whether the 32-bit Thumb form of a row is usable on a processor without
// Thumb-2 (BL and BLX, and rows whose features say so).
static bool wide_thumb_allowed_without_v6t2(const arm_opcode_entry* row) {
  if (row->thumb_encode == thumb_encode_bl || row->thumb_encode == thumb_encode_blx) return true;
  const arm_feature_set& f = *row->thumb_features;
  if (f.core_low & (FEAT_THUMB_MSR | FEAT_BARRIER | FEAT_DIV_THUMB)) return true;
  if (f.core_high & (FEAT_V8M | FEAT_ATOMICS | FEAT_V6T2_V8M | FEAT_V8M_MAIN)) return true;
  return false;
}

// A narrow Thumb instruction whose final width relaxation decides.
static void output_relaxable() {
  dwarf2_line_for_instruction(0);
  symbol_entry* sym = nullptr;
  offset_word off = 0;
  expression_value& e = inst.relocation.exp;
  if (e.op == eop_constant) off = e.add_number;
  else if (e.op == eop_symbol) { sym = e.add_symbol; off = e.add_number; }
  else sym = expression_to_symbol(&e);
  char* p = frag_close_variable(fk_machine_dependent, 4, 2, inst.relax_kind, sym, off, nullptr);
  arm_store_number(p, inst.value, 2);
}

static void output_instruction(const char* statement) {
  (void)statement;
  if (inst.insn_size == 0) return;
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes((size_t)inst.insn_size);
  if (thumb_mode) {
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
  if (inst.relocation.type >= 0)
    arm_insn_fixup_new(f, (address_word)(p - f->contents), inst.insn_size, &inst.relocation.exp,
                       inst.relocation.pc_relative != 0, inst.relocation.type);
  dwarf2_line_for_instruction(inst.insn_size);
}

void md_assemble(char* statement) {
  inst = arm_instruction{};
  inst.relocation.type = no_request;
  char* text = statement;
  const arm_opcode_entry* row = opcode_lookup(&text);
  if (!row) {
    if (!try_register_alias(statement)) report_error("bad instruction `%s'", statement);
    return;
  }
  current_row = row;
  if (thumb_mode) {
    arm_feature_set thumb_check = cpu_features;
    if (!(cpu_features.core_low & (FEAT_V6T2 | FEAT_V7 | FEAT_DIV_THUMB | FEAT_V8)) &&
        !(cpu_features.core_high & (FEAT_ATOMICS | FEAT_V6T2_V8M)))
      thumb_check.coprocessor &= ~0x7fec0000u;
    if (!row->thumb_features || !row->thumb_encode ||
        (!thumb_forced_state() && !features_overlap(thumb_check, *row->thumb_features))) {
      if (row->thumb_encode == thumb_encode_svc_ref())
        report_error("SVC is not permitted on this architecture");
      else
        report_error("selected processor does not support `%s' in Thumb mode", statement);
      return;
    }
    bool branch = row->thumb_encode == thumb_encode_b_ref();
    if ((implicit_it_mode & 2) && inst.condition != 14 && !branch && !thumb_explicit_it_open() &&
        (cpu_features.core_low & FEAT_V6T2) && row->thumb_encode != thumb_encode_it_ref())
      automatic_it_for_instruction(inst.condition);
    else if (!thumb_explicit_it_open())
      close_automatic_it_block();
    inst.value = row->thumb_value;
    inst.it_role = inst.condition != 14 ? 1 : 0;
    if (parse_operands(text, row->operand_codes, true)) {
      row->thumb_encode();
      if (row->thumb_encode == row->arm_encode && !inst.error_text) thumb_finish_coprocessor_value();
      if (!inst.error_text && inst.it_role != 5) it_state_step();
    }
    it_state_advance();
    if (!inst.error_text && !inst.relax_kind) {
      if (inst.value >= 0xe800 && inst.value < 0x10000 && (inst.value >> 11) >= 0x1d)
        report_internal_failure(__FILE__, __LINE__, "md_assemble");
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
    bool bx_fix = row->arm_encode && fix_v4bx && strcmp(row->mnemonic, "bx") == 0;
    if (!bx_fix && (!row->arm_features || !features_overlap(cpu_features, *row->arm_features))) {
      report_error("selected processor does not support `%s' in ARM mode", statement);
      return;
    }
    if (inst.size_request) {
      report_error("width suffixes are invalid in ARM mode -- `%s'", statement);
      return;
    }
    int cond = row->condition_tag == 1 ? 0xf : inst.condition;
    inst.value = row->arm_value | (uint32_t)cond << 28;
    inst.insn_size = 4;
    if (parse_operands(text, row->operand_codes, false)) row->arm_encode();
    if (!inst.error_text) features_add(&arm_features_used, *row->arm_features);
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
  arm_enter_mapping_state(thumb_mode ? MAP_THUMB : MAP_ARM);
  if (inst.relax_kind) {
    output_relaxable();
    return;
  }
  output_instruction(statement);
}

void arm_forget_last_label() { last_label_seen = nullptr; }

static bool label_is_thumb_function;

void arm_on_label(symbol_entry* symbol) {
  last_label_seen = symbol;
  close_automatic_it_block();
  if (thumb_mode) symbol->target_flags |= 1;
  if (label_is_thumb_function && strncmp(sym_name(symbol), ".L", 2) != 0 && section_is_code(current_section)) {
    symbol->target_flags |= 4;
    label_is_thumb_function = false;
  }
  dwarf2_line_for_label(symbol);
}

bool arm_thumb_data_marker(const char*) { return false; }
const char* arm_strip_data_suffix(const char* name) { return name; }
bool arm_label_without_colon(const char*) { return true; }
int arm_warn_symbol_like_mnemonic(const char*) { return 0; }
void arm_end_of_file() { literal_pools_dump_all(); }
void arm_unknown_operand(expression_value*) {}
bool arm_keep_thumb_difference(expression_value*, int, expression_value*) { return false; }

// ------------------------------------------------------------ literal pools

struct literal_pool {
  section_ref section;
  int subsection;
  symbol_entry* label;
  std::vector<expression_value> entries;
  std::vector<int> sizes;
};

static std::vector<literal_pool> pools;
static unsigned pool_serial;

static literal_pool* current_pool(bool create) {
  for (auto& p : pools)
    if (p.section == current_section && p.subsection == current_subsection) return &p;
  if (!create) return nullptr;
  pools.push_back({current_section, current_subsection, nullptr, {}, {}});
  return &pools.back();
}

bool literal_pool_add(expression_value* e, int size, expression_value* out_label) {
  literal_pool* p = current_pool(true);
  if (!p->label) {
    char name[32];
    snprintf(name, sizeof name, ".L\001lit%u", pool_serial++);
    p->label = symbol_create(name, undefined_section, 0, &zero_address_frag);
  }
  size_t offset = 0, i = 0;
  for (; i < p->entries.size(); ++i) {
    const expression_value& x = p->entries[i];
    if (p->sizes[i] == size && x.op == e->op && x.add_number == e->add_number && x.add_symbol == e->add_symbol &&
        x.op_symbol == e->op_symbol && (e->op == eop_constant || e->op == eop_symbol))
      break;
    offset += (size_t)p->sizes[i];
  }
  if (i == p->entries.size()) {
    if (size == 8 && offset % 8) {
      // Keep doublewords aligned: pad with a zero word.
      expression_value zero;
      zero.op = eop_constant;
      zero.add_number = 0;
      p->entries.push_back(zero);
      p->sizes.push_back(4);
      offset += 4;
    }
    p->entries.push_back(*e);
    p->sizes.push_back(size);
  }
  out_label->op = eop_symbol;
  out_label->add_symbol = p->label;
  out_label->add_number = (offset_word)offset;
  out_label->op_symbol = nullptr;
  return true;
}

static void dump_pool(literal_pool* p) {
  if (!p->label || p->entries.empty()) return;
  arm_enter_mapping_state(MAP_DATA);
  bool has_double = false;
  for (int s : p->sizes) has_double |= s == 8;
  frag_pad_to_alignment(has_double ? 3 : 2, 0, 0);
  section_raise_alignment(current_section, has_double ? 3 : 2);
  S_SET_SEGMENT(p->label, current_section);
  sym_set_value(p->label, frag_current_offset());
  sym_set_frag(p->label, current_frag);
  symbol_table_insert(p->label);
  for (size_t i = 0; i < p->entries.size(); ++i) {
    expression_value e = p->entries[i];
    if (p->sizes[i] == 8 && e.op == eop_constant) {
      char* b = frag_reserve_bytes(8);
      value_word v = (value_word)e.add_number;
      arm_store_number(b, v & 0xffffffffu, 4);
      arm_store_number(b + 4, (value_word)((uint64_t)v >> 32) & 0xffffffffu, 4);
    } else {
      emit_expression(&e, (unsigned)p->sizes[i]);
    }
  }
  p->entries.clear();
  p->sizes.clear();
  p->label = nullptr;
}

void s_arm_ltorg(int) {
  literal_pool* p = current_pool(false);
  if (p) dump_pool(p);
  demand_empty_rest_of_line();
}

void literal_pools_dump_all() {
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

static void s_arm_ignored(int) { ignore_rest_of_line(); }

static void select_instruction_set(int width) {
  if (width == 16) {
    if (!thumb_mode && !(cpu_features.core_low & FEAT_V4T)) report_error("selected processor does not support THUMB opcodes");
    thumb_mode = true;
    section_raise_alignment(current_section, 1);
  } else if (width == 32) {
    if (thumb_mode && !(cpu_features.core_low & FEAT_V1)) report_error("selected processor does not support ARM opcodes");
    if (thumb_mode) frag_pad_to_alignment(2, 0, 0);
    thumb_mode = false;
    thumb_forced = false;
    section_raise_alignment(current_section, 1);
  } else {
    report_error("invalid instruction size selected (%d)", width);
  }
}

static void s_arm_code(int width) {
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
    report_warning("unrecognized syntax mode \"%s\"", name);
    put_back_name_end(c);
    ignore_rest_of_line();
    return;
  }
  put_back_name_end(c);
  demand_empty_rest_of_line();
}

static std::string read_word() {
  skip_blanks();
  char* w = input_pointer;
  while (*input_pointer && !is_end_of_statement(*input_pointer) && !is_blank(*input_pointer)) ++input_pointer;
  return std::string(w, input_pointer);
}

// .fpu, .cpu and .arch: look the name up in its table and make its
// features the selection.
template <size_t n>
static void select_named(const named_features (&table)[n], const char* unknown,
                         arm_feature_set* selection, bool* selected) {
  std::string name = read_word();
  const named_features* f = find_named(table, n, name.c_str());
  if (!f) {
    report_error(unknown, name.c_str());
    ignore_rest_of_line();
    return;
  }
  *selection = f->features;
  *selected = true;
  recompute_features();
  demand_empty_rest_of_line();
}

static void s_arm_fpu(int) {
  select_named(fpu_table, "unknown floating point format `%s'\n", &fpu_selection, &fpu_selected);
}

static void s_arm_cpu(int) { select_named(cpu_table, "unknown cpu `%s'", &core_selection, &core_selected); }

static void s_arm_arch(int) {
  select_named(arch_table, "unknown architecture `%s'\n", &core_selection, &core_selected);
}

static bool attributes_set_explicitly[71];

static void s_arm_eabi_attribute(int) {
  int tag = obj_elf_vendor_attribute(0);
  if (tag >= 0 && tag < 71) attributes_set_explicitly[tag] = true;
}

static void s_arm_inst(int width) {
  skip_blanks();
  arm_enter_mapping_state(thumb_mode ? MAP_THUMB : MAP_ARM);
  do {
    expression_value e;
    expression(&e);
    if (e.op != eop_constant) {
      report_error("constant expression required");
      ignore_rest_of_line();
      return;
    }
    int size = width ? width : thumb_mode ? (e.add_number > 0xffff ? 4 : 2) : 4;
    char* p = frag_reserve_bytes((size_t)size);
    if (thumb_mode && size == 4) {
      arm_store_number(p, (value_word)e.add_number >> 16, 2);
      arm_store_number(p + 2, (value_word)e.add_number & 0xffff, 2);
    } else {
      arm_store_number(p, (value_word)e.add_number, size);
    }
  } while (*input_pointer++ == ',');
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
  do {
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
      input_pointer = &joined[0];
      buffer_end = input_pointer + joined.size();
      expression(&e);
      buffer_end = saved_end;
      input_pointer = comma;
      frag_block* f = current_frag;
      char* p = frag_reserve_bytes((size_t)size);
      memset(p, 0, (size_t)size);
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
  arm_store_number(p, flag ? 0x80000000u : 0, 4);
  fixup_create_from_expression(f, (address_word)(p - f->contents), 4, &e, true, OZMO_RELOC_ARM_PREL31);
  demand_empty_rest_of_line();
}

// .thumb_set name, expression: .set that marks the symbol a Thumb function.
static void s_thumb_set(int) {
  char* name;
  char c = read_name_in_place(&name);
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
  sym->target_flags |= 1 | 4;
}

// .arch_extension name / nofoo: adds or removes an extension's features.
static void s_arm_arch_extension(int) {
  std::string name = read_word();
  static const struct { const char* name; arm_feature_set add; } extensions[] = {
      {"idiv", {FEAT_DIV_ARM | FEAT_DIV_THUMB, 0, 0}}, {"sec", {FEAT_SEC, 0, 0}}, {"mp", {FEAT_MP, 0, 0}},
      {"virt", {FEAT_VIRT, 0, 0}}, {"crc", {0, 0, COP_CRC}}, {"crypto", {0, 0, COP_CRYPTO}},
      {"simd", {0, 0, COP_NEON_V8}}, {"fp", {0, 0, COP_VFP_V8}}, {"os", {FEAT_OS, 0, 0}},
      {"pan", {0, FEAT_PAN, 0}}, {"ras", {0, FEAT_RAS, 0}}, {"dsp", {FEAT_DSP_THUMB | FEAT_V5E | FEAT_V5EXP, 0, 0}},
  };
  bool remove = name.compare(0, 2, "no") == 0;
  std::string base = remove ? name.substr(2) : name;
  for (const auto& e : extensions)
    if (base == e.name) {
      if (remove) {
        core_selection.core_low &= ~e.add.core_low;
        core_selection.core_high &= ~e.add.core_high;
        core_selection.coprocessor &= ~e.add.coprocessor;
      } else {
        features_add(&core_selection, e.add);
      }
      recompute_features();
      demand_empty_rest_of_line();
      return;
    }
  report_error("unknown architecture extension `%s'\n", name.c_str());
  ignore_rest_of_line();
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

// .object_arch name: the architecture recorded in Tag_CPU_arch.
static const arm_feature_set* object_arch;
static void s_arm_object_arch(int) {
  std::string name = read_word();
  const named_features* f = find_named(arch_table, sizeof arch_table / sizeof arch_table[0], name.c_str());
  if (!f) {
    report_error("unknown architecture `%s'\n", name.c_str());
    ignore_rest_of_line();
    return;
  }
  object_arch = &f->features;
  demand_empty_rest_of_line();
}

static bool thumb_forced_state() { return thumb_forced && thumb_mode; }

static void s_thumb_func(int) {
  select_instruction_set(16);
  demand_empty_rest_of_line();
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

const pseudo_op_entry md_pseudo_table[] = {
    {"req", s_arm_ignored, 0},
    {"dn", s_arm_ignored, 0},
    {"qn", s_arm_ignored, 0},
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
    {"tlsdescseq", s_arm_ignored, 0},
    {"extend", float_cons, 'x'},
    {"ldouble", float_cons, 'x'},
    {"packed", float_cons, 'p'},
    {"ref", s_arm_ignored, 0},
    {"def", s_arm_ignored, 0},
    {"asmfunc", s_arm_ignored, 0},
    {"endasmfunc", s_arm_ignored, 0},
    {nullptr, nullptr, 0},
};

// ------------------------------------------------------------ core hooks

symbol_entry* arm_make_got_symbol(const char* name) {
  static symbol_entry* got;
  if (strcmp(name, "_GLOBAL_OFFSET_TABLE_") != 0) return nullptr;
  if (!got) {
    if (symbol_lookup_exact(name)) report_error("GOT already in the symbol table");
    got = symbol_new(name, undefined_section, 0, &zero_address_frag);
  }
  return got;
}

void arm_copy_symbol_flags(symbol_entry* to, symbol_entry* from) { to->target_flags = from->target_flags; }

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
  littlenum words[6];
  char* end = float_text_to_words(input_pointer, letter, words);
  if (end) input_pointer = end;
  *size = pieces * 2;
  if (target_big_endian) {
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[i], 2);
  } else {
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[pieces - 1 - i], 2);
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
bool arm_eabi_v4_or_later() { return true; }

void arm_link_exidx_to_text() {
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
  if (r >= 0 && *p == 0) return r;
  if (n.size() >= 2 && (n[0] == 's' || n[0] == 'd') && isdigit((unsigned char)n[1])) {
    char* end;
    long v = strtol(n.c_str() + 1, &end, 10);
    if (*end) return -1;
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
    if (ozmo_is_arm_special_symbol_name(s->name, OZMO_ARM_SPECIAL_SYM_TYPE_ANY)) continue;
    if ((s->target_flags & 4) || sym_is_function(s)) s->target_flags |= 4;
  }
  for (section_info* s : section_list) check_mapping_symbols(s);
  elf_build_group_sections();
}

// Tag_CPU_arch by the feature set of each architecture version, in search order.
static const struct { int value; uint32_t core_low, core_high; } cpu_arch_rows[] = {
    {0, 0x1, 0}, {0, 0x3, 0}, {0, 0x7, 0}, {0, 0xf, 0}, {0, 0x1f, 0}, {1, 0x2f, 0}, {1, 0x3f, 0},
    {2, 0x2000006f, 0}, {2, 0x2000007f, 0}, {3, 0xaf, 0}, {3, 0xbf, 0}, {3, 0x200001ef, 0}, {3, 0x200001ff, 0},
    {4, 0x200003ff, 0}, {4, 0x200007ff, 0}, {5, 0x20000fff, 0}, {6, 0x20001fff, 0}, {7, 0x30003fff, 0},
    {9, 0x20003fff, 0}, {8, 0x26049fff, 0x10}, {8, 0x2604bfff, 0x10}, {8, 0x36049fff, 0x10}, {8, 0x3604bfff, 0x10},
    {11, 0x038035c0, 0}, {12, 0x238035c0, 0}, {10, 0x2308b5c0, 0x10}, {10, 0x271cbfff, 0x10},
    {10, 0x272dbfff, 0x10}, {10, 0x23c9b5c0, 0x10}, {10, 0xff1dbfff, 0x10},
    // ARMv8-A: the first set with the ARMv8 instructions.
    {14, 0xffffffffu, 0x10},
};

static void set_attribute(unsigned tag, unsigned value) {
  if (tag < 71 && attributes_set_explicitly[tag]) return;
  ozmo_elf_add_obj_attr_int(output_object, 0, tag, value);
}

// The public build attributes from what was selected and what was used.
static void aeabi_set_public_attributes() {
  arm_feature_set selected = core_selected ? core_selection : arm_feature_set{0, 0, 0};
  bool arm_used = arm_features_used.core_low || arm_features_used.core_high || arm_features_used.coprocessor;
  bool thumb_used = thumb_features_used.core_low || thumb_features_used.core_high || thumb_features_used.coprocessor;
  if (!core_selected) {
    selected = arm_features_used;
    features_add(&selected, thumb_features_used);
    if (arm_used) selected.core_low |= FEAT_V1;
    if (thumb_used) selected.core_low |= FEAT_V4T;
  }
  arm_feature_set working = selected;
  working.coprocessor |= fpu_selected ? fpu_selection.coprocessor : 0;
  if (object_arch) {
    working.core_low = object_arch->core_low;
    working.core_high = object_arch->core_high;
  }
  bool any = working.core_low == 0xffffffffu && working.core_high == 0xffffffffu;
  int arch = -1;
  if (any) {
    arch = 14;
  } else {
    for (const auto& r : cpu_arch_rows)
      if (r.core_low == working.core_low && r.core_high == (working.core_high & 0x10)) { arch = r.value; break; }
    if (arch < 0)
      for (const auto& r : cpu_arch_rows)
        if ((working.core_low & ~r.core_low) == 0 && (working.core_high & 0x10 & ~r.core_high) == 0) { arch = r.value; break; }
  }
  if (arch < 0 && (working.core_low || working.core_high)) {
    report_error("no architecture contains all the instructions used\n");
  } else if (arch >= 0 && (working.core_low || working.core_high)) {
    set_attribute(6, (unsigned)arch);
    uint32_t c = any ? FEAT_V7A : working.core_low;
    if ((c & (FEAT_V7A | FEAT_V8)) || arch == 14) set_attribute(7, 'A');
    else if (c & FEAT_V7R) set_attribute(7, 'R');
    else if (c & (FEAT_V7M | FEAT_V6M)) set_attribute(7, 'M');
  }
  bool empty = !working.core_low && !working.core_high;
  if ((working.core_low & FEAT_V1) || empty) set_attribute(8, 1);
  if ((working.core_low & FEAT_V4T) || empty) {
    bool t2 = (working.core_low & (FEAT_V6T2 | FEAT_V7 | FEAT_DIV_THUMB | FEAT_V8)) ||
              (working.core_high & (FEAT_ATOMICS | FEAT_V6T2_V8M));
    set_attribute(9, (working.core_high & (FEAT_V8M | FEAT_V8M_MAIN)) && !(working.core_low & FEAT_V8) ? 3 : t2 ? 2 : 1);
  }
  uint32_t cop = working.coprocessor;
  if (!fpu_selected) {
    cop = arm_features_used.coprocessor | thumb_features_used.coprocessor;
  }
  unsigned fp = 0;
  bool hp_optional = false;
  if (cop & COP_VFP_V8_SP) fp = (cop & COP_VFP_D32) ? 7 : 8;
  else if (cop & COP_VFP_FMA) fp = (cop & COP_VFP_D32) ? 5 : 6;
  else if (cop & COP_VFP_D32) { fp = 3; hp_optional = true; }
  else if (cop & COP_VFP_V3XD) { fp = 4; hp_optional = true; }
  else if (cop & COP_VFP_V2) fp = 2;
  else if (cop & (COP_VFP_V1 | COP_VFP_V1XD)) fp = 1;
  if (fp) set_attribute(10, fp);
  if ((cop & COP_VFP_V1XD) && !(cop & COP_VFP_V1)) set_attribute(27, 1);
  if (cop & COP_NEON_RDMA) set_attribute(12, 4);
  else if (cop & COP_NEON_V8) set_attribute(12, 3);
  else if (cop & COP_NEON_V1) {
    set_attribute(12, (cop & COP_NEON_FMA) ? 2 : 1);
    hp_optional = true;
  }
  if ((cop & COP_VFP_FP16) && hp_optional) set_attribute(36, 1);
  if (!any) {
    if (working.core_low & FEAT_MP) set_attribute(42, 1);
    unsigned virt = ((working.core_low & FEAT_SEC) ? 1 : 0) | ((working.core_low & FEAT_VIRT) ? 2 : 0);
    if (virt) set_attribute(68, virt);
    if (!(working.core_low & FEAT_V8) && (working.core_low & FEAT_DIV_ARM)) set_attribute(44, 2);
  }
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
