// Relaxation and object writing: join the subsections, assign addresses,
// resolve symbols and fix-ups, and hand the result to the object-file layer.
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

// Turns the frag chains built while reading source into final section bytes, symbol values and
// relocations. object_file_write drives it: it closes and joins the subsections, repeats
// relax_segment over the sections until no address moves, and then size_seg turns each frag into a
// plain fill. Only after that are symbols, relocation requests and fix-ups resolved, since they
// depend on final addresses. Unless errors were counted, the surviving symbols go to
// output_symbols, the relocations to each section, and ozmo_output_write takes over. Sections
// carry the shared state: their frag list, fix-up list, size and the too_big mark that stops
// further work on them.
bool second_pass_needed;
bool pad_sections = true;
static int relax_pass;

// Fills the buffer from its last byte backwards, taking the low byte of the value each time:
// 0x1234 with n = 2 stores 0x34 in buf[1], then 0x12 in buf[0]. Bytes above the n lowest are
// dropped silently.
void number_to_chars_bigendian(char* buf, value_word value, int n) {
  kesh_assert(n >= 1);
  for (int i = n - 1; i >= 0; --i) {
    buf[i] = (char)value;
    value >>= 8;
  }
}

void number_to_chars_littleendian(char* buf, value_word value, int n) {
  kesh_assert(n >= 1);
  for (int i = 0; i < n; ++i) {
    buf[i] = (char)value;
    value >>= 8;
  }
}

// Closes each subsection by padding its end and turning its last frag into a plain fill. size_seg
// relies on this, because it takes the end of the last frag's fixed part as the end of the
// section.
void subsegs_finish_section(section_ref section) {
  for (frag_chain* c = section->chains; c; c = c->next) {
    subsection_enter(section, c->subsection);
    if (error_count()) pad_sections = false;
    unsigned power = 0;
    // Only the last subsection of a code section is padded for alignment, and to four bytes at
    // most: a section aligned to 16 has align_log2 4, which is cut to 2.
    if (section_is_code(section) && !c->next) power = section->align_log2 > 2 ? 2 : section->align_log2;
    // A mergeable section is padded to the largest power of two that divides its entry size, so 12
    // gives power 2 and 8 gives power 3. The test for a nonzero entsize also keeps the loop below
    // from running forever.
    if ((section->flags & OZMO_SEC_MERGE) && section->entsize) {
      unsigned tz = 0;
      while (!((section->entsize >> tz) & 1)) ++tz;
      if (tz > power) power = tz;
    }
    if (section_is_code(section))
      frag_pad_code_to_alignment((int)power, 0);
    else
      frag_pad_to_alignment((int)power, 0, 0);
    kesh_assert(current_frag_chain->last == current_frag);
    frag_make_plain_fill(current_frag);
    current_frag->fixed_size = (address_word)current_frag->written;
  }
}

// Links the subsections' frag lists, in chain order, into the section's single list and does the
// same with their fix-ups. Must run after subsegs_finish_section and before relaxation, which
// walks only the joined list. A chain without frags is skipped.
static void chain_frchains_together(section_ref section) {
  frag_block* last = nullptr;
  for (frag_chain* c = section->chains; c; c = c->next) {
    if (!c->first) continue;
    if (!section->first_frag) section->first_frag = c->first;
    if (last) {
      kesh_assert(last->kind != fk_dummy);
      last->next = c->first;
    }
    last = c->last;
    if (c->fix_root) {
      if (section->fix_tail)
        section->fix_tail->next = c->fix_root;
      else
        section->fix_root = c->fix_root;
      section->fix_tail = c->fix_tail;
    }
  }
  section->last_frag = last;
}

