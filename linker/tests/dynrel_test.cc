// Dynamic relocations, copy relocations and the relocation entries of
// .dynamic in whole links against Debian's C library, checked by reading the
// output back and by running it under the real loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "dynamic_tags.h"

namespace {

// _start checks that stdout's copy holds the loader's FILE pointer, that
// the .data word against environ was relocated and that the .data word
// against stdout names the same object as the code.  .text offset 0 holds
// stdout's address, offset 68 the address of the words.
const char* program =
    "__asm__(\".text\\n"
    "lit: .word stdout\\n"
    ".globl _start\\n_start:\\n"
    " ldr r1, lit\\n ldr r1, [r1]\\n"
    " ldr r2, lit2\\n ldr r3, [r2]\\n ldr r4, [r2, #4]\\n ldr r5, lit\\n"
    " mov r0, #1\\n cmp r1, #0\\n beq 1f\\n cmp r3, #0\\n beq 1f\\n cmp r4, r5\\n bne 1f\\n"
    " mov r0, #42\\n1: mov r7, #1\\n svc #0\\n"
    "lit2: .word slots\\n"
    ".data\\nslots: .word environ\\n .word stdout\\n .word mark\\nmark: .word 0\\n"
    " .word stdin\\n\");\n";

using Place = std::tuple<unsigned, std::string, std::string, uint64_t>;

class Dynrel_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
    if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  }

  std::string object(const std::string& name, const std::string& source) {
    return harness::compile(dir, name + ".c", source, harness::Target::arm, {"-fno-pic"});
  }

  harness::Run_result link(const std::string& out, const std::vector<std::string>& flags,
                           const std::vector<std::string>& inputs) {
    std::vector<std::string> argv = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file(out)};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    return harness::run(argv, {.env = {{"LC_ALL", "C"}}});
  }

  static std::map<int64_t, std::vector<uint64_t>> dynamic_tags(const harness::Mini_elf& elf) {
    return vantor_tests::dynamic_tags(elf);
  }

  // Each record of .rel.dyn: type, symbol, and its place by section and
  // offset, in the order written.
  static std::vector<Place> dynamic_relocs(const harness::Mini_elf& elf) {
    std::vector<Place> out;
    const harness::Elf_section* reldyn = elf.section(".rel.dyn");
    if (reldyn == nullptr) return out;
    const auto& sections = elf.sections();
    for (const harness::Elf_reloc& rel : elf.relocs(reldyn - sections.data())) {
      std::string where = "?";
      uint64_t offset = 0;
      for (const harness::Elf_section& s : sections)
        if ((s.hdr.sh_flags & elf::SHF_ALLOC) != 0 && rel.rel.r_offset >= s.hdr.sh_addr &&
            rel.rel.r_offset < s.hdr.sh_addr + s.hdr.sh_size) {
          where = s.name;
          offset = rel.rel.r_offset - s.hdr.sh_addr;
        }
      out.emplace_back(rel.rel.r_type, rel.symbol, where, offset);
    }
    return out;
  }

  harness::Temp_dir dir;
};

