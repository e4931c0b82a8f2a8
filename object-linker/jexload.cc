// Loading inputs and opening the output: the undefined and required
// symbol lists, the exclude-libs list, the loaded-files step and the
// output format.
#define JEX_SOURCE_NAME "jexmain"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {

// Names from the exclude-libs option, newest first; file_marked_excluded() compares archives with
// them.
undefined_name* exclude_libs;
bool undefined_from_cmdline;

}  // namespace

// The statements the constructor sets add (the CONSTRUCTORS statement of a
// script walks them).
stmt_list constructor_list = {nullptr, &constructor_list.first};
// Newest first, because records are put at the head. Names recorded before the output is open are
// only listed here, as there is no hash table to enter them in.
undefined_name* undefined_list;
undefined_name* required_list;

// Needs link_info.hash. The lookup creates a missing entry, and only such a new entry is made
// undefined, so a symbol already defined or referred to keeps its state.
void enter_undefined_symbol(const char* name) {
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, name, true, true, false);
  if (!h)
    report_message("%P%F: ozmo_link_hash_lookup failed: %E\n");
  if (h->type == ozmo_link_hash_new) {
    h->type = ozmo_link_hash_undefined;
    // The reference comes from no input file.
    h->u.undef.abfd = nullptr;
    h->mark = true;
    // Being on the undefined list is what lets archives be searched for the symbol.
    ozmo_link_add_undef(link_info.hash, h);
  }
}

// Keeps its own copy of the name, so the caller's string may go away. The symbol goes into the
// hash table at once only when the output and the table both exist.
void add_undefined_symbol(const char* name, bool from_cmdline) {
  if (from_cmdline)
    undefined_from_cmdline = true;
  auto* rec = static_cast<undefined_name*>(xmalloc(sizeof(undefined_name)));
  rec->name = xstrdup(name);
  rec->next = undefined_list;
  undefined_list = rec;
  if (output_file_handle && link_info.hash)
    enter_undefined_symbol(name);
}

// Puts the name on both lists with separate copies: it is referenced like any undefined symbol and
// remembered as required as well.
void add_required_symbol(const char* name) {
  add_undefined_symbol(name, true);
  auto* rec = static_cast<undefined_name*>(xmalloc(sizeof(undefined_name)));
  rec->name = xstrdup(name);
  rec->next = required_list;
  required_list = rec;
}

// Splits at commas and colons: "liba:libb,ALL" adds three records. Two separators in a row, or an
// empty list, add a record with an empty name.
void parse_exclude_libs(const char* list) {
  const char* p = list;
  for (;;) {
    const char* end = p + strcspn(p, ",:");
    auto* rec = static_cast<undefined_name*>(xmalloc(sizeof(undefined_name)));
    rec->name = static_cast<char*>(xmalloc(end - p + 1));
    memcpy(rec->name, p, end - p);
    rec->name[end - p] = 0;
    rec->next = exclude_libs;
    exclude_libs = rec;
    // Tested before stepping on, since end may point at the terminating zero and end + 1 would lie
    // past the string.
    if (!*end)
      break;
    p = end + 1;
  }
}

// Appends the statement to loaded_files and its file to the link. The list is chained through
// next_loaded, while the tail is typed as a pointer to a header; this relies on the header being
// the first member of the statement.
void add_loaded_file(input_file_stmt* stmt) {
  stmt->next_loaded = nullptr;
  *loaded_files.tail = &stmt->header;
  loaded_files.tail = reinterpret_cast<stmt_header**>(&stmt->next_loaded);
  ozmo* f = stmt->the_file;
  JEX_ASSERT(f != output_file_handle);
  if (!ozmo_link_add_input(&link_info, f))
    JEX_FAIL();
  // Leads from the file back to its statement.
  f->user_data = stmt;
  // (a symbols-only file's sections are given their place with the orphans)
  if (stmt->flags & file_just_syms) return;
  bool from_plugin = ozmo_plugin_target_p(f->target_vec);
  for (ozmo_section* s = f->sections; s; s = s->next) {
    // In a final link an excluded section is sent to the absolute section and so gets no place in
    // the output. Group and kept sections are exempt, and a relocatable link leaves them all
    // alone.
    if (!link_is_relocatable() && !from_plugin && (s->flags & OZMO_SEC_EXCLUDE) &&
        !(s->flags & (OZMO_SEC_GROUP | OZMO_SEC_KEEP)))
      s->output_section = ozmo_abs_section_ptr;
    // Later copies of a COMDAT group or link-once section are dropped.
    if (!(f->flags & DYNAMIC)) ozmo_section_already_linked(f, s, &link_info);
  }
}

