// Itanium C++ demangler: the printer, which writes a component tree as the
// declaration text through a small buffer handed to a sink.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "demangle/demangle.h"

namespace {

// Link in the chain of templates whose arguments are in scope, innermost first. print_typed_name
// and print_conversion keep their links in their own stack frames, so they must unlink them before
// returning; take_snapshot copies the chain into the print state when a scope has to outlive those
// frames.
struct dem_template_entry {
  dem_template_entry* next;
  dem_node* tmpl;
};

// A type modifier waiting for its place in the text. Declarators wrap around what they modify, so
// an outer pointer, array or function is pushed here before its inner type is printed, and
// whichever code reaches the right spot writes it and sets printed. The templates field keeps the
// scope of the push, because the entry may be written while another scope is current.
struct dem_modifier_entry {
  dem_modifier_entry* next;
  dem_node* mod;
  int printed;
  dem_template_entry* templates;
};

// Chain of the components now being printed, innermost first, linked through the stack frames of
// print. print_reference searches it to tell a nested visit from a fresh one.
struct dem_active_component {
  dem_node* dc;
  dem_active_component* parent;
};

// The template scope that was current when a referenced template parameter was first printed. The
// container field is the parameter node and serves as the lookup key, compared by address.
struct dem_scope_snapshot {
  dem_node* container;
  dem_template_entry* templates;
};

// Hostile trees that share subtrees can ask for output that grows
// exponentially with the input; past this many component prints the print
// fails instead of running on.
constexpr long max_component_prints = 1L << 21;
// The counting walk visits a shared subtree again for each path that leads to it, so it needs a
// cap of its own before printing starts.
constexpr long max_walk_visits = 1L << 21;

// State of one dem_print_to_callback call. The print functions share it and change its stacks in
// place, so a function that replaces template_list, modifier_stack or pack_element for a nested
// print usually holds the old value and puts it back.
struct dem_print_state {
  // Holds at most 255 characters of text, because flush writes a terminating zero at index used.
  char buffer[256];
  int used = 0;
  // Kept apart from the buffer because spacing choices, such as the gap in "> >", need the
  // previous character even just after a flush has emptied it.
  char last_char = 0;
  dem_sink sink = nullptr;
  void* sink_data = nullptr;
  dem_template_entry* template_list = nullptr;
  dem_modifier_entry* modifier_stack = nullptr;
  // Nothing here clears this once it is set. print then stops descending, so callers can carry on
  // without checking after each nested call.
  int failed = 0;
  int depth = 0;
  // A depth rather than a flag, since a lambda's parameter list can contain another lambda.
  int lambda_args = 0;
  // Which element of an argument pack a template parameter stands for at the moment; -1 selects
  // the whole pack, as print_fold needs.
  int pack_element = 0;
  // Lets the argument list code tell whether text it wants to take back is still in the buffer.
  unsigned flushes = 0;
  dem_active_component* active_components = nullptr;
  // A deque because push_back leaves references to existing elements valid, and find_snapshot and
  // take_snapshot work with pointers to them.
  std::deque<dem_scope_snapshot> scope_snapshots;
  long next_snapshot = 0, snapshot_count = 0;
  // The copies link to one another by address through next, so a container that moves its elements
  // while growing would leave those links dangling.
  std::deque<dem_template_entry> template_copies;
  long long next_copy = 0, copy_count = 0;
  // Innermost template now being printed. print_conversion needs it because a conversion
  // operator's target type can name parameters of that template.
  dem_node* enclosing_template = nullptr;
  long prints = 0;
};

using Ps = dem_print_state;

// Reads the two-child form of the node union, so it is valid just for kinds that store their
// children that way. The tree walkers switch on the kind first and take nodes with another layout
// out of the way.
inline dem_node* L(dem_node* n) { return n->u.sub.left; }
inline dem_node* R(dem_node* n) { return n->u.sub.right; }

// Hands the text to the sink with a terminating zero that the length doesn't count. It runs in the
// middle of a print too, so the sink may already hold text when the print later fails.
void flush(Ps* ps) {
  ps->buffer[ps->used] = 0;
  ps->sink(ps->buffer, ps->used, ps->sink_data);
  ps->used = 0;
  ++ps->flushes;
}

// Flushes before storing when 255 characters are held, which keeps index 255 free for the
// terminator.
inline void put(Ps* ps, char c) {
  if (ps->used == 255) flush(ps);
  ps->buffer[ps->used++] = c;
  ps->last_char = c;
}

void put_chars(Ps* ps, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) put(ps, s[i]);
}

void put_str(Ps* ps, const char* s) { put_chars(ps, s, strlen(s)); }

void put_num(Ps* ps, int v) {
  char b[16];
  int n = snprintf(b, sizeof b, "%d", v);
  put_chars(ps, b, (size_t)n);
}

void print(Ps* ps, int opts, dem_node* dc);

inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Gives null for a null node or a node that isn't an operator, so callers can pass a child without
// testing it first.
const char* op_code(dem_node* n) {
  return n && n->kind == dem_kind_operator ? n->u.oper.op->code : nullptr;
}

bool code_is(dem_node* n, const char* c) {
  const char* code = op_code(n);
  return code && strcmp(code, c) == 0;
}

// Counts template nodes into t and references to template parameters into s, from which the caller
// sets the limits for scope snapshots. It recurses on the left child and loops on the right one,
// so long right-leaning argument lists use no stack.
void count_templates_and_scopes(dem_node* dc, long* t, long* s, long* visits, int depth = 0) {
  // Going one past the cap is the signal the caller tests, so a tree that is too deep is refused
  // in the same way as one that is too large.
  if (depth > 2048) {  // deeper than the printer goes: the print fails anyway
    *visits = max_walk_visits + 1;
    return;
  }
  while (dc) {
    if (++*visits > max_walk_visits) return;
    switch (dc->kind) {
      case 0: case 5: case 6: case 24: case 39: case 49: case 64: case 65: case 71:
        return;
      case dem_kind_template:
        ++*t;
        break;
      case dem_kind_reference:
      case dem_kind_rvalue_reference:
        // print_reference takes a snapshot for just this shape, a reference directly to a template
        // parameter.
        if (L(dc) && L(dc)->kind == dem_kind_template_param) ++*s;
        break;
      // These kinds keep their child in another union member, so the walk moves there instead of
      // reading left and right.
      case 7: case 8:
        dc = dc->u.xtor.name;
        continue;
      case 50:
        dc = dc->u.vendor_op.name;
        continue;
      case 44:
        dc = dc->u.fixed.length;
        continue;
      case 67: case 68:
        dc = L(dc);
        continue;
      case 69: case 70:
        dc = dc->u.numbered.sub;
        continue;
      default:
        if (dc->kind > 79 || dc->kind < 0) return;
        break;
    }
    count_templates_and_scopes(L(dc), t, s, visits, depth + 1);
    dc = R(dc);
  }
}

