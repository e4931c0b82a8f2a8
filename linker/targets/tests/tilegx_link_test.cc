// TILE-Gx links of objects that the test writes itself (no compiler makes
// them here), in all four forms: 32- and 64-bit, little- and big-endian.
// The outputs are read back with the tests' ELF reader and each written
// field is checked against the processor's encoding: the immediates and
// jump fields of bundles, data words, the PLT with its immediates and the
// .got.plt words, the TLS instruction rewrites, the errors for input the
// back end cannot apply, and an update's PLT and GOT entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "update_flow.h"

namespace {

struct Variant {
  const char* name;
  int size;
  bool big;
};

const Variant variants[] = {
    {"64le", 64, false}, {"32le", 32, false}, {"64be", 64, true}, {"32be", 32, true}};

// ---------------------------------------------------------------- writer

struct Sym {
  std::string name;
  uint64_t value = 0;
  uint64_t size = 0;
  unsigned char bind = elf::STB_LOCAL;
  unsigned char type = elf::STT_NOTYPE;
  unsigned shndx = 0;
};

struct Reloc {
  unsigned section;  // 1 .text, 2 .data
  uint64_t offset;
  unsigned sym;
  unsigned type;
  int64_t addend;
};

// Section indexes of every object the writer makes.
enum : unsigned { TEXT = 1, DATA = 2, TDATA = 3 };

class Object_writer {
 public:
  explicit Object_writer(const Variant& v) : v_(v) { syms_.push_back(Sym{}); }

  void bundle(uint64_t b) { put(&text_, text_.size(), b, 8); }
  void data_bytes(size_t n) { data_.resize(data_.size() + n); }
  void tdata_bytes(size_t n) { tdata_.resize(tdata_.size() + n); }
  unsigned symbol(Sym s) {
    syms_.push_back(std::move(s));
    return static_cast<unsigned>(syms_.size() - 1);
  }
  void reloc(Reloc r) { relocs_.push_back(r); }
  // A REL section for .text instead of RELA.
  void use_rel() { rel_ = true; }

  std::string image() const;

 private:
  void put(std::string* s, size_t at, uint64_t value, unsigned bytes) const {
    if (s->size() < at + bytes) s->resize(at + bytes);
    for (unsigned i = 0; i < bytes; ++i) {
      unsigned shift = v_.big ? 8 * (bytes - 1 - i) : 8 * i;
      (*s)[at + i] = static_cast<char>((value >> shift) & 0xff);
    }
  }

  Variant v_;
  std::string text_, data_, tdata_;
  std::vector<Sym> syms_;
  std::vector<Reloc> relocs_;
  bool rel_ = false;
};

std::string Object_writer::image() const {
  const bool w64 = v_.size == 64;
  const unsigned word = w64 ? 8 : 4;
  // Locals first, as the symbol table requires.
  std::vector<unsigned> order, new_index(syms_.size());
  for (unsigned pass = 0; pass < 2; ++pass)
    for (unsigned i = 0; i < syms_.size(); ++i)
      if ((syms_[i].bind == elf::STB_LOCAL) == (pass == 0)) {
        new_index[i] = static_cast<unsigned>(order.size());
        order.push_back(i);
      }
  unsigned first_global = 0;
  while (first_global < order.size() && syms_[order[first_global]].bind == elf::STB_LOCAL)
    ++first_global;
  std::string strtab(1, '\0'), symtab;
  const unsigned symsize = w64 ? 24 : 16;
  for (unsigned i : order) {
    const Sym& s = syms_[i];
    uint64_t name = 0;
    if (!s.name.empty()) {
      name = strtab.size();
      strtab += s.name + '\0';
    }
    const size_t at = symtab.size();
    const unsigned char info = static_cast<unsigned char>((s.bind << 4) | s.type);
    if (w64) {
      put(&symtab, at, name, 4);
      put(&symtab, at + 4, info, 1);
      put(&symtab, at + 5, 0, 1);
      put(&symtab, at + 6, s.shndx, 2);
      put(&symtab, at + 8, s.value, 8);
      put(&symtab, at + 16, s.size, 8);
    } else {
      put(&symtab, at, name, 4);
      put(&symtab, at + 4, s.value, 4);
      put(&symtab, at + 8, s.size, 4);
      put(&symtab, at + 12, info, 1);
      put(&symtab, at + 13, 0, 1);
      put(&symtab, at + 14, s.shndx, 2);
    }
  }
  std::string rela[2];
  for (const Reloc& r : relocs_) {
    std::string* out = &rela[r.section - 1];
    const bool with_addend = !(rel_ && r.section == TEXT);
    const size_t at = out->size();
    const uint64_t sym = new_index[r.sym];
    put(out, at, r.offset, word);
    put(out, at + word, w64 ? (sym << 32 | r.type) : (sym << 8 | (r.type & 0xff)), word);
    if (with_addend) put(out, at + 2 * word, static_cast<uint64_t>(r.addend), word);
  }
  struct Section {
    const char* name;
    uint32_t type;
    uint64_t flags;
    const std::string* bytes;
    uint32_t link, info;
    uint64_t align, entsize;
  };
  const unsigned rela_size = 3 * word, rel_size = 2 * word;
  std::string shstrtab(1, '\0');
  const Section sections[] = {
      {".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, &text_, 0, 0, 8, 0},
      {".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, &data_, 0, 0, 8, 0},
      {".tdata", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_TLS, &tdata_, 0,
       0, 8, 0},
      {rel_ ? ".rel.text" : ".rela.text", rel_ ? elf::SHT_REL : elf::SHT_RELA, elf::SHF_INFO_LINK,
       &rela[0], 7, TEXT, word, rel_ ? rel_size : rela_size},
      {".rela.data", elf::SHT_RELA, elf::SHF_INFO_LINK, &rela[1], 7, DATA, word, rela_size},
      {".shstrtab", elf::SHT_STRTAB, 0, &shstrtab, 0, 0, 1, 0},
      {".symtab", elf::SHT_SYMTAB, 0, &symtab, 8, first_global, word, symsize},
      {".strtab", elf::SHT_STRTAB, 0, &strtab, 0, 0, 1, 0},
  };
  std::vector<uint32_t> names;
  for (const Section& s : sections) {
    names.push_back(static_cast<uint32_t>(shstrtab.size()));
    shstrtab += std::string(s.name) + '\0';
  }
  const unsigned ehsize = w64 ? 64 : 52, shentsize = w64 ? 64 : 40;
  std::string out(ehsize, '\0');
  std::vector<uint64_t> offsets;
  for (const Section& s : sections) {
    while (out.size() % 8 != 0) out += '\0';
    offsets.push_back(out.size());
    out += *s.bytes;
  }
  while (out.size() % 8 != 0) out += '\0';
  const uint64_t shoff = out.size();
  out.resize(shoff + shentsize * (1 + std::size(sections)));
  for (size_t i = 0; i < std::size(sections); ++i) {
    const Section& s = sections[i];
    const size_t at = shoff + shentsize * (i + 1);
    const uint64_t sz = s.bytes->size();
    if (w64) {
      put(&out, at, names[i], 4);
      put(&out, at + 4, s.type, 4);
      put(&out, at + 8, s.flags, 8);
      put(&out, at + 24, offsets[i], 8);
      put(&out, at + 32, sz, 8);
      put(&out, at + 40, s.link, 4);
      put(&out, at + 44, s.info, 4);
      put(&out, at + 48, s.align, 8);
      put(&out, at + 56, s.entsize, 8);
    } else {
      put(&out, at, names[i], 4);
      put(&out, at + 4, s.type, 4);
      put(&out, at + 8, s.flags, 4);
      put(&out, at + 16, offsets[i], 4);
      put(&out, at + 20, sz, 4);
      put(&out, at + 24, s.link, 4);
      put(&out, at + 28, s.info, 4);
      put(&out, at + 32, s.align, 4);
      put(&out, at + 36, s.entsize, 4);
    }
  }
  const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(w64 ? 2 : 1),
                                   static_cast<unsigned char>(v_.big ? 2 : 1), 1};
  out.replace(0, 16, reinterpret_cast<const char*>(ident), 16);
  put(&out, 16, elf::ET_REL, 2);
  put(&out, 18, elf::EM_TILEGX, 2);
  put(&out, 20, 1, 4);
  if (w64) {
    put(&out, 40, shoff, 8);
    put(&out, 52, ehsize, 2);
    put(&out, 58, shentsize, 2);
    put(&out, 60, 1 + std::size(sections), 2);
    put(&out, 62, 6, 2);
  } else {
    put(&out, 32, shoff, 4);
    put(&out, 40, ehsize, 2);
    put(&out, 46, shentsize, 2);
    put(&out, 48, 1 + std::size(sections), 2);
    put(&out, 50, 6, 2);
  }
  return out;
}

// ---------------------------------------------------------------- reading

uint64_t get(const std::string& bytes, uint64_t at, unsigned n, bool big) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    uint64_t b = static_cast<unsigned char>(bytes.at(at + i));
    v |= b << (big ? 8 * (n - 1 - i) : 8 * i);
  }
  return v;
}

