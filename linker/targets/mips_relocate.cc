// MIPS relocation scanning, application and relocatable output, and the
// walk over relocations for garbage collection and folding.
#include "mips_plt.h"
#include "nacl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "attributes.h"
#include "diagnostics.h"
#include "got.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

}  // namespace
// ---------------------------------------------------------------- references

// What each relocation refers to, for section collection, and its field,
// for identical-code folding.
template <int size, bool big>
void Target_mips<size, big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                               Object_type* object, unsigned data_shndx,
                                               unsigned sh_type, const unsigned char* relocs,
                                               size_t reloc_count, Output_section*, bool,
                                               size_t local_count,
                                               const unsigned char* local_symbols) {
  const General_options& options = parameters->options();
  Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_code_folder* icf = options.icf_mode != 0 ? symtab->icf() : nullptr;
  Identical_code_folder::Reloc_info* info = nullptr;
  if (icf != nullptr) {
    std::string name = object->do_section_name(data_shndx);
    if (name.compare(0, 5, ".text") == 0 || name.compare(0, 15, ".zov.linkonce.t") == 0)
      info = &icf->reloc_info_for(object, data_shndx);
  }
  if (gc == nullptr && info == nullptr) return;
  const bool rela = sh_type == elf::SHT_RELA;
  const unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  Gc_object_records* references = nullptr;
  // Nothing refers to a MIPS16 stub: it lives while what it serves lives.
  // A stub lives with its function when that is of its own object, and a
  // call stub also with the sections of its object that make MIPS16 calls
  // of its function (a function of another object, say).
  const Mips16_call_stub_names* call_stubs = nullptr;
  bool in_stub = false;
  if (gc != nullptr) {
    auto flags = elf_flags_.find(object);
    if (flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_ARCH_ASE_M16) != 0) {
      in_stub = is_mips16_stub_name(object->do_section_name(data_shndx));
      call_stubs = &mips16_call_stub_names(object);
    }
  }
  for (size_t i = 0; i < reloc_count; ++i) {
    Mips_rel rel = read_mips_rel<size, big>(relocs + i * entsize, rela);
    unsigned field = 0;
    if (info != nullptr && !rela) {
      bool known;
      field = addend_field_size(rel.types[0], &known);
      if (!known)
        object->report_error(rel.types[0] == elf::R_MIPS_COPY ||
                                     rel.types[0] == elf::R_MIPS_JUMP_SLOT
                                 ? _("unexpected reloc %u in object file")
                                 : _("unsupported reloc %u in object file"),
                             rel.types[0]);
    }
    Section_ref dest;
    Global_symbol* gsym = nullptr;
    uint64_t value = 0;
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) vantor_fail("gc_process_relocs");
      elf::Sym sym = elf::Records<size, big>::sym(local_symbols +
                                                  uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      value = sym.st_value;
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (ordinary && shndx >= object->shnum()) continue;  // the scan reports it
      if (ordinary) dest = Section_ref{object, shndx};
      if (info != nullptr)
        info->add(dest, nullptr, value, rel.r_addend, rel.r_offset, field);
      if (!ordinary || shndx == elf::SHN_UNDEF || shndx == data_shndx) continue;
    } else {
      if (rel.r_sym >= object->symbol_count()) continue;  // the scan reports it
      gsym = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (gsym == nullptr) vantor_fail("gc_process_relocs");
      value = get_sized_symbol<size>(gsym)->value();
      if (gsym->origin() == ORIGIN_OBJECT && !gsym->is_undefined()) {
        bool ordinary;
        unsigned shndx = gsym->shndx(&ordinary);
        if (ordinary && gsym->object()->as_relobj() != nullptr)
          dest = Section_ref{gsym->object()->as_relobj(), shndx};
      }
      if (info != nullptr) info->add(dest, gsym, value, rel.r_addend, rel.r_offset, field);
      // The link defines the start and stop symbols: a reference to one
      // keeps every section of its name.
      const char* name = gsym->name();
      const char* rest = strncmp(name, "__start_", 8) == 0  ? name + 8
                         : strncmp(name, "__stop_", 7) == 0 ? name + 7
                                                            : nullptr;
      if (gc != nullptr && rest != nullptr) {
        if (const Section_ref_set* named = gc->sections_named(rest)) {
          if (references == nullptr) references = gc->walk_records(object);
          for (const Section_ref& r : *named) references->add(data_shndx, r);
        }
      }
    }
    if (gc == nullptr) continue;
    if (call_stubs != nullptr) {
      if (in_stub && rel.types[0] == elf::R_MIPS_NONE && dest.object == object &&
          dest.shndx != data_shndx)
        gc->add_reference(object, dest.shndx, object, data_shndx);
      if (!in_stub && rel.types[0] == elf::R_MIPS16_26 && gsym != nullptr) {
        auto named = call_stubs->find(gsym->name());
        if (named != call_stubs->end()) {
          if (references == nullptr) references = gc->walk_records(object);
          for (unsigned stub : named->second) references->add(data_shndx, {object, stub});
        }
      }
    }
    if (dest.object == nullptr) continue;
    if (references == nullptr) references = gc->walk_records(object);
    references->add(data_shndx, dest);
  }
}

template <int size, bool big>
const typename Target_mips<size, big>::Mips16_call_stub_names&
Target_mips<size, big>::mips16_call_stub_names(Object_type* object) {
  Lock_guard guard(flags_lock_);
  auto [it, added] = call_stub_names_.try_emplace(object);
  if (added) {
    for (unsigned i = 1; i < object->shnum(); ++i) {
      const std::string name = object->do_section_name(i);
      if (is_mips16_call_fp_stub_name(name))
        it->second[name.substr(16)].push_back(i);
      else if (is_mips16_call_stub_name(name))
        it->second[name.substr(13)].push_back(i);
    }
  }
  return it->second;
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
Mips_output_data_got<size, big>* Target_mips<size, big>::got_section(Global_symbol_table* symtab,
                                                                    Output_layout* layout) {
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  got_ = new Mips_output_data_got<size, big>();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_MIPS_GPREL, got_,
                                    SO_DATA, false);
  return got_;
}

// A symbol's own entry for CALL16, GOT_DISP and the GOT16 of a global;
// page entries for the GOT16 of a local, GOT_PAGE and GOT_OFST.  The scan
// runs over the objects in order, so the requests keep the input order.
template <int size, bool big>
template <typename Addend_of>
void Target_mips<size, big>::scan_got_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned r_type,
                                            unsigned r_sym, size_t local_symbol_count,
                                            const unsigned char* local_symbols,
                                            Global_symbol* gsym, Addend_of addend_of) {
  // The object's own requests; the link's are gathered from them.
  Mips_got_partition& own = got_section(symtab, layout)->requests_of(object);
  r_type = plain_type(r_type);
  const bool page = r_type == elf::R_MIPS_GOT_PAGE || r_type == elf::R_MIPS_GOT_OFST ||
                    (r_type == elf::R_MIPS_GOT16 && gsym == nullptr);
  if (gsym != nullptr) {
    if (page)
      own.add_symbol_pages(gsym);
    else
      own.add_global_entry_unchecked(gsym, r_sym);
    return;
  }
  if (r_sym >= local_symbol_count || local_symbols == nullptr) vantor_fail("scan_got_reloc");
  if (!page) {
    own.add_local_entry(object, r_sym);
    return;
  }
  bool ordinary;
  unsigned shndx = local_symbol_shndx(object, local_symbols, r_sym, &ordinary);
  if (ordinary && shndx >= object->shnum()) {
    object->report_error(_("local symbol %u has bad section index %u"), r_sym, shndx);
    return;
  }
  if (!ordinary || shndx == elf::SHN_UNDEF) {
    // An absolute value (an absolute symbol, or the null symbol with the
    // address in the addend) has the one page of value plus addend.
    if (ordinary || shndx != elf::SHN_ABS) {
      if (r_sym != 0) {
        object->report_error(_("GOT page entry for local symbol %u outside any section"),
                             r_sym);
        return;
      }
    }
    elf::Sym sym = elf::Records<size, big>::sym(local_symbols +
                                                uint64_t{r_sym} * elf::Sizes<size>::sym);
    uint64_t value = sym.st_value + static_cast<uint64_t>(addend_of());
    own.add_value_pages(got_page(size == 32 ? value & 0xffffffffu : value, size == 64));
    return;
  }
  own.add_section_pages(object, shndx, object->do_section_size(shndx));
}

// The gp value an object's gp-relative local references were made with:
// its register-information record (.reginfo, or the ODK_REGINFO record of
// .MIPS.options), 0 without one.
template <int size, bool big>
uint64_t Target_mips<size, big>::read_input_gp0(
    Object_type* object, std::vector<std::pair<unsigned, unsigned>>* bad_options) {
  using E = elf::Endian<big>;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    uint32_t type = object->do_section_type(i);
    if (type != elf::SHT_MIPS_REGINFO && type != elf::SHT_MIPS_OPTIONS) continue;
    uint64_t length = 0;
    const unsigned char* p = object->section_bytes(i, &length, false);
    if (p == nullptr) continue;
    if (type == elf::SHT_MIPS_REGINFO) {
      if (size == 32 && length >= 24) return E::r32(p + 20);
      continue;
    }
    // Records: kind, size, section and info, then the kind's data.
    const unsigned gp_at = size == 32 ? 28 : 32;
    for (uint64_t at = 0; at + 8 <= length;) {
      unsigned record = p[at + 1];
      if (record < 8) {
        bad_options->emplace_back(i, record);
        break;
      }
      if (record > length - at) break;
      if (p[at] == 1 && record >= gp_at + size / 8)
        return size == 32 ? E::r32(p + at + gp_at) : E::r64(p + at + gp_at);
      at += record;
    }
  }
  return 0;
}

