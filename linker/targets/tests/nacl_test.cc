// The Native Client selector: the first input a selector recognises decides
// between the ordinary target and its Native Client variant (unless
// --oformat names one), and the name --print-output-format reports follows
// the target that was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// A file-scope note section and an entry point, for one processor.
struct Flavour {
  const char* name;
  harness::Target target;
  const char* arch;  // the descriptor the variant's note carries
  const char* entry;  // an instruction that returns
  const char* ordinary_format;
  const char* nacl_format;
  const char* freebsd_format;  // or null
  std::vector<std::string> flags;
};

const Flavour flavours[] = {
    {"ARM", harness::Target::arm, "arm", "bx lr", "elf32-littlearm", "elf32-littlearm-nacl",
     nullptr, {}},
    {"x86-64", harness::Target::x86_64, "x86-64", "ret", "elf64-x86-64", "elf64-x86-64-nacl",
     "elf64-x86-64-freebsd", {"-fno-pic"}},
    {"x32", harness::Target::x86_64, "x86-64", "ret", "elf32-x86-64", "elf32-x86-64-nacl",
     "elf32-x86-64-freebsd", {"-fno-pic", "-mx32"}},
};

// A note of name "NaCl", the given descriptor size and text; `extra` bytes
// follow the note; `first` notes come before it in the same section.
std::string note(const std::string& desc, unsigned descsz, const std::string& first = "") {
  std::string s = ".section .note.NaCl,\\\"a\\\",%note\\n" + first;
  s += ".long 5\\n.long " + std::to_string(descsz) + "\\n.long 1\\n.asciz \\\"NaCl\\\"\\n.byte 0,0,0\\n";
  s += ".ascii \\\"" + desc + "\\\"\\n.balign 4, 0\\n";
  return s;
}

std::string object(const harness::Temp_dir& dir, const Flavour& f, const std::string& name,
                   const std::string& notes, bool with_entry) {
  std::string body = notes + ".text\\n";
  if (with_entry) body += std::string(".globl _start\\n_start: ") + f.entry + "\\n";
  else body += std::string(".globl other_") + name + "\\nother_" + name + ": " + f.entry + "\\n";
  return harness::compile(dir, name + ".c", "__asm__(\"" + body + "\");\n", f.target, f.flags);
}

