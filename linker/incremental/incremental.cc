// The incremental information of an output: recording the inputs as they
// are added, and writing the five incremental sections.
#include "incremental.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "archive.h"
#include "diagnostics.h"
#include "dynobj.h"
#include "elf/elf.h"
#include "fileread.h"
#include "free_list.h"
#include "incremental_base.h"
#include "incremental_objects.h"
#include "layout.h"
#include "object.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

bool section_type_updatable_in_place(uint32_t sh_type) {
  switch (sh_type) {
    case elf::SHT_PROGBITS:
    case elf::SHT_NOTE:
    case elf::SHT_NOBITS:
    case elf::SHT_INIT_ARRAY:
    case elf::SHT_FINI_ARRAY:
    case elf::SHT_PREINIT_ARRAY:
      return true;
    default:
      return false;
  }
}

void report_incremental_fallback_v(const char* format, va_list args) {
  char* reason = nullptr;
  if (vasprintf(&reason, format, args) < 0) link_fatal(_("out of memory"));
  link_info(_("the link might take longer: cannot perform incremental link: %s"), reason);
  free(reason);
}

void report_incremental_fallback(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_incremental_fallback_v(format, args);
  va_end(args);
}

void stop_for_damaged_base(const char* what) {
  report_incremental_fallback(_("damaged incremental information (%s)"), what);
  relink_in_full_if_automatic();
  link_fatal_retry(_("restart link with --incremental-full"));
}

// ---------------------------------------------------------------- the log

Incremental_input_log::Incremental_input_log() : strings_(std::make_unique<String_intern_pool>()) {}
Incremental_input_log::~Incremental_input_log() = default;

void Incremental_input_log::record_command_line(int argc, char** argv) {
  static const char* const dropped[] = {
      "--incremental",         "--incremental-full",      "--incremental-update",
      "--incremental-changed", "--incremental-unchanged", "--incremental-unknown",
      "--incremental-startup-unchanged"};
  static const char* const dropped_prefix[] = {"--incremental-base=", "--incremental-patch=",
                                               "--debug="};
  static const char* const dropped_with_next[] = {"--incremental-base", "--incremental-patch",
                                                  "--debug"};
  std::string line = "vantor";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool skip = false;
    for (const char* d : dropped) skip = skip || strcmp(arg, d) == 0;
    for (const char* d : dropped_prefix) skip = skip || strncmp(arg, d, strlen(d)) == 0;
    if (skip) continue;
    bool with_next = false;
    for (const char* d : dropped_with_next) with_next = with_next || strcmp(arg, d) == 0;
    if (with_next) {
      ++i;
      continue;
    }
    line += " '";
    for (const char* p = arg; *p != 0; ++p) {
      if (*p == '\'')
        line += "'\"'\"'";
      else
        line += *p;
    }
    line += "'";
  }
  command_line_ = std::move(line);
  strings_->add_cstring(command_line_, false, &command_line_key_);
}

void Incremental_input_log::report_object(Object* object, uint32_t argument_serial,
                                          Incremental_input_entry* script) {
  auto entry = std::make_unique<Incremental_input_entry>();
  strings_->add_cstring(object->name(), false, &entry->name_key);
  std::pair<int64_t, int64_t> mtime = object->input_file_mtime();
  entry->mtime_sec = mtime.first;
  entry->mtime_nsec = static_cast<uint32_t>(mtime.second);
  entry->object = object;
  entry->in_system_directory = object->is_in_system_directory();
  entry->as_needed = object->as_needed();
  Incremental_input_entry* archive =
      open_archives_.empty() ? nullptr : open_archives_.back().second.get();
  uint32_t serial = script != nullptr ? 0 : argument_serial;
  if (serial == 0 && archive != nullptr) serial = archive->argument_serial;
  entry->argument_serial = static_cast<uint16_t>(serial);
  if (object->is_dynamic()) {
    entry->type = INCREMENTAL_INPUT_SHARED_LIBRARY;
    if (Dynobj* dynobj = object->as_dynobj())
      strings_->add_cstring(dynobj->soname(), false, &entry->soname_key);
  } else {
    entry->type = archive != nullptr ? INCREMENTAL_INPUT_ARCHIVE_MEMBER : INCREMENTAL_INPUT_OBJECT;
    if (archive != nullptr) archive->members.push_back(entry.get());
  }
  // A member is listed by its archive, not by the script that named that.
  if (script != nullptr && archive == nullptr) script->script_inputs.push_back(entry.get());
  inputs_.push_back(std::move(entry));
}

Incremental_input_entry* Incremental_input_log::record_script(const std::string& name,
                                                              uint32_t argument_serial) {
  auto entry = std::make_unique<Incremental_input_entry>();
  entry->type = INCREMENTAL_INPUT_SCRIPT;
  strings_->add_cstring(name, true, &entry->name_key);
  int64_t sec = 0, nsec = 0;
  if (path_mtime(name.c_str(), &sec, &nsec)) {
    entry->mtime_sec = sec;
    entry->mtime_nsec = static_cast<uint32_t>(nsec);
  }
  entry->argument_serial = static_cast<uint16_t>(argument_serial);
  inputs_.push_back(std::move(entry));
  return inputs_.back().get();
}

void Incremental_input_log::report_archive_begin(Library_base* library, uint32_t argument_serial,
                                                 Incremental_input_entry* script) {
  auto entry = std::make_unique<Incremental_input_entry>();
  entry->type = INCREMENTAL_INPUT_ARCHIVE;
  entry->library = library;
  strings_->add_cstring(library->do_library_filename(), true, &entry->name_key);
  std::pair<int64_t, int64_t> mtime = library->do_library_mtime();
  entry->mtime_sec = mtime.first;
  entry->mtime_nsec = static_cast<uint32_t>(mtime.second);
  entry->argument_serial = static_cast<uint16_t>(script != nullptr ? 0 : argument_serial);
  if (script != nullptr) script->script_inputs.push_back(entry.get());
  open_archives_.emplace_back(library, std::move(entry));
}

void Incremental_input_log::report_archive_end(Library_base* library) {
  if (open_archives_.empty() || open_archives_.back().first != library)
    report_internal_error(__FILE__, __LINE__, "report_archive_end");
  std::unique_ptr<Incremental_input_entry> entry = std::move(open_archives_.back().second);
  open_archives_.pop_back();
  struct Unused_symbol_visitor : Symbol_visitor_base {
    Incremental_input_entry* entry;
    String_intern_pool* strings;
    void visit(const char* name) override {
      String_intern_pool::Key key = 0;
      strings->add_cstring(name, true, &key);
      entry->unused_symbol_keys.push_back(key);
    }
  } visitor;
  visitor.entry = entry.get();
  visitor.strings = strings_.get();
  library->do_visit_unused_symbols(&visitor);
  inputs_.push_back(std::move(entry));
}

void Incremental_input_log::report_archive_abandoned(Library_base* library) {
  if (open_archives_.empty() || open_archives_.back().first != library ||
      !open_archives_.back().second->members.empty())
    report_internal_error(__FILE__, __LINE__, "report_archive_abandoned");
  Incremental_input_entry* entry = open_archives_.back().second.get();
  for (const auto& e : inputs_) {
    std::vector<Incremental_input_entry*>& named = e->script_inputs;
    named.erase(std::remove(named.begin(), named.end(), entry), named.end());
  }
  open_archives_.pop_back();
}

// The object's input sections of the types an update can patch, unless
// COMDAT elimination dropped them.
Incremental_input_entry* Incremental_input_log::entry_of(Object* object) {
  for (auto e = inputs_.rbegin(); e != inputs_.rend(); ++e)
    if ((*e)->object == object) return e->get();
  report_internal_error(__FILE__, __LINE__, "entry_of");
}

void Incremental_input_log::report_base_sections(Object* object, uint32_t count) {
  Incremental_input_entry* entry = entry_of(object);
  if (!object->is_unchanged_input() || entry->sections_reported || !entry->sections.empty())
    report_internal_error(__FILE__, __LINE__, "report_base_sections");
  entry->sections_reported = true;
  // Counted only; where the names must be made again, they are made in
  // the pool's order as of this report.
  if (count == 0) return;
  entry->base_sections_mark = static_cast<uint32_t>(strings_->entry_count());
  entry->base_sections = count;
}

