// The archiver's command line and its operations on the member chain.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/alloc.h"
#include "support/filenames.h"
#include "tuk.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

namespace tuk {

namespace {

// The one state record, for the exit handler.
Archiver_state* exit_state = nullptr;

void remove_partial_output() {
  Archiver_state* st = exit_state;
  if (!st || !st->output_name) return;
  // Once: a clean-up that itself runs out of memory ends here.
  exit_state = nullptr;
  if (st->output_archive) ozmo_cache_close(st->output_archive);
  if (st->output_stream) fclose(st->output_stream);
  unlink_if_ordinary(st->output_name);
}

// ------------------------------------------------------------ usage texts

void default_emulation_usage(FILE* stream) {
  fprintf(stream, _(" emulation options: \n"));
  fprintf(stream, _("  No emulation specific options\n"));
}

[[noreturn]] void archiver_usage(bool help) {
  FILE* s = help ? stdout : stderr;
  fprintf(s, _("Usage: %s [emulation options] [-]{dmpqrstx}[abcDfilMNoPsSTuvV] [--plugin <name>] [member-name] [count] "
               "archive-file file...\n"),
          program_name);
  fprintf(s, _("       %s -M [<mri-script]\n"), program_name);
  fprintf(s, _(" commands:\n"));
  fprintf(s, _("  d            - delete file(s) from the archive\n"));
  fprintf(s, _("  m[ab]        - move file(s) in the archive\n"));
  fprintf(s, _("  p            - print file(s) found in the archive\n"));
  fprintf(s, _("  q[f]         - quick append file(s) to the archive\n"));
  fprintf(s, _("  r[ab][f][u]  - replace existing or insert new file(s) into the archive\n"));
  fprintf(s, _("  s            - act as ixle\n"));
  fprintf(s, _("  t            - display contents of archive\n"));
  fprintf(s, _("  x[o]         - extract file(s) from the archive\n"));
  fprintf(s, _(" command specific modifiers:\n"));
  fprintf(s, _("  [a]          - put file(s) after [member-name]\n"));
  fprintf(s, _("  [b]          - put file(s) before [member-name] (same as [i])\n"));
  fprintf(s, _("  [D]          - use zero for timestamps and uids/gids (default)\n"));
  fprintf(s, _("  [U]          - use actual timestamps and uids/gids\n"));
  fprintf(s, _("  [N]          - use instance [count] of name\n"));
  fprintf(s, _("  [f]          - truncate inserted file names\n"));
  fprintf(s, _("  [P]          - use full path names when matching\n"));
  fprintf(s, _("  [o]          - preserve original dates\n"));
  fprintf(s, _("  [u]          - only replace files that are newer than current archive contents\n"));
  fprintf(s, _(" generic modifiers:\n"));
  fprintf(s, _("  [c]          - do not warn if the library had to be created\n"));
  fprintf(s, _("  [s]          - create an archive index (cf. ixle)\n"));
  fprintf(s, _("  [S]          - do not build a symbol table\n"));
  fprintf(s, _("  [T]          - make a thin archive\n"));
  fprintf(s, _("  [v]          - be verbose\n"));
  fprintf(s, _("  [V]          - display the version number\n"));
  fprintf(s, _("  @<file>      - read options from <file>\n"));
  fprintf(s, _("  --target=OZMONAME - specify the target object format as OZMONAME\n"));
  fprintf(s, _(" optional:\n"));
  fprintf(s, _("  --plugin <p> - load the specified plugin\n"));
  if (archive_emulation.usage) archive_emulation.usage(s);
  print_supported_targets(program_name, s);
  if (help) fprintf(s, _("Report bugs to %s\n"), bug_report_address);
  xexit(help ? 0 : 1);
}

[[noreturn]] void index_builder_usage(bool help) {
  FILE* s = help ? stdout : stderr;
  fprintf(s, _("Usage: %s [options] archive\n"), program_name);
  fprintf(s, _(" Generate an index to speed access to archives\n"));
  fprintf(s, _(" The options are:\n  @<file>                      Read options from <file>\n"));
  fprintf(s, _("  --plugin <name>              Load the specified plugin\n"));
  fprintf(s, _("  -D                           Use zero for symbol map timestamp (default)\n"
               "  -U                           Use an actual symbol map timestamp\n"));
  fprintf(s, _("  -t                           Update the archive's symbol map timestamp\n"
               "  -h --help                    Print this help message\n"
               "  -v --version                 Print version information\n"));
  print_supported_targets(program_name, s);
  if (help) fprintf(s, _("Report bugs to %s\n"), bug_report_address);
  xexit(help ? 0 : 1);
}

// ------------------------------------------------------------ the member chain

// The name a command-line name (or a member's name) is matched by.
const char* member_match_name(const Archiver_state& st, const char* name, const ozmo* archive) {
  const char* base = lbasename(name);
  if (st.truncate_names && archive) {
    size_t max = archive->target_vec->ar_max_namelen;
    if (max && strlen(base) > max) {
      char* cut = static_cast<char*>(xmalloc(max + 1));
      memcpy(cut, base, max);
      cut[max] = '\0';
      return cut;
    }
  }
  return base;
}

const char* file_match_name(const Archiver_state& st, const char* name, const ozmo* archive) {
  return st.full_paths ? name : member_match_name(st, name, archive);
}

const char* stored_name(const ozmo* member) { return ozmo_get_member_name(member); }

ozmo** find_insert_link(const Archiver_state& st, ozmo** chain, Position default_mode, const char* default_member) {
  Position mode = default_mode;
  const char* name = default_member;
  if (st.position_mode != pos_default) {
    mode = st.position_mode;
    name = st.position_member;
  }
  ozmo** link = chain;
  if (mode != pos_end) {
    for (; *link; link = &(*link)->archive_next) {
      const char* n = stored_name(*link);
      if (n && filename_cmp(n, name) == 0) {
        if (mode == pos_after) link = &(*link)->archive_next;
        return link;
      }
    }
  }
  while (*link) link = &(*link)->archive_next;
  return link;
}

bool member_info(ozmo* member, ozmo_member_info* info) {
  if (ozmo_get_member_info(member, info)) return true;
  fail_with_message(_("internal stat error on %s"), stored_name(member));
}

typedef void (*Member_action)(Archiver_state& st, ozmo* member);

void apply_to_members(Archiver_state& st, ozmo* archive, Member_action action, char** files, int count) {
  if (count == 0) {
    for (ozmo* m = archive->archive_next; m; m = m->archive_next) action(st, m);
    return;
  }
  std::vector<ozmo*> marked;
  for (int i = 0; i < count; ++i) {
    const char* want = file_match_name(st, files[i], archive);
    long matches = 0;
    bool found = false;
    for (ozmo* m = archive->archive_next; m; m = m->archive_next) {
      if (m->user_data) continue;
      const char* name = stored_name(m);
      if (!name) {
        struct stat ignored;
        ozmo_stat(m, &ignored);
        continue;
      }
      if (archive->is_thin_archive && !st.full_paths) name = member_match_name(st, name, archive);
      if (filename_cmp(want, name) != 0) continue;
      ++matches;
      if (st.instance_mode && matches != st.instance_count) continue;
      action(st, m);
      m->user_data = m;
      marked.push_back(m);
      found = true;
      break;
    }
    if (!found) fprintf(stderr, _("no entry %s in archive\n"), files[i]);
  }
  for (ozmo* m : marked) m->user_data = nullptr;
}

// ------------------------------------------------------------ member actions

void print_member_entry(Archiver_state& st, ozmo* member) { print_archive_member_line(stdout, member, st.verbose); }

[[noreturn]] void not_valid_archive(ozmo* member) {
  const ozmo* archive = member->parent_archive;
  fail_with_message(_("%s is not a valid archive"), archive && archive->filename ? archive->filename : "");
}

void print_member_contents(Archiver_state& st, ozmo* member) {
  ozmo_member_info info;
  member_info(member, &info);
  uint64_t size = info.size;
  if (st.verbose) printf("\n<%s>\n\n", stored_name(member));
  ozmo_seek(member, 0, SEEK_SET);
  static char buffer[8192];
  while (size) {
    size_t piece = size < sizeof buffer ? static_cast<size_t>(size) : sizeof buffer;
    if (ozmo_bread(buffer, piece, member) != piece) not_valid_archive(member);
    if (fwrite(buffer, 1, piece, stdout) != piece) fail_with_message("stdout: %s", strerror(errno));
    size -= piece;
  }
}

// ------------------------------------------------------------ emulation

bool accept_any_member(ozmo*) { return true; }

bool append_file_or_members(Archiver_state& st, ozmo** link, ozmo* file, bool verbose, bool flatten,
                            bool (*check)(ozmo*)) {
  if (flatten && ozmo_check_format(file, ozmo_archive)) {
    bool added = false;
    for (ozmo* m = ozmo_openr_next_archived_file(file, nullptr); m; m = ozmo_openr_next_archived_file(file, m)) {
      ozmo* next_saved = m->archive_next;
      m->archive_next = nullptr;
      if (append_file_or_members(st, link, m, verbose, flatten, check)) {
        added = true;
        while (*link) link = &(*link)->archive_next;
      }
      (void)next_saved;
    }
    return added;
  }
  if (!check(file)) return false;
  if (verbose) printf("a - %s\n", file->filename);
  file->archive_next = *link;
  *link = file;
  return true;
}

bool default_emulation_append(Archiver_state& st, ozmo** link, const char* name, const char* target, bool verbose,
                              bool flatten) {
  ozmo* file = ozmo_openr(name, target);
  if (!file) fail_with_ozmo_error(name);
  return append_file_or_members(st, link, file, verbose, flatten, accept_any_member);
}

bool default_emulation_replace(Archiver_state& st, ozmo** link, const char* name, const char* target, bool verbose) {
  ozmo* file = ozmo_openr(name, target);
  if (!file) fail_with_ozmo_error(name);
  if (verbose) printf("r - %s\n", name);
  file->archive_next = *link;
  *link = file;
  return true;
}

bool default_emulation_option(const char*) { return false; }

// Recognises an opened file as an archive, or reports why not (with the
// candidate formats when several match) and exits 1.
void require_archive(ozmo* archive, const char* name) {
  char** matching;
  if (ozmo_check_format_matches(archive, ozmo_archive, &matching)) return;
  ozmo_error_code why = ozmo_get_error();
  report_ozmo_error(name);
  if (why == ozmo_error_file_ambiguously_recognized) {
    print_candidate_formats(matching);
    free(matching);
  }
  xexit(1);
}

// ------------------------------------------------------------ writing

void rewrite_archive(Archiver_state& st, ozmo* archive) {
  char* old_name = xstrdup(archive->filename);
  char* temp = create_temp_file_near(old_name);
  if (!temp) fail_with_ozmo_error(_("could not create temporary file whilst writing archive"));
  st.output_name = temp;
  ozmo* out = ozmo_openw(temp, ozmo_get_target(archive));
  if (!out) fail_with_ozmo_error(old_name);
  st.output_archive = out;
  if (!ozmo_set_format(out, ozmo_archive)) fail_with_ozmo_error(old_name);
  out->has_armap = st.index_request >= 0;
  if (st.truncate_names) out->flags |= OZMO_TRADITIONAL_FORMAT;
  if (st.deterministic_mode != 0) out->flags |= OZMO_DETERMINISTIC_OUTPUT;
  out->is_thin_archive = st.make_thin || archive->is_thin_archive;
  if (!ozmo_set_archive_head(out, archive->archive_next) || !ozmo_close(out)) fail_with_ozmo_error(old_name);
  st.output_archive = nullptr;
  st.output_name = nullptr;
  ozmo_close(archive);
  // The empty archive this run created only fixed the new one's mode: the
  // finished archive takes that mode and the empty one goes, so that the
  // rename does not replace a file (which would make the file system write
  // the new archive out at once).
  struct stat created;
  if (st.created_archive && stat(old_name, &created) == 0 && S_ISREG(created.st_mode) && created.st_size == 0 &&
      chmod(temp, created.st_mode & 07777) == 0)
    unlink(old_name);
  if (replace_file_preserving(temp, old_name, false) != 0) xexit(1);
  free(temp);
  free(old_name);
}

// ------------------------------------------------------------ operations

void delete_members(Archiver_state& st, ozmo* archive, char** files, int count) {
  if (count == 0) return;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    if (strcmp(files[i], "__.SYMDEF") == 0) {
      archive->has_armap = false;
      st.index_request = -1;
      continue;
    }
    const char* want = file_match_name(st, files[i], archive);
    long matches = 0;
    bool found = false;
    for (ozmo** link = &archive->archive_next; *link; link = &(*link)->archive_next) {
      const char* name = stored_name(*link);
      if (!name || filename_cmp(want, name) != 0) continue;
      ++matches;
      if (st.instance_mode && matches != st.instance_count) continue;
      if (st.verbose) printf("d - %s\n", files[i]);
      *link = (*link)->archive_next;
      changed = found = true;
      break;
    }
    if (!found && st.verbose) printf(_("No member named `%s'\n"), files[i]);
  }
  if (changed)
    rewrite_archive(st, archive);
  else
    st.output_name = nullptr;
}

void move_members(Archiver_state& st, ozmo* archive, char** files, int count) {
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    const char* want = file_match_name(st, files[i], archive);
    bool found = false;
    for (ozmo** link = &archive->archive_next; *link; link = &(*link)->archive_next) {
      ozmo* m = *link;
      const char* name = stored_name(m);
      if (!name || filename_cmp(want, name) != 0) continue;
      *link = m->archive_next;
      ozmo** to = find_insert_link(st, &archive->archive_next, pos_end, nullptr);
      m->archive_next = *to;
      *to = m;
      if (st.verbose) printf("m - %s\n", files[i]);
      found = true;
      break;
    }
    if (!found) fail_with_message(_("no entry %s in archive %s!"), files[i], archive->filename);
  }
  rewrite_archive(st, archive);
}

