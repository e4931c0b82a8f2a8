/*
 * Formats printf-like messages, with quoting, colors, numbered arguments and line wrapping, into a
 * memory buffer that is later written to a stream. pp_format first splits the format into chunks
 * on a stack, then replaces each directive's chunk by its text; pp_output_formatted_text sends the
 * chunks in order through the wrapping code and pops them, so every pp_format needs that second
 * call. Text functions append to whatever buffer->out points at, which is the chunk stack while
 * directives are being converted and the formatted text otherwise. The flush functions move the
 * formatted text to the stream. The end holds a UTF-8 decoder and the conversion of identifiers to
 * the locale's charset.
 */
#include "diagnostics/pretty_print.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/color.h"
#include "diagnostics/intl.h"
#include "diagnostics/ranged_location.h"
#include "driver-support/pool.h"
#include "driver-support/strutil.h"
#include "driver-support/support_assert.h"
#include "support/alloc.h"

// obstack_init expands to code that uses these two names, so they must be defined before the
// constructor below.
#define obstack_chunk_alloc pool_chunk_alloc
#define obstack_chunk_free pool_chunk_free

namespace {

[[noreturn]] void pp_assert_failed(int line, const char* function) {
  support_assert_failed("pretty-print", line, function);
}
#define PP_ASSERT(cond) ((cond) ? (void)0 : pp_assert_failed(__LINE__, __func__))

// A cutoff of zero or less turns wrapping off, whatever max_length holds. That is why callers can
// set line_cutoff to 0 for a while without recomputing max_length.
inline bool wrapping(const pp_printer* pp) { return pp->line_cutoff > 0; }

// Appends text to the current output stack, keeping the line length.
void append_range(pp_printer* pp, const char* start, const char* end) {
  // Length is counted in bytes, so a two-byte UTF-8 character takes two places on the line, and
  // color escapes count too.
  obstack_grow(pp->buffer->out, start, end - start);
  for (const char* p = start; p < end; ++p) {
    if (*p == '\n')
      pp->buffer->line_length = 0;
    else
      ++pp->buffer->line_length;
  }
}

void append_string(pp_printer* pp, const char* text) { append_range(pp, text, text + strlen(text)); }

const char* quote_color_start(pp_printer* pp) { return color_start(pp->show_color, "quote", 5); }

}  // namespace

// Just slot 0 can be read back; other slots, or a missing rloc, give location 0.
source_location pp_format_args::location_at(int i) const {
  return i == 0 && rloc != nullptr ? rloc->location_at(0) : 0;
}

void pp_format_args::set_range_at(int i, source_location location, bool caret) {
  if (rloc != nullptr) rloc->set_range(the_line_table, static_cast<unsigned>(i), location, caret);
}

// The buffer is zero-filled, so it starts with no chunk array and a line length of 0. The prefix
// pointer is stored without copying and the destructor does not free it, so its text must stay
// alive while it is in use.
pp_printer::pp_printer(const char* prefix_text, int cutoff)
    : buffer(static_cast<pp_text_buffer*>(xcalloc(1, sizeof(pp_text_buffer)))),
      prefix(const_cast<char*>(prefix_text)),
      padding(PP_PAD_NONE),
      max_length(0),
      indentation(0),
      rule(PP_PREFIX_ONCE),
      line_cutoff(cutoff),
      decoder(nullptr),
      emitted_prefix(false),
      need_newline(false),
      translate_identifiers(true),
      show_color(false) {
  obstack_init(&buffer->formatted);
  obstack_init(&buffer->chunk_stack);
  buffer->out = &buffer->formatted;
  buffer->stream = stderr;
  buffer->flush = true;
  pp_update_max_length(this);
}

pp_printer::~pp_printer() {
  // Freeing with a null object releases all of an obstack's chunks, so no pointer obtained from
  // pp_finished_text survives the printer.
  obstack_free(&buffer->formatted, nullptr);
  obstack_free(&buffer->chunk_stack, nullptr);
  free(buffer);
}

