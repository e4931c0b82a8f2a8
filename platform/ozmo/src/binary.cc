// The raw binary format.  Read, a file is one data section holding its
// bytes, with three symbols naming where they start and end and how many
// there are; written, the loadable sections' contents lie at their load
// addresses, from the lowest address to the end of the highest section.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

using namespace ozmo_impl;

namespace ozmo_impl {

struct Raw_data {
  std::vector<ozmo_symbol> symbols;  // never grows after reading
};

std::vector<ozmo_section*> loaded_image_sections(ozmo* ofile) {
  std::vector<ozmo_section*> list;
  const uint32_t wanted = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS;
  for (ozmo_section* s = ofile->sections; s; s = s->next)
    if ((s->flags & wanted) == wanted && s->size != 0) list.push_back(s);
  std::stable_sort(list.begin(), list.end(), [](const ozmo_section* a, const ozmo_section* b) { return a->lma < b->lma; });
  return list;
}

const unsigned char* section_bytes_to_write(ozmo_section* s) {
  if (s->contents) return s->contents;
  // Never given contents: zeros.
  s->contents = static_cast<unsigned char*>(pool_alloc(s->owner, static_cast<size_t>(s->size)));
  return s->contents;
}

long raw_get_symtab_upper_bound(ozmo* ofile) {
  Raw_data* data = ofile->in->raw.get();
  return owned_symtab_upper_bound(data ? &data->symbols : nullptr);
}

long raw_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  Raw_data* data = ofile->in->raw.get();
  return owned_canonicalize_symtab(data ? &data->symbols : nullptr, location);
}

bool raw_set_format(ozmo*) { return true; }

const ozmo_target* binary_object_p(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (in->size > 0xffffffffu) {
    ozmo_set_error(ozmo_error_file_too_big);
    return nullptr;
  }
  ozmo_section* sec = new_section(ofile, ".data", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_DATA);
  sec->size = in->size;
  ozmo_set_section_raw_size(sec, in->size);
  sec->filepos = 0;
  // The names: "_binary_" and the file's name with every character that
  // is not a letter or digit turned into "_".
  std::string base = "_binary_";
  for (const char* p = ofile->filename ? ofile->filename : ""; *p; ++p)
    base += isalnum(static_cast<unsigned char>(*p)) && static_cast<unsigned char>(*p) < 0x80 ? *p : '_';
  auto data = std::make_shared<Raw_data>();
  data->symbols.resize(3);
  const char* suffixes[3] = {"_start", "_end", "_size"};
  for (int i = 0; i < 3; ++i) {
    ozmo_symbol& y = data->symbols[size_t(i)];
    std::string name = base + suffixes[i];
    y.the_file = ofile;
    y.name = pool_strdup(ofile, name.data(), name.size());
    y.flags = OZMO_SYM_GLOBAL;
    y.section = i == 2 ? ozmo_abs_section_ptr : sec;
    y.value = i == 0 ? 0 : in->size;
    if (i == 0) y.elf.size = in->size;  // the start symbol spans the bytes
  }
  in->raw = std::move(data);
  ofile->symcount = 3;
  ofile->flags |= HAS_SYMS;
  return &binary_target;
}

bool binary_write_object(ozmo* ofile) {
  std::vector<ozmo_section*> list = loaded_image_sections(ofile);
  std::vector<unsigned char>& out = ofile->in->out;
  out.clear();
  if (list.empty()) return true;
  ozmo_vma base = list.front()->lma, end = base, bytes = 0;
  for (ozmo_section* s : list) {
    end = std::max(end, s->lma + s->size);
    bytes += s->size;
  }
  // An image that would be mostly a hole between far-apart sections is
  // refused rather than written as gigabytes of zeros.
  if (end - base > 2 * bytes + (uint64_t(256) << 20)) {
    ozmo_set_error(ozmo_error_file_too_big);
    return false;
  }
  out.assign(static_cast<size_t>(end - base), 0);
  for (ozmo_section* s : list)
    memcpy(out.data() + (s->lma - base), section_bytes_to_write(s), static_cast<size_t>(s->size));
  return true;
}

}  // namespace ozmo_impl
