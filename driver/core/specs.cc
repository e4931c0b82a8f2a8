// Named specs: the built-in values, specs files, self specs, option
// defaults, the start-up order of all spec sources and -dumpspecs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"

namespace {
#include "core/builtin-specs.inc"
}  // namespace

const char* link_command_spec = nullptr;
const char* linker_name_spec = spec_linker;
const char* linker_plugin_file_spec = spec_linker_plugin_file;
const char* lto_wrapper_spec = spec_lto_wrapper;
const char* lto_halc_spec = spec_lto_halc;
const char* cross_compile = spec_cross_compile;
const char* md_exec_prefix = spec_md_exec_prefix;
const char* md_startfile_prefix = spec_md_startfile_prefix;
const char* md_startfile_prefix_1 = spec_md_startfile_prefix_1;
const char* startfile_prefix_spec = spec_startfile_prefix_spec;
const char* sysroot_suffix_spec = spec_sysroot_suffix_spec;
const char* sysroot_hdrs_suffix_spec = spec_sysroot_hdrs_suffix_spec;
const char* compiler_version = nullptr;
const char* multilib_select = nullptr;
const char* multilib_defaults = nullptr;
const char* multilib_extra = spec_multilib_extra;
const char* multilib_matches = nullptr;
const char* multilib_exclusions = nullptr;
const char* multilib_options = spec_multilib_options;
const char* multilib_reuse = nullptr;
named_spec* specs = nullptr;

