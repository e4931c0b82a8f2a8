// Whole links: static ARM programs made by clang, linked, then run under
// qemu-arm and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "support/digest.h"

namespace {

// Exits with 42 from file-scope assembly: no relocations at all.
const char exit42[] =
    "__asm__(\".globl _start\\n_start:\\n mov r0, #42\\n mov r7, #1\\n svc #0\\n\");\n";

// C code with calls, initialised data, pointers in data, bss and a
// read-only table: branch, absolute, movw/movt and prel31 relocations.
const char computed[] =
    "int counter = 5;\n"
    "int zeros[64];\n"
    "static const int table[] = {3, 1, 4, 1, 5, 9, 2, 6};\n"
    "int *where = &counter;\n"
    "__attribute__((noinline)) int sum(const int *p, int n) {\n"
    "  int s = 0; for (int i = 0; i < n; ++i) s += p[i]; return s; }\n"
    "__attribute__((noinline)) int bump(void) { zeros[3] += 2; return *where + zeros[3]; }\n"
    "int compute(void) { return sum(table, 8) + bump(); }\n"  // 31 + 7
    "__asm__(\".globl _start\\n_start:\\n bl compute\\n mov r7, #1\\n svc #0\\n\");\n";

// One link and the result expected from it. A negative status means the program is linked but not
// run; err is the linker's whole error output, so an empty string demands silence.
struct Program_row {
  const char* name;
  const char* source;
  std::vector<std::string> link_flags;
  int status;
  const char* err;
};

// Compiles and links in a temporary directory held by the fixture. Each test gets a fresh fixture,
// so different tests can use the same file names, while a test that links more than once has to
// pick its own names or remove the old output.
class Output_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  }
  harness::Temp_dir dir;

  std::string object(const char* source, const std::string& name) {
    // Position-dependent code is asked for, to suit the static links at fixed addresses.
    std::string o = harness::compile(dir, name + ".c", source, harness::Target::arm, {"-fno-pic"});
    // ASSERT_FALSE would not compile here, as it returns no value from a function that must return
    // a string. A failed compile is therefore recorded and the empty path is still handed back.
    EXPECT_FALSE(o.empty());
    return o;
  }
  harness::Run_result link(const std::vector<std::string>& flags, const std::string& obj,
                           const std::string& out) {
    // The first argument is the program name, which the linker's messages start with; the expected
    // error texts depend on it.
    std::vector<std::string> argv = {"jex.vantor", "-static", "-o", dir.file(out)};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(obj);
    return harness::run(argv);
  }
};

TEST_F(Output_test, StaticProgramsRun) {
  // The status 38 is 31 from the table plus 7 from bump(): zeros[3] goes from 0 to 2, and counter,
  // read through the pointer where, adds 5. A wrong address in either pointer or data, or a bss
  // that is not zeroed, would change the sum.
  const std::vector<Program_row> rows = {
      {"no relocations", exit42, {}, 42, ""},
      {"calls, data, bss, exidx", computed, {}, 38, ""},
      {"-Ttext", computed, {"-Ttext", "0x20000"}, 38, ""},
      {"-N puts everything in one segment", computed, {"-N"}, 38, ""},
      {"--section-start", computed, {"--section-start", ".data=0x300000"}, 38, ""},
      {"numeric --entry", exit42, {"--entry", "0x8054"}, -2, ""},
      {"missing --entry", exit42, {"--entry", "nowhere"}, -2,
       "jex.vantor: warning: cannot find entry symbol 'nowhere'\n"},
  };
  int n = 0;
  for (const Program_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own file name, p0, p1 and so on, so that no row can pass on the output of
    // an earlier one.
    std::string out = "p" + std::to_string(n++);
    std::string obj = object(row.source, out);
    harness::Run_result r = link(row.link_flags, obj, out);
    // The missing entry symbol is only a warning, so that row too must link with status 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, row.err);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    ASSERT_EQ(elf.error(), "");
    EXPECT_EQ(elf.header().e_type, elf::ET_EXEC);
    EXPECT_EQ(elf.header().e_machine, elf::EM_ARM);
    if (row.status >= 0) {
      harness::Run_result run = harness::run_arm({dir.file(out)});
      EXPECT_EQ(run.status, row.status) << run.err;
    }
  }
}