void Incremental_input_log::report_comdat_group(Object* object, const char* signature) {
  String_intern_pool::Key key = 0;
  strings_->add_cstring(signature, true, &key);
  entry_of(object)->comdat_keys.push_back(key);
}

void Incremental_input_log::record_object_sections(Incremental_input_entry* entry) {
  Relobj* object = entry->object->as_relobj();
  if (object == nullptr || entry->sections_reported) return;
  unsigned shnum = static_cast<unsigned>(object->output_section_count());
  entry->sections.reserve(shnum);
  for (unsigned shndx = 1; shndx < shnum; ++shndx) {
    elf::Shdr shdr = object->do_section_header(shndx);
    if (!section_type_updatable_in_place(shdr.sh_type)) continue;
    if ((shdr.sh_flags & elf::SHF_GROUP) != 0 && object->output_section(shndx) == nullptr &&
        object->is_section_included(shndx) == false)
      continue;
    std::string name = object->do_section_name(shndx);
    String_intern_pool::Key key = 0;
    strings_->add_cstring(name, true, &key);
    entry->sections.push_back({shndx, key, shdr.sh_size});
  }
}

void Incremental_input_log::renumber_names(size_t old_count, Section_namer named,
                                           void* context) {
  std::vector<Incremental_input_entry*> counted;
  for (const auto& e : inputs_)
    if (e->base_sections != 0) counted.push_back(e.get());
  if (counted.empty()) return;
  std::stable_sort(counted.begin(), counted.end(),
                   [](const Incremental_input_entry* a, const Incremental_input_entry* b) {
                     return a->base_sections_mark < b->base_sections_mark;
                   });
  auto pool = std::make_unique<String_intern_pool>();
  std::vector<String_intern_pool::Key> renamed(old_count + 1, 0);
  size_t next = 0;
  for (size_t k = 0; k <= old_count; ++k) {
    for (; next < counted.size() && counted[next]->base_sections_mark <= k; ++next) {
      counted[next]->sections.clear();
      named(context, counted[next], pool.get());
    }
    if (k == old_count) break;
    const auto key = static_cast<String_intern_pool::Key>(k + 1);
    pool->add_cstring(strings_->get_string_from_key(key), false, &renamed[key]);
  }
  auto rename = [&](String_intern_pool::Key* key) {
    if (*key == 0) return;
    if (*key > old_count) report_internal_error(__FILE__, __LINE__, "renumber_names");
    *key = renamed[*key];
  };
  rename(&command_line_key_);
  for (const auto& e : inputs_) {
    rename(&e->name_key);
    rename(&e->soname_key);
    for (String_intern_pool::Key& key : e->comdat_keys) rename(&key);
    for (String_intern_pool::Key& key : e->unused_symbol_keys) rename(&key);
    if (e->base_sections == 0)
      for (Incremental_input_entry::Section& section : e->sections) rename(&section.name_key);
  }
  retired_strings_ = std::move(strings_);
  strings_ = std::move(pool);
}

// ---------------------------------------------------------------- writer

namespace {

// One relocation against a global symbol, as recorded.
struct Recorded_reloc {
  unsigned type;
  const Output_section* section;
  uint64_t offset;
  int64_t addend;
};

// Per object: what it is (unchanged, or read from its file), the
// relocation count of each global (an unchanged object's own list, or
// `own`), and the output index of the first record; each global's records
// follow those of the globals before it.
template <int size, bool big>
struct Object_block {
  Sized_relobj_incr<size, big>* kept = nullptr;
  Sized_relobj_file<size, big>* read = nullptr;
  const std::vector<uint32_t>* counts = nullptr;
  std::vector<uint32_t> own;
  uint64_t first = 0;
};

// The writer's way into a section's bytes, `section` its first: words go
// from `start` to `end` only.  Over an image that already holds the
// section's bytes (an update's, over its base) a word is stored only where
// it differs, and what was stored is noted for the close a run at a time.
class Section_words {
 public:
  Section_words(unsigned char* section, uint64_t start, uint64_t end,
                Output_image_file* noted = nullptr, uint64_t file_offset = 0)
      : section_(section), start_(start), end_(end), noted_(noted), file_offset_(file_offset) {}

  void set_bounds(uint64_t start, uint64_t end) {
    start_ = start;
    end_ = end;
  }
  // `n` a constant where it can be: the compare and copy then take a load
  // and a store.
  template <unsigned n>
  __attribute__((always_inline)) void put(uint64_t pos, const unsigned char* bytes) {
    put(pos, bytes, n);
  }
  __attribute__((always_inline)) void put(uint64_t pos, const unsigned char* bytes, uint64_t n) {
    if (pos < start_ || pos > end_ || n > end_ - pos)
      report_internal_error(__FILE__, __LINE__, "write_info_blocks");
    unsigned char* p = section_ + pos;
    if (noted_ != nullptr) {
      if (memcmp(p, bytes, n) == 0) return;
      note(pos, n);
    }
    memcpy(p, bytes, n);
  }
  // The place of `n` bytes at `pos`, for the word puts below.
  unsigned char* place(uint64_t pos, unsigned n) {
    if (pos < start_ || pos > end_ || n > end_ - pos)
      report_internal_error(__FILE__, __LINE__, "write_info_blocks");
    return section_ + pos;
  }
  // A word at a place, each compared as it is stored.
  template <class E>
  void put32(unsigned char* p, uint32_t v) {
    put_word<E>(p, v);
  }
  template <class E>
  void put64(unsigned char* p, uint64_t v) {
    put_word<E>(p, v);
  }
  // The last run stored, noted.
  void finish() {
    if (run_open_) noted_->note_written(file_offset_ + run_start_, run_end_ - run_start_);
    run_open_ = false;
  }

 private:
  template <class E, class Word>
  void put_word(unsigned char* p, Word v) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
    if (noted_ != nullptr) {
      const Word now = sizeof(Word) == 4 ? E::r32(p) : E::r64(p);
      if (now == v) return;
      note(static_cast<uint64_t>(p - section_), sizeof(Word));
    }
    if constexpr (sizeof(Word) == 4)
      E::w32(p, v);
    else
      E::w64(p, v);
  }
  // Words stored a little apart go back as one range.
  static constexpr uint64_t gap = 256;
  void note(uint64_t pos, uint64_t n) {
    if (run_open_ && pos >= run_start_ && pos <= run_end_ + gap) {
      run_end_ = std::max(run_end_, pos + n);
      return;
    }
    finish();
    run_open_ = true;
    run_start_ = pos;
    run_end_ = pos + n;
  }

  unsigned char* section_;
  uint64_t start_, end_;
  Output_image_file* noted_;
  uint64_t file_offset_;
  bool run_open_ = false;
  uint64_t run_start_ = 0, run_end_ = 0;
};

// `size` bytes at `offset` of an image that holds other bytes there:
// stored, and noted for the close, only where they differ.
void put_over(Output_image_file* of, uint64_t offset, const unsigned char* data, uint64_t size) {
  Section_words words(of->get_unnoted_view(offset, size), 0, size, of, offset);
  words.put(0, data, size);
  words.finish();
}

// The room an update leaves at the end of a table of the information it
// lays out anew, for what later updates add.
uint64_t update_room(uint64_t size) { return (size / 32 + 1024) / 8 * 8; }

// In an update, the sections of the base's information that stay where
// they are (their file offsets; -1 for one laid out anew), and the string
// table's bytes when it is laid out anew with the base's names in it.
struct Kept_information {
  int64_t inputs = -1, symtab = -1, relocs = -1, got_plt = -1, strtab = -1;
  // The names are the base's (at their offsets there) and those added.
  bool base_names = false;
  uint64_t strtab_size = 0;
  std::vector<unsigned char> names;
  // Where the base's names lie, when the table outgrows them.
  int64_t base_strtab = -1;
  uint64_t base_strtab_size = 0;
};

