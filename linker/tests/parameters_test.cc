// Link parameters and their small services (debug categories, LEB128),
// run-once locks, the target selector registry with the target base's
// defaults, and the linker's entry returning a link's status.
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "harness/harness.h"
#include "layout.h"
#include "link_main.h"
#include "null_target.h"
#include "parameters.h"
#include "dwarf/leb128.h"
#include "dwarf/reader.h"
#include "phases.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"
#include "threads.h"

namespace vantor {
namespace {

void register_threaded_options() {
  const char* argv[] = {"--threads"};
  register_test_options(1, argv);
}

TEST(Link_parameters, debug_categories_by_substring) {
  struct {
    const char* text;
    int bits;
  } cases[] = {
      {"all", 127}, {"tasks", DEBUG_TASK}, {"files,script", DEBUG_FILES | DEBUG_SCRIPT},
      {"unrelated", 0}, {"", 0}, {"incremental", DEBUG_INCREMENTAL},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_bits_from_text(c.text), c.bits) << c.text;
}

TEST(Link_parameters, leb128) {
  register_threaded_options();
  struct Case {
    std::vector<unsigned char> bytes;
    uint64_t unsigned_value;
    int64_t signed_value;
    size_t count;
  };
  std::vector<Case> cases = {
      {{0x80, 0x01}, 128, 128, 2},
      {{0xff, 0x7f}, 0x3fff, -1, 2},
      {{0xe5, 0x8e, 0x26}, 624485, 624485, 3},
      // Ten bytes of a 64-bit value decode exactly; bits beyond 63 drop.
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, ~uint64_t{0}, -1, 10},
      // Nine bytes, 0x40 set in the last: sign-extended from bit 63.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40}, uint64_t{1} << 62,
       static_cast<int64_t>(uint64_t{3} << 62), 9},
  };
  for (const Case& c : cases) {
    size_t n;
    EXPECT_EQ(decode_uleb128_rest(c.bytes.data() + 1, &n, c.bytes[0]), c.unsigned_value);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(decode_sleb128_rest(c.bytes.data() + 1, &n, c.bytes[0]), c.signed_value);
    EXPECT_EQ(n, c.count);
    std::vector<unsigned char> out;
    dwarf::append_uleb128(&out, c.unsigned_value);
    EXPECT_EQ(out.size(), dwarf::uleb128_size(c.unsigned_value));
    size_t m;
    EXPECT_EQ(decode_uleb128_rest(out.data() + 1, &m, out[0]), c.unsigned_value);
  }
  // Eleven bytes all continued: a warning, and the byte count stops at 11.
  std::vector<unsigned char> long_one(12, 0x81);
  size_t n;
  testing::internal::CaptureStderr();
  decode_uleb128_rest(long_one.data() + 1, &n, long_one[0]);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 11u);
  EXPECT_NE(err.find("warning: Unusually large LEB128 decoded, debug information may be "
                     "corrupted"),
            std::string::npos);
  EXPECT_EQ(dwarf::uleb128_size(0), 1u);
}

