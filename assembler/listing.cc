// Listings: each source line with its address and bytes, messages, and
// optionally general information and symbol tables.
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "kesh.h"
#include "support/alloc.h"

int listing_lhs_width = 1, listing_lhs_width2 = 1, listing_rhs_width = 100, listing_cont_lines = 4;

struct listing_line {
  frag_block* frag;
  unsigned line;
  std::string file;
  std::string text;
  bool have_text = false;
  std::vector<std::string> messages;
  int edict = 0;
  std::string edict_text;
  bool debugging = false;
  section_ref section = nullptr;
  std::string hll_file;
  unsigned hll_line = 0;
};

static std::vector<listing_line*> lines;
static int page_height = 60;
static bool no_pages;

listing_line* listing_current() { return lines.empty() ? nullptr : lines.back(); }

void listing_new_file(const char*) {}
void listing_file_ended() {}

void listing_start_line(const char* text) {
  if (!options.listing || current_section == absolute_section) return;
  unsigned line;
  const char* file = current_position(&line);
  if (!file) return;
  if (!text && !lines.empty() && lines.back()->line == line && lines.back()->file == file) return;
  listing_line* l = new listing_line;
  l->line = line;
  l->file = file;
  if (text) {
    l->text = text;
    l->have_text = true;
  } else if (strcmp(file, "{standard input}") == 0 && input_pointer) {
    char* end = find_end_of_statement(input_pointer, false, false);
    for (char* p = input_pointer; p < end; ++p)
      if ((unsigned char)*p >= ' ') l->text.push_back(*p);
    l->have_text = true;
  }
  if ((options.listing & LISTING_NODEBUG) &&
      (current_section->name.rfind(".debug", 0) == 0 || current_section->name.rfind(".line", 0) == 0))
    l->debugging = true;
  if (current_frag_chain && current_frag->kind != fk_dummy) {
    frag_new(0);
    current_frag->listing = l;
  }
  l->frag = current_frag;
  l->section = current_section;
  lines.push_back(l);
}

void listing_warning_text(const char* message) {
  if (!lines.empty()) lines.back()->messages.push_back(std::string("Warning: ") + message);
}

void listing_error_text(const char* message) {
  if (!lines.empty()) lines.back()->messages.push_back(std::string("Error: ") + message);
}

void listing_hll_file(const char* name) {
  if (!lines.empty()) lines.back()->hll_file = name;
}

void listing_hll_line(unsigned line) {
  if (lines.empty()) return;
  lines.back()->hll_line = line;
}

void listing_list(int on) {
  if (!options.listing || lines.empty()) return;
  listing_line* l = lines.back();
  switch (on) {
    case 0: l->edict = l->edict == 4 ? 0 : 3; break;
    case 1: l->edict = (l->edict == 3 || l->edict == 5) ? 0 : 4; break;
    case 2: l->edict = 5; break;
    default: kesh_abort();
  }
}

void listing_mark_eject(int) {
  if (options.listing && !lines.empty()) lines.back()->edict = 6;
  demand_empty_rest_of_line();
}

void listing_set_title(int subtitle) {
  skip_blank();
  bool quoted = *input_pointer == '"';
  if (quoted) ++input_pointer;
  std::string text;
  while (*input_pointer && !(quoted ? *input_pointer == '"' : is_end_of_statement(*input_pointer))) {
    if (*input_pointer == '\n') {
      report_error("new line in title");
      break;
    }
    text.push_back(*input_pointer++);
  }
  if (quoted && *input_pointer == '"') ++input_pointer;
  if (options.listing && !lines.empty()) {
    lines.back()->edict = subtitle ? 1 : 2;
    lines.back()->edict_text = text;
  }
  demand_empty_rest_of_line();
}

void listing_set_page_size(int) {
  offset_word h = parse_constant_expression();
  if (h > 1000 || h < 0) {
    report_warning("strange paper height, set to no form");
    no_pages = true;
  } else {
    page_height = (int)h;
  }
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    parse_constant_expression();
  }
  demand_empty_rest_of_line();
}

void listing_llen(int) {
  parse_constant_expression();
  demand_empty_rest_of_line();
}

void listing_no_pages(int) {
  no_pages = true;
  demand_empty_rest_of_line();
}

void listing_set_widths(int lhs, int lhs2, int rhs, int cont) {
  listing_lhs_width = lhs;
  listing_lhs_width2 = lhs2;
  listing_rhs_width = rhs;
  listing_cont_lines = cont;
}

// Page state of the printed listing.
struct page_state {
  FILE* out;
  int page = 0;
  int lines = 0;
  bool eject = true;
  std::string title, subtitle, file_name;
};

