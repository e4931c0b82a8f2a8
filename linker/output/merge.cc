// Merged string and constant sections.
#include "merge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "elf/section_bytes.h"
#include "mapfile.h"
#include "object.h"
#include "parameters.h"
#include "threads.h"

namespace vantor {

// ---------------------------------------------------------------- maps

void Section_merge_map::add_mapping(int64_t input_offset, uint64_t length,
                                    int64_t output_offset) {
  // Neighbouring ranges that keep the same shift between input and output fold into one entry.
  // Mapping (0, 4) to 0 and then (4, 4) to 4 leaves a single entry (0, 8) to 0; a following (8, 4)
  // to 0, a repeated constant, starts a new entry.
  if (!entries_.empty()) {
    Merge_map_entry& last = entries_.back();
    int64_t last_end = last.input_offset + static_cast<int64_t>(last.length);
    // A range may arrive below the last one only if it ends at or before the last one's start. The
    // asserts compare against the last entry alone, so keeping all ranges disjoint is the caller's
    // duty, and both lookups depend on it.
    if (input_offset < last_end) {
      vantor_assert(input_offset < last.input_offset);
      vantor_assert(input_offset + static_cast<int64_t>(length) <= last.input_offset);
      // From here until sort() runs, lookups walk the whole list, because a binary search needs
      // ascending input offsets.
      sorted_ = false;
    } else if (input_offset == last_end &&
               ((last.output_offset == -1 && output_offset == -1) ||
                (last.output_offset != -1 &&
                 output_offset == last.output_offset + static_cast<int64_t>(last.length)))) {
      // Two dropped ranges join as well: -1 is a marker, so the output offsets are not required to
      // advance between them.
      last.length += length;
      return;
    }
  }
  // A gap after the previous range is allowed; offsets inside it belong to no entry and lookups
  // return false for them.
  entries_.push_back(Merge_map_entry{input_offset, length, output_offset});
}

void Section_merge_map::sort() {
  // Maps filled in ascending order never clear the flag, so sorting them costs nothing.
  if (sorted_) return;
  std::sort(entries_.begin(), entries_.end(),
            [](const Merge_map_entry& a, const Merge_map_entry& b) {
              return a.input_offset < b.input_offset;
            });
  sorted_ = true;
}

bool Section_merge_map::lookup(int64_t offset, int64_t* output) const {
  const Merge_map_entry* e = nullptr;
  if (sorted_) {
    // The search finds the first range starting beyond the offset, so the one before it is the
    // only range that can hold it. With ranges starting at 0, 8 and 20, offset 10 stops at 20 and
    // the entry at 8 is tested.
    auto p = std::upper_bound(entries_.begin(), entries_.end(), offset,
                              [](int64_t o, const Merge_map_entry& x) { return o < x.input_offset; });
    if (p == entries_.begin()) return false;
    e = &*(p - 1);
  } else {
    // Before layout ends: the last-starting range at or below the offset.
    for (const Merge_map_entry& x : entries_)
      if (x.input_offset <= offset && (e == nullptr || x.input_offset > e->input_offset)) e = &x;
    if (e == nullptr) return false;
  }
  vantor_assert(e->input_offset <= offset);
  // Starting at or below the offset is not enough, since the offset may fall in a gap or past the
  // end. A dropped range still returns true, with -1 as the output, which callers must tell apart
  // from false.
  if (static_cast<uint64_t>(offset - e->input_offset) >= e->length) return false;
  *output = e->output_offset == -1 ? -1 : e->output_offset + (offset - e->input_offset);
  return true;
}

bool Section_merge_map::lookup(int64_t offset, int64_t* output, uint32_t* hint) const {
  // Entry positions change when the map is sorted, so an unsorted map neither reads the hint nor
  // updates it.
  if (!sorted_) return lookup(offset, output);
  // The ranges are sorted and do not overlap: the one holding the offset
  // is the one the search would find.
  auto holds = [offset](const Merge_map_entry& x) {
    return x.input_offset <= offset && static_cast<uint64_t>(offset - x.input_offset) < x.length;
  };
  // The hint may be stale or come from a longer map: it is checked against the entry count and
  // then against the range itself before it is used.
  size_t n = entries_.size(), h = *hint;
  if (h < n && holds(entries_[h])) {
  } else if (h + 1 < n && holds(entries_[h + 1])) {
    ++h;
  } else {
    auto p = std::upper_bound(entries_.begin(), entries_.end(), offset,
                              [](int64_t o, const Merge_map_entry& x) { return o < x.input_offset; });
    // A miss returns before the hint is written, so the caller keeps its last good position.
    if (p == entries_.begin() || !holds(*(p - 1))) return false;
    h = static_cast<size_t>(p - 1 - entries_.begin());
  }
  *hint = static_cast<uint32_t>(h);
  const Merge_map_entry& e = entries_[h];
  *output = e.output_offset == -1 ? -1 : e.output_offset + (offset - e.input_offset);
  return true;
}

Merge_map_table::~Merge_map_table() {
  // The table owns its maps through raw pointers, which is why it cannot be copied.
  for (auto& m : maps_) delete m.second;
}

Section_merge_map* Merge_map_table::get_input_merge_map(unsigned shndx) const {
  vantor_assert(shndx != invalid_index);
  // The list is searched from the front. Sections are only added through
  // get_or_make_input_merge_map, which looks here first, so an index appears at most once.
  for (const auto& m : maps_)
    if (m.first == shndx) return m.second;
  return nullptr;
}

Section_merge_map* Merge_map_table::get_or_make_input_merge_map(
    const Output_section_data* output_data, unsigned shndx) {
  Section_merge_map* map = get_input_merge_map(shndx);
  if (map != nullptr) {
    // An input section belongs to one piece of merged data for good; asking for its map on behalf
    // of another trips this assert.
    vantor_assert(map->output_data() == output_data);
    return map;
  }
  map = new Section_merge_map(output_data);
  maps_.emplace_back(shndx, map);
  return map;
}

void Merge_map_table::record_mapping(const Output_section_data* output_data, unsigned shndx,
                                     int64_t input_offset, uint64_t length,
                                     int64_t output_offset) {
  get_or_make_input_merge_map(output_data, shndx)->add_mapping(input_offset, length,
                                                               output_offset);
}

const Output_section_data* Merge_map_table::merge_section_of(unsigned shndx) const {
  Section_merge_map* map = get_input_merge_map(shndx);
  return map == nullptr ? nullptr : map->output_data();
}

bool Merge_map_table::get_output_offset(unsigned shndx, int64_t offset, int64_t* output) const {
  Section_merge_map* map = get_input_merge_map(shndx);
  // False covers two cases: the section has no map at all, or it has one but no range holds the
  // offset.
  return map != nullptr && map->lookup(offset, output);
}

void Merge_map_table::remove_map(unsigned shndx) {
  for (auto p = maps_.begin(); p != maps_.end(); ++p)
    if (p->first == shndx) {
      // Pointers to this map handed out earlier dangle after this.
      delete p->second;
      maps_.erase(p);
      // The erase invalidates the loop's iterator, and there is no second map for the index to
      // look for.
      return;
    }
}

bool Merge_map_table::take_prescanned_strings(unsigned shndx, unsigned char_size,
                                              std::vector<Merge_string_piece>* pieces) {
  for (auto p = prescanned_.begin(); p != prescanned_.end(); ++p)
    if (p->shndx == shndx) {
      // The record is dropped even when the character size differs; the caller gets false and has
      // to scan the section itself.
      bool fits = p->char_size == char_size;
      if (fits) pieces->swap(p->pieces);
      prescanned_.erase(p);
      return fits;
    }
  return false;
}

void Merge_map_table::sort_maps() {
  for (auto& m : maps_) m.second->sort();
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<Prescanned_strings>().swap(prescanned_);  // of sections never merged
}

// ---------------------------------------------------------------- base

Output_merge_base::Output_merge_base(uint64_t entsize, uint64_t addralign)
    : Output_section_data(addralign), entsize_(entsize) {
  // Keeping both values within 32 bits bounds the stride that store_constant multiplies by an
  // entry count.
  vantor_assert(entsize <= UINT32_MAX && addralign <= UINT32_MAX);
}

bool Output_merge_base::do_output_offset(Relobj* object, unsigned shndx, int64_t offset,
                                         int64_t* out) const {
  return object->find_merge_output_offset(shndx, offset, out);
}

void Output_merge_base::record_input_section(Relobj* object, unsigned shndx) {
  // The keep flag has to be set before the first input arrives, otherwise the recorded list would
  // lack the earlier sections.
  vantor_assert(keeps_input_sections_ && object != nullptr);
  if (first_object_ == nullptr) {
    first_object_ = object;
    first_shndx_ = shndx;
  }
  kept_.emplace_back(object, shndx);
}

namespace {

// Contents of a merged input section (never index 0), freed at the end of
// the scope when they were decompressed into a new buffer.
using Section_contents = elf::Section_bytes;

// There must be a NUL at or after the start, as no limit is passed in. scan_string_pieces ensures
// this by calling it only for positions below its `tail`.
template <typename Char>
uint64_t string_length_at(const Char* s) {
  if constexpr (sizeof(Char) == 1) {
    return strlen(reinterpret_cast<const char*>(s));
  } else {
    uint64_t n = 0;
    while (s[n] != 0) ++n;
    return n;
  }
}

// The characters in host order of the raw bytes: only compared with 0
// and copied, never read as numbers.  Bytes need no copy.
template <typename Char>
const Char* string_chars(const unsigned char* bytes, uint64_t count, std::vector<Char>* copy) {
  // The result points either into the raw bytes or into `copy`, so both must outlive it. Wider
  // characters are copied because the raw bytes need not be aligned for them.
  if constexpr (sizeof(Char) == 1) {
    return reinterpret_cast<const Char*>(bytes);
  } else {
    copy->resize(count);
    // With no characters both pointers may be null, which memcpy does not permit even for a length
    // of zero.
    if (count != 0) memcpy(copy->data(), bytes, count * sizeof(Char));
    return copy->data();
  }
}

// Every string of `count` characters: each NUL ends one, and what follows
// the last NUL is one more.
template <typename Char>
void scan_string_pieces(const Char* text, uint64_t count, std::vector<Merge_string_piece>* out) {
  // `tail` is the position just past the last NUL: strings starting below it are terminated, and
  // one starting at it runs to the end. For "ab", NUL, "cd" the count is 5 and the tail 3, giving
  // pieces (0, 2) and (3, 2).
  uint64_t tail = count;
  if (count != 0 && text[count - 1] != 0) {
    tail = 0;
    for (uint64_t i = count; i > 0; --i)
      if (text[i - 1] == 0) {
        tail = i;
        break;
      }
  }
  // The caller's vector is reused between sections, so old pieces have to go first.
  out->clear();
  uint64_t i = 0;
  while (i < count) {
    uint64_t len = i < tail ? string_length_at(text + i) : count - i;
    out->push_back(
        Merge_string_piece{i, len, String_intern_pool_t<Char>::hash_of(text + i, len)});
    // The extra one steps over the NUL. After an unterminated tail it moves past `count`, which
    // ends the loop too. Two NULs in a row yield a piece of length 0, which is kept so that its
    // input offset can still be mapped.
    i += len + 1;
  }
}

template <typename Char>
void prescan_section_strings(Relobj* object, unsigned shndx) {
  Section_contents contents(object, shndx);
  uint64_t count = contents.size() / sizeof(Char);
  if (contents.size() % sizeof(Char) != 0) return;  // refused, with its error, when added
  std::vector<Char> copy;
  std::vector<Merge_string_piece> pieces;
  scan_string_pieces(string_chars<Char>(contents.data(), count, &copy), count, &pieces);
  // This creates the object's table but no map for the section, so the section does not yet count
  // as merged. The pieces hold positions rather than pointers and stay valid after the contents
  // are freed.
  object->get_or_create_merge_map()->add_prescanned_strings(shndx, sizeof(Char),
                                                            std::move(pieces));
}

const char* program_name() {
  return parameters != nullptr && parameters->errors_valid() ? parameters->errors()->program_name()
                                                             : "jex.vantor";
}

}  // namespace

// ---------------------------------------------------------------- constants

size_t Output_merge_data::Constant_hash::operator()(uint64_t offset) const {
  // The set stores offsets into the buffer instead of pointers, because realloc may move the
  // buffer while the set is in use.
  const unsigned char* p = data->buffer_ + offset;
  uint32_t h = 0x811c9dc5;
  for (uint64_t i = 0; i < data->entsize(); ++i) h = (h ^ p[i]) * 0x01000193;
  return h;
}

bool Output_merge_data::Constant_equal::operator()(uint64_t a, uint64_t b) const {
  // Only the entry's own bytes count, here as in the hash; the padding after it is left out.
  return memcmp(data->buffer_ + a, data->buffer_ + b, data->entsize()) == 0;
}

// The hash and equality objects inside the set hold `this`, so the object must stay at one address
// for its whole life.
Output_merge_data::Output_merge_data(uint64_t entsize, uint64_t addralign)
    : Output_merge_base(entsize, addralign),
      constants_(128, Constant_hash{this}, Constant_equal{this}) {
  constants_.max_load_factor(1.0f);
}

Output_merge_data::~Output_merge_data() { free(buffer_); }

void Output_merge_data::do_set_keeps_input_sections() {
  // Inputs added before the flag is set would never be recorded as kept.
  vantor_assert(input_count_ == 0);
  set_keep_flag();
}

// Appends one entry and its padding; its offset.
uint64_t Output_merge_data::store_constant(const unsigned char* bytes, uint64_t expected) {
  // An entry size of 4 with an alignment of 16 gives a stride of 16: 4 bytes of constant and 12 of
  // padding.
  uint64_t stride = std::max(entsize(), addralign());
  if (capacity_ - length_ < stride) {
    // The first buffer holds 128 entries, or the first section's entries
    // when it has fewer: a huge entry size asks for no more than the
    // section needs.
    uint64_t want = capacity_ == 0 ? std::min<uint64_t>(128, expected) * stride : 2 * capacity_;
    auto* grown = static_cast<unsigned char*>(realloc(buffer_, want));
    if (grown == nullptr) link_out_of_memory();
    buffer_ = grown;
    capacity_ = want;
  }
  uint64_t offset = length_;
  memcpy(buffer_ + offset, bytes, entsize());
  // Memory from realloc is uninitialized and the padding ends up in the output, so it is cleared.
  memset(buffer_ + offset + entsize(), 0, stride - entsize());
  length_ += stride;
  return offset;
}

bool Output_merge_data::do_add_input_section(Relobj* object, unsigned shndx) {
  Section_contents contents(object, shndx);
  uint64_t size = contents.size(), entsize = this->entsize();
  // Both refusals come before the count, the map or the buffer is touched, so a refused section
  // leaves no trace here.
  if (size % entsize != 0) return false;
  // Each constant is padded to the alignment.  Padding that would make the
  // merged copy far larger than the input (an alignment of megabytes on
  // small constants) is not worth it: the section stays as it is.
  uint64_t stride = std::max(entsize, addralign());
  // The padded size may reach about twice the input plus 64 KiB. For 8192 bytes of 8-byte
  // constants, 1024 entries, a stride of 4096 allows only 20 and is refused, while a stride of 16
  // allows 5120. Dividing avoids overflow in the product of count and stride.
  if (stride > entsize && size / entsize > (2 * size + 65536) / stride) return false;
  input_count_ += size / entsize;
  Section_merge_map* map = object->get_or_create_merge_map()->get_or_make_input_merge_map(
      this, shndx);
  for (uint64_t i = 0; i < size; i += entsize) {
    // The constant is stored before it is looked up, because the set can only compare bytes that
    // are already in the buffer. For 4-byte constants A, B, A the third goes to offset 8, is found
    // equal to the one at 0, and the length falls back to 8.
    uint64_t offset = store_constant(contents.data() + i, size / entsize);
    auto r = constants_.insert(offset);
    if (!r.second) {
      length_ -= stride;
      offset = *r.first;
    }
    // The range covers the entry without its padding, so padded constants stay separate entries
    // even when their inputs adjoin.
    map->add_mapping(static_cast<int64_t>(i), entsize, static_cast<int64_t>(offset));
  }
  if (keeps_input_sections()) record_input_section(object, shndx);
  return true;
}

void Output_merge_data::set_final_data_size() {
  // This gives back the spare room left by doubling. The buffer may move, so a pointer obtained
  // from contents() earlier must not be used afterwards. Length 0 is skipped because realloc to
  // zero bytes may return null.
  if (length_ != capacity_ && length_ != 0) {
    auto* shrunk = static_cast<unsigned char*>(realloc(buffer_, length_));
    vantor_assert(shrunk != nullptr);
    buffer_ = shrunk;
    capacity_ = length_;
  }
  set_data_size(length_);
}

void Output_merge_data::do_write(Output_image_file* of) {
  // Without any constants the buffer is still null and there is nothing to copy.
  if (length_ == 0) return;
  memcpy(of->get_output_view(offset(), length_), buffer_, length_);
}

// The caller provides at least the final data size in bytes.
void Output_merge_data::do_write_to_buffer(unsigned char* buffer) {
  if (length_ != 0) memcpy(buffer, buffer_, length_);
}

void Output_merge_data::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** merge constants");
}

