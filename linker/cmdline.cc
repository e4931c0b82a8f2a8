// The command-line processor and the options whose handlers build the
// input list.
#include "cmdline.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "plugin.h"
#include "support/filenames.h"

namespace vantor {

// ---------------------------------------------------------------- input list

Input_item& Input_list::add_file(Input_file_spec spec) {
  // The counter goes up before it is copied, so files added here get serials from 1 and 0 stays
  // free for the items that mark_items relabels. Members of a group or library draw from the same
  // counter, which keeps serials in command-line order across nesting levels.
  ++input_count_;
  spec.serial = input_count_;
  Input_item item;
  item.is_file = true;
  item.spec = std::move(spec);
  // While a group is open its placeholder must be the last top-level item: further files go into
  // the group, and opening another group or a library is fatal. That is why back() finds the
  // container without a saved pointer. The library branch below rests on the same rule.
  if (in_group_) {
    vantor_assert(!items_.empty() && !items_.back().is_file && items_.back().group != nullptr);
    std::vector<Input_item>& members = items_.back().group->items;
    members.push_back(std::move(item));
    return members.back();
  }
  if (in_library_) {
    vantor_assert(!items_.empty() && !items_.back().is_file && items_.back().library != nullptr);
    std::vector<Input_item>& members = items_.back().library->items;
    members.push_back(std::move(item));
    return members.back();
  }
  // The returned reference points into a vector, so the next addition to that vector may
  // invalidate it.
  items_.push_back(std::move(item));
  return items_.back();
}

namespace {
// Builds the top-level entry that stands for a group or library. It takes its position options
// from the default option set, not from the words read so far; open_library stores the current
// ones separately in the library itself.
Input_item placeholder_item() {
  Input_item item;
  item.is_file = false;
  item.spec.position = default_option_set().current_position_options();
  return item;
}
}  // namespace

namespace {
// Recurses into groups and libraries, so nested members are marked along with their placeholders.
// A null script is simply stored.
void mark_items(std::vector<Input_item>* items, Incremental_input_entry* script) {
  for (Input_item& item : *items) {
    item.spec.serial = 0;
    item.script_entry = script;
    if (item.group != nullptr) mark_items(&item.group->items, script);
    if (item.library != nullptr) mark_items(&item.library->items, script);
  }
}
}  // namespace

void Input_list::mark_named_by_script(Incremental_input_entry* script) {
  mark_items(&items_, script);
}

// Both checks come before the list is touched, and together with those in open_library they ensure
// that at most one container is open at a time.
void Input_list::open_group() {
  if (in_group_) link_fatal(_("May not nest groups"));
  if (in_library_) link_fatal(_("may not nest groups in libraries"));
  Input_item item = placeholder_item();
  item.group = std::make_unique<Input_group>();
  items_.push_back(std::move(item));
  in_group_ = true;
}

// Only the flag changes. The group stays in the list where it was opened, and the next file is
// appended after it at top level.
void Input_list::finish_group() {
  if (!in_group_) link_fatal(_("Group end without group start"));
  in_group_ = false;
}

// The position options in force at the opening word are kept with the library, while each member
// file still carries its own in its spec.
void Input_list::open_library(const Position_options& position) {
  if (in_library_) link_fatal(_("may not nest libraries"));
  if (in_group_) link_fatal(_("may not nest libraries in groups"));
  Input_item item = placeholder_item();
  item.library = std::make_unique<Input_library>();
  item.library->position = position;
  items_.push_back(std::move(item));
  in_library_ = true;
}

void Input_list::finish_library() {
  if (!in_library_) link_fatal(_("lib end without lib start"));
  in_library_ = false;
}

// ---------------------------------------------------------------- processor

Argv_processor::Argv_processor() : position_(default_option_set().current_position_options()) {}

// Prepares the lookup tables of two rule sets, those of the dynamic list and those of the script
// settings, but returns only the latter. Callers can therefore query either set afterwards.
Version_script_rules& Argv_processor::version_script_rules() {
  options_.dynamic_list_settings.version_script_rules().ensure_lookup_tables();
  script_settings_.version_script_rules().ensure_lookup_tables();
  return script_settings_.version_script_rules();
}

// Walks the words in order, since an option affects only the files that follow it. Plain words
// become input files; the others go to process_one_option, which says where to continue.
void Argv_processor::process(int argc, const char* const* argv) {
  bool no_more_options = false;
  int i = 0;
  while (i < argc) {
    // Refreshed before each word, so that a file or an opening library records the state left by
    // the preceding options.
    position_ = options_.current_position_options();
    if (no_more_options || argv[i][0] != '-') {
      Input_file_spec spec;
      spec.name = argv[i];
      spec.position = position_;
      inputs_.add_file(std::move(spec));
      ++i;
    } else {
      i = process_one_option(argc, argv, i, &no_more_options);
    }
  }
  // This has to wait until the last word, because a group may be closed by any later option.
  if (inputs_.in_group()) {
    fprintf(stderr, _("%s: missing group end\n"), linker_program_name);
    fprintf(stderr, _("%s: use the --help option for usage information\n"), linker_program_name);
    exit(1);
  }
  // Finalising comes last, once every handler has had its chance to change the options.
  options_.finalize();
}

namespace {

// The record behind the letter z: its keyword is looked up among the -z
// options.  It has no help text, so it is never registered or listed.
const options::Option_record& dash_z_record() {
  static const options::Option_record record("", DASH_Z_KEYWORD, 'z', "", nullptr, "Z-OPTION",
                                             false, nullptr, false);
  return record;
}

}  // namespace

// On a failed lookup or a wrong dash style it returns null with *index unchanged, which lets
// process_one_option retry the same word as short options.
const options::Option_record* parse_long_option(int argc, const char* const* argv,
                                                bool equals_only, const char** arg, int* index) {
  const char* word = argv[*index];
  const char* name = word;
  while (*name == '-') ++name;
  const char* equals = strchr(name, '=');
  // The key ends at the first equals sign, so "--name=a=b" looks up "name" and yields the argument
  // "a=b".
  std::string key = equals != nullptr ? std::string(name, equals - name) : std::string(name);
  options::Option_record* record = options::find_long_option(key);
  if (record == nullptr) return nullptr;

  // The lookup ignored the dashes, so their number is checked here against the original word. A
  // word without dashes matches only a -z keyword.
  bool accepted;
  if (word[0] == '-' && word[1] == '-')
    accepted = record->dashes == DASH_SINGLE || record->dashes == DASH_DOUBLE ||
               record->dashes == DASH_DOUBLE_ONLY;
  else if (word[0] == '-')
    accepted = record->dashes == DASH_SINGLE || record->dashes == DASH_DOUBLE ||
               record->dashes == DASH_SINGLE_ONLY;
  else
    accepted = record->dashes == DASH_Z_KEYWORD;
  if (!accepted) return nullptr;

  ++*index;
  // An attached value wins over the other sources. An optional argument is never taken from the
  // next word: without an equals sign the implied value is used, and the next word is processed on
  // its own.
  if (!record->takes_argument()) {
    if (equals != nullptr) usage_error(word, "unexpected argument");
    *arg = nullptr;
  } else if (equals != nullptr) {
    *arg = equals + 1;
  } else if (record->optional_argument) {
    *arg = record->implied_argument;
  } else if (*index >= argc || equals_only) {
    usage_error(word, "missing argument");
  } else {
    *arg = argv[*index];
    ++*index;
  }
  return record;
}

int Argv_processor::process_one_option(int argc, const char* const* argv, int i,
                                       bool* no_more_options) {
  const char* word = argv[i];
  vantor_assert(word[0] == '-' && !*no_more_options);
  if (strcmp(word, "--") == 0) {
    *no_more_options = true;
    return i + 1;
  }

  int next = i;
  const char* arg = nullptr;
  // The long form is tried first, so a single-dash word is split into letters only when no long
  // option matches it whole.
  const options::Option_record* record = parse_long_option(argc, argv, false, &arg, &next);
  if (record != nullptr) {
    record->reader->read_value(word, arg, this, &options_);
    return next;
  }

  // Each pass handles one letter. A letter that takes an argument claims the rest of the word, or
  // else the next word, and ends the loop; the others let the loop go on to the next letter.
  for (int p = 1;; ++p) {
    unsigned char c = static_cast<unsigned char>(word[p]);
    if (c == 'z')
      record = &dash_z_record();
    else if (c == '\0' || c >= 128 || (record = options::find_short_option(c)) == nullptr)
      usage_error(word, "unknown option");

    // A result equal to i means that letters remain in this word. With i = 4, an attached argument
    // gives 5 and a separate one gives 6.
    int result = i;
    if (record->takes_argument()) {
      result = i + 1;
      if (word[p + 1] != '\0')
        arg = word + p + 1;
      else if (record->optional_argument)
        arg = record->implied_argument;
      else if (i + 1 >= argc)
        usage_error(word, "missing argument");
      else {
        arg = argv[i + 1];
        result = i + 2;
      }
    } else {
      arg = nullptr;
      if (word[p + 1] == '\0') result = i + 1;
    }

    // The argument of z is itself parsed as a one-word command line. Because equals_only is set
    // and argc is 1, a keyword's value must be attached, as in "-z name=value", and cannot come
    // from a following word.
    if (record == &dash_z_record()) {
      const char* keyword = arg;
      const char* value = nullptr;
      int index = 0;
      record = parse_long_option(1, &keyword, true, &value, &index);
      if (record == nullptr) usage_error(keyword, "unknown -z option");
      arg = value;
    }

    record->reader->read_value(word, arg, this, &options_);
    if (result != i) return result;
  }
}

// ---------------------------------------------------------------- handlers

namespace {
// Copies the position options at the moment the option is handled, so later changes do not reach
// this input.
Input_file_spec library_spec(const General_options& options, const char* name, int32_t kind) {
  Input_file_spec spec;
  spec.name = name;
  spec.kind = kind;
  spec.position = options.current_position_options();
  return spec;
}
}  // namespace

void General_options::handle_library(const char*, const char* arg, Argv_processor* processor) {
  if (arg[0] == ':')
    processor->inputs().add_file(library_spec(*this, arg + 1, INPUT_EXACT_LIBRARY));
  else
    processor->inputs().add_file(library_spec(*this, arg, INPUT_LIBRARY));
}

void General_options::handle_just_symbols(const char*, const char* arg,
                                          Argv_processor* processor) {
  Input_file_spec spec = library_spec(*this, arg, INPUT_FILE);
  spec.just_symbols = true;
  processor->inputs().add_file(std::move(spec));
}

// A path that cannot be examined counts as a directory list and goes to the rpath; only an
// existing non-directory is read for its symbols.
void General_options::handle_R(const char* option, const char* arg, Argv_processor* processor) {
  struct stat st;
  if (stat(arg, &st) != 0 || S_ISDIR(st.st_mode))
    options::read_directory_list(option, arg, &opt_rpath.value);
  else
    handle_just_symbols(option, arg, processor);
}

void General_options::handle_start_group(const char*, const char*, Argv_processor* processor) {
  processor->inputs().open_group();
}

void General_options::handle_start_lib(const char*, const char*, Argv_processor* processor) {
  processor->inputs().open_library(processor->position_options());
}

// The stack owns a heap copy, which handle_pop_state restores and then deletes.
void General_options::handle_push_state(const char*, const char*, Argv_processor*) {
  position_stack.push_back(new Position_options(current_position_options()));
}

void General_options::handle_pop_state(const char*, const char*, Argv_processor*) {
  if (position_stack.empty()) {
    link_error(_("unbalanced --push-state/--pop-state"));
    return;
  }
  Position_options* saved = position_stack.back();
  position_stack.pop_back();
  restore_position_options(*saved);
  delete saved;
}

// The registry is created at the first plugin, so a null registry means that none has been named.
void General_options::handle_plugin(const char*, const char* arg, Argv_processor*) {
  if (plugin_registry == nullptr) plugin_registry = new Plugin_registry;
  plugin_registry->add_plugin(arg);
}

// Options go to the most recently named plugin, which makes the order of the words significant.
void General_options::handle_plugin_opt(const char*, const char* arg, Argv_processor*) {
  if (plugin_registry == nullptr || plugin_registry->last_plugin() == nullptr)
    link_fatal("--plugin-opt requires --plugin.");
  plugin_registry->last_plugin()->add_option(arg);
}

// Splits at commas and colons. A single trailing separator adds no empty name: "a:b," inserts "a"
// and "b".
void General_options::handle_exclude_libs(const char*, const char* arg, Argv_processor*) {
  if (arg[0] == '\0') return;
  const char* p = arg;
  while (true) {
    size_t len = strcspn(p, ",:");
    excluded_libraries.insert(std::string(p, len));
    if (p[len] == '\0' || p[len + 1] == '\0') break;
    p += len + 1;
  }
}

// Nothing is stored until the whole address has been checked, so a rejected argument leaves the
// map unchanged.
void General_options::handle_section_start(const char*, const char* arg, Argv_processor*) {
  const char* equals = strchr(arg, '=');
  if (equals == nullptr) {
    link_error(_("invalid argument to --section-start; must be SECTION=ADDRESS"));
    return;
  }
  std::string name(arg, equals - arg);
  const char* address = equals + 1;
  const char* digits = address;
  // The prefix is optional, and "0x" alone is reported as a missing address. The original text is
  // kept for the message about bad digits.
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  if (*digits == '\0') {
    link_error(_("--section-start address missing"));
    return;
  }
  uint64_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (!hex_p(static_cast<unsigned char>(*p))) {
      link_error(_("--section-start argument %s is not a valid hex number"), address);
      return;
    }
    // For "0x1f" the value goes from 0 to 1 and then to 1 * 16 + 15 = 31.
    value = value * 16 + hex_value(static_cast<unsigned char>(*p));
  }
  // A repeated section name replaces the earlier address.
  section_start_map[name] = value;
}

}  // namespace vantor
