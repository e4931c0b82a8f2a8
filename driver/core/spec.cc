// The spec interpreter: expands spec strings into command lines, consults
// the switch table, and runs each finished command.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver-support/strutil.h"
#include "driver-support/temp_file.h"
#include "support/alloc.h"
#include "support/filenames.h"

input_state cur;
int combine_mode = 0;
int spec_function_depth = 0;
text_list arg_vector;

namespace {

// The argument under construction.
std::string arg_text;
bool argument_open = false;
int delete_mark = 0;
bool output_file_mark = false;
bool library_file_mark = false;
bool linker_script_mark = false;
const char* replacement_suffix = nullptr;
// The soft-matched part of the switch being processed, for %*.
const char* soft_matched_part = nullptr;

struct temp_name_entry {
  const char* suffix;
  size_t length;
  bool unique;
  const char* filename;
  size_t filename_length;
  temp_name_entry* next;
};
temp_name_entry* temp_names = nullptr;

// A switch name ending at a blank; a trailing "*" makes it a prefix.
struct switch_pattern {
  const char* text;
  size_t len;
  bool prefix;
  bool matches(const char* s) const {
    return prefix ? strncmp(s, text, len) == 0 : (strlen(s) == len && strncmp(s, text, len) == 0);
  }
};

switch_pattern read_switch_pattern(const char*& p) {
  const char* q = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
  size_t len = static_cast<size_t>(p - q);
  bool prefix = len && q[len - 1] == '*';
  return {q, prefix ? len - 1 : len, prefix};
}

void clear_marks() {
  delete_mark = 0;
  output_file_mark = false;
  library_file_mark = false;
  linker_script_mark = false;
}

[[noreturn]] void spec_invalid(const char* spec) { fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec); }

bool is_suffix_char(char c) {
  return c == '.' || isalnum(static_cast<unsigned char>(c));
}

const char* handle_braces(const char* p);

bool input_is_itself(const char* name) {
  // A self spec is expanded before any input is current.
  if (!cur.name) return false;
  if (filename_cmp(name, cur.name) == 0) return true;
  if (cur.stat_state == 0) {
    struct stat st;
    if (stat(cur.name, &st) == 0) {
      cur.stat_state = 1;
      cur.dev = st.st_dev;
      cur.ino = st.st_ino;
    } else {
      cur.stat_state = 2;
    }
  }
  if (cur.stat_state != 1) return false;
  struct stat st;
  return stat(name, &st) == 0 && st.st_dev == cur.dev && st.st_ino == cur.ino;
}

// %g, %u, %U, %j, %m and %| (p points after the directive letter).
const char* temp_file_directive(const char* p, char c, const char* spec) {
  if (c == 'j') {
    if (ds.save_temps == save_temps_none) {
      struct stat st;
      if (stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) && access("/dev/null", W_OK) == 0) {
        arg_text += "/dev/null";
        delete_mark = 0;
        argument_open = true;
        return p;
      }
    }
  }
  if ((c == '|' || c == 'm') && opt_flag(OV_use_pipes)) {
    if (c == '|') {
      arg_text += "-";
      delete_mark = 0;
      argument_open = true;
    }
    while (is_suffix_char(*p)) ++p;
    if (p[0] == '%' && p[1] == 'O') p += 2;
    return p;
  }
  const char* s = p;
  while (is_suffix_char(*p)) ++p;
  std::string suffix(s, static_cast<size_t>(p - s));
  if (p[0] == '%' && p[1] == 'O') {
    p += 2;
    if (is_suffix_char(*p))
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%0%c%>", spec, *p);
    suffix += ".o";
  }
  if (ds.compare_debug < 0) suffix = ".gk" + suffix;
  std::string name;
  bool unique = c == 'u' || c == 'U' || c == 'j';
  if (ds.output_name_prefix) {
    name = std::string(ds.output_name_prefix) + suffix;
    delete_mark = 0;
  } else if (ds.save_temps != save_temps_none) {
    name = std::string(cur.basename, cur.basename_len) + suffix;
    if (!input_is_itself(name.c_str())) {
      delete_mark = 0;
      arg_text += name;
      argument_open = true;
      return p;
    }
    name.clear();
  }
  if (name.empty()) {
    temp_name_entry* t;
    for (t = temp_names; t; t = t->next)
      if (t->length == suffix.size() && strcmp(t->suffix, suffix.c_str()) == 0 &&
          t->unique == unique)
        break;
    if (t && (c == 'u' || c == 'j')) {
      t->filename = temp_file_create(t->suffix);
    } else if (!t) {
      t = static_cast<temp_name_entry*>(xmalloc(sizeof *t));
      t->suffix = xstrdup(suffix.c_str());
      t->length = suffix.size();
      t->unique = unique;
      t->filename = temp_file_create(t->suffix);
      t->next = temp_names;
      temp_names = t;
    }
    name = t->filename;
    delete_mark = 1;
  }
  arg_text += name;
  argument_open = true;
  return p;
}

}  // namespace

