// A personality's rewritten command line: records copied from the decoded
// one, records the hook adds, and the swap into the driver's array.
#ifndef VELMOR_DRIVER_CORE_OPTION_LINE_H
#define VELMOR_DRIVER_CORE_OPTION_LINE_H

#include <vector>

#include "options/opts.h"

struct option_line {
  std::vector<decoded_option> records;
  void add(const decoded_option& d) { records.push_back(d); }
  // A record made as the driver makes its own: value 1, the driver's mask.
  void generate(uint32_t index, const char* argument);
  // The new array replaces the old one, which stays valid.
  void install(decoded_option** opts, unsigned* count) const;
};

#endif
