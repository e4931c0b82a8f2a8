// mirel and strip against the tests' own ELF reader, clang objects, the ARM
// C library (its archive and its shared object), programs run under
// qemu-arm, and hostile inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::contains;
using harness::exact;
using harness::Mini_elf;
using harness::Program_case;
using harness::Temp_dir;

harness::Run_result run(const std::vector<std::string>& argv, const harness::Run_options& o = {}) {
  return harness::run(argv, o);
}

std::string arm_lib() { return harness::arm_libdir(); }

// The tests need both a compiler for ARM objects and the C library to link them with; they ask
// this first and skip when either is absent.
bool have_tools() { return harness::have_clang() && harness::have_arm_sysroot(); }

// ------------------------------------------------------------ comparing two ELF files

std::string section_name(const Mini_elf& e, size_t index) {
  // An index past the table gives a text such as "#70" instead of a read outside the vector, so
  // odd links can still be compared.
  return index < e.sections().size() ? e.sections()[index].name : "#" + std::to_string(index);
}

// A symbol as the copy must keep it: name, value, size, binding, type,
// visibility and the name of its section.
std::string symbol_key(const Mini_elf& e, const harness::Elf_symbol& y) {
  // The section goes in by name, since its index may differ in the copy. Index 0 means undefined,
  // and those from 0xff00 up are reserved values such as absolute, which name no section and are
  // written as numbers.
  std::string sec;
  if (y.sym.st_shndx == 0) sec = "UND";
  else if (y.sym.st_shndx >= 0xff00) sec = std::to_string(y.sym.st_shndx);
  else sec = section_name(e, y.sym.st_shndx);
  return y.name + "|" + std::to_string(y.sym.st_value) + "|" + std::to_string(y.sym.st_size) + "|" +
         std::to_string(y.sym.st_info) + "|" + std::to_string(y.sym.st_other) + "|" + sec;
}

// A multiset ignores the order of the symbols but still counts equal ones, so a lost duplicate
// shows up as a difference.
std::multiset<std::string> symbol_keys(const Mini_elf& e, bool dynamic) {
  std::multiset<std::string> keys;
  std::vector<harness::Elf_symbol> syms = e.symbols(dynamic);
  // Entry 0 of a symbol table is the empty symbol, so counting starts at 1.
  for (size_t i = 1; i < syms.size(); ++i)
    if (syms[i].type() != elf::STT_SECTION) keys.insert(symbol_key(e, syms[i]));
  return keys;
}

// These sections may be built anew by a copy, so their bytes are not compared; symbol_keys and
// reloc_keys compare what they mean. Allocated string and relocation tables are part of the loaded
// program and stay in the comparison.
bool linker_only(const harness::Elf_section& s) {
  unsigned t = s.hdr.sh_type;
  bool alloc = s.hdr.sh_flags & elf::SHF_ALLOC;
  return t == elf::SHT_NULL || t == elf::SHT_SYMTAB || t == elf::SHT_SYMTAB_SHNDX ||
         ((t == elf::SHT_STRTAB || t == elf::SHT_REL || t == elf::SHT_RELA) && !alloc);
}

// The keys stay in table order, so a changed order of relocations counts as a difference.
std::vector<std::string> reloc_keys(const Mini_elf& e, const std::string& target) {
  std::vector<std::string> keys;
  std::vector<harness::Elf_symbol> syms = e.symbols();
  for (const harness::Elf_reloc& r : e.relocs_for(target)) {
    std::string sym = r.symbol;
    // A relocation against a section symbol is described by the section's name, because the
    // symbol's index may change and its own name may be empty.
    if (r.rel.r_sym < syms.size() && syms[r.rel.r_sym].type() == elf::STT_SECTION)
      sym = "section " + section_name(e, syms[r.rel.r_sym].sym.st_shndx);
    keys.push_back(std::to_string(r.rel.r_offset) + " " + std::to_string(r.rel.r_type) + " " +
                   std::to_string(r.rel.r_addend) + " " + sym);
  }
  return keys;
}

std::vector<std::string> group_members(const Mini_elf& e, const harness::Elf_section& g) {
  std::vector<std::string> out;
  // The first four bytes are the group's flag word; section indexes of four bytes each follow, in
  // the file's byte order. They are turned into names because the copy may number its sections
  // differently.
  for (size_t off = 4; off + 4 <= g.data.size(); off += 4) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(g.data.data() + off);
    uint32_t idx = e.big_endian() ? elf::Big::r32(p) : elf::Little::r32(p);
    out.push_back(section_name(e, idx));
  }
  return out;
}

// Empty when the copy b holds what a holds: the same sections in the same
// order (contents, addresses, flags, links by name), the same symbols
// (section symbols aside) and the same relocations per section.
std::string copy_difference(const Mini_elf& a, const Mini_elf& b) {
  // Unreadable input is reported before anything else, so that two files that both fail to parse
  // do not pass as equal.
  if (!a.error().empty()) return "original: " + a.error();
  if (!b.error().empty()) return "copy: " + b.error();
  if (a.header().e_type != b.header().e_type || a.header().e_machine != b.header().e_machine ||
      a.header().e_flags != b.header().e_flags || a.header().e_entry != b.header().e_entry)
    return "ELF header";
  // The sections are paired by position once the rebuilt ones are filtered out, so a moved section
  // appears as a mismatch at the first place that differs.
  std::vector<const harness::Elf_section*> sa, sb;
  for (const auto& s : a.sections())
    if (!linker_only(s)) sa.push_back(&s);
  for (const auto& s : b.sections())
    if (!linker_only(s)) sb.push_back(&s);
  if (sa.size() != sb.size()) return "section count " + std::to_string(sa.size()) + " vs " + std::to_string(sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    const harness::Elf_section &x = *sa[i], &y = *sb[i];
    std::string what = x.name;
    if (x.name != y.name || x.hdr.sh_type != y.hdr.sh_type || x.hdr.sh_flags != y.hdr.sh_flags ||
        x.hdr.sh_addr != y.hdr.sh_addr || x.hdr.sh_size != y.hdr.sh_size ||
        x.hdr.sh_addralign != y.hdr.sh_addralign || x.hdr.sh_entsize != y.hdr.sh_entsize)
      return "section header of " + what + " (copy: " + y.name + ")";
    // Links are compared through the names of the sections they lead to, for the same reason as in
    // the symbol keys. Groups are left to the branch below.
    if (section_name(a, x.hdr.sh_link) != section_name(b, y.hdr.sh_link) && x.hdr.sh_type != elf::SHT_GROUP)
      return "link of " + what;
    if (x.hdr.sh_type == elf::SHT_GROUP) {
      // The flag word is compared as bytes and the member list by name.
      if (group_members(a, x) != group_members(b, y) || x.data.substr(0, 4) != y.data.substr(0, 4))
        return "group " + what;
      std::vector<harness::Elf_symbol> ya = a.symbols(), yb = b.symbols();
      // sh_info of a group is the index of its signature symbol, which may change, so the names
      // decide. The range checks come first and keep a damaged index from being used.
      if (x.hdr.sh_info >= ya.size() || y.hdr.sh_info >= yb.size() ||
          ya[x.hdr.sh_info].name != yb[y.hdr.sh_info].name)
        return "group signature of " + what;
    } else if (x.hdr.sh_type != elf::SHT_NOBITS && x.data != y.data) {
      return "contents of " + what;
    }
    // The lookup goes by section name, so it yields the relocations that apply to this section
    // wherever their own section lies.
    if (reloc_keys(a, x.name) != reloc_keys(b, y.name)) return "relocations of " + what;
  }
  if (symbol_keys(a, false) != symbol_keys(b, false)) return "symbols";
  if (symbol_keys(a, true) != symbol_keys(b, true)) return "dynamic symbols";
  if (a.segments().size() != b.segments().size()) return "segment count";
  for (size_t i = 0; i < a.segments().size(); ++i) {
    const elf::Phdr &p = a.segments()[i], &q = b.segments()[i];
    // The file offset may move, but its remainder by 4096 must not: the loader maps whole pages,
    // so offset and address have to agree within a page.
    if (p.p_type != q.p_type || p.p_vaddr != q.p_vaddr || p.p_memsz != q.p_memsz || p.p_flags != q.p_flags ||
        p.p_filesz != q.p_filesz || p.p_offset % 4096 != q.p_offset % 4096)
      return "segment " + std::to_string(i);
  }
  return "";
}

// ------------------------------------------------------------ archives

struct Member {
  std::string name;
  std::string data;
};

// The members of a regular archive in order (the symbol index and the
// long-name table are not members); false when the bytes are not one.
bool archive_members(const std::string& image, std::vector<Member>* out, bool* has_index) {
  // Each member has a 60-byte header, with the name in the first 16 bytes and the decimal size in
  // 10 bytes from 48 on; its data follows. Members are appended to *out, which the caller must
  // empty before using it again.
  if (image.compare(0, 8, "!<arch>\n") != 0) return false;
  std::string names;
  *has_index = false;
  // Headers start at even offsets. A first member of 3 bytes has its data at 68 and ends at 71, so
  // the next header is at 72.
  for (size_t at = 8; at < image.size(); at += at & 1) {
    if (image.size() - at < 60) return false;
    std::string name = image.substr(at, 16);
    size_t size = std::stoul(image.substr(at + 48, 10));
    size_t data = at + 60;
    // Written as a subtraction from what is left, so a huge size field cannot overflow the sum.
    if (image.size() - data < size) return false;
    name.erase(name.find_last_not_of(' ') + 1);
    std::string body = image.substr(data, size);
    at = data + size;
    if (name == "/") {
      *has_index = true;
    } else if (name == "//") {
      // Kept for the members that follow, whose headers may refer to this table by offset.
      names = body;
    } else {
      if (name[0] == '/') {
        // A name such as "/18" is an offset into the long-name table, where the entry runs up to
        // the next '/'.
        size_t off = std::stoul(name.substr(1));
        name = names.substr(off, names.find('/', off) - off);
      } else if (!name.empty() && name.back() == '/') {
        // Short names are closed by a '/', which is not part of the name.
        name.pop_back();
      }
      out->push_back(Member{name, body});
    }
  }
  return true;
}

