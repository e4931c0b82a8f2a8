// The linker with an observer of the first phase that runs the section
// passes on what was read, then lets the link go on as usual.
//
// VANTOR_DUMP selects the parts, comma-separated:
//   merge  the merged data the layout gave every SHF_MERGE section (output
//          section, kind, entry size, alignment), sized and placed at 0x1000
//          apart, and each input string or
//          constant is looked up and compared with the bytes written; the
//          value of a section symbol at offset 0 is printed for addends 6
//          and -4, without and with the address cache.
//   ehframe every input .eh_frame offered again to a frame data of its own
//          (and a header);
//          the results, the entries written at 0x2000 and the header's
//          table at 0x1000.
//   readrelocs  each object's relocation sections as read for scanning.
//   relocs every relocation section followed by a tracker: its count, the
//          first offset and symbol, and the skips below offset 8.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ehframe.h"
#include "merge.h"
#include "reloc.h"
#include "object.h"
#include "phases.h"

#include "link_main.h"

#include "dump_observer.h"

namespace {

// One input section the layout merged. The bytes are a copy, since they are compared with the
// output after the file has been unlocked and a buffer made for them has been freed.
struct Merged_input {
  vantor::Relobj* object;
  unsigned shndx;
  std::string name;
  bool strings;
  uint64_t entsize;
  std::vector<unsigned char> bytes;
};

// Works in three steps: under each file's lock it copies the merged inputs, then it places and
// writes each merged section once, and last it walks every input piece by piece to check its place
// in the written bytes.
void dump_merge(vantor::Input_object_list* objects) {
  using namespace vantor;
  Dump_task task;
  // The merged data are the layout's own, in order of first input.
  std::vector<Output_merge_base*> order;
  std::vector<Merged_input> inputs;
  for (Relobj* o : objects->relobjs()) {
    File_read& file = o->input_file()->file();
    file.lock(&task);
    for (unsigned i = 1; i < o->shnum(); ++i) {
      elf::Shdr h = o->do_section_header(i);
      std::string name = o->do_section_name(i);
      bool strings;
      uint64_t entsize;
      if (h.sh_size == 0 ||
          !merge_kind_of_input(name.c_str(), h.sh_flags, h.sh_entsize, &strings, &entsize))
        continue;
      auto* d = const_cast<Output_merge_base*>(
          static_cast<const Output_merge_base*>(o->merge_output_data(i)));
      if (d == nullptr) {
        // A section that could qualify has no merged data, and a trial object tells the two causes
        // apart. Null means no merge can be made for this kind, entry size and alignment
        // (unmerged); otherwise one could be made, yet this section is in none (refused).
        std::unique_ptr<Output_merge_base> probe(make_merge_data(strings, entsize, h.sh_addralign));
        printf("%s %s %s\n", probe == nullptr ? "unmerged" : "refused", o->name().c_str(),
               name.c_str());
        continue;
      }
      // Several inputs can share one merged section, so each is listed once, in the order met;
      // ordering by pointer instead could make the output vary between runs.
      if (std::find(order.begin(), order.end(), d) == order.end()) order.push_back(d);
      uint64_t n = 0;
      bool is_new = false;
      const unsigned char* c = o->uncompressed_section_bytes(i, &n, &is_new);
      inputs.push_back(Merged_input{o, i, name, strings, entsize,
                                    std::vector<unsigned char>(c, c + n)});
      // is_new says the bytes came in a buffer the caller must free; otherwise they are not ours
      // to free. They were copied just above, so nothing here needs them any more.
      if (is_new) free(const_cast<unsigned char*>(c));
    }
    file.unlock_file(&task);
  }
  uint64_t address = 0x1000;
  std::map<const Output_section_data*, std::vector<unsigned char>> written;
  for (Output_merge_base* d : order) {
    d->set_address_and_offset(address, 0);
    std::vector<unsigned char> bytes(d->data_size());
    if (!bytes.empty()) d->write_to_buffer(bytes.data());
    printf("merged %s %s entsize=%llu align=%llu size=%llu\n",
           d->output_section()->name().c_str(), d->merges_strings() ? "strings" : "constants",
           (unsigned long long)d->entsize(), (unsigned long long)d->addralign(),
           (unsigned long long)bytes.size());
    // The move takes the contents away, so the size has to be printed before it.
    written[d] = std::move(bytes);
    address += 0x1000;
  }
  for (Relobj* o : objects->relobjs()) o->sort_merge_maps();
  for (const Merged_input& in : inputs) {
    const Output_section_data* d = in.object->merge_output_data(in.shndx);
    const std::vector<unsigned char>& out = written[d];
    // Constants all have the entry size as their length. Strings are measured one by one below,
    // with c as the width of a character.
    uint64_t step = in.strings ? 0 : in.entsize;
    uint64_t c = in.strings ? in.entsize : 1;
    // With one-byte characters, the bytes 61 62 00 63 00 give a piece of 3 at offset 0 and one of
    // 2 at offset 3. With two-byte characters a terminator needs both bytes zero, so 61 00 00 00
    // is one piece of 4. The walk moves on as long as the entry size is not 0.
    for (uint64_t o = 0; o < in.bytes.size();) {
      uint64_t len = step;
      if (in.strings) {
        len = 0;
        while (o + len + c <= in.bytes.size() &&
               !std::all_of(&in.bytes[o + len], &in.bytes[o + len] + c,
                            [](unsigned char b) { return b == 0; }))
          len += c;
        len += c;  // the terminator
      }
      int64_t q = -2;
      bool found = in.object->find_merge_output_offset(in.shndx, static_cast<int64_t>(o), &q);
      printf("map %s %s+%llu -> %lld\n", in.object->name().c_str(), in.name.c_str(),
             (unsigned long long)o, found ? (long long)q : -2LL);
      // An unterminated last string is counted with a terminator the input lacks: 61 62 at the end
      // has len 3 but have 2. Only those 2 bytes are compared, and the byte after them in the
      // output must be 0.
      uint64_t have = std::min<uint64_t>(len, in.bytes.size() - o);
      // The order of the tests matters: a negative q is ruled out before the cast, and the range
      // check comes before memcmp, so out is not read past its end.
      if (!found || q < 0 || static_cast<uint64_t>(q) + len > out.size() ||
          memcmp(&out[q], &in.bytes[o], have) != 0 ||
          (have < len && out[q + have] != 0))
        printf("mismatch %s %s+%llu\n", in.object->name().c_str(), in.name.c_str(),
               (unsigned long long)o);
      o += len;
    }
    if (in.object->elfsize() == 32 && in.strings && in.entsize == 1) {
      // 0xfffffffc is -4 in 32-bit arithmetic. a and b must be taken before fill_cache, so that
      // the line shows the uncached and the cached answers side by side.
      Merged_section_value<32> v(0, d);
      uint32_t a = v.value(in.object, in.shndx, 6), b = v.value(in.object, in.shndx, 0xfffffffc);
      v.fill_cache(in.object, in.shndx);
      printf("value %s %s 0x%x 0x%x cached 0x%x 0x%x\n", in.object->name().c_str(),
             in.name.c_str(), a, b, v.value(in.object, in.shndx, 6),
             v.value(in.object, in.shndx, 0xfffffffc));
    }
    int64_t q;
    // The offset asked for is the section's size, one past its last byte. Only the lookup's
    // success is printed, never q.
    printf("past-end %s %s %s\n", in.object->name().c_str(), in.name.c_str(),
           in.object->find_merge_output_offset(in.shndx, static_cast<int64_t>(in.bytes.size()) +
                                                             (in.strings ? 0 : 0), &q)
               ? "found"
               : "none");
  }
}

// The caller holds the file's lock and picks size and big to match the object.
template <int size, bool big>
void dump_relocs(vantor::Relobj* o) {
  using namespace vantor;
  for (unsigned i = 1; i < o->shnum(); ++i) {
    elf::Shdr h = o->do_section_header(i);
    if (h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA) continue;
    Reloc_tracker<size, big> t;
    bool ok = t.initialize(o, i, h.sh_type);
    int64_t first = t.upcoming_offset();
    unsigned sym = t.upcoming_symbol();
    int64_t addend = t.upcoming_addend();
    // The second call has the same limit and shows whether the first really moved on. With offsets
    // 0, 4, 8 and 12, below is 2, again 0 and rest 2, so the count is 4; again is not added in.
    unsigned below = t.skip_below(8), again = t.skip_below(8);
    uint32_t saved = t.position();
    unsigned rest = t.skip_below(INT64_MAX);
    t.set_position(saved);
    printf("relocs %s %s %s count=%u first=%lld sym=%u addend=%lld below8=%u again=%u\n",
           o->name().c_str(), o->do_section_name(i).c_str(), ok ? "ok" : "bad", below + rest,
           (long long)first, sym, (long long)addend, below, again);
  }
  // A tracker on section 0 is expected to be valid but empty. The line appears only if all four
  // conditions hold, so its absence is the sign of failure.
  Reloc_tracker<size, big> empty;
  if (empty.initialize(o, 0, elf::SHT_REL) && empty.upcoming_offset() == -1 &&
      empty.upcoming_symbol() == invalid_index && empty.upcoming_addend() == 0)
    printf("relocs %s empty ok\n", o->name().c_str());
}

template <int size, bool big>
void offer_eh_frames(vantor::Eh_frame* frames, vantor::Sized_relobj_file<size, big>* o) {
  using namespace vantor;
  // An object without a usable symbol table prints nothing. The range check also guards the header
  // read below, which finds the names through sh_link.
  if (o->symtab_shndx() == 0 || o->symtab_shndx() >= o->shnum()) return;
  uint64_t nsyms = 0, nnames = 0;
  const unsigned char* syms = o->section_bytes(o->symtab_shndx(), &nsyms, true);
  const unsigned char* names =
      o->section_bytes(o->do_section_header(o->symtab_shndx()).sh_link, &nnames, true);
  for (unsigned i = 1; i < o->shnum(); ++i) {
    if (o->do_section_name(i) != ".eh_frame") continue;
    // sh_info of a relocation section names the section it applies to: if .eh_frame is 3 and
    // section 4 is SHT_REL with sh_info 3, rel becomes 4. With no match both stay 0; with several
    // the last one counts.
    unsigned rel = 0, type = 0;
    for (unsigned j = 1; j < o->shnum(); ++j) {
      elf::Shdr h = o->do_section_header(j);
      if ((h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) && h.sh_info == i) {
        rel = j;
        type = h.sh_type;
      }
    }
    // The layout's own frame data took the section first; this one maps
    // it afresh (the link stops at its output file anyway).
    o->forget_merge_map(i);
    Eh_input_result r = frames->read_input_section<size, big>(o, syms, nsyms, names, nnames, i,
                                                               rel, type);
    // Indexed by the result, so the order of the texts must follow the values of Eh_input_result.
    static const char* const texts[] = {"empty", "unrecognized", "merged", "terminator"};
    printf("eh_frame %s %s\n", o->name().c_str(), texts[r]);
  }
}

void dump_eh_frame(vantor::Input_object_list* objects) {
  using namespace vantor;
  // The first object decides the word size and byte order of the one frame section built from all
  // of them, so there has to be one.
  if (objects->relobjs().empty()) return;
  Relobj* first = objects->relobjs()[0];
  int elfsize = first->elfsize();
  bool big = first->is_big_endian();
  Eh_frame frames(elfsize, big);
  Eh_frame_hdr hdr(nullptr, &frames, elfsize, big);
  frames.attach_header(&hdr);
  Dump_task task;
  for (Relobj* o : objects->relobjs()) {
    File_read& file = o->input_file()->file();
    file.lock(&task);
    // 2 stands for 64-bit and 1 for big-endian, so a 64-bit little-endian object gives 2. The
    // casts are unchecked and need template arguments that match the object's real type.
    switch ((o->elfsize() == 64 ? 2 : 0) + (o->is_big_endian() ? 1 : 0)) {
      case 0: offer_eh_frames(&frames, static_cast<Sized_relobj_file<32, false>*>(o)); break;
      case 1: offer_eh_frames(&frames, static_cast<Sized_relobj_file<32, true>*>(o)); break;
      case 2: offer_eh_frames(&frames, static_cast<Sized_relobj_file<64, false>*>(o)); break;
      default: offer_eh_frames(&frames, static_cast<Sized_relobj_file<64, true>*>(o)); break;
    }
    file.unlock_file(&task);
  }
  frames.set_address_and_offset(0x2000, 0);
  std::vector<unsigned char> out(frames.data_size());
  if (!out.empty()) frames.write_to_buffer(out.data());
  printf("eh_frame size=%zu fdes=%zu\n", out.size(), frames.count_fdes());
  elf::Byte_order order{big};
  // An entry's length leaves out its own 4 bytes, hence the step of 4 + len. In an FDE the id is
  // the distance from the id field back to its CIE: an FDE at 20 with id 24 gives 20 + 4 - 24 = 0.
  // A 4-byte terminator at the end is too short for another round.
  for (uint64_t p = 0; p + 8 <= out.size();) {
    uint32_t len = order.r32(&out[p]), id = order.r32(&out[p + 4]);
    if (id == 0)
      printf("  cie %llu len=%u\n", (unsigned long long)p, len);
    else
      printf("  fde %llu len=%u cie=%llu\n", (unsigned long long)p, len,
             (unsigned long long)(p + 4 - id));
    p += 4 + uint64_t{len};
  }
  for (Relobj* o : objects->relobjs()) {
    for (unsigned i = 1; i < o->shnum(); ++i) {
      int64_t q;
      if (o->merge_output_data(i) != &frames) continue;
      // Samples the first 0x200 input bytes. Offset 0 is printed whenever it is mapped, the others
      // only where the lookup succeeds but gives -1 instead of an output place. q is read only
      // after a successful lookup.
      for (int64_t at = 0; at < 0x200; at += 4)
        if (o->find_merge_output_offset(i, at, &q) && (at == 0 || q == -1))
          printf("  map %s +%lld -> %lld\n", o->name().c_str(), (long long)at, (long long)q);
    }
  }
  hdr.set_address_and_offset(0x1000, 0);
  std::vector<unsigned char> h(hdr.data_size());
  // The addresses must be the ones set on the two sections above, since the header's table refers
  // to the frame entries by address.
  hdr.build(0x2000, out.data(), out.size(), 0x1000, h.data());
  printf("eh_frame_hdr size=%zu enc=%02x %02x %02x %02x ptr=0x%x", h.size(), h[0], h[1], h[2],
         h[3], order.r32(&h[4]));
  // The table starts after twelve bytes: version and encodings, the frame pointer and the count. A
  // size of 28 thus gives two pairs, at 12 and 20.
  for (size_t i = 12; i + 8 <= h.size(); i += 8)
    printf(" (0x%x,0x%x)", order.r32(&h[i]), order.r32(&h[i + 4]));
  printf("\n");
}

// Called through the after_input hook. The parts come out in this fixed order, whatever their
// order in VANTOR_DUMP.
void observe(vantor::Input_object_list* objects, vantor::Global_symbol_table*,
             vantor::Output_layout*) {
  if (wanted("merge")) dump_merge(objects);
  if (wanted("ehframe")) dump_eh_frame(objects);
  if (wanted("readrelocs")) {
    Dump_task task;
    for (vantor::Relobj* o : objects->relobjs()) {
      vantor::File_read& file = o->input_file()->file();
      file.lock(&task);
      vantor::Reloc_section_set set;
      o->do_read_relocs(&set);
      for (const auto& e : set.entries)
        printf("readrelocs %s %s -> %s type=%u count=%u%s%s\n", o->name().c_str(),
               o->do_section_name(e.reloc_shndx).c_str(),
               o->do_section_name(e.data_shndx).c_str(), e.sh_type, e.reloc_count,
               e.needs_special_offset_handling ? " special" : "",
               e.data_section_allocated ? " alloc" : "");
      printf("readrelocs %s locals=%s\n", o->name().c_str(),
             set.local_symbols != nullptr ? "yes" : "no");
      // Pinned views go while the file is still locked.
      set.entries.clear();
      set.relocs_view.reset();
      set.local_symbols.reset();
      file.unlock_file(&task);
    }
  }
  if (wanted("relocs")) {
    Dump_task task;
    for (vantor::Relobj* o : objects->relobjs()) {
      vantor::File_read& file = o->input_file()->file();
      file.lock(&task);
      switch ((o->elfsize() == 64 ? 2 : 0) + (o->is_big_endian() ? 1 : 0)) {
        case 0: dump_relocs<32, false>(o); break;
        case 1: dump_relocs<32, true>(o); break;
        case 2: dump_relocs<64, false>(o); break;
        default: dump_relocs<64, true>(o); break;
      }
      file.unlock_file(&task);
    }
  }
  // Pushes the dump out before the link goes on, so it does not depend on how the process ends.
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  vantor::Link_hooks hooks;
  // The exit status is the link's own: a mismatch shows only in the printed text and does not
  // change it.
  hooks.after_input = observe;
  return vantor::link_main(argc, argv, hooks);
}
