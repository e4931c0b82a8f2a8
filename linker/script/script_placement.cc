// Placing sections by a script's SECTIONS clause: which output section
// each input section goes to, the orphans, the address walk with its
// memory regions, the data statements, and the segments the clause cuts.
#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "diagnostics.h"
#include "expression.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "script.h"
#include "script_placement.h"
#include "script_sections.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// ---------------------------------------------------------------- matching

Script_name_matcher::Script_name_matcher(const std::string& pattern) : pattern_(pattern) {
  // The first special character settles most cases: ".text.*" becomes PREFIX, "*.o" STARS, and
  // ".text.[ab]*" GLOB, because its bracket comes before the asterisk.
  size_t special = pattern.find_first_of("?*[");
  if (special == std::string::npos)
    kind_ = EXACT;
  else if (pattern == "*")
    kind_ = ANY;
  else if (special == pattern.size() - 1 && pattern.back() == '*')
    kind_ = PREFIX;
  else if (pattern.find_first_of("?[") == std::string::npos)
    kind_ = STARS;
  else
    kind_ = GLOB;
  // Done only after the kind is chosen: ".text.*" is kept as ".text.", so matches can compare the
  // whole of pattern_, and pattern() returns the shortened text.
  if (kind_ == PREFIX) pattern_.pop_back();
}

// GLOB ignores length and reads the name up to its terminating null, so the name must be
// terminated. With fnmatch flags of 0 an asterisk also matches slashes, as it does in the other
// kinds.
bool Script_name_matcher::matches(const char* name, size_t length) const {
  switch (kind_) {
    case EXACT: return length == pattern_.size() && memcmp(name, pattern_.data(), length) == 0;
    case ANY: return true;
    case PREFIX:
      return length >= pattern_.size() && memcmp(name, pattern_.data(), pattern_.size()) == 0;
    case STARS: {
      // Only asterisks: the piece before the first is at the start, the
      // one after the last at the end, and the others found in turn.
      const char* p = pattern_.data();
      const char* pend = p + pattern_.size();
      const char* n = name;
      const char* nend = name + length;
      // Never null here, since STARS is chosen only for a pattern that holds an asterisk.
      const char* star = static_cast<const char*>(memchr(p, '*', static_cast<size_t>(pend - p)));
      size_t head = static_cast<size_t>(star - p);
      if (length < head || memcmp(n, p, head) != 0) return false;
      n += head;
      p = star + 1;
      for (;;) {
        const char* next =
            static_cast<const char*>(memchr(p, '*', static_cast<size_t>(pend - p)));
        // The last piece has to fit in what is left of the name, or it would reuse characters
        // already matched: "a*a" rejects "a", as nothing remains after the head.
        if (next == nullptr) {
          size_t tail = static_cast<size_t>(pend - p);
          return static_cast<size_t>(nend - n) >= tail && memcmp(nend - tail, p, tail) == 0;
        }
        std::string_view piece(p, static_cast<size_t>(next - p));
        std::string_view rest(n, static_cast<size_t>(nend - n));
        // Taking the leftmost hit leaves the longest rest for later pieces, so no backtracking is
        // needed. For "*.text*.o" and "x.text.o", ".text" is found at 1, n moves to 6, and the
        // tail ".o" fits exactly.
        size_t at = rest.find(piece);
        if (at == std::string_view::npos) return false;
        n += at + piece.size();
        p = next + 1;
      }
    }
    default: return fnmatch(pattern_.c_str(), name, 0) == 0;
  }
}

Script_input_matcher::Script_input_matcher(const Script_input_section_spec& spec) {
  any_file = spec.file.name.empty() || spec.file.name == "*";
  if (!any_file) file = Script_name_matcher(spec.file.name);
  for (const std::string& e : spec.exclude) exclude.emplace_back(e);
  for (const Script_section_pattern& p : spec.sections) {
    sections.emplace_back(p.name);
    if (p.sort != SCRIPT_SORT_NONE) sorted = true;
  }
  if (spec.file.sort != SCRIPT_SORT_NONE) sorted = true;
}