// ------------------------------------------------------------ fixtures

const char* const dynamic_program = R"(
#include <stdio.h>
#include <string.h>
struct pair { int a, b; };
static struct pair table[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
int counter = 3;
const char* greeting = "copied";
int sum(int n) { int s = 0; for (int i = 0; i < n && i < 4; ++i) s += table[i].a * table[i].b; return s; }
int main(int argc, char** argv) {
  (void)argv;
  printf("%s %d %zu\n", greeting, sum(4) + counter + argc, strlen(greeting));
  return 0;
}
)";

// A freestanding program: its own start, system calls through svc.
const char* const static_program = R"(
static long sys3(long n, long a, long b, long c) {
  register long r7 __asm__("r7") = n;
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
  return r0;
}
static const char message[] = "static program\n";
int table[6] = {3, 1, 4, 1, 5, 9};
int weights[6] = {1, 2, 3, 4, 5, 6};
void _start(void) {
  int s = 0;
  for (int i = 0; i < 6; ++i) s += table[i] * weights[i];
  sys3(4, 1, (long)message, sizeof message - 1);
  sys3(1, s, 0, 0);
}
)";

// The order on the command line matters: crt1.o and crti.o come before the program's objects and
// crtn.o comes last, since crti.o and crtn.o hold the two ends of the startup and exit functions.
// A failed link is recorded as a test failure, but the path is still returned.
std::string link_dynamic(const Temp_dir& d, const std::string& out, const std::vector<std::string>& objects) {
  std::string L = arm_lib();
  std::vector<std::string> argv = {harness::program("jex.vantor"), "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                   "-o", d.file(out), L + "/crt1.o", L + "/crti.o"};
  argv.insert(argv.end(), objects.begin(), objects.end());
  argv.insert(argv.end(), {"-L" + L, "-lc", L + "/crtn.o"});
  harness::Run_result r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return d.file(out);
}

bool has_section_prefix(const Mini_elf& e, const std::string& prefix) {
  // compare returns 0 only when the name begins with the whole prefix, so ".debug_" finds any
  // section of that family.
  for (const auto& s : e.sections())
    if (s.name.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// ------------------------------------------------------------ whole files

TEST(Copy, EveryMemberOfTheCLibraryArchiveReadsBackEqual) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Temp_dir d;
  std::string in = arm_lib() + "/libc.a";
  harness::Run_result r = run({"mirel", in, d.file("copy.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Member> a, b;
  bool ia, ib;
  ASSERT_TRUE(archive_members(harness::read_file(in), &a, &ia));
  ASSERT_TRUE(archive_members(harness::read_file(d.file("copy.a")), &b, &ib));
  EXPECT_EQ(ia, ib);
  ASSERT_EQ(a.size(), b.size());
  // Guards against a reader that finds nothing in either archive, which would make the loop below
  // pass without comparing a member.
  ASSERT_GT(a.size(), 1000u);
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].name, b[i].name);
    std::string diff = copy_difference(Mini_elf(a[i].data), Mini_elf(b[i].data));
    ASSERT_EQ(diff, "") << a[i].name;
  }
}

TEST(Copy, TheCSharedLibraryReadsBackEqualAndStillServesAProgram) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string in = arm_lib() + "/libc.so.6";
  // The copy keeps its file name in a folder of its own, because the dynamic loader looks for
  // libc.so.6 by name along the library path.
  mkdir(d.file("lib").c_str(), 0755);
  harness::Run_result r = run({"mirel", in, d.file("lib/libc.so.6")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(copy_difference(Mini_elf::load(in), Mini_elf::load(d.file("lib/libc.so.6"))), "");
  // A plain return, not a skip: the comparison of the two files has already been made and should
  // count as a pass.
  if (!harness::have_qemu_arm()) return;
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program)});
  harness::Run_result plain = harness::run_arm({prog});
  // The library path is handed to the emulated program through QEMU_SET_ENV, so it does not affect
  // how qemu itself is loaded on the host.
  harness::Run_result copied = harness::run_arm({prog}, {.env = {{"QEMU_SET_ENV", "LD_LIBRARY_PATH=" + d.file("lib")}}});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(copied.out, plain.out);
  // The products 2, 12, 30 and 56 add up to 100; the counter gives 3 more and argc 1, hence 104.
  // The last number is the length of "copied".
  EXPECT_EQ(plain.out, "copied 104 6\n");
}

