// The process-wide link parameters, the phase timer, the release banner
// and the LEB128 decoders that warn of numbers too long.
#include "parameters.h"

#include <sys/times.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "dwarf/leb128.h"
#include "options.h"
#include "target.h"
#include "target_select.h"

namespace vantor {

namespace {

// The single instance behind the const `parameters` pointer below; writes go through the params_
// functions. The target and the input byte count are accessed atomically, but the other fields are
// plain, so they must be set before other threads read them.
Link_parameters static_parameters;

// perform_once hands its argument to once_action as a void pointer, so the cast back holds only
// while set_target passes a Target*.
class Set_parameters_target_once : public Once {
 public:
  explicit Set_parameters_target_once(Link_parameters* parameters) : parameters_(parameters) {}

 protected:
  void once_action(void* arg) override {
    parameters_->set_target_once(static_cast<Target*>(arg));
  }

 private:
  Link_parameters* parameters_;
};

// One for the process, not one per link: after end_link the target stays, and a later set_target
// changes nothing.
Set_parameters_target_once set_parameters_target_once(&static_parameters);

// Set during static initialization; read_clock divides by it, so no clock may be read before then.
const long clock_ticks_per_second = sysconf(_SC_CLK_TCK);

}  // namespace

const Link_parameters* parameters = &static_parameters;

// Names are found as substrings, so separators do not matter and unknown words are ignored:
// "files,script" gives 4 | 2 = 6.
int debug_bits_from_text(const char* text) {
  static const struct {
    const char* name;
    int bits;
  } categories[] = {
      {"task", DEBUG_TASK},         {"script", DEBUG_SCRIPT},
      {"files", DEBUG_FILES},       {"relaxation", DEBUG_RELAXATION},
      {"incremental", DEBUG_INCREMENTAL}, {"location", DEBUG_LOCATION},
      {"target", DEBUG_TARGET},     {"all", DEBUG_ALL},
  };
  int bits = 0;
  if (text == nullptr) return 0;
  for (const auto& c : categories)
    if (strstr(text, c.name) != nullptr) bits |= c.bits;
  return bits;
}

void Link_parameters::set_errors(Diagnostics* diagnostics) {
  vantor_assert(diagnostics_ == nullptr);
  diagnostics_ = diagnostics;
}

void Link_parameters::set_timer(Phase_timer* timer) {
  vantor_assert(timer_ == nullptr);
  timer_ = timer;
}

// Clearing the pointers lets the next link pass the null asserts in the setters. The debug bits
// keep their value until the next set_options, but debug() answers false while options_ is null.
void Link_parameters::end_link() {
  diagnostics_ = nullptr;
  timer_ = nullptr;
  options_ = nullptr;
}

void Link_parameters::set_options(const General_options* options) {
  vantor_assert(options_ == nullptr);
  options_ = options;
  debug_bits_ = debug_bits_from_text(options->debug());
  if (options->verbose()) debug_bits_ |= DEBUG_FILES;
  incremental_mode_ = options->incremental_mode;
  // Options and target may come in either order, and whichever comes second runs the check. A
  // target kept from an earlier link is checked only here, since set_target_once does not run
  // again.
  if (target_ != nullptr) check_target_endianness();
}

void Link_parameters::set_target(Target* target) {
  // The first target set wins; a caller whose target lost compares.
  set_parameters_target_once.perform_once(target);
}

void Link_parameters::set_target_once(Target* target) {
  vantor_assert(target_ == nullptr);
  // Pairs with the acquire load in loaded_target: a thread that sees the pointer also sees what
  // was written to the target before this store.
  __atomic_store_n(&target_, target, __ATOMIC_RELEASE);
  target->select_as_default_target();
  if (options_ != nullptr) {
    check_target_endianness();
    check_rosegment_pairing();
  }
}

void Link_parameters::set_doing_static_link(bool doing_static_link) {
  doing_static_link_ = doing_static_link;
  static_link_valid_ = true;
}

// Mode 1 cannot be turned into a full relink and gives false. Mode 3 becomes 2, so
// patching_old_output() turns false and relinking_in_full() true; mode 2 stays as it is.
bool Link_parameters::set_incremental_full() {
  vantor_assert(incremental_mode_ != 0);
  if (incremental_mode_ == 1) return false;
  incremental_mode_ = 2;
  return true;
}

int Link_parameters::size_and_endianness() const {
  const Target& t = target();
  if (t.get_size() == 32) return t.is_big_endian() ? 1 : 0;
  if (t.get_size() == 64) return t.is_big_endian() ? 3 : 2;
  vantor_unreachable();
}

const char* Link_parameters::entry_symbol() const {
  if (options_ != nullptr && options_->entry() != nullptr) return options_->entry();
  if (target_ != nullptr) return target_->entry_symbol_name();
  return nullptr;
}

// Needs both options_ and target_ set. The option is 0 when no order was asked for, 1 for big and
// 2 for little.
void Link_parameters::check_target_endianness() {
  int endianness = options_->endianness;
  vantor_assert(endianness >= 0 && endianness <= 2);
  if (endianness == 0) return;
  bool big = endianness == 1;
  if (target_->is_big_endian() != big) link_error(_("input file does not match -EB/EL option"));
}

void Link_parameters::check_rosegment_pairing() {
  if (options_->given_Trodata_segment() && !options_->rosegment() &&
      !target_->isolate_execinstr())
    link_error(_("-Trodata-segment is meaningless without --rosegment"));
}

void params_set_errors(Diagnostics* diagnostics) { static_parameters.set_errors(diagnostics); }
void params_set_timer(Phase_timer* timer) { static_parameters.set_timer(timer); }
void params_set_options(const General_options* options) { static_parameters.set_options(options); }
void params_set_target(Target* target) { static_parameters.set_target(target); }
void params_set_doing_static_link(bool flag) { static_parameters.set_doing_static_link(flag); }
void params_end_link() { static_parameters.end_link(); }

uint64_t params_add_input_bytes(uint64_t bytes) { return static_parameters.add_input_bytes(bytes); }
bool params_set_incremental_full() { return static_parameters.set_incremental_full(); }

void parameters_force_valid_target() {
  if (parameters->target_valid()) return;
  vantor_assert(parameters->options_valid());
  const General_options& options = parameters->options();
  // A named format or emulation, when a selector knows it.
  auto by_name = [](bool given, const char* name, Target* (*find)(const char*),
                    const char* unknown) {
    if (!given) return false;
    if (Target* target = find(name)) {
      params_set_target(target);
      return true;
    }
    // After the error the search goes on, from the format to the emulation and then to the
    // default, so a target is still set.
    link_error(unknown, name);
    return false;
  };
  if (by_name(options.given_oformat(), options.oformat(), find_target_by_format_name,
              _("unrecognized output format %s")) ||
      by_name(options.given_m(), options.m(), find_target_by_emulation,
              _("unrecognized emulation %s")))
    return;
  Target* target;
  if (options.endianness == 1) {
    target = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, true, 0, 0);
    if (target == nullptr) link_fatal(_("no supported target for -EB/-EL option"));
  } else {
    // Covers both an explicit little-endian request and none at all.
    target = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0);
    vantor_assert(target != nullptr);
  }
  params_set_target(target);
}

