// The output layout's segments: the segment of each allocated section, the
// order of the program headers, addresses and offsets, the note sections,
// and the layout passes of relaxation.
#include "layout.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "descriptors.h"
#include "diagnostics.h"
#include "incremental_base.h"
#include "layout_internal.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "reloc.h"
#include "support/digest.h"
#include "target.h"

namespace vantor {

// Readable is the base that the other two flags add to, so a plain read-only section yields PF_R
// alone, and a section with SHF_WRITE and SHF_EXECINSTR yields all three. The segment matching
// below compares these bits, never the raw section flags.
uint32_t segment_flags_for_section(uint64_t flags) {
  uint32_t f = elf::PF_R;
  if (flags & elf::SHF_WRITE) f |= elf::PF_W;
  if (flags & elf::SHF_EXECINSTR) f |= elf::PF_X;
  return f;
}

// ---------------------------------------------------------------- segments

Program_segment* Output_layout::make_output_segment(uint32_t type, uint32_t flags) {
  // Relocatable output has no program headers, so a request for a segment there means a caller
  // took the wrong path.
  if (parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "make_output_segment");
  // Ownership sits in owned_segments_, while segment_list_ holds plain pointers in table order. A
  // relaxation pass can therefore drop a segment from the list, or sort the list, without freeing
  // anything that sections still point to.
  owned_segments_.push_back(std::make_unique<Program_segment>(type, flags));
  Program_segment* s = owned_segments_.back().get();
  segment_list_.push_back(s);
  // The TLS and relro segments are remembered here, so callers that make one can ignore the result
  // and go on through tls_segment_ or relro_segment_. Making a second segment of either type would
  // redirect that pointer.
  if (type == elf::PT_TLS) tls_segment_ = s;
  if (type == elf::PT_ZOV_RELRO) relro_segment_ = s;
  return s;
}

// Takes the first load segment in list order whose flags and contents suit the section, or makes
// one. After that it adds the section to the special segments its type, flags or name call for. A
// section may end up in several segments, but set_segment records the load segment alone.
void Output_layout::attach_allocated_section_to_segment(Output_section* os) {
  // A SECTIONS clause cuts the segments itself.
  if (has_sections_clause()) return;
  const General_options& options = parameters->options();
  uint32_t seg_flags = segment_flags_for_section(os->flags());
  bool omagic = options.omagic();
  bool isolate = parameters->target().isolate_execinstr() || options.rosegment();
  Program_segment* load = nullptr;
  for (Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD) continue;
    // With omagic, writable and read-only sections share a load segment, so the write bit
    // separates them only otherwise. PF_X separates them just when the target or --rosegment asks
    // for it. Without that, code and read-only data share one segment, whose flags grow through
    // update_flags.
    if (!omagic && (s->flags() & elf::PF_W) != (seg_flags & elf::PF_W)) continue;
    if (isolate && (s->flags() & elf::PF_X) != (seg_flags & elf::PF_X)) continue;
    // When -Tbss gives .bss an address of its own, file data and NOBITS sections must not share a
    // segment, since one segment has one start address. set_segment_offsets relies on this split
    // when it picks between the Tdata and Tbss values.
    if (options.given_Tbss() && s->has_file_data() != (os->type() != elf::SHT_NOBITS)) continue;
    // A segment led by a .bss-like section at its given address has no room
    // for file data before it: contents go elsewhere.
    const bool nobits = os->type() == elf::SHT_NOBITS;
    if (!nobits && s->are_addresses_set() && !s->has_file_data() && s->output_section_count() != 0)
      continue;
    // A section with a given start address has to lead its segment, because the segment's address
    // is set to that section's address. Hence it goes in with add_initial_output_data, and a
    // segment that already has an address is passed over.
    if (os->has_start_address()) {
      if (s->are_addresses_set()) continue;
      // Nor can such a section lead a segment that holds file data: the
      // contents would be laid out from the segment's start, at its address.
      if (nobits && (s->output_section_count() != 0 || s->has_file_data())) continue;
      s->add_initial_output_data(os);
      s->update_flags(seg_flags);
      s->set_addresses(os->start_address(), os->start_address());
      load = s;
      break;
    }
    s->add_output_section_to_load(os);
    s->update_flags(seg_flags);
    load = s;
    break;
  }
  // No segment fitted, so a new one takes its flags from this section. It is empty at this point,
  // so a section with a start address leads it without special handling.
  if (load == nullptr) {
    load = make_output_segment(elf::PT_LOAD, seg_flags);
    load->add_output_section_to_load(os);
    if (os->has_start_address()) load->set_addresses(os->start_address(), os->start_address());
  }
  os->set_segment(load);
  // A note section is listed in a PT_NOTE segment as well as in its load segment. Writable and
  // read-only notes are kept apart, because one PT_NOTE entry describes a single range, and the
  // two kinds lie in different load segments unless omagic joins them.
  if (os->type() == elf::SHT_NOTE) {
    Program_segment* note = nullptr;
    for (Program_segment* s : segment_list_)
      if (s->type() == elf::PT_NOTE && (s->flags() & elf::PF_W) == (seg_flags & elf::PF_W)) {
        note = s;
        break;
      }
    if (note == nullptr) note = make_output_segment(elf::PT_NOTE, seg_flags);
    note->add_output_section_to_nonload(os);
  }
  // make_output_segment stores the new segment in tls_segment_, which is why its result is dropped
  // here and the next line can use the pointer.
  if ((os->flags() & elf::SHF_TLS) != 0) {
    if (tls_segment_ == nullptr) make_output_segment(elf::PT_TLS, seg_flags);
    tls_segment_->add_output_section_to_nonload(os);
  }
  // Only plain read-write data is made read-only after relocation: an input
  // can give a section of a read-only-after-relocation name more flags
  // (executable, say), and such a section may sit in a load segment of its
  // own, outside the one the others share.
  if (os->is_relro() && options.relro() && seg_flags != (elf::PF_R | elf::PF_W))
    os->clear_is_relro();
  // The flag is tested again because the check above may just have cleared it. A section that lost
  // it stays in its load segment and is left out of the relro range.
  if (os->is_relro() && options.relro()) {
    if (relro_segment_ == nullptr) make_output_segment(elf::PT_ZOV_RELRO, seg_flags);
    relro_segment_->add_output_section_to_nonload(os);
  }
  if (os->name() == ".interp") {
    // The two zeros are the flag bits that must be set and the bits that must be clear, so this
    // finds a PT_INTERP segment whatever its flags. The same lookup serves PT_DYNAMIC and
    // PT_ARM_EXIDX below.
    Program_segment* interp = segment_by_type_and_flags(elf::PT_INTERP, 0, 0);
    if (interp == nullptr) {
      interp = make_output_segment(elf::PT_INTERP, elf::PF_R);
    } else if (!interp_warned_) {
      // Reaching this branch means an earlier section already made the segment. The section is
      // still added to it, and the flag keeps a third or fourth .interp from repeating the
      // warning.
      interp_warned_ = true;
      link_warning(_("multiple '.interp' sections in input files may cause confusing "
                     "PT_INTERP segment"));
    }
    interp->add_output_section_to_nonload(os);
  }
  if (os->type() == elf::SHT_DYNAMIC) {
    Program_segment* dyn = segment_by_type_and_flags(elf::PT_DYNAMIC, 0, 0);
    if (dyn == nullptr) dyn = make_output_segment(elf::PT_DYNAMIC, elf::PF_R | elf::PF_W);
    dyn->add_output_section_to_nonload(os);
  }
  if (os->type() == elf::SHT_ARM_EXIDX) {
    Program_segment* exidx = segment_by_type_and_flags(elf::PT_ARM_EXIDX, 0, 0);
    if (exidx == nullptr) exidx = make_output_segment(elf::PT_ARM_EXIDX, elf::PF_R);
    exidx->add_output_section_to_nonload(os);
  }
}

