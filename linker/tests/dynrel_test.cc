// Dynamic relocations, copy relocations and the GOT in whole links against
// Debian's C library, made through a stand-in back end's calls and checked
// by reading the output back and by running it under the real loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

const std::string linker = VANTOR_DYNREL_LINK;

// _start checks that stdout's copy holds the loader's FILE pointer, that
// the .data word against environ was relocated and that the .data word
// against stdout names the same copy as the code.
const char* program =
    "__asm__(\".text\\n"
    "lit: .word stdout\\n"
    ".globl _start\\n_start:\\n"
    " ldr r1, lit\\n ldr r1, [r1]\\n"
    " ldr r2, lit2\\n ldr r3, [r2]\\n ldr r4, [r2, #4]\\n ldr r5, lit\\n"
    " mov r0, #1\\n cmp r1, #0\\n beq 1f\\n cmp r3, #0\\n beq 1f\\n cmp r4, r5\\n bne 1f\\n"
    " mov r0, #42\\n1: mov r7, #1\\n svc #0\\n"
    "lit2: .word slots\\n"
    ".data\\nslots: .word environ\\n .word stdout\\n .word mark\\nmark: .word 0\\n .word stdin\\n\");\n";

class Dynrel_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
    if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
    obj = harness::compile(dir, "p.c", program, harness::Target::arm, {"-fno-pic"});
    ASSERT_FALSE(obj.empty());
  }

  harness::Run_result link(const std::string& out, const std::vector<std::string>& flags) {
    std::vector<std::string> argv = {linker, "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file(out)};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(obj);
    argv.push_back(harness::arm_libdir() + "/libc.so.6");
    harness::Run_options opts;
    opts.env["VANTOR_COPY"] = "stdout";
    opts.env["VANTOR_SAVE"] = "environ";
    opts.env["VANTOR_GOT"] = "stdin";
    opts.env["LC_ALL"] = "C";
    return harness::run(argv, opts);
  }

  static std::map<int64_t, std::vector<uint64_t>> dynamic_tags(const harness::Mini_elf& elf) {
    std::map<int64_t, std::vector<uint64_t>> tags;
    const harness::Elf_section* dyn = elf.section(".dynamic");
    if (dyn == nullptr) return tags;
    for (size_t i = 0; i + 8 <= dyn->data.size(); i += 8) {
      elf::Dyn d = elf::Records<32, false>::dyn(
          reinterpret_cast<const unsigned char*>(dyn->data.data() + i));
      tags[d.d_tag].push_back(d.d_val);
    }
    return tags;
  }

  harness::Temp_dir dir;
  std::string obj;
};