namespace {

const char* asm_spec = spec_asm;
const char* asm_debug = spec_asm_debug;
const char* asm_final_spec = spec_asm_final;
const char* asm_options = spec_asm_options;
const char* invoke_kesh = spec_invoke_kesh;
const char* wulm_spec = spec_wulm;
const char* wulm_options = spec_wulm_options;
const char* wulm_debug_options = spec_wulm_debug_options;
const char* wulm_unique_options = spec_wulm_unique_options;
const char* trad_capable_wulm = spec_trad_capable_wulm;
const char* frent_spec = spec_frent;
const char* frent_options = spec_frent_options;
const char* frentix_spec = spec_frentix;
const char* link_halc_c_sequence = spec_link_halc_c_sequence;
const char* link_ssp = spec_link_ssp;
const char* endfile_spec = spec_endfile;
const char* link_spec = spec_link;
const char* lib_spec = spec_lib;
const char* link_pellam = spec_link_pellam;
const char* libhalc_spec = spec_libhalc;
const char* startfile_spec = spec_startfile;
const char* post_link = spec_post_link;
const char* link_libhalc = spec_link_libhalc;
const char* sysroot_spec = spec_sysroot_spec;
const char* self_spec = spec_self_spec;

#define SPEC(n, var) {n, nullptr, &var, nullptr, sizeof(n) - 1, 0, 0, nullptr}
named_spec static_specs[] = {
    SPEC("asm", asm_spec),
    SPEC("asm_debug", asm_debug),
    SPEC("asm_final", asm_final_spec),
    SPEC("asm_options", asm_options),
    SPEC("invoke_kesh", invoke_kesh),
    SPEC("wulm", wulm_spec),
    SPEC("wulm_options", wulm_options),
    SPEC("wulm_debug_options", wulm_debug_options),
    SPEC("wulm_unique_options", wulm_unique_options),
    SPEC("trad_capable_wulm", trad_capable_wulm),
    SPEC("frent", frent_spec),
    SPEC("frent_options", frent_options),
    SPEC("frentix", frentix_spec),
    SPEC("link_halc_c_sequence", link_halc_c_sequence),
    SPEC("link_ssp", link_ssp),
    SPEC("endfile", endfile_spec),
    SPEC("link", link_spec),
    SPEC("lib", lib_spec),
    SPEC("link_pellam", link_pellam),
    SPEC("libhalc", libhalc_spec),
    SPEC("startfile", startfile_spec),
    SPEC("cross_compile", cross_compile),
    SPEC("version", compiler_version),
    SPEC("multilib", multilib_select),
    SPEC("multilib_defaults", multilib_defaults),
    SPEC("multilib_extra", multilib_extra),
    SPEC("multilib_matches", multilib_matches),
    SPEC("multilib_exclusions", multilib_exclusions),
    SPEC("multilib_options", multilib_options),
    SPEC("multilib_reuse", multilib_reuse),
    SPEC("linker", linker_name_spec),
    SPEC("linker_plugin_file", linker_plugin_file_spec),
    SPEC("lto_wrapper", lto_wrapper_spec),
    SPEC("lto_halc", lto_halc_spec),
    SPEC("post_link", post_link),
    SPEC("link_libhalc", link_libhalc),
    SPEC("md_exec_prefix", md_exec_prefix),
    SPEC("md_startfile_prefix", md_startfile_prefix),
    SPEC("md_startfile_prefix_1", md_startfile_prefix_1),
    SPEC("startfile_prefix_spec", startfile_prefix_spec),
    SPEC("sysroot_spec", sysroot_spec),
    SPEC("sysroot_suffix_spec", sysroot_suffix_spec),
    SPEC("sysroot_hdrs_suffix_spec", sysroot_hdrs_suffix_spec),
    SPEC("self_spec", self_spec),
};
#undef SPEC
constexpr int builtin_count = sizeof static_specs / sizeof static_specs[0];
static_assert(builtin_count == 44);

struct extra_spec {
  const char* name;
  const char* value;
};
const extra_spec extra_specs[] = {
    {"subtarget_wulm_spec", spec_subtarget_wulm_spec},
    {"asm_cpu_spec", spec_asm_cpu_spec},
    {"subtarget_extra_asm_spec", spec_subtarget_extra_asm_spec},
    {"subtarget_asm_float_spec", spec_subtarget_asm_float_spec},
};

void link_builtins(named_spec* tail) {
  for (int i = builtin_count - 1; i >= 0; --i) {
    static_specs[i].next = tail;
    tail = &static_specs[i];
  }
  specs = tail;
}

// Replace the library words of the libhalc spec by the static/shared choice.
const char* rewrite_libhalc(const char* text) {
  auto choice = [](const char* stat, const char* eh) {
    return std::string("%{static|static-libhalc:") + stat + " " + eh +
           "}%{!static:%{!static-libhalc:%{!shared-libhalc:" + stat +
           " --as-needed -lhalc_s --no-as-needed}%{shared-libhalc:-lhalc_s%{!shared: " + stat +
           "}}}}";
  };
  std::string out;
  const char* p = text;
  bool at_word_start = true;
  while (*p) {
    if (at_word_start && strncmp(p, "-lhalc", 6) == 0 && (p[6] == 0 || p[6] == ' ')) {
      out += choice("-lhalc", "-lhalc_eh");
      p += 6;
      at_word_start = false;
      continue;
    }
    if (at_word_start && strncmp(p, "libhalc.a%s", 11) == 0 && (p[11] == 0 || p[11] == ' ')) {
      out += choice("libhalc.a%s", "libhalc_eh.a%s");
      p += 11;
      at_word_start = false;
      continue;
    }
    at_word_start = *p == ' ';
    out += *p++;
  }
  return xstrdup(out.c_str());
}

const char* self_specs[] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    " %{march=native:%<march=native %:local_cpu_detect(arch)} %{mcpu=native:%<mcpu=native "
    "%:local_cpu_detect(cpu)} %{mtune=native:%<mtune=native %:local_cpu_detect(tune)} "
    "%{!marm:%{!mthumb:%:target_mode_check(%{march=*:%*;mcpu=*:%*;:})}}",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fovek-tm: -pthread}",
    "%{fcilkplus: -pthread}",
};