template <int size, bool big>
uint64_t Target_mips<size, big>::input_gp0(const Object* object) const {
  auto it = gp0_.find(object);
  return it == gp0_.end() ? 0 : it->second;
}

// With threads, before the ordered scan: in o32 code the jalr hints and
// the address halves against symbols of this link (_gp_disp's among them)
// need nothing of the scan, unless the symbol is MIPS16 code (whose
// function stub its references may keep).  A low half against a local
// symbol stays: the scan of a GOT16 may read it.  A record is left out
// only where that joins no two records at one place.
template <int size, bool big>
void Target_mips<size, big>::select_scanned_relocs(Global_symbol_table* symtab,
                                                   Object_type* object, Reloc_section_set* set) {
  // What the scan reads of the object, found here.
  Scan_facts facts;
  facts.gp0 = read_input_gp0(object, &facts.bad_options);
  read_abi_records(object, &facts.abi);
  facts.has_abi = true;
  std::vector<bool> in_stub;
  for (const Reloc_section_entry& e : set->entries) {
    const std::string name = object->do_section_name(e.data_shndx);
    in_stub.push_back(is_mips16_stub_name(name));
    facts.sections.push_back(
        {e.data_shndx, object->do_section_flags(e.data_shndx), in_stub.back(), name == ".pdr"});
  }
  std::sort(facts.sections.begin(), facts.sections.end(),
            [](const Scanned_section& a, const Scanned_section& b) { return a.shndx < b.shndx; });
  {
    Lock_guard guard(flags_lock_);
    scan_facts_.insert_or_assign(object, std::move(facts));
  }
  if (size != 32 || parameters->options().shared()) return;
  auto own_flags = elf_flags_.find(object);
  if (own_flags != elf_flags_.end() &&
      (own_flags->second & (elf::EF_MIPS_MICROMIPS | elf::EF_MIPS_ARCH_ASE_M16)) != 0)
    return;
  using E = elf::Endian<big>;
  constexpr unsigned entsize = elf::Sizes<32>::rel;
  const unsigned local_count = object->local_symbol_count();
  const size_t symbol_count = object->symbol_count();
  auto idle_record = [&](const unsigned char* record, size_t i, const Reloc_section_entry& e,
                         const std::vector<unsigned char>& kept, size_t begin) {
    const uint32_t offset = E::r32(record);
    const uint32_t info = E::r32(record + 4);
    const unsigned type = info & 0xff;
    const unsigned r_sym = info >> 8;
    bool idle = false;
    if (type == elf::R_MIPS_JALR || type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16) {
      if (r_sym < local_count) {
        idle = type != elf::R_MIPS_LO16;
      } else if (r_sym < symbol_count) {
        const Global_symbol* g = object->global_symbol(r_sym);
        if (g != nullptr) {
          g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
          idle = (g->st_other() & 0xf0) != 0xf0 && (type == elf::R_MIPS_JALR || !g->is_from_dynobj());
        }
      }
    }
    // (The kept records' chains stay as they were: the one left out has a
    // place of its own, and the records around it do not meet.)
    if (idle) {
      const bool after_kept = kept.size() > begin;
      const uint32_t kept_offset = after_kept ? E::r32(kept.data() + kept.size() - entsize) : 0;
      const bool has_next = i + 1 < e.reloc_count;
      const uint32_t next_offset = has_next ? E::r32(record + entsize) : 0;
      idle = !(after_kept && kept_offset == offset) && !(has_next && next_offset == offset) &&
             !(after_kept && has_next && kept_offset == next_offset);
    }
    return idle;
  };
  select_rel32_records(set, [&](size_t k) { return bool(in_stub[k]); }, idle_record);
}

template <int size, bool big>
void Target_mips<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                         Object_type* object, unsigned data_shndx,
                                         unsigned sh_type, const unsigned char* relocs,
                                         size_t reloc_count, Output_section*, bool,
                                         size_t local_symbol_count,
                                         const unsigned char* local_symbols) {
  // (The objects are scanned one after another.)
  if (object != gp0_object_) {
    Lock_guard guard(flags_lock_);
    auto [it, fresh] = scan_facts_.try_emplace(object);
    if (fresh) it->second.gp0 = read_input_gp0(object, &it->second.bad_options);
    if (gp0_.count(object) == 0) {
      gp0_[object] = it->second.gp0;
      // A warning, as its text says: the link goes on without the rest.
      for (const auto& [shndx, record] : it->second.bad_options)
        link_warning(_("%s: Warning: bad `%s' option size %u smaller than its header"),
                     object->name().c_str(), object->do_section_name(shndx).c_str(), record);
    }
    gp0_object_ = object;
    gp0_facts_ = &it->second;
  }
  const std::vector<Scanned_section>& known = gp0_facts_->sections;
  auto found = std::lower_bound(known.begin(), known.end(), data_shndx,
                                [](const Scanned_section& s, unsigned i) { return s.shndx < i; });
  Scanned_section here;
  if (found != known.end() && found->shndx == data_shndx) {
    here = *found;
  } else {
    const std::string name = object->do_section_name(data_shndx);
    here = {data_shndx, object->do_section_flags(data_shndx), is_mips16_stub_name(name),
            name == ".pdr"};
  }
  const uint64_t section_flags = here.flags;
  const bool rela = sh_type == elf::SHT_RELA;
  // Only an object with MIPS16 or microMIPS code has symbols of it.
  auto own_flags = elf_flags_.find(object);
  const bool may_have_compressed =
      own_flags != elf_flags_.end() &&
      (own_flags->second & (elf::EF_MIPS_MICROMIPS | elf::EF_MIPS_ARCH_ASE_M16)) != 0;
  // MIPS16 stub sections name their function; references from elsewhere
  // (but .pdr) decide which stubs stay.
  const bool in_stub = here.in_stub;
  const bool marks_refs = !in_stub && !here.is_pdr;
  const std::string data_name = in_stub ? object->do_section_name(data_shndx) : std::string();
  // The short path of o32 code's commonest records (below).
  const bool short_path = size == 32 && !rela && !in_stub && !may_have_compressed &&
                          !parameters->options().shared();
  Mips_got_partition* own_requests = nullptr;
  const std::vector<Global_symbol*>& globals = object->global_symbols();
  if (short_path)
    for (size_t k = 0; k < symbol_prefetch_distance; ++k)
      prefetch_record_symbol<big>(relocs, reloc_count, k, local_symbol_count, globals);
  for (size_t i = 0; i < reloc_count; ++i) {
    // A record alone at its place (the next names another place): a jalr
    // hint needs nothing, CALL16 and GOT16 against a global symbol ask for
    // the symbol's word in the object's GOT.  The rest takes the full path.
    if (short_path) {
      prefetch_record_symbol<big>(relocs, reloc_count, i + symbol_prefetch_distance,
                                  local_symbol_count, globals);
      const auto [r_offset, type, r_sym, alone] = read_o32_record<big>(relocs, reloc_count, i);
      const bool global = r_sym >= local_symbol_count && r_sym < object->symbol_count();
      if (alone && type == elf::R_MIPS_JALR && !global) continue;
      // Address halves ask nothing for a local symbol, nor (but for the
      // marks) for a symbol of this link; GOT16 against a local symbol in
      // a section asks for the section's pages.
      if (alone && r_sym < local_symbol_count &&
          (type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16))
        continue;
      if (alone && global && (type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16)) {
        Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
        if (!g->is_from_dynobj()) {
          if (marks_refs && (g->st_other() & 0xf0) == 0xf0) mips_symbol(g)->has_non_mips16_reference = true;
          continue;
        }
      }
      if (alone && type == elf::R_MIPS_GOT16 && r_sym < local_symbol_count &&
          local_symbols != nullptr) {
        bool ordinary;
        const unsigned shndx = local_symbol_shndx(object, local_symbols, r_sym, &ordinary);
        if (ordinary && shndx != elf::SHN_UNDEF && shndx < object->shnum()) {
          if (own_requests == nullptr)
            own_requests = &got_section(symtab, layout)->requests_of(object);
          own_requests->add_section_pages(object, shndx, object->do_section_size(shndx));
          continue;
        }
      }
      if (alone && global &&
          (type == elf::R_MIPS_JALR || type == elf::R_MIPS_CALL16 || type == elf::R_MIPS_GOT16)) {
        Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
        if (marks_refs && (g->st_other() & 0xf0) == 0xf0) mips_symbol(g)->has_non_mips16_reference = true;
        if (type == elf::R_MIPS_JALR) continue;
        if (g->is_from_dynobj())
          (type == elf::R_MIPS_CALL16 ? call_only_ : lazy_stub_forbidden_).insert(g);
        if (own_requests == nullptr) own_requests = &got_section(symtab, layout)->requests_of(object);
        own_requests->add_global_entry_unchecked(g, r_sym);
        continue;
      }
    }
    Mips_rel rel = read_chained_rel<size, big>(relocs, reloc_count, &i, rela);
    if (rel.r_sym < object->symbol_count() && (in_stub || may_have_compressed ||
                                               rel.r_sym >= local_symbol_count)) {
      Global_symbol* g = rel.r_sym < local_symbol_count
                             ? nullptr
                             : symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (in_stub)
        scan_mips16_stub_reloc(object, data_shndx, rel.types[0], rel.r_sym, g, data_name);
      else if (marks_refs && rel.types[0] == elf::R_MIPS16_26) {
        if (g == nullptr) local_mips16_calls_[object].insert(rel.r_sym);
      } else if (marks_refs && rel.types[0] != elf::R_MIPS16_CALL16) {
        if (g == nullptr) {
          if (may_have_compressed) local_non_mips16_refs_[object].insert(rel.r_sym);
        }
        else if ((g->st_other() & 0xf0) == 0xf0)
          mips_symbol(g)->has_non_mips16_reference = true;
      }
    }
    if (rel.types[0] == elf::R_MIPS_NONE) continue;
    const Mips_reloc_row* row = find_row(rel.types[0]);
    if (row == nullptr || !is_known_chain(rel.types)) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(),
                             _("MIPS relocation %u (then %u, %u) is not supported yet in "
                               "this link"),
                             rel.types[0], rel.types[1], rel.types[2]);
      continue;
    }
    if (rel.r_sym >= object->symbol_count()) continue;
    Global_symbol* gsym = rel.r_sym < local_symbol_count
                              ? nullptr
                              : symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (may_have_compressed && gsym == nullptr && rel.r_sym != 0 && local_symbols != nullptr) {
      const unsigned other =
          elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym)
              .st_other;
      if ((other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80)
        compressed_locals_[object].insert(rel.r_sym);
    }
    if (gsym != nullptr &&
        uses_la25_stub(object, rel.types[0], (gsym->st_other() & 0xf0) == 0xf0)) {
      mips_symbol(gsym)->needs_pic_stub = true;
      pic_stubs_wanted_ = true;
    }
    // A shared object cannot hold non-PIC code's jumps and absolute high
    // parts (_gp_disp's pair is o32 PIC code's own).
    if (parameters->options().shared()) {
      const unsigned t = plain_type(rel.types[0]);
      const bool high = t == elf::R_MIPS_HI16 || t == elf::R_MIPS_HIGHER ||
                        t == elf::R_MIPS_HIGHEST;
      // (The object's own flags: the output's are merged later.)
      auto own = elf_flags_.find(object);
      const bool n32 = own != elf_flags_.end() && (own->second & elf::EF_MIPS_ABI2) != 0;
      const bool gp_disp = size == 32 && gsym != nullptr && !n32 &&
                           std::strcmp(gsym->name(), "_gp_disp") == 0;
      if (t == elf::R_MIPS_26 || (high && rel.r_sym != 0 && !gp_disp)) {
        link_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), rel.types[0],
                   gsym != nullptr ? gsym->name() : "a local symbol");
        continue;
      }
    }
    if (is_tls_got_calc(row->calc)) {
      scan_tls_reloc(symtab, layout, object, row->calc, rel.r_sym, gsym);
      continue;
    }
    if (gsym != nullptr && gsym->is_from_dynobj()) {
      const unsigned t = plain_type(rel.types[0]);
      if (t == elf::R_MIPS_CALL16 || t == elf::R_MIPS_CALL_HI16 || t == elf::R_MIPS_CALL_LO16)
        call_only_.insert(gsym);
      else if (t != elf::R_MIPS_JALR)
        lazy_stub_forbidden_.insert(gsym);
    }
    if (is_got_calc(row->calc)) {
      auto addend_of = [&]() -> int64_t {
        return scan_page_addend<size, big>(object, data_shndx, relocs, reloc_count, i, rela,
                                           rel);
      };
      scan_got_reloc(symtab, layout, object, rel.types[0], rel.r_sym, local_symbol_count,
                     local_symbols, gsym, addend_of);
      continue;
    }
    if (row->calc == CALC_NONE) continue;
    // An address word: moved by the loader, or left to it against a
    // symbol, which then has a global GOT entry that the loader reads.
    if (row->calc == CALC_ABS && row->bits == size) {
      Word_kind kind = address_word_kind(gsym, section_flags);
      if (kind == WORD_STATIC) continue;
      Output_section* os = object->output_section(data_shndx);
      uint64_t base = object->output_section_offset(data_shndx);
      if (os == nullptr) continue;
      if (base == invalid_address) {
        std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
        link_error_at_location(where.c_str(),
                               _("dynamic relocation in a merged section is not supported"));
        continue;
      }
      if (kind == WORD_SYMBOL) {
        got_section(symtab, layout)->master_part().add_global_entry(gsym);
        rel_dyn_section(layout)->add(gsym, elf::R_MIPS_REL32, os, base + rel.r_offset);
      } else {
        rel_dyn_section(layout)->add(nullptr, elf::R_MIPS_REL32, os, base + rel.r_offset);
      }
      continue;
    }
    if (gsym != nullptr && gsym->is_from_dynobj())
      scan_shared_reference(symtab, layout, object, data_shndx, rel.r_offset, rel.types[0], gsym);
  }
}