// Padding before a locked bundle: only when its bytes would cross a boundary.
static address_word bundle_padding(const frag_block* f, address_word address) {
  // With offset 4 the unit is 16 bytes. A bundle of 8 bytes at 0x1c would start 12 bytes in and
  // end at 20, so it gets 4 bytes of padding; at 0x18 it ends exactly on the boundary and gets
  // none.
  address_word unit = (address_word)1 << f->offset;
  address_word inside = address & (unit - 1);
  return inside + f->bundle_size > unit ? unit - inside : 0;
}

// Address 0x1001 with power 3 needs 7 bytes to reach 0x1008. A nonzero maximum below that, such as
// 4, cancels the padding entirely instead of shortening it; a maximum of 0 means no limit.
static address_word alignment_padding(address_word address, int power, int maximum) {
  address_word mask = ((address_word)1 << power) - 1;
  address_word pad = ((address + mask) & ~mask) - address;
  if (maximum && pad > (address_word)maximum) return 0;
  return pad;
}

// The largest object kesh writes: its file offsets must fit the signed
// 32-bit file offsets of the system it runs on.  A section without contents
// takes no file space and may fill the whole 32-bit address space.
static const uint64_t max_object_bytes = 0x7fffffff;

static uint64_t section_address_limit(section_ref section) {
  return section->no_contents ? 0xffffffffu : max_object_bytes;
}

// Relaxation works in 32-bit addresses, so a section that would outgrow
// them is stopped where it happens, at the statement that made the frag.
static void report_section_too_big(section_ref section, const frag_block* culprit, uint64_t bytes) {
  // One report per section. The mark also makes relax_segment, size_seg and check_object_extent
  // leave the section alone afterwards.
  if (section->too_big) return;
  section->too_big = true;
  report_error_at(culprit->file, culprit->line, "can't write %ld bytes to section %s of %s because: '%s'",
                  (long)bytes, section->name.c_str(), options.output_file_name,
                  ozmo_errmsg(ozmo_error_file_too_big));
}

[[noreturn]] static void bad_case(long value) {
  report_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", value, __LINE__, __FILE__);
}

