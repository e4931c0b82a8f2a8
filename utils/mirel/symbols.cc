// Symbol name tables, list and redefinition files, added symbols, and the
// choice of the output symbols.
#include <fnmatch.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "elf/elf.h"
#include "mirel.h"
#include "support/alloc.h"
#include "utils-common/common.h"

namespace mirel {

namespace {

// The hash table expects nonzero for equal entries, the reverse of strcmp, hence the comparison
// with 0.
int symbol_names_equal(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
// Hash and equality read old_name alone, so a lookup key may leave new_name null, as the one in
// select_output_symbols does.
uint32_t redefinition_hash(const void* p) { return htab_hash_string(static_cast<const Redefinition*>(p)->old_name); }
int redefinition_names_equal(const void* a, const void* b) {
  return strcmp(static_cast<const Redefinition*>(a)->old_name, static_cast<const Redefinition*>(b)->old_name) == 0;
}

}  // namespace

// No delete callback is given, so the table does not own its strings: whoever inserts a name must
// keep it allocated as long as the table is used.
htab* new_name_table() { return htab_create_alloc(16, htab_hash_string, symbol_names_equal, nullptr, xcalloc, free); }
htab* new_redefinition_table() {
  return htab_create_alloc(16, redefinition_hash, redefinition_names_equal, nullptr, xcalloc, free);
}

// Reads the whole file into one buffer, cuts it into lines in place and enters pointers into that
// buffer in the table. Each line gives at most one name, and '#' starts a comment. A file of size
// zero adds nothing, but sets the exit status to 1.
void read_symbol_list_file(Copier* c, const char* filename, htab* table) {
  int64_t size = checked_file_size(filename);
  if (size == 0) {
    c->exit_status = 1;
    return;
  }
  FILE* f = fopen(filename, "r");
  if (!f) fail_with_message(_("cannot open '%s': %s"), filename, strerror(errno));
  if (size < 0) size = 0;
  // The two extra bytes take the newline and the NUL added after the data: with 5 bytes read they
  // go to indexes 5 and 6, so the last line is ended even when the file does not end it.
  char* buffer = static_cast<char*>(xmalloc(static_cast<size_t>(size) + 2));
  size_t got = size ? fread(buffer, 1, static_cast<size_t>(size), f) : 0;
  if (got == 0 || ferror(f)) fail_with_message(_("%s: fread failed"), filename);
  fclose(f);
  buffer[got] = '\n';
  buffer[got + 1] = '\0';
  // The table entries point into this buffer, so it is kept with the copier instead of being freed
  // here.
  c->list_buffers.push_back(buffer);
  int line_count = 1;
  char* line = buffer;
  while (*line) {
    char* eol = line;
    while (*eol != '\n' && *eol != '\r' && *eol != '\0') ++eol;
    char* next = eol;
    if (*next == '\n' || *next == '\r') {
      char first = *next;
      *next++ = '\0';
      // Two different characters, CR LF or LF CR, are one line end. Two equal ones are two, so the
      // blank line between them still counts in line_count.
      if ((*next == '\n' || *next == '\r') && *next != first) *next++ = '\0';
    } else {
      ++next;  // a NUL ends the line; another right after it ends the list
    }
    // The line has been ended with a NUL by now, so this search cannot reach a '#' on a later
    // line.
    if (char* hash = strchr(line, '#')) *hash = '\0';
    char* name = line;
    while (*name == ' ' || *name == '\t') ++name;
    char* name_end = name;
    while (*name_end && *name_end != ' ' && *name_end != '\t') ++name_end;
    char* extra = name_end;
    while (*extra == ' ' || *extra == '\t') ++extra;
    // Only the first word counts: "foo bar" is reported but still enters foo. This look past the
    // word has to come before the NUL is written at name_end.
    if (*extra) report_problem(_("%s:%d: Ignoring rubbish found on this line"), filename, line_count);
    *name_end = '\0';
    // Blank lines and lines that hold just a comment leave an empty name, which must not become an
    // entry. A repeated name finds its old slot and replaces the pointer there with an equal
    // string.
    if (*name) {
      void** slot = htab_find_slot(table, name, HTAB_INSERT);
      *slot = name;
    }
    ++line_count;
    line = next;
  }
}

namespace {

// What the traversal callback needs, passed through its untyped data pointer: the name to test and
// the answer so far.
struct Wildcard_search {
  const char* name;
  bool found;
};

// Returning 1 continues the traversal and 0 stops it. A matching '!' pattern settles the answer,
// while a plain match must go on, since an exclusion may still follow. This makes the result
// independent of hash order: with "f*" and "!foo", foo is refused whichever comes first, and fab
// is accepted.
int wildcard_symbol_match(void** slot, void* data) {
  Wildcard_search* s = static_cast<Wildcard_search*>(data);
  const char* pattern = static_cast<const char*>(*slot);
  if (pattern[0] == '!') {
    if (fnmatch(pattern + 1, s->name, 0) == 0) {
      s->found = false;
      return 0;
    }
  } else if (fnmatch(pattern, s->name, 0) == 0) {
    s->found = true;
  }
  return 1;
}

}  // namespace

// Without wildcards this is one exact lookup; with them every pattern may have to be tried. A list
// made only of '!' patterns matches nothing, because the answer starts false and such patterns can
// only clear it.
bool symbol_in_list(const Copier* c, const char* name, htab* table) {
  if (htab_elements(table) == 0) return false;
  if (!c->wildcard) return htab_find(table, name) != nullptr;
  Wildcard_search s{name, false};
  htab_traverse(table, wildcard_symbol_match, &s);
  return s.found;
}

// Keeps the renaming one to one. The first table refuses a second new name for the same old one
// ("a b" then "a c"), and the reverse table refuses a second old name for the same target ("a b"
// then "c b").
void record_symbol_redefinition(Copier* c, const char* source, const char* old_name, const char* new_name) {
  Redefinition key{old_name, new_name};
  void** slot = htab_find_slot(c->redefine_specific, &key, HTAB_INSERT);
  if (*slot) fail_with_message(_("%s: Multiple redefinition of symbol \"%s\""), source, old_name);
  // This insertion goes into another table, so the slot found above stays valid; a second
  // insertion into the same table could move it.
  void** rslot = htab_find_slot(c->redefine_reverse, new_name, HTAB_INSERT);
  if (*rslot) fail_with_message(_("%s: Symbol \"%s\" is target of more than one redefinition"), source, new_name);
  // The key above only borrows the caller's strings, which in read_redefinition_file last for one
  // line, so the stored record gets copies. The reverse table shares the new_name copy instead of
  // owning another.
  Redefinition* r = static_cast<Redefinition*>(xmalloc(sizeof(Redefinition)));
  r->old_name = xstrdup(old_name);
  r->new_name = xstrdup(new_name);
  *slot = r;
  *rslot = const_cast<char*>(r->new_name);
}

// Takes one "old new" pair per line, with an optional '#' comment. For "foo bar\n" the scan goes
// from 0 to 3 for the old name, to 4 past the blank, to 7 for the new name and to 8 past the line
// end.
void read_redefinition_file(Copier* c, const char* filename) {
  FILE* f = fopen(filename, "r");
  if (!f) fail_with_message(_("couldn't open symbol redefinition file %s (error: %s)"), filename, strerror(errno));
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  fclose(f);
  const size_t n = text.size();
  size_t i = 0;
  int line = 1;
  auto is_blank = [&](size_t k) { return k < n && (text[k] == ' ' || text[k] == '\t'); };
  // The length of the line end at k: LF, CR LF, or a CR that ends the file.
  auto line_end = [&](size_t k) -> size_t {
    // At the end of the text the length is 0, so adding it to the position cannot step past n.
    if (k >= n) return 0;
    if (text[k] == '\n') return 1;
    if (text[k] == '\r') {
      if (k + 1 < n && text[k + 1] == '\n') return 2;
      // A CR in the middle of the text with no LF after it is not a line end, so word_end takes it
      // as part of a name.
      if (k + 1 == n) return 1;
    }
    return 0;
  };
  auto word_end = [&](size_t k) {
    while (k < n && !is_blank(k) && !line_end(k) && text[k] != '\0' && text[k] != '#') ++k;
    return k;
  };
  // Stops at LF alone. In a comment that ends in CR LF the CR is skipped with the text, and
  // line_end then counts just the LF.
  auto skip_comment = [&](size_t k) {
    while (k < n && text[k] != '\n') ++k;
    return k;
  };
  while (i < n) {
    size_t old_end = word_end(i);
    std::string old_name = text.substr(i, old_end - i);
    i = old_end;
    // An old name that runs to the end of the text has no new name, which is an error.
    if (i >= n && !old_name.empty()) fail_with_message(_("%s:%d: premature end of file"), filename, line);
    while (is_blank(i)) ++i;
    // Trailing blanks alone end the scan quietly; after an old name they are the same error as
    // above.
    if (i >= n) {
      if (!old_name.empty()) fail_with_message(_("%s:%d: premature end of file"), filename, line);
      break;
    }
    // Either a line without a pair, which is skipped, or an old name with nothing after it, which
    // is an error. A NUL is refused in both cases.
    if (text[i] == '#' || text[i] == '\0' || line_end(i)) {
      if (!old_name.empty()) fail_with_message(_("%s:%d: missing new symbol name"), filename, line);
      if (text[i] == '\0') fail_with_message(_("%s:%d: garbage found at end of line"), filename, line);
      if (text[i] == '#') i = skip_comment(i);
      i += line_end(i);
      ++line;
      continue;
    }
    size_t new_end = word_end(i);
    std::string new_name = text.substr(i, new_end - i);
    i = new_end;
    // A new name that runs up to the last byte is refused, so a pair on the last line needs
    // something after it, such as its line end.
    if (i >= n) fail_with_message(_("%s:%d: premature end of file"), filename, line);
    while (is_blank(i)) ++i;
    if (i < n) {
      if (text[i] == '#') i = skip_comment(i);
      else if (!line_end(i)) fail_with_message(_("%s:%d: garbage found at end of line"), filename, line);
    }
    // The old name is empty when the line starts with a blank, because word_end stops at once. The
    // word that follows is then read as the new name, and no pair is recorded.
    if (!old_name.empty()) record_symbol_redefinition(c, filename, old_name.c_str(), new_name.c_str());
    i += line_end(i);
    ++line;
  }
}

namespace {

struct Symbol_flag_word {
  const char* word;
  uint32_t flags;
};
// Words accepted after the value in an added symbol. One word may set two flags, and two words may
// mean the same flag, as global and export do.
const Symbol_flag_word symbol_flag_words[] = {
    {"local", OZMO_SYM_LOCAL},
    {"global", OZMO_SYM_GLOBAL},
    {"export", OZMO_SYM_GLOBAL},
    {"debug", OZMO_SYM_DEBUGGING},
    {"function", OZMO_SYM_FUNCTION},
    {"weak", OZMO_SYM_WEAK},
    {"section", OZMO_SYM_SECTION_SYM},
    {"constructor", OZMO_SYM_CONSTRUCTOR},
    {"warning", OZMO_SYM_WARNING},
    {"indirect", OZMO_SYM_INDIRECT},
    {"file", OZMO_SYM_FILE},
    {"object", OZMO_SYM_OBJECT},
    {"synthetic", OZMO_SYM_SYNTHETIC},
    {"indirect-function", OZMO_SYM_ZOV_INDIRECT_FUNCTION | OZMO_SYM_FUNCTION},
    {"unique-object", OZMO_SYM_ZOV_UNIQUE | OZMO_SYM_OBJECT},
};

// Copies the half-open range [from, to) to the heap with a NUL added; equal pointers give an empty
// string.
char* copy_range(const char* from, const char* to) {
  char* s = static_cast<char*>(xmalloc(static_cast<size_t>(to - from) + 1));
  memcpy(s, from, static_cast<size_t>(to - from));
  s[to - from] = '\0';
  return s;
}

}  // namespace

// Parses name=[section:]value[,flag...]. From "foo=.text:0x10,function,global" come the name foo,
// the section .text, the value 16 and both flags. Without a section the symbol becomes absolute,
// and without a flag list it is global.
void parse_added_symbol(Copier* c, const char* text) {
  const char* eq = strchr(text, '=');
  if (!eq) fail_with_message(_("bad format for %s"), "--add-symbol");
  Added_symbol* a = static_cast<Added_symbol*>(xmalloc(sizeof(Added_symbol)));
  *a = Added_symbol{nullptr, copy_range(text, eq), 0, OZMO_SYM_GLOBAL, nullptr, nullptr};
  const char* value = eq + 1;
  if (const char* colon = strchr(value, ':')) {
    a->section = copy_range(value, colon);
    value = colon + 1;
  }
  // Base 0 accepts decimal, 0x and leading-zero octal, and the conversion stops by itself at the
  // comma. The value is cut to 32 signed bits; make_added_symbol extends the sign again.
  a->value = static_cast<int32_t>(strtol(value, nullptr, 0));
  if (const char* comma = strchr(value, ',')) {
    // A flag list replaces the global default, so "foo=1,function" is not global unless it says
    // so.
    a->flags = 0;
    const char* p = comma + 1;
    while (*p) {
      const char* end = strchr(p, ',');
      if (!end) end = p + strlen(p);
      size_t len = static_cast<size_t>(end - p);
      bool found = false;
      for (const Symbol_flag_word& w : symbol_flag_words) {
        // The length test keeps a shorter word such as indirect from matching the start of
        // indirect-function. Case is ignored.
        if (strlen(w.word) == len && strncasecmp(w.word, p, len) == 0) {
          a->flags |= w.flags;
          found = true;
          break;
        }
      }
      // Seven is the length of "before=", so the form with no symbol name behind it is rejected as
      // an unknown flag. An empty item between two commas ends the same way.
      if (!found && len > 7 && strncasecmp(p, "before=", 7) == 0) {
        a->before = copy_range(p + 7, end);
        found = true;
      }
      if (!found) {
        report_problem(_("unrecognized symbol flag `%s'"), copy_range(p, end));
        fail_with_message(_("supported flags: %s"),
                          "local, global, export, debug, function, weak, section, constructor, warning, indirect, "
                          "file, object, synthetic, indirect-function, unique-object, before=<othersym>");
      }
      p = *end ? end + 1 : end;
    }
  }
  // Entries with a before name go to the front and the others to the end, so the former make up
  // one run at the head of the list. select_output_symbols relies on this when it looks at the
  // first entry alone and stops at the first entry without one.
  if (a->before) {
    a->next = c->added_symbols;
    c->added_symbols = a;
  } else {
    Added_symbol** tail = &c->added_symbols;
    while (*tail) tail = &(*tail)->next;
    *tail = a;
  }
  ++c->added_count;
}

// True when some option may drop, change or add a symbol. The strip test is a numeric range, so it
// depends on the order of the enumerators from strip_debug to strip_all. Lists count by their
// entries: one read from a file of comments does not count.
bool symbols_selected(const Copier* c) {
  return (c->strip_level >= strip_debug && c->strip_level <= strip_all) || c->discard_level != locals_undef ||
         c->localize_hidden || htab_elements(c->strip_specific) || htab_elements(c->strip_unneeded_list) ||
         htab_elements(c->keep_specific) || htab_elements(c->localize_specific) ||
         htab_elements(c->globalize_specific) || htab_elements(c->keepglobal_specific) ||
         htab_elements(c->weaken_specific) || htab_elements(c->redefine_specific) || c->symbol_prefix ||
         c->sections_removed || c->sections_copied || c->convert_debugging || c->change_leading_char ||
         c->remove_leading_char || c->renames || c->weaken_all || c->added_count;
}

// Flags the symbols that relocations of the surviving sections refer to. select_output_symbols
// reads that flag, so this has to run over the sections first, and c->isympp must already hold the
// input symbols.
void mark_relocation_symbols(ozmo* ibfd, ozmo_section* isec, void* data) {
  Copier* c = static_cast<Copier*>(data);
  // A section without an output section is not written, so its relocations need no symbol kept.
  if (!isec->output_section) return;
  if (!(isec->flags & OZMO_SEC_RELOC)) return;
  long size = ozmo_get_reloc_upper_bound(ibfd, isec);
  if (size < 0) {
    // The format has no relocations to give for this section, which is no failure of the copy.
    if (ozmo_get_error() == ozmo_error_invalid_operation) return;
    fail_with_ozmo_error(ozmo_get_filename(ibfd));
  }
  if (size == 0) return;
  ozmo_reloc** relocs = static_cast<ozmo_reloc**>(xmalloc(static_cast<size_t>(size)));
  long count = ozmo_canonicalize_reloc(ibfd, isec, relocs, c->isympp);
  if (count < 0) fail_with_ozmo_error(ozmo_get_filename(ibfd));
  for (long i = 0; i < count; ++i) {
    ozmo_symbol** slot = relocs[i]->symbol_slot;
    if (!slot || !*slot) continue;
    ozmo_symbol* y = *slot;
    // The common, undefined and absolute section symbols are reached through global pointers and
    // are not the input file's own, so they are left unmarked.
    if (y == ozmo_com_section_ptr->symbol || y == ozmo_und_section_ptr->symbol ||
        y == ozmo_abs_section_ptr->symbol)
      continue;
    y->flags |= OZMO_SYM_KEEP;
  }
  free(relocs);
}

namespace {

ozmo_symbol* make_added_symbol(Added_symbol* a, ozmo* obfd) {
  ozmo_symbol* y = ozmo_make_empty_symbol(obfd);
  y->name = a->name;
  // Going through a signed 64-bit type extends the sign, so -4 becomes 0xfffffffffffffffc in a
  // 64-bit address.
  y->value = static_cast<ozmo_vma>(static_cast<int64_t>(a->value));
  y->flags = a->flags;
  if (a->section) {
    // The section is looked up in the output, so it must exist there before symbols are chosen,
    // and a section left out of the copy cannot take an added symbol.
    ozmo_section* s = ozmo_get_section_by_name(obfd, a->section);
    if (!s) fail_with_message(_("Section %s not found"), a->section);
    y->section = s;
  } else {
    y->section = ozmo_abs_section_ptr;
  }
  return y;
}

// The result lies in memory that belongs to obfd, so the caller frees nothing. The last copy
// brings the NUL along.
const char* concat3(ozmo* obfd, const char* a, const char* b, const char* d) {
  size_t la = strlen(a), lb = strlen(b), ld = strlen(d);
  char* s = static_cast<char*>(ozmo_alloc(obfd, la + lb + ld + 1));
  memcpy(s, a, la);
  memcpy(s + la, b, lb);
  memcpy(s + la + lb, d, ld + 1);
  return s;
}

}  // namespace

// For each input symbol this works out the new name, then whether to keep it, then its binding,
// and changes the symbol in place. osyms needs room for count plus added_count entries and the
// closing null, which the returned number leaves out.
unsigned select_output_symbols(Copier* c, ozmo* ibfd, ozmo* obfd, ozmo_symbol** isyms, long count,
                               ozmo_symbol** osyms) {
  unsigned out = 0;
  bool relocatable = !(ibfd->flags & (EXEC_P | DYNAMIC));
  char lead_in = ibfd->target_vec->symbol_leading_char;
  char lead_out = obfd->target_vec->symbol_leading_char;
  // Looking at the head is enough, because parse_added_symbol puts these entries first.
  bool before_entries = c->added_symbols && c->added_symbols->before;
  bool have_lists = htab_elements(c->strip_specific) || htab_elements(c->strip_unneeded_list) ||
                    htab_elements(c->keep_specific) || htab_elements(c->localize_specific) ||
                    htab_elements(c->globalize_specific) || htab_elements(c->keepglobal_specific) ||
                    htab_elements(c->weaken_specific);
  for (long i = 0; i < count; ++i) {
    ozmo_symbol* sym = isyms[i];
    uint32_t flags = sym->flags;
    ozmo_section* sec = sym->section;
    const char* name = sym->name;
    // The comparison uses the input name, since it comes before any renaming below.
    if (before_entries) {
      unsigned n = 0;
      for (Added_symbol* a = c->added_symbols; a && a->before && n < c->added_count; a = a->next, ++n) {
        if (*a->before && strcmp(a->before, name) == 0) {
          osyms[out++] = make_added_symbol(a, obfd);
          free(const_cast<char*>(a->before));
          // An empty string marks the entry as placed. It must stay non-null, because the loop
          // above ends at the first null, and the last loop skips placed entries by the same sign.
          a->before = "";
          break;
        }
      }
    }
    bool renamed = false;
    if (htab_elements(c->redefine_specific)) {
      Redefinition key{name, nullptr};
      if (Redefinition* r = static_cast<Redefinition*>(htab_find(c->redefine_specific, &key))) {
        name = r->new_name;
        renamed = true;
      }
    }
    // A section symbol follows its section's new name, unless a redefinition has already named it.
    if (!renamed && (flags & OZMO_SYM_SECTION_SYM)) {
      for (Section_rename* r = c->renames; r; r = r->next)
        if (strcmp(r->old_name, name) == 0) {
          name = r->new_name;
          break;
        }
    }
    // Set once the prefix has been put behind the leading character, so that it is not added
    // again. With '_' on both sides and the prefix p, "_foo" becomes "_pfoo"; with no leading
    // character in the output it becomes "foo" here and "pfoo" below.
    bool prefixed = false;
    if (lead_in && name[0] == lead_in) {
      if (c->change_leading_char) {
        if (!lead_out) name = name + 1;
        else if (c->symbol_prefix) {
          char d[2] = {lead_out, 0};
          name = concat3(obfd, d, c->symbol_prefix, name + 1);
          prefixed = true;
        } else {
          char d[2] = {lead_out, 0};
          name = concat3(obfd, d, "", name + 1);
        }
      } else if (c->remove_leading_char &&
                 ((flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) || ozmo_is_und_section(sec) ||
                  ozmo_is_com_section(sec))) {
        name = name + 1;
      }
    } else if (c->change_leading_char && !lead_in && lead_out) {
      char d[2] = {lead_out, 0};
      name = concat3(obfd, d, "", name);
    }
    if (c->symbol_prefix && !prefixed) name = concat3(obfd, c->symbol_prefix, name, "");
    // The new name goes into the symbol before any keep decision, so the strip, keep and binding
    // lists below are matched against output names, not input names.
    sym->name = name;

    bool keep;
    bool undefined = ozmo_is_und_section(sec);
    // Stripping everything comes first and overrides even the mark of a relocation; only the keep
    // options further down can bring a symbol back.
    if (c->strip_level == strip_all) {
      keep = false;
    } else if (flags & OZMO_SYM_KEEP) {
      // Dropping this symbol would leave a relocation without its target. A request to strip it is
      // therefore refused with a message and a failing exit status, while the copy goes on.
      keep = true;
      if (symbol_in_list(c, name, c->strip_specific)) {
        report_problem(_("not stripping symbol `%s' because it is named in a relocation"), name);
        c->exit_status = 1;
      }
    } else if ((flags & OZMO_SYM_SECTION_SYM) && sec && sec->symbol && (sec->symbol->flags & OZMO_SYM_KEEP)) {
      if (symbol_in_list(c, name, c->strip_specific)) {
        report_problem(_("not stripping symbol `%s' because it is named in a relocation"), name);
        c->exit_status = 1;
      }
      keep = !symbol_in_list(c, name, c->strip_unneeded_list);
    } else {
      // The order of these tests decides. Globals, weak symbols and commons of a relocatable file
      // stay even with strip_unneeded, as a later link may need them; in a linked file the same
      // symbols go. Debugging symbols are settled before the rules for locals.
      if (relocatable && ((flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) || ozmo_is_com_section(sec)))
        keep = true;
      else if (ozmo_decode_symclass(sym) == 'I')
        keep = true;
      else if (undefined || (flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) || ozmo_is_com_section(sec))
        keep = c->strip_level != strip_unneeded;
      else if (flags & OZMO_SYM_DEBUGGING)
        keep = !(c->strip_level == strip_debug || c->strip_level == strip_unneeded || c->convert_debugging);
      else if (c->strip_level == strip_unneeded || c->discard_level == locals_all)
        keep = false;
      else if (c->discard_level == locals_start_l)
        keep = !ozmo_is_local_label(ibfd, sym);
      else
        keep = true;
      // The lists can only take away what the general rules kept. Symbols held by a relocation do
      // not come through here.
      if (keep && have_lists &&
          (symbol_in_list(c, name, c->strip_specific) || symbol_in_list(c, name, c->strip_unneeded_list)))
        keep = false;
    }
    // Keep requests are applied after all strip rules, so they win over them, strip_all included.
    if (!keep && have_lists &&
        ((c->keep_file_symbols && (flags & OZMO_SYM_FILE)) || symbol_in_list(c, name, c->keep_specific)))
      keep = true;
    else if (!keep && c->keep_file_symbols && (flags & OZMO_SYM_FILE))
      keep = true;
    // Comes last because no rule may keep a symbol whose section is left out. The constant
    // sections are not part of the file and are not asked about.
    if (keep && sec && !ozmo_is_const_section(sec) && section_is_stripped(c, ibfd, sec)) keep = false;
    if (!keep) continue;
    if (have_lists || c->weaken_all || c->localize_hidden) {
      // The tests here read the saved input flags while the changes go to sym->flags. A symbol
      // that is both weakened and localized thus ends up local, and one just made local is not
      // turned global again by the last test.
      if ((flags & OZMO_SYM_GLOBAL) && (c->weaken_all || symbol_in_list(c, name, c->weaken_specific))) {
        sym->flags &= ~OZMO_SYM_GLOBAL;
        sym->flags |= OZMO_SYM_WEAK;
      }
      // Undefined symbols are left out, since another file must supply them. A non-empty
      // keep-global list makes every defined global it does not name local. The visibility sits in
      // the low two bits of st_other, which is read for ELF input alone.
      if (!undefined && (flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK)) &&
          (symbol_in_list(c, name, c->localize_specific) ||
           (htab_elements(c->keepglobal_specific) && !symbol_in_list(c, name, c->keepglobal_specific)) ||
           (c->localize_hidden && ozmo_get_flavour(ibfd) == ozmo_target_elf_flavour &&
            ((sym->elf.st_other & 3) == elf::STV_INTERNAL || (sym->elf.st_other & 3) == elf::STV_HIDDEN)))) {
        sym->flags &= ~(OZMO_SYM_GLOBAL | OZMO_SYM_WEAK);
        sym->flags |= OZMO_SYM_LOCAL;
      }
      if (!undefined && (flags & OZMO_SYM_LOCAL) && symbol_in_list(c, name, c->globalize_specific)) {
        sym->flags &= ~OZMO_SYM_LOCAL;
        sym->flags |= OZMO_SYM_GLOBAL;
      }
    }
    osyms[out++] = sym;
  }
  unsigned n = 0;
  for (Added_symbol* a = c->added_symbols; a && n < c->added_count; a = a->next, ++n) {
    // A name that is still there was not met among the input symbols, so the entry has no place to
    // go.
    if (a->before && *a->before) fail_with_message(_("'before=%s' not found"), a->before);
    if (a->before) continue;
    osyms[out++] = make_added_symbol(a, obfd);
  }
  osyms[out] = nullptr;
  return out;
}

}  // namespace mirel
