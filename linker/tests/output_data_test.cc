// The answers that output data give when a class has nothing of its own to
// say: fixed values, field reads, and internal errors for the hooks a class
// cannot serve; the places of merged input in their output section; the
// output section an input section's name goes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "got.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "layout.h"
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
  // The alignment of 4 is what the first row of DefaultHooks reads back through addralign().
  Plain_data() : Output_section_data(4) {}

 protected:
  void do_write(Output_image_file*) override {}
};

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Copies the free ranges, in list order, into pairs that EXPECT_EQ can compare and print. Each
// pair is half open: {0, 12} covers bytes 0 to 11.
Ranges ranges(const Free_list& list) {
  Ranges out;
  for (const Free_list::Free_range& r : list.ranges()) out.emplace_back(r.start, r.end);
  return out;
}

// Claims entry 3 in a table whose free list is one range of 64 bytes that may not grow, then
// compares what is left. An entry takes size / 8 bytes, so the same index gives different holes
// for the two sizes.
template <int size>
void check_claimed_slot(const Ranges& want) {
  Output_data_got<size, false> got;
  got.free_list()->init(64, false);
  got.claim_got_slot(3);
  EXPECT_EQ(ranges(*got.free_list()), want) << size << "-bit";
}

// Gives each test registered options and a valid target, which the output classes reach through
// the global parameters and not through arguments.
class Output_data_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* argv[] = {"-o", "x"};
    register_test_options(2, argv);
    // The parameters are global to the process, so a target that is already valid is kept.
    // Otherwise 32-bit ARM is chosen.
    if (!parameters->target_valid())
      params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
    // In this style the child of a death test starts the test binary again instead of carrying on
    // from a bare fork. The child reaches its row by running the test body from the top, so SetUp
    // and the rows before it must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Runs a table of small cases. A row with a null internal_error runs in this process and makes its
