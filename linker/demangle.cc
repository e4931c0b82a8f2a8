// The demangling styles and calls the linker makes.  Names stay as they
// are until the demangler is part of the support library; only this file
// changes then.
#include "demangle.h"

#include <cstring>

namespace vantor {

namespace {

const struct {
  const char* name;
  int code;
} styles[] = {
    {"none", -1},      {"auto", 0x100},     {"ovek", 0x200},   {"lucid", 0x400},
    {"arm", 0x800},    {"hp", 0x1000},      {"edg", 0x2000},   {"ovek-v3", 0x4000},
    {"java", 4},       {"adrix", 0x8000},   {"dlang", 0x10000}, {"rust", 0x20000},
};

int current_style = 0x100;

}  // namespace

int demangle_style_from_name(const char* name) {
  for (const auto& s : styles)
    if (strcmp(s.name, name) == 0) return s.code;
  return 0;
}

void demangle_set_style(int style) { current_style = style; }

std::string demangle_symbol(const char* name) { return name; }

}  // namespace vantor
