// MIPS links of the outside compiler's objects: static freestanding
// o32, n32 and n64 programs run under qemu in both byte orders, their high/low pairs and
// small data checked against the symbols, and the inputs the back end
// refuses with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::Target;

bool have(const char* program) {
  return harness::run({"sh", "-c", std::string("command -v ") + program + " >/dev/null"})
             .status == 0;
}

// A program whose exit status is computed from small data (gp-relative),
// ordinary data, a zeroed array and a word placed after 36 KiB of padding,
// so that its address has a low half of 0x8000 or more and its high half
// must be rounded up.  The start code sets $gp from _gp and exits with
// main's value: 22 + 5 + 11 + 1 + 40 = 79.
const char program[] =
    "int counter = 5;\n"
    "static int table[4] = {1, 2, 3, 4};\n"
    "char pad[0x9000] = {1};\n"
    "int after_pad = 11;\n"
    "struct tail { int words[8]; } tail = {{40}};\n"
    "int zeroed[64];\n"
    "__attribute__((noinline)) int twice(int x) { return x * 2 + table[x & 3]; }\n"
    "int main(void) {\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < 4; ++i) s += twice(i);\n"
    "  zeroed[3] = s;\n"
    "  return zeroed[3] + counter + after_pad + pad[0] + tail.words[0];\n"
    "}\n";

// Start code: $gp from _gp, main's value to the exit system call.
std::string start_code(bool n64, int exit_call) {
  std::string gp = n64 ? " lui $gp, %highest(_gp)\\n daddiu $gp, $gp, %higher(_gp)\\n"
                         " dsll $gp, $gp, 16\\n daddiu $gp, $gp, %hi(_gp)\\n"
                         " dsll $gp, $gp, 16\\n daddiu $gp, $gp, %lo(_gp)\\n"
                       : " lui $gp, %hi(_gp)\\n addiu $gp, $gp, %lo(_gp)\\n";
  return "__asm__(\".text\\n.globl __start\\n.ent __start\\n__start:\\n.set noreorder\\n" + gp +
         " jal main\\n nop\\n move $a0, $v0\\n li $v0, " + std::to_string(exit_call) +
         "\\n syscall\\n.set reorder\\n.end __start\\n\");\n";
}

const std::vector<std::string> static_flags = {"-fno-pic", "-mno-abicalls"};

struct Flavour {
  const char* name;
  Target target;
  const char* triple;  // when the harness has no Target for it
  const char* qemu;
  bool big, n64;
  int exit_call;
  uint32_t abi_flags;  // e_flags & (EF_MIPS_ABI | EF_MIPS_ABI2)
};

class MipsStatic : public testing::TestWithParam<Flavour> {};

TEST_P(MipsStatic, RunsAndPairsHighLowParts) {
  const Flavour& f = GetParam();
  if (!harness::have_clang() || !have(f.qemu)) GTEST_SKIP() << "no clang or " << f.qemu;
  harness::Temp_dir dir;
  std::vector<std::string> flags = static_flags;
  if (f.triple != nullptr) flags.push_back(std::string("--target=") + f.triple);
  std::string obj = harness::compile(dir, "p.c", program + start_code(f.n64, f.exit_call),
                                     f.target, flags);
  ASSERT_FALSE(obj.empty());
  std::string out = dir.file("p");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, obj});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Run_result r = harness::run({f.qemu, out}, {.timeout = 20});
  EXPECT_EQ(r.status, 79) << r.err;

  harness::Mini_elf elf = harness::Mini_elf::load(out);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  EXPECT_EQ(elf.big_endian(), f.big);
  EXPECT_EQ(elf.header().e_machine, elf::EM_MIPS);
  EXPECT_EQ(elf.is64(), f.n64);
  // The ABI mark of the inputs reaches the output.
  EXPECT_EQ(elf.header().e_flags & (elf::EF_MIPS_ABI | elf::EF_MIPS_ABI2), f.abi_flags);
  auto entry = elf.symbol("__start");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(elf.header().e_entry, entry->sym.st_value);
  // _gp sits 0x7ff0 into the small data.
  auto gp = elf.symbol("_gp");
  const harness::Elf_section* sdata = elf.section(".sdata");
  ASSERT_TRUE(gp.has_value());
  ASSERT_NE(sdata, nullptr);
  EXPECT_EQ(gp->sym.st_value, sdata->hdr.sh_addr + 0x7ff0);
  auto tail = elf.symbol("tail");
  ASSERT_TRUE(tail.has_value());
  EXPECT_GE(tail->sym.st_value & 0xffff, 0x8000u) << "the fixture lost its negative low half";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsStatic,
                         testing::Values(
                             Flavour{"o32_big", Target::mips, nullptr, "qemu-mips", true, false,
                                     4001, elf::EF_MIPS_ABI_O32},
                             Flavour{"o32_little", Target::mipsel, nullptr, "qemu-mipsel", false,
                                     false, 4001, elf::EF_MIPS_ABI_O32},
                             Flavour{"n32_little", Target::mips64el_n32, nullptr,
                                     "qemu-mipsn32el", false, false, 6058, elf::EF_MIPS_ABI2},
                             Flavour{"n64_little", Target::mips64el, nullptr, "qemu-mips64el",
                                     false, true, 5058, 0},
                             Flavour{"n64_big", Target::mips64el, "mips64-linux-gnuabi64",
                                     "qemu-mips64", true, true, 5058, 0}),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

// Inputs the back end does not link (yet, or at all): a clear message and
// a non-zero exit, no output left behind.
TEST(MipsRefused, MessagesAndExit) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string undef = harness::compile(
      dir, "u.c", "extern int missing(void);\nvoid __start(void) { missing(); }\n",
      Target::mipsel, static_flags);
  std::string pic = harness::compile(dir, "pic.c",
                                     "extern int g;\nint get(void) { return g; }\n"
                                     "int g = 3;\nvoid __start(void) { get(); }\n",
                                     Target::mipsel, {"-fpic"});
  std::string be = harness::compile(dir, "be.c", "int x;\nvoid __start(void) {}\n", Target::mips,
                                    static_flags);
  ASSERT_FALSE(undef.empty() || pic.empty() || be.empty());
  struct Row {
    std::vector<std::string> inputs;
    const char* message;
  } rows[] = {
      {{undef}, "undefined reference to 'missing'"},
      {{pic}, "is not supported yet"},
      {{undef, be}, "incompatible target"},
  };
  for (const Row& row : rows) {
    std::string out = dir.file("refused");
    std::vector<std::string> argv = {"jex.vantor", "-static", "-o", out};
    argv.insert(argv.end(), row.inputs.begin(), row.inputs.end());
    harness::Run_result r = harness::run(argv, {.env = {{"LC_ALL", "C"}}});
    EXPECT_NE(r.status, 0) << row.message;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind for " << row.message;
  }
}

}  // namespace
