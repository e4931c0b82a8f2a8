// Symbol resolution: which of two definitions or references of one name
// the symbol keeps, what it takes from the loser, and what is reported.
#include <cstring>

#include "diagnostics.h"
#include "dirsearch.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// The bits add up to a row or column number of decision_table, so their values and the table's
// order must change together. UNDEF and COMMON are never set at once, which keeps the sum at 11 or
// below: a weak reference from a shared object is 1 + 2 + 4 = 7, the "shared weak undef" class.
enum Class_bits : unsigned { WEAK = 1, DYN = 2, UNDEF = 4, COMMON = 8 };

// One cell of the decision table.
enum Cell : uint8_t {
  K,      // keep
  O,      // override
  // The undefined binding is that of the reference, not of the definition: here the incoming
  // symbol's, for OU the one `to` had before it was replaced.
  KU,     // keep, adjust undefined binding
  OU,     // override, adjust undefined binding
  KC,     // keep, adjust common sizes
  OC,     // override, adjust common sizes
  M,      // two definitions
  S,      // a shared definition met by a strong shared definition
  OW1,    // override; "definition of '%s' overriding common"
  OW2,    // override; "definition of '%s' overriding dynamic common definition"
  KW3,    // keep; "common '%s' overridden by previous definition"
};

// [existing class][incoming class] for the twelve classes def, weak def,
// shared def, shared weak def, undef, weak undef, shared undef, shared
// weak undef, common, weak common, shared common, shared weak common.
constexpr Cell decision_table[12][12] = {
    {M, K, K, K, K, K, K, K, KW3, K, K, K},
    {O, K, K, K, K, K, K, K, O, K, K, K},
    {O, O, S, K, KU, KU, K, K, O, K, K, K},
    {O, O, S, K, KU, KU, K, K, O, K, K, K},
    {O, O, O, OU, K, K, K, K, O, O, O, O},
    {O, O, OU, OU, O, K, K, K, O, O, O, O},
    {O, O, O, O, O, K, K, K, O, O, O, O},
    {O, O, O, O, O, O, K, K, O, O, O, O},
    {OW1, K, K, K, K, K, K, K, KC, K, KC, KC},
    {OW1, K, K, K, K, K, K, K, O, K, KC, KC},
    {OW1, OW2, K, K, K, K, K, K, OC, K, KC, KC},
    {OW1, OW2, K, K, K, K, K, K, OC, K, KC, KC},
};

// Accepts null, which stands for a symbol that no input object gave. An M cell raises no error
// when either side comes from such a symbols-only file.
bool is_just_symbols(const Object* object) {
  return object != nullptr && object->input_file() != nullptr &&
         object->input_file()->symbols_only();
}

// The row of decision_table for what the symbol holds now. It reads the live binding and section,
// so it has to run before any override.
unsigned existing_class(const Global_symbol* to) {
  switch (to->origin()) {
    case ORIGIN_UNDEFINED:
      // An undefined symbol without an object counts as a regular reference: row 4, or row 5 when
      // weak.
      return Global_symbol_table::symbol_resolution_bits(to->binding(), false, elf::SHN_UNDEF,
                                                         true);
    case ORIGIN_OBJECT: {
      // `ordinary` tells a real section number from a reserved value; the two can be numerically
      // equal in a file with extended section numbering.
      bool ordinary;
      unsigned shndx = to->shndx(&ordinary);
      return Global_symbol_table::symbol_resolution_bits(to->binding(), to->is_from_dynobj(),
                                                         shndx, ordinary);
    }
    // Symbols the linker places itself rank as absolute definitions in a regular object, so they
    // land in row 0, or row 1 when weak.
    case ORIGIN_OUTPUT_DATA:
    case ORIGIN_SEGMENT:
    case ORIGIN_CONSTANT:
      return Global_symbol_table::symbol_resolution_bits(to->binding(), false, elf::SHN_ABS,
                                                         false);
  }
  vantor_unreachable();
}

}  // namespace