// Strips a dynamic and a static program in several ways and compares exit status and output with a
// run made beforehand. Both are built with -g, so there are debugging sections to lose.
TEST(Strip, ProgramsRunTheSameAfterStripping) {
  if (!have_tools() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir d;
  // Built by the driver, its compiler, assembler and linker.
  std::string dyn = d.file("dyn");
  harness::Run_result l = run({"halc", "-g", "-O2", "-fuse-jex=vantor", d.write("p.c", dynamic_program), "-o", dyn});
  ASSERT_EQ(l.status, 0) << l.err;
  l = run({"halc", "-static", "-nostdlib", "-fno-pic", "-g", "-O2", "-fuse-jex=vantor", "-e", "_start",
           d.write("s.c", static_program), "-o", d.file("stat")});
  ASSERT_EQ(l.status, 0) << l.err;
  for (std::string prog : {dyn, d.file("stat")}) {
    harness::Run_result before = harness::run_arm({prog});
    // An empty output here would make the comparisons below say nothing.
    ASSERT_NE(before.out, "") << prog;
    for (std::string option : {"-s", "--strip-debug", "--strip-unneeded"}) {
      // Each option writes to a file of its own, so the original stays whole for the next option
      // and for the size comparison.
      std::string copy = prog + option;
      harness::Run_result r = run({"strip", option, "-o", copy, prog});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Run_result after = harness::run_arm({copy});
      EXPECT_EQ(after.status, before.status) << prog << " " << option;
      EXPECT_EQ(after.out, before.out) << prog << " " << option;
      Mini_elf e = Mini_elf::load(copy);
      ASSERT_EQ(e.error(), "");
      EXPECT_FALSE(has_section_prefix(e, ".debug_")) << option;
      // Removing debugging information alone leaves the symbol table; the other two options must
      // leave a linked program without one.
      EXPECT_EQ(e.section(".symtab") == nullptr, option != "--strip-debug") << option;
      EXPECT_LT(harness::read_file(copy).size(), harness::read_file(prog).size());
    }
    // In place, the default: everything but what the program needs to run.
    harness::Run_result r = run({"strip", prog});
    // This run comes after the loop over the options because it overwrites the program they all
    // start from.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run_arm({prog}).out, before.out);
    EXPECT_EQ(Mini_elf::load(prog).section(".symtab"), nullptr);
  }
  // The program exits with the sum of its two tables multiplied pairwise: 3 + 2 + 12 + 4 + 25 + 54
  // = 100, which fits in an exit status. The file has been stripped in place by now.
  EXPECT_EQ(harness::run_arm({d.file("stat")}).status, 3 * 1 + 1 * 2 + 4 * 3 + 1 * 4 + 5 * 5 + 9 * 6);
}

// Strips relocatable objects and then links and runs them, which fails if a symbol that a
// relocation or another object needs has been dropped.
TEST(Strip, StrippedObjectsStillLinkAndRun) {
  if (!have_tools() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir d;
  // The attributes keep both static names in the object: noinline leaves scale as a function of
  // its own, and used stops the compiler from dropping a variable that nothing reads.
  std::string lib = harness::compile(d, "lib.c",
                                     "__attribute__((noinline)) static int scale(int x) { return 3 * x; }\n"
                                     "__attribute__((used)) static int unused_counter = 5;\n"
                                     "int helper_value = 7;\n"
                                     "int helper(int x) { return scale(x) + helper_value; }\n",
                                     harness::Target::arm, {"-g"});
  std::string main = harness::compile(d, "main.c",
                                      "#include <stdio.h>\nint helper(int);\n"
                                      "int main(void) { printf(\"%d\\n\", helper(5)); return 0; }\n",
                                      harness::Target::arm, {"-g"});
  for (std::string option : {"--strip-debug", "--strip-unneeded", "-g", "-X"}) {
    harness::Run_result r = run({"strip", option, "-o", d.file("lib2.o"), lib});
    ASSERT_EQ(r.status, 0) << option << r.err;
    r = run({"strip", option, "-o", d.file("main2.o"), main});
    ASSERT_EQ(r.status, 0) << option << r.err;
    Mini_elf e = Mini_elf::load(d.file("lib2.o"));
    // Of the four options, -X alone leaves the debugging sections in place.
    EXPECT_EQ(has_section_prefix(e, ".debug_"), option == "-X") << option;
    EXPECT_TRUE(e.symbol("helper")) << option;
    // A relocation names scale; nothing names unused_counter.
    EXPECT_TRUE(e.symbol("scale")) << option;
    // A local symbol without a relocation goes just with --strip-unneeded; the other options have
    // no reason to drop it.
    EXPECT_EQ(bool(e.symbol("unused_counter")), option != "--strip-unneeded") << option;
    std::string prog = link_dynamic(d, "prog", {d.file("main2.o"), d.file("lib2.o")});
    // helper(5) is 3 * 5 + 7 = 22, so both the call to scale and the value of helper_value must
    // have survived.
    EXPECT_EQ(harness::run_arm({prog}).out, "22\n") << option;
  }
}

// Two members share the name a.o, and a text file lies between them. The copy must treat members
// by position, keep both objects apart and pass on the file that is not an object unchanged.
TEST(Copy, ArchivesKeepMembersOfTheSameName) {
  if (!have_tools()) GTEST_SKIP() << "no clang";
  Temp_dir d;
  mkdir(d.file("one").c_str(), 0755);
  mkdir(d.file("two").c_str(), 0755);
  harness::compile(d, "one/a.c", "int first(void) { return 1; }\n");
  harness::compile(d, "two/a.c", "int second(void) { return 2; }\n");
  harness::write_file(d.file("notes.txt"), "not an object\n");
  // The members are added one at a time with q, which appends without replacing a member of the
  // same name.
  for (std::string f : {d.file("one/a.o"), d.file("notes.txt"), d.file("two/a.o")}) {
    harness::Run_result r = run({"tuk", "q", d.file("lib.a"), f});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  harness::Run_result r = run({"mirel", "-U", d.file("lib.a"), d.file("copy.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Member> m;
  bool index;
  ASSERT_TRUE(archive_members(harness::read_file(d.file("copy.a")), &m, &index));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].name, "a.o");
  EXPECT_EQ(m[1].name, "notes.txt");
  EXPECT_EQ(m[2].name, "a.o");
  // The names cannot tell the two objects apart, so the functions they define show that each kept
  // its place.
  EXPECT_TRUE(Mini_elf(m[0].data).symbol("first"));
  EXPECT_TRUE(Mini_elf(m[2].data).symbol("second"));
  EXPECT_EQ(m[1].data, "not an object\n");
  // strip -s writes the archive without an index; nothing is left beside it.
  r = run({"strip", "-s", d.file("copy.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // archive_members appends, so the members of the first reading have to go first.
  m.clear();
  ASSERT_TRUE(archive_members(harness::read_file(d.file("copy.a")), &m, &index));
  EXPECT_FALSE(index);
  EXPECT_EQ(m.size(), 3u);
  DIR* dir = opendir(d.path().c_str());
  std::set<std::string> names;
  while (dirent* e = readdir(dir)) names.insert(e->d_name);
  closedir(dir);
  // Lists the whole folder, so a temporary file or folder left by either command makes the test
  // fail.
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two", "notes.txt", "lib.a", "copy.a"}));
}

// The names a directory holds, "." and ".." aside.
std::set<std::string> directory_names(const std::string& path) {
  // A folder that cannot be opened gives the same empty set as one with nothing in it.
  std::set<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  closedir(dir);
  return names;
}

// The member names of a thin archive, in order (members are files of their own).
std::vector<std::string> thin_member_names(const std::string& image) {
  std::vector<std::string> out;
  // Anything but a thin archive gives an empty list, which the callers see as a mismatch with the
  // expected names.
  if (image.compare(0, 8, "!<thin>\n") != 0) return out;
  std::string names;
  for (size_t at = 8; at + 60 <= image.size(); at += at & 1) {
    std::string name = image.substr(at, 16);
    size_t size = std::stoul(image.substr(at + 48, 10));
    name.erase(name.find_last_not_of(' ') + 1);
    // A member has just its header here, its bytes being in a file of their own, so the scan moves
    // on by 60. The index and the long-name table do have bytes in the archive and are stepped
    // over below.
    at += 60;
    if (name == "/" || name == "//") {
      if (name == "//") names = image.substr(at, size);
      at += size;
    } else if (name[0] == '/') {
      size_t off = std::stoul(name.substr(1));
      // Entries are closed by '/' and a newline. The search has to look for both, since a path
      // such as "sub/b.o" has a '/' of its own.
      out.push_back(names.substr(off, names.find("/\n", off) - off));
    } else {
      if (!name.empty() && name.back() == '/') name.pop_back();
      out.push_back(name);
    }
  }
  return out;
}

// Follows a thin archive through a copy elsewhere, a failing copy and a strip in place. As the
// members are separate files, each step checks the folders around the archive as well as the
// archive.
TEST(Copy, ThinArchivesCopyTheirMembersBesideTheOutput) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  mkdir(d.file("src").c_str(), 0755);
  mkdir(d.file("src/sub").c_str(), 0755);
  mkdir(d.file("out").c_str(), 0755);
  std::string a = harness::compile(d, "src/a.c",
                                   "__attribute__((section(\".marks\"))) int mark = 1;\n"
                                   "int first(void) { return 40 + mark; }\n",
                                   harness::Target::arm, {"-g"});
  std::string b = harness::compile(d, "src/sub/b.c", "int second(void) { return 2; }\n", harness::Target::arm, {"-g"});
  // Run from src so that the archive records the relative names a.o and sub/b.o, which can be
  // resolved again beside the copy.
  harness::Run_result r = run({"tuk", "rcT", "lib.a", "a.o", "sub/b.o"}, {.cwd = d.file("src")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = thin_member_names(harness::read_file(d.file("src/lib.a")));
  ASSERT_EQ(names, (std::vector<std::string>{"a.o", "sub/b.o"}));
  std::string main = harness::compile(d, "main.c",
                                      "#include <stdio.h>\nint first(void); int second(void);\n"
                                      "int main(void) { printf(\"%d\\n\", first() + second()); return 0; }\n");

  // The copy is thin, names the same members and they are copies beside it.
  r = run({"mirel", d.file("src/lib.a"), d.file("out/lib.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(thin_member_names(harness::read_file(d.file("out/lib.a"))), names);
  // Exactly these names: the members' folder is created beside the output, and no working file
  // remains.
  EXPECT_EQ(directory_names(d.file("out")), (std::set<std::string>{"lib.a", "a.o", "sub"}));
  EXPECT_EQ(directory_names(d.file("out/sub")), (std::set<std::string>{"b.o"}));
  for (const std::string& n : names)
    EXPECT_EQ(copy_difference(Mini_elf::load(d.file("src/" + n)), Mini_elf::load(d.file("out/" + n))), "") << n;
  if (harness::have_qemu_arm()) {
    std::string prog = link_dynamic(d, "prog", {main, d.file("out/lib.a")});
    // first() returns 40 + 1 and second() returns 2.
    EXPECT_EQ(harness::run_arm({prog}).out, "43\n");
  }

  // A copy that fails at the second member leaves the archive, its members
  // and their directories as they were, with nothing beside them.
  harness::write_file(d.file("marks.bin"), "7777");
  mkdir(d.file("out2").c_str(), 0755);
  // Everything the failing runs could touch is read beforehand: the archive, both member files and
  // the names in the folder.
  std::string archive_before = harness::read_file(d.file("src/lib.a"));
  std::string a_before = harness::read_file(a), b_before = harness::read_file(b);
  std::set<std::string> src_before = directory_names(d.file("src"));
  // Only a.c defines a .marks section, so the update works for the first member and fails at the
  // second. The first command works in place and the other writes to a new folder; neither may
  // keep the member that was finished.
  for (std::vector<std::string> argv : {std::vector<std::string>{"mirel", "--update-section", ".marks=" + d.file("marks.bin"), d.file("src/lib.a")},
                                        {"mirel", "--update-section", ".marks=" + d.file("marks.bin"), d.file("src/lib.a"), d.file("out2/lib.a")}}) {
    r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: .marks not found, can't be updated"), std::string::npos) << r.err;
    EXPECT_EQ(harness::read_file(d.file("src/lib.a")), archive_before);
    EXPECT_EQ(harness::read_file(a), a_before);
    EXPECT_EQ(harness::read_file(b), b_before);
    EXPECT_EQ(directory_names(d.file("src")), src_before);
    EXPECT_EQ(directory_names(d.file("src/sub")), (std::set<std::string>{"b.c", "b.o"}));
  }
  // The first member's copy had its place in this folder, so an empty set shows that it was taken
  // away again.
  EXPECT_EQ(directory_names(d.file("out2")), std::set<std::string>{});

  // In place, strip rewrites the members themselves; the program still runs.
  r = run({"strip", "--strip-debug", d.file("src/lib.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(thin_member_names(harness::read_file(d.file("src/lib.a"))), names);
  EXPECT_EQ(directory_names(d.file("src")), src_before);
  for (const std::string& n : names) {
    // The members are read from their own files, because stripping a thin archive in place changes
    // those and not bytes inside the archive.
    Mini_elf e = Mini_elf::load(d.file("src/" + n));
    EXPECT_EQ(e.error(), "") << n;
    EXPECT_FALSE(has_section_prefix(e, ".debug_")) << n;
  }
  if (harness::have_qemu_arm()) {
    std::string prog = link_dynamic(d, "prog2", {main, d.file("src/lib.a")});
    EXPECT_EQ(harness::run_arm({prog}).out, "43\n");
  }
}

// A thin archive's member copies never go onto the files the copy reads:
// a member file beside an output in the same folder, or the archive
// itself when it names itself.  Refused with the file named, nothing
// changed and nothing left.
TEST(Copy, ThinArchiveCopiesNeverOverwriteTheirInputs) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string object = harness::compile(d, "hello.c", "int g = 3;\nint hello(int x) { return x + g; }\n",
                                        harness::Target::arm, {"-g"});
  ASSERT_EQ(run({"tuk", "rcT", "t.a", "hello.o"}, {.cwd = d.path()}).status, 0);
  // Builds a member header by hand. The fields are 16, 12, 6, 6, 8 and 10 characters wide and two
  // closing characters follow, 60 in all; the array has one more for the NUL that snprintf writes,
  // which the returned string leaves out.
  auto header = [](const std::string& name, size_t size) {
    char h[61];
    snprintf(h, sizeof h, "%-16s%-12d%-6d%-6d%-8o%-10zu`\n", (name + "/").c_str(), 0, 0, 0, 0644, size);
    return std::string(h, 60);
  };
  // The archive lists itself as its first member. The size 128 is its own length: 8 bytes of magic
  // and two headers of 60.
  d.write("self.a", "!<thin>\n" + header("self.a", 128) + header("hello.o", harness::read_file(object).size()));
  // A command to run in the folder, with the input file it would overwrite and the member named in
  // the message.
  struct Case {
    std::vector<std::string> argv;
    std::string overwritten, member;
  };
  const Case cases[] = {
      {{"strip", "-o", "out.a", "t.a"}, "hello.o", "hello.o"},
      {{"mirel", "t.a", "out.a"}, "hello.o", "hello.o"},
      {{"mirel", "self.a", "out.a"}, "self.a", "self.a"},
      {{"strip", "self.a"}, "self.a", "self.a"},
  };
  std::map<std::string, std::string> before;
  // Takes the contents of every file by name, so comparing the two maps finds a changed, a missing
  // and an additional file at once.
  for (const std::string& n : directory_names(d.path())) before[n] = harness::read_file(d.file(n));
  for (const Case& c : cases) {
    harness::Run_result r = run(c.argv, {.cwd = d.path()});
    std::string what = c.argv[0] + " " + c.argv.back();
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_NE(r.err.find("refusing to overwrite input file '" + c.overwritten + "' with the copy of archive member '" +
                         c.member + "'"),
              std::string::npos)
        << what << ": " << r.err;
    std::map<std::string, std::string> after;
    for (const std::string& n : directory_names(d.path())) after[n] = harness::read_file(d.file(n));
    EXPECT_TRUE(after == before) << what;
  }

  // Elsewhere, the copies keep their input's mode and replace only what the
  // output archive names: a copy made again goes over its own files, an
  // unrelated file is refused and kept.
  chmod(object.c_str(), 0644);
  mkdir(d.file("out").c_str(), 0755);
  mkdir(d.file("sub").c_str(), 0755);
  d.write("sub/hello.o", "unrelated");
  // In the second round out/hello.o is already there. It may be replaced because the existing
  // out/out.a names it, unlike sub/hello.o further down.
  for (int again = 0; again < 2; ++again) {
    harness::Run_result r = run({"strip", "-o", "out/out.a", "t.a"}, {.cwd = d.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(d.file("out/hello.o").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Mini_elf::load(d.file("out/hello.o")).error(), "");
  }
  // No archive in sub names hello.o, so the file there cannot be an earlier copy and has to stay.
  harness::Run_result r = run({"strip", "-o", "sub/out.a", "t.a"}, {.cwd = d.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refusing to overwrite 'sub/hello.o', which the output archive does not name"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(harness::read_file(d.file("sub/hello.o")), "unrelated");
  EXPECT_EQ(directory_names(d.file("sub")), std::set<std::string>{"hello.o"});
}

// The bytes a segment holds in a file.
std::string segment_bytes(const Mini_elf& e, const elf::Phdr& p) {
  // The offset is tested first, so the subtraction after it cannot wrap around. A segment outside
  // the file gives a marker text, where substr could throw.
  if (p.p_offset > e.image().size() || p.p_filesz > e.image().size() - p.p_offset) return "<outside the file>";
  return e.image().substr(p.p_offset, p.p_filesz);
}

// Lets a program abort under emulation to get a core file, whose content is described by segments,
// and compares those one by one after a copy.
TEST(Copy, CoreFilesKeepTheirSegments) {
  if (!have_tools() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir d;
  std::string prog = link_dynamic(
      d, "crash", {harness::compile(d, "c.c", "#include <stdlib.h>\nint value = 42;\nint main(void) { abort(); }\n")});
  // The shell raises the core size limit for this process alone, and exec then puts qemu-arm in
  // its place, so the status is that of the crashed program. The working folder is the temporary
  // one, where the core file is looked for.
  harness::Run_result r = run({"sh", "-c", "ulimit -c unlimited; exec qemu-arm -L " + harness::arm_sysroot() + " " + prog},
                              {.cwd = d.path()});
  ASSERT_NE(r.status, 0);
  std::string core;
  DIR* dir = opendir(d.path().c_str());
  while (dirent* e = readdir(dir))
    if (std::string n = e->d_name; n.size() > 5 && n.compare(n.size() - 5, 5, ".core") == 0) core = d.file(n);
  closedir(dir);
  // Whether a core file appears depends on the host's settings, so its absence skips the test
  // instead of failing it.
  if (core.empty()) GTEST_SKIP() << "qemu-arm wrote no core file";
  r = run({"mirel", core, d.file("copy.core")});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf a = Mini_elf::load(core), b = Mini_elf::load(d.file("copy.core"));
  ASSERT_EQ(b.error(), "");
  EXPECT_EQ(b.header().e_type, elf::ET_CORE);
  ASSERT_EQ(a.segments().size(), b.segments().size());
  for (size_t i = 0; i < a.segments().size(); ++i) {
    const elf::Phdr &p = a.segments()[i], &q = b.segments()[i];
    EXPECT_EQ(p.p_type, q.p_type) << i;
    EXPECT_EQ(p.p_vaddr, q.p_vaddr) << i;
    EXPECT_EQ(p.p_filesz, q.p_filesz) << i;
    EXPECT_EQ(p.p_memsz, q.p_memsz) << i;
    // Bytes are compared apart from the header fields, since the file offset of a segment may
    // differ in the copy.
    EXPECT_EQ(segment_bytes(a, p), segment_bytes(b, q)) << i;
  }
}

// A program whose last loaded segment claims a file offset a gigabyte on:
// the copy is refused instead of writing a gigabyte of padding.
TEST(Copy, SegmentFarOutsideTheFileIsRefused) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program)});
  std::string image = harness::read_file(prog);
  Mini_elf e(image);
  ASSERT_EQ(e.error(), "");
  size_t last = 0;
  for (size_t i = 0; i < e.segments().size(); ++i)
    if (e.segments()[i].p_type == elf::PT_LOAD) last = i;
  // Program headers of 32-bit ELF are 32 bytes long, with p_offset 4 bytes in.
  size_t at = e.header().e_phoff + last * 32 + 4;
  // 0x40000000 is one gigabyte. An offset of 0x1000 becomes 0x40001000 and is stored below as the
  // bytes 00 10 00 40, lowest first.
  uint32_t offset = static_cast<uint32_t>(e.segments()[last].p_offset + 0x40000000u);
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(offset >> (8 * i));
  std::string in = d.write("damaged", image);
  for (std::string prog_name : {"mirel", "strip"}) {
    harness::Run_result r = prog_name == "mirel" ? run({"mirel", in, d.file("out")}) : run({"strip", in, "-o", d.file("out")});
    EXPECT_EQ(r.status, 1) << prog_name;
    EXPECT_NE(r.err.find("too big"), std::string::npos) << r.err;
    // The refusal must also leave no partly written output.
    EXPECT_FALSE(harness::file_exists(d.file("out")));
    EXPECT_EQ(harness::read_file(in), image);
  }
}

// A damaged .text address that would put .text over .dynstr in the copy:
// refused, the original kept, nothing left beside it.
TEST(Copy, SectionsThatWouldOverlapInTheFileAreRefused) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program)});
  std::string image = harness::read_file(prog);
  Mini_elf e(image);
  ASSERT_EQ(e.error(), "");
  size_t text = 0, dynstr = 0;
  for (size_t i = 0; i < e.sections().size(); ++i) {
    if (e.sections()[i].name == ".text") text = i;
    if (e.sections()[i].name == ".dynstr") dynstr = i;
  }
  // Index 0 is the empty section, so a zero here means that the name was not found.
  ASSERT_TRUE(text && dynstr);
  // Section headers of 32-bit ELF are 40 bytes long, with sh_addr 12 bytes in. The next lines give
  // .text the address of .dynstr, lowest byte first.
  size_t at = e.header().e_shoff + text * 40 + 12;
  uint32_t address = static_cast<uint32_t>(e.sections()[dynstr].hdr.sh_addr);
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(address >> (8 * i));
  std::string in = d.write("damaged", image);
  // The first two commands work in place and the third has an output of its own. All run on the
  // same file, so the checks in the loop also prove that it is still intact for the next one.
  std::vector<std::vector<std::string>> runs = {{"strip", "damaged"}, {"mirel", "damaged"}, {"strip", "-o", "out", "damaged"}};
  for (const std::vector<std::string>& argv : runs) {
    harness::Run_result r = run(argv, {.cwd = d.path()});
    EXPECT_EQ(r.status, 1) << argv[0];
    EXPECT_NE(r.err.find("damaged: sections '.dynstr' and '.text' would overlap in the output file"), std::string::npos)
        << r.err;
    EXPECT_EQ(harness::read_file(in), image);
    EXPECT_EQ(directory_names(d.path()), (std::set<std::string>{"damaged", "p.c", "p.o", "prog"}));
  }
}

// Splits a program into a debugging file and a stripped program that refers to it. A source line
// lookup in the debugging file must give the same answer as in the original program.
TEST(Copy, DebugFileServesTheStrippedProgram) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string prog =
      link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program, harness::Target::arm, {"-g", "-gdwarf-4"})});
  std::optional<harness::Elf_symbol> sum = Mini_elf::load(prog).symbol("sum");
  ASSERT_TRUE(sum);
  char address[32];
  // Clears bit 0, which in an ARM function symbol marks Thumb code and is not part of the
  // instruction's address.
  snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(sum->sym.st_value & ~1ull));
  harness::Run_result want = run({"brenn", "-e", prog, address});
  ASSERT_EQ(want.status, 0);
  // The expected text must name the source file; otherwise two lookups that both found nothing
  // would agree.
  ASSERT_NE(want.out.find("p.c:"), std::string::npos) << want.out;

  ASSERT_EQ(run({"mirel", "--only-keep-debug", prog, d.file("prog.debug")}).status, 0);
  ASSERT_EQ(run({"strip", "-o", d.file("stripped"), prog}).status, 0);
  // The debugging file has to be finished before this step, because the link section stores a
  // checksum of its bytes.
  harness::Run_result r = run({"mirel", "--add-ovek-debuglink=" + d.file("prog.debug"), d.file("stripped")});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(run({"brenn", "-e", d.file("prog.debug"), address}).out, want.out);
  Mini_elf debug = Mini_elf::load(d.file("prog.debug"));
  ASSERT_EQ(debug.error(), "");
  ASSERT_TRUE(debug.section(".text"));
  // The code stays as a header with its address and size but has no bytes in the debugging file,
  // whereas the note section below keeps its type.
  EXPECT_EQ(debug.section(".text")->hdr.sh_type, elf::SHT_NOBITS);
  EXPECT_EQ(debug.section(".note.ABI-tag")->hdr.sh_type, elf::SHT_NOTE);
  EXPECT_TRUE(debug.section(".debug_info"));
  Mini_elf stripped = Mini_elf::load(d.file("stripped"));
  const harness::Elf_section* link = stripped.section(".zov_debuglink");
  ASSERT_TRUE(link);
  std::string image = harness::read_file(d.file("prog.debug"));
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(image.size())));
  // The name "prog.debug" takes 11 bytes with its NUL and is padded to 12, and the 4-byte checksum
  // follows: 16 in all.
  ASSERT_EQ(link->data.size(), 16u);
  EXPECT_EQ(link->data.substr(0, 11), std::string("prog.debug\0", 11));
  EXPECT_EQ(elf::Little::r32(reinterpret_cast<const unsigned char*>(link->data.data() + 12)), crc);
  if (harness::have_qemu_arm()) EXPECT_EQ(harness::run_arm({d.file("stripped")}).out, "copied 104 6\n");
}

}  // namespace

// ------------------------------------------------------------ --debugging

namespace {

// --debugging reads the stabs into the debugging-information model and
// writes the model back as stabs: printed by prav -g, the copy holds the
// same model (under a unit named after the output); the new ".stab"
// starts with a header counting the ".stabstr" bytes, which hold each
// string once.
TEST(Mirel, DebuggingRewritesStabs) {
  Temp_dir dir;
  std::string src = dir.write("d.s", R"(	.text
	.stabs	"/src/d.c",100,0,0,.Ltext0
.Ltext0:
	.stabs	"int:t1=r1;-2147483648;2147483647;",128,0,0,0
	.stabs	"unsigned char:t2=r2;0;255;",128,0,0,0
	.stabs	"long long int:t3=r3;01000000000000000000000;0777777777777777777777;",128,0,0,0
	.stabs	"double:t4=r1;8;0;",128,0,0,0
	.stabs	"void:t20=20",128,0,0,0
	.stabs	"node:T5=s12next:6=*5,0,32;key:2,32,8;flags:1,40,3;val:4,64,32;;",128,0,0,0
	.stabs	"nodep:t7=*5",128,0,0,0
	.stabs	"mode:T8=eOFF:0,ON:1,AUTO:7,;",128,0,0,0
	.stabs	"cv:G9=k10=B1",32,0,0,cv
	.stabs	"grid:S11=ar1;0;3;12=ar1;0;1;2",38,0,0,grid
	.stabs	"PI:c=r3.5",128,0,0,0
	.stabs	"hook:G13=*14=f4",32,0,0,hook
	.stabs	"bits:t15=@s8;@S;S1",128,0,0,0
	.stabs	"memp:t16=@5,1",128,0,0,0
	.stabs	"meth:t17=#5,1,1,2;",128,0,0,0
	.stabs	"methv:t18=#5,1,1;",128,0,0,0
	.stabs	"name:t19=@S;ar1;0;7;2",128,0,0,0
	.stabs	"walk:f1",36,0,2,walk
	.stabs	"n:p7",160,0,0,0
	.stabs	"m:P8",64,0,0,1
walk:
	.stabn	68,0,10,.Lw1-walk
.Lw1:
	mov	r0, #0
	.stabs	"a:1",128,0,0,-8
	.stabn	192,0,0,.Lb1-walk
.Lb1:
	.stabs	"b:7",128,0,0,-12
	.stabn	192,0,0,.Lb2-walk
.Lb2:
	.stabs	"/src/d.h",132,0,0,.Lw2
.Lw2:
	.stabn	68,0,3,.Lw2-walk
	nop
	.stabn	224,0,0,.Le2-walk
.Le2:
	nop
	.stabn	224,0,0,.Le1-walk
.Le1:
	bx	lr
	.stabs	"",36,0,0,.Lend-walk
.Lend:
	.globl	second
	.stabs	"second:F1",36,0,0,second
second:
	bx	lr
	.stabs	"",36,0,0,.Lend2-second
.Lend2:
	.data
cv:	.word 0
hook:	.word 0
grid:	.space 8
)");
  // The text above is assembled to an object with stabs. The copy is made with --debugging, and
  // both are then printed by the same dumper and compared as text.
  ASSERT_EQ(run({"kesh", "-o", dir.file("d.o"), src}).status, 0);
  harness::Run_result copy = run({"mirel", "--debugging", dir.file("d.o"), dir.file("e.o")});
  ASSERT_EQ(copy.status, 0) << copy.err;
  harness::Run_result before = run({"prav", "-g", dir.file("d.o")});
  harness::Run_result after = run({"prav", "-g", dir.file("e.o")});
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_EQ(after.status, 0) << after.err;
  // Returns what follows the heading, so that the differing file and unit names do not take part.
  // A missing heading yields a text that contains it; the two calls use different headings, so two
  // failures cannot compare equal.
  auto model = [](const std::string& text, const std::string& head) {
    size_t at = text.find(head);
    return at == std::string::npos ? std::string("(no " + head + ")") : text.substr(at + head.size());
  };
  std::string printed = model(before.out, "\n/src/d.c:\n");
  EXPECT_EQ(model(after.out, "\n" + dir.file("e.o") + ":\n /src/d.c:\n"), printed) << after.out;
  EXPECT_NE(printed.find("struct node /* id 1 */ *next; /* bitsize 32, bitpos 0 */"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("/* file /src/d.h line 3 addr 0x4 */"), std::string::npos) << printed;
  // A global function's entry is relocated against its own symbol, so its
  // bytes hold 0: its address is the symbol's, past the first function.
  EXPECT_NE(printed.find("int second ()\n{ /* 0x10 */\n} /* 0x14 */\n"), std::string::npos) << printed;

  Mini_elf e = Mini_elf::load(dir.file("e.o"));
  ASSERT_EQ(e.error(), "");
  const harness::Elf_section* stab = e.section(".stab");
  const harness::Elf_section* str = e.section(".stabstr");
  ASSERT_TRUE(stab && str);
  // Entries are 12 bytes long, so this asks for the header and at least one entry more.
  ASSERT_GE(stab->data.size(), 24u);
  EXPECT_EQ(stab->data.size() % 12, 0u);
  uint32_t header_value;
  // The value field is 8 bytes into an entry; in the first entry it holds the size of the string
  // table.
  memcpy(&header_value, stab->data.data() + 8, 4);
  EXPECT_EQ(header_value, str->data.size());
  EXPECT_TRUE(e.relocs_for(".stab").empty());
  // Every string once; the types in the writer's own numbering.
  std::multiset<std::string> strings;
  // Offset 0 holds the empty string, so the walk starts at 1. The insertion returns the stored
  // string, whose length plus its NUL leads to the next one, which is why the body is empty.
  for (size_t at = 1; at < str->data.size(); at += strings.insert(str->data.c_str() + at)->size() + 1) {
  }
  for (const std::string& s : strings) EXPECT_EQ(strings.count(s), 1u) << s;
  EXPECT_NE(printed.find("register enum mode m /* 0x1 */"), std::string::npos) << printed;
  EXPECT_NE(printed.find("typedef int struct node /* id 1 */::methv (int, ...);"), std::string::npos) << printed;
  for (const char* s : {"int:t1=r1;-2147483648;2147483647;", "unsigned char:t2=r2;0;255;",
                        "long long int:t3=r3;01000000000000000000000;0777777777777777777777;",
                        "walk:f1"})
    EXPECT_EQ(strings.count(s), 1u) << s << "\n" << before.out;
  // Entries for another file and for the nested block, relative to the
  // function's start.
  std::vector<std::pair<unsigned, uint32_t>> kinds;
  // Starts at 12 to pass over the header entry. The type is the byte at 4 and the value the word
  // at 8 of each entry.
  for (size_t at = 12; at + 12 <= stab->data.size(); at += 12) {
    uint32_t value;
    memcpy(&value, stab->data.data() + at + 8, 4);
    kinds.emplace_back(uint8_t(stab->data[at + 4]), value);
  }
  auto has = [&](unsigned type, uint32_t value) {
    return std::find(kinds.begin(), kinds.end(), std::make_pair(type, value)) != kinds.end();
  };
  // The first instruction takes 4 bytes, so both inner blocks open at 4. After one nop the inner
  // block closes at 8, and after the second the middle one closes at 0xc.
  EXPECT_TRUE(has(0xc0, 4)) << "N_LBRAC of the nested blocks";
  EXPECT_TRUE(has(0xe0, 8)) << "N_RBRAC of the inner block";
  EXPECT_TRUE(has(0xe0, 0xc)) << "N_RBRAC of the middle block";
  EXPECT_TRUE(has(0x84, 4)) << "N_SOL before the line of d.h";
  // walk is 0x10 bytes long and second adds one instruction, so the text ends at 0x14.
  EXPECT_EQ(kinds.back(), std::make_pair(0x64u, uint32_t(0x14))) << "closing N_SO at the last text address";

  // A C++ class (base class, access, its own virtual-table pointer, static
  // member, const, virtual and static methods) comes back the same.
  std::string cls = harness::source_dir() + "/utils/debug/tests/fixtures/cxx-class.s";
  ASSERT_EQ(run({"kesh", "-o", dir.file("c.o"), cls}).status, 0);
  ASSERT_EQ(run({"mirel", "--debugging", dir.file("c.o"), dir.file("c2.o")}).status, 0);
  harness::Run_result class_before = run({"prav", "-g", dir.file("c.o")});
  harness::Run_result class_after = run({"prav", "-g", dir.file("c2.o")});
  std::string class_model = model(class_before.out, "\n/src/c.cc:\n");
  // Makes sure that the class was printed at all, so that the comparison below has something to
  // compare.
  EXPECT_NE(class_model.find("class Shape : public Base {"), std::string::npos) << class_before.out << class_before.err;
  EXPECT_EQ(model(class_after.out, "\n" + dir.file("c2.o") + ":\n /src/c.cc:\n"), class_model) << class_after.err;

  // An object without debugging information is copied with a message.
  harness::Run_result none = run({"mirel", "--debugging", dir.file("e.o"), dir.file("f.o")});
  EXPECT_EQ(none.status, 0) << none.err;
}

}  // namespace

// ------------------------------------------------------------ raw images, S-records, IEEE-695 modules

namespace {

// The bytes of an S-record file by address, read here record by record:
// every record's count and checksum are checked, the header must come
// first and the start record last.
struct Srec_image {
  // Ordered by address, not by record, so it can be compared directly with the map that at_address
  // makes from a section.
  std::map<uint64_t, unsigned char> bytes;
  std::set<char> data_types;
  // The most data bytes found in one record, without its count, address and checksum.
  size_t longest = 0;
  uint64_t start = 0;
  // Empty when the whole file was read; otherwise it names the first rule a record broke, and the
  // other fields are incomplete.
  std::string error;
};

Srec_image read_srec(const std::string& text) {
  Srec_image img;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    // A last line without a newline is taken too, while a newline at the very end does not produce
    // an empty line.
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    // Two characters for the type and then pairs of hex digits, so the length is even. The comma
    // expression sets the error and returns the image in one statement.
    if (l.size() < 4 || l[0] != 'S' || l.size() % 2) return img.error = "bad line " + l, img;
    std::vector<unsigned> b;
    for (size_t i = 2; i < l.size(); i += 2) b.push_back(static_cast<unsigned>(std::stoul(l.substr(i, 2), nullptr, 16)));
    unsigned sum = 0;
    for (unsigned v : b) sum += v;
    // The count covers the bytes after it, checksum included, and the checksum makes the low byte
    // of the whole sum 0xff. In S9030000FC there are 4 bytes for a count of 3, and 3 + 0 + 0 +
    // 0xfc is 0xff.
    if (b[0] + 1 != b.size() || (sum & 0xff) != 0xff) return img.error = "bad count or checksum " + l, img;
    char type = l[1];
    // Types 0, 1 and 9 have addresses of 2 bytes, 2 and 8 of 3, and the others of 4.
    size_t width = type == '0' || type == '1' || type == '9' ? 2 : type == '2' || type == '8' ? 3 : 4;
    uint64_t address = 0;
    for (size_t i = 0; i < width; ++i) address = address << 8 | b[1 + i];
    // Compares two conditions, so it refuses both a first record that is no header and a header
    // further down. The next line does the same for the start record at the end.
    if ((k == 0) != (type == '0')) return img.error = "header not first", img;
    if ((k + 1 == lines.size()) != (type >= '7')) return img.error = "start record not last", img;
    if (type >= '1' && type <= '3') {
      img.data_types.insert(type);
      // Takes off the count, the checksum and the address: a 20-byte S1 record holds 20 - 2 - 2 =
      // 16 data bytes.
      img.longest = std::max(img.longest, b.size() - 2 - width);
      // The bound leaves out the last byte, which is the checksum.
      for (size_t i = 1 + width; i + 1 < b.size(); ++i) img.bytes[address++] = static_cast<unsigned char>(b[i]);
    } else if (type >= '7') {
      if (size_t(10 - (type - '0')) != width - 1) return img.error = "start record of another width", img;
      img.start = address;
    }
  }
  return img;
}

std::map<uint64_t, unsigned char> at_address(const harness::Elf_section& s) {
  std::map<uint64_t, unsigned char> m;
  for (size_t i = 0; i < s.data.size(); ++i) m[s.hdr.sh_addr + i] = static_cast<unsigned char>(s.data[i]);
  return m;
}

TEST(Formats, BinaryAndSrecImagesHoldTheLoadedBytesAtTheirAddresses) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program)});
  Mini_elf e = Mini_elf::load(prog);
  const harness::Elf_section* text = e.section(".text");
  ASSERT_TRUE(text);

  harness::Run_result info = run({"mirel", "--info"});
  // The newlines on both sides make the format stand on a line of its own, so a longer name that
  // contains it does not count.
  for (const char* name : {"\nbinary\n", "\nsrec\n", "\nieee\n"}) EXPECT_NE(info.out.find(name), std::string::npos) << name;

  ASSERT_EQ(run({"mirel", "-O", "binary", "-j", ".text", prog, d.file("text.bin")}).status, 0);
  // With one section selected, the image starts at that section's address, so the file is just its
  // bytes.
  EXPECT_EQ(harness::read_file(d.file("text.bin")), text->data);

  harness::Run_result r = run({"mirel", "-O", "srec", "-j", ".text", prog, d.file("text.srec")});
  ASSERT_EQ(r.status, 0) << r.err;
  Srec_image img = read_srec(harness::read_file(d.file("text.srec")));
  ASSERT_EQ(img.error, "");
  EXPECT_EQ(img.bytes, at_address(*text));
  // The record type follows from the highest address: two address bytes are enough when the
  // section ends at or below 0x10000, and beyond that S2 is expected.
  EXPECT_EQ(img.data_types, std::set<char>{text->hdr.sh_addr + text->data.size() <= 0x10000 ? '1' : '2'});
  EXPECT_EQ(img.longest, 16u);
  EXPECT_EQ(img.start, e.header().e_entry);
  // Reads the records back with the copier itself, so its reader is tested as well as its writer.
  ASSERT_EQ(run({"mirel", "-I", "srec", "-O", "binary", d.file("text.srec"), d.file("back.bin")}).status, 0);
  EXPECT_EQ(harness::read_file(d.file("back.bin")), text->data);

  ASSERT_EQ(run({"mirel", "-O", "srec", "--srec-forceS3", "--srec-len", "7", prog, d.file("all.srec")}).status, 0);
  Srec_image all = read_srec(harness::read_file(d.file("all.srec")));
  ASSERT_EQ(all.error, "");
  EXPECT_EQ(all.data_types, std::set<char>{'3'});
  EXPECT_EQ(all.longest, 7u);
  // The whole image: every loaded section's bytes at its address (this
  // program's load addresses are its addresses), zeros between them.
  ASSERT_EQ(run({"mirel", "-O", "binary", prog, d.file("all.bin")}).status, 0);
  std::string image = harness::read_file(d.file("all.bin"));
  // The lowest address starts at the largest value and the highest at 0, so the first loaded
  // section sets both.
  uint64_t low = ~uint64_t(0), high = 0;
  std::map<uint64_t, unsigned char> loaded;
  for (const harness::Elf_section& s : e.sections()) {
    // Sections that are not loaded, that have no bytes in the file or that are empty add nothing
    // to an image.
    if (!(s.hdr.sh_flags & elf::SHF_ALLOC) || s.hdr.sh_type == elf::SHT_NOBITS || s.data.empty()) continue;
    low = std::min<uint64_t>(low, s.hdr.sh_addr);
    high = std::max<uint64_t>(high, s.hdr.sh_addr + s.data.size());
    std::map<uint64_t, unsigned char> m = at_address(s);
    loaded.insert(m.begin(), m.end());
  }
  // The image spans from the lowest loaded address to the end of the highest section, gaps
  // included, whereas the S-records compared next hold the loaded bytes alone.
  ASSERT_EQ(image.size(), high - low);
  EXPECT_EQ(all.bytes, loaded);
  for (const auto& [address, byte] : loaded) {
    ASSERT_EQ(static_cast<unsigned char>(image[address - low]), byte) << std::hex << address;
  }
  // With --gap-fill the holes between the sections take the fill byte.
  ASSERT_EQ(run({"mirel", "-O", "binary", "--gap-fill", "0xa5", prog, d.file("filled.bin")}).status, 0);
  std::string filled = harness::read_file(d.file("filled.bin"));
  ASSERT_EQ(filled.size(), image.size());
  size_t holes = 0;
  for (size_t i = 0; i < filled.size(); ++i) {
    // Offset i in the file stands for address low + i. An address that is not in the map lies
    // between sections and must hold the fill byte.
    if (loaded.count(low + i)) {
      ASSERT_EQ(filled[i], image[i]) << i;
    } else {
      ++holes;
      ASSERT_EQ(static_cast<unsigned char>(filled[i]), 0xa5) << i;
    }
  }
  // Without a gap in this program, the check of the fill byte would not have run.
  EXPECT_GT(holes, 0u);

  // A damaged record is not taken for S-records.
  std::string bad = harness::read_file(d.file("text.srec"));
  // Changes one character in the second record, behind its type and count, so that the record no
  // longer agrees with its checksum.
  bad[bad.find('\n') + 12] ^= 1;
  harness::Run_result refused = run({"mirel", "-I", "srec", "-O", "binary", d.write("bad.srec", bad), d.file("x")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(harness::file_exists(d.file("x")));
}

TEST(Formats, ARawFileBecomesAnObjectThatLinksIntoAProgram) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  // Control bytes, a byte above 0x7f and no newline at the end: the contents must pass through as
  // bytes, not as text.
  std::string blob = "any bytes at all:\n\x01\x02 and \xff, no end mark";
  std::string path = d.write("my-data.bin", blob);
  harness::Run_result r = run({"mirel", "-I", "binary", "-O", "elf32-littlearm", "-B", "arm", path, d.file("blob.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf o = Mini_elf::load(d.file("blob.o"));
  ASSERT_EQ(o.error(), "");
  EXPECT_EQ(o.header().e_machine, elf::EM_ARM);
  ASSERT_TRUE(o.section(".data"));
  EXPECT_EQ(o.section(".data")->data, blob);
  std::string p;
  // The symbol names are made from the input path as it was given, with every character that is
  // not a letter or digit replaced, so "/tmp/my-data.bin" gives "_tmp_my_data_bin".
  for (char ch : path) p += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  std::optional<harness::Elf_symbol> start = o.symbol("_binary_" + p + "_start");
  std::optional<harness::Elf_symbol> end = o.symbol("_binary_" + p + "_end");
  std::optional<harness::Elf_symbol> size = o.symbol("_binary_" + p + "_size");
  ASSERT_TRUE(start && end && size);
  EXPECT_EQ(start->sym.st_value, 0u);
  EXPECT_EQ(start->sym.st_size, blob.size());
  EXPECT_EQ(end->sym.st_value, blob.size());
  EXPECT_EQ(size->sym.st_value, blob.size());
  // 0xfff1 marks an absolute symbol. The size is a number and not a place in .data, so it must not
  // move when the object is linked.
  EXPECT_EQ(size->sym.st_shndx, 0xfff1);
  EXPECT_EQ(start->bind(), elf::STB_GLOBAL);

  // The program gets the length in two ways: as the distance between the start and end symbols for
  // fwrite, and as the address of the size symbol, which is the number itself.
  std::string main_c = "#include <stdio.h>\nextern const char _binary_" + p + "_start[], _binary_" + p +
                       "_end[], _binary_" + p + "_size[];\n" +
                       "int main(void) { fwrite(_binary_" + p + "_start, 1, _binary_" + p + "_end - _binary_" + p +
                       "_start, stdout); printf(\"|%d\\n\", (int)(long)_binary_" + p + "_size); return 0; }\n";
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "m.c", main_c, harness::Target::arm, {"-fno-pic"}),
                                              d.file("blob.o")});
  // The object has been checked and the link made by now; what is skipped is running the program
  // and the check after it.
  if (!harness::have_qemu_arm()) GTEST_SKIP() << "no qemu-arm";
  EXPECT_EQ(harness::run_arm({prog}).out, blob + "|" + std::to_string(blob.size()) + "\n");

  // Without -B the raw file has no architecture to give.
  ASSERT_EQ(run({"mirel", "-I", "binary", "-O", "elf32-little", path, d.file("none.o")}).status, 0);
  EXPECT_EQ(Mini_elf::load(d.file("none.o")).header().e_machine, elf::EM_NONE);
}