Phase_time Phase_timer::read_clock() {
  struct tms t;
  // The wall value counts from an arbitrary point, so only differences between two readings mean
  // anything.
  clock_t wall = times(&t);
  Phase_time result;
  // Multiplying before dividing keeps the fraction of a second: 150 ticks at 100 per second give
  // 1500, not 1000.
  result.user = static_cast<long>(t.tms_utime) * 1000 / clock_ticks_per_second;
  result.sys = static_cast<long>(t.tms_stime) * 1000 / clock_ticks_per_second;
  result.wall = static_cast<long>(wall) * 1000 / clock_ticks_per_second;
  return result;
}

void Phase_timer::stamp(int pass) {
  vantor_assert(pass >= 0 && pass <= 2);
  Phase_time now = read_clock();
  // Skipped passes get the present time too, so that get_pass_time can subtract the stamp before.
  // With stamp(0) at 100 and then stamp(2) at 500, pass 1 takes 400 and pass 2 takes 0.
  for (int p = 0; p < pass; ++p)
    if (!stamped_[p]) {
      passes_[p] = now;
      stamped_[p] = true;
    }
  passes_[pass] = now;
  stamped_[pass] = true;
}

namespace {
Phase_time difference(const Phase_time& later, const Phase_time& earlier) {
  return {later.user - earlier.user, later.sys - earlier.sys, later.wall - earlier.wall};
}
}  // namespace

Phase_time Phase_timer::get_pass_time(int pass) const {
  vantor_assert(pass >= 0 && pass <= 2);
  if (!stamped_[pass]) return Phase_time{};
  if (pass == 0) return difference(passes_[0], start_);
  return difference(passes_[pass], passes_[pass - 1]);
}

Phase_time Phase_timer::elapsed_since_start() const { return difference(read_clock(), start_); }