// Over-long numbers in what the link reads: its DWARF cursors and the
// attribute reader take them as the decoders above do (a warning, eleven
// bytes at most, the value so far) and go on; a number cut short by the
// end of its data still fails.
TEST(Link_parameters, over_long_leb128_in_the_link_warns_and_goes_on) {
  register_threaded_options();
  std::vector<unsigned char> bytes(11, 0x81);  // still going at its 11th byte
  bytes.push_back(0x02);                       // read as the next number
  bytes.push_back(0x05);
  {
    testing::internal::CaptureStderr();
    dwarf::Reader r(bytes.data(), bytes.size(), elf::Byte_order{false});
    r.read_long_numbers_with(read_long_leb128);
    uint64_t first = r.uleb();
    EXPECT_EQ(r.offset(), 11u);
    EXPECT_EQ(r.uleb(), 2u);
    EXPECT_EQ(r.uleb(), 5u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(first & 0x7f, 1u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unusually large LEB128 decoded"), std::string::npos);
    dwarf::Reader strict(bytes.data(), bytes.size(), elf::Byte_order{false});
    strict.uleb();
    EXPECT_FALSE(strict.ok()) << "without the link's reader an over-long number fails";
  }
  struct Row {
    std::vector<unsigned char> bytes;
    bool read;
    size_t length;
    uint64_t value;
    bool warns;
  };
  const Row rows[] = {
      {{0x7f}, true, 1, 0x7f, false},
      {{0x80, 0x01}, true, 2, 0x80, false},
      {{0x80, 0x80}, false, 0, 0, false},  // cut short
      // Ten bytes whose last holds bits past the 64th: those bits go.
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, true, 10, ~uint64_t{0}, false},
      // Still going at the 11th byte when the data ends: cut at 11.
      {std::vector<unsigned char>(11, 0x80), true, 11, 0, true},
  };
  for (const Row& row : rows) {
    const unsigned char* p = row.bytes.data();
    uint64_t v = 0;
    testing::internal::CaptureStderr();
    bool read = read_uleb128_of_link(&p, row.bytes.data() + row.bytes.size(), &v);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, row.read) << row.bytes.size();
    EXPECT_EQ(static_cast<size_t>(p - row.bytes.data()), row.length);
    if (row.read) EXPECT_EQ(v, row.value);
    EXPECT_EQ(err.find("Unusually large LEB128") != std::string::npos, row.warns) << err;
  }
}

