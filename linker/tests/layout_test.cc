// The shape of linked outputs: segments, the RELRO area, TLS, the entries
// of .dynamic, and the order of input sections, on clang objects and the
// ARM C library, checked by running the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "dynamic_tags.h"

namespace {

const elf::Phdr* segment(const harness::Mini_elf& elf, uint32_t type) {
  for (const elf::Phdr& p : elf.segments())
    if (p.p_type == type) return &p;
  return nullptr;
}

using vantor_tests::dynamic_tags;

class Layout_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_clang() || !harness::have_arm_sysroot() || !harness::have_qemu_arm())
      GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  }
  harness::Temp_dir dir;
  const std::string libdir = harness::arm_libdir();

  std::string object(const std::string& name, const char* source,
                     const std::vector<std::string>& flags = {}) {
    std::string o = harness::compile(dir, name, source, harness::Target::arm, flags);
    EXPECT_FALSE(o.empty());
    return o;
  }
  // A program against the C library; extra inputs and options go before it.
  harness::Run_result link_program(const std::string& out, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file(out), libdir + "/crt1.o", libdir + "/crti.o"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-L" + libdir, "-lc", libdir + "/crtn.o"});
    return harness::run(argv);
  }
  int run(const std::string& out) {
    harness::Run_options opts;
    opts.env["LD_LIBRARY_PATH"] = dir.path();
    harness::Run_result r = harness::run_arm({dir.file(out)}, opts);
    EXPECT_EQ(r.err, "") << out;
    return r.status;
  }
};

// Thread-local data with and without contents (the latter more aligned
// than the template's start), a pointer table that is
// read-only after relocation, and a constructor whose work the compiler
// cannot fold away.
const char tls_program[] =
    "__thread int with_value = 5;\n"
    "__thread int zeroed[3] __attribute__((aligned(64)));\n"
    "extern int seed; int seed = 2;\n"
    "int start = 1;\n"
    "static int add(int x) { return x + 1; }\n"
    "static int sub(int x) { return x - 1; }\n"
    "int (*const table[])(int) = {add, sub};\n"
    "__attribute__((constructor)) static void init(void) { start += *(volatile int *)&seed; }\n"
    "int main(void) {\n"
    "  zeroed[2] += with_value;\n"
    "  return table[0](start) + zeroed[2] + with_value;\n"  // 4 + 5 + 5
    "}\n";

TEST_F(Layout_test, TlsAndRelroSegments) {
  std::string obj = object("tls.c", tls_program, {"-fPIC"});
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    bool relro;
  };
  const std::vector<Row> rows = {
      {"default", {}, true},
      {"-z now", {"-z", "now"}, true},
      {"-z norelro", {"-z", "norelro"}, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "tls" + std::to_string(n++);
    std::vector<std::string> args = row.flags;
    args.push_back(obj);
    harness::Run_result r = link_program(out, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run(out), 14);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* tdata = elf.section(".tdata");
    const harness::Elf_section* tbss = elf.section(".tbss");
    ASSERT_NE(tdata, nullptr);
    ASSERT_NE(tbss, nullptr);
    // The TLS template spans .tdata and .tbss only, whatever follows.
    const elf::Phdr* tls = segment(elf, elf::PT_TLS);
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(tls->p_vaddr, tdata->hdr.sh_addr);
    EXPECT_EQ(tls->p_filesz, tdata->hdr.sh_size);
    EXPECT_EQ(tls->p_align, 64u);
    EXPECT_EQ(tls->p_vaddr % 64, 0u);
    EXPECT_EQ(tls->p_memsz, 0x80u);  // .tbss at 64, 12 bytes, rounded up to 64
    const elf::Phdr* relro = segment(elf, elf::PT_ZOV_RELRO);
    ASSERT_EQ(relro != nullptr, row.relro);
    if (relro == nullptr) continue;
    // The area ends on a page, and holds .dynamic and the pointer table.
    EXPECT_EQ((relro->p_vaddr + relro->p_memsz) % 0x1000, 0u);
    EXPECT_EQ(relro->p_vaddr, tdata->hdr.sh_addr);
    for (const char* name : {".dynamic", ".data.rel.ro", ".init_array"}) {
      const harness::Elf_section* s = elf.section(name);
      ASSERT_NE(s, nullptr) << name;
      EXPECT_GE(s->hdr.sh_addr, relro->p_vaddr) << name;
      EXPECT_LE(s->hdr.sh_addr + s->hdr.sh_size, relro->p_vaddr + relro->p_memsz) << name;
    }
    // Writable data that is not RELRO starts after the area.
    EXPECT_GE(elf.section(".data")->hdr.sh_addr, relro->p_vaddr + relro->p_memsz);
  }
}

// A shared object's constructors run only through DT_INIT_ARRAY.
const char library[] =
    "int value = 1;\n"
    "extern int seed; int seed = 8;\n"
    "__attribute__((constructor)) static void init(void) { value += *(volatile int *)&seed; }\n"
    "int get(void) { return value; }\n";