const char* output_format_name() {
  return output_target_name ? output_target_name : default_target_name;
}

// ------------------------------------------------------------ the output
namespace {

// The last TARGET statement passed before the output is opened; open_output_file() starts it at
// the default.
const char* current_target;

// Leading characters shared by two names once "big" and "little" are cut out.
int target_name_similarity(const char* a, const char* b) {
  auto cut = [](const char* s) {
    std::string t(s);
    for (char& c : t)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"big", "little"}) {
      size_t at = t.find(word);
      if (at != std::string::npos)
        t.erase(at, strlen(word));
    }
    return t;
  };
  std::string x = cut(a), y = cut(b);
  if (x == y)
    return static_cast<int>(10 * x.size());
  size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n])
    ++n;
  return static_cast<int>(n);
}

// Carried through the target iteration. best stays null until a candidate qualifies, which is how
// the caller sees that none was found.
struct endian_search {
  const ozmo_target* requested;
  ozmo_endian wanted;
  const ozmo_target* best;
  int best_score;
};

// Returns 0 even after a good match, because a later target may score higher.
int endian_target_candidate(const ozmo_target* candidate, void* data) {
  auto* s = static_cast<endian_search*>(data);
  if (candidate->byteorder != s->wanted || candidate->flavour != s->requested->flavour)
    return 0;
  // The generic ELF targets name no machine and must not win on their shared prefix.
  for (const char* generic : {"elf32-big", "elf64-big", "elf32-little", "elf64-little"})
    if (strcmp(candidate->name, generic) == 0)
      return 0;
  int score = target_name_similarity(candidate->name, s->requested->name);
  // The null test admits a first candidate with score 0. On equal scores the earlier target stays.
  if (!s->best || score > s->best_score) {
    s->best = candidate;
    s->best_score = score;
  }
  return 0;
}

// In order of weight: a format named outright, a TARGET statement that differs from the default,
// the format of the first real loaded file that opens as an object, and last the default.
const char* choose_output_target() {
  if (output_target_name)
    return output_target_name;
  if (current_target && strcmp(current_target, default_target_name) != 0)
    return current_target;
  for (stmt_header* s = loaded_files.first; s; s = &reinterpret_cast<input_file_stmt*>(s)->next_loaded->header) {
    auto* f = reinterpret_cast<input_file_stmt*>(s);
    if (!(f->flags & file_real))
      continue;
    if (open_input_file(f) && f->the_file && ozmo_check_format(f->the_file, ozmo_object))
      return ozmo_get_target(f->the_file);
    if (!f->next_loaded)
      break;
  }
  return default_target_name;
}

// Swaps the target for its closest relative of the wanted byte order. An unknown name is passed
// through unchanged, so that opening the output reports it.
const char* apply_endianness(const char* target) {
  if (!target_big_endian_option && !target_little_endian_option)
    return target;
  const ozmo_target* t = ozmo_find_target(target, nullptr);
  if (!t)
    return target;
  // Big endian wins if both options are set.
  ozmo_endian wanted = target_big_endian_option ? ozmo_endian_big : ozmo_endian_little;
  if (t->byteorder == wanted)
    return target;
  endian_search s = {t, wanted, nullptr, 0};
  ozmo_iterate_over_targets(endian_target_candidate, &s);
  if (!s.best) {
    report_message("%P: warning: could not find any targets that match endianness requirement\n");
    return target;
  }
  return s.best->name;
}

