// The linker with an observer of the first phase that gives the output
// sections addresses (their --section-start or the next free one), runs the
// first relaxation pass of the ARM back end on the objects read, and
// prints the stub tables it makes, then stops.
#include "arm_dump_tool.h"
#include "arm_relax.h"
#include "reloc.h"
#include "stringpool.h"

namespace {

// Relocates the branches of every section that has a stub table, the way
// the relocation pass does, and prints where each one goes.
template <bool big>
void relocate_branches(vantor::Target_arm<big>* target, vantor::Arm_relobj<big>* o,
                       vantor::Global_symbol_table* symtab) {
  using namespace vantor;
  using Ops = Arm_reloc_ops<big>;
  using E = elf::Endian<big>;
  Arm_branch_env env = target->branch_env();
  // Section 0 is the null section of an ELF file.
  for (unsigned r = 1; r < o->shnum(); ++r) {
    elf::Shdr rh = o->do_section_header(r);
    if (rh.sh_type != elf::SHT_REL) continue;
    unsigned t = o->elf_reader().adjust_section_index(rh.sh_info);
    // sh_info names the section the relocations apply to. It is checked against shnum before it is
    // used as an index, and sections without a stub table are passed over.
    Stub_table<big>* table = t < o->shnum() ? o->stub_table(t) : nullptr;
    if (table == nullptr) continue;
    uint64_t size = 0, rsize = 0;
    const unsigned char* bytes = o->section_bytes(t, &size, false);
    const unsigned char* relocs = o->section_bytes(r, &rsize, false);
    // The branches are patched in a copy, so the bytes of the input stay as they were read.
    std::vector<unsigned char> code(bytes, bytes + size);
    uint32_t base = static_cast<uint32_t>(o->output_section(t)->address() + o->output_section_offset(t));
    // A 32-bit REL record takes 8 bytes; a shorter rest at the end is not read.
    for (uint64_t p = 0; p + 8 <= rsize; p += 8) {
      elf::Rel rel = elf::Records<32, big>::rel(relocs + p, false);
      unsigned type = rel.r_type;
      if (type == elf::R_ARM_V4BX) {
        unsigned char* view = code.data() + rel.r_offset;
        uint32_t P = base + static_cast<uint32_t>(rel.r_offset);
        Ops::v4bx(view, o, t, P, env);
        uint32_t w = E::r32(view);
        printf("  %s +0x%llx %08x", o->do_section_name(t).c_str(),
               static_cast<unsigned long long>(rel.r_offset), w);
        // The mask leaves out the condition, so this matches B with each ordinary condition. An
        // ARM branch counts from its own address plus 8, and taking away the table's address turns
        // the target into an offset in the table.
        if ((w & 0x0f000000u) == 0x0a000000u)
          printf(" b to stub +%llu", static_cast<unsigned long long>(
                                         P + 8 + static_cast<uint32_t>(Ops::arm_branch_addend(view)) -
                                         table->address()));
        printf("\n");
        continue;
      }
      bool thumb_branch = type == elf::R_ARM_THM_CALL || type == elf::R_ARM_THM_JUMP24;
      if (!thumb_branch && type != elf::R_ARM_CALL && type != elf::R_ARM_JUMP24) continue;
      // Null for a local symbol, whose value is then taken from the object's own table.
      const Global_symbol* gsym = o->global_symbol(rel.r_sym);
      uint32_t value;
      bool thumb;
      if (gsym != nullptr) {
        Global_symbol_table::Final_value_status status;
        value = static_cast<uint32_t>(symtab->compute_final_value<32>(
            static_cast<const Sized_global_symbol<32>*>(
                symtab->resolve_forwards(const_cast<Global_symbol*>(gsym))),
            &status));
        // Thumb code is known either by bit 0 of the value or by the older symbol type.
        thumb = (value & 1) != 0 || gsym->type() == elf::STT_ARM_TFUNC;
      } else {
        Local_symbol_value<32>& lv = o->local_symbol(rel.r_sym);
        value = static_cast<uint32_t>(lv.value());
        // A section symbol stands for a place and not for a function, so it is taken as ARM.
        thumb = !lv.is_section_symbol() && o->local_symbol_is_thumb_function(rel.r_sym);
      }
      // The relocation code gets the address with bit 0 cleared, and the mode apart from it in T.
      // Value 0x9001 thus goes in as 0x9000 with T = 1.
      Local_symbol_value<32> symval;
      symval.set_output_value(value & ~1u);
      Arm_reloc_inputs in;
      in.object = o;
      in.psymval = &symval;
      in.P = base + static_cast<uint32_t>(rel.r_offset);
      in.T = thumb ? 1 : 0;
      unsigned char* view = code.data() + rel.r_offset;
      Arm_reloc_status status =
          thumb_branch ? Ops::thumb_branch_common(type, t, view, gsym, rel.r_sym, in, false, env)
                       : Ops::arm_branch_common(type, t, view, gsym, rel.r_sym, in, false, env);
      uint32_t to;
      const char* form;
      if (thumb_branch) {
        uint32_t w = Ops::read_thumb32(view);
        // Bits 14 and 12 of the second halfword tell the forms apart: BLX has 14 set and 12 clear,
        // BL has both set, B.W has only 12. The form is read after relocation, which may have
        // turned a BL into a BLX.
        bool blx = (w & 0x5000) == 0x4000;
        form = blx ? "blx" : (w & 0x4000) != 0 ? "bl" : "b.w";
        uint32_t pc = in.P + 4;
        // A BLX to ARM code counts from the pc rounded down to a word: at 0x8002 the pc is 0x8006
        // and the base is 0x8004.
        if (blx) pc &= ~3u;
        to = pc + static_cast<uint32_t>(Ops::thumb_branch_addend(view));
      } else {
        uint32_t w = E::r32(view);
        form = (w & 0xfe000000u) == 0xfa000000u ? "blx" : (w & 0x0f000000u) == 0x0b000000u ? "bl" : "b";
        to = in.P + 8 + static_cast<uint32_t>(Ops::arm_branch_addend(view));
        // In an ARM BLX bit 24 is a half-word bit of the offset, so 0xfb adds 2 to the target and
        // 0xfa adds nothing.
        if ((w & 0xfe000000u) == 0xfa000000u) to += ((w >> 24) & 1) << 1;
      }
      uint64_t ta = table->address();
      printf("  %s +0x%llx %s to ", o->do_section_name(t).c_str(),
             static_cast<unsigned long long>(rel.r_offset), form);
      // Targets inside the table are printed as offsets, which stay the same when the table moves.
      // This needs the table's data size, which dump sets before it calls this function.
      if (to >= ta && to < ta + table->data_size())
        printf("stub +%llu", static_cast<unsigned long long>(to - ta));
      else
        printf("0x%x", to);
      printf("%s\n", status == RELOC_OK ? "" : " (does not fit)");
    }
    // Branches that meet the Cortex-A8 erratum go to their stubs.
    table->apply_cortex_a8_workaround_to_address_range(code.data(), base, size);
    // A table may serve several sections, so stubs that belong to other sections or objects are
    // left out; their addresses can't be used with this copy of the code.
    for (const auto& [address, stub] : table->cortex_a8_stubs()) {
      if (stub->object() != o || stub->shndx() != t) continue;
      unsigned char* view = code.data() + (address - base);
      uint32_t w = Ops::read_thumb32(view);
      uint32_t pc = address + 4;
      if ((w & 0x5000) == 0x4000) pc &= ~3u;
      uint32_t to = pc + static_cast<uint32_t>(Ops::thumb_branch_addend(view));
      printf("  %s +0x%x patched %08x to stub +%llu\n", o->do_section_name(t).c_str(),
             address - base, w, static_cast<unsigned long long>(to - table->address()));
    }
  }
}

// Does the steps of a link that the stubs depend on, in order: local symbols counted, addresses
// given, local symbols finalized, attributes merged, groups made, branches scanned. It ends the
// process through link_exit, so nothing after the call runs.
template <bool big>
void dump(vantor::Input_object_list* objects, vantor::Global_symbol_table* symtab,
          vantor::Output_layout* layout) {
  using namespace vantor;
  // The holder of the file locks, which last from here until the sections and relocations have
  // been read for the last time.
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
    // Rounds up to the alignment, with 0 taken as 1: next 0x8012 with alignment 16 gives 0x8020.
    uint64_t address = os->has_start_address() ? os->start_address() : (next + a - 1) / a * a;
    os->set_address(address);
    os->set_file_offset(address);
    // A section with a start address of its own does not move the running address, so the ones
    // after it continue from the last section placed without one.
    if (!os->has_start_address()) next = address + os->current_data_size();
  }
  unsigned index = 1;
  // Each object returns the index the next one starts from. Index 0 is the null symbol.
  for (Relobj* o : objects->relobjs()) index = o->do_finalize_local_symbols(index, 0, nullptr);
  // The architecture the stubs are chosen for is the inputs' merged one.
  for (Relobj* o : objects->relobjs()) {
    auto* object = static_cast<Arm_relobj<big>*>(o);
    if (object->merge_flags_and_attributes())
      target->merge_object_attributes(o->name().c_str(), object->attributes_section_data());
  }
  if (parameters->options().fix_cortex_a8()) target->set_fix_cortex_a8(true);
  create_stub_groups<big>(target, layout);
  // The first scan runs before the tables are placed. The second meets the same branches with the
  // tables at addresses that make room for the stubs found.
  for (int pass = 1; pass <= 2; ++pass) {
    if (target->fix_cortex_a8()) {
      // Whether a branch meets the erratum depends on its address, so the records and stubs of the
      // pass before are dropped and found anew.
      target->cortex_a8_branch_records().clear();
      for (Stub_table<big>* t : target->stub_tables()) t->drop_cortex_a8_stubs();
    }
    for (Relobj* o : objects->relobjs())
      scan_sections_for_stubs<big>(target, static_cast<Arm_relobj<big>*>(o), symtab);
    // Sizes come first, as placing the tables depends on them.
    for (Stub_table<big>* t : target->stub_tables()) t->refresh_size_and_alignment();
    place_stub_tables<big>(target);
  }
  for (Stub_table<big>* t : target->stub_tables()) {
    t->finalize_stubs(nullptr);
    const Arm_input_section<big>* owner = t->owner_section();
    uint64_t end = owner->address() + owner->original_size();
    uint64_t a = t->addralign();
    // The table belongs right after its owner's original contents, rounded up to the table's
    // alignment. An end of 0x8006 with alignment 4 wants 0x8008; another address is printed as
    // misplaced.
    bool placed = t->address() == (end + a - 1) / a * a;
    printf("table after %s(%s)%s, %llu bytes\n", owner->object()->name().c_str(),
           owner->object()->do_section_name(owner->shndx()).c_str(), placed ? "" : " misplaced",
           static_cast<unsigned long long>(t->last_pass_size()));
    t->set_data_size(t->last_pass_size());
    std::vector<unsigned char> bytes(t->data_size());
    t->write_view(bytes.data(), bytes.size());
    Relocation_context<32, big> context;
    context.object = owner->object() != nullptr ? static_cast<Arm_relobj<big>*>(owner->object()) : nullptr;
    context.data_shndx = owner->shndx();
    t->relocate_stubs(target, &context, owner->object()->output_section(owner->shndx()), bytes.data(),
                      static_cast<uint32_t>(t->address()), bytes.size());
    for (const Stub* s : t->stubs_in_order()) {
      printf("  +%lld kind %d", static_cast<long long>(s->offset()), s->stub_template()->kind());
      // Only this kind of stub is printed with a destination; for the others the cast gives null.
      if (const auto* r = dynamic_cast<const Reloc_stub*>(s)) printf(" to 0x%x", r->destination_address());
      printf(":");
      // The stub's words as written and relocated.
      const Stub_template* st = s->stub_template();
      size_t at = static_cast<size_t>(s->offset());
      for (size_t i = 0; i < st->insn_count(); ++i) {
        unsigned n = st->insns()[i].size();
        // A 32-bit Thumb instruction is stored as two halfwords, the first at the lower address,
        // so it is read as halves. Read as one little-endian word, the halves would come out
        // swapped.
        if (n == 2)
          printf(" %04x", elf::Endian<big>::r16(&bytes[at]));
        else if (st->insns()[i].kind == Stub_insn::insn_thumb32)
          printf(" %04x%04x", elf::Endian<big>::r16(&bytes[at]), elf::Endian<big>::r16(&bytes[at + 2]));
        else
          printf(" %08x", elf::Endian<big>::r32(&bytes[at]));
        at += n;
      }
      printf("\n");
    }
  }
  // Done after the loop above, when the tables have the final sizes and offsets that the branches
  // are matched against.
  if (getenv("VANTOR_ARM_BRANCHES") != nullptr)
    for (Relobj* o : objects->relobjs())
      relocate_branches<big>(target, static_cast<Arm_relobj<big>*>(o), symtab);
  for (Relobj* o : objects->relobjs()) o->input_file()->file().unlock_file(&task);
  // The output is flushed here so that it does not depend on how link_exit ends the process.
  fflush(stdout);
  link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
}

}  // namespace

#include "arm_dump_main.h"
