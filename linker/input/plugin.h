// Linker plugins: loading, the transfer vector and callbacks, claimed
// inputs and their symbols, and the replacement phase that reads the
// files plugins add.
#ifndef VANTOR_PLUGIN_H
#define VANTOR_PLUGIN_H

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "object.h"
#include "plugin-api/plugin_interface.h"
#include "threads.h"
#include "vantor.h"

namespace vantor {

// Holds what lets plugins take part in a link: the loaded plugins with their handlers, the inputs
// they have claimed, and the archives and groups to look at again once they have added files. A
// Plugin_registry goes from a claim phase to a replacement phase, and its inline methods answer
// differently according to the phase flags. A Pluginobj takes the place of a claimed file among
// the input objects; its symbols are the array handed to store_symbols, and the calls that would
// read ELF sections abort. The reading tasks find the registry through the options and offer it
// each file they open that is not an archive.
class Archive;
class Group_archive_list;
class Map_file_writer;

class Loaded_plugin {
 public:
  // Only records the name; load() is the separate step that opens the library.
  explicit Loaded_plugin(const char* filename) : filename_(filename) {}
  void add_option(const char* option) { options_.push_back(option); }
  const std::string& filename() const { return filename_; }
  const std::vector<std::string>& options() const { return options_; }

  // Loads the library and calls its onload; false after reporting.
  bool load();
  // A handler is null until its setter is called, so users of the matching getter must allow for a
  // plugin that registered none.
  void set_claim_file_handler(plugin_claim_file_handler h) { claim_file_ = h; }
  void set_all_symbols_read_handler(plugin_all_symbols_read_handler h) { all_symbols_read_ = h; }
  void set_cleanup_handler(plugin_cleanup_handler h) { cleanup_ = h; }
  plugin_claim_file_handler claim_file_handler() const { return claim_file_; }
  plugin_all_symbols_read_handler all_symbols_read_handler() const { return all_symbols_read_; }
  plugin_cleanup_handler cleanup_handler() const { return cleanup_; }
  bool cleanup_done() const { return cleanup_done_; }
  // Goes one way: no setter clears the flag, which lets a repeated pass over the plugins pass by
  // those already cleaned up.
  void set_cleanup_done() { cleanup_done_ = true; }
  // The transfer vector built for this plugin (kept only for inspection).
  static std::vector<Plugin_transfer_entry> build_transfer_vector(
      const std::vector<std::string>& options);

 private:
  void* handle_ = nullptr;
  std::string filename_;
  std::vector<std::string> options_;
  plugin_claim_file_handler claim_file_ = nullptr;
  plugin_all_symbols_read_handler all_symbols_read_ = nullptr;
  plugin_cleanup_handler cleanup_ = nullptr;
  bool cleanup_done_ = false;
};

// An input claimed by a plugin: its symbols come from the plugin.
class Pluginobj : public Object {
 public:
  Pluginobj(const std::string& name, Input_file* input, int64_t offset, uint64_t filesize)
      : Object(name, input, false, offset), filesize_(filesize) {}
  // The reading tasks tell a claimed input from an ELF object by this being non-null, as in
  // Add_symbols::run and may_add_symbols_behind.
  Pluginobj* as_pluginobj() override { return this; }

  // Keeps the caller's pointer and copies nothing, so the array must stay alive for as long as
  // this object's symbols are used. A second call replaces the first array.
  void store_symbols(int count, const Plugin_symbol* symbols) {
    nsyms_ = count;
    syms_ = symbols;
  }
  int symbol_count() const { return nsyms_; }
  uint64_t filesize() const { return filesize_; }
  bool keep_comdat_group(const std::string& key, Output_layout* layout);
  int get_symbol_resolution_info(Global_symbol_table* symtab, int count, Plugin_symbol* syms,
                                 int version) const;

  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                      Output_layout* layout) override;
  Member_inclusion do_should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                            Read_symbols_result* rd, std::string* why) override;
  void do_for_all_global_symbols(Read_symbols_result* rd, Symbol_visitor_base* v) override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }
  // Both counts are zero however many symbols the plugin supplied, so totals built from them leave
  // claimed inputs out.
  void do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined,
                                   size_t* used) const override {
    *defined = 0;
    *used = 0;
  }
  // A claimed input has no sections and no ELF symbol table.
  void do_read_symbols(Read_symbols_result*) override { vantor_unreachable(); }
  // Add_symbols::run returns early for a Pluginobj, before its layout step, which keeps this from
  // being reached. Another path that lays objects out must test as_pluginobj() first.
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_result*) override {
    vantor_unreachable();
  }
  const unsigned char* do_section_contents(unsigned, uint64_t*, bool) override {
    vantor_unreachable();
  }
  elf::Shdr do_section_header(unsigned) override { vantor_unreachable(); }
  uint64_t do_section_flags(unsigned) override { vantor_unreachable(); }
  std::string do_section_name(unsigned) override { vantor_unreachable(); }
  Extended_shndx_table* do_initialize_xindex() override { vantor_unreachable(); }

 private:
  int nsyms_ = 0;
  const Plugin_symbol* syms_ = nullptr;
  std::vector<Global_symbol*> symbols_;
  std::unordered_map<std::string, bool> comdat_;
  uint64_t filesize_;
};

// The parameters only tell the types apart. Nobody may ask a claimed input for its ELF size or
// byte order: both overrides abort.
template <int size, bool big>
class Sized_pluginobj : public Pluginobj {
 public:
  using Pluginobj::Pluginobj;
  int elfsize() const override { vantor_unreachable(); }
  bool is_big_endian() const override { vantor_unreachable(); }
};

