// zindle: names from the command line and from standard input, the rules
// around each call of the demangler, styles and their alphabets.
#include <gtest/gtest.h>

#include "harness/harness.h"

using namespace harness;

namespace {

TEST(Zindle, NamesAndFilter) {
  std::string long_name(40000, 'a');
  std::vector<Program_case> cases = {
      {.name = "arguments", .args = {"_Z3addii", "not_mangled", "_ZN2ns1S3getEv"},
       .out = exact("add(int, int)\nnot_mangled\nns::S::get()\n")},
      {.name = "no params", .args = {"-p", "_Z3addii"}, .out = exact("add\n")},
      {.name = "types", .args = {"-t", "i", "PKc"}, .out = exact("int\nchar const*\n")},
      {.name = "no types", .args = {"i"}, .out = exact("i\n")},
      {.name = "verbose by default", .args = {"_Z1fSs"},
       .out = exact("f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)\n")},
      {.name = "no verbose", .args = {"-i", "_Z1fSs"}, .out = exact("f(std::string)\n")},
      {.name = "dot kept", .args = {"._Z1fv", "$_Z1fv", ".nope", "$nope"},
       .out = exact(".f()\nf()\n.nope\n$nope\n")},
      {.name = "extra underscore echoed", .args = {"__Z1fv"}, .out = exact("__Z1fv\n")},
      {.name = "strip underscore", .args = {"-_", "__Z1fv"}, .out = exact("f()\n")},
      {.name = "strip then keep", .args = {"-_", "-n", "__Z1fv"}, .out = exact("__Z1fv\n")},
      {.name = "filter keeps the text around names",
       .out = exact("\tbl\tadd(int, int)+0x10 <f()>\nplain text, 42 words.\n"),
       .stdin_text = "\tbl\t_Z3addii+0x10 <_Z1fv>\nplain text, 42 words.\n"},
      {.name = "filter without final newline", .out = exact("f()"), .stdin_text = "_Z1fv"},
      {.name = "hp alphabet", .args = {"-s", "hp"}, .out = exact("_Z1fv<1> x\n"), .stdin_text = "_Z1fv<1> x\n"},
      {.name = "auto alphabet", .args = {"-s", "auto"}, .out = exact("f()<1>\n"), .stdin_text = "_Z1fv<1>\n"},
      {.name = "long name in pieces", .out = exact(long_name + "\n"), .stdin_text = long_name + "\n"},
      {.name = "style none on stdin", .args = {"-s", "none"}, .status = 1, .out = exact(""),
       .err = exact("zindle: Internal error: no symbol alphabet for current style\n"), .stdin_text = "x\n"},
      {.name = "style none on arguments", .args = {"-s", "none", "x"}, .out = exact("x\n")},
      {.name = "unknown style", .args = {"--format=bogus", "x"}, .status = 1,
       .err = exact("zindle: unknown demangling style `bogus'\n")},
      {.name = "help", .args = {"--help"},
       .out = contains("Usage: zindle [options] [mangled names]\n"
                       "Options are:\n  [-_|--strip-underscore]     Ignore first leading underscore\n"),
       .err = exact("")},
      {.name = "help lists the styles", .args = {"-h"},
       .out = contains("  [-s|--format {none,auto,ovek,lucid,arm,hp,edg,ovek-v3,java,adrix,dlang,rust}]\n"
                       "  [@<file>]")},
      {.name = "unknown option", .args = {"-x"}, .status = 1, .out = exact(""),
       .err = contains("Usage: zindle [options] [mangled names]\n")},
      {.name = "version", .args = {"--version"}, .out = contains("Ovek zindle (Ovek Morvane)")},
      {.name = "response file", .args = {"@{dir}/args"}, .out = exact("add\n"),
       .files = {{"args", "-p _Z3addii"}}},
  };
  check_program_cases("zindle", cases);
}

}  // namespace
