// The target table and the architecture table.
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

// Backend data: the ELF machine a target is bound to (none: any machine).
struct Elf_backend {
  unsigned machine;
};
// Both ARM targets point at this one object. Any target with a backend also gets the larger
// maximum page size in page_sizes_of, so giving a backend to another target changes its page size
// too.
const Elf_backend arm_backend = {elf::EM_ARM};

// The values are positional and must stay in the field order of ozmo_target. The order argument
// goes in twice, so data and headers share one byte order. In each group of four functions the
// slots stand for unknown, object, archive and core, and the first is null. An archive needs no
// preparation before writing, so its set-format slot only returns true.
#define ELF_TARGET(var, tname, order, backend, relocs_type, relocs_name)                                    \
  const ozmo_target var = {                                                                               \
      tname,                                                                                              \
      ozmo_target_elf_flavour,                                                                            \
      order,                                                                                              \
      order,                                                                                              \
      OZMO_FLAGS_APPLICABLE | OZMO_FLAGS_SAVED,                                                           \
      OZMO_SEC_HAS_CONTENTS | OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_RELOC | OZMO_SEC_READONLY | OZMO_SEC_CODE | OZMO_SEC_DATA,           \
      0,                                                                                                  \
      '/',                                                                                                \
      15,                                                                                                 \
      1,                                                                                                  \
      {nullptr, elf_object_p, archive_p, elf_core_p},                                                     \
      {nullptr, elf_set_format, [](ozmo*) { return true; }, elf_set_format},                              \
      {nullptr, elf_write_object, archive_write, elf_write_object},                                       \
      elf_get_symtab_upper_bound,                                                                         \
      elf_canonicalize_symtab,                                                                            \
      elf_get_dynamic_symtab_upper_bound,                                                                 \
      elf_canonicalize_dynamic_symtab,                                                                    \
      elf_get_synthetic_symtab,                                                                           \
      elf_make_empty_symbol,                                                                              \
      elf_get_symbol_info,                                                                                \
      elf_find_nearest_line,                                                                              \
      elf_find_inliner_info,                                                                              \
      elf_get_reloc_upper_bound,                                                                          \
      elf_canonicalize_reloc,                                                                             \
      relocs_type,                                                                                        \
      relocs_name,                                                                                        \
      archive_next,                                                                                       \
      archive_elt_at_index,                                                                               \
      elf_is_local_label_name,                                                                            \
      elf_is_target_special_symbol,                                                                       \
      backend,                                                                                            \
  }

}  // namespace

namespace ozmo_impl {

// The two ARM targets differ in name and byte order alone. They are the ELF targets that can look
// up relocation types by code or by name.
ELF_TARGET(elf32_littlearm_target, "elf32-littlearm", ozmo_endian_little, &arm_backend, arm_reloc_type_lookup,
           arm_reloc_name_lookup);
ELF_TARGET(elf32_bigarm_target, "elf32-bigarm", ozmo_endian_big, &arm_backend, arm_reloc_type_lookup,
           arm_reloc_name_lookup);
// The generic targets have no backend and no relocation lookups. elf_target_for falls back on them
// for machines that have no target of their own.
ELF_TARGET(elf32_little_target, "elf32-little", ozmo_endian_little, nullptr, nullptr, nullptr);
ELF_TARGET(elf32_big_target, "elf32-big", ozmo_endian_big, nullptr, nullptr, nullptr);
// The "elf64" prefix of the name is significant: ozmo_get_arch_size, ozmo_arch_bits_per_address
// and page_sizes_of compare the first five characters to tell a 64-bit target. A 64-bit target
// named otherwise would be treated as 32-bit there.
ELF_TARGET(elf64_little_target, "elf64-little", ozmo_endian_little, nullptr, nullptr, nullptr);
ELF_TARGET(elf64_big_target, "elf64-big", ozmo_endian_big, nullptr, nullptr, nullptr);

// "plugin": a file the loaded plugin claims has the symbols the plugin
// gives; every other file is recognised by the ELF targets.  It writes
// nothing itself.
const ozmo_target plugin_target = {
    "plugin",
    ozmo_target_plugin_flavour,
    ozmo_endian_little,
    ozmo_endian_little,
    0,
    0,
    0,
    '/',
    15,
    1,
    {nullptr, plugin_object_p, archive_p, nullptr},
    {nullptr, nullptr, [](ozmo*) { return true; }, nullptr},
    {nullptr, nullptr, archive_write, nullptr},
    plugin_get_symtab_upper_bound, plugin_canonicalize_symtab, nullptr, nullptr, nullptr, elf_make_empty_symbol,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, archive_next, archive_elt_at_index, elf_is_local_label_name, nullptr, nullptr,
};

// Targets of the other formats: they read objects of their format (for
// what the debugging readers need) and some write them.
#define FORMAT_TARGET(var, tname, flavour, order, header_order, leading, pad, namelen, object_p, set_format, write, upper,      \
                      canonicalize, info, reloc_upper, reloc_canonicalize)                                     \
  FORMAT_TARGET_SPECIAL(var, tname, flavour, order, header_order, leading, pad, namelen, object_p, set_format, write,      \
                        upper, canonicalize, info, reloc_upper, reloc_canonicalize, nullptr)
