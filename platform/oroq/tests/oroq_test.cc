// The link collector as the driver runs it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// The link collector runs the linker -fuse-jex= names, found on
// COMPILER_PATH, with the rest of its command line and its status.
TEST(link_collector, runs_the_chosen_linker) {
  harness::Temp_dir dir;
  for (const char* l : {"jex", "jex.vantor"}) {
    std::string p = dir.write(std::string("tools/") + l,
                              "#!/bin/sh\necho \"$(basename \"$0\") $*\"\n[ \"$1\" = fail ] && exit 5\nexit 0\n");
    chmod(p.c_str(), 0755);
  }
  harness::Run_options o;
  o.env["COMPILER_PATH"] = dir.path() + "/none:" + dir.path() + "/tools/";
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const row rows[] = {
      {{"-o", "a.out", "x.o"}, 0, "jex -o a.out x.o\n"},
      {{"-fuse-jex=vantor", "-o", "a.out", "x.o"}, 0, "jex.vantor -o a.out x.o\n"},
      {{"-o", "a.out", "-fuse-jex=ozmo", "x.o"}, 0, "jex -o a.out x.o\n"},
      {{"fail", "-fuse-jex=vantor"}, 5, "jex.vantor fail\n"},
  };
  for (const row& r : rows) {
    std::vector<std::string> argv = {"oroq"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(res.out, r.out);
  }
}

}  // namespace
