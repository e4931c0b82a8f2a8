// The copier's options on a clang object: what each does to sections and
// symbols, the messages of bad arguments, list and redefinition files,
// the replacement of files in place and broken inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <dirent.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::contains;
using harness::exact;
using harness::matches;
using harness::Mini_elf;
using harness::Program_case;
using harness::Temp_dir;

// Each declaration gives some test its material. counter goes to .bss; data_value and local_value
// fill .data with eight bytes, 5 then 3; .bytes holds ten bytes whose values equal their offsets.
// The noinline call from bar to foo leaves a relocation naming foo, and baz leaves one for the
// undefined elsewhere. Changing a value or its order changes the expected bytes in the rows below.
const char* const sample = R"(
int counter;
int data_value = 5;
__attribute__((used)) static int local_value = 3;
__attribute__((section(".bytes"))) char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
__attribute__((noinline)) int foo(void) { return data_value + local_value; }
int bar(void) { return foo() + counter; }
extern int elsewhere(int);
int baz(int x) { return elsewhere(x); }
__attribute__((visibility("hidden"))) int hidden_fn(void) { return 1; }
)";

// The fixture object, compiled once.
const std::string& sample_object() {
  // Both statics last for the whole process, so the first caller pays for the compilation and the
  // others share the bytes. An empty string stands for "not compiled yet". Callers test
  // have_clang() first, because the first call runs the compiler. -ffunction-sections gives each
  // function its own section, such as .text.foo, which the rows below name.
  static Temp_dir dir;
  static std::string bytes;
  if (bytes.empty()) bytes = harness::read_file(harness::compile(dir, "sample.c", sample, harness::Target::arm,
                                                                 {"-ffunction-sections", "-fno-pic"}));
  return bytes;
}

// A missing symbol gives -1, which no ELF binding uses. STB_LOCAL is 0, so a default of 0 would
// let a symbol that was removed pass as a local one.
int bind_of(const Mini_elf& e, const std::string& name) {
  std::optional<harness::Elf_symbol> y = e.symbol(name);
  return y ? y->bind() : -1;
}

// The set holds every name readdir reports, "." and ".." included, so the expected sets of the
// callers must list those two as well.
std::set<std::string> directory(const std::string& path) {
  std::set<std::string> out;
  DIR* d = opendir(path.c_str());
  while (dirent* e = readdir(d)) out.insert(e->d_name);
  closedir(d);
  return out;
}

// One copy with options and what the output must show.
struct Copy_case {
  // Shown by SCOPED_TRACE with each failure, which is how a failing row is told from its
  // neighbours.
  std::string name;
  std::vector<std::string> args;  // before the input and output names; {dir} is the case's directory
  // Runs only after the copy ended with status 0 and its output loaded without an error, so it
  // need not test either again.
  std::function<void(const Mini_elf& in, const Mini_elf& out, const std::string& dir)> check;
  // File names and contents, written into the case's directory before the run. Rows that need no
  // extra files leave it out and get an empty map.
  std::map<std::string, std::string> files;
};