// Assigns addresses to one section's frags. The first loop lays them out with initial sizes; the
// second repeats passes in which frags grow or shrink and push the later ones along. Returns
// nonzero if an address differs from the previous call's result or a doubtful .org or .space needs
// another round, and 0 once the section is too big.
int relax_segment(frag_block* first, section_ref section, int pass) {
  section_make_current(section, 0);
  if (section->too_big) return 0;
  const uint64_t limit = section_address_limit(section);
  // Kept in 64 bits so that passing the limit is noticed before the value is cut down to an
  // address_word.
  uint64_t address = 0;
  uint16_t region = 0;
  unsigned long frags = 0;
  for (frag_block* f = first; f; f = f->next) {
    ++frags;
    f->address = (address_word)address;
    // Counted up after each alignment or .org frag, so the frags between two of these share a
    // number.
    f->region = region;
    f->flags &= ~1;
    address += f->fixed_size;
    switch (f->kind) {
      // Widened before multiplying: 0x10000 repeats of 0x10000 bytes give 0x100000000, which is
      // over the limit, where a 32-bit product would wrap to 0.
      case fk_fill: address += (uint64_t)(uint32_t)f->offset * f->variable_size; break;
      case fk_align:
      case fk_align_code:
      case fk_align_test: {
        address_word pad = f->bundle_pad ? bundle_padding(f, (address_word)address)
                                         : alignment_padding((address_word)address, f->offset, f->subtype);
        // The padding must hold whole copies of the fill pattern: 6 bytes with a 4-byte pattern
        // are an error and count as 4 here. The flag keeps later relaxation rounds from reporting
        // it again.
        if (f->variable_size > 1 && pad % f->variable_size) {
          if (!f->padding_reported)
            report_error_at(f->file, f->line, "alignment padding (%lu bytes) not a multiple of %ld", (unsigned long)pad,
                            (long)f->variable_size);
          f->padding_reported = true;
          pad -= pad % f->variable_size;
        }
        address += pad;
        ++region;
        break;
      }
      case fk_org: ++region; break;
      case fk_space: break;
      case fk_machine_dependent:
        if (f->symbol) resolve_symbol_value(f->symbol);
        address += (address_word)arm_initial_variable_size(f, section);
        break;
      case fk_leb128:
        // Starts at the smallest size, one byte. offset holds the current encoded size, which the
        // passes below compare with the size they need.
        f->offset = 1;
        address += 1;
        break;
      case fk_cfa: address += (address_word)eh_frame_estimate_size_before_relax(f); break;
      case fk_dwarf_line: address += (address_word)dwarf2_line_frag_estimate(f); break;
      default: bad_case(f->kind);
    }
    if (address > limit) {
      report_section_too_big(section, f, address);
      return 0;
    }
  }
  // The limit on passes is the square of the frag count, or the count itself if the square
  // overflows.
  unsigned long pass_limit = frags * frags;
  if (frags && pass_limit / frags != frags) pass_limit = frags;
  unsigned long passes = 0;
  bool stretched;
  // Detects a LEB128 value and an alignment that keep undoing each other. The low four bits count
  // such passes, the bits above count changes in steps of 16. The value's change gives 16, the
  // alignment that cancels it 32, the end of the pass 33; the next pass gives 49, 65 and 66. The
  // third change gives 82, which has bit 16 set and a count of 2, and opens the way out below.
  // Other changes reset it.
  int leb_guard = 0;
  bool force_round = false;
  do {
    // Net growth so far in this pass of the frags before the current one; it may be negative.
    // Frags not yet visited still hold addresses without it.
    long stretch = 0;
    stretched = false;
    frag_block* previous = nullptr;
    for (frag_block* f = first; f; previous = f, f = f->next) {
      // Flips as the frag is visited, so during a pass the frags already moved can be told from
      // those still to come. The first loop cleared it in every frag.
      f->flags ^= 1;
      address_word old_address = f->address;
      int64_t moved = (int64_t)old_address + stretch;
      if (moved < 0 || (uint64_t)moved + f->fixed_size > limit) {
        // The frag before this one is blamed, since growth up to there is what pushed this one
        // over the limit.
        report_section_too_big(section, previous ? previous : f, (uint64_t)moved + f->fixed_size);
        return 0;
      }
      f->address = (address_word)moved;
      long growth = 0;
      switch (f->kind) {
        case fk_fill: break;
        case fk_align:
        case fk_align_code:
        case fk_align_test: {
          // An alignment absorbs movement. With power 2, an end that moves from 0x102 to 0x103
          // changes the padding from 2 bytes to 1; the growth of -1 cancels a stretch of 1, and
          // the following frags stay where they were.
          address_word old_pad = f->bundle_pad ? bundle_padding(f, old_address + f->fixed_size)
                                           : alignment_padding(old_address + f->fixed_size, f->offset, f->subtype);
          address_word new_pad = f->bundle_pad ? bundle_padding(f, f->address + f->fixed_size)
                                           : alignment_padding(f->address + f->fixed_size, f->offset, f->subtype);
          growth = (long)new_pad - (long)old_pad;
          if (growth < 0 && (leb_guard & 16) && (leb_guard & 15) >= 2) {
            // A LEB128 value and this alignment keep undoing each other:
            // settle by padding one whole alignment unit more.
            frag_block* extra = new frag_block(*f);
            address_word unit = (address_word)1 << f->offset;
            address_word length = f->variable_size ? f->variable_size : 1;
            extra->kind = fk_fill;
            extra->fixed_size = 0;
            // The copied frag still points at f's bytes, so it gets a buffer of its own holding
            // one fill pattern.
            extra->contents = static_cast<char*>(xmalloc(length));
            memcpy(extra->contents, f->contents + f->fixed_size, length);
            extra->capacity = extra->written = length;
            // If the unit holds whole patterns it is filled with them: 8 bytes take two copies of
            // a 4-byte pattern. Otherwise the pattern's first byte is repeated.
            if (unit % length == 0) {
              extra->variable_size = length;
              extra->offset = (offset_word)(unit / length);
            } else {
              extra->variable_size = 1;
              extra->offset = (offset_word)unit;
            }
            extra->next = f->next;
            f->next = extra;
            // size_seg finds the end of the section through last_frag, so it must follow the
            // insertion.
            if (section->last_frag == f) section->last_frag = extra;
            growth += (long)unit;
            // The loop visits the new frag next and adds the stretch, which by then includes this
            // growth. Taking both off now makes it land right behind f's new padding.
            extra->address = f->address + f->fixed_size + new_pad - (address_word)(stretch + growth);
          }
          break;
        }
        case fk_org: {
          kesh_assert(f->next);
          value_word target = (value_word)f->offset + (f->symbol ? resolve_symbol_value(f->symbol) : 0);
          if (f->symbol && sym_section(f->symbol) != absolute_section && sym_section(f->symbol) != section &&
              sym_section(f->symbol) != expression_section) {
            // A target that only after errors ended up in another section.
            report_error_at(f->file, f->line, "invalid segment \"%s\"", sym_section(f->symbol)->name.c_str());
            f->kind = fk_align;
            f->offset = 0;
            f->subtype = 0;
            break;
          }
          address_word after = f->address + f->fixed_size;
          if (after > target) {
            growth = 0;
            // In the first two rounds the target may depend on addresses that are not settled yet,
            // so another round is requested. Later it is an error, and the frag becomes an
            // alignment to one byte, which adds nothing and is not reported again.
            if (pass < 2) {
              force_round = true;
            } else {
              report_error_at(f->file, f->line, "attempt to move .org backwards");
              f->kind = fk_align;
              f->offset = 0;
              f->subtype = 0;
              f->fixed_size = (address_word)(f->next->address + stretch - f->address);
            }
          } else {
            // The next frag still has its old address, so the stretch is added to see where it
            // would land. With it at 0x10, a stretch of 4 and a target of 0x20, the growth is 0xc.
            growth = (long)target - ((long)f->next->address + stretch);
          }
          break;
        }
        case fk_space:
          if (f->symbol) {
            value_word amount = resolve_symbol_value(f->symbol);
            section_ref s = sym_section(f->symbol);
            if (s == absolute_section && !sym_is_common(f->symbol)) {
              if ((offset_word)amount < 0) {
                if (pass < 2)
                  force_round = true;
                else {
                  report_warning_at(f->file, f->line, ".space or .fill with negative value, ignored");
                  f->symbol = nullptr;
                }
              } else {
                // Old addresses on both sides, so the stretch cancels out. A frag at 0x10 with 4
                // fixed bytes and an amount of 8 grows by 8 while the next is at 0x14, and by 0
                // once it is at 0x1c.
                growth = (long)old_address + (long)f->fixed_size + (long)amount - (long)f->next->address;
              }
            } else {
              report_error_at(f->file, f->line, ".space specifies non-absolute value");
              // Without its symbol the frag is left alone by later passes, so the error appears
              // once.
              f->symbol = nullptr;
            }
          }
          break;
        case fk_machine_dependent: growth = arm_relax_frag(section, f, stretch); break;
        case fk_leb128: {
          value_word v = resolve_symbol_value(f->symbol);
          // The size can change whenever the value does: in unsigned LEB128, 127 takes one byte
          // and 128 takes two. The growth is the difference from the size of the previous pass.
          int size = leb128_size(v, f->subtype != 0);
          growth = size - f->offset;
          f->offset = size;
          break;
        }
        case fk_cfa: growth = eh_frame_relax_step(f); break;
        case fk_dwarf_line: growth = dwarf2_line_frag_relax(f); break;
        default: bad_case(f->kind);
      }
      if (growth) {
        stretch += growth;
        stretched = true;
        if (f->kind == fk_leb128)
          leb_guard += 16;
        else if (f->kind == fk_align && (leb_guard & 16) && stretch == 0)
          leb_guard += 16;
        else
          leb_guard = 0;
      }
    }
    if (stretch == 0 && !(leb_guard & 16) && leb_guard > 16)
      leb_guard += 1;
    else
      leb_guard = 0;
    ++passes;
  } while (stretched && passes < pass_limit);
  if (stretched && passes >= pass_limit && frags > 1)
    report_fatal("Infinite loop encountered whilst attempting to compute the addresses of symbols in section %s",
                 section->name.c_str());
  // Addresses are compared with those of the previous call, not of the previous pass, because
  // symbols in other sections may have been resolved against them in the meantime.
  int changed = force_round ? 1 : 0;
  for (frag_block* f = first; f; f = f->next)
    if (f->address != f->last_address) {
      f->last_address = f->address;
      changed = 1;
    }
  return changed;
}

