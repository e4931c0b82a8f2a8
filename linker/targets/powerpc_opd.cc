// The special sections of PowerPC input: the function descriptors of
// ELFv1 objects (.opd) and the TOC words (.toc) the optimisation reads.
#include "powerpc_plt.h"
#include <algorithm>
#include <functional>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "got.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

// Whether a section's contents run past its file's end (reported when the
// section was read): no table is sized by it.
template <typename Object_type>
bool past_its_file(Object_type* object, unsigned shndx) {
  elf::Shdr h = object->do_section_header(shndx);
  // A SHT_NOBITS section takes no bytes in the file, so its size is not held against the file's
  // length.
  return h.sh_type != elf::SHT_NOBITS && !object->range_in_file(h.sh_offset, h.sh_size);
}

}  // namespace

// Replaces a location in a descriptor section with the code location its descriptor names. A
// section without a table in opd_tables_ is taken to hold code itself, so its location comes back
// unchanged and counts as found. On a false return neither output has been written.
template <int size, bool big>
bool Target_powerpc<size, big>::code_of_descriptor(const Relobj* object, unsigned shndx,
                                                   uint64_t* offset,
                                                   unsigned* code_shndx) const {
  auto p = opd_tables_.find({object, shndx});
  if (p == opd_tables_.end()) {
    *code_shndx = shndx;
    return true;
  }
  // A descriptor is 24 bytes, so offset 48 is entry 2, while offset 50 lies inside an entry and is
  // refused. A section index of 0 marks an entry for which record_opd_section stored no code.
  uint64_t i = *offset / 24;
  if (*offset % 24 != 0 || i >= p->second.size() || p->second[i].shndx == 0) return false;
  *code_shndx = p->second[i].shndx;
  *offset = p->second[i].offset;
  return true;
}

template <int size, bool big>
void Target_powerpc<size, big>::do_adjust_function_location(Function_location* location) const {
  // Only 64-bit output has descriptors to look through; the 32-bit instantiation has an empty
  // body.
  if constexpr (size == 64) {
    const Relobj* object = location->object->as_relobj();
    if (object == nullptr) return;
    // The lookup works on a copy, and the location is changed only when it succeeds, so the
    // section and offset change together or not at all.
    uint64_t offset = location->offset;
    unsigned code_shndx;
    if (code_of_descriptor(object, location->shndx, &offset, &code_shndx)) {
      location->shndx = code_shndx;
      location->offset = offset;
    }
  }
}

