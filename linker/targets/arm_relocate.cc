// ARM relocation scanning, application and relocatable output, and the
// walk over relocations for garbage collection and folding.
#include <cstdarg>
#include <cstring>
#include <string>

#include "arm-insn/fields.h"
#include "arm.h"
#include "arm_relax.h"
#include "diagnostics.h"
#include "elf/arm_reloc_table.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "layout.h"
#include "options.h"
#include "parameters.h"
#include "reloc.h"
#include "segments.h"
#include "symbols.h"
#include "reloc_symbol.h"
#include "target_reloc.h"
#include "threads.h"

namespace vantor {

namespace {

// A relocation's name for a message: its number where it has none.
std::string arm_reloc_name(unsigned code) {
  const char* name = elf::find_reloc_name(elf::arm_reloc_names, code);
  return name != nullptr ? name : std::to_string(code);
}

// The code groups of the scanner: the code's row in the one ARM table.
using Scan_group = elf::Arm_scan;
constexpr Scan_group SCAN_NO_ACTION = Scan_group::no_action,
                     SCAN_UNSUPPORTED = Scan_group::unsupported,
                     SCAN_WORD_ADDRESS = Scan_group::word_address,
                     SCAN_ABSOLUTE = Scan_group::absolute,
                     SCAN_RELATIVE_DATA = Scan_group::relative_data,
                     SCAN_BRANCH = Scan_group::branch, SCAN_UNEXPECTED = Scan_group::unexpected,
                     SCAN_GOT_ORIGIN = Scan_group::got_origin,
                     SCAN_GOT_ENTRY = Scan_group::got_entry, SCAN_TLS = Scan_group::tls;

Scan_group scan_group(unsigned code, bool global) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  if (r == nullptr) return SCAN_UNSUPPORTED;
  return global ? r->scan_global : r->scan_local;
}

// Whether a relocation against an IFUNC symbol needs its PLT entry.
bool reloc_needs_ifunc_plt(const Relobj* object, unsigned code) {
  int flags = arm_reference_flags(code);
  if ((flags & ARM_REF_TLS) != 0) {
    link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object->name().c_str(), code);
    return false;
  }
  return flags != 0;
}

// Whether a global symbol is defined here and not preemptible.
bool binds_locally(const Global_symbol* s) {
  if (s->origin() != ORIGIN_OBJECT) return !s->is_undefined() && !s->is_preemptible();
  if (s->is_from_dynobj()) return false;
  bool ordinary;
  if (s->shndx(&ordinary) == elf::SHN_UNDEF && ordinary) return false;
  return !s->is_preemptible();
}

bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// The scanner's PLT test for the absolute group.
bool absolute_needs_plt(const Global_symbol* gsym) {
  if (gsym->is_undefined() && !parameters->options().shared()) return false;
  if (gsym->type() == elf::STT_ZOV_IFUNC) return true;
  if (parameters->doing_static_link()) return false;
  if (gsym->type() != elf::STT_FUNC && gsym->type() != elf::STT_ARM_TFUNC) return false;
  if (gsym->is_from_dynobj() || gsym->is_undefined()) return true;
  return gsym->is_preemptible();
}

std::string location_of(Relobj* object, unsigned data_shndx, uint64_t offset) {
  return describe_reloc_location(object, data_shndx, offset);
}

// How many relocations ahead relocating starts loading global symbols:
// symbols are spread over the heap, and a relocation against one would
// otherwise wait for it.
constexpr size_t prefetch_distance = 3;

// Starts loading the global symbol of the SHT_REL record, if it has one.
template <bool big>
__attribute__((always_inline)) inline void prefetch_global_symbol(
    const unsigned char* record, unsigned local_count, const std::vector<Global_symbol*>& globals) {
  unsigned r_sym = elf::Endian<big>::r32(record + 4) >> 8;
  if (r_sym < local_count || r_sym - local_count >= globals.size()) return;
  prefetch_symbol(globals[r_sym - local_count]);
}

}  // namespace

// ---------------------------------------------------------------- scanning

template <bool big>
class Target_arm<big>::Reloc_scanner {
 public:
  Reloc_scanner(Target_arm* target, Global_symbol_table* symtab, Output_layout* layout,
                Arm_relobj<big>* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), output_section_(os) {}

  void local(unsigned index, unsigned code, const elf::Rel& rel, const elf::Sym& sym,
             unsigned shndx, bool ordinary);
  void global(unsigned code, const elf::Rel& rel, Global_symbol* gsym);

 private:
  void check_non_pic(unsigned code);
  void copy_or_save(Global_symbol* gsym, const elf::Rel& rel) {
    target_->copy_relocs().copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                              output_section_, rel.r_type, rel.r_offset, 0,
                                              target_->rel_dyn_section(layout_));
  }
  Target_arm* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Arm_relobj<big>* object_;
  unsigned data_shndx_;
  Output_section* output_section_;
  bool issued_non_pic_error_ = false;
};

template <bool big>
void Target_arm<big>::Reloc_scanner::check_non_pic(unsigned code) {
  if (code == 0) vantor_fail("check_non_pic");
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  if (r != nullptr && (r->flags & elf::Arm_reloc_row::DYNAMIC_FORM) != 0) return;
  if (issued_non_pic_error_) return;
  const Arm_reloc_property* p = arm_reloc_properties->get_reloc_property(code);
  if (p == nullptr) vantor_fail("check_non_pic");
  object_->report_error(_("requires unsupported dynamic reloc %s; recompile with -fPIC"),
                        p->name().c_str());
  issued_non_pic_error_ = true;
}

template <bool big>
void Target_arm<big>::Reloc_scanner::local(unsigned index, unsigned code, const elf::Rel& rel,
                                           const elf::Sym& sym, unsigned shndx,
                                           bool ordinary) {
  code = target_->mapped_reloc(code);
  unsigned type = elf::elf_st_type(sym.st_info);
  bool is_ifunc = type == elf::STT_ZOV_IFUNC;
  if (is_ifunc && reloc_needs_ifunc_plt(object_, code) && !object_->has_local_plt_entry(index)) {
    if (target_->plt() == nullptr) target_->make_plt_section(symtab_, layout_);
    unsigned offset = target_->plt()->add_local_ifunc_entry(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, offset);
  }
  const General_options& options = parameters->options();
  Arm_reloc_section<big>* rel_dyn;
  switch (scan_group(code, false)) {
    case SCAN_NO_ACTION:
    case SCAN_RELATIVE_DATA:
    case SCAN_BRANCH:
      break;
    case SCAN_UNSUPPORTED:
      link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(),
                 code);
      break;
    case SCAN_UNEXPECTED:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      break;
    case SCAN_WORD_ADDRESS:
      if (!position_independent()) break;
      target_->rel_dyn_section(layout_)->add_relative_for_local(
          object_, index, elf::R_ARM_RELATIVE, output_section_, data_shndx_, rel.r_offset,
          is_ifunc);
      break;
    case SCAN_ABSOLUTE:
      if (!position_independent()) break;
      check_non_pic(code);
      rel_dyn = target_->rel_dyn_section(layout_);
      if (type != elf::STT_SECTION) {
        if (!local_named_to_loader(object_, index, shndx, ordinary)) break;
        rel_dyn->add_for_local(object_, index, code, output_section_, data_shndx_, rel.r_offset);
      } else {
        // A section symbol with a value cannot be named by a dynamic
        // relocation against its section.
        if (sym.st_value != 0) {
          object_->report_error(_("section symbol %u has a value %u in a dynamic relocation"),
                                index, static_cast<unsigned>(sym.st_value));
          break;
        }
        if (!ordinary) {
          object_->report_error(_("section symbol %u has bad shndx %u"), index, shndx);
          break;
        }
        rel_dyn->add_for_local_section(object_, shndx, code, output_section_, data_shndx_,
                                       rel.r_offset);
      }
      break;
    case SCAN_GOT_ORIGIN: target_->got_section(symtab_, layout_); break;
    case SCAN_GOT_ENTRY: {
      Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
      if (got->add_entry_for_local(object_, index, GOT_TYPE_STANDARD) && position_independent())
        target_->rel_dyn_section(layout_)->add_relative_for_local(
            object_, index, elf::R_ARM_RELATIVE, got,
            object_->local_got_offset(index, GOT_TYPE_STANDARD, 0));
      break;
    }
    case SCAN_TLS: {
      bool is_static = parameters->doing_static_link();
      // A thread-local access needs a thread-local symbol: a section
      // symbol of a TLS section, whose offset the loader cannot be asked
      // for, serves only in a static link or for the offset in its module.
      if (code != elf::R_ARM_TLS_LDM32) {
        const std::string name = arm_reloc_name(code);
        if (!local_is_thread_local(object_, index, type, shndx, ordinary, name.c_str())) break;
        const bool tls_section = type == elf::STT_SECTION;
        if (tls_section && !is_static &&
            (code == elf::R_ARM_TLS_GD32 || code == elf::R_ARM_TLS_IE32)) {
          object_->report_error(_("TLS relocation %s against section symbol %u needs a dynamic "
                                  "relocation"),
                                name.c_str(), index);
          break;
        }
      }
      switch (code) {
        case elf::R_ARM_TLS_GD32: {
          Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
          // (An undefined local symbol has no module offset either.)
          if (!ordinary || shndx == elf::SHN_UNDEF || shndx >= object_->shnum()) {
            object_->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
            break;
          }
          if (is_static) {
            if (!object_->local_has_got_entry(index, GOT_TYPE_TLS_PAIR, 0)) {
              unsigned off = got->add_constant(1);
              object_->set_local_got_offset(index, GOT_TYPE_TLS_PAIR, off, 0);
              unsigned second = got->add_constant(0);
              got->add_static_reloc(second, elf::R_ARM_TLS_DTPOFF32, object_, index);
            }
          } else {
            got->add_pair_for_local_with_reloc(object_, index, shndx, GOT_TYPE_TLS_PAIR,
                                               target_->rel_dyn_section(layout_),
                                               elf::R_ARM_TLS_DTPMOD32);
          }
          break;
        }
        case elf::R_ARM_TLS_LDM32: target_->got_mod_index_entry(symtab_, layout_, object_); break;
        case elf::R_ARM_TLS_LDO32: break;
        case elf::R_ARM_TLS_IE32: {
          layout_->set_has_static_tls();
          Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
          if (is_static) {
            if (!object_->local_has_got_entry(index, GOT_TYPE_TLS_OFFSET, 0)) {
              got->add_entry_for_local(object_, index, GOT_TYPE_TLS_OFFSET);
              got->add_static_reloc(object_->local_got_offset(index, GOT_TYPE_TLS_OFFSET, 0),
                                    elf::R_ARM_TLS_TPOFF32, object_, index);
            }
          } else {
            if (!local_tls_named_to_loader(object_, index, type == elf::STT_SECTION, shndx,
                                           ordinary, "R_ARM_TLS_IE32"))
              break;
            got->add_entry_for_local_with_reloc(object_, index, GOT_TYPE_TLS_OFFSET,
                                                target_->rel_dyn_section(layout_),
                                                elf::R_ARM_TLS_TPOFF32);
          }
          break;
        }
        case elf::R_ARM_TLS_LE32:
          layout_->set_has_static_tls();
          if (!options.shared()) break;
          if (!local_tls_named_to_loader(object_, index, type == elf::STT_SECTION, shndx,
                                         ordinary, "R_ARM_TLS_LE32"))
            break;
          target_->rel_dyn_section(layout_)->add_for_local(object_, index, elf::R_ARM_TLS_TPOFF32,
                                                           output_section_, data_shndx_,
                                                           rel.r_offset);
          break;
        default: vantor_fail("local");
      }
      break;
    }
  }
}

