// Test command: demangle each argument with the front end and print one
// line per argument (the argument itself when it does not demangle).
//   demangle_args [-s STYLE] [-o OPTIONS] NAME...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"

int main(int argc, char** argv) {
  int options = dem_opt_params | dem_opt_ansi;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      int style = cplus_demangle_name_to_style(argv[++i]);
      if (style == dem_style_unknown) {
        fprintf(stderr, "demangle_args: unknown demangling style `%s'\n", argv[i]);
        return 1;
      }
      cplus_demangle_set_style(style);
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options = (int)strtol(argv[++i], nullptr, 0);
    } else if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      fprintf(stderr, "usage: demangle_args [-s STYLE] [-o OPTIONS] NAME...\n");
      return 1;
    }
  }
  for (; i < argc; ++i) {
    char* r = cplus_demangle(argv[i], options);
    printf("%s\n", r ? r : argv[i]);
    free(r);
  }
  return 0;
}
