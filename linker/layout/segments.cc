// Program segments.
#include "segments.h"

#include <algorithm>

#include "layout.h"
#include "output.h"

namespace vantor {

namespace {

// TLS NOBITS data takes no address space outside the TLS template: it sits
// among the data with file contents, right after the TLS data.
bool is_tls_bss(const Output_data* d) {
  return d->is_section_type(elf::SHT_NOBITS) && d->is_section_flag_set(elf::SHF_TLS);
}

// Rounds v up to a multiple of a, by division, so a need not be a power of two: 0x1234 with 0x1000
// gives 0x2000. An alignment of 0 or 1 leaves v as it is, which also keeps the division from
// seeing zero.
uint64_t align_to(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// Picks the list by type, then finds the place by order class. The permission bits only widen
// here: write and execute are added as sections need them, while the read bit has to come from the
// flags the segment was built with.
void Program_segment::add_output_section_to_load(Output_section* os) {
  std::vector<Output_data*>& list =
      os->type() == elf::SHT_NOBITS && (os->flags() & elf::SHF_TLS) == 0 ? bss_ : data_;
  // What leads the segment stays in front: headers, and a section placed
  // at its --section-start address, which is the segment's start.
  auto first = std::find_if(list.begin(), list.end(), [](Output_data* d) {
    return d->is_section() && !static_cast<Output_section*>(d)->has_start_address();
  });
  // Keep the order classes ascending; equal classes stay in arrival order.
  auto at = std::find_if(first, list.end(), [&](Output_data* d) {
    // The strict comparison puts a new section behind its equals: with classes 3, 5, 5, 8 in the
    // list, another 5 lands just before the 8.
    return d->is_section() && static_cast<Output_section*>(d)->order() > os->order();
  });
  list.insert(at, os);
  if (os->flags() & elf::SHF_WRITE) update_flags(elf::PF_W);
  if (os->flags() & elf::SHF_EXECINSTR) update_flags(elf::PF_X);
}

void Program_segment::add_output_section_to_nonload(Output_section* os) {
  (os->type() == elf::SHT_NOBITS ? bss_ : data_).push_back(os);
}

// No search by order class takes place, so the caller must append sections in the order the script
// wants.
void Program_segment::append_script_section(Output_section* os) {
  data_.push_back(os);
  update_flags(segment_flags_for_section(os->flags()));
}

// Looks through data_ alone, which is where append_script_section() puts sections of every type. A
// section without a load address of its own counts with its ordinary address, and of two at the
// same address the earlier one wins.
Output_section* Program_segment::lowest_lma_section() const {
  Output_section* low = nullptr;
  uint64_t low_lma = 0;
  for (Output_data* d : data_) {
    if (!d->is_section()) continue;
    auto* os = static_cast<Output_section*>(d);
    uint64_t lma = os->has_load_address() ? os->load_address() : os->address();
    if (low == nullptr || lma < low_lma) {
      low = os;
      low_lma = lma;
    }
  }
  return low;
}

// Each call goes in front of what earlier calls put there, so the piece that must open the segment
// is added last.
void Program_segment::add_initial_output_data(Output_data* data) {
  data_.insert(data_.begin(), data);
}

size_t Program_segment::output_section_count() const {
  size_t n = 0;
  for (const Output_data* d : data_) n += d->is_section();
  for (const Output_data* d : bss_) n += d->is_section();
  return n;
}

// bss_ needs no look, since the adding methods put nothing but NOBITS sections there. data_ does
// need the type test, because it can hold TLS NOBITS and script-placed NOBITS sections.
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
  // Starting from 1 gives an empty segment, or one whose data all reports 0, a usable alignment.
  uint64_t a = 1;
  for (const Output_data* d : data_) a = std::max(a, d->addralign());
  for (const Output_data* d : bss_) a = std::max(a, d->addralign());
  return a;
}

// The first item that is not TLS NOBITS decides. Headers at the front are not a section, so a
// segment that opens with them answers false.
bool Program_segment::starts_with_relro_section() const {
  for (const std::vector<Output_data*>* list : {&data_, &bss_})
    for (const Output_data* d : *list) {
      if (is_tls_bss(d)) continue;
      return d->is_section() && static_cast<const Output_section*>(d)->is_relro();
    }
  return false;
}

uint64_t Program_segment::set_section_addresses(uint64_t address, uint64_t* offset,
                                                unsigned* shndx, Relro_request* relro) {
  // The TLS template starts at its own largest alignment (the thread
  // pointer offsets count from there), and what follows it is aligned
  // the same.
  uint64_t tls_align = 1;
  // data_ is enough to scan, as add_output_section_to_load() keeps TLS NOBITS sections there too.
  for (const Output_data* d : data_)
    if (d->is_section_flag_set(elf::SHF_TLS)) tls_align = std::max(tls_align, d->addralign());
  // The RELRO part (the sections up to the one that closes it) is
  // measured, and the segment moved so that the part ends on a page.
  uint64_t relro_padding = 0;
  // True while the RELRO padding still waits for its place; add_padding() clears it, so the
  // padding goes in once.
  bool padding_pending = false;
  if (relro != nullptr && starts_with_relro_section()) {
    relro->has_relro = true;
    // A trial layout from address 0, using the same alignment rules as place() below. The two must
    // stay in step, or the measured end misses the page boundary.
    uint64_t size = 0, max_align = 1;
    bool in_tls = false;
    for (Output_data* d : data_) {
      if (!d->is_section() || static_cast<Output_section*>(d)->order() > SO_RELRO_LAST) break;
      bool tls = d->is_section_flag_set(elf::SHF_TLS);
      uint64_t align = std::max<uint64_t>(d->addralign(), 1);
      if (tls != in_tls) align = std::max(align, tls_align);
      in_tls = tls;
      if (is_tls_bss(d)) {
        size = align_to(size, align);
        max_align = std::max(max_align, align);
        continue;
      }
      max_align = std::max(max_align, align);
      size = align_to(size, align);
      // A section with neither address nor size gets the trial position before its size is asked
      // for. The state is reset afterwards, so the trial position does not survive into the real
      // layout.
      if (!d->is_address_valid() && !d->is_data_size_valid()) {
        d->set_address_and_offset(size, size);
        size += d->data_size();
        d->reset_layout_state();
      } else {
        size += d->is_data_size_valid() ? d->data_size() : d->current_data_size();
      }
    }
    uint64_t unpadded = size + relro->increase;
    uint64_t end = align_to(unpadded, max_align);
    relro_padding = end - unpadded;
    padding_pending = true;
    uint64_t page = relro->page_size;
    // Example with a page of 0x1000, a size of 0x1e38 and alignment 0x10: the end becomes 0x1e40,
    // the padding 8 and the wanted start 0x1c0 into a page. An offset of 0x2100 then moves by 0xc0
    // to 0x21c0, and 0x21c0 + 0x1e40 is 0x4000.
    uint64_t want = (page - end % page) % page;
    uint64_t move = (want + page - *offset % page) % page;
    *offset += move;
    // Address and offset move by the same amount, which keeps them congruent modulo the page if
    // they came in that way.
    address += move;
  }
  vaddr_ = paddr_ = address;
  addresses_set_ = true;
  offset_ = *offset;
  uint64_t addr = address, off = *offset;
  bool closing_section = false;
  bool in_tls = false;
  auto add_padding = [&](bool in_file) {
    if (!padding_pending) return;
    padding_pending = false;
    addr += relro_padding;
    if (in_file) off += relro_padding;
    // Padding before the closing section lies between two RELRO sections, so set_offset() covers
    // it when it measures addresses. Anywhere else it follows the last of them, and the increase
    // must carry it.
    if (!closing_section) relro->increase += relro_padding;
  };
  auto place = [&](Output_data* d, bool in_file) {
    if (padding_pending && d->is_section() &&
        static_cast<Output_section*>(d)->order() >= SO_RELRO_LAST) {
      closing_section = static_cast<Output_section*>(d)->order() == SO_RELRO_LAST;
      add_padding(in_file);
    }
    uint64_t align = std::max<uint64_t>(d->addralign(), 1);
    bool tls = d->is_section_flag_set(elf::SHF_TLS);
    // Entering or leaving the TLS sections raises the alignment to that of the whole template.
    if (tls != in_tls) align = std::max(align, tls_align);
    in_tls = tls;
    uint64_t aligned = align_to(addr, align);
    // The file offset skips the same gap as the address, so the two stay congruent.
    if (in_file) off += aligned - addr;
    addr = aligned;
    d->reset_address_and_file_offset();
    d->set_address_and_offset(addr, off);
    if (d->is_section()) static_cast<Output_section*>(d)->set_out_shndx((*shndx)++);
    // TLS NOBITS gets an address but does not advance it, so what follows may start at the same
    // address.
    if (!is_tls_bss(d)) addr += d->data_size();
    if (in_file && !d->is_section_type(elf::SHT_NOBITS)) off += d->data_size();
  };
  for (Output_data* d : data_) place(d, true);
  // Reached with the padding still pending when no section in data_ closed or followed the RELRO
  // part. It must come before filesz_ is taken, so that the file covers it.
  add_padding(true);
  // Taken between the two lists: 0x300 bytes of data and 0x100 of bss give a file size of 0x300
  // and a memory size of 0x400.
  filesz_ = off - offset_;
  for (Output_data* d : bss_) place(d, false);
  memsz_ = addr - vaddr_;
  *offset = off;
  return addr;
}

void Program_segment::set_offset(uint64_t increase) {
  // The first data is the lowest (the smaller of two at one address), the
  // last ones the highest (the larger).
  const Output_data* first = nullptr;
  const Output_data* last_file = nullptr;
  const Output_data* last_bss = nullptr;
  // A null b makes both comparisons true, so the first item seen is taken without a special case.
  auto lower = [](const Output_data* a, const Output_data* b) {
    return b == nullptr || a->address() < b->address() ||
           (a->address() == b->address() && a->data_size() < b->data_size());
  };
  auto higher = [](const Output_data* a, const Output_data* b) {
    return b == nullptr || a->address() > b->address() ||
           (a->address() == b->address() && a->data_size() > b->data_size());
  };
  for (const std::vector<Output_data*>* list : {&data_, &bss_})
    for (const Output_data* d : *list) {
      // A section a script put here but in no loadable segment has no file
      // place: that was an error already, and the link ends with it.
      if (!d->is_offset_valid()) continue;
      if (lower(d, first)) first = d;
      const Output_data*& last = d->is_section_type(elf::SHT_NOBITS) ? last_bss : last_file;
      if (higher(d, last)) last = d;
    }
  // A segment that spans nothing placed becomes all zeros but still counts as having its addresses
  // set.
  if (first == nullptr) {
    vaddr_ = paddr_ = offset_ = filesz_ = memsz_ = 0;
    addresses_set_ = true;
    return;
  }
  vaddr_ = paddr_ = first->address();
  addresses_set_ = true;
  offset_ = first->offset();
  // With only NOBITS data the file end is the start, leaving a file size of just the increase.
  uint64_t file_end = last_file != nullptr ? last_file->address() + last_file->data_size() : vaddr_;
  const Output_data* last = last_bss != nullptr ? last_bss : last_file;
  filesz_ = file_end - vaddr_ + increase;
  memsz_ = last->address() + last->data_size() - vaddr_ + increase;
  // The TLS memory size is rounded up to the template's alignment: 0x34 bytes aligned to 0x10
  // become 0x40.
  if (type_ == elf::PT_TLS) memsz_ = align_to(memsz_, maximum_alignment());
}

// Offsets count from vaddr_, so the segment's address must be set before this call.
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
  // This type ignores the alignment of its data: the minimum asked for counts, and never less than
  // 16.
  if (type_ == elf::PT_ZOV_STACK) h.p_align = std::max<uint64_t>(min_p_align_, 16);
  elf::Records<size, big>::put_phdr(p, h);
}

// The template's body is in this source file, so each size and byte order that callers elsewhere
// use must be instantiated here.
template void Program_segment::write_header<32, false>(unsigned char*) const;
template void Program_segment::write_header<32, true>(unsigned char*) const;
template void Program_segment::write_header<64, false>(unsigned char*) const;
template void Program_segment::write_header<64, true>(unsigned char*) const;

}  // namespace vantor