void check_named_input(stmt_header* s, void*) {
  if (s->kind != stmt_input_file)
    return;
  auto* f = reinterpret_cast<input_file_stmt*>(s);
  // An input still to be searched for as a library has no path here that could be compared.
  if (!(f->flags & file_search_lib) && f->filename)
    check_input_is_not_output(f->filename);
}

// Runs once per link. The order matters: inputs are compared with the existing file before it is
// replaced, and the hash table is created from the opened output, whose target it needs.
void open_the_output() {
  JEX_ASSERT(!output_file_handle);
  // The output replaces the file of its name: an input of that file is
  // refused (one found later fails at its opening).
  auto note_output_file = [] {
    struct stat st;
    link_conf.output_replaces_file = stat(output_filename, &st) == 0 && S_ISREG(st.st_mode);
    link_conf.output_device = st.st_dev;
    link_conf.output_inode = st.st_ino;
  };
  note_output_file();
  if (link_conf.output_replaces_file)
    walk_statements(&top_list, check_named_input, nullptr);
  const char* target = apply_endianness(choose_output_target());
  // Stored so that output_format_name() reports the format actually used.
  output_target_name = target;
  ozmo* out = ozmo_openw_replacing(output_filename, target);
  if (!out) {
    if (ozmo_get_error() == ozmo_error_invalid_target)
      report_message("%P%F: target %s not found\n", target);
    report_message("%P%F: cannot open output file %s: %E\n", output_filename);
  }
  output_file_handle = out;
  output_opened = 1;
  // Noted a second time because the name may now lead to another file than before the open; later
  // input checks compare with this one.
  note_output_file();
  // The writer sends section bytes from where they are to the file.
  ozmo_write_directly(out);
  if (!ozmo_set_format(out, ozmo_object))
    report_message("%P%F:%s: can not make object file: %E\n", output_filename);
  if (!ozmo_set_arch_mach(out, static_cast<ozmo_architecture>(output_architecture), output_machine))
    report_message("%P%F:%s: can not set architecture: %E\n", output_filename);
  link_info.output_ozmo = out;
  // From here on add_undefined_symbol() enters its names directly.
  link_info.hash = ozmo_link_hash_table_create(out);
  if (!link_info.hash)
    report_message("%P%F: can not create hash table: %E\n");
  ozmo_set_gp_size(out, static_cast<unsigned>(cmd_conf.gpsize));
  emulation_set_output_arch();
  // Each flag is set or cleared explicitly, so the result does not depend on what the target put
  // there.
  if (link_conf.demand_paged && !link_is_relocatable())
    out->flags |= D_PAGED;
  else
    out->flags &= ~D_PAGED;
  if (link_conf.text_read_only)
    out->flags |= WP_TEXT;
  else
    out->flags &= ~WP_TEXT;
  if (link_info.traditional_format)
    out->flags |= OZMO_TRADITIONAL_FORMAT;
  else
    out->flags &= ~OZMO_TRADITIONAL_FORMAT;
}

// Statements are seen in script order, so a TARGET counts for the output only if it comes before
// the OUTPUT statement.
void open_output_visit(stmt_header* s, void*) {
  if (s->kind == stmt_target)
    current_target = reinterpret_cast<target_stmt*>(s)->target;
  else if (s->kind == stmt_output_file)
    open_the_output();
}

}  // namespace

namespace {

// Device and inode together identify a file, so another path or a link to the output is recognized
// too.
bool is_the_output(const struct stat& st) {
  return st.st_dev == link_conf.output_device && st.st_ino == link_conf.output_inode;
}

void refuse_the_output(const char* path) {
  // Nothing was written to it yet: the file stays as it is.
  output_opened = 0;
  report_message("%P%F: input file `%s' is the output file\n", path);
}

}  // namespace