// Several objects with one section per function and datum, calling each
// other across the files: every cross-section relocation is applied.
TEST_F(Output_test, ObjectsCallAcrossSections) {
  std::vector<std::string> objects;
  for (int i = 0; i < 3; ++i) {
    // The array t is static and has the same name in each object, so the linker must keep three
    // local symbols apart, while g0 to g2 and f0 to f2 are global and distinct.
    std::string src = "int g" + std::to_string(i) + "[4];\n";
    src += "static const int t[] = {1, 2, 3, 4, 5, 6, 7, 8};\n";
    if (i < 2) src += "int f" + std::to_string(i + 1) + "(int);\n";
    // The argument grows by one per call, from 5 to 7. The masks keep the indexes in range: x & 3
    // gives 1, 2 and 3 for the four-element array, and x & 7 gives 5, 6 and 7 for the
    // eight-element table.
    src += "int f" + std::to_string(i) + "(int x) { g" + std::to_string(i) + "[x & 3] += x; ";
    src += i < 2 ? "return t[x & 7] + f" + std::to_string(i + 1) + "(x + 1); }\n"
                 : "return t[x & 7] * 2; }\n";
    // Only the first object defines _start; a second definition would clash. It calls f0 with 5
    // and passes the returned sum on as the exit status.
    if (i == 0)
      src += "__asm__(\".globl _start\\n_start:\\n mov r0, #5\\n bl f0\\n mov r7, #1\\n svc #0\\n\");\n";
    std::string o = harness::compile(dir, "m" + std::to_string(i) + ".c", src,
                                     harness::Target::arm,
                                     {"-fno-pic", "-ffunction-sections", "-fdata-sections"});
    ASSERT_FALSE(o.empty());
    objects.push_back(o);
  }
  std::vector<std::string> argv = {"jex.vantor", "-static", "-o", dir.file("m")};
  argv.insert(argv.end(), objects.begin(), objects.end());
  harness::Run_result r = harness::run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  // t[5] + t[6] + 2 * t[7] = 6 + 7 + 16.
  EXPECT_EQ(harness::run_arm({dir.file("m")}).status, 29);
}

