// Times the stub machinery of a link with many stubs: N branches, each to
// its own far function, spread over stub tables of 4 MB groups; the stubs
// are found, placed, sized, written and relocated as a link does.
// Usage: arm_stub_bench [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "arm.h"
#include "arm_stubs.h"
#include "cmdline.h"
#include "diagnostics.h"
#include "object.h"
#include "parameters.h"
#include "reloc.h"
#include "target_select.h"

using namespace vantor;

int main(int argc, char** argv) {
  // atoi gives 0 for an argument that isn't a number, and the bench then times a run with no
  // branches.
  const unsigned n = argc > 1 ? static_cast<unsigned>(atoi(argv[1])) : 200000;
  // The global parameters keep pointers to this object and to the options below, so both are
  // static and last to the end of the program.
  static Diagnostics diagnostics("arm_stub_bench");
  params_set_errors(&diagnostics);
  static Argv_processor command_line;
  // Nothing is linked; the arguments only give the options parser a complete command line.
  const char* args[] = {"-o", "/dev/null/out", "x.o"};
  command_line.process(3, args);
  params_set_options(&command_line.options());
  Target* target = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0);
  params_set_target(target);
  // The sizes are those of a 32-bit ELF header and section header. The object has no input file
  // behind it and serves to tell the keys of local symbols apart.
  elf::Ehdr ehdr{};
  ehdr.e_ehsize = 52;
  ehdr.e_shentsize = 40;
  Sized_relobj_file<32, false> object("bench.o", nullptr, 0, ehdr);

  auto start = std::chrono::steady_clock::now();
  const unsigned tables_count = 64;
  std::vector<std::unique_ptr<Stub_table<false>>> tables;
  for (unsigned t = 0; t < tables_count; ++t) tables.push_back(std::make_unique<Stub_table<false>>(nullptr));
  const Arm_stub_settings v7{true, true, false, false};
  const Stub_catalog& catalog = Stub_catalog::instance();
  // Three passes, as relaxation meets every branch again.
  for (int pass = 0; pass < 3; ++pass) {
    // Place and destination start about 1 GB apart, and for the default N they stay far beyond the
    // 32 MB reach of an ARM branch, so the branches all need stubs.
    for (unsigned i = 0; i < n; ++i) {
      uint32_t place = 0x8000 + i * 16;
      uint32_t destination = 0x40000000 + i * 64;
      bool thumb = (i & 1) != 0;
      unsigned r_type = thumb ? elf::R_ARM_THM_CALL : elf::R_ARM_CALL;
      Stub_kind kind = Reloc_stub::select_kind(r_type, place, destination, thumb, v7);
      if (kind == stub_none) continue;
      Stub_table<false>& table = *tables[i % tables_count];
      // The index i + 1 makes each key different, so the first pass creates the stubs and the
      // later two find them again. The addend is the usual pc bias, -4 in Thumb and -8 in ARM
      // state.
      auto key = Reloc_stub::Key::for_local(kind, &object, i + 1, thumb ? -4 : -8);
      Reloc_stub* stub = table.lookup_reloc_stub(key);
      if (stub == nullptr) {
        stub = catalog.make_reloc_stub(kind);
        table.add_reloc_stub(stub, key);
      }
      stub->set_destination_address(destination | (thumb ? 1 : 0));
    }
    for (auto& t : tables) t->refresh_size_and_alignment();
  }
  auto scanned = std::chrono::steady_clock::now();
  Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  uint64_t bytes = 0, address = 0x8000;
  for (auto& t : tables) {
    // Offsets must be final before the size is used, and the address and the written words must be
    // there before relocation, which patches the view in place.
    t->finalize_stubs(nullptr);
    t->set_address_and_offset(address, 0);
    t->set_data_size(t->last_pass_size());
    std::vector<unsigned char> view(t->last_pass_size());
    t->write_view(view.data(), view.size());
    Relocation_context<32, false> context;
    context.object = &object;
    t->relocate_stubs(static_cast<Target_arm<false>*>(target), &context, &text, view.data(),
                      static_cast<uint32_t>(address), view.size());
    bytes += view.size();
    // The tables are laid end to end, each starting where the one before it ended.
    address += view.size();
  }
  auto done = std::chrono::steady_clock::now();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  printf("%u branches, %llu stub bytes: scan %.1f ms (3 passes), write and relocate %.1f ms\n", n,
         static_cast<unsigned long long>(bytes), ms(start, scanned), ms(scanned, done));
  return diagnostics.error_count() == 0 ? 0 : 1;
}