// A link prints the warning where an input's attributes hold such a
// number, and goes on.
TEST(Link_parameters, link_with_an_over_long_attribute_tag_warns) {
  harness::Temp_dir dir;
  std::string src = dir.write("a.s",
                              "\t.text\n\t.globl _start\n_start:\tbx lr\n"
                              "\t.section .ARM.attributes,\"\",%0x70000003\n"
                              "\t.byte 0x41\n\t.word 27\n\t.asciz \"aeabi\"\n\t.byte 1\n\t.word 17\n"
                              // Tag_CPU_arch in eleven bytes still going, then v7.
                              "\t.byte 0x86, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80\n"
                              "\t.byte 10\n");
  harness::Run_result as = harness::run({"kesh", "-o", dir.file("a.o"), src});
  ASSERT_EQ(as.status, 0) << as.err;
  harness::Run_result r =
      harness::run({"jex.vantor", "-static", "-e", "_start", "-o", dir.file("a"), dir.file("a.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "jex.vantor: warning: Unusually large LEB128 decoded, debug information may be corrupted\n");
}

TEST(Once, lock_made_once_after_the_options) {
  Lock_handle* lock = nullptr;
  Initialize_lock initializer(&lock);
  EXPECT_FALSE(initializer.ensure_lock()) << "no options yet";
  EXPECT_EQ(lock, nullptr);
  register_threaded_options();
  Lock_handle* seen[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      initializer.ensure_lock();
      seen[i] = lock;
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(lock, nullptr);
  for (Lock_handle* p : seen) EXPECT_EQ(p, lock);
}

// An error counted inside a once action makes the diagnostics lock inside
// it: the run-once mutex is recursive and each run keeps its own slots.
TEST(Once, nested_first_runs) {
  register_threaded_options();
  struct Counting_once : Once {
    int runs = 0;
    void once_action(void*) override {
      ++runs;
      link_error("counted inside a once action");
    }
  } once;
  testing::internal::CaptureStderr();
  once.perform_once(nullptr);
  once.perform_once(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(once.runs, 1);
  EXPECT_EQ(parameters->errors()->error_count(), 1);
}

// Counts from many threads at once, under the diagnostics lock.
TEST(Diagnostics, counts_under_a_lock) {
  register_threaded_options();
  fflush(stderr);
  int saved = dup(2);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 2000; ++k) {
        link_warning("w");
        link_error("e");
      }
    });
  for (std::thread& t : threads) t.join();
  fflush(stderr);
  dup2(saved, 2);
  close(null);
  close(saved);
  EXPECT_EQ(parameters->errors()->warning_count(), 16000);
  EXPECT_EQ(parameters->errors()->error_count(), 16000);
}

// --stats: the timing lines, the allocation line, the file-reading lines
// and the output size, in that order, each prefixed with the program name.
TEST(Link_parameters, statistics_report) {
  register_threaded_options();
  Phase_timer timer;
  timer.begin();
  timer.stamp(0);
  timer.stamp(1);
  testing::internal::CaptureStderr();
  print_link_statistics(&timer);
  std::string err = testing::internal::GetCapturedStderr();
  const char* lines[] = {"initial tasks run time: (user: ", "middle tasks run time: (user: ",
                         "final tasks run time: (user: ", "total run time: (user: ",
                         "total space allocated by malloc: ", "total bytes mapped for read: ",
                         "maximum bytes mapped for read at one time: ", "output file size: "};
  size_t at = 0;
  for (const char* line : lines) {
    size_t p = err.find(std::string(linker_program_name) + ": " + line, at);
    ASSERT_NE(p, std::string::npos) << line << " in\n" << err;
    at = p;
  }
  EXPECT_NE(err.find("wall: 0.000000)\n"), std::string::npos) << err;
}

// A back end of this test only: 64-bit, a machine number no one uses.
const Target_description test_description = {
    .address_size = 64, .big_endian = false, .elf_machine = 0x7777,
    .makes_own_symbols = false, .resolves_symbols = false, .fills_code_gaps = false,
    .stack_executable_by_default = true, .icf_inlines_merge_sections = false,
    .wrap_prefix_char = 0, .default_interpreter = "", .default_text_address = 0,
    .default_max_page_size = 0x1000, .default_common_page_size = 0x1000,
    .separate_code_segment = false, .default_rodata_gap = 0, .small_common_index = 0,
    .large_common_index = 0, .small_common_flags = 0, .large_common_flags = 0,
    .attributes_section_name = nullptr, .attributes_vendor_name = nullptr,
    .default_entry_symbol = "_start", .hash_word_bits = 32,
};

const Target_description big_description = [] {
  Target_description d = test_description;
  d.big_endian = true;
  return d;
}();

class Test_target : public Null_relocs_target<64, false> {
 public:
  Test_target() : Null_relocs_target<64, false>(&test_description) {}
};

class Test_selector : public Target_selector {
 public:
  Test_selector(int machine, const char* format, const char* emulation)
      : Target_selector(machine, 64, false, format, emulation) {}
  int made = 0;

 protected:
  Target* do_create_target() override {
    ++made;
    return new Test_target;
  }
};

TEST(Target_selector, registry_order_and_one_target_each) {
  register_threaded_options();
  Test_selector a(0x7777, "elf64-test-a", "test_a");
  Test_selector b(0x7777, "elf64-test-b", "test_b");
  EXPECT_EQ(first_target_selector(), &b) << "the last registered answers first";
  Target* found = find_target_for_machine(nullptr, 0, 0x7777, 64, false, 0, 0);
  EXPECT_EQ(found, b.target_instance());
  EXPECT_EQ(find_target_for_machine(nullptr, 0, 0x7777, 64, false, 0, 0), found);
  EXPECT_EQ(b.made, 1);
  EXPECT_EQ(a.made, 0);
  EXPECT_EQ(find_target_for_machine(nullptr, 0, 0x7777, 32, false, 0, 0), nullptr);
  EXPECT_EQ(find_target_by_format_name("elf64-test-a"), a.target_instance());
  EXPECT_EQ(find_target_by_emulation("test_b"), found);
  EXPECT_EQ(find_target_by_format_name("elf64-test-c"), nullptr);
  std::vector<const char*> names;
  supported_target_names(&names);
  ASSERT_GE(names.size(), 4u);
  EXPECT_STREQ(names[0], "elf64-test-b");
  EXPECT_STREQ(names[1], "elf64-test-a");
  // Then the back ends' own, ARM's among them.
  EXPECT_NE(std::find_if(names.begin() + 2, names.end(),
                         [](const char* n) { return strcmp(n, "elf32-bigarm") == 0; }),
            names.end());

  // A selector with machine 0 is asked about every machine of its kind.
  Test_selector any(0, "elf64-test-any", "test_any");
  EXPECT_EQ(find_target_for_machine(nullptr, 0, 0x1234, 64, false, 0, 0), any.target_instance());
}

TEST(Target, base_defaults) {
  register_threaded_options();
  Test_target t;
  for (const char* name : {".L5", "..tmp", "_.L_x"}) EXPECT_TRUE(t.is_assembler_local_label(name));
  for (const char* name : {"L5", "_L", "_.Lx"}) EXPECT_FALSE(t.is_assembler_local_label(name));

  unsigned char view[8];
  memset(view, 0xaa, sizeof view);
  t.set_view_to_nop(view, sizeof view, 2, 4);
  const unsigned char want[8] = {0xaa, 0xaa, 0, 0, 0, 0, 0xaa, 0xaa};
  EXPECT_EQ(memcmp(view, want, 8), 0) << "no code fill: zeros";
  EXPECT_TRUE(Target::view_has_bytes(view, 8, 6, want + 6, 2));
  EXPECT_FALSE(Target::view_has_bytes(view, 8, 7, want + 6, 2));

  unsigned char header[64] = {};
  t.adjust_elf_header(header, 64);
  EXPECT_EQ(header[elf::EI_OSABI], 0) << "OS ABI 0 leaves the header alone";
  t.set_osabi(3);
  t.adjust_elf_header(header, 64);
  EXPECT_EQ(header[elf::EI_OSABI], 3);

  struct Row {
    const char* name;
    bool unsafe;
  };
  const Row rows[] = {
      {".rodata._ZTV3Foo", false},   {".data.rel.ro._ZTC3Foo0_3Bar", false},
      {".eh_frame_hdr", false},      {".rodata._ZTI3Foo", true},
      {".text.f", true},             {".rodata._ZT", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(t.may_hold_icf_unsafe_pointers(row.name), row.unsafe) << row.name;

  // r_info 0x0000000500000002: symbol 5.
  unsigned char rel[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(t.reloc_symbol_of(rel), 5u);
  Null_relocs_target<64, true> big(&big_description);
  unsigned char big_rel[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 2};
  EXPECT_EQ(big.reloc_symbol_of(big_rel), 5u);
  EXPECT_EQ(big.got_slot_bytes(), 8u);
}

// A back end that names some output sections itself: the layout asks it
// before its own table, for input sections only.
class Renaming_target : public Test_target {
 protected:
  const char* do_rename_output_section(Relobj*, const char* name, size_t* length) const override {
    if (strcmp(name, ".text.special") != 0) return nullptr;
    *length = 8;
    return ".special.ignored";
  }
};

TEST(Target, rename_output_section_hook) {
  register_threaded_options();
  Renaming_target target;
  params_set_target(&target);
  Output_layout layout(nullptr);
  uint64_t code = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  struct Row {
    const char* input;
    bool is_input_section;
    const char* output;
  };
  const Row rows[] = {
      {".text.special", true, ".special"},
      {".text.other", true, ".text"},
      {".text.special", false, ".text.special"},
  };
  for (const Row& row : rows) {
    Output_section* os = layout.choose_output_section(nullptr, row.input, elf::SHT_PROGBITS, code,
                                                      row.is_input_section, SO_UNSET, false);
    ASSERT_NE(os, nullptr) << row.input;
    EXPECT_EQ(os->name(), row.output) << row.input;
  }
}

// The linker's entry returns a link's status to its caller, with the
// link's options forgotten, rather than ending the process.
[[noreturn]] void link_and_exit_with_what_it_returned() {
  char* argv[] = {const_cast<char*>("jex.vantor"), const_cast<char*>("-o"),
                  const_cast<char*>("/nonexistent/out"), const_cast<char*>("/nonexistent/in.o"),
                  nullptr};
  const int status = link_main(4, argv, Link_hooks{});
  _exit(status == 1 && !parameters->options_valid() ? 42 : 43);
}

TEST(Link_main, returns_the_status_of_a_failed_link) {
  EXPECT_EXIT(link_and_exit_with_what_it_returned(), testing::ExitedWithCode(42), "cannot open");
}

}  // namespace
}  // namespace vantor
