// --drelm-index: the debugger index section read back by a small reader of
// its own (header, unit list, address area, hash table of names and the
// unit vectors) and checked against the sources' functions and the
// output's units and symbols.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

const char main_source[] =
    "#include <stdio.h>\nint helper(int);\nextern int helper_data;\nstruct P { int x, y; };\n"
    "int main(void) { struct P p = {1, 2}; printf(\"%d\\n\", helper(p.x + p.y) + helper_data); return 0; }\n";
const char helper_source[] =
    "enum E { A, B };\nint helper_data = 1;\n__attribute__((noinline)) static int twice(int x) { return 2 * x; }\n"
    "int helper(int x) { enum E e = B; return twice(x) + e; }\n"
    "int unused_helper(int x) { return x * 11; }\n";

// The index as its readers see it.
struct Index {
  uint32_t version = 0;
  struct Cu {
    uint64_t offset, length;
  };
  std::vector<Cu> cus;
  struct Range {
    uint64_t start, end;
    uint32_t cu;
  };
  std::vector<Range> ranges;
  std::string data;

  static uint32_t r32(const std::string& d, uint64_t at) {
    return elf::Little::r32(reinterpret_cast<const unsigned char*>(d.data()) + at);
  }
  static uint64_t r64(const std::string& d, uint64_t at) {
    return elf::Little::r64(reinterpret_cast<const unsigned char*>(d.data()) + at);
  }
  uint32_t symtab_offset() const { return r32(data, 16); }
  uint32_t pool_offset() const { return r32(data, 20); }

  static std::optional<Index> parse(const std::string& d) {
    if (d.size() < 24) return std::nullopt;
    Index x;
    x.data = d;
    x.version = r32(d, 0);
    uint32_t cu_at = r32(d, 4), tu_at = r32(d, 8), addr_at = r32(d, 12), sym_at = r32(d, 16),
             pool_at = r32(d, 20);
    if (!(cu_at <= tu_at && tu_at <= addr_at && addr_at <= sym_at && sym_at <= pool_at &&
          pool_at <= d.size()))
      return std::nullopt;
    if ((tu_at - cu_at) % 16 != 0 || (sym_at - addr_at) % 20 != 0) return std::nullopt;
    for (uint64_t p = cu_at; p < tu_at; p += 16) x.cus.push_back({r64(d, p), r64(d, p + 8)});
    for (uint64_t p = addr_at; p < sym_at; p += 20) x.ranges.push_back({r64(d, p), r64(d, p + 8), r32(d, p + 16)});
    return x;
  }