static void listing_page_break(page_state& ps, size_t from) {
  if (no_pages) return;
  if (!ps.eject && ps.lines < page_height) return;
  ++ps.page;
  for (size_t k = from; k < lines.size() && k < from + 10; ++k) {
    if (lines[k]->edict == 1 && ps.subtitle.empty()) ps.subtitle = lines[k]->edict_text;
    if (lines[k]->edict == 2 && ps.title.empty()) ps.title = lines[k]->edict_text;
  }
  if (ps.page > 1) fputc('\f', ps.out);
  fprintf(ps.out, "%s %s \t\t\tpage %d\n", "ARM KESH ", ps.file_name.c_str(), ps.page);
  fprintf(ps.out, "%s\n", ps.title.c_str());
  fprintf(ps.out, "%s\n", ps.subtitle.c_str());
  ps.lines = 3;
  ps.eject = false;
}

static void listing_out_line(page_state& ps, size_t from) {
  ++ps.lines;
  listing_page_break(ps, from);
}

struct source_reader {
  FILE* f = nullptr;
  std::string name;
  unsigned at = 0;
  std::string line(const std::string& file, unsigned want) {
    if (name != file || want <= at) {
      if (f) fclose(f);
      f = fopen(file.c_str(), "r");
      name = file;
      at = 0;
    }
    std::string text;
    if (!f) return text;
    while (at < want) {
      text.clear();
      int c;
      while ((c = getc(f)) != EOF && c != '\n')
        if ((int)text.size() < listing_rhs_width - 1 && c != '\r') text.push_back((char)c);
      ++at;
      if (c == EOF) {
        if (text.empty() && at < want) text = "...";
        break;
      }
    }
    return text;
  }
  ~source_reader() {
    if (f) fclose(f);
  }
};

static bool is_debugging_text(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || text[i] != '.') return false;
  static const char* const words[] = {"def", "val", "scl", "line", "endef", "ln", "type", "size", "dim", "tag",
                                      "stabs", "stabn"};
  for (const char* w : words)
    if (text.compare(i + 1, strlen(w), w) == 0) return true;
  return false;
}

// The bytes of one record: its frags up to the next record's first frag.
static void print_record(page_state& ps, size_t k, const std::string& text, int nchars) {
  FILE* out = ps.out;
  listing_line* l = lines[k];
  frag_block* stop = k + 1 < lines.size() ? lines[k + 1]->frag : nullptr;
  size_t limit = (size_t)(nchars + 9 * listing_lhs_width2 * listing_cont_lines);
  std::string hex;
  address_word address = ~(address_word)0;
  auto add_byte = [&](unsigned char b) {
    if (hex.size() + 2 > limit) return;
    char h[3];
    snprintf(h, sizeof h, "%02X", b);
    hex += h;
  };
  for (frag_block* f = l->frag; f && f != stop; f = f->next) {
    if (f->listing && f->listing != l && f != l->frag) break;
    if (address == ~(address_word)0 && (f->fixed_size || (f->offset && f->variable_size))) address = f->address;
    for (address_word b = 0; b < f->fixed_size; ++b) add_byte((unsigned char)f->contents[b]);
    if (f->kind == fk_fill && f->variable_size)
      for (offset_word r = 0; r < f->offset && hex.size() < limit; ++r)
        for (address_word b = 0; b < f->variable_size; ++b) add_byte((unsigned char)f->contents[f->fixed_size + b]);
  }
  if (address == ~(address_word)0 || hex.empty()) {
    fprintf(out, "% 4d     %*s\t%s\n", l->line, nchars, "", text.c_str());
    listing_out_line(ps, k);
  } else {
    if (error_count())
      fprintf(out, "% 4d ???? ", l->line);
    else
      fprintf(out, "% 4d %04x ", l->line, (unsigned)address);
    std::string col;
    size_t used = 0;
    while (used < hex.size() && (int)col.size() + 2 <= nchars) {
      col += hex.substr(used, 2);
      used += 2;
      if ((used / 2) % 4 == 0 && (int)col.size() < nchars) col += ' ';
    }
    while ((int)col.size() < nchars) col += ' ';
    fprintf(out, "%s\t%s\n", col.c_str(), text.c_str());
    listing_out_line(ps, k);
    for (const std::string& m : l->messages) {
      fprintf(out, "****  %s\n", m.c_str());
      listing_out_line(ps, k);
    }
    for (int c = 0; c < listing_cont_lines && used < hex.size(); ++c) {
      std::string cont;
      while (used < hex.size() && (int)cont.size() + 2 <= 9 * listing_lhs_width2 - 1) {
        cont += hex.substr(used, 2);
        used += 2;
        if ((used / 2) % 4 == 0) cont += ' ';
      }
      fprintf(out, "% 4d      %s\n", l->line, cont.c_str());
      listing_out_line(ps, k);
    }
    return;
  }
  for (const std::string& m : l->messages) {
    fprintf(out, "****  %s\n", m.c_str());
    listing_out_line(ps, k);
  }
}

