// Defaults of the target base.
#include "target.h"

#include <cstring>

namespace vantor {

void Target::adjust_elf_header(unsigned char* header, int length) const {
  if (osabi_ == 0) return;
  vantor_assert(length == (get_size() == 32 ? 52 : 64));
  header[elf::EI_OSABI] = static_cast<unsigned char>(osabi_);
}

bool Target::do_is_assembler_local_label(const char* name) const {
  return (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) ||
         (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_');
}

std::string Target::do_code_fill(uint64_t length) const { return std::string(length, '\0'); }

bool Target::view_has_bytes(const unsigned char* view, uint64_t view_size, uint64_t offset,
                            const unsigned char* bytes, uint64_t length) {
  if (offset > view_size || length > view_size - offset) return false;
  return memcmp(view + offset, bytes, length) == 0;
}

void Target::set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                             uint64_t length) const {
  vantor_assert(offset >= 0 && static_cast<uint64_t>(offset) <= view_size &&
                length <= view_size - static_cast<uint64_t>(offset));
  if (!has_code_fill()) {
    memset(view + offset, 0, length);
    return;
  }
  std::string fill = do_code_fill(length);
  vantor_assert(fill.size() == length);
  memcpy(view + offset, fill.data(), length);
}

}  // namespace vantor