// Must run after line_cutoff, rule or the prefix changes, since the limit is derived from all
// three. With a prefix on every line that leaves fewer than 32 columns, the limit is widened by
// 32: a cutoff of 72 and a 50-character prefix leave 22, so max_length becomes 104.
void pp_update_max_length(pp_printer* pp) {
  if (pp->line_cutoff <= 0 || pp->rule != PP_PREFIX_EVERY_LINE) {
    pp->max_length = pp->line_cutoff;
    return;
  }
  int prefix_length = pp->prefix ? static_cast<int>(strlen(pp->prefix)) : 0;
  pp->max_length = pp->line_cutoff;
  if (pp->line_cutoff - prefix_length < 32) pp->max_length += 32;
}

void pp_set_wrap_width(pp_printer* pp, int width) {
  pp->line_cutoff = width;
  pp_update_max_length(pp);
}

// The previous prefix is only overwritten, not freed; a caller that owns it must call
// pp_free_prefix first. Clearing emitted_prefix makes the new prefix appear on the next line
// started.
void pp_install_prefix(pp_printer* pp, char* prefix) {
  pp->prefix = prefix;
  pp_update_max_length(pp);
  pp->emitted_prefix = false;
  pp->indentation = 0;
}

// The prefix must have come from malloc or a compatible allocator; a string literal given to the
// constructor must not reach this. A null prefix is fine.
void pp_free_prefix(pp_printer* pp) {
  free(pp->prefix);
  pp->prefix = nullptr;
}

// Can be negative, since a word longer than the line is never split. It has meaning only while
// wrapping is on.
int pp_room_left_on_line(const pp_printer* pp) { return pp->max_length - pp->buffer->line_length; }

void pp_line_break(pp_printer* pp) {
  obstack_1grow(pp->buffer->out, '\n');
  pp->need_newline = false;
  pp->buffer->line_length = 0;
}

void pp_put_char(pp_printer* pp, int c) {
  if (wrapping(pp) && pp_room_left_on_line(pp) <= 0) {
    pp_line_break(pp);
    // Whitespace that caused the break is dropped so the new line doesn't start with it. strchr
    // also finds the terminating NUL, hence the extra test for a zero character.
    if (strchr(" \t\n\v\f\r", c) != nullptr && c != '\0') return;
  }
  obstack_1grow(pp->buffer->out, static_cast<char>(c));
  ++pp->buffer->line_length;
}

void pp_put_indent(pp_printer* pp) {
  for (int i = 0; i < pp->indentation; ++i) append_string(pp, " ");
}

// Runs at the start of a line. Under PP_PREFIX_ONCE the first line gets the prefix and later ones
// get indentation spaces instead, which is 3 more than before the prefix was put out. Under
// PP_PREFIX_EVERY_LINE the prefix is repeated each time.
void pp_put_prefix(pp_printer* pp) {
  if (pp->prefix == nullptr || pp->rule == PP_PREFIX_NEVER) return;
  if (pp->rule == PP_PREFIX_ONCE) {
    if (pp->emitted_prefix) {
      pp_put_indent(pp);
      return;
    }
    pp->indentation += 3;
  }
  append_string(pp, pp->prefix);
  pp->emitted_prefix = true;
}

// Does not wrap by itself. The prefix is emitted even for an empty range, which is how an empty
// line still receives one.
void pp_add_text(pp_printer* pp, const char* start, const char* end) {
  if (pp->buffer->line_length == 0) {
    pp_put_prefix(pp);
    if (wrapping(pp))
      while (start < end && *start == ' ') ++start;
  }
  append_range(pp, start, end);
}

