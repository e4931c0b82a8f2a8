// Which global symbols reach the output's .dynsym, and their indexes.
#include <cstring>

#include "demangle.h"
#include "diagnostics.h"
#include "dynobj.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "script.h"
#include "versions.h"

namespace vantor {

namespace {

// A symbol is in the --dynamic-list when its rules give it global binding.
bool dynamic_list_matches(const char* name) {
  const General_options& o = parameters->options();
  if (!o.dynamic_list_given) return false;
  const Version_script_rules& rules = o.dynamic_list_settings.version_script_rules();
  bool is_global = false;
  return rules.is_finalized() && rules.get_symbol_version(name, nullptr, &is_global) &&
         is_global;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

}  // namespace

bool Global_symbol::wants_dynsym_entry(const Global_symbol_table* symtab) const {
  const General_options& o = parameters->options();
  if (!seen_in_real_elf_) return false;
  if (needs_dynamic_entry_) return true;
  const bool exported_visibility = visibility() == elf::STV_DEFAULT || visibility() == elf::STV_PROTECTED;
  if (seen_in_regular_ && seen_in_shared_ && exported_visibility && !is_forced_local_) return true;
  // With --gc-sections or --icf the sections are placed after the symbols
  // are read, so a symbol may be defined in a section the link left out;
  // in a shared link too (one the layout refuses).
  // (Asked only where the answer would otherwise be yes: most symbols of
  // a program are not exported at all.)
  auto left_out = [&] {
    if (!(o.gc_sections() || o.icf_mode != 0) || origin_ != ORIGIN_OBJECT || object_->is_dynamic() ||
        !has_ordinary_section_index_ || shndx_ == elf::SHN_UNDEF)
      return false;
    Relobj* relobj = object_->as_relobj();
    return relobj != nullptr && shndx_ < relobj->output_section_count() &&
           relobj->output_section(shndx_) == nullptr && !symtab->section_was_folded(relobj, shndx_);
  };
  const bool from_dynobj = is_from_dynobj();
  // A name only the command line gave (-u, --export-dynamic-symbol) that
  // nothing defined is no export.
  if (origin_ == ORIGIN_UNDEFINED) return false;
  // (A look-up in the set makes a string of the name: not for every
  // symbol of a link that names none.)
  const std::unordered_set<std::string>& exported = o.export_dynamic_symbol();
  if (!from_dynobj &&
      (dynamic_list_matches(name_) || (!exported.empty() && exported.count(name_) != 0))) {
    if (left_out()) return false;
    if (!is_forced_local_) return true;
    std::string name = readable_name();
    link_warning(_("Cannot export local symbol '%s'"), name.c_str());
    return false;
  }
  if (is_forced_local_) return false;
  if (o.dynamic_list_data() && type() == elf::STT_OBJECT && !from_dynobj) return !left_out();
  if ((o.dynamic_list_wulm_new() || o.dynamic_list_wulm_typeinfo()) && !from_dynobj) {
    std::string d = demangle_symbol(name_);
    if (o.dynamic_list_wulm_new() &&
        (starts_with(d, "operator new") || starts_with(d, "operator delete")))
      return !left_out();
    if (o.dynamic_list_wulm_typeinfo() &&
        (starts_with(d, "typeinfo name for") || starts_with(d, "typeinfo for")))
      return !left_out();
  }
  if (!o.shared() && !o.export_dynamic() &&
      !(binding() == elf::STB_ZOV_UNIQUE && o.ovek_unique()))
    return false;
  return !is_undefined() && !from_dynobj && exported_visibility && !is_forced_local_ && !left_out();
}

void Global_symbol_table::record_version_now(Global_symbol* s, String_intern_pool* dynpool,
                                             Output_versions* versions) {
  if (versions != nullptr) versions->record_version(this, dynpool, s);
}

unsigned Global_symbol_table::set_dynsym_indexes(unsigned index, unsigned* local_dynamic_count,
                                                 std::vector<Global_symbol*>* dynsyms,
                                                 String_intern_pool* dynpool,
                                                 Output_versions* versions) {
  unsigned locals = 0;
  for (Global_symbol* s : forced_locals_) {
    vantor_assert(s->is_forced_local());
    if (s->dynsym_index_ != 0) continue;
    if (s->wants_dynsym_entry(this)) {
      s->set_dynsym_index(index++);
      dynpool->add_cstring(s->name(), false);
      ++locals;
    } else {
      s->dynsym_index_ = Global_symbol::no_index;
    }
  }
  *local_dynamic_count = locals;
  // A back end with its own order keeps some symbols for the end.
  const Target& target = parameters->target();
  const bool custom_order = target.uses_custom_dynsym_order();
  std::vector<Global_symbol*> last;
  std::vector<Global_symbol*> deferred;
  for (auto& entry : table_) {
    Global_symbol* s = entry.second;
    if (s->is_forced_local()) continue;
    if (!s->wants_dynsym_entry(this)) {
      s->dynsym_index_ = Global_symbol::no_index;
      continue;
    }
    if (s->dynsym_index_ != 0) continue;
    if (custom_order && target.dynsym_goes_last(s)) {
      last.push_back(s);
    } else {
      s->set_dynsym_index(index++);
      dynsyms->push_back(s);
      dynpool->add_cstring(s->name(), false);
    }
    if (s->is_from_dynobj()) {
      Object* owner = s->object();
      if (s->seen_in_regular() && !s->undefined_binding_weak()) {
        owner->set_is_needed();
        if (s->version() != nullptr) record_version_now(s, dynpool, versions);
      } else if (s->version() != nullptr) {
        if (!owner->as_needed() || owner->is_needed())
          record_version_now(s, dynpool, versions);
        else
          deferred.push_back(s);
      }
    } else if (s->version() != nullptr) {
      record_version_now(s, dynpool, versions);
    }
  }
  for (Global_symbol* s : deferred) {
    if (s->object()->is_needed())
      record_version_now(s, dynpool, versions);
    else
      s->version_ = nullptr;
  }
  if (versions != nullptr) {
    if (parameters->target().get_size() == 32)
      index = versions->finalize<32>(this, index, dynsyms);
    else
      index = versions->finalize<64>(this, index, dynsyms);
  }
  for (Global_symbol* s : target_symbols_) {
    s->set_dynsym_index(index++);
    dynsyms->push_back(s);
    dynpool->add_cstring(s->name(), false);
  }
  if (custom_order) {
    target.set_dynsym_indexes(&last, index);
    for (Global_symbol* s : last) {
      s->set_dynsym_index(index++);
      dynsyms->push_back(s);
      dynpool->add_cstring(s->name(), false);
    }
  }
  return index;
}

}  // namespace vantor
