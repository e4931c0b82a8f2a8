// vobb's entry, callable in-process (the fuzz target runs it).
#ifndef VOBB_VOBB_MAIN_H
#define VOBB_VOBB_MAIN_H

namespace vantor {
// Runs vobb on the command line; returns the exit status, or ends the
// process through the linker's exit path after a fatal error.
int vobb_main(int argc, char** argv);
}  // namespace vantor

#endif
