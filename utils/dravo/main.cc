// dravo: displays the contents of ELF files and archives of them.
#include <cstdio>

#include "dravo.h"

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return dravo::dravo_main(argc, argv);
}