class Plugin_registry {
 public:
  Plugin_registry() = default;
  // Not copyable: initialize_lock_ holds the address of this registry's own lock_, and a copy's
  // would still point into the original.
  Plugin_registry(const Plugin_registry&) = delete;
  Plugin_registry& operator=(const Plugin_registry&) = delete;

  // Command line.
  void add_plugin(const char* filename) { plugins_.emplace_back(filename); }
  Loaded_plugin* last_plugin() { return plugins_.empty() ? nullptr : &plugins_.back(); }
  const std::list<Loaded_plugin>& plugins() const { return plugins_; }
  // Runs the clean-up handlers, each at most once.
  void cleanup() { run_cleanup_handlers(); }

  void load_all_plugins(Output_layout* layout);
  void run_cleanup_handlers();
  Loaded_plugin* current() const { return current_; }
  Output_layout* layout() const { return layout_; }

  // Claim phase.
  Object* claim_file(Input_file* input, int64_t offset, uint64_t filesize, Object* elf_object);
  Pluginobj* make_plugin_object(unsigned handle);
  // True only while something is claimed and the replacement phase has not begun. With both flags
  // false (nothing claimed) or both true (replacement running) it is false, and layout need not be
  // put off.
  bool should_defer_layout() const { return any_claimed_ && !in_replacement_phase_; }
  void add_deferred_layout_object(Relobj* object) { deferred_layout_objects_.push_back(object); }
  void finish_deferred_layouts();
  void keep_archive_for_rescan(Archive* archive);
  // Finish_group::run gives up its own pointer after this call, so the list outlives that task.
  void keep_group_for_rescan(Group_archive_list* group);
  // Callers need not test the phase: symbols passed in before the replacement phase are dropped,
  // so the list holds only those reported during it.
  void track_undefined_symbol(Global_symbol* symbol) {
    if (in_replacement_phase_) undefined_symbols_.push_back(symbol);
  }
  bool in_replacement_phase() const { return in_replacement_phase_; }
  bool in_claim_file_handler() const { return in_claim_file_handler_; }

  // Replacement phase.
  Task_token* run_all_symbols_read_handlers(Task_queue* queue, Task* task,
                                            Input_object_list* objects,
                                            Global_symbol_table* symtab,
                                            Path_searcher* searcher,
                                            Map_file_writer* map_writer);
  void add_plugin_input(const char* path, bool is_library);
  void rescan_libraries(Task* task);

  // Callback support.
  Object* object_for_handle(const void* handle) const;
  Object* elf_object_for_handle(const void* handle) const;
  Pluginobj* plugin_object_for_handle(const void* handle) const;
  // The registry has one claim record and one claim input, so they describe one file at a time. A
  // caller that needs the values later must copy them.
  const Plugin_input_file& claim_record() const { return claim_record_; }
  Input_file* claim_input() const { return claim_input_; }
  Task* replacement_task() const { return task_; }
  Global_symbol_table* symtab() const { return symtab_; }
  // Copies the text into a std::string, so the caller's buffer may go away; path must not be null.
  void set_extra_search_path(const char* path) { extra_search_path_ = path; }
  const std::unordered_set<std::string>& script_defined_names() const {
    return script_defined_names_;
  }

 private:
  bool library_defines_symbol(size_t i, const Global_symbol* symbol) const;

  // A list because current_ and last_plugin() point at elements, and std::list does not move them
  // when another plugin is appended.
  std::list<Loaded_plugin> plugins_;
  Loaded_plugin* current_ = nullptr;
  std::vector<Object*> objects_;
  std::vector<Relobj*> deferred_layout_objects_;
  Input_file* claim_input_ = nullptr;
  Plugin_input_file claim_record_{};
  // is_archive says which of the two pointers applies. One vector of these can keep archives and
  // groups in a single common order.
  struct Rescannable {
    bool is_archive;
    Archive* archive;
    Group_archive_list* group;
  };
  std::vector<Rescannable> rescannable_;
  std::vector<Global_symbol*> undefined_symbols_;
  bool any_claimed_ = false;
  bool in_replacement_phase_ = false;
  bool any_added_ = false;
  bool in_claim_file_handler_ = false;
  // The accessors return these pointers as they stand, so replacement_task(), symtab() and
  // layout() give null until the registry has been given them.
  Task_queue* queue_ = nullptr;
  Task* task_ = nullptr;
  Input_object_list* input_objects_ = nullptr;
  Global_symbol_table* symtab_ = nullptr;
  Path_searcher* searcher_ = nullptr;
  Map_file_writer* map_writer_ = nullptr;
  Output_layout* layout_ = nullptr;
  Task_token* this_blocker_ = nullptr;
  std::string extra_search_path_;
  Lock_handle* lock_ = nullptr;
  // Declared after lock_, whose address it takes. Members are initialized in order of declaration,
  // so lock_ is already null when this is constructed and is not reset afterwards.
  Initialize_lock initialize_lock_{&lock_};
  std::unordered_set<std::string> script_defined_names_;
};

// Queues the replacement phase after the input chain; returns the token the
// middle phase waits for.
Task_token* queue_plugin_tasks(Plugin_registry* registry, Task_queue* queue,
                               Input_object_list* objects, Global_symbol_table* symtab,
                               Path_searcher* searcher, Map_file_writer* map_writer,
                               Task_token* last_input_token);

}  // namespace vantor

#endif
