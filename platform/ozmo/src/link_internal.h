// Inner working of libozmo's linking half, shared by the src/link_*.cc files.
#ifndef VELMOR_OZMO_LINK_INTERNAL_H
#define VELMOR_OZMO_LINK_INTERNAL_H

#include <memory>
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
  std::vector<std::vector<ozmo_reloc*>> reloc_lists;  // --emit-relocs: a final link's relocations per section
  // A relocatable output's relocations per section, as the writer puts them
  // out (ELF32 only: the place fits 32 bits).
  struct Kept_reloc {
    ozmo_symbol** symbol_slot;
    uint32_t address;
    uint32_t type;
    int64_t addend;  // RELA inputs; 0 for REL (the addend stays in the section)
  };
  struct Kept_relocs {
    ozmo_section* osec;
    std::vector<Kept_reloc> list;
  };
  std::vector<Kept_relocs> kept_relocs;
  // A relocatable output's section made of its inputs' bytes where they
  // are (an input's own, or its copy where relocations changed it): the
  // writer puts the pieces out at their offsets in the section.
  struct Gathered_piece {
    ozmo_size offset;
    const unsigned char* data;
    ozmo_size size;
  };
  struct Gathered {
    ozmo_section* osec;
    std::vector<Gathered_piece> pieces;
  };
  std::vector<Gathered> gathered;
};

// A veneer: where it is and the state it is entered in.
struct Arm_stub {
  ozmo_section* section;        // in the stub file
  ozmo_vma offset;
  uint32_t address;             // once laid out
  uint32_t destination;         // with the Thumb bit
  bool thumb;                   // entered in Thumb state
};

// What the library keeps about one link (ozmo_link_hash_table::internal).
struct Link_state {
  // Veneers by branch (input section, offset) and by destination.
  std::unordered_map<const ozmo_section*, std::unordered_map<ozmo_vma, size_t>> branch_stubs;
  std::vector<Arm_stub> stubs;
  ozmo* stub_file = nullptr;
  std::vector<ozmo_section*> code_sections;  // elf32_arm_next_input_section, in layout order
  std::shared_ptr<void> stub_record;         // the stub sizer's bookkeeping (link_stubs.cc)
  // Link warnings of symbols (".zov.warning.SYM"), and the files already warned.
  std::unordered_map<const ozmo_link_hash_entry*, std::string> warnings;
  std::unordered_set<std::string> warned;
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
// The address of an input (or output) section in the output.
ozmo_vma link_address_of(const ozmo_section* s);
// A section that goes nowhere in the output.
bool link_discarded(const ozmo_section* s);
// The hash entry a relocation's symbol slot of abfd names (none: local).
ozmo_link_hash_entry* link_hash_of(Link_state* st, ozmo* abfd, ozmo_symbol** slot);
// The relocations of an input section against abfd's symbols; the count or -1.
long link_read_relocs(ozmo* abfd, ozmo_section* is, std::vector<ozmo_reloc*>* rels);
// What a relocation's symbol resolves to in the output.
struct Link_target {
  enum Kind { defined, weak_undefined, undefined, common } kind = defined;
  uint32_t S = 0;
  bool thumb = false;  // a Thumb function
};
Link_target link_resolve(const ozmo_link_hash_entry* h, const ozmo_symbol* y);
// The veneer the stub sizer made for the branch at offset of an input section, or none.
const Arm_stub* find_arm_stub(Link_state* st, const ozmo_section* is, ozmo_vma offset);
// ozmo_close, after the writer: section file offsets, the build-id note.
bool link_after_write(ozmo* out);

}  // namespace ozmo_impl

#endif
