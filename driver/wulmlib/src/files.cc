// Include search, the file cache (once-only files, include guards) and the
// stacking and popping of file buffers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <dirent.h>

#include <algorithm>

#include "internal.h"
#include "support/filenames.h"
#include "support/digest.h"

wulm_file::~wulm_file() {
  if (mapped) munmap(const_cast<char*>(mapped), mapped_size);
  if (fd >= 0) close(fd);
}

wulm_dir_names::~wulm_dir_names() {
  if (fd >= 0) close(fd);
}

wulm_file* wulm_open_file(wulm_reader* r, const std::string& path, int dir_fd, size_t rel_len) {
  auto it = r->files.find(path);
  if (it != r->files.end()) return it->second.get();
  auto f = std::make_unique<wulm_file>();
  f->path = path;
  int fd = dir_fd >= 0 ? openat(dir_fd, path.c_str() + path.size() - rel_len, O_RDONLY | O_NOCTTY | O_CLOEXEC)
                       : open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    f->error = true;
    f->err = errno;
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      f->error = true;
      f->err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    } else {
      f->dev = st.st_dev;
      f->ino = st.st_ino;
      f->size = st.st_size;
      f->mtime = st.st_mtime;
      // Kept open for the reading that mostly follows at once.
      if (fd < 256) {
        f->fd = fd;
        f->mode = st.st_mode;
        fd = -1;
      }
    }
    if (fd >= 0) close(fd);
  }
  wulm_file* p = f.get();
  r->files.emplace(path, std::move(f));
  return p;
}

bool wulm_read_file(wulm_reader* r, wulm_file* f) {
  if (f->read) return !f->error;
  f->read = true;
  if (f->error) return false;
  int fd = f->fd;
  struct stat st;
  f->fd = -1;
  if (fd >= 0) {
    st.st_mode = f->mode;
    st.st_size = off_t(f->size);
  } else {
    fd = open(f->path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) {
      f->error = true;
      f->err = errno;
      return false;
    }
    if (fstat(fd, &st) != 0) st.st_mode = 0, st.st_size = 0;
  }
  if (S_ISBLK(st.st_mode)) {
    close(fd);
    wulm_report(r, WULM_LEVEL_ERROR, "%s is a block device", f->path.c_str());
    f->error = f->failure_told = true;
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_size >= (1 << 16)) {
    // Mapped whole; the text must end in a newline for the lexer to use it
    // in place, else it is cleaned into a copy anyway.
    void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      close(fd);
      f->mapped = static_cast<const char*>(p);
      f->mapped_size = size_t(st.st_size);
      return true;
    }
  }
  std::string data;
  bool regular = S_ISREG(st.st_mode);
  // A device or pipe that never ends (/dev/zero) is cut off.
  const size_t limit = regular ? size_t(1) << 31 : size_t(64) << 20;
  size_t used = 0;
  data.resize(regular ? size_t(st.st_size) + 1 : 65536);
  for (;;) {
    // A regular file read to its size is read whole.
    if (regular && st.st_size > 0 && used == size_t(st.st_size)) break;
    if (used == data.size()) {
      if (used >= limit) {
        close(fd);
        wulm_report(r, WULM_LEVEL_ERROR, "%s is too large", f->path.c_str());
        f->error = f->failure_told = true;
        f->err = EFBIG;
        return false;
      }
      data.resize(std::min(limit, used * 2));
    }
    ssize_t n = read(fd, &data[used], data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f->error = true;
      f->err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    used += size_t(n);
  }
  data.resize(used);
  close(fd);
  f->contents = std::move(data);
  return true;
}