// Input counts every constant offered and output the distinct ones, so the difference is the
// number of duplicates removed.
void Output_merge_data::do_print_merge_stats(const char* section_name) {
  fprintf(stderr, "%s: %s merged constants size: %lu; input: %zu; output: %zu\n",
          program_name(), section_name, static_cast<unsigned long>(entsize()),
          static_cast<size_t>(input_count_), constants_.size());
}

// ---------------------------------------------------------------- strings

template <typename Char>
Output_merge_string<Char>::Output_merge_string(uint64_t addralign)
    : Output_merge_base(sizeof(Char), addralign), pool_(addralign == 0 ? 1 : addralign) {
  pool_.set_no_zero_null();
}

template <typename Char>
void Output_merge_string<Char>::do_set_keeps_input_sections() {
  vantor_assert(input_string_count_ == 0);
  set_keep_flag();
}

template <typename Char>
bool Output_merge_string<Char>::do_add_input_section(Relobj* object, unsigned shndx) {
  constexpr uint64_t c = sizeof(Char);
  Section_contents contents(object, shndx);
  uint64_t size = contents.size();
  // The section is refused before its map exists, so lookups will not treat it as merged.
  if (c > 1 && size % c != 0) {
    object->report_error(_("mergeable string section length not multiple of character size"));
    return false;
  }
  uint64_t count = size / c;
  std::vector<Char> copy;
  const Char* text = string_chars(contents.data(), count, &copy);

  // This only warns: the unterminated tail is still merged as a string of its own.
  if (count != 0 && text[count - 1] != 0)
    link_warning(_("%s: last entry in mergeable string section '%s' not null terminated"),
                 object->name().c_str(), object->do_section_name(shndx).c_str());

  // The map exists from now on, so that the section is known as merged;
  // its ranges come when the offsets are settled.
  Merge_map_table* maps = object->get_or_create_merge_map();
  maps->get_or_make_input_merge_map(this, shndx);
  inputs_.push_back(Input_string_list{object, shndx, {}});
  // The reference stays valid because nothing else is appended to inputs_ during this call.
  Input_string_list& list = inputs_.back();

  // First every string's place and hash (found on another thread when the
  // section was prescanned), then the pool in the same order, its slots
  // loaded a few strings ahead of their lookups.
  if (!maps->take_prescanned_strings(shndx, c, &pieces_)) scan_string_pieces(text, count, &pieces_);
  uint64_t align = addralign();
  bool misaligned = false;
  // The mask test assumes a power of two, and skipping alignments of 0 and 1 keeps it meaningful.
  // With alignment 4 and 1-byte characters, "ab", NUL, "cd" has its second string at 3, and 3 & 3
  // is not zero. Empty strings are ignored.
  if (align > 1)
    for (const Merge_string_piece& piece : pieces_)
      if (piece.length != 0 && ((piece.start * c) & (align - 1)) != 0) misaligned = true;
  // Empty strings are left out of this count, which feeds the statistics and the choice of thread
  // count, but they still get entries below.
  uint64_t strings = 0;
  for (const Merge_string_piece& piece : pieces_)
    if (piece.length != 0) ++strings;
  list.entries.reserve(pieces_.size() + 1);
  constexpr size_t slot_distance = 16, entry_distance = 8;
  // The loop below asks for slots 16 strings ahead and so never covers the first 16. String 20
  // gets its slot prefetched at k = 4 and its entry at k = 12.
  for (size_t k = 0; k < pieces_.size() && k < slot_distance; ++k) pool_.prefetch(pieces_[k].hash);
  for (size_t k = 0; k < pieces_.size(); ++k) {
    if (k + slot_distance < pieces_.size()) pool_.prefetch(pieces_[k + slot_distance].hash);
    if (k + entry_distance < pieces_.size()) pool_.prefetch_entry(pieces_[k + entry_distance].hash);
    const Merge_string_piece& piece = pieces_[k];
    typename String_intern_pool_t<Char>::Key key;
    pool_.add_with_hash(text + piece.start, piece.length, piece.hash, true, &key);
    // The input offset is in bytes while pieces count characters. Only the key is kept, since
    // output offsets are not known until the pool assigns them.
    list.entries.push_back(Input_string_entry{piece.start * c, key});
  }
  // An unterminated tail counts a terminator.
  uint64_t walked =
      pieces_.empty() ? 0 : (pieces_.back().start + pieces_.back().length + 1) * c;
  // The end marker closes the last string's range; its key of 0 stands for no string. For "ab",
  // NUL, "cd" in 1-byte characters it lies at 6, one past the 5 input bytes. An empty section gets
  // just a marker at 0, which produces no range.
  list.entries.push_back(Input_string_entry{walked, 0});
  input_string_count_ += strings;
  input_byte_count_ += walked;

  if (misaligned)
    link_warning(_("%s: section %s contains incorrectly aligned strings; the alignment of "
                   "those strings won't be preserved"),
                 object->name().c_str(), object->do_section_name(shndx).c_str());
  if (keeps_input_sections()) record_input_section(object, shndx);
  return true;
}