// Finds an argument by zero-based index; a negative index returns the whole list. For index 1 in
// the list (A, B), the first turn lowers the index to 0 and steps right, the second stops, and B
// is returned. An index past the end, or a node that isn't a list, gives null.
dem_node* template_arg_at(dem_node* list, int index) {
  if (index < 0) return list;
  dem_node* a = list;
  for (; a; a = R(a)) {
    if (a->kind != dem_kind_template_arg_list) return nullptr;
    if (index <= 0) break;
    --index;
  }
  if (index != 0 || !a) return nullptr;
  return L(a);
}

// Resolves a parameter against the innermost template in scope. A parameter met with no template
// in scope fails the print; an index out of range just returns null and leaves the decision to the
// caller.
dem_node* template_arg_for(Ps* ps, dem_node* param) {
  if (!ps->template_list) {
    ps->failed = 1;
    return nullptr;
  }
  dem_node* t = ps->template_list->tmpl;
  return template_arg_at(R(t), param->u.num.number);
}

// Searches the expression, left before right, for a template parameter that is bound to an
// argument pack, and returns the pack. Parameters bound to plain arguments give null and the
// search goes on. Null therefore means that no pack was found, or that the depth limit was hit.
dem_node* find_arg_pack(Ps* ps, dem_node* dc, int depth = 0) {
  while (dc) {
    if (depth > 1024) return nullptr;
    switch (dc->kind) {
      case dem_kind_template_param: {
        dem_node* a = template_arg_for(ps, dc);
        return a && a->kind == dem_kind_template_arg_list ? a : nullptr;
      }
      case 0: case 6: case 24: case 39: case 44: case 49: case 64: case 65: case 69: case 70:
      case 71: case 74: case 75:
        return nullptr;
      case 7: case 8:
        dc = dc->u.xtor.name;
        continue;
      case 50:
        dc = dc->u.vendor_op.name;
        continue;
      default:
        // A kind outside the known range has no known layout, so its children aren't read.
        if (dc->kind < 0 || dc->kind > 79) return nullptr;
        if (dem_node* a = find_arg_pack(ps, L(dc), depth + 1)) return a;
        dc = R(dc);
        ++depth;
    }
  }
  return nullptr;
}

// A list node without a left child ends the count, which is how an empty pack comes to have length
// 0.
int pack_length(dem_node* pack) {
  int n = 0;
  while (pack && pack->kind == dem_kind_template_arg_list && L(pack)) {
    ++n;
    pack = R(pack);
  }
  return n;
}

// Counts arguments after expansion: a plain argument adds 1 and an expansion adds the length of
// its pack. One type followed by an expansion of a three-element pack gives 4.
int args_length(Ps* ps, dem_node* dc) {
  int n = 0;
  for (; dc && dc->kind == dem_kind_template_arg_list; dc = R(dc)) {
    dem_node* e = L(dc);
    if (!e) break;
    if (e->kind == dem_kind_pack_expansion)
      n += pack_length(find_arg_pack(ps, L(e)));
    else
      ++n;
  }
  return n;
}

// Copies a name while turning escapes of the form __U, hex digits, underscore into one character.
// "__U41_" becomes "A", since hex 41 is 65. An escape with a code of 256 or more, or without the
// closing underscore, is copied as it stands.
void print_java_name(Ps* ps, const char* s, int len) {
  const char* end = s + len;
  for (const char* p = s; p < end; ++p) {
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long c = 0;
      const char* q = p + 3;
      for (; q < end; ++q) {
        int d;
        if (*q >= '0' && *q <= '9')
          d = *q - '0';
        else if (*q >= 'A' && *q <= 'F')
          d = *q - 'A' + 10;
        else if (*q >= 'a' && *q <= 'f')
          d = *q - 'a' + 10;
        else
          break;
        c = c * 16 + (unsigned long)d;
        // Clamping keeps a long run of digits from wrapping round to a small value that would pass
        // the test for less than 256.
        if (c > 0xffff) c = 0x10000;
      }
      if (q < end && *q == '_' && c < 256) {
        put(ps, (char)c);
        // Leaves p on the closing underscore; the loop's own increment then steps past it.
        p = q;
        continue;
      }
    }
    put(ps, *p);
  }
}

// Wraps an operand in parentheses unless it is a name, qualified name, initializer list or
// function parameter, so that nested operators keep their grouping in the text.
void print_subexpression(Ps* ps, int opts, dem_node* dc) {
  bool simple = dc && (dc->kind == dem_kind_name || dc->kind == dem_kind_qualified ||
                       dc->kind == dem_kind_init_list || dc->kind == dem_kind_function_param);
  if (!simple) put(ps, '(');
  print(ps, opts, dc);
  if (!simple) put(ps, ')');
}

// Writes the bare symbol, such as "+", for use inside expressions. Sending an operator node
// through print would give "operator+" instead.
void print_expr_operator(Ps* ps, int opts, dem_node* dc) {
  if (dc && dc->kind == dem_kind_operator)
    put_chars(ps, dc->u.oper.op->name, (size_t)dc->u.oper.op->len);
  else
    print(ps, opts, dc);
}

// Writes the text of one modifier, without its inner type. Function qualifiers and cv-qualifiers
// bring their own leading space, while pointer and reference marks attach directly to what
// precedes them.
void print_modifier(Ps* ps, int opts, dem_node* mod) {
  switch (mod->kind) {
    case 25: case 28: put_str(ps, " restrict"); return;
    case 26: case 29: put_str(ps, " volatile"); return;
    case 27: case 30: put_str(ps, " const"); return;
    case 76: put_str(ps, " transaction_safe"); return;
    case 78:
      put_str(ps, " noexcept");
      if (R(mod)) {
        put(ps, '(');
        print(ps, opts, R(mod));
        put(ps, ')');
      }
      return;
    case 79:
      put_str(ps, " throw");
      if (R(mod)) {
        put(ps, '(');
        print(ps, opts, R(mod));
        put(ps, ')');
      }
      return;
    case 33:
      put(ps, ' ');
      print(ps, opts, R(mod));
      return;
    case 34:
      if (!(opts & dem_opt_java)) put(ps, '*');
      return;
    case 31: put_str(ps, " &"); return;
    case 35: put(ps, '&'); return;
    case 32: put_str(ps, " &&"); return;
    case 36: put_str(ps, "&&"); return;
    case 37: put_str(ps, "complex "); return;
    case 38: put_str(ps, "imaginary "); return;
    case 43:
      // Right after an opening parenthesis no gap is wanted, which gives "(A::*" rather than "(
      // A::*".
      if (ps->last_char != '(') put(ps, ' ');
      print(ps, opts, L(mod));
      put_str(ps, "::*");
      return;
    case 45:
      put_str(ps, " __vector(");
      print(ps, opts, L(mod));
      put(ps, ')');
      return;
    case 3:
      print(ps, opts, L(mod));
      return;
    default:
      print(ps, opts, mod);
  }
}