// Replaces a frag's variable part by fixed bytes or a repeat count, using the relaxed addresses.
// Afterwards the frag must be a plain fill, which section_bytes asserts.
static void cvt_frag_to_fill(section_ref section, frag_block* f) {
  switch (f->kind) {
    case fk_fill: break;
    case fk_align:
    case fk_align_code:
    case fk_align_test:
    case fk_org:
    case fk_space: {
      arm_handle_align(f);
      kesh_assert(f->next);
      long length = f->variable_size ? (long)f->variable_size : 1;
      // The gap up to the next frag decides the count. At 0x100 with 6 fixed bytes, the next frag
      // at 0x110 and a 2-byte pattern, it is 10 / 2 = 5. arm_handle_align runs first so that its
      // changes to the frag are taken into account.
      long count = ((long)f->next->address - (long)f->address - (long)f->fixed_size) / length;
      if (count < 0) {
        report_error_at(f->file, f->line, "attempt to .org/.space backwards? (%ld)", count);
        count = 0;
      }
      if (f->kind == fk_org || f->kind == fk_space) f->variable_size = 1;
      f->offset = count;
      f->kind = fk_fill;
      break;
    }
    case fk_machine_dependent:
      md_convert_frag(section, f);
      // The bytes produced must fill exactly the room relaxation gave the frag, or the addresses
      // after it would be wrong.
      kesh_assert(!f->next || f->next->address == f->address + f->fixed_size);
      frag_make_plain_fill(f);
      break;
    case fk_leb128: {
      value_word v = resolve_symbol_value(f->symbol);
      unsigned char buf[8];
      int n = leb128_write(buf, v, f->subtype != 0);
      // The encoded value is appended to the fixed bytes, so the buffer is enlarged when it ends
      // too early. With offset and variable_size zero, nothing is repeated after it.
      if (f->written < f->fixed_size + n) {
        f->contents = static_cast<char*>(xrealloc(f->contents, f->fixed_size + n));
        f->capacity = f->fixed_size + n;
      }
      memcpy(f->contents + f->fixed_size, buf, (size_t)n);
      f->fixed_size += (address_word)n;
      f->written = f->fixed_size;
      f->kind = fk_fill;
      f->variable_size = 0;
      f->offset = 0;
      f->symbol = nullptr;
      break;
    }
    case fk_cfa: eh_frame_convert_frag(f); break;
    case fk_dwarf_line: dwarf2dbg_convert_frag(f); break;
    default: bad_case(f->kind);
  }
}

