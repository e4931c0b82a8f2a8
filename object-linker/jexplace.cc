// jex: input section matching, output sections and the services orphan
// placement needs.
#define JEX_SOURCE_NAME "jexlang"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

out_section_stmt* default_common_section;
bool section_maps_frozen;

namespace {

char member_separator() { return link_info.path_separator; }

bool is_archive(const ozmo* f) { return f && f->format == ozmo_archive; }

const char* archive_name_of(const ozmo* f) {
  return f && f->parent_archive ? f->parent_archive->filename : nullptr;
}

bool strips_debug() { return link_info.strip == strip_debugger || link_info.strip == strip_all; }

// The literal part of a pattern before its first wildcard.
bool prefix_match(const char* pattern, const char* name) {
  for (; *pattern != '*'; ++pattern, ++name)
    if (*pattern != *name) return false;
  return true;
}

}  // namespace

// A shell glob of "*" and "?" only over ASCII text, matched without the C
// library's conversion of both strings to wide characters (which its glob
// matcher does in a multibyte locale); -1 when the glob or the name is of
// another kind.
static int simple_glob(const char* pattern, const char* name) {
  for (const char* p = pattern; *p; ++p)
    if (*p == '[' || *p == '\\' || static_cast<unsigned char>(*p) >= 0x80) return -1;
  for (const char* n = name; *n; ++n)
    if (static_cast<unsigned char>(*n) >= 0x80) return -1;
  const char *p = pattern, *n = name, *star = nullptr, *resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || *p == *n) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return 1;
    }
  }
  while (*p == '*') ++p;
  return *p ? 1 : 0;
}

int compare_pattern(const char* pattern, const char* name) {
  if (strpbrk(pattern, "?*[")) {
    int r = simple_glob(pattern, name);
    return r >= 0 ? r : fnmatch(pattern, name, 0);
  }
  return strcmp(pattern, name);
}

bool archive_member_match(const char* pattern, const char* sep, const char* file_name, const ozmo* file) {
  const char* member = sep + 1;
  if (*member && compare_pattern(member, file_name) != 0) return false;
  bool member_of = file && file->parent_archive;
  if (sep == pattern) return !member_of;
  if (!member_of) return false;
  std::string archive(pattern, sep - pattern);
  return compare_pattern(archive.c_str(), file->parent_archive->filename) == 0;
}

// The exclusion test, for a file that may be a member of an archive.
static bool excluded_file(exclude_name* list, const char* filename, const ozmo* file) {
  char sep = member_separator();
  for (exclude_name* e = list; e; e = e->next) {
    const char* s = sep ? strchr(e->name, sep) : nullptr;
    if (s) {
      if (archive_member_match(e->name, s, file ? file->filename : filename, file)) return true;
    } else if (compare_pattern(e->name, filename) == 0 ||
               (archive_name_of(file) && compare_pattern(e->name, archive_name_of(file)) == 0)) {
      return true;
    }
  }
  return false;
}

bool file_excluded(exclude_name* list, input_file_stmt* file) {
  return excluded_file(list, file->filename, file->the_file);
}

namespace {

struct unique_section_rec {
  unique_section_rec* next;
  const char* name;
};
unique_section_rec* unique_sections;

}  // namespace

void record_unique_section(const char* pattern) {
  for (unique_section_rec* u = unique_sections; u; u = u->next)
    if (strcmp(u->name, pattern) == 0) return;
  auto* u = (unique_section_rec*)xmalloc(sizeof(unique_section_rec));
  u->name = xstrdup(pattern);
  u->next = unique_sections;
  unique_sections = u;
}

bool stays_unique(ozmo_section* section, out_section_stmt* os) {
  bool keeps_groups = link_is_relocatable() && !link_info.resolve_section_groups;
  if (keeps_groups) {
    if (!os || strcmp(os->name, "/DISCARD/") != 0)
      if (ozmo_section_group_name(section) || (section->flags & OZMO_SEC_GROUP)) return true;
  }
  for (unique_section_rec* u = unique_sections; u; u = u->next)
    if (compare_pattern(u->name, section->name) == 0) return true;
  return false;
}

// ---------------------------------------------------------- sorting

int compare_section(int kind, ozmo_section* a, unsigned a_align, ozmo_section* b, unsigned b_align) {
  switch (kind) {
    case sort_by_name:
      return strcmp(a->name, b->name);
    case sort_by_alignment:
      return a_align == b_align ? 0 : a_align > b_align ? -1 : 1;
    case sort_by_name_alignment: {
      int c = strcmp(a->name, b->name);
      if (c) return c;
      return a_align == b_align ? 0 : a_align > b_align ? -1 : 1;
    }
    case sort_by_alignment_name:
      if (a_align != b_align) return a_align > b_align ? -1 : 1;
      return strcmp(a->name, b->name);
    case sort_by_init_priority: {
      unsigned pa = section_init_priority(a->name), pb = section_init_priority(b->name);
      if (pa && pb && pa != pb) return pa < pb ? -1 : 1;
      return strcmp(a->name, b->name);
    }
    default:
      JEX_FAIL();
  }
}

// --------------------------------------------------------- walking

namespace {

typedef void (*spec_callback)(section_spec_stmt* spec, section_pattern* pattern, ozmo_section* section,
                              section_flag_info* flags, input_file_stmt* file, void* data);

// The first eight bytes of a section name (zeros after its end), packed so
// that the leading plain characters of a pattern can be checked against
// them without reading the name.
uint64_t name_key(const char* name) {
  uint64_t k = 0;
  for (unsigned i = 0; i < 8 && name[i]; ++i) k |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
  return k;
}

// The leading plain ASCII characters of a pattern (at most eight; a plain
// name shorter than that with its end): a name whose key differs in them
// cannot match.
struct Pattern_lead {
  uint64_t bits = 0, mask = 0;
  explicit Pattern_lead(const char* p = nullptr) {
    for (unsigned i = 0; p && i < 8; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      if (c == '*' || c == '?' || c == '[' || c == '\\' || c >= 0x80) return;
      mask |= uint64_t(0xff) << (8 * i);
      if (!c) return;
      bits |= uint64_t(c) << (8 * i);
    }
  }
  bool may_match(uint64_t key) const { return (key & mask) == bits; }
};

// The sections made so far but the output file's (placing orphans makes
// output sections only).
int input_sections_made() {
  return ozmo_sections_made() - (output_file_handle ? static_cast<int>(output_file_handle->section_count) : 0);
}

// The mapping pass's view of each input file: its sections that no
// statement has placed yet, in the file's order.  A statement placing
// sections only looks at these (one that is placed is passed over by
// every later statement anyway), so each statement walks what the
// earlier ones left instead of every section of the link again.  A
// section is only looked at again (to drop it once placed) after a walk
// reported it; one left in the list though placed is passed over as
// before.
//
// The distinct name keys of the listed sections are kept for the whole
// link, each with the files that have such a section: a statement walks
// only the files where one of its patterns can match (most of a built-in
// script's statements name sections that one file or no file has).
struct Unplaced_sections {
  struct Section {
    ozmo_section* section;
    const char* name;  // its name, read without the section
    uint64_t key;      // name_key of its name
    bool reported;    // a walk reported it since it was last looked at
  };
  struct Entry {
    unsigned count = ~0u;                // the file's section count when the list was made
    const ozmo_section* last = nullptr;  // and its last section
    std::vector<Section> list;
  };
  std::unordered_map<const ozmo*, Entry> files;

