// Incremental linking: the record of what built an output (its inputs,
// what each contributed, the relocations against global symbols and the
// owners of the GOT and PLT entries), written into five non-allocated
// sections, and the checks a later link makes on that output before it
// updates it.
#ifndef VANTOR_INCREMENTAL_H
#define VANTOR_INCREMENTAL_H

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "stringpool.h"

namespace vantor {

class Object;
class Relobj;
class Library_base;
class Global_symbol_table;
class Input_object_list;
class Output_layout;
class Output_section;
class Output_section_data;
class Output_data_space;
struct Input_item;
class Input_list;
class General_options;
class Map_file_writer;

// Section types of the incremental information.
enum : uint32_t {
  SHT_ZOV_INCREMENTAL_INPUTS = 0x6fff4700,
  SHT_ZOV_INCREMENTAL_SYMTAB = 0x6fff4701,
  SHT_ZOV_INCREMENTAL_RELOCS = 0x6fff4702,
  SHT_ZOV_INCREMENTAL_GOT_PLT = 0x6fff4703,
};

// The input type codes of an input entry.
enum Incremental_input_type : unsigned {
  INCREMENTAL_INPUT_OBJECT = 1,
  INCREMENTAL_INPUT_ARCHIVE_MEMBER = 2,
  INCREMENTAL_INPUT_ARCHIVE = 3,
  INCREMENTAL_INPUT_SHARED_LIBRARY = 4,
  INCREMENTAL_INPUT_SCRIPT = 5,
};

// The kinds of a kept GOT word that every back end numbers alike in the
// GOT and PLT owners' section; a back end numbers its other kinds itself.
enum Kept_got_kind : unsigned { KEPT_PLAIN = 0, KEPT_TP_OFFSET = 1, KEPT_MODULE_PAIR = 2 };

constexpr unsigned incremental_inputs_version = 2;
constexpr unsigned incremental_header_size = 16;
constexpr unsigned incremental_entry_size = 24;

// What an update asks of a back end about a base: the use each relocation
// type makes of its symbol, and the PLT and GOT geometry of the base.
enum class Incremental_reloc_use { none, direct, call, got, unsupported };

// A reference of `use` to a symbol the base does not know: a new import,
// which needs a PLT entry and a dynamic symbol for a call (the base's PLT
// may still have an entry free), a GOT word for a load, or a symbol table
// entry; an update finds no room for it and stops for a full link.
[[noreturn]] void stop_for_new_import(Incremental_reloc_use use, bool plt_entry_free);

class Incremental_update_hooks {
 public:
  virtual ~Incremental_update_hooks() = default;
  virtual Incremental_reloc_use reloc_use(unsigned type) const = 0;
  // The PLT's first entry and each further one, in bytes.
  virtual unsigned plt_header_size() const = 0;
  virtual unsigned plt_entry_size() const = 0;
  virtual unsigned got_word_size() const = 0;
  // In a position-independent program: the word relocation the loader
  // relocates through a relative dynamic relocation (0: such a program is
  // not updated).
  virtual unsigned absolute_word_type() const { return 0; }