template <bool big>
void Target_arm<big>::Reloc_scanner::global(unsigned code, const elf::Rel& rel,
                                            Global_symbol* gsym) {
  if (target_->got() == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  // (A reference typed IFUNC that nothing defines is only undefined.)
  if (gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_undefined() &&
      reloc_needs_ifunc_plt(object_, code) && !gsym->has_plt_offset())
    target_->make_plt_entry(symtab_, layout_, gsym);
  code = target_->mapped_reloc(code);
  const General_options& options = parameters->options();
  int flags = arm_reference_flags(code);
  switch (scan_group(code, true)) {
    case SCAN_NO_ACTION: break;
    case SCAN_UNSUPPORTED:
      link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
                 code, gsym->readable_name().c_str());
      break;
    case SCAN_UNEXPECTED:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      break;
    case SCAN_WORD_ADDRESS:
    case SCAN_ABSOLUTE:
      if (absolute_needs_plt(gsym)) {
        if (!gsym->has_plt_offset()) target_->make_plt_entry(symtab_, layout_, gsym);
        if (gsym->is_from_dynobj() && !options.shared()) gsym->set_needs_dynsym_value();
      }
      if (!gsym->requires_dynamic_reloc(flags)) break;
      if (!options.shared() && !options.pie() && gsym->could_need_copy_reloc()) {
        copy_or_save(gsym, rel);
        break;
      }
      if (scan_group(code, false) == SCAN_WORD_ADDRESS && binds_locally(gsym)) {
        if (gsym->type() == elf::STT_ZOV_IFUNC)
          target_->rel_irelative_section(layout_)->add_global_symbolless(
              gsym, elf::R_ARM_IRELATIVE, output_section_, object_, data_shndx_, rel.r_offset);
        else
          target_->rel_dyn_section(layout_)->add_relative_for_global(
              gsym, elf::R_ARM_RELATIVE, output_section_, object_, data_shndx_, rel.r_offset);
        break;
      }
      check_non_pic(code);
      target_->rel_dyn_section(layout_)->add_for_global(gsym, code, output_section_, object_,
                                                        data_shndx_, rel.r_offset);
      break;
    case SCAN_RELATIVE_DATA:
      if (!gsym->requires_dynamic_reloc(flags)) break;
      if (!options.shared() && !options.relocatable() && gsym->type() != elf::STT_ARM_TFUNC &&
          gsym->could_need_copy_reloc()) {
        copy_or_save(gsym, rel);
        break;
      }
      check_non_pic(code);
      target_->rel_dyn_section(layout_)->add_for_global(gsym, code, output_section_, object_,
                                                        data_shndx_, rel.r_offset);
      break;
    case SCAN_BRANCH:
      if (gsym->value_known_at_link_time()) break;
      if (!gsym->is_defined() || gsym->is_from_dynobj() ||
          (!gsym->is_undefined() && gsym->is_preemptible())) {
        if (!gsym->has_plt_offset()) target_->make_plt_entry(symtab_, layout_, gsym);
      }
      break;
    case SCAN_GOT_ORIGIN: target_->got_section(symtab_, layout_); break;
    case SCAN_GOT_ENTRY: {
      Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
      bool ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
      if (gsym->value_known_at_link_time()) {
        if (ifunc)
          got->add_plt_entry_for_global(gsym, GOT_TYPE_STANDARD);
        else
          got->add_entry_for_global(gsym, GOT_TYPE_STANDARD);
        break;
      }
      bool preempt = gsym->is_undefined() || gsym->is_from_dynobj() ||
                     gsym->is_preemptible();
      if (preempt || (gsym->visibility() == elf::STV_PROTECTED && options.shared()) ||
          (ifunc && position_independent())) {
        got->add_entry_for_global_with_reloc(gsym, GOT_TYPE_STANDARD,
                                             target_->rel_dyn_section(layout_),
                                             elf::R_ARM_GLOB_DAT);
        break;
      }
      bool added = ifunc ? got->add_plt_entry_for_global(gsym, GOT_TYPE_STANDARD)
                         : got->add_entry_for_global(gsym, GOT_TYPE_STANDARD);
      if (added)
        target_->rel_dyn_section(layout_)->add_relative_for_global(
            gsym, elf::R_ARM_RELATIVE, got, gsym->got_offset(GOT_TYPE_STANDARD));
      break;
    }
    case SCAN_TLS: {
      bool is_static = parameters->doing_static_link();
      // As for a local: a definition of an object that is not thread-local
      // has no place in a TLS block (a module's block is no symbol's; an
      // IFUNC's TLS relocation was reported above).
      if (code != elf::R_ARM_TLS_LDM32 && gsym->origin() == ORIGIN_OBJECT &&
          !gsym->is_undefined() && !gsym->is_from_dynobj() && gsym->type() != elf::STT_TLS &&
          gsym->type() != elf::STT_ZOV_IFUNC) {
        object_->report_error(_("TLS relocation %s against symbol %s, which is not "
                                "thread-local"),
                              arm_reloc_name(code).c_str(), gsym->name());
        break;
      }
      switch (code) {
        case elf::R_ARM_TLS_GD32: {
          Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
          if (is_static) {
            if (!gsym->has_got_offset(GOT_TYPE_TLS_PAIR)) {
              unsigned off = got->add_constant(1);
              gsym->set_got_offset(GOT_TYPE_TLS_PAIR, off);
              unsigned second = got->add_constant(0);
              got->add_static_reloc(second, elf::R_ARM_TLS_DTPOFF32, gsym);
            }
          } else {
            got->add_pair_for_global_with_relocs(gsym, GOT_TYPE_TLS_PAIR,
                                                 target_->rel_dyn_section(layout_),
                                                 elf::R_ARM_TLS_DTPMOD32,
                                                 elf::R_ARM_TLS_DTPOFF32);
          }
          break;
        }
        case elf::R_ARM_TLS_LDM32: target_->got_mod_index_entry(symtab_, layout_, object_); break;
        case elf::R_ARM_TLS_LDO32: break;
        case elf::R_ARM_TLS_IE32: {
          layout_->set_has_static_tls();
          Arm_output_data_got<big>* got = target_->got_section(symtab_, layout_);
          if (is_static) {
            if (!gsym->has_got_offset(GOT_TYPE_TLS_OFFSET)) {
              got->add_entry_for_global(gsym, GOT_TYPE_TLS_OFFSET);
              got->add_static_reloc(gsym->got_offset(GOT_TYPE_TLS_OFFSET),
                                    elf::R_ARM_TLS_TPOFF32, gsym);
            }
          } else {
            got->add_entry_for_global_with_reloc(gsym, GOT_TYPE_TLS_OFFSET,
                                                 target_->rel_dyn_section(layout_),
                                                 elf::R_ARM_TLS_TPOFF32);
          }
          break;
        }
        case elf::R_ARM_TLS_LE32:
          layout_->set_has_static_tls();
          if (options.shared())
            target_->rel_dyn_section(layout_)->add_for_global(
                gsym, elf::R_ARM_TLS_TPOFF32, output_section_, object_, data_shndx_,
                rel.r_offset);
          break;
        default: vantor_fail("global");
      }
      break;
    }
  }
}