// The prologue of a split-stack function compares the stack pointer,
// less its frame, with the limit in the thread control block:
//   ld r0,-28736(r13); addi r12,r1,-frame (or addis r12,r1 and addi
//   r12,r12); cmpld cr7,r12,r0
// A call to code without split stacks needs --split-stack-adjust-size
// bytes more, which go into the two words between the load and the
// compare.  An ELFv2 global entry's TOC setup comes first.
template <int size, bool big>
void Target_powerpc<size, big>::do_calls_unsplit_code(Relobj* object, unsigned shndx,
                                                      uint64_t start, uint64_t fsize,
                                                      const unsigned char* relocs,
                                                      size_t reloc_count, unsigned char* view,
                                                      uint64_t view_size, std::string* from,
                                                      std::string* to) {
  if constexpr (size == 32) {
    Sized_target<size, big>::do_calls_unsplit_code(object, shndx, start, fsize, relocs,
                                                   reloc_count, view, view_size, from, to);
  } else {
    using E = elf::Endian<big>;
    // The bound is tested by subtraction, because at + 4 could wrap for an offset near the top of
    // the range. A word that would run past the view counts as no match.
    auto word_at = [&](uint64_t at, uint32_t* w) {
      if (at > view_size || view_size - at < 4) return false;
      *w = E::r32(view + at);
      return true;
    };
    uint64_t p = start;
    uint32_t w = 0;
    // The high half 0x3c4c is addis r2,r12, the first of the two words that set up r2. Both are
    // skipped, and p then stands at the load of the limit.
    if (word_at(p, &w) && (w >> 16) == 0x3c4c) p += 8;
    int32_t displacement = 0;
    uint64_t at = p + 4;
    bool matched = word_at(p, &w) && w == 0xe80d8fc0u;
    // Sums what the words after the load add to the stack pointer, passing over nops. For example,
    // addis r12,r1,-1 followed by addi r12,r12,0x7000 gives -65536 + 28672 = -36864. The first
    // word of another kind ends the loop.
    while (matched && word_at(at, &w)) {
      if ((w >> 16) == 0x3d81)
        displacement += static_cast<int32_t>(w << 16);
      else if ((w >> 16) == 0x398c || (w >> 16) == 0x3981)
        displacement += static_cast<int16_t>(w & 0xffff);
      else if (w != 0x60000000u)
        break;
      at += 4;
    }
    // Exactly two words must lie between the load and the compare, since the rewrite below has
    // just those two slots to fill.
    matched = matched && at == p + 12 && word_at(at, &w) && w == 0x7fac0040u;
    if (!matched) {
      // An object marked as having no split stack may hold functions without this prologue, so the
      // mismatch is silent there. In either case the view is left as it was.
      if (!object->has_no_split_stack())
        object->report_error(_("failed to match split-stack sequence at section %u offset %0zx"),
                             shndx, static_cast<size_t>(start));
      return;
    }
    const int32_t adjust = parameters->options().split_stack_adjust_size();
    // The subtraction is done in 64 bits so that it cannot overflow before the range test. The new
    // displacement must stay negative, as the stack grows down, and must fit in 32 bits.
    const int64_t wanted = int64_t{displacement} - adjust;
    if (adjust < 0 || wanted >= 0 || wanted < INT32_MIN) {
      object->report_error(_("split-stack stack size overflow at section %u offset %0zx"), shndx,
                           static_cast<size_t>(start));
      return;
    }
    const uint32_t d = static_cast<uint32_t>(wanted);
    // The low half is sign-extended by addi, so adding 0x8000 first rounds the high half to make
    // up for it. A displacement of -112 less 16384 is -16496, or 0xffffbf90: the sum wraps to
    // 0x3f90, high is 0 and one addi is enough. For -40000 high is 0xffff and low is 0x63c0, that
    // is -65536 + 25536.
    const uint32_t high = (d + 0x8000) >> 16, low = d & 0xffff;
    if (high == 0) {
      E::w32(view + p + 4, 0x39810000u | low);  // addi r12,r1,d
      E::w32(view + p + 8, 0x60000000u);
    } else {
      E::w32(view + p + 4, 0x3d810000u | (high & 0xffff));  // addis r12,r1,d@ha
      E::w32(view + p + 8, low != 0 ? 0x398c0000u | low : 0x60000000u);
    }
  }
}

// Reads the descriptors of an ".opd" section from its relocations: the
// code word of each is an ADDR64 against a local symbol of a section.
template <int size, bool big>
bool Target_powerpc<size, big>::descriptor_code(Global_symbol_table* symtab,
                                                Object_type* object, const elf::Rel& rel,
                                                size_t local_count,
                                                const unsigned char* local_symbols,
                                                unsigned* shndx, uint64_t* offset) {
  bool ordinary = false;
  // Indexes below local_count are read from the raw local symbol table; the others go through the
  // object's global symbols. The outputs may have been written even when the result is false, so a
  // caller may use them only on true.
  if (rel.r_sym < local_count) {
    if (local_symbols == nullptr) return false;
    *shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
    *offset = elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} *
                                                               elf::Sizes<size>::sym)
                  .st_value;
  } else {
    if (rel.r_sym >= object->symbol_count() || object->global_symbol(rel.r_sym) == nullptr)
      return false;
    Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    // An Opd_entry holds just a section index, which has a meaning only within this object. A
    // symbol that resolved to another object's definition therefore cannot be recorded.
    if (g->origin() != ORIGIN_OBJECT || g->is_undefined() || g->object() != object) return false;
    *shndx = g->shndx(&ordinary);
    *offset = static_cast<Sized_global_symbol<size>*>(g)->value();
  }
  *offset += static_cast<uint64_t>(rel.r_addend);
  // Section 0 has to be refused here, because code_of_descriptor reads a 0 in the table as an
  // entry without code. Reserved indexes, which are not ordinary sections, are refused too.
  return ordinary && *shndx != 0 && *shndx < object->shnum();
}