void text_list::push(const char* s) {
  if (count + 1 >= capacity) {
    capacity = capacity ? capacity * 2 : 16;
    items = static_cast<const char**>(xrealloc(items, sizeof(const char*) * capacity));
  }
  items[count++] = s;
  items[count] = nullptr;
}

struct spec_arg_state {
  text_list args;
  bool open;
  int del;
  bool out, lib, script;
  const char* suffix;
  std::string text;
};

spec_arg_state* save_arg_state() {
  spec_arg_state* s = new spec_arg_state;
  s->args = arg_vector;
  s->open = argument_open;
  s->del = delete_mark;
  s->out = output_file_mark;
  s->lib = library_file_mark;
  s->script = linker_script_mark;
  s->suffix = replacement_suffix;
  s->text = arg_text;
  arg_vector = text_list{};
  arg_text.clear();
  argument_open = false;
  clear_marks();
  replacement_suffix = nullptr;
  return s;
}

void restore_arg_state(spec_arg_state* s) {
  free(arg_vector.items);
  arg_vector = s->args;
  argument_open = s->open;
  delete_mark = s->del;
  output_file_mark = s->out;
  library_file_mark = s->lib;
  linker_script_mark = s->script;
  replacement_suffix = s->suffix;
  arg_text = s->text;
  delete s;
}

void finish_pending_arg() {
  if (!argument_open) return;
  char* a = xstrdup(arg_text.c_str());
  arg_text.clear();
  argument_open = false;
  if (library_file_mark) {
    char* found = locate_file(&startfile_prefixes, a, R_OK, true);
    if (found) a = found;
  }
  if (linker_script_mark) {
    char* found = locate_file(&startfile_prefixes, a, R_OK, true);
    if (!found) {
      diag_error("unable to locate default linker script %qs in the library search paths", a);
      return;
    }
    push_arg("--script", 0, 0);
    a = found;
  }
  push_arg(a, delete_mark, output_file_mark);
  // A self spec is expanded before the inputs' output names exist.
  if (output_file_mark && outfiles) outfiles[cur.index] = a;
}

int expand_spec_fresh(const char* spec) {
  arg_vector.clear();
  argument_open = false;
  arg_text.clear();
  clear_marks();
  replacement_suffix = nullptr;
  int r = expand_spec(spec, 0, nullptr);
  if (r == 0) finish_pending_arg();
  return r;
}

int run_spec_string(const char* spec) {
  int r = expand_spec_fresh(spec);
  if (r == 0) {
    if (arg_vector.count > 0 && strcmp(arg_vector.items[arg_vector.count - 1], "|") == 0)
      arg_vector.items[--arg_vector.count] = nullptr;
    export_driver_options();
    if (arg_vector.count > 0) r = execute();
  }
  // A compile still ending belongs to this input.
  if (settle_deferred_command() < 0 && r == 0) r = -1;
  return r;
}

