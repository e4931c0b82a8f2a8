// Incremental links of x86-64 programs against the real C library: the
// incremental information read back by the tests' own ELF reader, and the
// checks of a base before an update.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "update_flow.h"

namespace {

using E = elf::Endian<false>;
const std::string lib = "/usr/x86_64-linux-gnu/lib";

bool can_run() {
#if defined(__x86_64__)
  return harness::have_clang() && access((lib + "/crt1.o").c_str(), R_OK) == 0;
#else
  return false;
#endif
}

uint32_t word(const harness::Elf_section& s, uint64_t at) {
  return E::r32(reinterpret_cast<const unsigned char*>(s.data.data()) + at);
}

std::string string_at(const harness::Elf_section& strtab, uint32_t off) {
  if (off >= strtab.data.size()) return "<bad>";
  return std::string(strtab.data.c_str() + off);
}

struct Program {
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  std::vector<std::string> link(const std::vector<std::string>& mode,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"jex.vantor", "-z", "norelro", "--dynamic-linker",
                                     "/usr/x86_64-linux-gnu/lib64/ld-linux-x86-64.so.2", "-o",
                                     dir.file("prog")};
    args.insert(args.end(), mode.begin(), mode.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {lib + "/crt1.o", lib + "/crti.o"});
    args.insert(args.end(), objects.begin(), objects.end());
    args.insert(args.end(), {"-L" + lib, "-lc", lib + "/crtn.o"});
    return args;
  }
  std::string run() {
    harness::Run_options opts;
    opts.timeout = 20;
    opts.env["LD_LIBRARY_PATH"] = lib;
    harness::Run_result r = harness::run({dir.file("prog")}, opts);
    return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.err;
  }
};

const char main_c[] =
    "#include <stdio.h>\n"
    "int twice(int); extern int counter; int *where(void);\n"
    "int main(void) { int v = twice(20); printf(\"%d %d %d\\n\", v, counter, *where()); return 0; }\n";
const char twice_c[] =
    "int counter = 1;\n"
    "int twice(int x) { counter++; return 2 * x; }\n"
    "int *where(void) { return &counter; }\n";

std::string compile(Program& p, const char* name, const std::string& text,
                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> flags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                    "-fno-pic"};
  flags.insert(flags.end(), extra.begin(), extra.end());
  return harness::compile(p.dir, name, text, harness::Target::x86_64, flags);
}

// The sections read back: their headers, the entries and blocks in order,
// the relocation records of a call between objects, the symbol chains and
// the GOT and PLT owners; on x86-64 and on ARM (32-bit records).
TEST(X86_64Incremental, FullLinkWritesTheIncrementalSections) {
  struct Target_row {
    const char* name;
    bool available;
    harness::Target target;
    std::vector<std::string> cflags;
    unsigned call_type;
  } targets[] = {
      {"x86-64", can_run(), harness::Target::x86_64,
       {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2", "-fno-pic"}, elf::R_X86_64_PLT32},
      {"arm", harness::have_clang() && harness::have_arm_sysroot() && harness::have_qemu_arm(),
       harness::Target::arm, {"-O2"}, 28 /* R_ARM_CALL */},
  };
  for (const Target_row& t : targets) {
  SCOPED_TRACE(t.name);
  if (!t.available) continue;
  const bool is64 = t.target == harness::Target::x86_64;
  const unsigned A = is64 ? 8 : 4;
  Program p;
  p.objects = {harness::compile(p.dir, "main.c", main_c, t.target, t.cflags),
               harness::compile(p.dir, "twice.c", twice_c, t.target, t.cflags)};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  std::vector<std::string> mode = {"--incremental-full", "-Map", p.dir.file("map")};
  harness::Run_result r;
  std::string out;
  if (is64) {
    r = harness::run(p.link(mode));
    ASSERT_EQ(r.status, 0) << r.err;
    out = p.run();
  } else {
    mode.insert(mode.begin(), {"-z", "norelro"});
    r = harness::run(harness::arm_dynamic_link(p.dir.file("prog"), p.objects, mode));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = harness::run_arm({p.dir.file("prog")});
    out = run.out;
  }
  EXPECT_EQ(out, "40 2 2\n");

  harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  const auto& secs = elf.sections();
  auto index_of = [&](const char* name) {
    for (size_t i = 0; i < secs.size(); ++i)
      if (secs[i].name == name) return i;
    return size_t{0};
  };
  struct Want {
    const char* name;
    uint32_t type;
    const char* link;
    uint64_t entsize;
    uint64_t align;
  } wants[] = {
      {".zov_incremental_inputs", 0x6fff4700, ".zov_incremental_strtab", 0, A},
      {".zov_incremental_symtab", 0x6fff4701, ".zov_incremental_inputs", 4, 4},
      {".zov_incremental_relocs", 0x6fff4702, ".zov_incremental_inputs", 8 + 2 * A, A},
      {".zov_incremental_got_plt", 0x6fff4703, ".zov_incremental_inputs", 0, 4},
      {".zov_incremental_strtab", elf::SHT_STRTAB, nullptr, 0, 1},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    size_t i = index_of(w.name);
    ASSERT_NE(i, 0u);
    EXPECT_EQ(secs[i].hdr.sh_type, w.type);
    EXPECT_EQ(secs[i].hdr.sh_flags, 0u);
    EXPECT_EQ(secs[i].hdr.sh_addr, 0u);
    EXPECT_EQ(secs[i].hdr.sh_link, w.link != nullptr ? index_of(w.link) : 0u);
    EXPECT_EQ(secs[i].hdr.sh_entsize, w.entsize);
    EXPECT_EQ(secs[i].hdr.sh_addralign, w.align);
  }
  const harness::Elf_section& inputs = secs[index_of(".zov_incremental_inputs")];
  const harness::Elf_section& strtab = secs[index_of(".zov_incremental_strtab")];
  const harness::Elf_section& symtab = secs[index_of(".zov_incremental_symtab")];
  const harness::Elf_section& relocs = secs[index_of(".zov_incremental_relocs")];
  const harness::Elf_section& got_plt = secs[index_of(".zov_incremental_got_plt")];
  ASSERT_GE(strtab.data.size(), 1u);
  EXPECT_EQ(strtab.data[0], '\0');

  // The header: version, entries, the command line without the
  // incremental option.
  EXPECT_EQ(word(inputs, 0), 2u);
  uint32_t n = word(inputs, 4);
  std::string line = string_at(strtab, word(inputs, 8));
  EXPECT_EQ(line.rfind("vantor '", 0), 0u) << line;
  EXPECT_EQ(line.find("incremental"), std::string::npos) << line;
  EXPECT_NE(line.find("'-Map'"), std::string::npos) << line;

  // The entries in input order, each block 8-aligned after them; the
  // objects' blocks hold their symbols with the relocations against them.
  const harness::Elf_section* out_text = elf.section(".text");
  ASSERT_NE(out_text, nullptr);
  std::vector<std::string> names;
  uint64_t expected_info = 16 + 24 * uint64_t{n};
  bool found_twice_call = false;
  unsigned scripts = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t e = 16 + 24 * uint64_t{i};
    std::string name = string_at(strtab, word(inputs, e));
    names.push_back(name);
    uint32_t info = word(inputs, e + 4);
    EXPECT_EQ(info, expected_info) << name;
    EXPECT_EQ(info % 8, 0u) << name;
    unsigned type = word(inputs, e + 20) & 0xff;
    struct stat st;
    if (stat(name.c_str(), &st) == 0) {
      EXPECT_EQ(word(inputs, e + 8), static_cast<uint32_t>(st.st_mtim.tv_sec)) << name;
      EXPECT_EQ(word(inputs, e + 16), static_cast<uint32_t>(st.st_mtim.tv_nsec)) << name;
    }
    uint64_t block = 0;
    if (type == 1 || type == 2) {
      uint32_t s = word(inputs, info), g = word(inputs, info + 4), c = word(inputs, info + 24);
      block = 32 + (8 + 2 * A) * uint64_t{s} + 20 * uint64_t{g} + 4 * uint64_t{c};
      for (uint32_t k = 0; k < g; ++k) {
        uint64_t rec = info + 32 + (8 + 2 * A) * uint64_t{s} + 20 * k;
        uint32_t count = word(inputs, rec + 12), first = word(inputs, rec + 16);
        if (count == 0) continue;
        ASSERT_LE(first + (8 + 2 * A) * uint64_t{count}, relocs.data.size());
        uint32_t sym_index = word(inputs, rec);
        const auto& syms = elf.symbols();
        ASSERT_LT(sym_index, syms.size());
        std::string sym_name = syms[sym_index].name;
        for (uint32_t r = 0; r < count; ++r) {
          uint64_t at = first + (8 + 2 * A) * uint64_t{r};
          unsigned rtype = word(relocs, at);
          unsigned shndx = word(relocs, at + 4);
          if (name.find("main.o") != std::string::npos && sym_name == "twice" &&
              rtype == t.call_type && secs[shndx].name == ".text")
            found_twice_call = true;
        }
      }
    } else if (type == 3) {
      block = 8 + 4 * (uint64_t{word(inputs, info)} + word(inputs, info + 4));
    } else if (type == 4) {
      block = 8 + 4 * uint64_t{word(inputs, info + 4)};
      EXPECT_NE(string_at(strtab, word(inputs, info)), "") << name;
      // Only symbols of the output symbol table, by their index (a library
      // with thousands of symbols once listed each, with index all ones).
      for (uint32_t k = 0; k < word(inputs, info + 4); ++k)
        EXPECT_LT(word(inputs, info + 8 + 4 * k) & 0x3fffffffu, elf.symbols().size()) << name;
    } else if (type == 5) {
      block = 4 + 4 * uint64_t{word(inputs, info)};
      ++scripts;
    } else {
      ADD_FAILURE() << "type " << type << " of " << name;
    }
    expected_info = info + block;
    if (expected_info % 8 == 4) expected_info += 4;
  }
  EXPECT_EQ(expected_info, inputs.data.size());
  EXPECT_TRUE(found_twice_call);
  EXPECT_EQ(scripts, 1u);  // the C library's libc.so
  ASSERT_GE(names.size(), 5u);
  EXPECT_NE(names[0].find("crt1.o"), std::string::npos);
  EXPECT_NE(names[2].find("main.o"), std::string::npos);
  EXPECT_NE(names[3].find("twice.o"), std::string::npos);

  // One chain word per global of .symtab; every non-zero word is the
  // offset of a symbol record in an object block.
  const harness::Elf_section* sym = elf.section(".symtab");
  ASSERT_NE(sym, nullptr);
  uint64_t globals = sym->data.size() / (is64 ? 24 : 16) - sym->hdr.sh_info;
  EXPECT_EQ(symtab.data.size(), 4 * globals);
  for (uint64_t i = 0; i < globals; ++i) {
    uint32_t w = word(symtab, 4 * i);
    if (w == 0) continue;
    EXPECT_LT(w + 20u, inputs.data.size() + 1);
    EXPECT_EQ(word(inputs, w), sym->hdr.sh_info + i);
  }

  // GOT and PLT owners: the counts of the target's sections.
  uint32_t ng = word(got_plt, 0), np = word(got_plt, 4);
  EXPECT_EQ(got_plt.data.size(), 8 + (ng + 3) / 4 * 4 + 8 * ng + 4 * np);
  const harness::Elf_section* out_got_plt = elf.section(".got.plt");
  if (is64) {
    ASSERT_NE(out_got_plt, nullptr);
    EXPECT_EQ(np, (out_got_plt->data.size() - 24) / 8);
  }
  EXPECT_GT(np, 0u);

  // The map names the data of the first four.
  std::string map = harness::read_file(p.dir.file("map"));
  for (const char* name : {"** incremental_inputs", "** incremental_symtab",
                           "** incremental_relocs", "** incremental_got_plt"})
    EXPECT_NE(map.find(name), std::string::npos) << name;
  }
}

// The COMDAT groups each object's block records: those of its groups the
// link kept, in the object's order, their signatures read from the
// compiler's objects; a group an earlier object already gave is not
// recorded again. An update keeps the records of the unchanged objects
// and of the one it reads again with the same groups; one whose own
// groups changed is linked in full.
TEST(X86_64Incremental, KeptComdatGroupsAreRecorded) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const char main_cc[] =
      "extern \"C\" int printf(const char *, ...);\nint use_a(int); int use_b(int);\n"
      "int main() { printf(\"%d %d\\n\", use_a(5), use_b(5)); return 0; }\n";
  const char a_cc[] =
      "inline __attribute__((noinline)) int twice(int x) { return 2 * x; }\n"
      "inline __attribute__((noinline)) int next(int x) { return x + 1; }\n"
      "int use_a(int x) { return twice(x) + next(x); }\n";
  auto b_cc = [](int n, int k) {
    return "inline __attribute__((noinline)) int twice(int x) { return 2 * x; }\n"
           "template <int n> __attribute__((noinline)) int times(int x) { return n * x; }\n"
           "int use_b(int x) { return times<" + std::to_string(n) + ">(twice(x)) + " +
           std::to_string(k) + "; }\n";
  };
  // No unwind tables: with them the update of b runs out of patch space
  // in .eh_frame.
  auto compile_cc = [&](const char* name, const std::string& text) {
    return compile(p, name, text, {"-fno-exceptions", "-fno-asynchronous-unwind-tables"});
  };
  p.objects = {compile_cc("main.cc", main_cc), compile_cc("a.cc", a_cc),
               compile_cc("b.cc", b_cc(3, 0))};
  for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
  // The signatures of each object's COMDAT groups, in its order.
  auto groups_of = [](const std::string& path) {
    harness::Mini_elf o = harness::Mini_elf::load(path);
    EXPECT_EQ(o.error(), "") << path;
    const auto syms = o.symbols();
    std::vector<std::string> groups;
    for (const harness::Elf_section& s : o.sections())
      if (s.hdr.sh_type == elf::SHT_GROUP && s.data.size() >= 4 && (word(s, 0) & 1) != 0 &&
          s.hdr.sh_info < syms.size())
        groups.push_back(syms[s.hdr.sh_info].name);
    return groups;
  };
  // By object file name, the signatures its block records.
  auto recorded = [&] {
    std::map<std::string, std::vector<std::string>> by_object;
    harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
    EXPECT_EQ(elf.error(), "");
    const harness::Elf_section* inputs = elf.section(".zov_incremental_inputs");
    const harness::Elf_section* strtab = elf.section(".zov_incremental_strtab");
    if (inputs == nullptr || strtab == nullptr) {
      ADD_FAILURE() << "no incremental sections";
      return by_object;
    }
    for (uint32_t i = 0; i < word(*inputs, 4); ++i) {
      const uint64_t e = 16 + 24 * uint64_t{i};
      const unsigned type = word(*inputs, e + 20) & 0xff;
      if (type != 1 && type != 2) continue;
      const uint32_t info = word(*inputs, e + 4);
      const uint32_t s = word(*inputs, info), g = word(*inputs, info + 4),
                     c = word(*inputs, info + 24);
      const uint64_t at = info + 32 + 24 * uint64_t{s} + 20 * uint64_t{g};
      if (at + 4 * uint64_t{c} > inputs->data.size()) {
        ADD_FAILURE() << "groups past the section";
        continue;
      }
      auto& groups = by_object[string_at(*strtab, word(*inputs, e))];
      for (uint32_t k = 0; k < c; ++k)
        groups.push_back(string_at(*strtab, word(*inputs, at + 4 * k)));
    }
    return by_object;
  };
  auto expected = [&] {
    std::map<std::string, std::vector<std::string>> by_object;
    std::set<std::string> kept;
    for (const std::string& o : p.objects) {
      auto& groups = by_object[o];
      for (const std::string& g : groups_of(o))
        if (kept.insert(g).second) groups.push_back(g);
    }
    return by_object;
  };
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "16 30\n");
  const auto want = expected();
  ASSERT_EQ(want.at(p.objects[1]).size(), 2u);  // twice, next
  ASSERT_EQ(want.at(p.objects[2]).size(), 1u);  // times<3>: twice is a's
  auto got = recorded();
  for (const auto& [object, groups] : want) EXPECT_EQ(got[object], groups) << object;

  // The same groups, the object updated in place; then a group of its own
  // that the base did not record for it (times<4>), which needs a full
  // link: --incremental-update stops, the output as it was, in place and
  // through the link's phases.
  struct Row {
    int n, k;
    bool through_phases;
    int status;
    std::string out;
  } rows[] = {{3, 10, false, 0, "16 40\n"}, {4, 10, false, 2, "16 40\n"},
              {4, 10, true, 2, "16 40\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.n) + (row.through_phases ? " by the test linker" : ""));
    sleep(1);
    p.objects[2] = compile_cc("b.cc", b_cc(row.n, row.k));
    harness::Run_result update = run_update(p.link({"--incremental-update"}), row.through_phases);
    EXPECT_EQ(update.status, row.status) << update.err;
    if (row.status != 0)
      EXPECT_NE(update.err.find("b.o: COMDAT groups changed; relink with --incremental-full"),
                std::string::npos)
          << update.err;
    EXPECT_EQ(p.run(), row.out);
    got = recorded();
    for (const auto& [object, groups] : want) EXPECT_EQ(got[object], groups) << object;
  }
  harness::Run_result relink = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(relink.status, 0) << relink.err;
  EXPECT_EQ(p.run(), "16 50\n");
}

