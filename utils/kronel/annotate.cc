// Execution counts and annotated source listings, and the source
// directories they search.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kronel.h"
#include "support/filenames.h"

namespace kronel {

void append_source_dirs(Kronel& k, const char* text) {
  const char* p = text;
  for (;;) {
    const char* colon = strchr(p, ':');
    if (!colon) {
      k.source_dirs.emplace_back(p);
      return;
    }
    k.source_dirs.emplace_back(p, colon - p);
    p = colon + 1;
  }
}

namespace {

int compare_exec(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  if (a->file && b->file) {
    int c = filename_cmp(a->file->name, b->file->name);
    if (c) return c;
    if (a->line != b->line) return a->line < b->line ? -1 : 1;
  }
  if (a->addr != b->addr) return a->addr < b->addr ? -1 : 1;
  return 0;
}

const char* file_name_of(const Profile_symbol* s) { return s->file ? s->file->name : "<unknown>"; }

// Fills buf with exactly `width` characters: the line's counts, or blanks.
void annotate_line(Kronel& k, char* buf, int width, int line, Source_record* src) {
  Profile_symbol* entry = line <= src->highest_line ? src->line_symbols[line - 1] : nullptr;
  if (!entry) {
    memset(buf, ' ', width);
    buf[width] = 0;
    return;
  }
  ++k.executable_lines;
  std::string text;
  bool have_count = false;
  uint64_t line_count = 0;
  bool have_printed = false;
  uint64_t printed = 0;
  if (entry->is_function) {
    text = std::to_string(entry->calls);
    k.last_count = entry->calls;
    printed = line_count = entry->calls;
    have_printed = have_count = true;
  } else if (k.all_lines && entry->block_addr[0] != 0 && entry->block_addr[0] > entry->addr) {
    text = std::to_string(k.last_count);
    printed = line_count = k.last_count;
    have_printed = have_count = true;
  }
  for (int i = 0; i < block_slots && entry->block_addr[i]; ++i) {
    uint32_t c = entry->block_count[i];
    k.last_count = c;
    if (have_count)
      line_count += c;
    else {
      line_count = c;
      have_count = true;
    }
    if (k.all_lines && have_printed && c == printed) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(c);
    printed = c;
    have_printed = true;
  }
  if (k.all_lines && text.empty()) {
    text = std::to_string(k.last_count);
    line_count = k.last_count;
    have_count = true;
  }
  if (!have_count) {
    memset(buf, ' ', width);
    buf[width] = 0;
    return;
  }
  ++k.executed_lines;
  if (line_count < k.min_count) text = "#####";
  text += " -> ";
  if (static_cast<int>(text.size()) >= width) {
    memcpy(buf, text.data(), width);
  } else {
    int pad = width - static_cast<int>(text.size());
    memset(buf, ' ', pad);
    memcpy(buf + pad, text.data(), text.size());
  }
  buf[width] = 0;
}

FILE* annotate_source(Kronel& k, Source_record* src, int width) {
  const char* name = src->name;
  std::string path = name;
  size_t dir = 0;
  bool no_dirs = name[0] == '/';
  bool base_pass = false;
  std::string text = name;
  FILE* in = nullptr;
  int open_error = ENOENT;
  for (;;) {
    if (k.trace_mask & trace_annotate) printf("[annotate_source]: looking for %s, trying %s\n", name, path.c_str());
    // Paths that do not fit the 1024-byte path buffer are not tried.
    in = path.size() < 1024 ? fopen(path.c_str(), "r") : nullptr;
    if (in) break;
    open_error = path.size() < 1024 ? errno : ENAMETOOLONG;
    bool no_dir_left = no_dirs || dir >= k.source_dirs.size();
    if (no_dir_left && !base_pass) {
      const char* slash = strrchr(name, '/');
      if (!slash) break;
      base_pass = true;
      no_dirs = false;
      text = slash + 1;
      dir = 0;
    }
    if (dir >= k.source_dirs.size()) break;
    path = k.source_dirs[dir++] + "/" + text;
  }
  if (!in) {
    if (open_error == ENOENT)
      fprintf(stderr, _("%s: could not locate `%s'\n"), k.program, name);
    else
      fprintf(stderr, "%s: %s\n", name, strerror(open_error));
    return nullptr;
  }
  FILE* out = stdout;
  if (k.separate_files) {
    const char* slash = strrchr(name, '/');
    std::string out_name = std::string(slash ? slash + 1 : name) + "-ann";
    out = fopen(out_name.c_str(), "w");
    if (!out) {
      perror(out_name.c_str());
      fclose(in);
      return nullptr;
    }
  } else {
    if (!k.first_file) fputc('\n', stdout);
    k.first_file = false;
    if (!k.first_report) fputs("\f\n", stdout);
    k.first_report = false;
    printf(_("*** File %s:\n"), name);
  }
  std::vector<char> buf(width + 1);
  char block[8192];
  bool at_line_start = true;
  int line = 1;
  size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (at_line_start) {
        annotate_line(k, buf.data(), width, line++, src);
        fputs(buf.data(), out);
      }
      fputc(block[i], out);
      at_line_start = block[i] == '\n';
    }
  }
  fclose(in);
  return out;
}