namespace {

int run_pending_command() {
  finish_pending_arg();
  if (arg_vector.count > 0 && strcmp(arg_vector.items[arg_vector.count - 1], "|") == 0) {
    if (opt_flag(OV_use_pipes)) return 0;
    arg_vector.items[--arg_vector.count] = nullptr;
  }
  export_driver_options();
  int r = 0;
  if (arg_vector.count > 0) r = execute();
  arg_vector.clear();
  argument_open = false;
  clear_marks();
  return r;
}

// The text of the current input file's base name (or the output prefix).
void append_basename(bool with_suffix) {
  if (ds.output_name_prefix) {
    arg_text += ds.output_name_prefix;
    if (with_suffix && *cur.suffix) {
      arg_text += ".";
      arg_text += cur.suffix;
    }
  } else {
    arg_text.append(cur.basename, with_suffix ? cur.basename_full_len : cur.basename_len);
  }
  if (ds.compare_debug < 0) arg_text += ".gk";
  argument_open = true;
}

int expand_named(const char* name) {
  named_spec* sl = lookup_named_spec(name, strlen(name));
  if (!sl || !*sl->ptr_spec) return 0;
  return expand_spec(*sl->ptr_spec, 0, nullptr);
}

void include_options() {
  auto two = [](const char* a, const char* b) {
    push_arg(a, 0, 0);
    push_arg(b, 0, 0);
  };
  if (multilib_dir) two("-imultilib", multilib_dir);
  if (multiarch_dir) two("-imultiarch", multiarch_dir);
  if (exec_prefix_override) two("-iprefix", exec_prefix_override);
  if (ds.target_system_root_changed ||
      (ds.target_system_root && ds.target_sysroot_hdrs_suffix)) {
    two("-isysroot", concat(ds.target_system_root,
                            ds.target_sysroot_hdrs_suffix ? ds.target_sysroot_hdrs_suffix : "",
                            nullptr));
  }
  struct data {
    int dummy;
  } d{};
  walk_search_dirs(
      &include_prefixes, false, 16,
      [](char* candidate, void*) -> void* {
        std::string inc = std::string(candidate) + "include";
        if (dir_exists(inc.c_str(), false)) {
          push_arg("-isystem", 0, 0);
          push_arg(xstrdup(inc.c_str()), 0, 0);
        }
        std::string fixed = std::string(candidate) + "include-fixed";
        if (*sysroot_hdrs_suffix_spec && multilib_dir) fixed += std::string("/") + multilib_dir;
        if (dir_exists(fixed.c_str(), false)) {
          push_arg("-isystem", 0, 0);
          push_arg(xstrdup(fixed.c_str()), 0, 0);
        }
        return nullptr;
      },
      &d);
}

}  // namespace

static int expand_spec_text(const char* spec, int switch_text_flag, const char* starred_part);

int expand_spec(const char* spec, int switch_text_flag, const char* starred_part) {
  // A spec that names itself, directly or through others, would go on
  // until the stack ran out.
  if (ds.spec_expansion_depth >= 200) fatal_error(UNKNOWN_LOCATION, "spec strings nested too deeply");
  ++ds.spec_expansion_depth;
  int r = expand_spec_text(spec, switch_text_flag, starred_part);
  --ds.spec_expansion_depth;
  return r;
}