void print_phase_time(const char* format, const Phase_time& t) {
  // The format must take a string and then six longs. 1234 ms is passed as 1 and 234000.
  fprintf(stderr, format, linker_program_name, t.user / 1000, (t.user % 1000) * 1000,
          t.sys / 1000, (t.sys % 1000) * 1000, t.wall / 1000, (t.wall % 1000) * 1000);
}

namespace {
const char package_text[] = "(Ovek Morvane) 0.1";
// The text and the two numbers below are separate constants and have to change together.
const char release_string[] = "1.0";
const int release_major = 1;
const int release_minor = 0;
}  // namespace

const char* linker_version() { return release_string; }
int linker_version_number() { return release_major * 100 + release_minor; }

void print_release_banner(bool short_form) {
  std::string package = package_text;
  // The banner adds its own parentheses, so the pair around the name is dropped: "(name) 0.1"
  // becomes "name 0.1".
  if (!package.empty() && package[0] == '(') {
    package.erase(0, 1);
    size_t close = package.find(')');
    if (close != std::string::npos) package.erase(close, 1);
  }
  printf("Ovek vantor (%s) %s\n", package.c_str(), release_string);
  if (short_form) return;
  printf(_("Copyright (C) 2026 the velmor developers.\n"));
  printf(_("This program is free software and comes with absolutely no warranty.\n"));
}

namespace {
void warn_large_leb128() {
  link_warning(_("Unusually large LEB128 decoded, debug information may be corrupted"));
}
}  // namespace

namespace {

// The bits of a LEB128 number from its second byte on; at most 11 bytes.
struct Leb128_bits {
  uint64_t value;
  // Includes the first byte, which the caller read; shift is 7 times this.
  size_t count;
  unsigned shift;
  unsigned char last;
  bool limited;
};

// There is no end pointer: the caller must know that the number ends, or that eleven bytes are
// readable. For 0xac 0x02 the value is 0x2c | 2 << 7 = 300, with a count of 2.
Leb128_bits decode_leb128_bits(const unsigned char* p, unsigned char first) {
  Leb128_bits r{static_cast<uint64_t>(first & 0x7f), 1, 7, first, false};
  while (true) {
    r.last = *p++;
    ++r.count;
    // Shifting by 64 or more is undefined, so later bytes are counted but add no bits; of the
    // tenth byte, at shift 63, only the lowest bit survives.
    if (r.shift < 64) r.value |= static_cast<uint64_t>(r.last & 0x7f) << r.shift;
    r.shift += 7;
    if ((r.last & 0x80) == 0) break;
    // Tested after the end check, so a number that ends on its eleventh byte passes without a
    // warning.
    if (r.count == 11) {
      warn_large_leb128();
      r.limited = true;
      break;
    }
  }
  return r;
}

}  // namespace

uint64_t decode_uleb128_rest(const unsigned char* p, size_t* count, unsigned char first) {
  Leb128_bits r = decode_leb128_bits(p, first);
  *count = r.count;
  return r.value;
}

int64_t decode_sleb128_rest(const unsigned char* p, size_t* count, unsigned char first) {
  Leb128_bits r = decode_leb128_bits(p, first);
  // Extends the sign from bit 6 of the last byte: 0x80 0x7f gives 0x3f80 with shift 14, and
  // filling the bits above makes -128. A cut number has no real last byte, and at ten bytes bit 63
  // is already in place.
  if (!r.limited && r.shift < 64 && (r.last & 0x40) != 0) r.value |= ~uint64_t{0} << r.shift;
  *count = r.count;
  return static_cast<int64_t>(r.value);
}

uint64_t read_long_leb128(const unsigned char* p, unsigned* length, bool is_signed) {
  // Over-long numbers have more than one byte: the first has its high bit.
  size_t count;
  // A signed result travels as its 64-bit pattern, which the caller casts back.
  uint64_t v = is_signed ? static_cast<uint64_t>(decode_sleb128_rest(p + 1, &count, p[0]))
                         : decode_uleb128_rest(p + 1, &count, p[0]);
  *length = static_cast<unsigned>(count);
  return v;
}

bool read_uleb128_of_link(const unsigned char** p, const unsigned char* end, uint64_t* value) {
  dwarf::Leb128 r = dwarf::decode_leb128(*p, end, false);
  // A number still going at its eleventh byte is cut there, however far
  // it would run.
  if (r.status == dwarf::Leb_status::truncated && r.length < 11) return false;
  // Replaced by the bytes actually consumed, at most eleven, when the number is read again below,
  // so *p moves past just those.
  unsigned n = r.length;
  *value = r.ok() ? r.value : read_long_leb128(*p, &n, false);
  *p += n;
  return true;
}

}  // namespace vantor
