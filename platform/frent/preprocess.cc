// Preprocessing for the compilers proper: the reader set up for the
// target (its predefined macros, search chains, character types), the
// preprocessed text and the dependency rule written, and the library's
// messages printed through the driver's diagnostics.
#include "preprocess.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "diagnostics/diagnostic.h"
#include "driver-support/spell.h"
#include "support/digest.h"
#include "wulmlib/wulm.h"

// The predefined macros of the target (32-bit ARM, EABI, hard float,
// little-endian, ILP32, unsigned char) as the compiler proper defines
// them; the ones that depend on options are added below.
const char* const frent_target_macros[] = {
    "__arm__ 1", "__arm 1", "__ARMEL__ 1", "__ARM_EABI__ 1", "__ARM_PCS_VFP 1",
    "__ARM_ARCH_ISA_ARM 1", "__ARM_32BIT_STATE 1",
    "__ARM_SIZEOF_MINIMAL_ENUM 4", "__APCS_32__ 1", "__VFP_FP__ 1",
    "__THUMB_INTERWORK__ 1", "__ARM_FP16_FORMAT_IEEE 1", "__ARM_FP16_ARGS 1",
    "__REGISTER_PREFIX__ ", "__USER_LABEL_PREFIX__ ", "__ELF__ 1", "__linux__ 1", "__linux 1",
    "__gnu_linux__ 1", "__unix__ 1", "__unix 1", "__CHAR_BIT__ 8",
    "__SIZEOF_INT__ 4", "__SIZEOF_LONG__ 4", "__SIZEOF_LONG_LONG__ 8",
    "__SIZEOF_SHORT__ 2", "__SIZEOF_POINTER__ 4", "__SIZEOF_FLOAT__ 4", "__SIZEOF_DOUBLE__ 8",
    "__SIZEOF_LONG_DOUBLE__ 8", "__SIZEOF_SIZE_T__ 4", "__SIZEOF_WINT_T__ 4",
    "__SIZEOF_PTRDIFF_T__ 4", "__SIZE_TYPE__ unsigned int", "__PTRDIFF_TYPE__ int",
    "__WINT_TYPE__ unsigned int", "__INTMAX_TYPE__ long long int",
    "__UINTMAX_TYPE__ long long unsigned int", "__CHAR16_TYPE__ unsigned short",
    "__CHAR32_TYPE__ unsigned int", "__INTPTR_TYPE__ int", "__UINTPTR_TYPE__ unsigned int",
    "__INT8_TYPE__ signed char", "__INT16_TYPE__ short", "__INT32_TYPE__ int",
    "__INT64_TYPE__ long long int", "__UINT8_TYPE__ unsigned char", "__UINT16_TYPE__ unsigned short",
    "__UINT32_TYPE__ unsigned int", "__UINT64_TYPE__ long long unsigned int",
    "__INT_LEAST8_TYPE__ signed char", "__INT_LEAST16_TYPE__ short", "__INT_LEAST32_TYPE__ int",
    "__INT_LEAST64_TYPE__ long long int", "__UINT_LEAST8_TYPE__ unsigned char",
    "__UINT_LEAST16_TYPE__ unsigned short", "__UINT_LEAST32_TYPE__ unsigned int",
    "__UINT_LEAST64_TYPE__ long long unsigned int", "__INT_FAST8_TYPE__ signed char",
    "__INT_FAST16_TYPE__ short", "__INT_FAST32_TYPE__ int", "__INT_FAST64_TYPE__ long long int",
    "__UINT_FAST8_TYPE__ unsigned char", "__UINT_FAST16_TYPE__ unsigned short",
    "__UINT_FAST32_TYPE__ unsigned int", "__UINT_FAST64_TYPE__ long long unsigned int",
    "__SCHAR_MAX__ 127", "__SHRT_MAX__ 32767", "__INT_MAX__ 2147483647", "__LONG_MAX__ 2147483647L",
    "__LONG_LONG_MAX__ 9223372036854775807LL", "__WINT_MAX__ 4294967295U",
    "__INTMAX_MAX__ 9223372036854775807LL", "__UINTMAX_MAX__ 18446744073709551615ULL",
    "__SIZE_MAX__ 4294967295U", "__PTRDIFF_MAX__ 2147483647", "__INTPTR_MAX__ 2147483647",
    "__UINTPTR_MAX__ 4294967295U", "__INT8_MAX__ 127", "__INT16_MAX__ 32767",
    "__INT32_MAX__ 2147483647", "__INT64_MAX__ 9223372036854775807LL", "__UINT8_MAX__ 255",
    "__UINT16_MAX__ 65535", "__UINT32_MAX__ 4294967295U", "__UINT64_MAX__ 18446744073709551615ULL",
    "__INT_LEAST8_MAX__ 127", "__INT_LEAST16_MAX__ 32767", "__INT_LEAST32_MAX__ 2147483647",
    "__INT_LEAST64_MAX__ 9223372036854775807LL", "__UINT_LEAST8_MAX__ 255",
    "__UINT_LEAST16_MAX__ 65535", "__UINT_LEAST32_MAX__ 4294967295U",
    "__UINT_LEAST64_MAX__ 18446744073709551615ULL", "__INT_FAST8_MAX__ 127",
    "__INT_FAST16_MAX__ 32767", "__INT_FAST32_MAX__ 2147483647",
    "__INT_FAST64_MAX__ 9223372036854775807LL", "__UINT_FAST8_MAX__ 255",
    "__UINT_FAST16_MAX__ 65535", "__UINT_FAST32_MAX__ 4294967295U",
    "__UINT_FAST64_MAX__ 18446744073709551615ULL", "__SIG_ATOMIC_MAX__ 2147483647",
    "__SIG_ATOMIC_WIDTH__ 32", "__SHRT_WIDTH__ 16", "__INT_WIDTH__ 32",
    "__LONG_WIDTH__ 32", "__LLONG_WIDTH__ 64", "__PTRDIFF_WIDTH__ 32", "__INTPTR_WIDTH__ 32",
    "__SIZE_WIDTH__ 32", "__WINT_WIDTH__ 32", "__INTMAX_WIDTH__ 64",
    "__UINTMAX_WIDTH__ 64", "__UINTPTR_WIDTH__ 32", "__POINTER_WIDTH__ 32", "__BIGGEST_ALIGNMENT__ 8",
    "__INT8_C_SUFFIX__ ", "__INT16_C_SUFFIX__ ", "__INT32_C_SUFFIX__ ", "__INT64_C_SUFFIX__ LL",
    "__UINT8_C_SUFFIX__ ", "__UINT16_C_SUFFIX__ ", "__UINT32_C_SUFFIX__ U",
    "__UINT64_C_SUFFIX__ ULL", "__INTMAX_C_SUFFIX__ LL", "__UINTMAX_C_SUFFIX__ ULL",
    "__FLT_MANT_DIG__ 24", "__FLT_DIG__ 6", "__FLT_MIN_EXP__ (-125)", "__FLT_MAX_EXP__ 128",
    "__FLT_MIN_10_EXP__ (-37)", "__FLT_MAX_10_EXP__ 38", "__FLT_MAX__ 3.40282347e+38F",
    "__FLT_MIN__ 1.17549435e-38F", "__FLT_EPSILON__ 1.19209290e-7F",
    "__FLT_DENORM_MIN__ 1.40129846e-45F", "__FLT_HAS_DENORM__ 1", "__FLT_HAS_INFINITY__ 1",
    "__FLT_HAS_QUIET_NAN__ 1", "__FLT_RADIX__ 2", "__FLT_DECIMAL_DIG__ 9", "__FLT_EVAL_METHOD__ 0",
    "__DECIMAL_DIG__ __LDBL_DECIMAL_DIG__", "__DBL_MANT_DIG__ 53", "__DBL_DIG__ 15",
    "__DBL_MIN_EXP__ (-1021)", "__DBL_MAX_EXP__ 1024", "__DBL_MIN_10_EXP__ (-307)",
    "__DBL_MAX_10_EXP__ 308", "__DBL_MAX__ 1.7976931348623157e+308",
    "__DBL_MIN__ 2.2250738585072014e-308", "__DBL_EPSILON__ 2.2204460492503131e-16",
    "__DBL_DENORM_MIN__ 4.9406564584124654e-324", "__DBL_HAS_DENORM__ 1", "__DBL_HAS_INFINITY__ 1",
    "__DBL_HAS_QUIET_NAN__ 1", "__DBL_DECIMAL_DIG__ 17", "__LDBL_MANT_DIG__ 53", "__LDBL_DIG__ 15",
    "__LDBL_MIN_EXP__ (-1021)", "__LDBL_MAX_EXP__ 1024", "__LDBL_MIN_10_EXP__ (-307)",
    "__LDBL_MAX_10_EXP__ 308", "__LDBL_MAX__ 1.7976931348623157e+308L",
    "__LDBL_MIN__ 2.2250738585072014e-308L", "__LDBL_EPSILON__ 2.2204460492503131e-16L",
    "__LDBL_DENORM_MIN__ 4.9406564584124654e-324L", "__LDBL_HAS_DENORM__ 1",
    "__LDBL_HAS_INFINITY__ 1", "__LDBL_HAS_QUIET_NAN__ 1", "__LDBL_DECIMAL_DIG__ 17",
    "__ORDER_LITTLE_ENDIAN__ 1234", "__ORDER_BIG_ENDIAN__ 4321", "__ORDER_PDP_ENDIAN__ 3412",
    "__BYTE_ORDER__ __ORDER_LITTLE_ENDIAN__", "__LITTLE_ENDIAN__ 1", "__GNUC__ 4", "__GNUC_MINOR__ 2",
    "__GNUC_PATCHLEVEL__ 1", "__GXX_ABI_VERSION 1002", "__clang__ 1", "__llvm__ 1",
    "__clang_major__ " CLANG_VERSION_MAJOR, "__clang_minor__ " CLANG_VERSION_MINOR,
    "__clang_patchlevel__ " CLANG_VERSION_PATCHLEVEL,
    "__clang_version__ \"" CLANG_VERSION_MAJOR "." CLANG_VERSION_MINOR "." CLANG_VERSION_PATCHLEVEL " \"",
    "__clang_literal_encoding__ \"UTF-8\"",
    "__ATOMIC_RELAXED 0", "__ATOMIC_CONSUME 1", "__ATOMIC_ACQUIRE 2", "__ATOMIC_RELEASE 3",
    "__ATOMIC_ACQ_REL 4", "__ATOMIC_SEQ_CST 5", "__GCC_ATOMIC_BOOL_LOCK_FREE 2",
    "__GCC_ATOMIC_CHAR_LOCK_FREE 2", "__GCC_ATOMIC_CHAR16_T_LOCK_FREE 2",
    "__GCC_ATOMIC_CHAR32_T_LOCK_FREE 2", "__GCC_ATOMIC_WCHAR_T_LOCK_FREE 2",
    "__GCC_ATOMIC_SHORT_LOCK_FREE 2", "__GCC_ATOMIC_INT_LOCK_FREE 2", "__GCC_ATOMIC_LONG_LOCK_FREE 2",
    "__GCC_ATOMIC_LLONG_LOCK_FREE 2", "__GCC_ATOMIC_POINTER_LOCK_FREE 2",
    "__GCC_ATOMIC_TEST_AND_SET_TRUEVAL 1", "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_1 1",
    "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_2 1", "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_4 1",
    "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_8 1", "__PRAGMA_REDEFINE_EXTNAME 1", "__FINITE_MATH_ONLY__ 0",
    nullptr,
};

