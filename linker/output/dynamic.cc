// The dynamic linking sections of the output: .interp, .dynsym, .dynstr,
// the hash sections, the version sections and .dynamic.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "dynobj.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "outfile.h"
#include "parameters.h"
#include "script.h"
#include "symbols.h"
#include "target.h"
#include "versions.h"

namespace vantor {

namespace {

// A builder's xmalloc'ed buffer as constant output data, under its name in
// the map file.
Output_data_const* take_buffer(unsigned char* buffer, size_t size, uint64_t align,
                               const char* map_name) {
  // The bytes are copied before the free, so the caller must not use or free the buffer again. The
  // returned object is passed to add_linker_section, which takes ownership.
  std::vector<unsigned char> bytes(buffer, buffer + size);
  free(buffer);
  return new Output_data_const(std::move(bytes), align, map_name);
}

// The address a .dynamic entry shows for a function named on the command
// line: the symbol's value, set once it is final.  It writes nothing.
class Symbol_value_holder : public Output_section_data {
 public:
  // It has size zero because it is never placed in a section; only its address is used.
  Symbol_value_holder() : Output_section_data(0, 1, true) {}

 protected:
  void do_write(Output_image_file*) override {}
};

}  // namespace

// Turns the symbolic entries into numbers only now, at write time, because addresses and sizes are
// not known when the entries are added. The order of entries_ is the order in the file.
void Output_data_dynamic::do_write(Output_image_file* of) {
  const Target& t = parameters->target();
  unsigned each = t.get_size() == 32 ? elf::Sizes<32>::dyn : elf::Sizes<64>::dyn;
  unsigned char* p = of->get_output_view(offset(), data_size());
  for (const Entry& e : entries_) {
    elf::Dyn d{};
    d.d_tag = e.tag;
    switch (e.kind) {
      case NUMBER: d.d_val = e.value; break;
      case ADDRESS: d.d_val = e.data->address() + e.value; break;
      // The value is relative to the address of the entry itself, found from its position in
      // entries_. With .dynamic at 0x2000 and 16-byte entries, the entry at index 3 sits at
      // 0x2030, so data at 0x3000 gives 0xfd0. Adding an entry in front of it changes the result,
      // which is why it is computed here.
      case ADDRESS_FROM_ENTRY:
        d.d_val = e.data->address() + e.value -
                  (address() + static_cast<uint64_t>(&e - entries_.data()) * each);
        break;
      case SIZE:
        // The optional second operand lets one tag cover two sections, as add_size_sum needs.
        d.d_val = e.data->data_size() + (e.second != nullptr ? e.second->data_size() : 0);
        break;
      // The string must have entered the pool before its offsets were assigned in
      // create_dynamic_sections.
      case STRING: d.d_val = pool_->offset_of(e.string.c_str()); break;
      case CUSTOM: d.d_val = t.dynamic_tag_custom_value(e.tag); break;
    }
    if (t.get_size() == 32)
      t.is_big_endian() ? elf::Records<32, true>::put_dyn(p, d) : elf::Records<32, false>::put_dyn(p, d);
    else
      t.is_big_endian() ? elf::Records<64, true>::put_dyn(p, d) : elf::Records<64, false>::put_dyn(p, d);
    p += each;
  }
}

// Once the symbols are final: the values .dynamic names through them.
void Output_layout::set_dynamic_symbol_values() {
  // Must run before .dynamic is written, since do_write reads the address of each holder as the
  // value of DT_INIT or DT_FINI.
  for (auto& [sym, holder] : symbol_values_) holder->set_address(symbol_output_value(sym));
}

// _DYNAMIC spans the final .dynamic.
void Output_layout::set_dynamic_symbol_size() {
  if (dynamic_symbol_ == nullptr || dynamic_data_ == nullptr) return;
  // finish_dynamic_section still appends entries, so a size taken before it would be too small.
  uint64_t size = dynamic_data_->current_data_size();
  if (parameters->target().get_size() == 32)
    static_cast<Sized_global_symbol<32>*>(dynamic_symbol_)->set_symsize(static_cast<uint32_t>(size));
  else
    static_cast<Sized_global_symbol<64>*>(dynamic_symbol_)->set_symsize(size);
}

// A relocatable link is never dynamic. Otherwise a single shared object among the inputs is
// enough, even for a plain executable, and even if it is as-needed and turns out not to be needed.
bool Output_layout::is_dynamic_link(const Input_object_list* objects) const {
  const General_options& options = parameters->options();
  if (options.relocatable()) return false;
  return options.shared() || options.pie() || !objects->dynobjs().empty();
}

Output_section* Output_layout::add_linker_section(const char* name, uint32_t type, uint64_t flags,
                                                  Output_section_data* data, Section_order_class order) {
  // owned_data_ becomes the owner before the data is placed, so callers can pass a fresh object
  // and forget it.
  owned_data_.emplace_back(data);
  return place_output_section_data(name, type, flags, data, order, false);
}

// Builds the dynamic sections in a fixed order: number the symbols, collect every string, build
// the hash tables, freeze the string pool, then create the sections and fill .dynamic. Most steps
// use indexes or offsets settled by an earlier one, so moving a step can leave stale values
// behind. Section addresses are not needed yet, because .dynamic's entries refer to data objects
// and are resolved when written.
void Output_layout::create_dynamic_sections(Input_object_list* objects,
                                            Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  const Target& target = parameters->target();
  bool is32 = target.get_size() == 32;
  bool big = target.is_big_endian();
  unsigned symsize = is32 ? elf::Sizes<32>::sym : elf::Sizes<64>::sym;
  unsigned align = is32 ? 4 : 8;
  vantor_assert(dynpool_ != nullptr);
  // The version script's versions are defined whether or not a symbol
  // takes them.
  versions_ = std::make_unique<Output_versions>(
      script_settings_ != nullptr ? &script_settings_->version_script_rules() : nullptr,
      dynpool_.get());
  // .dynamic's data, and the program's own view of it, before the dynamic
  // symbols are numbered.
  auto* dynamic = new Output_data_dynamic(dynpool_.get(), align);
  dynamic_symbol_ = symtab->define_in_output_data("_DYNAMIC", nullptr, DEFINED_PREDEFINED, dynamic,
                                                  0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
                                                  elf::STV_HIDDEN, 0, false, false);

  // .interp for programs, and for shared objects that ask for one, unless
  // an input gave one; its segment is made when it is attached.
  if ((!options.shared() || options.given_dynamic_linker()) &&
      output_section_by_name(".interp") == nullptr) {
    // A name given on the command line wins over the target's default.
    const char* interp = options.given_dynamic_linker() ? options.dynamic_linker()
                                                        : target.description().default_interpreter;
    // The extra byte keeps the terminating NUL, which the section's contents must include.
    std::vector<unsigned char> bytes(interp, interp + strlen(interp) + 1);
    Output_section* os = add_linker_section(
        ".interp", elf::SHT_PROGBITS, elf::SHF_ALLOC,
        new Output_data_const(std::move(bytes), 1, std::string()), SO_INTERP);
    interp_section_ = os;
  }

  // Indexes: entry 0, the section symbols that dynamic relocations name,
  // the objects' locals, the globals, then the versions.
  unsigned index = 1;
  dynamic_section_symbols_.clear();
  // Only sections already in the list can get a symbol here; the ones this function adds further
  // down come too late for the numbering.
  for (Output_section* os : section_list_) {
    if (!os->needs_dynsym_index()) continue;
    os->set_dynsym_index(index++);
    dynamic_section_symbols_.push_back(os);
  }
  first_local_dynsym_ = index;
  // Each object takes the next free index and returns the one after its last. With two section
  // symbols at 1 and 2, the first object starts at 3.
  for (Relobj* object : objects->relobjs()) index = object->do_set_local_dynsym_indexes(index);
  unsigned forced_locals = 0;
  dynsyms_.clear();
  unsigned start = index;
  index = symtab->set_dynsym_indexes(index, &forced_locals, &dynsyms_, dynpool_.get(),
                                     versions_.get());
  // Symbols forced local are counted in the range that starts at start, so the true globals begin
  // after them: with start 7 and one forced local, the first global is 8.
  first_dynamic_global_ = start + forced_locals;
  forced_local_dynsyms_ = forced_locals;
  // The next free index is also the number of entries, because entry 0 is counted. It sizes
  // .dynsym and the tables that run parallel to it.
  dynsym_count_ = index;

  // Strings are only collected here. The as-needed test must match the one that adds the DT_NEEDED
  // entries below, or an entry would name a string that is not in the pool.
  for (Dynobj* d : objects->dynobjs())
    if (!d->as_needed() || d->is_needed()) dynpool_->add_cstring(d->soname().c_str(), true);
  if (options.shared() && options.soname() != nullptr) dynpool_->add_cstring(options.soname(), true);
  // The -rpath directories, in order, each once.
  std::string rpath;
  std::vector<const std::string*> seen;
  for (const Search_dir_entry& dir : options.rpath()) {
    // The first occurrence keeps its place: /a, /b, /a becomes /a:/b.
    if (std::any_of(seen.begin(), seen.end(), [&](const std::string* s) { return *s == dir.name; }))
      continue;
    seen.push_back(&dir.name);
    if (!rpath.empty()) rpath += ':';
    rpath += dir.name;
  }
  // The test is on seen, not on the joined text, and the DT_RUNPATH or DT_RPATH entry below uses
  // the same test.
  if (!seen.empty()) dynpool_->add_cstring(rpath.c_str(), true);
  if (options.filter() != nullptr) dynpool_->add_cstring(options.filter(), true);
  for (const std::string& name : options.auxiliary()) dynpool_->add_cstring(name.c_str(), true);

  // The hash sections; the second style orders the hashed symbols.
  const char* style = options.hash_style();
  // The value both selects the two tables together; a value matching none of these names yields no
  // hash section.
  bool zov = strcmp(style, "ovek") == 0 || strcmp(style, "both") == 0;
  bool sysv = strcmp(style, "sysv") == 0 || strcmp(style, "both") == 0;
  unsigned char* buffer;
  size_t size;
  Output_section* zov_hash = nullptr;
  Output_section* hash = nullptr;
  if (zov) {
    // This table comes first because it settles the order of the hashed symbols, on which the
    // .hash table and the version table built later depend.
    Dynobj::create_zov_hash_table(dynsyms_, first_dynamic_global_, &buffer, &size);
    zov_hash = add_linker_section(".zov.hash", elf::SHT_ZOV_HASH, elf::SHF_ALLOC,
                                  take_buffer(buffer, size, align, "** hash"), SO_DYNAMIC_INFO);
  }
  if (sysv) {
    Dynobj::create_elf_hash_table(dynsyms_, first_dynamic_global_, &buffer, &size);
    hash = add_linker_section(".hash", elf::SHT_HASH, elf::SHF_ALLOC,
                              take_buffer(buffer, size, 4, "** hash"), SO_DYNAMIC_INFO);
    // The width of a hash word depends on the target: 32 bits give an entry size of 4, 64 bits
    // give 8.
    hash->set_entsize(target.description().hash_word_bits / 8);
  }
  // Offsets are fixed from here on, so every string that .dynamic names must have been added
  // above. The contents of .dynstr are copied out below on the strength of this.
  dynpool_->assign_offsets();

  // Only the space is reserved: 13 symbols of 24 bytes take 312 bytes on a 64-bit target. The
  // entries themselves are not filled in here.
  dynsym_data_ = new Output_data_space(uint64_t{dynsym_count_} * symsize, align, "** dynsym");
  dynsym_section_ = add_linker_section(".dynsym", elf::SHT_DYNSYM, elf::SHF_ALLOC, dynsym_data_,
                                       SO_DYNAMIC_INFO);
  dynsym_section_->set_entsize(symsize);
  // The segments will hold sections with indexes of SHN_LORESERVE or more.
  size_t allocated = 0;
  for (const Output_section* os : section_list_) allocated += (os->flags() & elf::SHF_ALLOC) != 0;
  if (allocated + 1 >= elf::SHN_LORESERVE) {
    // A symbol's own section index field has 16 bits and cannot hold such large indexes, so this
    // table carries one 32-bit word per .dynsym entry, in the same order.
    dynsym_shndx_data_ = new Output_data_space(uint64_t{dynsym_count_} * 4, 4, "** dynsym xindex");
    Output_section* xindex = add_linker_section(".dynsym_shndx", elf::SHT_SYMTAB_SHNDX,
                                                elf::SHF_ALLOC, dynsym_shndx_data_,
                                                SO_DYNAMIC_INFO);
    xindex->set_link_section(dynsym_section_);
    xindex->set_entsize(4);
  }
  dynsym_section_->set_info(first_dynamic_global_ - forced_locals);
  // A snapshot of the pool: a string added after this would not reach .dynstr.
  std::vector<unsigned char> names(dynpool_->get_strtab_size());
  dynpool_->write_to_buffer(names.data(), names.size());
  Output_section* dynstr = add_linker_section(
      ".dynstr", elf::SHT_STRTAB, elf::SHF_ALLOC,
      new Output_data_const(std::move(names), 1, "** string table"), SO_DYNAMIC_INFO);
  dynsym_section_->set_link_section(dynstr);
  // The link fields of the hash sections are set this late because .dynsym did not exist when they
  // were made.
  if (hash != nullptr) hash->set_link_section(dynsym_section_);
  if (zov_hash != nullptr) zov_hash->set_link_section(dynsym_section_);

  // Version sections.
  Output_section* versym = nullptr;
  Output_section* verdef = nullptr;
  Output_section* verneed = nullptr;
  unsigned verdef_count = 0, verneed_count = 0;
  if (versions_->any_defs() || versions_->any_needs()) {
    if (big)
      versions_->symbol_section_contents<true>(symtab, dynpool_.get(), first_dynamic_global_,
                                               dynsyms_, &buffer, &size);
    else
      versions_->symbol_section_contents<false>(symtab, dynpool_.get(), first_dynamic_global_,
                                                dynsyms_, &buffer, &size);
    // The table covers every .dynsym index (the local ones stay 0).
    std::vector<unsigned char> bytes(uint64_t{dynsym_count_} * 2, 0);
    // The copy is limited to the smaller of the two sizes, so a shorter table leaves zeros at its
    // end and a longer one cannot run past the vector.
    memcpy(bytes.data(), buffer, std::min<size_t>(size, bytes.size()));
    free(buffer);
    versym = add_linker_section(".zov.version", elf::SHT_ZOV_versym, elf::SHF_ALLOC,
                                new Output_data_const(std::move(bytes), 2, "** versions"),
                                SO_DYNAMIC_INFO);
    versym->set_entsize(2);
    versym->set_link_section(dynsym_section_);
    // Definitions and needs are independent, so either section may be missing while .zov.version
    // exists. The count returned here serves twice, as the section's info field and as
    // DT_VERDEFNUM.
    if (versions_->any_defs()) {
      if (big) versions_->def_section_contents<true>(dynpool_.get(), &buffer, &size, &verdef_count);
      else versions_->def_section_contents<false>(dynpool_.get(), &buffer, &size, &verdef_count);
      verdef = add_linker_section(".zov.version_d", elf::SHT_ZOV_verdef, elf::SHF_ALLOC,
                                  take_buffer(buffer, size, 4, "** version defs"),
                                  SO_DYNAMIC_INFO);
      verdef->set_link_section(dynstr);
      verdef->set_info(verdef_count);
    }
    if (versions_->any_needs()) {
      if (big) versions_->need_section_contents<true>(dynpool_.get(), &buffer, &size, &verneed_count);
      else versions_->need_section_contents<false>(dynpool_.get(), &buffer, &size, &verneed_count);
      // take_buffer frees the buffer, so the same variables can be used again for each table.
      verneed = add_linker_section(".zov.version_r", elf::SHT_ZOV_verneed, elf::SHF_ALLOC,
                                   take_buffer(buffer, size, 4, "** version refs"),
                                   SO_DYNAMIC_INFO);
      verneed->set_link_section(dynstr);
      verneed->set_info(verneed_count);
    }
  }

  // .dynamic's entries.
  for (Dynobj* d : objects->dynobjs())
    if (!d->as_needed() || d->is_needed()) dynamic->add_string(elf::DT_NEEDED, d->soname());
  if (options.shared() && options.soname() != nullptr)
    dynamic->add_string(elf::DT_SONAME, options.soname());
  // The --init and --fini functions, when defined here; their values are
  // known once the symbols are final.
  auto add_function = [&](int64_t tag, const char* name) {
    Global_symbol* sym = name != nullptr ? symtab->find_symbol(name, nullptr) : nullptr;
    // Without a definition in this output there is no address to call, so the tag is left out
    // without a message.
    if (sym == nullptr || !sym->is_defined() || sym->is_from_dynobj()) return;
    // An ADDRESS entry needs a data object to ask for its address, and a symbol is not one. The
    // holder fills that role; set_dynamic_symbol_values later gives it the symbol's value through
    // the pair saved in symbol_values_.
    owned_data_.push_back(std::make_unique<Symbol_value_holder>());
    dynamic->add_address(tag, owned_data_.back().get());
    symbol_values_.emplace_back(sym, owned_data_.back().get());
  };
  add_function(elf::DT_INIT, options.init());
  add_function(elf::DT_FINI, options.fini());
  // The arrays are recognised by section type, not by name. Address and size go in as a pair that
  // refers to the section, so it may still grow after this.
  for (const Output_section* os : section_list_) {
    switch (os->type()) {
      case elf::SHT_PREINIT_ARRAY:
        dynamic->add_address(elf::DT_PREINIT_ARRAY, os);
        dynamic->add_size(elf::DT_PREINIT_ARRAYSZ, os);
        break;
      case elf::SHT_INIT_ARRAY:
        dynamic->add_address(elf::DT_INIT_ARRAY, os);
        dynamic->add_size(elf::DT_INIT_ARRAYSZ, os);
        break;
      case elf::SHT_FINI_ARRAY:
        dynamic->add_address(elf::DT_FINI_ARRAY, os);
        dynamic->add_size(elf::DT_FINI_ARRAYSZ, os);
        break;
      default: break;
    }
  }
  // The two tags differ at run time: the loader searches DT_RUNPATH after LD_LIBRARY_PATH, but
  // DT_RPATH before it.
  if (!seen.empty())
    dynamic->add_string(options.enable_new_dtags() ? elf::DT_RUNPATH : elf::DT_RPATH, rpath);
  if (options.filter() != nullptr) dynamic->add_string(elf::DT_FILTER, options.filter());
  for (const std::string& name : options.auxiliary())
    dynamic->add_string(elf::DT_AUXILIARY, name);
  if (hash != nullptr) dynamic->add_address(elf::DT_HASH, hash);
  if (zov_hash != nullptr) dynamic->add_address(elf::DT_ZOV_HASH, zov_hash);
  dynamic->add_address(elf::DT_STRTAB, dynstr);
  dynamic->add_address(elf::DT_SYMTAB, dynsym_section_);
  dynamic->add_size(elf::DT_STRSZ, dynstr);
  dynamic->add_number(elf::DT_SYMENT, symsize);
  // From this point the add_target functions write straight into .dynamic instead of queueing. It
  // must be set before add_target_tags is called, which uses the pointer unchecked.
  dynamic_data_ = dynamic;
  // When the target has given its tags, its add_debug flag decides on DT_DEBUG; otherwise a
  // program gets the entry here. The value 0 is a placeholder that the dynamic loader overwrites
  // at run time for debuggers.
  if (target_tags_.given)
    add_target_tags(target_tags_);
  else if (!options.shared())
    dynamic->add_number(elf::DT_DEBUG, 0);
  // Replays what the target asked for before .dynamic existed. Entries come out grouped by kind,
  // not in the order of the calls.
  for (const auto& [tag, value] : target_values_) dynamic->add_number(tag, value);
  for (int64_t tag : target_customs_) dynamic->add_custom(tag);
  for (const auto& [tag, data, offset] : target_addresses_) dynamic->add_address(tag, data, offset);
  for (const auto& [tag, data, offset] : target_addresses_from_entry_)
    dynamic->add_address_from_entry(tag, data, offset);
  if (versym != nullptr) dynamic->add_address(elf::DT_VERSYM, versym);
  if (verdef != nullptr) {
    dynamic->add_address(elf::DT_VERDEF, verdef);
    dynamic->add_number(elf::DT_VERDEFNUM, verdef_count);
  }
  if (verneed != nullptr) {
    dynamic->add_address(elf::DT_VERNEED, verneed);
    dynamic->add_number(elf::DT_VERNEEDNUM, verneed_count);
  }
  // The data is not placed through add_linker_section, so ownership is recorded here by hand.
  owned_data_.emplace_back(dynamic);
  // The section is writable because the loader may store into it, as it does for DT_DEBUG.
  Output_section* dyn = place_output_section_data(
      ".dynamic", elf::SHT_DYNAMIC, elf::SHF_ALLOC | elf::SHF_WRITE, dynamic, SO_RELRO, true);
  dyn->set_entsize(is32 ? elf::Sizes<32>::dyn : elf::Sizes<64>::dyn);
  dyn->set_link_section(dynstr);
  dynamic_section_ = dyn;
  // A script's PHDRS clause names every segment; an update has the base's.
  if ((script_settings_ == nullptr || !script_settings_->sections_command().saw_phdrs_clause()) &&
      incremental_base_ == nullptr)
    make_output_segment(elf::PT_PHDR, elf::PF_R);
}

// May be called before or after create_dynamic_sections. The arguments are always kept; if
// .dynamic does not exist yet, that function applies them, otherwise they take effect at once. A
// second call after creation would append the tags again.
void Output_layout::add_target_dynamic_tags(bool use_rel, const Output_data* plt_got,
                                            const Output_data* plt_rel,
                                            const Output_data_reloc_generic* dyn_rel,
                                            bool add_debug, bool dynrel_includes_plt) {
  target_tags_ = Target_dynamic_tags{true,    use_rel,   plt_got,
                                     plt_rel, dyn_rel,   add_debug,
                                     dynrel_includes_plt};
  if (dynamic_data_ != nullptr) add_target_tags(target_tags_);
}

// Works at either time, like its three siblings below: queued while there is no .dynamic, added
// directly once there is. Calls must come before finish_dynamic_section, which ends the table.
void Output_layout::add_target_dynamic_value(int64_t tag, uint64_t value) {
  if (dynamic_data_ != nullptr)
    dynamic_data_->add_number(tag, value);
  else
    target_values_.emplace_back(tag, value);
}

void Output_layout::add_target_dynamic_custom(int64_t tag) {
  if (dynamic_data_ != nullptr)
    dynamic_data_->add_custom(tag);
  else
    target_customs_.push_back(tag);
}

// Only the pointer is kept and its address is read when .dynamic is written, so the data must live
// until then.
void Output_layout::add_target_dynamic_address(int64_t tag, const Output_data* data,
                                               uint64_t offset) {
  if (dynamic_data_ != nullptr)
    dynamic_data_->add_address(tag, data, offset);
  else
    target_addresses_.emplace_back(tag, data, offset);
}

void Output_layout::add_target_dynamic_address_from_entry(int64_t tag, const Output_data* data,
                                                          uint64_t offset) {
  if (dynamic_data_ != nullptr)
    dynamic_data_->add_address_from_entry(tag, data, offset);
  else
    target_addresses_from_entry_.emplace_back(tag, data, offset);
}

void Output_layout::add_target_tags(const Target_dynamic_tags& t) {
  Output_data_dynamic* dynamic = dynamic_data_;
  bool is32 = parameters->target().get_size() == 32;
  // Data that is absent or was not placed in an output section gives null, and the tags that
  // depend on it are then left out.
  auto section_of = [](const Output_data* od) -> const Output_section* {
    return od != nullptr ? od->output_section() : nullptr;
  };
  // The PLT's GOT words may start inside their output section (ARM keeps
  // the GOT entries in front of them).
  if (section_of(t.plt_got) != nullptr) dynamic->add_address(elf::DT_PLTGOT, t.plt_got);
  const Output_section* plt_rel = section_of(t.plt_rel);
  if (plt_rel != nullptr) {
    // Size and address are those of the whole output section, not only of the target's own data in
    // it.
    dynamic->add_size(elf::DT_PLTRELSZ, plt_rel);
    dynamic->add_address(elf::DT_JMPREL, plt_rel);
    dynamic->add_number(elf::DT_PLTREL, t.use_rel ? elf::DT_REL : elf::DT_RELA);
  }
  const Output_section* dyn_rel = section_of(t.dyn_rel);
  // With dynrel_includes_plt set, the general relocation tags are written even if the PLT
  // relocations are the only ones.
  if (dyn_rel != nullptr || (t.dynrel_includes_plt && plt_rel != nullptr)) {
    const Output_section* first = dyn_rel != nullptr ? dyn_rel : plt_rel;
    const Output_section* second =
        t.dynrel_includes_plt && dyn_rel != nullptr && plt_rel != nullptr ? plt_rel : nullptr;
    dynamic->add_address(t.use_rel ? elf::DT_REL : elf::DT_RELA, first);
    // When both sections exist and are to be covered, the range starts at dyn_rel and its size is
    // the sum: 240 and 48 bytes give 288. This describes the relocations correctly only if the PLT
    // section directly follows the other in memory.
    dynamic->add_size_sum(t.use_rel ? elf::DT_RELSZ : elf::DT_RELASZ, first, second);
    dynamic->add_number(t.use_rel ? elf::DT_RELENT : elf::DT_RELAENT,
                        t.use_rel ? (is32 ? 8 : 16) : (is32 ? 12 : 24));
    // The count tells the loader how many relative relocations stand at the start of the table,
    // which holds only when they are sorted first, hence the combreloc condition. A count of zero
    // is not written.
    if (parameters->options().combreloc() && t.dyn_rel != nullptr &&
        t.dyn_rel->relative_reloc_count() != 0)
      dynamic->add_number(t.use_rel ? elf::DT_RELCOUNT : elf::DT_RELACOUNT,
                          t.dyn_rel->relative_reloc_count());
  }
  if (t.add_debug && !parameters->options().shared()) dynamic->add_number(elf::DT_DEBUG, 0);
}

// Once every allocated section sits in its segment: the text relocations
// and the end of .dynamic.
void Output_layout::finish_dynamic_section() {
  // A link without dynamic sections has nothing to finish.
  if (dynamic_data_ == nullptr) return;
  const General_options& options = parameters->options();
  bool textrel = false;
  for (const Program_segment* seg : segment_list_) {
    // Relocations in writable segments are harmless for this purpose; only loaded, read-only ones
    // would force the loader to make the pages writable.
    if (seg->type() != elf::PT_LOAD || (seg->flags() & elf::PF_W) != 0) continue;
    for (const Output_data* d : seg->data()) {
      // Relocations may be recorded on the segment's data itself or on one of the inputs of an
      // output section, so both levels are checked. The cast below is valid only after the
      // is_section test.
      if (d->has_dynamic_relocations()) textrel = true;
      if (!d->is_section()) continue;
      for (const Output_section::Input& in : static_cast<const Output_section*>(d)->inputs())
        if (in.data != nullptr && in.data->has_dynamic_relocations()) textrel = true;
    }
  }
  if (textrel) {
    // The entry's presence is the message; its value is unused. It is added even when the error
    // below is reported.
    dynamic_data_->add_number(elf::DT_TEXTREL, 0);
    if (options.text())
      link_error(_("read-only segment has dynamic relocations"));
    else if (options.shared() && options.warn_shared_textrel())
      link_warning(_("shared library text segment is not shareable"));
  }
  uint64_t flags = textrel ? uint64_t{elf::DF_TEXTREL} : 0;
  // Marks a shared object that uses the static TLS model, which the loader may be unable to load
  // once the program is running.
  if (options.shared() && has_static_tls()) flags |= elf::DF_STATIC_TLS;
  if (options.origin()) flags |= elf::DF_ORIGIN;
  // A dynamic list overrides -Bsymbolic here. The older tag and the flag bit are written together,
  // so loaders that know only one of them still see the request.
  if (options.Bsymbolic() && !options.dynamic_list_given) {
    dynamic_data_->add_number(elf::DT_SYMBOLIC, 0);
    flags |= elf::DF_SYMBOLIC;
  }
  if (options.now()) flags |= elf::DF_BIND_NOW;
  // An entry with no bits set would say nothing, so it is omitted; DT_FLAGS_1 follows the same
  // rule.
  if (flags != 0) dynamic_data_->add_number(elf::DT_FLAGS, flags);
  uint64_t flags_1 = 0;
  if (options.initfirst()) flags_1 |= elf::DF_1_INITFIRST;
  if (options.global()) flags_1 |= elf::DF_1_GLOBAL;
  if (options.interpose()) flags_1 |= elf::DF_1_INTERPOSE;
  if (options.loadfltr()) flags_1 |= elf::DF_1_LOADFLTR;
  if (options.nodefaultlib()) flags_1 |= elf::DF_1_NODEFLIB;
  if (options.nodelete()) flags_1 |= elf::DF_1_NODELETE;
  if (options.nodlopen()) flags_1 |= elf::DF_1_NOOPEN;
  if (options.nodump()) flags_1 |= elf::DF_1_NODUMP;
  // These three bits only make sense for a shared object. A program linked with nodelete and now
  // therefore keeps just the DF_1_NOW bit, which is set after the mask.
  if (!options.shared())
    flags_1 &= ~uint64_t{elf::DF_1_NODELETE | elf::DF_1_NOOPEN | elf::DF_1_INITFIRST};
  if (options.origin()) flags_1 |= elf::DF_1_ORIGIN;
  if (options.now()) flags_1 |= elf::DF_1_NOW;
  if (options.Bgroup()) flags_1 |= elf::DF_1_GROUP;
  if (flags_1 != 0) dynamic_data_->add_number(elf::DT_FLAGS_1, flags_1);
  // Room for tools that add entries later, then the terminator.
  for (int i = 0; i < options.spare_dynamic_tags(); ++i) dynamic_data_->add_number(elf::DT_NULL, 0);
  // The loader stops at the first DT_NULL, so nothing may be added after this function has run.
  // With five spare tags the table ends in six null entries.
  dynamic_data_->add_number(elf::DT_NULL, 0);
}

}  // namespace vantor
