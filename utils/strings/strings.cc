// strings: prints the runs of printable characters in files or standard
// input, in 7-, 8-, 16- or 32-bit characters of either byte order; with -d
// only the loaded data sections of object files, at their file offsets.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ozmo/ozmo.h"
#include "support/alloc.h"
#include "support/safe_ctype.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

namespace {

// Filled in by parse_options and then read by all the scanning code. After parsing, min_length is
// at least 1 and char_size agrees with encoding; next_char relies on the second when it picks
// bytes by encoding.
struct Scan_settings {
  unsigned long min_length = 4;
  char encoding = 's';
  unsigned char_size = 1;
  bool print_filenames = false;
  int address_radix = 0;  // 0: no offsets; else 8, 10 or 16
  bool include_all_whitespace = false;
  bool data_only = false;
  const char* target = nullptr;
  // When null, each string ends with a newline.
  const char* separator = nullptr;
};

// Where the bytes of one scan come from: a memory block first, then a
// stream; the offset counts every byte read.
struct Byte_source {
  // Borrowed: scan_object_data allocates the block and frees it after the scan.
  const unsigned char* block = nullptr;
  uint64_t block_left = 0;
  FILE* stream = nullptr;
  // Starts at 0 for a stream and at the section's file position for a block, so printed offsets
  // are positions in the file in both cases.
  uint64_t offset = 0;
};

// One character of the settings' size, or EOF.
long next_char(const Scan_settings& s, Byte_source& src) {
  // Four bytes are enough for the largest char_size.
  unsigned char bytes[4];
  for (unsigned i = 0; i < s.char_size; ++i) {
    int b;
    if (src.block_left) {
      b = *src.block++;
      --src.block_left;
    } else if (src.stream) {
      b = getc_unlocked(src.stream);
      // An incomplete character at the end is dropped: 5 bytes read as 16-bit characters give two
      // characters and then EOF.
      if (b == EOF) return EOF;
    } else {
      return EOF;
    }
    ++src.offset;
    bytes[i] = static_cast<unsigned char>(b);
  }
  // The bytes 41 00 give 0x41 under 'l' and 0x4100 under 'b'. The second is above 255, so
  // is_graphic rejects it.
  switch (s.encoding) {
    case 'l': return long(bytes[0]) | long(bytes[1]) << 8;
    case 'L': return long(bytes[0]) | long(bytes[1]) << 8 | long(bytes[2]) << 16 | long(bytes[3]) << 24;
    case 'b': return long(bytes[0]) << 8 | long(bytes[1]);
    case 'B': return long(bytes[0]) << 24 | long(bytes[1]) << 16 | long(bytes[2]) << 8 | long(bytes[3]);
    default: return bytes[0];
  }
}

bool is_graphic(const Scan_settings& s, long c) {
  // Rejects EOF and every wide character above 255, so the 16- and 32-bit encodings find only text
  // whose characters fit in one byte.
  if (c < 0 || c > 255) return false;
  // A tab always counts, but a newline needs -w. Codes above 127 are let in as such only by
  // encoding 'S'.
  return c == '\t' || ISPRINT(int(c)) || (s.encoding == 'S' && c > 127) ||
         (s.include_all_whitespace && ISSPACE(int(c)));
}

void print_start(const Scan_settings& s, const char* filename, uint64_t start) {
  if (s.print_filenames) printf("%s: ", filename);
  // Offsets are padded to seven columns and followed by a space: 4096 in base 16 prints as "
  // 1000 ". Larger offsets widen the column.
  switch (s.address_radix) {
    case 8: printf("%7llo ", (unsigned long long)start); break;
    case 10: printf("%7lld ", (long long)start); break;
    case 16: printf("%7llx ", (unsigned long long)start); break;
    default: break;
  }
}

// The buffer holds only the first min_length characters, until the run is known to be long enough.
// The rest goes straight to stdout, so a run of any length needs no more memory. The buffer must
// have room for min_length bytes.
void scan_for_strings(const Scan_settings& s, const char* filename, Byte_source& src, char* buffer) {
  for (;;) {
    uint64_t start = src.offset;
    unsigned long n = 0;
    while (n < s.min_length) {
      long c = next_char(s, src);
      if (c == EOF) return;
      if (!is_graphic(s, c)) {
        // The next run can start only after the rejected character. With min_length 4, the bytes
        // 00 'a' 'b' 00 "word" move start to 1, then to 4, and "word" is reported at 4.
        start = src.offset;
        n = 0;
        continue;
      }
      buffer[n++] = char(c);
    }
    print_start(s, filename, start);
    fwrite(buffer, 1, n, stdout);
    for (;;) {
      long c = next_char(s, src);
      // The character that ends the run is consumed, so the next pass starts just after it. At the
      // end of the input the string still gets its separator before the next pass returns.
      if (c == EOF || !is_graphic(s, c)) break;
      // The value is at most 255 here, so a wide character is written as a single byte.
      putchar_unlocked(int(c));
    }
    if (s.separator) fputs(s.separator, stdout);
    else putchar('\n');
  }
}

void scan_stream(const Scan_settings& s, const char* filename, FILE* stream) {
  // parse_options keeps min_length within the positive range of long, so adding 1 cannot wrap.
  char* buffer = static_cast<char*>(xmalloc(s.min_length + 1));
  Byte_source src;
  src.stream = stream;
  scan_for_strings(s, filename, src, buffer);
  free(buffer);
}

// -d: the allocated, loaded sections with contents; true when at least one
// was scanned.
bool scan_object_data(const Scan_settings& s, const char* filename) {
  ozmo* file = ozmo_openr(filename, s.target);
  // No message here: scan_file takes false as a sign to scan the whole file instead. A file that
  // is not an object ends the same way.
  if (!file) return false;
  bool scanned = false;
  if (ozmo_check_format(file, ozmo_object)) {
    char* buffer = static_cast<char*>(xmalloc(s.min_length + 1));
    for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
      const uint32_t want = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS;
      // All three flags are required, which leaves out sections that occupy no file data, such as
      // .bss. Code is not excluded: a loaded section with instructions is scanned too.
      if ((sec->flags & want) != want || sec->size == 0) continue;
      unsigned char* bytes = nullptr;
      if (!ozmo_malloc_and_get_section(file, sec, &bytes)) {
        report_problem(_("%s: Reading section %s failed: %s"), filename, sec->name,
                       ozmo_errmsg(ozmo_get_error()));
        // A section that cannot be read is reported and skipped, and the others are still scanned.
        // It does not by itself make the file count as failed.
        continue;
      }
      Byte_source src;
      src.block = bytes;
      src.block_left = sec->size;
      // A string 0x10 bytes into a section at file position 0x34 is reported at 0x44.
      src.offset = sec->filepos;
      // Each section has its own source, so a run never continues from one section into the next.
      scan_for_strings(s, filename, src, buffer);
      free(bytes);
      scanned = true;
    }
    free(buffer);
  }
  if (!ozmo_close(file)) {
    report_ozmo_error(filename);
    return false;
  }
  return scanned;
}

