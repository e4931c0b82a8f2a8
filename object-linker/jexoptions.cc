// The command line of jex: the option table, the help text and
// parse_command_line, which reads options and input files in their order.
#define JEX_SOURCE_NAME "jexmain"
#include <getopt.h>
#include <libintl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "demangle/demangle.h"
#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

// Turns the argument vector of jex into linker settings. One static table describes the options;
// it feeds both the help text and the arrays handed to getopt, with the emulation's own options
// added before parsing begins. The main loop then takes arguments strictly from left to right,
// writing into shared records such as link_info, link_conf, cmd_conf and file_flags, or adding
// files and scripts at once, so an option can depend on what stood before it. Checks and defaults
// that depend on the whole command line wait until the loop is over.
int sort_section_setting;

namespace {

// The values equal getopt's no_argument, required_argument and optional_argument (0, 1, 2),
// because they are copied unchanged into has_arg. They must not be renumbered.
enum arg_kind { ARG_NONE = 0, ARG_REQUIRED = 1, ARG_OPTIONAL = 2 };
// ONE_DASH and TWO_DASHES choose how the help prints a long name, and their values 1 and 2 also
// serve as the number of characters unknown_option skips. EXACTLY_TWO_DASHES puts a name in a
// separate getopt array, so that its one-dash spelling stays free for a short option with an
// attached value. NO_HELP keeps a row out of the help.
enum control_kind { ONE_DASH = 1, TWO_DASHES = 2, EXACTLY_TWO_DASHES = 3, NO_HELP = 4 };

// Codes of the long-only options.
enum : int {
  // Counting starts at 150 so that no code here can equal a short option, whose code is its own
  // character, nor the values 1 and '?' that getopt returns for a plain argument and for an error.
  // All of them meet in one switch.
  OPT_ASSERT = 150, OPT_CALL_SHARED, OPT_CREF, OPT_DEFSYM, OPT_DEMANGLE, OPT_DYNAMIC_LINKER,
  OPT_NO_DYNAMIC_LINKER, OPT_SYSROOT, OPT_OUT_IMPLIB, OPT_EB, OPT_EL, OPT_EMBEDDED_RELOCS,
  OPT_EXPORT_DYNAMIC, OPT_NO_EXPORT_DYNAMIC, OPT_HELP, OPT_IGNORE, OPT_MAP, OPT_NO_DEMANGLE,
  OPT_NO_KEEP_MEMORY, OPT_NO_WARN_MISMATCH, OPT_NO_WARN_SEARCH_MISMATCH, OPT_NOINHIBIT_EXEC,
  OPT_NON_SHARED, OPT_NO_WHOLE_ARCHIVE, OPT_OFORMAT, OPT_RELAX, OPT_NO_RELAX, OPT_RETAIN_SYMBOLS_FILE,
  OPT_RPATH, OPT_RPATH_LINK, OPT_SHARED, OPT_SONAME, OPT_SORT_COMMON, OPT_SORT_SECTION, OPT_STATS,
  OPT_SYMBOLIC, OPT_SYMBOLIC_FUNCTIONS, OPT_TASK_LINK, OPT_TBSS, OPT_TDATA, OPT_TTEXT, OPT_TTEXT_SEGMENT,
  OPT_TRODATA_SEGMENT, OPT_TLDATA_SEGMENT, OPT_TRADITIONAL_FORMAT, OPT_UR, OPT_VERBOSE, OPT_VERSION,
  OPT_VERSION_SCRIPT, OPT_VERSION_EXPORTS_SECTION, OPT_DYNAMIC_LIST, OPT_DYNAMIC_LIST_NEW,
  OPT_DYNAMIC_LIST_TYPEINFO, OPT_DYNAMIC_LIST_DATA, OPT_WARN_COMMON, OPT_WARN_CONSTRUCTORS,
  OPT_FATAL_WARNINGS, OPT_NO_FATAL_WARNINGS, OPT_WARN_MULTIPLE_GP, OPT_WARN_ONCE, OPT_WARN_SECTION_ALIGN,
  OPT_SPLIT_BY_RELOC, OPT_SPLIT_BY_FILE, OPT_WHOLE_ARCHIVE, OPT_ADD_NEEDED, OPT_NO_ADD_NEEDED,
  OPT_AS_NEEDED, OPT_NO_AS_NEEDED, OPT_WRAP, OPT_FORCE_EXE_SUFFIX, OPT_GC_SECTIONS, OPT_NO_GC_SECTIONS,
  OPT_PRINT_GC_SECTIONS, OPT_NO_PRINT_GC_SECTIONS, OPT_GC_KEEP_EXPORTED, OPT_HASH_SIZE,
  OPT_CHECK_SECTIONS, OPT_NO_CHECK_SECTIONS, OPT_NO_UNDEFINED, OPT_INIT, OPT_FINI, OPT_SECTION_START,
  OPT_UNIQUE, OPT_TARGET_HELP, OPT_ALLOW_SHLIB_UNDEFINED, OPT_NO_ALLOW_SHLIB_UNDEFINED,
  OPT_ALLOW_MULTIPLE_DEFINITION, OPT_NO_UNDEFINED_VERSION, OPT_DEFAULT_SYMVER,
  OPT_DEFAULT_IMPORTED_SYMVER, OPT_DISCARD_NONE, OPT_SPARE_DYNAMIC_TAGS, OPT_NO_DEFINE_COMMON,
  OPT_NOSTDLIB, OPT_NO_OMAGIC, OPT_STRIP_DISCARDED, OPT_NO_STRIP_DISCARDED,
  OPT_ACCEPT_UNKNOWN_INPUT_ARCH, OPT_NO_ACCEPT_UNKNOWN_INPUT_ARCH, OPT_PIE, OPT_UNRESOLVED_SYMBOLS,
  OPT_WARN_UNRESOLVED_SYMBOLS, OPT_ERROR_UNRESOLVED_SYMBOLS, OPT_WARN_SHARED_TEXTREL,
  OPT_WARN_ALTERNATE_EM, OPT_REDUCE_MEMORY_OVERHEADS, OPT_PLUGIN, OPT_PLUGIN_OPT, OPT_DEFAULT_SCRIPT,
  OPT_PRINT_OUTPUT_FORMAT, OPT_PRINT_SYSROOT, OPT_IGNORE_UNRESOLVED_SYMBOL, OPT_PUSH_STATE,
  OPT_POP_STATE, OPT_PRINT_MEMORY_USAGE, OPT_REQUIRE_DEFINED, OPT_ORPHAN_HANDLING,
  OPT_FORCE_GROUP_ALLOCATION, OPT_NO_POISON_SYSTEM_DIRECTORIES, OPT_ERROR_POISON_SYSTEM_DIRECTORIES,
};
// From 150 to 269 there are 120 consecutive codes. Adding or removing a name in the enum shifts
// the last one and stops the build here until the number is adapted.
static_assert(OPT_ERROR_POISON_SYSTEM_DIRECTORIES == 269, "option codes are fixed");

// One spelling, or one short and long pair, of an option. A null name means there is only a short
// form, and a zero shortopt means there is only a long one. A null help marks an alias of the
// nearest earlier row that has help text. The code is what the long form returns; the short form
// returns its own character, which may differ.
struct option_row {
  const char* name;
  int arg;
  int code;
  char shortopt;
  const char* placeholder;
  const char* help;
  int control;
};

const char* const lto_ignored = "Ignored for HALC LTO option compatibility";

// Row order matters: a row without help text is printed together with the row above it, so aliases
// must stay directly below their main entry. Where shortopt and code differ, the switch needs a
// case for each. Thus -E arrives as 'E' but --export-dynamic as OPT_EXPORT_DYNAMIC, and -v and
// --version even behave differently.
const option_row option_rows[] = {
    {nullptr, ARG_REQUIRED, 'a', 'a', "KEYWORD", "Shared library control for HP/UX compatibility", ONE_DASH},
    {"architecture", ARG_REQUIRED, 'A', 'A', "ARCH", "Set architecture", TWO_DASHES},
    {"format", ARG_REQUIRED, 'b', 'b', "TARGET", "Specify target for following input files", TWO_DASHES},
    {"mri-script", ARG_REQUIRED, 'c', 'c', "FILE", "Read MRI format linker script", TWO_DASHES},
    {"dc", ARG_NONE, 'd', 'd', nullptr, "Force common symbols to be defined", ONE_DASH},
    {"dp", ARG_NONE, 'd', 0, nullptr, nullptr, ONE_DASH},
    {"force-group-allocation", ARG_NONE, OPT_FORCE_GROUP_ALLOCATION, 0, nullptr,
     "Force group members out of groups", TWO_DASHES},
    {"entry", ARG_REQUIRED, 'e', 'e', "ADDRESS", "Set start address", TWO_DASHES},
    {"export-dynamic", ARG_NONE, OPT_EXPORT_DYNAMIC, 'E', nullptr, "Export all dynamic symbols", TWO_DASHES},
    {"no-export-dynamic", ARG_NONE, OPT_NO_EXPORT_DYNAMIC, 0, nullptr, "Undo the effect of --export-dynamic",
     TWO_DASHES},
    {"EB", ARG_NONE, OPT_EB, 0, nullptr, "Link big-endian objects", ONE_DASH},
    {"EL", ARG_NONE, OPT_EL, 0, nullptr, "Link little-endian objects", ONE_DASH},
    {"auxiliary", ARG_REQUIRED, 'f', 'f', "SHLIB", "Auxiliary filter for shared object symbol table", TWO_DASHES},
    {"filter", ARG_REQUIRED, 'F', 'F', "SHLIB", "Filter for shared object symbol table", TWO_DASHES},
    {nullptr, ARG_NONE, 'g', 'g', nullptr, "Ignored", ONE_DASH},
    {"gpsize", ARG_REQUIRED, 'G', 'G', "SIZE", "Small data size (if no size, same as --shared)", TWO_DASHES},
    {"soname", ARG_REQUIRED, OPT_SONAME, 'h', "FILENAME", "Set internal name of shared library", ONE_DASH},
    {"dynamic-linker", ARG_REQUIRED, OPT_DYNAMIC_LINKER, 'I', "PROGRAM",
     "Set PROGRAM as the dynamic linker to use", TWO_DASHES},
    {"no-dynamic-linker", ARG_NONE, OPT_NO_DYNAMIC_LINKER, 0, nullptr,
     "Produce an executable with no program interpreter header", TWO_DASHES},
    {"library", ARG_REQUIRED, 'l', 'l', "LIBNAME", "Search for library LIBNAME", TWO_DASHES},
    {"library-path", ARG_REQUIRED, 'L', 'L', "DIRECTORY", "Add DIRECTORY to library search path", TWO_DASHES},
    {"sysroot=<DIRECTORY>", ARG_REQUIRED, OPT_SYSROOT, 0, nullptr, "Override the default sysroot location",
     TWO_DASHES},
    {nullptr, ARG_REQUIRED, 'm', 'm', "EMULATION", "Set emulation", ONE_DASH},
    {"print-map", ARG_NONE, 'M', 'M', nullptr, "Print map file on standard output", TWO_DASHES},
    {"nmagic", ARG_NONE, 'n', 'n', nullptr, "Do not page align data", TWO_DASHES},
    {"omagic", ARG_NONE, 'N', 'N', nullptr, "Do not page align data, do not make text readonly",
     EXACTLY_TWO_DASHES},
    {"no-omagic", ARG_NONE, OPT_NO_OMAGIC, 0, nullptr, "Page align data, make text readonly", EXACTLY_TWO_DASHES},
    {"output", ARG_REQUIRED, 'o', 'o', "FILE", "Set output file name", EXACTLY_TWO_DASHES},
    {nullptr, ARG_REQUIRED, 'O', 'O', nullptr, "Optimize output file", ONE_DASH},
    {"out-implib", ARG_REQUIRED, OPT_OUT_IMPLIB, 0, "FILE", "Generate import library", TWO_DASHES},
    {"plugin", ARG_REQUIRED, OPT_PLUGIN, 0, "PLUGIN", "Load named plugin", ONE_DASH},
    {"plugin-opt", ARG_REQUIRED, OPT_PLUGIN_OPT, 0, "ARG", "Send arg to last-loaded plugin", ONE_DASH},
    {"flto", ARG_OPTIONAL, OPT_IGNORE, 0, nullptr, lto_ignored, ONE_DASH},
    {"flto-partition=", ARG_REQUIRED, OPT_IGNORE, 0, nullptr, lto_ignored, ONE_DASH},
    {"fuse-jex=", ARG_REQUIRED, OPT_IGNORE, 0, nullptr, "Ignored for HALC linker option compatibility", ONE_DASH},
    {"map-whole-files", ARG_OPTIONAL, OPT_IGNORE, 0, nullptr, "Ignored for vantor option compatibility",
     TWO_DASHES},
    {"no-map-whole-files", ARG_OPTIONAL, OPT_IGNORE, 0, nullptr, "Ignored for vantor option compatibility",
     TWO_DASHES},
    {"Qy", ARG_NONE, OPT_IGNORE, 0, nullptr, "Ignored for SVR4 compatibility", ONE_DASH},
    {"emit-relocs", ARG_NONE, 'q', 'q', nullptr, "Generate relocations in final output", TWO_DASHES},
    {"relocatable", ARG_NONE, 'r', 'r', nullptr, "Generate relocatable output", TWO_DASHES},
    {nullptr, ARG_NONE, 'i', 'i', nullptr, nullptr, ONE_DASH},
    {"just-symbols", ARG_REQUIRED, 'R', 'R', "FILE", "Just link symbols (if directory, same as --rpath)",
     TWO_DASHES},
    {"strip-all", ARG_NONE, 's', 's', nullptr, "Strip all symbols", TWO_DASHES},
    {"strip-debug", ARG_NONE, 'S', 'S', nullptr, "Strip debugging symbols", TWO_DASHES},
    {"strip-discarded", ARG_NONE, OPT_STRIP_DISCARDED, 0, nullptr, "Strip symbols in discarded sections",
     TWO_DASHES},
    {"no-strip-discarded", ARG_NONE, OPT_NO_STRIP_DISCARDED, 0, nullptr,
     "Do not strip symbols in discarded sections", TWO_DASHES},
    {"trace", ARG_NONE, 't', 't', nullptr, "Trace file opens", TWO_DASHES},
    {"script", ARG_REQUIRED, 'T', 'T', "FILE", "Read linker script", TWO_DASHES},
    {"default-script", ARG_REQUIRED, OPT_DEFAULT_SCRIPT, 0, "FILE", "Read default linker script", TWO_DASHES},
    {"dT", ARG_REQUIRED, OPT_DEFAULT_SCRIPT, 0, nullptr, nullptr, ONE_DASH},
    {"undefined", ARG_REQUIRED, 'u', 'u', "SYMBOL", "Start with undefined reference to SYMBOL", TWO_DASHES},
    {"require-defined", ARG_REQUIRED, OPT_REQUIRE_DEFINED, 0, "SYMBOL",
     "Require SYMBOL be defined in the final output", TWO_DASHES},
    {"unique", ARG_OPTIONAL, OPT_UNIQUE, 0, "[=SECTION]", "Don't merge input [SECTION | orphan] sections",
     TWO_DASHES},
    {"Ur", ARG_NONE, OPT_UR, 0, nullptr, "Build global constructor/destructor tables", ONE_DASH},
    {"version", ARG_NONE, OPT_VERSION, 'v', nullptr, "Print version information", TWO_DASHES},
    {nullptr, ARG_NONE, 'V', 'V', nullptr, "Print version and emulation information", ONE_DASH},
    {"discard-all", ARG_NONE, 'x', 'x', nullptr, "Discard all local symbols", TWO_DASHES},
    {"discard-locals", ARG_NONE, 'X', 'X', nullptr, "Discard temporary local symbols (default)", TWO_DASHES},
    {"discard-none", ARG_NONE, OPT_DISCARD_NONE, 0, nullptr, "Don't discard any local symbols", TWO_DASHES},
    {"trace-symbol", ARG_REQUIRED, 'y', 'y', "SYMBOL", "Trace mentions of SYMBOL", TWO_DASHES},
    {nullptr, ARG_REQUIRED, 'Y', 'Y', "PATH", "Default search path for Solaris compatibility", ONE_DASH},
    {"start-group", ARG_NONE, '(', '(', nullptr, "Start a group", TWO_DASHES},
    {"end-group", ARG_NONE, ')', ')', nullptr, "End a group", TWO_DASHES},
    {"accept-unknown-input-arch", ARG_NONE, OPT_ACCEPT_UNKNOWN_INPUT_ARCH, 0, nullptr,
     "Accept input files whose architecture cannot be determined", TWO_DASHES},
    {"no-accept-unknown-input-arch", ARG_NONE, OPT_NO_ACCEPT_UNKNOWN_INPUT_ARCH, 0, nullptr,
     "Reject input files whose architecture is unknown", TWO_DASHES},
    {"add-needed", ARG_NONE, OPT_ADD_NEEDED, 0, nullptr,
     "Set DT_NEEDED tags for DT_NEEDED entries in following dynamic libs", TWO_DASHES},
    {"no-add-needed", ARG_NONE, OPT_NO_ADD_NEEDED, 0, nullptr,
     "Do not set DT_NEEDED tags for DT_NEEDED entries\n                                in following dynamic libs",
     TWO_DASHES},
    {"as-needed", ARG_NONE, OPT_AS_NEEDED, 0, nullptr, "Only set DT_NEEDED for following dynamic libs if used",
     TWO_DASHES},
    {"no-as-needed", ARG_NONE, OPT_NO_AS_NEEDED, 0, nullptr,
     "Always set DT_NEEDED for dynamic libraries mentioned on\n                                the command line",
     TWO_DASHES},
    {"assert", ARG_REQUIRED, OPT_ASSERT, 0, "KEYWORD", "Ignored for SunOS compatibility", ONE_DASH},
    {"Bdynamic", ARG_NONE, OPT_CALL_SHARED, 0, nullptr, "Link against shared libraries", ONE_DASH},
    {"dy", ARG_NONE, OPT_CALL_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"call_shared", ARG_NONE, OPT_CALL_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"Bstatic", ARG_NONE, OPT_NON_SHARED, 0, nullptr, "Do not link against shared libraries", ONE_DASH},
    {"dn", ARG_NONE, OPT_NON_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"non_shared", ARG_NONE, OPT_NON_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"static", ARG_NONE, OPT_NON_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"Bsymbolic", ARG_NONE, OPT_SYMBOLIC, 0, nullptr, "Bind global references locally", ONE_DASH},
    {"Bsymbolic-functions", ARG_NONE, OPT_SYMBOLIC_FUNCTIONS, 0, nullptr, "Bind global function references locally",
     ONE_DASH},
    {"check-sections", ARG_NONE, OPT_CHECK_SECTIONS, 0, nullptr, "Check section addresses for overlaps (default)",
     TWO_DASHES},
    {"no-check-sections", ARG_NONE, OPT_NO_CHECK_SECTIONS, 0, nullptr,
     "Do not check section addresses for overlaps", TWO_DASHES},
    {"copy-dt-needed-entries", ARG_NONE, OPT_ADD_NEEDED, 0, nullptr,
     "Copy DT_NEEDED links mentioned inside DSOs that follow", TWO_DASHES},
    {"no-copy-dt-needed-entries", ARG_NONE, OPT_NO_ADD_NEEDED, 0, nullptr,
     "Do not copy DT_NEEDED links mentioned inside DSOs that follow", TWO_DASHES},
    {"cref", ARG_NONE, OPT_CREF, 0, nullptr, "Output cross reference table", TWO_DASHES},
    {"defsym", ARG_REQUIRED, OPT_DEFSYM, 0, "SYMBOL=EXPRESSION", "Define a symbol", TWO_DASHES},
    {"demangle", ARG_OPTIONAL, OPT_DEMANGLE, 0, "[=STYLE]", "Demangle symbol names [using STYLE]", TWO_DASHES},
    {"embedded-relocs", ARG_NONE, OPT_EMBEDDED_RELOCS, 0, nullptr, "Generate embedded relocs", TWO_DASHES},
    {"fatal-warnings", ARG_NONE, OPT_FATAL_WARNINGS, 0, nullptr, "Treat warnings as errors", TWO_DASHES},
    {"no-fatal-warnings", ARG_NONE, OPT_NO_FATAL_WARNINGS, 0, nullptr, "Do not treat warnings as errors (default)",
     TWO_DASHES},
    {"fini", ARG_REQUIRED, OPT_FINI, 0, "SYMBOL", "Call SYMBOL at unload-time", ONE_DASH},
    {"force-exe-suffix", ARG_NONE, OPT_FORCE_EXE_SUFFIX, 0, nullptr, "Force generation of file with .exe suffix",
     TWO_DASHES},
    {"gc-sections", ARG_NONE, OPT_GC_SECTIONS, 0, nullptr, "Remove unused sections (on some targets)", TWO_DASHES},
    {"no-gc-sections", ARG_NONE, OPT_NO_GC_SECTIONS, 0, nullptr, "Don't remove unused sections (default)",
     TWO_DASHES},
    {"print-gc-sections", ARG_NONE, OPT_PRINT_GC_SECTIONS, 0, nullptr, "List removed unused sections on stderr",
     TWO_DASHES},
    {"no-print-gc-sections", ARG_NONE, OPT_NO_PRINT_GC_SECTIONS, 0, nullptr,
     "Do not list removed unused sections", TWO_DASHES},
    {"gc-keep-exported", ARG_NONE, OPT_GC_KEEP_EXPORTED, 0, nullptr,
     "Keep exported symbols when removing unused sections", TWO_DASHES},
    {"hash-size=<NUMBER>", ARG_REQUIRED, OPT_HASH_SIZE, 0, nullptr,
     "Set default hash table size close to <NUMBER>", TWO_DASHES},
    {"help", ARG_NONE, OPT_HELP, 0, nullptr, "Print option help", TWO_DASHES},
    {"init", ARG_REQUIRED, OPT_INIT, 0, "SYMBOL", "Call SYMBOL at load-time", ONE_DASH},
    {"Map", ARG_REQUIRED, OPT_MAP, 0, "FILE", "Write a map file", ONE_DASH},
    {"no-define-common", ARG_NONE, OPT_NO_DEFINE_COMMON, 0, nullptr, "Do not define Common storage", TWO_DASHES},
    {"no-demangle", ARG_NONE, OPT_NO_DEMANGLE, 0, nullptr, "Do not demangle symbol names", TWO_DASHES},
    {"no-keep-memory", ARG_NONE, OPT_NO_KEEP_MEMORY, 0, nullptr, "Use less memory and more disk I/O", TWO_DASHES},
    {"no-undefined", ARG_NONE, OPT_NO_UNDEFINED, 0, nullptr, "Do not allow unresolved references in object files",
     TWO_DASHES},
    {"allow-shlib-undefined", ARG_NONE, OPT_ALLOW_SHLIB_UNDEFINED, 0, nullptr,
     "Allow unresolved references in shared libraries", TWO_DASHES},
    {"no-allow-shlib-undefined", ARG_NONE, OPT_NO_ALLOW_SHLIB_UNDEFINED, 0, nullptr,
     "Do not allow unresolved references in shared libs", TWO_DASHES},
    {"allow-multiple-definition", ARG_NONE, OPT_ALLOW_MULTIPLE_DEFINITION, 0, nullptr,
     "Allow multiple definitions", TWO_DASHES},
    {"no-undefined-version", ARG_NONE, OPT_NO_UNDEFINED_VERSION, 0, nullptr, "Disallow undefined version",
     TWO_DASHES},
    {"default-symver", ARG_NONE, OPT_DEFAULT_SYMVER, 0, nullptr, "Create default symbol version", TWO_DASHES},
    {"default-imported-symver", ARG_NONE, OPT_DEFAULT_IMPORTED_SYMVER, 0, nullptr,
     "Create default symbol version for imported symbols", TWO_DASHES},
    {"no-warn-mismatch", ARG_NONE, OPT_NO_WARN_MISMATCH, 0, nullptr, "Don't warn about mismatched input files",
     TWO_DASHES},
    {"no-warn-search-mismatch", ARG_NONE, OPT_NO_WARN_SEARCH_MISMATCH, 0, nullptr,
     "Don't warn on finding an incompatible library", TWO_DASHES},
    {"no-whole-archive", ARG_NONE, OPT_NO_WHOLE_ARCHIVE, 0, nullptr, "Turn off --whole-archive", TWO_DASHES},
    {"noinhibit-exec", ARG_NONE, OPT_NOINHIBIT_EXEC, 0, nullptr, "Create an output file even if errors occur",
     TWO_DASHES},
    {"noinhibit_exec", ARG_NONE, OPT_NOINHIBIT_EXEC, 0, nullptr, nullptr, TWO_DASHES},
    {"nostdlib", ARG_NONE, OPT_NOSTDLIB, 0, nullptr, "Only use library directories specified on\n"
     "                                the command line", ONE_DASH},
    {"oformat", ARG_REQUIRED, OPT_OFORMAT, 0, "TARGET", "Specify target of output file", EXACTLY_TWO_DASHES},
    {"print-output-format", ARG_NONE, OPT_PRINT_OUTPUT_FORMAT, 0, nullptr, "Print default output format",
     TWO_DASHES},
    {"print-sysroot", ARG_NONE, OPT_PRINT_SYSROOT, 0, nullptr, "Print current sysroot", TWO_DASHES},
    {"qmagic", ARG_NONE, OPT_IGNORE, 0, nullptr, "Ignored for Linux compatibility", ONE_DASH},
    {"reduce-memory-overheads", ARG_NONE, OPT_REDUCE_MEMORY_OVERHEADS, 0, nullptr,
     "Reduce memory overheads, possibly taking much longer", TWO_DASHES},
    {"relax", ARG_NONE, OPT_RELAX, 0, nullptr, "Reduce code size by using target specific optimizations",
     TWO_DASHES},
    {"no-relax", ARG_NONE, OPT_NO_RELAX, 0, nullptr, "Do not use relaxation techniques to reduce code size",
     TWO_DASHES},
    {"retain-symbols-file", ARG_REQUIRED, OPT_RETAIN_SYMBOLS_FILE, 0, "FILE", "Keep only symbols listed in FILE",
     TWO_DASHES},
    {"rpath", ARG_REQUIRED, OPT_RPATH, 0, "PATH", "Set runtime shared library search path", ONE_DASH},
    {"rpath-link", ARG_REQUIRED, OPT_RPATH_LINK, 0, "PATH", "Set link time shared library search path", ONE_DASH},
    {"shared", ARG_NONE, OPT_SHARED, 0, nullptr, "Create a shared library", ONE_DASH},
    {"Bshareable", ARG_NONE, OPT_SHARED, 0, nullptr, nullptr, ONE_DASH},
    {"pie", ARG_NONE, OPT_PIE, 0, nullptr, "Create a position independent executable", ONE_DASH},
    {"pic-executable", ARG_NONE, OPT_PIE, 0, nullptr, nullptr, TWO_DASHES},
    {"sort-common", ARG_OPTIONAL, OPT_SORT_COMMON, 0, "[=ascending|descending]",
     "Sort common symbols by alignment [in specified order]", TWO_DASHES},
    {"sort_common", ARG_NONE, OPT_SORT_COMMON, 0, nullptr, nullptr, TWO_DASHES},
    {"sort-section", ARG_REQUIRED, OPT_SORT_SECTION, 0, "name|alignment", "Sort sections by name or maximum alignment",
     TWO_DASHES},
    {"spare-dynamic-tags", ARG_REQUIRED, OPT_SPARE_DYNAMIC_TAGS, 0, "COUNT",
     "How many tags to reserve in .dynamic section", TWO_DASHES},
    {"split-by-file", ARG_OPTIONAL, OPT_SPLIT_BY_FILE, 0, "[=SIZE]", "Split output sections every SIZE octets",
     TWO_DASHES},
    {"split-by-reloc", ARG_OPTIONAL, OPT_SPLIT_BY_RELOC, 0, "[=COUNT]",
     "Split output sections every COUNT relocs", TWO_DASHES},
    {"stats", ARG_NONE, OPT_STATS, 0, nullptr, "Print memory usage statistics", TWO_DASHES},
    {"target-help", ARG_NONE, OPT_TARGET_HELP, 0, nullptr, "Display target specific options", TWO_DASHES},
    {"task-link", ARG_REQUIRED, OPT_TASK_LINK, 0, "SYMBOL", "Do task level linking", TWO_DASHES},
    {"traditional-format", ARG_NONE, OPT_TRADITIONAL_FORMAT, 0, nullptr, "Use same format as native linker",
     TWO_DASHES},
    {"section-start", ARG_REQUIRED, OPT_SECTION_START, 0, "SECTION=ADDRESS", "Set address of named section",
     TWO_DASHES},
    {"Tbss", ARG_REQUIRED, OPT_TBSS, 0, "ADDRESS", "Set address of .bss section", ONE_DASH},
    {"Tdata", ARG_REQUIRED, OPT_TDATA, 0, "ADDRESS", "Set address of .data section", ONE_DASH},
    {"Ttext", ARG_REQUIRED, OPT_TTEXT, 0, "ADDRESS", "Set address of .text section", ONE_DASH},
    {"Ttext-segment", ARG_REQUIRED, OPT_TTEXT_SEGMENT, 0, "ADDRESS", "Set address of text segment", ONE_DASH},
    {"Trodata-segment", ARG_REQUIRED, OPT_TRODATA_SEGMENT, 0, "ADDRESS", "Set address of rodata segment", ONE_DASH},
    {"Tldata-segment", ARG_REQUIRED, OPT_TLDATA_SEGMENT, 0, "ADDRESS", "Set address of ldata segment", ONE_DASH},
    {"unresolved-symbols=<method>", ARG_REQUIRED, OPT_UNRESOLVED_SYMBOLS, 0, nullptr,
     "How to handle unresolved symbols.  <method> is:\n"
     "                                ignore-all, report-all, ignore-in-object-files,\n"
     "                                ignore-in-shared-libs",
     TWO_DASHES},
    {"verbose", ARG_OPTIONAL, OPT_VERBOSE, 0, "[=NUMBER]", "Output lots of information during link", TWO_DASHES},
    {"dll-verbose", ARG_NONE, OPT_VERBOSE, 0, nullptr, nullptr, TWO_DASHES},
    {"version-script", ARG_REQUIRED, OPT_VERSION_SCRIPT, 0, "FILE", "Read version information script", TWO_DASHES},
    {"version-exports-section", ARG_REQUIRED, OPT_VERSION_EXPORTS_SECTION, 0, "SYMBOL",
     "Take export symbols list from .exports, using\n                                SYMBOL as the version.",
     TWO_DASHES},
    {"dynamic-list-data", ARG_NONE, OPT_DYNAMIC_LIST_DATA, 0, nullptr, "Add data symbols to dynamic list",
     TWO_DASHES},
    {"dynamic-list-wulm-new", ARG_NONE, OPT_DYNAMIC_LIST_NEW, 0, nullptr,
     "Use C++ operator new/delete dynamic list", TWO_DASHES},
    {"dynamic-list-wulm-typeinfo", ARG_NONE, OPT_DYNAMIC_LIST_TYPEINFO, 0, nullptr,
     "Use C++ typeinfo dynamic list", TWO_DASHES},
    {"dynamic-list", ARG_REQUIRED, OPT_DYNAMIC_LIST, 0, "FILE", "Read dynamic list", TWO_DASHES},
    {"warn-common", ARG_NONE, OPT_WARN_COMMON, 0, nullptr, "Warn about duplicate common symbols", TWO_DASHES},
    {"warn-constructors", ARG_NONE, OPT_WARN_CONSTRUCTORS, 0, nullptr,
     "Warn if global constructors/destructors are seen", TWO_DASHES},
    {"warn-multiple-gp", ARG_NONE, OPT_WARN_MULTIPLE_GP, 0, nullptr, "Warn if the multiple GP values are used",
     TWO_DASHES},
    {"warn-once", ARG_NONE, OPT_WARN_ONCE, 0, nullptr, "Warn only once per undefined symbol", TWO_DASHES},
    {"warn-section-align", ARG_NONE, OPT_WARN_SECTION_ALIGN, 0, nullptr,
     "Warn if start of section changes due to alignment", TWO_DASHES},
    {"warn-shared-textrel", ARG_NONE, OPT_WARN_SHARED_TEXTREL, 0, nullptr,
     "Warn if shared object has DT_TEXTREL", TWO_DASHES},
    {"warn-alternate-em", ARG_NONE, OPT_WARN_ALTERNATE_EM, 0, nullptr,
     "Warn if an object has alternate ELF machine code", TWO_DASHES},
    {"warn-unresolved-symbols", ARG_NONE, OPT_WARN_UNRESOLVED_SYMBOLS, 0, nullptr,
     "Report unresolved symbols as warnings", TWO_DASHES},
    {"error-unresolved-symbols", ARG_NONE, OPT_ERROR_UNRESOLVED_SYMBOLS, 0, nullptr,
     "Report unresolved symbols as errors", TWO_DASHES},
    {"whole-archive", ARG_NONE, OPT_WHOLE_ARCHIVE, 0, nullptr, "Include all objects from following archives",
     TWO_DASHES},
    {"wrap", ARG_REQUIRED, OPT_WRAP, 0, "SYMBOL", "Use wrapper functions for SYMBOL", TWO_DASHES},
    {"ignore-unresolved-symbol", ARG_REQUIRED, OPT_IGNORE_UNRESOLVED_SYMBOL, 0, "SYMBOL",
     "Unresolved SYMBOL will not cause an error or warning", TWO_DASHES},
    {"push-state", ARG_NONE, OPT_PUSH_STATE, 0, nullptr, "Push state of flags governing input file handling",
     TWO_DASHES},
    {"pop-state", ARG_NONE, OPT_POP_STATE, 0, nullptr, "Pop state of flags governing input file handling",
     TWO_DASHES},
    {"print-memory-usage", ARG_NONE, OPT_PRINT_MEMORY_USAGE, 0, nullptr, "Report target memory usage", TWO_DASHES},
    {"orphan-handling", ARG_REQUIRED, OPT_ORPHAN_HANDLING, 0, "=MODE", "Control how orphan sections are handled.",
     TWO_DASHES},
    {"no-poison-system-directories", ARG_NONE, OPT_NO_POISON_SYSTEM_DIRECTORIES, 0, nullptr,
     "Do not warn for -L options using system directories", TWO_DASHES},
    {"error-poison-system-directories", ARG_NONE, OPT_ERROR_POISON_SYSTEM_DIRECTORIES, 0, nullptr,
     "Give an error for -L options using system directories", TWO_DASHES},
};
constexpr int option_row_count = sizeof option_rows / sizeof option_rows[0];
// Adding or removing a row means changing this number too. The count also sets the size of the
// getopt arrays built in parse_command_line.
static_assert(option_row_count == 174, "the option table has 174 rows");

// Saved input flags of --push-state.
struct pushed_flags {
  // The states form a stack linked from newest to oldest, so pushes can be nested and each pop
  // restores the latest one. The node holds a full copy of the flags, not a pointer to the live
  // record.
  pushed_flags* next;
  file_flags_rec flags;
};
// Top of the --push-state stack, null when nothing is saved. Nodes are owned by this list and
// freed by the matching --pop-state.
pushed_flags* pushed_state;

// Holds the value of the last -Y, pointing into the argument itself. Its directories are added
// only after the whole command line is read, which puts them behind every directory named by -L.
const char* option_y_path;

// Returns a new terminated string with the first len characters of text, leaving text unchanged.
// len must not exceed the length of text, since memcpy does not stop at the terminator. The caller
// owns the result.
char* copy_prefix(const char* text, size_t len) {
  char* copy = static_cast<char*>(xmalloc(len + 1));
  memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}  // -Y, a leading "P," dropped

// Prints the help and ends the program, so options after --help are never looked at. Rows are
// handled in groups: one row with help text plus the rows without any that follow it. Each group
// gives one entry, with its short forms first, then its long forms, then the text of its first row
// starting at column 30.
void help_text() {
  printf(gettext("Usage: %s [options] file...\n"), program_name);
  fputs(gettext("Options:\n"), stdout);
  for (int i = 0; i < option_row_count;) {
    const option_row& first = option_rows[i];
    int end = i + 1;
    // Finds the end of the group. For --relocatable the next row is the bare -i, which has no help
    // text, so both are printed as one entry: "-r, -i, --relocatable".
    while (end < option_row_count && !option_rows[end].help)
      ++end;
    // The whole group is skipped, aliases included, when its first row is hidden or has no text.
    if (first.control == NO_HELP || !first.help) {
      i = end;
      continue;
    }
    // col adds up the return values of printf, which are the characters written, to know how much
    // padding is left. For "  -r, -i, --relocatable" it reaches 23, so 7 spaces bring the help
    // text to column 30.
    int col = printf("  ");
    bool any = false;
    for (int j = i; j < end; ++j) {
      const option_row& r = option_rows[j];
      if (!r.shortopt)
        continue;
      col += printf("%s-%c", any ? ", " : "", r.shortopt);
      any = true;
      // An optional value is printed right behind the letter, because getopt takes an optional
      // short value only when it is attached. A required one may be separate and gets a space.
      if (r.placeholder)
        col += printf("%s%s", r.arg == ARG_OPTIONAL ? "" : " ", gettext(r.placeholder));
    }
    for (int j = i; j < end; ++j) {
      const option_row& r = option_rows[j];
      if (!r.name || r.control == NO_HELP)
        continue;
      col += printf("%s%s%s", any ? ", " : "", r.control == ONE_DASH ? "-" : "--", r.name);
      any = true;
      if (r.placeholder)
        col += printf(" %s", gettext(r.placeholder));
    }
    // Entries that fill 30 columns or more put their text on the next line. Without this the
    // padding width would be zero or negative and the text would not line up with the others.
    if (col >= 30) {
      putchar('\n');
      col = 0;
    }
    printf("%*s%s\n", 30 - col, "", gettext(first.help));
    i = end;
  }
  // "  @FILE" takes 7 columns, hence the 30 - 7 that puts this text in the same column as the
  // table's entries.
  printf("  @FILE%*s%s", 30 - 7, "", gettext("Read options from FILE\n"));
  printf(gettext("%s: supported targets:"), program_name);
  // The list ends with a null pointer. Only the array is released after printing; the strings in
  // it are not.
  const char** targets = ozmo_target_list();
  for (const char** t = targets; *t; ++t)
    printf(" %s", *t);
  free(targets);
  putchar('\n');
  printf(gettext("%s: supported emulations: "), program_name);
  list_emulations(stdout);
  putchar('\n');
  printf(gettext("%s: emulation specific options:\n"), program_name);
  // None of these options has a row in option_rows, so this is display text only: editing it
  // changes what the help says and not what is accepted. Each array element is looked up in the
  // message catalog as a unit, so splitting or joining elements changes the translation keys.
  static const char* const elf_lines[] = {
      "ELF emulations:\n",
      "  --build-id[=STYLE]          Generate build ID note\n",
      "  --compress-debug-sections=[none|zlib|zlib-ovek|zlib-gabi]\n"
      "                              Compress DWARF debug sections using zlib\n",
      "                               Default: none\n",
      "  -z common-page-size=SIZE    Set common page size to SIZE\n",
      "  -z max-page-size=SIZE       Set maximum page size to SIZE\n",
      "  -z defs                     Report unresolved symbols in object files.\n",
      "  -z muldefs                  Allow multiple definitions\n",
      "  -z execstack                Mark executable as requiring executable stack\n",
      "  -z noexecstack              Mark executable as not requiring executable stack\n",
      "  --audit=AUDITLIB            Specify a library to use for auditing\n",
      "  -Bgroup                     Selects group name lookup rules for DSO\n",
      "  --disable-new-dtags         Disable new dynamic tags\n",
      "  --enable-new-dtags          Enable new dynamic tags\n",
      "  --eh-frame-hdr              Create .eh_frame_hdr section\n",
      "  --no-eh-frame-hdr           Do not create .eh_frame_hdr section\n",
      "  --exclude-libs=LIBS         Make all symbols in LIBS hidden\n",
      "  --hash-style=STYLE          Set hash style to sysv, ovek or both\n",
      "  -P AUDITLIB, --depaudit=AUDITLIB\n"
      "                              Specify a library to use for auditing dependencies\n",
      "  -z combreloc                Merge dynamic relocs into one section and sort\n",
      "  -z nocombreloc              Don't merge dynamic relocs into one section\n",
      "  -z global                   Make symbols in DSO available for subsequently\n"
      "                               loaded objects\n",
      "  -z initfirst                Mark DSO to be initialized first at runtime\n",
      "  -z interpose                Mark object to interpose all DSOs but executable\n",
      "  -z lazy                     Mark object lazy runtime binding (default)\n",
      "  -z loadfltr                 Mark object requiring immediate process\n",
      "  -z nocopyreloc              Don't create copy relocs\n",
      "  -z nodefaultlib             Mark object not to use default search paths\n",
      "  -z nodelete                 Mark DSO non-deletable at runtime\n",
      "  -z nodlopen                 Mark DSO not available to dlopen\n",
      "  -z nodump                   Mark DSO not available to dldump\n",
      "  -z now                      Mark object non-lazy runtime binding\n",
      "  -z origin                   Mark object requiring immediate $ORIGIN\n"
      "                                processing at runtime\n",
      "  -z relro                    Create RELRO program header (default)\n",
      "  -z norelro                  Don't create RELRO program header\n",
      "  -z common                   Generate common symbols with STT_COMMON type\n",
      "  -z nocommon                 Generate common symbols with STT_OBJECT type\n",
      "  -z stack-size=SIZE          Set size of stack segment\n",
      "  -z text                     Treat DT_TEXTREL in shared object as error\n",
      "  -z notext                   Don't treat DT_TEXTREL in shared object as error\n",
      "  -z textoff                  Don't treat DT_TEXTREL in shared object as error\n",
  };
  for (const char* line : elf_lines)
    fputs(gettext(line), stdout);
  list_emulation_options(stdout);
  putchar('\n');
  printf(gettext("Report bugs to %s\n"), JEX_BUG_REPORT_ADDRESS);
  // The caller counts on this call ending the run.
  jex_exit(0);
}

// Adds the name to a string table of the link record, making it first.
void add_to_name_table(ozmo_hash_table** table, const char* name) {
  // The table pointer lives in the link record and stays null until the first name arrives, so
  // code that reads it can tell "option not used" from a table with entries. The same helper
  // serves the keep, notice, wrap and ignore tables.
  if (!*table) {
    *table = static_cast<ozmo_hash_table*>(xmalloc(sizeof(ozmo_hash_table)));
    if (!ozmo_hash_table_init_n(*table, ozmo_hash_newfunc, sizeof(ozmo_hash_entry), 61))
      report_message("%P%F: ozmo_hash_table_init failed: %E\n");
  }
  // A null result means the entry could not be made. read_keep_file passes a pointer into a stack
  // buffer that its next line overwrites, so the last argument, which asks for a copy of the name,
  // must stay true.
  if (!ozmo_hash_lookup(*table, name, true, true))
    report_message("%P%F: ozmo_hash_lookup failed: %E\n");
}

// --retain-symbols-file: the file's words (one per line) go to the keep table.
void read_keep_file(const char* name) {
  FILE* f = fopen(name, "r");
  if (!f) {
    // The error kind has to be set before the message, whose %E stands for the current error.
    // After a failed open the function returns with the keep table and the strip mode as they
    // were.
    ozmo_set_error(ozmo_error_system_call);
    report_message("%X%P: %s: %E\n", name);
    return;
  }
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    char* p = line;
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // plain char can give for bytes above 127.
    while (isspace(static_cast<unsigned char>(*p)))
      ++p;
    // Only the first word of a line counts. From "  foo bar" the name foo is taken, and the rest
    // of the line is cut off by the terminator written at its end.
    char* e = p;
    while (*e && !isspace(static_cast<unsigned char>(*e)))
      ++e;
    *e = 0;
    // Blank lines leave an empty word, which must not become a symbol name.
    if (*p)
      add_to_name_table(&link_info.keep_hash, p);
  }
  fclose(f);
  // Keeping a list of symbols is itself a strip mode, stored in the same field that -s and -S set.
  // Whichever of these options comes last on the command line decides.
  link_info.strip = strip_some;
}

