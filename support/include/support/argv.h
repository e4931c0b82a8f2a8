// Response files and argument vectors.  Vectors are null-terminated arrays
// of strings allocated with the checked allocators; free them with argv_free.
#ifndef VELMOR_SUPPORT_ARGV_H
#define VELMOR_SUPPORT_ARGV_H

#include <cstdio>

void expand_at_files(int* argcp, char*** argvp);
char** argv_split(const char* input);
char** argv_duplicate(char* const* argv);
void argv_free(char** argv);
int argv_count(char* const* argv);
int write_argv_quoted(char* const* argv, FILE* stream);

#endif