template <typename Char>
void Output_merge_string<Char>::settle_merged_strings() {
  // Keys can be turned into offsets only after this step, so it comes before any mapping.
  pool_.assign_offsets();
  // Each input's ranges go to its own map, made when the input was added:
  // with threads, many strings are settled input by input side by side,
  // while the rest of the link waits for this section's size.
  //
  // Each entry ends at most one range: each map gets one block, not a
  // growing one, and gets it here, one after the other (side by side,
  // every block waits for the shared heap); the lists go when all are
  // settled, for the same reason.
  std::vector<Section_merge_map*> maps(inputs_.size());
  for (size_t k = 0; k < inputs_.size(); ++k) {
    Input_string_list& list = inputs_[k];
    // Fetching the maps here, on one thread, keeps the workers from searching or changing the
    // objects' tables; each then writes only to its own input's map.
    maps[k] = list.object->get_or_create_merge_map()->get_or_make_input_merge_map(this, list.shndx);
    maps[k]->reserve(list.entries.size());
  }
  auto settle = [this, &maps](size_t k) {
    const Input_string_list& list = inputs_[k];
    Section_merge_map* map = maps[k];
    uint64_t p = 0;
    int64_t q = 0;
    // The loop runs one entry behind: `p` and `q` describe the previous string, whose range ends
    // where the current one starts. Entries at 0 and 3 and a marker at 5, with strings placed at 7
    // and 1, give (0, 3) to 7 and (3, 2) to 1. The first entry lies at 0 and adds nothing.
    for (const Input_string_entry& e : list.entries) {
      if (e.input_offset != p)
        map->add_mapping(static_cast<int64_t>(p), e.input_offset - p, q);
      if (e.key != 0) q = static_cast<int64_t>(pool_.get_offset_from_key(e.key));
      p = e.input_offset;
    }
  };
  constexpr uint64_t strings_for_threads = 65536;
  constexpr size_t settle_thread_limit = 8;
  int threads = input_string_count_ >= strings_for_threads
                    ? step_thread_count(Thread_phase::middle, inputs_.size(),
                                        parameters->input_bytes(), settle_thread_limit)
                    : 1;
  run_for_each_index(inputs_.size(), threads, settle);
  // The workers read these lists, so they can be freed only after the run. Once they are gone, no
  // further ranges can be produced from them.
  std::vector<Input_string_list>().swap(inputs_);
}

