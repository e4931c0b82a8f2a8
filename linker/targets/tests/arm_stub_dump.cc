// The linker with an observer of the first phase that gives the output
// sections addresses (their --section-start or the next free one), runs the
// first relaxation pass of the ARM back end on the objects read, and
// prints the stub tables it makes, then stops.
#include "arm_dump_tool.h"
#include "arm_relax.h"
#include "stringpool.h"

namespace {

template <bool big>
void dump(vantor::Input_object_list* objects, vantor::Global_symbol_table* symtab,
          vantor::Output_layout* layout) {
  using namespace vantor;
  Dump_task task;
  auto* target = static_cast<Target_arm<big>*>(&parameters->target());
  for (Relobj* o : objects->relobjs()) o->input_file()->file().lock(&task);
  String_intern_pool pool, dynpool;
  for (Relobj* o : objects->relobjs()) o->do_count_local_symbols(&pool, &dynpool);
  uint64_t next = 0x8000;
  for (Output_section* os : layout->section_list()) {
    if ((os->flags() & elf::SHF_ALLOC) == 0) {
      os->set_address(0);
      continue;
    }
    uint64_t a = os->addralign() == 0 ? 1 : os->addralign();
    uint64_t address = os->has_start_address() ? os->start_address() : (next + a - 1) / a * a;
    os->set_address(address);
    os->set_file_offset(address);
    if (!os->has_start_address()) next = address + os->current_data_size();
  }
  unsigned index = 1;
  for (Relobj* o : objects->relobjs()) index = o->do_finalize_local_symbols(index, 0, nullptr);
  create_stub_groups<big>(target, layout);
  for (int pass = 1; pass <= 2; ++pass) {
    for (Relobj* o : objects->relobjs())
      scan_sections_for_stubs<big>(target, static_cast<Arm_relobj<big>*>(o), symtab);
    for (Stub_table<big>* t : target->stub_tables()) t->refresh_size_and_alignment();
    place_stub_tables<big>(target);
  }
  for (Stub_table<big>* t : target->stub_tables()) {
    t->finalize_stubs(nullptr);
    const Arm_input_section<big>* owner = t->owner_section();
    uint64_t end = owner->address() + owner->original_size();
    uint64_t a = t->addralign();
    bool placed = t->address() == (end + a - 1) / a * a;
    printf("table after %s(%s)%s, %llu bytes\n", owner->object()->name().c_str(),
           owner->object()->do_section_name(owner->shndx()).c_str(), placed ? "" : " misplaced",
           static_cast<unsigned long long>(t->last_pass_size()));
    for (const Stub* s : t->stubs_in_order()) {
      printf("  +%lld kind %d", static_cast<long long>(s->offset()), s->stub_template()->kind());
      if (const auto* r = dynamic_cast<const Reloc_stub*>(s)) printf(" to 0x%x", r->destination_address());
      printf("\n");
    }
  }
  for (Relobj* o : objects->relobjs()) o->input_file()->file().unlock_file(&task);
  fflush(stdout);
  link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
}

}  // namespace

#include "arm_dump_main.h"