void size_seg(section_ref section) {
  section_make_current(section, 0);
  if (section->too_big) {
    // Reported; nothing of it is written.
    section->size = 0;
    section->size_set = true;
    return;
  }
  address_word size = 0;
  for (frag_block* f = section->first_frag; f; f = f->next) cvt_frag_to_fill(section, f);
  if (section->last_frag) size = section->last_frag->address + section->last_frag->fixed_size;
  // A section without frag bytes that was already given a nonzero size keeps that size.
  if (size == 0 && section->size_set && section->size) return;
  if (size && !section->no_contents) section->flags |= OZMO_SEC_HAS_CONTENTS;
  section->flags &= ~OZMO_SEC_RELOC;
  // subsegs_finish_section clears pad_sections once errors have been counted; then, or by option,
  // the size is not rounded up.
  if (!pad_sections || options.no_pad_sections) {
    section->size = size;
  } else {
    address_word newsize = arm_round_section_size(section, size);
    kesh_assert(newsize >= size);
    section->size = newsize;
  }
  section->size_set = true;
}

// Gathers the bytes of a section after conversion.
static std::vector<unsigned char> section_bytes(section_ref section) {
  std::vector<unsigned char> out;
  out.reserve(section->size);
  for (frag_block* f = section->first_frag; f; f = f->next) {
    kesh_assert(f->kind == fk_fill);
    out.insert(out.end(), f->contents, f->contents + f->fixed_size);
    kesh_assert(f->offset >= 0);
    // Repeats the pattern stored right after the fixed bytes: offset 3 with a 2-byte pattern adds
    // 6 bytes. Single bytes take the shorter way.
    if (f->variable_size == 1)
      out.insert(out.end(), (size_t)f->offset, (unsigned char)f->contents[f->fixed_size]);
    else
      for (offset_word i = 0; i < f->offset; ++i)
        out.insert(out.end(), f->contents + f->fixed_size, f->contents + f->fixed_size + f->variable_size);
  }
  // Brings the result to the section's size, adding zeros where size_seg rounded it up.
  out.resize(section->size, 0);
  return out;
}

