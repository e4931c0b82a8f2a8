// Splitting arbitrary text, and writing the result back quoted, must neither
// crash nor lose arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/argv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  char** v = argv_split(text.c_str());
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write_argv_quoted(v, f);
  fclose(f);
  char** back = argv_split(buf);
  int n = argv_count(v), m = argv_count(back);
  // Empty arguments vanish on the way back; nothing else may.
  int nonempty = 0;
  for (int i = 0; i < n; ++i) nonempty += v[i][0] != '\0';
  if (nonempty > 0 && m != nonempty) abort();
  argv_free(v);
  argv_free(back);
  free(buf);
  return 0;
}
