// The ARM target core: descriptions, selectors, input objects and the
// target operations that are neither relocations, stubs nor attributes.
#include "arm.h"

#include <cstring>
#include <string_view>

#include "arm_attributes.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "fileread.h"
#include "gc.h"
#include "layout.h"
#include "nacl.h"
#include "output.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target_select.h"

namespace vantor {

// ---------------------------------------------------------------- records

namespace {

// The two flags yield four distinct records. big changes nothing but the byte order, while nacl
// changes the interpreter, the text address, both page sizes, the separate code segment and the
// rodata gap. Ordinary text starts at 0x8000, for example, and Native Client text at 0x20000.
template <bool big, bool nacl>
constexpr Target_description make_arm_description() {
  return Target_description{
      .address_size = 32,
      .big_endian = big,
      .elf_machine = elf::EM_ARM,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = nacl ? "/lib/ld-nacl-arm.so.1" : "/usr/lib/libc.so.1",
      .default_text_address = nacl ? 0x20000u : 0x8000u,
      .default_max_page_size = nacl ? 0x10000u : 0x1000u,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = ".ARM.attributes",
      .attributes_vendor_name = "aeabi",
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

// One constant per flag pair, with static storage. Targets are built from a pointer to their
// record and the accessors return references to it, so the records have to last for the whole run.
template <bool big, bool nacl>
constexpr Target_description arm_record = make_arm_description<big, nacl>();

}  // namespace

template <bool big>
const Target_description& Target_arm<big>::arm_description() {
  return arm_record<big, false>;
}

template <bool big>
const Target_description& Target_arm_nacl<big>::nacl_description() {
  return arm_record<big, true>;
}

template <bool big>
Target_arm<big>::Target_arm(const Target_description* description)
    : Sized_target<32, big>(description) {}

template <bool big>
Target_arm<big>::~Target_arm() = default;

template <bool big>
Target_arm_nacl<big>::Target_arm_nacl() : Target_arm<big>(&nacl_description()) {
  // The base constructor has already finished here, so code it runs cannot rely on this flag; what
  // differs for Native Client at that stage must come from the description passed to it.
  this->is_nacl_ = true;
}

// Gives the current target its ARM type. A static_cast checks nothing at run time, so machine code
// and byte order are compared first: a little-endian target asked for through Target_arm<true>
// ends in vantor_fail.
template <bool big>
Target_arm<big>* Target_arm<big>::default_target() {
  Target* t = &parameters->target();
  if (t->machine_code() != elf::EM_ARM || t->is_big_endian() != big) vantor_fail("default_target");
  return static_cast<Target_arm<big>*>(t);
}

// ---------------------------------------------------------------- selection

template <bool big>
void Target_arm<big>::do_select_as_default_target() {
  make_arm_reloc_properties();
  const General_options& options = parameters->options();
  // Without --target1-rel, target1_reloc_ keeps the value it already had, and --target1-abs alone
  // changes nothing here. Giving both is reported as an error and also leaves the value as it was.
  if (options.given_target1_rel()) {
    if (options.given_target1_abs())
      link_error(_("Cannot use both --target1-abs and --target1-rel."));
    else
      target1_reloc_ = elf::R_ARM_REL32;
  }
  // An absent option leaves target2_reloc_ untouched. The three spellings below are the full set
  // handled here, so a new one needs its own branch or it ends in vantor_fail.
  if (options.given_target2()) {
    const char* v = options.target2();
    if (strcmp(v, "rel") == 0)
      target2_reloc_ = elf::R_ARM_REL32;
    else if (strcmp(v, "abs") == 0)
      target2_reloc_ = elf::R_ARM_ABS32;
    else if (strcmp(v, "got-rel") == 0)
      target2_reloc_ = elf::R_ARM_GOT_PREL;
    else
      vantor_fail("do_select_as_default_target");
  }
}

template <bool big>
Object* Target_arm<big>::do_make_elf_object(const std::string& name, Input_file* input,
                                            int64_t offset, const elf::Ehdr& ehdr) {
  // The object classes read the file through 32-bit records in the byte order of big, so a file of
  // another class or byte order must not get past this point.
  if (ehdr.e_ident[elf::EI_CLASS] != elf::ELFCLASS32 ||
      (ehdr.e_ident[elf::EI_DATA] == elf::ELFDATA2MSB) != big)
    vantor_fail("do_make_elf_object");
  unsigned type = ehdr.e_type;
  // An executable is accepted when the input is wanted just for its symbols, and is then treated
  // like a relocatable object. In other cases ET_EXEC falls through to the error below and the
  // result is null.
  if (type == elf::ET_REL || (type == elf::ET_EXEC && input->symbols_only())) {
    auto* object = new Arm_relobj<big>(name, input, offset, ehdr);
    // The section count is loaded straight after construction because the per-section stub table
    // list takes its size from it.
    object->do_load_section_count();
    return object;
  }
  if (type == elf::ET_DYN) {
    auto* object = new Arm_dynobj<big>(name, input, offset, ehdr);
    object->load_section_count();
    return object;
  }
  link_error(_("%s: unsupported ELF file type %d"), name.c_str(), static_cast<int>(type));
  return nullptr;
}

// Gathers by value the facts that branch decisions depend on. Architecture and options are read at
// the time of the call, so an environment made earlier does not follow later changes to either.
template <bool big>
Arm_branch_env Target_arm<big>::branch_env() const {
  Arm_branch_env env;
  int arch = cpu_arch();
  const General_options& options = parameters->options();
  env.can_use_blx = Arm_arch::can_use_blx(arch, options.fix_arm1176());
  env.can_use_arm_nop = Arm_arch::can_use_arm_nop(arch);
  env.can_use_thumb2_nop = Arm_arch::can_use_thumb2_nop(arch);
  env.thumb2_branch_range = Arm_arch::has_thumb2_branch_range(arch);
  env.relocatable = options.relocatable();
  env.v4bx_mode = options.fix_v4bx_mode;
  // This is a pointer back to the target, not a copy, so the environment must not outlive the
  // target.
  env.stubs = this;
  return env;
}

template <bool big>
void Target_arm<big>::do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                                           Global_symbol_table* symtab) {
  // Becomes true once at least one input has contributed flags and attributes. It decides whether
  // the output gets an attributes section.
  bool took_part = false;
  // Until flags are set, inputs with zero flags are passed over, and the first nonzero value
  // supplies just its EABI version bits: 0x05000200 is stored as 0x05000000. From then on each
  // input goes through the full merge, zero flags included.
  auto merge_flags = [this](const std::string& name, uint32_t flags) {
    if (this->are_processor_specific_flags_set())
      merge_processor_specific_flags(name, flags);
    else if (flags != 0)
      this->set_processor_specific_flags(flags & elf::EF_ARM_EABIMASK);
  };
  Arm_attributes_merge attributes(&attributes_section_data_);
  for (Relobj* base : objects->relobjs()) {
    auto* object = static_cast<Arm_relobj<big>*>(base);
    // An object that opts out adds neither flags nor attributes and does not count as having taken
    // part, so a link made up of such objects alone writes no attributes section.
    if (!object->merge_flags_and_attributes()) continue;
    merge_flags(object->name(), object->processor_specific_flags());
    attributes.add(object->name().c_str(), object->attributes_section_data());
    took_part = true;
  }
  // Shared libraries come after the relocatable objects, so the objects get the first chance to
  // set the output flags. There is no opting out here.
  for (Dynobj* base : objects->dynobjs()) {
    auto* object = static_cast<Arm_dynobj<big>*>(base);
    merge_flags(object->name(), object->processor_specific_flags());
    attributes.add(object->name().c_str(), object->attributes_section_data());
    took_part = true;
  }
  attributes.finish();
  // With no attributes from the inputs an empty set stands in, because the code below dereferences
  // the pointer without testing it.
  if (attributes_section_data_ == nullptr)
    attributes_section_data_ = std::make_unique<Attributes_section_data>(nullptr, 0);
  fix_exidx_coverage(layout, objects, symtab);
  if (took_part) {
    // The output data is built from the merged set, so it has to follow finish(); merging further
    // inputs after this point would come too late for it.
    attributes_output_ = std::make_unique<Output_attributes_section_data>(*attributes_section_data_);
    layout->place_output_section_data(".ARM.attributes", elf::SHT_ARM_ATTRIBUTES, 0,
                                      attributes_output_.get(), SO_UNSET, false);
  }
  int arch = cpu_arch();
  const General_options& options = parameters->options();
  // An explicit option wins in both directions. Otherwise the setting is worked out from the
  // merged architecture and profile, which is why this follows the merge.
  if (options.given_fix_cortex_a8()) {
    fix_cortex_a8_ = options.fix_cortex_a8();
  } else {
    const Attribute_value* profile =
        attributes_section_data_->vendor(Vendor_object_attributes::VENDOR_PROCESSOR)
            .find_attribute(7);
    // A missing profile attribute counts as 0, the same as one that is present with value 0.
    // Architecture 10 with profile 0 or 'A' turns the fix on; architecture 10 with 'R', or another
    // architecture, leaves it off.
    unsigned p = profile != nullptr ? profile->int_value() : 0;
    fix_cortex_a8_ = arch == 10 && (p == 0 || p == 'A');
  }
  // Checked after the merge, since the architecture depends on what the inputs declared. Only mode
  // 2 needs BX in the target; the other modes pass whatever the architecture.
  if (options.fix_v4bx_mode == 2 && arch < 2)
    link_error(_("unable to provide V4BX reloc interworking fix up; the target profile does not "
                 "support BX instruction"));
  // The PLT may not exist, in which case a null relocation section is passed instead of reaching
  // through plt_.
  layout->add_target_dynamic_tags(true, got_plt_, plt_ != nullptr ? plt_->rel_plt() : nullptr,
                                  rel_dyn_, true, false);
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rel_dyn_section(layout));
}

template <bool big>
void Target_arm<big>::do_define_target_symbols(Global_symbol_table* symtab,
                                               Output_layout* layout) {
  Output_section* exidx = layout->output_section_by_name(".ARM.exidx");
  // Both symbols are defined whether or not the output has an index table. With a table they mark
  // its two ends; without one both are the constant 0, so code walking from start to end finds an
  // empty range.
  for (int end = 0; end < 2; ++end) {
    const char* name = end != 0 ? "__exidx_end" : "__exidx_start";
    if (exidx != nullptr)
      symtab->define_in_output_data(name, nullptr, DEFINED_PREDEFINED, exidx, 0, 0,
                                    elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    end != 0, true);
    else
      symtab->define_as_constant(name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_OBJECT,
                                 elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
  }
}

// A function that lives in a shared library but has a PLT entry here takes that entry's address as
// its dynamic symbol value, so that the program and its libraries agree on one address for it.
// Other symbols must not be passed in.
template <bool big>
uint64_t Target_arm<big>::do_dynsym_value(const Global_symbol* gsym) const {
  if (!gsym->is_from_dynobj() || !gsym->has_plt_offset()) vantor_fail("do_dynsym_value");
  return do_plt_address_for_global(gsym);
}

template <bool big>
bool Target_arm<big>::do_abi_defines_symbol(const Global_symbol* gsym) const {
  // The dynamic linker provides this function at run time, so a reference to it needs no
  // definition among the inputs.
  return strcmp(gsym->name(), "__tls_get_addr") == 0;
}

template <bool big>
bool Target_arm<big>::do_may_hold_icf_unsafe_pointers(const char* name) const {
  // The comparison covers the first ten characters, so per-function sections such as
  // .ARM.exidx.text.f match too. Unwind tables refer to functions in order to describe them, not
  // to compare their addresses, so they do not stop identical functions from being folded.
  if (strncmp(name, ".ARM.exidx", 10) == 0 || strncmp(name, ".ARM.extab", 10) == 0)
    return false;
  return Sized_target<32, big>::do_may_hold_icf_unsafe_pointers(name);
}

template <bool big>
bool Target_arm<big>::do_can_relax() const {
  // Relocatable output is linked again later, when the final distances between sections are
  // settled, so relaxation is left to that link.
  return !parameters->options().relocatable();
}

template <bool big>
bool Target_arm<big>::do_relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
                               Output_layout* layout, const Task* task) {
  return relax(pass, objects, symtab, layout, task);
}

template <bool big>
Output_section* Target_arm<big>::do_new_output_section_object(const char* name, uint32_t type,
                                                              uint64_t flags) {
  // The index table must lie in the same order as the code it describes, because the unwinder
  // searches it by address. The flag is added even when the caller's flags lack it.
  if (type == elf::SHT_ARM_EXIDX) flags |= elf::SHF_LINK_ORDER;
  return new Output_section(name, type, flags);
}

template <bool big>
unsigned Target_arm<big>::got_entry_count() const {
  // GOT entries are four bytes wide, so 24 bytes of data count as 6 entries. A GOT that was not
  // created counts as 0.
  return got_ == nullptr ? 0 : static_cast<unsigned>(got_->data_size() / 4);
}

template <bool big>
unsigned Target_arm<big>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->entry_count();
}