// Checks a path before it is opened. If stat fails the path passes, and the later opening deals
// with it.
void check_input_is_not_output(const char* path) {
  struct stat st;
  if (link_conf.output_replaces_file && stat(path, &st) == 0 && is_the_output(st))
    refuse_the_output(path);
}

// Checks the file that was really opened, whatever its path led to. An inode of 0 is taken as "not
// known" and does not match. The file is closed before the refusal, so f must not be used after
// it.
void check_opened_input_is_not_output(ozmo* f, const char* path) {
  struct stat st;
  if (link_conf.output_replaces_file && ozmo_stat(f, &st) == 0 && st.st_ino && is_the_output(st)) {
    ozmo_close(f);
    refuse_the_output(path);
  }
}

void open_output_file() {
  current_target = default_target_name;
  walk_statements(&top_list, open_output_visit, nullptr);
  // No OUTPUT statement was met, so the output is opened now with the last TARGET seen.
  if (!output_file_handle)
    open_the_output();
}

// ------------------------------------------------------------ the inputs
namespace {

// The plain files the top statement list names are opened, recognized and
// their symbols read on a few threads of their own, a little ahead of the
// walk that adds them to the link one by one: the walk takes each one
// where it would have opened it.  A file that did not read cleanly there
// is opened again by the walk, whose messages then come as they would.
class Read_ahead {
 public:
  // Files (of list's own statements) that the walk opens by their names.
  static bool wanted(const input_file_stmt* f) {
    // Files looked for in search directories are left out because their final path is not known
    // yet, as are those already open, loaded or missing.
    return (f->flags & file_real) && f->filename && !f->the_file &&
           !(f->flags & (file_search_dirs | file_loaded | file_just_syms | file_missing));
  }
  // All slots and the index are filled before the first thread starts, so the threads can read
  // stmt and path without a lock.
  Read_ahead(std::vector<input_file_stmt*> files) : count_(files.size()), slots_(new Slot[files.size()]) {
    for (size_t i = 0; i < count_; ++i) {
      slots_[i].stmt = files[i];
      slots_[i].path = files[i]->filename;
      index_.emplace(files[i], i);
    }
    // Where a thread cannot start (a memory limit), the walk opens the
    // files the threads would have read.
    try {
      for (unsigned t = 0; t < kThreads; ++t)
        threads_.emplace_back([this] { read(); });
    } catch (const std::system_error&) {
    }
  }
  Read_ahead(const Read_ahead&) = delete;
  Read_ahead& operator=(const Read_ahead&) = delete;
  ~Read_ahead() {
    // The threads must have ended before the slots are looked at. What is left are files the walk
    // did not take, including ones a thread finished after the walk had opened its own.
    stop();
    for (size_t i = 0; i < count_; ++i)
      if (slots_[i].file)
        ozmo_close(slots_[i].file);
  }
  // The threads told to end and waited for (those still reading finish
  // their file first).
  void stop() {
    stopping_.store(true);
    // May run twice, at exit and from the destructor, hence the joinable test. The id test covers
    // an exit begun on one of the reading threads, which cannot join itself.
    for (std::thread& t : threads_)
      if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
  }
  // stmt's file read ahead as path names it, none when the walk opens it
  // itself.
  ozmo* take(input_file_stmt* stmt, const char* path) {
    auto it = index_.find(stmt);
    // A statement opened under another path than the one read ahead must not be given the wrong
    // file.
    if (it == index_.end() || strcmp(slots_[it->second].path, path) != 0)
      return nullptr;
    Slot& s = slots_[it->second];
    // Raised before the slot is looked at, so the readers move on even when nothing can be handed
    // over. It does not go back when a group visits an earlier file again.
    if (reached_.load() < it->second + 1)
      reached_.store(it->second + 1);  // (the walk alone stores it)
    // A file not read yet, or still being read, is opened here: the walk
    // never waits for a thread (one the system put aside can hold it up
    // for long).
    int state = kFree;
    // A failed exchange stores the actual state in the variable. A slot still kReading is tried
    // once more from there; if the thread finishes in between, state becomes kDone and the file is
    // used after all.
    if (s.state.compare_exchange_strong(state, kTaken) ||
        (state == kReading && s.state.compare_exchange_strong(state, kTaken)))
      return nullptr;
    // The slot was taken earlier, so there is nothing left to give.
    if (state != kDone)
      return nullptr;
    // The thread wrote file and failed before it set kDone, so both can be read from here on.
    s.state.store(kTaken);
    ozmo* f = s.file;
    s.file = nullptr;
    // A file with a failed read is dropped and null returned, so the walk opens it again and gives
    // the messages itself.
    if (f && s.failed) {
      ozmo_close(f);
      f = nullptr;
    }
    if (f)
      ozmo_take_read_ahead(f);
    return f;
  }

