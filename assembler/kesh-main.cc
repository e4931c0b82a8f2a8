// kesh: the assembler's entry point.
#include "kesh.h"

int main(int argc, char** argv) { return kesh_main(argc, argv); }
