// Archive scripts (tuk -M): a scanner, an LALR-style parser of the
// librarian command language with the usual error-token recovery, and the
// commands, which build one output archive and save it under its name.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc.h"
#include "support/filenames.h"
#include "tuk.h"
#include "utils-common/common.h"

namespace tuk {

namespace {

// ------------------------------------------------------------ script state

struct Module_list {
  char* name;
  Module_list* next;
};

struct Script_state {
  Archiver_state& st;
  ozmo* output = nullptr;            // the output archive; its chain is archive_head
  const char* target_name = nullptr;  // what SAVE replaces
  int line = 0;                       // newlines read so far

  explicit Script_state(Archiver_state& s) : st(s) {}
};

[[noreturn]] void scanner_fatal(const char* message) {
  fprintf(stderr, "%s\n", message);
  exit(2);
}

// ------------------------------------------------------------ scanner

enum Token {
  tok_eof,
  tok_addlib,
  tok_addmod,
  tok_clear,
  tok_create,
  tok_delete,
  tok_directory,
  tok_end,
  tok_extract,
  tok_fulldir,
  tok_help,
  tok_list,
  tok_open,
  tok_replace,
  tok_verbose,
  tok_save,
  tok_lparen,
  tok_rparen,
  tok_comma,
  tok_filename,
  tok_newline,
};

const struct {
  const char* upper;
  const char* lower;
  Token token;
} keywords[] = {
    {"ADDLIB", "addlib", tok_addlib},   {"ADDMOD", "addmod", tok_addmod},
    {"CLEAR", "clear", tok_clear},      {"CREATE", "create", tok_create},
    {"DELETE", "delete", tok_delete},   {"DIRECTORY", "directory", tok_directory},
    {"END", "end", tok_end},            {"EXTRACT", "extract", tok_extract},
    {"FULLDIR", "fulldir", tok_fulldir}, {"HELP", "help", tok_help},
    {"LIST", "list", tok_list},         {"OPEN", "open", tok_open},
    {"REPLACE", "replace", tok_replace}, {"VERBOSE", "verbose", tok_verbose},
    {"SAVE", "save", tok_save},
};

bool filename_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '\\' || c == '_';
}

class Scanner {
 public:
  Scanner(Script_state& s, bool interactive) : s_(s), interactive_(interactive) {
    buffer_ = static_cast<char*>(xmalloc(capacity_));
  }
  ~Scanner() { free(buffer_); }

  // The next token; a FILENAME's text in `text`.
  Token next(std::string& text) {
    for (;;) {
      int c = get();
      if (c == EOF) return tok_eof;
      if (c == '\n') {
        ++s_.line;
        return tok_newline;
      }
      if (c == ' ') continue;
      if (c == '+') {
        int d = peek();
        if (d == '\n') {
          get();
          ++s_.line;
          continue;
        }
        putchar(c);
        continue;
      }
      if (c == '*' || c == ';') {
        while (peek() != '\n' && peek() != EOF) get();
        continue;
      }
      if (c == '(') return tok_lparen;
      if (c == ')') return tok_rparen;
      if (c == ',') return tok_comma;
      if (filename_char(c)) {
        text.assign(1, static_cast<char>(c));
        while (filename_char(peek())) text += static_cast<char>(get());
        for (const auto& k : keywords)
          if (text == k.upper || text == k.lower) return k.token;
        return tok_filename;
      }
      putchar(c);
    }
  }

 private:
  int peek() {
    if (pos_ == end_ && !fill()) return EOF;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int get() {
    int c = peek();
    if (c != EOF) ++pos_;
    return c;
  }
  // Reads more input: a character at a time up to a newline from a
  // terminal, else up to 8192 bytes.
  bool fill() {
    if (eof_) return false;
    pos_ = end_ = 0;
    if (interactive_) {
      fflush(stdout);
      while (end_ < capacity_) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) scanner_fatal("input in scanner failed");
        if (n == 0) {
          eof_ = true;
          break;
        }
        buffer_[end_++] = c;
        if (c == '\n') break;
      }
    } else {
      for (;;) {
        ssize_t n = read(0, buffer_, 8192);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) scanner_fatal("input in scanner failed");
        if (n == 0) eof_ = true;
        end_ = static_cast<size_t>(n);
        break;
      }
    }
    return end_ > 0;
  }

  Script_state& s_;
  bool interactive_;
  char* buffer_;
  size_t capacity_ = 16384;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// ------------------------------------------------------------ commands

