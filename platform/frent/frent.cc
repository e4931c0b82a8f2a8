// Stand-ins for the compilers proper: they take the command line the
// driver's specs build and produce assembly (or preprocessed text) through
// clang, as the compiler proper of the native platform would.  The
// driver-internal words are read and dropped.  Exit status: 0 success,
// 1 errors in the source, 4 when the compiler itself failed.
#include <cctype>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocess.h"

extern char** environ;

namespace {

const char* program = "frent";

bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// Options that take the next word as their argument and mean nothing to
// the stand-in.
const char* const dropped_with_argument[] = {
    "-dumpbase", "-auxbase", "-auxbase-strip", "-iprefix", "-imultilib", "-imultiarch",
    "-dumpdir", "--param", "-aux-info",
};
// Preprocessor options with the next word as their argument; the
// preprocessing here takes them, clang never sees them.
const char* const preprocessor_with_argument[] = {
    "-D", "-U", "-I", "-isystem", "-include", "-imacros", "-idirafter", "-iquote", "-MF", "-MT", "-MQ",
};

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Spawned, not forked: the large text and tables of the preprocessing
  // are not copied into the child only to be thrown away by its exec.
  // clang is named by the absolute path found when the build was
  // configured: the driver's parts work with nothing on PATH.
  pid_t pid;
  int rc = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                                : posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    fprintf(stderr, "%s: cannot run %s: %s\n", program, argv[0], strerror(rc));
    return 4;
  }
  int status;
  if (waitpid(pid, &status, 0) < 0) return 4;
  if (WIFSIGNALED(status)) return 4;
  int code = WEXITSTATUS(status);
  if (code == 0) return 0;
  if (code == 1) return 1;
  return 4;
}

std::string resource_dir() {
  if (*CLANG_RESOURCE_DIR) return CLANG_RESOURCE_DIR;
  FILE* p = popen(CLANG_PROGRAM " -print-resource-dir", "r");
  if (!p) return "";
  char buf[4096];
  std::string r;
  if (fgets(buf, sizeof buf, p)) r = buf;
  pclose(p);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}


// Words of the driver meant for the real compiler proper's own machinery;
// the stand-in reads and drops them (a trailing '*' marks a prefix).
const char* const dropped_words[] = {
    "-quiet", "-version", "-fworking-directory", "-fno-working-directory", "-fpch-preprocess",
    "-fno-directives-only", "-fdump-*", "-frandom-seed*", "-fuse-jex=*",
    "-fuse-linker-plugin", "-fno-use-linker-plugin", "-fcompare-debug*", "-fplugin*", "-fwpa*",
    "-flto*", "-fno-lto", "-fresolution=*", "-iplugindir=*", "-dumpbase*",
    "-auxbase*", "-fintrinsic-modules-path*",
};

// Names of this system's own platform (its C dialects, debug formats,
// libraries) that the host's clang does not know; options that carry them
// are dropped, the host's defaults standing in.  Input file names are
// never dropped, whatever directory they live in.
const char* const system_names[] = {"ovek", "drelm", "adrix", "halc", "rundex", "tibbet", "pellam"};

bool dropped(const std::string& a) {
  for (const char* n : system_names)
    if (a.find(n) != std::string::npos) return true;
  for (const char* d : dropped_words) {
    size_t n = strlen(d);
    if (d[n - 1] == '*' ? a.compare(0, n - 1, d, n - 1) == 0 : a == d) return true;
  }
  return false;
}

// What the driver asked for.
struct request {
  bool cxx = false;
  std::vector<std::string> inputs;
  std::string output;
  bool preprocess = false, preprocessed = false, syntax_only = false;
  bool have_float_abi = false, have_arch = false;
  bool split_dwarf = false;
  // The object's name the driver gives (-auxbase-strip), or its base name
  // (-auxbase): the split debugging information is named after it.
  std::string aux_name, aux_base;
  std::vector<std::string> pass;  // options for clang, in order
  pp_request pp;
};

