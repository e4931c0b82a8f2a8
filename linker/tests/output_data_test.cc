// The answers that output data give when a class has nothing of its own to
// say: fixed values, field reads, and internal errors for the hooks a class
// cannot serve; the places of merged input in their output section.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "got.h"
#include "map_line.h"
#include "merge.h"
#include "object.h"
#include "output.h"
#include "parameters.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Data that writes nothing and says nothing of its own.
class Plain_data : public Output_section_data {
 public:
  Plain_data() : Output_section_data(4) {}

 protected:
  void do_write(Output_image_file*) override {}
};

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

Ranges ranges(const Free_list& list) {
  Ranges out;
  for (const Free_list::Free_range& r : list.ranges()) out.emplace_back(r.start, r.end);
  return out;
}

template <int size>
void check_claimed_slot(const Ranges& want) {
  Output_data_got<size, false> got;
  got.free_list()->init(64, false);
  got.claim_got_slot(3);
  EXPECT_EQ(ranges(*got.free_list()), want) << size << "-bit";
}

class Output_data_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* argv[] = {"-o", "x"};
    register_test_options(2, argv);
    if (!parameters->target_valid())
      params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(Output_data_test, DefaultHooks) {
  struct Row {
    const char* what;
    std::function<void()> run;
    // The hook an internal error names, or null when `run` completes.
    const char* internal_error;
  };
  const Row rows[] = {
      {"fresh section data: no section, no owner until attached",
       [] {
         Plain_data d;
         EXPECT_FALSE(d.is_section());
         EXPECT_FALSE(d.is_section_type(elf::SHT_PROGBITS));
         EXPECT_FALSE(d.is_section_flag_set(~uint64_t{0}));
         EXPECT_EQ(d.output_section(), nullptr);
         EXPECT_FALSE(d.has_load_address());
         EXPECT_EQ(d.addralign(), 4u);
         Output_section os(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
         os.add_output_section_data(&d);
         EXPECT_EQ(d.output_section(), &os);
         os.set_out_shndx(5);
         EXPECT_EQ(d.out_shndx(), 5u);
         int64_t out = 77;
         EXPECT_FALSE(d.output_offset(nullptr, 1, 0, &out));
         EXPECT_EQ(out, 77);
       },
       nullptr},
      {"the index of unattached section data", [] { Plain_data().out_shndx(); }, "do_out_shndx"},
      {"a section's index set twice alike",
       [] {
         Output_section os(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC);
         EXPECT_FALSE(os.has_out_shndx());
         os.set_out_shndx(3);
         os.set_out_shndx(3);
         EXPECT_EQ(os.out_shndx(), 3u);
       },
       nullptr},
      {"a section's index set twice differently",
       [] {
         Output_section os(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC);
         os.set_out_shndx(3);
         os.set_out_shndx(4);
       },
       "do_set_out_shndx"},
      {"a section's index before it is set",
       [] { Output_section(".text", elf::SHT_PROGBITS, 0).out_shndx(); }, "do_out_shndx"},
      {"the index of data outside any section",
       [] { Output_data_zero_fill(4, 1).set_out_shndx(1); }, "do_set_out_shndx"},
      {"a section's type and flags: any bit of a mask",
       [] {
         Output_section os(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
         EXPECT_TRUE(os.is_section());
         EXPECT_TRUE(os.is_section_type(elf::SHT_PROGBITS));
         EXPECT_FALSE(os.is_section_type(elf::SHT_NOBITS));
         EXPECT_TRUE(os.is_section_flag_set(elf::SHF_WRITE | elf::SHF_EXECINSTR));
         EXPECT_TRUE(os.is_section_flag_set(elf::SHF_ALLOC | elf::SHF_EXECINSTR));
         EXPECT_FALSE(os.is_section_flag_set(elf::SHF_TLS | elf::SHF_EXECINSTR));
         EXPECT_EQ(os.output_section(), &os);
       },
       nullptr},
      {"address and offset clear until either is set",
       [] {
         Plain_data a, b;
         EXPECT_TRUE(a.address_and_offset_are_clear());
         a.set_address(0x1000);
         EXPECT_FALSE(a.address_and_offset_are_clear());
         b.set_file_offset(0x40);
         EXPECT_FALSE(b.address_and_offset_are_clear());
         b.reset_address_and_file_offset();
         EXPECT_TRUE(b.address_and_offset_are_clear());
       },
       nullptr},
      {"GOT entry 3 leaves the free list",
       [] {
         check_claimed_slot<32>({{0, 12}, {16, 64}});
         check_claimed_slot<64>({{0, 24}, {32, 64}});
       },
       nullptr},
      {"free list: short pieces go, unknown ranges are ignored",
       [] {
         Free_list list;
         list.init(32, false);
         list.remove(2, 8);    // [0, 2) is too short to keep
         list.remove(8, 8);    // nothing
         list.remove(20, 40);  // in no free range
         list.remove(10, 30);  // [8, 10) and [30, 32) are too short
         EXPECT_EQ(ranges(list), Ranges{});
       },
       nullptr},
      {"sh_info from the same section twice",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), text(".text", elf::SHT_PROGBITS, 0);
         rel.set_info_section(&text);
         rel.set_info_section(&text);
         EXPECT_TRUE(rel.info_is_section_index());
         text.set_out_shndx(2);
         EXPECT_EQ(rel.info(), 2u);
       },
       nullptr},
      {"sh_info from another section",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), a(".a", elf::SHT_PROGBITS, 0),
             b(".b", elf::SHT_PROGBITS, 0);
         rel.set_info_section(&a);
         rel.set_info_section(&b);
       },
       "set_info_section"},
      {"sh_info from a section after a plain value",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), a(".a", elf::SHT_PROGBITS, 0);
         rel.set_info(0);
         rel.set_info_section(&a);
       },
       "set_info_section"},
      {"the size of reserved space made final twice",
       [] {
         Output_data_space space(4, "** dynbss");
         space.set_space_size(16);
         space.set_final_data_size();
         EXPECT_EQ(space.data_size(), 16u);
         space.set_final_data_size();
       },
       "set_data_size"},
      {"zero fill has its size from creation",
       [] { Output_data_zero_fill(8, 4).set_final_data_size(); }, "set_final_data_size"},
      {"a load address that was never set",
       [] { Output_section(".data", elf::SHT_PROGBITS, 0).load_address(); }, "do_load_address"},
      {"a load address apart from the address",
       [] {
         Output_section os(".data", elf::SHT_PROGBITS, 0);
         os.set_load_address(0x8000);
         EXPECT_TRUE(os.has_load_address());
         EXPECT_EQ(os.load_address(), 0x8000u);
       },
       nullptr},
      {"the load address of section data", [] { Plain_data().load_address(); },
       "do_load_address"},
      {"the TLS offset of section data", [] { Plain_data().tls_offset(); }, "do_tls_offset"},
      {"setting the TLS offset of section data", [] { Plain_data().set_tls_offset(0); },
       "do_set_tls_offset"},
      {"a section's TLS offset from its segment's start",
       [] {
         Output_section os(".tdata", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_TLS);
         os.set_address(0x2010);
         os.set_tls_offset(0x2000);
         EXPECT_EQ(os.tls_offset(), 0x10u);
       },
       nullptr},
      {"the map line of data that has none", [] { map_line(Plain_data()); },
       "do_print_to_mapfile"},
      {"input sections offered to data that takes none",
       [] { Plain_data().add_input_section(nullptr, 1); }, "do_add_input_section"},
      {"data copied into a buffer it cannot fill",
       [] {
         unsigned char buffer[4];
         Plain_data().write_to_buffer(buffer);
       },
       "do_write_to_buffer"},
      {"merge statistics of unmerged data", [] { Plain_data().print_merge_stats(".data"); },
       "do_print_merge_stats"},
      {"the word alignment of a 16-bit target", [] { default_alignment_for_size(16); },
       "default_alignment_for_size"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.internal_error == nullptr) {
      r.run();
      continue;
    }
    EXPECT_EXIT(r.run(), ::testing::ExitedWithCode(1),
                std::string("internal error in ") + r.internal_error + ",");
  }
}

