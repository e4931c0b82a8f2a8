// --strip-debug-non-line: the output keeps one compile-unit entry per unit
// and the abbreviations they use, the line tables and their strings stay
// as they were, and sections the reducer cannot read are written whole.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dwarf/reader.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

const char main_source[] =
    "#include <stdio.h>\nint helper(int);\nstruct P { int x, y; };\n"
    "int main(void) { struct P p = {1, 2}; printf(\"%d\\n\", helper(p.x + p.y)); return 0; }\n";
const char helper_source[] =
    "enum E { A, B };\nstatic int twice(int x) { return 2 * x; }\n"
    "int helper(int x) { enum E e = B; return twice(x) + e; }\n";
// Compiled with macros and a section per function: its unit names ranges,
// location lists and macros, which the reduced output does not keep.
const char lists_source[] =
    "#define LISTS 1\n__attribute__((noinline)) int lists_ext(int v) { return v + LISTS; }\n"
    "int lists_work(int a, int b) { int x = lists_ext(a); int y = lists_ext(x + b);\n"
    "  return lists_ext(x * y) + a; }\n";

struct Unit {
  unsigned version = 0;
  uint64_t stmt_list = ~uint64_t{0};
  bool has_children = false;
  bool ends_at_unit_end = false;
  uint32_t tag = 0;
  // The first entry's attributes that name a place in another section,
  // with that section.
  std::vector<std::pair<uint32_t, std::string>> pointers;
};

// The section an attribute of a unit's first entry points into, or null.
const char* section_pointed_at(const dwarf::Attr_spec& s, unsigned version) {
  switch (s.name) {
    case dwarf::DW_AT_stmt_list: return ".debug_line";
    case dwarf::DW_AT_str_offsets_base: return ".debug_str_offsets";
    case dwarf::DW_AT_addr_base: return ".debug_addr";
    case dwarf::DW_AT_loclists_base: return ".debug_loclists";
    case dwarf::DW_AT_rnglists_base: return ".debug_rnglists";
    case dwarf::DW_AT_macros: return ".debug_macro";
    case dwarf::DW_AT_macro_info: return ".debug_macinfo";
    case dwarf::DW_AT_ranges: return version >= 5 ? ".debug_rnglists" : ".debug_ranges";
    default: return nullptr;
  }
}

// Every unit of .debug_info read with the abbreviations of .debug_abbrev:
// its first entry's tag, DW_AT_stmt_list and whether that entry is all
// the unit holds.
std::vector<Unit> read_units(const harness::Mini_elf& e) {
  std::vector<Unit> units;
  const harness::Elf_section* info = e.section(".debug_info");
  const harness::Elf_section* abbrev = e.section(".debug_abbrev");
  if (info == nullptr || abbrev == nullptr) return units;
  elf::Byte_order order{false};
  auto bytes = [](const harness::Elf_section* s) {
    return reinterpret_cast<const unsigned char*>(s->data.data());
  };
  dwarf::Section abbrevs{bytes(abbrev), abbrev->data.size()};
  dwarf::Reader r(bytes(info), info->data.size(), order);
  while (!r.at_end()) {
    dwarf::Unit_header h;
    if (dwarf::read_unit_header(r, &h) != dwarf::Header_status::ok) break;
    dwarf::Abbrev_table table;
    if (!table.read(abbrevs, h.abbrev_offset, order)) break;
    dwarf::Reader u(bytes(info) + h.die_offset, bytes(info) + h.end, order);
    const dwarf::Abbrev* a = table.find(u.uleb());
    Unit unit;
    unit.version = h.version;
    if (a != nullptr) {
      unit.tag = a->tag;
      unit.has_children = a->children;
      dwarf::Form_context c{h.version, h.offset_size, h.address_size};
      bool ok = true;
      for (const dwarf::Attr_spec& s : a->attrs) {
        dwarf::Form_value v;
        ok = ok && dwarf::read_form(u, s.form, c, s.implicit_const, &v);
        if (s.name == dwarf::DW_AT_stmt_list) unit.stmt_list = v.u;
        if (const char* section = section_pointed_at(s, h.version))
          unit.pointers.emplace_back(s.name, section);
      }
      // Padding after the entry is a run of null entries.
      while (ok && !u.at_end() && *u.pos() == 0) u.skip(1);
      unit.ends_at_unit_end = ok && u.at_end();
    }
    units.push_back(unit);
    if (!r.seek(h.end)) break;
  }
  return units;
}

