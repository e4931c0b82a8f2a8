// Merging ARM build attributes and e_flags: the per-tag rules with their
// messages, attributes of real objects read back after the merge, and the
// header fields of the output.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>
#include <string>

#include "arm_attributes.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"
#include "parameters.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Tests in one process share the global parameters, so the ARM target is picked only while no
// target is valid; a second test finds it set and leaves it alone.
void set_up() {
  const char* argv[] = {"-o", "x"};
  register_test_options(2, argv);
  if (!parameters->target_valid())
    params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
}

// One attribute for make_attrs to set. A null text leaves the attribute's string untouched, so
// numeric tags need only the first two fields.
struct Tag_value {
  int tag;
  unsigned value;
  const char* text = nullptr;
};

// Starts from a section of zero bytes and fills in the processor vendor's tags; an empty list
// gives an input that sets nothing. The caller owns the result and must keep it alive while a
// merge reads it.
std::unique_ptr<Attributes_section_data> make_attrs(std::initializer_list<Tag_value> tags) {
  auto d = std::make_unique<Attributes_section_data>(nullptr, 0);
  auto& v = d->vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  for (const Tag_value& t : tags) {
    Attribute_value* a = v.find_attribute(t.tag);
    // The fixed tags already have a slot, while a high tag such as 100 or 130 has none until it is
    // created here.
    if (a == nullptr) a = v.new_attribute(t.tag);
    // The type follows from the tag number, not from which fields the case fills in, so a test
    // attribute has the same kind the merge code expects for that tag.
    a->set_type(Arm_eabi_attributes::attribute_arg_type(t.tag));
    a->set_int_value(t.value);
    if (t.text != nullptr) a->set_string_value(t.text);
  }
  return d;
}

unsigned tag_of(const Arm_eabi_attributes& m, int tag) {
  return m.get_aeabi_object_attribute(tag)->int_value();
}

// Captures stderr around this one merge, so messages from earlier merges into the same output stay
// out of the result. The input is named b.o, which is why the expected messages contain that name.
std::string merge_messages(Arm_eabi_attributes* m, const Attributes_section_data& in) {
  testing::internal::CaptureStderr();
  m->merge_object_attributes("b.o", &in);
  return testing::internal::GetCapturedStderr();
}

// One output/input pair and the value of a single tag after the merge. The lists do not own their
// elements: the arrays behind them live as long as the brace-initialised table in the test, so a
// Merge_case must not be copied out to outlive it. The message leaves out the program name and
// must not be null, since its first character is read.
struct Merge_case {
  const char* what;
  std::initializer_list<Tag_value> out, in;
  int tag;
  unsigned want;
  const char* message;  // "" for none
};

