// The descriptor pool and file views, on Debian's armhf libc.a and on
// small files made here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdline.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "fileread.h"
#include "page_release.h"
#include "harness/harness.h"
#include "parameters.h"
#include "test_options.h"

namespace vantor {
namespace {

void register_options() {
  const char* argv[] = {"--stats"};
  register_test_options(1, argv);
}

class Holder_task : public Task {
 public:
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue*) override {}
  std::string task_label() override { return "holder"; }
};

const char libc_a[] = "/usr/arm-linux-gnueabihf/lib/libc.a";

std::string pread_all(const char* path, uint64_t start, uint64_t size) {
  std::string s(size, '\0');
  int fd = ::open(path, O_RDONLY);
  EXPECT_EQ(pread(fd, s.data(), size, start), static_cast<ssize_t>(size));
  ::close(fd);
  return s;
}

// A descriptor reused deep in the free list and then closed must leave the
// list: the system hands its number out again.
TEST(Descriptor_pool, closing_a_reused_descriptor_unlinks_it) {
  register_options();
  harness::Temp_dir dir;
  std::string a = dir.write("a", "a"), b = dir.write("b", "b"), c = dir.write("c", "c");
  Descriptor_pool pool;
  int fa = pool.open(-1, a.c_str(), O_RDONLY, 0);
  pool.release(fa, false);
  int fb = pool.open(-1, b.c_str(), O_RDONLY, 0);
  pool.release(fb, false);
  ASSERT_EQ(pool.free_list_length(), 2);
  // Reused while not at the head of the list, then closed for good.
  ASSERT_EQ(pool.open(fa, a.c_str(), O_RDONLY, 0), fa);
  pool.release(fa, true);
  EXPECT_FALSE(pool.on_free_list(fa));
  EXPECT_EQ(pool.free_list_length(), 1);
  // The system gives the number to the next open.
  int fc = pool.open(-1, c.c_str(), O_RDONLY, 0);
  ASSERT_EQ(fc, fa);
  pool.release(fc, false);
  EXPECT_EQ(pool.free_list_length(), 2) << "the free list is cut or has a cycle";
  pool.close_all();
  EXPECT_EQ(pool.free_list_length(), 0);
  EXPECT_EQ(pool.open_count(), 0);
}

TEST(Descriptor_pool, reuse_and_other_files) {
  register_options();
  harness::Temp_dir dir;
  std::string a = dir.write("a", "a"), b = dir.write("b", "b");
  Descriptor_pool pool;
  int fa = pool.open(-1, a.c_str(), O_RDONLY, 0);
  pool.release(fa, false);
  EXPECT_EQ(pool.open(fa, a.c_str(), O_RDONLY, 0), fa) << "same file, same descriptor";
  EXPECT_EQ(pool.open_count(), 1);
  // A previous number that now belongs to another file opens anew.
  int fb = pool.open(fa, b.c_str(), O_RDONLY, 0);
  EXPECT_NE(fb, fa);
  EXPECT_EQ(pool.open_count(), 2);
  pool.release(fa, true);
  pool.release(fb, true);
  EXPECT_EQ(pool.open_count(), 0);
}

class Views : public testing::Test {
 protected:
  void SetUp() override {
    register_options();
    if (access(libc_a, R_OK) != 0) GTEST_SKIP() << "no armhf libc.a";
    ASSERT_TRUE(file.open(&task, libc_a));
  }
  void TearDown() override {
    if (file.is_locked()) file.unlock_file(&task);
  }
  Holder_task task;
  File_read file;
};

TEST_F(Views, pages_are_mapped_shared_and_replaced) {
  const unsigned char* p = file.view_bytes(0, 100, 100, false, false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 100), pread_all(libc_a, 100, 100));
  EXPECT_EQ(file.view_count(), 1u);
  EXPECT_EQ(file.mapped_bytes(), 8192u);
  // Mapped, not copied: the page starts on a page boundary of memory.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p - 100) % 4096, 0u);

  EXPECT_EQ(file.view_bytes(0, 8000, 100, false, false), p - 100 + 8000);
  EXPECT_EQ(file.mapped_bytes(), 8192u) << "the first page's view is reused";

