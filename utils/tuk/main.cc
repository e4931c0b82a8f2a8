// tuk and ixle: INDEX_BUILDER_MODE selects the personality (0 the
// archiver, 1 the index builder, negative: decided by the program's name).
#include "tuk.h"

#ifndef INDEX_BUILDER_MODE
#define INDEX_BUILDER_MODE 0
#endif

int main(int argc, char** argv) { return tuk::archiver_main(argc, argv, INDEX_BUILDER_MODE); }