// Each case merges two inputs into a fresh output and checks one tag plus the exact stderr text.
// The larger number does not simply win: architectures 7 and 8 give 10, the first to contain both;
// FP values 3 and 4 give 3, because 4 is the 16-register form of 3; alignment 2 and 1 give 1;
// hard-float uses 1 and 2 combine to 3.
TEST(ArmAttributes, MergeRules) {
  set_up();
  const int arch = elf::Tag_CPU_arch, prof = elf::Tag_CPU_arch_profile;
  // For unknown tags the low seven bits decide severity: below 64 is mandatory and an error,
  // otherwise a warning. So 40 is an error, 100 a warning, and 130 an error because 130 & 127 is
  // 2. The two high-tag cases check only that the architecture stays 0, as their point is the
  // message. An architecture conflict leaves 0xffffffff, which is -1 read as unsigned.
  const Merge_case cases[] = {
      {"v5TE with v6T2", {{arch, 4}}, {{arch, 8}}, arch, 8, ""},
      {"v6KZ with v6T2", {{arch, 7}}, {{arch, 8}}, arch, 10, ""},
      {"v6KZ with v6K", {{arch, 7}}, {{arch, 9}}, arch, 7, ""},
      {"v6-M with v4", {{arch, 11}}, {{arch, 1}}, arch, 0xffffffffu,
       "error: b.o: conflicting CPU architectures 11/1\n"},
      {"v4T+v6-M with v6-M", {{arch, 2}, {elf::Tag_also_compatible_with, 0, "\x06\x0b"}},
       {{arch, 11}}, arch, 11, ""},
      {"unknown arch", {{arch, 10}}, {{arch, 20}}, arch, 0xffffffffu,
       "error: b.o: unknown CPU architecture\n"},
      {"profiles", {{arch, 10}, {prof, 'A'}}, {{arch, 10}, {prof, 'M'}}, prof, 'A',
       "error: conflicting architecture profiles M/A\n"},
      {"S profile taken over", {{prof, 'S'}}, {{prof, 'R'}}, prof, 'R', ""},
      {"division v7-R", {{arch, 10}, {prof, 'R'}, {elf::Tag_DIV_use, 1}},
       {{arch, 10}, {prof, 'R'}}, elf::Tag_DIV_use, 0, ""},
      {"division v7-A", {{arch, 10}, {prof, 'A'}, {elf::Tag_DIV_use, 1}},
       {{arch, 10}, {prof, 'A'}}, elf::Tag_DIV_use, 1, ""},
      {"fp 3 with 4", {{elf::Tag_FP_arch, 3}}, {{elf::Tag_FP_arch, 4}}, elf::Tag_FP_arch, 3, ""},
      {"fp 4 with 6", {{elf::Tag_FP_arch, 4}}, {{elf::Tag_FP_arch, 6}}, elf::Tag_FP_arch, 6, ""},
      {"fp 2 with 7", {{elf::Tag_FP_arch, 2}}, {{elf::Tag_FP_arch, 7}}, elf::Tag_FP_arch, 7, ""},
      {"same platform", {{elf::Tag_PCS_config, 2}}, {{elf::Tag_PCS_config, 2}},
       elf::Tag_PCS_config, 2, ""},
      {"other platform", {{elf::Tag_PCS_config, 2}}, {{elf::Tag_PCS_config, 3}},
       elf::Tag_PCS_config, 2, "warning: b.o: conflicting platform configuration\n"},
      {"float ABI", {{elf::Tag_ABI_VFP_args, 1}, {elf::Tag_ABI_FP_number_model, 3}},
       {{elf::Tag_ABI_VFP_args, 0}, {elf::Tag_ABI_FP_number_model, 3}}, elf::Tag_ABI_VFP_args, 1,
       "error: b.o uses VFP register arguments, output does not\n"},
      {"float ABI, integer output", {{elf::Tag_ABI_VFP_args, 1}},
       {{elf::Tag_ABI_VFP_args, 0}, {elf::Tag_ABI_FP_number_model, 3}}, elf::Tag_ABI_VFP_args, 0,
       ""},
      {"wchar_t", {{elf::Tag_ABI_PCS_wchar_t, 4}}, {{elf::Tag_ABI_PCS_wchar_t, 2}},
       elf::Tag_ABI_PCS_wchar_t, 4,
       "warning: b.o uses 2-byte wchar_t yet the output is to use 4-byte wchar_t; use of wchar_t "
       "values across objects may fail\n"},
      {"enums", {{elf::Tag_ABI_enum_size, 2}}, {{elf::Tag_ABI_enum_size, 1}},
       elf::Tag_ABI_enum_size, 2,
       "warning: b.o uses variable-size enums yet the output is to use 32-bit enums; use of enum "
       "values across objects may fail\n"},
      {"R9", {{elf::Tag_ABI_PCS_R9_use, 0}}, {{elf::Tag_ABI_PCS_R9_use, 1}},
       elf::Tag_ABI_PCS_R9_use, 0, "error: b.o: conflicting use of R9\n"},
      {"alignment rank", {{elf::Tag_ABI_align_needed, 2}}, {{elf::Tag_ABI_align_needed, 1}},
       elf::Tag_ABI_align_needed, 1, ""},
      {"hard fp use", {{elf::Tag_ABI_HardFP_use, 1}}, {{elf::Tag_ABI_HardFP_use, 2}},
       elf::Tag_ABI_HardFP_use, 3, ""},
      {"fp16", {{elf::Tag_ABI_FP_16bit_format, 1}}, {{elf::Tag_ABI_FP_16bit_format, 2}},
       elf::Tag_ABI_FP_16bit_format, 2, "error: fp16 format mismatch between b.o and output\n"},
      {"unknown mandatory", {}, {{40, 0, "x"}}, 40, 0,
       "error: b.o: unknown mandatory EABI object attribute 40\n"},
      {"unknown optional high tag", {}, {{100, 5}}, elf::Tag_CPU_arch, 0,
       "warning: b.o: unknown EABI object attribute 100\n"},
      {"unknown mandatory high tag", {}, {{130, 5}}, elf::Tag_CPU_arch, 0,
       "error: b.o: unknown mandatory EABI object attribute 130\n"},
  };
  for (const Merge_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts null, and the first merge fills it through the pointer held by m. It is declared
    // before m so that it outlives it.
    std::unique_ptr<Attributes_section_data> merged;
    Arm_eabi_attributes m(&merged);
    auto out = make_attrs(c.out);
    // The first input establishes the output side of the case. Its stderr is not captured, so only
    // the second merge is compared with the expected message.
    m.merge_object_attributes("a.o", out.get());
    auto in = make_attrs(c.in);
    std::string msgs = merge_messages(&m, *in);
    // The value is checked after errors too: conflicting profiles still leave 'A', while the fp16
    // mismatch leaves the input's 2.
    EXPECT_EQ(tag_of(m, c.tag), c.want);
    // Diagnostics begin with the program name, so "error: x" is expected as "vantor_test: error:
    // x". The comparison is exact, so one extra message fails the case.
    std::string want = c.message[0] == '\0' ? "" : std::string("vantor_test: ") + c.message;
    EXPECT_EQ(msgs, want);
  }
}

