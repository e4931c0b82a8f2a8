// The call graph: arcs between symbols, cycles of mutually recursive
// functions found by depth-first numbering, and time propagated from
// callees to callers in topological order.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kronel.h"

namespace kronel {

Call_arc* arc_lookup(const Kronel& k, Profile_symbol* parent, Profile_symbol* child) {
  if (!parent || !child) {
    printf("[arc_lookup] parent == 0 || child == 0\n");
    return nullptr;
  }
  if (k.trace_mask & trace_lookups) printf("[arc_lookup] parent %s child %s\n", parent->name, child->name);
  for (Call_arc* a = parent->children; a; a = a->next_child) {
    if (k.trace_mask & trace_lookups)
      printf("[arc_lookup]\t parent %s child %s\n", a->parent->name, a->child->name);
    if (child->addr >= a->child->addr && a->child->end_addr >= child->end_addr) return a;
  }
  return nullptr;
}

void arc_add(Kronel& k, Profile_symbol* parent, Profile_symbol* child, uint32_t count, bool in_graph) {
  if (k.trace_mask & trace_tally)
    printf("[arc_add] %lu arcs from %s to %s\n", static_cast<unsigned long>(count), parent->name, child->name);
  if (Call_arc* a = arc_lookup(k, parent, child)) {
    if (k.trace_mask & trace_tally)
      printf("[tally] hit %lu += %lu\n", static_cast<unsigned long>(a->count), static_cast<unsigned long>(count));
    a->count += count;
    return;
  }
  Call_arc* a = new Call_arc;
  a->parent = parent;
  a->child = child;
  a->count = count;
  if (in_graph && parent != child) k.arcs.push_back(a);
  a->next_child = parent->children;
  parent->children = a;
  a->next_parent = child->parents;
  child->parents = a;
}

void cg_tally(Kronel& k, address from, address self, uint32_t count) {
  Profile_symbol* parent = sym_lookup(k, k.symtab, from);
  Profile_symbol* child = sym_lookup(k, k.symtab, self);
  if (!parent || !child) return;
  // With line symbols a call lands on a line: charge its function.
  while (child >= k.symtab.base && !child->is_function) --child;
  if (child < k.symtab.base) return;
  bool counted = k.spec_tables[INCL_ARCS].len ? arc_in_table(k, INCL_ARCS, parent, child)
                                              : !arc_in_table(k, EXCL_ARCS, parent, child);
  if (!counted) return;
  child->calls += count;
  if (k.trace_mask & trace_tally)
    printf("[cg_tally] arc from %s to %s traversed %lu times\n", parent->name, child->name,
           static_cast<unsigned long>(count));
  arc_add(k, parent, child, count);
}

namespace {

// The stack of the numbering holds each symbol at most once, so the entry
// sought from the top is found by the depths the symbols record; and the
// entries above it that are not their own cycle heads are already glommed
// onto its head, so only the others (kept in dfn_roots) are visited.
void find_cycle(Kronel& k, Profile_symbol* child) {
  int found = child->dfn_position;
  if (child->cycle_head != child && child->cycle_head->dfn_position > found) found = child->cycle_head->dfn_position;
  if (found < 1) {
    fprintf(stderr, "[find_cycle] couldn't find head of cycle\n");
    exit(1);
  }
  Profile_symbol* head = k.dfn_stack[found].sym;
  if (k.trace_mask & trace_dfn)
    printf("[find_cycle] dfn_depth %d cycle_top %d %s\n", k.dfn_depth, found, head->name ? head->name : "<unknown>");
  if (found == k.dfn_depth) {
    if (k.trace_mask & trace_dfn) printf("[find_cycle] %s\n", child->name);
    return;
  }
  // The tail of the found head's chain is the tail of its cycle's chain:
  // the cycle head keeps it, so that a large cycle is not walked at every
  // arc that closes it again (the walk is made when it is traced).
  Profile_symbol* root = head->cycle_head;
  Profile_symbol* tail = root->cycle_tail ? root->cycle_tail : root;
  if (k.trace_mask & trace_dfn)
    for (Profile_symbol* t = head; t->cycle_next; t = t->cycle_next) printf("[find_cycle] tail %s\n", t->cycle_next->name);
  if (head->cycle_head != head) {
    head = head->cycle_head;
    if (k.trace_mask & trace_dfn) printf("[find_cycle] new cyclehead %s\n", head->name);
  }
  size_t first = std::upper_bound(k.dfn_roots.begin(), k.dfn_roots.end(), found) - k.dfn_roots.begin();
  for (size_t r = first; r < k.dfn_roots.size(); ++r) {
    Profile_symbol* s = k.dfn_stack[k.dfn_roots[r]].sym;
    tail->cycle_next = s;
    s->cycle_head = head;
    if (k.trace_mask & trace_dfn) printf("[find_cycle] glomming %s onto %s\n", s->name, head->name);
    for (tail = s; tail->cycle_next; tail = tail->cycle_next) {
      tail->cycle_next->cycle_head = head;
      if (k.trace_mask & trace_dfn)
        printf("[find_cycle] and its tail %s onto %s\n", tail->cycle_next->name, head->name);
    }
    head->cycle_tail = tail;
  }
  k.dfn_roots.resize(first);
}

void dfn(Kronel& k, Profile_symbol* sym) {
  if (k.trace_mask & trace_dfn) printf("[dfn] dfn( %s)\n", sym->name);
  if (sym->top_order != 0 && sym->top_order != -1) return;
  if (sym->top_order == -1) {
    find_cycle(k, sym);
    return;
  }
  ++k.dfn_depth;
  if (static_cast<size_t>(k.dfn_depth) >= k.dfn_stack.size()) k.dfn_stack.resize(k.dfn_stack.size() + 128);
  k.dfn_stack[k.dfn_depth] = {sym, k.dfn_depth};
  sym->dfn_position = k.dfn_depth;
  k.dfn_roots.push_back(k.dfn_depth);
  sym->top_order = -1;
  if (k.trace_mask & trace_dfn) printf("[pre_visit]\t\t%d:%s\n", k.dfn_depth, sym->name);
  for (Call_arc* a = sym->children; a; a = a->next_child) dfn(k, a->child);
  if (k.trace_mask & trace_dfn) printf("[post_visit]\t%d: %s\n", k.dfn_depth, sym->name);
  if (sym->cycle_head == sym) {
    ++k.dfn_counter;
    for (Profile_symbol* m = sym; m; m = m->cycle_next) {
      m->top_order = k.dfn_counter;
      if (k.trace_mask & trace_dfn) printf("[post_visit]\t\tmember %s-> cg.top_order = %d\n", m->name, k.dfn_counter);
    }
    k.dfn_roots.pop_back();
  } else if (k.trace_mask & trace_dfn) {
    printf("[post_visit]\t\tis part of a cycle\n");
  }
  sym->dfn_position = 0;
  --k.dfn_depth;
}

void cycle_link(Kronel& k) {
  int n = 0;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
    if (s->cycle_head == s && s->cycle_next) ++n;
  k.num_cycles = n;
  k.cycles.assign(n + 1, Profile_symbol());
  int number = 0;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    if (!(s->cycle_head == s && s->cycle_next)) continue;
    Profile_symbol* cyc = &k.cycles[++number];
    cyc->cycle_num = number;
    cyc->cycle_head = cyc;
    cyc->cycle_next = s;
    cyc->print_flag = 1;
    cyc->top_order = 0;
    if (k.trace_mask & trace_cycles) printf("[cycle_link] %s is the head of cycle %d\n", s->name, number);
    for (Profile_symbol* m = s; m; m = m->cycle_next) {
      m->cycle_num = number;
      m->cycle_head = cyc;
    }
    for (Profile_symbol* m = s; m; m = m->cycle_next)
      for (Call_arc* a = m->parents; a; a = a->next_parent) {
        if (a->parent == m) continue;
        if (a->parent->cycle_num == number)
          cyc->self_calls += a->count;
        else
          cyc->calls += a->count;
      }
  }
}

int compare_top_order(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  return (a->top_order > b->top_order) - (a->top_order < b->top_order);
}

bool in_table(const Kronel& k, Spec_table t, address addr) { return sym_lookup(k, k.spec_tables[t], addr) != nullptr; }

void inherit(Profile_symbol* target, Call_arc* arc, uint32_t calls) {
  target->print_flag |= arc->parent->print_flag;
  if (calls) target->fraction += arc->parent->fraction * static_cast<double>(arc->count) / calls;
}

void prop_flags(Kronel& k, std::vector<Profile_symbol*>& sorted) {
  Profile_symbol* previous_head = nullptr;
  for (size_t i = sorted.size(); i-- > 0;) {
    Profile_symbol* s = sorted[i];
    if (s->cycle_head == previous_head && previous_head) {
      // A further member of a cycle already handled.
    } else if (s->cycle_head == s) {
      s->print_flag = 0;
      s->fraction = 0;
      for (Call_arc* a = s->parents; a; a = a->next_parent)
        if (a->parent != s) inherit(s, a, s->calls);
    } else {
      Profile_symbol* cyc = s->cycle_head;
      cyc->print_flag = 0;
      cyc->fraction = 0;
      for (Profile_symbol* m = cyc->cycle_next; m; m = m->cycle_next)
        for (Call_arc* a = m->parents; a; a = a->next_parent)
          if (a->parent->cycle_head != cyc) inherit(cyc, a, cyc->calls);
      for (Profile_symbol* m = cyc->cycle_next; m; m = m->cycle_next) {
        m->print_flag = cyc->print_flag;
        m->fraction = cyc->fraction;
      }
    }
    previous_head = s->cycle_head;
    if (k.trace_mask & trace_propagate)
      printf("[prop_flags] %sinherits print-flag %d and prop-fract %f\n", s->name, s->print_flag, s->fraction);
    if (s->print_flag) {
      if (!in_table(k, INCL_GRAPH, s->addr) && in_table(k, EXCL_GRAPH, s->addr)) s->print_flag = 0;
    } else {
      if (in_table(k, INCL_GRAPH, s->addr) ||
          (k.spec_tables[INCL_GRAPH].len == 0 && !in_table(k, EXCL_GRAPH, s->addr)))
        s->print_flag = 1;
    }
    if (s->fraction != 0) {
      if (!in_table(k, INCL_TIME, s->addr) && in_table(k, EXCL_TIME, s->addr)) s->fraction = 0;
    } else {
      if (in_table(k, INCL_TIME, s->addr) ||
          (k.spec_tables[INCL_TIME].len == 0 && !in_table(k, EXCL_TIME, s->addr)))
        s->fraction = 1;
    }
    s->prop_self = s->time * s->fraction;
    k.propagated_total += s->prop_self;
    if (k.trace_mask & trace_propagate) {
      printf("[prop_flags] %s ends up with printflag %d and prop-fract %f\n", s->name, s->print_flag, s->fraction);
      printf("[prop_flags] time %f propself %f print_time %f\n", s->time, s->prop_self, k.propagated_total);
    }
  }
}

void prop_time(Kronel& k, std::vector<Profile_symbol*>& sorted) {
  for (Profile_symbol* parent : sorted) {
    if (parent->fraction == 0) continue;
    for (Call_arc* a = parent->children; a; a = a->next_child) {
      Profile_symbol* child = a->child;
      if (a->count == 0 || child == parent || child->fraction == 0) continue;
      if (child->cycle_head != child) {
        if (parent->cycle_num == child->cycle_num) continue;
        if (parent->top_order <= child->top_order) fprintf(stderr, "[propagate] toporder botches\n");
        child = child->cycle_head;
      } else if (parent->top_order <= child->top_order) {
        fprintf(stderr, "[propagate] toporder botches\n");
        continue;
      }
      if (child->calls == 0) continue;
      double f = static_cast<double>(a->count) / child->calls;
      a->time = child->time * f;
      a->child_time = child->child_time * f;
      double share = a->time + a->child_time;
      parent->child_time += share;
      parent->prop_child += share * parent->fraction;
      a->time *= parent->fraction;
      a->child_time *= parent->fraction;
      if (parent->cycle_head != parent) {
        parent->cycle_head->child_time += share;
        parent->cycle_head->prop_child += share * parent->fraction;
      }
      if (k.trace_mask & trace_propagate) {
        printf("[prop_time] child \t%s with %f %f %lu/%lu\n", child->name ? child->name : "", child->time,
               child->child_time, static_cast<unsigned long>(a->count), static_cast<unsigned long>(child->calls));
        printf("[prop_time] parent\t%s\n[prop_time] share %f\n", parent->name, share);
      }
    }
  }
}

int compare_graph_order(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  double ta = a->prop_self + a->prop_child, tb = b->prop_self + b->prop_child;
  if (ta != tb) return ta > tb ? -1 : 1;
  if (!a->name || !b->name) {
    if (a->name) return 1;
    if (b->name) return -1;
    if (a->cycle_num && !b->cycle_num) return -1;
    if (b->cycle_num && !a->cycle_num) return 1;
    return 0;
  }
  bool ua = a->name[0] == '_', ub = b->name[0] == '_';
  if (ua != ub) return ua ? 1 : -1;
  if (a->calls != b->calls) return a->calls > b->calls ? -1 : 1;
  return strcmp(a->name, b->name);
}

}  // namespace