template <int size, bool big>
class Output_section_incremental_inputs : public Output_section_data {
 public:
  using E = elf::Endian<big>;
  static constexpr unsigned addr_bytes = size / 8;
  static constexpr unsigned section_record = 8 + 2 * addr_bytes;
  static constexpr unsigned reloc_record = 8 + 2 * addr_bytes;

  Output_section_incremental_inputs(Incremental_input_log* log, Global_symbol_table* symtab,
                                    unsigned first_global, unsigned global_count)
      : Output_section_data(size / 8), log_(log), symtab_(symtab), first_global_(first_global),
        global_count_(global_count) {}

  // Collects the relocations against globals of every object and fixes the
  // sizes of the four sections.  In an update over `base` (or null), what
  // the base's information can hold stays where it is, as `kept` says.
  void compute(Output_data_space* symtab_data, Output_data_space* relocs_data,
               Output_data_space* got_plt_data, Sized_incremental_binary<size, big>* base,
               Kept_information* kept);

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** incremental_inputs"));
  }

 private:
  void collect_relocs(Incremental_input_entry* entry, Object_block<size, big>* relocs);
  // In an update: the unchanged objects' relocation records stay where the
  // base has them, the others go to the room left; false when it is short.
  bool keep_base_relocs();
  // In an update: the input entries and the blocks of the unchanged inputs
  // stay where the base has them, and the other blocks go to their old
  // place or to room left in the section; false when that is short or the
  // inputs are not the base's.
  bool keep_base_inputs(Kept_information* kept);
  // The sections an unchanged object counted, named from its base block
  // into `pool`.
  static void name_base_sections(void* self, Incremental_input_entry* entry,
                                 String_intern_pool* pool);
  uint64_t base_inputs_addr(uint64_t at) const {
    return elf::Records<size, big>::addr(base_->file().data() + base_->inputs().offset + at);
  }
  // The name a word of entry `i`'s block gives: in an update that keeps
  // the base's names, the base block's own word at `base_at` (0: none).
  uint32_t block_name(size_t i, String_intern_pool::Key key, uint64_t base_at) const;
  // Block `i` written from its offset on; the offset of its end.
  uint64_t write_block(size_t i, const Incremental_input_entry& e, Section_words* out,
                       std::vector<uint32_t>* chains);
  uint32_t definition_word(const Incremental_input_entry& entry, Global_symbol* sym) const;
  void write_got_plt(unsigned char* view, uint64_t view_size);
  // Records past the last in use, for the relocations that changed
  // objects add in later updates.
  size_t reloc_slack() const { return reloc_count_ / 4 + 16; }
  uint32_t name_offset(String_intern_pool::Key key) const {
    if (key == 0) return 0;
    if (!inputs_in_place_) return static_cast<uint32_t>(log_->strings().get_offset_from_key(key));
    auto found = base_names_.find(key);
    if (found == base_names_.end()) report_internal_error(__FILE__, __LINE__, "name_offset");
    return found->second;
  }
  uint32_t base_inputs_word(uint64_t at) const { return base_->inputs_word(at); }

  Incremental_input_log* log_;
  Global_symbol_table* symtab_;
  unsigned first_global_;
  unsigned global_count_;
  Output_data_space* symtab_data_ = nullptr;
  Output_data_space* relocs_data_ = nullptr;
  Output_data_space* got_plt_data_ = nullptr;
  // By input index.
  std::vector<Object_block<size, big>> object_blocks_;
  // The records in output order, as runs: those of a read object in
  // relocs_ from `from` on, and those an unchanged object keeps from its
  // base, read from it as they are written.
  struct Reloc_run {
    const Sized_relobj_incr<size, big>* kept;
    uint64_t first;  // the run's first record in the output
    uint64_t from;
    uint64_t count;
    Object_block<size, big>* relocs;
  };
  std::vector<Reloc_run> runs_;
  std::vector<Recorded_reloc> relocs_;
  // Per object block as it is written: the 1-based place in its section
  // records of each input section (0: none).
  std::vector<uint32_t> positions_;
  uint64_t reloc_count_ = 0;
  uint64_t relocs_size_ = 0;
  uint64_t blocks_end_ = 0;
  // An update that keeps the base's information where it is: the base,
  // and which sections stay.
  Sized_incremental_binary<size, big>* base_ = nullptr;
  bool inputs_in_place_ = false;
  bool symtab_in_place_ = false;
  bool relocs_in_place_ = false;
  bool got_plt_in_place_ = false;
  // With the inputs in place: each entry's block size; whether an entry's
  // block names are its base block's, word for word; the names the others
  // use, as offsets into the base's string table; the names that table
  // lacks, added at `added_at`, into its own room when `added_in_place_`.
  std::vector<uint64_t> block_sizes_;
  std::vector<char> base_block_names_;
  std::unordered_map<String_intern_pool::Key, uint32_t> base_names_;
  uint32_t command_line_name_ = 0;
  std::string added_names_;
  uint64_t added_at_ = 0;
  bool added_in_place_ = false;
};

// A symbol the output symbol table holds (the table marks the ones it
// leaves out with all ones).
bool symbol_in_output_symtab(const Global_symbol* sym) {
  return sym->has_symtab_index() && sym->symtab_index() != 0xffffffffu;
}

template <int size, bool big>
void Output_section_incremental_inputs<size, big>::collect_relocs(Incremental_input_entry* entry,
                                                                  Object_block<size, big>* relocs) {
  relocs->first = reloc_count_;
  // An unchanged object of an update keeps the records of its base.
  if (auto* kept = dynamic_cast<Sized_relobj_incr<size, big>*>(entry->object)) {
    relocs->kept = kept;
    relocs->counts = &kept->global_reloc_counts();
    uint64_t k = 0;
    for (uint32_t count : *relocs->counts) k += count;
    if (k != 0) runs_.push_back({kept, reloc_count_, 0, k, relocs});
    reloc_count_ += k;
    return;
  }
  auto* object = dynamic_cast<Sized_relobj_file<size, big>*>(entry->object);
  if (object == nullptr) return;
  relocs->read = object;
  const std::vector<Global_symbol*>& globals = object->global_symbols();
  relocs->own.assign(globals.size(), 0);
  relocs->counts = &relocs->own;
  unsigned locals = object->local_symbol_count();
  // The records by symbol, in section order within each symbol.
  std::vector<std::vector<Recorded_reloc>> by_symbol(globals.size());
  unsigned shnum = static_cast<unsigned>(object->output_section_count());
  for (unsigned shndx = 1; shndx < shnum; ++shndx) {
    elf::Shdr shdr = object->do_section_header(shndx);
    if (shdr.sh_type != elf::SHT_REL && shdr.sh_type != elf::SHT_RELA) continue;
    unsigned target = shdr.sh_info;
    if (target == 0 || target >= shnum) continue;
    const Output_section* os = object->output_section(target);
    if (os == nullptr) continue;
    uint64_t base = object->output_section_offset(target);
    if (base == ~uint64_t{0}) continue;
    bool rela = shdr.sh_type == elf::SHT_RELA;
    unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
    uint64_t length = 0;
    const unsigned char* p = object->section_bytes(shndx, &length, false);
    if (p == nullptr) continue;
    for (uint64_t at = 0; at + entsize <= length; at += entsize) {
      uint64_t r_offset, r_info;
      int64_t addend = 0;
      if constexpr (size == 32) {
        r_offset = E::r32(p + at);
        r_info = E::r32(p + at + 4);
        if (rela) addend = static_cast<int32_t>(E::r32(p + at + 8));
      } else {
        r_offset = E::r64(p + at);
        r_info = E::r64(p + at + 8);
        if (rela) addend = static_cast<int64_t>(E::r64(p + at + 16));
      }
      unsigned symndx = size == 32 ? static_cast<unsigned>(r_info >> 8)
                                   : static_cast<unsigned>(r_info >> 32);
      unsigned type = size == 32 ? static_cast<unsigned>(r_info & 0xff)
                                 : static_cast<unsigned>(r_info & 0xffffffff);
      if (symndx < locals || symndx - locals >= globals.size()) continue;
      Global_symbol* sym = globals[symndx - locals];
      if (sym == nullptr) continue;
      sym = symtab_->resolve_forwards(sym);
      // Only the globals of the output symbol table (not those made local)
      // carry relocation chains.
      if (!symbol_in_output_symtab(sym) || sym->symtab_index() < first_global_ ||
          sym->symtab_index() - first_global_ >= global_count_)
        continue;
      by_symbol[symndx - locals].push_back({type, os, base + r_offset, addend});
    }
  }
  const uint64_t from = relocs_.size();
  for (size_t i = 0; i < globals.size(); ++i) {
    relocs->own[i] = static_cast<uint32_t>(by_symbol[i].size());
    relocs_.insert(relocs_.end(), by_symbol[i].begin(), by_symbol[i].end());
  }
  if (relocs_.size() != from)
    runs_.push_back({nullptr, reloc_count_, from, relocs_.size() - from, relocs});
  reloc_count_ += relocs_.size() - from;
}