// Many inputs merged in one run give what merging them one at a time
// gives: the same attributes and the same messages.  Each case's inputs
// carry what an input before them leaves behind in a run (a high tag, a
// raised architecture, a string).
TEST(ArmAttributes, OneRunOverManyInputs) {
  set_up();
  const int arch = elf::Tag_CPU_arch;
  // The inputs are merged in list order, and the order matters, since each one meets what the
  // earlier ones left. An empty inner list is an input with no tags set.
  struct Run_case {
    const char* what;
    std::initializer_list<std::initializer_list<Tag_value>> inputs;
  };
  // In the first case the architecture goes from 4 to 8, then to 10 when 7 arrives, and 9 leaves
  // it at 10. The high-tag cases end with, or pass through, inputs that lack the tag, which shows
  // whether a value leaks from one input to the next.
  const Run_case cases[] = {
      {"architecture raised, then kept", {{{arch, 4}}, {{arch, 8}}, {{arch, 7}}, {{arch, 9}}}},
      {"high tag in one input only", {{{arch, 10}}, {{arch, 10}, {100, 5}}, {{arch, 10}}}},
      {"high tags that differ", {{{102, 1}}, {{102, 2}}, {{104, 3}}, {}}},
      {"names and a conflict", {{{elf::Tag_CPU_name, 0, "cortex-a9"}, {elf::Tag_PCS_config, 2}},
                                {{elf::Tag_CPU_name, 0, "cortex-a8"}, {elf::Tag_PCS_config, 3}},
                                {{elf::Tag_PCS_config, 2}}}},
      {"legacy tag of the first input",
       {{{elf::Tag_MPextension_use_legacy, 1}}, {{elf::Tag_MPextension_use, 1}}, {}}},
  };
  // Flattens the processor attributes to "tag:type,number,string " entries, so one string
  // comparison covers the whole set and a failure prints the tags that differ. The type is
  // included so that two attributes with equal values but different kinds do not compare equal.
  auto vendor_text = [](const Attributes_section_data& d) {
    std::string text;
    const Vendor_object_attributes& v = d.vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
    auto add = [&](int tag, const Attribute_value& a) {
      text += std::to_string(tag) + ":" + std::to_string(a.type()) + "," +
              std::to_string(a.int_value()) + "," + a.string_value() + " ";
    };
    for (int tag = 0; tag < Vendor_object_attributes::fixed_tags; ++tag)
      add(tag, *v.find_attribute(tag));
    for (const auto& [tag, a] : v.other_attributes()) add(tag, *a);
    return text;
  };
  for (const Run_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Owns the inputs for both passes, so the raw pointers handed to add() stay valid until
    // finish() has run.
    std::vector<std::unique_ptr<Attributes_section_data>> inputs;
    for (const auto& tags : c.inputs) inputs.push_back(make_attrs(tags));
    std::unique_ptr<Attributes_section_data> each, run;
    testing::internal::CaptureStderr();
    // A new merger object is built for every input, so nothing but the merged section itself
    // carries over between inputs. That is the reference the single run is compared with.
    for (const auto& in : inputs) Arm_eabi_attributes(&each).merge_object_attributes("x.o", in.get());
    std::string each_messages = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    {
      // The merger lives in its own block, so whatever it prints up to its destruction falls
      // inside the capture, and the result is read only after finish() and the end of its
      // lifetime.
      Arm_attributes_merge merge(&run);
      for (const auto& in : inputs) merge.add("x.o", in.get());
      merge.finish();
    }
    std::string run_messages = testing::internal::GetCapturedStderr();
    // Both results are dereferenced next, so a null one has to stop the test here.
    ASSERT_NE(each, nullptr);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(vendor_text(*run), vendor_text(*each));
    EXPECT_EQ(run_messages, each_messages);
  }
}