void print_function_type(Ps* ps, int opts, dem_node* dc, dem_modifier_entry* mods);
void print_array_type(Ps* ps, int opts, dem_node* dc, dem_modifier_entry* mods);

// Writes the pending modifiers from the innermost outwards. With suffix 0, function qualifiers are
// skipped and stay pending; a second call with suffix 1 writes them after the parameter list, as
// in "f() const".
void print_modifier_list(Ps* ps, int opts, dem_modifier_entry* m, int suffix) {
  for (; m && !ps->failed; m = m->next) {
    if (m->printed || (!suffix && dem_is_function_qualifier(m->mod->kind))) continue;
    // Marked before printing, so that nested prints reaching the same entry don't write it a
    // second time.
    m->printed = 1;
    dem_template_entry* hold = ps->template_list;
    // The modifier must be resolved in the scope in which it was pushed, not in that of the type
    // now being printed.
    ps->template_list = m->templates;
    dem_node* mod = m->mod;
    if (mod->kind == dem_kind_function_type) {
      // A function or array type wraps the modifiers outside it, so it takes over the rest of the
      // list and this loop ends.
      print_function_type(ps, opts, mod, m->next);
      ps->template_list = hold;
      return;
    }
    if (mod->kind == dem_kind_array_type) {
      print_array_type(ps, opts, mod, m->next);
      ps->template_list = hold;
      return;
    }
    if (mod->kind == dem_kind_local) {
      dem_modifier_entry* hold_mods = ps->modifier_stack;
      // The enclosing function is a complete name of its own; with the stack left in place it
      // would take up modifiers that belong to the outer declaration.
      ps->modifier_stack = nullptr;
      print(ps, opts, L(mod));
      ps->modifier_stack = hold_mods;
      put_str(ps, (opts & dem_opt_java) ? "." : "::");
      dem_node* r = R(mod);
      if (r && r->kind == dem_kind_default_arg) {
        put_str(ps, "{default arg#");
        // Stored from zero but shown from one, so number 0 prints as "{default arg#1}".
        put_num(ps, r->u.numbered.number + 1);
        put_str(ps, "}::");
        r = r->u.numbered.sub;
      }
      while (r && dem_is_function_qualifier(r->kind)) r = L(r);
      print(ps, opts, r);
      ps->template_list = hold;
      return;
    }
    print_modifier(ps, opts, mod);
    ps->template_list = hold;
  }
}

// Writes the pending modifiers, then the parameter list, then the function qualifiers. For a
// pointer to a function returning int, "int" is already out, the pointer asks for parentheses, and
// the result is "int (*)(char)". The return type is the caller's job.
void print_function_type(Ps* ps, int opts, dem_node* dc, dem_modifier_entry* mods) {
  bool need_paren = false, need_space = false;
  // Looks for the first pending modifier that binds to the function type itself. Names and
  // function qualifiers don't count, so a plain function gets no extra parentheses.
  for (dem_modifier_entry* p = mods; p; p = p->next) {
    if (p->printed) break;
    int k = p->mod->kind;
    if (k == 34 || k == 35 || k == 36) {
      need_paren = true;
      break;
    }
    if (k == 25 || k == 26 || k == 27 || k == 33 || k == 37 || k == 38 || k == 43) {
      need_paren = need_space = true;
      break;
    }
  }
  if (need_paren) {
    if (!need_space && ps->last_char != '(' && ps->last_char != '*') need_space = true;
    if (need_space && ps->last_char != ' ') put(ps, ' ');
    put(ps, '(');
  }
  dem_modifier_entry* hold = ps->modifier_stack;
  // The parameter types are declarations of their own and must not pick up the modifiers that
  // surround this function. The list to be written was passed in as mods.
  ps->modifier_stack = nullptr;
  print_modifier_list(ps, opts, mods, 0);
  if (need_paren) put(ps, ')');
  put(ps, '(');
  if (R(dc)) print(ps, opts, R(dc));
  put(ps, ')');
  print_modifier_list(ps, opts, mods, 1);
  ps->modifier_stack = hold;
}

// Writes the pending modifiers and then the bound. A pointer to an array of 5 int gives "int (*)
// [5]": the pointer needs parentheses, and a space precedes the bracket. A missing bound prints as
// "[]".
void print_array_type(Ps* ps, int opts, dem_node* dc, dem_modifier_entry* mods) {
  bool need_space = true;
  if (mods) {
    bool need_paren = false;
    for (dem_modifier_entry* p = mods; p; p = p->next) {
      if (p->printed) continue;
      if (p->mod->kind == dem_kind_array_type) {
        // An outer array is written first and its bracket must touch this one. For 3 arrays of 4
        // int, the outer call writes " [3]" and this one adds "[4]", giving "int [3][4]".
        need_space = false;
      } else {
        need_paren = true;
        need_space = true;
      }
      break;
    }
    if (need_paren) put_str(ps, " (");
    print_modifier_list(ps, opts, mods, 0);
    if (need_paren) put(ps, ')');
  }
  if (need_space) put(ps, ' ');
  put(ps, '[');
  if (L(dc)) print(ps, opts, L(dc));
  put(ps, ']');
}

// Print dc as a modifier around its inner part.
void print_as_modifier(Ps* ps, int opts, dem_node* dc, dem_node* inner,
                       dem_template_entry* restore_templates, bool restore) {
  // The entry lives in this frame and is popped below. For a pointer to const char, the pointer is
  // pushed, then the const, then "char" is written; neither was taken by the inner type, so each
  // is added as its call returns, giving "char const*".
  dem_modifier_entry m{ps->modifier_stack, dc, 0, ps->template_list};
  ps->modifier_stack = &m;
  print(ps, opts, inner);
  // An inner function or array type may already have written this modifier inside its parentheses.
  if (!m.printed) print_modifier(ps, opts, dc);
  ps->modifier_stack = m.next;
  if (restore) ps->template_list = restore_templates;
}

