// The utilities' shared support: messages, checks, names and listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/harness.h"
#include "utils-common/common.h"

namespace {

// Calls the utilities' shared support directly and compares the exact text, sizes and file states
// it leaves. Messages are caught from standard error, here through a plain function pointer, so a
// body passed in cannot capture variables. Listings go to a memory stream or captured standard
// output, and fatal calls run under EXPECT_EXIT, whose child process takes the exit. Archives are
// put together by hand from member_header and a body. program_name is one global for the whole
// process, so each test that expects the "prog: " prefix sets it first.
std::string stderr_of(void (*body)()) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// One archive member header: name, then date, ids, mode and size fields.
std::string member_header(const std::string& name, size_t size) {
  // The fields take 16+12+6+6+8+10 = 58 bytes and the closing backquote and newline 2 more; the
  // 61st byte is for snprintf's terminator.
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12d%-6d%-6d%-8o%-10zu`\n", name.c_str(), 0, 0, 0, 0644, size);
  // The explicit length keeps the terminator out, so a body can follow directly.
  return std::string(h, 60);
}

TEST(UtilsCommon, Messages) {
  program_name = "prog";
  EXPECT_EQ(stderr_of([] { report_problem("a %d b", 7); }), "prog: a 7 b\n");
  // This error stays set for the checks below, which take the expected text from ozmo_errmsg
  // instead of spelling it out.
  ozmo_set_error(ozmo_error_file_truncated);
  EXPECT_EQ(stderr_of([] { report_ozmo_error(nullptr); }), std::string("prog: ") + ozmo_errmsg(ozmo_error_file_truncated) + "\n");
  EXPECT_EQ(stderr_of([] { report_ozmo_error("x.o"); }),
            std::string("prog: x.o: ") + ozmo_errmsg(ozmo_error_file_truncated) + "\n");
  // With a null section the bracketed part is left out, and no space separates the program from
  // the file name.
  EXPECT_EQ(stderr_of([] { report_ozmo_error_in("x.o", nullptr, nullptr, "bad %s", "thing"); }),
            std::string("prog:x.o: bad thing: ") + ozmo_errmsg(ozmo_error_file_truncated) + "\n");
  EXPECT_EXIT(fail_with_message("gone"), testing::ExitedWithCode(1), "^prog: gone\n$");
  EXPECT_EXIT(fail_with_ozmo_error("y"), testing::ExitedWithCode(1), "^prog: y: ");
}

TEST(UtilsCommon, CheckedFileSize) {
  program_name = "prog";
  harness::Temp_dir dir;
  std::string file = dir.write("f", "12345");
  std::string empty = dir.write("e", "");
  std::string fifo = dir.file("p");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string missing = dir.file("none");
  // An empty message means that nothing may be printed. The empty file must give 0, which is
  // distinct from the -1 of a refusal.
  struct Row {
    std::string name;
    int64_t size;
    std::string message;
  } rows[] = {
      {file, 5, ""},
      {empty, 0, ""},
      {dir.path(), -1, "prog: Warning: '" + dir.path() + "' is a directory\n"},
      {missing, -1, "prog: '" + missing + "': No such file\n"},
      {fifo, -1, "prog: Warning: '" + fifo + "' is not an ordinary file\n"},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(checked_file_size(r.name.c_str()), r.size) << r.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message) << r.name;
  }
  EXPECT_EQ(checked_file_size(nullptr), -1);
}

TEST(UtilsCommon, AddressArguments) {
  program_name = "prog";
  EXPECT_EQ(parse_address_argument("0x1000", "--start"), 4096u);
  EXPECT_EQ(parse_address_argument("4096", "--start"), 4096u);
  // The text starts with a valid number, so it is the "k" left over after 12 that must end the
  // program.
  EXPECT_EXIT(parse_address_argument("12k", "--start"), testing::ExitedWithCode(1),
              "^prog: --start: bad number: 12k\n$");
}

TEST(UtilsCommon, TempNames) {
  char* t = temp_name_template("/tmp/x.o");
  EXPECT_STREQ(t, "/tmp/stXXXXXX");
  free(t);
  t = temp_name_template("x.o");
  EXPECT_STREQ(t, "stXXXXXX");
  free(t);
  harness::Temp_dir dir;
  // lib.a is never created: only its directory matters for the names made beside it.
  std::string near = dir.file("lib.a");
  char* f = create_temp_file_near(near.c_str());
  ASSERT_TRUE(f);
  // The 3 extra characters are "/st"; what replaces the six X's differs from run to run and is not
  // compared.
  EXPECT_EQ(std::string(f).substr(0, dir.path().size() + 3), dir.path() + "/st");
  struct stat st;
  ASSERT_EQ(stat(f, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  unlink(f);
  free(f);
  char* d = create_temp_dir_near(near.c_str());
  ASSERT_TRUE(d);
  ASSERT_EQ(stat(d, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir(d);
  free(d);
  // A directory that does not exist gives a null result, and the program goes on.
  EXPECT_EQ(create_temp_file_near((dir.path() + "/no/such/dir/x").c_str()), nullptr);
}

TEST(UtilsCommon, MemberPathSafety) {
  // "a//.." checks that an empty component does not hide the ".." after it.
  for (const char* bad : {"/etc/passwd", "../x", "a/../b", "a//..", "..", "/"})
    EXPECT_FALSE(archive_member_path_is_safe(bad)) << bad;
  // Only a component of exactly two dots counts, so "..b", "..." and "..a" are ordinary names.
  for (const char* good : {"a/..b", "./a", "a/.../b", "x.o", "..a", "a/b/"})
    EXPECT_TRUE(archive_member_path_is_safe(good)) << good;
}

TEST(UtilsCommon, FileModeString) {
  // Each mode joins the file type to the permission bits. A set-id or sticky bit shows in the
  // execute place, small when execute is also set and capital when not: 04755 gives "rws", 02644
  // gives "r-S" for the group.
  struct {
    unsigned long mode;
    const char* text;
  } rows[] = {
      {0100000 | 04755, "-rwsr-xr-x"}, {040000 | 01777, "drwxrwxrwt"}, {0100000 | 02644, "-rw-r-Sr--"},
      {0120000 | 0777, "lrwxrwxrwx"},  {010000 | 04600, "prwS------"}, {020000 | 01776, "crwxrwxrwT"},
      {060000 | 0, "b---------"},      {0140000 | 02070, "s---rws---"},
  };
  for (const auto& r : rows) {
    char buf[11];
    // The filler makes a write past the tenth character visible in buf[10].
    memset(buf, '#', sizeof buf);
    file_mode_string(r.mode, buf);
    EXPECT_EQ(std::string(buf, 10), r.text);
    EXPECT_EQ(buf[10], '#');  // no terminator written
  }
}

TEST(UtilsCommon, ArchiveFilenamesAndMemberLines) {
  std::string body = "hello";
  // Magic, header and body take 8+60+5 = 73 bytes; the last newline pads the member to an even
  // length.
  std::string ar = "!<arch>\n" + member_header("b.o/", body.size()) + body + "\n";
  ozmo* archive = ozmo_openr_memory("lib.a", nullptr, ar.data(), ar.size());
  ASSERT_TRUE(archive);
  ASSERT_TRUE(ozmo_check_format(archive, ozmo_archive));
  ozmo* member = ozmo_openr_next_archived_file(archive, nullptr);
  ASSERT_TRUE(member);
  EXPECT_STREQ(ozmo_get_archive_filename(member), "lib.a(b.o)");
  EXPECT_STREQ(ozmo_get_archive_filename(archive), "lib.a");

  char* text = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&text, &len);
  print_archive_member_line(out, member, false);
  print_archive_member_line(out, member, true);
  // A memory stream sets text and len only when flushed or closed, so this must come before they
  // are read; the buffer is then the caller's to free.
  fclose(out);
  std::string lines(text, len);
  free(text);
  time_t zero = 0;
  std::string when = ctime(&zero);
  // ctime gives "Thu Jan  1 00:00:00 1970" in UTC, from which the two pieces are "Jan  1 00:00"
  // and "1970". Building them with ctime keeps the check valid in other time zones.
  EXPECT_EQ(lines, "b.o\nrw-r--r-- 0/0      5 " + when.substr(4, 12) + " " + when.substr(20, 4) + " b.o\n");
  ozmo_close(archive);

  harness::Temp_dir dir;
  std::string obj = dir.write("m.o", body);
  // A thin archive holds the header alone; the five bytes stay in m.o, which is why the member is
  // reported by its own path and not as "thin.a(m.o)".
  std::string thin = "!<thin>\n" + member_header("m.o/", body.size());
  std::string thin_path = dir.write("thin.a", thin);
  ozmo* t = ozmo_openr(thin_path.c_str(), nullptr);
  ASSERT_TRUE(t);
  ASSERT_TRUE(ozmo_check_format(t, ozmo_archive));
  ozmo* tm = ozmo_openr_next_archived_file(t, nullptr);
  ASSERT_TRUE(tm);
  EXPECT_EQ(std::string(ozmo_get_archive_filename(tm)), obj);

  // A long name grows the shared buffer.
  std::string longname(300, 'n');
  // The "//" member is the table of long names, 300 characters plus "/\n" = 302 bytes, already
  // even. "/0" names the entry at offset 0 of that table.
  std::string ar2 = "!<arch>\n" + member_header("//", longname.size() + 2) + longname + "/\n" +
                    member_header("/0", body.size()) + body + "\n";
  ozmo* a2 = ozmo_openr_memory("lib2.a", nullptr, ar2.data(), ar2.size());
  ASSERT_TRUE(a2 && ozmo_check_format(a2, ozmo_archive));
  ozmo* m2 = ozmo_openr_next_archived_file(a2, nullptr);
  ASSERT_TRUE(m2);
  EXPECT_EQ(std::string(ozmo_get_archive_filename(m2)), "lib2.a(" + longname + ")");
  ozmo_close(a2);
  ozmo_close(t);
}

TEST(UtilsCommon, Listings) {
  program_name = "prog";
  select_default_object_format();
  char* text = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&text, &len);
  print_supported_targets("prog", out);
  print_supported_targets(nullptr, out);
  print_supported_architectures(nullptr, out);
  fclose(out);
  std::string s(text, len);
  free(text);
  // Searching backwards from position 0 can match only there, so this tests how the text starts.
  EXPECT_EQ(s.rfind("prog: supported targets: elf32-littlearm", 0), 0u) << s;
  // The leading newline requires the listing made without a program name to begin on its own line.
  EXPECT_NE(s.find("\nSupported targets: elf32-littlearm"), std::string::npos) << s;
  EXPECT_NE(s.find("\nSupported architectures: "), std::string::npos) << s;

  EXPECT_EQ(stderr_of([] {
              char* n[] = {const_cast<char*>("a"), const_cast<char*>("b"), nullptr};
              print_candidate_formats(n);
            }),
            "prog: Matching formats: a b\n");
  EXPECT_STREQ(endianness_name(ozmo_endian_big), "big endian");
  EXPECT_STREQ(endianness_name(ozmo_endian_little), "little endian");
  EXPECT_STREQ(endianness_name(ozmo_endian_unknown), "endianness unknown");
}

// The matrix: every target listed with its byte orders, and with a narrow
// line each table holds exactly one target.
TEST(UtilsCommon, TargetArchMatrix) {
  for (const char* columns : {"10", "0"}) {
    setenv("COLUMNS", columns, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_target_arch_matrix(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("OZMO header file version (Ovek Morvane) ", 0), 0u);
    EXPECT_NE(out.find("elf32-littlearm\n (header little endian, data little endian)\n"), std::string::npos);
    EXPECT_NE(out.find("  arm\n"), std::string::npos) << out;
    const char** targets = ozmo_target_list();
    size_t count = 0;
    for (const char** p = targets; *p; ++p) ++count;
    // Table heads: a line of blanks followed by target names.
    size_t heads = 0, pos = 0;
    std::string first_head;
    while ((pos = out.find("\n\n", pos)) != std::string::npos) {
      // A blank line comes before each table, so counting "\n\n" counts tables, and the text up to
      // the next newline is the table's head.
      ++heads;
      pos += 2;
      std::string line = out.substr(pos, out.find('\n', pos) - pos);
      if (first_head.empty()) first_head = line;
    }
    // At width 10 there must be one table per target; with "0" there must be fewer tables than
    // targets, so targets share them.
    if (std::string(columns) == "10")
      EXPECT_EQ(heads, count) << out;
    else
      EXPECT_LT(heads, count) << out;
    EXPECT_NE(first_head.find(targets[0]), std::string::npos) << first_head;
    free(targets);
  }
  // The environment belongs to the whole process, so the setting must not reach later tests.
  unsetenv("COLUMNS");
}

}  // namespace

namespace {

// Replacing a destination: renamed when it is a plain file, filled by
// copying when it is a link, has other names or is read-only.
TEST(UtilsCommon, ReplaceFilePreserving) {
  program_name = "prog";
  harness::Temp_dir dir;
  // Every replacement uses up the temporary, so each call writes a new one.
  auto temp = [&] { return dir.write("tmp", "new"); };
  struct stat st;

  std::string fresh = dir.file("fresh");
  // With no destination, lstat fails and the temporary is simply renamed.
  EXPECT_EQ(replace_file_preserving(temp().c_str(), fresh.c_str(), false), 0);
  EXPECT_EQ(harness::read_file(fresh), "new");
  EXPECT_FALSE(harness::file_exists(dir.file("tmp")));

  std::string plain = dir.write("plain", "old");
  chmod(plain.c_str(), 0640);
  EXPECT_EQ(replace_file_preserving(temp().c_str(), plain.c_str(), false), 0);
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  // The renamed file brings its own mode along, so 0640 is here only because it was put back from
  // the old file's status.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(harness::read_file(plain), "new");

  std::string target = dir.write("target", "old");
  std::string link = dir.file("link");
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  struct utimbuf old_times = {1000000, 1000000};
  utime(target.c_str(), &old_times);
  EXPECT_EQ(replace_file_preserving(temp().c_str(), link.c_str(), true), 0);
  // lstat looks at the link itself, which a rename over it would have turned into a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(harness::read_file(target), "new");
  EXPECT_FALSE(harness::file_exists(dir.file("tmp")));

  std::string one = dir.write("one", "old");
  std::string two = dir.file("two");
  // The local variable link hides the function, hence the "::".
  ASSERT_EQ(::link(one.c_str(), two.c_str()), 0);
  // Two names make st_nlink 2, which rules out the rename; reading the other name then proves that
  // both still share one file.
  EXPECT_EQ(replace_file_preserving(temp().c_str(), one.c_str(), false), 0);
  EXPECT_EQ(harness::read_file(two), "new");
  // The copy overwrites in place: a longer old file is cut to the new
  // size, a shorter one grows to it.
  harness::write_file(one, std::string(20000, 'o'));
  EXPECT_EQ(replace_file_preserving(temp().c_str(), one.c_str(), false), 0);
  EXPECT_EQ(harness::read_file(two), "new");
  // 70000 bytes exceed the 65536-byte buffer of copy_bytes, so a copy that falls back to it needs
  // more than one read.
  std::string longer = dir.write("tmp", std::string(70000, 'n'));
  EXPECT_EQ(replace_file_preserving(longer.c_str(), two.c_str(), false), 0);
  EXPECT_EQ(harness::read_file(one), std::string(70000, 'n'));
  EXPECT_FALSE(harness::file_exists(longer));

  // Root is not held back by permission bits, so the refusal can be seen only as an ordinary user.
  if (geteuid() != 0) {
    std::string ro = dir.write("ro", "old");
    chmod(ro.c_str(), 0444);
    std::string t = temp();
    testing::internal::CaptureStderr();
    // Mode 0444 lacks the owner's write bit, so the copy is chosen, and its open for writing fails
    // before a byte of the file changes.
    EXPECT_NE(replace_file_preserving(t.c_str(), ro.c_str(), false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: unable to copy file '" + ro + "'; reason: Permission denied\n");
    EXPECT_EQ(harness::read_file(ro), "old");
    // The temporary is removed after a failed copy too.
    EXPECT_FALSE(harness::file_exists(t));
  }
}

}  // namespace
