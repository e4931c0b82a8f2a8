// Finding and opening the files of a link: linker scripts, input files
// along the library search directories, and the architecture list.
#define JEX_SOURCE_NAME "jexmain"
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <cstdlib>
#include <cstring>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"
#include "support/filenames.h"

// The tail pointer holds the address of the slot to fill next, at first search_head itself, so
// appending needs no special case for an empty list and directories stay in the order they were
// added.
search_dir_record* search_head;
static search_dir_record** search_tail = &search_head;
int output_architecture;
unsigned long output_machine;
const char* output_machine_name;

namespace {

struct arch_name {
  arch_name* next;
  char* name;
};
arch_name* arch_names;
arch_name** arch_tail = &arch_names;

search_dir_record* scripts_dir;
// Set before the lookup starts, so a failed search is remembered too and not repeated for each
// script.
bool scripts_dir_searched;

// Returns a new string that the caller must free or hand on. The last copy takes lc + 1 bytes to
// bring the terminator along, even when c is empty.
char* join_path(const char* a, const char* b, const char* c = "") {
  size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  char* out = static_cast<char*>(xmalloc(la + lb + lc + 1));
  memcpy(out, a, la);
  memcpy(out + la, b, lb);
  memcpy(out + la + lb, c, lc + 1);
  return out;
}

bool has_scripts_dir(const char* dir) {
  char* path = join_path(dir, "/jexscripts");
  struct stat st;
  bool ok = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  free(path);
  return ok;
}

// The directory of the program, from its own path.
char* program_directory() {
  char buf[4096];
  // readlink adds no terminator, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return nullptr;
  buf[n] = 0;
  char* slash = strrchr(buf, '/');
  if (!slash)
    return nullptr;
  *slash = 0;
  return xstrdup(buf);
}

void find_scripts_dir() {
  if (scripts_dir_searched)
    return;
  scripts_dir_searched = true;
  char* bindir = program_directory();
  if (!bindir)
    return;
  // The installed layout puts the scripts directory beside bin/ (../lib), or
  // beside the program itself.
  const char* const candidates[] = {"/../lib", "/../../lib", ""};
  // The first candidate with a jexscripts subdirectory wins. The record keeps the candidate
  // itself, without "/jexscripts", so a script name must carry that part to reach a file in there.
  // The winning string now belongs to scripts_dir; the others are freed.
  for (const char* rel : candidates) {
    char* dir = join_path(bindir, rel);
    if (has_scripts_dir(dir)) {
      scripts_dir = static_cast<search_dir_record*>(xcalloc(1, sizeof(search_dir_record)));
      scripts_dir->name = dir;
      break;
    }
    free(dir);
  }
  free(bindir);
}

// Borrowed pointer to the last path tried. push_script_file reopens it after a success, which is
// why it frees a path only when opening that path failed.
const char* opened_script_path;

FILE* try_open_script(const char* path, bool* sysrooted) {
  opened_script_path = path;
  FILE* f = fopen(path, "r");
  *sysrooted = false;
  if (f && canonical_sysroot) {
    char* real = realpath(path, nullptr);
    if (real) {
      // The separator test stops a mere name prefix from matching: with a sysroot of /opt/sys,
      // /opt/sys/a.x is inside but /opt/sysroot/a.x is not. A path shorter than n already fails
      // the comparison, so real[n] is not read for it.
      size_t n = strlen(canonical_sysroot);
      *sysrooted = filename_ncmp(real, canonical_sysroot, n) == 0 && real[n] == '/';
      free(real);
    }
  }
  if (verbose_flag)
    printf(f ? "opened script file %s\n" : "cannot find script file %s\n", path);
  return f;
}

}  // namespace

