// What the back ends' relocating loops share: the value a relocation sees
// for its symbol (a discarded section's symbols included) and the checks
// made after a relocation against a global symbol was applied.
#ifndef VANTOR_TARGETS_RELOC_SYMBOL_H
#define VANTOR_TARGETS_RELOC_SYMBOL_H

#include <cstring>
#include <string>

#include "diagnostics.h"
#include "incremental_base.h"
#include "layout.h"
#include "object.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"

namespace vantor {

// What a relocation against a symbol of a discarded section gets, by the
// name of the section it applies to.
enum Discard_behavior { DISCARD_WARN, DISCARD_QUIET, DISCARD_PRETEND };

inline Discard_behavior discard_behavior(const std::string& name) {
  for (const char* p : {".debug", ".zdebug", ".zov.linkonce.wi.", ".line", ".stab", ".pdr"})
    if (name.compare(0, strlen(p), p) == 0) return DISCARD_PRETEND;
  if (name == ".eh_frame" || name == ".halc_except_table") return DISCARD_QUIET;
  return DISCARD_WARN;
}

// A dynamic relocation that names a local symbol asks the loader about it:
// the symbol must be defined in a section of the output.  Reported (as
// the object's error) when it is not.
inline bool local_named_to_loader(const Relobj* object, unsigned index, unsigned shndx,
                                  bool ordinary) {
  if (!ordinary || (shndx != elf::SHN_UNDEF && shndx < object->shnum() &&
                    object->output_section(shndx) != nullptr))
    return true;
  object->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
  return false;
}

// A thread-local access needs a thread-local symbol: one of type STT_TLS,
// or the section symbol of a TLS section.  Reported (as the object's
// error) when the local symbol is neither.
inline bool local_is_thread_local(Relobj* object, unsigned index, unsigned type,
                                  unsigned shndx, bool ordinary, const char* reloc_name) {
  if (type == elf::STT_TLS) return true;
  if (type == elf::STT_SECTION && ordinary && shndx < object->shnum() &&
      (object->do_section_header(shndx).sh_flags & elf::SHF_TLS) != 0)
    return true;
  object->report_error(_("TLS relocation %s against local symbol %u, which is not thread-local"),
                       reloc_name, index);
  return false;
}

// The same for a thread-local access, whose dynamic relocation asks the
// loader for the symbol's offset in the TLS block: a section has none.
inline bool local_tls_named_to_loader(const Relobj* object, unsigned index, bool section_symbol,
                                      unsigned shndx, bool ordinary, const char* reloc_name) {
  if (!section_symbol) return local_named_to_loader(object, index, shndx, ordinary);
  object->report_error(_("TLS relocation %s against section symbol %u in a shared object"),
                       reloc_name, index);
  return false;
}

// Whether the scan passed a relocation of this section by, so that what
// only the scan makes (a GOT or PLT entry) may be missing: in a section
// that is not loaded (whichever output section it joins), or in an object
// whose scan stopped at an error it reported (--noinhibit-exec goes on).
// That is the input's fault; anywhere else a missing entry is ours.
template <int size, bool big>
bool scan_passed_by(const Relocation_context<size, big>* context) {
  const bool loaded = context->data_shdr == nullptr ||
                      (elf::Records<size, big>::shdr(context->data_shdr).sh_flags &
                       elf::SHF_ALLOC) != 0;
  return !loaded || parameters->errors()->error_count() != 0;
}

// What the relocation reports where the scan passed it by.
template <int size, bool big>
void report_cannot_relocate(const Relocation_context<size, big>* context, const elf::Rel& rel,
                            const char* reloc_name) {
  std::string where = context->describe_location(rel.r_offset);
  link_error_at_location(where.c_str(), _("cannot relocate %s in object file"), reloc_name);
}

// A TLS relocation that needs the output's TLS segment where it has none.
// An earlier error or the undefined symbol accounts for that; otherwise the
// symbol is thread-local in a section that is not (a damaged object), and
// the relocation says so.  False where there is no segment.
template <int size, bool big>
bool tls_segment_or_report(const Relocation_context<size, big>* context, const elf::Rel& rel,
                           const Global_symbol* gsym) {
  if (context->layout->tls_segment() != nullptr) return true;
  if (parameters->errors()->error_count() == 0 && (gsym == nullptr || !gsym->is_undefined())) {
    std::string where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), "%s", _("TLS relocation without a TLS segment"));
  }
  return false;
}