// A preprocessor option with its argument.
void take_preprocessor_option(request& r, const std::string& a, const std::string& arg) {
  pp_request& q = r.pp;
  if (a == "-D") q.macro_ops.push_back("D " + arg);
  else if (a == "-U") q.macro_ops.push_back("U " + arg);
  else if (a == "-include") q.macro_ops.push_back("i " + arg);
  else if (a == "-imacros") q.macro_ops.push_back("m " + arg);
  else if (a == "-I") q.bracket_dirs.push_back(arg);
  else if (a == "-isystem") q.system_dirs.push_back(arg);
  else if (a == "-idirafter") q.after_dirs.push_back(arg);
  else if (a == "-iquote") q.quote_dirs.push_back(arg);
  else if (a == "-MF") q.dep_file = arg;
  else if (a == "-MT") q.dep_targets.push_back(arg);
  else if (a == "-MQ") q.dep_targets.push_back("\1" + arg);
}

// Options without an argument that mean something to the preprocessing
// (most are also passed on to clang, which compiles what it is given).
// The result: 1 taken and passed on, 2 taken only, 0 not a preprocessor
// option, -1 not supported (the message is printed).
int take_preprocessor_flag(request& r, const std::string& a) {
  pp_request& q = r.pp;
  if (a == "-M" || a == "-MM") {
    q.dep_style = a == "-M" ? 2 : 1;
    q.dep_only = true;
    return 2;
  }
  if (a == "-MP") return q.dep_phony = true, 2;
  if (a == "-MG") return q.dep_missing_generated = true, 2;
  if (a == "-P") return q.no_line_markers = true, 2;
  if (a == "-H") return q.print_include_names = true, 2;
  if (a == "-undef") return q.undef = true, 2;
  if (a == "-nostdinc") return q.nostdinc = true, 2;
  if (a == "-remap") return q.remap = true, 2;
  if (a == "-trigraphs") return q.trigraphs = true, 1;
  if (a == "-traditional-wulm") return q.traditional = true, 2;
  if (a == "-ansi") return q.ansi = true, 1;
  if (starts(a, "-std=")) return q.std_name = a.substr(5), 1;
  if (a == "-pedantic-errors") return q.pedantic = q.pedantic_errors = true, 1;
  if (a == "-pedantic" || a == "-Wpedantic") return q.pedantic = true, 1;
  if (a == "-w") return q.inhibit_warnings = true, 1;
  if (a == "-Werror") return q.werror = true, 1;
  if (a == "-Wno-error") return q.werror = false, 1;
  if (a == "-Wfatal-errors") return q.fatal_errors = true, 1;
  if (a == "-Winvalid-pch") return q.warn_bad_pch = true, 1;
  if (starts(a, "-fmax-errors=")) return q.max_errors = atoi(a.c_str() + 13), 1;
  if (a == "-Wundef") return q.warn_undef = true, 1;
  if (a == "-Wunused-macros" || a == "-Wno-unused-macros") return q.warn_unused_macros = a[2] != 'n', 2;
  // __FILE__ as the prefix maps give it; clang maps the debugging
  // information's names by the first.
  if (starts(a, "-ffile-prefix-map=")) return q.prefix_maps.push_back("-ffile-prefix-map " + a.substr(18)), 1;
  if (starts(a, "-fmacro-prefix-map=")) return q.prefix_maps.push_back("-fmacro-prefix-map " + a.substr(19)), 2;
  if (a == "-Wtrigraphs" || a == "-Wall") return q.warn_trigraphs = true, 1;
  if (starts(a, "-O")) {
    std::string l = a.substr(2);
    q.optimize = l == "0" ? 0 : 1;
    q.optimize_size = l == "s" || l == "z";
    return 1;
  }
  if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE") return q.pic = q.pie = 0, 1;
  if (a == "-fpic" || a == "-fPIC") return q.pic = a == "-fpic" ? 1 : 2, q.pie = 0, 1;
  if (a == "-fpie" || a == "-fPIE") return q.pic = q.pie = a == "-fpie" ? 1 : 2, 1;
  if (a == "-mthumb") return q.thumb = true, 1;
  if (a == "-marm") return q.thumb = false, 1;
  if (starts(a, "-march=")) return q.march = a.substr(7), 1;
  if (a == "-funsigned-char" || a == "-fno-signed-char") return q.unsigned_char = true, 1;
  if (a == "-fsigned-char" || a == "-fno-unsigned-char") return q.unsigned_char = false, 1;
  if (a == "-fshort-wchar") return q.short_wchar = true, 1;
  if (a == "-fno-exceptions") return q.exceptions = false, 1;
  if (a == "-fno-rtti") return q.rtti = false, 1;
  if (a == "-ffreestanding") return q.hosted = false, 1;
  if (a.size() > 2 && starts(a, "-d") && a.find_first_not_of("MDNI", 2) == std::string::npos) {
    for (char c : a.substr(2)) {
      if (c == 'M') q.dump_macros = true;
      if (c == 'D') q.keep_defines = true;
      if (c == 'N') q.keep_define_names = true;
      if (c == 'I') q.keep_includes = true;
    }
    return 2;
  }
  if (a == "-C") return q.keep_comments = true, 2;
  if (starts(a, "-finput-charset=")) return q.input_charset = a.substr(16), 2;
  if (starts(a, "-fexec-charset=") || starts(a, "-fwide-exec-charset=")) {
    // The literals of the compiled text are written as escapes of their
    // bytes in these sets; naming the sets clang writes itself (UTF-8,
    // and UTF-32 for wide ones) changes nothing.
    bool wide = starts(a, "-fwide-");
    std::string set = a.substr(a.find('=') + 1), name;
    for (char c : set)
      if (c != '-' && c != '_') name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (wide ? (name == "utf32" || name == "utf32le" || name == "ucs4" || name == "ucs4le") : name == "utf8")
      return 2;
    (wide ? q.wide_exec_charset : q.exec_charset) = set;
    return 2;
  }
  if (a == "-CC") return q.keep_comments = q.keep_macro_comments = true, 2;
  return 0;
}