// A leading "=" or "$SYSROOT" is replaced by the sysroot: with /opt/sys, both "=/usr/lib" and
// "$SYSROOT/usr/lib" become /opt/sys/usr/lib. The record owns its name in every case, so the
// caller keeps its own string.
void append_search_dir(const char* name, bool cmdline) {
  auto* rec = static_cast<search_dir_record*>(xcalloc(1, sizeof(search_dir_record)));
  if (name[0] == '=')
    rec->name = join_path(sysroot_path, name + 1);
  else if (strncmp(name, "$SYSROOT", 8) == 0)
    rec->name = join_path(sysroot_path, name + 8);
  else
    rec->name = xstrdup(name);
  rec->cmdline = cmdline;
  *search_tail = rec;
  search_tail = &rec->next;
}

// Under nostdlib only directories from the command line are kept; the rest are dropped silently.
void add_search_dir(const char* name, bool cmdline) {
  if (cmd_conf.nostdlib && !cmdline)
    return;
  append_search_dir(name, cmdline);
}

// The list gets a lowercased copy for use in library file names, while output_machine_name keeps
// the caller's own pointer and spelling, so that string must outlive this call.
void add_architecture_name(const char* name) {
  auto* rec = static_cast<arch_name*>(xcalloc(1, sizeof(arch_name)));
  rec->name = xstrdup(name);
  for (char* p = rec->name; *p; ++p)
    *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  *arch_tail = rec;
  arch_tail = &rec->next;
  output_machine_name = name;
}

// The fallback to deflt_arch sets the architecture alone; output_machine and output_machine_name
// keep their earlier values.
void set_output_architecture(const char* name, int deflt_arch) {
  const ozmo_arch_info* info = ozmo_scan_arch(name);
  if (info) {
    output_architecture = info->arch;
    output_machine = info->mach;
    output_machine_name = info->printable_name;
  } else if (deflt_arch != ozmo_arch_unknown) {
    output_architecture = deflt_arch;
  } else {
    report_message("%P%F: cannot represent machine `%s'\n", name);
  }
}

// Tries the name as given, then each search directory, then the scripts directory; as_default goes
// straight to the last. The lexer is given the name as requested, not the path that was opened.
void push_script_file(const char* name, bool as_default) {
  bool sysrooted = false;
  FILE* f = nullptr;
  if (!as_default) {
    f = try_open_script(name, &sysrooted);
    for (search_dir_record* d = search_head; !f && d; d = d->next) {
      char* path = join_path(d->name, "/", name);
      f = try_open_script(path, &sysrooted);
      if (!f)
        free(path);
    }
  }
  if (!f) {
    find_scripts_dir();
    if (scripts_dir) {
      char* path = join_path(scripts_dir->name, "/", name);
      f = try_open_script(path, &sysrooted);
      if (!f)
        free(path);
    }
  }
  if (!f) {
    ozmo_set_error(ozmo_error_system_call);
    report_message("%P%F: cannot open linker script file %s: %E\n", name);
  }
  // The lexer reads and closes its file; the saved one is a second handle
  // that --verbose reprints.
  FILE* saved = fopen(opened_script_path, "r");
  push_lexer_file(f, name, sysrooted);
  if (saved_script_file)
    fclose(saved_script_file);
  saved_script_file = saved;
}

