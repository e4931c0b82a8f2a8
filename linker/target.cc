// Defaults of the target base.
#include "target.h"

#include <cstring>

#include "diagnostics.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "parameters.h"

namespace vantor {

// Provides behaviour that a back end inherits unless it overrides it, together with the page sizes
// and two helpers for section views. A page size comes from the options if nonzero there, else
// from the description record. The do_ methods are reached through the public wrappers of Target.
uint64_t Target::max_page_size() const {
  uint64_t v = parameters->options().max_page_size();
  return v != 0 ? v : default_max_page_size();
}

uint64_t Target::common_page_size() const {
  uint64_t v = parameters->options().common_page_size();
  if (v == 0) v = default_common_page_size();
  uint64_t max = max_page_size();
  // A common page size of 0x10000 with a maximum of 0x1000 gives 0x1000.
  return v < max ? v : max;
}

// Virtual tables and exception frames hold pointers that folding must not
// merge behind the program's back.
bool Target::do_may_hold_icf_unsafe_pointers(const char* name) const {
  static const char* const prefixes[] = {".rodata._ZTV", ".data.rel.ro._ZTV", ".rodata._ZTC",
                                         ".data.rel.ro._ZTC", ".eh_frame"};
  for (const char* p : prefixes)
    if (strncmp(name, p, strlen(p)) == 0) return false;
  return true;
}

// The relocation's type is not looked at, so taking a function's address counts as a call too.
bool Target::do_symbol_may_call_non_split(const Global_symbol* symbol, const unsigned char*,
                                          const unsigned char*, uint64_t) const {
  return symbol->type() == elf::STT_FUNC;
}

void Target::do_calls_unsplit_code(Relobj* object, unsigned, uint64_t, uint64_t,
                                   const unsigned char*, size_t, unsigned char*, uint64_t,
                                   std::string*, std::string*) {
  // exchange returns the old value, so just one of several parallel tasks sees false and reports.
  if (!split_stack_reported_.exchange(true))
    link_error(_("linker does not include stack split support required by %s"),
               object->name().c_str());
}

void Target::do_adjust_elf_header(unsigned char* header, int length) const {
  if (osabi_ == 0) return;
  // The ELF header takes 52 bytes in 32-bit files and 64 in 64-bit ones.
  vantor_assert(length == (get_size() == 32 ? 52 : 64));
  header[elf::EI_OSABI] = static_cast<unsigned char>(osabi_);
}

void Target::do_plt_fde_location(const Output_data* plt, uint64_t* address,
                                 uint64_t* size) const {
  *address = plt->address();
  *size = plt->data_size();
}

bool Target::do_is_assembler_local_label(const char* name) const {
  // Matches names such as ".L1", "..x" and "_.L_1". Each test stops at the first mismatch, so a
  // short name is not read past its terminator.
  return (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) ||
         (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_');
}

Output_section* Target::do_new_output_section_object(const char* name, uint32_t type,
                                                     uint64_t flags) {
  return new Output_section(name, type, flags);
}

bool Target::do_can_relax() const { return parameters->options().relax(); }

bool Target::view_has_bytes(const unsigned char* view, uint64_t view_size, uint64_t offset,
                            const unsigned char* bytes, uint64_t length) {
  // Subtracting after the first test avoids the wraparound that offset + length could have. In a
  // 16-byte view, offset 12 with length 8 fails since 8 > 4.
  if (offset > view_size || length > view_size - offset) return false;
  return memcmp(view + offset, bytes, length) == 0;
}

void Target::set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                             uint64_t length) const {
  vantor_assert(offset >= 0 && static_cast<uint64_t>(offset) <= view_size &&
                length <= view_size - static_cast<uint64_t>(offset));
  // Must be tested first, because the default do_code_fill reports an internal error.
  if (!has_code_fill()) {
    memset(view + offset, 0, length);
    return;
  }
  std::string fill = do_code_fill(length);
  // memcpy takes length bytes, so a shorter fill would be read past its end.
  vantor_assert(fill.size() == length);
  memcpy(view + offset, fill.data(), length);
}

}  // namespace vantor
