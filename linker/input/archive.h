// Archives (regular, thin, nested) and --start-lib library groups: which
// members a link needs, and the tasks that add them.
#ifndef VANTOR_ARCHIVE_H
#define VANTOR_ARCHIVE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "object.h"
#include "task.h"
#include "vantor.h"

namespace vantor {

// Puts archives and --start-lib groups behind one base class, Library_base, so that code holding
// either can ask for its file name, its time and its unused symbols. Archive names its members by
// the offset of their headers, while Lib_group holds Pending_member records and finds them by
// index. Two Task subclasses carry the symbol table, layout and object list that the add_symbols
// methods take as arguments. The tokens they hold tie them into the order of the task queue, and a
// Group_archive_list collects the archives of a group.
class Map_file_writer;
class Path_searcher;
struct Input_item;

// One --start-lib member's reading result.
struct Pending_member {
  Object* object = nullptr;
  Read_symbols_result* result = nullptr;  // owned; null for a claimed file
  uint32_t serial = 0;
};

// Group_archive_list stores pointers alone, so this declaration is enough for it; the full class
// has to come after Library_base, from which it derives.
class Archive;

// The archives of one --start-group group, in reading order.
class Group_archive_list {
 public:
  Group_archive_list() = default;
  ~Group_archive_list();
  // A copy would hold the same raw Archive pointers as the original, so copying is ruled out.
  Group_archive_list(const Group_archive_list&) = delete;
  Group_archive_list& operator=(const Group_archive_list&) = delete;
  // Appends the pointer as given: call order is the reading order, and an archive added twice is
  // listed twice.
  void add(Archive* archive) { archives_.push_back(archive); }
  // This is the live vector, not a snapshot. An add() while a caller iterates over it can
  // reallocate the storage and invalidate the iterators, so loop by index if the list may grow.
  const std::vector<Archive*>& archives() const { return archives_; }

 private:
  std::vector<Archive*> archives_;
};

class Library_base {
 public:
  explicit Library_base(Task* task) : task_(task) {}
  // Virtual, so that deleting an Archive or a Lib_group through a Library_base pointer runs the
  // derived destructor.
  virtual ~Library_base() = default;
  Library_base(const Library_base&) = delete;
  Library_base& operator=(const Library_base&) = delete;

  virtual std::string do_library_filename() const = 0;
  // Not const, unlike do_library_filename(), so it can't be called through a const Library_base.
  virtual std::pair<int64_t, int64_t> do_library_mtime() = 0;
  virtual void do_visit_unused_symbols(Symbol_visitor_base* visitor) = 0;

  Task* task() const { return task_; }
  // The archive rule for one symbol-map name (with an optional version).
  static Member_inclusion inclusion_for_symbol(Global_symbol_table* symtab,
                                               Output_layout* layout, const char* name,
                                               Global_symbol** symbol, std::string* why,
                                               std::string* scratch);

 private:
  // Set by the constructor and private with no setter, so a library reports the same task for its
  // whole life.
  Task* task_;
};

// The six counters printed by --stats; updated from several threads.
struct Library_statistics {
  // Atomic, so increments from several threads are not lost. Each counter is atomic on its own:
  // reading two of them while work goes on may give values from different moments.
  std::atomic<unsigned> archives{0}, archive_members{0}, archive_members_loaded{0};
  std::atomic<unsigned> lib_groups{0}, lib_group_members{0}, lib_group_members_loaded{0};
};
extern Library_statistics library_statistics;

class Archive : public Library_base {
 public:
  Archive(const std::string& name, Input_file* input, bool is_thin, Path_searcher* searcher,
          Task* task);
  ~Archive() override;

  void prepare();
  // Size of the member whose 60-byte header is at `offset`, or -1 after an error.
  int64_t parse_member_header(const unsigned char* header, uint64_t offset, std::string* name,
                              uint64_t* nested_offset);
  // Takes just the offset, where parse_member_header() is handed the header bytes by its caller.
  int64_t read_member_header(uint64_t offset, bool cache, std::string* name,
                             uint64_t* nested_offset);
  struct Member {
    uint64_t offset;
    std::string name;
    uint64_t size;
    uint64_t nested_offset;
  };
  // Every real member in file order (the walk stops at a broken header).
  std::vector<Member> members();
  // Runs members() again on each call, and that returns a new vector, so a caller that needs the
  // count repeatedly should keep it. Where the walk stops at a broken header, the members after it
  // are not counted.
  unsigned number_of_members() { return static_cast<unsigned>(members().size()); }

  bool get_file_and_offset(uint64_t offset, Input_file** input, uint64_t* data_offset,
                           uint64_t* size, std::string* member_name);
  Object* make_member_object(uint64_t offset, bool* unconfigured);
  bool add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                   Input_object_list* objects, Map_file_writer* map_writer);
  // The members the symbols undefined so far ask for, and those their
  // own references ask for in turn; false when one could not be added.
  bool include_needed_members(Global_symbol_table* symtab, Output_layout* layout,
                              Input_object_list* objects, Map_file_writer* map_writer);
  bool include_member(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* objects, uint64_t offset, Map_file_writer* map_writer,
                      Global_symbol* symbol, const std::string& why);
  bool include_every_member(Global_symbol_table* symtab, Output_layout* layout,
                            Input_object_list* objects, Map_file_writer* map_writer);
  bool map_names_symbol(const Global_symbol* symbol) const;
  void unlock_nested();