template <typename Char>
void Output_merge_string<Char>::set_final_data_size() {
  // This must come first, since the pool's size is read only after its offsets have been assigned.
  settle_merged_strings();
  // Data whose every input was refused holds nothing.
  set_data_size(pool_.entry_count() == 0 ? 0 : pool_.get_strtab_size());
}

template <typename Char>
void Output_merge_string<Char>::do_write(Output_image_file* of) {
  uint64_t n = data_size();
  if (n != 0) pool_.write_to_buffer(of->get_output_view(offset(), n), n);
}

template <typename Char>
void Output_merge_string<Char>::do_write_to_buffer(unsigned char* buffer) {
  if (data_size() != 0) pool_.write_to_buffer(buffer, data_size());
}

template <typename Char>
void Output_merge_string<Char>::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** merge strings");
}

template <typename Char>
void Output_merge_string<Char>::do_print_merge_stats(const char* section_name) {
  const char* kind = sizeof(Char) == 1 ? "strings"
                     : sizeof(Char) == 2 ? "16-bit strings"
                                         : "32-bit strings";
  // A long section name is cut to fit, which shortens the printed label and nothing else.
  char name[200];
  snprintf(name, sizeof name, "%s merged %s", section_name, kind);
  // The byte count includes every terminator, even the one supplied for an unterminated tail, and
  // the string count below leaves out empty strings.
  fprintf(stderr, "%s: %s input bytes: %zu\n", program_name(), name,
          static_cast<size_t>(input_byte_count_));
  fprintf(stderr, "%s: %s input strings: %zu\n", program_name(), name,
          static_cast<size_t>(input_string_count_));
  pool_.report_statistics(name);
}