  // Where the base's GOT pieces lie.  By default GOT word 0 starts .got,
  // and .got.plt holds the jump slots.
  // The offset of GOT word 0 in the .got of a base with `plt_entries`
  // PLT entries.
  virtual uint64_t got_words_offset(uint64_t /*plt_entries*/) const { return 0; }
  // The section that starts at the GOT base and holds the jump slots, and
  // the offset of PLT entry `entry`'s jump slot in it.
  virtual const char* jump_slot_section() const { return ".got.plt"; }
  virtual uint64_t jump_slot_offset(unsigned entry) const {
    return uint64_t{got_word_size()} * (uint64_t{entry} + 3);
  }
};

// The hooks of x86-64 and x32 outputs.
const Incremental_update_hooks* x86_64_incremental_update_hooks(int size);

// Whether an output section of this type can be updated in place.
bool section_type_updatable_in_place(uint32_t sh_type);

// "the link might take longer: cannot perform incremental link: REASON".
void report_incremental_fallback(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_incremental_fallback_v(const char* format, va_list args);
// A record of the base that the update finds wrong once the link has
// begun (`what` says which): the fallback message, then --incremental
// relinks in full and --incremental-update stops with exit status 2.
[[noreturn]] void stop_for_damaged_base(const char* what);

// One recorded input.
struct Incremental_input_entry {
  unsigned type = 0;
  String_intern_pool::Key name_key = 0;
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;
  uint16_t argument_serial = 0;
  bool in_system_directory = false;
  bool as_needed = false;
  uint32_t input_index = 0;
  uint32_t entry_offset = 0;
  uint32_t info_offset = 0;
  Object* object = nullptr;           // object, member or shared library
  String_intern_pool::Key soname_key = 0;
  struct Section {
    unsigned shndx;
    String_intern_pool::Key name_key;
    uint64_t size;
  };
  std::vector<Section> sections;      // objects and members
  bool sections_reported = false;     // by report_base_sections
  // An unchanged object's sections as its base block lists them (input
  // sections 1 on, in order, named there): counted, not kept in
  // `sections` until needed, and the log's name count when reported.
  uint32_t base_sections = 0;
  uint32_t base_sections_mark = 0;
  size_t section_count() const { return base_sections != 0 ? base_sections : sections.size(); }
  std::vector<String_intern_pool::Key> comdat_keys;
  std::vector<Incremental_input_entry*> members;  // archive members
  // A script's: the objects, shared libraries and archives it named.
  std::vector<Incremental_input_entry*> script_inputs;
  std::vector<String_intern_pool::Key> unused_symbol_keys;
  Library_base* library = nullptr;
};

// The link's record of its inputs, kept whenever incremental linking is on.
class Incremental_input_log {
 public:
  Incremental_input_log();
  ~Incremental_input_log();
  Incremental_input_log(const Incremental_input_log&) = delete;
  Incremental_input_log& operator=(const Incremental_input_log&) = delete;

  // The command line without the incremental options and --debug, each
  // argument in single quotes.
  void record_command_line(int argc, char** argv);
  const std::string& command_line() const { return command_line_; }
  String_intern_pool::Key command_line_key() const { return command_line_key_; }

  // In input order, from the symbol-adding tasks.  `script` is the record
  // of the linker script that named the input (null for a command-line
  // argument); such an input records argument serial 0 and is listed in
  // the script's block.  An archive member records its archive's serial
  // when it has none of its own.
  void report_object(Object* object, uint32_t argument_serial,
                     Incremental_input_entry* script = nullptr);
  void report_archive_begin(Library_base* library, uint32_t argument_serial,
                            Incremental_input_entry* script = nullptr);
  void report_archive_end(Library_base* library);
  // An archive begun and given up before it gave a member: no record.
  void report_archive_abandoned(Library_base* library);
  // For an object made from a base's records, which has no section
  // headers to read at finalisation: after report_object, how many input
  // sections its base block holds (the base's information names them),
  // then the COMDAT groups it keeps, from its layout.
  void report_base_sections(Object* object, uint32_t count);
  void report_comdat_group(Object* object, const char* signature);
  // A linker script named as an input, before the inputs it names; its
  // record, for them.
  Incremental_input_entry* record_script(const std::string& name, uint32_t argument_serial);

  const std::vector<std::unique_ptr<Incremental_input_entry>>& inputs() const { return inputs_; }
  String_intern_pool& strings() { return *strings_; }
  const String_intern_pool& strings() const { return *strings_; }
  // The names anew, in the order they would have come had the counted
  // sections been named as reported: `named` gives an entry's (into its
  // `sections`, from the pool it is passed).  `old_count` is the pool's
  // name count before any such entry was named out of turn.
  using Section_namer = void (*)(void* context, Incremental_input_entry* entry,
                                 String_intern_pool* pool);
  void renumber_names(size_t old_count, Section_namer named, void* context);
  unsigned reloc_entry_size(int size) const { return 8 + 2 * (size / 8); }

  // At layout finalisation, once the output symbol table has its indexes:
  // records the sections of each object and creates the five sections.
  // The output symbol table's globals are the `global_count` entries from
  // index `first_global` on.
  void create_sections(Output_layout* layout, Global_symbol_table* symtab, unsigned first_global,
                       unsigned global_count);

 private:
  void record_object_sections(Incremental_input_entry* entry);
  // The entry of an object reported last or nearly so.
  Incremental_input_entry* entry_of(Object* object);

  std::string command_line_;
  String_intern_pool::Key command_line_key_ = 0;
  std::unique_ptr<String_intern_pool> strings_;
  // A pool replaced by renumber_names, whose names the new one points to.
  std::unique_ptr<String_intern_pool> retired_strings_;
  // Every entry in recording order; an archive's entry is created at its
  // beginning and placed after its members at its end.
  std::vector<std::unique_ptr<Incremental_input_entry>> inputs_;
  std::vector<std::pair<Library_base*, std::unique_ptr<Incremental_input_entry>>> open_archives_;
  std::vector<std::unique_ptr<Output_section_data>> data_;
};

// The first step of an update: the base is checked and, when it allows
// the update, its sections are restored in `layout` and the update is kept
// in `objects` for the link's phases; where it cannot be updated,
// --incremental relinks in full and --incremental-update stops with exit
// status 2.  The layout's incremental log is the new command line's.
void begin_incremental_update(const General_options& options, const Input_list& inputs,
                              Output_layout* layout, Input_object_list* objects);

}  // namespace vantor

#endif
