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
  segT section = nullptr;
};

static std::vector<listing_line*> lines;
static int page_height = 60;
static bool no_pages;

listing_line* listing_current() { return lines.empty() ? nullptr : lines.back(); }

void listing_new_file(const char*) {}
void listing_file_ended() {}

void listing_start_line(const char* text) {
  if (!options.listing || now_seg == absolute_section) return;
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
      (now_seg->name.rfind(".debug", 0) == 0 || now_seg->name.rfind(".line", 0) == 0))
    l->debugging = true;
  if (frchain_now && frag_now->kind != rs_dummy) {
    frag_new(0);
    frag_now->listing = l;
  }
  l->frag = frag_now;
  l->section = now_seg;
  lines.push_back(l);
}

void listing_warning_text(const char* message) {
  if (!lines.empty()) lines.back()->messages.push_back(std::string("Warning: ") + message);
}

void listing_error_text(const char* message) {
  if (!lines.empty()) lines.back()->messages.push_back(std::string("Error: ") + message);
}

void listing_hll_file(const char*) {}
void listing_hll_line(unsigned) {}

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
  offsetT h = parse_constant_expression();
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

static std::string read_source_line(FILE*& f, const std::string& name, std::string& open_name, unsigned want,
                                    unsigned& at) {
  if (open_name != name) {
    if (f) fclose(f);
    f = fopen(name.c_str(), "r");
    open_name = name;
    at = 0;
  }
  std::string line;
  if (!f) return line;
  while (at < want) {
    line.clear();
    int c;
    while ((c = getc(f)) != EOF && c != '\n')
      if ((int)line.size() < listing_rhs_width - 1 && c != '\r') line.push_back((char)c);
    ++at;
    if (c == EOF) break;
  }
  return line;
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
  if (options.listing & LISTING_GENERAL) {
    fprintf(out, " Ovek assembler version %s (%s)\n\t using OZMO version %s.", KESH_RELEASE, KESH_TARGET_TRIPLET,
            "(Ovek Morvane) " KESH_RELEASE);
    fprintf(out, "\n options passed\t: ");
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '-') continue;
      if (strcmp(argv[i], "-v") == 0) continue;
      if (strcmp(argv[i], "-o") == 0) {
        ++i;
        continue;
      }
      fprintf(out, "%s ", argv[i]);
    }
    time_t now = time(nullptr);
    char stamp[64];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000%z", localtime(&now));
    unsigned l;
    const char* input = current_position(&l);
    fprintf(out, "\n input file    \t: %s", input ? input : "");
    fprintf(out, "\n output file   \t: %s", options.output_file_name);
    fprintf(out, "\n target        \t: %s", KESH_TARGET_TRIPLET);
    fprintf(out, "\n time stamp    \t: %s\n\n", stamp);
  }
  if (options.listing & LISTING_LISTING) {
    FILE* src = nullptr;
    std::string open_name;
    unsigned at = 0;
    int nchars = 9 * listing_lhs_width;
    for (size_t k = 0; k < lines.size(); ++k) {
      listing_line* l = lines[k];
      if (l->debugging || l->line == 0) continue;
      std::string text = l->have_text ? l->text : read_source_line(src, l->file, open_name, l->line, at);
      // The bytes of the line: its frags up to the next line's first frag.
      frag_block* stop = k + 1 < lines.size() ? lines[k + 1]->frag : nullptr;
      std::string hex;
      addressT address = ~(addressT)0;
      for (frag_block* f = l->frag; f && f != stop; f = f->next) {
        if (f->listing && f->listing != l && f != l->frag) break;
        if (address == ~(addressT)0 && (f->fixed_size || f->offset)) address = f->address;
        for (addressT b = 0; b < f->fixed_size && hex.size() < (size_t)(nchars + 9 * listing_lhs_width2 * listing_cont_lines); ++b) {
          char h[3];
          snprintf(h, sizeof h, "%02X", (unsigned char)f->contents[b]);
          hex += h;
        }
        if (f->kind == rs_fill && f->variable_size)
          for (offsetT r = 0; r < f->offset && hex.size() < 64; ++r)
            for (addressT b = 0; b < f->variable_size; ++b) {
              char h[3];
              snprintf(h, sizeof h, "%02X", (unsigned char)f->contents[f->fixed_size + b]);
              hex += h;
            }
      }
      if (address == ~(addressT)0 || hex.empty()) {
        fprintf(out, "% 4d     %*s\t%s\n", l->line, nchars, "", text.c_str());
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
        for (const std::string& m : l->messages) fprintf(out, "****  %s\n", m.c_str());
        for (int c = 0; c < listing_cont_lines && used < hex.size(); ++c) {
          std::string cont;
          while (used < hex.size() && (int)cont.size() + 2 <= 9 * listing_lhs_width2 - 1) {
            cont += hex.substr(used, 2);
            used += 2;
            if ((used / 2) % 4 == 0) cont += ' ';
          }
          fprintf(out, "% 4d      %s\n", l->line, cont.c_str());
        }
        continue;
      }
      for (const std::string& m : l->messages) fprintf(out, "****  %s\n", m.c_str());
    }
    if (src) fclose(src);
  }
  (void)page_height;
  (void)no_pages;
  if (out != stdout) fclose(out);
}