// Builds the class number for either side of the decision. A bad binding is reported but still
// yields a number, counted as strong, so the caller can go on and further errors can be found.
unsigned Global_symbol_table::symbol_resolution_bits(unsigned binding, bool is_dynamic,
                                                     unsigned shndx, bool is_ordinary) {
  unsigned bits = 0;
  switch (binding) {
    case elf::STB_GLOBAL:
    case elf::STB_ZOV_UNIQUE:
      break;
    case elf::STB_WEAK:
      bits |= WEAK;
      break;
    case elf::STB_LOCAL:
      link_error(_("invalid STB_LOCAL symbol in external symbols"));
      break;
    default:
      link_error(_("unsupported symbol binding %d"), static_cast<int>(binding));
      break;
  }
  if (is_dynamic) bits |= DYN;
  // Both tests need is_ordinary: a reserved value must not pass for section 0, nor a real section
  // whose number equals a common index for a common symbol.
  if (is_ordinary && shndx == elf::SHN_UNDEF)
    bits |= UNDEF;
  else if (!is_ordinary && Global_symbol::is_common_section_index(shndx))
    bits |= COMMON;
  return bits;
}

// A strong reference sticks: the first call stores its binding, a later strong one replaces weak,
// and after that nothing changes. Weak, global, weak therefore ends as strong, whatever the order
// of the input files.
void Global_symbol::record_undefined_binding(unsigned char binding) {
  if (!undefined_binding_known_ || undefined_binding_weak_) {
    undefined_binding_known_ = true;
    undefined_binding_weak_ = binding == elf::STB_WEAK;
  }
}

// Keeps the most restrictive visibility seen. ELF numbers them internal 1, hidden 2, protected 3,
// so the smaller nonzero value wins; default is 0 and has to be handled apart, since it restricts
// nothing. Protected then hidden gives hidden, and a later protected leaves it so.
void Global_symbol::merge_visibility(unsigned v) {
  if (v == elf::STV_DEFAULT) return;
  unsigned cur = visibility();
  if (cur == elf::STV_DEFAULT || cur > v) set_visibility(v);
}

// Replaces what the symbol takes from its object, but not value and size, which depend on the ELF
// class and are set by the caller. It is run for the symbol and for each of its aliases.
void Global_symbol::override_base(const elf::Sym& sym, unsigned shndx, bool is_ordinary,
                                  Object* object, const char* version) {
  vantor_assert(origin_ == ORIGIN_OBJECT);
  object_ = object;
  object_is_dynamic_ = object->is_dynamic();
  if (version == nullptr) {
    version_ = nullptr;
  } else {
    // Versions are compared by pointer, so equal text at another address would fail here. A symbol
    // may gain a version or lose it, but not change straight from one to another.
    vantor_assert(version_ == nullptr || version_ == version);
    version_ = version;
  }
  shndx_ = shndx;
  has_ordinary_section_index_ = is_ordinary;
  // A plugin's symbol brings no type worth taking, so the old one stays.
  if (object->as_pluginobj() == nullptr) set_type(elf::elf_st_type(sym.st_info));
  set_binding(elf::elf_st_bind(sym.st_info));
  merge_visibility(sym.st_other & 3);
  // The low two bits are the visibility just merged and must survive; the rest comes from the new
  // symbol. With 2 stored and 0x63 incoming, the merge keeps 2 and the result is 0x62.
  st_other_ = static_cast<unsigned char>((st_other_ & 3) | (sym.st_other & ~3u));
  if (object->is_dynamic())
    seen_in_shared_ = true;
  else
    seen_in_regular_ = true;
}

// Makes `to` the incoming symbol, and moves its aliases along with it so that all names in the
// ring keep one value and size.
template <int size>
void Global_symbol_table::override(Sized_global_symbol<size>* to, const elf::Sym& sym,
                                   unsigned shndx, bool is_ordinary, Object* object,
                                   const char* version) {
  using V = typename Sized_global_symbol<size>::Value;
  to->override_base(sym, shndx, is_ordinary, object, version);
  to->value_ = static_cast<V>(sym.st_value);
  to->size_ = static_cast<V>(sym.st_size);
  if (!to->has_alias_ring()) return;
  // The ring is circular and `to` is a member, so the walk ends on coming back to it. A null link
  // would mean a broken ring.
  for (Global_symbol* a = alias_of(to); a != to; a = alias_of(a)) {
    vantor_assert(a != nullptr);
    auto* s = static_cast<Sized_global_symbol<size>*>(a);
    // Each alias passes its own version back in, which satisfies the version assertion in
    // override_base and keeps the names' versions apart.
    s->override_base(sym, shndx, is_ordinary, object, s->version() != nullptr ? s->version() : nullptr);
    s->value_ = static_cast<V>(sym.st_value);
    s->size_ = static_cast<V>(sym.st_size);
  }
}

