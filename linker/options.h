// The option model: option records, holders and the option set
// General_options, built from the table in options.def.
#ifndef VANTOR_OPTIONS_H
#define VANTOR_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "script.h"
#include "vantor.h"

namespace vantor {

// Builds the linker's option set from a table: options.def is included inside General_options,
// where the VANTOR_ macros turn its entries into holder structs that each carry an Option_record
// pointing back at the holder. Reading a word goes through the holder's virtual read_value, which
// converts the argument with a reader from namespace options, sets another option's value, or
// calls a handler on the option set. Value holders keep a given flag beside the value, so a
// default can be told from a typed value. finalize() must run after the words are read, since it
// derives the remaining values from them.
class Plugin_registry;

// The dash column of a table entry is cast to this type in VANTOR_RECORD, so a plain number there
// compiles too. Renumbering these constants would change the meaning of such entries without any
// diagnostic.
enum Dash_kind : int32_t {
  DASH_SINGLE = 0,
  DASH_DOUBLE = 1,
  DASH_SINGLE_ONLY = 2,
  DASH_DOUBLE_ONLY = 3,
  DASH_Z_KEYWORD = 4,
};

// One -L (or default) search directory.
struct Search_dir_entry {
  Search_dir_entry(std::string dir_name, bool put_in_sysroot_flag)
      : name(std::move(dir_name)), put_in_sysroot(put_in_sysroot_flag) {}
  void add_sysroot(const char* sysroot, const char* canonical_sysroot);
  std::string name;
  bool put_in_sysroot;
  // Not settable through the constructor: it starts false whatever put_in_sysroot asks for, so the
  // request and the outcome stay separate.
  bool in_sysroot = false;
};

// The position-dependent values in force where an input appears.
struct Position_options {
  bool as_needed = false;
  bool Bdynamic = true;
  int32_t format = 0;  // 0 ELF, 1 binary
  bool whole_archive = false;
  int32_t incremental_disposition = 0;
  // The defaulted comparison covers every field in the struct, so a field added here takes part in
  // equality without further work.
  bool operator==(const Position_options&) const = default;
};

// Object-format codes of --format and --oformat.
enum Object_format : int32_t { OBJECT_FORMAT_ELF = 0, OBJECT_FORMAT_BINARY = 1 };
int32_t parse_object_format(const char* text);
const char* object_format_to_string(int32_t code);

namespace options {

class Struct_var;

// A record sits inside the holder that its reader field points to. Copying is deleted because a
// copy would still name the first holder as its reader.
class Option_record {
 public:
  Option_record(const char* long_name, Dash_kind dashes, char short_letter,
                const char* implied_argument, const char* help_text, const char* help_argument,
                bool optional_argument, Struct_var* reader, bool marks_default);
  Option_record(const Option_record&) = delete;
  Option_record& operator=(const Option_record&) = delete;

  // A null help_argument is the only mark of an option without an argument. An empty string still
  // counts as taking one, and optional_argument alone does not make this true.
  bool takes_argument() const { return help_argument != nullptr; }
  // Writes the record's --help line.
  void print() const;

