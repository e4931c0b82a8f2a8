// Symbols the linker defines itself: relative to output data, to a
// segment, or constant; definitions by copy relocation; the command line's
// undefined symbols; and the standard symbols.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "diagnostics.h"
#include "dynobj.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// Enters symbols that the link itself supplies into the global symbol table. The
// define_in_output_data, define_in_output_segment and define_as_constant methods share one path:
// define_special_symbol finds or creates the table entry, the caller's setup fills in a new or
// scratch symbol, and finish_definition settles it against any symbol already there. The tables of
// standard names go through these same methods. When segments are not known yet, their symbols are
// defined without one and kept in pending_segment_symbols_, until place_builtin_segment_symbols
// gives them their segment or the constant 0.
struct Standard_section_symbol {
  const char* name;
  const char* output_section;
  unsigned visibility;
  // True for the rows that mark an end: their value of 0 then counts from the end of the section
  // instead of its start.
  bool offset_is_from_end;
};

constexpr Standard_section_symbol section_symbols[] = {
    {"__preinit_array_start", ".preinit_array", elf::STV_HIDDEN, false},
    {"__preinit_array_end", ".preinit_array", elf::STV_HIDDEN, true},
    {"__init_array_start", ".init_array", elf::STV_HIDDEN, false},
    {"__init_array_end", ".init_array", elf::STV_HIDDEN, true},
    {"__fini_array_start", ".fini_array", elf::STV_HIDDEN, false},
    {"__fini_array_end", ".fini_array", elf::STV_HIDDEN, true},
    {"__stack", ".stack", elf::STV_DEFAULT, false},
};

// Each row gives the segment type, the flags the segment must have and those it must not have,
// then the symbol's own properties, the point of the segment it marks, and whether it is defined
// only when referenced. So etext asks for an executable segment that is not writable and marks its
// end. The rows with false at the end are defined even if nothing refers to them, unless the
// caller overrides that.
constexpr Global_symbol_table::Segment_symbol_row segment_symbols[] = {
    {"__executable_start", elf::PT_LOAD, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_START, true},
    {"__ehdr_start", elf::PT_LOAD, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_HIDDEN, SEGMENT_START, true},
    {"etext", elf::PT_LOAD, elf::PF_X, elf::PF_W, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_END, true},
    {"_etext", elf::PT_LOAD, elf::PF_X, elf::PF_W, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_END, true},
    {"__etext", elf::PT_LOAD, elf::PF_X, elf::PF_W, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_END, true},
    {"_edata", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_BSS, false},
    {"edata", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_BSS, true},
    {"__bss_start", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_BSS, false},
    {"_end", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_END, false},
    {"end", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
     elf::STV_DEFAULT, SEGMENT_END, true},
};

bool is_32() {
  int size = parameters->target().get_size();
  vantor_assert(size == 32 || size == 64);
  return size == 32;
}

}  // namespace

