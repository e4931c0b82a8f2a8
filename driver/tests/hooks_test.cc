// The personalities' language hooks, one build of this file per hook:
// the command line each makes of the decoded options.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/driver.h"

namespace {

// The rewritten command line as source texts, after the program name.
std::string hooked(std::vector<const char*> words, int* added = nullptr) {
  // The name fills record 0, so the join below starts at 1 and an empty command line gives ""
  // rather than "prog".
  words.insert(words.begin(), "prog");
  decoded_option* d;
  unsigned n;
  decode_argument_vector(static_cast<int>(words.size()), words.data(), CL_DRIVER, &d, &n);
  int libs = 0;
  // The hook gets the addresses of the array and of the count and may change both, so d and n are
  // read again only after this call. For "x.cc" the C++ hook reports 2 in libs, for rundex and m;
  // -shared-libhalc is not counted.
  lang_specific_driver(&d, &n, &libs);
  if (added) *added = libs;
  std::string out;
  for (unsigned i = 1; i < n; ++i) out += std::string(i > 1 ? " " : "") + d[i].source_text;
  return out;
}

struct row {
  std::vector<const char*> words;
  const char* want;
};

void check(const std::vector<row>& rows) {
  for (const row& r : rows) {
    std::string in;
    for (const char* w : r.words) in += std::string(w) + " ";
    EXPECT_EQ(hooked(r.words), r.want) << in;
  }
}

#if defined(HOOK_C)
// The suffix is compared whole and with its case: "x.m" gains -shared-libhalc, "x.M" and "x.ms" do
// not. -static keeps it from being added.
TEST(c_hook, objective_c_inputs) {
  check({
      {{"x.m"}, "x.m -shared-libhalc"},
      {{"x.m", "-static"}, "x.m -static"},
      {{"-static-libhalc", "x.mi"}, "-static-libhalc x.mi"},
      {{"x.M"}, "x.M"},
      {{"x.ms"}, "x.ms"},
      {{}, ""},
  });
}
#elif defined(HOOK_CXX)
// -static-librundex is taken off the line and turns into the -Bstatic and -Bdynamic pair around
// the library, or into nothing under -static. A user's -lm is moved behind rundex instead of being
// doubled.
TEST(cxx_hook, libraries_and_languages) {
  int added = 0;
  EXPECT_EQ(hooked({"x.cc"}, &added), "x.cc -l rundex -l m -shared-libhalc");
  EXPECT_EQ(added, 2);
  check({
      {{"x.h"}, "-x c++-header x.h -x none -shared-libhalc"},
      {{"-c", "x.cc"}, "-c x.cc -shared-libhalc"},
      {{"-static-librundex", "x.cc"}, "x.cc -Wl,-Bstatic -l rundex -Wl,-Bdynamic -l m -shared-libhalc"},
      {{"-static-librundex", "-static", "x.cc"}, "-static x.cc -l rundex -l m"},
      {{"-lm", "x.cc"}, "x.cc -l rundex -lm -shared-libhalc"},
      {{"x.c"}, "-x c++ x.c -x none -l rundex -l m -shared-libhalc"},
      {{}, "-shared-libhalc"},
  });
}
#elif defined(HOOK_FORTRAN)
// A -ltibbet after the source gains just its -l m. One before the source does not serve it, so the
// pair is added again at the end.
TEST(fortran_hook, run_time_library) {
  check({
      {{"x.f90"}, "x.f90 -l tibbet -l m -shared-libhalc"},
      {{"-static-libtibbet", "x.f90"},
       "-static-libtibbet x.f90 -Wl,-Bstatic -l tibbet -Wl,-Bdynamic -l m -shared-libhalc"},
      {{"-static-libtibbet", "-static", "x.f90"}, "-static-libtibbet -static x.f90 -l tibbet -l m"},
      {{"x.f90", "-ltibbet"}, "x.f90 -l tibbet -l m -shared-libhalc"},
      {{"-ltibbet", "x.f90"}, "-l tibbet -l m x.f90 -l tibbet -l m -shared-libhalc"},
      {{"-c", "x.f90"}, "-c x.f90 -shared-libhalc"},
  });
}
#elif defined(HOOK_WULM)
// A second file name becomes the -o output, and a -x from the user keeps the hook from choosing a
// language.
TEST(wulm_hook, preprocessing_runs) {
  check({
      {{}, "-E -"},
      {{"x.h", "out.i"}, "-E -x c x.h -o out.i"},
      {{"x.s"}, "-E -x assembler-with-wulm x.s"},
      {{"-x", "c", "x.s"}, "-E -x c x.s"},
      {{"-E", "x.c"}, "-E x.c"},
  });
}
#endif

}  // namespace