// Every executable and shared object says how its stack is mapped: not
// executable unless -z execstack or an input's stack note asks for it.
// Relocatable output passes the request on in a note of its own.
void Output_layout::make_stack_segment() {
  // The order of precedence is -z execstack, then -z noexecstack, then what the inputs asked for.
  // Overriding the inputs can break a program that runs code on its stack, so that case can warn.
  const General_options& options = parameters->options();
  bool exec = executable_stack_;
  if (options.execstack()) {
    exec = true;
  } else if (options.noexecstack()) {
    exec = false;
    if (executable_stack_ && options.warn_execstack())
      link_warning(_("one or more inputs require executable stack, but -z noexecstack was given"));
  }
  // With neither an option nor a stack note from the inputs, relocatable output gets no note at
  // all, which leaves the question open for the link that later reads it. Otherwise an empty note
  // section carries the answer in its SHF_EXECINSTR flag.
  if (options.relocatable()) {
    if (!stack_note_seen_ && !options.execstack() && !options.noexecstack()) return;
    place_output_section_data(".note.ZOV-stack", elf::SHT_PROGBITS,
                              exec ? uint64_t{elf::SHF_EXECINSTR} : 0,
                              add_owned_data(new Output_data_zero_fill(0, 1)), SO_UNSET, false);
    return;
  }
  // A script that lists the segments says which there are; an update
  // keeps the base's.
  if (script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause() &&
      !script_settings_->sections_command().phdrs().empty())
    return;
  if (incremental_base_ != nullptr) return;
  // This segment holds no sections. Its flags carry the permission, its memory size the requested
  // stack size, and its minimum alignment is 16. set_segment_offsets leaves it out when it derives
  // extents from sections, which would otherwise have nothing to work from.
  Program_segment* s =
      make_output_segment(elf::PT_ZOV_STACK, elf::PF_R | elf::PF_W | (exec ? uint32_t{elf::PF_X} : 0u));
  s->set_memsz(options.stack_size());
  s->set_min_p_align(16);
}

namespace {
bool segment_precedes(const Program_segment* a, const Program_segment* b);
}  // namespace

// Picks, by the same order that sorts the program headers, the first load segment fit to hold the
// file headers: readable, not writable unless omagic is on, and not executable when the target
// isolates code. If none qualifies, it makes an empty read-only one, so a call can lengthen
// segment_list_.
Program_segment* Output_layout::find_first_load_seg() {
  bool isolate = parameters->target().isolate_execinstr();
  Program_segment* best = nullptr;
  for (Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || (s->flags() & elf::PF_R) == 0) continue;
    if (!parameters->options().omagic() && (s->flags() & elf::PF_W) != 0) continue;
    if (isolate && (s->flags() & elf::PF_X) != 0) continue;
    if (best == nullptr || segment_precedes(s, best)) best = s;
  }
  if (best == nullptr) best = make_output_segment(elf::PT_LOAD, elf::PF_R);
  return best;
}

namespace {

// The address a load segment is known to start at before the addresses
// are given: its own when fixed, the -Ttext value for a segment that
// -Ttext places (when more than one could be, only the first takes it,
// and the tie is left to the other rules).
bool known_load_address(const Program_segment* seg, uint64_t* address) {
  // The address is written only when the result is true, so callers must not use it otherwise. The
  // conditions below mirror the -Ttext case in set_segment_offsets. If the two disagreed, segments
  // would be sorted by one address and laid out at another.
  if (seg->are_addresses_set()) {
    *address = seg->paddr();
    return true;
  }
  const General_options& options = parameters->options();
  if (!options.given_Ttext()) return false;
  if ((seg->flags() & elf::PF_W) != 0 && !options.omagic()) return false;
  if ((seg->flags() & elf::PF_X) == 0 && parameters->target().isolate_execinstr()) return false;
  *address = options.Ttext();
  return true;
}

// The order of segments in the program header table.
bool segment_precedes(const Program_segment* a, const Program_segment* b) {
  // std::stable_sort needs a strict ordering, so a segment never precedes itself, and two segments
  // that tie on every rule compare false both ways and keep their list order.
  if (a == b) return false;
  // PT_PHDR comes first and PT_INTERP next because ELF requires both to stand ahead of the
  // loadable entries in the table. The loads follow, then the rest.
  auto rank = [](uint32_t t) { return t == elf::PT_PHDR ? 0 : t == elf::PT_INTERP ? 1 : 2; };
  if (rank(a->type()) != rank(b->type())) return rank(a->type()) < rank(b->type());
  bool la = a->type() == elf::PT_LOAD, lb = b->type() == elf::PT_LOAD;
  if (la != lb) return la;
  if (!la) {
    // Among the other segments, PT_TLS and then PT_ZOV_RELRO go last. The remaining ones are
    // ordered by type number and then by flags, so the table does not depend on the order in which
    // sections were attached.
    auto late = [](uint32_t t) { return t == elf::PT_TLS ? 1 : t == elf::PT_ZOV_RELRO ? 2 : 0; };
    if (late(a->type()) != late(b->type())) return late(a->type()) < late(b->type());
    if (a->type() != b->type()) return a->type() < b->type();
    return a->flags() < b->flags();
  }
  // With both addresses fixed, a segment without sections goes first, whatever its address;
  // otherwise the lower physical address wins. Equal addresses fall through to the flag rules
  // below.
  if (a->are_addresses_set() && b->are_addresses_set()) {
    if ((a->output_section_count() == 0) != (b->output_section_count() == 0))
      return a->output_section_count() == 0;
    if (a->paddr() != b->paddr()) return a->paddr() < b->paddr();
  } else {
    // The segment -Ttext places is as good as fixed: a segment that
    // --section-start puts above it follows it.
    uint64_t at = 0, bt = 0;
    bool ka = known_load_address(a, &at), kb = known_load_address(b, &bt);
    // A segment whose address is known goes ahead of one whose address is not, since
    // set_segment_offsets places the unfixed ones onwards from where the previous segment ended.
    if (ka != kb) return ka;
    if (ka && at != bt) return at < bt;
  }
  // For loads not settled by address, read-only precedes writable, and writable segments with file
  // data precede those without. Then executable precedes non-executable, and finally a segment
  // without PF_R precedes a readable one.
  bool wa = a->flags() & elf::PF_W, wb = b->flags() & elf::PF_W;
  if (wa != wb) return !wa;
  if (wa && a->has_file_data() != b->has_file_data()) return a->has_file_data();
  bool xa = a->flags() & elf::PF_X, xb = b->flags() & elf::PF_X;
  if (xa != xb) return xa;
  bool ra = a->flags() & elf::PF_R, rb = b->flags() & elf::PF_R;
  if (ra != rb) return rb;
  return false;
}

}  // namespace