// The offset of the GOT entry of KIND that the scan made for a
// relocation's symbol; where the scan passed the relocation by, it is
// reported and 0.
template <int size, bool big>
uint64_t scanned_got_offset(const Relocation_context<size, big>* context, const elf::Rel& rel,
                            const Global_symbol* gsym, unsigned kind, const char* reloc_name) {
  if (gsym != nullptr ? gsym->has_got_offset(kind)
                      : context->object->local_has_got_entry(rel.r_sym, kind, 0))
    return gsym != nullptr ? gsym->got_offset(kind)
                           : context->object->local_got_offset(rel.r_sym, kind, 0);
  if (!scan_passed_by(context)) vantor_fail("got_entry");
  report_cannot_relocate(context, rel, reloc_name);
  return 0;
}

// The place from the GOT's origin (GOT_PLT) of the entry of KIND that the
// scan made in GOT; 0 where the scan passed the relocation by and made no
// GOT at all (reported by scanned_got_offset).
template <int size, bool big>
uint64_t scanned_got_entry_from_origin(const Relocation_context<size, big>* context,
                                       const elf::Rel& rel, const Global_symbol* gsym,
                                       unsigned kind, const Output_data* got,
                                       const Output_data* got_plt, const char* reloc_name) {
  const uint64_t entry = scanned_got_offset(context, rel, gsym, kind, reloc_name);
  if (got == nullptr || got_plt == nullptr) return 0;
  return got->address() + entry - got_plt->address();
}

// The address of the GOT's origin (GOT_PLT, which only the scan makes);
// where the scan passed the relocation by and made none, it is reported
// and 0.
template <int size, bool big>
uint64_t scanned_got_origin(const Relocation_context<size, big>* context, const elf::Rel& rel,
                            const Output_data* got_plt, const char* reloc_name) {
  if (got_plt != nullptr) return got_plt->address();
  if (!scan_passed_by(context)) vantor_fail("got_plt_section");
  report_cannot_relocate(context, rel, reloc_name);
  return 0;
}

// The symbol of one relocation of a section being relocated.
template <int size, bool big>
class Reloc_symbol_resolver {
 public:
  using Address = typename Local_symbol_value<size>::Address;

  explicit Reloc_symbol_resolver(const Relocation_context<size, big>* context)
      : context_(context), object_(context->object),
        local_count_(context->object->local_symbol_count()) {}

  // Sets the global symbol (null for a local) and the value to use; false
  // after reporting a bad symbol index.  `discarded` tells a symbol of a
  // discarded section, whose value is then the one its use may see.
  bool resolve(const elf::Rel& rel, const Global_symbol** gsym,
               const Local_symbol_value<size>** psymval, bool* discarded) {
    Global_symbol_table* symtab = context_->symtab;
    *gsym = nullptr;
    if (rel.r_sym < local_count_) {
      *psymval = &object_->local_symbol(rel.r_sym);
      bool ordinary;
      unsigned shndx = (*psymval)->input_shndx(&ordinary);
      *discarded = ordinary && shndx != 0 &&
                   !is_real_output_section(object_->output_section(shndx)) &&
                   !symtab->section_was_folded(object_, shndx);
    } else {
      if (rel.r_sym >= object_->symbol_count()) {
        std::string where = context_->describe_location(rel.r_offset);
        link_error_at_location(where.c_str(), _("reloc has bad symbol index %u"), rel.r_sym);
        return false;
      }
      Global_symbol* g = object_->global_symbol(rel.r_sym);
      if (g == nullptr) {
        // The object could not give the symbol (its name was reported
        // bad): only --noinhibit-exec relocates after that.
        if (parameters->errors()->error_count() == 0)
          report_internal_error(__FILE__, __LINE__, "relocate_section");
        return false;
      }
      g = symtab->resolve_forwards(g);
      use_global(g, gsym, psymval);
      *discarded = g->in_discarded_section() && g->is_undefined();
    }
    if (*discarded) *psymval = discarded_value(rel, *gsym, *psymval);
    return true;
  }

