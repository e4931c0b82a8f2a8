// The entries of a linked output's .dynamic, read back for tests.
#ifndef VANTOR_TESTS_DYNAMIC_TAGS_H
#define VANTOR_TESTS_DYNAMIC_TAGS_H

#include <cstdint>
#include <map>
#include <vector>

#include "harness/mini_elf.h"

namespace vantor_tests {

// Every .dynamic entry of a 32-bit little-endian output, by tag, in order.
inline std::map<int64_t, std::vector<uint64_t>> dynamic_tags(const harness::Mini_elf& elf) {
  std::map<int64_t, std::vector<uint64_t>> tags;
  const harness::Elf_section* dyn = elf.section(".dynamic");
  if (dyn == nullptr) return tags;
  for (size_t i = 0; i + 8 <= dyn->data.size(); i += 8) {
    elf::Dyn d = elf::Records<32, false>::dyn(
        reinterpret_cast<const unsigned char*>(dyn->data.data() + i));
    tags[d.d_tag].push_back(d.d_val);
  }
  return tags;
}

}  // namespace vantor_tests

#endif