namespace {

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A directory's remap file, "header.halc": lines of a name and the file
// that stands for it (relative to the directory unless absolute).
const std::vector<std::pair<std::string, std::string>>& remap_of(wulm_reader* r, const std::string& dir) {
  auto it = r->remap_maps.find(dir);
  if (it != r->remap_maps.end()) return it->second;
  std::vector<std::pair<std::string, std::string>>& map = r->remap_maps[dir];
  FILE* f = fopen(join(dir, "header.halc").c_str(), "r");
  if (!f) return map;
  auto white = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0; };
  auto word = [&](int c) {
    std::string w;
    while (c != EOF && !white(c)) {
      w += char(c);
      c = getc(f);
    }
    if (c != EOF) ungetc(c, f);
    return w;
  };
  for (int c = getc(f); c != EOF; c = getc(f)) {
    if (white(c)) continue;
    std::string from = word(c);
    while ((c = getc(f)) == ' ' || c == '\t') {
    }
    std::string to = c == EOF || white(c) ? std::string() : word(c);
    if (!to.empty() && to[0] != '/') to = join(dir, to);
    map.emplace_back(std::move(from), std::move(to));
    while (c != EOF && c != '\n') c = getc(f);
    if (c == EOF) break;
  }
  fclose(f);
  return map;
}

// The file a remap file names for the header, looked for in the directory
// and then, a leading directory of the name at a time, in its
// sub-directories; empty for none.
std::string remapped(wulm_reader* r, std::string dir, std::string name) {
  for (;;) {
    for (const auto& [from, to] : remap_of(r, dir))
      if (filename_cmp(from.c_str(), name.c_str()) == 0) return to;
    size_t slash = name.find('/');
    if (name.empty() || name[0] == '/' || slash == std::string::npos) return "";
    dir = join(dir, name.substr(0, slash + 1));
    dir.pop_back();
    name.erase(0, slash + 1);
  }
}

// A search directory's names, where headers are looked for.
wulm_dir_names* names_of(wulm_reader* r, const std::string& dir) {
  std::unique_ptr<wulm_dir_names>& e = r->dir_names[dir];
  if (!e) e = std::make_unique<wulm_dir_names>();
  return e.get();
}

// The name's first directory, where it has one that could be missing.
std::string_view first_dir_of(const std::string& name) {
  size_t slash = name.find('/');
  if (slash == std::string::npos) return {};
  std::string_view first(name.data(), slash);
  if (first == "." || first == "..") return {};
  return first;
}

// Whether the directory may hold the name: false only when a name under
// the same first directory was missed there and that directory is absent.
bool may_hold(const wulm_dir_names* e, const std::string& name) {
  std::string_view first = first_dir_of(name);
  if (first.empty() || e->has_entry.empty()) return true;
  auto it = e->has_entry.find(std::string(first));
  return it == e->has_entry.end() || it->second;
}

// After a name was missed in the directory: whether its first directory
// is there at all, looked up once.  Headers in sub-directories are mostly
// missed in every directory before the one that has them; one look-up
// spares the failed opens of the rest.
void note_miss(wulm_dir_names* e, const std::string& dir, const std::string& name) {
  std::string_view first = first_dir_of(name);
  if (first.empty()) return;
  auto [it, added] = e->has_entry.try_emplace(std::string(first), true);
  if (!added) return;
  struct stat st;
  int found = e->fd >= 0 ? fstatat(e->fd, it->first.c_str(), &st, 0)
                         : stat(join(dir.empty() ? "." : dir, it->first).c_str(), &st);
  if (found != 0 && (errno == ENOENT || errno == ENOTDIR)) it->second = false;
}

// A header's path in a directory: its remapped name where remap files are
// read, else the two joined.
std::string candidate_in(wulm_reader* r, const std::string& dir, const std::string& name) {
  if (r->settings.remap_names) {
    std::string to = remapped(r, dir, name);
    if (!to.empty()) return to;
  }
  return join(dir, name);
}

// The search directory's descriptor, opened the first time it is asked
// for; -1 where it cannot be opened.  It goes to the top of the
// descriptor numbers, out of the way of the low ones that the files
// opened later take (and a client may name).
int dir_fd_of(wulm_dir_names* e, const std::string& dir) {
  if (e->fd != -2) return e->fd;
  e->fd = -1;
  rlimit lim;
  if (dir.empty() || getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < 256) return -1;
  int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  e->fd = fcntl(fd, F_DUPFD_CLOEXEC, int(std::min<rlim_t>(lim.rlim_cur, 1024)) - 64);
  close(fd);
  return e->fd;
}