TEST_F(Dynrel_test, CopyRelocationsAndTheirTable) {
  std::string obj = object("p", program);
  ASSERT_FALSE(obj.empty());
  std::string libc = harness::arm_libdir() + "/libc.so.6";
  struct Case {
    const char* label;
    std::vector<std::string> flags;
    std::vector<Place> relocs;  // relative records first, the rest in any order
    unsigned relative;
    bool textrel;
  };
  const std::vector<Case> cases = {
      {"copy", {},
       {{elf::R_ARM_COPY, "stdout", ".bss", 0}, {elf::R_ARM_ABS32, "environ", ".data", 0},
        {elf::R_ARM_ABS32, "stdin", ".data", 16}},
       0, false},
      {"no copy", {"-z", "nocopyreloc"},
       {{elf::R_ARM_ABS32, "environ", ".data", 0}, {elf::R_ARM_ABS32, "stdout", ".data", 4},
        {elf::R_ARM_ABS32, "stdin", ".data", 16}, {elf::R_ARM_ABS32, "stdout", ".text", 0}},
       0, true},
      {"position-independent", {"-pie"},
       {{elf::R_ARM_RELATIVE, "", ".text", 68}, {elf::R_ARM_RELATIVE, "", ".data", 8},
        {elf::R_ARM_ABS32, "environ", ".data", 0}, {elf::R_ARM_ABS32, "stdout", ".data", 4},
        {elf::R_ARM_ABS32, "stdin", ".data", 16}, {elf::R_ARM_ABS32, "stdout", ".text", 0}},
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = std::string("p-") + std::to_string(&c - cases.data());
    harness::Run_result r = link(out, c.flags, {obj, libc});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* reldyn = elf.section(".rel.dyn");
    ASSERT_NE(reldyn, nullptr);
    const auto& sections = elf.sections();
    EXPECT_EQ(reldyn->hdr.sh_entsize, 8u);
    ASSERT_LT(reldyn->hdr.sh_link, sections.size());
    EXPECT_EQ(sections[reldyn->hdr.sh_link].name, ".dynsym");

    // Sorted: the relative records lead, by address; the others follow.
    std::vector<Place> got = dynamic_relocs(elf);
    ASSERT_GE(got.size(), c.relative);
    for (unsigned i = 0; i < got.size(); ++i)
      EXPECT_EQ(std::get<0>(got[i]) == elf::R_ARM_RELATIVE, i < c.relative) << i;
    std::vector<Place> want = c.relocs;
    std::sort(got.begin() + c.relative, got.end());
    std::sort(want.begin() + c.relative, want.end());
    EXPECT_EQ(got, want);

    std::map<int64_t, std::vector<uint64_t>> tags = dynamic_tags(elf);
    EXPECT_EQ(tags[elf::DT_REL], std::vector<uint64_t>{reldyn->hdr.sh_addr});
    EXPECT_EQ(tags[elf::DT_RELSZ], std::vector<uint64_t>{reldyn->hdr.sh_size});
    EXPECT_EQ(tags[elf::DT_RELENT], std::vector<uint64_t>{8});
    EXPECT_EQ(tags[elf::DT_RELCOUNT],
              c.relative == 0 ? std::vector<uint64_t>{} : std::vector<uint64_t>{c.relative});
    EXPECT_EQ(tags.count(elf::DT_DEBUG), 1u);
    EXPECT_EQ(tags.count(elf::DT_TEXTREL), c.textrel ? 1u : 0u);
    EXPECT_EQ(tags[elf::DT_FLAGS], c.textrel ? std::vector<uint64_t>{elf::DF_TEXTREL}
                                             : std::vector<uint64_t>{});

    // A copy is stdout's definition in the program: in .bss, its size.
    std::optional<harness::Elf_symbol> so = elf.symbol("stdout", true);
    ASSERT_TRUE(so.has_value());
    if (std::get<0>(c.relocs[0]) == elf::R_ARM_COPY) {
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
  // A text relocation under -z text stops the link.
  harness::Run_result r = link("p-refused", {"-z", "nocopyreloc", "-z", "text"}, {obj, libc});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("jex.vantor: error: read-only segment has dynamic relocations\n"),
            std::string::npos)
      << r.err;
}

// Copies of data objects of a shared object the linker made: where each
// lands, its alignment cut down to what its address there allows, and the
// values the loader copies.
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

  struct Case {
    std::vector<std::string> refs;  // read from code, in this order
    std::vector<std::string> flags;
    // symbol -> (section, offset in it); no section: not copied
    std::map<std::string, std::pair<std::string, uint64_t>> places;
    uint64_t bss_size, bss_align;
    bool runs;
    const char* error;  // after "PROGRAM: error: OBJECT"
  };
  const std::vector<Case> cases = {
      {{"a4", "b8", "c4", "rr"}, {},
       {{"a4", {".bss", 0}}, {"b8", {".bss", 16}}, {"c4", {".bss", 24}},
        {"rr", {".data.rel.ro", 0}}},
       28, 16, true, nullptr},
      {{"a4", "b8", "c4", "rr"}, {"-z", "norelro"},
       {{"a4", {".bss", 0}}, {"b8", {".bss", 16}}, {"c4", {".bss", 24}}, {"rr", {".bss", 28}}},
       32, 16, true, nullptr},
      // A symbol of size 0 is never copied.
      {{"z0"}, {}, {{"z0", {"", 0}}}, 0, 0, false, nullptr},
      // A protected symbol is copied all the same, and the link fails.
      {{"prot"}, {}, {}, 0, 0, false,
       ": cannot make copy relocation for protected symbol 'prot', defined in "},
  };
  for (const Case& c : cases) {
    std::string label = c.refs[0] + (c.flags.empty() ? "" : " -z norelro");
    SCOPED_TRACE(label);
    // The program adds up what it reads through the copies.
    std::string code = " mov r0, #0\\n";
    for (const std::string& name : c.refs) {
      code += " ldr r1, =" + name + "\\n";
      if (name != "z0") code += " ldr r2, [r1]\\n add r0, r0, r2\\n";
    }
    std::string name = "q" + std::to_string(&c - cases.data());
    std::string user = object(name, "__asm__(\".globl _start\\n_start:\\n" + code +
                                        " mov r7, #1\\n svc #0\\n.ltorg\\n\");\n");
    ASSERT_FALSE(user.empty());
    harness::Run_result r = link(name, c.flags, {user, so});
    if (c.error != nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "jex.vantor: error: " + user + c.error + so + "\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(name));
    ASSERT_EQ(elf.error(), "");
    const auto& sections = elf.sections();
    unsigned copies = 0, want_copies = 0;
    for (const Place& p : dynamic_relocs(elf)) copies += std::get<0>(p) == elf::R_ARM_COPY;
    for (const auto& [symbol, place] : c.places) {
      SCOPED_TRACE(symbol);
      std::optional<harness::Elf_symbol> sym = elf.symbol(symbol, true);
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
    if (c.runs && harness::have_qemu_arm()) {
      harness::Run_options run;
      run.env["LD_LIBRARY_PATH"] = dir.path();
      EXPECT_EQ(harness::run_arm({dir.file(name)}, run).status, 15);
    }
  }
}

// A shared object's undefined reference that nothing in the link defines.
TEST_F(Dynrel_test, SharedObjectsUndefinedReferences) {
  std::string lib = object("u", "__asm__(\".data\\n.word missing\\n\");\n");
  ASSERT_FALSE(lib.empty());
  std::string so = dir.file("libu.so");
  harness::Run_result made = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string start =
      object("s", "__asm__(\".globl _start\\n_start:\\n mov r7, #1\\n svc #0\\n\");\n");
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
    harness::Run_result r = link("u", c.flags, {start, so});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.message != nullptr ? so + c.message : "");
  }
}

// A GOT word the loader fills: position-independent code reads stdin
// through the GOT; the word is 0 in the file, with R_ARM_GLOB_DAT at it.
TEST_F(Dynrel_test, LoaderFilledGotEntry) {
  std::string obj = harness::compile(
      dir, "g.c",
      "extern void *stdin;\nvoid *get_stdin(void) { return stdin; }\n"
      "__asm__(\".globl _start\\n_start:\\n bl get_stdin\\n ldr r0, [r0]\\n cmp r0, #0\\n"
      " moveq r0, #1\\n movne r0, #42\\n mov r7, #1\\n svc #0\\n\");\n",
      harness::Target::arm, {"-fPIC"});
  ASSERT_FALSE(obj.empty());
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "-pie" : "executable");
    std::vector<std::string> flags;
    if (pie) flags.push_back("-pie");
    std::string out = pie ? "g-pie" : "g";
    harness::Run_result r = link(out, flags, {obj, harness::arm_libdir() + "/libc.so.6"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    ASSERT_EQ(elf.error(), "");
    std::vector<Place> relocs = dynamic_relocs(elf);
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(std::get<0>(relocs[0]), unsigned{elf::R_ARM_GLOB_DAT});
    EXPECT_EQ(std::get<1>(relocs[0]), "stdin");
    ASSERT_EQ(std::get<2>(relocs[0]), ".got");
    const harness::Elf_section* got = elf.section(".got");
    uint64_t at = std::get<3>(relocs[0]);
    ASSERT_LE(at + 4, got->data.size());
    EXPECT_EQ(elf::Little::r32(reinterpret_cast<const unsigned char*>(got->data.data()) + at), 0u);
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run_arm({dir.file(out)}).status, 42);
    }
  }
}

}  // namespace