void free_list(Module_list* list) {
  while (list) {
    Module_list* next = list->next;
    free(list->name);
    delete list;
    list = next;
  }
}

void script_prompt(Script_state& s) {
  if (s.st.script_interactive) {
    printf("TUK >");
    fflush(stdout);
  }
}

void script_syntax_error(Script_state& s) {
  printf(_("Syntax error in archive script, line %d\n"), s.line + 1);
}

void complain(const char* format, const char* name = nullptr) {
  fflush(stdout);
  fprintf(stderr, format, program_name, name);
}

void script_open(Script_state& s, const char* name, bool create) {
  const char* base = lbasename(name);
  std::string out_name = std::string(name, static_cast<size_t>(base - name)) + "tmp-" + base;
  s.target_name = xstrdup(name);
  {
    // The new archive's file goes if a signal ends the script before SAVE.
    Interrupts_held held;
    s.output = ozmo_openw(out_name.c_str(), nullptr);
    if (s.output) remove_on_interrupt(out_name.c_str(), Interrupt_removal::file);
  }
  if (!s.output) {
    complain(_("%s: Can't open output archive %s\n"), out_name.c_str());
    quit_unless_interactive(s.st);
    return;
  }
  ozmo* out = s.output;
  out->archive_head = nullptr;
  if (!create) {
    ozmo* input = ozmo_openr(name, nullptr);
    if (!input) {
      complain(_("%s: Can't open input archive %s\n"), name);
      quit_unless_interactive(s.st);
    } else if (!ozmo_check_format(input, ozmo_archive)) {
      complain(_("%s: file %s is not an archive\n"), name);
      quit_unless_interactive(s.st);
    } else {
      ozmo** link = &out->archive_head;
      for (ozmo* m = ozmo_openr_next_archived_file(input, nullptr); m; m = ozmo_openr_next_archived_file(input, m)) {
        *link = m;
        link = &m->archive_next;
      }
      *link = nullptr;
    }
  }
  ozmo_set_format(out, ozmo_archive);
  out->has_armap = true;
  out->is_thin_archive = false;
}

typedef void (*Listed_action)(Script_state& s, ozmo* member, ozmo* predecessor, FILE* stream);

void apply_to_listed_members(Script_state& s, ozmo* archive, Listed_action action, Module_list* list, FILE* stream) {
  auto walk = [&](const char* want) {
    bool any = false;
    ozmo* prev = archive;
    for (ozmo* m = archive->archive_next, *next; m; m = next) {
      next = m->archive_next;
      const char* name = ozmo_get_member_name(m);
      if (!want || (name && filename_cmp(name, want) == 0)) {
        any = true;
        action(s, m, prev, stream);
      }
      if (prev->archive_next == m) prev = m;
    }
    return any;
  };
  if (!list) {
    walk(nullptr);
    return;
  }
  for (Module_list* l = list; l; l = l->next)
    if (!walk(l->name)) fprintf(stderr, _("No entry %s in archive.\n"), l->name);
}

void move_to_output(Script_state& s, ozmo* member, ozmo* predecessor, FILE*) {
  predecessor->archive_next = member->archive_next;
  member->archive_next = s.output->archive_head;
  s.output->archive_head = member;
}

void print_to_listing(Script_state& s, ozmo* member, ozmo*, FILE* stream) {
  print_archive_member_line(stream, member, s.st.verbose);
}

void script_addlib(Script_state& s, const char* name, Module_list* list) {
  if (!s.output) {
    complain(_("%s: no output archive specified yet\n"));
    quit_unless_interactive(s.st);
    return;
  }
  ozmo* archive = open_input_archive(s.st, name, nullptr);
  if (!archive) return;
  apply_to_listed_members(s, archive, move_to_output, list, nullptr);
}

bool need_output(Script_state& s, const char* message) {
  if (s.output) return true;
  complain(message);
  quit_unless_interactive(s.st);
  return false;
}

void script_addmod(Script_state& s, Module_list* list) {
  if (!need_output(s, _("%s: no open output archive\n"))) return;
  for (Module_list* l = list; l; l = l->next) {
    ozmo* file = ozmo_openr(l->name, nullptr);
    if (!file) {
      complain(_("%s: can't open file %s\n"), l->name);
      quit_unless_interactive(s.st);
      continue;
    }
    file->archive_next = s.output->archive_head;
    s.output->archive_head = file;
  }
}

