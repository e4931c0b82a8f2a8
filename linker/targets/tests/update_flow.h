// An incremental update run by the linker itself, or by the test linker
// to its end (its "flow": no observer, the link's phases as the linker
// runs them), for the tests that check an update both ways.
// VANTOR_INPUT_DUMP names the test linker.
#ifndef VANTOR_TARGETS_TESTS_UPDATE_FLOW_H
#define VANTOR_TARGETS_TESTS_UPDATE_FLOW_H

#include <string>
#include <vector>

#include "harness/harness.h"

inline harness::Run_result run_update(const std::vector<std::string>& args, bool through_phases) {
  if (!through_phases) return harness::run(args);
  std::vector<std::string> flow = args;
  flow[0] = VANTOR_INPUT_DUMP;
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "flow";
  return harness::run(flow, opts);
}

#endif