uint64_t field(uint64_t bundle, unsigned position, unsigned width) {
  return (bundle >> position) & ((uint64_t{1} << width) - 1);
}

// The bundles of the output's .text.
std::vector<uint64_t> text_bundles(const harness::Mini_elf& out, bool big) {
  std::vector<uint64_t> b;
  const harness::Elf_section* text = out.section(".text");
  if (text == nullptr) return b;
  for (size_t i = 0; i + 8 <= text->data.size(); i += 8) b.push_back(get(text->data, i, 8, big));
  return b;
}

harness::Run_result link(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"jex.vantor"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run(argv);
}

int64_t widen(const Variant& v, uint64_t x) {
  return v.size == 32 ? static_cast<int32_t>(static_cast<uint32_t>(x)) : static_cast<int64_t>(x);
}

constexpr uint64_t background = 0x5555555555555555ull;

// ---------------------------------------------------------------- tests

// Each relocation of a static executable writes exactly its field and
// leaves every other bit of the bundle or data word as it was.
TEST(TilegxLink, BundleFieldsAndDataWords) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    harness::Temp_dir dir;
    Object_writer o(v);
    for (int i = 0; i < 10; ++i) o.bundle(background);
    o.data_bytes(24);
    o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned target = o.symbol({"target", 0x40, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned here = o.symbol({"here", 8, 0, elf::STB_LOCAL, elf::STT_FUNC, TEXT});
    const unsigned obj = o.symbol({"obj", 16, 8, elf::STB_GLOBAL, elf::STT_OBJECT, DATA});
    const unsigned zero = o.symbol({"zero", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, elf::SHN_ABS});
    const int64_t big_addend = 0x123456789abcll;
    struct Row {
      uint64_t offset;
      unsigned sym, type;
      int64_t addend;
    };
    const Row rows[] = {
        {0, obj, 36, 0x1234},          // IMM16_X0_HW0
        {8, obj, 39, 0},               // IMM16_X1_HW1
        {16, obj, 40, big_addend},     // IMM16_X0_HW2
        {24, obj, 43, -0x100000},      // IMM16_X1_HW3 of a negative value
        {32, target, 21, 0},           // JUMPOFF_X1
        {40, here, 20, 24},            // BROFF_X1, displacement -8
        {48, obj, 50, 4},              // IMM16_X0_HW0_PCREL
        {56, zero, 27, -0x55},         // DEST_IMM8_X1
        {64, obj, 37, 0x10000},        // IMM16_X1_HW0: the field drops bit 16
    };
    for (const Row& r : rows) o.reloc({TEXT, r.offset, r.sym, r.type, r.addend});
    o.reloc({DATA, 0, obj, 1, -0x100000});  // R_TILEGX_64 of a negative value
    o.reloc({DATA, 8, obj, 2, 3});          // R_TILEGX_32
    const std::string in = dir.write("a.o", o.image());
    const std::string out_path = dir.file("a.out");
    harness::Run_result r = link({"-o", out_path, in});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(out_path);
    ASSERT_EQ(out.error(), "");
    const harness::Elf_section* text = out.section(".text");
    const harness::Elf_section* data = out.section(".data");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    const uint64_t T = text->hdr.sh_addr, D = data->hdr.sh_addr;
    const uint64_t obj_addr = D + 16, target_addr = T + 0x40;
    std::vector<uint64_t> b = text_bundles(out, v.big);
    ASSERT_GE(b.size(), 9u);
    auto kept = [&](uint64_t bundle, uint64_t mask) {
      EXPECT_EQ(bundle & ~mask, background & ~mask);
    };
    const uint64_t x0 = uint64_t{0xffff} << 12, x1 = uint64_t{0xffff} << 43;
    EXPECT_EQ(field(b[0], 12, 16), (obj_addr + 0x1234) & 0xffff);
    kept(b[0], x0);
    EXPECT_EQ(field(b[1], 43, 16), (obj_addr >> 16) & 0xffff);
    kept(b[1], x1);
    // HW2: bits 32-47 of a 64-bit value; the sign of a 32-bit one.
    const int64_t hw2 = widen(v, obj_addr + big_addend);
    EXPECT_EQ(field(b[2], 12, 16),
              v.size == 64 ? (static_cast<uint64_t>(hw2) >> 32) & 0xffff : (hw2 < 0 ? 0xffff : 0));
    kept(b[2], x0);
    const int64_t hw3 = widen(v, obj_addr - 0x100000);
    EXPECT_EQ(field(b[3], 43, 16),
              v.size == 64 ? (static_cast<uint64_t>(hw3) >> 48) & 0xffff : (hw3 < 0 ? 0xffff : 0));
    kept(b[3], x1);
    EXPECT_EQ(field(b[4], 31, 27), ((target_addr - (T + 32)) >> 3) & 0x7ffffff);
    kept(b[4], uint64_t{0x7ffffff} << 31);
    EXPECT_EQ(field(b[5], 31, 6), 0x3fu);
    EXPECT_EQ(field(b[5], 43, 11), 0x7ffu);
    kept(b[5], (uint64_t{0x3f} << 31) | (uint64_t{0x7ff} << 43));
    EXPECT_EQ(field(b[6], 12, 16), (obj_addr + 4 - (T + 48)) & 0xffff);
    kept(b[6], x0);
    EXPECT_EQ(field(b[7], 31, 6), 0x2bu);  // -0x55 is 0xab in eight bits
    EXPECT_EQ(field(b[7], 49, 2), 2u);
    kept(b[7], (uint64_t{0x3f} << 31) | (uint64_t{3} << 49));
    EXPECT_EQ(field(b[8], 43, 16), (obj_addr + 0x10000) & 0xffff);
    kept(b[8], x1);
    EXPECT_EQ(b[9], background);
    // R_TILEGX_64 writes eight bytes in every width, sign-extended in 32-bit.
    EXPECT_EQ(get(data->data, 0, 8, v.big),
              static_cast<uint64_t>(widen(v, obj_addr - 0x100000)));
    EXPECT_EQ(get(data->data, 8, 4, v.big), (obj_addr + 3) & 0xffffffff);
  }
}

