// Suggested orders for the linker: functions (-r) and object files (-R,
// with a file mapping file), from the call graph's arcs and counts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kronel.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace kronel {

// Reads lines of an object name, a colon and text ending in a function name. It goes through the
// file twice, first to count entries and then, after rewinding, to store them in a vector of the
// right size. The entries keep heap copies of both names and end up sorted by function name.
void read_file_mapping(Kronel& k, const char* filename) {
  FILE* f = fopen(filename, "r");
  if (!f) fail(k, _("%s: could not open %s.\n"), k.program, filename);
  char object[1024], rest[1024];
  auto parse = [&](bool keep) {
    for (;;) {
      int c = fgetc(f);
      if (c == EOF) return;
      // Peeking at one character tells a normal end of file from a malformed line, which is fatal.
      ungetc(c, f);
      // The limit of 1023 leaves room for the terminating null in the 1024-byte buffer. A line
      // that starts with a colon matches nothing and so fails.
      if (fscanf(f, "%1023[^\n:]", object) != 1) fail(k, _("%s: unable to parse mapping file %s.\n"), k.program, filename);
      if (strncmp(object, "No symbols in ", 14) == 0) {
        // The rest of such a line and the white space after it are skipped.
        int d;
        while ((d = fgetc(f)) != EOF && d != '\n') {
        }
        if (fscanf(f, " ") < 0) return;
        continue;
      }
      // The newline at the end of the format swallows all white space that follows, so blank lines
      // between entries do no harm.
      if (fgetc(f) != ':' || fscanf(f, "%1023[^\n]\n", rest) != 1)
        fail(k, _("%s: unable to parse mapping file %s.\n"), k.program, filename);
      if (!keep) {
        k.mappings.emplace_back();
        continue;
      }
      const char* blank = strrchr(rest, ' ');
      const char* tab = strrchr(rest, '\t');
      // The function name is what follows the last blank or tab, whichever is later: "0010 T main"
      // gives main. With neither, the whole rest is the name.
      if (tab && (!blank || tab > blank)) blank = tab;
      File_mapping_entry e;
      e.file_name = xstrdup(object);
      e.function_name = xstrdup(blank ? blank + 1 : rest);
      k.mappings.push_back(e);
    }
  };
  parse(false);
  size_t count = k.mappings.size();
  k.mappings.clear();
  k.mappings.reserve(count);
  rewind(f);
  parse(true);
  // Has to be done before the sort, while entries of one object file still stand together as they
  // did in the mapping file.
  for (size_t i = 0; i < k.mappings.size(); ++i)
    k.mappings[i].first_of_file = i == 0 || filename_cmp(k.mappings[i].file_name, k.mappings[i - 1].file_name) != 0;
  std::stable_sort(k.mappings.begin(), k.mappings.end(), [](const File_mapping_entry& a, const File_mapping_entry& b) {
    return strcmp(a.function_name, b.function_name) < 0;
  });
  fclose(f);
}

namespace {

// Chains are lists linked both ways with at least two members, so a symbol without either link is
// in none.
bool in_chain(const Profile_symbol* s) { return s->next || s->prev; }

Profile_symbol* chain_first(Profile_symbol* s) {
  while (s->prev) s = s->prev;
  return s;
}

Profile_symbol* chain_last(Profile_symbol* s) {
  while (s->next) s = s->next;
  return s;
}

// Members before and after s in its chain.
void chain_position(Profile_symbol* s, int* before, int* after) {
  *before = *after = 0;
  for (Profile_symbol* p = s->prev; p; p = p->prev) ++*before;
  for (Profile_symbol* p = s->next; p; p = p->next) ++*after;
}

// Links the ends of arcs into chains, taking arcs in the given order, then prints the chains and
// marks their symbols placed. A placed arc is not used for linking, and a placed symbol is out of
// play. Arcs that cannot be used go to deferred, so the caller can try them again.
void placement_pass(const std::vector<Call_arc*>& arcs, bool all_mode, std::vector<Call_arc*>& deferred) {
  uint64_t total = 0;
  if (!all_mode)
    for (Call_arc* a : arcs) total += a->count;
  uint64_t running = 0;
  for (Call_arc* a : arcs) {
    running += a->count;
    if (a->placed) continue;
    Profile_symbol* parent = a->parent;
    Profile_symbol* child = a->child;
    // Without all_mode, arcs past 99% of the total count are put off: counts of 90, 8 and 2 reach
    // 0.90, 0.98 and 1.00, so the third is deferred. A total of 0 turns the limit off and avoids
    // dividing by it.
    if ((!all_mode && total && static_cast<double>(running) / total > 0.99) || child->placed || parent->placed) {
      deferred.push_back(a);
      continue;
    }
    if (!in_chain(parent)) {
      // Linking a symbol to itself would make a loop that the chain walks never leave.
      if (parent == child) {
        deferred.push_back(a);
        continue;
      }
      Profile_symbol* anchor;
      if (!in_chain(child)) {
        anchor = child;
      } else {
        int before, after;
        chain_position(child, &before, &after);
        // The parent joins the nearer end, to stay close to its child. With the chain A B C D and
        // the child B, one member is before and two are after, so the parent goes in front of A.
        anchor = before <= after ? chain_first(child) : chain_last(child);
      }
      if (!anchor->prev) {
        parent->next = anchor;
        anchor->prev = parent;
      } else {
        anchor->next = parent;
        parent->prev = anchor;
      }
    } else if (!in_chain(child)) {
      int before, after;
      chain_position(parent, &before, &after);
      // The mirror case, except that a tie goes to the tail. A chain has at least two members, so
      // a next link on the anchor shows that it is the head.
      Profile_symbol* anchor = before < after ? chain_first(parent) : chain_last(parent);
      if (anchor->next) {
        child->next = anchor;
        anchor->prev = child;
      } else {
        anchor->next = child;
        child->prev = anchor;
      }
    } else {
      // Both ends are already chained, perhaps in the same chain, where a further link could close
      // a loop. Chains are not merged.
      deferred.push_back(a);
      continue;
    }
    a->placed = 1;
  }
  for (Call_arc* a : arcs) {
    if (a->parent->placed || a->child->placed || !in_chain(a->parent)) continue;
    // Marking the members placed keeps other arcs of this chain from printing it again.
    for (Profile_symbol* s = chain_first(a->parent); s; s = s->next) {
      printf("%s\n", s->name);
      s->placed = true;
    }
  }
  if (all_mode)
    for (Call_arc* a : arcs) {
      // Catches symbols that got into no chain, such as one that only calls itself. Only the
      // parent is printed.
      if (a->parent->placed || a->child->placed) continue;
      printf("%s\n", a->parent->name);
      a->parent->placed = true;
    }
}

bool by_count_descending(const Call_arc* a, const Call_arc* b) { return a->count > b->count; }

}  // namespace

