// Reduced debug sections (--strip-debug-non-line): ".debug_info" keeps one
// entry per unit, its compile-unit entry without children, and
// ".debug_abbrev" the abbreviations those entries use.  Both are built in
// a buffer like compressed sections and reduced once every input section
// in them is relocated; a section that cannot be reduced is written as it
// is.
#ifndef VANTOR_REDUCED_DEBUG_H
#define VANTOR_REDUCED_DEBUG_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compressed.h"
#include "threads.h"

namespace vantor {

class Output_reduced_debug_info_section;

class Output_reduced_debug_abbrev_section : public Output_compressed_section {
 public:
  Output_reduced_debug_abbrev_section(const char* name, uint32_t type, uint64_t flags)
      : Output_compressed_section(name, type, flags, Compression_form::gabi) {}
  // Reduces the buffer, once.
  void compress() override;
  // The new code of abbreviation `code` of the table at `table_offset`,
  // and where its attribute list lies in the reduced table; false when the
  // reduction failed or the abbreviation was not kept.
  bool get_new_abbrev(uint64_t table_offset, uint64_t* code, const unsigned char** attrs,
                      const unsigned char** attrs_end);
  // Attributes some units leave out: for each use of a new code with the
  // flags of its attributes to leave out (one per attribute, in order),
  // the table is made again with one abbreviation per code and set of
  // flags used, in the order of the codes, and the result gives the code
  // of each.
  using Abbrev_use = std::pair<uint64_t, std::vector<bool>>;
  std::map<Abbrev_use, uint64_t> renumber(const std::vector<Abbrev_use>& uses);
  bool failed() const { return failed_; }
  // The .debug_info reduced against this table: both are reduced or
  // neither.
  void set_info_section(Output_reduced_debug_info_section* info) { info_ = info; }

 private:
  void reduce();

  Output_reduced_debug_info_section* info_ = nullptr;
  Run_once once_;
  // (table offset, old code) -> (new code, where its attributes start).
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> abbrevs_;
  // Where each new code's attributes start.
  std::map<uint64_t, uint64_t> attrs_of_;
  bool failed_ = false;
};

class Output_reduced_debug_info_section : public Output_compressed_section {
 public:
  Output_reduced_debug_info_section(const char* name, uint32_t type, uint64_t flags)
      : Output_compressed_section(name, type, flags, Compression_form::gabi) {}
  void set_abbrev_section(Output_reduced_debug_abbrev_section* abbrev) { abbrev_ = abbrev; }
  // Waits for the abbreviation table's reduction, which reduces this too.
  void compress() override;
  // Reduces against the abbreviation table's new codes; false, after a
  // warning, when some unit cannot be reduced.
  bool reduce();

 private:
  Output_reduced_debug_abbrev_section* abbrev_ = nullptr;
};

// The reduced section of that name, or null when it is not reduced.
Output_section* make_reduced_debug_section(const std::string& name, uint32_t type,
                                           uint64_t flags);

// Links each reduced ".debug_info" to the reduced ".debug_abbrev" among
// the output sections.
void link_reduced_debug_sections(const std::vector<Output_section*>& sections);

}  // namespace vantor

#endif