// `format` must hold exactly one %s, for the symbol's name. should_override calls this before
// anything is replaced, so there `to` still describes the earlier definition that the closing note
// points at.
void Global_symbol_table::report_resolve_problem(bool is_error, const char* format,
                                                 const Global_symbol* to,
                                                 Definition_origin origin, Object* object) {
  std::string name = to->readable_name();
  // Enough room, because the name takes the place of the two characters of %s: a 27-character
  // format and the name "f" need 26 characters and a terminator, and 29 are reserved.
  size_t n = strlen(format) + name.size() + 1;
  std::string message(n, '\0');
  snprintf(message.data(), n, format, name.c_str());
  // Drops the zero bytes left over at the end.
  message.resize(strlen(message.c_str()));
  const char* where = definition_origin_text(origin, object);
  if (is_error)
    link_error("%s: %s", where, message.c_str());
  else
    link_warning("%s: %s", where, message.c_str());
  // Only a symbol of object origin has a file to name; object() is not asked for the others.
  const char* previous =
      to->origin() == ORIGIN_OBJECT ? to->object()->name().c_str() : "command line";
  link_info("%s: %s: previous definition here", linker_program_name, previous);
}

// Decides and reports, but leaves `to` untouched; the caller does the override and the adjustments
// asked for through the two flags. `object` may be null, for a symbol the linker defines.
bool Global_symbol_table::should_override(const Global_symbol* to, unsigned frombits,
                                          unsigned char fromtype, Definition_origin origin,
                                          Object* object, bool* adjust_common_sizes,
                                          bool* adjust_dyndef, bool is_default_version) {
  *adjust_common_sizes = false;
  *adjust_dyndef = false;
  if ((fromtype == elf::STT_TLS) != (to->type() == elf::STT_TLS) && !to->is_from_pluginobj()) {
    // The TLS mismatch is an error of its own; the decision goes on.
    report_resolve_problem(true, _("symbol '%s' used as both __thread and non-__thread"), to,
                           origin, object);
  }
  unsigned tobits = existing_class(to);
  vantor_assert(tobits < 12 && frombits < 12);
  const bool warn_common = parameters->options().warn_common();
  switch (decision_table[tobits][frombits]) {
    case K:
      return false;
    case O:
      return true;
    case KU:
      *adjust_dyndef = true;
      return false;
    case OU:
      *adjust_dyndef = true;
      return true;
    case KC:
      *adjust_common_sizes = true;
      return false;
    case OC:
      *adjust_common_sizes = true;
      return true;
    // The first definition stays, whether or not an error is reported. Symbols-only files and the
    // muldefs option silence the error, not the choice.
    case M:
      if (!is_just_symbols(to->origin() == ORIGIN_OBJECT ? to->object() : nullptr) &&
          !is_just_symbols(object) && !parameters->options().muldefs())
        report_resolve_problem(true, _("multiple definition of '%s'"), to, origin, object);
      return false;
    // Between libraries the first definition wins. Only the same library may replace its own
    // entry, when that entry has no version and the new one is the default version. The assertion
    // holds because only object symbols can have the DYN bit.
    case S:
      vantor_assert(to->origin() == ORIGIN_OBJECT);
      return object == to->object() && to->version() == nullptr && is_default_version;
    case OW1:
      if (warn_common)
        report_resolve_problem(false, _("definition of '%s' overriding common"), to, origin,
                               object);
      return true;
    case OW2:
      if (warn_common)
        report_resolve_problem(false, _("definition of '%s' overriding dynamic common definition"),
                               to, origin, object);
      return true;
    case KW3:
      if (warn_common)
        report_resolve_problem(false, _("common '%s' overridden by previous definition"), to,
                               origin, object);
      return false;
  }
  vantor_unreachable();
}

