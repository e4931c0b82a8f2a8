// The ARM target's spec functions: native processor detection, the
// assembler's processor name, and Thumb-only processors.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "support/alloc.h"

namespace {

// The part text is searched for anywhere in a "CPU part" line; arch is the value for -march=, and
// cpu serves both -mcpu= and -mtune=.
struct part_row {
  const char* part;
  const char* arch;
  const char* cpu;
};
// Rows are tried from the top and the first one whose part text occurs in the line wins, so the
// order matters if one text could contain another.
constexpr part_row arm_parts[] = {
    {"0x926", "armv5te", "arm926ej-s"},    {"0xa26", "armv5te", "arm1026ej-s"},
    {"0xb02", "armv6k", "mpcore"},         {"0xb36", "armv6j", "arm1136j-s"},
    {"0xb56", "armv6t2", "arm1156t2-s"},   {"0xb76", "armv6zk", "arm1176jz-s"},
    {"0xc05", "armv7-a", "cortex-a5"},     {"0xc07", "armv7ve", "cortex-a7"},
    {"0xc08", "armv7-a", "cortex-a8"},     {"0xc09", "armv7-a", "cortex-a9"},
    {"0xc0d", "armv7ve", "cortex-a12"},    {"0xc0e", "armv7ve", "cortex-a17"},
    {"0xc0f", "armv7ve", "cortex-a15"},    {"0xd01", "armv8-a+crc", "cortex-a32"},
    {"0xd04", "armv8-a+crc", "cortex-a35"}, {"0xd03", "armv8-a+crc", "cortex-a53"},
    {"0xd07", "armv8-a+crc", "cortex-a57"}, {"0xd08", "armv8-a+crc", "cortex-a72"},
    {"0xd09", "armv8-a+crc", "cortex-a73"}, {"0xc14", "armv7-r", "cortex-r4"},
    {"0xc15", "armv7-r", "cortex-r5"},     {"0xc20", "armv6-m", "cortex-m0"},
    {"0xc21", "armv6-m", "cortex-m1"},     {"0xc23", "armv7-m", "cortex-m3"},
    {"0xc24", "armv7e-m", "cortex-m4"},
};

struct default_row {
  const char* name;
  const char* value;
};
// Each row reads as -mNAME=VALUE, so "float" gives -mfloat=hard. There is no row for cpu or tune,
// and arm_local_cpu_detect falls back to the arch row for them.
constexpr default_row configured_defaults[] = {
    {"arch", "armv7-a"}, {"float", "hard"}, {"tls", "ovek"},
};

// Processors and architectures, and whether each has the ARM state.
struct cpu_row {
  const char* name;
  bool arm_state;
};
constexpr cpu_row cpu_table[] = {
#include "config/arm/cpu-rows.inc"
};
// Rows added to or removed from the included list must be matched by a new count here, or the
// build stops.
static_assert(sizeof cpu_table / sizeof cpu_table[0] == 144);

char rewrite_buffer[20];

}  // namespace

// The path of the processor description file; a test may point it elsewhere.
const char* arm_cpuinfo_path = "/proc/cpuinfo";

const char* arm_local_cpu_detect(int argc, const char** argv) {
  const char* arg = argc >= 1 ? argv[0] : nullptr;
  if (arg && (strcmp(arg, "arch") == 0 || strcmp(arg, "cpu") == 0 || strcmp(arg, "tune") == 0)) {
    FILE* f = fopen(arm_cpuinfo_path, "r");
    if (f) {
      char line[128];
      bool arm = false;
      // Points into arm_parts, not into line, so it stays valid after the next read and after the
      // file is closed.
      const char* found = nullptr;
      while (fgets(line, sizeof line, f)) {
        // The implementer line has to come before the part line: a part number is looked up only
        // once 0x41 has been seen.
        if (strncmp(line, "CPU implementer", 15) == 0 && strstr(line, "0x41")) arm = true;
        if (strncmp(line, "CPU part", 8) == 0) {
          if (arm)
            for (const part_row& r : arm_parts)
              if (strstr(line, r.part)) {
                found = strcmp(arg, "arch") == 0 ? r.arch : r.cpu;
                break;
              }
          // The first "CPU part" line settles the search, whether or not it matched, so on a
          // machine with mixed cores the core listed first decides.
          break;
        }
      }
      fclose(f);
      if (found) return xstrdup((std::string("-m") + arg + "=" + found).c_str());
    }
  }
  if (!arg) return xstrdup("-march=armv7-a");
  const char* name = "arch";
  // A name without a configured default keeps "arch": "tune" on an unrecognized processor gives
  // -march=armv7-a, while "tls" gives -mtls=ovek.
  for (const default_row& d : configured_defaults)
    if (strcmp(d.name, arg) == 0) name = d.name;
  for (const default_row& d : configured_defaults)
    if (strcmp(d.name, name) == 0) return xstrdup((std::string("-m") + name + "=" + d.value).c_str());
  return xstrdup("-march=armv7-a");
}

const char* arm_rewrite_mcpu(int argc, const char** argv) {
  if (argc < 1) internal_error("%s", "arm_rewrite_mcpu");
  strncpy(rewrite_buffer, argv[argc - 1], sizeof rewrite_buffer - 1);
  // strncpy writes no terminator when the name fills the space, so the last byte is set here; at
  // most 19 characters are kept.
  rewrite_buffer[sizeof rewrite_buffer - 1] = 0;
  // Cuts a pair down to its first name: "cortex-a15.cortex-a7" becomes "cortex-a15". The result
  // lives in the shared buffer and the next call overwrites it.
  if (char* dot = strchr(rewrite_buffer, '.')) *dot = 0;
  return rewrite_buffer;
}

const char* arm_target_mode_check(int argc, const char** argv) {
  if (argc < 1) return nullptr;
  for (const cpu_row& r : cpu_table)
    if (strcmp(r.name, argv[argc - 1]) == 0) return r.arm_state ? nullptr : "-mthumb";
  // A name that is not in the table adds no option, the same answer as for a processor that has
  // the ARM state.
  return nullptr;
}