std::vector<unsigned char> section_contents(section_ref section) { return section_bytes(section); }

static void apply_reloc_requests(section_ref section) {
  for (reloc_request* r = reloc_list; r; r = r->next) {
    if (r->section != section) continue;
    value_word off = resolve_symbol_value(r->offset_symbol);
    section_ref os = sym_section(r->offset_symbol);
    if (!(os == absolute_section || section_is_ordinary(os))) {
      report_error_at(r->file, r->line, "invalid offset expression");
      continue;
    }
    r->address = (address_word)(off + (value_word)r->offset_add);
    if (r->symbol) {
      resolve_symbol_value(r->symbol);
      // A local symbol in an ordinary section that is not thread-local is replaced by its
      // section's symbol, and its value moves to the addend: value 0x20 with addend 4 becomes the
      // section plus 0x24.
      if (!S_IS_EXTERNAL(r->symbol) && !sym_is_section_symbol(r->symbol) && section_is_ordinary(sym_section(r->symbol)) &&
          !(sym_section(r->symbol)->flags & OZMO_SEC_THREAD_LOCAL)) {
        r->addend += (offset_word)sym_value(r->symbol);
        r->symbol = section_symbol(sym_section(r->symbol));
      }
      // Keeps the symbol table pass, which runs later, from removing a symbol this relocation
      // needs.
      r->symbol->flags |= SYMF_USED_IN_RELOC;
    } else {
      r->symbol = section_symbol(absolute_section);
    }
    r->valid = true;
  }
}

std::vector<symbol_entry*> output_symbols;