static int expand_spec_text(const char* spec, int switch_text_flag, const char* starred_part) {
  const char* p = spec;
  int r;
  if (switch_text_flag && !*spec) argument_open = true;
  while (*p) {
    char c = *p++;
    switch (c) {
      case '\n':
        r = run_pending_command();
        if (r) return r;
        break;
      case '|':
        finish_pending_arg();
        arg_text.assign(1, '|');
        argument_open = true;
        break;
      case '\t':
      case ' ':
        finish_pending_arg();
        clear_marks();
        break;
      case '\\':
        if (!*p) return 0;
        arg_text += *p++;
        argument_open = true;
        break;
      case '%': {
        char d = *p++;
        switch (d) {
          case 0: spec_invalid(spec);
          case 'b':
            append_basename(false);
            break;
          case 'B':
            append_basename(true);
            break;
          case 'd':
            delete_mark = 2;
            break;
          case 'D': {
            walk_search_dirs(
                &startfile_prefixes, true, 2,
                [](char* candidate, void*) -> void* {
                  if (dir_exists(candidate, true)) {
                    std::string s = std::string("-L") + candidate;
                    if (s.size() > 2 && s.back() == '/') s.pop_back();
                    arg_text += s;
                    argument_open = true;
                    finish_pending_arg();
                  }
                  return nullptr;
                },
                nullptr);
            break;
          }
          case 'e': {
            const char* q = p;
            while (*p && *p != '\n') ++p;
            std::string msg(q, static_cast<size_t>(p - q));
            diag_error("%s", msg.c_str());
            return -1;
          }
          case 'n': {
            const char* q = p;
            while (*p && *p != '\n') ++p;
            std::string msg(q, static_cast<size_t>(p - q));
            diag_note_at(UNKNOWN_LOCATION, "%s", msg.c_str());
            if (*p) ++p;
            break;
          }
          case 'j':
          case 'u':
          case 'U':
          case 'g':
          case 'm':
          case '|':
            p = temp_file_directive(p, d, spec);
            break;
          case 'i':
            if (combine_mode) {
              std::vector<const char*> names;
              for (int i = 0; i < n_infiles; ++i)
                if ((!infiles[i].language || infiles[i].language[0] != '*') &&
                    infiles[i].incompiler == cur.compiler) {
                  names.push_back(infiles[i].name);
                  infiles[i].compiled = true;
                }
              if (ds.response_file_given) {
                write_args_file(names.data(), static_cast<int>(names.size()));
              } else {
                for (const char* n : names) push_arg(n, 0, 0);
              }
            } else {
              arg_text += cur.name;
              argument_open = true;
            }
            break;
          case 'I':
            finish_pending_arg();
            include_options();
            break;
          case 'o': {
            finish_pending_arg();
            std::vector<const char*> names;
            for (int i = 0; i < n_infiles + ds.added_libraries; ++i)
              if (outfiles[i]) names.push_back(outfiles[i]);
            if (ds.response_file_given)
              write_args_file(names.data(), static_cast<int>(names.size()));
            else
              for (const char* n : names) push_arg(n, 0, 0);
            break;
          }
          case 'O':
            arg_text += ".o";
            argument_open = true;
            break;
          case 's':
            library_file_mark = true;
            break;
          case 'T':
            linker_script_mark = true;
            break;
          case 'V':
            if (outfiles) outfiles[cur.index] = nullptr;
            break;
          case 'w':
            output_file_mark = true;
            break;
          case 'W': {
            if (*p != '{') fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%c%>", spec, *p);
            int before = arg_vector.count;
            p = handle_braces(p + 1);
            if (!p) return -1;
            finish_pending_arg();
            if (arg_vector.count > before)
              remember_temp_file(arg_vector.items[arg_vector.count - 1], 0, 1);
            break;
          }
          case 'x': {
            if (*p != '{') fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%c%>", spec, *p);
            const char* q = ++p;
            while (*p && *p != '}') ++p;
            if (!*p) fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);
            std::string o(q, static_cast<size_t>(p - q));
            ++p;
            for (int i = 0; i < linker_options.count; ++i)
              if (o == linker_options.items[i]) return 0;
            linker_options.push(xstrdup(o.c_str()));
            break;
          }
          case 'X':
          case 'Y':
          case 'Z': {
            text_list& l = d == 'X' ? linker_options : d == 'Y' ? assembler_options
                                                                : preprocessor_options;
            for (int i = 0; i < l.count; ++i) {
              finish_pending_arg();
              arg_text = l.items[i];
              argument_open = true;
              finish_pending_arg();
            }
            break;
          }
          case '1': r = expand_named("frent"); if (r) return r; break;
          case '2': r = expand_named("frentix"); if (r) return r; break;
          case 'a': r = expand_named("asm"); if (r) return r; break;
          case 'A': r = expand_named("asm_final"); if (r) return r; break;
          case 'C':
            if (cur.compiler && cur.compiler->preprocessor_spec)
              r = expand_spec(cur.compiler->preprocessor_spec, 0, nullptr);
            else
              r = expand_named("wulm");
            if (r) return r;
            break;
          case 'E': r = expand_named("endfile"); if (r) return r; break;
          case 'G': r = expand_named("libhalc"); if (r) return r; break;
          case 'L': r = expand_named("lib"); if (r) return r; break;
          case 'S': r = expand_named("startfile"); if (r) return r; break;
          case 'l': r = expand_named("link"); if (r) return r; break;
          case 'M':
            arg_text += multilib_os_dir ? multilib_os_dir : ".";
            argument_open = true;
            break;
          case 'r':
            arg_text += install_paths[std_insert_prefix];
            argument_open = true;
            break;
          case 'R':
            arg_text += ds.target_system_root ? ds.target_system_root : "";
            if (ds.target_sysroot_suffix) arg_text += ds.target_sysroot_suffix;
            break;
          case ':':
            p = call_spec_function(p, nullptr);
            if (!p) return -1;
            break;
          case '%':
            arg_text += '%';
            argument_open = true;
            break;
          case '.': {
            const char* q = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '%') ++p;
            replacement_suffix = concat(".", std::string(q, static_cast<size_t>(p - q)).c_str(), nullptr);
            break;
          }
          case '<':
          case '>': {
            switch_pattern pat = read_switch_pattern(p);
            for (int i = 0; i < n_switches; ++i) {
              if (pat.matches(switches[i].part1)) {
                switches[i].live_cond |= state_removed;
                if (d == '>') switches[i].live_cond |= state_keep_in_options;
                if (switches[i].known) switches[i].validated = true;
              }
            }
            break;
          }
          case '*':
            if (soft_matched_part || starred_part) {
              const char* part = starred_part ? starred_part : soft_matched_part;
              if (*part) {
                r = expand_spec(part, 1, nullptr);
                if (r) return r;
              }
              if (*p == 0 || *p == '}') finish_pending_arg();
            } else {
              diag_error("spec failure: %<%%*%> has not been initialized by pattern match");
            }
            break;
          case '(': {
            const char* q = p;
            while (*p && *p != ')') ++p;
            std::string name(q, static_cast<size_t>(p - q));
            if (*p) ++p;
            named_spec* sl = lookup_named_spec(name.c_str(), name.size());
            if (sl && *sl->ptr_spec) {
              r = expand_spec(*sl->ptr_spec, 0, nullptr);
              if (r) return r;
            }
            break;
          }
          case '{':
            p = handle_braces(p);
            if (!p) return -1;
            break;
          default:
            diag_error("spec failure: unrecognized spec option %qc", d);
            break;
        }
        break;
      }
      default:
        arg_text += c;
        argument_open = true;
        break;
    }
  }
  if (spec_function_depth > 0) finish_pending_arg();
  return 0;
}