TEST_F(Layout_test, DynamicEntries) {
  std::string lib = object("lib.c", library, {"-fPIC"});
  std::string prog = object("main.c", "int get(void);\nint main(void) { return get(); }\n");
  struct Row {
    const char* name;
    bool shared;
    std::vector<std::string> flags;
    std::map<int64_t, std::vector<uint64_t>> want;  // tag -> values ({} = absent)
  };
  const std::vector<Row> rows = {
      // Five spare entries by default, then the terminator.
      {"library", true, {}, {{elf::DT_FLAGS, {}}, {elf::DT_FLAGS_1, {}}, {elf::DT_NULL, {0, 0, 0, 0, 0, 0}}}},
      {"library --spare-dynamic-tags=0", true, {"--spare-dynamic-tags=0"}, {{elf::DT_NULL, {0}}}},
      {"program --spare-dynamic-tags 2", false, {"--spare-dynamic-tags", "2"}, {{elf::DT_NULL, {0, 0, 0}}}},
      {"library -z nodelete -z now",
       true,
       {"-z", "nodelete", "-z", "now"},
       {{elf::DT_FLAGS, {elf::DF_BIND_NOW}}, {elf::DT_FLAGS_1, {elf::DF_1_NODELETE | elf::DF_1_NOW}}}},
      {"program -z nodelete", false, {"-z", "nodelete"}, {{elf::DT_FLAGS_1, {}}}},
      {"program -z origin -Bsymbolic",
       false,
       {"-z", "origin", "-Bsymbolic"},
       {{elf::DT_FLAGS, {elf::DF_ORIGIN | elf::DF_SYMBOLIC}},
        {elf::DT_SYMBOLIC, {0}},
        {elf::DT_FLAGS_1, {elf::DF_1_ORIGIN}}}},
  };
  // The library everyone runs with.
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-o", dir.file("libl.so"), lib});
  ASSERT_EQ(r.status, 0) << r.err;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "d" + std::to_string(n++);
    std::vector<std::string> args = row.flags;
    if (row.shared) {
      args.insert(args.begin(), {"jex.vantor", "-shared", "-o", dir.file(out + ".so")});
      args.push_back(lib);
      r = harness::run(args);
    } else {
      args.insert(args.end(), {prog, dir.file("libl.so")});
      r = link_program(out, args);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(row.shared ? out + ".so" : out));
    ASSERT_EQ(elf.error(), "");
    auto tags = dynamic_tags(elf);
    for (const auto& [tag, values] : row.want) EXPECT_EQ(tags[tag], values) << "tag " << tag;
    // The null entries end the section.
    const harness::Elf_section* dynamic = elf.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    size_t nulls = tags[elf::DT_NULL].size();
    EXPECT_EQ(dynamic->data.substr(dynamic->data.size() - 8 * nulls), std::string(8 * nulls, '\0'));
    if (row.shared) {
      // The constructor array, with its address and size.
      const harness::Elf_section* init = elf.section(".init_array");
      ASSERT_NE(init, nullptr);
      EXPECT_EQ(tags[elf::DT_INIT_ARRAY], std::vector<uint64_t>{init->hdr.sh_addr});
      EXPECT_EQ(tags[elf::DT_INIT_ARRAYSZ], std::vector<uint64_t>{init->hdr.sh_size});
    } else {
      // crti.o defines _init and _fini.
      ASSERT_EQ(tags[elf::DT_INIT].size(), 1u);
      EXPECT_EQ(tags[elf::DT_INIT][0], elf.symbol("_init")->sym.st_value);
      ASSERT_EQ(tags[elf::DT_FINI].size(), 1u);
      EXPECT_EQ(tags[elf::DT_FINI][0], elf.symbol("_fini")->sym.st_value);
      EXPECT_EQ(run(out), 9);
    }
  }
}

}  // namespace

namespace {

// Constructors run in priority order, the ones without a priority last;
// an array section typed as plain data joins the others.
const char prioritised[] =
    "int order = 0;\n"
    "extern int one; int one = 1;\n"
    "static void note(int n) { order = order * 10 + n * *(volatile int *)&one; }\n"
    "__attribute__((constructor)) static void plain(void) { note(3); }\n"
    "void late(void) { note(2); }\n"
    "__asm__(\".section .init_array.00200,\\\"aw\\\",%progbits\\n .word late\\n .text\\n\");\n"
    "__attribute__((constructor(101))) static void early(void) { note(1); }\n"
    "int main(void) { return order == 123 ? 0 : 1 + order % 100; }\n";

// Constructor tables of the old scheme: they run from their end, a
// prioritised one before the plain one.  In .init_array they run all the
// same.
const char old_tables[] =
    "int order = 0;\n"
    "void f1(void) { order = order * 10 + 1; }\n"
    "void f2(void) { order = order * 10 + 2; }\n"
    "void f3(void) { order = order * 10 + 3; }\n"
    "__asm__(\".section .ctors,\\\"aw\\\",%progbits\\n .word f1\\n .word f2\\n\"\n"
    "        \".section .ctors.65000,\\\"aw\\\",%progbits\\n .word f3\\n .text\\n\");\n"
    "int main(void) { return order == 321 ? 0 : 1; }\n";

// Functions in sections of their own, defined in the order z, b, a, c, and
// one marked hot.
const char functions[] =
    "__attribute__((noinline)) int fz(int x) { return x + 1; }\n"
    "__attribute__((noinline)) int fb(int x) { return x + 2; }\n"
    "__attribute__((noinline)) int fa(int x) { return x + 3; }\n"
    "__attribute__((noinline, section(\".text.hot.fh\"))) int fh(int x) { return x + 4; }\n"
    "__attribute__((noinline)) int fc(int x) { return x + 5; }\n"
    "int main(void) { return fz(0) + fb(0) + fa(0) + fh(0) + fc(0); }\n";

}  // namespace

