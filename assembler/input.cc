// Input files, included files and text buffers, delivered as runs of
// complete lines; the physical and logical source positions.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <climits>

#include <sys/stat.h>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"

// ---------------------------------------------------------------------------
// Text buffers.

void text_buffer_init(text_buffer* b) { text_buffer_init_sized(b, 55); }

// One byte more than room is allocated, so text_buffer_terminate can write its zero even when
// length equals room.
void text_buffer_init_sized(text_buffer* b, size_t n) {
  b->contents = static_cast<char*>(xmalloc(n + 1));
  b->length = 0;
  b->room = n;
}

void text_buffer_free(text_buffer* b) {
  free(b->contents);
  b->contents = nullptr;
  b->length = b->room = 0;
}

// Sizes the block to 8 bytes below a power of two and keeps one byte out of room for the
// terminator. With length 50, room 55 and n = 20, want is 79, so 120 bytes are allocated and room
// becomes 119. Growing may move the contents, so hold indexes rather than pointers across appends.
void text_buffer_reserve(text_buffer* b, size_t n) {
  if (b->length + n <= b->room) return;
  size_t want = b->length + n + 9;
  if (want > 0x7fffffff) report_fatal("string buffer overflow");
  size_t p = 1;
  while (p <= want) p <<= 1;
  b->contents = static_cast<char*>(xrealloc(b->contents, p - 8));
  b->room = p - 9;
}

void text_buffer_append_char(text_buffer* b, char c) {
  text_buffer_reserve(b, 1);
  b->contents[b->length++] = c;
}

void text_buffer_append_bytes(text_buffer* b, const char* s, size_t n) {
  text_buffer_reserve(b, n);
  memcpy(b->contents + b->length, s, n);
  b->length += n;
}

void text_buffer_append_string(text_buffer* b, const char* s) { text_buffer_append_bytes(b, s, strlen(s)); }

void text_buffer_append_buffer(text_buffer* b, const text_buffer* from) {
  text_buffer_append_bytes(b, from->contents, from->length);
}

// Feeds the scrubber through the global source pointer and count, which must be set before
// scrub_chars runs. The push and pop around it keep the state of any scrubbing already under way.
void text_buffer_append_scrubbed(text_buffer* b, const text_buffer* source) {
  text_buffer_reserve(b, source->length);
  scrub_text_source = source->contents;
  scrub_text_remaining = source->length;
  scrub_saved_state* saved = app_push();
  b->length += scrub_chars(scrub_string_source, b->contents + b->length, source->length);
  app_pop(saved);
}

void text_buffer_clear(text_buffer* b) { b->length = 0; }

// The zero is not counted in length, so the next append overwrites it.
char* text_buffer_terminate(text_buffer* b) {
  b->contents[b->length] = 0;
  return b->contents;
}

size_t text_buffer_skip_blanks(size_t i, const text_buffer* b) {
  while (i < b->length && (b->contents[i] == ' ' || b->contents[i] == '\t')) ++i;
  return i;
}

// Skips at most one comma, and the comma may be absent: for " , x" index 0 becomes 3.
size_t text_buffer_skip_comma(size_t i, const text_buffer* b) {
  i = text_buffer_skip_blanks(i, b);
  if (i < b->length && b->contents[i] == ',') i = text_buffer_skip_blanks(i + 1, b);
  return i;
}

// ---------------------------------------------------------------------------
// Input layer.  Each source (a file or a text) is read whole, scrubbed when
// asked, and handed to the statement reader as one run of complete lines
// with a newline in front so that the reader can look one character back.

// The logical line when none was set; -1 is a valid line (before line 0).
constexpr int NO_LINE = INT_MIN;

