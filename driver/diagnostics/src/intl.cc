/*
 * Sets up the message locale and the quote marks, and measures text in terminal columns;
 * init_message_catalog goes first, as the width functions depend on the character type it selects.
 */
#include "diagnostics/intl.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "support/alloc.h"

const char* open_quote_text = "'";
const char* close_quote_text = "'";
const char* locale_charset_name = nullptr;
bool locale_is_utf8 = false;
void* (*identifier_alloc_hook)(size_t) = xmalloc;
void (*identifier_free_hook)(void*) = free;

void init_message_catalog() {
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  bindtextdomain("halc", "/usr/share/locale");
  textdomain("halc");
  open_quote_text = _("`");
  close_quote_text = _("'");
  locale_charset_name = nl_langinfo(CODESET);
  locale_is_utf8 = locale_charset_name != nullptr && (strcasecmp(locale_charset_name, "utf-8") == 0 ||
                                                      strcasecmp(locale_charset_name, "utf8") == 0);
  // Quotes that come back unchanged count as untranslated, so plain or UTF-8 ones are picked to
  // suit the charset.
  if (strcmp(open_quote_text, "`") == 0 && strcmp(close_quote_text, "'") == 0) {
    open_quote_text = "'";
    if (locale_is_utf8) {
      open_quote_text = "\xe2\x80\x98";
      close_quote_text = "\xe2\x80\x99";
    }
  }
}

// Falls back to the byte count for invalid multibyte text, and to the character count when
// wcswidth meets an unprintable character.
size_t text_display_width(const char* text) {
  size_t n = mbstowcs(nullptr, text, 0);
  if (n == static_cast<size_t>(-1)) return strlen(text);
  wchar_t* wide = static_cast<wchar_t*>(xmalloc((n + 1) * sizeof(wchar_t)));
  mbstowcs(wide, text, n + 1);
  int width = wcswidth(wide, n);
  free(wide);
  return width < 0 ? n : static_cast<size_t>(width);
}

// The caller frees the result.
char* blanks_for_width(const char* text) {
  size_t n = text_display_width(text);
  char* blanks = static_cast<char*>(xmalloc(n + 1));
  memset(blanks, ' ', n);
  blanks[n] = '\0';
  return blanks;
}