// The sections laid out as the object file will hold them (each at its
// alignment after the ELF header and the sections before it) must stay
// within the largest object.  Checked after relaxation and before the frags
// become fills, so that the statement that takes the file past the limit can
// be named: the alignment directive that raised the section's alignment, or
// the frag that reaches beyond it.
static void check_object_extent() {
  uint64_t offset = 52;
  for (section_ref s : section_list) {
    if (s->too_big) return;
    uint64_t unit = (uint64_t)1 << s->align_log2;
    // Rounds up to the alignment: offset 52 with a unit of 16 starts at 64. A section without
    // contents then ends where it starts.
    uint64_t start = (offset + unit - 1) / unit * unit;
    uint64_t size = s->last_frag ? (uint64_t)s->last_frag->address + s->last_frag->fixed_size : 0;
    uint64_t end = s->no_contents ? start : start + size;
    if (end <= max_object_bytes) {
      offset = end;
      continue;
    }
    // If the start is already beyond the limit, the alignment is to blame and its directive is
    // looked for; otherwise it is the first frag that ends too far out. The first frag stands in
    // when neither is found.
    const frag_block* culprit = s->first_frag;
    for (const frag_block* f = s->first_frag; f; f = f->next) {
      bool found = start > max_object_bytes
                       ? (f->kind == fk_align || f->kind == fk_align_code) && (unsigned)f->offset == s->align_log2
                       : start + (f->next ? f->next->address : (uint64_t)f->address + f->fixed_size) > max_object_bytes;
      if (found) {
        culprit = f;
        break;
      }
    }
    if (culprit) {
      report_section_too_big(s, culprit, end - offset);
    } else {
      s->too_big = true;
      report_error("can't write %ld bytes to section %s of %s because: '%s'", (long)(end - offset), s->name.c_str(),
                   options.output_file_name, ozmo_errmsg(ozmo_error_file_too_big));
    }
    return;
  }
}