// Merges one more occurrence of a name into `to`, which already holds an earlier one. The seen
// marks are set before the table decides and whichever side wins, because wants_dynsym_entry asks
// where a name was mentioned, not only who defined it.
template <int size>
void Global_symbol_table::resolve(Sized_global_symbol<size>* to, const elf::Sym& sym,
                                  unsigned st_shndx, bool is_ordinary, unsigned orig_shndx,
                                  Object* object, const char* version,
                                  bool is_default_version) {
  using V = typename Sized_global_symbol<size>::Value;
  const General_options& options = parameters->options();
  // The same definition again.
  if (to->origin() == ORIGIN_OBJECT && to->object() == object && is_ordinary &&
      to->has_ordinary_section_index_ && to->shndx_ != elf::SHN_UNDEF &&
      to->shndx_ == st_shndx && to->value() == static_cast<V>(sym.st_value))
    return;
  // A back end with rules of its own sees the symbol first; when it has
  // settled it, the rules below do not run.
  Target& target = parameters->target();
  if (target.has_resolve()) {
    // The casts are right only if the target's word size equals `size`, which the caller settles
    // by its choice of template argument.
    bool settled = target.is_big_endian()
                       ? static_cast<Sized_target<size, true>&>(target).resolve(to, sym, object, version)
                       : static_cast<Sized_target<size, false>&>(target).resolve(to, sym, object,
                                                                                 version);
    if (settled) return;
  }
  // A plain reference from a regular object to what a regular object
  // defines keeps the definition (the table's every such cell says keep):
  // only where the symbol was seen and its visibility change.
  const unsigned char from_binding = elf::elf_st_bind(sym.st_info);
  const unsigned char from_type = elf::elf_st_type(sym.st_info);
  const auto plain_binding = [](unsigned char b) {
    return b == elf::STB_GLOBAL || b == elf::STB_WEAK || b == elf::STB_ZOV_UNIQUE;
  };
  // Each condition shuts out a case where the long path does more than these three steps: a
  // plugin's replacement, an STT_COMMON warning, a TLS mismatch, a binding to be reported. What
  // remains is row 0 or 1 against column 4 or 5, and all four cells are K.
  if (is_ordinary && st_shndx == elf::SHN_UNDEF && orig_shndx == elf::SHN_UNDEF &&
      options.plugin_registry == nullptr && !object->is_dynamic() &&
      to->origin() == ORIGIN_OBJECT && !to->object_is_dynamic_ &&
      to->has_ordinary_section_index_ && to->shndx_ != elf::SHN_UNDEF &&
      from_type != elf::STT_COMMON && (from_type == elf::STT_TLS) == (to->type() == elf::STT_TLS) &&
      plain_binding(from_binding) && plain_binding(to->binding())) {
    to->seen_in_regular_ = true;
    to->seen_in_real_elf_ = true;
    to->merge_visibility(sym.st_other & 3);
    return;
  }
  const bool from_dynamic = object->is_dynamic();
  const bool from_plugin = object->as_pluginobj() != nullptr;
  if (from_dynamic) {
    // A hidden or internal symbol cannot serve another module, so a library's reference to it is
    // dropped. Returning before seen_in_shared_ is set keeps that reference from counting as a
    // reason to export.
    if (is_ordinary && st_shndx == elf::SHN_UNDEF &&
        (to->visibility() == elf::STV_HIDDEN || to->visibility() == elf::STV_INTERNAL))
      return;
    to->seen_in_shared_ = true;
  } else {
    // The symbol is ignored altogether after the warning: no seen mark, no visibility, no
    // override.
    if (elf::elf_st_type(sym.st_info) == elf::STT_COMMON &&
        (is_ordinary || !Global_symbol::is_common_section_index(st_shndx))) {
      std::string name = to->readable_name();
      link_warning(_("STT_COMMON symbol '%s' in %s is not in a common section"), name.c_str(),
                   object->name().c_str());
      return;
    }
    to->seen_in_regular_ = true;
  }
  // Without this mark wants_dynsym_entry refuses the symbol, so a name known only from plugin
  // files and shared objects gets no entry.
  if (!from_plugin && !from_dynamic) to->seen_in_real_elf_ = true;

  Plugin_registry* plugins = options.plugin_registry;
  if (plugins != nullptr && to->is_from_pluginobj() && plugins->in_replacement_phase()) {
    bool both_common = to->is_common() && !is_ordinary &&
                       Global_symbol::is_common_section_index(st_shndx);
    V old_size = to->symsize(), old_align = to->value();
    override(to, sym, st_shndx, is_ordinary, object, version);
    // For a common symbol st_value is the alignment, so both maxima are kept; the old values had
    // to be saved before the override.
    if (both_common) {
      if (to->size_ < old_size) to->size_ = old_size;
      if (to->value_ < old_align) to->value_ = old_align;
    }
    return;
  }

  // A cheap hint of two differing C++ definitions: one side weak, both with a section and a
  // nonzero size, and size or type unequal. The `_Z` prefix marks a mangled name. It only records
  // the two places, and must do so before an override loses the old one.
  if (options.detect_odr_violations() &&
      (elf::elf_st_bind(sym.st_info) == elf::STB_WEAK || to->binding() == elf::STB_WEAK) &&
      orig_shndx != elf::SHN_UNDEF && to->origin() == ORIGIN_OBJECT &&
      to->has_ordinary_section_index_ && to->shndx_ != elf::SHN_UNDEF && sym.st_size != 0 &&
      to->symsize() != 0 &&
      (static_cast<V>(sym.st_size) != to->symsize() ||
       elf::elf_st_type(sym.st_info) != to->type()) &&
      to->name()[0] == '_' && to->name()[1] == 'Z') {
    record_odr(to->name(), Symbol_location{object, orig_shndx, uint64_t{sym.st_value}},
               Symbol_location{to->object(), to->shndx_, uint64_t{to->value()}});
  }

  unsigned frombits = symbol_resolution_bits(elf::elf_st_bind(sym.st_info), from_dynamic,
                                             st_shndx, is_ordinary);
  // Lending the plugin's symbol the existing type keeps the TLS check in should_override from
  // reporting a mismatch.
  unsigned char fromtype = from_plugin ? to->type() : elf::elf_st_type(sym.st_info);
  bool adjust_common = false, adjust_dyndef = false;
  // Saved for the warn_common comparison at the end, when `to` may already hold the new size.
  V tosize = to->symsize();
  if (should_override(to, frombits, fromtype, DEFINED_IN_OBJECT, object, &adjust_common,
                      &adjust_dyndef, is_default_version)) {
    V old_size = to->symsize(), old_align = to->value();
    unsigned char old_binding = to->binding();
    override(to, sym, st_shndx, is_ordinary, object, version);
    // Cell OC: the new symbol wins but must be big enough for both. A shared common of 16 bytes
    // aligned to 32, met by a regular common of 8 aligned to 4, becomes the regular one with size
    // 16 and alignment 32.
    if (adjust_common) {
      if (to->size_ < old_size) to->size_ = old_size;
      if (to->value_ < old_align) to->value_ = old_align;
    }
    // The override has put the definition's binding in place, so a weak reference met by a
    // library's strong definition would look strong. set_dynsym_indexes needs the reference's own
    // binding to decide whether the library is needed.
    if (adjust_dyndef) to->record_undefined_binding(old_binding);
  } else {
    // Cell KC: size and alignment grow independently, so 4 bytes aligned to 4 met by 8 aligned to
    // 2 gives 8 aligned to 4.
    if (adjust_common) {
      if (to->size_ < static_cast<V>(sym.st_size)) to->size_ = static_cast<V>(sym.st_size);
      if (to->value_ < static_cast<V>(sym.st_value)) to->value_ = static_cast<V>(sym.st_value);
    }
    if (adjust_dyndef) to->record_undefined_binding(elf::elf_st_bind(sym.st_info));
    // The loser's visibility counts too; on the other branch override_base has already merged it.
    to->merge_visibility(sym.st_other & 3);
  }
  if (adjust_common && options.warn_common()) {
    V fromsize = static_cast<V>(sym.st_size);
    if (tosize > fromsize)
      report_resolve_problem(false, _("common of '%s' overriding smaller common"), to,
                             DEFINED_IN_OBJECT, object);
    else if (tosize < fromsize)
      report_resolve_problem(false, _("common of '%s' overidden by larger common"), to,
                             DEFINED_IN_OBJECT, object);
    else
      report_resolve_problem(false, _("multiple common of '%s'"), to, DEFINED_IN_OBJECT, object);
  }
}