template <bool big>
unsigned Target_arm<big>::first_plt_entry_offset() const {
  return plt_section()->first_plt_entry_offset();
}

template <bool big>
unsigned Target_arm<big>::plt_entry_size() const {
  return plt_section()->get_plt_entry_size();
}

// ---------------------------------------------------------------- objects

template <bool big>
void Arm_relobj<big>::do_load_section_count() {
  this->load_section_count();
  // One null slot per section, which relies on the count loaded just above. Section indices can
  // then be used directly as positions in this list.
  stub_tables_.assign(this->shnum(), nullptr);
}

template <bool big>
bool Arm_relobj<big>::local_symbol_is_thumb_function(unsigned r_sym) const {
  // The bits get their size in do_count_local_symbols. Before that the list is empty and every
  // index fails here, so callers must come after the local symbols have been counted.
  if (r_sym >= thumb_function_bits_.size()) vantor_fail("local_symbol_is_thumb_function");
  return thumb_function_bits_[r_sym];
}

namespace {

// The e_flags of an ARM input.
template <bool big>
uint32_t read_elf_flags(Object* object) {
  // The read starts at the object's own offset, which matters for archive members, whose header is
  // not at the start of the file.
  const unsigned char* header = object->input_file()->file().view_bytes(
      static_cast<uint64_t>(object->offset()), 0, elf::Sizes<32>::ehdr, true, false);
  return elf::Records<32, big>::ehdr(header).e_flags;
}

// The last set of build attributes parsed, with the bytes it came from.
struct Last_parsed_attributes {
  Lock_handle lock{Lock_handle::real_form};
  // A copy of the section's bytes, so the comparison does not depend on the earlier object's file
  // data still being available.
  std::string bytes;
  // Compared as a pointer, not as text. Equal names at different addresses merely miss the cache
  // and cause another parse.
  const char* vendor = nullptr;
  // Shared and const: several objects can hold the same set at once, and one that is replaced here
  // stays alive for the objects still using it.
  std::shared_ptr<const Attributes_section_data> data;
};
// Made with the process, before any thread: the reading threads share it
// from their start, not from whichever of them reaches it first.
Last_parsed_attributes last_parsed_attributes;

// The build attributes of section `shndx`, or null when unreadable.
// Objects compiled alike carry the same bytes: the last parsed set is kept
// and handed out again for the same bytes (the parse depends on nothing
// else for a given byte order and vendor).
template <bool big>
std::shared_ptr<const Attributes_section_data> read_attributes(Object* object, unsigned shndx) {
  uint64_t length = 0;
  const unsigned char* bytes = object->section_bytes(shndx, &length, false);
  if (bytes == nullptr) return nullptr;
  Last_parsed_attributes& last = last_parsed_attributes;
  // The vendor name is part of the key because the target may not be chosen yet when an object is
  // read; a set parsed with no vendor must not be handed out once there is one.
  const char* vendor = parameters->target_valid()
                           ? parameters->target().description().attributes_vendor_name
                           : nullptr;
  std::string_view view(reinterpret_cast<const char*>(bytes), length);
  {
    // The lock covers the lookup but not the parse below. Two threads may therefore parse the same
    // bytes side by side; both results are equal, and the later one is kept.
    Lock_guard hold(last.lock);
    // The null test comes first because a record that has not been filled must not match.
    if (last.data != nullptr && last.vendor == vendor && last.bytes == view) return last.data;
  }
  auto data = std::make_shared<const Attributes_section_data>(bytes, length);
  // Bytes, vendor and data change under one hold of the lock, so a reader cannot see the key of
  // one set together with the data of another.
  Lock_guard hold(last.lock);
  last.bytes.assign(view);
  last.vendor = vendor;
  last.data = data;
  return data;
}

}  // namespace