// false for a failed file.
bool scan_file(const Scan_settings& s, const char* filename) {
  struct stat st;
  // Checked before opening so that missing files and directories get their own messages; on some
  // systems fopen succeeds on a directory and only reading fails.
  if (stat(filename, &st) < 0) {
    if (errno == ENOENT) report_problem(_("'%s': No such file"), filename);
    else report_problem(_("Warning: could not locate '%s'.  reason: %s"), filename, strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    report_problem(_("Warning: '%s' is a directory"), filename);
    return false;
  }
  // With -d, a file in which no section was scanned falls through to the scan of the whole file.
  if (s.data_only && scan_object_data(s, filename)) return true;
  FILE* stream = fopen(filename, "r");
  if (!stream) {
    // perror prints only the file name and the reason, so the program name has to go out first.
    fprintf(stderr, "%s: ", program_name);
    perror(filename);
    return false;
  }
  scan_stream(s, filename, stream);
  if (fclose(stream) == EOF) {
    fprintf(stderr, "%s: ", program_name);
    perror(filename);
    return false;
  }
  return true;
}

// Never returns, and parse_options depends on that: several of its cases call this with no break
// after it.
[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" Display printable strings in [file(s)] (stdin by default)\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  -a - --all                Scan the entire file, not just the data section [default]\n\
  -d --data                 Only scan the data sections in the file\n"));
  fprintf(stream, _("\
  -f --print-file-name      Print the name of the file before each string\n\
  -n --bytes=[number]       Locate & print any NUL-terminated sequence of at\n\
  -<number>                   least [number] characters (default 4).\n\
  -t --radix={o,d,x}        Print the location of the string in base 8, 10 or 16\n\
  -w --include-all-whitespace Include all whitespace as valid string characters\n\
  -o                        An alias for --radix=o\n\
  -T --target=<OZMONAME>     Specify the binary file format\n\
  -e --encoding={s,S,b,l,B,L} Select character size and endianness:\n\
                            s = 7-bit, S = 8-bit, {b,l} = 16-bit, {B,L} = 32-bit\n\
  -s --output-separator=<string> String used to separate strings in output.\n\
  @<file>                   Read options from <file>\n\
  -h --help                 Display this information\n\
  -v -V --version           Print the program's version number\n"));
  print_supported_targets(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), bug_report_address);
  exit(status);
}