// own checks; any other row must end its process with status 1 and a message naming the hook. Each
// row builds its own objects, so rows do not depend on one another.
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
         // The mask has each bit set, so the answer is false because there is no section yet, not
         // because the wrong flag was asked for.
         EXPECT_FALSE(d.is_section_flag_set(~uint64_t{0}));
         EXPECT_EQ(d.output_section(), nullptr);
         EXPECT_FALSE(d.has_load_address());
         EXPECT_EQ(d.addralign(), 4u);
         Output_section os(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
         // Attaching is what gives the data an owner; from here its section index is the one set
         // on the section.
         os.add_output_section_data(&d);
         EXPECT_EQ(d.output_section(), &os);
         os.set_out_shndx(5);
         EXPECT_EQ(d.out_shndx(), 5u);
         // 77 is a marker: when output_offset() returns false it must leave the result untouched.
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
         // Setting the same index again is accepted. The next row shows that a different one is an
         // internal error.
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
         // One shared bit is enough. SHF_WRITE matches here although SHF_EXECINSTR does not; the
         // mask of SHF_TLS and SHF_EXECINSTR below shares no bit with the section and gives false.
         EXPECT_TRUE(os.is_section_flag_set(elf::SHF_WRITE | elf::SHF_EXECINSTR));
         EXPECT_TRUE(os.is_section_flag_set(elf::SHF_ALLOC | elf::SHF_EXECINSTR));
         EXPECT_FALSE(os.is_section_flag_set(elf::SHF_TLS | elf::SHF_EXECINSTR));
         EXPECT_EQ(os.output_section(), &os);
       },
       nullptr},
      {"address and offset clear until either is set",
       [] {
         // Two objects are used so that the address and the file offset are each seen to end the
         // clear state alone. The reset then brings b back to it.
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
         // Entry 3 starts at 3 * 4 = 12 with 32-bit entries and at 3 * 8 = 24 with 64-bit ones, so
         // [12, 16) or [24, 32) is missing from the free ranges.
         check_claimed_slot<32>({{0, 12}, {16, 64}});
         check_claimed_slot<64>({{0, 24}, {32, 64}});
       },
       nullptr},
      {"free list: short pieces go, unknown ranges are ignored",
       [] {
         Free_list list;
         // The list starts as the single range [0, 32), and false forbids it to grow. Leftovers of
         // 2 bytes are dropped in these rows while leftovers of 4 bytes are kept, so removing
         // bytes can lose a little more than was asked for.
         list.init(32, false);
         list.remove(2, 8);    // [0, 2) is too short to keep
         list.remove(8, 8);    // nothing
         list.remove(20, 40);  // in no free range
         list.remove(10, 30);  // [8, 10) and [30, 32) are too short
         EXPECT_EQ(ranges(list), Ranges{});
       },
       nullptr},
      {"free list: first fit at an alignment, growth only where allowed",
       [] {
         Free_list list;
         list.init(64, false);
         list.remove(0, 10);
         list.remove(20, 40);
         // The free ranges are now [10, 20) and [40, 64). The first multiple of 8 in the former is
         // 16, and 16 + 8 = 24 runs past its end, so the search moves on to 40.
         EXPECT_EQ(list.allocate(8, 8, 0), 40);    // [16, 24) leaves [10, 20)
         EXPECT_EQ(list.allocate(4, 8, 0), 16);    // [10, 16) stays free
         EXPECT_EQ(list.allocate(30, 1, 0), -1);   // no range holds 30 bytes
         // The third argument is the lowest offset allowed: [48, 64) could serve at 48, but the
         // result must be 52 or more. That splits the range into [48, 52) and [56, 64).
         EXPECT_EQ(list.allocate(4, 4, 52), 52);
         EXPECT_EQ(ranges(list), (Ranges{{10, 16}, {48, 52}, {56, 64}}));
         Free_list file;
         // With true the end is open. [96, 100) is too short for 8 bytes, yet the allocation
         // succeeds at 96 and moves the end to 104.
         file.init(100, true);
         file.remove(0, 96);
         EXPECT_EQ(file.allocate(8, 8, 0), 96);    // the last range grows
         // The next multiple of 64 from 104 is 128, and 128 + 16 gives the length of 144.
         EXPECT_EQ(file.allocate(16, 64, 0), 128);
         EXPECT_EQ(file.length(), 144u);
       },
       nullptr},
      {"free list: a range across free and used bytes, and ranges given back",
       [] {
         Free_list list;
         list.init(64, false);
         list.remove(10, 20);
         list.remove(30, 40);
         // Unlike remove(), which ignores a range that does not lie within one free range,
         // reserve() takes out whatever part of the range is still free.
         list.reserve(16, 34);  // only [20, 30) of it is free
         EXPECT_EQ(ranges(list), (Ranges{{0, 10}, {40, 64}}));
         list.reserve(8, 42);   // [0, 8) stays, [40, 42) goes, [42, 64) stays
         EXPECT_EQ(ranges(list), (Ranges{{0, 8}, {42, 64}}));
         list.release(8, 20);   // joins [0, 8)
         list.release(30, 42);  // joins [42, 64)
         // At this point the list holds [0, 20) and [30, 64). Released bytes may overlap bytes
         // that are already free, and both neighbours are joined into one range.
         list.release(16, 32);  // overlaps both: one range
         EXPECT_EQ(ranges(list), (Ranges{{0, 64}}));
         // Reservations in a row, out of order and overlapping, taken out
         // together: [20, 22) between two of them is too short to keep.
         list.init(100, false);
         list.reserve(10, 20);
         list.reserve(60, 70);
         list.reserve(22, 30);
         list.reserve(5, 12);
         // The reservations add up to [5, 20), [22, 30) and [60, 70), whatever order they came in.
         EXPECT_EQ(ranges(list), (Ranges{{0, 5}, {30, 60}, {70, 100}}));
       },
       nullptr},
      {"free list: many reservations, then uses near their start and far past it",
       [] {
         Free_list list;
         list.init(200, false);
         // What stays free is [20, 30), [40, 50), [60, 70), [80, 90) and [100, 120); the gap [10,
         // 12) is too short to keep.
         for (auto [from, to] : Ranges{{0, 10}, {12, 20}, {30, 40}, {50, 60}, {70, 80},
                                       {90, 100}, {120, 200}})
           list.reserve(from, to);
         // 24 is the first multiple of 8 in [20, 30), and 24 + 8 = 32 is past the end. Taking [40,
         // 48) then leaves two bytes, which are dropped.
         EXPECT_EQ(list.allocate(8, 8, 0), 40);    // [20, 30) is too short at 8
         EXPECT_EQ(list.allocate(16, 4, 90), 100);  // [116, 120) stays
         list.release(84, 96);                     // joins [80, 90)
         list.reserve(62, 64);                     // [60, 62) is too short to keep
         // An earlier allocation passed over [20, 30) because of its alignment, but the range must
         // still be found when a later request starts from 0 and fits.
         EXPECT_EQ(list.allocate(4, 4, 0), 20);
         // The range starts in free bytes but ends outside them, so remove() returns false and
         // [64, 70) stays whole, as the comparison below shows.
         EXPECT_FALSE(list.remove(64, 72));        // past [64, 70)
         EXPECT_EQ(ranges(list), (Ranges{{24, 30}, {64, 70}, {80, 96}, {116, 120}}));
         Free_list file;
         file.init(100, true);
         file.reserve(0, 90);
         // [90, 100) has 10 bytes and 16 are wanted, so the end moves to 90 + 16 = 106 and nothing
         // remains free.
         EXPECT_EQ(file.allocate(16, 1, 0), 90);  // the last range grows
         EXPECT_EQ(file.length(), 106u);
         EXPECT_EQ(ranges(file), Ranges{});
       },
       nullptr},
      {"sh_info from the same section twice",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), text(".text", elf::SHT_PROGBITS, 0);
         rel.set_info_section(&text);
         rel.set_info_section(&text);
         EXPECT_TRUE(rel.info_is_section_index());
         // The index is set only after the two sections were linked, and info() still gives 2. The
         // value is taken from the section when it is asked for, not when the link is made.
         text.set_out_shndx(2);
         EXPECT_EQ(rel.info(), 2u);
       },
       nullptr},
      {"sh_info from another section",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), a(".a", elf::SHT_PROGBITS, 0),
             b(".b", elf::SHT_PROGBITS, 0);
         rel.set_info_section(&a);
         // Naming the same section twice is harmless, but a second, different section conflicts
         // with the first.
         rel.set_info_section(&b);
       },
       "set_info_section"},
      {"sh_info from a section after a plain value",
       [] {
         Output_section rel(".rel.text", elf::SHT_REL, 0), a(".a", elf::SHT_PROGBITS, 0);
         // Even a plain value of 0 counts as set, so sh_info can no longer come from a section.
         rel.set_info(0);
         rel.set_info_section(&a);
       },
       "set_info_section"},
      {"the size of reserved space made final twice",
       [] {
         Output_data_space space(4, "** dynbss");
         space.set_space_size(16);
         // The first call fixes the size at the 16 bytes set before. The second is the error, and
         // the message names set_data_size, the inner step that refuses to set a size again.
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
         // The argument is the start address of the TLS segment, not an offset: 0x2010 - 0x2000
         // gives 0x10. The section's address has to be set for the difference to mean anything.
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
    // Adds the row's description to a failure, since the checks of all rows share one test.
    SCOPED_TRACE(r.what);
    if (r.internal_error == nullptr) {
      r.run();
      continue;
    }
    // The pattern holds the whole hook name between "internal error in " and the comma, so a
    // longer name that merely starts or ends the same way does not match.
    EXPECT_EXIT(r.run(), ::testing::ExitedWithCode(1),
                std::string("internal error in ") + r.internal_error + ",");
  }
}

