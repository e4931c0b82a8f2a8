// Reading IEEE-695 object modules, as far as the debugging reader needs:
// the module header, the section part's section names, sizes and
// addresses, and the debugging part, which is shown as a section ".debug".
//
// STAND-IN: the external part, the data part (section contents), the
// trailer and writing IEEE-695 modules are not built.
#include <algorithm>
#include <cstring>
#include <vector>

#include "internal.h"

using namespace ozmo_impl;

namespace {

struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
};

bool number(Cursor& c, uint64_t* out) {
  if (c.p >= c.end) return false;
  unsigned b = *c.p;
  if (b < 0x80) {
    *out = b;
    ++c.p;
    return true;
  }
  if (b > 0x88 || size_t(c.end - c.p - 1) < b - 0x80u) return false;
  uint64_t v = 0;
  for (unsigned i = 0; i < b - 0x80u; ++i) v = v << 8 | c.p[1 + i];
  c.p += 1 + (b - 0x80);
  *out = v;
  return true;
}

bool name(Cursor& c, const char** s, size_t* n) {
  if (c.p >= c.end) return false;
  unsigned b = *c.p++;
  size_t len;
  if (b < 0x80) len = b;
  else if (b == 0xde && c.p < c.end) len = *c.p++;
  else if (b == 0xdf && c.end - c.p >= 2) {
    len = size_t(c.p[0]) << 8 | c.p[1];
    c.p += 2;
  } else
    return false;
  if (size_t(c.end - c.p) < len) return false;
  *s = reinterpret_cast<const char*>(c.p);
  *n = len;
  c.p += len;
  return true;
}

bool fail_format() {
  ozmo_set_error(ozmo_error_wrong_format);
  return false;
}

struct Section_info {
  uint64_t index;
  const char* name;
  size_t length;
  uint64_t size = 0, address = 0;
  bool code = false, data = false;
};

// The section part: ST (0xE6), SA (0xE7), ASS (0xE2 0xD3) and ASL
// (0xE2 0xCC) records, each of a section index and plain numbers.
bool read_section_part(Cursor c, std::vector<Section_info>* out) {
  while (c.p < c.end) {
    uint64_t index, v;
    if (*c.p == 0xe6) {
      ++c.p;
      Section_info s;
      if (!number(c, &index)) return false;
      s.index = index;
      while (c.p < c.end && *c.p >= 0xc1 && *c.p <= 0xda) {
        if (*c.p == 0xc3 || *c.p == 0xd8) s.code = true;  // C, X
        if (*c.p == 0xd7) s.data = true;                  // W
        ++c.p;
      }
      if (!name(c, &s.name, &s.length)) return false;
      out->push_back(s);
    } else if (*c.p == 0xe7) {
      ++c.p;
      if (!number(c, &index)) return false;
      for (int i = 0; i < 2 && c.p < c.end && *c.p <= 0x88; ++i)
        if (!number(c, &v)) return false;
    } else if (c.end - c.p >= 2 && c.p[0] == 0xe2 && (c.p[1] == 0xd3 || c.p[1] == 0xcc)) {
      bool size = c.p[1] == 0xd3;
      c.p += 2;
      if (!number(c, &index) || !number(c, &v)) return false;
      auto it = std::find_if(out->begin(), out->end(), [index](const Section_info& s) { return s.index == index; });
      if (it == out->end()) return false;
      (size ? it->size : it->address) = v;
    } else {
      return false;
    }
  }
  return true;
}

bool read_ieee(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  Cursor c{in->data, in->data + in->size};
  const char* s;
  size_t n;
  uint64_t v;
  // MB: processor and module names; AD: bits per unit, units per address
  // and an optional byte order.
  if (c.p >= c.end || *c.p++ != 0xe0 || !name(c, &s, &n) || !name(c, &s, &n)) return fail_format();
  if (c.p >= c.end || *c.p++ != 0xec || !number(c, &v) || !number(c, &v)) return fail_format();
  if (c.p < c.end && (*c.p == 0xcc || *c.p == 0xcd)) ++c.p;
  // The header part's ASW records: where each part starts.
  uint64_t parts[8] = {};
  while (c.end - c.p >= 2 && c.p[0] == 0xe2 && c.p[1] == 0xd7) {
    c.p += 2;
    uint64_t which, offset;
    if (!number(c, &which) || !number(c, &offset) || which > 7) return fail_format();
    if (offset > in->size) {
      ozmo_set_error(ozmo_error_file_truncated);
      return false;
    }
    parts[which] = offset;
  }
  // A part ends where the next one after it starts.
  auto part_end = [&](uint64_t start) {
    uint64_t end = in->size;
    for (uint64_t p : parts)
      if (p > start && p < end) end = p;
    return end;
  };
  std::vector<Section_info> sections;
  if (parts[2] && !read_section_part(Cursor{in->data + parts[2], in->data + part_end(parts[2])}, &sections))
    return fail_format();
  uint64_t next_index = 0;
  for (const Section_info& si : sections) {
    uint32_t flags = OZMO_SEC_ALLOC | OZMO_SEC_LOAD;
    if (si.code) flags |= OZMO_SEC_CODE | OZMO_SEC_READONLY;
    else if (si.data) flags |= OZMO_SEC_DATA;
    ozmo_section* sec = new_section(ofile, pool_strdup(ofile, si.name, si.length), flags);
    // The module's own section numbers, which expressions refer to.
    sec->index = unsigned(si.index);
    sec->vma = sec->lma = si.address;
    sec->size = si.size;
    next_index = std::max(next_index, si.index + 1);
  }
  if (parts[4]) {
    ozmo_section* debug = new_section(ofile, ".debug", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_DEBUGGING);
    debug->index = unsigned(next_index);
    debug->filepos = parts[4];
    debug->size = debug->raw_size = part_end(parts[4]) - parts[4];
  }
  ofile->arch_info = ozmo_lookup_arch(ozmo_arch_unknown, 0);
  ofile->flags |= HAS_RELOC;
  return true;
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* ieee_object_p(ozmo* ofile) { return read_ieee(ofile) ? &ieee_target : nullptr; }

long ieee_get_symtab_upper_bound(ozmo*) { return long(sizeof(ozmo_symbol*)); }

long ieee_canonicalize_symtab(ozmo*, ozmo_symbol** location) {
  location[0] = nullptr;
  return 0;
}

}  // namespace ozmo_impl
