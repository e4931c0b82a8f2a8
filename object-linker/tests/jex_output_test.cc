// What jex writes where jex.vantor sets the pattern: the dynamic hash
// tables of each --hash-style (read back with the tests' ELF reader and
// used by the C library's loader under qemu-arm) and the symbols of a
// relocatable output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

bool have_tools() { return have_clang() && have_arm_sysroot() && have_qemu_arm(); }

uint32_t word(const std::string& data, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= data.size()) memcpy(&v, data.data() + at, 4);
  return v;
}

// The dynamic entries of a little-endian ELF32 output, by tag.
std::map<uint32_t, uint32_t> dynamic_entries(const Mini_elf& e) {
  std::map<uint32_t, uint32_t> tags;
  if (const Elf_section* d = e.section(".dynamic"))
    for (size_t at = 0; at + 8 <= d->data.size() && word(d->data, at); at += 8) tags[word(d->data, at)] = word(d->data, at + 4);
  return tags;
}

// The dynamic entries that name strings, as (tag, string) in order.
std::vector<std::pair<uint32_t, std::string>> dynamic_strings(const Mini_elf& e) {
  std::vector<std::pair<uint32_t, std::string>> out;
  const Elf_section* d = e.section(".dynamic");
  const Elf_section* strs = e.section(".dynstr");
  if (!d || !strs) return out;
  for (size_t at = 0; at + 8 <= d->data.size() && word(d->data, at); at += 8) {
    uint32_t tag = word(d->data, at), v = word(d->data, at + 4);
    bool named = tag == elf::DT_NEEDED || tag == elf::DT_SONAME || tag == elf::DT_FILTER ||
                 tag == elf::DT_AUXILIARY || tag == elf::DT_AUDIT || tag == elf::DT_DEPAUDIT;
    if (named && v < strs->data.size()) out.emplace_back(tag, strs->data.c_str() + v);
  }
  return out;
}

uint32_t zov_hash(const std::string& name) {
  uint32_t h = 5381;
  for (unsigned char c : name) h = h * 33 + c;
  return h;
}

// Looks a name up through .zov.hash as the loader does: the bloom filter,
// the bucket, then the chain; the symbol index found, or 0.
uint32_t zov_lookup(const std::string& t, const std::vector<Elf_symbol>& dynsyms, const std::string& name) {
  uint32_t nb = word(t, 0), symndx = word(t, 4), maskwords = word(t, 8), shift2 = word(t, 12);
  if (!nb || !maskwords) return 0;
  uint32_t h = zov_hash(name);
  uint32_t bloom = word(t, 16 + 4 * ((h / 32) % maskwords));
  if (!((bloom >> (h % 32)) & 1) || !((bloom >> ((h >> shift2) % 32)) & 1)) return 0;
  const size_t buckets = 16 + 4 * size_t{maskwords}, chain = buckets + 4 * size_t{nb};
  uint32_t i = word(t, buckets + 4 * (h % nb));
  if (i < symndx) return 0;
  for (;; ++i) {
    uint32_t c = word(t, chain + 4 * (i - symndx));
    if ((c | 1) == (h | 1) && i < dynsyms.size() && dynsyms[i].name == name) return i;
    if ((c & 1) || chain + 4 * (i - symndx) >= t.size()) return 0;
  }
}

