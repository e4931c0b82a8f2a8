// S-records: lines of "S", a record type, a count of the bytes that follow,
// the address, the data and a checksum, all in hexadecimal.  Written: an
// S0 header naming the file, the loadable sections' bytes in data records
// of _ozmo_srec_len bytes (S1, S2 or S3 by the widest address, S3 alone
// with _ozmo_srec_forceS3) and the start address in the matching S9, S8 or
// S7 record.  Read: each run of data at consecutive addresses is a section
// ".sec1", ".sec2", ...; the start record gives the start address.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

using namespace ozmo_impl;

namespace {

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Address bytes of each record type (-1: no such type).
int address_bytes(int type) {
  static const int bytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
  return type >= 0 && type <= 9 ? bytes[type] : -1;
}

struct Run {
  uint64_t address;
  std::vector<unsigned char> bytes;
};

// The records of the file into runs and the start address; false with the
// error set for anything that is not a well-formed record.
bool read_records(const unsigned char* p, const unsigned char* end, std::vector<Run>* runs, uint64_t* start,
                  bool* has_start) {
  bool any = false;
  std::vector<unsigned char> rec;
  while (p < end) {
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    const unsigned char* line_end = static_cast<const unsigned char*>(memchr(p, '\n', size_t(end - p)));
    if (!line_end) line_end = end;
    const unsigned char* e = line_end;
    if (e > p && e[-1] == '\r') --e;
    if (e - p < 4 || p[0] != 'S' || (e - p) % 2 != 0) return false;
    int type = hex_digit(p[1]);
    if (type < 0 || address_bytes(type) < 0 || p[1] > '9') return false;
    rec.clear();
    for (const unsigned char* q = p + 2; q < e; q += 2) {
      int hi = hex_digit(q[0]), lo = hex_digit(q[1]);
      if (hi < 0 || lo < 0) return false;
      rec.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    // The count covers the address, the data and the checksum; the
    // checksum makes the sum of the count and every byte after it 0xff.
    size_t n = rec[0];
    int ab = address_bytes(type);
    if (n + 1 != rec.size() || n < size_t(ab) + 1) return false;
    unsigned sum = 0;
    for (unsigned char b : rec) sum += b;
    if ((sum & 0xff) != 0xff) return false;
    uint64_t address = 0;
    for (int i = 0; i < ab; ++i) address = address << 8 | rec[1 + size_t(i)];
    const unsigned char* data = rec.data() + 1 + ab;
    size_t data_size = n - size_t(ab) - 1;
    if (!any && type != 0 && (type < 1 || type > 3)) return false;  // a file begins with a header or data
    any = true;
    if (type >= 1 && type <= 3) {
      if (runs->empty() || runs->back().address + runs->back().bytes.size() != address)
        runs->push_back(Run{address, {}});
      runs->back().bytes.insert(runs->back().bytes.end(), data, data + data_size);
    } else if (type >= 7) {
      *start = address;
      *has_start = true;
    }
    p = line_end;
  }
  return any;
}

void put_hex(std::vector<unsigned char>* out, unsigned b) {
  static const char digits[] = "0123456789ABCDEF";
  out->push_back(static_cast<unsigned char>(digits[b >> 4 & 0xf]));
  out->push_back(static_cast<unsigned char>(digits[b & 0xf]));
}

void put_record(std::vector<unsigned char>* out, int type, uint64_t address, const unsigned char* data, size_t n) {
  int ab = address_bytes(type);
  unsigned count = static_cast<unsigned>(ab + 1 + int(n));
  out->push_back('S');
  out->push_back(static_cast<unsigned char>('0' + type));
  put_hex(out, count);
  unsigned sum = count;
  for (int i = ab - 1; i >= 0; --i) {
    unsigned b = static_cast<unsigned>(address >> (8 * i)) & 0xff;
    put_hex(out, b);
    sum += b;
  }
  for (size_t i = 0; i < n; ++i) {
    put_hex(out, data[i]);
    sum += data[i];
  }
  put_hex(out, ~sum & 0xff);
  out->push_back('\n');
}

}  // namespace

namespace ozmo_impl {

const ozmo_target* srec_object_p(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  std::vector<Run> runs;
  uint64_t start = 0;
  bool has_start = false;
  if (in->size < 4 || in->data[0] != 'S' || !read_records(in->data, in->data + in->size, &runs, &start, &has_start)) {
    ozmo_set_error(ozmo_error_wrong_format);
    return nullptr;
  }
  unsigned n = 0;
  for (const Run& r : runs) {
    char name[32];
    snprintf(name, sizeof name, ".sec%u", ++n);
    ozmo_section* sec = new_section(ofile, pool_strdup(ofile, name, strlen(name)),
                                    OZMO_SEC_HAS_CONTENTS | OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_DATA);
    sec->vma = sec->lma = r.address;
    sec->size = r.bytes.size();
    sec->contents = static_cast<unsigned char*>(pool_alloc(ofile, r.bytes.size()));
    memcpy(sec->contents, r.bytes.data(), r.bytes.size());
    sec->flags |= OZMO_SEC_IN_MEMORY;
  }
  if (has_start) ofile->start_address = start;
  return &srec_target;
}

bool srec_write_object(ozmo* ofile) {
  std::vector<ozmo_section*> list = loaded_image_sections(ofile);
  uint64_t top = ofile->start_address;
  for (ozmo_section* s : list) top = std::max(top, s->lma + s->size - 1);
  if (top > 0xffffffffu) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  int type = _ozmo_srec_forceS3 || top > 0xffffff ? 3 : top > 0xffff ? 2 : 1;
  // A record's count byte covers the address, the data and the checksum.
  size_t most = size_t(255 - address_bytes(type) - 1);
  size_t len = std::min<size_t>(std::max<unsigned>(_ozmo_srec_len, 1u), most);
  std::vector<unsigned char>& out = ofile->in->out;
  out.clear();
  const char* name = ofile->filename ? ofile->filename : "";
  put_record(&out, 0, 0, reinterpret_cast<const unsigned char*>(name), std::min<size_t>(strlen(name), 252));
  for (ozmo_section* s : list) {
    const unsigned char* bytes = section_bytes_to_write(s);
    for (uint64_t at = 0; at < s->size; at += len)
      put_record(&out, type, s->lma + at, bytes + at, static_cast<size_t>(std::min<uint64_t>(len, s->size - at)));
  }
  put_record(&out, 10 - type, ofile->start_address, nullptr, 0);
  return true;
}

}  // namespace ozmo_impl
