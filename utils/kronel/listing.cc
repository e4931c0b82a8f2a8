// The call-graph listing, its index by function name, and the rules for
// printing a symbol's name that the flat profile shares.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kronel.h"

namespace kronel {

namespace {

// Prints the call graph entry by entry and then an index in three columns. For an ordinary symbol
// the callers come first, then its own line, then its callees; a nameless cycle record gets a line
// for the whole cycle and its members instead. Arc lists and cycle chains are put in printing
// order in place, just before they are printed, so later walks see the new order. Times are held
// in ticks and divided by the profiling rate on output, and the propagated figures, cycle heads,
// indexes and print flags must be set beforehand. The name printers are shared with the flat
// profile, and the index uses the length they return to line up its columns.
const char* file_label(const Kronel& k, const Source_record* file) {
  if (k.print_path) return file->name;
  const char* slash = strrchr(file->name, '/');
  return slash ? slash + 1 : file->name;
}

}  // namespace

// Returns the number of bytes printed for the name and its source suffix, which print_index uses
// for padding. A symbol without a name prints nothing and gives 0.
int print_name_only(Kronel& k, const Profile_symbol* sym) {
  if (!sym->name) return 0;
  const char* name = sym->name;
  char* demangled = nullptr;
  if (!k.traditional && k.demangle) {
    // A null result leaves the raw name in use. Otherwise the buffer belongs to this function, and
    // since name then points into it, it can be freed only after the length is taken.
    demangled = ozmo_demangle(k.image, name, 3);
    if (demangled) name = demangled;
  }
  printf("%s", name);
  int size = static_cast<int>(strlen(name));
  free(demangled);
  if ((k.line_granularity || k.inline_file_names) && sym->file) {
    char buf[1100];
    if (k.line_granularity)
      snprintf(buf, sizeof buf, " (%s:%d @ %lx)", file_label(k, sym->file), sym->line,
               static_cast<unsigned long>(sym->addr));
    else
      snprintf(buf, sizeof buf, " (%s:%d)", file_label(k, sym->file), sym->line);
    printf("%s", buf);
    // The length is taken from the buffer, not from snprintf's result, so it matches the printed
    // text even when a long path was cut.
    size += static_cast<int>(strlen(buf));
  }
  // Trace text is left out of the returned size, so with these bits set the index columns shift.
  if (k.trace_mask & trace_dfn) printf("{%d} ", sym->top_order);
  if (k.trace_mask & trace_propagate) printf("%4.0f%% ", 100.0 * sym->fraction);
  return size;
}

// Square brackets mark a symbol whose print_flag is set, parentheses one whose flag is clear, as
// in [12] and (12). An index of 0 adds nothing.
void print_name(Kronel& k, const Profile_symbol* sym) {
  print_name_only(k, sym);
  if (sym->cycle_num) printf(" <cycle %d>", sym->cycle_num);
  if (sym->index) {
    if (sym->print_flag)
      printf(" [%d]", sym->index);
    else
      printf(" (%d)", sym->index);
  }
}

// The notice that ends the explanations.
void print_closing_notice() {
  fputs(_("Copyright (C) the velmor developers.\n\n"
          "Copying and distribution of this file, with or without modification,\n"
          "are permitted in any medium without royalty provided the copyright\n"
          "notice and this notice are preserved.\n"),
        stdout);
}

namespace {

// A negative result ranks left below right. Self-calls rank lowest, then calls inside one cycle by
// count, then the other arcs by total time with the count breaking ties.
int cmp_arc(Kronel& k, const Call_arc* left, const Call_arc* right) {
  if (k.trace_mask & trace_arc_sort) {
    for (const Call_arc* a : {left, right}) {
      printf("[cmp_arc] ");
      print_name(k, a->parent);
      printf(" calls ");
      print_name(k, a->child);
      printf(" %f + %f %lu/%lu\n", a->time, a->child_time, static_cast<unsigned long>(a->count),
             static_cast<unsigned long>(a->child->calls));
    }
    printf("\n");
  }
  // Self-calls are tested first because a self-call of a cycle member would also pass the cycle
  // test below.
  if (left->parent == left->child) return -1;
  if (right->parent == right->child) return 1;
  // Cycle number 0 means no cycle, so without the first condition two ordinary functions would
  // pass as members of the same cycle.
  auto inside = [](const Call_arc* a) { return a->parent->cycle_num != 0 && a->child->cycle_num == a->parent->cycle_num; };
  bool li = inside(left), ri = inside(right);
  if (li) {
    // Comparing twice gives -1, 0 or 1; subtracting the unsigned counts would wrap, for 3 and 5 to
    // a huge positive number.
    if (ri) return (left->count > right->count) - (left->count < right->count);
    return -1;
  }
  if (ri) return 1;
  double lt = left->time + left->child_time, rt = right->time + right->child_time;
  if (lt != rt) return lt < rt ? -1 : 1;
  return (left->count > right->count) - (left->count < right->count);
}

// Re-sorts a parents list ascending or a children list descending, by
// insertion in the old list's order.
void sort_arcs(Kronel& k, Call_arc** head, bool parents) {
  // Returns a reference to the link field, so the same loop can both follow and rewrite either
  // kind of list.
  auto next_of = [parents](Call_arc* a) -> Call_arc*& { return parents ? a->next_parent : a->next_child; };
  Call_arc* old = *head;
  Call_arc* sorted = nullptr;
  while (old) {
    Call_arc* a = old;
    // The old link has to be read before the arc is spliced into the sorted list, which overwrites
    // that same field.
    old = next_of(a);
    // Holding the address of a link instead of an arc lets insertion at the front work like
    // insertion elsewhere.
    Call_arc** at = &sorted;
    while (*at) {
      int c = cmp_arc(k, a, *at);
      // Parents with times 3, 1, 2 become 1, 2, 3, so the heaviest caller ends up next to the
      // function's own line; children run 3, 2, 1 for the same reason. Stopping on equality puts a
      // later arc in front of an equal earlier one.
      if (parents ? c <= 0 : c >= 0) break;
      at = &next_of(*at);
    }
    next_of(a) = *at;
    *at = a;
  }
  *head = sorted;
}

bool has_time(const Profile_symbol* s) { return s->prop_self != 0 || s->prop_child != 0; }

// The rate is in ticks per second: 250 ticks at rate 100 give 2.50.
double seconds(const Kronel& k, double ticks) { return ticks / k.profiling_rate; }

void index_text(char* buf, size_t n, const Profile_symbol* s) { snprintf(buf, n, "[%d]", s->index); }

// Divides by propagated_total, which print_call_graph sets to 1 when nothing was propagated.
double percent(const Kronel& k, const Profile_symbol* s) {
  return 100 * (s->prop_self + s->prop_child) / k.propagated_total;
}

// The function's own line, the one that starts at the left margin with the index. Its times are
// the propagated ones, not the raw sample time of the flat profile.
void print_primary(Kronel& k, Profile_symbol* s) {
  char idx[32];
  index_text(idx, sizeof idx, s);
  printf(k.traditional ? "%-6.6s %5.1f %7.2f %11.2f" : "%-6.6s %5.1f %7.2f %7.2f", idx, percent(k, s),
         seconds(k, s->prop_self), seconds(k, s->prop_child));
  // Four outside calls and two recursive ones print as 4+2. The blank variants have the same
  // widths as the numbers they replace, 8 and 9 characters, so the names stay aligned.
  if (s->calls + s->self_calls != 0) {
    printf(" %7lu", static_cast<unsigned long>(s->calls));
    if (s->self_calls)
      printf("+%-7lu ", static_cast<unsigned long>(s->self_calls));
    else
      printf(" %7.7s ", "");
  } else {
    printf(" %7.7s %7.7s ", "", "");
  }
  print_name(k, s);
  printf("\n");
}

// A cycle record has no name for print_name to show, so its label is built here from the cycle
// number and index.
void print_cycle(Kronel& k, Profile_symbol* cyc) {
  char idx[32];
  index_text(idx, sizeof idx, cyc);
  printf(k.traditional ? "%-6.6s %5.1f %7.2f %11.2f %7lu" : "%-6.6s %5.1f %7.2f %7.2f %7lu", idx, percent(k, cyc),
         seconds(k, cyc->prop_self), seconds(k, cyc->prop_child), static_cast<unsigned long>(cyc->calls));
  if (cyc->self_calls)
    printf("+%-7lu", static_cast<unsigned long>(cyc->self_calls));
  else
    printf(" %7.7s", "");
  printf(_(" <cycle %d as a whole> [%d]\n"), cyc->cycle_num, cyc->index);
}

void print_members(Kronel& k, Profile_symbol* cyc) {
  // Members by time, then by calls, descending; equal ones keep their chain
  // order (what inserting each in front of the first one it exceeds gives).
  std::vector<Profile_symbol*> members;
  for (Profile_symbol* m = cyc->cycle_next; m; m = m->cycle_next) members.push_back(m);
  std::stable_sort(members.begin(), members.end(), [](const Profile_symbol* a, const Profile_symbol* b) {
    double ta = a->prop_self + a->prop_child, tb = b->prop_self + b->prop_child;
    if (ta != tb) return ta > tb;
    // Equal members must compare as false in both directions; stable_sort then leaves them in
    // chain order.
    return a->calls + a->self_calls > b->calls + b->self_calls;
  });
  Profile_symbol* sorted = nullptr;
  // Linking from the last member to the first rebuilds the chain in sorted order and ends it with
  // null. The cycle record itself stays at the head and is not among the members.
  for (size_t i = members.size(); i-- > 0;) {
    members[i]->cycle_next = sorted;
    sorted = members[i];
  }
  cyc->cycle_next = sorted;
  for (Profile_symbol* m = sorted; m; m = m->cycle_next) {
    printf(k.traditional ? "%6.6s %5.5s %7.2f %11.2f %7lu" : "%6.6s %5.5s %7.2f %7.2f %7lu", "", "",
           seconds(k, m->prop_self), seconds(k, m->prop_child), static_cast<unsigned long>(m->calls));
    if (m->self_calls)
      printf("+%-7lu", static_cast<unsigned long>(m->self_calls));
    else
      printf(" %7.7s", "");
    printf("     ");
    print_name(k, m);
    printf("\n");
  }
}

// Used for self-calls and for calls within one cycle, where the time columns stay blank and the
// count has no total after it.
void print_count_only(Kronel& k, const Call_arc* a) {
  printf(k.traditional ? "%6.6s %5.5s %7.7s %11.11s %7lu %7.7s     " : "%6.6s %5.5s %7.7s %7.7s %7lu %7.7s     ", "", "",
         "", "", static_cast<unsigned long>(a->count), "");
}

// The head is the callee's cycle head, so for a callee in a cycle the total covers the cycle as a
// whole. With 3 calls from this caller out of 12, the field reads 3/12.
void print_arc_times(Kronel& k, const Call_arc* a, const Profile_symbol* head) {
  printf(k.traditional ? "%6.6s %5.5s %7.2f %11.2f %7lu/%-7lu     " : "%6.6s %5.5s %7.2f %7.2f %7lu/%-7lu     ", "", "",
         seconds(k, a->time), seconds(k, a->child_time), static_cast<unsigned long>(a->count),
         static_cast<unsigned long>(head->calls));
}

// Sorting may change the head of the list, so it comes before the test and the walk. A function
// without recorded callers gets the spontaneous line.
void print_parents(Kronel& k, Profile_symbol* s) {
  sort_arcs(k, &s->parents, true);
  if (!s->parents) {
    printf(k.traditional ? "%6.6s %5.5s %7.7s %11.11s %7.7s %7.7s     <spontaneous>\n"
                         : "%6.6s %5.5s %7.7s %7.7s %7.7s %7.7s     <spontaneous>\n",
           "", "", "", "", "", "");
    return;
  }
  for (Call_arc* a = s->parents; a; a = a->next_parent) {
    Profile_symbol* p = a->parent;
    // The callee is s for the whole list, so the arcs with times share one denominator, that of
    // s->cycle_head, which must not be null.
    if (p == s || (s->cycle_num != 0 && s->cycle_num == p->cycle_num))
      print_count_only(k, a);
    else
      print_arc_times(k, a, s->cycle_head);
    print_name(k, p);
    printf("\n");
  }
}

void print_children(Kronel& k, Profile_symbol* s) {
  sort_arcs(k, &s->children, false);
  for (Call_arc* a = s->children; a; a = a->next_child) {
    Profile_symbol* c = a->child;
    // Here the callee changes from arc to arc, so the denominator comes from the child's own cycle
    // head and not from that of s.
    if (c == s || (c->cycle_num != 0 && c->cycle_num == s->cycle_num))
      print_count_only(k, a);
    else
      print_arc_times(k, a, c->cycle_head);
    print_name(k, c);
    printf("\n");
  }
}

void print_lines(const char* const* lines, size_t n) {
  // The lines are looked up for translation one by one, so changing a string also changes its
  // lookup key. fputs prints the percent signs in them as they stand.
  for (size_t i = 0; i < n; ++i) fputs(_(lines[i]), stdout);
}

void print_traditional_explanation() {
  static const char* const lines[] = {
      "\n\n\n",
      "call graph profile:\n",
      "          The sum of self and descendents is the major sort\n",
      "          for this listing.\n",
      "\n",
      "          function entries:\n",
      "\n",
      "index     the entry's number in this listing; names elsewhere\n",
      "          carry it in brackets.\n",
      "\n",
      "%time     the share of the program's run time spent in the\n",
      "          function and in what it called.\n",
      "\n",
      "self      the seconds spent in the function's own code.\n",
      "\n",
      "descendents\n",
      "          the seconds spent in the functions it called, on\n",
      "          its behalf.\n",
      "\n",
      "called    how often the function was called, recursive calls\n",
      "          not counted.\n",
      "\n",
      "self      how often the function called itself.\n",
      "\n",
      "name      the function's name, with its cycle if it is in one.\n",
      "\n",
      "index     the entry's number again.\n",
      "\n",
      "\n",
      "\n",
      "          parent listings:\n",
      "\n",
      "self*     the part of the function's own time charged to\n",
      "          this caller.\n",
      "\n",
      "descendents*\n",
      "          the part of the function's descendent time charged\n",
      "          to this caller.\n",
      "\n",
      "called**  the calls from this caller; the numerator of the\n",
      "          fraction that shares the function's time out.\n",
      "\n",
      "total*    the calls from all callers; the denominator of\n",
      "          that fraction.\n",
      "\n",
      "parents   the caller's name, with its cycle if it is in one.\n",
      "\n",
      "index     the caller's number in this listing.\n",
      "\n",
      "\n",
      "\n",
      "          children listings:\n",
      "\n",
      "self*     the part of the callee's own time charged to this\n",
      "          function.\n",
      "\n",
      "descendent*\n",
      "          the part of the callee's descendent time charged\n",
      "          to this function.\n",
      "\n",
      "called**  the calls of this callee from the function.\n",
      "\n",
      "total*    the calls of this callee from everywhere.\n",
      "\n",
      "children  the callee's name, with its cycle if it is in one.\n",
      "\n",
      "index     the callee's number in this listing.\n",
      "\n",
      "\n",
      "\n",
      "          * these fields are omitted for parents (or\n",
      "          children) in the function's own cycle; for a member\n",
      "          of a cycle the times and the total are those of the\n",
      "          cycle as a whole.\n",
      "\n",
      "          ** static-only parents and children are indicated\n",
      "          by a call count of 0.\n",
      "\n",
      "\n",
      "\n",
      "          cycle listings:\n",
      "          a cycle is listed like a function entry, with its\n",
      "          members and their shares of its time and calls\n",
      "          below it.\n",
      "\f\n",
  };
  // The count comes from the array's size, so lines has to remain a true array; with a pointer the
  // division would give a wrong number.
  print_lines(lines, sizeof lines / sizeof *lines);
}

void print_default_explanation() {
  static const char* const lines[] = {
      "\n",
      " This table describes the call tree of the program, and was sorted by\n",
      " the total amount of time spent in each function and its children.\n\n",
      " An entry is a group of lines: the callers of a function above, the\n",
      " function itself on the line that starts with its index, and the\n",
      " functions it called below.\n\n",
      " This line lists:\n",
      "     index\tA unique number given to each element of the table.\n",
      "\t\tEvery name in the table is followed by it.\n\n",
      "     % time\tThe share of the total time spent in the function and\n",
      "\t\tits callees.  Exclusions and shared callees mean the\n",
      "\t\tshares need not sum to 100.\n\n",
      "     self\tThe time spent in the function's own code.\n\n",
      "     children\tThe time its callees spent on its behalf.\n\n",
      "     called\tHow often the function was called; recursive calls\n",
      "\t\tfollow a `+'.\n\n",
      "     name\tThe function's name, its cycle if it is in one, and its\n",
      "\t\tindex.\n\n",
      " For the function's parents, the fields have the following meanings:\n\n",
      "     self\tThe part of the function's own time charged to this caller.\n\n",
      "     children\tThe part of the function's callees' time charged to this\n",
      "\t\tcaller.\n\n",
      "     called\tThe calls from this caller, then `/' and the calls from\n",
      "\t\tall callers, recursive calls not counted.\n\n",
      "     name\tThe caller's name, its cycle if any, and its index.\n\n",
      " When no caller is known, the line says so:\n",
      " `<spontaneous>' is printed in the `name' field, and all the other\n",
      " fields are left blank.\n\n",
      " For the function's children, the fields have the following meanings:\n\n",
      "     self\tThe part of the callee's own time charged to this function.\n\n",
      "     children\tThe part of the callee's callees' time charged to this\n",
      "\t\tfunction.\n\n",
      "     called\tThe calls of the callee from this function, then `/' and\n",
      "\t\tits calls from everywhere, recursive calls not counted.\n\n",
      "     name\tThe callee's name, its cycle if any, and its index.\n\n",
      " If there are any cycles (circles) in the call graph, there is an\n",
      " entry for each cycle as a whole: its callers above it, its members\n",
      " below it, and after a `+' the calls made between the members of\n",
      " the cycle.\n",
      "\f\n",
  };
  print_lines(lines, sizeof lines / sizeof *lines);
}


// Compares the stored names, not the demangled ones, so the index can look out of order when
// demangled names are printed. Missing names count as empty and sort first.
int compare_index_name(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  return strcmp(a->name ? a->name : "", b->name ? b->name : "");
}

}  // namespace

// Prints the entries in the order given and leaves the caller's vector empty. The traditional
// style puts the explanation before the listing, the default style after it.
void print_call_graph(Kronel& k, std::vector<Profile_symbol*>& order) {
  if (k.traditional && k.print_descriptions) {
    print_traditional_explanation();
    print_closing_notice();
  }
  if (!k.first_report) printf("\f\n");
  k.first_report = false;
  if (!k.traditional) {
    if (k.print_descriptions)
      printf(_("\t\t     Call graph (explanation follows)\n\n"));
    else
      printf(_("\t\t\tCall graph\n\n"));
  }
  // The histogram scale counts halfwords, so it is doubled to give bytes.
  printf(_("\ngranularity: each sample hit covers %ld byte(s)"), static_cast<long>(k.histogram_scale) * 2);
  if (k.propagated_total > 0) {
    // One tick's share of the total: with 400 propagated ticks at rate 100 this prints 0.25% of
    // 4.00 seconds.
    printf(_(" for %.2f%% of %.2f seconds\n\n"), 100 / k.propagated_total, k.propagated_total / k.profiling_rate);
  } else {
    printf(_(" no time propagated\n\n"));
    // Keeps percent from dividing by zero in the entries below; the value stays in the run's
    // state.
    k.propagated_total = 1;
  }
  if (k.traditional) {
    printf("%6.6s %5.5s %7.7s %11.11s %7.7s/%-7.7s     %-8.8s\n", "", "", "", "", _("called"), _("total"),
           _("parents"));
    printf("%-6.6s %5.5s %7.7s %11.11s %7.7s+%-7.7s %-8.8s\t%5.5s\n", _("index"), _("%time"), _("self"),
           _("descendants"), _("called"), _("self"), _("name"), _("index"));
    printf("%6.6s %5.5s %7.7s %11.11s %7.7s/%-7.7s     %-8.8s\n", "", "", "", "", _("called"), _("total"),
           _("children"));
    printf("\n");
  } else {
    printf(_("index %% time    self  children    called     name\n"));
  }
  for (Profile_symbol* s : order) {
    // A function without calls of its own still appears if time reached it, since has_time also
    // looks at what its callees passed up.
    if (k.hide_unused && s->calls == 0 && s->self_calls == 0 && !has_time(s)) continue;
    if (!s->print_flag) continue;
    // With line granularity, symbols that are not functions get no entry of their own. The name
    // test lets nameless cycle records through.
    if (k.line_granularity && s->name && !s->is_function) continue;
    if (!s->name && s->cycle_num) {
      print_cycle(k, s);
      print_members(k, s);
    } else {
      print_parents(k, s);
      print_primary(k, s);
      print_children(k, s);
    }
    if (k.traditional) printf("\n");
    printf("-----------------------------------------------\n");
    if (k.traditional) printf("\n");
  }
  // The pointers are dropped, not the symbols they refer to, which belong to the symbol table and
  // the cycle list.
  order.clear();
  order.shrink_to_fit();
  if (!k.traditional && k.print_descriptions) {
    print_default_explanation();
    print_closing_notice();
  }
}

void print_index(Kronel& k) {
  std::vector<Profile_symbol*> entries;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    if (k.hide_unused && s->calls == 0 && s->time == 0) continue;
    entries.push_back(s);
  }
  qsort(entries.data(), entries.size(), sizeof(Profile_symbol*), compare_index_name);
  // Cycles have no name to sort by, so they are added after the sort and close the index in
  // numeric order. Numbering starts at 1 because entry 0 is unused.
  for (int c = 1; c <= k.num_cycles; ++c) entries.push_back(&k.cycles[c]);
  printf("\f\n");
  printf(_("Index by function name\n\n"));
  size_t n = entries.size();
  // An output width of 80 gives columns of 26 characters.
  size_t width = static_cast<size_t>((k.output_width - 1) / 3);
  // Rounds up, so 7 entries make 3 rows. Entries run down the columns: the first row holds entries
  // 0, 3 and 6, the second 1 and 4, the third 2 and 5. With no entries there are no rows.
  size_t rows = (n + 2) / 3;
  for (size_t r = 0; r < rows; ++r) {
    // column tracks the text printed so far in the row, and start is the position that the next
    // label is padded to. With a column width of 26, start takes the values 4, 30 and 56.
    size_t column = 0, start = 4;
    for (size_t e = r; e < n; e += rows) {
      Profile_symbol* s = entries[e];
      char label[32];
      snprintf(label, sizeof label, s->print_flag ? "[%d]" : "(%d)", s->index);
      bool is_cycle = !s->name && s->cycle_num;
      if (k.traditional) {
        if (is_cycle) {
          char text[32];
          snprintf(text, sizeof text, "<cycle %d>", s->cycle_num);
          printf("%6.6s ", label);
          printf("%-19.19s", text);
        } else {
          // The traditional layout is fixed at 6 + 1 + 19 characters per column, cutting longer
          // names and ignoring the output width.
          printf("%6.6s %-19.19s", label, s->name ? s->name : "");
        }
      } else {
        // Counting the label before padding aligns labels at their right end: [1] gets two spaces
        // and [12] one, and both finish at the same position. After a name that overran its column
        // no padding is added, and the space in front of the label separates the two.
        column += strlen(label);
        while (column <= start) {
          putchar(' ');
          ++column;
        }
        // The two spaces around the label are not counted in column. Entries in the same column
        // have the same number of labels before them, so the alignment still holds.
        printf(" %s ", label);
        if (is_cycle) {
          char text[32];
          snprintf(text, sizeof text, "<cycle %d>", s->cycle_num);
          printf("%s", text);
          column += strlen(text);
        } else {
          column += static_cast<size_t>(print_name_only(k, s));
          // The file name tells apart static functions that share a name. With line granularity
          // print_name_only has already printed it.
          if (!k.line_granularity && s->is_static && s->file) {
            const char* label_name = file_label(k, s->file);
            printf(" (%s)", label_name);
            // The 3 covers the space and the two parentheses around the file name.
            column += 3 + strlen(label_name);
          }
        }
      }
      start += width;
    }
    printf("\n");
  }
}

}  // namespace kronel