// ---- switches ----

bool switch_is_live(int i, int prefix_length) {
  switch_entry& sw = switches[i];
  if (sw.live_cond & (state_live | state_dead | state_removed | state_removed_for_good))
    return (sw.live_cond & state_live) && !(sw.live_cond & (state_dead | state_removed_for_good)) &&
           !(sw.live_cond == state_removed);
  if (sw.live_cond & state_removed) return false;
  if (prefix_length >= 0 && prefix_length <= 1) return true;
  const char* name = sw.part1;
  switch (name[0]) {
    case 'O':
      for (int j = i + 1; j < n_switches; ++j)
        if (switches[j].part1[0] == 'O') {
          sw.live_cond |= state_dead;
          if (sw.known) sw.validated = true;
          return false;
        }
      break;
    case 'W':
    case 'f':
    case 'm':
    case 'g':
      if (strncmp(name + 1, "no-", 3) == 0) {
        for (int j = i + 1; j < n_switches; ++j)
          if (switches[j].part1[0] == name[0] && strcmp(switches[j].part1 + 1, name + 4) == 0) {
            sw.live_cond |= state_dead;
            if (sw.known) sw.validated = true;
            return false;
          }
      } else {
        for (int j = i + 1; j < n_switches; ++j) {
          const char* o = switches[j].part1;
          if (o[0] == name[0] && strncmp(o + 1, "no-", 3) == 0 && strcmp(o + 4, name + 1) == 0) {
            sw.live_cond |= state_dead;
            if (sw.known) sw.validated = true;
            return false;
          }
        }
      }
      break;
    default:
      break;
  }
  sw.live_cond |= state_live;
  return true;
}

