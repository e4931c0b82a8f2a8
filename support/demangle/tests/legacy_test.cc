// The legacy C++ schemes, through the front end with one style at a time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demangle/demangle.h"

namespace {

// Runs tables of old-scheme names through the demangler and compares the text, null meaning that
// the name is refused. Each row carries its own style bit, which is merged into the options, since
// the same characters can read differently from style to style. The check helper gives every row a
// new zeroed state and releases it before looking at the result. The remaining tests send very
// deep input through the front end and take operator names both ways, from text to code and back.
std::string show(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

// A row whose expected text equals its mangled text is not a refusal: the demangler hands such a
// name back unchanged.
struct Row {
  int32_t style;
  int options;
  const char* mangled;
  const char* expected;
};

constexpr int P = dem_opt_params;
// The ANSI bit brings out qualifiers inside types: f__FPCc prints char const * with it and char *
// without.
constexpr int PA = dem_opt_params | dem_opt_ansi;
constexpr int32_t OV = dem_style_ovek;

void check(const Row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Row& r = rows[i];
    // A new state per row keeps types remembered from one name out of the back references of the
    // next.
    legacy_demangle_state st{};
    st.options = r.options | r.style;
    char* got = legacy_cplus_demangle(&st, r.mangled);
    // The result has to outlive the state, as it is compared and freed after the release.
    legacy_state_release(&st);
    EXPECT_EQ(show(got), show(r.expected)) << r.mangled << " style " << r.style;
    free(got);
  }
}

TEST(Legacy, NamesAndSpecialForms) {
  // The style decides how bar__3foo ends: with (void) in the OV row, and with no list at all under
  // arm, where the parameters follow an F. The digits before names are lengths, so Q23foo3baz
  // reads as two parts, foo and baz; edg writes that count as Q2_. The 8 in the thunk name prints
  // as a negative delta, -8. K0 refers back to a class already named, here A.
  const Row rows[] = {
      {OV, P, "bar__3foo", "foo::bar(void)"},
      {OV, P, "bar__3fooi", "foo::bar(int)"},
      {OV, P, "__3foo", "foo::foo(void)"},
      {OV, P, "_$_3foo", "foo::~foo(void)"},
      {OV, P, "__ls__3fooR3foo", "foo::operator<<(foo &)"},
      {OV, P, "__apl__3fooi", "foo::operator+=(int)"},
      {OV, P, "_vt$3foo", "foo virtual table"},
      {OV, P, "_vt$3foo$3bar", "foo::bar virtual table"},
      {OV, P, "_3foo$bar", "foo::bar"},
      {OV, P, "_GLOBAL_$I$foo", "global constructors keyed to foo"},
      {OV, P, "_GLOBAL_$D$bar__3foo", "global destructors keyed to foo::bar(void)"},
      {OV, P, "__thunk_8_bar__3foo", "virtual function thunk (delta:-8) for foo::bar(void)"},
      {OV, P, "__tf3foo", "foo type_info function"},
      {OV, P, "__ti3foo", "foo type_info node"},
      {OV, P, "_imp__bar__3foo", "import stub for foo::bar(void)"},
      {OV, P, "nothing", nullptr},
      {OV, P, "", nullptr},
      {OV, P, "bar__Q23foo3baz", "foo::baz::bar(void)"},
      {OV, P, "bar__C3foo", "foo::bar(void) const"},
      {OV, P, "bar__S3foo", "foo::bar(void) static"},
      {OV, 0, "bar__3fooi", "foo::bar"},
      {OV, P, "op$assign_pl__3fooi", "foo::operator+=(int)"},
      {OV, P, "__op3bar__3foo", "foo::operator bar(void)"},
      {OV, P, "type$i__3foo", "foo::operator int(void)"},
      {OV, P, "get__t3foo1Zi", "foo<int>::get(void)"},
      {OV, P, "__t3foo1Zi", "foo<int>::foo(void)"},
      {OV, P, "f__Q2t3foo1Zi3bar", "foo<int>::bar::f(void)"},
      {OV, P, "a__b__3foo", "foo::a__b(void)"},  // the first "__" that works
      {OV, P, "f__1AK0", "A::f(A)"},
      {dem_style_arm, P, "__vtbl__3foo__3bar", "bar::foo virtual table"},
      {dem_style_arm, P, "__ct__3fooFi", "foo::foo(int)"},
      {dem_style_arm, P, "__dt__3fooFv", "foo::~foo(void)"},
      {dem_style_arm, P, "f__3fooFiT1", "foo::f(int, int)"},
      {dem_style_arm, P, "foo__pt__2_i", "foo<int>"},
      {dem_style_arm, P, "foo__pt__4_Zi", "foo__pt__4_Zi"},
      {dem_style_arm, P, "__sti__main", "global constructors keyed to main"},
      {dem_style_arm, P, "bar__3foo", "foo::bar"},
      {dem_style_lucid, P, "__1x", "x"},
      {dem_style_hp, P, "f__3fooFi_2", "foo::f(int)"},
      {dem_style_hp, P, "f__XTiSP5_Fv", "f<int,5>(void)"},
      {dem_style_edg, P, "f__Q2_3foo3barFv", "foo::bar::f(void)"},
  };
  check(rows, sizeof rows / sizeof rows[0]);
}

TEST(Legacy, TypesTemplatesAndParameters) {
  const Row rows[] = {
      {OV, PA, "f__FPCc", "f(char const *)"},
      {OV, P, "f__FPCc", "f(char *)"},
      {OV, P, "f__FRA10_i", "f(int (&)[10])"},
      {OV, P, "f__FPFi_v", "f(void (*)(int))"},
      {OV, P, "f__FiT0", "f(int, int)"},
      {OV, P, "f__FiN20", "f(int, int, int)"},
      {OV, P, "f__FiT1", nullptr},
      {OV, P, "f__Ft3foo1Zi", "f(foo<int>)"},
      {OV, P, "f__Ft3foo1i10", "f(foo<10>)"},
      {OV, P, "f__Ft3foo1im3", "f(foo<-3>)"},
      {OV, P, "f__Ft3foo1b1", "f(foo<true>)"},
      {OV, P, "f__Ft3foo1c97", "f(foo<'a'>)"},
      {OV, P, "f__Ft3foo1d1.5e3", "f(foo<1.5e3>)"},
      {OV, P, "f__Ft3foo1Pi0", "f(foo<0>)"},
      {OV, P, "f__Ft3foo2ZiZt3bar1Zc", "f(foo<int, bar<char> >)"},
      {OV, P, "f__FUl", "f(unsigned long)"},
      {OV, P, "f__FI40", "f(int64_t)"},
      {OV, P, "f__FI_20_", "f(int32_t)"},
      {OV, P, "f__FScUsJd", "f(signed char, unsigned short, __complex double)"},
      {OV, P, "f__Fie", "f(int,...)"},
      {OV, P, "f__Fe", "f(...)"},
      {OV, P, "f__F", "f(void)"},
      {OV, P, "f__FPM3fooFi_v", "f(void (foo::*)(int))"},
      {OV, PA, "f__FPM3fooCFi_v", "f(void (foo::*)(int) const)"},
      {OV, P, "f__FQ23foo3bar", "f(foo::bar)"},
      {OV, P, "f__Fn3i", nullptr},
      {OV, P, "f__Fin3", "f(int, int, int, int)"},
      {OV, P, "f__Fiw", "f(int, wchar_t)"},
      {OV, P, "f__FPv", "f(void *)"},
      {OV, P, "f__FPPc", "f(char **)"},
      {OV, P, "f__FOi", "f(int &&)"},
      {OV, P, "f__FX01", "f(T0)"},
      {OV, P, "f__H1Zi_X01_v", "void f<int>(int)"},
      {OV, P, "f__FPFPFi_v_v", "f(void (*)(void (*)(int)))"},
      {OV, P, "f__Ft3foo1Ai", nullptr},
      {OV, P, "f__Ft3foo1Ui", nullptr},
      {OV, P, "f__FB0", nullptr},
      {OV, P, "f__F1A1B", "f(A, B)"},
      {OV, P, "f__F3Foo3Bar", "f(Foo, Bar)"},
      {dem_style_arm, P, "f__FX3fooLi", nullptr},
      {dem_style_arm, P, "f__F12foo__pt__2_i", "f(foo<int>)"},
      {dem_style_arm, P, "f__F15foo__pt__5_XiL1", "f(foo<(int)1>)"},
      {dem_style_edg, P, "f__F12foo__tm__2_i", "f(foo<int>)"},
      // A zero argument count once put the arguments past the name's end.
      {dem_style_arm, P, "f__F10foo__pt__0_i", nullptr},
  };
  check(rows, sizeof rows / sizeof rows[0]);
}

// Back references reach only types already read, and hostile nesting fails
// instead of exhausting the stack.
TEST(Legacy, BackReferencesAndNesting) {
  // In PFT0_v the reference asks for parameter 0 while that parameter is still being read, so it
  // fails. With an i in front, T0 finds the int and T1 the finished function pointer.
  const Row rows[] = {
      {OV, P, "f__FPFT0_v", nullptr},
      {OV, P, "f__FiPFT0_vT1", "f(int, void (*)(int), void (*)(int))"},
      // Counts far beyond what the text can hold fail at once.
      {OV, P, "f__Q_5166145_", nullptr},
      {OV, P, "f__H1111111110_", nullptr},
      {OV, 0, "f__Fin999999999_", nullptr},
      {OV, P, "f__FiN999999990", nullptr},
  };
  check(rows, sizeof rows / sizeof rows[0]);
  std::string deep = "f__F";
  // Every PF opens a pointer to a function whose first parameter is another such pointer, and none
  // is closed.
  for (int i = 0; i < 100000; ++i) deep += "PF";
  EXPECT_EQ(cplus_demangle(deep.c_str(), P | OV), nullptr);
  std::string thunks;
  // Here the nesting comes from prefixes: what follows each one is itself a complete name, so the
  // bound has to cover whole names as well as types.
  for (int i = 0; i < 20000; ++i) thunks += "__thunk_1_";
  thunks += "bar__3foo";
  EXPECT_EQ(cplus_demangle(thunks.c_str(), P | OV), nullptr);
}

TEST(Legacy, OperatorNames) {
  char out[64];
  // The result is 1 when the name was recognised and written to out, and 0 otherwise.
  EXPECT_EQ(legacy_operator_name_demangle("__ls", out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "operator<<");
  EXPECT_EQ(legacy_operator_name_demangle("__apl", out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "operator+=");
  EXPECT_EQ(legacy_operator_name_demangle("op$assign_plus", out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "operator+=");
  // After __op comes a type code, not an operator code, so i yields the conversion to int.
  EXPECT_EQ(legacy_operator_name_demangle("__opi", out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "operator int");
  EXPECT_EQ(legacy_operator_name_demangle("bar", out, sizeof out, 0), 0);
  // One operator has two codes and the options choose: pl with the ANSI bit, plus without it.
  EXPECT_STREQ(legacy_operator_code_for("+", dem_opt_ansi), "pl");
  EXPECT_STREQ(legacy_operator_code_for("+", 0), "plus");
  EXPECT_EQ(legacy_operator_code_for("@", 0), nullptr);
}

// The code an operator text mangles to must demangle back to the same
// operator: the long names without the ANSI bit ("op$" and the code), the
// short codes with it ("__" and the code).
TEST(Legacy, OperatorTextsMangleAndDemangleBack) {
  struct Row {
    const char* text;
    int options;
    const char* code;  // null: no operator of that text and flag
  } rows[] = {
      {"+", 0, "plus"},          {"+", dem_opt_ansi, "pl"},    {"*", 0, "mult"},
      {"()", 0, "call"},         {"[]", 0, "array"},          {"<<", 0, "alshift"},
      {"->", 0, "component"},    {"->", dem_opt_ansi, "pt"},  {" new", 0, "new"},
      {"+=", dem_opt_ansi, "apl"}, {"=", dem_opt_ansi, "as"}, {"||", dem_opt_ansi, "oo"},
      {"=", 0, nullptr},         {"+=", 0, nullptr},          {"@", dem_opt_ansi, nullptr},
      {"", dem_opt_ansi, nullptr}, {"+ ", 0, nullptr},
  };
  // Texts are matched whole: a trailing space or an empty string finds nothing. The text of new
  // starts with a space because it is appended straight to the word operator below. In these rows
  // = and += have a code only with the ANSI bit.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\" options " + std::to_string(r.options));
    const char* code = cplus_mangle_opname(r.text, r.options);
    if (!r.code) {
      EXPECT_EQ(code, nullptr);
      continue;
    }
    // A null here ends the test, since the string built below cannot take null.
    ASSERT_NE(code, nullptr);
    EXPECT_STREQ(code, r.code);
    // For += with the ANSI bit this builds __apl, which demangles to operator+=; for + without it,
    // op$plus gives operator+.
    std::string mangled = std::string(r.options & dem_opt_ansi ? "__" : "op$") + code;
    char out[64];
    ASSERT_EQ(legacy_operator_name_demangle(mangled.c_str(), out, sizeof out, 0), 1) << mangled;
    EXPECT_EQ(std::string(out), std::string("operator") + r.text);
  }
  EXPECT_EQ(cplus_mangle_opname(nullptr, 0), nullptr);
}

}  // namespace
