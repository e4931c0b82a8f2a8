// The registry of target selectors and the ways to choose a target.
#ifndef VANTOR_TARGET_SELECT_H
#define VANTOR_TARGET_SELECT_H

#include <vector>

#include "threads.h"
#include "vantor.h"

namespace vantor {

// Selectors link themselves into a global list as they are constructed, and the find functions
// walk that list, compare the stored keys and then ask each remaining selector for its target. The
// public calls forward to protected virtuals, whose matching defaults simply return the selector's
// target. That target is created on first demand through a once object, so looking through the
// list does not build the targets of selectors that the keys rule out.
class Target_selector;

// Makes a selector's target exactly once.
class Set_target_once : public Once {
 public:
  // Only stores the pointer, so a selector can pass itself while it is still being constructed.
  explicit Set_target_once(Target_selector* selector) : selector_(selector) {}

 protected:
  void once_action(void*) override;

 private:
  Target_selector* selector_;
};

class Target_selector {
 public:
  // Registers the selector at the head of the registry.
  Target_selector(int machine, int size, bool big_endian, const char* format_name,
                  const char* emulation_name);
  // Neither unlinks the selector nor deletes its target: a selector must live as long as the
  // registry is walked.
  virtual ~Target_selector() = default;
  // A copy would be missing from the registry, and its once object would still point at the
  // original selector.
  Target_selector(const Target_selector&) = delete;
  Target_selector& operator=(const Target_selector&) = delete;

  int machine() const { return machine_; }
  int get_size() const { return size_; }
  bool is_big_endian() const { return big_endian_; }
  const char* format_name() const { return format_name_; }
  const char* emulation_name() const { return emulation_name_; }
  Target_selector* next() const { return next_; }

  // The selector's target, made on first demand.
  Target* target_instance();
  // Public because the once object calls it from outside the class; other callers go through
  // target_instance.
  void set_target();

  Target* match_machine(Input_file* input, uint64_t offset, int machine, int osabi,
                        int abiversion) {
    return do_match_machine(input, offset, machine, osabi, abiversion);
  }
  Target* recognize_by_format_name(const char* name) { return do_recognize_by_ozmo_name(name); }
  void supported_format_names(std::vector<const char*>* names) {
    do_supported_ozmo_names(names);
  }
  Target* match_emulation(const char* name) { return do_match_emulation(name); }
  void supported_emulations(std::vector<const char*>* names) {
    do_supported_emulations(names);
  }
  const char* target_format_name(const Target* target) { return do_target_ozmo_name(target); }

 protected:
  // Called once per selector; the result is kept and handed to every later caller.
  virtual Target* do_create_target() = 0;
  // find_target_for_machine has already checked machine, size and byte order. An override may look
  // further and return null to decline.
  virtual Target* do_match_machine(Input_file*, uint64_t, int, int, int) {
    return target_instance();
  }
  virtual Target* do_recognize_by_ozmo_name(const char*) { return target_instance(); }
  virtual void do_supported_ozmo_names(std::vector<const char*>* names);
  virtual Target* do_match_emulation(const char*) { return target_instance(); }
  virtual void do_supported_emulations(std::vector<const char*>* names);
  virtual const char* do_target_ozmo_name(const Target* target);
  // Lets a derived class look at the target without creating it; null until the first demand.
  Target* instantiated_target() const { return instantiated_target_; }

 private:
  int machine_;
  int size_;
  bool big_endian_;
  const char* format_name_;
  const char* emulation_name_;
  Target_selector* next_;
  Target* instantiated_target_ = nullptr;
  Set_target_once set_target_once_;
};

// The first registered selector (the last constructed).
Target_selector* first_target_selector();

// The find functions return null when no selector accepts.
Target* find_target_for_machine(Input_file* input, uint64_t offset, int machine, int size,
                                bool big_endian, int osabi, int abiversion);
Target* find_target_by_format_name(const char* name);
Target* find_target_by_emulation(const char* name);
void supported_target_names(std::vector<const char*>* names);
void supported_emulations(std::vector<const char*>* names);
// The --print-output-format action.
void print_output_format();

}  // namespace vantor

#endif
