// Relocation locations in the user's terms: file and line, else object,
// source file and enclosing symbol, else object, section and offset.  An
// object keeps its line tables once read: its messages often come in runs.
#include <cstdio>
#include <memory>

#include "dwarf_reader.h"
#include "object.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

std::string describe_reloc_location(Relobj* o, unsigned data_shndx, uint64_t offset) {
  // A relocation that an update applies again has no object: the output
  // names its place.
  if (o == nullptr) return parameters->options().output();
  std::string result;
  std::string file, symbol;
  int type = 0;
  bool found = false;
  switch ((o->elfsize() == 64 ? 2 : 0) + (o->is_big_endian() ? 1 : 0)) {
#define VANTOR_LOCATE(n, s, b)                                                          \
  case n: {                                                                             \
    auto* r = static_cast<Sized_relobj<s, b>*>(o)->do_as_sized_relobj_file();          \
    /* An object made from a base's records has no file to read. */                     \
    if (r == nullptr) break;                                                            \
    std::shared_ptr<Dwarf_line_info>& lines = o->location_lines();                      \
    if (lines == nullptr) lines = std::make_shared<Sized_dwarf_line_info<s, b>>(o, ~0u);  \
    result = lines->do_brenn(data_shndx, static_cast<int64_t>(offset), nullptr);        \
    if (!result.empty()) return result;                                                 \
    found = r->find_enclosing_symbol(data_shndx, offset, &file, &symbol, &type);        \
    break;                                                                              \
  }
    VANTOR_LOCATE(0, 32, false)
    VANTOR_LOCATE(1, 32, true)
    VANTOR_LOCATE(2, 64, false)
    VANTOR_LOCATE(3, 64, true)
#undef VANTOR_LOCATE
  }
  result = o->name();
  if (found) {
    if (!file.empty()) result.append(":").append(file);
    result += ':';
    if (type == elf::STT_FUNC) result += _("function ");
    result += symbol;
  } else {
    char buffer[40];
    snprintf(buffer, sizeof buffer, "+0x%lx)", static_cast<unsigned long>(offset));
    result.append("(").append(o->do_section_name(data_shndx)).append(buffer);
  }
  return result;
}

}  // namespace vantor