// The special symbol enters as a strong absolute definition, column 0 of the table. Every cell
// there overrides except M in row 0, so only a strong regular definition withstands it, normally
// with a multiple definition error. No cell in that column asks for an adjustment, which the
// assertion checks.
bool Global_symbol_table::should_override_with_special(const Global_symbol* to,
                                                       unsigned char fromtype,
                                                       Definition_origin origin) {
  bool adjust_common = false, adjust_dyndef = false;
  unsigned frombits = symbol_resolution_bits(elf::STB_GLOBAL, false, elf::SHN_ABS, false);
  bool ret = should_override(to, frombits, fromtype, origin, nullptr, &adjust_common,
                             &adjust_dyndef, false);
  vantor_assert(!adjust_common && !adjust_dyndef);
  return ret;
}

// The counterpart of override_base for a symbol the linker defines. An alias may be passed as
// well, which is why the names may differ when there is a ring.
void Global_symbol::override_base_with_special(const Global_symbol* from) {
  vantor_assert(name_ == from->name_ || has_alias_ring_);
  // Has to come first: origin and binding are overwritten below, and the reference's binding would
  // be lost.
  if (is_undefined()) record_undefined_binding(binding());
  origin_ = from->origin_;
  // Just the fields that belong to the new origin are copied. A constant needs none, as its value
  // is set by override_with_special.
  switch (from->origin_) {
    case ORIGIN_OBJECT:
      object_ = from->object_;
      object_is_dynamic_ = from->object_is_dynamic_;
      shndx_ = from->shndx_;
      has_ordinary_section_index_ = from->has_ordinary_section_index_;
      break;
    case ORIGIN_OUTPUT_DATA:
      output_data_ = from->output_data_;
      offset_is_from_end_ = from->offset_is_from_end_;
      break;
    case ORIGIN_SEGMENT:
      segment_ = from->segment_;
      offset_base_ = from->offset_base_;
      break;
    default:
      break;
  }
  // An alias under another name keeps its own version.
  if (name_ == from->name_) version_ = from->version_;
  set_type(from->type());
  set_binding(from->binding());
  merge_visibility(from->visibility());
  st_other_ = static_cast<unsigned char>((st_other_ & 3) | (from->st_other_ & ~3u));
  seen_in_regular_ = true;
  // These needs are only ever raised; one that the old symbol already had stays.
  if (from->needs_dynamic_entry_) needs_dynamic_entry_ = true;
  if (from->needs_dynamic_value_) needs_dynamic_value_ = true;
  is_linker_predefined_ = from->is_linker_predefined_;
  // None of this state is carried over, so `from` must be a fresh symbol without it.
  vantor_assert(!from->is_forwarder_ && !from->has_plt_offset() && !from->has_warning_ &&
                !from->is_copy_relocated_ && !from->is_forced_local_);
}

