// Multilib selection: the library variant directories chosen by options,
// and -print-multi-lib.
#include <cstring>
#include <string>
#include <vector>

#include "core/driver.h"
#include "support/alloc.h"

// Picks the library directories that fit the current switches, and lists the available variants.
// parse_entries splits the text tables, whose entries end in semicolons, while the switches are
// turned once into a list of used option names that multilib_switch_used searches. select_multilib
// tests the entries against that list and sets the three directory globals, which stay null when
// nothing applies. The tables must be set by make_multilib_strings before they are read.
const char* multilib_dir = nullptr;
const char* multilib_os_dir = nullptr;
const char* multiarch_dir = nullptr;

namespace {

// Splits at blanks, tabs and newlines. The terminating NUL also counts as a separator, so the last
// word is stored before the loop ends; null gives an empty list.
std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> w;
  std::string cur_word;
  for (const char* p = text ? text : ""; ; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == 0) {
      if (!cur_word.empty()) w.push_back(cur_word);
      cur_word.clear();
      if (!*p) break;
    } else {
      cur_word += *p;
    }
  }
  return w;
}

// Entries "DIR OPT... ;" of a select table.
struct ml_entry {
  std::string dir;
  std::vector<std::string> opts;
};

// Splits text into entries; with with_dir the first word of each is its directory. what is the
// error format, and b is null when it takes one argument.
std::vector<ml_entry> parse_entries(const char* text, bool with_dir, const char* what,
                                    const char* a, const char* b) {
  std::vector<ml_entry> out;
  std::string s = text ? text : "";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t semi = s.find(';', pos);
    std::string part = s.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    std::vector<std::string> w = words_of(part.c_str());
    // Text after the last semicolon may only be white space; an unterminated entry is fatal.
    if (semi == std::string::npos) {
      if (!w.empty()) {
        if (b)
          fatal_error(UNKNOWN_LOCATION, what, a, b);
        else
          fatal_error(UNKNOWN_LOCATION, what, a);
      }
      break;
    }
    if (!w.empty() || with_dir) {
      ml_entry e;
      if (with_dir) {
        if (w.empty()) {
          if (b)
            fatal_error(UNKNOWN_LOCATION, what, a, b);
          else
            fatal_error(UNKNOWN_LOCATION, what, a);
        }
        e.dir = w[0];
        e.opts.assign(w.begin() + 1, w.end());
      } else {
        e.opts = w;
      }
      out.push_back(e);
    }
    pos = semi + 1;
  }
  return out;
}

// Option names in force, in the spelling of the tables. Built on first use and then kept, so
// switches changed later are not seen.
std::vector<std::string> used_switches;
bool used_built = false;

void build_used() {
  used_built = true;
  std::string m = multilib_matches ? multilib_matches : "";
  std::vector<std::pair<std::string, std::string>> matches;
  size_t pos = 0;
  while (pos < m.size()) {
    size_t semi = m.find(';', pos);
    std::string part = m.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    pos = semi == std::string::npos ? m.size() : semi + 1;
    size_t a = part.find_first_not_of(" \n");
    if (a == std::string::npos) continue;
    part = part.substr(a);
    size_t blank = part.find(' ');
    if (blank == std::string::npos) fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", multilib_matches);
    std::string nw = part.substr(blank + 1);
    while (!nw.empty() && (nw.back() == ' ' || nw.back() == '\n')) nw.pop_back();
    if (nw.find(' ') != std::string::npos)
      fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", multilib_matches);
    // Each entry is a pair "SWITCH NAME", telling which table name a command line switch stands
    // for.
    matches.push_back({part.substr(0, blank), nw});
  }
  for (int i = 0; i < n_switches; ++i) {
    // Removed switches must not influence the choice of library.
    if (switches[i].live_cond & state_removed) continue;
    for (auto& mt : matches)
      if (mt.first == switches[i].part1) {
        used_switches.push_back(mt.second);
        break;
      }
  }
  std::vector<std::string> groups = words_of(multilib_options);
  for (const std::string& d : words_of(multilib_defaults)) {
    // A default counts as used only if no alternative of its group is. With options "m32/m64" and
    // default "m64", giving -m32 leaves m64 out, while giving neither adds it.
    for (const std::string& g : groups) {
      std::vector<std::string> alts;
      size_t p = 0;
      for (;;) {
        size_t sl = g.find('/', p);
        alts.push_back(g.substr(p, sl == std::string::npos ? std::string::npos : sl - p));
        if (sl == std::string::npos) break;
        p = sl + 1;
      }
      bool contains = false;
      for (auto& a : alts) contains |= a == d;
      if (!contains) continue;
      bool any = false;
      for (auto& a : alts)
        for (auto& u : used_switches) any |= a == u;
      if (!any) used_switches.push_back(d);
    }
  }
}

bool is_default(const std::string& o) {
  for (const std::string& d : words_of(multilib_defaults))
    if (d == o) return true;
  return false;
}

}  // namespace

