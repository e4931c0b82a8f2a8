// The big-endian ARM ELF Linux EABI emulation: the same code as the
// little-endian one, with its own names, format and copy of every variable.
#define ARM_EMUL_BIG_ENDIAN 1
#include "earmelf_linux_eabi.cc"