  const unsigned char* q = file.view_bytes(0, 8100, 200, false, false);
  EXPECT_EQ(file.view_count(), 1u);
  EXPECT_EQ(file.saved_view_count(), 1u) << "the larger view replaced the first";
  EXPECT_EQ(file.mapped_bytes(), 8192u + 16384u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q), 200), pread_all(libc_a, 8100, 200));

  file.view_bytes(0, 8192 + 10, 10, false, false);
  EXPECT_EQ(file.view_count(), 2u) << "a view of page 0 is not used for page 1";
}

TEST_F(Views, aligned_views_of_unaligned_objects) {
  const unsigned char* mapped = file.view_bytes(0, 0, 64, false, false);
  // No target yet: 8-byte alignment.  Base 6 needs a copy shifted by 2.
  const unsigned char* aligned = file.view_bytes(6, 0, 16, true, false);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(aligned), 16), pread_all(libc_a, 6, 16));
  EXPECT_EQ(file.view_bytes(6, 0, 16, false, false), mapped + 6) << "unaligned uses the mapping";
}

TEST_F(Views, read_multiple_groups_spans) {
  std::vector<std::string> buffers(200, std::string(100, '\0'));
  std::vector<Read_span> spans;
  uint64_t offset = 0;
  for (size_t i = 0; i < buffers.size(); ++i) {
    spans.push_back({offset, 100, reinterpret_cast<unsigned char*>(buffers[i].data())});
    offset += i % 50 == 49 ? 20000 : 1000;  // some gaps too wide for one group
  }
  file.read_multiple(4096, spans);
  for (size_t i = 0; i < spans.size(); ++i)
    ASSERT_EQ(buffers[i], pread_all(libc_a, 4096 + spans[i].offset, 100)) << "span " << i;
  EXPECT_EQ(file.view_count(), 0u) << "reads make no views";
}

TEST_F(Views, unlocking_frees_views_unless_objects_share_the_file) {
  uint64_t total = File_read::total_mapped_bytes();
  file.view_bytes(0, 0, 100, false, false);
  file.unlock_file(&task);
  EXPECT_EQ(file.view_count(), 0u);
  EXPECT_EQ(File_read::total_mapped_bytes(), total + 8192) << "counted for --stats";
  EXPECT_GE(File_read::maximum_mapped_bytes(), 8192u);
  file.lock(&task);
  file.add_object();
  file.add_object();
  file.view_bytes(0, 0, 100, false, false);
  file.unlock_file(&task);
  EXPECT_EQ(file.view_count(), 1u) << "archive members keep the views";
  file.lock(&task);
  file.clear_views(File_read::CLEAR_VIEWS_ARCHIVE);
  EXPECT_EQ(file.view_count(), 0u);
}

// Every byte of libc.a through views of 64 KiB: the figure of the file
// layer's own cost, and the bytes mapped (none copied).
TEST_F(Views, whole_archive_in_windows) {
  auto start = std::chrono::steady_clock::now();
  uint64_t size = file.filesize(), sum = 0;
  for (uint64_t off = 0; off < size; off += 65536) {
    uint64_t n = size - off < 65536 ? size - off : 65536;
    const unsigned char* p = file.view_bytes(0, off, n, false, false);
    for (uint64_t i = 0; i < n; i += 64) sum += p[i];
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(file.mapped_bytes(), size);
  EXPECT_LT(file.mapped_bytes(), size + 2 * 65536 + 8192);
  printf("[ figure ] %llu bytes of libc.a viewed in %.4f s, %llu bytes mapped (sum %llu)\n",
         static_cast<unsigned long long>(size), seconds,
         static_cast<unsigned long long>(file.mapped_bytes()),
         static_cast<unsigned long long>(sum));
}

// A small file is mapped once, whole, the first time a task asks for any
// part of it, even where a caller asked for a copy-free cache of one page;
// the mapping serves every later task.  After the last pass the pages go
// back to the system and read in again if anything still looks.
TEST(File_read, small_file_is_one_mapping_for_the_link) {
  register_options();
  harness::Temp_dir dir;
  std::string contents;
  for (int i = 0; i < 20000; ++i) contents += static_cast<char>('a' + i % 23);
  std::string path = dir.write("small.o", contents);
  Holder_task task;
  File_read file;
  ASSERT_TRUE(file.open(&task, path));
  const unsigned char* p = file.view_bytes(0, 100, 10, true, true);
  const unsigned char* q = file.view_bytes(0, 17000, 3000, false, true);
  EXPECT_EQ(q, p - 100 + 17000) << "later pages come from the same mapping";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q), 3000), contents.substr(17000));
  EXPECT_EQ(file.view_count(), 1u);
  EXPECT_EQ(file.mapped_bytes(), 20000u);
  uint64_t total = File_read::total_mapped_bytes();
  file.unlock_file(&task);
  EXPECT_EQ(File_read::total_mapped_bytes(), total + 20000);
  EXPECT_EQ(file.view_count(), 1u) << "the mapping outlives the lock";
  file.lock(&task);
  EXPECT_EQ(file.view_bytes(0, 8192, 4, false, false), p - 100 + 8192);
  EXPECT_EQ(file.mapped_bytes(), 0u) << "nothing mapped anew";
  file.uncache_views();
  file.unlock_file(&task);
  file.lock(&task);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.view_bytes(0, 0, 20000, false, false)),
                        20000),
            contents)
      << "pages given back read in again";
  EXPECT_EQ(file.mapped_bytes(), 0u);
  file.unlock_file(&task);
}