// Walks the sorted load segments with a running address and file offset, and each segment starts
// from where the previous one ended unless an option or a section fixes it. The offset passed in
// is zero when the headers lie inside the first segment, else the end of the headers. Section
// indexes are handed out along the way through shndx.
uint64_t Output_layout::set_segment_offsets(uint64_t offset, unsigned* shndx) {
  const General_options& options = parameters->options();
  std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
  uint64_t page = page_size();
  uint64_t address;
  if (options.given_Ttext()) address = options.Ttext();
  else if (options.shared() || options.pie()) address = 0;
  else address = std::max(parameters->target().description().default_text_address, page);
  bool magic = options.nmagic() || options.omagic();
  // The increase member is carried through the whole loop and is used after it to extend the relro
  // segment. has_relro is cleared before each segment, so after a layout it speaks of that segment
  // alone.
  Program_segment::Relro_request relro{page, relro_extension_, false};
  const Program_segment* previous = nullptr;
  // The first segment -Ttext places starts at its value, even after a
  // segment whose sections --section-start put elsewhere.
  bool text_placed = false;
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    bool writable = seg->flags() & elf::PF_W;
    bool fixed = false;
    uint64_t aligned = address;
    // The cases run from strongest to weakest claim: an address set on the segment itself, then
    // -Ttext, then the read-only data address, then -Tdata and -Tbss. A fixed segment skips the
    // page adjustment and the packing further down, so it stays at exactly the address asked for.
    if (seg->are_addresses_set()) {
      aligned = seg->paddr();
      fixed = true;
    } else if (options.given_Ttext() && (!writable || options.omagic()) &&
               ((seg->flags() & elf::PF_X) != 0 || !parameters->target().isolate_execinstr())) {
      // A later segment that also qualifies for -Ttext continues at the running address, since
      // restarting at the same value would lay it over the first one. It still counts as fixed and
      // gets no page adjustment.
      if (!text_placed) aligned = options.Ttext();
      text_placed = true;
      fixed = true;
    } else if (options.given_Trodata_segment() && !writable &&
               (seg->flags() & elf::PF_X) == 0) {
      aligned = options.Trodata_segment();
      fixed = true;
    } else if (options.given_Tdata() && writable &&
               (!options.given_Tbss() || seg->has_file_data())) {
      aligned = options.Tdata();
      fixed = true;
    } else if (options.given_Tbss() && writable && !seg->has_file_data()) {
      aligned = options.Tbss();
      fixed = true;
    }
    uint64_t max_align = seg->maximum_alignment();
    uint64_t offset_before = offset;
    bool moved = false;
    // When the running address falls inside a page, a whole page is added rather than rounding up.
    // With 0x1000 pages, 0x401234 becomes 0x402234: the new segment gets its own page and
    // permissions, while the file can go on at an offset ending in 0x234 with no padding.
    if (!fixed && !magic) {
      if (max_align > page) aligned = align_up(aligned, max_align);
      if (aligned % page != 0) {
        aligned += page;
        moved = true;
      }
    }
    if (!magic) seg->set_min_p_align(page);
    // A loader maps whole pages, so file offset and address must agree modulo the page size, or
    // modulo the segment's alignment if that is larger. For address 0x402234 and offset 0x1300
    // with modulus 0x1000, the step is (0x234 + 0x1000 - 0x300) % 0x1000 = 0xf34, giving offset
    // 0x2234. With nmagic or omagic, plain alignment is enough.
    auto congruent_offset = [&](uint64_t at, uint64_t from) {
      if (magic) return align_up(from, max_align);
      uint64_t modulus = std::max(page, max_align);
      return from + (at % modulus + modulus - from % modulus) % modulus;
    };
    offset = congruent_offset(aligned, offset);
    // The section index and the relro increase are saved because the segment may be laid out a
    // second time below. Without restoring them, the second layout would number the sections twice
    // and start from the first layout's increase.
    unsigned first_shndx = *shndx;
    uint64_t relro_increase = relro.increase;
    relro.has_relro = false;
    Program_segment::Relro_request* relro_request = options.relro() && !fixed ? &relro : nullptr;
    uint64_t end = seg->set_section_addresses(aligned, &offset, shndx, relro_request);
    // A segment that straddles a common page while its two pieces would
    // fit in one moves to the start of the next common page, so that it
    // takes one page of memory rather than two.
    uint64_t common = parameters->target().common_page_size();
    // Example with both page sizes 0x1000: a segment of 0x300 bytes at 0x412e00 ends at 0x413100.
    // The pieces are 0x200 and 0x100 bytes and together fit in one page, so the segment moves to
    // 0x413000. This applies just to segments that got the extra page above, and not to ones with
    // relro data, whose placement is tied to a page boundary.
    if (moved && !relro.has_relro && common != 0) {
      uint64_t first = common - aligned % common;
      uint64_t last = end % common;
      if (first != 0 && last != 0 && aligned / common != end / common &&
          first + last <= common) {
        *shndx = first_shndx;
        relro.increase = relro_increase;
        // The move must still honour the segment's own alignment, and may end inside a
        // maximum-size page when the common page is smaller, hence the second page step. The
        // offset is worked out afresh from offset_before, because the first layout has already
        // advanced offset.
        uint64_t packed = align_up(align_up(aligned, common), max_align);
        if (packed % page != 0) packed += page;
        offset = congruent_offset(packed, offset_before + (packed - address) % page);
        end = seg->set_section_addresses(packed, &offset, shndx, relro_request);
        aligned = packed;
      }
    }
    // The comparison uses end - 1, the last byte, so a 32-bit output may end exactly at
    // 0x100000000. The test end < aligned catches an address that wrapped around in 64 bits.
    uint64_t top = parameters->target().get_size() == 32 ? uint64_t{0xffffffff} : ~uint64_t{0};
    // The later segments would have no addresses, which the rest of the
    // link needs: the link ends here.
    if (end < aligned || end - 1 > top)
      link_fatal(_("the output's sections pass the end of the address space"));
    // The comparison is between neighbours in sorted order and uses physical addresses, with
    // half-open ranges, so a segment may begin exactly where the previous one ends. It reports an
    // error and carries on, which lets further overlaps show up in the same link.
    if (previous != nullptr && options.check_sections() && seg->paddr() < previous->paddr() + previous->memsz() &&
        seg->paddr() + seg->memsz() > previous->paddr())
      link_error(_("load segment overlap [0x%llx -> 0x%llx] and [0x%llx -> 0x%llx]"),
                 static_cast<unsigned long long>(previous->paddr()),
                 static_cast<unsigned long long>(previous->paddr() + previous->memsz()),
                 static_cast<unsigned long long>(seg->paddr()),
                 static_cast<unsigned long long>(seg->paddr() + seg->memsz()));
    previous = seg;
    address = end;
  }
  // The other segments describe ranges inside the load segments, so they can be worked out only
  // now that every load has its addresses. The relro segment is also given the padding gathered in
  // relro.increase. PT_ZOV_STACK is left out because it covers no sections.
  for (Program_segment* seg : segment_list_)
    if (seg->type() != elf::PT_LOAD && seg->type() != elf::PT_ZOV_STACK)
      seg->set_offset(seg->type() == elf::PT_ZOV_RELRO ? relro.increase : 0);
  // TLS offsets are counted relative to the TLS segment, so this must follow the loop that gave
  // that segment its extent.
  if (tls_segment_ != nullptr) tls_segment_->set_tls_offsets();
  return offset;
}

