// jex: the map file and the memory-usage table.
#define JEX_SOURCE_NAME "jexlang"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"

namespace {

FILE* map() { return link_conf.map_file; }

void blanks(int n) {
  for (int i = 0; i < n; ++i) map_put_space();
}

// The address kept while printing.
uint32_t print_dot;

// Defined symbols of each input section, built before printing.
std::unordered_map<const ozmo_section*, std::vector<ozmo_link_hash_entry*>>* section_symbols;

bool defined(const ozmo_link_hash_entry* h) {
  return h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak;
}

bool in_output(const ozmo_section* s) {
  return s && s->output_section && s->output_section->owner == output_file_handle;
}

void print_input_section(ozmo_section* s, bool discarded) {
  int col = fprintf(map(), " %s", s->name);
  if (col > 14) {
    map_put_newline();
    col = 0;
  }
  blanks(16 - col);
  uint32_t addr, size;
  if (in_output(s)) {
    addr = (uint32_t)(s->output_section->vma + s->output_offset);
    size = (uint32_t)s->size;
  } else {
    addr = print_dot;
    size = discarded ? (uint32_t)s->size : 0;
  }
  print_to_map("0x%V %W %B\n", (ozmo_vma)addr, (ozmo_vma)size, s->owner);
  if (!in_output(s)) return;
  auto print_symbol = [s](ozmo_link_hash_entry* h) {
    blanks(16);
    print_to_map("0x%V   ", (ozmo_vma)(h->u.def.value + s->output_offset + s->output_section->vma));
    print_to_map("             %T\n", h->root.string);
  };
  if (!section_symbols && link_info.hash) {
    // --reduce-memory-overheads: no lists; the table is walked per section.
    struct walk {
      ozmo_section* s;
      decltype(print_symbol)* print;
    } w{s, &print_symbol};
    ozmo_link_hash_traverse(
        link_info.hash,
        [](ozmo_link_hash_entry* h, void* data) {
          auto* w = (walk*)data;
          if (defined(h) && h->u.def.section == w->s) (*w->print)(h);
          return true;
        },
        &w);
  } else if (section_symbols) {
    auto it = section_symbols->find(s);
    if (it != section_symbols->end()) {
      std::vector<ozmo_link_hash_entry*> syms = it->second;
      std::stable_sort(syms.begin(), syms.end(), [](ozmo_link_hash_entry* a, ozmo_link_hash_entry* b) {
        return a->u.def.value < b->u.def.value;
      });
      for (ozmo_link_hash_entry* h : syms)
        if (defined(h) && h->u.def.section == s) print_symbol(h);
    }
  }
  if (addr + size > print_dot) print_dot = addr + size;
}

bool refers_to(const script_expr_node* e, const char* name) {
  if (!e) return false;
  switch (e->kind) {
    case expr_binary:
      return refers_to(e->binary.lhs, name) || refers_to(e->binary.rhs, name);
    case expr_ternary:
      return refers_to(e->ternary.cond, name) || refers_to(e->ternary.lhs, name) || refers_to(e->ternary.rhs, name);
    case expr_unary:
      return refers_to(e->unary.child, name);
    case expr_name:
      return e->code == NAME && strcmp(e->name.name, name) == 0;
    case expr_assert:
      return refers_to(e->assertion.child, name);
    default:
      return false;
  }
}

void print_assignment(assign_stmt* a, out_section_stmt* os) {
  script_expr_node* e = a->exp;
  blanks(16);
  bool is_assert = e->kind == expr_assert;
  script_expr_node* rhs = is_assert ? e->assertion.child : e->assign.src;
  bool valid = false;
  if (e->kind != expr_provide) {
    ozmo_section* cur = os && os->section ? os->section : ozmo_abs_section_ptr;
    uint32_t home = print_dot;
    fold_expression(rhs, cur, &home);
    valid = fold_ctx.result.valid;
  }
  if (valid) {
    uint32_t value = fold_ctx.result.value + (fold_ctx.result.section ? (uint32_t)fold_ctx.result.section->vma : 0);
    bool dot = !is_assert && strcmp(e->assign.dst, ".") == 0;
    if (is_assert || dot || !refers_to(rhs, e->assign.dst)) {
      print_to_map("0x%V", (ozmo_vma)value);
      if (dot) print_dot = value;
    } else {
      ozmo_link_hash_entry* h =
          link_info.hash ? ozmo_link_hash_lookup(link_info.hash, e->assign.dst, false, false, true) : nullptr;
      if (h && defined(h)) {
        ozmo_section* s = h->u.def.section;
        uint64_t v = h->u.def.value + (s && s->output_section ? s->output_offset + s->output_section->vma
                                                              : (s ? s->vma : 0));
        print_to_map("[0x%V]", (ozmo_vma)v);
      } else {
        print_to_map("[unresolved]");
      }
    }
  } else if (e->kind == expr_provide) {
    print_to_map("[!provide]");
  } else {
    print_to_map("*undef*   ");
  }
  blanks(16);
  print_expression(e);
  map_put_newline();
}

void print_excludes(exclude_name* e) {
  if (!e) return;
  fprintf(map(), "EXCLUDE_FILE(%s", e->name);
  for (e = e->next; e; e = e->next) fprintf(map(), " %s", e->name);
  fputs(") ", map());
}

const char* data_keyword(int type) {
  switch (type) {
    case QUAD: return "QUAD";
    case SQUAD: return "SQUAD";
    case LONG: return "LONG";
    case SHORT: return "SHORT";
    case BYTE: return "BYTE";
    default: report_link_internal_error("print_data_statement", __LINE__);
  }
}

unsigned data_width(int type) { return type == QUAD || type == SQUAD ? 8 : type == LONG ? 4 : type == SHORT ? 2 : 1; }

void print_list(stmt_list* list, out_section_stmt* os);

void print_statement(stmt_header* s, out_section_stmt* os) {
  switch (s->kind) {
    case stmt_output_section: {
      auto* o = (out_section_stmt*)s;
      if (o != abs_output_section) {
        fprintf(map(), "\n%s", o->name);
        if (o->section && o->constraint != -1 && !(o->bits & os_ignored)) {
          ozmo_section* sec = o->section;
          print_dot = (uint32_t)sec->vma;
          int col = (int)strlen(o->name);
          if (col > 14) {
            map_put_newline();
            col = 0;
          }
          blanks(16 - col);
          print_to_map("0x%V %W", (ozmo_vma)sec->vma, (ozmo_vma)sec->size);
          if (sec->lma != sec->vma) print_to_map(" load address 0x%V", (ozmo_vma)sec->lma);
          if (script_of(o).update_dot_tree) fold_expression(script_of(o).update_dot_tree, ozmo_abs_section_ptr, &print_dot);
        }
        map_put_newline();
      }
      print_list(&o->children, o);
      break;
    }
    case stmt_assignment:
      print_assignment((assign_stmt*)s, os);
      break;
    case stmt_input_file: {
      auto* f = (input_file_stmt*)s;
      if (f->filename && !(f->the_file && (f->the_file->flags & OZMO_LINKER_CREATED)))
        fprintf(map(), "LOAD %s\n", f->filename);
      break;
    }
    case stmt_address: {
      auto* a = (address_stmt*)s;
      print_to_map("Address of section %s set to ", a->section_name);
      print_expression(a->address);
      map_put_newline();
      break;
    }
    case stmt_section_spec: {
      auto* w = (section_spec_stmt*)s;
      fputc(' ', map());
      print_excludes(w->exclude_files);
      if (w->filenames_sorted) fputs("SORT(", map());
      fputs(w->filename ? w->filename : "*", map());
      if (w->filenames_sorted) fputc(')', map());
      fputc('(', map());
      for (section_pattern* p = w->patterns; p; p = p->next) {
        if (p != w->patterns) fputc(' ', map());
        if (p->sorted) fputs("SORT(", map());
        print_excludes(p->excluded);
        fputs(p->name ? p->name : "*", map());
        if (p->sorted) fputc(')', map());
      }
      fputs(")\n", map());
      print_list(&w->children, os);
      break;
    }
    case stmt_input_section:
      print_input_section(((input_section_stmt*)s)->section, false);
      break;
    case stmt_object_symbols:
      print_to_map(" CREATE_OBJECT_SYMBOLS\n");
      break;
    case stmt_fill: {
      fill_pattern* f = ((fill_stmt*)s)->fill;
      fputs(" FILL mask 0x", map());
      for (uint32_t i = 0; f && i < f->size; ++i) fprintf(map(), "%02x", f->data[i]);
      fputc('\n', map());
      break;
    }
    case stmt_data: {
      auto* d = (data_stmt*)s;
      blanks(16);
      uint32_t addr = d->output_offset + (d->output_section ? (uint32_t)d->output_section->vma : 0);
      unsigned size = data_width(d->type);
      print_to_map("0x%V %W %s 0x%v", (ozmo_vma)addr, (ozmo_vma)size, data_keyword(d->type), (ozmo_vma)d->value);
      if (d->exp->kind != expr_int) {
        map_put_space();
        print_expression(d->exp);
      }
      map_put_newline();
      print_dot = addr + size;
      break;
    }
    case stmt_reloc: {
      auto* r = (reloc_stmt*)s;
      blanks(16);
      uint32_t addr = r->output_offset + (r->output_section ? (uint32_t)r->output_section->vma : 0);
      unsigned size = ozmo_get_reloc_size(r->howto);
      print_to_map("0x%V %W RELOC %s ", (ozmo_vma)addr, (ozmo_vma)size, r->howto ? r->howto->name : "");
      print_to_map("%s+", r->name ? r->name : r->section ? r->section->name : "");
      print_expression(r->addend_exp);
      map_put_newline();
      print_dot = addr + size;
      break;
    }
    case stmt_target:
      fprintf(map(), "TARGET(%s)\n", ((target_stmt*)s)->target);
      break;
    case stmt_output_file:
      print_to_map("OUTPUT(%s", ((output_file_stmt*)s)->name);
      if (output_format_name()) print_to_map(" %s", output_format_name());
      print_to_map(")\n");
      break;
    case stmt_padding: {
      auto* p = (padding_stmt*)s;
      uint32_t addr = p->output_offset + (p->output_section ? (uint32_t)p->output_section->vma : 0);
      print_to_map(" *fill*");
      blanks(9);
      print_to_map("0x%V %W ", (ozmo_vma)addr, (ozmo_vma)p->size);
      if (p->size && p->fill)
        for (uint32_t i = 0; i < p->fill->size; ++i) fprintf(map(), "%02x", p->fill->data[i]);
      map_put_newline();
      print_dot = addr + p->size;
      break;
    }
    case stmt_group:
      fputs("START GROUP\n", map());
      print_list(&((group_stmt*)s)->children, os);
      fputs("END GROUP\n", map());
      break;
    case stmt_insert: {
      auto* i = (insert_stmt*)s;
      print_to_map("INSERT %s %s\n", i->is_before ? "BEFORE" : "AFTER", i->where);
      break;
    }
    case stmt_constructors:
      if (constructor_list.first) {
        print_to_map(sort_constructors ? " SORT (CONSTRUCTORS)\n" : " CONSTRUCTORS\n");
        print_list(&constructor_list, os);
      }
      break;
    default:
      fprintf(map(), "Fail with %d\n", s->kind);
      JEX_FAIL();
  }
}

void print_list(stmt_list* list, out_section_stmt* os) {
  for (stmt_header* s = list->first; s; s = s->next) print_statement(s, os);
}

void print_region_flags(uint32_t flags) {
  static const struct {
    uint32_t bit;
    char letter;
  } letters[] = {{0x1, 'a'}, {0x10, 'x'}, {0x8, 'r'}, {0x20, 'w'}, {0x2, 'l'}};
  for (const auto& l : letters)
    if (flags & l.bit) fputc(l.letter, map());
}

bool collect_symbol(ozmo_link_hash_entry* h, void*) {
  if (!defined(h)) return true;
  ozmo_section* s = h->u.def.section;
  if (s && s->owner && s->owner != output_file_handle) (*section_symbols)[s].push_back(h);
  return true;
}

}  // namespace

