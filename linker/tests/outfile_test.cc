// The output file written through its mapping, on one thread and on
// several, read back from the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "outfile.h"
#include "test_options.h"

namespace vantor {
namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

// Each step writes `byte` over [offset, offset + size) through a view of
// that range; a `grow` step resizes the image by that many bytes first.
// Views that reach into pieces of the file written before must keep what
// is there; the last piece is short, and the file ends where the image
// does.
TEST(Output_image_file, views_keep_what_was_written_before) {
  const char* argv[] = {"--stats"};
  register_test_options(1, argv);
  ASSERT_FALSE(parameters->options().threads());
  harness::Temp_dir dir;
  const std::string name = dir.file("out");
  struct Step {
    uint64_t grow;
    uint64_t offset;
    uint64_t size;
    unsigned char byte;
  };
  const uint64_t size = 3 * mib + 123;
  const Step steps[] = {
      {0, mib + 10, 100, 0xaa},            // inside the second piece
      {0, mib - 50, 100, 0xbb},            // from the first into the second
      {0, 3 * mib + 100, 23, 0xcc},        // the end of the short last piece
      {0, 2 * mib - 1, mib + 2, 0xdd},     // across the whole third piece
      {0, 3 * mib + 123, 0, 0},            // an empty view at the end
      {0, 0, 1, 0xee},                     // the first byte, last
      {2 * mib, 4 * mib, 10, 0x11},        // past the old end, after a resize
      {0, 3 * mib + 110, 20, 0x22},        // across the old end
  };
  // The file as it ends after the first `count` steps.
  auto check = [&](size_t count) {
    std::vector<unsigned char> expected(size, 0);
    {
      Output_image_file of(name.c_str());
      of.open(size);
      ASSERT_TRUE(of.is_file_mapped());
      for (size_t k = 0; k < count; ++k) {
        const Step& s = steps[k];
        if (s.grow != 0) {
          of.resize(of.filesize() + s.grow);
          expected.resize(of.filesize(), 0);
        }
        unsigned char* view = of.get_output_view(s.offset, s.size);
        memset(view, s.byte, s.size);
        memset(expected.data() + s.offset, s.byte, s.size);
      }
      of.finish_and_close();
    }
    const std::string got = harness::read_file(name);
    ASSERT_EQ(got.size(), expected.size()) << "after " << count << " steps";
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(got[i]), expected[i])
          << "at offset " << i << " after " << count << " steps";
  };
  check(6);
  check(std::size(steps));
}

// Threads write their stripes of every piece at once: a view that came
// while another thread filled a piece it covers waits, so that no stripe is
// zeroed after it was written.
TEST(Output_image_file, views_on_threads_wait_for_the_pieces_they_cover) {
  const char* argv[] = {"--stats"};
  register_test_options(1, argv);
  harness::Temp_dir dir;
  const std::string name = dir.file("out");
  constexpr unsigned writers = 8;
  constexpr uint64_t stripe = 4096, pieces = 48, size = pieces * mib + 5;
  // Where writer t's stripe in piece p starts; the last writer's crosses
  // into the next piece (none past the last).
  auto stripe_at = [](uint64_t p, unsigned t) {
    return t + 1 == writers ? (p + 1) * mib - stripe / 2 : p * mib + (t + 1) * 2 * stripe;
  };
  auto writes = [](uint64_t p, unsigned t) { return t + 1 != writers || p + 1 < pieces; };
  {
    Output_image_file of(name.c_str());
    of.open(size);
    ASSERT_TRUE(of.is_file_mapped());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < writers; ++t)
      threads.emplace_back([&, t] {
        for (uint64_t p = 0; p < pieces; ++p)
          if (writes(p, t))
            memset(of.get_output_view(stripe_at(p, t), stripe), static_cast<int>(t + 1), stripe);
      });
    for (std::thread& th : threads) th.join();
    of.finish_and_close();
  }
  const std::string got = harness::read_file(name);
  ASSERT_EQ(got.size(), size);
  for (uint64_t p = 0; p < pieces; ++p)
    for (unsigned t = 0; t < writers; ++t)
      for (uint64_t i = 0; writes(p, t) && i < stripe; ++i)
        ASSERT_EQ(static_cast<unsigned char>(got[stripe_at(p, t) + i]), t + 1)
            << "writer " << t << " in piece " << p << " at " << i;
}

}  // namespace
}  // namespace vantor