// Takes one word at a time, and breaks before a word that would fill or overrun the line: with 5
// columns left, a 4-letter word stays and a 5-letter word moves down. A tab is output as one
// space, and a newline in the text forces a break.
void pp_add_wrapped_text(pp_printer* pp, const char* start, const char* end) {
  while (start < end) {
    const char* p = start;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n') ++p;
    // The break must come before pp_add_text, which puts the prefix on the new line when it sees a
    // line length of 0.
    if (wrapping(pp) && p - start >= pp_room_left_on_line(pp)) pp_line_break(pp);
    pp_add_text(pp, start, p);
    start = p;
    if (start < end && (*start == ' ' || *start == '\t')) {
      pp_put_char(pp, ' ');
      ++start;
    } else if (start < end && *start == '\n') {
      pp_line_break(pp);
      ++start;
    }
  }
}

void pp_put_string(pp_printer* pp, const char* text) {
  const char* end = text + strlen(text);
  if (wrapping(pp))
    pp_add_wrapped_text(pp, text, end);
  else
    pp_add_text(pp, text, end);
}

// Bypasses both wrapping and the prefix, unlike pp_put_string.
void pp_append(pp_printer* pp, const char* text) { append_string(pp, text); }

// Prints runs of printable bytes as normal text and every other byte as a hex escape, so byte 0x07
// becomes \x07. A negative length means the text ends at its NUL; with an explicit length, NUL
// bytes are escaped as well.
void pp_add_escaped_text(pp_printer* pp, const char* text, long length) {
  const char* end = length < 0 ? text + strlen(text) : text + length;
  const char* run = text;
  auto flush_run = [&](const char* upto) {
    if (upto == run) return;
    if (wrapping(pp))
      pp_add_wrapped_text(pp, run, upto);
    else
      pp_add_text(pp, run, upto);
  };
  for (const char* p = text; p < end; ++p) {
    if (isprint(static_cast<unsigned char>(*p))) continue;
    // The pending run has to go out before the escape to keep the bytes in order.
    flush_run(p);
    char hex[8];
    snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(*p));
    append_string(pp, hex);
    run = p + 1;
  }
  flush_run(end);
}

// Padding is a request for one space that is deferred until here; clearing it keeps a second call
// from adding another.
void pp_pad_space(pp_printer* pp) {
  if (pp->padding != PP_PAD_NONE) {
    pp_put_char(pp, ' ');
    pp->padding = PP_PAD_NONE;
  }
}

void pp_put_separator(pp_printer* pp, int c) {
  pp_put_char(pp, c);
  pp_put_char(pp, ' ');
}

// The change to indentation lasts: n adds to the current value and later lines use the sum, until
// a flush or a new prefix resets it to 0.
void pp_end_line_and_indent(pp_printer* pp, int n) {
  pp->indentation += n;
  pp_line_break(pp);
  pp_put_indent(pp);
  pp->need_newline = false;
}

// Returns a pointer into the live buffer, not a copy. Any later growth may overwrite the
// terminator or move the text, so use the result before adding more output.
const char* pp_finished_text(pp_printer* pp) {
  obstack_1grow(&pp->buffer->formatted, '\0');
  const char* text = static_cast<const char*>(obstack_base(&pp->buffer->formatted));
  // The terminator is not part of the text.
  obstack_blank_fast(&pp->buffer->formatted, -1);
  return text;
}

// Returns null when no text is buffered; otherwise the pointer is good only until the buffer next
// grows.
const char* pp_last_char_position(pp_printer* pp) {
  int size = obstack_object_size(&pp->buffer->formatted);
  if (size == 0) return nullptr;
  return static_cast<const char*>(obstack_base(&pp->buffer->formatted)) + size - 1;
}

void pp_discard_output(pp_printer* pp) {
  struct obstack* ob = &pp->buffer->formatted;
  // Shrinking the growing object by its whole size empties it but keeps its memory for the next
  // message.
  obstack_blank_fast(ob, -static_cast<long>(obstack_object_size(ob)));
  pp->buffer->line_length = 0;
}

void pp_write_to_stream(pp_printer* pp) {
  fputs(pp_finished_text(pp), pp->buffer->stream);
  pp_discard_output(pp);
}

void pp_flush_always(pp_printer* pp) {
  pp->emitted_prefix = false;
  pp->indentation = 0;
  pp_write_to_stream(pp);
  fflush(pp->buffer->stream);
}