template <bool big>
void Arm_relobj<big>::do_read_symbols(Read_symbols_result* rd) {
  Base::do_read_symbols(rd);
  elf_flags_ = read_elf_flags<big>(this);
  // The header table the reading kept, when it did: an object with a
  // section per function has hundreds of headers.
  const unsigned char* headers =
      rd != nullptr && rd->section_headers != nullptr ? rd->section_headers->data() : nullptr;
  // Takes a header from the kept table if there is one and otherwise reads it from the file, so
  // the loop below works the same in both cases.
  auto header = [&](unsigned i) {
    return headers != nullptr ? elf::Records<32, big>::shdr(headers + uint64_t{i} * elf::Sizes<32>::shdr)
                              : this->do_section_header(i);
  };
  // The first attributes section describes the object.
  for (unsigned i = 1; i < this->shnum(); ++i) {
    if (header(i).sh_type != elf::SHT_ARM_ATTRIBUTES) continue;
    attributes_section_data_ = read_attributes<big>(this, i);
    break;
  }
  read_exidx_sections(this, headers);
  copy_exidx_tables_while_reading(this);
}

// Takes an index section out of the output. Clearing the output section matters beyond layout:
// update_output_local_symbol_count drops the symbols of a section that has none.
template <bool big>
void Arm_relobj<big>::drop_exidx_section(unsigned shndx) {
  if (shndx >= this->shnum()) vantor_fail("drop_exidx_section");
  this->output_sections_[shndx] = nullptr;
  this->set_section_offset(shndx, invalid_address);
}

