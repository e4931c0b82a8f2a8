// What the children see: the driver's options in COLLECT_HALC_OPTIONS
// (a quote inside an argument written as quote, backslash, quote, quote),
// the driver itself, and with -time their times.
#include <sys/stat.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(halc_children, environment_and_times) {
  harness::Temp_dir dir;
  // A shell script takes the compiler's place: it writes both variables to the file named by
  // MARKER, then counts to 30000 so that it uses some processor time.
  std::string f = dir.write("frent",
      "#!/bin/sh\n"
      "printf '%s\\n%s\\n' \"$COLLECT_HALC_OPTIONS\" \"$COLLECT_HALC\" > \"$MARKER\"\n"
      "i=0; while [ $i -lt 30000 ]; do i=$((i+1)); done\n");
  chmod(f.c_str(), 0755);
  dir.write("x.c", "");
  harness::Run_options o;
  o.env = {{"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt},
           {"HALC_EXEC_PREFIX", std::nullopt}, {"MARKER", dir.file("env")}};
  o.cwd = dir.path();
  // The quotes in -DQ='x' belong to the argument itself, which is what puts the escaping to the
  // test.
  harness::Run_result r = harness::run({"halc", "-B" + dir.path() + "/", "-DQ='x'", "-S", "x.c",
                                        "-time", "-time=" + dir.file("times")}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string env = harness::read_file(dir.file("env"));
  // Only the first line holds the options. The -march, -mfloat-abi and -mtls-dialect entries were
  // not given above, and the two -time options do not appear.
  EXPECT_EQ(env.substr(0, env.find('\n')),
            "'-B' '" + dir.path() + "/' '-D' 'Q='\\''x'\\''' '-S' '-march=armv7-a' "
            "'-mfloat-abi=hard' '-mtls-dialect=ovek'");
  EXPECT_NE(env.find("\nhalc\n"), std::string::npos) << env;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)# frent [0-9]+\\.[0-9]{2} [0-9]+\\.[0-9]{2}\n")))
      << r.err;
  // The times file lists the command with its argument unescaped, as Q='x'.
  std::string times = harness::read_file(dir.file("times"));
  EXPECT_TRUE(std::regex_search(times, std::regex("^[0-9.e-]+ [0-9.e-]+ frent -quiet .* -D Q='x' x\\.c ")))
      << times;
}

}  // namespace
