// STAND-IN for the symbol queries of relocation processing until the
// linker core has them as members of Global_symbol: the questions the ARM
// scanner and relocator ask of a global symbol, under the same names.
#ifndef VANTOR_TARGETS_ARM_SYMBOL_QUERIES_H
#define VANTOR_TARGETS_ARM_SYMBOL_QUERIES_H

#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {
namespace symq {

// Answers, from a symbol's state and the link options, whether a reference can be bound outside
// the output, needs a dynamic relocation, or goes through the symbol's PLT entry. The functions
// keep no state of their own. should_use_plt_offset asks requires_dynamic_reloc, which rules out
// constants first and in the end falls back on is_preemptible. Both read has_plt_offset, so an
// answer can change once a symbol gets its PLT entry.
inline bool is_preemptible(const Global_symbol* s) {
  const General_options& options = parameters->options();
  if (s->visibility() != elf::STV_DEFAULT) return false;
  if (s->is_forced_local()) return false;
  if (!options.shared()) return false;
  if (options.Bsymbolic()) return false;
  if (s->type() != elf::STT_OBJECT && options.Bsymbolic_functions()) return false;
  return true;
}

// An object's symbol counts only if its section index is a special one equal to SHN_ABS; such a
// value does not move with the load address.
inline bool is_constant_or_abs(const Global_symbol* s) {
  if (s->origin() == ORIGIN_CONSTANT) return true;
  if (s->origin() != ORIGIN_OBJECT) return false;
  bool ordinary;
  unsigned shndx = s->shndx(&ordinary);
  return !ordinary && shndx == elf::SHN_ABS;
}

inline bool requires_dynamic_reloc(const Global_symbol* s, int flags) {
  const General_options& options = parameters->options();
  bool pic = options.shared() || options.pie();
  if (parameters->doing_static_link()) return false;
  if (s->is_undefined() && !options.shared()) return false;
  if (is_constant_or_abs(s)) return false;
  // Comes before the PLT tests, so an absolute reference in position-independent output needs the
  // loader even if a PLT entry exists.
  if ((flags & 1) != 0 && pic) return true;
  if ((flags & 8) != 0 && s->has_plt_offset()) return false;
  if ((flags & 16) == 0 && !pic && s->has_plt_offset()) return false;
  if (s->origin() == ORIGIN_UNDEFINED) return true;
  if (s->origin() != ORIGIN_OBJECT) return is_preemptible(s);
  if (s->is_from_dynobj() || s->is_undefined()) return true;
  return is_preemptible(s);
}

inline bool could_need_copy_reloc(const Global_symbol* s) {
  return parameters->options().copyreloc() && s->is_from_dynobj() &&
         s->type() != elf::STT_FUNC && s->type() != elf::STT_ZOV_IFUNC;
}

inline bool weakly_undefined(const Global_symbol* s) {
  if (!s->is_undefined()) return false;
  return s->is_weak() || s->undefined_binding_weak() ||
         parameters->options().weak_unresolved_symbols();
}

inline bool should_use_plt_offset(const Global_symbol* s, int flags) {
  if (!s->has_plt_offset()) return false;
  if (s->type() == elf::STT_ZOV_IFUNC) return true;
  if (requires_dynamic_reloc(s, flags)) return false;
  if (s->is_from_dynobj()) return true;
  if (parameters->options().shared() && (s->is_undefined() || is_preemptible(s))) return true;
  if ((flags & 8) == 0) return false;
  // Only a reference with flag 8 gets this far.
  return weakly_undefined(s);
}

}  // namespace symq
}  // namespace vantor

#endif
