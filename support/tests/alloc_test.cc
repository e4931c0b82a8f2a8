/*
 * Checks the allocation wrappers and the file name helpers through their visible results. Cases
 * that end the process or tune the heap run as death tests, in a child process, so their exit code
 * and error output can be matched and their global settings do not reach other tests. The file
 * system cases each build what they need in a temporary directory of their own.
 */
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {

// A zero size must still give a non-null pointer that can be freed, also from xrealloc, where a
// plain realloc may free the block and return null. Reading c[0] relies on at least one zeroed
// byte being there.
TEST(Alloc, ZeroSizesGiveOneByte) {
  void* a = xmalloc(0);
  ASSERT_NE(a, nullptr);
  void* b = xrealloc(xmalloc(8), 0);
  ASSERT_NE(b, nullptr);
  unsigned char* c = static_cast<unsigned char*>(xcalloc(0, 16));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[0], 0);
  free(a);
  free(b);
  free(c);
}

// The arguments are the source, the bytes to copy and the bytes to allocate: 3 are copied and the
// other 5 must be zero.
TEST(Alloc, MemdupZeroFillsTheTail) {
  char* p = static_cast<char*>(xmemdup("abc", 3, 8));
  EXPECT_EQ(memcmp(p, "abc\0\0\0\0\0", 8), 0);
  free(p);
  char* s = xstrdup("hello");
  EXPECT_STREQ(s, "hello");
  free(s);
}

// With no program name set, the message still begins with a newline but has no "name: " prefix.
// The total varies with earlier allocations, so only its form is matched.
TEST(AllocDeath, FailureWithoutProgramNameStartsWithEmptyLine) {
  EXPECT_EXIT(xmalloc(SIZE_MAX / 2), testing::ExitedWithCode(1),
              "^\nout of memory allocating [0-9]+ bytes after a total of [0-9]+ bytes\n$");
}

// The pattern also fixes the order: the hook's output follows the complete message, and the
// process then exits with code 1. The literal byte count is SIZE_MAX / 2 for a 64-bit size_t.
TEST(AllocDeath, FailureNamesTheProgramAndRunsCleanup) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("prog");
        _xexit_cleanup = [] { fputs("cleanup ran\n", stderr); };
        xrealloc(nullptr, SIZE_MAX / 2);
      },
      testing::ExitedWithCode(1),
      "^\nprog: out of memory allocating 9223372036854775807 bytes after a total of [0-9]+ "
      "bytes\ncleanup ran\n$");
  // The product stays just below SIZE_MAX / 2, so the multiplication does not wrap and the
  // allocation itself has to fail.
  EXPECT_EXIT(xcalloc(SIZE_MAX / 16, 8), testing::ExitedWithCode(1), "out of memory allocating");
}

// Whether every page inside [p, p + n) is resident (all) or none is.
bool resident_pages(const void* p, size_t n, bool all) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, leaving out pages shared with neighbouring memory. With
  // 4096-byte pages, p = 0x1010 and n = 0x3000 give 0x2000 to 0x4000, two pages. The range must
  // contain a page boundary, or e would lie below b.
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  std::vector<unsigned char> v((e - b) / page);
  // A failed query gives false for either value of all, so the caller's check fails instead of
  // passing unnoticed.
  if (mincore(reinterpret_cast<void*>(b), e - b, v.data()) != 0) return false;
  for (unsigned char c : v)
    if (bool(c & 1) != all) return false;
  return true;
}

