// The MIPS16 call and return stubs and the la25 stubs of the MIPS back end.
#include "mips_plt.h"
#include "nacl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "attributes.h"
#include "diagnostics.h"
#include "got.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {
// ---------------------------------------------------------------- MIPS16 stubs

template <int size, bool big>
void Target_mips<size, big>::scan_mips16_stub_reloc(Object_type* object, unsigned shndx,
                                                    unsigned r_type, unsigned r_sym,
                                                    Global_symbol* gsym,
                                                    const std::string& name) {
  // One record per section gathers its relocations over many calls. The name is classified only
  // when try_emplace adds the record; later calls find the same record and can only change the
  // function it names.
  auto [it, added] = mips16_stub_sections_[object].try_emplace(shndx);
  Mips16_stub_section& stub = it->second;
  if (added) {
    stub.object = object;
    stub.shndx = shndx;
    stub.is_fn = is_mips16_fn_stub_name(name);
    stub.is_call = is_mips16_call_stub_name(name);
    stub.is_call_fp = is_mips16_call_fp_stub_name(name);
    if (stub.is_call_fp) call_fp_stub_objects_.insert(object);
  }
  // For example, a relocation against local symbol 7 sets the index to 7, an R_MIPS_NONE against
  // symbol 5 then replaces it and fixes it, and a later relocation against symbol 9 is ignored
  // here.
  if (stub.target_fixed) return;
  // The R_MIPS_NONE names the function; any other relocation does until
  // one does.
  if (r_type == elf::R_MIPS_NONE || (stub.target_local_index == 0 && stub.target_global == nullptr)) {
    // At most one of the two fields names the function: a global symbol sets the local index to 0,
    // and a local one leaves the global null. Index 0 with a null global therefore means that no
    // function is named yet.
    stub.target_local_index = gsym == nullptr ? r_sym : 0;
    stub.target_global = gsym;
    stub.target_fixed = r_type == elf::R_MIPS_NONE;
  }
}

// Gives 0 for a stub section that has no output section. Otherwise the result depends on the
// output section's address, so it is of use only once addresses are assigned.
template <int size, bool big>
uint64_t Target_mips<size, big>::stub_output_address(const Mips16_stub_section* stub) {
  const Output_section* os = stub->object->output_section(stub->shndx);
  return os == nullptr ? 0 : os->address() + stub->object->output_section_offset(stub->shndx);
}

// Walks the input list rather than the map, whose keys are object pointers, so that which of two
// stubs counts as first follows the input order. The relocation scan must be complete, because the
// choice rests on the references it recorded.
template <int size, bool big>
void Target_mips<size, big>::discard_mips16_stub_sections(const Input_object_list* objects,
                                                          const Global_symbol_table* symtab) {
  for (Relobj* relobj : objects->relobjs()) {
    auto found = mips16_stub_sections_.find(relobj);
    if (found == mips16_stub_sections_.end()) continue;
    // In section order: of two stubs of one kind for one function, the
    // first stays.  Nothing reaches the others: their bytes leave the
    // output.
    for (auto& [shndx, stub] : found->second)
      if (!keeps_mips16_stub(relobj, stub, symtab)) relobj->discard_placed_section(shndx);
  }
}

