// The plugin wrappers: where they find the plugin and the utility, the
// arguments they hand on, and the statuses they return.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(plugin_wrappers, run_the_utility_with_the_plugin) {
  harness::Temp_dir dir;
  // Stand-ins for the utilities: they print their arguments, or end as the
  // first argument after the plugin says.
  const char* script =
      "#!/bin/sh\n"
      "echo \"$(basename \"$0\") $*\"\n"
      "case \"$3\" in -exit3|exit3) exit 3;; -segv|segv) kill -SEGV $$;; esac\n"
      "exit 0\n";
  for (const char* tool : {"tuk", "quib", "ixle"}) {
    std::string p = dir.write(std::string("tools/") + tool, script);
    chmod(p.c_str(), 0755);
  }
  std::string plugin = harness::bin_dir() + "/../libexec/halc/arm-velmor-linux-dorarod/1.0.0/libmarrow.so";
  std::string tools = dir.path() + "/tools";
  const std::map<std::string, std::optional<std::string>> env = {
      {"HALC_EXEC_PREFIX", std::nullopt}};
  struct row {
    const char* prog;
    const char* name;
    std::vector<std::string> args;
    int status;
    harness::Text_check out, err;
  };
  const std::string P = " --plugin " + plugin + " ";
  const row rows[] = {
      {"halc-tuk", "key letters get a dash", {"-B", tools, "rcs", "lib.a", "x.o"}, 0,
       harness::exact("tuk" + P + "-rcs lib.a x.o\n"), {}},
      {"halc-tuk", "-B joined, without a slash", {"-B" + tools, "t", "lib.a"}, 0,
       harness::exact("tuk" + P + "-t lib.a\n"), {}},
      {"halc-quib", "first argument unchanged", {"-B", tools, "x.o", "-B", "later"}, 0,
       harness::exact("quib" + P + "x.o -B later\n"), {}},
      {"halc-ixle", "the utility's own status", {"-B", tools, "exit3"}, 3,
       harness::exact("ixle" + P + "exit3\n"), {}},
      {"halc-quib", "a utility killed by a signal", {"-B", tools, "segv"}, 1, {},
       harness::matches("tools/quib terminated with signal 11 \\[Segmentation fault\\](, core dumped)?\n$")},
      {"halc-tuk", "-B without its directory", {"rc", "-B"}, 1, {},
       harness::exact("Usage: halc-tuk [-B prefix] tuk arguments ...\n")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.prog) + ": " + r.name);
    harness::Run_options o;
    o.env = env;
    harness::Run_result res = harness::run([&] {
      std::vector<std::string> a = {r.prog};
      a.insert(a.end(), r.args.begin(), r.args.end());
      return a;
    }(), o);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(harness::check_text(r.out, res.out), "");
    EXPECT_EQ(harness::check_text(r.err, res.err), "");
  }
  // Nothing on PATH: the build tree's own ixle, linked in the tool
  // directory beside the wrapper's tree, is the one run.
  harness::Run_options o;
  o.env = env;
  o.env["PATH"] = dir.path();
  harness::Run_result found = harness::run({harness::program("halc-ixle"), "x.a"}, o);
  EXPECT_EQ(found.status, 1);
  EXPECT_NE(found.err.find("/arm-velmor-linux-dorarod/bin/ixle: 'x.a': No such file\n"), std::string::npos)
      << found.err;
  // No utility anywhere: the wrapper says so. A copy of it stands alone,
  // away from the tree whose tool directory holds the utilities.
  std::string lonely = dir.file("lonely");
  mkdir(lonely.c_str(), 0755);
  harness::write_file(lonely + "/halc-ixle", harness::read_file(harness::program("halc-ixle")));
  chmod((lonely + "/halc-ixle").c_str(), 0755);
  harness::write_file(lonely + "/libmarrow.so", "");
  harness::Run_result res =
      harness::run({"/usr/bin/env", "PATH=" + dir.path(), lonely + "/halc-ixle", "-B", lonely + "/", "x.a"}, o);
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("Cannot find binary 'ixle'"), std::string::npos) << res.err;
}

}  // namespace
