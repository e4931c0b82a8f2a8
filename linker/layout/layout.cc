// The output layout: output sections, segments, addresses and offsets, and
// the writing of the output.  Here the output values of symbols and the
// layout's construction; the output sections and their sorting are in
// layout_sections.cc, the segments, notes and relaxation passes in
// layout_segments.cc, the symbol tables in layout_symtab.cc, the final
// addresses, the map and the writing in layout_finalize.cc.
#include "layout.h"

#include <errno.h>
#include <fnmatch.h>

#include <cstring>
#include <fstream>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"
#include "reloc.h"
#include "target.h"
#include "versions.h"

namespace vantor {

// ---------------------------------------------------------------- symbols

uint64_t symbol_output_value(const Global_symbol* symbol) {
  if (parameters->target().get_size() == 32)
    return static_cast<const Sized_global_symbol<32>*>(symbol)->value();
  return static_cast<const Sized_global_symbol<64>*>(symbol)->value();
}

uint64_t symbol_output_size(const Global_symbol* symbol) {
  if (parameters->target().get_size() == 32)
    return static_cast<const Sized_global_symbol<32>*>(symbol)->symsize();
  return static_cast<const Sized_global_symbol<64>*>(symbol)->symsize();
}

std::vector<std::pair<const Global_symbol*, uint64_t>> defined_symbols_in(Relobj* object,
                                                                           unsigned shndx) {
  std::vector<std::pair<const Global_symbol*, uint64_t>> out;
  const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
  if (globals == nullptr) return out;
  for (const Global_symbol* s : *globals) {
    if (s == nullptr || s->origin() != ORIGIN_OBJECT || s->object() != object) continue;
    bool ordinary;
    if (s->shndx(&ordinary) != shndx || !ordinary || shndx == 0) continue;
    out.emplace_back(s, symbol_output_value(s));
  }
  return out;
}

// ---------------------------------------------------------------- layout

Output_layout::Output_layout(Script_settings* settings) : script_settings_(settings) {
  if (parameters->options_valid() && parameters->options().section_ordering_file() != nullptr)
    load_section_ordering_file(parameters->options().section_ordering_file());
}

void Output_layout::load_section_ordering_file(const char* file) {
  std::ifstream in(file);
  if (!in) link_fatal(_("unable to open --section-ordering-file file %s: %s"), file, strerror(errno));
  std::string line;
  unsigned index = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    section_order_[line] = ++index;
    if (line.find_first_of("?*[") != std::string::npos) section_order_globs_.push_back(line);
  }
  section_ordering_specified_ = true;
}

unsigned Output_layout::find_section_order_index(const std::string& name) const {
  auto p = section_order_.find(name);
  if (p != section_order_.end()) return p->second;
  for (const std::string& glob : section_order_globs_) {
    if (fnmatch(glob.c_str(), name.c_str(), FNM_NOESCAPE) != 0) continue;
    auto q = section_order_.find(glob);
    if (q == section_order_.end())
      report_internal_error(__FILE__, __LINE__, "find_section_order_index");
    return q->second;
  }
  return 0;
}
Output_layout::~Output_layout() = default;

}  // namespace vantor