TEST(ArmAttributes, ArchitectureNamesAndSecondary) {
  set_up();
  const int arch = elf::Tag_CPU_arch;
  std::unique_ptr<Attributes_section_data> merged;
  Arm_eabi_attributes m(&merged);
  // The string is a tag and value pair: 6 is Tag_CPU_arch and 0x0b is 11, so this object is v4T
  // that also runs on v6-M. The object b below states the same pair the other way round, 11 with 2
  // as the secondary.
  auto a = make_attrs({{arch, 2}, {elf::Tag_also_compatible_with, 0, "\x06\x0b"}});
  m.merge_object_attributes("a.o", a.get());
  auto b = make_attrs({{arch, 11}, {elf::Tag_also_compatible_with, 0, "\x06\x02"}});
  EXPECT_EQ(merge_messages(&m, *b), "");
  // This reference is taken once and read again after c is merged, so the test also relies on the
  // merge updating the section data in place.
  const auto& out = m.attributes_section_data()->vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  // v4T plus v6-M twice stays v4T with v6-M compatibility.
  EXPECT_EQ(tag_of(m, arch), 2u);
  // The secondary architecture is decoded from the merged string; 0, as expected after the next
  // merge, means there is none.
  EXPECT_EQ(Arm_eabi_attributes::secondary_compatible_arch(out), 11);
  // Neither input names a CPU, so the name is made from the merged architecture.
  EXPECT_EQ(out.find_attribute(elf::Tag_CPU_name)->string_value(), "ARM v4T");
  // A named input that decides the architecture gives its names.
  auto c = make_attrs({{arch, 10}, {elf::Tag_CPU_name, 0, "cortex-a9"}});
  // Architecture 10 covers both v4T and v6-M, so it replaces the pair and the secondary entry has
  // to go with it.
  EXPECT_EQ(merge_messages(&m, *c), "");
  EXPECT_EQ(tag_of(m, arch), 10u);
  EXPECT_EQ(Arm_eabi_attributes::secondary_compatible_arch(out), 0);
  EXPECT_EQ(out.find_attribute(elf::Tag_CPU_name)->string_value(), "cortex-a9");
  // A number without a name yields a printable text that contains the number, so callers can put
  // it straight into a message.
  EXPECT_EQ(Arm_eabi_attributes::cpu_arch_name(15), "<unknown CPU value 15>");
  EXPECT_EQ(Arm_eabi_attributes::enum_size_name(9), "<unknown value 9>");
}