// Fills the table that code_of_descriptor consults, one entry for each 24 bytes of the section. An
// entry that no usable relocation fills keeps its initial state.
template <int size, bool big>
void Target_powerpc<size, big>::record_opd_section(Global_symbol_table* symtab,
                                                   Object_type* object, unsigned data_shndx,
                                                   const unsigned char* relocs,
                                                   size_t reloc_count, size_t local_count,
                                                   const unsigned char* local_symbols) {
  uint64_t data_size = object->elf_reader().section_size(data_shndx);
  // This must come before opd_tables_ is indexed, as the indexing creates the table. Without a
  // table the section's locations pass through code_of_descriptor unchanged.
  if (past_its_file(object, data_shndx)) return;
  std::vector<Opd_entry>& table = opd_tables_[{object, data_shndx}];
  // The count is rounded up so that every offset below data_size has an entry: 50 bytes give 3
  // entries, and offset 48 falls in entry 2.
  table.assign(static_cast<size_t>(data_size / 24 + (data_size % 24 != 0)), Opd_entry{});
  note_abi_version(object, 1);
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * elf::Sizes<size>::rela, true);
    // This test also keeps the index into the table below within its bounds.
    if (rel.r_offset >= data_size) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _(".opd entry offset %llu is past the section"),
                             static_cast<unsigned long long>(rel.r_offset));
      continue;
    }
    // Only the first doubleword of a descriptor gives the code address. Relocations at its other
    // words, such as the TOC pointer at offset 8, are passed over without complaint.
    if (rel.r_type != ppc::R_PPC64_ADDR64 || rel.r_offset % 24 != 0) continue;
    unsigned shndx;
    uint64_t offset;
    if (!descriptor_code(symtab, object, rel, local_count, local_symbols, &shndx, &offset)) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _(".opd entry names no section of its object"));
      continue;
    }
    // If two relocations fill the same descriptor, the later one wins.
    table[rel.r_offset / 24] = Opd_entry{shndx, offset};
  }
}

// Returns the object's TOC record, building it on the first request. The returned reference and
// the cached pointer both rely on toc_infos_ keeping its elements in place as others are added.
template <int size, bool big>
Toc_section_info& Target_powerpc<size, big>::toc_info(Object_type* object) {
  // The scan takes one object after another: most calls ask for the last.
  if (object == last_toc_object_) return *last_toc_info_;
  auto [p, made] = toc_infos_.try_emplace(object);
  last_toc_object_ = object;
  last_toc_info_ = &p->second;
  Toc_section_info& info = p->second;
  // An object without a .toc has a record too, with shndx 0, so its section names are searched
  // only once.
  if (!made) return info;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    // Only the first section of this name is considered, as the loop ends there whether or not the
    // section can be used.
    if (object->do_section_name(i) != ".toc") continue;
    // (It gets no optimisation.)
    if (past_its_file(object, i)) break;
    info.shndx = i;
    info.size = object->elf_reader().section_size(i);
    // The division rounds down: 20 bytes give two words, and the last 4 bytes have no record.
    // no_optimize is given the same length, so one bound serves for both.
    info.words.resize(static_cast<size_t>(info.size / 8));
    info.no_optimize.assign(info.words.size(), false);
    break;
  }
  return info;
}

