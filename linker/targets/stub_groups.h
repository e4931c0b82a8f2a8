// Stub groups: runs of an output section's input sections that share one
// table of branch stubs, for the back ends whose branches reach only so far.
#ifndef VANTOR_TARGETS_STUB_GROUPS_H
#define VANTOR_TARGETS_STUB_GROUPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor {

// One entry of an output section's list, as grouping sees it.
struct Stub_group_entry {
  uint64_t alignment;
  uint64_t size;
  bool is_input_section;  // input or relaxed input section, not linker-made data
};
// A stub group: the first and last entries (indexes) and the owner whose
// table serves it.
struct Stub_group {
  size_t first, last, owner;
};
// Cuts a list into stub groups of at most `group_size` bytes reach; with
// `stubs_after` the owner is always the group's last section.
std::vector<Stub_group> group_stub_sections(const std::vector<Stub_group_entry>& entries,
                                            uint32_t group_size, bool stubs_after);
}  // namespace vantor

#endif
