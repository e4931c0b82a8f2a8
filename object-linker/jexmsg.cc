// The message printer of jex: one formatter with percent directives for
// the program name, fatal and error marks, the library's error text, file
// names, sections, symbols, addresses and script positions.
#define JEX_SOURCE_NAME "jexmain"
#include <libintl.h>

#include <cstdlib>
#include <cstring>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"
#include "support/filenames.h"

needed_library_note* needed_notes;
// Points at the link to fill next: needed_notes while the list is empty, then the next field of
// the last note. Notes thus stay in the order they were reported.
static needed_library_note** needed_tail = &needed_notes;

namespace {

// The input file, source name and function of the last location printed
// with an "In function" line.
struct location_record {
  // The file is only compared by address, while source and function are heap copies owned by this
  // record.
  ozmo* file;
  char* source;
  char* function;
};
location_record last_location;

// Forgetting the location makes the next %C or %H message print its "In function" line again, even
// for the same function.
void clear_location() {
  free(last_location.source);
  free(last_location.function);
  last_location = {};
}

void put_file(FILE* out, ozmo* f) {
  // A null file stands for something the linker made itself. A member of a normal archive prints
  // as "libx.a(foo.o)"; a thin archive's member prints just its own file name.
  if (!f)
    fprintf(out, gettext("%s generated"), program_name);
  else if (f->parent_archive && !f->parent_archive->is_thin_archive)
    fprintf(out, "%s(%s)", f->parent_archive->filename, f->filename);
  else
    fputs(f->filename, out);
}

void put_section(FILE* out, ozmo_section* s) {
  fputs(s->name, out);
  // An ELF section that belongs to a group gets the group name in brackets, as in ".text.f[f]".
  // The group section itself is left out by the flag test.
  if (s->owner && ozmo_get_flavour(s->owner) == ozmo_target_elf_flavour && ozmo_section_group_name(s) &&
      (s->flags & OZMO_SEC_GROUP) == 0)
    fprintf(out, "[%s]", ozmo_section_group_name(s));
}

void put_symbol(FILE* out, const char* name) {
  if (!name || !*name) {
    fputs(gettext("no symbol"), out);
    return;
  }
  // The demangler returns a string that must be freed here, or null when it cannot decode the
  // name; the raw name is then printed.
  if (demangle_names) {
    char* d = ozmo_demangle(output_file_handle, name, 1 | 2);
    if (d) {
      fputs(d, out);
      free(d);
      return;
    }
  }
  fputs(name, out);
}

// Prints a position in the form its directive asks for. With line information, %D gives
// "foo.o:a.c:12", %G gives "foo.o:a.c:main", %C gives "a.c:12" below an "In function" line, and %H
// adds the section offset to the %C form.
void put_source_location(FILE* out, char kind, ozmo* f, ozmo_section* s, ozmo_vma off) {
  const char* source = nullptr;
  const char* fn = nullptr;
  unsigned line = 0;
  bool found = false;
  if (f) {
    // The line lookup is handed the file's symbols, so their state is checked before it. Either
    // read failure is fatal through %F.
    if (!(f->flags & HAS_SYMS) || !f->out_symbols) {
      long n = ozmo_get_symtab_upper_bound(f);
      if (n < 0)
        print_to_file(stderr, "%B%F: could not read symbols: %E\n", f);
      if (!f->out_symbols && n > 0) {
        ozmo_symbol** syms = static_cast<ozmo_symbol**>(xmalloc(n));
        if (ozmo_canonicalize_symtab(f, syms) < 0)
          print_to_file(stderr, "%B%F: could not read symbols: %E\n", f);
      }
    }
    found = ozmo_find_nearest_line(f, s, f->out_symbols, off, &source, &fn, &line);
  }
  // Without line information the best position is section plus offset, as in "foo.o:(.text+0x10)".
  // The remembered location is cleared because this message breaks the run under the last header.
  if (!f || !found) {
    put_file(out, f);
    fputc(':', out);
    fputc('(', out);
    put_section(out, s);
    fprintf(out, "+0x%llx)", static_cast<unsigned long long>(off));
    clear_location();
    return;
  }
  if (fn && (kind == 'C' || kind == 'H')) {
    // The header is repeated only when file, source or function changes. Two missing source names
    // count as equal; one missing and one present do not.
    bool same = last_location.file == f && last_location.function &&
                ((!last_location.source && !source) ||
                 (last_location.source && source && filename_cmp(last_location.source, source) == 0)) &&
                strcmp(last_location.function, fn) == 0;
    if (!same) {
      put_file(out, f);
      fputs(gettext(": In function `"), out);
      put_symbol(out, fn);
      fputs("':\n", out);
      free(last_location.source);
      free(last_location.function);
      last_location.file = f;
      last_location.source = source ? xstrdup(source) : nullptr;
      last_location.function = xstrdup(fn);
    }
  } else {
    put_file(out, f);
    fputc(':', out);
    clear_location();
  }
  if (source)
    fprintf(out, "%s:", source);
  if (kind == 'G' && fn) {
    put_symbol(out, fn);
  } else if (source && line != 0) {
    fprintf(out, "%u", line);
    if (kind == 'H') {
      fputs(":(", out);
      put_section(out, s);
      fprintf(out, "+0x%llx)", static_cast<unsigned long long>(off));
    }
  } else {
    // The source may be known without a usable line, or not known at all; section and offset still
    // identify the place.
    fputc('(', out);
    put_section(out, s);
    fprintf(out, "+0x%llx)", static_cast<unsigned long long>(off));
  }
}

}  // namespace

