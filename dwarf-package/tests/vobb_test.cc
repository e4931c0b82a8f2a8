// vobb on split-DWARF objects of the outside compiler for four class and
// byte-order pairs.  The package is checked by a reader of its own here: it
// walks the unit index, finds every input unit by its signature, compares
// the unit's bytes and its abbreviations with the input's, and resolves the
// unit's strings through the package's string offsets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dwarf/reader.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::Mini_elf;
using harness::Run_result;
using harness::Target;
using harness::Temp_dir;

// ------------------------------------------------------------ inputs

const char* const c_source = R"(
struct point { int x, y; };
static const char *names[] = {"alpha", "beta", "gamma"};
int sum(struct point *p) { return p->x + p->y; }
const char *name(int i) { return names[i % 3]; }
)";

// Two C++ files that share a class: its type unit is packed once.
const char* const shape_header = R"(
struct Shape { virtual ~Shape() {} virtual int area() const = 0; int id = 3; };
struct Square : Shape {
  int s;
  explicit Square(int v) : s(v) {}
  int area() const override { return s * s; }
};
)";
std::string cxx_one() { return std::string(shape_header) + "int make(int v) { Square q(v); const Shape& r = q; return r.area() + r.id; }\n"; }
std::string cxx_two() {
  return std::string(shape_header) +
         "struct Circle { double r; double area() const { return r * r * 3; } };\n"
         "int make(int v);\nint other(int v) { Square q(v + 1); Circle c{2.0}; return q.area() + make(v) + (int)c.area(); }\n";
}

// The bytes of a section, inflated when it is compressed (either form).
std::string section_bytes(const Mini_elf& e, const harness::Elf_section& s) {
  elf::Byte_order order{e.big_endian()};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data.data());
  uint64_t out_size = 0;
  size_t header = 0;
  if (s.hdr.sh_flags & elf::SHF_COMPRESSED) {
    header = e.is64() ? 24 : 12;
    out_size = e.is64() ? order.r64(p + 8) : order.r32(p + 4);
  } else if (s.name.rfind(".zdebug", 0) == 0) {
    header = 12;
    out_size = elf::Byte_order{true}.r64(p + 4);
  } else {
    return s.data;
  }
  std::string out(out_size, '\0');
  uLongf n = out_size;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                       reinterpret_cast<const Bytef*>(p + header), s.data.size() - header),
            Z_OK);
  return out;
}

// A section by its name after ".debug_" or ".zdebug_".
std::string debug_section(const Mini_elf& e, const std::string& rest, bool* found = nullptr) {
  for (const auto& s : e.sections())
    if (s.name == ".debug_" + rest || s.name == ".zdebug_" + rest) {
      if (found) *found = true;
      return section_bytes(e, s);
    }
  if (found) *found = false;
  return std::string();
}

std::string string_at(const std::string& table, uint64_t offset) {
  if (offset >= table.size()) return "<out of range>";
  return std::string(table.c_str() + offset);
}

// One unit of an input or of a package, reduced to what must survive
// packing: its bytes, abbreviations, line table and strings in the order of
// its string offsets.
struct Unit_image {
  std::string bytes, abbrev, line;
  std::vector<std::string> strings;
  bool operator==(const Unit_image&) const = default;
};
using Unit_map = std::map<uint64_t, Unit_image>;

// The strings that a string-offset table (a whole section or contribution)
// names; DWARF 5 tables begin with an 8-byte header.
std::vector<std::string> strings_of(const std::string& offsets, const std::string& str,
                                    elf::Byte_order order, bool v5) {
  std::vector<std::string> out;
  for (size_t i = v5 ? 8 : 0; i + 4 <= offsets.size(); i += 4)
    out.push_back(string_at(str, order.r32(offsets.data() + i)));
  return out;
}

