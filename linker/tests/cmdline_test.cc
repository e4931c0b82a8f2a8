// The command line of jex.vantor: accepted forms and the option values
// they give, refused forms with their messages and exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using harness::contains;
using harness::exact;

// The last line of a usage error. The tests that compare whole messages append it through usage(),
// and the open-group case adds it by hand because that message names no word.
const char hint[] = "jex.vantor: use the --help option for usage information\n";

// Builds the two-line refusal of one command-line word: usage("--V", "unknown option") gives
// "jex.vantor: --V: unknown option" and then the hint. The word is the part the linker complains
// about, not always the argument as typed: for "-znolazy" it is "nolazy", and for "-z bogus" it is
// "bogus".
std::string usage(const std::string& word, const std::string& message) {
  return "jex.vantor: " + word + ": " + message + "\n" + hint;
}
// Builds the one-line form, which carries no hint. It stands for words that were recognized but
// whose value, nesting or combination is refused, and for a command line that names no input.
std::string fatal(const std::string& message) {
  return "jex.vantor: fatal error: " + message + "\n";
}

// Runs the linker itself and compares its messages and exit status. Besides the refusals, the
// table holds commands that only print something and end with status 0, such as -v and
// --print-output-format.
TEST(Command_line, refused_forms) {
  // A case that expects "no input files" shows that its options were accepted, since the run got
  // as far as missing its inputs: the page sizes 0x10000 and 0x1000 pass this way, while 3 and
  // 0x1800 are refused first. Messages may show the parsed value and not the typed text, so "1.0"
  // is reported as 1 and a page size of 3 as 0x3. In the -n -pie case the message speaks of
  // -static, because -n counts as a static link in that check.
  std::vector<harness::Program_case> cases = {
      {.name = "unexpected argument", .args = {"--as-needed=yes"}, .status = 1,
       .err = exact(usage("--as-needed=yes", "unexpected argument"))},
      {.name = "underscore", .args = {"--as_needed"}, .status = 1,
       .err = exact(usage("--as_needed", "unknown option"))},
      {.name = "no abbreviations", .args = {"--whole"}, .status = 1,
       .err = exact(usage("--whole", "unknown option"))},
      {.name = "single-dash-only V", .args = {"--V"}, .status = 1,
       .err = exact(usage("--V", "unknown option"))},
      {.name = "single-dash-only relocatable", .args = {"--relocatable"}, .status = 1,
       .err = exact(usage("--relocatable", "unknown option"))},
      {.name = "lone dash", .args = {"-"}, .status = 1, .err = exact(usage("-", "unknown option"))},
      {.name = "missing argument", .args = {"-L"}, .status = 1,
       .err = exact(usage("-L", "missing argument"))},
      {.name = "-z value needs =", .args = {"-z", "max-page-size", "0x1000"}, .status = 1,
       .err = exact(usage("max-page-size", "missing argument"))},
      {.name = "-z unknown", .args = {"-z", "bogus"}, .status = 1,
       .err = exact(usage("bogus", "unknown -z option"))},
      {.name = "-z twin that does not exist", .args = {"-znolazy"}, .status = 1,
       .err = exact(usage("nolazy", "unknown -z option"))},
      {.name = "-z value-only form", .args = {"-z", "copyreloc"}, .status = 1,
       .err = exact(usage("copyreloc", "unknown -z option"))},
      {.name = "twin not in the tables", .args = {"--no-be8"}, .status = 1,
       .err = exact(usage("--no-be8", "unknown option"))},
      {.name = "value-only form", .args = {"--enum-size-warning"}, .status = 1,
       .err = exact(usage("--enum-size-warning", "unknown option"))},
      {.name = "nested groups", .args = {"--start-group", "-("}, .status = 1,
       .err = exact(fatal("May not nest groups"))},
      {.name = "group in library", .args = {"--start-lib", "--start-group"}, .status = 1,
       .err = exact(fatal("may not nest groups in libraries"))},
      {.name = "library in group", .args = {"--start-group", "--start-lib"}, .status = 1,
       .err = exact(fatal("may not nest libraries in groups"))},
      {.name = "nested libraries", .args = {"--start-lib", "--start-lib"}, .status = 1,
       .err = exact(fatal("may not nest libraries"))},
      {.name = "group left open", .args = {"--start-group", "a.o"}, .status = 1,
       .err = exact(std::string("jex.vantor: missing group end\n") + hint)},
      {.name = "group end alone", .args = {"-)"}, .status = 1,
       .err = exact(fatal("Group end without group start"))},
      {.name = "lib end alone", .args = {"--end-lib"}, .status = 1,
       .err = exact(fatal("lib end without lib start"))},
      {.name = "plugin-opt first", .args = {"--plugin-opt", "x"}, .status = 1,
       .err = exact(fatal("--plugin-opt requires --plugin."))},
      {.name = "choice is exact", .args = {"--hash-style=SYSV"}, .status = 1,
       .err = exact(fatal("--hash-style=SYSV: must take one of the following arguments: "
                          "sysv, ovek, both"))},
      {.name = "not an integer", .args = {"--thread-count=x"}, .status = 1,
       .err = exact(fatal("--thread-count=x: invalid option value (expected an integer): x"))},
      {.name = "negative unsigned", .args = {"--thread-count", "-1"}, .status = 1,
       .err = exact(fatal("--thread-count: invalid option value (expected an integer): -1"))},
      {.name = "not a number", .args = {"--hash-bucket-empty-fraction", "0.5x"}, .status = 1,
       .err = exact(fatal("--hash-bucket-empty-fraction: invalid option value (expected a "
                          "floating point number): 0.5x"))},
      {.name = "empty text", .args = {"-soname", ""}, .status = 1,
       .err = exact(fatal("-soname: must take a non-empty argument"))},
      {.name = "fraction range", .args = {"--hash-bucket-empty-fraction", "1.0"}, .status = 1,
       .err = exact(fatal("--hash-bucket-empty-fraction value 1 out of range [0.0, 1.0)"))},
      {.name = "negative fraction", .args = {"--hash-bucket-empty-fraction=-0.1"}, .status = 1,
       .err = exact(fatal("--hash-bucket-empty-fraction value -0.1 out of range [0.0, 1.0)"))},
      {.name = "page size not a power of two", .args = {"-z", "max-page-size=3"}, .status = 1,
       .err = exact(fatal("-z max-page-size value 0x3 is not a power of two"))},
      {.name = "common page size not a power of two", .args = {"-z", "common-page-size=0x1800"},
       .status = 1, .err = exact(fatal("-z common-page-size value 0x1800 is not a power of two"))},
      {.name = "powers of two are page sizes",
       .args = {"-z", "max-page-size=0x10000", "-z", "common-page-size=0x1000"}, .status = 1,
       .err = exact(fatal("no input files"))},
      {.name = "demangling style", .args = {"--demangle=bogus"}, .status = 1,
       .err = exact(fatal("unknown demangling style 'bogus'"))},
      {.name = "-shared -static", .args = {"-shared", "-static"}, .status = 1,
       .err = exact(fatal("-shared and -static are incompatible"))},
      {.name = "-shared -pie", .args = {"-shared", "-pie"}, .status = 1,
       .err = exact(fatal("-shared and -pie are incompatible"))},
      {.name = "-shared -r", .args = {"-G", "-r"}, .status = 1,
       .err = exact(fatal("-shared and -r are incompatible"))},
      {.name = "-n -pie", .args = {"-n", "-pie"}, .status = 1,
       .err = exact(fatal("-pie and -static are incompatible"))},
      {.name = "-pie -r", .args = {"-pie", "-r"}, .status = 1,
       .err = exact(fatal("-pie and -r are incompatible"))},
      {.name = "filter", .args = {"-F", "x"}, .status = 1,
       .err = exact(fatal("-F/--filter may not used without -shared"))},
      {.name = "auxiliary", .args = {"-f", "x"}, .status = 1,
       .err = exact(fatal("-f/--auxiliary may not be used without -shared"))},
      {.name = "retain with -r", .args = {"-r", "--retain-symbols-file", "r.txt"}, .status = 1,
       .err = exact(fatal("no input files")), .files = {{"r.txt", "a\n"}}},
      {.name = "retain file missing", .args = {"--retain-symbols-file", "nope"}, .status = 1,
       .err = exact(fatal("unable to open -retain-symbols-file file nope: No such file or "
                          "directory"))},
      {.name = "binary output", .args = {"--oformat", "binary", "-shared"}, .status = 1,
       .err = exact(fatal("binary output format not compatible with -shared or -pie or -r"))},
      {.name = "incremental needs norelro", .args = {"--incremental"}, .status = 1,
       .err = exact(fatal("incremental linking is not compatible with -z relro"))},
      {.name = "disposition alone", .args = {"--incremental-changed"}, .status = 1,
       .err = exact(fatal("Options --incremental-changed, --incremental-unchanged, "
                          "--incremental-unknown require the use of --incremental"))},
      {.name = "incremental ignores", .args = {"--incremental", "-z", "norelro",
                                               "--gc-sections", "--icf=all"},
       .status = 1,
       .err = exact("jex.vantor: warning: ignoring --gc-sections for an incremental link\n"
                    "jex.vantor: warning: ignoring --icf for an incremental link\n" +
                    fatal("no input files"))},
      {.name = "script unreadable", .args = {"-T", "missing.ld"}, .status = 1,
       .err = exact("jex.vantor: error: cannot open missing.ld: No such file or directory\n" +
                    fatal("unable to parse script file missing.ld"))},
      {.name = "no input files", .args = {}, .status = 1, .err = exact(fatal("no input files"))},
      {.name = "pop without push", .args = {"--pop-state"}, .status = 1,
       .err = exact("jex.vantor: error: unbalanced --push-state/--pop-state\n" +
                    fatal("no input files"))},
      {.name = "-v goes on", .args = {"-v"}, .status = 0,
       .out = exact("Ovek vantor (Ovek Morvane 0.1) 1.0\n"), .err = exact("")},
      {.name = "--version ends at once", .args = {"--version", "--bogus"}, .status = 0,
       .out = contains("Ovek vantor (Ovek Morvane 0.1) 1.0\nCopyright"), .err = exact("")},
      // Other back ends' names come before ARM's (the last registered first).
      {.name = "-V lists targets", .args = {"-V"}, .status = 0,
       // The ARM names among those of the other back ends.
       .out = harness::matches("^Ovek vantor \\(Ovek Morvane 0\\.1\\) 1\\.0\n  Supported targets:\n"
                      "(   \\S+\n)*   elf32-bigarm\n   elf32-bigarm-nacl\n   elf32-littlearm\n"
                      "   elf32-littlearm-nacl\n(   \\S+\n)*  Supported emulations:\n"
                      "(   \\S+\n)*   armelfb\n   armelfb_nacl\n   armelf\n   armelf_nacl\n"
                      "(   \\S+\n)*$")},
      {.name = "print output format", .args = {"--print-output-format"}, .status = 0,
       .out = exact("elf32-littlearm\n"), .err = exact("")},
      {.name = "response file", .args = {"@opts"}, .status = 0, .out = exact("elf32-bigarm\n"),
       .err = exact(""), .files = {{"opts", "--print-output-format\n-EB\n"}}},
      {.name = "print output format -EB", .args = {"--print-output-format", "-EB"}, .status = 0,
       .out = exact("elf32-bigarm\n")},
      {.name = "print output format -m", .args = {"--print-output-format", "-m", "armelfb"},
       .status = 0, .out = exact("elf32-bigarm\n")},
      {.name = "print output format given", .args = {"--print-output-format",
                                                     "--oformat=elf32-bigarm"},
       .status = 0, .out = exact("elf32-bigarm\n")},
      {.name = "print unknown output format", .args = {"--print-output-format",
                                                       "--oformat=elf32-bogus"},
       .status = 1, .out = exact(""),
       .err = exact("jex.vantor: error: unrecognized output format elf32-bogus\n")},
  };
  // These cases go to the linker by its program name, unlike the accepted forms below, which go to
  // a separate dump program.
  harness::check_program_cases("jex.vantor", cases);
}