  // The files a walk of a statement may report an unplaced section of:
  // any file, or those listed (sorted; none at all when empty).
  struct Candidates {
    bool any = true;
    std::vector<const ozmo*> files;
    bool has(const ozmo* f) const { return any || std::binary_search(files.begin(), files.end(), f); }
  };

  // The file's list, made again when the file has gained or lost sections.
  Entry& current(ozmo* f) {
    Entry& e = files[f];
    if (stale(f, e)) {
      File_keys found;
      make_list(f, &e, &found);
      add_keys(found, f);
    }
    return e;
  }

  // Visits the file's unplaced sections in order: visit(section, name,
  // key) says whether it reported the section.
  // While set, the lists are only looked up (walks on several threads).
  bool frozen = false;

  template <typename Visit>
  void each(ozmo* f, Visit visit) {
    Entry& e = frozen ? files.find(f)->second : current(f);
    size_t kept = 0;
    for (Section u : e.list) {
      if (u.reported && u.section->output_section) continue;
      u.reported = visit(u.section, u.name, u.key);
      e.list[kept++] = u;
    }
    e.list.resize(kept);
  }

  // An archive's members among the input files, in the files' order (the
  // chain of input files only grows at its end).
  const std::vector<ozmo*>& members(const ozmo* archive) {
    for (ozmo* m = members_last ? members_last->link_next : link_info.input_ozmos; m; m = m->link_next) {
      if (m->parent_archive) archive_members[m->parent_archive].push_back(m);
      members_last = m;
    }
    return archive_members[archive];
  }

  // Each input file's sections still unplaced, in order.
  unplaced_inputs collect() {
    sync();
    unplaced_inputs out;
    out.files.reserve(order.size());
    for (auto& [f, e] : order) {
      size_t begin = out.sections.size();
      for (const Section& u : e->list)
        if (!u.section->output_section) out.sections.push_back(u.section);
      out.files.push_back({f, e->count, e->last, begin, out.sections.size()});
    }
    out.made = input_sections_made();
    return out;
  }

  void candidates(const section_spec_stmt* spec, Candidates* c) {
    c->any = true;
    c->files.clear();
    if (!spec->patterns || spec->flags) return;
    sync();
    if (keys_overflow) return;
    std::vector<size_t> hits;
    for (const section_pattern* p = spec->patterns; p; p = p->next) {
      if (!p->name || p->flags) return;
      Pattern_lead lead(p->name);
      if (!lead.mask) return;
      uint64_t tail = literal_tail_bit(p->name);
      for (size_t i = 0; i < keys.size(); ++i)
        if (lead.may_match(keys[i]) && (!tail || (tails[i] & tail))) hits.push_back(i);
    }
    size_t total = 0;
    for (size_t i : hits) total += key_files[i].size();
    if (total > kMaxListed) return;
    c->any = false;
    for (size_t i : hits) c->files.insert(c->files.end(), key_files[i].begin(), key_files[i].end());
    std::sort(c->files.begin(), c->files.end());
    c->files.erase(std::unique(c->files.begin(), c->files.end()), c->files.end());
  }

 private:
  // Past this many distinct keys the test would cost more than it saves;
  // a statement matching more files than this walks them all.
  static constexpr size_t kMaxKeys = 1024, kMaxListed = 256;
  // (fewer new files are listed on this thread)
  static constexpr size_t kThreadedFiles = 64;
  std::vector<uint64_t> keys;
  std::vector<uint64_t> tails;  // per key: a bit for each next eight bytes of its names
  std::vector<std::vector<const ozmo*>> key_files;  // per key: the files with the key, in order
  std::vector<uint32_t> key_slots;                  // open addressing: key index + 1, 0 empty
  bool keys_overflow = false;
  int synced = -1;                                  // ozmo_sections_made() at the last sync
  ozmo* last_file = nullptr;                        // the last input file seen then
  std::vector<std::pair<ozmo*, Entry*>> order;      // the input files seen, in order
  std::unordered_map<const ozmo*, std::vector<ozmo*>> archive_members;
  ozmo* members_last = nullptr;                     // the last input file in archive_members

  // For a name of eight or more characters, the bit of its next eight in
  // a key's tails; 0 for a shorter one (its key holds its end).
  static uint64_t tail_bit(const char* name) {
    if (memchr(name, 0, 8)) return 0;
    return uint64_t(1) << ((name_key(name + 8) * 0x9e3779b97f4a7c15ull) >> 58);
  }
  // The same for a pattern that is a plain name; 0 for any other.
  static uint64_t literal_tail_bit(const char* pattern) {
    for (const char* p = pattern; *p; ++p)
      if (*p == '*' || *p == '?' || *p == '[' || *p == '\\' || static_cast<unsigned char>(*p) >= 0x80) return 0;
    return strlen(pattern) >= 8 ? tail_bit(pattern) : 0;
  }

  // A file's distinct name keys in the order its sections first have
  // them, each with the tail bits of its names there.
  using File_keys = std::vector<std::pair<uint64_t, uint64_t>>;

  static bool stale(const ozmo* f, const Entry& e) { return e.count != f->section_count || e.last != f->section_last; }

  // The list of f's unplaced sections made again; their keys to *found.
  static void make_list(ozmo* f, Entry* e, File_keys* found) {
    e->count = f->section_count;
    e->last = f->section_last;
    e->list.clear();
    for (ozmo_section* s = f->sections; s; s = s->next)
      if (!s->output_section) {
        uint64_t key = name_key(s->name);
        e->list.push_back({s, s->name, key, false});
        // (a file has few distinct keys, most of them in runs)
        auto it = !found->empty() && found->back().first == key
                      ? found->end() - 1
                      : std::find_if(found->begin(), found->end(), [key](const auto& k) { return k.first == key; });
        if (it == found->end()) {
          found->emplace_back(key, 0);
          it = found->end() - 1;
        }
        it->second |= tail_bit(s->name);
      }
  }

