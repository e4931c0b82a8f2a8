// The linker's own entry point, under another name, for fuzz targets that
// run whole links in a child process.
#define main vantor_link_main
#include "../main.cc"
