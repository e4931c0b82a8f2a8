// The ARM back end as the core sees it: syntax characters, the target's
// directive rows and every hook the core calls.
//
// Instruction encoding, the ARM-specific directives, mapping symbols,
// literal pools, unwind tables, build attributes and the instruction
// fix-ups are not here yet: their rows and hooks keep the shape the core
// expects and do the least that keeps data and directives working.
#include <getopt.h>

#include <cctype>
#include <cstring>

#include "../kesh.h"
#include "elf/elf.h"

// Supplies the ARM target's answers to a generic assembler core: lexical tables, command-line
// options, directive handlers and callbacks. Control enters through md_pseudo_table for directives
// and through the hooks for everything else. Data directives write bytes into the current frag and
// queue fix-ups; later md_apply_fix patches those bytes, and arm_make_output_reloc turns a fix-up
// into an object-file relocation. The shared state is target_big_endian, set by options and read
// whenever multi-byte values are stored, so it has to be settled before the first data is emitted.
const char arm_comment_chars[] = "@";
// A '#' starts a comment only as the first thing on a line; elsewhere it has to survive as an
// operand character, because ARM immediates are written as #4.
const char arm_line_comment_chars[] = "#";
const char arm_line_separator_chars[] = ";";
// Characters kept as operand text: '#' for immediates, brackets for addresses such as [r1], braces
// for register lists such as {r0, r1}.
const char arm_extra_symbol_chars[] = "#[]{}";
const char arm_float_exponent_letters[] = "rRsSfFdDxXeEpP";
// Little-endian unless -EB is given. Besides stored values it also selects the name returned by
// arm_output_format_name, so data and object format follow the same switch.
bool target_big_endian = false;

// In getopt notation the colon makes -m take an argument, while -k takes none.
const char arm_short_options[] = "m:k";
// Numbering starts at 512, beyond the range of a character, so a long option can't collide with a
// short option letter in the switch of arm_handle_option.
enum { OPTION_EB = 512, OPTION_EL, OPTION_FIX_V4BX };
const struct option arm_long_options[] = {
    {"EB", no_argument, nullptr, OPTION_EB},
    {"EL", no_argument, nullptr, OPTION_EL},
    {"fix-v4bx", no_argument, nullptr, OPTION_FIX_V4BX},
};
// The array has no terminating row, so this count must change together with the rows above.
const int arm_long_option_count = 3;

// Returns 1 when the option is accepted and 0 when it is not one of ours. The text after -m is
// accepted without being examined, and -k and --fix-v4bx change no state.
int arm_handle_option(int c, const char* arg) {
  switch (c) {
    case OPTION_EB: target_big_endian = true; return 1;
    case OPTION_EL: target_big_endian = false; return 1;
    case OPTION_FIX_V4BX: return 1;
    case 'k': return 1;
    case 'm': return arg != nullptr;
    default: return 0;
  }
}

void arm_print_option_help(FILE* stream) {
  fprintf(stream, " ARM-specific assembler options:\n");
  fprintf(stream, "  -EB                     assemble code for a big-endian cpu\n");
  fprintf(stream, "  -EL                     assemble code for a little-endian cpu\n");
  fprintf(stream, "  --fix-v4bx              Allow BX in ARMv4 code\n");
}

static void s_arm_ignored(int) { ignore_rest_of_line(); }

static void s_arm_even(int) {
  // The alignment is a power of two, so 1 means a 2-byte boundary.
  if (!need_pass_2) frag_pad_to_alignment(1, 0, 0);
  section_raise_alignment(now_seg, 1);
  demand_empty_rest_of_line();
}

static void s_arm_bss(int) {
  // Must run before the switch, while the section being left is still the current one.
  elf_remember_previous_section();
  switch_to_subsection(bss_section, 0);
  demand_empty_rest_of_line();
  arm_link_exidx_to_text();
}

static bool unified_syntax;
static void s_arm_syntax(int) {
  char* name;
  char c = read_name_in_place(&name);
  if (strcasecmp(name, "unified") == 0)
    unified_syntax = true;
  else if (strcasecmp(name, "divided") == 0)
    unified_syntax = false;
  else {
    // The name is still terminated in place here; it has to be printed before put_back_name_end
    // restores the character that followed it.
    report_warning("unrecognized syntax mode \"%s\"", name);
    put_back_name_end(c);
    ignore_rest_of_line();
    return;
  }
  put_back_name_end(c);
  demand_empty_rest_of_line();
}

