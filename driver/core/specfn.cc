// The spec functions called with %:name(arguments).
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"
#include "support/filenames.h"

const char* compare_debug_dump_names[2] = {nullptr, nullptr};

namespace {

char random_seed[32] = "";
const char* debug_auxbase_opt = nullptr;

const char* getenv_spec_function(int argc, const char** argv) {
  if (argc != 2) return nullptr;
  const char* value = env.getenv(argv[0]);
  if (!value) {
    if (!ds.spec_undefvar_allowed)
      fatal_error(UNKNOWN_LOCATION, "environment variable %qs not defined", argv[0]);
    value = argv[0];
  }
  std::string r;
  for (const char* p = value; *p; ++p) {
    r += '\\';
    r += *p;
  }
  r += argv[1];
  return xstrdup(r.c_str());
}

const char* if_exists_spec_function(int argc, const char** argv) {
  if (argc == 1 && argv[0][0] == '/' && access(argv[0], R_OK) == 0) return argv[0];
  return nullptr;
}

const char* if_exists_else_spec_function(int argc, const char** argv) {
  if (argc != 2) return nullptr;
  if (argv[0][0] == '/' && access(argv[0], R_OK) == 0) return argv[0];
  return argv[1];
}

const char* sanitize_spec_function(int argc, const char** argv) {
  if (argc != 1) return nullptr;
  uint32_t s = common_state().sanitize;
  bool t;
  if (strcmp(argv[0], "address") == 0) t = s & 2;
  else if (strcmp(argv[0], "kernel-address") == 0) t = s & 4;
  else if (strcmp(argv[0], "thread") == 0) t = s & 8;
  else if (strcmp(argv[0], "undefined") == 0)
    t = (s & 0xffffe0) && !opt_flag(OV_sanitize_undefined_trap);
  else if (strcmp(argv[0], "leak") == 0) t = (s & (1 | 8 | 0x10)) == 0x10;
  else return nullptr;
  return t ? "" : nullptr;
}

const char* replace_outfile_spec_function(int argc, const char** argv) {
  if (argc != 2) halc_unreachable();
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp(argv[0], outfiles[i]) == 0) outfiles[i] = xstrdup(argv[1]);
  return nullptr;
}

const char* remove_outfile_spec_function(int argc, const char** argv) {
  if (argc != 1) halc_unreachable();
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp(argv[0], outfiles[i]) == 0) outfiles[i] = nullptr;
  return nullptr;
}

bool valid_version(const char* v) {
  // ^([1-9][0-9]*|0)(\.([1-9][0-9]*|0))*$
  const char* p = v;
  for (;;) {
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (isdigit(static_cast<unsigned char>(*p))) ++p;
    } else {
      return false;
    }
    if (*p == 0) return true;
    if (*p != '.') return false;
    ++p;
  }
}

int compare_version_strings(const char* a, const char* b) {
  if (!valid_version(a)) fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", a);
  if (!valid_version(b)) fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", b);
  return strverscmp(a, b);
}

const char* version_compare_spec_function(int argc, const char** argv) {
  if (argc < 3) fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  if (!argv[0][0]) halc_unreachable();
  bool two = (argv[0][1] == '<' || argv[0][1] == '>') && argv[0][0] != '!';
  if (argc != (two ? 5 : 4)) fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:version-compare");
  const char* sw_name = argv[argc - 2];
  size_t len = strlen(sw_name);
  const char* value = nullptr;
  for (int i = 0; i < n_switches; ++i)
    if (strncmp(switches[i].part1, sw_name, len) == 0 && switch_is_live(i, static_cast<int>(len)))
      value = switches[i].part1 + len;
  int c1 = -1, c2 = -1;
  if (value) {
    c1 = compare_version_strings(value, argv[1]);
    if (two) c2 = compare_version_strings(value, argv[2]);
  }
  bool r;
  char a = argv[0][0], b = argv[0][1];
  if (a == '>' && b == '=') r = value && c1 >= 0;
  else if (a == '!' && b == '<') r = !value || c1 >= 0;
  else if (a == '<' && b == 0) r = c1 < 0;
  else if (a == '!' && b == '>') r = !value || c1 < 0;
  else if (a == '>' && b == '<') r = value && c1 >= 0 && c2 < 0;
  else if (a == '<' && b == '>') r = c1 < 0 || c2 >= 0;
  else fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", argv[0]);
  return r ? argv[argc - 1] : nullptr;
}

