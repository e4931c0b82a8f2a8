/*
 * Splits a command text into a null-terminated vector of heap strings, and replaces @file
 * arguments by the words of the file they name. A vector built here is an allocated array of
 * separately allocated strings, the form argv_free takes apart. To expand a file, the code reads
 * it whole, cuts it into words with the splitter and splices them into its own copy of the
 * caller's vector. Allocation goes through xmalloc and its kin, which end the program on failure,
 * so no result is tested for null.
 */
#include "support/argv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool only_whitespace(const char* s) {
  for (; *s; ++s)
    if (!is_space(static_cast<unsigned char>(*s))) return false;
  return true;
}

}  // namespace

char** argv_split(const char* input) {
  if (input == nullptr) return nullptr;
  // Holds one word at a time. Each character written comes from one of the input, so the input's
  // length plus the terminator is enough for the longest word.
  char* copybuf = static_cast<char*>(xmalloc(strlen(input) + 1));
  int maxargc = 8;
  int argc = 0;
  char** argv = static_cast<char**>(xmalloc(maxargc * sizeof(char*)));
  argv[0] = nullptr;
  bool squote = false, dquote = false, bsquote = false;
  do {
    while (is_space(static_cast<unsigned char>(*input))) ++input;
    // Two free places are needed: one for the next word, one for the null that follows it.
    if (maxargc - argc < 2) {
      maxargc *= 2;
      argv = static_cast<char**>(xrealloc(argv, maxargc * sizeof(char*)));
    }
    char* arg = copybuf;
    for (; *input != '\0'; ++input) {
      unsigned char c = static_cast<unsigned char>(*input);
      // The test for a pending backslash comes first, so a backslash takes the next character
      // literally inside either kind of quote too. Quotes group without ending a word: a"b c"d
      // gives the one word ab cd.
      if (bsquote) {
        bsquote = false;
        *arg++ = static_cast<char>(c);
      } else if (c == '\\') {
        bsquote = true;
      } else if (squote) {
        if (c == '\'') squote = false; else *arg++ = static_cast<char>(c);
      } else if (dquote) {
        if (c == '"') dquote = false; else *arg++ = static_cast<char>(c);
      } else if (is_space(c)) {
        break;
      } else if (c == '\'') {
        squote = true;
      } else if (c == '"') {
        dquote = true;
      } else {
        *arg++ = static_cast<char>(c);
      }
    }
    *arg = '\0';
    // An unclosed quote or a final backslash ends with the input.
    bsquote = squote = dquote = false;
    argv[argc++] = xstrdup(copybuf);
    argv[argc] = nullptr;
    while (is_space(static_cast<unsigned char>(*input))) ++input;
  } while (*input != '\0');
  free(copybuf);
  return argv;
}

char** argv_duplicate(char* const* argv) {
  if (argv == nullptr) return nullptr;
  int n = argv_count(argv);
  char** copy = static_cast<char**>(xmalloc((n + 1) * sizeof(char*)));
  for (int i = 0; i < n; ++i) copy[i] = xstrdup(argv[i]);
  copy[n] = nullptr;
  return copy;
}

void argv_free(char** argv) {
  if (argv == nullptr) return;
  for (char** p = argv; *p; ++p) free(*p);
  free(argv);
}

int argv_count(char* const* argv) {
  int n = 0;
  if (argv != nullptr)
    while (argv[n] != nullptr) ++n;
  return n;
}

int write_argv_quoted(char* const* argv, FILE* stream) {
  if (stream == nullptr) return 1;
  for (; argv != nullptr && *argv != nullptr; ++argv) {
    for (const char* a = *argv; *a; ++a) {
      unsigned char c = static_cast<unsigned char>(*a);
      // The backslash keeps argv_split from ending the word or opening a quote at this character.
      if (is_space(c) || c == '\\' || c == '\'' || c == '"')
        if (fputc('\\', stream) == EOF) return 1;
      if (fputc(c, stream) == EOF) return 1;
    }
    if (fputc('\n', stream) == EOF) return 1;
  }
  return 0;
}

void expand_at_files(int* argcp, char*** argvp) {
  // Bounds files that name themselves or each other: the 2000th @ argument met ends the program,
  // whether or not the earlier ones could be read.
  int budget = 2000;
  char** argv = *argvp;
  bool owned = false;  // argv is our copy, not the caller's vector
  for (int i = 1; i < *argcp;) {
    const char* arg = argv[i];
    if (arg[0] != '@') {
      ++i;
      continue;
    }
    if (--budget == 0) {
      fprintf(stderr, "%s: error: too many @-files encountered\n", argv[0]);
      xexit(1);
    }
    const char* path = arg + 1;
    struct stat st;
    // An @ argument that names nothing readable stays in the vector as ordinary text.
    if (stat(path, &st) < 0) {
      ++i;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      fprintf(stderr, "%s: error: @-file refers to a directory\n", argv[0]);
      xexit(1);
    }
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
      ++i;
      continue;
    }
    long len;
    if (fseek(f, 0, SEEK_END) == -1 || (len = ftell(f)) == -1 || fseek(f, 0, SEEK_SET) == -1) {
      fclose(f);
      ++i;
      continue;
    }
    char* buffer = static_cast<char*>(xmalloc(static_cast<size_t>(len) + 1));
    size_t got = fread(buffer, 1, static_cast<size_t>(len), f);
    if (got != static_cast<size_t>(len) && ferror(f)) {
      free(buffer);
      fclose(f);
      ++i;
      continue;
    }
    buffer[got] = '\0';
    char** file_argv;
    // argv_split makes one empty word from blank text, so a blank file gets an empty vector here
    // and its argument just vanishes.
    if (only_whitespace(buffer)) {
      file_argv = static_cast<char**>(xmalloc(sizeof(char*)));
      file_argv[0] = nullptr;
    } else {
      file_argv = argv_split(buffer);
    }
    int n = argv_count(file_argv);
    // The caller's strings may not be from the heap, so the vector is copied before the first free
    // or xrealloc touches it.
    if (!owned) {
      argv = argv_duplicate(argv);
      owned = true;
    }
    argv = static_cast<char**>(xrealloc(argv, (*argcp + n + 1) * sizeof(char*)));
    free(argv[i]);
    // Moves the tail with its terminating null. With 4 arguments and i = 1, the 3 pointers at 2 to
    // 4 move.
    memmove(argv + i + n, argv + i + 1, (*argcp - i) * sizeof(char*));
    memcpy(argv + i, file_argv, n * sizeof(char*));
    *argcp += n - 1;
    // Frees the array alone: its strings now belong to argv.
    free(file_argv);
    free(buffer);
    fclose(f);
    *argvp = argv;
    // Look at the same index again: the first inserted argument is next.
  }
}