// Reads the command line; a non-negative result is the exit status to
// end with at once.
int parse(int argc, char** argv, request& r) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // This system's own C and C++ dialects are those clang knows by the
    // other name.
    if (starts(a, "-std=ovek")) a = "-std=gnu" + a.substr(9);
    bool handled = false;
    if ((a == "-auxbase-strip" || a == "-auxbase") && i + 1 < argc)
      (a == "-auxbase" ? r.aux_base : r.aux_name) = argv[i + 1];
    for (const char* d : dropped_with_argument)
      if (a == d) {
        ++i;
        handled = true;
      }
    for (const char* k : preprocessor_with_argument)
      if (!handled && a == k && i + 1 < argc) {
        take_preprocessor_option(r, a, argv[++i]);
        handled = true;
      }
    if (handled) continue;
    if (a.size() > 2 && (starts(a, "-D") || starts(a, "-U") || starts(a, "-I")) && a != "-I-") {
      take_preprocessor_option(r, a.substr(0, 2), a.substr(2));
      continue;
    }
    if (a == "-o" && i + 1 < argc) {
      r.output = argv[++i];
    } else if ((a == "-MD" || a == "-MMD") && i + 1 < argc) {
      // The dependency file follows as its own word.
      r.pp.dep_style = a == "-MD" ? 2 : 1;
      r.pp.dep_file = argv[++i];
    } else if (starts(a, "--output-pch=")) {
      r.pp.pch_output = a.substr(13);
    } else if (a == "-E") {
      r.preprocess = true;
    } else if (a == "-lang-asm") {
      r.pp.assembly = true;
    } else if (a == "-p" || a == "-pg") {
      // Profiling: every function calls the C library's profiling entry,
      // the one of this ABI (clang names it after the EABI's own form).
      r.pass.push_back("-pg");
      r.pass.push_back("-meabi");
      r.pass.push_back("gnu");
    } else if (a == "-gsplit-dwarf") {
      // Debugging information at the default level unless a later -g says
      // otherwise; its split part named below.
      r.split_dwarf = true;
      r.pass.push_back("-g");
    } else if (a == "-gno-split-dwarf") {
      r.split_dwarf = false;
    } else if (a == "-fpreprocessed") {
      r.preprocessed = true;
    } else if (a == "-fsyntax-only") {
      r.syntax_only = true;
    } else if (a[0] == '-' && a.size() > 1 && dropped(a)) {
    } else if (a == "--version") {
      return run({CLANG_PROGRAM, a});
    } else if (a == "--help" || a == "--target-help" || starts(a, "--help=")) {
      printf("%s: the compiler proper of this machine is clang, run with the options the driver\n"
             "passes on (-O, -g, -f, -m, -W, -D, -U, -I, -std=, ...); see clang --help.\n",
             program);
      return 0;
    } else if (int k = a[0] == '-' ? take_preprocessor_flag(r, a) : 0) {
      if (k < 0) return 1;
      if (k == 1) r.pass.push_back(a);
      if (starts(a, "-march=")) r.have_arch = true;
    } else if (a[0] == '-' && a.size() > 1) {
      if (starts(a, "-mfloat-abi=")) r.have_float_abi = true;
      if (starts(a, "-march=")) r.have_arch = true;
      r.pass.push_back(a);
    } else {
      r.inputs.push_back(a);
    }
  }
  if (r.inputs.empty()) {
    fprintf(stderr, "%s: no input file\n", program);
    return 1;
  }
  return -1;
}