// For u: whether the file is newer than the member; a file that does not
// exist is skipped too.
bool file_is_newer(const char* file, ozmo* member) {
  struct stat fs;
  if (stat(file, &fs) != 0) {
    if (errno == ENOENT) return false;
    ozmo_set_error(ozmo_error_system_call);
    fail_with_ozmo_error(file);
  }
  ozmo_member_info info;
  member_info(member, &info);
  return fs.st_mtime > info.mtime;
}

void replace_members(Archiver_state& st, ozmo* archive, char** files, int count, bool quick) {
  if (count == 0 && st.index_request != 1) {
    st.output_name = nullptr;
    return;
  }
  // The members read from the archive by match name, in chain order (a
  // replaced one leaves its list), and the end of the chain, kept as files
  // are appended: both walks would otherwise be repeated for every file.
  std::unordered_map<std::string, std::deque<ozmo*>> from_archive;
  for (ozmo* m = archive->archive_next; m; m = m->archive_next) {
    const char* name = stored_name(m);
    if (!m->parent_archive || !name) continue;
    from_archive[st.full_paths ? name : member_match_name(st, name, archive)].push_back(m);
  }
  ozmo** end_link = nullptr;
  auto chain_end = [&] {
    if (st.position_mode != pos_default) return find_insert_link(st, &archive->archive_next, pos_end, nullptr);
    if (!end_link) end_link = &archive->archive_next;
    while (*end_link) end_link = &(*end_link)->archive_next;
    return end_link;
  };
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const char* file = files[i];
    const char* want = file_match_name(st, file, archive);
    auto found = quick ? from_archive.end() : from_archive.find(want);
    if (found != from_archive.end() && !found->second.empty()) {
      ozmo* m = found->second.front();
      if (st.only_newer && !file_is_newer(file, m)) continue;
      ozmo** at = find_insert_link(st, &archive->archive_next, pos_after, stored_name(m));
      if (archive_emulation.replace && archive_emulation.replace(st, at, file, st.target_name, st.verbose)) {
        // The replaced member leaves the chain (it may have moved behind the new one).
        for (ozmo** l = &archive->archive_next; *l; l = &(*l)->archive_next)
          if (*l == m) {
            *l = m->archive_next;
            break;
          }
        found->second.pop_front();
        end_link = nullptr;
        changed = true;
      }
      continue;
    }
    ozmo** at = chain_end();
    if (archive_emulation.append &&
        archive_emulation.append(st, at, file, st.target_name, st.verbose, st.make_thin))
      changed = true;
  }
  if (changed || st.index_request == 1)
    rewrite_archive(st, archive);
  else
    st.output_name = nullptr;
}