  // As above for the relocation with index `i`, then redirected to the
  // symbol `overrides` gives it (a split-stack call), if any.
  bool resolve(const elf::Rel& rel, size_t i, const Reloc_symbol_overrides* overrides,
               const Global_symbol** gsym, const Local_symbol_value<size>** psymval,
               bool* discarded) {
    if (!resolve(rel, gsym, psymval, discarded)) return false;
    if (overrides != nullptr && *gsym != nullptr && overrides->get(i) != nullptr)
      use_global(overrides->get(i), gsym, psymval);
    return true;
  }

  // The relocation refers to `g` instead (a split-stack call redirected).
  void use_global(Global_symbol* g, const Global_symbol** gsym,
                  const Local_symbol_value<size>** psymval) {
    *gsym = g;
    symval_ = Local_symbol_value<size>();
    symval_.set_output_value(static_cast<Address>(symbol_output_value(g)));
    if (g->type() == elf::STT_TLS) symval_.set_is_tls_symbol();
    if (g->type() == elf::STT_ZOV_IFUNC) symval_.set_is_ifunc_symbol();
    *psymval = &symval_;
  }

  // After a relocation against a global symbol: an undefined symbol, a
  // visibility the symbol's definition breaks, a warning of its section.
  void check_global(const elf::Rel& rel, const Global_symbol* gsym) const {
    Global_symbol_table* symtab = context_->symtab;
    if (gsym->is_undefined() && should_report_undefined_symbol(gsym)) {
      // An update knows of its unchanged shared libraries only what its
      // base took from them: the name may be a new import.
      if (const Incremental_binary* base =
              context_->layout != nullptr ? context_->layout->incremental_base() : nullptr) {
        const auto& target = static_cast<const Sized_target<size, big>&>(parameters->target());
        const Incremental_update_hooks* hooks = target.incremental_update_hooks();
        base->stop_for_new_import(hooks != nullptr ? hooks->reloc_use(rel.r_type)
                                                   : Incremental_reloc_use::direct);
      }
      std::string where = context_->describe_location(rel.r_offset);
      parameters->errors()->undefined_symbol(gsym, where);
    } else if (gsym->visibility() != elf::STV_DEFAULT &&
               (gsym->is_from_dynobj() || (gsym->is_undefined() && !gsym->weakly_undefined()))) {
      visibility_error(gsym);
    }
    // A symbol with a warning section warns at every other object's use.
    if (gsym->has_warning() && gsym->origin() == ORIGIN_OBJECT) {
      const auto* warning = symtab->warnings().find(gsym->name());
      if (warning == nullptr) report_internal_error(__FILE__, __LINE__, "issue_warning");
      if (warning->first != object_) {
        std::string where = context_->describe_location(rel.r_offset);
        link_warning_at_location(where.c_str(), "%s", warning->second.c_str());
      }
    }
  }

 private:
  const Local_symbol_value<size>* discarded_value(const elf::Rel& rel, const Global_symbol* gsym,
                                                  const Local_symbol_value<size>* psymval) {
    if (!behavior_known_) {
      behavior_ = discard_behavior(object_->do_section_name(context_->data_shndx));
      behavior_known_ = true;
    }
    Address v = 0;
    if (behavior_ == DISCARD_PRETEND && gsym == nullptr) {
      bool ordinary, found = false;
      unsigned shndx = psymval->input_shndx(&ordinary);
      uint64_t kept = object_->kept_section_address(shndx, &found);
      if (found) v = static_cast<Address>(kept + psymval->value());
    } else if (behavior_ == DISCARD_WARN) {
      std::string where = context_->describe_location(rel.r_offset);
      link_warning_at_location(where.c_str(), _("relocation refers to discarded section"));
    }
    symval_ = Local_symbol_value<size>();
    symval_.set_output_value(v);
    return &symval_;
  }

  const Relocation_context<size, big>* context_;
  Sized_relobj_file<size, big>* object_;
  unsigned local_count_;
  Local_symbol_value<size> symval_;
  bool behavior_known_ = false;
  Discard_behavior behavior_ = DISCARD_WARN;
};