// The clang command line for the request, in the form the harness of this
// project uses for ARM code.
// main_name, when given, names the source for the debugging information
// where the input's own name (a descriptor's) would not.
std::vector<std::string> clang_command(const request& r, const std::string& input,
                                       const std::string& main_name = "") {
  std::vector<std::string> out{CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-fintegrated-as",
                               "-fno-addrsig", "-nostdinc", "-Qunused-arguments",
                               "-Wno-unknown-warning-option"};
  if (!r.have_float_abi) out.push_back("-mfloat-abi=hard");
  if (!r.have_arch) out.push_back("-march=armv7-a");
  out.insert(out.end(), r.pass.begin(), r.pass.end());
  if (r.split_dwarf) {
    // The split sections stay in the assembly, whence the driver moves them
    // into NAME.dwo beside the object; the unit names that file, not one
    // called after the text's descriptor, and clang writes no file itself.
    std::string dwo = r.aux_name.empty() ? r.aux_base : r.aux_name;
    size_t slash = dwo.rfind('/'), dot = dwo.rfind('.');
    if (!r.aux_name.empty() && dot != std::string::npos && (slash == std::string::npos || dot > slash))
      dwo.resize(dot);
    if (dwo.empty()) dwo = "a";
    for (const char* w : {"-ggnu-pubnames", "-Xclang", "-split-dwarf-file", "-Xclang"}) out.push_back(w);
    out.push_back(dwo + ".dwo");
  }
  out.push_back(r.syntax_only ? "-fsyntax-only" : "-S");
  // The input is preprocessed text whatever the file is called: clang only
  // compiles it.
  out.push_back("-x");
  out.push_back(r.cxx ? "c++-cpp-output" : "cpp-output");
  if (!main_name.empty()) {
    // clang puts the name in the input's directory, which is no place of
    // the source: that directory is mapped away again.
    for (const char* w : {"-fdebug-prefix-map=/dev/fd/=", "-Xclang", "-main-file-name", "-Xclang"})
      out.push_back(w);
    out.push_back(main_name);
  }
  out.push_back(input);
  if (!r.output.empty() && !r.syntax_only) {
    out.push_back("-o");
    out.push_back(r.output);
  }
  return out;
}