// The space and the zero fill were given no address and show 0, while the GOT shows the address
// set here and the 4 bytes of its one 32-bit constant. Each expected text starts and ends with a
// newline, so the padding and the whole line are checked.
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

// Names that a prefix of the table takes, names just beside a prefix, the
// exact names, and the prefixes longer than a word.
TEST_F(Output_data_test, OutputSectionNames) {
  // The longest fitting prefix decides, and the dot after it counts. ".data.rel.ro.localx" lacks
  // the dot after "local" and falls back to ".data.rel.ro"; ".data.rel.rox" falls back further to
  // ".data"; ".textual" fits no prefix and keeps its name.
  const std::pair<const char*, const char*> rows[] = {
      {".text.f0_1", ".text"},
      {".text", ".text"},
      {".text.", ".text"},
      {".textual", ".textual"},
      {".ARM.exidx.text.f", ".ARM.exidx"},
      {".ARM.extab.text.f", ".ARM.extab"},
      {".ARM.attributes", ".ARM.attributes"},
      {".rodata.str1.1", ".rodata"},
      {".rodata", ".rodata"},
      {".rodatax", ".rodatax"},
      {".data.rel.ro.local.x", ".data.rel.ro.local"},
      {".data.rel.ro.local", ".data.rel.ro.local"},
      {".data.rel.ro.localx", ".data.rel.ro"},
      {".data.rel.ro.x", ".data.rel.ro"},
      {".data.rel.ro", ".data.rel.ro"},
      {".data.rel.rox", ".data"},
      {".data.g0", ".data"},
      {".bss.b", ".bss"},
      {".tbss.t", ".tbss"},
      {".init_array.5", ".init_array"},
      {".init_array", ".init_array"},
      {".zov.linkonce.d.rel.ro.local.x", ".data.rel.ro.local"},
      {".zov.linkonce.d.rel.ro.x", ".data.rel.ro"},
      {".zov.linkonce.d.x", ".data"},
      {".zov.linkonce.armexidx.f", ".ARM.exidx"},
      {".zov.linkonce.wi.f", ".debug_info"},
      {".zov.linkonce.", ".zov.linkonce."},
      {".halc_except_table.f", ".halc_except_table"},
      {".debug_info", ".debug_info"},
      {".comment", ".comment"},
      {".", "."},
      {"", ""},
      {"my_data", "my_data"},
  };
  for (const auto& [input, output] : rows)
    EXPECT_EQ(default_output_section_name(nullptr, input), output) << input;
}

