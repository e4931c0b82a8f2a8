// The shared command-line and message support of the library-based
// utilities.
#include "utils-common/common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver-support/temp_file.h"
#include "support/alloc.h"

#ifndef UTILS_RELEASE
// Has to be a string literal when the build defines it, since print_target_arch_matrix joins it to
// the text before it at compile time.
#define UTILS_RELEASE "0.1"
#endif

// Starts as an empty string and not null, so a message printed before it is set still has
// something valid to print.
const char* program_name = "";

namespace {

const char default_triplet[] = "arm-velmor-linux-dorarod";

// Flushes standard output first so that results already printed come before the message when both
// streams go to one place. It uses up args; the caller keeps va_start and va_end.
void vreport(const char* format, va_list args) {
  fflush(stdout);
  fprintf(stderr, "%s: ", program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

const char* ozmo_message() { return ozmo_errmsg(ozmo_get_error()); }

}  // namespace

void report_problem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(format, args);
  va_end(args);
}

// Ends the process with status 1, so callers carry on after it as if their check had passed and
// need no return of their own.
void fail_with_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(format, args);
  va_end(args);
  xexit(1);
}

void report_ozmo_error(const char* context) {
  // The text is fetched before the flush, because a system-call error is explained by errno, which
  // output calls may change.
  const char* message = ozmo_message();
  fflush(stdout);
  if (context)
    fprintf(stderr, "%s: %s: %s\n", program_name, context, message);
  else
    fprintf(stderr, "%s: %s\n", program_name, message);
}

void fail_with_ozmo_error(const char* context) {
  report_ozmo_error(context);
  xexit(1);
}