// Input the back end cannot apply fails the link with a located message
// and leaves no output.
TEST(TilegxLink, RefusedInput) {
  struct Case {
    const char* name;
    unsigned type;
    uint64_t offset;
    bool rel;
    const char* message;
  };
  const Case cases[] = {
      {"eight-bit immediate", 23, 0, false, "unsupported reloc 23"},
      {"type past the list", 200, 0, false, "unsupported reloc 200"},
      {"dynamic-only type", 18, 0, false, "unexpected reloc 18 in object file"},
      {"bundle past the end", 36, 12, false, "reloc has bad offset 12"},
      {"REL section", 36, 0, true, "unsupported REL reloc section"},
  };
  for (const Variant& v : variants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c.name);
      harness::Temp_dir dir;
      Object_writer o(v);
      o.bundle(background);
      o.bundle(background);
      const unsigned s = o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
      if (c.rel) o.use_rel();
      o.reloc({TEXT, c.offset, s, c.type, 0});
      const std::string in = dir.write("a.o", o.image());
      const std::string out_path = dir.file("a.out");
      harness::Run_result r = link({"-o", out_path, in});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(harness::file_exists(out_path));
    }
  }
}

// Every field whose value can overflow: a value at either edge of its
// reach links and writes exactly that value's bits; one step past either
// edge fails with a located message and leaves no output.  Absolute values
// come from the addend of an absolute symbol at 0, PC-relative ones from a
// symbol at the place itself.  The other halfwords (HW0..HW3 without
// _LAST) take slices of the value and are never refused.
TEST(TilegxLink, FieldReach) {
  struct Case {
    unsigned type;
    bool wide_only;  // the field cannot overflow in 32-bit output
    bool pc_relative;
    int64_t low, high, step;
    bool tls = false;  // against a thread-local symbol at the block's start
  };
  constexpr int64_t k15 = int64_t{1} << 15, k31 = int64_t{1} << 31, k47 = int64_t{1} << 47;
  const Case cases[] = {
      {2, true, false, -k31, 2 * k31 - 1, 1},          // R_TILEGX_32: signed or unsigned
      {3, false, false, -k15, 2 * k15 - 1, 1},         // R_TILEGX_16
      {4, false, false, -128, 255, 1},                 // R_TILEGX_8
      {6, true, true, -k31, k31 - 1, 1},               // R_TILEGX_32_PCREL: signed
      {7, false, true, -k15, k15 - 1, 1},              // R_TILEGX_16_PCREL
      {8, false, true, -128, 127, 1},                  // R_TILEGX_8_PCREL
      {20, false, true, -(1 << 19), (1 << 19) - 8, 8},  // BROFF_X1: 17 bits of words
      {21, false, true, -(1 << 29), (1 << 29) - 8, 8},  // JUMPOFF_X1: 27 bits of words
      {22, false, true, -(1 << 29), (1 << 29) - 8, 8},  // JUMPOFF_X1_PLT
      {27, false, false, -128, 127, 1},                // DEST_IMM8_X1
      {44, false, false, -k15, k15 - 1, 1},            // IMM16_X0_HW0_LAST
      {45, false, false, -k15, k15 - 1, 1},            // IMM16_X1_HW0_LAST
      {46, true, false, -k31, k31 - 1, 1},             // IMM16_X0_HW1_LAST
      {47, true, false, -k31, k31 - 1, 1},             // IMM16_X1_HW1_LAST
      {48, true, false, -k47, k47 - 1, 1},             // IMM16_X0_HW2_LAST
      {49, true, false, -k47, k47 - 1, 1},             // IMM16_X1_HW2_LAST
      {58, false, true, -k15, k15 - 1, 1},             // IMM16_X0_HW0_LAST_PCREL
      {59, false, true, -k15, k15 - 1, 1},             // IMM16_X1_HW0_LAST_PCREL
      {60, true, true, -k31, k31 - 1, 1},              // IMM16_X0_HW1_LAST_PCREL
      {61, true, true, -k31, k31 - 1, 1},              // IMM16_X1_HW1_LAST_PCREL
      {62, true, true, -k47, k47 - 1, 1},              // IMM16_X0_HW2_LAST_PCREL
      {63, true, true, -k47, k47 - 1, 1},              // IMM16_X1_HW2_LAST_PCREL
      {94, false, true, -k15, k15 - 1, 1},             // IMM16_X0_HW0_LAST_PLT_PCREL
      {95, false, true, -k15, k15 - 1, 1},             // IMM16_X1_HW0_LAST_PLT_PCREL
      {96, true, true, -k31, k31 - 1, 1},              // IMM16_X0_HW1_LAST_PLT_PCREL
      {97, true, true, -k31, k31 - 1, 1},              // IMM16_X1_HW1_LAST_PLT_PCREL
      {98, true, true, -k47, k47 - 1, 1},              // IMM16_X0_HW2_LAST_PLT_PCREL
      {99, true, true, -k47, k47 - 1, 1},              // IMM16_X1_HW2_LAST_PLT_PCREL
      // Thread-local forms, local exec in an executable: the offset in
      // the TLS block.
      {82, false, false, -k15, k15 - 1, 1, true},      // IMM16_X0_HW0_LAST_TLS_LE
      {85, true, false, -k31, k31 - 1, 1, true},       // IMM16_X1_HW1_LAST_TLS_LE
      {87, false, false, -k15, k15 - 1, 1, true},      // IMM16_X1_HW0_LAST_TLS_GD
      {88, true, false, -k31, k31 - 1, 1, true},       // IMM16_X0_HW1_LAST_TLS_GD
      {100, false, false, -k15, k15 - 1, 1, true},     // IMM16_X0_HW0_LAST_TLS_IE
      {103, true, false, -k31, k31 - 1, 1, true},      // IMM16_X1_HW1_LAST_TLS_IE
  };
  auto data_bytes = [](unsigned type) { return 4u >> ((type - 2) % 4); };
  auto is_data = [](unsigned type) { return type <= 8; };
  // One object with each given (type, value) at its own place.
  auto object = [&](const Variant& v, const std::vector<std::pair<const Case*, int64_t>>& uses) {
    Object_writer o(v);
    o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned zero = o.symbol({"zero", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, elf::SHN_ABS});
    o.tdata_bytes(8);
    const unsigned tls = o.symbol({"tls", 0, 8, elf::STB_GLOBAL, elf::STT_TLS, TDATA});
    uint64_t text = 0, data = 0;
    for (const auto& [c, value] : uses) {
      const unsigned section = is_data(c->type) ? DATA : TEXT;
      uint64_t* at = section == DATA ? &data : &text;
      unsigned sym = c->tls ? tls : zero;
      if (c->pc_relative)
        sym = o.symbol({"", *at, 0, elf::STB_LOCAL, elf::STT_NOTYPE, section});
      o.reloc({section, *at, sym, c->type, value});
      if (section == DATA) {
        o.data_bytes(8);
      } else {
        o.bundle(background);
      }
      *at += 8;
    }
    if (text == 0) o.bundle(background);
    return o.image();
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::vector<std::pair<const Case*, int64_t>> edges;
    for (const Case& c : cases)
      if (v.size == 64 || !c.wide_only) {
        edges.push_back({&c, c.low});
        edges.push_back({&c, c.high});
      }
    {
      harness::Temp_dir dir;
      const std::string in = dir.write("a.o", object(v, edges));
      const std::string out_path = dir.file("a.out");
      harness::Run_result r = link({"-o", out_path, in});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      const harness::Elf_section* data = out.section(".data");
      ASSERT_NE(data, nullptr);
      std::vector<uint64_t> b = text_bundles(out, v.big);
      size_t text = 0, data_at = 0;
      for (const auto& [c, value] : edges) {
        SCOPED_TRACE("type " + std::to_string(c->type) + " value " + std::to_string(value));
        const uint64_t u = static_cast<uint64_t>(value);
        if (is_data(c->type)) {
          const unsigned n = data_bytes(c->type);
          EXPECT_EQ(get(data->data, data_at, n, v.big), u & (~uint64_t{0} >> (64 - 8 * n)));
          data_at += 8;
          continue;
        }
        ASSERT_LT(text, b.size());
        const uint64_t bundle = b[text++];
        uint64_t mask = 0;
        if (c->type == 20) {
          EXPECT_EQ(field(bundle, 31, 6), (u >> 3) & 0x3f);
          EXPECT_EQ(field(bundle, 43, 11), (u >> 9) & 0x7ff);
          mask = (uint64_t{0x3f} << 31) | (uint64_t{0x7ff} << 43);
        } else if (c->type == 27) {
          EXPECT_EQ(field(bundle, 31, 6), u & 0x3f);
          EXPECT_EQ(field(bundle, 49, 2), (u >> 6) & 3);
          mask = (uint64_t{0x3f} << 31) | (uint64_t{3} << 49);
        } else if (c->type <= 22) {
          EXPECT_EQ(field(bundle, 31, 27), (u >> 3) & 0x7ffffff);
          mask = uint64_t{0x7ffffff} << 31;
        } else {
          const unsigned position = c->type % 2 == 0 ? 12 : 43;
          // The halfword: from the type's place in its run of _LAST forms.
          const unsigned first = c->type < 58   ? 44
                                 : c->type < 82 ? 58
                                 : c->type < 86 ? 82
                                 : c->type < 94 ? 86
                                 : c->type < 100 ? 94
                                                 : 100;
          const unsigned hw = (c->type - first) / 2;
          EXPECT_EQ(field(bundle, position, 16), (u >> (16 * hw)) & 0xffff);
          mask = uint64_t{0xffff} << position;
        }
        EXPECT_EQ(bundle & ~mask, background & ~mask);
      }
    }
    for (const Case& c : cases) {
      if (v.size == 32 && c.wide_only) continue;
      for (int64_t value : {c.low - c.step, c.high + c.step}) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(value));
        harness::Temp_dir dir;
        const std::string in = dir.write("a.o", object(v, {{&c, value}}));
        const std::string out_path = dir.file("a.out");
        harness::Run_result r = link({"-o", out_path, in});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("relocation overflow"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a.o"), std::string::npos) << r.err;
        EXPECT_FALSE(harness::file_exists(out_path));
      }
    }
  }
}

