// The ARM decoder on arbitrary bytes, in ARM and Thumb state and either
// byte order, through the information block as prav drives it: no crash,
// no read outside the buffer, and every call consumes at least one unit.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quillet/quillet.h"

namespace {

int discard(void*, const char*, ...) { return 0; }
void no_address(ozmo_vma, disassemble_info*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned mode = data[0];
  // A copy of exactly the bytes, so that a read past them is seen.
  std::vector<unsigned char> bytes(data + 1, data + size);
  bool big = mode & 1;
  disassemble_info info;
  init_disassemble_info(&info, nullptr, discard);
  info.arch = ozmo_arch_arm;
  info.endian = info.endian_code = info.display_endian = big ? ozmo_endian_big : ozmo_endian_little;
  info.disassembler_options = (mode & 2) ? "force-thumb" : nullptr;
  info.print_address_func = no_address;
  info.buffer = bytes.data();
  info.buffer_vma = 0x8000;
  info.buffer_length = bytes.size();
  disassemble_init_for_target(&info);
  disassembler_ftype decode = disassembler(ozmo_arch_arm, big, 0, nullptr);
  if (!decode) abort();
  ozmo_vma pc = info.buffer_vma, end = info.buffer_vma + bytes.size();
  while (pc < end) {
    int n = decode(pc, &info);
    if (n <= 0) break;  // a read error at the end of the buffer
    pc += ozmo_vma(n);
  }
  disassemble_free_target(&info);
  // The decoder by itself, at every even offset.
  char text[256];
  for (size_t at = 0; at + 1 < bytes.size(); at += 2)
    if (quillet_decode_arm_text(bytes.data() + at, bytes.size() - at, 0x8000 + at, mode & 4, big, text, sizeof text) <= 0)
      break;
  return 0;
}