void script_clear(Script_state& s) {
  if (s.output) s.output->archive_head = nullptr;
}

void script_delete(Script_state& s, Module_list* list) {
  if (!need_output(s, _("%s: no open output archive\n"))) return;
  for (Module_list* l = list; l; l = l->next) {
    bool found = false;
    for (ozmo** link = &s.output->archive_head; *link;) {
      const char* name = ozmo_get_member_name(*link);
      if (name && filename_cmp(name, l->name) == 0) {
        *link = (*link)->archive_next;
        found = true;
      } else {
        link = &(*link)->archive_next;
      }
    }
    if (!found) {
      complain(_("%s: can't find module file %s\n"), l->name);
      quit_unless_interactive(s.st);
    }
  }
}

void script_extract(Script_state& s, Module_list* list) {
  if (!need_output(s, _("%s: no open archive\n"))) return;
  for (Module_list* l = list; l; l = l->next) {
    ozmo* found = nullptr;
    for (ozmo* m = s.output->archive_head; m && !found; m = m->archive_next) {
      const char* name = ozmo_get_member_name(m);
      if (name && filename_cmp(name, l->name) == 0) found = m;
    }
    if (found)
      extract_member(s.st, found);
    else
      complain(_("%s: can't find module file %s\n"), l->name);
  }
}

void script_replace(Script_state& s, Module_list* list) {
  if (!need_output(s, _("%s: no open output archive\n"))) return;
  for (Module_list* l = list; l; l = l->next) {
    bool found = false;
    for (ozmo** link = &s.output->archive_head; *link; link = &(*link)->archive_next) {
      const char* name = ozmo_get_member_name(*link);
      if (!name || filename_cmp(name, l->name) != 0) continue;
      found = true;
      ozmo* file = ozmo_openr(l->name, nullptr);
      if (!file) {
        complain(_("%s: can't open file %s\n"), l->name);
        quit_unless_interactive(s.st);
        continue;
      }
      file->archive_next = (*link)->archive_next;
      *link = file;
    }
    if (found) continue;
    ozmo* file = ozmo_openr(l->name, nullptr);
    complain(_("%s: can't find module file %s\n"), l->name);
    if (!file) {
      complain(_("%s: can't open file %s\n"), l->name);
      quit_unless_interactive(s.st);
      continue;
    }
    ozmo** link = &s.output->archive_head;
    while (*link) link = &(*link)->archive_next;
    file->archive_next = nullptr;
    *link = file;
  }
}

void script_list(Script_state& s) {
  if (!need_output(s, _("%s: no open output archive\n"))) return;
  s.st.verbose = true;
  printf(_("Current open archive is %s\n"), s.output->filename);
  for (ozmo* m = s.output->archive_head; m; m = m->archive_next) print_archive_member_line(stdout, m, true);
}

void script_directory(Script_state& s, const char* name, Module_list* list, const char* file) {
  ozmo* archive = open_input_archive(s.st, name, nullptr);
  FILE* stream = stdout;
  if (file) {
    stream = fopen(file, "w");
    if (!stream) {
      stream = stdout;
      fprintf(stderr, _("Can't open file %s\n"), file);
    }
  }
  if (archive) {
    apply_to_listed_members(s, archive, print_to_listing, list, stream);
    ozmo_close(archive);
  }
  if (stream != stdout) fclose(stream);
}

void script_save(Script_state& s) {
  if (!need_output(s, _("%s: no open output archive\n"))) return;
  char* name = xstrdup(s.output->filename);
  if (s.st.deterministic_mode > 0) s.output->flags |= OZMO_DETERMINISTIC_OUTPUT;
  ozmo_close(s.output);
  replace_file_preserving(name, s.target_name, false);
  free(name);
  s.output = nullptr;
}

void script_end(Script_state& s) {
  if (!s.output) return;
  ozmo_cache_close(s.output);
  unlink(s.output->filename);
  forget_on_interrupt(s.output->filename);
}

// ------------------------------------------------------------ parser

// The parser keeps the shape of an LALR(1) parser with an error token:
// every command starts in the one state that accepts `error`, reductions
// that need no look-ahead (a command of one keyword, OPEN and CREATE with
// their name, a bare FILENAME) happen before the next token is read, and
// after an error the tokens up to the newline that ends the command line
// are dropped.  A further error is reported only once three tokens have
// been shifted since the last one.
class Parser {
 public:
  Parser(Script_state& s, Scanner& scanner) : s_(s), scanner_(scanner) {}