  void add_keys(const File_keys& found, const ozmo* f) {
    for (const auto& [key, tail] : found) add_key(key, tail, f);
  }

  void add_key(uint64_t key, uint64_t tail, const ozmo* f) {
    if (keys_overflow) return;
    if (key_slots.empty()) key_slots.assign(4 * kMaxKeys, 0);
    size_t mask = key_slots.size() - 1, i = (key * 0x9e3779b97f4a7c15ull) >> 40 & mask;
    for (; key_slots[i]; i = (i + 1) & mask)
      if (keys[key_slots[i] - 1] == key) break;
    if (!key_slots[i]) {
      if (keys.size() == kMaxKeys) {
        keys_overflow = true;
        return;
      }
      keys.push_back(key);
      tails.push_back(0);
      key_files.emplace_back();
      key_slots[i] = static_cast<uint32_t>(keys.size());
    }
    size_t k = key_slots[i] - 1;
    tails[k] |= tail;
    if (key_files[k].empty() || key_files[k].back() != f) key_files[k].push_back(f);
  }

  // Every input file's list current, and so the keys of all unplaced
  // sections known; only when some file may have gained a section since.
  void sync() {
    int made = ozmo_sections_made();
    if (made == synced) return;
    synced = made;
    for (auto& [f, e] : order)
      if (stale(f, *e)) current(f);
    size_t first_new = order.size();
    for (ozmo* f = last_file ? last_file->link_next : link_info.input_ozmos; f; f = f->link_next) {
      order.emplace_back(f, &files[f]);
      last_file = f;
    }
    // The new files' lists are made on the link's threads, their keys then
    // taken in the files' order.
    struct Run {
      std::pair<ozmo*, Entry*>* files;
      std::vector<File_keys> found;
    } run{order.data() + first_new, std::vector<File_keys>(order.size() - first_new)};
    auto make = [](size_t i, void* d) {
      auto* r = static_cast<Run*>(d);
      auto [f, e] = r->files[i];
      if (stale(f, *e)) make_list(f, e, &r->found[i]);
    };
    if (run.found.size() >= kThreadedFiles)
      ozmo_link_run_pieces(&link_info, run.found.size(), make, &run);
    else
      for (size_t i = 0; i < run.found.size(); ++i) make(i, &run);
    for (size_t i = 0; i < run.found.size(); ++i) add_keys(run.found[i], run.files[i].first);
  }
};

// The sections of f a walk looks at: all of them, or those still unplaced.
template <typename Visit>
void each_section(ozmo* f, Unplaced_sections* unplaced, Visit visit) {
  if (!unplaced) {
    for (ozmo_section* s = f->sections; s; s = s->next) visit(s, s->name, name_key(s->name));
    return;
  }
  unplaced->each(f, visit);
}

// The members of an archive among the input files, in their order.
template <typename Visit>
void each_member(const ozmo* archive, Unplaced_sections* unplaced, Visit visit) {
  if (!unplaced) {
    for (ozmo* m = link_info.input_ozmos; m; m = m->link_next)
      if (m->parent_archive == archive) visit(m);
    return;
  }
  for (ozmo* m : unplaced->members(archive)) visit(m);
}

// A section name against a pattern, decided on the pattern's leading
// plain ASCII characters (and a lone star after them) where they settle it:
// 0 a match, 1 none, -1 when the rest of the pattern must be matched.
int quick_compare(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  for (; *p && *p != '*' && *p != '?' && *p != '[' && *p != '\\' && static_cast<unsigned char>(*p) < 0x80; ++p, ++n)
    if (*p != *n) return 1;
  if (!*p) return *n ? 1 : 0;
  // A lone star after them matches any rest.
  if (p[0] == '*' && !p[1]) return 0;
  return -1;
}

bool pattern_matches(const char* pattern, const char* name) {
  int q = quick_compare(pattern, name);
  return q >= 0 ? q == 0 : compare_pattern(pattern, name) == 0;
}

}  // namespace

bool section_pattern_matches(const char* pattern, const char* name) {
  return Pattern_lead(pattern).may_match(name_key(name)) && pattern_matches(pattern, name);
}