// Runs each row as one copy of the sample object in a directory of its own. An ASSERT inside a
// row's lambda leaves only that lambda, and the loop goes on; an ASSERT in the loop itself ends
// the test, and the later rows are not run.
TEST(Options, SectionAndSymbolOptionsOnAnObject) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const std::vector<Copy_case> cases = {
      {"only .bytes", {"-j", ".bytes"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         EXPECT_TRUE(o.section(".bytes"));
         EXPECT_FALSE(o.section(".data"));
         EXPECT_FALSE(o.section(".text.foo"));
       }},
      {"remove all but one", {"-R", "!.bytes", "-R", "*"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // The pattern with "!" exempts .bytes from the "*" that matches every other section.
         EXPECT_TRUE(o.section(".bytes"));
         EXPECT_FALSE(o.section(".text.bar"));
         EXPECT_FALSE(o.section(".data"));
       }},
      {"remove relocations only", {"-R", ".rel.text.bar"},
       [](const Mini_elf& i, const Mini_elf& o, const std::string&) {
         ASSERT_TRUE(o.section(".text.bar"));
         // The input must have had relocations here, or their absence from the output would prove
         // nothing. Those of .text.baz must survive, which shows that only the named section was
         // dropped.
         EXPECT_FALSE(i.relocs_for(".text.bar").empty());
         EXPECT_TRUE(o.relocs_for(".text.bar").empty());
         EXPECT_FALSE(o.relocs_for(".text.baz").empty());
       }},
      {"rename", {"--rename-section", ".data=.mydata,alloc,load,contents,readonly"},
       [](const Mini_elf& i, const Mini_elf& o, const std::string&) {
         ASSERT_TRUE(o.section(".mydata"));
         EXPECT_FALSE(o.section(".data"));
         // Only the name and the flags change; the contents must come through byte for byte.
         EXPECT_EQ(o.section(".mydata")->data, i.section(".data")->data);
         EXPECT_EQ(o.section(".mydata")->hdr.sh_flags, elf::SHF_ALLOC);  // read-only now
       }},
      {"bss with contents", {"--set-section-flags", ".bss=alloc,load,contents"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // A .bss section occupies no file space. Giving it the contents flag must turn it into
         // PROGBITS with real zero bytes in the file, as many as its size. The check that the size
         // is above zero keeps the comparison of contents from passing on two empty strings.
         const harness::Elf_section* b = o.section(".bss");
         ASSERT_TRUE(b);
         EXPECT_EQ(b->hdr.sh_type, elf::SHT_PROGBITS);
         EXPECT_EQ(b->data, std::string(b->hdr.sh_size, '\0'));
         EXPECT_GT(b->hdr.sh_size, 0u);
       }},
      {"add, update, dump",
       {"--add-section", ".extra={dir}/extra", "--update-section", ".data={dir}/four", "--dump-section",
        ".bytes={dir}/dumped", "--dump-section", ".bss={dir}/nothing"},
       [](const Mini_elf&, const Mini_elf& o, const std::string& dir) {
         ASSERT_TRUE(o.section(".extra"));
         EXPECT_EQ(o.section(".extra")->data, "extra bytes\n");
         EXPECT_EQ(o.section(".data")->data, "ABCD");
         // The escapes are octal, so \10 and \11 are 8 and 9. The length is passed because the
         // first byte is a NUL, which would otherwise end the string at once.
         EXPECT_EQ(harness::read_file(dir + "/dumped"), std::string("\0\1\2\3\4\5\6\7\10\11", 10));
         // .bss has no contents to dump, so no file appears, yet the copy as a whole still
         // succeeds.
         EXPECT_FALSE(harness::file_exists(dir + "/nothing"));
       },
       {{"extra", "extra bytes\n"}, {"four", "ABCD"}}},
      {"addresses", {"--change-section-vma", ".bytes=0x1000", "--change-section-address", ".data+0x20"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // "=" sets an address and "+" adds to the old one. Sections of a relocatable object start
         // at address 0, so .data+0x20 ends up at 0x20.
         EXPECT_EQ(o.section(".bytes")->hdr.sh_addr, 0x1000u);
         EXPECT_EQ(o.section(".data")->hdr.sh_addr, 0x20u);
       }},
      {"gap fill and pad", {"-j", ".data", "-j", ".bytes", "--change-section-address", ".data=0xf8",
                             "--change-section-address", ".bytes=0x180", "--gap-fill", "0xaa", "--pad-to", "0x190"},
       [](const Mini_elf& i, const Mini_elf& o, const std::string&) {
         // .data is 8 bytes at 0xf8 and so ends at 0x100. The gap up to .bytes at 0x180 is 0x80
         // bytes, and the fill is appended to the section before the gap.
         EXPECT_EQ(o.section(".data")->data, i.section(".data")->data + std::string(0x80, '\xaa'));
         // .bytes is 10 bytes at 0x180 and ends at 0x18a; padding to 0x190 adds 6 more.
         EXPECT_EQ(o.section(".bytes")->data, i.section(".bytes")->data + std::string(6, '\xaa'));
       }},
      {"reverse bytes", {"-j", ".data", "--reverse-bytes=4"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // In the input .data is 5 0 0 0 3 0 0 0, two little-endian ints. Reversing each group of
         // four bytes puts the 5 and the 3 last in their groups.
         EXPECT_EQ(o.section(".data")->data, std::string("\0\0\0\5\0\0\0\3", 8));
       }},
      {"interleave", {"-j", ".bytes", "-i", "4", "-b", "1"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // Of every four bytes the one at offset 1 is kept: offsets 1, 5 and 9 of the ten, whose
         // values are the same numbers (\11 is octal for 9).
         EXPECT_EQ(o.section(".bytes")->data, std::string("\1\5\11", 3));
       }},
      {"interleave 4 by default", {"-j", ".bytes", "-b", "1", "-i"},  // -i then the input's name
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // The result equals that of an explicit 4: the path after -i must be left as the input's
         // name and not be read as the option's number.
         EXPECT_EQ(o.section(".bytes")->data, std::string("\1\5\11", 3));
       }},
      {"bindings", {"-L", "foo", "-W", "bar", "--globalize-symbol", "local_value", "-W", "data_value", "-L", "data_value",
                    "--localize-hidden"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         EXPECT_EQ(bind_of(o, "foo"), elf::STB_LOCAL);
         EXPECT_EQ(bind_of(o, "bar"), elf::STB_WEAK);
         EXPECT_EQ(bind_of(o, "local_value"), elf::STB_GLOBAL);
         // data_value is named by both -W and -L, with -W first; localizing wins over weakening.
         EXPECT_EQ(bind_of(o, "data_value"), elf::STB_LOCAL);
         EXPECT_EQ(bind_of(o, "hidden_fn"), elf::STB_LOCAL);
         // elsewhere is undefined in this object, so none of these options may make it local.
         EXPECT_EQ(bind_of(o, "elsewhere"), elf::STB_GLOBAL);
       }},
      {"keep one global", {"-G", "baz"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         EXPECT_EQ(bind_of(o, "baz"), elf::STB_GLOBAL);
         EXPECT_EQ(bind_of(o, "bar"), elf::STB_LOCAL);
         EXPECT_EQ(bind_of(o, "counter"), elf::STB_LOCAL);
         EXPECT_EQ(bind_of(o, "elsewhere"), elf::STB_GLOBAL);  // undefined: as it was
       }},
      {"prefix and keep", {"--prefix-symbols=p_", "--strip-all", "-K", "p_bar", "-K", "baz"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // -K is matched against the name after the prefix is added. "p_bar" therefore keeps bar's
         // symbol, while "baz" matches nothing and the symbol disappears under both its names.
         EXPECT_TRUE(o.symbol("p_bar"));
         EXPECT_FALSE(o.symbol("baz"));
         EXPECT_FALSE(o.symbol("p_baz"));
         EXPECT_FALSE(o.symbol("bar"));
       }},
      {"unneeded symbol", {"--strip-unneeded-symbol", "hidden_fn", "--strip-unneeded-symbol", "foo"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // hidden_fn can go because no relocation refers to it. foo is named in the same way but
         // stays, since the call in bar needs it.
         EXPECT_FALSE(o.symbol("hidden_fn"));
         EXPECT_TRUE(o.symbol("foo"));  // a relocation names it
       }},
      {"redefine", {"--redefine-sym", "foo=renamed", "--redefine-syms", "{dir}/pairs"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // foo is renamed by the command line and the other two by the file, so both sources must
         // work together. The file also holds a trailing comment, an empty line, a line with only
         // blanks and a comment, and a CRLF ending, none of which may end up in a name.
         EXPECT_FALSE(o.symbol("foo"));
         EXPECT_TRUE(o.symbol("renamed"));
         EXPECT_TRUE(o.symbol("bar2"));
         EXPECT_TRUE(o.symbol("baz2"));
         // Renaming must reach the relocations too: bar's call to foo has to refer to the new
         // name, or the object would no longer link as before.
         bool named = false;
         for (const auto& r : o.relocs_for(".text.bar")) named |= r.symbol == "renamed";
         EXPECT_TRUE(named);
       },
       {{"pairs", "# pairs\nbar bar2   # comment\n\n\t  # a comment alone\nbaz baz2\r\n"}}},
      {"symbol lists", {"--strip-all", "--keep-symbols", "{dir}/keep", "-w", "--keep-symbol", "d*"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // The leading blanks and the trailing comment in the list are not part of foo's name.
         EXPECT_TRUE(o.symbol("foo"));
         EXPECT_TRUE(o.symbol("bar"));
         // Kept by the wildcard "d*". The list's "!da*x" excludes only names that end in x, so it
         // does not touch data_value.
         EXPECT_TRUE(o.symbol("data_value"));
         EXPECT_FALSE(o.symbol("baz"));
       },
       {{"keep", "  foo   # kept\nbar\n!da*x\n"}}},
      {"list with a NUL", {"--strip-symbols", "{dir}/list"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // A NUL within a line does not hide what follows it: baz and hidden_fn are both taken
         // from the first line. The second line starts with two NULs, and counter after them is
         // not taken as a name. The list's length of 24 is given explicitly because of these NULs.
         EXPECT_FALSE(o.symbol("baz"));
         EXPECT_FALSE(o.symbol("hidden_fn"));
         EXPECT_TRUE(o.symbol("bar"));
         EXPECT_TRUE(o.symbol("counter"));
       },
       {{"list", std::string("baz\0hidden_fn\n\0\0counter\n", 24)}}},
      {"added symbols", {"--add-symbol", "abs_sym=0x20", "--add-symbol", "loc=0x24,local", "--add-symbol",
                         "in_bytes=.bytes:4,object,global", "--add-symbol", "early=1,global,before=bar"},
       [](const Mini_elf&, const Mini_elf& o, const std::string&) {
         // With no section given the symbol is absolute, and with no binding given it is global,
         // while "loc" shows the local flag.
         std::optional<harness::Elf_symbol> a = o.symbol("abs_sym");
         ASSERT_TRUE(a);
         EXPECT_EQ(a->sym.st_shndx, 0xfff1);
         EXPECT_EQ(a->sym.st_value, 0x20u);
         EXPECT_EQ(a->bind(), elf::STB_GLOBAL);
         EXPECT_EQ(bind_of(o, "loc"), elf::STB_LOCAL);
         std::optional<harness::Elf_symbol> b = o.symbol("in_bytes");
         ASSERT_TRUE(b);
         EXPECT_EQ(b->type(), elf::STT_OBJECT);
         // The symbol refers to its section by index, so the index is looked up in the output's
         // own section table, whose order need not match the input's.
         EXPECT_EQ(o.sections()[b->sym.st_shndx].name, ".bytes");
         std::vector<harness::Elf_symbol> syms = o.symbols();
         // The loop stops one short of the end so that syms[i + 1] exists. "before=bar" means
         // directly before, with no other symbol between.
         for (size_t i = 0; i + 1 < syms.size(); ++i)
           if (syms[i].name == "early") EXPECT_EQ(syms[i + 1].name, "bar");
       }},
  };
  for (const Copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so files of one row cannot be seen by the next.
    Temp_dir d;
    std::string in = d.write("in.o", sample_object());
    for (const auto& [name, contents] : c.files) d.write(name, contents);
    std::vector<std::string> argv = {"mirel"};
    // Taken by value because the placeholder is replaced in the copy; the table is const. Only the
    // first "{dir}" in an argument is replaced, 5 being its length, so an argument may hold one at
    // most.
    for (std::string a : c.args) {
      size_t p = a.find("{dir}");
      if (p != std::string::npos) a.replace(p, 5, d.path());
      argv.push_back(a);
    }
    // The two names come after all options. The row that ends in a bare -i relies on this order.
    argv.push_back(in);
    argv.push_back(d.file("out.o"));
    harness::Run_result r = harness::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf o = Mini_elf::load(d.file("out.o"));
    ASSERT_EQ(o.error(), "");
    // The input is read again from the disk, so a check compares with the file as it is after the
    // run.
    c.check(Mini_elf::load(in), o, d.path());
  }
}