struct option_default {
  const char* name;
  const char* spec;
};
constexpr option_default option_defaults[] = {
    {"arch", "%{!march=*:%{!mcpu=*:-march=%(VALUE)}}"},
    {"cpu", "%{!march=*:%{!mcpu=*:-mcpu=%(VALUE)}}"},
    {"tune", "%{!mcpu=*:%{!mtune=*:-mtune=%(VALUE)}}"},
    {"float", "%{!mfloat-abi=*:-mfloat-abi=%(VALUE)}"},
    {"fpu", "%{!mfpu=*:-mfpu=%(VALUE)}"},
    {"abi", "%{!mabi=*:-mabi=%(VALUE)}"},
    {"mode", "%{!marm:%{!mthumb:-m%(VALUE)}}"},
    {"tls", "%{!mtls-dialect=*:-mtls-dialect=%(VALUE)}"},
};

const char* configure_value(const char* name) {
  if (strcmp(name, "arch") == 0) return "armv7-a";
  if (strcmp(name, "float") == 0) return "hard";
  if (strcmp(name, "tls") == 0) return "ovek";
  return nullptr;
}

void apply_option_default(const char* name, const char* spec) {
  const char* v = configure_value(name);
  if (!v) return;
  std::string s = spec;
  for (size_t at; (at = s.find("%(VALUE)")) != std::string::npos;) s.replace(at, 8, v);
  apply_self_spec(s.c_str());
}

// Skip blanks, newlines and comment lines; stop at the second of three
// newlines in a row.
const char* skip_specs_blanks(const char* p) {
  for (;;) {
    if (*p == ' ' || *p == '\t') {
      ++p;
    } else if (*p == '\n') {
      if (p[1] == '\n' && p[2] == '\n') return p + 1;
      ++p;
    } else if (*p == '#') {
      while (*p && *p != '\n') ++p;
    } else {
      return p;
    }
  }
}

[[noreturn]] void malformed(const char* what, const char* base, const char* at) {
  fatal_error(UNKNOWN_LOCATION, what, static_cast<long>(at - base));
}

char* read_whole_file(const char* name) {
  FILE* f = fopen(name, "rb");
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0) {
    if (f) fclose(f);
    delete_always_files();
    fatal_error(UNKNOWN_LOCATION, "%s: %m", name);
  }
  std::string data;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  if (ferror(f)) {
    fclose(f);
    delete_always_files();
    fatal_error(UNKNOWN_LOCATION, "%s: %m", name);
  }
  fclose(f);
  // Line ends.
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\r') {
      if ((i > 0 && data[i - 1] == '\n') || (i + 1 < data.size() && data[i + 1] == '\n'))
        continue;
      c = '\n';
    }
    out += c;
  }
  return xstrdup(out.c_str());
}

// A sysroot suffix spec: expanded, it must give at most one word.
void one_word_spec(const char* spec, const char* what, const char** into) {
  if (!*spec || opt_flag(OV_no_sysroot_suffix) || expand_spec_fresh(spec) != 0) return;
  if (arg_vector.count > 1)
    diag_error("spec failure: more than one arg to %s", what);
  else if (arg_vector.count == 1)
    *into = arg_vector.items[0];
}

}  // namespace

named_spec* lookup_named_spec(const char* name, size_t len) {
  for (named_spec* sl = specs; sl; sl = sl->next)
    if (static_cast<size_t>(sl->name_len) == len && strncmp(sl->name, name, len) == 0) return sl;
  return nullptr;
}

void define_spec(const char* name, const char* text, int user) {
  if (!specs) link_builtins(nullptr);
  size_t len = strlen(name);
  named_spec* sl = lookup_named_spec(name, len);
  if (!sl) {
    sl = static_cast<named_spec*>(xcalloc(1, sizeof(named_spec)));
    sl->name = xstrdup(name);
    sl->name_len = static_cast<int>(len);
    sl->value = "";
    sl->ptr_spec = &sl->value;
    sl->next = specs;
    specs = sl;
  }
  const char* old = *sl->ptr_spec;
  const char* nv;
  if (text[0] == '+' && (text[1] == ' ' || text[1] == '\t' || text[1] == '\n'))
    nv = concat(old ? old : "", text + 1, nullptr);
  else
    nv = xstrdup(text);
  if (sl->alloc_p) free(const_cast<char*>(old));
  *sl->ptr_spec = nv;
  sl->user_p = user;
  sl->alloc_p = 1;
}