// Finds or makes the table entry for a definition and reports one of four outcomes. Both results
// null: there is nothing to define. Only oldsym set: an existing symbol is to be resolved against
// the definition. Only the returned symbol set: it is new and has no rival. Both set, with
// resolve_oldsym true: the new versioned symbol is in the table, but an older unversioned one of
// the same name must be resolved too. The name and version are replaced through their pointers, so
// the caller must use the updated ones.
template <int size>
Sized_global_symbol<size>* Global_symbol_table::define_special_symbol(
    const char** pname, const char** pversion, bool only_if_ref, bool is_forced_local,
    Sized_global_symbol<size>** oldsym, bool* resolve_oldsym) {
  *oldsym = nullptr;
  *resolve_oldsym = false;
  bool is_default = false, local_by_script = false;
  const char* script_version = nullptr;
  Key name_key = 0, version_key = 0;
  // Only a global match supplies a version; a local one leaves the name
  // as it is (the definers make it local).
  if (!is_forced_local && *pversion == nullptr &&
      version_script_lookup(*pname, &script_version, &version_key, &is_default,
                            &local_by_script) &&
      script_version != nullptr && !local_by_script)
    *pversion = script_version;
  else
    is_default = false;

  // This path adds nothing to the table. A name that is absent, or present but already defined,
  // yields two nulls, and the definition is dropped.
  if (only_if_ref) {
    Global_symbol* found = find_symbol(*pname, *pversion);
    // When the script makes its version the default, a plain reference to the name is satisfied by
    // it as well.
    if (found == nullptr && is_default) found = find_symbol(*pname, nullptr);
    if (found == nullptr || !found->is_undefined()) return nullptr;
    *pname = found->name();
    // With a default version the script's version is kept, since the symbol found may be the
    // unversioned reference. Otherwise the definition takes the version of the symbol it
    // satisfies.
    if (!is_default) *pversion = found->version();
    *oldsym = static_cast<Sized_global_symbol<size>*>(found);
    return nullptr;
  }

  *pname = namepool_.add_cstring(*pname, true, &name_key);
  if (*pversion != nullptr) *pversion = namepool_.add_cstring(*pversion, true, &version_key);
  // The table is keyed by name key and version key, and version key 0 stands for no version. The
  // null put in here must be replaced or erased before returning.
  auto ins = table_.emplace(std::make_pair(name_key, version_key), nullptr);
  if (!ins.second) {
    *oldsym = static_cast<Sized_global_symbol<size>*>(ins.first->second);
    vantor_assert(*oldsym != nullptr);
    // A default version must also answer to the plain name, so the unversioned entry is created if
    // needed and tied to the existing symbol.
    if (is_default) {
      auto d = table_.emplace(std::make_pair(name_key, Key{0}), nullptr);
      define_default_version(*oldsym, d.second, d.first);
    }
    return nullptr;
  }
  Sized_global_symbol<size>* sym = make_new_symbol<size>(*pname, elf::STT_NOTYPE, nullptr, 0, 0);
  if (sym == nullptr) {
    // Without this, the table would keep a null entry, which the assertion above would hit at the
    // next definition of the name.
    table_.erase(std::make_pair(name_key, version_key));
    return nullptr;
  }
  ins.first->second = sym;
  if (is_default) {
    auto d = table_.emplace(std::make_pair(name_key, Key{0}), nullptr);
    // If the plain name was free, both keys now lead to the same symbol. If it was taken, the
    // older symbol stays under that key and is handed back for finish_definition to resolve.
    if (d.second) {
      d.first->second = sym;
    } else {
      *oldsym = static_cast<Sized_global_symbol<size>*>(d.first->second);
      *resolve_oldsym = true;
    }
  }
  return sym;
}

// Decides which symbol survives and returns it. A symbol without a rival is made local or marked
// as the default version as needed. Otherwise the existing symbol takes over the new definition if
// the override rules or force_override say so, and stays as it was if not.
template <int size>
Global_symbol* Global_symbol_table::finish_definition(Sized_global_symbol<size>* sym,
                                                      Sized_global_symbol<size>* oldsym,
                                                      bool resolve_oldsym,
                                                      Definition_origin origin,
                                                      bool force_override,
                                                      bool force_local_always,
                                                      bool version_name_symbol) {
  // A symbol is local either by its own binding or because the version script says so; the script
  // is asked only in the second case.
  bool local = sym->binding() == elf::STB_LOCAL;
  if (!local) {
    const char* script_version = nullptr;
    Key version_key = 0;
    bool is_default = false;
    version_script_lookup(sym->name(), &script_version, &version_key, &is_default, &local);
  }
  // No older symbol exists, so sym itself is the table's entry. A symbol that only names a version
  // is returned as it is, neither made local nor marked as a default version.
  if (oldsym == nullptr) {
    if (!version_name_symbol) {
      // A hidden or internal definition (HIDDEN in a script, say) binds
      // within the output, like every other hidden global.
      const unsigned vis = sym->visibility();
      if (local || ((vis == elf::STV_HIDDEN || vis == elf::STV_INTERNAL) &&
                    !parameters->options().relocatable()))
        make_forced_local(sym);
      else if (sym->version() != nullptr)
        sym->is_default_version_ = true;
    }
    return sym;
  }
  if (should_override_with_special(oldsym, sym->type(), origin) || force_override)
    override_with_special(oldsym, sym);
  // Here sym has its own entry under the versioned key, so it is the result whether or not the
  // older unversioned symbol took over its definition.
  if (resolve_oldsym) return sym;
  // From here on sym is only the scratch copy, so a local binding has to be put on the existing
  // symbol. For define_in_output_data, this happens only with predefined symbols.
  if (local && (force_local_always || origin == DEFINED_PREDEFINED)) make_forced_local(oldsym);
  // The new symbol lost: it leaves the table's list again.
  if (!order_.empty() && order_.back() == sym) drop_last_symbol(sym);
  // The existing symbol is the result even when it was overridden, because the new definition was
  // written into it. Pointers others hold to it stay valid.
  return oldsym;
}