 private:
  // Its threads (the walk's own thread reads none ahead), and how many
  // files they read at most past the furthest one the walk took.
  static constexpr unsigned kThreads = 2;
  // With files up to index 9 taken, reached_ is 10 and a thread may read up to index 265; index
  // 266 waits.
  static constexpr size_t kLead = 256;
  // A slot goes from kFree through kReading and kDone to kTaken. The walk may jump to kTaken from
  // kFree or kReading, which tells the thread its result is not wanted.
  enum : int { kFree, kReading, kDone, kTaken };
  // While the state is kReading, file and failed belong to the thread; the walk touches them only
  // after kDone.
  struct Slot {
    input_file_stmt* stmt = nullptr;
    const char* path = nullptr;
    ozmo* file = nullptr;
    bool failed = false;
    std::atomic<int> state{kFree};
  };
  void read() {
    for (;;) {
      // The atomic increment gives each index to one thread only, so no file is read twice.
      size_t i = next_.fetch_add(1);
      if (i >= count_)
        return;
      // (ahead of the walk by the most: a nap, the walk never wakes them)
      while (reached_.load() + kLead <= i) {
        // Needed inside the wait as well: once the walk has ended reached_ stands still, and
        // stop() would wait for this thread forever.
        if (stopping_.load())
          return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (stopping_.load())
        return;
      Slot& s = slots_[i];
      int state = kFree;
      // The walk got to this file first and has opened it itself.
      if (!s.state.compare_exchange_strong(state, kReading))
        continue;
      s.file = ozmo_open_read_ahead(s.path, s.stmt->target, &s.failed);
      // (a file the walk opened itself meanwhile is closed with the rest)
      state = kReading;
      // Fails if the walk took the slot during the read. The state then stays kTaken and the
      // destructor closes the file.
      s.state.compare_exchange_strong(state, kDone);
    }
  }
  size_t count_;
  // An array of fixed size, as a Slot holds an atomic and cannot be moved.
  std::unique_ptr<Slot[]> slots_;
  std::unordered_map<const input_file_stmt*, size_t> index_;
  std::vector<std::thread> threads_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> reached_{0};  // one past the furthest file the walk took
  std::atomic<bool> stopping_{false};
};

// Null when nothing is read ahead; every user tests for that. It exists only during one
// open_input_files() call.
Read_ahead* read_ahead;

// The threads end before the process does (a fatal message in the walk).
void stop_read_ahead() {
  if (read_ahead)
    read_ahead->stop();
}

// The process's table of descriptors grown at once to hold n more: grown
// by threads one open at a time, each step would wait for the others.
void make_room_for_descriptors(size_t n) {
  struct rlimit r;
  // With so low a limit there is nothing worth growing. A failure here costs speed at most.
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur <= 64)
    return;
  // The highest usable descriptor is one below the limit. For 100 files and a limit of 1024, want
  // is min(1023, 164) = 164.
  long most = r.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(r.rlim_cur) - 1;
  long want = std::min(most, static_cast<long>(n) + 64);
  // Any open descriptor can be duplicated. The three standard ones are tried in turn because some
  // may be closed.
  for (int fd = 0; fd < 3; ++fd) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, want);
    if (high >= 0) {
      close(high);
      return;
    }
  }
}

