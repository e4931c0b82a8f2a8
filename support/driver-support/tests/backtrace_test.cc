// The backtrace library on this very program (built twice, with DWARF 4
// and with DWARF 5), and its ELF reader on damaged copies of it.
#include "driver-support/backtrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../src/backtrace_internal.h"
#include "elf/elf.h"
#include "harness/harness.h"

namespace {

struct Frame {
  uintptr_t pc;
  std::string file;
  int line;
  std::string function;
};

struct Collected {
  std::vector<Frame> frames;
  std::vector<std::string> errors;
  // 0 lets the walk run to its end; otherwise on_frame stops it once this many frames are stored.
  int stop_after = 0;
};

// Null strings are stored as empty ones. The nonzero 7 stops the walk, and the stop test checks
// that the same value comes back.
int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  Collected* c = static_cast<Collected*>(data);
  c->frames.push_back({pc, file ? file : "", line, function ? function : ""});
  return c->stop_after != 0 && static_cast<int>(c->frames.size()) == c->stop_after ? 7 : 0;
}

// Joins message and number, so the texts expected below end in /0 or /-1.
void on_error(void* data, const char* message, int errnum) {
  static_cast<Collected*>(data)->errors.push_back(std::string(message) + "/" +
                                                  std::to_string(errnum));
}

// The tests that read the running program share this one context, made on first use.
backtrace_context* state() {
  static backtrace_context* s = backtrace_state_new(nullptr, 0, on_error, nullptr);
  return s;
}

int call_line = 0;

__attribute__((noinline)) int level3(Collected* c, int skip) {
  // Must stay directly above the return: __LINE__ + 1 is the line of the call that the walk should
  // report.
  call_line = __LINE__ + 1;
  return backtrace_collect(state(), skip, on_frame, on_error, c);
}
// noinline keeps each level a function of its own, which the walk can report by name.
__attribute__((noinline)) int level2(Collected* c, int skip) { return level3(c, skip) + 0; }
__attribute__((noinline)) int level1(Collected* c, int skip) { return level2(c, skip) + 0; }

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Backtrace, WalksThisProgramWithLines) {
  Collected c;
  EXPECT_EQ(level1(&c, 0), 0);
  ASSERT_GE(c.frames.size(), 3u) << (c.errors.empty() ? "" : c.errors[0]);
  EXPECT_NE(c.frames[0].function.find("level3"), std::string::npos) << c.frames[0].function;
  EXPECT_TRUE(ends_with(c.frames[0].file, "backtrace_test.cc")) << c.frames[0].file;
  EXPECT_EQ(c.frames[0].line, call_line);
  EXPECT_NE(c.frames[1].function.find("level2"), std::string::npos);
  EXPECT_NE(c.frames[2].function.find("level1"), std::string::npos);
  // The streamed operand is evaluated only when the expectation fails, so errors[0] exists
  // whenever it is read.
  EXPECT_TRUE(c.errors.empty()) << c.errors[0];

  Collected skipped;
  // Skipping 2 frames drops level3 and level2, so level1 comes first.
  level1(&skipped, 2);
  ASSERT_FALSE(skipped.frames.empty());
  EXPECT_NE(skipped.frames[0].function.find("level1"), std::string::npos);

  Collected stopped;
  stopped.stop_after = 3;
  EXPECT_EQ(level1(&stopped, 0), 7);
  EXPECT_EQ(stopped.frames.size(), 3u);
}

// A symbol without a size is recorded with address 0, which then fails the address comparison in
// the test.
void on_symbol(void* data, uintptr_t, const char* name, uintptr_t address, uintptr_t size) {
  auto* out = static_cast<std::pair<std::string, uintptr_t>*>(data);
  *out = {name ? name : "", size != 0 ? address : 0};
}

TEST(Backtrace, SymbolLookup) {
  std::pair<std::string, uintptr_t> found;
  uintptr_t address = reinterpret_cast<uintptr_t>(&level2);
  // One byte past the start: the lookup must find the symbol that contains an address, not just
  // one that begins there.
  EXPECT_EQ(backtrace_lookup_symbol(state(), address + 1, on_symbol, on_error, &found), 1);
  EXPECT_NE(found.first.find("level2"), std::string::npos) << found.first;
  EXPECT_EQ(found.second, address);
}

TEST(Backtrace, PageAllocator) {
  Collected c;
  backtrace_context* ctx = backtrace_state_new(nullptr, 0, on_error, &c);
  ASSERT_NE(ctx, nullptr);
  char* a = static_cast<char*>(backtrace_mem_get(ctx, 5, on_error, &c));
  char* b = static_cast<char*>(backtrace_mem_get(ctx, 3, on_error, &c));
  // The 5 bytes are rounded up to 8, and the second block follows directly.
  EXPECT_EQ(b - a, 8);
  backtrace_growvec v = {};
  ASSERT_NE(backtrace_growvec_extend(ctx, 24, on_error, &c, &v), nullptr);
  // A fresh vector reserves more than was requested: 16 times 24 is 384.
  EXPECT_EQ(v.used + v.spare, 384u);
  EXPECT_TRUE(c.errors.empty());
}

// Damaged copies of this program, read as the executable.
std::vector<unsigned char> self_image() {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), {});
}