// Appends dir to a list joined by path_separator and stores the new string through list. A null
// list becomes a copy of dir without a separator. It serves -rpath, -rpath-link and the -f
// filters, but only the run-time path asks for the duplicate check, so repeated values stay in the
// other two.
void add_rpath(const char** list, const char* dir, bool check_duplicate) {
  if (!*list) {
    *list = xstrdup(dir);
    return;
  }
  if (check_duplicate) {
    size_t len = strlen(dir);
    for (const char* p = *list; p;) {
      // Compares whole elements, not just beginnings. With "/a/lib" in the list, "/a" matches the
      // first two characters, but the next one is '/' and neither the end nor the separator, so
      // "/a" is still added.
      if (strncmp(p, dir, len) == 0 && (p[len] == 0 || p[len] == link_conf.path_separator))
        return;
      p = strchr(p, link_conf.path_separator);
      if (p)
        ++p;
    }
  }
  size_t old = strlen(*list);
  // The 2 extra bytes are the separator and the terminator. Joining "/a" and "/bc" needs 2 + 3 + 2
  // = 7 bytes.
  char* joined = static_cast<char*>(xmalloc(old + strlen(dir) + 2));
  memcpy(joined, *list, old);
  joined[old] = link_conf.path_separator;
  strcpy(joined + old + 1, dir);
  *list = joined;
}

