// libquillet: the opcode library of the toolchain.  It chooses an
// instruction decoder for an architecture and prints one instruction at a
// time through the caller's output routine, asking the caller to print
// addresses and to tell which symbols name them.
//
// The ARM decoder (ARM, Thumb and Thumb-2, VFP and Neon) reads the
// instruction table the assembler encodes from (support/arm-insn): one
// table describes every encoding for both directions.  The mapping symbols of the section ("$a", "$t",
// "$d") decide between ARM code, Thumb code and data.  A word that no row
// of the table decodes is printed in one fixed form, as data:
//   ARM     ".inst\t0x%08x\t; undefined"
//   Thumb   ".inst.n\t0x%04x\t; undefined" or ".inst.w\t0x%08x\t; undefined"
// which the assembler reads back to the same bytes.
#ifndef VELMOR_QUILLET_QUILLET_H
#define VELMOR_QUILLET_QUILLET_H

#include <cstdint>
#include <cstdio>

#include "ozmo/ozmo.h"

struct disassemble_info;
typedef int (*quillet_fprintf_ftype)(void* stream, const char* format, ...);

// Flag bits of disassemble_info::flags.
enum : uint32_t {
  DISASSEMBLE_DATA = 0x40000000u,  // treat the bytes as data too (-D)
  USER_SPECIFIED_MACHINE_TYPE = 0x20000000u,
  INSN_HAS_RELOC = 0x80000000u,
};

struct disassemble_info {
  quillet_fprintf_ftype fprintf_func;
  void* stream;
  void* application_data;
  ozmo_flavour flavour;
  ozmo_architecture arch;
  unsigned long mach;
  ozmo_endian endian;       // byte order of data
  ozmo_endian endian_code;  // byte order of instructions
  ozmo_endian display_endian;
  const char* disassembler_options;
  unsigned octets_per_byte;
  unsigned skip_zeroes;
  unsigned skip_zeroes_at_end;
  bool disassembler_needs_relocs;
  ozmo_symbol** symtab;  // every symbol, sorted by address
  int symtab_size;
  int symtab_pos;        // position of the first symbol of this range, or -1
  ozmo_symbol** symbols; // the symbols of this range
  int num_symbols;
  const unsigned char* buffer;
  ozmo_vma buffer_vma;
  size_t buffer_length;
  ozmo_section* section;
  uint32_t flags;
  // With INSN_HAS_RELOC: how far past the instruction's start the
  // relocation lies, in octets.  One that lies past the decoded
  // instruction's end belongs to a later one: the decoder then clears the
  // flag, and the caller takes the target from the instruction's own field.
  unsigned reloc_distance;
  ozmo_vma stop_vma;     // 0: none
  // Reported by the decoder.
  int bytes_per_line;
  int bytes_per_chunk;
  bool insn_info_valid;
  int branch_delay_insns;
  // Services of the caller.
  int (*read_memory_func)(ozmo_vma address, unsigned char* to, unsigned length, disassemble_info* info);
  void (*memory_error_func)(int status, ozmo_vma address, disassemble_info* info);
  void (*print_address_func)(ozmo_vma address, disassemble_info* info);
  int (*symbol_at_address_func)(ozmo_vma address, disassemble_info* info);
  bool (*symbol_is_valid)(ozmo_symbol* sym, disassemble_info* info);
  void* private_data;  // the decoder's own state for this block
};

typedef int (*disassembler_ftype)(ozmo_vma address, disassemble_info* info);

// Standard output routine and stream; every other field cleared, the
// standard memory reader over buffer/buffer_vma/buffer_length.
void init_disassemble_info(disassemble_info* info, void* stream, quillet_fprintf_ftype fprintf_func);
// The decoder for an architecture, or none.
disassembler_ftype disassembler(ozmo_architecture arch, bool big, unsigned long mach, ozmo* file);
// Target adjustments of a filled block (reads the options text).
void disassemble_init_for_target(disassemble_info* info);
// Releases what the decoder kept in the block.
void disassemble_free_target(disassemble_info* info);
// The disassembler options, for usage texts.
void disassembler_usage(FILE* stream);
// Removes blanks and empty items of a comma-separated text in place.
char* remove_whitespace_and_extra_commas(char* options);

// The ARM decoder by itself: the words of buf at address, in ARM (thumb
// false) or Thumb state, without mapping symbols; for tests and fuzzing.
// Writes the text into out (size bytes) and returns the octets consumed.
int quillet_decode_arm_text(const unsigned char* buf, size_t length, uint64_t address, bool thumb, bool big,
                            char* out, size_t size);

#endif