// The order table maps a writing position to a tag, and order[i] belongs to position i + 4. Tags
// 67 and 64 are pulled to the front, so position 6 writes tag 4 and the others shift by two:
// position 65 writes 63. The shift shrinks to one once 64 is passed (position 66 writes 65) and is
// gone after 67 (position 68 writes 68).
TEST(ArmAttributes, WriterOrderAndArgumentKinds) {
  set_up();
  std::vector<int> order;
  for (int i = 4; i <= 70; ++i) order.push_back(Arm_eabi_attributes::attribute_output_order(i));
  EXPECT_EQ(order[0], 67);
  EXPECT_EQ(order[1], 64);
  EXPECT_EQ(order[2], 4);
  EXPECT_EQ(order[61], 63);
  EXPECT_EQ(order[62], 65);
  EXPECT_EQ(order[63], 66);
  EXPECT_EQ(order[64], 68);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Sorting must give back 4 to 70 exactly; a wrong shift would write one tag twice and drop
  // another.
  for (int i = 4; i <= 70; ++i) EXPECT_EQ(sorted[i - 4], i);  // each tag once
  // The kind is a set of bits: 1 for a number, 2 for a string, so tag 32 with both is 3, and tag
  // 64 is a number with the further bit 4. Above 32 odd tags are strings and even ones numbers, as
  // 33 and 44 show; below it 31 is a number although odd.
  const std::pair<int, int> kinds[] = {{32, 3}, {64, 5}, {4, 2}, {5, 2}, {6, 1},
                                       {31, 1}, {33, 2}, {65, 2}, {67, 2}, {44, 1}};
  for (auto [tag, kind] : kinds) EXPECT_EQ(Arm_eabi_attributes::attribute_arg_type(tag), kind) << tag;
}