// An IEEE-695 module written from a stabs object: the module's own reader
// gives back its sections, its external symbols, its loaded bytes and the
// debugging information.
TEST(Formats, IeeeModuleReadsBackWithTheSameSectionsSymbolsAndDebugging) {
  Temp_dir dir;
  std::string src = dir.write("d.s", R"(	.text
	.stabs	"/src/d.c",100,0,0,.Ltext0
.Ltext0:
	.stabs	"int:t1=r1;-2147483648;2147483647;",128,0,0,0
	.stabs	"node:T5=s8next:6=*5,0,32;key:1,32,32;;",128,0,0,0
	.stabs	"cv:G1",32,0,0,cv
	.stabs	"walk:F1",36,0,2,walk
	.globl	walk
	.globl	cv
walk:
	.stabn	68,0,10,.Lw1-walk
.Lw1:
	mov	r0, #0
	.stabn	68,0,11,.Lw2-walk
.Lw2:
	bx	lr
	.word	0x11223344
	.stabs	"",36,0,0,.Lend-walk
.Lend:
	.data
	.word	5
cv:	.word	7
)");
  ASSERT_EQ(run({"kesh", "-o", dir.file("d.o"), src}).status, 0);
  harness::Run_result r = run({"mirel", "--debugging", "-O", "ieee", dir.file("d.o"), dir.file("d.ieee")});
  ASSERT_EQ(r.status, 0) << r.err;
  // An IEEE-695 module opens with the byte 0xe0, so this shows that the output is not simply
  // another object format.
  ASSERT_EQ(harness::read_file(dir.file("d.ieee"))[0], '\xe0');

  // Sections and symbols as the dumper lists them, after the file name.
  auto listing = [&](const std::string& file, const char* option) {
    harness::Run_result l = run({"prav", option, file});
    EXPECT_EQ(l.status, 0) << l.err;
    std::vector<std::string> rows;
    size_t at = 0;
    for (size_t nl; (nl = l.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = l.out.substr(at, nl - at);
      rows.push_back(line);
    }
    return rows;
  };
  auto section_rows = [&](const std::string& file) {
    std::set<std::string> names;
    for (const std::string& row : listing(file, "-h")) {
      char name[64];
      unsigned idx, size, vma;
      // Just the rows with an index, a name, a size and an address are sections; headings fail to
      // parse. The debugging sections are left out, because the two formats hold that information
      // in different ways.
      if (sscanf(row.c_str(), "%u %63s %x %x", &idx, name, &size, &vma) == 4 && std::string(name) != ".debug" &&
          std::string(name).compare(0, 5, ".stab") != 0)
        names.insert(std::string(name) + " " + std::to_string(size) + " " + std::to_string(vma));
    }
    return names;
  };
  // The symbols as the lister prints them ("value class name"), the same
  // form for both formats.
  auto symbol_rows = [&](const std::string& file) {
    std::set<std::string> rows;
    harness::Run_result l = run({"quib", file});
    EXPECT_EQ(l.status, 0) << l.err;
    std::istringstream lines(l.out);
    for (std::string row; std::getline(lines, row);) {
      char value[32], kind[8], name[64];
      // A symbol row has a value of exactly 8 hex digits, a class and a name. Rows without a
      // value, such as undefined symbols, fail this test, and class N is dropped.
      if (sscanf(row.c_str(), "%31s %7s %63s", value, kind, name) == 3 && strlen(value) == 8 &&
          strspn(value, "0123456789abcdef") == 8 && std::string(kind) != "N")
        rows.insert(std::string(value) + " " + kind + " " + name);
    }
    return rows;
  };
  EXPECT_EQ(section_rows(dir.file("d.ieee")), section_rows(dir.file("d.o")));
  std::set<std::string> symbols = symbol_rows(dir.file("d.ieee"));
  EXPECT_EQ(symbols, symbol_rows(dir.file("d.o")));
  // The expected rows are written out so that two empty listings cannot pass. cv lies at 4 because
  // a word precedes it in .data.
  EXPECT_EQ(symbols, (std::set<std::string>{"00000000 T walk", "00000004 D cv"}));
  for (const char* name : {".text", ".data"}) {
    ASSERT_EQ(run({"mirel", "-O", "binary", "-j", name, dir.file("d.o"), dir.file("want")}).status, 0);
    // Both files are turned into raw bytes one section at a time, which makes them comparable
    // although their formats differ.
    ASSERT_EQ(run({"mirel", "-I", "ieee", "-O", "binary", "-j", name, dir.file("d.ieee"), dir.file("got")}).status, 0);
    EXPECT_EQ(harness::read_file(dir.file("got")), harness::read_file(dir.file("want"))) << name;
  }

  harness::Run_result before = run({"prav", "-g", dir.file("d.o")});
  harness::Run_result after = run({"prav", "-g", dir.file("d.ieee")});
  ASSERT_EQ(after.status, 0) << after.err;
  for (const char* line : {"struct node { /* size 8 id 1 */", "  int key; /* bitpos 32 */", "int cv /* 0x4 */;",
                           "int walk ()", "{ /* 0x0 */", "  /* file /src/d.c line 10 addr 0x0 */",
                           "  /* file /src/d.c line 11 addr 0x4 */", "} /* 0xc */"}) {
    EXPECT_NE(after.out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << after.out;
  }
  EXPECT_NE(before.out.find("\nint walk ()\n"), std::string::npos) << before.out;
  // The module's debugging records read as they were written: a second
  // trip through IEEE-695 changes nothing.
  ASSERT_EQ(run({"mirel", "--debugging", "-O", "ieee", dir.file("d.ieee"), dir.file("e.ieee")}).status, 0);
  EXPECT_EQ(section_rows(dir.file("e.ieee")), section_rows(dir.file("d.ieee")));
  EXPECT_EQ(symbol_rows(dir.file("e.ieee")), symbols);
}

// An object with relocations of every kind (calls, data words, a local
// name, the unwind table's section references), a common symbol and long
// runs of zeros goes to IEEE-695 and back: the same symbols (the common
// one with its size), relocations and bytes, and it still links into a
// program that runs.
TEST(Formats, IeeeModuleKeepsRelocationsAndCommonSymbols) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  // Each line of this source is there for a kind of reference: an external variable and function,
  // a local constant string, a common variable and a table that is mostly zeros.
  std::string m = harness::compile(d, "m.c",
                                   "#include <stdio.h>\nextern int counter;\nint bump(int);\n"
                                   "static const char msg[] = \"value %d\\n\";\n"
                                   "int table[40] = {1, 2, 3};\nint common_thing __attribute__((common));\n"
                                   "int use(int x) { common_thing = x; return bump(x) + counter + table[2]; }\n"
                                   "int main(void) { printf(msg, use(4) + table[39]); return 0; }\n",
                                   harness::Target::arm, {"-fcommon"});
  std::string n = harness::compile(d, "n.c", "int counter = 30;\nint bump(int x) { return x * 2; }\n");
  auto listing = [](const std::vector<std::string>& argv) {
    harness::Run_result r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // The lines after the header that names the file and its format.
  auto body = [](const std::string& out) {
    // The heading names the file, which differs between the listings, so the comparison starts at
    // the end of that line. Text without a heading is returned whole.
    size_t at = out.find("file format");
    return at == std::string::npos ? out : out.substr(out.find('\n', at));
  };
  // The trip is made both without and with the debugging option, as relocations and symbols must
  // come through either way.
  for (std::vector<std::string> to : {std::vector<std::string>{"-O", "ieee"}, {"--debugging", "-O", "ieee"}}) {
    SCOPED_TRACE(to[0]);
    std::vector<std::string> argv = {"mirel"};
    argv.insert(argv.end(), to.begin(), to.end());
    argv.insert(argv.end(), {m, d.file("m.ieee")});
    harness::Run_result r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"mirel", "-I", "ieee", "-O", "elf32-littlearm", d.file("m.ieee"), d.file("back.o")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing({"quib", d.file("back.o")}), listing({"quib", m}));
    // A common symbol has no address yet; the lister shows its size, 4 bytes for an int, in that
    // place.
    EXPECT_NE(run({"quib", d.file("m.ieee")}).out.find("00000004 C common_thing\n"), std::string::npos);
    // Compared at both stages, in the module and in the object made from it, so a failure tells
    // which direction lost a relocation.
    EXPECT_EQ(body(run({"prav", "-r", d.file("m.ieee")}).out), body(run({"prav", "-r", m}).out));
    EXPECT_EQ(body(run({"prav", "-r", d.file("back.o")}).out), body(run({"prav", "-r", m}).out));
    for (const char* name : {".text", ".data", ".rodata", ".ARM.exidx"}) {
      ASSERT_EQ(run({"mirel", "-O", "binary", "-j", name, m, d.file("want")}).status, 0);
      ASSERT_EQ(run({"mirel", "-O", "binary", "-j", name, d.file("back.o"), d.file("got")}).status, 0);
      EXPECT_EQ(harness::read_file(d.file("got")), harness::read_file(d.file("want"))) << name;
    }
    if (harness::have_qemu_arm()) {
      std::string prog = link_dynamic(d, "prog", {d.file("back.o"), n});
      // bump(4) is 8, the counter adds 30 and table[2] adds 3, which makes 41; table[39] adds 0
      // and shows that the run of zeros came back.
      EXPECT_EQ(harness::run_arm({prog}).out, "value 41\n");
    }
  }
}

}  // namespace