// Finds room in the base file at or after minimum. A null section stands for the section header
// table and just changes the message. A negative place from the free list means no fit, and since
// nothing is returned after the messages, the function relies on link_fatal_retry not coming back.
uint64_t Output_layout::take_incremental_file_space(uint64_t size, uint64_t align,
                                                    uint64_t minimum, const char* section,
                                                    bool symbol_table) {
  int64_t place = incremental_free_list_.allocate(size, std::max<uint64_t>(align, 1), minimum);
  if (place >= 0) return static_cast<uint64_t>(place);
  if (section == nullptr)
    link_fatal_retry(_("out of patch space for section header table; relink with "
                       "--incremental-full"));
  if (symbol_table)
    link_fatal_retry(_("out of patch space for symbol table; relink with --incremental-full"));
  link_fatal_retry(_("out of patch space for section %s; relink with --incremental-full"),
                   section);
}

// ---------------------------------------------------------------- updates

template <int size, bool big>
void Output_layout::adopt_base_segments() {
  using R = elf::Records<size, big>;
  using S = elf::Sizes<size>;
  // The program headers of the base become the segments of the update, in table order and with
  // addresses, sizes and alignment unchanged. set_update_segment_offsets later compares the list's
  // length with base_phnum_, because the table in the file has no room to grow.
  const Base_image& image = incremental_base_->base_image();
  const elf::Ehdr ehdr = R::ehdr(image.data());
  // The base passed its checks with its header; a program header table
  // outside the file is no base an update can keep.
  if (ehdr.e_phoff > image.size() || (image.size() - ehdr.e_phoff) / S::phdr < ehdr.e_phnum)
    report_internal_error(__FILE__, __LINE__, "adopt_base_segments");
  base_phoff_ = ehdr.e_phoff;
  base_phnum_ = ehdr.e_phnum;
  // Starts as the end of the program header table and is raised in the loop to the end of the
  // furthest load segment's file part. Sections outside the segments are placed at or after it, so
  // they cannot take file space that a load segment maps.
  update_floor_ = ehdr.e_phoff + uint64_t{S::phdr} * ehdr.e_phnum;
  // The file header and the program header table stay where they are.
  incremental_free_list_.reserve(0, S::ehdr);
  // Both ranges leave the free list before anything is allocated from it; otherwise new section
  // contents could be written over the headers.
  incremental_free_list_.reserve(ehdr.e_phoff, update_floor_);
  for (unsigned k = 0; k < ehdr.e_phnum; ++k) {
    const elf::Phdr ph = R::phdr(image.data() + ehdr.e_phoff + uint64_t{k} * S::phdr);
    Program_segment* seg = make_output_segment(ph.p_type, ph.p_flags);
    seg->set_addresses(ph.p_vaddr, ph.p_paddr);
    seg->set_file_layout(ph.p_offset, ph.p_filesz, ph.p_memsz);
    seg->set_min_p_align(ph.p_align);
    if (ph.p_type == elf::PT_LOAD) update_floor_ = std::max(update_floor_, ph.p_offset + ph.p_filesz);
  }
}

// The template's body is in this source file, so the four combinations of word size and byte order
// are instantiated here for callers that see just the declaration.
template void Output_layout::adopt_base_segments<32, false>();
template void Output_layout::adopt_base_segments<32, true>();
template void Output_layout::adopt_base_segments<64, false>();
template void Output_layout::adopt_base_segments<64, true>();

// Finds a restored section's segments by address, since the section's flags alone do not say how
// the base grouped it. The first load segment that contains it takes it, and so does each
// containing segment of another type.
void Output_layout::attach_restored_section(Output_section* os) {
  // TLS NOBITS data takes no room in its load segment.
  const bool tls_bss = os->type() == elf::SHT_NOBITS && (os->flags() & elf::SHF_TLS) != 0;
  const uint64_t start = os->address(), end = start + (tls_bss ? 0 : os->data_size());
  Program_segment* load = nullptr;
  for (Program_segment* seg : segment_list_) {
    // An empty segment matches only a section that starts exactly at its address. For the others
    // both ends are inclusive, so an empty section at the very end of a segment still finds its
    // home.
    const bool inside = start >= seg->vaddr() && end <= seg->vaddr() + seg->memsz() &&
                        (seg->memsz() != 0 || start == seg->vaddr());
    if (!inside) continue;
    if (seg->type() != elf::PT_LOAD) {
      seg->add_output_section_to_nonload(os);
    } else if (load == nullptr) {
      load = seg;
      seg->add_output_section_to_load(os);
    }
  }
  // A section no load segment of the base holds: the base lost it.
  if (load == nullptr) report_internal_error(__FILE__, __LINE__, "attach_restored_section");
  os->set_segment(load);
}

