// Registers the options of a command line once per test process, as
// main does, so that locks and queues can be made.
#ifndef VANTOR_TESTS_TEST_OPTIONS_H
#define VANTOR_TESTS_TEST_OPTIONS_H

#include "cmdline.h"
#include "diagnostics.h"
#include "parameters.h"

namespace vantor {

inline void register_test_options(int argc, const char* const* argv) {
  static bool done = false;
  if (done) return;
  done = true;
  static Diagnostics diagnostics("vantor_test");
  params_set_errors(&diagnostics);
  static Argv_processor command_line;
  command_line.process(argc, argv);
  params_set_options(&command_line.options());
}

}  // namespace vantor

#endif