TEST_F(Output_test, AddressesFollowTheOptions) {
  // One object is linked in five ways, so differences between the outputs come from the options
  // alone. The plain link is the reference for the others.
  std::string obj = object(computed, "c");
  ASSERT_EQ(link({}, obj, "plain").status, 0);
  ASSERT_EQ(link({"-Ttext", "0x20000"}, obj, "ttext").status, 0);
  ASSERT_EQ(link({"--section-start", ".data=0x300000"}, obj, "start").status, 0);
  ASSERT_EQ(link({"-N"}, obj, "omagic").status, 0);
  ASSERT_EQ(link({"--entry", "sum"}, obj, "entry").status, 0);

  harness::Mini_elf plain = harness::Mini_elf::load(dir.file("plain"));
  const harness::Elf_section* text = plain.section(".text");
  ASSERT_NE(text, nullptr);
  // The headers share the first page with the code.
  EXPECT_EQ(plain.segments().at(0).p_type, elf::PT_LOAD);
  EXPECT_EQ(plain.segments().at(0).p_vaddr, 0x8000u);
  EXPECT_EQ(plain.segments().at(0).p_offset, 0u);
  EXPECT_EQ(text->hdr.sh_addr % 4, 0u);
  // The segment maps file offset 0 at 0x8000, so the distance from the base must be the same in
  // memory and in the file.
  EXPECT_EQ(text->hdr.sh_addr - 0x8000, text->hdr.sh_offset);
  const harness::Elf_section* exidx = plain.section(".ARM.exidx");
  ASSERT_NE(exidx, nullptr);
  // Every unwind entry points back into .text (prel31 resolved).
  for (size_t i = 0; i + 8 <= exidx->data.size(); i += 8) {
    // The word is put together from little-endian bytes. Each goes through unsigned char first,
    // since a plain char of 0x80 or more could be negative and would spread ones over the higher
    // bits.
    uint32_t word = static_cast<unsigned char>(exidx->data[i]) |
                    static_cast<unsigned char>(exidx->data[i + 1]) << 8 |
                    static_cast<unsigned char>(exidx->data[i + 2]) << 16 |
                    static_cast<uint32_t>(static_cast<unsigned char>(exidx->data[i + 3])) << 24;
    // A prel31 value is a signed number in the low 31 bits. The left shift drops bit 31 and the
    // arithmetic right shift copies bit 30 back over it: 0x7ffffff8 becomes 0xfffffff0 and then
    // -8.
    int32_t rel = static_cast<int32_t>(word << 1) >> 1;
    // The value is relative to the word's own address, hence the + i. A negative distance wraps
    // around in unsigned arithmetic and still gives the lower address.
    uint64_t target = exidx->hdr.sh_addr + i + rel;
    EXPECT_GE(target, text->hdr.sh_addr);
    EXPECT_LT(target, text->hdr.sh_addr + text->hdr.sh_size);
  }
  bool has_exidx_segment = false;
  // The unwind table needs a program header of its own type, starting exactly at the section,
  // because a running program finds the table by that header and not by section names.
  for (const elf::Phdr& p : plain.segments())
    has_exidx_segment |= p.p_type == elf::PT_ARM_EXIDX && p.p_vaddr == exidx->hdr.sh_addr;
  EXPECT_TRUE(has_exidx_segment);

  harness::Mini_elf ttext = harness::Mini_elf::load(dir.file("ttext"));
  EXPECT_EQ(ttext.segments().at(0).p_vaddr, 0x20000u);
  // Only a lower bound is checked, as the exact entry point depends on what is placed before
  // _start.
  EXPECT_GE(ttext.header().e_entry, 0x20000u);

  harness::Mini_elf start = harness::Mini_elf::load(dir.file("start"));
  ASSERT_NE(start.section(".data"), nullptr);
  EXPECT_EQ(start.section(".data")->hdr.sh_addr, 0x300000u);

  harness::Mini_elf omagic = harness::Mini_elf::load(dir.file("omagic"));
  // With -N, code and data must share a single loadable segment.
  int loads = 0;
  for (const elf::Phdr& p : omagic.segments()) loads += p.p_type == elf::PT_LOAD;
  EXPECT_EQ(loads, 1);

  harness::Mini_elf entry = harness::Mini_elf::load(dir.file("entry"));
  // The entry symbol sum lies elsewhere in .text than _start, so an ignored option would show up
  // as equal entry addresses.
  EXPECT_NE(entry.header().e_entry, plain.header().e_entry);
  EXPECT_GE(entry.header().e_entry, entry.section(".text")->hdr.sh_addr);
}

TEST_F(Output_test, BinaryIsTheMemoryImage) {
  // Code without relocations, then a data word one page further on.
  std::string obj = object("__asm__(\".globl _start\\n_start:\\n mov r0, #7\\n mov r7, #1\\n"
                           " svc #0\\n .data\\n .word 0x11223344\\n\");\n",
                           "b");
  // The ELF output of the same link options serves as the reference for what the raw image must
  // contain.
  ASSERT_EQ(link({"-Ttext", "0x10000"}, obj, "elf").status, 0);
  ASSERT_EQ(link({"-Ttext", "0x10000", "--oformat", "binary"}, obj, "bin").status, 0);
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("elf"));
  const harness::Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  std::string bin = harness::read_file(dir.file("bin"));
  // No headers: the image starts with the code and ends with the data.
  ASSERT_GE(bin.size(), 16u);
  EXPECT_EQ(bin.substr(0, text->data.size()), text->data);
  // The word 0x11223344 is stored with its low byte first. It has to be the last thing in the
  // file, so nothing may be appended after the data.
  EXPECT_EQ(bin.substr(bin.size() - 4), std::string("\x44\x33\x22\x11", 4));
  // The gap between code and data addresses is present in the file as well. Without it the image
  // would be only a few bytes long and the data would load at the wrong address.
  EXPECT_GT(bin.size(), 0x1000u);
}