// A null file passes only when the pattern takes any file, and then the exclusions are not
// consulted. Past the first test f is not null, so strlen can be used.
bool Script_input_matcher::file_matches(const char* f) const {
  if (!any_file) {
    if (f == nullptr || !file.matches(f, strlen(f))) return false;
  } else if (f == nullptr) {
    return true;
  }
  if (exclude.empty()) return true;
  size_t n = strlen(f);
  for (const Script_name_matcher& e : exclude)
    if (e.matches(f, n)) return false;
  return true;
}

// The index returned becomes the bin that output_name_for_input records: for the patterns ".text"
// and ".text.*", ".text.foo" gives 1. A specification without section patterns takes every section
// of a matching file.
int Script_input_matcher::section_matches(const char* f, const char* name, size_t length) const {
  if (!file_matches(f)) return -1;
  if (sections.empty()) return 0;
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].matches(name, length)) return static_cast<int>(i);
  return -1;
}

// Defined here and not in the header because placement_ is a unique_ptr to Script_placement, which
// is only declared there.
Sections_command::Sections_command() = default;

// Deletes the expressions, so each tree may be handed to just one statement, header, region or
// entry. The assignment of a statement is left alone, as the script settings own it.
Sections_command::~Sections_command() {
  auto statements = [](auto& list) {
    for (Script_statement& s : list) {
      delete s.expression;
      delete s.matcher;
    }
  };
  statements(top_);
  for (auto& os : sections_) {
    statements(os->statements);
    delete os->header.address;
    delete os->header.load_address;
    delete os->header.align;
    delete os->header.subalign;
    delete os->trailer.fill;
    delete os->trailer.phdrs;
  }
  for (Script_memory_region& r : regions_) {
    delete r.origin;
    delete r.length;
  }
  for (Script_phdr& p : phdrs_) delete p.info.load_address;
}

Script_placement& Sections_command::placement() {
  // Cheap when nothing was added, since statements_seen then equals the size of top_. Otherwise
  // only new top statements are handled. Input statements are pointed to inside each section's
  // vector, so a section must be complete before it gets here: a later push_back could move them.
  if (placement_ != nullptr && placement_->statements_seen == top_.size()) return *placement_;
  if (placement_ == nullptr) placement_ = std::make_unique<Script_placement>();
  // Statements an input script added after the placement was made (the
  // sections already laid out keep their places) join at the end.
  bool constrained = false;
  for (size_t i = placement_->statements_seen; i < top_.size(); ++i) {
    Script_statement& s = top_[i];
    Script_output_section* d =
        s.kind == Script_statement::OUTPUT_SECTION ? sections_[s.section].get() : nullptr;
    placement_->elements.push_back(Script_placement::Element{&s, nullptr, d});
    if (d == nullptr) continue;
    if (d->header.constraint != 0) constrained = true;
    placement_->definitions.push_back(Script_placement::Definition{d, d->name == "/DISCARD/"});
    // Numbers start at 1 so that 0 can mean no match. If the first section has three input
    // statements they get 1 to 3, and the next section starts at 4.
    d->first_input_number = static_cast<uint32_t>(placement_->input_statements.size()) + 1;
    for (Script_statement& inner : d->statements) {
      if (inner.kind != Script_statement::INPUT_SECTIONS) continue;
      inner.matcher = new Script_input_matcher(inner.input);
      if (inner.input.sections.empty()) d->second_chars.set();
      for (const Script_section_pattern& pattern : inner.input.sections) {
        size_t literal = pattern.name.find_first_of("?*[");
        // A wildcard among the first two characters leaves the second one open, so ".*" sets all
        // bits while ".text*" sets only 't'. A one-character pattern sets bit 0, the value the
        // lookups use for names shorter than two characters.
        if (literal != std::string::npos && literal < 2)
          d->second_chars.set();
        else
          d->second_chars.set(static_cast<unsigned char>(pattern.name[1]));
      }
      placement_->input_statements.push_back(&inner);
      inner.statement_number = static_cast<uint32_t>(placement_->input_statements.size());
      ++d->input_count;
      // Names are stored only if something sorts or a section has a constraint, which saves a
      // string for each input section in other links.
      if (inner.matcher->sorted) placement_->needs_names = true;
    }
  }
  placement_->statements_seen = top_.size();
  if (constrained) placement_->needs_names = true;
  return *placement_;
}