// Worth its threads from this many files on.
constexpr size_t kReadAheadFiles = 16;

void start_read_ahead(stmt_list* list) {
  // hardware_concurrency() may also return 0 for "unknown", which counts as too few here.
  if (read_ahead || plugins_loaded() || std::thread::hardware_concurrency() < 2)
    return;
  std::vector<input_file_stmt*> files;
  // Only the list's own statements are collected; files inside groups or output sections are
  // opened by the walk.
  for (stmt_header* s = list->first; s; s = s->next)
    if (s->kind == stmt_input_file && Read_ahead::wanted(reinterpret_cast<input_file_stmt*>(s)))
      files.push_back(reinterpret_cast<input_file_stmt*>(s));
  if (files.size() < kReadAheadFiles)
    return;
  make_room_for_descriptors(files.size());
  // The static registers the exit handler once, however often reading ahead is started.
  static bool stop_registered = std::atexit(stop_read_ahead) == 0;
  (void)stop_registered;
  read_ahead = new Read_ahead(std::move(files));
}

// Joins the threads and closes the files nobody took. Deleting null is fine, so it can be called
// without a matching start.
void end_read_ahead() {
  delete read_ahead;
  read_ahead = nullptr;
}

}  // namespace

// Null means the caller has to open the file itself.
ozmo* take_read_ahead(input_file_stmt* stmt, const char* path) {
  return read_ahead ? read_ahead->take(stmt, path) : nullptr;
}

namespace {

// Compares base names: "libfoo" covers libfoo and libfoo.a but not libfoobar.a, and ALL covers
// every archive.
bool file_marked_excluded(ozmo* archive) {
  const char* base = lbasename(archive->filename);
  for (undefined_name* e = exclude_libs; e; e = e->next) {
    if (strcmp(e->name, "ALL") == 0)
      return true;
    size_t n = strlen(e->name);
    if (strncmp(base, e->name, n) == 0 && (base[n] == 0 || strcmp(base + n, ".a") == 0))
      return true;
  }
  return false;
}

void add_symbols_or_fail(ozmo* f) {
  if (!ozmo_link_add_symbols(f, &link_info))
    report_message("%F%B: error adding symbols: %E\n", f);
}

// Closes the file as a binary and reads it again as script text. The statements it yields are
// collected in place, and the files it names get the as-needed, dynamic and whole-archive settings
// of the entry.
bool read_input_as_script(input_file_stmt* entry, stmt_list* place) {
  const char* name = entry->filename;
  ozmo_close(entry->the_file);
  entry->the_file = nullptr;
  file_flags_rec saved = file_flags;
  push_script_file(name, false);
  saved_script_file = nullptr;
  push_stat_ptr(place);
  file_flags.as_needed = (entry->flags & file_as_needed) != 0;
  file_flags.add_needed = (entry->flags & file_add_needed) != 0;
  file_flags.dynamic = (entry->flags & file_dynamic) != 0;
  file_flags.whole_archive = (entry->flags & file_whole_archive) != 0;
  treating_input_as_script = 1;
  // Makes yylex() deliver INPUT_SCRIPT first, which picks the grammar's script rule.
  script_input_kind = script_kind_script;
  parse_script();
  treating_input_as_script = 0;
  // Read before the caller's flags come back, so that a file found missing inside the script is
  // not forgotten.
  bool missing = file_flags.missing_file;
  file_flags = saved;
  file_flags.missing_file = file_flags.missing_file || missing;
  pop_stat_ptr();
  // Its content is now in the statement list; the mark keeps it from being parsed again.
  entry->flags |= file_loaded;
  return true;
}

}  // namespace