TEST_F(Output_test, BadInputLeavesNoOutput) {
  // A call to a function nobody defines.
  std::string obj = object("int f(void); int g(void) { return f(); }\n", "u");
  // Naming g as the entry avoids a warning about a missing _start, leaving the undefined f as the
  // problem under test.
  harness::Run_result r = link({"-e", "g"}, obj, "u");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to 'f'"), std::string::npos) << r.err;
  EXPECT_FALSE(harness::file_exists(dir.file("u")));

  // An alignment that is no power of 2 is the object's error.
  std::string good = object(exit42, "a");
  std::string image = harness::read_file(good);
  harness::Mini_elf elf(image);
  // Section 0 of an ELF file is the null section, so 0 can stand for "not found" until the loop
  // finds .text.
  size_t text = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".text") text = i;
  ASSERT_NE(text, 0u);
  // A 32-bit section header is 40 bytes long and its sh_addralign field starts at byte 32. The
  // file is little-endian, so storing 12 in the first byte sets the alignment to 12 as long as the
  // upper bytes are zero.
  size_t at = elf.header().e_shoff + text * 40 + 32;
  image[at] = 12;
  dir.write("bad.o", image);
  r = link({}, dir.file("bad.o"), "bad");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "jex.vantor: error: " + dir.file("bad.o") +
                       ": invalid alignment 12 for section \".text\"\n");
  EXPECT_FALSE(harness::file_exists(dir.file("bad")));
}

// Code, data, bss and a warning section, in assembly only: the same bytes
// from every compiler run.
const char mapped[] =
    "__asm__(\".globl _start\\n_start:\\n mov r0, #3\\n mov r7, #1\\n svc #0\\n\"\n"
    "        \".globl helper\\nhelper:\\n bx lr\\n\"\n"
    "        \".data\\n.globl value\\nvalue:\\n .word 7\\n\"\n"
    "        \".bss\\n.globl buffer\\nbuffer:\\n .space 64\\n\"\n"
    "        \".section .zov.warning.helper,\\\"\\\",%progbits\\n .asciz \\\"helper is old\\\"\\n\");\n";

// Compared byte for byte, so any change of layout or column width shows here. The addresses chain:
// 0x8000 plus the 0x34-byte header gives 0x8034, 0x60 bytes of segment headers lead to 0x8094, and
// the 0x14-byte note to .text at 0x80a8. That ends at 0x80b8, and .data starts one page higher at
// the same offset within the page, 0x90b8. A name of 15 characters or more, leading space
// included, gets a line to itself.
const char golden_map[] =
    "\n"
    "Discarded input sections\n"
    "\n"
    " .zov.warning.helper\n"
    "                0x00000000        0xe m.o\n"
    "\n"
    "Memory map\n"
    "\n"
    " ** file header\n"
    "                0x00008000       0x34\n"
    " ** segment headers\n"
    "                0x00008034       0x60\n"
    "\n"
    ".note.zov.build-id\n"
    "                0x00008094       0x14\n"
    " ** note header\n"
    "                0x00008094       0x10\n"
    " ** fill        0x000080a4        0x4\n"
    "\n"
    ".text           0x000080a8       0x10\n"
    " .text          0x000080a8       0x10 m.o\n"
    "                0x000080a8                _start\n"
    "                0x000080b4                helper\n"
    "\n"
    ".data           0x000090b8        0x4\n"
    " .data          0x000090b8        0x4 m.o\n"
    "                0x000090b8                value\n"
    "\n"
    ".bss            0x000090bc       0x40\n"
    " .bss           0x000090bc       0x40 m.o\n"
    "                0x000090bc                buffer\n"
    "\n"
    ".note.GNU-stack\n"
    "                0x00000000        0x0\n"
    " .note.GNU-stack\n"
    "                0x00000000        0x0 m.o\n"
    "\n"
    ".note.zov.vantor-version\n"
    "                0x00000000       0x1c\n"
    " ** note header\n"
    "                0x00000000       0x10\n"
    " ** fill        0x00000010        0xa\n"
    " ** zero fill   0x0000001a        0x2\n"
    "\n"
    ".ARM.attributes\n"
    "                0x00000000       0x34\n"
    " ** attributes  0x00000000       0x34\n"
    "\n"
    ".symtab         0x00000000       0xa0\n"
    " ** symtab      0x00000000       0xa0\n"
    "\n"
    ".strtab         0x00000000       0x3d\n"
    " ** string table\n"
    "                0x00000000       0x3d\n"
    "\n"
    ".shstrtab       0x00000000       0x78\n"
    " ** string table\n"
    "                0x00000000       0x78\n";