// Relocation suffixes after a data expression: "(got)", "(tlsldo)" ...
static const struct {
  const char* word;
  int code;  // -1: no request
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

// Reads "(word)" at the input: 0 when none follows, 1 with *code set, -1 for an unknown word.
static int read_reloc_suffix(int* code, bool* is_plt) {
  // The input pointer moves only on a match, where it ends up just past the closing parenthesis.
  // On 0 or -1 the caller still sees the parenthesis.
  if (*input_pointer != '(') return 0;
  char* p = input_pointer + 1;
  char* w = p;
  while (isalnum((unsigned char)*p) || *p == '_') ++p;
  // Only letters, digits and underscores may stand between the parentheses, so a blank inside, as
  // in "( got)", makes the suffix unknown.
  if (*p != ')') return -1;
  std::string word(w, p);
  std::string upper = word;
  for (char& c : upper) c = (char)toupper((unsigned char)c);
  for (const auto& r : reloc_suffixes) {
    std::string u = r.word;
    for (char& c : u) c = (char)toupper((unsigned char)c);
    // A word matches in all lower or all upper case, not mixed: "got" and "GOT" are found, "Got"
    // is not.
    if (word == r.word || word == u) {
      *code = r.code;
      *is_plt = strcmp(r.word, "plt") == 0;
      input_pointer = p + 1;
      return 1;
    }
  }
  return -1;
}

// Handles .word and .long, with the element size coming from the directive row. Each
// comma-separated operand is either a plain expression, passed to emit_expression, or a symbol
// with a relocation suffix, which gets zeroed bytes and a fix-up carrying that relocation.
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
    // A suffix is considered only when the expression so far is a bare symbol; after a constant or
    // a compound expression the parenthesis is left for the end-of-statement check to meet.
    if (e.op == O_symbol && *input_pointer == '(') {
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
        howto = ozmo_reloc_type_lookup(stdoutput, (ozmo_reloc_code)code);
        reloc_size = howto ? (int)ozmo_get_reloc_size(howto) : 0;
      }
      // The relocated field must fit in the element, since the fix-up is placed inside the bytes
      // reserved for it.
      if (reloc_size > size) {
        report_error("%s relocations do not fit in %d bytes", howto ? howto->name : "", size);
        ignore_rest_of_line();
        return;
      }
      // Read the expression again with the suffix taken out of the text.
      std::string joined(start, suffix_start);
      // For "foo(got)+4, bar" the text before the suffix, "foo", is joined with what follows up to
      // the comma, "+4", so that "foo+4" is parsed as one expression and the offset reaches the
      // fix-up.
      char* rest = input_pointer;
      char* end = find_end_of_statement(rest, false, false);
      char* comma = rest;
      while (comma < end && *comma != ',') ++comma;
      joined.append(rest, comma);
      // The newline gives the parser a statement end inside the temporary text.
      joined += '\n';
      // The parser works on global pointers, so they are aimed at the local string for one call
      // and must be restored before that string goes away.
      char* saved = input_pointer;
      char* saved_end = buffer_end;
      input_pointer = &joined[0];
      buffer_end = input_pointer + joined.size();
      expression(&e);
      input_pointer = saved;
      buffer_end = saved_end;
      // Parsing resumes at the comma or the statement end, because the tail of this operand has
      // already been consumed through the joined copy.
      input_pointer = comma;
      frag_block* f = frag_now;
      char* p = frag_more((size_t)size);
      memset(p, 0, (size_t)size);
      // The field is set against the end of the element; when a 4-byte relocation fills a 4-byte
      // element the extra offset is 0.
      fixup_create_from_expression(f, (addressT)(p - f->contents) + size - reloc_size, reloc_size, &e, false, code);
    } else {
      emit_expression(&e, (unsigned)size);
    }
  } while (*input_pointer++ == ',');
  // The loop condition steps past the character it tests even when that is not a comma, so back up
  // to let the end-of-statement check see it.
  --input_pointer;
  demand_empty_rest_of_line();
}

// Emits one word from "flag, expression": the flag becomes bit 31 and the expression a 31-bit
// place-relative value in the bits below.
static void s_arm_rel31(int) {
  offsetT flag = parse_constant_expression();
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
  frag_block* f = frag_now;
  char* p = frag_more(4);
  // The flag is stored first and the rest filled in later: md_apply_fix reads this word back and
  // keeps its top bit. With flag 1 the bytes hold 0x80000000 until then.
  arm_store_number(p, flag ? 0x80000000u : 0, 4);
  fixup_create_from_expression(f, (addressT)(p - f->contents), 4, &e, true, OZMO_RELOC_ARM_PREL31);
  demand_empty_rest_of_line();
}

