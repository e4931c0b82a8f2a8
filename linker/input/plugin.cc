// Linker plugins.
#include "plugin.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "cmdline.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "options.h"
#include "parameters.h"
#include "readsyms.h"
#include "layout.h"
#include "script.h"
#include "target.h"
#include "workqueue.h"

namespace vantor {

namespace {

// Callbacks carry no context argument, so each one reaches the linker's state through the global
// parameters. The assert means they may run only once the options hold a registry.
Plugin_registry* registry() {
  Plugin_registry* r = parameters->options().plugin_registry;
  vantor_assert(r != nullptr);
  return r;
}

// A handle is the object's index in the registry's table cast to a pointer, not an address. Index
// 0 therefore becomes a null pointer, so a null handle is the valid handle of the first object and
// must not be treated as "no handle".
const void* handle_of(unsigned index) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(index));
}
// Inverse of handle_of. The cast keeps just the bits that fit in an unsigned and checks nothing;
// object_for_handle does the range check.
unsigned index_of(const void* handle) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

// ---------------------------------------------------------------- callbacks

// While a claim-file handler runs, the input being offered is held by the
// task reading it until the handler returns: a plugin that asks for that
// file's record (and gives it back) takes no second hold, and the bytes of
// its view stay valid for the whole claim.
bool held_by_claim(Plugin_registry* r, Pluginobj* object) {
  // Both tests matter: outside a claim claim_input() may still point at the last file offered, and
  // during a claim a plugin may ask about an object from an earlier file, which does need its own
  // hold.
  return r->in_claim_file_handler() && object->input_file() == r->claim_input();
}