// A restored section keeps its place; any other data of a load segment
// takes a place from the file's free list inside the segment's file
// part, at the address that place has in the segment.
uint64_t Output_layout::set_update_segment_offsets(unsigned* shndx) {
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  // The headers keep the places they have in the base. The count check that follows must come
  // before any placing, because one extra segment would need a larger program header table.
  file_header_->set_address_and_offset(0, 0);
  segment_headers_->set_address_and_offset(0, base_phoff_);
  if (segment_list_.size() != base_phnum_)
    link_fatal_retry(_("out of patch space for program header table; relink with "
                       "--incremental-full"));
  place_segment_symbols();
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    for (const std::vector<Output_data*>* list : {&seg->data(), &seg->bss()})
      for (Output_data* d : *list) {
        // Data without a place is new in this update. It is measured first, since the free list
        // must know the size before an address exists, and the segment's own offset is the lower
        // bound of the search.
        if (!d->is_address_valid() || !d->is_offset_valid()) {
          if (!d->is_section()) report_internal_error(__FILE__, __LINE__, "set_section_list_addresses");
          auto* os = static_cast<Output_section*>(d);
          const uint64_t size = measure_for_update(os);
          const int64_t place = incremental_free_list_.allocate(
              size, std::max<uint64_t>(os->addralign(), 1), seg->offset());
          // Only the segment's own file part has addresses.
          if (os->type() == elf::SHT_NOBITS || place < 0 ||
              static_cast<uint64_t>(place) + size > seg->offset() + seg->filesz())
            link_fatal_retry(_("out of patch space for section %s; relink with "
                               "--incremental-full"),
                             os->name().c_str());
          // Example: for a segment at address 0x400000 and file offset 0x1000, a place at 0x1800
          // gives address 0x400800. Because the distance from the segment's start is the same in
          // both, the base's mapping of the segment stays valid.
          os->set_address_and_offset(seg->vaddr() + (place - seg->offset()), place);
          // The space was reserved for the measured size. A section that grows once it has its
          // real address would run into its neighbour, so the update is abandoned for a full link.
          if (os->data_size() > size)
            link_fatal_retry(_("%s: section changed size; relink with --incremental-full"),
                             os->name().c_str());
        } else {
          d->finalize_data_size();
        }
        // Traced after placing, so the offset and size shown are the final ones for both restored
        // and new data.
        if (trace)
          link_debug("set_section_list_addresses: %08lx %08lx %s",
                     static_cast<unsigned long>(d->offset()),
                     static_cast<unsigned long>(d->data_size()),
                     d->is_section() ? static_cast<Output_section*>(d)->name().c_str()
                                     : "(special)");
        if (d->is_section()) d->set_out_shndx(update_section_index(static_cast<Output_section*>(d)));
      }
  }
  // Other segments keep the base's extent unless a section that moved
  // belongs to them.
  for (Program_segment* seg : segment_list_) {
    if (seg->type() == elf::PT_LOAD) continue;
    bool moved = false;
    for (const std::vector<Output_data*>* list : {&seg->data(), &seg->bss()})
      for (const Output_data* d : *list)
        moved = moved || !d->is_section() ||
                !static_cast<const Output_section*>(d)->has_fixed_layout();
    // Recomputing the extent from the contents is needed when a member is new or is not a section.
    // A segment made up of restored sections keeps the figures read from the base.
    if (moved) seg->set_offset(0);
  }
  if (tls_segment_ != nullptr) tls_segment_->set_tls_offsets();
  return update_floor_;
}

// Data laid out once to learn its size, to be laid out again at its place.
uint64_t Output_layout::measure_for_update(Output_data* data) {
  data->set_address_and_offset(0, 0);
  const uint64_t size = data->data_size();
  data->reset_layout_state();
  return size;
}

// Serves both unattached sections and, with a null section name, the section header table. The
// address is zero because nothing here is mapped at run time. Returns the file offset just past
// the data, from which callers can track the end of the file.
uint64_t Output_layout::place_outside_segments(Output_data* data, const char* section) {
  const uint64_t size = measure_for_update(data);
  const uint64_t place =
      take_incremental_file_space(size, data->addralign(), update_floor_, section,
                                  data == symtab_section_);
  data->set_address_and_offset(0, place);
  // A section that grew can be handled by a full link, so that is what the message asks for. The
  // header table has no such excuse, and a change in its size is an internal error.
  if (data->data_size() > size) {
    if (section == nullptr) report_internal_error(__FILE__, __LINE__, "create_shdrs");
    link_fatal_retry(_("%s: section changed size; relink with --incremental-full"), section);
  }
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("set_section_offsets: %08lx %08lx %s", static_cast<unsigned long>(place),
               static_cast<unsigned long>(data->data_size()),
               section != nullptr ? section : "(section header table)");
  return place + data->data_size();
}

// Settles the final size and place of a base section that accepts new input. Unused room at its
// end is cut off, and holes in the middle are recorded for write_restored_sections to fill.
void Output_layout::settle_restored_section(Output_section* os) {
  if (!os->takes_update_input()) return;
  std::vector<Free_list::Free_range> unused = os->free_list()->ranges();
  uint64_t end = os->free_list()->length();
  // Example: with length 0x100 and unused ranges 0x40-0x60 and 0xe0-0x100, the last range touches
  // the end. The section shrinks to 0xe0 and one hole, 0x40-0x60, remains.
  if (!unused.empty() && unused.back().end == end) {
    end = unused.back().start;
    unused.pop_back();
  }
  const uint64_t from = os->offset(), length = os->data_size();
  // The contents no longer fit in the old room. The new place is taken before the old one is
  // released, so a section is never moved onto its own former bytes; the room it frees can serve
  // sections settled after it.
  if (end > length) {
    const uint64_t to =
        take_incremental_file_space(end, os->addralign(), update_floor_, os->name().c_str());
    incremental_free_list_.release(from, from + length);
    moved_sections_.push_back({os, from, length});
    os->set_file_offset(to);
    if (parameters->debug(DEBUG_INCREMENTAL))
      link_debug("%s moved from %08lx (%08lx bytes) to %08lx (%08lx bytes)", os->name().c_str(),
                 static_cast<unsigned long>(from), static_cast<unsigned long>(length),
                 static_cast<unsigned long>(to), static_cast<unsigned long>(end));
  }
  // Set after the possible move, because the old data size was needed above to decide on the move
  // and to release the right range.
  os->set_data_size(end);
  for (const Free_list::Free_range& r : unused) unused_rooms_.push_back({os, r.start, r.end});
}

