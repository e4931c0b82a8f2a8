// Arbitrary bytes read as a relocatable object, an archive or an attributes
// section: every reader must stay inside the data and never trip an
// internal check.  A machine no back end knows is rightly a fatal error, so
// the fuzzer registers one target for every other machine.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "attributes.h"
#include "cmdline.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "dynobj.h"
#include "fuzz_setup.h"
#include "null_target.h"
#include "object.h"
#include "parameters.h"
#include "target.h"
#include "target_select.h"
#include "workqueue.h"

using namespace vantor;

namespace {

class Fuzz_task : public Task {
 public:
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue*) override {}
  std::string task_label() override { return "fuzz"; }
};

// Every machine the ARM back end does not take, in each size and byte order: inputs of another
// machine are then "incompatible" errors, not the fatal unknown machine.
template <int size, bool big>
class Other_machines : public Target_selector {
 public:
  Other_machines() : Target_selector(0, size, big, nullptr, nullptr) {}

 protected:
  Target* do_match_machine(Input_file*, uint64_t, int machine, int, int) override {
    return machine == elf::EM_ARM && size == 32 ? nullptr : target_instance();
  }
  Target* do_create_target() override {
    static constexpr Target_description description = {
        .address_size = size, .big_endian = big, .elf_machine = 0,
        .makes_own_symbols = false, .resolves_symbols = false, .fills_code_gaps = false,
        .stack_executable_by_default = false, .icf_inlines_merge_sections = false,
        .wrap_prefix_char = 0, .default_interpreter = nullptr, .default_text_address = 0,
        .default_max_page_size = 0x1000, .default_common_page_size = 0x1000,
        .separate_code_segment = false, .default_rodata_gap = 0, .small_common_index = 0,
        .large_common_index = 0, .small_common_flags = 0, .large_common_flags = 0,
        .attributes_section_name = nullptr, .attributes_vendor_name = nullptr,
        .default_entry_symbol = "_start", .hash_word_bits = 32};
    struct Other : Null_relocs_target<size, big> {
      Other() : Null_relocs_target<size, big>(&description) {}
    };
    return new Other;
  }
};
Other_machines<32, false> other_32_little;
Other_machines<32, true> other_32_big;
Other_machines<64, false> other_64_little;
Other_machines<64, true> other_64_big;

template <int size, bool big>
void count_locals(Object* object, Output_layout* layout) {
  // Local values are read once the sections are laid out, as in a link:
  // each output section at address 0, with its data (merged pieces among
  // them) placed in it, and in section 0.
  for (Output_section* os : layout->section_list()) {
    if (!os->is_address_valid()) os->set_address_and_offset(0, 0);
    if (!os->has_out_shndx()) os->set_out_shndx(0);
  }
  auto* o = static_cast<Sized_relobj_file<size, big>*>(object);
  String_intern_pool pool, dynpool;
  o->do_count_local_symbols(&pool, &dynpool);
  pool.assign_offsets();
  dynpool.assign_offsets();
  o->do_finalize_local_symbols(1, 0, nullptr);
  Output_image_file image(uint64_t{o->output_local_symbol_count()} * elf::Sizes<size>::sym + 1);
  Output_symtab_xindex x, dx;
  o->write_local_symbols(&image, &pool, &dynpool, &x, &dx, 0);
}