namespace {

// A text file met while searching for a library: it is skipped when an
// OUTPUT_FORMAT in it names another format than the output's.
bool script_names_other_format(const char* path) {
  push_script_file(path, false);
  // This file is only being scanned, so the handle kept for reprinting is detached and closed at
  // once.
  FILE* saved = saved_script_file;
  saved_script_file = nullptr;
  if (saved)
    fclose(saved);
  treating_input_as_script = 1;
  enter_script_state();
  bool skip = false;
  int token = yylex();
  while (token != 0) {
    if (token == OUTPUT_FORMAT) {
      // The token that broke the pattern is already read, so continue lets the loop examine it
      // instead of losing it.
      if ((token = yylex()) != '(' || (token = yylex()) != NAME)
        continue;
      char* args[3] = {yylval.name, nullptr, nullptr};
      token = yylex();
      bool ok = true;
      // One name or exactly three are accepted. With two, the missing second comma clears ok and
      // the directive has no effect.
      if (token == ',') {
        ok = (token = yylex()) == NAME;
        if (ok) {
          args[1] = yylval.name;
          ok = (token = yylex()) == ',' && (token = yylex()) == NAME;
          if (ok) {
            args[2] = yylval.name;
            token = yylex();
          }
        }
      }
      if (ok && token == ')') {
        // For OUTPUT_FORMAT(a, b, c), endian 1 selects b, endian 2 selects c, and any other value
        // a. With a single name, a is used throughout. One mismatch is enough to skip the file,
        // but scanning still runs to the end of the input.
        const char* chosen = args[0];
        if (cmd_conf.endian == 1 && args[1])
          chosen = args[1];
        else if (cmd_conf.endian == 2 && args[2])
          chosen = args[2];
        if (strcmp(chosen, output_format_name()) != 0)
          skip = true;
      }
      for (char* a : args)
        free(a);
      if (!ok)
        continue;
    } else if (token == NAME || token == LNAME || token == VERS_IDENTIFIER || token == VERS_TAG) {
      // No parser takes these tokens here, so the loop must free the strings they carry.
      free(yylval.name);
    } else if (token == INT) {
      free(yylval.bigint.str);
    }
    token = yylex();
  }
  leave_lex_state();
  treating_input_as_script = 0;
  return skip;
}

// A candidate that does not fit the link: closed, and the search goes on.
bool skip_incompatible(const char* path, input_file_stmt* stmt) {
  if (cmd_conf.warn_search_mismatch)
    report_message("%P: skipping incompatible %s when searching for %s\n", path, stmt->local_sym_name);
  ozmo_close(stmt->the_file);
  stmt->the_file = nullptr;
  return false;
}

// A regular object (not an archive, not a shared library): offered to the plugins.
bool check_is_plain_object(ozmo* f) {
  return plugins_loaded() && ozmo_check_format(f, ozmo_object) && !(f->flags & DYNAMIC);
}

// On true, stmt->the_file is open and accepted; on false it was not opened or has been closed
// again, and a search may try its next path.
bool try_open_input(const char* path, input_file_stmt* stmt) {
  ozmo* f = take_read_ahead(stmt, path);
  const bool read_ahead = f != nullptr;
  if (!f)
    f = ozmo_openr(path, stmt->target);
  if (f)
    check_opened_input_is_not_output(f, path);
  else
    check_input_is_not_output(path);
  if (verbose_flag)
    printf(f ? "attempt to open %s succeeded\n" : "attempt to open %s failed\n", path);
  if (!f) {
    if (ozmo_get_error() == ozmo_error_invalid_target)
      report_message("%F%P: invalid OZMO target `%s'\n", stmt->target);
    return false;
  }
  f->flags |= OZMO_DECOMPRESS;
  stmt->the_file = f;
  bool searched = (stmt->flags & file_search_dirs) != 0;
  // Skipped only for a file named directly while dynamic inputs are allowed, since neither test
  // below could reject it.
  if (searched || !(stmt->flags & file_dynamic)) {
    ozmo* check = f;
    if (ozmo_check_format(f, ozmo_archive)) {
      // An archive is judged by its first member. If that yields null, the object tests below are
      // passed over and the archive is accepted.
      check = ozmo_openr_next_archived_file(f, nullptr);
    }
    // The error is read right after the failed format checks, which set it. A searched file that
    // nothing recognizes is taken for a script and accepted unless it names another format.
    if (check == f && searched && !ozmo_check_format(f, ozmo_object) && !ozmo_check_format(f, ozmo_archive) &&
        ozmo_get_error() == ozmo_error_file_not_recognized && !emulation_unrecognized_file(stmt)) {
      return !script_names_other_format(path) || skip_incompatible(path, stmt);
    }
    if (check && ozmo_check_format(check, ozmo_object)) {
      if (!(stmt->flags & file_dynamic) && (check->flags & DYNAMIC))
        report_message("%F%P: attempted static link of dynamic object `%s'\n", path);
      // Only searched files are passed over for a wrong architecture; one named directly is not
      // silently dropped here.
      if (searched && output_file_handle &&
          !ozmo_arch_get_compatible(check, output_file_handle, cmd_conf.accept_unknown_arch))
        return skip_incompatible(path, stmt);
    }
  }
  // (as a first recognition of the object here would have left it)
  if (read_ahead)
    ozmo_set_error(ozmo_error_none);
  if (check_is_plain_object(f))
    offer_input_to_plugins(stmt);
  return true;
}

// A non-library name is first tried as it stands, and an absolute one goes no further.
bool search_input_dirs(const char* arch, input_file_stmt* stmt) {
  const char* name = stmt->filename;
  bool library = (stmt->flags & file_search_lib) != 0;
  if (!library) {
    if (try_open_input(name, stmt))
      return true;
    if ((name[0] == '/'))
      return false;
  }
  for (search_dir_record* d = search_head; d; d = d->next) {
    // The shared form is tried before the archive within each directory, so an archive in an
    // earlier directory still wins over a shared library in a later one.
    if ((stmt->flags & file_dynamic) && !link_is_relocatable() && emulation_open_dynamic_archive(arch, d, stmt))
      return true;
    char* path;
    if (library && !(stmt->flags & file_exact_name)) {
      // Name "m" with an empty arch in /usr/lib gives /usr/lib/libm.a; the arch string goes
      // between the name and the suffix.
      char* lib = join_path("/lib", name, arch);
      path = join_path(d->name, lib, ".a");
      free(lib);
    } else {
      path = join_path(d->name, "/", name);
    }
    if (try_open_input(path, stmt)) {
      // The statement takes over the path, so it is freed only after a failed attempt.
      stmt->filename = path;
      return true;
    }
    free(path);
  }
  return false;
}

}  // namespace