TEST_F(Layout_test, InputSectionOrder) {
  std::string ctors = object("ctors.c", prioritised);
  ASSERT_EQ(link_program("ctors", {ctors}).status, 0);
  EXPECT_EQ(run("ctors"), 0);
  int arrays = 0;
  harness::Mini_elf with_priorities = harness::Mini_elf::load(dir.file("ctors"));
  for (const harness::Elf_section& sec : with_priorities.sections())
    arrays += sec.name == ".init_array";
  EXPECT_EQ(arrays, 1);
  std::string tables = object("tables.c", old_tables);
  ASSERT_EQ(link_program("tables", {tables}).status, 0);
  EXPECT_EQ(run("tables"), 0);
  harness::Mini_elf with_tables = harness::Mini_elf::load(dir.file("tables"));
  EXPECT_EQ(with_tables.section(".ctors"), nullptr);
  ASSERT_NE(with_tables.section(".init_array"), nullptr);
  EXPECT_GE(with_tables.section(".init_array")->hdr.sh_size, 12u);

  std::string obj = object("f.c", functions, {"-ffunction-sections"});
  dir.write("order.txt", ".text.fc\n# fb is not named\n.text.fa\r\n.text.hot.f[gh]\n");
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    const char* order;  // the functions by ascending address
    const char* hot_section;  // the section holding fh
  };
  const std::vector<Row> rows = {
      {"input order, hot code first", {}, "hzbac", ".text"},
      {"--sort-section=name", {"--sort-section=name"}, "abczh", ".text"},
      {"--no-text-reorder", {"--no-text-reorder"}, "zbahc", ".text"},
      {"-z keep-text-section-prefix", {"-z", "keep-text-section-prefix"}, "hzbac", ".text.hot"},
      {"--section-ordering-file",
       {"--section-ordering-file", dir.file("order.txt")},
       "zbcah",
       ".text"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "f" + std::to_string(n++);
    std::vector<std::string> args = row.flags;
    args.push_back(obj);
    harness::Run_result r = link_program(out, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run(out), 15);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    std::vector<std::pair<uint64_t, char>> placed;
    for (char c : std::string("zbahc")) {
      auto sym = elf.symbol(std::string("f") + c);
      ASSERT_TRUE(sym.has_value()) << c;
      placed.emplace_back(sym->sym.st_value, c);
    }
    std::sort(placed.begin(), placed.end());
    std::string order;
    for (const auto& p : placed) order += p.second;
    EXPECT_EQ(order, row.order);
    const harness::Elf_section* hot = elf.section(row.hot_section);
    ASSERT_NE(hot, nullptr);
    uint64_t fh = elf.symbol("fh")->sym.st_value & ~uint64_t{1};
    EXPECT_GE(fh, hot->hdr.sh_addr);
    EXPECT_LT(fh, hot->hdr.sh_addr + hot->hdr.sh_size);
  }
  harness::Run_result r =
      link_program("none", {"--section-ordering-file", dir.file("missing.txt"), obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unable to open --section-ordering-file file " + dir.file("missing.txt") +
                       ": No such file or directory"),
            std::string::npos)
      << r.err;
}

// A section named like a C identifier is bracketed by __start_ and __stop_
// symbols for the code that walks it; ".data" is not.
TEST_F(Layout_test, StartAndStopSymbols) {
  const char source[] =
      "__attribute__((used, section(\"my_data\"))) static int a = 3;\n"
      "__attribute__((used, section(\"my_data\"))) static int b = 4;\n"
      "extern int __start_my_data[], __stop_my_data[];\n"
      "int main(void) {\n"
      "  int s = 0;\n"
      "  for (int *p = __start_my_data; p < __stop_my_data; ++p) s += *p;\n"
      "  return s + (int)(__stop_my_data - __start_my_data) * 10;\n"
      "}\n";
  for (const char* pic : {"-fPIC", "-fno-pic"}) {
    SCOPED_TRACE(pic);
    std::string obj = object(std::string("ss") + pic + ".c", source, {pic});
    harness::Run_result r = link_program("ss", {obj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run("ss"), 27);
  }
  std::string data = object("d.c", "extern int __start_data[];\nint main(void) { return *__start_data; }\n");
  harness::Run_result r = link_program("sd", {data});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to '__start_data'"), std::string::npos) << r.err;
}

// A data segment that would straddle a page boundary although it is
// smaller than a page moves to the next page; one that fits where it is
// stays.
TEST_F(Layout_test, DataSegmentPackedOntoOnePage) {
  struct Row {
    int words;
    bool packed;
  };
  for (const Row& row : {Row{0x3e0, true}, Row{0x340, false}}) {
    SCOPED_TRACE(row.words);
    std::string src = "int big[" + std::to_string(row.words) + "] = {1};\n" +
                      "__asm__(\".globl _start\\n_start:\\n ldr r0, =big\\n ldr r0, [r0]\\n"
                      " mov r7, #1\\n svc #0\\n\");\n";
    std::string obj = object("pk" + std::to_string(row.words) + ".c", src.c_str(), {"-fno-pic"});
    harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("pk"), obj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run_arm({dir.file("pk")}).status, 1);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("pk"));
    ASSERT_EQ(elf.segments().size(), 3u);  // text, data, stack
    const elf::Phdr& data = elf.segments()[1];
    ASSERT_EQ(data.p_type, elf::PT_LOAD);
    EXPECT_EQ(data.p_memsz, uint64_t(row.words) * 4);
    EXPECT_EQ(data.p_vaddr % 0x1000 == 0, row.packed) << std::hex << data.p_vaddr;
    EXPECT_EQ(data.p_offset % 0x1000, data.p_vaddr % 0x1000);
    // Either way the segment takes one page of memory.
    EXPECT_EQ((data.p_vaddr + data.p_memsz - 1) / 0x1000, data.p_vaddr / 0x1000);
  }
}