// What the scan learns for the TOC optimisation from one relocation.
template <int size, bool big>
void Target_powerpc<size, big>::scan_toc_marks(Object_type* object, unsigned data_shndx,
                                               const elf::Rel& rel, bool local,
                                               const elf::Sym* sym, Global_symbol* gsym,
                                               Scanned_bytes* bytes) {
  Toc_section_info& info = toc_info(object);
  // Any byte offset marks the word that contains it, so offset 12 marks word 1. Offsets past the
  // last whole word are ignored.
  auto mark = [](Toc_section_info& in, uint64_t offset) {
    if (offset / 8 < in.no_optimize.size()) in.no_optimize[offset / 8] = true;
  };
  // A word of .toc: an address a static link knows, or nothing to use.
  if (info.shndx != 0 && data_shndx == info.shndx) {
    // Only an aligned ADDR64 makes a word whose address can replace the load. Any other relocation
    // in .toc marks its word, so that references go on loading it.
    if (rel.r_type == ppc::R_PPC64_ADDR64 && rel.r_offset % 8 == 0 &&
        rel.r_offset / 8 < info.words.size()) {
      Toc_section_info::Word& w = info.words[rel.r_offset / 8];
      w.known = true;
      w.local = local;
      w.r_sym = rel.r_sym;
      w.addend = rel.r_addend;
      // (An IFUNC's word holds what its resolver returns.)
      if (local && ((sym->st_shndx >= elf::SHN_LORESERVE && sym->st_shndx != elf::SHN_XINDEX) ||
                    elf::elf_st_type(sym->st_info) == elf::STT_ZOV_IFUNC))
        mark(info, rel.r_offset);
      // A global's word is usable only if its address is settled in this link. Undefined symbols,
      // those from shared objects and those that can be preempted in a shared output are left to
      // the loader. A mark is never cleared here, even if a later relocation on the same word
      // would qualify.
      if (!local && (gsym->origin() != ORIGIN_OBJECT || gsym->is_undefined() ||
                     gsym->is_from_dynobj() || gsym->type() == elf::STT_ZOV_IFUNC ||
                     (parameters->options().shared() && gsym->is_preemptible())))
        mark(info, rel.r_offset);
    } else {
      mark(info, rel.r_offset);
    }
    return;
  }
  // The section's contents are fetched only when a relocation type needs its instruction examined,
  // and then kept in `bytes` for the later relocations that are scanned with it.
  if (toc_reference_reads_code(rel.r_type) && !bytes->read) {
    bytes->data = object->section_bytes(data_shndx, &bytes->length, true);
    bytes->read = true;
  }
  unsigned shndx = local ? sym->st_shndx : 0;
  bool ordinary;
  // SHN_XINDEX is an escape value: the real section index is kept apart from the symbol and has to
  // be looked up before it can be compared with the .toc's.
  if (local && shndx == elf::SHN_XINDEX) shndx = object->resolve_extended_shndx(rel.r_sym, &ordinary);
  const Toc_reference r = toc_reference<big>(rel, local ? sym : nullptr, shndx, info.shndx,
                                             info.size, bytes->data, bytes->length);
  // Setting the flag before warning limits the message to one per object. The flag also makes
  // toc_entry_target refuse every word of this object.
  if (r.unknown_insn && !info.none_optimized) {
    info.none_optimized = true;
    link_warning(_("%s: toc optimization is not supported for %#08x instruction"),
                 object->name().c_str(), r.insn);
  }
  // UINT64_MAX means that the reference keeps no word in use.
  if (r.kept_word != UINT64_MAX) mark(info, r.kept_word);
}