// One level of the input stack, linked through outer. The logical file and line, when set,
// override the physical ones in messages.
struct input_state {
  input_state* outer = nullptr;
  text_buffer data{};
  // Tells the first request for this source, which hands out its text, from the second, which ends
  // it.
  bool delivered = false;
  bool is_text = false;
  bool is_expansion = false;
  const char* physical_file = nullptr;
  int physical_line = 0;
  const char* logical_file = nullptr;
  int logical_line = NO_LINE;  // NO_LINE until a line marker or directive sets it
  // Points into the outer level's buffer, so that buffer must stay allocated and unmoved while
  // this level is read.
  char* return_position = nullptr;   // where the outer input continues
  char* return_end = nullptr;
  bool ended_listing = false;
};

static input_state* current;
static bool any_input_seen;
// Counts included texts; included files are counted apart in file_nesting.
static int text_nesting;
static std::vector<std::string> include_dirs;
static size_t longest_include_dir;

int macro_nesting_level() { return text_nesting; }
bool input_from_macro_expansion() { return current && current->is_expansion; }

void add_include_directory(const char* name) {
  // The first directory added brings the current one in ahead of it; until then the list is empty
  // and s_include tries the name just as written.
  if (include_dirs.empty()) include_dirs.push_back(".");
  include_dirs.push_back(name);
  longest_include_dir = std::max(longest_include_dir, strlen(name));
}

const std::vector<std::string>& include_directories() { return include_dirs; }

void input_scrub_begin() {
  // The outermost level exists before any file is opened, because input_scrub_new_file loads into
  // current rather than creating a level.
  current = new input_state;
  scrub_begin();
}

void input_scrub_end() {}

// A file being scrubbed is read in blocks as the scrubber asks for them: the
// characters already taken to look at its first line come first.
static FILE* raw_file;
static const char* raw_file_name;
// Points into a local string of load_file, so it may be read only during that call's scrubbing
// loop.
static const char* raw_prefix;
static size_t raw_prefix_left;
// Supplies the scrubber with the prefix first and then the file. With 1 prefix character and n =
// 100, it copies 1 and reads up to 99 more. A return of 0 means the end.
static size_t raw_read(char* buffer, size_t n) {
  size_t from_prefix = std::min(n, raw_prefix_left);
  memcpy(buffer, raw_prefix, from_prefix);
  raw_prefix += from_prefix;
  raw_prefix_left -= from_prefix;
  if (!raw_file || from_prefix == n) return from_prefix;
  size_t got = fread(buffer + from_prefix, 1, n - from_prefix, raw_file);
  if (got < n - from_prefix && ferror(raw_file))
    report_error("can't read from %s: %s", raw_file_name, strerror(errno));
  return from_prefix + got;
}