// -Ttext off a page boundary leaves the headers outside the segments, at
// the front of the file; a data address inside the code is the overlap
// error with both ranges.
TEST_F(Layout_test, HeadersAndOverlapsUnderFixedAddresses) {
  std::string obj = object(
      "fixed.c",
      "int word = 7;\n"
      "__asm__(\".globl _start\\n_start:\\n ldr r0, =word\\n ldr r0, [r0]\\n"
      " mov r7, #1\\n svc #0\\n\");\n",
      {"-fno-pic"});
  harness::Run_result r =
      harness::run({"jex.vantor", "-static", "-Ttext", "0x20010", "-o", dir.file("t"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::run_arm({dir.file("t")}).status, 7);
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("t"));
  ASSERT_EQ(elf.error(), "");
  EXPECT_EQ(elf.header().e_phoff, 52u);
  for (const elf::Phdr& p : elf.segments())
    if (p.p_type != elf::PT_ZOV_STACK) EXPECT_NE(p.p_offset, 0u);
  EXPECT_EQ(elf.segments().at(0).p_vaddr, 0x20010u);
  EXPECT_EQ(elf.section(".text")->hdr.sh_addr, 0x20010u);

  r = harness::run({"jex.vantor", "-static", "-Tdata", "0x8010", "-o", dir.file("o"), obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "jex.vantor: error: load segment overlap [0x8000 -> 0x80a8] and [0x8010 -> 0x8014]\n");
  EXPECT_FALSE(harness::file_exists(dir.file("o")));
  r = harness::run({"jex.vantor", "-static", "-Tdata", "0x8010", "--no-check-sections", "-o",
                    dir.file("n"), obj});
  EXPECT_EQ(r.status, 0) << r.err;

  // Read-only data in a segment of its own, at the address asked for.
  std::string ro = object("ro.c",
                          "static const int table[] = {3, 1, 4, 1, 5, 9, 2, 6};\n"
                          "int main(int argc, char **argv) { return table[argc + 4]; }\n");
  r = link_program("ro", {"--rosegment", "-Trodata-segment", "0x400000", ro});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("ro"), 9);
  harness::Mini_elf ro_elf = harness::Mini_elf::load(dir.file("ro"));
  const harness::Elf_section* rodata = ro_elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  bool found = false;
  for (const elf::Phdr& p : ro_elf.segments())
    if (p.p_type == elf::PT_LOAD && p.p_vaddr == 0x400000) {
      found = true;
      EXPECT_EQ(p.p_flags, unsigned{elf::PF_R});
      EXPECT_GE(rodata->hdr.sh_addr, p.p_vaddr);
      EXPECT_LT(rodata->hdr.sh_addr, p.p_vaddr + p.p_memsz);
    }
  EXPECT_TRUE(found);
}

// The standard symbols a freestanding program's start-up code walks by.
TEST_F(Layout_test, StandardSymbols) {
  std::string obj = object(
      "std.c",
      "extern char _end[], __bss_start[], _edata[];\n"
      "extern void (*__init_array_start[])(void), (*__init_array_end[])(void);\n"
      "int zeroed[10];\n"
      "int counter = 1;\n"
      "static void bump(void) { counter += 2; }\n"
      "__attribute__((section(\".init_array\"), used)) static void (*init_bump)(void) = bump;\n"
      "int main(void) {\n"
      "  for (void (**f)(void) = __init_array_start; f < __init_array_end; ++f) (*f)();\n"
      "  return (_end - __bss_start == sizeof zeroed) + 2 * (_edata == __bss_start) +\n"
      "         4 * counter;\n"  // 1 + 2 + 12
      "}\n"
      "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
      {"-fno-pic"});
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("std"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::run_arm({dir.file("std")}).status, 15);

  // _DYNAMIC: the start of .dynamic, whose first entry names the first
  // needed library.
  std::string dyn = object("dyn.c",
                           "extern int _DYNAMIC[];\n"
                           "int main(void) { return _DYNAMIC[0] == 1 ? 0 : 1; }\n",
                           {"-fPIC"});
  r = link_program("dyn", {dyn});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("dyn"), 0);
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("dyn"));
  auto sym = elf.symbol("_DYNAMIC");
  ASSERT_TRUE(sym.has_value());
  EXPECT_EQ(sym->bind(), elf::STB_LOCAL);
  EXPECT_EQ(sym->sym.st_value, elf.section(".dynamic")->hdr.sh_addr);
  EXPECT_EQ(sym->sym.st_size, elf.section(".dynamic")->hdr.sh_size);
}

// -rpath values join once each, in order; --strip-all leaves the section
// name table only; both hash styles come the newer first.
TEST_F(Layout_test, RunPathsHashesAndStrippedTables) {
  std::string prog = object("p.c", "int main(void) { return 3; }\n");
  struct Row {
    std::vector<std::string> flags;
    int64_t path_tag;
  };
  for (const Row& row :
       {Row{{"-rpath", "/a", "-rpath", "/b", "-rpath", "/a"}, elf::DT_RUNPATH},
        Row{{"--disable-new-dtags", "-rpath", "/a", "-rpath", "/b"}, elf::DT_RPATH}}) {
    std::vector<std::string> args = row.flags;
    args.push_back(prog);
    harness::Run_result r = link_program("rp", args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("rp"));
    auto tags = dynamic_tags(elf);
    EXPECT_EQ(tags[elf::DT_RPATH + elf::DT_RUNPATH - row.path_tag].size(), 0u);
    ASSERT_EQ(tags[row.path_tag].size(), 1u);
    const harness::Elf_section* dynstr = elf.section(".dynstr");
    ASSERT_NE(dynstr, nullptr);
    ASSERT_LT(tags[row.path_tag][0], dynstr->data.size());
    EXPECT_STREQ(dynstr->data.c_str() + tags[row.path_tag][0], "/a:/b");
    EXPECT_EQ(run("rp"), 3);
  }

  harness::Run_result r = link_program("st", {"--strip-all", "--hash-style=both", prog});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("st"), 3);
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("st"));
  EXPECT_EQ(elf.section(".symtab"), nullptr);
  EXPECT_EQ(elf.section(".strtab"), nullptr);
  EXPECT_NE(elf.section(".shstrtab"), nullptr);
  std::vector<std::string> names;
  for (const harness::Elf_section& s : elf.sections()) names.push_back(s.name);
  auto zov = std::find(names.begin(), names.end(), ".zov.hash");
  auto sysv = std::find(names.begin(), names.end(), ".hash");
  ASSERT_NE(zov, names.end());
  ASSERT_NE(sysv, names.end());
  EXPECT_LT(zov, sysv);
}

// A stabs section links to the string table named after it.
TEST_F(Layout_test, StabsLinkToTheirStrings) {
  std::string obj = object(
      "stab.c",
      "__asm__(\".section .stab,\\\"\\\",%progbits\\n .word 1, 2, 3\\n"
      " .section .stabstr,\\\"\\\",%0x3\\n .asciz \\\"x.c\\\"\\n"
      ".text\\n.globl _start\\n_start:\\n mov r0, #0\\n mov r7, #1\\n svc #0\\n\");\n");
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("stab"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("stab"));
  const harness::Elf_section* stab = elf.section(".stab");
  ASSERT_NE(stab, nullptr);
  ASSERT_LT(stab->hdr.sh_link, elf.sections().size());
  EXPECT_EQ(elf.sections()[stab->hdr.sh_link].name, ".stabstr");
}