  // The unit indexes (with kinds) of a name, or nothing when the table
  // does not hold it.
  std::optional<std::vector<uint32_t>> lookup(const std::string& name) const {
    uint32_t slots = (pool_offset() - symtab_offset()) / 8;
    if (slots == 0 || (slots & (slots - 1)) != 0) return std::nullopt;
    uint32_t h = 0;
    for (unsigned char c : name) h = h * 67 + static_cast<unsigned char>(tolower(c)) - 113;
    uint32_t mask = slots - 1, slot = h & mask, step = ((h * 17) & mask) | 1;
    for (uint32_t tries = 0; tries < slots; ++tries, slot = (slot + step) & mask) {
      uint32_t name_at = r32(data, symtab_offset() + 8 * slot);
      uint32_t vector_at = r32(data, symtab_offset() + 8 * slot + 4);
      if (name_at == 0 && vector_at == 0) return std::nullopt;
      uint64_t at = pool_offset() + uint64_t{name_at};
      if (at >= data.size()) return std::nullopt;
      if (data.compare(at, name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
      uint64_t v = pool_offset() + uint64_t{vector_at};
      std::vector<uint32_t> out;
      uint32_t n = r32(data, v);
      for (uint32_t i = 0; i < n; ++i) out.push_back(r32(data, v + 4 + 4 * i));
      return out;
    }
    return std::nullopt;
  }

  std::optional<uint32_t> cu_at_address(uint64_t address) const {
    for (const Range& r : ranges)
      if (address >= r.start && address < r.end) return r.cu;
    return std::nullopt;
  }
};

// The units of .debug_info, as (offset, length including the length field).
std::vector<Index::Cu> units_of(const harness::Mini_elf& e) {
  std::vector<Index::Cu> units;
  const harness::Elf_section* info = e.section(".debug_info");
  if (info == nullptr) return units;
  const std::string& d = info->data;
  for (uint64_t p = 0; p + 4 <= d.size();) {
    uint64_t length = Index::r32(d, p), header = 4;
    if (length == 0xffffffff) {
      length = Index::r64(d, p + 4);
      header = 12;
    }
    units.push_back({p, header + length});
    p += header + length;
  }
  return units;
}

TEST(DrelmIndex, UnitsAddressesAndNames) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  struct Row {
    const char* what;
    std::vector<std::string> cflags, lflags;
  };
  const Row rows[] = {
      {"DWARF 4", {"-g", "-gdwarf-4"}, {}},
      {"DWARF 5", {"-g"}, {}},
      {"DWARF 4, a section per function, collected", {"-g", "-gdwarf-4", "-ffunction-sections"}, {"--gc-sections"}},
      {"DWARF 5, a section per function, collected", {"-g", "-ffunction-sections"}, {"--gc-sections"}},
      {"DWARF 2", {"-g", "-gdwarf-2"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string a = harness::compile(dir, "main.c", main_source, harness::Target::arm, row.cflags);
    std::string b = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, row.cflags);
    ASSERT_FALSE(a.empty() || b.empty());
    std::vector<std::string> flags = row.lflags;
    flags.push_back("--drelm-index");
    harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("prog"), {a, b}, flags));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run_arm({dir.file("prog")}).out, "8\n");
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    const harness::Elf_section* s = e.section(".drelm_index");
    ASSERT_NE(s, nullptr);
    std::optional<Index> index = Index::parse(s->data);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->version, 7u);
    // One record per unit of the output's .debug_info, in order.
    std::vector<Index::Cu> units = units_of(e);
    ASSERT_EQ(index->cus.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(index->cus[i].offset, units[i].offset) << i;
      EXPECT_EQ(index->cus[i].length, units[i].length) << i;
    }
    // Each function's address lies in a range of its own unit.
    auto address_of = [&](const std::string& name) -> uint64_t {
      std::optional<harness::Elf_symbol> sym = e.symbol(name);
      return sym.has_value() ? sym->sym.st_value & ~uint64_t{1} : 0;
    };
    std::optional<uint32_t> main_cu = index->cu_at_address(address_of("main"));
    std::optional<uint32_t> helper_cu = index->cu_at_address(address_of("helper"));
    ASSERT_TRUE(main_cu.has_value());
    ASSERT_TRUE(helper_cu.has_value());
    EXPECT_NE(*main_cu, *helper_cu);
    EXPECT_EQ(index->cu_at_address(address_of("twice")), helper_cu);
    // The names of both units.
    const std::vector<std::pair<std::string, uint32_t>> names = {
        {"main", *main_cu}, {"P", *main_cu}, {"helper", *helper_cu}, {"twice", *helper_cu},
        {"helper_data", *helper_cu}, {"E", *helper_cu}, {"A", *helper_cu}, {"B", *helper_cu},
        {"int", *main_cu}};
    for (const auto& [name, cu] : names) {
      std::optional<std::vector<uint32_t>> v = index->lookup(name);
      ASSERT_TRUE(v.has_value()) << name;
      bool found = false;
      for (uint32_t element : *v) found = found || element == cu;
      EXPECT_TRUE(found) << name;
    }
    EXPECT_FALSE(index->lookup("nosuch").has_value());
    EXPECT_FALSE(index->lookup("x").has_value());  // a member, not a name of its own
    if (!row.lflags.empty()) {
      // The collected function's code is gone, and so is its range.
      EXPECT_FALSE(e.symbol("unused_helper").has_value());
      for (const Index::Range& range : index->ranges) EXPECT_NE(range.start, 0u);
    }
  }
}

// The names of the inputs' public-names tables (plain, and the flagged
// form whose flag bytes become the kinds), and the scopes of C++ names,
// with the classes' scopes learned from their member functions.
// The outside compiler spells the flagged public-names tables its own way:
// the object is renamed to this system's spelling (of the same length).
std::string respell_public_names(const std::string& object) {
  std::string image = harness::read_file(object);
  for (const char* kind : {"pubnames", "pubtypes"}) {
    const std::string from = std::string(".debug_gnu_") + kind, to = std::string(".debug_zov_") + kind;
    for (size_t at = image.find(from); at != std::string::npos; at = image.find(from, at + 1))
      image.replace(at, to.size(), to);
  }
  std::string out = object.substr(0, object.size() - 2) + "-zov.o";
  harness::write_file(out, image);
  return out;
}