void print_map_file() {
  FILE* m = map();
  if (!m) return;
  // Discarded input sections.
  bool header = false;
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    if ((f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) || f->just_syms) continue;
    for (ozmo_section* s = f->sections; s; s = s->next) {
      if (in_output(s) || (s->flags & (OZMO_SEC_LINKER_CREATED | OZMO_SEC_KEEP))) continue;
      if (!header) {
        fputs("\nDiscarded input sections\n\n", m);
        header = true;
      }
      print_input_section(s, true);
    }
  }
  fputs("\nMemory Configuration\n\n", m);
  fprintf(m, "%-16s %-18s %-18s %s\n", "Name", "Origin", "Length", "Attributes");
  for (memory_region* r = memory_regions; r; r = r->next) {
    fprintf(m, "%-16s ", r->name);
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%08lx", (unsigned long)r->origin);
    fprintf(m, "0x%s ", buf);
    for (; n < 16; ++n) fputc(' ', m);
    print_to_map("0x%V", (ozmo_vma)r->length);
    if (r->flags || r->not_flags) {
      blanks(8);
      if (r->flags) {
        fputc(' ', m);
        print_region_flags(r->flags);
      }
      if (r->not_flags) {
        fputs(" !", m);
        print_region_flags(r->not_flags);
      }
    }
    fputc('\n', m);
  }
  fputs("\nLinker script and memory map\n\n", m);
  std::unordered_map<const ozmo_section*, std::vector<ozmo_link_hash_entry*>> symbols;
  if (!cmd_conf.reduce_memory && link_info.hash) {
    section_symbols = &symbols;
    ozmo_link_hash_traverse(link_info.hash, collect_symbol, nullptr);
  }
  ++statement_iteration;
  print_dot = 0;
  print_list(&top_list, abs_output_section);
  section_symbols = nullptr;
  emulation_extra_map_file_text(output_file_handle, &link_info, m);
}

namespace {

void print_size(uint64_t v) {
  if (v % (1u << 30) == 0)
    printf("%10lu GB", (unsigned long)(v >> 30));
  else if (v % (1u << 20) == 0)
    printf("%10lu MB", (unsigned long)(v >> 20));
  else if (v % (1u << 10) == 0)
    printf("%10lu KB", (unsigned long)(v >> 10));
  else
    printf(" %10lu B", (unsigned long)v);
}

}  // namespace

void print_memory_usage() {
  printf("Memory region         Used Size  Region Size  %%age Used\n");
  for (memory_region* r = memory_regions; r && r->next; r = r->next) {
    uint64_t used = (uint64_t)r->current - r->origin;
    printf("%16s: ", r->name);
    print_size(used);
    print_size(r->length);
    printf("    %6.2f%%\n", r->length ? used * 100.0 / r->length : 0.0);
  }
}