// Every base an update cannot use: --incremental relinks in full with the
// reason, --incremental-update stops with exit status 2 and no change.
// The objects an update makes for unchanged inputs, from the base's
// records alone: each global an object defines comes back in the output
// section of its input section at its value in the compiler's object, and
// a section without relocations reads back as the compiler wrote it, the
// relocations against globals are those of the compiler's object at the
// places the base gave them; the C library comes back with its soname
// and its definitions.
TEST(X86_64Incremental, UnchangedInputsReadBackFromTheBase) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const char data_c[] =
      "int table[5] = {5, 6, 7, 8, 9};\n"
      "static const char greeting[] = \"hello\";\n"
      "long big_one = 0x1122334455667788L;\n"
      "int zeros[40];\n"
      "const char *pick(int i) { return greeting + i; }\n"
      "int sum(void) { int s = 0; for (int i = 0; i < 5; i++) s += table[i]; return s; }\n";
  const char use_c[] =
      "#include <stdio.h>\n"
      "extern int table[5]; extern long big_one; extern int zeros[40];\n"
      "const char *pick(int); int sum(void);\n"
      "int main(void) { zeros[3] = 1; printf(\"%s %d %ld\\n\", pick(1), sum(), big_one);"
      " return zeros[3] - 1; }\n";
  const std::string data_o = harness::compile(
      p.dir, "data.c", data_c, harness::Target::x86_64,
      {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2", "-fno-pic", "-ffunction-sections",
       "-fdata-sections"});
  p.objects = {compile(p, "use.c", use_c), data_o};
  ASSERT_FALSE(p.objects[0].empty() || data_o.empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(p.run(), "ello 35 1234605616436508552\n");

  std::vector<std::string> args = p.link({"--incremental-full"});
  args[0] = VANTOR_INPUT_DUMP;
  args[std::find(args.begin(), args.end(), "-o") - args.begin() + 1] = p.dir.file("unused");
  args.push_back("--debug=incremental");
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "base";
  opts.env["VANTOR_BASE"] = p.dir.file("prog");
  harness::Run_result dump = harness::run(args, opts);
  ASSERT_EQ(dump.status, 0) << dump.err;

  // The dump's lines of one input, after its heading line.
  auto block_of = [&](const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(dump.out);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != ' ') inside = line == heading;
      else if (inside) lines.push_back(line.substr(2));
    }
    return lines;
  };
  const std::vector<std::string> data_lines = block_of("unchanged " + data_o);
  ASSERT_FALSE(data_lines.empty()) << dump.out;
  std::set<std::string> got(data_lines.begin(), data_lines.end());

  // The compiler's object: every defined global, and the bytes of the data
  // sections that carry no relocation.
  harness::Mini_elf object = harness::Mini_elf::load(data_o);
  ASSERT_TRUE(object.error().empty()) << object.error();
  size_t globals = 0;
  for (const harness::Elf_symbol& sym : object.symbols()) {
    if (sym.bind() != elf::STB_GLOBAL || sym.sym.st_shndx == elf::SHN_UNDEF ||
        sym.sym.st_shndx >= object.sections().size())
      continue;
    std::string section = object.sections()[sym.sym.st_shndx].name;
    section = section.substr(0, section.find('.', 1));  // .text.sum goes to .text
    const std::string line =
        "defines " + sym.name + " in " + section + " at " + std::to_string(sym.sym.st_value);
    EXPECT_TRUE(got.count(line)) << line << "\n" << dump.out;
    ++globals;
  }
  EXPECT_EQ(globals, 5u);  // table, big_one, zeros, pick and sum
  size_t compared = 0;
  for (const char* name : {".data.table", ".data.big_one", ".rodata.greeting"}) {
    const harness::Elf_section* s = object.section(name);
    if (s == nullptr) continue;  // the compiler may merge the string elsewhere
    ASSERT_TRUE(object.relocs_for(name).empty()) << name;
    std::string hex;
    char buffer[3];
    for (unsigned char c : s->data) {
      snprintf(buffer, sizeof buffer, "%02x", c);
      hex += buffer;
    }
    const std::string output = std::string(name).substr(0, std::string(name).find('.', 1));
    bool found = false;
    for (const std::string& line : data_lines)
      found = found || (line.rfind("section ", 0) == 0 &&
                        line.find(" " + output + " " + hex) != std::string::npos &&
                        line.size() == line.find(" " + output + " " + hex) + output.size() + 2 +
                                           hex.size());
    EXPECT_TRUE(found) << name << " " << hex << "\n" << dump.out;
    ++compared;
  }
  EXPECT_GE(compared, 2u);

  // The relocations against globals, as the compiler wrote them, at the
  // places the base gave their functions.
  harness::Mini_elf linked = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_TRUE(linked.error().empty()) << linked.error();
  const harness::Elf_section* text = linked.section(".text");
  ASSERT_NE(text, nullptr);
  size_t expected = 0;
  for (const char* function : {"pick", "sum"}) {
    std::optional<harness::Elf_symbol> at = linked.symbol(function);
    ASSERT_TRUE(at.has_value()) << function;
    for (const harness::Elf_reloc& r : object.relocs_for(std::string(".text.") + function)) {
      std::optional<harness::Elf_symbol> target = object.symbol(r.symbol);
      if (!target.has_value() || target->bind() != elf::STB_GLOBAL) continue;
      const std::string line = "reloc " + std::to_string(r.rel.r_type) + " against " + r.symbol +
                               " in .text at " +
                               std::to_string(at->sym.st_value - text->hdr.sh_addr + r.rel.r_offset) +
                               " addend " + std::to_string(r.rel.r_addend);
      EXPECT_TRUE(got.count(line)) << line << "\n" << dump.out;
      ++expected;
    }
  }
  EXPECT_GE(expected, 1u);  // sum reads table
  // The object's own named locals, among those read back.
  size_t locals = 0;
  for (const harness::Elf_symbol& sym : object.symbols()) {
    if (sym.bind() != elf::STB_LOCAL || sym.name.empty() ||
        (sym.type() != elf::STT_OBJECT && sym.type() != elf::STT_FUNC))
      continue;
    ++locals;
    EXPECT_TRUE(std::regex_search(dump.err, std::regex("Local symbol [0-9]+: " + sym.name + "\n")))
        << sym.name << "\n" << dump.err;
  }
  EXPECT_GE(locals, 1u);  // greeting
  EXPECT_EQ(static_cast<size_t>(std::count_if(data_lines.begin(), data_lines.end(),
                                              [](const std::string& line) {
                                                return line.rfind("reloc ", 0) == 0;
                                              })),
            expected);

  // The C library by its soname; what the program takes from it.
  std::set<std::string> libc_lines;
  {
    std::istringstream in(dump.out);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != ' ')
        inside = line.rfind("library ", 0) == 0 && line.find(" soname=libc.so.6") != std::string::npos;
      else if (inside)
        libc_lines.insert(line.substr(2));
    }
  }
  EXPECT_TRUE(libc_lines.count("defines printf")) << dump.out;
  EXPECT_TRUE(libc_lines.count("defines __libc_start_main")) << dump.out;
  EXPECT_FALSE(libc_lines.count("defines sum")) << dump.out;
}

