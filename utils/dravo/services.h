// The services of the ELF dumper that other programs share (the header
// editor among them): messages, byte values, the mapped input file, the
// archive reader and the version banner.
#ifndef VELMOR_DRAVO_SERVICES_H
#define VELMOR_DRAVO_SERVICES_H

#include <libintl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _
#define _(s) gettext(s)
#endif

namespace dravo {

// The name every message begins with ("dravo" unless the program sets it).
extern const char* program_name;

// "<program>: Error: " / "<program>: Warning: " and the message, on standard
// error after standard output was flushed; neither stops the program.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Values of 1 to 8 bytes; another count is reported and aborts.
uint64_t get_le_value(const unsigned char* p, unsigned n);
uint64_t get_be_value(const unsigned char* p, unsigned n);
// Stores of 1, 2, 3, 4 or 8 bytes; another count is reported and aborts.
void put_le_value(unsigned char* p, uint64_t v, unsigned n);
void put_be_value(unsigned char* p, uint64_t v, unsigned n);

// "Ovek <name> (Ovek Morvane) <release>\n", then exit 0.
[[noreturn]] void show_version_banner(const char* name);

// A file mapped whole: every read is a bounded copy out of it.
struct Input {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  std::string path;
  int map_error = 0;  // errno of a failed mapping of a file that opened
  bool open(const std::string& p);
  void close();
};

// A bounded copy of n bytes at offset; *got says how many were there.
bool read_bytes(Input* in, uint64_t offset, void* out, uint64_t n, uint64_t* got);
// A decimal field of an archive header (leading blanks skipped).
uint64_t parse_decimal(const unsigned char* p, unsigned len);

// ---------------------------------------------------------------- archives
struct Archive_reader {
  std::string file_name;
  Input* file = nullptr;
  uint64_t index_num = 0;
  std::vector<uint64_t> index_array;
  std::string sym_table;
  std::string longnames;  // with a NUL added at its end
  uint64_t nested_member_origin = 0;
  uint64_t next_arhdr_offset = 0;
  bool is_thin = false;
  bool uses_64bit_indices = false;
  unsigned char arhdr[60];
};

// Reads the symbol index and long-name table after the magic; the next
// header offset is left at the first member.  Non-zero on failure.
int archive_open_index(Archive_reader& ar, const std::string& path, Input* file, bool thin,
                       bool read_index);
// The path of a thin archive's member relative to the archive's directory.
std::string thin_member_path(const std::string& archive, const char* name, size_t len, bool* ok);
// The current member's name (a thin archive's nested archive is opened
// into nested / nested_file when the member lies in one).
std::string archive_member_name(Archive_reader& ar, Archive_reader* nested, Input* nested_file,
                                bool* ok);
std::string archive_member_name_at(Archive_reader& ar, uint64_t offset, Archive_reader* nested,
                                   Input* nested_file, bool* ok);
int archive_open_nested_file(Archive_reader& nested, Input& nested_file, const std::string& path);
// Reads the member header at the next header offset and steps past it:
// 1 for a header, 0 at the end of the archive, -1 after a reported error.
int archive_read_next_header(Archive_reader& ar, const char* path);
// "archive(member)", "archive[nested(member)]" or "archive[member]".
std::string archive_member_display_name(const Archive_reader& ar, const Archive_reader& nested,
                                        const std::string& member);

}  // namespace dravo

#endif