namespace {

// The operators the warnings are about, a bit each: ==, !=, <, >, <=, >=,
// =, || and the comma.
enum : unsigned {
  op_eq = 1, op_ne = 2, op_lt = 4, op_gt = 8, op_le = 16, op_ge = 32, op_assign = 64, op_or = 128,
  op_comma = 256
};
constexpr unsigned op_compare = op_eq | op_ne | op_lt | op_gt | op_le | op_ge;

// The warnings clang keeps quiet about code that macros wrote, each with
// an operator it is about: what macros wrote is kept from them, since
// clang sees no macros in the text.  The marks name only the warnings
// that the stretch's operators could give, so that the text (which clang's
// messages quote) stays short.
struct quiet_warning {
  const char* warning;
  unsigned operators;  // any of them in the stretch; none: an empty expansion
};
// The comparisons' warnings are kept quiet around assignments too: the
// stretches that set a value have always been marked so here, and what
// clang says about them stays as it was.
const quiet_warning quiet_in_expansions[] = {
    {"parentheses-equality", op_eq},
    {"tautological-compare", op_compare | op_assign},
    // A comparison's unused result.
    {"unused-comparison", op_compare | op_assign},
    // (A comma expression's value, as ((void)0, (x)) leaves it.)
    {"unused-value", op_compare | op_assign | op_comma},
    {"self-assign", op_assign},
    {"logical-op-parentheses", op_or},
    {"empty-body", 0},
};

// The operators that stand in the text by themselves, not as a piece of
// a longer one ("<" in "<<", "=" in "=="), in one pass over it.
struct byte_set {
  bool has[256] = {};
  // (A NUL counts as one of the characters, as it would to strchr.)
  constexpr explicit byte_set(const char* s) {
    for (has[0] = true; *s; ++s) has[static_cast<unsigned char>(*s)] = true;
  }
};
constexpr byte_set joins_before("<>=!&|+-*/%^"), joins_after("<>=&|");

unsigned operators_in(const std::string& text) {
  unsigned found = 0;
  size_t size = text.size();
  auto alone_to = [&](size_t end) { return end >= size || !joins_after.has[static_cast<unsigned char>(text[end])]; };
  for (size_t at = 0; at < size; ++at) {
    char c = text[at];
    if (c == ',') {
      found |= op_comma;
      continue;
    }
    if (c != '=' && c != '!' && c != '<' && c != '>' && c != '|') continue;
    if (at > 0 && joins_before.has[static_cast<unsigned char>(text[at - 1])]) continue;
    char next = at + 1 < size ? text[at + 1] : 0;
    bool two = (next == '=' && c != '|') || (next == '|' && c == '|');
    bool two_alone = two && alone_to(at + 2), one_alone = alone_to(at + 1);
    switch (c) {
      case '=': found |= (two_alone ? op_eq : 0) | (one_alone ? op_assign : 0); break;
      case '!': found |= two_alone ? op_ne : 0; break;
      case '<': found |= (two_alone ? op_le : 0) | (one_alone ? op_lt : 0); break;
      case '>': found |= (two_alone ? op_ge : 0) | (one_alone ? op_gt : 0); break;
      default: found |= two_alone ? op_or : 0;
    }
  }
  return found;
}

// An operator of the source next to an operand a macro wrote: what clang
// keeps quiet about when the operand (a name, or a constant) came from a
// macro.
const char* const quiet_for_name[] = {"self-assign", "tautological-compare"};
const char* const quiet_for_constant[] = {"tautological-unsigned-zero-compare",
                                          "tautological-unsigned-enum-zero-compare",
                                          "tautological-constant-in-range-compare"};

void mark_expansion(wulm_reader*, const std::string& stretch, int kind, std::string& open, std::string& close) {
  auto ignore = [&](const char* warning) {
    if (open.empty()) open = "_Pragma(\"clang diagnostic push\") ";
    open += std::string("_Pragma(\"clang diagnostic ignored \\\"-W") + warning + "\\\"\") ";
  };
  if (kind == WULM_MARK_OPERAND) {
    size_t first = stretch.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789'");
    bool name = first != std::string::npos && !isdigit(static_cast<unsigned char>(stretch[first])) &&
                stretch[first] != '\'';
    bool assign = operators_in(stretch) & op_assign;
    if (name) ignore(quiet_for_name[assign ? 0 : 1]);
    else if (!assign)
      for (const char* w : quiet_for_constant) ignore(w);
  } else {
    bool others = false;
    unsigned found = operators_in(stretch);
    for (const quiet_warning& w : quiet_in_expansions) {
      bool applies = kind == WULM_MARK_EMPTY && !w.operators;
      if (found & w.operators) applies = others = true;
      if (applies) ignore(w.warning);
    }
    // An empty expansion keeps a body quiet only before the semicolon of
    // an empty statement.  Elsewhere the marks have nothing to keep quiet
    // and cost clang a pragma each: a comment of their length stands in
    // for them, so that the columns of what follows stay the same.
    size_t b = stretch.find_first_not_of(" \t");
    if (kind == WULM_MARK_EMPTY && !others && !(b != std::string::npos && stretch[b] == ';')) {
      size_t n = open.size();
      open = "/*" + std::string(n - 4, ' ') + "*/";
      close = " /*" + std::string(strlen(" _Pragma(\"clang diagnostic pop\")") - 6, ' ') + "-*/";
      return;
    }
  }
  if (!open.empty()) close = " _Pragma(\"clang diagnostic pop\")";
}

// The architecture macros of each -march the driver may pass.
struct arch_row {
  const char* march;
  const char* macros[8];
};
const arch_row arch_table[] = {
    {"armv7-a", {"__ARM_ARCH 7", "__ARM_ARCH_7A__ 1", "__ARM_ARCH_PROFILE 'A'", "__ARM_ARCH_ISA_THUMB 2",
                 "__ARM_FEATURE_LDREX 0xf", "__ARM_FP 0xc", "__ARM_VFPV3__ 1", "__ARM_FEATURE_DSP 1"}},
    {"armv6", {"__ARM_ARCH 6", "__ARM_ARCH_6__ 1", "__ARM_ARCH_ISA_THUMB 1", "__ARM_FEATURE_LDREX 4",
               "__ARM_FP 0xc", "__ARM_FEATURE_DSP 1"}},
    {"armv5te", {"__ARM_ARCH 5", "__ARM_ARCH_5TE__ 1", "__ARM_ARCH_ISA_THUMB 1", "__ARM_FP 0xc",
                 "__ARM_FEATURE_DSP 1"}},
    {"armv4t", {"__ARM_ARCH 4", "__ARM_ARCH_4T__ 1", "__ARM_ARCH_ISA_THUMB 1", "__ARM_FP 0xc"}},
};

// The target C library's headers.
const char* const target_include_dir = "/usr/arm-linux-gnueabihf/include";

std::string hex_digest(const void* bytes, size_t n);

struct hook_state {
  const char* program;
  const pp_request* req;
  linemap_set lines;
  bool first_map = true;
  // What the precompiled headers this run can use were made with: its
  // digest, taken from the text only once a header asks for it.
  std::string pch_key_text, pch_key;
  const std::string& key() {
    if (pch_key.empty()) pch_key = hex_digest(pch_key_text.data(), pch_key_text.size());
    return pch_key;
  }
  // Making a precompiled header: each macro defined before the header is
  // read, with its definition, so that the header's undefinitions are
  // recorded too.
  std::vector<std::pair<std::string, std::string>> macros_before;
};

// An included file's text, in a file that lives in memory only, named for
// clang by its descriptor, which clang inherits; or, where clang can
// find it under the file's own name (from the includer's folder, or by
// an absolute name), by that name, which clang's file-system overlay
// then maps to the text.  System headers keep their marker, which makes
// them system headers for clang.
FILE* open_file_text(wulm_reader* r, const std::string& file, const std::string& includer, bool sysp,
                     std::string& name, bool& named) {
  const hook_state& st = *static_cast<hook_state*>(wulm_get_callbacks(r)->client);
  pp_request::texts& texts = *st.req->file_texts;
  std::string spelled;
  if (!sysp && !file.empty() && file.find_first_of("\"\\\n") == std::string::npos) {
    size_t slash = includer.rfind('/');
    if (file[0] == '/')
      spelled = file;
    else if (slash != std::string::npos && slash > 0 && file.compare(0, slash + 1, includer, 0, slash + 1) == 0)
      spelled = file.substr(slash + 1);
    for (const auto& [other, text] : texts.named)
      if (other == file) spelled.clear();
  }
  int fd = memfd_create("frent-text", 0);
  if (fd < 0 && errno == EMFILE) {
    // A translation unit of many files: as many descriptors as may be.
    rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      setrlimit(RLIMIT_NOFILE, &lim);
      fd = memfd_create("frent-text", 0);
    }
  }
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // The library buffers the text itself.
  setvbuf(f, nullptr, _IONBF, 0);
  texts.files.push_back(f);
  name = "/dev/fd/" + std::to_string(fd);
  named = !spelled.empty();
  if (named) {
    texts.named.emplace_back(file, name);
    name = spelled;
  }
  return f;
}