TEST(X86_64Incremental, UnusableBaseFallsBackOrStops) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  p.objects = {compile(p, "main.c", main_c), compile(p, "twice.c", twice_c)};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  const std::string prefix = "the link might take longer: cannot perform incremental link: ";
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string good = harness::read_file(p.dir.file("prog"));

  struct Row {
    const char* name;
    std::string base;                  // the output file before the link
    std::vector<std::string> extra;    // options added to the command line
    std::string reason;                // empty: no reason printed
  };
  std::string no_info;
  {
    harness::Run_result plain = harness::run(p.link({}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    no_info = harness::read_file(p.dir.file("prog"));
  }
  std::string bad_version = good;
  {
    harness::Mini_elf elf(good);
    const harness::Elf_section* s = elf.section(".zov_incremental_inputs");
    ASSERT_NE(s, nullptr);
    bad_version[s->hdr.sh_offset] = 3;
  }
  // Counts and offsets that point past the inputs section.
  std::string many_inputs = good, far_info = good;
  {
    harness::Mini_elf elf(good);
    const harness::Elf_section* s = elf.section(".zov_incremental_inputs");
    ASSERT_NE(s, nullptr);
    E::w32(reinterpret_cast<unsigned char*>(&many_inputs[s->hdr.sh_offset + 4]), 0x7fffffffu);
    E::w32(reinterpret_cast<unsigned char*>(&far_info[s->hdr.sh_offset + 16 + 4]),
           static_cast<uint32_t>(s->data.size()));
  }
  std::string bad_class = good;
  bad_class[elf::EI_CLASS] = 7;
  std::string truncated_headers = good.substr(0, good.size() - 64 * 5);
  Row rows[] = {
      {"empty base", "", {}, "output is not an ELF file."},
      {"three bytes", "\x7f" "EL", {}, "output is not an ELF file."},
      {"not ELF", "#!/bin/sh\necho hi\n", {}, "output is not an ELF file."},
      {"bad class", bad_class, {}, "unsupported ELF class 7"},
      {"short header", good.substr(0, 40), {}, "ELF file too short"},
      {"linked without incremental data", no_info, {}, "no incremental data from previous build"},
      {"section headers cut off", truncated_headers, {}, "section_header_offset"},
      {"different version", bad_version, {}, "different version of incremental build data"},
      {"input count past the section", many_inputs, {}, "no incremental data from previous build"},
      {"info block past the section", far_info, {}, "no incremental data from previous build"},
      {"option added", good, {"--no-undefined"}, "command line changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* mode : {"--incremental", "--incremental-update"}) {
      SCOPED_TRACE(mode);
      harness::write_file(p.dir.file("prog"), row.base);
      harness::Run_result r = harness::run(p.link({mode}, row.extra));
      EXPECT_NE(r.err.find(prefix + row.reason), std::string::npos) << r.err;
      if (std::string(mode) == "--incremental") {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("linking with --incremental-full"), std::string::npos) << r.err;
        EXPECT_EQ(p.run(), "40 2 2\n");
        harness::Mini_elf out = harness::Mini_elf::load(p.dir.file("prog"));
        EXPECT_NE(out.section(".zov_incremental_inputs"), nullptr);
      } else {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("fatal error: restart link with --incremental-full"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(harness::read_file(p.dir.file("prog")), row.base);
      }
    }
  }

  // A missing output: --incremental links in full.
  unlink(p.dir.file("prog").c_str());
  harness::Run_result r = harness::run(p.link({"--incremental"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.run(), "40 2 2\n");

  // A usable base and a changed object: the update's program shows the
  // change, as a full link's does.
  harness::Run_result base = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(base.status, 0) << base.err;
  sleep(1);
  p.objects[1] = compile(p, "twice.c",
                         "int counter = 1;\n"
                         "int twice(int x) { counter += 5; return 3 * x; }\n"
                         "int *where(void) { return &counter; }\n");
  harness::Run_result update = harness::run(p.link({"--incremental-update"}));
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find(prefix), std::string::npos) << update.err;
  EXPECT_EQ(p.run(), "60 6 6\n");

  // twice.o named by a script, then taken from an archive: an object the
  // script names updates, and so does a changed member of the
  // archive; a changed script, or an archive without the member, needs a
  // full link.
  const std::string twice_o = p.objects[1];
  const std::string script = p.dir.file("twice.ld");
  const std::string archive = p.dir.file("libtwice.a");
  harness::write_file(script, "INPUT(" + twice_o + ")\n");
  ASSERT_EQ(harness::run({"tuk", "rcs", archive, twice_o}).status, 0);
  struct Container {
    const char* name;
    std::string path;
    std::string reason;
  } containers[] = {{"script", script, script + ": script file changed"},
                    {"archive", archive, archive + ": archive changed"}};
  for (const Container& c : containers) {
    SCOPED_TRACE(c.name);
    p.objects[1] = c.path;
    harness::Run_result first = harness::run(p.link({"--incremental-full"}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(p.run(), "60 6 6\n");
    sleep(1);
    if (c.path == script) {
      compile(p, "twice.c", twice_c);
      harness::Run_result r = harness::run(p.link({"--incremental-update"}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(p.run(), "40 2 2\n");
      sleep(1);
      harness::write_file(script, "/* the same input */\nINPUT(" + twice_o + ")\n");
    } else {
      // The member is read again from the changed archive; a member that is
      // gone needs a full link.
      ASSERT_EQ(harness::run({"tuk", "rcs", archive, twice_o}).status, 0);
      harness::Run_result r = harness::run(p.link({"--incremental-update"}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(p.run(), "40 2 2\n");
      sleep(1);
      const std::string renamed = p.dir.file("renamed.o");
      harness::write_file(renamed, harness::read_file(twice_o));
      unlink(archive.c_str());
      ASSERT_EQ(harness::run({"tuk", "rcs", archive, renamed}).status, 0);
    }
    for (const char* mode : {"--incremental-update", "--incremental"}) {
      SCOPED_TRACE(mode);
      harness::Run_result r = harness::run(p.link({mode}));
      EXPECT_NE(r.err.find(prefix + c.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.status, std::string(mode) == "--incremental" ? 0 : 2) << r.err;
    }
    // The script's object and the archive's new member are the first twice.c.
    EXPECT_EQ(p.run(), "40 2 2\n");
  }
}

// A script and the archives: each entry's argument serial (0 for what a
// script named, an archive's for its members), the script's block listing
// the object and the archive it named, and an update that takes the
// disposition of an input a script named from the script's argument.
TEST(X86_64Incremental, ScriptBlockAndArgumentSerials) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const std::string main_o = compile(
      p, "main.c",
      "#include <stdio.h>\nint twice(int); int plus(int); int neg(int);\n"
      "int main(void) { printf(\"%d %d %d\\n\", twice(20), plus(1), neg(5)); return 0; }\n");
  std::string twice_o = compile(p, "twice.c", "int twice(int x) { return 2 * x; }\n");
  const std::string plus_o = compile(p, "plus.c", "int plus(int x) { return x + 1; }\n");
  const std::string neg_o = compile(p, "neg.c", "int neg(int x) { return -x; }\n");
  ASSERT_FALSE(main_o.empty() || twice_o.empty() || plus_o.empty() || neg_o.empty());
  const std::string libplus = p.dir.file("libplus.a"), libneg = p.dir.file("libneg.a");
  ASSERT_EQ(harness::run({"tuk", "rcs", libplus, plus_o}).status, 0);
  ASSERT_EQ(harness::run({"tuk", "rcs", libneg, neg_o}).status, 0);
  const std::string script = p.dir.file("named.ld");
  harness::write_file(script, "INPUT(" + twice_o + " " + libplus + ")\n");
  // -lneg meets an ARM libneg.a first, which the search skips (it once
  // stayed open as the archive of the inputs after it).
  const std::string arm_dir = p.dir.file("arm");
  ASSERT_EQ(mkdir(arm_dir.c_str(), 0755), 0);
  const std::string arm_neg =
      harness::compile(p.dir, "neg_arm.c", "int neg(int x) { return -x; }\n", harness::Target::arm, {"-O2"});
  ASSERT_FALSE(arm_neg.empty());
  ASSERT_EQ(harness::run({"tuk", "rcs", arm_dir + "/libneg.a", arm_neg}).status, 0);
  // Inputs: crt1.o 1, crti.o 2, main.o 3, the script 4, -lneg 5, -lc 6.
  auto link = [&](const char* mode, bool script_unchanged) {
    p.objects = {main_o};
    if (script_unchanged) p.objects.push_back("--incremental-unchanged");
    p.objects.push_back(script);
    if (script_unchanged) p.objects.push_back("--incremental-unknown");
    p.objects.insert(p.objects.end(), {"-L" + arm_dir, "-L" + p.dir.file(""), "-lneg"});
    return harness::run(p.link({mode}));
  };
  harness::Run_result full = link("--incremental-full", false);
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "40 2 -5\n");

  harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* inputs = elf.section(".zov_incremental_inputs");
  const harness::Elf_section* strtab = elf.section(".zov_incremental_strtab");
  ASSERT_TRUE(inputs != nullptr && strtab != nullptr);
  struct Entry {
    std::string name;
    unsigned type, serial;
    uint32_t info;
  };
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < word(*inputs, 4); ++i) {
    uint64_t e = 16 + 24 * uint64_t{i};
    entries.push_back({string_at(*strtab, word(*inputs, e)), word(*inputs, e + 20) & 0xff,
                       word(*inputs, e + 20) >> 16, word(*inputs, e + 4)});
  }
  auto find = [&](const std::string& tail, unsigned type) -> int {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].type == type && entries[i].name.size() >= tail.size() &&
          entries[i].name.compare(entries[i].name.size() - tail.size(), tail.size(), tail) == 0)
        return static_cast<int>(i);
    return -1;
  };
  struct Want {
    std::string tail;
    unsigned type, serial;
  } wants[] = {
      {"crt1.o", 1, 1},          {"main.o", 1, 3},          {"named.ld", 5, 4},
      {"twice.o", 1, 0},         {"libplus.a(plus.o)", 2, 0}, {"libplus.a", 3, 0},
      {"libneg.a(neg.o)", 2, 5}, {"libneg.a", 3, 5},        {"libc.so", 5, 6},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.tail);
    int i = find(w.tail, w.type);
    ASSERT_GE(i, 0);
    EXPECT_EQ(entries[i].serial, w.serial);
  }
  // The blocks of both scripts: what they named, in recording order, each
  // with serial 0; members are listed by their archives only.
  auto named_by = [&](int script_index) {
    std::vector<int> named;
    uint32_t info = entries[script_index].info;
    for (uint32_t k = 0; k < word(*inputs, info); ++k) {
      uint32_t at = word(*inputs, info + 4 + 4 * k);
      EXPECT_EQ((at - 16) % 24, 0u);
      named.push_back(static_cast<int>((at - 16) / 24));
    }
    return named;
  };
  EXPECT_EQ(named_by(find("named.ld", 5)),
            (std::vector<int>{find("twice.o", 1), find("libplus.a", 3)}));
  std::vector<int> libc_named = named_by(find("libc.so", 5));
  EXPECT_GE(libc_named.size(), 2u);
  for (int i : libc_named) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_TRUE(entries[i].type == 3 || entries[i].type == 4);
    EXPECT_EQ(entries[i].serial, 0u);
  }

  // twice.o changes: with --incremental-unchanged where the script is
  // named the update keeps the old twice.o; by its time stamp it is read
  // again.
  sleep(1);
  twice_o = compile(p, "twice.c", "int twice(int x) { return 3 * x; }\n");
  struct Step {
    bool script_unchanged;
    const char* out;
  } steps[] = {{true, "40 2 -5\n"}, {false, "60 2 -5\n"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.script_unchanged);
    harness::Run_result r = link("--incremental-update", s.script_unchanged);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(p.run(), s.out);
  }
}

// A common that grows in a changed object moves to the room the full link
// left at the end of .bss, and the unchanged object that uses it follows;
// one that grows past that room needs a full link.
TEST(X86_64Incremental, CommonThatGrows) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  auto common_c = [](int n) {
    return "int table[" + std::to_string(n) + "] __attribute__((common));\n"
           "int count = " + std::to_string(n) + ";\n"
           "int fill(void) { for (int i = 0; i < count; ++i) table[i] = i; return count; }\n";
  };
  const char use_c[] =
      "#include <stdio.h>\nextern int table[]; int fill(void);\n"
      "char pad[4000];\n"
      "int main(void) { int n = fill(); printf(\"%d %d %d\\n\", n, table[n - 1], pad[5]); "
      "return 0; }\n";
  p.objects = {compile(p, "use.c", use_c), compile(p, "common.c", common_c(2))};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "2 1 0\n");
  // In place and through the link's phases.
  struct Row {
    int size;
    bool through_phases;
    int status;
    std::string out;  // the program's output after the update
  } rows[] = {{40, false, 0, "40 39 0\n"},
              {80, true, 0, "80 79 0\n"},
              {400, false, 2, "80 79 0\n"},
              {400, true, 2, "80 79 0\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size) + (row.through_phases ? " by the test linker" : ""));
    sleep(1);
    p.objects[1] = compile(p, "common.c", common_c(row.size));
    harness::Run_result update = run_update(p.link({"--incremental-update"}), row.through_phases);
    EXPECT_EQ(update.status, row.status) << update.err;
    if (row.status != 0)
      EXPECT_NE(update.err.find("out of patch space in section .bss; relink with "
                                "--incremental-full"),
                std::string::npos)
          << update.err;
    EXPECT_EQ(p.run(), row.out);
  }
}

// Code built without PLT calls reaches a function of another object
// through its GOT word, which the link rewrites to a direct call or jump
// (call *x@GOTPCREL -> addr32 call x; jmp *x@GOTPCREL -> jmp x; nop).
// When the function moves, an update writes those places again: the
// program runs as the full link of the same objects does.
TEST(X86_64Incremental, RewrittenGotCallsToAMovedFunction) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const char main_c[] =
      "#include <stdio.h>\nint tail(int); int call(int);\n"
      "int main(void) { printf(\"%d %d\\n\", tail(5), call(5)); return 0; }\n";
  const char calls_c[] =
      "int work(int);\n"
      "int tail(int x) { return work(x + 1); }\n"
      "int call(int x) { return work(x) + 1; }\n";
  // The base's spare function leaves the room the grown one moves into.
  const char work_base_c[] =
      "int spare(int x) { int r = 1; for (int i = 0; i < x; ++i) { r = r * 31 + i; "
      "r ^= r >> 5; r += x * i * 3; r ^= 0x1234; r *= 7; } return r; }\n"
      "int work(int x) { return x * 3; }\n";
  const char work_grown_c[] =
      "int work(int x) { int r = x; for (int i = 0; i < x; ++i) r += i * i ^ (r >> 3); "
      "r += x * 7; r ^= 0x55; return r * 3; }\n";
  auto build = [&](const char* name, const char* text) {
    return compile(p, name, text, {"-fno-plt", "-ffunction-sections"});
  };
  // In place and through the link's phases, whose output is written back
  // only where the update wrote: the rewritten jump starts before its place.
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    p.objects = {build("main.c", main_c), build("calls.c", calls_c),
                 build("work.c", work_base_c)};
    for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
    harness::Run_result full = harness::run(p.link({"--incremental-full"}));
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(p.run(), "18 16\n");
    sleep(1);
    p.objects[2] = build("work.c", work_grown_c);
    harness::Run_result update = run_update(p.link({"--incremental-update"}), through_phases);
    ASSERT_EQ(update.status, 0) << update.err;
    const std::string updated = p.run();
    harness::Run_result relink = harness::run(p.link({"--incremental-full"}));
    ASSERT_EQ(relink.status, 0) << relink.err;
    EXPECT_EQ(updated, p.run());
    EXPECT_NE(updated, "18 16\n");
  }
}

// An update from a base that --incremental-base names into another
// output: the base is left byte for byte as it was, the output runs with
// the change as a full link of the same objects does, and is itself a base
// for the next update.
TEST(X86_64Incremental, UpdateIntoAnotherOutput) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  // Through the link's phases as well, whose output, updated again, has
  // unchanged objects' local symbols of sections it does not carry over.
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    Program p;
    p.objects = {compile(p, "main.c", main_c), compile(p, "twice.c", twice_c)};
    for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
    harness::Run_result full = harness::run(p.link({"--incremental-full"}));
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(p.run(), "40 2 2\n");
    const std::string base = p.dir.file("base");
    ASSERT_EQ(rename(p.dir.file("prog").c_str(), base.c_str()), 0);
    const std::string before = harness::read_file(base);
    sleep(1);
    p.objects[1] = compile(p, "twice.c",
                           "int counter = 5;\n"
                           "int twice(int x) { counter += 2; return 2 * x + 1; }\n"
                           "int *where(void) { return &counter; }\n");
    harness::Run_result update =
        run_update(p.link({"--incremental-update", "--incremental-base", base}), through_phases);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(harness::read_file(base), before);
    EXPECT_EQ(p.run(), "41 7 7\n");
    struct stat st;
    ASSERT_EQ(stat(p.dir.file("prog").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u);
    // No file is left beside the output.
    EXPECT_EQ(harness::run({"sh", "-c", "ls " + p.dir.file("") + " | grep -c prog"}).out, "1\n");
    sleep(1);
    p.objects[1] = compile(p, "twice.c", twice_c);
    harness::Run_result again = run_update(p.link({"--incremental-update"}), through_phases);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(p.run(), "40 2 2\n");
  }
}

// The free space of a section is one list: a function that grows past
// its old place runs on into the room a full link left after it, and a
// new variable takes free space of .bss but not the data a copy
// relocation took from a shared library.
TEST(X86_64Incremental, GrowthIntoTheRoomAfterTheOldPlace) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  std::string lib_o =
      harness::compile(p.dir, "lib.c", "int lib_data[4] = {1, 2, 3, 4};\n", harness::Target::x86_64,
                       {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2", "-fPIC"});
  ASSERT_FALSE(lib_o.empty());
  const std::string so = p.dir.file("libl.so");
  harness::Run_result made =
      harness::run({"jex.vantor", "-shared", "-soname", "libl.so", "-o", so, lib_o});
  ASSERT_EQ(made.status, 0) << made.err;
  const char main_src[] =
      "#include <stdio.h>\nextern int lib_data[4]; int bump(int);\n"
      "int main(void) { int b = bump(5); printf(\"%d %d\\n\", lib_data[0] + lib_data[1] + "
      "lib_data[2] + lib_data[3], b); return 0; }\n";
  const std::vector<std::string> extra = {"-rpath", p.dir.path(), so};
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    p.objects = {compile(p, "main.c", main_src),
                 compile(p, "bump.c", "int b_count = 3;\nint bump(int x) { return x + b_count; }\n")};
    ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
    harness::Run_result full = harness::run(p.link({"--incremental-full"}, extra));
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(p.run(), "10 8\n");
    sleep(1);
    p.objects[1] = compile(p, "bump.c",
                           "int b_count = 3;\nstatic int more[2];\n"
                           "int bump(int x) { more[x & 1] += x; return x + b_count + more[1] + "
                           "100; }\n");
    ASSERT_FALSE(p.objects[1].empty());
    harness::Run_result update =
        run_update(p.link({"--incremental-update", "--debug=incremental"}, extra), through_phases);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.err.find("Reserve for COPY reloc: .bss, off 0, size 16"), std::string::npos)
        << update.err;
    EXPECT_NE(update.err.find("bump.o: .bss placed at .bss+00000010"), std::string::npos)
        << update.err;
    EXPECT_TRUE(std::regex_search(
        update.err, std::regex("Output section: +[0-9]+ [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8}   1 "
                               "\\.text\n")))
        << update.err;
    EXPECT_EQ(p.run(), "10 113\n");
  }
}