template <int size, bool big>
void Output_section_incremental_inputs<size, big>::compute(
    Output_data_space* symtab_data, Output_data_space* relocs_data,
    Output_data_space* got_plt_data, Sized_incremental_binary<size, big>* base,
    Kept_information* kept) {
  base_ = base;
  symtab_data_ = symtab_data;
  relocs_data_ = relocs_data;
  got_plt_data_ = got_plt_data;
  const auto& inputs = log_->inputs();
  uint64_t offset = incremental_header_size + uint64_t{incremental_entry_size} * inputs.size();
  // Sized once: the runs point into it.
  object_blocks_.resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Incremental_input_entry* e = inputs[i].get();
    e->input_index = static_cast<uint32_t>(i);
    e->entry_offset = static_cast<uint32_t>(incremental_header_size + incremental_entry_size * i);
    e->info_offset = static_cast<uint32_t>(offset);
    uint64_t block = 0;
    switch (e->type) {
      case INCREMENTAL_INPUT_OBJECT:
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
        const std::vector<Global_symbol*>* globals = e->object->do_get_global_symbols();
        size_t g = globals != nullptr ? globals->size() : 0;
        block = 32 + e->section_count() * section_record + 20 * g + 4 * e->comdat_keys.size();
        collect_relocs(e, &object_blocks_[i]);
        break;
      }
      case INCREMENTAL_INPUT_ARCHIVE:
        block = 8 + 4 * (e->members.size() + e->unused_symbol_keys.size());
        break;
      case INCREMENTAL_INPUT_SHARED_LIBRARY: {
        size_t k = 0;
        if (const std::vector<Global_symbol*>* globals = e->object->do_get_global_symbols())
          for (Global_symbol* sym : *globals)
            if (sym != nullptr && symbol_in_output_symtab(symtab_->resolve_forwards(sym))) ++k;
        block = 8 + 4 * k;
        break;
      }
      case INCREMENTAL_INPUT_SCRIPT:
        block = 4 + 4 * e->script_inputs.size();
        break;
      default:
        report_internal_error(__FILE__, __LINE__, "set_final_data_size");
    }
    offset += block;
    if (offset % 8 == 4) offset += 4;
  }
  const auto& target = static_cast<const Sized_target<size, big>&>(parameters->target());
  uint64_t ng = target.got_entry_count(), np = target.plt_entry_count();
  const uint64_t symtab_size = 4 * uint64_t{global_count_};
  const uint64_t got_plt_size = 8 + (ng + 3) / 4 * 4 + 8 * ng + 4 * np;
  relocs_size_ = uint64_t{reloc_record} * (reloc_count_ + reloc_slack());
  // An update writes over the base's information what has changed, where
  // the base's sections can hold it; the others are laid out anew.  (An
  // update's sections keep the base's numbers, so the records of unchanged
  // inputs stand as the base has them.)
  if (base_ != nullptr) {
    const size_t names = log_->strings().entry_count();
    block_sizes_.resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
      block_sizes_[i] =
          (i + 1 < inputs.size() ? inputs[i + 1]->info_offset : offset) - inputs[i]->info_offset;
    if (keep_base_inputs(kept)) {
      inputs_in_place_ = true;
      offset = base_->inputs().size;
      kept->inputs = static_cast<int64_t>(base_->inputs().offset);
    } else {
      // The string table is made anew, with the names of every section.
      log_->renumber_names(names, &name_base_sections, this);
    }
    if (base_->symtab().size == symtab_size && symtab_size != 0) {
      symtab_in_place_ = true;
      kept->symtab = static_cast<int64_t>(base_->symtab().offset);
    }
    if (keep_base_relocs()) {
      relocs_in_place_ = true;
      relocs_size_ = base_->relocs().size;
      kept->relocs = static_cast<int64_t>(base_->relocs().offset);
    }
    if (base_->got_plt().size == got_plt_size) {
      got_plt_in_place_ = true;
      kept->got_plt = static_cast<int64_t>(base_->got_plt().offset);
    }
  }
  // Laid out anew by an update, the section gets room at its end for the
  // blocks that grow in later ones.
  blocks_end_ = offset;
  if (base_ != nullptr && !inputs_in_place_) offset += update_room(offset);
  set_data_size(offset);
  symtab_data->set_space_size(symtab_size);
  relocs_data->set_space_size(relocs_size_);
  got_plt_data->set_space_size(got_plt_size);
}

template <int size, bool big>
bool Output_section_incremental_inputs<size, big>::keep_base_relocs() {
  const Base_section& section = base_->relocs();
  if (section.size == 0 || section.size % reloc_record != 0) return false;
  const uint64_t records = section.size / reloc_record;
  Free_list room;
  room.init(records, false);
  std::vector<uint64_t> firsts(runs_.size());
  for (size_t r = 0; r < runs_.size(); ++r) {
    const Reloc_run& run = runs_[r];
    if (run.kept == nullptr) continue;
    if (run.kept->stored_count() != run.count) return false;
    firsts[r] = run.kept->stored_first_index();
    if (firsts[r] > records || records - firsts[r] < run.count) return false;
    room.reserve(firsts[r], firsts[r] + run.count);
  }
  for (size_t r = 0; r < runs_.size(); ++r) {
    if (runs_[r].kept != nullptr) continue;
    const int64_t at = room.allocate(runs_[r].count, 1, 0);
    if (at < 0) return false;
    firsts[r] = static_cast<uint64_t>(at);
  }
  for (size_t r = 0; r < runs_.size(); ++r) {
    Reloc_run& run = runs_[r];
    run.relocs->first = firsts[r];
    run.first = firsts[r];
  }
  return true;
}

template <int size, bool big>
void Output_section_incremental_inputs<size, big>::name_base_sections(void* self,
                                                                  Incremental_input_entry* entry,
                                                                  String_intern_pool* pool) {
  const auto* writer = static_cast<const Output_section_incremental_inputs*>(self);
  const auto* object = dynamic_cast<const Sized_relobj_incr<size, big>*>(entry->object);
  if (object == nullptr) report_internal_error(__FILE__, __LINE__, "name_base_sections");
  const uint64_t info = writer->base_->info_offset(object->input_index());
  entry->sections.reserve(entry->base_sections);
  for (uint32_t k = 0; k < entry->base_sections; ++k) {
    const uint64_t at = info + 32 + uint64_t{section_record} * k;
    const char* name = writer->base_->string_at(writer->base_inputs_word(at));
    String_intern_pool::Key key = 0;
    pool->add_cstring(name != nullptr ? name : "", true, &key);
    entry->sections.push_back({k + 1, key, writer->base_inputs_addr(at + 8 + addr_bytes)});
  }
}