std::vector<std::string> debug_sections(const harness::Mini_elf& e) {
  std::vector<std::string> names;
  for (const harness::Elf_section& s : e.sections())
    if (s.name.rfind(".debug", 0) == 0) names.push_back(s.name);
  return names;
}

TEST(ReducedDebug, OneEntryPerUnitAndTheLinesStay) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  for (const char* version : {"-gdwarf-2", "-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string a = harness::compile(dir, "main.c", main_source, harness::Target::arm, {"-g", version});
    std::string b = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, {"-g", version});
    std::string c = harness::compile(dir, "lists.c", lists_source, harness::Target::arm,
                                     {"-g3", version, "-ffunction-sections"});
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    harness::Run_result full = harness::run(harness::arm_dynamic_link(dir.file("full"), {a, b, c}));
    ASSERT_EQ(full.status, 0) << full.err;
    harness::Run_result reduced = harness::run(
        harness::arm_dynamic_link(dir.file("reduced"), {a, b, c}, {"--strip-debug-non-line"}));
    ASSERT_EQ(reduced.status, 0) << reduced.err;
    EXPECT_EQ(reduced.err, "");
    harness::Mini_elf f = harness::Mini_elf::load(dir.file("full"));
    harness::Mini_elf r = harness::Mini_elf::load(dir.file("reduced"));
    ASSERT_EQ(f.error(), "");
    ASSERT_EQ(r.error(), "");
    std::vector<Unit> fu = read_units(f), ru = read_units(r);
    // The C library's start files bring units of their own.
    ASSERT_GE(ru.size(), 2u);
    ASSERT_EQ(ru.size(), fu.size());
    for (size_t i = 0; i < ru.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ru[i].tag, dwarf::DW_TAG_compile_unit);
      EXPECT_FALSE(ru[i].has_children);
      EXPECT_TRUE(ru[i].ends_at_unit_end);
      EXPECT_EQ(ru[i].version, fu[i].version);
      EXPECT_EQ(ru[i].stmt_list, fu[i].stmt_list);
      EXPECT_TRUE(fu[i].has_children || !fu[i].ends_at_unit_end);
      // What the entry still points at is in the output.
      for (const auto& [attribute, section] : ru[i].pointers)
        EXPECT_NE(r.section(section), nullptr) << "attribute " << attribute << " into " << section;
    }
    // The lists' unit did point into the sections the reduction drops.
    size_t dropped_pointers = 0;
    for (const Unit& u : fu)
      for (const auto& [attribute, section] : u.pointers)
        if (r.section(section) == nullptr) ++dropped_pointers;
    EXPECT_GT(dropped_pointers, 0u);
    EXPECT_LT(r.section(".debug_info")->data.size(), f.section(".debug_info")->data.size());
    // The line tables, and the strings they and the entries use, are the
    // same bytes; what only the entries' children used is gone.
    for (const char* kept : {".debug_line", ".debug_str", ".debug_line_str", ".debug_str_offsets"}) {
      const harness::Elf_section* fs = f.section(kept);
      const harness::Elf_section* rs = r.section(kept);
      ASSERT_EQ(fs == nullptr, rs == nullptr) << kept;
      if (fs != nullptr) EXPECT_EQ(fs->data, rs->data) << kept;
    }
    for (const std::string& name : debug_sections(r))
      EXPECT_TRUE(name == ".debug_info" || name == ".debug_abbrev" || name == ".debug_line" ||
                  name == ".debug_str" || name == ".debug_line_str" || name == ".debug_str_offsets" ||
                  name == ".debug_addr" || name == ".debug_rnglists")
          << name;
    EXPECT_EQ(harness::run_arm({dir.file("reduced")}).out, "7\n");
  }
}

