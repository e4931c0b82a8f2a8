// The spec language through a user specs file: a compiler row for ".t"
// whose spec exercises the directives, run with -### so that the expanded
// command line can be read back.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// The expanded "tprog" line with temporary names numbered by first use.
std::string tprog_line(const std::string& err) {
  // Returns an empty string when no such command was printed, which matches none of the rows.
  size_t at = err.find(" tprog ");
  if (at == std::string::npos) return "";
  std::string line = err.substr(at, err.find('\n', at) - at);
  // Only the path up to the six random characters matches, so "/tmp/ccAb12Cd.s" becomes "TMP1.s"
  // and the suffix still shows.
  std::regex tmp("/[^ \"]*/cc[A-Za-z0-9]{6}");
  std::map<std::string, int> seen;
  std::string out;
  std::sregex_iterator it(line.begin(), line.end(), tmp), end;
  size_t last = 0;
  for (; it != end; ++it) {
    out += line.substr(last, static_cast<size_t>(it->position()) - last);
    // A path seen before keeps its first number, which is how the rows tell a reused temporary
    // name from a new one.
    auto [p, fresh] = seen.emplace(it->str(), static_cast<int>(seen.size()) + 1);
    out += "TMP" + std::to_string(p->second);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + line.substr(last);
}

TEST(spec_language, directives) {
  const std::string specs =
      "*tspec:\n"
      "tprog %{!S:notS} %{S:isS} %{fno-foo:nofoo} %{o*:%*} %{D*&U*} %{.t:dot-t} %{.c:dot-c}"
      " %g.s %g.s %u.o %U.o %u.o %j %(nosuch) a\\ b %{Sa*:x%*} %{%:gt(3 5):gt-wrong}"
      " %:version-compare(>= 10.3 mfoo= -newer) %:version-compare(< 10.3 mfoo= -older)"
      " %:pass-through-libs(-lm foo.o libx.a -l c) %:replace-extension(dir.d/file.o .dwo)"
      " %:replace-extension(dir.d/file .dwo) %{ffoo} %{mfoo=*} %:getenv(HOME /x)"
      // The second %x{-z} ends the interpretation: %X is not reached.
      " %{Qy:qy;Qn:qn;:neither} %x{-z} %x{-z} %X\n\n"
      ".t:\n%(tspec)\n\n";
  struct row {
    std::vector<std::string> args;
    std::string want;
  };
  // The later of "-ffoo" and "-fno-foo" wins, so the first two rows differ in "nofoo" and "-ffoo".
  // Versions compare by number: 9.1 is older than 10.3 though its text sorts after it, and with no
  // "-mfoo=" at all the "<" test still yields "-older". "%U.o" repeats the name of the "%u.o"
  // before it, while the next "%u.o" makes a new one, hence TMP2, TMP2, TMP3. With "-save-temps"
  // the names come from the input "x.t" instead.
  const row rows[] = {
      {{"-ffoo", "-fno-foo", "-DA", "-UB", "-DC", "-mfoo=10.4", "-Sab", "-o", "out", "-Qn"},
       " tprog notS nofoo out -D A -U B -D C dot-t TMP1.s TMP1.s TMP2.o TMP2.o TMP3.o /dev/null \"a b\""
       " xb -newer \"-plugin-opt=-pass-through=-lm\" \"-plugin-opt=-pass-through=libx.a\""
       " \"-plugin-opt=-pass-through=-lc\" dir.d/file.dwo dir.d/file.dwo \"-mfoo=10.4\""
       " /a/x qn"},
      {{"-fno-foo", "-ffoo", "-mfoo=9.1", "-S"},
       " tprog isS dot-t TMP1.s TMP1.s TMP2.o TMP2.o TMP3.o /dev/null \"a b\" -older"
       " \"-plugin-opt=-pass-through=-lm\" \"-plugin-opt=-pass-through=libx.a\""
       " \"-plugin-opt=-pass-through=-lc\" dir.d/file.dwo dir.d/file.dwo -ffoo \"-mfoo=9.1\""
       " /a/x neither"},
      {{"-save-temps"},
       " tprog notS dot-t x.s x.s x.o x.o x.o x \"a b\" -older"
       " \"-plugin-opt=-pass-through=-lm\" \"-plugin-opt=-pass-through=libx.a\""
       " \"-plugin-opt=-pass-through=-lc\" dir.d/file.dwo dir.d/file.dwo"
       " /a/x neither"},
  };
  for (const row& r : rows) {
    harness::Temp_dir dir;
    dir.write("t.specs", specs);
    dir.write("x.t", "");
    harness::Run_options o;
    o.cwd = dir.path();
    // Fixes the result of the getenv directive at "/a/x", whoever runs the test.
    o.env["HOME"] = "/a";
    std::vector<std::string> argv = {"halc", "-specs=t.specs", "-###", "x.t"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    // The whole error output is printed on a mismatch, since the extracted line is empty if the
    // driver stopped early.
    EXPECT_EQ(tprog_line(res.err), r.want) << res.err;
  }
}

}  // namespace
