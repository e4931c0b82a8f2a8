// The SECTIONS clause's own state while the layout places sections: shared
// by the matching of input sections and the address walk.
#ifndef VANTOR_SCRIPT_PLACEMENT_H
#define VANTOR_SCRIPT_PLACEMENT_H

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "object.h"
#include "script_sections.h"

namespace vantor {

// What the layout adds to the parsed clause: the element list with its
// orphans, the statement each input section matched, the orphan places.
class Script_placement {
 public:
  struct Element {
    Script_statement* statement;  // null for an orphan
    Output_section* orphan;
    Script_output_section* definition;  // an output section statement's record
  };
  struct Pair_hash {
    size_t operator()(const std::pair<const Relobj*, unsigned>& p) const {
      return std::hash<const void*>()(p.first) * 31 + p.second;
    }
  };
  std::list<Element> elements;
  // How many of the clause's statements the element list holds.
  size_t statements_seen = 0;
  // Every input statement, numbered from 1 in script order.
  std::vector<const Script_statement*> input_statements;
  // The statement (its number) and pattern each input section matched, by
  // object and section index; and the names of the few that are sorted or
  // may be matched again.
  static constexpr unsigned bin_bits = 10;
  std::unordered_map<const Relobj*, std::vector<uint32_t>> matches;
  const Relobj* last_object = nullptr;
  std::vector<uint32_t>* last_matches = nullptr;
  std::unordered_map<std::pair<const Relobj*, unsigned>, std::string, Pair_hash> names;
  bool needs_names = false;
  bool orphans_placed = false;
  bool constraints_settled = false;
  bool segments_created = false;
  // Orphan places: 0 text .. 10 debugging.
  struct Place {
    const char* name;
    bool has_location = false;
    std::list<Element>::iterator location;
  };
  Place places[11] = {{".text"},   {".rodata"}, {".data"}, {nullptr}, {nullptr}, {".bss"},
                      {nullptr},   {nullptr},   {".interp"}, {nullptr}, {nullptr}};
  bool table_made = false;
  // Told once for the link, not once per layout pass.
  std::set<std::pair<const void*, const void*>> overflows_told;
  bool headers_outside_told = false;
  // Whether a layout pass has made the segments, and told their errors.
  bool segment_errors_told = false;
  std::list<Element>::iterator last_place;

  void record(Relobj* object, unsigned shndx, const Script_statement* s, int bin) {
    if (object != last_object) {
      last_object = object;
      last_matches = &matches[object];
      if (last_matches->size() < object->shnum()) last_matches->resize(object->shnum());
    }
    if (shndx >= last_matches->size()) last_matches->resize(shndx + 1);
    uint32_t b = static_cast<uint32_t>(std::min(bin, (1 << bin_bits) - 1));
    (*last_matches)[shndx] = (s->statement_number << bin_bits) | b;
  }
  // Each output section's place in the element list.
  std::unordered_map<const Output_section*, size_t> section_positions() const {
    std::unordered_map<const Output_section*, size_t> position;
    size_t index = 0;
    for (const Element& e : elements) {
      const Output_section* os = e.definition != nullptr ? e.definition->output : e.orphan;
      if (os != nullptr) position.emplace(os, index);
      ++index;
    }
    return position;
  }
  // 0 when the section matched no statement.  Sections of one object
  // mostly come one after the other.
  uint32_t lookup(const Relobj* object, unsigned shndx) {
    if (object != looked_up_object) {
      auto m = matches.find(object);
      looked_up_object = object;
      looked_up = m == matches.end() ? nullptr : &m->second;
    }
    if (looked_up == nullptr || shndx >= looked_up->size()) return 0;
    return (*looked_up)[shndx];
  }
  const Relobj* looked_up_object = nullptr;
  const std::vector<uint32_t>* looked_up = nullptr;
  // The output section definitions in script order, "/DISCARD/" marked.
  struct Definition {
    Script_output_section* definition;
    bool discard;
  };
  std::vector<Definition> definitions;
  const std::string* name_of(const Relobj* object, unsigned shndx) const {
    auto n = names.find(std::make_pair(object, shndx));
    return n == names.end() ? nullptr : &n->second;
  }
};

}  // namespace vantor

#endif