// The id of a DWARF 4 split unit, from its first entry.
uint64_t dwo_id_attribute(const std::string& info, const dwarf::Unit_header& h,
                          const std::string& abbrev, elf::Byte_order order) {
  dwarf::Abbrev_table table;
  dwarf::Section a{reinterpret_cast<const unsigned char*>(abbrev.data()), abbrev.size()};
  if (!table.read(a, h.abbrev_offset, order)) return 0;
  dwarf::Reader r(reinterpret_cast<const unsigned char*>(info.data()), h.end, order);
  r.seek(h.die_offset);
  const dwarf::Abbrev* entry = table.find(r.uleb());
  if (entry == nullptr) return 0;
  dwarf::Form_context c{h.version, h.offset_size, h.address_size};
  for (const auto& s : entry->attrs) {
    dwarf::Form_value v;
    if (!dwarf::read_form(r, s.form, c, s.implicit_const, &v)) return 0;
    if (s.name == dwarf::DW_AT_ZOV_dwo_id) return v.u;
  }
  return 0;
}

// Every unit of an input .dwo: compilation units into cus, type units into
// tus (the first of a signature wins, as in a package).
void read_dwo_units(const std::string& path, Unit_map* cus, Unit_map* tus) {
  Mini_elf e = Mini_elf::load(path);
  ASSERT_EQ(e.error(), "") << path;
  elf::Byte_order order{e.big_endian()};
  std::string abbrev = debug_section(e, "abbrev.dwo"), line = debug_section(e, "line.dwo");
  std::string str = debug_section(e, "str.dwo"), offsets = debug_section(e, "str_offsets.dwo");
  auto walk = [&](const std::string& units, bool types) {
    dwarf::Reader r(reinterpret_cast<const unsigned char*>(units.data()), units.size(), order);
    while (!r.at_end()) {
      dwarf::Unit_header h;
      ASSERT_EQ(dwarf::read_unit_header(r, &h, types), dwarf::Header_status::ok) << path;
      Unit_image u{units.substr(h.offset, h.end - h.offset), abbrev, line,
                   strings_of(offsets, str, order, h.version >= 5)};
      bool type_unit = h.unit_type == dwarf::DW_UT_type || h.unit_type == dwarf::DW_UT_split_type;
      uint64_t id = h.version >= 5 || type_unit ? h.signature : dwo_id_attribute(units, h, abbrev, order);
      (type_unit ? tus : cus)->emplace(id, u);
      r.seek(h.end);
    }
  };
  walk(debug_section(e, "info.dwo"), false);
  for (const auto& s : e.sections())
    if (s.name == ".debug_types.dwo" || s.name == ".zdebug_types.dwo") walk(section_bytes(e, s), true);
}

// A version 2 unit index as this reader sees it.
struct Index_view {
  elf::Byte_order order;
  const unsigned char* p = nullptr;
  uint32_t columns = 0, units = 0, slots = 0;
  bool parse(const std::string& bytes, elf::Byte_order o) {
    order = o;
    p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 16 || order.r32(p) != 2) return false;
    columns = order.r32(p + 4), units = order.r32(p + 8), slots = order.r32(p + 12);
    return bytes.size() == 16 + 12ull * slots + 4ull * columns + 8ull * columns * units;
  }
  uint64_t signature(uint32_t slot) const { return order.r64(p + 16 + 8ull * slot); }
  uint32_t row(uint32_t slot) const { return order.r32(p + 16 + 8ull * slots + 4ull * slot); }
  uint32_t column_id(uint32_t c) const { return order.r32(p + 16 + 12ull * slots + 4ull * c); }
  // The row of a signature by the index's probing rule; 0 when absent.
  uint32_t find(uint64_t sig) const {
    if (slots == 0) return 0;
    uint32_t mask = slots - 1, slot = uint32_t(sig) & mask, step = (uint32_t(sig >> 32) & mask) | 1;
    for (uint32_t n = 0; n < slots && row(slot) != 0; ++n, slot = (slot + step) & mask)
      if (signature(slot) == sig) return row(slot);
    return 0;
  }
  // (offset, size) of a row's contribution to the section of a DW_SECT id.
  std::pair<uint32_t, uint32_t> span(uint32_t r, unsigned id) const {
    const unsigned char* offsets = p + 16 + 12ull * slots + 4ull * columns;
    const unsigned char* sizes = offsets + 4ull * columns * units;
    for (uint32_t c = 0; c < columns; ++c)
      if (column_id(c) == id) {
        uint64_t cell = 4ull * ((r - 1) * uint64_t{columns} + c);
        return {order.r32(offsets + cell), order.r32(sizes + cell)};
      }
    return {0, 0};
  }
};