// ------------------------------------------------------------ program headers of copied programs

namespace {

// Every section of a loadable segment lies in it where its address says,
// and the segment ends in the file where its last section with bytes
// does (what a segment held past its sections stays, here nothing).
std::string segments_fit_sections(const Mini_elf& e) {
  for (const elf::Phdr& p : e.segments()) {
    if (p.p_type != elf::PT_LOAD) continue;
    // A segment that starts at offset 0 also covers the ELF header and the program headers, so its
    // bytes reach at least to the end of that table even with no section behind it.
    uint64_t fend = p.p_offset == 0 ? e.header().e_phoff + e.header().e_phnum * uint64_t(e.header().e_phentsize) : 0;
    for (const harness::Elf_section& s : e.sections()) {
      // Membership goes by address: loaded sections that start between the segment's address and
      // the end of its memory.
      if (!(s.hdr.sh_flags & elf::SHF_ALLOC) || s.hdr.sh_addr < p.p_vaddr || s.hdr.sh_addr >= p.p_vaddr + p.p_memsz)
        continue;
      if (s.hdr.sh_type == elf::SHT_NOBITS) continue;
      // A section must be as far from the segment's start in the file as it is in memory, or the
      // loader would map other bytes at its address.
      if (s.hdr.sh_offset - p.p_offset != s.hdr.sh_addr - p.p_vaddr) return s.name + " not where its address says";
      // Counted from the start of the segment, so that it can be compared with p_filesz.
      fend = std::max<uint64_t>(fend, s.hdr.sh_addr - p.p_vaddr + s.hdr.sh_size);
    }
    if (p.p_filesz != fend) {
      char buf[96];
      snprintf(buf, sizeof buf, "segment at 0x%llx: p_filesz 0x%llx, its sections end at 0x%llx",
               (unsigned long long)p.p_vaddr, (unsigned long long)p.p_filesz, (unsigned long long)fend);
      return buf;
    }
  }
  return "";
}

TEST(Copy, ProgramHeadersFollowTheSectionsTheyHold) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "p.c", dynamic_program)});
  Mini_elf e = Mini_elf::load(prog);
  ASSERT_EQ(e.error(), "");
  // The linked program has to meet the rule first; a failure after the copy can then be put down
  // to the copy.
  ASSERT_EQ(segments_fit_sections(e), "");
  std::string image = harness::read_file(prog);

  struct Case {
    std::vector<std::string> options;
    // How far the run-time and the load addresses should move. The first option shifts both, the
    // second the load address alone.
    uint64_t vma_shift, lma_shift;
  } cases[] = {
      {{"--change-addresses", "0x100000"}, 0x100000, 0x100000},
      {{"--change-section-lma", "*+0x2000"}, 0, 0x2000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"mirel"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {prog, d.file("moved")});
    harness::Run_result r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string moved_image = harness::read_file(d.file("moved"));
    // Moving the addresses must not pad the file by the same distance; one page of 0x1000 bytes is
    // allowed for alignment.
    EXPECT_LE(moved_image.size(), image.size() + 0x1000) << c.options[0];
    Mini_elf m = Mini_elf::load(d.file("moved"));
    ASSERT_EQ(m.error(), "");
    ASSERT_EQ(m.segments().size(), e.segments().size());
    // The entry point is a run-time address, so it moves with the first option and stays with the
    // second.
    EXPECT_EQ(m.header().e_entry, e.header().e_entry + c.vma_shift);
    for (size_t i = 0; i < e.segments().size(); ++i) {
      const elf::Phdr &a = e.segments()[i], &b = m.segments()[i];
      if (a.p_type != elf::PT_LOAD && a.p_type != elf::PT_INTERP) continue;
      EXPECT_EQ(b.p_vaddr, a.p_vaddr + c.vma_shift) << c.options[0] << " " << i;
      EXPECT_EQ(b.p_paddr, a.p_paddr + c.lma_shift) << c.options[0] << " " << i;
      EXPECT_EQ(b.p_filesz, a.p_filesz) << c.options[0] << " " << i;
      EXPECT_EQ(b.p_memsz, a.p_memsz) << c.options[0] << " " << i;
      // The interpreter's name is still where its header says.
      if (a.p_type == elf::PT_INTERP)
        EXPECT_EQ(moved_image.substr(b.p_offset, b.p_filesz), image.substr(a.p_offset, a.p_filesz));
    }
    EXPECT_EQ(segments_fit_sections(m), "") << c.options[0];
  }

  // Interleaved, the sections shrink and the segments with them.
  ASSERT_EQ(run({"mirel", "-i", "4", "-b", "0", prog, d.file("quarter")}).status, 0);
  // The options -i 4 and -b 0 keep the first byte of every four, so the segments have to be worked
  // out again from the smaller sections.
  Mini_elf q = Mini_elf::load(d.file("quarter"));
  ASSERT_EQ(q.error(), "");
  EXPECT_EQ(segments_fit_sections(q), "");
  for (size_t i = 0; i < e.segments().size(); ++i)
    if (e.segments()[i].p_type == elf::PT_LOAD) EXPECT_NE(q.segments()[i].p_paddr, e.segments()[i].p_paddr) << i;
}