// The walk of a back end's relocate_section that resolves each record's
// symbol: walk_reloc_records, and a record `place(rel, offset)` accepts (its
// field in the view, its type) has its symbol resolved (as `overrides`
// redirects it) and goes to `apply(i, rel, offset, gsym, psymval,
// discarded)`; where that applied it (true) against a global symbol, the
// global's checks follow.  What a record means stays with the back end.
template <int size, bool big, bool rela, typename Take, typename Place, typename Apply>
void relocate_reloc_records(const Relocation_context<size, big>* context,
                            const unsigned char* relocs, size_t reloc_count,
                            bool needs_special_offset_handling,
                            const Reloc_symbol_overrides* overrides, Take&& take, Place&& place,
                            Apply&& apply) {
  Reloc_symbol_resolver<size, big> resolver(context);
  walk_reloc_records<size, big, rela>(
      context, relocs, reloc_count, needs_special_offset_handling, take,
      [&](size_t i, const elf::Rel& rel, uint64_t offset) {
        if (!place(rel, offset)) return;
        const Global_symbol* gsym;
        const Local_symbol_value<size>* psymval;
        bool discarded;
        if (!resolver.resolve(rel, i, overrides, &gsym, &psymval, &discarded)) return;
        if (!apply(i, rel, offset, gsym, psymval, discarded)) return;
        if (gsym != nullptr) resolver.check_global(rel, gsym);
      });
}

// The same for a back end that takes every record and checks its places
// when it applies them.
template <int size, bool big, bool rela, typename Apply>
void relocate_reloc_records(const Relocation_context<size, big>* context,
                            const unsigned char* relocs, size_t reloc_count,
                            bool needs_special_offset_handling,
                            const Reloc_symbol_overrides* overrides, Apply&& apply) {
  relocate_reloc_records<size, big, rela>(
      context, relocs, reloc_count, needs_special_offset_handling, overrides, take_every_record,
      [](const elf::Rel&, uint64_t) { return true; }, apply);
}

// An input's relocation section of the kind (SHT_REL or SHT_RELA) that the
// target does not take.
inline void report_unsupported_reloc_section(const Object* object, unsigned type) {
  if (type == elf::SHT_REL)
    link_error(_("%s: unsupported REL reloc section"), object->name().c_str());
  else
    link_error(_("%s: unsupported RELA reloc section"), object->name().c_str());
}

// For relocate_section, given a relocation section of a kind the target
// does not take: whether that is the input's fault, reported.  The scan
// reported it for an allocated section (only --noinhibit-exec goes on to
// relocate); it passes over the others, which are reported here.  False:
// the caller's own fault (an internal error at its check).
inline bool unsupported_reloc_section_reported(const Object* object, unsigned type,
                                               const Output_section* output_section) {
  if (output_section == nullptr || (output_section->flags() & elf::SHF_ALLOC) == 0) {
    report_unsupported_reloc_section(object, type);
    return true;
  }
  return parameters->errors()->error_count() != 0;
}

// A target whose -r and --emit-relocs output follows the generic rules:
// `Rules` for -r, the generic ones for --emit-relocs, relocation sections of
// type `sh_type` only.
template <int size, bool big, unsigned sh_type, typename Rules>
class Sized_target_with_generic_relocatable : public Sized_target<size, big> {
 public:
  using Base = Sized_target<size, big>;
  using typename Base::Address;
  using typename Base::Context;
  using typename Base::Object_type;