// Each row gives a directive name, its handler and the integer passed to that handler, such as the
// 4-byte size for "word". Rows using s_arm_ignored accept the directive and drop its operands. The
// null row ends the table and must stay last.
const pseudo_op_entry md_pseudo_table[] = {
    {"req", s_arm_ignored, 0},
    {"dn", s_arm_ignored, 0},
    {"qn", s_arm_ignored, 0},
    {"unreq", s_arm_ignored, 0},
    {"bss", s_arm_bss, 0},
    {"align", s_align_ptwo, 2},
    {"arm", s_arm_ignored, 0},
    {"thumb", s_arm_ignored, 0},
    {"code", s_arm_ignored, 0},
    {"force_thumb", s_arm_ignored, 0},
    {"thumb_func", s_arm_ignored, 0},
    {"thumb_set", s_arm_ignored, 0},
    {"even", s_arm_even, 0},
    {"ltorg", s_arm_ignored, 0},
    {"pool", s_arm_ignored, 0},
    {"syntax", s_arm_syntax, 0},
    {"cpu", s_arm_ignored, 0},
    {"arch", s_arm_ignored, 0},
    {"object_arch", s_arm_ignored, 0},
    {"fpu", s_arm_ignored, 0},
    {"arch_extension", s_arm_ignored, 0},
    {"word", s_arm_word, 4},
    {"long", s_arm_word, 4},
    {"inst.n", s_arm_ignored, 2},
    {"inst.w", s_arm_ignored, 4},
    {"inst", s_arm_ignored, 0},
    {"rel31", s_arm_rel31, 0},
    {"fnstart", s_arm_ignored, 0},
    {"fnend", s_arm_ignored, 0},
    {"cantunwind", s_arm_ignored, 0},
    {"personality", s_arm_ignored, 0},
    {"personalityindex", s_arm_ignored, 0},
    {"handlerdata", s_arm_ignored, 0},
    {"save", s_arm_ignored, 0},
    {"vsave", s_arm_ignored, 1},
    {"movsp", s_arm_ignored, 0},
    {"pad", s_arm_ignored, 0},
    {"setfp", s_arm_ignored, 0},
    {"unwind_raw", s_arm_ignored, 0},
    {"eabi_attribute", s_arm_ignored, 0},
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

void md_begin() {}

void md_assemble(char* statement) { report_error("bad instruction `%s'", statement); }

void arm_forget_last_label() {}
void arm_on_label(symbol_entry* symbol) { dwarf2_line_for_label(symbol); }
bool arm_thumb_data_marker(const char*) { return false; }
const char* arm_strip_data_suffix(const char* name) { return name; }
bool arm_label_without_colon(const char*) { return true; }
int arm_warn_symbol_like_mnemonic(const char*) { return 0; }
void arm_end_of_file() {}
void arm_unknown_operand(expression_value*) {}
bool arm_keep_thumb_difference(expression_value*, int, expression_value*) { return false; }

// Creates the global offset table symbol on the first request and hands back the same entry
// afterwards; any other name yields null. It starts out undefined.
symbol_entry* arm_make_got_symbol(const char* name) {
  static symbol_entry* got;
  if (strcmp(name, "_GLOBAL_OFFSET_TABLE_") != 0) return nullptr;
  if (!got) {
    // Checked before symbol_new, since afterwards the lookup could find the new entry itself.
    if (symbol_lookup_exact(name)) report_error("GOT already in the symbol table");
    got = symbol_new(name, undefined_section, 0, &zero_address_frag);
  }
  return got;
}

void arm_copy_symbol_flags(symbol_entry* to, symbol_entry* from) { to->target_flags = from->target_flags; }

// Converts the constant at the input pointer to target bytes. Returns null on success or an error
// message, with the size set to 0, for an unknown letter. The piece counts are 16-bit units, so
// 'd' gives 4 pieces and 8 bytes, while 'x' and 'p' give 5 pieces and 10 bytes.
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
  // A null end leaves the input pointer where it was.
  if (end) input_pointer = end;
  *size = pieces * 2;
  if (target_big_endian) {
    // Big-endian keeps the order of the words; the other branch reverses it as well as the bytes
    // in each word. The words 3FF0 0000 0000 0000 of the double 1.0 then end in the bytes F0 3F.
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[i], 2);
  } else {
    // The default floating-point unit stores words in pure little-endian order.
    for (int i = 0; i < pieces; ++i) arm_store_number(buffer + 2 * i, words[pieces - 1 - i], 2);
  }
  return nullptr;
}