namespace {

// Whether the scan of a relocation of this group against a global symbol
// has no effect and reports nothing, whatever the scans before it did.  Only
// symbols defined in a regular object qualify: the scans change none of
// what is asked of them here but their PLT offset, and a PLT entry only
// ever takes a dynamic relocation away.  `got_name` is the symbol table's
// own copy of "_GLOBAL_OFFSET_TABLE_" (null when no symbol has the name),
// which the names of symbols from objects are.
bool global_scan_is_idle(Scan_group group, unsigned code, const Global_symbol* gsym,
                         const char* got_name) {
  if (gsym->origin() != ORIGIN_OBJECT || !gsym->is_defined() || gsym->is_from_dynobj() ||
      gsym->type() == elf::STT_ZOV_IFUNC || gsym->name() == got_name)
    return false;
  switch (group) {
    case SCAN_NO_ACTION: return true;
    case SCAN_WORD_ADDRESS:
    case SCAN_ABSOLUTE:
      return !absolute_needs_plt(gsym) && !gsym->requires_dynamic_reloc(arm_reference_flags(code));
    case SCAN_RELATIVE_DATA: return !gsym->requires_dynamic_reloc(arm_reference_flags(code));
    case SCAN_BRANCH: return gsym->value_known_at_link_time() || !gsym->is_preemptible();
    default: return false;
  }
}

// Whether the scan of a relocation of this group against a local symbol
// that is not an IFUNC has no effect.
bool local_scan_is_idle(Scan_group group, bool pic) {
  switch (group) {
    case SCAN_NO_ACTION:
    case SCAN_RELATIVE_DATA:
    case SCAN_BRANCH: return true;
    case SCAN_WORD_ADDRESS:
    case SCAN_ABSOLUTE: return !pic;
    default: return false;
  }
}

// global_scan_is_idle for a position-dependent executable, once the GOT
// exists: a symbol defined in a section of a regular object is neither
// preemptible nor in need of a PLT entry or a dynamic relocation there, so
// only its own fields are read.  A GOT reference to it does nothing once
// its entry is made.
bool defined_in_regular_section(const Global_symbol* gsym) {
  if (gsym->origin() != ORIGIN_OBJECT || gsym->type() == elf::STT_ZOV_IFUNC) return false;
  bool ordinary;
  return gsym->shndx(&ordinary) != elf::SHN_UNDEF && ordinary && !gsym->is_from_dynobj();
}

bool executable_global_scan_is_idle(Scan_group group, const Global_symbol* gsym) {
  if (!defined_in_regular_section(gsym)) return false;
  switch (group) {
    case SCAN_NO_ACTION:
    case SCAN_WORD_ADDRESS:
    case SCAN_ABSOLUTE:
    case SCAN_RELATIVE_DATA:
    case SCAN_BRANCH: return true;
    case SCAN_GOT_ENTRY: return gsym->has_got_offset(GOT_TYPE_STANDARD);
    default: return false;
  }
}

}  // namespace

template <bool big>
void Target_arm<big>::select_scanned_relocs(Global_symbol_table* symtab, Object_type* base,
                                            Reloc_section_set* set) {
  auto* object = static_cast<Arm_relobj<big>*>(base);
  // Before any section is narrowed to the records the scan looks at.
  record_branches_for_stubs(this, object, symtab, *set, nullptr);
  const size_t local_symbol_count = object->local_symbol_count();
  const unsigned char* local_symbols = set->local_symbol_data();
  // The scan reports the lack.
  if (local_symbols == nullptr && local_symbol_count != 0) return;
  using Records = elf::Records<32, big>;
  const bool pic = position_independent();
  const unsigned shnum = object->shnum();
  const unsigned symbol_count = object->symbol_count();
  const char* got_name = symtab->name_pool().find("_GLOBAL_OFFSET_TABLE_");
  auto idle_record = [&](const unsigned char* record, size_t, const Reloc_section_entry&,
                         const std::vector<unsigned char>&, size_t) {
    elf::Rel rel = Records::rel(record, false);
    unsigned code = mapped_reloc(rel.r_type);
    bool idle = false;
    if (rel.r_sym < local_symbol_count) {
      elf::Sym sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<32>::sym);
      unsigned shndx = sym.st_shndx;
      bool ordinary = shndx < elf::SHN_LORESERVE;
      if (shndx == elf::SHN_XINDEX || (ordinary && shndx >= shnum)) {
        idle = false;
      } else if (ordinary && shndx != 0 && !object->is_section_included(shndx) &&
                 !symtab->section_was_folded(object, shndx)) {
        idle = true;
      } else if (elf::elf_st_type(sym.st_info) != elf::STT_ZOV_IFUNC) {
        idle = local_scan_is_idle(scan_group(code, false), pic);
      }
    } else if (rel.r_sym < symbol_count) {
      // GOT entries and the like are made in the ordered scan: their
      // symbols need not be looked at here.
      Scan_group group = scan_group(code, true);
      if (group == SCAN_NO_ACTION || group == SCAN_WORD_ADDRESS || group == SCAN_ABSOLUTE ||
          group == SCAN_RELATIVE_DATA || group == SCAN_BRANCH) {
        Global_symbol* gsym = object->global_symbol(rel.r_sym);
        idle = gsym != nullptr &&
               global_scan_is_idle(group, code, symtab->resolve_forwards(gsym), got_name);
      }
    }
    return idle;
  };
  select_rel32_records(set, [](size_t) { return false; }, idle_record);
}

template <bool big>
void Target_arm<big>::do_narrow_ordered_scan(Global_symbol_table* symtab,
                                             const std::vector<Relobj*>& relobjs) {
  if (position_independent() || parameters->options().relocatable() || relobjs.size() < 2)
    return;
  const int threads =
      step_thread_count(Thread_phase::middle, relobjs.size(), parameters->input_bytes());
  if (threads <= 1) return;
  using Records = elf::Records<32, big>;
  constexpr unsigned entsize = elf::Sizes<32>::rel;
  // The object's set, when the selection kept records in it (only the
  // selection of an object of ours does).
  auto selected_set = [&](size_t i) -> Reloc_section_set* {
    Reloc_section_set* set = relobjs[i]->reloc_set();
    if (set == nullptr) return nullptr;
    for (const Reloc_section_entry& e : set->entries)
      if (e.is_selected) return set;
    return nullptr;
  };
  // The symbol a kept record asks the GOT entry of, where the scan of any
  // other record that asks for it does nothing once the entry is made
  // (executable_global_scan_is_idle); null for any other record.  What the
  // scan would report (a bad index) it still sees.
  auto got_request = [&](Arm_relobj<big>* object, const unsigned char* record) -> Global_symbol* {
    elf::Rel rel = Records::rel(record, false);
    if (rel.r_sym < object->local_symbol_count() || rel.r_sym >= object->symbol_count() ||
        scan_group(mapped_reloc(rel.r_type), true) != SCAN_GOT_ENTRY)
      return nullptr;
    Global_symbol* gsym = object->global_symbol(rel.r_sym);
    if (gsym == nullptr) return nullptr;
    gsym = symtab->resolve_forwards(gsym);
    return defined_in_regular_section(gsym) ? gsym : nullptr;
  };
  // Each symbol learns the first object to ask for its entry, whose scan
  // makes it; then the requests of the objects after that one go.
  run_for_each_index(relobjs.size(), threads, [&](size_t i) {
    Reloc_section_set* set = selected_set(i);
    if (set == nullptr) return;
    auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
    for (const Reloc_section_entry& e : set->entries) {
      if (!e.is_selected) continue;
      for (uint32_t k = 0; k < e.reloc_count; ++k)
        if (Global_symbol* gsym = got_request(object, e.contents + uint64_t{k} * entsize))
          gsym->note_got_request(static_cast<uint32_t>(i));
    }
  });
  run_for_each_index(relobjs.size(), threads, [&](size_t i) {
    Reloc_section_set* set = selected_set(i);
    if (set == nullptr) return;
    auto* object = static_cast<Arm_relobj<big>*>(relobjs[i]);
    // The kept records are in entry order: they close up in place.
    unsigned char* kept = set->selected.data();
    size_t to = 0;
    for (Reloc_section_entry& e : set->entries) {
      if (!e.is_selected) continue;
      vantor_assert(e.selected_offset >= to && e.contents == kept + e.selected_offset);
      const size_t start = to;
      for (uint32_t k = 0; k < e.reloc_count; ++k) {
        const unsigned char* record = e.contents + uint64_t{k} * entsize;
        Global_symbol* gsym = got_request(object, record);
        if (gsym != nullptr && gsym->first_got_request() < i) continue;
        memmove(kept + to, record, entsize);
        to += entsize;
      }
      e.selected_offset = static_cast<uint32_t>(start);
      e.reloc_count = static_cast<uint32_t>((to - start) / entsize);
      e.contents = kept + start;
    }
  });
}

