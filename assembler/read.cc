// The statement reader: labels, assignments, directives, macro calls and
// instructions, one statement at a time.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

// Splits scrubbed assembler text into statements and acts on them in place, in the input buffer
// itself. read_begin_statements must run first, because it fills the character tables and the
// directive table the rest depends on. read_source_file then draws buffer after buffer, moves
// input_pointer towards buffer_end, and sends a statement to label, assignment, directive, macro
// or instruction handling. Macro expansions and included files are pushed as new input, after
// which both pointers are reloaded. Code that consumes a statement leaves input_pointer just past
// its terminator, since the main loop looks at the byte before it to detect a new statement.
char* input_pointer;
char* buffer_end;
// Zero for a character inside a statement, 1 for NUL and newline, 2 for the target's separator
// characters.
unsigned char end_of_statement_table[256];
unsigned char name_char_table[256];
// Where find_end_of_statement's plain scan stops: ends of statements, the
// text's end, backslashes and double quotes.
static unsigned char statement_scan_stop[256];
// The label defined on the current statement, or null; cleared at the start of the next one, so it
// survives from "foo:" to the directive behind it.
symbol_entry* statement_label;
bool pending_mri_align;
// A power of two: 4 gives bundles of at most 1 << 4 = 16 bytes, and 0 turns bundling off.
unsigned bundle_align_p2;
// Non-null while a locked sequence is open; it marks the frag from which the sequence's size is
// measured.
frag_block* bundle_lock_frag;
unsigned bundle_lock_depth;
section_ref bundle_lock_section;
int bundle_lock_subsection;
static const char* bundle_lock_file;
static unsigned bundle_lock_line;

static string_hash_table* pseudo_op_table;
static bool inserting_target_table;
// Compared with a row's handler after the call, so that read_source_file knows the directive just
// run ends the file.
static void (*s_end_handler)(int);

// Where temp_ilp keeps the real input. There is one slot, guarded by temporary_input, so these
// redirections cannot nest.
static char* saved_ilp;
static char* saved_limit;
static bool temporary_input;

// The row last found for a directive's spelling.
static spelling_memo<pseudo_op_entry, 16> directive_memo;

static const pseudo_op_entry* find_directive(const char* name, size_t length) {
  return directive_memo.find(name, length, [](const char* n, size_t l) {
    return static_cast<const pseudo_op_entry*>(hash_get_len(pseudo_op_table, n, l));
  });
}

// The rows themselves become the table's values, so they must outlive it. The memo is dropped
// first because its remembered lookups may no longer match the table.
void insert_pseudo_op_rows(const pseudo_op_entry* table, const char* table_name) {
  directive_memo.forget();
  for (const pseudo_op_entry* row = table; row->name; ++row) {
    const char* error = hash_add_new(pseudo_op_table, row->name, const_cast<pseudo_op_entry*>(row));
    // A repeated name is fatal while the target's own rows go in. Later tables may repeat a name
    // that is already there without complaint.
    if (error && (inserting_target_table || strcmp(error, "exists") != 0))
      report_fatal("error constructing %s pseudo-op table: %s", table_name, error);
  }
}

// Takes the name without its leading dot, the form in which the rows are stored.
bool pseudo_op_exists(const char* name) { return hash_get(pseudo_op_table, name) != nullptr; }

extern const pseudo_op_entry core_pseudo_table[];
void s_end(int);

