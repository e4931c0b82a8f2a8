// The text printer: formats messages in three phases (split into chunks,
// format each directive, write with wrapping and prefix) into object stacks
// and writes them to a stream.
#ifndef VELMOR_DIAGNOSTICS_PRETTY_PRINT_H
#define VELMOR_DIAGNOSTICS_PRETTY_PRINT_H

#include <obstack.h>

#include <cstdarg>
#include <cstdio>

#include "diagnostics/line_map.h"

// Turns a format and its arguments into text held in obstacks, and later writes that text to a
// stream. pp_format takes a pp_format_args record and prepares the chunks, then
// pp_output_formatted_text puts them out, so the two are called in that order on one printer. The
// printer's public fields steer prefix, wrapping and colour, and its decoder handles directives
// that a client adds.
struct ranged_location;
class pp_printer;

// The message record: format, arguments, saved errno, extra data, location.
struct pp_format_args {
  const char* format;
  va_list* args;
  // Held apart from the global errno, which calls made during formatting could change before %m is
  // reached.
  int err_no;
  void** extra;
  ranged_location* rloc;

  source_location location_at(int i) const;
  void set_range_at(int i, source_location location, bool caret);
};

// Twice PP_MAX_ARGS, which allows each argument one chunk for its directive and one for the
// literal text before it.
constexpr int PP_MAX_CHUNKS = 60;
constexpr int PP_MAX_ARGS = 30;

struct pp_chunk_array {
  // Links to the array of the enclosing format call, so nested calls unwind in reverse order.
  pp_chunk_array* prev;
  const char* chunks[PP_MAX_CHUNKS + 1];
};

struct pp_text_buffer {
  struct obstack formatted;
  struct obstack chunk_stack;
  // Selects which obstack receives text. It can point into this same struct, so the buffer must
  // not be copied byte by byte.
  struct obstack* out;
  pp_chunk_array* chunks;
  FILE* stream;
  int line_length;
  char scratch[128];
  bool flush;
};

enum pp_prefixing_rule { PP_PREFIX_ONCE = 0, PP_PREFIX_NEVER = 1, PP_PREFIX_EVERY_LINE = 2 };
enum pp_padding { PP_PAD_NONE = 0, PP_PAD_BEFORE, PP_PAD_AFTER };

using pp_format_decoder = bool (*)(pp_printer*, pp_format_args*, const char* spec, int precision,
                                   bool wide, bool plus, bool hash);

class pp_printer {
 public:
  pp_printer(const char* prefix, int line_cutoff);
  virtual ~pp_printer();
  // Copying is ruled out because the raw buffer and prefix pointers would end up shared by two
  // printers.
  pp_printer(const pp_printer&) = delete;
  pp_printer& operator=(const pp_printer&) = delete;

  pp_text_buffer* buffer;
  char* prefix;
  pp_padding padding;
  int max_length;
  int indentation;
  pp_prefixing_rule rule;
  int line_cutoff;
  pp_format_decoder decoder;
  bool emitted_prefix;
  bool need_newline;
  bool translate_identifiers;
  bool show_color;
};

void pp_set_wrap_width(pp_printer*, int width);
// A direct write to line_cutoff, rule or prefix leaves max_length as it was until this runs.
void pp_update_max_length(pp_printer*);
void pp_install_prefix(pp_printer*, char* prefix);
void pp_free_prefix(pp_printer*);
int pp_room_left_on_line(const pp_printer*);

void pp_put_char(pp_printer*, int c);
void pp_line_break(pp_printer*);
void pp_put_indent(pp_printer*);
void pp_put_prefix(pp_printer*);
// Takes the half-open range from start up to but not including end, so the text needs no
// terminator.
void pp_add_text(pp_printer*, const char* start, const char* end);
void pp_add_wrapped_text(pp_printer*, const char* start, const char* end);
void pp_put_string(pp_printer*, const char* text);
void pp_add_escaped_text(pp_printer*, const char* text, long length);
void pp_pad_space(pp_printer*);
void pp_put_separator(pp_printer*, int c);
void pp_end_line_and_indent(pp_printer*, int n);
// Appends raw text (no prefix, no wrapping).
void pp_append(pp_printer*, const char* text);

const char* pp_finished_text(pp_printer*);
const char* pp_last_char_position(pp_printer*);
void pp_write_to_stream(pp_printer*);
void pp_discard_output(pp_printer*);
void pp_flush_output(pp_printer*);
void pp_flush_always(pp_printer*);
void pp_end_line_and_flush(pp_printer*);
void pp_write_text_as_dot_label_to_stream(pp_printer*, bool for_record);

void pp_format(pp_printer*, pp_format_args*);
void pp_output_formatted_text(pp_printer*);
void pp_format_unwrapped(pp_printer*, pp_format_args*);
void pp_print_unwrapped(pp_printer*, const char* format, ...);
void pp_print_formatted(pp_printer*, const char* format, ...);

char* pp_identifier_for_locale(const char* text);
int utf8_char_decode(const unsigned char* bytes, size_t available, long* value);

#endif