bool multilib_switch_used(const std::string& o) {
  if (!used_built) build_used();
  for (auto& u : used_switches)
    if (u == o) return true;
  return false;
}

void make_multilib_strings() {
  // One entry, directory "." without options. It fits any set of switches and leaves multilib_dir
  // null, meaning the root directory.
  multilib_select = ". ;";
  multilib_defaults = "";
  multilib_matches = "";
  multilib_exclusions = "";
  multilib_reuse = "";
}

void select_multilib() {
  for (const ml_entry& e : parse_entries(multilib_exclusions, false,
                                         "multilib exclusions %qs is invalid", multilib_exclusions,
                                         nullptr)) {
    bool all = true;
    for (const std::string& o : e.opts)
      all &= o[0] == '!' ? !multilib_switch_used(o.substr(1)) : multilib_switch_used(o);
    // The switches match an excluded combination, so the directories are left as they were.
    if (all) return;
  }
  std::string table = std::string(multilib_select ? multilib_select : "") + (multilib_reuse ? multilib_reuse : "");
  bool dir_found = false;
  for (const ml_entry& e : parse_entries(table.c_str(), true, "multilib select %qs %qs is invalid",
                                         multilib_select, multilib_reuse)) {
    // ok forgives unmet conditions on default options, while ndfltok demands that every condition
    // really holds.
    bool ok = true, ndfltok = true;
    for (const std::string& o : e.opts) {
      bool neg = o[0] == '!';
      std::string name = neg ? o.substr(1) : o;
      bool holds = neg ? !multilib_switch_used(name) : multilib_switch_used(name);
      if (!holds) {
        ndfltok = false;
        if (!is_default(name)) ok = false;
      }
    }
    // The first fitting entry decides multilib_dir, even if it is "." and nothing is stored. The
    // loop goes on, because the OS directory may come from a later, exact match.
    if (ok && !dir_found) {
      dir_found = true;
      std::string d = e.dir.substr(0, e.dir.find(':'));
      if (d != ".") multilib_dir = xstrdup(d.c_str());
    }
    // The directory word is "DIR:OSDIR:MULTIARCH", the last part optional. "64:../lib64:x" gives
    // OS directory "../lib64" and multiarch "x"; an empty middle part becomes ".".
    if (ok && ndfltok && e.dir.find(':') != std::string::npos) {
      std::string rest = e.dir.substr(e.dir.find(':') + 1);
      size_t c2 = rest.find(':');
      std::string os = rest.substr(0, c2);
      multilib_os_dir = xstrdup(os.empty() ? "." : os.c_str());
      if (c2 != std::string::npos) multiarch_dir = xstrdup(rest.substr(c2 + 1).c_str());
      break;
    }
  }
  // Keeps the pair consistent: "." with no multilib directory is the same as unset, and a missing
  // OS directory follows multilib_dir.
  if (!multilib_dir && multilib_os_dir && strcmp(multilib_os_dir, ".") == 0) multilib_os_dir = nullptr;
  else if (multilib_dir && !multilib_os_dir) multilib_os_dir = multilib_dir;
}

void print_multilib_info() {
  std::vector<ml_entry> excl = parse_entries(multilib_exclusions, false,
                                             "multilib exclusion %qs is invalid", multilib_exclusions, nullptr);
  std::string last;
  bool have_last = false;
  for (const ml_entry& e : parse_entries(multilib_select, true, "multilib select %qs is invalid",
                                         multilib_select, nullptr)) {
    // Entries of the form ".:OSDIR" serve only to find the OS directory and are not listed; ".::"
    // entries stay.
    if (e.dir.size() > 2 && e.dir[0] == '.' && e.dir[1] == ':' && e.dir[2] != ':') continue;
    bool skip = false;
    for (const ml_entry& x : excl) {
      bool all = true;
      for (const std::string& o : x.opts) {
        std::string n = o[0] == '!' ? o.substr(1) : o;
        bool found = is_default(n);
        for (const std::string& eo : e.opts) found |= (eo[0] == '!' ? eo.substr(1) : eo) == n;
        all &= found;
      }
      if (all && !x.opts.empty()) skip = true;
    }
    std::string dir = e.dir.substr(0, e.dir.find(':'));
    // Compares with the last printed directory only, so repeats are dropped when they are
    // neighbours.
    if (have_last && dir == last) skip = true;
    // A variant that asks for a default option is what the compiler picks without it, so it is not
    // listed separately.
    for (const std::string& o : e.opts)
      if (o[0] != '!' && is_default(o)) skip = true;
    if (skip) continue;
    last = dir;
    have_last = true;
    // Builds lines like "64;@m64": directory, semicolon, then each required option after an '@'.
    // Negated options are left out.
    std::string line = dir + ";";
    for (const std::string& o : e.opts)
      if (o[0] != '!') line += "@" + o;
    for (const std::string& x : words_of(multilib_extra)) line += "@" + x;
    printf("%s\n", line.c_str());
  }
}
