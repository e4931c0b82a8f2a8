// IEEE-695 records built byte by byte in the encoding of the format, for
// the tests' fixtures.
#ifndef VELMOR_UTILS_DEBUG_TESTS_IEEE_RECORDS_H
#define VELMOR_UTILS_DEBUG_TESTS_IEEE_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace ieee_test {

struct Rec {
  std::vector<unsigned char> b;
  Rec& byte(unsigned v) {
    b.push_back((unsigned char)v);
    return *this;
  }
  Rec& num(uint32_t v) {
    if (v < 0x80) return byte(v);
    unsigned n = v > 0xffffff ? 4 : v > 0xffff ? 3 : v > 0xff ? 2 : 1;
    byte(0x80 + n);
    for (unsigned i = n; i-- > 0;) byte((v >> (8 * i)) & 0xff);
    return *this;
  }
  Rec& name(const std::string& s) {
    if (s.size() < 0x80) byte(unsigned(s.size()));
    else byte(0xde).byte(unsigned(s.size()));
    for (char c : s) byte((unsigned char)c);
    return *this;
  }
  Rec& bb(unsigned kind, const std::string& n) { return byte(0xf8).byte(kind).num(0).name(n); }
  Rec& be() { return byte(0xf9); }
  Rec& nn(uint32_t index, const std::string& n) { return byte(0xf0).num(index).name(n); }
  Rec& ty(uint32_t type, uint32_t var, char code) { return byte(0xf2).num(type).byte(0xce).num(var).num(code); }
  Rec& atn(uint32_t var, uint32_t type, uint32_t code) { return byte(0xf1).byte(0xce).num(var).num(type).num(code); }
  Rec& asn(uint32_t var, uint32_t value) { return byte(0xe2).byte(0xce).num(var).num(value); }
  Rec& atn65(uint32_t var, const std::string& n) { return byte(0xf1).byte(0xce).num(var).num(0).num(65).name(n); }
  Rec& num4(uint32_t v) { return byte(0x84).byte(v >> 24).byte((v >> 16) & 0xff).byte((v >> 8) & 0xff).byte(v & 0xff); }
};

struct Module_section {
  unsigned index;
  std::string name;
  bool code;
  uint32_t address, size;
};

// The parts of an object module after its sections' part; an empty one
// is left out.
struct Module_parts {
  std::vector<unsigned char> external, debug, data, trailer;
};

// An object module: header, the sections' part, the given parts in their
// order, then the module end.
inline std::string ieee_module(const std::vector<Module_section>& sections, const Module_parts& parts) {
  Rec part;
  for (const Module_section& s : sections) {
    part.byte(0xe6).num(s.index).byte(0xc1).byte(s.code ? 0xc3 : 0xd7).name(s.name);  // A, then C or W
    part.byte(0xe2).byte(0xd3).num(s.index).num(s.size);
    part.byte(0xe2).byte(0xcc).num(s.index).num(s.address);
  }
  const std::vector<unsigned char>* rest[] = {&parts.external, &parts.debug, &parts.data, &parts.trailer};
  unsigned count = 2;  // the sections' part and the module end
  for (const auto* r : rest) count += !r->empty();
  Rec head;
  head.byte(0xe0).name("ARM").name("m").byte(0xec).num(8).num(4).byte(0xcc);
  uint32_t at = uint32_t(head.b.size() + count * 8);
  head.byte(0xe2).byte(0xd7).num(2).num4(at);
  at += uint32_t(part.b.size());
  std::string body(part.b.begin(), part.b.end());
  for (unsigned i = 0; i < 4; ++i) {
    if (rest[i]->empty()) continue;
    head.byte(0xe2).byte(0xd7).num(3 + i).num4(at);
    at += uint32_t(rest[i]->size());
    body.append(rest[i]->begin(), rest[i]->end());
  }
  head.byte(0xe2).byte(0xd7).num(7).num4(at);
  return std::string(head.b.begin(), head.b.end()) + body + char(0xe1);
}

// A module of sections and debugging records only.
inline std::string ieee_module(const std::vector<Module_section>& sections, const std::vector<unsigned char>& debug) {
  return ieee_module(sections, Module_parts{{}, debug, {}, {}});
}

}  // namespace ieee_test

#endif