TEST_F(Output_test, GoldenMapFile) {
  // Without -fno-ident the compiler would add a section naming itself, and the map would then vary
  // with the compiler.
  std::string obj = harness::compile(dir, "m.c", mapped, harness::Target::arm,
                                     {"-fno-pic", "-fno-ident"});
  ASSERT_FALSE(obj.empty());
  harness::Run_options opts;
  // Running inside the directory lets the object be named as plain m.o; a full path would put the
  // temporary directory's name into the map.
  opts.cwd = dir.path();
  harness::Run_result r = harness::run(
      {"jex.vantor", "-static", "-o", "m", "-Map", "m.map", "--build-id=0x0102-0304", "m.o"},
      opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::read_file(dir.file("m.map")), golden_map);
  EXPECT_EQ(harness::run_arm({dir.file("m")}).status, 3);
}

// The build-id descriptor of each style, checked against the digest of the
// file with the descriptor zeroed.
TEST_F(Output_test, BuildIdStyles) {
  std::string obj = object(exit42, "b");
  // A size of 0 marks a style that must be refused; otherwise it is the length of the descriptor
  // in bytes. The value 0xabc fails for its odd number of digits, while colons and hyphens between
  // byte pairs are skipped.
  struct Row {
    const char* style;
    size_t size;
    const char* err;
  };
  const std::vector<Row> rows = {
      {"md5", 16, ""},
      {"sha1", 20, ""},
      {"tree", 20, ""},
      {"uuid", 16, ""},
      {"0xa1b2:c3-d4", 4, ""},
      {"0xabc", 0, "jex.vantor: fatal error: --build-id argument '0xabc' not a valid hex number\n"},
      {"crc", 0, "jex.vantor: fatal error: unrecognized --build-id argument 'crc'\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    // A failed link leaves an older output alone: none is there to start.
    unlink(dir.file("b").c_str());
    harness::Run_result r = link({std::string("--build-id=") + row.style}, obj, "b");
    EXPECT_EQ(r.err, row.err);
    if (row.size == 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(harness::file_exists(dir.file("b")));
      continue;
    }
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(harness::run_arm({dir.file("b")}).status, 42);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("b"));
    const harness::Elf_section* note = elf.section(".note.zov.build-id");
    ASSERT_NE(note, nullptr);
    // The descriptor follows 16 bytes of note header: three 4-byte words, then the name with its
    // terminating zero, which fills another four.
    ASSERT_EQ(note->data.size(), 16 + row.size);
    EXPECT_EQ(note->data.substr(12, 4), std::string("ZOV\0", 4));
    std::string desc = note->data.substr(16);
    std::string image = elf.image();
    // The linker hashes the file while the descriptor is still zero and stores the result
    // afterwards. Zeroing the same bytes in the finished file restores what was hashed.
    image.replace(note->hdr.sh_offset + 16, row.size, std::string(row.size, '\0'));
    unsigned char digest[20];
    if (std::string(row.style) == "md5") {
      md5_of_buffer(image.data(), image.size(), digest);
      EXPECT_EQ(desc, std::string(reinterpret_cast<char*>(digest), 16));
    } else if (row.size == 20) {
      // The tree style lands here too: with the default thresholds a file this small gets the
      // plain SHA-1 of the whole image.
      sha1_of_buffer(image.data(), image.size(), digest);
      EXPECT_EQ(desc, std::string(reinterpret_cast<char*>(digest), 20));
    } else if (row.size == 4) {
      // Comparing with a bare literal works because none of the four bytes is zero, which would
      // cut the string short.
      EXPECT_EQ(desc, "\xa1\xb2\xc3\xd4");
    } else {
      // A uuid cannot be predicted, so the test only checks that the descriptor was filled in.
      EXPECT_NE(desc, std::string(16, '\0'));
    }
  }
  // Tree hashing over chunks: the SHA-1 of the chunk MD5s.
  harness::Run_result r = link({"--build-id=tree", "--build-id-chunk-size-for-treehash=256",
                                "--build-id-min-file-size-for-treehash=0"},
                               obj, "t");
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("t"));
  const harness::Elf_section* note = elf.section(".note.zov.build-id");
  ASSERT_NE(note, nullptr);
  std::string image = elf.image();
  image.replace(note->hdr.sh_offset + 16, 20, std::string(20, '\0'));
  std::string chunks;
  // The last chunk may be shorter than 256 bytes. An image of 600 bytes would give chunks of 256,
  // 256 and 88, and so 48 bytes of MD5 digests for the final SHA-1.
  for (size_t at = 0; at < image.size(); at += 256) {
    unsigned char d[16];
    md5_of_buffer(image.data() + at, std::min<size_t>(256, image.size() - at), d);
    chunks.append(reinterpret_cast<char*>(d), 16);
  }
  // With a single chunk the splitting itself would go untested.
  ASSERT_GT(image.size(), 256u);
  unsigned char digest[20];
  sha1_of_buffer(chunks.data(), chunks.size(), digest);
  EXPECT_EQ(note->data.substr(16), std::string(reinterpret_cast<char*>(digest), 20));
}

