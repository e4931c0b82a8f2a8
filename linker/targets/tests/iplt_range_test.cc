// The empty range of IRELATIVE relocations a static link without IFUNC
// symbols gives the start code, on each back end that places it at the
// start of the first writable load segment: both ends at that address, and
// only when the program names them; a relocatable output leaves them
// undefined.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// The word of `bytes` bytes at a file image offset, in the output's order.
uint64_t word(const harness::Mini_elf& elf, const std::string& data, uint64_t off, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    int at = elf.big_endian() ? i : bytes - 1 - i;
    v = v << 8 | static_cast<unsigned char>(data[off + at]);
  }
  return v;
}

TEST(IpltRange, EmptyRangeAtTheWritableSegment) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  struct Case {
    const char* name;
    harness::Target target;
    std::vector<std::string> flags;
    const char* prefix;  // __rela or __rel
  };
  const std::vector<Case> cases = {
      {"x86-64", harness::Target::x86_64, {}, "__rela"},
      {"i386", harness::Target::i386, {}, "__rel"},
      {"AArch64", harness::Target::aarch64, {}, "__rela"},
      {"S/390", harness::Target::s390x, {}, "__rela"},
      {"SPARC64", harness::Target::sparc64, {}, "__rela"},
      {"SPARC32", harness::Target::sparc64, {"--target=sparc-linux-gnu"}, "__rela"},
  };
  for (const Case& c : cases) {
    for (bool referenced : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (referenced ? " referenced" : " unreferenced"));
      harness::Temp_dir dir;
      const std::string start = std::string(c.prefix) + "_iplt_start";
      const std::string end = std::string(c.prefix) + "_iplt_end";
      std::string source = "int counter = 1;\nvoid _start(void) { counter++; }\n";
      if (referenced)
        source += "extern char " + start + "[], " + end + "[];\nchar *range[2] = {" + start +
                  ", " + end + "};\n";
      std::vector<std::string> flags = c.flags;
      flags.insert(flags.end(), {"-O1", "-fno-pic", "-fintegrated-as"});
      std::string object = harness::compile(dir, "a.c", source, c.target, flags);
      ASSERT_FALSE(object.empty());
      const std::string out_path = dir.file("a.out");
      harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", out_path, object});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      if (!referenced) {
        EXPECT_FALSE(out.symbol(start).has_value());
        EXPECT_FALSE(out.symbol(end).has_value());
        continue;
      }
      uint64_t writable = 0;
      for (const elf::Phdr& p : out.segments())
        if (p.p_type == elf::PT_LOAD && (p.p_flags & elf::PF_W) != 0) {
          writable = p.p_vaddr;
          break;
        }
      ASSERT_NE(writable, 0u);
      auto s = out.symbol(start), e = out.symbol(end);
      ASSERT_TRUE(s.has_value());
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(s->sym.st_value, writable);
      EXPECT_EQ(e->sym.st_value, writable);
      EXPECT_EQ(s->sym.st_other & 3, elf::STV_HIDDEN);
      // The program's own pointers to both ends hold that address.
      auto range = out.symbol("range");
      ASSERT_TRUE(range.has_value());
      const harness::Elf_section& data = out.sections()[range->sym.st_shndx];
      const int bytes = out.is64() ? 8 : 4;
      const uint64_t at = range->sym.st_value - data.hdr.sh_addr;
      EXPECT_EQ(word(out, data.data, at, bytes), writable);
      EXPECT_EQ(word(out, data.data, at + bytes, bytes), writable);
      // A relocatable output leaves both to the link that reads it.
      const std::string partial = dir.file("partial.o");
      r = harness::run({"jex.vantor", "-static", "-r", "-o", partial, object});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf relocatable = harness::Mini_elf::load(partial);
      for (const std::string& name : {start, end}) {
        auto sym = relocatable.symbol(name);
        ASSERT_TRUE(sym.has_value()) << name;
        EXPECT_EQ(sym->sym.st_shndx, 0) << name;
      }
    }
  }
}

}  // namespace