// The TLS instruction rewrites, the constants of the 64-bit or 32-bit
// forms: general dynamic and initial exec become local exec in an
// executable; in a shared object the model is kept and the adds become
// moves.  Linking the rewritten bundles again gives the same bundles.
TEST(TilegxLink, TlsRewrites) {
  struct Row {
    unsigned type;
    bool shared;
    uint64_t kept;
    uint32_t low64, low32, high64, high32;
    int copy_from, copy_to;
  };
  const Row rows[] = {
      {112, false, 0xc00000007fffffffull, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
      {113, false, 0xffffffff80000fffull, 0x500f5000, 0x500b5000, 0, 0, -1, -1},
      {113, true, 0xffffffff80000fffull, 0x5107f000, 0x5107f000, 0, 0, -1, -1},
      {114, true, 0xc00007ffffffffffull, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
      {115, false, 0xffffffff87f00fffull, 0x28075000, 0x28035000, 0, 0, -1, -1},
      {116, false, 0xc3f807ffffffffffull, 0, 0, 0x1803a800, 0x1801a800, -1, -1},
      {117, true, 0xc00007ffffffffffull, 0, 0, 0x286ae800, 0x286a9800, -1, -1},
      {117, false, 0xc00007ffffffffffull, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
      {118, true, 0xffffffff80000fffull, 0x500c0000, 0x50080000, 0, 0, 0, 12},
      {118, false, 0xffffffff8000003full, 0x5107f000, 0x5107f000, 0, 0, 0, 6},
      {119, true, 0xc00007ffffffffffull, 0, 0, 0x28060000, 0x28040000, 31, 43},
      {120, false, 0xffffffff87f0003full, 0x500bf000, 0x500bf000, 0, 0, 0, 6},
      {121, true, 0xc3f807ffffffffffull, 0, 0, 0x18020000, 0x18000000, 31, 43},
      {121, false, 0xc3f8001fffffffffull, 0, 0, 0x2c05f800, 0x2c05f800, 31, 37},
  };
  // Registers in every field, so that a copy shows.
  const uint64_t input = 0x0123456789abcdefull & ~(uint64_t{3} << 62);
  for (const Variant& v : variants) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::string(v.name) + (shared ? " shared" : " executable"));
      std::vector<uint64_t> first;
      for (int round = 0; round < 2; ++round) {
        harness::Temp_dir dir;
        Object_writer o(v);
        unsigned n = 0;
        for (const Row& r : rows)
          if (r.shared == shared) o.bundle(round == 0 ? input : first.at(n++));
        o.tdata_bytes(8);
        o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
        const unsigned x = o.symbol({"x", 0, 8, elf::STB_GLOBAL, elf::STT_TLS, TDATA});
        uint64_t at = 0;
        for (const Row& r : rows)
          if (r.shared == shared) {
            o.reloc({TEXT, at, x, r.type, 0});
            at += 8;
          }
        const std::string in = dir.write("a.o", o.image());
        const std::string out_path = dir.file("a.out");
        std::vector<std::string> args = {"-o", out_path, in};
        if (shared) args.insert(args.begin(), "-shared");
        harness::Run_result res = link(args);
        ASSERT_EQ(res.status, 0) << res.err;
        harness::Mini_elf out = harness::Mini_elf::load(out_path);
        ASSERT_EQ(out.error(), "");
        std::vector<uint64_t> b = text_bundles(out, v.big);
        if (round == 1) {
          EXPECT_EQ(b, first);
          continue;
        }
        first = b;
        unsigned i = 0;
        for (const Row& r : rows) {
          if (r.shared != shared) continue;
          SCOPED_TRACE(r.type);
          ASSERT_LT(i, b.size());
          uint64_t want = (input & r.kept) | (v.size == 64 ? r.low64 : r.low32) |
                          uint64_t{v.size == 64 ? r.high64 : r.high32} << 32;
          if (r.copy_from >= 0) want |= ((input >> r.copy_from) & 0x3f) << r.copy_to;
          EXPECT_EQ(b[i], want) << std::hex << b[i] << " " << want;
          ++i;
        }
      }
    }
  }
}