std::vector<Profile_symbol*> cg_assemble(Kronel& k) {
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    s->child_time = 0;
    Call_arc* self = arc_lookup(k, s, s);
    if (self && self->child == s) {
      s->self_calls = self->count;
      s->calls -= self->count;
    } else {
      s->self_calls = 0;
    }
    s->print_flag = 0;
    s->top_order = 0;
    s->cycle_num = 0;
    s->fraction = 0;
    s->prop_self = 0;
    s->prop_child = 0;
    s->cycle_head = s;
    s->cycle_next = nullptr;
    if (k.static_call_graph)
      find_calls(k, s, s->addr, s + 1 < k.symtab.limit ? (s + 1)->addr : s->end_addr + 1);
  }
  k.dfn_stack.assign(128, Kronel::Dfn_entry{nullptr, 0});
  k.dfn_depth = 0;
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s)
    if (s->top_order == 0) dfn(k, s);
  cycle_link(k);
  std::vector<Profile_symbol*> sorted;
  sorted.reserve(k.symtab.limit - k.symtab.base);
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) sorted.push_back(s);
  qsort(sorted.data(), sorted.size(), sizeof(Profile_symbol*), compare_top_order);
  if (k.trace_mask & trace_dfn) {
    printf("[cg_assemble] topological sort listing\n");
    for (Profile_symbol* s : sorted) printf("[cg_assemble] %d:%s\n", s->top_order, s->name);
  }
  prop_flags(k, sorted);
  for (int c = 1; c <= k.num_cycles; ++c) {
    Profile_symbol* cyc = &k.cycles[c];
    cyc->time = 0;
    for (Profile_symbol* m = cyc->cycle_next; m; m = m->cycle_next)
      if (m->fraction != 0) cyc->time += m->time;
    cyc->prop_self = cyc->fraction * cyc->time;
  }
  prop_time(k, sorted);
  std::vector<Profile_symbol*> order = sorted;
  for (int c = 1; c <= k.num_cycles; ++c) order.push_back(&k.cycles[c]);
  qsort(order.data(), order.size(), sizeof(Profile_symbol*), compare_graph_order);
  for (size_t i = 0; i < order.size(); ++i) order[i]->index = static_cast<int32_t>(i + 1);
  return order;
}

}  // namespace kronel