template <int size, bool big>
bool Output_section_incremental_inputs<size, big>::keep_base_inputs(Kept_information* kept) {
  const auto& inputs = log_->inputs();
  const Base_section& section = base_->inputs();
  const Base_section& strtab = base_->strtab();
  const String_intern_pool& strings = log_->strings();
  const size_t n = inputs.size();
  if (base_->input_count() != n || strtab.size == 0 || section.size < incremental_header_size)
    return false;
  // The same inputs, in the same order.
  for (size_t i = 0; i < n; ++i) {
    const char* name = base_->input_name(static_cast<unsigned>(i));
    if (base_->input_type(static_cast<unsigned>(i)) != inputs[i]->type || name == nullptr ||
        strcmp(name, strings.get_string_from_key(inputs[i]->name_key)) != 0)
      return false;
  }
  // Each block stays where the base has it when it fits in the room up to
  // the next; the others go to the room left.
  const uint64_t entries_end = incremental_header_size + uint64_t{incremental_entry_size} * n;
  std::vector<std::pair<uint64_t, size_t>> by_place(n);
  for (size_t i = 0; i < n; ++i) by_place[i] = {base_->info_offset(static_cast<unsigned>(i)), i};
  std::sort(by_place.begin(), by_place.end());
  std::vector<uint64_t> places(n, ~uint64_t{0});
  Free_list room;
  room.init(section.size, false);
  room.reserve(0, entries_end);
  for (size_t k = 0; k < n; ++k) {
    const auto [at, i] = by_place[k];
    const uint64_t end = k + 1 < n ? by_place[k + 1].first : section.size;
    if (at < entries_end || at % 8 != 0 || end < at || end - at < block_sizes_[i]) continue;
    places[i] = at;
    room.reserve(at, at + block_sizes_[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (places[i] != ~uint64_t{0}) continue;
    const int64_t at = room.allocate(block_sizes_[i], 8, entries_end);
    if (at < 0) return false;
    places[i] = static_cast<uint64_t>(at);
  }
  // The names.  An unchanged object's block names what the base's does,
  // word for word; the other blocks' names are looked up among those of
  // the base's block of the same input, and the ones not there are added
  // after the base's last name.
  base_block_names_.assign(n, 0);
  std::unordered_map<std::string_view, uint32_t> known;
  const unsigned char* names = base_->file().data() + strtab.offset;
  auto know = [&](uint32_t offset) {
    if (const char* name = base_->string_at(offset)) known.emplace(name, offset);
  };
  for (size_t i = 0; i < n; ++i) {
    const Incremental_input_entry& e = *inputs[i];
    const uint64_t info = base_->info_offset(static_cast<unsigned>(i));
    switch (e.type) {
      case INCREMENTAL_INPUT_OBJECT:
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
        const uint32_t s = base_inputs_word(info), c = base_inputs_word(info + 24);
        const Sized_relobj_incr<size, big>* object = object_blocks_[i].kept;
        if (object != nullptr && object->input_index() == i && s == e.section_count() &&
            c == e.comdat_keys.size() && places[i] == info) {
          base_block_names_[i] = 1;
          break;
        }
        const uint64_t groups = info + 32 + uint64_t{s} * section_record +
                                20 * uint64_t{base_inputs_word(info + 4)};
        for (uint32_t k = 0; k < s; ++k)
          know(base_inputs_word(info + 32 + uint64_t{k} * section_record));
        for (uint32_t k = 0; k < c; ++k) know(base_inputs_word(groups + 4 * uint64_t{k}));
        break;
      }
      case INCREMENTAL_INPUT_ARCHIVE: {
        const uint32_t m = base_inputs_word(info), u = base_inputs_word(info + 4);
        for (uint32_t k = 0; k < u; ++k) know(base_inputs_word(info + 8 + 4 * (uint64_t{m} + k)));
        break;
      }
      case INCREMENTAL_INPUT_SHARED_LIBRARY:
        know(base_inputs_word(info));
        break;
      default:
        break;
    }
  }
  // Where names may be added: after the last one of the table.
  uint64_t used = strtab.size;
  while (used > 0 && names[used - 1] == 0) --used;
  added_at_ = std::min<uint64_t>(used + 1, strtab.size);
  std::unordered_map<std::string_view, uint32_t> added;
  auto name_of = [&](String_intern_pool::Key key) {
    if (key == 0 || base_names_.count(key) != 0) return;
    const char* name = strings.get_string_from_key(key);
    auto found = known.find(name);
    if (found != known.end()) {
      base_names_.emplace(key, found->second);
      return;
    }
    const auto at = static_cast<uint32_t>(added_at_ + added_names_.size());
    auto [slot, fresh] = added.emplace(name, at);
    if (fresh) {
      added_names_ += name;
      added_names_ += '\0';
    }
    base_names_.emplace(key, slot->second);
  };
  for (size_t i = 0; i < n; ++i) {
    const Incremental_input_entry& e = *inputs[i];
    if (base_block_names_[i]) continue;
    if (e.base_sections != 0 && e.sections.empty())
      name_base_sections(this, inputs[i].get(), &log_->strings());
    for (const Incremental_input_entry::Section& sec : e.sections) name_of(sec.name_key);
    for (String_intern_pool::Key key : e.comdat_keys) name_of(key);
    for (String_intern_pool::Key key : e.unused_symbol_keys) name_of(key);
    if (e.type == INCREMENTAL_INPUT_SHARED_LIBRARY) name_of(e.soname_key);
  }
  command_line_name_ = base_inputs_word(8);
  const char* line = base_->string_at(command_line_name_);
  if (line == nullptr || log_->command_line() != line) {
    name_of(log_->command_line_key());
    command_line_name_ = base_names_[log_->command_line_key()];
  }
  if (added_at_ + added_names_.size() > UINT32_MAX) return false;
  for (size_t i = 0; i < n; ++i) inputs[i]->info_offset = static_cast<uint32_t>(places[i]);
  kept->base_names = true;
  if (added_at_ + added_names_.size() <= strtab.size) {
    added_in_place_ = true;
    kept->strtab = static_cast<int64_t>(strtab.offset);
    kept->strtab_size = strtab.size;
  } else {
    // The table grows, with room for names later updates add.
    kept->base_strtab = static_cast<int64_t>(strtab.offset);
    kept->base_strtab_size = strtab.size;
    kept->strtab_size = added_at_ + added_names_.size() + update_room(added_at_);
    kept->names.assign(kept->strtab_size, 0);
    memcpy(kept->names.data(), names, added_at_);
    memcpy(kept->names.data() + added_at_, added_names_.data(), added_names_.size());
  }
  return true;
}

template <int size, bool big>
uint32_t Output_section_incremental_inputs<size, big>::definition_word(
    const Incremental_input_entry& entry, Global_symbol* sym) const {
  if (sym->origin() != ORIGIN_OBJECT)
    return sym->is_linker_predefined() || sym->is_copy_relocated() ? 0 : 0xffffffffu;
  if (sym->object() != entry.object) return 0;
  bool ordinary = false;
  unsigned shndx = sym->shndx(&ordinary);
  if (ordinary) {
    if (shndx == elf::SHN_UNDEF || shndx >= positions_.size()) return 0;
    return positions_[shndx];
  }
  return Global_symbol::is_common_section_index(shndx) ? 0 : 1;
}

template <int size, bool big>
uint32_t Output_section_incremental_inputs<size, big>::block_name(size_t i,
                                                                 String_intern_pool::Key key,
                                                                 uint64_t base_at) const {
  if (inputs_in_place_ && base_block_names_[i]) return base_inputs_word(base_at);
  return name_offset(key);
}

template <int size, bool big>
uint64_t Output_section_incremental_inputs<size, big>::write_block(size_t i,
                                                               const Incremental_input_entry& e,
                                                               Section_words* out,
                                                               std::vector<uint32_t>* chains) {
  const unsigned first_global = first_global_;
  // A block whose names are the base's is where the base has it.
  const uint64_t base_info = e.info_offset;
  uint64_t pos = e.info_offset;
  auto put32 = [&](uint32_t v) {
    out->put32<E>(out->place(pos, 4), v);
    pos += 4;
  };
  auto put_addr = [&](unsigned char* p, uint64_t v) {
    if constexpr (size == 32)
      out->put32<E>(p, static_cast<uint32_t>(v));
    else
      out->put64<E>(p, v);
  };
  switch (e.type) {
    case INCREMENTAL_INPUT_OBJECT:
    case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
      Relobj* object = e.object->as_relobj();
      if (object == nullptr) report_internal_error(__FILE__, __LINE__, "write_info_blocks");
      const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
      size_t g = globals != nullptr ? globals->size() : 0;
      const Object_block<size, big>& block = object_blocks_[i];
      uint32_t local_offset = 0;
      if (block.read != nullptr)
        local_offset = static_cast<uint32_t>(block.read->local_symbols_file_offset());
      else if (block.kept != nullptr)
        local_offset = block.kept->local_symbols_file_offset();
      // Each piece is made whole and put at once: most are there already.
      unsigned char head[32];
      const size_t section_count = e.section_count();
      E::w32(head, static_cast<uint32_t>(section_count));
      E::w32(head + 4, static_cast<uint32_t>(g));
      E::w32(head + 8, local_offset);
      E::w32(head + 12, object->output_local_symbol_count());
      E::w32(head + 16, object->dynamic_reloc_count() != 0 ? object->first_dynamic_reloc() : 0);
      E::w32(head + 20, object->dynamic_reloc_count());
      E::w32(head + 24, static_cast<uint32_t>(e.comdat_keys.size()));
      E::w32(head + 28, 0);
      out->put<32>(pos, head);
      pos += 32;
      positions_.assign(object->output_section_count(), 0);
      const uint64_t base_sections = base_info + 32;
      const bool base_names = inputs_in_place_ && base_block_names_[i];
      // Runs of sections go to one output section.
      const Output_section* last_os = nullptr;
      uint32_t last_out_shndx = 0;
      // Counted sections are the base block's, where the block is.
      const bool counted = e.sections.empty() && e.base_sections != 0;
      if (counted && !base_names) report_internal_error(__FILE__, __LINE__, "write_info_blocks");
      for (size_t k = 0; k < section_count; ++k) {
        const uint64_t base_at = base_sections + uint64_t{section_record} * k;
        const Incremental_input_entry::Section s =
            counted ? Incremental_input_entry::Section{static_cast<unsigned>(k + 1), 0,
                                                       base_inputs_addr(base_at + 8 + addr_bytes)}
                    : e.sections[k];
        if (s.shndx < positions_.size()) positions_[s.shndx] = static_cast<uint32_t>(k + 1);
        unsigned char* record = out->place(pos, section_record);
        out->put32<E>(record, block_name(i, s.name_key, base_at));
        Output_section* os = object->output_section(s.shndx);
        uint32_t out_shndx = 0;
        uint64_t offset = 0, length = 0;
        if (os != nullptr) {
          if (os != last_os) {
            if (!os->has_out_shndx())
              report_internal_error(__FILE__, __LINE__, "write_info_blocks");
            last_os = os;
            last_out_shndx = os->out_shndx();
          }
          out_shndx = last_out_shndx;
          offset = object->output_section_offset(s.shndx);
          length = s.size;
        }
        out->put32<E>(record + 4, out_shndx);
        put_addr(record + 8, offset);
        put_addr(record + 8 + addr_bytes, length);
        pos += section_record;
      }
      // Each global's records follow those of the globals before it.
      const uint32_t* counts = nullptr;
      if (block.counts != nullptr && !block.counts->empty()) {
        if (block.counts->size() < g) report_internal_error(__FILE__, __LINE__, "write_info_blocks");
        counts = block.counts->data();
      }
      uint64_t next_reloc = block.first;
      // The symbols are scattered over the heap: they are fetched a few
      // records ahead.
      constexpr size_t ahead = 16, chain_ahead = 6;
      auto fetch = [&](size_t k) {
        if (const Global_symbol* sym = (*globals)[k]) {
          __builtin_prefetch(sym);
          __builtin_prefetch(reinterpret_cast<const char*>(sym) + 63);
        }
      };
      // And the chain word of a symbol fetched by then.
      auto fetch_chain = [&](size_t k) {
        const Global_symbol* sym = (*globals)[k];
        if (sym != nullptr && !sym->is_forwarder() && symbol_in_output_symtab(sym) &&
            sym->symtab_index() - first_global < chains->size())
          __builtin_prefetch(&(*chains)[sym->symtab_index() - first_global]);
      };
      for (size_t k = 0; k < g && k < ahead; ++k) fetch(k);
      for (size_t k = 0; k < g && k < chain_ahead; ++k) fetch_chain(k);
      for (size_t k = 0; k < g; ++k) {
        if (k + ahead < g) fetch(k + ahead);
        if (k + chain_ahead < g) fetch_chain(k + chain_ahead);
        Global_symbol* sym = (*globals)[k];
        sym = sym != nullptr ? symtab_->resolve_forwards(sym) : nullptr;
        const uint32_t count = counts != nullptr ? counts[k] : 0;
        const uint32_t first_reloc = static_cast<uint32_t>(next_reloc);
        next_reloc += count;
        // The symbol's index, its definition here, and, with relocations,
        // the chain's previous record, their count and the first.
        uint32_t words[5] = {0xffffffffu, 0, 0, 0, 0};
        if (sym != nullptr) words[1] = definition_word(e, sym);
        if (sym != nullptr && symbol_in_output_symtab(sym)) {
          const uint32_t index = sym->symtab_index();
          words[0] = index;
          if (count != 0) {
            if (index < first_global || index - first_global >= chains->size())
              report_internal_error(__FILE__, __LINE__, "write_info_blocks");
            uint32_t& chain = (*chains)[index - first_global];
            words[2] = chain;
            words[3] = count;
            words[4] = first_reloc * reloc_record;
            chain = static_cast<uint32_t>(pos);
          }
        }
        unsigned char* record = out->place(pos, 20);
        for (unsigned w = 0; w < 5; ++w) out->put32<E>(record + 4 * w, words[w]);
        pos += 20;
      }
      const uint64_t base_groups =
          base_sections + uint64_t{section_record} * section_count + 20 * uint64_t{g};
      for (size_t k = 0; k < e.comdat_keys.size(); ++k)
        put32(block_name(i, e.comdat_keys[k], base_groups + 4 * uint64_t{k}));
      break;
    }
    case INCREMENTAL_INPUT_ARCHIVE:
      put32(static_cast<uint32_t>(e.members.size()));
      put32(static_cast<uint32_t>(e.unused_symbol_keys.size()));
      for (const Incremental_input_entry* m : e.members) put32(m->entry_offset);
      for (String_intern_pool::Key key : e.unused_symbol_keys) put32(name_offset(key));
      break;
    case INCREMENTAL_INPUT_SHARED_LIBRARY: {
      Dynobj* dynobj = e.object->as_dynobj();
      if (dynobj == nullptr) report_internal_error(__FILE__, __LINE__, "write_info_blocks");
      put32(name_offset(e.soname_key));
      uint64_t count_at = pos;
      put32(0);
      uint32_t k = 0;
      if (const std::vector<Global_symbol*>* globals = dynobj->do_get_global_symbols()) {
        for (Global_symbol* sym : *globals) {
          if (sym == nullptr) continue;
          sym = symtab_->resolve_forwards(sym);
          if (!symbol_in_output_symtab(sym)) continue;
          uint32_t word = sym->symtab_index() & 0x3fffffffu;
          bool defined_here = false;
          if (sym->origin() == ORIGIN_OBJECT && sym->object() == e.object) {
            bool ordinary = false;
            unsigned shndx = sym->shndx(&ordinary);
            defined_here = ordinary ? shndx != elf::SHN_UNDEF
                                    : !Global_symbol::is_common_section_index(shndx);
          }
          if (sym->visibility() == elf::STV_HIDDEN || sym->visibility() == elf::STV_INTERNAL ||
              defined_here)
            word |= 0x80000000u;
          else if (sym->is_copy_relocated() && symtab_->get_copy_source(sym) == dynobj)
            word |= 0xc0000000u;
          put32(word);
          ++k;
        }
      }
      out->put32<E>(out->place(count_at, 4), k);
      break;
    }
    case INCREMENTAL_INPUT_SCRIPT:
      put32(static_cast<uint32_t>(e.script_inputs.size()));
      for (const Incremental_input_entry* named : e.script_inputs) put32(named->entry_offset);
      break;
    default:
      report_internal_error(__FILE__, __LINE__, "write_info_blocks");
  }
  if (pos % 8 == 4) put32(0);
  return pos;
}