TEST(NaclSelector, FirstInputDecidesAndTheReportedNameFollows) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    const std::string arch = f.arch;
    const unsigned n = static_cast<unsigned>(arch.size());
    std::string nacl = object(dir, f, "nacl", note(arch + "\\0", n + 1), true);
    std::string plain = object(dir, f, "plain", "", false);
    std::string plain_entry = object(dir, f, "plainentry", "", true);
    std::string nacl_late = object(dir, f, "nacllate", note(arch + "\\0", n + 1), false);
    // Descriptor without its zero; the note second in its section; a
    // section one byte short of a whole note.
    std::string no_zero = object(dir, f, "nozero", note(arch + "\\0", n), true);
    std::string second = object(
        dir, f, "second", note(arch + "\\0", n + 1, ".long 4\\n.long 0\\n.long 7\\n.asciz \\\"abc\\\"\\n"),
        true);
    std::string shortsec = harness::compile(
        dir, "short.c",
        std::string("__asm__(\".section .note.NaCl,\\\"a\\\",%note\\n.long 5\\n.long ") +
            std::to_string(n + 1) + "\\n.long 1\\n.asciz \\\"NaCl\\\"\\n.byte 0,0,0\\n.ascii \\\"" +
            arch.substr(0, arch.size()) + "\\\"\\n" +
            ((n + 1) % 4 == 0 ? std::string("") : std::string(".fill ") + std::to_string((4 - (n + 1) % 4) % 4) + ",1,0\\n") +
            ".text\\n.globl _start\\n_start: " + f.entry + "\\n\");\n",
        f.target, f.flags);
    ASSERT_FALSE(nacl.empty() || plain.empty() || shortsec.empty());
    struct Row {
      const char* name;
      std::vector<std::string> inputs;
      bool nacl;
    } rows[] = {
        {"NaCl object first", {nacl, plain}, true},
        {"NaCl object after a plain one", {plain_entry, nacl_late}, false},
        {"descriptor without its zero", {no_zero}, false},
        {"note second in its section", {second}, false},
        {"note section one byte short", {shortsec}, false},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      std::vector<std::string> args = {"jex.vantor", "--print-output-format", "-o", dir.file("out")};
      args.insert(args.end(), r.inputs.begin(), r.inputs.end());
      harness::Run_result link = harness::run(args);
      ASSERT_EQ(link.status, 0) << link.err;
      EXPECT_EQ(link.out, std::string(r.nacl ? f.nacl_format : f.ordinary_format) + "\n");
      harness::Mini_elf elf = harness::Mini_elf::load(dir.file("out"));
      ASSERT_EQ(elf.error(), "");
      uint64_t align = 0;
      for (const elf::Phdr& p : elf.segments())
        if (p.p_type == elf::PT_LOAD && align == 0) align = p.p_align;
      EXPECT_EQ(align == 0x10000, r.nacl);
    }
    // A format --oformat names speaks before the first input: the variant,
    // or the ordinary target with the FreeBSD OS ABI.
    struct Named {
      const char* format;
      bool nacl;
      unsigned osabi;
    } named[] = {{f.nacl_format, true, 0}, {f.freebsd_format, false, elf::ELFOSABI_FREEBSD}};
    for (const Named& n : named) {
      if (n.format == nullptr) continue;
      SCOPED_TRACE(n.format);
      harness::Run_result link =
          harness::run({"jex.vantor", std::string("--oformat=") + n.format,
                        "--print-output-format", "-o", dir.file("named"), plain_entry});
      ASSERT_EQ(link.status, 0) << link.err;
      EXPECT_EQ(link.out, std::string(n.format) + "\n");
      harness::Mini_elf elf = harness::Mini_elf::load(dir.file("named"));
      ASSERT_EQ(elf.error(), "");
      EXPECT_EQ(static_cast<unsigned char>(elf.image()[elf::EI_OSABI]), n.osabi);
      uint64_t align = 0;
      for (const elf::Phdr& p : elf.segments())
        if (p.p_type == elf::PT_LOAD && align == 0) align = p.p_align;
      EXPECT_EQ(align == 0x10000, n.nacl);
    }
  }
}

// The Native Client PLT of a shared object: 64-byte entries that mask the
// target to a bundle, each pushing its relocation at byte 32, where its
// .got.plt word first leads.
TEST(NaclPlt, SharedObjectEntries) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  struct Row {
    const char* name;
    harness::Target target;
    const char* arch;
    std::string entry_start;  // the load of the slot
    unsigned word;            // .got.plt word size
  } rows[] = {
      {"i386", harness::Target::i386, "x86-32", "\x8b\x8b", 4},
      {"x86-64", harness::Target::x86_64, "x86-64", "\x4c\x8b\x1d", 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    const std::string arch = row.arch;
    std::string obj = harness::compile(
        dir, "lib.c",
        "__asm__(\"" + note(arch + "\\0", static_cast<unsigned>(arch.size()) + 1) +
            ".text\\n\");\nint elsewhere(int);\nint call(int x) { return elsewhere(x) + 1; }\n",
        row.target, {"-fPIC", "-O2"});
    ASSERT_FALSE(obj.empty());
    harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", dir.file("lib.so"), obj});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("lib.so"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_TRUE(plt != nullptr && got_plt != nullptr);
    ASSERT_EQ(plt->data.size(), 128u);
    const auto* p = reinterpret_cast<const unsigned char*>(plt->data.data());
    EXPECT_EQ(std::string(plt->data, 64, row.entry_start.size()), row.entry_start);
    EXPECT_EQ(std::string(plt->data, 96, 5), std::string("\x68\0\0\0\0", 5));
    EXPECT_EQ(p[101], 0xe9);
    EXPECT_EQ(static_cast<int32_t>(elf::Endian<false>::r32(p + 102)), -(64 + 42));
    const auto* g = reinterpret_cast<const unsigned char*>(got_plt->data.data());
    const size_t at = 3 * row.word;
    ASSERT_GE(got_plt->data.size(), at + row.word);
    uint64_t word = row.word == 4 ? elf::Endian<false>::r32(g + at) : elf::Endian<false>::r64(g + at);
    EXPECT_EQ(word, plt->hdr.sh_addr + 64 + 32);
  }
}

}  // namespace