// Calls to functions of a shared object go through the PLT: the header as
// it stands, each entry with the PC-relative offsets of its .got.plt word
// and of .got.plt, and its index; the words hold the PLT's address after
// the two reserved ones.
TEST(TilegxLink, PltAndGotPlt) {
  const uint64_t header32[5] = {0x1858236e51483000ull, 0x9cde400035bc3000ull,
                                0x286a73604030afffull, 0, 0};
  const uint64_t header64[5] = {0x18a0436e51483000ull, 0x9ede400035bc3000ull,
                                0x286a73604030afffull, 0, 0};
  const uint64_t entry32[5] = {0x286af00d10000fdcull, 0x3800038e10000fdbull,
                               0x3800036dd00dc69cull, 0x8ce057ffadc5b69bull,
                               0x286a738070000fddull};
  const uint64_t entry64[5] = {0x286af00d10000fdcull, 0x3800038e10000fdbull,
                               0x3800036dd00dc69cull, 0x8ee057ffadc5b69bull,
                               0x286a738070000fddull};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const unsigned W = v.size / 8;
    harness::Temp_dir dir;
    Object_writer lib(v);
    for (int i = 0; i < 4; ++i) lib.bundle(background);
    lib.symbol({"f", 0, 16, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    lib.symbol({"g", 16, 16, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const std::string lib_o = dir.write("lib.o", lib.image());
    const std::string lib_so = dir.file("lib.so");
    harness::Run_result r = link({"-shared", "-o", lib_so, lib_o});
    ASSERT_EQ(r.status, 0) << r.err;

    Object_writer m(v);
    for (int i = 0; i < 3; ++i) m.bundle(background);
    m.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned f = m.symbol({"f", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, 0});
    const unsigned g = m.symbol({"g", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, 0});
    m.reloc({TEXT, 0, f, 22, 0});
    m.reloc({TEXT, 8, g, 22, 0});
    m.reloc({TEXT, 16, f, 21, 0});
    const std::string main_o = dir.write("main.o", m.image());
    const std::string out_path = dir.file("a.out");
    r = link({"-o", out_path, main_o, lib_so});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(out_path);
    ASSERT_EQ(out.error(), "");
    const harness::Elf_section* plt = out.section(".plt");
    const harness::Elf_section* got_plt = out.section(".got.plt");
    ASSERT_NE(plt, nullptr);
    ASSERT_NE(got_plt, nullptr);
    ASSERT_EQ(plt->data.size(), 120u);
    EXPECT_EQ(plt->hdr.sh_entsize, 40u);
    // The PLT is code: it must be loaded executable and not writable.
    bool executable = false;
    for (const elf::Phdr& ph : out.segments())
      if (ph.p_type == elf::PT_LOAD && ph.p_vaddr <= plt->hdr.sh_addr &&
          plt->hdr.sh_addr + 120 <= ph.p_vaddr + ph.p_memsz)
        executable = (ph.p_flags & elf::PF_X) != 0 && (ph.p_flags & elf::PF_W) == 0;
    EXPECT_TRUE(executable);
    ASSERT_EQ(got_plt->data.size(), 4u * W);
    const uint64_t P0 = plt->hdr.sh_addr, T = got_plt->hdr.sh_addr;
    const uint64_t* header = v.size == 64 ? header64 : header32;
    const uint64_t* entry = v.size == 64 ? entry64 : entry32;
    for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(get(plt->data, 8 * k, 8, v.big), header[k]);
    for (unsigned i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const uint64_t off = 40 + 40 * i, P = P0 + off;
      const uint32_t to_word = static_cast<uint32_t>(T + W * (2 + i) - (P + 8));
      const uint32_t to_got = static_cast<uint32_t>(T - (P + 8));
      uint64_t b[5];
      for (unsigned k = 0; k < 5; ++k) b[k] = get(plt->data, off + 8 * k, 8, v.big);
      const uint64_t x0 = uint64_t{0xffff} << 12, x1 = uint64_t{0xffff} << 43;
      EXPECT_EQ(field(b[0], 12, 16), to_word >> 16);
      EXPECT_EQ(b[0] & ~x0, entry[0]);
      EXPECT_EQ(field(b[1], 43, 16), to_word & 0xffff);
      EXPECT_EQ(field(b[1], 12, 16), to_got >> 16);
      EXPECT_EQ(b[1] & ~(x0 | x1), entry[1]);
      EXPECT_EQ(field(b[2], 43, 16), to_got & 0xffff);
      EXPECT_EQ(b[2] & ~x1, entry[2]);
      EXPECT_EQ(b[3], entry[3]);
      EXPECT_EQ(field(b[4], 12, 16), i);
      EXPECT_EQ(b[4] & ~x0, entry[4]);
      EXPECT_EQ(get(got_plt->data, W * (2 + i), W, v.big), P0);
    }
    EXPECT_EQ(get(got_plt->data, 0, W, v.big), v.size == 64 ? ~uint64_t{0} : 0xffffffffu);
    EXPECT_EQ(get(got_plt->data, W, W, v.big), 0u);
    // Both calls of f reach its entry, the call of g the second one.
    std::vector<uint64_t> calls = text_bundles(out, v.big);
    const uint64_t T0 = out.section(".text")->hdr.sh_addr;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(field(calls[0], 31, 27), ((P0 + 40 - T0) >> 3) & 0x7ffffff);
    EXPECT_EQ(field(calls[1], 31, 27), ((P0 + 80 - (T0 + 8)) >> 3) & 0x7ffffff);
    EXPECT_EQ(field(calls[2], 31, 27), ((P0 + 40 - (T0 + 16)) >> 3) & 0x7ffffff);
    // One jump-slot relocation per entry, at its word.
    std::vector<harness::Elf_reloc> slots = out.relocs_for(".got.plt");
    if (slots.empty()) slots = out.relocs_for(".plt");
    ASSERT_EQ(slots.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
      EXPECT_EQ(slots[i].rel.r_type, 18u);
      EXPECT_EQ(slots[i].rel.r_offset, T + W * (2 + i));
    }
    // The RELRO segment reaches one word into .got.plt, or past all of it
    // with -z now.
    for (bool now : {false, true}) {
      SCOPED_TRACE(now ? "-z now" : "lazy");
      std::vector<std::string> args = {"-o", out_path, main_o, lib_so};
      if (now) args.insert(args.begin(), {"-z", "now"});
      r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf linked = harness::Mini_elf::load(out_path);
      const harness::Elf_section* words = linked.section(".got.plt");
      ASSERT_NE(words, nullptr);
      uint64_t relro_end = 0;
      for (const elf::Phdr& ph : linked.segments())
        if (ph.p_type == elf::PT_ZOV_RELRO) relro_end = ph.p_vaddr + ph.p_memsz;
      if (now)
        EXPECT_GE(relro_end, words->hdr.sh_addr + words->hdr.sh_size);
      else
        EXPECT_EQ(relro_end, words->hdr.sh_addr + W);
    }
  }
}

// GOT-relative fields count from _GLOBAL_OFFSET_TABLE_, which moves 0x8000
// bytes into the GOT once the GOT reaches that size; the addend of a GOT
// relocation is not added.  A shared object's GOT starts with the address
// of its .dynamic.
TEST(TilegxLink, GotBiasAndFirstEntry) {
  for (const Variant& v : variants) {
    const unsigned W = v.size / 8;
    struct Case {
      const char* name;
      unsigned symbols;
      bool shared;
    };
    const Case cases[] = {{"small", 3, false},
                          {"just under 0x8000", 0x8000 / W - 1, false},
                          {"0x8000 bytes", 0x8000 / W, false},
                          {"shared", 2, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c.name);
      harness::Temp_dir dir;
      Object_writer o(v);
      o.data_bytes(8);
      o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
      for (unsigned i = 0; i < c.symbols; ++i) {
        o.bundle(background);
        unsigned s = o.symbol({"d" + std::to_string(i), 0, 0, elf::STB_LOCAL, elf::STT_OBJECT,
                               DATA});
        // X0 and X1 forms in turn; every other one with an addend.
        o.reloc({TEXT, 8 * uint64_t{i}, s, i % 2 == 0 ? 64u : 65u, i % 4 == 1 ? 0x40 : 0});
      }
      const std::string in = dir.write("a.o", o.image());
      const std::string out_path = dir.file("a.out");
      std::vector<std::string> args = {"-o", out_path, in};
      if (c.shared) args.insert(args.begin(), "-shared");
      harness::Run_result r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      const harness::Elf_section* got = out.section(".got");
      ASSERT_NE(got, nullptr);
      const unsigned first = c.shared ? 1 : 0;
      ASSERT_EQ(got->data.size(), uint64_t{W} * (c.symbols + first));
      const int64_t bias = got->data.size() >= 0x8000 ? 0x8000 : 0;
      std::vector<uint64_t> b = text_bundles(out, v.big);
      ASSERT_EQ(b.size(), c.symbols);
      for (unsigned i = 0; i < c.symbols; ++i) {
        const uint64_t want = static_cast<uint64_t>(int64_t{W} * (i + first) - bias) & 0xffff;
        ASSERT_EQ(field(b[i], i % 2 == 0 ? 12 : 43, 16), want) << i;
      }
      std::optional<harness::Elf_symbol> gotsym = out.symbol("_GLOBAL_OFFSET_TABLE_");
      ASSERT_TRUE(gotsym.has_value());
      EXPECT_EQ(gotsym->sym.st_value, got->hdr.sh_addr + bias);
      EXPECT_EQ(gotsym->sym.st_size, got->data.size());
      if (c.shared) {
        const harness::Elf_section* dynamic = out.section(".dynamic");
        ASSERT_NE(dynamic, nullptr);
        EXPECT_EQ(get(got->data, 0, W, v.big), dynamic->hdr.sh_addr);
        std::optional<harness::Elf_symbol> dynsym = out.symbol("_TILEGX_DYNAMIC_");
        ASSERT_TRUE(dynsym.has_value());
        EXPECT_EQ(dynsym->sym.st_value, dynamic->hdr.sh_addr);
        EXPECT_EQ(dynsym->type(), elf::STT_OBJECT);
        EXPECT_EQ(dynsym->bind(), elf::STB_LOCAL);
        // The symbol's own entry is made relative to the load address.
        unsigned relative = 0;
        for (size_t i = 0; i < out.sections().size(); ++i)
          if (out.sections()[i].name == ".rela.dyn")
            for (const harness::Elf_reloc& rel : out.relocs(i))
              if (rel.rel.r_type == 19 && rel.rel.r_offset >= got->hdr.sh_addr + W &&
                  rel.rel.r_offset < got->hdr.sh_addr + got->data.size())
                ++relative;
        EXPECT_EQ(relative, c.symbols);
      }
    }
  }
}

// The dynamic relocations of one output, by section name.
std::vector<harness::Elf_reloc> relocs_in(const harness::Mini_elf& out, const std::string& name) {
  for (size_t i = 0; i < out.sections().size(); ++i)
    if (out.sections()[i].name == name) return out.relocs(i);
  return {};
}

// An IFUNC symbol that the link defines gets an IRELATIVE PLT entry; the
// static start code finds its relocation between __rela_iplt_start and
// __rela_iplt_end, an empty range without IFUNC symbols.
TEST(TilegxLink, IfuncInStaticLink) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const unsigned W = v.size / 8;
    harness::Temp_dir dir;
    Object_writer o(v);
    for (int i = 0; i < 3; ++i) o.bundle(background);
    o.data_bytes(2 * W);
    o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned ifn =
        o.symbol({"ifn", 8, 8, elf::STB_GLOBAL, elf::STT_ZOV_IFUNC, TEXT});
    const unsigned start = o.symbol({"__rela_iplt_start", 0, 0, elf::STB_GLOBAL, 0, 0});
    const unsigned end = o.symbol({"__rela_iplt_end", 0, 0, elf::STB_GLOBAL, 0, 0});
    const unsigned pointer = v.size == 64 ? 1 : 2;
    o.reloc({TEXT, 16, ifn, 22, 0});
    o.reloc({DATA, 0, start, pointer, 0});
    o.reloc({DATA, W, end, pointer, 0});
    const std::string in = dir.write("a.o", o.image());
    const std::string out_path = dir.file("a.out");
    harness::Run_result r = link({"-static", "-o", out_path, in});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(out_path);
    ASSERT_EQ(out.error(), "");
    const harness::Elf_section* plt = out.section(".plt");
    const harness::Elf_section* got_plt = out.section(".got.plt");
    const harness::Elf_section* rela_plt = out.section(".rela.plt");
    ASSERT_NE(plt, nullptr);
    ASSERT_NE(got_plt, nullptr);
    ASSERT_NE(rela_plt, nullptr);
    EXPECT_EQ(plt->data.size(), 80u);
    EXPECT_EQ(got_plt->data.size(), 3u * W);
    std::vector<harness::Elf_reloc> irel = relocs_in(out, ".rela.plt");
    ASSERT_EQ(irel.size(), 1u);
    EXPECT_EQ(irel[0].rel.r_type, 90u);
    EXPECT_EQ(irel[0].rel.r_offset, got_plt->hdr.sh_addr + 2 * W);
    EXPECT_EQ(irel[0].rel.r_addend, static_cast<int64_t>(out.section(".text")->hdr.sh_addr + 8));
    // The call reaches the entry, which carries index 0.
    std::vector<uint64_t> b = text_bundles(out, v.big);
    const uint64_t T0 = out.section(".text")->hdr.sh_addr;
    EXPECT_EQ(field(b.at(2), 31, 27), ((plt->hdr.sh_addr + 40 - (T0 + 16)) >> 3) & 0x7ffffff);
    EXPECT_EQ(field(get(plt->data, 40 + 32, 8, v.big), 12, 16), 0u);
    const harness::Elf_section* data = out.section(".data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(get(data->data, 0, W, v.big), rela_plt->hdr.sh_addr);
    EXPECT_EQ(get(data->data, W, W, v.big), rela_plt->hdr.sh_addr + rela_plt->data.size());

    // Without an IFUNC symbol the range is empty, at the start of the
    // writable load segment.
    Object_writer plain(v);
    for (int i = 0; i < 3; ++i) plain.bundle(background);
    plain.data_bytes(2 * W);
    plain.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned plain_start = plain.symbol({"__rela_iplt_start", 0, 0, elf::STB_GLOBAL, 0, 0});
    const unsigned plain_end = plain.symbol({"__rela_iplt_end", 0, 0, elf::STB_GLOBAL, 0, 0});
    plain.reloc({DATA, 0, plain_start, pointer, 0});
    plain.reloc({DATA, W, plain_end, pointer, 0});
    const std::string plain_in = dir.write("plain.o", plain.image());
    r = link({"-static", "-o", out_path, plain_in});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf empty = harness::Mini_elf::load(out_path);
    ASSERT_EQ(empty.error(), "");
    uint64_t writable = 0;
    for (const elf::Phdr& p : empty.segments())
      if (p.p_type == elf::PT_LOAD && (p.p_flags & elf::PF_W) != 0) {
        writable = p.p_vaddr;
        break;
      }
    ASSERT_NE(writable, 0u);
    const harness::Elf_section* empty_data = empty.section(".data");
    ASSERT_NE(empty_data, nullptr);
    EXPECT_EQ(get(empty_data->data, 0, W, v.big), writable);
    EXPECT_EQ(get(empty_data->data, W, W, v.big), writable);
  }
}

// What position-independent output and executables against a shared
// object get: immediates left to the dynamic linker, copy relocations for
// data, and the one non-PIC report per section.
TEST(TilegxLink, DynamicRelocations) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    harness::Temp_dir dir;
    // A shared object with an immediate against a local symbol: the bundle
    // stays, the dynamic linker gets the relocation.
    Object_writer lib(v);
    lib.bundle(background);
    lib.data_bytes(16);
    const unsigned here = lib.symbol({"here", 8, 0, elf::STB_LOCAL, elf::STT_OBJECT, DATA});
    lib.symbol({"var", 0, 8, elf::STB_GLOBAL, elf::STT_OBJECT, DATA});
    lib.reloc({TEXT, 0, here, 37, 0});
    const std::string lib_o = dir.write("lib.o", lib.image());
    const std::string lib_so = dir.file("lib.so");
    harness::Run_result r = link({"-shared", "-o", lib_so, lib_o});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf so = harness::Mini_elf::load(lib_so);
    ASSERT_EQ(so.error(), "");
    std::vector<uint64_t> b = text_bundles(so, v.big);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], background);
    bool found = false;
    for (const harness::Elf_reloc& rel : relocs_in(so, ".rela.dyn"))
      if (rel.rel.r_type == 37 && rel.rel.r_offset == so.section(".text")->hdr.sh_addr)
        found = true;
    EXPECT_TRUE(found);

    // An executable's code takes the address of the shared object's
    // data: a copy, which the code then addresses.
    Object_writer m(v);
    m.bundle(background);
    m.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    const unsigned var = m.symbol({"var", 0, 0, elf::STB_GLOBAL, 0, 0});
    m.reloc({TEXT, 0, var, 36, 0});
    const std::string main_o = dir.write("main.o", m.image());
    const std::string exe = dir.file("a.out");
    r = link({"-o", exe, main_o, lib_so});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(exe);
    ASSERT_EQ(out.error(), "");
    unsigned copies = 0;
    uint64_t copy_address = 0;
    for (const harness::Elf_reloc& rel : relocs_in(out, ".rela.dyn"))
      if (rel.rel.r_type == 16 && rel.symbol == "var") {
        ++copies;
        copy_address = rel.rel.r_offset;
      }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(field(text_bundles(out, v.big).at(0), 12, 16), copy_address & 0xffff);

    // Two 64-bit PC-relative words against a preemptible symbol in a
    // shared object: one report for the section.
    Object_writer p(v);
    p.data_bytes(16);
    const unsigned ext = p.symbol({"ext", 0, 0, elf::STB_GLOBAL, 0, 0});
    p.reloc({DATA, 0, ext, 5, 0});
    p.reloc({DATA, 8, ext, 5, 0});
    const std::string pic_o = dir.write("pic.o", p.image());
    r = link({"-shared", "-o", dir.file("pic.so"), pic_o});
    EXPECT_EQ(r.status, 1);
    const std::string message = "requires unsupported dynamic reloc 5; recompile with -fPIC";
    size_t first = r.err.find(message);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
  }
}