// The symbol is set up on a scratch copy when an existing one only needs
// resolving, so one path serves both.
#define VANTOR_DEFINE_SPECIAL(SETUP, FORCE, ALWAYS_LOCAL, VERSION_NAME)                      \
  do {                                                                                       \
    Sized_global_symbol<size>* oldsym;                                                       \
    bool resolve_oldsym;                                                                     \
    Sized_global_symbol<size>* sym = define_special_symbol<size>(                            \
        &name, &version, only_if_ref, binding == elf::STB_LOCAL, &oldsym, &resolve_oldsym);   \
    if (sym == nullptr && oldsym == nullptr) return nullptr;                                 \
    bool scratch = sym == nullptr;                                                           \
    if (scratch) {                                                                           \
      sym = static_cast<Sized_global_symbol<size>*>(new_symbol(size));                       \
    }                                                                                        \
    SETUP;                                                                                   \
    sym->seen_in_regular_ = sym->seen_in_real_elf_ = true;                                   \
    return finish_definition<size>(sym, oldsym, resolve_oldsym, origin, FORCE, ALWAYS_LOCAL, \
                                   VERSION_NAME);                                            \
  } while (0)

// Returns the symbol that now stands for the name, which may be an older one that kept its own
// definition, or null if only_if_ref is set and no undefined reference exists.
Global_symbol* Global_symbol_table::define_in_output_data(
    const char* name, const char* version, Definition_origin origin, Output_data* od,
    uint64_t value, uint64_t symsize, unsigned char type, unsigned char binding,
    unsigned visibility, unsigned nonvis, bool offset_is_from_end, bool only_if_ref) {
  // The tag turns the target's size, known only at run time, into a compile-time constant for the
  // templates. Capturing by reference lets the macro update name and version in place.
  auto define = [&](auto size_tag) -> Global_symbol* {
    constexpr int size = decltype(size_tag)::value;
    using V = typename Sized_global_symbol<size>::Value;
    // The setup expression runs after define_special_symbol, so it sees the updated name and
    // version, including a version that came from the version script.
    VANTOR_DEFINE_SPECIAL(
        (sym->init_base_output_data(name, version, od, type, binding, visibility, nonvis,
                                    offset_is_from_end, origin == DEFINED_PREDEFINED),
         sym->value_ = static_cast<V>(value), sym->size_ = static_cast<V>(symsize)),
        false, false, false);
  };
  return is_32() ? define(std::integral_constant<int, 32>())
                 : define(std::integral_constant<int, 64>());
}

Global_symbol* Global_symbol_table::define_in_output_segment(
    const char* name, const char* version, Definition_origin origin, Program_segment* segment,
    uint64_t value, uint64_t symsize, unsigned char type, unsigned char binding,
    unsigned visibility, unsigned nonvis, Segment_offset_base base, bool only_if_ref) {
  auto define = [&](auto size_tag) -> Global_symbol* {
    constexpr int size = decltype(size_tag)::value;
    using V = typename Sized_global_symbol<size>::Value;
    // Unlike define_in_output_data, this passes true for the always-local argument: an existing
    // symbol becomes local whenever the new definition is local, whatever its origin.
    VANTOR_DEFINE_SPECIAL(
        (sym->init_base_output_segment(name, version, segment, type, binding, visibility,
                                       nonvis, base, origin == DEFINED_PREDEFINED),
         sym->value_ = static_cast<V>(value), sym->size_ = static_cast<V>(symsize)),
        false, true, false);
  };
  return is_32() ? define(std::integral_constant<int, 32>())
                 : define(std::integral_constant<int, 64>());
}

Global_symbol* Global_symbol_table::define_as_constant(
    const char* name, const char* version, Definition_origin origin, uint64_t value,
    uint64_t symsize, unsigned char type, unsigned char binding, unsigned visibility,
    unsigned nonvis, bool only_if_ref, bool force_override) {
  auto define = [&](auto size_tag) -> Global_symbol* {
    constexpr int size = decltype(size_tag)::value;
    using V = typename Sized_global_symbol<size>::Value;
    // True for a symbol that stands for a version itself, such as V1 with version V1 and value 0.
    // It is worked out from the caller's arguments, before the macro can change version.
    bool version_name = version != nullptr && value == 0 && strcmp(version, name) == 0;
    VANTOR_DEFINE_SPECIAL(sym->setup_as_constant(name, version, static_cast<V>(value),
                                                 static_cast<V>(symsize), type, binding,
                                                 visibility, nonvis,
                                                 origin == DEFINED_PREDEFINED),
                          force_override, true, version_name);
  };
  return is_32() ? define(std::integral_constant<int, 32>())
                 : define(std::integral_constant<int, 64>());
}