// The header's record in a search directory: its remapped name where
// remap files are read, else the two joined, opened from the directory.
wulm_file* open_in(wulm_reader* r, wulm_dir_names* names, const std::string& dir, const std::string& name) {
  if (!names || name.empty() || name[0] == '/') return wulm_open_file(r, candidate_in(r, dir, name));
  return wulm_open_file(r, join(dir, name), dir_fd_of(names, dir), name.size());
}

// The directory chain an include starts its search at, and the file found.
struct found_file {
  wulm_file* file = nullptr;
  const wulm_dir* dir = nullptr;
  bool sysp = false;
  int err = ENOENT;
  // A precompiled header that stands for the file (open on pch_fd), and
  // whether invalid ones were passed over.
  std::string pch_path, header_path;
  int pch_fd = -1;
  bool bad_pch = false;
};

// The precompiled header for the candidate path of a header: the path with
// ".vqh" added, a file or a directory of files, the first the client takes.
bool find_pch(wulm_reader* r, const std::string& candidate, found_file& res) {
  std::string base = candidate + ".vqh";
  struct stat st;
  if (stat(base.c_str(), &st) != 0) return false;
  std::vector<std::string> paths;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(base.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) paths.push_back(base + "/" + e->d_name);
      closedir(d);
    }
  } else {
    paths.push_back(base);
  }
  for (const std::string& p : paths) {
    int fd = open(p.c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) continue;
    struct stat pst;
    bool valid = fstat(fd, &pst) == 0 && !S_ISDIR(pst.st_mode) && r->hooks.pch_is_valid(r, p.c_str(), fd);
    if (r->settings.include_names) {
      for (unsigned i = 1; i < r->include_depth; ++i) putc('.', r->settings.include_names);
      fprintf(r->settings.include_names, "%c %s\n", valid ? '!' : 'x', p.c_str());
    }
    if (valid) {
      res.pch_path = p;
      res.header_path = candidate;
      res.pch_fd = fd;
      return true;
    }
    close(fd);
  }
  res.bad_pch = true;
  return false;
}

const wulm_dir* first_dir(wulm_reader* r, bool angle, bool next) {
  if (next) {
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    if (b && b->dir) return b->dir->next;
    // Found in the includer's directory: the search goes on in the chain.
    return angle ? r->bracket_chain : r->quote_chain;
  }
  return angle ? r->bracket_chain : r->quote_chain;
}

bool once_skip(wulm_reader* r, wulm_file* f) {
  if (f->once_only) return true;
  for (wulm_file* o : r->once_files)
    if (o->dev == f->dev && o->ino == f->ino && o->size == f->size) return true;
  return false;
}

// A file that opened but could not be read is still found where it is,
// once its failure was told: the include names it again without a word.
bool found(const wulm_file* f) { return !f->error || f->failure_told; }