// With buffer->flush false the text stays buffered, yet the prefix and indentation state is still
// reset, so the next line starts as for a new message. pp_flush_always writes regardless of that
// flag.
void pp_flush_output(pp_printer* pp) {
  pp->emitted_prefix = false;
  pp->indentation = 0;
  if (pp->buffer->flush) {
    pp_write_to_stream(pp);
    fflush(pp->buffer->stream);
  }
}

void pp_end_line_and_flush(pp_printer* pp) {
  pp_line_break(pp);
  pp_flush_output(pp);
  pp->need_newline = false;
}

// Writes the buffered text as the inside of a quoted Graphviz label and then empties the buffer.
// For record shapes, spaces and the characters <, >, {, | and } also need a backslash because they
// have a meaning in record labels.
void pp_write_text_as_dot_label_to_stream(pp_printer* pp, bool for_record) {
  const char* text = pp_finished_text(pp);
  FILE* f = pp->buffer->stream;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\n':
        // Emits the dot escape for a left-justified line end, then a backslash and a real newline,
        // which continues the quoted string on the next source line.
        fputs("\\l\\\n", f);
        break;
      case '"':
        fputs("\\\"", f);
        break;
      case '\\':
        // A backslash as the very last character trips this assertion.
        PP_ASSERT(p[1] != '\0');
        fputs("\\\\", f);
        break;
      case ' ': case '<': case '>': case '{': case '|': case '}':
        if (for_record) fputc('\\', f);
        fputc(*p, f);
        break;
      default:
        fputc(*p, f);
        break;
    }
  }
  pp_discard_output(pp);
}

namespace {

// The object grown on the stack so far, ended, the next one started at the
// stack's alignment.  (The C library's own form of this aligns through
// arithmetic on a null pointer.)
void* finish_object(struct obstack* o) {
  char* value = o->object_base;
  // An empty object may share its address with the next one; the obstack code needs this flag to
  // know that when it frees.
  if (o->next_free == value) o->maybe_empty_object = 1;
  uintptr_t at = reinterpret_cast<uintptr_t>(o->next_free), mask = uintptr_t(o->alignment_mask);
  // Rounds up to the next aligned address: with mask 15 and an address ending in 0x9, the pad is
  // 7. The pad is then capped so next_free never passes the end of the chunk.
  size_t pad = ((at + mask) & ~mask) - at;
  size_t room = size_t(o->chunk_limit - o->next_free);
  o->next_free += pad < room ? pad : room;
  o->object_base = o->next_free;
  return value;
}

// No object may be half grown on the stack when this is called, because the address returned is
// the start of whatever is growing.
void* stack_alloc(struct obstack* o, size_t n) {
  obstack_blank(o, n);
  return finish_object(o);
}

}  // namespace