int build_index_only(Archiver_state& st, const char* name) {
  if (checked_file_size(name) <= 0) return 1;
  st.index_request = 1;
  ozmo* archive = open_input_archive(st, name, nullptr);
  if (!archive) xexit(1);
  rewrite_archive(st, archive);
  return 0;
}

// ------------------------------------------------------------ command lines

enum { opt_plugin = 201, opt_target = 202 };

// --help and --version answer as h and V do (in both personalities).
const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"plugin", required_argument, nullptr, opt_plugin},
    {"target", required_argument, nullptr, opt_target},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

void set_operation(Archiver_state& st, Operation op, bool alters) {
  if (st.operation != op_none) fail_with_message(_("two different operation options specified"));
  st.operation = op;
  if (alters) st.alters_archive = true;
}

int index_builder(Archiver_state& st, int argc, char** argv) {
  int c;
  while ((c = getopt_long(argc, argv, "DhHUvVt", long_options, nullptr)) != -1) {
    switch (c) {
      case 'D': st.deterministic_mode = 1; break;
      case 'U': st.deterministic_mode = 0; break;
      case 'h':
      case 'H': st.help_requested = true; break;
      case 'v':
      case 'V': st.version_requested = true; break;
      case 't': st.refresh_timestamp = true; break;
      case opt_plugin: ozmo_plugin_set_plugin(optarg); break;
      default: break;
    }
  }
  if (argc < 2) index_builder_usage(false);
  if (st.help_requested) index_builder_usage(true);
  if (st.version_requested) show_version_banner("ixle");
  if (st.deterministic_mode < 0) st.deterministic_mode = 1;
  ozmo_set_map_input_files(true);  // archives are rewritten beside themselves or stamped in place
  int status = 0;
  for (int i = optind; i < argc; ++i) {
    const char* name = argv[i];
    if (!st.refresh_timestamp) {
      status |= build_index_only(st, name);
      continue;
    }
    if (checked_file_size(name) <= 0) {
      status |= 1;
      continue;
    }
    int fd = open(name, O_RDWR);
    if (fd < 0) {
      ozmo_set_error(ozmo_error_system_call);
      fail_with_ozmo_error(name);
    }
    ozmo* archive = ozmo_fdopenr(name, nullptr, fd);
    if (!archive) fail_with_ozmo_error(name);
    require_archive(archive, name);
    if (!archive->has_armap) fail_with_message(_("%s: no archive map to update"), name);
    if (st.deterministic_mode != 0) archive->flags |= OZMO_DETERMINISTIC_OUTPUT;
    if (!ozmo_update_armap_timestamp(archive)) fail_with_ozmo_error(name);
    if (!ozmo_close(archive)) fail_with_ozmo_error(name);
  }
  return status;
}