void listing_listing(const char* file, int argc, char** argv) {
  if (!options.listing) return;
  FILE* out = stdout;
  if (file) {
    out = fopen(file, "w");
    if (!out) {
      report_warning("can't open %s: %s", file, strerror(errno));
      out = stdout;
    }
  }
  if (options.listing & LISTING_NOFORM) no_pages = true;
  page_state ps;
  ps.out = out;
  if (!lines.empty()) ps.file_name = lines.front()->file;
  if (options.listing & LISTING_GENERAL) {
    ps.eject = true;
    listing_page_break(ps, 0);
    fprintf(out, " Ovek assembler version %s (%s)\n\t using OZMO version %s.", KESH_RELEASE, KESH_TARGET_TRIPLET,
            "(Ovek Morvane) " KESH_RELEASE);
    fprintf(out, "\n options passed\t: ");
    int width = 0;
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '-') continue;
      if (strcmp(argv[i], "-v") == 0) continue;
      if (strcmp(argv[i], "-o") == 0) {
        ++i;
        continue;
      }
      int len = (int)strlen(argv[i]) + 1;
      if (width + len >= 200) {
        fprintf(out, "\n\t%s ", argv[i]);
        width = len;
      } else {
        fprintf(out, "%s ", argv[i]);
        width += len;
      }
    }
    time_t now = time(nullptr);
    char stamp[64];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000%z", localtime(&now));
    fprintf(out, "\n input file    \t: %s", ps.file_name.c_str());
    fprintf(out, "\n output file   \t: %s", options.output_file_name);
    fprintf(out, "\n target        \t: %s", KESH_TARGET_TRIPLET);
    fprintf(out, "\n time stamp    \t: %s\n\n", stamp);
  }
  if (options.listing & LISTING_LISTING) {
    source_reader hll, source;
    int nchars = 9 * listing_lhs_width;
    bool listing_on = true;
    ps.eject = true;
    for (size_t k = 0; k < lines.size(); ++k) {
      listing_line* l = lines[k];
      if (l->edict == 1) ps.subtitle = l->edict_text;
      if (l->edict == 2) ps.title = l->edict_text;
      if (l->edict == 3) listing_on = false;
      bool list_this = listing_on || l->edict == 4;
      if (l->edict == 4) listing_on = true;
      if (!list_this || l->line == 0) {
        if (l->edict == 5) listing_on = false;
        continue;
      }
      if (l->edict == 6) ps.eject = true;
      listing_page_break(ps, k);
      if ((options.listing & LISTING_HLL) && l->hll_line && !l->hll_file.empty()) {
        std::string text = hll.line(l->hll_file, l->hll_line);
        fprintf(out, "%4u:%-13s **** %s\n", l->hll_line, l->hll_file.c_str(), text.c_str());
        listing_out_line(ps, k);
      }
      std::string text = l->have_text ? l->text : source.line(l->file, l->line);
      if ((options.listing & LISTING_NODEBUG) && (l->debugging || is_debugging_text(text))) continue;
      print_record(ps, k, text, nchars);
      if (l->edict == 5) listing_on = false;
    }
  }
  if (options.listing & LISTING_SYMBOLS) {
    ps.eject = true;
    listing_page_break(ps, lines.size());
    bool any = false;
    for (symbol_entry* sym = symbol_list_head; sym; sym = sym->next) {
      if (!sym->name || !*sym->name || sym_is_section_symbol(sym)) continue;
      section_ref sec = sym->section;
      if (!(section_is_ordinary(sec) || sec == absolute_section)) continue;
      if (strchr(sym->name, 1) || strchr(sym->name, 2)) continue;
      if (!any) {
        fprintf(out, "DEFINED SYMBOLS\n");
        listing_out_line(ps, lines.size());
        any = true;
      }
      listing_line* rec = sym->listing_record;
      char value[16];
      snprintf(value, sizeof value, "%08lx", (unsigned long)sym->output_value);
      if (rec)
        fprintf(out, "%20s:%-5d  %s:%s %s\n", rec->file.c_str(), rec->line, sec->name.c_str(), value, sym->name);
      else
        fprintf(out, "%33s:%s %s\n", sec->name.c_str(), value, sym->name);
      listing_out_line(ps, lines.size());
    }
    if (!any) {
      fprintf(out, "NO DEFINED SYMBOLS\n");
      listing_out_line(ps, lines.size());
    }
    fprintf(out, "\n");
    listing_out_line(ps, lines.size());
    bool undefined = false;
    for (symbol_entry* sym = symbol_list_head; sym; sym = sym->next) {
      if (!sym->name || !*sym->name || sym->section != undefined_section) continue;
      if (!undefined) {
        fprintf(out, "UNDEFINED SYMBOLS\n");
        listing_out_line(ps, lines.size());
        undefined = true;
      }
      fprintf(out, "%s\n", sym->name);
      listing_out_line(ps, lines.size());
    }
    if (!undefined) {
      fprintf(out, "NO UNDEFINED SYMBOLS\n");
      listing_out_line(ps, lines.size());
    }
  }
  if (out != stdout && fclose(out) != 0) report_warning("can't close %s: %s", file, strerror(errno));
}
