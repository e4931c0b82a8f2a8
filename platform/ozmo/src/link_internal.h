// Inner working of libozmo's linking half, shared by the src/link_*.cc files.
#ifndef VELMOR_OZMO_LINK_INTERNAL_H
#define VELMOR_OZMO_LINK_INTERNAL_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "ozmo/link.h"

// A PHDRS entry of the script.
struct Link_phdr {
  unsigned long type;
  bool flags_valid;
  uint32_t flags;
  bool at_valid;
  ozmo_vma at;
  bool includes_filehdr, includes_phdrs;
  std::vector<ozmo_section*> sections;
};

// What the library keeps about one link output (ozmo_internal::link_output).
struct Link_output {
  std::vector<Link_phdr> phdrs;
  ozmo_size phdr_size = 0;      // bytes of program headers the layout leaves room for
  ozmo_section* build_id = nullptr;
  const char* build_id_style = nullptr;
  bool (*write_build_id)(ozmo*) = nullptr;
  ozmo_elf32_arm_params arm{};
  bool arm_params_set = false;
  int byteswap_code = 0;
  bool flags_merged = false;     // the first ARM input's header flags are the output's
};

// What the library keeps about one link (ozmo_link_hash_table::internal).
struct Link_state {
  // Per input: the hash entry of each of its symbols (by position), none for locals.
  std::unordered_map<const ozmo*, std::vector<ozmo_link_hash_entry*>> sym_hashes;
  // Per archive: the members already pulled in (by header offset).
  std::unordered_map<const ozmo*, std::unordered_set<ozmo_file_ptr>> included;
};

namespace ozmo_impl {

Link_output* link_output(ozmo* out);
Link_state* link_state(link_record* info);
void free_link_state(ozmo_link_hash_table* table);
// Reports "not supported yet" for a dynamic-link operation and fails.
bool link_sorry(const char* what);
// ozmo_close, after the writer: section file offsets, the build-id note.
bool link_after_write(ozmo* out);

}  // namespace ozmo_impl

#endif