found_file search(wulm_reader* r, const std::string& name, bool angle, bool next, bool want_pch = false) {
  found_file res;
  want_pch = want_pch && !name.empty() && r->hooks.pch_is_valid;
  if (!name.empty() && name[0] == '/') {
    wulm_file* f = wulm_open_file(r, name);
    if (found(f)) {
      res.file = f;
      wulm_buffer* b = r->top_buffer;
      while (b && !b->file) b = b->prev;
      res.sysp = false;
    } else {
      res.err = f->err;
    }
    return res;
  }
  if (!angle && !next && !r->quote_skips_source_dir) {
    // The directory of the current file.
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    std::string dir = b ? dir_of(b->file->path) : "";
    if (want_pch && find_pch(r, join(dir, name), res)) {
      res.dir = b ? b->dir : nullptr;
      return res;
    }
    wulm_dir_names* names = r->settings.remap_names ? nullptr : names_of(r, dir);
    wulm_file* f = nullptr;
    if (!names || may_hold(names, name)) f = open_in(r, names, dir, name);
    if (f && found(f)) {
      res.file = f;
      res.dir = b ? b->dir : nullptr;
      // A file found beside a system header is a system header too.
      res.sysp = b && b->file && b->file->sysp;
      return res;
    }
    if (names && f && f->err == ENOENT) note_miss(names, dir, name);
  }
  for (const wulm_dir* d = first_dir(r, angle, next); d; d = d->next) {
    if (want_pch && find_pch(r, join(d->name, name), res)) {
      res.dir = d;
      res.sysp = d->sysp;
      return res;
    }
    wulm_dir_names* names = r->settings.remap_names ? nullptr : names_of(r, d->name);
    if (names && !may_hold(names, name)) continue;
    wulm_file* f = open_in(r, names, d->name, name);
    if (found(f)) {
      res.file = f;
      res.dir = d;
      res.sysp = d->sysp;
      return res;
    }
    if (names && f->err == ENOENT) note_miss(names, d->name, name);
    if (f->err != ENOENT && f->err != ENOTDIR) res.err = f->err;
  }
  return res;
}

}  // namespace

bool wulm_header_exists(wulm_reader* r, const std::string& name, bool angle, bool next) {
  if (next) {
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    if (!b || b->file == r->main_file) next = false;
  }
  return search(r, name, angle, next).file != nullptr;
}

int wulm_compare_with_current_date(wulm_reader* r, const std::string& name, bool angle) {
  found_file f = search(r, name, angle, false);
  if (!f.file) return -1;
  wulm_buffer* b = r->top_buffer;
  while (b && !b->file) b = b->prev;
  return b && f.file->mtime > b->file->mtime ? 1 : 0;
}

wulm_buffer* wulm_push_buffer(wulm_reader* r, const char* text, size_t len, bool is_text,
                              uint32_t name_index) {
  auto b = std::make_unique<wulm_buffer>();
  b->start = b->cur = b->line_start = text;
  b->limit = text + len;
  b->is_text = is_text;
  b->name_index = name_index;
  b->prev = r->top_buffer;
  wulm_buffer* p = b.get();
  r->buffer_pool.push_back(std::move(b));
  r->top_buffer = p;
  return p;
}