namespace {

void report(section_spec_stmt* spec, section_pattern* p, ozmo_section* s, input_file_stmt* file,
            const ozmo* f, spec_callback cb, void* data) {
  if (p && p->excluded && excluded_file(p->excluded, f ? f->filename : file->filename, f)) return;
  cb(spec, p, s, p && p->flags ? p->flags : spec->flags, file, data);
}

// (emit(pattern, section): a section found for a pattern)
template <typename Emit>
void walk_general(section_spec_stmt* spec, ozmo* f, Emit& emit, Unplaced_sections* unplaced) {
  // The leads of the first patterns; later ones are matched in full.
  constexpr unsigned kLeads = 8;
  Pattern_lead leads[kLeads];
  unsigned n = 0;
  for (section_pattern* p = spec->patterns; p && n < kLeads; p = p->next) leads[n++] = Pattern_lead(p->name);
  each_section(f, unplaced, [&](ozmo_section* s, const char* name, uint64_t key) {
    if (!spec->patterns) {
      emit(nullptr, s);
      return true;
    }
    bool reported = false;
    unsigned i = 0;
    for (section_pattern* p = spec->patterns; p; p = p->next, ++i) {
      if (p->name && i < n && !leads[i].may_match(key)) continue;
      if (!p->name || pattern_matches(p->name, name)) {
        emit(p, s);
        reported = true;
      }
    }
    return reported;
  });
}

template <typename Emit>
void walk_file_to(section_spec_stmt* spec, ozmo* f, Emit& emit, Unplaced_sections* unplaced) {
  if (spec->walk_kind == 0) {
    walk_general(spec, f, emit, unplaced);
    return;
  }
  if (spec->walk_kind == 1 && !unplaced) {
    // The literal name is found by the library's by-name search; a name
    // that two sections of the file share needs the general walker.
    section_pattern* p = spec->slots[0];
    ozmo_section* s = ozmo_get_section_by_name(f, p->name);
    if (s && ozmo_get_next_section_by_name(f, s))
      walk_general(spec, f, emit, unplaced);
    else if (s)
      emit(p, s);
    return;
  }
  // The literal names come first in the slots.  No name matches two of
  // the patterns, so a section is reported for the one it matches, in
  // file order, as the general walker would.  (The few sections a file
  // has left unplaced are looked through rather than building the file's
  // index of names for one.)
  int names = 0;
  while (names < 4 && spec->slots[names] && !strpbrk(spec->slots[names]->name, "?*[")) ++names;
  Pattern_lead leads[4];
  for (int i = 0; i < 4 && spec->slots[i]; ++i) leads[i] = Pattern_lead(spec->slots[i]->name);
  each_section(f, unplaced, [&](ozmo_section* s, const char* name, uint64_t key) {
    for (int i = 0; i < names; ++i)
      if (leads[i].may_match(key) && strcmp(spec->slots[i]->name, name) == 0) {
        emit(spec->slots[i], s);
        return true;
      }
    for (int i = names; i < 4 && spec->slots[i]; ++i)
      if (leads[i].may_match(key) && prefix_match(spec->slots[i]->name, name)) {
        emit(spec->slots[i], s);
        return true;
      }
    return false;
  });
}

void walk_file(section_spec_stmt* spec, input_file_stmt* file, ozmo* f, spec_callback cb, void* data,
               Unplaced_sections* unplaced) {
  auto emit = [&](section_pattern* p, ozmo_section* s) { report(spec, p, s, file, f, cb, data); };
  walk_file_to(spec, f, emit, unplaced);
}

// A walk of every file for one statement with the files' sections matched
// on the link's threads and reported afterwards in the files' order (a
// report places only the section reported, which no other file's walk
// looks at); false, having done nothing, when the files are too few or one
// of them comes twice.
bool walk_files_on_threads(section_spec_stmt* spec, spec_callback cb, void* data, Unplaced_sections* unplaced) {
  struct Unit {
    input_file_stmt* file;
    ozmo* f;
    std::vector<std::pair<section_pattern*, ozmo_section*>> found;
  };
  std::vector<Unit> units;
  for (auto* file = (input_file_stmt*)loaded_files.first; file; file = file->next_loaded) {
    ozmo* f = file->the_file;
    if (spec->exclude_files && file_excluded(spec->exclude_files, file)) continue;
    if ((file->flags & file_just_syms) || !f) continue;
    if (is_archive(f)) {
      for (ozmo* m : unplaced->members(f))
        if (!m->just_syms) units.push_back({file, m, {}});
      continue;
    }
    units.push_back({file, f, {}});
  }
  constexpr size_t kMinUnits = 256, kPiece = 32;
  if (units.size() < kMinUnits) return false;
  std::vector<const ozmo*> seen(units.size());
  for (size_t i = 0; i < units.size(); ++i) seen[i] = units[i].f;
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return false;
  // Each file's list made current here, so the walks only read the lists'
  // table.
  for (Unit& u : units) unplaced->current(u.f);
  struct Run {
    section_spec_stmt* spec;
    std::vector<Unit>* units;
    Unplaced_sections* unplaced;
  } run{spec, &units, unplaced};
  unplaced->frozen = true;
  ozmo_link_run_pieces(
      &link_info, (units.size() + kPiece - 1) / kPiece,
      [](size_t k, void* d) {
        auto* r = static_cast<Run*>(d);
        size_t end = std::min(r->units->size(), (k + 1) * kPiece);
        for (size_t i = k * kPiece; i < end; ++i) {
          Unit& u = (*r->units)[i];
          auto emit = [&u](section_pattern* p, ozmo_section* s) { u.found.emplace_back(p, s); };
          walk_file_to(r->spec, u.f, emit, r->unplaced);
        }
      },
      &run);
  unplaced->frozen = false;
  // (each section reported is fetched some reports ahead)
  constexpr size_t kAhead = 8;
  size_t ahead_unit = 0, ahead_at = 0;
  auto fetch_ahead = [&] {
    while (ahead_unit < units.size() && ahead_at >= units[ahead_unit].found.size()) ++ahead_unit, ahead_at = 0;
    if (ahead_unit < units.size()) __builtin_prefetch(units[ahead_unit].found[ahead_at++].second);
  };
  for (size_t i = 0; i < kAhead; ++i) fetch_ahead();
  for (Unit& u : units)
    for (auto& [p, s] : u.found) {
      fetch_ahead();
      report(spec, p, s, u.file, u.f, cb, data);
    }
  return true;
}

// (only: the files that may have a section to report)
void walk_statement_file(section_spec_stmt* spec, input_file_stmt* file, spec_callback cb, void* data,
                         Unplaced_sections* unplaced, const Unplaced_sections::Candidates* only) {
  ozmo* f = file->the_file;
  if (only && f && !is_archive(f) && !only->has(f)) return;
  if (spec->exclude_files && file_excluded(spec->exclude_files, file)) return;
  if (file->flags & file_just_syms) return;
  if (!f) return;
  if (is_archive(f)) {
    if (only && std::none_of(only->files.begin(), only->files.end(),
                             [f](const ozmo* m) { return m->parent_archive == f; }))
      return;
    each_member(f, unplaced, [&](ozmo* m) {
      if (!m->just_syms && (!only || only->has(m))) walk_file(spec, file, m, cb, data, unplaced);
    });
    return;
  }
  walk_file(spec, file, f, cb, data, unplaced);
}

input_file_stmt* next_loaded(input_file_stmt* f) { return f->next_loaded; }

// A walk over the sections a statement names; with unplaced, only over
// those no statement has placed yet.
void walk_spec_in(section_spec_stmt* spec, spec_callback cb, void* data, Unplaced_sections* unplaced,
                  const bool* stop = nullptr) {
  Unplaced_sections::Candidates candidates;
  const Unplaced_sections::Candidates* only = nullptr;
  if (unplaced) {
    unplaced->candidates(spec, &candidates);
    if (!candidates.any) {
      if (candidates.files.empty()) return;
      only = &candidates;
    }
  }
  const char* pat = spec->filename;
  char sep = member_separator();
  const char* s = pat && sep ? strchr(pat, sep) : nullptr;
  if (!pat && unplaced && !only && walk_files_on_threads(spec, cb, data, unplaced)) return;
  for (auto* f = (input_file_stmt*)loaded_files.first; f && !(stop && *stop); f = next_loaded(f)) {
    if (!pat) {
      walk_statement_file(spec, f, cb, data, unplaced, only);
    } else if (s) {
      // Members are walked one by one against the pattern.
      if (!f->the_file) continue;
      if (is_archive(f->the_file)) {
        each_member(f->the_file, unplaced, [&](ozmo* m) {
          if (!(stop && *stop) && !m->just_syms && (!only || only->has(m)) && archive_member_match(pat, s, m->filename, m) &&
              !(spec->exclude_files && excluded_file(spec->exclude_files, m->filename, m)))
            walk_file(spec, f, m, cb, data, unplaced);
        });
      } else if (archive_member_match(pat, s, f->filename, f->the_file)) {
        walk_statement_file(spec, f, cb, data, unplaced, only);
      }
    } else if (!strpbrk(pat, "?*[")) {
      // A plain name is the one statement of that file.
      input_file_stmt* one = lookup_input_file(pat);
      if (one) walk_statement_file(spec, one, cb, data, unplaced, only);
      return;
    } else if (fnmatch(pat, f->filename, 0) == 0) {
      walk_statement_file(spec, f, cb, data, unplaced, only);
    }
  }
}

}  // namespace