// --hash-style: which tables a shared library and a program get, every
// defined dynamic symbol found through .zov.hash, and the program (with the
// library's functions looked up through the tables its style gives) runs.
TEST(JexOutput, HashStyles) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string lib_src, main_src = "#include <stdio.h>\n";
  for (int k = 0; k < 12; ++k) {
    lib_src += "int lib_fn_" + std::to_string(k) + "(int x) { return x + " + std::to_string(k) + "; }\n";
    main_src += "int lib_fn_" + std::to_string(k) + "(int);\n";
  }
  lib_src += "int lib_data = 30;\n";
  main_src += "extern int lib_data;\nint main(void) {\n  int s = lib_data;\n";
  for (int k = 0; k < 12; ++k) main_src += "  s += lib_fn_" + std::to_string(k) + "(1);\n";
  main_src += "  printf(\"%d\\n\", s);\n  return 0;\n}\n";
  std::string lib = compile(dir, "lib.c", lib_src, Target::arm, {"-fPIC", "-O1"});
  std::string prog = compile(dir, "main.c", main_src, Target::arm, {"-fno-pic", "-O1"});
  ASSERT_FALSE(lib.empty() || prog.empty());
  struct Style {
    const char* name;
    bool sysv, zov;
  };
  for (const Style& s : {Style{"sysv", true, false}, Style{"ovek", false, true}, Style{"both", true, true}}) {
    SCOPED_TRACE(s.name);
    const std::string style = std::string("--hash-style=") + s.name;
    Run_result l = run({"jex", "-shared", style, "-o", "libh.so", lib}, {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    std::vector<std::string> link = arm_dynamic_link("prog", {prog, "-L.", "-lh", "-rpath", dir.path()}, {style});
    link[0] = "jex";
    Run_result p = run(link, {.cwd = dir.path()});
    ASSERT_EQ(p.status, 0) << p.err;
    for (const char* out : {"libh.so", "prog"}) {
      SCOPED_TRACE(out);
      Mini_elf e = Mini_elf::load(dir.file(out));
      ASSERT_EQ(e.error(), "");
      std::map<uint32_t, uint32_t> tags = dynamic_entries(e);
      const Elf_section* hash = e.section(".hash");
      const Elf_section* zov = e.section(".zov.hash");
      EXPECT_EQ(hash != nullptr, s.sysv);
      EXPECT_EQ(tags.count(elf::DT_HASH), s.sysv ? 1u : 0u);
      EXPECT_EQ(zov != nullptr, s.zov);
      EXPECT_EQ(tags.count(elf::DT_ZOV_HASH), s.zov ? 1u : 0u);
      if (!zov) continue;
      EXPECT_EQ(zov->hdr.sh_type, elf::SHT_ZOV_HASH);
      EXPECT_EQ(tags[elf::DT_ZOV_HASH], zov->hdr.sh_addr);
      ASSERT_LT(zov->hdr.sh_link, e.sections().size());
      EXPECT_EQ(e.sections()[zov->hdr.sh_link].name, ".dynsym");
      // The symbols the table leaves out (undefined, with no value here)
      // come first; each of the others is found through it.
      std::vector<Elf_symbol> dynsyms = e.symbols(true);
      const uint32_t symndx = word(zov->data, 4);
      size_t found = 0;
      for (size_t i = 1; i < dynsyms.size(); ++i) {
        if (i < symndx) {
          EXPECT_EQ(dynsyms[i].sym.st_shndx, elf::SHN_UNDEF) << dynsyms[i].name;
          EXPECT_EQ(dynsyms[i].sym.st_value, 0u) << dynsyms[i].name;
          continue;
        }
        EXPECT_EQ(zov_lookup(zov->data, dynsyms, dynsyms[i].name), i) << dynsyms[i].name;
        ++found;
      }
      EXPECT_GE(found, 13u);  // the library's functions and data, or the program's PLT entries and copy
      EXPECT_EQ(zov_lookup(zov->data, dynsyms, "not_there"), 0u);
    }
    Run_result r = run_arm({dir.file("prog")});
    EXPECT_EQ(r.out, "108\n") << r.err;
    EXPECT_EQ(r.status, 0);
  }
  // Over the same dynamic symbols (a version script leaves only the
  // library's functions) the table is jex.vantor's: the same header, bloom
  // filter and buckets, and the same hashes in the chain (in each bucket
  // the symbols keep each linker's own order, the last one marked).
  dir.write("fns.map", "{ global: lib_fn_*; local: *; };\n");
  std::string tables[2];
  for (int k = 0; k < 2; ++k) {
    Run_result l = run({k ? "jex.vantor" : "jex", "-shared", "--hash-style=ovek", "--version-script=fns.map", "-o",
                        "libv.so", lib},
                       {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    Mini_elf e = Mini_elf::load(dir.file("libv.so"));
    const Elf_section* zov = e.section(".zov.hash");
    ASSERT_TRUE(zov);
    tables[k] = zov->data;
  }
  ASSERT_EQ(tables[0].size(), tables[1].size());
  const size_t chain = 16 + 4 * size_t{word(tables[0], 8)} + 4 * size_t{word(tables[0], 0)};
  ASSERT_LE(chain, tables[0].size());
  EXPECT_EQ(tables[0].substr(0, chain), tables[1].substr(0, chain));
  std::vector<uint32_t> words[2];
  for (int k = 0; k < 2; ++k) {
    for (size_t at = chain; at + 4 <= tables[k].size(); at += 4) words[k].push_back(word(tables[k], at) & ~1u);
    std::sort(words[k].begin(), words[k].end());
  }
  EXPECT_EQ(words[0], words[1]);
}

// -x, -X, -s and --retain-symbols-file in a relocatable link: the symbols
// they leave out go, those a kept relocation names stay (a static
// function called through its own symbol), and the relocation still names
// it.
TEST(JexOutput, RelocatableLinkDropsSymbols) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = compile(dir, "a.c",
                          "static int helper(int x) { return x * 3; }\n"
                          "int (*volatile keep_ptr)(int) = helper;\n"
                          "int ga(int x) { return helper(x) + 1; }\n"
                          "__asm__(\".text\\nlocal_label: nop\\n\");\n",
                          Target::arm, {"-fno-pic", "-O1"});
  std::string t = compile(dir, "t.c",
                          "__attribute__((noinline)) static int helper(int x) { return x * 5; }\n"
                          "int tb(int x) { return helper(x) + 2; }\n",
                          Target::arm, {"-fno-pic", "-O1", "-ffunction-sections"});
  ASSERT_FALSE(a.empty() || t.empty());
  // Temporary labels, kept by the assembler's -L.
  dir.write("l.s", ".text\n.globl f\nf: bx lr\n.Llocal: nop\n.data\n.Lword: .word .Llocal\n");
  ASSERT_EQ(run({"kesh", "-L", "-o", "l.o", "l.s"}, {.cwd = dir.path()}).status, 0);
  dir.write("keep.txt", "ga\n");
  struct Case {
    const char* option;
    std::vector<std::string> symbols;  // the output's symbols but section and mapping symbols, sorted
  };
  const std::vector<std::string> all = {".Llocal", ".Lword", "a.c", "f", "ga", "helper", "helper", "keep_ptr",
                                        "local_label", "t.c", "tb"};
  const Case cases[] = {
      {nullptr, all},
      {"-X", {"a.c", "f", "ga", "helper", "helper", "keep_ptr", "local_label", "t.c", "tb"}},
      {"-x", {"f", "ga", "helper", "keep_ptr", "tb"}},
      {"-s", {"f", "ga", "helper", "keep_ptr", "tb"}},
      {"--retain-symbols-file=keep.txt", {"ga", "helper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "no option");
    std::vector<std::string> args = {"jex", "-r", "-o", "r.o", a, t, "l.o"};
    if (c.option) args.insert(args.begin() + 2, c.option);
    Run_result r = run(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf e = Mini_elf::load(dir.file("r.o"));
    ASSERT_EQ(e.error(), "");
    std::vector<std::string> names;
    for (const Elf_symbol& y : e.symbols())
      if (!y.name.empty() && y.name[0] != '$' && y.type() != elf::STT_SECTION) names.push_back(y.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.symbols);
    std::vector<Elf_reloc> calls = e.relocs_for(".text.tb");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].symbol, "helper");
  }
}

// A library loaded only for another library's DT_NEEDED entry resolves the
// program's own reference with --copy-dt-needed-entries (and then gets a
// DT_NEEDED entry of the program's); without it the reference stays
// undefined.
TEST(JexOutput, CopyDtNeededEntries) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string b = compile(dir, "b.c", "int b_fn(int x) { return x * 2; }\n", Target::arm, {"-fPIC", "-O1"});
  std::string a = compile(dir, "a.c", "int b_fn(int);\nint a_fn(int x) { return b_fn(x) + 1; }\n", Target::arm,
                          {"-fPIC", "-O1"});
  std::string m = compile(dir, "m.c",
                          "#include <stdio.h>\nint a_fn(int);\nint b_fn(int);\n"
                          "int main(void) { printf(\"%d\\n\", a_fn(3) + b_fn(10)); return 0; }\n",
                          Target::arm, {"-O1"});
  ASSERT_FALSE(a.empty() || b.empty() || m.empty());
  ASSERT_EQ(run({"jex", "-shared", "-soname", "libb.so", "-o", "libb.so", b}, {.cwd = dir.path()}).status, 0);
  ASSERT_EQ(run({"jex", "-shared", "-soname", "liba.so", "-o", "liba.so", a, "-L.", "-lb"}, {.cwd = dir.path()}).status, 0);
  auto link = [&](const std::vector<std::string>& flags) {
    std::vector<std::string> args = arm_dynamic_link("prog", {m, "-L.", "-la", "-rpath", dir.path()}, flags);
    args[0] = "jex";
    return run(args, {.cwd = dir.path()});
  };
  Run_result plain = link({});
  EXPECT_NE(plain.status, 0);
  EXPECT_NE(plain.err.find("undefined reference to `b_fn'"), std::string::npos) << plain.err;
  EXPECT_FALSE(file_exists(dir.file("prog")));
  Run_result copied = link({"--copy-dt-needed-entries"});
  ASSERT_EQ(copied.status, 0) << copied.err;
  Mini_elf e = Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(e.error(), "");
  std::vector<std::pair<uint32_t, std::string>> named = dynamic_strings(e);
  EXPECT_NE(std::find(named.begin(), named.end(), std::make_pair(uint32_t(elf::DT_NEEDED), std::string("libb.so"))),
            named.end());
  Run_result r = run_arm({dir.file("prog")});
  EXPECT_EQ(r.out, "27\n") << r.err;
}

// --warn-common: the first line names the new file, the second the one the
// earlier common or definition came from.
TEST(JexOutput, WarnCommonNamesBothFiles) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  const std::vector<std::string> common = {"-fno-pic", "-O1", "-fcommon"};
  compile(dir, "s.c", "void _start(void) { for (;;) {} }\n", Target::arm, common);
  compile(dir, "big.c", "int c[8];\n", Target::arm, common);
  compile(dir, "small.c", "int c[2];\n", Target::arm, common);
  compile(dir, "same.c", "int c[2];\n", Target::arm, common);
  compile(dir, "def.c", "int c[4] = {1};\n", Target::arm, common);
  struct Case {
    const char* first;
    const char* second;
    const char* err;
  };
  const Case cases[] = {
      {"big.o", "small.o",
       "small.o: warning: common of `c' overridden by larger common\nbig.o: warning: larger common is here\n"},
      {"small.o", "big.o",
       "big.o: warning: common of `c' overriding smaller common\nsmall.o: warning: smaller common is here\n"},
      {"small.o", "same.o", "same.o: warning: multiple common of `c'\nsmall.o: warning: previous common is here\n"},
      {"small.o", "def.o", "def.o: warning: definition of `c' overriding common\nsmall.o: warning: common is here\n"},
      {"def.o", "small.o", "small.o: warning: common of `c' overridden by definition\ndef.o: warning: defined here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    Run_result r = run({"jex", "--warn-common", "-o", "p", "s.o", c.first, c.second}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

// The stack segment: executable when an input's stack note (a code
// section) asks for it, also through a relocatable link, unless -z
// noexecstack; an input with a plain note or none asks for nothing.  Both
// linkers agree.
TEST(JexOutput, StackNoteAsksForAnExecutableStack) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "x.c",
          "__asm__(\".section .note.ZOV-stack,\\\"x\\\",%progbits\\n.previous\\n\");\n"
          "void _start(void) { for (;;) {} }\n",
          Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "n.c", "__asm__(\".section .note.ZOV-stack,\\\"\\\",%progbits\\n.previous\\n\");\nint n_data;\n",
          Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "s.c", "void _start(void) { for (;;) {} }\n", Target::arm, {"-fno-pic", "-O1"});
  ASSERT_EQ(run({"jex", "-r", "-o", "r.o", "x.o", "n.o"}, {.cwd = dir.path()}).status, 0);
  // A relocatable output has one note, which asks for what the option or,
  // without one, any input asks for.
  const struct {
    std::vector<std::string> args;
    bool executable;
  } relocatable[] = {
      {{"n.o", "x.o"}, true},
      {{"-z", "noexecstack", "x.o", "n.o"}, false},
      {{"-z", "execstack", "n.o", "x.o"}, true},
  };
  for (const auto& c : relocatable) {
    std::vector<std::string> args = {"jex", "-r", "-o", "r2.o"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    ASSERT_EQ(run(args, {.cwd = dir.path()}).status, 0);
    Mini_elf r = Mini_elf::load(dir.file("r2.o"));
    std::vector<const Elf_section*> notes;
    for (const Elf_section& s : r.sections())
      if (s.name == ".note.ZOV-stack") notes.push_back(&s);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ((notes[0]->hdr.sh_flags & elf::SHF_EXECINSTR) != 0, c.executable);
  }
  struct Case {
    std::vector<std::string> args;
    bool executable;
  };
  const Case cases[] = {
      {{"n.o", "x.o"}, true},
      {{"x.o", "n.o"}, true},
      {{"r.o"}, true},
      {{"-z", "noexecstack", "x.o", "n.o"}, false},
      {{"s.o", "n.o"}, false},
      {{"-z", "execstack", "s.o", "n.o"}, true},
  };
  for (const char* linker : {"jex", "jex.vantor"})
    for (const Case& c : cases) {
      std::vector<std::string> args = {linker, "-o", "p"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(testing::PrintToString(args));
      Run_result r = run(args, {.cwd = dir.path()});
      ASSERT_EQ(r.status, 0) << r.err;
      Mini_elf e = Mini_elf::load(dir.file("p"));
      ASSERT_EQ(e.error(), "");
      auto stack = std::find_if(e.segments().begin(), e.segments().end(),
                                [](const elf::Phdr& p) { return p.p_type == elf::PT_ZOV_STACK; });
      ASSERT_NE(stack, e.segments().end());
      EXPECT_EQ(stack->p_flags, elf::PF_R | elf::PF_W | (c.executable ? elf::PF_X : 0u));
    }
}

// A link error in an object without debugging information names the
// function and the source file of the object's file symbol (the object
// itself may be a compiler's temporary file); in a relocatable output of
// two files a global's file is not plain, and only the function is named.
TEST(JexOutput, LinkErrorNamesTheSourceFile) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string u = compile(dir, "u.c", "extern int missing(void);\nint use(void) { return missing() + 1; }\n",
                          Target::arm, {"-fno-pic", "-O1"});
  std::string s = compile(dir, "s.c", "void _start(void) { for (;;) {} }\n", Target::arm, {"-fno-pic", "-O1"});
  ASSERT_FALSE(u.empty() || s.empty());
  ASSERT_EQ(rename(u.c_str(), dir.file("cc1x2Y.o").c_str()), 0);
  ASSERT_EQ(run({"jex", "-r", "-o", "both.o", "cc1x2Y.o", "s.o"}, {.cwd = dir.path()}).status, 0);
  struct Case {
    std::vector<std::string> inputs;
    const char* err;
  };
  const Case cases[] = {
      {{"cc1x2Y.o", "s.o"}, "cc1x2Y.o: In function `use':\nu.c:(.text+0x4): undefined reference to `missing'\n"},
      {{"both.o"}, "both.o: In function `use':\n(.text+0x4): undefined reference to `missing'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    std::vector<std::string> args = {"jex", "-o", "p"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    Run_result r = run(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// -F, -f, --audit and -P (--depaudit) become the dynamic entries that name
// those libraries, each -f one of its own; a shared input's audit
// libraries audit the program's dependencies.  A filter library (a stub
// that names the real library with -F or -f) hands the loader the real
// definition.
TEST(JexOutput, FilterAndAuditEntries) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string b = compile(dir, "b.c", "int b_fn(int x) { return x * 2; }\n", Target::arm, {"-fPIC", "-O1"});
  std::string stub = compile(dir, "stub.c", "int b_fn(int x) { return -1; }\n", Target::arm, {"-fPIC", "-O1"});
  std::string m = compile(dir, "m.c",
                          "#include <stdio.h>\nint b_fn(int);\n"
                          "int main(void) { printf(\"%d\\n\", b_fn(10)); return 0; }\n",
                          Target::arm, {"-O1"});
  ASSERT_FALSE(b.empty() || stub.empty() || m.empty());
  ASSERT_EQ(run({"jex", "-shared", "-soname", "libb.so", "-o", "libb.so", b}, {.cwd = dir.path()}).status, 0);
  using Entries = std::vector<std::pair<uint32_t, std::string>>;
  struct Case {
    std::vector<std::string> flags;
    Entries lib;   // the filter library's named entries
    Entries prog;  // the program's, beside its DT_NEEDED ones
  };
  const Case cases[] = {
      {{"-F", "libb.so"}, {{elf::DT_SONAME, "libf.so"}, {elf::DT_FILTER, "libb.so"}}, {}},
      {{"-f", "libb.so", "--auxiliary=libnone.so"},
       {{elf::DT_SONAME, "libf.so"}, {elf::DT_AUXILIARY, "libb.so"}, {elf::DT_AUXILIARY, "libnone.so"}},
       {}},
      {{"-f", "libb.so", "--audit", "au1.so", "--audit=au2.so", "--audit", "au1.so", "-P", "dep.so"},
       {{elf::DT_SONAME, "libf.so"}, {elf::DT_AUXILIARY, "libb.so"}, {elf::DT_AUDIT, "au1.so:au2.so"},
        {elf::DT_DEPAUDIT, "dep.so"}},
       {{elf::DT_DEPAUDIT, "au1.so:au2.so"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    std::vector<std::string> args = {"jex", "-shared", "-soname", "libf.so", "-o", "libf.so", stub};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Run_result l = run(args, {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    Mini_elf lib = Mini_elf::load(dir.file("libf.so"));
    ASSERT_EQ(lib.error(), "");
    EXPECT_EQ(dynamic_strings(lib), c.lib);
    std::vector<std::string> link = arm_dynamic_link("prog", {m, "-L.", "-lf", "-rpath", dir.path()});
    link[0] = "jex";
    Run_result p = run(link, {.cwd = dir.path()});
    ASSERT_EQ(p.status, 0) << p.err;
    Mini_elf prog = Mini_elf::load(dir.file("prog"));
    Entries named;
    for (const auto& e : dynamic_strings(prog))
      if (e.first != elf::DT_NEEDED) named.push_back(e);
    EXPECT_EQ(named, c.prog);
    // With audit libraries that do not exist the loader refuses to start.
    if (c.prog.empty()) {
      Run_result r = run_arm({dir.file("prog")});
      EXPECT_EQ(r.out, "20\n") << r.err;
    }
  }
}

// Mergeable sections: the strings and constants two objects share, and
// the debugging strings, are kept once (.debug_str as small as
// jex.vantor's, no string in it twice); the program, whose references
// reach the strings through section symbols, local symbols and offsets
// into a string, runs as jex.vantor's, and its debugging names are the
// same.
TEST(JexOutput, MergeableSectionsAreMerged) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  const char* const a_src =
      "#include <stdio.h>\n"
      "const char* b_text(void);\n"
      "double b_scale(double);\n"
      "static const char* const tail = \"shared world\";\n"
      "int main(void) {\n"
      "  const char* s = \"hello shared world\";\n"
      "  printf(\"%s|%s|%s|%s|%.2f\\n\", s, b_text(), &s[6], tail, b_scale(1.0) * 2.75);\n"
      "  return 0;\n"
      "}\n";
  const char* const b_src =
      "struct point { int x, y; };\n"
      "const char* b_text(void) { return \"hello shared world\"; }\n"
      "double b_scale(double x) { return x * 2.75; }\n"
      "int use_point(struct point* p) { return p->x + p->y; }\n";
  for (const char* pic : {"-fno-pic", "-fPIE"}) {
    SCOPED_TRACE(pic);
    std::string a = compile(dir, "a.c", a_src, Target::arm, {pic, "-O1", "-g", "-gdwarf-4"});
    std::string b = compile(dir, "b.c", b_src, Target::arm, {pic, "-O1", "-g", "-gdwarf-4"});
    ASSERT_FALSE(a.empty() || b.empty());
    std::string debug_str[2];
    for (int k = 0; k < 2; ++k) {
      const char* linker = k ? "jex.vantor" : "jex";
      std::vector<std::string> link = arm_dynamic_link(k ? "prog.v" : "prog", {a, b});
      link[0] = linker;
      Run_result l = run(link, {.cwd = dir.path()});
      ASSERT_EQ(l.status, 0) << linker << ": " << l.err;
      Run_result r = run_arm({dir.file(k ? "prog.v" : "prog")});
      EXPECT_EQ(r.out, "hello shared world|hello shared world|shared world|shared world|7.56\n") << linker << r.err;
      Mini_elf e = Mini_elf::load(dir.file(k ? "prog.v" : "prog"));
      ASSERT_EQ(e.error(), "");
      const Elf_section* ds = e.section(".debug_str");
      ASSERT_TRUE(ds) << linker;
      debug_str[k] = ds->data;
    }
    EXPECT_EQ(debug_str[0].size(), debug_str[1].size());
    std::vector<std::string> strings;
    for (size_t at = 0; at < debug_str[0].size(); at += strings.back().size() + 1)
      strings.emplace_back(debug_str[0].c_str() + at);
    std::sort(strings.begin(), strings.end());
    EXPECT_EQ(std::adjacent_find(strings.begin(), strings.end()), strings.end()) << "a string kept twice";
    const std::string image = read_file(dir.file("prog"));
    const std::string literal("hello shared world\0", 19);
    size_t first = image.find(literal);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(image.find(literal, first + 1), std::string::npos) << "the literal kept twice";
    Run_result dj = run({"prav", "--dwarf=info", "prog"}, {.cwd = dir.path()});
    Run_result dv = run({"prav", "--dwarf=info", "prog.v"}, {.cwd = dir.path()});
    auto names = [](const std::string& dump) {
      std::string n;
      for (size_t at = dump.find("DW_AT_name"); at != std::string::npos; at = dump.find("DW_AT_name", at + 1))
        n += dump.substr(at, dump.find('\n', at) - at) + "\n";
      return n;
    };
    EXPECT_NE(names(dj.out), "");
    EXPECT_EQ(names(dj.out), names(dv.out));
  }
}

// Merged strings of a section that asks for 8-byte alignment keep it, each
// one (code copies them with doubleword loads); equal strings of two inputs
// are kept once, and of many (a group of that many inputs is read and
// merged on the link's threads), in the order they first come.  Mergeable inputs of different entry sizes in one
// output section make it a plain one.
TEST(JexOutput, MergedEntriesKeepTheirAlignment) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  auto strings = [](const char* first, const char* second) {
    return std::string("__asm__(\".section .rodata.str1.8,\\\"aMS\\\",%progbits,1\\n.p2align 3\\n.globl ") + first +
           "\\n" + first + ": .asciz \\\"abc\\\"\\n.p2align 3\\n.globl " + second + "\\n" + second +
           ": .asciz \\\"defghij\\\"\\n.previous\\n\");\n";
  };
  compile(dir, "s.c",
          strings("s1", "s2") + "extern char t1[], t2[];\nchar* used[] = {t1, t2};\nvoid _start(void) { for (;;) {} }\n",
          Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "t.c", strings("t1", "t2"), Target::arm, {"-fno-pic", "-O1"});
  Run_result r = run({"jex", "-o", "p", "s.o", "t.o"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf e = Mini_elf::load(dir.file("p"));
  ASSERT_EQ(e.error(), "");
  for (const char* name : {"s1", "s2", "t1", "t2"}) {
    auto y = e.symbol(name);
    ASSERT_TRUE(y) << name;
    EXPECT_EQ(0u, y->sym.st_value % 8) << name;
  }
  EXPECT_EQ(e.symbol("s2")->sym.st_value, e.symbol("t2")->sym.st_value);
  const Elf_section* rodata = e.section(".rodata");
  ASSERT_TRUE(rodata);
  for (const auto& [name, text] : {std::pair{"s1", "abc"}, std::pair{"t2", "defghij"}})
    EXPECT_EQ(text, std::string(rodata->data.c_str() + (e.symbol(name)->sym.st_value - rodata->hdr.sh_addr))) << name;

  compile(dir, "k.c",
          "__asm__(\".section .rodata.cst4,\\\"aM\\\",%progbits,4\\n.globl k1\\nk1: .word 0x12345678\\n.previous\\n\");\n",
          Target::arm, {"-fno-pic", "-O1"});
  dir.write("mix.ld", "SECTIONS { .ro : { *(.rodata.cst4) *(.rodata.str1.8) } }\n");
  Run_result m = run({"jex", "-T", "mix.ld", "-o", "m", "s.o", "t.o", "k.o"}, {.cwd = dir.path()});
  ASSERT_EQ(m.status, 0) << m.err;
  const Elf_section* ro = Mini_elf::load(dir.file("m")).section(".ro");
  ASSERT_TRUE(ro);
  EXPECT_EQ(0u, ro->hdr.sh_flags & (elf::SHF_MERGE | elf::SHF_STRINGS));
  EXPECT_EQ(0u, ro->hdr.sh_entsize);

  // Many inputs: each holds the two shared strings and one of its own.
  constexpr int kMany = 70;
  std::vector<std::string> link = {"jex", "-o", "many", "s.o"};
  for (int i = 0; i < kMany; ++i) {
    std::string n = std::to_string(i);
    std::string src = "__asm__(\".section .rodata.str1.8,\\\"aMS\\\",%progbits,1\\n.p2align 3\\n.globl a" + n +
                      "\\na" + n + ": .asciz \\\"abc\\\"\\n.p2align 3\\n.globl o" + n + "\\no" + n +
                      ": .asciz \\\"own " + n + "\\\"\\n.p2align 3\\n.globl d" + n + "\\nd" + n +
                      ": .asciz \\\"defghij\\\"\\n.previous\\n\");\n";
    if (i == 0) src += "char t1[] = \"x\", t2[] = \"y\";\n";
    ASSERT_FALSE(compile(dir, "u" + n + ".c", src, Target::arm, {"-fno-pic", "-O1"}).empty()) << n;
    link.push_back("u" + n + ".o");
  }
  Run_result u = run(link, {.cwd = dir.path()});
  ASSERT_EQ(u.status, 0) << u.err;
  Mini_elf many = Mini_elf::load(dir.file("many"));
  ASSERT_EQ(many.error(), "");
  const Elf_section* merged = many.section(".rodata");
  ASSERT_TRUE(merged);
  auto text_of = [&](const std::string& name) {
    auto y = many.symbol(name);
    if (!y || y->sym.st_value % 8 || y->sym.st_value < merged->hdr.sh_addr ||
        y->sym.st_value - merged->hdr.sh_addr >= merged->data.size())
      return std::string("(misplaced)");
    return std::string(merged->data.c_str() + (y->sym.st_value - merged->hdr.sh_addr));
  };
  for (int i = 0; i < kMany; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(text_of("o" + n), "own " + n);
    EXPECT_EQ(text_of("a" + n), "abc");
    EXPECT_EQ(text_of("d" + n), "defghij");
    EXPECT_EQ(many.symbol("a" + n)->sym.st_value, many.symbol("s1")->sym.st_value) << n;
    EXPECT_EQ(many.symbol("d" + n)->sym.st_value, many.symbol("s2")->sym.st_value) << n;
    // (the strings in the order they first come, the inputs')
    if (i > 0) EXPECT_LT(many.symbol("o" + std::to_string(i - 1))->sym.st_value, many.symbol("o" + n)->sym.st_value) << n;
  }
  EXPECT_LT(many.symbol("s2")->sym.st_value, many.symbol("o0")->sym.st_value);
  // Each distinct string once, each at a multiple of 8 (none here is
  // longer than 8 bytes with its end; the padding between an input's
  // strings is an empty one).
  std::vector<std::string> kept;
  for (size_t at = 0; at < merged->data.size(); at += 8) kept.emplace_back(merged->data.c_str() + at);
  EXPECT_EQ(kept.size(), kMany + 3u) << ::testing::PrintToString(kept);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "a string kept twice";
}

// --gc-sections in a shared library and a PIE: what other modules may reach
// stays (a library's exported functions, a program's function only a
// library calls), what none may goes (hidden, made local by the version
// script, a program's unused function); the program runs.
TEST(JexOutput, GarbageCollectionOfSharedOutputs) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string lib = compile(dir, "lib.c",
                            "int prog_callback(int);\n"
                            "__attribute__((visibility(\"hidden\"))) int hidden_unused(int x) { return x - 1; }\n"
                            "int scripted_local(int x) { return x + 100; }\n"
                            "int exported_unused(int x) { return x + 5; }\n"
                            "int lib_call(int x) { return prog_callback(x) + 1; }\n",
                            Target::arm, {"-fPIC", "-O1", "-ffunction-sections", "-fdata-sections"});
  std::string prog = compile(dir, "prog.c",
                             "#include <stdio.h>\n"
                             "int lib_call(int);\n"
                             "int prog_callback(int x) { return 3 * x; }\n"
                             "int prog_unused(int x) { return x; }\n"
                             "int main(void) { printf(\"%d\\n\", lib_call(4)); return 0; }\n",
                             Target::arm, {"-fPIE", "-O1", "-ffunction-sections", "-fdata-sections"});
  ASSERT_FALSE(lib.empty() || prog.empty());
  dir.write("v.map", "{ global: *; local: scripted_local; };\n");
  Run_result l = run({"jex", "-shared", "--gc-sections", "--print-gc-sections", "--version-script=v.map", "-o",
                      "libg.so", lib},
                     {.cwd = dir.path()});
  ASSERT_EQ(l.status, 0) << l.err;
  for (const char* gone : {".text.hidden_unused", ".text.scripted_local"})
    EXPECT_NE(l.out.find(std::string("removing unused section '") + gone + "'"), std::string::npos) << gone << l.out;
  for (const char* kept : {".text.exported_unused", ".text.lib_call"})
    EXPECT_EQ(l.out.find(kept), std::string::npos) << kept;
  Mini_elf so = Mini_elf::load(dir.file("libg.so"));
  ASSERT_EQ(so.error(), "");
  EXPECT_TRUE(so.symbol("exported_unused", true).has_value());
  EXPECT_FALSE(so.symbol("scripted_local", true).has_value());
  std::vector<std::string> link =
      arm_dynamic_link("prog", {prog, "-L.", "-lg", "-rpath", dir.path()}, {"-pie", "--gc-sections", "--print-gc-sections"});
  link[0] = "jex";
  for (std::string& a : link)
    if (a.size() > 7 && a.compare(a.size() - 7, 7, "/crt1.o") == 0) a.replace(a.size() - 7, 7, "/Scrt1.o");
  Run_result p = run(link, {.cwd = dir.path()});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("removing unused section '.text.prog_unused'"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find(".text.prog_callback"), std::string::npos) << p.out;
  Run_result r = run_arm({dir.file("prog")});
  EXPECT_EQ(r.out, "13\n") << r.err;
  // --gc-keep-exported: a program's visible definitions stay too.
  link.push_back("--gc-keep-exported");
  Run_result k = run(link, {.cwd = dir.path()});
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_EQ(k.out.find(".text.prog_unused"), std::string::npos) << k.out;
  EXPECT_TRUE(Mini_elf::load(dir.file("prog")).symbol("prog_unused").has_value());
}

// What an output exports and how: --exclude-libs hides an archive's
// definitions, a script's HIDDEN and the built-in script's PROVIDE_HIDDEN
// symbols stay local, a weak reference that a shared library resolves
// stays weak, and programs and shared objects of hard-float code say so in
// their header (a relocatable output keeps its inputs' flags).
TEST(JexOutput, ExportsBindingsAndHeaderFlags) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string member = compile(dir, "m.c", "int foo(void) { return 3; }\n", Target::arm, {"-fPIC", "-O1"});
  std::string user = compile(dir, "u.c",
                             "extern int foo(void);\n"
                             "extern char hh[], __exidx_start[], __exidx_end[];\n"
                             "int bar(void) { return foo(); }\n"
                             "char* g(void) { return hh; }\n"
                             "long n(void) { return __exidx_end - __exidx_start; }\n",
                             Target::arm, {"-fPIC", "-O1"});
  ASSERT_FALSE(member.empty() || user.empty());
  ASSERT_EQ(run({"tuk", "rcs", "libfoo.a", member}, {.cwd = dir.path()}).status, 0);
  dir.write("hh.ld", "SECTIONS { .hh : { HIDDEN(hh = .); LONG(0) } } INSERT AFTER .text;\n");
  const struct {
    std::vector<std::string> flags;
    const char* symbol;
    bool exported;
  } rows[] = {
      {{}, "foo", true},
      {{"--exclude-libs", "ALL"}, "foo", false},
      {{"--exclude-libs", "libfoo"}, "foo", false},
      {{"--exclude-libs", "libbar.a:libfoo.a"}, "foo", false},
      {{"--exclude-libs", "libfo"}, "foo", true},
      {{}, "hh", false},
      {{}, "__exidx_start", false},
      {{}, "__exidx_end", false},
  };
  for (const auto& row : rows) {
    std::string how = row.symbol;
    for (const std::string& f : row.flags) how += " " + f;
    SCOPED_TRACE(how);
    std::vector<std::string> args = {"jex", "-shared", "-T", "hh.ld", "-o", "lib.so", user, "-L.", "-lfoo"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Run_result l = run(args, {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    Mini_elf so = Mini_elf::load(dir.file("lib.so"));
    ASSERT_EQ(so.error(), "");
    EXPECT_EQ(row.exported, so.symbol(row.symbol, true).has_value());
    auto local = so.symbol(row.symbol);
    ASSERT_TRUE(local);
    EXPECT_EQ(row.exported ? elf::STB_GLOBAL : elf::STB_LOCAL, local->bind());
    EXPECT_EQ(elf::EF_ARM_EABI_VER5 | elf::EF_ARM_ABI_FLOAT_HARD, so.header().e_flags);
  }

  std::string weak = compile(dir, "w.c",
                             "#include <stdio.h>\n"
                             "extern int dl_iterate_phdr(void*, void*) __attribute__((weak));\n"
                             "extern int nowhere(void) __attribute__((weak));\n"
                             "int main(void) { printf(\"%d %d\\n\", dl_iterate_phdr != 0, nowhere != 0); return 0; }\n",
                             Target::arm, {"-fPIE", "-O1"});
  ASSERT_FALSE(weak.empty());
  std::vector<std::string> link = arm_dynamic_link("prog", {weak});
  link[0] = "jex";
  Run_result p = run(link, {.cwd = dir.path()});
  ASSERT_EQ(p.status, 0) << p.err;
  Mini_elf prog = Mini_elf::load(dir.file("prog"));
  for (const char* name : {"dl_iterate_phdr", "nowhere", "printf"}) {
    auto y = prog.symbol(name, true);
    ASSERT_TRUE(y) << name;
    EXPECT_EQ(std::string(name) == "printf" ? elf::STB_GLOBAL : elf::STB_WEAK, y->bind()) << name;
  }
  EXPECT_EQ(elf::EF_ARM_EABI_VER5 | elf::EF_ARM_ABI_FLOAT_HARD, prog.header().e_flags);
  EXPECT_EQ(run_arm({dir.file("prog")}).out, "1 0\n");
  ASSERT_EQ(run({"jex", "-r", "-o", "r.o", weak}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(elf::EF_ARM_EABI_VER5, Mini_elf::load(dir.file("r.o")).header().e_flags);
}

// A ".zov.warning.SYM" warning is given at the relocation of each file
// that refers to SYM, once a file.
TEST(JexOutput, LinkWarningsAtTheReference) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "wd.c",
          "int wsym(void) { return 1; }\n"
          "__asm__(\".section .zov.warning.wsym,\\\"\\\",%progbits\\n.asciz \\\"wsym is deprecated\\\"\\n.previous\\n\");\n",
          Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "wu.c", "int wsym(void);\nvoid _start(void) { wsym(); for (;;) {} }\n", Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "wv.c", "int wsym(void);\nint other(void) { return wsym() + wsym(); }\n", Target::arm,
          {"-fno-pic", "-O1"});
  Run_result r = run({"jex", "-o", "w", "wu.o", "wv.o", "wd.o"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"wu", "wv"}) {
    std::string at = std::string(file) + ".c:(.text+0x";
    size_t first = r.err.find(at);
    ASSERT_NE(first, std::string::npos) << file << "\n" << r.err;
    EXPECT_NE(r.err.find("): warning: wsym is deprecated\n", first), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(at, first + 1), std::string::npos) << "more than once\n" << r.err;
  }
  EXPECT_EQ(r.err.find(".o: warning: wsym"), std::string::npos) << r.err;
}

// An object made of plain data (no code, no EABI version) links with
// objects of any EABI version, first or last.
TEST(JexOutput, DataObjectsGoWithAnyEabiVersion) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  dir.write("data.bin", "hello blob\n");
  ASSERT_EQ(run({"mirel", "-I", "binary", "-O", "elf32-littlearm", "-B", "arm", "data.bin", "blob.o"},
                {.cwd = dir.path()}).status, 0);
  compile(dir, "ub.c", "extern char _binary_data_bin_start[];\nchar* get(void) { return _binary_data_bin_start; }\n",
          Target::arm, {"-fPIC", "-O1"});
  for (const std::vector<std::string>& inputs : {std::vector<std::string>{"blob.o", "ub.o"}, {"ub.o", "blob.o"}}) {
    SCOPED_TRACE(inputs[0]);
    std::vector<std::string> args = {"jex", "-shared", "-o", "ub.so"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Run_result r = run(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Mini_elf::load(dir.file("ub.so")).header().e_flags & elf::EF_ARM_EABIMASK, elf::EF_ARM_EABI_VER5);
  }
}

}  // namespace