// A linear search by node address; null means that this parameter hasn't been recorded yet.
dem_scope_snapshot* find_snapshot(Ps* ps, dem_node* container) {
  for (long i = 0; i < ps->next_snapshot; ++i)
    if (ps->scope_snapshots[(size_t)i].container == container) return &ps->scope_snapshots[(size_t)i];
  return nullptr;
}

// Records the current template chain for a parameter node by copying its links, since the
// originals sit in stack frames that will be gone when the snapshot is used. It returns false when
// the limits set from the counting walk are used up, and the caller then fails the print.
bool take_snapshot(Ps* ps, dem_node* container) {
  if (ps->next_snapshot >= ps->snapshot_count) return false;
  ps->scope_snapshots.push_back({container, nullptr});
  dem_scope_snapshot* s = &ps->scope_snapshots.back();
  ++ps->next_snapshot;
  // Tail points to the link to fill next, which keeps the copies in the original order, innermost
  // first.
  dem_template_entry** tail = &s->templates;
  for (dem_template_entry* t = ps->template_list; t; t = t->next) {
    if (ps->next_copy >= ps->copy_count) return false;
    ps->template_copies.push_back({nullptr, t->tmpl});
    ++ps->next_copy;
    *tail = &ps->template_copies.back();
    tail = &(*tail)->next;
  }
  return true;
}

// Prints a reference and applies reference collapsing. A parameter that is the direct target is
// resolved first, because whether the references collapse depends on the argument bound to it.
void print_reference(Ps* ps, int opts, dem_node* dc) {
  dem_node* sub = L(dc);
  dem_node* inner = nullptr;
  dem_template_entry* saved = ps->template_list;
  bool restore = false;
  // In a lambda's parameter list template parameters print as placeholders, so there is no
  // argument to look up.
  if (!ps->lambda_args && sub && sub->kind == dem_kind_template_param) {
    dem_scope_snapshot* snap = find_snapshot(ps, sub);
    if (!snap) {
      if (!take_snapshot(ps, sub)) {
        ps->failed = 1;
        return;
      }
    } else {
      bool found = false;
      for (dem_active_component* a = ps->active_components; a; a = a->parent) {
        // The head of the chain is this very reference, just pushed by print, and so doesn't count
        // as a nested visit.
        if (a->dc == sub || (a->dc == dc && a != ps->active_components)) {
          found = true;
          break;
        }
      }
      if (!found) {
        // The shared parameter node was reached again from a different place, where the current
        // templates may not be the ones it refers to, so the scope of its first visit is used.
        ps->template_list = snap->templates;
        restore = true;
      }
    }
    dem_node* a = template_arg_for(ps, sub);
    if (a && a->kind == dem_kind_template_arg_list) a = template_arg_at(a, ps->pack_element);
    if (!a) {
      ps->template_list = saved;
      ps->failed = 1;
      return;
    }
    sub = a;
  }
  // With a & on T: if T is X&, the argument's own node is printed and gives X&; if T is X&&, the
  // inner X is printed with this node's &, also X&. With &&, an X& argument wins and an X&&
  // argument stays X&&.
  if (sub && (sub->kind == dem_kind_reference || sub->kind == dc->kind))
    dc = sub;
  else if (sub && sub->kind == dem_kind_rvalue_reference)
    inner = L(sub);
  print_as_modifier(ps, opts, dc, inner ? inner : L(dc), saved, restore);
}

// Prints a name together with its type. The name is pushed as a modifier, so that the function
// type can write it between return type and parameters; the qualifiers around it are pushed too
// and come out after the parameters.
void print_typed_name(Ps* ps, int opts, dem_node* dc) {
  dem_modifier_entry* hold = ps->modifier_stack;
  ps->modifier_stack = nullptr;
  dem_modifier_entry adpm[4];
  int i = 0;
  dem_node* tn = L(dc);
  while (tn) {
    // There is room for the name and three qualifiers; more than that fails the print. The early
    // returns restore the caller's stack, since it would otherwise point into this dead frame.
    if (i >= 4) {
      ps->failed = 1;
      ps->modifier_stack = hold;
      return;
    }
    adpm[i] = {ps->modifier_stack, tn, 0, ps->template_list};
    ps->modifier_stack = &adpm[i];
    ++i;
    if (!dem_is_function_qualifier(tn->kind)) break;
    tn = L(tn);
  }
  if (!tn) {
    ps->failed = 1;
    ps->modifier_stack = hold;
    return;
  }
  // Qualifiers on the entity inside a local name belong to the whole function, so they are pulled
  // out here. print_modifier_list skips them when it writes the local name.
  if (tn->kind == dem_kind_local) {
    tn = R(tn);
    if (tn && tn->kind == dem_kind_default_arg) tn = tn->u.numbered.sub;
    while (tn && dem_is_function_qualifier(tn->kind)) {
      if (i >= 4) {
        ps->failed = 1;
        ps->modifier_stack = hold;
        return;
      }
      // Moves the local name up one slot and puts the qualifier below it, so the name stays on top
      // of the stack and is written first.
      adpm[i] = adpm[i - 1];
      adpm[i].next = &adpm[i - 1];
      ps->modifier_stack = &adpm[i];
      adpm[i - 1].mod = tn;
      adpm[i - 1].printed = 0;
      adpm[i - 1].templates = ps->template_list;
      ++i;
      tn = L(tn);
    }
    if (!tn) {
      ps->failed = 1;
      ps->modifier_stack = hold;
      return;
    }
  }
  // A template name (also the entity of a local name, the call operator
  // of a generic lambda) puts its arguments in scope for the function type.
  dem_template_entry dpt{ps->template_list, tn};
  bool is_template = tn->kind == dem_kind_template;
  if (is_template) ps->template_list = &dpt;
  print(ps, opts, R(dc));
  if (is_template) ps->template_list = dpt.next;
  // If the type didn't write the name or a qualifier, it is added here, from the top of the stack
  // down.
  while (i > 0) {
    --i;
    if (!adpm[i].printed) {
      put(ps, ' ');
      print_modifier(ps, opts, adpm[i].mod);
    }
  }
  ps->modifier_stack = hold;
}