std::string contribution(const std::string& section, std::pair<uint32_t, uint32_t> s) {
  if (s.first > section.size() || s.second > section.size() - s.first) return "<out of range>";
  return section.substr(s.first, s.second);
}

// The units of a package, found through the index slots, each rebuilt from
// its contributions; `v5` says the string offsets carry headers.
void read_package(const std::string& path, Unit_map* cus, Unit_map* tus, bool v5 = false) {
  Mini_elf e = Mini_elf::load(path);
  ASSERT_EQ(e.error(), "") << path;
  elf::Byte_order order{e.big_endian()};
  std::map<int, std::string> by_id = {
      {1, debug_section(e, "info.dwo")},   {2, debug_section(e, "types.dwo")},
      {3, debug_section(e, "abbrev.dwo")}, {4, debug_section(e, "line.dwo")},
      {6, debug_section(e, "str_offsets.dwo")}};
  std::string str = debug_section(e, "str.dwo");
  for (int tu = 0; tu < 2; ++tu) {
    bool found = false;
    std::string bytes = debug_section(e, tu ? "tu_index" : "cu_index", &found);
    ASSERT_TRUE(found) << path;
    Index_view index;
    ASSERT_TRUE(index.parse(bytes, order)) << path << (tu ? " tu" : " cu");
    uint32_t seen = 0;
    for (uint32_t slot = 0; slot < index.slots; ++slot) {
      uint32_t r = index.row(slot);
      if (r == 0) continue;
      ++seen;
      ASSERT_LE(r, index.units);
      unsigned unit_id = tu && !v5 ? 2 : 1;
      Unit_image u{contribution(by_id[unit_id], index.span(r, unit_id)), contribution(by_id[3], index.span(r, 3)),
                   contribution(by_id[4], index.span(r, 4)),
                   strings_of(contribution(by_id[6], index.span(r, 6)), str, order, v5)};
      (tu ? tus : cus)->emplace(index.signature(slot), u);
    }
    EXPECT_EQ(seen, index.units) << path;
  }
}

// Every input unit is found in the package by its signature, through the
// index's own probing, with exactly its bytes and strings.
void expect_package_holds(const std::string& package, const std::vector<std::string>& dwos,
                          bool v5 = false) {
  Unit_map in_cus, in_tus, out_cus, out_tus;
  for (const auto& d : dwos) read_dwo_units(d, &in_cus, &in_tus);
  read_package(package, &out_cus, &out_tus, v5);
  EXPECT_EQ(in_cus.size(), out_cus.size()) << package;
  EXPECT_EQ(in_tus.size(), out_tus.size()) << package;
  for (const auto& [sig, u] : in_cus) {
    auto it = out_cus.find(sig);
    ASSERT_NE(it, out_cus.end()) << package << ": no unit " << std::hex << sig;
    EXPECT_TRUE(it->second == u) << package << ": unit " << std::hex << sig << " differs";
    EXPECT_FALSE(u.strings.empty());
  }
  for (const auto& [sig, u] : in_tus) {
    auto it = out_tus.find(sig);
    ASSERT_NE(it, out_tus.end()) << package << ": no type unit " << std::hex << sig;
    EXPECT_TRUE(it->second == u) << package << ": type unit " << std::hex << sig << " differs";
  }
}