// --gc-sections keeps what a relocation refers to and drops the rest; a
// general-dynamic access keeps its model in a shared object, with a GOT
// pair the dynamic linker fills, and becomes local exec in an executable.
TEST(TilegxLink, CollectionAndGeneralDynamic) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const unsigned W = v.size / 8;
    for (bool referenced : {false, true}) {
      harness::Temp_dir dir;
      Object_writer o(v);
      o.bundle(background);
      o.data_bytes(8);
      o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
      const unsigned d = o.symbol({"d", 0, 8, elf::STB_LOCAL, elf::STT_OBJECT, DATA});
      if (referenced) o.reloc({TEXT, 0, d, 36, 0});
      const std::string in = dir.write("a.o", o.image());
      const std::string out_path = dir.file("a.out");
      harness::Run_result r = link({"--gc-sections", "-o", out_path, in});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      EXPECT_EQ(out.section(".data") != nullptr, referenced);
    }
    for (bool shared : {false, true}) {
      SCOPED_TRACE(shared ? "shared" : "executable");
      harness::Temp_dir dir;
      Object_writer o(v);
      o.bundle(background);
      o.tdata_bytes(16);
      o.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
      const unsigned x = o.symbol({"x", 8, 8, elf::STB_GLOBAL, elf::STT_TLS, TDATA});
      o.reloc({TEXT, 0, x, 78, 0});
      if (shared) {
        // The call of the sequence, kept: it goes through the PLT entry of
        // __tls_get_addr, which the link makes undefined.
        o.bundle(0);
        o.reloc({TEXT, 8, x, 112, 0});
      }
      const std::string in = dir.write("a.o", o.image());
      const std::string out_path = dir.file("a.out");
      std::vector<std::string> args = {"-o", out_path, in};
      if (shared) {
        // The C library's __tls_get_addr.
        Object_writer c(v);
        c.bundle(0);
        c.symbol({"__tls_get_addr", 0, 8, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
        const std::string c_o = dir.write("c.o", c.image());
        harness::Run_result rc = link({"-shared", "-o", dir.file("libc.so"), c_o});
        ASSERT_EQ(rc.status, 0) << rc.err;
        args.insert(args.begin(), "-shared");
        args.push_back(dir.file("libc.so"));
      }
      harness::Run_result r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      std::vector<uint64_t> b = text_bundles(out, v.big);
      if (!shared) {
        ASSERT_EQ(b.size(), 1u);
        // The offset of x in the TLS block.
        EXPECT_EQ(field(b[0], 12, 16), 8u);
        EXPECT_EQ(out.section(".got"), nullptr);
        continue;
      }
      ASSERT_EQ(b.size(), 2u);
      const harness::Elf_section* plt = out.section(".plt");
      ASSERT_NE(plt, nullptr);
      const uint64_t T0 = out.section(".text")->hdr.sh_addr;
      EXPECT_EQ(field(b[1], 31, 27), ((plt->hdr.sh_addr + 40 - (T0 + 8)) >> 3) & 0x7ffffff);
      std::vector<harness::Elf_reloc> slots = relocs_in(out, ".rela.plt");
      ASSERT_EQ(slots.size(), 1u);
      EXPECT_EQ(slots[0].symbol, "__tls_get_addr");
      const harness::Elf_section* got = out.section(".got");
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(got->data.size(), 3u * W);  // .dynamic's word, then the pair
      EXPECT_EQ(field(b[0], 12, 16), W);
      unsigned mod = 0, off = 0;
      for (const harness::Elf_reloc& rel : relocs_in(out, ".rela.dyn")) {
        if (rel.rel.r_type == (v.size == 64 ? 106u : 109u) &&
            rel.rel.r_offset == got->hdr.sh_addr + W)
          ++mod;
        if (rel.rel.r_type == (v.size == 64 ? 107u : 110u) &&
            rel.rel.r_offset == got->hdr.sh_addr + 2 * W)
          ++off;
      }
      EXPECT_EQ(mod, 1u);
      EXPECT_EQ(off, 1u);

      // Without a library that defines it, __tls_get_addr stays undefined
      // and its jump slot names it through .dynsym (its lack of an entry once
      // stopped the link on an internal error).  Names only the command
      // line gives, which nothing defines or calls, stay out of .dynsym.
      args.pop_back();
      args.insert(args.end(), {"-u", "by_u", "--export-dynamic-symbol", "by_export"});
      r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      out = harness::Mini_elf::load(out_path);
      ASSERT_EQ(out.error(), "");
      slots = relocs_in(out, ".rela.plt");
      ASSERT_EQ(slots.size(), 1u);
      EXPECT_EQ(slots[0].symbol, "__tls_get_addr");
      std::optional<harness::Elf_symbol> dyn = out.symbol("__tls_get_addr", true);
      ASSERT_TRUE(dyn.has_value());
      EXPECT_EQ(dyn->sym.st_shndx, elf::SHN_UNDEF);
      EXPECT_FALSE(out.symbol("by_u", true).has_value());
      EXPECT_FALSE(out.symbol("by_export", true).has_value());
    }
  }
}

}  // namespace

