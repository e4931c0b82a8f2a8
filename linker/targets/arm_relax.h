// The ARM back end's relaxation: stub settings, the scan of an object's
// branches for stubs and BX veneers, stub groups and the Cortex-A8 scan.
#ifndef VANTOR_TARGETS_ARM_RELAX_H
#define VANTOR_TARGETS_ARM_RELAX_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "arm.h"
#include "arm_stubs.h"

namespace vantor {

class Global_symbol_table;

// The settings of the kind rule for this link.
template <bool big>
Arm_stub_settings arm_stub_settings(const Target_arm<big>& target);

// Scans the branch relocations of every stub-scan candidate section of
// `object` and adds the stubs and veneers they need (one relaxation pass).
// Messages are given in the first pass only.
template <bool big>
void scan_sections_for_stubs(Target_arm<big>* target, Arm_relobj<big>* object,
                             Global_symbol_table* symtab);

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
// The group size and placement the options ask for.
void stub_group_settings(int32_t option, bool fix_cortex_a8, uint32_t* size, bool* stubs_after);

// A Cortex-A8 candidate found in a Thumb span.
struct Cortex_a8_candidate {
  uint32_t address;  // of the branch's first halfword
  Stub_kind kind;
  uint32_t destination;  // bit 0 set for a Thumb destination
  uint32_t insn;
};
// Scans [start, end) of a section's contents at output address `address`
// for 32-bit Thumb-2 branches that meet the erratum; `record` gives the
// branch record of an address (null for none).
template <bool big>
std::vector<Cortex_a8_candidate> scan_span_for_cortex_a8_erratum(
    const unsigned char* contents, uint32_t start, uint32_t end, uint32_t address, bool can_blx,
    const std::function<const Cortex_a8_branch_record*(uint32_t)>& record);

// BE8 output: code is stored little-endian.  Reverses the bytes of each
// whole word of the 'a' spans and of each whole halfword of the 't' spans
// of section `shndx`, whose relocated contents (`size` bytes) are at
// `view`; 'd' spans stay as they are.
void convert_code_to_be8(const std::map<std::pair<unsigned, uint32_t>, char>& mapping_symbols,
                         unsigned shndx, unsigned char* view, uint64_t size);

}  // namespace vantor

#endif
