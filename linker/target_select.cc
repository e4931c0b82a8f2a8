// The target selector registry and target selection.
#include "target_select.h"

#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

namespace {
// Constant-initialised, so selectors may register from any static
// initialiser.
Target_selector* target_selectors = nullptr;
}  // namespace

// Runs inside perform_once, the route by which target_instance reaches set_target; the argument is
// unused.
void Set_target_once::once_action(void*) { selector_->set_target(); }

// The initialiser list saves the old head in next_ before the body replaces it, so the registry
// runs from last constructed to first: A then B gives B, A. The name pointers are stored as given,
// so the strings must outlive the selector.
Target_selector::Target_selector(int machine, int size, bool big_endian,
                                 const char* format_name, const char* emulation_name)
    : machine_(machine),
      size_(size),
      big_endian_(big_endian),
      format_name_(format_name),
      emulation_name_(emulation_name),
      next_(target_selectors),
      set_target_once_(this) {
  target_selectors = this;
}

// The first call creates the target through the once object; later calls just return the same
// pointer.
Target* Target_selector::target_instance() {
  set_target_once_.perform_once(nullptr);
  return instantiated_target_;
}

// A second run would replace a target that callers already hold and that do_target_ozmo_name
// compares by address, hence the assertion.
void Target_selector::set_target() {
  vantor_assert(instantiated_target_ == nullptr);
  instantiated_target_ = do_create_target();
}

// Serves a selector with one fixed name. One constructed with a null format name must override
// this, or the assertion fails.
void Target_selector::do_supported_ozmo_names(std::vector<const char*>* names) {
  vantor_assert(format_name_ != nullptr);
  names->push_back(format_name_);
}

void Target_selector::do_supported_emulations(std::vector<const char*>* names) {
  vantor_assert(emulation_name_ != nullptr);
  names->push_back(emulation_name_);
}

// Compares addresses and creates nothing, so a selector whose target was never made answers null
// for a real target.
const char* Target_selector::do_target_ozmo_name(const Target* target) {
  if (target != instantiated_target_) return nullptr;
  vantor_assert(format_name_ != nullptr);
  return format_name_;
}

Target_selector* first_target_selector() { return target_selectors; }

Target* find_target_for_machine(Input_file* input, uint64_t offset, int machine, int size,
                                bool big_endian, int osabi, int abiversion) {
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next()) {
    // A selector with machine 0 takes any machine number, but its size and byte order must still
    // match.
    if ((p->machine() != 0 && p->machine() != machine) || p->get_size() != size ||
        p->is_big_endian() != big_endian)
      continue;
    // Null here means that this selector declines the input; the search goes on with the next one.
    Target* t = p->match_machine(input, offset, machine, osabi, abiversion);
    if (t != nullptr) return t;
  }
  return nullptr;
}

Target* find_target_by_format_name(const char* name) {
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next()) {
    // A null format name passes the filter, leaving the decision to the selector's own recogniser.
    // The default recogniser ignores the name, so such a selector has to override it to refuse
    // anything.
    if (p->format_name() != nullptr && strcmp(p->format_name(), name) != 0) continue;
    Target* t = p->recognize_by_format_name(name);
    if (t != nullptr) return t;
  }
  return nullptr;
}

Target* find_target_by_emulation(const char* name) {
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next()) {
    // The same rule as for format names: a null emulation name means that match_emulation decides.
    if (p->emulation_name() != nullptr && strcmp(p->emulation_name(), name) != 0) continue;
    Target* t = p->match_emulation(name);
    if (t != nullptr) return t;
  }
  return nullptr;
}

void supported_target_names(std::vector<const char*>* names) {
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next())
    p->supported_format_names(names);
}

void supported_emulations(std::vector<const char*>* names) {
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next())
    p->supported_emulations(names);
}

void print_output_format() {
  if (!parameters->target_valid()) {
    const General_options& options = parameters->options();
    if (options.given_oformat()) {
      // The lookup only tests the name, though a match may create that selector's target. Both
      // outcomes return without forcing a default target.
      if (find_target_by_format_name(options.oformat()) != nullptr)
        printf("%s\n", options.oformat());
      else
        link_error(_("unrecognized output format %s"), options.oformat());
      return;
    }
    parameters_force_valid_target();
  }
  const Target* target = &parameters->target();
  // Only the selector that made the target returns a name, so the target in use must come from a
  // registered selector; otherwise the loop runs out.
  for (Target_selector* p = target_selectors; p != nullptr; p = p->next()) {
    const char* name = p->target_format_name(target);
    if (name != nullptr) {
      printf("%s\n", name);
      return;
    }
  }
  vantor_unreachable();
}

}  // namespace vantor