TEST(File_read, range_past_the_end_is_fatal) {
  register_options();
  harness::Temp_dir dir;
  std::string path = dir.write("small", std::string(100, 'x'));
  EXPECT_EXIT(
      {
        Holder_task task;
        File_read file;
        file.open(&task, path);
        file.view_bytes(0, 50, 51, false, false);
      },
      testing::ExitedWithCode(1),
      "fatal error: .*small: attempt to map 51 bytes at offset 50 exceeds size of file; the "
      "file may be corrupt");
  EXPECT_EXIT(
      {
        Holder_task task;
        File_read file;
        file.open(&task, path);
        file.view_bytes(~uint64_t{0} - 5, 10, 10, false, false);
      },
      testing::ExitedWithCode(1), "the file may be corrupt");
}

TEST(File_read, truncated_file_is_too_short) {
  register_options();
  harness::Temp_dir dir;
  std::string path = dir.write("shrinks", std::string(100, 'x'));
  EXPECT_EXIT(
      {
        Holder_task task;
        File_read file;
        file.open(&task, path);
        if (truncate(path.c_str(), 40) != 0) exit(3);
        unsigned char buffer[100];
        file.read_bytes(0, 100, buffer);
      },
      testing::ExitedWithCode(1), "shrinks: file too short: read only 40 of 100 bytes at 0");
}

// Files of 4 GiB and more are refused, not truncated to a 32-bit size.
TEST(File_read, files_of_four_gigabytes_are_refused) {
  register_options();
  harness::Temp_dir dir;
  std::string path = dir.file("huge");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, (off_t{1} << 32) + 16) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  ::close(fd);
  Holder_task task;
  File_read file;
  errno = 0;
  EXPECT_FALSE(file.open(&task, path));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(file.is_locked());
}