void walk_spec(section_spec_stmt* spec, spec_callback cb, void* data, const bool* stop) {
  walk_spec_in(spec, cb, data, nullptr, stop);
}

// -------------------------------------------------- output sections

static void create_named_sections(script_expr_node* e);

out_section_stmt* statement_of_section(ozmo_section* section) {
  return section ? (out_section_stmt*)ozmo_section_userdata(section) : nullptr;
}

void create_output_section_for(out_section_stmt* os, uint32_t flags) {
  if (strcmp(os->name, "/DISCARD/") == 0) report_message("%P%F: Illegal use of `%s' section\n", "/DISCARD/");
  ozmo_section* s = nullptr;
  if (os->constraint != SPECIAL && output_may_have_section_named(os))
    s = ozmo_get_section_by_name(output_file_handle, os->name);
  if (!s) {
    s = ozmo_make_section_anyway_with_flags(output_file_handle, os->name, flags);
    if (!s)
      report_message("%P%F: output format %s cannot represent section called %s: %E\n",
                     output_file_handle->target_vec ? output_file_handle->target_vec->name : "", os->name);
    count_output_section_of_statement(1);
  }
  os->section = s;
  s->output_section = s;
  s->output_offset = 0;
  ozmo_section_output_data(s)->userdata = os;
  create_named_sections(os->addr_tree);
  create_named_sections(script_of(os).load_base);
  if (script_of(os).section_alignment != -1) s->align_log2 = (unsigned)script_of(os).section_alignment;
}

// The output sections that SIZEOF, ADDR and LOADADDR name.
static void create_named_sections(script_expr_node* e) {
  if (!e) return;
  switch (e->kind) {
    case expr_binary:
      create_named_sections(e->binary.lhs);
      create_named_sections(e->binary.rhs);
      return;
    case expr_ternary:
      create_named_sections(e->ternary.cond);
      create_named_sections(e->ternary.lhs);
      create_named_sections(e->ternary.rhs);
      return;
    case expr_unary:
      create_named_sections(e->unary.child);
      return;
    case expr_assign:
    case expr_provide:
    case expr_provided:
      create_named_sections(e->assign.src);
      return;
    case expr_assert:
      create_named_sections(e->assertion.child);
      return;
    case expr_name:
      if (e->code == SIZEOF || e->code == ADDR || e->code == LOADADDR) {
        out_section_stmt* os = find_section_statement(e->name.name);
        if (os && !os->section) create_output_section_for(os, 0);
      }
      return;
    default:
      return;
  }
}

void freeze_section_maps() { section_maps_frozen = true; }

// ------------------------------------------------- placing sections

void add_input_section(stmt_list* list, ozmo_section* section, section_flag_info* flag_list,
                       out_section_stmt* os) {
  uint32_t sflags = section->flags;
  bool discard = (sflags & OZMO_SEC_EXCLUDE) || ((sflags & OZMO_SEC_GROUP) && link_info.resolve_section_groups) ||
                 ((sflags & OZMO_SEC_DEBUGGING) && strips_debug()) || strcmp(os->name, "/DISCARD/") == 0;
  if (discard) {
    if (!section->output_section) section->output_section = ozmo_abs_section_ptr;
    return;
  }
  if (flag_list && !ozmo_lookup_section_flags(&link_info, flag_list, section)) return;
  if (section->output_section) return;
  uint32_t flags = sflags & ~OZMO_SEC_NEVER_LOAD;
  const uint32_t once = OZMO_SEC_LINK_ONCE | OZMO_SEC_GROUP;
  if ((sflags & once) == once) {
    if (link_info.resolve_section_groups)
      flags &= ~(OZMO_SEC_RELOC | OZMO_SEC_LINK_ONCE | OZMO_SEC_LINK_DUPLICATES);
    else
      flags &= ~(OZMO_SEC_RELOC | OZMO_SEC_LINK_DUPLICATES);
  } else if (!link_is_relocatable()) {
    flags &= ~(OZMO_SEC_RELOC | OZMO_SEC_LINK_ONCE | OZMO_SEC_LINK_DUPLICATES);
  }
  if (os->sectype == section_type_noload) {
    if (ozmo_get_flavour(output_file_handle) == ozmo_target_elf_flavour)
      flags &= ~(OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS);
    else
      flags &= ~(OZMO_SEC_ALLOC | OZMO_SEC_LOAD);
    flags |= OZMO_SEC_NEVER_LOAD;
  } else if (os->sectype == section_type_noalloc) {
    flags &= ~OZMO_SEC_ALLOC;
  }
  if (!os->section) create_output_section_for(os, flags);
  ozmo_section* out = os->section;
  if (!(flags & OZMO_SEC_READONLY)) out->flags &= ~OZMO_SEC_READONLY;
  if (!(os->bits & os_has_input)) {
    os->bits |= os_has_input;
    out->flags |= flags;
    ozmo_copy_private_section_data(section->owner, section, output_file_handle, out);
    // An ELF NOLOAD section takes space in memory and none in the file.
    if (os->sectype == section_type_noload && (out->flags & OZMO_SEC_ALLOC) &&
        ozmo_get_flavour(output_file_handle) == ozmo_target_elf_flavour)
      out->elf.sh_type = ozmo_elf_get_default_section_type(out->flags);
    if (flags & OZMO_SEC_MERGE) out->entsize = section->entsize;
  } else {
    const uint32_t ms = OZMO_SEC_MERGE | OZMO_SEC_STRINGS;
    if ((out->flags & ms) == (flags & ms) && (!(flags & OZMO_SEC_MERGE) || out->entsize == section->entsize)) {
      out->flags |= flags & ~OZMO_SEC_READONLY;
    } else {
      out->flags &= ~ms;
      out->flags |= flags & ~(ms | OZMO_SEC_READONLY);
      // (nor do the ELF flags and entry size the first input gave it say so)
      out->elf.sh_flags &= ~uint64_t(elf::SHF_MERGE | elf::SHF_STRINGS);
      out->elf.sh_entsize = 0;
      out->entsize = 0;
    }
  }
  if (section->align_log2 > out->align_log2) out->align_log2 = section->align_log2;
  section->output_section = out;
  auto* is = (input_section_stmt*)alloc_section_record(sizeof(input_section_stmt));
  is->header.kind = stmt_input_section;
  is->section = section;
  *list->tail = &is->header;
  list->tail = &is->header.next;
}