const char* include_spec_function(int argc, const char** argv) {
  if (argc != 1) halc_unreachable();
  char* f = find_file(argv[0]);
  load_specs_file(f ? f : argv[0], false, false);
  return nullptr;
}

const char* find_file_spec_function(int argc, const char** argv) {
  if (argc != 1) halc_unreachable();
  char* f = find_file(argv[0]);
  return f ? f : argv[0];
}

const char* find_plugindir_spec_function(int argc, const char**) {
  if (argc != 0) halc_unreachable();
  char* f = locate_file(&startfile_prefixes, "plugin", R_OK, true);
  return concat("-iplugindir=", f ? f : "plugin", nullptr);
}

const char* print_asm_header_spec_function(int, const char**) {
  printf("Assembler options\n=================\n\n");
  printf("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
  fflush(stdout);
  return nullptr;
}

const char* last_word_of_fresh(const char* spec) {
  if (expand_spec_fresh(spec) != 0 || arg_vector.count == 0) return nullptr;
  return arg_vector.items[arg_vector.count - 1];
}

const char* compare_debug_dump_opt_spec_function(int argc, const char**) {
  if (argc != 0) fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-dump-opt");
  std::string opt_text;
  const char* given = nullptr;
  if (expand_spec_fresh("%{fdump-final-insns=*:%*} ") == 0 && arg_vector.count > 0)
    given = arg_vector.items[arg_vector.count - 1];
  const char* name = nullptr;
  if (given && strcmp(given, ".") != 0) {
    if (!ds.compare_debug) return nullptr;
    name = xstrdup(given);
  } else {
    if (given) {
      const char* w = last_word_of_fresh("%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}");
      if (!w) halc_unreachable();
      name = concat(w, ".gkd", nullptr);
    } else {
      if (!ds.compare_debug) return nullptr;
      const char* w = last_word_of_fresh("%g.gkd");
      if (!w) halc_unreachable();
      name = xstrdup(w);
    }
    opt_text = std::string("-fdump-final-insns=") + name;
  }
  compare_debug_dump_names[ds.compare_debug < 0 ? 1 : 0] = name;
  if (ds.compare_debug >= 0) {
    unsigned long long seed = 0;
    FILE* f = fopen("/dev/urandom", "rb");
    if (!f || fread(&seed, sizeof seed, 1, f) != 1 || seed == 0) {
      timeval tv;
      gettimeofday(&tv, nullptr);
      int ms = static_cast<int>(static_cast<unsigned>(tv.tv_sec) * 1000u +
                                static_cast<unsigned>(tv.tv_usec / 1000));
      seed = static_cast<unsigned long long>(static_cast<long long>(ms)) ^ static_cast<unsigned>(getpid());
    }
    if (f) fclose(f);
    snprintf(random_seed, sizeof random_seed, "%#llx", seed);
  }
  if (random_seed[0]) {
    std::string r = std::string("%{!frandom-seed=*:-frandom-seed=") + random_seed + "} " + opt_text;
    if (ds.compare_debug < 0) random_seed[0] = 0;
    return xstrdup(r.c_str());
  }
  return opt_text.empty() ? nullptr : xstrdup(opt_text.c_str());
}

const char* compare_debug_self_opt_spec_function(int argc, const char**) {
  if (argc != 0) fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-self-opt");
  if (ds.compare_debug >= 0) return nullptr;
  if (expand_spec_fresh("%{c|S:%{o*:%*}}") == 0 && arg_vector.count > 0)
    debug_auxbase_opt = concat("-auxbase-strip ", arg_vector.items[arg_vector.count - 1], nullptr);
  return concat("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
                "%{!fcompare-debug-second:-fcompare-debug-second} ",
                ds.compare_debug_opt ? ds.compare_debug_opt : "", nullptr);
}

const char* compare_debug_auxbase_opt_spec_function(int argc, const char** argv) {
  if (argc == 0) fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:compare-debug-auxbase-opt");
  if (argc != 1) fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-auxbase-opt");
  if (ds.compare_debug >= 0) return nullptr;
  size_t len = strlen(argv[0]);
  if (len < 3 || strcmp(argv[0] + len - 3, ".gk") != 0)
    fatal_error(UNKNOWN_LOCATION, "argument to %%:compare-debug-auxbase-opt does not end in .gk");
  if (debug_auxbase_opt) return debug_auxbase_opt;
  return concat("-auxbase ", std::string(argv[0], len - 3).c_str(), nullptr);
}

const char* pass_through_libs_spec_function(int argc, const char** argv) {
  std::string r = " ";
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (strncmp(a, "-l", 2) == 0) {
      const char* name = a + 2;
      if (!*name) {
        if (++i >= argc) break;
        name = argv[i];
      }
      r += std::string("-plugin-opt=-pass-through=-l") + name + " ";
    } else {
      size_t l = strlen(a);
      if (l > 2 && strcmp(a + l - 2, ".a") == 0) r += std::string("-plugin-opt=-pass-through=") + a + " ";
    }
  }
  return xstrdup(r.c_str());
}

