// An incremental update keeps the words of the base's GOT for the symbols
// that still own them, with the dynamic relocations that the scan of a
// full link gives such words.  The word kinds every back end numbers
// alike (Kept_got_kind) are kept here; a back end handles its other kinds
// itself.
#ifndef VANTOR_TARGETS_GOT_UPDATE_H
#define VANTOR_TARGETS_GOT_UPDATE_H

#include "elf/elf.h"
#include "got.h"
#include "incremental.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "vantor.h"

namespace vantor {

// A back end's dynamic relocation types for the kept words.
struct Kept_got_types {
  unsigned relative;
  unsigned glob_dat;
  unsigned tp_offset;
  unsigned dtpmod;
  unsigned dtpoff;
};

// Word i of `got` (and word i + 1 of a module pair), kept for a local
// symbol of `object`: a plain word is relocated only in
// position-independent output, a thread-pointer offset only in a shared
// object (a program's is known at link time, and the base's word holds
// it).  False for another kind, with the word claimed.  `who` names the
// caller in an internal error.
template <int size, bool big, typename Rela>
bool keep_local_got_word(Output_data_got<size, big>* got, Rela* rela,
                         const Kept_got_types& types, unsigned i, Relobj* object, unsigned index,
                         unsigned kind, const char* who) {
  got->claim_local_entry(i, object, index, kind);
  const unsigned offset = got->entry_offset(i);
  switch (kind) {
    case KEPT_PLAIN:
      if (parameters->options().shared() || parameters->options().pie())
        rela->add_relative_for_local(object, index, types.relative, got, offset, 0, false);
      return true;
    case KEPT_TP_OFFSET:
      if (parameters->options().shared())
        rela->add_for_local(object, index, types.tp_offset, got, offset, 0);
      return true;
    case KEPT_MODULE_PAIR:
      if (i + 1 >= got->num_entries()) report_internal_error(__FILE__, __LINE__, who);
      got->claim_got_slot(i + 1);
      rela->add_for_local(object, index, types.dtpmod, got, offset, 0);
      return true;
    default:
      return false;
  }
}

// The same for a global symbol, which `resolves_here` when the output
// defines it and it is not preemptible.  A plain word whose value the link
// knows gets no relocation and is written with the symbol's value (an
// IFUNC symbol's PLT entry), which may have moved since the base.  The TLS
// words are relocated against the symbol, which may live in another
// module.
template <int size, bool big, typename Rela>
bool keep_global_got_word(Output_data_got<size, big>* got, Rela* rela,
                          const Kept_got_types& types, unsigned i, Global_symbol* gsym,
                          unsigned kind, bool resolves_here, const char* who) {
  got->claim_global_entry(i, gsym, kind);
  const unsigned offset = got->entry_offset(i);
  const bool ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  switch (kind) {
    case KEPT_PLAIN:
      if (gsym->value_known_at_link_time())
        got->replace_got_entry(i, Got_entry(gsym, ifunc));
      else if (!resolves_here || ifunc)
        rela->add_for_global(gsym, types.glob_dat, got, offset, 0);
      else
        rela->add_relative_for_global(gsym, types.relative, got, offset, 0, false);
      return true;
    case KEPT_TP_OFFSET:
      rela->add_for_global(gsym, types.tp_offset, got, offset, 0);
      return true;
    case KEPT_MODULE_PAIR:
      if (i + 1 >= got->num_entries()) report_internal_error(__FILE__, __LINE__, who);
      got->claim_got_slot(i + 1);
      rela->add_for_global(gsym, types.dtpmod, got, offset, 0);
      rela->add_for_global(gsym, types.dtpoff, got, got->entry_offset(i + 1), 0);
      return true;
    default:
      return false;
  }
}

}  // namespace vantor

#endif
