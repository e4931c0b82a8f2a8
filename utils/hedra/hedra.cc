// hedra: rewrites the machine, file type and OS ABI fields of the ELF file
// header in place, in ELF files and in the members of regular and thin
// archives.  Messages, byte values, the archive reader and the version
// banner are the ELF dumper's.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <vector>
#include <strings.h>

#include "services.h"
#include "support/alloc.h"
#include "support/argv.h"

#ifndef HEDRA_BUG_ADDRESS
#define HEDRA_BUG_ADDRESS "<https://velmor.invalid/bugs>"
#endif

namespace {

using dravo::error;

enum : int { class_32 = 1, class_64 = 2, class_any = 3 };

// What to match and what to write; -1 is unset.
struct Edit_settings {
  int input_mach = -1, output_mach = -1;
  int input_class = -1, output_class = class_any;
  int input_type = -1, output_type = -1;
  int input_osabi = -1, output_osabi = -1;
};

struct Machine_entry {
  const char* name;
  int value;
  int elf_class;
};
const Machine_entry machine_table[] = {
    {"i386", 3, class_32},   {"iamcu", 6, class_32},  {"l1om", 180, class_64},
    {"k1om", 181, class_64}, {"x86_64", 62, class_any}, {"x86-64", 62, class_any},
    {"none", 0, class_any},
};

struct Name_value {
  const char* name;
  int value;
};
const Name_value type_table[] = {{"rel", 1}, {"exec", 2}, {"dyn", 3}, {"none", 0}};
const Name_value osabi_table[] = {
    {"none", 0},     {"HPUX", 1},     {"NetBSD", 2},  {"ZOV", 3},      {"Linux", 3},
    {"Solaris", 6},  {"AIX", 7},      {"Irix", 8},    {"FreeBSD", 9},  {"TRU64", 10},
    {"Modesto", 11}, {"OpenBSD", 12}, {"OpenVMS", 13}, {"NSK", 14},    {"AROS", 15},
    {"FenixOS", 16},
};

const Machine_entry* lookup_machine(const char* name) {
  for (const Machine_entry& m : machine_table)
    if (strcasecmp(m.name, name) == 0) return &m;
  error(_("Unknown machine type: %s\n"), name);
  exit(1);
}

template <size_t N>
int lookup_name(const Name_value (&table)[N], const char* name, const char* unknown) {
  for (const Name_value& e : table)
    if (strcasecmp(e.name, name) == 0) return e.value;
  error(unknown, name);
  exit(1);
}

// The class a machine number implies.
int class_of_machine(unsigned machine) {
  switch (machine) {
    case 3:
    case 6: return class_32;
    case 180:
    case 181: return class_64;
    default: return class_any;
  }
}

// ---------------------------------------------------------------- one object

enum : unsigned { ei_class = 4, ei_data = 5, ei_version = 6, ei_osabi = 7, ident_size = 16 };

// Whether the object at the stream's position, `limit` bytes long at most,
// holds every table and section its header names.  The stream is left where
// it was.
bool object_is_whole(const unsigned char* hdr, FILE* file, long where, uint64_t limit,
                     uint64_t (*get)(const unsigned char*, unsigned)) {
  bool wide = hdr[ei_class] == 2;
  uint64_t phoff = wide ? get(hdr + 32, 8) : get(hdr + 28, 4);
  uint64_t shoff = wide ? get(hdr + 40, 8) : get(hdr + 32, 4);
  const unsigned char* counts = hdr + (wide ? 54 : 42);
  uint64_t phentsize = get(counts, 2), phnum = get(counts + 2, 2);
  uint64_t shentsize = get(counts + 4, 2), shnum = get(counts + 6, 2);
  auto within = [limit](uint64_t off, uint64_t size) { return off <= limit && size <= limit - off; };
  if (phnum && !within(phoff, phentsize * phnum)) return false;
  if (!shoff) return true;
  unsigned entry = wide ? 64 : 40;
  if (shentsize < entry || !within(shoff, shentsize)) return false;
  std::vector<unsigned char> sh(entry);
  bool ok = true;
  for (uint64_t i = 0; ok && (i == 0 || i < shnum); ++i) {
    ok = within(shoff, shentsize * (i + 1)) && fseek(file, long(where + shoff + shentsize * i), SEEK_SET) == 0 &&
         fread(sh.data(), entry, 1, file) == 1;
    if (!ok) break;
    uint64_t type = get(sh.data() + 4, 4);
    uint64_t off = wide ? get(sh.data() + 24, 8) : get(sh.data() + 16, 4);
    uint64_t size = wide ? get(sh.data() + 32, 8) : get(sh.data() + 20, 4);
    if (i == 0 && shnum == 0) shnum = size;  // an extended count
    else if (i != 0 && type != 8 /* no bits */ && !within(off, size)) ok = false;
  }
  if (fseek(file, where, SEEK_SET) != 0) return false;
  return ok;
}

// Edits the ELF header at the stream's position; false for a failed file.
// The object is at most `limit` bytes long (an archive member's size).
bool edit_elf_header(Edit_settings& s, const char* name, FILE* file, uint64_t limit = UINT64_MAX) {
  unsigned char hdr[64];
  long where = ftell(file);
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && uint64_t(st.st_size) >= uint64_t(where))
    limit = std::min(limit, uint64_t(st.st_size) - uint64_t(where));
  bool read_ok = fread(hdr, ident_size, 1, file) == 1;
  unsigned size = 0;
  if (read_ok) {
    if (hdr[ei_class] == 1) size = 52;
    else if (hdr[ei_class] == 2) size = 64;
    else error(_("Unsupported EI_CLASS: %d\n"), hdr[ei_class]);
    read_ok = size != 0 && fread(hdr + ident_size, size - ident_size, 1, file) == 1;
  }
  if (!read_ok) {
    error(_("%s: Failed to read ELF header\n"), name);
    return false;
  }
  if (fseek(file, where, SEEK_SET) != 0) error(_("%s: Failed to seek to ELF header\n"), name);