void install_builtin_specs() {
  if (ds.verbose_flag) fprintf(stderr, "Using built-in specs.\n");
  named_spec* tail = nullptr;
  for (int i = 3; i >= 0; --i) {
    named_spec* e = static_cast<named_spec*>(xcalloc(1, sizeof(named_spec)));
    e->name = extra_specs[i].name;
    e->name_len = static_cast<int>(strlen(e->name));
    e->value = extra_specs[i].value;
    e->ptr_spec = &e->value;
    e->default_ptr = e->value;
    e->next = tail;
    tail = e;
  }
  link_builtins(tail);
  libhalc_spec = rewrite_libhalc(libhalc_spec);
  link_spec = concat("%{!r:--build-id} ", "%{!static:--eh-frame-hdr} ", "--hash-style=", "ovek",
                     " ", link_spec, nullptr);
  if (!link_command_spec) link_command_spec = link_command_builtin;
}

void load_specs_file(const char* file, bool main_file, bool user) {
  if (ds.verbose_flag) fprintf(stderr, "Reading specs from %s\n", file);
  char* buffer = read_whole_file(file);
  const char* p = buffer;
  for (;;) {
    p = skip_specs_blanks(p);
    if (!*p) break;
    if (*p == '%' && !main_file) {
      const char* line = p;
      if (strncmp(p, "%include", 8) == 0 && (p[8] == ' ' || p[8] == '\t' ||
                                              strncmp(p + 8, "_noerr", 6) == 0)) {
        bool noerr = strncmp(p + 8, "_noerr", 6) == 0;
        p += noerr ? 14 : 8;
        if (*p != ' ' && *p != '\t') malformed("specs %%include syntax malformed after %ld characters", buffer, p);
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '<') malformed("specs %%include syntax malformed after %ld characters", buffer, p);
        const char* n = ++p;
        while (*p && *p != '>' && *p != '\n') ++p;
        if (*p != '>') malformed("specs %%include syntax malformed after %ld characters", buffer, p);
        std::string name(n, static_cast<size_t>(p - n));
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p && *p != '\n') malformed("specs %%include syntax malformed after %ld characters", buffer, p);
        char* found = locate_file(&startfile_prefixes, name.c_str(), R_OK, true);
        // A file that includes itself would go on until the stack ran out.
        if ((found || !noerr) && ds.specs_include_depth >= 200)
          fatal_error(UNKNOWN_LOCATION, "specs %%include nested too deeply in %s", file);
        ++ds.specs_include_depth;
        if (found)
          load_specs_file(found, false, user);
        else if (!noerr)
          load_specs_file(name.c_str(), false, user);
        else if (ds.verbose_flag)
          fprintf(stderr, "could not find specs file %s\n", name.c_str());
        --ds.specs_include_depth;
        continue;
      }
      if (strncmp(p, "%rename", 7) == 0 && (p[7] == ' ' || p[7] == '\t')) {
        p += 7;
        while (*p == ' ' || *p == '\t') ++p;
        if (!isalpha(static_cast<unsigned char>(*p))) malformed("specs %%rename syntax malformed after %ld characters", buffer, p);
        const char* o = p;
        while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
        std::string old_name(o, static_cast<size_t>(p - o));
        while (*p == ' ' || *p == '\t') ++p;
        if (!isalpha(static_cast<unsigned char>(*p))) malformed("specs %%rename syntax malformed after %ld characters", buffer, p);
        const char* n = p;
        while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
        std::string new_name(n, static_cast<size_t>(p - n));
        while (*p == ' ' || *p == '\t') ++p;
        if (*p && *p != '\n') malformed("specs %%rename syntax malformed after %ld characters", buffer, p);
        if (old_name == new_name) continue;
        named_spec* sl = lookup_named_spec(old_name.c_str(), old_name.size());
        if (!sl) fatal_error(UNKNOWN_LOCATION, "specs %s spec was not found to be renamed", old_name.c_str());
        if (lookup_named_spec(new_name.c_str(), new_name.size()))
          fatal_error(UNKNOWN_LOCATION, "%s: attempt to rename spec %qs to already defined spec %qs",
                      file, old_name.c_str(), new_name.c_str());
        if (ds.verbose_flag) fprintf(stderr, "rename spec %s to %s\n", old_name.c_str(), new_name.c_str());
        define_spec(new_name.c_str(), *sl->ptr_spec ? *sl->ptr_spec : "", sl->user_p);
        if (sl->alloc_p) free(const_cast<char*>(*sl->ptr_spec));
        *sl->ptr_spec = "";
        sl->alloc_p = 0;
        continue;
      }
      (void)line;
      malformed("specs unknown %% command after %ld characters", buffer, p);
    }
    // A definition.
    const char* n = p;
    while (*p && *p != ':' && *p != '\n') ++p;
    if (*p != ':') malformed("specs file malformed after %ld characters", buffer, p);
    const char* ne = p;
    while (ne > n && (ne[-1] == ' ' || ne[-1] == '\t')) --ne;
    std::string name(n, static_cast<size_t>(ne - n));
    ++p;
    p = skip_specs_blanks(p);
    if (!*p) malformed("specs file malformed after %ld characters", buffer, p);
    const char* t = p;
    while (*p && !(p[0] == '\n' && (p[1] == '\n' || p[1] == 0))) ++p;
    if (p == t + 1 && !*p && false) malformed("specs file malformed after %ld characters", buffer, p);
    std::string text;
    for (const char* q = t; q < p; ++q) {
      if (q[0] == '\\' && q[1] == '\n') {
        ++q;
        continue;
      }
      if (*q == '#') {
        while (q < p && *q != '\n') ++q;
        if (q < p) text += '\n';
        continue;
      }
      text += *q;
    }
    if (*p) ++p;
    if (name == "*link_command") {
      link_command_spec = xstrdup(text.c_str());
    } else if (name[0] == '*') {
      define_spec(name.c_str() + 1, text.c_str(), user);
    } else {
      add_compiler(xstrdup(name.c_str()), xstrdup(text.c_str()));
      if (name.empty()) link_command_spec = xstrdup(text.c_str());
    }
  }
  if (!link_command_spec) fatal_error(UNKNOWN_LOCATION, "spec file has no spec for linking");
}