template <int size, bool big>
void Target_mips<size, big>::scan_shared_reference(Global_symbol_table* symtab,
                                                   Output_layout* layout, Object_type* object,
                                                   unsigned data_shndx, uint64_t r_offset,
                                                   unsigned r_type, Global_symbol* gsym) {
  const bool function = gsym->type() == elf::STT_FUNC;
  // The pieces of an absolute address (n64 builds one from four).
  const bool absolute = r_type == elf::R_MIPS_HI16 || r_type == elf::R_MIPS_LO16 ||
                        r_type == elf::R_MIPS_HIGHER || r_type == elf::R_MIPS_HIGHEST ||
                        r_type == elf::R_MICROMIPS_HI16 || r_type == elf::R_MICROMIPS_LO16 ||
                        r_type == elf::R_MIPS16_HI16 || r_type == elf::R_MIPS16_LO16;
  const bool jump = r_type == elf::R_MIPS_26 || r_type == elf::R_MIPS16_26 ||
                    r_type == elf::R_MICROMIPS_26_S1;
  if (jump || (absolute && function)) {
    if (plt_ == nullptr) plt_ = new Mips_output_data_plt<size, big>(layout);
    plt_->add_entry(gsym, r_type);
    // The address taken is the PLT entry's, the same everywhere.
    if (absolute) gsym->set_needs_dynsym_value();
    return;
  }
  if ((absolute || r_type == elf::R_MIPS_GPREL16) && !parameters->options().shared()) {
    copy_relocs_.make_copy_reloc(symtab, layout, gsym, object, rel_dyn_section(layout));
    return;
  }
  // Nothing the loader could fill: a shared output's reference to
  // another's data.
  std::string where = describe_reloc_location(object, data_shndx, r_offset);
  link_error_at_location(where.c_str(), _("non-dynamic relocations refer to dynamic symbol %s"),
                         gsym->name());
}

template <int size, bool big>
uint64_t Target_mips<size, big>::do_plt_address_for_global(const Global_symbol* gsym) const {
  if (plt_ == nullptr) vantor_fail("do_plt_address_for_global");
  return plt_->entry_address(gsym);
}

template <int size, bool big>
uint64_t Target_mips<size, big>::do_dynsym_value(const Global_symbol* gsym) const {
  if (lazy_stubs_ != nullptr && lazy_stubs_->in_lazy_stubs(gsym))
    return lazy_stubs_->stub_address(gsym);
  return gsym->has_plt_offset() ? do_plt_address_for_global(gsym) : 0;
}

// The loader takes an undefined symbol marked as a PLT entry for the
// definition that the program's address references use.
template <int size, bool big>
void Target_mips<size, big>::do_adjust_dynamic_symbol_entry(const Global_symbol* gsym,
                                                            unsigned char* entry) const {
  // A MIPS16 function with a function stub is entered by the loader's
  // callers through the stub, in standard code.
  if (const Mips16_stub_slots* slots = mips16_slots(gsym);
      slots != nullptr && slots->fn_stub_section != nullptr && (gsym->st_other() & 0xf0) == 0xf0) {
    using E = elf::Endian<big>;
    const uint64_t address = stub_output_address(slots->fn_stub_section);
    const uint64_t bytes =
        slots->fn_stub_section->object->do_section_size(slots->fn_stub_section->shndx);
    if constexpr (size == 32) {
      E::w32(entry + 4, static_cast<uint32_t>(address));
      E::w32(entry + 8, static_cast<uint32_t>(bytes));
      entry[13] = static_cast<unsigned char>(entry[13] - 0xf0);
    } else {
      E::w64(entry + 8, address);
      E::w64(entry + 16, bytes);
      entry[5] = static_cast<unsigned char>(entry[5] - 0xf0);
    }
    return;
  }
  if (!gsym->is_from_dynobj() || !gsym->needs_dynamic_value() || !gsym->has_plt_offset()) return;
  entry[size == 32 ? 13 : 5] |= elf::STO_MIPS_PLT;
}

// ---------------------------------------------------------------- relocating