// Stores the value in n bytes of the target's order: 0x11223344 in 4 bytes becomes 44 33 22 11 by
// default and 11 22 33 44 after -EB.
void arm_store_number(char* buffer, valueT value, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buffer, value, n);
  else
    number_to_chars_littleendian(buffer, value, n);
}

void arm_frag_record_mode(frag_block*, size_t) {}
addressT arm_round_section_size(segT, addressT size) { return size; }
bool arm_eabi_v4_or_later() { return true; }

void arm_link_exidx_to_text() {
  // An index table section is tied to the code it describes. An existing link is kept, so repeated
  // calls do no harm.
  if (now_seg->sh_type == elf::SHT_ARM_EXIDX && !now_seg->link) now_seg->link = text_section;
}

int arm_section_type_by_name(const char* word, size_t length) {
  // The length is compared first, so longer words that merely begin with "exidx" are refused.
  if (length == 5 && strncmp(word, "exidx", 5) == 0) return (int)elf::SHT_ARM_EXIDX;
  return -1;
}

// Register 13 is sp in the numbering of arm_register_to_dwarf_number: on entry the frame address
// is sp plus 0.
void arm_cfi_initial_instructions() { cfi_record_def_cfa(13, 0); }

// Maps a register name, in either case, to its DWARF number, or -1. Aliases are tried first, so
// "sp", "sl" and "sb" never reach the numbered 's' form.
int arm_register_to_dwarf_number(const char* name) {
  static const char* const special[] = {"sp", "lr", "pc", "fp", "ip", "sl", "sb"};
  static const int special_numbers[] = {13, 14, 15, 11, 12, 10, 9};
  std::string n = name;
  for (char& c : n) c = (char)tolower((unsigned char)c);
  for (int i = 0; i < 7; ++i)
    if (n == special[i]) return special_numbers[i];
  // Requiring a digit right after the letter keeps strtol from accepting a sign or blanks, as in
  // "r-1".
  if (n.size() >= 2 && (n[0] == 'r' || n[0] == 's' || n[0] == 'd') && isdigit((unsigned char)n[1])) {
    char* end;
    long v = strtol(n.c_str() + 1, &end, 10);
    // Trailing text such as "r1x" is refused.
    if (*end) return -1;
    if (n[0] == 'r' && v <= 15) return (int)v;
    // The banks have separate bases: "s3" gives 67 and "d8" gives 264, while "r16" falls through
    // to -1.
    if (n[0] == 's' && v <= 31) return 64 + (int)v;
    if (n[0] == 'd' && v <= 31) return 256 + (int)v;
  }
  return -1;
}

const char* arm_output_format_name() { return target_big_endian ? "elf32-bigarm" : "elf32-littlearm"; }

bool arm_finalize_symbol(symbol_entry* symbol) { return elf_finalize_symbol(symbol); }
void arm_finish_symbol_table() { elf_build_group_sections(); }
void arm_after_relaxation() {}
void arm_end_of_assembly() {}
int arm_attribute_tag_by_name(const char*) { return -1; }
void arm_enter_mapping_state_data() {}

// Picks the plain data relocation for a field width in bytes; other widths, such as 3, have none
// and yield the unused code.
int arm_default_reloc(unsigned size) {
  switch (size) {
    case 1: return OZMO_RELOC_8;
    case 2: return OZMO_RELOC_16;
    case 4: return OZMO_RELOC_32;
    case 8: return OZMO_RELOC_64;
    default: return OZMO_RELOC_UNUSED;
  }
}

addressT arm_pc_relative_base(fixup_entry* fix, segT section) {
  // With a symbol from another section no place is subtracted. While a symbol remains,
  // md_apply_fix rebuilds its value from the fix-up's offset.
  if (fix->add_symbol && sym_section(fix->add_symbol) != section) return 0;
  return fix->frag->address + fix->where;
}

bool arm_must_keep_reloc(fixup_entry* fix) { return fixup_must_stay_reloc(fix); }
bool arm_fixup_may_use_section_symbol(fixup_entry*) { return true; }
bool arm_resolve_local_branch(fixup_entry*, segT) { return false; }

