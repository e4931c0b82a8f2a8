// Relocation sections the linker fills itself: each kind of record as
// stored, the order of a sorted dynamic section, the GOT's relocated
// entries, and the checks that stop a link.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "got.h"
#include "outfile.h"
#include "output_reloc.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// One record read back from the image. The fields are 64 bits wide so that 32-bit and 64-bit
// sections compare through the same type; for a REL section the addend is set to 0.
struct Entry {
  uint64_t offset;
  uint64_t info;
  uint64_t addend;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << std::hex << "{0x" << e.offset << ", 0x" << e.info << ", 0x" << e.addend << "}";
}

// Gives the tests fixed numbers to predict records from: gsym has value 0x1234 and dynsym index 5,
// other has index 3, place starts at 0x2000, and section sits at 0x3000 with dynsym index 2. A
// 32-bit info word is the index shifted left by 8 plus the type, so gsym with type 21 gives 0x515.
class Output_reloc_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* argv[] = {"-o", "x"};
    register_test_options(2, argv);
    Target* t = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0);
    ASSERT_NE(t, nullptr);
    params_set_target(t);
    params_set_doing_static_link(false);
    gsym = symtab.define_as_constant("gsym", nullptr, DEFINED_PREDEFINED, 0x1234, 4,
                                     elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                     false, false);
    other = symtab.define_as_constant("other", nullptr, DEFINED_PREDEFINED, 0x10, 4,
                                      elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                      false, false);
    ASSERT_NE(gsym, nullptr);
    ASSERT_NE(other, nullptr);
    // The indexes are set by hand because no dynamic symbol table is laid out here. They run
    // against the order of definition, so sorting by index cannot be mistaken for keeping that
    // order.
    gsym->set_dynsym_index(5);
    other->set_dynsym_index(3);
    place.set_address_and_offset(0x2000, 0);
    section.set_address(0x3000);
    section.set_dynsym_index(2);
  }

  // Writes the section into an image and reads every entry back.
  template <int sh_type, int size, bool big>
  std::vector<Entry> entries(Output_data_reloc_base<sh_type, true, size, big>* rel) {
    // Fixing the address closes the section to further records, so everything must be added before
    // this helper is called. Offset 0 puts record n at byte n * rec_size of the image.
    rel->set_address_and_offset(0, 0);
    Output_image_file image(rel->data_size() + 1);
    // Writing also empties the record list, so a section can be read back this way only once.
    rel->write(&image);
    std::vector<Entry> out;
    const unsigned each = Output_data_reloc_base<sh_type, true, size, big>::rec_size;
    using E = elf::Endian<big>;
    for (uint64_t at = 0; at < rel->data_size(); at += each) {
      const unsigned char* p = image.image() + at;
      // A REL record ends after its info word. Its addend is not read, because those bytes belong
      // to the next record.
      if (size == 32)
        out.push_back({E::r32(p), E::r32(p + 4), sh_type == elf::SHT_RELA ? E::r32(p + 8) : 0});
      else
        out.push_back({E::r64(p), E::r64(p + 8), sh_type == elf::SHT_RELA ? E::r64(p + 16) : 0});
    }
    return out;
  }

  // Every kind of record in a 32-bit RELA section, as stored.
  template <bool big>
  void check_rela_kinds() {
    // Passing false keeps the records in the order they were added, which is the order of the
    // expected table.
    Output_data_reloc<elf::SHT_RELA, true, 32, big> rel(false);
    rel.add_for_global(gsym, 21, &place, 4, 8);
    rel.add_global_symbolless(gsym, 2, &place, 8, 8);
    rel.add_relative_for_global(gsym, 23, &place, 12, 1, false);
    rel.add_for_output_section(&section, 2, &place, 0, 0x10);
    rel.add_relative_for_output_section(&section, 23, &place, 4, 0x10);
    // With no place given, the offset is itself the address. The type 0x1ff needs nine bits and
    // only the low eight are stored, giving 0xff.
    rel.add_without_symbol(0x1ff, nullptr, 0x8000, 0xfffffffc);
    rel.add_relative_without_symbol(23, &place, 8, 0x40);
    rel.add_global_generic(gsym, 22, &place, 0, 0xfffffffffffffff8ULL);
    EXPECT_EQ(rel.current_data_size(), 8u * 12);
    // Only the add_relative calls count. The symbolless record also has index 0 but is not a
    // relative one.
    EXPECT_EQ(rel.relative_reloc_count(), 3u);
    const Entry want[] = {
        {0x2004, (5u << 8) | 21, 8},          // index and addend kept
        {0x2008, 2, 0x1234 + 8},              // symbolless: value plus addend
        {0x200c, 23, 0x1235},                 // relative: no index
        {0x2000, (2u << 8) | 2, 0x10},        // the section's own symbol
        {0x2004, 23, 0x3010},                 // relative: section address plus addend
        {0x8000, 0xff, 0xfffffffc},           // absolute place; one type byte survives
        {0x2008, 23, 0x40},
        {0x2000, (5u << 8) | 22, 0xfffffff8}, // a negative generic addend fits
    };
    EXPECT_EQ(entries(&rel), std::vector<Entry>(std::begin(want), std::end(want)));
    EXPECT_TRUE(rel.records().empty());  // freed once written
  }

  Global_symbol_table symtab;
  Global_symbol* gsym = nullptr;
  Global_symbol* other = nullptr;
  Output_data_space place{16, 4, "** place"};
  Output_section section{".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE};
};

