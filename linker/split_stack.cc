// Split-stack adjustment: functions of a split-stack object that call code
// compiled without split stacks are handed to the target before their
// section is relocated.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "elf/elf.h"
#include "object.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

template <int size, bool big>
void Sized_relobj_file<size, big>::find_functions(const unsigned char* headers, unsigned shndx,
                                                  Function_extent_map* map) {
  elf::Shdr symtab = header_from(headers, symtab_shndx_);
  if (symtab.sh_type != elf::SHT_SYMTAB) report_internal_error(__FILE__, __LINE__, "find_functions");
  uint64_t length = 0;
  const unsigned char* symbols = section_bytes(symtab_shndx_, &length, true);
  if (symbols == nullptr || length < elf::Sizes<size>::sym) return;
  const Target& target = parameters->target();
  uint64_t count = length / elf::Sizes<size>::sym;
  for (uint64_t i = 0; i < count; ++i) {
    elf::Sym sym = elf::Records<size, big>::sym(symbols + i * elf::Sizes<size>::sym);
    if (elf::elf_st_type(sym.st_info) != elf::STT_FUNC || sym.st_size == 0) continue;
    unsigned sym_shndx = sym.st_shndx;
    if (sym_shndx == elf::SHN_XINDEX) {
      bool ordinary = false;
      sym_shndx = resolve_extended_shndx(static_cast<unsigned>(i), &ordinary);
      if (!ordinary) continue;
    } else if (sym_shndx >= elf::SHN_LORESERVE) {
      continue;
    }
    Function_location where{this, sym_shndx, sym.st_value};
    target.adjust_function_location(&where);
    if (where.shndx != shndx) continue;
    if (where.offset > 0xffffffffu || sym.st_size > 0xffffffffu)
      report_internal_error(__FILE__, __LINE__, "convert_types");
    (*map)[static_cast<uint32_t>(where.offset)] = static_cast<uint32_t>(sym.st_size);
  }
}

template <int size, bool big>
void Sized_relobj_file<size, big>::split_stack_adjust(
    Global_symbol_table* symtab, const unsigned char* headers, unsigned shndx, unsigned reloc_type,
    const unsigned char* relocs, size_t reloc_count, unsigned char* view, uint64_t view_size,
    std::unique_ptr<Reloc_symbol_overrides>* overrides) {
  if (reloc_type != elf::SHT_REL && reloc_type != elf::SHT_RELA)
    report_internal_error(__FILE__, __LINE__, "split_stack_adjust");
  const bool rela = reloc_type == elf::SHT_RELA;
  const unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  Target& target = parameters->target();
  const unsigned locals = local_symbol_count_;
  // The global symbol of a relocation, or null for a local one.
  auto symbol_of = [&](const elf::Rel& r) -> Global_symbol* {
    if (r.r_sym < locals) return nullptr;
    if (r.r_sym - locals >= symbols_.size()) report_internal_error(__FILE__, __LINE__, "global_symbol");
    Global_symbol* s = symbols_[r.r_sym - locals];
    if (s == nullptr) report_internal_error(__FILE__, __LINE__, "split_stack_adjust_reltype");
    return symtab->resolve_forwards(s);
  };

  std::vector<uint32_t> non_split;
  for (size_t i = 0; i < reloc_count; ++i) {
    const unsigned char* entry = relocs + i * entsize;
    elf::Rel r = elf::Records<size, big>::rel(entry, rela);
    Global_symbol* s = symbol_of(r);
    if (s == nullptr || s->origin() != ORIGIN_OBJECT || s->is_undefined()) continue;
    if (s->object()->uses_split_stack()) continue;
    if (target.symbol_may_call_non_split(s, entry, view, view_size))
      non_split.push_back(static_cast<uint32_t>(r.r_offset));
  }
  if (non_split.empty()) return;

  Function_extent_map functions;
  find_functions(headers, shndx, &functions);
  if (functions.empty()) return;

  Function_extent_map callers;
  for (uint32_t offset : non_split) {
    auto p = functions.lower_bound(offset);
    if (p == functions.end()) {
      --p;
    } else if (p->first != offset) {
      if (p == functions.begin()) continue;
      --p;
    }
    callers.insert(*p);
  }

  for (const auto& [start, fsize] : callers) {
    std::string from, to;
    target.calls_unsplit_code(this, shndx, start, fsize, relocs, reloc_count, view, view_size,
                              &from, &to);
    if (to.empty()) continue;
    if (from.empty()) report_internal_error(__FILE__, __LINE__, "split_stack_adjust_reltype");
    Global_symbol* replacement = nullptr;
    for (size_t i = 0; i < reloc_count; ++i) {
      elf::Rel r = elf::Records<size, big>::rel(relocs + i * entsize, rela);
      if (r.r_sym < locals || r.r_offset < start || r.r_offset >= uint64_t{start} + fsize) continue;
      Global_symbol* s = symbol_of(r);
      if (from != s->name()) continue;
      if (replacement == nullptr) {
        replacement = symtab->find_symbol(to.c_str(), nullptr);
        if (replacement == nullptr) {
          report_error(_("could not convert call to '%s' to '%s'"), from.c_str(), to.c_str());
          break;
        }
      }
      if (*overrides == nullptr) *overrides = std::make_unique<Reloc_symbol_overrides>(reloc_count);
      (*overrides)->set(i, replacement);
    }
  }
}

#define VANTOR_SPLIT_STACK(size, big)                                                            \
  template void Sized_relobj_file<size, big>::find_functions(const unsigned char*, unsigned,     \
                                                             Function_extent_map*);              \
  template void Sized_relobj_file<size, big>::split_stack_adjust(                                \
      Global_symbol_table*, const unsigned char*, unsigned, unsigned, const unsigned char*,      \
      size_t, unsigned char*, uint64_t, std::unique_ptr<Reloc_symbol_overrides>*);
VANTOR_SPLIT_STACK(32, false)
VANTOR_SPLIT_STACK(32, true)
VANTOR_SPLIT_STACK(64, false)
VANTOR_SPLIT_STACK(64, true)
#undef VANTOR_SPLIT_STACK

}  // namespace vantor