// Builds one line from the parts that are present: member x.o of lib.a with section .text and
// format "bad entry" gives "prog:lib.a(x.o)[.text]: bad entry: " and then the library's reason.
// Without a file the section is ignored.
void report_ozmo_error_in(const char* filename, ozmo* file, ozmo_section* section, const char* format, ...) {
  const char* message = ozmo_message();
  fflush(stdout);
  fputs(program_name, stderr);
  if (file) {
    if (!filename) filename = ozmo_get_archive_filename(file);
    if (section && section->name)
      fprintf(stderr, ":%s[%s]", filename, section->name);
    else
      fprintf(stderr, ":%s", filename);
  } else {
    fprintf(stderr, ":%s", filename ? filename : "");
  }
  if (format) {
    va_list args;
    va_start(args, format);
    fputs(": ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
  }
  fprintf(stderr, ": %s\n", message);
}

// ------------------------------------------------------------ set-up and lists

void select_default_object_format() {
  if (!ozmo_set_default_target(default_triplet))
    fail_with_message(_("can't set OZMO default target to `%s': %s"), default_triplet, ozmo_message());
}

// The list ends with a null pointer and stays the caller's to free, unlike the list in
// print_name_list.
void print_candidate_formats(char** names) {
  fflush(stdout);
  fprintf(stderr, _("%s: Matching formats:"), program_name);
  for (; *names; ++names) fprintf(stderr, " %s", *names);
  fputc('\n', stderr);
}

namespace {

// Takes over the list and frees the array, but not the strings in it. The with_name format must
// hold exactly one %s.
void print_name_list(const char* name, FILE* stream, const char** list, const char* with_name,
                     const char* without_name) {
  if (name)
    fprintf(stream, with_name, name);
  else
    fputs(without_name, stream);
  for (const char** p = list; *p; ++p) fprintf(stream, " %s", *p);
  fputc('\n', stream);
  free(list);
}

}  // namespace

void print_supported_targets(const char* name, FILE* stream) {
  print_name_list(name, stream, ozmo_target_list(), _("%s: supported targets:"), _("Supported targets:"));
}

void print_supported_architectures(const char* name, FILE* stream) {
  print_name_list(name, stream, ozmo_arch_list(), _("%s: supported architectures:"),
                  _("Supported architectures:"));
}

const char* endianness_name(ozmo_endian order) {
  switch (order) {
    case ozmo_endian_big:
      return _("big endian");
    case ozmo_endian_little:
      return _("little endian");
    default:
      return _("endianness unknown");
  }
}

// ------------------------------------------------------------ the target matrix
namespace {

// Both ends are inclusive, so a row has 94 - 2 + 1 = 93 flags, and the flag of code a sits at
// index a - first_arch.
constexpr int first_arch = 2, last_arch = 94;

// A target and one flag per architecture code it accepts.
struct Matrix_row {
  const char* name;
  unsigned char arch[last_arch - first_arch + 1];
};
constexpr size_t row_bytes = sizeof(Matrix_row);

// A growable array of rows kept as raw bytes, filled through the callback describe_target. The
// function that declares it must free both temp_name and rows.
struct Target_matrix {
  char* temp_name = nullptr;
  bool error = false;
  size_t count = 0;
  size_t capacity = 0;  // bytes, in whole rows
  unsigned char* rows = nullptr;

  // The reference lasts only until the next add_row, which may move the whole block.
  Matrix_row& row(size_t i) { return *reinterpret_cast<Matrix_row*>(rows + i * row_bytes); }
};

Matrix_row& add_row(Target_matrix& m, const char* name) {
  // The first call reserves 128 rows. After that the block is full at count 128, where the
  // doubling gives 256, then 512 and so on.
  if ((m.count + 1) * row_bytes > m.capacity) {
    size_t capacity = m.count < 64 ? 128 * row_bytes : 2 * row_bytes * m.count;
    m.rows = static_cast<unsigned char*>(xrealloc(m.rows, capacity));
    // Reallocated memory is not cleared, and a flag nobody sets must read as "not accepted". Only
    // the new tail is zeroed, so the rows already filled keep their contents.
    memset(m.rows + m.capacity, 0, capacity - m.capacity);
    m.capacity = capacity;
  }
  Matrix_row& r = m.row(m.count++);
  r.name = name;
  return r;
}

// Runs once per target. A failure sets m.error as well as returning 1, because
// print_target_arch_matrix looks at the flag and not at the result of the iteration.
int describe_target(const ozmo_target* target, void* data) {
  Target_matrix& m = *static_cast<Target_matrix*>(data);
  Matrix_row& row = add_row(m, target->name);
  printf(_("%s\n (header %s, data %s)\n"), target->name, endianness_name(target->header_byteorder),
         endianness_name(target->byteorder));
  ozmo* file = ozmo_openw(m.temp_name, target->name);
  if (!file) {
    report_ozmo_error(m.temp_name);
    m.error = true;
    return 1;
  }
  if (!ozmo_set_format(file, ozmo_object)) {
    // An invalid operation here is not treated as a failure: the target simply cannot have its
    // format set to object. Its row stays, with no flag set, and shows as dashes throughout.
    if (ozmo_get_error() != ozmo_error_invalid_operation) {
      report_ozmo_error(target->name);
      m.error = true;
      ozmo_close_all_done(file);
      return 1;
    }
  } else {
    for (int a = first_arch; a <= last_arch; ++a)
      if (ozmo_set_arch_mach(file, static_cast<ozmo_architecture>(a), 0)) {
        printf("  %s\n", ozmo_printable_arch_mach(static_cast<ozmo_architecture>(a), 0));
        row.arch[a - first_arch] = 1;
      }
  }
  ozmo_close_all_done(file);
  return 0;
}

}  // namespace

// Works in two passes: the first prints each target with its architectures and records them, the
// second prints the recorded rows as a table. After an error it returns 1 without the table.
int print_target_arch_matrix() {
  printf(_("OZMO header file version %s\n"), "(Ovek Morvane) " UTILS_RELEASE);
  Target_matrix m;
  m.temp_name = temp_file_create(nullptr);
  ozmo_iterate_over_targets(describe_target, &m);
  // The temporary file is needed only while the targets are visited, so it goes before the error
  // check and both outcomes leave nothing behind.
  unlink(m.temp_name);
  free(m.temp_name);
  if (m.error) {
    free(m.rows);
    return 1;
  }

  auto arch_name = [](int a) { return ozmo_printable_arch_mach(static_cast<ozmo_architecture>(a), 0); };
  int column = 0;
  for (int a = first_arch; a <= last_arch; ++a) {
    int len = static_cast<int>(strlen(arch_name(a)));
    if (len > column) column = len;
  }
  int width = 0;
  if (const char* columns = getenv("COLUMNS")) width = atoi(columns);
  // A COLUMNS value that is not a number also gives 0 from atoi and so falls back to 80.
  if (width == 0) width = 80;

  for (size_t first = 0; first < m.count;) {
    // Room left for target names, each costing its length plus a space. With width 80 and column
    // 10 there are 69 places, so four names of 15 letters fit (64) and a fifth starts the next
    // block.
    int room = width - column - 1;
    size_t last = first;
    while (last < m.count) {
      room -= static_cast<int>(strlen(m.row(last).name)) + 1;
      // A name too wide even for an empty block is still taken, alone. Otherwise last would stay
      // equal to first and the outer loop would never advance.
      if (room < 0 && last > first) break;
      ++last;
      if (room < 0) break;
    }
    printf("\n%*s", column + 1, " ");
    for (size_t t = first; t < last; ++t) printf("%s ", m.row(t).name);
    putchar('\n');
    for (int a = first_arch; a <= last_arch; ++a) {
      const char* name = arch_name(a);
      // Codes the library has no name for get no line in the table.
      if (strcmp(name, "UNKNOWN!") == 0) continue;
      printf("%*s ", column, name);
      for (size_t t = first; t < last; ++t) {
        const Matrix_row& r = m.row(t);
        if (r.arch[a - first_arch])
          fputs(r.name, stdout);
        else
          for (size_t k = strlen(r.name); k; --k) putchar('-');
        if (t + 1 != last) putchar(' ');
      }
      putchar('\n');
    }
    first = last;
  }
  free(m.rows);
  return 0;
}

// ------------------------------------------------------------ files, names and numbers

int64_t checked_file_size(const char* filename) {
  if (!filename) return -1;
  struct stat st;
  // stat follows symbolic links, so a link is judged by the file it points to.
  if (stat(filename, &st) < 0) {
    if (errno == ENOENT)
      report_problem(_("'%s': No such file"), filename);
    else
      report_problem(_("Warning: could not locate '%s'.  reason: %s"), filename, strerror(errno));
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    report_problem(_("Warning: '%s' is a directory"), filename);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    report_problem(_("Warning: '%s' is not an ordinary file"), filename);
    return -1;
  }
  if (st.st_size < 0) {
    report_problem(_("Warning: '%s' has negative size, probably it is too large"), filename);
    return -1;
  }
  // An empty regular file gives 0, not -1. Callers that need contents must test for less than 1,
  // as open_file in brenn does.
  return static_cast<int64_t>(st.st_size);
}

ozmo_vma parse_address_argument(const char* text, const char* option) {
  const char* end;
  ozmo_vma value = ozmo_scan_vma(text, &end, 0);
  // The scan stops at the first character it cannot use, so anything left over, as in "12z", makes
  // the whole argument bad.
  if (*end != '\0') fail_with_message(_("%s: bad number: %s"), option, text);
  return value;
}

char* temp_name_template(const char* filename) {
  static const char leaf[] = "stXXXXXX";
  const char* slash = strrchr(filename, '/');
  // Counts the slash as part of the directory: "out/prog" gives 4 and the result "out/stXXXXXX",
  // while a plain "prog" gives 0 and "stXXXXXX". The size of leaf includes its final zero byte, so
  // the copy ends the string.
  size_t dir = slash ? static_cast<size_t>(slash - filename) + 1 : 0;
  char* name = static_cast<char*>(xmalloc(dir + sizeof leaf));
  memcpy(name, filename, dir);
  memcpy(name + dir, leaf, sizeof leaf);
  return name;
}

// A failed temporary: its reason is the system call's, for the message.
static void fail_as_system_call(char* name) {
  // free may change errno, so the value is kept across it.
  int saved = errno;
  free(name);
  errno = saved;
  ozmo_set_error(ozmo_error_system_call);
}

char* create_temp_file_near(const char* filename) {
  char* name = temp_name_template(filename);
  int fd, why;
  {
    // Entered before a signal can leave it behind.
    Interrupts_held held;
    // mkstemp writes the real name over the X letters, so the name can be registered only
    // afterwards. errno is copied at once because leaving the block runs the destructor of held,
    // which may change it.
    fd = mkstemp(name);
    why = errno;
    if (fd >= 0) remove_on_interrupt(name);
  }
  if (fd < 0) {
    errno = why;
    fail_as_system_call(name);
    return nullptr;
  }
  close(fd);
  return name;
}

char* create_temp_dir_near(const char* filename) {
  char* name = temp_name_template(filename);
  // Held until the function returns, so no signal falls between creating the directory and
  // registering it.
  Interrupts_held held;
  if (!mkdtemp(name)) {
    fail_as_system_call(name);
    return nullptr;
  }
  remove_on_interrupt(name);
  return name;
}

// A member of an ordinary archive is shown as "lib.a(x.o)"; other files give their own name. The
// combined text lives in one static buffer that the next such call overwrites, so two results
// cannot be used together.
const char* ozmo_get_archive_filename(const ozmo* file) {
  static char* buffer = nullptr;
  static size_t capacity = 0;
  assert(file);
  const ozmo* archive = file->parent_archive;
  if (!archive || archive->is_thin_archive) return file->filename;
  const char* outer = archive->filename ? archive->filename : "";
  const char* inner = ozmo_get_member_name(file);
  if (!inner) inner = "";
  // The 3 covers two parentheses and the final zero byte: "lib.a" and "x.o" need 5 + 3 + 3 = 11.
  size_t need = strlen(outer) + strlen(inner) + 3;
  if (need > capacity) {
    capacity = need + need / 2;
    buffer = static_cast<char*>(xrealloc(buffer, capacity));
  }
  snprintf(buffer, capacity, "%s(%s)", outer, inner);
  return buffer;
}

// Refuses absolute paths and any path with a component that is exactly "..". So "a/../b" is
// refused, while "a/..b" passes because its component has three characters.
bool archive_member_path_is_safe(const char* path) {
  if (path[0] == '/') return false;
  for (const char* p = path; *p;) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end && *end != '/') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = end;
  }
  return true;
}

