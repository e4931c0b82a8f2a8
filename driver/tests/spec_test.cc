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
  // The search includes the spaces on both sides, and the result keeps the first one, which is why
  // the expected lines start with a space. With no such line the result is empty.
  size_t at = err.find(" tprog ");
  if (at == std::string::npos) return "";
  std::string line = err.substr(at, err.find('\n', at) - at);
  // The pattern stops after the six characters that follow "cc", so the suffix stays in the text:
  // "/tmp/ccAb12Cd.s" becomes "TMP1.s".
  std::regex tmp("/[^ \"]*/cc[A-Za-z0-9]{6}");
  std::map<std::string, int> seen;
  std::string out;
  std::sregex_iterator it(line.begin(), line.end(), tmp), end;
  size_t last = 0;
  for (; it != end; ++it) {
    out += line.substr(last, static_cast<size_t>(it->position()) - last);
    // For a name already seen, emplace inserts nothing and p points at the old entry, so the name
    // keeps its first number. A new name gets the map's size before the insertion plus one.
    auto [p, fresh] = seen.emplace(it->str(), static_cast<int>(seen.size()) + 1);
    out += "TMP" + std::to_string(p->second);
    last = static_cast<size_t>(it->position() + it->length());
  }
  // The text after the last temporary name is still to be added; without any such name this is the
  // whole line.
  return out + line.substr(last);
}

TEST(spec_language, directives) {
  // %g.s gives the same name both times, while %u.o makes a new one each time and %U.o repeats the
  // latest, hence TMP1 TMP1 TMP2 TMP2 TMP3. gt compares 3 with 5 and fails, so gt-wrong must not
  // appear. In "dir.d/file" the dot belongs to the folder, so .dwo is appended to the name.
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
  // -Sab does not count as -S, so the first row prints notS, yet %{Sa*:x%*} turns it into "xb". Of
  // -ffoo and -fno-foo the later one wins. Version 10.4 is at least 10.3 and gives -newer; 9.1,
  // and also a missing -mfoo=, give -older. Under -save-temps the names are built from "x", and %j
  // gives "x" in place of /dev/null.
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
    o.env["HOME"] = "/a";
    // The row's options follow the input file, and the relative names work because the run starts
    // in the temporary folder. -### prints the command on standard error, which is where
    // tprog_line looks.
    std::vector<std::string> argv = {"halc", "-specs=t.specs", "-###", "x.t"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(tprog_line(res.err), r.want) << res.err;
  }
}

}  // namespace