TEST(ArmAttributes, EabiVersionsAndHeader) {
  set_up();
  struct Flags_case {
    uint32_t in, out;
    const char* message;
  };
  // The EABI version is the top byte of e_flags. Version 4 mixes with 5, version 0 is accepted,
  // and 0x200 in the lower bits is no version difference; 2 against 5 is refused.
  const Flags_case cases[] = {
      {0x04000000, 0x05000000, ""},
      {0x05000200, 0x05000000, ""},
      {0x00000000, 0x05000000, ""},
      {0x02000000, 0x05000000,
       "vantor_test: error: Source object b.o has EABI version 2 but output has EABI version 5.\n"},
  };
  for (const Flags_case& c : cases) {
    testing::internal::CaptureStderr();
    Arm_eabi_attributes::merge_processor_specific_flags("b.o", c.in, c.out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << std::hex << c.in;
  }

  // A hard-float executable of version 5 gets the hard-float bit, a
  // relocatable output neither float bit; OS/ABI is ARM only for version 0.
  std::unique_ptr<Attributes_section_data> merged;
  Arm_eabi_attributes m(&merged);
  // The float bit comes from the merged attributes, so a hard-float input has to be merged before
  // any header is adjusted.
  auto a = make_attrs({{elf::Tag_ABI_VFP_args, 1}});
  m.merge_object_attributes("a.o", a.get());
  struct Header_case {
    uint16_t type;
    uint32_t flags, want;
    unsigned char osabi;
  };
  // All rows share the hard-float attribute, so the differences come from type and version alone:
  // 0x400 is added for the version 5 executable, but not for the relocatable file nor for version
  // 0.
  const Header_case headers[] = {
      {elf::ET_EXEC, 0x05000000, 0x05000400, 0},
      {elf::ET_REL, 0x05000000, 0x05000000, 0},
      {elf::ET_EXEC, 0, 0, elf::ELFOSABI_ARM},
  };
  for (const Header_case& h : headers) {
    // 52 bytes is the size of a 32-bit ELF header, with e_type at offset 16 and e_flags at 36. The
    // ABI version starts as 3 so that its reset to 0 can be seen.
    unsigned char header[52] = {};
    header[elf::EI_ABIVERSION] = 3;
    elf::Little::w16(header + 16, h.type);
    uint32_t flags = h.flags;
    // The flags come back twice, through the pointer and in the header. The header's own field
    // starts at zero, so reading it back shows that the call stored it.
    m.adjust_elf_header<false>(header, 52, &flags);
    EXPECT_EQ(flags, h.want);
    EXPECT_EQ(elf::Little::r32(header + 36), h.want);
    EXPECT_EQ(header[elf::EI_OSABI], h.osabi);
    EXPECT_EQ(header[elf::EI_ABIVERSION], 0);
  }
}

// Objects for different processors and float conventions, compiled by the
// outside compiler: their sections merge, the merged section is written and
// read back, and a float-convention mismatch is reported.
TEST(ArmAttributes, RealObjectsMergeAndReadBack) {
  set_up();
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const char* src = "int f(int x) { return x * 3; }\n";
  // The bytes are local to the lambda, so the returned object must not keep pointers into them.
  // EXPECT is used because ASSERT returns without a value and cannot stand in a lambda that
  // returns one; an absent section therefore continues as an empty one.
  auto section_of = [&](const std::string& path) {
    harness::Mini_elf e = harness::Mini_elf::load(path);
    const harness::Elf_section* s = e.section(".ARM.attributes");
    EXPECT_NE(s, nullptr) << path;
    std::string bytes = s == nullptr ? std::string() : s->data;
    return std::make_unique<Attributes_section_data>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  std::string v4t = harness::compile(dir, "v4t.c", src, harness::Target::armv4t);
  std::string v7 = harness::compile(dir, "v7.c", src, harness::Target::arm, {"-mfpu=vfpv3-d16"});
  std::string neon = harness::compile(dir, "neon.c", src, harness::Target::arm, {"-mfpu=neon-vfpv4"});
  ASSERT_FALSE(v4t.empty() || v7.empty() || neon.empty());

  std::unique_ptr<Attributes_section_data> merged;
  Arm_eabi_attributes m(&merged);
  auto a = section_of(v7);
  auto b = section_of(neon);
  m.merge_object_attributes("v7.o", a.get());
  EXPECT_EQ(merge_messages(&m, *b), "");
  EXPECT_EQ(tag_of(m, elf::Tag_CPU_arch), 10u);
  // The v7 object has FP value 4 (VFPv3 with 16 registers) and the NEON one 5, which covers it, so
  // 5 is kept without a message.
  EXPECT_EQ(tag_of(m, elf::Tag_FP_arch), 5u);  // VFPv4 with 32 registers
  EXPECT_EQ(tag_of(m, elf::Tag_ABI_VFP_args), 1u);

  std::vector<unsigned char> bytes;
  m.attributes_section_data()->encode(&bytes);
  // encoded_size() and encode() must agree, because space laid out from the first is filled by the
  // second.
  ASSERT_EQ(bytes.size(), m.attributes_section_data()->encoded_size());
  Attributes_section_data back(bytes.data(), bytes.size());
  const auto& got = back.vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  const auto& want = m.attributes_section_data()->vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  // Real attributes start at 4; tags 1 to 3 mark file, section and symbol scope in the encoding.
  for (int tag = 4; tag < Vendor_object_attributes::fixed_tags; ++tag)
    EXPECT_TRUE(got.find_attribute(tag)->same_as(*want.find_attribute(tag))) << tag;

  // The soft-float v4T object cannot join hard-float code.
  auto c = section_of(v4t);
  std::string msgs = merge_messages(&m, *c);
  EXPECT_EQ(msgs, "vantor_test: error: b.o uses VFP register arguments, output does not\n");
  // Architecture 10 already includes v4T, so the merge that reported the float mismatch leaves it
  // unchanged.
  EXPECT_EQ(tag_of(m, elf::Tag_CPU_arch), 10u);
}

}  // namespace
}  // namespace vantor