void Output_layout::write_restored_sections(Output_image_file* of) {
  // In the order of the moves: a section may move into the place one
  // moved before it left.
  for (const Moved_section& m : moved_sections_) {
    // The base's bytes are copied first and the growth behind them is zeroed, ready for the new
    // input. The length copied is the old size recorded at the move, not the present one.
    unsigned char* view = of->get_output_view(m.os->offset(), m.os->data_size());
    memmove(view, incremental_base_->base_image().data() + m.from, m.length);
    memset(view + m.length, 0, m.os->data_size() - m.length);
  }
  const Target& target = parameters->target();
  for (const Unused_room& r : unused_rooms_) {
    // A hole in a debug section cannot just be left, since readers walk such sections unit by
    // unit. The hole is covered by a unit with no content, zero filled past its header. An empty
    // result means there is nothing to put there, and the hole stays as it is.
    const std::vector<unsigned char> unit =
        empty_debug_unit(r.os->name(), r.end - r.start, target.get_size() / 8,
                         target.is_big_endian());
    if (unit.empty()) continue;
    unsigned char* view = of->get_output_view(r.os->offset() + r.start, r.end - r.start);
    memset(view, 0, r.end - r.start);
    memcpy(view, unit.data(), unit.size());
  }
}

// Places the sections that belong to no segment, after the segments in the file. In an ordinary
// link they follow one another from offset; in an update each one is settled in place or takes
// free space from the base.
uint64_t Output_layout::set_section_offsets(uint64_t offset) {
  for (Output_section* os : unattached_) {
    if (incremental_base_ != nullptr && os->has_fixed_layout()) {
      settle_restored_section(os);
      continue;
    }
    // Sections laid out earlier keep their place, so a second call does not shift them.
    if (os->is_offset_valid() && os->is_data_size_valid()) continue;
    // A compressed section is laid out in its own buffer; it goes after
    // the section headers once its size is known.
    if (as_compressed_section(os)) {
      // A provisional place, so that the section can be laid out and its contents compressed. The
      // running offset is not advanced, because these bytes do not go here.
      os->set_address_and_offset(0, 0);
      continue;
    }
    if (incremental_base_ != nullptr) {
      const uint64_t end = place_outside_segments(os, os->name().c_str());
      if (os->type() != elf::SHT_NOBITS) offset = std::max(offset, end);
      continue;
    }
    // From offset 0x1234, a section aligned to 8 starts at 0x1238. A NOBITS section gets an offset
    // too but takes no file space, so the next section may share it.
    offset = align_up(offset, os->addralign());
    os->set_address_and_offset(0, offset);
    if (os->type() != elf::SHT_NOBITS) offset += os->data_size();
  }
  return offset;
}

// ---------------------------------------------------------------- notes

Output_section* Output_layout::make_note_section(const char* owner, uint32_t type,
                                                 const char* name, size_t descsz,
                                                 bool allocated, size_t* padding) {
  // ELF notes count the owner name's final NUL in the name size, hence the + 1.
  size_t namesz = strlen(owner) + 1;
  // The size is the three header words plus the name with its NUL, rounded up to 4. "ZOV" gives 3
  // / 4 * 4 + 16 = 16, that is 12 + 4, and a four-letter name gives 20, that is 12 + 8. The vector
  // starts zeroed, so the padding after the name needs no further step.
  std::vector<unsigned char> header(strlen(owner) / 4 * 4 + 16, 0);
  elf::Byte_order order{parameters->target().is_big_endian()};
  order.w32(header.data(), static_cast<uint32_t>(namesz));
  order.w32(header.data() + 4, static_cast<uint32_t>(descsz));
  order.w32(header.data() + 8, type);
  memcpy(header.data() + 12, owner, namesz);
  owned_data_.push_back(
      std::make_unique<Output_data_const>(std::move(header), 4, "** note header"));
  Output_section* os = choose_output_section(
      nullptr, name, elf::SHT_NOTE, allocated ? uint64_t{elf::SHF_ALLOC} : 0, false,
      allocated ? SO_NOTE_RO : SO_UNSET, false);
  // On this path padding is left unset, so callers must check the result before they read it.
  if (os == nullptr) return nullptr;
  // The section holds a plain pointer while owned_data_ keeps the object alive. The caller adds
  // the descriptor next, followed by the padding, since a note is read in exactly that order.
  os->add_output_section_data(owned_data_.back().get());
  *padding = align_up(descsz, 4) - descsz;
  return os;
}

namespace {

// The descriptor bytes of a hexadecimal --build-id.
std::vector<unsigned char> parse_build_id_hex(const char* style) {
  std::vector<unsigned char> bytes;
  // Skips the "0x" that the caller has already checked for.
  const char* p = style + 2;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (*p != '\0') {
    // Separators are accepted once a byte has been read, so 0x12:ab and 0x12-ab both give the
    // bytes 12 and ab, while 0x:12 is refused. A separator inside a pair of digits is refused too.
    if ((*p == ':' || *p == '-') && !bytes.empty()) {
      ++p;
      continue;
    }
    int hi = digit(p[0]);
    // The second character is looked at only if the first is a digit, so the read never passes the
    // final NUL. An odd count such as 0x123 fails here, because the NUL after the 3 is not a
    // digit.
    int lo = hi < 0 ? -1 : digit(p[1]);
    if (lo < 0) link_fatal(_("--build-id argument '%s' not a valid hex number"), style);
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    p += 2;
  }
  return bytes;
}

// Returns 16 bytes whatever happens. A failure is reported through link_error, and the caller
// still receives a buffer of the expected size and can go on laying out the output.
std::vector<unsigned char> random_build_id() {
  std::vector<unsigned char> bytes(16, 0);
  int fd = descriptor_pool.open(-1, "/dev/urandom", O_RDONLY, 0);
  if (fd < 0) {
    link_error(_("--build-id=uuid failed: could not open /dev/urandom: %s"), strerror(errno));
    return bytes;
  }
  // A short read counts as an error rather than being repeated. It is told apart from a failed
  // read because errno has no meaning for it.
  ssize_t n = ::read(fd, bytes.data(), bytes.size());
  if (n < 0)
    link_error(_("/dev/urandom: read failed: %s"), strerror(errno));
  else if (static_cast<size_t>(n) != bytes.size())
    link_error(_("/dev/urandom: expected %zu bytes, got %zd bytes"), bytes.size(), n);
  descriptor_pool.release(fd, true);
  return bytes;
}

}  // namespace

