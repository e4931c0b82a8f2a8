// ARM relocation descriptors, relocation codes and applying relocations.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "elf/arm_reloc_table.h"
#include "elf/elf.h"
#include "internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

static const char* const reloc_code_names[] = {
#define OZMO_RELOC_CODE(name, arm_type) #name,
#include "ozmo/reloc_codes.def"
#undef OZMO_RELOC_CODE
};

const char* ozmo_get_reloc_code_name(ozmo_reloc_code code) {
  if (code <= OZMO_RELOC_UNUSED || code >= OZMO_RELOC_LAST) return nullptr;
  return reloc_code_names[code];
}

namespace {

using namespace elf;

// The descriptors, made once from the rows of the one ARM table; the name
// is the code's in the one ARM list.
static_assert(complain_overflow_dont == 0 && complain_overflow_bitfield == 1 &&
                  complain_overflow_signed == 2 && complain_overflow_unsigned == 3,
              "the rows number the overflow checks as the descriptors do");
struct Arm_table {
  ozmo_reloc_howto by_type[256];
  bool present[256] = {};
  Arm_table() {
    memset(by_type, 0, sizeof by_type);
    for (const Arm_reloc_row& r : arm_reloc_rows) {
      if (!r.howto.present) continue;
      ozmo_reloc_howto& h = by_type[r.code];
      h.type = r.code;
      h.size = r.howto.size;
      h.bitsize = r.howto.bitsize;
      h.rightshift = r.howto.rightshift;
      h.bitpos = r.howto.bitpos;
      h.pc_relative = r.howto.pc_relative;
      h.partial_inplace = true;
      h.pcrel_offset = r.howto.pc_relative;
      h.complain_on_overflow = static_cast<ozmo_complain_overflow>(r.howto.complain);
      h.src_mask = r.howto.mask;
      h.dst_mask = r.howto.mask;
      h.name = r.name;
      present[r.code] = true;
    }
  }
};
const Arm_table& arm_table() {
  static const Arm_table t;
  return t;
}

// Code -> ARM ELF type (its row in the list of codes); -1 when no ARM
// relocation represents the code.
int arm_type_for_code(ozmo_reloc_code code) {
  constexpr int NO_ARM = -1;
  static constexpr int types[] = {
#define OZMO_RELOC_CODE(name, arm_type) static_cast<int>(arm_type),
#include "ozmo/reloc_codes.def"
#undef OZMO_RELOC_CODE
  };
  return code >= 0 && static_cast<size_t>(code) < std::size(types) ? types[code] : -1;
}

}  // namespace

namespace ozmo_impl {

const ozmo_reloc_howto* arm_howto_for_type(unsigned type) {
  const Arm_table& t = arm_table();
  if (type >= 256 || !t.present[type]) return nullptr;
  return &t.by_type[type];
}

const ozmo_reloc_howto* arm_reloc_type_lookup(ozmo*, ozmo_reloc_code code) {
  int type = arm_type_for_code(code);
  return type < 0 ? nullptr : arm_howto_for_type(static_cast<unsigned>(type));
}

const ozmo_reloc_howto* arm_reloc_name_lookup(ozmo*, const char* name) {
  const Arm_table& t = arm_table();
  for (unsigned i = 0; i < 256; ++i)
    if (t.present[i] && strcasecmp(t.by_type[i].name, name) == 0) return &t.by_type[i];
  return nullptr;
}

// Relocations of machines without a descriptor table: one descriptor per
// type, made on first use, naming the number.
const ozmo_reloc_howto* generic_howto_for_type(ozmo* ofile, unsigned type) {
  // Kept by the file, which is the only one to name them.
  auto& made = ofile->in->generic_howtos;
  auto it = made.find(type);
  if (it != made.end()) return it->second;
  int cls = ofile->in->elfclass;
  ozmo_reloc_howto* h = static_cast<ozmo_reloc_howto*>(pool_alloc(ofile, sizeof(ozmo_reloc_howto)));
  std::string name = "R_" + std::to_string(type);
  h->type = type;
  h->size = static_cast<unsigned char>(cls / 8);
  h->bitsize = static_cast<unsigned char>(cls);
  h->src_mask = h->dst_mask = cls == 64 ? ~uint64_t(0) : 0xffffffffu;
  h->name = pool_strdup(ofile, name.c_str(), name.size());
  made[type] = h;
  return h;
}

}  // namespace ozmo_impl

// ------------------------------------------------------------ applying
namespace {

uint64_t read_field(ozmo* ofile, const unsigned char* p, unsigned size) {
  bool big = ozmo_big_endian(ofile);
  switch (size) {
    case 1: return p[0];
    case 2: return big ? ozmo_getb16(p) : ozmo_getl16(p);
    case 4: return big ? ozmo_getb32(p) : ozmo_getl32(p);
    case 8: return big ? ozmo_getb64(p) : ozmo_getl64(p);
    default: return 0;
  }
}
void write_field(ozmo* ofile, unsigned char* p, unsigned size, uint64_t v) {
  bool big = ozmo_big_endian(ofile);
  switch (size) {
    case 1: p[0] = static_cast<unsigned char>(v); break;
    case 2: big ? ozmo_putb16(v, p) : ozmo_putl16(v, p); break;
    case 4: big ? ozmo_putb32(v, p) : ozmo_putl32(v, p); break;
    case 8: big ? ozmo_putb64(v, p) : ozmo_putl64(v, p); break;
    default: break;
  }
}

// The addend a REL relocation keeps in place, for the plain field forms.
int64_t inplace_addend(const ozmo_reloc_howto* h, uint64_t x) {
  uint64_t v = (x & h->src_mask) >> h->bitpos;
  unsigned bits = h->bitsize;
  if (h->src_mask == 0) return 0;
  // Field width of the mask.
  unsigned width = 0;
  for (uint64_t m = h->src_mask >> h->bitpos; m & 1; m >>= 1) ++width;
  if (width && width < 64 && (v >> (width - 1)) & 1 && h->complain_on_overflow == complain_overflow_signed)
    v |= ~uint64_t(0) << width;
  (void)bits;
  return static_cast<int64_t>(v << h->rightshift);
}

bool simple_field(const ozmo_reloc_howto* h) {
  // Fields whose bits are contiguous at bitpos (data words, PC24-style branches).
  uint64_t m = h->dst_mask >> h->bitpos;
  return h->dst_mask && ((m + 1) & m) == 0;
}

}  // namespace