// Prints the element type and then the bounds. The array is pushed as a modifier so that an
// element type with a declarator of its own can place the brackets.
void print_array(Ps* ps, int opts, dem_node* dc) {
  dem_modifier_entry* hold = ps->modifier_stack;
  dem_modifier_entry adpm[4];
  adpm[0] = {hold, dc, 0, ps->template_list};
  ps->modifier_stack = &adpm[0];
  int i = 1;
  // Qualifiers on an array apply to its elements, so pending ones are copied above the array entry
  // and the originals marked as printed. A const array of 3 int therefore gives "int const [3]",
  // with the const written once.
  for (dem_modifier_entry* p = hold; p && p->mod->kind >= 25 && p->mod->kind <= 27; p = p->next) {
    if (p->printed) continue;
    if (i >= 4) {
      ps->failed = 1;
      ps->modifier_stack = hold;
      return;
    }
    adpm[i] = *p;
    adpm[i].next = ps->modifier_stack;
    ps->modifier_stack = &adpm[i];
    p->printed = 1;
    ++i;
  }
  print(ps, opts, R(dc));
  ps->modifier_stack = hold;
  // The element type has already written the array, and with it the entries that were pending.
  if (adpm[0].printed) return;
  while (i > 1) {
    --i;
    print_modifier(ps, opts, adpm[i].mod);
  }
  print_array_type(ps, opts, dc, ps->modifier_stack);
}

void print_function(Ps* ps, int opts, dem_node* dc) {
  // The return options apply to the outermost function alone; function types nested in its
  // parameters or return type print in full.
  int sub_opts = opts & ~(dem_opt_ret_postfix | dem_opt_ret_drop);
  if (opts & dem_opt_ret_postfix) {
    print_function_type(ps, sub_opts, dc, ps->modifier_stack);
    if (L(dc)) print(ps, sub_opts, L(dc));
    return;
  }
  if (L(dc) && !(opts & dem_opt_ret_drop)) {
    // Pushed while the return type prints, because a function returning a function pointer has to
    // be written inside that pointer's declarator. When that has happened, m.printed is set and
    // nothing is left to do.
    dem_modifier_entry m{ps->modifier_stack, dc, 0, ps->template_list};
    ps->modifier_stack = &m;
    print(ps, sub_opts, L(dc));
    ps->modifier_stack = m.next;
    if (m.printed) return;
    put(ps, ' ');
  }
  print_function_type(ps, sub_opts, dc, ps->modifier_stack);
}

// The added spaces keep brackets from merging into shift operators: an operator< name gives
// "operator< <int>", and nested templates give "A<B<int> >".
void print_template_brackets(Ps* ps, int opts, dem_node* args) {
  if (ps->last_char == '<') put(ps, ' ');
  put(ps, '<');
  print(ps, opts, args);
  if (ps->last_char == '>') put(ps, ' ');
  put(ps, '>');
}

// Prints the target type of a conversion operator with the enclosing template in scope, so that
// parameters in the type resolve to that template's arguments.
void print_conversion(Ps* ps, int opts, dem_node* dc) {
  dem_node* t = L(dc);
  if (!t) {
    ps->failed = 1;
    return;
  }
  dem_template_entry dpt{ps->template_list, ps->enclosing_template};
  bool pushed = ps->enclosing_template != nullptr;
  if (pushed) ps->template_list = &dpt;
  if (t->kind != dem_kind_template) {
    print(ps, opts, t);
    if (pushed) ps->template_list = dpt.next;
  } else {
    print(ps, opts, L(t));
    // For a template target just its name needs the extra scope; it is removed before the argument
    // list is printed.
    if (pushed) ps->template_list = dpt.next;
    print_template_brackets(ps, opts, R(t));
  }
}

// Prints a fold expression and returns true, or returns false with nothing written when the
// operator code doesn't start with f. Unary folds keep their operand directly in the operand node,
// binary folds keep two in a ternary_rest node.
bool print_fold(Ps* ps, int opts, dem_node* dc) {
  const char* code = op_code(L(dc));
  if (!code || code[0] != 'f') return false;
  dem_node* ops = R(dc);
  dem_node* oper = L(ops);
  dem_node* op1 = R(ops);
  dem_node* op2 = nullptr;
  if (op1 && op1->kind == dem_kind_ternary_rest) {
    op2 = R(op1);
    op1 = L(op1);
  }
  int save = ps->pack_element;
  // While the fold prints, a pack parameter stands for its entire pack instead of one element.
  ps->pack_element = -1;
  switch (code[1]) {
    // With operator + and a simple operand x, code fl gives "(...+x)" and code fr gives "(x+...)".
    case 'l':
      put_str(ps, "(...");
      print_expr_operator(ps, opts, oper);
      print_subexpression(ps, opts, op1);
      put(ps, ')');
      break;
    case 'r':
      put(ps, '(');
      print_subexpression(ps, opts, op1);
      print_expr_operator(ps, opts, oper);
      put_str(ps, "...)");
      break;
    case 'L':
    case 'R':
      put(ps, '(');
      print_subexpression(ps, opts, op1);
      print_expr_operator(ps, opts, oper);
      put_str(ps, "...");
      print_expr_operator(ps, opts, oper);
      print_subexpression(ps, opts, op2);
      put(ps, ')');
      break;
  }
  ps->pack_element = save;
  return true;
}

void print_unary(Ps* ps, int opts, dem_node* dc) {
  dem_node* op = L(dc);
  dem_node* x = R(dc);
  if (!op || !x) {
    ps->failed = 1;
    return;
  }
  const char* code = op_code(op);
  // For the address of a function the qualified name is enough, so its parameter list is dropped.
  if (code && strcmp(code, "ad") == 0 && x->kind == dem_kind_typed_name && L(x) &&
      L(x)->kind == dem_kind_qualified && R(x) && R(x)->kind == dem_kind_function_type)
    x = L(x);
  // A binary_operands node under a unary operator marks the postfix form, so the operand goes
  // before the symbol.
  if (x->kind == dem_kind_binary_operands) {
    print_subexpression(ps, opts, L(x));
    print_expr_operator(ps, opts, op);
    return;
  }
  if (code && strcmp(code, "sZ") == 0) {
    // Writes the size of the pack as a number rather than the expression; an operand without a
    // pack counts as 0.
    put_num(ps, pack_length(find_arg_pack(ps, x)));
    return;
  }
  if (code && strcmp(code, "sP") == 0) {
    put_num(ps, args_length(ps, x));
    return;
  }
  if (op->kind == dem_kind_cast) {
    put(ps, '(');
    print(ps, opts, L(op));
    put(ps, ')');
  } else {
    print_expr_operator(ps, opts, op);
  }
  if (code && strcmp(code, "gs") == 0) {
    print(ps, opts, x);
  } else if (code && strcmp(code, "st") == 0) {
    put(ps, '(');
    print(ps, opts, x);
    put(ps, ')');
  } else {
    print_subexpression(ps, opts, x);
  }
}