// An input's .interp stands for the linker's own; a second one is warned
// about once and shares the PT_INTERP segment.
TEST_F(Layout_test, InterpreterFromTheInputs) {
  std::string own = object("i1.c",
                           "__asm__(\".section .interp,\\\"a\\\",%progbits\\n"
                           " .asciz \\\"/lib/ld-linux-armhf.so.3\\\"\\n\");\n"
                           "int main(void) { return 4; }\n");
  std::string other = object("i2.c",
                             "__asm__(\".section .interp,\\\"a\\\",%progbits\\n"
                             " .asciz \\\"/lib/other.so\\\"\\n\");\n");
  std::vector<std::string> argv = {"jex.vantor", "-o", dir.file("ip"), libdir + "/crt1.o",
                                   libdir + "/crti.o", own, "-L" + libdir, "-lc",
                                   libdir + "/crtn.o"};
  harness::Run_result r = harness::run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run("ip"), 4);
  harness::Mini_elf one = harness::Mini_elf::load(dir.file("ip"));
  const elf::Phdr* interp = segment(one, elf::PT_INTERP);
  ASSERT_NE(interp, nullptr);
  EXPECT_EQ(interp->p_filesz, sizeof "/lib/ld-linux-armhf.so.3");

  argv.insert(argv.begin() + 6, other);
  r = harness::run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "jex.vantor: warning: multiple '.interp' sections in input files may cause confusing "
            "PT_INTERP segment\n");
  harness::Mini_elf both = harness::Mini_elf::load(dir.file("ip"));
  interp = segment(both, elf::PT_INTERP);
  ASSERT_NE(interp, nullptr);
  EXPECT_EQ(interp->p_filesz, sizeof "/lib/ld-linux-armhf.so.3" + sizeof "/lib/other.so");
}