ozmo_reloc_status ozmo_perform_relocation(ozmo* ofile, ozmo_reloc* reloc, void* data, ozmo_section* input_section,
                                          ozmo* output_file, char** error_message) {
  (void)error_message;
  const ozmo_reloc_howto* h = reloc->howto;
  if (!h) return ozmo_reloc_notsupported;
  if (h->size == 0) return ozmo_reloc_ok;
  ozmo_size limit = input_section->size;
  if (reloc->address > limit || h->size > limit - reloc->address) return ozmo_reloc_outofrange;
  ozmo_symbol* sym = *reloc->symbol_slot;
  if (output_file) return ozmo_reloc_ok;  // relocatable output: the addend stays
  if (sym && ozmo_is_und_section(sym->section) && !(sym->flags & OZMO_SYM_WEAK)) return ozmo_reloc_undefined;
  if (!simple_field(h)) return ozmo_reloc_notsupported;
  unsigned char* p = static_cast<unsigned char*>(data) + reloc->address;
  uint64_t x = read_field(ofile, p, h->size);
  int64_t addend = h->partial_inplace ? inplace_addend(h, x) : static_cast<int64_t>(reloc->addend);
  uint64_t value = sym ? ozmo_asymbol_value(sym) : 0;
  if (sym && ozmo_is_com_section(sym->section)) value = 0;
  if (sym && sym->elf.target_internal == 1) value |= 1;
  value += static_cast<uint64_t>(addend);
  if (h->pc_relative) value -= input_section->vma + reloc->address;
  ozmo_reloc_status status = ozmo_reloc_ok;
  int64_t sv = static_cast<int64_t>(value) >> h->rightshift;
  uint64_t field = static_cast<uint64_t>(sv);
  if (h->bitsize && h->bitsize < 64) {
    int64_t lim = int64_t(1) << (h->bitsize - 1);
    if (h->complain_on_overflow == complain_overflow_signed && (sv < -lim || sv >= lim)) status = ozmo_reloc_overflow;
    if (h->complain_on_overflow == complain_overflow_unsigned && (field >> h->bitsize) != 0)
      status = ozmo_reloc_overflow;
    if (h->complain_on_overflow == complain_overflow_bitfield && sv >= (lim << 1) && sv < -lim)
      status = ozmo_reloc_overflow;
  }
  x = (x & ~h->dst_mask) | ((field << h->bitpos) & h->dst_mask);
  write_field(ofile, p, h->size, x);
  return status;
}

ozmo_reloc_status ozmo_install_relocation(ozmo* ofile, ozmo_reloc* reloc, void* data_start,
                                          ozmo_vma data_start_offset, ozmo_section* input_section,
                                          char** error_message) {
  (void)data_start;
  (void)error_message;
  (void)ofile;
  const ozmo_reloc_howto* h = reloc->howto;
  if (!h) return ozmo_reloc_notsupported;
  // The assembler has already placed the addend in the bytes of a REL
  // section; installing only checks that the relocation lies inside.
  ozmo_vma where = reloc->address - data_start_offset;
  (void)where;
  if (input_section && input_section->size && reloc->address + h->size > input_section->size &&
      h->size != 0)
    return ozmo_reloc_outofrange;
  return ozmo_reloc_ok;
}

bool ozmo_simple_get_relocated_section_contents(ozmo* ofile, ozmo_section* sec, unsigned char** data,
                                                ozmo_symbol** symbols) {
  bool allocated = !*data;
  if (!ozmo_get_full_section_contents(ofile, sec, data)) return false;
  if (!*data || !(sec->flags & OZMO_SEC_RELOC) || (ofile->flags & (EXEC_P | DYNAMIC))) return true;
  ozmo_symbol** syms = symbols;
  std::vector<ozmo_symbol*> own;
  if (!syms) {
    long n = ozmo_get_symtab_upper_bound(ofile);
    if (n < 0) goto fail;
    own.resize(static_cast<size_t>(n) / sizeof(ozmo_symbol*) + 1);
    if (ozmo_canonicalize_symtab(ofile, own.data()) < 0) goto fail;
    syms = own.data();
  }
  {
    long n = ozmo_get_reloc_upper_bound(ofile, sec);
    if (n < 0) goto fail;
    std::vector<ozmo_reloc*> rels(static_cast<size_t>(n) / sizeof(ozmo_reloc*) + 1);
    long count = ozmo_canonicalize_reloc(ofile, sec, rels.data(), syms);
    if (count < 0) goto fail;
    for (long i = 0; i < count; ++i) {
      ozmo_reloc_status st = ozmo_perform_relocation(ofile, rels[i], *data, sec, nullptr, nullptr);
      if (st == ozmo_reloc_outofrange) {
        ozmo_set_error(ozmo_error_bad_value);
        goto fail;
      }
    }
    // The relocation cache points at the caller's symbols: drop it.
    if (symbols != syms) sec->relocation = nullptr;
  }
  return true;
fail:
  if (allocated) {
    free(*data);
    *data = nullptr;
  }
  return false;
}
