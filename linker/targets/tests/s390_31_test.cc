// The S/390 back end on objects the test writes itself (the outside
// compiler has no 31-bit form, and no split-stack prologues): the 31-bit
// PLT of executables and position-independent outputs in its three
// GOT-offset forms and with the lazy jumps that chain back past 64 KiB, the
// GOT words, the dynamic relocation tags, the .hash words, the default text
// address, the field checks; and the split-stack prologue rewrite in both
// widths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using E = elf::Endian<true>;

// A relocatable big-endian S/390 object, ELF32 (or ELF64 with is64): one
// .text, its RELA relocations, and symbols (defined in .text or undefined).
struct Fixture_object {
  struct Symbol {
    std::string name;
    uint32_t value;
    bool defined;
    uint32_t size = 2;
    bool local = false;  // locals come first; a local without a name is .text's symbol
    uint16_t shndx = 0;  // the section of a defined symbol when not .text
  };
  struct Reloc {
    uint32_t offset;
    unsigned symbol;  // index into symbols
    unsigned type;
    int32_t addend;
  };
  std::string text;
  std::vector<Symbol> symbols;
  std::vector<Reloc> relocs;
  bool split_stack = false;  // the note that the code was compiled for split stacks
  bool is64 = false;

  std::string build() const {
    auto put16 = [](std::string& s, uint16_t v) {
      char b[2];
      E::w16(b, v);
      s.append(b, 2);
    };
    auto put32 = [](std::string& s, uint32_t v) {
      char b[4];
      E::w32(b, v);
      s.append(b, 4);
    };
    auto putw = [&](std::string& s, uint64_t v) {
      char b[8];
      E::w64(b, v);
      if (is64)
        s.append(b, 8);
      else
        put32(s, static_cast<uint32_t>(v));
    };
    const unsigned word = is64 ? 8 : 4;
    std::string strtab(1, '\0'), symtab(is64 ? 24 : 16, '\0'), rela;
    uint32_t first_global = 1;
    for (const Symbol& s : symbols) {
      const uint32_t name = static_cast<uint32_t>(strtab.size());
      strtab += s.name + '\0';
      const uint32_t size = s.defined && !s.name.empty() ? s.size : 0;
      const unsigned type = s.name.empty() ? elf::STT_SECTION : s.defined ? elf::STT_FUNC : 0;
      const char info =
          static_cast<char>(((s.local ? elf::STB_LOCAL : elf::STB_GLOBAL) << 4) | type);
      put32(symtab, name);
      if (!is64) {
        put32(symtab, s.value);
        put32(symtab, size);
      }
      symtab += info;
      symtab += '\0';
      put16(symtab, !s.defined ? 0 : s.shndx != 0 ? s.shndx : 1);
      if (is64) {
        putw(symtab, s.value);
        putw(symtab, size);
      }
      if (s.local) ++first_global;
    }
    for (const Reloc& r : relocs) {
      putw(rela, r.offset);
      putw(rela, is64 ? uint64_t{r.symbol + 1} << 32 | r.type : (r.symbol + 1) << 8 | r.type);
      putw(rela, static_cast<uint64_t>(int64_t{r.addend}));
    }
    const std::string shstrtab = std::string(
        "\0.text\0.rela.text\0.symtab\0.strtab\0.shstrtab\0.note.ZOV-split-stack\0", 66);
    const unsigned name_off[] = {0, 1, 7, 18, 26, 34, 44};
    const int count = split_stack ? 7 : 6;
    std::string body[] = {"", text, rela, symtab, strtab, shstrtab, ""};
    const unsigned ehsize = is64 ? 64 : 52;
    std::string out(ehsize, '\0');
    std::vector<uint64_t> offsets(7, 0);
    for (int i = 1; i < count; ++i) {
      while (out.size() % word != 0) out += '\0';
      offsets[i] = out.size();
      out += body[i];
    }
    while (out.size() % word != 0) out += '\0';
    const uint64_t shoff = out.size();
    struct Shdr {
      uint32_t type, flags, link, info, align, entsize;
    };
    const uint32_t entsize = is64 ? 24 : 0;
    const Shdr shdrs[] = {{0, 0, 0, 0, 0, 0},
                          {elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0, 0, 4, 0},
                          {elf::SHT_RELA, elf::SHF_INFO_LINK, 3, 1, word, entsize ? entsize : 12},
                          {elf::SHT_SYMTAB, 0, 4, first_global, word, entsize ? entsize : 16},
                          {elf::SHT_STRTAB, 0, 0, 0, 1, 0},
                          {elf::SHT_STRTAB, 0, 0, 0, 1, 0},
                          {elf::SHT_PROGBITS, 0, 0, 0, 1, 0}};
    for (int i = 0; i < count; ++i) {
      put32(out, name_off[i]);
      put32(out, shdrs[i].type);
      putw(out, shdrs[i].flags);
      putw(out, 0);
      putw(out, offsets[i]);
      putw(out, body[i].size());
      put32(out, shdrs[i].link);
      put32(out, shdrs[i].info);
      putw(out, shdrs[i].align);
      putw(out, shdrs[i].entsize);
    }
    std::string h("\x7f" "ELF", 4);
    h += static_cast<char>(is64 ? elf::ELFCLASS64 : elf::ELFCLASS32);
    h += std::string("\x02\x01", 2);
    h.resize(16, '\0');
    put16(h, elf::ET_REL);
    put16(h, elf::EM_S390);
    put32(h, 1);
    putw(h, 0);
    putw(h, 0);
    putw(h, shoff);
    put32(h, 0);
    put16(h, static_cast<uint16_t>(ehsize));
    put16(h, 0);
    put16(h, 0);
    put16(h, is64 ? 64 : 40);
    put16(h, static_cast<uint16_t>(count));
    put16(h, 5);
    out.replace(0, ehsize, h);
    return out;
  }
};

harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

const harness::Elf_section* must(const harness::Mini_elf& elf, const char* name) {
  const harness::Elf_section* s = elf.section(name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

// What the lazy half and the GOT-offset half of 31-bit PLT entry i hold.
struct Entry32 {
  std::string load;     // bytes 0-11
  uint16_t jump;        // the j displacement at 20
  uint32_t literal;     // bytes 24-27
  uint32_t reloc;       // bytes 28-31
};

Entry32 read_entry(const std::string& plt, unsigned i) {
  const char* e = plt.data() + 32 * (i + 1);
  return {std::string(e, 12), E::r16(e + 20), E::r32(e + 24), E::r32(e + 28)};
}

TEST(S390_31, PltFormsAndGotWords) {
  // Enough imported functions that GOT offsets reach past 32 KiB and the
  // PLT past 64 KiB.
  constexpr unsigned n = 8200;
  harness::Temp_dir dir;
  Fixture_object lib, main;
  for (unsigned i = 0; i < n; ++i) {
    lib.text += std::string("\x07\xfe", 2);  // br %r14
    lib.symbols.push_back({"f" + std::to_string(i), 2 * i, true});
    main.text += std::string("\xc0\xe5\0\0\0\0", 6);  // brasl %r14,f<i>
    main.symbols.push_back({"f" + std::to_string(i), 0, false});
    main.relocs.push_back({6 * i + 2, i, 20, 2});  // R_390_PLT32DBL
  }
  main.text += std::string("\x07\xfe", 2);
  main.symbols.push_back({"_start", 0, true});
  harness::write_file(dir.file("lib.o"), lib.build());
  harness::write_file(dir.file("main.o"), main.build());
  harness::Run_result r =
      link(dir, {"-shared", "--hash-style=sysv", "-o", "lib.so", "lib.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("lib.so"));
  ASSERT_TRUE(so.error().empty()) << so.error();
  EXPECT_FALSE(so.is64());
  const harness::Elf_section* hash = must(so, ".hash");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->hdr.sh_entsize, 4u);
  EXPECT_EQ(hash->hdr.sh_size,
            (E::r32(hash->data.data()) + E::r32(hash->data.data() + 4) + 2) * 4);

  for (bool pic : {false, true}) {
    SCOPED_TRACE(pic ? "-pie" : "executable");
    std::vector<std::string> args = {"-o", pic ? "pie" : "exe", "main.o", "lib.so"};
    if (pic) args.insert(args.begin(), "-pie");
    r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(pic ? "pie" : "exe"));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* plt = must(elf, ".plt");
    const harness::Elf_section* got = must(elf, ".got");
    ASSERT_TRUE(plt != nullptr && got != nullptr);
    ASSERT_EQ(plt->hdr.sh_size, 32u * (n + 1));
    const uint32_t P = static_cast<uint32_t>(plt->hdr.sh_addr);
    const uint32_t G = static_cast<uint32_t>(got->hdr.sh_addr);
    if (!pic) {
      uint64_t lowest = ~uint64_t{0};
      for (const elf::Phdr& ph : elf.segments())
        if (ph.p_type == elf::PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
      EXPECT_EQ(lowest, 0x400000u);
      EXPECT_EQ(plt->data.substr(0, 24),
                std::string("\x50\x10\xf0\x1c\x0d\x10\x58\x10\x10\x12\xd2\x03\xf0\x18\x10\x04"
                            "\x58\x10\x10\x08\x07\xf1\x00\x00", 24));
      EXPECT_EQ(E::r32(plt->data.data() + 24), G);
    } else {
      EXPECT_EQ(plt->data.substr(0, 18),
                std::string("\x50\x10\xf0\x1c\x58\x10\xc0\x04\x50\x10\xf0\x18\x58\x10\xc0\x08"
                            "\x07\xf1", 18));
    }
    // Entry i owns GOT word 3 + i, whose lazy value is its second basr.
    for (unsigned i : {0u, 1020u, 1021u, 2046u, 2047u, 2048u, 8188u, 8189u}) {
      SCOPED_TRACE("entry " + std::to_string(i));
      const Entry32 e = read_entry(plt->data, i);
      const uint32_t off = 12 + 4 * i;
      const uint32_t E_addr = P + 32 * (i + 1);
      EXPECT_EQ(E::r32(got->data.data() + off), E_addr + 12);
      EXPECT_EQ(e.reloc, 12 * i);
      if (!pic) {
        EXPECT_EQ(e.load, std::string("\x0d\x10\x58\x10\x10\x16\x58\x10\x10\x00\x07\xf1", 12));
        EXPECT_EQ(e.literal, G + off);
      } else if (off < 4096) {
        std::string want("\x58\x10\xc0\x00\x07\xf1\0\0\0\0\0\0", 12);
        want[2] = static_cast<char>(0xc0 | off >> 8);
        want[3] = static_cast<char>(off & 0xff);
        EXPECT_EQ(e.load, want);
        EXPECT_EQ(e.literal, 0u);
      } else if (off < 32768) {
        std::string want("\xa7\x18\0\0\x58\x11\xc0\x00\x07\xf1\0\0", 12);
        want[2] = static_cast<char>(off >> 8);
        want[3] = static_cast<char>(off & 0xff);
        EXPECT_EQ(e.load, want);
        EXPECT_EQ(e.literal, 0u);
      } else {
        EXPECT_EQ(e.load, std::string("\x0d\x10\x58\x10\x10\x16\x58\x11\xc0\x00\x07\xf1", 12));
        EXPECT_EQ(e.literal, off);
      }
      // Back to PLT0, or past 64 KiB to the jump 64 KiB before.
      const uint32_t from = E_addr + 18;
      const uint32_t to = E_addr - P < 0x10000 ? P : E_addr - P == 0x10000 ? P + 50
                                                                            : from - 0x10000;
      EXPECT_EQ(e.jump, static_cast<uint16_t>((static_cast<int32_t>(to - from)) / 2));
    }
    // DT_RELASZ spans .rela.dyn and .rela.plt together.
    const harness::Elf_section* dynamic = must(elf, ".dynamic");
    const harness::Elf_section* rela_plt = must(elf, ".rela.plt");
    ASSERT_TRUE(dynamic != nullptr && rela_plt != nullptr);
    const harness::Elf_section* rela_dyn = elf.section(".rela.dyn");
    const uint64_t want = rela_plt->hdr.sh_size + (rela_dyn ? rela_dyn->hdr.sh_size : 0);
    bool seen = false;
    for (size_t at = 0; at + 8 <= dynamic->data.size(); at += 8)
      if (E::r32(dynamic->data.data() + at) == elf::DT_RELASZ) {
        seen = true;
        EXPECT_EQ(E::r32(dynamic->data.data() + at + 4), want);
      }
    EXPECT_TRUE(seen);
  }
}

TEST(S390_31, FieldsAndOverflow) {
  harness::Temp_dir dir;
  // Eight bytes of 0xa5 at offset 8 for the data fields; a bras at 0.
  auto object = [](unsigned type, uint32_t offset) {
    Fixture_object o;
    o.text = std::string("\xa7\xe5\0\0\x07\xfe\x07\x07", 8) + std::string(8, '\xa5');
    o.symbols = {{"_start", 0, true}, {"far", 0, false}};
    o.relocs = {{offset, 1, type, 0}};
    return o.build();
  };
  struct Case {
    unsigned type;
    uint32_t offset;
    const char* value;
    std::string bytes;  // at the place afterwards; empty: overflow
  };
  const Case cases[] = {
      {22, 8, "0x12345678", std::string("\0\0\0\0\x12\x34\x56\x78", 8)},  // R_390_64
      {2, 8, "0xfff", std::string("\xaf\xff", 2)},                        // R_390_12
      {2, 8, "0x1000", ""},
      {17, 2, "0x3fffc", ""},                                             // R_390_PC16DBL
      {19, 2, "0x10000001", ""},                                          // odd distance: warns
      {3, 8, "0x7fff", std::string("\x7f\xff", 2)},                       // R_390_16
      {3, 8, "0x8000", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " value " + c.value);
    harness::write_file(dir.file("f.o"), object(c.type, c.offset));
    const std::string out = "f" + std::to_string(++n);
    harness::Run_result r =
        link(dir, {"--defsym", std::string("far=") + c.value, "-o", out, "f.o"});
    if (c.type == 19) {
      // The PC32DBL of 31-bit output has no range: only the warning.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("R_390_PC32DBL target misaligned at 40"), std::string::npos)
          << r.err;
      continue;
    }
    if (c.bytes.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("relocation overflow"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("f.o"), std::string::npos) << r.err;
      EXPECT_FALSE(harness::file_exists(dir.file(out)));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    const harness::Elf_section* text = must(elf, ".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->data.substr(c.offset, c.bytes.size()), c.bytes);
  }
}

// A split-stack function calling code without split-stack support: its
// parameter block's frame size grows by 0x4000; a check with the long add
// gets the new size, a small-frame check is filled and its branch made
// unconditional; a frame-size add that disagrees with the block is
// reported; a larl of the callee is no call.  Both widths.
TEST(S390_31, SplitStackPrologues) {
  const std::string larl("\xc0\x10\0\0\0\0", 6), jgl("\xc0\x44\0\0\0\0", 6);
  const std::string brasl("\xc0\xe5\0\0\0\0", 6), larl2("\xc0\x20\0\0\0\0", 6);
  const std::string ret("\x07\xfe", 2);
  // ear %r1,%a0 (64-bit: and sllg, ear %r1,%a1).
  const std::string tp32("\xb2\x4f\x00\x10", 4);
  const std::string tp64("\xb2\x4f\x00\x10\xeb\x11\x00\x20\x00\x0d\xb2\x4f\x00\x11", 14);
  const std::string small32("\x59\xf0\x10\x20", 4), small64("\xe3\xf0\x10\x38\x00\x20", 6);
  struct Case {
    const char* name;
    bool is64;
    std::string check;  // from the thread pointer to the parameter load
    bool call;          // brasl to callee, else larl of it
    std::string want_check;
    uint64_t want_frame;
    const char* error;
    bool block_elsewhere = false;  // the parameter block in another section
  };
  const Case cases[] = {
      {"long add", false,
       tp32 + std::string("\x58\x10\x10\x20\xc2\x1b\x00\x00\x00\xa0\x19\xf1", 12), true,
       tp32 + std::string("\x58\x10\x10\x20\xc2\x1b\x00\x00\x40\xa0\x19\xf1", 12), 0x40a0,
       nullptr},
      {"small frame", false, tp32 + small32, true, std::string(8, '\x07'), 0x40a0, nullptr},
      {"add disagrees", false,
       tp32 + std::string("\x58\x10\x10\x20\xa7\x1a\x00\xb0\x19\xf1", 10), true, "", 0,
       "failed to match split-stack sequence at section 1 offset 0"},
      {"block in another section", false, tp32 + small32, true, "", 0,
       "failed to match split-stack sequence at section 1 offset 0", true},
      {"larl", false, tp32 + small32, false, tp32 + small32, 160, nullptr},
      {"64-bit small frame", true, tp64 + small64, true, std::string(20, '\x07'), 0x40a0,
       nullptr},
      {"64-bit long add", true,
       tp64 + std::string("\xe3\x10\x10\x38\x00\x04\xc2\x1a\x00\x00\x00\xa0\xb9\x20\x00\xf1", 16),
       true,
       tp64 + std::string("\xe3\x10\x10\x38\x00\x04\xc2\x1a\x00\x00\x40\xa0\xb9\x20\x00\xf1", 16),
       0x40a0, nullptr},
      {"64-bit short add", true,
       tp64 + std::string("\xe3\x10\x10\x38\x00\x04\xa7\x1b\x00\xa0\xb9\x20\x00\xf1", 14), true,
       std::string(28, '\x07'), 0x40a0, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Temp_dir dir;
    Fixture_object callee;
    callee.is64 = c.is64;
    callee.text = std::string("\x07\xfe\x07\xfe", 4);
    callee.symbols = {{"callee", 0, true}};
    harness::write_file(dir.file("callee.o"), callee.build());
    // The stack allocator is split-stack code itself.
    Fixture_object morestack = callee;
    morestack.symbols = {{"__morestack", 0, true}};
    morestack.split_stack = true;
    harness::write_file(dir.file("morestack.o"), morestack.build());

    Fixture_object o;
    o.is64 = c.is64;
    o.split_stack = true;
    const uint32_t load = static_cast<uint32_t>(c.check.size());
    o.text = c.check + larl + jgl + (c.call ? brasl : larl2) + ret;
    const unsigned word = c.is64 ? 8 : 4;
    while (o.text.size() % word != 0) o.text += '\x07';
    const uint32_t block = static_cast<uint32_t>(o.text.size());
    o.text += std::string(word - 1, '\0') + '\xa0';
    o.symbols = {{"", 0, true, 0, true, static_cast<uint16_t>(c.block_elsewhere ? 6 : 0)},
                 {"_start", 0, true, block, false},
                 {"callee", 0, false},
                 {"__morestack", 0, false}};
    o.relocs = {{load + 2, 0, 19, static_cast<int32_t>(block + 2)},     // R_390_PC32DBL
                {load + 8, 3, 19, 2},
                {load + 14, 2, c.call ? 20u : 19u, 2}};                   // PLT32DBL / PC32DBL
    harness::write_file(dir.file("split.o"), o.build());
    const std::string out = "split" + std::to_string(++n);
    harness::Run_result r = link(dir, {"-o", out, "split.o", "callee.o", "morestack.o"});
    if (c.error != nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    const harness::Elf_section* text = must(elf, ".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->data.substr(0, c.want_check.size()), c.want_check);
    EXPECT_EQ(c.is64 ? E::r64(text->data.data() + block) : E::r32(text->data.data() + block),
              c.want_frame);
    // The branch to __morestack is unconditional once the check is gone.
    const bool filled = c.want_check == std::string(c.want_check.size(), '\x07');
    EXPECT_EQ(static_cast<unsigned char>(text->data[load + 7]), filled ? 0xf4 : 0x44);
  }
}

// A gap of odd length between code sections is filled with 0x07 bytes (the
// no-operation 0x0707), with a warning.
TEST(S390_31, OddCodeFill) {
  harness::Temp_dir dir;
  Fixture_object a, b;
  a.text = std::string("\x07\xfe\x00", 3);
  a.symbols = {{"_start", 0, true}};
  b.text = std::string("\x07\xfe", 2);
  b.symbols = {{"other", 0, true}};
  harness::write_file(dir.file("a.o"), a.build());
  harness::write_file(dir.file("b.o"), b.build());
  harness::Run_result r = link(dir, {"-o", "fill", "a.o", "b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("S/390 code fill of odd length requested"), std::string::npos) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("fill"));
  const harness::Elf_section* text = must(elf, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->data.substr(0, 6), std::string("\x07\xfe\x00\x07\x07\xfe", 6));
}

}  // namespace