void apply_self_spec(const char* spec) {
  if (expand_spec_fresh(concat(spec, " ", nullptr)) < 0) return;
  for (int i = 0; i < n_switches; ++i)
    if (switches[i].live_cond & state_removed) switches[i].live_cond |= state_removed_for_good;
  if (arg_vector.count == 0) return;
  int argc = arg_vector.count + 1;
  const char** argv = static_cast<const char**>(xmalloc(sizeof(char*) * (argc + 1)));
  argv[0] = "";
  for (int i = 0; i < arg_vector.count; ++i) argv[i + 1] = arg_vector.items[i];
  argv[argc] = nullptr;
  decoded_option* d;
  unsigned n;
  decode_argument_vector(argc, argv, CL_DRIVER, &d, &n);
  extern void handle_self_spec_option(decoded_option * opt);
  for (unsigned i = 1; i < n; ++i) {
    if (d[i].option_index == option_input_file) {
      if (strcmp(d[i].argument, "-") == 0)
        fatal_error(UNKNOWN_LOCATION, "spec-generated switch is just %<-%>");
      fatal_error(UNKNOWN_LOCATION, "switch %qs does not start with %<-%>", d[i].argument);
    }
    handle_self_spec_option(&d[i]);
  }
  arg_vector.clear();
}

void dump_specs() {
  if (!specs) install_builtin_specs();
  for (named_spec* sl = specs; sl; sl = sl->next)
    printf("*%s:\n%s\n\n", sl->name, *sl->ptr_spec ? *sl->ptr_spec : "");
  if (link_command_spec) printf("*link_command:\n%s\n\n", link_command_spec);
}