// Reads a whole file into the source's buffer, scrubbed unless told not to.
static void load_file(input_state* in, const char* name) {
  text_buffer_init_sized(&in->data, 4096);
  // The newline is stored before anything can fail, so an unreadable file is still delivered, as
  // an empty run of lines.
  text_buffer_append_char(&in->data, '\n');
  FILE* f;
  const char* shown = name;
  if (!*name) {
    f = stdin;
    shown = "{standard input}";
  } else {
    f = fopen(name, "r");
    if (!f) {
      report_error("can't open %s for reading: %s", name, strerror(errno));
      return;
    }
  }
  int c = getc(f);
  if (c == EOF) {
    if (ferror(f)) report_error("can't read from %s: %s", shown, strerror(errno));
    if (f != stdin) fclose(f);
    return;
  }
  bool scrub_it = !options.no_comment_scrubbing;
  std::string first;
  if (c == '#') {
    // #NO_APP or #APP on the first line decides whether the file is scrubbed.
    char line[81];
    int n = 0;
    int d;
    while (n < 79 && (d = getc(f)) != EOF && d != '\n') line[n++] = (char)d;
    line[n] = 0;
    // Fewer than 79 characters means the loop met a newline or the end of the file. At exactly 79
    // the rest of the line is still unread.
    bool newline_seen = n < 79;
    if (strncmp(line, "NO_APP", 6) == 0 && (line[6] == ' ' || line[6] == '\t' || line[6] == 0))
      scrub_it = false;
    else if (strncmp(line, "APP", 3) == 0 && (line[3] == ' ' || line[3] == '\t' || line[3] == 0))
      scrub_it = true;
    // A first line starting with #N or #A is dropped, but a newline takes its place so that line
    // numbers hold. If the line was too long to be read whole, a # stays in front of the rest of
    // it.
    if (line[0] == 'N' || line[0] == 'A')
      first = newline_seen ? "\n" : "#";
    else
      first = std::string("#") + line + (newline_seen ? "\n" : "");
  } else {
    first.assign(1, (char)c);
  }
  struct stat st;
  size_t expected = 0;
  // Only regular files have a useful size; for a pipe, expected stays 0 and the buffer grows as it
  // is read.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = (size_t)st.st_size;
  if (scrub_it) {
    // The scrubbed text is rarely longer than the raw one: room for it at
    // once. The raw text is never held whole; the scrubber reads it in
    // blocks and is asked for output blocks small enough that its own
    // buffers stay a few pages.
    raw_file = f;
    raw_file_name = shown;
    raw_prefix = first.data();
    raw_prefix_left = first.size();
    text_buffer_reserve(&in->data, expected + first.size() + 1);
    for (;;) {
      text_buffer_reserve(&in->data, 16384);
      size_t n = scrub_chars(raw_read, in->data.contents + in->data.length, 16384);
      if (n == 0) break;
      in->data.length += n;
    }
    raw_file = nullptr;
    // The prefix string dies with this call, so no count may be left that would make raw_read copy
    // from it.
    raw_prefix_left = 0;
    if (f != stdin && fclose(f) != 0) report_warning("can't close %s: %s", shown, strerror(errno));
    return;
  }
  // Read straight into the text; a file that grows while read is read on
  // in blocks.
  std::string raw = first;
  size_t have = raw.size();
  // The extra byte, like the resize in the loop, keeps the requested length above zero. Asking
  // fread for 0 bytes returns 0, which would look like the end of the file.
  raw.resize(have + expected + 1);
  size_t got;
  while ((got = fread(&raw[have], 1, raw.size() - have, f)) > 0) {
    have += got;
    if (have == raw.size()) raw.resize(have + 65536);
  }
  raw.resize(have);
  if (ferror(f)) report_error("can't read from %s: %s", shown, strerror(errno));
  if (f != stdin && fclose(f) != 0) report_warning("can't close %s: %s", shown, strerror(errno));
  text_buffer_append_bytes(&in->data, raw.data(), raw.size());
  // The scrubbing branch has returned by now, so this newline is added for unscrubbed text; the
  // reader expects complete lines.
  if (!raw.empty() && raw.back() != '\n') {
    report_warning("end of file not at end of a line; newline inserted");
    text_buffer_append_char(&in->data, '\n');
  }
}

// Replaces the text of the current level and returns the buffer including its leading newline.
char* input_scrub_new_file(const char* name) {
  input_state* in = current;
  text_buffer_free(&in->data);
  in->is_text = false;
  in->delivered = false;
  // The name is copied because current_position hands the pointer out; it is not freed when the
  // level ends.
  in->physical_file = *name ? xstrdup(name) : "{standard input}";
  in->physical_line = 0;
  any_input_seen = true;
  load_file(in, name);
  text_buffer_terminate(&in->data);
  return in->data.contents;
}

// Saves where the outer input continues, both position and buffer_end, before the caller moves on
// to the new text. The logical position is inherited, and each caller then replaces it.
static void push_state(char* position) {
  input_state* in = new input_state;
  in->outer = current;
  in->return_position = position;
  in->return_end = buffer_end;
  in->logical_file = current->logical_file;
  in->logical_line = current->logical_line;
  current = in;
}

// Included files open inside each other; a file that includes itself would
// go on without end.
static int file_nesting;
static constexpr int file_nesting_limit = 1000;

