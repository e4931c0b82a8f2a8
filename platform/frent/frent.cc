// Stand-ins for the compilers proper: they take the command line the
// driver's specs build and produce assembly (or preprocessed text) through
// clang, as the compiler proper of the native platform would.  The
// driver-internal words are read and dropped.  Exit status: 0 success,
// 1 errors in the source, 4 when the compiler itself failed.
#include <cctype>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "preprocess.h"
#include "support/digest.h"
#include "support/interrupts.h"
#include "support/standard_streams.h"

extern char** environ;

namespace {

const char* program = "frent";

bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// Options that take the next word as their argument and mean nothing to
// the stand-in.
const char* const dropped_with_argument[] = {
    "-dumpbase", "-auxbase", "-auxbase-strip", "-iprefix", "-imultilib", "-imultiarch",
    "-dumpdir", "--param", "-aux-info",
};
// Preprocessor options with the next word as their argument; the
// preprocessing here takes them, clang never sees them.
const char* const preprocessor_with_argument[] = {
    "-D", "-U", "-I", "-isystem", "-include", "-imacros", "-idirafter", "-iquote", "-MF", "-MT", "-MQ",
};

// The marks around macro-expanded stretches in the text clang compiles
// (the preprocessing's) are no text of the user's: clang's messages quote
// its lines without them, and its columns and carets count without them.
const char mark_head[] = "_Pragma(\"clang diagnostic ";

// Whether the text at `at` is `word`; `at` is moved past it if so.
bool take_word(const std::string& line, size_t& at, std::string_view word) {
  if (line.compare(at, word.size(), word) != 0) return false;
  at += word.size();
  return true;
}

// The end of the mark that starts at `at`, or 0 where none does.  A mark,
// as the preprocessing sets it apart with blanks, is one of
//   " " push " " (ignored " ")* " "    where ignored names one -W warning,
//   "  " pop " ",
//   " /*" blanks "*/ " or "  /*" blanks "-*/ " (a comment of a mark's
//   length standing in for marks with nothing to keep quiet).
size_t mark_end(const std::string& line, size_t at) {
  size_t p = at;
  if (take_word(line, p, " _Pragma(\"clang diagnostic push\") ")) {
    for (;;) {
      size_t q = p;
      if (!take_word(line, q, "_Pragma(\"clang diagnostic ignored \\\"-W")) break;
      size_t name = q;
      while (q < line.size() && (line[q] == '-' || (line[q] >= 'a' && line[q] <= 'z') ||
                                 (line[q] >= '0' && line[q] <= '9')))
        ++q;
      if (q == name || !take_word(line, q, "\\\"\") ")) break;
      p = q;
    }
    return take_word(line, p, " ") ? p : 0;
  }
  p = at;
  if (take_word(line, p, "  _Pragma(\"clang diagnostic pop\") ")) return p;
  for (std::string_view open : {" /*", "  /*"}) {
    p = at;
    if (!take_word(line, p, open)) continue;
    size_t blanks = p;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p > blanks && take_word(line, p, open.size() == 3 ? "*/ " : "-*/ ")) return p;
  }
  return 0;
}

// Where the marks stand in a quoted line, as [from, to) ranges, found
// from the left, each search going on after the last mark found.
std::vector<std::pair<size_t, size_t>> marks_in(const std::string& line) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t at = 0; at < line.size();) {
    size_t end = line[at] == ' ' ? mark_end(line, at) : 0;
    if (end) {
      ranges.emplace_back(at, end);
      at = end;
    } else {
      ++at;
    }
  }
  return ranges;
}

// clang's count of its messages, the last line it writes:
// "N warning(s)[ and M error(s)] generated." or "N error(s) generated.".
bool message_count(const std::string& line) {
  size_t at = 0;
  auto number = [&] {
    size_t from = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    return at > from;
  };
  auto kind = [&](bool warnings_too) {
    if (!(warnings_too && take_word(line, at, " warning")) && !take_word(line, at, " error")) return false;
    if (at < line.size() && line[at] == 's') ++at;
    return true;
  };
  if (!number() || !kind(true)) return false;
  if (take_word(line, at, " and ") && (!number() || !kind(false))) return false;
  return line.compare(at, std::string::npos, " generated.") == 0;
}

// The line without what the ranges cover (as far as it reaches).
std::string without(const std::string& line, const std::vector<std::pair<size_t, size_t>>& ranges) {
  std::string out;
  size_t from = 0;
  for (const auto& [a, b] : ranges) {
    if (a >= line.size()) break;
    out.append(line, from, a - from);
    from = std::min(b, line.size());
  }
  if (from < line.size()) out.append(line, from, std::string::npos);
  return out;
}

// Escape sequences of coloured messages, kept around the text they wrap.
size_t skip_colours(const std::string& s, size_t at) {
  while (at + 1 < s.size() && s[at] == '\033' && s[at + 1] == '[') {
    size_t m = s.find('m', at);
    if (m == std::string::npos) break;
    at = m + 1;
  }
  return at;
}

// A message's "FILE:LINE:COLUMN: " head: the column's place in the line.
bool column_of(const std::string& line, size_t& from, size_t& to) {
  size_t start = skip_colours(line, 0);
  for (size_t c = line.find(": ", start); c != std::string::npos; c = line.find(": ", c + 1)) {
    size_t d = c;
    while (d > start && isdigit(static_cast<unsigned char>(line[d - 1]))) --d;
    if (d == c || d <= start || line[d - 1] != ':') continue;
    size_t e = d - 1;
    while (e > start && isdigit(static_cast<unsigned char>(line[e - 1]))) --e;
    if (e == d - 1 || e <= start || line[e - 1] != ':') continue;
    from = d;
    to = c;
    return true;
  }
  return false;
}

// A file's line as clang shows it: tabs out to the next stop of eight.
std::string shown(const std::string& raw) {
  std::string out;
  for (char c : raw)
    if (c == '\t') out.append(8 - out.size() % 8, ' ');
    else out += c;
  return out;
}

// clang's messages about the text it compiled, made to quote the user's
// own lines: the marks taken out, and a line that expansions changed
// shown as the source has it, with the column and the caret moved to the
// same place in it (what stands for an expansion points at the macro's
// name).
class message_filter {
 public:
  void line(const std::string& l) {
    size_t cf, ct;
    std::string plain = strip(l);
    bool head = column_of(l, cf, ct) && plain.find(": ") != std::string::npos;
    if (!map_.empty() && !head && !after_caret_ && is_caret_line(plain)) {
      emit(moved_caret(l, plain));
      after_caret_ = true;
      return;
    }
    if (!map_.empty() && !head && after_caret_ && !l.empty() && l[0] == ' ') {
      // A fix-it's text under the caret: moved as a whole.
      size_t i = l.find_first_not_of(' ');
      size_t j = i < map_.size() ? map_[i] : map_.back() + (i - map_.size() + 1);
      emit(std::string(j, ' ') + l.substr(i));
      map_.clear();
      return;
    }
    map_.clear();
    after_caret_ = false;
    if (!held_.empty()) {
      std::string head_line = held_;
      held_.clear();
      // A message without a quoted line may be the last: clang's count of
      // its messages follows.
      if (!head && message_count(plain)) {
        emit(unquoted(head_line));
        emit(l);
        return;
      }
      if (!head) {
        quote(head_line, l);
        return;
      }
      emit(unquoted(head_line));
    }
    if (head) {
      held_ = l;
      return;
    }
    emit(l.find(mark_head) != std::string::npos || l.find(" /*") != std::string::npos ? without(l, marks_in(l)) : l);
  }
  void finish() {
    if (!held_.empty()) emit(unquoted(held_));
    held_.clear();
  }