void object_file_write() {
  for (section_ref s : section_list) subsegs_finish_section(s);
  for (size_t i = 0; i < section_list.size(); ++i) section_list[i]->index = (int)i;
  for (section_ref s : section_list) chain_frchains_together(s);
  if (options.readonly_data_in_text && data_section->first_frag) {
    text_section->last_frag->next = data_section->first_frag;
    text_section->last_frag = data_section->last_frag;
    data_section->first_frag = data_section->last_frag = nullptr;
  }
  relax_pass = 0;
  bool changed;
  // The size of a frag in one section may depend on symbols in another, so all sections are
  // relaxed again until a whole round changes nothing, or 1000 rounds have passed.
  do {
    changed = false;
    for (section_ref s : section_list)
      if (s->first_frag && relax_segment(s->first_frag, s, relax_pass)) changed = true;
    ++relax_pass;
  } while (changed && relax_pass < 1000);

  symbols_final = true;
  check_object_extent();
  for (section_ref s : section_list) size_seg(s);
  arm_after_relaxation();

  // Build attributes: a section of the library's name and type, filled by it.
  if (ozmo_size attr_size = ozmo_elf_obj_attr_size(output_object)) {
    const char* name = ozmo_elf_obj_attrs_section_name(output_object);
    section_ref attrs = section_by_name(name ? name : ".zov.attributes", false);
    attrs->sh_type = ozmo_elf_obj_attrs_section_type(output_object);
    attrs->flags = OZMO_SEC_READONLY | OZMO_SEC_DATA;
    subsection_enter(attrs, 0);
    char* p = frag_reserve_bytes((size_t)attr_size);
    ozmo_elf_set_obj_attr_contents(output_object, reinterpret_cast<unsigned char*>(p), attr_size);
    subsegs_finish_section(attrs);
    chain_frchains_together(attrs);
    relax_segment(attrs->first_frag, attrs, 0);
    size_seg(attrs);
  }

  for (symbol_entry* s = symbol_list_head; s; s = s->next) resolve_symbol_value(s);
  resolve_local_symbols();
  for (section_ref s : section_list) apply_reloc_requests(s);

  elf_before_fixups();
  // Every section's relocation symbols are adjusted before the first fix-up is applied.
  for (section_ref s : section_list) adjust_reloc_syms(s);
  for (section_ref s : section_list) fixup_segment(s);

  // Symbol table pass.
  symbol_entry* next;
  for (symbol_entry* s = symbol_list_head; s; s = next) {
    // Read in advance, because symbol_remove may take the current symbol off the list.
    next = s->next;
    if (sym_is_mri_common(s)) {
      if (S_IS_EXTERNAL(s)) report_error("%s: global symbols not supported in common sections", sym_name(s));
      symbol_remove(s);
      continue;
    }
    if (s->name && !sym_is_defined(s) && local_label_display_name(s->name) != s->name) {
      report_error("local label `%s' is not defined", local_label_display_name(s->name));
    }
    resolve_symbol_value(s);
    // A symbol that only stands for another one gets no entry of its own. The checks before its
    // removal report the equations that can't be expressed.
    if (sym_is_equated_reloc(s) || sym_is_weak_reference(s)) {
      symbol_entry* target = s->value.add_symbol;
      if (target && sym_is_common(target) && strcmp(s->name, "L0\001") != 0 && !sym_is_weak_reference(s) &&
          (!S_IS_EXTERNAL(s) || S_IS_LOCAL(s)))
        report_error("Local symbol `%s' can't be equated to common symbol `%s'", sym_name(s), sym_name(target));
      if (sym_section(s) == register_section && s->name != register_section->name)
        report_error("can't make global register symbol `%s'", sym_name(s));
      symbol_remove(s);
      continue;
    }
    bool drop = arm_finalize_symbol(s);
    if (s->section == absolute_section && sym_is_section_symbol(s)) {
      symbol_remove(s);
      continue;
    }
    // Drops local symbols that the target, their name or an unused weak reference makes
    // unnecessary. External and weak symbols stay, and so does one a relocation refers to.
    if (!S_IS_EXTERNAL(s) && !sym_is_weak(s) &&
        (drop || S_IS_LOCAL(s) || (sym_is_weak_referenced(s) && !(s->flags & SYMF_USED))) &&
        !(s->flags & SYMF_USED_IN_RELOC)) {
      symbol_remove(s);
      continue;
    }
    if (sym_section(s) == expression_section || (!sym_is_resolved(s) && s->value.op != eop_constant)) {
      report_error("can't resolve value for symbol `%s'", sym_name(s));
      s->flags |= SYMF_RESOLVED;
    }
    s->output_value = s->value.op == eop_constant ? (value_word)s->value.add_number : 0;
  }
  arm_finish_symbol_table();
  // With errors counted, no object is handed over; stopping only here lets all the checks above
  // report first.
  if (error_count()) return;

  output_symbols.clear();
  for (symbol_entry* s = symbol_list_head; s; s = s->next) {
    s->flags |= SYMF_WRITTEN;
    output_symbols.push_back(s);
  }
  symbols_locked = true;
  elf_fix_stab_headers();

  // Relocations.
  for (section_ref section : section_list) {
    std::vector<reloc_request*> pending;
    // Inserting at the front puts the section's requests in the reverse of reloc_list's order.
    // Requests that apply_reloc_requests rejected are not valid and are left out.
    for (reloc_request* r = reloc_list; r; r = r->next)
      if (r->section == section && r->valid) pending.insert(pending.begin(), r);
    size_t next_request = 0;
    auto place_request = [&](reloc_request* r) {
      output_reloc o{r->address, r->howto, r->symbol, r->addend};
      if (r->address > section->size) {
        report_error_at(r->file, r->line, "reloc not within (fixed part of) section");
        return;
      }
      section->relocs.push_back(o);
    };
    for (fixup_entry* f = section->fix_root; f; f = f->next) {
      if (f->done) continue;
      if (f->where + f->size > f->frag->fixed_size) {
        report_error_at(f->file, f->line, "internal error: fixup not contained within frag");
        continue;
      }
      output_reloc o;
      if (!arm_make_output_reloc(section, f, &o)) continue;
      // Merges the explicit requests with the fix-ups by address. With requests at 4 and 8 and a
      // fix-up at 8, the order is request 4, fix-up 8, request 8, since at equal addresses the
      // fix-up goes first.
      while (next_request < pending.size() && pending[next_request]->address < o.address)
        place_request(pending[next_request++]);
      section->relocs.push_back(o);
    }
    while (next_request < pending.size()) place_request(pending[next_request++]);
  }
  ozmo_output_write();
}