// Prints binary expressions, with special forms for named casts, calls, subscripts and folds.
// Named casts give "static_cast<T>(x)" and put their second operand in plain parentheses.
void print_binary(Ps* ps, int opts, dem_node* dc) {
  dem_node* op = L(dc);
  dem_node* args = R(dc);
  if (!op || !args || args->kind != dem_kind_binary_operands) {
    ps->failed = 1;
    return;
  }
  const char* code = op_code(op);
  if (!code) code = "";
  if (!strcmp(code, "sc") || !strcmp(code, "dc") || !strcmp(code, "cc") || !strcmp(code, "rc")) {
    print_expr_operator(ps, opts, op);
    put(ps, '<');
    print(ps, opts, L(args));
    put_str(ps, ">(");
    print(ps, opts, R(args));
    put(ps, ')');
    return;
  }
  if (print_fold(ps, opts, dc)) return;
  // Inside template arguments a bare > would read as the closing bracket, so a greater-than
  // expression gets parentheses of its own, as in "(a>b)".
  bool gt = op->kind == dem_kind_operator && op->u.oper.op->len == 1 && op->u.oper.op->name[0] == '>';
  if (gt) put(ps, '(');
  dem_node* l = L(args);
  // A callee that carries its function type is cut down to its name, since the parameter types
  // would otherwise appear in front of the actual arguments.
  if (!strcmp(code, "cl") && l && l->kind == dem_kind_typed_name) {
    if (!R(l) || R(l)->kind != dem_kind_function_type) ps->failed = 1;
    print_subexpression(ps, opts, L(l));
  } else {
    print_subexpression(ps, opts, l);
  }
  if (!strcmp(code, "ix")) {
    put(ps, '[');
    print(ps, opts, R(args));
    put(ps, ']');
  } else {
    if (strcmp(code, "cl") != 0) print_expr_operator(ps, opts, op);
    print_subexpression(ps, opts, R(args));
  }
  if (gt) put(ps, ')');
}

// Prints the conditional operator, folds with two operands, and new-expressions. The operands sit
// in a ternary_first node whose right child is a ternary_rest node; another shape fails before
// anything is written.
void print_ternary(Ps* ps, int opts, dem_node* dc) {
  dem_node* first = R(dc);
  if (!L(dc) || !first || first->kind != dem_kind_ternary_first || !R(first) ||
      R(first)->kind != dem_kind_ternary_rest) {
    ps->failed = 1;
    return;
  }
  if (print_fold(ps, opts, dc)) return;
  dem_node* op = L(dc);
  dem_node* a = L(first);
  dem_node* b = L(R(first));
  dem_node* c = R(R(first));
  if (code_is(op, "qu")) {
    print_subexpression(ps, opts, a);
    print_expr_operator(ps, opts, op);
    print_subexpression(ps, opts, b);
    put_str(ps, " : ");
    print_subexpression(ps, opts, c);
  } else {
    put_str(ps, "new ");
    // Placement arguments are written just when the list has a first element; the initializer c
    // may be absent as well.
    if (a && L(a)) {
      print_subexpression(ps, opts, a);
      put(ps, ' ');
    }
    print(ps, opts, b);
    if (c) print_subexpression(ps, opts, c);
  }
}

// Integer literals print as the value with a type suffix and bool ones as a word. Other literals
// take the cast form "(type)value", with the value in square brackets for floating types.
void print_literal(Ps* ps, int opts, dem_node* dc) {
  dem_node* t = L(dc);
  dem_node* v = R(dc);
  if (!t || !v) {
    ps->failed = 1;
    return;
  }
  dem_literal_style style = dem_lit_default;
  bool negative = dc->kind == dem_kind_negative_literal;
  if (t->kind == dem_kind_builtin) {
    style = t->u.builtin.type->literal;
    if (style >= dem_lit_int && style <= dem_lit_unsigned_long_long && v->kind == dem_kind_name) {
      if (negative) put(ps, '-');
      print(ps, opts, v);
      // Indexed directly by the style, so the order must follow the enumerators. Style 4 with the
      // value 5 prints "5ul".
      static const char* const suffix[] = {"", "", "u", "l", "ul", "ll", "ull"};
      put_str(ps, suffix[style]);
      return;
    }
    if (style == dem_lit_bool && v->kind == dem_kind_name && v->u.name.len == 1 && !negative) {
      if (v->u.name.text[0] == '0') {
        put_str(ps, "false");
        return;
      }
      if (v->u.name.text[0] == '1') {
        put_str(ps, "true");
        return;
      }
    }
  }
  put(ps, '(');
  print(ps, opts, t);
  put(ps, ')');
  if (negative) put(ps, '-');
  if (style == dem_lit_float) put(ps, '[');
  print(ps, opts, v);
  if (style == dem_lit_float) put(ps, ']');
}

// Prints the pattern once per element, with commas between. An empty pack writes nothing, and the
// enclosing list then takes back its separator. When no pack is found, the pattern is written
// once, followed by "...".
void print_pack(Ps* ps, int opts, dem_node* dc) {
  dem_node* pack = find_arg_pack(ps, L(dc));
  if (!pack) {
    print_subexpression(ps, opts, L(dc));
    put_str(ps, "...");
    return;
  }
  int n = pack_length(pack);
  for (int i = 0; i < n; ++i) {
    // Template parameters inside the pattern read this index to pick their element.
    ps->pack_element = i;
    print(ps, opts, L(dc));
    if (i < n - 1) put_str(ps, ", ");
  }
}

