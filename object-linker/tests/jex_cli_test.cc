// jex's command line: informational options, emulation choice, option
// errors, the choice of built-in script (seen through --verbose); the
// message printer's directives and the build-id styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "jex.h"

using namespace harness;

namespace {

const std::string kBanner = "Ovek jex (Ovek Morvane) 1.0.0\n";
const std::string kEmulations = "  Supported emulations:\n   armelf_linux_eabi\n   armelfb_linux_eabi\n";
const std::string kRule = "==================================================\n";
const std::string kUsage = "jex: use the --help option for usage information\n";

std::string script_line(const std::string& first) { return "linker script:\n" + kRule + first + "\n"; }

TEST(JexCli, InformationalOptions) {
  std::vector<Program_case> cases = {
      {.name = "-v alone", .args = {"-v"}, .out = exact(kBanner)},
      {.name = "-V", .args = {"-V"}, .out = exact(kBanner + kEmulations)},
      {.name = "--version", .args = {"--version"}, .out = matches("^Ovek jex \\(Ovek Morvane\\) 1\\.0\\.0\nCopyright")},
      {.name = "--version ends before inputs", .args = {"--version", "missing.o"}, .out = contains(kBanner)},
      {.name = "no input files", .args = {}, .status = 1, .err = exact("jex: no input files\n")},
      {.name = "-v with options only", .args = {"-v", "-M"}, .out = exact(kBanner)},
      {.name = "output format", .args = {"--print-output-format"}, .out = exact("elf32-littlearm\n")},
      {.name = "big-endian emulation", .args = {"-m", "armelfb_linux_eabi", "--print-output-format"},
       .out = exact("elf32-bigarm\n")},
      {.name = "glued -m with gjex prefix", .args = {"-mgjexarmelfb_linux_eabi", "--print-output-format"},
       .out = exact("elf32-bigarm\n")},
      {.name = "last -m wins", .args = {"-m", "armelfb_linux_eabi", "-m", "armelf_linux_eabi", "--print-output-format"},
       .out = exact("elf32-littlearm\n")},
      {.name = "-mips2 and -m486 are no emulations",
       .args = {"-m", "armelfb_linux_eabi", "-mips2", "-m486", "--print-output-format"},
       .out = exact("elf32-bigarm\n")},
      {.name = "JEXEMULATION", .args = {"--print-output-format"}, .out = exact("elf32-bigarm\n"),
       .env = {{"JEXEMULATION", "armelfb_linux_eabi"}}},
      {.name = "OVEKTARGET under a script without OUTPUT_FORMAT",
       .args = {"-T", "{dir}/s.t", "--print-output-format"}, .out = exact("elf32-bigarm\n"),
       .files = {{"s.t", "SECTIONS { .text : { *(.text) } }\n"}}, .env = {{"OVEKTARGET", "elf32-bigarm"}}},
      {.name = "the built-in script's OUTPUT_FORMAT beats OVEKTARGET", .args = {"--print-output-format"},
       .out = exact("elf32-littlearm\n"), .env = {{"OVEKTARGET", "elf32-bigarm"}}},
      {.name = "-EB picks the big-endian script format", .args = {"-EB", "--print-output-format"},
       .out = exact("elf32-bigarm\n")},
      {.name = "-EL in the big-endian emulation", .args = {"-m", "armelfb_linux_eabi", "-EL", "--print-output-format"},
       .out = exact("elf32-littlearm\n")},
      {.name = "response file", .args = {"@{dir}/args"}, .out = exact("elf32-bigarm\n"),
       .files = {{"args", "-m armelfb_linux_eabi\n--print-output-format\n"}}},
      {.name = "print sysroot", .args = {"--sysroot=/opt/x", "--sysroot=/opt/y", "--print-sysroot"},
       .out = exact("/opt/x\n")},
      {.name = "empty sysroot prints nothing", .args = {"--sysroot=", "--print-sysroot"}, .out = exact("")},
      {.name = "-m without its argument", .args = {"-m"}, .status = 1, .err = exact("jex: missing argument to -m\n")},
      {.name = "unknown emulation", .args = {"-m", "armelf_bogus"}, .status = 1,
       .err = exact("jex: unrecognised emulation mode: armelf_bogus\n"
                    "Supported emulations: armelf_linux_eabi armelfb_linux_eabi\n")},
  };
  check_program_cases("jex", cases);
}

TEST(JexCli, HelpAndTargetHelp) {
  Run_result r = run({program("jex"), "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: ", 0), 0u) << r.out.substr(0, 80);
  // Spellings of one row share a line; a line that reaches column 30 puts
  // the text on the next line.
  for (const char* line : {"\n  -a KEYWORD                  Shared library control for HP/UX compatibility\n",
                           "\n  -A ARCH, --architecture ARCH\n                              Set architecture\n",
                           "\n  -d, -dc, -dp                Force common symbols to be defined\n",
                           "\n  -r, -i, --relocatable       Generate relocatable output\n",
                           "\n  --demangle [=STYLE]         Demangle symbol names [using STYLE]\n",
                           "\n  -Bstatic, -dn, -non_shared, -static\n",
                           "\n  @FILE                       Read options from FILE\n",
                           "supported emulations: armelf_linux_eabi armelfb_linux_eabi\n",
                           "\n  --build-id[=STYLE]          Generate build ID note\n",
                           "\narmelf_linux_eabi: \n  --thumb-entry=<sym> ",
                           "\narmelfb_linux_eabi: \n  --thumb-entry=<sym> "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_NE(r.out.find("\n  --noinhibit-exec, --noinhibit_exec\n                              Create an output file even if errors occur\n"),
            std::string::npos);

  Run_result t = run({program("jex"), "--target-help"});
  EXPECT_EQ(t.status, 0);
  ASSERT_EQ(t.out.rfind("armelf_linux_eabi: \n", 0), 0u);
  size_t half = t.out.find("armelfb_linux_eabi: \n");
  ASSERT_NE(half, std::string::npos);
  std::string le = t.out.substr(20, half - 20), be = t.out.substr(half + 21);
  EXPECT_EQ(le, be);
  EXPECT_NE(le.find("  --stub-group-size=N         Maximum size of a group of input sections that\n"
                    "                               can be handled by one stub section.  A negative\n"),
            std::string::npos);
  const std::string last = "  --[no-]fix-arm1176          Disable/enable ARM1176 BLX immediate erratum fix\n";
  ASSERT_GT(le.size(), last.size());
  EXPECT_EQ(le.substr(le.size() - last.size()), last);
}

TEST(JexCli, OptionErrors) {
  auto fatal = [](std::string name, std::vector<std::string> args, std::string err) {
    return Program_case{.name = std::move(name), .args = std::move(args), .status = 1, .err = exact(std::move(err))};
  };
  std::vector<Program_case> cases = {
      fatal("unknown option", {"--bogus"}, "jex: unrecognized option '--bogus'\n" + kUsage),
      fatal("missing argument", {"--script"}, "jex: --script: missing argument\n" + kUsage),
      fatal("pop without push", {"--pop-state"}, "jex: no state pushed before popping\n"),
      fatal("group end without start", {"-)"}, "jex: group ended before it began (--help for usage)\n"),
      fatal("-r then -shared", {"-r", "-shared"}, "jex: -r and -shared may not be used together\n"),
      fatal("-shared then -r", {"-shared", "-r"}, "jex: -r and -shared may not be used together\n"),
      fatal("-pie then -r", {"-pie", "-r"}, "jex: -r and -pie may not be used together\n"),
      fatal("text glued to -r", {"-rfoo"}, "jex: unrecognised option: -rfoo\n"),
      fatal("-a keyword", {"-a", "sometimes"}, "jex: unrecognized -a option `sometimes'\n"),
      fatal("-assert keyword", {"-assert", "nothing"}, "jex: unrecognized -assert option `nothing'\n"),
      fatal("-G number", {"-G", "8x"}, "jex: invalid number `8x'\n"),
      fatal("sort-common", {"--sort-common=sideways"}, "jex: invalid common section sorting option: sideways\n"),
      fatal("sort-section", {"--sort-section=size"}, "jex: invalid section sorting option: size\n"),
      fatal("section-start without =", {"--section-start=.text"},
            "jex: invalid argument to option \"--section-start\"\n"),
      fatal("section-start without name", {"--section-start==0x10"},
            "jex: missing argument(s) to option \"--section-start\"\n"),
      fatal("section-start address", {"--section-start=.text=0x1g"}, "jex: invalid hex number `0x1g'\n"),
      fatal("-Ttext address", {"-Ttext", "zz"}, "jex: invalid hex number `zz'\n"),
      fatal("orphan handling", {"--orphan-handling=keep"}, "jex: invalid argument to option \"--orphan-handling\"\n"),
      fatal("unresolved-symbols", {"--unresolved-symbols=some"}, "jex: bad --unresolved-symbols option: some\n"),
      fatal("demangling style", {"--demangle=nosuchstyle"}, "jex: unknown demangling style `nosuchstyle'\n"),
      fatal("-F without -shared", {"-F", "libf.so", "x.o"}, "jex: -F may not be used without -shared\n"),
      fatal("max page size", {"-z", "max-page-size=3000"}, "jex: invalid maxium page size `3000'\n"),
      fatal("common page size", {"-z", "common-page-size=12x"}, "jex: invalid common page size `12x'\n"),
      fatal("stack size of 2^31", {"-z", "stack-size=0x80000000"}, "jex: invalid stack size `0x80000000'\n"),
      fatal("hash style", {"--hash-style=round"}, "jex: invalid hash style `round'\n"),
      fatal("compress-debug-sections", {"--compress-debug-sections=lzma"},
            "jex: invalid --compress-debug-sections option: `lzma'\n"),
      fatal("stub group size", {"--stub-group-size=12k"}, "jex: invalid number `12k'\n"),
      {.name = "missing -T script", .args = {"-T", "{dir}/none.t"}, .status = 1,
       .err = matches("^jex: cannot open linker script file .*/none\\.t: No such file or directory\n$")},
      {.name = "accepted options", .args = {"--orphan-handling=WARN", "-z", "max-page-size=0x1000", "-z",
                                             "stack-size=0", "--compress-debug-sections=ZLIB", "--build-id",
                                             "--build-id=none", "-G", "8", "--print-output-format"},
       .out = exact("elf32-littlearm\n")},
      {.name = "unknown -z keyword warns", .args = {"-z", "sideways", "--print-output-format"},
       .out = exact("elf32-littlearm\n"), .err = exact("jex: warning: -z sideways ignored.\n")},
      {.name = "unknown VFP11 fix", .args = {"--vfp11-denorm-fix=all", "--print-output-format"},
       .out = exact("elf32-littlearm\n"), .err = exact("Unrecognized VFP11 fix type 'all'.\n")},
      {.name = "empty soname", .args = {"-soname", "", "--print-output-format"}, .out = exact("elf32-littlearm\n"),
       .err = exact("jex: SONAME must not be empty string; ignored\n")},
  };
  check_program_cases("jex", cases);
}

// The built-in script a link would use, by its first line.
TEST(JexCli, BuiltInScriptChoice) {
  auto uses = [](std::string name, std::vector<std::string> args, std::string first) {
    args.insert(args.begin(), "--verbose");
    return Program_case{.name = std::move(name), .args = std::move(args), .out = contains(script_line(first))};
  };
  std::vector<Program_case> cases = {
      uses("plain executable", {}, "/* Script for -z combreloc: combine and sort reloc sections */"),
      uses("-z now", {"-z", "now"}, "/* Script for -z combreloc -z now -z relro: combine and sort reloc sections */"),
      uses("-z now -z norelro", {"-z", "now", "-z", "norelro"},
           "/* Script for -z combreloc: combine and sort reloc sections */"),
      uses("-z now -z lazy", {"-z", "now", "-z", "lazy"}, "/* Script for -z combreloc: combine and sort reloc sections */"),
      uses("-z nocombreloc", {"-z", "nocombreloc"}, "/* Default linker script, for normal executables */"),
      uses("-r", {"-r"}, "/* Script for jex -r: link without relocation */"),
      uses("-r wins over -N", {"-N", "-r"}, "/* Script for jex -r: link without relocation */"),
      uses("-Ur", {"-Ur"}, "/* Script for jex -Ur: link w/out relocation, do create constructors */"),
      uses("-N", {"-N", "-pie"}, "/* Script for -N: mix text and data on same page; don't align data */"),
      uses("-n", {"-n"}, "/* Script for -n: mix text and data on same page */"),
      uses("-N then --no-omagic", {"-N", "--no-omagic"}, "/* Script for -z combreloc: combine and sort reloc sections */"),
      uses("-shared", {"-shared"}, "/* Script for --shared -z combreloc: shared library, combine & sort relocs */"),
      uses("-G alone means -shared", {"-G"}, "/* Script for --shared -z combreloc: shared library, combine & sort relocs */"),
      uses("-shared -z now", {"-shared", "-z", "now"},
           "/* Script for --shared -z combreloc -z now -z relro: shared library, combine & sort relocs */"),
      uses("-shared -z nocombreloc", {"-shared", "-z", "nocombreloc"}, "/* Script for jex --shared: link shared library */"),
      uses("-pie", {"-pie"}, "/* Script for -pie -z combreloc: position independent executable, combine & sort relocs */"),
      uses("-pie -z now", {"-pie", "-z", "now"},
           "/* Script for -pie -z combreloc -z now -z relro: position independent executable, combine & sort relocs */"),
      uses("-pie -z nocombreloc", {"-pie", "-z", "nocombreloc"},
           "/* Script for jex -pie: link position independent executable */"),
      {.name = "big-endian output format", .args = {"-m", "armelfb_linux_eabi", "--verbose"},
       .out = contains("\nOUTPUT_FORMAT(\"elf32-bigarm\", \"elf32-bigarm\", \"elf32-littlearm\")\n")},
      {.name = "little-endian output format", .args = {"--verbose"},
       .out = contains("\nOUTPUT_FORMAT(\"elf32-littlearm\", \"elf32-bigarm\", \"elf32-littlearm\")\n")},
      {.name = "-T script is printed instead", .args = {"--verbose", "-T", "{dir}/s.t"},
       .out = contains("using external linker script:\n" + kRule + "SECTIONS { .text : { *(.text) } }\n\n" + kRule),
       .files = {{"s.t", "SECTIONS { .text : { *(.text) } }\n"}}},
  };
  check_program_cases("jex", cases);
}

// The formatter's directives, written to a file.
std::string formatted(const char* fmt, ...) {
  FILE* f = tmpfile();
  va_list ap;
  va_start(ap, fmt);
  print_formatted(f, fmt, ap, false);
  va_end(ap);
  std::string out(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  size_t n = fread(out.data(), 1, out.size(), f);
  out.resize(n);
  fclose(f);
  return out;
}

TEST(JexMessages, Directives) {
  program_name = "jex";
  demangle_names = 0;
  EXPECT_EQ(formatted("%V|%v|%W|", ozmo_vma{0x1c}, ozmo_vma{0}, ozmo_vma{0x1c}), "0000001c|0|      0x1c|");
  EXPECT_EQ(formatted("%W", ozmo_vma{0x123456789}), "0x123456789");
  EXPECT_EQ(formatted("%T|%T|%T", "", static_cast<const char*>(nullptr), "main"), "no symbol|no symbol|main");
  EXPECT_EQ(formatted("%lx %ld %lu %d %u %%", -5L, 7UL, -3, 4u), "%lx -5 7 -3 4 %");
  EXPECT_EQ(formatted("%B: %P %q", static_cast<ozmo*>(nullptr)), "jex generated: jex %q");
  link_conf.output_valid = 1;
  EXPECT_EQ(formatted("a%Xb"), "ab");
  EXPECT_EQ(link_conf.output_valid, 0);
  // A warning while warnings are fatal invalidates the output.
  link_conf.output_valid = 1;
  link_conf.warnings_fatal = 1;
  FILE* f = tmpfile();
  print_to_file(f, "plain\n");
  EXPECT_EQ(link_conf.output_valid, 1);
  fclose(f);
  link_conf.warnings_fatal = 0;
}

TEST(JexBuildId, Styles) {
  EXPECT_EQ(build_id_size("md5"), 16u);
  EXPECT_EQ(build_id_size("sha1"), 20u);
  EXPECT_EQ(build_id_size("uuid"), 16u);
  EXPECT_EQ(build_id_size("MD5"), 0u);
  EXPECT_EQ(build_id_size("0x01:23-45"), 3u);
  EXPECT_EQ(build_id_size("0x123"), 0u);
  EXPECT_EQ(build_id_size("0x"), 0u);
  EXPECT_EQ(build_id_size("0x::-"), 0u);
  unsigned char id[3] = {};
  ASSERT_TRUE(compute_build_id(nullptr, "0x01:23-4f", nullptr, id, 3));
  EXPECT_EQ(id[0], 0x01);
  EXPECT_EQ(id[1], 0x23);
  EXPECT_EQ(id[2], 0x4f);
  unsigned char a[16], b[16];
  ASSERT_TRUE(compute_build_id(nullptr, "uuid", nullptr, a, 16));
  ASSERT_TRUE(compute_build_id(nullptr, "uuid", nullptr, b, 16));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16), std::string(reinterpret_cast<char*>(b), 16));
  // The digests see exactly what the hashing routine feeds.
  auto feed = [](ozmo*, digest_update_fn update, void* state) {
    update("abc", 3, state);
    return true;
  };
  unsigned char md5[16], sha1[20];
  ASSERT_TRUE(compute_build_id(nullptr, "md5", feed, md5, 16));
  ASSERT_TRUE(compute_build_id(nullptr, "sha1", feed, sha1, 20));
  EXPECT_EQ(md5[0], 0x90);
  EXPECT_EQ(md5[15], 0x72);
  EXPECT_EQ(sha1[0], 0xa9);
  EXPECT_EQ(sha1[19], 0x9d);
  auto fail = [](ozmo*, digest_update_fn, void*) { return false; };
  EXPECT_FALSE(compute_build_id(nullptr, "sha1", fail, sha1, 20));
}

}  // namespace

// Loading inputs: messages about missing, unrecognised and duplicate
// inputs end the link with status 1 and leave no output behind.
TEST(JexLoad, InputErrors) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string b1 = compile(dir, "b1.c", "int b(int x) { return x * 2; }\n", Target::arm, {"-g"});
  std::string b2 = compile(dir, "b2.c", "\n\nint b(int x) { return x * 3; }\n", Target::arm, {"-g"});
  std::string out = dir.file("out");
  auto link = [&](std::vector<std::string> args, bool fails = true) {
    args.insert(args.begin(), "jex");
    args.push_back("-o");
    args.push_back(out);
    Run_result r = run(args, {.cwd = dir.path()});
    EXPECT_EQ(file_exists(out), !fails) << args[1];
    return r;
  };
  Run_result dup = link({"b1.o", "b2.o"});
  EXPECT_EQ(dup.status, 1);
  EXPECT_EQ(check_text(matches("^b2\\.o: In function `b':\n.*b2\\.c:3: multiple definition of `b'\n"
                               "b1\\.o:.*b1\\.c:1: first defined here\n"),
                       dup.err),
            "");
  Run_result missing = link({"b1.o", "nothere.o", "libnone.a"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "jex: cannot find nothere.o: No such file or directory\njex: cannot find libnone.a: No such file or "
            "directory\n");
  Run_result lib = link({"-L.", "-lnone", "b1.o"});
  EXPECT_EQ(lib.status, 1);
  EXPECT_EQ(lib.err, "jex: cannot find -lnone\n");
  write_file(dir.file("bad.o"), std::string("\x7f" "ELF\x01\x01\x01 broken", 16));
  Run_result bad = link({"bad.o"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.o: file not recognized: "), std::string::npos) << bad.err;
  // A section whose contents lie past the end of the file: the library's
  // own error report reaches the message stream, the link fails cleanly.
  {
    std::string obj = read_file(b1);
    Mini_elf e = Mini_elf::load(b1);
    size_t index = 0;
    for (size_t i = 0; i < e.sections().size(); ++i)
      if (e.sections()[i].name == ".comment")
        index = i;
    ASSERT_NE(index, 0u);
    uint32_t shoff = static_cast<unsigned char>(obj[0x20]) | static_cast<unsigned char>(obj[0x21]) << 8 |
                     static_cast<unsigned char>(obj[0x22]) << 16 | static_cast<unsigned char>(obj[0x23]) << 24;
    size_t at = shoff + index * 40 + 16;
    obj[at] = 0;
    obj[at + 1] = 0;
    obj[at + 2] = 0;
    obj[at + 3] = 0x7f;
    write_file(dir.file("cut.o"), obj);
    Run_result cut = link({"cut.o"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("jex: "), std::string::npos) << cut.err;
  }
  // The output named like one of the inputs: refused before the output is
  // opened, the input left whole.
  {
    std::string same = dir.file("same.o");
    write_file(same, read_file(b1));
    Run_result r = run({"jex", "-r", "same.o", "b2.o", "-o", "same.o"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jex: input file `same.o' is the output file\n");
    EXPECT_EQ(read_file(same), read_file(b1));
  }
  // A text input is a script: its INPUT names the objects, traced with -t.
  write_file(dir.file("in.t"), "INPUT(b1.o)\n");
  Run_result script = link({"-r", "-t", "in.t"}, false);
  EXPECT_EQ(script.status, 0) << script.err;
  EXPECT_EQ(script.out, "jex: mode armelf_linux_eabi\nb1.o\n");
}

// Many inputs named on the command line: the link, its trace and its
// messages are those of the same files opened one by one where the walk
// meets them (here: named by a script, or with few descriptors to keep).
TEST(JexLoad, ManyInputsInTheirOrder) {
  if (!have_arm_run())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  constexpr int kFiles = 40;
  std::vector<std::string> objs;
  std::string listed = "INPUT(";
  for (int i = 0; i < kFiles; ++i) {
    std::string n = std::to_string(i), prev = std::to_string(i - 1);
    std::string call = i ? "f" + prev + "(x) * 3" : "x";
    std::string src = (i ? "int f" + prev + "(int);\n" : std::string()) + "static int t" + n + "[4] = {" + n +
                      ", 1, 2, 3};\nint f" + n + "(int x) { return " + call + " + t" + n + "[x & 3]; }\n";
    compile(dir, "o" + n + ".c", src, Target::arm, {"-O1", "-ffunction-sections", "-fdata-sections"});
    objs.push_back("o" + n + ".o");
    listed += " o" + n + ".o";
  }
  write_file(dir.file("objs.t"), listed + " )\n");
  compile(dir, "main.c", "int f39(int);\nint main(void) { return f39(1) & 0xff; }\n");
  compile(dir, "dup.c", "int f3(int x) { return x; }\n", Target::arm, {"-ffunction-sections"});
  const std::string l = arm_libdir();
  auto link = [&](const std::string& out, std::vector<std::string> inputs, const Run_options& opts = {}) {
    std::vector<std::string> a = {"jex", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", out,
                                  l + "/crt1.o", l + "/crti.o", "main.o"};
    a.insert(a.end(), inputs.begin(), inputs.end());
    a.insert(a.end(), {"-L" + l, "-lc", l + "/crtn.o"});
    Run_options o = opts;
    o.cwd = dir.path();
    return run(a, o);
  };
  Run_result named = link("named", objs);
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(run_arm({dir.file("named")}).status, 27);
  Run_result scripted = link("scripted", {"objs.t"});
  ASSERT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_TRUE(read_file(dir.file("named")) == read_file(dir.file("scripted")));
  Run_result few = link("few", objs, {.max_open_files = 32});
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_TRUE(read_file(dir.file("named")) == read_file(dir.file("few")));
  // The trace lists the inputs in their order, the last one named by a
  // script among them.
  write_file(dir.file("last.t"), "INPUT(o39.o)\n");
  std::vector<std::string> traced = objs;
  traced.back() = "last.t";
  traced.insert(traced.begin(), "-t");
  Run_result trace = link("traced", traced);
  ASSERT_EQ(trace.status, 0) << trace.err;
  EXPECT_TRUE(read_file(dir.file("named")) == read_file(dir.file("traced")));
  std::string want;
  for (const std::string& o : objs)
    want += o + "\n";
  EXPECT_NE(trace.out.find("main.o\n" + want), std::string::npos) << trace.out;
  // Inputs that are missing, a folder, a second definition and a file that
  // is no object among them: each message where its file stands.
  std::filesystem::create_directory(dir.file("adir"));
  write_file(dir.file("junk.o"), std::string("\x7f" "ELF\x01\x01\x01 broken", 16));
  std::vector<std::string> bad(objs.begin(), objs.begin() + 20);
  bad.insert(bad.end(), {"nothere.o", "adir"});
  bad.insert(bad.end(), objs.begin() + 20, objs.begin() + 30);
  bad.push_back("dup.o");
  bad.insert(bad.end(), objs.begin() + 30, objs.end());
  bad.push_back("junk.o");
  Run_result r = link("bad", bad);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "jex: cannot find nothere.o: No such file or directory\n"
            "jex: cannot find adir: Is a directory\n"
            "dup.o: In function `f3':\n"
            "dup.c:(.text.f3+0x0): multiple definition of `f3'\n"
            "o3.o:o3.c:(.text.f3+0x0): first defined here\n"
            "junk.o: file not recognized: file format not recognized\n");
  EXPECT_FALSE(file_exists(dir.file("bad")));
}

// An output the system does not take (a full device): a message and status
// 1, the device left as it is.
TEST(JexWrite, OutputNotTaken) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  if (!file_exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  Temp_dir dir;
  compile(dir, "b1.c", "void _start(void) {}\n", Target::arm, {});
  for (const char* kind : {"-r", "-static"}) {
    Run_result r = run({"jex", kind, "b1.o", "-o", "/dev/full"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.err, "/dev/full: final close failed: No space left on device\n") << kind;
  }
  EXPECT_TRUE(file_exists("/dev/full"));
}

// An input that is the output itself, named on the command line or by a
// script's INPUT: refused, and the user's file keeps its bytes.  A longer
// file that a link replaces keeps none of its old bytes, and nothing of the
// old file is left beside it.
TEST(JexWrite, InputThatIsTheOutputSurvives) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "b1.c", "void _start(void) {}\n", Target::arm, {});
  const std::string bytes = read_file(dir.file("b1.o"));
  dir.write("s.ld", "INPUT(mine.o)\n");
  for (const char* input : {"mine.o", "s.ld"}) {
    SCOPED_TRACE(input);
    dir.write("mine.o", bytes);
    Run_result r = run({"jex", "-r", "-o", "mine.o", input}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jex: input file `mine.o' is the output file\n");
    EXPECT_EQ(read_file(dir.file("mine.o")), bytes);
  }
  ASSERT_EQ(run({"jex", "-r", "-o", "fresh.o", "b1.o"}, {.cwd = dir.path()}).status, 0);
  dir.write("old.o", std::string(bytes.size() * 4, 'x'));
  ASSERT_EQ(run({"jex", "-r", "-o", "old.o", "b1.o"}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(read_file(dir.file("old.o")), read_file(dir.file("fresh.o")));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("old.o.", 0), 0u) << e.path();
}
