// A program started before its command line is known, so that its own
// start (loading, the C library's set-up, the locale) overlaps the step
// before it.  The starter names a descriptor in the environment; the
// program waits there for the request -- its arguments and environment --
// or for the end of the stream when it is not wanted after all.
//
// The request: the argument count, each argument, the entry count, each
// environment entry, every word ended by a NUL (an argument may be empty).
#ifndef VELMOR_SUPPORT_EARLY_START_H
#define VELMOR_SUPPORT_EARLY_START_H

#include <cstdlib>
#include <string>
#include <vector>

inline constexpr char early_start_variable[] = "VELMOR_EARLY_START_FD";

inline std::string early_start_request(char* const* argv, char* const* env) {
  std::string r;
  auto words = [&r](char* const* list) {
    size_t n = 0;
    while (list && list[n]) ++n;
    r += std::to_string(n);
    r += '\0';
    for (size_t i = 0; i < n; ++i) {
      r += list[i];
      r += '\0';
    }
  };
  words(argv);
  words(env);
  return r;
}

// Splits a request held in `text` in place: `args` and `env` point into it,
// each ended by a null pointer.  False when the text is not a whole request.
inline bool early_start_parse(std::string& text, std::vector<char*>& args, std::vector<char*>& env) {
  size_t at = 0;
  auto words = [&](std::vector<char*>& list) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos || end == at || end - at > 9) return false;
    for (size_t i = at; i < end; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    size_t n = std::strtoul(text.c_str() + at, nullptr, 10);
    at = end + 1;
    list.clear();
    for (size_t i = 0; i < n; ++i) {
      end = text.find('\0', at);
      if (end == std::string::npos) return false;
      list.push_back(&text[at]);
      at = end + 1;
    }
    list.push_back(nullptr);
    return true;
  };
  return words(args) && args.size() > 1 && words(env) && at == text.size();
}

#endif