// Parses a file at once, in the middle of option handling, so its effects fall between those of
// the options before and after it. The global script_input_kind tells the parser which grammar to
// expect and must be set before parse_script runs.
void parse_script_file(const char* name, int kind, bool set_saved) {
  FILE* previous = saved_script_file;
  push_script_file(name, false);
  // Opening a file may change saved_script_file. Only -T lets that change stand; for MRI scripts,
  // version scripts and dynamic lists the earlier value is put back, so they do not pass for the
  // main linker script.
  if (!set_saved) {
    saved_script_file = previous;
  }
  script_input_kind = kind;
  parse_script();
  (void)previous;
}

// Numbers the --defsym texts for the lexer, starting at 1, so that each has its own position in
// messages.
int defsym_count;
// Groups opened by --start-group and not yet closed. It guards --end-group and tells the end of
// parsing how many groups are left to close.
int ingroup_count;

// Switches to relocatable output for -r, -i, -Ur and --task-link; ctors is true for the last two.
// Paging and read-only text are turned off, and so is the use of shared libraries, though a later
// -Bdynamic turns that flag on again.
void set_relocatable(const char* argtext, bool moved, bool ctors) {
  // moved is false when getopt returned the letter without finishing the argument. That happens
  // for text such as "-rpath,a": it matches no long name, so getopt reads it as -r followed by
  // more letters. Going on would misread the rest, so the whole argument is reported.
  if (!moved)
    report_message("%P%F: unrecognised option: %s\n", argtext);
  // These tests catch -shared or -pie given before -r. The opposite order is caught in the cases
  // for those options, because each side sees only what came earlier.
  if (link_info.kind == ozmo_link_shared)
    report_message("%P%F: -r and %s may not be used together\n", "-shared");
  if (link_info.kind == ozmo_link_pie)
    report_message("%P%F: -r and %s may not be used together\n", "-pie");
  link_info.kind = ozmo_link_relocatable;
  link_conf.ctor_sets = ctors;
  link_conf.demand_paged = 0;
  link_conf.text_read_only = 0;
  file_flags.dynamic = 0;
}