int compare_line_entries(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  if (!a || !b) return (a == nullptr) - (b == nullptr);
  if (a->calls != b->calls) return a->calls > b->calls ? -1 : 1;
  return (a->line > b->line) - (a->line < b->line);
}

}  // namespace

void print_exec_counts(Kronel& k) {
  if (k.first_report)
    k.first_report = false;
  else
    printf("\f\n");
  std::vector<Profile_symbol*> syms;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
    if (sym_in_pair(k, s->addr, INCL_EXEC, EXCL_EXEC)) syms.push_back(s);
  qsort(syms.data(), syms.size(), sizeof(Profile_symbol*), compare_exec);
  for (Profile_symbol* s : syms) {
    if (s->calls != 0 || !k.hide_unused)
      printf(_("%s:%d: (%s:0x%lx) %lu executions\n"), file_name_of(s), s->line, s->name,
             static_cast<unsigned long>(s->addr), static_cast<unsigned long>(s->calls));
    for (int i = 0; i < block_slots && s->block_addr[i]; ++i) {
      if (s->block_count[i] == 0 && k.hide_unused) continue;
      printf(_("%s:%d: (%s:0x%lx) %lu executions\n"), file_name_of(s), s->line, s->name,
             static_cast<unsigned long>(s->block_addr[i]), static_cast<unsigned long>(s->block_count[i]));
    }
  }
}

void print_annotated_source(Kronel& k) {
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
    if (s->file && s->file->highest_line < s->line && sym_in_pair(k, s->addr, INCL_ANNO, EXCL_ANNO))
      s->file->highest_line = s->line;
  for (Source_record* src = k.sources; src; src = src->next)
    if (src->highest_line > 0) src->line_symbols = new Profile_symbol*[src->highest_line]();
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    if (!s->file || s->file->highest_line == 0 || !sym_in_pair(k, s->addr, INCL_ANNO, EXCL_ANNO)) continue;
    Source_record* src = s->file;
    src->total_executions += s->calls;
    if (s->line < 1) continue;
    Profile_symbol*& entry = src->line_symbols[s->line - 1];
    if (!entry) {
      entry = s;
    } else if (entry->addr == 0) {
      entry->calls += s->calls;
    } else {
      Profile_symbol* summary = new Profile_symbol(*entry);
      summary->addr = 0;
      summary->calls += s->calls;
      entry = summary;
    }
  }
  for (Source_record* src = k.sources; src; src = src->next) {
    if (src->highest_line == 0) continue;
    if (k.hide_unused && src->total_executions == 0) continue;
    k.executable_lines = k.executed_lines = 0;
    FILE* out = annotate_source(k, src, 16);
    if (!out) continue;
    if (k.table_length >= 1) {
      fprintf(out, _("\n\nTop %d Lines:\n\n     Line      Count\n\n"), k.table_length);
      std::vector<Profile_symbol*> lines(src->line_symbols, src->line_symbols + src->highest_line);
      qsort(lines.data(), lines.size(), sizeof(Profile_symbol*), compare_line_entries);
      size_t n = std::min(static_cast<size_t>(k.table_length), lines.size());
      for (size_t i = 0; i < n; ++i) {
        if (!lines[i] || lines[i]->calls == 0) break;
        fprintf(out, "%9d %10lu\n", lines[i]->line, static_cast<unsigned long>(lines[i]->calls));
      }
    }
    delete[] src->line_symbols;
    src->line_symbols = nullptr;
    fprintf(out, _("\nExecution Summary:\n\n"));
    fprintf(out, _("%9ld   Executable lines in this file\n"), static_cast<long>(k.executable_lines));
    fprintf(out, _("%9ld   Lines executed\n"), static_cast<long>(k.executed_lines));
    fprintf(out, _("%9.2f   Percent of the file executed\n"),
            k.executable_lines ? k.executed_lines * 100.0 / k.executable_lines : 100.0);
    fprintf(out, _("\n%9lu   Total number of line executions\n"), static_cast<unsigned long>(src->total_executions));
    fprintf(out, _("%9.2f   Average executions per line\n"),
            k.executable_lines ? static_cast<double>(src->total_executions) / k.executable_lines : 0.0);
    if (out != stdout) fclose(out);
  }
}

}  // namespace kronel