namespace {

struct map_data {
  out_section_stmt* os;
  std::vector<std::pair<ozmo_section*, section_flag_info*>>* tree;
  std::vector<int>* kinds;
};

const char* file_sort_name(ozmo_section* s) {
  ozmo* f = s->owner;
  return f && f->parent_archive ? f->parent_archive->filename : f ? f->filename : "";
}

// Whether section a must come before placed section b.
bool precedes(section_spec_stmt* spec, int kind, ozmo_section* a, ozmo_section* b) {
  if (spec->filenames_sorted) {
    int c = strcmp(file_sort_name(a), file_sort_name(b));
    if (c) return c < 0;
    bool am = a->owner && a->owner->parent_archive, bm = b->owner && b->owner->parent_archive;
    if (am || bm) {
      c = strcmp(a->owner ? a->owner->filename : "", b->owner ? b->owner->filename : "");
      if (c) return c < 0;
    }
  }
  if (kind == sort_none || kind == sort_never) return false;
  return compare_section(kind, a, a->align_log2, b, b->align_log2) < 0;
}

void map_callback(section_spec_stmt* spec, section_pattern* p, ozmo_section* section, section_flag_info* flags,
                  input_file_stmt*, void* data) {
  auto* d = (map_data*)data;
  if (stays_unique(section, d->os)) return;
  int kind = p ? p->sorted : sort_none;
  if (d->tree) {
    // Equal sections keep their order of arrival.
    auto& v = *d->tree;
    size_t at = v.size();
    if (kind != sort_none && kind != sort_never)
      while (at > 0 && compare_section(kind, section, section->align_log2, v[at - 1].first,
                                       v[at - 1].first->align_log2) < 0)
        --at;
    v.insert(v.begin() + at, {section, nullptr});
    return;
  }
  if (spec->filenames_sorted || (kind != sort_none && kind != sort_never)) {
    stmt_header** link = &spec->children.first;
    for (; *link; link = &(*link)->next) {
      if ((*link)->kind != stmt_input_section) continue;
      if (precedes(spec, kind, section, ((input_section_stmt*)*link)->section)) break;
    }
    stmt_list tmp;
    init_list(&tmp);
    add_input_section(&tmp, section, flags, d->os);
    if (!tmp.first) return;
    if (tmp.first->next) JEX_FAIL();
    tmp.first->next = *link;
    if (!*link) spec->children.tail = &tmp.first->next;
    *link = tmp.first;
    return;
  }
  add_input_section(&spec->children, section, flags, d->os);
}

void map_section_spec(section_spec_stmt* spec, out_section_stmt* os, Unplaced_sections* unplaced) {
  map_data d{os, nullptr, nullptr};
  std::vector<std::pair<ozmo_section*, section_flag_info*>> tree;
  if (spec->walk_kind != 0 && spec->slots[0] && spec->slots[0]->sorted == sort_by_name && !spec->filenames_sorted)
    d.tree = &tree;
  walk_spec_in(spec, map_callback, &d, unplaced);
  for (auto& e : tree) add_input_section(&spec->children, e.first, nullptr, os);
}

void create_for_expression(script_expr_node* e) { create_named_sections(e); }

void readonly_callback(section_spec_stmt*, section_pattern*, ozmo_section* section, section_flag_info*,
                       input_file_stmt*, void* data) {
  auto* os = (out_section_stmt*)data;
  if (!(os->bits & os_all_readonly)) return;
  if (!stays_unique(section, os) && !section->output_section && !(section->flags & OZMO_SEC_READONLY))
    os->bits &= ~os_all_readonly;
}

void verify_readonly_inputs(stmt_list* list, out_section_stmt* os, Unplaced_sections* unplaced) {
  for (stmt_header* s = list->first; s && (os->bits & os_all_readonly); s = s->next) {
    switch (s->kind) {
      case stmt_section_spec:
        walk_spec_in((section_spec_stmt*)s, readonly_callback, os, unplaced);
        break;
      case stmt_group:
        verify_readonly_inputs(&((group_stmt*)s)->children, os, unplaced);
        break;
      case stmt_constructors:
        verify_readonly_inputs(&constructor_list, os, unplaced);
        break;
      default:
        break;
    }
  }
}

void ensure_section(out_section_stmt* os, uint32_t flags) {
  if (os && os != abs_output_section && !os->section) create_output_section_for(os, flags);
}

void assign_inputs(stmt_list* list, const char* target, out_section_stmt* os, Unplaced_sections* unplaced) {
  for (stmt_header* s = list->first; s; s = s->next) {
    switch (s->kind) {
      case stmt_output_section: {
        auto* o = (out_section_stmt*)s;
        if (o->constraint == 0) {
          assign_inputs(&o->children, target, o, unplaced);
        } else if (o->constraint == ONLY_IF_RO || o->constraint == ONLY_IF_RW) {
          o->bits |= os_all_readonly;
          verify_readonly_inputs(&o->children, o, unplaced);
          bool ro = (o->bits & os_all_readonly) != 0;
          if (ro != (o->constraint == ONLY_IF_RO))
            o->constraint = -1;
          else
            assign_inputs(&o->children, target, o, unplaced);
        }
        break;
      }
      case stmt_assignment:
        if (os && os != abs_output_section) ensure_section(os, 0);
        create_for_expression(((assign_stmt*)s)->exp);
        break;
      case stmt_address: {
        auto* a = (address_stmt*)s;
        segment_start_rec* seg = (segment_start_rec*)a->segment;
        if (seg && seg->used) break;
        out_section_stmt* o = lookup_section_statement(a->section_name, 0, true);
        o->addr_tree = a->address;
        ensure_section(o, 0);
        break;
      }
      case stmt_section_spec: {
        auto* spec = (section_spec_stmt*)s;
        if (os) map_section_spec(spec, os, unplaced);
        if (!default_common_section)
          for (section_pattern* p = spec->patterns; p; p = p->next)
            if (p->name && strcmp(p->name, "COMMON") == 0) default_common_section = os;
        break;
      }
      case stmt_data: {
        create_for_expression(((data_stmt*)s)->exp);
        if (!os || os == abs_output_section) break;
        uint32_t f = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS;
        if (os->sectype == section_type_noalloc)
          f = OZMO_SEC_HAS_CONTENTS;
        else if (os->sectype == section_type_noload)
          f = ozmo_get_flavour(output_file_handle) == ozmo_target_elf_flavour
                  ? OZMO_SEC_NEVER_LOAD | OZMO_SEC_ALLOC
                  : OZMO_SEC_NEVER_LOAD | OZMO_SEC_HAS_CONTENTS;
        if (!os->section)
          create_output_section_for(os, f);
        else
          os->section->flags |= f;
        break;
      }
      case stmt_group:
        assign_inputs(&((group_stmt*)s)->children, target, os, unplaced);
        break;
      case stmt_constructors:
        assign_inputs(&constructor_list, target, os, unplaced);
        break;
      case stmt_target:
        target = ((target_stmt*)s)->target;
        break;
      case stmt_input_file:
      case stmt_fill:
      case stmt_object_symbols:
      case stmt_reloc:
      case stmt_padding:
        if (os && os != abs_output_section) ensure_section(os, 0);
        break;
      case stmt_input_section:
      case stmt_output_file:
      case stmt_insert:
        break;
      default:
        JEX_FAIL();
    }
  }
}

}  // namespace

