// A personality's rewritten command line.
#include "core/option-line.h"

#include <cstring>

#include "support/alloc.h"

// Builds a replacement option array by generating records into a vector and copying them out.
void option_line::generate(uint32_t index, const char* argument) {
  decoded_option d;
  generate_option(index, argument, 1, CL_DRIVER, &d);
  records.push_back(d);
}

void option_line::install(decoded_option** opts, unsigned* count) const {
  decoded_option* nv = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * records.size()));
  // A byte copy, so argument strings stay shared with the records.
  memcpy(nv, records.data(), sizeof(decoded_option) * records.size());
  *opts = nv;
  *count = static_cast<unsigned>(records.size());
}