// A changed object that loads a new symbol from the GOT and calls a new
// library function takes over the GOT word and the PLT entry of symbols
// only its old form used; the records name the new owners, so that the
// next update can give them back.
TEST(X86_64Incremental, FreedGotAndPltEntriesAreReused) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  for (bool through_phases : {false, true}) {
  SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
  Program p;
  const std::vector<std::string> flags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                          "-fno-builtin"};
  auto build = [&](const char* name, const std::string& text, const char* pic) {
    std::vector<std::string> f = flags;
    f.push_back(pic);
    if (std::string(pic) == "-fPIE") f.push_back("-fno-plt");  // abs through the GOT
    return harness::compile(p.dir, name, text, harness::Target::x86_64, f);
  };
  const char main_src[] =
      "#include <stdio.h>\n#include <stdlib.h>\nint counter = 1, other = 2; int check(int *);\n"
      "int main(int argc, char **argv) { int a = check(&counter); int b = check(&other);\n"
      "  if (argc > 5) puts(\"many\");\n"  // puts stays imported, through the GOT
      "  printf(\"%d %d %d\\n\", a, b, abs(-argc)); return 0; }\n";
  const std::string first =
      "#include <stdio.h>\nextern int counter;\n"
      "int check(int *q) { puts(q == &counter ? \"yes\" : \"no\"); return q == &counter; }\n";
  const std::string second =
      "#include <stdlib.h>\nextern int other;\nint check(int *q) { return abs(-(q == &other)); }\n";
  // A base that calls nothing through a PLT has none to give an entry
  // from.
  p.objects = {build("main.c", main_src, "-fPIE"),
               build("pick.c",
                     "extern int counter;\n"
                     "int check(int *q) { return q == &counter ? 1 : *q == 3 ? 9 : *q * 5 == 35; }\n",
                     "-fPIC")};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  const std::vector<std::string> map = {"-Map", p.dir.file("prog.map")};
  harness::Run_result full = harness::run(p.link({"--incremental-full"}, map));
  ASSERT_EQ(full.status, 0) << full.err;
  sleep(1);
  p.objects[1] = build("pick.c", second, "-fPIC");
  harness::Run_result no_plt = run_update(p.link({"--incremental-update"}, map), through_phases);
  EXPECT_EQ(no_plt.status, 2) << no_plt.err;
  EXPECT_NE(no_plt.err.find("out of patch space (PLT); relink with --incremental-full"),
            std::string::npos)
      << no_plt.err;
  EXPECT_EQ(p.run(), "1 0 1\n");
  p.objects[1] = build("pick.c", first, "-fPIC");
  full = harness::run(p.link({"--incremental-full"}, map));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "yes\nno\n1 0 1\n");
  struct Row {
    const std::string& source;
    std::string out;
    const char* got_owner;  // the symbol that owns the GOT word pick.o loads
    const char* plt_owner;
  } rows[] = {{second, "0 1 1\n", "other", "abs"}, {first, "yes\nno\n1 0 1\n", "counter", "puts"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    sleep(1);
    p.objects[1] = build("pick.c", row.source, "-fPIC");
    harness::Run_result update = run_update(p.link({"--incremental-update"}, map), through_phases);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(p.run(), row.out);
    harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
    // The update's map shows the changed object's code with the global it
    // defines, and the incremental information.
    const std::string text = harness::read_file(p.dir.file("prog.map"));
    uint64_t check = 0;
    for (const harness::Elf_symbol& sym : elf.symbols())
      if (sym.name == "check") check = sym.sym.st_value;
    char line[80];
    snprintf(line, sizeof line, "0x%016llx                check\n",
             static_cast<unsigned long long>(check));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("/pick.o\n"), std::string::npos) << text;
    for (const char* label : {"** incremental_inputs", "** incremental_symtab",
                              "** incremental_relocs", "** incremental_got_plt"})
      EXPECT_NE(text.find(label), std::string::npos) << label;
    const harness::Elf_section* got_plt = elf.section(".zov_incremental_got_plt");
    ASSERT_NE(got_plt, nullptr);
    uint32_t ng = word(*got_plt, 0), np = word(*got_plt, 4);
    std::map<std::string, int> owners;
    const unsigned char* types = reinterpret_cast<const unsigned char*>(got_plt->data.data()) + 8;
    for (uint32_t i = 0; i < ng; ++i)
      if (types[i] == 0) ++owners[elf.symbols().at(word(*got_plt, 8 + (ng + 3) / 4 * 4 + 8 * i)).name];
    for (uint32_t j = 0; j < np; ++j)
      ++owners["plt " + elf.symbols().at(word(*got_plt, 8 + (ng + 3) / 4 * 4 + 8 * ng + 4 * j)).name];
    EXPECT_EQ(owners[row.got_owner], 1);
    EXPECT_EQ(owners[std::string("plt ") + row.plt_owner], 1);
    EXPECT_EQ(owners.count(row.got_owner == std::string("other") ? "counter" : "other"), 0u);
  }
  // A call to a library function the program imports nothing of, with
  // puts's entry free: the import lacks its dynamic symbol.  With puts
  // still called, a call to abs, which the program imports through the
  // GOT alone, finds the PLT without an entry to give.  Either needs a
  // full link.
  struct Import_row {
    std::string source;
    std::string err;
  } imports[] = {
      {"#include <stdlib.h>\nextern int counter;\n"
       "int check(int *q) { if (!q) exit(3); return q == &counter; }\n",
       "out of patch space for section .dynsym; relink with --incremental-full"},
      {"#include <stdio.h>\n#include <stdlib.h>\nextern int counter;\n"
       "int check(int *q) { return abs(puts(\"x\")); }\n",
       "out of patch space (PLT); relink with --incremental-full"},
  };
  for (const Import_row& row : imports) {
    SCOPED_TRACE(row.err);
    sleep(1);
    p.objects[1] = build("pick.c", row.source, "-fPIC");
    harness::Run_result update = run_update(p.link({"--incremental-update"}, map), through_phases);
    EXPECT_EQ(update.status, 2) << update.err;
    EXPECT_NE(update.err.find(row.err), std::string::npos) << update.err;
  }
  }
}

// A position-independent program updates: a changed object's pointer in
// data keeps its relative dynamic relocation, which takes the new value,
// and one that moves gets its own, the dynamic relocations being written
// anew.
TEST(X86_64Incremental, PositionIndependentProgram) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const std::vector<std::string> flags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                          "-fPIE"};
  auto build = [&](const char* name, const std::string& text) {
    return harness::compile(p.dir, name, text, harness::Target::x86_64, flags);
  };
  const char main_src[] =
      "#include <stdio.h>\nint twice(int); extern int counter; extern int *where;\n"
      "char room[2000] = {1};\n"  // a .data large enough for room at its end
      "int main(void) { int v = twice(20); printf(\"%d %d %d\\n\", v, counter, *where); "
      "return 0; }\n";
  const std::string twice_src =
      "int counter = 1;\nint *where = &counter;\nint twice(int x) { counter++; return 2 * x; }\n";
  p.objects = {build("main.c", main_src), build("twice.c", twice_src)};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  // Program::link's start files are those of a program at a fixed address.
  auto link = [&](const char* mode, bool through_phases) {
    std::vector<std::string> args = p.link({mode}, {"-pie"});
    for (std::string& a : args)
      if (a == lib + "/crt1.o") a = lib + "/Scrt1.o";
    return run_update(args, through_phases);
  };
  struct Row {
    std::string source;
    std::string out;  // the program's output after the update
  } rows[] = {
      {"int counter = 1;\nint *where = &counter;\nint twice(int x) { counter += 5; return 3 * x; "
       "}\n",
       "60 6 6\n"},
      {"__attribute__((used)) static int more[6] = {1, 2, 3, 4, 5, 6};\nint counter = 1;\n"
       "int *where = &counter;\nint twice(int x) { counter += 5; return 3 * x; }\n",
       "60 6 6\n"},
  };
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    p.objects[1] = build("twice.c", twice_src);
    harness::Run_result full = link("--incremental-full", false);
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(p.run(), "40 2 2\n");
    for (const Row& row : rows) {
      SCOPED_TRACE(row.out);
      sleep(1);
      p.objects[1] = build("twice.c", row.source);
      harness::Run_result update = link("--incremental-update", through_phases);
      EXPECT_EQ(update.status, 0) << update.err;
      EXPECT_EQ(p.run(), row.out);
    }
  }
}

// The GOT word of an unchanged object's local symbol goes back to the
// target with the value the base's word holds: a program at a fixed
// address keeps the word as it is, a PIE gets the word's RELATIVE
// relocation again, with that value as its addend.  The oracles are the
// base's .symtab, .got and .rela.dyn.
TEST(X86_64Incremental, UnchangedObjectsKeepTheirLocalGotWords) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  // An add through the GOT, which, unlike a load, keeps its GOT word.
  const char local_c[] =
      "__attribute__((used)) static long hidden_value = 42;\n"
      "long read_it(void) { long p = 0;\n"
      "  __asm__(\"addq hidden_value@GOTPCREL(%%rip), %0\" : \"+r\"(p));\n"
      "  return *(long *)p; }\n";
  const char main_src[] =
      "#include <stdio.h>\nlong read_it(void);\n"
      "int main(void) { printf(\"%ld\\n\", read_it()); return 0; }\n";
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "PIE" : "fixed address");
    Program p;
    const std::vector<std::string> flags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                            pie ? "-fPIE" : "-fno-pic"};
    for (const auto& [name, text] : {std::pair{"main.c", main_src}, std::pair{"local.c", local_c}})
      p.objects.push_back(harness::compile(p.dir, name, text, harness::Target::x86_64, flags));
    ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
    std::vector<std::string> args = p.link({"--incremental-full"});
    if (pie) {
      args.insert(args.begin() + 1, "-pie");
      std::replace(args.begin(), args.end(), lib + "/crt1.o", lib + "/Scrt1.o");
    }
    harness::Run_result full = harness::run(args);
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(p.run(), "42\n");

    args[0] = VANTOR_INPUT_DUMP;
    args[std::find(args.begin(), args.end(), "-o") - args.begin() + 1] = p.dir.file("unused");
    harness::Run_options opts;
    opts.env["VANTOR_DUMP"] = "base,got";
    opts.env["VANTOR_BASE"] = p.dir.file("prog");
    harness::Run_result dump = harness::run(args, opts);
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::smatch m;
    const std::regex kept("  local GOT word ([0-9]+) kind 0 for symbol [0-9]+ value ([0-9]+)\n");
    ASSERT_TRUE(std::regex_search(dump.out, m, kept)) << dump.out;
    const uint64_t offset = std::stoull(m[1]), value = std::stoull(m[2]);

    harness::Mini_elf base = harness::Mini_elf::load(p.dir.file("prog"));
    ASSERT_TRUE(base.error().empty()) << base.error();
    std::optional<harness::Elf_symbol> hidden = base.symbol("hidden_value");
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(value, hidden->sym.st_value);
    const harness::Elf_section* got = base.section(".got");
    ASSERT_NE(got, nullptr);
    ASSERT_LE(offset + 8, got->data.size());
    EXPECT_EQ(uint64_t{word(*got, offset)} | uint64_t{word(*got, offset + 4)} << 32, value);
    std::vector<std::string> base_relocs;
    for (size_t i = 0; i < base.sections().size(); ++i)
      if (base.sections()[i].name == ".rela.dyn")
        for (const harness::Elf_reloc& r : base.relocs(i))
          if (r.rel.r_offset == got->hdr.sh_addr + offset)
            base_relocs.push_back(std::to_string(r.rel.r_type) + " addend " +
                                  std::to_string(r.rel.r_addend));
    const std::string relative = "8 addend " + std::to_string(value);
    EXPECT_EQ(base_relocs, pie ? std::vector<std::string>{relative} : std::vector<std::string>{});
    const bool again = dump.out.find("dynamic reloc 8 at " + std::to_string(got->hdr.sh_addr + offset) +
                                     " symbolless addend " + std::to_string(value) + "\n") !=
                       std::string::npos;
    EXPECT_EQ(again, pie) << dump.out;
  }
}