void emit_switch(int i, bool omit_name) {
  switch_entry& sw = switches[i];
  if (sw.live_cond & state_removed) return;
  if (!omit_name) {
    arg_text += "-";
    expand_spec(sw.part1, 1, nullptr);
  }
  if (sw.args) {
    for (const char** a = sw.args; *a; ++a) {
      finish_pending_arg();
      const char* arg = *a;
      if (replacement_suffix) {
        const char* slash = strrchr(arg, '/');
        const char* dot = strrchr(slash ? slash : arg, '.');
        std::string s = dot ? std::string(arg, static_cast<size_t>(dot - arg)) : std::string(arg);
        s += replacement_suffix;
        arg_text = s;
      } else {
        arg_text = arg;
      }
      argument_open = true;
    }
  }
  finish_pending_arg();
  clear_marks();
  sw.validated = true;
}

namespace {

// One atom of a brace condition.
struct atom {
  const char* text;
  size_t len;
  bool negate;
  bool suffix_test;
  bool lang_test;
  bool starred;
  bool function;
};

bool atom_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == ',' ||
         c == '-' || c == '.' || c == '=' || c == '@';
}

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool switch_matches(const switch_entry& sw, const atom& a) {
  const char* t = sw.part1;
  if (a.starred) {
    if (strncmp(t, a.text, a.len) == 0) return true;
  } else if (strlen(t) == a.len && strncmp(t, a.text, a.len) == 0) {
    return true;
  }
  // -D and -U with their argument.
  if (sw.args && (strcmp(t, "D") == 0 || strcmp(t, "U") == 0) && a.len > 1 && a.text[0] == t[0]) {
    const char* rest = a.text + 1;
    size_t rl = a.len - 1;
    if (a.starred ? strncmp(sw.args[0], rest, rl) == 0
                  : (strlen(sw.args[0]) == rl && strncmp(sw.args[0], rest, rl) == 0))
      return true;
  }
  return false;
}

bool atom_true(const atom& a, const char* /*braces*/) {
  bool result = false;
  if (a.suffix_test) {
    result = strlen(cur.suffix) == a.len && strncmp(cur.suffix, a.text, a.len) == 0;
  } else if (a.lang_test) {
    const char* key = cur.compiler ? cur.compiler->suffix : "";
    if (*key == '@') ++key;
    result = strlen(key) == a.len && strncmp(key, a.text, a.len) == 0;
  } else {
    for (int i = 0; i < n_switches; ++i)
      if (switch_matches(switches[i], a) &&
          switch_is_live(i, a.starred ? static_cast<int>(a.len) : -1)) {
        result = true;
        break;
      }
  }
  return a.negate ? !result : result;
}

// Expand a brace body (already cut out) for every matching switch when it
// holds %*, else once.
int process_brace_body(const char* body, size_t len, const atom& a, bool has_star) {
  std::string text(body, len);
  if (!has_star) return expand_spec(text.c_str(), 0, nullptr);
  for (int i = 0; i < n_switches; ++i) {
    if (!(a.starred && strncmp(switches[i].part1, a.text, a.len) == 0)) continue;
    if (!switch_is_live(i, static_cast<int>(a.len))) continue;
    const char* saved = soft_matched_part;
    soft_matched_part = switches[i].part1 + a.len;
    int r = expand_spec(text.c_str(), 0, nullptr);
    soft_matched_part = saved;
    if (r) return r;
    emit_switch(i, true);
    replacement_suffix = nullptr;
  }
  return 0;
}

