/*
 * Checks the splitting and quoting of argument vectors and the replacement of @file arguments by
 * the contents of the file. Most expansion cases go through one helper, which builds a C-style
 * vector from strings, expands it and returns the result as strings again, checking the argument
 * count and the untouched input on the way. Cases where expansion ends the process run as death
 * tests and match the exact message or part of it.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "support/alloc.h"
#include "support/argv.h"

namespace {

// Copies the strings, so the result stays valid after argv_free. A null vector gives an empty
// result.
std::vector<std::string> to_vector(char** v) {
  std::vector<std::string> out;
  for (; v && *v; ++v) out.push_back(*v);
  return out;
}

// Expand a command line given as strings; {dir} names the case's directory.
std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> subst;
  for (auto a : args) {
    // The 5 is the length of "{dir}". The search restarts from the front after each replacement,
    // so dir itself must not contain the marker or the loop would not end.
    for (size_t p; (p = a.find("{dir}")) != std::string::npos;) a.replace(p, 5, dir);
    subst.push_back(a);
  }
  // Filled only once subst is complete: a later push_back could move the strings and leave these
  // pointers dangling.
  std::vector<char*> argv;
  for (auto& a : subst) argv.push_back(a.data());
  argv.push_back(nullptr);
  char** original = argv.data();
  char** v = original;
  int argc = static_cast<int>(subst.size());
  expand_at_files(&argc, &v);
  std::vector<std::string> out = to_vector(v);
  // The count and the null-terminated vector are separate outputs and must agree.
  EXPECT_EQ(argc, static_cast<int>(out.size()));
  // The caller's vector is never written.
  for (size_t i = 0; i < subst.size(); ++i) EXPECT_EQ(original[i], subst[i].data());
  // Only a replacement vector is on the heap. The original belongs to argv and subst, and passing
  // it to argv_free would free memory that malloc did not supply.
  if (v != original) argv_free(v);
  return out;
}

// The files are created first, as pairs of name and text. {dir} is replaced in the texts, args and
// want alike, since the directory is known only at run time.
struct At_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::vector<std::string> want;
};

TEST(ResponseFiles, Expansion) {
  const std::vector<At_case> cases = {
      {"quotes and backslashes",
       {{"r", "a 'b c' \"d\\\"e\" f\\ g"}},
       {"prog", "@{dir}/r"},
       {"prog", "a", "b c", "d\"e", "f g"}},
      {"arguments around it stay in order",
       {{"r", "x\ny"}},
       {"prog", "-a", "@{dir}/r", "-b"},
       {"prog", "-a", "x", "y", "-b"}},
      {"empty file removes the argument", {{"r", ""}}, {"prog", "@{dir}/r", "z"}, {"prog", "z"}},
      {"whitespace-only file removes the argument",
       {{"r", "  \n\t\r\n \v\f"}},
       {"prog", "@{dir}/r"},
       {"prog"}},
      {"missing file stays", {}, {"prog", "@{dir}/none"}, {"prog", "@{dir}/none"}},
      {"at sign alone stays", {}, {"prog", "@"}, {"prog", "@"}},
      {"program name is never expanded", {{"r", "x"}}, {"@{dir}/r"}, {"@{dir}/r"}},
      {"nested files expand in place",
       {{"outer", "1 @{dir}/inner 4"}, {"inner", "2 3"}},
       {"prog", "@{dir}/outer", "5"},
       {"prog", "1", "2", "3", "4", "5"}},
      {"unterminated quote ends the last argument",
       {{"r", "a 'b c"}},
       {"prog", "@{dir}/r"},
       {"prog", "a", "b c"}},
      {"trailing backslash", {{"r", "a\\"}}, {"prog", "@{dir}/r"}, {"prog", "a"}},
  };
  for (const At_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps files such as "r" from leaking into the next one.
    harness::Temp_dir dir;
    for (auto& [name, text] : c.files) {
      std::string t = text;
      for (size_t p; (p = t.find("{dir}")) != std::string::npos;) t.replace(p, 5, dir.path());
      dir.write(name, t);
    }
    std::vector<std::string> want;
    for (auto w : c.want) {
      for (size_t p; (p = w.find("{dir}")) != std::string::npos;) w.replace(p, 5, dir.path());
      want.push_back(w);
    }
    EXPECT_EQ(expand(c.args, dir.path()), want);
  }
}

TEST(ResponseFiles, UnopenableFileStays) {
  // A socket passes stat and is no directory, but cannot be opened.
  harness::Temp_dir dir;
  std::string path = dir.file("sock");
  // bind creates the socket's file system entry; no listener is needed, because the test only
  // wants a path that open refuses.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, so that strcpy has room for the terminating null.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(expand({"prog", "@" + path}, dir.path()), (std::vector<std::string>{"prog", "@" + path}));
  close(fd);
}

TEST(ResponseFilesDeath, SelfReferenceEndsWithTooMany) {
  harness::Temp_dir dir;
  // The file contains only a reference to itself, so each expansion brings back the same argument
  // and only the limit can end the loop.
  std::string r = dir.write("r", "@" + dir.file("r"));
  EXPECT_EXIT(expand({"prog", "@" + r}, dir.path()), testing::ExitedWithCode(1),
              "^prog: error: too many @-files encountered\n$");
}

TEST(ResponseFilesDeath, DirectoryIsRefused) {
  harness::Temp_dir dir;
  EXPECT_EXIT(expand({"prog", "@" + dir.path()}, dir.path()), testing::ExitedWithCode(1),
              "^prog: error: @-file refers to a directory\n$");
}

// An @-argument whose file is missing stays in the vector but still uses up the limit: 1999 of
// them pass, giving 2000 arguments with the program name, and one more ends the process.
TEST(ResponseFilesDeath, LeftInPlaceArgumentsCountTowardsTheLimit) {
  std::vector<std::string> args = {"prog"};
  for (int i = 0; i < 1999; ++i) args.push_back("@/no/such/file");
  harness::Temp_dir dir;
  EXPECT_EQ(expand(args, dir.path()).size(), 2000u);
  args.push_back("@/no/such/file");
  EXPECT_EXIT(expand(args, dir.path()), testing::ExitedWithCode(1),
              "too many @-files encountered");
}

TEST(Argv, SplitRules) {
  // Empty or blank text gives one empty argument, not an empty vector. A backslash also escapes
  // inside single quotes, unlike in a shell, and quoted parts join the text next to them, so a"b
  // c"d is one argument.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"", {""}},
      {"   ", {""}},
      {"a b", {"a", "b"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"'a \\' b'", {"a ' b"}},
      {"\"\\\\\"", {"\\"}},
      {"a\"b c\"d", {"ab cd"}},
      {"''", {""}},
  };
  for (auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    char** v = argv_split(in);
    EXPECT_EQ(to_vector(v), want);
    argv_free(v);
  }
  EXPECT_EQ(argv_split(nullptr), nullptr);
}

TEST(Argv, ManyArgumentsGrowTheVector) {
  std::string s;
  for (int i = 0; i < 100; ++i) s += std::to_string(i) + " ";
  char** v = argv_split(s.c_str());
  ASSERT_EQ(argv_count(v), 100);
  EXPECT_STREQ(v[99], "99");
  char** d = argv_duplicate(v);
  EXPECT_EQ(to_vector(d), to_vector(v));
  // The duplicate must own its strings, since both vectors are freed separately below.
  EXPECT_NE(d[0], v[0]);
  argv_free(v);
  argv_free(d);
  argv_free(nullptr);
  EXPECT_EQ(argv_count(nullptr), 0);
}

TEST(Argv, QuotedWritingRoundTrips) {
  // One argument for each kind of character that needs escaping, plus a plain one. None is empty,
  // because an empty argument would be written as a blank line and lost when split again.
  const char* args[] = {"plain", "two words", "q'uote", "d\"q", "back\\slash", "tab\there", nullptr};
  harness::Temp_dir dir;
  std::string path = dir.file("out");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_EQ(write_argv_quoted(const_cast<char**>(args), f), 0);
  fclose(f);
  std::string text = harness::read_file(path);
  // Each argument ends with a newline, and whitespace, quotes and backslashes get a backslash in
  // front. For the tab this means a backslash followed by a real tab.
  EXPECT_EQ(text, "plain\ntwo\\ words\nq\\'uote\nd\\\"q\nback\\\\slash\ntab\\\there\n");
  char** back = argv_split(text.c_str());
  EXPECT_EQ(to_vector(back), to_vector(const_cast<char**>(args)));
  argv_free(back);
  EXPECT_EQ(write_argv_quoted(const_cast<char**>(args), nullptr), 1);
  FILE* full = fopen("/dev/full", "w");
  // Where the device cannot be opened, this check is skipped.
  if (full) {
    // Without buffering the write fails at once, inside the call under test; a buffered stream
    // could hide the error until fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(write_argv_quoted(const_cast<char**>(args), full), 1);
    fclose(full);
  }
}

}  // namespace