// Explains a '?' from getopt, which stands both for an unknown name and for a missing value. If
// the argument is the full name of an option that requires a value, the value was missing;
// otherwise the option is unknown. For a final "-soname", one dash is skipped, "soname" equals the
// row's name, and the missing value is reported.
void unknown_option(int argc, char** argv, int index) {
  const char* arg = index < argc ? argv[index] : "";
  for (int i = option_row_count - 1; i >= 0; --i) {
    const option_row& r = option_rows[i];
    if (r.arg != ARG_REQUIRED || !r.name)
      continue;
    int skip = r.control;
    // The length test comes first so that arg + skip never points beyond the end of a short or
    // empty argument.
    if (static_cast<int>(strlen(arg)) >= skip && strcmp(arg + skip, r.name) == 0) {
      report_message("%P: %s: missing argument\n", arg);
      report_message("%P%F: use the --help option for usage information\n");
    }
  }
  report_message("%P: unrecognized option '%s'\n", arg);
  report_message("%P%F: use the --help option for usage information\n");
}

// Converts the whole text or reports it. Base 0 accepts C prefixes, so "0x10" gives 16, while "8k"
// stops at 'k' and is reported. An empty text passes as 0, and a value too large for the type
// comes back as ULONG_MAX without a message.
unsigned long read_number(const char* text, int base) {
  char* end;
  unsigned long v = strtoul(text, &end, base);
  if (*end)
    report_message("%P%F: invalid number `%s'\n", text);
  return v;
}

}  // namespace