  // The long name is the record's own string, while the three texts below are bare pointers that
  // the record neither copies nor frees. They must outlive the record, as string literals do.
  std::string long_name;
  Dash_kind dashes;
  char short_letter;
  const char* implied_argument;
  const char* help_text;
  const char* help_argument;
  bool optional_argument;
  // Not owned. VANTOR_RECORD passes the enclosing holder's this pointer here, which is how code
  // that has found a record gets to the matching read_value.
  Struct_var* reader;
  bool marks_default;
};

class Struct_var {
 public:
  // option: the command-line word that named the option, as typed.
  virtual void read_value(const char* option, const char* arg, Argv_processor* processor,
                          General_options* options) = 0;
  virtual ~Struct_var() = default;
};

// The scalar readers share one shape, option, argument and destination, because VANTOR_SCALAR
// calls whichever it is given in that form. They return nothing, and the holder sets given as soon
// as the call comes back, so a reader cannot report a bad argument through its result.
void read_flag(const char* option, const char* arg, bool* value);
void read_unsigned(const char* option, const char* arg, int32_t* value);
void read_signed(const char* option, const char* arg, int32_t* value);
void read_unsigned64(const char* option, const char* arg, uint64_t* value);
void read_real(const char* option, const char* arg, double* value);
void read_percent(const char* option, const char* arg, double* value);
void read_text(const char* option, const char* arg, const char** value);
void read_optional_text(const char* option, const char* arg, const char** value);
void select_choice(const char* option, const char* arg, const char** value,
                   const char* const* choices, int count);
// The set passed in is the holder's live value, not a fresh one, so names gathered by earlier
// occurrences of the option are still in it on the next call.
void add_to_name_set(const char* option, const char* arg, std::unordered_set<std::string>* set);
void read_directory_list(const char* option, const char* arg,
                         std::vector<Search_dir_entry>* list);

// The registered records.
const std::vector<Option_record*>& help_order();
// Exact long-name lookup among registered records; null when none.
Option_record* find_long_option(const std::string& name);
// The parameter is unsigned so that a byte such as 0xE9 arrives as 233 and not as a negative
// number where plain char is signed.
Option_record* find_short_option(unsigned char letter);
// Opens registration for the one option set that registers.
void open_registration();

}  // namespace options

class General_options {
 public:
  General_options();
  ~General_options();
  // The holders are members, and their records hold pointers into this very object. A copied set
  // would keep pointers into the old one. Deleting the copy operations also keeps the compiler
  // from supplying moves.
  General_options(const General_options&) = delete;
  General_options& operator=(const General_options&) = delete;

// Reorders the columns: the table gives harg, opt, impl, help, while the constructor wants impl,
// help, harg, opt. Three of these are const char*, so swapping them here would still compile and
// put the wrong text in the wrong field.
#define VANTOR_RECORD(m, lname, dash, sc, harg, opt, impl, help, marks) \
  options::Option_record rec{lname, Dash_kind(dash), sc, impl, help, harg, opt, this, marks}

// The value and the given flag have separate setters. A derived value can thus be stored with set_
// alone and still not look as if the user had typed it. Code that stands in for the user, as the
// aliases do, must call both. The names are pasted from m, so m must be an identifier that clashes
// with no other member.
#define VANTOR_VALUE_ACCESSORS(m, type)                      \
 public:                                                     \
  type m() const { return opt_##m.value; }                   \
  bool given_##m() const { return opt_##m.given; }           \
  void set_##m(type v) { opt_##m.value = v; }                \
  void set_given_##m() { opt_##m.given = true; }             \
  Struct_##m opt_##m;

// Makes the holder and the accessors for an option with one value. The value starts as dflt with
// given false. For an integer option whose default is 0, typing 0 leaves the value at 0 but turns
// given true, and that is the only way to tell the two cases apart.
#define VANTOR_SCALAR(m, type, reader, lname, dash, sc, harg, opt, impl, help, marks, dflt) \
  struct Struct_##m : options::Struct_var {                                               \
    VANTOR_RECORD(m, lname, dash, sc, harg, opt, impl, help, marks);                      \
    bool given = false;                                                                   \
    type value = dflt;                                                                    \
    void read_value(const char* option, const char* arg, Argv_processor*,                 \
                    General_options*) override {                                          \
      options::reader(option, arg, &value);                                               \
      given = true;                                                                       \
    }                                                                                     \
  };                                                                                      \
  VANTOR_VALUE_ACCESSORS(m, type)

// The short forms insert the C++ type and the reader after m and pass the other columns, lname to
// dflt, through unchanged. The type must match the reader's destination pointer, or the expansion
// does not compile.
#define VANTOR_FLAG(m, ...) VANTOR_SCALAR(m, bool, read_flag, __VA_ARGS__)
#define VANTOR_UNSIGNED(m, ...) VANTOR_SCALAR(m, int32_t, read_unsigned, __VA_ARGS__)
#define VANTOR_SIGNED(m, ...) VANTOR_SCALAR(m, int32_t, read_signed, __VA_ARGS__)
#define VANTOR_UINT64(m, ...) VANTOR_SCALAR(m, uint64_t, read_unsigned64, __VA_ARGS__)
#define VANTOR_REAL(m, ...) VANTOR_SCALAR(m, double, read_real, __VA_ARGS__)
#define VANTOR_PERCENT(m, ...) VANTOR_SCALAR(m, double, read_percent, __VA_ARGS__)
#define VANTOR_TEXT(m, ...) VANTOR_SCALAR(m, const char*, read_text, __VA_ARGS__)
#define VANTOR_OPTIONAL_TEXT(m, ...) VANTOR_SCALAR(m, const char*, read_optional_text, __VA_ARGS__)

// The words after dflt become the list of accepted choices, and the count follows from the array:
// three words with 8-byte pointers give 24 / 8 = 3. Nothing here compares dflt with the list, so a
// default may be a value that is not among the choices.
#define VANTOR_CHOICE(m, lname, dash, sc, harg, opt, impl, help, marks, dflt, ...)  \
  struct Struct_##m : options::Struct_var {                                          \
    VANTOR_RECORD(m, lname, dash, sc, harg, opt, impl, help, marks);                 \
    static constexpr const char* choices[] = {__VA_ARGS__};                          \
    bool given = false;                                                              \
    const char* value = dflt;                                                        \
    void read_value(const char* option, const char* arg, Argv_processor*,            \
                    General_options*) override {                                     \
      options::select_choice(option, arg, &value, choices,                           \
                             sizeof(choices) / sizeof(choices[0]));                  \
      given = true;                                                                  \
    }                                                                                \
  };                                                                                 \
  VANTOR_VALUE_ACCESSORS(m, const char*)

// Has no dflt column, so the collection starts empty. The accessor returns a const reference and
// no set_ or set_given_ is made, which means a twin or alias cannot target such an option. Code
// that must change the collection goes through opt_ and its value.
#define VANTOR_COLLECTION(m, type, reader, lname, dash, sc, harg, opt, impl, help, marks) \
  struct Struct_##m : options::Struct_var {                                              \
    VANTOR_RECORD(m, lname, dash, sc, harg, opt, impl, help, marks);                     \
    bool given = false;                                                                  \
    type value;                                                                          \
    void read_value(const char* option, const char* arg, Argv_processor*,                \
                    General_options*) override {                                         \
      options::reader(option, arg, &value);                                              \
      given = true;                                                                      \
    }                                                                                    \
  };                                                                                     \
                                                                                         \
 public:                                                                                 \
  const type& m() const { return opt_##m.value; }                                        \
  bool given_##m() const { return opt_##m.given; }                                       \
  Struct_##m opt_##m;

// The type is handed on as a single macro argument, which works because it holds no comma outside
// parentheses. A type such as a map with two template arguments would be split in two and need a
// typedef first.
#define VANTOR_NAME_SET(m, ...) \
  VANTOR_COLLECTION(m, std::unordered_set<std::string>, add_to_name_set, __VA_ARGS__)
#define VANTOR_DIR_LIST(m, ...) \
  VANTOR_COLLECTION(m, std::vector<Search_dir_entry>, read_directory_list, __VA_ARGS__)

// A twin sets its flag false; an alias sets its target to a fixed value.
#define VANTOR_TWIN(holder, lname, dash, sc, harg, opt, impl, help, marks, target) \
  VANTOR_ALIAS(holder, lname, dash, sc, harg, opt, impl, help, marks, target, false)

// The holder has no value of its own and ignores its argument. It writes to the target and marks
// that as given, so when a flag and its twin are both typed, the one read last decides: flag then
// twin ends with value false and given true. The target may stand later in the table, since member
// bodies are compiled once the whole class is known.
#define VANTOR_ALIAS(holder, lname, dash, sc, harg, opt, impl, help, marks, target, v) \
  struct Struct_##holder : options::Struct_var {                                        \
    VANTOR_RECORD(holder, lname, dash, sc, harg, opt, impl, help, marks);               \
    void read_value(const char*, const char*, Argv_processor*,                          \
                    General_options* options) override {                                \
      options->set_##target(v);                                                         \
      options->set_given_##target();                                                    \
    }                                                                                   \
  };                                                                                    \
  Struct_##holder opt_##holder;