// Pages given back in batches: a shared mapping of a written file and a
// private one of a read file keep their bytes, and a range unmapped (and
// mapped again for something else) before its batch went is left alone.
// Within the budget a range stays resident for the next pass; past it, or
// after its last pass, its pages go (anonymous memory shows it: its bytes
// read zero).
TEST(Page_release, batches_keep_file_bytes_and_spare_reused_ranges) {
  harness::Temp_dir dir;
  Page_release pages;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 8 * page;
  std::string path = dir.write("image", std::string(size, '\0'));
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  auto* shared = static_cast<unsigned char*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(shared, MAP_FAILED);
  for (size_t i = 0; i < size; ++i) shared[i] = static_cast<unsigned char>(i % 251);
  auto* readonly =
      static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  ASSERT_NE(readonly, MAP_FAILED);
  // A range that goes away before its batch, its addresses then anonymous
  // memory holding something else.
  auto* doomed = static_cast<unsigned char*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(doomed, MAP_FAILED);

  // Unaligned ranges: the whole pages around them go.
  pages.release(shared + 100, size / 2, true);
  pages.release(readonly + page + 7, 3 * page, true);
  pages.release(doomed, size, true);
  pages.forget(doomed, size);
  ASSERT_EQ(munmap(doomed, size), 0);
  auto* reused = static_cast<unsigned char*>(mmap(doomed, size, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
  ASSERT_EQ(reused, doomed);
  memset(reused, 0x5a, size);
  // Kept files for a budget of 4 pages.
  while (pages.budget() < 4 * page) pages.note_kept(page);
  ASSERT_EQ(pages.budget(), 4 * page);
  auto* anon = static_cast<unsigned char*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(anon, MAP_FAILED);
  memset(anon, 0x77, size);
  pages.release(anon, 3 * page, false);             // kept
  pages.release(anon, 3 * page, false);             // kept still, counted once
  pages.release(anon + 4 * page, page - 1, false);  // within the budget
  pages.release(anon + 6 * page, 2 * page, false);  // past it
  // Enough ranges of a scratch mapping to send every batch.
  const size_t scratch_pages = 1024;
  auto* scratch = static_cast<unsigned char*>(mmap(nullptr, scratch_pages * page, PROT_READ,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(scratch, MAP_FAILED);
  auto send_batches = [&] {
    for (size_t i = 0; i < scratch_pages; i += 2) pages.release(scratch + i * page, page, true);
  };
  send_batches();
  for (size_t i = 0; i < size; ++i)
    ASSERT_EQ(anon[i], i < 6 * page ? 0x77 : 0) << "anonymous byte " << i;
  // The last pass: the kept range goes, the budget frees for another.
  pages.release(anon, 3 * page, true);
  pages.release(anon + 6 * page, 2 * page, false);
  memset(anon + 6 * page, 0x77, 2 * page);
  send_batches();
  for (size_t i = 0; i < size; ++i)
    ASSERT_EQ(anon[i], i < 3 * page ? 0 : 0x77) << "anonymous byte after " << i;
  munmap(anon, size);

  for (size_t i = 0; i < size; ++i) {
    ASSERT_EQ(shared[i], i % 251) << "shared byte " << i;
    ASSERT_EQ(readonly[i], i % 251) << "read-only byte " << i;
    ASSERT_EQ(reused[i], 0x5a) << "reused byte " << i;
  }
  std::string back(size, '\0');
  ASSERT_EQ(pread(fd, back.data(), size, 0), static_cast<ssize_t>(size));
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<unsigned char>(back[i]), i % 251);
  pages.forget(scratch, scratch_pages * page);
  munmap(scratch, scratch_pages * page);
  munmap(reused, size);
  munmap(readonly, size);
  munmap(shared, size);
  ::close(fd);
}

// Batches sent from the thread of their own: their pages go, and a range
// forgotten while its batch waits for that thread or is on its way is not
// advised once its addresses hold something else.
TEST(Page_release, own_thread_sends_batches_and_spares_forgotten_ranges) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 8 * page;
  const size_t scratch_pages = 2048;
  auto map = [](size_t bytes, int prot) {
    void* p = mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
  };
  unsigned char* scratch = map(scratch_pages * page, PROT_READ);
  ASSERT_NE(scratch, nullptr);
  for (int round = 0; round < 20; ++round) {
    auto pages = std::make_unique<Page_release>();
    pages->send_from_own_thread();
    unsigned char* anon = map(size, PROT_READ | PROT_WRITE);
    unsigned char* doomed = map(size, PROT_READ | PROT_WRITE);
    ASSERT_NE(anon, nullptr);
    ASSERT_NE(doomed, nullptr);
    memset(anon, 0x77, size);
    memset(doomed, 0x77, size);
    pages->release(anon, size, true);
    pages->release(doomed, size, true);
    // The two ranges' batch is full and sent; the next ones queue behind.
    for (size_t i = 0; i < scratch_pages; i += 2) pages->release(scratch + i * page, page, true);
    pages->forget(doomed, size);
    ASSERT_EQ(munmap(doomed, size), 0);
    auto* reused = static_cast<unsigned char*>(mmap(
        doomed, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
    ASSERT_EQ(reused, doomed);
    memset(reused, 0x5a, size);
    // The end of the releaser waits for every batch sent.
    for (size_t i = 1; i < scratch_pages; i += 2) pages->release(scratch + i * page, page, true);
    pages.reset();
    for (size_t i = 0; i < size; ++i) {
      ASSERT_EQ(anon[i], 0) << "anonymous byte " << i;
      ASSERT_EQ(reused[i], 0x5a) << "reused byte " << i;
    }
    munmap(anon, size);
    munmap(reused, size);
  }
  munmap(scratch, scratch_pages * page);
}

}  // namespace
}  // namespace vantor
