// The stand-in's own preprocessing: every C and C++ source goes through
// the preprocessor library, and clang sees only the preprocessed text.
#ifndef VELMOR_FRENT_PREPROCESS_H
#define VELMOR_FRENT_PREPROCESS_H

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pp_request {
  bool cxx = false;
  bool assembly = false;       // -lang-asm: assembly source, read by the assembler's rules
  std::string input;           // "-" for standard input
  std::string output;          // "" or "-" for standard output
  std::string std_name;        // the -std= value, "" for the default
  bool ansi = false, trigraphs = false, traditional = false, undef = false;
  bool no_line_markers = false, keep_comments = false, keep_macro_comments = false;
  std::string input_charset;  // empty: UTF-8
  // The execution character sets of plain and wide literals (empty: the
  // compiler proper's own); literals are respelled in them when the text
  // is compiled.
  std::string exec_charset, wide_exec_charset;
  bool respell_literals = false;
  bool input_preprocessed = false;  // -fpreprocessed: no directives, no expansion
  bool print_include_names = false;  // -H: the include tree on standard error
  bool dump_macros = false;          // -dM: every macro's definition instead of the text
  bool keep_defines = false, keep_define_names = false, keep_includes = false;  // -dD, -dN, -dI
  bool nostdinc = false, pedantic = false, inhibit_warnings = false, werror = false;
  bool warn_undef = false, warn_trigraphs = false;
  bool warn_unused_macros = false;  // -Wunused-macros
  bool warn_comments = false;       // -Wcomment, -Wall: "/*" inside a comment
  bool warn_sign_change = false;    // -Wsign-compare: an operand of #if whose sign promotion changes
  int color = -1;                   // -fdiagnostics-color: 0 never, 1 always, -1 when standard error is a terminal
  bool remap = false;               // -remap: the directories' header.halc files
  // -ffile-prefix-map= and -fmacro-prefix-map= arguments, in order, each
  // after the option's name and a blank.
  std::vector<std::string> prefix_maps;
  bool fatal_errors = false;   // -Wfatal-errors
  bool pedantic_errors = false;  // -pedantic-errors
  bool warn_bad_pch = false;   // -Winvalid-pch
  int max_errors = 0;          // -fmax-errors=, 0 for no limit
  // The text goes on to clang: what macros wrote is marked for it, and the
  // first header may come from its precompiled form.
  bool for_compiler = false;
  // With for_compiler: each included file's text goes into a file of its
  // own that clang reads by its descriptor (the main file's text, into
  // output, includes them).
  struct texts {
    std::vector<FILE*> files;  // their streams, for the caller to close once clang has read them
    // The main file's text starts without a line marker: clang is to
    // read it under the main file's name.
    bool main_named = false;
    // Included files' texts that clang is to read under the files' names:
    // each name and the text's.
    std::vector<std::pair<std::string, std::string>> named;
    // Called once the main file's text is known to start without a line
    // marker, before the text is made: clang may start then.
    void (*main_named_hook)(void* data) = nullptr;
    void* hook_data = nullptr;
  };
  texts* file_texts = nullptr;
  // Where the header's precompiled form goes (--output-pch=), instead of
  // text for clang.
  std::string pch_output;
  int optimize = 0;            // -O level, 's' counts as 2 with size
  bool optimize_size = false, fast_math = false;
  int pic = 2;                 // 0 none, 1 -fpic, 2 -fPIC (the default here)
  int pie = 2;
  bool thumb = false, unsigned_char = true, short_wchar = false;
  bool exceptions = true, rtti = true;
  bool hosted = true;
  std::string march;
  // The compiler proper's own predefined macros for the options at hand
  // ("#define" lines as it lists them), when it gave them; otherwise the
  // tables below stand in.
  bool have_compiler_macros = false;
  std::string compiler_macros;
  // In command-line order: "D name", "U name", "i file" (-include), "m file" (-imacros).
  std::vector<std::string> macro_ops;
  std::vector<std::string> quote_dirs, bracket_dirs, system_dirs, after_dirs;
  std::string resource_include;  // the compiler proper's own headers
  // Dependency output.
  int dep_style = 0;           // 1 -MM/-MMD, 2 -M/-MD
  bool dep_only = false;       // -M/-MM: the rule instead of the text
  bool dep_phony = false, dep_missing_generated = false;
  std::string dep_file;        // -MF or the -MD file
  std::vector<std::string> dep_targets;  // -MT (plain) and -MQ (quoted, marked by a leading '\1')
  std::string dep_default_target;  // when no -MT/-MQ: the object's name
};

// The target's predefined macros ("NAME VALUE"), ending in null; those
// of the architecture and the options are added to them.
extern const char* const frent_target_macros[];

// The predefined macros that depend on the options and the language.
std::vector<std::string> frent_option_macros(const pp_request&, bool strict_std);

// The names among the compiler proper's predefined macros that the
// preprocessing defines itself, with its own values.
bool frent_own_macro(std::string_view name);

// Preprocesses the request's input into its output; the exit status (0, or
// 1 after errors).  Diagnostics go to standard error through the driver's
// diagnostics.
int preprocess(const char* program, const pp_request&);

// The whole of a file in out; false when it cannot be opened.
bool read_file(const std::string& path, std::string& out);

#endif