// Phase 1 and 2: split the format into chunks and format each directive.
void pp_format(pp_printer* pp, pp_format_args* text) {
  pp_text_buffer* buf = pp->buffer;
  struct obstack* cs = &buf->chunk_stack;
  pp_chunk_array* array =
      static_cast<pp_chunk_array*>(stack_alloc(cs, sizeof(pp_chunk_array)));
  memset(array, 0, sizeof *array);
  // Arrays form a stack through prev, so the output function always takes the most recently
  // formatted message.
  array->prev = buf->chunks;
  buf->chunks = array;

  const char* spec_of[PP_MAX_ARGS] = {};
  int chunk_of[PP_MAX_ARGS];
  bool is_length[PP_MAX_ARGS] = {};
  for (int& c : chunk_of) c = -1;
  int chunk = 0;
  int next_arg = 0;
  bool explicit_numbers = false, implicit_numbers = false;
  const char* p = text->format;
  auto close_chunk = [&]() {
    PP_ASSERT(chunk < PP_MAX_CHUNKS);
    obstack_1grow(cs, '\0');
    array->chunks[chunk++] = static_cast<const char*>(finish_object(cs));
  };
  // Each argument may be used once, since the va_list is walked a single time.
  auto take = [&](int arg) {
    PP_ASSERT(arg >= 0 && arg < PP_MAX_ARGS);
    PP_ASSERT(spec_of[arg] == nullptr && !is_length[arg]);
  };

  for (;;) {
    while (*p != '\0' && *p != '%') obstack_1grow(cs, *p++);
    if (*p == '\0') break;
    ++p;
    switch (*p) {
      case '\0':
        PP_ASSERT(false);
        break;
      case '%':
        obstack_1grow(cs, '%');
        ++p;
        continue;
      // Quotes, color ends and %m take no argument from the list, so their text goes straight into
      // the current text chunk.
      case '<':
        obstack_grow(cs, open_quote_text, strlen(open_quote_text));
        obstack_grow(cs, quote_color_start(pp), strlen(quote_color_start(pp)));
        ++p;
        continue;
      case '>': {
        const char* end = color_end(pp->show_color);
        obstack_grow(cs, end, strlen(end));
        obstack_grow(cs, close_quote_text, strlen(close_quote_text));
        ++p;
        continue;
      }
      case '\'':
        obstack_grow(cs, close_quote_text, strlen(close_quote_text));
        ++p;
        continue;
      case 'R': {
        const char* end = color_end(pp->show_color);
        obstack_grow(cs, end, strlen(end));
        ++p;
        continue;
      }
      case 'm': {
        // Uses the errno value stored in the arguments by the caller, as errno itself may have
        // changed by now.
        const char* err = xstrerror(text->err_no);
        obstack_grow(cs, err, strlen(err));
        ++p;
        continue;
      }
      default:
        break;
    }
    // An argument directive: it gets a chunk of its own.
    close_chunk();
    int arg;
    // Numbered and sequential arguments cannot be mixed in one format. Numbers start at 1 in the
    // format and at 0 in the arrays, so %2$s has arg 1.
    if (isdigit(static_cast<unsigned char>(*p))) {
      char* end;
      long n = strtol(p, &end, 10);
      PP_ASSERT(*end == '$' && !implicit_numbers && n >= 1 && n <= PP_MAX_ARGS);
      explicit_numbers = true;
      p = end + 1;
      arg = static_cast<int>(n) - 1;
    } else {
      PP_ASSERT(!explicit_numbers);
      implicit_numbers = true;
      arg = next_arg++;
    }
    take(arg);
    size_t len = strspn(p, "qwl+#");
    obstack_grow(cs, p, len);
    p += len;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        // Without numbers, the argument just taken is the length and the string is the next one.
        // With numbers, %2$.*1$s has arg 1, the parsed n must be 1, and length_arg becomes 0; the
        // length always directly precedes its string.
        int length_arg = arg;
        if (explicit_numbers) {
          // %M$.*N$s with N = M - 1: the length is argument N.
          char* end;
          long n = strtol(p, &end, 10);
          PP_ASSERT(end != p && *end == '$' && n == arg);
          p = end + 1;
          length_arg = arg - 1;
        } else {
          arg = next_arg++;
        }
        take(length_arg);
        take(arg);
        is_length[length_arg] = true;
        PP_ASSERT(*p == 's');
        obstack_grow(cs, ".*", 2);
      } else {
        const char* digits = p;
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
        PP_ASSERT(p != digits && *p == 's');
        obstack_1grow(cs, '.');
        obstack_grow(cs, digits, p - digits);
      }
    }
    PP_ASSERT(*p != '\0');
    obstack_1grow(cs, *p++);
    obstack_1grow(cs, '\0');
    spec_of[arg] = static_cast<const char*>(finish_object(cs));
    PP_ASSERT(chunk < PP_MAX_CHUNKS);
    // Remembers the place in the output, which may differ from argument order. For "%2$s %1$d",
    // argument 1 maps to chunk 1 and argument 0 to chunk 3.
    chunk_of[arg] = chunk;
    array->chunks[chunk++] = spec_of[arg];
  }
  close_chunk();
  array->chunks[chunk] = nullptr;

  // Phase 2: each directive, in argument order, replaces its chunk.
  pp_prefixing_rule saved_rule = pp->rule;
  int saved_cutoff = pp->line_cutoff;
  // Prefixes and wrapping stay off while directives are converted, so that chunks hold plain text
  // and line breaking happens once, on output.
  pp->rule = PP_PREFIX_NEVER;
  pp->line_cutoff = 0;
  buf->out = cs;
  int last_arg = -1;
  for (int a = 0; a < PP_MAX_ARGS; ++a)
    if (spec_of[a] != nullptr || is_length[a]) last_arg = a;
  for (int a = 0; a <= last_arg; ++a) {
    if (is_length[a]) continue;  // taken with its string
    // Gaps in the argument numbers are refused: without a directive the type of the skipped
    // argument is unknown and va_arg could not step over it.
    PP_ASSERT(spec_of[a] != nullptr);
    const char* spec = spec_of[a];
    bool quote = false, wide = false, plus = false, hash = false;
    int longs = 0;
    for (; *spec != '\0' && strchr("qwl+#", *spec) != nullptr; ++spec) {
      switch (*spec) {
        case 'q': PP_ASSERT(!quote); quote = true; break;
        case 'w': PP_ASSERT(!wide && longs == 0); wide = true; break;
        case 'l': PP_ASSERT(!wide && longs < 2); ++longs; break;
        case '+': PP_ASSERT(!plus); plus = true; break;
        case '#': PP_ASSERT(!hash); hash = true; break;
      }
    }
    if (quote) {
      append_string(pp, open_quote_text);
      append_string(pp, quote_color_start(pp));
    }
    char* scratch = buf->scratch;
    // A reference, not a copy, so arguments read here advance the same list that the decoder
    // receives through text.
    va_list& ap = *text->args;
    // Chooses both the printf format and the va_arg type from the modifiers; the two must match,
    // or this and all later arguments are misread. A w value is read as 64 bits and cast to long
    // long to suit the ll format.
    auto number = [&](const char* f0, const char* f1, const char* f2, bool is_signed) {
      if (wide) {
        if (is_signed)
          snprintf(scratch, 128, f2, static_cast<long long>(va_arg(ap, int64_t)));
        else
          snprintf(scratch, 128, f2, static_cast<unsigned long long>(va_arg(ap, uint64_t)));
      } else if (longs == 2) {
        if (is_signed)
          snprintf(scratch, 128, f2, va_arg(ap, long long));
        else
          snprintf(scratch, 128, f2, va_arg(ap, unsigned long long));
      } else if (longs == 1) {
        if (is_signed)
          snprintf(scratch, 128, f1, va_arg(ap, long));
        else
          snprintf(scratch, 128, f1, va_arg(ap, unsigned long));
      } else {
        if (is_signed)
          snprintf(scratch, 128, f0, va_arg(ap, int));
        else
          snprintf(scratch, 128, f0, va_arg(ap, unsigned));
      }
      pp_put_string(pp, scratch);
    };
    switch (*spec) {
      case 'd':
      case 'i':
        number("%d", "%ld", "%lld", true);
        break;
      case 'o':
        number("%o", "%lo", "%llo", false);
        break;
      case 'u':
        number("%u", "%lu", "%llu", false);
        break;
      case 'x':
        // The w form adds a 0x prefix to nonzero values: 255 prints as 0xff with w and as ff
        // without.
        number("%x", "%lx", wide ? "%#llx" : "%llx", false);
        break;
      case 'c': {
        char ch = static_cast<char>(va_arg(ap, int));
        if (quote && !isprint(static_cast<unsigned char>(ch)))
          pp_add_escaped_text(pp, &ch, 1);
        else
          pp_put_char(pp, ch);
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (quote)
          pp_add_escaped_text(pp, s, -1);
        else
          pp_put_string(pp, s);
        break;
      }
      case 'p':
        snprintf(scratch, 128, "%p", va_arg(ap, void*));
        pp_put_string(pp, scratch);
        break;
      case 'r': {
        const char* name = va_arg(ap, const char*);
        // Only starts a color; the matching %R in the format ends it.
        append_string(pp, color_start(pp->show_color, name, strlen(name)));
        break;
      }
      case 'Z': {
        int* values = va_arg(ap, int*);
        unsigned count = va_arg(ap, unsigned);
        for (unsigned i = 0; i < count; ++i) {
          snprintf(scratch, 128, i ? ", %i" : "%i", values[i]);
          pp_put_string(pp, scratch);
        }
        break;
      }
      case '.': {
        // The length must be read before the string, as it comes first in the list. A negative
        // length prints nothing, and strnlen lets the string lack a terminator if it has at least
        // n bytes.
        int n = spec[1] == '*' ? va_arg(ap, int) : atoi(spec + 1);
        const char* s = va_arg(ap, const char*);
        size_t len = strnlen(s, n < 0 ? 0 : static_cast<size_t>(n));
        append_range(pp, s, s + len);
        break;
      }
      default: {
        // Other directive letters belong to the client's decoder, which must return true; having
        // no decoder or a refusal fails the assertion.
        bool ok = pp->decoder != nullptr &&
                  pp->decoder(pp, text, spec, longs, wide, plus, hash);
        PP_ASSERT(ok);
        break;
      }
    }
    if (quote) {
      append_string(pp, color_end(pp->show_color));
      append_string(pp, close_quote_text);
    }
    obstack_1grow(cs, '\0');
    // Overwrites the pointer to the directive's spec with the finished text; the spec itself stays
    // on the stack until the whole array is popped.
    array->chunks[chunk_of[a]] = static_cast<const char*>(finish_object(cs));
  }
  buf->out = &buf->formatted;
  // Converting the directives counted their characters, but none of them is on the output line
  // yet.
  buf->line_length = 0;
  pp->rule = saved_rule;
  pp->line_cutoff = saved_cutoff;
  pp->emitted_prefix = false;
  pp->indentation = 0;
}