void read_object(Input_file* input, Global_symbol_table* symtab, Output_layout* layout,
                 Input_object_list* objects, Task* task) {
  const unsigned char* bytes;
  uint64_t count;
  if (!probe_elf_header(input, 0, &bytes, &count)) return;
  Object* object = make_elf_object("fuzz.o", input, 0, bytes, count, nullptr);
  if (object == nullptr) return;
  Read_symbols_result rd;
  object->do_read_symbols(&rd);
  // Sections that cannot all be placed in a 32-bit address space are
  // rightly a fatal error, which ends the process; the fuzzer does not ask
  // for those.  Sizes and alignments added up bound every order of placing.
  if (object->elfsize() == 32 && !object->is_dynamic()) {
    uint64_t total = 0;
    const Compressed_section_table* table = object->compressed_sections();
    for (unsigned i = 1; i < object->shnum(); ++i) {
      elf::Shdr h = object->do_section_header(i);
      total += uint64_t{static_cast<uint32_t>(h.sh_size)} + static_cast<uint32_t>(h.sh_addralign);
      if (table != nullptr && table->count(i) != 0)
        total += std::min<uint64_t>(table->at(i).size, 1ull << 32) +
                 std::min<uint64_t>(table->at(i).addralign, 1ull << 32);
    }
    if (total >= (uint64_t{1} << 32)) {
      delete object;
      return;
    }
  }
  if (objects->add_object(object)) {
    object->do_layout(symtab, layout, &rd);
    object->do_add_symbols(symtab, &rd, layout);
    // Only relocatable objects have local symbols to count and write.
    if (!object->is_dynamic()) switch ((object->elfsize() == 64 ? 2 : 0) + (object->is_big_endian() ? 1 : 0)) {
      case 0: count_locals<32, false>(object, layout); break;
      case 1: count_locals<32, true>(object, layout); break;
      case 2: count_locals<64, false>(object, layout); break;
      default: count_locals<64, true>(object, layout); break;
    }
    for (unsigned i = 1; i < object->shnum(); ++i) {
      // A section may rightly claim gigabytes once uncompressed; the fuzzer
      // does not ask for those.
      const Compressed_section_table* table = object->compressed_sections();
      if (table != nullptr && table->count(i) != 0 && table->at(i).size > (1u << 20)) continue;
      uint64_t n;
      bool is_new;
      const unsigned char* p = object->uncompressed_section_bytes(i, &n, &is_new);
      if (is_new) free(const_cast<unsigned char*>(p));
    }
    if (object->as_relobj() != nullptr && object->shnum() > 1) {
      describe_reloc_location(object->as_relobj(), 1u, 0);
    }
  }
  (void)task;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Script_settings* settings = set_up_fuzz_link("input_fuzz");
  if (size < 1) return 0;
  // The first byte picks the reader.
  std::vector<unsigned char> bytes(data + 1, data + size);
  Fuzz_task task;
  Global_symbol_table symtab;
  Output_layout layout(settings);
  Input_object_list objects;
  switch (data[0] % 3) {
    case 0: {
      // Mostly objects of the link's own target.
      if (bytes.size() >= 20 && data[0] % 2 == 0) {
        bytes[0] = elf::ELFMAG0, bytes[1] = elf::ELFMAG1, bytes[2] = elf::ELFMAG2;
        bytes[3] = elf::ELFMAG3, bytes[elf::EI_CLASS] = elf::ELFCLASS32;
        bytes[elf::EI_DATA] = elf::ELFDATA2LSB;
        bytes[18] = elf::EM_ARM & 0xff, bytes[19] = elf::EM_ARM >> 8;
      }
      auto* input = new Input_file(&task, "fuzz.o", bytes.data(), bytes.size());
      read_object(input, &symtab, &layout, &objects, &task);
      input->file().unlock_file(&task);
      for (Relobj* o : objects.relobjs()) delete o;
      for (Dynobj* o : objects.dynobjs()) delete o;
      delete input;
      break;
    }
    case 1: {
      std::string image = "!<arch>\n";
      image.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto* input = new Input_file(&task, "fuzz.a", reinterpret_cast<const unsigned char*>(image.data()), image.size());
      Archive archive("fuzz.a", input, false, nullptr, &task);
      archive.prepare();
      archive.members();
      archive.add_symbols(&symtab, &layout, &objects, nullptr);
      archive.include_every_member(&symtab, &layout, &objects, nullptr);
      input->file().unlock_file(&task);
      for (Relobj* o : objects.relobjs()) delete o;
      for (Dynobj* o : objects.dynobjs()) delete o;
      delete input;
      break;
    }
    default: {
      Attributes_section_data attributes(bytes.data(), bytes.size());
      std::vector<unsigned char> out;
      attributes.encode(&out);
      if (out.size() != attributes.encoded_size()) abort();
      break;
    }
  }
  return 0;
}