// An update run through the link's phases: the inputs that did not change
// (objects, an archive's member, shared libraries, what the C library's
// script names) are added, in
// command-line order, as the objects made from the base's records, the
// changed one is read, and the new incremental log records the inputs as
// the base did; every global of the base's .symtab that an unchanged input
// re-adds is the link's symbol of that name, those the unchanged objects
// define at the addresses the base has, the PLT entries and the copy
// relocation of a shared library given back.
TEST(X86_64Incremental, UpdateThroughThePhasesAddsTheBasesInputs) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const char use_c[] =
      "#include <stdio.h>\n"
      "int twice(int); extern int counter; int *where(void);\n"
      "extern int lib_data[4]; int from_lib(void); int from_archive(int);\n"
      "int main(void) { printf(\"%d %d %d %d\\n\", twice(20), *where(), lib_data[2],"
      " from_lib() + from_archive(1)); return counter - 2; }\n";
  const std::string lib_o = harness::compile(
      p.dir, "lib.c", "int lib_data[4] = {1, 2, 3, 4};\nint from_lib(void) { return 5; }\n",
      harness::Target::x86_64, {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2", "-fPIC"});
  ASSERT_FALSE(lib_o.empty());
  const std::string so = p.dir.file("libl.so");
  harness::Run_result made =
      harness::run({"jex.vantor", "-shared", "-soname", "libl.so", "-o", so, lib_o});
  ASSERT_EQ(made.status, 0) << made.err;
  // The archive's second member stays out.
  const std::string archive = p.dir.file("libp.a");
  const std::string in_o = compile(p, "in.c", "int from_archive(int x) { return x + 100; }\n");
  const std::string out_o = compile(p, "out.c", "int left_out(int x) { return x - 1; }\n");
  ASSERT_FALSE(in_o.empty() || out_o.empty());
  ASSERT_EQ(harness::run({"tuk", "rcs", archive, in_o, out_o}).status, 0);
  p.objects = {compile(p, "use.c", use_c), compile(p, "twice.c", twice_c), archive};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}, {so}));
  ASSERT_EQ(full.status, 0) << full.err;
  harness::Run_options run;
  run.env["LD_LIBRARY_PATH"] = lib + ":" + p.dir.file("");
  ASSERT_EQ(harness::run({p.dir.file("prog")}, run).out, "40 2 3 106\n");
  harness::Mini_elf base = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_TRUE(base.error().empty()) << base.error();
  auto bytes_of = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string base_bytes = bytes_of(p.dir.file("prog"));
  sleep(1);
  p.objects[1] = compile(p, "twice.c",
                         "int counter = 1;\nint twice(int x) { counter++; return 3 * x; }\n"
                         "int *where(void) { return &counter; }\n");
  ASSERT_FALSE(p.objects[1].empty());

  std::vector<std::string> args = p.link({"--incremental-update"}, {so});
  args[0] = VANTOR_INPUT_DUMP;
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "update";
  harness::Run_result dump = harness::run(args, opts);
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::vector<std::string> objects, recorded, logged;
  std::map<std::string, std::string> globals;
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("recorded ", 0) == 0) {
      recorded.push_back(line.substr(9));
    } else if (line.rfind("logged ", 0) == 0) {
      logged.push_back(line.substr(7));
    } else if (line.rfind("global ", 0) == 0) {
      const size_t space = line.find(' ', 7);
      EXPECT_TRUE(globals.emplace(line.substr(7, space - 7), line.substr(space + 1)).second)
          << line;
    } else {
      objects.push_back(line);
    }
  }
  const std::vector<std::string> want_objects = {
      "unchanged " + lib + "/crt1.o", "unchanged " + lib + "/crti.o",
      "unchanged " + p.objects[0],    "read " + p.objects[1],
      "unchanged " + archive + "(in.o)", "unchanged " + lib + "/crtn.o",
      "unchanged " + so,              "unchanged " + lib + "/libc.so.6"};
  ASSERT_GE(objects.size(), want_objects.size()) << dump.out;
  EXPECT_EQ(std::vector<std::string>(objects.begin(), objects.begin() + want_objects.size()),
            want_objects)
      << dump.out;
  // The rest the C library's script named.
  for (size_t k = want_objects.size(); k < objects.size(); ++k)
    EXPECT_EQ(objects[k].rfind("unchanged ", 0), 0u) << objects[k];
  // Objects, the shared library, the archive's member and the archive
  // with its symbol left out, the C library's script and what it names.
  ASSERT_GT(recorded.size(), 8u) << dump.out;
  EXPECT_EQ(logged, recorded) << dump.out;
  const std::regex ours("3 [0-9]+ \\(archive\\) unused 1");
  EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                          [&](const std::string& line) { return std::regex_match(line, ours); }),
            1)
      << dump.out;
  // One line for each global of the base's .symtab.
  size_t base_globals = 0;
  for (const harness::Elf_symbol& sym : base.symbols()) {
    if (sym.bind() == elf::STB_LOCAL) continue;
    ++base_globals;
    EXPECT_TRUE(globals.count(sym.name)) << sym.name;
  }
  EXPECT_EQ(globals.size(), base_globals) << dump.out;
  for (const auto& [name, what] : globals) {
    EXPECT_EQ(what.find("moved"), std::string::npos) << name << " " << what;
    EXPECT_EQ(what.find("named"), std::string::npos) << name << " " << what;
  }
  const std::map<std::string, std::string> want = {
      {"main", p.objects[0] + " in place"}, {"_start", lib + "/crt1.o in place"},
      {"twice", p.objects[1]},              {"counter", p.objects[1]},
      {"from_lib", so + " plt"},            {"lib_data", "linker copied"},
      {"from_archive", archive + "(in.o) in place"}};
  for (const auto& [name, what] : want) EXPECT_EQ(globals[name], what) << name;
  // The dump ends the link: the base is as it was.
  EXPECT_EQ(bytes_of(p.dir.file("prog")), base_bytes);
}

// The common update, run through the link's phases to its end: a changed
// function body in one object, the same symbols.  The program runs as a
// full link of the same objects does, and the unchanged code stays where
// the base has it.
TEST(X86_64Incremental, UpdateThroughThePhasesToTheEnd) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  p.objects = {compile(p, "main.c", main_c), compile(p, "twice.c", twice_c)};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(p.run(), "40 2 2\n");
  harness::Mini_elf base = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_TRUE(base.error().empty()) << base.error();
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "flow";
  sleep(1);
  p.objects[1] = compile(p, "twice.c",
                         "int counter = 1;\nint twice(int x) { counter++; return 3 * x; }\n"
                         "int *where(void) { return &counter; }\n");
  ASSERT_FALSE(p.objects[1].empty());
  std::vector<std::string> args = p.link({"--incremental-update"});
  args[0] = VANTOR_INPUT_DUMP;
  harness::Run_result update = harness::run(args, opts);
  ASSERT_EQ(update.status, 0) << update.err;
  const std::string updated = p.run();
  harness::Mini_elf now = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_TRUE(now.error().empty()) << now.error();
  for (const char* name : {"main", "_start"}) {
    ASSERT_TRUE(now.symbol(name).has_value() && base.symbol(name).has_value()) << name;
    EXPECT_EQ(now.symbol(name)->sym.st_value, base.symbol(name)->sym.st_value) << name;
  }
  // A full link of the same objects, into another file.
  std::vector<std::string> relink = p.link({"--incremental-full"});
  relink[std::find(relink.begin(), relink.end(), "-o") - relink.begin() + 1] =
      p.dir.file("full");
  ASSERT_EQ(harness::run(relink).status, 0);
  harness::Run_options run;
  run.env["LD_LIBRARY_PATH"] = lib;
  EXPECT_EQ(updated, harness::run({p.dir.file("full")}, run).out);
  EXPECT_EQ(updated, "60 2 2\n");
}

// IFUNC symbols in a --incremental-full program: their PLT entries follow
// the ordinary ones and their offsets count from the first of them (a link
// that once stopped on an internal error).  The PLT records name only the
// ordinary entries' symbols, each in its own slot, and an update keeps the
// IFUNC entries for their symbols.
TEST(X86_64Incremental, IfuncPltEntriesInAFullLink) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  const char ifunc_c[] =
      "static int one(int x) { return x + 1; }\n"
      "static int two(int x) { return x + 2; }\n"
      "static void *pick_one(void) { return (void *)one; }\n"
      "static void *pick_two(void) { return (void *)two; }\n"
      "int up1(int) __attribute__((ifunc(\"pick_one\")));\n"
      "int up2(int) __attribute__((ifunc(\"pick_two\")));\n";
  auto user = [](int k) {
    return "#include <stdio.h>\n"
           "int up1(int); int up2(int);\n"
           "int main(void) { printf(\"%d %d\\n\", up1(" + std::to_string(k) + "), up2(10)); "
           "puts(\"ok\"); return 0; }\n";
  };
  Program p;
  p.objects = {compile(p, "user.c", user(40)), compile(p, "ifunc.c", ifunc_c)};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.err, "");
  EXPECT_EQ(p.run(), "41 12\nok\n");

  harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* got_plt = elf.section(".zov_incremental_got_plt");
  const harness::Elf_section* out_got_plt = elf.section(".got.plt");
  ASSERT_NE(got_plt, nullptr);
  ASSERT_NE(out_got_plt, nullptr);
  uint32_t ng = word(*got_plt, 0), np = word(*got_plt, 4);
  ASSERT_EQ(got_plt->data.size(), 8 + (ng + 3) / 4 * 4 + 8 * ng + 4 * np);
  // printf and puts with a jump slot each, up1 and up2 with an IRELATIVE
  // slot each.
  EXPECT_EQ(np, 4u);
  EXPECT_EQ(np, (out_got_plt->data.size() - 24) / 8);
  const auto& syms = elf.symbols();
  std::map<std::string, uint32_t> slot_of;
  for (uint32_t j = 0; j < np; ++j) {
    uint32_t index = word(*got_plt, 8 + (ng + 3) / 4 * 4 + 8 * ng + 4 * j);
    if (index == 0) continue;
    ASSERT_LT(index, syms.size());
    EXPECT_TRUE(slot_of.emplace(syms[index].name, j).second) << syms[index].name;
  }
  EXPECT_EQ(slot_of.size(), 2u);
  EXPECT_EQ(slot_of.count("printf"), 1u);
  EXPECT_EQ(slot_of.count("puts"), 1u);
  for (const auto& [name, j] : slot_of) EXPECT_LT(j, 2u) << name;

  // The IFUNC entries are kept for their symbols, with their IRELATIVE
  // relocations, and the changed call goes to up1's entry.
  for (bool through_phases : {false, true}) {
    SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
    p.objects[0] = compile(p, "user.c", user(40));
    ASSERT_EQ(harness::run(p.link({"--incremental-full"})).status, 0);
    sleep(1);
    p.objects[0] = compile(p, "user.c", user(50));
    harness::Run_result update = run_update(p.link({"--incremental-update"}), through_phases);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(p.run(), "51 12\nok\n");
  }
}

// ARM has no update hooks: an update of an ARM output is refused with the
// reason and --incremental links it in full, which runs.
TEST(X86_64Incremental, ArmUpdateRelinksInFull) {
  if (!(harness::have_clang() && harness::have_arm_sysroot() && harness::have_qemu_arm()))
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  std::vector<std::string> objects = {
      harness::compile(dir, "main.c", main_c, harness::Target::arm, {"-O2"}),
      harness::compile(dir, "twice.c", twice_c, harness::Target::arm, {"-O2"})};
  ASSERT_FALSE(objects[0].empty() || objects[1].empty());
  auto link = [&](const char* mode) {
    return harness::run(
        harness::arm_dynamic_link(dir.file("prog"), objects, {"-z", "norelro", mode}));
  };
  harness::Run_result full = link("--incremental-full");
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string reason =
      "the link might take longer: cannot perform incremental link: this target's outputs cannot "
      "be updated in place";
  harness::Run_result update = link("--incremental-update");
  EXPECT_EQ(update.status, 2) << update.err;
  EXPECT_NE(update.err.find(reason), std::string::npos) << update.err;
  harness::Run_result relink = link("--incremental");
  EXPECT_EQ(relink.status, 0) << relink.err;
  EXPECT_NE(relink.err.find(reason), std::string::npos) << relink.err;
  EXPECT_EQ(harness::run_arm({dir.file("prog")}).out, "40 2 2\n");
}

// Debugging information that grows with a changed object: the unallocated
// sections it outgrows are written anew in the file, its records name the
// new places, and further updates (back to the smaller form, and larger
// again into the gaps the first move left) work from them; in a program at
// a fixed address and in a position-independent one.
TEST(X86_64Incremental, DebugSectionsThatGrow) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  const std::string small = twice_c;
  const std::string large =
      "int counter = 1;\nstruct pair { int first, second; };\n"
      "int twice(int the_argument_of_twice) {\n"
      "  struct pair p = {5, the_argument_of_twice};\n"
      "  counter += p.first;\n  return p.second * 3;\n}\n"
      "int *where(void) { return &counter; }\n";
  std::string larger = large;
  for (size_t at = 0; (at = larger.find("second", at)) != std::string::npos; at += 27)
    larger.replace(at, 6, "the_second_member_of_a_pair");
  // Sections and globals more than twice.o's block has records for, and
  // code in two places, whose address ranges need a section the base
  // lacks (.debug_rnglists).
  const std::string more =
      "int counter = 1;\n"
      "__attribute__((section(\".data.more\"))) int extra_in_its_own_section = 4;\n"
      "__attribute__((section(\".text.more\"))) int more(int x) {\n"
      "  return x + extra_in_its_own_section;\n}\n"
      "int twice(int the_argument_of_twice) { counter += 5; return more(the_argument_of_twice) * 2; }\n"
      "int *where(void) { return &counter; }\n";
  // In place and through the link's phases.
  struct Mode {
    bool pie, through_phases;
  } modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Mode& m : modes) {
    const bool pie = m.pie, through_phases = m.through_phases;
    SCOPED_TRACE(std::string(pie ? "pie" : "fixed address") +
                 (through_phases ? " by the test linker" : " by the linker"));
    Program p;
    auto build = [&](const char* name, const std::string& text) {
      return harness::compile(p.dir, name, text, harness::Target::x86_64,
                              {"-isystem", "/usr/x86_64-linux-gnu/include", "-O0", "-g",
                               pie ? "-fPIE" : "-fno-pic"});
    };
    auto link = [&](const char* mode) {
      std::vector<std::string> args =
          p.link({mode}, pie ? std::vector<std::string>{"--incremental-patch=100", "-pie"}
                             : std::vector<std::string>{"--incremental-patch=100"});
      for (std::string& a : args)
        if (pie && a == lib + "/crt1.o") a = lib + "/Scrt1.o";
      return strcmp(mode, "--incremental-update") == 0 ? run_update(args, through_phases)
                                                       : harness::run(args);
    };
    // twice.o first: what it leaves lies between main.o's contents.
    p.objects = {build("twice.c", small), build("main.c", main_c)};
    ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
    harness::Run_result full = link("--incremental-full");
    ASSERT_EQ(full.status, 0) << full.err;
    const uint64_t base_size = harness::read_file(p.dir.file("prog")).size();
    struct Step {
      const std::string& source;
      const char* out;
      const char* name;  // a string only its debugging information holds
    } steps[] = {{large, "60 6 6\n", "the_argument_of_twice"},
                 {small, "40 2 2\n", "twice"},
                 {larger, "60 6 6\n", "the_second_member_of_a_pair"},
                 {more, "48 6 6\n", "extra_in_its_own_section"}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      sleep(1);
      p.objects[0] = build("twice.c", step.source);
      harness::Run_result update = link("--incremental-update");
      ASSERT_EQ(update.status, 0) << update.err;
      EXPECT_EQ(update.err, "");
      EXPECT_EQ(p.run(), step.out);
      harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
      ASSERT_EQ(elf.error(), "");
      harness::Mini_elf object = harness::Mini_elf::load(p.objects[0]);
      const harness::Elf_section* inputs = elf.section(".zov_incremental_inputs");
      const harness::Elf_section* strtab = elf.section(".zov_incremental_strtab");
      ASSERT_TRUE(inputs != nullptr && strtab != nullptr);
      // Every section record lies inside its output section; twice.o's
      // unrelocated debugging sections read back as the object has them.
      unsigned compared = 0;
      for (uint32_t i = 0; i < word(*inputs, 4); ++i) {
        uint64_t e = 16 + 24 * uint64_t{i};
        unsigned type = word(*inputs, e + 20) & 0xff;
        if (type != 1 && type != 2) continue;
        const std::string file = string_at(*strtab, word(*inputs, e));
        uint32_t info = word(*inputs, e + 4);
        for (uint32_t k = 0; k < word(*inputs, info); ++k) {
          uint64_t rec = info + 32 + 24 * uint64_t{k};
          uint32_t out = word(*inputs, rec + 4);
          uint64_t off = E::r64(reinterpret_cast<const unsigned char*>(inputs->data.data()) + rec + 8);
          uint64_t length =
              E::r64(reinterpret_cast<const unsigned char*>(inputs->data.data()) + rec + 16);
          if (out == 0 || off == ~uint64_t{0}) continue;
          ASSERT_LT(out, elf.sections().size()) << file;
          const harness::Elf_section& os = elf.sections()[out];
          EXPECT_LE(off + length, os.hdr.sh_size) << file << " " << os.name;
          const std::string name = string_at(*strtab, word(*inputs, rec));
          const harness::Elf_section* in = object.section(name);
          if (file != p.objects[0] || in == nullptr || !object.relocs_for(name).empty() ||
              (name != ".debug_str" && name != ".debug_abbrev" && name != ".debug_line_str"))
            continue;
          EXPECT_EQ(os.data.substr(off, length), in->data) << name;
          ++compared;
        }
      }
      EXPECT_EQ(compared, 3u);
      EXPECT_NE(elf.section(".debug_str")->data.find(step.name), std::string::npos);
      // A reader walks the units of the sections read unit by unit from
      // start to end: what the update left unused reads as units too.
      for (const char* name : {".debug_info", ".debug_line", ".debug_str_offsets", ".debug_addr"}) {
        SCOPED_TRACE(name);
        const harness::Elf_section* sec = elf.section(name);
        ASSERT_NE(sec, nullptr);
        const auto* d = reinterpret_cast<const unsigned char*>(sec->data.data());
        unsigned units = 0;
        for (uint64_t at = 0; at < sec->data.size(); ++units) {
          ASSERT_LE(at + 6, sec->data.size());
          uint32_t length = E::r32(d + at);
          unsigned version = E::r16(d + at + 4);
          EXPECT_TRUE(version >= 2 && version <= 5) << at;
          ASSERT_LE(at + 4 + length, sec->data.size()) << at;
          at += 4 + uint64_t{length};
        }
        EXPECT_GE(units, 2u);
      }
    }
    // The sections outgrew their places once; the later move reused them.
    EXPECT_GT(harness::read_file(p.dir.file("prog")).size(), base_size);
    harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
    const harness::Elf_section* ranges = elf.section(".debug_rnglists");
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges->hdr.sh_flags, 0u);
    ASSERT_GE(ranges->data.size(), 12u);
    EXPECT_EQ(E::r32(reinterpret_cast<const unsigned char*>(ranges->data.data())) + 4,
              ranges->data.size());
  }
}