// Opens the entry, finds out what it is and adds its symbols. False means that no file could be
// opened. place receives the statements if the input turns out to be a script; with null a script
// is not accepted.
bool load_symbols(input_file_stmt* entry, stmt_list* place) {
  if (entry->flags & file_loaded)
    return true;
  open_input_file(entry);
  if (entry->flags & file_missing)
    return true;
  ozmo* f = entry->the_file;
  if (!f)
    return false;
  bool is_object = ozmo_check_format(f, ozmo_object);
  bool is_archive = !is_object && ozmo_check_format(f, ozmo_archive);
  if (!is_object && !is_archive) {
    // The emulation gets the first chance at a format not recognized here.
    if (emulation_unrecognized_file(entry))
      return true;
    char** matching = nullptr;
    // Asked again to get the list of matching formats, and to set the error that tells an
    // ambiguous file from an unknown one.
    ozmo_check_format_matches(f, ozmo_object, &matching);
    if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized) {
      report_message("%B: file not recognized: %E\n", f);
      report_message("%B: matching formats:", f);
      for (char** m = matching; m && *m; ++m)
        report_message(" %s", *m);
      report_message("%F\n");
    }
    if (ozmo_get_error() != ozmo_error_file_not_recognized || !place)
      report_message("%F%B: file not recognized: %E\n", f);
    return read_input_as_script(entry, place);
  }
  if (emulation_recognized_file(entry))
    return true;
  if (is_object) {
    if (!(entry->flags & file_reload))
      add_loaded_file(entry);
    if (trace_files || verbose_flag)
      print_info("%I\n", entry);
    add_symbols_or_fail(f);
  } else {
    // Set before the symbols are read, so that it is in force when they are added.
    if (exclude_libs && file_marked_excluded(f))
      f->no_export = true;
    // Every member is added whether or not something refers to it; a member that is not an object
    // is an error. Without the flag the archive is passed on whole and its members are chosen by
    // need.
    if (entry->flags & file_whole_archive) {
      for (ozmo* m = ozmo_openr_next_archived_file(f, nullptr); m; m = ozmo_openr_next_archived_file(f, m)) {
        if (!ozmo_check_format(m, ozmo_object))
          report_message("%F%B: member %B in archive is not an object\n", f, m);
        ozmo* sub = nullptr;
        if (!link_info.callbacks->on_archive_member_added(&link_info, m, "--whole-archive", &sub))
          JEX_FAIL();
        add_symbols_or_fail(sub);
      }
    } else {
      add_symbols_or_fail(f);
    }
  }
  entry->flags |= file_loaded;
  return true;
}