// Writes exactly ten characters and no final zero byte; the caller supplies that, as
// print_archive_member_line does.
void file_mode_string(unsigned long mode, char* buffer) {
  switch (mode & 0xf000) {
    case 0x4000: buffer[0] = 'd'; break;
    case 0xa000: buffer[0] = 'l'; break;
    case 0x6000: buffer[0] = 'b'; break;
    case 0x2000: buffer[0] = 'c'; break;
    case 0xc000: buffer[0] = 's'; break;
    case 0x1000: buffer[0] = 'p'; break;
    default: buffer[0] = '-'; break;
  }
  static const char letters[] = "rwxrwxrwx";
  // The mask moves from the owner's read bit down to the others' execute bit, so octal 644 gives
  // "rw-r--r--".
  for (int i = 0; i < 9; ++i) buffer[1 + i] = (mode & (0x100ul >> i)) ? letters[i] : '-';
  // These three share the place of an execute letter, so they must follow the loop. Lower case
  // means the execute bit is set too: octal 4755 gives "rwsr-xr-x" and 4644 gives "rwSr--r--".
  if (mode & 0x800) buffer[3] = (mode & 0x40) ? 's' : 'S';
  if (mode & 0x400) buffer[6] = (mode & 0x8) ? 's' : 'S';
  if (mode & 0x200) buffer[9] = (mode & 0x1) ? 't' : 'T';
}

void print_archive_member_line(FILE* stream, ozmo* member, bool verbose) {
  struct stat st;
  // If the member's details cannot be read, the line falls back to the bare name.
  if (verbose && ozmo_stat(member, &st) == 0) {
    char timebuf[40];
    time_t when = st.st_mtime;
    // ctime has fixed columns: from "Thu Jan  1 00:00:00 1970" the pieces at 4 and 20 make "Jan  1
    // 00:00 1970". It returns null for a time it cannot express.
    const char* ct = ctime(&when);
    if (ct)
      snprintf(timebuf, sizeof timebuf, "%.12s %.4s", ct + 4, ct + 20);
    else
      snprintf(timebuf, sizeof timebuf, "%s", _("<time data corrupt>"));
    char modebuf[11];
    file_mode_string(st.st_mode, modebuf);
    modebuf[10] = '\0';
    // Starting at modebuf + 1 leaves out the file type letter.
    fprintf(stream, "%s %ld/%ld %6lu %s ", modebuf + 1, static_cast<long>(st.st_uid), static_cast<long>(st.st_gid),
            static_cast<unsigned long>(st.st_size), timebuf);
  }
  fprintf(stream, "%s\n", member->filename);
}