// Each row runs one command line and looks for its message in the error output. Most expect status
// 1; rows that pass 0 are warnings, after which the copy still succeeds.
TEST(Options, MessagesOfBadArguments) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const std::string obj = sample_object();
  // Builds a case that has the sample object as x.o and only needs err to occur somewhere in the
  // error output. "{dir}" is left as it stands both in the arguments and in the message.
  auto row = [&](std::string name, std::vector<std::string> args, std::string err, int status = 1) {
    Program_case c{.name = name, .args = args, .status = status, .err = contains(err)};
    c.files = {{"x.o", obj}};
    return c;
  };
  // Some messages show derived values. A gap fill of 0x1234 is cut to its low byte, 0x34. The
  // change of -4 is reported as +0xfffffffc, its 32-bit two's complement. Reversing by 4 fails on
  // .bytes because 10 is not a multiple of 4.
  std::vector<Program_case> mirel = {
      {.name = "no file", .args = {}, .status = 1, .err = contains("Usage: mirel [option(s)] in-file [out-file]\n")},
      {.name = "help", .args = {"--help"}, .status = 0, .out = contains("Report bugs to "), .err = exact("")},
      row("three files", {"{dir}/x.o", "{dir}/y.o", "{dir}/z.o"}, "Usage: mirel"),
      row("byte without interleave", {"-b", "1", "{dir}/x.o"}, "mirel: byte number must be less than interleave\n"),
      row("negative byte", {"-b", "-1", "{dir}/x.o"}, "mirel: byte number must be non-negative\n"),
      row("interleave 0", {"--interleave=0", "{dir}/x.o"}, "mirel: interleave must be positive\n"),
      row("width 0", {"--interleave-width", "0", "{dir}/x.o"}, "mirel: interleave width must be positive\n"),
      row("interleave without byte", {"--interleave", "{dir}/x.o"}, "interleave start byte must be set with --byte\n"),
      row("redefine-sym", {"--redefine-sym", "foo", "{dir}/x.o"}, "mirel: bad format for --redefine-sym\n"),
      row("set-section-flags", {"--set-section-flags", ".x", "{dir}/x.o"}, "mirel: bad format for --set-section-flags\n"),
      row("section flag", {"--set-section-flags", ".x=alloc,sparkly", "{dir}/x.o"},
          "mirel: unrecognized section flag `sparkly'\nmirel: supported flags: alloc, load, noload, readonly, debug, "
          "code, data, rom, share, contents, merge, strings\n"),
      row("rename", {"--rename-section", "=x", "{dir}/x.o"}, "mirel: bad format for --rename-section\n"),
      row("two renames", {"--rename-section", "a=b", "--rename-section", "a=c", "{dir}/x.o"},
          "mirel: Multiple renames of section a\n"),
      row("sets and alters", {"--change-section-vma", ".data=0x100", "--change-section-vma", ".data+4", "{dir}/x.o"},
          "mirel: error: .data both sets and alters VMA\n"),
      row("no separator", {"--change-section-lma", ".data", "{dir}/x.o"}, "mirel: bad format for --change-section-lma\n"),
      row("copied and removed", {"-j", ".text", "-R", ".text", "{dir}/x.o"}, "mirel: error: .text both copied and removed\n"),
      row("long names", {"--long-section-names", "Enable", "{dir}/x.o"},
          "mirel: unknown long section names option 'Enable'\n"),
      row("compression", {"--compress-debug-sections=lzma", "{dir}/x.o"},
          "mirel: unrecognized --compress-debug-sections type `lzma'\n"),
      row("stt common", {"--elf-stt-common=maybe", "{dir}/x.o"}, "mirel: unrecognized --elf-stt-common= option `maybe'\n"),
      row("reverse odd", {"--reverse-bytes=3", "{dir}/x.o"}, "mirel: number of bytes to reverse must be positive and even\n"),
      row("reverse uneven", {"--reverse-bytes=4", "-j", ".bytes", "{dir}/x.o", "{dir}/y.o"},
          "mirel: cannot reverse bytes: length of section .bytes must be evenly divisible by 4\n"),
      row("alt machine", {"--alt-machine-code=zero", "{dir}/x.o"}, "mirel: unable to parse alternative machine code\n"),
      row("add-symbol", {"--add-symbol", "foo", "{dir}/x.o"}, "mirel: bad format for --add-symbol\n"),
      row("symbol flag", {"--add-symbol", "a=1,sparkly", "{dir}/x.o"}, "mirel: unrecognized symbol flag `sparkly'\n"),
      row("missing section", {"--add-symbol", "a=.nosuch:0x10", "{dir}/x.o", "{dir}/y.o"}, "mirel: Section .nosuch not found\n"),
      row("missing before", {"--add-symbol", "a=1,before=nosuch", "{dir}/x.o", "{dir}/y.o"},
          "mirel: 'before=nosuch' not found\n"),
      row("add-section file", {"--add-section", ".x={dir}/none", "{dir}/x.o"}, "mirel: cannot open: {dir}/none: No such file"),
      row("add existing", {"--add-section", ".data={dir}/x.o", "{dir}/x.o", "{dir}/y.o"}, "can't add section '.data'"),
      row("update missing", {"--update-section", ".nosuch={dir}/x.o", "{dir}/x.o", "{dir}/y.o"},
          "mirel: error: .nosuch not found, can't be updated\n"),
      row("gap fill", {"--gap-fill", "0x1234", "{dir}/x.o", "{dir}/y.o"},
          "mirel: Warning: truncating gap-fill from 0x00001234 to 0x34\n", 0),
      row("heap", {"--heap", "1,2", "{dir}/x.o", "{dir}/y.o"}, "mirel: 1,2: invalid reserve value for --heap\n", 0),
      row("subsystem", {"--subsystem", "bogus", "{dir}/x.o"}, "mirel: unknown PE subsystem: bogus\n"),
      row("architecture", {"-B", "nonesuch", "{dir}/x.o"}, "mirel: architecture nonesuch unknown\n"),
      row("needed symbol", {"-N", "foo", "{dir}/x.o", "{dir}/y.o"},
          "mirel: not stripping symbol `foo' because it is named in a relocation\n"),
      row("empty input", {"{dir}/empty", "{dir}/y.o"}, "mirel: error: the input file '{dir}/empty' is empty\n"),
      row("debugging", {"--debugging", "{dir}/x.o", "{dir}/y.o"}, "mirel: {dir}/x.o: no recognized debugging information\n", 0),
      row("unused rule", {"--change-section-vma", ".nosuch-4", "{dir}/x.o", "{dir}/y.o"},
          "mirel: --change-section-vma .nosuch+0xfffffffc never used\n", 0),
      row("keep list missing", {"--keep-symbols", "{dir}/none", "{dir}/x.o"}, "mirel: cannot open '{dir}/none': "),
      row("list rubbish", {"--strip-symbols", "{dir}/list", "{dir}/x.o", "{dir}/y.o"},
          "mirel: {dir}/list:2: Ignoring rubbish found on this line\n", 0),
      row("redefinition missing", {"--redefine-syms", "{dir}/r1", "{dir}/x.o"}, "mirel: {dir}/r1:2: missing new symbol name\n"),
      row("redefinition garbage", {"--redefine-syms", "{dir}/r2", "{dir}/x.o"}, "mirel: {dir}/r2:1: garbage found at end of line\n"),
      row("redefinition end", {"--redefine-syms", "{dir}/r3", "{dir}/x.o"}, "mirel: {dir}/r3:2: premature end of file\n"),
      row("redefined twice", {"--redefine-sym", "a=b", "--redefine-syms", "{dir}/r4", "{dir}/x.o"},
          "mirel: {dir}/r4: Multiple redefinition of symbol \"a\"\n"),
      row("one target", {"--redefine-sym", "a=b", "--redefine-sym", "c=b", "{dir}/x.o"},
          "mirel: --redefine-sym: Symbol \"b\" is target of more than one redefinition\n"),
  };
  // By reference, since files are added to the rows themselves. Every row gets all of these files,
  // whether it names them or not.
  for (Program_case& c : mirel) {
    c.files["empty"] = "";
    c.files["list"] = "one\ntwo three\n";
    c.files["r1"] = "a b\nc   # no new name\n";
    c.files["r2"] = "a b c\n";
    // The last line is a complete pair but has no newline, and that alone makes it a premature
    // end.
    c.files["r3"] = "a b\nc d";
    // The first pair is fine. The second redefines a, which the row's --redefine-sym a=b has
    // already done, so clashes are found across the two options.
    c.files["r4"] = "x y\na z\n";
  }
  harness::check_program_cases("mirel", mirel);
  // The row with the missing file must stay last, because strip.back() below attaches the extra
  // check to it.
  std::vector<Program_case> strip = {
      {.name = "no file", .args = {}, .status = 1, .err = contains("Usage: strip <option(s)> in-file(s)\n")},
      row("-o with two files", {"-o", "{dir}/y.o", "{dir}/x.o", "{dir}/x.o"}, "Usage: strip"),
      row("missing file", {"{dir}/none", "{dir}/x.o"}, "strip: '{dir}/none': No such file\n"),
  };
  // The file after the missing one is still stripped.
  strip.back().extra = [](const std::string& dir, const harness::Run_result&) {
    // strip rewrites x.o in place. The run reports status 1 for the missing file, yet this one
    // must load cleanly and have lost its symbols.
    Mini_elf e = Mini_elf::load(dir + "/x.o");
    EXPECT_EQ(e.error(), "");
    EXPECT_FALSE(e.symbol("foo"));
  };
  harness::check_program_cases("strip", strip);
}

