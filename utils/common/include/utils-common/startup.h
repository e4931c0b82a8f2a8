// The start of every library-based utility's main: the utilities' text
// domain, the program name in every message routine that prints it, and
// the expansion of response-file arguments.
#ifndef VELMOR_UTILS_COMMON_STARTUP_H
#define VELMOR_UTILS_COMMON_STARTUP_H

// The caller sets its locale categories first.
void start_utility(int* argc, char*** argv);

#endif
