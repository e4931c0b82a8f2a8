// prav's source positions: the function and file:line of an address (-l)
// and the lines of the source file up to it (-S), from the object's line
// information; source files are read whole, indexed by line and kept for
// the object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "prav.h"

namespace {

// Prints the function, file:line and source text that belong to an address, and remembers what was
// shown so that neighbouring addresses do not repeat it. print_source_position does the lookup and
// printing, taking files from the state's cache or loading them through find_source_file. The
// state hangs on the run and outlives single calls, so reset_source_state has to clear it between
// objects.
struct source_file_entry {
  std::string recorded_name, opened_name;
  std::string text;
  std::vector<size_t> line_starts;
  unsigned last_shown_line = 0, highest_printed_line = 0;
  bool first_use = true;
};

struct source_state {
  // Held by pointer so that a source_file_entry stays in place when the vector grows.
  std::vector<std::unique_ptr<source_file_entry>> files;  // newest last
  std::string previous_function;
  bool have_function = false;
  // The all-ones start value makes the first real line count as a change.
  unsigned previous_line = ~0u, previous_discriminator = 0;
};

// Returns null if the file cannot be opened, is not a regular file or yields fewer bytes than
// fstat announced. On success st.files owns the entry, and status is filled for the caller's time
// check.
source_file_entry* load_source_file(source_state& st, const std::string& recorded, const std::string& open_name,
                                    struct stat* status) {
  int fd = open(open_name.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
    close(fd);
    return nullptr;
  }
  auto e = std::make_unique<source_file_entry>();
  e->text.resize(size_t(status->st_size));
  size_t got = 0;
  while (got < e->text.size()) {
    ssize_t n = read(fd, e->text.data() + got, e->text.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got != e->text.size()) return nullptr;
  const std::string& t = e->text;
  size_t line_start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c != '\n' && c != '\r') continue;
    // A mixed pair such as \r\n ends one line, while \n\n ends two. For "a\r\nb\n" the recorded
    // starts are 0 and 3.
    if (i + 1 < t.size() && (t[i + 1] == '\n' || t[i + 1] == '\r') && t[i + 1] != c) ++i;
    e->line_starts.push_back(line_start);
    line_start = i + 1;
  }
  e->recorded_name = recorded;
  e->opened_name = open_name;
  st.files.push_back(std::move(e));
  return st.files.back().get();
}

// Tries the name as given, then its base name in each -I directory in order. The entry is recorded
// under the given name either way, so later lookups by that name find it.
source_file_entry* find_source_file(prav_run& run, source_state& st, const std::string& name, ozmo* file) {
  struct stat status;
  source_file_entry* e = load_source_file(st, name, name, &status);
  if (!e) {
    const char* slash = strrchr(name.c_str(), '/');
    const char* base = slash ? slash + 1 : name.c_str();
    for (const char* dir : run.opt.include_dirs) {
      e = load_source_file(st, name, std::string(dir) + "/" + base, &status);
      if (e) break;
    }
  }
  if (e && status.st_mtime > ozmo_get_mtime(file)) {
    // stdout is fully buffered; flushing it keeps the warning behind the output that came before
    // it.
    fflush(stdout);
    fprintf(stderr, _("%s: Warning: source file %s is more recent than object file\n"), program_name, name.c_str());
  }
  return e;
}

void print_source_lines(const source_file_entry& e, unsigned first, unsigned last) {
  // The test for 0 ends the loop if l wraps around after the largest unsigned value.
  for (unsigned l = first; l <= last && l != 0; ++l) {
    if (l - 1 >= e.line_starts.size()) continue;
    const char* p = e.text.data() + e.line_starts[l - 1];
    size_t n = strcspn(p, "\n\r");
    fwrite(p, 1, n, stdout);
    putchar('\n');
  }
}

// Only absolute names change, and only with --prefix. With prefix "/src/" (length 4 without its
// trailing slash) and a strip level of 2, "/a/b/c.c" loses "/a" and "/b" and becomes "/src/c.c".
// The tail keeps its leading slash, which serves as the separator.
std::string rewrite_path(const prav_options& o, const char* name) {
  if (name[0] != '/' || !o.source_prefix) return name;
  const char* tail = name;
  if (o.prefix_strip > 0) {
    int level = 0;
    for (const char* p = name + 1; *p && level < o.prefix_strip; ++p)
      if (*p == '/') {
        ++level;
        tail = p;
      }
  }
  std::string r(o.source_prefix, o.prefix_length);
  r += tail;
  if (r.size() > 4096) r.resize(4096);
  return r;
}

// One state per run; reset when an object's disassembly starts.
source_state* state_of(prav_run& run) {
  // The pointer is stored as void, so the deleter casts back to the real type.
  if (!run.source_state) run.source_state = std::shared_ptr<void>(new source_state, [](void* p) {
    delete static_cast<source_state*>(p);
  });
  return static_cast<source_state*>(run.source_state.get());
}

}  // namespace

void reset_source_state(prav_run& run) { *state_of(run) = source_state{}; }

void print_source_position(prav_run& run, prav_object& obj, ozmo_section* sec, ozmo_vma offset) {
  source_state& st = *state_of(run);
  const prav_options& o = run.opt;
  const char* filename = nullptr;
  const char* function = nullptr;
  unsigned line = 0, discriminator = 0;
  if (!ozmo_find_nearest_line_discriminator(obj.file, sec, obj.symtab(), offset, &filename, &function, &line,
                                            &discriminator))
    return;
  if (filename && !*filename) filename = nullptr;
  if (function && !*function) function = nullptr;
  std::string path = filename ? rewrite_path(o, filename) : std::string();
  if (o.line_numbers) {
    // Compared with the state of the preceding call, which is why that state is updated only at
    // the end of this method.
    if (function && (!st.have_function || st.previous_function != function)) printf("%s():\n", function);
    if (line && (line != st.previous_line || discriminator != st.previous_discriminator)) {
      if (discriminator) printf("%s:%u (discriminator %u)\n", filename ? path.c_str() : "???", line, discriminator);
      else printf("%s:%u\n", filename ? path.c_str() : "???", line);
    }
    if (o.unwind_inlines) {
      const char* f2;
      const char* fn2;
      unsigned l2;
      // The call takes no address: it continues from the line lookup above, so no other lookup may
      // come between them.
      while (ozmo_find_inliner_info(obj.file, &f2, &fn2, &l2))
        printf("inlined by %s:%u (%s)\n", f2 ? f2 : "???", l2, fn2 ? fn2 : "???");
    }
  }
  if (o.with_source && filename && line) {
    source_file_entry* e = nullptr;
    // Keyed by the rewritten path, the same string that find_source_file records.
    for (auto& f : st.files)
      if (f->recorded_name == path) e = f.get();
    if (!e) e = find_source_file(run, st, path, obj.file);
    if (e && line != e->last_shown_line) {
      unsigned first;
      if (o.file_start_context && e->first_use) {
        first = 1;
      } else {
        first = line < 5 ? 1 : line - 5;
        if (e->highest_printed_line >= first) first = e->highest_printed_line + 1 < line ? e->highest_printed_line + 1 : line;
      }
      print_source_lines(*e, first, line);
      if (e->highest_printed_line < line) e->highest_printed_line = line;
      e->last_shown_line = line;
      e->first_use = false;
    }
  }
  if (function && (!st.have_function || st.previous_function != function)) {
    st.previous_function = function;
    st.have_function = true;
  }
  // An address without a line number leaves the last known line in place.
  if (line && line != st.previous_line) st.previous_line = line;
  st.previous_discriminator = discriminator;
}