 private:
  // The message's head and the line it quotes.
  void quote(std::string head_line, const std::string& l) {
    auto ranges = marks_in(l);
    std::string q = ranges.empty() ? l : without(l, ranges);
    // map_[i]: where the quoted line's column i goes.
    std::vector<size_t> first(l.size() + 1);
    size_t removed = 0, r = 0;
    for (size_t i = 0; i <= l.size(); ++i) {
      while (r < ranges.size() && i >= ranges[r].second) removed += ranges[r].second - ranges[r].first, ++r;
      first[i] = r < ranges.size() && i >= ranges[r].first ? ranges[r].first - removed : i - removed;
    }
    size_t hf, ht;
    bool have_column = column_of(head_line, hf, ht);
    std::string raw, text = q;
    size_t p = q.size(), s = 0;
    if (have_column && source_line(head_line.substr(skip_colours(head_line, 0), hf - 1 - skip_colours(head_line, 0)), raw)) {
      std::string own = shown(raw);
      if (own != q && !own.empty()) {
        p = 0;
        while (p < own.size() && p < q.size() && own[p] == q[p]) ++p;
        while (s < own.size() - p && s < q.size() - p && own[own.size() - 1 - s] == q[q.size() - 1 - s]) ++s;
        text = own;
      }
    }
    map_.resize(l.size() + 1);
    for (size_t i = 0; i <= l.size(); ++i) {
      size_t j = first[i];
      map_[i] = text.size() == q.size() && text == q ? j : j < p ? j : j >= q.size() - s ? j - q.size() + text.size() : p;
    }
    last_where_.clear();
    if (have_column) {
      last_where_ = head_line.substr(0, hf);
      last_map_ = map_;
      last_raw_ = text != q ? raw : std::string();
      last_moved_ = text != q;
      head_line = moved_column(head_line, hf, ht);
    }
    emit(head_line);
    emit(text);
  }
  // The head's column moved as the quoted line's were.
  std::string moved_column(std::string head_line, size_t hf, size_t ht) const {
    long col = atol(head_line.c_str() + hf);
    size_t at = last_map_[std::min(size_t(col > 0 ? col - 1 : 0), last_map_.size() - 1)];
    // The column counts bytes of the source line, a tab as one.
    if (last_moved_) {
      size_t shown_at = 0, byte = 0;
      while (byte < last_raw_.size() && shown_at < at)
        shown_at = last_raw_[byte++] == '\t' ? (shown_at / 8 + 1) * 8 : shown_at + 1;
      at = byte;
    }
    return head_line.replace(hf, ht - hf, std::to_string(at + 1));
  }
  // A message that quotes no line (a note at the place of the message
  // before it): its column moved as that message's.
  std::string unquoted(const std::string& head_line) const {
    size_t hf, ht;
    if (last_where_.empty() || !column_of(head_line, hf, ht) || head_line.compare(0, hf, last_where_) != 0)
      return head_line;
    return moved_column(head_line, hf, ht);
  }
  // The caret line under a quoted line, moved as the quoted line was.
  std::string moved_caret(const std::string& l, const std::string& plain) {
    size_t pre = skip_colours(l, 0), post = l.size(), last = l.rfind('\033');
    if (last != std::string::npos && last >= pre && l.back() == 'm') post = last;
    std::string out;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] == ' ') continue;
      size_t j = i < map_.size() ? map_[i] : map_.back() + (i - map_.size() + 1);
      if (out.size() <= j) out.resize(j + 1, ' ');
      if (out[j] != '^') out[j] = plain[i];
    }
    return l.substr(0, pre) + out + l.substr(post);
  }
  // Line n of the file the head names.
  bool source_line(const std::string& head, std::string& raw) {
    size_t colon = head.rfind(':');
    if (colon == std::string::npos) return false;
    std::string file = head.substr(0, colon);
    long n = atol(head.c_str() + colon + 1);
    if (n <= 0) return false;
    // Each file is read once, however the messages go from one to another.
    auto [known, added] = files_.try_emplace(file);
    std::vector<std::string>& lines_ = known->second.lines;
    if (added) {
      FILE* f = fopen(file.c_str(), "rb");
      known->second.readable = f != nullptr;
      if (!f) return false;
      std::string all;
      char buf[1 << 14];
      for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, k);
      fclose(f);
      for (size_t at = 0; at <= all.size();) {
        size_t nl = all.find('\n', at);
        if (nl == std::string::npos) nl = all.size();
        std::string one = all.substr(at, nl - at);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        lines_.push_back(one);
        at = nl + 1;
      }
    }
    if (!known->second.readable || size_t(n) > lines_.size()) return false;
    raw = lines_[size_t(n) - 1];
    return true;
  }
  static std::string strip(const std::string& l) {
    std::string out;
    for (size_t i = 0; i < l.size();) {
      size_t j = skip_colours(l, i);
      if (j != i) {
        i = j;
        continue;
      }
      out += l[i++];
    }
    return out;
  }
  static bool is_caret_line(const std::string& l) {
    return !l.empty() && l.find_first_not_of(" ~^") == std::string::npos;
  }
  // A line and its newline, in one write.
  void emit(const std::string& l) {
    out_.assign(l).push_back('\n');
    fwrite(out_.data(), 1, out_.size(), stderr);
  }
  std::string held_;
  std::vector<size_t> map_;
  bool after_caret_ = false;
  struct source {
    bool readable = false;
    std::vector<std::string> lines;
  };
  std::unordered_map<std::string, source> files_;
  std::string out_;
  // The last quoted message: its "FILE:LINE:" and how its columns moved.
  std::string last_where_, last_raw_;
  std::vector<size_t> last_map_;
  bool last_moved_ = false;
};

// A program started: its process, and the pipe of its standard error
// when that goes through the message filter.
struct child {
  pid_t pid = -1;
  int messages = -1;
  bool writes_notice = false;  // its -o names the announced assembly
};

// The driver may ask to hear as soon as the assembly is whole, so that it
// can start the assembler while the compiler proper is still ending (its
// exit, the freeing of its memory, takes several milliseconds).  It names
// a pipe in the environment; one byte goes to it once clang has moved the
// finished assembly over the file the driver made for it, after the
// messages clang gave until then are out.  The driver still takes this
// program's status as the compile's.
//
// The directory's changes are watched by its notification signal, read
// from a signal descriptor: ending that watch costs nothing, where ending
// a watch of the other kind waits for the kernel's grace period, long
// enough on a busy machine to undo the gain.
struct output_notice {
  int fd = -1;         // the driver's pipe
  std::string output;  // the assembly announced
  int directory = -1;  // its directory, watched
  int signals = -1;    // the watch's signal
  dev_t dev = 0;       // the file the driver made, replaced by clang's
  ino_t ino = 0;
};
output_notice notice;

// Descriptors of the early start and of the notice are moved out of the
// way, to the top of the numbers (the notice's below the early start's):
// the included files' descriptors, whose numbers the text names, come out
// as they would without them.  The top: -1 where too few are allowed.
int descriptor_top() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < 256) return -1;
  return int(std::min<rlim_t>(lim.rlim_cur, 1024));
}

// fd moved to `floor` or above; -1 when it cannot be moved.
int moved_high(int fd, int floor, bool inherited) {
  if (fd < 0) return -1;
  int high = fcntl(fd, inherited ? F_DUPFD : F_DUPFD_CLOEXEC, floor);
  close(fd);
  return high;
}

int moved_to_floor(int fd) { return moved_high(fd, descriptor_top() - 16, false); }

// Writes to a pipe whose reader may be gone; the handler the pipe signal
// had is put back whole afterwards.
void write_to_pipe(int fd, std::string_view text) {
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  sigaction(SIGPIPE, &old, nullptr);
}

