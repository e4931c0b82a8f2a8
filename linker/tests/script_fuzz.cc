// Arbitrary script text: the first byte picks a linker script, a version
// script, a --defsym text or a dynamic list.  Parsing, building the version
// tables, looking names up and evaluating what parsed must never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "expression.h"
#include "layout.h"
#include "script.h"
#include "script_driver.h"
#include "script_grammar.hh"
#include "symbols.h"
#include "test_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor;
  static bool ready = [] {
    static const char* const argv[] = {"x.o"};
    register_test_options(1, argv);
    parameters_force_valid_target();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static const int starts[] = {PARSING_LINKER_SCRIPT, PARSING_VERSION_SCRIPT, PARSING_DEFSYM,
                               PARSING_DYNAMIC_LIST};
  static const int modes[] = {MODE_SCRIPT, MODE_VERSION, MODE_EXPRESSION, MODE_DYNAMIC_LIST};
  int kind = data[0] % 4;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Script_settings settings;
  {
    Script_parse_context c("fuzz", text.c_str(), text.size(), modes[kind], starts[kind]);
    c.settings = &settings;
    parse_script(&c);
  }
  Version_script_rules& rules = settings.version_script_rules();
  rules.ensure_lookup_tables();
  std::string version;
  bool global;
  for (const char* name : {"foo", "_ZN2ns1fEv", "bar"}) rules.get_symbol_version(name, &version, &global);
  Global_symbol_table symtab;
  Output_layout layout(&settings);
  for (const auto& a : settings.assignments()) {
    a->value->eval_without_dot(&symtab, &layout, true);
    a->value->to_string();
  }
  return 0;
}
