// What the x86 back ends' tests share: reading output bytes by address, and
// the table of inputs that must fail with a located error and no output.
#ifndef VANTOR_TARGETS_TESTS_X86_TEST_SUPPORT_H
#define VANTOR_TARGETS_TESTS_X86_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace x86_test {

// The n bytes at an address of a section with contents, or null.
inline const unsigned char *bytes_at(const harness::Mini_elf &elf,
                                     uint64_t address, size_t n) {
  for (const harness::Elf_section &s : elf.sections())
    if (s.hdr.sh_type == elf::SHT_PROGBITS && address >= s.hdr.sh_addr &&
        address + n <= s.hdr.sh_addr + s.hdr.sh_size)
      return reinterpret_cast<const unsigned char *>(s.data.data()) +
             (address - s.hdr.sh_addr);
  return nullptr;
}

// Whether .eh_frame holds an FDE (pc-relative 4-byte pc begin, as the
// compiler's and the PLT's are) for exactly [start, start + size).
inline bool has_fde_for(const harness::Mini_elf& elf, uint64_t start, uint64_t size) {
  const harness::Elf_section* eh = elf.section(".eh_frame");
  if (eh == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(eh->data.data());
  const uint64_t n = eh->data.size();
  auto r32 = [&](uint64_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
           static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  };
  for (uint64_t at = 0; at + 16 <= n;) {
    uint32_t length = r32(at);
    if (length == 0 || length == 0xffffffffu || at + 4 + length > n) break;
    if (r32(at + 4) != 0) {
      uint64_t pc = eh->hdr.sh_addr + at + 8 + static_cast<int32_t>(r32(at + 8));
      if (pc == start && r32(at + 12) == size) return true;
    }
    at += 4 + length;
  }
  return false;
}

struct Bad_input {
  const char *name;
  const char *text;    // bad.c
  const char *message; // a part of the error
  std::vector<std::string> mode = {"-static"};
};

// Links defs.c (from `defs`) with each row's bad.c: exit 1, the message at
// bad.o, no output file.
inline void expect_located_errors(const std::vector<Bad_input> &rows,
                                  harness::Target target, const char *defs) {
  for (const Bad_input &row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string d = harness::compile(dir, "defs.c", defs, target, {"-fno-pic"});
    std::string bad = harness::compile(dir, "bad.c", row.text, target,
                                       {"-fno-pic", "-ftls-model=local-exec"});
    ASSERT_FALSE(d.empty() || bad.empty());
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("out"), d,
                                     bad};
    args.insert(args.begin() + 1, row.mode.begin(), row.mode.end());
    harness::Run_result r = harness::run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad.o"), std::string::npos) << r.err;
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0);
  }
}

} // namespace x86_test

#endif
