// vobb, the DWARF package tool.
#include <cstdio>

#include "diagnostics.h"
#include "vobb_main.h"

int main(int argc, char** argv) {
  int status = vantor::vobb_main(argc, argv);
  vantor::link_exit(status);
}