void assign_inputs_to_outputs(stmt_list* list, const char* target, out_section_stmt* os) {
  Unplaced_sections unplaced;
  assign_inputs(list, target, os, &unplaced);
}

// Per name, the unplaced sections of the name in order; per section, its
// place in its name's list.
struct unplaced_inputs::name_index {
  std::unordered_map<std::string_view, std::vector<ozmo_section*>> lists;
  std::unordered_map<const ozmo_section*, std::pair<const std::vector<ozmo_section*>*, size_t>> at;
};

bool unplaced_inputs::later_of_name(const ozmo_section* s, std::span<ozmo_section* const>* later) const {
  if (made != input_sections_made()) return false;
  if (!by_name) {
    by_name = std::make_shared<name_index>();
    for (ozmo_section* u : sections) by_name->lists[u->name].push_back(u);
    by_name->at.reserve(sections.size());
    for (auto& [name, list] : by_name->lists)
      for (size_t i = 0; i < list.size(); ++i) by_name->at[list[i]] = {&list, i};
  }
  auto it = by_name->at.find(s);
  if (it == by_name->at.end()) return false;
  const std::vector<ozmo_section*>& list = *it->second.first;
  *later = std::span<ozmo_section* const>(list).subspan(it->second.second + 1);
  return true;
}

static unplaced_inputs assign_all_inputs() {
  Unplaced_sections unplaced;
  assign_inputs(&top_list, nullptr, nullptr, &unplaced);
  return unplaced.collect();
}

// ----------------------------------------------------------- KEEP

static void keep_callback(section_spec_stmt*, section_pattern*, ozmo_section* section, section_flag_info*,
                          input_file_stmt*, void*) {
  section->flags |= OZMO_SEC_KEEP;
}

void mark_kept_sections(stmt_list* list) {
  for (stmt_header* s = list->first; s; s = s->next) {
    switch (s->kind) {
      case stmt_output_section:
        if (((out_section_stmt*)s)->constraint != -1) mark_kept_sections(&((out_section_stmt*)s)->children);
        break;
      case stmt_section_spec:
        if (((section_spec_stmt*)s)->keep_sections) walk_spec((section_spec_stmt*)s, keep_callback, nullptr);
        break;
      case stmt_group:
        mark_kept_sections(&((group_stmt*)s)->children);
        break;
      case stmt_constructors:
        mark_kept_sections(&constructor_list);
        break;
      default:
        break;
    }
  }
}

void apply_sort_section(stmt_list* list, int setting) {
  if (setting != 1 && setting != 2) JEX_FAIL();
  for (stmt_header* s = list->first; s; s = s->next) {
    switch (s->kind) {
      case stmt_output_section: {
        auto* os = (out_section_stmt*)s;
        if (strcmp(os->name, ".init") == 0 || strcmp(os->name, ".fini") == 0) break;
        apply_sort_section(&os->children, setting);
        break;
      }
      case stmt_section_spec:
        for (section_pattern* p = ((section_spec_stmt*)s)->patterns; p; p = p->next) {
          if (p->sorted == sort_none)
            p->sorted = setting == 1 ? sort_by_name : sort_by_alignment;
          else if (p->sorted == sort_by_name && setting == 2)
            p->sorted = sort_by_name_alignment;
          else if (p->sorted == sort_by_alignment && setting == 1)
            p->sorted = sort_by_alignment_name;
        }
        break;
      case stmt_group:
        apply_sort_section(&((group_stmt*)s)->children, setting);
        break;
      default:
        break;
    }
  }
}

// --------------------------------------------------------- orphans

// Relinks sec in the output file's section list after point (at the head
// when point is none).  The indexes are numbered again once, before sizing
// (renumber_output_sections): doing it per move made placing N orphans
// quadratic.
void move_section_after(ozmo* out, ozmo_section* point, ozmo_section* sec) {
  if (point == sec) return;
  if (sec->prev)
    sec->prev->next = sec->next;
  else
    out->sections = sec->next;
  if (sec->next)
    sec->next->prev = sec->prev;
  else
    out->section_last = sec->prev;
  ozmo_section* next = point ? point->next : out->sections;
  sec->prev = point;
  sec->next = next;
  if (point)
    point->next = sec;
  else
    out->sections = sec;
  if (next)
    next->prev = sec;
  else
    out->section_last = sec;
}

void renumber_output_sections() {
  if (!output_file_handle) return;
  unsigned i = 0;
  for (ozmo_section* s = output_file_handle->sections; s; s = s->next) s->index = i++;
}