template <int size, bool big>
void Target_mips<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                              const unsigned char* relocs, size_t reloc_count,
                                              Output_section*,
                                              bool needs_special_offset_handling,
                                              unsigned char* view, Address view_address,
                                              uint64_t view_size, const Reloc_symbol_overrides*) {
  auto* object = context->object;
  Section_applying s{{context, nullptr, view, view_address, view_size}};
  s.relocs = relocs;
  s.reloc_count = reloc_count;
  s.needs_special_offset_handling = needs_special_offset_handling;
  s.rela = sh_type == elf::SHT_RELA;
  s.entsize = s.rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  s.local_count = object->local_symbol_count();
  const unsigned local_count = s.local_count;
  // The gp of the object's GOT: a split GOT's later GOTs sit further on.
  using Got_view = typename Mips_output_data_got<size, big>::Object_got_view;
  const Got_view object_got = got_ != nullptr ? got_->object_got(object) : Got_view{0, 0, nullptr};
  s.got_index = object_got.partition_index;
  s.global_table = object_got.table;
  s.gp = static_cast<Address>(gp_value() + object_got.partition_offset);

  // The compiler marks a gp-relative microMIPS instruction with the plain
  // type: in the code of a microMIPS object it is read as microMIPS.
  s.section_flags = object->do_section_flags(context->data_shndx);
  // References from the MIPS16 stubs themselves and from .pdr keep their
  // symbols.
  s.keeps_mips16_stubs = !global_mips16_stubs_.empty() || !kept_local_fn_stubs_.empty() ||
                         !kept_local_call_stubs_.empty();
  if (!mips16_stub_sections_.empty()) {
    const std::string name = object->do_section_name(context->data_shndx);
    s.stub_exempt = is_mips16_stub_name(name) || name == ".pdr";
  }
  s.micromips_code =
      micromips_objects_.count(object) != 0 && (s.section_flags & elf::SHF_EXECINSTR) != 0;
  const bool local_words_static = address_word_kind(nullptr, s.section_flags) == WORD_STATIC;
  // (Complete: the scan is over.)
  auto compressed_it = compressed_locals_.find(object);
  s.compressed_here =
      compressed_it == compressed_locals_.end() ? nullptr : &compressed_it->second;
  // The short path of o32 code's commonest records (below).
  const bool short_path = size == 32 && !s.rela;
  s.short_local_words = local_words_static && kept_local_fn_stubs_.empty();
  s.short_got = got_ != nullptr && s.global_table != nullptr && !s.keeps_mips16_stubs;
  s.short_halves = !needs_special_offset_handling && !s.keeps_mips16_stubs &&
                   (gp_disp_symbol_ == nullptr || gp_symbol_ != nullptr);
  s.static_link = parameters->doing_static_link();
  s.got_address = got_ != nullptr ? got_->address() : 0;
  s.globals = &object->global_symbols();
  if (short_path)
    for (size_t k = 0; k < symbol_prefetch_distance; ++k)
      prefetch_record_symbol<big>(relocs, reloc_count, k, local_count, *s.globals);
  for (size_t i = 0; i < reloc_count; ++i) {
    // A record alone at its place (the next names another place) of the
    // commonest types: a word against a local symbol the loader does not
    // see, the symbol's value plus the word; a jalr hint, which is left
    // alone; CALL16 or GOT16 against a global symbol with a word in the
    // object's GOT, the word's gp-relative offset.  Anything out of the
    // ordinary (a bad place or index, a range the field cannot hold, a
    // symbol the link has no definition for) takes the full path below,
    // which reports it.
    if (short_path && relocate_short_record(s, i)) continue;
    i = relocate_chain(s, i);
  }
}

template <int size, bool big>
bool Target_mips<size, big>::relocate_short_record(const Section_applying& s, size_t i) {
  using E = elf::Endian<big>;
  auto* object = s.context->object;
  Global_symbol_table* symtab = s.context->symtab;
  prefetch_record_symbol<big>(s.relocs, s.reloc_count, i + symbol_prefetch_distance, s.local_count,
                              *s.globals);
  const auto [r_offset, type, r_sym, alone] = read_o32_record<big>(s.relocs, s.reloc_count, i);
  const unsigned char* record = s.relocs + i * 8;
  if (alone) {
    if (type == elf::R_MIPS_JALR) return true;
    uint64_t offset = r_offset;
    // (A record whose piece is dropped is passed over by the full path.)
    const bool placed =
        !s.needs_special_offset_handling || s.context->merged_output_offset(&offset);
    unsigned char* place = s.view + offset;
    const bool fits = placed && offset < s.view_size && s.view_size - offset >= 4;
    if (type == elf::R_MIPS_32 && fits && s.short_local_words && r_sym < s.local_count &&
        (s.compressed_here == nullptr || s.compressed_here->count(r_sym) == 0)) {
      E::w32(place, static_cast<uint32_t>(object->local_symbol(r_sym).output_value(
                        object, static_cast<Address>(static_cast<int32_t>(E::r32(place))))));
      return true;
    }
    if ((type == elf::R_MIPS_CALL16 || type == elf::R_MIPS_GOT16) && fits && s.short_got &&
        r_sym >= s.local_count && r_sym < s.global_table->size() &&
        (*s.global_table)[r_sym] != ~0u && r_sym < object->symbol_count()) {
      const Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
      const int32_t entry =
          static_cast<int32_t>(static_cast<uint32_t>(s.got_address + (*s.global_table)[r_sym] - s.gp));
      if (g != gp_disp_symbol_ && (!s.static_link || !g->is_undefined()) && entry >= -0x8000 &&
          entry < 0x8000) {
        E::w32(place, (E::r32(place) & 0xffff0000u) | (static_cast<uint32_t>(entry) & 0xffff));
        return true;
      }
    }
    // The halves against a local symbol, or _gp_disp's: a high part's
    // low partner is the next record.
    if ((type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16 || type == elf::R_MIPS_GOT16) &&
        fits && s.short_halves) {
      const bool local = r_sym < s.local_count;
      const bool disp = !local && type != elf::R_MIPS_GOT16 && r_sym < object->symbol_count() &&
                        symtab->resolve_forwards(object->global_symbol(r_sym)) == gp_disp_symbol_;
      const uint32_t insn = E::r32(place);
      bool plain = disp || (local && (s.compressed_here == nullptr ||
                                      s.compressed_here->count(r_sym) == 0));
      uint32_t addend = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn)));
      if (plain && type != elf::R_MIPS_LO16) {
        const uint32_t lo_offset = i + 1 < s.reloc_count ? E::r32(record + 8) : 0;
        plain = i + 1 < s.reloc_count && E::r32(record + 12) == ((r_sym << 8) | elf::R_MIPS_LO16) &&
                lo_offset < s.view_size && s.view_size - lo_offset >= 4;
        if (plain)
          addend = ((insn & 0xffff) << 16) +
                   static_cast<uint32_t>(static_cast<int32_t>(
                       static_cast<int16_t>(E::r32(s.view + lo_offset))));
      }
      if (plain) {
        const uint32_t p = static_cast<uint32_t>(s.view_address + offset);
        const uint32_t value =
            disp ? static_cast<uint32_t>(s.gp) - p + (type == elf::R_MIPS_LO16 ? 4 : 0) + addend
                 : static_cast<uint32_t>(object->local_symbol(r_sym).output_value(
                       object, static_cast<Address>(addend)));
        uint32_t field = type == elf::R_MIPS_LO16 ? value & 0xffff
                                                  : ((value + 0x8000) >> 16) & 0xffff;
        if (type == elf::R_MIPS_GOT16) {
          // The page entry's gp-relative offset.
          const int64_t off = got_ != nullptr ? got_->get_got_page_offset(
                                                    s.got_index, got_page(value, false))
                                              : -1;
          const int32_t entry = static_cast<int32_t>(static_cast<uint32_t>(
              s.got_address + static_cast<uint64_t>(off) - s.gp));
          plain = off >= 0 && entry >= -0x8000 && entry < 0x8000;
          field = static_cast<uint32_t>(entry) & 0xffff;
        }
        if (plain) {
          E::w32(place, (insn & 0xffff0000u) | field);
          return true;
        }
      }
    }
  }
  return false;
}

