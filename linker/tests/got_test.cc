// The global offset table: one entry per key, words in the target's byte
// order.
#include <gtest/gtest.h>

#include "got.h"
#include "map_line.h"
#include "outfile.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Fills one table with each kind of entry, checks the offsets handed out, then writes it to an
// image and reads the words back. Offsets count in words of size / 8 bytes, and entries keep the
// order they were added in, so the expected array at the end follows the calls above it.
template <int size, bool big>
void check_got() {
  Output_data_got<size, big> got;
  Global_symbol_table symtab;
  Global_symbol* s = symtab.define_as_constant(
      "gsym", nullptr, DEFINED_PREDEFINED, 0x1234, 0, elf::STT_OBJECT, elf::STB_GLOBAL,
      elf::STV_DEFAULT, 0, false, false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(got.add_entry_for_global(s, 0));
  // The refused duplicate takes no slot, which is why the type 1 entry below lands at offset w.
  EXPECT_FALSE(got.add_entry_for_global(s, 0));  // one entry per type
  EXPECT_TRUE(got.add_plt_entry_for_global(s, 1));  // no PLT entry: the value
  unsigned c = got.add_constant(7);
  unsigned pair = got.add_constant_pair(8, 9);
  got.add_got_entry(Got_entry());
  // Takes an entry index, not a byte offset: with 4-byte words pair is 12, so 12 / 4 + 1 = 4 picks
  // the pair's second word and turns 9 into 10.
  got.replace_constant(pair / got.word + 1, 10);
  const unsigned w = size / 8;
  EXPECT_EQ(s->got_offset(0), 0u);
  EXPECT_EQ(s->got_offset(1), w);
  EXPECT_EQ(c, 2 * w);
  EXPECT_EQ(pair, 3 * w);
  EXPECT_EQ(got.num_entries(), 6u);
  EXPECT_EQ(got.last_got_offset(), 5 * w);
  got.set_address_and_offset(0x1000, 0);
  ASSERT_EQ(got.data_size(), 6u * w);
  Output_image_file image(6 * w);
  got.write(&image);
  // The final 0 is the default-constructed Got_entry.
  const uint64_t want[] = {0x1234, 0x1234, 7, 8, 10, 0};
  for (unsigned i = 0; i < 6; ++i) {
    const unsigned char* p = image.image() + i * w;
    uint64_t v = size == 32 ? elf::Endian<big>::r32(p) : elf::Endian<big>::r64(p);
    EXPECT_EQ(v, want[i]) << "entry " << i;
  }
  EXPECT_NE(map_line(got).find("\n ** GOT "), std::string::npos);
}

TEST(Got, EntriesAndWords) {
  const char* argv[] = {"-o", "x"};
  register_test_options(2, argv);
  Target* t = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0);
  ASSERT_NE(t, nullptr);
  params_set_target(t);
  check_got<32, false>();
  // The words of a big-endian table, most significant byte first.
  check_got<32, true>();
}

}  // namespace
}  // namespace vantor