void Output_layout::make_note_sections() {
  // Guards against a second call, which would append the same notes to the output sections again.
  if (notes_made_) return;
  notes_made_ = true;
  const General_options& options = parameters->options();
  size_t padding;
  // An update keeps the base's version note.
  if (!options.relocatable() && incremental_base_ == nullptr) {
    std::string text = std::string("vantor ") + linker_version();
    // The descriptor is the bare text without a terminating NUL; the note's size field gives its
    // length. Text whose length is not a multiple of 4 is followed by zero bytes that the size
    // does not count.
    std::vector<unsigned char> desc(text.begin(), text.end());
    Output_section* os = make_note_section("ZOV", 4, ".note.zov.vantor-version", desc.size(),
                                           false, &padding);
    if (os != nullptr) {
      owned_data_.push_back(std::make_unique<Output_data_const>(std::move(desc), 4, std::string()));
      os->add_output_section_data(owned_data_.back().get());
      if (padding != 0) {
        owned_data_.push_back(std::make_unique<Output_data_zero_fill>(padding, 1));
        os->add_output_section_data(owned_data_.back().get());
      }
    }
  }
  const char* style = options.build_id();
  if (!options.given_build_id() || style == nullptr || strcmp(style, "none") == 0) return;
  // Stays empty for the styles that hash the output, whose value cannot be known before the file
  // is written. For those, just the descriptor's size is settled now, so that layout can go ahead.
  std::vector<unsigned char> known;
  size_t descsz;
  if (strcmp(style, "md5") == 0) {
    descsz = 16;
  } else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0) {
    descsz = 20;
  } else if (strcmp(style, "uuid") == 0) {
    known = random_build_id();
    descsz = known.size();
  } else if (strncmp(style, "0x", 2) == 0) {
    known = parse_build_id_hex(style);
    descsz = known.size();
  } else {
    link_fatal(_("unrecognized --build-id argument '%s'"), style);
  }
  Output_section* os = make_note_section("ZOV", elf::NT_ZOV_BUILD_ID, ".note.zov.build-id",
                                         descsz, true, &padding);
  if (os == nullptr) return;
  // Reserves zeroed space and remembers it for write_build_id. No padding is needed on this path,
  // as 16 and 20 are both multiples of 4. The descsz test matters for a bare "0x", which gives no
  // bytes and must go on to the constant path instead.
  if (known.empty() && descsz != 0) {
    owned_data_.push_back(std::make_unique<Output_data_zero_fill>(descsz, 4));
    build_id_descriptor_ = owned_data_.back().get();
    os->add_output_section_data(build_id_descriptor_);
    return;
  }
  owned_data_.push_back(std::make_unique<Output_data_const>(std::move(known), 4, std::string()));
  os->add_output_section_data(owned_data_.back().get());
  // A hexadecimal id can have any length: three bytes, for instance, need one byte of padding.
  if (padding != 0) {
    owned_data_.push_back(std::make_unique<Output_data_zero_fill>(padding, 1));
    os->add_output_section_data(owned_data_.back().get());
  }
}

void Output_layout::write_build_id(Output_image_file* of,
                                   const std::vector<unsigned char>* chunk_digests) const {
  // Null when no id was asked for or its value was known at layout, and then there is nothing left
  // to fill in.
  if (build_id_descriptor_ == nullptr) return;
  const General_options& options = parameters->options();
  const char* style = options.build_id();
  // The hash covers the whole output file, so this must run after all other contents are written.
  // The id's own bytes are included as they stand before the memcpy at the end.
  uint64_t size = of->filesize();
  const unsigned char* image = of->get_unnoted_view(0, size);  // read only
  unsigned char digest[20];
  // Given chunk digests, the result is a SHA-1 digest whatever the style, and an md5 descriptor
  // then takes its first 16 bytes.
  if (chunk_digests != nullptr) {
    // The chunks' MD5 digests, hashed with SHA-1.
    sha1_of_buffer(chunk_digests->data(), chunk_digests->size(), digest);
  } else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0) {
    sha1_of_buffer(image, size, digest);
  } else if (strcmp(style, "md5") == 0) {
    md5_of_buffer(image, size, digest);
  } else {
    report_internal_error(__FILE__, __LINE__, "write_build_id");
  }
  // The descriptor's size decides how much is copied: 16 bytes for md5 and 20 for sha1 and tree.
  uint64_t n = build_id_descriptor_->data_size();
  vantor_assert(n <= sizeof digest);
  memcpy(of->get_output_view(build_id_descriptor_->offset(), n), digest, n);
}

// One layout pass of the segments: the headers placed, the segments
// sorted and given their addresses and offsets.  Returns the offset after
// the last segment.
uint64_t Output_layout::relaxation_loop_body(unsigned* shndx_out) {
  const General_options& options = parameters->options();
  if (has_sections_clause()) return script_layout_pass(shndx_out);
  unsigned shndx = *shndx_out;
  uint64_t offset;
  bool binary = options.oformat_kind() == OBJECT_FORMAT_BINARY;
  // This may add a segment to the list, so it has to come before the program headers are counted
  // below. Binary output has no segment for its headers, and the search is skipped.
  Program_segment* header_segment = binary ? nullptr : find_first_load_seg();
  // A segment fixed by --section-start below the one that would hold the
  // headers (a writable .got below the text, say) comes first in the file:
  // the headers go in front of it, so that a load segment still covers
  // them and the program headers.
  if (header_segment != nullptr) {
    // Sorting here lets the loop look at the segment that will really come first in the file. The
    // loop ends at the first load segment, whether or not that one replaces the choice.
    std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
    for (Program_segment* seg : segment_list_) {
      if (seg->type() != elf::PT_LOAD) continue;
      if (seg != header_segment && seg->are_addresses_set() && seg->output_section_count() != 0)
        header_segment = seg;
      break;
    }
  }
  if (header_segment != nullptr && header_segment->are_addresses_set()) {
    // Room for the headers below a fixed address, in the same page.
    uint64_t need = elf::Sizes<32>::ehdr;
    // The room needed is the file header plus one program header for each segment. For a 64-bit
    // output with 8 segments that is 64 + 8 * 56 = 512 bytes.
    need = parameters->target().get_size() == 32 ? elf::Sizes<32>::ehdr : elf::Sizes<64>::ehdr;
    need += uint64_t{parameters->target().get_size() == 32 ? elf::Sizes<32>::phdr
                                                           : elf::Sizes<64>::phdr} *
            segment_list_.size();
    uint64_t pa = header_segment->paddr();
    // Example with need 0x200 and 0x1000 pages: for a segment at 0x400400, d is 0x400 and the
    // start moves down to 0x400000. At 0x401000 there is no room in the same page, so d is 0x1000.
    // If pa is below need the subtraction wraps, and the next test rejects the result before it is
    // used.
    uint64_t d = pa - ((pa - need) / page_size() * page_size());
    if (pa >= need && header_segment->vaddr() >= d) {
      header_segment->set_addresses(header_segment->vaddr() - d, pa - d);
      // The filler takes up the distance between the headers and the fixed address, so the first
      // section lands exactly where it was. It belongs to this pass alone and is dropped by
      // reset_for_relaxation_pass.
      if (d > need) {
        pass_output_data_.push_back(std::make_unique<Output_data_zero_fill>(d - need, 1));
        header_segment->add_initial_output_data(pass_output_data_.back().get());
      }
    } else {
      // A dynamic loader finds the program headers only inside a load
      // segment: without room for them the output could not run.
      if (segment_by_type_and_flags(elf::PT_PHDR, 0, 0) != nullptr)
        link_error(_("no room for the file and program headers below address 0x%llx"),
                   static_cast<unsigned long long>(header_segment->vaddr()));
      header_segment = nullptr;
    }
  }
  // The headers start at file offset 0, so the segment holding them must begin on a page boundary,
  // which a -Ttext value inside a page rules out.
  if (options.given_Ttext() && options.Ttext() % page_size() != 0) header_segment = nullptr;
  // The headers stay outside the segments when the segment that would
  // hold them has no room below its fixed address.
  std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
  // The standard symbols of segments (_end, etext...) find theirs in this order.
  place_segment_symbols();
  // The headers must open the file, so they can go only into the first load segment. If sorting
  // put another one first, they are placed on their own instead.
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    if (seg != header_segment) header_segment = nullptr;
    break;
  }
  if (Program_segment* phdr = segment_by_type_and_flags(elf::PT_PHDR, 0, 0))
    phdr->add_initial_output_data(segment_headers_.get());
  if (header_segment != nullptr) {
    // Initial data goes to the front of the segment, so the pieces are added in reverse: the
    // program headers, then the file header ahead of them. A filler added earlier ends up behind
    // both.
    header_segment->add_initial_output_data(segment_headers_.get());
    header_segment->add_initial_output_data(file_header_.get());
    offset = 0;
  } else {
    offset = place_headers_at_file_start();
  }
  offset = set_segment_offsets(offset, &shndx);
  *shndx_out = shndx;
  return offset;
}

