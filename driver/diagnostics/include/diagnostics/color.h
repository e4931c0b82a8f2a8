// Terminal colours of diagnostics, replaceable through HALC_COLORS.
#ifndef VELMOR_DIAGNOSTICS_COLOR_H
#define VELMOR_DIAGNOSTICS_COLOR_H

#include <cstddef>

struct color_entry {
  const char* name;
  const char* sequence;
  unsigned char name_length;
  bool heap;
};

extern color_entry color_table[];

enum { COLORIZE_NEVER = 0, COLORIZE_ALWAYS = 1, COLORIZE_AUTO = 2 };

bool colorize_init(int mode);
bool color_parse_env();
const char* color_start(bool show_color, const char* name, size_t name_length);
const char* color_end(bool show_color);
// Restores the built-in sequences (for a second parse in one process).
void color_reset_defaults();

#endif
