// Compiling and matching arbitrary patterns must neither crash nor hang,
// registers must lie inside the subject, and a subject split in two must
// match like the whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver-support/rx.h"

namespace {

void check_registers(const rx_registers& regs, int length) {
  for (unsigned i = 0; i < regs.count; ++i) {
    int s = regs.start[i], e = regs.end[i];
    if ((s == -1) != (e == -1)) abort();
    if (s != -1 && (s < 0 || e < s || e > length)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 200) return 0;
  unsigned long syntax = data[0] | data[1] << 8 | (data[2] & 0x3f) << 16;
  std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t cut = rest.find('\0');
  // Backtracking is exponential in the worst case: keep inputs short.
  if (cut == std::string::npos || cut > 32) return 0;
  std::string pattern = rest.substr(0, cut), subject = rest.substr(cut + 1);
  if (subject.size() > 12) return 0;
  int length = static_cast<int>(subject.size());

  // POSIX interface.
  rx_pattern p;
  int cflags = data[0] & (REG_EXTENDED | REG_ICASE | REG_NEWLINE | REG_NOSUB);
  if (rx_posix_compile(&p, pattern.c_str(), cflags) == 0) {
    rx_match_offsets m[10];
    std::string z = subject.substr(0, subject.find('\0'));
    if (rx_posix_exec(&p, z.c_str(), 10, m, data[1] & 3) == 0 && (cflags & REG_NOSUB) == 0)
      for (auto& r : m)
        if (r.start != -1 && (r.start < 0 || r.end < r.start || r.end > int(z.size()))) abort();
  }
  rx_posix_free(&p);

  // Native interface with arbitrary syntax bits, whole and split subjects.
  rx_set_syntax(syntax);
  rx_pattern q = {};
  q.fastmap = static_cast<char*>(malloc(256));
  if (rx_compile_pattern(pattern.data(), pattern.size(), &q) == nullptr) {
    rx_registers whole = {0, nullptr, nullptr};
    int a = rx_search(&q, subject.data(), length, 0, length, &whole);
    if (a >= 0) check_registers(whole, length);
    int half = length / 2;
    rx_registers split = {0, nullptr, nullptr};
    int b = rx_search_2(&q, subject.data(), half, subject.data() + half, length - half, 0, length,
                        &split, length);
    if (a != -2 && b != -2) {
      if (a != b) abort();
      if (a >= 0 && (whole.end[0] != split.end[0])) abort();
    }
    free(whole.start);
    free(whole.end);
    free(split.start);
    free(split.end);
    int back = rx_search(&q, subject.data(), length, length, -length, nullptr);
    if (back < -2 || back > length) abort();
  }
  rx_posix_free(&q);
  rx_set_syntax(0);
  return 0;
}