template <int size, bool big>
size_t Target_mips<size, big>::relocate_chain(const Section_applying& s, size_t i) {
  using E = elf::Endian<big>;
  const Context* context = s.context;
  auto* object = context->object;
  Global_symbol_table* symtab = context->symtab;
  auto where = [&](uint64_t offset) { return context->describe_location(offset); };
  constexpr uint64_t la25_none = Mips_output_data_la25_stub<size, big>::no_stub;
  const Mips_rel rel = read_chained_rel<size, big>(s.relocs, s.reloc_count, &i, s.rela);
  const unsigned r_type = rel.types[0];
  const Mips_reloc_row* row = find_row(r_type);
  if (row == nullptr) return i;  // reported by the scan
  if (!is_known_chain(rel.types)) return i;  // reported by the scan
  const bool gp_setup = is_gp_setup_chain(rel.types);
  const bool gp_word = is_gp_word_chain(rel.types);
  if (row->calc == CALC_NONE) return i;
  uint64_t offset = rel.r_offset;
  if (s.needs_special_offset_handling && !context->merged_output_offset(&offset)) return i;
  if (offset >= s.view_size || s.view_size - offset < row->field_bytes) {
    link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
    return i;
  }
  unsigned char* place = s.view + offset;
  const Address p = static_cast<Address>(s.view_address + offset);
  const bool compressed =
      row->compressed || (s.micromips_code && (r_type == elf::R_MIPS_GPREL16 ||
                                             r_type == elf::R_MIPS_LITERAL));
  // A MIPS16 field is handled as the bare field; a 16-bit instruction
  // or halfword datum is one halfword.
  const uint32_t raw =
      row->field_bytes == 2 ? uint32_t{E::r16(place)} : mips_unshuffle<big>(place, compressed);
  const uint32_t insn = row->mips16 ? mips16_field(raw, row->bits == 26) : raw;
  const uint32_t mask = field_mask(row->bits);
  // The bits of the field's word that the relocation keeps (a mode change
  // rewrites a jump's opcode).
  uint32_t fixed_bits = insn & ~mask;
  bool mips16_jalx = false;

  // The addend: the record's, or the field's (the high part's with its
  // low partner's for a pair).
  int64_t addend = rel.r_addend;
  if (!s.rela) {
    switch (row->calc) {
      case CALC_ABS:
      case CALC_GPREL:
      case CALC_PCREL:
        addend = sign_extend(uint64_t{insn & mask} << row->shift, row->bits + row->shift);
        if (row->bits == 32) addend = static_cast<int32_t>(insn);
        break;
      case CALC_JUMP26: addend = int64_t{insn & mask} << row->shift; break;
      case CALC_LO16:
      case CALC_PCLO16: addend = static_cast<int16_t>(insn & 0xffff); break;
      case CALC_HIGHER:
      case CALC_HIGHEST:
      case CALC_GOT_DISP:
      case CALC_GOT_HI:
      case CALC_GOT_LO: addend = 0; break;
      case CALC_GOT_PAGE:
      case CALC_GOT_OFST: addend = insn & 0xffff; break;
      case CALC_TLS_GD:
      case CALC_TLS_LDM:
      case CALC_TLS_IE: addend = 0; break;
      case CALC_DTPREL:
      case CALC_TPREL:
        addend = row->bits == 16   ? int64_t{insn & 0xffff}
                 : row->bits == 32 ? static_cast<int32_t>(insn)
                                   : static_cast<int64_t>(E::r64(place));
        break;
      case CALC_GOT16:
        // A global's entry holds its value; a local's page is that of
        // the pair's whole addend.
        if (rel.r_sym >= s.local_count) {
          addend = 0;
          break;
        }
        [[fallthrough]];
      case CALC_HI16:
      case CALC_PCHI16: {
        addend = int64_t{insn & 0xffff} << 16;
        uint32_t partner = low_partner(r_type);
        bool found = false;
        for (size_t j = i + 1; j < s.reloc_count && !found; ++j) {
          Mips_rel lo = read_mips_rel<size, big>(s.relocs + j * s.entsize, s.rela);
          if (lo.types[0] != partner || lo.r_sym != rel.r_sym) continue;
          found = true;
          if (lo.r_offset < s.view_size && s.view_size - lo.r_offset >= 4 &&
              !s.needs_special_offset_handling)
          {
            uint32_t lo_insn = mips_unshuffle<big>(s.view + lo.r_offset, row->compressed);
            if (row->mips16) lo_insn = mips16_field(lo_insn, false);
            addend += static_cast<int16_t>(lo_insn & 0xffff);
          }
        }
        if (!found)
          link_warning_at_location(where(rel.r_offset).c_str(), _("can't find matching LO16 reloc against `%s' for %s at "
                                   "0x%llx in section `%s'"),
                   rel.r_sym < s.local_count ? "local symbol"
                   : rel.r_sym < object->symbol_count() && object->global_symbol(rel.r_sym) != nullptr
                       ? object->global_symbol(rel.r_sym)->name()
                       : "(bad symbol index)",
                   reloc_name(r_type),
                   static_cast<unsigned long long>(rel.r_offset),
                   object->do_section_name(context->data_shndx).c_str());
        break;
      }
      case CALC_NONE: break;
    }
  }

  // The symbol's value with the addend.
  uint64_t value;
  bool is_local = rel.r_sym < s.local_count;
  const bool local_compressed = is_local && s.compressed_here != nullptr &&
                                s.compressed_here->count(rel.r_sym) != 0;
  bool gp_disp = false;
  Global_symbol* g = nullptr;
  if (is_local) {
    const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
    value = lv.output_value(object, static_cast<Address>(addend));
    // A MIPS16 or microMIPS function's address has the mode bit.
    if (local_compressed && value != 0) value |= 1;
  } else {
    if (rel.r_sym >= object->symbol_count()) {
      link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad symbol index %u"), rel.r_sym);
      return i;
    }
    g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g == nullptr) vantor_fail("relocate_section");
    // References through the GOT, and address words the loader fills,
    // do not need a definition in this link.
    const bool loader_fills =
        is_got_calc(row->calc) || is_tls_got_calc(row->calc) ||
        (row->calc == CALC_ABS && row->bits == size &&
         address_word_kind(g, s.section_flags) == WORD_SYMBOL);
    if (g->is_undefined() && !(loader_fills && !parameters->doing_static_link()) &&
        should_report_undefined_symbol(g)) {
      parameters->errors()->undefined_symbol(g, context->describe_location(rel.r_offset));
      return i;
    }
    gp_disp = size == 32 && g == gp_disp_symbol_;
    if (gp_disp && row->calc != CALC_HI16 && row->calc != CALC_LO16) {
      link_error_at_location(where(rel.r_offset).c_str(), _("relocations against _gp_disp are permitted only with "
                               "R_MIPS_HI16 and R_MIPS_LO16 relocations."));
      return i;
    }
    const bool via_plt = g->has_plt_offset() && g->is_from_dynobj() &&
                         (row->calc == CALC_JUMP26 || row->calc == CALC_HI16 ||
                          row->calc == CALC_LO16 || row->calc == CALC_HIGHER ||
                          row->calc == CALC_HIGHEST);
    // A MIPS16 or microMIPS jump goes to the entry of its own mode.
    const bool compressed_jump =
        via_plt && row->compressed && row->calc == CALC_JUMP26 && plt_->has_compressed_entry(g);
    // _gp_disp: gp less the function's address in $25, whose lui the
    // low part follows by one instruction; a microMIPS function's
    // address has its mode bit, a MIPS16 one's low part is PC-relative.
    const uint64_t disp_low = r_type == elf::R_MIPS16_LO16 ? (p & 3)
                              : row->compressed            ? 3
                                                           : 4;
    value = gp_disp           ? uint64_t{s.gp} - p + (row->calc == CALC_LO16 ? disp_low : 0) + addend
            : compressed_jump ? plt_->comp_entry_address(g) + addend
            : via_plt         ? do_plt_address_for_global(g) + addend
            : g == local_gp_symbol_ ? uint64_t{s.gp} + addend
                              : code_address(g) + addend;
  }
  // MIPS16 stubs: a MIPS16 call of a function taking or giving floating
  // point values in registers goes through its call stub, and a
  // standard reference to a MIPS16 function through its function stub
  // (but within the stubs and .pdr).  Stubs are standard code.
  bool to_stub = false;
  bool via_fn_stub = false;
  if (s.keeps_mips16_stubs) {
    const Mips16_stub_section* stub = nullptr;
    if (g != nullptr) {
      if (const Mips16_stub_slots* slots = mips16_slots(g)) {
        if (r_type == elf::R_MIPS16_26) {
          if ((slots->call_stub_section != nullptr || slots->call_fp_stub_section != nullptr) &&
              (g->has_plt_offset() || (g->st_other() & 0xf0) != 0xf0))
            stub = slots->call_fp_stub_section != nullptr &&
                           (slots->call_stub_section == nullptr ||
                            call_fp_stub_objects_.count(object) != 0)
                       ? slots->call_fp_stub_section
                       : slots->call_stub_section;
        } else if (slots->fn_stub_section != nullptr && !s.stub_exempt) {
          // (A function keeps its function stub only when standard code
          // needs it; a MIPS16 call through the GOT then shares the
          // word that holds the stub's address.)
          stub = slots->fn_stub_section;
          via_fn_stub = true;
        }
      }
    } else if (r_type == elf::R_MIPS16_26) {
      if (!local_compressed) {
        auto it = kept_local_call_stubs_.find({object, rel.r_sym});
        if (it != kept_local_call_stubs_.end()) stub = it->second;
      }
    } else if (!s.stub_exempt) {
      auto it = kept_local_fn_stubs_.find({object, rel.r_sym});
      if (it != kept_local_fn_stubs_.end()) stub = it->second;
    }
    if (stub != nullptr) {
      // A PIC function's function stub is reached through its entry stub.
      const uint64_t la25 =
          via_fn_stub && la25_stubs_ != nullptr ? la25_stubs_->la25_offset(g) : la25_none;
      value = (la25 != la25_none ? la25_stubs_->address() + la25 : stub_output_address(stub)) +
              static_cast<uint64_t>(addend);
      to_stub = true;
    }
  }
  // Non-PIC code jumps and branches to a PIC function through its entry
  // stub, which is in the function's own mode.
  if (!to_stub && g != nullptr && la25_stubs_ != nullptr &&
      uses_la25_stub(object, r_type, (g->st_other() & 0xf0) == 0xf0)) {
    const uint64_t la25 = la25_stubs_->la25_offset(g);
    if (la25 != la25_none)
      value = la25_stubs_->address() + la25 +
              ((g->st_other() & 0xc0) == elf::STO_MICROMIPS ? 1 : 0) +
              static_cast<uint64_t>(addend);
  }
  if (gp_disp && gp_symbol_ == nullptr) {
    link_error_at_location(where(rel.r_offset).c_str(), _("_gp_disp used but the link has no _gp"));
    return i;
  }

  // The gp-relative offset of a GOT entry.
  auto got_entry_gp_offset = [&](unsigned got_offset) -> int64_t {
    int64_t v = static_cast<int64_t>(got_->address() + got_offset - s.gp);
    return size == 32 ? static_cast<int32_t>(v) : v;
  };
  // The gp-relative offset of the symbol's own entry (own_entry) or of
  // the page entry of an address (page_entry); -1 when the GOT has none.
  auto own_entry = [&]() -> int64_t {
    if (got_ == nullptr) return -1;
    if (!is_local) {
      // A symbol of the global area that the object's GOT (a later one
      // of a split GOT) has no word for is the first GOT's.
      unsigned off = s.global_table != nullptr && rel.r_sym < s.global_table->size()
                         ? (*s.global_table)[rel.r_sym]
                         : ~0u;
      if (off == ~0u) off = got_->got_offset(s.got_index, g);
      return off == ~0u ? -1 : got_entry_gp_offset(off);
    }
    if (!object->local_has_got_entry(rel.r_sym, 0, 0)) return -1;
    return got_entry_gp_offset(object->local_got_offset(rel.r_sym, 0, 0));
  };
  auto page_entry = [&](uint64_t v) -> int64_t {
    if (got_ == nullptr) return -1;
    int64_t off = got_->get_got_page_offset(s.got_index, got_page(v, size == 64));
    return off < 0 ? -1 : got_entry_gp_offset(static_cast<unsigned>(off));
  };

  // The field.
  int64_t result;
  switch (row->calc) {
    case CALC_ABS:
      // The loader adds the symbol's value to the addend left in place.
      if (row->bits == size &&
          address_word_kind(is_local ? nullptr : g, s.section_flags) == WORD_SYMBOL)
        value = static_cast<uint64_t>(addend);
      result = static_cast<int64_t>(value);
      break;
    case CALC_GOT16:
    case CALC_GOT_DISP:
    case CALC_GOT_HI:
    case CALC_GOT_LO:
    case CALC_GOT_PAGE: {
      int64_t entry = (row->calc == CALC_GOT16 && is_local) || row->calc == CALC_GOT_PAGE
                          ? page_entry(value)
                          : own_entry();
      if (entry == -1) {
        // The scan passes over sections that are not loaded: one of those
        // may find no entry, or no GOT at all.
        if (got_ == nullptr && (s.section_flags & elf::SHF_ALLOC) != 0)
          vantor_fail("relocate_section");
        link_error_at_location(where(rel.r_offset).c_str(), _("no GOT entry for %s"),
                               reloc_name(r_type));
        return i;
      }
      if (row->calc == CALC_GOT_HI)
        result = static_cast<int64_t>(((static_cast<uint64_t>(entry) + 0x8000) >> 16) & 0xffff);
      else if (row->calc == CALC_GOT_LO)
        result = entry & 0xffff;
      else
        result = entry;
      break;
    }
    case CALC_GOT_OFST:
      result = static_cast<int64_t>(value - got_page(value, size == 64));
      break;
    case CALC_TLS_GD:
    case CALC_TLS_LDM:
    case CALC_TLS_IE: {
      const auto type =
          row->calc == CALC_TLS_GD ? Mips_got_partition::TLS_GD : Mips_got_partition::TLS_IE;
      unsigned off = got_ == nullptr                ? ~0u
                     : row->calc == CALC_TLS_LDM ? got_->partition_at(s.got_index).tls_ldm_offset
                     : !is_local ? got_->tls_offset(s.got_index, type, g)
                     : object->local_has_got_entry(rel.r_sym, type, 0)
                         ? object->local_got_offset(rel.r_sym, type, 0)
                         : ~0u;
      if (off == ~0u) {
        // The scan passes over sections that are not loaded, where no
        // compiler puts a TLS relocation.
        if ((s.section_flags & elf::SHF_ALLOC) != 0) vantor_fail("relocate_section");
        link_error_at_location(where(rel.r_offset).c_str(), _("no GOT entry for %s"),
                               reloc_name(r_type));
        return i;
      }
      result = got_entry_gp_offset(off);
      break;
    }
    case CALC_DTPREL:
    case CALC_TPREL: {
      // (A section that is not loaded, the debugging information, may
      // name a TLS variable that --gc-sections took out with the link's
      // only TLS segment; the offset needs no segment.)
      if ((layout_ == nullptr || layout_->tls_segment() == nullptr) &&
          (s.section_flags & elf::SHF_ALLOC) != 0) {
        link_error_at_location(where(rel.r_offset).c_str(),
                               _("%s against a symbol outside any TLS segment"),
                               reloc_name(r_type));
        return i;
      }
      // A TLS symbol's value is its offset in the TLS block.
      uint64_t v = value - (row->calc == CALC_TPREL ? tp_bias : dtp_bias);
      const bool high = plain_type(r_type) == elf::R_MIPS_TLS_DTPREL_HI16 ||
                        plain_type(r_type) == elf::R_MIPS_TLS_TPREL_HI16;
      result = static_cast<int64_t>(high ? ((v + 0x8000) >> 16) & 0xffff : v);
      break;
    }
    case CALC_JUMP26: {
      // A jump to code of the other mode is a JALX: a plain jal to MIPS16
      // or microMIPS code, or their jal to plain code (a microMIPS JALX
      // takes a word address).
      const bool known = g != nullptr && g->is_defined() && !g->is_from_dynobj();
      const bool cross = to_stub ? r_type != elf::R_MIPS_26
                                 : (known && (r_type == elf::R_MIPS_26) == is_compressed_code(g)) ||
                                       (local_compressed && r_type == elf::R_MIPS_26);
      const unsigned shift = cross && r_type == elf::R_MICROMIPS_26_S1 ? 2 : row->shift;
      // The region is 256 MiB for the plain jump, 128 MiB for microMIPS.
      const unsigned reach = 26 + shift;
      const uint64_t region = ~((uint64_t{1} << reach) - 1);
      uint64_t s = value - static_cast<uint64_t>(addend);
      uint64_t target = is_local ? (static_cast<uint64_t>(addend) | ((p + 4) & region)) + s
                                 : s + static_cast<uint64_t>(sign_extend(addend, reach));
      target &= size == 32 ? 0xffffffffu : ~uint64_t{0};
      if (cross) {
        // The jal's opcode (a MIPS16 one's JALX bit) and its JALX form.
        const unsigned opcode = (row->mips16 ? raw : insn) >> 26;
        const bool is_jal = r_type == elf::R_MIPS_26         ? opcode == 3 || opcode == 29
                            : r_type == elf::R_MICROMIPS_26_S1 ? opcode == 60 || opcode == 61
                                                               : opcode == 6 || opcode == 7;
        if (!is_jal) {
          link_error_at_location(where(rel.r_offset).c_str(),
                                 _("Unsupported jump between ISA modes; consider recompiling "
                                   "with interlinking enabled."));
          return i;
        }
        if (r_type == elf::R_MIPS_26) fixed_bits = 29u << 26;
        if (r_type == elf::R_MICROMIPS_26_S1) fixed_bits = 60u << 26;
        mips16_jalx = row->mips16;
      }
      if (row->compressed || cross) target &= ~uint64_t{1};  // the mode bit is the jump's
      if ((target & ((uint64_t{1} << shift) - 1)) != 0) {
        link_error_at_location(where(rel.r_offset).c_str(), _("JALX/JAL/BAL to a non-word-aligned address"));
        return i;
      }
      if (((target ^ (p + 4)) & region) != 0) {
        link_error_at_location(where(rel.r_offset).c_str(), _("relocation overflow in %s"),
                               reloc_name(r_type));
        return i;
      }
      result = static_cast<int64_t>(target >> shift);
      break;
    }
    case CALC_HI16: result = static_cast<int64_t>(((value + 0x8000) >> 16) & 0xffff); break;
    case CALC_LO16: result = static_cast<int64_t>(value & 0xffff); break;
    case CALC_GPREL: {
      if (gp_symbol_ == nullptr) {
        link_error_at_location(where(rel.r_offset).c_str(), _("gp-relative relocation but the link has no _gp"));
        return i;
      }
      // A local symbol's offset was taken from the object's own gp.
      result = static_cast<int64_t>(value - s.gp + (is_local ? input_gp0(object) : 0));
      if (size == 32) result = static_cast<int32_t>(result);
      if (gp_word) {
        if (s.view_size - offset < 8) {
          link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad offset %zu"),
                                 static_cast<size_t>(rel.r_offset));
          return i;
        }
        // (A 32-bit link's doubleword is zero-extended.)
        E::w64(place, size == 32 ? static_cast<uint32_t>(result) : static_cast<uint64_t>(result));
        return i;
      }
      if (gp_setup) {
        uint64_t negated = 0 - static_cast<uint64_t>(result);
        uint64_t half = rel.types[2] == elf::R_MIPS_HI16 ? ((negated + 0x8000) >> 16) & 0xffff
                                                        : negated & 0xffff;
        mips_shuffle<big>(place, false, (insn & ~0xffffu) | static_cast<uint32_t>(half));
        return i;
      }
      break;
    }
    case CALC_PCREL: {
      uint64_t base = row->shift == 3 ? (p & ~uint64_t{7}) : p;
      result = static_cast<int64_t>(value - base);
      if (size == 32) result = static_cast<int32_t>(result);
      break;
    }
    case CALC_PCHI16:
      result = static_cast<int64_t>((((value - p) + 0x8000) >> 16) & 0xffff);
      break;
    case CALC_PCLO16: result = static_cast<int64_t>((value - p) & 0xffff); break;
    case CALC_HIGHER:
      result = static_cast<int64_t>(((value + 0x80008000ull) >> 32) & 0xffff);
      break;
    case CALC_HIGHEST:
      result = static_cast<int64_t>(((value + 0x800080008000ull) >> 48) & 0xffff);
      break;
    case CALC_NONE: return i;
  }
  if (row->shift != 0 && row->calc != CALC_JUMP26) {
    if ((result & ((int64_t{1} << row->shift) - 1)) != 0) {
      link_error_at_location(where(rel.r_offset).c_str(), _("unaligned target for %s"), reloc_name(r_type));
      return i;
    }
    result >>= row->shift;
  }
  if (row->checks_range && row->is_signed) {
    int64_t lim = int64_t{1} << (row->bits - 1);
    if (result < -lim || result >= lim) {
      link_error_at_location(where(rel.r_offset).c_str(), _("relocation overflow in %s"), reloc_name(r_type));
      return i;
    }
  }
  if (row->field_bytes == 8)
    E::w64(place, static_cast<uint64_t>(result));
  else if (row->field_bytes == 2)
    E::w16(place, static_cast<uint16_t>((insn & ~mask) | (static_cast<uint32_t>(result) & mask)));
  else if (row->mips16)
    mips_shuffle<big>(place, true,
                      mips16_with_field(raw | (mips16_jalx ? 1u << 26 : 0), row->bits == 26,
                                        static_cast<uint32_t>(result) & mask));
  else
    mips_shuffle<big>(place, compressed, fixed_bits | (static_cast<uint32_t>(result) & mask));
  return i;
}