TEST_F(Output_reloc_test, RecordKindsAsStored) {
  check_rela_kinds<false>();
  check_rela_kinds<true>();
}

TEST_F(Output_reloc_test, SortedDynamicSection) {
  // Passing true sorts the records when they are written. They are added out of order on purpose,
  // and a 64-bit info word holds the symbol index above bit 32.
  Output_data_reloc<elf::SHT_REL, true, 64, false> rel(true);
  rel.add_for_global(gsym, 1026, &place, 8);
  rel.add_for_global(other, 1025, &place, 12);
  rel.add_relative_without_symbol(1027, &place, 0xc);
  rel.add_for_global(gsym, 1025, &place, 8);
  rel.add_relative_without_symbol(1027, nullptr, 0x80000000);
  rel.add_relative_for_global(gsym, 1027, &place, 4);
  EXPECT_EQ(rel.current_data_size(), 6u * 16);
  const Entry want[] = {
      {0x2004, 1027, 0}, {0x200c, 1027, 0}, {0x80000000, 1027, 0},  // relative by address
      {0x200c, (3ull << 32) | 1025, 0},                               // then symbol index
      {0x2008, (5ull << 32) | 1025, 0}, {0x2008, (5ull << 32) | 1026, 0},  // then type
  };
  // The symbol index outranks the address: other at 0x200c comes before gsym at 0x2008. The two
  // gsym records share an address, so the type decides, and 1025 comes first although 1026 was
  // added first.
  EXPECT_EQ(entries(&rel), std::vector<Entry>(std::begin(want), std::end(want)));
}