[[noreturn]] void archiver(Archiver_state& st, int argc, char** argv) {
  if (argc < 2) archiver_usage(false);
  std::vector<char*> expanded;
  if (argv[1][0] != '-') {
    expanded.push_back(argv[0]);
    for (const char* k = argv[1]; *k; ++k) {
      char* opt = static_cast<char*>(xmalloc(3));
      opt[0] = '-';
      opt[1] = *k;
      opt[2] = '\0';
      expanded.push_back(opt);
    }
    for (int i = 2; i < argc; ++i) expanded.push_back(argv[i]);
    expanded.push_back(nullptr);
    argc = static_cast<int>(expanded.size()) - 1;
    argv = expanded.data();
  }
  int c;
  while ((c = getopt_long(argc, argv, "hdmpqrtxlcoVsSuvabiMNfPTDU", long_options, nullptr)) != -1) {
    switch (c) {
      case 'd': set_operation(st, op_delete, true); break;
      case 'm': set_operation(st, op_move, true); break;
      case 'p': set_operation(st, op_print, false); break;
      case 'q': set_operation(st, op_quick_append, true); break;
      case 'r': set_operation(st, op_replace, true); break;
      case 't': set_operation(st, op_table, false); break;
      case 'x': set_operation(st, op_extract, false); break;
      case 'l': break;
      case 'c': st.quiet_create = true; break;
      case 'o': st.keep_dates = true; break;
      case 'V': st.version_requested = true; break;
      case 's': st.index_request = 1; break;
      case 'S': st.index_request = -1; break;
      case 'u': st.only_newer = true; break;
      case 'v': st.verbose = true; break;
      case 'a': st.position_mode = pos_after; break;
      case 'b':
      case 'i': st.position_mode = pos_before; break;
      case 'M': st.script_mode = true; break;
      case 'N': st.instance_mode = true; break;
      case 'f': st.truncate_names = true; break;
      case 'P': st.full_paths = true; break;
      case 'T': st.make_thin = true; break;
      case 'D': st.deterministic_mode = 1; break;
      case 'U': st.deterministic_mode = 0; break;
      case 'h': st.help_requested = true; break;
      case opt_plugin: ozmo_plugin_set_plugin(optarg); break;
      case opt_target: st.target_name = optarg; break;
      default: archiver_usage(false);
    }
  }
  if (st.help_requested) archiver_usage(true);
  if (st.version_requested) show_version_banner("tuk");
  if (st.script_mode) {
    if (st.deterministic_mode < 0) st.deterministic_mode = 1;
    st.script_interactive = isatty(0);
    parse_script(st);
    xexit(0);
  }
  if (optind >= argc) archiver_usage(false);

  if (st.operation == op_quick_append && st.index_request != 0) st.operation = op_replace;
  // Every operation but extraction writes only a new file beside the
  // archive (or standard output), never one it is reading: the files it
  // reads can be mapped rather than copied in.
  if (st.operation != op_extract) ozmo_set_map_input_files(true);
  if ((st.operation == op_none || st.operation == op_table) && st.index_request == 1)
    xexit(build_index_only(st, argv[optind]));
  if (st.operation == op_none) fail_with_message(_("no operation specified"));
  if (st.only_newer) {
    if (st.operation != op_replace) fail_with_message(_("`u' is only meaningful with the `r' option."));
    if (st.deterministic_mode == 1) fail_with_message(_("`u' is not meaningful with the `D' option."));
    if (st.deterministic_mode < 0) report_problem(_("`u' modifier ignored since `D' is the default (see `U')"));
  }
  if (st.deterministic_mode < 0) st.deterministic_mode = 1;
  int arg = optind;
  if (st.position_mode != pos_default) {
    if (arg >= argc) fail_with_message(_("missing position arg."));
    st.position_member = argv[arg++];
  }
  if (st.instance_mode) {
    if (st.operation != op_delete && st.operation != op_extract)
      fail_with_message(_("`N' is only meaningful with the `x' and `d' options."));
    if (arg >= argc) fail_with_message(_("`N' missing value."));
    st.instance_count = strtol(argv[arg++], nullptr, 10);
    if (st.instance_count <= 0) fail_with_message(_("Value for `N' must be positive."));
  }
  if (arg >= argc) archiver_usage(false);
  const char* archive_name = argv[arg++];
  char** files = argv + arg;
  int count = argc - arg;

  ozmo* archive = open_input_archive(st, archive_name, count ? files[0] : nullptr);
  if (!archive) xexit(9);
  switch (st.operation) {
    case op_extract:
      if (archive->is_thin_archive) fail_with_message(_("`x' cannot be used on thin archives."));
      apply_to_members(st, archive, extract_member, files, count);
      break;
    case op_table: apply_to_members(st, archive, print_member_entry, files, count); break;
    case op_print: apply_to_members(st, archive, print_member_contents, files, count); break;
    case op_delete: delete_members(st, archive, files, count); break;
    case op_move:
      if (st.quiet_create)
        replace_members(st, archive, files, count, false);
      else
        move_members(st, archive, files, count);
      break;
    case op_replace:
    case op_quick_append: replace_members(st, archive, files, count, st.operation == op_quick_append); break;
    default: fail_with_message(_("internal error -- this option not implemented"));
  }
  if (fflush(stdout) != 0) fail_with_message("stdout: %s", strerror(errno));
  xexit(0);
}

}  // namespace