template <int size>
void Global_symbol_table::override_with_special(Sized_global_symbol<size>* to,
                                                const Sized_global_symbol<size>* from) {
  to->override_base_with_special(from);
  to->value_ = from->value_;
  to->size_ = from->size_;
  if (to->has_alias_ring()) {
    for (Global_symbol* a = alias_of(to); a != to; a = alias_of(a)) {
      vantor_assert(a != nullptr);
      auto* s = static_cast<Sized_global_symbol<size>*>(a);
      s->override_base_with_special(from);
      s->value_ = from->value_;
      s->size_ = from->size_;
    }
  }
  // Forcing local comes after the copy, since it depends on the final binding and on the merged
  // visibility: a hidden mark from an earlier reference is enough. In relocatable output a hidden
  // symbol stays global, because a later link may still have to bind to it.
  if (from->binding() == elf::STB_LOCAL) {
    make_forced_local(to);
  } else {
    unsigned vis = to->visibility(), bind = to->binding();
    if ((vis == elf::STV_HIDDEN || vis == elf::STV_INTERNAL) &&
        (bind == elf::STB_GLOBAL || bind == elf::STB_WEAK || bind == elf::STB_ZOV_UNIQUE) &&
        !parameters->options().relocatable())
      make_forced_local(to);
  }
}

// The template bodies are in this source file, so callers elsewhere can link only to the sizes
// instantiated here.
template void Global_symbol_table::resolve<32>(Sized_global_symbol<32>*, const elf::Sym&,
                                               unsigned, bool, unsigned, Object*, const char*,
                                               bool);
template void Global_symbol_table::resolve<64>(Sized_global_symbol<64>*, const elf::Sym&,
                                               unsigned, bool, unsigned, Object*, const char*,
                                               bool);
template void Global_symbol_table::override_with_special<32>(Sized_global_symbol<32>*,
                                                             const Sized_global_symbol<32>*);
template void Global_symbol_table::override_with_special<64>(Sized_global_symbol<64>*,
                                                             const Sized_global_symbol<64>*);

}  // namespace vantor
