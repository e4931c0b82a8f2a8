// The output layout under a script's SECTIONS clause: the clause names the
// output sections, gives the addresses and cuts the segments; the layout
// then gives the file offsets.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "diagnostics.h"
#include "layout.h"
#include "layout_internal.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "script.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// Lays out the output when a script has a SECTIONS clause. While inputs are placed, the clause
// picks the output section of an input and remembers it in a slot, so later inputs of the same
// statement join it. A layout pass then lets the clause set the addresses, orders the segments,
// decides whether a load segment can hold the file headers, and walks the load segments to give
// file offsets and header indexes. The addresses are fixed before that walk, so the walk fits
// offsets to addresses and reports sections that would overlap.
bool Output_layout::has_sections_clause() const {
  return script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
}

bool Output_layout::script_keeps_input_section(Relobj* object, const char* name) const {
  if (!has_sections_clause()) return false;
  return script_settings_->sections_command().keeps_input_section_named(object->name().c_str(),
                                                                        name, strlen(name));
}

void Output_layout::prepare_script_keep() {
  if (has_sections_clause()) script_settings_->sections_command().prepare_placement();
}

void Output_layout::collect_allocated_sections(std::vector<Output_section*>* sections) const {
  for (Output_section* os : section_list_)
    if ((os->flags() & elf::SHF_ALLOC) != 0) sections->push_back(os);
}

size_t Output_layout::predicted_segment_count() const {
  size_t n = segment_list_.size();
  if (has_sections_clause()) n += script_settings_->sections_command().count_expected_segments(this);
  return n;
}

Output_section* Output_layout::new_output_section_for_script(const std::string& name,
                                                             bool noload) {
  return create_output_section(name, noload ? elf::SHT_NOBITS : elf::SHT_PROGBITS,
                               elf::SHF_ALLOC, SO_UNSET, false);
}

// Null comes back for an input section the clause refuses, and the caller then drops that input.
// Data the linker makes falls back to its own name instead. The name is copied to `owned` first
// because the clause takes a terminated string, and `out` may point into that copy.
Output_section* Output_layout::choose_script_output_section(Relobj* object, unsigned shndx,
                                                            std::string_view name,
                                                            uint32_t type, uint64_t flags,
                                                            bool is_input_section,
                                                            Section_order_class order,
                                                            bool is_relro) {
  Sections_command& sections = script_settings_->sections_command();
  Output_section** slot = nullptr;
  bool noload = false, keep = false;
  const char* file = object != nullptr ? object->name().c_str() : nullptr;
  std::string owned(name);
  const char* out = sections.output_name_for_input(object, shndx, file, owned.c_str(),
                                                   owned.size(), is_input_section, &slot,
                                                   &noload, &keep);
  if (out == nullptr) {
    if (!is_input_section) {
      // The linker's own sections are not dropped: an orphan of those
      // stays where orphans go.
      out = owned.c_str();
    } else {
      if (parameters->debug(DEBUG_SCRIPT))
        link_info(_("Unable to create output section '%s' because it is not allowed by the "
                    "SECTIONS clause of the linker script"),
                  owned.c_str());
      return nullptr;
    }
  }
  // A NOLOAD statement keeps the address range but no contents: of the flags just the allocation
  // bit survives, so such an input adds neither write nor execute permission to the section.
  if (noload) {
    flags &= elf::SHF_ALLOC;
    type = elf::SHT_NOBITS;
  }
  // The slot belongs to the statement that matched. Its first input creates the section; later
  // ones share it whatever their type and flags, without the key lookup that separates sections
  // elsewhere. Without a slot the input is an orphan and goes through that lookup.
  if (slot != nullptr) {
    if (*slot != nullptr) {
      (*slot)->update_flags_for_input_section(flags);
      // Contents after a NOBITS first input make the section hold them.
      if ((*slot)->type() == elf::SHT_NOBITS && type != elf::SHT_NOBITS)
        (*slot)->set_type(elf::SHT_PROGBITS);
      return *slot;
    }
    Output_section* os = create_output_section(out, type, flags, order, is_relro);
    *slot = os;
    return os;
  }
  return find_or_create_output_section(out, type, flags, order, is_relro);
}

namespace {

// The program header order under a script without PHDRS: PT_PHDR, then
// PT_INTERP, then the load segments by address, then the others.
int script_segment_rank(const Program_segment* s) {
  switch (s->type()) {
    case elf::PT_PHDR: return 0;
    case elf::PT_INTERP: return 1;
    case elf::PT_LOAD: return 2;
    default: return 3;
  }
}

}  // namespace