// A writable section placed below the text by --section-start leads the
// file: the headers go in front of it, inside a load segment, where the
// dynamic loader looks for the program headers.  A section placed above a
// -Ttext address follows the text.  Either way the load segments are in
// address order and the first holds the program headers.  Without room
// below the fixed address the link fails rather than write an output that
// cannot run.
TEST_F(Layout_test, HeadersBeforeASectionPlacedBelowTheText) {
  std::string obj = object("hello.c",
                           "#include <stdio.h>\n"
                           "int main(void) { printf(\"hello\\n\"); return 6; }\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* section;
    uint64_t page;
  };
  const Row rows[] = {
      {"low", {"--long-plt", "--section-start=.got=0x8000"}, ".got", 0x8000},
      {"high", {"-Ttext=0x400000", "--section-start=.data=0x10000000"}, ".data", 0x10000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.push_back(obj);
    harness::Run_result r = link_program(row.name, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    harness::Run_result ran = harness::run_arm({dir.file(row.name)}, opts);
    EXPECT_EQ(ran.out, "hello\n");
    EXPECT_EQ(ran.status, 6) << ran.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(row.name));
    ASSERT_EQ(elf.error(), "");
    const elf::Phdr* phdr = segment(elf, elf::PT_PHDR);
    ASSERT_NE(phdr, nullptr);
    const elf::Phdr* first = segment(elf, elf::PT_LOAD);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->p_offset, 0u);
    EXPECT_LE(first->p_vaddr, phdr->p_vaddr);
    EXPECT_GE(first->p_vaddr + first->p_filesz, phdr->p_vaddr + phdr->p_filesz);
    uint64_t previous = 0;
    for (const elf::Phdr& p : elf.segments()) {
      if (p.p_type != elf::PT_LOAD) continue;
      EXPECT_GE(p.p_vaddr, previous) << "load segments out of address order";
      previous = p.p_vaddr;
    }
    EXPECT_EQ(elf.section(row.section)->hdr.sh_addr & ~0xfffu, row.page);
  }

  harness::Run_result r = link_program("none", {"--long-plt", "--section-start=.got=0x100", obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: no room for the file and program headers below address 0x100"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(harness::file_exists(dir.file("none")));
}

// -r keeps one COMDAT group per signature (the first object's), its members
// renumbered to the output's sections and its signature the global that
// names it; the relocatable output then links into a program that runs.
TEST_F(Layout_test, RelocatableOutputKeepsComdatGroups) {
  const char common[] =
      "template <class T> T twice(T x) { return x + x; }\n"
      "inline int counter() { static int n = 0; return ++n; }\n";
  std::vector<std::string> flags = {"-fno-exceptions", "-fno-rtti", "-fno-inline"};
  std::string a = object("a.cc", (std::string(common) +
                                  "extern \"C\" int from_a(int x) { return twice(x) + counter(); }\n")
                                     .c_str(),
                         flags);
  std::string b = object("b.cc", (std::string("#include <stdio.h>\n") + common +
                                  "extern \"C\" int from_a(int);\n"
                                  "extern \"C\" int main() {\n"
                                  "  int r = from_a(3) + twice(4) + counter();\n"
                                  "  printf(\"r=%d\\n\", r);\n"
                                  "  return r;\n"
                                  "}\n")
                                     .c_str(),
                         flags);
  harness::Run_result r = harness::run({"jex.vantor", "-r", "-o", dir.file("ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(elf.error(), "");
  const std::vector<harness::Elf_section>& sections = elf.sections();
  std::vector<harness::Elf_symbol> symbols = elf.symbols();
  unsigned symtab = 0;
  for (unsigned i = 0; i < sections.size(); ++i)
    if (sections[i].hdr.sh_type == elf::SHT_SYMTAB) symtab = i;
  ASSERT_NE(symtab, 0u);
  // Signature -> member names, each group read back.
  std::map<std::string, std::vector<std::string>> groups;
  for (unsigned i = 0; i < sections.size(); ++i) {
    const harness::Elf_section& g = sections[i];
    if (g.hdr.sh_type != elf::SHT_GROUP) continue;
    EXPECT_EQ(g.hdr.sh_link, symtab);
    EXPECT_EQ(g.hdr.sh_entsize, 4u);
    ASSERT_LT(g.hdr.sh_info, symbols.size());
    const std::string& signature = symbols[g.hdr.sh_info].name;
    EXPECT_EQ(groups.count(signature), 0u) << signature;
    ASSERT_GE(g.data.size(), 8u);
    ASSERT_EQ(g.data.size() % 4, 0u);
    EXPECT_EQ(elf::Endian<false>::r32(g.data.data()), elf::GRP_COMDAT);
    std::vector<std::string>& members = groups[signature];
    for (size_t off = 4; off < g.data.size(); off += 4) {
      uint32_t m = elf::Endian<false>::r32(g.data.data() + off);
      ASSERT_LT(m, sections.size());
      EXPECT_GT(m, i);  // members follow their group
      EXPECT_NE(sections[m].hdr.sh_flags & elf::SHF_GROUP, 0u) << sections[m].name;
      members.push_back(sections[m].name);
    }
  }
  ASSERT_EQ(groups.size(), 3u);
  auto has = [&](const std::string& signature, const std::string& member) {
    const std::vector<std::string>& m = groups[signature];
    return std::find(m.begin(), m.end(), member) != m.end();
  };
  EXPECT_TRUE(has("_Z5twiceIiET_S0_", ".text._Z5twiceIiET_S0_"));
  EXPECT_TRUE(has("_Z7counterv", ".text._Z7counterv"));
  EXPECT_TRUE(has("_Z7counterv", ".rel.text._Z7counterv"));
  EXPECT_TRUE(has("_ZZ7countervE1n", ".bss._ZZ7countervE1n"));
  // The second object's copies are gone: one section of each name.
  int copies = 0;
  for (const harness::Elf_section& s : sections) copies += s.name == ".text._Z7counterv";
  EXPECT_EQ(copies, 1);

  r = link_program("ab", {dir.file("ab.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("ab"), 17);  // 6 + 1 + 8 + 2: one counter for both objects
}

// A group whose signature is a local symbol takes the signature as its
// name and its own section symbol as sh_info; read again, that output's
// group has the same signature as the original's, and one copy is kept.
TEST_F(Layout_test, RelocatableGroupWithALocalSignature) {
  std::string obj = object(
      "loc.c",
      "__asm__(\".section .text.loc,\\\"axG\\\",%progbits,locsig,comdat\\n"
      "locsig: .word 1\\n.text\\n\");\n");
  harness::Run_result r = harness::run({"jex.vantor", "-r", "-o", dir.file("l1.o"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  r = harness::run({"jex.vantor", "-r", "-o", dir.file("l2.o"), dir.file("l1.o"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"l1.o", "l2.o"}) {
    SCOPED_TRACE(file);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(file));
    ASSERT_EQ(elf.error(), "");
    std::vector<harness::Elf_symbol> symbols = elf.symbols();
    int groups = 0, members = 0;
    for (unsigned i = 0; i < elf.sections().size(); ++i) {
      const harness::Elf_section& s = elf.sections()[i];
      members += s.name == ".text.loc";
      if (s.hdr.sh_type != elf::SHT_GROUP) continue;
      ++groups;
      EXPECT_EQ(s.name, "locsig");
      ASSERT_LT(s.hdr.sh_info, symbols.size());
      EXPECT_EQ(symbols[s.hdr.sh_info].type(), elf::STT_SECTION);
      EXPECT_EQ(symbols[s.hdr.sh_info].sym.st_shndx, i);
    }
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(members, 1);
  }
}

// A link that stops before its later phases prints them as taking no time.
TEST_F(Layout_test, StatisticsOfALinkThatStopsEarly) {
  harness::Run_result r =
      harness::run({"jex.vantor", "--stats", dir.file("missing.o"), "-o", dir.file("none")});
  EXPECT_NE(r.status, 0);
  for (const char* phase : {"initial", "middle", "final", "total"}) {
    std::string head = std::string("jex.vantor: ") + phase + " tasks run time: (";
    if (std::string(phase) == "total") head = "jex.vantor: total run time: (";
    size_t p = r.err.find(head);
    ASSERT_NE(p, std::string::npos) << phase << " in\n" << r.err;
    std::string line = r.err.substr(p, r.err.find('\n', p) - p);
    EXPECT_EQ(line.find('-'), std::string::npos) << line;
  }
}

// --stats ends with the layout's string pools, after the symbol table's.
TEST_F(Layout_test, StatisticsOfTheOutputPools) {
  std::string obj = object("s.c", "int main(void) { return 0; }\n");
  harness::Run_result r = link_program("stats", {"--stats", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t at = 0;
  for (const char* line :
       {"jex.vantor: symbol table stringpool entries: ", "jex.vantor: section name pool entries: ",
        "jex.vantor: section name pool Stringdata structures: ",
        "jex.vantor: output symbol name pool entries: ",
        "jex.vantor: dynamic name pool entries: ",
        "jex.vantor: dynamic name pool Stringdata structures: "}) {
    size_t p = r.err.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << " in\n" << r.err;
    at = p;
  }
}

// Tentative definitions (-fcommon) get space of their own in .bss however
// the program is made: the programs run and compute with them.
TEST_F(Layout_test, CommonSymbolsGetSpace) {
  const char* commons =
      "int counter;\nint other[100];\nint bump(void) { return ++counter + other[99]; }\n";
  const char* user =
      "extern int counter; extern int other[100];\nint bump(void);\n"
      "int main(void) { counter = 40; other[99] = 1; return bump(); }\n";
  std::string c = object("c.c", commons, {"-fcommon"});
  std::string c_pic = object("cpic.c", commons, {"-fcommon", "-fPIC"});
  std::string m = object("m.c", user);
  std::string bare = object("bare.c",
                            "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n"
                            " svc #0\\n\");\n",
                            {"-fno-pic"});
  // The placed symbols as the output's symbol table has them.
  auto expect_placed = [&](const std::string& file, const char* section) {
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(file));
    ASSERT_EQ(elf.error(), "") << file;
    const harness::Elf_section* bss = elf.section(section);
    ASSERT_NE(bss, nullptr) << file;
    EXPECT_EQ(bss->hdr.sh_type, elf::SHT_NOBITS);
    EXPECT_GE(bss->hdr.sh_size, 404u) << file;
    for (const char* name : {"counter", "other"}) {
      std::optional<harness::Elf_symbol> s = elf.symbol(name);
      ASSERT_TRUE(s.has_value()) << file << " " << name;
      EXPECT_EQ(&elf.sections()[s->sym.st_shndx], bss) << file << " " << name;
      EXPECT_GE(s->sym.st_value, bss->hdr.sh_addr) << file << " " << name;
      EXPECT_LE(s->sym.st_value + s->sym.st_size, bss->hdr.sh_addr + bss->hdr.sh_size)
          << file << " " << name;
    }
  };
  // Dynamic, and with the commons in a shared object.
  ASSERT_EQ(link_program("dyn", {"-Map", dir.file("dyn.map"), m, c}).status, 0);
  EXPECT_EQ(run("dyn"), 42);
  expect_placed("dyn", ".bss");
  ASSERT_EQ(harness::run({"jex.vantor", "-shared", "-o", dir.file("libc1.so"), c_pic}).status, 0);
  expect_placed("libc1.so", ".bss");
  ASSERT_EQ(link_program("useso", {m, dir.file("libc1.so")}).status, 0);
  EXPECT_EQ(run("useso"), 42);
  // Static and freestanding.
  ASSERT_EQ(harness::run({"jex.vantor", "-static", "-o", dir.file("st"), bare, m, c}).status, 0);
  EXPECT_EQ(harness::run_arm({dir.file("st")}).status, 42);
  expect_placed("st", ".bss");
  // -r keeps them common; -r -d places them, and both link into programs.
  ASSERT_EQ(harness::run({"jex.vantor", "-r", "-o", dir.file("r.o"), m, c}).status, 0);
  std::optional<harness::Elf_symbol> kept =
      harness::Mini_elf::load(dir.file("r.o")).symbol("counter");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->sym.st_shndx, elf::SHN_COMMON);
  ASSERT_EQ(harness::run({"jex.vantor", "-r", "-d", "-o", dir.file("rd.o"), m, c}).status, 0);
  expect_placed("rd.o", ".bss");
  for (const char* r : {"r.o", "rd.o"}) {
    SCOPED_TRACE(r);
    std::string out = std::string("from-") + r;
    ASSERT_EQ(link_program(out, {dir.file(r)}).status, 0);
    EXPECT_EQ(run(out), 42);
  }
  // The map file lists each allocation by decreasing size, then maps the
  // space inside .bss.
  std::string map = harness::read_file(dir.file("dyn.map"));
  EXPECT_NE(map.find("\nAllocating common symbols\nCommon symbol       size              file\n\n"
                     "other               0x190             " + c + "\n"
                     "counter             0x4               " + c + "\n"),
            std::string::npos)
      << map;
  EXPECT_NE(map.find("\n ** common      0x"), std::string::npos) << map;
}

// Every executable and shared object carries the stack segment, whatever
// notes its inputs carry (the C library's start files and the outside
// compiler's objects have none in this system's spelling): not executable
// unless -z execstack or an input's .note.ZOV-stack asks for it.  -r passes
// such a request on in a note of its own.
TEST_F(Layout_test, StackSegmentAlways) {
  std::string prog = object("p.c", "int main(void) { return 5; }\n");
  std::string bare = object("bare.c",
                            "__asm__(\".globl _start\\n_start:\\n mov r0, #5\\n mov r7, #1\\n"
                            " svc #0\\n\");\n");
  std::string exec_note = object(
      "xn.c", "__asm__(\".section .note.ZOV-stack,\\\"x\\\",%progbits\\n .text\\n\");\n"
              "int helper(int x) { return x; }\n");
  std::string plain_note = object(
      "pn.c", "__asm__(\".section .note.ZOV-stack,\\\"\\\",%progbits\\n .text\\n\");\n");
  ASSERT_EQ(harness::run({"jex.vantor", "-r", "-o", dir.file("rx.o"), exec_note}).status, 0);
  ASSERT_EQ(harness::run({"jex.vantor", "-r", "-o", dir.file("rp.o"), bare}).status, 0);
  ASSERT_EQ(harness::run({"jex.vantor", "-r", "-z", "execstack", "-o", dir.file("rz.o"), bare})
                .status,
            0);
  struct Row {
    const char* name;
    bool dynamic;  // against the C library, else freestanding and static
    std::vector<std::string> args;
    uint32_t flags;
    uint64_t memsz;
  };
  const uint32_t rw = elf::PF_R | elf::PF_W, rwx = rw | elf::PF_X;
  const std::vector<Row> rows = {
      {"C program", true, {prog}, rw, 0},
      {"-z execstack", true, {"-z", "execstack", prog}, rwx, 0},
      {"executable note", true, {prog, exec_note}, rwx, 0},
      {"-z noexecstack over a note", true, {"-z", "noexecstack", prog, exec_note}, rw, 0},
      {"plain note", true, {prog, plain_note}, rw, 0},
      {"-z stack-size", true, {"-z", "stack-size=0x100000", prog}, rw, 0x100000},
      {"static", false, {"-static", bare}, rw, 0},
      {"static, note after -r", false, {"-static", bare, dir.file("rx.o")}, rwx, 0},
      {"static, -r without a note", false, {"-static", dir.file("rp.o")}, rw, 0},
      {"static, -r -z execstack", false, {"-static", dir.file("rz.o")}, rwx, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "stack" + std::to_string(n++);
    harness::Run_result r =
        row.dynamic ? link_program(out, row.args)
                    : [&] {
                        std::vector<std::string> argv = {"jex.vantor", "-o", dir.file(out)};
                        argv.insert(argv.end(), row.args.begin(), row.args.end());
                        return harness::run(argv);
                      }();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row.dynamic ? run(out) : harness::run_arm({dir.file(out)}).status, 5);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    const elf::Phdr* stack = segment(elf, elf::PT_ZOV_STACK);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->p_flags, row.flags);
    EXPECT_EQ(stack->p_memsz, row.memsz);
    EXPECT_EQ(stack->p_align, 16u);
  }
  // A shared object too.
  std::string lib = object("lib.c", "int f(void) { return 1; }\n", {"-fPIC"});
  ASSERT_EQ(harness::run({"jex.vantor", "-shared", "-o", dir.file("l.so"), lib}).status, 0);
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("l.so"));
  const elf::Phdr* stack = segment(so, elf::PT_ZOV_STACK);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->p_flags, rw);
  // The -r outputs: the request is kept, and there is none to keep without one.
  for (const char* file : {"rx.o", "rz.o"}) {
    harness::Mini_elf relocatable = harness::Mini_elf::load(dir.file(file));
    const harness::Elf_section* note = relocatable.section(".note.ZOV-stack");
    ASSERT_NE(note, nullptr) << file;
    EXPECT_EQ(note->hdr.sh_flags, uint64_t{elf::SHF_EXECINSTR}) << file;
  }
  EXPECT_EQ(harness::Mini_elf::load(dir.file("rp.o")).section(".note.ZOV-stack"), nullptr);
}

// Which input sections the strip rules drop: debug sections by their
// names under --strip-debug (allocated ones are kept), the debug link
// always, the intermediate code of link-time optimisation unless the link
// is relocatable.
TEST_F(Layout_test, StripRules) {
  std::string src = "__asm__(\".globl _start\\n_start:\\n mov r0, #0\\n mov r7, #1\\n svc #0\\n";
  const char* names[] = {".debug_info", ".line", ".stab", ".pdr",
                         ".zov.linkonce.wi.f", ".zov.lto_main.0", ".zov_debuglink",
                         ".debug_alloc"};
  for (const char* name : names) {
    bool alloc = std::string(name) == ".debug_alloc";
    src += std::string(" .section ") + name + ",\\\"" + (alloc ? "a" : "") +
           "\\\",%progbits\\n .word 1\\n";
  }
  src += "\");\n";
  std::string obj = object("strip.c", src.c_str());
  struct Row {
    std::vector<std::string> flags;
    std::vector<std::string> dropped;
  };
  const std::vector<std::string> debug = {".debug_info", ".line", ".stab", ".pdr",
                                          ".zov.linkonce.wi.f"};
  std::vector<std::string> debug_lto = debug;
  debug_lto.push_back(".zov.lto_main.0");
  const std::vector<Row> rows = {
      {{"-static"}, {".zov.lto_main.0"}},
      {{"-static", "--strip-debug"}, debug_lto},
      {{"-static", "--strip-all"}, debug_lto},
      {{"-r"}, {}},
      {{"-r", "--strip-debug"}, debug},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags.back());
    std::string out = dir.file("strip" + std::to_string(n++));
    std::vector<std::string> argv = {"jex.vantor", "-o", out};
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    argv.push_back(obj);
    harness::Run_result r = harness::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_EQ(elf.error(), "");
    std::vector<std::string> dropped = row.dropped;
    dropped.push_back(".zov_debuglink");
    bool relocatable = row.flags[0] == "-r";
    for (const char* name : names) {
      bool want_dropped = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
      // A final link puts the linkonce debug section into .debug_info.
      if (!relocatable && std::string(name) == ".zov.linkonce.wi.f") {
        if (!want_dropped) EXPECT_EQ(elf.section(".debug_info")->hdr.sh_size, 8u);
        continue;
      }
      EXPECT_EQ(elf.section(name) == nullptr, want_dropped) << name;
    }
  }
}

// --section-start puts the section at the front of its segment at exactly
// the address, though sections that sort before it (RELRO data, .dynamic)
// join that segment.
TEST_F(Layout_test, SectionStartLeadsItsSegment) {
  std::string obj = object("sd.c",
                           "int d = 3;\nint b;\nint *const p = &d;\nint *const q = &b;\n"
                           "int main(void) { return *p + *q + 4; }\n");
  std::string bare = object("start.c",
                            "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n"
                            " svc #0\\n\");\n");
  struct Row {
    const char* name;
    bool dynamic;
    uint64_t address;
    const char* section;
  };
  // A .bss placed by its address must not take the front of a segment whose
  // file data (.data) would then load at the .bss address.
  for (const Row& row : {Row{"static", false, 0x40000, ".data"}, Row{"dynamic", true, 0x20000, ".data"},
                         Row{"static-bss", false, 0x40000, ".bss"},
                         Row{"dynamic-bss", true, 0x30000, ".bss"}}) {
    SCOPED_TRACE(row.name);
    std::string out = std::string("ss-") + row.name;
    std::string start = std::string("--section-start=") + row.section + "=0x" + [&] {
      char b[20];
      snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(row.address));
      return std::string(b);
    }();
    harness::Run_result r =
        row.dynamic
            ? link_program(out, {"--long-plt", start, obj})
            : harness::run({"jex.vantor", "-static", start, "-o", dir.file(out), bare, obj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row.dynamic ? run(out) : harness::run_arm({dir.file(out)}).status, 7);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
    const harness::Elf_section* data = elf.section(row.section);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->hdr.sh_addr, row.address);
    // Nothing else of its segment lies between the start and the section.
    for (const elf::Phdr& p : elf.segments()) {
      if (p.p_type != elf::PT_LOAD || row.address < p.p_vaddr ||
          row.address >= p.p_vaddr + p.p_memsz)
        continue;
      for (const harness::Elf_section& s : elf.sections())
        if ((s.hdr.sh_flags & elf::SHF_ALLOC) != 0 && s.hdr.sh_addr >= p.p_vaddr &&
            s.hdr.sh_addr < p.p_vaddr + p.p_memsz && s.hdr.sh_size != 0)
          EXPECT_GE(s.hdr.sh_addr, row.address) << s.name;
    }
  }
}
