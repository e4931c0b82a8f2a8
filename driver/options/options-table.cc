// The option table, derived from the option rows when the program is
// compiled: indices of alias targets, the cancellation rings, the text
// lengths and the shorter joined prefixes.
#include <array>
#include <string_view>

#include "options/opts.h"

namespace {

// Made while the program is compiled: a row out of order, or an alias or
// ring naming no row, stops the compilation.
constexpr uint32_t index_of(const char* text) {
  std::string_view want = text;
  size_t lo = 0, hi = option_count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    std::string_view t = option_specs[mid].text;
    if (t == want) return static_cast<uint32_t>(mid);
    if (t < want)
      lo = mid + 1;
    else
      hi = mid;
  }
  throw "an option row names no row";
}

constexpr std::array<option_descriptor, option_count> build_table() {
  std::array<option_descriptor, option_count> t{};
  for (size_t i = 0; i < option_count; ++i) {
    const option_spec& s = option_specs[i];
    if (i > 0 && !(std::string_view(option_specs[i - 1].text) < std::string_view(s.text)))
      throw "the option rows are not in order";
    option_descriptor& d = t[i];
    d.option_text = s.text;
    d.help_text = nullptr;
    d.missing_argument_message = s.missing_message;
    d.warning_message = s.warning_message;
    d.alias_argument = s.alias_argument;
    d.negative_alias_argument = s.negative_alias_argument;
    d.alias_of = s.alias_of ? static_cast<uint16_t>(index_of(s.alias_of))
                              : static_cast<uint16_t>(option_none);
    d.text_length = static_cast<uint8_t>(std::string_view(s.text).size() - 1);
    d.negative_index = s.ring_next == nullptr ? -1
                       : *s.ring_next == 0    ? static_cast<int32_t>(i)
                                              : static_cast<int32_t>(index_of(s.ring_next));
    d.class_flags = s.classes;
    d.attribute_bits = s.attributes;
    d.variable_offset = s.var;
    d.enum_index = s.enum_index < 0 ? 0 : static_cast<uint16_t>(s.enum_index);
    d.variable_type = s.type;
    d.variable_value = s.value;
  }
  // The longest other joined option whose text is a proper prefix: in
  // byte order the joined rows that prefix a row form a chain, kept here
  // as a stack.
  uint16_t joined_prefixes[option_count] = {};
  size_t depth = 0;
  for (size_t i = 0; i < option_count; ++i) {
    std::string_view me = t[i].option_text;
    while (depth) {
      std::string_view p = t[joined_prefixes[depth - 1]].option_text;
      if (p.size() < me.size() && me.substr(0, p.size()) == p) break;
      --depth;
    }
    t[i].shorter_prefix = depth ? joined_prefixes[depth - 1] : static_cast<uint16_t>(option_none);
    if (t[i].class_flags & CL_JOINED) joined_prefixes[depth++] = static_cast<uint16_t>(i);
  }
  return t;
}

constexpr std::array<option_descriptor, option_count> built = build_table();

}  // namespace

const option_descriptor* const option_table = built.data();

const char* const language_names[language_count] = {
    "Ada", "AdaSCIL", "AdaWhy", "BRIG", "C", "C++", "Fortran", "Go", "LTO", "ObjC", "ObjC++",
};
