// The make dependency file and the debug prefix map.
#include <cstring>
#include <string>
#include <vector>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"

// Collects the files an assembly reads and writes them out as a single make rule, and separately
// rewrites path prefixes by a list of old and new pairs. The output name must be set first,
// because registration and writing do nothing while dependency_file is null. Both lists are kept
// newest first, and the writer and the prefix search walk them from the front.
static char* dependency_file;
static std::vector<std::string> dependencies;  // newest first
static int column;

struct prefix_map_entry {
  std::string old_prefix, new_prefix;
};
static std::vector<prefix_map_entry> prefix_maps;  // newest first

void dependency_set_file(const char* name) {
  dependency_file = xstrdup(name);
  column = 0;
}

// Names that arrive before dependency_set_file are dropped, not queued. A name that filename_cmp
// finds equal to a stored one is skipped, so a file included twice is listed once.
void dependency_register(const char* name) {
  if (!dependency_file || !name) return;
  if (!*name) return;
  for (const std::string& d : dependencies)
    if (filename_cmp(d.c_str(), name) == 0) return;
  dependencies.insert(dependencies.begin(), name);
}

static std::string quote_for_make(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == ' ' || c == '\t') {
      out += '\\';
      out += c;
    } else if (c == '\\') {
      char next = i + 1 < name.size() ? name[i + 1] : 0;
      // A backslash is doubled just before a blank or at the end of the name, where make would
      // take it as an escape.
      if (next == ' ' || next == '\t' || next == 0) out += '\\';
      out += c;
    } else if (c == '$') {
      out += "$$";
    } else {
      out += c;
    }
  }
  return out;
}

static void wrap_output(FILE* f, const std::string& name, char spacer) {
  std::string q = quote_for_make(name);
  if (q.empty()) return;
  // At column 60 a 10 character name reaches 70 and moves to a continuation line. That line
  // already starts with a blank, so the spacer is dropped.
  if (column && column + (int)q.size() >= 70) {
    fputs(" \\\n ", f);
    column = 0;
    if (spacer == ' ') spacer = 0;
  } else if (spacer == ' ') {
    fputc(' ', f);
    ++column;
  }
  fputs(q.c_str(), f);
  column += (int)q.size();
  if (spacer == ':') {
    fputc(':', f);
    ++column;
  }
}

void dependency_write_file() {
  if (!dependency_file) return;
  FILE* f = fopen(dependency_file, "w");
  if (!f) {
    report_warning("can't open `%s' for writing", dependency_file);
    return;
  }
  column = 0;
  wrap_output(f, options.output_file_name, ':');
  for (const std::string& d : dependencies) wrap_output(f, d, ' ');
  fputc('\n', f);
  if (fclose(f) != 0) report_warning("can't close `%s'", dependency_file);
}

void debug_prefix_map_add(const char* text) {
  const char* eq = strchr(text, '=');
  if (!eq) report_fatal("invalid argument '%s' to -fdebug-prefix-map", text);
  prefix_maps.insert(prefix_maps.begin(), {std::string(text, eq), std::string(eq + 1)});
}

char* debug_prefix_map_apply(const char* name) {
  // The first match wins, so a later option overrides an earlier one. Both outcomes return a fresh
  // heap string.
  for (const prefix_map_entry& m : prefix_maps)
    if (filename_ncmp(name, m.old_prefix.c_str(), m.old_prefix.size()) == 0)
      return xstrdup((m.new_prefix + (name + m.old_prefix.size())).c_str());
  return xstrdup(name);
}