// Precompiled headers: the header's preprocessed text with what the
// preprocessing left behind (its macros, its file records), and what it
// may stand for: the options it was made with and the files it read.
//   "VQH 2\n" KEY "\n"
//   "dir " DIRECTORY "\n" where it was made, against which relative paths go
//   "files " N "\n", then N lines "SIZE DIGEST PATH"
//   "macros " BYTES "\n" the #undef lines of the macros the header undefined
//     or changed, then the #define lines
//   "text " BYTES "\n" the preprocessed text
//   "records " BYTES "\n" the library's file records
const char pch_magic[] = "VQH 2\n";

std::string hex_digest(const void* bytes, size_t n) {
  unsigned char d[16];
  md5_of_buffer(bytes, n, d);
  std::string s;
  char buf[3];
  for (unsigned char c : d) {
    snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

bool read_whole(int fd, std::string& out) {
  out.clear();
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

struct pch_parts {
  std::string key, dir;
  std::vector<std::string> files;  // "SIZE DIGEST PATH"
  std::string macros, text, records;
};

// A section "NAME BYTES\n" and its bytes.
bool take_section(const std::string& s, size_t& at, const char* name, std::string& out) {
  size_t n = strlen(name);
  if (s.compare(at, n, name) != 0 || at + n >= s.size() || s[at + n] != ' ') return false;
  size_t nl = s.find('\n', at);
  if (nl == std::string::npos) return false;
  char* end;
  unsigned long long bytes = strtoull(s.c_str() + at + n + 1, &end, 10);
  if (end != s.c_str() + nl || bytes > s.size() - nl - 1) return false;
  out.assign(s, nl + 1, bytes);
  at = nl + 1 + bytes;
  return true;
}

bool parse_pch(const std::string& s, pch_parts& p) {
  size_t m = sizeof pch_magic - 1;
  if (s.compare(0, m, pch_magic) != 0) return false;
  size_t nl = s.find('\n', m);
  if (nl == std::string::npos) return false;
  p.key.assign(s, m, nl - m);
  size_t at = nl + 1;
  if (s.compare(at, 4, "dir ") != 0 || (nl = s.find('\n', at)) == std::string::npos) return false;
  p.dir.assign(s, at + 4, nl - at - 4);
  at = nl + 1;
  if (s.compare(at, 6, "files ") != 0) return false;
  nl = s.find('\n', at);
  if (nl == std::string::npos) return false;
  unsigned long count = strtoul(s.c_str() + at + 6, nullptr, 10);
  at = nl + 1;
  for (unsigned long i = 0; i < count; ++i) {
    nl = s.find('\n', at);
    if (nl == std::string::npos) return false;
    p.files.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return take_section(s, at, "macros", p.macros) && take_section(s, at, "text", p.text) &&
         take_section(s, at, "records", p.records) && at == s.size();
}

// What the precompiled header stands for here: the same options, and
// every file it read as it was.
std::string current_dir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// A recorded file's path from here: a relative one goes against the
// directory the precompiled header was made in.
std::string from_here(const pch_parts& p, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : p.dir + "/" + path;
}

bool pch_is_valid(wulm_reader* r, const char*, int fd) {
  hook_state* st = static_cast<hook_state*>(wulm_get_callbacks(r)->client);
  std::string s, contents;
  pch_parts p;
  if (!read_whole(fd, s) || !parse_pch(s, p) || p.key != st->key()) return false;
  for (const std::string& f : p.files) {
    size_t a = f.find(' '), b = f.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    if (!read_file(from_here(p, f.substr(b + 1)), contents) || std::to_string(contents.size()) != f.substr(0, a) ||
        hex_digest(contents.data(), contents.size()) != f.substr(a + 1, b - a - 1))
      return false;
  }
  return true;
}

// The macros defined now, with their definitions.
std::vector<std::pair<std::string, std::string>> defined_macros(wulm_reader* r) {
  std::vector<std::pair<std::string, std::string>> all;
  wulm_for_each_identifier(r, [](wulm_reader* rr, wulm_hashnode* n, void* d) {
    std::string def = wulm_macro_definition(rr, n);
    if (!def.empty())
      static_cast<std::vector<std::pair<std::string, std::string>>*>(d)->emplace_back(wulm_node_spelling(n), def);
    return 1;
  }, &all);
  return all;
}

// The header's text in place of its preprocessing, and its macros.
void pch_read(wulm_reader* r, const char*, int fd, const char*) {
  std::string s;
  pch_parts p;
  if (!read_whole(fd, s) || !parse_pch(s, p)) return;
  // The macros defined alike here already stay as they are.
  std::unordered_map<std::string, std::string> here;
  for (auto& [name, definition] : defined_macros(r)) here.emplace(std::move(name), std::move(definition));
  for (size_t at = 0; at < p.macros.size();) {
    size_t nl = p.macros.find('\n', at);
    std::string line = p.macros.substr(at, nl - at);
    at = nl == std::string::npos ? p.macros.size() : nl + 1;
    if (line.compare(0, 7, "#undef ") == 0) wulm_undef_text(r, line.c_str() + 7);
    if (line.compare(0, 8, "#define ") != 0) continue;
    std::string def = line.substr(8);
    size_t name_end = def.find_first_of(" (");
    auto same = here.find(def.substr(0, name_end));
    if (same != here.end() && same->second == def) continue;
    if (same != here.end()) wulm_undef_text(r, same->first.c_str());
    size_t sep = name_end != std::string::npos && def[name_end] == '(' ? def.find(')', name_end) + 1 : name_end;
    if (sep == std::string::npos || sep == 0) continue;
    if (sep < def.size()) def[sep] = '=';
    wulm_define_text(r, def.c_str());
  }
  wulm_print_preprocessed_text(r, p.text);
  if (FILE* rec = fmemopen(&p.records[0], p.records.size(), "rb")) {
    wulm_load_file_records(r, rec);
    fclose(rec);
  }
  // The files it read are dependencies as if they had been read here; the
  // system headers among them only where those count.
  const pp_request& q = *static_cast<hook_state*>(wulm_get_callbacks(r)->client)->req;
  std::vector<std::string> system_dirs = q.system_dirs;
  system_dirs.insert(system_dirs.end(), q.after_dirs.begin(), q.after_dirs.end());
  system_dirs.push_back(q.resource_include);
  system_dirs.push_back(target_include_dir);
  bool same_dir = p.dir == current_dir();
  for (const std::string& f : p.files) {
    size_t b = f.find(' ', f.find(' ') + 1);
    if (b == std::string::npos || !q.dep_style) continue;
    std::string path = same_dir ? f.substr(b + 1) : from_here(p, f.substr(b + 1));
    bool sys = std::any_of(system_dirs.begin(), system_dirs.end(), [&](const std::string& d) {
      return !d.empty() && path.compare(0, d.size(), d) == 0 && path.size() > d.size() && path[d.size()] == '/';
    });
    if (q.dep_style == 2 || !sys) wulm_dep_add(wulm_get_deps(r), path.c_str());
  }
}

// The precompiled form of the header just preprocessed into text.  Written
// beside its final name and renamed into place, so that no half-written
// one is ever taken.
bool write_pch(wulm_reader* r, hook_state& st, const std::string& text, const std::string& path) {
  std::string body = std::string(pch_magic) + st.key() + "\n" + "dir " + current_dir() + "\n";
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  if (!m) return false;
  // What the header undefined, or defined anew, goes first.
  std::unordered_map<std::string, std::string> now;
  for (auto& [name, definition] : defined_macros(r)) now.emplace(std::move(name), std::move(definition));
  for (const auto& [name, definition] : st.macros_before) {
    auto it = now.find(name);
    if (it == now.end() || it->second != definition) fprintf(m, "#undef %s\n", name.c_str());
  }
  wulm_dump_macros(r, m, false);
  fclose(m);
  std::string macros(buf, len);
  free(buf);
  m = open_memstream(&buf, &len);
  if (!m) return false;
  bool ok = wulm_save_file_records(r, m);
  fclose(m);
  std::string records(buf, len);
  free(buf);
  if (!ok) return false;
  // The files read: the header and what it included.
  std::vector<std::string> files;
  for (const std::string& d : wulm_get_deps(r)->deps) {
    std::string contents;
    if (!read_file(d, contents)) continue;
    files.push_back(std::to_string(contents.size()) + " " + hex_digest(contents.data(), contents.size()) + " " + d);
  }
  body += "files " + std::to_string(files.size()) + "\n";
  for (const std::string& f : files) body += f + "\n";
  body += "macros " + std::to_string(macros.size()) + "\n" + macros;
  body += "text " + std::to_string(text.size()) + "\n" + text;
  body += "records " + std::to_string(records.size()) + "\n" + records;
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* out = fopen(temp.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "%s: cannot open %s: %s\n", st.program, temp.c_str(), strerror(errno));
    return false;
  }
  ok = fwrite(body.data(), 1, body.size(), out) == body.size();
  ok = fclose(out) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "%s: cannot write %s: %s\n", st.program, path.c_str(), strerror(errno));
    unlink(temp.c_str());
  }
  return ok;
}

// Every message of the library through the diagnostics subsystem: the
// location becomes a line-table location so that the caret and the
// source line are printed.
bool report(wulm_reader* r, int level, int reason, const wulm_location& loc, const char* msg, va_list* ap) {
  hook_state* st = static_cast<hook_state*>(wulm_get_callbacks(r)->client);
  bool warning = level == WULM_LEVEL_WARNING || level == WULM_LEVEL_PEDWARN;
  if ((warning || level == WULM_LEVEL_WARNING_SYSHDR) && st->req->inhibit_warnings) return true;
  if (warning && loc.sysp) return true;
  if (level == WULM_LEVEL_PEDWARN && !st->req->pedantic && reason == WULM_REASON_NONE && false) return true;
  (void)reason;
  char text[4096];
  vsnprintf(text, sizeof text, msg, *ap);
  source_location where = UNKNOWN_LOCATION;
  if (loc.file && loc.line) {
    // A warning shown also in system headers (#warning) is placed as if
    // it were outside one, where the diagnostics would keep it quiet.
    bool sysp = loc.sysp && level != WULM_LEVEL_WARNING_SYSHDR;
    linemap_add_map(&st->lines, st->first_map ? LC_ENTER : LC_RENAME, sysp, loc.file, int(loc.line));
    st->first_map = false;
    int column = int(loc.column ? loc.column : 1);
    linemap_begin_line(&st->lines, int(loc.line), column < 200 ? 200 : column + 1);
    where = linemap_location_at_line_column(&st->lines, &st->lines.maps.back(), int(loc.line), column);
  }
  // Warnings turn into errors, and errors end the run, by the context's
  // settings, which come from the command line as the driver's do.
  diag_kind kind = DIAG_ERROR;
  switch (level) {
    case WULM_LEVEL_WARNING:
    case WULM_LEVEL_WARNING_SYSHDR:
      kind = DIAG_WARNING;
      break;
    case WULM_LEVEL_PEDWARN:
      kind = DIAG_PEDWARN;
      break;
    case WULM_LEVEL_NOTE:
      kind = DIAG_NOTE;
      break;
    case WULM_LEVEL_FATAL:
      kind = DIAG_FATAL;
      break;
    case WULM_LEVEL_ICE:
      kind = DIAG_ICE_NO_BACKTRACE;
      break;
    default:
      kind = DIAG_ERROR;
  }
  if (kind == DIAG_FATAL) {
    // The run ends here, as after any fatal error; a half-written output
    // goes.  Only a file: a device or a pipe named as the output (-o
    // /dev/null) is no output of ours to remove.
    struct stat out;
    if (!st->req->output.empty() && st->req->output != "-" && stat(st->req->output.c_str(), &out) == 0 &&
        S_ISREG(out.st_mode))
      unlink(st->req->output.c_str());
    diag_emit(DIAG_FATAL, where, 0, "%s", text);
    exit(1);
  }
  diag_emit(kind, where, 0, "%s", text);
  return true;
}

// __DATE__ and __TIME__ of a reproducible build: SOURCE_DATE_EPOCH, the
// seconds since 1970 in UTC, when it is set; else now.
long long source_date_epoch(wulm_reader*) {
  const char* v = getenv("SOURCE_DATE_EPOCH");
  if (!v || !*v) return -1;
  errno = 0;
  char* end;
  long long t = strtoll(v, &end, 10);
  // Up to the last second of the year 9999.
  if (errno || *end || t < 0 || t > 253402300799LL) {
    diag_emit(DIAG_ERROR, UNKNOWN_LOCATION, 0,
              "SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to 253402300799, not %qs", v);
    return -1;
  }
  return t;
}

const char* suggest_spelling(wulm_reader*, const char* word, const char* const* candidates, unsigned count) {
  spell_candidates c{candidates, count};
  return find_closest_string(word, &c);
}

long query(wulm_reader*, const char* q, const std::string& operand) {
  // The compiler proper's feature queries answer "no" except where an
  // answer of "no" would itself be wrong.
  if (!strcmp(q, "__is_identifier")) return 1;
  (void)operand;
  return 0;
}

wulm_language language_of(const pp_request& q) {
  const std::string& s = q.std_name;
  if (q.assembly) return lang_asm;
  if (q.cxx) {
    if (s.empty() || s == "gnu++17" || s == "gnu++1z") return lang_ovekcxx17;
    if (s == "c++17" || s == "c++1z") return lang_cxx17;
    if (s == "c++14" || s == "c++1y") return lang_cxx14;
    if (s == "gnu++14" || s == "gnu++1y") return lang_ovekcxx14;
    if (s == "c++11" || s == "c++0x") return lang_cxx11;
    if (s == "gnu++11" || s == "gnu++0x") return lang_ovekcxx11;
    if (s == "c++98" || s == "c++03") return lang_cxx98;
    if (s == "gnu++98" || s == "gnu++03") return lang_ovekcxx98;
    return q.ansi ? lang_cxx98 : lang_ovekcxx17;
  }
  if (q.ansi) return lang_stdc89;
  if (s.empty() || s == "gnu11" || s == "gnu1x" || s == "gnu17" || s == "gnu18") return lang_ovekc11;
  if (s == "c11" || s == "c1x" || s == "iso9899:2011" || s == "c17" || s == "c18" || s == "iso9899:2017")
    return lang_stdc11;
  if (s == "c99" || s == "c9x" || s == "iso9899:1999") return lang_stdc99;
  if (s == "gnu99" || s == "gnu9x") return lang_ovekc99;
  if (s == "c89" || s == "c90" || s == "iso9899:1990") return lang_stdc89;
  if (s == "iso9899:199409") return lang_stdc94;
  if (s == "gnu89" || s == "gnu90") return lang_ovekc89;
  return lang_ovekc11;
}

// "NAME VALUE" as a definition.
void define_pair(wulm_reader* r, const char* m) {
  std::string s = m;
  s[s.find(' ')] = '=';
  wulm_define_text(r, s.c_str());
}

// The compiler proper's "#define NAME VALUE" lines, but for the macros
// the preprocessing defines itself.
void define_compiler_macros(wulm_reader* r, const std::string& lines) {
  std::string def, defs;
  defs.reserve(lines.size());
  for (size_t at = 0; at < lines.size();) {
    size_t nl = lines.find('\n', at);
    if (nl == std::string::npos) nl = lines.size();
    if (lines.compare(at, 8, "#define ") == 0) {
      def.assign(lines, at + 8, nl - at - 8);
      size_t sep = def.find_first_of(" (");
      if (sep != std::string::npos && def[sep] == '(') sep = def.find(')', sep) + 1;
      if (sep == 0) sep = def.size();  // a ")" missing, or no name
      if (!frent_own_macro(std::string_view(def).substr(0, std::min(sep, def.find('('))))) {
        if (sep < def.size()) def[sep] = '=';
        else if (sep == def.size()) def += "=";
        defs += def.c_str();  // as far as a NUL, as one text would be taken
        defs += '\0';
      }
    }
    at = nl + 1;
  }
  wulm_define_texts(r, defs.data(), defs.size());
}

wulm_dir* chain_of(const std::vector<std::string>& names, bool sysp, wulm_dir** tail) {
  wulm_dir* head = nullptr;
  for (const std::string& n : names) {
    wulm_dir* d = new wulm_dir;
    d->name = n;
    d->sysp = sysp;
    if (*tail) (*tail)->next = d;
    *tail = d;
    if (!head) head = d;
  }
  return head;
}

}  // namespace