void drop_notice() {
  if (notice.fd >= 0) close(notice.fd);
  if (notice.directory >= 0) close(notice.directory);
  if (notice.signals >= 0) close(notice.signals);
  notice = output_notice();
}

// Takes the driver's pipe, if it names one; no program this one starts
// inherits it or its name.
void take_notice() {
  const char* v = getenv("HALC_OUTPUT_READY_FD");
  if (!v) return;
  char* end;
  long n = strtol(v, &end, 10);
  bool named = *v && !*end && n > 2 && n < 65536;
  unsetenv("HALC_OUTPUT_READY_FD");
  struct stat st;
  if (!named || fstat(int(n), &st) != 0 || !S_ISFIFO(st.st_mode) ||
      (fcntl(int(n), F_GETFL) & O_ACCMODE) != O_WRONLY)
    return;
  // Moved out of the way, or closed where there is no room at the top.
  if (descriptor_top() < 0) close(int(n));
  else notice.fd = moved_to_floor(int(n));
}

// Whether clang's finished assembly has replaced the driver's file.
bool output_arrived() {
  struct stat st;
  return stat(notice.output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
         (st.st_dev != notice.dev || st.st_ino != notice.ino);
}

// Whether clang, run on `args`, writes the announced assembly.
bool writes_announced(const std::vector<std::string>& args) {
  if (notice.fd < 0 || notice.output.empty()) return false;
  auto o = std::find(args.begin(), args.end(), "-o");
  return o != args.end() && o + 1 != args.end() && o[1] == notice.output;
}

// Once clang runs: a watch for the announced assembly.  true when it is
// there already.
bool watch_for_output() {
  struct stat st;
  if (notice.fd < 0 || notice.directory >= 0 || stat(notice.output.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    drop_notice();
    return false;
  }
  notice.dev = st.st_dev;
  notice.ino = st.st_ino;
  size_t slash = notice.output.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : notice.output.substr(0, slash);
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  sigprocmask(SIG_BLOCK, &io, nullptr);
  notice.signals = moved_to_floor(signalfd(-1, &io, SFD_NONBLOCK | SFD_CLOEXEC));
  notice.directory = moved_to_floor(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (notice.signals < 0 || notice.directory < 0 ||
      fcntl(notice.directory, F_NOTIFY, DN_CREATE | DN_MULTISHOT) != 0) {
    drop_notice();
    return false;
  }
  return output_arrived();
}

void send_notice() {
  write_to_pipe(notice.fd, "!");
  drop_notice();
}

// The program running as this one's child.  An interrupting signal to
// this process goes on to it, and it is waited for before this one ends,
// so that it neither goes on writing its output nor leaves one behind
// after the driver that started both has deleted its temporary files.
volatile sig_atomic_t running_child = 0;
// The output the running child was given (its -o), or empty; it changes
// only while the interrupting signals are held.
char child_output[4096];

// clang writes its output to a file beside it, "<stem>-<8 hex
// digits><extension>.tmp", renamed at the end.  An interrupt that comes
// just after clang made that file, before clang has it among those it
// removes when interrupted, leaves it behind.  Removes the files of that
// form beside output.  Makes only the calls a signal handler may make.
void remove_output_temporaries(const char* output) {
  size_t length = 0, slash = 0;
  bool has_slash = false;
  for (; output[length]; ++length)
    if (output[length] == '/') {
      slash = length;
      has_slash = true;
    }
  const char* base = has_slash ? output + slash + 1 : output;
  size_t base_length = has_slash ? length - slash - 1 : length;
  if (base_length == 0 || (base_length == 1 && base[0] == '.') ||
      (base_length == 2 && base[0] == '.' && base[1] == '.'))
    return;
  size_t stem = base_length;
  for (size_t i = base_length; i-- > 0;)
    if (base[i] == '.') {
      stem = i;
      break;
    }
  char dir[sizeof child_output];
  if (!has_slash) {
    dir[0] = '.';
    dir[1] = 0;
  } else {
    size_t n = slash == 0 ? 1 : slash;
    for (size_t i = 0; i < n; ++i) dir[i] = output[i];
    dir[n] = 0;
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static const char tail[] = ".tmp";
  const size_t ext = base_length - stem, want = stem + 1 + 8 + ext + 4;
  auto matches = [&](const char* name) {
    size_t n = 0;
    while (name[n]) ++n;
    if (n != want) return false;
    for (size_t i = 0; i < stem; ++i)
      if (name[i] != base[i]) return false;
    if (name[stem] != '-') return false;
    for (size_t i = stem + 1; i < stem + 9; ++i)
      if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    for (size_t i = 0; i < ext; ++i)
      if (name[stem + 9 + i] != base[stem + i]) return false;
    for (size_t i = 0; i < 4; ++i)
      if (name[stem + 9 + ext + i] != tail[i]) return false;
    return true;
  };
  struct entry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const entry* e = reinterpret_cast<const entry*>(buf + at);
      if (matches(e->name)) unlinkat(fd, e->name, 0);
      at += e->reclen;
    }
  }
  close(fd);
}

void stop_running_child(int sig) {
  pid_t pid = running_child;
  if (pid <= 0) return;
  kill(pid, sig);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (child_output[0]) remove_output_temporaries(child_output);
}

// Starts the program; with filtered, its standard error goes through the
// message filter.  input, when given, is its standard input.  The error
// number when it cannot be started.
int start(const std::vector<std::string>& args, child& c, bool filtered = false, int input = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Spawned, not forked: the large text and tables of the preprocessing
  // are not copied into the child only to be thrown away by its exec.
  // clang is named by the absolute path found when the build was
  // configured: the driver's parts work with nothing on PATH.
  int err_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (filtered && pipe2(err_pipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  } else {
    filtered = false;
  }
  // The child starts with the signals as they were; it is known as the
  // running child before a held signal can arrive.
  Interrupts_held held;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &held.before());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  int rc = strchr(argv[0], '/') ? posix_spawn(&c.pid, argv[0], &actions, &attr, argv.data(), environ)
                                : posix_spawnp(&c.pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    running_child = c.pid;
    child_output[0] = 0;
    auto o = std::find(args.begin(), args.end(), "-o");
    if (o != args.end() && o + 1 != args.end() && *o[1].c_str() && o[1] != "-" &&
        o[1].size() < sizeof child_output)
      memcpy(child_output, o[1].c_str(), o[1].size() + 1);
  }
  if (filtered) close(err_pipe[1]);
  if (rc != 0) {
    if (filtered) close(err_pipe[0]);
    return rc;
  }
  c.messages = filtered ? err_pipe[0] : -1;
  c.writes_notice = filtered && writes_announced(args);
  return 0;
}

int reap(child& c);

// Waits for the program started, its messages through the filter; 0, 1
// for errors in the source, 4 when it failed.
int finish(child& c) {
  if (c.messages >= 0) {
    message_filter f;
    std::string pending;
    char buf[8192];
    auto take_lines = [&] {
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        f.line(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    };
    bool arrived = c.writes_notice && watch_for_output();
    for (;;) {
      if (notice.signals >= 0) {
        pollfd fds[2] = {{c.messages, POLLIN, 0}, {notice.signals, POLLIN, 0}};
        if (!arrived && poll(fds, 2, -1) < 0 && errno != EINTR) drop_notice();
        if (notice.signals >= 0 && (fds[1].revents & POLLIN)) {
          signalfd_siginfo info[8];
          while (read(notice.signals, info, sizeof info) > 0) {
          }
          arrived = output_arrived();
        }
        if (arrived) {
          // What clang said before it is out first.
          for (pollfd m = {c.messages, POLLIN, 0}; poll(&m, 1, 0) > 0 && (m.revents & POLLIN);) {
            ssize_t n = read(c.messages, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, size_t(n));
          }
          take_lines();
          if (pending.empty()) f.finish();
          fflush(stderr);
          send_notice();
          continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      ssize_t n = read(c.messages, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      take_lines();
    }
    drop_notice();
    if (!pending.empty()) f.line(pending);
    f.finish();
    fflush(stderr);
    close(c.messages);
  }
  return reap(c);
}

// Waits for the child to end and reaps it; its status as finish gives it.
int reap(child& c) {
  // Waited for unreaped first: until it is reaped, a signal passed on
  // reaches it and no other process.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status;
  {
    Interrupts_held held;
    running_child = 0;
    child_output[0] = 0;
    if (waitpid(c.pid, &status, 0) < 0) return 4;
  }
  if (WIFSIGNALED(status)) return 4;
  int code = WEXITSTATUS(status);
  if (code == 0) return 0;
  if (code == 1) return 1;
  return 4;
}

int run(const std::vector<std::string>& args, bool filtered = false, int input = -1) {
  child c;
  if (int rc = start(args, c, filtered, input)) {
    fprintf(stderr, "%s: cannot run %s: %s\n", program, args[0].c_str(), strerror(rc));
    return 4;
  }
  return finish(c);
}

std::string resource_dir() {
  if (*CLANG_RESOURCE_DIR) return CLANG_RESOURCE_DIR;
  FILE* p = popen(CLANG_PROGRAM " -print-resource-dir", "r");
  if (!p) return "";
  char buf[4096];
  std::string r;
  if (fgets(buf, sizeof buf, p)) r = buf;
  pclose(p);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}


// Whether the driver runs the assembler on the assembly and keeps no
// copy of it, shows no listing of it and compares none: clang's comments
// in it then only cost time, clang's to write them and the assembler's
// to read them.  The driver's options come with the environment it gives
// its children.
bool only_for_the_assembler() {
  const char* options = getenv("COLLECT_HALC_OPTIONS");
  if (!options) return false;
  std::string o = options;
  for (const char* w : {"'-S'", "'-E'", "'-save-temps", "'-fverbose-asm'", "'-Wa,", "'-Xassembler'",
                        "'-fcompare-debug", "'-fdump-final-insns"})
    if (o.find(w) != std::string::npos) return false;
  return true;
}

// Words of the driver meant for the real compiler proper's own machinery;
// the stand-in reads and drops them (a trailing '*' marks a prefix).
const char* const dropped_words[] = {
    "-quiet", "-version", "-fworking-directory", "-fno-working-directory", "-fpch-preprocess",
    "-fno-directives-only", "-fdump-*", "-frandom-seed*", "-fuse-jex=*",
    "-fuse-linker-plugin", "-fno-use-linker-plugin", "-fcompare-debug*", "-fplugin*", "-fwpa*",
    "-flto*", "-fno-lto", "-fresolution=*", "-iplugindir=*", "-dumpbase*",
    "-auxbase*", "-fintrinsic-modules-path*",
};

// Names of this system's own platform (its C dialects, debug formats,
// libraries) that the host's clang does not know; options that carry them
// are dropped, the host's defaults standing in.  Input file names are
// never dropped, whatever directory they live in, nor options naming a
// path (a prefix map, a directory): the names are values of options,
// never directories.
const char* const system_names[] = {"ovek", "drelm", "adrix", "halc", "rundex", "tibbet", "pellam"};

bool dropped(const std::string& a) {
  if (a.find('/') == std::string::npos)
    for (const char* n : system_names)
      if (a.find(n) != std::string::npos) return true;
  for (const char* d : dropped_words) {
    size_t n = strlen(d);
    if (d[n - 1] == '*' ? a.compare(0, n - 1, d, n - 1) == 0 : a == d) return true;
  }
  return false;
}

// What the driver asked for.
struct request {
  bool cxx = false;
  std::vector<std::string> inputs;
  std::string output;
  bool preprocess = false, preprocessed = false, syntax_only = false;
  bool have_float_abi = false, have_arch = false;
  bool split_dwarf = false;
  // The object's name the driver gives (-auxbase-strip), or its base name
  // (-auxbase): the split debugging information is named after it.
  std::string aux_name, aux_base;
  std::vector<std::string> pass;  // options for clang, in order
  pp_request pp;
  // -gtoggle: the debugging information the other options ask for, turned
  // the other way; -fdump-final-insns=: where the code without it goes.
  bool toggle_debug = false;
  std::string final_insns;
};

// A preprocessor option with its argument.
void take_preprocessor_option(request& r, const std::string& a, const std::string& arg) {
  pp_request& q = r.pp;
  if (a == "-D") q.macro_ops.push_back("D " + arg);
  else if (a == "-U") q.macro_ops.push_back("U " + arg);
  else if (a == "-include") q.macro_ops.push_back("i " + arg);
  else if (a == "-imacros") q.macro_ops.push_back("m " + arg);
  else if (a == "-I") q.bracket_dirs.push_back(arg);
  else if (a == "-isystem") q.system_dirs.push_back(arg);
  else if (a == "-idirafter") q.after_dirs.push_back(arg);
  else if (a == "-iquote") q.quote_dirs.push_back(arg);
  else if (a == "-MF") q.dep_file = arg;
  else if (a == "-MT") q.dep_targets.push_back(arg);
  else if (a == "-MQ") q.dep_targets.push_back("\1" + arg);
}

// Options without an argument that mean something to the preprocessing
// (most are also passed on to clang, which compiles what it is given).
// The result: 1 taken and passed on, 2 taken only, 0 not a preprocessor
// option, -1 not supported (the message is printed).
int take_preprocessor_flag(request& r, const std::string& a) {
  pp_request& q = r.pp;
  if (a == "-M" || a == "-MM") {
    q.dep_style = a == "-M" ? 2 : 1;
    q.dep_only = true;
    return 2;
  }
  if (a == "-MP") return q.dep_phony = true, 2;
  if (a == "-MG") return q.dep_missing_generated = true, 2;
  if (a == "-P") return q.no_line_markers = true, 2;
  if (a == "-H") return q.print_include_names = true, 2;
  if (a == "-undef") return q.undef = true, 2;
  if (a == "-nostdinc") return q.nostdinc = true, 2;
  if (a == "-remap") return q.remap = true, 2;
  if (a == "-trigraphs") return q.trigraphs = true, 1;
  if (a == "-traditional-wulm") return q.traditional = true, 2;
  if (a == "-ansi") return q.ansi = true, 1;
  if (starts(a, "-std=")) return q.std_name = a.substr(5), 1;
  if (a == "-pedantic-errors") return q.pedantic = q.pedantic_errors = true, 1;
  if (a == "-pedantic" || a == "-Wpedantic") return q.pedantic = true, 1;
  if (a == "-w") return q.inhibit_warnings = true, 1;
  if (a == "-Werror") return q.werror = true, 1;
  if (a == "-Wno-error") return q.werror = false, 1;
  if (a == "-Wfatal-errors") return q.fatal_errors = true, 1;
  if (a == "-Winvalid-pch") return q.warn_bad_pch = true, 1;
  if (starts(a, "-fmax-errors=")) return q.max_errors = atoi(a.c_str() + 13), 1;
  if (a == "-Wundef") return q.warn_undef = true, 1;
  if (a == "-Wunused-macros" || a == "-Wno-unused-macros") return q.warn_unused_macros = a[2] != 'n', 2;
  // __FILE__ as the prefix maps give it; clang maps the debugging
  // information's names by the first.
  if (starts(a, "-ffile-prefix-map=")) return q.prefix_maps.push_back("-ffile-prefix-map " + a.substr(18)), 1;
  if (starts(a, "-fmacro-prefix-map=")) return q.prefix_maps.push_back("-fmacro-prefix-map " + a.substr(19)), 2;
  if (a == "-Wtrigraphs") return q.warn_trigraphs = true, 1;
  if (a == "-Wall") return q.warn_trigraphs = q.warn_comments = true, 1;
  if (a == "-Wcomment" || a == "-Wcomments") return q.warn_comments = true, 1;
  if (a == "-Wsign-compare" || a == "-Wno-sign-compare") return q.warn_sign_change = a[2] != 'n', 1;
  if (a == "-Wno-comment" || a == "-Wno-comments") return q.warn_comments = false, 1;
  if (a == "-fdiagnostics-color" || a == "-fdiagnostics-color=always") return q.color = 1, 1;
  if (a == "-fno-diagnostics-color" || a == "-fdiagnostics-color=never") return q.color = 0, 1;
  if (a == "-fdiagnostics-color=auto") return q.color = -1, 1;
  if (starts(a, "-O")) {
    std::string l = a.substr(2);
    q.optimize = l == "0" ? 0 : 1;
    q.optimize_size = l == "s" || l == "z";
    return 1;
  }
  if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE") return q.pic = q.pie = 0, 1;
  if (a == "-fpic" || a == "-fPIC") return q.pic = a == "-fpic" ? 1 : 2, q.pie = 0, 1;
  if (a == "-fpie" || a == "-fPIE") return q.pic = q.pie = a == "-fpie" ? 1 : 2, 1;
  if (a == "-mthumb") return q.thumb = true, 1;
  if (a == "-marm") return q.thumb = false, 1;
  if (starts(a, "-march=")) return q.march = a.substr(7), 1;
  if (a == "-funsigned-char" || a == "-fno-signed-char") return q.unsigned_char = true, 1;
  if (a == "-fsigned-char" || a == "-fno-unsigned-char") return q.unsigned_char = false, 1;
  if (a == "-fshort-wchar") return q.short_wchar = true, 1;
  if (a == "-fno-exceptions") return q.exceptions = false, 1;
  if (a == "-fno-rtti") return q.rtti = false, 1;
  if (a == "-ffreestanding") return q.hosted = false, 1;
  if (a.size() > 2 && starts(a, "-d") && a.find_first_not_of("MDNI", 2) == std::string::npos) {
    for (char c : a.substr(2)) {
      if (c == 'M') q.dump_macros = true;
      if (c == 'D') q.keep_defines = true;
      if (c == 'N') q.keep_define_names = true;
      if (c == 'I') q.keep_includes = true;
    }
    return 2;
  }
  if (a == "-C") return q.keep_comments = true, 2;
  if (starts(a, "-finput-charset=")) return q.input_charset = a.substr(16), 2;
  if (starts(a, "-fexec-charset=") || starts(a, "-fwide-exec-charset=")) {
    // The literals of the compiled text are written as escapes of their
    // bytes in these sets; naming the sets clang writes itself (UTF-8,
    // and UTF-32 for wide ones) changes nothing.
    bool wide = starts(a, "-fwide-");
    std::string set = a.substr(a.find('=') + 1), name;
    for (char c : set)
      if (c != '-' && c != '_') name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (wide ? (name == "utf32" || name == "utf32le" || name == "ucs4" || name == "ucs4le") : name == "utf8")
      return 2;
    (wide ? q.wide_exec_charset : q.exec_charset) = set;
    return 2;
  }
  if (a == "-CC") return q.keep_comments = q.keep_macro_comments = true, 2;
  return 0;
}

// Reads the command line; a non-negative result is the exit status to
// end with at once.
int parse(int argc, char** argv, request& r) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // This system's own C and C++ dialects are those clang knows by the
    // other name.
    if (starts(a, "-std=ovek")) a = "-std=gnu" + a.substr(9);
    bool handled = false;
    if ((a == "-auxbase-strip" || a == "-auxbase") && i + 1 < argc)
      (a == "-auxbase" ? r.aux_base : r.aux_name) = argv[i + 1];
    for (const char* d : dropped_with_argument)
      if (a == d) {
        ++i;
        handled = true;
      }
    for (const char* k : preprocessor_with_argument)
      if (!handled && a == k && i + 1 < argc) {
        take_preprocessor_option(r, a, argv[++i]);
        handled = true;
      }
    if (handled) continue;
    if (a.size() > 2 && (starts(a, "-D") || starts(a, "-U") || starts(a, "-I")) && a != "-I-") {
      take_preprocessor_option(r, a.substr(0, 2), a.substr(2));
      continue;
    }
    if (a == "-o" && i + 1 < argc) {
      r.output = argv[++i];
    } else if ((a == "-MD" || a == "-MMD") && i + 1 < argc) {
      // The dependency file follows as its own word.
      r.pp.dep_style = a == "-MD" ? 2 : 1;
      r.pp.dep_file = argv[++i];
    } else if (starts(a, "--output-pch=")) {
      r.pp.pch_output = a.substr(13);
    } else if (a == "-E") {
      r.preprocess = true;
    } else if (a == "-lang-asm") {
      r.pp.assembly = true;
    } else if (a == "-p" || a == "-pg") {
      // Profiling: every function calls the C library's profiling entry,
      // the one of this ABI (clang names it after the EABI's own form).
      r.pass.push_back("-pg");
      r.pass.push_back("-meabi");
      r.pass.push_back("gnu");
    } else if (a == "-gsplit-dwarf") {
      // Debugging information at the default level unless a later -g says
      // otherwise; its split part named below.
      r.split_dwarf = true;
      r.pass.push_back("-g");
    } else if (a == "-gno-split-dwarf") {
      r.split_dwarf = false;
    } else if (a == "-gtoggle") {
      r.toggle_debug = !r.toggle_debug;
    } else if (starts(a, "-fdump-final-insns=")) {
      r.final_insns = a.substr(19);
    } else if (a == "-fpreprocessed") {
      r.preprocessed = true;
    } else if (a == "-fsyntax-only") {
      r.syntax_only = true;
    } else if (a[0] == '-' && a.size() > 1 && dropped(a)) {
    } else if (a == "--version") {
      return run({CLANG_PROGRAM, a});
    } else if (a == "--help" || a == "--target-help" || starts(a, "--help=")) {
      printf("%s: the compiler proper of this machine is clang, run with the options the driver\n"
             "passes on (-O, -g, -f, -m, -W, -D, -U, -I, -std=, ...); see clang --help.\n",
             program);
      return 0;
    } else if (int k = a[0] == '-' ? take_preprocessor_flag(r, a) : 0) {
      if (k < 0) return 1;
      if (k == 1) r.pass.push_back(a);
      if (starts(a, "-march=")) r.have_arch = true;
    } else if (a[0] == '-' && a.size() > 1) {
      if (starts(a, "-mfloat-abi=")) r.have_float_abi = true;
      if (starts(a, "-march=")) r.have_arch = true;
      r.pass.push_back(a);
    } else {
      r.inputs.push_back(a);
    }
  }
  if (r.inputs.empty()) {
    fprintf(stderr, "%s: no input file\n", program);
    return 1;
  }
  if (r.toggle_debug) {
    bool debug = false;
    for (const std::string& a : r.pass)
      if (starts(a, "-g") && a != "-gno-split-dwarf") debug = a != "-g0";
    r.pass.push_back(debug ? "-g0" : "-g");
    if (debug) r.split_dwarf = false;
  }
  return -1;
}

// The C and C++ standards the preprocessing takes by default, for the
// compiler proper too: its own defaults are others.
const char* default_std(const request& r) { return r.cxx ? "gnu++17" : "gnu11"; }

// The clang command line for the request, in the form the harness of this
// project uses for ARM code.
// main_name, when given, names the source for the debugging information
// where the input's own name (a descriptor's) would not.
// overlay, when given, names clang's file-system overlay.
std::vector<std::string> clang_command(const request& r, const std::string& input,
                                       const std::string& main_name = "", const std::string& overlay = "") {
  std::vector<std::string> out{CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-fintegrated-as",
                               "-fno-addrsig", "-nostdinc", "-Qunused-arguments",
                               "-Wno-unknown-warning-option"};
  if (!r.have_float_abi) out.push_back("-mfloat-abi=hard");
  if (!r.have_arch) out.push_back("-march=armv7-a");
  // The language the text was preprocessed for.
  if (r.pp.std_name.empty() && !r.pp.ansi) out.push_back(std::string("-std=") + default_std(r));
  out.insert(out.end(), r.pass.begin(), r.pass.end());
  if (r.split_dwarf) {
    // The split sections stay in the assembly, whence the driver moves them
    // into NAME.dwo beside the object; the unit names that file, not one
    // called after the text's descriptor, and clang writes no file itself.
    std::string dwo = r.aux_name.empty() ? r.aux_base : r.aux_name;
    size_t slash = dwo.rfind('/'), dot = dwo.rfind('.');
    if (!r.aux_name.empty() && dot != std::string::npos && (slash == std::string::npos || dot > slash))
      dwo.resize(dot);
    if (dwo.empty()) dwo = "a";
    for (const char* w : {"-ggnu-pubnames", "-Xclang", "-split-dwarf-file", "-Xclang"}) out.push_back(w);
    out.push_back(dwo + ".dwo");
  }
  if (only_for_the_assembler()) out.push_back("-fno-verbose-asm");
  out.push_back(r.syntax_only ? "-fsyntax-only" : "-S");
  // The input is preprocessed text whatever the file is called: clang only
  // compiles it.
  out.push_back("-x");
  out.push_back(r.cxx ? "c++-cpp-output" : "cpp-output");
  if (!main_name.empty()) {
    // clang puts the name in the input's directory, which is no place of
    // the source: that directory is mapped away again.
    for (const char* w : {"-fdebug-prefix-map=/dev/fd/=", "-Xclang", "-main-file-name", "-Xclang"})
      out.push_back(w);
    out.push_back(main_name);
  }
  if (!overlay.empty()) {
    for (const char* w : {"-Xclang", "-ivfsoverlay", "-Xclang"}) out.push_back(w);
    out.push_back(overlay);
  }
  out.push_back(input);
  if (!r.output.empty() && !r.syntax_only) {
    out.push_back("-o");
    out.push_back(r.output);
  }
  return out;
}

// Options that change no predefined macro, left out of the compiler
// proper's macro query (and of its cache key).
bool macro_neutral(const std::string& a) {
  static const char* const prefixes[] = {
      "-fdiagnostics", "-fmessage-length", "-fcolor", "-fno-color", "-fdebug-prefix-map", "-ffile-prefix-map",
      "-fmacro-prefix-map", "-ffunction-sections", "-fdata-sections", "-fno-function-sections",
      "-fno-data-sections", "-fcommon", "-fno-common", "-fvisibility", "-fstack-usage", "-fomit-frame-pointer",
      "-fno-omit-frame-pointer", "-fstrict-aliasing", "-fno-strict-aliasing", "-funwind-tables",
      "-fno-unwind-tables", "-fasynchronous-unwind-tables", "-fno-asynchronous-unwind-tables", "-fident",
      "-fno-ident", "-fshow-", "-fno-show-", "-fcaret", "-fno-caret", "-fprofile", "-ftest-coverage",
      "-fwrapv", "-ftrapv", "-fstrict-overflow", "-fno-strict-overflow", "-fmax-errors", "-fno-builtin",
      "-fbuiltin", "-fmerge", "-fno-merge", "-fno-plt", "-fplt", "-ftls-model", "-fno-zero-initialized",
      "-finline", "-fno-inline", "-fspell", "-fno-spell", "-ftemplate-", "-fconstexpr-", "-fbracket-depth",
  };
  for (const char* p : prefixes)
    if (starts(a, p)) return true;
  return false;
}

// The compiler proper's predefined macros for the request's options: asked
// of it once for each set of options and kept, beside the stand-in when it
// may write there, else in the user's cache; "" when it cannot be asked.
std::string compiler_macros(const request& r, const char* self) {
  std::vector<std::string> ask{CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf"};
  if (!r.have_float_abi) ask.push_back("-mfloat-abi=hard");
  if (!r.have_arch) ask.push_back("-march=armv7-a");
  bool have_std = false;
  for (const std::string& a : r.pass) {
    if (starts(a, "-std=") || a == "-ansi") have_std = true;
    if (starts(a, "-m") || starts(a, "-O") || starts(a, "-std=") || a == "-ansi" || a == "-trigraphs" ||
        (starts(a, "-f") && !macro_neutral(a)))
      ask.push_back(a);
  }
  if (!have_std) ask.push_back(std::string("-std=") + default_std(r));
  for (const char* w : {"-nostdinc", "-Qunused-arguments", "-dM", "-E", "-x"}) ask.push_back(w);
  ask.push_back(r.pp.assembly ? "assembler-with-cpp" : r.cxx ? "c++" : "c");
  ask.push_back("/dev/null");
  // The key: the question and the compiler proper as it is now.
  std::string key;
  struct stat cs;
  if (stat(CLANG_PROGRAM, &cs) == 0)
    key = std::to_string(cs.st_size) + " " + std::to_string(cs.st_mtim.tv_sec) + "." +
          std::to_string(cs.st_mtim.tv_nsec) + "\n";
  for (const std::string& a : ask) key += a + "\n";
  unsigned char d[16];
  md5_of_buffer(key.data(), key.size(), d);
  char name[40];
  for (int i = 0; i < 16; ++i) snprintf(name + 2 * i, 3, "%02x", d[i]);
  std::vector<std::string> dirs;
  std::string here = self;
  size_t slash = here.rfind('/');
  if (slash != std::string::npos) dirs.push_back(here.substr(0, slash) + "/predefined");
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  if (xdg && *xdg == '/') dirs.push_back(std::string(xdg) + "/velmor-predefined");
  else if (home && *home == '/') dirs.push_back(std::string(home) + "/.cache/velmor-predefined");
  const char magic[] = "#define __ARM_EABI__";  // every good answer has it
  for (const std::string& dir : dirs) {
    std::string text;
    if (FILE* f = fopen((dir + "/" + name).c_str(), "rb")) {
      char buf[1 << 14];
      for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      fclose(f);
      if (text.find(magic) != std::string::npos && text.size() > 1 && text.back() == '\n') return text;
    }
  }
  // Asked now: the answer read from a pipe.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : ask) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  if (rc == 0) {
    char buf[1 << 14];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
  }
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      text.find(magic) == std::string::npos)
    return "";
  for (const std::string& dir : dirs) {
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name, temp = path + ".tmp" + std::to_string(getpid());
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) continue;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) break;
    unlink(temp.c_str());
  }
  return text;
}

// Success means the output the driver asked for exists: an empty or
// missing file would go on to the assembler as if it were the program.
int finished(const request& r, int status) {
  if (status == 0 && !r.syntax_only && !r.output.empty() && r.output != "-") {
    struct stat st;
    if (stat(r.output.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
      fprintf(stderr, "%s: the compiler proper wrote no output for %s\n", program,
              r.inputs.front().c_str());
      return 4;
    }
  }
  return status;
}

// The code of an assembly text as -fcompare-debug compares it: without
// what only debugging information makes (its sections, line and frame
// directives, comments, and the numbering of local labels).
std::string code_of(const std::string& assembly) {
  static const std::regex numbered("\\.L(tmp|func_begin|func_end|info_string|debug_|section_|cu_begin|"
                                   "line_table_start|names|str_off)[A-Za-z_]*[0-9]+");
  std::string out;
  bool in_debug = false;
  for (size_t at = 0; at < assembly.size();) {
    size_t nl = assembly.find('\n', at);
    if (nl == std::string::npos) nl = assembly.size();
    std::string line = assembly.substr(at, nl - at);
    at = nl + 1;
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    std::string word = line.substr(b, line.find_first_of(" \t,", b) - b);
    if (word == ".section" || word == ".text" || word == ".data" || word == ".bss" || word == ".previous" ||
        word == ".pushsection" || word == ".popsection") {
      size_t n = line.find_first_not_of(" \t", b + word.size());
      in_debug = word != ".text" && word != ".data" && word != ".bss" && n != std::string::npos &&
                 line.compare(n, 7, ".debug_") == 0;
      if (in_debug) continue;
    }
    // Directives of the whole file stand wherever the debugging sections
    // leave them.
    bool whole_file = word == ".ident" || word == ".eabi_attribute" || word == ".addrsig";
    if ((in_debug && !whole_file) || line[b] == '@' || word == ".file" || word == ".loc" || word.compare(0, 5, ".cfi_") == 0) continue;
    if (size_t c = line.find("@ "); c != std::string::npos && line.find('"') == std::string::npos) line.resize(c);
    line = std::regex_replace(line, numbered, ".L$1");
    if (line.find(".L") == b && line.back() == ':' && line.find_first_of(" \t", b) == std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

bool write_whole(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// The code without debugging information into the -fdump-final-insns=
// file, from the assembly kept in a file of its own.
int dumped(const request& r, const std::string& assembly_file, int status) {
  std::string text;
  if (status == 0) {
    FILE* f = fopen(assembly_file.c_str(), "rb");
    if (f) {
      char buf[1 << 16];
      for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      fclose(f);
    }
    if (!write_whole(r.final_insns, code_of(text))) {
      fprintf(stderr, "%s: cannot write %s: %s\n", program, r.final_insns.c_str(), strerror(errno));
      status = 4;
    } else if (r.output.empty() || r.output == "-") {
      if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) status = 4;
    } else if (!write_whole(r.output, text)) {
      fprintf(stderr, "%s: cannot write %s: %s\n", program, r.output.c_str(), strerror(errno));
      status = 4;
    }
  }
  unlink(assembly_file.c_str());
  return status;
}

// The name of the first line marker of preprocessed text, which clang
// takes for the main file's name when it reads the text from a file of
// its own.
// A file's place as clang's file-system overlay looks it up: absolute,
// without "." and "..".
std::string overlay_place(const std::string& source, const char* cwd) {
  std::string whole = source[0] == '/' ? source : std::string(cwd) + "/" + source;
  std::vector<std::string> parts;
  for (size_t at = 0; at < whole.size();) {
    size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    std::string part = whole.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string place;
  for (const std::string& part : parts) place += "/" + part;
  return place;
}

std::string json_quoted(const std::string& x) {
  std::string q = "\"";
  for (unsigned char c : x) {
    if (c == '"' || c == '\\') q += '\\';
    if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      q += esc;
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

// A file in memory holding text, by the name clang reads it through; ""
// when it cannot be made (its descriptor, for the caller to close, in fd).
std::string memory_file(const char* tag, std::string_view text, int& fd) {
  fd = memfd_create(tag, 0);
  if (fd < 0) return "";
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    close(fd);
    fd = -1;
    return "";
  }
  return "/dev/fd/" + std::to_string(fd);
}

// A file-system overlay for clang that puts each text (the second of a
// pair) in the place of its source file (the first): clang then names the
// text as the source is named, in its messages, its debugging information
// and the place of each line.  The overlay lives in memory; its name, or
// "" when it cannot be made (its descriptor, for the caller to close, in
// fd).
// The overlay's text; "" when the working directory is not known.
std::string overlay_text(const std::vector<std::pair<std::string, std::string>>& texts) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "";
  std::string yaml = "{ 'version': 0, 'use-external-names': false, 'roots': [";
  for (const auto& [source, path] : texts) {
    if (&source != &texts.front().first) yaml += ",";
    yaml += " { 'type': 'file', 'name': " + json_quoted(overlay_place(source, cwd)) +
            ", 'external-contents': " + json_quoted(path) + " }";
  }
  yaml += " ] }\n";
  return yaml;
}

std::string text_overlay(const std::vector<std::pair<std::string, std::string>>& texts, int& fd) {
  std::string yaml = overlay_text(texts);
  return yaml.empty() ? "" : memory_file("frent-overlay", yaml, fd);
}

// clang started while the text is made, so that its own start-up runs
// meanwhile: it waits for its file-system overlay, which comes through a
// pipe once the text is complete.  The included files' descriptors are
// opened later, and clang has none of them: the overlay gives it each by
// its name in the text, as the preprocessing's.
struct early_compile {
  const request* r = nullptr;
  pp_request::texts* texts = nullptr;
  child c;
  int overlay = -1;  // the pipe's end the overlay is written to
  bool started = false;
};

// The compile started early, while it waits for its overlay: stopped
// when the preprocessing ends the run itself (a fatal error), which
// leaves no place to hand it on.
early_compile* waiting_compile = nullptr;

void stop_waiting_compile() {
  if (!waiting_compile) return;
  kill(waiting_compile->c.pid, SIGKILL);
  reap(waiting_compile->c);
  waiting_compile = nullptr;
}

void start_early(void* data) {
  early_compile& e = *static_cast<early_compile*>(data);
  int floor = descriptor_top() - 8;
  if (floor < 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // The end clang reads stays open across its start.
  int in = moved_high(fds[0], floor, true);
  int out = moved_high(fds[1], floor, false);
  std::vector<std::string> cmd = clang_command(*e.r, e.r->pp.input, "", "/dev/fd/" + std::to_string(in));
  if (in < 0 || out < 0 || start(cmd, e.c, true) != 0) {
    // Run again later, the usual way, which says why it fails.
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return;
  }
  close(in);
  e.c.messages = moved_high(e.c.messages, floor, false);
  if (e.c.messages < 0) {
    kill(e.c.pid, SIGKILL);
    reap(e.c);
    close(out);
    return;
  }
  e.overlay = out;
  e.started = true;
  waiting_compile = &e;
  atexit(stop_waiting_compile);
}

// The text is complete: the overlay goes to clang, whose messages and
// status follow; with status non-zero clang is stopped instead.
int finish_early(early_compile& e, int status) {
  waiting_compile = nullptr;
  if (status == 0) {
    std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> later;
    for (FILE* f : e.texts->files) later.push_back("/dev/fd/" + std::to_string(fileno(f)));
    auto is_later = [&](const std::string& path) {
      return std::find(later.begin(), later.end(), path) != later.end();
    };
    for (const auto& [source, path] : e.texts->named)
      entries.emplace_back(source, is_later(path) ? own + path.substr(8) : path);
    for (const std::string& path : later) entries.emplace_back(path, own + path.substr(8));
    std::string yaml = overlay_text(entries);
    // clang gone already: what it said and its status tell.
    write_to_pipe(e.overlay, yaml);
    if (yaml.empty()) {
      fprintf(stderr, "%s: cannot make the file-system overlay: %s\n", program, strerror(errno));
      status = 4;
    }
  }
  close(e.overlay);
  if (status == 0) return finish(e.c);
  // Stopped before it read anything: nothing it said goes out.
  kill(e.c.pid, SIGKILL);
  close(e.c.messages);
  reap(e.c);
  return status;
}


std::string main_file_name(const std::string& text, const std::string& fallback) {
  // The first line marker, after the empty lines that keep the first text
  // on its line.
  size_t at = text.find_first_not_of('\n');
  if (at == std::string::npos || text.compare(at, 2, "# ") != 0) return fallback;
  at += 2;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (text.compare(at, 2, " \"") != 0) return fallback;
  std::string name;
  for (size_t i = at + 2; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] == '"') return name;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    name += text[i];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  open_closed_standard_descriptors();
  take_notice();
  const char* slash = strrchr(argv[0], '/');
  program = slash ? slash + 1 : argv[0];
  if (strcmp(program, "frentoro") == 0) {
    fprintf(stderr,
            "%s: Fortran compilation is not available on this machine: there is no Fortran "
            "compiler to stand in for the compiler proper\n",
            program);
    return 1;
  }
  run_on_interrupt(stop_running_child);
  request r;
  r.cxx = strcmp(program, "frentix") == 0;
  int status = parse(argc, argv, r);
  if (status >= 0) return status;
  pp_request& q = r.pp;
  q.cxx = r.cxx;
  if (!q.undef) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    q.compiler_macros = compiler_macros(r, n > 0 ? self : argv[0]);
    q.have_compiler_macros = !q.compiler_macros.empty();
  }
  std::string res = resource_dir();
  if (!res.empty()) q.resource_include = res + "/include";
  q.input = r.inputs.front();
  if (r.preprocess || q.dep_only) {
    q.output = r.output;
    return preprocess(program, q);
  }
  if (!q.pch_output.empty()) {
    // A header: its precompiled form, nothing for the assembler.
    q.for_compiler = true;
    return preprocess(program, q);
  }
  // The announced assembly: what the driver named, written by clang.
  if (!r.syntax_only && r.final_insns.empty() && !r.output.empty() && r.output != "-")
    notice.output = r.output;
  else
    drop_notice();
  bool other_sets = !q.exec_charset.empty() || !q.wide_exec_charset.empty();
  q.respell_literals = other_sets;
  q.for_compiler = true;
  std::string input = q.input;
  std::string temp;
  // Text preprocessed already goes through the library once more only
  // to have its literals respelled in other execution sets.
  q.input_preprocessed = r.preprocessed;
  if (!r.preprocessed || other_sets) {
    // Without a target of its own the make rule names the object, called
    // after the dependency file as the driver calls both after the source
    // or after -o.
    if (q.dep_style && q.dep_targets.empty() && !q.dep_file.empty()) {
      std::string target = q.dep_file;
      size_t slash = target.rfind('/'), dot = target.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.resize(dot);
      q.dep_default_target = target + ".o";
    }
    // The text goes to clang in a file that lives in memory only, which
    // clang reads by its descriptor (inherited); where there is none, in a
    // temporary file.
    int text_fd = memfd_create("frent-text", 0);
    if (text_fd >= 0) {
      q.output = "/proc/self/fd/" + std::to_string(text_fd);
      input = "/dev/fd/" + std::to_string(text_fd);
    } else {
      const char* dir = getenv("TMPDIR");
      temp = std::string(dir && *dir ? dir : "/tmp") + "/ccXXXXXX.i";
      int fd = mkstemps(&temp[0], 2);
      if (fd < 0) {
        fprintf(stderr, "%s: cannot create a temporary file: %s\n", program, strerror(errno));
        return 4;
      }
      close(fd);
      q.output = input = temp;
    }
    pp_request::texts file_texts;
    int overlay_fd = -1;
    if (text_fd >= 0) q.file_texts = &file_texts;
    early_compile early;
    if (text_fd >= 0 && q.input != "-" && r.final_insns.empty()) {
      early.r = &r;
      early.texts = &file_texts;
      file_texts.main_named_hook = start_early;
      file_texts.hook_data = &early;
    }
    status = preprocess(program, q);
    for (FILE* f : file_texts.files)
      if (ferror(f) && status == 0) {
        fprintf(stderr, "%s: cannot write the text of an included file: %s\n", program, strerror(errno));
        status = 4;
      }
    if (early.started) {
      file_texts.named.emplace_back(q.input, input);
      status = finish_early(early, status);
    } else if (status == 0) {
      std::string text_start(4096, '\0');
      FILE* f = fopen(input.c_str(), "r");
      text_start.resize(f ? fread(&text_start[0], 1, text_start.size(), f) : 0);
      if (f) fclose(f);
      std::string overlay;
      // The main file's text from clang's standard input, where clang
      // names it as the text does.
      bool from_stdin = file_texts.main_named && q.input == "-";
      if (file_texts.main_named && !from_stdin) file_texts.named.emplace_back(q.input, input);
      if (!file_texts.named.empty()) {
        overlay = text_overlay(file_texts.named, overlay_fd);
        if (overlay.empty()) {
          // Without it clang would read the sources themselves.
          fprintf(stderr, "%s: cannot make the file-system overlay: %s\n", program, strerror(errno));
          for (FILE* f : file_texts.files) fclose(f);
          close(text_fd);
          return 4;
        }
      }
      std::vector<std::string> cmd =
          from_stdin         ? clang_command(r, "-", "<stdin>", overlay)
          : !overlay.empty() ? clang_command(r, q.input, "", overlay)
                             : clang_command(r, input, temp.empty() ? main_file_name(text_start, q.input) : "");
      std::string assembly;
      if (!r.final_insns.empty() && !r.syntax_only) {
        // The assembly in a file of its own first, whatever the output is.
        const char* dir = getenv("TMPDIR");
        assembly = std::string(dir && *dir ? dir : "/tmp") + "/ccXXXXXX.s";
        int fd = mkstemps(&assembly[0], 2);
        if (fd < 0) {
          fprintf(stderr, "%s: cannot create a temporary file: %s\n", program, strerror(errno));
          return 4;
        }
        close(fd);
        if (r.output.empty()) cmd.insert(cmd.end(), {"-o", assembly});
        else cmd.back() = assembly;
      }
      status = run(cmd, true, from_stdin ? text_fd : -1);
      if (!assembly.empty()) status = dumped(r, assembly, status);
    }
    if (!temp.empty()) unlink(temp.c_str());
    if (text_fd >= 0) close(text_fd);
    for (FILE* f : file_texts.files) fclose(f);
    if (overlay_fd >= 0) close(overlay_fd);
    return finished(r, status);
  }
  // Text preprocessed already (-save-temps) that names its source on its
  // first line: clang reads the rest under the source's name, as it reads
  // the text of a compilation from the source, each line then on the line
  // of its file.
  std::string text;
  read_file(input, text);
  std::string name = main_file_name(text.substr(0, text.find('\n')), "");
  int text_fd = -1, overlay_fd = -1;
  std::string overlay;
  if (text.compare(0, 5, "# 1 \"") == 0 && !name.empty() && name[0] != '<' && name[0] != '-') {
    std::string path = memory_file("frent-text", std::string_view(text).substr(text.find('\n') + 1), text_fd);
    if (!path.empty()) overlay = text_overlay({{name, path}}, overlay_fd);
  }
  status = overlay.empty() ? run(clang_command(r, input)) : run(clang_command(r, name, "", overlay));
  if (text_fd >= 0) close(text_fd);
  if (overlay_fd >= 0) close(overlay_fd);
  return finished(r, status);
}
