// The format-specific file header of an ELF file: program headers and
// header flags.
#include "ozmo/private_print.h"

#include "internal.h"

namespace {

// Known types give a constant string. Any other is formatted into buf as hexadecimal, so the
// result may point into the caller's buffer and must not outlive it.
const char* segment_name(uint32_t type, char* buf, size_t size) {
  switch (type) {
    case elf::PT_NULL: return "NULL";
    case elf::PT_LOAD: return "LOAD";
    case elf::PT_DYNAMIC: return "DYNAMIC";
    case elf::PT_INTERP: return "INTERP";
    case elf::PT_NOTE: return "NOTE";
    case elf::PT_SHLIB: return "SHLIB";
    case elf::PT_PHDR: return "PHDR";
    case elf::PT_TLS: return "TLS";
    case elf::PT_ZOV_EH_FRAME: return "EH_FRAME";
    case elf::PT_ZOV_STACK: return "STACK";
    case elf::PT_ZOV_RELRO: return "RELRO";
    case elf::PT_ZOV_PROPERTY: return "PROPERTY";
    case elf::PT_ARM_EXIDX: return "EXIDX";
    default: snprintf(buf, size, "0x%lx", (unsigned long)type); return buf;
  }
}

void print_vma(ozmo* ofile, FILE* stream, uint64_t v) {
  char buf[40];
  ozmo_sprintf_vma(ofile, buf, v);
  fprintf(stream, "0x%s", buf);
}

}  // namespace

// Returns false, with nothing printed, when the file is not ELF. A file without segments skips the
// program header table but still gets its flags line.
bool ozmo_print_private_ozmo_data(ozmo* ofile, FILE* stream) {
  ozmo_internal* in = ofile->in;
  if (!in || !in->is_elf) return false;
  if (!in->segments.empty()) {
    fprintf(stream, "\nProgram Header:\n");
    for (const ozmo_impl::Segment& seg : in->segments) {
      const elf::Phdr& p = seg.phdr;
      char buf[24];
      // The alignment is shown as the smallest power of two not below p_align: 0x1000 gives 2**12,
      // while 0 and 1 both give 2**0. Stopping at 63 keeps the shift within 64 bits.
      unsigned align = 0;
      while (align < 63 && (uint64_t(1) << align) < p.p_align) ++align;
      fprintf(stream, "%8s off    ", segment_name(p.p_type, buf, sizeof buf));
      print_vma(ofile, stream, p.p_offset);
      fprintf(stream, " vaddr ");
      print_vma(ofile, stream, p.p_vaddr);
      fprintf(stream, " paddr ");
      print_vma(ofile, stream, p.p_paddr);
      fprintf(stream, " align 2**%u\n         filesz ", align);
      print_vma(ofile, stream, p.p_filesz);
      fprintf(stream, " memsz ");
      print_vma(ofile, stream, p.p_memsz);
      fprintf(stream, " flags %c%c%c\n", p.p_flags & elf::PF_R ? 'r' : '-', p.p_flags & elf::PF_W ? 'w' : '-',
              p.p_flags & elf::PF_X ? 'x' : '-');
    }
  }
  // The raw flags are printed for every machine, but their bits are named only for ARM, because
  // their meaning depends on e_machine.
  uint32_t flags = in->ehdr.e_flags;
  fprintf(stream, "private flags = 0x%x:", flags);
  if (in->ehdr.e_machine == elf::EM_ARM) {
    // The top byte is the EABI version, and zero prints no version. For example, 0x05000400 prints
    // as 0x5000400 followed by [Version5 EABI] and [hard-float ABI].
    unsigned eabi = flags >> 24;
    if (eabi) fprintf(stream, " [Version%u EABI]", eabi);
    if (flags & elf::EF_ARM_ABI_FLOAT_HARD) fprintf(stream, " [hard-float ABI]");
    if (flags & elf::EF_ARM_ABI_FLOAT_SOFT) fprintf(stream, " [soft-float ABI]");
    if (flags & elf::EF_ARM_BE8) fprintf(stream, " [BE8]");
    if (flags & elf::EF_ARM_LE8) fprintf(stream, " [LE8]");
  }
  // Ends the line begun with the raw value, whether or not any names followed it.
  fprintf(stream, "\n");
  return true;
}