template <bool big>
void Target_arm<big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                  Object_type* base, unsigned data_shndx, unsigned sh_type,
                                  const unsigned char* relocs, size_t reloc_count,
                                  Output_section* output_section,
                                  bool needs_special_offset_handling, size_t local_symbol_count,
                                  const unsigned char* local_symbols) {
  auto* object = static_cast<Arm_relobj<big>*>(base);
  if (sh_type == elf::SHT_RELA) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  // (Without a selection beforehand, the first section's scan records
  // the branches of them all.)
  if (!object->branches_record_tried() && object->reloc_set() != nullptr)
    record_branches_for_stubs(this, object, symtab, *object->reloc_set(), layout);
  if (reloc_count == 0) return;
  Reloc_scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  const bool executable = !pic && !options.relocatable();
  // An unwinding table's words are place-relative, or none: the fix-up
  // merges the tables, and a dynamic relocation of one of their words would
  // lose its place.
  const bool exidx = pic && output_section != nullptr &&
                     output_section->type() == elf::SHT_ARM_EXIDX;
  auto unwinding_word = [&](const elf::Rel& rel) {
    if (!exidx) return true;
    unsigned code = mapped_reloc(rel.r_type);
    if (code == elf::R_ARM_PREL31 || code == elf::R_ARM_NONE) return true;
    link_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), rel.r_type);
    return false;
  };
  // Most relocations need nothing of the scan: they are passed over here,
  // by code group and symbol, before any call.
  scan_reloc_records<32, big, false>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary) {
        if (!unwinding_word(rel)) return;
        if (elf::elf_st_type(sym.st_info) != elf::STT_ZOV_IFUNC &&
            local_scan_is_idle(scan_group(mapped_reloc(rel.r_type), false), pic))
          return;
        scanner.local(rel.r_sym, rel.r_type, rel, sym, shndx, ordinary);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) {
        if (!unwinding_word(rel)) return;
        if (executable && got() != nullptr &&
            executable_global_scan_is_idle(scan_group(mapped_reloc(rel.r_type), true), gsym))
          return;
        scanner.global(rel.r_type, rel, gsym);
      });
}

template <bool big>
void Target_arm<big>::emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                                       Object_type* object, unsigned data_shndx,
                                       unsigned sh_type, const unsigned char* relocs,
                                       size_t reloc_count, Output_section* output_section,
                                       bool needs_special_offset_handling,
                                       size_t local_symbol_count,
                                       const unsigned char* local_symbols,
                                       Relocatable_reloc_plan* plan) {
  if (sh_type != elf::SHT_REL) return report_unsupported_reloc_section(object, sh_type);
  vantor::scan_relocatable_relocs<32, big, elf::SHT_REL, Emit_relocs_rules<32, big, elf::SHT_REL>>(
      symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, local_symbols, plan);
}

// ---------------------------------------------------------------- relocating

template <bool big>
bool Target_arm<big>::static_reloc_wanted(const Global_symbol* gsym, unsigned code,
                                          bool is_32bit, const Output_section* os) const {
  if ((os->flags() & elf::SHF_ALLOC) == 0) return true;
  int flags = arm_reference_flags(code);
  if (gsym == nullptr) {
    if (position_independent()) return is_32bit || (flags & ARM_REF_ABSOLUTE) == 0;
    return true;
  }
  bool d = gsym->requires_dynamic_reloc(flags);
  if ((flags & ARM_REF_ABSOLUTE) == 0) return !d;
  if ((flags & ARM_REF_CALL) != 0 && gsym->has_plt_offset()) return true;
  if (!gsym->is_undefined() && !gsym->is_from_dynobj()) return !(d && gsym->is_preemptible());
  return !d;
}