template <int size, bool big>
void Output_section_incremental_inputs<size, big>::do_write(Output_image_file* of) {
  const auto& inputs = log_->inputs();
  const uint64_t n = data_size();
  std::vector<uint32_t> chains(global_count_, 0);
  const uint64_t entries_end =
      incremental_header_size + uint64_t{incremental_entry_size} * inputs.size();
  // An update that keeps the section writes over the base's bytes only
  // the words that changed.
  const bool over_base = inputs_in_place_;
  unsigned char* const view =
      over_base ? of->get_unnoted_view(offset(), n) : of->get_output_view(offset(), n);
  Section_words out(view, 0, entries_end, over_base ? of : nullptr, offset());
  unsigned char head[incremental_header_size];
  E::w32(head, incremental_inputs_version);
  E::w32(head + 4, static_cast<uint32_t>(inputs.size()));
  E::w32(head + 8, inputs_in_place_ ? command_line_name_ : name_offset(log_->command_line_key()));
  E::w32(head + 12, 0);
  out.put<incremental_header_size>(0, head);

  // The input entries.
  uint64_t pos = incremental_header_size;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Incremental_input_entry* e = inputs[i].get();
    if (pos != e->entry_offset) report_internal_error(__FILE__, __LINE__, "write_input_files");
    unsigned char p[incremental_entry_size];
    E::w32(p, inputs_in_place_ ? base_inputs_word(pos) : name_offset(e->name_key));
    E::w32(p + 4, e->info_offset);
    E::w64(p + 8, static_cast<uint64_t>(e->mtime_sec));
    E::w32(p + 16, e->mtime_nsec);
    uint16_t type_and_flags = static_cast<uint16_t>(e->type | (e->in_system_directory ? 0x8000 : 0) |
                                                    (e->as_needed ? 0x4000 : 0));
    E::w16(p + 20, type_and_flags);
    E::w16(p + 22, e->argument_serial);
    out.put<incremental_entry_size>(pos, p);
    pos += incremental_entry_size;
  }

  // The info blocks: in entry order one after another, or in an update at
  // the places kept or found for them.
  for (size_t i = 0; i < inputs.size(); ++i) {
    const uint64_t at = inputs[i]->info_offset;
    if (!inputs_in_place_) {
      if (pos != at) report_internal_error(__FILE__, __LINE__, "write_info_blocks");
      out.set_bounds(0, n);
      pos = write_block(i, *inputs[i], &out, &chains);
      continue;
    }
    const uint64_t length = block_sizes_[i];
    out.set_bounds(at, at + length);
    if (write_block(i, *inputs[i], &out, &chains) != at + length)
      report_internal_error(__FILE__, __LINE__, "write_info_blocks");
  }
  out.finish();
  if (!inputs_in_place_) {
    if (pos != blocks_end_) report_internal_error(__FILE__, __LINE__, "do_write");
    memset(view + pos, 0, n - pos);
  }
  if (inputs_in_place_ && added_in_place_ && !added_names_.empty())
    put_over(of, base_->strtab().offset + added_at_,
             reinterpret_cast<const unsigned char*>(added_names_.data()), added_names_.size());

  // The symbol-table words.
  uint64_t symtab_size = symtab_data_->data_size();
  if (symtab_size != 4 * uint64_t{chains.size()})
    report_internal_error(__FILE__, __LINE__, "do_write");
  if (symtab_size != 0) {
    const uint64_t at = symtab_data_->offset();
    unsigned char* sv = symtab_in_place_ ? of->get_unnoted_view(at, symtab_size)
                                         : of->get_output_view(at, symtab_size);
    Section_words words(sv, 0, symtab_size, symtab_in_place_ ? of : nullptr, at);
    for (size_t i = 0; i < chains.size(); ++i) words.put32<E>(words.place(4 * i, 4), chains[i]);
    words.finish();
  }

  // The relocation records.
  uint64_t relocs_size = relocs_data_->data_size();
  if (relocs_size != relocs_size_) report_internal_error(__FILE__, __LINE__, "do_write");
  if (relocs_size != 0) {
    const uint64_t at = relocs_data_->offset();
    unsigned char* rv = relocs_in_place_ ? nullptr : of->get_output_view(at, relocs_size);
    auto put = [&](unsigned char* p, unsigned type, const Output_section* section,
                   uint64_t offset, int64_t addend) {
      E::w32(p, type);
      E::w32(p + 4, section->out_shndx());
      elf::Records<size, big>::put_addr(p + 8, offset);
      elf::Records<size, big>::put_addr(p + 8 + addr_bytes, static_cast<uint64_t>(addend));
    };
    // The unchanged objects' records, where the base has them, stand as
    // they are.
    for (const Reloc_run& run : runs_) {
      if (run.kept != nullptr && relocs_in_place_) continue;
      const uint64_t length = run.count * reloc_record;
      unsigned char* to = rv != nullptr
                              ? rv + run.first * reloc_record
                              : of->get_output_view(at + run.first * reloc_record, length);
      if (run.kept != nullptr) {
        run.kept->write_stored_relocs(run.from, run.count, to);
      } else {
        for (uint64_t j = 0; j < run.count; ++j) {
          const Recorded_reloc& r = relocs_[run.from + j];
          put(to + j * reloc_record, r.type, r.section, r.offset, r.addend);
        }
      }
    }
    if (rv != nullptr) {
      const uint64_t used = uint64_t{reloc_record} * reloc_count_;
      memset(rv + used, 0, relocs_size - used);
    }
  }

  uint64_t got_plt_size = got_plt_data_->data_size();
  if (got_plt_in_place_) {
    const unsigned char* now = of->get_unnoted_view(got_plt_data_->offset(), got_plt_size);
    std::vector<unsigned char> scratch(now, now + got_plt_size);
    write_got_plt(scratch.data(), got_plt_size);
    put_over(of, got_plt_data_->offset(), scratch.data(), got_plt_size);
  } else {
    write_got_plt(of->get_output_view(got_plt_data_->offset(), got_plt_size), got_plt_size);
  }
}

