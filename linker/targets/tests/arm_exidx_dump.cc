// The linker with an observer of the first phase that prints, for the
// objects read, their exidx records and the exception-index table the
// coverage fix-up makes of them, then stops.
#include "arm_dump_tool.h"
#include "arm_exidx.h"
#include "elf/byteorder.h"

namespace {

// Walks the loaded objects twice: first for the raw records, then through the plan computed for
// the output section. It never returns to the link, because link_exit ends the run.
template <bool big>
void dump(vantor::Input_object_list* objects, vantor::Global_symbol_table* symtab,
          vantor::Output_layout* layout) {
  using namespace vantor;
  Dump_task task;
  // The locks are held under this one task until both passes end, as section names and bytes are
  // read from the files throughout.
  for (Relobj* o : objects->relobjs()) o->input_file()->file().lock(&task);
  for (Relobj* base : objects->relobjs()) {
    auto* o = static_cast<Arm_relobj<big>*>(base);
    for (unsigned i = 1; i < o->shnum(); ++i) {
      const Exidx_input_record* r = o->exidx_record_at(i);
      // A record can also turn up under an index that is not its table's own, so this test prints
      // it once, at the table's index.
      if (r == nullptr || r->shndx != i) continue;
      printf("record %s %s -> %s%s\n", o->name().c_str(), o->do_section_name(i).c_str(),
             o->do_section_name(r->link).c_str(), r->has_errors ? " (errors)" : "");
    }
  }
  const Output_section* exidx = layout->output_section_by_name(".ARM.exidx");
  if (exidx != nullptr) {
    std::vector<Exidx_text_section> texts = exidx_text_order<big>(objects);
    Exidx_coverage_plan<big> plan = plan_exidx_output_section<big>(exidx, texts, symtab);
    for (const auto& piece : plan.pieces) {
      Relobj* o = piece.record->object;
      // The record here belongs to the covered text before the gap, so its link names the text
      // being closed.
      if (piece.kind == Exidx_table_piece<big>::cantunwind) {
        printf("cantunwind after %s\n", o->do_section_name(piece.record->link).c_str());
        continue;
      }
      uint64_t size = 0;
      const unsigned char* bytes = o->section_bytes(piece.record->shndx, &size, false);
      std::vector<unsigned char> kept(bytes, bytes + size);
      // Entries were removed from a merged table, so the merged contents replace the input bytes.
      if (piece.merged_section != nullptr) kept = piece.merged_section->contents();
      printf("%s %s:", piece.kind == Exidx_table_piece<big>::kept ? "table" : "merged",
             o->do_section_name(piece.record->shndx).c_str());
      // Prints the second word of each 8-byte entry: 16 bytes give the words at 4 and 12, and 12
      // bytes give just the one at 4.
      for (size_t i = 4; i + 4 <= kept.size(); i += 8) printf(" %08x", elf::Endian<big>::r32(&kept[i]));
      printf("\n");
    }
    for (const Exidx_input_record* r : plan.dropped)
      printf("dropped %s\n", r->object->do_section_name(r->shndx).c_str());
    // first_text is a table's record; the text itself is reached through its link.
    if (plan.first_text != nullptr)
      printf("link %s\n", plan.first_text->object->do_section_name(plan.first_text->link).c_str());
  }
  for (Relobj* o : objects->relobjs()) o->input_file()->file().unlock_file(&task);
  fflush(stdout);
  link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
}

}  // namespace

#include "arm_dump_main.h"