// A debugging file keeps the loaded sections as headers alone: it is about
// as large as what it holds, even when the program has much code and data.
TEST(Copy, OnlyKeepDebugLaysTheKeptSectionsOutAfresh) {
  if (!have_tools()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  // Each table takes 32768 * 4 bytes, which is 128 KiB. If their bytes were kept in the debugging
  // file, it would exceed the 8 KiB allowance below many times over.
  std::string src = R"(
#include <stdio.h>
const int table[32768] = {1, 2, 3};
int values[32768] = {4, 5, 6};
int main(int argc, char** argv) { (void)argv; printf("%d\n", table[argc] + values[argc]); return 0; }
)";
  std::string prog = link_dynamic(d, "prog", {harness::compile(d, "big.c", src, harness::Target::arm, {"-g", "-gdwarf-4"})});
  ASSERT_EQ(run({"mirel", "--only-keep-debug", prog, d.file("prog.debug")}).status, 0);
  Mini_elf e = Mini_elf::load(prog), g = Mini_elf::load(d.file("prog.debug"));
  ASSERT_EQ(g.error(), "");
  uint64_t kept = 0;
  for (const harness::Elf_section& s : g.sections()) kept += s.data.size();
  uint64_t size = harness::read_file(d.file("prog.debug")).size();
  // The allowance is for what lies outside the sections' data: the headers and the padding between
  // sections.
  EXPECT_LT(size, kept + 8192) << "kept " << kept;
  for (const char* name : {".rodata", ".data", ".text"}) {
    const harness::Elf_section *a = e.section(name), *b = g.section(name);
    ASSERT_TRUE(a && b) << name;
    EXPECT_EQ(b->hdr.sh_type, elf::SHT_NOBITS) << name;
    // Address and size have to survive although the bytes do not, since debugging information
    // refers to places in these sections.
    EXPECT_EQ(b->hdr.sh_addr, a->hdr.sh_addr) << name;
    EXPECT_EQ(b->hdr.sh_size, a->hdr.sh_size) << name;
  }
  ASSERT_TRUE(g.section(".debug_info"));
  EXPECT_EQ(g.section(".debug_info")->data, e.section(".debug_info")->data);
  // The loaded sections have no bytes left here, so no segment may claim file contents beyond the
  // end of the smaller file.
  for (const elf::Phdr& p : g.segments()) EXPECT_LE(p.p_offset + p.p_filesz, size);
}

}  // namespace