TEST_F(Output_reloc_test, MarksMadeWhenBuilt) {
  Global_symbol* quiet = symtab.define_as_constant("quiet", nullptr, DEFINED_PREDEFINED, 1, 0,
                                                   elf::STT_OBJECT, elf::STB_GLOBAL,
                                                   elf::STV_DEFAULT, 0, false, false);
  Output_data_reloc<elf::SHT_REL, true, 32, false> dynamic(true);
  // A place of its own, so the mark tested below can only come from the one record added against
  // it.
  Output_data_space untouched(4, 4, "** other");
  dynamic.add_global_symbolless(quiet, 2, &untouched, 0);
  EXPECT_FALSE(quiet->needs_dynamic_entry());  // symbolless: no .dynsym entry needed
  EXPECT_TRUE(untouched.has_dynamic_relocations());
  dynamic.add_for_global(quiet, 2, &place, 0);
  EXPECT_TRUE(quiet->needs_dynamic_entry());
  Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  dynamic.add_for_output_section(&text, 2, &place, 0);
  EXPECT_TRUE(text.needs_dynsym_index());
  EXPECT_FALSE(text.needs_symtab_index());
  // A static relocation section asks for the .symtab index instead.
  Output_data_reloc<elf::SHT_RELA, false, 32, false> plain(false);
  Output_section data(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  plain.add_for_output_section(&data, 2, &place, 0, 0);
  EXPECT_TRUE(data.needs_symtab_index());
  EXPECT_FALSE(data.needs_dynsym_index());
  // The relocation section's header: entry size and the table it links to.
  Output_section reldyn(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC);
  reldyn.add_output_section_data(&dynamic);
  EXPECT_EQ(reldyn.entsize(), 8u);
  EXPECT_TRUE(reldyn.should_link_to_dynsym());
  Output_section rela(".rela.text", elf::SHT_RELA, 0);
  rela.add_output_section_data(&plain);
  EXPECT_EQ(rela.entsize(), 12u);
  EXPECT_TRUE(rela.should_link_to_symtab());
}

TEST_F(Output_reloc_test, GotEntriesWithRelocations) {
  Output_data_got<32, false> got;
  Output_data_reloc<elf::SHT_REL, true, 32, false> rel(false);
  got.add_constant(0);
  got.add_entry_for_global_with_reloc(gsym, 0, &rel, 21);
  got.add_entry_for_global_with_reloc(gsym, 0, &rel, 21);  // one entry per key
  // A second type of 0 reserves the slot without a relocation: gsym's pair takes offsets 8 and 12,
  // but no record is expected at 0x500c.
  got.add_pair_for_global_with_relocs(gsym, 1, &rel, 17, 0);
  got.add_pair_for_global_with_relocs(other, 1, &rel, 17, 18);
  EXPECT_EQ(gsym->got_offset(0), 4u);
  EXPECT_EQ(gsym->got_offset(1), 8u);
  EXPECT_EQ(other->got_offset(1), 16u);
  EXPECT_EQ(got.num_entries(), 6u);
  // The address is set after the records were added, so they must look up the GOT's address when
  // written: offset 4 becomes 0x5004.
  got.set_address_and_offset(0x5000, 0);
  EXPECT_TRUE(got.has_dynamic_relocations());
  const Entry want[] = {{0x5004, (5u << 8) | 21, 0}, {0x5008, (5u << 8) | 17, 0},
                        {0x5010, (3u << 8) | 17, 0}, {0x5014, (3u << 8) | 18, 0}};
  EXPECT_EQ(entries(&rel), std::vector<Entry>(std::begin(want), std::end(want)));
}

TEST_F(Output_reloc_test, BrokenUseIsAnInternalError) {
  // Each death test runs its statement in a child process, so the failing calls leave the parent's
  // section unchanged.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Output_data_reloc<elf::SHT_REL, true, 32, false> rel(false);
  // A REL record has no field for an addend, so the nonzero addend 4 is refused.
  EXPECT_EXIT(rel.add_global_generic(gsym, 2, &place, 0, 4), ::testing::ExitedWithCode(1),
              "internal error in add_global_generic");
  EXPECT_EXIT(rel.add_without_symbol(0x10000000, &place, 0), ::testing::ExitedWithCode(1),
              "internal error in Output_reloc");
  // The largest type accepted is 0x0fffffff, which is 28 bits; one more is refused above.
  rel.add_without_symbol(0x0fffffff, &place, 0);
  // The offset 0x100000000 needs 33 bits and cannot be narrowed to a 32-bit address.
  EXPECT_EXIT(rel.add_global_generic(gsym, 2, &place, 0x100000000ULL, 0),
              ::testing::ExitedWithCode(1), "internal error in convert_types");
  // Once the address is set the size is final, so adding even a valid record must stop the link.
  rel.set_address_and_offset(0, 0);
  EXPECT_EXIT(rel.add_without_symbol(2, &place, 0), ::testing::ExitedWithCode(1),
              "internal error in set_current_data_size_for_child");
}

}  // namespace
}  // namespace vantor