[[noreturn]] void bad_braces(const char* start, const char* end, char at) {
  std::string s(start, static_cast<size_t>(end - start));
  fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", s.c_str(), at);
}

const char* skip_function_call(const char* p) {
  while (*p && *p != '(') ++p;
  int depth = 0;
  while (*p) {
    if (*p == '(') ++depth;
    else if (*p == ')' && --depth == 0) return p + 1;
    ++p;
  }
  return p;
}

const char* handle_braces(const char* p) {
  const char* start = p;
  const char* end = p;
  for (int depth = 1; *end;) {
    if (*end == '{') ++depth;
    else if (*end == '}' && --depth == 0) break;
    ++end;
  }
  bool taken = false;
  bool must_be_last = false;
  bool after_semicolon = false;
  bool first_alternative = true;
  for (;;) {
    std::vector<atom> atoms;
    int first_true = -1;
    bool all_starred = true;
    bool emission = false;
    p = skip_blanks(p);
    if (must_be_last) bad_braces(start, end, *p);
    if (*p == ':') {
      // The "otherwise" alternative.
      if (!after_semicolon) bad_braces(start, end, *p);
      must_be_last = true;
      first_true = 0;
      atoms.push_back(atom{});
    } else {
      char joiner = 0;
      for (;;) {
        atom a{};
        p = skip_blanks(p);
        if (*p == '!') {
          a.negate = true;
          p = skip_blanks(p + 1);
        }
        if (p[0] == '%' && p[1] == ':') {
          a.function = true;
          all_starred = false;
          if (first_true < 0) {
            bool ret = false;
            const char* q = call_spec_function(p + 2, &ret);
            if (!q) return nullptr;
            p = q;
            if (ret != a.negate) first_true = static_cast<int>(atoms.size());
          } else {
            p = skip_function_call(p + 2);
          }
        } else {
          if (*p == '.') {
            a.suffix_test = true;
            ++p;
          } else if (*p == ',') {
            a.lang_test = true;
            ++p;
          }
          a.text = p;
          while (atom_char(*p)) ++p;
          a.len = static_cast<size_t>(p - a.text);
          p = skip_blanks(p);
          if (*p == '*') {
            if (a.suffix_test || a.lang_test) bad_braces(start, end, *p);
            a.starred = true;
            p = skip_blanks(p + 1);
          }
          if (a.len == 0 && !a.starred) bad_braces(start, end, *p);
          if (!a.starred) all_starred = false;
          if (first_true < 0 && joiner != '&' && *p != '&' && *p != '}' && atom_true(a, start))
            first_true = static_cast<int>(atoms.size());
        }
        atoms.push_back(a);
        if (*p == '&' || (*p == '}' && joiner != '|')) {
          if (joiner == '|' || a.negate || a.suffix_test || a.lang_test || a.function)
            bad_braces(start, end, *p);
          emission = true;
          if (*p == '&') {
            joiner = '&';
            ++p;
            continue;
          }
          break;
        }
        if (*p == '|') {
          if (joiner == '&') bad_braces(start, end, *p);
          joiner = '|';
          ++p;
          continue;
        }
        break;
      }
      if (emission) {
        if (*p != '}' || !first_alternative) bad_braces(start, end, *p);
        for (int i = 0; i < n_switches; ++i)
          for (const atom& a : atoms)
            if (switch_matches(switches[i], a) &&
                switch_is_live(i, a.starred ? static_cast<int>(a.len) : -1)) {
              switches[i].ordering = 1;
              break;
            }
        for (int i = 0; i < n_switches; ++i)
          if (switches[i].ordering) {
            switches[i].ordering = 0;
            emit_switch(i, false);
          }
        return p + 1;
      }
      if (*p != ':') bad_braces(start, end, *p);
    }
    ++p;  // ':'
    const char* body = p;
    int depth = 1;
    bool has_star = false;
    while (*p) {
      if (*p == '{') {
        ++depth;
      } else if (*p == '}') {
        if (--depth == 0) break;
      } else if (*p == ';' && depth == 1) {
        break;
      } else if (*p == '%' && p[1] && p[1] != '{') {
        if (p[1] == '*' && depth == 1) has_star = true;
        ++p;
      }
      ++p;
    }
    if (!*p || (has_star && !all_starred)) {
      std::string s(body, static_cast<size_t>(p - body));
      fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", s.c_str());
    }
    const char* body_end = p;
    while (body_end > body && (body_end[-1] == ' ' || body_end[-1] == '\t')) --body_end;
    if (!taken && first_true >= 0) {
      taken = true;
      int r = process_brace_body(body, static_cast<size_t>(body_end - body),
                                 atoms[static_cast<size_t>(first_true)], has_star);
      if (r) return nullptr;
    }
    first_alternative = false;
    if (*p == '}') return p + 1;
    ++p;
    after_semicolon = true;
  }
}

}  // namespace