// Decides and records at once: a stub that is kept takes the slot of its function. Asking a second
// time about the same stub would find the slot taken and answer false, so each stub may be asked
// about once only.
template <int size, bool big>
bool Target_mips<size, big>::keeps_mips16_stub(Relobj* relobj, Mips16_stub_section& stub,
                                               const Global_symbol_table* symtab) {
  if (stub.target_local_index == 0 && stub.target_global == nullptr) {
    link_error(_("no relocation found in mips16 stub section '%s'"),
               relobj->do_section_name(stub.shndx).c_str());
    return false;
  }
  if (Global_symbol* s = stub.target_global) {
    Mips16_stub_slots& slots = global_mips16_stubs_[s];
    // The first function stub of a function that standard code reaches.
    if (stub.is_fn) {
      if (slots.fn_stub_section != nullptr) return false;
      // Code outside this link may call a function that enters the dynamic symbol table, so it
      // counts as reached by standard code even if no input does so. This must come before the
      // test of the flag below, or the stub would be dropped.
      if (s->wants_dynsym_entry(symtab)) mips_symbol(s)->has_non_mips16_reference = true;
      if (s->is_from_dynobj()) s->set_needs_dynsym_value();
      if (!mips_symbol(s)->has_non_mips16_reference) return false;
      // The slot holds a pointer into mips16_stub_sections_, so that record must stay where it is
      // for as long as the slots are used.
      slots.fn_stub_section = &stub;
      return true;
    }
    // The first call stub of each kind of a function that is not MIPS16.
    const Mips16_stub_section*& slot =
        stub.is_call_fp ? slots.call_fp_stub_section : slots.call_stub_section;
    // All four top bits set is the MIPS16 mark: 0xf0 is refused, while 0x20 or 0x80 passes. MIPS16
    // code needs no call stub to reach another MIPS16 function.
    if ((s->st_other() & 0xf0) == 0xf0 || slot != nullptr) return false;
    slot = &stub;
    return true;
  }
  // A local symbol index means something only within its object, so the marks and the kept stubs
  // below are looked up by object and index together.
  const unsigned l = stub.target_local_index;
  auto in = [&](const std::unordered_map<const Object*, std::set<unsigned>>& marks) {
    auto m = marks.find(relobj);
    return m != marks.end() && m->second.count(l) != 0;
  };
  // The mark is tested first, so an unwanted stub never takes the place. If sections 5 and 8 both
  // serve local symbol 12, section 5 is inserted and kept, and the insertion for section 8 fails,
  // which discards it.
  if (stub.is_fn)
    return in(local_non_mips16_refs_) &&
           kept_local_fn_stubs_.try_emplace({relobj, l}, &stub).second;
  // Both kinds of call stub share this one map, unlike the two slots of a global function.
  return in(local_mips16_calls_) && kept_local_call_stubs_.try_emplace({relobj, l}, &stub).second;
}

// PIC functions expect their own address in register 25, which calls from non-PIC code do not set
// up. An object with no recorded flags is not taken for non-PIC and gets false.
template <int size, bool big>
bool Target_mips<size, big>::uses_la25_stub(const Object* object, unsigned r_type,
                                            bool target_mips16) const {
  if (!is_call_or_branch_reloc(r_type, target_mips16)) return false;
  auto flags = elf_flags_.find(object);
  return flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_PIC) == 0;
}

template <int size, bool big>
bool Target_mips<size, big>::is_pic_code_symbol(const Global_symbol* g) const {
  if (g->is_forwarder() || g->origin() != ORIGIN_OBJECT || g->is_from_dynobj() ||
      !g->is_defined())
    return false;
  bool ordinary = false;
  const unsigned shndx = g->shndx(&ordinary);
  if (!ordinary || shndx == elf::SHN_ABS) return false;
  // A symbol of a PIC object, or one marked as PIC code.
  auto flags = elf_flags_.find(g->object());
  const bool pic_object = flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_PIC) != 0;
  // The mask leaves out the top two bits, so a microMIPS PIC symbol, 0xa0, still gives 0x20 and
  // matches. A MIPS16 symbol, 0xf0, gives 0x30 and so can count only through the flags of its
  // object.
  if (!pic_object && (g->st_other() & 0x3c) != elf::STO_MIPS_PIC) return false;
  // Standard code reaches a MIPS16 function only through its function
  // stub.
  if (g->st_other() >= 0xf0) {
    // The slot is filled by keeps_mips16_stub, so the stub sections must be sorted out before this
    // is asked about a MIPS16 function.
    const Mips16_stub_slots* slots = mips16_slots(g);
    if (slots == nullptr || slots->fn_stub_section == nullptr ||
        !mips_symbol(g)->has_non_mips16_reference)
      return false;
  }
  return true;
}

template <int size, bool big>
void Target_mips<size, big>::mark_pic_code_symbols(Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  if (options.shared() || options.pie()) return;
  // The output may be linked on as one object that is not PIC: its
  // symbols from PIC objects say themselves that they are PIC code, so
  // that non-PIC callers reach them through entry stubs (a MIPS16
  // function's own mark makes way for it).
  for (Global_symbol* g : symtab->all_symbols()) {
    if (!is_pic_code_symbol(g)) continue;
    const unsigned other = g->st_other();
    // A microMIPS symbol keeps 0x80 and becomes 0xa0, passed on as 0x28; a MIPS16 one becomes
    // 0x20, passed on as 8. The shift drops the two visibility bits. Since the MIPS16 mark is lost
    // here, keeps_mips16_stub, which tests it, has to run earlier.
    const unsigned kept = other >= 0xf0 ? 0 : other & 0xc0;
    g->set_nonvis((kept | elf::STO_MIPS_PIC) >> 2);
  }
}