// Until this has run the tables are all zero, and the first loop of find_end_of_statement would
// not stop even at a NUL.
void read_begin_statements() {
  for (int c = 0; c < 256; ++c) {
    unsigned char v = 0;
    if (isdigit(c)) v = 1;
    // Digits get 1 and characters that may begin a name get 3, so the two kinds can be told apart
    // by one bit. Bytes from 128 up count as name characters, which admits UTF-8 names.
    if (isalpha(c) || c == '$' || c == '.' || c == '_' || c >= 128) v = 3;
    name_char_table[c] = v;
  }
  if (options.mri_mode) name_char_table[(unsigned char)'?'] = 3;
  end_of_statement_table[0] = 1;
  end_of_statement_table[(unsigned char)'\n'] = 1;
  for (const char* p = arm_line_separator_chars; *p; ++p) end_of_statement_table[(unsigned char)*p] = 2;
  // Copied after the separators are entered; done earlier, the quick scan would run straight over
  // them.
  for (int c = 0; c < 256; ++c) statement_scan_stop[c] = end_of_statement_table[c] != 0;
  statement_scan_stop[0] = statement_scan_stop[(unsigned char)'\\'] = statement_scan_stop[(unsigned char)'"'] = 1;

  // A few hundred fixed names: a small table keeps its buckets in cache.
  pseudo_op_table = hash_table_create_sized(1021);
  // Raised for the target's table alone, which makes a duplicate inside it an error. It must drop
  // again before the object-format rows go in.
  inserting_target_table = true;
  insert_pseudo_op_rows(md_pseudo_table, "md");
  inserting_target_table = false;
  insert_pseudo_op_rows(elf_pseudo_table, "obj");
  insert_pseudo_op_rows(core_pseudo_table, "standard");
  insert_pseudo_op_rows(cfi_pseudo_table, "cfi");
  s_end_handler = s_end;
}

// Stops at the first end character, even one within quotes; find_end_of_statement is the routine
// that honours quoting.
void ignore_rest_of_line() {
  while (input_pointer < buffer_end && !is_end_of_statement(*input_pointer)) ++input_pointer;
  // At buffer_end there is no terminator to step over, so the pointer stays there.
  if (input_pointer < buffer_end) {
    kesh_assert(is_end_of_statement(*input_pointer));
    ++input_pointer;
  }
}

// Returns the kind of terminator it consumed, 1 for newline or NUL and 2 for a separator, or 0
// after reporting junk. In all three cases the rest of the statement is gone afterwards.
int demand_empty_rest_of_line() {
  skip_blank();
  // Held unsigned because it indexes a 256-entry table; a plain char above 127 could be negative.
  unsigned char c = (unsigned char)*input_pointer;
  if (is_end_of_statement(c)) {
    ++input_pointer;
    return end_of_statement_table[c];
  }
  if (isprint(c))
    report_error("junk at end of line, first unrecognized character is `%c'", c);
  else
    report_error("junk at end of line, first unrecognized character valued 0x%x", c);
  ignore_rest_of_line();
  return 0;
}

bool at_end_of_statement() {
  skip_blank();
  return is_end_of_statement(*input_pointer);
}

// Returns the terminator's address without moving input_pointer. With ';' as a separator, the text
// `.ascii "a;b"; nop` ends at the second ';', since the first falls inside double quotes. With
// quote_mode, single quotes protect text as well.
char* find_end_of_statement(char* s, bool quote_mode, bool in_macro) {
  char quote = 0;
  bool escaped = false;
  // Outside quotes and escapes only a statement's end, a backslash, a
  // quote or the end of the text stops the scan: step over the rest.
  while (!statement_scan_stop[(unsigned char)*s] && !(quote_mode && *s == '\'')) ++s;
  for (;; ++s) {
    unsigned char c = (unsigned char)*s;
    bool ends;
    if (!quote)
      ends = is_end_of_statement(c);
    else
      ends = iscntrl(c) && !(quote_mode && quote == '\'') && c != '\t';
    // NUL ends the scan whatever the quoting, which keeps it inside the text.
    if (c == 0) ends = true;
    // Tested before the escape is consumed, so a backslash does not hide a newline. The exception
    // is "\@" in a macro body, where '@' would otherwise end the statement if it is a separator.
    if (ends && !(escaped && in_macro && c == '@')) break;
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (quote_mode && c == '\'' && quote != '"') {
      quote = quote ? 0 : '\'';
      continue;
    }
    if (c == '"') {
      if (!quote)
        quote = '"';
      else if (quote == '"')
        quote = 0;
    }
  }
  if (quote) report_warning("missing closing `%c'", quote);
  // Still escaped here means the backslash was the last character before the end. Skipped
  // conditional text gets no such warning.
  if (escaped && !ignoring_input()) report_warning("stray `\\'");
  return s;
}