// Like VANTOR_ALIAS, but the value comes from the argument. It is parsed here and stored through
// the target's setters, so the target's own read_value does not run.
#define VANTOR_ALIAS_UINT64(holder, lname, dash, sc, harg, opt, impl, help, marks, target) \
  struct Struct_##holder : options::Struct_var {                                            \
    VANTOR_RECORD(holder, lname, dash, sc, harg, opt, impl, help, marks);                   \
    void read_value(const char* option, const char* arg, Argv_processor*,                   \
                    General_options* options) override {                                    \
      uint64_t value;                                                                       \
      options::read_unsigned64(option, arg, &value);                                        \
      options->set_##target(value);                                                         \
      options->set_given_##target();                                                        \
    }                                                                                       \
  };                                                                                        \
  Struct_##holder opt_##holder;

// Declares the handler as a member function, to be defined elsewhere, and forwards to it. Two
// entries cannot share a handler, because the second declaration in the class would be an error.
// This holder keeps no given flag, so the handler must record whatever later code needs to know.
// Among the holder macros, only this one passes the processor on.
#define VANTOR_SPECIAL(holder, lname, dash, sc, harg, opt, impl, help, marks, handler) \
  void handler(const char* option, const char* arg, Argv_processor* processor);        \
  struct Struct_##holder : options::Struct_var {                                        \
    VANTOR_RECORD(holder, lname, dash, sc, harg, opt, impl, help, marks);               \
    void read_value(const char* option, const char* arg, Argv_processor* processor,     \
                    General_options* options) override {                                \
      options->handler(option, arg, processor);                                         \
    }                                                                                   \
  };                                                                                    \
  Struct_##holder opt_##holder;