extern "C" {

// The registration calls take no plugin argument: the handler goes to whichever plugin current()
// names. load_all_plugins sets that before each onload call, and the assert catches a registration
// made while no plugin is running.
int register_claim_file(plugin_claim_file_handler handler) {
  Loaded_plugin* p = registry()->current();
  vantor_assert(p != nullptr);
  p->set_claim_file_handler(handler);
  return PLUGIN_STATUS_OK;
}

int register_all_symbols_read(plugin_all_symbols_read_handler handler) {
  Loaded_plugin* p = registry()->current();
  vantor_assert(p != nullptr);
  p->set_all_symbols_read_handler(handler);
  return PLUGIN_STATUS_OK;
}

int register_cleanup(plugin_cleanup_handler handler) {
  Loaded_plugin* p = registry()->current();
  vantor_assert(p != nullptr);
  p->set_cleanup_handler(handler);
  return PLUGIN_STATUS_OK;
}

// The handle argument is ignored; the symbols go to the file of the current claim record. A second
// call within the same claim finds a Pluginobj already in the slot, so make_plugin_object returns
// null and the plugin gets an error.
int add_symbols(void*, int count, const Plugin_symbol* syms) {
  Plugin_registry* r = registry();
  Pluginobj* object = r->make_plugin_object(index_of(r->claim_record().handle));
  if (object == nullptr) return PLUGIN_STATUS_ERROR;
  object->store_symbols(count, syms);
  return PLUGIN_STATUS_OK;
}

// Shared body of the three get_symbols entry points, which differ just in the version they pass.
// The symbol table comes from the registry, where run_all_symbols_read_handlers stores it before
// calling the plugins.
int get_symbols_version(const void* handle, int count, Plugin_symbol* syms, int version) {
  Plugin_registry* r = registry();
  Pluginobj* object = r->plugin_object_for_handle(handle);
  if (object == nullptr) return PLUGIN_STATUS_ERROR;
  return object->get_symbol_resolution_info(r->symtab(), count, syms, version);
}

int get_symbols(const void* handle, int count, Plugin_symbol* syms) {
  return get_symbols_version(handle, count, syms, 1);
}
int get_symbols_v2(const void* handle, int count, Plugin_symbol* syms) {
  return get_symbols_version(handle, count, syms, 2);
}
int get_symbols_v3(const void* handle, int count, Plugin_symbol* syms) {
  return get_symbols_version(handle, count, syms, 3);
}

// The array is allocated with malloc, but the strings in it still belong to the option set, so a
// caller may free the array and not the names.
int get_wrap_symbols(uint64_t* count, const char*** names) {
  const std::unordered_set<std::string>& wrap = parameters->options().wrap();
  *count = wrap.size();
  // With no wrapped symbols the count is 0 and *names is left untouched, so the caller must look
  // at the count first.
  if (wrap.empty()) return PLUGIN_STATUS_OK;
  auto** array = static_cast<const char**>(malloc(wrap.size() * sizeof(const char*)));
  if (array == nullptr) link_out_of_memory();
  size_t i = 0;
  for (const std::string& name : wrap) array[i++] = name.c_str();
  *names = array;
  return PLUGIN_STATUS_OK;
}

// Works from an all-symbols-read handler: add_plugin_input uses the queue, symbol table and object
// list that run_all_symbols_read_handlers stores just before it calls the plugins.
int add_input_file(const char* path) {
  if (path == nullptr) return PLUGIN_STATUS_ERROR;
  registry()->add_plugin_input(path, false);
  return PLUGIN_STATUS_OK;
}

int add_input_library(const char* name) {
  if (name == nullptr) return PLUGIN_STATUS_ERROR;
  registry()->add_plugin_input(name, true);
  return PLUGIN_STATUS_OK;
}

// The path is read when a library is queued, so it affects add_input_library calls made after this
// one, and not plain files.
int set_extra_library_path(const char* path) {
  if (path == nullptr) return PLUGIN_STATUS_ERROR;
  registry()->set_extra_search_path(path);
  return PLUGIN_STATUS_OK;
}

int report_message(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Diagnostics* d = parameters->errors();
  switch (level) {
    case PLUGIN_LEVEL_INFO: d->report_info(format, args); break;
    case PLUGIN_LEVEL_WARNING: d->report_warning(format, args); break;
    case PLUGIN_LEVEL_FATAL: d->report_fatal(format, args);
    default: d->report_error(format, args); break;
  }
  va_end(args);
  return PLUGIN_STATUS_OK;
}

// Needs a Pluginobj behind the handle. During a claim that means add_symbols must have come first;
// before it the slot is empty or holds an ELF object, and the answer is a bad handle.
int get_input_file(const void* handle, Plugin_input_file* file) {
  Plugin_registry* r = registry();
  Pluginobj* object = r->plugin_object_for_handle(handle);
  if (object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
  File_read& f = object->input_file()->file();
  // Outside a claim no reading task holds the file, so the lock is taken on behalf of the task
  // that runs the all-symbols-read handlers. release_input_file drops it for the same task, so the
  // two calls must be paired.
  if (!held_by_claim(r, object)) f.lock(r->replacement_task());
  // The descriptor has to be ensured before descriptor() is read below.
  f.ensure_descriptor();
  file->name = f.filename().c_str();
  file->fd = f.descriptor();
  file->offset = object->offset();
  file->filesize = static_cast<int64_t>(object->filesize());
  file->handle = const_cast<void*>(handle);
  return PLUGIN_STATUS_OK;
}

int release_input_file(const void* handle) {
  Plugin_registry* r = registry();
  Pluginobj* object = r->plugin_object_for_handle(handle);
  if (object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
  // Mirrors the test in get_input_file: a hold that was not taken there during the claim must not
  // be dropped here, or the reading task would lose its own lock.
  if (object->input_file() != nullptr && !held_by_claim(r, object))
    object->input_file()->file().unlock_file(r->replacement_task());
  return PLUGIN_STATUS_OK;
}

int get_view(const void* handle, const void** view) {
  Plugin_registry* r = registry();
  File_read* f;
  uint64_t offset, size;
  // During a claim the range comes from the claim record and the handle is not looked at, so a
  // plugin can view the file before add_symbols has made an object for it.
  if (r->in_claim_file_handler()) {
    f = &r->claim_input()->file();
    offset = static_cast<uint64_t>(r->claim_record().offset);
    size = static_cast<uint64_t>(r->claim_record().filesize);
  } else {
    Pluginobj* object = r->plugin_object_for_handle(handle);
    if (object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
    f = &object->input_file()->file();
    offset = static_cast<uint64_t>(object->offset());
    size = object->filesize();
  }
  // An empty file yields a pointer to this static byte instead of a zero-length view, so a
  // successful call hands back a non-null pointer even for size 0.
  static const unsigned char nothing[1] = {0};
  *view = size == 0 ? nothing : f->view_bytes(offset, 0, static_cast<size_t>(size), false, false);
  return PLUGIN_STATUS_OK;
}

// The ELF object of a section reference during a claim, with a checked index.
int section_object(const Plugin_section_ref& ref, Object** object) {
  Plugin_registry* r = registry();
  // Section queries are confined to the claim, while the reading task holds the file. They also
  // have to come before add_symbols, which replaces the ELF object in the slot with a Pluginobj
  // that elf_object_for_handle rejects.
  if (!r->in_claim_file_handler()) return PLUGIN_STATUS_ERROR;
  *object = r->elf_object_for_handle(ref.handle);
  if (*object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
  // Valid indexes run from 0 to shnum() - 1: with 10 sections, 9 passes and 10 is an error.
  if (ref.shndx >= (*object)->shnum()) return PLUGIN_STATUS_ERROR;
  return PLUGIN_STATUS_OK;
}

int get_input_section_count(const void* handle, unsigned int* count) {
  Plugin_registry* r = registry();
  if (!r->in_claim_file_handler()) return PLUGIN_STATUS_ERROR;
  Object* object = r->elf_object_for_handle(handle);
  if (object == nullptr) return PLUGIN_STATUS_ERROR;
  *count = object->shnum();
  return PLUGIN_STATUS_OK;
}

int get_input_section_type(const Plugin_section_ref ref, unsigned int* type) {
  Object* object;
  int status = section_object(ref, &object);
  if (status == PLUGIN_STATUS_OK) *type = object->do_section_type(ref.shndx);
  return status;
}

int get_input_section_name(const Plugin_section_ref ref, char** name) {
  Object* object;
  int status = section_object(ref, &object);
  if (status == PLUGIN_STATUS_OK) {
    // The name is a local string here, so the plugin gets its own strdup copy, which it releases
    // with free. On a failed status *name is not written.
    std::string n = object->do_section_name(ref.shndx);
    *name = strdup(n.c_str());
    if (*name == nullptr) link_out_of_memory();
  }
  return status;
}

int get_input_section_contents(const Plugin_section_ref ref, const unsigned char** contents,
                               size_t* len) {
  Object* object;
  int status = section_object(ref, &object);
  if (status != PLUGIN_STATUS_OK) return status;
  // The claim's reader must already hold the file, as the bytes are fetched from it without taking
  // a lock here.
  vantor_assert(object->input_file()->file().is_locked());
  uint64_t size = 0;
  *contents = object->section_bytes(ref.shndx, &size, false);
  *len = static_cast<size_t>(size);
  return *contents == nullptr ? PLUGIN_STATUS_ERROR : PLUGIN_STATUS_OK;
}

int get_input_section_alignment(const Plugin_section_ref ref, unsigned int* align) {
  Object* object;
  int status = section_object(ref, &object);
  if (status == PLUGIN_STATUS_OK)
    *align = static_cast<unsigned>(object->do_section_header(ref.shndx).sh_addralign);
  return status;
}

int get_input_section_size(const Plugin_section_ref ref, uint64_t* size) {
  Object* object;
  int status = section_object(ref, &object);
  if (status == PLUGIN_STATUS_OK) *size = object->do_section_size(ref.shndx);
  return status;
}

// Just records the request in the layout; the order itself arrives through update_section_order.
int allow_section_ordering() {
  Output_layout* layout = registry()->layout();
  vantor_assert(layout != nullptr);
  layout->section_ordering_requested = true;
  return PLUGIN_STATUS_OK;
}

int allow_unique_segment_for_sections() {
  Output_layout* layout = registry()->layout();
  vantor_assert(layout != nullptr);
  layout->unique_segments_allowed = true;
  return PLUGIN_STATUS_OK;
}

// The relocatable object of a section reference, for the placement calls.
Relobj* placement_object(const Plugin_section_ref& ref) {
  // Unlike section_object this has no claim check, so placement calls also work after the claim,
  // from an all-symbols-read handler, on ELF inputs still in the table. Shared objects are turned
  // down because their sections are not laid out in the output.
  Object* object = registry()->elf_object_for_handle(ref.handle);
  if (object == nullptr || object->is_dynamic()) return nullptr;
  return object->as_relobj();
}

int update_section_order(const Plugin_section_ref* list, unsigned int count) {
  // The count is tested before the pointer, so an empty list is accepted even when list is null.
  if (count == 0) return PLUGIN_STATUS_OK;
  if (list == nullptr) return PLUGIN_STATUS_ERROR;
  Output_layout* layout = registry()->layout();
  vantor_assert(layout != nullptr);
  for (unsigned i = 0; i < count; ++i) {
    Relobj* object = placement_object(list[i]);
    if (object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
    // Positions start at 1: a list of three sections gets 1, 2 and 3. Each call starts again from
    // 1, and a section listed twice keeps its last position.
    layout->section_order_map[{object, list[i].shndx}] = i + 1;
  }
  return PLUGIN_STATUS_OK;
}

int unique_segment_for_sections(const char* name, uint64_t flags, uint64_t align,
                                const Plugin_section_ref* list, unsigned int count) {
  if (count == 0) return PLUGIN_STATUS_OK;
  if (list == nullptr) return PLUGIN_STATUS_ERROR;
  Output_layout* layout = registry()->layout();
  vantor_assert(layout != nullptr);
  // One request object is shared by the whole list. Each listed section maps to the same pointer,
  // which is what ties them to one segment; two calls with the same name still make two distinct
  // requests.
  auto* request = new Output_layout::Unique_segment_request{name, flags, align};
  for (unsigned i = 0; i < count; ++i) {
    Relobj* object = placement_object(list[i]);
    if (object == nullptr) return PLUGIN_STATUS_BAD_HANDLE;
    layout->section_segment_map[{object, list[i].shndx}] = request;
  }
  return PLUGIN_STATUS_OK;
}

}  // extern "C"

// ---------------------------------------------------------------- tasks

class Plugin_finish : public Task {
 public:
  // Closes the chain of plugin work. run() is empty because the task exists for its tokens: it
  // waits for the last replacement step and holds next_blocker_ in its lock set, so what waits on
  // that token starts after the replacements are in.
  Plugin_finish(Task_token* this_blocker, Task_token* next_blocker)
      : this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  // The waiting task owns the token it waited on. The pointer is null when no plugin added a file,
  // and deleting null does nothing.
  ~Plugin_finish() override { delete this_blocker_; }
  Task_token* pending_blocker() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  void run(Task_queue*) override {}
  std::string task_label() override { return "Plugin_finish"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Runs after the last file added by a plugin has been read and before Plugin_finish, and looks
// again through the libraries kept for rescanning. run_all_symbols_read_handlers queues it only if
// a plugin added input.
class Plugin_rescan : public Task {
 public:
  Plugin_rescan(Task_token* this_blocker, Task_token* next_blocker)
      : this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Plugin_rescan() override { delete this_blocker_; }
  Task_token* pending_blocker() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  void run(Task_queue*) override { registry()->rescan_libraries(this); }
  std::string task_label() override { return "Plugin_rescan"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Starts the replacement phase once the last regular input is read. It waits on this_blocker_,
// calls the plugins' all-symbols-read handlers, and queues the task that ends the phase.
class Plugin_hook : public Task {
 public:
  Plugin_hook(Input_object_list* objects, Global_symbol_table* symtab, Path_searcher* searcher,
              Map_file_writer* map_writer, Task_token* this_blocker, Task_token* next_blocker)
      : objects_(objects),
        symtab_(symtab),
        searcher_(searcher),
        map_writer_(map_writer),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}
  Task_token* pending_blocker() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  // next_blocker_ is deliberately not claimed here. The handlers queue further reading tasks that
  // run after this one, so the token is passed on to Plugin_finish at the end of that chain.
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue* queue) override {
    const char* entry = parameters->entry_symbol();
    if (entry != nullptr) {
      Global_symbol* sym = symtab_->find_symbol(entry, nullptr);
      // The entry symbol counts as used from outside the claimed files. This has to happen before
      // the handlers run, since they ask for resolutions: the mark makes prevail() answer
      // PREVAILING instead of PREVAILING_CLAIMED_ONLY, which would let a plugin drop the symbol.
      if (sym != nullptr) sym->set_seen_in_real_elf();
    }
    Task_token* last = registry()->run_all_symbols_read_handlers(queue, this, objects_, symtab_,
                                                                 searcher_, map_writer_);
    // last is the token of the final replacement step, or null if no input was added, in which
    // case the finish task has nothing to wait for.
    queue->add_priority_task(new Plugin_finish(last, next_blocker_));
  }
  std::string task_label() override { return "Plugin_hook"; }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Path_searcher* searcher_;
  Map_file_writer* map_writer_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

}  // namespace

// ---------------------------------------------------------------- loading

std::vector<Plugin_transfer_entry> Loaded_plugin::build_transfer_vector(
    const std::vector<std::string>& options) {
  const General_options& o = parameters->options();
  // There are 29 fixed entries plus the end marker, and one entry per option. With 2 options the
  // vector has 32 slots, i is 31 at the assert, and the end marker fills slot 31. A new entry
  // needs both 30 here and 29 in the assert raised by one.
  std::vector<Plugin_transfer_entry> tv(options.size() + 30);
  size_t i = 0;
  auto fn = [&](int tag, auto f) {
    tv[i].tag = tag;
    // The union's pointer member carries every callback, whatever its signature; the tag tells the
    // plugin which function type to cast it back to.
    tv[i].u.ptr = reinterpret_cast<void*>(f);
    ++i;
  };
  auto val = [&](int tag, int v) {
    tv[i].tag = tag;
    tv[i].u.val = v;
    ++i;
  };
  // The message callback goes first, so a plugin that walks the vector in order can already report
  // problems with later entries.
  fn(PLUGIN_TAG_MESSAGE, &report_message);
  val(PLUGIN_TAG_API_VERSION, 1);
  val(PLUGIN_TAG_LINKER_VERSION, linker_version_number());
  // The order of the tests decides when several options are set: relocatable wins over shared, and
  // shared over PIE.
  val(PLUGIN_TAG_OUTPUT_KIND, o.relocatable() ? PLUGIN_OUTPUT_RELOCATABLE
                              : o.shared()    ? PLUGIN_OUTPUT_SHARED
                              : o.pie()       ? PLUGIN_OUTPUT_PIE
                                              : PLUGIN_OUTPUT_EXECUTABLE);
  tv[i].tag = PLUGIN_TAG_OUTPUT_NAME;
  tv[i++].u.string = o.output();
  for (const std::string& option : options) {
    tv[i].tag = PLUGIN_TAG_OPTION;
    // Points into the caller's option strings without copying. load() passes the member options_,
    // so the pointers outlive the vector as long as that list is not changed.
    tv[i++].u.string = option.c_str();
  }
  fn(PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK, &register_claim_file);
  fn(PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK, &register_all_symbols_read);
  fn(PLUGIN_TAG_REGISTER_CLEANUP_HOOK, &register_cleanup);
  fn(PLUGIN_TAG_ADD_SYMBOLS, &add_symbols);
  fn(PLUGIN_TAG_GET_INPUT_FILE, &get_input_file);
  fn(PLUGIN_TAG_GET_VIEW, &get_view);
  fn(PLUGIN_TAG_RELEASE_INPUT_FILE, &release_input_file);
  fn(PLUGIN_TAG_GET_SYMBOLS, &get_symbols);
  fn(PLUGIN_TAG_GET_SYMBOLS_V2, &get_symbols_v2);
  fn(PLUGIN_TAG_GET_SYMBOLS_V3, &get_symbols_v3);
  fn(PLUGIN_TAG_ADD_INPUT_FILE, &add_input_file);
  fn(PLUGIN_TAG_ADD_INPUT_LIBRARY, &add_input_library);
  fn(PLUGIN_TAG_SET_EXTRA_LIBRARY_PATH, &set_extra_library_path);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_COUNT, &get_input_section_count);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_TYPE, &get_input_section_type);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_NAME, &get_input_section_name);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_CONTENTS, &get_input_section_contents);
  fn(PLUGIN_TAG_UPDATE_SECTION_ORDER, &update_section_order);
  fn(PLUGIN_TAG_ALLOW_SECTION_ORDERING, &allow_section_ordering);
  fn(PLUGIN_TAG_ALLOW_UNIQUE_SEGMENT_FOR_SECTIONS, &allow_unique_segment_for_sections);
  fn(PLUGIN_TAG_UNIQUE_SEGMENT_FOR_SECTIONS, &unique_segment_for_sections);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_ALIGNMENT, &get_input_section_alignment);
  fn(PLUGIN_TAG_GET_INPUT_SECTION_SIZE, &get_input_section_size);
  fn(PLUGIN_TAG_GET_WRAP_SYMBOLS, &get_wrap_symbols);
  vantor_assert(i == options.size() + 29);
  val(PLUGIN_TAG_END, 0);
  return tv;
}

bool Loaded_plugin::load() {
  // RTLD_NOW resolves the library's undefined functions at load time, so a plugin with missing
  // symbols fails here with a message rather than in the middle of the link.
  handle_ = dlopen(filename_.c_str(), RTLD_NOW);
  if (handle_ == nullptr) {
    link_error(_("%s: could not load plugin library: %s"), filename_.c_str(), dlerror());
    return false;
  }
  void* entry = dlsym(handle_, "onload");
  if (entry == nullptr) {
    link_error(_("%s: could not find onload entry point"), filename_.c_str());
    return false;
  }
  std::vector<Plugin_transfer_entry> tv = build_transfer_vector(options_);
  // The vector is a local that dies when load() returns, so a plugin has to copy the callbacks it
  // wants to keep during onload.
  reinterpret_cast<plugin_onload>(entry)(tv.data());
  return true;
}

void Plugin_registry::load_all_plugins(Output_layout* layout) {
  layout_ = layout;
  for (Loaded_plugin& p : plugins_) {
    // Must be set before load(), because onload calls the registration callbacks, which assert on
    // current(). It is cleared after the loop so that a stray registration is caught.
    current_ = &p;
    p.load();
  }
  current_ = nullptr;
}

void Plugin_registry::run_cleanup_handlers() {
  // Comes before the handlers, so that pooled descriptors are not still open on added files that a
  // handler may want to remove.
  if (any_added_) descriptor_pool.close_all();
  for (Loaded_plugin& p : plugins_) {
    current_ = &p;
    if (p.cleanup_handler() != nullptr && !p.cleanup_done()) {
      // Marked before the call, not after, so that a cleanup handler that leads back into this
      // method is not run a second time.
      p.set_cleanup_done();
      p.cleanup_handler()();
    }
  }
  current_ = nullptr;
}

// ---------------------------------------------------------------- claiming

Object* Plugin_registry::object_for_handle(const void* handle) const {
  unsigned i = index_of(handle);
  // The single bounds check for handles coming from plugins; the two typed lookups below rest on
  // it and likewise give null for an unknown index.
  return i < objects_.size() ? objects_[i] : nullptr;
}

Object* Plugin_registry::elf_object_for_handle(const void* handle) const {
  Object* o = object_for_handle(handle);
  // A slot holds either an ELF object or a Pluginobj. This lookup and plugin_object_for_handle
  // split the table between them, so for a given handle at most one returns an object.
  return o != nullptr && o->as_pluginobj() == nullptr ? o : nullptr;
}

Pluginobj* Plugin_registry::plugin_object_for_handle(const void* handle) const {
  Object* o = object_for_handle(handle);
  return o != nullptr ? o->as_pluginobj() : nullptr;
}

// Offers one input to the plugins in load order and returns the Pluginobj that stands for it, or
// null if none claims it. The first claim ends the loop, so later plugins don't see the file.
Object* Plugin_registry::claim_file(Input_file* input, int64_t offset, uint64_t filesize,
                                    Object* elf_object) {
  // ensure_lock has to succeed before lock_ is dereferenced. The lock is then held across the
  // handlers, because the claim record, claim_input_, current_ and the next table index are shared
  // and describe one file at a time.
  bool have_lock = initialize_lock_.ensure_lock();
  vantor_assert(have_lock);
  Lock_guard hold(*lock_);
  // Files the plugins add as replacements are never offered back to them; they are read as
  // ordinary inputs.
  if (in_replacement_phase_) return nullptr;
  // The index the new object will get. Without an ELF object nothing is stored yet, so an
  // unclaimed file uses up no index and the next offer gets the same handle.
  unsigned handle = static_cast<unsigned>(objects_.size());
  claim_input_ = input;
  File_read& file = input->file();
  file.ensure_descriptor();
  claim_record_.name = file.filename().c_str();
  claim_record_.fd = file.descriptor();
  claim_record_.offset = offset;
  claim_record_.filesize = static_cast<int64_t>(filesize);
  claim_record_.handle = const_cast<void*>(handle_of(handle));
  // Stored before the handlers run so section queries can find it. If nobody claims the file it
  // stays in the table, which keeps its handle usable for the placement calls.
  if (elf_object != nullptr) objects_.push_back(elf_object);
  in_claim_file_handler_ = true;
  for (Loaded_plugin& p : plugins_) {
    if (p.claim_file_handler() == nullptr) continue;
    current_ = &p;
    int claimed = 0;
    p.claim_file_handler()(&claim_record_, &claimed);
    if (claimed != 0) {
      any_claimed_ = true;
      in_claim_file_handler_ = false;
      current_ = nullptr;
      // If the plugin called add_symbols, the object already sits in the slot. A plugin may also
      // claim a file without giving symbols, and then an object is made here.
      if (handle < objects_.size() && objects_[handle]->as_pluginobj() != nullptr)
        return objects_[handle]->as_pluginobj();
      return make_plugin_object(handle);
    }
  }
  in_claim_file_handler_ = false;
  current_ = nullptr;
  return nullptr;
}

Pluginobj* Plugin_registry::make_plugin_object(unsigned handle) {
  // Accepts two cases: the handle is the next free index, or it names a slot holding an ELF
  // object. An index beyond the end, or a slot that already has a Pluginobj, gives null.
  if (handle != objects_.size() &&
      (handle > objects_.size() || objects_[handle]->as_pluginobj() != nullptr))
    return nullptr;
  // The target must be settled before it is read below, as a claimed file can come before any ELF
  // input that would determine it.
  parameters_force_valid_target();
  const Target& target = parameters->target();
  const std::string& name = claim_input_->file().filename();
  int64_t offset = claim_record_.offset;
  uint64_t size = static_cast<uint64_t>(claim_record_.filesize);
  Pluginobj* object;
  // Packs word size and byte order into 0 to 3: 64-bit adds 2 and big-endian adds 1, so a 64-bit
  // little-endian target selects case 2.
  switch ((target.get_size() == 64 ? 2 : 0) + (target.is_big_endian() ? 1 : 0)) {
    case 0: object = new Sized_pluginobj<32, false>(name, claim_input_, offset, size); break;
    case 1: object = new Sized_pluginobj<32, true>(name, claim_input_, offset, size); break;
    case 2: object = new Sized_pluginobj<64, false>(name, claim_input_, offset, size); break;
    default: object = new Sized_pluginobj<64, true>(name, claim_input_, offset, size); break;
  }
  // The offered ELF object stays with its caller, which deletes it.
  if (handle != objects_.size()) objects_.pop_back();
  // After the pop the new object lands at the same index, so the handle the plugin holds stays
  // valid. This relies on the offered ELF object being the last entry, which the lock in
  // claim_file ensures.
  objects_.push_back(object);
  return object;
}

void Plugin_registry::finish_deferred_layouts() {
  for (Relobj* object : deferred_layout_objects_) {
    // No task is at hand here, yet lock and unlock_file take an owner. An all-ones pointer serves
    // as a non-null marker that is passed to both and must not be dereferenced.
    Task* none = reinterpret_cast<Task*>(~uintptr_t{0});
    Input_file* input = object->input_file();
    if (input != nullptr) input->file().lock(none);
    object->do_layout_deferred_sections(layout_);
    if (input != nullptr) input->file().unlock_file(none);
  }
}

// Takes ownership of the archive. It is kept only when some file has been claimed and the
// replacement phase has not begun, since only then can replacement code bring new references to
// it; otherwise it is deleted, and the caller must not use it again.
void Plugin_registry::keep_archive_for_rescan(Archive* archive) {
  if (any_claimed_ && !in_replacement_phase_)
    rescannable_.push_back(Rescannable{true, archive, nullptr});
  else
    delete archive;
}

// Same ownership rule as for a single archive, but the group stays one entry so that it is
// rescanned as a unit.
void Plugin_registry::keep_group_for_rescan(Group_archive_list* group) {
  if (any_claimed_ && !in_replacement_phase_)
    rescannable_.push_back(Rescannable{false, nullptr, group});
  else
    delete group;
}

// ---------------------------------------------------------------- replacement

Task_token* Plugin_registry::run_all_symbols_read_handlers(Task_queue* queue, Task* task,
                                                           Input_object_list* objects,
                                                           Global_symbol_table* symtab,
                                                           Path_searcher* searcher,
                                                           Map_file_writer* map_writer) {
  // Set before any handler runs: from here on claim_file declines files, and archives are no
  // longer kept for rescanning.
  in_replacement_phase_ = true;
  queue_ = queue;
  task_ = task;
  input_objects_ = objects;
  symtab_ = symtab;
  searcher_ = searcher;
  map_writer_ = map_writer;
  // Head of a chain of tokens that add_plugin_input extends. If the handlers add A and B, A waits
  // on nothing and blocks t1, B waits on t1 and blocks t2, the rescan waits on t2 and blocks t3,
  // and t3 is returned.
  this_blocker_ = nullptr;
  // What the scripts use counts as referenced, and what they define as
  // the link's own, when the plugins' replacement objects come in.
  if (layout_ != nullptr && layout_->script_settings() != nullptr) {
    layout_->script_settings()->flag_assignment_symbol_uses(symtab);
    layout_->script_settings()->collect_assigned_names(&script_defined_names_);
  }
  for (Loaded_plugin& p : plugins_) {
    if (p.all_symbols_read_handler() == nullptr) continue;
    current_ = &p;
    p.all_symbols_read_handler()();
  }
  current_ = nullptr;
  if (any_added_) {
    auto* token = new Task_token(true);
    token->add_blocker();
    // The rescan takes over the last reader's token, so it sees the undefined symbols of all the
    // added files, and its own token becomes the one to wait for.
    queue->add_task(new Plugin_rescan(this_blocker_, token));
    this_blocker_ = token;
  }
  // Null when the handlers added nothing.
  return this_blocker_;
}

// Queues the reading of one added input. Chaining each reader to the one before makes the files
// enter the link in the order the plugin added them, which matters for symbol resolution.
void Plugin_registry::add_plugin_input(const char* path, bool is_library) {
  auto* item = new Input_item;
  item->is_file = true;
  item->spec.name = path;
  item->spec.kind = is_library ? INPUT_LIBRARY : INPUT_FILE;
  if (is_library) item->spec.extra_search_path = extra_search_path_;
  item->spec.position = parameters->options().current_position_options();
  auto* token = new Task_token(true);
  // The token starts out blocked, so whatever waits on it holds until this reader is done.
  token->add_blocker();
  if (parameters->is_incremental())
    link_error(_("input files added by plug-ins in --incremental mode not supported yet"));
  queue_->add_priority_task(new Read_symbols(input_objects_, symtab_, layout_, searcher_, 0,
                                             map_writer_, item, nullptr, nullptr, this_blocker_,
                                             token));
  this_blocker_ = token;
  any_added_ = true;
}

// The index must not be below the position rescan_libraries has reached: slots it has passed hold
// a null archive. A group counts as defining the symbol if any of its archives does.
bool Plugin_registry::library_defines_symbol(size_t i, const Global_symbol* symbol) const {
  const Rescannable& r = rescannable_[i];
  if (r.is_archive) return r.archive->map_names_symbol(symbol);
  for (Archive* a : r.group->archives())
    if (a->map_names_symbol(symbol)) return true;
  return false;
}

// Goes forward through the kept libraries, each time picking the earliest one that defines a
// symbol still undefined. It never turns back, so libraries keep the usual left-to-right meaning
// of the command line.
void Plugin_registry::rescan_libraries(Task* task) {
  size_t pos = 0;
  for (;;) {
    if (undefined_symbols_.empty()) return;
    size_t n = rescannable_.size();
    if (pos >= n) {
      undefined_symbols_.clear();
      return;
    }
    std::vector<Global_symbol*> pending;
    // Swapping empties the member list, so symbols still undefined can be put back in it below
    // while the old list is walked, and those resolved in the meantime fall out.
    pending.swap(undefined_symbols_);
    size_t min = n;
    for (Global_symbol* s : pending) {
      if (!s->is_undefined()) continue;
      undefined_symbols_.push_back(s);
      // The bound is min, not n: a symbol can only move the choice to an earlier library. If the
      // first symbol is found in library 4, the next one is looked up in pos to 3 only.
      for (size_t j = pos; j < min; ++j)
        if (library_defines_symbol(j, s)) {
          min = j;
          break;
        }
    }
    // No remaining library defines any of the symbols, so another round could not change anything.
    if (min == n) return;
    Rescannable& r = rescannable_[min];
    auto scan = [&](Archive* a) {
      File_read& file = a->input_file()->file();
      file.lock(task);
      a->add_symbols(symtab_, layout_, input_objects_, map_writer_);
      file.unlock_file(task);
    };
    if (r.is_archive) {
      scan(r.archive);
    } else {
      unsigned before;
      // Archives in a group may refer to each other, so the whole group is scanned until a full
      // pass leaves the count of new undefined symbols unchanged.
      do {
        before = symtab_->new_undefined_count();
        for (Archive* a : r.group->archives()) scan(a);
      } while (symtab_->new_undefined_count() != before);
    }
    // Frees the chosen library and the skipped ones before it. With pos 0 and min 2, slots 0 to 2
    // are freed and the next round starts at 3. Clearing the slots keeps the indexes of later
    // entries and leaves no dangling pointers.
    for (size_t j = pos; j <= min; ++j) {
      delete rescannable_[j].archive;
      delete rescannable_[j].group;
      rescannable_[j] = Rescannable{true, nullptr, nullptr};
    }
    pos = min + 1;
  }
}

// Inserts the plugin phase between the last input and whatever follows. The caller makes its next
// tasks wait on the returned token, which is blocked from the start and passed through the hook to
// Plugin_finish.
Task_token* queue_plugin_tasks(Plugin_registry*, Task_queue* queue, Input_object_list* objects,
                               Global_symbol_table* symtab, Path_searcher* searcher,
                               Map_file_writer* map_writer, Task_token* last_input_token) {
  auto* next = new Task_token(true);
  next->add_blocker();
  queue->add_task(new Plugin_hook(objects, symtab, searcher, map_writer, last_input_token, next));
  return next;
}

// ---------------------------------------------------------------- Pluginobj

bool Pluginobj::keep_comdat_group(const std::string& key, Output_layout* layout) {
  // The layout is asked once per key and the answer is remembered for this object. Several symbols
  // can share a key, and a second registration would meet the group this object had already
  // entered.
  auto ins = comdat_.emplace(key, false);
  if (ins.second) ins.first->second = layout->register_kept_section(key, nullptr, 0, true, true,
                                                                     nullptr);
  return ins.first->second;
}

// Turns each plugin symbol into a synthetic ELF symbol and enters it in the global table. symbols_
// stays parallel to syms_, which get_symbol_resolution_info relies on; a negative count gives an
// empty list.
void Pluginobj::do_add_symbols(Global_symbol_table* symtab, Read_symbols_result*,
                               Output_layout* layout) {
  symbols_.assign(static_cast<size_t>(nsyms_ < 0 ? 0 : nsyms_), nullptr);
  for (int i = 0; i < nsyms_; ++i) {
    const Plugin_symbol& ps = syms_[i];
    const char* name = ps.name != nullptr && ps.name[0] != '\0' ? ps.name : nullptr;
    const char* version = ps.version != nullptr && ps.version[0] != '\0' ? ps.version : nullptr;
    elf::Sym sym{};
    unsigned bind = ps.def == PLUGIN_SYMBOL_WEAK_DEF || ps.def == PLUGIN_SYMBOL_WEAK_UNDEF
                        ? elf::STB_WEAK
                        : elf::STB_GLOBAL;
    // ELF keeps the binding in the high four bits and the type in the low four: a weak symbol (2)
    // without a type (0) becomes 0x20.
    sym.st_info = static_cast<unsigned char>(bind << 4 | elf::STT_NOTYPE);
    // A claimed file has no ELF sections to point to, so definitions are entered as absolute.
    // Kinds other than definition, weak definition and common become undefined.
    sym.st_shndx = ps.def == PLUGIN_SYMBOL_DEF || ps.def == PLUGIN_SYMBOL_WEAK_DEF ? elf::SHN_ABS
                   : ps.def == PLUGIN_SYMBOL_COMMON                                 ? elf::SHN_COMMON
                                                                                   : elf::SHN_UNDEF;
    sym.st_other = ps.visibility == PLUGIN_VISIBILITY_PROTECTED ? elf::STV_PROTECTED
                   : ps.visibility == PLUGIN_VISIBILITY_INTERNAL ? elf::STV_INTERNAL
                   : ps.visibility == PLUGIN_VISIBILITY_HIDDEN   ? elf::STV_HIDDEN
                                                                 : elf::STV_DEFAULT;
    // If another input already supplied the comdat group, this copy becomes a reference, so the
    // name resolves to the kept definition instead of clashing with it.
    if (ps.comdat_key != nullptr && ps.comdat_key[0] != '\0' &&
        !keep_comdat_group(ps.comdat_key, layout))
      sym.st_shndx = elf::SHN_UNDEF;
    symbols_[static_cast<size_t>(i)] = symtab->add_plugin_symbol(this, name, version, sym);
  }
}

// Decides whether an archive member is needed: one definition or common that the link wants is
// enough. References are skipped because they never pull a member in, and without a match the
// answer is "unknown" rather than a refusal.
Member_inclusion Pluginobj::do_should_include_member(Global_symbol_table* symtab,
                                                     Output_layout* layout,
                                                     Read_symbols_result*, std::string* why) {
  std::string scratch;
  for (int i = 0; i < nsyms_; ++i) {
    const Plugin_symbol& ps = syms_[i];
    if (ps.def == PLUGIN_SYMBOL_UNDEF || ps.def == PLUGIN_SYMBOL_WEAK_UNDEF || ps.name == nullptr)
      continue;
    Global_symbol* found = nullptr;
    if (Library_base::inclusion_for_symbol(symtab, layout, ps.name, &found, why, &scratch) ==
        SHOULD_INCLUDE)
      return SHOULD_INCLUDE;
  }
  return SHOULD_INCLUDE_UNKNOWN;
}

void Pluginobj::do_for_all_global_symbols(Read_symbols_result*, Symbol_visitor_base* v) {
  for (int i = 0; i < nsyms_; ++i)
    if (syms_[i].def != PLUGIN_SYMBOL_UNDEF && syms_[i].name != nullptr) v->visit(syms_[i].name);
}

// Fills in syms[i].resolution for the first n symbols. The kind is read from the caller's
// syms[i].def, so the plugin must pass the array with that field set and in the order it gave to
// add_symbols.
int Pluginobj::get_symbol_resolution_info(Global_symbol_table* symtab, int n,
                                          Plugin_symbol* syms, int version) const {
  // Version 1 callers don't get the exportable answer; for them it is folded into plain
  // PREVAILING.
  int prevailing = version < 2 ? PLUGIN_RES_PREVAILING : PLUGIN_RES_PREVAILING_EXPORTABLE;
  if (n > nsyms_) return PLUGIN_STATUS_NO_SYMBOLS;
  // An empty list means no symbols of this object were entered, as do_add_symbols fills it. The
  // definitions are then not needed, and version 3 also reports this through the status.
  if (symbols_.empty()) {
    for (int i = 0; i < n; ++i) syms[i].resolution = PLUGIN_RES_PREEMPTED_BY_REGULAR;
    return version == 3 ? PLUGIN_STATUS_NO_SYMBOLS : PLUGIN_STATUS_OK;
  }
  vantor_assert(symbols_.size() >= static_cast<size_t>(n));
  const General_options& options = parameters->options();
  const std::unordered_set<std::string>& script_names = registry()->script_defined_names();
  for (int i = 0; i < n; ++i) {
    Global_symbol* s = symbols_[static_cast<size_t>(i)];
    int res;
    if (s == nullptr) {
      syms[i].resolution = PLUGIN_RES_UNDEFINED;
      continue;
    }
    // A symbol may have been merged into another since it was added, so the stored pointer is
    // followed to the one that now holds the resolution.
    s = symtab->resolve_forwards(s);
    // Grades a symbol this object won by who else can see it. Use by a real ELF file, relocatable
    // output or an undefined-symbol option gives PREVAILING; visibility to shared objects gives
    // the exportable form; otherwise only claimed files use it and the plugin is free to localize
    // it.
    auto prevail = [&]() {
      if (s->seen_in_real_elf() || options.relocatable() || options.undefined().count(s->name()) != 0)
        return static_cast<int>(PLUGIN_RES_PREVAILING);
      if (s->seen_in_shared()) return prevailing;
      if ((options.export_dynamic() || options.shared()) &&
          (s->visibility() == elf::STV_DEFAULT || s->visibility() == elf::STV_PROTECTED) &&
          !s->is_forced_local())
        return prevailing;
      return static_cast<int>(PLUGIN_RES_PREVAILING_CLAIMED_ONLY);
    };
    int kind = syms[i].def;
    bool from_object = s->origin() == ORIGIN_OBJECT;
    Object* owner = from_object ? s->object() : nullptr;
    // Tested first, because a name assigned by the linker script takes its value from there even
    // if this object's definition is in the table.
    if (script_names.count(s->name()) != 0) {
      res = PLUGIN_RES_PREEMPTED_BY_REGULAR;
    } else if (s->is_undefined()) {
      res = PLUGIN_RES_UNDEFINED;
    } else if (kind == PLUGIN_SYMBOL_UNDEF || kind == PLUGIN_SYMBOL_WEAK_UNDEF ||
               kind == PLUGIN_SYMBOL_COMMON) {
      // For references and commons the answer says who supplies the definition. A symbol that
      // doesn't come from an object, such as one the linker defines itself, counts as regular;
      // owner is null in that case, so this test must precede those that use it.
      if (!from_object) res = PLUGIN_RES_RESOLVED_BY_REGULAR;
      else if (owner == this) res = prevail();
      else if (owner->as_pluginobj() != nullptr) res = PLUGIN_RES_RESOLVED_BY_CLAIMED;
      else if (owner->is_dynamic()) res = PLUGIN_RES_RESOLVED_BY_SHARED;
      else res = PLUGIN_RES_RESOLVED_BY_REGULAR;
    } else {
      // For definitions the answer says whether this copy survives. The losing side distinguishes
      // only claimed from other owners, so a shared object's definition is reported as regular
      // too.
      if (!from_object) res = PLUGIN_RES_PREEMPTED_BY_REGULAR;
      else if (owner == this) res = prevail();
      else if (owner->as_pluginobj() != nullptr) res = PLUGIN_RES_PREEMPTED_BY_CLAIMED;
      else res = PLUGIN_RES_PREEMPTED_BY_REGULAR;
    }
    syms[i].resolution = res;
  }
  return PLUGIN_STATUS_OK;
}

}  // namespace vantor