  void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                               Object_type* object, unsigned data_shndx, unsigned type,
                               const unsigned char* relocs, size_t reloc_count,
                               Output_section* output_section,
                               bool needs_special_offset_handling, size_t local_symbol_count,
                               const unsigned char* local_symbols,
                               Relocatable_reloc_plan* plan) override {
    if (type != sh_type) return report_unsupported_reloc_section(object, type);
    vantor::scan_relocatable_relocs<size, big, sh_type, Rules>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  }
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                        unsigned data_shndx, unsigned type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, size_t local_symbol_count,
                        const unsigned char* local_symbols, Relocatable_reloc_plan* plan) override {
    if (type != sh_type) return report_unsupported_reloc_section(object, type);
    vantor::scan_relocatable_relocs<size, big, sh_type, Emit_relocs_rules<size, big, sh_type>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  }
  void relocate_relocs(const Context* context, unsigned type, const unsigned char* relocs,
                       size_t reloc_count, Output_section* output_section, uint64_t offset,
                       unsigned char* view, Address view_address, uint64_t view_size,
                       unsigned char* reloc_view, uint64_t reloc_view_size) override {
    if (type != sh_type) {
      // Its scan reported it: only --noinhibit-exec comes here with it.
      if (parameters->errors()->error_count() == 0)
        report_internal_error(__FILE__, __LINE__, "relocate_relocs");
      return;
    }
    vantor::relocate_relocs<size, big, sh_type>(context, relocs, reloc_count, output_section,
                                                offset, view, view_address, view_size,
                                                reloc_view, reloc_view_size, this);
  }

 protected:
  explicit Sized_target_with_generic_relocatable(const Target_description* description)
      : Base(description) {}
};

// A target `Base` whose PLT is one section of type `Plt`: the PLT, which
// the back end makes, and what the link asks of the target about it (the
// entry count, the addresses of a global's and a local IFUNC's entries and
// a dynamic symbol's value, its entry's).
template <typename Base, typename Plt>
class Target_with_plt : public Base {
 public:
  using Base::Base;

  unsigned plt_entry_count() const override { return plt_ != nullptr ? plt_->entry_count() : 0; }
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override {
    return plt_section()->global_entry_address(gsym);
  }
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned index) const override {
    return plt_section()->local_entry_address(object, index);
  }

 protected:
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override {
    if (!gsym->is_from_dynobj() || !gsym->has_plt_offset())
      report_internal_error(__FILE__, __LINE__, "do_dynsym_value");
    return plt_section()->global_entry_address(gsym);
  }
  Plt* plt_section() const {
    if (plt_ == nullptr) report_internal_error(__FILE__, __LINE__, "plt_section");
    return plt_;
  }

  Plt* plt_ = nullptr;
};

// A target with RELA records, the generic -r rules (`Field_sizes` gives a
// type's field size) and one PLT section of type `Plt`.
template <int size, bool big, typename Field_sizes, typename Plt>
using Rela_target_with_plt = Target_with_plt<
    Sized_target_with_generic_relocatable<
        size, big, elf::SHT_RELA, Relocatable_output_rules<size, big, elf::SHT_RELA, Field_sizes>>,
    Plt>;

// A relocation that an incremental update applies once more because its
// global symbol changed: the record names no symbol, and the value it
// sees holds the symbol's .symtab index and final value.
template <int size>
void make_reapplied_reloc(uint64_t r_offset, unsigned type, int64_t addend,
                          const Global_symbol* gsym, elf::Rel* rel,
                          Local_symbol_value<size>* value) {
  if (gsym == nullptr || !gsym->has_symtab_index() ||
      gsym->symtab_index() == Global_symbol::no_index)
    report_internal_error(__FILE__, __LINE__, "apply_relocation");
  *rel = elf::Rel{};
  rel->r_offset = r_offset;
  rel->r_type = type;
  rel->r_addend = addend;
  value->set_output_symtab_index(gsym->symtab_index());
  value->set_output_value(
      static_cast<typename Local_symbol_value<size>::Address>(symbol_output_value(gsym)));
  if (gsym->type() == elf::STT_TLS) value->set_is_tls_symbol();
  if (gsym->type() == elf::STT_ZOV_IFUNC) value->set_is_ifunc_symbol();
}

// The flags of the allocated output sections that start at `address`, the
// view such a relocation is applied to; 0 when none does.
inline uint64_t reapplied_view_flags(const Output_layout* layout, uint64_t address) {
  uint64_t flags = 0;
  for (const Output_section* os : layout->section_list())
    if ((os->flags() & elf::SHF_ALLOC) != 0 && os->is_address_valid() && os->address() == address)
      flags |= os->flags();
  return flags;
}

}  // namespace vantor

#endif
