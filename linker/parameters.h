// The process-wide link parameters, the phase timer, the release banner
// and the LEB128 decoders that warn of numbers too long.
#ifndef VANTOR_PARAMETERS_H
#define VANTOR_PARAMETERS_H

#include <cstdint>
#include <vector>

#include "vantor.h"

namespace vantor {

// Debug trace categories.
enum Debug_category : int {
  DEBUG_TASK = 1,
  DEBUG_SCRIPT = 2,
  DEBUG_FILES = 4,
  DEBUG_RELAXATION = 8,
  DEBUG_INCREMENTAL = 16,
  DEBUG_LOCATION = 32,
  DEBUG_TARGET = 64,
  DEBUG_ALL = 127,
};

// Computes the debug bits from a --debug text.
int debug_bits_from_text(const char* text);

class Link_parameters {
 public:
  void set_errors(Diagnostics* diagnostics);
  void set_timer(Phase_timer* timer);
  void set_options(const General_options* options);
  void set_target(Target* target);
  void set_doing_static_link(bool doing_static_link);
  void end_link();
  bool set_incremental_full();

  bool errors_valid() const { return diagnostics_ != nullptr; }
  Diagnostics* errors() const { return diagnostics_; }
  Phase_timer* timer() const { return timer_; }

  bool options_valid() const { return options_ != nullptr; }
  const General_options& options() const {
    vantor_assert(options_ != nullptr);
    return *options_;
  }

  // The target is set once, by whichever reading thread gets there first;
  // the others read it concurrently.
  bool target_valid() const { return loaded_target() != nullptr; }
  Target& target() const {
    Target* t = loaded_target();
    vantor_assert(t != nullptr);
    return *t;
  }
  bool target_matches(const Target* target) const {
    Target* t = loaded_target();
    return t == nullptr || t == target;
  }
  // 0 = 32-bit little-endian, 1 = 32-bit big, 2 = 64-bit little, 3 = 64-bit big.
  int size_and_endianness() const;

  bool doing_static_link() const {
    vantor_assert(static_link_valid_);
    return doing_static_link_;
  }

  int debug_bits() const { return debug_bits_; }
  bool debug(int category) const { return options_ != nullptr && (debug_bits_ & category) != 0; }

  const char* entry_symbol() const;

  // Bytes of the inputs opened so far: the measure of the link's size by
  // which its steps choose their thread counts (step_thread_count).
  uint64_t input_bytes() const { return __atomic_load_n(&input_bytes_, __ATOMIC_RELAXED); }
  uint64_t add_input_bytes(uint64_t bytes) {
    return __atomic_add_fetch(&input_bytes_, bytes, __ATOMIC_RELAXED);
  }

  int incremental_mode() const { return incremental_mode_; }
  bool is_incremental() const { return incremental_mode_ != 0; }
  bool relinking_in_full() const { return incremental_mode_ == 2; }
  bool patching_old_output() const { return incremental_mode_ == 1 || incremental_mode_ == 3; }

  // Run through the target companion's Once.
  void set_target_once(Target* target);

 private:
  Target* loaded_target() const { return __atomic_load_n(&target_, __ATOMIC_ACQUIRE); }
  void check_target_endianness();
  void check_rosegment_pairing();

  Diagnostics* diagnostics_ = nullptr;
  Phase_timer* timer_ = nullptr;
  const General_options* options_ = nullptr;
  Target* target_ = nullptr;
  bool static_link_valid_ = false;
  bool doing_static_link_ = false;
  int debug_bits_ = 0;
  int incremental_mode_ = 0;
  uint64_t input_bytes_ = 0;
};

extern const Link_parameters* parameters;

void params_set_errors(Diagnostics* diagnostics);
void params_set_timer(Phase_timer* timer);
void params_set_options(const General_options* options);
void params_set_target(Target* target);
void params_set_doing_static_link(bool doing_static_link);
// Forgets the options, the diagnostics and the timer of a link that has
// ended (they were its own); the target stays.
void params_end_link();
// Counts an input of `bytes` opened; returns the bytes counted so far.
uint64_t params_add_input_bytes(uint64_t bytes);
bool params_set_incremental_full();
// Makes sure a target is set, from --oformat, -m, -EB or the default.
void parameters_force_valid_target();

// Times in milliseconds.
struct Phase_time {
  long user = 0;
  long sys = 0;
  long wall = 0;
};

class Phase_timer {
 public:
  void begin() { start_ = read_clock(); }
  void stamp(int pass);
  Phase_time get_pass_time(int pass) const;
  Phase_time elapsed_since_start() const;
  static Phase_time read_clock();

 private:
  Phase_time start_;
  Phase_time passes_[3];
  // A link that stops early never reaches some phases: they take no time.
  bool stamped_[3] = {false, false, false};
};

// "%s: <what> run time: (user: ... sys: ... wall: ...)".  Times are
// printed as seconds and microseconds from milliseconds.
void print_phase_time(const char* format, const Phase_time& time);

// The --version text (long) or the -v/-V line (short).
void print_release_banner(bool short_form);
const char* linker_version();
// Major * 100 + minor, as plugins receive it.
int linker_version_number();

// LEB128.  The decoders start at the second byte: callers read the first
// themselves and call these only when its high bit is set.
uint64_t decode_uleb128_rest(const unsigned char* p, size_t* count, unsigned char first);
int64_t decode_sleb128_rest(const unsigned char* p, size_t* count, unsigned char first);
// For the DWARF cursors of the link (dwarf::Reader::read_long_numbers_with)
// and the attribute reader: an over-long number read by the decoders
// above, with their warning.  `p` is its first byte.
uint64_t read_long_leb128(const unsigned char* p, unsigned* length, bool is_signed);
// A ULEB128 at *p before end; an over-long one is read as above.  False,
// with *p unmoved, when the number runs past end.
bool read_uleb128_of_link(const unsigned char** p, const unsigned char* end, uint64_t* value);

}  // namespace vantor

#endif
