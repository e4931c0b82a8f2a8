// The linker's entry point as built into fuzz targets (link_entry.cc).
#ifndef VELMOR_LINKER_TESTS_LINK_ENTRY_H
#define VELMOR_LINKER_TESTS_LINK_ENTRY_H

int vantor_link_main(int argc, char** argv);

#endif