char* input_scrub_include_file(const char* name, char* position) {
  if (file_nesting >= file_nesting_limit) report_fatal("files included too deeply");
  ++file_nesting;
  // A new level must be in place first, or input_scrub_new_file would free the text the outer
  // input is still reading.
  push_state(position);
  // Without this reset, messages in the included file would carry the logical name and line of the
  // outer one.
  current->logical_file = nullptr;
  current->logical_line = NO_LINE;
  // The whole file is scrubbed between push and pop, so the outer scrubber's state comes back
  // before its next use.
  scrub_saved_state* saved = app_push();
  char* r = input_scrub_new_file(name);
  app_pop(saved);
  return r;
}

void input_scrub_include_text(const text_buffer* text, char* position, bool is_expansion) {
  // The test comes before the count is raised, so 101 texts may be nested and the next one is
  // fatal.
  if (text_nesting > 100) report_fatal("macros nested too deeply");
  ++text_nesting;
  input_state* outer = current;
  push_state(position);
  input_state* in = current;
  in->is_text = true;
  in->is_expansion = is_expansion;
  // Must come before current_position below, which already reads from the new level and falls back
  // to these fields when no logical line is set.
  in->physical_file = outer->physical_file;
  in->physical_line = outer->physical_line;
  // Messages inside refer to the statement that included the text.
  unsigned line;
  in->logical_file = current_position(&line);
  in->logical_line = (int)line;
  in->physical_file = in->logical_file;
  text_buffer_init_sized(&in->data, text->length + 2);
  text_buffer_append_char(&in->data, '\n');
  // A text that brings its own leading newline gets no second one: "\nnop\n" is stored unchanged,
  // and reading starts at nop.
  if (text->length && text->contents[0] == '\n')
    text_buffer_append_bytes(&in->data, text->contents + 1, text->length - 1);
  else
    text_buffer_append_bytes(&in->data, text->contents, text->length);
  text_buffer_terminate(&in->data);
}

// The first call for a level gives its text; the next drops the level and returns the outer input
// at the point where it was left. The result is the end of the run, or null once the outermost
// level is used up.
char* input_scrub_next_buffer(char** start) {
  input_state* in = current;
  if (!in->delivered && in->data.contents) {
    in->delivered = true;
    *start = in->data.contents + 1;
    return in->data.contents + in->data.length;
  }
  if (in->is_text) {
    // Runs before the count drops, because the check is given the level that is ending.
    if (in->is_expansion) check_open_conditionals(text_nesting);
    --text_nesting;
  } else if (in->outer) {
    --file_nesting;
    if (options.listing) listing_file_ended();
  }
  // The outermost level is kept, so current stays valid after the input has ended.
  if (!in->outer) return nullptr;
  current = in->outer;
  if (!in->is_text) {
    // Returning to a file: messages use its physical position again.
  }
  *start = in->return_position;
  char* end = in->return_end;
  // Start and end were copied out above and point into the outer buffer, so this level can go.
  text_buffer_free(&in->data);
  delete in;
  return end;
}

void input_scrub_close() {
  current->physical_line = 0;
  current->logical_line = NO_LINE;
}

bool input_seen() { return any_input_seen; }

void advance_line_counters() {
  // Lines of an included text do not count, so messages stay on the statement that included it.
  if (current->is_text) return;
  ++current->physical_line;
  if (current->logical_line != NO_LINE) ++current->logical_line;
}

int new_logical_line_flags(const char* name, int line, int flags) {
  switch (flags) {
    case 0:
    case 2:
    case 4: break;
    case 1:
      if (line != -1) kesh_abort();
      break;
    default: kesh_abort();
  }
  // An empty name with flag 4 and line -1 goes back to the physical file and line.
  if (line == -1 && name && !*name && flags == 4) {
    current->logical_file = current->physical_file;
    current->logical_line = current->physical_line;
    return 0;
  }
  if (flags != 1 && line >= -1) current->logical_line = line;
  if (!name) return 0;
  if (current->logical_file && filename_cmp(current->logical_file, name) == 0) return 0;
  if (!*name && flags == 2) {
    current->logical_file = current->physical_file;
    current->logical_line = line >= 0 ? line : current->physical_line;
    return 0;
  }
  // Callers may free their name afterwards, as s_appfile does, so a copy is kept.
  current->logical_file = xstrdup(name);
  return 1;
}

