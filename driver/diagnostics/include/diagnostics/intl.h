// Message catalogue set-up, quote strings and text widths.
#ifndef VELMOR_DIAGNOSTICS_INTL_H
#define VELMOR_DIAGNOSTICS_INTL_H

#include <libintl.h>

#include <cstddef>

// Routes message texts through gettext and declares the quoting and width helpers; N_ leaves its
// text unchanged, so that text still needs _ where it is printed.
#define _(text) gettext(text)
#define N_(text) text

extern const char* open_quote_text;
extern const char* close_quote_text;
extern const char* locale_charset_name;
extern bool locale_is_utf8;
extern void* (*identifier_alloc_hook)(size_t);
extern void (*identifier_free_hook)(void*);

void init_message_catalog();
size_t text_display_width(const char* text);
char* blanks_for_width(const char* text);

#endif