const Archive_emulation archive_emulation = {default_emulation_usage, default_emulation_append,
                                             default_emulation_replace, default_emulation_option};

void quit_unless_interactive(const Archiver_state& st) {
  if (!st.script_interactive) xexit(9);
}

ozmo* open_input_archive(Archiver_state& st, const char* name, const char* first_file) {
  (void)first_file;
  ozmo_set_error(ozmo_error_none);
  if (!st.target_name) st.target_name = "plugin";
  struct stat sb;
  if (stat(name, &sb) != 0) {
    if (errno != ENOENT) {
      ozmo_set_error(ozmo_error_system_call);
      fail_with_ozmo_error(name);
    }
    if (!st.alters_archive) {
      fflush(stdout);
      fprintf(stderr, "%s: ", program_name);
      perror(name);
      quit_unless_interactive(st);
      return nullptr;
    }
    ozmo* created = ozmo_openw(name, st.target_name);
    if (!created || !ozmo_set_format(created, ozmo_archive) || !ozmo_close(created)) fail_with_ozmo_error(name);
    if (!st.quiet_create) report_problem(_("creating %s"), name);
    st.output_name = name;
    st.created_archive = true;
  }
  ozmo* archive = ozmo_openr(name, st.target_name);
  if (!archive) fail_with_ozmo_error(name);
  require_archive(archive, name);
  ozmo** link = &archive->archive_next;
  ozmo* m = nullptr;
  while ((m = ozmo_openr_next_archived_file(archive, m))) {
    *link = m;
    link = &m->archive_next;
  }
  *link = nullptr;
  if (ozmo_get_error() != ozmo_error_no_more_archived_files) fail_with_ozmo_error(name);
  if ((st.operation == op_replace || st.operation == op_quick_append) && archive->archive_next) {
    if (st.make_thin && !archive->is_thin_archive)
      fail_with_message(_("Cannot convert existing library %s to thin format"), name);
    if (!st.make_thin && archive->is_thin_archive)
      fail_with_message(_("Cannot convert existing thin library %s to normal format"), name);
  }
  return archive;
}

