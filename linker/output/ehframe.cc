// The exception-frame section and its header.
#include "ehframe.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "diagnostics.h"
#include "dwarf/leb128.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "mapfile.h"
#include "object.h"
#include "parameters.h"
#include "reloc.h"
#include "target.h"

namespace vantor {

namespace {

// Rounds v up to a multiple of align: 21 with align 8 gives 28 / 8 * 8 = 24, and 24 stays 24. An
// align of 0 means no rounding, which padded_size(0) uses to get the bare entry size.
uint64_t align_up(uint64_t v, uint64_t align) {
  return align == 0 ? v : (v + align - 1) / align * align;
}

// A pointer encoding the reader takes: absolute, 2, 4 or 8 bytes, signed or
// not.
bool known_pointer_width(unsigned char encoding) {
  // The mask leaves out the signed bit (0x08), so 0x1b passes with low bits 3. LEB128 forms (low
  // bits 1) are refused because their width is not fixed, and so is 0xff, whose low bits are 7.
  unsigned low = encoding & 7;
  return low == 0 || low == 2 || low == 3 || low == 4;
}

// Skips one LEB128 number that must start and end before `end`; its
// value, however wide, is not looked at.
bool skip_leb128(const unsigned char*& p, const unsigned char* end) {
  // A result other than truncated is accepted, so a number too wide for the decoder is still
  // stepped over by its length. On failure p stays where it was.
  dwarf::Leb128 n = dwarf::decode_leb128(p, end, false);
  if (n.status == dwarf::Leb_status::truncated) return false;
  p += n.length;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- entries

uint64_t Fde::padded_size(uint64_t align) const { return align_up(contents_.size() + 8, align); }

// The list of FDEs is not copied, as it owns its elements through unique_ptr. The source must have
// given them up first: read_input_section calls take_fdes, copies the CIE into the set, then hands
// the list over with give_fdes.
Cie::Cie(const Cie& other)
    : object_(other.object_), shndx_(other.shndx_), input_offset_(other.input_offset_),
      fde_encoding_(other.fde_encoding_), personality_(other.personality_),
      contents_(other.contents_) {
  vantor_assert(other.fdes_.empty());
}

// Undoes the add_fde calls of one input section. A CIE can hold FDEs from several inputs, so both
// object and section must match. Generated FDEs have a null object and stay, as does the CIE
// itself, even when its list becomes empty.
void Cie::remove_fdes_of(const Relobj* object, unsigned shndx) const {
  fdes_.erase(std::remove_if(fdes_.begin(), fdes_.end(),
                             [&](const std::unique_ptr<Fde>& f) {
                               return f->object() == object && f->shndx() == shndx;
                             }),
              fdes_.end());
}

// Lays out the CIE and then its FDEs, records where each input entry went, and returns the offset
// behind the last one. Cie::write must step through the same sizes in the same order, or the
// recorded mappings would point at the wrong bytes.
uint64_t Cie::assign_output_offsets(Eh_frame* owner, uint64_t offset, uint64_t align) const {
  // A generated CIE has no input object and so nothing to map. The 8 bytes added to the contents
  // are the length and id words, which are not stored; 13 bytes of contents make a 21-byte entry
  // and, at alignment 8, move the offset by 24.
  if (object_ != nullptr)
    object_->record_merge_mapping(owner, shndx_, static_cast<int64_t>(input_offset_),
                                  contents_.size() + 8, static_cast<int64_t>(offset));
  offset += align_up(contents_.size() + 8, align);
  for (const auto& f : fdes_) {
    // The mapping covers the unpadded input size, while the offset moves on by the padded one.
    if (f->object() != nullptr)
      f->object()->record_merge_mapping(owner, f->shndx(),
                                        static_cast<int64_t>(f->input_offset()),
                                        f->padded_size(0), static_cast<int64_t>(offset));
    offset += f->padded_size(align);
  }
  return offset;
}

// Rebuilds the length word and the CIE pointer for the new place and copies the rest. `offset`
// counts from the start of the view; `output_offset` is where the view starts in the output
// section, and it matters only for the header's record.
template <int size, bool big>
uint64_t Fde::write(unsigned char* view, uint64_t output_offset, uint64_t offset, uint64_t align,
                    uint64_t cie_offset, unsigned char encoding, Eh_frame_hdr* hdr) const {
  using E = elf::Endian<big>;
  vantor_assert(align == 0 || offset % align == 0);
  uint64_t padded = padded_size(align);
  unsigned char* p = view + offset;
  // The length word counts what follows it, padding included: 17 bytes of contents make 25, padded
  // to 32, and the word holds 28.
  E::w32(p, static_cast<uint32_t>(padded - 4));
  // The CIE pointer is the distance from this very word back to the CIE's start. With the CIE at 0
  // and the FDE at 24 it is 28.
  E::w32(p + 4, static_cast<uint32_t>(offset + 4 - cie_offset));
  memcpy(p + 8, contents_.data(), contents_.size());
  // Zero bytes are DW_CFA_nop, so the padding reads as harmless instructions of the entry.
  memset(p + 8 + contents_.size(), 0, padded - 8 - contents_.size());
  // Only a generated FDE has code_ set. Its contents must begin with room for two 4-byte fields,
  // pc begin and range, which are overwritten here because the addresses were not known when it
  // was made.
  if (code_ != nullptr) {
    vantor_assert(contents_.size() >= 8);
    uint64_t start, length;
    parameters->target().plt_fde_location(code_, &start, &length);
    // Pc begin is relative to the field's own address, 8 bytes into the entry, which agrees with
    // the 0x1b encoding that add_generated gives the CIE.
    E::w32(p + 8, static_cast<uint32_t>(start - (frame_->address() + offset + 8)));
    E::w32(p + 12, static_cast<uint32_t>(length));
  }
  // The header's table is built from these records, so the frame data must be written before the
  // header. With unrecognized input there will be no table and nothing needs recording.
  if (hdr != nullptr && !hdr->unrecognized_input()) hdr->note_fde(output_offset + offset, encoding);
  return offset + padded;
}

// Writes the CIE and directly behind it the FDEs that use it, passing each the offset its
// predecessor returned.
template <int size, bool big>
uint64_t Cie::write(unsigned char* view, uint64_t output_offset, uint64_t offset, uint64_t align,
                    Eh_frame_hdr* hdr) const {
  using E = elf::Endian<big>;
  vantor_assert(align == 0 || offset % align == 0);
  uint64_t padded = align_up(contents_.size() + 8, align);
  unsigned char* p = view + offset;
  E::w32(p, static_cast<uint32_t>(padded - 4));
  // An id of zero is what tells a CIE from an FDE.
  E::w32(p + 4, 0);
  memcpy(p + 8, contents_.data(), contents_.size());
  memset(p + 8 + contents_.size(), 0, padded - 8 - contents_.size());
  // Kept before the offset moves on, since every FDE below needs the CIE's start for its pointer.
  uint64_t cie_offset = offset;
  offset += padded;
  for (const auto& f : fdes_)
    offset = f->write<size, big>(view, output_offset, offset, align, cie_offset, fde_encoding_,
                                 hdr);
  return offset;
}

// ---------------------------------------------------------------- reading

// Reads one input section's entries into the frame data.
template <int size, bool big>
class Eh_frame::Reader {
 public:
  using E = elf::Endian<big>;
  static constexpr unsigned addr = size / 8;
  static constexpr unsigned sym_size = elf::Sizes<size>::sym;

  Reader(Eh_frame* owner, Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
         const unsigned char* names, uint64_t names_size, unsigned shndx)
      : owner_(owner), object_(object), symbols_(symbols), symbol_count_(symbols_size / sym_size),
        names_(names), names_size_(names_size), shndx_(shndx) {}

  // Walks the section entry by entry and returns false for anything it can't take apart with
  // certainty. By then FDEs may already hang on CIEs shared with earlier inputs, so the caller has
  // to remove them after a failure.
  bool read(const unsigned char* bytes, uint64_t length, unsigned reloc_shndx,
            unsigned reloc_type) {
    if (!tracker_.initialize(object_, reloc_shndx, reloc_type)) return false;
    if (length < 4) return false;
    base_ = bytes;
    uint64_t p = 0;
    for (;;) {
      // The length word, and below it the id word, may carry no relocation: both are rewritten on
      // output, so a relocated value could not be kept.
      if (tracker_.skip_below(p + 4) != 0) return false;
      uint32_t len = E::r32(bytes + p);
      // A zero length ends the entries and is accepted only as the last word of the section.
      if (len == 0) return p + 4 == length;
      // Can't wrap, because at least 4 bytes are left at p: the first check on the length ensures
      // it for the first entry and the check at the loop's end for later ones.
      uint64_t left = length - p - 4;
      // 0xffffffff introduces the 64-bit DWARF form, which is not read here, and a length below 4
      // has no room for the id word.
      if (len == 0xffffffff || len > left || len < 4) return false;
      if (tracker_.skip_below(p + 8) != 0) return false;
      uint64_t end = p + 4 + len;
      uint32_t id = E::r32(bytes + p + 4);
      if (!(id == 0 ? read_cie(p + 8, end) : read_fde(p + 8, end, id))) return false;
      // A section may also end right behind an entry, without a zero word.
      if (end == length) return true;
      if (length - end < 4) return false;
      p = end;
    }
  }

  // The CIEs this section made, with their mergeable flags.
  std::vector<std::pair<std::unique_ptr<Cie>, bool>> new_cies;

 private:
  // Parses the CIE from its version byte at `c` to its end at `e`. The bytes are kept as they are;
  // the parse only finds the FDE pointer encoding and the personality, and whether the CIE may be
  // shared. Returning false gives up the whole section.
  bool read_cie(uint64_t c, uint64_t e) {
    const unsigned char* p = base_ + c;
    const unsigned char* end = base_ + e;
    if (p >= end) return false;
    unsigned version = *p++;
    if (version != 1 && version != 3) return false;
    bool mergeable = true;
    const unsigned char* aug = p;
    // The search is bounded by the entry, so an augmentation string without its terminator is
    // refused rather than read past the end.
    const unsigned char* nul = static_cast<const unsigned char*>(memchr(p, 0, end - p));
    if (nul == nullptr) return false;
    p = nul + 1;
    std::string augmentation(reinterpret_cast<const char*>(aug), nul - aug);
    size_t letter = 0;
    // The old "eh" augmentation puts an address-sized word behind the string. It is stepped over,
    // the CIE is kept apart from the mergeable ones, and further letters after "eh" are refused.
    if (augmentation.compare(0, 2, "eh") == 0) {
      if (augmentation.size() != 2 || end - p < static_cast<ptrdiff_t>(addr)) return false;
      p += addr;
      mergeable = false;
      letter = 2;
    }
    // These are the code and data alignment factors. The second is signed, which makes no
    // difference to its length.
    if (!skip_leb128(p, end) || !skip_leb128(p, end)) return false;
    // The return address register is a single byte in version 1 and a LEB128 number in version 3.
    if (version == 1) {
      if (p >= end) return false;
      ++p;
    } else if (!skip_leb128(p, end)) {
      return false;
    }
    // The 'z' stands for the length of the augmentation data. The length is skipped and the data
    // is parsed letter by letter instead.
    if (letter < augmentation.size() && augmentation[letter] == 'z') {
      if (!skip_leb128(p, end)) return false;
      ++letter;
    }
    unsigned char fde_encoding = 0;
    int64_t personality_at = -1;
    // The letters and their data run in the same order, so each case must move p over exactly its
    // own data, or all later ones would be misread.
    for (; letter < augmentation.size(); ++letter) {
      switch (augmentation[letter]) {
        case 'L':
          if (p >= end) return false;
          ++p;
          break;
        case 'P': {
          if (p >= end) return false;
          unsigned char enc = *p++;
          if (!known_pointer_width(enc) || (enc & 0x60) == 0x60) return false;
          unsigned width = (enc & 7) == 0 ? addr : (enc & 7) == 2 ? 2 : (enc & 7) == 3 ? 4 : 8;
          // An aligned pointer is preceded by padding. The count runs from the version byte, which
          // lies 8 bytes into the entry: with 8-byte addresses, a pointer 13 bytes from it gets 3
          // bytes of padding.
          if ((enc & 0xf0) == 0x50) {
            uint64_t from_version = (p - base_) - c;
            uint64_t pad = align_up(from_version, addr) - from_version;
            if (static_cast<uint64_t>(end - p) < pad) return false;
            p += pad;
          }
          if (static_cast<uint64_t>(end - p) < width) return false;
          personality_at = p - base_;
          p += width;
          break;
        }
        case 'R':
          if (p >= end) return false;
          fde_encoding = *p++;
          if (!known_pointer_width(fde_encoding)) return false;
          break;
        // 'S' marks a signal frame and has no data.
        case 'S':
          break;
        // The size of an unknown letter's data is unknown too, so nothing behind it could be
        // located.
        default:
          return false;
      }
    }
    std::string personality;
    // The personality is identified by its relocation, not by the bytes in the field: two CIEs
    // with equal bytes may name different routines. The next relocation must therefore sit exactly
    // on the pointer.
    if (personality_at >= 0) {
      if (tracker_.skip_below(personality_at) != 0) return false;
      if (tracker_.upcoming_offset() != personality_at) return false;
      unsigned sym = tracker_.upcoming_symbol();
      if (sym == 0 || sym == invalid_index) return false;
      // A global symbol is known by its name, which means the same in every object. The name's
      // offset is the first word of a symbol entry for both ELF sizes.
      if (sym >= object_->local_symbol_count()) {
        if (sym >= symbol_count_) return false;
        uint32_t name = E::r32(symbols_ + uint64_t{sym} * sym_size);
        if (name >= names_size_) return false;
        const char* s = reinterpret_cast<const char*>(names_ + name);
        // The length is limited by what is left of the string table, in case the name is not
        // terminated.
        personality.assign(s, strnlen(s, names_size_ - name));
      } else {
        // A local symbol belongs to its object alone, so a CIE that refers to one can't be shared
        // with other objects.
        mergeable = false;
      }
      tracker_.skip_below(personality_at + 1);
    }
    // With the personality's relocation passed, another one in the CIE would go unnoticed by the
    // comparison of contents, so it makes the section unrecognized.
    if (tracker_.skip_below(e) != 0) return false;

    auto candidate = std::make_unique<Cie>(object_, shndx_, c - 8, fde_encoding, personality,
                                           std::vector<unsigned char>(base_ + c, end));
    // An equal CIE is looked for first among those of earlier inputs, then among this section's
    // own, which enter the set only after the whole section has been read.
    const Cie* used = nullptr;
    if (mergeable) {
      auto found = owner_->mergeable_.find(*candidate);
      if (found != owner_->mergeable_.end()) used = &*found;
      for (size_t i = 0; used == nullptr && i < new_cies.size(); ++i)
        if (new_cies[i].second && *new_cies[i].first == *candidate) used = new_cies[i].first.get();
      // The output offset of -1 marks the duplicate as having no place of its own in the output;
      // its FDEs go to the CIE found.
      if (used != nullptr)
        object_->record_merge_mapping(owner_, shndx_, static_cast<int64_t>(c - 8), e - c + 8, -1);
    }
    if (used == nullptr) {
      used = candidate.get();
      new_cies.emplace_back(std::move(candidate), mergeable);
    }
    // Keyed by the offset of the version byte, for duplicates as well, so an FDE pointing at a
    // dropped CIE reaches the shared one. The pointers stay good while new_cies grows, as it holds
    // the CIEs through unique_ptr.
    cies_[c] = used;
    return true;
  }

  // Finds the entry's CIE and either adds the FDE to it or drops it. Dropping counts as success;
  // false gives up the section.
  bool read_fde(uint64_t f, uint64_t e, uint32_t pointer) {
    // The pointer counts back from the id word at f - 4, and the map's keys lie 8 past a CIE's
    // start, hence f + 4 - pointer. With f = 32 and pointer 28 the key is 8, the CIE at offset 0.
    // The check stops the subtraction from wrapping.
    if (f + 4 < pointer) return false;
    auto cie = cies_.find(f + 4 - pointer);
    // The CIE must have been read earlier in this same section.
    if (cie == cies_.end()) return false;
    unsigned char enc = cie->second->fde_encoding();
    unsigned width = (enc & 7) == 0 ? addr : (enc & 7) == 2 ? 2 : (enc & 7) == 3 ? 4 : 8;
    if (width > addr) return false;  // 8-byte pc values in a 32-bit link
    // Pc begin and the range behind it have the same width, and both must be present.
    if (e - f < 2 * uint64_t{width}) return false;
    auto read_pc = [&](uint64_t at) -> uint64_t {
      return width == 2 ? E::r16(base_ + at) : width == 4 ? E::r32(base_ + at) : E::r64(base_ + at);
    };
    if (tracker_.skip_below(f) != 0) return false;
    // Without a relocation on pc begin the FDE can't be tied to a symbol. If the field is zero as
    // well the entry describes nothing and is dropped; another value is refused.
    if (tracker_.upcoming_offset() != static_cast<int64_t>(f)) {
      if (read_pc(f) != 0) return false;
      return drop(f, e);
    }
    unsigned sym = tracker_.upcoming_symbol();
    if (sym == 0 || sym == invalid_index) return false;
    // Passes the remaining relocations of this entry, so that the next entry's checks start from
    // its own.
    tracker_.skip_below(e);
    if (sym >= symbol_count_) return false;
    const unsigned char* s = symbols_ + uint64_t{sym} * sym_size;
    // The section index lies at byte 14 of a 32-bit symbol and at byte 6 of a 64-bit one.
    unsigned st_shndx = E::r16(s + (size == 32 ? 14 : 6));
    bool ordinary = st_shndx < elf::SHN_LORESERVE;
    // With this marker the index did not fit in 16 bits and is held elsewhere.
    if (st_shndx == elf::SHN_XINDEX) st_shndx = object_->resolve_extended_shndx(sym, &ordinary);
    bool discarded = ordinary && st_shndx != 0 && st_shndx < object_->shnum() &&
                     !object_->is_section_included(st_shndx);
    // An FDE goes when the section of its code was left out of the link, or when its range is
    // zero.
    if (discarded || read_pc(f + width) == 0) return drop(f, e);
    // The CIE takes ownership. It may be one that is already in the owner's set, which is why a
    // failed read has to remove FDEs again.
    cie->second->add_fde(
        new Fde(object_, shndx_, f - 8, std::vector<unsigned char>(base_ + f, base_ + e)));
    return true;
  }

  bool drop(uint64_t f, uint64_t e) {
    object_->record_merge_mapping(owner_, shndx_, static_cast<int64_t>(f - 8), e - f + 8, -1);
    return true;
  }

  Eh_frame* owner_;
  Relobj* object_;
  const unsigned char* symbols_;
  uint64_t symbol_count_;
  const unsigned char* names_;
  uint64_t names_size_;
  unsigned shndx_;
  const unsigned char* base_ = nullptr;
  // Consulted at offsets that do not go back: within an entry and from one entry to the next each
  // skip is at or behind the last.
  Reloc_tracker<size, big> tracker_;
  std::map<uint64_t, const Cie*> cies_;
};

// The alignment also sets the padding of each entry: 8 bytes for 64-bit output, 4 for 32-bit.
Eh_frame::Eh_frame(int elfsize, bool big_endian)
    : Output_section_data(elfsize == 64 ? 8 : 4), elfsize_(elfsize), big_endian_(big_endian) {}

// Reads one input section in two stages. The Reader collects new CIEs privately, and they join
// this object's lists only when the whole section was understood, so a failure leaves no CIE
// behind.
template <int size, bool big>
Eh_input_result Eh_frame::read_input_section(Relobj* object, const unsigned char* symbols,
                                             uint64_t symbols_size, const unsigned char* names,
                                             uint64_t names_size, unsigned shndx,
                                             unsigned reloc_shndx, unsigned reloc_type) {
  vantor_assert(size == elfsize_ && big == big_endian_);
  uint64_t length = 0;
  const unsigned char* bytes = object->section_bytes(shndx, &length, false);
  if (bytes == nullptr || length == 0) return EH_INPUT_EMPTY;
  if (length == 4 && elf::Endian<big>::r32(bytes) == 0) return EH_INPUT_TERMINATOR_ONLY;
  Reader<size, big> reader(this, object, symbols, symbols_size, names, names_size, shndx);
  if (!reader.read(bytes, length, reloc_shndx, reloc_type)) {
    // A section copied as it is has FDEs that are not noted one by one, and a table lacking them
    // would be wrong. One such section therefore costs the whole output its table.
    if (hdr_ != nullptr) hdr_->mark_unrecognized_input();
    // The new CIEs vanish with the reader, but FDEs added to CIEs of earlier inputs have to be
    // taken off here, or they would be written twice.
    for (const Cie& c : mergeable_) c.remove_fdes_of(object, shndx);
    for (const auto& c : unmergeable_) c->remove_fdes_of(object, shndx);
    // The drop mappings of this section go with it: it is copied verbatim.
    object->forget_merge_map(shndx);
    return EH_INPUT_UNRECOGNIZED;
  }
  // Once offsets are assigned there is no place left for a further CIE.
  vantor_assert(!mappings_done_ || reader.new_cies.empty());
  // The section is known as merged from now on, its kept entries mapped
  // once the offsets are assigned.
  object->get_or_create_merge_map()->get_or_make_input_merge_map(this, shndx);
  for (auto& c : reader.new_cies) {
    if (c.second) {
      // A CIE is copied into the set without its FDEs, which follow.
      std::vector<std::unique_ptr<Fde>> fdes = c.first->take_fdes();
      auto r = mergeable_.emplace(*c.first);
      // The reader has already compared each mergeable CIE with the set and with its own list, so
      // an equal one here would be an error of the reader.
      vantor_assert(r.second);
      r.first->give_fdes(std::move(fdes));
    } else {
      unmergeable_.push_back(std::move(c.first));
    }
  }
  return EH_INPUT_MERGED;
}

// Includes generated FDEs. The header sizes its table by this number, so all FDEs must have been
// added before it is asked.
size_t Eh_frame::count_fdes() const {
  size_t n = 0;
  for (const auto& c : unmergeable_) n += c->fde_count();
  for (const Cie& c : mergeable_) n += c.fde_count();
  return n;
}

// If a CIE with the same bytes and no personality is already there, the set returns it and the FDE
// joins it. Calls come before the layout, since the size is fixed from then on.
void Eh_frame::add_generated(std::vector<unsigned char> cie, std::vector<unsigned char> fde,
                             const Output_data* code) {
  if (mappings_done_) report_internal_error(__FILE__, __LINE__, "add_generated");
  // Pc-relative, signed 4-byte addresses.
  auto r = mergeable_.emplace(nullptr, 0, 0, static_cast<unsigned char>(0x1b), std::string(),
                              std::move(cie));
  r.first->add_fde(new Fde(this, code, std::move(fde)));
}

void Eh_frame::set_final_data_size() {
  // Later calls must not record the mappings again, so they only repeat the size found first.
  if (mappings_done_) {
    set_data_size(final_size_);
    return;
  }
  // Offsets count from the start of the output section.
  const Output_section* os = output_section();
  // Worked out only when both offsets are known; otherwise the value from set_offset_in_section
  // stands.
  if (is_offset_valid() && os != nullptr && os->is_offset_valid())
    offset_in_section_ = offset() - os->offset();
  uint64_t start = offset_in_section_, offset = start, align = addralign();
  // CIEs that can't be shared come first, then the set in its sorted order. write_entries has to
  // follow the same order.
  for (const auto& c : unmergeable_) offset = c->assign_output_offsets(this, offset, align);
  for (const Cie& c : mergeable_) offset = c.assign_output_offsets(this, offset, align);
  final_size_ = offset - start;
  vantor_assert(final_size_ % align == 0);
  mappings_done_ = true;
  set_data_size(final_size_);
}

// Offsets start from 0 here, as the view begins at this data, while the layout counted from the
// start of the output section. offset_in_section_ is passed along to make up the difference in the
// header's records.
template <int size, bool big>
void Eh_frame::write_entries(unsigned char* view) {
  uint64_t offset = 0, align = addralign();
  for (const auto& c : unmergeable_)
    offset = c->write<size, big>(view, offset_in_section_, offset, align, hdr_);
  for (const Cie& c : mergeable_)
    offset = c.write<size, big>(view, offset_in_section_, offset, align, hdr_);
  // Catches a difference between the sizes laid out and those written.
  vantor_assert(offset == data_size());
}

void Eh_frame::do_write_to_buffer(unsigned char* view) {
  switch ((elfsize_ == 64 ? 2 : 0) + (big_endian_ ? 1 : 0)) {
    case 0: write_entries<32, false>(view); break;
    case 1: write_entries<32, true>(view); break;
    case 2: write_entries<64, false>(view); break;
    default: write_entries<64, true>(view); break;
  }
}

void Eh_frame::do_write(Output_image_file* of) {
  if (data_size() != 0) do_write_to_buffer(of->get_output_view(offset(), data_size()));
}

bool Eh_frame::do_output_offset(Relobj* object, unsigned shndx, int64_t offset,
                                int64_t* out) const {
  return object->find_merge_output_offset(shndx, offset, out);
}

// The mapped offsets already contain offset_in_section_, so their base is the start of the output
// section, not of this data.
uint64_t Eh_frame::do_merge_map_base_address() const { return address() - offset_in_section_; }

void Eh_frame::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** eh_frame");
}

#define VANTOR_EH_INSTANTIATE(size, big)                                                    \
  template Eh_input_result Eh_frame::read_input_section<size, big>(                         \
      Relobj*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, unsigned,    \
      unsigned, unsigned);
VANTOR_EH_INSTANTIATE(32, false)
VANTOR_EH_INSTANTIATE(32, true)
VANTOR_EH_INSTANTIATE(64, false)
VANTOR_EH_INSTANTIATE(64, true)
#undef VANTOR_EH_INSTANTIATE

// ---------------------------------------------------------------- header

// The header finds .eh_frame's address through the frame data itself; the
// section is taken for the caller's symmetry only.
Eh_frame_hdr::Eh_frame_hdr(Output_section*, const Eh_frame* eh_frame, int elfsize, bool big_endian)
    : Output_section_data(4), eh_frame_(eh_frame), elfsize_(elfsize), big_endian_(big_endian) {}

// Without a table the header is 4 bytes of version and encodings and a 4-byte pointer. A table
// adds a 4-byte count and 8 bytes per FDE: 3 FDEs give 12 + 24 = 36. The number is final only when
// all inputs have been read.
void Eh_frame_hdr::set_final_data_size() {
  if (unrecognized_) {
    set_data_size(8);
    return;
  }
  size_t n = eh_frame_->count_fdes();
  fdes_.reserve(n);
  set_data_size(n == 0 ? 8 : 12 + 8 * uint64_t{n});
}

// Fills in the header from the FDEs noted while the frame data was written. It decodes pc begin
// from the output bytes, so these must hold their final, relocated values.
template <int size, bool big>
void Eh_frame_hdr::sized_build(uint64_t eh_frame_address, const unsigned char* eh_frame,
                               uint64_t eh_frame_size, uint64_t header_address,
                               unsigned char* out) const {
  using E = elf::Endian<big>;
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  out[0] = 1;
  out[1] = 0x1b;
  // Relative to the field itself, which is 4 bytes into the header; this is what encoding 0x1b
  // says.
  E::w32(out + 4, static_cast<uint32_t>(eh_frame_address - (header_address + 4)));
  if (unrecognized_ || fdes_.empty()) {
    // 0xff means omitted, here for the count and for the table.
    out[2] = out[3] = 0xff;
    vantor_assert(data_size() == 8);
    return;
  }
  // The FDEs' start addresses as the table can read them: a width of its
  // own size or less, within the section, not indirect, and absolute or
  // relative to the place or to the data.  An FDE (of a damaged object)
  // with another encoding leaves the header without a table, which the
  // unwinder then does without; the space laid out for it stays zero.
  auto readable = [&](const Fde_record& r) {
    // Pc begin follows the length and id words. `at` is compared with the size before the
    // subtraction below, which would otherwise wrap.
    const uint64_t at = r.offset + 8;
    const unsigned low = r.encoding & 7;
    const unsigned width = low == 0 ? size / 8 : low == 2 ? 2 : low == 3 ? 4 : low == 4 ? 8 : 0;
    const unsigned application = r.encoding & 0x70;
    return width != 0 && width <= size / 8 && at <= eh_frame_size &&
           eh_frame_size - at >= width && (r.encoding & 0x80) == 0 &&
           (application == 0x00 || application == 0x10 || application == 0x30);
  };
  if (!std::all_of(fdes_.begin(), fdes_.end(), readable)) {
    out[2] = out[3] = 0xff;
    memset(out + 8, 0, data_size() - 8);
    return;
  }
  // The count is an unsigned 4-byte number, and the table holds signed 4-byte values relative to
  // the start of the header.
  out[2] = 0x03;
  out[3] = 0x3b;
  E::w32(out + 8, static_cast<uint32_t>(fdes_.size()));
  std::vector<std::pair<Address, Address>> table;
  table.reserve(fdes_.size());
  for (const Fde_record& r : fdes_) {
    uint64_t at = r.offset + 8;
    unsigned low = r.encoding & 7;
    unsigned width = low == 0 ? size / 8 : low == 2 ? 2 : low == 3 ? 4 : low == 4 ? 8 : 0;
    vantor_assert(width != 0 && (width <= size / 8) && at + width <= eh_frame_size);
    uint64_t v = width == 2 ? E::r16(eh_frame + at)
                 : width == 4 ? E::r32(eh_frame + at)
                              : (size == 32 ? E::r32(eh_frame + at) : E::r64(eh_frame + at));
    // Narrow signed values must be widened before a base is added: 0xfffe has to become -2, not
    // 65534.
    if ((r.encoding & 0x08) != 0 && width == 2) v = static_cast<uint64_t>(int64_t(int16_t(v)));
    if ((r.encoding & 0x08) != 0 && width == 4) v = static_cast<uint64_t>(int64_t(int32_t(v)));
    vantor_assert((r.encoding & 0x80) == 0);
    switch (r.encoding & 0x70) {
      case 0x00: break;
      // A place-relative value counts from the address of the field it is stored in, not from the
      // start of the entry.
      case 0x10: v += eh_frame_address + at; break;
      case 0x30: v += datarel_base_; break;
      default: vantor_unreachable();
    }
    // For 32-bit output the cast cuts the sum to 32 bits, so a negative distance wraps to the
    // right address.
    table.emplace_back(static_cast<Address>(v), static_cast<Address>(eh_frame_address + r.offset));
  }
  // The unwinder looks up a pc by binary search, which needs the table in order of start address.
  std::sort(table.begin(), table.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  unsigned char* p = out + 12;
  for (const auto& t : table) {
    E::w32(p, static_cast<uint32_t>(t.first - header_address));
    E::w32(p + 4, static_cast<uint32_t>(t.second - header_address));
    p += 8;
  }
  // The size was laid out from count_fdes, so this fails if the number of FDEs noted differs from
  // the number counted.
  vantor_assert(static_cast<uint64_t>(p - out) == data_size());
}

void Eh_frame_hdr::build(uint64_t eh_frame_address, const unsigned char* eh_frame,
                         uint64_t eh_frame_size, uint64_t header_address,
                         unsigned char* out) const {
  switch ((elfsize_ == 64 ? 2 : 0) + (big_endian_ ? 1 : 0)) {
    case 0: sized_build<32, false>(eh_frame_address, eh_frame, eh_frame_size, header_address, out); break;
    case 1: sized_build<32, true>(eh_frame_address, eh_frame, eh_frame_size, header_address, out); break;
    case 2: sized_build<64, false>(eh_frame_address, eh_frame, eh_frame_size, header_address, out); break;
    default: sized_build<64, true>(eh_frame_address, eh_frame, eh_frame_size, header_address, out); break;
  }
}

// Runs after the frame data has been written, because it reads those bytes back and relies on the
// FDEs noted at that time.
void Eh_frame_hdr::do_write(Output_image_file* of) {
  // The frame data's bytes as they stand in the output, from the start of
  // its output section (FDE offsets count from there).
  uint64_t lead = eh_frame_->offset_in_section();
  vantor_assert(eh_frame_->offset() >= lead);
  const unsigned char* frames =
      of->get_output_view(eh_frame_->offset() - lead, lead + eh_frame_->data_size());
  build(eh_frame_->address() - lead, frames, lead + eh_frame_->data_size(), address(),
        of->get_output_view(offset(), data_size()));
}

void Eh_frame_hdr::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** eh_frame_hdr");
}

// ---------------------------------------------------------------- entries as written

template <int size, bool big>
std::vector<Written_fde> list_written_fdes(const unsigned char* bytes, uint64_t length,
                                           uint64_t address, uint64_t* entries_end) {
  using E = elf::Endian<big>;
  constexpr unsigned A = size / 8;
  std::map<uint64_t, unsigned char> encoding;  // the FDE pointer encoding by CIE offset
  std::vector<Written_fde> fdes;
  *entries_end = 0;
  // A large section has a great many FDEs, seldom of fewer than 16
  // bytes: room for that many is only address space until it is used.
  fdes.reserve(static_cast<size_t>(length / 16));
  // The FDEs of one input follow their CIE: the last one found is asked first.
  auto last_cie = encoding.end();
  for (uint64_t at = 0; at + 4 <= length;) {
    uint32_t len = E::r32(bytes + at);
    if (len == 0) {
      at += 4;
      continue;
    }
    // Stops at the 64-bit form or at a length that doesn't fit, since the start of the next entry
    // can't be told from it. What was found up to here is still returned.
    if (len == 0xffffffffu || len < 4 || len > length - at - 4) break;
    const uint64_t end = at + 4 + len;
    const uint32_t id = E::r32(bytes + at + 4);
    const unsigned char* q = bytes + at + 8;
    const unsigned char* stop = bytes + end;
    if (id == 0) {
      // Version, augmentation, alignments, return register, then the
      // augmentation data: the FDE pointer encoding is all that is needed.
      unsigned char enc = 0;
      if (q < stop) {
        unsigned version = *q++;
        const unsigned char* aug = q;
        const void* nul = memchr(q, 0, stop - q);
        uint64_t skip = 0;
        int64_t ignored = 0;
        if (nul != nullptr) {
          q = static_cast<const unsigned char*>(nul) + 1;
          bool ok = dwarf::read_uleb128(&q, stop, &skip) && dwarf::read_sleb128(&q, stop, &ignored);
          if (ok && version == 1) ++q;
          else if (ok) ok = dwarf::read_uleb128(&q, stop, &skip);
          if (ok && *aug == 'z' && dwarf::read_uleb128(&q, stop, &skip)) {
            // Steps over the data of the letters before 'R' to reach the encoding byte; an unknown
            // letter ends the search and leaves enc at 0, an absolute address-sized pointer.
            for (const unsigned char* c = aug + 1; *c != 0 && q < stop; ++c) {
              if (*c == 'R') { enc = *q; break; }
              if (*c == 'L') ++q;
              else if (*c == 'P') {
                unsigned char penc = *q++;
                q += (penc & 7) == 2 ? 2 : (penc & 7) == 3 ? 4 : (penc & 7) == 4 ? 8 : A;
              } else if (*c != 'S') break;
            }
          }
        }
      }
      last_cie = encoding.insert_or_assign(at, enc).first;
      *entries_end = end;
    } else if (at + 4 >= id) {
      // The reverse of what Fde::write stores: an FDE at 24 with id 28 has its CIE at 24 + 4 - 28
      // = 0.
      const uint64_t cie_at = at + 4 - id;
      if (last_cie == encoding.end() || last_cie->first != cie_at) last_cie = encoding.find(cie_at);
      unsigned char enc = last_cie != encoding.end() ? last_cie->second : 0;
      unsigned width = (enc & 7) == 2 ? 2 : (enc & 7) == 3 ? 4 : (enc & 7) == 4 ? 8 : A;
      // An FDE whose CIE was not seen, or that is too short for its pc, is left out and doesn't
      // move entries_end, but the walk goes on behind it.
      if (last_cie != encoding.end() && static_cast<uint64_t>(stop - q) >= width) {
        uint64_t pc = width == 2 ? E::r16(q) : width == 4 ? E::r32(q) : E::r64(q);
        if ((enc & 0x08) != 0 && width == 4) pc = static_cast<uint64_t>(int64_t{static_cast<int32_t>(pc)});
        // q still stands on the pc field, so this adds the field's own address.
        if ((enc & 0x70) == 0x10) pc += address + (q - bytes);
        fdes.push_back({pc, cie_at, end});
        *entries_end = end;
      }
    }
    at = end;
  }
  // Written in the order of their code as a rule: then there is nothing to sort.
  auto by_code = [](const Written_fde& a, const Written_fde& b) { return a.pc < b.pc; };
  if (!std::is_sorted(fdes.begin(), fdes.end(), by_code))
    std::sort(fdes.begin(), fdes.end(), by_code);
  return fdes;
}

template std::vector<Written_fde> list_written_fdes<32, false>(const unsigned char*, uint64_t,
                                                               uint64_t, uint64_t*);
template std::vector<Written_fde> list_written_fdes<32, true>(const unsigned char*, uint64_t,
                                                              uint64_t, uint64_t*);
template std::vector<Written_fde> list_written_fdes<64, false>(const unsigned char*, uint64_t,
                                                               uint64_t, uint64_t*);
template std::vector<Written_fde> list_written_fdes<64, true>(const unsigned char*, uint64_t,
                                                              uint64_t, uint64_t*);

// Turns the whole gap into a single entry: a gap of 24 bytes gets the length word 20, and the
// zeroed id word makes it a CIE.
template <bool big>
void write_unused_cie(unsigned char* p, uint64_t length) {
  vantor_assert(length >= 8 && length - 4 <= 0xffffffffu);
  memset(p, 0, length);
  elf::Endian<big>::w32(p, static_cast<uint32_t>(length - 4));
  // Version 1, no augmentation, code alignment 1, data alignment -8,
  // return address column 16; the rest DW_CFA_nop.
  static const unsigned char unused_cie[] = {1, 0, 1, 0x78, 16};
  // A gap under 13 bytes has no room for all five bytes, so only what fits is copied; at length 8
  // that is nothing.
  memcpy(p + 8, unused_cie, std::min<uint64_t>(sizeof unused_cie, length - 8));
}

template void write_unused_cie<false>(unsigned char*, uint64_t);
template void write_unused_cie<true>(unsigned char*, uint64_t);

}  // namespace vantor