// Accepted command lines, read by the dump program: each expected line
// must appear in what it prints.
struct Value_case {
  // Names the case in failure output; it has no effect on the run.
  std::string name;
  // The words after the program name. Each "{dir}" in them becomes the path of the case's own
  // temporary folder.
  std::vector<std::string> args;
  // Pieces of text that must occur somewhere in standard output, in any order; they need not be
  // whole lines. A newline at the end pins the end of a value: "rpath=.\n" does not match
  // "rpath=./x". A newline at the start pins the start of a line, as for the input that must stand
  // outside its group. "{dir}" is replaced here too.
  std::vector<std::string> lines;
  // Files to create before the run, by name and contents. A name may have one folder in front, as
  // "sub/x"; the contents are written as they stand, with no "{dir}" replaced.
  std::map<std::string, std::string> files = {};
  // Variables for the run. An empty string is a value of its own: COLLECT_NO_DEMANGLE set to ""
  // still turns demangling off, so its presence counts and not its text.
  std::map<std::string, std::optional<std::string>> env = {};
  // Left empty, it demands that standard error be empty; otherwise it is a piece of text that must
  // occur there. The members from files on have defaults, so a case that gives only this one must
  // still write {} for files and env.
  std::string err = "";
};

// Checks what the parsed options come to, without a link. Even a case with bad arguments must end
// with status 0, because the dump program reports the errors in its output: three bad
// --section-start values give "errors=3".
TEST(Command_line, option_values) {
  // The numbers show how values are read. --section-start takes hexadecimal with or without a
  // prefix, so 1000 and 0x1000 agree, while --thread-count follows the prefix: 0x10 is 16 and 010
  // is 8. A count of 3000000000 stops at 2147483647, the largest signed 32-bit value, and -Ttext
  // -1 wraps to 18446744073709551615. --incremental-patch is given in percent and kept as a
  // fraction, 25 as 0.25.
  std::vector<Value_case> cases = {
      {"-lc", {"-lc"}, {"input=c kind=1 serial=1"}},
      {"-l c", {"-l", "c"}, {"input=c kind=1 serial=1"}},
      {"--library=c", {"--library=c"}, {"input=c kind=1 serial=1"}},
      {"--library c", {"--library", "c"}, {"input=c kind=1 serial=1"}},
      {"-library=c", {"-library=c"}, {"input=c kind=1 serial=1"}},
      {"-l:", {"-l:libc.so.6"}, {"input=libc.so.6 kind=2"}},
      {"two letters", {"-sx"}, {"strip_all=1 strip_debug=1", "discard_mode=3"}},
      {"attached argument", {"-Lfoo"}, {"library_path=foo //lib[p][s] //usr/lib[p][s]"}},
      {"-z now", {"-z", "now"}, {"now=1"}},
      {"-znow", {"-znow"}, {"now=1"}},
      {"-z value", {"-z", "max-page-size=0x1000"}, {"max_page_size=4096 common_page_size=0"}},
      {"after --", {"--", "-foo", "--as-needed"}, {"input=-foo kind=0", "input=--as-needed"}},
      {"push and pop", {"--as-needed", "a.o", "--push-state", "--no-as-needed", "b.o",
                        "--pop-state", "c.o"},
       {"input=a.o kind=0 serial=1 as_needed=1", "input=b.o kind=0 serial=2 as_needed=0",
        "input=c.o kind=0 serial=3 as_needed=1"}},
      {"group serials", {"a.o", "--start-group", "b.o", "c.o", "--end-group", "d.o"},
       {"input=a.o kind=0 serial=1", "group serial=0\n  input=b.o kind=0 serial=2",
        "  input=c.o kind=0 serial=3", "\ninput=d.o kind=0 serial=4"}},
      {"library left open", {"--start-lib", "a.o"}, {"library\n  input=a.o"}},
      {"plugin options", {"--plugin", "p1", "--plugin-opt", "a", "--plugin", "p2",
                          "--plugin-opt", "b"},
       {"plugin p1: a\nplugin p2: b\n"}},
      {"-R directory", {"-R", "{dir}"}, {"rpath={dir}\n"}},
      {"-R file", {"-R", "{dir}/f.o"}, {"input={dir}/f.o kind=0 serial=1", "symbols_only=1"},
       {{"f.o", "x"}}},
      {"-R nothing", {"-R", "{dir}/none"}, {"rpath={dir}/none\n"}},
      {"-rpath empty", {"-rpath", ""}, {"rpath=.\n"}},
      {"exclude-libs", {"--exclude-libs", "libc.a:libm,"}, {"excluded=libc.a,libm\n"}},
      {"section-start", {"--section-start", ".a=1000", "--section-start", ".b=0x1000",
                         "--section-start", ".c=0X1000"},
       {"section_start .a=0x1000", "section_start .b=0x1000", "section_start .c=0x1000"}},
      {"section-start later wins", {"--section-start", ".a=1", "--section-start", ".a=2"},
       {"section_start .a=0x2\n"}},
      {"section-start errors", {"--section-start", ".a=12g", "--section-start", ".b=0x",
                                "--section-start", ".c"},
       {"errors=3"}, {}, {},
       "error: --section-start argument 12g is not a valid hex number\n"},
      {"strip cascade -s -r", {"-s", "-r"},
       {"strip_all=0 strip_debug=1 strip_debug_non_line=1 strip_debug_drelm=1"}},
      {"common: plain", {}, {"define_common=1"}},
      {"common: -r", {"-r"}, {"define_common=0"}},
      {"common: -dc -r", {"-dc", "-r"}, {"define_common=1"}},
      {"common: --no-define-common", {"--no-define-common"}, {"define_common=0"}},
      {"icf safe", {"--icf=safe"}, {"icf_mode=2"}},
      {"icf all", {"--icf", "all"}, {"icf_mode=1"}},
      {"execstack", {"-z", "noexecstack", "-z", "execstack"}, {"exec_stack_mode=1"}},
      {"demangle default", {}, {"demangle_on=1"}},
      {"COLLECT_NO_DEMANGLE", {}, {"demangle_on=0"}, {}, {{"COLLECT_NO_DEMANGLE", ""}}},
      {"--demangle beats the environment", {"--demangle"}, {"demangle_on=1", "demangle=\n"}, {},
       {{"COLLECT_NO_DEMANGLE", "1"}}},
      {"-M", {"-M"}, {"Map=- given=1"}},
      {"-M -Map", {"-M", "-Map", "out.map"}, {"Map=out.map given=1"}},
      {"sysroot", {"--sysroot=/opt/sr"}, {"library_path=/opt/sr/lib[p][s] /opt/sr/usr/lib[p][s]\n"}},
      {"sysroot with slash", {"--sysroot=/opt/sr/"},
       {"library_path=/opt/sr//lib[p][s] /opt/sr//usr/lib[p][s]\n"}},
      {"-L inside the sysroot", {"--sysroot={dir}", "-L", "{dir}/sub", "-L", "{dir}"},
       {"library_path={dir}/sub[s] {dir} {dir}/lib[p][s]"}, {{"sub/x", ""}}},
      {"-Y", {"-Y", "P,/a::/b:"}, {"library_path=//a[p][s] //b[p][s] /.[p][s]\n"}},
      {"-Y empty", {"-Y", "P,"}, {"library_path=\n"}},
      {"-nostdlib", {"-nostdlib"}, {"library_path=\n"}},
      {"-nostdlib -Y", {"-nostdlib", "-Y", "/x"}, {"library_path=//x[p][s]\n"}},
      {"retain CRLF", {"--retain-symbols-file", "r.txt"}, {"retained=,a,b\n"},
       {{"r.txt", "a\r\n\r\nb"}}},
      {"rosegment-gap", {"--rosegment-gap", "0x1000"}, {"rosegment=1"}},
      {"thread-count fills phases", {"--thread-count", "4", "--thread-count-middle", "2"},
       {"thread_count=4 initial=4 middle=2 final=4"}},
      {"empty unsigned", {"--thread-count="}, {"thread_count=0"}},
      {"hex", {"--thread-count", "0x10"}, {"thread_count=16"}},
      {"octal", {"--thread-count", "010"}, {"thread_count=8"}},
      {"saturated", {"--thread-count", "3000000000"}, {"thread_count=2147483647"}},
      {"signed", {"--stub-group-size", "-5"}, {"stub_group_size=-5"}},
      {"unsigned 64-bit negative", {"-Ttext", "-1"}, {"Ttext=18446744073709551615 given=1"}},
      {"Ttext default", {}, {"Ttext=4294967295 given=0"}},
      {"Ttext-segment alias", {"-Ttext-segment", "0x1000"}, {"Ttext=4096 given=1"}},
      {"percentage", {"--incremental-patch", "25"}, {"incremental_patch=0.25"}},
      {"percentage default", {}, {"incremental_patch=0.1"}},
      {"optional arguments", {"--build-id", "--plt-align", "--sort-common"},
       {"build_id=tree given=1", "plt_align=5 sort_common= demangle=(null)"}},
      {"optional arguments with =", {"--build-id=sha1", "--plt-align=3"},
       {"build_id=sha1 given=1", "plt_align=3"}},
      {"optional argument never from the next word", {"--build-id", "sha1"},
       {"build_id=tree", "input=sha1"}},
      {"name sets", {"--wrap", "x", "--wrap=x", "-u", "y", "--undefined", "y"},
       {"wrap=x undefined=y\n"}},
      {"aliases", {"--no-undefined", "--allow-multiple-definition", "--warn-unresolved-symbols",
                   "--error-unresolved-symbols"},
       {"muldefs=1 defs=1 given_defs=1", "warn_unresolved_symbols=0"}},
      {"-z aliases", {"-z", "now", "-z", "lazy", "-z", "text", "-z", "textoff"},
       {"now=0 text=0"}},
      {"twin", {"-z", "norelro"}, {"relro=0"}},
      {"last discard wins", {"-x", "-X", "--discard-none"}, {"discard_mode=1"}},
      {"-EB", {"-EB"}, {"endianness=1"}},
      {"-Bstatic is positional", {"-Bstatic", "a.o", "-dy", "b.o", "-dn", "c.o"},
       {"input=a.o kind=0 serial=1 as_needed=0 Bdynamic=0",
        "input=b.o kind=0 serial=2 as_needed=0 Bdynamic=1",
        "input=c.o kind=0 serial=3 as_needed=0 Bdynamic=0"}},
      {"-static leaves -Bdynamic", {"-static"}, {"link_static=1 Bdynamic=1"}},
      {"--oformat with one dash is -o", {"-oformat"}, {"output=format\n"}},
      {"-Bgroup", {"-Bgroup"}, {"unresolved_symbols=report-all"}},
      {"-shared allows undefined", {"-shared"}, {"allow_shlib_undefined=1"}},
      {"format", {"-b", "binary", "a", "--format=elf32-littlearm", "b", "-bbogus", "c"},
       {"input=a kind=0 serial=1 as_needed=0 Bdynamic=1 format=1",
        "input=b kind=0 serial=2 as_needed=0 Bdynamic=1 format=0",
        "input=c kind=0 serial=3 as_needed=0 Bdynamic=1 format=0"},
       {}, {},
       "error: format 'bogus' not supported; treating as elf (supported formats: elf, "
       "binary)\n"},
      {"-v in the middle", {"a.o", "-v"}, {"version_printed=1", "input=a.o"}},
      {"orphan handling", {"--orphan-handling=warn"}, {"orphan_mode=2"}},
  };
  // Each case gets its own folder and its own process, so neither files nor option state pass from
  // one to the next. The EXPECT checks let the remaining cases run after a failure.
  for (const Value_case& c : cases) {
    // Adds the case's name to every failure reported until the end of this pass of the loop; the
    // checks below would otherwise give no hint of which table entry they belong to.
    SCOPED_TRACE("case: " + c.name);
    harness::Temp_dir dir;
    // Takes its argument by value, so the table's own strings stay unchanged. The search starts
    // again after each replacement, so a string may hold the mark more than once: with the folder
    // /tmp/t, "{dir}/sub[s] {dir}" becomes "/tmp/t/sub[s] /tmp/t". The 5 is the length of "{dir}".
    auto substitute = [&](std::string s) {
      for (size_t p; (p = s.find("{dir}")) != std::string::npos;) s.replace(p, 5, dir.path());
      return s;
    };
    // The files must exist before the run, since the dump program looks at them: -R is taken as an
    // input for an existing file and as a search path for a folder or a name that does not exist.
    for (const auto& [name, contents] : c.files) {
      // Only the part before the first slash is created as a folder: for "sub/x" the slash is at 3
      // and the folder is "sub". A name with two folders would need more than this.
      size_t slash = name.find('/');
      if (slash != std::string::npos) {
        // A failure here leaves the whole test, not just this case, because ASSERT returns from
        // the test function.
        ASSERT_EQ(system(("mkdir -p " + dir.file(name.substr(0, slash))).c_str()), 0);
      }
      dir.write(name, contents);
    }
    // The path of the dump program comes from the build as a macro and takes the place of the
    // program name; the case's words follow it.
    std::vector<std::string> argv = {VANTOR_OPTIONS_DUMP};
    for (const std::string& a : c.args) argv.push_back(substitute(a));
    harness::Run_options opts;
    // Running inside the folder lets a case name its files without a path, as the
    // --retain-symbols-file case does with "r.txt".
    opts.cwd = dir.path();
    opts.env = c.env;
    // The variable changes the default of demangling, so a value in the environment of whoever
    // runs the tests could upset "demangle_on=1". A case that sets it itself keeps its own value,
    // the empty string included.
    if (opts.env.count("COLLECT_NO_DEMANGLE") == 0) opts.env["COLLECT_NO_DEMANGLE"] = std::nullopt;
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(substitute(line)), std::string::npos)
          << "missing: " << substitute(line) << "\nin:\n" << r.out;
    // With no error text expected, an unexpected warning fails the case even if all output values
    // are right.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

// --help: every record in order, help texts in column 31, the default
// markers where the option's effect is its default.
TEST(Command_line, help) {
  // The test makes no a.o, so success with an empty standard error shows that --help ends the run
  // before the input matters.
  harness::Run_result r = harness::run({"jex.vantor", "--help", "a.o"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  // Keeps only text that ends in a newline, so a last line without one would be lost and the
  // checks on the final two lines would fail.
  for (size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(r.out.substr(start, nl - start));
  // The two heading lines, the two closing lists and at least one option must be there before the
  // code indexes from either end; with fewer than two lines, size() - 2 would wrap around.
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Usage: jex.vantor [options] file...");
  EXPECT_EQ(lines[1], "Options:");
  // The ARM names among those of the other back ends.
  EXPECT_EQ(lines[lines.size() - 2].rfind("jex.vantor: supported targets: ", 0), 0u);
  EXPECT_NE(lines[lines.size() - 2].find(
                " elf32-bigarm elf32-bigarm-nacl elf32-littlearm elf32-littlearm-nacl"),
            std::string::npos);
  EXPECT_EQ(lines.back().rfind("jex.vantor: supported emulations: ", 0), 0u);
  EXPECT_NE(lines.back().find(" armelfb armelfb_nacl armelf armelf_nacl"), std::string::npos);

  // The width of the left column, so index 30 is where a help text starts.
  const std::string indent(30, ' ');
  std::vector<std::string> entries;  // each record's text, a wrapped line joined
  // Starts after the two headings and stops before the two closing lists. The bound is written as
  // a sum because the index is unsigned.
  for (size_t i = 2; i + 2 < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Each record starts with two spaces and a dash. A second continuation line would land here
    // and end the test, as a record may take two lines at most.
    ASSERT_EQ(line.compare(0, 3, "  -"), 0) << line;
    bool wrapped = i + 3 < lines.size() && lines[i + 1].compare(0, 30, indent) == 0;
    if (wrapped) {
      // Only a left part of 30 characters or more stands on its own line.
      EXPECT_GE(line.size(), 30u) << line;
      EXPECT_NE(lines[i + 1][30], ' ') << lines[i + 1];
      entries.push_back(line + "\n" + lines[i + 1]);
      // Steps over the continuation line, which now belongs to the entry just added.
      ++i;
    } else {
      // The size is tested first so that both indexes are in range. At least one space must
      // separate the option from its text, which starts exactly at index 30.
      EXPECT_TRUE(line.size() > 30 && line[29] == ' ' && line[30] != ' ') << line;
      entries.push_back(line);
    }
  }
  // A new or removed option changes this count, and with it the index 277 expected for the last
  // record below.
  EXPECT_EQ(entries.size(), 278u);
  // Looks for a record by its full text and returns its position. A missing one is reported and
  // gives -1, without ending the test, so calls that ignore the result still check that the line
  // exists.
  auto find = [&](const std::string& entry) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == entry) return static_cast<int>(i);
    ADD_FAILURE() << "no --help line: " << entry;
    return -1;
  };
  EXPECT_EQ(find("  --help                      Report usage information"), 0);
  EXPECT_EQ(find("  -v, --version               Report version information"), 1);
  EXPECT_EQ(find("  -V                          Report version and target information"), 2);
  // Only the order of the pair matters here: the negative form must follow directly, wherever the
  // two stand in the list.
  int as_needed = find("  --as-needed                 Use DT_NEEDED only for shared libraries that are used");
  EXPECT_EQ(find("  --no-as-needed              Use DT_NEEDED for all shared libraries (default)"),
            as_needed + 1);
  // A wrapped record is matched in its joined form, with the newline and the 30 spaces of the
  // second line.
  find("  -b [elf,binary], --format [elf,binary]\n" + indent + "Set input format");
  find("  -z common-page-size=SIZE    Set common page size to SIZE");
  find("  -R DIR                      Add DIR to runtime search path");
  find("  --build-id [=STYLE]         Generate build ID note");
  find("  --no-warn-constructors      Ignored");
  find("  --error-unresolved-symbols  Report unresolved symbols as errors (default)");
  find("  -dy                         alias for -Bdynamic (default)");
  find("  -z lazy                     Mark object for lazy runtime binding (default)");
  find("  -z textoff                  Permit relocations in read-only segments (default)");
  find("  -no-pipeline-knowledge      (ARM only) Ignore for backward compatibility (default)");
  find("  -fuse-jex                   Ignored for HALC linker option compatibility");
  // The left part is exactly 30 characters long, the shortest that pushes its text to the next
  // line.
  find("  --target2 [rel, abs, got-rel\n" + indent + "(ARM only) Set R_ARM_TARGET2 relocation type");
  find("  -(, --start-group           Start a library search group");
  // A short left part keeps its text on the same line even when that text is long; only the width
  // of the left part causes a wrap.
  find("  --incremental               Do an incremental link if possible; otherwise, do a full "
       "link and prepare output for incremental linking");
  find("  -r, -relocatable            Generate relocatable output");
  // The last of the 278 records, counted from 0.
  EXPECT_EQ(find("  -z nokeep-text-section-prefix\n" + indent + "Merge all .text.* prefix sections. (default)"),
            277);
}

}  // namespace
