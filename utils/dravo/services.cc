// The services of the ELF dumper that other programs share: the message
// printers, byte readers and writers, the mapped input file, the archive
// reader and the version banner.
#include "services.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "elf/byteorder.h"
#include "support/filenames.h"

#ifndef DRAVO_RELEASE
// Prints messages to stderr, converts integers to and from bytes, maps input files read-only and
// walks ar archives. An archive is entered through archive_open_index, which consumes the symbol
// index and the long-name table; archive_read_next_header then loads member headers one at a time,
// and archive_member_name decodes the name from the header loaded last. These functions share
// arhdr, the current 60-byte header, and next_arhdr_offset, the place to read from next. Archive
// failures are reported through error and a return value or flag, while an unsupported integer
// width ends the program.
#define DRAVO_RELEASE "0.1"
#endif

namespace dravo {

// Prefix of the messages below. The pointer can be replaced, but the string it names must stay
// valid as long as messages are printed.
const char* program_name = "dravo";

void error(const char* fmt, ...) {
  // Pushes out pending listing text first, so that a message appears after the output that led to
  // it when both streams go to the same place. No newline is added; the format has to bring its
  // own.
  fflush(stdout);
  fprintf(stderr, _("%s: Error: "), program_name);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void warn(const char* fmt, ...) {
  fflush(stdout);
  fprintf(stderr, _("%s: Warning: "), program_name);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// Reads take any width from 1 to 8 bytes; anything else aborts, as no return value could mark the
// failure.
static void check_width(unsigned n) {
  if (n < 1 || n > 8) {
    error(_("Unhandled data length: %d\n"), n);
    abort();
  }
}

uint64_t get_le_value(const unsigned char* p, unsigned n) {
  check_width(n);
  return elf::Byte_order{false}.read(p, n);
}

// Used for the archive index, whose numbers are big-endian whatever the target: bytes 00 00 01 02
// give 258.
uint64_t get_be_value(const unsigned char* p, unsigned n) {
  check_width(n);
  return elf::Byte_order{true}.read(p, n);
}

// Narrower than the check for reads: widths 5, 6 and 7 can be read but abort here.
static void check_put_width(unsigned n) {
  if (n != 1 && n != 2 && n != 3 && n != 4 && n != 8) {
    error(_("Unhandled data length: %d\n"), n);
    abort();
  }
}

void put_le_value(unsigned char* p, uint64_t v, unsigned n) {
  check_put_width(n);
  elf::Byte_order{false}.write(p, v, n);
}

void put_be_value(unsigned char* p, uint64_t v, unsigned n) {
  check_put_width(n);
  elf::Byte_order{true}.write(p, v, n);
}

[[noreturn]] void show_version_banner(const char* name) {
  // The release is joined to the text at compile time, so DRAVO_RELEASE must be defined as a
  // string literal.
  printf("Ovek %s %s\n", name, "(Ovek Morvane) " DRAVO_RELEASE);
  exit(0);
}

// ---------------------------------------------------------------- input

bool Input::open(const std::string& p) {
  // A mapping already held is not released here; call close first when reusing an Input, as
  // archive_open_nested_file does.
  path = p;
  // Set again only when mmap fails, so a false result with map_error 0 means that opening or
  // examining the file failed.
  map_error = 0;
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  size = uint64_t(st.st_size);
  // mmap refuses a length of 0, so an empty file opens successfully with null data.
  if (size == 0) {
    data = nullptr;
  } else {
    void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      // errno is saved before the descriptor is closed, since close may change it.
      map_error = errno;
      ::close(fd);
      return false;
    }
    // The mapping stays valid after the descriptor is closed and lasts until Input::close.
    data = static_cast<const uint8_t*>(m);
  }
  ::close(fd);
  return true;
}

void Input::close() {
  // Null data means nothing is mapped, which makes a second close do nothing.
  if (data) munmap(const_cast<uint8_t*>(data), size);
  data = nullptr;
  size = 0;
}

// ---------------------------------------------------------------- archives


bool read_bytes(Input* in, uint64_t offset, void* out, uint64_t n, uint64_t* got) {
  // Handled first so that the subtraction below cannot wrap and the null data of an empty file is
  // not touched. Only a request for 0 bytes succeeds here.
  if (offset >= in->size) {
    *got = 0;
    return n == 0;
  }
  // A short read copies what there is: 60 bytes wanted at offset 80 of a 100-byte file give *got =
  // 20 and a false result.
  uint64_t avail = in->size - offset;
  *got = avail < n ? avail : n;
  memcpy(out, in->data + offset, *got);
  return *got == n;
}

// Reads a space-padded number and stops at the first character that is not a digit, so "512
// " gives 512 and a blank field gives 0.
uint64_t parse_decimal(const unsigned char* p, unsigned len) {
  uint64_t v = 0;
  unsigned i = 0;
  while (i < len && p[i] == ' ') ++i;
  for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Expects the index header in arhdr and its position in next_arhdr_offset. On success both
// describe the header after the index, or arhdr is zeroed at the end of the file. E is the width
// of the index numbers, 4 or 8.
static bool read_symbol_index(Archive_reader& ar, unsigned E, bool read_index) {
  int64_t size = int64_t(parse_decimal(ar.arhdr + 48, 10));
  if (int32_t(size) < 0) {
    error(_("%s: invalid archive header size: %ld\n"), ar.file_name.c_str(), long(size));
    return false;
  }
  uint64_t data = ar.next_arhdr_offset + 60;
  // Archive members start at even offsets, so an odd size is followed by a padding byte: 7 becomes
  // 8.
  size = (size + 1) & ~int64_t(1);
  ar.next_arhdr_offset += 60 + uint64_t(size);
  uint64_t got;
  if (!read_index) {
    if (data + uint64_t(size) > ar.file->size) {
      error(_("%s: failed to skip archive symbol table\n"), ar.file_name.c_str());
      return false;
    }
    read_bytes(ar.file, ar.next_arhdr_offset, ar.arhdr, 60, &got);
    if (got == 60 || got == 0) {
      // Clears the index header still held in arhdr, so it cannot be taken for that of a following
      // member.
      if (got == 0) memset(ar.arhdr, 0, 60);
      return true;
    }
    error(_("%s: failed to read archive header following archive index\n"), ar.file_name.c_str());
    return false;
  }
  if (uint64_t(size) < E) {
    error(_("%s: the archive index is empty\n"), ar.file_name.c_str());
    return false;
  }
  if (data > ar.file->size || uint64_t(size) > ar.file->size - data) {
    error(_("%s: failed to read archive index\n"), ar.file_name.c_str());
    return false;
  }
  unsigned char buf[8];
  if (!read_bytes(ar.file, data, buf, E, &got)) {
    error(_("%s: failed to read archive index\n"), ar.file_name.c_str());
    return false;
  }
  uint64_t N = get_be_value(buf, E);
  size -= E;
  // The shift test comes first, so N * E cannot overflow and N is bounded before the array is
  // resized. With E = 4 and a size of 20, 16 bytes remain after the count and N may be at most 4.
  if (N >> 32 || N * E > uint64_t(size)) {
    error(_("%s: the archive index is supposed to have 0x%lx entries of %d bytes, but the size is only 0x%lx\n"),
          ar.file_name.c_str(), (unsigned long)N, int(E), (unsigned long)size);
    return false;
  }
  ar.index_num = N;
  ar.index_array.resize(N);
  uint64_t pos = data + E;
  for (uint64_t i = 0; i < N; ++i) {
    if (!read_bytes(ar.file, pos + i * E, buf, E, &got)) {
      error(_("%s: failed to read archive index\n"), ar.file_name.c_str());
      return false;
    }
    ar.index_array[i] = get_be_value(buf, E);
  }
  size -= int64_t(N * E);
  pos += N * E;
  if (size == 0) {
    error(_("%s: the archive has an index but no symbols\n"), ar.file_name.c_str());
    return false;
  }
  // What follows the offsets is the block of symbol names, with any padding byte included.
  ar.sym_table.resize(uint64_t(size));
  if (!read_bytes(ar.file, pos, ar.sym_table.data(), uint64_t(size), &got)) {
    error(_("%s: failed to read archive index symbol table\n"), ar.file_name.c_str());
    return false;
  }
  read_bytes(ar.file, ar.next_arhdr_offset, ar.arhdr, 60, &got);
  if (got == 60 || got == 0) {
    if (got == 0) memset(ar.arhdr, 0, 60);
    return true;
  }
  error(_("%s: failed to read archive header following archive index\n"), ar.file_name.c_str());
  return false;
}

// Resets ar and returns 0 on success, 1 on failure. ar only points to file, which must outlive it.
int archive_open_index(Archive_reader& ar, const std::string& path, Input* file,
                              bool thin, bool read_index) {
  ar = Archive_reader{};
  ar.file_name = path;
  ar.file = file;
  ar.is_thin = thin;
  // Skips the 8-byte magic string, which is not checked here.
  ar.next_arhdr_offset = 8;
  uint64_t got;
  read_bytes(file, 8, ar.arhdr, 60, &got);
  if (got == 0) {
    // A file that ends after the magic is an empty archive, not an error.
    memset(ar.arhdr, 0, 60);
    return 0;
  }
  if (got != 60) {
    error(_("%s: failed to read archive header\n"), path.c_str());
    return 1;
  }
  // The whole space-padded name field is compared, so a long-name reference such as "/15" does not
  // match.
  if (memcmp(ar.arhdr, "/               ", 16) == 0) {
    if (!read_symbol_index(ar, 4, read_index)) return 1;
  } else if (memcmp(ar.arhdr, "/SYM64/         ", 16) == 0) {
    ar.uses_64bit_indices = true;
    if (!read_symbol_index(ar, 8, read_index)) return 1;
  } else if (read_index) {
    printf(_("%s has no archive index\n"), path.c_str());
  }
  // By now arhdr holds the header after any index, or still the first one, so the long-name table
  // is found in both cases.
  if (memcmp(ar.arhdr, "//              ", 16) == 0) {
    int64_t size = int64_t(parse_decimal(ar.arhdr + 48, 10));
    if (size < 8) {
      error(_("%s: long name table is too small, (size = %ld)\n"), path.c_str(), long(size));
      return 1;
    }
    if (int32_t(size) < 0) {
      error(_("%s: long name table is too big, (size = 0x%lx)\n"), path.c_str(), (unsigned long)size);
      return 1;
    }
    uint64_t data = ar.next_arhdr_offset + 60;
    // Moves past the table. Without one, next_arhdr_offset still names the header in arhdr, and
    // archive_read_next_header loads it again as the first member.
    ar.next_arhdr_offset += 60 + ((uint64_t(size) + 1) & ~uint64_t(1));
    // The table is read only as far as the file goes.
    if (data > file->size || uint64_t(size) > file->size - data) {
      error(_("%s: failed to read long symbol name string table\n"), path.c_str());
      return 1;
    }
    ar.longnames.resize(uint64_t(size));
    if (!read_bytes(file, data, ar.longnames.data(), uint64_t(size), &got)) {
      ar.longnames.clear();
      error(_("%s: failed to read long symbol name string table\n"), path.c_str());
      return 1;
    }
  }
  return 0;
}

std::string thin_member_path(const std::string& archive, const char* name, size_t len,
                                    bool* ok) {
  *ok = true;
  const char* base = lbasename(archive.c_str());
  // A relative member name is taken from the archive's directory: "x.o" in "lib/a.a" becomes
  // "lib/x.o", while "/tmp/x.o" stays as it is.
  if (base == archive.c_str() || name[0] == '/') return std::string(name, len);
  return archive.substr(0, size_t(base - archive.c_str())) + std::string(name, len);
}

int archive_open_nested_file(Archive_reader& nested, Input& nested_file,
                                    const std::string& path) {
  // Neighbouring members often come from the same nested archive, so one already open under this
  // path is kept.
  if (nested.file_name == path && nested.file) return 0;
  nested_file.close();
  // Cleared before opening, so a failed open leaves no path behind that would match on the next
  // call.
  nested = Archive_reader{};
  if (!nested_file.open(path)) return 1;
  return archive_open_index(nested, path, &nested_file, false, false);
}

std::string archive_member_name(Archive_reader& ar, Archive_reader* nested,
                                       Input* nested_file, bool* ok) {
  *ok = true;
  if (ar.arhdr[0] != '/') {
    // A short name ends at its slash, "foo.o/" giving "foo.o", or fills all 16 bytes.
    for (unsigned i = 0; i < 16; ++i)
      if (ar.arhdr[i] == '/') return std::string(reinterpret_cast<char*>(ar.arhdr), i);
    return std::string(reinterpret_cast<char*>(ar.arhdr), 16);
  }
  if (ar.longnames.empty()) {
    error(_("Archive member uses long names, but no longname table found\n"));
    *ok = false;
    return "";
  }
  ar.nested_member_origin = 0;
  unsigned i = 1;
  uint64_t k = 0;
  // Digits after the slash are an offset into the long-name table. In a thin archive a colon may
  // add the member's position inside a nested archive: "/15:204" gives k = 15 and an origin of
  // 204. The limit of 58 stops before the header's closing two bytes.
  for (; i < 58 && ar.arhdr[i] >= '0' && ar.arhdr[i] <= '9'; ++i) k = k * 10 + (ar.arhdr[i] - '0');
  if (ar.is_thin && i < 58 && ar.arhdr[i] == ':') {
    uint64_t o = 0;
    for (++i; i < 58 && ar.arhdr[i] >= '0' && ar.arhdr[i] <= '9'; ++i) o = o * 10 + (ar.arhdr[i] - '0');
    ar.nested_member_origin = o;
  }
  if (k > ar.longnames.size()) {
    error(_("Found long name index (%ld) beyond end of long name table\n"), long(k));
    *ok = false;
    return "";
  }
  uint64_t e = k;
  while (e < ar.longnames.size() && ar.longnames[e] != '\n' && ar.longnames[e] != 0) ++e;
  uint64_t len = e - k;
  // Table entries end in "/" and a newline, and the slash is not part of the name.
  if (len > 0 && ar.longnames[e - 1] == '/') --len;
  std::string name = ar.longnames.substr(k, len);
  if (ar.is_thin && ar.nested_member_origin != 0) {
    if (name.empty()) {
      error(_("Invalid Thin archive member name\n"));
      *ok = false;
      return "";
    }
    bool pok;
    std::string path = thin_member_path(ar.file_name, name.data(), name.size(), &pok);
    if (pok && nested && archive_open_nested_file(*nested, *nested_file, path) == 0) {
      bool nok;
      // Null nested arguments keep this lookup to one level. If the inner name cannot be found,
      // the name of the nested archive itself is returned.
      std::string inner = archive_member_name_at(*nested, ar.nested_member_origin, nullptr,
                                                 nullptr, &nok);
      if (nok) return inner;
    }
  }
  return name;
}

// Looks up a member by header position. It overwrites arhdr but leaves next_arhdr_offset alone.
std::string archive_member_name_at(Archive_reader& ar, uint64_t offset,
                                          Archive_reader* nested, Input* nested_file, bool* ok) {
  uint64_t got;
  *ok = false;
  if (offset > ar.file->size) {
    error(_("%s: failed to seek to next file name\n"), ar.file_name.c_str());
    return "";
  }
  if (!read_bytes(ar.file, offset, ar.arhdr, 60, &got)) {
    error(_("%s: failed to read archive header\n"), ar.file_name.c_str());
    return "";
  }
  if (ar.arhdr[58] != 0x60 || ar.arhdr[59] != 0x0a) {
    error(_("%s: did not find a valid archive header\n"), ar.file_name.c_str());
    return "";
  }
  return archive_member_name(ar, nested, nested_file, ok);
}

// Returns 1 with a header loaded, 0 at the end of the archive and -1 on error. An offset equal to
// the file size passes the first test and reads nothing, which is the normal end.
int archive_read_next_header(Archive_reader& ar, const char* path) {
  uint64_t got;
  if (ar.next_arhdr_offset > ar.file->size) {
    error(_("%s: failed to seek to next archive header\n"), path);
    return -1;
  }
  read_bytes(ar.file, ar.next_arhdr_offset, ar.arhdr, 60, &got);
  if (got == 0) return 0;
  if (got != 60) {
    error(_("%s: failed to read archive header\n"), path);
    return -1;
  }
  if (ar.arhdr[58] != 0x60 || ar.arhdr[59] != 0x0a) {
    error(_("%s: did not find a valid archive header\n"), ar.file_name.c_str());
    return -1;
  }
  // Steps over the header only. Before the next call the offset must also be moved past any data
  // stored for this member.
  ar.next_arhdr_offset += 60;
  return 1;
}

std::string archive_member_display_name(const Archive_reader& ar,
                                               const Archive_reader& nested,
                                               const std::string& member) {
  // Ordinary members print as "a.a(x.o)", thin ones as "a.a[x.o]", and those inside a nested
  // archive as "a.a[b.a(x.o)]".
  if (!ar.is_thin) return ar.file_name + "(" + member + ")";
  if (ar.nested_member_origin != 0)
    return ar.file_name + "[" + (nested.file_name.empty() ? std::string("<corrupt>") : nested.file_name) +
           "(" + member + ")]";
  return ar.file_name + "[" + member + "]";
}
}  // namespace dravo
