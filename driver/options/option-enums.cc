// The option enums: the accepted words of enumerated option arguments,
// with one setter and getter per enum.
#include "options/opts.h"

namespace {
// Rows are in ASCII order of the word, not in order of the number, so the middle field has to be
// written out and can't be inferred from position: "aapcs" comes first but is 2, while "apcs-ovek"
// is 0. The table carries no length; it ends at the row whose word is null. A scan must stop on
// the null word and not on the number, because 0 is also the real value of "apcs-ovek".
const option_enum_value enum0_values[] = {
    {"aapcs", 2, 0},
    {"aapcs-linux", 4, 0},
    {"apcs-ovek", 0, 0},
    {"atpcs", 1, 0},
    {"iwmmxt", 3, 0},
    {nullptr, 0, 0},
};
// The void pointer drops the type, so the caller must pass the address of storage that really is
// an intptr_t: the assignment writes that full width. The int is widened with its sign kept. No
// check is made that the value occurs in the table, so any int is stored as given.
void set_enum0(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
// Reads the same intptr_t that the setter writes and narrows it to int, so anything stored through
// set_enum0 comes back unchanged. A number written some other way and too large for int would not
// survive the cast.
int get_enum0(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Numbers run from 0 to 35 without gaps, plus -1 for "native", which names no fixed architecture
// and is the one row here with a nonzero third field. ASCII order puts '-' and '.' before letters,
// so "armv6-m" (18) precedes "armv6j" (12), and "armv8-m.main" precedes "armv8.1-a".
// Near-identical spellings such as "armv6kz" (15) and "armv6zk" (16) are separate values, so code
// that treats them alike has to test for both.
const option_enum_value enum1_values[] = {
    {"armv2", 0, 0},
    {"armv2a", 1, 0},
    {"armv3", 2, 0},
    {"armv3m", 3, 0},
    {"armv4", 4, 0},
    {"armv4t", 5, 0},
    {"armv5", 6, 0},
    {"armv5e", 8, 0},
    {"armv5t", 7, 0},
    {"armv5te", 9, 0},
    {"armv5tej", 10, 0},
    {"armv6", 11, 0},
    {"armv6-m", 18, 0},
    {"armv6j", 12, 0},
    {"armv6k", 13, 0},
    {"armv6kz", 15, 0},
    {"armv6s-m", 19, 0},
    {"armv6t2", 17, 0},
    {"armv6z", 14, 0},
    {"armv6zk", 16, 0},
    {"armv7", 20, 0},
    {"armv7-a", 21, 0},
    {"armv7-m", 24, 0},
    {"armv7-r", 23, 0},
    {"armv7e-m", 25, 0},
    {"armv7ve", 22, 0},
    {"armv8-a", 26, 0},
    {"armv8-a+crc", 27, 0},
    {"armv8-m.base", 31, 0},
    {"armv8-m.main", 32, 0},
    {"armv8-m.main+dsp", 33, 0},
    {"armv8.1-a", 28, 0},
    {"armv8.2-a", 29, 0},
    {"armv8.2-a+fp16", 30, 0},
    {"iwmmxt", 34, 0},
    {"iwmmxt2", 35, 0},
    {"native", -1, 2},
    {nullptr, 0, 0},
};
// Sign matters for this enum: -1 from "native" is widened to an intptr_t of -1, not to a large
// positive number.
void set_enum1(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
// A result of -1 means "native", so check for it before using the result as an array index.
int get_enum1(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is "none", so a plain nonzero test tells whether either of the two formats was chosen.
const option_enum_value enum2_values[] = {
    {"alternative", 2, 0},
    {"ieee", 1, 0},
    {"none", 0, 0},
    {nullptr, 0, 0},
};
void set_enum2(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum2(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "auto" is 21, the highest number, and zero is the real choice "vfp"; a variable holding 0
// therefore means "vfp" and not "unset" or "auto". "vfp3" (20) and "vfpv3" (2) are different
// values despite the similar spelling, so comparing with one does not catch the other.
const option_enum_value enum3_values[] = {
    {"auto", 21, 0},
    {"crypto-neon-fp-armv8", 19, 0},
    {"fp-armv8", 17, 0},
    {"fpv4-sp-d16", 14, 0},
    {"fpv5-d16", 16, 0},
    {"fpv5-sp-d16", 15, 0},
    {"neon", 8, 0},
    {"neon-fp-armv8", 18, 0},
    {"neon-fp16", 10, 0},
    {"neon-vfpv3", 9, 0},
    {"neon-vfpv4", 12, 0},
    {"vfp", 0, 0},
    {"vfp3", 20, 0},
    {"vfpv2", 1, 0},
    {"vfpv3", 2, 0},
    {"vfpv3-d16", 4, 0},
    {"vfpv3-d16-fp16", 5, 0},
    {"vfpv3-fp16", 3, 0},
    {"vfpv3xd", 6, 0},
    {"vfpv3xd-fp16", 7, 0},
    {"vfpv4", 11, 0},
    {"vfpv4-d16", 13, 0},
    {nullptr, 0, 0},
};
void set_enum3(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum3(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Here "auto" is 0, unlike the FPU table above where it is 21, so a test for automatic choice
// can't be shared between the two enums.
const option_enum_value enum4_values[] = {
    {"auto", 0, 0},
    {"cp15", 2, 0},
    {"soft", 1, 0},
    {nullptr, 0, 0},
};
void set_enum4(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum4(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Any nonzero value means some form of compression, with the two zlib words kept apart as 1 and 2.
const option_enum_value enum5_values[] = {
    {"none", 0, 0},
    {"zlib", 1, 0},
    {"zlib-ovek", 2, 0},
    {nullptr, 0, 0},
};
void set_enum5(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum5(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "none" is 3 and "nfkc" is 0, so this value can't be used as an on/off flag: a zero test would
// pick out "nfkc" and treat "none" as enabled.
const option_enum_value enum6_values[] = {
    {"id", 2, 0},
    {"nfc", 1, 0},
    {"nfkc", 0, 0},
    {"none", 3, 0},
    {nullptr, 0, 0},
};
void set_enum6(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum6(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// A nonzero test accepts both "always" (1) and "auto" (2). Code that must act only on an explicit
// request has to compare with 1.
const option_enum_value enum7_values[] = {
    {"always", 1, 0},
    {"auto", 2, 0},
    {"never", 0, 0},
    {nullptr, 0, 0},
};
void set_enum7(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum7(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// The value 1 has no word in this table, so code that turns a number back into text can find no
// match for it.
const option_enum_value enum8_values[] = {
    {"every-line", 2, 0},
    {"once", 0, 0},
    {nullptr, 0, 0},
};
void set_enum8(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum8(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is "all" here, whereas the later tables that pair "all" with "none" give zero to "none".
// The number alone says nothing without knowing which enum it came from.
const option_enum_value enum9_values[] = {
    {"all", 0, 0},
    {"drelm", 1, 0},
    {"minimal", 2, 0},
    {nullptr, 0, 0},
};
void set_enum9(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum9(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Neither word maps to 0, so a variable that still holds zero can be told apart from one set by
// either word.
const option_enum_value enum10_values[] = {
    {"fast", 1, 0},
    {"standard", 2, 0},
    {nullptr, 0, 0},
};
void set_enum10(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum10(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Alphabetical order hides the numbering: "soft" is 0, "softfp" is 1 and "hard" is 2. Only a
// comparison with 2 singles out "hard", since a nonzero test also accepts "softfp".
const option_enum_value enum11_values[] = {
    {"hard", 2, 0},
    {"soft", 0, 0},
    {"softfp", 1, 0},
    {nullptr, 0, 0},
};
void set_enum11(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum11(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "off" and "on" both map to 0, so the two words have the same effect on the stored variable and
// only "fast" (2) changes the outcome. The number 1 is not produced by any word.
const option_enum_value enum12_values[] = {
    {"fast", 2, 0},
    {"off", 0, 0},
    {"on", 0, 0},
    {nullptr, 0, 0},
};
void set_enum12(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
// A result of 0 can't be traced back to one word; a search by number from the top of the table
// meets "off" before "on".
int get_enum12(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is "native" and 1 is "swap", both relative to the target, while 2 and 3 name a fixed byte
// order. The scalar storage order table further down uses some of the same words with other
// numbers ("big-endian" is 2 here and 1 there), so values must not be passed between the two.
const option_enum_value enum13_values[] = {
    {"big-endian", 2, 0},
    {"little-endian", 3, 0},
    {"native", 0, 0},
    {"swap", 1, 0},
    {nullptr, 0, 0},
};
void set_enum13(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum13(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero means "none", so a nonzero value covers both "single" and "lib".
const option_enum_value enum14_values[] = {
    {"lib", 2, 0},
    {"none", 0, 0},
    {"single", 1, 0},
    {nullptr, 0, 0},
};
void set_enum14(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum14(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is not the word "zero", which is 1. That leaves 0 free to mean that no initial value was
// asked for, so a test for an active setting is simply nonzero.
const option_enum_value enum15_values[] = {
    {"-inf", 5, 0},
    {"inf", 4, 0},
    {"nan", 2, 0},
    {"snan", 3, 0},
    {"zero", 1, 0},
    {nullptr, 0, 0},
};
void set_enum15(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum15(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Uppercase sorts before lowercase in ASCII, which keeps "CB" ahead of "priority".
const option_enum_value enum16_values[] = {
    {"CB", 0, 0},
    {"priority", 1, 0},
    {nullptr, 0, 0},
};
void set_enum16(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum16(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// The numbers don't follow region size: "one" is 0, "all" is 1 and "mixed" is 2, so test for
// equality and avoid less-than comparisons.
const option_enum_value enum17_values[] = {
    {"all", 1, 0},
    {"mixed", 2, 0},
    {"one", 0, 0},
    {nullptr, 0, 0},
};
void set_enum17(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum17(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "package" is 3, after "public" (2), so a comparison such as "at least public" would also take in
// "package". Zero is "private".
const option_enum_value enum18_values[] = {
    {"package", 3, 0},
    {"private", 0, 0},
    {"protected", 1, 0},
    {"public", 2, 0},
    {nullptr, 0, 0},
};
void set_enum18(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum18(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "unknown" is an accepted word with its own value 0, so reading 0 doesn't show whether it was
// given on the command line or never set.
const option_enum_value enum19_values[] = {
    {"dyn", 2, 0},
    {"exec", 4, 0},
    {"pie", 3, 0},
    {"rel", 1, 0},
    {"unknown", 0, 0},
    {nullptr, 0, 0},
};
void set_enum19(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum19(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "1to1" is a word to be matched as text, with value 3; its leading digit has no bearing on the
// number stored.
const option_enum_value enum20_values[] = {
    {"1to1", 3, 0},
    {"balanced", 2, 0},
    {"max", 4, 0},
    {"none", 0, 0},
    {"one", 1, 0},
    {nullptr, 0, 0},
};
void set_enum20(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum20(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Values start at 1, which leaves 0 to mean that neither ABI has been named.
const option_enum_value enum21_values[] = {
    {"ilp32", 2, 0},
    {"lp64", 1, 0},
    {nullptr, 0, 0},
};
void set_enum21(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum21(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// As with the offload ABI, 0 belongs to no word, so an unset variable stays distinguishable from
// both choices.
const option_enum_value enum22_values[] = {
    {"c11", 2, 0},
    {"ts-18661-3", 1, 0},
    {nullptr, 0, 0},
};
void set_enum22(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum22(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// One table serves both -mcpu= and -mtune=, as its heading in option_enums says. Numbers go up to
// 107 and follow a different order from the words: "arm7" is 8 but "arm70" is 11, because "arm7d"
// and "arm7di" hold 9 and 10. A paired name such as "cortex-a15.cortex-a7" has its own number
// (92), not a combination of 81 and 77. "iwmmxt" is 53 here, 34 among the architectures and 3
// among the ABIs, so never compare numbers across these tables. "native" is again -1 with a
// nonzero third field.
const option_enum_value enum23_values[] = {
    {"arm1020e", 50, 0},
    {"arm1020t", 44, 0},
    {"arm1022e", 51, 0},
    {"arm1026ej-s", 60, 0},
    {"arm10e", 49, 0},
    {"arm10tdmi", 43, 0},
    {"arm1136j-s", 61, 0},
    {"arm1136jf-s", 62, 0},
    {"arm1156t2-s", 67, 0},
    {"arm1156t2f-s", 68, 0},
    {"arm1176jz-s", 63, 0},
    {"arm1176jzf-s", 64, 0},
    {"arm2", 0, 0},
    {"arm250", 1, 0},
    {"arm3", 2, 0},
    {"arm6", 3, 0},
    {"arm60", 4, 0},
    {"arm600", 5, 0},
    {"arm610", 6, 0},
    {"arm620", 7, 0},
    {"arm7", 8, 0},
    {"arm70", 11, 0},
    {"arm700", 12, 0},
    {"arm700i", 13, 0},
    {"arm710", 14, 0},
    {"arm7100", 17, 0},
    {"arm710c", 16, 0},
    {"arm710t", 33, 0},
    {"arm720", 15, 0},
    {"arm720t", 34, 0},
    {"arm740t", 35, 0},
    {"arm7500", 18, 0},
    {"arm7500fe", 19, 0},
    {"arm7d", 9, 0},
    {"arm7di", 10, 0},
    {"arm7dm", 21, 0},
    {"arm7dmi", 22, 0},
    {"arm7m", 20, 0},
    {"arm7tdmi", 31, 0},
    {"arm7tdmi-s", 32, 0},
    {"arm8", 23, 0},
    {"arm810", 24, 0},
    {"arm9", 36, 0},
    {"arm920", 38, 0},
    {"arm920t", 39, 0},
    {"arm922t", 40, 0},
    {"arm926ej-s", 59, 0},
    {"arm940t", 41, 0},
    {"arm946e-s", 46, 0},
    {"arm966e-s", 47, 0},
    {"arm968e-s", 48, 0},
    {"arm9e", 45, 0},
    {"arm9tdmi", 37, 0},
    {"cortex-a12", 80, 0},
    {"cortex-a15", 81, 0},
    {"cortex-a15.cortex-a7", 92, 0},
    {"cortex-a17", 82, 0},
    {"cortex-a17.cortex-a7", 93, 0},
    {"cortex-a32", 94, 0},
    {"cortex-a35", 95, 0},
    {"cortex-a5", 76, 0},
    {"cortex-a53", 96, 0},
    {"cortex-a57", 97, 0},
    {"cortex-a57.cortex-a53", 102, 0},
    {"cortex-a7", 77, 0},
    {"cortex-a72", 98, 0},
    {"cortex-a72.cortex-a53", 103, 0},
    {"cortex-a73", 99, 0},
    {"cortex-a73.cortex-a35", 104, 0},
    {"cortex-a73.cortex-a53", 105, 0},
    {"cortex-a8", 78, 0},
    {"cortex-a9", 79, 0},
    {"cortex-m0", 70, 0},
    {"cortex-m0.small-multiply", 73, 0},
    {"cortex-m0plus", 71, 0},
    {"cortex-m0plus.small-multiply", 74, 0},
    {"cortex-m1", 69, 0},
    {"cortex-m1.small-multiply", 72, 0},
    {"cortex-m23", 106, 0},
    {"cortex-m3", 90, 0},
    {"cortex-m33", 107, 0},
    {"cortex-m4", 89, 0},
    {"cortex-m7", 88, 0},
    {"cortex-r4", 83, 0},
    {"cortex-r4f", 84, 0},
    {"cortex-r5", 85, 0},
    {"cortex-r7", 86, 0},
    {"cortex-r8", 87, 0},
    {"ep9312", 42, 0},
    {"exynos-m1", 100, 0},
    {"fa526", 29, 0},
    {"fa606te", 55, 0},
    {"fa626", 30, 0},
    {"fa626te", 56, 0},
    {"fa726te", 58, 0},
    {"fmp626", 57, 0},
    {"generic-armv7-a", 75, 0},
    {"iwmmxt", 53, 0},
    {"iwmmxt2", 54, 0},
    {"marvell-pj4", 91, 0},
    {"mpcore", 66, 0},
    {"mpcorenovfp", 65, 0},
    {"native", -1, 2},
    {"strongarm", 25, 0},
    {"strongarm110", 26, 0},
    {"strongarm1100", 27, 0},
    {"strongarm1110", 28, 0},
    {"xgene1", 101, 0},
    {"xscale", 52, 0},
    {nullptr, 0, 0},
};
void set_enum23(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
// Like the architecture getter, this can return -1 for "native", which must be handled before the
// result indexes per-CPU data.
int get_enum23(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is "single"; both atomic words are nonzero, with "prefer-atomic" (2) distinct from the firm
// "atomic" (1).
const option_enum_value enum24_values[] = {
    {"atomic", 1, 0},
    {"prefer-atomic", 2, 0},
    {"single", 0, 0},
    {nullptr, 0, 0},
};
void set_enum24(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum24(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// With just 0 and 1 in use, the value also works as a flag for "stc".
const option_enum_value enum25_values[] = {
    {"simple", 0, 0},
    {"stc", 1, 0},
    {nullptr, 0, 0},
};
void set_enum25(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum25(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Shares its words with the earlier endianness table but has no "swap", which shifts the fixed
// orders to 1 and 2.
const option_enum_value enum26_values[] = {
    {"big-endian", 1, 0},
    {"little-endian", 2, 0},
    {"native", 0, 0},
    {nullptr, 0, 0},
};
void set_enum26(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum26(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Numbers rise with how much is covered, from "none" through "named_vars" to "all", so a threshold
// test such as "at least 1" is meaningful here.
const option_enum_value enum27_values[] = {
    {"all", 2, 0},
    {"named_vars", 1, 0},
    {"none", 0, 0},
    {nullptr, 0, 0},
};
void set_enum27(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum27(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Also ordered by extent: "some" (1) lies between "none" (0) and "all" (2), even though it is
// listed last.
const option_enum_value enum28_values[] = {
    {"all", 2, 0},
    {"none", 0, 0},
    {"some", 1, 0},
    {nullptr, 0, 0},
};
void set_enum28(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum28(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "protected" is 1 here and in the ivar table, but the others differ: 2 is "hidden" here and
// "public" there. The match on 1 is no reason to mix the two enums.
const option_enum_value enum29_values[] = {
    {"default", 0, 0},
    {"hidden", 2, 0},
    {"internal", 3, 0},
    {"protected", 1, 0},
    {nullptr, 0, 0},
};
void set_enum29(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum29(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Numbering begins at 2, so 0 and 1 have no word. From 2 to 5 the models go from the most general
// to the most restricted, "global-dynamic", "local-dynamic", "initial-exec", "local-exec", an
// order that the alphabetical listing conceals.
const option_enum_value enum30_values[] = {
    {"global-dynamic", 2, 0},
    {"initial-exec", 4, 0},
    {"local-dynamic", 3, 0},
    {"local-exec", 5, 0},
    {nullptr, 0, 0},
};
void set_enum30(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum30(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// The first dialect is 0, so a zeroed variable already selects "ovek".
const option_enum_value enum31_values[] = {
    {"ovek", 0, 0},
    {"ovek2", 1, 0},
    {nullptr, 0, 0},
};
void set_enum31(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum31(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// "unlimited" is 0, below "cheap" (1) and "dynamic" (2), so a larger number does not mean a larger
// cost allowance.
const option_enum_value enum32_values[] = {
    {"cheap", 1, 0},
    {"dynamic", 2, 0},
    {"unlimited", 0, 0},
    {nullptr, 0, 0},
};
void set_enum32(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum32(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Zero is "none", so nonzero means a priority was chosen; 1 is "std" and 2 is "preinit".
const option_enum_value enum33_values[] = {
    {"none", 0, 0},
    {"preinit", 2, 0},
    {"std", 1, 0},
    {nullptr, 0, 0},
};
void set_enum33(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum33(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
// Again ordered by extent, so "at least 1" covers both "global" and "all".
const option_enum_value enum34_values[] = {
    {"all", 2, 0},
    {"global", 1, 0},
    {"none", 0, 0},
    {nullptr, 0, 0},
};
void set_enum34(void* var, int value) { *static_cast<intptr_t*>(var) = value; }
int get_enum34(const void* var) { return static_cast<int>(*static_cast<const intptr_t*>(var)); }
}  // namespace

// Each row ties a word table to its setter and getter, which are private to this file and leave it
// only through these pointers. Rows are found by position, so a new enum must go at the place its
// index demands. Extra rows beyond option_enum_count fail to compile, but missing ones are
// silently zero-filled, leaving null tables and function pointers. The first string is a heading
// for the list of words, the second an error format taking one string for %qs. No row has both and
// some have neither, so test each for null before use.
const option_enum option_enums[option_enum_count] = {
    {"Known ARM ABIs (for use with the -mabi= option):", nullptr, enum0_values, 4, set_enum0, get_enum0},
    {"Known ARM architectures (for use with the -march= option):", nullptr, enum1_values, 4, set_enum1, get_enum1},
    {"Known __fp16 formats (for use with the -mfp16-format= option):", nullptr, enum2_values, 4, set_enum2, get_enum2},
    {"Known ARM FPUs (for use with the -mfpu= option):", nullptr, enum3_values, 4, set_enum3, get_enum3},
    {"Valid arguments to -mtp=:", nullptr, enum4_values, 4, set_enum4, get_enum4},
    {nullptr, nullptr, enum5_values, 4, set_enum5, get_enum5},
    {nullptr, "argument %qs to %<-Wnormalized%> not recognized", enum6_values, 4, set_enum6, get_enum6},
    {nullptr, nullptr, enum7_values, 4, set_enum7, get_enum7},
    {nullptr, nullptr, enum8_values, 4, set_enum8, get_enum8},
    {nullptr, nullptr, enum9_values, 4, set_enum9, get_enum9},
    {nullptr, "unknown excess precision style %qs", enum10_values, 4, set_enum10, get_enum10},
    {"Known floating-point ABIs (for use with the -mfloat-abi= option):", nullptr, enum11_values, 4, set_enum11, get_enum11},
    {nullptr, "unknown floating point contraction style %qs", enum12_values, 4, set_enum12, get_enum12},
    {nullptr, "Unrecognized option to endianness value: %qs", enum13_values, 4, set_enum13, get_enum13},
    {nullptr, "Unrecognized option: %qs", enum14_values, 4, set_enum14, get_enum14},
    {nullptr, "Unrecognized option to floating-point init value: %qs", enum15_values, 4, set_enum15, get_enum15},
    {nullptr, "unknown IRA algorithm %qs", enum16_values, 4, set_enum16, get_enum16},
    {nullptr, "unknown IRA region %qs", enum17_values, 4, set_enum17, get_enum17},
    {nullptr, "unrecognized ivar visibility value %qs", enum18_values, 4, set_enum18, get_enum18},
    {nullptr, "unknown linker output %qs", enum19_values, 4, set_enum19, get_enum19},
    {nullptr, "unknown LTO partitioning model %qs", enum20_values, 4, set_enum20, get_enum20},
    {nullptr, "unknown offload ABI %qs", enum21_values, 4, set_enum21, get_enum21},
    {nullptr, "unknown specification for the set of FLT_EVAL_METHOD values to permit %qs", enum22_values, 4, set_enum22, get_enum22},
    {"Known ARM CPUs (for use with the -mcpu= and -mtune= options):", nullptr, enum23_values, 4, set_enum23, get_enum23},
    {nullptr, "unknown profile update method %qs", enum24_values, 4, set_enum24, get_enum24},
    {nullptr, "unknown basic block reordering algorithm %qs", enum25_values, 4, set_enum25, get_enum25},
    {nullptr, "unrecognized scalar storage order value %qs", enum26_values, 4, set_enum26, get_enum26},
    {nullptr, "unknown Stack Reuse Level %qs", enum27_values, 4, set_enum27, get_enum27},
    {nullptr, nullptr, enum28_values, 4, set_enum28, get_enum28},
    {nullptr, "unrecognized visibility value %qs", enum29_values, 4, set_enum29, get_enum29},
    {nullptr, "unknown TLS model %qs", enum30_values, 4, set_enum30, get_enum30},
    {"TLS dialect to use:", nullptr, enum31_values, 4, set_enum31, get_enum31},
    {nullptr, "unknown vectorizer cost model %qs", enum32_values, 4, set_enum32, get_enum32},
    {nullptr, "unknown vtable verify initialization priority %qs", enum33_values, 4, set_enum33, get_enum33},
    {nullptr, "argument %qs to %<-Waligned-new%> not recognized", enum34_values, 4, set_enum34, get_enum34},
};