// Tells whether a load of a TOC word can become a direct computation of the address the word
// holds. On entry `value` is the word's offset from the TOC pointer; on success it becomes the
// offset of the address itself. On failure it is unchanged and the load has to stay.
template <int size, bool big>
bool Target_powerpc<size, big>::toc_entry_target(const Context* context,
                                                 const Toc_section_info* toc,
                                                 uint64_t* value) const {
  if (toc == nullptr || toc->shndx == 0 || toc->none_optimized) return false;
  const Toc_section_info& info = *toc;
  Sized_relobj_file<size, big>* object = context->object;
  uint64_t in_section = object->output_section_offset(info.shndx);
  Output_section* os = object->output_section(info.shndx);
  // The arithmetic below is valid only while .toc lies in the output section of the GOT, from
  // which the TOC pointer is measured.
  if (in_section == invalid_address || os != got_output_) return false;
  // The TOC pointer is 0x8000 past the start of that output section. With .toc 8 bytes into it, a
  // value of -0x7fe8 gives 0x18 - 8 = 0x10, which is word 2. A reference to something before .toc
  // wraps to a huge number and fails the range test.
  uint64_t off = *value + 0x8000 - in_section;
  // (A word that runs past the section's end has no record.)
  if (off % 8 != 0 || off / 8 >= info.words.size() || info.no_optimize[off / 8]) return false;
  const Toc_section_info::Word& w = info.words[off / 8];
  // A word without an ADDR64 relocation, such as a plain constant, has no symbol to compute an
  // address from.
  if (!w.known) return false;
  uint64_t a;
  if (w.local) {
    const Local_symbol_value<size>& lv = object->local_symbol(w.r_sym);
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    // If the symbol's section did not reach the output, there is no address to compute, so the
    // word is kept.
    if (ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx)))
      return false;
    a = lv.output_value(object, static_cast<Address>(w.addend));
  } else {
    Global_symbol* g = context->symtab->resolve_forwards(object->global_symbol(w.r_sym));
    // These tests repeat conditions from scan_toc_marks, now on the symbol that forwarding leads
    // to.
    if (g->origin() == ORIGIN_OBJECT && (g->is_undefined() || g->is_from_dynobj())) return false;
    if (g->type() == elf::STT_ZOV_IFUNC) return false;
    if (parameters->options().shared() && g->origin() == ORIGIN_OBJECT && g->is_preemptible())
      return false;
    a = symbol_output_value(g) + static_cast<uint64_t>(w.addend);
  }
  // The distance is taken from the start of the GOT's output section, 0x8000 below the TOC
  // pointer. The 32-bit range thus becomes -0x80008000 to 0x7fff7fff from the TOC pointer, which
  // is exactly what an @ha and @l pair can reach.
  int64_t d = static_cast<int64_t>(a - got_output_->address());
  if (d < INT32_MIN || d > INT32_MAX) return false;
  *value = a - toc_pointer();
  return true;
}

// These template members are defined in a source file, so other files can link to them only
// through explicit instantiations. A member added above that is used elsewhere needs a line here,
// with a matching signature.
#define INSTANTIATE(size, big)                                                                     \
  template bool Target_powerpc<size, big>::code_of_descriptor(const Relobj* object,                \
      unsigned shndx, uint64_t* offset, unsigned* code_shndx) const;                               \
  template void Target_powerpc<size, big>::do_adjust_function_location(Function_location* location) const;\
  template void Target_powerpc<size, big>::do_calls_unsplit_code(Relobj* object, unsigned shndx,   \
      uint64_t start, uint64_t fsize, const unsigned char* relocs, size_t reloc_count,             \
      unsigned char* view, uint64_t view_size, std::string* from, std::string* to);                \
  template bool Target_powerpc<size, big>::descriptor_code(Global_symbol_table* symtab,            \
      Object_type* object, const elf::Rel& rel, size_t local_count,                                \
      const unsigned char* local_symbols, unsigned* shndx, uint64_t* offset);                      \
  template void Target_powerpc<size, big>::record_opd_section(Global_symbol_table* symtab,         \
      Object_type* object, unsigned data_shndx, const unsigned char* relocs, size_t reloc_count,   \
      size_t local_count, const unsigned char* local_symbols);                                     \
  template Toc_section_info& Target_powerpc<size, big>::toc_info(Object_type* object);             \
  template void Target_powerpc<size, big>::scan_toc_marks(Object_type* object,                     \
      unsigned data_shndx, const elf::Rel& rel, bool local, const elf::Sym* sym,                   \
      Global_symbol* gsym, Scanned_bytes* bytes);                                                  \
  template bool Target_powerpc<size, big>::toc_entry_target(const Context* context,                \
      const Toc_section_info* toc, uint64_t* value) const;

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