template <bool big>
void Arm_relobj<big>::set_merged_exidx_section(unsigned shndx,
                                               const Arm_exidx_merged_section<big>* merged) {
  // The insertion happens inside this condition. An index out of range is refused before it
  // reaches the map, and a second merge for the same section fails instead of replacing the first.
  if (shndx >= this->shnum() || !merged_exidx_sections_.emplace(shndx, merged).second)
    vantor_fail("set_merged_exidx_section");
  // Its offsets are the merged section's: the object relocates it in the
  // whole output section's view, after the output sections are written.
  this->set_section_offset(shndx, invalid_address);
  this->relocs_must_follow_ = true;
  // Merging can remove entries that local symbols point at. The flag makes do_count_local_symbols
  // go over the count again.
  output_local_symbol_count_needs_update_ = true;
}

template <bool big>
void Arm_relobj<big>::update_output_local_symbol_count() {
  // Works once per request: the flag must be set on entry and is cleared at once, so a second call
  // without a new merge ends in vantor_fail.
  if (!output_local_symbol_count_needs_update_) vantor_fail("update_output_local_symbol_count");
  output_local_symbol_count_needs_update_ = false;
  // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1.
  for (unsigned i = 1; i < this->local_symbol_count(); ++i) {
    Local_symbol_value<32>& lv = this->local_symbol(i);
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    // Absolute, common and undefined symbols belong to no input section, so merging cannot affect
    // them.
    if (!ordinary || shndx == 0 || shndx >= this->shnum()) continue;
    // A symbol goes when its section has left the output, or when its place in a merged section
    // maps to -1, meaning the entry there was removed. The value serves as an offset in the input
    // section, so this has to run before values become final addresses.
    const Arm_exidx_merged_section<big>* merged = merged_exidx_section(shndx);
    if (this->output_section(shndx) == nullptr ||
        (merged != nullptr && merged->output_offset(static_cast<int64_t>(lv.value())) == -1))
      this->drop_counted_local_symbol(i);
  }
}

