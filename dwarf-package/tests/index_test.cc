// The unit index table: its probing rule, growth, and the rows that the
// sections are written from.
#include <gtest/gtest.h>

#include <memory>

#include "vobb.h"

namespace {

using vantor::Package_index;
using vantor::Unit_section_set;

std::unique_ptr<Unit_section_set> set_of(uint64_t signature, unsigned column = 1) {
  auto s = std::make_unique<Unit_section_set>();
  s->signature = signature;
  s->spans[column] = {0, 4};
  return s;
}

TEST(Package_index, ProbesByLowBitsAndStepsByHighBits) {
  Package_index index;
  uint32_t slot;
  EXPECT_FALSE(index.find_slot(uint64_t{1} << 32 | 5, &slot));
  EXPECT_EQ(index.slot_count(), 16u);
  EXPECT_EQ(slot, 5u);
  index.enter_set(slot, set_of(uint64_t{1} << 32 | 5));
  // Slot 5 is taken: the step is (2 & 15) | 1 = 3.
  EXPECT_FALSE(index.find_slot(uint64_t{2} << 32 | 5, &slot));
  EXPECT_EQ(slot, 8u);
  index.enter_set(slot, set_of(uint64_t{2} << 32 | 5, 4));
  EXPECT_TRUE(index.find_slot(uint64_t{2} << 32 | 5, &slot));
  EXPECT_EQ(slot, 8u);
  EXPECT_EQ(index.slot_row(8), 2u);
  EXPECT_EQ(index.column_mask(), (1u << 1) | (1u << 4));
}

TEST(Package_index, GrowsPastTwoThirdsKeepingRowNumbers) {
  Package_index index;
  for (uint64_t i = 1; i <= 11; ++i) {
    uint32_t slot;
    ASSERT_FALSE(index.find_slot(i * 0x9e3779b97f4a7c15ull, &slot));
    index.enter_set(slot, set_of(i * 0x9e3779b97f4a7c15ull));
    EXPECT_EQ(index.slot_count(), i <= 10 ? 16u : 32u) << i;
  }
  for (uint64_t i = 1; i <= 11; ++i) {
    uint32_t slot;
    ASSERT_TRUE(index.find_slot(i * 0x9e3779b97f4a7c15ull, &slot));
    EXPECT_EQ(index.slot_row(slot), i);
    EXPECT_EQ(index.rows()[i - 1]->signature, i * 0x9e3779b97f4a7c15ull);
  }
  EXPECT_EQ(index.used_count(), 11u);
}

}  // namespace
