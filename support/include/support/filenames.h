// Small file-name helpers.
#ifndef VELMOR_SUPPORT_FILENAMES_H
#define VELMOR_SUPPORT_FILENAMES_H

#include <array>
#include <cstddef>
#include <cstdint>

int unlink_if_ordinary(const char* path);
// The new file at from takes the name to, which may hold an old one; true
// when it has.  The name holds a whole file throughout.  Where the file
// system can, the two swap names and the old one goes: a file system may
// write a file out before it replaces another by renaming, and the caller
// would wait for the disk.  Elsewhere (or with no old file) a rename.  On
// false the name still holds a whole file, as a rule the old one, and
// what is at from is the caller's to remove.
bool take_name(const char* from, const char* to);
const char* lbasename(const char* path);
const char* lbasename_with_drive(const char* path);
char* lrealpath(const char* path);
int filename_cmp(const char* a, const char* b);
int filename_ncmp(const char* a, const char* b, size_t n);
bool filename_equal(const char* a, const char* b);
uint32_t filename_hash_key(const char* name);
bool filename_same_resolved(const char* a, const char* b);

// Hex digit values: hex_value(c) is the digit's value, or 99 for a byte
// that is not a hex digit.  hex_init has nothing to prepare.
void hex_init();
constexpr std::array<unsigned char, 256> make_hex_value_table() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= '0' && c <= '9')   ? static_cast<unsigned char>(c - '0')
           : (c >= 'a' && c <= 'f') ? static_cast<unsigned char>(c - 'a' + 10)
           : (c >= 'A' && c <= 'F') ? static_cast<unsigned char>(c - 'A' + 10)
                                    : 99;
  return t;
}
inline constexpr std::array<unsigned char, 256> hex_value_table = make_hex_value_table();
inline unsigned hex_value(unsigned char c) { return hex_value_table[c]; }
inline bool hex_p(unsigned char c) { return hex_value_table[c] != 99; }

#endif
