// What relocation scanners and relocators ask about the symbol a
// relocation refers to.
#include <string>

#include "diagnostics.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "script.h"
#include "symbols.h"
#include "target.h"
#include "version_script.h"

namespace vantor {

namespace {

bool building_shared() { return parameters->options().shared(); }

// A symbol from an object whose index is SHN_ABS without being ordinary.
bool is_absolute_from_object(const Global_symbol* s) {
  // Tested first because shndx() asserts ORIGIN_OBJECT.
  if (s->origin() != ORIGIN_OBJECT) return false;
  bool ordinary;
  unsigned shndx = s->shndx(&ordinary);
  // The number alone is not enough: a real section may carry index 0xfff1 (SHN_ABS) through
  // extended numbering, and then ordinary is true.
  return !ordinary && shndx == elf::SHN_ABS;
}

// A --dynamic-list entry names the symbol.
bool in_dynamic_list(const char* name) {
  const General_options& options = parameters->options();
  if (!options.dynamic_list_given) return false;
  const Version_script_rules& rules = options.dynamic_list_settings.version_script_rules();
  if (rules.empty() || !rules.is_finalized()) return false;
  // Every entry of a dynamic list counts, whatever its binding mark.
  bool is_global = false;
  return rules.get_symbol_version(name, nullptr, &is_global);
}

}  // namespace

// Callers rule out undefined and shared-library symbols first, since either one is reported here
// as an internal error.
bool Global_symbol::is_preemptible() const {
  if (is_from_dynobj() || is_undefined())
    report_internal_error(__FILE__, __LINE__, "is_preemptible");
  if (visibility() != elf::STV_DEFAULT) return false;
  if (is_forced_local()) return false;
  const General_options& options = parameters->options();
  if (!options.shared()) return false;
  // Tested ahead of the -Bsymbolic options, so a listed name stays preemptible even under
  // -Bsymbolic.
  if (in_dynamic_list(name())) return true;
  if (options.Bsymbolic()) return false;
  // Only STT_OBJECT escapes this option; an untyped symbol binds locally just as a function does.
  if (type() != elf::STT_OBJECT && options.Bsymbolic_functions()) return false;
  return true;
}

bool Global_symbol::requires_dynamic_reloc(int flags) const {
  const General_options& options = parameters->options();
  if (parameters->doing_static_link()) return false;
  if (is_undefined() && !options.shared()) return false;
  // A constant or absolute value does not move with the load address, so even an absolute
  // reference in a PIE needs nothing at run time.
  if (origin() == ORIGIN_CONSTANT) return false;
  if (is_absolute_from_object(this)) return false;
  bool pic = options.shared() || options.pie();
  // The load address is unknown, so even a hidden symbol gets a relocation: ref_absolute in a PIE
  // returns true before the PLT or preemption is considered.
  if ((flags & ref_absolute) != 0 && pic) return true;
  if ((flags & ref_call) != 0 && has_plt_offset()) return false;
  // In a fixed-position executable the PLT entry's address can stand for the function itself,
  // except where the ABI uses function descriptors.
  if ((flags & ref_function_descriptor_abi) == 0 && !pic && has_plt_offset()) return false;
  switch (origin()) {
    case ORIGIN_UNDEFINED: return true;
    case ORIGIN_OUTPUT_DATA:
    case ORIGIN_SEGMENT: return is_preemptible();
    default: break;
  }
  // Must precede is_preemptible(), which does not accept these symbols.
  if (is_from_dynobj() || is_undefined()) return true;
  return is_preemptible();
}

bool Global_symbol::requires_plt_entry() const {
  const General_options& options = parameters->options();
  if (is_undefined() && !options.shared()) return false;
  // Comes before the static link test: the target is chosen by a resolver at run time, so even a
  // static link needs the entry.
  if (type() == elf::STT_ZOV_IFUNC) return true;
  if (type() != elf::STT_FUNC) return false;
  if (parameters->doing_static_link()) return false;
  if (options.pie()) return false;
  if (is_from_dynobj() || is_undefined()) return true;
  return is_preemptible();
}

// Functions are left out because a copy relocation duplicates data; calls into a shared library go
// through the PLT.
bool Global_symbol::could_need_copy_reloc() const {
  return parameters->options().copyreloc() && is_from_dynobj() && type() != elf::STT_FUNC &&
         type() != elf::STT_ZOV_IFUNC;
}

bool Global_symbol::weakly_undefined() const {
  if (!is_undefined()) return false;
  return binding() == elf::STB_WEAK || undefined_binding_weak() ||
         parameters->options().weak_unresolved_symbols();
}

bool Global_symbol::should_use_plt_offset(int flags) const {
  if (!has_plt_offset()) return false;
  if (type() == elf::STT_ZOV_IFUNC) return true;
  // A dynamic relocation will supply the address itself, so the PLT entry is not used for this
  // reference.
  if (requires_dynamic_reloc(flags)) return false;
  if (is_from_dynobj()) return true;
  // The order matters: is_undefined() short-circuits the call to is_preemptible().
  if (building_shared() && (is_undefined() || is_preemptible())) return true;
  if ((flags & ref_call) == 0) return false;
  return weakly_undefined();
}

bool should_report_undefined_symbol(const Global_symbol* s) {
  if (s == nullptr) return false;
  bool placeholder = s->is_placeholder();
  if (!s->is_undefined() && !placeholder) return false;
  const General_options& options = parameters->options();
  // Placeholders skip this exemption, so a weak one can still be reported.
  if (s->is_undefined() && !placeholder &&
      (s->binding() == elf::STB_WEAK || s->undefined_binding_weak() ||
       options.weak_unresolved_symbols()))
    return false;
  if (s->in_discarded_section() && !placeholder) return false;
  if (parameters->target().abi_defines_symbol(s)) return false;
  if (const char* mode = options.unresolved_symbols()) {
    std::string m = mode;
    if (m == "ignore-all") return false;
    if (m == "report-all") return true;
    // The two partial modes only exempt symbols; one seen on both sides falls through to the tests
    // below.
    if (m == "ignore-in-object-files" && !s->seen_in_shared()) return false;
    if (m == "ignore-in-shared-libs" && !s->seen_in_regular()) return false;
  }
  // No other module can supply a hidden symbol, so it is reported even in a shared library without
  // the defs option.
  if (s->visibility() == elf::STV_HIDDEN) return true;
  if (!options.shared()) return true;
  return options.defs();
}

void visibility_error(const Global_symbol* s) {
  const char* word;
  switch (s->visibility()) {
    case elf::STV_INTERNAL: word = _("internal"); break;
    case elf::STV_HIDDEN: word = _("hidden"); break;
    case elf::STV_PROTECTED: word = _("protected"); break;
    // visibility() is masked to two bits, so only STV_DEFAULT lands here.
    default: report_internal_error(__FILE__, __LINE__, "visibility_error");
  }
  link_error(_("%s symbol '%s' is not defined locally"), word, s->name());
}

}  // namespace vantor