out_section_stmt* best_statement_for_flags(ozmo_section* section, uint32_t sflags, out_section_stmt** exact,
                                           orphan_type_match match) {
  out_section_stmt* first = (out_section_stmt*)output_sections.first;
  if (!first) return nullptr;
  auto flags_of = [&](out_section_stmt* os, bool* skip) -> uint32_t {
    *skip = false;
    if (os->section) {
      if (match && !match(output_file_handle, os->section, section->owner, section)) *skip = true;
      return os->section->flags;
    }
    return os->flags;
  };
  out_section_stmt* found = nullptr;
  for (out_section_stmt* os = first->next_os; os; os = os->next_os) {
    bool skip;
    uint32_t d = flags_of(os, &skip) ^ sflags;
    if (!skip && !(d & 0x40051b)) found = os;
  }
  if (found) {
    if (exact) *exact = found;
    return found;
  }
  const uint32_t A = OZMO_SEC_ALLOC, C = OZMO_SEC_CODE, R = OZMO_SEC_READONLY, T = OZMO_SEC_THREAD_LOCAL,
                 S = OZMO_SEC_SMALL_DATA, H = OZMO_SEC_HAS_CONTENTS;
  int rule;
  if ((sflags & (A | C)) == (A | C))
    rule = 1;
  else if ((sflags & (A | R)) == (A | R))
    rule = 2;
  else if ((sflags & (A | T)) == (A | T))
    rule = 3;
  else if ((sflags & (A | S)) == (A | S))
    rule = 4;
  else if ((sflags & (A | H)) == (A | H))
    rule = 5;
  else if (sflags & A)
    rule = 6;
  else
    rule = 7;
  if (rule == 3) {
    uint32_t f = sflags | OZMO_SEC_LOAD | H;
    bool seen = false;
    for (out_section_stmt* os = first->next_os; os; os = os->next_os) {
      uint32_t of = os->section ? os->section->flags : os->flags;
      bool agrees = ((of ^ f) & (T | A)) == 0;
      if (agrees) {
        if ((f & OZMO_SEC_LOAD) && !(of & OZMO_SEC_LOAD)) break;
        found = os;
        seen = true;
      } else if (seen) {
        break;
      } else if (!((of ^ f) & 0x103)) {
        found = os;
      }
    }
    return found;
  }
  for (out_section_stmt* os = first->next_os; os; os = os->next_os) {
    bool skip;
    uint32_t of = flags_of(os, &skip);
    if (skip && rule != 7) continue;
    uint32_t d = of ^ sflags;
    bool ok = false;
    switch (rule) {
      case 1: ok = !(d & 0x400513); break;
      case 2: ok = !(d & 0x40010b) || (!(d & 0x10b) && !(of & S)); break;
      case 4: ok = !(d & 0x503) || ((of & S) && !(sflags & H)); break;
      case 5: ok = !(d & 0x400503); break;
      case 6: ok = !(d & A); break;
      case 7: ok = !skip && !(d & OZMO_SEC_DEBUGGING); break;
    }
    if (ok) found = os;
  }
  if (rule == 7) return found;
  if (!found && match) return best_statement_for_flags(section, sflags, nullptr, nullptr);
  return found;
}

stmt_header** insertion_point_after(out_section_stmt* after) {
  stmt_header** pending = nullptr;
  bool abs_exception = after == abs_output_section;
  stmt_header** link = &after->header.next;
  stmt_header** last = link;
  for (stmt_header* s = *link; s; link = &s->next, s = *link) {
    switch (s->kind) {
      case stmt_input_file:
      case stmt_address:
      case stmt_target:
      case stmt_output_file:
      case stmt_group:
      case stmt_insert:
        break;
      case stmt_assignment: {
        script_expr_node* e = ((assign_stmt*)s)->exp;
        bool to_dot = e->kind == expr_assign && strcmp(e->assign.dst, ".") == 0;
        if (!pending && to_dot) {
          if (!abs_exception) pending = link;
        }
        abs_exception = false;
        break;
      }
      case stmt_output_section: {
        auto* os = (out_section_stmt*)s;
        if (pending) {
          if (os->section && (os->bits & os_has_input) && !(os->section->flags & OZMO_SEC_ALLOC)) return link;
          return pending;
        }
        return link;
      }
      default:
        pending = nullptr;
        break;
    }
    last = &s->next;
  }
  return last;
}

out_section_stmt* insert_orphan_section(ozmo_section* section, const char* name, int constraint,
                                        out_section_stmt* after, orphan_place* place, script_expr_node* address,
                                        stmt_list* children) {
  stmt_list block;
  if (after) {
    init_list(&block);
    push_stat_ptr(&block);
  }
  if (link_is_relocatable() || !(section->flags & (OZMO_SEC_ALLOC | OZMO_SEC_LOAD))) address = make_zero_address_node();
  // A statement named like its input section shares the section's name.
  out_section_stmt* os = open_output_section(name, address, section_type_normal, nullptr, nullptr, nullptr,
                                             constraint, 0, name != section->name);
  add_input_section(children ? children : &os->children, section, nullptr, os);
  if (after && (section->flags & (OZMO_SEC_ALLOC | OZMO_SEC_LOAD)))
    close_output_section(nullptr, after->region ? after->region->name : default_region_name, script_of(after).phdrs,
                         script_of(after).lma_region ? script_of(after).lma_region->name : nullptr);
  else
    close_output_section(nullptr, default_region_name, nullptr, nullptr);
  if (!after) return os;
  pop_stat_ptr();

  ozmo* out = output_file_handle;
  if (os->section && place) {
    if (!place->section) {
      if (after == (out_section_stmt*)output_sections.first) {
        place->section = nullptr;
      } else if (after->section && after->section != os->section) {
        place->section = after->section;
      } else {
        out_section_stmt* p = after;
        while (p && !(p->constraint >= 0 && p->section && p->section != ozmo_abs_section_ptr)) p = p->prev_os;
        place->section = p && p->section != os->section ? p->section : nullptr;
      }
      place->section_known = true;
    }
    ozmo_section* sec = os->section;
    ozmo_section* point = place->section;
    bool follows = point ? point->next == sec : out->sections == sec;
    if (!follows) move_section_after(out, point, sec);
    place->section = sec;
  }
  if (block.first && place) {
    if (!place->stmt) {
      place->stmt = insertion_point_after(after);
      place->os_tail = &after->next_os;
    }
    stmt_header** at = place->stmt;
    *block.tail = *at;
    if (!*at && current_list->tail == at) current_list->tail = block.tail;
    *at = block.first;
    place->stmt = block.tail;
    // The new statement was appended at the end of output_sections.
    out_section_stmt* prev = os->prev_os;
    if (prev) {
      prev->next_os = nullptr;
      output_sections.tail = (stmt_header**)&prev->next_os;
    }
    out_section_stmt** chain = place->os_tail;
    out_section_stmt* next = *chain;
    if (next == os) next = nullptr;
    auto* owner = (out_section_stmt*)((char*)chain - offsetof(out_section_stmt, next_os));
    os->prev_os = owner;
    os->next_os = next;
    *chain = os;
    if (next)
      next->prev_os = os;
    else
      output_sections.tail = (stmt_header**)&os->next_os;
    place->os_tail = &os->next_os;
  }
  return os;
}

// ------------------------------------------ entry points of the pipeline

// --sort-section refreshes the section patterns first (applying it twice
// changes nothing).
unplaced_inputs map_input_to_output_sections() {
  if (sort_section_setting) apply_sort_section(&top_list, sort_section_setting);
  return assign_all_inputs();
}
void mark_kept_sections() { mark_kept_sections(&top_list); }
bool stays_unique(ozmo_section* section) { return stays_unique(section, nullptr); }
void add_input_section(ozmo_section* section, out_section_stmt* os, stmt_list* list) {
  add_input_section(list ? list : &os->children, section, nullptr, os);
}
