// Processor selection: the processor, architecture, FPU and extension
// tables, the target options and directives that choose from them, the
// feature sets in force, the ELF header flags and machine, and the public
// build attributes computed from what was selected and what was used.
#include <cctype>
#include <cstring>
#include <string>

#include "arm-backend.h"
#include "elf/elf.h"

// ------------------------------------------------------------ tables

namespace {

// any_set fills both core words but leaves the coprocessor word at zero. A test for "everything"
// with same() therefore works on sets stripped by core_only, and coprocessor bits have to be added
// separately, as arm_select_processor does.
constexpr arm_feature_set none_set = {0, 0, 0};
constexpr arm_feature_set any_set = {0xffffffffu, 0xffffffffu, 0};

// The value is the complete feature set of the architecture, not a difference from an older row.
// Processors refer to these rows by name through arch_value and add their own extensions on top.
struct arch_row {
  const char* name;
  arm_feature_set value;
  const char* default_fpu;
};

// Spelling variants such as armv7a and armv7-a share one value but stay separate rows, because the
// name as written is kept for the CPU name attribute: armv7a becomes "7A" and armv7-a becomes
// "7-A". The "all" row is accepted by -march= and refused by .arch and .object_arch.
const arch_row arch_table[] = {
    {"all", any_set, "fpa"},
    {"armv1", {0x1, 0, 0}, "fpa"},
    {"armv2", {0x3, 0, 0}, "fpa"},
    {"armv2a", {0x7, 0, 0}, "fpa"},
    {"armv2s", {0x7, 0, 0}, "fpa"},
    {"armv3", {0xf, 0, 0}, "fpa"},
    {"armv3m", {0x1f, 0, 0}, "fpa"},
    {"armv4", {0x3f, 0, 0}, "fpa"},
    {"armv4xm", {0x2f, 0, 0}, "fpa"},
    {"armv4t", {0x2000007f, 0, 0}, "fpa"},
    {"armv4txm", {0x2000006f, 0, 0}, "fpa"},
    {"armv5", {0xbf, 0, 0}, "softvfp"},
    {"armv5t", {0x200001ff, 0, 0}, "softvfp"},
    {"armv5txm", {0x200001ef, 0, 0}, "softvfp"},
    {"armv5e", {0x200007ff, 0, 0}, "softvfp"},
    {"armv5te", {0x200007ff, 0, 0}, "softvfp"},
    {"armv5texp", {0x200003ff, 0, 0}, "softvfp"},
    {"armv5tej", {0x20000fff, 0, 0}, "softvfp"},
    {"armv6", {0x20001fff, 0, 0}, "softvfp"},
    {"armv6j", {0x20001fff, 0, 0}, "softvfp"},
    {"armv6k", {0x20003fff, 0, 0}, "softvfp"},
    {"armv6z", {0x30003fff, 0, 0}, "softvfp"},
    {"armv6kz", {0x30003fff, 0, 0}, "softvfp"},
    {"armv6zk", {0x30003fff, 0, 0}, "softvfp"},
    {"armv6t2", {0x26049fff, 0x10, 0}, "softvfp"},
    {"armv6kt2", {0x2604bfff, 0x10, 0}, "softvfp"},
    {"armv6zt2", {0x36049fff, 0x10, 0}, "softvfp"},
    {"armv6kzt2", {0x3604bfff, 0x10, 0}, "softvfp"},
    {"armv6zkt2", {0x3604bfff, 0x10, 0}, "softvfp"},
    {"armv6-m", {0x038035c0, 0, 0}, "softvfp"},
    {"armv6s-m", {0x238035c0, 0, 0}, "softvfp"},
    {"armv7", {0x2308b5c0, 0x10, 0}, "softvfp"},
    {"armv7a", {0x271cbfff, 0x10, 0}, "softvfp"},
    {"armv7ve", {0xff1dbfff, 0x10, 0}, "softvfp"},
    {"armv7r", {0x272dbfff, 0x10, 0}, "softvfp"},
    {"armv7m", {0x23c9b5c0, 0x10, 0}, "softvfp"},
    {"armv7-a", {0x271cbfff, 0x10, 0}, "softvfp"},
    {"armv7-r", {0x272dbfff, 0x10, 0}, "softvfp"},
    {"armv7-m", {0x23c9b5c0, 0x10, 0}, "softvfp"},
    {"armv7e-m", {0x27c9b7c0, 0x10, 0}, "softvfp"},
    {"armv8-m.base", {0x238135c0, 0x1c, 0}, "softvfp"},
    {"armv8-m.main", {0x23c9b5c0, 0x5c, 0}, "softvfp"},
    {"armv8-a", {0xff1dffff, 0x218, 0}, "softvfp"},
    {"armv8.1-a", {0xff1dffff, 0x219, 0x5000}, "softvfp"},
    {"armv8.2-a", {0xff1dffff, 0x29b, 0x5000}, "softvfp"},
    {"armv8.3-a", {0xff1dffff, 0x39b, 0x5000}, "softvfp"},
    {"armv8-r", {0xff1dffff, 0x18, 0}, "softvfp"},
    {"xscale", {0x200007ff, 0, 0x1}, "softvfp"},
    {"iwmmxt", {0x200007ff, 0, 0x5}, "softvfp"},
    {"iwmmxt2", {0x200007ff, 0, 0xd}, "softvfp"},
};

// An FPU contributes coprocessor bits and no core features, so one word is enough; fpu_value_of
// widens it to a full feature set.
struct fpu_row {
  const char* name;
  uint32_t coprocessor;
};

// Names may share a value, and small differences matter later: vfpv3 (0x8fa00000) and vfpv3-d16
// (0x8f800000) differ in a single bit, and that bit decides between 3 and 4 for the FP
// architecture attribute.
const fpu_row fpu_table[] = {
    {"softfpa", 0},
    {"fpe", 0x40000000u},
    {"fpe2", 0x40000000u},
    {"fpe3", 0x60000000u},
    {"fpa", 0x60000000u},
    {"fpa10", 0x60000000u},
    {"fpa11", 0x60000000u},
    {"arm7500fe", 0x60000000u},
    {"softvfp", 0x80000000u},
    {"softvfp+vfp", 0x8e000000u},
    {"vfp", 0x8e000000u},
    {"vfp9", 0x8e000000u},
    {"vfp3", 0x8fa00000u},
    {"vfp10", 0x8e000000u},
    {"vfp10-r0", 0x8c000000u},
    {"vfpxd", 0x88000000u},
    {"vfpv2", 0x8e000000u},
    {"vfpv3", 0x8fa00000u},
    {"vfpv3-fp16", 0x8fb00000u},
    {"vfpv3-d16", 0x8f800000u},
    {"vfpv3-d16-fp16", 0x8f900000u},
    {"vfpv3xd", 0x8b000000u},
    {"vfpv3xd-fp16", 0x8b100000u},
    {"neon", 0x8fe00000u},
    {"neon-vfpv3", 0x8fe00000u},
    {"neon-fp16", 0x8ff00000u},
    {"vfpv4", 0x8fb40000u},
    {"vfpv4-d16", 0x8f940000u},
    {"fpv4-sp-d16", 0x8b140000u},
    {"fpv5-d16", 0x8f962000u},
    {"fpv5-sp-d16", 0x8b142000u},
    {"neon-vfpv4", 0x8ffc0000u},
    {"fp-armv8", 0x8fb62000u},
    {"neon-fp-armv8", 0x8fff2000u},
    {"crypto-neon-fp-armv8", 0x8fffa000u},
    {"neon-fp-armv8.1", 0x8fff3000u},
    {"crypto-neon-fp-armv8.1", 0x8fffb000u},
    {"arm1020t", 0x8c000000u},
    {"arm1020e", 0x8e000000u},
    {"arm1136jfs", 0x8e000000u},
    {"arm1136jf-s", 0x8e000000u},
    {"maverick", 0x10000000u},
};

// The arch name must exist in arch_table and a non-null default_fpu in fpu_table: arch_value
// reports an internal failure for a missing architecture, and parse_cpu_option uses the FPU row
// without testing it. A canonical name may have at most 19 characters, the limit set_cpu_name
// enforces.
struct cpu_row {
  const char* name;
  const char* arch;              // the architecture whose value the processor has
  arm_feature_set extensions;    // the processor's own extensions
  const char* default_fpu;       // none: no FPU
  const char* canonical;         // Tag_CPU_name, or none: the name upper-cased
};

constexpr arm_feature_set mp_sec = {FEAT_MP | FEAT_SEC, 0, 0};
constexpr arm_feature_set sec = {FEAT_SEC, 0, 0};
// CRC lives in the coprocessor word although it is not an FPU feature, so code that keeps only the
// core words drops it.
constexpr arm_feature_set crc = {0, 0, COP_CRC};
constexpr arm_feature_set idiv_arm = {FEAT_DIV_ARM, 0, 0};
constexpr arm_feature_set dsp = {FEAT_DSP_THUMB | FEAT_V5EXP, 0, 0};

// A row joins an architecture with the extras of one processor: cortex-a8 is armv7-a plus FEAT_SEC
// with the neon FPU. Keeping the extras apart lets choose_architecture take them off again when it
// looks for the plain architecture.
const cpu_row cpu_table[] = {
    {"all", "all", none_set, "fpa", nullptr},
    {"arm1", "armv1", none_set, "fpa", nullptr},
    {"arm2", "armv2", none_set, "fpa", nullptr},
    {"arm250", "armv2a", none_set, "fpa", nullptr},
    {"arm3", "armv2a", none_set, "fpa", nullptr},
    {"arm6", "armv3", none_set, "fpa", nullptr},
    {"arm60", "armv3", none_set, "fpa", nullptr},
    {"arm600", "armv3", none_set, "fpa", nullptr},
    {"arm610", "armv3", none_set, "fpa", nullptr},
    {"arm620", "armv3", none_set, "fpa", nullptr},
    {"arm7", "armv3", none_set, "fpa", nullptr},
    {"arm7m", "armv3m", none_set, "fpa", nullptr},
    {"arm7d", "armv3", none_set, "fpa", nullptr},
    {"arm7dm", "armv3m", none_set, "fpa", nullptr},
    {"arm7di", "armv3", none_set, "fpa", nullptr},
    {"arm7dmi", "armv3m", none_set, "fpa", nullptr},
    {"arm70", "armv3", none_set, "fpa", nullptr},
    {"arm700", "armv3", none_set, "fpa", nullptr},
    {"arm700i", "armv3", none_set, "fpa", nullptr},
    {"arm710", "armv3", none_set, "fpa", nullptr},
    {"arm710t", "armv4t", none_set, "fpa", nullptr},
    {"arm720", "armv3", none_set, "fpa", nullptr},
    {"arm720t", "armv4t", none_set, "fpa", nullptr},
    {"arm740t", "armv4t", none_set, "fpa", nullptr},
    {"arm710c", "armv3", none_set, "fpa", nullptr},
    {"arm7100", "armv3", none_set, "fpa", nullptr},
    {"arm7500", "armv3", none_set, "fpa", nullptr},
    {"arm7500fe", "armv3", none_set, "fpa", nullptr},
    {"arm7t", "armv4t", none_set, "fpa", nullptr},
    {"arm7tdmi", "armv4t", none_set, "fpa", nullptr},
    {"arm7tdmi-s", "armv4t", none_set, "fpa", nullptr},
    {"arm8", "armv4", none_set, "fpa", nullptr},
    {"arm810", "armv4", none_set, "fpa", nullptr},
    {"strongarm", "armv4", none_set, "fpa", nullptr},
    {"strongarm1", "armv4", none_set, "fpa", nullptr},
    {"strongarm110", "armv4", none_set, "fpa", nullptr},
    {"strongarm1100", "armv4", none_set, "fpa", nullptr},
    {"strongarm1110", "armv4", none_set, "fpa", nullptr},
    {"arm9", "armv4t", none_set, "fpa", nullptr},
    {"arm920", "armv4t", none_set, "fpa", "ARM920T"},
    {"arm920t", "armv4t", none_set, "fpa", nullptr},
    {"arm922t", "armv4t", none_set, "fpa", nullptr},
    {"arm940t", "armv4t", none_set, "fpa", nullptr},
    {"arm9tdmi", "armv4t", none_set, "fpa", nullptr},
    {"fa526", "armv4", none_set, "fpa", nullptr},
    {"fa626", "armv4", none_set, "fpa", nullptr},
    {"arm9e-r0", "armv5texp", none_set, "vfpv2", nullptr},
    {"arm946e-r0", "armv5texp", none_set, "vfpv2", nullptr},
    {"arm966e-r0", "armv5texp", none_set, "vfpv2", nullptr},
    {"arm9e", "armv5te", none_set, "vfpv2", nullptr},
    {"arm946e", "armv5te", none_set, "vfpv2", "ARM946E-S"},
    {"arm946e-s", "armv5te", none_set, "vfpv2", nullptr},
    {"arm966e", "armv5te", none_set, "vfpv2", "ARM966E-S"},
    {"arm966e-s", "armv5te", none_set, "vfpv2", nullptr},
    {"arm968e-s", "armv5te", none_set, "vfpv2", nullptr},
    {"arm10t", "armv5t", none_set, "vfp10-r0", nullptr},
    {"arm10tdmi", "armv5t", none_set, "vfp10-r0", nullptr},
    {"arm10e", "armv5te", none_set, "vfpv2", nullptr},
    {"arm1020", "armv5te", none_set, "vfpv2", "ARM1020E"},
    {"arm1020t", "armv5t", none_set, "vfp10-r0", nullptr},
    {"arm1020e", "armv5te", none_set, "vfpv2", nullptr},
    {"arm1022e", "armv5te", none_set, "vfpv2", nullptr},
    {"arm1026ejs", "armv5tej", none_set, "vfpv2", "ARM1026EJ-S"},
    {"arm1026ej-s", "armv5tej", none_set, "vfpv2", nullptr},
    {"fa606te", "armv5te", none_set, "vfpv2", nullptr},
    {"fa616te", "armv5te", none_set, "vfpv2", nullptr},
    {"fa626te", "armv5te", none_set, "vfpv2", nullptr},
    {"fmp626", "armv5te", none_set, "vfpv2", nullptr},
    {"fa726te", "armv5te", none_set, "vfpv2", nullptr},
    {"arm926ej", "armv5tej", none_set, "vfpv2", "ARM926EJ-S"},
    {"arm926ejs", "armv5tej", none_set, "vfpv2", "ARM926EJ-S"},
    {"arm926ej-s", "armv5tej", none_set, "vfpv2", nullptr},
    {"arm1136js", "armv6", none_set, nullptr, "ARM1136J-S"},
    {"arm1136j-s", "armv6", none_set, nullptr, nullptr},
    {"arm1136jfs", "armv6", none_set, "vfpv2", "ARM1136JF-S"},
    {"arm1136jf-s", "armv6", none_set, "vfpv2", nullptr},
    {"mpcore", "armv6k", none_set, "vfpv2", "MPCore"},
    {"mpcorenovfp", "armv6k", none_set, nullptr, "MPCore"},
    {"arm1156t2-s", "armv6t2", none_set, nullptr, nullptr},
    {"arm1156t2f-s", "armv6t2", none_set, "vfpv2", nullptr},
    {"arm1176jz-s", "armv6kz", none_set, nullptr, nullptr},
    {"arm1176jzf-s", "armv6kz", none_set, "vfpv2", nullptr},
    {"cortex-a5", "armv7-a", mp_sec, nullptr, "Cortex-A5"},
    {"cortex-a7", "armv7ve", none_set, "neon-vfpv4", "Cortex-A7"},
    {"cortex-a8", "armv7-a", sec, "neon", "Cortex-A8"},
    {"cortex-a9", "armv7-a", mp_sec, "neon", "Cortex-A9"},
    {"cortex-a12", "armv7ve", none_set, "neon-vfpv4", "Cortex-A12"},
    {"cortex-a15", "armv7ve", none_set, "neon-vfpv4", "Cortex-A15"},
    {"cortex-a17", "armv7ve", none_set, "neon-vfpv4", "Cortex-A17"},
    {"cortex-a32", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A32"},
    {"cortex-a35", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A35"},
    {"cortex-a53", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A53"},
    {"cortex-a57", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A57"},
    {"cortex-a72", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A72"},
    {"cortex-a73", "armv8-a", crc, "crypto-neon-fp-armv8", "Cortex-A73"},
    {"cortex-r4", "armv7-r", none_set, nullptr, "Cortex-R4"},
    {"cortex-r4f", "armv7-r", none_set, "vfpv3-d16", "Cortex-R4F"},
    {"cortex-r5", "armv7-r", idiv_arm, nullptr, "Cortex-R5"},
    {"cortex-r7", "armv7-r", idiv_arm, "vfpv3-d16", "Cortex-R7"},
    {"cortex-r8", "armv7-r", idiv_arm, "vfpv3-d16", "Cortex-R8"},
    {"cortex-r52", "armv8-r", crc, "neon-fp-armv8", "Cortex-R52"},
    {"cortex-m33", "armv8-m.main", dsp, nullptr, "Cortex-M33"},
    {"cortex-m23", "armv8-m.base", none_set, nullptr, "Cortex-M23"},
    {"cortex-m7", "armv7e-m", none_set, nullptr, "Cortex-M7"},
    {"cortex-m4", "armv7e-m", none_set, nullptr, "Cortex-M4"},
    {"cortex-m3", "armv7-m", none_set, nullptr, "Cortex-M3"},
    {"cortex-m1", "armv6s-m", none_set, nullptr, "Cortex-M1"},
    {"cortex-m0", "armv6s-m", none_set, nullptr, "Cortex-M0"},
    {"cortex-m0plus", "armv6s-m", none_set, nullptr, "Cortex-M0+"},
    {"exynos-m1", "armv8-a", crc, "crypto-neon-fp-armv8", "Samsung Exynos M1"},
    {"xgene1", "armv8-a", none_set, "crypto-neon-fp-armv8", "APM X-Gene 1"},
    {"xgene2", "armv8-a", crc, "crypto-neon-fp-armv8", "APM X-Gene 2"},
    {"xscale", "xscale", none_set, "vfpv2", nullptr},
    {"iwmmxt", "iwmmxt", none_set, "vfpv2", nullptr},
    {"iwmmxt2", "iwmmxt2", none_set, "vfpv2", nullptr},
    {"i80200", "xscale", none_set, "vfpv2", nullptr},
    {"ep9312", "armv4t", {0, 0, COP_MAVERICK}, "maverick", "ARM920T"},
    {"marvell-pj4", "armv7-a", mp_sec, "vfpv3-d16", nullptr},
    {"marvell-whitney", "armv7-a", mp_sec, "neon-vfpv4", nullptr},
};

// merge and clear may differ, because adding an extension brings in what it depends on while
// removing it should leave shared features alone. For example, virt adds the two divide features
// along with FEAT_VIRT, but novirt takes away FEAT_VIRT and leaves division in place.
struct extension_row {
  const char* name;
  arm_feature_set merge, clear;
  arm_feature_set allowed[2];  // an all-zero entry is no entry
};

// This repeats the value of the armv8.2-a row and has to stay equal to it, since fp16 and dotprod
// are granted to bases that contain this set. The high word 0x39b of armv8.3-a contains 0x29b and
// qualifies; the 0x219 of armv8.1-a does not.
constexpr arm_feature_set v8_2a = {0xff1dffff, 0x29b, 0x5000};

// In alphabetical order: +ext lists are checked against it.
const extension_row extension_table[] = {
    {"crc", {0, 0, COP_CRC}, {0, 0, COP_CRC}, {{FEAT_V8, 0, 0}, none_set}},
    {"crypto", {0, 0, 0x8fffa000u}, {0, 0, COP_CRYPTO}, {{FEAT_V8, 0, 0}, none_set}},
    {"dotprod", {0, 0, 0x8fff2800u}, {0, 0, COP_DOTPROD}, {v8_2a, none_set}},
    {"dsp", dsp, dsp, {{FEAT_V7M, FEAT_V8M, 0}, none_set}},
    {"fp", {0, 0, 0x8fb62000u}, {0, 0, 0x8fb62000u}, {{FEAT_V8, 0, 0}, none_set}},
    {"fp16", {0, FEAT_FP16_INST, 0}, {0, FEAT_FP16_INST, 0}, {v8_2a, none_set}},
    {"idiv", {FEAT_DIV_ARM | FEAT_DIV_THUMB, 0, 0}, {FEAT_DIV_ARM | FEAT_DIV_THUMB, 0, 0},
     {{FEAT_V7A, 0, 0}, {FEAT_V7R, 0, 0}}},
    {"idiv", {FEAT_DIV_THUMB, 0, 0}, {FEAT_DIV_THUMB, 0, 0}, {{FEAT_V7M, 0, 0}, none_set}},
    {"iwmmxt", {0, 0, COP_IWMMXT}, {0, 0, COP_IWMMXT}, {none_set, none_set}},
    {"iwmmxt2", {0, 0, COP_IWMMXT2}, {0, 0, COP_IWMMXT2}, {none_set, none_set}},
    {"maverick", {0, 0, COP_MAVERICK}, {0, 0, COP_MAVERICK}, {none_set, none_set}},
    {"mp", {FEAT_MP, 0, 0}, {FEAT_MP, 0, 0}, {{FEAT_V7A, 0, 0}, {FEAT_V7R, 0, 0}}},
    {"os", {FEAT_OS, 0, 0}, {FEAT_OS, 0, 0}, {{FEAT_V6M, 0, 0}, none_set}},
    {"pan", {0, FEAT_PAN, 0}, {0, FEAT_PAN, 0}, {{0, FEAT_V8A, 0}, none_set}},
    {"ras", {0, FEAT_RAS, 0}, {0, FEAT_RAS, 0}, {{0, FEAT_V8A, 0}, none_set}},
    {"rdma", {0, 0, 0x8fff3000u}, {0, 0, 0x491000u}, {{0, FEAT_V8A, 0}, none_set}},
    {"sec", {FEAT_SEC, 0, 0}, {FEAT_SEC, 0, 0}, {{FEAT_V6K, 0, 0}, {FEAT_V7A, 0, 0}}},
    {"simd", {0, 0, 0x8fff2000u}, {0, 0, 0x490000u}, {{FEAT_V8, 0, 0}, none_set}},
    {"virt", {FEAT_VIRT | FEAT_DIV_ARM | FEAT_DIV_THUMB, 0, 0}, {FEAT_VIRT, 0, 0}, {{FEAT_V7A, 0, 0}, none_set}},
    {"xscale", {0, 0, COP_XSCALE}, {0, 0, COP_XSCALE}, {none_set, none_set}},
};

// Legacy processor and FPU options: all deprecated in favour of the text.
struct legacy_row {
  const char* option;  // after the "m"
  const char* cpu;     // a processor or architecture name, or none for an FPU
  bool is_arch;
  int fpu;             // coprocessor word of the FPU rows, -1 for processors
  const char* replacement;
};

// The arguments must be string literals, because the replacement text is built by literal
// concatenation.
#define LEGACY_CPU(a, name) {a, name, false, -1, "use -mcpu=" name}
// Gives the long and the short spelling of one processor: "7m" yields the options arm7m and 7m,
// both standing for arm7m.
#define LEGACY_CPU_PAIR(name) LEGACY_CPU("arm" name, "arm" name), LEGACY_CPU(name, "arm" name)
// Same idea for architectures: "3m" with "armv3m" yields v3m and armv3m, with is_arch set so that
// the name is resolved in arch_table.
#define LEGACY_ARCH_PAIR(v, name) {"v" v, name, true, -1, "use -march=" name}, {"armv" v, name, true, -1, "use -march=" name}

// A processor name in this table must also be in cpu_table, since arm_select_processor
// dereferences the row it finds there without a check.
const legacy_row legacy_table[] = {
    LEGACY_CPU_PAIR("1"),      LEGACY_CPU_PAIR("2"),      LEGACY_CPU_PAIR("250"),   LEGACY_CPU_PAIR("3"),
    LEGACY_CPU_PAIR("6"),      LEGACY_CPU_PAIR("600"),    LEGACY_CPU_PAIR("610"),   LEGACY_CPU_PAIR("620"),
    LEGACY_CPU_PAIR("7"),      LEGACY_CPU_PAIR("70"),     LEGACY_CPU_PAIR("700"),   LEGACY_CPU_PAIR("700i"),
    LEGACY_CPU_PAIR("710"),    LEGACY_CPU_PAIR("710c"),   LEGACY_CPU_PAIR("720"),   LEGACY_CPU_PAIR("7d"),
    LEGACY_CPU_PAIR("7di"),    LEGACY_CPU_PAIR("7m"),     LEGACY_CPU_PAIR("7dm"),   LEGACY_CPU_PAIR("7dmi"),
    LEGACY_CPU_PAIR("7100"),   LEGACY_CPU_PAIR("7500"),   LEGACY_CPU_PAIR("7500fe"),
    {"arm7t", "arm7tdmi", false, -1, "use -mcpu=arm7tdmi"}, {"7t", "arm7tdmi", false, -1, "use -mcpu=arm7tdmi"},
    LEGACY_CPU_PAIR("7tdmi"),  LEGACY_CPU_PAIR("710t"),   LEGACY_CPU_PAIR("720t"),  LEGACY_CPU_PAIR("740t"),
    LEGACY_CPU_PAIR("8"),      LEGACY_CPU_PAIR("810"),    LEGACY_CPU_PAIR("9"),     LEGACY_CPU_PAIR("9tdmi"),
    LEGACY_CPU_PAIR("920"),
    {"arm940", "arm940t", false, -1, "use -mcpu=arm940"}, {"940", "arm940t", false, -1, "use -mcpu=arm940"},
    LEGACY_CPU("strongarm", "strongarm"), LEGACY_CPU("strongarm110", "strongarm110"),
    LEGACY_CPU("strongarm1100", "strongarm1100"), LEGACY_CPU("strongarm1110", "strongarm1110"),
    LEGACY_CPU("xscale", "xscale"), LEGACY_CPU("iwmmxt", "iwmmxt"), LEGACY_CPU("all", "all"),
    LEGACY_ARCH_PAIR("2", "armv2"),   LEGACY_ARCH_PAIR("2a", "armv2a"), LEGACY_ARCH_PAIR("3", "armv3"),
    LEGACY_ARCH_PAIR("3m", "armv3m"), LEGACY_ARCH_PAIR("4", "armv4"),   LEGACY_ARCH_PAIR("4t", "armv4t"),
    LEGACY_ARCH_PAIR("5", "armv5"),   LEGACY_ARCH_PAIR("5t", "armv5t"), LEGACY_ARCH_PAIR("5e", "armv5te"),
    {"fpe-old", nullptr, false, 0x40000000, "use -mfpu=fpe"},
    {"fpa10", nullptr, false, 0x60000000, "use -mfpu=fpa10"},
    {"fpa11", nullptr, false, 0x60000000, "use -mfpu=fpa11"},
    {"no-fpu", nullptr, false, 0, "use either -mfpu=softfpa or -mfpu=softvfp"},
};

template <class Row, size_t n>
const Row* find_row(const Row (&table)[n], const char* name, size_t length) {
  for (const Row& r : table)
    if (strlen(r.name) == length && strncmp(r.name, name, length) == 0) return &r;
  return nullptr;
}
template <class Row, size_t n>
const Row* find_row(const Row (&table)[n], const std::string& name) {
  return find_row(table, name.data(), name.size());
}

bool empty(const arm_feature_set& f) { return !f.core_low && !f.core_high && !f.coprocessor; }
// True when each bit of small is also in big, over all three words. An empty small is contained in
// anything, so callers for whom empty means "no entry" have to test for that first.
bool contains(const arm_feature_set& big, const arm_feature_set& small) {
  return (small.core_low & ~big.core_low) == 0 && (small.core_high & ~big.core_high) == 0 &&
         (small.coprocessor & ~big.coprocessor) == 0;
}
bool same(const arm_feature_set& a, const arm_feature_set& b) {
  return a.core_low == b.core_low && a.core_high == b.core_high && a.coprocessor == b.coprocessor;
}
// Takes the first set by value, so the caller's copy stays unchanged and the result can be nested
// or assigned.
arm_feature_set unite(arm_feature_set a, const arm_feature_set& b) {
  features_add(&a, b);
  return a;
}
arm_feature_set without(arm_feature_set a, const arm_feature_set& b) {
  a.core_low &= ~b.core_low;
  a.core_high &= ~b.core_high;
  a.coprocessor &= ~b.coprocessor;
  return a;
}

// An extension applies to a base containing one of its allowed sets (every
// base when it names none).  The architecture versions of Tag_CPU_arch carry
// no coprocessor word, so against them only the core words of an allowed set
// count (fp16 and dotprod ask for the ARMv8.2-A set, coprocessor bits and all).
bool extension_allowed(const extension_row& e, const arm_feature_set& base, bool core_words_only = false) {
  if (empty(e.allowed[0]) && empty(e.allowed[1])) return true;
  // The entries are alternatives, and one that is fully contained is enough. Empty entries are
  // skipped because contains would accept them for any base and make the restriction useless.
  for (arm_feature_set a : e.allowed) {
    if (empty(a)) continue;
    if (core_words_only) a.coprocessor = 0;
    if (contains(base, a)) return true;
  }
  return false;
}

// ------------------------------------------------------------ state

const arm_feature_set* cpu_choice;        // none until chosen
// The choice pointers in this group work as optional values: each is null until something is
// chosen and then points at its own _value variable. Assigning the value alone is not enough for a
// first choice, because readers test the pointer.
arm_feature_set cpu_choice_value;
// The extensions of -march= are kept apart from those of -mcpu= until arm_select_processor knows
// which option counts, so the order of the two on the command line does not matter.
arm_feature_set cpu_extensions, arch_extensions;
bool have_arch_option;
arm_feature_set arch_option_value;
const arm_feature_set* fpu_choice;
arm_feature_set fpu_choice_value;
const arm_feature_set* cpu_default_fpu;
arm_feature_set cpu_default_fpu_value;
const arm_feature_set* object_arch;
arm_feature_set object_arch_value;
// Room for 19 characters and the terminator; the functions that fill it cut longer names at 19. An
// empty string means no name was recorded, and then no CPU name attribute is written.
char selected_cpu_name[20];
bool have_cpu_option;
const legacy_row* legacy_cpu;
const legacy_row* legacy_fpu;
int eabi_version = elf::EF_ARM_EABI_VER5;
int float_abi = -1;  // unset; hard 0, softfp 1, soft 2
bool apcs_26, apcs_float, apcs_reentrant, atpcs_mode, interworking;

arm_feature_set fpu_value_of(const fpu_row* f) { return {0, 0, f->coprocessor}; }

// For names that come from the tables here, not from the user: a miss is an inconsistency between
// tables and is reported as an internal failure.
const arm_feature_set* arch_value(const char* name) {
  const arch_row* a = find_row(arch_table, name, strlen(name));
  if (!a) report_internal_failure(__FILE__, __LINE__, "arch_value");
  return &a->value;
}

// Records the name for the CPU name attribute: the canonical spelling if the table has one, else
// the given text in upper case, so arm7tdmi becomes ARM7TDMI. The given text may run on past
// length, for instance into "+ext", and is not read beyond it.
void set_cpu_name(const char* canonical, const char* given, size_t length) {
  if (canonical) {
    if (strlen(canonical) > 19) report_internal_failure(__FILE__, __LINE__, "arm_parse_cpu");
    strcpy(selected_cpu_name, canonical);
    return;
  }
  size_t n = length < 19 ? length : 19;
  for (size_t i = 0; i < n; ++i) selected_cpu_name[i] = (char)toupper((unsigned char)given[i]);
  selected_cpu_name[n] = 0;
}

bool processor_chosen;  // by an option or .cpu/.arch; else the "all" processor

// Processor plus extensions, and that plus the FPU (what rows are checked
// against).  An FPU change leaves the selected features as they are.  The
// "all" processor also has the CRC32 instructions: they are core ARMv8
// instructions that only keep their bit in the coprocessor word, and no FPU
// names them.
void recompute_selection(bool selected_too = true) {
  if (selected_too) selected_features = unite(cpu_choice ? *cpu_choice : none_set, cpu_extensions);
  cpu_features = unite(unite(cpu_choice ? *cpu_choice : none_set, cpu_extensions), fpu_choice ? *fpu_choice : none_set);
  if (!processor_chosen) cpu_features.coprocessor |= COP_CRC;
}

// "+ext+noext ..." after a processor or architecture name.
bool parse_extensions(const char* text, const arm_feature_set& base, arm_feature_set* set) {
  bool removing = false;
  const extension_row* last = nullptr;
  const char* p = text;
  while (*p) {
    if (*p != '+') {
      report_error("invalid architectural extension");
      return false;
    }
    ++p;
    const char* end = strchr(p, '+');
    if (!end) end = p + strlen(p);
    // No extension name in the table begins with "no", so the prefix can be stripped without
    // ambiguity. A bare "+no" leaves an empty name and is reported as missing.
    bool remove = end - p >= 2 && strncmp(p, "no", 2) == 0;
    if (remove) p += 2;
    if (remove != removing) {
      // removing goes from false to true once and never back, so an addition after a removal ends
      // here.
      if (!remove) {
        report_error("must specify extensions to add before specifying those to remove");
        return false;
      }
      removing = true;
      // The removals form a list of their own, so their order is checked again from the start of
      // the table.
      last = nullptr;
    }
    size_t length = (size_t)(end - p);
    if (length == 0) {
      report_error("missing architectural extension");
      return false;
    }
    const extension_row* found = nullptr;
    // The search resumes after the previous match, and that alone enforces the order: an earlier
    // name is not found any more, nor is a repeated one, as in "+crc+crc".
    for (const extension_row* e = last ? last + 1 : extension_table; e != std::end(extension_table); ++e)
      if (strlen(e->name) == length && strncmp(e->name, p, length) == 0) {
        found = e;
        break;
      }
    if (!found) {
      // A second search over the whole table separates a known name in the wrong place from an
      // unknown one, to choose the message.
      if (find_row(extension_table, p, length))
        report_error("architectural extensions must be specified in alphabetical order");
      else
        report_error("unknown architectural extension `%s'", p);
      return false;
    }
    if (!extension_allowed(*found, base)) {
      report_error("extension does not apply to the base architecture");
      return false;
    }
    *set = remove ? without(*set, found->clear) : unite(*set, found->merge);
    last = found;
    p = end;
  }
  return true;
}

// Handles the text after -mcpu=, a processor name with optional extensions. A later -mcpu=
// replaces the processor, extensions, default FPU and name of an earlier one. If only the
// extension list is bad, the error is reported but the processor stays chosen.
bool parse_cpu_option(const char* text) {
  size_t length = strcspn(text, "+");
  if (length == 0) {
    report_error("missing cpu name `%s'", text);
    return false;
  }
  const cpu_row* c = find_row(cpu_table, text, length);
  if (!c) {
    report_error("unknown cpu `%s'", text);
    return false;
  }
  cpu_choice_value = *arch_value(c->arch);
  cpu_choice = &cpu_choice_value;
  cpu_extensions = c->extensions;
  // Reset first, because this processor may have no FPU and an earlier -mcpu= may have left one.
  cpu_default_fpu = nullptr;
  if (c->default_fpu) {
    cpu_default_fpu_value = fpu_value_of(find_row(fpu_table, c->default_fpu, strlen(c->default_fpu)));
    cpu_default_fpu = &cpu_default_fpu_value;
  }
  set_cpu_name(c->canonical, text, length);
  have_cpu_option = true;
  // The list is checked against the bare architecture value, while the result starts from the
  // processor's own extensions, so "+no..." can also remove one of those.
  return parse_extensions(text + length, cpu_choice_value, &cpu_extensions);
}

// Handles the text after -march= and stores it without touching cpu_choice; arm_select_processor
// adopts it if no -mcpu= was given.
bool parse_arch_option(const char* text) {
  size_t length = strcspn(text, "+");
  if (length == 0) {
    report_error("missing architecture name `%s'", text);
    return false;
  }
  const arch_row* a = find_row(arch_table, text, length);
  if (!a) {
    report_error("unknown architecture `%s'\n", text);
    return false;
  }
  arch_option_value = a->value;
  have_arch_option = true;
  arch_extensions = none_set;
  // The processor name has priority in either order: a -mcpu= seen earlier is kept here, and one
  // that comes later overwrites this name. The architecture name stays in lower case, and its
  // "armv" prefix is later recognised and removed by aeabi_set_public_attributes.
  if (!have_cpu_option) {
    size_t n = length < 19 ? length : 19;
    memcpy(selected_cpu_name, text, n);
    selected_cpu_name[n] = 0;
  }
  return parse_extensions(text + length, a->value, &arch_extensions);
}

}  // namespace

// What the user asked for explicitly, without the FPU choice. It stays empty when nothing was
// selected, which tells aeabi_set_public_attributes to derive the architecture from the
// instructions used.
arm_feature_set selected_features;

bool arm_processor_selected() { return !empty(selected_features); }
const arm_feature_set* arm_object_arch() { return object_arch; }

// ------------------------------------------------------------ options

bool warn_deprecated = true;
bool warn_symbol_names = true;

// The "-m..." options; false when the text is none of them.
bool arm_handle_m_option(const char* arg) {
  static const struct {
    const char* text;
    bool* flag;
    bool value;
  } plain[] = {
      {"thumb", &thumb_mode, true},           {"thumb-interwork", &interworking, true},
      {"apcs-32", &apcs_26, false},           {"apcs-26", &apcs_26, true},
      {"apcs-float", &apcs_float, true},      {"apcs-reentrant", &apcs_reentrant, true},
      {"atpcs", &atpcs_mode, true},           {"big-endian", &target_big_endian, true},
      {"little-endian", &target_big_endian, false}, {"apcs-frame", nullptr, false},
      {"apcs-stack-check", nullptr, false},   {"no-warn-deprecated", &warn_deprecated, false},
      {"warn-deprecated", &warn_deprecated, true}, {"warn-syms", &warn_symbol_names, true},
      {"no-warn-syms", &warn_symbol_names, false},
  };
  for (const auto& p : plain)
    if (strcmp(arg, p.text) == 0) {
      // Entries with a null flag are accepted and have no effect.
      if (p.flag) *p.flag = p.value;
      return true;
    }
  for (const legacy_row& l : legacy_table)
    if (strcmp(arg, l.option) == 0) {
      // The setting is read when the option is met, so no-warn-deprecated silences the legacy
      // options that follow it, not those before it.
      if (warn_deprecated) report_remark("option `-%c%s' is deprecated: %s", 'm', arg, l.replacement);
      // The row is only remembered here; arm_select_processor resolves it after the options and
      // reports a clash with the new-style ones. Of several legacy processor options the last one
      // counts, and likewise for the FPU.
      if (l.cpu) legacy_cpu = &l;
      else legacy_fpu = &l;
      return true;
    }
  auto value = [&](const char* prefix) -> const char* {
    size_t n = strlen(prefix);
    return strncmp(arg, prefix, n) == 0 ? arg + n : nullptr;
  };
  if (const char* v = value("cpu=")) {
    parse_cpu_option(v);
  } else if (const char* v = value("arch=")) {
    parse_arch_option(v);
  } else if (const char* v = value("fpu=")) {
    const fpu_row* f = find_row(fpu_table, v, strlen(v));
    if (!f) {
      report_error("unknown floating point format `%s'\n", v);
    } else {
      fpu_choice_value = fpu_value_of(f);
      fpu_choice = &fpu_choice_value;
    }
  } else if (const char* v = value("float-abi=")) {
    // The position in this list is the value stored in float_abi, so the order must match the
    // meaning given at its declaration: softfp is index 1. An unknown name leaves the previous
    // setting alone.
    static const char* const names[] = {"hard", "softfp", "soft"};
    int abi = -1;
    for (int i = 0; i < 3; ++i)
      if (strcmp(v, names[i]) == 0) abi = i;
    if (abi < 0) report_error("unknown floating point abi `%s'\n", v);
    else float_abi = abi;
  } else if (const char* v = value("eabi=")) {
    // The version decides how the ELF header flags are built: 4 and 5 put just the version there,
    // while ovek derives the flags from the APCS, interworking and floating-point settings.
    if (strcmp(v, "ovek") == 0) eabi_version = elf::EF_ARM_EABI_UNKNOWN;
    else if (strcmp(v, "4") == 0) eabi_version = elf::EF_ARM_EABI_VER4;
    else if (strcmp(v, "5") == 0) eabi_version = elf::EF_ARM_EABI_VER5;
    else report_error("unknown EABI `%s'\n", v);
  } else if (value("ccs")) {
    // TI CCS syntax: comments begin with ';', and nothing separates statements.
    arm_ccs_mode = true;
    arm_comment_chars = ";";
    arm_line_separator_chars = "";
  } else if (const char* v = value("implicit-it=")) {
    // The index is the mode number stored in implicit_it_mode: never 0, arm 1, thumb 2, always 3.
    // Reordering the names would change what the options mean.
    static const char* const modes[] = {"never", "arm", "thumb", "always"};
    int m = -1;
    for (int i = 0; i < 4; ++i)
      if (strcmp(v, modes[i]) == 0) m = i;
    if (m < 0) report_error("unknown implicit IT mode `%s', should be arm, thumb, always, or never.", v);
    else implicit_it_mode = m;
  } else {
    return false;
  }
  return true;
}

// Names here carry the leading "m" that arm_handle_m_option does not see. The deprecated processor
// and FPU spellings of legacy_table are not listed.
void arm_print_option_help(FILE* stream) {
  static const char* const help[][2] = {
      {"mthumb", "assemble Thumb code"},
      {"mthumb-interwork", "support ARM/Thumb interworking"},
      {"mapcs-32", "code uses 32-bit program counter"},
      {"mapcs-26", "code uses 26-bit program counter"},
      {"mapcs-float", "floating point args are in fp regs"},
      {"mapcs-reentrant", "re-entrant code"},
      {"matpcs", "code is ATPCS conformant"},
      {"mbig-endian", "assemble for big-endian"},
      {"mlittle-endian", "assemble for little-endian"},
      {"mapcs-frame", "use frame pointer"},
      {"mapcs-stack-check", "use stack size checking"},
      {"mno-warn-deprecated", "do not warn on use of deprecated feature"},
      {"mwarn-syms", "warn about symbols that match instruction names [default]"},
      {"mno-warn-syms", "disable warnings about symobls that match instructions"},
  };
  static const char* const long_help[][2] = {
      {"mcpu=", "<cpu name>\t  assemble for CPU <cpu name>"},
      {"march=", "<arch name>\t  assemble for architecture <arch name>"},
      {"mfpu=", "<fpu name>\t  assemble for FPU architecture <fpu name>"},
      {"mfloat-abi=", "<abi>\t  assemble for floating point ABI <abi>"},
      {"meabi=", "<ver>\t\t  assemble for eabi version <ver>"},
      {"mimplicit-it=", "<mode>\t  controls implicit insertion of IT instructions"},
      {"mccs", "\t\t\t  TI CodeComposer Studio syntax compatibility mode"},
  };
  fprintf(stream, " ARM-specific assembler options:\n");
  // The first list is padded to a fixed column; the second relies on the tabs inside its texts,
  // because a value placeholder directly follows each "=".
  for (const auto& h : help) fprintf(stream, "  -%-23s%s\n", h[0], h[1]);
  for (const auto& h : long_help) fprintf(stream, "  -%s%s\n", h[0], h[1]);
  fprintf(stream, "  -EB                     assemble code for a big-endian cpu\n");
  fprintf(stream, "  -EL                     assemble code for a little-endian cpu\n");
  fprintf(stream, "  --fix-v4bx              Allow BX in ARMv4 code\n");
}

// ------------------------------------------------------------ start-up

bool arm_eabi_v4_or_later() { return (uint32_t)eabi_version >= (uint32_t)elf::EF_ARM_EABI_VER4; }

// Turns the stored options into the state used for assembling, so it has to run after the last
// option and before the first instruction. The order inside matters too: the processor is settled
// first, then the FPU, then the combined feature sets, and the header flags and machine number are
// read from those.
void arm_select_processor() {
  if (legacy_cpu) {
    // Mixing the styles is an error, but processing continues and the legacy option decides.
    if (have_cpu_option || have_arch_option) report_error("use of old and new-style options to set CPU type");
    if (legacy_cpu->is_arch) {
      cpu_choice_value = *arch_value(legacy_cpu->cpu);
    } else {
      const cpu_row* c = find_row(cpu_table, legacy_cpu->cpu, strlen(legacy_cpu->cpu));
      cpu_choice_value = *arch_value(c->arch);
      cpu_extensions = c->extensions;
    }
    cpu_choice = &cpu_choice_value;
  } else if (!have_cpu_option && have_arch_option) {
    // -march= alone: its extensions move to the processor's.  With -mcpu=
    // as well, the processor wins.
    cpu_choice_value = arch_option_value;
    cpu_choice = &cpu_choice_value;
    cpu_extensions = arch_extensions;
  }
  if (legacy_fpu) {
    if (fpu_choice) report_error("use of old and new-style options to set FPU type");
    fpu_choice_value = {0, 0, (uint32_t)legacy_fpu->fpu};
    fpu_choice = &fpu_choice_value;
  }
  // Reached without an explicit FPU from either option style. From here on fpu_choice is non-null,
  // and the branch below without a processor relies on that when it dereferences it.
  if (!fpu_choice) {
    // The processor's own FPU, else soft floating point in pure byte order.
    fpu_choice_value = cpu_default_fpu ? *cpu_default_fpu : arm_feature_set{0, 0, COP_ENDIAN_PURE};
    fpu_choice = &fpu_choice_value;
  }
  if (cpu_choice) {
    processor_chosen = true;
    recompute_selection();
    // A processor without FEAT_V1 has no ARM instruction set, as with the M-profile architectures,
    // so assembly has to start in Thumb state even without -mthumb.
    if (!(cpu_features.core_low & FEAT_V1)) thumb_mode = true;
  } else {
    // With no processor given, all core instructions are accepted, but selected_features stays
    // empty so that the attributes can describe what was used instead of claiming everything.
    // any_set has no coprocessor bits, hence the FPU and CRC bits are added by hand.
    cpu_choice_value = any_set;
    cpu_choice = &cpu_choice_value;
    cpu_features = unite(any_set, {0, 0, fpu_choice->coprocessor | cpu_extensions.coprocessor | COP_CRC});
    selected_features = none_set;
  }
  // These two sets start empty and must reflect this assembly alone, since the build attributes
  // are computed from them at the end.
  arm_features_used = thumb_features_used = none_set;

  uint32_t flags;
  // For versions 4 and 5 the flags hold nothing but the version. The interworking, APCS and
  // floating-point settings reach the header only in the branch for the unknown version.
  if (eabi_version == elf::EF_ARM_EABI_VER4 || eabi_version == elf::EF_ARM_EABI_VER5) {
    flags = (uint32_t)eabi_version;
  } else if (eabi_version == elf::EF_ARM_EABI_UNKNOWN) {
    flags = 0;
    if (interworking) flags |= elf::EF_ARM_INTERWORK;
    if (apcs_26) flags |= elf::EF_ARM_APCS_26;
    if (apcs_float) flags |= elf::EF_ARM_APCS_FLOAT;
    if (apcs_reentrant) flags |= elf::EF_ARM_PIC;
    // The FPU decides first: softvfp (0x80000000) has no bit in this mask and forces the
    // soft-float flag, which contradicts an explicit hard ABI. With vfpv2 (0x8e000000) the flag
    // depends on the ABI option, and an unset ABI counts like hard and leaves it clear.
    if (!(cpu_features.coprocessor & 0x7fec0000u)) {
      if (float_abi == 0) report_error("hard-float conflicts with specified fpu");
      flags |= elf::EF_ARM_SOFT_FLOAT;
    } else if (float_abi == 1 || float_abi == 2) {
      flags |= elf::EF_ARM_SOFT_FLOAT;
    }
    if (cpu_features.coprocessor & COP_ENDIAN_PURE) flags |= elf::EF_ARM_VFP_FLOAT;
    if (cpu_features.coprocessor & COP_MAVERICK_FPU) flags |= elf::EF_ARM_MAVERICK_FLOAT;
  } else {
    report_internal_failure(__FILE__, __LINE__, "md_begin");
  }
  ozmo_set_private_flags(output_object, flags);

  // The ATPCS option is expressed in the object as an empty, read-only section whose presence
  // carries the information.
  if (atpcs_mode) {
    section_ref s = section_by_name(".arm.atpcs", false);
    s->flags = OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING;
    s->size = 0;
    s->size_set = true;
  }

  unsigned long mach;
  // The tests run from the most specific feature to the most general and the first match wins,
  // because newer sets include older bits. The iwmmxt2 word 0xd contains the 0x5 of iwmmxt and the
  // 0x1 of xscale, so testing xscale first would give 10 instead of 13. Coprocessor tests precede
  // the core ones because xscale also has an ARMv5TE core.
  uint32_t cop = cpu_features.coprocessor, core = cpu_features.core_low;
  if (cop & COP_IWMMXT2) mach = 13;
  else if (cop & COP_IWMMXT) mach = 12;
  else if (cop & COP_XSCALE) mach = 10;
  else if (cop & COP_MAVERICK) mach = 11;
  else if (core & FEAT_V5E) mach = 9;
  else if ((core & FEAT_V5) && (core & FEAT_V4T)) mach = 8;
  else if (core & FEAT_V5) mach = 7;
  else if ((core & FEAT_V4) && (core & FEAT_V4T)) mach = 6;
  else if (core & FEAT_V4) mach = 5;
  else if (core & FEAT_V3M) mach = 4;
  else if (core & FEAT_V3) mach = 3;
  else if (core & FEAT_V2S) mach = 2;
  else if (core & FEAT_V1) mach = 1;
  else mach = 0;
  ozmo_set_arch_mach(output_object, ozmo_arch_arm, mach);
}

// ------------------------------------------------------------ directives

namespace {

// Returns the text up to a blank or the end of the statement and leaves input_pointer on that
// character, so the caller can still check the rest of the line. The result may be empty; no table
// has an empty name, so the directives report it as unknown.
std::string read_word() {
  skip_blanks();
  char* w = input_pointer;
  while (*input_pointer && !is_end_of_statement(*input_pointer) && !is_blank(*input_pointer)) ++input_pointer;
  return std::string(w, input_pointer);
}

}  // namespace

// Replaces the processor from this point on. The word is looked up whole, so a "+ext" suffix is
// not understood here and makes the name unknown. On an error the earlier selection stays in
// force.
void s_arm_cpu(int) {
  std::string name = read_word();
  const cpu_row* c = find_row(cpu_table, name);
  if (!c || strcmp(c->name, "all") == 0) {
    report_error("unknown cpu `%s'", name.c_str());
    ignore_rest_of_line();
    return;
  }
  cpu_choice_value = *arch_value(c->arch);
  cpu_choice = &cpu_choice_value;
  // Extensions collected by earlier directives or options are dropped with the old processor. The
  // FPU choice is left as it was, and the default FPU of the new processor is not applied.
  cpu_extensions = c->extensions;
  set_cpu_name(c->canonical, name.data(), name.size());
  processor_chosen = true;
  recompute_selection();
  demand_empty_rest_of_line();
}

// Like .cpu, but an architecture has no extensions of its own, so the set is emptied. The name is
// kept as written, since the "armv" prefix is needed to tell it from a processor name later.
void s_arm_arch(int) {
  std::string name = read_word();
  const arch_row* a = find_row(arch_table, name);
  if (!a || strcmp(a->name, "all") == 0) {
    report_error("unknown architecture `%s'\n", name.c_str());
    ignore_rest_of_line();
    return;
  }
  cpu_choice_value = a->value;
  cpu_choice = &cpu_choice_value;
  cpu_extensions = none_set;
  size_t n = name.size() < 19 ? name.size() : 19;
  memcpy(selected_cpu_name, name.data(), n);
  selected_cpu_name[n] = 0;
  processor_chosen = true;
  recompute_selection();
  demand_empty_rest_of_line();
}

// Records an architecture for the object's attributes only. It does not call recompute_selection,
// because the instructions accepted must not change.
void s_arm_object_arch(int) {
  std::string name = read_word();
  const arch_row* a = find_row(arch_table, name);
  if (!a || strcmp(a->name, "all") == 0) {
    report_error("unknown architecture `%s'\n", name.c_str());
    ignore_rest_of_line();
    return;
  }
  object_arch_value = a->value;
  object_arch = &object_arch_value;
  demand_empty_rest_of_line();
}

void s_arm_fpu(int) {
  std::string name = read_word();
  const fpu_row* f = find_row(fpu_table, name);
  if (!f) {
    report_error("unknown floating point format `%s'\n", name.c_str());
    ignore_rest_of_line();
    return;
  }
  fpu_choice_value = fpu_value_of(f);
  fpu_choice = &fpu_choice_value;
  // The false argument keeps selected_features unchanged: choosing an FPU alone must not look like
  // choosing a processor, or the architecture would no longer be derived from the instructions
  // used.
  recompute_selection(false);
  demand_empty_rest_of_line();
}

// Adds or, with a "no" prefix, removes one extension, on top of whatever is in force. Unlike the
// option lists, successive directives may come in any order.
void s_arm_arch_extension(int) {
  std::string word = read_word();
  bool remove = word.compare(0, 2, "no") == 0;
  std::string name = remove ? word.substr(2) : word;
  const extension_row* e = find_row(extension_table, name);
  if (!e) {
    report_error("unknown architecture extension `%s'\n", word.c_str());
    ignore_rest_of_line();
    return;
  }
  // The check uses the architecture without its extensions, so an extension added earlier cannot
  // make another one permissible.
  arm_feature_set base = cpu_choice ? *cpu_choice : none_set;
  if (!extension_allowed(*e, base)) {
    report_error("architectural extension `%s' is not allowed for the current base architecture", name.c_str());
    ignore_rest_of_line();
    return;
  }
  cpu_extensions = remove ? without(cpu_extensions, e->clear) : unite(cpu_extensions, e->merge);
  recompute_selection();
  demand_empty_rest_of_line();
}

// ------------------------------------------------------------ build attributes

bool attributes_set_explicitly[71];

namespace {

// The coprocessor word is zero throughout, so the sets compared with these rows must go through
// core_only first, or an exact match would fail on an FPU or CRC bit.
struct arch_version_row {
  int value;
  arm_feature_set features;
};

// Tag_CPU_arch by architecture, in search order.
const arch_version_row arch_versions[] = {
    {0, {0x1, 0, 0}},          {0, {0x3, 0, 0}},          {0, {0x7, 0, 0}},          {0, {0xf, 0, 0}},
    {0, {0x1f, 0, 0}},         {1, {0x2f, 0, 0}},         {1, {0x3f, 0, 0}},         {2, {0x2000006f, 0, 0}},
    {2, {0x2000007f, 0, 0}},   {3, {0xaf, 0, 0}},         {3, {0xbf, 0, 0}},         {3, {0x200001ef, 0, 0}},
    {3, {0x200001ff, 0, 0}},   {4, {0x200003ff, 0, 0}},   {4, {0x200007ff, 0, 0}},   {5, {0x20000fff, 0, 0}},
    {6, {0x20001fff, 0, 0}},   {7, {0x30003fff, 0, 0}},   {7, {0x30003fff, 0, 0}},   {9, {0x20003fff, 0, 0}},
    {8, {0x26049fff, 0x10, 0}}, {8, {0x2604bfff, 0x10, 0}}, {8, {0x36049fff, 0x10, 0}}, {8, {0x3604bfff, 0x10, 0}},
    {11, {0x038035c0, 0, 0}},  {12, {0x238035c0, 0, 0}},  {10, {0x2308b5c0, 0x10, 0}}, {10, {0x271cbfff, 0x10, 0}},
    {10, {0x272dbfff, 0x10, 0}}, {10, {0x23c9b5c0, 0x10, 0}}, {10, {0xff1dbfff, 0x10, 0}}, {13, {0x27c9b7c0, 0x10, 0}},
    {14, {0xff1dffff, 0x218, 0}}, {14, {0xff1dffff, 0x219, 0}}, {14, {0xff1dffff, 0x29b, 0}},
    {14, {0xff1dffff, 0x39b, 0}}, {16, {0x238135c0, 0x1c, 0}}, {17, {0x23c9b5c0, 0x5c, 0}},
    {15, {0xff1dffff, 0x18, 0}},
};

// Clears the coprocessor word, in which the version rows carry nothing.
arm_feature_set core_only(arm_feature_set f) {
  f.coprocessor = 0;
  return f;
}

// Whether the features `missing` can all come from extensions allowed on `base`.
bool extensions_provide(const arm_feature_set& base, const arm_feature_set& missing) {
  arm_feature_set provided = none_set;
  for (const extension_row& e : extension_table)
    if (extension_allowed(e, base, true)) features_add(&provided, e.merge);
  return contains(provided, core_only(missing));
}

// The architecture version for Tag_CPU_arch, or -1 with the profile unset.
const arch_version_row* choose_architecture(const arm_feature_set& base, const arm_feature_set& extensions,
                                            bool exact_allowed) {
  // The set is tried both ways because extension bits may or may not be part of an architecture of
  // their own. For cortex-a8 the set with FEAT_SEC equals no row; without it, 0x271cbfff with 0x10
  // remains, which is the armv7-a row of value 10.
  arm_feature_set with_ext = core_only(base);
  arm_feature_set plain = core_only(without(base, extensions));
  if (exact_allowed) {
    for (const auto& r : arch_versions)
      if (same(r.features, with_ext)) return &r;
    for (const auto& r : arch_versions)
      if (same(r.features, plain)) return &r;
  }
  // Holds the first row that lacks some features but could get them from its extensions. A later
  // row that contains everything replaces it only if all it adds over the recorded row is in the
  // requested set; otherwise the older architecture with extensions is preferred.
  const arch_version_row* recorded = nullptr;
  for (const auto& r : arch_versions) {
    if (contains(r.features, plain)) {
      if (!recorded) return &r;
      arm_feature_set added = without(r.features, recorded->features);
      if (contains(with_ext, added)) return &r;
      continue;
    }
    if (!recorded && extensions_provide(r.features, without(plain, r.features))) recorded = &r;
  }
  return recorded;
}

// Tags marked as explicitly set are left alone. Tags of 71 and above lie outside the array and are
// written without a check.
void set_int(unsigned tag, unsigned value) {
  if (tag < 71 && attributes_set_explicitly[tag]) return;
  ozmo_elf_add_obj_attr_int(output_object, 0, tag, value);
}

void set_string(unsigned tag, const char* value) {
  if (tag < 71 && attributes_set_explicitly[tag]) return;
  ozmo_elf_add_obj_attr_string(output_object, 0, tag, value);
}

}  // namespace

// Writes the public attributes of the ARM EABI. It has to run after the last instruction and
// directive, because it reads the features used and the final processor, FPU and object
// architecture.
void aeabi_set_public_attributes() {
  bool arm_used = !empty(arm_features_used), thumb_used = !empty(thumb_features_used);
  arm_feature_set selected = selected_features;
  // Nothing was selected, so usage stands in for it. The features of an instruction need not
  // include the basic bit of its instruction set, so FEAT_V1 and FEAT_V4T are added by hand; the
  // ARM and Thumb ISA attributes below depend on them.
  if (empty(selected)) {
    selected = unite(arm_features_used, thumb_features_used);
    if (arm_used) selected.core_low |= FEAT_V1;
    if (thumb_used) selected.core_low |= FEAT_V4T;
  }
  arm_feature_set fpu = fpu_choice ? *fpu_choice : none_set;
  arm_feature_set working = selected;
  working.core_low |= fpu.core_low;
  working.core_high |= fpu.core_high;
  // The object architecture replaces the base for the architecture and profile attributes, and
  // extensions are then ignored. The attributes further down still use working, the features
  // really in force.
  arm_feature_set base = object_arch ? core_only(*object_arch) : core_only(working);
  arm_feature_set extensions = object_arch ? none_set : cpu_extensions;

  const arch_version_row* arch = nullptr;
  bool profile_a = false, profile_written = true;
  // Everything selected, as with -mcpu=all, equals no row of the version table, so Tag_CPU_arch is
  // set directly to 14 with the A profile. The comparison works because base has no coprocessor
  // bits, like any_set.
  if (same(base, any_set)) {
    set_int(6, 14);
    profile_a = true;
  } else {
    // True when the processor is the all-accepting one and yet a selection exists. An exact match
    // is then not trusted and the search for a sufficient row is used.
    bool all_processor = cpu_choice && same(*cpu_choice, any_set) && !empty(selected_features);
    arch = choose_architecture(base, extensions, !all_processor);
    if (!arch) {
      report_error("no architecture contains all the instructions used\n");
    } else {
      if (arch->value > 17) report_internal_failure(__FILE__, __LINE__, "aeabi_set_public_attributes");
      set_int(6, (unsigned)arch->value);
    }
  }
  arm_feature_set chosen = arch ? arch->features : any_set;
  // Tag_CPU_arch_profile. The atomics bit alone does not prove an A profile, because ARMv8-M sets
  // can carry it as well, hence the extra condition on the two V8M bits. Architectures without a
  // profile, such as armv5te, get no tag, and the divide attribute below needs to know that.
  if (profile_a || (chosen.core_low & (FEAT_V7A | FEAT_V8)) ||
      ((chosen.core_high & FEAT_ATOMICS) && !(chosen.core_high & (FEAT_V8M | FEAT_V8M_MAIN))))
    set_int(7, 'A');
  else if (chosen.core_low & FEAT_V7R)
    set_int(7, 'R');
  else if ((chosen.core_low & (FEAT_V7M | FEAT_V6M)) || (chosen.core_high & (FEAT_V8M | FEAT_V8M_MAIN)))
    set_int(7, 'M');
  else
    profile_written = false;

  // Tag_CPU_name. Architecture names are stored in lower case and lose their prefix, so armv7-a is
  // written as "7-A". Processor names are upper-cased or canonical and cannot begin with a
  // lower-case "armv", so they are written as they are.
  if (selected_cpu_name[0]) {
    if (strncmp(selected_cpu_name, "armv", 4) == 0) {
      std::string n = selected_cpu_name + 4;
      for (char& c : n) c = (char)toupper((unsigned char)c);
      set_string(5, n.c_str());
    } else {
      set_string(5, selected_cpu_name);
    }
  }
  // Tag_DSP_extension looks at the extensions alone: cortex-m33 has dsp as an extension of
  // armv8-m.main and gets 1, while an architecture that includes the DSP instructions is already
  // described by Tag_CPU_arch.
  if (cpu_extensions.core_low & (FEAT_DSP_THUMB | FEAT_V5E | FEAT_V5EXP)) set_int(46, 1);

  // With no core features at all, for instance when no instruction was assembled and no processor
  // chosen, both the ARM and the Thumb ISA attribute are written with 1.
  bool none_at_all = !working.core_low && !working.core_high;
  if ((working.core_low & FEAT_V1) || none_at_all) set_int(8, 1);
  if ((working.core_low & FEAT_V4T) || none_at_all) {
    unsigned thumb;
    // Tag_THUMB_ISA_use: 1 is 16-bit Thumb, as for armv4t, 2 includes 32-bit Thumb, and 3 leaves
    // the extent to the architecture, used for ARMv8-M. The test for FEAT_V8 keeps ARMv8-A out of
    // the first case.
    if ((working.core_high & (FEAT_V8M | FEAT_V8M_MAIN)) && !(working.core_low & FEAT_V8)) thumb = 3;
    else if ((working.core_low & (FEAT_V6T2 | FEAT_V7 | FEAT_DIV_THUMB | FEAT_V8)) ||
             (working.core_high & (FEAT_ATOMICS | FEAT_V6T2_V8M)))
      thumb = 2;
    else
      thumb = 1;
    set_int(9, thumb);
  }

  // Usage may contribute coprocessor bits when no processor was selected, so both sources are
  // joined before the FPU attributes are worked out.
  uint32_t cop = selected.coprocessor | fpu.coprocessor;
  bool hp_optional = false;
  unsigned fp = 0;
  // Tag_FP_arch, tested from the newest FPU down because newer words include the older bits. Where
  // a pair of values exists, the first is for 32 double registers and the second for 16: vfpv4
  // gives 5 and vfpv4-d16 gives 6; vfpv3 gives 3 and vfpv3-d16 gives 4.
  if (cop & COP_VFP_V8_SP) fp = (cop & COP_VFP_D32) ? 7 : 8;
  else if (cop & COP_VFP_FMA) fp = (cop & COP_VFP_D32) ? 5 : 6;
  else if (cop & COP_VFP_D32) { fp = 3; hp_optional = true; }
  else if (cop & COP_VFP_V3XD) { fp = 4; hp_optional = true; }
  else if (cop & COP_VFP_V2) fp = 2;
  else if (cop & (COP_VFP_V1 | COP_VFP_V1XD)) fp = 1;
  if (fp) set_int(10, fp);
  // Tag_ABI_HardFP_use says single precision only: the basic VFP bit is there but the
  // double-precision one is not. For fpv4-sp-d16 this gives 1 here besides the 6 above.
  if ((cop & COP_VFP_V1XD) && !(cop & COP_VFP_V1)) set_int(27, 1);
  // The iwmmxt2 set also contains the iWMMXt bit, so the newer version has to be tested first.
  if (cop & COP_IWMMXT2) set_int(11, 2);
  else if (cop & COP_IWMMXT) set_int(11, 1);
  // Tag_Advanced_SIMD_arch, again newest first. Plain neon gives 1, and neon-vfpv4, which adds
  // fused multiply-add, gives 2.
  if (cop & COP_NEON_RDMA) set_int(12, 4);
  else if (cop & COP_NEON_V8) set_int(12, 3);
  else if (cop & COP_NEON_V1) {
    set_int(12, (cop & COP_NEON_FMA) ? 2 : 1);
    hp_optional = true;
  }
  // Tag_FP_HP_extension is written just where half precision is optional, so that its presence is
  // news: vfpv3-fp16 gets it. vfpv4 carries the same bit but gets no tag, because its FP
  // architecture value already implies it.
  if ((cop & COP_VFP_FP16) && hp_optional) set_int(36, 1);

  // Tag_DIV_use: 0 leaves division to what the architecture provides, 2 says it was added as an
  // extension. cortex-r5 gets 2 through its ARM divide extension. Thumb divide alone leads to 2
  // only if no profile was written and no ARM code was used, since a profile with Thumb divide
  // describes it already.
  if ((working.core_low & FEAT_V8) || (working.core_high & FEAT_V8M)) set_int(44, 0);
  else if ((working.core_low & FEAT_DIV_ARM) ||
           ((working.core_low & FEAT_DIV_THUMB) && !profile_written && !arm_used))
    set_int(44, 2);
  if (working.core_low & FEAT_MP) set_int(42, 1);
  // Tag_Virtualization_use is a pair of bits, 1 for the security extension and 2 for
  // virtualization, so both together give 3. cortex-a8 has FEAT_SEC alone and gets 1; a value of 0
  // is not written.
  unsigned virt = ((working.core_low & FEAT_SEC) ? 1 : 0) | ((working.core_low & FEAT_VIRT) ? 2 : 0);
  if (virt) set_int(68, virt);
}