int new_logical_line(const char* name, int line) { return new_logical_line_flags(name, line, 0); }

const char* current_position(unsigned* line) {
  if (!current) {
    if (line) *line = 0;
    return nullptr;
  }
  if (!line) return current->logical_file ? current->logical_file : current->physical_file;
  if (current->logical_line != NO_LINE) {
    *line = (unsigned)current->logical_line;
    return current->logical_file ? current->logical_file : current->physical_file;
  }
  *line = current->physical_file ? (unsigned)current->physical_line : 0;
  return current->physical_file;
}

// ---------------------------------------------------------------------------
// .include, .linefile, .appline, .appfile

void s_include(int) {
  int len;
  char* name = read_string_bytes(&len);
  if (!name) return;
  // The rest of the statement must be read before the input switches to the new file.
  demand_empty_rest_of_line();
  // If no directory has the file, the name is used as written, and load_file reports the error if
  // it cannot be opened.
  std::string found = name;
  for (const std::string& dir : include_dirs) {
    std::string path = dir + "/" + name;
    // Opened just to see whether it can be read; load_file opens it again.
    if (FILE* f = fopen(path.c_str(), "r")) {
      fclose(f);
      found = path;
      break;
    }
  }
  dependency_register(found.c_str());
  include_file_as_input(xstrdup(found.c_str()));
}

void s_linefile(int appline) {
  int line;
  if (appline) {
    line = (int)parse_constant_expression() - 1;
  } else {
    skip_blank();
    if (!(*input_pointer >= '0' && *input_pointer <= '9')) {
      ignore_rest_of_line();
      return;
    }
    line = (int)parse_constant_expression() - 1;
  }
  if (line < -1) {
    report_warning("line numbers must be positive; line number %d rejected", line + 1);
    ignore_rest_of_line();
    return;
  }
  if (appline) {
    new_logical_line_flags(nullptr, line, 0);
    demand_empty_rest_of_line();
    return;
  }
  skip_blank();
  char* file = nullptr;
  int flags = 0;
  if (*input_pointer == '"') {
    int len;
    file = read_string_bytes(&len);
    if (!file) return;
    while (!at_end_of_statement()) {
      skip_blanks();
      if (!(*input_pointer >= '0' && *input_pointer <= '9')) break;
      int v = (int)parse_constant_expression();
      if (v == 1 || v == 2) {
        int bit = v == 1 ? 2 : 4;
        if (flags && flags != bit) {
          report_error("incompatible flag %i in line directive", v);
          ignore_rest_of_line();
          return;
        }
        flags = bit;
      } else if (v == 3 || v == 4) {
      } else {
        report_warning("unsupported flag %i in line directive", v);
      }
    }
    // The position changes only after the whole flag list has been read; a list broken off by
    // something other than a digit is ignored with the rest of the line.
    if (at_end_of_statement()) {
      new_logical_line_flags(file, line, flags);
      demand_empty_rest_of_line();
      return;
    }
  }
  ignore_rest_of_line();
}

void s_appfile(int appfile) {
  int len;
  char* name = read_string_bytes(&len);
  if (!name) return;
  // Passes -1 and flag 1 so that only the name changes. If the name is already current and appfile
  // is set, it stops here, which avoids a repeated dependency and file symbol.
  if (new_logical_line_flags(name, -1, 1) == 0 && appfile) {
    free(name);
    ignore_rest_of_line();
    return;
  }
  demand_empty_rest_of_line();
  dependency_register(name);
  elf_add_file_symbol(name, appfile != 0);
  free(name);
}