  int run() {
    script_prompt(s_);
    for (;;) {
      int r = command_line();
      if (r >= 0) return r;
    }
  }

 private:
  enum Outcome { ok, error, finished };

  Token look() {
    if (!have_) {
      current_ = scanner_.next(text_);
      have_ = true;
    }
    return current_;
  }
  void shift() {
    have_ = false;
    if (error_status_ > 0) --error_status_;
  }
  bool accept(Token t) {
    if (look() != t) return false;
    shift();
    return true;
  }

  // A list: FILENAMEs with optional commas; newest name at the head.
  Outcome list(Module_list** out) {
    *out = nullptr;
    for (;;) {
      Token t = look();
      if (t == tok_comma) {
        shift();
        if (look() != tok_filename) return error;
      } else if (t != tok_filename) {
        return ok;
      }
      *out = new Module_list{xstrdup(text_.c_str()), *out};
      shift();
    }
  }

  Outcome paren_list(Module_list** out) {
    *out = nullptr;
    if (!accept(tok_lparen)) return ok;
    if (list(out) != ok) return error;
    if (!accept(tok_rparen)) return error;
    return ok;
  }

  // The keyword (current), a FILENAME and an optional parenthesised list.
  Outcome name_and_paren_list(std::string* name, Module_list** names) {
    shift();
    *names = nullptr;
    if (look() != tok_filename) return error;
    *name = text_;
    shift();
    if (paren_list(names) == ok) return ok;
    free_list(*names);
    *names = nullptr;
    return error;
  }

  Outcome command() {
    Module_list* names = nullptr;
    std::string name;
    Outcome r = ok;
    Token t = look();
    switch (t) {
      case tok_newline: return ok;  // empty command
      case tok_open:
      case tok_create:
        shift();
        if (look() != tok_filename) return error;
        name = text_;
        shift();
        script_open(s_, name.c_str(), t == tok_create);
        return ok;
      case tok_verbose:
        shift();
        s_.st.verbose = !s_.st.verbose;
        return ok;
      case tok_clear: shift(); script_clear(s_); return ok;
      case tok_save: shift(); script_save(s_); return ok;
      case tok_list: shift(); script_list(s_); return ok;
      case tok_end: shift(); script_end(s_); return finished;
      case tok_filename: shift(); script_syntax_error(s_); return ok;
      case tok_directory: {
        if (name_and_paren_list(&name, &names) != ok) return error;
        std::string file;
        bool have_file = false;
        if (look() == tok_filename) {
          file = text_;
          have_file = true;
          shift();
        }
        script_directory(s_, name.c_str(), names, have_file ? file.c_str() : nullptr);
        break;
      }
      case tok_addlib:
        if (name_and_paren_list(&name, &names) != ok) return error;
        script_addlib(s_, name.c_str(), names);
        break;
      case tok_addmod:
      case tok_extract:
      case tok_replace:
      case tok_delete:
        shift();
        if (list(&names) != ok) {
          free_list(names);
          return error;
        }
        if (t == tok_addmod) script_addmod(s_, names);
        else if (t == tok_extract) script_extract(s_, names);
        else if (t == tok_replace) script_replace(s_, names);
        else script_delete(s_, names);
        break;
      default: r = error; break;
    }
    free_list(names);
    return r;
  }

  // One command line; -1 to go on, else the parse's result.
  int command_line() {
    if (look() == tok_eof) return 0;
    Outcome r = command();
    if (r == finished) return 0;
    if (r == ok && accept(tok_newline)) {
      script_prompt(s_);
      return -1;
    }
    // Syntax error: report it (unless too soon after the last), then
    // drop tokens up to the newline that ends the command line.
    if (error_status_ == 0) script_syntax_error(s_);
    for (;;) {
      if (error_status_ == 3) {
        if (look() == tok_eof) return 1;
        have_ = false;  // discard the token
      }
      error_status_ = 3;
      if (look() == tok_newline) {
        shift();
        script_prompt(s_);
        return -1;
      }
    }
  }

  Script_state& s_;
  Scanner& scanner_;
  Token current_ = tok_eof;
  bool have_ = false;
  std::string text_;
  int error_status_ = 0;
};

}  // namespace

int parse_script(Archiver_state& st) {
  Script_state s(st);
  Scanner scanner(s, st.script_interactive);
  Parser parser(s, scanner);
  return parser.run();
}

}  // namespace tuk
