// IEEE-695 records built byte by byte in the encoding of the format, for
// the tests' fixtures.
#ifndef VELMOR_UTILS_DEBUG_TESTS_IEEE_RECORDS_H
#define VELMOR_UTILS_DEBUG_TESTS_IEEE_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace ieee_test {

// Calls chain on a growing byte vector: each appends to b and returns the same object, so call
// order is the byte order of the result. The record helpers are built from byte, num and name, and
// ieee_module wraps finished debugging bytes in an object module whose header holds offsets to its
// parts.
struct Rec {
  std::vector<unsigned char> b;
  Rec& byte(unsigned v) {
    b.push_back((unsigned char)v);
    return *this;
  }
  // Values below 0x80 are their own byte; larger ones get 0x80 plus a byte count, then the bytes
  // high first, so 0x1004 becomes 82 10 04.
  Rec& num(uint32_t v) {
    if (v < 0x80) return byte(v);
    unsigned n = v > 0xffffff ? 4 : v > 0xffff ? 3 : v > 0xff ? 2 : 1;
    byte(0x80 + n);
    for (unsigned i = n; i-- > 0;) byte((v >> (8 * i)) & 0xff);
    return *this;
  }
  Rec& name(const std::string& s) {
    // The length takes one byte in both forms, so a name can have at most 255 characters.
    if (s.size() < 0x80) byte(unsigned(s.size()));
    else byte(0xde).byte(unsigned(s.size()));
    for (char c : s) byte((unsigned char)c);
    return *this;
  }
  Rec& bb(unsigned kind, const std::string& n) { return byte(0xf8).byte(kind).num(0).name(n); }
  // Writes no end address; for blocks that need one the caller chains num after it.
  Rec& be() { return byte(0xf9); }
  Rec& nn(uint32_t index, const std::string& n) { return byte(0xf0).num(index).name(n); }
  Rec& ty(uint32_t type, uint32_t var, char code) { return byte(0xf2).num(type).byte(0xce).num(var).num(code); }
  Rec& atn(uint32_t var, uint32_t type, uint32_t code) { return byte(0xf1).byte(0xce).num(var).num(type).num(code); }
  Rec& asn(uint32_t var, uint32_t value) { return byte(0xe2).byte(0xce).num(var).num(value); }
  Rec& atn65(uint32_t var, const std::string& n) { return byte(0xf1).byte(0xce).num(var).num(0).num(65).name(n); }
  // Always five bytes, even for small values, so a record's size doesn't depend on the offset in
  // it.
  Rec& num4(uint32_t v) { return byte(0x84).byte(v >> 24).byte((v >> 16) & 0xff).byte((v >> 8) & 0xff).byte(v & 0xff); }
};

struct Module_section {
  unsigned index;
  std::string name;
  bool code;
  uint32_t address, size;
};

// An object module: header, the sections' part and the debugging part
// holding the given records, then the module end.
inline std::string ieee_module(const std::vector<Module_section>& sections, const std::vector<unsigned char>& debug) {
  Rec part;
  for (const Module_section& s : sections) {
    part.byte(0xe6).num(s.index).byte(0xc1).byte(s.code ? 0xc3 : 0xd7).name(s.name);  // A, then C or W
    part.byte(0xe2).byte(0xd3).num(s.index).num(s.size);
    part.byte(0xe2).byte(0xcc).num(s.index).num(s.address);
  }
  Rec head;
  head.byte(0xe0).name("ARM").name("m").byte(0xec).num(8).num(4).byte(0xcc);
  // Counts the three offset records below before they exist: three bytes plus num4's five each.
  size_t header_size = head.b.size() + 3 * 8;
  uint32_t section_part = uint32_t(header_size), debug_part = uint32_t(header_size + part.b.size());
  head.byte(0xe2).byte(0xd7).num(2).num4(section_part);
  head.byte(0xe2).byte(0xd7).num(4).num4(debug_part);
  // Offset of the end byte 0xe1, just past the debugging part.
  head.byte(0xe2).byte(0xd7).num(7).num4(uint32_t(debug_part + debug.size()));
  std::string out(head.b.begin(), head.b.end());
  out.append(part.b.begin(), part.b.end());
  out.append(debug.begin(), debug.end());
  out += char(0xe1);
  return out;
}

}  // namespace ieee_test

#endif