template <bool big>
void Arm_relobj<big>::do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                           Reloc_section_set* set) {
  Base::do_gc_process_relocs(symtab, layout, set);
  Gc_section_tracker* gc = parameters->options().gc_sections() ? symtab->gc() : nullptr;
  if (gc == nullptr) return;
  // Code has no relocation pointing at its own unwind table, so collection would discard the
  // table. A reference from the code section (link) to the table (shndx) keeps the table whenever
  // the code is kept; links that are 0 or out of range name no section and are skipped.
  for (const Arm_exidx_input_section& r : exidx_records_)
    if (r.link != 0 && r.link < this->shnum()) gc->add_reference(this, r.link, this, r.shndx);
}

template <bool big>
void Arm_relobj<big>::do_count_local_symbols(String_intern_pool* pool,
                                             String_intern_pool* dynpool) {
  Base::do_count_local_symbols(pool, dynpool);
  // The exidx fix-up ran before the count; this object's symbols in what
  // it merged away are not written.
  if (output_local_symbol_count_needs_update_) update_output_local_symbol_count();
  unsigned n = this->local_symbol_count();
  if (n == 0) return;
  // Sized before anything below can return early, so a lookup for a valid local symbol finds a bit
  // even when the symbol table turns out to be malformed.
  thumb_function_bits_.assign(n, false);
  // The entries the common count read, else the file's own table.
  const unsigned char* syms = nullptr;
  const unsigned char* names = nullptr;
  uint64_t names_size = 0;
  unsigned strndx = 0;
  elf::Shdr strh{};
  // On success this fills in the symbols, names, string table index and header together. Otherwise
  // each of them is fetched below, and the checks on the string table apply to both routes.
  bool counted = this->counted_local_input(&syms, &names, &names_size, &strndx, &strh);
  if (!counted) {
    unsigned symtab = this->symtab_shndx();
    elf::Shdr sh = this->do_section_header(symtab);
    // The common reader counted the locals from this table; a table that
    // no longer matches comes from a malformed file it has reported on.
    if (sh.sh_type != elf::SHT_SYMTAB || sh.sh_info != n) {
      this->report_error(_("symbol table does not match its %u local symbols"), n);
      return;
    }
    File_read& file = this->input_file()->file();
    // sh_offset counts from the start of the object, so the object's offset within the file is
    // passed along with it. Only the n local entries are viewed.
    syms = file.view_bytes(static_cast<uint64_t>(this->offset()), sh.sh_offset,
                           uint64_t{n} * elf::Sizes<32>::sym, true, false);
    strndx = this->elf_reader().adjust_section_index(sh.sh_link);
  }
  if (strndx >= this->shnum()) {
    this->report_error(_("invalid symbol table name index: %u"), strndx);
    return;
  }
  if (!counted) strh = this->do_section_header(strndx);
  if (strh.sh_type != elf::SHT_STRTAB) {
    this->report_error(_("symbol table name section has wrong type: %u"), strh.sh_type);
    return;
  }
  if (!counted) names = this->section_bytes(strndx, &names_size, true);
  if (names == nullptr) return;
  // Accepts $a, $t and $d, alone or followed by a dot and more text: $t and $t.12 match, while
  // $table does not.
  auto is_mapping_name = [](const char* name) {
    return name[0] == '$' && (name[1] == 'a' || name[1] == 't' || name[1] == 'd') &&
           (name[2] == '\0' || name[2] == '.');
  };
  // An offset past the end of the string table reads as an empty name, which is no mapping name,
  // so a bad offset is ignored here.
  auto name_of = [&](const elf::Sym& sym) {
    return sym.st_name < names_size ? reinterpret_cast<const char*>(names) + sym.st_name : "";
  };
  // The list is made at its size at once: with threads, many objects
  // growing theirs side by side queue on the heap.
  unsigned mapping_names = 0;
  // Counts by name alone, while the loop below also rejects symbols outside sections. The reserved
  // size can thus be larger than needed but not too small.
  for (unsigned i = 1; i < n; ++i) {
    // (The name's offset is the entry's first word.)
    const uint32_t st_name = elf::Endian<big>::r32(syms + uint64_t{i} * elf::Sizes<32>::sym);
    mapping_names +=
        st_name < names_size && is_mapping_name(reinterpret_cast<const char*>(names) + st_name);
  }
  mapping_symbols_.clear();
  mapping_symbols_.reserve(mapping_names);
  for (unsigned i = 1; i < n; ++i) {
    elf::Sym sym = elf::Records<32, big>::sym(syms + uint64_t{i} * elf::Sizes<32>::sym);
    Local_symbol_value<32>& lv = this->local_symbol(i);
    const char* name = name_of(sym);
    if (is_mapping_name(name)) {
      unsigned shndx = sym.st_shndx;
      // An extended index has its real value in a separate table, and that value may itself be
      // 0xff00 or more. It is therefore judged by this flag, while a plain index is judged by
      // being below SHN_LORESERVE.
      bool ordinary = true;
      if (shndx == elf::SHN_XINDEX)
        shndx = this->resolve_extended_shndx(i, &ordinary);
      // A mapping symbol outside every section (absolute, common) marks no
      // code or data.
      if (sym.st_shndx == elf::SHN_XINDEX ? ordinary : shndx < elf::SHN_LORESERVE) {
        // Bit 0 of a value can mark Thumb state and is no part of the address, so 0x101 is
        // recorded as 0x100. The letter after the dollar sign is kept as the kind of contents that
        // begin there.
        mapping_symbols_.add(shndx, static_cast<uint32_t>(sym.st_value) & ~1u, name[1]);
        if (name[1] == 't') may_have_thumb_code_ = true;
      }
    }
    unsigned type = elf::elf_st_type(sym.st_info);
    // This symbol type itself says Thumb, and its value may lack the low bit. Setting the bit,
    // 0x8000 becoming 0x8001, gives it the same form as an STT_FUNC symbol, where the odd value is
    // what marks Thumb.
    if (type == elf::STT_ARM_TFUNC) {
      thumb_function_bits_[i] = true;
      if (lv.has_output_value() && (lv.value() & 1) == 0) lv.set_input_value(lv.value() | 1);
    } else if (type == elf::STT_FUNC && lv.has_output_value() && (lv.value() & 1) != 0) {
      thumb_function_bits_[i] = true;
    }
  }
  // Comes after the last addition, because symbols arrive in symbol table order, which need not be
  // address order.
  mapping_symbols_.finish();
}