Run_result vobb(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv = {"vobb"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options o;
  o.cwd = cwd;
  return harness::run(argv, o);
}

std::string dwo_of(const std::string& object) { return object.substr(0, object.size() - 2) + ".dwo"; }

// A copy of a split-DWARF file with its debug sections compressed by our
// linker in the given form, where it has a back end for the machine; else
// the file itself.
std::string compressed(const Temp_dir& dir, const std::string& dwo, const std::string& form) {
  std::string z = dwo.substr(0, dwo.size() - 4) + "-" + form + ".dwo";
  Run_result r = harness::run({harness::program("jex.vantor"), "-r", "--compress-debug-sections=" + form,
                               "-o", z, dwo});
  if (r.status == 0) return z;
  EXPECT_NE(r.err.find("unsupported ELF machine"), std::string::npos) << r.err;
  return dwo;
}

// Split-DWARF objects of one target: a C file and two C++ files with type
// units, and a copy of one with its sections compressed by our linker.
std::vector<std::string> make_dwos(const Temp_dir& dir, Target t, const std::string& version,
                                   bool compressed_copy = true) {
  std::vector<std::string> flags = {"-g", version, "-gsplit-dwarf", "-fdebug-types-section"};
  if (version == "-gdwarf-5") flags.push_back("-O0");
  std::vector<std::string> dwos;
  for (auto [name, src] : std::vector<std::pair<std::string, std::string>>{
           {"a.c", c_source}, {"one.cc", cxx_one()}, {"two.cc", cxx_two()}}) {
    std::string o = harness::compile(dir, name, src, t, flags);
    if (o.empty()) return {};
    dwos.push_back(dwo_of(o));
  }
  if (compressed_copy) dwos[2] = compressed(dir, dwos[2], "zlib");
  return dwos;
}

const std::vector<Target> targets = {Target::arm, Target::powerpc, Target::x86_64, Target::s390x};

TEST(Vobb, EveryInputUnitIsFoundByItsSignature) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (Target t : targets) {
    SCOPED_TRACE(harness::target_triple(t));
    Temp_dir dir;
    std::vector<std::string> dwos = make_dwos(dir, t, "-gdwarf-4");
    ASSERT_EQ(dwos.size(), 3u);
    std::string p = dir.file("p.vobb");
    std::vector<std::string> args = {"-o", p};
    args.insert(args.end(), dwos.begin(), dwos.end());
    Run_result r = vobb(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_package_holds(p, dwos);
    // The two C++ files share Shape's and Square's type units: packed once.
    Unit_map cus, tus;
    read_package(p, &cus, &tus);
    EXPECT_EQ(cus.size(), 3u);
    EXPECT_GE(tus.size(), 3u);
    // Class, byte order and machine come from the inputs.
    Mini_elf in = Mini_elf::load(dwos[0]), out = Mini_elf::load(p);
    EXPECT_EQ(out.is64(), in.is64());
    EXPECT_EQ(out.big_endian(), in.big_endian());
    EXPECT_EQ(out.header().e_machine, in.header().e_machine);
    EXPECT_EQ(out.header().e_type, elf::ET_REL);
    // The display shows both index sections.
    Run_result d = harness::run({"dravo", "-w", p});
    EXPECT_NE(d.out.find("Contents of the .debug_cu_index section:"), std::string::npos);
    EXPECT_NE(d.out.find("Contents of the .debug_tu_index section:"), std::string::npos);
    EXPECT_EQ(d.err.find("_index"), std::string::npos) << d.err;
  }
}

// Packages merge into a package equal, unit by unit, to packing all their
// split-DWARF files at once; the legacy compressed form reads too.
TEST(Vobb, MergingPackagesEqualsPackingAllFiles) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (Target t : {Target::arm, Target::s390x}) {
    SCOPED_TRACE(harness::target_triple(t));
    Temp_dir dir;
    std::vector<std::string> dwos = make_dwos(dir, t, "-gdwarf-4", false);
    ASSERT_EQ(dwos.size(), 3u);
    std::string legacy = compressed(dir, dwos[1], "zlib-ovek");
    ASSERT_EQ(vobb({"-o", dir.file("p1.vobb"), dwos[0], legacy}).status, 0);
    ASSERT_EQ(vobb({"-o", dir.file("p2.vobb"), dwos[2]}).status, 0);
    Run_result r = vobb({"-o", dir.file("m.vobb"), dir.file("p1.vobb"), dir.file("p2.vobb")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(vobb({"-o", dir.file("all.vobb"), dwos[0], dwos[1], dwos[2]}).status, 0);
    Unit_map mc, mt, ac, at;
    read_package(dir.file("m.vobb"), &mc, &mt);
    read_package(dir.file("all.vobb"), &ac, &at);
    EXPECT_EQ(mc.size(), 3u);
    EXPECT_TRUE(mc == ac);
    EXPECT_TRUE(mt == at);
    expect_package_holds(dir.file("m.vobb"), dwos);
  }
}

// DWARF 5 split units: the id in the unit header, type units among the
// compilation units, string-offset tables with their headers kept.
TEST(Vobb, Dwarf5SplitUnits) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (Target t : {Target::arm, Target::s390x}) {
    SCOPED_TRACE(harness::target_triple(t));
    Temp_dir dir;
    std::vector<std::string> dwos = make_dwos(dir, t, "-gdwarf-5", false);
    ASSERT_EQ(dwos.size(), 3u);
    std::string p = dir.file("p.vobb");
    Run_result r = vobb({"-o", p, dwos[0], dwos[1], dwos[2]});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_package_holds(p, dwos, true);
    ASSERT_EQ(vobb({"-o", dir.file("m.vobb"), p}).status, 0);
    Unit_map pc, pt, mc, mt;
    read_package(p, &pc, &pt, true);
    read_package(dir.file("m.vobb"), &mc, &mt, true);
    EXPECT_TRUE(pc == mc);
    EXPECT_TRUE(pt == mt);
    EXPECT_FALSE(pt.empty());
  }
  // Optimised code has location lists, which have no column in a version 2
  // index: refused, and no package is left.
  Temp_dir dir;
  std::string o = harness::compile(dir, "a.c", c_source, Target::arm, {"-g", "-gsplit-dwarf"});
  Run_result r = vobb({"-o", dir.file("p.vobb"), dwo_of(o)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("section .debug_loclists.dwo has no column in a version 2 unit index"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(harness::file_exists(dir.file("p.vobb")));
}

// The split-DWARF files named by a program our linker made: packed with -e,
// then verified, and a package lacking one unit reported.
TEST(Vobb, ExecutableNamesItsSplitDwarfFiles) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  // DWARF 4 skeletons with compressed sections; DWARF 5 skeletons, whose
  // names are indexed strings and whose ids are in the unit headers.
  for (bool v5 : {false, true}) {
    SCOPED_TRACE(v5 ? "DWARF 5" : "DWARF 4");
    Temp_dir dir;
    std::vector<std::string> flags = {"-g", "-gsplit-dwarf"};
    if (v5)
      flags.insert(flags.end(), {"-gdwarf-5", "-O0"});
    else
      flags.insert(flags.end(), {"-gdwarf-4", "-gz"});
    std::string a = harness::compile(dir, "a.c", c_source, Target::arm, flags);
    std::string m = harness::compile(dir, "m.c",
                                     "struct point { int x, y; };\nint sum(struct point *);\n"
                                     "int main(void) { struct point p = {1, 2}; return sum(&p); }\n",
                                     Target::arm, flags);
    std::string extra = harness::compile(dir, "x.cc", cxx_one(), Target::arm, flags);
    std::string L = harness::arm_libdir();
    Run_result l = harness::run({harness::program("jex.vantor"), "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                 "--compress-debug-sections=zlib", "-o", dir.file("prog"), L + "/crt1.o",
                                 L + "/crti.o", m, a, "-L" + L, "-lc", L + "/crtn.o"});
    ASSERT_EQ(l.status, 0) << l.err;
    // The skeleton units name the files as the compiler was given them, in
    // unit order; operands come after.
    Run_result r = vobb({"-v", "-e", "prog", "x.dwo"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dwo_of(m) + "\n" + dwo_of(a) + "\nx.dwo\n");
    expect_package_holds(dir.file("prog.vobb"), {dwo_of(m), dwo_of(a), dwo_of(extra)}, v5);

    r = vobb({"--verify-only", "-e", "prog"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Found 0 missing .dwo files\n");

    ASSERT_EQ(vobb({"-o", "part.vobb", dwo_of(m)}, dir.path()).status, 0);
    r = vobb({"--verify-only", "-e", "prog", "-o", "part.vobb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        r.out, testing::internal::RE("^missing \\.dwo file: [0-9a-f]{16} " + dwo_of(a) + "\n$")))
        << r.out;
    EXPECT_EQ(r.err, "Found 1 missing .dwo files\n");
  }
}

// ------------------------------------------------------------ bad input

std::string patch32(std::string image, size_t at, uint32_t v, bool big) {
  elf::Byte_order{big}.w32(image.data() + at, v);
  return image;
}

TEST(Vobb, CommandLineAndBadInputs) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir fixtures;
  std::vector<std::string> dwos = make_dwos(fixtures, Target::powerpc, "-gdwarf-4", false);
  ASSERT_EQ(dwos.size(), 3u);
  std::string a = harness::read_file(dwos[0]), two = harness::read_file(dwos[2]);
  std::string pkg = fixtures.file("p.vobb");
  ASSERT_EQ(vobb({"-o", pkg, dwos[0], dwos[2]}).status, 0);
  std::string package = harness::read_file(pkg);
  Mini_elf pe = Mini_elf::load(pkg), ae = Mini_elf::load(dwos[0]);
  uint64_t cu_index = pe.section(".debug_cu_index")->hdr.sh_offset;
  uint64_t tu_index = pe.section(".debug_tu_index")->hdr.sh_offset;
  // An index whose slot count claims more than the section holds.
  std::string short_index = patch32(package, cu_index + 12, 0x10000, true);
  std::string bad_version = patch32(package, tu_index, 5, true);
  // A string-offset table of a length that is no multiple of 4; a file
  // without abbreviations; a unit cut short.
  std::string odd_offsets = a, no_abbrev = a, cut_unit = a;
  for (size_t i = 0; i < ae.sections().size(); ++i) {
    const auto& s = ae.sections()[i];
    uint64_t shdr = ae.header().e_shoff + i * 40;
    if (s.name == ".debug_str_offsets.dwo") odd_offsets = patch32(a, shdr + 20, s.hdr.sh_size - 2, true);
    if (s.name == ".debug_abbrev.dwo") {
      size_t name_at = ae.section(".strtab")->hdr.sh_offset + s.hdr.sh_name;
      no_abbrev[name_at + 7] = 'x';  // .debug_xbbrev.dwo
    }
    if (s.name == ".debug_info.dwo") cut_unit = patch32(a, s.hdr.sh_offset, s.hdr.sh_size * 2, true);
  }
  auto no_package = [](const std::string& dir, const Run_result&) {
    for (const char* f : {"/out.vobb"}) EXPECT_FALSE(harness::file_exists(dir + f));
    Run_result ls = harness::run({"sh", "-c", "ls " + dir});
    EXPECT_EQ(ls.out.find("out.vobb"), std::string::npos) << ls.out;
  };
  std::vector<harness::Program_case> cases = {
      {.name = "no output", .args = {"a.dwo", "b.dwo"}, .status = 1,
       .err = harness::exact("vobb: fatal error: no output file specified\n")},
      {.name = "no inputs", .args = {"-o", "{dir}/out.vobb"}, .status = 1,
       .err = harness::exact("vobb: fatal error: no input files and no executable specified\n")},
      {.name = "bad option", .args = {"--frobnicate"}, .status = 1,
       .err = harness::contains("Usage: vobb [options] [file...]\n")},
      {.name = "help", .args = {"-h", "-o", "x", "nonexistent.dwo"}, .status = 0,
       .out = harness::contains("  --verify-only            Verify output file against exec file\n")},
      {.name = "version", .args = {"-V", "nonexistent.dwo"}, .status = 0,
       .out = harness::contains("Ovek vobb ")},
      {.name = "missing file", .args = {"-o", "{dir}/out.vobb", "{dir}/none.dwo"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/none.dwo: can't open\n"), .extra = no_package},
      {.name = "not ELF", .args = {"-o", "{dir}/out.vobb", "{dir}/a.dwo", "{dir}/x.dwo"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/x.dwo: not an ELF object file\n"),
       .files = {{"a.dwo", a}, {"x.dwo", "hello"}}, .extra = no_package},
      {.name = "duplicate unit", .args = {"-o", "{dir}/out.vobb", "{dir}/a.dwo", "{dir}/a.dwo"},
       .status = 0, .err = harness::contains("/out.vobb: duplicate entry for CU (dwo_id 0x"),
       .files = {{"a.dwo", a}}},
      {.name = "short index", .args = {"-o", "{dir}/out.vobb", "{dir}/p.vobb"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/p.vobb: section .debug_cu_index is corrupt\n"),
       .files = {{"p.vobb", short_index}}, .extra = no_package},
      {.name = "index version", .args = {"-o", "{dir}/out.vobb", "{dir}/p.vobb"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/p.vobb: section .debug_tu_index has unsupported "
                             "version number 5\n"),
       .files = {{"p.vobb", bad_version}}, .extra = no_package},
      {.name = "verify corrupt index", .args = {"--verify-only", "-o", "{dir}/p.vobb", "{dir}/a.dwo"},
       .status = 1, .err = harness::exact("vobb: fatal error: {dir}/p.vobb: section .debug_cu_index is corrupt\n"),
       .files = {{"p.vobb", short_index}, {"a.dwo", a}}},
      {.name = "verify without index", .args = {"--verify-only", "-o", "{dir}/a.dwo", "x"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/a.dwo: no .debug_cu_index section found\n"),
       .files = {{"a.dwo", a}}},
      {.name = "odd string offsets", .args = {"-o", "{dir}/out.vobb", "{dir}/two.dwo", "{dir}/a.dwo"},
       .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/a.dwo: .debug_str_offsets.dwo section size not a "
                             "multiple of 4\n"),
       .files = {{"a.dwo", odd_offsets}, {"two.dwo", two}}, .extra = no_package},
      {.name = "no abbreviations", .args = {"-o", "{dir}/out.vobb", "{dir}/a.dwo"}, .status = 1,
       .err = harness::exact("vobb: fatal error: {dir}/a.dwo: no .debug_abbrev.dwo section found\n"),
       .files = {{"a.dwo", no_abbrev}}, .extra = no_package},
      {.name = "unit cut short", .args = {"-o", "{dir}/out.vobb", "{dir}/a.dwo"}, .status = 0,
       .err = harness::exact("vobb: warning: {dir}/a.dwo: corrupt debug info in .debug_info.dwo\n"),
       .files = {{"a.dwo", cut_unit}}},
      // An error that is not fatal: the package is still written.
      {.name = "file cut short", .args = {"-o", "{dir}/out.vobb", "{dir}/a.dwo"}, .status = 0,
       .err = harness::contains("vobb: error: {dir}/a.dwo: section header table out of range\n"),
       .files = {{"a.dwo", a.substr(0, a.size() / 2)}}},
  };
  harness::check_program_cases("vobb", cases);
}

}  // namespace
