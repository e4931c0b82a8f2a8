// Arbitrary bytes read as an ARM relocatable object, then every merged
// section, every .eh_frame and every relocation section goes through the
// section passes: the readers must stay inside the data and never trip an
// internal check.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cmdline.h"
#include "diagnostics.h"
#include "ehframe.h"
#include "dirsearch.h"
#include "drelm_index.h"
#include "dwarf_reader.h"
#include "dump_observer.h"
#include "fuzz_setup.h"
#include "merge.h"
#include "object.h"
#include "parameters.h"
#include "reloc.h"
#include "target_select.h"

using namespace vantor;

namespace {

// Expects an object read without errors whose file is still locked. Most results are ignored,
// because the aim is to run the code over odd data, not to check answers.
void run_passes(Sized_relobj_file<32, false>* o) {
  {
    // The inner block releases the set's views before the other passes start.
    Reloc_section_set set;
    o->do_read_relocs(&set);
  }
  // Owns the merged data until the function returns, so it outlives the offset lookups near the
  // end.
  std::vector<std::unique_ptr<Output_merge_base>> merged;
  Eh_frame frames(32, false);
  Eh_frame_hdr hdr(nullptr, &frames, 32, false);
  frames.attach_header(&hdr);
  uint64_t nsyms = 0, nnames = 0;
  const unsigned char* syms = nullptr;
  const unsigned char* names = nullptr;
  if (o->symtab_shndx() != 0 && o->symtab_shndx() < o->shnum()) {
    syms = o->section_bytes(o->symtab_shndx(), &nsyms, true);
    unsigned link = o->do_section_header(o->symtab_shndx()).sh_link;
    // sh_link comes from the input and can be any number, so it is checked before use. The length
    // goes back to 0 when there are no names, so a null pointer is never passed with a nonzero
    // size.
    if (link < o->shnum()) names = o->section_bytes(link, &nnames, true);
    if (names == nullptr) nnames = 0;
  }
  for (unsigned i = 1; i < o->shnum(); ++i) {
    elf::Shdr h = o->do_section_header(i);
    if (h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) {
      Reloc_tracker<32, false> t;
      if (t.initialize(o, i, h.sh_type)) {
        t.upcoming_symbol();
        t.upcoming_addend();
        t.skip_below(INT64_MAX);
      }
      continue;
    }
    // The layout has already taken this section, so it is not added to a second merge.
    if (o->merge_output_data(i) != nullptr) continue;
    // The cap of 1 MiB on the section size bounds the work spent on one input.
    if ((h.sh_flags & elf::SHF_MERGE) != 0 && h.sh_size != 0 && h.sh_size < (1u << 20)) {
      Output_merge_base* d =
          make_merge_data((h.sh_flags & elf::SHF_STRINGS) != 0, h.sh_entsize, h.sh_addralign);
      // Entry size and alignment are taken raw from the header, so no merge may exist for them;
      // alignments above 64 are dropped too. Deleting null is harmless.
      if (d == nullptr || d->addralign() > 64) {
        delete d;
        continue;
      }
      merged.emplace_back(d);
      d->add_input_section(o, i);
    } else if (o->do_section_name(i) == ".eh_frame") {
      unsigned rel = 0, type = 0;
      for (unsigned j = 1; j < o->shnum(); ++j) {
        elf::Shdr r = o->do_section_header(j);
        if ((r.sh_type == elf::SHT_REL || r.sh_type == elf::SHT_RELA) && r.sh_info == i) {
          rel = j;
          type = r.sh_type;
        }
      }
      frames.read_input_section<32, false>(o, syms, nsyms, names, nnames, i, rel, type);
    }
  }
  uint64_t address = 0x10000;
  for (auto& d : merged) {
    d->set_address_and_offset(address, 0);
    // The extra byte keeps data() from being null when the section is empty.
    std::vector<unsigned char> out(d->data_size() + 1);
    d->write_to_buffer(out.data());
    // Each section starts 0x1000 past the end of the one before: with a size of 0x20 the second
    // lies at 0x11020.
    address += d->data_size() + 0x1000;
  }
  frames.set_address_and_offset(0x2000, 0);
  std::vector<unsigned char> out(frames.data_size() + 1);
  frames.write_to_buffer(out.data());
  hdr.set_address_and_offset(0x1000, 0);
  std::vector<unsigned char> table(hdr.data_size());
  // The frame size is passed as data_size(), because out is one byte longer than the frame data.
  hdr.build(0x2000, out.data(), frames.data_size(), 0x1000, table.data());
  o->sort_merge_maps();
  for (unsigned i = 1; i < o->shnum(); ++i) {
    int64_t q;
    // Starts at -1 to try an offset before the section, and also asks about sections that were
    // never merged.
    for (int64_t at = -1; at < 64; ++at) o->find_merge_output_offset(i, at, &q);
  }
  // The DWARF readers: the line tables, and the units the debugger index
  // reads.
  Sized_dwarf_line_info<32, false> lines(o);
  std::vector<std::string> other;
  for (unsigned i = 0; i < o->shnum() && i < 16; ++i)
    for (int64_t at : {int64_t{0}, int64_t{2}, int64_t{8}, int64_t{64}}) lines.do_brenn(i, at, &other);
  Drelm_index index;
  for (unsigned i = 1; i < o->shnum(); ++i) {
    std::string name = o->do_section_name(i);
    if (name == ".debug_info" || name == ".debug_types")
      index.read_debug_info_section(name == ".debug_types", o, i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the setup runs once per process and later inputs share its settings.
  static Script_settings* settings = set_up_fuzz_link("passes_fuzz");
  // 52 bytes is the size of a 32-bit ELF header, so every byte patched below lies inside the data.
  if (size < 52) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  // The identification, type and machine are forced so that inputs get past the header checks and
  // reach the passes. They also make the cast to a 32-bit little-endian object below fit. The
  // machine is stored low byte first.
  bytes[0] = elf::ELFMAG0, bytes[1] = elf::ELFMAG1, bytes[2] = elf::ELFMAG2;
  bytes[3] = elf::ELFMAG3, bytes[elf::EI_CLASS] = elf::ELFCLASS32;
  bytes[elf::EI_DATA] = elf::ELFDATA2LSB;
  bytes[16] = elf::ET_REL, bytes[17] = 0;
  bytes[18] = elf::EM_ARM & 0xff, bytes[19] = elf::EM_ARM >> 8;
  Dump_task task;
  Global_symbol_table symtab;
  Output_layout layout(settings);
  Input_object_list objects;
  auto* input = new Input_file(&task, "fuzz.o", bytes.data(), bytes.size());
  const unsigned char* head;
  uint64_t count;
  // The error count carries over from earlier inputs in the same process, so it is compared with
  // its value here rather than with 0.
  int errors = parameters->errors()->error_count();
  if (probe_elf_header(input, 0, &head, &count)) {
    Object* object = make_elf_object("fuzz.o", input, 0, head, count, nullptr);
    if (object != nullptr) {
      Read_symbols_result rd;
      object->do_read_symbols(&rd);
      // On success the list keeps the object, and the loop at the end deletes it; on refusal it is
      // deleted here.
      if (objects.add_object(object)) {
        object->do_layout(&symtab, &layout, &rd);
        // The passes see only objects that were read without errors.
        if (object->as_relobj() != nullptr && parameters->errors()->error_count() == errors)
          run_passes(static_cast<Sized_relobj_file<32, false>*>(object));
      } else {
        delete object;
      }
    }
  }
  // The file is unlocked first, then the objects go, and last the input they were read from.
  input->file().unlock_file(&task);
  for (Relobj* o : objects.relobjs()) delete o;
  delete input;
  return 0;
}