template <bool big>
void Arm_dynobj<big>::do_read_symbols(Read_symbols_result* rd) {
  Base::do_read_symbols(rd);
  elf_flags_ = read_elf_flags<big>(this);
  // The highest-numbered attributes section describes the library.
  for (unsigned i = this->shnum(); i-- > 1;) {
    if (this->do_section_header(i).sh_type != elf::SHT_ARM_ATTRIBUTES) continue;
    attributes_section_data_ = read_attributes<big>(this, i);
    break;
  }
}

// ---------------------------------------------------------------- selectors

namespace {

// The ordinary ARM selector; the registered one wraps it in the Native
// Client selector.
template <bool big>
class Target_selector_arm : public Target_selector {
 public:
  Target_selector_arm()
      : Target_selector(elf::EM_ARM, 32, big, big ? "elf32-bigarm" : "elf32-littlearm",
                        big ? "armelfb" : "armelf") {}

 protected:
  // Makes the ordinary target; the Native Client one is named separately as a template argument of
  // the wrapping selector below.
  Target* do_create_target() override { return new Target_arm<big>; }
};

template <bool big>
class Target_selector_arm_nacl
    : public Target_selector_nacl<Target_selector_arm<big>, Target_arm_nacl<big>> {
 public:
  Target_selector_arm_nacl()
      : Target_selector_nacl<Target_selector_arm<big>, Target_arm_nacl<big>>(
            "arm", big ? "elf32-bigarm-nacl" : "elf32-littlearm-nacl",
            big ? "armelfb_nacl" : "armelf_nacl") {}
};

// Nothing refers to these objects by name. Their constructors run during static initialization,
// which makes both byte orders selectable.
Target_selector_arm_nacl<false> target_selector_arm;
Target_selector_arm_nacl<true> target_selector_armbe;

}  // namespace

// The template members are defined in this source file, so other files can link against them only
// for the instantiations listed here. Both byte orders are needed for each class.
template class Arm_relobj<false>;
template class Arm_relobj<true>;
template class Arm_dynobj<false>;
template class Arm_dynobj<true>;
template class Target_arm<false>;
template class Target_arm<true>;
template class Target_arm_nacl<false>;
template class Target_arm_nacl<true>;

}  // namespace vantor