void print_function_ordering(Kronel& k) {
  std::vector<Profile_symbol*> used, unused;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    if (s->calls) {
      // placement_pass uses these links for its chains, so old values must go.
      s->next = s->prev = nullptr;
      s->uses = 0;
      s->placed = false;
      used.push_back(s);
    } else {
      // Counts as placed from the start, which keeps it out of the chains; its name is printed at
      // the very end.
      s->placed = true;
      unused.push_back(s);
    }
  }
  std::vector<Call_arc*>& arcs = k.arcs;
  // Sorts k.arcs itself, so the new order remains after this function.
  std::stable_sort(arcs.begin(), arcs.end(), by_count_descending);
  uint64_t total = 0;
  for (Call_arc* a : arcs) {
    a->placed = 0;
    total += a->count;
  }
  uint64_t running = 0;
  for (Call_arc* a : arcs) {
    running += a->count;
    // uses counts arcs into a function, not calls, and only among the heaviest arcs. With counts
    // 80, 15 and 5 the second arc already reaches 0.95, so only the first is counted.
    if (total && static_cast<double>(running) / total > 0.9) break;
    a->child->uses++;
  }
  std::vector<Profile_symbol*> working = used;
  std::stable_sort(working.begin(), working.end(),
                   [](const Profile_symbol* a, const Profile_symbol* b) { return a->uses > b->uses; });
  // Whole-number division: fewer than 80 used functions give 0 and nothing is picked, while 200
  // allow two.
  size_t limit = used.size() / 80;
  std::vector<Profile_symbol*> picked;
  std::vector<Call_arc*> picked_arcs;
  for (size_t i = 0; i < working.size() && i < limit; ++i) {
    Profile_symbol* f = working[i];
    if (f->uses == 5) break;
    for (Call_arc* a = f->children; a; a = a->next_child) {
      a->placed = 1;
      if (a->parent != a->child) picked_arcs.push_back(a);
    }
    for (Call_arc* a = f->parents; a; a = a->next_parent) {
      a->placed = 1;
      if (a->parent != a->child) picked_arcs.push_back(a);
    }
    f->placed = true;
    picked.push_back(f);
  }
  std::vector<Call_arc*> heavy;
  for (Call_arc* a : picked_arcs) {
    // An arc between two picked functions was collected from both ends. Clearing the flags makes
    // its second copy fail this test, so it enters heavy once.
    if (a->parent->placed && a->child->placed) {
      heavy.push_back(a);
      a->parent->placed = false;
      a->child->placed = false;
    }
  }
  for (Profile_symbol* f : picked)
    if (f->placed) printf("%s\n", f->name);
  std::stable_sort(heavy.begin(), heavy.end(), by_count_descending);
  std::vector<Call_arc*> deferred;
  placement_pass(heavy, true, deferred);
  placement_pass(arcs, false, deferred);
  std::vector<Call_arc*> dropped;
  // Retries what the two passes above put off, now without the 99% limit. Arcs dropped here are
  // discarded, and used symbols still unprinted follow below.
  placement_pass(deferred, true, dropped);
  for (Profile_symbol* s : used)
    if (!s->placed) printf("%s\n", s->name);
  for (Profile_symbol* s : unused) printf("%s\n", s->name);
}

void print_file_ordering(Kronel& k) {
  // An arc with an unmapped end is marked as placed so that placement_pass does not link it.
  for (Call_arc* a : k.arcs)
    if (!a->parent->mapped || !a->child->mapped) a->placed = 1;
  std::vector<Call_arc*> dropped;
  placement_pass(k.arcs, false, dropped);
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
    if (s->mapped && !s->placed) printf("%s\n", s->name);
  // Sorts a copy, which leaves k.mappings in its order by function name.
  std::vector<File_mapping_entry> by_file = k.mappings;
  std::stable_sort(by_file.begin(), by_file.end(), [](const File_mapping_entry& a, const File_mapping_entry& b) {
    return filename_cmp(a.file_name, b.file_name) < 0;
  });
  for (size_t i = 0; i < by_file.size(); ++i) {
    // Equal names are neighbours after the sort, so comparing with the previous entry handles each
    // file once. Files without a mapped symbol of that name come last.
    if (i > 0 && filename_cmp(by_file[i].file_name, by_file[i - 1].file_name) == 0) continue;
    bool has_symbol = false;
    for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit && !has_symbol; ++s)
      has_symbol = s->mapped && filename_cmp(s->name, by_file[i].file_name) == 0;
    if (!has_symbol) printf("%s\n", by_file[i].file_name);
  }
}

}  // namespace kronel