bool read_file(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

bool frent_own_macro(std::string_view name) {
  static constexpr std::string_view own[] = {"__STDC__",        "__STDC_VERSION__", "__cplusplus",
                                             "__STDC_HOSTED__", "__STDC_UTF_16__",  "__STDC_UTF_32__",
                                             "__ASSEMBLER__",   "__OBJC__"};
  for (std::string_view o : own)
    if (name == o) return true;
  return false;
}

std::vector<std::string> frent_option_macros(const pp_request& q, bool strict) {
  std::vector<std::string> m;
  const arch_row* arch = &arch_table[0];
  for (const arch_row& a : arch_table)
    if (q.march == a.march) arch = &a;
  for (const char* x : arch->macros)
    if (x) m.push_back(x);
  if (!strict) {
    m.push_back("linux 1");
    m.push_back("unix 1");
  } else {
    m.push_back("__STRICT_ANSI__ 1");
  }
  if (q.unsigned_char) m.push_back("__CHAR_UNSIGNED__ 1");
  // wchar_t: unsigned, 32 bits or (-fshort-wchar) 16.
  static const char* const wchar32[] = {"__ARM_SIZEOF_WCHAR_T 4", "__SIZEOF_WCHAR_T__ 4",
                                        "__WCHAR_TYPE__ unsigned int", "__WCHAR_MAX__ 4294967295U",
                                        "__WCHAR_WIDTH__ 32", "__clang_wide_literal_encoding__ \"UTF-32\""};
  static const char* const wchar16[] = {"__ARM_SIZEOF_WCHAR_T 2", "__SIZEOF_WCHAR_T__ 2",
                                        "__WCHAR_TYPE__ unsigned short", "__WCHAR_MAX__ 65535",
                                        "__WCHAR_WIDTH__ 16", "__clang_wide_literal_encoding__ \"UTF-16\""};
  for (const char* w : q.short_wchar ? wchar16 : wchar32) m.push_back(w);
  m.push_back("__WCHAR_UNSIGNED__ 1");
  if (!q.cxx) {
    wulm_language lang = language_of(q);
    m.push_back(lang == lang_ovekc89 || lang == lang_stdc89 ? "__GNUC_GNU_INLINE__ 1" : "__GNUC_STDC_INLINE__ 1");
  }
  m.push_back(q.optimize ? "__OPTIMIZE__ 1" : "__NO_INLINE__ 1");
  if (q.optimize_size) m.push_back("__OPTIMIZE_SIZE__ 1");
  if (q.pic) {
    m.push_back("__PIC__ " + std::to_string(q.pic));
    m.push_back("__pic__ " + std::to_string(q.pic));
  }
  if (q.pie) {
    m.push_back("__PIE__ " + std::to_string(q.pie));
    m.push_back("__pie__ " + std::to_string(q.pie));
  }
  if (q.thumb) {
    m.push_back("__thumb__ 1");
    if (q.march.empty() || q.march == "armv7-a") m.push_back("__thumb2__ 1");
  }
  if (q.cxx) {
    m.push_back("__GNUG__ 4");
    m.push_back("__GXX_WEAK__ 1");
    m.push_back("_GNU_SOURCE 1");
    if (language_of(q) >= lang_ovekcxx11) m.push_back("__GXX_EXPERIMENTAL_CXX0X__ 1");
    if (q.rtti) m.push_back("__GXX_RTTI 1");
    if (q.exceptions) m.push_back("__EXCEPTIONS 1");
    m.push_back("__DEPRECATED 1");
  }
  return m;
}

// The reader of a finished preprocessing, never destroyed.
wulm_reader* finished_reader = nullptr;

int preprocess(const char* program, const pp_request& q) {
  static diag_context ctx;
  program_name = program;
  the_diag_context = &ctx;
  diagnostic_context_setup(&ctx, 1);
  diagnostic_enable_colors(&ctx, q.color);
  ctx.show_caret = true;
  ctx.show_column = true;
  ctx.warnings_as_errors = q.werror;
  ctx.max_errors = q.max_errors;
  ctx.fatal_errors = q.fatal_errors;
  ctx.pedantic_errors = q.pedantic_errors;
  hook_state st{program, &q, {}};
  linemap_set_init(&st.lines, BUILTINS_LOCATION);
  the_line_table = &st.lines;

  wulm_language lang = language_of(q);
  wulm_reader* r = wulm_create_reader(lang);
  wulm_callbacks* cb = wulm_get_callbacks(r);
  cb->report_diagnostic = report;
  cb->client = &st;
  cb->has_attribute = query;
  cb->source_date_epoch = source_date_epoch;
  cb->suggest_spelling = suggest_spelling;
  wulm_reader_options* o = wulm_get_options(r);
  o->warn_nested_comment = q.warn_comments;
  o->warn_sign_change = q.warn_sign_change;
  o->target_char_unsigned = q.unsigned_char;
  o->target_wchar_bits = q.short_wchar ? 16 : 32;
  if (q.trigraphs) o->trigraph_mode = 1;
  o->traditional_mode = q.traditional;
  if (q.warn_trigraphs) o->warn_trigraph_use = 1;
  o->pedantic_mode = q.pedantic;
  // Long long constants are C99's: pedantic C90 says so.
  o->warn_bad_pch = q.warn_bad_pch;
  o->warn_long_long_use = q.pedantic && (lang == lang_stdc89 || lang == lang_stdc94 || lang == lang_ovekc89);
  o->warn_undef_in_if = q.warn_undef;
  o->warn_unused_macro = q.warn_unused_macros;
  o->remap_names = q.remap;
  for (const std::string& m : q.prefix_maps) {
    size_t blank = m.find(' ');
    if (wulm_register_file_prefix_map(r, m.c_str() + blank + 1) < 0) {
      diag_emit(DIAG_ERROR, UNKNOWN_LOCATION, 0, "invalid argument %qs to %s", m.c_str() + blank + 1,
                m.substr(0, blank).c_str());
      wulm_destroy_reader(r);
      diagnostic_shutdown(&ctx);
      return 1;
    }
  }
  if (q.print_include_names) o->include_names = stderr;
  if (q.keep_comments) o->drop_comments = 0;
  if (q.keep_macro_comments) o->drop_comments_in_expansions = 0;
  if (!q.input_charset.empty()) o->input_charset_name = q.input_charset.c_str();
  if (!q.exec_charset.empty()) o->narrow_charset_name = q.exec_charset.c_str();
  if (!q.wide_exec_charset.empty()) o->wide_charset_name = q.wide_exec_charset.c_str();
  o->respell_literals = q.respell_literals;
  // Text for clang only: plain lines go as written.
  o->copy_plain_lines = q.for_compiler && q.pch_output.empty();
  if (q.for_compiler && !q.inhibit_warnings && q.pch_output.empty()) cb->mark_expansion = mark_expansion;
  if (q.for_compiler && q.pch_output.empty() && q.file_texts) cb->open_file_text = open_file_text;
  if (q.for_compiler) {
    // What a precompiled header must have been made with to serve: the
    // language, the predefined and command-line macros, the search chains.
    std::string key = std::to_string(int(lang)) + (q.undef ? " undef" : "") + (q.nostdinc ? " nostdinc" : "") +
                      (q.traditional ? " traditional" : "") + (q.trigraphs ? " trigraphs" : "") + "\n" +
                      q.input_charset + "\n" + q.exec_charset + "\n" + q.wide_exec_charset + "\n";
    if (q.have_compiler_macros) key += q.compiler_macros;
    else
      for (const std::string& m : frent_option_macros(q, lang == lang_stdc89 || lang >= lang_stdc94)) key += m + "\n";
    for (const auto* list : {&q.macro_ops, &q.quote_dirs, &q.bracket_dirs, &q.system_dirs, &q.after_dirs}) {
      for (const std::string& x : *list) key += x + "\n";
      key += "\n";
    }
    st.pch_key_text = std::move(key);
    if (q.pch_output.empty()) {
      cb->pch_is_valid = pch_is_valid;
      cb->pch_read = pch_read;
    }
  }
  o->input_preprocessed = q.input_preprocessed;
  o->keep_defines = q.keep_defines;
  o->keep_define_names = q.keep_define_names;
  o->keep_includes = q.keep_includes;
  o->dep_style = uint32_t(q.dep_style);
  // The files a header to precompile reads are recorded with it.
  if (!q.pch_output.empty() && !o->dep_style) o->dep_style = 2;
  o->dep_phony_targets = q.dep_phony;
  o->dep_missing_are_generated = q.dep_missing_generated;

  // Search chains: -iquote, then -I, -isystem, the standard directories and
  // -idirafter.
  wulm_dir* tail = nullptr;
  wulm_dir* quote = chain_of(q.quote_dirs, false, &tail);
  wulm_dir* bracket = chain_of(q.bracket_dirs, false, &tail);
  wulm_dir* sys = chain_of(q.system_dirs, true, &tail);
  std::vector<std::string> std_dirs;
  if (!q.nostdinc) {
    if (!q.resource_include.empty()) std_dirs.push_back(q.resource_include);
    std_dirs.push_back(target_include_dir);
  }
  wulm_dir* stdd = chain_of(std_dirs, true, &tail);
  wulm_dir* after = chain_of(q.after_dirs, true, &tail);
  wulm_dir* first_bracket = bracket ? bracket : sys ? sys : stdd ? stdd : after;
  wulm_dir* head = quote ? quote : first_bracket;
  wulm_install_search_chains(r, head, first_bracket, false);
  wulm_post_options(r);
  wulm_define_standard_macros(r, q.hosted);
  if (!q.undef) {
    if (q.have_compiler_macros) {
      define_compiler_macros(r, q.compiler_macros);
    } else {
      for (const char* const* m = frent_target_macros; *m; ++m) define_pair(r, *m);
      for (const std::string& m : frent_option_macros(q, o->strict_std)) define_pair(r, m.c_str());
    }
    for (const char* b : {"__has_feature", "__has_extension", "__has_builtin", "__has_warning",
                          "__has_c_attribute", "__has_declspec_attribute", "__is_identifier",
                          "__building_module"})
      wulm_define_query_builtin(r, b);
  }
  for (const std::string& op : q.macro_ops) {
    if (op[0] == 'D') wulm_define_text(r, op.c_str() + 2);
    else if (op[0] == 'U') wulm_undef_text(r, op.c_str() + 2);
  }
  if (!q.pch_output.empty()) st.macros_before = defined_macros(r);
  const char* main_name = wulm_read_main_file(r, q.input.c_str());
  if (!main_name) {
    wulm_destroy_reader(r);
    return 1;
  }
  // clang gives the text the main file's name itself when it reads it
  // under that name (a regular file's), or from its standard input.
  struct stat input_stat;
  bool from_stdin = q.input == "-" && strcmp(main_name, "<stdin>") == 0;
  if (cb->open_file_text && !q.no_line_markers && !q.traditional &&
      (from_stdin || (q.input == main_name && q.input[0] != '-' && stat(main_name, &input_stat) == 0 &&
                      S_ISREG(input_stat.st_mode)))) {
    o->main_text_named = 1;
    q.file_texts->main_named = true;
    if (q.file_texts->main_named_hook) q.file_texts->main_named_hook(q.file_texts->hook_data);
  }
  // -include and -imacros files come first, the last named on top.
  for (size_t i = q.macro_ops.size(); i-- > 0;) {
    const std::string& op = q.macro_ops[i];
    if (op[0] == 'i' || op[0] == 'm') wulm_push_include(r, op.c_str() + 2, op[0] == 'm');
  }
  wulm_dep_set* deps = wulm_get_deps(r);
  if (q.dep_style) {
    bool have = false;
    for (const std::string& t : q.dep_targets) {
      // The default target goes when a target is named.
      if (!have) deps->targets.clear();
      have = true;
      if (t[0] == '\1') wulm_dep_add_target(deps, t.c_str() + 1, true);
      else wulm_dep_add_target(deps, t.c_str(), false);
    }
    if (!have && !q.dep_default_target.empty()) {
      deps->targets.clear();
      wulm_dep_add_target(deps, q.dep_default_target.c_str(), true);
    }
  }
  FILE* out = stdout;
  bool to_file = !q.output.empty() && q.output != "-";
  char* pch_text = nullptr;
  size_t pch_text_len = 0;
  if (!q.pch_output.empty()) {
    out = open_memstream(&pch_text, &pch_text_len);
    to_file = false;
  } else if (!q.dep_only && to_file) {
    out = fopen(q.output.c_str(), "w");
    if (!out) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, q.output.c_str(), strerror(errno));
      wulm_destroy_reader(r);
      return 1;
    }
  }
  // -M and -dM print something else in place of the text.
  bool text_discarded = q.dep_only || q.dump_macros;
  FILE* text = out;
  if (text_discarded) text = fopen("/dev/null", "w");
  wulm_preprocess_to_stream(r, text, !q.no_line_markers);
  if (text_discarded) fclose(text);
  if (q.dump_macros && !q.dep_only) wulm_dump_macros(r, out, false);
  bool failed = wulm_error_count(r) != 0 || diagnostic_errors_seen();
  // The rule: into its file, else (-M, -MM) in place of the text.
  if (q.dep_style) {
    FILE* df = nullptr;
    if (!q.dep_file.empty() && q.dep_file != "-") df = fopen(q.dep_file.c_str(), "w");
    else if (q.dep_only) df = to_file ? fopen(q.output.c_str(), "w") : stdout;
    else df = stdout;
    if (!df) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, q.dep_file.c_str(), strerror(errno));
      failed = true;
    } else {
      wulm_finish(r, df);
      if (df != stdout) fclose(df);
    }
  } else {
    wulm_finish(r, nullptr);
  }
  // A failed write of the text (a full disk) is an error of its own, and
  // what was written of a file goes.
  bool write_failed = ferror(out) != 0;
  if (out != stdout) write_failed = fclose(out) != 0 || write_failed;
  else write_failed = fflush(stdout) != 0 || write_failed;
  if (write_failed) {
    wulm_report_file_errno(r, WULM_LEVEL_ERROR, to_file ? q.output.c_str() : "", wulm_location{});
    struct stat st;
    if (to_file && stat(q.output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(q.output.c_str());
    failed = true;
  }
  failed |= wulm_error_count(r) != 0 || ctx.counts[DIAG_WARNING_AS_ERROR] != 0;
  if (!q.pch_output.empty()) {
    if (!failed) failed = !write_pch(r, st, std::string(pch_text, pch_text_len), q.pch_output);
    free(pch_text);
  }
  // The process ends soon after: the reader's memory goes with it, and
  // stays reachable until then.
  finished_reader = r;
  // The word on warnings taken as errors, when there were any.
  diagnostic_shutdown(&ctx);
  return failed ? 1 : 0;
}