// Phase 3: the chunks, in order, through the wrapping machinery.
void pp_output_formatted_text(pp_printer* pp) {
  pp_text_buffer* buf = pp->buffer;
  PP_ASSERT(buf->out == &buf->formatted && buf->line_length == 0);
  pp_chunk_array* array = buf->chunks;
  for (int i = 0; array->chunks[i] != nullptr; ++i) pp_put_string(pp, array->chunks[i]);
  // prev must be read before the free, which releases the array and everything allocated on the
  // chunk stack after it.
  buf->chunks = array->prev;
  obstack_free(&buf->chunk_stack, array);
}

// Turns wrapping and prefixes off for both phases, then restores them; pp_format saves and
// restores the same fields inside this, so the zeros hold through the output as well.
void pp_format_unwrapped(pp_printer* pp, pp_format_args* text) {
  pp_prefixing_rule saved_rule = pp->rule;
  int saved_cutoff = pp->line_cutoff;
  pp->rule = PP_PREFIX_NEVER;
  pp->line_cutoff = 0;
  pp_format(pp, text);
  pp_output_formatted_text(pp);
  pp->rule = saved_rule;
  pp->line_cutoff = saved_cutoff;
}

void pp_print_unwrapped(pp_printer* pp, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // errno is captured here so that %m reports the error current when the call was made.
  pp_format_args text = {format, &ap, errno, nullptr, nullptr};
  pp_format_unwrapped(pp, &text);
  va_end(ap);
}