// With the test for the symbols the format's processor gives a special meaning.
#define FORMAT_TARGET_SPECIAL(var, tname, flavour, order, header_order, leading, pad, namelen, object_p, set_format, write, \
                              upper, canonicalize, info, reloc_upper, reloc_canonicalize, special)                   \
  const ozmo_target var = {                                                                                  \
      tname, flavour, order, header_order, HAS_RELOC | EXEC_P | HAS_SYMS,                                     \
      OZMO_SEC_HAS_CONTENTS | OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_READONLY | OZMO_SEC_CODE | OZMO_SEC_DATA, \
      leading, pad, namelen, 1,                                                                               \
      {nullptr, object_p, nullptr, nullptr},                                                                  \
      {nullptr, set_format, nullptr, nullptr},                                                                \
      {nullptr, write, nullptr, nullptr},                                                                     \
      upper, canonicalize, nullptr, nullptr, nullptr, elf_make_empty_symbol, info, nullptr, nullptr,          \
      reloc_upper, reloc_canonicalize, nullptr, nullptr, nullptr, nullptr, nullptr, special, nullptr,         \
  }
// For formats that are read and not written: the set-format and write slots are null, and the one
// byte order serves for data and headers alike.
#define READING_TARGET(var, tname, flavour, order, leading, pad, namelen, object_p, upper, canonicalize, info, \
                       reloc_upper, reloc_canonicalize)                                                       \
  FORMAT_TARGET(var, tname, flavour, order, order, leading, pad, namelen, object_p, nullptr, nullptr, upper,          \
                canonicalize, info, reloc_upper, reloc_canonicalize)

// Relocations are sized by listed_reloc_upper_bound, which the a.out and IEEE targets share, while
// each format has its own function to convert them.
READING_TARGET(coff_arm_little_target, "coff-arm-little", ozmo_target_coff_flavour, ozmo_endian_little, 0, '/', 15,
               coff_object_p, coff_get_symtab_upper_bound, coff_canonicalize_symtab, coff_get_symbol_info,
               listed_reloc_upper_bound, coff_canonicalize_reloc);
// a.out names carry a leading underscore.
READING_TARGET(aout_arm_little_target, "a.out-arm-little", ozmo_target_aout_flavour, ozmo_endian_little, '_', ' ', 0,
               aout_object_p, aout_get_symtab_upper_bound, aout_canonicalize_symtab, aout_get_symbol_info,
               listed_reloc_upper_bound, aout_canonicalize_reloc);