// A changed object that newly refers to what an archive member the base
// left out defines: the member is pulled in as a new input (its sections
// in free space, its globals at the end of the symbol table, an entry and
// a block of its own, its archive's block listing it), the program runs as
// a full link of the same inputs does, and later updates start from it.  A
// member larger than the free space needs a full link.
TEST(X86_64Incremental, ArchiveMemberPulledInByAnUpdate) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  for (bool through_phases : {false, true}) {
  SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
  Program p;
  const std::string main_o = compile(
      p, "main.c",
      "#include <stdio.h>\nint twice(int); int neg(int);\nchar pad[400] = {1};\n"
      "int main(void) { printf(\"%d %d %d\\n\", twice(20), neg(3), pad[0]); return 0; }\n");
  const std::string plain = "int twice(int x) { return 2 * x; }\n";
  const std::string uses_plus =
      "int plus(int); extern int plus_count;\n"
      "int twice(int x) { return plus(2 * x) + plus_count; }\n";
  const std::string uses_big = "int big(int);\nint twice(int x) { return big(x); }\n";
  std::string big_c = "int big(int x) { volatile int v = x;\n";
  for (int k = 0; k < 200; ++k) big_c += "  v = v * 3 + " + std::to_string(k) + ";\n";
  big_c += "  return v; }\n";
  const std::string plus_o =
      compile(p, "plus.c", "int plus_count = 7;\nint plus(int x) { return x + 1; }\n");
  const std::string neg_o = compile(p, "neg.c", "int neg(int x) { return -x; }\n");
  const std::string big_o = compile(p, "big.c", big_c);
  const std::string archive = p.dir.file("libm.a");
  ASSERT_EQ(harness::run({"tuk", "rcs", archive, plus_o, neg_o, big_o}).status, 0);
  p.objects = {main_o, compile(p, "twice.c", plain), archive};
  const std::vector<std::string> patch = {"--incremental-patch=100"};
  harness::Run_result full = harness::run(p.link({"--incremental-full"}, patch));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "40 -3 1\n");
  const std::string member = archive + "(plus.o)";
  struct Step {
    const std::string& source;
    int status;
    std::string out;
    std::string err;
  } steps[] = {
      {uses_plus, 0, "48 -3 1\n", ""},
      {plain, 0, "40 -3 1\n", ""},
      {uses_plus, 0, "48 -3 1\n", ""},
      {uses_big, 2, "48 -3 1\n", "out of patch space in section .text; relink with --incremental-full"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.source);
    sleep(1);
    p.objects[1] = compile(p, "twice.c", step.source);
    harness::Run_result update = run_update(p.link({"--incremental-update"}, patch), through_phases);
    EXPECT_EQ(update.status, step.status) << update.err;
    EXPECT_EQ(p.run(), step.out);
    if (step.status != 0) {
      EXPECT_NE(update.err.find(step.err), std::string::npos) << update.err;
      continue;
    }
    EXPECT_EQ(update.err, "");
    // The same inputs linked in full.
    Program q;
    q.objects = p.objects;
    ASSERT_EQ(harness::run(q.link({"--incremental-full"}, patch)).status, 0);
    EXPECT_EQ(q.run(), step.out);

    harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* inputs = elf.section(".zov_incremental_inputs");
    const harness::Elf_section* strtab = elf.section(".zov_incremental_strtab");
    const harness::Elf_section* chains = elf.section(".zov_incremental_symtab");
    ASSERT_TRUE(inputs != nullptr && strtab != nullptr && chains != nullptr);
    const harness::Elf_section* symtab = elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    EXPECT_EQ(chains->data.size() / 4, elf.symbols().size() - symtab->hdr.sh_info);
    // The member's entry and block, and its archive's.
    int member_entry = -1;
    uint32_t n = word(*inputs, 4);
    std::vector<uint32_t> members;
    std::set<std::string> unused;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t e = 16 + 24 * uint64_t{i};
      const std::string name = string_at(*strtab, word(*inputs, e));
      uint32_t info = word(*inputs, e + 4);
      ASSERT_LE(info + 8, inputs->data.size()) << name;
      if (name == member) {
        member_entry = static_cast<int>(e);
        EXPECT_EQ(word(*inputs, e + 20) & 0xff, 2u);
        // Its .text record holds plus, its .data record plus_count.
        std::map<std::string, std::pair<uint64_t, uint64_t>> places;
        for (uint32_t k = 0; k < word(*inputs, info); ++k) {
          uint64_t rec = info + 32 + 24 * uint64_t{k};
          uint32_t out = word(*inputs, rec + 4);
          if (out == 0 || out >= elf.sections().size()) continue;
          const auto* d = reinterpret_cast<const unsigned char*>(inputs->data.data()) + rec;
          places[string_at(*strtab, word(*inputs, rec))] = {
              elf.sections()[out].hdr.sh_addr + E::r64(d + 8), E::r64(d + 16)};
        }
        auto inside = [&](const char* section, const char* symbol) {
          auto sym = elf.symbol(symbol);
          ASSERT_TRUE(sym.has_value()) << symbol;
          ASSERT_EQ(places.count(section), 1u) << section;
          EXPECT_GE(sym->sym.st_value, places[section].first) << symbol;
          EXPECT_LT(sym->sym.st_value, places[section].first + places[section].second) << symbol;
        };
        inside(".text", "plus");
        inside(".data", "plus_count");
      }
      if (name == archive) {
        EXPECT_EQ(word(*inputs, e + 20) & 0xff, 3u);
        uint32_t m = word(*inputs, info), u = word(*inputs, info + 4);
        for (uint32_t k = 0; k < m; ++k) members.push_back(word(*inputs, info + 8 + 4 * k));
        for (uint32_t k = 0; k < u; ++k)
          unused.insert(string_at(*strtab, word(*inputs, info + 8 + 4 * (m + k))));
      }
    }
    ASSERT_NE(member_entry, -1);
    EXPECT_EQ(std::count(members.begin(), members.end(), static_cast<uint32_t>(member_entry)), 1);
    EXPECT_EQ(unused.count("plus"), 0u);
    EXPECT_EQ(unused.count("plus_count"), 0u);
    EXPECT_EQ(unused.count("big"), 1u);
  }
  }
}