#include "options.def"

#undef VANTOR_RECORD
#undef VANTOR_VALUE_ACCESSORS
#undef VANTOR_SCALAR
#undef VANTOR_FLAG
#undef VANTOR_UNSIGNED
#undef VANTOR_SIGNED
#undef VANTOR_UINT64
#undef VANTOR_REAL
#undef VANTOR_PERCENT
#undef VANTOR_TEXT
#undef VANTOR_OPTIONAL_TEXT
#undef VANTOR_CHOICE
#undef VANTOR_COLLECTION
#undef VANTOR_NAME_SET
#undef VANTOR_DIR_LIST
#undef VANTOR_TWIN
#undef VANTOR_ALIAS
#undef VANTOR_ALIAS_UINT64
#undef VANTOR_SPECIAL

 public:
  // Derives the remaining values once every word is read.
  void finalize();
  void add_sysroot();

  bool library_excluded(const std::string& archive_path) const;
  bool is_in_system_directory(const std::string& path) const;
  // The code is worked out from the text at each call, not cached, so it follows a later change of
  // the format value.
  int32_t format_kind() const { return parse_object_format(format()); }
  int32_t oformat_kind() const { return parse_object_format(oformat()); }
  // Found or not is reported apart from the address, because 0 is itself a possible start address.
  bool lookup_section_start(const std::string& name, uint64_t* address) const;
  void restore_position_options(const Position_options& saved);
  // The current position-dependent values.
  Position_options current_position_options() const;
  // Gives write access past the const accessor. Changes made this way do not set the given flag.
  std::vector<Search_dir_entry>& mutable_library_path() { return opt_library_path.value; }

  // State that is not an option value.
  bool version_printed = false;
  int exec_stack_mode = 0;
  int icf_mode = 0;
  bool link_static = false;
  bool demangle_on = false;
  Plugin_registry* plugin_registry = nullptr;
  Script_settings dynamic_list_settings;
  bool dynamic_list_given = false;
  int incremental_mode = 0;
  int incremental_disposition = 0;
  int startup_disposition = 1;
  bool disposition_option_seen = false;
  std::unordered_set<std::string> excluded_libraries;
  std::unordered_set<std::string> retained_symbols;
  // One address per section name, iterated in name order.
  std::map<std::string, uint64_t> section_start_map;
  int fix_v4bx_mode = 0;
  int endianness = 0;
  int discard_mode = 0;
  // Holds bare pointers, so popping or clearing the stack does not free the entries.
  std::vector<Position_options*> position_stack;
  int orphan_mode = 0;
};

// The pure defaults, never registered and never changed.
extern const General_options& default_option_set();

// Writes the --help text.
void print_usage();
// Writes the -V listing of targets and emulations.
void print_target_listing();

// Ends the process with a command-line usage error.
[[noreturn]] void usage_error(const char* word, const char* message);

}  // namespace vantor

#endif