// ---------------------------------------------------------------- input sections

const char* Sections_command::output_name_for_input(Relobj* object, unsigned shndx,
                                                    const char* file, const char* name,
                                                    size_t length, bool match_input_specs,
                                                    Output_section*** slot, bool* noload,
                                                    bool* keep) {
  Script_placement& p = placement();
  *slot = nullptr;
  *noload = false;
  *keep = false;
  unsigned char second = length >= 2 ? static_cast<unsigned char>(name[1]) : 0;
  // Script order decides: the first definition that claims the section ends the search.
  for (const Script_placement::Definition& e : p.definitions) {
    Script_output_section* d = e.definition;
    const Script_statement* matched = nullptr;
    int bin = 0;
    bool discard = e.discard;
    // Without input specs an ordinary definition claims by its own name alone, but "/DISCARD/"
    // still goes through its patterns and can drop the section.
    if (!match_input_specs && !discard) {
      if (d->name.size() != length || memcmp(d->name.data(), name, length) != 0) continue;
    } else {
      if (!d->second_chars[second]) continue;
      for (const Script_statement& s : d->statements) {
        if (s.kind != Script_statement::INPUT_SECTIONS) continue;
        bin = s.matcher->section_matches(file, name, length);
        if (bin >= 0) {
          matched = &s;
          *keep = s.input.keep;
          break;
        }
      }
      if (matched == nullptr) continue;
    }
    // Tested before recording, so a discarded section leaves no entry in matches and its slot
    // stays null.
    if (discard) return nullptr;
    // A claim by name alone has no statement to record, so keeps_input_section later answers false
    // for it.
    if (object != nullptr && matched != nullptr) {
      p.record(object, shndx, matched, bin);
      if (p.needs_names && (matched->matcher->sorted || d->header.constraint != 0))
        p.names.insert_or_assign(std::make_pair(static_cast<const Relobj*>(object), shndx),
                                 std::string(name, length));
    }
    *slot = &d->output;
    *noload = d->header.section_type == 1;
    return d->name.c_str();
  }
  // An orphan.
  if (!match_input_specs) return name;
  const char* handling = parameters->options().orphan_handling();
  if (strcmp(handling, "place") == 0) return name;
  // The copy is cut at length and terminated, as the %s in the messages needs.
  std::string n(name, length);
  if (strcmp(handling, "discard") == 0) return nullptr;
  if (strcmp(handling, "error") == 0) {
    if (file != nullptr)
      link_error(_("unplaced orphan section '%s' from '%s'"), n.c_str(), file);
    else
      link_error(_("unplaced orphan section '%s'"), n.c_str());
    // Null has the same meaning to the caller as a discard, so the section gets no output name
    // after the error.
    return nullptr;
  }
  if (file != nullptr)
    link_warning(_("orphan section '%s' from '%s' is being placed in section '%s'"), n.c_str(),
                 file, n.c_str());
  else
    link_warning(_("orphan section '%s' is being placed in section '%s'"), n.c_str(), n.c_str());
  return name;
}

// An entry holds the statement number above the ten bin bits: statement 3 with bin 2 is 3074,
// which shifts back to 3 and so to index 2. The zero test must come first, or the subtraction
// would wrap. The lookup updates a cache, so this is not for concurrent callers.
bool Sections_command::keeps_input_section(const Relobj* object, unsigned shndx) {
  if (placement_ == nullptr) return false;
  uint32_t m = placement_->lookup(object, shndx);
  return m != 0 &&
         placement_->input_statements[(m >> Script_placement::bin_bits) - 1]->input.keep;
}

// Does not build the placement itself: until prepare_placement has run the answer is false. A
// section first matched by "/DISCARD/" is not kept, even if that statement says KEEP.
bool Sections_command::keeps_input_section_named(const char* file, const char* name,
                                                 size_t length) const {
  if (placement_ == nullptr) return false;
  unsigned char second = length >= 2 ? static_cast<unsigned char>(name[1]) : 0;
  // The first statement to match claims the section, as in placement.
  for (const Script_placement::Definition& e : placement_->definitions) {
    const Script_output_section* d = e.definition;
    if (!d->second_chars[second]) continue;
    for (const Script_statement& s : d->statements) {
      if (s.kind != Script_statement::INPUT_SECTIONS) continue;
      if (s.matcher->section_matches(file, name, length) >= 0) return !e.discard && s.input.keep;
    }
  }
  return false;
}