template <int size, bool big>
void Output_section_incremental_inputs<size, big>::write_got_plt(unsigned char* view,
                                                                 uint64_t view_size) {
  const auto& target = static_cast<const Sized_target<size, big>&>(parameters->target());
  unsigned ng = target.got_entry_count(), np = target.plt_entry_count();
  unsigned first_plt = np != 0 ? target.first_plt_entry_offset() : 0;
  unsigned plt_size = np != 0 ? target.plt_entry_size() : 0;
  unsigned slot = target.got_slot_bytes();
  uint64_t round_ng = (uint64_t{ng} + 3) / 4 * 4;
  if (view_size != 8 + round_ng + 8 * uint64_t{ng} + 4 * uint64_t{np})
    report_internal_error(__FILE__, __LINE__, "write_got_plt");
  E::w32(view, ng);
  E::w32(view + 4, np);
  unsigned char* types = view + 8;
  unsigned char* got_desc = view + 8 + round_ng;
  unsigned char* plt_desc = got_desc + 8 * uint64_t{ng};
  memset(types, 0xff, ng);
  memset(plt_desc, 0, 4 * uint64_t{np});
  auto visit = [&](unsigned got_type, unsigned got_offset, uint32_t symbol_index,
                   uint32_t input_index, bool local) {
    unsigned i = slot != 0 ? got_offset / slot : 0;
    if (i >= ng || got_type >= 127) report_internal_error(__FILE__, __LINE__, "visit");
    types[i] = static_cast<unsigned char>(got_type | (local ? 0x80 : 0));
    E::w32(got_desc + 8 * uint64_t{i}, symbol_index);
    E::w32(got_desc + 8 * uint64_t{i} + 4, input_index);
  };
  for (const auto& e : log_->inputs()) {
    if (e->type != INCREMENTAL_INPUT_OBJECT && e->type != INCREMENTAL_INPUT_ARCHIVE_MEMBER)
      continue;
    const Object_block<size, big>& block = object_blocks_[e->input_index];
    Sized_relobj<size, big>* object = block.kept;
    if (object == nullptr) object = block.read;
    if (object == nullptr) report_internal_error(__FILE__, __LINE__, "write_got_plt");
    uint32_t input_index = e->input_index;
    object->for_all_local_got_entries_with_symbol(
        [&](unsigned symndx, unsigned got_type, unsigned got_offset) {
          visit(got_type, got_offset, symndx, input_index, true);
        });
  }
  const std::vector<Global_symbol*>& symbols = symtab_->all_symbols();
  constexpr size_t ahead = 16;
  for (size_t k = 0; k < symbols.size(); ++k) {
    if (k + ahead < symbols.size()) {
      __builtin_prefetch(symbols[k + ahead]);
      __builtin_prefetch(reinterpret_cast<const char*>(symbols[k + ahead]) + 63);
    }
    Global_symbol* sym = symbols[k];
    if (sym->is_forwarder()) continue;
    bool has_got = false;
    sym->for_all_got_offsets([&](unsigned, unsigned) { has_got = true; });
    if (has_got) {
      if (!sym->has_symtab_index()) continue;
      uint32_t index = sym->symtab_index();
      sym->for_all_got_offsets([&](unsigned got_type, unsigned got_offset) {
        visit(got_type, got_offset, index, 0, false);
      });
    }
    // An IFUNC symbol's PLT entry may be an IRELATIVE one, whose offset a
    // back end counts from the first of those: its record is left unnamed.
    // An update never patches a relocation against an IFUNC symbol in place.
    if (sym->has_plt_offset() && plt_size != 0 && sym->has_symtab_index() &&
        sym->type() != elf::STT_ZOV_IFUNC) {
      unsigned i = (sym->plt_offset() - first_plt) / plt_size;
      if (i >= np) report_internal_error(__FILE__, __LINE__, "operator()");
      E::w32(plt_desc + 4 * uint64_t{i}, sym->symtab_index());
    }
  }
}