// The member bodies live in this file and the header declares these instantiations extern. Another
// character type needs a line here, one in the header and a case in both switches below.
template class Output_merge_string<char>;
template class Output_merge_string<uint16_t>;
template class Output_merge_string<uint32_t>;

bool merge_kind_of_input(const char* name, uint64_t flags, uint64_t entsize, bool* strings,
                         uint64_t* merge_entsize) {
  // The name is tested before the flags, so such a section is offered for merging even without
  // SHF_MERGE.
  if (strcmp(name, ".debug_str") == 0) {
    *strings = true;
    *merge_entsize = 1;
    return true;
  }
  // On false the two outputs are left as they were, so callers must not read them.
  if ((flags & elf::SHF_MERGE) == 0) return false;
  *strings = (flags & elf::SHF_STRINGS) != 0;
  *merge_entsize = entsize;
  return true;
}

void prescan_merged_strings(Relobj* object) {
  // Index 0 is the reserved null section in ELF.
  for (unsigned i = 1; i < object->shnum(); ++i) {
    if (!object->is_section_included(i) || object->placed_in_first_pass(i)) continue;
    elf::Shdr h = object->do_section_header(i);
    // Allocated strings may yet be collected, and compressed ones would be
    // unpacked twice.
    if ((h.sh_flags & (elf::SHF_ALLOC | elf::SHF_COMPRESSED)) != 0 || h.sh_type == elf::SHT_NOBITS)
      continue;
    bool strings = false;
    uint64_t entsize = 0;
    if (!merge_kind_of_input(object->do_section_name(i).c_str(), h.sh_flags, h.sh_entsize,
                             &strings, &entsize) ||
        !strings)
      continue;
    // These sizes have to match the string cases of make_merge_data: scanning any other size would
    // be wasted, as no merged data is made for it.
    switch (entsize) {
      case 1:
        prescan_section_strings<char>(object, i);
        break;
      case 2:
        prescan_section_strings<uint16_t>(object, i);
        break;
      case 4:
        prescan_section_strings<uint32_t>(object, i);
        break;
      default:
        break;
    }
  }
}

Output_merge_base* make_merge_data(bool strings, uint64_t entsize, uint64_t addralign) {
  // Sizes beyond 32 bits come only from broken files: such sections are
  // laid out as they are.
  if (entsize == 0 || entsize > UINT32_MAX || addralign > UINT32_MAX) return nullptr;
  // Constants may have any entry size that passed the check above; only strings are tied to
  // particular character widths.
  if (!strings) return new Output_merge_data(entsize, addralign);
  switch (entsize) {
    case 1:
      return new Output_merge_string<char>(addralign);
    case 2:
      return new Output_merge_string<uint16_t>(addralign);
    case 4:
      return new Output_merge_string<uint32_t>(addralign);
    // Null tells the caller to leave these strings unmerged.
    default:
      return nullptr;
  }
}

}  // namespace vantor