// Writes one component according to its kind and reaches its children through print, which keeps
// the depth and repeat limits in force. A null child fails the print there, so optional children
// are tested here first.
void print_inner(Ps* ps, int opts, dem_node* dc) {
  bool java = (opts & dem_opt_java) != 0;
  switch (dc->kind) {
    case dem_kind_name:
      if (java)
        print_java_name(ps, dc->u.name.text, dc->u.name.len);
      else
        put_chars(ps, dc->u.name.text, (size_t)dc->u.name.len);
      return;
    case dem_kind_qualified:
    case dem_kind_local: {
      print(ps, opts, L(dc));
      put_str(ps, java ? "." : "::");
      dem_node* r = R(dc);
      if (r && r->kind == dem_kind_default_arg) {
        put_str(ps, "{default arg#");
        put_num(ps, r->u.numbered.number + 1);
        put_str(ps, "}::");
        print(ps, opts, r->u.numbered.sub);
      } else {
        print(ps, opts, r);
      }
      return;
    }
    case dem_kind_typed_name:
      print_typed_name(ps, opts, dc);
      return;
    case dem_kind_template: {
      dem_node* hold_enclosing = ps->enclosing_template;
      dem_modifier_entry* hold_mods = ps->modifier_stack;
      ps->enclosing_template = dc;
      // Pending modifiers belong to the whole template type; left on the stack they could be
      // written inside its argument list.
      ps->modifier_stack = nullptr;
      dem_node* l = L(dc);
      if (java && l && l->kind == dem_kind_name && l->u.name.len == 6 &&
          memcmp(l->u.name.text, "JArray", 6) == 0) {
        print(ps, opts, R(dc));
        put_str(ps, "[]");
      } else {
        print(ps, opts, l);
        print_template_brackets(ps, opts, R(dc));
      }
      ps->modifier_stack = hold_mods;
      ps->enclosing_template = hold_enclosing;
      return;
    }
    case dem_kind_template_param: {
      if (ps->lambda_args) {
        put_str(ps, "auto:");
        put_num(ps, dc->u.num.number + 1);
        return;
      }
      dem_node* a = template_arg_for(ps, dc);
      if (a && a->kind == dem_kind_template_arg_list) a = template_arg_at(a, ps->pack_element);
      if (!a) {
        ps->failed = 1;
        return;
      }
      dem_template_entry* hold = ps->template_list;
      // The argument was written outside the template it is passed to, so its own parameters refer
      // to the next scope out. The scope list can't be empty here, as the lookup would then have
      // returned null.
      ps->template_list = hold->next;
      print(ps, opts, a);
      ps->template_list = hold;
      return;
    }
    case dem_kind_function_param:
      if (dc->u.num.number == 0) {
        put_str(ps, "this");
      } else {
        put_str(ps, "{parm#");
        put_num(ps, dc->u.num.number);
        put(ps, '}');
      }
      return;
    case dem_kind_ctor:
      print(ps, opts, dc->u.xtor.name);
      return;
    case dem_kind_dtor:
      put(ps, '~');
      print(ps, opts, dc->u.xtor.name);
      return;
    case 9: put_str(ps, "vtable for "); print(ps, opts, L(dc)); return;
    case 10: put_str(ps, "VTT for "); print(ps, opts, L(dc)); return;
    case 11:
      put_str(ps, "construction vtable for ");
      print(ps, opts, L(dc));
      put_str(ps, "-in-");
      print(ps, opts, R(dc));
      return;
    case 12: put_str(ps, "typeinfo for "); print(ps, opts, L(dc)); return;
    case 13: put_str(ps, "typeinfo name for "); print(ps, opts, L(dc)); return;
    case 14: put_str(ps, "typeinfo fn for "); print(ps, opts, L(dc)); return;
    case 15: put_str(ps, "non-virtual thunk to "); print(ps, opts, L(dc)); return;
    case 16: put_str(ps, "virtual thunk to "); print(ps, opts, L(dc)); return;
    case 17: put_str(ps, "covariant return thunk to "); print(ps, opts, L(dc)); return;
    case 18: put_str(ps, "java Class for "); print(ps, opts, L(dc)); return;
    case 19: put_str(ps, "guard variable for "); print(ps, opts, L(dc)); return;
    case 20: put_str(ps, "TLS init function for "); print(ps, opts, L(dc)); return;
    case 21: put_str(ps, "TLS wrapper function for "); print(ps, opts, L(dc)); return;
    case 22:
      put_str(ps, "reference temporary #");
      print(ps, opts, R(dc));
      put_str(ps, " for ");
      print(ps, opts, L(dc));
      return;
    case 23: put_str(ps, "hidden alias for "); print(ps, opts, L(dc)); return;
    case dem_kind_std_abbrev:
      put_chars(ps, dc->u.name.text, (size_t)dc->u.name.len);
      return;
    // A qualifier that is already pending in the run of cv-qualifiers on top of the stack isn't
    // pushed again, so const applied twice, for example through a template argument, prints once.
    case 25: case 26: case 27: {
      for (dem_modifier_entry* m = ps->modifier_stack; m; m = m->next) {
        if (m->printed) continue;
        if (m->mod->kind < 25 || m->mod->kind > 27) break;
        if (m->mod->kind == dc->kind) {
          print(ps, opts, L(dc));
          return;
        }
      }
      print_as_modifier(ps, opts, dc, L(dc), nullptr, false);
      return;
    }
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 37: case 38: case 76:
    case 78: case 79:
      print_as_modifier(ps, opts, dc, L(dc), nullptr, false);
      return;
    case 35: case 36:
      print_reference(ps, opts, dc);
      return;
    case dem_kind_builtin:
      if (java)
        put_chars(ps, dc->u.builtin.type->java_name, (size_t)dc->u.builtin.type->java_len);
      else
        put_chars(ps, dc->u.builtin.type->name, (size_t)dc->u.builtin.type->len);
      return;
    case dem_kind_vendor_type:
      print(ps, opts, L(dc));
      return;
    case dem_kind_function_type:
      print_function(ps, opts, dc);
      return;
    case dem_kind_array_type:
      print_array(ps, opts, dc);
      return;
    case dem_kind_member_pointer:
    case dem_kind_vector_type:
      print_as_modifier(ps, opts, dc, R(dc), nullptr, false);
      return;
    case dem_kind_fixed_point: {
      if (dc->u.fixed.sat) put_str(ps, "_Sat ");
      dem_node* len = dc->u.fixed.length;
      if (!(len && len->kind == dem_kind_builtin && len->u.builtin.type == &cplus_demangle_builtin_types[8])) {
        print(ps, opts, len);
        put(ps, ' ');
      }
      put_str(ps, dc->u.fixed.accum ? "_Accum" : "_Fract");
      return;
    }
    case dem_kind_arg_list:
    case dem_kind_template_arg_list: {
      if (L(dc)) print(ps, opts, L(dc));
      if (R(dc)) {
        // Makes room so that both separator characters land in the buffer without a flush between
        // them; otherwise they could not be taken back below.
        if (ps->used >= 254) flush(ps);
        put_str(ps, ", ");
        int used = ps->used;
        unsigned flushes = ps->flushes;
        print(ps, opts, R(dc));
        // The rest of the list wrote nothing, as with an empty pack, so the separator is removed:
        // "int, " goes back to "int". The flush count is compared too, because used alone could
        // return to the same value after a flush.
        if (ps->flushes == flushes && ps->used == used) ps->used -= 2;
      }
      return;
    }
    case dem_kind_init_list:
      if (L(dc)) print(ps, opts, L(dc));
      put(ps, '{');
      print(ps, opts, R(dc));
      put(ps, '}');
      return;
    case dem_kind_operator: {
      const dem_operator_info* op = dc->u.oper.op;
      put_str(ps, "operator");
      // A word needs a gap, as in "operator new", while a symbol doesn't, as in "operator+".
      if (is_lower(op->name[0])) put(ps, ' ');
      int len = op->len;
      // A trailing space in the table name is there for use in expressions and is dropped when the
      // operator is named.
      if (len > 0 && op->name[len - 1] == ' ') --len;
      put_chars(ps, op->name, (size_t)len);
      return;
    }
    case dem_kind_vendor_operator:
      put_str(ps, "operator ");
      print(ps, opts, dc->u.vendor_op.name);
      return;
    case dem_kind_conversion:
      put_str(ps, "operator ");
      print_conversion(ps, opts, dc);
      return;
    case dem_kind_nullary:
      print_expr_operator(ps, opts, L(dc));
      return;
    case dem_kind_unary:
      print_unary(ps, opts, dc);
      return;
    case dem_kind_binary:
      print_binary(ps, opts, dc);
      return;
    case dem_kind_ternary:
      print_ternary(ps, opts, dc);
      return;
    case dem_kind_literal:
    case dem_kind_negative_literal:
      print_literal(ps, opts, dc);
      return;
    case dem_kind_java_resource:
      put_str(ps, "java resource ");
      print(ps, opts, L(dc));
      return;
    case dem_kind_compound:
      print(ps, opts, L(dc));
      print(ps, opts, R(dc));
      return;
    case dem_kind_character:
      put(ps, (char)dc->u.ch.character);
      return;
    case dem_kind_number:
      put_num(ps, dc->u.num.number);
      return;
    case dem_kind_decltype:
      put_str(ps, "decltype (");
      print(ps, opts, L(dc));
      put(ps, ')');
      return;
    case 67: put_str(ps, "global constructors keyed to "); print(ps, opts, L(dc)); return;
    case 68: put_str(ps, "global destructors keyed to "); print(ps, opts, L(dc)); return;
    case dem_kind_lambda:
      put_str(ps, "{lambda(");
      // While this is nonzero, template parameters in the list print as "auto:1", "auto:2" and so
      // on instead of being looked up.
      ++ps->lambda_args;
      print(ps, opts, dc->u.numbered.sub);
      --ps->lambda_args;
      put_str(ps, ")#");
      put_num(ps, dc->u.numbered.number + 1);
      put(ps, '}');
      return;
    case dem_kind_unnamed_type:
      put_str(ps, "{unnamed type#");
      put_num(ps, dc->u.num.number + 1);
      put(ps, '}');
      return;
    case 72: put_str(ps, "transaction clone for "); print(ps, opts, L(dc)); return;
    case 73: put_str(ps, "non-transaction clone for "); print(ps, opts, L(dc)); return;
    case dem_kind_pack_expansion:
      print_pack(ps, opts, dc);
      return;
    case dem_kind_abi_tagged:
      print(ps, opts, L(dc));
      put_str(ps, "[abi:");
      print(ps, opts, R(dc));
      put(ps, ']');
      return;
    case dem_kind_clone:
      print(ps, opts, L(dc));
      put_str(ps, " [clone ");
      print(ps, opts, R(dc));
      put(ps, ']');
      return;
    default:  // 51, 56, 58, 59, 70 print only inside their parents
      ps->failed = 1;
      return;
  }
}