void pp_print_formatted(pp_printer* pp, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  pp_format_args text = {format, &ap, errno, nullptr, nullptr};
  pp_format(pp, &text);
  pp_output_formatted_text(pp);
  va_end(ap);
}

// Returns the number of bytes used, or 0 with *value set to -1 for empty, truncated or malformed
// input. For C3 A9 the length is 2, the first byte gives 3, and 3 << 6 | 0x29 is 0xE9. Forms of up
// to six bytes are accepted.
int utf8_char_decode(const unsigned char* bytes, size_t available, long* value) {
  if (available == 0) {
    *value = -1;
    return 0;
  }
  unsigned char c = bytes[0];
  if (c < 0x80) {
    *value = c;
    return 1;
  }
  int length = 0;
  while (length < 8 && (c & (0x80 >> length)) != 0) ++length;
  // Smallest value that needs each length; anything lower is an overlong form. C0 80 decodes to 0,
  // below 0x80, and is refused.
  static const long minimum[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  // A stray continuation byte has one leading 1 bit, so it is refused here along with FE and FF.
  if (length < 2 || length > 6 || static_cast<size_t>(length) > available) {
    *value = -1;
    return 0;
  }
  long v = c & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) {
      *value = -1;
      return 0;
    }
    v = (v << 6) | (bytes[i] & 0x3f);
  }
  if (v < minimum[length] || (v >= 0xd800 && v <= 0xdfff)) {
    *value = -1;
    return 0;
  }
  *value = v;
  return length;
}