// ------------------------------------------------------------ replacing files

TEST(Replace, ModesTimesAndLinks) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir d;
  std::string obj = sample_object();
  std::string a = d.write("a.o", obj);
  // An unusual mode, so that a file created with default permissions could not pass the check by
  // chance.
  chmod(a.c_str(), 0751);
  // A fixed time in the past, access and modification alike, which cannot be confused with the
  // time of the run.
  struct utimbuf t = {1000000000, 1000000000};
  utime(a.c_str(), &t);
  ASSERT_EQ(harness::run({"strip", "-p", a}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // The mask covers the set-user-ID, set-group-ID and sticky bits as well as the nine permission
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // Shows that the file was really rewritten; an untouched file would pass the checks of mode and
  // time too.
  EXPECT_FALSE(Mini_elf::load(a).symbol("local_value"));
  // Without -p the file gets a new time.
  std::string b = d.write("b.o", obj);
  utime(b.c_str(), &t);
  ASSERT_EQ(harness::run({"mirel", "-g", b}).status, 0);
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 1000000000);
  // A symbolic link stays one; its target gets the new contents (and with
  // -p its old times).
  std::string target = d.write("target.o", obj);
  utime(target.c_str(), &t);
  symlink(target.c_str(), d.file("link.o").c_str());
  ASSERT_EQ(harness::run({"strip", "-p", d.file("link.o")}).status, 0);
  // lstat looks at the link itself, where stat would follow it and report on the target.
  ASSERT_EQ(lstat(d.file("link.o").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(Mini_elf::load(target).symbol("local_value"));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // Hard links both see the new contents.
  std::string h1 = d.write("h1.o", obj);
  link(h1.c_str(), d.file("h2.o").c_str());
  ASSERT_EQ(harness::run({"strip", h1}).status, 0);
  // Read through the other name: the new contents must have gone into the shared file. Renaming a
  // new file over h1.o would leave h2.o with the old contents and a link count of 1.
  EXPECT_FALSE(Mini_elf::load(d.file("h2.o")).symbol("local_value"));
  ASSERT_EQ(stat(h1.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  // An output named as another name of the input goes through a temporary file.
  std::string c = d.write("c.o", obj);
  link(c.c_str(), d.file("c2.o").c_str());
  // Input and output are one file under two names. Writing straight to the output would overwrite
  // the input while it is still needed.
  ASSERT_EQ(harness::run({"mirel", "--strip-all", c, d.file("c2.o")}).status, 0);
  EXPECT_EQ(Mini_elf::load(c).error(), "");
  EXPECT_FALSE(Mini_elf::load(c).symbol("foo"));
  // The exact set, so a temporary file left behind by any of the runs above fails the test. A file
  // added to this test must be added here too.
  std::set<std::string> want = {".", "..", "a.o", "b.o", "target.o", "link.o", "h1.o", "h2.o", "c.o", "c2.o"};
  EXPECT_EQ(directory(d.path()), want);
}

// Broken inputs: a message, status 1, the input untouched, nothing left over.
TEST(Replace, BrokenInputsAreLeftAlone) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  std::string obj = sample_object();
  Mini_elf e(obj);
  ASSERT_EQ(e.error(), "");
  // Works on a copy, so obj itself stays whole for the next row. The value is stored
  // little-endian: 0x7ffffff0 becomes f0 ff ff 7f.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // The header of the first relocation section and of .bytes.
  size_t rel_header = 0, bytes_header = 0;
  for (size_t i = 0; i < e.sections().size(); ++i) {
    // 40 is the size of a section header in 32-bit ELF, so this is the file offset of header i.
    // Offset 0 belongs to the ELF header, which lets 0 mean "not found" in both variables.
    size_t at = e.header().e_shoff + i * 40;
    if (e.sections()[i].hdr.sh_type == elf::SHT_REL && !rel_header) rel_header = at;
    if (e.sections()[i].name == ".bytes") bytes_header = at;
  }
  ASSERT_TRUE(rel_header && bytes_header);
  // Offsets follow the 32-bit ELF layout: the file header is 52 bytes with the section table's
  // offset at 0x20, and a section header keeps the offset of its contents at 16. The value
  // 0x7ffffff0 lies far beyond the end of this small object.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"garbage", "this is not an object file at all\n"},
      {"truncated", obj.substr(0, obj.size() / 2)},
      {"header only", obj.substr(0, 52)},
      {"section table past the end", put32(obj, 0x20, 0x7ffffff0)},
      {"contents past the end", put32(obj, bytes_header + 16, 0x7ffffff0)},
      {"relocations past the end", put32(obj, rel_header + 16, 0x7ffffff0)},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    for (std::string prog : {"strip", "mirel"}) {
      Temp_dir d;
      std::string f = d.write("f.o", bytes);
      // With no output name the program would replace f.o, so this run shows that a failure leaves
      // the input as it was and no temporary file beside it.
      harness::Run_result r = harness::run({prog, f});
      EXPECT_EQ(r.status, 1) << prog;
      // The message must begin with the program's name and a colon; compare looks at just that
      // many characters.
      EXPECT_EQ(r.err.compare(0, prog.size() + 1, prog + ":"), 0) << r.err;
      EXPECT_EQ(harness::read_file(f), bytes) << prog;
      EXPECT_EQ(directory(d.path()), (std::set<std::string>{".", "..", "f.o"})) << prog;
      // strip takes its output from -o. For mirel the output is the second name, and the status
      // checked below is that of the second run.
      r = harness::run({prog, f, "-o", d.file("out.o")});
      if (prog == "mirel") r = harness::run({prog, f, d.file("out.o")});
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(harness::file_exists(d.file("out.o"))) << prog;
    }
  }
}

// A damaged alignment of 2^30 does not spread the copy over a gigabyte of padding.
TEST(Replace, HugeAlignmentKeepsTheCopySmall) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // A copy, because the bytes are patched below and the shared sample must stay intact for other
  // tests.
  std::string obj = sample_object();
  Mini_elf e(obj);
  size_t at = 0;
  for (size_t i = 0; i < e.sections().size(); ++i)
    if (e.sections()[i].name == ".bytes") at = e.header().e_shoff + i * 40 + 32;
  // at stays 0 if .bytes was not found; patching there would damage the ELF header instead.
  ASSERT_NE(at, 0u);
  // Writes 2^30 little-endian over the four bytes at offset 32 of the section header, the
  // alignment field.
  for (int i = 0; i < 4; ++i) obj[at + i] = static_cast<char>(0x40000000u >> (8 * i));
  Temp_dir d;
  harness::Run_result r = harness::run({"mirel", d.write("in.o", obj), d.file("out.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The limit is one MiB. Placing the contents at a multiple of the claimed alignment would need
  // about 2^30 bytes of file.
  EXPECT_LT(harness::read_file(d.file("out.o")).size(), 1u << 20);
  Mini_elf o = Mini_elf::load(d.file("out.o"));
  ASSERT_EQ(o.error(), "");
  // The odd alignment is carried over as it was; only the placement in the file disregards it.
  EXPECT_EQ(o.section(".bytes")->hdr.sh_addralign, 0x40000000u);
  EXPECT_EQ(o.section(".bytes")->data, e.section(".bytes")->data);
}

// ------------------------------------------------------------ build-attribute notes

// A note: name size, description size, type, the name and the
// description (a 4-byte address when given), each padded to 4 bytes.
std::string note_asm(const std::string& name, int type, const std::string& desc) {
  // The assembler works out the name size as the distance between the labels. .asciz adds a NUL
  // that counts, while the padding after label 2 does not: "GA$Xtool" gives 9 and takes up 12
  // bytes.
  std::string s = "  .4byte 2f - 1f, " + std::to_string(desc.empty() ? 0 : 4) + ", " + std::to_string(type) +
                  "\n1: .asciz \"" + name + "\"\n2: .balign 4\n";
  // desc is a symbol's name, so the word becomes a relocation against that symbol.
  if (!desc.empty()) s += "  .4byte " + desc + "\n";
  return s;
}

// C source whose file-scope assembly puts the notes in a note section.
std::string notes_source(const std::string& notes) {
  std::string esc;
  // The notes end up inside a C string literal, so newlines, quotes and backslashes are escaped
  // once more. An escape such as \001 thus reaches the assembler unchanged.
  for (char ch : notes) {
    if (ch == '\n') esc += "\\n";
    else if (ch == '"' || ch == '\\') esc += std::string("\\") + ch;
    else esc += ch;
  }
  // The two functions supply the symbols that the descriptions name. The closing .text leaves the
  // note section again, so that code emitted later does not land in it.
  return "void func_a(void) {}\nvoid func_b(void) {}\n__asm__(\".section .zov.build.attributes,\\\"\\\",%note\\n" +
         esc + ".text\\n\");\n";
}

TEST(Notes, RepeatedBuildAttributeNotesAreMerged) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir d;
  // Version 2 names: "GA", the value's kind, the attribute-type byte, the value.
  std::string version = "GA$\\0012p1";  // attribute type 1: the version note
  std::string tool = "GA$Xtool", other = "GA$Yother";
  std::string obj = harness::compile(
      d, "n.c",
      notes_source(note_asm(version, 0x100, "func_a") + note_asm(tool, 0x100, "func_a") +
                   note_asm(tool, 0x100, "func_b") + note_asm(other, 0x100, "func_b")));
  Mini_elf in = Mini_elf::load(obj);
  ASSERT_EQ(in.error(), "");
  const harness::Elf_section* sec = in.section(".zov.build.attributes");
  ASSERT_TRUE(sec);
  ASSERT_EQ(sec->hdr.sh_type, elf::SHT_NOTE);
  // The header is three words, 12 bytes. The version name is 7 characters and a NUL, 8 bytes; the
  // other names take 9 or 10 bytes and are padded to 12. That makes 24 and 28 bytes a note, and 24
  // + 3 * 28 = 108 for the section.
  size_t version_note = 12 + 8 + 4, one_note = 12 + 12 + 4;  // header, padded name, description
  harness::Run_result r = harness::run({"mirel", "-M", obj, d.file("merged.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf out = Mini_elf::load(d.file("merged.o"));
  ASSERT_EQ(out.error(), "");
  const harness::Elf_section* m = out.section(".zov.build.attributes");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data.size(), sec->data.size() - one_note);
  // The third note, the repeated tool, starts at 24 + 28 = 52. The merged section must be bytes 0
  // to 51 followed by 80 to 107, 80 bytes in all.
  size_t third = version_note + one_note;
  EXPECT_EQ(m->data, sec->data.substr(0, third) + sec->data.substr(third + one_note));
  std::vector<harness::Elf_reloc> ri = in.relocs_for(".zov.build.attributes"), ro = out.relocs_for(".zov.build.attributes");
  // One relocation for each description. The one of the dropped note must go with it, or it would
  // patch bytes of another note.
  ASSERT_EQ(ri.size(), 4u);
  ASSERT_EQ(ro.size(), 3u);
  // The last note moves up by the size of the dropped one, so its relocation goes from offset 80 +
  // 24 = 104 to 76.
  EXPECT_EQ(ro[2].rel.r_offset, ri[3].rel.r_offset - one_note);
  EXPECT_EQ(ro[2].symbol, "func_b");
  // Without -M the section is copied as it is; strip merges by default.
  ASSERT_EQ(harness::run({"mirel", obj, d.file("plain.o")}).status, 0);
  EXPECT_EQ(Mini_elf::load(d.file("plain.o")).section(".zov.build.attributes")->data, sec->data);
  ASSERT_EQ(harness::run({"strip", "-g", "-o", d.file("stripped.o"), obj}).status, 0);
  // The same size as after mirel -M, although no merging was asked for.
  EXPECT_EQ(Mini_elf::load(d.file("stripped.o")).section(".zov.build.attributes")->data.size(), m->data.size());
  // A note of an unknown type fails the copy.
  std::string bad = harness::compile(d, "bad.c", notes_source(note_asm(version, 0x102, "")));
  r = harness::run({"mirel", "-M", bad, d.file("bad-out.o")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrupt Ovek build attribute note: wrong note type"), std::string::npos) << r.err;
  // The failed merge must not leave a partial output behind.
  EXPECT_FALSE(harness::file_exists(d.file("bad-out.o")));
  // mirel -M on an object without such notes says so and still copies.
  r = harness::run({"mirel", "-M", d.file("merged.o"), d.file("again.o")});
  // Merging a section that is already merged is not an error.
  EXPECT_EQ(r.status, 0);
  r = harness::run({"mirel", "-M", d.file("stripped.o"), d.file("again.o")});
  EXPECT_EQ(r.status, 0);
  // An object with no note section of this kind gets the message, but the status remains 0.
  std::string plain = harness::compile(d, "plain.c", "int x;\n");
  r = harness::run({"mirel", "-M", plain, d.file("again.o")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("could not find any mergeable note sections"), std::string::npos) << r.err;
}

}  // namespace
