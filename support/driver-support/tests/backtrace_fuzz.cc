// Reading an arbitrary file as an object with symbols and DWARF data, then
// looking addresses up in it, must neither crash nor read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../src/backtrace_internal.h"

namespace {

int frame(void*, uintptr_t, const char*, int, const char*) { return 0; }
void error(void*, const char*, int) {}

// The library keeps its file mappings for the life of the process; the
// harness drops those of each input so that a long run does not exhaust
// the mapping count.
void unmap_inputs() {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[512];
  uintptr_t ranges[256][2];
  int n = 0;
  while (n < 256 && fgets(line, sizeof line, maps) != nullptr) {
    if (strstr(line, "/memfd:object") == nullptr) continue;
    unsigned long lo, hi;
    if (sscanf(line, "%lx-%lx", &lo, &hi) == 2) {
      ranges[n][0] = lo;
      ranges[n][1] = hi;
      ++n;
    }
  }
  fclose(maps);
  for (int i = 0; i < n; ++i)
    munmap(reinterpret_cast<void*>(ranges[i][0]), ranges[i][1] - ranges[i][0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("object", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  static backtrace_context* ctx = backtrace_state_new(nullptr, 0, error, nullptr);
  ctx->symbol_data = nullptr;
  ctx->location_data = nullptr;
  backtrace_location_lookup_fn hook = nullptr;
  int found_symbols = 0, found_debug = 0;
  if (elf_read_object(ctx, fd, 0, error, nullptr, &hook, &found_symbols, &found_debug, false) ==
          1 &&
      found_debug)
    for (uintptr_t pc = 0; pc < 0x400; pc += 3) dwarf_lookup_location(ctx, pc, frame, error, nullptr);
  unmap_inputs();
  return 0;
}