// Success means the output the driver asked for exists: an empty or
// missing file would go on to the assembler as if it were the program.
int finished(const request& r, int status) {
  if (status == 0 && !r.syntax_only && !r.output.empty() && r.output != "-") {
    struct stat st;
    if (stat(r.output.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
      fprintf(stderr, "%s: the compiler proper wrote no output for %s\n", program,
              r.inputs.front().c_str());
      return 4;
    }
  }
  return status;
}

// The name of the first line marker of preprocessed text, which clang
// takes for the main file's name when it reads the text from a file of
// its own.
std::string main_file_name(const std::string& text, const std::string& fallback) {
  if (text.compare(0, 5, "# 1 \"") != 0) return fallback;
  std::string name;
  for (size_t i = 5; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] == '"') return name;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    name += text[i];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  program = slash ? slash + 1 : argv[0];
  if (strcmp(program, "frentoro") == 0) {
    fprintf(stderr,
            "%s: Fortran compilation is not available on this machine: there is no Fortran "
            "compiler to stand in for the compiler proper\n",
            program);
    return 1;
  }
  request r;
  r.cxx = strcmp(program, "frentix") == 0;
  int status = parse(argc, argv, r);
  if (status >= 0) return status;
  pp_request& q = r.pp;
  q.cxx = r.cxx;
  std::string res = resource_dir();
  if (!res.empty()) q.resource_include = res + "/include";
  q.input = r.inputs.front();
  if (r.preprocess || q.dep_only) {
    q.output = r.output;
    return preprocess(program, q);
  }
  if (!q.pch_output.empty()) {
    // A header: its precompiled form, nothing for the assembler.
    q.for_compiler = true;
    return preprocess(program, q);
  }
  bool other_sets = !q.exec_charset.empty() || !q.wide_exec_charset.empty();
  q.respell_literals = other_sets;
  q.for_compiler = true;
  std::string input = q.input;
  std::string temp;
  // Text preprocessed already goes through the library once more only
  // to have its literals respelled in other execution sets.
  q.input_preprocessed = r.preprocessed;
  if (!r.preprocessed || other_sets) {
    // Without a target of its own the make rule names the object, called
    // after the dependency file as the driver calls both after the source
    // or after -o.
    if (q.dep_style && q.dep_targets.empty() && !q.dep_file.empty()) {
      std::string target = q.dep_file;
      size_t slash = target.rfind('/'), dot = target.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.resize(dot);
      q.dep_default_target = target + ".o";
    }
    // The text goes to clang in a file that lives in memory only, which
    // clang reads by its descriptor (inherited); where there is none, in a
    // temporary file.
    int text_fd = memfd_create("frent-text", 0);
    if (text_fd >= 0) {
      q.output = "/proc/self/fd/" + std::to_string(text_fd);
      input = "/dev/fd/" + std::to_string(text_fd);
    } else {
      const char* dir = getenv("TMPDIR");
      temp = std::string(dir && *dir ? dir : "/tmp") + "/ccXXXXXX.i";
      int fd = mkstemps(&temp[0], 2);
      if (fd < 0) {
        fprintf(stderr, "%s: cannot create a temporary file: %s\n", program, strerror(errno));
        return 4;
      }
      close(fd);
      q.output = input = temp;
    }
    status = preprocess(program, q);
    if (status == 0) {
      std::string text_start(4096, '\0');
      FILE* f = fopen(input.c_str(), "r");
      text_start.resize(f ? fread(&text_start[0], 1, text_start.size(), f) : 0);
      if (f) fclose(f);
      status = run(clang_command(r, input, temp.empty() ? main_file_name(text_start, q.input) : ""));
    }
    if (!temp.empty()) unlink(temp.c_str());
    if (text_fd >= 0) close(text_fd);
    return finished(r, status);
  }
  return finished(r, run(clang_command(r, input)));
}