// An IEEE-695 module's AD record gives its byte order: the target has
// none of its own, and a module that names none is taken as big-endian.
FORMAT_TARGET_SPECIAL(ieee_target, "ieee", ozmo_target_ieee_flavour, ozmo_endian_unknown, ozmo_endian_big, 0, ' ', 16,
                      ieee_object_p, ieee_set_format, ieee_write_object, ieee_get_symtab_upper_bound,
                      ieee_canonicalize_symtab, nullptr, listed_reloc_upper_bound, ieee_canonicalize_reloc,
                      ieee_is_target_special_symbol);
// Raw images: no byte order of their own, and never recognised unless
// named (a raw binary file is any file at all).
FORMAT_TARGET(binary_target, "binary", ozmo_target_binary_flavour, ozmo_endian_unknown, ozmo_endian_unknown, 0, ' ', 16, binary_object_p,
              raw_set_format, binary_write_object, raw_get_symtab_upper_bound, raw_canonicalize_symtab, nullptr,
              nullptr, nullptr);
// Symbols and set-format go through the same raw functions as the binary target; recognition and
// writing are its own. The three trailing nulls leave out the symbol info function and both
// relocation readers.
FORMAT_TARGET(srec_target, "srec", ozmo_target_srec_flavour, ozmo_endian_unknown, ozmo_endian_unknown, 0, ' ', 16, srec_object_p,
              raw_set_format, srec_write_object, raw_get_symtab_upper_bound, raw_canonicalize_symtab, nullptr,
              nullptr, nullptr);

// Picks the target for an ELF file from its class, byte order and machine. The machine counts for
// 32-bit files only: (32, true, EM_ARM) gives elf32-bigarm, and (32, true, any other machine)
// gives elf32-big. A class other than 32 is taken as 64-bit, so the result is never null.
const ozmo_target* elf_target_for(int elfclass, bool big, unsigned machine) {
  if (elfclass == 32 && machine == elf::EM_ARM) return big ? &elf32_bigarm_target : &elf32_littlearm_target;
  if (elfclass == 32) return big ? &elf32_big_target : &elf32_little_target;
  return big ? &elf64_big_target : &elf64_little_target;
}

}  // namespace ozmo_impl

namespace {
// The order here is the order in which ozmo_iterate_over_targets offers the targets and
// ozmo_target_list names them. The loops over the table stop at the closing null, so a new target
// has to go in before it.
const ozmo_target* const all_targets[] = {
    &elf32_littlearm_target, &elf32_bigarm_target, &elf32_little_target, &elf32_big_target,
    &elf64_little_target,    &elf64_big_target,    &coff_arm_little_target, &aout_arm_little_target, &ieee_target, &srec_target,
    &binary_target,          &plugin_target,       nullptr,
};
}  // namespace

// Shows the same null-terminated table to callers outside this file; it is not a copy.
const ozmo_target* const* ozmo_target_vector = all_targets;

// The array is newly allocated for the caller, but the names in it belong to the static targets
// and must not be freed.
const char** ozmo_target_list(void) {
  // The count takes in the closing null: 13 entries for 12 targets. Since xcalloc clears the
  // memory and the loop fills 12 slots, the last one stays null and ends the list.
  size_t n = sizeof all_targets / sizeof all_targets[0];
  const char** list = static_cast<const char**>(xcalloc(n, sizeof(char*)));
  for (size_t i = 0; all_targets[i]; ++i) list[i] = all_targets[i]->name;
  return list;
}

// Looks a target up by its exact name, case included. It only reports a target and does not change
// the file's own.
const ozmo_target* ozmo_find_target(const char* name, ozmo* ofile) {
  // A null name, an empty one and "default" mean the same: the target the file already has or,
  // without a file, the library's default.
  if (!name || !*name || strcmp(name, "default") == 0)
    return ofile ? ofile->target_vec : ozmo_get_default_target();
  for (size_t i = 0; all_targets[i]; ++i)
    if (strcmp(all_targets[i]->name, name) == 0) return all_targets[i];
  // Only an unknown name gets here, so a null result from the table search comes with
  // invalid_target set.
  ozmo_set_error(ozmo_error_invalid_target);
  return nullptr;
}