// ---- validation ----

namespace {

void validate_switches_in(const char* p, bool user);

const char* validate_braces(const char* p, bool user) {
  // p points after "{".
  bool suffix_seen = false;
  bool starred_seen = false;
  for (;;) {
    p = skip_blanks(p);
    if (*p == '!') p = skip_blanks(p + 1);
    if (p[0] == '%' && p[1] == ':') {
      // Skip the function call.
      p += 2;
      while (*p && *p != '(') ++p;
      int depth = 0;
      while (*p) {
        if (*p == '(') ++depth;
        else if (*p == ')' && --depth == 0) {
          ++p;
          break;
        }
        ++p;
      }
    } else {
      bool st = false;
      if (*p == '.' || *p == ',') {
        st = true;
        ++p;
      }
      const char* t = p;
      while (atom_char(*p)) ++p;
      size_t len = static_cast<size_t>(p - t);
      p = skip_blanks(p);
      bool starred = false;
      if (*p == '*') {
        starred = true;
        ++p;
      }
      if (st) suffix_seen = true;
      if (!suffix_seen && len) {
        bool as_prefix = starred || starred_seen;
        for (int i = 0; i < n_switches; ++i) {
          if (!switches[i].known && !user) continue;
          const char* s = switches[i].part1;
          if (as_prefix ? strncmp(s, t, len) == 0 : (strlen(s) == len && strncmp(s, t, len) == 0))
            switches[i].validated = true;
        }
      }
      if (starred) starred_seen = true;
    }
    p = skip_blanks(p);
    if (*p == '|' || *p == '&') {
      ++p;
      continue;
    }
    if (*p == ':') {
      ++p;
      // Body: scan for nested directives up to ';' or '}' at this level.
      int depth = 1;
      const char* b = p;
      while (*p) {
        if (*p == '{') ++depth;
        else if (*p == '}' && --depth == 0) break;
        else if (*p == ';' && depth == 1) break;
        ++p;
      }
      std::string body(b, static_cast<size_t>(p - b));
      validate_switches_in(body.c_str(), user);
      if (*p == '}') return p + 1;
    }
    if (*p == ';') {
      ++p;
      suffix_seen = false;
      starred_seen = false;
      continue;
    }
    if (*p == '}') return p + 1;
    if (!*p) return p;
    ++p;
  }
}

void validate_switches_in(const char* p, bool user) {
  while (*p) {
    if (*p++ != '%') continue;
    if (*p == '{') {
      p = validate_braces(p + 1, user);
    } else if (*p == 'W' && p[1] == '{') {
      p = validate_braces(p + 2, user);
    } else if (*p == '<' || *p == '>') {
      ++p;
      switch_pattern pat = read_switch_pattern(p);
      for (int i = 0; i < n_switches; ++i)
        if ((switches[i].known || user) && pat.matches(switches[i].part1)) switches[i].validated = true;
    } else if (*p) {
      ++p;
    }
  }
}

}  // namespace

void mark_spec_switches_valid(const char* spec, bool user) {
  // Once every switch is marked, no spec has anything left to mark.
  bool all_marked = true;
  for (int i = 0; i < n_switches && all_marked; ++i) all_marked = switches[i].validated;
  if (spec && !all_marked) validate_switches_in(spec, user);
}