// ---------------------------------------------------------------- -r

namespace {

// -r and --emit-relocs: globals and ordinary locals are copied.  A REL
// relocation against a section symbol whose addend is a whole word or
// doubleword is rebased in place; one whose addend is a 16- or 26-bit
// field (and a high part's, which pairs with its low part) is converted by
// the back end, so the section's displacement never spills into the
// opcode.
template <int size, bool big, unsigned sh_type, bool relocatable>
struct Mips_output_rules {
  Reloc_strategy global_strategy(unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_strategy(unsigned type, unsigned r_sym) const {
    return relocatable && type == 0 && r_sym == 0 ? STRATEGY_DISCARD : STRATEGY_COPY;
  }
  Reloc_strategy local_section_strategy(unsigned type, Relobj*) const {
    if (sh_type == elf::SHT_RELA) return STRATEGY_ADDEND_RELA;
    if (!relocatable) return STRATEGY_ADDEND_NONE;
    switch (type) {
      case elf::R_MIPS_NONE:
      case elf::R_MIPS_JALR:
      case elf::R_MICROMIPS_JALR: return STRATEGY_ADDEND_NONE;
      case elf::R_MIPS_32:
      case elf::R_MIPS_REL32:
      case elf::R_MIPS_GPREL32:
      case elf::R_MIPS_PC32:
      case elf::R_MIPS_TLS_DTPREL32:
      case elf::R_MIPS_TLS_TPREL32: return STRATEGY_ADDEND_IN_PLACE_4;
      case elf::R_MIPS_64: return STRATEGY_ADDEND_IN_PLACE_8;
      default: return STRATEGY_SPECIAL;
    }
  }
};

}  // namespace

// The scan of -r (relocatable) and of --emit-relocs.
template <int size, bool big, bool relocatable>
void scan_output_relocs(Global_symbol_table* symtab, Output_layout* layout,
                        Sized_relobj_file<size, big>* object, unsigned data_shndx,
                        unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
                        Output_section* output_section, bool needs_special_offset_handling,
                        size_t local_symbol_count, const unsigned char* local_symbols,
                        Relocatable_reloc_plan* plan) {
  if (sh_type == elf::SHT_RELA)
    vantor::scan_relocatable_relocs<size, big, elf::SHT_RELA,
                                    Mips_output_rules<size, big, elf::SHT_RELA, relocatable>,
                                    Mips_reloc_form<size, big>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  else
    vantor::scan_relocatable_relocs<size, big, elf::SHT_REL,
                                    Mips_output_rules<size, big, elf::SHT_REL, relocatable>,
                                    Mips_reloc_form<size, big>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout* layout, Object_type* object, unsigned data_shndx,
    unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
    Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Relocatable_reloc_plan* plan) {
  scan_output_relocs<size, big, true>(symtab, layout, object, data_shndx, sh_type, relocs,
                                      reloc_count, output_section, needs_special_offset_handling,
                                      local_symbol_count, local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout* layout, Object_type* object, unsigned data_shndx,
    unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
    Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Relocatable_reloc_plan* plan) {
  scan_output_relocs<size, big, false>(symtab, layout, object, data_shndx, sh_type, relocs,
                                       reloc_count, output_section,
                                       needs_special_offset_handling, local_symbol_count,
                                       local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::relocate_relocs(const Context* context, unsigned sh_type,
                                             const unsigned char* relocs, size_t reloc_count,
                                             Output_section* output_section, uint64_t offset,
                                             unsigned char* view, Address view_address,
                                             uint64_t view_size, unsigned char* reloc_view,
                                             uint64_t reloc_view_size) {
  if (sh_type == elf::SHT_RELA)
    vantor::relocate_relocs<size, big, elf::SHT_RELA, Mips_reloc_form<size, big>>(
        context, relocs, reloc_count, output_section, offset, view, view_address, view_size,
        reloc_view, reloc_view_size, this);
  else
    vantor::relocate_relocs<size, big, elf::SHT_REL, Mips_reloc_form<size, big>>(
        context, relocs, reloc_count, output_section, offset, view, view_address, view_size,
        reloc_view, reloc_view_size, this);
}

// A REL relocation of -r against a section symbol with a narrow addend
// field: the record names the output section's symbol, and the field gets
// the addend rebased to that section.  A high part takes its addend with
// its low partner's; the low part keeps the low 16 bits of the same sum.
template <int size, bool big>
void Target_mips<size, big>::relocate_special_relocatable(
    const Context* context, unsigned, const unsigned char* record, size_t index,
    Output_section*, uint64_t offset_in_output_section, unsigned char* view, Address,
    uint64_t view_size, unsigned char* out) {
  using E = elf::Endian<big>;
  using Records = elf::Records<size, big>;
  using Form = Mips_reloc_form<size, big>;
  auto* object = context->object;
  const unsigned entsize = elf::Sizes<size>::rel;
  elf::Rel rel = Form::read(record, false);
  Form::write(out, elf::Rel{}, nullptr, false);
  auto where = [&] { return context->describe_location(rel.r_offset); };
  if (offset_in_output_section == invalid_address) {
    link_error_at_location(where().c_str(),
                           _("relocation %u in a merged section is not supported with -r"),
                           rel.r_type);
    return;
  }
  const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
  bool ordinary;
  Output_section* os = object->output_section(lv.input_shndx(&ordinary));
  // The field as the relocation of a final link reads it: a microMIPS or
  // MIPS16 instruction's sits in two halfwords (the major one first), a
  // MIPS16 one's is scattered over them, a 16-bit instruction's is one.
  const unsigned type = plain_type(rel.r_type);
  const Mips_reloc_row* row = find_row(rel.r_type);
  const bool mips16 = row != nullptr && row->mips16;
  const bool jump = type == elf::R_MIPS_26;
  const unsigned bytes = row != nullptr && row->field_bytes == 2 ? 2 : 4;
  if (rel.r_offset > view_size || view_size - rel.r_offset < bytes) {
    link_error_at_location(where().c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return;
  }
  unsigned char* place = view + rel.r_offset;
  const bool compressed =
      (row != nullptr && row->compressed) ||
      ((rel.r_type == elf::R_MIPS_GPREL16 || rel.r_type == elf::R_MIPS_LITERAL) &&
       micromips_objects_.count(object) != 0 &&
       (object->do_section_flags(context->data_shndx) & elf::SHF_EXECINSTR) != 0);
  auto read_field = [&](const unsigned char* at) -> uint32_t {
    if (bytes == 2) return E::r16(at);
    uint32_t raw = mips_unshuffle<big>(at, compressed);
    return mips16 ? mips16_field(raw, jump) : raw;
  };
  const uint32_t insn = read_field(place);
  // The addend rebased to the output section.
  auto rebased = [&](int64_t addend) -> int64_t {
    Address value = lv.output_value(object, static_cast<Address>(addend));
    return static_cast<int32_t>(static_cast<uint32_t>(value - os->address()));
  };
  // A signed field of `bits` bits holding the value shifted right by
  // `shift`: rebased, checked and put back.
  auto signed_field = [&](unsigned bits, unsigned shift, uint32_t* field) {
    const uint32_t mask = field_mask(bits);
    int64_t v = rebased(sign_extend(uint64_t{insn & mask} << shift, bits + shift));
    const int64_t lim = int64_t{1} << (bits + shift - 1);
    if (v < -lim || v >= lim || (v & ((int64_t{1} << shift) - 1)) != 0) {
      link_error_at_location(where().c_str(), _("relocation overflow in %s"),
                             reloc_name(rel.r_type));
      return false;
    }
    *field = (insn & ~mask) | (static_cast<uint32_t>(v >> shift) & mask);
    return true;
  };
  uint32_t field;
  switch (type) {
    case elf::R_MIPS_HI16:
    case elf::R_MIPS_GOT16: {
      int64_t ahl = int64_t{insn & 0xffff} << 16;
      const unsigned char* relocs = record - index * entsize;
      size_t count = context->reloc_shdr == nullptr
                         ? index + 1
                         : Records::shdr(context->reloc_shdr).sh_size / entsize;
      const uint32_t partner = low_partner(rel.r_type);
      for (size_t j = index + 1; j < count; ++j) {
        elf::Rel lo = Form::read(relocs + j * entsize, false);
        if (lo.r_type != partner || lo.r_sym != rel.r_sym) continue;
        if (lo.r_offset <= view_size && view_size - lo.r_offset >= 4)
          ahl += static_cast<int16_t>(read_field(view + lo.r_offset) & 0xffff);
        break;
      }
      field = (insn & ~0xffffu) | (static_cast<uint32_t>((rebased(ahl) + 0x8000) >> 16) & 0xffff);
      break;
    }
    case elf::R_MIPS_LO16:
      field = (insn & ~0xffffu) |
              (static_cast<uint32_t>(rebased(static_cast<int16_t>(insn & 0xffff))) & 0xffff);
      break;
    case elf::R_MIPS_26: {
      // The field is the low 28 bits of the word address (27 of the
      // halfword address for microMIPS); the region stays the place's.
      const unsigned shift = rel.r_type == elf::R_MICROMIPS_26_S1 ? 1 : 2;
      field = (insn & ~0x3ffffffu) |
              (static_cast<uint32_t>(rebased(int64_t{insn & 0x3ffffff} << shift) >> shift) &
               0x3ffffff);
      break;
    }
    case elf::R_MIPS_GPREL16:
    case elf::R_MIPS_LITERAL:
      if (!signed_field(16, 0, &field)) return;
      break;
    case elf::R_MIPS_PC16:
      if (!signed_field(16, 2, &field)) return;
      break;
    case elf::R_MICROMIPS_PC16_S1:
      if (!signed_field(16, 1, &field)) return;
      break;
    case elf::R_MICROMIPS_PC10_S1:
      if (!signed_field(10, 1, &field)) return;
      break;
    case elf::R_MICROMIPS_PC7_S1:
      if (!signed_field(7, 1, &field)) return;
      break;
    case elf::R_MIPS_TLS_DTPREL_HI16:
    case elf::R_MIPS_TLS_TPREL_HI16:
    case elf::R_MIPS_GOT_PAGE:
    case elf::R_MIPS_GOT_OFST:
    case elf::R_MIPS_TLS_DTPREL_LO16:
    case elf::R_MIPS_TLS_TPREL_LO16: {
      // The field is the addend, unsigned and whole: a low half keeps
      // its low 16 bits, the others must hold the moved addend.
      const int64_t v = rebased(insn & 0xffff);
      const bool low = type == elf::R_MIPS_TLS_DTPREL_LO16 || type == elf::R_MIPS_TLS_TPREL_LO16;
      if (!low && (v < 0 || v > 0xffff)) {
        link_error_at_location(where().c_str(), _("relocation overflow in %s"),
                               reloc_name(rel.r_type));
        return;
      }
      field = (insn & ~0xffffu) | (static_cast<uint32_t>(v) & 0xffff);
      break;
    }
    case elf::R_MIPS_TLS_LDM:
      // The module's entry: the symbol does not matter.
      field = insn;
      break;
    case elf::R_MIPS_TLS_GD:
    case elf::R_MIPS_TLS_GOTTPREL:
    case elf::R_MIPS_GOT_DISP:
    case elf::R_MIPS_GOT_HI16:
    case elf::R_MIPS_GOT_LO16:
      // The field is a GOT offset and holds no addend: the entry is the
      // section symbol's own, which the output section's names only
      // when the section starts it.
      if (rebased(0) != 0) {
        link_error_at_location(where().c_str(),
                               _("%s against a section symbol cannot be kept by -r: the "
                                 "section does not start its output section"),
                               reloc_name(rel.r_type));
        return;
      }
      field = insn;
      break;
    default:
      link_error_at_location(where().c_str(),
                             _("-r of MIPS relocation %u against a section symbol is not "
                               "supported yet"),
                             rel.r_type);
      return;
  }
  if (bytes == 2)
    E::w16(place, static_cast<uint16_t>(field));
  else if (mips16)
    mips_shuffle<big>(place, true, mips16_with_field(mips_unshuffle<big>(place, true), jump, field));
  else
    mips_shuffle<big>(place, compressed, field);
  elf::Rel outrel{};
  outrel.r_offset = static_cast<Address>(rel.r_offset + offset_in_output_section);
  outrel.r_sym = os->symtab_index();
  outrel.r_type = rel.r_type;
  Form::write(out, outrel, record, false);
}

template <int size, bool big>
unsigned Target_mips<size, big>::reloc_symbol_of(const unsigned char* entry) const {
  using E = elf::Endian<big>;
  // The 64-bit record keeps the symbol in its own leading word of r_info.
  if constexpr (size == 32)
    return E::r32(entry + 4) >> 8;
  else
    return E::r32(entry + 8);
}

#define INSTANTIATE(size, big)                                                                     \
  template void Target_mips<size, big>::gc_process_relocs(Global_symbol_table* symtab,             \
      Output_layout*, Object_type* object, unsigned data_shndx, unsigned sh_type,                  \
      const unsigned char* relocs, size_t reloc_count, Output_section*, bool, size_t local_count,  \
      const unsigned char* local_symbols);                                                         \
  template const typename Target_mips<size, big>::Mips16_call_stub_names& Target_mips<size, big>::mips16_call_stub_names(Object_type* object);\
  template Mips_output_data_got<size, big>* Target_mips<size, big>::got_section(Global_symbol_table* symtab,\
      Output_layout* layout);                                                                      \
  template uint64_t Target_mips<size, big>::read_input_gp0( Object_type* object,                   \
      std::vector<std::pair<unsigned, unsigned>>* bad_options);                                    \
  template uint64_t Target_mips<size, big>::input_gp0(const Object* object) const;                 \
  template void Target_mips<size, big>::select_scanned_relocs(Global_symbol_table* symtab,         \
      Object_type* object, Reloc_section_set* set);                                                \
  template void Target_mips<size, big>::scan_relocs(Global_symbol_table* symtab,                   \
      Output_layout* layout, Object_type* object, unsigned data_shndx, unsigned sh_type,           \
      const unsigned char* relocs, size_t reloc_count, Output_section*, bool,                      \
      size_t local_symbol_count, const unsigned char* local_symbols);                              \
  template void Target_mips<size, big>::scan_shared_reference(Global_symbol_table* symtab,         \
      Output_layout* layout, Object_type* object, unsigned data_shndx, uint64_t r_offset,          \
      unsigned r_type, Global_symbol* gsym);                                                       \
  template uint64_t Target_mips<size, big>::do_plt_address_for_global(const Global_symbol* gsym) const;\
  template uint64_t Target_mips<size, big>::do_dynsym_value(const Global_symbol* gsym) const;      \
  template void Target_mips<size, big>::do_adjust_dynamic_symbol_entry(const Global_symbol* gsym,  \
      unsigned char* entry) const;                                                                 \
  template void Target_mips<size, big>::relocate_section(const Context* context, unsigned sh_type, \
      const unsigned char* relocs, size_t reloc_count, Output_section*,                            \
      bool needs_special_offset_handling, unsigned char* view, Address view_address,               \
      uint64_t view_size, const Reloc_symbol_overrides*);                                          \
  template void Target_mips<size, big>::scan_relocatable_relocs( Global_symbol_table* symtab,      \
      Output_layout* layout, Object_type* object, unsigned data_shndx, unsigned sh_type,           \
      const unsigned char* relocs, size_t reloc_count, Output_section* output_section,             \
      bool needs_special_offset_handling, size_t local_symbol_count,                               \
      const unsigned char* local_symbols, Relocatable_reloc_plan* plan);                           \
  template void Target_mips<size, big>::emit_relocs_scan( Global_symbol_table* symtab,             \
      Output_layout* layout, Object_type* object, unsigned data_shndx, unsigned sh_type,           \
      const unsigned char* relocs, size_t reloc_count, Output_section* output_section,             \
      bool needs_special_offset_handling, size_t local_symbol_count,                               \
      const unsigned char* local_symbols, Relocatable_reloc_plan* plan);                           \
  template void Target_mips<size, big>::relocate_relocs(const Context* context, unsigned sh_type,  \
      const unsigned char* relocs, size_t reloc_count, Output_section* output_section,             \
      uint64_t offset, unsigned char* view, Address view_address, uint64_t view_size,              \
      unsigned char* reloc_view, uint64_t reloc_view_size);                                        \
  template void Target_mips<size, big>::relocate_special_relocatable( const Context* context,      \
      unsigned, const unsigned char* record, size_t index, Output_section*,                        \
      uint64_t offset_in_output_section, unsigned char* view, Address, uint64_t view_size,         \
      unsigned char* out);                                                                         \
  template unsigned Target_mips<size, big>::reloc_symbol_of(const unsigned char* entry) const;

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