// Offers each target to func until one call returns nonzero, and returns that target. Null means
// that func accepted none; no error is set for it.
const ozmo_target* ozmo_iterate_over_targets(int (*func)(const ozmo_target*, void*), void* data) {
  for (size_t i = 0; all_targets[i]; ++i)
    if (func(all_targets[i], data)) return all_targets[i];
  return nullptr;
}

// ------------------------------------------------------------ architectures
namespace {

// Gives whichever of the two entries can stand for both, or null when they don't mix. The family
// and the word size must agree, so "i386" and "i386:x86-64" are incompatible although both are
// ozmo_arch_i386.
const ozmo_arch_info* default_compatible(const ozmo_arch_info* a, const ozmo_arch_info* b) {
  if (a->arch != b->arch) return nullptr;
  if (a->bits_per_word != b->bits_per_word) return nullptr;
  if (a->mach == b->mach) return a;
  // A mach of 0 names no particular machine and gives way to the other side. Between two specific
  // machines the higher number wins, so the numbering within a family decides the outcome.
  if (a->mach == 0) return b;
  if (b->mach == 0) return a;
  return a->mach > b->mach ? a : b;
}

// Tells whether a name given by a user means this entry, ignoring case. Whole names are compared,
// so "armv5te" doesn't stop at the "armv5" entry. The printable name must be at least as long as
// arch_name, because the last test starts reading it at offset n.
bool default_scan(const ozmo_arch_info* info, const char* name) {
  if (strcasecmp(name, info->printable_name) == 0) return true;
  size_t n = strlen(info->arch_name);
  if (strncasecmp(name, info->arch_name, n) == 0) {
    // The family name alone selects only the family's default entry: "powerpc" gives
    // "powerpc:common" and not "powerpc:common64".
    if (name[n] == 0) return info->the_default;
    // Accepts "family:machine" even where the printable name has no colon. For "arm:v5t", n is 3
    // and "v5t" is compared with "armv5t" from offset 3, which matches. Where the printable name
    // has a colon at offset n, it is skipped first.
    if (name[n] == ':' && strcasecmp(name + n + 1, info->printable_name + n + (info->printable_name[n] == ':')) == 0)
      return true;
  }
  return false;
}

// Every entry gets 8 bits per byte and the same two functions, default_compatible and
// default_scan. The values are positional, in the field order of ozmo_arch_info.
#define ARCH(bits, addrbits, arch, mach, aname, pname, align, def, next) \
  {bits, addrbits, 8, arch, mach, aname, pname, align, def, default_compatible, default_scan, next}

extern const ozmo_arch_info arm_archs[];
// Each entry's next pointer names the following element by index, and the last is null. An entry
// put in the middle shifts the ones after it, so their indices must be renumbered to keep the
// chain whole.
const ozmo_arch_info arm_archs[] = {
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_unknown, "arm", "arm", 4, true, &arm_archs[1]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_2, "arm", "armv2", 4, false, &arm_archs[2]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_2a, "arm", "armv2a", 4, false, &arm_archs[3]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_3, "arm", "armv3", 4, false, &arm_archs[4]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_3M, "arm", "armv3m", 4, false, &arm_archs[5]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_4, "arm", "armv4", 4, false, &arm_archs[6]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_4T, "arm", "armv4t", 4, false, &arm_archs[7]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_5, "arm", "armv5", 4, false, &arm_archs[8]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_5T, "arm", "armv5t", 4, false, &arm_archs[9]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_5TE, "arm", "armv5te", 4, false, &arm_archs[10]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_XScale, "arm", "xscale", 4, false, &arm_archs[11]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_ep9312, "arm", "ep9312", 4, false, &arm_archs[12]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_iWMMXt, "arm", "iwmmxt", 4, false, &arm_archs[13]),
    ARCH(32, 32, ozmo_arch_arm, ozmo_mach_arm_iWMMXt2, "arm", "iwmmxt2", 4, false, nullptr),
};
// The unknown entry must stay at index 0: the functions below use other_archs[0] for a file
// without an architecture, and ozmo_arch_list skips that index. The next pointers are all null
// here, so a search has to go over the array and not along the chain.
const ozmo_arch_info other_archs[] = {
    ARCH(32, 32, ozmo_arch_unknown, 0, "UNKNOWN!", "UNKNOWN!", 2, true, nullptr),
    ARCH(32, 32, ozmo_arch_i386, ozmo_mach_i386_i386, "i386", "i386", 2, true, nullptr),
    ARCH(64, 64, ozmo_arch_i386, ozmo_mach_x86_64, "i386", "i386:x86-64", 3, false, nullptr),
    ARCH(64, 64, ozmo_arch_aarch64, ozmo_mach_aarch64, "aarch64", "aarch64", 4, true, nullptr),
    ARCH(32, 32, ozmo_arch_powerpc, ozmo_mach_ppc, "powerpc", "powerpc:common", 3, true, nullptr),
    ARCH(64, 64, ozmo_arch_powerpc, ozmo_mach_ppc64, "powerpc", "powerpc:common64", 3, false, nullptr),
    ARCH(32, 32, ozmo_arch_mips, 0, "mips", "mips", 3, true, nullptr),
    ARCH(64, 64, ozmo_arch_sparc, ozmo_mach_sparc_v9, "sparc", "sparc:v9", 3, true, nullptr),
    ARCH(64, 64, ozmo_arch_s390, ozmo_mach_s390_64, "s390", "s390:64-bit", 3, true, nullptr),
    ARCH(64, 64, ozmo_arch_tilegx, 0, "tilegx", "tilegx", 3, true, nullptr),
    ARCH(64, 64, ozmo_arch_riscv, 0, "riscv", "riscv", 3, true, nullptr),
    ARCH(32, 32, ozmo_arch_m68k, 0, "m68k", "m68k", 2, true, nullptr),
    ARCH(32, 32, ozmo_arch_sh, 0, "sh", "sh", 2, true, nullptr),
    ARCH(32, 32, ozmo_arch_vax, 0, "vax", "vax", 2, true, nullptr),
    ARCH(64, 64, ozmo_arch_alpha, 0, "alpha", "alpha", 4, true, nullptr),
    ARCH(64, 64, ozmo_arch_ia64, 0, "ia64", "ia64-elf64", 4, true, nullptr),
    ARCH(32, 32, ozmo_arch_hppa, 0, "hppa", "hppa1.0", 3, true, nullptr),
    ARCH(32, 32, ozmo_arch_plugin, 0, "plugin", "plugin", 3, true, nullptr),
};

