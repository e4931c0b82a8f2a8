// Unchanged inputs of an incremental update, made from the base's records:
// their sections where the base has them, their symbols added again with
// values relative to their sections, their local symbols and their
// relocations against globals carried into the new output.
#include "incremental_objects.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "diagnostics.h"
#include "incremental.h"
#include "layout.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "symbols.h"

namespace vantor {

namespace {

// The base's .strtab string at `offset`, or the empty string.
template <typename View>
const char* base_symbol_name(const View& view, uint32_t offset) {
  return offset < view.names_length ? reinterpret_cast<const char*>(view.names + offset) : "";
}

// Local binding becomes global: the base wrote forced-local globals as
// locals.
unsigned char global_binding(unsigned char info) {
  unsigned bind = elf::elf_st_bind(info);
  return static_cast<unsigned char>(bind == elf::STB_LOCAL ? elf::STB_GLOBAL : bind);
}

// Adds global `index` of the base's .symtab for `object`.  The base's
// .symtab has each global once: its index stands for the name, and for the
// symbol an earlier record of it made.  One below the first global was
// forced local and has neither.  With `hash`, the name's length and hash
// in the symbol table's pool.
template <typename Base>
Global_symbol* add_base_global(Global_symbol_table* symtab, Object* object, Base* base,
                               uint32_t first_global, uint32_t index, const char* name,
                               const elf::Sym& sym, const Symbol_name_hash* hash = nullptr) {
  if (index < first_global)
    return symtab->add_incremental_symbol(object, name, nullptr, sym, nullptr, hash);
  Global_symbol* known = base->global_symbol(index - first_global);
  Global_symbol* res =
      known != nullptr ? symtab->add_incremental_symbol_again(object, known, sym) : nullptr;
  if (res != nullptr) return res;
  return symtab->add_incremental_symbol(object, name, nullptr, sym,
                                        base->global_name_key(index - first_global), hash);
}

// The changed object of the base that defined global `index` of its
// .symtab, for messages.
template <typename Base>
std::string changed_definer(const Base* base, uint32_t index, unsigned section_record) {
  for (unsigned n = 0; n < base->input_count(); ++n) {
    if (!base->is_changed_object(n)) continue;
    const uint64_t size = base->inputs().size, info = base->info_offset(n);
    if (info > size || size - info < 32) continue;
    const uint64_t at = info + 32 + uint64_t{section_record} * base->inputs_word(info);
    const uint32_t count = base->inputs_word(info + 4);
    if (at > size || (size - at) / 20 < count) continue;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t defined_in = base->inputs_word(at + 20 * uint64_t{k} + 4);
      if (base->inputs_word(at + 20 * uint64_t{k}) == index && defined_in != 0 &&
          defined_in != 0xffffffffu) {
        const char* name = base->input_name(n);
        return name != nullptr ? name : "";
      }
    }
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- libraries

void Incremental_library::keep_unused_of(Library_base* archive) {
  struct Collect : Symbol_visitor_base {
    std::unordered_set<std::string> names;
    void visit(const char* name) override { names.emplace(name); }
  } still;
  archive->do_visit_unused_symbols(&still);
  std::vector<std::string> kept;
  for (std::string& name : unused_)
    if (still.names.count(name) != 0) kept.push_back(std::move(name));
  unused_.swap(kept);
}

// ---------------------------------------------------------------- objects

template <int size, bool big>
Sized_relobj_incr<size, big>::Sized_relobj_incr(const std::string& name, Base* base,
                                                unsigned input_index)
    : Unchanged_input<Sized_relobj<size, big>, size, big>(name, base, input_index) {
  flags_word_ = base->input_flags_word(input_index);
  info_ = base->info_offset(input_index);
  this->set_recorded_flags((flags_word_ & 0x8000) != 0, false);
  const unsigned type = flags_word_ & 0xff;
  if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER)
    report_internal_error(__FILE__, __LINE__, "get_input_section_count");
  this->set_shnum(section_count() + 1);
  base->set_input_object(input_index, this);
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_layout(Global_symbol_table*, Output_layout* layout,
                                             Read_symbols_result*) {
  Incremental_input_log* log = layout->incremental_log();
  if (log == nullptr) report_internal_error(__FILE__, __LINE__, "do_layout");
  const unsigned count = this->shnum();
  this->output_sections_.assign(count, nullptr);
  this->section_offsets_.assign(count, 0);
  const bool drelm = parameters->options().drelm_index();
  std::vector<unsigned> debug_info, debug_types;
  if (count > 1) log->report_base_sections(this, count - 1);
  for (unsigned s = 1; s < count; ++s) {
    const unsigned char* rec = inputs_bytes(section_record_at(s - 1));
    const unsigned out = E::r32(rec + 4);
    const uint64_t offset = R::addr(rec + 8);
    if (out == 0 || offset == invalid_offset) continue;
    Output_section* os = out < base_->section_map_size() ? base_->output_section(out) : nullptr;
    if (os == nullptr) stop_for_damaged_base("input sections");
    this->output_sections_[s] = os;
    this->section_offsets_[s] = offset;
    if (drelm && os->name() == ".debug_info") debug_info.push_back(s);
    if (drelm && os->name() == ".debug_types") debug_types.push_back(s);
  }
  const uint32_t groups = block_word(24);
  const uint64_t group_records = global_record_at(global_count());
  for (uint32_t i = 0; i < groups; ++i) {
    const char* signature = base_->string_at(E::r32(inputs_bytes(group_records + 4 * uint64_t{i})));
    if (signature == nullptr || *signature == '\0') {
      this->report_error(_("COMDAT group has no signature"));
      continue;
    }
    Kept_section* kept = nullptr;
    if (layout->register_kept_section(signature, this, i, true, true, &kept))
      log->report_comdat_group(this, signature);
    else
      this->report_error(_("COMDAT group %s included twice in incremental link"), signature);
  }
  for (unsigned s : debug_info) layout->scan_for_drelm_index(false, this, s);
  for (unsigned s : debug_types) layout->scan_for_drelm_index(true, this, s);
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_add_symbols(Global_symbol_table* symtab,
                                                  Read_symbols_result*, Output_layout*) {
  const uint32_t count = global_count();
  globals_.assign(count, nullptr);
  reloc_counts_.assign(count, 0);
  unsettled_.assign((count + 63) / 64, 0);
  const auto view = base_->base_symtab_view();
  const uint32_t first_global = base_->first_global_index();
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  const uint64_t records = global_record_at(0);
  const String_intern_pool& pool = symtab->name_pool();
  // A defined symbol stays defined, except where a plugin's replacement
  // objects may take a definition back.
  const bool may_undefine = parameters->options().plugin_registry != nullptr;
  // The record's index in the base's .symtab; 0 for a global the base left
  // out of it, which has nothing to add.
  auto index_of = [&](uint32_t k) {
    const uint32_t index = E::r32(inputs_bytes(records + uint64_t{global_record} * k));
    if (index < view.symbol_count) return index;
    if (index != 0xffffffffu) stop_for_damaged_base("symbol records");
    return 0u;
  };
  // A record's global is looked at twice before its turn, so that what it
  // needs is loaded by then: far ahead, its .symtab entry and the slot of
  // the symbol an earlier record made; nearer, that symbol or, where there
  // is none yet, the name's length, hash and place in the pool.
  constexpr uint32_t far = 16, near = 8, ring = 16;
  struct Ahead {
    bool hashed;
    Symbol_name_hash hash;
  } ahead[ring];
  auto load = [&](uint32_t k) {
    const uint32_t index = index_of(k);
    if (index == 0) return;
    __builtin_prefetch(view.symbols + uint64_t{index} * entsize);
    if (index >= first_global) base_->prefetch_global_symbol(index - first_global);
  };
  auto look = [&](uint32_t k) {
    Ahead& a = ahead[k % ring];
    a.hashed = false;
    const uint32_t index = index_of(k);
    if (index == 0) return;
    if (index >= first_global) {
      if (const Global_symbol* known = base_->global_symbol(index - first_global)) {
        prefetch_symbol(known);
        return;
      }
    }
    const char* name =
        base_symbol_name(view, R::sym(view.symbols + uint64_t{index} * entsize).st_name);
    const size_t length = strlen(name);
    a.hashed = true;
    a.hash = {static_cast<uint32_t>(length), String_intern_pool::hash_of(name, length)};
    pool.prefetch(a.hash.hash);
  };
  for (uint32_t k = 0; k < count && k < far; ++k) load(k);
  for (uint32_t k = 0; k < count && k < near; ++k) look(k);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + far < count) load(i + far);
    if (i + near < count) look(i + near);
    const unsigned char* rec = inputs_bytes(records + uint64_t{global_record} * i);
    const uint32_t index = index_of(i), defined_in = E::r32(rec + 4);
    // The base's relocations against the global, one run of records over
    // the object's globals.
    const uint32_t relocs = E::r32(rec + 12);
    if (relocs != 0) {
      if (first_reloc_offset_ == ~uint64_t{0}) first_reloc_offset_ = E::r32(rec + 16);
      // The records of one object follow one another.
      if (E::r32(rec + 16) != first_reloc_offset_ + uint64_t{reloc_record} * reloc_count_ ||
          reloc_count_ + uint64_t{relocs} > base_->relocs().size / reloc_record)
        stop_for_damaged_base("relocation records");
      reloc_count_ += relocs;
      reloc_counts_[i] = relocs;
    }
    if (index == 0) continue;
    // One the base wrote among the locals was forced local, and stays so.
    const bool forced_local = index < first_global;
    const elf::Sym s = R::sym(view.symbols + uint64_t{index} * entsize);
    const char* name = base_symbol_name(view, s.st_name);
    const unsigned char binding = global_binding(s.st_info);
    const unsigned char type = elf::elf_st_type(s.st_info);
    elf::Sym sym{};
    sym.st_size = s.st_size;
    sym.st_info = elf::elf_st_info(binding, type);
    sym.st_other = s.st_other;
    if (defined_in != 0 && defined_in != 0xffffffffu) {
      sym.st_value = s.st_value;
      if (s.st_shndx == elf::SHN_ABS) {
        sym.st_shndx = elf::SHN_ABS;
      } else {
        Output_section* os =
            s.st_shndx != 0 && s.st_shndx < base_->section_map_size() ? base_->output_section(s.st_shndx)
                                                                      : nullptr;
        if (os == nullptr || !os->has_fixed_layout() || defined_in >= this->shnum() ||
            E::r32(inputs_bytes(section_record_at(defined_in - 1)) + 4) != s.st_shndx)
          stop_for_damaged_base("symbol records");
        if (type != elf::STT_TLS) {
          if (!os->is_address_valid()) stop_for_damaged_base("symbol records");
          sym.st_value -= os->address() + R::addr(inputs_bytes(section_record_at(defined_in - 1)) + 8);
        }
        sym.st_shndx = static_cast<uint16_t>(defined_in);
      }
    }
    const Ahead& a = ahead[i % ring];
    Global_symbol* res = add_base_global(symtab, this, base_, first_global, index, name, sym,
                                         a.hashed ? &a.hash : nullptr);
    if (sym.st_shndx != 0) ++defined_count_;
    if (res != nullptr && defined_in == 0xffffffffu && !res->is_defined() &&
        !base_->defined_again_by_changed_object(index)) {
      // The base link defined it itself: define it again where it was.
      const unsigned visibility = s.st_other & 3;
      if (s.st_shndx == elf::SHN_ABS) {
        res = symtab->define_as_constant(name, nullptr, DEFINED_INCREMENTAL_BASE, s.st_value,
                                         s.st_size, type, binding, visibility, 0, false, false);
      } else {
        Output_section* os = s.st_shndx < base_->section_map_size() ? base_->output_section(s.st_shndx)
                                                                    : nullptr;
        if (os == nullptr || !os->has_fixed_layout() || !os->is_address_valid())
          stop_for_damaged_base("symbol records");
        const uint64_t offset = s.st_value - os->address();
        if (s.st_size != 0) os->mark_range_used(offset, s.st_size);
        res = symtab->define_in_output_data(name, nullptr, DEFINED_INCREMENTAL_BASE, os, offset,
                                            s.st_size, type, binding, visibility, 0, false, false);
      }
    }
    globals_[i] = res;
    // Places that keep the base's value of a global the base defined: the
    // symbol must be defined again by the end of the adding.  One that is
    // already defined stays so.
    if (relocs != 0 && res != nullptr && defined_in == 0 && s.st_shndx != elf::SHN_UNDEF &&
        (may_undefine || res->is_undefined()))
      unsettled_[i / 64] |= uint64_t{1} << (i % 64);
    if (forced_local) {
      if (res != nullptr) symtab->make_forced_local(res);
      continue;
    }
    base_->set_global_symbol(index - first_global, res);
  }
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_get_global_symbol_counts(const Global_symbol_table*,
                                                               size_t* defined,
                                                               size_t* used) const {
  *defined = defined_count_;
  size_t n = 0;
  for (const Global_symbol* sym : globals_)
    if (sym != nullptr && sym->is_defined_by(this)) ++n;
  *used = n;
}

template <int size, bool big>
const unsigned char* Sized_relobj_incr<size, big>::do_section_contents(unsigned shndx,
                                                                       uint64_t* length, bool) {
  if (shndx == 0 || shndx >= this->shnum() || this->output_sections_.size() <= shndx ||
      this->output_sections_[shndx] == nullptr)
    report_internal_error(__FILE__, __LINE__, "do_section_contents");
  Output_section* os = this->output_sections_[shndx];
  if (!os->is_offset_valid()) report_internal_error(__FILE__, __LINE__, "offset");
  const unsigned char* rec = inputs_bytes(section_record_at(shndx - 1));
  const uint64_t at = os->offset() + R::addr(rec + 8);
  *length = R::addr(rec + 8 + A);
  const Base_image& image = base_->file();
  if (at > image.size() || *length > image.size() - at)
    report_internal_error(__FILE__, __LINE__, "get_output_view");
  return image.data() + at;
}

template <int size, bool big>
std::string Sized_relobj_incr<size, big>::do_section_name(unsigned shndx) {
  Output_section* os = shndx < this->output_sections_.size() ? this->output_sections_[shndx] : nullptr;
  return os != nullptr ? os->name() : std::string();
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_scan_relocs(Global_symbol_table*, Output_layout*,
                                                  Reloc_section_set*) {
  // The counts were taken as the symbols were added.  The places keep the
  // base's value: a global that a changed object no longer defines cannot
  // be left to them.
  for (size_t w = 0; w < unsettled_.size(); ++w) {
    for (uint64_t bits = unsettled_[w]; bits != 0; bits &= bits - 1) {
      const uint32_t i = static_cast<uint32_t>(w * 64 + __builtin_ctzll(bits));
      const Global_symbol* sym = globals_[i];
      if (sym->is_undefined() && sym->binding() != elf::STB_WEAK)
        link_fatal_retry(_("%s: '%s' is no longer defined here; relink with --incremental-full"),
                         changed_definer(base_, E::r32(inputs_bytes(global_record_at(i))),
                                         section_record)
                             .c_str(),
                         sym->name());
    }
  }
  std::vector<uint64_t>().swap(unsettled_);
  if (reloc_count_ == 0) return;
  // The object's records are one run in the base's section, in the order
  // of its globals.  They are read where they are when the new
  // information is written: the base's section is kept out of this
  // link's layout, so nothing is written over it.
  const Base_section& relocs = base_->relocs();
  if (first_reloc_offset_ > relocs.size ||
      (relocs.size - first_reloc_offset_) / reloc_record < reloc_count_)
    stop_for_damaged_base("relocation records");
}

template <int size, bool big>
const unsigned char* Sized_relobj_incr<size, big>::stored_record(uint64_t k) const {
  // The image may have moved as the output grew: no pointer into it is kept.
  return base_->file().data() + base_->relocs().offset + first_reloc_offset_ +
         uint64_t{reloc_record} * k;
}

template <int size, bool big>
Output_section* Sized_relobj_incr<size, big>::stored_section(unsigned shndx) const {
  // The records are read as the new information is written, before the
  // output file is: a record naming no kept section still stops the update.
  Output_section* os = shndx < base_->section_map_size() ? base_->output_section(shndx) : nullptr;
  if (os == nullptr) stop_for_damaged_base("relocation records");
  return os;
}

template <int size, bool big>
typename Sized_relobj_incr<size, big>::Stored_reloc Sized_relobj_incr<size, big>::stored_reloc(
    uint32_t k) const {
  if (k >= reloc_count_) report_internal_error(__FILE__, __LINE__, "stored_reloc");
  const unsigned char* r = stored_record(k);
  return {E::r32(r), stored_section(E::r32(r + 4)), R::addr(r + 8),
          static_cast<int64_t>(R::addr(r + 8 + A))};
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::write_stored_relocs(uint64_t from, uint64_t count,
                                                       unsigned char* to) const {
  if (from > reloc_count_ || reloc_count_ - from < count)
    report_internal_error(__FILE__, __LINE__, "stored_reloc");
  const unsigned char* r = stored_record(from);
  const uint64_t bytes = uint64_t{reloc_record} * count;
  // The records keep their form; only the section index may be new.  An
  // object's records name few sections, mostly one after another.
  memcpy(to, r, bytes);
  unsigned last = ~0u, last_out = 0;
  for (uint64_t at = 4; at < bytes; at += reloc_record) {
    const unsigned shndx = E::r32(to + at);
    if (shndx != last) {
      last = shndx;
      last_out = stored_section(shndx)->out_shndx();
    }
    if (last_out != shndx) E::w32(to + at, last_out);
  }
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_count_local_symbols(String_intern_pool* pool,
                                                          String_intern_pool*) {
  const uint32_t count = block_word(12);
  local_offset_ = block_word(8);
  const auto view = base_->base_symtab_view();
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  if (local_offset_ % entsize != 0 || local_offset_ / entsize > view.symbol_count ||
      view.symbol_count - local_offset_ / entsize < count)
    stop_for_damaged_base("local symbols");
  locals_.reserve(count);
  const bool trace = parameters->debug(DEBUG_INCREMENTAL);
  for (uint32_t i = 0; i < count; ++i) {
    const elf::Sym s = R::sym(view.symbols + local_offset_ + uint64_t{i} * entsize);
    const char* name = base_symbol_name(view, s.st_name);
    if (trace) link_debug("Local symbol %d: %s", static_cast<int>(i), name);
    const char* kept = pool->add_cstring(name, true);
    // A section index of the base, or a special index kept apart from them.
    uint32_t shndx = s.st_shndx;
    if (shndx == elf::SHN_XINDEX) {
      shndx = base_->base_symbol_xindex(local_offset_ / entsize + uint64_t{i});
      if (shndx == 0 || shndx >= special_shndx)
        link_fatal_retry(_("%s: local symbol %s has no section index in the previous output; "
                           "relink with --incremental-full"),
                         this->name().c_str(), name);
    } else if (shndx >= elf::SHN_LORESERVE) {
      shndx |= special_shndx;
    }
    locals_.push_back({s.st_value, kept, static_cast<uint32_t>(s.st_size),
                       shndx | (static_cast<uint32_t>(elf::elf_st_type(s.st_info)) << 28)});
  }
}

template <int size, bool big>
unsigned Sized_relobj_incr<size, big>::do_finalize_local_symbols(unsigned index, uint64_t offset,
                                                                 Global_symbol_table*) {
  first_local_index_ = index;
  local_offset_ = static_cast<uint32_t>(offset);
  return index + local_symbol_count();
}

template <int size, bool big>
unsigned Sized_relobj_incr<size, big>::new_section_index(unsigned base_shndx) const {
  if (base_shndx >= base_->section_map_size()) report_internal_error(__FILE__, __LINE__, "do_relocate");
  // A symbol of no section, or of a base section that this output does not
  // carry over (section 0, or one of a kind that is made anew), has no
  // section here either: it is written without one, its value kept.
  Output_section* os = base_->output_section(base_shndx);
  if (os == nullptr) return elf::SHN_UNDEF;
  const unsigned shndx = os->out_shndx();
  if (shndx == invalid_index) report_internal_error(__FILE__, __LINE__, "do_out_shndx");
  return shndx;
}

template <int size, bool big>
void Sized_relobj_incr<size, big>::do_relocate(Global_symbol_table*, Output_layout* layout,
                                               Output_image_file* of) {
  // The stored relocations go to the new information with the others'
  // (its writer reads them through stored_reloc); what is left to write
  // here are the local symbols, where this link's .symtab has them.
  if (layout->incremental_log() == nullptr) report_internal_error(__FILE__, __LINE__, "do_relocate");
  if (locals_.empty()) return;
  Output_section* symtab = layout->symtab_section();
  if (symtab == nullptr || !symtab->is_offset_valid())
    report_internal_error(__FILE__, __LINE__, "offset");
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  const uint64_t length = uint64_t{entsize} * locals_.size();
  unsigned char* view = of->get_output_view(symtab->offset() + local_offset_, length);
  const String_intern_pool* names = layout->symbol_names();
  for (size_t i = 0; i < locals_.size(); ++i) {
    const Kept_local_symbol& local = locals_[i];
    unsigned shndx = local.shndx_and_type & 0x0fffffffu;
    if (shndx >= special_shndx) {
      shndx &= 0xffff;  // SHN_ABS, SHN_COMMON, ...: written as they are
    } else {
      shndx = new_section_index(shndx);
      if (shndx >= elf::SHN_LORESERVE) {
        layout->symtab_xindex()->add(first_local_index_ + static_cast<unsigned>(i), shndx);
        shndx = elf::SHN_XINDEX;
      }
    }
    elf::Sym sym{};
    sym.st_name = static_cast<uint32_t>(names->offset_of(local.name));
    sym.st_value = local.value;
    sym.st_size = local.symbol_size;
    sym.st_info = elf::elf_st_info(elf::STB_LOCAL, static_cast<unsigned char>(local.shndx_and_type >> 28));
    sym.st_shndx = static_cast<uint16_t>(shndx);
    R::put_sym(view + i * entsize, sym);
  }
}

template class Sized_relobj_incr<32, false>;
template class Sized_relobj_incr<32, true>;
template class Sized_relobj_incr<64, false>;
template class Sized_relobj_incr<64, true>;

// ---------------------------------------------------------------- libraries

template <int size, bool big>
Sized_incr_dynobj<size, big>::Sized_incr_dynobj(const std::string& name, Base* base,
                                                unsigned input_index)
    : Unchanged_input<Dynobj, size, big>(name, base, input_index) {
  const uint16_t flags = base->input_flags_word(input_index);
  info_ = base->info_offset(input_index);
  this->set_recorded_flags((flags & 0x8000) != 0, (flags & 0x4000) != 0);
  if ((flags & 0xff) != INCREMENTAL_INPUT_SHARED_LIBRARY)
    report_internal_error(__FILE__, __LINE__, "get_soname");
  // A soname the base's string table lacks reads as empty.
  const char* soname = base->string_at(base->inputs_word(info_));
  this->soname_ = soname != nullptr ? soname : "";
  this->set_shnum(0);
}

template <int size, bool big>
void Sized_incr_dynobj<size, big>::do_add_symbols(Global_symbol_table* symtab,
                                                  Read_symbols_result*, Output_layout*) {
  const uint32_t count = base_->inputs_word(info_ + 4);
  globals_.assign(count, nullptr);
  const auto view = base_->base_symtab_view();
  const uint32_t first_global = base_->first_global_index();
  std::unordered_set<uint64_t> copied;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = base_->inputs_word(info_ + 8 + 4 * uint64_t{i});
    const uint32_t index = word & 0x3fffffffu;
    if (index >= view.symbol_count || index < first_global)
      stop_for_damaged_base("shared library records");
    const elf::Sym s = R::sym(view.symbols + uint64_t{index} * elf::Sizes<size>::sym);
    const bool defined = (word & 0x80000000u) != 0;
    elf::Sym sym{};
    sym.st_value = defined ? s.st_value : 0;
    sym.st_shndx = defined ? 1 : 0;
    sym.st_size = s.st_size;
    sym.st_info = elf::elf_st_info(global_binding(s.st_info), elf::elf_st_type(s.st_info));
    sym.st_other = s.st_other;
    if (defined) ++defined_count_;
    Global_symbol* res = add_base_global(symtab, this, base_, first_global, index,
                                         base_symbol_name(view, s.st_name), sym);
    globals_[i] = res;
    base_->set_global_symbol(index - first_global, res);
    // A symbol the base copied from this library; an alias at an address
    // already copied adds nothing.
    if ((word & 0xc0000000u) != 0xc0000000u || res == nullptr || !copied.insert(s.st_value).second)
      continue;
    Output_section* os =
        s.st_shndx < base_->section_map_size() ? base_->output_section(s.st_shndx) : nullptr;
    // A copy in a section the update does not place into is not made again.
    if (os == nullptr) continue;
    if (!os->is_address_valid()) report_internal_error(__FILE__, __LINE__, "address");
    base_->add_copy_reloc(res, os, s.st_value - os->address());
  }
}

template <int size, bool big>
void Sized_incr_dynobj<size, big>::do_get_global_symbol_counts(const Global_symbol_table*,
                                                               size_t* defined,
                                                               size_t* used) const {
  *defined = defined_count_;
  size_t n = 0;
  for (const Global_symbol* sym : globals_) {
    if (sym == nullptr || !sym->is_defined_by(this)) continue;
    if (sym->raw_dynsym_index() == 0) report_internal_error(__FILE__, __LINE__, "dynsym_index");
    if (sym->raw_dynsym_index() != Global_symbol::no_index) ++n;
  }
  *used = n;
}

template class Sized_incr_dynobj<32, false>;
template class Sized_incr_dynobj<32, true>;
template class Sized_incr_dynobj<64, false>;
template class Sized_incr_dynobj<64, true>;

namespace {

template <int size, bool big>
Object* make_object(Incremental_binary* base, unsigned input_index, unsigned input_type) {
  auto* sized = static_cast<Sized_incremental_binary<size, big>*>(base);
  const char* name = sized->input_name(input_index);
  std::string object_name = name != nullptr ? name : "";
  if (input_type == INCREMENTAL_INPUT_SHARED_LIBRARY)
    return new Sized_incr_dynobj<size, big>(object_name, sized, input_index);
  return new Sized_relobj_incr<size, big>(object_name, sized, input_index);
}

}  // namespace

Object* make_sized_incremental_object(Incremental_binary* base, unsigned input_index,
                                      unsigned input_type) {
  switch (parameters->size_and_endianness()) {
    case 0: return make_object<32, false>(base, input_index, input_type);
    case 1: return make_object<32, true>(base, input_index, input_type);
    case 2: return make_object<64, false>(base, input_index, input_type);
    case 3: return make_object<64, true>(base, input_index, input_type);
    default: report_internal_error(__FILE__, __LINE__, "make_sized_incremental_object");
  }
}

}  // namespace vantor