namespace {

const char* walk_target;

bool has_wildcard(const char* name) { return strpbrk(name, "*?[") != nullptr; }

void open_inputs_in(stmt_list* list, int mode);

// Mode is a set of bits: 1 marks a walk inside a group, and 2 stops section specs from loading the
// files they name. Any nonzero mode lets loaded archives be searched again.
void open_inputs_visit(stmt_header* s, int mode) {
  switch (s->kind) {
    case stmt_output_section:
      open_inputs_in(&reinterpret_cast<out_section_stmt*>(s)->children, mode);
      break;
    case stmt_constructors:
      open_inputs_in(&constructor_list, mode);
      break;
    case stmt_assignment: {
      script_expr_node* e = reinterpret_cast<assign_stmt*>(s)->exp;
      // Other assignments are left unevaluated in this walk.
      if (e->kind == expr_assign && e->assign.defsym)
        fold_expression_no_dot(e);
      break;
    }
    case stmt_section_spec: {
      auto* spec = reinterpret_cast<section_spec_stmt*>(s);
      // A plain file name in a section spec also makes that file an input. Patterns and
      // archive:member forms name no single file and are skipped.
      if (!(mode & 2) && spec->filename && !has_wildcard(spec->filename) &&
          !strchr(spec->filename, link_info.path_separator))
        lookup_input_file(spec->filename);
      open_inputs_in(&spec->children, mode);
      break;
    }
    case stmt_target:
      walk_target = reinterpret_cast<target_stmt*>(s)->target;
      break;
    case stmt_group: {
      auto* g = reinterpret_cast<group_stmt*>(s);
      // Members pulled in by one archive may need symbols from an earlier one, so the group is
      // walked until a full pass leaves the tail of the undefined list where it was. A pass that
      // adds an undefined symbol moves the tail and causes another.
      for (;;) {
        ozmo_link_hash_entry* before = link_info.hash->undefs_tail;
        open_inputs_in(&g->children, mode | 1);
        if (link_info.hash->undefs_tail == before)
          break;
      }
      break;
    }
    case stmt_input_file: {
      auto* entry = reinterpret_cast<input_file_stmt*>(s);
      if (!(entry->flags & file_real))
        break;
      if (entry->target)
        walk_target = entry->target;
      // Clearing file_loaded makes load_symbols() search the archive again. Objects and whole
      // archives were added completely the first time and keep the mark, so they are not added
      // twice.
      if (mode && (entry->flags & file_loaded) && entry->the_file) {
        bool reload = false;
        if (ozmo_check_format(entry->the_file, ozmo_archive))
          reload = !(entry->flags & file_whole_archive);
        if (reload) {
          entry->flags &= ~file_loaded;
          entry->flags |= file_reload;
        }
      }
      stmt_list added;
      init_list(&added);
      out_section_stmt* last_os = reinterpret_cast<out_section_stmt*>(output_sections.first);
      (void)last_os;
      stmt_header** os_tail = output_sections.tail;
      // The walk goes on so that problems with further inputs are reported too, but the output is
      // marked as not valid.
      if (!load_symbols(entry, &added))
        link_conf.output_valid = 0;
      if (added.first) {
        // A moved tail shows that the script defined output sections. Its statements then go to
        // the end of the current list; otherwise they are put right behind this input, to keep the
        // order of the command line.
        if (output_sections.tail != os_tail) {
          report_message("%P: warning: %s contains output sections; did you forget -T?\n", entry->filename);
          *current_list->tail = added.first;
          current_list->tail = added.tail;
        } else {
          *added.tail = s->next;
          s->next = added.first;
          // If s was the last statement, the list's tail still points at s->next and must move to
          // the end of the added part, or the next append would cut that part off.
          if (current_list->tail == &s->next)
            current_list->tail = added.tail;
        }
      }
      break;
    }
    default:
      break;
  }
}

void open_inputs_in(stmt_list* list, int mode) {
  // s->next is read after the visit, so statements a script has just put behind s are visited in
  // this same walk.
  for (stmt_header* s = list->first; s; s = s->next)
    open_inputs_visit(s, mode);
}

}  // namespace

void open_input_files(stmt_list* list, int mode) {
  walk_target = default_target_name;
  // Only the first walk over the top list opens many new files; later modes mostly meet files
  // already loaded.
  if (mode == 0 && list == &top_list)
    start_read_ahead(list);
  open_inputs_in(list, mode);
  end_read_ahead();
  // Checked after the walk, so all missing files are met before the link is given up.
  if (file_flags.missing_file)
    report_message("%F");
}

// Finds an input by the name it was given, loading it if that has not happened yet, or makes a new
// searched input for it. Null means the load failed. Since no place is passed, the file cannot be
// a script.
input_file_stmt* lookup_input_file(const char* name) {
  for (stmt_header* s = inputs_in_order.first; s;) {
    auto* f = reinterpret_cast<input_file_stmt*>(s);
    if (f->local_sym_name && filename_cmp(f->local_sym_name, name) == 0) {
      if ((f->flags & file_real) && !(f->flags & file_loaded) && !load_symbols(f, nullptr))
        return nullptr;
      return f;
    }
    s = f->next_real ? &f->next_real->header : nullptr;
  }
  input_file_stmt* f = make_input_file_statement(name, lang_input_searched, default_target_name, false);
  if ((f->flags & file_real) && !load_symbols(f, nullptr))
    return nullptr;
  return f;
}