#undef VANTOR_DEFINE_SPECIAL

// Moves a symbol defined by a shared object into the output's own data at the given offset, then
// marks it and its aliases as copied. The source is recorded because afterwards the symbol's
// origin is the output data and no longer the shared object.
void Global_symbol_table::define_with_copy_reloc(Global_symbol* sym, Dynobj* source,
                                                 Output_data* space, uint64_t offset) {
  vantor_assert(sym->is_from_dynobj() && !sym->is_copy_relocated());
  unsigned char binding = sym->binding();
  // The copy is a real definition in the output, so a weak binding becomes global.
  if (binding == elf::STB_WEAK) binding = elf::STB_GLOBAL;
  uint64_t symsize = is_32() ? get_sized_symbol<32>(sym)->symsize()
                             : get_sized_symbol<64>(sym)->symsize();
  // The last argument, only_if_ref, must be false: the symbol is already defined by the shared
  // object, and a lookup for undefined references alone would drop this definition.
  define_in_output_data(sym->name(), sym->version(), DEFINED_BY_COPY_RELOC, space, offset,
                        symsize, sym->type(), binding, sym->visibility(), sym->nonvis(), false,
                        false);
  sym->is_copy_relocated_ = true;
  sym->needs_dynamic_entry_ = true;
  copied_symbol_dynobjs_[sym] = source;
  if (!sym->has_alias_ring()) return;
  // Aliases form a ring that leads back to sym. The assertion expects the definition above to have
  // moved each of them into the same space, so only the mark and the source remain to be set.
  for (Global_symbol* a = alias_of(sym); a != sym; a = alias_of(a)) {
    vantor_assert(a != nullptr && a->origin() == ORIGIN_OUTPUT_DATA && a->output_data() == space);
    a->is_copy_relocated_ = true;
    copied_symbol_dynobjs_[a] = source;
  }
}

template <int size>
void Global_symbol_table::add_undefined_symbol_from_command_line(const char* name) {
  // A name already in the table without a version is left alone, whether it is defined or not.
  if (find_symbol(name, nullptr) != nullptr) return;
  const char* version = nullptr;
  Sized_global_symbol<size>* oldsym;
  bool resolve_oldsym;
  Sized_global_symbol<size>* sym =
      define_special_symbol<size>(&name, &version, false, false, &oldsym, &resolve_oldsym);
  // The name is expected to be new, so no older symbol may turn up and no scratch copy is needed;
  // the symbol just made is filled in directly as undefined.
  vantor_assert(sym != nullptr && oldsym == nullptr);
  sym->setup_as_undefined(name, version, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0);
  ++undefined_count_;
}

// Enters names from the options first and those from the script after them. Such a name then
// counts as a reference for later definitions made with only_if_ref: asking for end here makes
// define_builtin_symbols define it.
void Global_symbol_table::add_undefined_symbols_from_command_line(
    const std::unordered_set<std::string>* script_references) {
  const General_options& o = parameters->options();
  auto add = [this](const std::string& name) {
    if (is_32())
      add_undefined_symbol_from_command_line<32>(name.c_str());
    else
      add_undefined_symbol_from_command_line<64>(name.c_str());
  };
  for (const auto* names : {&o.undefined(), &o.export_dynamic_symbol()})
    for (const std::string& name : *names) add(name);
  if (script_references == nullptr) return;
  // In name order, so the table does not depend on the hash set's.
  std::vector<std::string> names(script_references->begin(), script_references->end());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) add(name);
}

