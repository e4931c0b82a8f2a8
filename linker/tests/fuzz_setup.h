// What the linker's in-process fuzz targets set up once: a diagnostics
// object, the options of a plain link, and the ARM back end as the target.
#ifndef VELMOR_LINKER_TESTS_FUZZ_SETUP_H
#define VELMOR_LINKER_TESTS_FUZZ_SETUP_H

#include "cmdline.h"
#include "diagnostics.h"
#include "parameters.h"
#include "target_select.h"

namespace vantor {

// Once per process; the name prefixes the messages.  The script settings
// of the link are returned for the layouts the target builds.
inline Script_settings* set_up_fuzz_link(const char* name) {
  linker_program_name = name;
  static Diagnostics diagnostics(name);
  params_set_errors(&diagnostics);
  static Argv_processor command_line;
  const char* args[] = {"-o", "/dev/null/out", "x.o"};
  command_line.process(3, args);
  params_set_options(&command_line.options());
  params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
  return &command_line.script_settings();
}

}  // namespace vantor

#endif