// A program of 50 objects, each function calling the next object's, one
// object holding strings: updated after changes to one object, run, and
// compared with a full link of the same inputs.
// A chain of updates, each over the last one's output: the information
// stays where it is, an unchanged object's block and relocation records
// are left as they were, and what is written reads back as a whole.
TEST(X86_64Incremental, ChainOfUpdatesKeepsTheInformationInPlace) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  const char* const main_src =
      "#include <stdio.h>\nint fa(int); int fb(int); int fc(int);\n"
      "int main(void) { printf(\"%d %d %d\\n\", fa(3), fb(4), fc(5)); return 0; }\n";
  const std::string a0 = "int fb(int); int ga = 1;\nint fa(int x) { return x + ga + fb(x); }\n";
  const std::string b0 = "int fc(int); int gb = 2;\nint fb(int x) { return x * gb + fc(1); }\n";
  const std::string c0 = "extern int ga; int fc(int x) { return x - ga; }\n";
  Program p;
  p.objects = {compile(p, "main.c", main_src), compile(p, "a.c", a0), compile(p, "b.c", b0),
               compile(p, "c.c", c0)};
  for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;

  // Each step changes one object: another body, another object, the
  // first form again, a section of a name the information lacks in place
  // of one it had (the names outgrow their table, which grows where it
  // stands, the file being free past it, with room for more) and another such
  // (it goes into that room), a section more (the block outgrows its place
  // and the whole section moves, with room to spare), then another object
  // again (a name the information lacks goes into the room), and the block
  // that outgrew its place outgrowing it again (it goes into that room).
  // The sections and the symbols keep the base's numbers, so the first
  // update over the full link keeps the information in place too, and its
  // unchanged blocks as they were.
  struct Step {
    const char* name;
    size_t object;  // in p.objects
    const char* file;
    std::string source;
    bool in_place;
    std::vector<std::string> flags = {};
    bool names_grow = false;
  } steps[] = {
      {"a changed", 1, "a.c", "int fb(int); int ga = 1;\nint fa(int x) { return x - ga + fb(x); }\n",
       true},
      {"b changed", 2, "b.c", "int fc(int); int gb = 2;\nint fb(int x) { return x * gb + fc(2); }\n",
       true},
      {"a as it was", 1, "a.c", a0, true},
      {"a's data in a section of its own", 1, "a.c", a0, true, {"-fdata-sections"}, true},
      {"b's data in a section of its own", 2, "b.c", b0, true, {"-fdata-sections"}},
      {"c with a section of its own", 3, "c.c",
       "extern int ga;\nstatic int __attribute__((noinline, section(\".text.c_only\"))) "
       "twice_c(int x) { return 2 * x; }\nint fc(int x) { return twice_c(x) - ga; }\n",
       false},
      {"b as it was", 2, "b.c", b0, true},
      {"c with a section more", 3, "c.c",
       "extern int ga;\nstatic int __attribute__((noinline, section(\".text.c_only\"))) "
       "twice_c(int x) { return 2 * x; }\nint fc(int x) { return twice_c(x) - ga; }\n"
       "asm(\".section .data.c_more, \\\"aw\\\"\\n.long 5\\n.text\");\n",
       true},
  };
  struct Info {
    uint64_t file_size;
    uint64_t inputs_at, relocs_at, symtab_at, strtab_at;
    // Where the link's own tables end: its symbols, their names, the
    // section names and the section header table.
    uint64_t tables_end;
    harness::Elf_section inputs, relocs, strtab;
    std::map<std::string, std::pair<uint32_t, std::string>> blocks;  // by input name
    std::map<std::string, std::vector<std::string>> names;  // of each block's sections
  };
  auto read_info = [](const std::string& path) {
    Info info;
    harness::Mini_elf elf = harness::Mini_elf::load(path);
    EXPECT_EQ(elf.error(), "");
    info.file_size = harness::read_file(path).size();
    info.tables_end = elf.header().e_shoff + uint64_t{elf.header().e_shnum} * 64;
    for (const harness::Elf_section& s : elf.sections())
      if (s.name == ".symtab" || s.name == ".strtab" || s.name == ".shstrtab")
        info.tables_end = std::max(info.tables_end, s.hdr.sh_offset + s.hdr.sh_size);
    const harness::Elf_section* in = elf.section(".zov_incremental_inputs");
    const harness::Elf_section* re = elf.section(".zov_incremental_relocs");
    const harness::Elf_section* sy = elf.section(".zov_incremental_symtab");
    const harness::Elf_section* st = elf.section(".zov_incremental_strtab");
    if (in == nullptr || re == nullptr || sy == nullptr || st == nullptr) {
      ADD_FAILURE() << "no incremental sections";
      return info;
    }
    info.inputs = *in;
    info.relocs = *re;
    info.strtab = *st;
    info.inputs_at = in->hdr.sh_offset;
    info.relocs_at = re->hdr.sh_offset;
    info.symtab_at = sy->hdr.sh_offset;
    info.strtab_at = st->hdr.sh_offset;
    // Every entry, block, name and relocation run lies inside its section,
    // and every chain word names a global-symbol record of some block.
    const uint64_t size = in->data.size();
    const uint32_t n = word(*in, 4);
    EXPECT_LE(16 + 24 * uint64_t{n}, size);
    std::set<uint32_t> records;
    std::vector<uint32_t> links;
    for (uint32_t i = 0; i < n && 16 + 24 * uint64_t{i + 1} <= size; ++i) {
      const uint64_t e = 16 + 24 * uint64_t{i};
      const std::string name = string_at(*st, word(*in, e));
      const uint32_t at = word(*in, e + 4);
      const unsigned type = word(*in, e + 20) & 0xff;
      EXPECT_EQ(at % 8, 0u) << name;
      EXPECT_GE(at, 16 + 24 * uint64_t{n}) << name;
      if (type != 1 && type != 2) continue;
      if (at + 32 > size) {
        ADD_FAILURE() << name << ": block past the section's end";
        continue;
      }
      const uint32_t secs = word(*in, at), globals = word(*in, at + 4), groups = word(*in, at + 24);
      const uint64_t length = 32 + 24 * uint64_t{secs} + 20 * uint64_t{globals} + 4 * groups;
      if (at + length > size) {
        ADD_FAILURE() << name << ": block past the section's end";
        continue;
      }
      for (uint32_t k = 0; k < secs; ++k)
        info.names[name].push_back(string_at(*st, word(*in, at + 32 + 24 * uint64_t{k})));
      for (uint32_t k = 0; k < globals; ++k) {
        const uint64_t r = at + 32 + 24 * uint64_t{secs} + 20 * uint64_t{k};
        records.insert(static_cast<uint32_t>(r));
        if (word(*in, r + 8) != 0) links.push_back(word(*in, r + 8));
        EXPECT_LE(word(*in, r + 16) + 24 * uint64_t{word(*in, r + 12)}, re->data.size()) << name;
      }
      info.blocks[name] = {at, in->data.substr(at, length)};
    }
    for (uint64_t k = 0; k + 4 <= sy->data.size(); k += 4)
      if (word(*sy, k) != 0) links.push_back(word(*sy, k));
    for (uint32_t link : links) EXPECT_EQ(records.count(link), 1u) << link;
    return info;
  };
  Info before = read_info(p.dir.file("prog"));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    sleep(1);
    p.objects[step.object] = compile(p, step.file, step.source, step.flags);
    ASSERT_FALSE(p.objects[step.object].empty());
    harness::Run_result update = harness::run(p.link({"--incremental-update"}));
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err, "");
    Program q;
    q.objects = p.objects;
    harness::Run_result ref = harness::run(q.link({"--incremental-full"}));
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(p.run(), q.run());
    Info after = read_info(p.dir.file("prog"));
    EXPECT_EQ(after.names, read_info(q.dir.file("prog")).names);
    // The information stays in place and the file grows only by the link's
    // own tables, which are laid apart from the base's and may find no room
    // short of the file's end.
    if (step.in_place) {
      EXPECT_EQ(after.inputs_at, before.inputs_at);
      EXPECT_EQ(after.relocs_at, before.relocs_at);
      EXPECT_EQ(after.symtab_at, before.symtab_at);
      EXPECT_EQ(after.strtab_at, before.strtab_at);
      if (step.names_grow) EXPECT_GT(after.strtab.data.size(), before.strtab.data.size());
      EXPECT_LE(after.file_size, std::max(before.file_size, after.tables_end));
      for (size_t k = 1; k < p.objects.size(); ++k) {
        if (k == step.object) continue;
        const auto was = before.blocks.find(p.objects[k]), is = after.blocks.find(p.objects[k]);
        ASSERT_NE(was, before.blocks.end());
        ASSERT_NE(is, after.blocks.end());
        EXPECT_EQ(is->second, was->second) << p.objects[k];
        const auto* b = reinterpret_cast<const unsigned char*>(is->second.second.data());
        const uint32_t secs = E::r32(b), globals = E::r32(b + 4);
        // So are its relocation records.
        for (uint32_t g = 0; g < globals; ++g) {
          const unsigned char* r = b + 32 + 24 * uint64_t{secs} + 20 * uint64_t{g};
          const uint64_t first = E::r32(r + 16), bytes = 24 * uint64_t{E::r32(r + 12)};
          EXPECT_EQ(after.relocs.data.substr(first, bytes), before.relocs.data.substr(first, bytes));
        }
      }
    }
    before = std::move(after);
  }
  // The last output is a base the next update reads: with nothing changed
  // it updates without a word.
  harness::Run_result again = harness::run(p.link({"--incremental-update"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_NE(p.run().find(' '), std::string::npos);
}

std::string chain_object(int k, const std::string& body) {
  std::string next = k + 1 < 49 ? "f" + std::to_string(k + 1) + "(x - 1)" : "0";
  std::string s = "int f" + std::to_string(k + 1) + "(int);\n";
  s += "int g" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
  s += "int f" + std::to_string(k) + "(int x) { " +
       (body.empty() ? "return x * " + std::to_string(k) + " + g" + std::to_string(k) + " + " + next + ";"
                     : body) +
       " }\n";
  return s;
}

std::map<std::string, uint64_t> global_values(const std::string& path) {
  std::map<std::string, uint64_t> values;
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  for (const harness::Elf_symbol& s : elf.symbols())
    if (s.bind() != elf::STB_LOCAL && !s.name.empty() && s.sym.st_shndx != elf::SHN_UNDEF)
      values[s.name] = s.sym.st_value;
  return values;
}

// The code addresses the FDEs of a program's .eh_frame describe (the
// compiler's pc-relative 4-byte encoding).
std::set<uint64_t> fde_starts(const std::string& path) {
  std::set<uint64_t> starts;
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  const harness::Elf_section* eh = elf.section(".eh_frame");
  if (eh == nullptr) return starts;
  const auto* bytes = reinterpret_cast<const unsigned char*>(eh->data.data());
  for (uint64_t at = 0; at + 8 <= eh->data.size();) {
    uint32_t len = E::r32(bytes + at);
    if (len == 0) {
      at += 4;
      continue;
    }
    if (len > eh->data.size() - at - 4) break;
    if (E::r32(bytes + at + 4) != 0 && len >= 8)
      starts.insert(eh->hdr.sh_addr + at + 8 +
                    static_cast<uint64_t>(static_cast<int32_t>(E::r32(bytes + at + 8))));
    at += 4 + uint64_t{len};
  }
  return starts;
}

// Under --wrap, the base's records name a wrapped reference by the symbol
// it went to: an unchanged object's reference to __real_foo is foo's, and
// the definition of foo that follows must still reach foo, not the symbol
// the earlier reference by that name made.
TEST(X86_64Incremental, UpdateUnderWrap) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  auto bar_c = [](int n) { return "int bar(int x) { return x + " + std::to_string(n) + "; }\n"; };
  p.objects = {compile(p, "use.c",
                       "#include <stdio.h>\nint foo(int); int bar(int);\n"
                       "int main(void) { printf(\"%d %d\\n\", foo(1), bar(2)); return 0; }\n"),
               compile(p, "wrap.c",
                       "int __real_foo(int);\n"
                       "int __wrap_foo(int x) { return 100 + __real_foo(x); }\n"),
               compile(p, "foo.c", "int foo(int x) { return x * 2; }\n"),
               compile(p, "bar.c", bar_c(1))};
  for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}, {"--wrap=foo"}));
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(p.run(), "102 3\n");
  sleep(1);
  p.objects[3] = compile(p, "bar.c", bar_c(5));
  harness::Run_result update = harness::run(p.link({"--incremental-update"}, {"--wrap=foo"}));
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(p.run(), "102 7\n");
}