void wulm_enter_file(wulm_reader* r, wulm_file* f, const wulm_dir* dir, bool sysp, bool macros_only) {
  uint32_t return_line = r->top_buffer ? r->top_buffer->line + 1 : 0;
  wulm_buffer* b = wulm_push_buffer(r, nullptr, 0, false, wulm_file_name_index(r, f->path));
  b->file = f;
  b->dir = dir;
  b->sysp = sysp;
  b->macros_only = macros_only;
  b->return_line = return_line;
  f->sysp = sysp;
  ++f->stack_count;
  ++r->files_entered;
  if (f->prepared) {
    // The cleaned text of an earlier entry serves again.
    b->start = b->cur = b->line_start = f->clean_start;
    b->limit = f->clean_limit;
    b->splices = f->splices;
    b->trigraphs = f->trigraphs;
  } else {
    if (wulm_input_needs_conversion(r)) {
      // The lexer reads UTF-8: the text of another input set is converted
      // once, before it is first cleaned.
      std::string utf8;
      if (f->mapped)
        wulm_convert_input(r, b->name_index, f->mapped, f->mapped_size, utf8);
      else
        wulm_convert_input(r, b->name_index, f->contents.data(), f->contents.size(), utf8);
      if (f->mapped) munmap(const_cast<char*>(f->mapped), f->mapped_size);
      f->mapped = nullptr;
      f->contents = std::move(utf8);
    }
    const char* text = f->mapped ? f->mapped : f->contents.data();
    size_t size = f->mapped ? f->mapped_size : f->contents.size();
    // A byte-order mark at the start is no part of the text.
    if (size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, size -= 3;
    // A text read into contents is cleaned where it is, but the main
    // file's (whose end the printer measures) and a converted one.
    bool own = !f->mapped && !wulm_input_needs_conversion(r) && f != r->main_file;
    size_t before = f->contents.size();
    wulm_prepare_buffer(r, b, text, size, own ? &f->contents : nullptr);
    f->cleaned_in_place = own && f->contents.size() != before;
    f->prepared = true;
    f->clean_start = b->start;
    f->clean_limit = b->limit;
    f->splices = b->splices;
    f->trigraphs = b->trigraphs;
  }
  ++r->include_depth;
  if (r->settings.include_names && r->include_depth > 1) {
    for (unsigned i = 1; i < r->include_depth; ++i) putc('.', r->settings.include_names);
    fprintf(r->settings.include_names, " %s\n", f->path.c_str());
  }
  if (r->deps && f->stack_count == 1 && (r->settings.dep_style == 2 || !sysp) &&
      !(r->settings.dep_skip_main_file && f == r->main_file))
    wulm_dep_add(r->deps, f->path.c_str());
  wulm_print_include_change(r, b->name_index, 1, r->include_depth > 1 ? 1 : 0, sysp);
}

namespace {

constexpr size_t record_size = 32;

void file_record(const wulm_file* f, const char* text, size_t size, char* row) {
  memset(row, 0, record_size);
  uint64_t n = size;
  for (int i = 0; i < 8; ++i) row[i] = char(n >> (8 * i));
  md5_of_buffer(text, size, row + 8);
  row[24] = f->once_only;
}

// A file's record, of its text as read: a text cleaned in place is read
// again.
void record_of(const wulm_file* f, char* row) {
  const char* text = f->mapped ? f->mapped : f->contents.data();
  size_t size = f->mapped ? f->mapped_size : f->contents.size();
  std::string again;
  if (f->cleaned_in_place) {
    int fd = open(f->path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    char buf[1 << 16];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) again.append(buf, size_t(n));
    if (fd >= 0) close(fd);
    text = again.data();
    size = again.size();
  }
  file_record(f, text, size, row);
}

// Whether a precompiled header's records hold the file: its size and
// digest, and read once only (or by #import).
bool file_recorded(wulm_reader* r, const wulm_file* f, bool import) {
  char row[record_size];
  record_of(f, row);
  for (size_t at = 0; at + record_size <= r->pch_records.size(); at += record_size) {
    const char* rec = r->pch_records.data() + at;
    if (memcmp(rec, row, 24) == 0 && (import || rec[24])) return true;
  }
  return false;
}

}  // namespace

bool wulm_save_file_records(wulm_reader* r, FILE* out) {
  std::vector<std::string> rows;
  for (const auto& [path, f] : r->files) {
    if (f->error || !f->read || !f->stack_count) continue;
    std::string row(record_size, '\0');
    record_of(f.get(), &row[0]);
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  std::string table;
  uint32_t count = uint32_t(rows.size());
  for (int i = 0; i < 4; ++i) table += char(count >> (8 * i));
  for (const std::string& row : rows) table += row;
  return fwrite(table.data(), 1, table.size(), out) == table.size();
}

bool wulm_load_file_records(wulm_reader* r, FILE* in) {
  unsigned char head[4];
  if (fread(head, 1, 4, in) != 4) return false;
  size_t count = head[0] | head[1] << 8 | head[2] << 16 | size_t(head[3]) << 24;
  std::string rows(count * record_size, '\0');
  if (count && fread(&rows[0], 1, rows.size(), in) != rows.size()) return false;
  r->pch_records = std::move(rows);
  r->pch_records_once = false;
  for (size_t at = 24; at < r->pch_records.size(); at += record_size) r->pch_records_once |= r->pch_records[at] != 0;
  return true;
}

bool wulm_stack_include(wulm_reader* r, const std::string& name, bool angle, bool next,
                        const wulm_token& at, const char* directive) {
  if (r->hooks.on_include) r->hooks.on_include(r, wulm_token_location(r, at), directive, name.c_str(), angle);
  // The first header looked up from the main file (files included before
  // it by the command line do not count) may be precompiled.
  wulm_buffer* from = r->top_buffer;
  while (from && !from->file) from = from->prev;
  bool from_main = from && from->file == r->main_file;
  found_file ff = search(r, name, angle, next, from_main && !r->pch_lookup_done);
  if (from_main) r->pch_lookup_done = true;
  if (!ff.pch_path.empty()) {
    if (r->hooks.pch_read) r->hooks.pch_read(r, ff.pch_path.c_str(), ff.pch_fd, ff.header_path.c_str());
    close(ff.pch_fd);
    return false;
  }
  if (!ff.file) {
    if (ff.bad_pch) {
      wulm_report(r, WULM_LEVEL_ERROR, "one or more PCH files were found, but they were invalid");
      if (!r->settings.warn_bad_pch) wulm_report(r, WULM_LEVEL_ERROR, "use -Winvalid-pch for more information");
    }
    if (r->deps && r->settings.dep_missing_are_generated && ff.err == ENOENT &&
        (angle ? r->settings.dep_style == 2 : true)) {
      wulm_dep_add(r->deps, name.c_str());
      return false;
    }
    if (!(angle ? r->bracket_chain : r->quote_chain) && angle && name[0] != '/') {
      wulm_report(r, WULM_LEVEL_ERROR, "no include path in which to search for %s", name.c_str());
      return false;
    }
    wulm_report_line(r, WULM_LEVEL_FATAL, at.file, at.line, r->last_token.column,
                     "%s: %s", name.c_str(), strerror(ff.err));
    return false;
  }
  wulm_file* f = ff.file;
  if (once_skip(r, f)) return false;
  if (f->guard && f->guard->node_kind == NK_MACRO) return false;
  if (!wulm_read_file(r, f)) {
    if (!f->failure_told)
      wulm_report_line(r, WULM_LEVEL_ERROR, at.file, at.line, 0, "%s: %s", f->path.c_str(), strerror(f->err));
    f->failure_told = true;
    return false;
  }
  bool import = !strcmp(directive, "import");
  if (!r->pch_records.empty() && (import || r->pch_records_once) && file_recorded(r, f, import)) {
    // Its text is in the precompiled header already.
    if (!import) f->once_only = true;
    return false;
  }
  if (import) {
    if (f->stack_count) return false;
    f->once_only = true;
    r->once_files.push_back(f);
  }
  wulm_enter_file(r, f, ff.dir, ff.sysp || (r->top_buffer && r->top_buffer->sysp && false), false);
  return true;
}

void wulm_pop_buffer(wulm_reader* r) {
  wulm_buffer* b = r->top_buffer;
  if (!b) return;
  for (const wulm_if_group& g : b->ifs)
    wulm_report_line(r, WULM_LEVEL_ERROR, b->name_index, g.line, g.column, "unterminated #%s", g.directive);
  if (!b->ifs.empty()) r->skipping = b->ifs.front().was_skipping;
  b->ifs.clear();
  r->top_buffer = b->prev;
  // Tokens point into the file's text, never into the buffer record.
  std::unique_ptr<wulm_buffer> record;
  for (size_t i = r->buffer_pool.size(); i-- > 0;)
    if (r->buffer_pool[i].get() == b) {
      record = std::move(r->buffer_pool[i]);
      r->buffer_pool.erase(r->buffer_pool.begin() + long(i));
      break;
    }
  if (b->file) {
    --r->include_depth;
    if (b->guard_state == 2 && b->guard_candidate && !b->file->guard) b->file->guard = b->guard_candidate;
    wulm_buffer* below = r->top_buffer;
    while (below && !below->file && below->prev) below = below->prev;
    if (below && below->file) {
      wulm_print_include_change(r, below->name_index, b->return_line ? b->return_line : below->line + 1, 2,
                                below->sysp);
    }
  }
}