// Returns the first entry that f accepts, ARM entries before the others, or null. When several
// entries would match, table order decides. The result points into the static tables and stays
// valid for the life of the program.
template <typename F>
const ozmo_arch_info* each_arch(F f) {
  for (const auto& a : arm_archs)
    if (f(&a)) return &a;
  for (const auto& a : other_archs)
    if (f(&a)) return &a;
  return nullptr;
}

}  // namespace

// An exact match of family and machine comes first. Only a mach of 0 may then fall back on the
// family's default entry; a nonzero mach that isn't listed gives null. For MIPS, whose single
// entry has mach 0, 0 is found at once and 5 finds nothing.
const ozmo_arch_info* ozmo_lookup_arch(ozmo_architecture arch, unsigned long mach) {
  const ozmo_arch_info* r = each_arch([&](const ozmo_arch_info* a) { return a->arch == arch && a->mach == mach; });
  if (!r && mach == 0) r = each_arch([&](const ozmo_arch_info* a) { return a->arch == arch && a->the_default; });
  return r;
}
// Each entry's own scan function judges the name, which must not be null. No match gives null
// without setting an error.
const ozmo_arch_info* ozmo_scan_arch(const char* name) {
  return each_arch([&](const ozmo_arch_info* a) { return a->scan(a, name); });
}
// Never null: a pair that can't be found is printed with the same text as the unknown entry.
const char* ozmo_printable_arch_mach(ozmo_architecture arch, unsigned long mach) {
  const ozmo_arch_info* a = ozmo_lookup_arch(arch, mach);
  return a ? a->printable_name : "UNKNOWN!";
}
// As with ozmo_target_list, the caller owns the array but not the names in it.
const char** ozmo_arch_list(void) {
  // Counts both tables, 14 + 18 = 32, and one more slot is allocated for the end. As the unknown
  // entry is left out, 31 names are stored and the cleared slots after them end the list.
  size_t n = sizeof arm_archs / sizeof arm_archs[0] + sizeof other_archs / sizeof other_archs[0];
  const char** list = static_cast<const char**>(xcalloc(n + 1, sizeof(char*)));
  size_t i = 0;
  for (const auto& a : arm_archs) list[i++] = a.printable_name;
  // Starts at 1 to leave out the unknown entry, which is no architecture a user could ask for.
  for (size_t k = 1; k < sizeof other_archs / sizeof other_archs[0]; ++k) list[i++] = other_archs[k].printable_name;
  return list;
}
// A file may have no architecture entry yet; that reads as unknown here and as mach 0 below.
ozmo_architecture ozmo_get_arch(const ozmo* ofile) { return ofile->arch_info ? ofile->arch_info->arch : ozmo_arch_unknown; }
unsigned long ozmo_get_mach(const ozmo* ofile) { return ofile->arch_info ? ofile->arch_info->mach : 0; }
// Gives the unknown entry in place of null, so callers such as ozmo_printable_name can use the
// result unchecked.
const ozmo_arch_info* ozmo_get_arch_info(ozmo* ofile) {
  return ofile->arch_info ? ofile->arch_info : &other_archs[0];
}
// Keeps the pointer, not a copy, so the entry must outlive the file. Null is allowed and puts the
// file back to having no architecture.
void ozmo_set_arch_info(ozmo* ofile, const ozmo_arch_info* info) { ofile->arch_info = info; }
// Sets the architecture through ozmo_lookup_arch, so a mach of 0 selects the family's default when
// no entry has mach 0 itself.
bool ozmo_set_arch_mach(ozmo* ofile, ozmo_architecture arch, unsigned long mach) {
  const ozmo_arch_info* a = ozmo_lookup_arch(arch, mach);
  if (!a) {
    // A failed call doesn't keep the earlier architecture: the file becomes unknown. Asking for
    // MIPS with mach 5 on an ARM file ends that way, with bad_value set.
    ofile->arch_info = &other_archs[0];
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  ofile->arch_info = a;
  return true;
}
// The ELF class, 32 or 64, or -1 with wrong_format for a target of another flavour.
int ozmo_get_arch_size(ozmo* ofile) {
  if (ofile->target_vec->flavour != ozmo_target_elf_flavour) {
    ozmo_set_error(ozmo_error_wrong_format);
    return -1;
  }
  // The class of a file recognised as ELF comes first. Otherwise, as for an output still being
  // made, the target's name decides.
  if (ofile->in->is_elf) return ofile->in->elfclass;
  return strncmp(ofile->target_vec->name, "elf64", 5) == 0 ? 64 : 32;
}
// Tries the most direct source first: the ELF class, then the architecture entry, then the
// target's name, and at last 32, which is also the answer for a null file. The order matters: a
// new elf64-little output set to ARM gives 32, where ozmo_get_arch_size gives 64 from the name.
unsigned ozmo_arch_bits_per_address(const ozmo* ofile) {
  if (ofile && ofile->in->is_elf) return static_cast<unsigned>(ofile->in->elfclass);
  if (ofile && ofile->arch_info) return static_cast<unsigned>(ofile->arch_info->bits_per_address);
  if (ofile && strncmp(ofile->target_vec->name, "elf64", 5) == 0) return 64;
  return 32;
}
unsigned ozmo_arch_bits_per_byte(const ozmo* ofile) {
  (void)ofile;
  return 8;
}
// Whether 32-bit addresses are sign-extended when widened: 1 for MIPS, 0 for other ELF machines,
// and -1 where the question doesn't apply because the target isn't ELF. The -1 sets no error.
int ozmo_get_sign_extend_vma(ozmo* ofile) {
  if (ofile->target_vec->flavour != ozmo_target_elf_flavour) return -1;
  unsigned m = ozmo_elf_get_machine(ofile);
  return m == elf::EM_MIPS ? 1 : 0;
}
const char* ozmo_printable_name(ozmo* ofile) { return ozmo_get_arch_info(ofile)->printable_name; }
// Finds the architecture that suits both files, or null. A file without one counts as unknown.
const ozmo_arch_info* ozmo_arch_get_compatible(const ozmo* a, const ozmo* b, bool accept_unknowns) {
  const ozmo_arch_info* ia = a->arch_info ? a->arch_info : &other_archs[0];
  const ozmo_arch_info* ib = b->arch_info ? b->arch_info : &other_archs[0];
  // With accept_unknowns, an unknown side takes the other's entry; if both are unknown, the result
  // is the unknown entry. Without it, unknown against ARM fails, because the families differ.
  if (accept_unknowns) {
    if (ia->arch == ozmo_arch_unknown) return ib;
    if (ib->arch == ozmo_arch_unknown) return ia;
  }
  // Only a's entry is asked, so its compatible function settles the answer for both.
  return ia->compatible(ia, ib);
}
int ozmo_alt_mach_code(ozmo* ofile, int alternative) {
  (void)ofile;
  (void)alternative;
  return 0;
}

// ------------------------------------------------------------ page sizes
namespace {
// The page sizes in force for one target, in bytes; the emul functions below read and change them.
struct Page_sizes {
  ozmo_vma max, common;
};
// The map is made on the first call, so it is ready even if another file's static initializer asks
// for a page size.
std::map<std::string, Page_sizes>& page_sizes() {
  static std::map<std::string, Page_sizes> m;
  return m;
}
// Finds the sizes for a target, adding the defaults on the first request. The key is the name of
// the target found, not the text given, so null, "default" and the default target's own name share
// one entry. Names that match no target share one entry as well, and looking them up leaves
// invalid_target set.
Page_sizes& page_sizes_of(const char* target) {
  const ozmo_target* t = ozmo_find_target(target, nullptr);
  std::string key = t ? t->name : "";
  auto it = page_sizes().find(key);
  if (it != page_sizes().end()) return it->second;
  // Both sizes start at 4 KiB. The maximum rises to 64 KiB for targets with a backend, which are
  // the ARM ones, and for the elf64 ones: "elf32-littlearm" gets 0x10000 and 0x1000,
  // "elf32-little" 0x1000 for both.
  Page_sizes p{0x1000, 0x1000};
  if (t && t->backend_data) p.max = 0x10000;
  else if (t && strncmp(t->name, "elf64", 5) == 0) p.max = 0x10000;
  // Returns the element in the map, not the local p, so the setters below change the stored value.
  // References into a std::map survive later insertions.
  return page_sizes()[key] = p;
}
}  // namespace

ozmo_vma ozmo_emul_get_maxpagesize(const char* target) { return page_sizes_of(target).max; }
// The change lasts for the whole process and touches one target only: setting it for
// "elf32-littlearm" leaves "elf32-bigarm" as it was. The size is stored unchecked.
void ozmo_emul_set_maxpagesize(const char* target, ozmo_vma size) { page_sizes_of(target).max = size; }
ozmo_vma ozmo_emul_get_commonpagesize(const char* target) { return page_sizes_of(target).common; }
void ozmo_emul_set_commonpagesize(const char* target, ozmo_vma size) { page_sizes_of(target).common = size; }