// Live pieces separate a free run of 16 MiB from one of 1 MiB, and the 8 MiB limit lies between
// them. The mallopt calls keep the 256 KiB pieces in the heap and stop free from trimming it. The
// residency checks skip the first and last piece of each run, where the allocator may keep its own
// data. Exit codes 1 to 4 tell which check failed.
TEST(AllocDeath, ReleaseLargeFreeBlocksKeepsLiveAndSmallFreeMemory) {
  // (in a process of its own: its heap set as a linker sets it)
  EXPECT_EXIT(
      {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        constexpr size_t kPiece = 256 << 10;
        // (xmalloc: not an allocation the compiler may leave out)
        auto filled = [](size_t n, char c) {
          char* p = static_cast<char*>(xmalloc(n));
          // Writing every byte makes the pages resident; untouched pages would look released
          // without any release.
          memset(p, c, n);
          return p;
        };
        char* live[3];
        char* large[64];  // freed: one block of 16 MiB
        char* small[4];   // freed: one block of 1 MiB
        live[0] = filled(kPiece, 'a');
        for (char*& p : large) p = filled(kPiece, 'b');
        live[1] = filled(kPiece, 'c');
        for (char*& p : small) p = filled(kPiece, 'd');
        live[2] = filled(kPiece, 'e');
        for (char* p : large) free(p);
        for (char* p : small) free(p);
        release_large_free_blocks(size_t(8) << 20);
        const char* want = "ace";
        for (int i = 0; i < 3; ++i)
          for (size_t k = 0; k < kPiece; ++k)
            if (live[i][k] != want[i]) _exit(1);
        if (!resident_pages(large[1], 62 * kPiece, false)) _exit(2);
        if (!resident_pages(small[1], 2 * kPiece, true)) _exit(3);
        // The heap goes on serving from the released block.
        for (char*& p : large) p = filled(kPiece, 'f');
        for (char* p : large)
          if (p[kPiece - 1] != 'f') _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Filenames, BaseNamesAndHashes) {
  EXPECT_STREQ(lbasename("a/b/c.o"), "c.o");
  EXPECT_STREQ(lbasename("dir/"), "");
  EXPECT_STREQ(lbasename("plain"), "plain");
  // A backslash is an ordinary character for lbasename, while the drive variant below treats it as
  // a separator.
  EXPECT_STREQ(lbasename("a\\b"), "a\\b");
  EXPECT_STREQ(lbasename_with_drive("C:foo"), "foo");
  EXPECT_STREQ(lbasename_with_drive("c:\\x\\y/z.c"), "z.c");
  EXPECT_EQ(filename_hash_key(""), 0u);
  // The hash ignores case and the kind of slash although filename_equal below does not ignore
  // case. Equal names still hash alike; different ones may merely collide.
  EXPECT_EQ(filename_hash_key("Dir\\File.C"), filename_hash_key("dir/file.c"));
  // 'a' is 97, so the expected value is -16 wrapped to 32 bits, 4294967280.
  EXPECT_EQ(filename_hash_key("a"), uint32_t('a' - 113));
  EXPECT_FALSE(filename_equal("Dir/File.c", "dir/file.c"));
  EXPECT_LT(filename_cmp("a", "b"), 0);
  EXPECT_EQ(filename_ncmp("abc", "abd", 2), 0);
  EXPECT_EQ(hex_value('f'), 15u);
  EXPECT_EQ(hex_value('A'), 10u);
  EXPECT_FALSE(hex_p('g'));
}

// A result of 0 means removed, 1 means not an ordinary file or link, or not there at all. The
// dangling link shows that the link itself is judged and not its target.
TEST(Filenames, UnlinkOnlyOrdinaryFilesAndLinks) {
  harness::Temp_dir dir;
  std::string f = dir.write("f", "x");
  std::string d = dir.file("d");
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  std::string l = dir.file("dangling");
  ASSERT_EQ(symlink("/nonexistent/target", l.c_str()), 0);
  EXPECT_EQ(unlink_if_ordinary(f.c_str()), 0);
  EXPECT_FALSE(harness::file_exists(f));
  EXPECT_EQ(unlink_if_ordinary(d.c_str()), 1);
  EXPECT_TRUE(harness::file_exists(d));
  EXPECT_EQ(unlink_if_ordinary(l.c_str()), 0);
  EXPECT_FALSE(harness::file_exists(l));
  EXPECT_EQ(unlink_if_ordinary(dir.file("missing").c_str()), 1);
}

TEST(Filenames, ResolvedComparison) {
  harness::Temp_dir dir;
  std::string f = dir.write("f", "x");
  std::string link = dir.file("l");
  ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
  EXPECT_TRUE(filename_same_resolved(f.c_str(), link.c_str()));
  EXPECT_TRUE(filename_same_resolved((dir.path() + "/./f").c_str(), f.c_str()));
  EXPECT_FALSE(filename_same_resolved(f.c_str(), dir.path().c_str()));
  // A path that cannot be resolved comes back as an allocated copy, which the caller frees.
  char* r = lrealpath("/no/such/path");
  EXPECT_STREQ(r, "/no/such/path");
  free(r);
}

}  // namespace