// Appends one statement without its terminator and returns that terminator, or 0 when input has
// run out. A NUL terminator is returned as a newline, so it cannot be mistaken for the end of
// input.
int read_statement_into_buffer(text_buffer* buffer, bool in_macro) {
  if (input_pointer > buffer_end) return 0;
  if (input_pointer == buffer_end) {
    buffer_end = input_scrub_next_buffer(&input_pointer);
    if (!buffer_end) return 0;
  }
  // Reads the byte before the statement, so a buffer must have a readable byte ahead of its first
  // character.
  if (input_pointer[-1] == '\n') advance_line_counters();
  char* end = find_end_of_statement(input_pointer, false, in_macro);
  if (end > buffer_end) end = buffer_end;
  text_buffer_append_bytes(buffer, input_pointer, end - input_pointer);
  int c = *end;
  input_pointer = end;
  if (input_pointer < buffer_end) ++input_pointer;
  return c ? c : '\n';
}

// Makes a separate NUL-terminated string the input until restore_ilp. The string must stay alive
// until then, and a second call before the restore aborts.
void temp_ilp(char* string) {
  if (temporary_input) kesh_abort();
  temporary_input = true;
  saved_ilp = input_pointer;
  saved_limit = buffer_end;
  input_pointer = string;
  buffer_end = string + strlen(string);
}

void restore_ilp() {
  if (!temporary_input) kesh_abort();
  temporary_input = false;
  input_pointer = saved_ilp;
  buffer_end = saved_limit;
  saved_ilp = nullptr;
}

void include_file_as_input(const char* name) {
  // The current position is handed over before input_pointer is replaced by the new file's first
  // buffer.
  input_scrub_include_file(name, input_pointer);
  buffer_end = input_scrub_next_buffer(&input_pointer);
}

// The caller must have put a NUL at the statement's end and left input_pointer on it. On success
// the saved character is put back here and the expansion becomes the input; on false nothing is
// restored, and the caller still has to do it.
static bool try_macro_call(char end_char, char* word) {
  (void)word;
  text_buffer expansion;
  text_buffer_init(&expansion);
  const char* error = nullptr;
  if (!macro_find_and_expand(word, &expansion, &error)) {
    text_buffer_free(&expansion);
    return false;
  }
  // A bad call is reported but still counts as a macro call, so the word is not then tried as an
  // instruction.
  if (error) report_error("%s", error);
  *input_pointer = end_char;
  input_scrub_include_text(&expansion, input_pointer, true);
  text_buffer_free(&expansion);
  buffer_end = input_scrub_next_buffer(&input_pointer);
  return true;
}