// Data fix-ups: the value goes into the bytes, which for the object's
// relocations without explicit addends is also where the addend lives.
void md_apply_fix(fixup_entry* fix, valueT* value, segT section) {
  char* p = fix->frag->contents + fix->where;
  valueT v = *value;
  if (fix->add_symbol && fix->pcrel) {
    addressT place = fix->frag->address + fix->where;
    addressT dot = (fix->dot_frag ? fix->dot_frag->address : 0) + fix->dot_value;
    // The linker subtracts the address of the field, but the expression may have meant another
    // location. With the field at 0x14, dot at 0x10 and offset 0, the addend becomes 4, and symbol
    // + 4 - 0x14 equals symbol - 0x10.
    v = (valueT)fix->offset + (place - dot);
  } else if (fix->add_symbol) {
    v = (valueT)fix->offset;
  }
  if (fix->reloc == OZMO_RELOC_ARM_PREL31) {
    // The casts to unsigned char stop a byte such as 0x80 from being sign-extended over the higher
    // bits.
    valueT old = (valueT)(unsigned char)p[0] | (valueT)(unsigned char)p[1] << 8 | (valueT)(unsigned char)p[2] << 16 |
                 (valueT)(unsigned char)p[3] << 24;
    if (target_big_endian)
      old = (valueT)(unsigned char)p[3] | (valueT)(unsigned char)p[2] << 8 | (valueT)(unsigned char)p[1] << 16 |
            (valueT)(unsigned char)p[0] << 24;
    // Only the low 31 bits are replaced. With a stored 0x80000000 and a value of -8, 0x7ffffff8 is
    // merged in and the word becomes 0xfffffff8.
    arm_store_number(p, (old & 0x80000000u) | (v & 0x7fffffffu), 4);
    if (!fix->add_symbol) fix->done = 1;
    return;
  }
  switch (fix->size) {
    case 0:
      // These markers occupy no bytes; returning here skips the done mark below, so they are not
      // dropped as resolved.
      if (fix->reloc == OZMO_RELOC_VTABLE_INHERIT || fix->reloc == OZMO_RELOC_VTABLE_ENTRY) return;
      break;
    case 1:
    case 2:
    case 4: arm_store_number(p, v, fix->size); break;
    case 8:
      // The low half goes to the higher address on a big-endian target and to the lower one
      // otherwise; each half is then ordered by arm_store_number.
      arm_store_number(target_big_endian ? p + 4 : p, v, 4);
      arm_store_number(target_big_endian ? p : p + 4, (offsetT)v < 0 && fix->add_symbol == nullptr ? 0xffffffffu : 0u, 4);
      break;
    default: break;
  }
  // With no symbol left on either side the stored bytes are final and no relocation is needed.
  if (!fix->add_symbol && !fix->subtract_symbol) fix->done = 1;
  (void)section;
}

bool arm_make_output_reloc(segT section, fixup_entry* fix, output_reloc* out) {
  int code = fix->reloc;
  // Plain data codes are switched to their pc-relative forms here. Codes such as
  // OZMO_RELOC_ARM_PREL31 pass through unchanged.
  if (fix->pcrel) {
    switch (code) {
      case OZMO_RELOC_8: code = OZMO_RELOC_8_PCREL; break;
      case OZMO_RELOC_16: code = OZMO_RELOC_16_PCREL; break;
      case OZMO_RELOC_32: code = OZMO_RELOC_32_PCREL; break;
      default: break;
    }
  }
  const ozmo_reloc_howto* howto = ozmo_reloc_type_lookup(stdoutput, (ozmo_reloc_code)code);
  // On failure the error is reported at the fix-up's own source position and the output record is
  // left unfilled, so the caller must heed the false result.
  if (!howto) {
    const char* name = ozmo_get_reloc_code_name((ozmo_reloc_code)code);
    report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format",
                    name ? name : "unknown");
    return false;
  }
  out->address = fix->frag->address + fix->where;
  out->howto = howto;
  out->symbol = fix->add_symbol;
  out->addend = fix->offset;
  (void)section;
  return true;
}

// The three relaxation hooks agree with each other: a frag starts with no variable part, never
// grows, and needs no conversion. Giving one of them real work means revisiting the others.
int arm_initial_variable_size(frag_block*, segT) { return 0; }
int arm_relax_frag(segT, frag_block*, long) { return 0; }
void md_convert_frag(segT, frag_block*) {}

void arm_handle_align(frag_block* frag) {
  // Code alignment pads with zero bytes until the instruction set is here.
  if (frag->kind == rs_align_code) frag->variable_size = 1;
}