// Entry point for each component, which guards the recursion. A node may be open twice at once,
// since a shared node can properly occur inside itself one time through a template argument; a
// third entry counts as a cycle and fails. The early return comes before the counters change, so
// they stay balanced.
void print(Ps* ps, int opts, dem_node* dc) {
  if (!dc || dc->printing >= 2 || ps->depth > 1024 || ++ps->prints > max_component_prints) {
    ps->failed = 1;
    return;
  }
  ++dc->printing;
  ++ps->depth;
  // Linked through the stack frame and unlinked below, so the chain mirrors the current recursion.
  dem_active_component a{dc, ps->active_components};
  ps->active_components = &a;
  if (!ps->failed) print_inner(ps, opts, dc);
  ps->active_components = a.parent;
  --dc->printing;
  --ps->depth;
}

}  // namespace

// Prints the tree through the sink and returns 1, or 0 on failure. Text may have reached the sink
// before a failure, so callers must check the result before using it. The printing counts in the
// tree change during the call, so two prints must not share a tree at the same time.
int dem_print_to_callback(int32_t options, dem_node* tree, dem_sink sink, void* data) {
  dem_print_state ps;
  ps.sink = sink;
  ps.sink_data = data;
  long t = 0, s = 0, visits = 0;
  count_templates_and_scopes(tree, &t, &s, &visits);
  if (visits > max_walk_visits) ps.failed = 1;
  // The limits come from the walk, one snapshot per counted reference and one copy per template
  // and reference pair, with a minimum of 1. With 3 templates and 2 references that is 2 snapshots
  // and 6 copies.
  ps.snapshot_count = s > 0 ? s : 1;
  ps.copy_count = t * s > 0 ? (long long)t * s : 1;
  if (!ps.failed) print(&ps, options, tree);
  // Runs after a failure too, so the sink gets at least one call, possibly with length 0.
  flush(&ps);
  return ps.failed ? 0 : 1;
}

// A sink that gathers the text in one growing, zero-terminated heap block. The data argument must
// be a dem_growth_buffer whose text is null or came from the malloc family, since it goes to
// realloc.
void dem_growth_buffer_append(const char* text, size_t len, void* data) {
  auto* b = static_cast<dem_growth_buffer*>(data);
  // After a failed allocation later pieces are dropped, so the buffer can't end up holding text
  // with a gap in it.
  if (b->alloc_failed) return;
  // The extra byte is for the terminator, which used doesn't count. A first piece of 5 characters
  // needs 6, and the size doubles from 2 through 4 to 8.
  size_t need = b->used + len + 1;
  if (need > b->allocated) {
    size_t size = b->allocated ? b->allocated : 2;
    while (size < need) size *= 2;
    char* p = static_cast<char*>(realloc(b->text, size));
    if (!p) {
      // A failed realloc leaves the old block allocated, so it is released here and the fields are
      // reset to an empty buffer.
      free(b->text);
      b->text = nullptr;
      b->used = b->allocated = 0;
      b->alloc_failed = 1;
      return;
    }
    b->text = p;
    b->allocated = size;
  }
  memcpy(b->text + b->used, text, len);
  b->text[b->used + len] = 0;
  b->used += len;
}