// Arguments are taken from ap strictly in the order of their directives. %%, %X, %F, %P and %E
// take none, so they can stand anywhere without shifting the rest.
void print_formatted(FILE* out, const char* fmt, va_list ap, bool warning) {
  // %F only sets this flag, and the exit comes after the loop. That is why "%P%F: text" still
  // prints its whole text.
  bool fatal = false;
  const char* p = fmt;
  while (*p) {
    const char* pct = strchr(p, '%');
    if (!pct) {
      fputs(p, out);
      break;
    }
    fwrite(p, 1, pct - p, out);
    p = pct + 1;
    char c = *p;
    // A lone percent sign at the end is printed as it is; stepping past it would run beyond the
    // terminator.
    if (c == 0) {
      fputc('%', out);
      break;
    }
    ++p;
    switch (c) {
      case '%':
        fputc('%', out);
        break;
      case 'X':
        link_conf.output_valid = 0;
        break;
      case 'F':
        fatal = true;
        break;
      case 'P':
        fputs(program_name, out);
        break;
      case 'E':
        // Reads the library's error when the directive is reached, so no library call that could
        // replace it should come between the failure and the message.
        fputs(ozmo_errmsg(ozmo_get_error()), out);
        break;
      case 'V':
        fprintf(out, "%08llx", static_cast<unsigned long long>(va_arg(ap, ozmo_vma)));
        break;
      case 'v':
        fprintf(out, "%llx", static_cast<unsigned long long>(va_arg(ap, ozmo_vma)));
        break;
      case 'W': {
        char digits[32];
        snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(va_arg(ap, ozmo_vma)));
        // Pads on the left to eight digits, not counting the prefix: 0x1234 has four digits and
        // gets four spaces, while eight or more digits get none.
        fprintf(out, "%*s0x%s", static_cast<int>(strlen(digits) < 8 ? 8 - strlen(digits) : 0), "", digits);
        break;
      }
      case 'T':
        put_symbol(out, va_arg(ap, const char*));
        break;
      case 'A':
        put_section(out, va_arg(ap, ozmo_section*));
        break;
      case 'B':
        put_file(out, va_arg(ap, ozmo*));
        break;
      case 'I':
        print_input_statement_name(out, va_arg(ap, input_file_stmt*));
        break;
      case 'S': {
        script_expr_node* node = va_arg(ap, script_expr_node*);
        // A null node means the script is still being parsed, so the lexer's current position is
        // used.
        const char* file = node ? expr_node_file(node) : lex_current_file();
        unsigned line = node ? expr_node_line(node) : lex_current_line();
        if (file)
          fprintf(out, "%s:%u", file, line);
        break;
      }
      case 'R': {
        ozmo_reloc* r = va_arg(ap, ozmo_reloc*);
        const char* sym = r->symbol_slot && *r->symbol_slot ? (*r->symbol_slot)->name : "*unknown*";
        fprintf(out, "%s+0x%llx (type %s)", sym, static_cast<unsigned long long>(r->addend),
                r->howto && r->howto->name ? r->howto->name : "?");
        break;
      }
      case 'C':
      case 'D':
      case 'G':
      case 'H': {
        // The three arguments are read in separate statements because C++ leaves the evaluation
        // order of call arguments unspecified, and va_arg depends on it.
        ozmo* f = va_arg(ap, ozmo*);
        ozmo_section* s = va_arg(ap, ozmo_section*);
        ozmo_vma off = va_arg(ap, ozmo_vma);
        put_source_location(out, c, f, s, off);
        break;
      }
      case 'p':
        fprintf(out, "%p", va_arg(ap, void*));
        break;
      case 's':
        fputs(va_arg(ap, const char*), out);
        break;
      case 'd':
        fprintf(out, "%d", va_arg(ap, int));
        break;
      case 'u':
        fprintf(out, "%u", va_arg(ap, unsigned));
        break;
      case 'l':
        // Only %ld and %lu are known. For anything else the "%l" is printed, no argument is taken,
        // and the character after it is handled as ordinary text.
        if (*p == 'd') {
          fprintf(out, "%ld", va_arg(ap, long));
          ++p;
        } else if (*p == 'u') {
          fprintf(out, "%lu", va_arg(ap, unsigned long));
          ++p;
        } else {
          fputs("%l", out);
        }
        break;
      // An unknown directive is echoed and takes no argument.
      default:
        fputc('%', out);
        fputc(c, out);
        break;
    }
  }
  // Only report_message passes warning as true, so with fatal warnings each of its messages marks
  // the output invalid, while map and info output does not.
  if (warning && link_conf.warnings_fatal)
    link_conf.output_valid = 0;
  if (fatal)
    jex_exit(1);
}