TEST(DrelmIndex, PublicNamesAndScopes) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  const char cxx_source[] = R"(
extern "C" int printf(const char*, ...);
namespace ns {
struct S { __attribute__((noinline)) int get() const; int v; };
int S::get() const { return v * 2; }
}
struct T { __attribute__((noinline)) int f(); int w; };
int T::f() { return w + 1; }
template <class X> struct W { __attribute__((noinline)) X twice(X x) { return x * 2; } };
namespace { __attribute__((noinline)) int hidden(int x) { return x + 3; } }
int main(int argc, char**) {
  ns::S s{4 * argc};
  T t{5 * argc};
  W<int> w;
  printf("%d\n", s.get() + t.f() + w.twice(3 * argc) + hidden(argc));
  return 0;
}
)";
  struct Row {
    const char* what;
    std::vector<std::string> cflags;
    bool flagged;      // the tables in the flagged form
    unsigned scanned;  // units whose entries were scanned for names
  };
  const Row rows[] = {
      {"entries scanned", {"-g", "-gdwarf-4"}, false, 2},
      {"plain public names", {"-g", "-gdwarf-4", "-gpubnames"}, false, 0},
      {"flagged public names", {"-g", "-gdwarf-4", "-ggnu-pubnames"}, true, 0},
      {"flagged public names, DWARF 5", {"-g", "-ggnu-pubnames"}, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string a = harness::compile(dir, "main.c", main_source, harness::Target::arm, row.cflags);
    std::string b = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, row.cflags);
    ASSERT_FALSE(a.empty() || b.empty());
    if (row.flagged) {
      a = respell_public_names(a);
      b = respell_public_names(b);
    }
    harness::Run_result r =
        harness::run(harness::arm_dynamic_link(dir.file("prog"), {a, b}, {"--drelm-index", "--stats"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("jex.vantor: DWARF CUs: 2\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("jex.vantor: DWARF CUs without pubnames/pubtypes: " + std::to_string(row.scanned) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(harness::run_arm({dir.file("prog")}).out, "8\n");
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    ASSERT_NE(e.section(".drelm_index"), nullptr);
    std::optional<Index> index = Index::parse(e.section(".drelm_index")->data);
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->cus.size(), 2u);
    // (name, unit, kind byte of the flagged form: function 3, variable 2,
    // bit 7 for a static one)
    const struct {
      const char* name;
      uint32_t cu;
      uint32_t kind;
    } names[] = {{"main", 0, 0x30}, {"helper", 1, 0x30}, {"twice", 1, 0xb0}, {"helper_data", 1, 0x20}};
    for (const auto& n : names) {
      std::optional<std::vector<uint32_t>> v = index->lookup(n.name);
      ASSERT_TRUE(v.has_value()) << n.name;
      ASSERT_EQ(v->size(), 1u) << n.name;
      EXPECT_EQ((*v)[0], n.cu | (row.flagged ? n.kind << 24 : 0)) << n.name;
    }
    for (const char* type : {"P", "E", "int"}) EXPECT_TRUE(index->lookup(type).has_value()) << type;
  }

  // C++: names in their scopes; the class at the top of the unit takes its
  // scope from its member function's linkage name.
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string obj = harness::compile(dir, "scopes.cc", cxx_source, harness::Target::arm,
                                       {"-g", version, "-fno-exceptions"});
    ASSERT_FALSE(obj.empty());
    harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("cxx"), {obj}, {"--drelm-index"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run_arm({dir.file("cxx")}).out, "24\n");
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("cxx"));
    ASSERT_NE(e.section(".drelm_index"), nullptr);
    std::optional<Index> index = Index::parse(e.section(".drelm_index")->data);
    ASSERT_TRUE(index.has_value());
    for (const char* name : {"main", "ns", "ns::S", "ns::S::get", "T", "T::f", "W<int>", "W<int>::twice",
                             "(anonymous namespace)", "(anonymous namespace)::hidden"})
      EXPECT_TRUE(index->lookup(name).has_value()) << name;
    for (const char* name : {"get", "f", "S", "twice", "hidden"})
      EXPECT_FALSE(index->lookup(name).has_value()) << name;
  }
}