// The symbol table asks for segments through a callback, which receives this layout as its first
// argument. Without a symbol table there is nothing to place.
void Output_layout::place_segment_symbols() {
  if (symtab_ == nullptr) return;
  Global_symbol_table::Builtin_lookups lookups{
      nullptr,
      [](void* layout, uint32_t type, uint32_t set, uint32_t clear) -> Program_segment* {
        return static_cast<Output_layout*>(layout)->segment_by_type_and_flags(type, set, clear);
      },
      this, false};
  symtab_->place_builtin_segment_symbols(lookups);
}

// Used when no segment covers the headers. They get address zero, and the returned offset is where
// the segments' contents may begin.
uint64_t Output_layout::place_headers_at_file_start() {
  file_header_->set_address_and_offset(0, 0);
  uint64_t offset = file_header_->data_size();
  offset = align_up(offset, segment_headers_->addralign());
  segment_headers_->set_address_and_offset(0, offset);
  return offset + segment_headers_->data_size();
}

void Output_layout::save_relaxation_state() {
  // The saved state is the starting point of every later pass, so an address, offset or pass
  // filler already present would be carried into all of them. The debug mode checks for that
  // before saving.
  if (parameters->debug(DEBUG_RELAXATION)) {
    relaxation_check_ = std::make_unique<Relaxation_state_check>();
    std::vector<const Output_data*> all(section_list_.begin(), section_list_.end());
    all.push_back(file_header_.get());
    all.push_back(segment_headers_.get());
    for (const Output_data* d : all)
      if (d != nullptr && (d->is_address_valid() || d->is_offset_valid()))
        report_internal_error(__FILE__, __LINE__, "check_output_data_for_reset_values");
    if (!pass_output_data_.empty())
      report_internal_error(__FILE__, __LINE__, "check_output_data_for_reset_values");
  }
  saved_segment_list_ = segment_list_;
  saved_segments_.clear();
  // The segments are copied by value next to their pointers. Restoring then writes back into the
  // same objects, so tls_segment_, relro_segment_ and the sections' segment pointers stay valid
  // across passes.
  for (Program_segment* seg : segment_list_) saved_segments_.emplace_back(seg, *seg);
  for (Output_section* os : section_list_) os->save_states();
  relaxation_state_saved_ = true;
}

// Segments added during a pass fall out of the list here but remain in owned_segments_. The copies
// are kept, so the same state can be restored again for a further pass.
void Output_layout::restore_segment_states() {
  segment_list_ = saved_segment_list_;
  for (auto& [seg, copy] : saved_segments_) *seg = copy;
}

void Output_layout::reset_for_relaxation_pass() {
  // Must come first: the segments of the last pass may still point to fillers in
  // pass_output_data_, which the last line of this function frees.
  restore_segment_states();
  for (Output_section* os : section_list_) {
    os->restore_states();
    // Restoring brings back a section's contents, and the reset then clears its address, offset
    // and size so that the next pass may set them anew.
    os->reset_layout_state();
  }
  if (file_header_ != nullptr) file_header_->reset_layout_state();
  if (segment_headers_ != nullptr) segment_headers_->reset_layout_state();
  pass_output_data_.clear();
}

// Called when no further pass will follow; restoring after this would leave an empty segment list.
void Output_layout::discard_relaxation_state() {
  for (Output_section* os : section_list_) os->discard_states();
  saved_segments_.clear();
  saved_segment_list_.clear();
  relaxation_state_saved_ = false;
}

void Relaxation_state_check::record_sections(const std::vector<Output_section*>& sections) {
  infos_.clear();
  for (const Output_section* os : sections) infos_.push_back(info_of(os));
}

// An unset size or offset is recorded as all ones, so that it differs from a real zero. An unset
// address is recorded as 0, so it compares equal to a section at address 0.
Relaxation_state_check::Section_info Relaxation_state_check::info_of(const Output_section* os) {
  return Section_info{os, os->is_address_valid() ? os->address() : 0,
                      os->is_data_size_valid() ? os->data_size() : ~uint64_t{0},
                      os->is_offset_valid() ? os->offset() : ~uint64_t{0}};
}

// Compares by position against the list from record_sections, so the order of the sections matters
// as much as their values. The first difference ends the link.
void Relaxation_state_check::verify_sections(const std::vector<Output_section*>& sections) const {
  for (size_t i = 0; i < sections.size(); ++i) {
    const Output_section* os = sections[i];
    if (i >= infos_.size()) link_fatal(_("Section_info of %s missing.\n"), os->name().c_str());
    const Section_info& was = infos_[i];
    if (was.section != os)
      link_fatal(_("Section order changed.  Expecting %s but see %s\n"),
                 was.section->name().c_str(), os->name().c_str());
    Section_info now = info_of(os);
    if (now.address != was.address || now.data_size != was.data_size || now.offset != was.offset)
      link_fatal(_("Section %s changed.\n"), os->name().c_str());
  }
}

}  // namespace vantor