// An abbreviation the reducer cannot walk (an indirect form), a unit whose
// first entry is no compile unit, or a table that ends inside an
// abbreviation: a warning, and both sections as they were.
TEST(ReducedDebug, UnreadableInputIsWrittenWhole) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "helper.c", helper_source, harness::Target::arm, {"-g", "-gdwarf-4"});
  ASSERT_FALSE(obj.empty());
  harness::Mini_elf e = harness::Mini_elf::load(obj);
  ASSERT_EQ(e.error(), "");
  size_t abbrev_index = 0;
  for (size_t i = 0; i < e.sections().size(); ++i)
    if (e.sections()[i].name == ".debug_abbrev") abbrev_index = i;
  ASSERT_NE(abbrev_index, 0u);
  // The first abbreviation is the unit's: code 1, tag 0x11, children,
  // then its first attribute and form.
  ASSERT_EQ(e.sections()[abbrev_index].data.substr(0, 2), std::string("\x01\x11", 2));
  struct Row {
    const char* what;
    void (*apply)(std::string* image, const harness::Mini_elf& e, size_t index);
    const char* section;
    const char* warning;
  };
  const Row rows[] = {
      {"indirect form",
       [](std::string* im, const harness::Mini_elf& el, size_t index) {
         (*im)[el.sections()[index].hdr.sh_offset + 4] = 0x16;
       },
       ".debug_info", "jex.vantor: warning: Invalid DIE in debug info; failed to reduce debug info\n"},
      {"first entry a subprogram",
       [](std::string* im, const harness::Mini_elf& el, size_t index) {
         (*im)[el.sections()[index].hdr.sh_offset + 1] = 0x2e;
       },
       ".debug_info", "jex.vantor: warning: Invalid DIE in debug info; failed to reduce debug info\n"},
      {"table cut inside an abbreviation",
       [](std::string* im, const harness::Mini_elf& el, size_t index) {
         uint64_t at = el.header().e_shoff + index * 40 + 20;  // sh_size
         elf::Little::w32(&(*im)[at], 6);
       },
       ".debug_abbrev",
       "jex.vantor: warning: Debug abbreviations extend beyond .debug_abbrev section; failed to "
       "reduce debug abbreviations\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string image = e.image();
    row.apply(&image, e, abbrev_index);
    std::string bad = dir.file("bad.o");
    harness::write_file(bad, image);
    std::string main_obj = harness::compile(dir, "main.c", main_source, harness::Target::arm);
    harness::Run_result full = harness::run(harness::arm_dynamic_link(dir.file("full"), {main_obj, bad}));
    harness::Run_result r =
        harness::run(harness::arm_dynamic_link(dir.file("out"), {main_obj, bad}, {"--strip-debug-non-line"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(row.warning), std::string::npos) << r.err;
    harness::Mini_elf f = harness::Mini_elf::load(dir.file("full"));
    harness::Mini_elf o = harness::Mini_elf::load(dir.file("out"));
    ASSERT_NE(o.section(row.section), nullptr);
    ASSERT_NE(f.section(row.section), nullptr);
    EXPECT_EQ(o.section(row.section)->data, f.section(row.section)->data);
    // The pair stays consistent: info is not reduced against a whole table.
    EXPECT_EQ(o.section(".debug_info")->data, f.section(".debug_info")->data);
    EXPECT_EQ(o.section(".debug_abbrev")->data, f.section(".debug_abbrev")->data);
    EXPECT_EQ(harness::run_arm({dir.file("out")}).out, "7\n");
  }
}

// Which debug sections each stripping option keeps.
TEST(ReducedDebug, StrippingOptionsChooseSections) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "helper.c", helper_source, harness::Target::arm,
                                     {"-g", "-gdwarf-4", "-O0", "-gpubnames"});
  std::string main_obj = harness::compile(dir, "main.c", main_source, harness::Target::arm, {"-g", "-gdwarf-4"});
  ASSERT_FALSE(obj.empty() || main_obj.empty());
  struct Row {
    std::vector<std::string> flags;
    std::vector<std::string> present, absent;
  };
  const Row rows[] = {
      {{}, {".debug_info", ".debug_line", ".debug_str", ".debug_pubnames"}, {}},
      {{"--strip-debug-drelm"}, {".debug_info", ".debug_line", ".debug_str"}, {".debug_pubnames"}},
      {{"--strip-debug-non-line"}, {".debug_info", ".debug_line", ".debug_str"}, {".debug_pubnames"}},
      {{"--strip-debug"}, {}, {".debug_info", ".debug_line", ".debug_str"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags.empty() ? "none" : row.flags[0]);
    harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("out"), {main_obj, obj}, row.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("out"));
    for (const std::string& s : row.present) EXPECT_NE(e.section(s), nullptr) << s;
    for (const std::string& s : row.absent) EXPECT_EQ(e.section(s), nullptr) << s;
  }
  // The debugger index takes the place of the public names.
  harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("out"), {main_obj, obj}, {"--drelm-index"}));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf e = harness::Mini_elf::load(dir.file("out"));
  EXPECT_EQ(e.section(".debug_pubnames"), nullptr);
  EXPECT_NE(e.section(".drelm_index"), nullptr);
  EXPECT_NE(e.section(".debug_info"), nullptr);
}

}  // namespace