// Damaged public-names tables: no read past them, no crash; a unit whose
// set cannot be read is scanned instead.
TEST(DrelmIndex, DamagedPublicNames) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "main.c", main_source, harness::Target::arm, {"-g", "-ggnu-pubnames"});
  std::string b = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, {"-g", "-ggnu-pubnames"});
  ASSERT_FALSE(a.empty() || b.empty());
  harness::Mini_elf e = harness::Mini_elf::load(respell_public_names(b));
  // Both tables are damaged alike: a unit is named from either.
  std::vector<std::pair<uint64_t, uint64_t>> tables;
  for (const char* name : {".debug_zov_pubnames", ".debug_zov_pubtypes"}) {
    const harness::Elf_section* t = e.section(name);
    ASSERT_NE(t, nullptr) << name;
    ASSERT_GT(t->hdr.sh_size, 16u);
    tables.emplace_back(t->hdr.sh_offset, t->hdr.sh_size);
  }
  for (int damage = 0; damage < 4; ++damage) {
    SCOPED_TRACE(damage);
    std::string image = e.image();
    for (const auto& [at, size] : tables) {
      switch (damage) {
        case 0: elf::Little::w32(&image[at], 0x7ffffff0); break;  // a set past the end
        case 1: for (uint64_t i = 14; i < size; ++i) image[at + i] = 'A'; break;  // unterminated names
        case 2: elf::Little::w16(&image[at + 4], 3); break;  // version 3: no set
        case 3: for (uint64_t i = 0; i < size; ++i) image[at + i] = '\xff'; break;
      }
    }
    harness::write_file(dir.file("bad.o"), image);
    harness::Run_result r = harness::run(
        harness::arm_dynamic_link(dir.file("prog"), {a, dir.file("bad.o")}, {"--drelm-index"}));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_NE(out.section(".drelm_index"), nullptr);
    std::optional<Index> index = Index::parse(out.section(".drelm_index")->data);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->cus.size(), 2u);
    // A set that cannot be read leaves the unit to the scan of its entries.
    if (damage >= 2) EXPECT_TRUE(index->lookup("helper").has_value());
  }
}

// Damaged units: a warning, and no crash.
TEST(DrelmIndex, DamagedUnits) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string a = harness::compile(dir, "main.c", main_source, harness::Target::arm, {"-g", version});
    std::string b = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, {"-g", version});
    ASSERT_FALSE(a.empty() || b.empty());
    harness::Mini_elf e = harness::Mini_elf::load(b);
    const harness::Elf_section* info = e.section(".debug_info");
    ASSERT_NE(info, nullptr);
    const uint64_t at = info->hdr.sh_offset, size = info->hdr.sh_size;
    for (int damage = 0; damage < 4; ++damage) {
      SCOPED_TRACE(damage);
      std::string image = e.image();
      switch (damage) {
        case 0: elf::Little::w32(&image[at], 0x7ffffff0); break;            // length past the end
        case 1: for (uint64_t i = 12; i < size; ++i) image[at + i] = '\x80'; break;  // endless LEB128
        case 2: for (uint64_t i = size / 2; i < size; ++i) image[at + i] = '\x7f'; break;
        case 3: for (uint64_t i = 0; i < size; ++i) image[at + i] = 0; break;
      }
      harness::write_file(dir.file("bad.o"), image);
      harness::Run_result r =
          harness::run(harness::arm_dynamic_link(dir.file("prog"), {a, dir.file("bad.o")}, {"--drelm-index"}));
      // (Damaged addends in place may fail the relocation of the section
      // itself: an error, which is no crash.)
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      if (damage == 0) EXPECT_NE(r.err.find("corrupt debug info in .debug_info"), std::string::npos) << r.err;
      if (r.status != 0) continue;
      harness::Mini_elf out = harness::Mini_elf::load(dir.file("prog"));
      ASSERT_NE(out.section(".drelm_index"), nullptr);
      EXPECT_TRUE(Index::parse(out.section(".drelm_index")->data).has_value());
    }
  }
}

}  // namespace