template <bool big>
void Target_arm<big>::relocate_one(const Context* context, Output_section* os, int index,
                                   const elf::Rel& rel, const Global_symbol* gsym,
                                   const Local_symbol_value<32>* psymval, unsigned char* view,
                                   uint32_t address, const Arm_branch_env& env) {
  using E = elf::Endian<big>;
  auto* object = static_cast<Arm_relobj<big>*>(context->object);
  unsigned code = mapped_reloc(rel.r_type);
  const Arm_reloc_property* prop = arm_reloc_properties->get_implemented_static_reloc_property(code);
  std::string where;
  auto error_at = [&](const char* format, const char* name) {
    if (where.empty()) where = location_of(object, context->data_shndx, rel.r_offset);
    link_error_at_location(where.c_str(), format, name);
  };
  if (prop == nullptr) {
    std::string name = arm_reloc_properties->reloc_name_in_error_message(code);
    error_at(_("cannot relocate %s in object file"), name.c_str());
    return;
  }
  // What only the scan makes for a relocation (a GOT or PLT entry) is
  // missing where the scan passed the relocation by: in a non-allocated
  // section (no compiler puts such a relocation there; the scan goes by the
  // input section's flag, which the output section it joins may not share),
  // or in an object whose scan stopped at an error it reported
  // (--noinhibit-exec goes on).  That is the input's fault, not ours.
  auto scan_passed_by = [&] {
    return vantor::scan_passed_by(context) || (os->flags() & elf::SHF_ALLOC) == 0;
  };
  auto cannot_relocate = [&] {
    error_at(_("cannot relocate %s in object file"), prop->name().c_str());
  };
  // The symbol's GOT entry of a kind, if the scan made one.
  constexpr unsigned no_got_entry = ~0u;
  auto got_entry = [&](unsigned type) {
    if (gsym != nullptr) return gsym->has_got_offset(type) ? gsym->got_offset(type) : no_got_entry;
    return object->local_has_got_entry(rel.r_sym, type, 0)
               ? object->local_got_offset(rel.r_sym, type, 0)
               : no_got_entry;
  };
  // (An implemented code has its row.)
  const elf::Arm_reloc_row& row = *elf::arm_reloc_row(code);
  Arm_reloc_inputs in;
  in.object = object;
  in.psymval = psymval;
  in.P = address;
  in.check = row.check == elf::Arm_check::group_residual;
  in.group = row.group;
  Local_symbol_value<32> symval;
  bool weak_undefined_without_plt = false;
  bool have_got_offset = false;
  uint32_t value0 = psymval->output_value(object, 0);
  if (prop->uses_got_entry()) {
    in.T = 0;
    if (row.scan_global == elf::Arm_scan::got_entry) {
      const unsigned off = got_entry(GOT_TYPE_STANDARD);
      if (off == no_got_entry) {
        if (scan_passed_by()) return cannot_relocate();
        vantor_fail("got_offset");
      }
      in.got_offset = static_cast<int32_t>(off - got_size());
      have_got_offset = true;
    }
  } else if (index == -1) {
    in.T = value0 & 1;
  } else if (gsym != nullptr) {
    // A word that an R_ARM_IRELATIVE relocation resolves at load time must
    // hold the resolver itself, not its PLT entry.
    bool irelative_word = row.scan_local == elf::Arm_scan::word_address &&
                          gsym->type() == elf::STT_ZOV_IFUNC && position_independent() &&
                          binds_locally(gsym);
    if (!irelative_word && gsym->should_use_plt_offset(arm_reference_flags(code))) {
      symval.set_output_value(static_cast<uint32_t>(do_plt_address_for_global(gsym)));
      in.psymval = &symval;
      in.T = 0;
    } else if (gsym->weakly_undefined()) {
      weak_undefined_without_plt = true;
      in.T = 0;
    } else if (gsym->is_undefined() && prop->uses_symbol()) {
      return;
    } else {
      in.T = gsym->type() == elf::STT_ARM_TFUNC ||
                     (gsym->type() == elf::STT_FUNC && gsym->is_defined() && (value0 & 1) != 0)
                 ? 1
                 : 0;
    }
  } else {
    in.T = object->local_symbol_is_thumb_function(rel.r_sym) ? 1 : 0;
    if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(rel.r_sym)) {
      symval.set_output_value(static_cast<uint32_t>(do_plt_address_for_local(object, rel.r_sym)));
      in.psymval = &symval;
    }
  }
  if (in.T == 1 && prop->uses_thumb_bit() && (in.value(0) & 1) != 0) {
    symval.set_output_value(in.value(0) & ~1u);
    in.psymval = &symval;
  }
  // GOT_ORG: subtracted, the entry's base, or B(S) of a local symbol's
  // base-relative word.  (R_ARM_TLS_LDO32, though among the TLS codes of
  // the GOT, is the symbol's offset in its TLS block and needs none: the
  // debugging information of a link with no GOT has it.)
  bool needs_got_org = prop->subtracted_base() == Arm_reloc_property::SUB_GOT_ORG ||
                       row.apply == elf::Arm_apply::got_a_p ||
                       (row.apply == elf::Arm_apply::bs_a && gsym == nullptr);
  if (needs_got_org) {
    // Only a base-relative word against a local symbol can get here
    // without a GOT: nothing in the link asked for one.
    if (got_plt_ == nullptr) {
      error_at(_("cannot relocate %s in object file"), prop->name().c_str());
      return;
    }
    if (!got_plt_->is_address_valid()) vantor_fail("got_plt");
    in.got_org = static_cast<uint32_t>(got_plt_->address());
  }
  if (prop->uses_segment_base()) {
    if (row.apply == elf::Arm_apply::bs_a && gsym == nullptr)
      in.segment_base = in.got_org;
    else if (gsym != nullptr && gsym->origin() == ORIGIN_OUTPUT_DATA)
      in.segment_base = static_cast<uint32_t>(gsym->output_data()->address());
    else if (gsym != nullptr && gsym->origin() == ORIGIN_SEGMENT)
      in.segment_base = static_cast<uint32_t>(gsym->output_segment()->vaddr());
  }
  switch (prop->subtracted_base()) {
    case Arm_reloc_property::SUB_B_OF_S: in.base = in.segment_base; break;
    case Arm_reloc_property::SUB_GOT_ORG: in.base = in.got_org; break;
    case Arm_reloc_property::SUB_P: in.base = in.P; break;
    case Arm_reloc_property::SUB_PA: in.base = in.P & ~3u; break;
    case Arm_reloc_property::SUB_DELTA_B_OF_S: vantor_fail("relocate");
    default: break;
  }
  // The field says which code applies the relocation: the row's own (its
  // field, operation and check) unless the field has code of its own.
  Arm_reloc_status status = RELOC_OK;
  switch (row.field) {
    case elf::Arm_field::arm_branch:
      // The deprecated branch is left as it is.
      if (code == elf::R_ARM_PC24) break;
      // Scanning gave every other such branch a PLT entry.
      if (gsym != nullptr && !gsym->has_plt_offset() && !weak_undefined_without_plt &&
          (!gsym->is_defined() || gsym->is_from_dynobj() || gsym->is_preemptible()) &&
          !gsym->value_known_at_link_time()) {
        if (scan_passed_by()) return cannot_relocate();
        vantor_fail("relocate");
      }
      status = Reloc_ops::arm_branch_common(code, context->data_shndx, view, gsym, rel.r_sym, in,
                                            weak_undefined_without_plt, env);
      break;
    case elf::Arm_field::thm_branch:
      status = Reloc_ops::thumb_branch_common(code, context->data_shndx, view, gsym, rel.r_sym,
                                              in, weak_undefined_without_plt, env);
      break;
    case elf::Arm_field::thm_jump19: status = Reloc_ops::thumb_jump19(view, in); break;
    case elf::Arm_field::alu_group: status = Reloc_ops::arm_grp_alu(view, in); break;
    case elf::Arm_field::ldr_group: status = Reloc_ops::arm_grp_ldr(view, in); break;
    case elf::Arm_field::ldrs_group: status = Reloc_ops::arm_grp_ldrs(view, in); break;
    case elf::Arm_field::ldc_group: status = Reloc_ops::arm_grp_ldc(view, in); break;
    case elf::Arm_field::arm_insn:
      if (code == elf::R_ARM_V4BX) status = Reloc_ops::v4bx(view, object, context->data_shndx, in.P, env);
      break;
    default:
      if (row.scan_global == elf::Arm_scan::tls) {
        // The TLS codes: the GOT entry of each kind, the thread pointer's
        // distance from the TLS block.
        if (code == elf::R_ARM_TLS_LDO32) {
          E::w32(view, E::r32(view) + in.value(0));
        } else if (code == elf::R_ARM_TLS_LE32) {
          if (parameters->options().shared()) break;
          Program_segment* tls = context->layout->tls_segment();
          // No TLS segment: the symbol is no TLS symbol.
          if (tls == nullptr) return cannot_relocate();
          uint64_t align = tls->maximum_alignment();
          uint32_t tcb = align == 0 ? 8 : static_cast<uint32_t>((8 + align - 1) & ~(align - 1));
          E::w32(view, E::r32(view) + in.value(0) + tcb);
        } else {
          unsigned off;
          if (code == elf::R_ARM_TLS_LDM32) {
            if (got_mod_index_offset_ == ~0u) {
              if (scan_passed_by()) return cannot_relocate();
              vantor_fail("relocate_tls");
            }
            off = got_mod_index_offset_;
          } else {
            off = got_entry(code == elf::R_ARM_TLS_GD32 ? GOT_TYPE_TLS_PAIR : GOT_TYPE_TLS_OFFSET);
            if (off == no_got_entry) {
              if (scan_passed_by()) return cannot_relocate();
              vantor_fail("relocate_tls");
            }
          }
          uint32_t a = E::r32(view);
          E::w32(view, in.got_org + a - in.P + (off - static_cast<uint32_t>(got_size())));
        }
        break;
      }
      // R_ARM_NONE, R_ARM_TLS_GOTDESC and the vtable codes leave the place
      // as it is.
      if (!Reloc_ops::has_field_layout(code)) break;
      if (row.apply == elf::Arm_apply::got_a_got_org || row.apply == elf::Arm_apply::got_a_p) {
        if (!have_got_offset) {
          if (scan_passed_by()) return cannot_relocate();
          vantor_fail("relocate");
        }
      } else if ((row.reference & ARM_REF_ABSOLUTE) != 0) {
        // An absolute reference may be left to a dynamic relocation.
        if (!static_reloc_wanted(gsym, code, row.scan_local == elf::Arm_scan::word_address, os)) break;
      } else if (row.apply == elf::Arm_apply::bs_a_p && gsym == nullptr) {
        // B(S) of a local symbol is not known here.
        error_at(_("cannot relocate %s in object file"), prop->name().c_str());
        return;
      }
      status = Reloc_ops::apply_field(code, view, in);
      break;
  }
  if (status == RELOC_OVERFLOW)
    error_at(_("relocation overflow in %s"), prop->name().c_str());
  else if (status == RELOC_BAD_INSN)
    error_at(_("unexpected opcode while processing relocation %s"), prop->name().c_str());
}