template <int size, bool big>
void Target_mips<size, big>::add_la25_stubs(Global_symbol_table* symtab, Output_layout* layout) {
  if (!pic_stubs_wanted_) return;
  // (Defining a ".pic." symbol enters it in the list being walked.)
  const std::vector<Global_symbol*>& symbols = symtab->all_symbols();
  // The count is taken once and the loop goes by index: the vector may grow and move its storage,
  // which would invalidate iterators, and the new symbols need no visit.
  const size_t count = symbols.size();
  for (size_t i = 0; i < count; ++i) {
    Global_symbol* g = symbols[i];
    if (!is_pic_code_symbol(g) || !mips_symbol(g)->needs_pic_stub) continue;
    // Created for the first symbol that needs it, so a link without such symbols gets no extra
    // data in .text.
    if (la25_stubs_ == nullptr) {
      la25_stubs_ = new Mips_output_data_la25_stub<size, big>();
      layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                        elf::SHF_ALLOC | elf::SHF_EXECINSTR, la25_stubs_, SO_TEXT,
                                        false);
      // A callback, because the addresses are not known yet when the stubs are added. A MIPS16
      // function is entered through its function stub, since the la25 stub is standard code. The
      // lambda captures this, so the target must outlive the stub data.
      la25_stubs_->set_jump_target([this](const Global_symbol* s) -> uint64_t {
        const Mips16_stub_slots* slots = mips16_slots(s);
        return slots != nullptr && slots->fn_stub_section != nullptr
                   ? stub_output_address(slots->fn_stub_section)
                   : symbol_output_value(s);
      });
    }
    // Read before the stub is added, so the count is that of the stubs in front: with two present,
    // the new one starts at twice stub_size.
    const uint64_t offset = uint64_t{la25_stubs_->count()} *
                            Mips_output_data_la25_stub<size, big>::stub_size;
    if (!la25_stubs_->add_pic_stub(g)) continue;
    const std::string name = std::string(".pic.") + g->name();
    // An odd address marks microMIPS code, so the symbol of a stub at offset 32 gets the value 33.
    // The test still holds after mark_pic_code_symbols, which keeps these two bits.
    const bool micromips = (g->st_other() & 0xc0) == elf::STO_MICROMIPS;
    Global_symbol* pic = symtab->define_in_output_data(
        name.c_str(), nullptr, DEFINED_PREDEFINED, la25_stubs_, offset + (micromips ? 1 : 0),
        Mips_output_data_la25_stub<size, big>::stub_size, elf::STT_FUNC, elf::STB_LOCAL,
        elf::STV_DEFAULT, 0, false, false);
    if (pic != nullptr && !pic->is_forced_local()) symtab->make_forced_local(pic);
  }
}

// The template members are defined in this source file, so other units can link to them only
// through these explicit instantiations. A member added above needs its line here, with the same
// signature.
#define INSTANTIATE(size, big)                                                                     \
  template void Target_mips<size, big>::scan_mips16_stub_reloc(Object_type* object,                \
      unsigned shndx, unsigned r_type, unsigned r_sym, Global_symbol* gsym,                        \
      const std::string& name);                                                                    \
  template uint64_t Target_mips<size, big>::stub_output_address(const Mips16_stub_section* stub);  \
  template void Target_mips<size, big>::discard_mips16_stub_sections(const Input_object_list* objects,\
      const Global_symbol_table* symtab);                                                          \
  template bool Target_mips<size, big>::keeps_mips16_stub(Relobj* relobj,                          \
      Mips16_stub_section& stub, const Global_symbol_table* symtab);                               \
  template bool Target_mips<size, big>::uses_la25_stub(const Object* object, unsigned r_type,      \
      bool target_mips16) const;                                                                   \
  template bool Target_mips<size, big>::is_pic_code_symbol(const Global_symbol* g) const;          \
  template void Target_mips<size, big>::mark_pic_code_symbols(Global_symbol_table* symtab);        \
  template void Target_mips<size, big>::add_la25_stubs(Global_symbol_table* symtab,                \
      Output_layout* layout);

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