void print_to_file(FILE* stream, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_formatted(stream, gettext(fmt), ap, false);
  va_end(ap);
}

void print_info(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_formatted(stdout, gettext(fmt), ap, false);
  va_end(ap);
}

void report_message(const char* fmt, ...) {
  // Flushing standard output first keeps earlier ordinary output ahead of this message when both
  // streams go to the same place.
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  print_formatted(stderr, gettext(fmt), ap, true);
  va_end(ap);
  fflush(stderr);
}

void print_to_map(const char* fmt, ...) {
  if (!link_conf.map_file)
    return;
  va_list ap;
  va_start(ap, fmt);
  // The format "%!" is a request, not text: it queues a note of library, referrer and symbol, in
  // that order, instead of printing. It is matched as a whole string here because print_formatted
  // has no such directive. The pointers are stored uncopied, so what they refer to must outlive
  // the list.
  if (strcmp(fmt, "%!") == 0) {
    auto* note = static_cast<needed_library_note*>(xmalloc(sizeof(needed_library_note)));
    note->next = nullptr;
    note->library = va_arg(ap, const char*);
    note->referrer = va_arg(ap, ozmo*);
    note->symbol = va_arg(ap, const char*);
    *needed_tail = note;
    needed_tail = &note->next;
  } else {
    print_formatted(link_conf.map_file, gettext(fmt), ap, false);
  }
  va_end(ap);
}

// These two write straight to the map file, so it must be open; the null test is in print_to_map
// only.
void map_put_space() { fputc(' ', link_conf.map_file); }
void map_put_newline() { fputc('\n', link_conf.map_file); }

void report_link_internal_error(const char* file, int line) {
  report_message("%F%P: internal error %s %d\n", file, line);
  jex_exit(1);
}

void abort_with_location(const char* file, int line, const char* fn) {
  if (fn)
    report_message("%P: internal error: aborting at %s:%d in %s\n", file, line, fn);
  else
    report_message("%P: internal error: aborting at %s:%d\n", file, line);
  // The %F here ends the run, so the message with the location has to be reported before it.
  report_message("%P%F: please report this bug\n");
  jex_exit(1);
}

void print_input_statement_name(FILE* out, input_file_stmt* stmt) {
  ozmo* f = stmt->the_file;
  // An archive member prints as "(libx.a)foo.o". Any other input prints its local name, followed
  // by the file name in parentheses when the two differ, such as "-lm (/lib/libm.so)".
  bool member = f && f->parent_archive && !f->parent_archive->is_thin_archive;
  if (member)
    fprintf(out, "(%s)", f->parent_archive->filename);
  fputs(stmt->local_sym_name, out);
  if (!member && stmt->filename && filename_cmp(stmt->local_sym_name, stmt->filename) != 0)
    fprintf(out, " (%s)", stmt->filename);
}