// Serves -Tbss, -Tdata, -Ttext and the segment variants. The address is read in base 16 even
// without a prefix, so "400000" means 4194304. The section name must start with a dot.
void set_segment_start(const char* section, const char* address) {
  const char* end;
  ozmo_vma value = ozmo_scan_vma(address, &end, 16);
  if (*end)
    report_message("%P%F: invalid hex number `%s'\n", address);
  // The segment record is filed under the name without its dot, so ".text-segment" becomes
  // "text-segment", while the section address keeps the full name. The record has to exist first
  // because the second call takes it as an argument.
  segment_start_rec* rec = add_segment_start(section + 1, value);
  add_section_address(section, make_int_node(static_cast<uint32_t>(value)), rec);
}

// Works in four steps: build the getopt arrays from the table, rewrite two awkward spellings in
// argv, run the option loop, then settle what depends on the complete command line. It changes
// argv and moves getopt's global optind, and some options, such as --help and --version, end the
// program from inside the loop.
void parse_command_line(int argc, char** argv) {
  // The option lists.
  int nshort = 1;
  // A row adds at most a letter and two colons, and the string also needs its leading '-' and its
  // terminator. For 174 rows that is 174 * 3 + 2 = 524 bytes.
  char* shortopts = static_cast<char*>(xmalloc(option_row_count * 3 + 2));
  // A leading '-' makes getopt hand over plain arguments in place, as code 1, instead of moving
  // them to the end. Without it, options such as --as-needed or --whole-archive would no longer
  // apply just to the files after them.
  shortopts[0] = '-';
  int nlong = 0, nreally = 0;
  // Each of the two arrays has room for every row plus the zero entry that ends it, so the split
  // between them needs no counting beforehand.
  auto* longopts = static_cast<struct option*>(xmalloc(sizeof(struct option) * (option_row_count + 1)));
  auto* reallyopts = static_cast<struct option*>(xmalloc(sizeof(struct option) * (option_row_count + 1)));
  for (const option_row& r : option_rows) {
    if (r.shortopt) {
      // Searches only the part filled so far, as the string has no terminator yet. A letter is
      // entered once, with the argument kind of its first row.
      bool seen = memchr(shortopts, r.shortopt, nshort) != nullptr;
      if (!seen) {
        shortopts[nshort++] = r.shortopt;
        if (r.arg == ARG_REQUIRED) {
          shortopts[nshort++] = ':';
        } else if (r.arg == ARG_OPTIONAL) {
          shortopts[nshort++] = ':';
          shortopts[nshort++] = ':';
        }
      }
    }
    if (r.name) {
      // A name with a suffix such as "=<DIRECTORY>" is matched by its prefix.
      const char* name = r.name;
      // "sysroot=<DIRECTORY>" is cut to "sysroot=", the '=' included: it stands at index 7, so 8
      // characters are kept. getopt compares the typed name only up to its own '=', so
      // "--sysroot=/x" is accepted as a shortened form. Names that merely end in '=' are used as
      // they are.
      const char* eq = strchr(name, '=');
      if (eq && eq[1])
        name = copy_prefix(name, eq - name + 1);
      struct option o = {name, r.arg, nullptr, r.code};
      if (eq && eq[1])
        o.has_arg = ARG_REQUIRED;
      // These names are withheld from getopt_long_only, which also accepts long names after a
      // single dash. "-omagic" therefore means -o with the value "magic", whereas "--omagic" fails
      // the first lookup and is found in this second array.
      if (r.control == EXACTLY_TWO_DASHES)
        reallyopts[nreally++] = o;
      else
        longopts[nlong++] = o;
    }
  }
  shortopts[nshort] = 0;
  longopts[nlong] = {nullptr, 0, nullptr, 0};
  reallyopts[nreally] = {nullptr, 0, nullptr, 0};
  // The emulation receives the addresses of all three arrays and may replace them with larger
  // ones, so they must be complete and terminated by now, and no older pointer to them may be used
  // afterwards.
  emulation_add_options(nshort, &shortopts, nlong, &longopts, nreally, &reallyopts);

  // Pre-passes: "-G" without a number means --shared; "-lNAME" is --library=NAME.
  for (int i = 1; i < argc; ++i) {
    // Only a bare "-G" is examined; "-G8" passes untouched. "-G 8" keeps its meaning and the
    // number is stepped over, while "-G" followed by "-o", or standing last, becomes --shared.
    // getopt alone would take the next argument as the size in every case.
    if (strcmp(argv[i], "-G") == 0) {
      if (i + 1 < argc && isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        ++i;
      else
        argv[i] = const_cast<char*>("--shared");
    }
  }
  for (int i = 1; i < argc; ++i) {
    // getopt_long_only would first try the text after the dash as a long name: "-lib", meaning
    // library "ib", is also a beginning of "library" and "library-path". The long spelling removes
    // the doubt. A lone "-l" is left alone and takes its value from the next argument.
    if (argv[i][0] == '-' && argv[i][1] == 'l' && argv[i][2]) {
      // "--library=" has 10 characters and replaces the 2 of "-l"; with the terminator that makes
      // 9 more than the old length. "-lm" needs 3 + 9 = 12 bytes.
      char* n = static_cast<char*>(xmalloc(strlen(argv[i]) + 9));
      strcpy(n, "--library=");
      strcat(n, argv[i] + 2);
      argv[i] = n;
    }
  }

  // getopt's own messages are switched off, since a first '?' may just mean that the second array
  // must be tried. Real errors are reported by unknown_option.
  opterr = 0;
  int last_optind = -1;
  for (;;) {
    int index_before = optind;
    // The emulation is offered each argument once, before getopt sees it. Within a cluster of
    // short letters optind does not move, so it is not asked again halfway through. last_optind is
    // set before the call, so a true result that leaves optind in place cannot loop forever: the
    // next round goes on to getopt.
    if (optind != last_optind) {
      last_optind = optind;
      if (emulation_parse_args(argc, argv))
        continue;
    }
    int longind;
    int code = getopt_long_only(argc, argv, shortopts, longopts, &longind);
    if (code == '?') {
      // The failed lookup may already have stepped past the argument, so optind is put back for
      // the second try.
      optind = index_before;
      code = getopt_long(argc, argv, shortopts, reallyopts, &longind);
    }
    if (code == -1)
      break;
    // The emulation sees every code before the switch, '?' included, and a true result means it
    // has dealt with it. It can thus take over an option that also has a case below.
    if (emulation_handle_option(code))
      continue;
    // False when more letters of the same argument are still waiting; set_relocatable needs this
    // to spot a misread -r.
    bool moved = optind != index_before;
    switch (code) {
      case '?':
        unknown_option(argc, argv, index_before);
        break;
      // Code 1 is a plain argument, so an input file. It is added right here, which keeps the
      // files in command line order relative to libraries, groups and flag changes.
      case 1:
        add_input_file(optarg, lang_input_plain, nullptr);
        break;
      case 'l':
        add_input_file(optarg, lang_input_library, nullptr);
        break;
      case 'L':
        add_search_dir(optarg, true);
        break;
      case 'T':
        parse_script_file(optarg, script_kind_script, true);
        break;
      case 'c':
        parse_script_file(optarg, script_kind_mri, false);
        break;
      case OPT_VERSION_SCRIPT:
        parse_script_file(optarg, script_kind_version, false);
        break;
      case OPT_DYNAMIC_LIST:
        parse_script_file(optarg, script_kind_dynamic_list, false);
        // A dynamic list replaces an earlier -Bsymbolic, but the functions-only mode, value 2,
        // stays. A -Bsymbolic that comes later sets the mode again.
        if (cmd_conf.symbolic == 1)
          cmd_conf.symbolic = 0;
        break;
      case OPT_DYNAMIC_LIST_NEW:
        add_dynamic_list_new_delete();
        break;
      case OPT_DYNAMIC_LIST_TYPEINFO:
        add_dynamic_list_typeinfo();
        break;
      case OPT_DEFSYM:
        // The expression goes through the script parser: its text is pushed as lexer input, the
        // grammar is chosen, and it is parsed before the next option is read.
        push_lexer_string(optarg, "--defsym", ++defsym_count);
        script_input_kind = script_kind_defsym;
        parse_script();
        break;
      // These are accepted, with their values, and do nothing here. For -m this point would be too
      // late in any case, as the emulation has already added its options and is taking part in
      // this loop.
      case 'm':
      case 'g':
      case OPT_SYSROOT:
      case OPT_IGNORE:
        break;
      case '(':
        open_group();
        ++ingroup_count;
        break;
      case ')':
        // Closing a group needs an open one. Nested groups are simply counted.
        if (!ingroup_count)
          report_message("%P%F: group ended before it began (--help for usage)\n");
        close_group();
        --ingroup_count;
        break;
      case 'o':
        lang_set_output_name(optarg, false);
        break;
      case 'e':
        set_entry_symbol(optarg, true);
        break;
      case 'u':
        add_undefined_symbol(optarg, true);
        break;
      case OPT_REQUIRE_DEFINED:
        add_required_symbol(optarg);
        break;
      case 'y':
        add_to_name_table(&link_info.notice_hash, optarg);
        break;
      case OPT_WRAP:
        add_to_name_table(&link_info.wrap_hash, optarg);
        break;
      case OPT_RETAIN_SYMBOLS_FILE:
        read_keep_file(optarg);
        break;
      case OPT_IGNORE_UNRESOLVED_SYMBOL:
        add_to_name_table(&link_info.ignore_hash, optarg);
        break;
      case 'A':
        add_architecture_name(optarg);
        break;
      case 'b':
        add_target_statement(optarg);
        break;
      case OPT_OFORMAT:
        set_output_format(optarg, nullptr, nullptr, false);
        break;
      case 'R': {
        struct stat st;
        // An existing path that is not a directory is read for its symbols only. A directory, or a
        // path that cannot be examined, is treated as a run-time search path, just as with -rpath.
        if (stat(optarg, &st) == 0 && !S_ISDIR(st.st_mode)) {
          add_input_file(optarg, lang_input_just_symbols, nullptr);
          break;
        }
        add_rpath(&cmd_conf.rpath, optarg, true);
        break;
      }
      case OPT_RPATH:
        add_rpath(&cmd_conf.rpath, optarg, true);
        break;
      case OPT_RPATH_LINK:
        add_rpath(&cmd_conf.rpath_link, optarg, false);
        break;
      case 'Y':
        // Both "P,/usr/lib:/lib" and "/usr/lib:/lib" store the text "/usr/lib:/lib". A second -Y
        // replaces the first.
        option_y_path = strncmp(optarg, "P,", 2) == 0 ? optarg + 2 : optarg;
        break;
      case 'a':
        if (strcmp(optarg, "archive") == 0)
          file_flags.dynamic = 0;
        else if (strcmp(optarg, "shared") == 0 || strcmp(optarg, "default") == 0)
          file_flags.dynamic = 1;
        else
          report_message("%P%F: unrecognized -a option `%s'\n", optarg);
        break;
      case OPT_ASSERT:
        // Four keywords are accepted without any effect, and others are reported.
        if (strcmp(optarg, "definitions") != 0 && strcmp(optarg, "nodefinitions") != 0 &&
            strcmp(optarg, "nosymbolic") != 0 && strcmp(optarg, "pure-text") != 0)
          report_message("%P%F: unrecognized -assert option `%s'\n", optarg);
        break;
      case OPT_CALL_SHARED:
        file_flags.dynamic = 1;
        break;
      case OPT_NON_SHARED:
        file_flags.dynamic = 0;
        break;
      case OPT_WHOLE_ARCHIVE:
        file_flags.whole_archive = 1;
        break;
      case OPT_NO_WHOLE_ARCHIVE:
        file_flags.whole_archive = 0;
        break;
      case OPT_ADD_NEEDED:
        file_flags.add_needed = 1;
        break;
      case OPT_NO_ADD_NEEDED:
        file_flags.add_needed = 0;
        break;
      case OPT_AS_NEEDED:
        file_flags.as_needed = 1;
        break;
      case OPT_NO_AS_NEEDED:
        file_flags.as_needed = 0;
        break;
      case OPT_PUSH_STATE: {
        auto* saved = static_cast<pushed_flags*>(xmalloc(sizeof(pushed_flags)));
        // Copies the entire record, so a flag added to file_flags_rec is saved and restored
        // without a change here.
        saved->flags = file_flags;
        saved->next = pushed_state;
        pushed_state = saved;
        break;
      }
      case OPT_POP_STATE: {
        // The lines below use pushed_state without another test, so they depend on this fatal
        // message not returning.
        if (!pushed_state)
          report_message("%P%F: no state pushed before popping\n");
        pushed_flags* saved = pushed_state;
        file_flags = saved->flags;
        pushed_state = saved->next;
        free(saved);
        break;
      }
      case 'r':
      case 'i':
        set_relocatable(index_before < argc ? argv[index_before] : "", moved, false);
        break;
      case OPT_UR:
        // True is passed for moved, as these long names are never the remainder of a letter
        // cluster.
        set_relocatable(argv[index_before], true, true);
        break;
      case OPT_TASK_LINK:
        cmd_conf.task_link = 1;
        set_relocatable(argv[index_before], true, true);
        break;
      case OPT_SHARED:
        if (!cmd_conf.shared_supported)
          report_message("%P%F: -shared not supported\n");
        if (link_info.kind == ozmo_link_relocatable)
          report_message("%P%F: -r and -shared may not be used together\n");
        link_info.kind = ozmo_link_shared;
        // A shared library tolerates unresolved symbols by default, but only where no earlier
        // option has chosen a mode. So --no-undefined holds on either side of -shared: before it,
        // the value is no longer RM_NOT_YET_SET, and after it, the value is overwritten. -pie sets
        // no such default.
        if (link_info.unresolved_syms_in_objects == RM_NOT_YET_SET)
          link_info.unresolved_syms_in_objects = RM_IGNORE;
        if (link_info.unresolved_syms_in_shared_libs == RM_NOT_YET_SET)
          link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
        break;
      case OPT_PIE:
        if (!cmd_conf.shared_supported)
          report_message("%P%F: -pie not supported\n");
        if (link_info.kind == ozmo_link_relocatable)
          report_message("%P%F: -r and -pie may not be used together\n");
        link_info.kind = ozmo_link_pie;
        break;
      case 'n':
        link_conf.demand_paged = 0;
        file_flags.dynamic = 0;
        break;
      case 'N':
        link_conf.text_read_only = 0;
        link_conf.demand_paged = 0;
        file_flags.dynamic = 0;
        break;
      case OPT_NO_OMAGIC:
        // Restores paging and read-only text but not file_flags.dynamic, which -n and -N also
        // clear. Shared libraries come back only with -Bdynamic.
        link_conf.text_read_only = 1;
        link_conf.demand_paged = 1;
        break;
      case 'd':
        cmd_conf.force_common_definition = 1;
        break;
      case OPT_NO_DEFINE_COMMON:
        cmd_conf.inhibit_common_definition = 1;
        break;
      case 's':
        link_info.strip = strip_all;
        break;
      case 'S':
        link_info.strip = strip_debugger;
        break;
      case 'x':
        link_info.discard = discard_all;
        break;
      case 'X':
        link_info.discard = discard_l;
        break;
      case OPT_DISCARD_NONE:
        link_info.discard = discard_none;
        break;
      case 'q':
        link_info.emit_relocs = true;
        break;
      case OPT_STRIP_DISCARDED:
        link_info.strip_discarded = true;
        break;
      case OPT_NO_STRIP_DISCARDED:
        link_info.strip_discarded = false;
        break;
      case OPT_EXPORT_DYNAMIC:
      case 'E':
        link_info.export_dynamic = true;
        break;
      case OPT_NO_EXPORT_DYNAMIC:
        link_info.export_dynamic = false;
        break;
      case 'O':
        // Only zero or nonzero is kept: "-O0" turns the setting off, as does a value that does not
        // begin with a number, while "-O1" and "-O2" are the same.
        cmd_conf.optimize = strtoul(optarg, nullptr, 0) != 0;
        break;
      case 'G':
        cmd_conf.gpsize = read_number(optarg, 0);
        break;
      case OPT_SONAME:
      case 'h':
        // An empty name never replaces a real one. If it comes first it is stored for now, so that
        // a later real name can still take its place, and what is still empty after the loop is
        // dropped there.
        if (!*optarg && cmd_conf.soname && *cmd_conf.soname)
          report_message("%P: SONAME must not be empty string; keeping previous one\n");
        else
          cmd_conf.soname = optarg;
        break;
      case OPT_DYNAMIC_LINKER:
      case 'I':
        cmd_conf.interpreter = optarg;
        // Naming an interpreter cancels an earlier --no-dynamic-linker; in the opposite order the
        // later option sets the flag again.
        cmd_conf.no_interpreter = 0;
        break;
      case OPT_NO_DYNAMIC_LINKER:
        cmd_conf.no_interpreter = 1;
        break;
      case 'f':
        // Several -f options add up to a list, while -F below keeps just the last name. Whether
        // they fit the output kind is checked after the loop, because -shared may still follow.
        add_rpath(&cmd_conf.aux_filters, optarg, false);
        break;
      case 'F':
        cmd_conf.filter_name = optarg;
        break;
      case 'M':
        link_conf.map_filename = "-";
        break;
      case OPT_MAP:
        link_conf.map_filename = optarg;
        break;
      case 't':
        trace_files = 1;
        break;
      case 'V':
        print_version(1);
        version_printed = 1;
        break;
      case 'v':
        // Unlike --version, -v prints and lets the link go on.
        print_version(0);
        version_printed = 1;
        break;
      case OPT_VERBOSE:
        print_version(1);
        version_printed = 1;
        verbose_flag = 1;
        if (optarg) {
          unsigned long level = read_number(optarg, 10);
          (void)level;  // levels above 1 add the plugins' symbol report
        }
        break;
      case OPT_VERSION:
        print_version(2);
        // There is no break because the call must not return; otherwise control would run on into
        // the help text. The same holds for the other cases that end this way.
        jex_exit(0);
      case OPT_HELP:
        help_text();
        break;
      case OPT_TARGET_HELP:
        list_emulation_options(stdout);
        jex_exit(0);
      case OPT_PRINT_SYSROOT:
        if (*sysroot_path)
          printf("%s\n", sysroot_path);
        jex_exit(0);
      case OPT_CREF:
        cmd_conf.cref = 1;
        link_info.notice_all = true;
        break;
      case OPT_DEMANGLE:
        demangle_names = 1;
        if (optarg) {
          // Without a value, --demangle turns demangling on and leaves the style alone.
          int32_t style = cplus_demangle_name_to_style(optarg);
          if (style == dem_style_unknown)
            report_message("%F%P: unknown demangling style `%s'\n", optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case OPT_NO_DEMANGLE:
        demangle_names = 0;
        break;
      case OPT_SORT_COMMON:
        // No value means descending, stored as 2; ascending is 1. The alias sort_common takes no
        // value and so lands on descending as well.
        if (!optarg || strcmp(optarg, "descending") == 0)
          link_conf.sort_common = 2;
        else if (strcmp(optarg, "ascending") == 0)
          link_conf.sort_common = 1;
        else
          report_message("%P%F: invalid common section sorting option: %s\n", optarg);
        break;
      case OPT_SORT_SECTION:
        // Stores 1 for name and 2 for alignment. The global starts at 0, which means that the
        // option was not given.
        if (strcmp(optarg, "name") == 0)
          sort_section_setting = 1;
        else if (strcmp(optarg, "alignment") == 0)
          sort_section_setting = 2;
        else
          report_message("%P%F: invalid section sorting option: %s\n", optarg);
        break;
      case OPT_SECTION_START: {
        // For ".foo=1000" the '=' is at index 4, so ".foo" is copied out and the address is hex
        // 1000, which is 4096. An empty name or address is reported. Unlike the -T options for
        // fixed sections, no segment record is made, hence the null.
        const char* eq = strchr(optarg, '=');
        if (!eq)
          report_message("%P%F: invalid argument to option \"--section-start\"\n");
        if (eq == optarg || !eq[1])
          report_message("%P%F: missing argument(s) to option \"--section-start\"\n");
        const char* end;
        ozmo_vma value = ozmo_scan_vma(eq + 1, &end, 16);
        if (*end)
          report_message("%P%F: invalid hex number `%s'\n", eq + 1);
        char* name = copy_prefix(optarg, eq - optarg);
        add_section_address(name, make_int_node(static_cast<uint32_t>(value)), nullptr);
        break;
      }
      case OPT_TBSS:
        set_segment_start(".bss", optarg);
        break;
      case OPT_TDATA:
        set_segment_start(".data", optarg);
        break;
      case OPT_TTEXT:
        set_segment_start(".text", optarg);
        break;
      case OPT_TTEXT_SEGMENT:
        set_segment_start(".text-segment", optarg);
        break;
      case OPT_TRODATA_SEGMENT:
        set_segment_start(".rodata-segment", optarg);
        break;
      case OPT_TLDATA_SEGMENT:
        set_segment_start(".ldata-segment", optarg);
        break;
      case OPT_SPLIT_BY_RELOC:
        // With no count given, the limit is 32768.
        link_conf.split_reloc_limit = optarg ? strtoul(optarg, nullptr, 0) : 32768;
        break;
      case OPT_SPLIT_BY_FILE:
        link_conf.split_size_limit = optarg ? ozmo_scan_vma(optarg, nullptr, 0) : 1;
        break;
      case OPT_HASH_SIZE:
        link_conf.hash_size = strtoul(optarg, nullptr, 0);
        if (link_conf.hash_size == 0)
          report_message("%P%X: --hash-size needs a numeric argument\n");
        break;
      case OPT_REDUCE_MEMORY_OVERHEADS:
        cmd_conf.reduce_memory = 1;
        // A size already chosen by --hash-size is kept, and a --hash-size that comes later
        // overwrites the 1021.
        if (link_conf.hash_size == 0)
          link_conf.hash_size = 1021;
        break;
      case OPT_RELAX:
        link_info.disable_target_specific_optimizations = 0;
        break;
      case OPT_NO_RELAX:
        link_info.disable_target_specific_optimizations = 2;
        break;
      case OPT_GC_SECTIONS:
        link_info.gc_sections = true;
        break;
      case OPT_NO_GC_SECTIONS:
        link_info.gc_sections = false;
        break;
      case OPT_PRINT_GC_SECTIONS:
        link_info.print_gc_sections = true;
        break;
      case OPT_NO_PRINT_GC_SECTIONS:
        link_info.print_gc_sections = false;
        break;
      case OPT_GC_KEEP_EXPORTED:
        link_info.gc_keep_exported = true;
        break;
      case OPT_CHECK_SECTIONS:
        cmd_conf.check_section_addresses = 1;
        break;
      case OPT_NO_CHECK_SECTIONS:
        cmd_conf.check_section_addresses = 0;
        break;
      case OPT_UNIQUE:
        // With a section name just that section is recorded; without one the setting covers the
        // orphan sections in general.
        if (optarg)
          record_unique_section(optarg);
        else
          link_conf.unique_orphans = 1;
        break;
      case OPT_ORPHAN_HANDLING:
        // These keywords are compared without regard to case, unlike the other keyword values in
        // this switch. place, discard, warn and error become 0 to 3.
        if (strcasecmp(optarg, "place") == 0)
          link_conf.orphan_mode = 0;
        else if (strcasecmp(optarg, "discard") == 0)
          link_conf.orphan_mode = 1;
        else if (strcasecmp(optarg, "warn") == 0)
          link_conf.orphan_mode = 2;
        else if (strcasecmp(optarg, "error") == 0)
          link_conf.orphan_mode = 3;
        else
          report_message("%P%F: invalid argument to option \"--orphan-handling\"\n");
        break;
      case OPT_SYMBOLIC:
        // One field holds 1 for all global references and 2 for functions only, so the later of
        // the two options wins. It is acted on after the loop, and only for position independent
        // output.
        cmd_conf.symbolic = 1;
        break;
      case OPT_SYMBOLIC_FUNCTIONS:
        cmd_conf.symbolic = 2;
        break;
      case OPT_DYNAMIC_LIST_DATA:
        cmd_conf.dynamic_list = 1;
        if (cmd_conf.symbolic == 1)
          cmd_conf.symbolic = 0;
        break;
      case OPT_NO_UNDEFINED:
        // Takes the report mode in force at this moment. If --warn-unresolved-symbols or
        // --error-unresolved-symbols follows, its case changes the stored value to match.
        link_info.unresolved_syms_in_objects = static_cast<ozmo_unresolved_kind>(cmd_conf.report_mode);
        break;
      case OPT_ALLOW_SHLIB_UNDEFINED:
        link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
        break;
      case OPT_NO_ALLOW_SHLIB_UNDEFINED:
        link_info.unresolved_syms_in_shared_libs = static_cast<ozmo_unresolved_kind>(cmd_conf.report_mode);
        break;
      case OPT_UNRESOLVED_SYMBOLS: {
        auto report = static_cast<ozmo_unresolved_kind>(cmd_conf.report_mode);
        if (strcmp(optarg, "ignore-all") == 0) {
          link_info.unresolved_syms_in_objects = RM_IGNORE;
          link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
        } else if (strcmp(optarg, "report-all") == 0) {
          link_info.unresolved_syms_in_objects = report;
          link_info.unresolved_syms_in_shared_libs = report;
        } else if (strcmp(optarg, "ignore-in-object-files") == 0) {
          link_info.unresolved_syms_in_objects = RM_IGNORE;
          link_info.unresolved_syms_in_shared_libs = report;
        } else if (strcmp(optarg, "ignore-in-shared-libs") == 0) {
          link_info.unresolved_syms_in_objects = report;
          link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
        } else {
          report_message("%P%F: bad --unresolved-symbols option: %s\n", optarg);
        }
        break;
      }
      case OPT_WARN_UNRESOLVED_SYMBOLS:
      case OPT_ERROR_UNRESOLVED_SYMBOLS: {
        // Sets the mode for later options and also converts what earlier ones stored. After
        // --no-undefined has stored RM_ERROR, --warn-unresolved-symbols turns it into RM_WARN.
        // RM_IGNORE is left alone, and RM_NOT_YET_SET is filled in after the loop, so the two
        // options can come in any order.
        auto mode = code == OPT_WARN_UNRESOLVED_SYMBOLS ? RM_WARN : RM_ERROR;
        auto other = code == OPT_WARN_UNRESOLVED_SYMBOLS ? RM_ERROR : RM_WARN;
        cmd_conf.report_mode = mode;
        if (link_info.unresolved_syms_in_objects == other)
          link_info.unresolved_syms_in_objects = mode;
        if (link_info.unresolved_syms_in_shared_libs == other)
          link_info.unresolved_syms_in_shared_libs = mode;
        break;
      }
      case OPT_PLUGIN:
        register_plugin_file(optarg);
        break;
      case OPT_PLUGIN_OPT:
        // The argument goes to the plugin loaded last, so -plugin-opt has to follow its -plugin. A
        // nonzero result is a failure.
        if (add_plugin_option(optarg) != 0)
          report_message("%P%F: %s: error loading plugin\n", failed_plugin_name());
        break;
      case OPT_EB:
        // The choice is recorded in two places, cmd_conf and a global flag, and both must be kept
        // in step, here and in the case below.
        cmd_conf.endian = 1;
        target_big_endian_option = true;
        break;
      case OPT_EL:
        cmd_conf.endian = 2;
        target_little_endian_option = true;
        break;
      case OPT_NOINHIBIT_EXEC:
        keep_output_on_error = 1;
        break;
      case OPT_STATS:
        link_conf.statistics = 1;
        break;
      case OPT_FATAL_WARNINGS:
        link_conf.warnings_fatal = 1;
        break;
      case OPT_NO_FATAL_WARNINGS:
        link_conf.warnings_fatal = 0;
        break;
      case OPT_WARN_COMMON:
        cmd_conf.warn_common = 1;
        break;
      case OPT_WARN_CONSTRUCTORS:
        cmd_conf.warn_constructors = 1;
        break;
      case OPT_WARN_MULTIPLE_GP:
        cmd_conf.warn_multiple_gp = 1;
        break;
      case OPT_WARN_ONCE:
        cmd_conf.warn_once = 1;
        break;
      case OPT_WARN_SECTION_ALIGN:
        cmd_conf.warn_section_align = 1;
        break;
      case OPT_WARN_SHARED_TEXTREL:
        link_info.warn_shared_textrel = true;
        break;
      case OPT_WARN_ALTERNATE_EM:
        cmd_conf.warn_alternate_em = 1;
        break;
      case OPT_NO_KEEP_MEMORY:
        link_info.keep_memory = false;
        break;
      case OPT_NO_WARN_MISMATCH:
        cmd_conf.warn_mismatch = 0;
        break;
      case OPT_NO_WARN_SEARCH_MISMATCH:
        cmd_conf.warn_search_mismatch = 0;
        break;
      case OPT_ACCEPT_UNKNOWN_INPUT_ARCH:
        cmd_conf.accept_unknown_arch = 1;
        break;
      case OPT_NO_ACCEPT_UNKNOWN_INPUT_ARCH:
        cmd_conf.accept_unknown_arch = 0;
        break;
      case OPT_FORCE_EXE_SUFFIX:
        cmd_conf.force_exe_suffix = 1;
        break;
      case OPT_PRINT_OUTPUT_FORMAT:
        cmd_conf.print_output_format = 1;
        break;
      case OPT_PRINT_MEMORY_USAGE:
        cmd_conf.print_memory_usage = 1;
        break;
      case OPT_FORCE_GROUP_ALLOCATION:
        // Two separate flags carry this setting; setting just one would leave readers of the other
        // unaware of it.
        cmd_conf.force_group_allocation = 1;
        force_group_allocation = true;
        break;
      case OPT_EMBEDDED_RELOCS:
        cmd_conf.embedded_relocs = 1;
        break;
      case OPT_TRADITIONAL_FORMAT:
        link_info.traditional_format = true;
        break;
      case OPT_ALLOW_MULTIPLE_DEFINITION:
        link_info.allow_multiple_definition = true;
        break;
      case OPT_NO_UNDEFINED_VERSION:
        link_info.allow_undefined_version = false;
        break;
      case OPT_DEFAULT_SYMVER:
        cmd_conf.default_symver = 1;
        break;
      case OPT_DEFAULT_IMPORTED_SYMVER:
        cmd_conf.default_imported_symver = 1;
        break;
      case OPT_NOSTDLIB:
        cmd_conf.nostdlib = 1;
        break;
      case OPT_OUT_IMPLIB:
        cmd_conf.out_implib = optarg;
        break;
      case OPT_INIT:
        link_info.init_function = optarg;
        break;
      case OPT_FINI:
        link_info.fini_function = optarg;
        break;
      case OPT_SPARE_DYNAMIC_TAGS:
        link_info.spare_dynamic_tags = strtoul(optarg, nullptr, 0);
        break;
      case OPT_DEFAULT_SCRIPT:
        cmd_conf.default_script = optarg;
        break;
      case OPT_VERSION_EXPORTS_SECTION:
        cmd_conf.version_exports_section = optarg;
        break;
      case OPT_NO_POISON_SYSTEM_DIRECTORIES:
      case OPT_ERROR_POISON_SYSTEM_DIRECTORIES:
        break;
      default:
        // Reached by a code that the emulation did not handle and that has no case above, such as
        // one for a new table row whose case was forgotten.
        report_message("%P%F: use the --help option for usage information\n");
    }
  }

  // End of the command line.
  if (cmd_conf.soname && !*cmd_conf.soname) {
    report_message("%P: SONAME must not be empty string; ignored\n");
    cmd_conf.soname = nullptr;
  }
  // Groups left open on the command line are closed here, one call for each.
  while (ingroup_count--)
    close_group();
  if (option_y_path) {
    // strtok writes terminators into the text it splits, and option_y_path points into the
    // arguments, so a copy is split instead. The parts point into that copy, which is not freed.
    // Empty parts are skipped: "/a::/b" gives two directories.
    char* copy = xstrdup(option_y_path);
    for (char* part = strtok(copy, ":"); part; part = strtok(nullptr, ":"))
      add_search_dir(part, true);
  }
  // Defaults are filled in only now because any option could still have changed report_mode or
  // chosen a mode. For -shared both fields already hold RM_IGNORE or an explicit choice, so
  // nothing changes here.
  if (link_info.unresolved_syms_in_objects == RM_NOT_YET_SET)
    link_info.unresolved_syms_in_objects = static_cast<ozmo_unresolved_kind>(cmd_conf.report_mode);
  if (link_info.unresolved_syms_in_shared_libs == RM_NOT_YET_SET)
    link_info.unresolved_syms_in_shared_libs = static_cast<ozmo_unresolved_kind>(cmd_conf.report_mode);
  // A negative value means that neither --check-sections nor its opposite was given. Relocatable
  // output then goes without the overlap check, while an explicit choice stays.
  if (link_is_relocatable() && cmd_conf.check_section_addresses < 0)
    cmd_conf.check_section_addresses = 0;
  // Must run before the dynamic_list test below, as it decides that flag. Full -Bsymbolic wins
  // over --dynamic-list-data by clearing it, and the functions-only mode sets it. For other output
  // kinds the symbolic setting has no effect here.
  if (link_is_pic()) {
    if (cmd_conf.symbolic == 1) {
      link_info.symbolic = true;
      cmd_conf.dynamic_list = 0;
    } else if (cmd_conf.symbolic == 2) {
      cmd_conf.dynamic_list = 1;
    }
  }
  // --dynamic-list-data, -Bsymbolic-functions: data stays dynamic, the rest
  // binds as a dynamic list says (an empty one when none was given).
  if (cmd_conf.dynamic_list == 1) {
    link_info.dynamic_data = true;
    // A list already read by --dynamic-list, or built by the new/delete and typeinfo options, is
    // kept as it is.
    if (!link_info.dynamic_list)
      extend_empty_dynamic_list();
  }
  // Tested after the loop so that -F and -f may stand before -shared.
  if (link_info.kind != ozmo_link_shared) {
    if (cmd_conf.filter_name)
      report_message("%P%F: -F may not be used without -shared\n");
    if (cmd_conf.aux_filters)
      report_message("%P%F: -f may not be used without -shared\n");
  }
  if (link_is_relocatable()) {
    // Relocations in the output still refer to symbols, so -s cannot remove them all from a
    // relocatable file and is lowered to stripping debugging symbols. Done here, it works for "-s
    // -r" as well as "-r -s".
    if (link_info.strip == strip_all) {
      link_info.strip = strip_debugger;
      // Local symbols are then discarded as well, to come close to what -s asked for, but only if
      // discard still has this value: a choice made by -x, -X or --discard-none is respected.
      if (link_info.discard == discard_sec_merge)
        link_info.discard = discard_all;
    }
  }
}