// The strings a .dynamic names with one tag.
std::vector<std::string> dynamic_strings(const harness::Mini_elf& elf, int64_t tag) {
  std::vector<std::string> out;
  const harness::Elf_section* dyn = elf.section(".dynamic");
  const harness::Elf_section* str = elf.section(".dynstr");
  if (dyn == nullptr || str == nullptr) return out;
  for (size_t i = 0; i + 8 <= dyn->data.size(); i += 8) {
    elf::Dyn d = elf::Records<32, false>::dyn(reinterpret_cast<const unsigned char*>(dyn->data.data() + i));
    // The value is an offset into .dynstr, checked before use so that a bad one is dropped. The
    // string's own terminator stops the read even if the table does not end in a zero.
    if (d.d_tag == tag && d.d_val < str->data.size()) out.push_back(str->data.c_str() + d.d_val);
  }
  return out;
}

// A shared object made by the linker is read back as an input, and both
// programs run through the real dynamic loader.
TEST_F(Output_test, DynamicProgramsAndSharedObjects) {
  // These programs need a C library and its loader as well as the compiler.
  if (!harness::have_arm_sysroot() || !harness::have_qemu_arm()) GTEST_SKIP() << "no ARM C library";
  std::string libc = harness::arm_libdir() + "/libc.so.6";
  // The program uses no symbol of either library, yet both are expected as DT_NEEDED, in
  // command-line order, so the loader must find and map them before _start runs.
  std::string prog = object(exit42, "e");
  std::string lib = harness::compile(
      dir, "v.c",
      "__asm__(\".text\\n.globl lib_value\\n.type lib_value,%function\\nlib_value:\\n"
      " mov r0, #5\\n bx lr\\n.data\\n.globl lib_data\\n.type lib_data,%object\\n"
      ".size lib_data,4\\nlib_data:\\n .word 9\\n\");\n",
      harness::Target::arm, {"-fPIC"});
  ASSERT_FALSE(lib.empty());
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-soname", "libv.so.1", "-o", dir.file("libv.so.1"), lib});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("libv.so.1"));
  ASSERT_EQ(so.error(), "");
  EXPECT_EQ(so.header().e_type, elf::ET_DYN);
  EXPECT_EQ(dynamic_strings(so, elf::DT_SONAME), std::vector<std::string>{"libv.so.1"});
  EXPECT_EQ(so.section(".interp"), nullptr);
  // lib_value found through .hash as the loader looks it up.
  const harness::Elf_section* hash = so.section(".hash");
  ASSERT_NE(hash, nullptr);
  // Reads word i of .hash: word 0 is the bucket count, word 1 the chain count, then come the
  // buckets and after them the chains.
  auto word = [&](size_t i) {
    return elf::Little::r32(reinterpret_cast<const unsigned char*>(hash->data.data()) + 4 * i);
  };
  std::vector<harness::Elf_symbol> dynsyms = so.symbols(true);
  uint32_t h = 0;
  for (const char* c = "lib_value"; *c != 0; ++c) {
    h = (h << 4) + static_cast<unsigned char>(*c);
    // The ELF hash folds the top four bits back in at bits 4 to 7, and the next step clears them,
    // so the value stays within 28 bits.
    h ^= (h >> 24) & 0xf0;
    h &= 0x0fffffff;
  }
  uint32_t nbucket = word(0);
  bool found = false;
  // A bucket holds the first dynsym index, and the chain word of the same index holds the next
  // one; 0 ends the chain. The bound on i guards the lookup in dynsyms.
  for (uint32_t i = word(2 + h % nbucket); i != 0 && i < dynsyms.size(); i = word(2 + nbucket + i))
    found |= dynsyms[i].name == "lib_value";
  EXPECT_TRUE(found);

  for (const char* style : {"sysv", "ovek", "both"}) {
    SCOPED_TRACE(style);
    std::string out = std::string("d-") + style;
    r = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                      std::string("--hash-style=") + style, "-o", dir.file(out), prog,
                      dir.file("libv.so.1"), libc});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    EXPECT_EQ(dynamic_strings(elf, elf::DT_NEEDED),
              (std::vector<std::string>{"libv.so.1", "libc.so.6"}));
    // Each single style must also leave the other table out; "both" satisfies the two conditions
    // at once.
    EXPECT_EQ(elf.section(".hash") != nullptr, std::string(style) != "ovek");
    EXPECT_EQ(elf.section(".zov.hash") != nullptr, std::string(style) != "sysv");
    ASSERT_NE(elf.section(".interp"), nullptr);
    harness::Run_options opts;
    // The loader searches this directory for libv.so.1, which exists nowhere but among the test's
    // files.
    opts.env["LD_LIBRARY_PATH"] = dir.path();
    EXPECT_EQ(harness::run_arm({dir.file(out)}, opts).status, 42);
  }
}

