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

// Copies of several data objects: where each lands, its alignment reduced
// to what its address in the shared object allows, and the values the
// loader copies there.
TEST_F(Dynrel_test, CopyPlacesAndAlignments) {
  std::string lib = harness::compile(
      dir, "c.c",
      "__asm__(\".data\\n.balign 16\\n"
      ".globl b8\\n.type b8,%object\\n.size b8,8\\nb8: .word 2, 0\\n"
      ".globl a4\\n.type a4,%object\\n.size a4,4\\na4: .word 1\\n"
      ".globl c4\\n.type c4,%object\\n.size c4,4\\nc4: .word 4\\n"
      ".globl z0\\n.type z0,%object\\nz0:\\n"
      ".globl prot\\n.protected prot\\n.type prot,%object\\n.size prot,4\\nprot: .word 16\\n"
      ".section .data.rel.ro,\\\"aw\\\"\\n"
      ".globl rr\\n.type rr,%object\\n.size rr,4\\nrr: .word 8\\n\");\n",
      harness::Target::arm);
  ASSERT_FALSE(lib.empty());
  std::string so = dir.file("libc4.so");
  harness::Run_result made =
      harness::run({"jex.vantor", "-shared", "-soname", "libc4.so", "-o", so, lib});
  ASSERT_EQ(made.status, 0) << made.err;
  // The program adds up what it finds in the copies.
  std::string user = harness::compile(
      dir, "q.c",
      "__asm__(\".globl _start\\n_start:\\n mov r0, #0\\n"
      " ldr r1, =a4\\n ldr r2, [r1]\\n add r0, r0, r2\\n"
      " ldr r1, =b8\\n ldr r2, [r1]\\n add r0, r0, r2\\n"
      " ldr r1, =c4\\n ldr r2, [r1]\\n add r0, r0, r2\\n"
      " ldr r1, =rr\\n ldr r2, [r1]\\n add r0, r0, r2\\n"
      " ldr r1, =z0\\n ldr r1, =prot\\n mov r7, #1\\n svc #0\\n.ltorg\\n"
      ".data\\n.word 0, 0, 0\\n\");\n",
      harness::Target::arm);
  ASSERT_FALSE(user.empty());

  struct Case {
    const char* copies;
    std::vector<std::string> flags;
    // symbol -> (section, offset in it); size is the symbol's own
    std::map<std::string, std::pair<std::string, uint64_t>> places;
    uint64_t bss_size, bss_align;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a4,b8,c4,rr", {},
       {{"a4", {".bss", 0}}, {"b8", {".bss", 16}}, {"c4", {".bss", 24}},
        {"rr", {".data.rel.ro", 0}}},
       28, 16, 15, ""},
      {"a4,b8,c4,rr", {"-z", "norelro"},
       {{"a4", {".bss", 0}}, {"b8", {".bss", 16}}, {"c4", {".bss", 24}}, {"rr", {".bss", 28}}},
       32, 16, 15, ""},
      // A symbol of size 0 is never copied.
      {"z0", {}, {{"z0", {"", 0}}}, 0, 0, -1, ""},
      // A protected symbol is copied all the same, and the link fails.
      {"prot", {}, {{"prot", {".bss", 0}}}, 4, 4, -1,
       linker + ": error: " + user +
           ": cannot make copy relocation for protected symbol 'prot', defined in " + so + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies + std::string(c.flags.empty() ? "" : " -z norelro"));
    std::string out = dir.file("q");
    std::vector<std::string> argv = {linker, "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", out};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.push_back(user);
    argv.push_back(so);
    harness::Run_options opts;
    opts.env["VANTOR_COPY"] = c.copies;
    opts.env["LC_ALL"] = "C";
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.err, c.err);
    if (!c.err.empty()) continue;
    ASSERT_EQ(r.status, 0);
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_EQ(elf.error(), "");
    const auto& sections = elf.sections();
    unsigned copies = 0;
    const harness::Elf_section* reldyn = elf.section(".rel.dyn");
    ASSERT_NE(reldyn, nullptr);
    for (const harness::Elf_reloc& rel : elf.relocs(reldyn - sections.data()))
      copies += rel.rel.r_type == elf::R_ARM_COPY;
    unsigned want_copies = 0;
    for (const auto& [name, place] : c.places) {
      SCOPED_TRACE(name);
      std::optional<harness::Elf_symbol> sym = elf.symbol(name, true);
      ASSERT_TRUE(sym.has_value());
      if (place.first.empty()) {
        EXPECT_EQ(sym->sym.st_shndx, elf::SHN_UNDEF);
        continue;
      }
      ++want_copies;
      ASSERT_LT(sym->sym.st_shndx, sections.size());
      const harness::Elf_section& in = sections[sym->sym.st_shndx];
      EXPECT_EQ(in.name, place.first);
      EXPECT_EQ(sym->sym.st_value - in.hdr.sh_addr, place.second);
    }
    EXPECT_EQ(copies, want_copies);
    const harness::Elf_section* bss = elf.section(".bss");
    if (c.bss_size == 0) {
      EXPECT_EQ(bss, nullptr);
    } else {
      ASSERT_NE(bss, nullptr);
      EXPECT_EQ(bss->hdr.sh_size, c.bss_size);
      EXPECT_EQ(bss->hdr.sh_addralign, c.bss_align);
    }
    if (c.status >= 0 && harness::have_qemu_arm()) {
      harness::Run_options run;
      run.env["LD_LIBRARY_PATH"] = dir.path();
      EXPECT_EQ(harness::run_arm({out}, run).status, c.status);
    }
  }
}

}  // namespace
