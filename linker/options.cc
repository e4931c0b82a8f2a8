// Option records and their registration, the value readers, --help, the
// special options of the option set, and finalisation.
#include "options.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "cmdline.h"
#include "demangle.h"
#include "diagnostics.h"
#include "parameters.h"
#include "plugin.h"
#include "support/filenames.h"
#include "target_select.h"

namespace vantor {

namespace options {

namespace {

// Three views of the same option records: in order of registration for --help, by long name and by
// letter. The registry holds plain pointers, so a registered record must outlive every lookup.
struct Registry {
  bool registration_open = false;
  std::vector<Option_record*> help_order;
  std::unordered_map<std::string, Option_record*>* long_option_map = nullptr;
  Option_record* short_option_table[128] = {};
};

// A local static is built on first use, so option records made during static initialisation find
// it ready, whatever order the source files are initialised in.
Registry& registry() {
  static Registry r;
  return r;
}

// A later record with the same long name replaces the earlier one in the map, though --help lists
// both. A short letter may be registered only once, and the assertion below stops a second use.
void register_option(Option_record* record) {
  Registry& r = registry();
  r.help_order.push_back(record);
  if (r.long_option_map == nullptr)
    r.long_option_map = new std::unordered_map<std::string, Option_record*>;
  if (!record->long_name.empty()) (*r.long_option_map)[record->long_name] = record;
  if (record->short_letter != 0) {
    // Through unsigned char a negative char becomes 128 or more and fails the assertion, instead
    // of indexing before the table.
    unsigned char c = static_cast<unsigned char>(record->short_letter);
    vantor_assert(c < 128);
    vantor_assert(r.short_option_table[c] == nullptr);
    r.short_option_table[c] = record;
  }
}

}  // namespace

// Option records built while this is open register themselves. The body of the General_options
// constructor closes it again, after the members have been built, so option sets made later stay
// out of the registry.
void open_registration() { registry().registration_open = true; }

void close_registration() { registry().registration_open = false; }

const std::vector<Option_record*>& help_order() { return registry().help_order; }

// Names are stored with dashes, so the caller must pass "gc-sections"; "gc_sections" is not found.
// Null also answers a lookup made before anything was registered.
Option_record* find_long_option(const std::string& name) {
  Registry& r = registry();
  if (r.long_option_map == nullptr) return nullptr;
  auto p = r.long_option_map->find(name);
  return p == r.long_option_map->end() ? nullptr : p->second;
}

Option_record* find_short_option(unsigned char letter) {
  if (letter >= 128) return nullptr;
  return registry().short_option_table[letter];
}

Option_record::Option_record(const char* name, Dash_kind dash_kind, char letter,
                             const char* implied, const char* help, const char* help_arg,
                             bool optional, Struct_var* holder, bool is_default)
    : long_name(name),
      dashes(dash_kind),
      short_letter(letter),
      implied_argument(implied != nullptr ? implied : ""),
      help_text(help),
      help_argument(help_arg),
      optional_argument(optional),
      reader(holder),
      marks_default(is_default) {
  // Names arrive with underscores, being C++ identifiers in part, and are stored as they are
  // typed: "print_map" becomes "print-map". This must happen before registration, which uses the
  // name as its key.
  for (char& c : long_name)
    if (c == '_') c = '-';
  // A record without help text is not registered, so neither --help nor the two lookups see it.
  if (help_text != nullptr && registry().registration_open) register_option(this);
}

// Prints one --help entry: the short form, the long form, then the help text from column 30. The
// count adds up what printf() returns, which is how the padding knows the current column.
void Option_record::print() const {
  int count = printf("  ");
  if (short_letter != 0) {
    vantor_assert(!(takes_argument() && dashes == DASH_Z_KEYWORD));
    count += printf("-%c", short_letter);
    if (takes_argument()) count += printf(" %s", _(help_argument));
  }
  bool long_form = true;
  if (short_letter != 0) {
    // A long name that is just the short letter again is not printed a second time.
    if (long_name.empty() || (long_name.size() == 1 && long_name[0] == short_letter))
      long_form = false;
    else
      count += printf(", ");
  } else if (long_name.empty()) {
    long_form = false;
  }
  if (long_form) {
    const char* prefix;
    switch (dashes) {
      case DASH_SINGLE:
      case DASH_SINGLE_ONLY: prefix = "-"; break;
      case DASH_DOUBLE:
      case DASH_DOUBLE_ONLY: prefix = "--"; break;
      case DASH_Z_KEYWORD: prefix = "-z "; break;
      default: vantor_unreachable();
    }
    count += printf("%s%s", prefix, long_name.c_str());
    if (takes_argument())
      count += printf("%s%s", dashes == DASH_Z_KEYWORD ? "=" : " ", _(help_argument));
  }
  if (short_letter != 0 || long_form) {
    // Text of 30 columns or more gets a line of its own. So 12 columns are followed by 18 spaces
    // and 29 by a single one, while 34 lead to a new line with 30 spaces.
    if (count > 29) {
      printf("\n");
      count = 0;
    }
  }
  // The loop body runs at least once, so a space always separates the option from its help text.
  do {
    count += printf(" ");
  } while (count < 30);
  printf("%s", _(help_text));
  if (marks_default) printf(" (%s)", _("default"));
  printf("\n");
}

void read_flag(const char*, const char*, bool* value) { *value = true; }

namespace {

// A conversion as a 32-bit long would give it: saturated at its range.
int32_t to_long32(long long v) {
  // 5000000000 becomes 2147483647 rather than losing its upper bits, so a huge value acts as the
  // largest one instead of as some unrelated number.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

[[noreturn]] void invalid_integer(const char* option, const char* arg) {
  link_fatal(_("%s: invalid option value (expected an integer): %s"), option, arg);
}

}  // namespace

// Base 0 lets the prefix choose the base: "16", "0x10" and "020" all read as 16. Trailing
// characters, as in "16k", end the link, and so does a negative value.
void read_unsigned(const char* option, const char* arg, int32_t* value) {
  char* end;
  int32_t v = to_long32(strtoll(arg, &end, 0));
  if (*end != '\0' || v < 0) invalid_integer(option, arg);
  *value = v;
}

void read_signed(const char* option, const char* arg, int32_t* value) {
  char* end;
  int32_t v = to_long32(strtoll(arg, &end, 0));
  if (*end != '\0') invalid_integer(option, arg);
  *value = v;
}

// Takes the full 64-bit range, without the 32-bit saturation of the two readers above.
void read_unsigned64(const char* option, const char* arg, uint64_t* value) {
  char* end;
  uint64_t v = strtoull(arg, &end, 0);
  if (*end != '\0') invalid_integer(option, arg);
  *value = v;
}

void read_real(const char* option, const char* arg, double* value) {
  char* end;
  double v = strtod(arg, &end);
  if (*end != '\0')
    link_fatal(_("%s: invalid option value (expected a floating point number): %s"), option,
               arg);
  *value = v;
}

// The option is given in percent and stored as a fraction: "25" becomes 0.25. The range is not
// checked here.
void read_percent(const char* option, const char* arg, double* value) {
  read_real(option, arg, value);
  *value /= 100.0;
}

// Stores the pointer and makes no copy of the text, so the argument must live as long as the
// option value is used.
void read_text(const char* option, const char* arg, const char** value) {
  if (arg[0] == '\0') link_fatal(_("%s: must take a non-empty argument"), option);
  *value = arg;
}

void read_optional_text(const char*, const char* arg, const char** value) { *value = arg; }

// The match is exact, including case. On success the stored pointer is the argument itself, not
// the entry in the list; otherwise the link ends with a message naming every choice.
void select_choice(const char* option, const char* arg, const char** value,
                   const char* const* choices, int count) {
  for (int i = 0; i < count; ++i) {
    if (strcmp(arg, choices[i]) == 0) {
      *value = arg;
      return;
    }
  }
  std::string list;
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ", ";
    list += choices[i];
  }
  link_fatal(_("%s: must take one of the following arguments: %s"), option, list.c_str());
}

void add_to_name_set(const char*, const char* arg, std::unordered_set<std::string>* set) {
  set->insert(arg);
}

void read_directory_list(const char*, const char* arg, std::vector<Search_dir_entry>* list) {
  // An empty argument stands for the current directory. The flag is false here, while finalize()
  // passes true for the directories it adds.
  list->emplace_back(arg[0] == '\0' ? std::string(".") : std::string(arg), false);
}

}  // namespace options

int32_t parse_object_format(const char* text) {
  // Only the first three letters count, so a full target name such as "elf64-x86-64" is accepted
  // as well.
  if (strncmp(text, "elf", 3) == 0 || strcmp(text, "default") == 0) return OBJECT_FORMAT_ELF;
  if (strcmp(text, "binary") == 0) return OBJECT_FORMAT_BINARY;
  link_error(_("format '%s' not supported; treating as elf (supported formats: elf, binary)"),
             text);
  // The error is reported but a usable format is still returned, so the rest of the command line
  // can be read.
  return OBJECT_FORMAT_ELF;
}

// The way back from parse_object_format(), though not letter for letter: "elf64-x86-64" and
// "default" both come back as "elf". Any other code is a programming error.
const char* object_format_to_string(int32_t code) {
  switch (code) {
    case OBJECT_FORMAT_ELF: return "elf";
    case OBJECT_FORMAT_BINARY: return "binary";
    default: vantor_unreachable();
  }
}

General_options::General_options() { options::close_registration(); }

General_options::~General_options() {
  // The option set owns the position states still on its stack.
  for (Position_options* p : position_stack) delete p;
}

const General_options& default_option_set() {
  static const General_options defaults;
  return defaults;
}

// Built during static initialisation, before registration can open.
static const General_options& default_options_at_startup = default_option_set();

// Does not return. The message is translated here, so callers pass the untranslated text.
void usage_error(const char* word, const char* message) {
  fprintf(stderr, "%s: %s: %s\n", linker_program_name, word, _(message));
  fprintf(stderr, _("%s: use the --help option for usage information\n"), linker_program_name);
  fflush(stdout);
  exit(1);
}

void print_usage() {
  printf(_("Usage: %s [options] file...\nOptions:\n"), linker_program_name);
  for (const options::Option_record* record : options::help_order()) record->print();
  std::vector<const char*> names;
  supported_target_names(&names);
  printf(_("%s: supported targets:"), linker_program_name);
  for (const char* name : names) printf(" %s", name);
  printf("\n");
  names.clear();
  supported_emulations(&names);
  printf(_("%s: supported emulations:"), linker_program_name);
  for (const char* name : names) printf(" %s", name);
  printf("\n");
}

void print_target_listing() {
  std::vector<const char*> names;
  supported_target_names(&names);
  printf("%s", _("  Supported targets:\n"));
  for (const char* name : names) printf("   %s\n", name);
  names.clear();
  supported_emulations(&names);
  printf("%s", _("  Supported emulations:\n"));
  for (const char* name : names) printf("   %s\n", name);
}

// ---------------------------------------------------------------- queries

bool General_options::library_excluded(const std::string& path) const {
  // A library can be named with or without its ".a": for the path /x/libfoo.a both "libfoo.a" and
  // "libfoo" match. The directory part plays no role, and "ALL" excludes every library.
  if (excluded_libraries.empty()) return false;
  if (excluded_libraries.count("ALL") != 0) return true;
  const char* base = lbasename(path.c_str());
  if (excluded_libraries.count(base) != 0) return true;
  size_t len = strlen(base);
  // The length test keeps the comparison from starting before the name when it is a single
  // character or empty.
  if (len >= 2 && strcmp(base + len - 2, ".a") == 0 &&
      excluded_libraries.count(std::string(base, len - 2)) != 0)
    return true;
  return false;
}

// Only directories tied to the sysroot count. The comparison uses their final names, so finalize()
// must have added the sysroot first.
bool General_options::is_in_system_directory(const std::string& path) const {
  for (const Search_dir_entry& dir : library_path()) {
    if ((dir.put_in_sysroot || dir.in_sysroot) &&
        path.compare(0, dir.name.size(), dir.name) == 0)
      return true;
  }
  return false;
}

// When the answer is false, *address keeps its old value.
bool General_options::lookup_section_start(const std::string& name, uint64_t* address) const {
  if (section_start_map.empty()) return false;
  auto p = section_start_map.find(name);
  if (p == section_start_map.end()) return false;
  *address = p->second;
  return true;
}

// Takes a copy of the settings that may change from one input file to the next on the command
// line. restore_position_options() puts the same five back, so a setting added to one must be
// added to the other.
Position_options General_options::current_position_options() const {
  Position_options p;
  p.as_needed = as_needed();
  p.Bdynamic = Bdynamic();
  p.format = parse_object_format(format());
  p.whole_archive = whole_archive();
  p.incremental_disposition = incremental_disposition;
  return p;
}

void General_options::restore_position_options(const Position_options& saved) {
  set_as_needed(saved.as_needed);
  set_Bdynamic(saved.Bdynamic);
  // The option holds text while the saved state holds a code, hence the conversion.
  set_format(object_format_to_string(saved.format));
  set_whole_archive(saved.whole_archive);
  incremental_disposition = saved.incremental_disposition;
}

// ---------------------------------------------------------------- special options

void General_options::handle_help(const char*, const char*, Argv_processor*) {
  print_usage();
  fflush(stdout);
  exit(0);
}

void General_options::handle_version(const char* option, const char*, Argv_processor*) {
  // The second character tells the two spellings apart: "-v" prints the banner and lets the link
  // go on, while "--version" has a dash there, prints and exits with 0.
  if (option[0] == '-' && option[1] == 'v') {
    print_release_banner(true);
    version_printed = true;
    return;
  }
  print_release_banner(false);
  version_printed = true;
  fflush(stdout);
  exit(0);
}

// Unlike --version this does not exit; the link continues after the listing.
void General_options::handle_V(const char*, const char*, Argv_processor*) {
  print_release_banner(true);
  version_printed = true;
  print_target_listing();
}

void General_options::handle_defsym(const char*, const char* arg, Argv_processor* processor) {
  processor->script_settings().define_symbol(arg);
}

void General_options::handle_script(const char*, const char* arg, Argv_processor* processor) {
  if (!load_command_line_script(arg, processor))
    link_fatal(_("unable to parse script file %s"), arg);
}

void General_options::handle_version_script(const char*, const char* arg,
                                            Argv_processor* processor) {
  if (!load_version_script_file(arg, processor))
    link_fatal(_("unable to parse version script file %s"), arg);
}

void General_options::handle_dynamic_list(const char*, const char* arg,
                                          Argv_processor* processor) {
  if (!load_dynamic_list_file(arg, processor, &dynamic_list_settings))
    link_fatal(_("unable to parse dynamic-list script file %s"), arg);
  // Recorded only once the file has loaded, since a failure has ended the link by then.
  dynamic_list_given = true;
}

void General_options::handle_end_group(const char*, const char*, Argv_processor* processor) {
  processor->inputs().finish_group();
}

void General_options::handle_end_lib(const char*, const char*, Argv_processor* processor) {
  processor->inputs().finish_library();
}

// The three discard options write the same field, so the last one on the command line wins.
void General_options::handle_discard_all(const char*, const char*, Argv_processor*) {
  discard_mode = 3;
}
void General_options::handle_discard_locals(const char*, const char*, Argv_processor*) {
  discard_mode = 2;
}
void General_options::handle_discard_none(const char*, const char*, Argv_processor*) {
  discard_mode = 1;
}
// This and the next three handlers share one field, and again the last option wins. Zero means no
// incremental link, and finalize() tests for just that.
void General_options::handle_incremental(const char*, const char*, Argv_processor*) {
  incremental_mode = 3;
}
void General_options::handle_no_incremental(const char*, const char*, Argv_processor*) {
  incremental_mode = 0;
}
void General_options::handle_incremental_full(const char*, const char*, Argv_processor*) {
  incremental_mode = 2;
}
void General_options::handle_incremental_update(const char*, const char*, Argv_processor*) {
  incremental_mode = 1;
}
// Applies to the inputs that follow, since the disposition is part of the saved position state.
// The flag lets finalize() reject these options when no incremental link was asked for, which
// cannot be judged here because --incremental may come later.
void General_options::handle_incremental_changed(const char*, const char*, Argv_processor*) {
  incremental_disposition = 2;
  disposition_option_seen = true;
}
void General_options::handle_incremental_unchanged(const char*, const char*, Argv_processor*) {
  incremental_disposition = 3;
  disposition_option_seen = true;
}
void General_options::handle_incremental_unknown(const char*, const char*, Argv_processor*) {
  incremental_disposition = 1;
  disposition_option_seen = true;
}
// Writes a field of its own, which the saved position state does not include, so it holds for the
// whole link.
void General_options::handle_incremental_startup_unchanged(const char*, const char*,
                                                           Argv_processor*) {
  startup_disposition = 3;
  disposition_option_seen = true;
}
// finalize() can set the same field for other options, so it does not prove that -static was
// given.
void General_options::handle_static(const char*, const char*, Argv_processor*) {
  link_static = true;
}
void General_options::handle_fix_v4bx(const char*, const char*, Argv_processor*) {
  fix_v4bx_mode = 1;
}
void General_options::handle_fix_v4bx_interworking(const char*, const char*, Argv_processor*) {
  fix_v4bx_mode = 2;
}
void General_options::handle_EB(const char*, const char*, Argv_processor*) { endianness = 1; }
void General_options::handle_EL(const char*, const char*, Argv_processor*) { endianness = 2; }

// ---------------------------------------------------------------- finalisation

void Search_dir_entry::add_sysroot(const char* sysroot, const char* canonical_sysroot) {
  // The last character of the sysroot is read below, so it must not be empty;
  // General_options::add_sysroot() puts "/" in place of an empty one.
  vantor_assert(sysroot[0] != '\0');
  if (put_in_sysroot) {
    size_t len = strlen(sysroot);
    std::string joined = sysroot;
    // A slash is added only when neither side has one: "/opt/root" with "lib" and with "/lib" both
    // give "/opt/root/lib".
    if (name[0] != '/' && sysroot[len - 1] != '/') joined += '/';
    name = joined + name;
    in_sysroot = true;
    return;
  }
  char* canonical = lrealpath(name.c_str());
  size_t sysroot_len = strlen(canonical_sysroot);
  // The character after the prefix must be a slash, or "/opt/root2/lib" would count as inside
  // "/opt/root". The length is tested first, so that character exists.
  if (strlen(canonical) > sysroot_len && canonical[sysroot_len] == '/' &&
      filename_ncmp(canonical, canonical_sysroot, sysroot_len) == 0)
    in_sysroot = true;
  // lrealpath() returns allocated memory that the caller must free.
  free(canonical);
}

// Must run once, after the last directory has been added: a second run would put the sysroot in
// front of the same names again, and a directory added later would miss it.
void General_options::add_sysroot() {
  if (!given_sysroot() || sysroot()[0] == '\0') set_sysroot("/");
  char* canonical = lrealpath(sysroot());
  for (Search_dir_entry& dir : opt_library_path.value) dir.add_sysroot(sysroot(), canonical);
  free(canonical);
}

// Turns the options as given into the settings the link uses. The order of the steps matters, as
// later ones read what earlier ones set. It must run once, since it appends search directories and
// joins the sysroot to them.
void General_options::finalize() {
  // 1. The stripping cascade.
  if (strip_all()) set_strip_debug(true);
  // Each level of stripping switches on the next weaker one, so the strongest must be looked at
  // first.
  if (strip_debug()) set_strip_debug_non_line(true);
  if (strip_debug_non_line()) set_strip_debug_drelm(true);
  // 2, 3.
  if (Bshareable()) set_shared(true);
  // Comes after the cascade, so -r with --strip-all still drops debug information but keeps the
  // symbol table. The check of --emit-relocs below then finds nothing to object to.
  if (relocatable()) set_strip_all(false);
  // Kept relocations name symbols of .symtab, which --strip-all leaves out.
  if (strip_all() && emit_relocs()) {
    link_warning(_("ignoring --emit-relocs with --strip-all"));
    set_emit_relocs(false);
  }
  // 4. Common symbols.
  if (dc() || dp())
    set_define_common(true);
  else if (!given_define_common())
    set_define_common(!relocatable());
  // 5, 6.
  if (execstack())
    exec_stack_mode = 1;
  else if (noexecstack())
    exec_stack_mode = 2;
  // The mode is 0 for none, 2 for the restricted form and 1 for any other value; link_once()
  // builds the folder whenever it is not 0.
  if (strcmp(icf(), "none") == 0)
    icf_mode = 0;
  else if (strcmp(icf(), "safe") == 0)
    icf_mode = 2;
  else
    icf_mode = 1;
  // 7. Demangling.
  if (given_demangle()) {
    demangle_on = true;
    // An empty style turns demangling on and leaves the style alone.
    if (demangle()[0] != '\0') {
      int style = demangle_style_from_name(demangle());
      if (style == 0) link_fatal("unknown demangling style '%s'", demangle());
      demangle_set_style(style);
    }
  } else if (given_no_demangle()) {
    demangle_on = false;
  } else {
    // With neither option given the environment decides; the variable turns demangling off by
    // being set, whatever its value.
    demangle_on = getenv("COLLECT_NO_DEMANGLE") == nullptr;
  }
  // 8.
  if (given_orphan_handling()) {
    static const char* const modes[] = {"place", "discard", "warn", "error"};
    // The index in the list is the stored mode, so "warn" gives 2, and reordering the list would
    // change the meaning of the codes.
    for (int i = 0; i < 4; ++i)
      if (strcmp(orphan_handling(), modes[i]) == 0) orphan_mode = i;
  }
  // 9, 10.
  if (print_map() && !given_Map()) {
    // Sets the value and the mark that it was given, so that later tests of given_Map() treat
    // --print-map like "-Map -".
    set_Map("-");
    set_given_Map();
  }
  // Has to precede the checks for incompatible options, which read link_static; -shared with
  // either of these is therefore refused like -shared with -static.
  if (nmagic() || omagic()) link_static = true;
  // 11.
  if (thread_count() > 0) {
    // The general count fills only the phases without their own: 8 threads with a middle count of
    // 2 gives 8, 2 and 8.
    if (thread_count_initial() == 0) set_thread_count_initial(thread_count());
    if (thread_count_middle() == 0) set_thread_count_middle(thread_count());
    if (thread_count_final() == 0) set_thread_count_final(thread_count());
  }
  // 12. Default search directories.
  std::vector<Search_dir_entry>& dirs = opt_library_path.value;
  // The list from -Y takes the place of /lib and /usr/lib, and is used even with -nostdlib. Either
  // way the directories go behind those already in the list.
  if (given_Y()) {
    std::string text = Y();
    if (text.compare(0, 2, "P,") == 0) text.erase(0, 2);
    if (!text.empty()) {
      size_t start = 0;
      // Empty parts are skipped except for the last: "P,/a::/b:" yields "/a", "/b" and ".".
      while (true) {
        size_t colon = text.find(':', start);
        std::string part =
            text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos) {
          // A text ending in ':' leaves an empty last part, which is ".".
          dirs.emplace_back(part.empty() ? std::string(".") : part, true);
          break;
        }
        if (!part.empty()) dirs.emplace_back(part, true);
        start = colon + 1;
      }
    }
  } else if (!nostdlib()) {
    dirs.emplace_back("/lib", true);
    dirs.emplace_back("/usr/lib", true);
  }
  // 13.
  if (given_retain_symbols_file()) {
    FILE* f = fopen(retain_symbols_file(), "r");
    if (f == nullptr)
      link_fatal(_("unable to open -retain-symbols-file file %s: %s"), retain_symbols_file(),
                 strerror(errno));
    std::string line;
    int c;
    // True while characters have been read since the last newline, so a final line without one is
    // kept and a file ending in a newline adds no empty name.
    bool pending = false;
    while ((c = getc(f)) != EOF) {
      if (c == '\n') {
        // Drops the carriage return of a file with CRLF line ends, which would otherwise become
        // part of the symbol name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        retained_symbols.insert(line);
        line.clear();
        pending = false;
      } else {
        line.push_back(static_cast<char>(c));
        pending = true;
      }
    }
    if (pending) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      retained_symbols.insert(line);
    }
    fclose(f);
  }
  // 14, 15.
  if (Bgroup() && !given_unresolved_symbols()) set_unresolved_symbols("report-all");
  // The default gives way to an explicit choice, in either direction.
  if (shared() && !given_allow_shlib_undefined()) set_allow_shlib_undefined(true);
  // 16.
  add_sysroot();
  // 17. Incompatible combinations.
  if (shared()) {
    // Tests the derived field, so this also catches what -n and -N set above.
    if (link_static) link_fatal(_("-shared and -static are incompatible"));
    if (pie()) link_fatal(_("-shared and -pie are incompatible"));
    if (relocatable()) link_fatal(_("-shared and -r are incompatible"));
  } else {
    if (pie() && link_static) link_fatal(_("-pie and -static are incompatible"));
    if (pie() && relocatable()) link_fatal(_("-pie and -r are incompatible"));
    if (given_filter()) link_fatal(_("-F/--filter may not used without -shared"));
    if (!auxiliary().empty()) link_fatal(_("-f/--auxiliary may not be used without -shared"));
  }
  if (oformat_kind() == OBJECT_FORMAT_BINARY && (shared() || pie() || relocatable()))
    link_fatal(_("binary output format not compatible with -shared or -pie or -r"));
  if (given_hash_bucket_empty_fraction() &&
      (hash_bucket_empty_fraction() < 0.0 || hash_bucket_empty_fraction() >= 1.0))
    link_fatal(_("--hash-bucket-empty-fraction value %g out of range [0.0, 1.0)"),
               hash_bucket_empty_fraction());
  // Page sizes align segments: 0 stands for the target's own.
  for (auto [name, value] : {std::pair{"max-page-size", max_page_size()},
                             std::pair{"common-page-size", common_page_size()}})
    if ((value & (value - 1)) != 0)
      link_fatal(_("-z %s value %#llx is not a power of two"), name,
                 static_cast<unsigned long long>(value));
  // 18. Incremental linking.
  if (disposition_option_seen && incremental_mode == 0)
    link_fatal(_("Options --incremental-changed, --incremental-unchanged, "
                 "--incremental-unknown require the use of --incremental"));
  if (incremental_mode != 0) {
    // Features that an incremental link cannot combine with end the link, while those that only
    // make the output smaller are switched off with a warning.
    if (relocatable()) link_fatal(_("incremental linking is not compatible with -r"));
    if (emit_relocs()) link_fatal(_("incremental linking is not compatible with --emit-relocs"));
    if (plugin_registry != nullptr)
      link_fatal(_("incremental linking is not compatible with --plugin"));
    if (relro()) link_fatal(_("incremental linking is not compatible with -z relro"));
    if (gc_sections()) {
      link_warning(_("ignoring --gc-sections for an incremental link"));
      set_gc_sections(false);
    }
    if (icf_mode != 0) {
      link_warning(_("ignoring --icf for an incremental link"));
      // Clears the derived mode rather than the option text, because link_once() looks at the
      // mode; this must therefore stay behind the step that computes it.
      icf_mode = 0;
    }
    if (strcmp(compress_debug_sections(), "none") != 0) {
      link_warning(_("ignoring --compress-debug-sections for an incremental link"));
      set_compress_debug_sections("none");
    }
  }
  // 19.
  if (given_rosegment_gap()) set_rosegment(true);
}

}  // namespace vantor