namespace {

TEST(spec_language, specs_files) {
  struct row {
    const char* name;
    std::string specs;
    int status;
    std::string want;  // the tprog line, or a message on standard error
  };
  // Shared ending of most rows: it sends "x.t" to tprog with the spec under test as its argument,
  // so the tprog line shows what *mine ended up as.
  const std::string t = ".t:\ntprog %(mine)\n";
  // The character counts in the messages are offsets into the specs file: "*mine" without its
  // colon fails after 5 characters, and an unknown command on the first line after 0.
  const row rows[] = {
      {"a leading + appends", "*mine:\nbase\n\n*mine:\n+ more\n\n" + t, 0, " tprog base more"},
      {"a definition replaces", "*mine:\nbase\n\n*mine:\nother\n\n" + t, 0, " tprog other"},
      {"%rename keeps the old text reachable",
       "*mine:\nold\n\n%rename mine old_mine\n*mine:\nnew %(old_mine)\n\n" + t, 0, " tprog new old"},
      {"a comment runs to the end of its line", "*mine:\nx # not this\n\n" + t, 0, " tprog x"},
      {"the last definition needs no blank line", "*mine:\nlast\n\n.t:\ntprog %(mine)", 0, " tprog last"},
      {"%include_noerr of a missing file", "%include_noerr <nowhere.specs>\n*mine:\nok\n\n" + t, 0,
       " tprog ok"},
      {"%include of a missing file", "%include <nowhere.specs>\n" + t, 1,
       "halc: fatal error: nowhere.specs: No such file or directory\n"},
      // Found by fuzzing: a file that includes itself ran the stack out.
      {"a file including itself", "%include <t.specs>\n" + t, 1,
       "halc: fatal error: specs %include nested too deeply in t.specs\n"},
      {"a spec naming itself", "*mine:\na %(mine)\n\n" + t, 1,
       "halc: fatal error: spec strings nested too deeply\n"},
      {"an unknown % command", "%bogus x\n" + t, 1,
       "halc: fatal error: specs unknown % command after 0 characters\n"},
      {"a definition without its colon", "*mine\nx\n\n" + t, 1,
       "halc: fatal error: specs file malformed after 5 characters\n"},
      {"renaming onto a defined spec", "*mine:\nx\n\n*other:\ny\n\n%rename mine other\n", 1,
       "attempt to rename spec 'mine' to already defined spec 'other'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    harness::Temp_dir dir;
    dir.write("t.specs", r.specs);
    dir.write("x.t", "");
    harness::Run_options o;
    o.cwd = dir.path();
    harness::Run_result res = harness::run({"halc", "-specs=t.specs", "-###", "x.t"}, o);
    EXPECT_EQ(res.status, r.status) << res.err;
    // On success the whole tprog line must match. On failure the message need only occur somewhere
    // in standard error, as other text may surround it.
    if (r.status == 0)
      EXPECT_EQ(tprog_line(res.err), r.want) << res.err;
    else
      EXPECT_NE(res.err.find(r.want), std::string::npos) << res.err;
  }
  // Found by fuzzing: a temporary-file name in a self spec under
  // -save-temps, before any input is current, crashed the driver.
  harness::Temp_dir dir;
  dir.write("t.specs", "*self_spec:\n%g.q\n\n");
  dir.write("x.t", "");
  harness::Run_options o;
  o.cwd = dir.path();
  // With no input there is no base name to put before the suffix, so %g.q leaves just ".q", which
  // is refused as a switch. An orderly status 1 with that message is the expected end.
  harness::Run_result res = harness::run({"halc", "-specs=t.specs", "-###", "x.t", "-save-temps"}, o);
  EXPECT_EQ(res.status, 1) << res.err;
  EXPECT_NE(res.err.find("switch '.q' does not start with '-'"), std::string::npos) << res.err;
  // Found by fuzzing: marking an output file (%w) or dropping the current
  // one (%V) in a self spec, before the inputs' output names exist,
  // crashed the driver.  There is none to mark or drop.
  for (const char* self : {"%w-g", "%V"}) {
    // The folder and the run options from above are used again; each pass overwrites t.specs,
    // while x.t stays.
    SCOPED_TRACE(self);
    dir.write("t.specs", std::string("*self_spec:\n") + self + "\n\n");
    harness::Run_result run = harness::run({"halc", "-specs=t.specs", "-###", "-c", "x.t", "-o", "y.o"}, o);
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

}  // namespace

namespace {

TEST(spec_language, multilib_selection_from_a_specs_file) {
  struct row {
    std::string specs;
    std::vector<std::string> args;
    std::string out;
  };
  // Each entry is a folder followed by its conditions, and "!" asks for the option to be absent.
  // So "." is taken without the hard float ABI and "hf" with it. The second spec ties the option
  // as given to the name used in the entries.
  const std::string hf =
      "*multilib:\n. !mfloat-abi=hard;hf mfloat-abi=hard;\n\n"
      "*multilib_matches:\nmfloat-abi=hard mfloat-abi=hard;\n\n";
  // The configured default counts as if it were given, so "hf" is chosen with no option at all,
  // and -mfloat-abi=softfp overrides it. In "x:y" the part after the colon is the folder that
  // -print-multi-os-directory reports.
  const row rows[] = {
      {hf, {"-print-multi-directory"}, "hf\n"},  // the configured float ABI is hard
      {hf, {"-mfloat-abi=softfp", "-print-multi-directory"}, ".\n"},
      {hf, {"-print-multi-os-directory"}, "hf\n"},
      {hf, {"-print-multi-lib"}, ".;\nhf;@mfloat-abi=hard\n"},
      {"*multilib:\nx:y mfloat-abi=hard;\n\n*multilib_matches:\nmfloat-abi=hard mfloat-abi=hard;\n\n",
       {"-print-multi-os-directory"}, "y\n"},
      {"*multilib:\n. ;x mfloat-abi=hard;\n\n*multilib_matches:\nmfloat-abi=hard mfloat-abi=hard;\n\n",
       {"-print-multi-directory"}, ".\n"},  // an unconditional first entry wins
  };
  for (const row& r : rows) {
    harness::Temp_dir dir;
    dir.write("m.specs", r.specs);
    harness::Run_options o;
    o.cwd = dir.path();
    std::vector<std::string> argv = {"halc", "-specs=m.specs"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, r.out) << r.specs;
  }
}

}  // namespace

namespace {

TEST(spec_language, functions_on_files_and_settings) {
  harness::Temp_dir dir;
  // The full path is needed, for if-exists accepts absolute names only: the relative "here.txt"
  // yields nothing although the file is in the working folder.
  std::string here = dir.write("here.txt", "");
  const std::string specs =
      "*tspec:\n"
      "tprog %:if-exists(" + here + ") %:if-exists(here.txt) %:if-exists-else(" + dir.file("none") +
      " fallback) %:find-file(nowhere.spec) %{%:sanitize(address):asan} %{%:sanitize(thread):tsan}"
      " %{%:debug-level-gt(1):deep} %{%:debug-level-gt(2):deeper} %(version)\n\n"
      ".t:\n%(tspec)\n\n";
  dir.write("t.specs", specs);
  dir.write("x.t", "");
  harness::Run_options o;
  o.cwd = dir.path();
  // Plain -g means level 2, so gt(1) holds and prints "deep" while gt(2) does not. Only the
  // address sanitizer is on, so "tsan" must be missing too.
  harness::Run_result r =
      harness::run({"halc", "-specs=t.specs", "-###", "x.t", "-fsanitize=address", "-g"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string line = r.err.substr(r.err.find(" tprog "));
  line = line.substr(0, line.find('\n'));
  // find-file hands back the name it was given when the file is not found, so "nowhere.spec"
  // appears unchanged. The missing file named to if-exists-else gives "fallback".
  EXPECT_EQ(line, " tprog " + here + " fallback nowhere.spec asan deep 1.0.0");
}

}  // namespace