// ---------------------------------------------------------------- symbols

void Sections_command::collect_assigned_names(std::unordered_set<std::string>* names) const {
  // Generic because top_ is a deque and the inner lists are vectors. PROVIDE names are collected
  // too, but assignments to dot are not.
  auto add = [&](const auto& list) {
    for (const Script_statement& s : list)
      if (s.kind == Script_statement::ASSIGNMENT) names->insert(s.name);
  };
  add(top_);
  for (const auto& d : sections_) add(d->statements);
}

// Collects every name again on each call; a caller with many names to test should use
// collect_assigned_names once.
bool Sections_command::has_assignment(const char* name) const {
  std::unordered_set<std::string> names;
  collect_assigned_names(&names);
  return names.count(name) != 0;
}

// Replays the clause over the addresses already set, following dot through each element so that
// assignments and assertions see its final value. It has to run after the last address walk, which
// fills in the values read here.
void Sections_command::settle_symbols(const Global_symbol_table* symtab,
                                      const Output_layout* layout) {
  if (!saw_sections_) return;
  Script_placement& p = placement();
  uint64_t dot = 0;
  auto statement = [&](const Script_statement& s, Output_section** dot_section) {
    switch (s.kind) {
      case Script_statement::ASSIGNMENT:
        if (s.assignment != nullptr)
          s.assignment->finalize_maybe_dot(symtab, layout, true, dot, *dot_section);
        break;
      // The section the expression reports becomes the one dot belongs to for the statements that
      // follow; it is null if none is reported.
      case Script_statement::DOT_ASSIGNMENT: {
        Output_section* section = nullptr;
        dot = s.expression->eval_maybe_dot(symtab, layout, false, true, dot, *dot_section,
                                           &section, nullptr, nullptr, nullptr, nullptr,
                                           *dot_section != nullptr, nullptr);
        *dot_section = section;
        break;
      }
      // A value of zero is the failure. The message is passed as an argument to "%s", so a percent
      // sign in the script's text prints as it stands.
      case Script_statement::ASSERTION:
        // Inside an output section as well as at the top: a failing
        // assertion fails the link with its message.
        if (s.expression->eval_maybe_dot(symtab, layout, true, true, dot, *dot_section,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, false,
                                         nullptr) == 0)
          link_error("%s", s.name.c_str());
        break;
      // Data is added without alignment: an eight-byte item at 0x1001 leaves dot at 0x1009.
      case Script_statement::DATA: dot += static_cast<uint64_t>(s.data_size); break;
      default: break;
    }
  };
  for (const auto& e : p.elements) {
    // Orphans move dot to their end only if they are allocated and have an address; others, such
    // as debugging sections, leave it where it was.
    if (e.orphan != nullptr) {
      if ((e.orphan->flags() & elf::SHF_ALLOC) != 0 && e.orphan->is_address_valid())
        dot = e.orphan->address() + e.orphan->current_data_size();
      continue;
    }
    Script_output_section* d = e.definition;
    Output_section* dot_section = nullptr;
    if (d == nullptr) {
      statement(*e.statement, &dot_section);
      continue;
    }
    Output_section* os = d->output;
    uint64_t before = dot;
    // A definition without an output section starts at the address the walk worked out for it, so
    // symbols inside it still get a sensible value.
    dot = os != nullptr && os->is_address_valid() ? os->address() : d->evaluated_address;
    dot_section = os;
    for (const Script_statement& s : d->statements) {
      if (s.kind == Script_statement::INPUT_SECTIONS) {
        if (os != nullptr) {
          // Sizes of input sections are not added up again: final_dot already holds dot after this
          // statement, padding included.
          dot = s.final_dot;
          dot_section = os;
        }
        continue;
      }
      statement(s, &dot_section);
    }
    // A NOLOAD section takes no room in the walk of dot: if dot was 0x2000 before it, the next
    // element starts from 0x2000 whatever its size.
    if (os != nullptr && d->header.section_type == 1) dot = before;
  }
}

}  // namespace vantor