template <bool big>
void Target_arm<big>::relocate_section(const Context* context, unsigned sh_type,
                                       const unsigned char* relocs, size_t reloc_count,
                                       Output_section* output_section,
                                       bool needs_special_offset_handling, unsigned char* view,
                                       uint32_t view_address, uint64_t view_size,
                                       const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_REL) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  using Records = elf::Records<32, big>;
  using E = elf::Endian<big>;
  auto* object = static_cast<Arm_relobj<big>*>(context->object);
  unsigned local_count = object->local_symbol_count();
  Arm_branch_env env = branch_env();
  Reloc_symbol_resolver<32, big> resolver(context);
  // An exidx section with entries merged away is relocated at the places
  // its kept entries have in the output section.
  const Arm_exidx_merged_section<big>* merged =
      needs_special_offset_handling ? object->merged_exidx_section(context->data_shndx) : nullptr;
  const std::vector<Global_symbol*>& globals = object->global_symbols();
  // The plain values of the locals, when the places are the records' own.
  const uint64_t* plain = nullptr;
  if (!needs_special_offset_handling && object->plain_local_values().size() >= local_count)
    plain = object->plain_local_values().data();
  const std::vector<typename Arm_relobj<big>::Plain_global>& plain_globals =
      object->plain_global_values();
  size_t plain_global_count = plain_globals.size() == globals.size() ? plain_globals.size() : 0;
  // The GOT entries' words count from GOT_ORG.
  bool have_got_org = got_plt_ != nullptr && got_plt_->is_address_valid();
  uint32_t got_base = 0;
  if (have_got_org)
    got_base = static_cast<uint32_t>(got_plt_->address()) - static_cast<uint32_t>(got_size());
  for (size_t i = 0; i < prefetch_distance && i < reloc_count; ++i)
    prefetch_global_symbol<big>(relocs + i * elf::Sizes<32>::rel, local_count, globals);
  for (size_t i = 0; i < reloc_count; ++i) {
    // The common cases by far: against a local symbol with a plain value,
    // a word (debug sections are full of them), a place-relative word or
    // an exception-index entry; against a plain global, a call, a
    // place-relative word or a GOT-relative one.  Anything else, and a
    // value out of reach, takes the general path below.
    if (plain != nullptr) {
      const unsigned char* record = relocs + i * elf::Sizes<32>::rel;
      uint32_t info = E::r32(record + 4);
      uint32_t offset = E::r32(record);
      unsigned r_sym = info >> 8;
      if (r_sym >= local_count && r_sym - local_count < plain_global_count && offset < view_size &&
          view_size - offset >= 4) {
        const auto& g = plain_globals[r_sym - local_count];
        unsigned char* place = view + offset;
        uint32_t p = view_address + offset;
        switch (info & 0xff) {
          case elf::R_ARM_CALL: {
            if ((g.flags & Arm_relobj<big>::plain_global) == 0) break;
            uint32_t w = E::r32(place);
            bool is_blx = (w & 0xfe000000u) == 0xfa000000u;
            if ((w & 0xff000000u) != 0xeb000000u && !is_blx) break;
            uint32_t a = static_cast<uint32_t>(arm_insn::arm_b_offset(w));
            int32_t d = static_cast<int32_t>(g.value + a - p);
            // Out of reach: a stub is asked for.
            if (d < -0x02000000 || d > 0x01ffffff) break;
            // A BLX whose destination is ARM code becomes a BL again.
            if (is_blx) w = arm_insn::arm_bl_always | (w & arm_insn::arm_b_mask);
            E::w32(place, arm_insn::insert(w, arm_insn::arm_b_mask, arm_insn::arm_b_field(static_cast<uint32_t>(d))));
            continue;
          }
          case elf::R_ARM_REL32:
            if ((g.flags & Arm_relobj<big>::plain_global) == 0) break;
            E::w32(place, g.value + E::r32(place) - p);
            continue;
          case elf::R_ARM_GOT_PREL:
            if ((g.flags & Arm_relobj<big>::plain_got_global) == 0 || !have_got_org) break;
            E::w32(place, got_base + g.got_offset + E::r32(place) - p);
            continue;
          default: break;
        }
      } else if (r_sym < local_count && offset < view_size && view_size - offset >= 4) {
        uint64_t v = plain[r_sym];
        unsigned char* place = view + offset;
        uint32_t s = static_cast<uint32_t>(v);
        uint32_t p = view_address + offset;
        if ((v & Arm_relobj<big>::merged_local) != 0 && (info & 0xff) == elf::R_ARM_ABS32) {
          const auto& m = object->merged_local_table(static_cast<uint32_t>(v));
          uint32_t addend = E::r32(place);
          uint32_t at = m.input_value + addend;
          if (addend < 0xffffff00u && at < m.size) {
            uint32_t address = object->merged_local_addresses()[m.first + at];
            if (address != Arm_relobj<big>::no_merged_address) {
              E::w32(place, address);
              continue;
            }
          }
        } else if ((v & Arm_relobj<big>::plain_local) != 0) {
          switch (info & 0xff) {
            case elf::R_ARM_ABS32: E::w32(place, s + E::r32(place)); continue;
            case elf::R_ARM_REL32: E::w32(place, s + E::r32(place) - p); continue;
            case elf::R_ARM_PREL31: {
              uint32_t w = E::r32(place);
              uint32_t a = (w & 0x7fffffffu) | ((w & 0x40000000u) << 1);
              int32_t x = static_cast<int32_t>(s + a - p);
              if (x >= -0x40000000 && x <= 0x3fffffff) {
                E::w32(place, (w & 0x80000000u) | (static_cast<uint32_t>(x) & 0x7fffffffu));
                continue;
              }
              break;
            }
            default: break;
          }
        }
      }
    }
    if (i + prefetch_distance < reloc_count)
      prefetch_global_symbol<big>(relocs + (i + prefetch_distance) * elf::Sizes<32>::rel,
                                  local_count, globals);
    elf::Rel rel = Records::rel(relocs + i * elf::Sizes<32>::rel, false);
    uint64_t offset = rel.r_offset;
    if (merged != nullptr) {
      if (offset >= merged->record().size) {
        std::string where = location_of(object, context->data_shndx, rel.r_offset);
        link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                               static_cast<size_t>(offset));
        continue;
      }
      int64_t out = merged->output_offset(static_cast<int64_t>(offset));
      if (out == -1) continue;
      offset = merged->address() - view_address + static_cast<uint64_t>(out);
    } else if (needs_special_offset_handling) {
      if (!context->merged_output_offset(&offset)) continue;
    }
    const Global_symbol* gsym;
    const Local_symbol_value<32>* psymval;
    bool discarded;
    if (!resolver.resolve(rel, &gsym, &psymval, &discarded)) continue;
    if (discarded) {
      // The scan made no GOT entry for a symbol that is gone.
      unsigned mapped = mapped_reloc(rel.r_type);
      const Arm_reloc_property* p =
          arm_reloc_properties->get_implemented_static_reloc_property(mapped);
      if (p != nullptr && p->uses_got_entry())
        continue;
    }
    // The most common relocation by far (debug sections are full of them):
    // a word against a local symbol, which is the symbol's value plus the
    // word; against a symbol of a section the link left out, the value the
    // resolver gave it instead (the collection leaves many).  The general
    // path asks the value without the addend first, where a damaged place
    // in a merged section is reported.
    if (rel.r_type == elf::R_ARM_ABS32 && gsym == nullptr && offset < view_size &&
        view_size - offset >= 4 && !psymval->is_ifunc_symbol() &&
        !object->local_symbol_is_thumb_function(rel.r_sym)) {
      if (!psymval->has_output_value()) psymval->output_value(object, 0);
      unsigned char* place = view + offset;
      E::w32(place, psymval->output_value(object, E::r32(place)));
      continue;
    }
    if (offset >= view_size || view_size - offset < 1) {
      std::string where = location_of(object, context->data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                             static_cast<size_t>(offset));
      continue;
    }
    unsigned code = mapped_reloc(rel.r_type);
    const Arm_reloc_property* prop =
        arm_reloc_properties->get_implemented_static_reloc_property(code);
    if (prop != nullptr && prop->field_size() > view_size - offset) {
      std::string where = location_of(object, context->data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                             static_cast<size_t>(offset));
      continue;
    }
    relocate_one(context, output_section, static_cast<int>(i), rel, gsym, psymval,
                 view + offset, static_cast<uint32_t>(view_address + offset), env);
    // Plugin placeholders are all replaced before relocation: only an
    // undefined symbol can be reported.
    if (gsym != nullptr) resolver.check_global(rel, gsym);
  }
}

// ---------------------------------------------------------------- -r

template <bool big>
struct Target_arm<big>::Relocatable_rules {
  Reloc_strategy global_strategy(unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_strategy(unsigned type, unsigned r_sym) const {
    return type == 0 && r_sym == 0 ? STRATEGY_DISCARD : STRATEGY_COPY;
  }
  Reloc_strategy local_section_strategy(unsigned type, Relobj*) const {
    unsigned code = default_target()->mapped_reloc(type);
    if (code == elf::R_ARM_TARGET1 || code == elf::R_ARM_TARGET2) vantor_fail("local_section_strategy");
    // A static code with no operation keeps no addend; a data word keeps
    // it in place; the rest are rewritten against the section's symbol.
    const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
    if (r == nullptr || r->category != elf::Arm_reloc_row::CAT_STATIC) return STRATEGY_SPECIAL;
    if (r->apply == elf::Arm_apply::noop) return STRATEGY_ADDEND_NONE;
    if (r->field == elf::Arm_field::word) return STRATEGY_ADDEND_IN_PLACE_4_UNALIGNED;
    return STRATEGY_SPECIAL;
  }
};

template <bool big>
void Target_arm<big>::scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                              Object_type* object, unsigned data_shndx,
                                              unsigned sh_type, const unsigned char* relocs,
                                              size_t reloc_count, Output_section* output_section,
                                              bool needs_special_offset_handling,
                                              size_t local_symbol_count,
                                              const unsigned char* local_symbols,
                                              Relocatable_reloc_plan* plan) {
  if (sh_type != elf::SHT_REL) return report_unsupported_reloc_section(object, sh_type);
  vantor::scan_relocatable_relocs<32, big, elf::SHT_REL, Relocatable_rules>(
      symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, local_symbols, plan);
}