TEST(X86_64Incremental, UpdateOfAFiftyObjectProgram) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  for (bool through_phases : {false, true}) {
  SCOPED_TRACE(through_phases ? "by the test linker" : "by the linker");
  Program p;
  const std::string seven_base =
      "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
      "int f7(int x) { if (x > 1000) return name7()[0]; return x * 7 + g7 * 1000 + f8(x - 1); }\n";
  const std::string main_src =
      "#include <stdio.h>\nint f0(int); const char *name7(void);\n"
      "int main(void) { printf(\"%d %s\\n\", f0(60), name7()); return 0; }\n";
  p.objects.push_back(compile(p, "main.c", main_src));
  for (int k = 0; k < 49; ++k)
    p.objects.push_back(compile(p, ("m" + std::to_string(k) + ".c").c_str(),
                                k == 7 ? seven_base : chain_object(k, "")));
  for (const std::string& o : p.objects) ASSERT_FALSE(o.empty());
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string base_out = p.run();
  ASSERT_EQ(base_out.find("status"), std::string::npos) << base_out;
  const std::string base_file = harness::read_file(p.dir.file("prog"));
  const std::map<std::string, uint64_t> base_values = global_values(p.dir.file("prog"));

  // Each step: m7's new source, and what the update gives.
  struct Step {
    const char* name;
    std::string source;
    int status;
    std::string err;  // expected in the messages; empty: none
    bool pic = false;
  } steps[] = {
      // A shorter body: name7 moves down and main's call to it is patched.
      {"shorter body",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
       "int f7(int x) { return x * 7 + f8(x - 1); }\n",
       0, ""},
      // Back to the first form, from the updated output.
      {"update of an update", seven_base, 0, ""},
      // f7 outgrows its place and moves to the room the full link left at
      // the end of .text; its unwind entries, of the old size, follow it.
      {"a function that grew past the next object's",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
       "int f7(int x) { if (x > 1000) return name7()[0]; int y = f8(x - 1); return x * 7 + "
       "g7 * 1000 + y + (x * x * 13) / 7 + (x ^ 0x55) * 3 - (x >> 2) + (y % 11); }\n",
       0, ""},
      // Longer unwind entries go after the last ones of .eh_frame.
      {"unwind entries that grew",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
       "int f7(int x) { if (x > 1000) return name7()[0]; if (x % 5 == 3) return f8(x - 1) * 3 + "
       "g7 * 17 - x; return x * 7 + g7 * 1000 + f8(x - 1) * (x & 3 ? 2 : 1); }\n",
       0, ""},
      {"a function larger than the free space",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
       "int f7(int x) { int r = 0; for (int i = 0; i < x; ++i) r += (i * 31) ^ (r >> 3) ^ f8(i) * "
       "(i + 7) / (x | 1) % 977; return r + x * 7 + f8(x - 1) * 3 - f8(x - 2) / 5 + g7; }\n",
       2, "out of patch space in section .text; relink with --incremental-full"},
      {"a new string of the old one's length",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"eight\"; }\n"
       "int f7(int x) { if (x > 1000) return name7()[0]; return x * 7 + g7 * 1000 + f8(x - 1); }\n",
       0, ""},
      {"a string longer than the old one",
       "int f8(int);\nint g7 = 7;\nconst char *name7(void) { return \"seventy-seven\"; }\n"
       "int f7(int x) { return x * 7 + g7 * 1000 + f8(x - 1); }\n",
       2, "out of patch space in section .rodata; relink with --incremental-full"},
      {"a call to a library function the base never called",
       "#include <stdlib.h>\nint f8(int);\nint g7 = 7;\nconst char *name7(void) { return "
       "\"seven\"; }\nint f7(int x) { if (x > 1000) abort(); return x * 7 + f8(x - 1); }\n",
       2, "out of patch space (PLT); relink with --incremental-full"},
      {"a GOT entry the base lacks",
       "extern char **environ;\nint f8(int);\nint g7 = 7;\nconst char *name7(void) { return "
       "\"seven\"; }\nint f7(int x) { return x * 7 + (environ != 0) + f8(x - 1); }\n",
       2, "out of patch space (GOT); relink with --incremental-full", true},
      // A global renamed that only its object uses: the new name goes at
      // the end of the symbol table, the old one is left undefined (and
      // the next step defines it again).
      {"a global renamed",
       "int f8(int);\nint h7 = 7;\nconst char *name7(void) { return \"seven\"; }\n"
       "int f7(int x) { return x * 7 + h7 * 1000 + f8(x - 1); }\n",
       0, ""},
      // name7 is called by main.o: it cannot go.
      {"a global that others use renamed",
       "int f8(int);\nint g7 = 7;\nconst char *name_of_7(void) { return \"seven\"; }\n"
       "int f7(int x) { return x * 7 + g7 * 1000 + f8(x - 1); }\n",
       2, "'name7' is no longer defined here; relink with --incremental-full"},
      // A section the object did not have takes free space of .text and
      // the record of the strings it no longer has; its .data grew.
      {"a new section",
       "int f8(int);\nconst char *name7(void) { static char s[] = \"seven\"; return s; }\n"
       "int g7 = 7;\nstatic int __attribute__((noinline, section(\".text.more7\"))) more7(int x) "
       "{ return x * g7 + 3; }\n"
       "int f7(int x) { if (x > 1000) return name7()[0]; return more7(x) + g7 * 1000 + "
       "f8(x - 1); }\n",
       0, ""},
      {"then the first form again", seven_base, 0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    sleep(1);
    p.objects[8] = step.pic ? harness::compile(p.dir, "m7.c", step.source, harness::Target::x86_64,
                                               {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                                "-fPIC"})
                            : compile(p, "m7.c", step.source);
    ASSERT_FALSE(p.objects[8].empty());
    const std::string before = harness::read_file(p.dir.file("prog"));
    harness::Run_result update = run_update(p.link({"--incremental-update"}), through_phases);
    EXPECT_EQ(update.status, step.status) << update.err;
    if (step.status != 0) {
      EXPECT_NE(update.err.find(step.err), std::string::npos) << update.err;
      EXPECT_TRUE(harness::read_file(p.dir.file("prog")) == before);
      continue;
    }
    EXPECT_EQ(update.err, "");
    const std::string updated = p.run();
    const std::map<std::string, uint64_t> values = global_values(p.dir.file("prog"));
    // The same inputs linked in full elsewhere.
    Program q;
    q.objects = p.objects;
    harness::Run_result ref = harness::run(q.link({"--incremental-full"}));
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(updated, q.run());
    const std::map<std::string, uint64_t> full_values = global_values(q.dir.file("prog"));
    // What the other objects define stays where the full link has it; m7's
    // definitions may have moved into free space.
    for (const auto& [name, value] : full_values) {
      auto found = values.find(name);
      ASSERT_NE(found, values.end()) << name;
      auto old = base_values.find(name);
      if (old != base_values.end() && old->second == value && name != "f7" && name != "name7" &&
          name != "g7")
        EXPECT_EQ(found->second, value) << name;
    }
    EXPECT_EQ(values.size(), full_values.size());
    // Each function has an unwind entry where the full link has one.
    const std::set<uint64_t> fdes = fde_starts(p.dir.file("prog"));
    const std::set<uint64_t> full_fdes = fde_starts(q.dir.file("prog"));
    EXPECT_FALSE(fdes.empty());
    for (const harness::Elf_symbol& sym : harness::Mini_elf::load(p.dir.file("prog")).symbols()) {
      if (sym.type() != elf::STT_FUNC || sym.bind() == elf::STB_LOCAL || sym.sym.st_value == 0)
        continue;
      EXPECT_EQ(fdes.count(sym.sym.st_value), full_fdes.count(full_values.at(sym.name)))
          << sym.name;
    }
    // The globals the full link forced local (hidden ones: _init and
    // _fini among them) the update writes as locals too.
    std::set<std::string> locals;
    for (const harness::Elf_symbol& sym : harness::Mini_elf::load(p.dir.file("prog")).symbols())
      if (sym.bind() == elf::STB_LOCAL) locals.insert(sym.name);
    for (const harness::Elf_symbol& sym : harness::Mini_elf::load(q.dir.file("prog")).symbols())
      if (sym.bind() == elf::STB_LOCAL && (sym.sym.st_other & 3) != elf::STV_DEFAULT)
        EXPECT_EQ(locals.count(sym.name), 1u) << sym.name;
    EXPECT_EQ(locals.count("_init"), 1u);
    EXPECT_EQ(locals.count("_fini"), 1u);
    // The update is itself a base: its information reads as the full link's.
    harness::Mini_elf elf = harness::Mini_elf::load(p.dir.file("prog"));
    EXPECT_NE(elf.section(".zov_incremental_inputs"), nullptr);
  }
  EXPECT_NE(base_out, "");
  (void)base_file;

  // A changed shared library is read again: one that still gives the
  // program what it took from it leaves nothing to patch; one with
  // another soname needs a full link.
  {
    harness::Temp_dir& d = p.dir;
    std::string lib_o = harness::compile(d, "lib.c", "int from_lib(void) { return 5; }\n",
                                         harness::Target::x86_64,
                                         {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2", "-fPIC"});
    ASSERT_FALSE(lib_o.empty());
    const std::string so_path = d.file("libl.so");
    auto make_so = [&](const std::vector<std::string>& extra) {
      std::vector<std::string> args = {"jex.vantor", "-shared", "-soname", "libl.so", "-o", so_path,
                                       lib_o};
      args.insert(args.end(), extra.begin(), extra.end());
      harness::Run_result so = harness::run(args);
      ASSERT_EQ(so.status, 0) << so.err;
    };
    make_so({});
    harness::Run_result base = harness::run(p.link({"--incremental-full"}, {so_path}));
    ASSERT_EQ(base.status, 0) << base.err;
    const std::string before = p.run();
    sleep(1);
    make_so({});
    harness::Run_result same = run_update(p.link({"--incremental-update"}, {so_path}), through_phases);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(p.run(), before);
    sleep(1);
    make_so({"-soname", "libm7.so"});
    const std::string reason =
        "the link might take longer: cannot perform incremental link: " + so_path +
        ": shared library changed";
    harness::Run_result update = run_update(p.link({"--incremental-update"}, {so_path}), through_phases);
    EXPECT_EQ(update.status, 2) << update.err;
    EXPECT_NE(update.err.find(reason), std::string::npos) << update.err;
    harness::Run_result relink = harness::run(p.link({"--incremental"}, {so_path}));
    EXPECT_EQ(relink.status, 0) << relink.err;
    EXPECT_NE(relink.err.find(reason), std::string::npos) << relink.err;
    EXPECT_NE(relink.err.find("linking with --incremental-full"), std::string::npos) << relink.err;
  }

  }
}

// A freestanding static program, whose exit status is what it computed.
struct Static_program {
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  std::string compile(const char* name, const std::string& text) {
    return harness::compile(dir, name, text, harness::Target::x86_64, {"-fno-pic"});
  }
  harness::Run_result link(const char* mode) {
    std::vector<std::string> args = {"jex.vantor", "-static", "-z", "norelro", mode, "-o",
                                     dir.file("prog")};
    args.insert(args.end(), objects.begin(), objects.end());
    return harness::run(args);
  }
  int run() {
    harness::Run_options opts;
    opts.timeout = 20;
    return harness::run({dir.file("prog")}, opts).status;
  }
};

// The start of such a program: `declarations`, then _start, which ends
// the program with `body`'s value of v as its exit status.
std::string static_start(const std::string& declarations, const std::string& body) {
  return declarations + "void _start(void) {\n" + body +
         "  __asm__ volatile(\"mov %0, %%edi; mov $60, %%eax; syscall\" :: \"r\"(v) : \"rdi\", "
         "\"rax\");\n"
         "  for (;;) {} }\n";
}

const std::string static_start_c =
    static_start("int twice(int); int counter = 3;\n", "  int v = twice(counter);\n");

// A static program that needs no GOT and no PLT is updated as it is: with
// nothing changed, and with a changed object.
TEST(X86_64Incremental, StaticProgramUpdates) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Static_program p;
  p.objects = {p.compile("start.c", static_start_c),
               p.compile("twice.c", "int twice(int x) { return 2 * x; }\n")};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = p.link("--incremental-full");
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(p.run(), 6);
  struct Row {
    const char* mode;
    const char* twice;  // null: unchanged
    int status;
  } rows[] = {{"--incremental-update", nullptr, 6},
              {"--incremental", "int twice(int x) { return 3 * x; }\n", 9},
              {"--incremental-update", "int twice(int x) { return 4 * x + 1; }\n", 13}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    if (row.twice != nullptr) {
      sleep(1);
      p.objects[1] = p.compile("twice.c", row.twice);
    }
    harness::Run_result r = p.link(row.mode);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(p.run(), row.status);
  }
  // An object that outgrows its room: --incremental-update stops for a
  // full link, --incremental links in full itself.
  sleep(1);
  p.objects[1] = p.compile("twice.c",
                           "volatile int pad[64];\n"
                           "int twice(int x) { for (int i = 0; i < 64; ++i) pad[i] = i * x;\n"
                           "  return pad[5] + pad[7] - 12 * x + x; }\n");
  harness::Run_result stop = p.link("--incremental-update");
  EXPECT_EQ(stop.status, 2) << stop.err;
  EXPECT_NE(stop.err.find("out of patch space"), std::string::npos) << stop.err;
  harness::Run_result relink = p.link("--incremental");
  EXPECT_EQ(relink.status, 0) << relink.err;
  EXPECT_NE(relink.err.find("cannot perform incremental link: out of patch space"),
            std::string::npos)
      << relink.err;
  EXPECT_NE(relink.err.find("linking with --incremental-full"), std::string::npos) << relink.err;
  EXPECT_EQ(p.run(), 3);
}

// A lea of a symbol's GOT word that the compiler wrote stays a lea of the
// word when an update relocates it again for a moved symbol, beside a load
// through the GOT that the link rewrote, which is rewritten for the new
// place.  The object with both changes in the first update and is
// relocated again in the second, when the symbol moves.
TEST(X86_64Incremental, LeaOfAGotWordRelocatedAgain) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  auto start = [](int extra) {
    return static_start("extern int counter;\n",
                        "  long slot, direct;\n"
                        "  __asm__(\"lea counter@GOTPCREL(%%rip), %0\" : \"=r\"(slot));\n"
                        "  __asm__(\"movq counter@GOTPCREL(%%rip), %0\" : \"=r\"(direct));\n"
                        "  int v = **(int **)slot + *(int *)direct + " +
                            std::to_string(extra) + ";\n");
  };
  Static_program p;
  p.objects = {p.compile("start.c", start(100)),
               p.compile("counter.c", "int counter = 7; int room[64] = {1};\n")};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty());
  harness::Run_result full = p.link("--incremental-full");
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(p.run(), 114);
  struct Row {
    const char* changed;
    std::string source;
    int status;
  } rows[] = {{"start.c", start(101), 115},
              {"counter.c", "int room[64] = {1}; int counter = 9;\n", 119}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.changed);
    sleep(1);
    p.objects[std::string(row.changed) == "start.c" ? 0 : 1] = p.compile(row.changed, row.source);
    harness::Run_result r = p.link("--incremental-update");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.run(), row.status);
  }
}

// An unchanged object's local symbols in sections past SHN_LORESERVE (an
// output of more than 65280 sections): the update takes their indexes from
// the base's extended index table and writes them to the new one.
TEST(X86_64Incremental, LocalSymbolsWithExtendedSectionIndexes) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  constexpr int sections = 65300;
  std::string big;
  for (int i = 0; i < sections; ++i)
    big += "static int v" + std::to_string(i) + " __attribute__((section(\".s" +
           std::to_string(i) + "\"), used)) = " + std::to_string(i % 100) + ";\n";
  big += "int pick(void) { return v" + std::to_string(sections - 1) + "; }\n";
  Static_program p;
  p.objects = {p.compile("start.c", static_start("int twice(int); int pick(void);\n",
                                                "  int v = twice(pick());\n")),
               harness::compile(p.dir, "big.c", big, harness::Target::x86_64, {"-O0"}),
               p.compile("twice.c", "int twice(int x) { return 2 * x; }\n")};
  ASSERT_FALSE(p.objects[0].empty() || p.objects[1].empty() || p.objects[2].empty());
  harness::Run_result full = p.link("--incremental-full");
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(p.run(), 198);
  sleep(1);
  p.objects[2] = p.compile("twice.c", "int twice(int x) { return 2 * x + 1; }\n");
  harness::Run_result update = p.link("--incremental-update");
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(p.run(), 199);

  harness::Mini_elf out = harness::Mini_elf::load(p.dir.file("prog"));
  ASSERT_EQ(out.error(), "");
  const harness::Elf_section* xindex = out.section(".symtab_shndx");
  ASSERT_NE(xindex, nullptr);
  const std::vector<harness::Elf_symbol> symbols = out.symbols();
  ASSERT_EQ(xindex->data.size(), 4 * symbols.size());
  int extended = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const harness::Elf_symbol& s = symbols[i];
    if (s.bind() != elf::STB_LOCAL || s.name.empty() || s.name[0] != 'v') continue;
    uint32_t shndx = s.sym.st_shndx;
    if (shndx == elf::SHN_XINDEX) {
      shndx = word(*xindex, 4 * i);
      ++extended;
    }
    ASSERT_LT(shndx, out.sections().size()) << s.name;
    EXPECT_EQ(out.sections()[shndx].name, ".s" + s.name.substr(1)) << s.name;
  }
  EXPECT_GT(extended, 0);
}

// A full link of main.c and twice.c (the base, whose bytes are returned,
// empty on failure), then twice.c changed so that the program prints
// "60 6 6".
std::string base_then_change(Program& p) {
  p.objects = {compile(p, "main.c", main_c), compile(p, "twice.c", twice_c)};
  if (p.objects[0].empty() || p.objects[1].empty()) return "";
  harness::Run_result full = harness::run(p.link({"--incremental-full"}));
  EXPECT_EQ(full.status, 0) << full.err;
  if (full.status != 0) return "";
  const std::string base = harness::read_file(p.dir.file("prog"));
  sleep(1);
  p.objects[1] = compile(p, "twice.c",
                         "int counter = 1;\n"
                         "int twice(int x) { counter += 5; return 3 * x; }\n"
                         "int *where(void) { return &counter; }\n");
  return p.objects[1].empty() ? "" : base;
}

// Bases damaged by flipping bytes in their incremental sections, 200 of
// them, each updated with --incremental for a changed object: every link
// either sees the damage, says so and relinks in full, or updates; in
// both cases the program runs as the full link's does.  No damage ends in
// an internal error or a crash.
TEST(X86_64Incremental, DamagedBasesRelinkOrUpdateRight) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const std::string base = base_then_change(p);
  ASSERT_FALSE(base.empty());
  harness::Mini_elf elf(base);
  std::vector<const harness::Elf_section*> sections;
  for (const char* name : {".zov_incremental_inputs", ".zov_incremental_symtab",
                           ".zov_incremental_relocs", ".zov_incremental_got_plt",
                           ".zov_incremental_strtab"}) {
    sections.push_back(elf.section(name));
    ASSERT_NE(sections.back(), nullptr) << name;
    ASSERT_FALSE(sections.back()->data.empty()) << name;
  }
  const std::string fallback = "cannot perform incremental link: ";
  int relinked = 0, updated = 0;
  for (unsigned seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const harness::Elf_section& s = *sections[seed % sections.size()];
    std::string damaged = base;
    for (unsigned flips = 1 + random() % 3; flips > 0; --flips) {
      uint64_t at = random() % s.data.size();
      const char mask = static_cast<char>(1 + random() % 255);
      // An input's time stamp says whether it is read again: another one
      // is a base of other inputs, not a damaged one.
      if (&s == sections[0] && at >= 16 && at < 16 + 24 * uint64_t{word(s, 4)} &&
          (at - 16) % 24 >= 8 && (at - 16) % 24 < 20)
        continue;
      damaged[s.hdr.sh_offset + at] ^= mask;
    }
    harness::write_file(p.dir.file("prog"), damaged);
    harness::Run_result r = harness::run(p.link({"--incremental"}));
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(null)"), std::string::npos) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.err.find(fallback) != std::string::npos) {
      EXPECT_NE(r.err.find("linking with --incremental-full"), std::string::npos) << r.err;
      ++relinked;
    } else {
      ++updated;
    }
    EXPECT_EQ(p.run(), "60 6 6\n");
  }
  EXPECT_GT(relinked, 0);
  EXPECT_GT(updated, 0);
}

// Each GOT word's kind in the base set to each other kind: a word of a
// symbol that is not thread-local is a plain address, so another kind is
// damage the update sees, says so and relinks in full for; the program
// runs as the full link's does.
TEST(X86_64Incremental, GotKindsTheSymbolsContradict) {
  if (!can_run()) GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  Program p;
  const std::string base = base_then_change(p);
  ASSERT_FALSE(base.empty());
  harness::Mini_elf elf(base);
  const harness::Elf_section* got_plt = elf.section(".zov_incremental_got_plt");
  ASSERT_NE(got_plt, nullptr);
  const uint32_t got_count = word(*got_plt, 0);
  ASSERT_GT(got_count, 0u);
  int relinked = 0;
  for (uint32_t i = 0; i < got_count; ++i) {
    const unsigned char kind = static_cast<unsigned char>(got_plt->data[8 + i]);
    if (kind != 0) continue;  // only the plain words of this program
    for (unsigned char other : {1, 2, 3}) {
      SCOPED_TRACE("word " + std::to_string(i) + " kind " + std::to_string(other));
      std::string damaged = base;
      damaged[got_plt->hdr.sh_offset + 8 + i] = static_cast<char>(other);
      harness::write_file(p.dir.file("prog"), damaged);
      harness::Run_result r = harness::run(p.link({"--incremental"}));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      if (r.err.find("damaged incremental information (GOT and PLT records)") != std::string::npos)
        ++relinked;
      EXPECT_EQ(p.run(), "60 6 6\n");
    }
  }
  EXPECT_GT(relinked, 0);
}

}  // namespace