bool open_shared_candidate(const char* dir, const char* arch, input_file_stmt* stmt) {
  char* lib = join_path("/lib", stmt->filename, arch);
  char* path = join_path(dir, lib, ".so");
  free(lib);
  if (try_open_input(path, stmt)) {
    stmt->filename = path;
    return true;
  }
  free(path);
  return false;
}

bool open_input_file(input_file_stmt* stmt) {
  if (stmt->the_file)
    return true;
  bool found;
  if (!(stmt->flags & file_search_dirs)) {
    found = try_open_input(stmt->filename, stmt);
    if (!found) {
      if (strcmp(stmt->filename, stmt->local_sym_name) != 0)
        report_message("%P: cannot find %s (%s): %E\n", stmt->filename, stmt->local_sym_name);
      else
        report_message("%P: cannot find %s: %E\n", stmt->local_sym_name);
    }
  } else {
    found = false;
    // Each architecture name goes through all directories, then the emulation's own lookup, before
    // the next name is tried. With an empty list nothing is searched.
    for (arch_name* a = arch_names; a && !found; a = a->next)
      found = search_input_dirs(a->name, stmt) || emulation_find_potential_libraries(a->name, stmt);
    if (found)
      stmt->flags &= ~file_search_dirs;
    else if ((stmt->flags & file_sysroot) && *sysroot_path && (stmt->local_sym_name[0] == '/'))
      report_message("%P: cannot find %s inside %s\n", stmt->local_sym_name, sysroot_path);
    else
      report_message("%P: cannot find %s\n", stmt->local_sym_name);
  }
  if (!found) {
    // The failure is recorded on the statement and for the whole link, since the caller may carry
    // on with other inputs.
    stmt->flags |= file_missing;
    file_flags.missing_file = 1;
  }
  return found;
}