// Defines the standard symbols for sections and then those for segments. With a sections clause in
// the script, the segment symbols are defined only when referenced, even those whose row says
// otherwise.
void Global_symbol_table::define_builtin_symbols(const Builtin_lookups& lookups) {
  const bool all_only_if_ref = lookups.has_sections_clause;
  // If the section is missing, its start and end symbols both become the constant 0, so code that
  // walks from __init_array_start to __init_array_end finds an empty range.
  for (const Standard_section_symbol& row : section_symbols) {
    Output_data* od = lookups.section_by_name(lookups.layout, row.output_section);
    if (od != nullptr)
      define_in_output_data(row.name, nullptr, DEFINED_PREDEFINED, od, 0, 0, elf::STT_NOTYPE,
                            elf::STB_GLOBAL, row.visibility, 0, row.offset_is_from_end, true);
    else
      define_as_constant(row.name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                         elf::STB_GLOBAL, row.visibility, 0, true, false);
  }
  // Without a way to look up segments, the symbols are entered without one;
  // place_builtin_segment_symbols must follow once the segments exist.
  if (lookups.segment_by_flags == nullptr) {
    define_segment_symbols(std::size(segment_symbols), segment_symbols, all_only_if_ref);
    return;
  }
  for (const Segment_symbol_row& row : segment_symbols) {
    bool only_if_ref = all_only_if_ref || row.only_if_ref;
    Program_segment* seg = lookups.segment_by_flags(lookups.layout, row.segment_type,
                                                    row.flags_set, row.flags_clear);
    if (seg != nullptr)
      define_in_output_segment(row.name, nullptr, DEFINED_PREDEFINED, seg, 0, 0, row.type,
                               row.binding, row.visibility, 0, row.base, only_if_ref);
    else
      define_as_constant(row.name, nullptr, DEFINED_PREDEFINED, 0, 0, row.type, row.binding,
                         row.visibility, 0, only_if_ref, false);
  }
}

void Global_symbol_table::define_segment_symbols(size_t count, const Segment_symbol_row* rows,
                                                 bool only_if_ref_override) {
  // A relocatable output has no segments: the link that reads it defines
  // these.
  if (parameters->options().relocatable()) return;
  for (const Segment_symbol_row* row = rows; row != rows + count; ++row) {
    Global_symbol* s = define_in_output_segment(
        row->name, nullptr, DEFINED_PREDEFINED, nullptr, 0, 0, row->type, row->binding,
        row->visibility, 0, row->base, only_if_ref_override || row->only_if_ref);
    // Only a definition that took effect is kept for later. The result is null if nothing refers
    // to the name, and has another origin if an existing symbol kept its own definition. The row
    // is held by pointer, so the tables passed in must outlive the pending list.
    if (s != nullptr && s->origin() == ORIGIN_SEGMENT && s->output_segment() == nullptr)
      pending_segment_symbols_.emplace_back(s, row);
  }
}

// Both symbols of a pair mark the start of a segment found by the same flags, so they get the same
// address and the range between them is empty. If there is no such segment, both end up as 0. The
// rows are static because the pending list keeps pointers to them.
void Global_symbol_table::define_empty_iplt_range(bool rela, bool only_if_ref_override) {
  static constexpr Segment_symbol_row rela_rows[] = {
      {"__rela_iplt_start", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
       elf::STV_HIDDEN, SEGMENT_START, true},
      {"__rela_iplt_end", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
       elf::STV_HIDDEN, SEGMENT_START, true},
  };
  static constexpr Segment_symbol_row rel_rows[] = {
      {"__rel_iplt_start", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
       elf::STV_HIDDEN, SEGMENT_START, true},
      {"__rel_iplt_end", elf::PT_LOAD, elf::PF_W, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
       elf::STV_HIDDEN, SEGMENT_START, true},
  };
  define_segment_symbols(2, rela ? rela_rows : rel_rows, only_if_ref_override);
}

// Finishes what define_segment_symbols left open, and needs lookups.segment_by_flags to be set.
// The pending list is not cleared, and a constant origin is accepted, so a symbol that found no
// segment in one call is looked up again in the next.
void Global_symbol_table::place_builtin_segment_symbols(const Builtin_lookups& lookups) {
  for (const auto& [s, row] : pending_segment_symbols_) {
    // A definition that another one replaced since is no longer ours.
    if (!s->is_linker_predefined() ||
        (s->origin() != ORIGIN_SEGMENT && s->origin() != ORIGIN_CONSTANT))
      continue;
    Program_segment* seg = lookups.segment_by_flags(lookups.layout, row->segment_type,
                                                    row->flags_set, row->flags_clear);
    if (seg != nullptr) {
      // The row's base goes along with the segment, since it says which point of the segment the
      // symbol marks.
      s->set_output_segment(seg, row->base);
    } else {
      // No such segment: the constant 0, as when it was known at once.
      s->origin_ = ORIGIN_CONSTANT;
      if (is_32())
        static_cast<Sized_global_symbol<32>*>(s)->set_value(0);
      else
        static_cast<Sized_global_symbol<64>*>(s)->set_value(0);
    }
  }
}

}  // namespace vantor