// More than 65279 sections in relocatable output: the symbols in the late
// sections are written with SHN_XINDEX and their real index in
// .symtab_shndx.
TEST_F(Output_test, ExtendedSectionIndexesOfSymbols) {
  std::string src;
  // The nonzero initial value keeps each variable out of bss, so that -fdata-sections gives it a
  // section named .data.gN, the name checked at the end.
  for (int i = 0; i < 66000; ++i) src += "int g" + std::to_string(i) + " = 1;\n";
  std::string big =
      harness::compile(dir, "big.c", src, harness::Target::arm, {"-fdata-sections", "-O0"});
  ASSERT_FALSE(big.empty());
  harness::Run_result r =
      harness::run({"jex.vantor", "-r", "-o", dir.file("big-r.o"), big}, {.env = {{"LC_ALL", "C"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("big-r.o"));
  ASSERT_EQ(elf.error(), "");
  const auto& sections = elf.sections();
  // Indexes from 0xff00, which is 65280, are reserved in the 16-bit st_shndx field. With more
  // sections than that, at least one real index falls into the reserved range.
  ASSERT_GT(sections.size(), 65280u);
  const harness::Elf_section* xindex = elf.section(".symtab_shndx");
  ASSERT_NE(xindex, nullptr);
  EXPECT_EQ(xindex->hdr.sh_type, unsigned{elf::SHT_SYMTAB_SHNDX});
  EXPECT_EQ(xindex->hdr.sh_entsize, 4u);
  ASSERT_LT(xindex->hdr.sh_link, sections.size());
  EXPECT_EQ(sections[xindex->hdr.sh_link].name, ".symtab");
  std::vector<harness::Elf_symbol> syms = elf.symbols();
  // The table runs parallel to .symtab, with one 4-byte word per symbol, the null symbol included.
  ASSERT_EQ(xindex->data.size(), syms.size() * 4);
  auto real_index = [&](size_t i) {
    return elf::Little::r32(reinterpret_cast<const unsigned char*>(xindex->data.data()) + 4 * i);
  };
  size_t globals = 0;
  for (size_t i = 1; i < syms.size(); ++i) {
    const harness::Elf_symbol& s = syms[i];
    if (s.sym.st_shndx != elf::SHN_XINDEX) {
      // A symbol whose index fits in st_shndx must have a zero word here.
      EXPECT_EQ(real_index(i), 0u) << i;
      continue;
    }
    uint32_t shndx = real_index(i);
    // This has to be an ASSERT, since the index is used on the section list below.
    ASSERT_LT(shndx, sections.size()) << i;
    EXPECT_GE(shndx, 0xff00u) << i;
    ASSERT_EQ(s.bind(), elf::STB_GLOBAL) << i;
    ++globals;
    // The section's name proves that the index is the right one and not merely in range.
    EXPECT_EQ(sections[shndx].name, ".data." + s.name) << i;
  }
  // Indexes 1 to 65279 can hold at most 65279 of the 66000 variable sections, so at least 721
  // symbols need the extended index; the bound leaves some room. It also catches a loop that never
  // reached the checks above.
  EXPECT_GT(globals, 500u);
}

}  // namespace