void load_all_specs(int /*argc*/, decoded_option* opts, unsigned count) {
  process_command(count, opts);
  init_compilers();
  machine_suffix = concat(driver_machine, "/", driver_release, "/", nullptr);
  just_machine_suffix = concat(driver_machine, "/", nullptr);
  char* sp = locate_file(&startfile_prefixes, "specs", R_OK, true);
  if (sp && strcmp(sp, "specs") != 0)
    load_specs_file(sp, true, false);
  else if (!specs)
    install_builtin_specs();
  {
    char* f = concat(standard_exec_prefix(), just_machine_suffix, "specs", nullptr);
    if (access(f, R_OK) == 0) load_specs_file(f, true, false);
  }
  for (const option_default& d : option_defaults) apply_option_default(d.name, d.spec);
  for (const char* s : self_specs) apply_self_spec(s);
  if (strcmp(cross_compile, "0") == 0 && *md_exec_prefix)
    insert_prefix(&exec_prefixes, md_exec_prefix, "HALC", 1, 0, 0);
  one_word_spec(sysroot_suffix_spec, "SYSROOT_SUFFIX_SPEC", &ds.target_sysroot_suffix);
  if (ds.target_system_root) {
    named_spec* sl = lookup_named_spec("link", 4);
    define_spec("link", concat("%(sysroot_spec) ", *sl->ptr_spec, nullptr), sl->user_p);
  }
  one_word_spec(sysroot_hdrs_suffix_spec, "SYSROOT_HEADERS_SUFFIX_SPEC", &ds.target_sysroot_hdrs_suffix);
  bool native = strcmp(cross_compile, "0") == 0;
  if (*startfile_prefix_spec && expand_spec_fresh(startfile_prefix_spec) == 0) {
    for (int i = 0; i < arg_vector.count; ++i) insert_sysrooted_prefix(arg_vector.items[i], "MORVANE");
  } else if (native || ds.target_system_root) {
    if (*md_startfile_prefix) insert_sysrooted_prefix(md_startfile_prefix, "HALC");
    if (*md_startfile_prefix_1) insert_sysrooted_prefix(md_startfile_prefix_1, "HALC");
    if (native)
      insert_prefix(&startfile_prefixes,
                    concat(exec_prefix_override ? exec_prefix_override : standard_exec_prefix(),
                           machine_suffix, "../../../", nullptr),
                    "HALC", 1, 0, 1);
    insert_sysrooted_prefix(standard_startfile_prefix_1(), "MORVANE");
    insert_sysrooted_prefix(standard_startfile_prefix_2(), "MORVANE");
  }
  for (int i = 0; i < user_specs.count; ++i) {
    char* f = locate_file(&startfile_prefixes, user_specs.items[i], R_OK, true);
    load_specs_file(f ? f : user_specs.items[i], false, true);
  }
  for (named_spec* sl = specs; sl; sl = sl->next)
    if (strcmp(sl->name, "self_spec") == 0 && *sl->ptr_spec) apply_self_spec(*sl->ptr_spec);
  if (ds.compare_debug) setup_compare_debug_tables();
  if (exec_prefix_override) exec_prefix_override = concat(exec_prefix_override, machine_suffix, nullptr);
  // Marking only ever adds, so the order is free: the named specs, which
  // take most switches, come first, and once every switch is marked the
  // ninety-odd compiler rows need no scan.
  for (named_spec* sl = specs; sl; sl = sl->next) mark_spec_switches_valid(*sl->ptr_spec, sl->user_p);
  mark_spec_switches_valid(link_command_spec, false);
  for (int i = 0; i < n_compilers; ++i) mark_spec_switches_valid(compilers[i].spec, false);
  select_multilib();
}

void driver_get_configure_time_options(void (*callback)(const char* option, void* data),
                                       void* data) {
  switch_entry* saved = switches;
  int saved_count = n_switches, saved_alloc = n_switches_alloc;
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  record_switch("-", 0, nullptr, false, false);
  n_switches = 0;
  for (const option_default& d : option_defaults) apply_option_default(d.name, d.spec);
  for (int i = 0; i < n_switches; ++i) callback(switches[i].part1, data);
  free(switches);
  switches = saved;
  n_switches = saved_count;
  n_switches_alloc = saved_alloc;
}
