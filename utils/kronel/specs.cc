// Symbol specifications: "file:function", "file:line", "function", "line"
// or "file", and arcs "left/right"; the twelve tables of matching symbols
// they make, and the membership tests the reports use.
#include <cctype>
#include <cstring>

#include "kronel.h"
#include "support/alloc.h"

namespace kronel {

namespace {

// Indexed by Spec_table value, so the order here has to follow that enum.
const char* const table_names[spec_table_count] = {
    "INCL_GRAPH", "EXCL_GRAPH", "INCL_ARCS", "EXCL_ARCS", "INCL_FLAT", "EXCL_FLAT",
    "INCL_TIME",  "EXCL_TIME",  "INCL_ANNO", "EXCL_ANNO", "INCL_EXEC", "EXCL_EXEC",
};

// A null file in a pattern means any file, so an unknown name gets the placeholder record instead;
// otherwise a misspelt file would match everywhere.
Source_record* known_file(Kronel& k, const char* name) {
  Source_record* s = source_by_base_name(k, name);
  return s ? s : &k.non_existent_file;
}

// Splits at the last colon: foo.c:12 gives file and line, foo.c:main file and function, foo.c:
// just the file, and :main the function in any file. Without a colon, a dot means a file, a
// leading digit a line, anything else a function. An empty side leaves all fields unset and
// matches every symbol. The name points into text, so that buffer must outlive the pattern.
void parse_side(Kronel& k, char* text, Profile_symbol* pattern) {
  *pattern = Profile_symbol();
  char* colon = strrchr(text, ':');
  if (colon) {
    *colon = 0;
    if (*text) pattern->file = known_file(k, text);
    const char* after = colon + 1;
    if (!*after) return;
    if (isdigit(static_cast<unsigned char>(*after)))
      pattern->line = atoi(after);
    else
      pattern->name = after;
    return;
  }
  if (!*text) return;
  if (strchr(text, '.'))
    pattern->file = known_file(k, text);
  else if (isdigit(static_cast<unsigned char>(*text)))
    pattern->line = atoi(text);
  else
    pattern->name = text;
}

void print_pattern(const Profile_symbol& p) {
  printf("%s:", p.file ? p.file->name : "*");
  if (p.name)
    printf("%s", p.name);
  else if (p.line)
    printf("%d", p.line);
  else
    printf("*");
}

// Unset fields of the pattern act as wildcards.
bool matches(const Kronel& k, const Profile_symbol& pattern, const Profile_symbol& sym) {
  if (pattern.file && pattern.file != sym.file) return false;
  if (pattern.line && pattern.line != sym.line) return false;
  if (pattern.name) {
    const char* name = sym.name ? sym.name : "";
    char lead = k.image ? k.image->target_vec->symbol_leading_char : 0;
    // Skips the one character the object format puts before names, so main finds _main where that
    // character is an underscore.
    if (lead && *name == lead) ++name;
    if (strcmp(pattern.name, name) != 0) return false;
  }
  return true;
}

// One side's step at one main-table symbol; `fill` is false in the counting pass.
void match_side(Kronel& k, Spec_side& side, Profile_symbol_table& table, Profile_symbol* sym, bool fill) {
  if (!matches(k, side.pattern, *sym)) return;
  // Neighbouring matches share one entry: hits at symbols 3, 4, 5 and 9 make two. Both passes use
  // the same test, so the counting pass gives exactly the room the filling pass needs.
  bool continues = side.last_match && side.last_match + 1 == sym;
  if (!fill) {
    if (!continues) ++table.len;
  } else {
    if (!continues) {
      Profile_symbol* copy = table.limit++;
      *copy = *sym;
      // In these copies next strings together one side's entries, which sym_id_parse walks to make
      // the arcs.
      copy->next = side.runs;
      side.runs = copy;
      side.run = copy;
    }
    // Stretches the entry's range to the end of the latest symbol in the run.
    side.run->end_addr = sym->end_addr;
  }
  side.last_match = sym;
}

Profile_symbol_table& table_of(Kronel& k, int index) { return k.spec_tables[index]; }

}  // namespace

// Adds to the front, so k.specs runs in reverse order of registration. The text is copied but not
// examined until sym_id_parse.
void register_spec(Kronel& k, const char* text, Spec_table table) {
  Symbol_spec* s = new Symbol_spec;
  s->text = xstrdup(text);
  s->table = table;
  s->next = k.specs;
  k.specs = s;
}

// Turns the recorded specifications into tables: parse each text, count the matches, allocate and
// fill, make the arcs, then finalize. It needs a complete k.symtab and is a single step, not one
// to repeat.
void sym_id_parse(Kronel& k) {
  for (Symbol_spec* s = k.specs; s; s = s->next) {
    // This copy is cut up in place and kept, because the patterns' names point into it; s->text
    // stays whole for the trace.
    char* text = xstrdup(s->text);
    char* slash = strchr(text, '/');
    if (slash) {
      *slash = 0;
      s->has_right = true;
      parse_side(k, slash + 1, &s->right.pattern);
    }
    parse_side(k, text, &s->left.pattern);
    if (k.trace_mask & trace_specs) {
      printf("[parse_id] %s -> ", s->text);
      print_pattern(s->left.pattern);
      if (s->has_right) {
        printf("/");
        print_pattern(s->right.pattern);
      }
      printf("\n");
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    bool fill = pass == 1;
    if (fill) {
      for (int t = 0; t <= RIGHT_HAND; ++t) {
        Profile_symbol_table& table = table_of(k, t);
        if (table.len) table.base = new Profile_symbol[table.len];
        // From here limit is the position of the next free entry, which match_side advances.
        table.limit = table.base;
        table.len = 0;
      }
      // Cleared so that the run test does not carry over the last match of the counting pass.
      for (Symbol_spec* s = k.specs; s; s = s->next) s->left.last_match = s->right.last_match = nullptr;
    }
    for (Profile_symbol* sym = k.symtab.base; sym < k.symtab.limit; ++sym) {
      for (Symbol_spec* s = k.specs; s; s = s->next) {
        match_side(k, s->left, table_of(k, s->table), sym, fill);
        // Right sides of all specifications share one table, while left sides go to the table each
        // was registered for.
        if (s->has_right) match_side(k, s->right, table_of(k, RIGHT_HAND), sym, fill);
      }
    }
  }
  for (int t = 0; t <= RIGHT_HAND; ++t) {
    Profile_symbol_table& table = table_of(k, t);
    table.len = static_cast<unsigned>(table.limit - table.base);
  }
  for (Symbol_spec* s = k.specs; s; s = s->next) {
    if (!s->has_right) continue;
    // Pairs each left run with each right run, so two on the left and three on the right make six
    // arcs.
    for (Profile_symbol* left = s->left.runs; left; left = left->next)
      for (Profile_symbol* right = s->right.runs; right; right = right->next) {
        // These arcs only say which arcs count: they stay out of the call graph.
        arc_add(k, left, right, 0, false);
        if (k.trace_mask & trace_specs)
          printf("[sym_id_parse]: arc %s:%s(%lx-%lx) -> %s:%s(%lx-%lx) to %s\n",
                 left->file ? left->file->name : "*", left->name ? left->name : "*",
                 static_cast<unsigned long>(left->addr), static_cast<unsigned long>(left->end_addr),
                 right->file ? right->file->name : "*", right->name ? right->name : "*",
                 static_cast<unsigned long>(right->addr), static_cast<unsigned long>(right->end_addr),
                 table_names[s->table]);
      }
  }
  for (int t = 0; t < spec_table_count; ++t) {
    if (k.trace_mask & trace_specs) printf("[sym_id_parse] syms[%s]:\n", table_names[t]);
    symtab_finalize(k, table_of(k, t));
  }
}

// A hit in the inclusion table wins even over an exclusion of the same symbol. Exclusions matter
// only while the inclusion table is empty: once foo is included, bar is out without being
// excluded.
bool sym_in_pair(const Kronel& k, address addr, Spec_table incl, Spec_table excl) {
  const Profile_symbol_table& in = k.spec_tables[incl];
  if (sym_lookup(k, in, addr)) return true;
  return in.len == 0 && !sym_lookup(k, k.spec_tables[excl], addr);
}

// Searches the arcs that sym_id_parse made. The parent need only start within an entry's range,
// but the child must lie wholly inside the arc's child, which may span a run of several symbols.
// An empty table gives false.
bool arc_in_table(const Kronel& k, Spec_table table, const Profile_symbol* parent, const Profile_symbol* child) {
  const Profile_symbol_table& t = k.spec_tables[table];
  for (const Profile_symbol* e = t.base; e < t.limit; ++e) {
    if (parent->addr < e->addr || parent->addr > e->end_addr) continue;
    for (Call_arc* a = e->children; a; a = a->next_child)
      if (child->addr >= a->child->addr && child->end_addr <= a->child->end_addr) return true;
  }
  return false;
}

}  // namespace kronel