  const std::string& name() const { return name_; }
  Input_file* input_file() const { return input_; }
  // The input argument the archive was named by: its serial (0 when a
  // linker script named it) and, in an incremental link, that script's
  // record.
  void set_input_argument(uint32_t serial, Incremental_input_entry* script) {
    argument_serial_ = serial;
    script_entry_ = script;
  }
  // Zero does not mean unset alone: it also stands for an archive named by a linker script.
  uint32_t argument_serial() const { return argument_serial_; }
  Incremental_input_entry* script_entry() const { return script_entry_; }
  bool whole_archive() const;
  std::string do_library_filename() const override;
  std::pair<int64_t, int64_t> do_library_mtime() override;
  void do_visit_unused_symbols(Symbol_visitor_base* visitor) override;

  static void report_statistics();

 private:
  // The name is held as an offset, not a pointer, so an entry stays valid wherever the name text
  // is stored. At 32 bits it reaches names below 4 GiB, while the 64-bit member offset also covers
  // larger archives.
  struct Symbol_map_entry {
    uint32_t name_offset;
    uint64_t member_offset;
  };
  template <int width>
  void read_symbol_map(uint64_t offset, uint64_t size);
  void preread_all_members();
  const std::string& path() const;

  std::string name_;
  Input_file* input_;
  std::vector<Symbol_map_entry> symbols_;
  std::string symbol_names_;
  std::string extended_names_;
  // The offset of the last header found unparsable: preparing the archive
  // and walking its members read the same header, which is reported once.
  std::atomic<uint64_t> bad_header_reported_{~uint64_t{0}};
  // vector<bool> packs its elements into shared words, so two threads must not write even
  // different elements without a lock.
  std::vector<bool> checked_;
  // Being a set, it holds an offset once however often it is inserted.
  std::set<uint64_t> included_;
  // Keyed by member offset, so iteration goes in file order. A Pending_member owns its result
  // through a raw pointer and has no destructor, so erasing an entry does not free the result:
  // take it or delete it first.
  std::map<uint64_t, Pending_member> preread_;
  bool thin_;
  bool included_member_ = false;
  // The values are raw pointers, so clearing or destroying the map does not delete the archives it
  // names.
  std::unordered_map<std::string, Archive*> nested_;
  Path_searcher* searcher_;
  unsigned member_count_ = 0;
  bool no_export_ = false;
  bool all_members_included_ = false;
  std::vector<Input_file*> external_members_;
  uint32_t argument_serial_ = 0;
  Incremental_input_entry* script_entry_ = nullptr;
};

class Lib_group : public Library_base {
 public:
  Lib_group(size_t member_count, Task* task);
  ~Lib_group() override;
  // The index is not checked and must be below members_.size(). The caller gets the stored
  // pointer, so what it writes through it is seen by later users of the group.
  Pending_member* member(size_t i) { return members_[i]; }
  void add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                   Input_object_list* objects);
  void include_member(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* objects, Pending_member* member);
  // A fixed string, the same for all groups, so it cannot serve as a key to tell two of them
  // apart.
  std::string do_library_filename() const override { return "/group/"; }
  // A group has no archive file of its own whose time could be read, so it reports a constant
  // pair.
  std::pair<int64_t, int64_t> do_library_mtime() override { return {0, 0}; }
  void do_visit_unused_symbols(Symbol_visitor_base* visitor) override;
  static void report_statistics();

 private:
  std::vector<Pending_member*> members_;
};

class Add_archive_symbols : public Task {
 public:
  Add_archive_symbols(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* objects, Path_searcher* searcher, int dirindex,
                      Map_file_writer* map_writer, const Input_item* item, Archive* archive,
                      Group_archive_list* group, Task_token* this_blocker,
                      Task_token* next_blocker)
      : symtab_(symtab),
        layout_(layout),
        objects_(objects),
        searcher_(searcher),
        dirindex_(dirindex),
        map_writer_(map_writer),
        item_(item),
        archive_(archive),
        group_(group),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}
  // Unlike Add_lib_group_symbols, this task receives both of its blockers in the constructor and
  // has no later step to set them.
  ~Add_archive_symbols() override;
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Input_object_list* objects_;
  Path_searcher* searcher_;
  int dirindex_;
  Map_file_writer* map_writer_;
  const Input_item* item_;
  Archive* archive_;
  Group_archive_list* group_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Add_lib_group_symbols : public Task {
 public:
  Add_lib_group_symbols(Global_symbol_table* symtab, Output_layout* layout,
                        Input_object_list* objects, Lib_group* lib, Task_token* next_blocker)
      : symtab_(symtab), layout_(layout), objects_(objects), lib_(lib), next_blocker_(next_blocker) {}
  ~Add_lib_group_symbols() override;
  // Supplies the two tokens that the constructor leaves null. The assertion demands that both are
  // still null, so once either has been set, another call fails instead of replacing a token that
  // other tasks may depend on.
  void set_blocker(Task_token* readers, Task_token* this_blocker) {
    vantor_assert(readers_ == nullptr && this_blocker_ == nullptr);
    readers_ = readers;
    this_blocker_ = this_blocker;
  }
  Task_token* pending_blocker() override;
  // The token for what comes next is the one claimed here; the two given to set_blocker() do not
  // go into the lock set.
  void claim_locks(Task_lock_set* locks) override { locks->add(next_blocker_); }
  void run(Task_queue* queue) override;
  std::string task_label() override { return "Add_lib_group_symbols"; }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Input_object_list* objects_;
  Lib_group* lib_;
  // Null until set_blocker() is called, as is this_blocker_.
  Task_token* readers_ = nullptr;
  Task_token* this_blocker_ = nullptr;
  Task_token* next_blocker_;
};

}  // namespace vantor

#endif