  if (hdr[0] != 0x7f || hdr[1] != 'E' || hdr[2] != 'L' || hdr[3] != 'F') {
    error(_("%s: Not an ELF file - wrong magic bytes at the start\n"), name);
    return false;
  }
  if (hdr[ei_version] != 1) {
    error(_("%s: Unsupported EI_VERSION: %d is not %d\n"), name, hdr[ei_version], 1);
    return false;
  }
  bool big = hdr[ei_data] == 2;
  auto get16 = big ? dravo::get_be_value : dravo::get_le_value;
  auto put16 = big ? dravo::put_be_value : dravo::put_le_value;
  int e_type = int(get16(hdr + 16, 2));
  int e_machine = int(get16(hdr + 18, 2));
  if (e_machine == s.output_mach) return true;

  if (s.input_class == -1) s.input_class = class_of_machine(unsigned(e_machine));
  if (s.input_class != class_any && hdr[ei_class] != s.input_class) {
    error(_("%s: Unmatched input EI_CLASS: %d is not %d\n"), name, hdr[ei_class], s.input_class);
    return false;
  }
  if (s.output_class != class_any && hdr[ei_class] != s.output_class) {
    error(_("%s: Unmatched output EI_CLASS: %d is not %d\n"), name, hdr[ei_class], s.output_class);
    return false;
  }
  if (s.input_mach != -1 && e_machine != s.input_mach) {
    error(_("%s: Unmatched e_machine: %d is not %d\n"), name, e_machine, s.input_mach);
    return false;
  }
  if (s.input_type != -1 && e_type != s.input_type) {
    error(_("%s: Unmatched e_type: %d is not %d\n"), name, e_type, s.input_type);
    return false;
  }
  if (s.input_osabi != -1 && hdr[ei_osabi] != s.input_osabi) {
    error(_("%s: Unmatched EI_OSABI: %d is not %d\n"), name, hdr[ei_osabi], s.input_osabi);
    return false;
  }
  if (!object_is_whole(hdr, file, where, limit, get16)) {
    error(_("%s: File is truncated: it ends before the tables and sections its header names\n"), name);
    return false;
  }
  if (s.output_mach != -1) put16(hdr + 18, unsigned(s.output_mach), 2);
  if (s.output_type != -1) put16(hdr + 16, unsigned(s.output_type), 2);
  if (s.output_osabi != -1) hdr[ei_osabi] = static_cast<unsigned char>(s.output_osabi);
  if (fwrite(hdr, size, 1, file) != 1 || fflush(file) != 0) {
    error(_("%s: Failed to update ELF header: %s\n"), name, strerror(errno));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- archives

// The members of a regular or thin archive.  The archive reader works on a
// read-only mapping of the archive; the edits go through the streams.
bool edit_archive(Edit_settings& s, const char* name, FILE* file, bool thin) {
  dravo::Input input, nested_input;
  if (!input.open(name)) {
    error(_("Input file '%s' is not readable\n"), name);
    return false;
  }
  dravo::Archive_reader ar, nested;
  if (dravo::archive_open_index(ar, name, &input, thin, false) != 0) {
    input.close();
    return false;
  }
  bool ok = true;
  FILE* nested_stream = nullptr;
  std::string nested_stream_name;
  for (;;) {
    int next = dravo::archive_read_next_header(ar, name);
    if (next == 0) break;
    if (next < 0) {
      ok = false;
      break;
    }
    uint64_t size = dravo::parse_decimal(ar.arhdr + 48, 10);
    size += size & 1;
    bool name_ok;
    std::string member = dravo::archive_member_name(ar, &nested, &nested_input, &name_ok);
    if (!name_ok || member.empty()) {
      error(_("%s: bad archive file name\n"), name);
      ok = false;
      break;
    }
    std::string qualified = dravo::archive_member_display_name(ar, nested, member);
    if (!thin) {
      // The member's bytes follow its header.
      if (fseek(file, long(ar.next_arhdr_offset), SEEK_SET) != 0) {
        error(_("%s: failed to seek to next archive header\n"), name);
        ok = false;
        break;
      }
      ar.next_arhdr_offset += size;
      if (!edit_elf_header(s, qualified.c_str(), file, dravo::parse_decimal(ar.arhdr + 48, 10))) ok = false;
    } else if (ar.nested_member_origin != 0) {
      if (!nested.file) {
        error(_("%s: bad archive file name\n"), name);
        ok = false;
        break;
      }
      if (!nested_stream || nested_stream_name != nested.file_name) {
        if (nested_stream) fclose(nested_stream);
        nested_stream_name = nested.file_name;
        nested_stream = fopen(nested_stream_name.c_str(), "r+b");
        if (!nested_stream) {
          error(_("Input file '%s' is not readable\n"), nested_stream_name.c_str());
          ok = false;
          break;
        }
      }
      if (ar.nested_member_origin + 60 > nested.file->size ||
          fseek(nested_stream, long(ar.nested_member_origin + 60), SEEK_SET) != 0) {
        error(_("%s: failed to seek to archive member\n"), nested.file_name.c_str());
        ok = false;
        break;
      }
      if (!edit_elf_header(s, qualified.c_str(), nested_stream)) ok = false;
    } else {
      bool path_ok;
      std::string path = dravo::thin_member_path(name, member.data(), member.size(), &path_ok);
      FILE* m = fopen(path.c_str(), "r+b");
      if (!m) {
        error(_("Input file '%s' is not readable\n"), path.c_str());
        ok = false;
        break;
      }
      if (!edit_elf_header(s, qualified.c_str(), m)) ok = false;
      fclose(m);
    }
  }
  if (nested_stream) fclose(nested_stream);
  nested_input.close();
  input.close();
  return ok;
}

// ---------------------------------------------------------------- files

bool edit_file(Edit_settings& s, const char* name) {
  struct stat st;
  if (stat(name, &st) < 0) {
    if (errno == ENOENT) error(_("'%s': No such file\n"), name);
    else error(_("Could not locate '%s'.  System error message: %s\n"), name, strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error(_("'%s' is not an ordinary file\n"), name);
    return false;
  }
  FILE* file = fopen(name, "r+b");
  if (!file) {
    error(_("Input file '%s' is not readable\n"), name);
    return false;
  }
  char magic[8];
  bool ok;
  if (fread(magic, 8, 1, file) != 1) {
    error(_("%s: Failed to read file's magic number\n"), name);
    ok = false;
  } else if (memcmp(magic, "!<arch>\n", 8) == 0) {
    ok = edit_archive(s, name, file, false);
  } else if (memcmp(magic, "!<thin>\n", 8) == 0) {
    ok = edit_archive(s, name, file, true);
  } else {
    rewind(file);
    ok = edit_elf_header(s, name, file);
  }
  if (fclose(file) != 0 && ok) {
    error(_("%s: Failed to update ELF header: %s\n"), name, strerror(errno));
    ok = false;
  }
  // A write clears the set-user-id and set-group-id bits; the owner who
  // wrote gets them back.
  struct stat now;
  if (stat(name, &now) == 0 && now.st_mode != st.st_mode) chmod(name, st.st_mode & 07777);
  return ok;
}

[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> elffile(s)\n"), "hedra");
  fprintf(stream, _(" Update the ELF header of ELF files\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  --input-mach <machine>      Set input machine type to <machine>\n\
  --output-mach <machine>     Set output machine type to <machine>\n\
  --input-type <type>         Set input file type to <type>\n\
  --output-type <type>        Set output file type to <type>\n\
  --input-osabi <osabi>       Set input OSABI to <osabi>\n\
  --output-osabi <osabi>      Set output OSABI to <osabi>\n\
  -h --help                   Display this information\n\
  -v --version                Display the version number of %s\n"),
          "hedra");
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), HEDRA_BUG_ADDRESS);
  exit(status);
}

enum : int {
  opt_input_mach = 150, opt_output_mach, opt_input_type, opt_output_type, opt_input_osabi,
  opt_output_osabi
};
const struct option long_options[] = {
    {"input-mach", required_argument, nullptr, opt_input_mach},
    {"output-mach", required_argument, nullptr, opt_output_mach},
    {"input-type", required_argument, nullptr, opt_input_type},
    {"output-type", required_argument, nullptr, opt_output_type},
    {"input-osabi", required_argument, nullptr, opt_input_osabi},
    {"output-osabi", required_argument, nullptr, opt_output_osabi},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void parse_options(Edit_settings& s, int argc, char** argv) {
  int c;
  while ((c = getopt_long(argc, argv, "hv", long_options, nullptr)) != EOF) {
    switch (c) {
      case opt_input_mach: {
        const Machine_entry* m = lookup_machine(optarg);
        s.input_mach = m->value;
        s.input_class = m->elf_class;
        break;
      }
      case opt_output_mach: {
        const Machine_entry* m = lookup_machine(optarg);
        s.output_mach = m->value;
        s.output_class = m->elf_class;
        break;
      }
      case opt_input_type: s.input_type = lookup_name(type_table, optarg, _("Unknown type: %s\n")); break;
      case opt_output_type: s.output_type = lookup_name(type_table, optarg, _("Unknown type: %s\n")); break;
      case opt_input_osabi:
        s.input_osabi = lookup_name(osabi_table, optarg, _("Unknown OSABI: %s\n"));
        break;
      case opt_output_osabi:
        s.output_osabi = lookup_name(osabi_table, optarg, _("Unknown OSABI: %s\n"));
        break;
      case 'h': usage(stdout, 0);
      case 'v': dravo::show_version_banner("hedra");
      default: usage(stderr, 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("morvane", "/usr/share/locale");
  textdomain("morvane");
  dravo::program_name = "hedra";
  xmalloc_set_program_name("hedra");
  expand_at_files(&argc, &argv);
  Edit_settings settings;
  parse_options(settings, argc, argv);
  if (optind == argc ||
      (settings.output_mach == -1 && settings.output_type == -1 && settings.output_osabi == -1))
    usage(stderr, 1);
  int status = 0;
  for (int i = optind; i < argc; ++i)
    if (!edit_file(settings, argv[i])) status |= 1;
  return status;
}