using R = elf::Records<64, false>;

// Writes the image to a temporary file and reads it through a new context, so a failure with one
// image does not carry over to the next. Returns the messages in the order they were reported.
std::vector<std::string> errors_for(const std::vector<unsigned char>& image) {
  harness::Temp_dir dir;
  std::string path = dir.file("exe");
  harness::write_file(path, std::string(image.begin(), image.end()));
  Collected c;
  backtrace_context* ctx = backtrace_state_new(path.c_str(), 0, on_error, &c);
  backtrace_lookup_location(ctx, reinterpret_cast<uintptr_t>(&level1), on_frame, on_error, &c);
  // A failed initialisation stays failed.
  backtrace_lookup_location(ctx, reinterpret_cast<uintptr_t>(&level1), on_frame, on_error, &c);
  return c.errors;
}

TEST(Backtrace, DamagedExecutablesAreRefusedSafely) {
  std::vector<unsigned char> image = self_image();
  // The truncated case needs a file longer than the 4096 bytes it keeps.
  ASSERT_GT(image.size(), 4096u);
  elf::Ehdr eh = R::ehdr(image.data());
  ASSERT_EQ(eh.e_type, elf::ET_DYN);  // position independent: read through the loaded objects
  // Read it as a plain executable so that the copy itself is parsed.
  auto as_exec = [&](std::vector<unsigned char> img) {
    // img is a by-value copy, so each case starts from the undamaged image.
    elf::Ehdr h = R::ehdr(img.data());
    h.e_type = elf::ET_EXEC;
    R::put_ehdr(img.data(), h);
    return img;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> image;
    std::string error;
  };
  std::vector<Case> cases;
  {
    auto img = as_exec(image);
    img[elf::EI_CLASS] = elf::ELFCLASS32;
    cases.push_back({"other class", img, "executable file is unexpected ELF class/0"});
  }
  {
    auto img = as_exec(image);
    img[0] = 0;
    cases.push_back({"not ELF", img, "executable file is not ELF/0"});
  }
  {
    auto img = as_exec(image);
    // The ELF header survives the cut, but the section header table it points to should now lie
    // beyond the end.
    img.resize(4096);
    cases.push_back({"truncated", img, "ELF section headers out of range/0"});
  }
  {
    auto img = as_exec(image);
    elf::Ehdr h = R::ehdr(img.data());
    // Valid indices end at e_shnum - 1, so this one is outside the table.
    h.e_shstrndx = static_cast<uint16_t>(h.e_shnum + 5);
    R::put_ehdr(img.data(), h);
    cases.push_back({"name table index", img, "ELF section name table out of range/0"});
  }
  {
    auto img = as_exec(image);
    elf::Ehdr h = R::ehdr(img.data());
    unsigned char* sh = img.data() + h.e_shoff + R::S::shdr * h.e_shstrndx;
    elf::Shdr s = R::shdr(sh);
    // 1 << 40 is 1 TiB, which takes the name table far past the end of the file.
    s.sh_size = uint64_t{1} << 40;
    R::put_shdr(sh, s);
    cases.push_back({"name table size", img, "ELF section name table out of range/0"});
  }
  {
    auto img = as_exec(image);
    elf::Ehdr h = R::ehdr(img.data());
    // Section 0 is the reserved null entry, so the first real section is changed.
    unsigned char* sh = img.data() + h.e_shoff + R::S::shdr * 1;
    elf::Shdr s = R::shdr(sh);
    // An offset just under 2 GiB, beyond the end of the name table.
    s.sh_name = 0x7fffffff;
    R::put_shdr(sh, s);
    cases.push_back({"section name", img, "ELF section name out of range/0"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> errors = errors_for(c.image);
    // The first message must name the particular damage and the last must be the general failure,
    // hence at least two.
    ASSERT_GE(errors.size(), 2u) << c.what;
    EXPECT_EQ(errors[0], c.error) << c.what;
    EXPECT_EQ(errors.back(), "failed to read executable information/-1") << c.what;
  }
}

TEST(Backtrace, DamagedDebugSectionsAreBounded) {
  // Debug sections pointing past the end of the file are taken as absent;
  // the DWARF of the copy is then not read and lookups go on.
  std::vector<unsigned char> image = self_image();
  elf::Ehdr h = R::ehdr(image.data());
  h.e_type = elf::ET_EXEC;
  R::put_ehdr(image.data(), h);
  for (unsigned i = 1; i < h.e_shnum; ++i) {
    unsigned char* sh = image.data() + h.e_shoff + R::S::shdr * i;
    elf::Shdr s = R::shdr(sh);
    // Program data without flags is not loaded at run time; this picks out sections such as
    // .debug_info and leaves code and data alone.
    if (s.sh_type == elf::SHT_PROGBITS && s.sh_flags == 0) {
      s.sh_offset = uint64_t{1} << 50;
      R::put_shdr(sh, s);
    }
  }
  std::vector<std::string> errors = errors_for(image);
  // Other messages are allowed; one containing "failed" would mean that the whole executable was
  // given up.
  for (const std::string& e : errors) EXPECT_EQ(e.find("failed"), std::string::npos) << e;
}

}  // namespace
