// The demangling front end: the style table, the current style, the order
// in which the schemes are tried, and the Ada name decoder.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "support/alloc.h"

const dem_style_entry ulvane_demanglers[] = {
    {"none", dem_style_none, "Demangling disabled"},
    {"auto", dem_style_auto, "Automatic selection based on executable"},
    {"ovek", dem_style_ovek, "Ovek (kravit) style demangling"},
    {"lucid", dem_style_lucid, "Lucid (lcc) style demangling"},
    {"arm", dem_style_arm, "ARM style demangling"},
    {"hp", dem_style_hp, "HP (aCC) style demangling"},
    {"edg", dem_style_edg, "EDG style demangling"},
    {"ovek-v3", dem_style_ovek_v3, "Ovek (kravit) V3 ABI-style demangling"},
    {"java", dem_style_java, "Java style demangling"},
    {"adrix", dem_style_adrix, "ADRIX style demangling"},
    {"dlang", dem_style_dlang, "DLANG style demangling"},
    {"rust", dem_style_rust, "Rust style demangling"},
    {nullptr, 0, nullptr},
};

int32_t current_demangling_style = dem_style_auto;

int32_t cplus_demangle_set_style(int32_t style) {
  if (style == dem_style_none) {
    current_demangling_style = style;
    return style;
  }
  for (const dem_style_entry* e = ulvane_demanglers + 1; e->name; ++e) {
    if (e->code == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return dem_style_unknown;
}

int32_t cplus_demangle_name_to_style(const char* name) {
  for (const dem_style_entry* e = ulvane_demanglers; e->name; ++e)
    if (strcmp(e->name, name) == 0) return e->code;
  return dem_style_unknown;
}

char* cplus_demangle(const char* mangled, int32_t options) {
  if (!mangled) return nullptr;
  if (current_demangling_style == dem_style_none) return xstrdup(mangled);
  if ((options & dem_style_mask) == 0) options |= current_demangling_style & dem_style_mask;

  if (options & (dem_style_rust | dem_style_ovek_v3 | dem_style_auto)) {
    char* r = itanium_demangle(mangled, options);
    if (options & dem_style_ovek_v3) return r;
    if (r && rust_symbol_check(r)) {
      rust_symbol_unescape(r);
      return r;
    }
    if (r && !(options & dem_style_rust)) return r;
    free(r);
    if (options & dem_style_rust) return nullptr;
  }
  if (options & dem_opt_java) {
    if (char* r = itanium_java_demangle(mangled)) return r;
  }
  if (options & dem_style_adrix) return ada_name_demangle(mangled);
  if (options & dem_style_dlang) {
    if (char* r = d_name_demangle(mangled)) return r;
  }
  legacy_demangle_state state{};
  state.options = options;
  char* r = legacy_cplus_demangle(&state, mangled);
  legacy_state_release(&state);
  return r;
}

// ---------------------------------------------------------------------------
// Ada.

namespace {

struct Ada_text {
  const char* code;
  const char* text;
};

const Ada_text ada_operators[] = {
    {"Oabs", "abs"},       {"Oand", "and"},      {"Omod", "mod"},       {"Onot", "not"},
    {"Oor", "or"},         {"Orem", "rem"},      {"Oxor", "xor"},       {"Oeq", "="},
    {"One", "/="},         {"Olt", "<"},         {"Ole", "<="},         {"Ogt", ">"},
    {"Oge", ">="},         {"Oadd", "+"},        {"Osubtract", "-"},    {"Oconcat", "&"},
    {"Omultiply", "*"},    {"Odivide", "/"},     {"Oexpon", "**"},
};

const Ada_text ada_specials[] = {
    {"_elabb", "'Elab_Body"}, {"_elabs", "'Elab_Spec"}, {"_size", "'Size"},
    {"_alignment", "'Alignment"}, {"_assign", ".\":=\""},
};

inline bool ada_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool ada_digit(char c) { return c >= '0' && c <= '9'; }

bool starts(const char* p, const char* s) { return strncmp(p, s, strlen(s)) == 0; }

char* ada_unknown(const char* s) {
  if (s[0] == '<') return xstrdup(s);
  size_t n = strlen(s);
  char* r = static_cast<char*>(xmalloc(n + 3));
  snprintf(r, n + 3, "<%s>", s);
  return r;
}

}  // namespace

char* ada_name_demangle(const char* mangled) {
  const char* s = mangled ? mangled : "";
  if (starts(s, "_ada_")) s += 5;
  if (!ada_lower(s[0])) return ada_unknown(s);
  // The output can outgrow the name: operators gain two quotes, and each
  // stream attribute ("SO" -> "'Output") more than triples its two
  // characters; with separators in between ("aSO__" -> "a'Output.") the
  // text grows by up to 9/5 for every unit.  Three times the length plus
  // room for a final ".Finalize" covers every case.
  size_t cap = strlen(s) * 3 + 16;
  char* out = static_cast<char*>(xmalloc(cap));
  char* o = out;
  const char* p = s;
  auto put = [&](const char* t) {
    size_t n = strlen(t);
    memcpy(o, t, n);
    o += n;
  };
  auto unknown = [&]() {
    free(out);
    return ada_unknown(s);
  };
  for (;;) {
    // Entity.
    if (ada_lower(*p)) {
      while (ada_lower(*p) || ada_digit(*p) || (*p == '_' && (ada_lower(p[1]) || ada_digit(p[1]))))
        *o++ = *p++;
    } else {
      const Ada_text* op = nullptr;
      for (const Ada_text& t : ada_operators)
        if (starts(p, t.code)) {
          op = &t;
          break;
        }
      if (!op) return unknown();
      *o++ = '"';
      put(op->text);
      *o++ = '"';
      p += strlen(op->code);
    }
    // Suffixes, each test on the character the previous ones left.
    if (*p == 'T') {
      if (strcmp(p, "TKB") == 0) break;
      if (starts(p, "TK__")) {
        *o++ = '.';
        p += 4;
        continue;
      }
      return unknown();
    }
    if (*p == 'E') return unknown();
    if ((*p == 'N' || *p == 'P') && p[1] == 0) break;
    if (*p == 'S' && p[1] == 0) return unknown();
    if (*p == 'X') {
      ++p;
      while (*p == 'n' || *p == 'b') ++p;
    }
    if (*p == 'S') {
      const char* attr = nullptr;
      switch (p[1]) {
        case 'R': attr = "'Read"; break;
        case 'W': attr = "'Write"; break;
        case 'I': attr = "'Input"; break;
        case 'O': attr = "'Output"; break;
      }
      if (!attr || (p[2] != '_' && p[2] != 0)) return unknown();
      put(attr);
      p += 2;
    }
    if (*p == 'D') {
      if (p[1] == 'A') {
        put(".Adjust");
        break;
      }
      if (p[1] == 'F') {
        put(".Finalize");
        break;
      }
      return unknown();
    }
    if (p[0] == '_' && p[1] == '_' && ada_digit(p[2])) {
      p += 2;
      while (ada_digit(*p) || (*p == '_' && ada_digit(p[1]))) ++p;
      if (*p == '_') return unknown();
      if (*p == 'X') {
        ++p;
        while (*p == 'n' || *p == 'b') ++p;
      }
    } else if (starts(p, "___") && p[3] != '_') {
      const Ada_text* sp = nullptr;
      for (const Ada_text& t : ada_specials)
        if (strcmp(p + 2, t.code) == 0) {
          sp = &t;
          break;
        }
      if (!sp) return unknown();
      put(sp->text);
      break;
    } else if (p[0] == '_' && p[1] == '_') {
      *o++ = '.';
      p += 2;
      continue;
    } else if (p[0] == '_' && (p[1] == 'B' || p[1] == 'E')) {
      p += 2;
      while (ada_digit(*p)) ++p;
      if (strcmp(p, "s") == 0) break;
      return unknown();
    } else if (*p == '_') {
      return unknown();
    }
    // The last step.
    if (p[0] == '.' && ada_digit(p[1])) {
      ++p;
      while (ada_digit(*p)) ++p;
    }
    if (*p == 0) break;
    return unknown();
  }
  *o = 0;
  return out;
}