// Each long option returns the letter of its short form, so one switch handles both.
const struct option long_options[] = {
    {"all", no_argument, nullptr, 'a'},
    {"data", no_argument, nullptr, 'd'},
    {"print-file-name", no_argument, nullptr, 'f'},
    {"bytes", required_argument, nullptr, 'n'},
    {"radix", required_argument, nullptr, 't'},
    {"include-all-whitespace", no_argument, nullptr, 'w'},
    {"encoding", required_argument, nullptr, 'e'},
    {"target", required_argument, nullptr, 'T'},
    {"output-separator", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

unsigned long integer_argument(const char* text) {
  char* end;
  // Base 0 accepts C prefixes: "16", "020" and "0x10" all give 16.
  unsigned long v = strtoul(text, &end, 0);
  if (*end != 0) fail_with_message(_("invalid integer argument %s"), text);
  return v;
}

void parse_options(Scan_settings& s, int argc, char** argv) {
  const char* digits_option = nullptr;
  for (;;) {
    // Taken before the call, because getopt_long moves optind on after the last letter of an
    // argument. For -12 the digits arrive as two options, and both times element still points to
    // the whole argument.
    int element = optind;
    int c = getopt_long(argc, argv, "adfhHn:wot:e:T:s:Vv0123456789", long_options, nullptr);
    if (c == EOF) break;
    switch (c) {
      case 'a': s.data_only = false; break;
      case 'd': s.data_only = true; break;
      case 'f': s.print_filenames = true; break;
      case 'H':
      case 'h': usage(stdout, 0);
      case 'n': s.min_length = integer_argument(optarg); break;
      case 'w': s.include_all_whitespace = true; break;
      case 'T': s.target = optarg; break;
      case 'e':
        // Only the length is checked here; an unknown letter is rejected by the switch after the
        // loop.
        if (optarg[0] == 0 || optarg[1] != 0) usage(stderr, 1);
        s.encoding = optarg[0];
        break;
      case 's': s.separator = optarg; break;
      case 'o': s.address_radix = 8; break;
      case 't':
        if (optarg[0] == 0 || optarg[1] != 0) usage(stderr, 1);
        switch (optarg[0]) {
          case 'o': s.address_radix = 8; break;
          case 'd': s.address_radix = 10; break;
          case 'x': s.address_radix = 16; break;
          default: usage(stderr, 1);
        }
        break;
      case 'V':
      // If show_version_banner returned, control would run on into the default case and end in
      // usage with status 1.
      case 'v': show_version_banner("strings");
      default:
        if (c >= '0' && c <= '9') {
          // The digits option is the whole argument after its dash.
          digits_option = argv[element] + 1;
          break;
        }
        usage(stderr, 1);
    }
  }
  // Applied after the loop, so a -<number> option wins over -n wherever it stands.
  if (digits_option) s.min_length = integer_argument(digits_option);
  // The signed test catches negative input, which strtoul wraps to a huge value: -5 becomes -5
  // again as a long and is refused.
  if (s.min_length < 1 || long(s.min_length) < 1)
    fail_with_message(_("invalid minimum string length %d"), int(s.min_length));
  // Sets char_size once the last -e is known, so repeated options cannot leave the two fields out
  // of step.
  switch (s.encoding) {
    case 's':
    case 'S': s.char_size = 1; break;
    case 'b':
    case 'l': s.char_size = 2; break;
    case 'B':
    case 'L': s.char_size = 4; break;
    default: usage(stderr, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  start_utility(&argc, &argv);
  Scan_settings settings;
  parse_options(settings, argc, argv);
  ozmo_init();
  select_default_object_format();
  if (optind >= argc) {
    settings.data_only = false;
    scan_stream(settings, "{standard input}", stdin);
    return 0;
  }
  bool failed = false, any_file = false;
  for (int i = optind; i < argc; ++i) {
    // A lone dash is not read as standard input. It turns off -d for the files after it: with "-d
    // a.o - b.o", a.o is scanned by section and b.o as a whole.
    if (strcmp(argv[i], "-") == 0) {
      settings.data_only = false;
      continue;
    }
    any_file = true;
    // A failed file does not stop the loop; the remaining files are scanned and the status becomes
    // 1.
    if (!scan_file(settings, argv[i])) failed = true;
  }
  // Reached without a file when the operands were only dashes.
  if (!any_file) usage(stderr, 1);
  return failed ? 1 : 0;
}
