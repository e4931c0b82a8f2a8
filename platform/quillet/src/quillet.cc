// libquillet: the information block, decoder selection and option texts.
#include <cstring>

#include "internal.h"

namespace {

// Sets up the information block with default callbacks, chooses the decoder for an architecture
// and tidies option strings. init_disassemble_info resets the whole block, so it comes first; the
// caller then fills in arch and buffer, and disassemble_init_for_target swaps in the ARM parts
// according to arch. disassemble_free_target checks arch again, so it must not change in between.
int buffer_read_memory(ozmo_vma address, unsigned char* to, unsigned length, disassemble_info* info) {
  unsigned opb = info->octets_per_byte ? info->octets_per_byte : 1;
  if (address < info->buffer_vma) return -1;
  uint64_t octet = (address - info->buffer_vma) * opb;
  // Comparing length with what remains, instead of adding it to octet, avoids a sum that could
  // wrap; the first test keeps the subtraction from going below zero.
  if (octet > info->buffer_length || length > info->buffer_length - octet) return -1;
  // A stop_vma of 0 means no limit.
  if (info->stop_vma && (address >= info->stop_vma || length / opb > info->stop_vma - address)) return -1;
  memcpy(to, info->buffer + octet, length);
  return 0;
}

void perror_memory(int, ozmo_vma address, disassemble_info* info) {
  info->fprintf_func(info->stream, "Address 0x%llx is out of bounds.\n", (unsigned long long)address);
}

void generic_print_address(ozmo_vma address, disassemble_info* info) {
  info->fprintf_func(info->stream, "0x%08llx", (unsigned long long)address);
}

int generic_symbol_at_address(ozmo_vma, disassemble_info*) { return 1; }

bool generic_symbol_is_valid(ozmo_symbol*, disassemble_info*) { return true; }

}  // namespace

void init_disassemble_info(disassemble_info* info, void* stream, quillet_fprintf_ftype fprintf_func) {
  *info = disassemble_info{};
  info->fprintf_func = fprintf_func;
  info->stream = stream;
  info->flavour = ozmo_target_unknown_flavour;
  info->arch = ozmo_arch_unknown;
  info->endian = info->endian_code = info->display_endian = ozmo_endian_unknown;
  info->octets_per_byte = 1;
  info->symtab_pos = -1;
  info->read_memory_func = buffer_read_memory;
  info->memory_error_func = perror_memory;
  info->print_address_func = generic_print_address;
  info->symbol_at_address_func = generic_symbol_at_address;
  info->symbol_is_valid = generic_symbol_is_valid;
}

disassembler_ftype disassembler(ozmo_architecture arch, bool big, unsigned long, ozmo*) {
  if (arch == ozmo_arch_arm) return big ? quillet_print_insn_big_arm : quillet_print_insn_little_arm;
  return nullptr;
}

void disassemble_init_for_target(disassemble_info* info) {
  if (info->arch == ozmo_arch_arm) {
    info->symbol_is_valid = quillet_arm_symbol_is_valid;
    info->disassembler_needs_relocs = true;
    quillet_arm_init(info);
  }
}

void disassemble_free_target(disassemble_info* info) {
  if (info->arch == ozmo_arch_arm) quillet_arm_free(info);
}

void disassembler_usage(FILE* stream) { quillet_arm_usage(stream); }

// Works in place: the write position never passes the read position. Blanks vanish even inside a
// word, and " a,, b ," becomes "a,b".
char* remove_whitespace_and_extra_commas(char* options) {
  char* out = options;
  bool comma_pending = false;
  for (const char* p = options; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    if (c == ',') {
      // A comma is only remembered and written before the next kept character, so repeated commas
      // merge and a trailing one disappears. With nothing written yet it is dropped.
      comma_pending = out != options;
      continue;
    }
    if (comma_pending) *out++ = ',';
    comma_pending = false;
    *out++ = char(c);
  }
  *out = 0;
  return options;
}
