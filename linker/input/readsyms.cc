// The symbol-reading tasks.
#include "readsyms.h"

#include <algorithm>
#include <cstring>

#include "cmdline.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "incremental.h"
#include "incremental_base.h"
#include "incremental_objects.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "workqueue.h"

namespace vantor {

namespace {

// Turns the list of inputs into tasks that open each file, find out what it is, lay it out and add
// its symbols. Files may be read in parallel, but a chain of Task_token blockers, each released
// when the step before it is done, keeps the adding in input order. Read_symbols identifies a file
// and passes its place in the chain to an adding or script task; groups and libraries expand into
// chains of their own. With threads, symbols of ordinary objects may be added behind the layout in
// a second chain kept in symbols_behind. Steps that need every earlier symbol wait for the first
// chain, then for that one.
std::string item_prefix(const Input_file_spec& spec) {
  if (spec.kind == INPUT_LIBRARY) return "-l";
  if (spec.kind == INPUT_EXACT_LIBRARY) return "-l:";
  return "";
}

// The token starts with one blocker, so a task that waits for it cannot run until the task that
// claims it has ended. The waiting task owns it and deletes it in its destructor.
Task_token* new_blocker() {
  auto* t = new Task_token(true);
  t->add_blocker();
  return t;
}

// The symbols added behind the layout: `pending` counts their tasks not
// yet finished, `last` is the token the latest of them releases.  Tokens
// change only under the queue's lock; `last` only in the input chain.
struct Symbols_behind {
  // Starts without a blocker, so symbols_being_added() returns null until Add_symbols::run
  // registers the first task behind the layout.
  Task_token pending{true};
  // Null until the first such task is made, which therefore has nothing to wait for in this second
  // chain.
  Task_token* last = nullptr;
};
// Never destroyed: a fatal error may end the link with tasks still queued.
Symbols_behind* const symbols_behind = new Symbols_behind;

// With threads, an object read well ahead of the input chain has the rest
// of its file mapped in by the reading thread, which has time to spare:
// the two passes that take the objects one after the other (the layout
// and the symbols behind it), which every other thread of the first phase
// waits behind, then take no page fault on the file, nor does its
// relocation.  Where the chain is close behind, the readers are what it
// waits for, and the file is left to fault in as it is read.
bool read_well_ahead(const Output_layout* layout, uint32_t serial) {
  // Worked out once, on the first call. With 4 processors the larger value is 8 and the margin 16:
  // if serial 10 was the last laid out, serial 27 counts as well ahead and 26 does not. With 32
  // processors the margin is 64.
  static const uint32_t margin = 2 * static_cast<uint32_t>(std::max(processor_count(), 8));
  return serial > layout->input_serial_laid_out() + margin;
}

// Whether the object's symbols may be added after its layout, beside the
// layout of the next objects: with threads, for an ordinary relocatable
// object whose layout does not look at the symbol table.  (With
// --gc-sections the layout and the symbols both queue roots of the
// collection, which the tracker takes under its lock; the rest of what the
// first of the two layout passes records is the object's own.)
bool may_add_symbols_behind(Object* object, const Read_symbols_result* rd,
                            const Output_layout* layout) {
  const General_options& options = parameters->options();
  // A false answer costs only parallelism: Add_symbols::run then adds the symbols itself, straight
  // after the layout.
  if (!options.threads() || options.relocatable() || options.plugin_registry != nullptr ||
      layout->unique_segments_allowed)
    return false;
  if (object->as_relobj() == nullptr || object->is_dynamic() ||
      object->as_pluginobj() != nullptr)
    return false;
  // Add_symbols_behind uses input_file() without testing it, so an object that has none must be
  // turned away here.
  if (object->input_file() == nullptr || object->input_file()->symbols_only()) return false;
  if (rd->section_headers == nullptr) return false;
  // A warning section's text is kept under its symbol's name while the
  // section is laid out.
  static constexpr char warning[] = ".zov.warning.";
  // Searches the raw bytes of the name table instead of going section by section. Dropping the
  // terminating NUL from the pattern lets it match a name that goes on after the prefix. A match
  // anywhere, even inside a longer name, picks the plain path.
  if (rd->section_names != nullptr &&
      memmem(rd->section_names->data(), rd->section_names_size, warning,
             sizeof warning - 1) != nullptr)
    return false;
  return true;
}

// Adds one object's symbols after its layout, once the objects before it
// have added theirs.
class Add_symbols_behind : public Task {
 public:
  Add_symbols_behind(Global_symbol_table* symtab, Output_layout* layout, Object* object,
                     Read_symbols_result* result, Task_token* this_blocker,
                     Task_token* next_blocker)
      : symtab_(symtab),
        layout_(layout),
        object_(object),
        result_(result),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}
  // result_ is null after a run, so the delete matters for a task destroyed without having run.
  // next_blocker_ is left alone, since it belongs to the next task of this chain or is still
  // symbols_behind->last.
  ~Add_symbols_behind() override {
    delete this_blocker_;
    delete result_;
  }
  Task_token* pending_blocker() override {
    if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
    // The layout task holds the file until it ends; the views it left are
    // released here.
    Task_token* file = object_->input_file()->file().token();
    return file->holder() != nullptr ? file : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override {
    // The end of the task releases both tokens: the first lets the next object's symbols be added,
    // the second takes back the count that Add_symbols::run registered. Without the second, the
    // steps that wait for all symbols would never start.
    locks->add(next_blocker_);
    locks->add(&symbols_behind->pending);
    locks->add(object_->input_file()->file().token());
  }
  void run(Task_queue*) override {
    // The symbols are added first because the decompressed sections, the result and the file's
    // views are all given up right after.
    object_->do_add_symbols(symtab_, result_, layout_);
    object_->release_decompressed_sections();
    delete result_;
    result_ = nullptr;
    object_->input_file()->file().release();
  }
  std::string task_label() override { return "Add_symbols_behind " + object_->name(); }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object* object_;
  Read_symbols_result* result_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Passes the end of the input chain on once every symbol is added.
class Wait_for_symbols : public Unblock_token {
 public:
  using Unblock_token::Unblock_token;
  // The chain's own blocker has to be tested first. Until the last layout has run, another object
  // may still register on the pending token, so finding that token free would prove nothing.
  Task_token* pending_blocker() override {
    if (Task_token* t = Unblock_token::pending_blocker()) return t;
    return symbols_being_added();
  }
  std::string task_label() override { return "Wait_for_symbols"; }
};

// A step of an update's first phase for an input taken from the base: in
// the input chain, after the symbols before it are added.
class Unchanged_input_task : public Task {
 public:
  Unchanged_input_task(Input_object_list* objects, const Input_item* item,
                       Task_token* this_blocker, Task_token* next_blocker)
      : objects_(objects), item_(item), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Unchanged_input_task() override { delete this_blocker_; }
  // A null this_blocker_ marks the first step of the chain. The chain is tested before the pending
  // symbols because earlier layouts may still add to those.
  Task_token* pending_blocker() override {
    if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
    return symbols_being_added();
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }

 protected:
  // The tasks that call this cannot do their work without a log, so its absence is an internal
  // error here, whereas Add_symbols::run just skips its record.
  Incremental_input_log* log() const {
    Incremental_input_log* log = objects_->incremental_log();
    if (log == nullptr) report_internal_error(__FILE__, __LINE__, "run");
    return log;
  }
  Input_object_list* objects_;
  const Input_item* item_;

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// An unchanged archive of an update, after the members the base included:
// the members the base left out that the symbols undefined so far ask
// for, read from the archive as in a full link, then its record in the
// new incremental log, with the symbols of its map whose members are
// still left out.
class Check_library : public Unchanged_input_task {
 public:
  Check_library(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
                Path_searcher* searcher, Map_file_writer* map_writer, const Input_item* item,
                Incremental_library* library, Task_token* this_blocker, Task_token* next_blocker)
      : Unchanged_input_task(objects, item, this_blocker, next_blocker),
        symtab_(symtab),
        layout_(layout),
        searcher_(searcher),
        map_writer_(map_writer),
        library_(library) {}
  void run(Task_queue*) override {
    Incremental_input_log* log = this->log();
    if (library_ == nullptr) report_internal_error(__FILE__, __LINE__, "run");
    // Must come before asks_for_members(), which goes through the list of unused symbols.
    library_->load_unused_symbols();
    // Adding one of the archive's members may already have opened the record, as Add_symbols::run
    // sets the same flag. If the base included no member, the record is opened here, so that the
    // end below has a beginning.
    if (!library_->reported()) {
      library_->set_reported();
      log->report_archive_begin(library_, item_->spec.serial, item_->script_entry);
    }
    if (asks_for_members()) include_members();
    log->report_archive_end(library_);
  }
  std::string task_label() override { return "Check_library " + library_->do_library_filename(); }

 private:
  // Stops at the first name that calls for a member: the answer only decides whether to open the
  // archive at all. include_needed_members() then makes the full choice.
  bool asks_for_members() {
    std::string why, scratch;
    for (const std::string& name : library_->unused_symbols()) {
      Global_symbol* symbol = nullptr;
      if (Library_base::inclusion_for_symbol(symtab_, layout_, name.c_str(), &symbol, &why,
                                             &scratch) == SHOULD_INCLUDE)
        return true;
    }
    return false;
  }
  // The members join the archive's record as the base's do.
  void include_members() {
    auto* input = new Input_file(library_->do_library_filename().c_str());
    int dirindex = 0;
    // A successful open leaves the file locked by this task, so both ways out further down call
    // unlock_file(). After a failed open there is only the Input_file to delete.
    if (!input->open(searcher_, this, &dirindex)) {
      delete input;
      return;
    }
    File_read& file = input->file();
    const unsigned char* bytes = nullptr;
    uint64_t count = 0;
    probe_elf_header(input, 0, &bytes, &count);
    // The length is tested first, so that memcmp does not read past the header bytes of a file
    // shorter than the eight-byte magic.
    if (count < 8 || (memcmp(bytes, "!<arch>\n", 8) != 0 && memcmp(bytes, "!<thin>\n", 8) != 0)) {
      link_error(_("%s: not an archive any more"), file.filename().c_str());
      file.unlock_file(this);
      delete input;
      return;
    }
    Archive archive(library_->do_library_filename(), input, memcmp(bytes, "!<thin>\n", 8) == 0,
                    searcher_, this);
    archive.set_input_argument(item_->spec.serial, item_->script_entry);
    archive.prepare();
    archive.include_needed_members(symtab_, layout_, objects_, map_writer_);
    archive.unlock_nested();
    // Has to follow the inclusion and happen while the local archive exists: report_archive_end()
    // is to list only what is still left out after the members just taken.
    library_->keep_unused_of(&archive);
    // The views are dropped while this task still holds the file, and the unlock comes last.
    file.release();
    file.clear_views(File_read::CLEAR_VIEWS_ARCHIVE);
    file.unlock_file(this);
  }

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Path_searcher* searcher_;
  Map_file_writer* map_writer_;
  Incremental_library* library_;
};

// An unchanged script of an update: its record in the new incremental
// log, before what it named, which the record lists.
class Check_script : public Unchanged_input_task {
 public:
  Check_script(Input_object_list* objects, const Input_item* item, std::string name,
               Input_item* named, Task_token* this_blocker, Task_token* next_blocker)
      : Unchanged_input_task(objects, item, this_blocker, next_blocker),
        name_(std::move(name)),
        named_(named) {}
  // Inputs the script named read script_entry through their item when they run, not when they are
  // queued. This step therefore has to stand before them in the chain.
  void run(Task_queue*) override {
    named_->script_entry = log()->record_script(name_, item_->spec.serial);
  }
  std::string task_label() override { return "Check_script " + name_; }

 private:
  std::string name_;
  Input_item* named_;
};

class Start_group;

// Closes a group by going over its archives again until a whole pass brings no new undefined
// symbol. It is created before Start_group, which sets its starting count, but gets its blocker
// only when the last member's token is known.
class Finish_group : public Task {
 public:
  Finish_group(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout,
               Map_file_writer* map_writer, Group_archive_list* group, Task_token* next_blocker)
      : objects_(objects),
        symtab_(symtab),
        layout_(layout),
        map_writer_(map_writer),
        group_(group),
        next_blocker_(next_blocker) {}
  ~Finish_group() override {
    delete this_blocker_;
    delete group_;
  }
  // May be called once only. The destructor deletes just one token, so a second call would lose
  // the first.
  void set_blocker(Task_token* token) {
    vantor_assert(this_blocker_ == nullptr);
    this_blocker_ = token;
  }
  void set_saved_undefined_count(unsigned n) { saved_undefined_ = n; }
  Task_token* pending_blocker() override {
    if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
    return symbols_being_added();
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  void run(Task_queue*) override {
    unsigned count = symtab_->new_undefined_count();
    // If Start_group saved 12 and the count is still 12, the members asked for nothing new and no
    // pass is made. If it is 15, a pass starts with before = 15; should it end at 17, another
    // starts from 17, and the loop stops when that one leaves 17 unchanged. Each pass covers every
    // archive, since a member of a later one may need an earlier one.
    if (count != saved_undefined_) {
      unsigned before;
      do {
        before = symtab_->new_undefined_count();
        for (Archive* a : group_->archives()) {
          File_read& file = a->input_file()->file();
          // Locked for one archive at a time, so the group's other files stay free for other tasks
          // meanwhile.
          file.lock(this);
          a->add_symbols(symtab_, layout_, objects_, map_writer_);
          file.unlock_file(this);
        }
      } while (symtab_->new_undefined_count() != before);
    }
    Plugin_registry* plugins = parameters->options().plugin_registry;
    if (plugins != nullptr) {
      plugins->keep_group_for_rescan(group_);
      // The registry uses the list later, in the replacement phase; clearing the pointer keeps the
      // destructor from deleting it.
      group_ = nullptr;
    }
  }
  std::string task_label() override { return "Finish_group"; }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_writer_;
  Group_archive_list* group_;
  unsigned saved_undefined_ = 0;
  Task_token* this_blocker_ = nullptr;
  Task_token* next_blocker_;
};

// Takes the count of undefined symbols just before the group's first member is added, the mark
// against which Finish_group measures. It waits for symbols still being added behind the layout,
// because those would change the count.
class Start_group : public Task {
 public:
  Start_group(Global_symbol_table* symtab, Finish_group* finish, Task_token* this_blocker,
              Task_token* next_blocker)
      : symtab_(symtab), finish_(finish), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Start_group() override { delete this_blocker_; }
  Task_token* pending_blocker() override {
    if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
    return symbols_being_added();
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  // finish_ is still alive here: it waits at the far end of the chain that this task's
  // next_blocker_ begins.
  void run(Task_queue*) override { finish_->set_saved_undefined_count(symtab_->new_undefined_count()); }
  std::string task_label() override { return "Start_group"; }

 private:
  Global_symbol_table* symtab_;
  Finish_group* finish_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Runs a script at its place in the input chain, after all earlier symbols are added, since what
// it names or defines takes effect at that point.
class Read_script : public Task {
 public:
  Read_script(Global_symbol_table* symtab, Output_layout* layout, Path_searcher* searcher,
              int dirindex, Input_object_list* objects, Map_file_writer* map_writer,
              Group_archive_list* group, const Input_item* item, Input_file* input,
              Task_token* this_blocker, Task_token* next_blocker)
      : symtab_(symtab),
        layout_(layout),
        searcher_(searcher),
        dirindex_(dirindex),
        objects_(objects),
        map_writer_(map_writer),
        group_(group),
        item_(item),
        input_(input),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}
  ~Read_script() override { delete this_blocker_; }
  Task_token* pending_blocker() override {
    if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
    return symbols_being_added();
  }
  // Claims nothing, because next_blocker_ may go on to the tasks of the files the script names. If
  // this task released it as well, the chain would open before those files were added.
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue* queue) override {
    bool used = false;
    input_->file().lock(this);
    bool ok = process_input_script(queue, symtab_, layout_, searcher_, dirindex_, objects_,
                                   map_writer_, group_, item_, input_, next_blocker_, &used);
    input_->file().unlock_file(this);
    if (!ok) link_error(_("%s: not an object or archive"), input_->file().filename().c_str());
    // When the script queued nothing that will release next_blocker_, an extra task does so. This
    // also holds for a script that failed, so the link goes on and can report further errors. The
    // first argument is null because this task still owns this_blocker_.
    if (!used) queue->add_priority_task(new Unblock_token(nullptr, next_blocker_));
  }
  std::string task_label() override {
    return "Read_script " + item_prefix(item_->spec) + item_->spec.name;
  }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Path_searcher* searcher_;
  int dirindex_;
  Input_object_list* objects_;
  Map_file_writer* map_writer_;
  Group_archive_list* group_;
  const Input_item* item_;
  Input_file* input_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

}  // namespace

// ---------------------------------------------------------------- Read_symbols

Task_token* Read_symbols::pending_blocker() {
  // A group or library opens no file itself; its members are separate tasks that make this test
  // for themselves. A plain path needs no search directories and can start at once. this_blocker_
  // is deliberately not tested, which is what lets files be read ahead of their turn.
  if (!item_->is_file) return nullptr;
  const Input_file_spec& s = item_->spec;
  bool may_search = s.kind == INPUT_LIBRARY || s.kind == INPUT_EXACT_LIBRARY ||
                    !s.extra_search_path.empty();
  if (may_search && searcher_->token()->is_blocked()) return searcher_->token();
  return nullptr;
}

void Read_symbols::claim_locks(Task_lock_set* locks) {
  // Only a library member releases the token itself: there it is the shared count of readers. For
  // any other input the token goes on to the adding task, and claiming it here would open the
  // chain before the symbols are in.
  if (member_ != nullptr) locks->add(next_blocker_);
}

void Read_symbols::run(Task_queue* queue) {
  // False means that no task took over the two tokens, for instance when the file could not be
  // opened. The Unblock_token then keeps the chain moving; without it, all later inputs would wait
  // for ever. A member needs no such task, since its claim is released when it ends.
  if (!do_read_symbols(queue) && member_ == nullptr)
    queue->add_priority_task(new Unblock_token(this_blocker_, next_blocker_));
}

// A group of a.o and b.o gives "Read_symbols group (a.o b.o)". An item that is not a file has
// either a group or a library, and the group is tested first.
std::string Read_symbols::task_label() {
  if (item_->is_file) return "Read_symbols " + item_prefix(item_->spec) + item_->spec.name;
  const std::vector<Input_item>& members =
      item_->group != nullptr ? item_->group->items : item_->library->items;
  std::string label = item_->group != nullptr ? "Read_symbols group (" : "Read_symbols lib (";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) label += ' ';
    label += members[i].spec.name;
  }
  return label + ")";
}

void Read_symbols::warn_incompatible_input(const Input_item* item, Input_file* input) {
  if (parameters->options().warn_search_mismatch())
    link_warning("skipping incompatible %s while searching for %s",
                 input->file().filename().c_str(), item->spec.name.c_str());
}

// Looks for the same input again, from the directory after the one that gave an unsuitable file.
// next_blocker gets one more count, so one blocker becomes two: one for the caller's side to
// release and one for the retry. The retry gets a null this_blocker, as the chain has already
// reached this input.
void Read_symbols::queue_search_retry(Task_queue* queue, Input_object_list* objects,
                                      Global_symbol_table* symtab, Output_layout* layout,
                                      Path_searcher* searcher, int dirindex,
                                      Map_file_writer* map_writer, const Input_item* item,
                                      Group_archive_list* group, Task_token* next_blocker) {
  queue->register_blocker(next_blocker);
  queue->add_task(new Read_symbols(objects, symtab, layout, searcher, dirindex + 1, map_writer,
                                   item, group, nullptr, nullptr, next_blocker));
}

// Returns true once the tokens or the member's result are in other hands, false if run() must pass
// the chain on. The file is tried as an archive, then offered to the plugins, then taken as ELF,
// and whatever is left is read as a script.
bool Read_symbols::do_read_symbols(Task_queue* queue) {
  if (!item_->is_file) {
    if (item_->group != nullptr) {
      do_group(queue);
    } else {
      queue_lib_group_reads(queue);
    }
    return true;
  }
  // A local copy, because open() gets its address and can move it to the directory where the file
  // was found. If that was directory 2 and the file is for an unconfigured target, the increment
  // at the bottom of the loop resumes the search at 3.
  int dirindex = dirindex_;
  for (;;) {
    auto* input = new Input_file(&item_->spec);
    if (!input->open(searcher_, this, &dirindex)) {
      delete input;
      return false;
    }
    File_read& file = input->file();
    if (file.filesize() == 0) {
      link_error(_("%s: file is empty"), file.filename().c_str());
      file.unlock_file(this);
      delete input;
      return false;
    }
    queue->note_input(file.filesize());
    const unsigned char* bytes = nullptr;
    uint64_t count = 0;
    bool is_elf = probe_elf_header(input, 0, &bytes, &count);

    // Tested ahead of the plugins, so they are not asked here to claim an archive as a whole.
    if (count >= 8 && (memcmp(bytes, "!<thin>\n", 8) == 0 || memcmp(bytes, "!<arch>\n", 8) == 0)) {
      if (member_ != nullptr) {
        // A --start-lib member shares the library's token; an archive's
        // adding task would release it a second time.
        link_error(_("%s: an archive cannot be a --start-lib member"), file.filename().c_str());
        file.unlock_file(this);
        return false;
      }
      bool thin = memcmp(bytes, "!<thin>\n", 8) == 0;
      auto* archive = new Archive(item_->spec.name, input, thin, searcher_, this);
      archive->set_input_argument(item_->spec.serial, item_->script_entry);
      archive->prepare();
      // The lock belongs to this task, and the archive's symbols are added by another, so it has
      // to be given up first.
      file.unlock_file(this);
      queue->add_task_to_front(new Add_archive_symbols(symtab_, layout_, objects_, searcher_,
                                                       dirindex, map_writer_, item_, archive,
                                                       group_, this_blocker_, next_blocker_));
      return true;
    }

    Object* object = nullptr;
    // Can become true only for a file found by searching. For a file named outright a null pointer
    // is passed, and a failure to make the object ends in false instead of a further search.
    bool unconfigured = false;
    if (is_elf)
      object = make_elf_object(file.filename(), input, 0, bytes, count,
                               input->needs_path_search() ? &unconfigured : nullptr);

    Plugin_registry* plugins = parameters->options().plugin_registry;
    if (plugins != nullptr) {
      // object is null for a file that is not ELF, so plugins are offered those too. If one claims
      // the file, its object takes the place of the ELF object, which is deleted.
      Object* claimed = plugins->claim_file(input, 0, file.filesize(), object);
      if (claimed != nullptr) {
        delete object;
        if (claimed->input_file() != nullptr) claimed->input_file()->file().unlock_file(this);
        if (member_ != nullptr) {
          member_->object = claimed;
          member_->result = nullptr;
          member_->serial = item_->spec.serial;
          return true;
        }
        queue->add_task_to_front(new Add_symbols(objects_, symtab_, layout_, item_, claimed,
                                                 nullptr, this_blocker_, next_blocker_));
        return true;
      }
    }

    // Has to come after the plugins' turn: a plugin's own format need not be ELF and would
    // otherwise be parsed as a script.
    if (!is_elf) {
      if (member_ != nullptr) {
        link_error(_("%s: a linker script cannot be a --start-lib member"),
                   file.filename().c_str());
        file.unlock_file(this);
        return false;
      }
      file.unlock_file(this);
      queue->add_priority_task(new Read_script(symtab_, layout_, searcher_, dirindex, objects_,
                                               map_writer_, group_, item_, input, this_blocker_,
                                               next_blocker_));
      return true;
    }

    if (object == nullptr) {
      file.unlock_file(this);
      if (unconfigured) {
        warn_incompatible_input(item_, input);
        delete input;
        ++dirindex;
        continue;
      }
      return false;
    }

    auto* result = new Read_symbols_result;
    // Done here, ahead of the input chain, so it must not depend on the global symbol table; the
    // table is first touched by the adding task.
    object->do_read_symbols(result);
    if (member_ != nullptr) {
      file.unlock_file(this);
      // Written without a lock of its own: the adding task waits for the readers' token, which
      // this task releases only when it ends.
      member_->object = object;
      member_->result = result;
      member_->serial = item_->spec.serial;
      return true;
    }
    // Decided while the result is still at hand, since the test looks at its section headers and
    // names, and then carried to the adding task.
    bool behind = may_add_symbols_behind(object, result, layout_);
    if (behind && read_well_ahead(layout_, item_->spec.serial)) file.populate_kept_view();
    // The adding task lays the object out next, over the same pages.
    file.unlock_file_for_next_pass(this);
    // The result passes to the new task, which deletes it. The front of the queue is used because
    // later inputs wait for this step.
    queue->add_task_to_front(new Add_symbols(objects_, symtab_, layout_, item_, object, result,
                                             this_blocker_, next_blocker_, behind));
    return true;
  }
}

// With two members the chain is: this_blocker_, Start_group, t, the first member, u1, the second
// member, u2, Finish_group, next_blocker_. The members share one archive list, which Finish_group
// goes through and owns.
void Read_symbols::do_group(Task_queue* queue) {
  auto* list = new Group_archive_list;
  auto* finish = new Finish_group(objects_, symtab_, layout_, map_writer_, list, next_blocker_);
  Task_token* t = new_blocker();
  queue->add_priority_task(new Start_group(symtab_, finish, this_blocker_, t));
  for (const Input_item& member : item_->group->items) {
    vantor_assert(member.is_file);
    Task_token* u = new_blocker();
    queue->add_priority_task(new Read_symbols(objects_, symtab_, layout_, searcher_, dirindex_,
                                              map_writer_, &member, list, nullptr, t, u));
    t = u;
  }
  // The last token is known only after the loop, so finish is queued last. For an empty group it
  // is the token that Start_group releases.
  finish->set_blocker(t);
  queue->add_priority_task(finish);
}

// Every member is loaded, so there is no choice to make and each is read like an ordinary input,
// with no member slot and its own place in the chain.
void Read_symbols::queue_whole_lib_group(Task_queue* queue) {
  ++library_statistics.lib_groups;
  const std::vector<Input_item>& items = item_->library->items;
  Task_token* t = this_blocker_;
  for (size_t i = 0; i < items.size(); ++i) {
    ++library_statistics.lib_group_members;
    ++library_statistics.lib_group_members_loaded;
    // The last member releases next_blocker_ itself. Three members give this_blocker_, u1, u2,
    // next_blocker_, so only two new tokens are made.
    Task_token* u = i + 1 == items.size() ? next_blocker_ : new_blocker();
    queue->add_priority_task(new Read_symbols(objects_, symtab_, layout_, searcher_, dirindex_,
                                              map_writer_, &items[i], nullptr, nullptr, t, u));
    t = u;
  }
  // With no member there is no task to release next_blocker_, so one is queued just for that.
  if (items.empty()) queue->add_priority_task(new Unblock_token(this_blocker_, next_blocker_));
}

// Which members join depends on the symbols undefined at the library's turn. So all are read in
// parallel into the slots of a Lib_group, and a single task then chooses among them.
void Read_symbols::queue_lib_group_reads(Task_queue* queue) {
  if (item_->library->position.whole_archive) {
    queue_whole_lib_group(queue);
    return;
  }
  const std::vector<Input_item>& items = item_->library->items;
  auto* lib = new Lib_group(items.size(), this);
  auto* add = new Add_lib_group_symbols(symtab_, layout_, objects_, lib, next_blocker_);
  // Starts at zero, unlike a token from new_blocker(), because the loop registers one blocker for
  // each member. Three members count to 3; with none it stays free and holds nothing up.
  auto* readers = new Task_token(true);
  for (size_t j = 0; j < items.size(); ++j) {
    // Members already queued may be running: the count changes under the
    // queue's lock.
    queue->register_blocker(readers);
    queue->add_priority_task(new Read_symbols(objects_, symtab_, layout_, searcher_, dirindex_,
                                              map_writer_, &items[j], nullptr, lib->member(j),
                                              nullptr, readers));
  }
  // Two waits are needed: readers says that all slots are filled, this_blocker_ that the inputs
  // before the library have been added.
  add->set_blocker(readers, this_blocker_);
  queue->add_priority_task(add);
}

// ---------------------------------------------------------------- Add_symbols

Add_symbols::~Add_symbols() { delete this_blocker_; }

Task_token* Add_symbols::pending_blocker() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  // An object whose symbols go behind only needs its layout now and may pass symbols still
  // pending. Any other adds its symbols in this same task and must let the earlier ones finish, or
  // their order would change.
  if (!behind_)
    if (Task_token* adding = symbols_being_added()) return adding;
  Input_file* input = object_->input_file();
  if (input != nullptr && input->file().is_locked()) return input->file().token();
  return nullptr;
}

void Add_symbols::claim_locks(Task_lock_set* locks) {
  locks->add(next_blocker_);
  Input_file* input = object_->input_file();
  if (input != nullptr) locks->add(input->file().token());
}

void Add_symbols::run(Task_queue* queue) {
  Input_file* input = object_->input_file();
  if (object_->as_pluginobj() != nullptr) {
    object_->do_add_symbols(symtab_, result_, layout_);
    if (input != nullptr) input->file().release();
    return;
  }
  // The first member to be added opens its archive's record, before the member itself is added.
  // The flag is set even when there is no log.
  if (library_ != nullptr && !library_->reported()) {
    library_->set_reported();
    if (Incremental_input_log* log = objects_->incremental_log())
      log->report_archive_begin(library_, item_->spec.serial, item_->script_entry);
  }
  // A refused object takes no further part: its result and the object itself are deleted here. An
  // object without an item is added with serial 0 and no script entry.
  if (!objects_->add_object(object_, item_ != nullptr ? item_->spec.serial : 0,
                            item_ != nullptr ? item_->script_entry : nullptr)) {
    object_->release_decompressed_sections();
    // queue_read_tasks passes a null result for inputs taken from the base, the only objects
    // allowed to arrive here without one.
    vantor_assert(result_ != nullptr || object_->is_unchanged_input());
    delete result_;
    result_ = nullptr;
    if (input != nullptr) input->file().release();
    delete object_;
    object_ = nullptr;
    return;
  }
  // Readers compare their own serial with this one in read_well_ahead() to judge how close the
  // chain is.
  if (item_ != nullptr) layout_->note_input_laid_out(item_->spec.serial);
  object_->do_layout(symtab_, layout_, result_);
  if (behind_) {
    // The symbols wait for those of the objects before; the next object's
    // layout need not.
    Task_token* previous = symbols_behind->last;
    // The first such object A gets previous = null and done = d1; the next, B, gets previous = d1
    // and done = d2, so B's symbols wait for A's. Only one task at a time runs at this point of
    // the input chain, so last needs no lock.
    Task_token* done = new_blocker();
    symbols_behind->last = done;
    // Registered before this task ends and opens the chain, so the next step already finds the
    // pending token blocked. Done any later, that step could run without these symbols.
    queue->register_blocker(&symbols_behind->pending);
    queue->add_task_to_front(
        new Add_symbols_behind(symtab_, layout_, object_, result_, previous, done));
    // The new task now owns the result; left set, it could be deleted twice.
    result_ = nullptr;
    return;
  }
  object_->do_add_symbols(symtab_, result_, layout_);
  object_->release_decompressed_sections();
  delete result_;
  result_ = nullptr;
  if (input != nullptr) input->file().release();
}

// Uses the stored name because run() may already have deleted the object.
std::string Add_symbols::task_label() { return "Add_symbols " + name_; }

// ---------------------------------------------------------------- queueing

Task_token* queue_read_tasks(Task_queue* queue, Input_object_list* objects,
                             Global_symbol_table* symtab, Output_layout* layout,
                             Path_searcher* searcher, Map_file_writer* map_writer,
                             const std::vector<Input_item>& items) {
  // Null lets the first input be added without waiting. With no items and no threads, null is also
  // what the caller gets back.
  Task_token* this_blocker = nullptr;
  Incremental_update* update = objects->incremental_update();
  std::vector<Incremental_update::Unchanged_input> unchanged;
  for (const Input_item& item : items) {
    Task_token* next_blocker = new_blocker();
    // An update takes an input that did not change from the base's
    // records, and adds it in its place among the others.
    unchanged.clear();
    // One item may yield several steps, such as the members of an archive and then its end. They
    // form a chain between this_blocker and next_blocker: three steps use two new tokens, and the
    // last releases next_blocker.
    if (update != nullptr && update->take_unchanged(item, &unchanged)) {
      Task_token* t = this_blocker;
      for (size_t k = 0; k < unchanged.size(); ++k) {
        const Incremental_update::Unchanged_input& step = unchanged[k];
        Task_token* u = k + 1 == unchanged.size() ? next_blocker : new_blocker();
        switch (step.kind) {
          case Incremental_update::Unchanged_input::input:
            // The object comes with no symbols-reading result, and behind is false, so its symbols
            // are added within this same step.
            queue->add_task(new Add_symbols(objects, symtab, layout, step.item, step.object,
                                            nullptr, t, u, false, step.library));
            break;
          case Incremental_update::Unchanged_input::archive_end:
            queue->add_task(new Check_library(objects, symtab, layout, searcher, map_writer,
                                              step.item, step.library, t, u));
            break;
          case Incremental_update::Unchanged_input::script:
            queue->add_task(new Check_script(objects, step.item, step.name, step.named, t, u));
            break;
        }
        t = u;
      }
    } else {
      // The task keeps a pointer to the item, so the vector must neither change nor go away before
      // the tasks have run. The search starts at the first directory, index 0.
      queue->add_task(new Read_symbols(objects, symtab, layout, searcher, 0, map_writer, &item,
                                       nullptr, nullptr, this_blocker, next_blocker));
    }
    this_blocker = next_blocker;
  }
  if (update != nullptr) update->base()->unchanged_inputs_taken();
  // Only with threads can symbols lag behind the layout, so only then does the end of the chain
  // need another step that waits for them. Otherwise the last input's token already means that
  // everything is added.
  if (parameters->options().threads()) {
    Task_token* all_added = new_blocker();
    queue->add_task(new Wait_for_symbols(this_blocker, all_added));
    this_blocker = all_added;
  }
  return this_blocker;
}

// Null means only that nothing is pending at this moment; callers test their place in the input
// chain first, because an earlier layout may still register more. The token is shared and must not
// be deleted.
Task_token* symbols_being_added() {
  return symbols_behind->pending.is_blocked() ? &symbols_behind->pending : nullptr;
}

}  // namespace vantor