template <bool big>
void Target_arm<big>::relocate_relocs(const Context* context, unsigned sh_type,
                                      const unsigned char* relocs, size_t reloc_count,
                                      Output_section* output_section, uint64_t offset,
                                      unsigned char* view, uint32_t view_address,
                                      uint64_t view_size, unsigned char* reloc_view,
                                      uint64_t reloc_view_size) {
  if (sh_type != elf::SHT_REL) {
    // Its scan reported it: only --noinhibit-exec comes here with it.
    if (parameters->errors()->error_count() == 0) vantor_fail("relocate_relocs");
    return;
  }
  vantor::relocate_relocs<32, big, elf::SHT_REL>(context, relocs, reloc_count, output_section,
                                                 offset, view, view_address, view_size,
                                                 reloc_view, reloc_view_size, this);
}

template <bool big>
void Target_arm<big>::relocate_special_relocatable(
    const Context* context, unsigned sh_type, const unsigned char* preloc_in, size_t,
    Output_section* output_section, uint64_t offset_in_output_section, unsigned char* view,
    uint32_t view_address, uint64_t view_size, unsigned char* preloc_out) {
  using Records = elf::Records<32, big>;
  if (sh_type != elf::SHT_REL) vantor_fail("relocate_special_relocatable");
  auto* object = static_cast<Arm_relobj<big>*>(context->object);
  elf::Rel rel = Records::rel(preloc_in, false);
  unsigned code = rel.r_type;
  if (rel.r_sym >= object->local_symbol_count()) vantor_fail("relocate_special_relocatable");
  const Local_symbol_value<32>& lv = object->local_symbol(rel.r_sym);
  bool ordinary;
  unsigned shndx = lv.input_shndx(&ordinary);
  Output_section* os = lv.is_section_symbol() && ordinary ? object->output_section(shndx) : nullptr;
  if (!is_real_output_section(os) || !os->needs_symtab_index() || os->symtab_index() == 0)
    vantor_fail("relocate_special_relocatable");
  uint64_t new_offset;
  // Where the field is in the view: the view is the whole output section
  // when the input section's pieces were placed one by one.
  uint64_t field_offset = rel.r_offset;
  if (offset_in_output_section != invalid_address) {
    new_offset = offset_in_output_section + rel.r_offset;
  } else {
    int64_t o;
    if (!object->find_merge_output_offset(context->data_shndx,
                                          static_cast<int64_t>(rel.r_offset), &o) ||
        o == -1)
      vantor_fail("relocate_special_relocatable");
    new_offset = static_cast<uint64_t>(o);
    field_offset = new_offset;
  }
  if (!parameters->options().relocatable()) {
    new_offset += view_address;
    if (offset_in_output_section != invalid_address) new_offset -= offset_in_output_section;
  }
  elf::Rel out{};
  out.r_offset = static_cast<uint32_t>(new_offset);
  out.r_sym = os->symtab_index();
  out.r_type = code;
  Records::put_rel(preloc_out, out, false);

  // An input's relocation code or offset may be anything: what cannot be
  // applied is the input's error, reported at the relocation.
  const Arm_reloc_property* prop = arm_reloc_properties->get_implemented_static_reloc_property(code);
  if (prop == nullptr) {
    std::string where = location_of(object, context->data_shndx, rel.r_offset);
    std::string name = arm_reloc_properties->reloc_name_in_error_message(code);
    link_error_at_location(where.c_str(), _("cannot handle %s in a relocatable link"),
                           name.c_str());
    return;
  }
  if (field_offset >= view_size || prop->field_size() > view_size - field_offset) {
    std::string where = location_of(object, context->data_shndx, rel.r_offset);
    link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return;
  }
  unsigned char* place = view + field_offset;
  Arm_reloc_inputs in;
  in.object = object;
  in.psymval = &lv;
  in.T = object->local_symbol_is_thumb_function(rel.r_sym) ? 1 : 0;
  Local_symbol_value<32> symval;
  if (in.T == 1 && prop->uses_thumb_bit() && (lv.output_value(object, 0) & 1) != 0) {
    symval.set_output_value(lv.output_value(object, 0) & ~1u);
    in.psymval = &symval;
  }
  Arm_branch_env env = branch_env();
  // As the field says: the row's own application, with P and the bases 0,
  // or the branches' code; what has no meaning against a section symbol
  // is refused.
  const elf::Arm_reloc_row& row = *elf::arm_reloc_row(code);
  Arm_reloc_status status = RELOC_OK;
  switch (row.field) {
    case elf::Arm_field::thm_jump19: status = Reloc_ops::thumb_jump19(place, in); break;
    case elf::Arm_field::thm_branch:
      status = Reloc_ops::thumb_branch_common(code, context->data_shndx, place, nullptr, 0, in,
                                              false, env);
      break;
    case elf::Arm_field::arm_branch:
      // The deprecated branch keeps its addend as the field says; it
      // cannot be rewritten against the section's symbol.
      if (code == elf::R_ARM_PC24) {
        link_error(_("cannot handle %s in a relocatable link"), prop->name().c_str());
        return;
      }
      status = Reloc_ops::arm_branch_common(code, context->data_shndx, place, nullptr, 0, in,
                                            false, env);
      break;
    case elf::Arm_field::arm_movt: case elf::Arm_field::thm_movt:
    case elf::Arm_field::alu_group: case elf::Arm_field::ldr_group:
    case elf::Arm_field::ldrs_group: case elf::Arm_field::ldc_group:
      link_error(_("cannot handle %s in a relocatable link"), prop->name().c_str());
      return;
    default:
      if (Reloc_ops::has_field_layout(code)) {
        status = Reloc_ops::apply_field(code, place, in);
        break;
      }
      // A code with a static operation but no rewrite against a section
      // symbol (none of the compiler's): the same error, at the place.
      link_error_at_location(location_of(object, context->data_shndx, rel.r_offset).c_str(),
                             _("cannot handle %s in a relocatable link"), prop->name().c_str());
      return;
  }
  (void)output_section;
  std::string where;
  if (status == RELOC_OVERFLOW || status == RELOC_BAD_INSN)
    where = location_of(object, context->data_shndx, rel.r_offset);
  if (status == RELOC_OVERFLOW)
    link_error_at_location(where.c_str(), _("relocation overflow in %s"), prop->name().c_str());
  else if (status == RELOC_BAD_INSN)
    link_error_at_location(where.c_str(), _("unexpected opcode while processing relocation %s"),
                           prop->name().c_str());
}

// ---------------------------------------------------------------- gc and icf

namespace {

// The branches (their rows say so) cannot take a function's address: every
// other code may (R_ARM_TARGET1 and R_ARM_TARGET2 map to none of them).
bool may_take_function_address(unsigned code) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  return r == nullptr || (r->flags & elf::Arm_reloc_row::BRANCH_ONLY) == 0;
}

}  // namespace

template <bool big>
unsigned Target_arm<big>::reloc_field_size(unsigned code, const Relobj* object) const {
  if (code == elf::R_ARM_TARGET1 || code == elf::R_ARM_TARGET2)
    code = default_target()->mapped_reloc(code);
  const Arm_reloc_property* p = arm_reloc_properties->get_implemented_static_reloc_property(code);
  if (p != nullptr) return p->field_size();
  // (The walk reported it; the records made again say 0.)
  if (object == nullptr) return 0;
  std::string name = arm_reloc_properties->reloc_name_in_error_message(code);
  link_error(_("%s: unexpected %s in object file"), object->name().c_str(), name.c_str());
  return 0;
}