TEST_F(Output_data_test, MapLines) {
  Output_data_space space(8, 4, "** dynbss");
  Output_data_zero_fill fill(4, 1);
  Output_data_got<32, false> got;
  got.add_constant(1);
  got.set_address_and_offset(0x3000, 0);
  EXPECT_NE(map_line(space).find("\n ** dynbss      0x00000000        0x8\n"), std::string::npos);
  EXPECT_NE(map_line(fill).find("\n ** zero fill   0x00000000        0x4\n"), std::string::npos);
  EXPECT_NE(map_line(got).find("\n ** GOT         0x00003000        0x4\n"), std::string::npos);
}

// A merged input's pieces are found through the merged data that holds
// them: the data's address plus the piece's place in it.
TEST_F(Output_data_test, AddressesInMergedData) {
  elf::Ehdr ehdr{};
  ehdr.e_ehsize = 52;
  ehdr.e_shentsize = 40;
  Sized_relobj_file<32, false> object("a.o", nullptr, 0, ehdr);
  Output_section os(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  Output_data_const lead(std::vector<unsigned char>(6), 2, "");
  Output_merge_string<char> merged(1);
  os.add_output_section_data(&lead);
  os.add_output_section_data(&merged);
  // Input section 4: [0, 4) went to 10, [4, 8) was dropped, [8, 12) to 2.
  object.record_merge_mapping(&merged, 4, 0, 4, 10);
  object.record_merge_mapping(&merged, 4, 4, 4, -1);
  object.record_merge_mapping(&merged, 4, 8, 4, 2);
  os.set_address_and_offset(0x1000, 0x100);
  ASSERT_EQ(merged.address(), 0x1006u);
  EXPECT_EQ(os.output_address(&object, 4, 1), 0x1006u + 11);
  EXPECT_EQ(os.output_address(&object, 4, 9), 0x1006u + 3);
  EXPECT_EQ(os.output_address(&object, 4, 5), invalid_address);
  // Section 5 is not merged: its offsets count from the section.
  EXPECT_EQ(os.output_address(&object, 5, 9), 0x1009u);
  uint64_t start = 0;
  EXPECT_TRUE(os.merged_data_start_address(&object, 4, &start));
  EXPECT_EQ(start, 0x1006u);
  EXPECT_FALSE(os.merged_data_start_address(&object, 5, &start));
  Output_section other(".rodata.other", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  EXPECT_FALSE(other.merged_data_start_address(&object, 4, &start));
  EXPECT_EXIT(os.output_address(&object, 4, 12), ::testing::ExitedWithCode(1),
              "internal error in output_address,");
}

}  // namespace
}  // namespace vantor
