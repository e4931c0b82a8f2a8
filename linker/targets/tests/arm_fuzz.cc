// Arbitrary bytes through the ARM back end's readers of input data: two
// attribute sections merged and written back, exidx tables through the
// coverage fix-up, and Thumb code through the Cortex-A8 scan.  Nothing may
// read outside its data or trip an internal check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arm_attributes.h"
#include "arm_exidx.h"
#include "arm_relax.h"
#include "cmdline.h"
#include "diagnostics.h"
#include "../../tests/fuzz_setup.h"
#include "object.h"
#include "parameters.h"
#include "target_select.h"

using namespace vantor;

namespace {

// The first input byte, modulo 3, picks one of three checks, and the rest of the input is that
// check's data. Setup runs once, on the first call, and its one little-endian object serves all
// later calls; only the exidx check uses it, as the owner of its made-up sections. Each check also
// aborts on results that contradict each other, such as an encoding that changes in a round trip
// or an offset past the merged table.
struct Setup {
  Setup() {
    set_up_fuzz_link("arm_fuzz");
    elf::Ehdr ehdr{};
    ehdr.e_ehsize = 52;
    ehdr.e_shentsize = 40;
    object = std::make_unique<Sized_relobj_file<32, false>>("f.o", nullptr, 0, ehdr);
  }
  std::unique_ptr<Sized_relobj_file<32, false>> object;
};

void merge_attributes(const uint8_t* data, size_t size) {
  if (size < 1) return;
  // The first byte is the first section's length, clipped to what is left, so either section may
  // be empty: of 10 bytes starting with 200, the first gets 9 and the second none.
  size_t first = std::min<size_t>(data[0], size - 1);
  Attributes_section_data a(data + 1, first);
  Attributes_section_data b(data + 1 + first, size - 1 - first);
  std::unique_ptr<Attributes_section_data> merged;
  Arm_eabi_attributes m(&merged);
  m.merge_object_attributes("a.o", &a);
  m.merge_object_attributes("b.o", &b);
  m.merge_object_attributes("a.o", &a);
  std::vector<unsigned char> out;
  merged->encode(&out);
  if (out.size() != merged->encoded_size()) abort();
  Attributes_section_data back(out.data(), out.size());
  std::vector<unsigned char> again;
  back.encode(&again);
  if (again != out) abort();
}

// Tables of 8 to 64 bytes cut from the data, each for its own text section.
void fix_coverage(Relobj* object, const uint8_t* data, size_t size) {
  std::vector<Exidx_input_record> records;
  std::vector<std::vector<unsigned char>> contents;
  size_t at = 0;
  while (at < size && records.size() < 16) {
    // The byte at the cut sets the table's length and is also its first byte: 70 gives 1 + 70 % 64
    // = 7 bytes, or fewer where the data ends.
    size_t n = std::min<size_t>(size - at, 1 + data[at] % 64);
    contents.emplace_back(data + at, data + at + n);
    unsigned i = static_cast<unsigned>(records.size());
    records.push_back({object, 100 + i, i + 1, static_cast<uint32_t>(n), 4, 0x10, false});
    at += n;
  }
  Exidx_coverage_inputs<false> in;
  in.record_for_text = [&](const Exidx_text_section& t) -> const Exidx_input_record* {
    return t.shndx - 1 < records.size() ? &records[t.shndx - 1] : nullptr;
  };
  // Of the indexes 100 to 115, this leaves out 104 and 111, the fifth and twelfth tables.
  in.in_output_section = [](const Exidx_input_record* r) { return r->shndx % 7 != 6; };
  in.contents = [&](const Exidx_input_record* r, uint32_t* n) {
    *n = r->size;
    return contents[r->shndx - 100].data();
  };
  // Pointers into records are taken only now, since a growing vector would move its elements.
  for (const auto& r : records) in.taken.push_back(&r);
  in.merge_exidx_entries = size % 2 == 0;
  std::vector<Exidx_text_section> texts;
  // One text section more than there are tables, so the last has no record and the lookup gives
  // null.
  for (unsigned i = 0; i <= records.size(); ++i) texts.push_back({object, i + 1});
  Exidx_coverage_plan<false> plan = plan_exidx_coverage<false>(texts, in);
  for (const auto& piece : plan.pieces) {
    if (piece.merged_section == nullptr) continue;
    const auto& m = *piece.merged_section;
    // The range takes in one offset before the section and one at its end; -1 as the result means
    // the offset has no place in the output.
    for (int64_t off = -1; off <= static_cast<int64_t>(piece.record->size); ++off) {
      int64_t out = m.output_offset(off);
      if (out < -1 || out >= static_cast<int64_t>(m.contents().size())) abort();
      // Symbol values: every offset of the section maps into it, a kept
      // one where output_offset says.
      uint64_t value = 0;
      if (off >= 0 && (!m.output_offset(object, piece.record->shndx, static_cast<uint64_t>(off),
                                        &value) ||
                       value > m.contents().size() ||
                       (out != -1 && value != static_cast<uint64_t>(out))))
        abort();
    }
  }
}

void scan_thumb(const uint8_t* data, size_t size) {
  if (size < 3) return;
  // Always even and within the page at 0x8000: bytes 0x1f and 0xff give 0x8ffe.
  uint32_t address = 0x8000u + ((uint32_t{data[1]} << 8 | data[2]) & 0xffe);
  std::vector<unsigned char> code(data + 3, data + size);
  uint32_t end = static_cast<uint32_t>(code.size() & ~size_t{1});
  Cortex_a8_branch_record record{nullptr, elf::R_ARM_THM_CALL, address ^ 0x41};
  auto found = scan_span_for_cortex_a8_erratum<false>(
      code.data(), 0, end, address, data[0] & 1,
      [&](uint32_t at) { return (at & 4) != 0 ? &record : nullptr; });
  // A reported instruction is 4 bytes, lies wholly in the span and starts in the last halfword of
  // a 4 KB page, so it straddles two pages.
  for (const auto& c : found)
    if (c.address < address || c.address + 4 > address + end || (c.address & 0xfff) != 0xffe)
      abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: merge_attributes(data + 1, size - 1); break;
    case 1: fix_coverage(setup.object.get(), data + 1, size - 1); break;
    default: scan_thumb(data + 1, size - 1); break;
  }
  return 0;
}
