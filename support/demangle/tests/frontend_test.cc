// The front end and its styles, and the D, Rust and Ada schemes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"
#include "harness/harness.h"

namespace {

// Checks the style table and the front end under several styles, then the Ada, D and Rust decoders
// directly, and last the demangle_args command. Results that the caller owns mostly go through
// take, which renders them with show and frees them. show puts quotes around text and leaves null
// bare, so a null result cannot be mistaken for a string. Tests that change the global style hold
// a Style_guard.
std::string show(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

std::string take(char* s) {
  std::string r = show(s);
  free(s);
  return r;
}

// Restores the global style at scope exit, even on an early return, so a test's changes do not
// reach later tests in the process.
struct Style_guard {
  int32_t saved = current_demangling_style;
  ~Style_guard() { current_demangling_style = saved; }
};

TEST(FrontEnd, StyleTable) {
  Style_guard g;
  // The name none gives -1, while an unknown name gives 0; lookup is case-sensitive, so Ovek is
  // unknown.
  EXPECT_EQ(cplus_demangle_name_to_style("none"), -1);
  EXPECT_EQ(cplus_demangle_name_to_style("rust"), 0x20000);
  EXPECT_EQ(cplus_demangle_name_to_style("java"), 4);
  EXPECT_EQ(cplus_demangle_name_to_style("ovek-v3"), 0x4000);
  EXPECT_EQ(cplus_demangle_name_to_style("Ovek"), 0);
  int rows = 0;
  for (const dem_style_entry* e = ulvane_demanglers; e->name; ++e) ++rows;
  EXPECT_EQ(rows, 12);
  // An accepted style is returned; 0 and 0x12345 are refused with 0, and the refusal leaves dlang
  // in place.
  EXPECT_EQ(cplus_demangle_set_style(dem_style_dlang), dem_style_dlang);
  EXPECT_EQ(cplus_demangle_set_style(0), 0);
  EXPECT_EQ(current_demangling_style, dem_style_dlang);
  EXPECT_EQ(cplus_demangle_set_style(0x12345), 0);
  EXPECT_EQ(cplus_demangle_set_style(-1), -1);
}

// The same mangled name is run under different styles to show which scheme takes it. The write_fmt
// name loses its hash under auto and rust but keeps it under ovek_v3, and foo::bar, having no
// hash, is null under rust. Style none hands the text back unchanged.
TEST(FrontEnd, SchemesByStyle) {
  Style_guard g;
  const int PA = dem_opt_params | dem_opt_ansi;
  struct Row {
    int32_t style;
    const char* mangled;
    int options;
    const char* expected;
  } rows[] = {
      {dem_style_none, "_ZN3foo3barEv", PA, "_ZN3foo3barEv"},
      {dem_style_none, "plain", PA, "plain"},
      {dem_style_auto, "_ZN3foo3barEv", PA, "foo::bar()"},
      {dem_style_auto, "bar__3foo", PA, "foo::bar(void)"},  // falls to the older schemes
      {dem_style_auto, "_ZN3std2io5WriteE", PA, "std::io::Write"},
      {dem_style_auto, "_ZN4core3fmt5Write9write_fmt17h0123456789abcdeeE", PA,
       "core::fmt::Write::write_fmt"},
      {dem_style_rust, "_ZN3foo3barEv", PA, nullptr},
      {dem_style_rust, "_ZN4core3fmt5Write9write_fmt17h0123456789abcdeeE", PA,
       "core::fmt::Write::write_fmt"},
      {dem_style_ovek_v3, "_ZN4core3fmt5Write9write_fmt17h0123456789abcdeeE", PA,
       "core::fmt::Write::write_fmt::h0123456789abcdee"},
      {dem_style_ovek_v3, "bar__3foo", PA, nullptr},
      {dem_style_java, "_ZN4java4lang6Object8toStringEJPNS0_6StringEv", PA,
       "java.lang.Object.toString()java.lang.String"},
      {dem_style_adrix, "pkg__proc", PA, "pkg.proc"},
      {dem_style_adrix, "Foo", PA, "<Foo>"},
      {dem_style_dlang, "_D3foo3barFiZv", PA, "foo.bar(int)"},
      {dem_style_dlang, "bar__3foo", PA, "foo::bar"},
      // Options holding a style bit are not merged with the current style.
      {dem_style_auto, "_D3foo3barFiZv", PA | dem_style_dlang, "foo.bar(int)"},
      {dem_style_auto, "_ZN3foo3barEv", PA | dem_style_dlang, nullptr},
      {dem_style_auto, "_D3foo3barFiZv", PA, nullptr},
  };
  for (const Row& r : rows) {
    current_demangling_style = r.style;
    EXPECT_EQ(take(cplus_demangle(r.mangled, r.options)), show(r.expected))
        << r.mangled << " style " << r.style;
  }
}

// Text the decoder cannot read comes back in angle brackets, not as null: Foo gives <Foo>. Text
// already in brackets is not wrapped again. Overload numbers and suffixes such as __2, .12 and TKB
// disappear.
TEST(FrontEnd, Ada) {
  const char* rows[][2] = {
      {"_ada_main", "main"},
      {"pkg__proc", "pkg.proc"},
      {"pkg__Oadd", "pkg.\"+\""},
      {"pkg__t___elabb", "pkg.t'Elab_Body"},
      {"pkg__t___assign", "pkg.t.\":=\""},
      {"pkg__objTKB", "pkg.obj"},
      {"pkg__tTK__x", "pkg.t.x"},
      {"Foo", "<Foo>"},
      {"<x>", "<x>"},
      {"pkg__proc__2", "pkg.proc"},
      {"pkg__proc.12", "pkg.proc"},
      {"pkg__proc__2_1Xnb", "pkg.proc"},
      {"pkg__tSR", "pkg.t'Read"},
      {"pkg__tSR__x", "pkg.t'Read.x"},
      {"pkg__tXnbSW", "pkg.t'Write"},
      {"pkg__tSO_", "<pkg__tSO_>"},
      {"pkg__tSQ", "<pkg__tSQ>"},
      {"pkg__tDF", "pkg.t.Finalize"},
      {"pkg__t_B12s", "pkg.t"},
      {"pkg__tE", "<pkg__tE>"},
      {"pkg_", "<pkg_>"},
  };
  for (auto& r : rows) EXPECT_EQ(take(ada_name_demangle(r[0])), show(r[1])) << r[0];
}

// Stream attributes and operators lengthen the text the most; the decoder
// must size its buffer for that (run under the address sanitizer in the
// fuzz build as well).
TEST(FrontEnd, AdaLongestResults) {
  // Three characters become eight here, so a buffer sized by the input length alone would be too
  // small.
  EXPECT_EQ(take(ada_name_demangle("aSO")), show("a'Output"));
  EXPECT_EQ(take(ada_name_demangle("p__Oor__OorSO")), show("p.\"or\".\"or\"'Output"));
  EXPECT_EQ(take(ada_name_demangle("p__OandDA")), show("p.\"and\".Adjust"));
  std::string m = "p__", want = "p.";
  // Each round adds 11 characters of input and 15 of output; the whole goes from 556 to 759.
  for (int i = 0; i < 50; ++i) {
    m += "Oxor__aSO__";
    want += "\"xor\".a'Output.";
  }
  m += "aSW";
  want += "a'Write";
  EXPECT_EQ(take(ada_name_demangle(m.c_str())), show(want.c_str()));
}

// Component lengths must match: __T3barTiZ has 10 characters, so the row that says 11 is null, as
// are lengths that run past the end. Template values print by type: 97 as a char gives 'a', and
// the hex pairs 616263 give "abc".
TEST(FrontEnd, Dlang) {
  const char* rows[][2] = {
      {"_Dmain", "D main"},
      {"_D", nullptr},
      {"_D1a", nullptr},
      {"_D3foo3barFiZv", "foo.bar(int)"},
      {"_D3foo3barFNaNbiZv", "foo.bar(int)"},
      {"_D3foo3varZ", "foo.var"},
      {"_D3foo3vari", "foo.var"},
      {"_D3foo6__ctorMFZC3foo", "foo.this()"},
      {"_D3foo7__ClassZ", "ClassInfo for foo"},
      {"_D3foo6__initZ", "initializer for foo"},
      {"_D3foo6__vtblZ", "vtable for foo"},
      {"_D3foo12__ModuleInfoZ", "ModuleInfo for foo"},
      {"_D3foo10__T3barTiZ1xi", "foo.bar!(int).x"},
      {"_D3foo11__T3barTiZ1xi", nullptr},
      {"_D3foo13__T3barVai97Z1xi", "foo.bar!('a').x"},
      {"_D3foo13__T3barVai10Z1xi", "foo.bar!('\\x0a').x"},
      {"_D3foo13__T3barVwi65Z1xi", "foo.bar!('\\U00000041').x"},
      {"_D3foo12__T3barVbi1Z1xi", "foo.bar!(true).x"},
      {"_D3foo12__T3barVki5Z1xi", "foo.bar!(5u).x"},
      {"_D3foo14__T3barVeeNANZ1xi", "foo.bar!(NaN).x"},
      {"_D3foo15__T3barVeeN8P3Z1xi", "foo.bar!(-0x8.p3).x"},
      {"_D3foo21__T3barVAyaa3_616263Z1xi", "foo.bar!(\"abc\").x"},
      {"_D3foo3bazFAyaPxiKdXv", "foo.baz(immutable(char)[], const(int)*, ref double...)"},
      {"_D3foo3bazFPFiZvDFNbZiZv", "foo.baz(void(int) function, int() nothrow delegate)"},
      {"_D3foo3bazFHiAaZv", "foo.baz(char[][int])"},
      {"_D3foo3bazFG4iB2ilZv", "foo.baz(int[4], Tuple!(int, long))"},
      {"_D3foo3bazFiYv", "foo.baz(int, ...)"},
      {"_D3foo3bazFYv", "foo.baz(...)"},
      {"_D3foo3bazFS3foo1SZv", "foo.baz(foo.S)"},
      {"_D3foo5inner3bazFZ3vari", "foo.inner.baz().var"},
      {"_D3foo3bazFQiZv", nullptr},
      {"_D3foo99999999999999bar", nullptr},
      {"_D3foo3", nullptr},
  };
  for (auto& r : rows) EXPECT_EQ(take(d_name_demangle(r[0])), show(r[1])) << r[0];
  // A hundred thousand nested pointer types must be refused with null; a parser recursing once per
  // level without a limit could run out of stack.
  std::string deep = "_D3foo3bazF";
  for (int i = 0; i < 100000; ++i) deep += "P";
  deep += "iZv";
  EXPECT_EQ(d_name_demangle(deep.c_str()), nullptr);
}

// The hashes sit at the edges of the accepted range: the one ending in 1234 has 5 distinct digits
// and the one ending in abcdee has 15, while 4 and 16 are refused. Uppercase digits are refused
// too.
TEST(FrontEnd, Rust) {
  struct Row {
    const char* text;
    int is_rust;
    const char* unescaped;
  } rows[] = {
      {"::h0123456789abcdee", 0, nullptr},
      {"a::h0123456789abcdee", 1, "a"},
      {"a::b::h0000000000000123", 0, nullptr},
      {"a::b::h0123456789abcdef", 0, nullptr},
      {"a::b::h0000000000001234", 1, "a::b"},
      {"a::b::h0123456789ABCDEE", 0, nullptr},
      {"_$LT$T$u20$U$GT$::f::h0000000000001234", 1, "<T U>::f"},
      {"a..b::h0000000000001234", 1, "a::b"},
      {"a.b::h0000000000001234", 1, "a-b"},
      {"a...b::h0000000000001234", 0, nullptr},
      {"a$u21$b::h0000000000001234", 0, nullptr},
      {"a b::h0000000000001234", 0, nullptr},
      {"x::_$RF$y::h0000000000001234", 1, "x::&y"},
      {"a_b$C$c::h0000000000001234", 1, "a_b,c"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(rust_symbol_check(r.text), r.is_rust) << r.text;
    if (r.is_rust) {
      std::string s = r.text;
      rust_symbol_unescape(s.data());
      // Unescaping moves the NUL but not the string's size, so c_str() is used to cut the text
      // there.
      EXPECT_EQ(std::string(s.c_str()), r.unescaped);
    }
  }
  EXPECT_EQ(rust_symbol_check(nullptr), 0);
  // Goes through both stages: the Itanium demangler removes the length prefixes, then $u2b$
  // becomes a plus sign, $u27$ a quote, and foo..Bar becomes foo::Bar.
  EXPECT_EQ(take(rust_itanium_demangle(
                "_ZN59_$LT$Test$u20$$u2b$$u20$$u27$static$u20$as$u20$foo..Bar$GT$3bar17h0000000000001234E",
                dem_opt_params)),
            show("<Test + 'static as foo::Bar>::bar"));
  // A valid Itanium name without a hash still gives null.
  EXPECT_EQ(rust_itanium_demangle("_ZN3foo3barEv", dem_opt_params), nullptr);
}

// The test command, as other programs' tests use it.
TEST(FrontEnd, Command) {
  std::string cmd = DEMANGLE_ARGS;
  harness::Program_case names, style;
  names.name = "two names";
  names.args = {"_ZN1A1fEv", "nothing"};
  names.out = harness::exact("A::f()\nnothing\n");
  style.name = "style";
  style.args = {"-s", "dlang", "_D3foo3barFiZv"};
  style.out = harness::exact("foo.bar(int)\n");
  harness::check_program_cases(cmd, {names, style});
  // An unknown style ends the command before it reaches x, with status 1 and the message on
  // stderr.
  harness::Run_result r = harness::run({cmd, "-s", "bogus", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "demangle_args: unknown demangling style `bogus'\n");
}

}  // namespace
