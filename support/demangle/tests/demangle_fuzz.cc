// Fuzz target over the demangler's entry points: the first byte chooses
// options, the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"

namespace {

// Feeds one input through the front end and through the Itanium, Java, D, Ada, Rust and legacy
// entry points, freeing the strings they return. The callbacks report to sink, which adds up
// lengths and reads text[len], so each chunk must be readable one byte past its length.
void sink(const char* text, size_t len, void* data) {
  *static_cast<size_t*>(data) += len + (text[len] == 0 ? 0 : 1);
}

const int32_t styles[] = {dem_style_auto,  dem_style_ovek, dem_style_lucid,   dem_style_arm,
                          dem_style_hp,    dem_style_edg,  dem_style_ovek_v3, dem_style_java,
                          dem_style_adrix, dem_style_dlang, dem_style_rust,   0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t sel = data[0];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* s = name.c_str();  // stops at the first NUL, as callers' strings do
  int32_t opts = sel & 0x7f;
  // Bits 4 to 7 pick the style, and bits 4 to 6 also stay in opts: 0xB1 gives opts 0x31 and entry
  // 11, which is 0. Values 12 to 15 wrap to the first four entries.
  int32_t style = styles[(sel >> 4) % (sizeof styles / sizeof styles[0])];

  free(cplus_demangle(s, opts | style));
  free(itanium_demangle(s, opts));
  size_t n = 0;
  itanium_demangle_callback(s, opts | dem_opt_types, sink, &n);
  itanium_java_demangle_callback(s, sink, &n);
  itanium_ctor_kind(s);
  itanium_dtor_kind(s);
  void* mem = nullptr;
  if (dem_node* t = itanium_demangle_components(s, opts | dem_opt_types, &mem)) {
    size_t allocated;
    free(cplus_demangle_print(opts, t, 30, &allocated));
  }
  free(mem);
  free(d_name_demangle(s));
  free(ada_name_demangle(s));
  // Unescaping relies on the check having passed and writes in place, hence the copy.
  if (rust_symbol_check(s)) {
    std::string copy = s;
    rust_symbol_unescape(copy.data());
  }
  legacy_demangle_state st{};
  st.options = opts | (style ? style : dem_style_ovek);
  free(legacy_cplus_demangle(&st, s));
  legacy_state_release(&st);
  return 0;
}
