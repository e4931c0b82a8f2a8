// The stand-in's preprocessing judged by the compiler proper: the target
// macros it predefines have the compiler proper's values, and every header
// of the target C library that the compiler proper accepts alone
// preprocesses without error into text the compiler proper accepts, while
// one that stops at its own #error stops at the same line with ours.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "preprocess.h"

extern char** environ;

namespace {

const char* const libc_include = "/usr/arm-linux-gnueabihf/include";

std::vector<std::string> clang_words() {
  return {CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-mfloat-abi=hard", "-march=armv7-a",
          "-fintegrated-as", "-nostdinc", "-isystem", std::string(CLANG_RESOURCE_DIR) + "/include",
          "-isystem", libc_include};
}

// Runs a command with its standard error in a file; the exit status.
int spawn(const std::vector<std::string>& argv, const std::string& err_file) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Checks our macros for a set of options against the compiler proper
// given the same options.
void check_macros(const pp_request& q, const std::vector<std::string>& options) {
  harness::Temp_dir dir;
  std::vector<std::string> ours;
  for (const char* const* m = frent_target_macros; *m; ++m) ours.push_back(*m);
  for (const std::string& m : frent_option_macros(q, false)) ours.push_back(m);
  std::string src =
      "#define STR2(...) #__VA_ARGS__\n#define STR(...) STR2(__VA_ARGS__)\n"
      "constexpr bool eq(const char* a, const char* b) { while (*a && *a == *b) ++a, ++b; return *a == *b; }\n";
  int n = 0;
  for (const std::string& s : ours) {
    ++n;
    size_t sp = s.find(' ');
    std::string name = s.substr(0, sp), value = s.substr(sp + 1);
    src += "#ifndef " + name + "\n#error not defined: " + name + "\n#endif\n";
    src += "#define OURS_" + std::to_string(n) + " " + value + "\n";
    src += "static_assert(eq(STR(" + name + "), STR(OURS_" + std::to_string(n) + ")), \"" + name + "\");\n";
  }
  ASSERT_GT(n, 200);
  std::string file = dir.write("m.cc", src);
  std::vector<std::string> cmd = clang_words();
  cmd.insert(cmd.end(), options.begin(), options.end());
  cmd.insert(cmd.end(), {"-fsyntax-only", "-x", "c++", "-std=gnu++17", file});
  std::string err = dir.file("err");
  EXPECT_EQ(spawn(cmd, err), 0) << slurp(err);
}

TEST(Frent, TargetMacrosHaveTheCompilerPropersValues) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM compiler here";
  pp_request q;
  q.cxx = true;
  check_macros(q, {});
  q.optimize = 1;
  q.pic = 1;
  q.pie = 0;
  q.thumb = true;
  check_macros(q, {"-O2", "-fpic", "-mthumb"});
  q.pic = q.pie = 0;
  q.thumb = false;
  check_macros(q, {"-O2", "-fno-pic"});
}

// The first error of a run: "file:line", or "" when there is none.
std::string first_error(const std::string& text) {
  static const std::regex re("(^|\n)([^:\n]+):([0-9]+):[0-9]+: (fatal )?error: ");
  std::smatch m;
  if (!std::regex_search(text, m, re)) return "";
  return m[2].str() + ":" + m[3].str();
}

// Whether line n of a file is an #error directive.
bool is_error_directive(const std::string& path, int n) {
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < n && std::getline(in, line); ++i) {
  }
  return std::regex_search(line, std::regex("^\\s*#\\s*error"));
}

TEST(Frent, EveryTargetHeaderAloneAsTheCompilerProperTakesIt) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM compiler here";
  std::vector<std::string> headers;
  for (auto& e : std::filesystem::recursive_directory_iterator(libc_include))
    if (e.is_regular_file() && e.path().extension() == ".h")
      headers.push_back(e.path().string().substr(strlen(libc_include) + 1));
  std::sort(headers.begin(), headers.end());
  ASSERT_GT(headers.size(), 1000u);
  harness::Temp_dir dir;
  std::string frent = harness::program("frent");
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<size_t> next{0}, accepted{0}, stopped{0};
  auto worker = [&](int id) {
    std::string base = dir.file("w" + std::to_string(id));
    std::string src = base + ".c", out = base + ".i", err1 = base + ".e1", err2 = base + ".e2",
                err3 = base + ".e3";
    for (size_t i; (i = next++) < headers.size();) {
      const std::string& h = headers[i];
      {
        std::ofstream(src) << "#include <" << h << ">\n";
      }
      std::vector<std::string> clang = clang_words();
      clang.insert(clang.end(), {"-fsyntax-only", "-w", src});
      int theirs = spawn(clang, err1);
      int ours = spawn({frent, "-E", "-w", src, "-o", out}, err2);
      std::string problem;
      if (theirs == 0) {
        ++accepted;
        if (ours != 0) {
          problem = "ours fails:\n" + slurp(err2);
        } else {
          std::vector<std::string> check = clang_words();
          check.insert(check.end(), {"-fsyntax-only", "-w", "-x", "cpp-output", out});
          if (spawn(check, err3) != 0) problem = "the compiler proper rejects our output:\n" + slurp(err3);
        }
      } else {
        std::string where = first_error(slurp(err1));
        size_t colon = where.rfind(':');
        if (!where.empty() && is_error_directive(where.substr(0, colon), std::stoi(where.substr(colon + 1)))) {
          ++stopped;
          std::string mine = first_error(slurp(err2));
          if (mine != where) problem = "stops at " + where + ", ours at " + mine + "\n" + slurp(err2);
        }
      }
      if (!problem.empty()) {
        std::lock_guard<std::mutex> g(lock);
        failures.push_back(h + ": " + problem.substr(0, 2000));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < 6; ++i) pool.emplace_back(worker, i);
  for (std::thread& t : pool) t.join();
  std::sort(failures.begin(), failures.end());
  std::string all;
  for (size_t i = 0; i < failures.size() && i < 20; ++i) all += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << headers.size() << " headers:\n" << all;
  EXPECT_GT(accepted.load(), 500u);
  EXPECT_GT(stopped.load(), 10u);
}

}  // namespace

namespace {

// The execution character sets the literals are already written in are
// taken as they are; others are refused until literals are converted.
TEST(Frent, ExecutionCharacterSets) {
  harness::Temp_dir dir;
  std::string src = dir.write("s.c", "const char* s = \"a\";\n");
  struct Row {
    const char* option;
    int status;
  };
  const Row rows[] = {{"-fexec-charset=UTF-8", 0}, {"-fexec-charset=utf8", 0},
                      {"-fwide-exec-charset=UTF-32LE", 0}, {"-fexec-charset=latin1", 1}};
  for (const Row& row : rows) {
    harness::Run_result r = harness::run({"halc", "-E", row.option, src});
    EXPECT_EQ(r.status, row.status) << row.option << ": " << r.err;
    if (row.status == 0) EXPECT_NE(r.out.find("const char* s = \"a\";"), std::string::npos) << row.option;
    else EXPECT_NE(r.err.find("is not supported yet"), std::string::npos) << r.err;
  }
}

}  // namespace