// Tells the collector which section each relocation keeps alive, and the
// folder the relocations of each text section and which sections may have
// their address taken.
template <bool big>
void Target_arm<big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                        Object_type* object, unsigned data_shndx, unsigned,
                                        const unsigned char* relocs, size_t reloc_count,
                                        Output_section*, bool, size_t local_count,
                                        const unsigned char* local_symbols) {
  const General_options& options = parameters->options();
  Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_code_folder* icf = options.icf_mode != 0 ? symtab->icf() : nullptr;
  // (The folder asks for the records of its candidates when it keys them:
  // the walk keeps none.)
  bool check_pointers = icf != nullptr && options.icf_mode == 2 && this->supports_safe_icf() &&
                        this->may_hold_icf_unsafe_pointers(object->do_section_name(data_shndx).c_str());
  // The folder's records name the size of each relocation: a code with
  // none is reported here, once.
  bool check_sizes = icf != nullptr && object->is_icf_text_section(data_shndx);
  if (gc == nullptr && !check_pointers && !check_sizes) return;
  walk_gc_relocs(symtab, object, data_shndx, relocs, reloc_count, local_count, local_symbols, gc,
                 nullptr, icf, check_pointers, check_sizes);
}

template <bool big>
void Target_arm<big>::do_make_icf_records(Global_symbol_table* symtab, Relobj* object,
                                          unsigned data_shndx, const unsigned char* relocs,
                                          size_t reloc_count, size_t local_count,
                                          const unsigned char* local_symbols,
                                          Identical_code_folder::Reloc_info* out) {
  out->reserve_more(reloc_count);
  walk_gc_relocs(symtab, static_cast<Object_type*>(object), data_shndx, relocs, reloc_count,
                 local_count, local_symbols, nullptr, out, nullptr, false, false);
}

template <bool big>
void Target_arm<big>::walk_gc_relocs(Global_symbol_table* symtab, Object_type* object,
                                     unsigned data_shndx, const unsigned char* relocs,
                                     size_t reloc_count, size_t local_count,
                                     const unsigned char* local_symbols, Gc_section_tracker* gc,
                                     Identical_code_folder::Reloc_info* info,
                                     Identical_code_folder* icf, bool check_pointers,
                                     bool check_sizes) {
  // The size of the relocation's field, for a record.
  auto field_size = [&](unsigned code) { return reloc_field_size(code, check_sizes ? object : nullptr); };
  // The object's references, asked for on the first one.
  Gc_object_records* references = nullptr;
  auto refer = [&](Section_ref to) {
    if (references == nullptr) references = gc->walk_records(object);
    references->add(data_shndx, to);
  };
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<32, big>::rel(relocs + i * elf::Sizes<32>::rel, false);
    unsigned r_sym = rel.r_sym;
    Section_ref dest;
    const Section_ref_set* start_stop_sections = nullptr;
    Global_symbol* gsym = nullptr;
    uint32_t value = 0;
    if (r_sym < local_count) {
      if (local_symbols == nullptr) vantor_fail("gc_process_relocs");
      elf::Sym sym =
          elf::Records<32, big>::sym(local_symbols + uint64_t{r_sym} * elf::Sizes<32>::sym);
      value = static_cast<uint32_t>(sym.st_value);
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, r_sym, &ordinary);
      if (!ordinary) {
        // Absolute, common or processor-specific: no section.
        if (check_sizes) field_size(rel.r_type);
        if (info != nullptr)
          info->add(Section_ref{}, nullptr, value, 0, rel.r_offset, field_size(rel.r_type));
        continue;
      }
      // A section index past the end is the scan's to report.
      if (shndx >= object->shnum()) continue;
      if (check_sizes) field_size(rel.r_type);
      if (info != nullptr)
        info->add(Section_ref{object, shndx}, nullptr, value, 0, rel.r_offset, field_size(rel.r_type));
      // (Only the null symbol has no section here.)
      if (shndx == elf::SHN_UNDEF) continue;
      // A data object's address is no function pointer.
      if (check_pointers && elf::elf_st_type(sym.st_info) != elf::STT_OBJECT &&
          may_take_function_address(mapped_reloc(rel.r_type)))
        icf->mark_address_taken(object, shndx);
      if (shndx != data_shndx) dest = Section_ref{object, shndx};
    } else {
      // A symbol index past the end is the scan's to report.
      if (r_sym >= object->symbol_count()) continue;
      if (object->global_symbol(r_sym) == nullptr) vantor_fail("gc_process_relocs");
      gsym = symtab->resolve_forwards(object->global_symbol(r_sym));
      if (info != nullptr) value = static_cast<uint32_t>(get_sized_symbol<32>(gsym)->value());
      bool ordinary = false;
      unsigned shndx = 0;
      Relobj* owner = nullptr;
      if (gsym->origin() == ORIGIN_OBJECT && !gsym->is_undefined()) {
        owner = gsym->object()->as_relobj();
        shndx = gsym->shndx(&ordinary);
      }
      if (owner != nullptr && ordinary) dest = Section_ref{owner, shndx};
      if (check_pointers && owner != nullptr && gsym->type() == elf::STT_FUNC &&
          !(ordinary && (strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0 ||
                         !may_take_function_address(mapped_reloc(rel.r_type)))))
        icf->mark_address_taken(owner, shndx);
      // (A start or stop symbol is no input section's: the link defines
      // it.)
      if (gc != nullptr && dest.object == nullptr) {
        const char* name = gsym->name();
        // (Most names fail on their first two characters.)
        const char* rest = name[0] != '_' || name[1] != '_'     ? nullptr
                           : strncmp(name, "__start_", 8) == 0 ? name + 8
                           : strncmp(name, "__stop_", 7) == 0  ? name + 7
                                                               : nullptr;
        if (rest != nullptr) start_stop_sections = gc->sections_named(rest);
      }
      if (check_sizes) field_size(rel.r_type);
      if (info != nullptr) info->add(dest, gsym, value, 0, rel.r_offset, field_size(rel.r_type));
    }
    if (gc == nullptr) continue;
    if (dest.object != nullptr) refer(dest);
    // The start and stop symbols are defined by the link itself: a reference
    // to one keeps every section of its name.
    if (start_stop_sections != nullptr)
      for (const Section_ref& named : *start_stop_sections) refer(named);
  }
}

#define INSTANTIATE(big)                                                                         \
  template void Target_arm<big>::select_scanned_relocs(Global_symbol_table*, Object_type*,     \
                                                       Reloc_section_set*);                     \
  template void Target_arm<big>::do_narrow_ordered_scan(Global_symbol_table*,                   \
                                                        const std::vector<Relobj*>&);            \
  template void Target_arm<big>::scan_relocs(Global_symbol_table*, Output_layout*, Object_type*,  \
                                             unsigned, unsigned, const unsigned char*, size_t,    \
                                             Output_section*, bool, size_t,                       \
                                             const unsigned char*);                               \
  template void Target_arm<big>::emit_relocs_scan(                                               \
      Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,                    \
      const unsigned char*, size_t, Output_section*, bool, size_t, const unsigned char*,         \
      Relocatable_reloc_plan*);                                                                  \
  template void Target_arm<big>::relocate_section(const Context*, unsigned,                     \
                                                  const unsigned char*, size_t, Output_section*, \
                                                  bool, unsigned char*, uint32_t, uint64_t,      \
                                                  const Reloc_symbol_overrides*);                \
  template void Target_arm<big>::scan_relocatable_relocs(                                        \
      Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,                    \
      const unsigned char*, size_t, Output_section*, bool, size_t, const unsigned char*,         \
      Relocatable_reloc_plan*);                                                                  \
  template void Target_arm<big>::relocate_relocs(const Context*, unsigned, const unsigned char*, \
                                                 size_t, Output_section*, uint64_t,              \
                                                 unsigned char*, uint32_t, uint64_t,             \
                                                 unsigned char*, uint64_t);                      \
  template void Target_arm<big>::relocate_special_relocatable(                                   \
      const Context*, unsigned, const unsigned char*, size_t, Output_section*, uint64_t,         \
      unsigned char*, uint32_t, uint64_t, unsigned char*);                                       \
  template void Target_arm<big>::gc_process_relocs(Global_symbol_table*, Output_layout*,        \
                                                   Object_type*, unsigned, unsigned,             \
                                                   const unsigned char*, size_t,                 \
                                                   Output_section*, bool, size_t,                \
                                                   const unsigned char*);                        \
  template void Target_arm<big>::do_make_icf_records(                                            \
      Global_symbol_table*, Relobj*, unsigned, const unsigned char*, size_t, size_t,             \
      const unsigned char*, Identical_code_folder::Reloc_info*);                                 \
  template void Target_arm<big>::walk_gc_relocs(                                                 \
      Global_symbol_table*, Object_type*, unsigned, const unsigned char*, size_t, size_t,        \
      const unsigned char*, Gc_section_tracker*, Identical_code_folder::Reloc_info*,             \
      Identical_code_folder*, bool, bool);                                                       \
  template unsigned Target_arm<big>::reloc_field_size(unsigned, const Relobj*) const;

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
