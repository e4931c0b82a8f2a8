// Program segments.
#include "segments.h"

#include <algorithm>

#include "output.h"

namespace vantor {

// Collects the output data of a program segment, gives it addresses and file offsets, and fills in
// the segment's program header. Sections of type SHT_NOBITS are added to bss_ and other sections
// to data_, and data_ is placed first. set_section_addresses assigns positions to the members,
// while set_offset derives the segment's own range from members already placed. set_tls_offsets
// and write_header use that range, so they come afterwards.
void Program_segment::add_output_section_to_load(Output_section* os) {
  std::vector<Output_data*>& list = os->type() == elf::SHT_NOBITS ? bss_ : data_;
  // Keep the order classes ascending; equal classes stay in arrival order.
  auto at = std::find_if(list.begin(), list.end(), [&](Output_data* d) {
    // Stops at the first section of a higher order: adding order 3 to 1, 3, 5 puts it before the
    // 5. Data that is not a section never stops the search.
    return d->is_section() && static_cast<Output_section*>(d)->order() > os->order();
  });
  list.insert(at, os);
  if (os->flags() & elf::SHF_WRITE) update_flags(elf::PF_W);
  if (os->flags() & elf::SHF_EXECINSTR) update_flags(elf::PF_X);
}

void Program_segment::add_output_section_to_nonload(Output_section* os) {
  (os->type() == elf::SHT_NOBITS ? bss_ : data_).push_back(os);
}

void Program_segment::add_initial_output_data(Output_data* data) {
  // Of several calls, the last one's data ends up first.
  data_.insert(data_.begin(), data);
}

size_t Program_segment::output_section_count() const {
  size_t n = 0;
  for (const Output_data* d : data_) n += d->is_section();
  for (const Output_data* d : bss_) n += d->is_section();
  return n;
}

bool Program_segment::has_file_data() const {
  for (const Output_data* d : data_)
    if (!d->is_section_type(elf::SHT_NOBITS)) return true;
  return false;
}

Output_section* Program_segment::first_section() const {
  for (Output_data* d : data_)
    if (d->is_section()) return static_cast<Output_section*>(d);
  for (Output_data* d : bss_)
    if (d->is_section()) return static_cast<Output_section*>(d);
  return nullptr;
}

uint64_t Program_segment::maximum_alignment() const {
  // Starting at 1 gives an empty segment a usable alignment.
  uint64_t a = 1;
  for (const Output_data* d : data_) a = std::max(a, d->addralign());
  for (const Output_data* d : bss_) a = std::max(a, d->addralign());
  return a;
}

uint64_t Program_segment::set_section_addresses(uint64_t address, uint64_t* offset,
                                                unsigned* shndx) {
  vaddr_ = paddr_ = address;
  addresses_set_ = true;
  offset_ = *offset;
  uint64_t addr = address, off = *offset;
  auto place = [&](Output_data* d, bool in_file) {
    // An alignment of 0 counts as 1, which keeps the division below defined.
    uint64_t align = std::max<uint64_t>(d->addralign(), 1);
    uint64_t aligned = (addr + align - 1) / align * align;
    // The file offset takes the same padding as the address: address 0x1004 and offset 0x204 with
    // alignment 16 become 0x1010 and 0x210. For bss_ the offset stands still.
    if (in_file) off += aligned - addr;
    addr = aligned;
    d->reset_address_and_file_offset();
    d->set_address_and_offset(addr, off);
    if (d->is_section()) static_cast<Output_section*>(d)->set_out_shndx((*shndx)++);
    addr += d->data_size();
    // A .tbss section takes no address space outside the TLS template.
    if (d->is_section_type(elf::SHT_NOBITS) && d->is_section_flag_set(elf::SHF_TLS))
      addr -= d->data_size();
    if (in_file && !d->is_section_type(elf::SHT_NOBITS)) off += d->data_size();
  };
  for (Output_data* d : data_) place(d, true);
  filesz_ = off - offset_;
  for (Output_data* d : bss_) place(d, false);
  memsz_ = addr - vaddr_;
  *offset = off;
  return addr;
}

void Program_segment::set_offset() {
  Output_data* first = !data_.empty() ? data_.front() : !bss_.empty() ? bss_.front() : nullptr;
  if (first == nullptr) {
    vaddr_ = paddr_ = offset_ = filesz_ = 0;
    return;
  }
  vaddr_ = paddr_ = first->address();
  offset_ = first->offset();
  // Later members overwrite the ends, so the lists must be in ascending address order. With data
  // at 0x1000 of size 0x10 and bss at 0x1010 of size 0x20, filesz_ is 0x10 and memsz_ 0x30. A
  // .tbss section counts here, unlike in set_section_addresses.
  uint64_t file_end = offset_, mem_end = vaddr_;
  for (const Output_data* d : data_) {
    if (!d->is_section_type(elf::SHT_NOBITS)) file_end = d->offset() + d->data_size();
    mem_end = d->address() + d->data_size();
  }
  for (const Output_data* d : bss_) mem_end = d->address() + d->data_size();
  filesz_ = file_end - offset_;
  memsz_ = mem_end - vaddr_;
}

void Program_segment::set_tls_offsets() {
  for (Output_data* d : data_)
    if (d->is_section()) static_cast<Output_section*>(d)->set_tls_offset(vaddr_);
  for (Output_data* d : bss_)
    if (d->is_section()) static_cast<Output_section*>(d)->set_tls_offset(vaddr_);
}

template <int size, bool big>
void Program_segment::write_header(unsigned char* p) const {
  elf::Phdr h{};
  h.p_type = type_;
  h.p_flags = flags_;
  h.p_offset = offset_;
  h.p_vaddr = vaddr_;
  h.p_paddr = paddr_;
  h.p_filesz = filesz_;
  h.p_memsz = memsz_;
  h.p_align = std::max(maximum_alignment(), min_p_align_);
  // For this type the members' alignment is ignored and 16 is the least.
  if (type_ == elf::PT_ZOV_STACK) h.p_align = std::max<uint64_t>(min_p_align_, 16);
  elf::Records<size, big>::put_phdr(p, h);
}

// The template's body is defined here and not in a header, so the instantiations other files link
// against must be listed.
template void Program_segment::write_header<32, false>(unsigned char*) const;
template void Program_segment::write_header<32, true>(unsigned char*) const;
template void Program_segment::write_header<64, false>(unsigned char*) const;
template void Program_segment::write_header<64, true>(unsigned char*) const;

}  // namespace vantor