// A merged input's pieces are found through the merged data that holds
// them: the data's address plus the piece's place in it.
TEST_F(Output_data_test, AddressesInMergedData) {
  // 52 and 40 are the sizes of the file header and of a section header in 32-bit ELF. The other
  // fields stay zero, so the header describes no sections, and the merge mappings are recorded by
  // hand below.
  elf::Ehdr ehdr{};
  ehdr.e_ehsize = 52;
  ehdr.e_shentsize = 40;
  Sized_relobj_file<32, false> object("a.o", nullptr, 0, ehdr);
  Output_section os(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  // Six bytes in front put the merged data at 0x1006. Its start then differs from the section's
  // start, and a mix-up of the two would show.
  Output_data_const lead(std::vector<unsigned char>(6), 2, "");
  Output_merge_string<char> merged(1);
  os.add_output_section_data(&lead);
  os.add_output_section_data(&merged);
  // Input section 4: [0, 4) went to 10, [4, 8) was dropped, [8, 12) to 2.
  object.record_merge_mapping(&merged, 4, 0, 4, 10);
  // An output offset of -1 marks a piece that was dropped, so input offsets 4 to 7 have no
  // address.
  object.record_merge_mapping(&merged, 4, 4, 4, -1);
  object.record_merge_mapping(&merged, 4, 8, 4, 2);
  os.set_address_and_offset(0x1000, 0x100);
  ASSERT_EQ(merged.address(), 0x1006u);
  // Offset 1 lies in the piece placed at 10, giving 10 + 1 = 11. Offset 9 is one byte into the
  // piece [8, 12) placed at 2, giving 3. Offset 5 falls in the dropped piece and has no address.
  EXPECT_EQ(os.output_address(&object, 4, 1), 0x1006u + 11);
  EXPECT_EQ(os.output_address(&object, 4, 9), 0x1006u + 3);
  EXPECT_EQ(os.output_address(&object, 4, 5), invalid_address);
  // Section 5 is not merged: its offsets count from the section.
  EXPECT_EQ(os.output_address(&object, 5, 9), 0x1009u);
  uint64_t start = 0;
  // The start is that of the merged data, not of the single piece. The lookup fails for input
  // section 5, which has no mapping, and for an output section that does not hold the merged data.
  EXPECT_TRUE(os.merged_data_start_address(&object, 4, &start));
  EXPECT_EQ(start, 0x1006u);
  EXPECT_FALSE(os.merged_data_start_address(&object, 5, &start));
  Output_section other(".rodata.other", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  EXPECT_FALSE(other.merged_data_start_address(&object, 4, &start));
  // An offset past the pieces (a damaged file) is the object's error.
  testing::internal::CaptureStderr();
  // The last piece ends at 12, so this is the first offset outside. The call reports an error and
  // still returns an address, the start of the merged data, so execution goes on.
  EXPECT_EQ(os.output_address(&object, 4, 12), 0x1006u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "a.o: offset 12 of merged section 4 is in no piece of it"),
            std::string::npos);
}

// Two objects share string literals and debug strings, both merged input
// sections; pointer tables and the debug information relocate into them.
const char strings_first[] =
    "static const char *const names[] = {\"alpha\", \"beta\", \"gamma\"};\n"
    "int length(const char *s);\n"
    "const char *name(int i) { return names[i % 3]; }\n"
    "int first(void) { return length(name(0)) * 10 + length(\"beta\"); }\n"
    "__asm__(\".globl _start\\n_start:\\n bl first\\n mov r7, #1\\n svc #0\\n\");\n";
// length() adds 1 only if other(0) yields a string starting with 'g', as "gamma" does. A wrong
// pointer in this second table therefore changes the exit status as well, not just one in the
// first table.
const char strings_second[] =
    "static const char *const more[] = {\"gamma\", \"beta\", \"delta\"};\n"
    "const char *other(int i) { return more[i % 3]; }\n"
    "int length(const char *s) { int n = 0; while (*s++) n++; return n + (other(0)[0] == 'g'); }\n";
// (5 + 1) * 10 + 4 + 1.
constexpr int strings_status = 65;

// An offset outside the section gives a text that matches no expected string, so a bad offset
// shows up as a failed comparison and not as a stray read. A last string without a terminator is
// also fine, because std::string keeps a null after its data.
std::string c_string_at(const harness::Elf_section& s, uint64_t offset) {
  if (offset >= s.data.size()) return "(outside " + s.name + ")";
  return std::string(s.data.c_str() + offset);
}

// Reads a little-endian word. If its four bytes do not all fit in the section, the result is
// 0xffffffff.
uint32_t word_at(const harness::Elf_section& s, uint64_t offset) {
  if (offset + 4 > s.data.size()) return 0xffffffff;
  return elf::Little::r32(reinterpret_cast<const unsigned char*>(s.data.data()) + offset);
}

// The names of the sections that the relocations' symbols stand for.
std::vector<std::string> target_sections(const harness::Mini_elf& elf,
                                         const std::vector<harness::Elf_reloc>& relocs) {
  std::vector<harness::Elf_symbol> syms = elf.symbols();
  std::vector<std::string> out;
  for (const harness::Elf_reloc& r : relocs) {
    const elf::Sym& s = syms.at(r.rel.r_sym).sym;
    // A symbol that is not a section symbol gives an empty name instead of being skipped, so entry
    // i of the result still belongs to relocs[i].
    out.push_back(elf::elf_st_type(s.st_info) == elf::STT_SECTION
                      ? elf.sections().at(s.st_shndx).name
                      : std::string());
  }
  return out;
}

// Links two real objects and follows references into merged strings in three ways: through the
// pointer tables, through the debug information compared with the inputs, and through addends
// damaged on purpose. References are compared by the text they reach, because merging moves the
// strings.
TEST(Output_data_link_test, RelocationsIntoMergedStrings) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  // DWARF 4 is requested because its .debug_info refers to strings by words that hold offsets into
  // .debug_str, which the checks below read directly. Version 5 can go through a table of offsets
  // instead.
  std::string a = harness::compile(dir, "a.c", strings_first, harness::Target::arm,
                                   {"-fno-pic", "-g", "-gdwarf-4"});
  std::string b = harness::compile(dir, "b.c", strings_second, harness::Target::arm,
                                   {"-fno-pic", "-g", "-gdwarf-4"});
  ASSERT_FALSE(a.empty() || b.empty());
  // --emit-relocs keeps the relocations in the linked file; without them the test could not find
  // the words to follow.
  harness::Run_result r = harness::run(
      {"jex.vantor", "-static", "--emit-relocs", "-o", dir.file("e"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  if (harness::have_qemu_arm()) {
    EXPECT_EQ(harness::run_arm({dir.file("e")}).status, strings_status);
  }

  harness::Mini_elf out = harness::Mini_elf::load(dir.file("e"));
  ASSERT_EQ(out.error(), "");
  // Each pointer of the two tables holds the address of its string.
  std::vector<std::string> pointed;
  // The tables may land in either section, so one that is absent is skipped. The comparison of all
  // six strings below still catches a table that is missing altogether.
  for (const char* table : {".rodata", ".data.rel.ro"}) {
    const harness::Elf_section* s = out.section(table);
    if (s == nullptr) continue;
    for (const harness::Elf_reloc& rel : out.relocs_for(table)) {
      // In a linked file r_offset is an address, so the section's address is subtracted to get the
      // place in its data.
      uint32_t address = word_at(*s, rel.rel.r_offset - s->hdr.sh_addr);
      // Finds the section whose bytes contain the address. Sections at address 0, such as debug
      // sections, are left out, since they are not loaded and their range could match by accident.
      for (const harness::Elf_section& in : out.sections())
        if (in.hdr.sh_addr != 0 && address >= in.hdr.sh_addr &&
            address < in.hdr.sh_addr + in.data.size())
          pointed.push_back(c_string_at(in, address - in.hdr.sh_addr));
    }
  }
  // Sorted because the order of the tables in the output does not matter here. "beta" and "gamma"
  // appear twice, once for each object's table.
  std::sort(pointed.begin(), pointed.end());
  EXPECT_EQ(pointed, (std::vector<std::string>{"alpha", "beta", "beta", "delta", "gamma",
                                               "gamma"}));

  // Each debug-information relocation into the debug strings comes out in
  // order, and the offset it leaves at its place names the same string.
  const harness::Elf_section* info = out.section(".debug_info");
  const harness::Elf_section* str = out.section(".debug_str");
  ASSERT_TRUE(info != nullptr && str != nullptr);
  std::vector<harness::Elf_reloc> out_relocs = out.relocs_for(".debug_info");
  std::vector<std::string> out_targets = target_sections(out, out_relocs);
  std::vector<std::string> want, got;
  uint64_t info_start = 0;
  for (const std::string& path : {a, b}) {
    harness::Mini_elf in = harness::Mini_elf::load(path);
    const harness::Elf_section* in_info = in.section(".debug_info");
    const harness::Elf_section* in_str = in.section(".debug_str");
    ASSERT_TRUE(in_info != nullptr && in_str != nullptr);
    std::vector<harness::Elf_reloc> relocs = in.relocs_for(".debug_info");
    std::vector<std::string> targets = target_sections(in, relocs);
    // In an object file r_offset counts from the start of the section, and the word at that place
    // holds the offset into .debug_str.
    for (size_t i = 0; i < relocs.size(); ++i)
      if (targets[i] == ".debug_str")
        want.push_back(c_string_at(*in_str, word_at(*in_info, relocs[i].rel.r_offset)));
    info_start += in_info->data.size();
  }
  // The output must be the two inputs joined without a gap. This also means that a.o's places have
  // the same offsets in the output, which the damage checks below use.
  EXPECT_EQ(info_start, info->data.size());
  for (size_t i = 0; i < out_relocs.size(); ++i)
    if (out_targets[i] == ".debug_str")
      got.push_back(c_string_at(*str, word_at(*info, out_relocs[i].rel.r_offset)));
  // Keeps the comparison from passing on two lists that are empty or nearly so.
  EXPECT_GT(want.size(), 10u);
  EXPECT_EQ(got, want);

  // Damaged addends of a.o into its debug strings: a small negative one
  // counts back from the first piece; one past the pieces is an error.
  harness::Mini_elf in = harness::Mini_elf::load(a);
  const harness::Elf_section* in_info = in.section(".debug_info");
  const harness::Elf_section* in_str = in.section(".debug_str");
  std::vector<harness::Elf_reloc> relocs = in.relocs_for(".debug_info");
  std::vector<std::string> targets = target_sections(in, relocs);
  std::vector<uint64_t> places;  // of a.o's words into .debug_str, in the object
  for (size_t i = 0; i < relocs.size(); ++i)
    if (targets[i] == ".debug_str") places.push_back(relocs[i].rel.r_offset);
  // Two places are needed: the second is overwritten, and the first stays as it was to show that
  // its neighbour's damage does not spread.
  ASSERT_GE(places.size(), 2u);
  // Section pointers point into the array returned by sections(), so the difference is the
  // section's index, the number that the error message gives.
  uint64_t str_index = static_cast<uint64_t>(in_str - in.sections().data());
  uint64_t info_offset = in_info->hdr.sh_offset;
  // The word in the output less the word in the input tells how far the link moved the string. The
  // small negative addend is measured from there: 0xfffffffe is -2 and must leave first_string -
  // 2.
  uint32_t first_string = word_at(*info, places[0]) - word_at(*in_info, places[0]);
  // word is compared only when error is null, as a failed link leaves no output to read.
  struct Damage {
    uint32_t addend;
    const char* error;  // null: the link succeeds
    uint32_t word;
  };
  // Three bytes beyond the size of the section lies past its last piece.
  const uint32_t past = static_cast<uint32_t>(in_str->data.size() + 3);
  const std::string past_error = "damaged.o: offset " + std::to_string(past) + " of merged section " +
                                 std::to_string(str_index) + " is in no piece of it";
  const Damage damages[] = {
      {0xfffffffe, nullptr, first_string - 2},
      {past, past_error.c_str(), 0},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.addend);
    // Each row starts from a fresh copy of a.o's bytes, so it carries one damaged word.
    std::string image = in.image();
    elf::Little::w32(reinterpret_cast<unsigned char*>(&image[info_offset + places[1]]), d.addend);
    harness::write_file(dir.file("damaged.o"), image);
    // The second object is still needed, because a.o calls length(), which is defined there.
    r = harness::run({"jex.vantor", "-static", "-o", dir.file("d"), dir.file("damaged.o"), b});
    if (d.error != nullptr) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(d.error), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf damaged = harness::Mini_elf::load(dir.file("d"));
    const harness::Elf_section* d_info = damaged.section(".debug_info");
    ASSERT_NE(d_info, nullptr);
    EXPECT_EQ(word_at(*d_info, places[1]), d.word);
    // The undamaged reference must come out the same as in the first link.
    EXPECT_EQ(word_at(*d_info, places[0]), word_at(*info, places[0]));
  }
}

}  // namespace
}  // namespace vantor