const char* replace_extension_spec_function(int argc, const char** argv) {
  if (argc != 2) fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:replace-extension");
  std::string s = argv[0];
  size_t slash = s.rfind('/');
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
  return xstrdup((s + argv[1]).c_str());
}

long read_decimal(const char* w) {
  char* end;
  long v = strtol(w, &end, 10);
  if (end == w) halc_unreachable();
  return v;
}

const char* greater_than_spec_function(int argc, const char** argv) {
  if (argc == 1) return nullptr;
  if (argc == 0) halc_unreachable();
  return read_decimal(argv[argc - 2]) > read_decimal(argv[argc - 1]) ? "" : nullptr;
}

const char* debug_level_greater_than_spec_function(int argc, const char** argv) {
  if (argc != 1) fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:debug-level-gt");
  return common_state().debug_info_level > read_decimal(argv[0]) ? "" : nullptr;
}

}  // namespace

const spec_function_entry spec_function_table[21] = {
    {"getenv", getenv_spec_function},
    {"if-exists", if_exists_spec_function},
    {"if-exists-else", if_exists_else_spec_function},
    {"sanitize", sanitize_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", print_asm_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
    {"compare-debug-auxbase-opt", compare_debug_auxbase_opt_spec_function},
    {"pass-through-libs", pass_through_libs_spec_function},
    {"replace-extension", replace_extension_spec_function},
    {"gt", greater_than_spec_function},
    {"debug-level-gt", debug_level_greater_than_spec_function},
    {"local_cpu_detect", arm_local_cpu_detect},
    {"rewrite_mcpu", arm_rewrite_mcpu},
    {"target_mode_check", arm_target_mode_check},
};

const char* call_spec_function(const char* text, bool* returned_text) {
  ++spec_function_depth;
  const char* p = text;
  while (isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') ++p;
  if (!*p) fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
  if (*p != '(') fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
  std::string name(text, static_cast<size_t>(p - text));
  const char* args_start = ++p;
  int depth = 1;
  while (*p && depth) {
    if (*p == '(') ++depth;
    else if (*p == ')') --depth;
    if (depth) ++p;
  }
  if (!*p) fatal_error(UNKNOWN_LOCATION, "malformed spec function arguments");
  std::string args(args_start, static_cast<size_t>(p - args_start));
  ++p;
  const spec_function_entry* sf = nullptr;
  for (const spec_function_entry& e : spec_function_table)
    if (name == e.name) sf = &e;
  if (!sf) fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", name.c_str());
  spec_arg_state* saved = save_arg_state();
  if (expand_spec_fresh(args.c_str()) < 0)
    fatal_error(UNKNOWN_LOCATION, "error in args to spec function %qs", name.c_str());
  const char** words = static_cast<const char**>(xmalloc(sizeof(char*) * (arg_vector.count + 1)));
  for (int i = 0; i < arg_vector.count; ++i) words[i] = arg_vector.items[i];
  words[arg_vector.count] = nullptr;
  const char* result = sf->func(arg_vector.count, words);
  free(words);
  restore_arg_state(saved);
  if (returned_text) *returned_text = result != nullptr;
  if (result && expand_spec(result, 0, nullptr) < 0) p = nullptr;
  --spec_function_depth;
  return p;
}