namespace {

// An update of a program against a shared library.  The old val.o
// calls g and loads d1 through a GOT word, neither of which anything else
// uses; the new one calls h (which main only loads from the GOT) and loads
// main's counter2 through a GOT word, so it takes over g's PLT entry and
// jump slot and d1's GOT word.  Both keep counter's GOT word.  The
// updated output and a full link of the same inputs each satisfy the
// fields' formulas against their own PLT, jump slots and GOT, also with a
// GOT of 0x8000 bytes, whose fields count from 0x8000 bytes into it, and
// in a 64-bit position-independent program, whose GOT words the loader
// relocates (and which has no absolute immediates).  The update runs in
// place and through the link's phases.
TEST(TilegxLink, IncrementalUpdateTakesOverEntries) {
  struct Row {
    bool big_got, pie;
  };
  for (bool through_phases : {false, true})
  for (const Variant& v : variants)
  for (const Row& row : {Row{false, false}, Row{true, false}, Row{false, true}}) {
    if (row.pie && v.size == 32) continue;
    const bool big_got = row.big_got;
    SCOPED_TRACE(std::string(v.name) + (big_got ? " big GOT" : "") + (row.pie ? " pie" : "") +
                 (through_phases ? " by the test linker" : " by the linker"));
    const unsigned W = v.size / 8;
    harness::Temp_dir dir;
    Object_writer lib(v);
    for (int i = 0; i < 6; ++i) lib.bundle(background);
    lib.data_bytes(8);
    lib.symbol({"f", 0, 16, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    lib.symbol({"g", 16, 16, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    lib.symbol({"h", 32, 16, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    lib.symbol({"d1", 0, 8, elf::STB_GLOBAL, elf::STT_OBJECT, DATA});
    const std::string lib_so = dir.file("lib.so");
    harness::Run_result r = link({"-shared", "-o", lib_so, dir.write("lib.o", lib.image())});
    ASSERT_EQ(r.status, 0) << r.err;

    Object_writer m(v);
    for (int i = 0; i < 2; ++i) m.bundle(background);
    m.data_bytes(16);
    m.symbol({"_start", 0, 0, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
    m.symbol({"counter", 0, 8, elf::STB_GLOBAL, elf::STT_OBJECT, DATA});
    m.symbol({"counter2", 8, 8, elf::STB_GLOBAL, elf::STT_OBJECT, DATA});
    m.reloc({TEXT, 0, m.symbol({"f", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, 0}), 22, 0});
    m.reloc({TEXT, 8, m.symbol({"h", 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, 0}), 64, 0});
    for (unsigned i = 0; big_got && i < 0x8000 / W; ++i)
      m.reloc({TEXT, 8, m.symbol({"l" + std::to_string(i), 0, 0, elf::STB_LOCAL, elf::STT_OBJECT,
                                  DATA}),
               64, 0});
    const std::string main_o = dir.write("main.o", m.image());

    // call, GOT load, GOT load of counter, counter's address + addend.
    auto val = [&](const char* callee, const char* loaded, const char* absolute) {
      Object_writer o(v);
      for (int i = 0; i < 4; ++i) o.bundle(background);
      o.symbol({"val", 0, 32, elf::STB_GLOBAL, elf::STT_FUNC, TEXT});
      auto undef = [&](const char* name) {
        return o.symbol({name, 0, 0, elf::STB_GLOBAL, elf::STT_NOTYPE, 0});
      };
      const unsigned counter = undef("counter");
      o.reloc({TEXT, 0, undef(callee), 22, 0});
      o.reloc({TEXT, 8, undef(loaded), 64, 0});
      o.reloc({TEXT, 16, counter, 65, 0});
      if (!row.pie)
        o.reloc({TEXT, 24, absolute == std::string("counter") ? counter : undef(absolute), 37, 8});
      return dir.write("val.o", o.image());
    };
    auto run_link = [&](std::vector<std::string> args, const std::string& out,
                        bool update = false) {
      args.insert(args.begin(), "jex.vantor");
      if (row.pie) args.push_back("-pie");
      args.insert(args.end(), {"-z", "norelro", "-o", dir.file(out), main_o, dir.file("val.o"),
                               lib_so});
      return run_update(args, update && through_phases);
    };
    val("g", "d1", "counter");
    r = run_link({"--incremental-full"}, "prog");
    ASSERT_EQ(r.status, 0) << r.err;
    val("h", "counter2", "counter2");
    r = run_link({"--incremental-update", "--debug=incremental"}, "prog", true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PLT entry"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GOT entry"), std::string::npos) << r.err;
    r = run_link({}, "full");
    ASSERT_EQ(r.status, 0) << r.err;

    for (const char* name : {"prog", "full"}) {
      SCOPED_TRACE(name);
      harness::Mini_elf out = harness::Mini_elf::load(dir.file(name));
      ASSERT_EQ(out.error(), "");
      const harness::Elf_section* plt = out.section(".plt");
      const harness::Elf_section* got = out.section(".got");
      const harness::Elf_section* got_plt = out.section(".got.plt");
      const auto val_sym = out.symbol("val");
      const auto counter = out.symbol("counter");
      const auto counter2 = out.symbol("counter2");
      ASSERT_TRUE(plt && got && got_plt && val_sym && counter && counter2);
      const uint64_t P = val_sym->sym.st_value;
      const uint64_t text = out.section(".text")->hdr.sh_addr;
      const std::string& code = out.section(".text")->data;
      auto bundle = [&](unsigned i) { return get(code, P - text + 8 * i, 8, v.big); };
      // h's jump slot, and the PLT entry that loads it.
      uint64_t h_slot = 0;
      for (const harness::Elf_reloc& rel : relocs_in(out, ".rela.plt")) {
        EXPECT_NE(rel.symbol, "g");
        if (rel.symbol == "h") h_slot = rel.rel.r_offset;
      }
      ASSERT_NE(h_slot, 0u);
      const uint64_t entry = (h_slot - got_plt->hdr.sh_addr) / W - 2;
      const uint64_t h_plt = plt->hdr.sh_addr + 40 + 40 * entry;
      EXPECT_EQ(field(bundle(0), 31, 27), ((h_plt - P) >> 3) & 0x7ffffff);
      // The GOT words the two loads name hold counter2's and counter's
      // addresses, with no dynamic relocation left for d1.
      const uint64_t bias = got->data.size() >= 0x8000 ? 0x8000 : 0;
      EXPECT_EQ(bias != 0, big_got);
      auto got_word = [&](uint64_t bundle_value, unsigned position) -> uint64_t {
        const uint64_t at = (field(bundle_value, position, 16) + bias) & 0xffff;
        EXPECT_LT(at + W, got->data.size() + 1);
        if (row.pie)
          for (const harness::Elf_reloc& rel : relocs_in(out, ".rela.dyn"))
            if (rel.rel.r_offset == got->hdr.sh_addr + at)
              return rel.rel.r_type == 19 ? static_cast<uint64_t>(rel.rel.r_addend) : 0;  // RELATIVE
        return at + W <= got->data.size() ? get(got->data, at, W, v.big) : 0;
      };
      EXPECT_EQ(got_word(bundle(1), 12), counter2->sym.st_value);
      EXPECT_EQ(got_word(bundle(2), 43), counter->sym.st_value);
      for (const harness::Elf_reloc& rel : relocs_in(out, ".rela.dyn"))
        EXPECT_NE(rel.symbol, "d1");
      if (!row.pie) EXPECT_EQ(field(bundle(3), 43, 16), (counter2->sym.st_value + 8) & 0xffff);
    }
  }
}

}  // namespace
