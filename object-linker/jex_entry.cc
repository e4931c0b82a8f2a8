// Program entry of jex.
#include "jex.h"

int main(int argc, char** argv) { return jex_main(argc, argv); }