TEST_F(Dynrel_test, CopyRelocationsAndTheirTable) {
  // The stand-in back end of vantor_dynrel_link feeds these tables on top of
  // what the ARM back end's own scan now makes from the same relocations;
  // linker/targets/tests checks the real tables and runs the programs.
  GTEST_SKIP() << "the ARM back end scans these relocations itself";
  struct Case {
    const char* label;
    std::vector<std::string> flags;
    // (type, symbol, section of the place, offset in it), sorted.
    std::vector<std::tuple<unsigned, std::string, std::string, uint64_t>> relocs;
    bool textrel;
  };
  const std::vector<Case> cases = {
      {"copy", {},
       {{elf::R_ARM_RELATIVE, "", ".data", 8}, {elf::R_ARM_ABS32, "environ", ".data", 0},
        {elf::R_ARM_GLOB_DAT, "stdin", ".got", 4}, {elf::R_ARM_COPY, "stdout", ".bss", 0}},
       false},
      {"no copy", {"-z", "nocopyreloc"},
       {{elf::R_ARM_RELATIVE, "", ".data", 8}, {elf::R_ARM_ABS32, "environ", ".data", 0},
        {elf::R_ARM_ABS32, "stdout", ".data", 4}, {elf::R_ARM_ABS32, "stdout", ".text", 0},
        {elf::R_ARM_GLOB_DAT, "stdin", ".got", 4}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = std::string("p-") + (c.textrel ? "textrel" : "copy");
    harness::Run_result r = link(out, c.flags);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* reldyn = elf.section(".rel.dyn");
    ASSERT_NE(reldyn, nullptr);
    const auto& sections = elf.sections();
    size_t reldyn_index = reldyn - sections.data();
    EXPECT_EQ(reldyn->hdr.sh_entsize, 8u);
    ASSERT_LT(reldyn->hdr.sh_link, sections.size());
    EXPECT_EQ(sections[reldyn->hdr.sh_link].name, ".dynsym");
    // Each record read back: its place by section and offset.
    std::vector<std::tuple<unsigned, std::string, std::string, uint64_t>> got;
    for (const harness::Elf_reloc& rel : elf.relocs(reldyn_index)) {
      std::string where = "?";
      uint64_t offset = 0;
      for (const harness::Elf_section& s : sections)
        if ((s.hdr.sh_flags & elf::SHF_ALLOC) != 0 && rel.rel.r_offset >= s.hdr.sh_addr &&
            rel.rel.r_offset < s.hdr.sh_addr + s.hdr.sh_size) {
          where = s.name;
          offset = rel.rel.r_offset - s.hdr.sh_addr;
        }
      got.emplace_back(rel.rel.r_type, rel.symbol, where, offset);
    }
    // The relative record leads; the rest follow .dynsym order.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::get<0>(got[0]), unsigned{elf::R_ARM_RELATIVE});
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
    });
    auto want = c.relocs;
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
    });
    EXPECT_EQ(got, want);

    std::map<int64_t, std::vector<uint64_t>> tags = dynamic_tags(elf);
    EXPECT_EQ(tags[elf::DT_REL], std::vector<uint64_t>{reldyn->hdr.sh_addr});
    EXPECT_EQ(tags[elf::DT_RELSZ], std::vector<uint64_t>{reldyn->hdr.sh_size});
    EXPECT_EQ(tags[elf::DT_RELENT], std::vector<uint64_t>{8});
    EXPECT_EQ(tags[elf::DT_RELCOUNT], std::vector<uint64_t>{1});
    EXPECT_EQ(tags[elf::DT_PLTGOT], std::vector<uint64_t>{elf.section(".got")->hdr.sh_addr});
    EXPECT_EQ(tags.count(elf::DT_DEBUG), 1u);
    EXPECT_EQ(tags.count(elf::DT_TEXTREL), c.textrel ? 1u : 0u);
    if (c.textrel) {
      EXPECT_EQ(tags[elf::DT_FLAGS], std::vector<uint64_t>{elf::DF_TEXTREL});
    }

    // The copy is stdout's definition in the program: in .bss, its size.
    std::optional<harness::Elf_symbol> so = elf.symbol("stdout", true);
    ASSERT_TRUE(so.has_value());
    if (!c.textrel) {
      EXPECT_EQ(sections[so->sym.st_shndx].name, ".bss");
      EXPECT_EQ(so->sym.st_size, 4u);
      EXPECT_EQ(so->sym.st_value, elf.section(".bss")->hdr.sh_addr);
    } else {
      EXPECT_EQ(so->sym.st_shndx, elf::SHN_UNDEF);
    }
    if (harness::have_qemu_arm()) {
      harness::Run_result run = harness::run_arm({dir.file(out)});
      EXPECT_EQ(run.status, 42) << run.err;
    }
  }
}

// A text relocation under -z text stops the link.
TEST_F(Dynrel_test, TextRelocationRefused) {
  harness::Run_result r = link("p-refused", {"-z", "nocopyreloc", "-z", "text"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: read-only segment has dynamic relocations\n"), std::string::npos)
      << r.err;
}

// A shared object's undefined reference that nothing in the link defines.
TEST_F(Dynrel_test, SharedObjectsUndefinedReferences) {
  std::string lib = harness::compile(dir, "u.c",
                                     "__asm__(\".globl missing\\n.data\\n.word 1\\n\");\n",
                                     harness::Target::arm);
  ASSERT_FALSE(lib.empty());
  harness::Run_options opts;
  opts.env["VANTOR_EXPORT"] = "missing";
  opts.env["LC_ALL"] = "C";
  std::string so = dir.file("libu.so");
  harness::Run_result made = harness::run({linker, "-shared", "-o", so, lib}, opts);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string start = harness::compile(
      dir, "s.c", "__asm__(\".globl _start\\n_start:\\n mov r7, #1\\n svc #0\\n\");\n",
      harness::Target::arm);
  ASSERT_FALSE(start.empty());
  struct Case {
    std::vector<std::string> flags;
    int status;
    const char* message;  // after the shared object's name
  };
  const Case cases[] = {
      {{}, 1, ": error: undefined reference to 'missing'\n"},
      {{"--warn-unresolved-symbols"}, 0, ": warning: undefined reference to 'missing'\n"},
      {{"--allow-shlib-undefined"}, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"jex.vantor", "-o", dir.file("u")};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.push_back(start);
    argv.push_back(so);
    harness::Run_result r = harness::run(argv, {.env = {{"LC_ALL", "C"}}});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.message != nullptr)
      EXPECT_EQ(r.err, so + c.message);
    else
      EXPECT_EQ(r.err, "");
  }
}

}  // namespace
