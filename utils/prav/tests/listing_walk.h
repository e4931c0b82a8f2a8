// prav -d back through kesh: each listing becomes assembly text with a
// label at every printed address and at every printed target, and kesh must
// assemble it back to the very bytes of each code section, so that every
// instruction's text and every branch target is right.  The ARM, Thumb and
// data regions come from the object's own mapping symbols, read here, and
// each printed line must be in its region's form.
#ifndef VELMOR_PRAV_TESTS_LISTING_WALK_H
#define VELMOR_PRAV_TESTS_LISTING_WALK_H

#include <string>
#include <vector>

#include "harness/harness.h"

struct Walk_totals {
  size_t objects = 0, instructions = 0, data = 0, undefined = 0, mismatched = 0, failed_objects = 0;
  std::string failures;  // the first few, for the report
  size_t failure_count = 0;
  void add(const Walk_totals& o);
};

// One object through prav -d, the assembly text and kesh (scratch names the
// files written, without their extension).
Walk_totals walk_object(const std::string& object, const std::string& scratch);
// Every object through walk_object, on up to eight threads.
Walk_totals walk_all(const std::vector<std::string>& objects, const harness::Temp_dir& dir);
// No failure, nothing undefined (or at most so many lines), nothing
// reassembled otherwise; the counts printed under the name.
void expect_clean(const Walk_totals& t, const std::string& what, size_t undefined_allowed = 0);
// The regular files of a folder (with an extension, those of it only).
std::vector<std::string> files_in(const std::string& folder, const std::string& extension = "");

#endif