void extract_member(Archiver_state& st, ozmo* member) {
  const char* name = stored_name(member);
  if (!archive_member_path_is_safe(name)) {
    report_problem(_("illegal pathname found in archive member: %s"), name);
    return;
  }
  ozmo_member_info info;
  member_info(member, &info);
  if (st.verbose) printf("x - %s\n", name);
  ozmo_seek(member, 0, SEEK_SET);
  static char buffer[8192];
  uint64_t size = info.size;
  FILE* out = nullptr;
  auto open_output = [&] {
    out = fopen(name, "w");
    if (!out) {
      perror(name);
      xexit(1);
    }
    // Recorded only once it is ours: a file that could not be opened is
    // not removed at exit.
    st.output_name = name;
    st.output_stream = out;
  };
  if (size == 0) open_output();
  while (size) {
    size_t piece = size < sizeof buffer ? static_cast<size_t>(size) : sizeof buffer;
    if (ozmo_bread(buffer, piece, member) != piece) not_valid_archive(member);
    if (!out) open_output();
    if (fwrite(buffer, 1, piece, out) != piece) fail_with_message("%s: %s", name, strerror(errno));
    size -= piece;
  }
  if (fclose(out) != 0) {
    st.output_stream = nullptr;
    fail_with_message("%s: %s", name, strerror(errno));
  }
  st.output_stream = nullptr;
  st.output_name = nullptr;
  chmod(name, info.mode & 07777);
  if (st.keep_dates) {
    struct stat times;
    memset(&times, 0, sizeof times);
    times.st_atime = info.mtime;
    times.st_mtime = info.mtime;
    copy_file_times(name, &times);
  }
}

int archiver_main(int argc, char** argv, int index_builder_mode) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  start_utility(&argc, &argv);
  ozmo_plugin_set_program_name(program_name);
  if (index_builder_mode < 0) {
    const char* base = lbasename(argv[0]);
    size_t n = strlen(base);
    index_builder_mode = n >= 4 && filename_cmp(base + n - 4, "ixle") == 0;
  }
  // A write past the file-size limit fails with its error (and the
  // temporary archive is removed) rather than ending the process.
  signal(SIGXFSZ, SIG_IGN);
  ozmo_init();
  select_default_object_format();
  static Archiver_state state;
  exit_state = &state;
  // The exit-cleanup hook that xexit runs: the only handler this program has.
  _xexit_cleanup = remove_partial_output;
  int first = 1;
  while (first < argc && archive_emulation.option && archive_emulation.option(argv[first])) ++first;
  if (first > 1) {
    argv += first - 1;
    argc -= first - 1;
  }
  if (index_builder_mode) xexit(index_builder(state, argc, argv));
  archiver(state, argc, argv);
}

}  // namespace tuk
