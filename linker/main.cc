// jex.vantor: the multi-threaded linker.
#include "link_main.h"

int main(int argc, char** argv) { return vantor::link_main(argc, argv, vantor::Link_hooks{}); }
