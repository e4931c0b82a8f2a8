// mirel and strip: STRIP_MODE selects the personality (1 strip, 0 mirel,
// negative: decided by the program's name).
#include "mirel.h"

#ifndef STRIP_MODE
#define STRIP_MODE 0
#endif

int main(int argc, char** argv) { return mirel::copier_main(argc, argv, STRIP_MODE); }