// Returns either text itself or new memory from identifier_alloc_hook, so the caller must not free
// or modify the result blindly. Invalid UTF-8 or control characters make the whole name come out
// byte by byte with octal escapes; otherwise a conversion to the locale's charset is tried before
// falling back to \U escapes.
char* pp_identifier_for_locale(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t length = strlen(text);
  bool ascii = true, valid = true;
  for (size_t i = 0; i < length;) {
    long v;
    int n = utf8_char_decode(p + i, length - i, &v);
    if (n == 0 || v < 0x20 || (v >= 0x7f && v <= 0x9f)) {
      valid = false;
      break;
    }
    if (v >= 0x80) ascii = false;
    i += static_cast<size_t>(n);
  }
  if (!valid) {
    // The worst case is four characters per byte, such as \303, plus the terminator.
    char* out = static_cast<char*>(identifier_alloc_hook(4 * length + 1));
    char* q = out;
    for (size_t i = 0; i < length; ++i) {
      if (p[i] >= 0x20 && p[i] <= 0x7e)
        *q++ = static_cast<char>(p[i]);
      else
        q += sprintf(q, "\\%03o", p[i]);
    }
    *q = '\0';
    return out;
  }
  if (ascii || locale_is_utf8) return const_cast<char*>(text);
  if (locale_charset_name != nullptr) {
    iconv_t cd = iconv_open(locale_charset_name, "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      size_t size = 4 * length + 1;
      for (;;) {
        char* out = static_cast<char*>(identifier_alloc_hook(size));
        char* in_p = const_cast<char*>(text);
        size_t in_left = length;
        char* out_p = out;
        // One byte is held back for the terminator.
        size_t out_left = size - 1;
        // Returns the descriptor to its initial state, since a previous try may have stopped
        // partway.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
        if (r == static_cast<size_t>(-1) && errno == E2BIG) {
          identifier_free_hook(out);
          size *= 2;
          continue;
        }
        // A positive r means some characters were converted irreversibly, which counts as failure
        // here. The second iconv call writes any closing shift sequence that a stateful charset
        // needs.
        bool ok = r == 0 && in_left == 0 &&
                  iconv(cd, nullptr, nullptr, &out_p, &out_left) != static_cast<size_t>(-1);
        if (ok) {
          *out_p = '\0';
          iconv_close(cd);
          return out;
        }
        identifier_free_hook(out);
        break;
      }
      iconv_close(cd);
    }
  }
  // A \U escape is ten characters and every character takes at least one byte, so this always
  // suffices. The text was validated above, so n cannot be 0 and the loop advances.
  char* out = static_cast<char*>(identifier_alloc_hook(10 * length + 1));
  char* q = out;
  for (size_t i = 0; i < length;) {
    long v;
    int n = utf8_char_decode(p + i, length - i, &v);
    if (v < 0x80)
      *q++ = static_cast<char>(v);
    else
      q += sprintf(q, "\\U%08lx", v);
    i += static_cast<size_t>(n);
  }
  *q = '\0';
  return out;
}