// Entered with input_pointer on the first '='. "x = 5" comes with mode 1 and assigns with 0; "x ==
// 5" comes with -1, which is passed on.
static void equals(char* name, int mode) {
  ++input_pointer;
  if (*input_pointer == '=') ++input_pointer;
  while (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
  assign_symbol(name, mode == -1 ? -1 : 0);
  demand_empty_rest_of_line();
}

static void do_mri_align() {
  if (!pending_mri_align) return;
  pending_mri_align = false;
  frag_pad_to_alignment(1, 0, 0);
  section_raise_alignment(current_section, 1);
  // The statement's label was defined before the padding went in, so it is moved to the address
  // behind it.
  if (statement_label) symbol_set_to_here(statement_label);
}

// The label of a TI CCS line: the first word, with an optional colon.  The
// target may refuse it; a refused name becomes a detached absolute symbol.
static void ccs_line_label() {
  char* s;
  char n = read_name_in_place(&s);
  if (arm_label_without_colon(s))
    statement_label = symbol_define_label(s);
  else
    symbol_build_detached(keep_text(s), absolute_section, 0, &zero_address_frag);
  put_back_name_end(n);
  if (n == '"') ++input_pointer;
  if (*input_pointer == ':') ++input_pointer;
}

// Empty when the word had no capitals; the lower-cased text is then the original spelling.
std::string statement_word_as_written;

static void handle_app_section() {
  // Accounts for the newline of the "#APP" line, which the caller has already stepped over.
  advance_line_counters();
  text_buffer body;
  text_buffer_init(&body);
  for (;;) {
    char* found = nullptr;
    for (char* p = input_pointer; p + 8 <= buffer_end; ++p)
      if (memcmp(p, "#NO_APP\n", 8) == 0) {
        found = p;
        break;
      }
    if (found) {
      text_buffer_append_bytes(&body, input_pointer, found - input_pointer);
      input_pointer = found + 8;
      break;
    }
    text_buffer_append_bytes(&body, input_pointer, buffer_end - input_pointer);
    input_pointer = buffer_end;
    buffer_end = input_scrub_next_buffer(&input_pointer);
    if (!buffer_end) {
      // A null input_pointer ends both loops of read_source_file.
      input_pointer = nullptr;
      break;
    }
  }
  text_buffer scrubbed;
  text_buffer_init(&scrubbed);
  // Text between the markers has not been scrubbed yet, so it is gathered whole, scrubbed here and
  // then pushed back as input.
  text_buffer_append_scrubbed(&scrubbed, &body);
  text_buffer_free(&body);
  if (!buffer_end) {
    text_buffer_free(&scrubbed);
    return;
  }
  input_scrub_include_text(&scrubbed, input_pointer, false);
  text_buffer_free(&scrubbed);
  buffer_end = input_scrub_next_buffer(&input_pointer);
}

// Without a lock, one instruction forms a bundle of its own and is finished at once. Within a
// lock, the size of the whole sequence so far is checked after each instruction, and closing it is
// left to the unlock.
static void bundle_around_instruction(char* statement) {
  if (bundle_lock_frag && (current_section != bundle_lock_section || current_subsection != bundle_lock_subsection)) {
    report_error("cannot change section or subsection inside .bundle_lock");
    bundle_lock_frag = nullptr;
    bundle_lock_depth = 0;
  }
  if (!bundle_lock_frag && bundle_align_p2) {
    start_bundle();
    // Taken after start_bundle and before assembling, because md_assemble may move current_frag
    // on.
    frag_block* start = current_frag;  // the bundle's first frag
    md_assemble(statement);
    unsigned size = pending_bundle_size(start);
    if (size > (1u << bundle_align_p2))
      report_error("single instruction is %u bytes long but .bundle_align_mode limit is %u", size,
                   1u << bundle_align_p2);
    finish_bundle(start, size);
    return;
  }
  md_assemble(statement);
  if (bundle_lock_frag) {
    unsigned size = pending_bundle_size(bundle_lock_frag);
    if (size > (1u << bundle_align_p2))
      report_error(".bundle_lock sequence at %u bytes but .bundle_align_mode limit is %u bytes", size,
                   1u << bundle_align_p2);
  }
}

// Exempt rows leave pending_mri_align set, so the alignment waits for a later statement that calls
// for it.
static bool mri_align_exempt(const pseudo_op_entry* row) {
  extern void s_globl(int);
  if (row->handler == s_space && row->argument == 1) return true;
  if (row->handler == emit_data_directive && row->argument == 1) return true;
  if (row->handler == s_ignore || row->handler == s_globl) return true;
  if (row->handler == s_if || row->handler == s_ifdef || row->handler == s_ifc || row->handler == s_ifeqs ||
      row->handler == s_else || row->handler == s_endif)
    return true;
  return false;
}

void read_source_file(const char* name) {
  buffer_end = input_scrub_new_file(name);
  unsigned l;
  listing_new_file(current_position(&l));
  listing_start_line(nullptr);
  dependency_register(name);
  if (options.debug_format == DEBUG_STABS) stabs_file_start();
  std::string last_listed_statement;
  while ((buffer_end = input_scrub_next_buffer(&input_pointer)) != nullptr) {
    while (input_pointer && input_pointer < buffer_end) {
      // False after a label on the same line, so "foo: nop" gets its setup once and keeps
      // statement_label for the nop.
      if (is_end_of_statement(input_pointer[-1])) {
        // Gives "." the address at which this statement starts, before anything in it can emit
        // bytes.
        sym_set_value(dot_symbol, frag_current_offset());
        dot_symbol->frag = current_frag;
        arm_forget_last_label();
        if (input_pointer[-1] == '\n') advance_line_counters();
        if (options.listing) {
          if ((options.listing & LISTING_MACEXP) && macro_nesting_level() > 0) {
            char* end = find_end_of_statement(input_pointer, false, false);
            // At nesting level 2 the listed line begins with ">> ".
            std::string text(macro_nesting_level(), '>');
            text += ' ';
            text.append(input_pointer, end - input_pointer);
            listing_start_line(text.c_str());
          } else if (!input_from_macro_expansion()) {
            listing_start_line(nullptr);
          }
        }
        statement_label = nullptr;
        // TI CCS mode: a word at the very start of a line is a label.
        if (arm_ccs_mode && (name_may_start(*input_pointer) || *input_pointer == '"') && !ignoring_input())
          ccs_line_label();
      }
      while (*input_pointer == ' ' || *input_pointer == '\t' || *input_pointer == '\f') ++input_pointer;
      char c = *input_pointer;
      if (is_end_of_statement(c)) {
        ++input_pointer;
        continue;
      }
      if (c >= '0' && c <= '9') {
        if (ignoring_input()) {
          ignore_rest_of_line();
          continue;
        }
        char* p = input_pointer;
        // Counted without overflow: a number too long for a label wraps.
        unsigned long digits = 0;
        while (*p >= '0' && *p <= '9') digits = digits * 10 + (unsigned long)(*p++ - '0');
        // Masking off the sign bit keeps the number non-negative after a wrap.
        long n = (long)(digits & LONG_MAX);
        if (*p == ':') {
          fb_label_instance_step(n);
          symbol_entry* s = symbol_define_label(fb_label_name(n, 0));
          (void)s;
          input_pointer = p + 1;
          continue;
        }
        demand_empty_rest_of_line();
        continue;
      }
      if (c == '#' && strchr(arm_line_comment_chars, '#')) {
        if (strncmp(input_pointer + 1, "APP\n", 4) == 0) {
          // Steps over the five characters of "#APP\n".
          input_pointer += 5;
          handle_app_section();
          continue;
        }
        ignore_rest_of_line();
        continue;
      }
      if (!name_may_start(c) && c != '"') {
        if (ignoring_input()) {
          ignore_rest_of_line();
          continue;
        }
        demand_empty_rest_of_line();
        continue;
      }
      if (ignoring_input()) {
        // Quote-aware, so a separator within a skipped string does not expose its tail as a new
        // statement.
        char* end = find_end_of_statement(input_pointer, false, false);
        input_pointer = end < buffer_end ? end + 1 : buffer_end;
        continue;
      }
      char* s;
      char n = read_name_in_place(&s);
      char* after = input_pointer;
      if (n == '"') after = input_pointer + 1;
      char next = n == '"' ? *after : n;
      if (next == ':' || (next == '/' && arm_thumb_data_marker(s))) {
        statement_label = symbol_define_label(s);
        put_back_name_end(n);
        ++input_pointer;
        skip_blank();
        continue;
      }
      // The second test handles one blank before the sign: in "x = 5" the name ends at the blank
      // and after[1] is '='.
      if (next == '=' || ((next == ' ' || next == '\t') && after[1] == '=')) {
        // Copied because put_back_name_end overwrites the NUL that ends the name in the buffer.
        std::string name = s;
        put_back_name_end(n);
        while (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
        bool reassign = input_pointer[1] == '=';
        if (!reassign) arm_warn_symbol_like_mnemonic(name.c_str());
        equals(&name[0], reassign ? -1 : 1);
        continue;
      }
      // A directive, macro or instruction word: kept as written (a register
      // alias is named by it), then lower-cased in place.
      // The name ends where its terminator was: no need to measure it.
      // Only a word with capitals is kept aside: any other reads the same
      // lower-cased.
      size_t word_length = (size_t)(input_pointer - s);
      char* first_capital = s;
      while (first_capital < s + word_length && !(*first_capital >= 'A' && *first_capital <= 'Z')) ++first_capital;
      if (first_capital < s + word_length) {
        statement_word_as_written.assign(s, word_length);
        for (char* p = first_capital; p < s + word_length; ++p)
          if (*p >= 'A' && *p <= 'Z') *p = (char)(*p + ('a' - 'A'));
      } else {
        statement_word_as_written.clear();
      }
      if (*s == '.') {
        // Drops the dot: ".word" has length 5 and is looked up as "word" with length 4.
        const pseudo_op_entry* row = find_directive(s + 1, word_length - 1);
        if (row && row->handler) {
          if (pending_mri_align && !mri_align_exempt(row)) do_mri_align();
          put_back_name_end(n);
          // Handlers start at the first operand character, not at the blank before it.
          if (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
          row->handler(row->argument);
          if (row->handler == s_end_handler) goto end_of_file;
          if (!input_pointer) report_fatal("unable to continue with assembly.");
          continue;
        }
        do_mri_align();
        std::string word = s;
        put_back_name_end(n);
        if (macro_defined) {
          // Measured from the word itself, since the macro lookup needs the whole statement, name
          // included, as one string.
          char* end = find_end_of_statement(s, false, false);
          char endc = *end;
          *end = 0;
          input_pointer = end;
          if (try_macro_call(endc, s)) continue;
          *end = endc;
          input_pointer = end < buffer_end ? end + 1 : buffer_end;
        } else {
          ignore_rest_of_line();
        }
        report_error("unknown pseudo-op: `%s'", word.c_str());
        continue;
      }
      put_back_name_end(n);
      {
        // The terminator becomes a NUL so that the macro code and md_assemble see this statement
        // alone; endc must go back before scanning resumes.
        char* end = find_end_of_statement(input_pointer, false, false);
        char endc = *end;
        *end = 0;
        if (options.debug_format == DEBUG_STABS) stabs_line_entry();
        if (macro_defined) {
          input_pointer = end;
          if (try_macro_call(endc, s)) continue;
        }
        do_mri_align();
        // The pointer is set before assembling, so a null found afterwards comes from the target
        // and means it gave up.
        input_pointer = end;
        bundle_around_instruction(s);
        if (!input_pointer) report_fatal("unable to continue with assembly.");
        *end = endc;
        // Resumes from the known end, wherever operand parsing left the pointer.
        input_pointer = end;
        if (input_pointer < buffer_end) ++input_pointer;
      }
    }
    if (!input_pointer) break;
  }
end_of_file:
  // Reached both when input runs out and from the jump after the end directive, so "." is brought
  // up to date for expressions resolved later.
  sym_set_value(dot_symbol, frag_current_offset());
  dot_symbol->frag = current_frag;
  finish_bundle_checks_at_end_of_file();
  arm_end_of_file();
  input_scrub_close();
  // A file stopped early by .end leaves its includers' inputs unread.
  while (buffer_end && input_pointer) {
    char* start;
    char* e = input_scrub_next_buffer(&start);
    if (!e) break;
  }
  (void)bundle_lock_file;
  (void)bundle_lock_line;
}

void finish_bundle_checks_at_end_of_file() {
  if (bundle_lock_frag) {
    // Reported at the position where the lock was opened, as the current one is the end of the
    // file. Clearing the state keeps the lock from carrying into a following file.
    report_error_at(bundle_lock_frag->file, bundle_lock_frag->line,
                    ".bundle_lock with no matching .bundle_unlock");
    bundle_lock_frag = nullptr;
    bundle_lock_depth = 0;
  }
}