uint64_t Output_layout::script_layout_pass(unsigned* shndx) {
  const General_options& options = parameters->options();
  Sections_command& sections = script_settings_->sections_command();
  // Cleared first so that the TLS offsets at the end of the pass are set just for a segment found
  // during this pass.
  tls_segment_ = nullptr;
  Program_segment* header = sections.set_section_addresses(symtab_, this);
  sections.order_unattached_sections(&unattached_);
  bool phdrs_clause = sections.saw_phdrs_clause();
  uint64_t page = page_size();
  bool magic = options.nmagic() || options.omagic();
  // Segments named by a PHDRS clause keep the script's order. Otherwise load segments go by load
  // address, and the stable sort leaves segments of equal rank in the order they were made.
  if (!phdrs_clause)
    std::stable_sort(segment_list_.begin(), segment_list_.end(),
                     [](const Program_segment* a, const Program_segment* b) {
                       int ra = script_segment_rank(a), rb = script_segment_rank(b);
                       if (ra != rb) return ra < rb;
                       if (ra == 2) return a->paddr() < b->paddr();
                       return false;
                     });
  if (options.oformat_kind() == OBJECT_FORMAT_BINARY) header = nullptr;
  // The headers start the file: a header segment that cannot begin at
  // offset 0 does not hold them.
  if (header != nullptr && !magic && page != 0 && header->vaddr() % page != 0) header = nullptr;
  if (header != nullptr) {
    for (Program_segment* s : segment_list_)
      if (s->type() == elf::PT_LOAD && s != header && s->paddr() < header->paddr()) header = nullptr;
  }
  place_segment_symbols();
  if (phdrs_clause) {
    sections.put_headers_in_phdrs(file_header_.get(), segment_headers_.get());
  } else if (Program_segment* phdr = segment_by_type_and_flags(elf::PT_PHDR, 0, 0)) {
    phdr->add_initial_output_data(segment_headers_.get());
  }
  uint64_t offset = 0;
  if (header != nullptr) {
    // The file header goes in second so that it lands in front of the program headers, at offset
    // 0.
    header->add_initial_output_data(segment_headers_.get());
    header->add_initial_output_data(file_header_.get());
  } else {
    offset = place_headers_at_file_start();
  }
  // A section listed in two load segments takes one header index, at its first visit.
  std::unordered_set<const Output_section*> numbered;
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    uint64_t vaddr = seg->vaddr();
    uint64_t max_align = seg->maximum_alignment();
    uint64_t at;
    if (seg == header) {
      at = 0;
    } else if (magic) {
      at = align_up(offset, max_align);
    } else {
      uint64_t modulus = std::max(page, max_align);
      // Picks the lowest offset at or after `offset` that equals the address modulo the page, as
      // mapping a file needs. With offset 0x1234, a 0x1000 page and address 0x402300, the padding
      // is (0x300 + 0x1000 - 0x234) % 0x1000 = 0xcc, giving 0x1300. Adding the modulus before
      // subtracting keeps the unsigned value from wrapping.
      at = offset + (vaddr % modulus + modulus - offset % modulus) % modulus;
    }
    if (!magic) seg->set_min_p_align(page);
    // `position` is how far the segment reaches in memory and `file_end` how far in the file; they
    // part at NOBITS sections.
    uint64_t position = 0, file_end = 0;
    for (Output_data* d : seg->data()) {
      if (!d->is_section()) {
        position = align_up(position, std::max<uint64_t>(d->addralign(), 1));
        d->reset_address_and_file_offset();
        d->set_address_and_offset(vaddr + position, at + position);
        position += d->data_size();
        file_end = position;
        continue;
      }
      auto* os = static_cast<Output_section*>(d);
      uint64_t rel = os->address() - vaddr;
      // Compared as addresses, not through `rel`: an address below the segment's start makes that
      // subtraction wrap, and `rel` is replaced here before it is used.
      if (os->address() < vaddr + position) {
        link_error(_("address of section '%s' moves backward from 0x%llx to 0x%llx"),
                   os->name().c_str(), static_cast<unsigned long long>(vaddr + position),
                   static_cast<unsigned long long>(os->address()));
        rel = position;
      }
      bool nobits = os->type() == elf::SHT_NOBITS;
      // Thread-local zero data takes no room in the segment's memory, so the next section may
      // start at the same address.
      bool tls_bss = nobits && (os->flags() & elf::SHF_TLS) != 0;
      // Contents after a gap or a NOBITS section pull the file along with memory: with 0x100 bytes
      // in the file and contents next at 0x180, the 0x80 bytes between take file space too.
      if (!nobits && file_end < rel) file_end = rel;
      os->set_file_offset(at + (nobits ? std::max(file_end, rel) : rel));
      os->finalize_data_size();
      if (numbered.insert(os).second) os->set_out_shndx((*shndx)++);
      uint64_t end = rel + os->data_size();
      if (!tls_bss) position = std::max(position, end);
      if (!nobits) file_end = std::max(file_end, end);
    }
    seg->set_file_layout(at, file_end, position);
    offset = std::max(offset, at + file_end);
  }
  for (Program_segment* seg : segment_list_)
    if (seg->type() != elf::PT_LOAD && seg->type() != elf::PT_ZOV_STACK) seg->set_offset(0);
  if (tls_segment_ != nullptr) tls_segment_->set_tls_offsets();
  return offset;
}

}  // namespace vantor