template <int size, bool big>
Output_section_data* make_inputs_data(Incremental_input_log* log, Global_symbol_table* symtab,
                                      Output_data_space* symtab_data,
                                      Output_data_space* relocs_data,
                                      Output_data_space* got_plt_data, unsigned first_global,
                                      unsigned global_count, Incremental_binary* base,
                                      Kept_information* kept) {
  auto* d = new Output_section_incremental_inputs<size, big>(log, symtab, first_global,
                                                             global_count);
  d->compute(symtab_data, relocs_data, got_plt_data,
             dynamic_cast<Sized_incremental_binary<size, big>*>(base), kept);
  return d;
}

}  // namespace

void Incremental_input_log::create_sections(Output_layout* layout, Global_symbol_table* symtab,
                                            unsigned first_global, unsigned global_count) {
  // An archive whose reading stopped on an error is closed as it stands.
  while (!open_archives_.empty()) report_archive_end(open_archives_.back().first);
  for (const auto& e : inputs_)
    if (e->type == INCREMENTAL_INPUT_OBJECT || e->type == INCREMENTAL_INPUT_ARCHIVE_MEMBER)
      record_object_sections(e.get());
  int size = parameters->target().get_size();
  auto* symtab_data = new Output_data_space(4, "** incremental_symtab");
  auto* relocs_data = new Output_data_space(size / 8, "** incremental_relocs");
  auto* got_plt_data = new Output_data_space(4, "** incremental_got_plt");
  Output_section_data* inputs_data = nullptr;
  Incremental_binary* base = layout->incremental_base();
  Kept_information kept;
  switch (parameters->size_and_endianness()) {
    case 0: inputs_data = make_inputs_data<32, false>(this, symtab, symtab_data, relocs_data, got_plt_data, first_global, global_count, base, &kept); break;
    case 1: inputs_data = make_inputs_data<32, true>(this, symtab, symtab_data, relocs_data, got_plt_data, first_global, global_count, base, &kept); break;
    case 2: inputs_data = make_inputs_data<64, false>(this, symtab, symtab_data, relocs_data, got_plt_data, first_global, global_count, base, &kept); break;
    case 3: inputs_data = make_inputs_data<64, true>(this, symtab, symtab_data, relocs_data, got_plt_data, first_global, global_count, base, &kept); break;
    default: report_internal_error(__FILE__, __LINE__, "create_data_sections");
  }
  // The writer may have added names, or made them anew.
  strings_->assign_offsets();
  Output_section_data* strtab_data = nullptr;
  if (!kept.base_names) {
    // An update's with room for names later ones add.
    const uint64_t used = strings_->get_strtab_size();
    std::vector<unsigned char> names(used + (base != nullptr ? update_room(used) : 0), 0);
    strings_->write_to_buffer(names.data(), used);
    strtab_data = new Output_data_const(std::move(names), 1, "** string table");
  } else if (kept.strtab >= 0) {
    // The names added are written with the entries.
    strtab_data = new Output_data_space(kept.strtab_size, 1, "** string table");
  } else {
    // Grown, the table stays where the base has it when the file is free
    // past its end (the base's names are written again as they are), and
    // moves otherwise.
    if (kept.base_strtab >= 0 &&
        layout->incremental_free_list()->remove(
            static_cast<uint64_t>(kept.base_strtab) + kept.base_strtab_size,
            static_cast<uint64_t>(kept.base_strtab) + kept.strtab_size))
      kept.strtab = kept.base_strtab;
    strtab_data = new Output_data_const(std::move(kept.names), 1, "** string table");
  }
  data_.emplace_back(inputs_data);
  data_.emplace_back(symtab_data);
  data_.emplace_back(relocs_data);
  data_.emplace_back(got_plt_data);
  data_.emplace_back(strtab_data);
  layout->add_incremental_sections(inputs_data, symtab_data, relocs_data, got_plt_data,
                                   strtab_data, size / 8 * 2 + 8);
  // What an update keeps of the base's information stays where it is.
  const std::pair<Output_section_data*, int64_t> places[] = {
      {inputs_data, kept.inputs}, {symtab_data, kept.symtab}, {relocs_data, kept.relocs},
      {got_plt_data, kept.got_plt}, {strtab_data, kept.strtab}};
  for (const auto& [data, place] : places)
    if (place >= 0) data->output_section()->set_address_and_offset(0, static_cast<uint64_t>(place));
}

}  // namespace vantor

namespace vantor {

void Output_layout::add_incremental_sections(Output_section_data* inputs,
                                             Output_section_data* symtab,
                                             Output_section_data* relocs,
                                             Output_section_data* got_plt,
                                             Output_section_data* strtab,
                                             uint64_t reloc_entsize) {
  auto make = [&](const char* name, uint32_t type, Output_section_data* data) {
    Output_section* os = create_output_section(name, type, 0, SO_UNSET, false);
    os->add_output_section_data(data);
    return os;
  };
  Output_section* inputs_os = make(".zov_incremental_inputs", SHT_ZOV_INCREMENTAL_INPUTS, inputs);
  Output_section* symtab_os = make(".zov_incremental_symtab", SHT_ZOV_INCREMENTAL_SYMTAB, symtab);
  Output_section* relocs_os = make(".zov_incremental_relocs", SHT_ZOV_INCREMENTAL_RELOCS, relocs);
  Output_section* got_plt_os =
      make(".zov_incremental_got_plt", SHT_ZOV_INCREMENTAL_GOT_PLT, got_plt);
  Output_section* strtab_os = make(".zov_incremental_strtab", elf::SHT_STRTAB, strtab);
  inputs_os->set_link_section(strtab_os);
  symtab_os->set_link_section(inputs_os);
  symtab_os->set_entsize(4);
  relocs_os->set_link_section(inputs_os);
  relocs_os->set_entsize(reloc_entsize);
  got_plt_os->set_link_section(inputs_os);
}

}  // namespace vantor
