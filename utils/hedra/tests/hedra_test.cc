// hedra on clang objects (little- and big-endian ARM, 32- and 64-bit x86),
// on members of regular and thin archives, and on broken files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

const char* const kSource = "int f(int x) { return x + 1; }\n";

Run_result hedra(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"hedra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string ar_header(const std::string& name, size_t size) {
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(h, 60);
}

// A member: its header, its bytes and the padding to an even size.
std::string ar_member(const std::string& name, const std::string& data) {
  return ar_header(name, data.size()) + data + (data.size() % 2 ? "\n" : "");
}

unsigned machine_of(const std::string& path) { return Mini_elf::load(path).header().e_machine; }

TEST(Hedra, EditsHeaderFieldsInPlace) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string arm = compile(dir, "arm.c", kSource);
  std::string armeb = compile(dir, "armeb.c", kSource, Target::armeb);
  std::string x64 = compile(dir, "x64.c", kSource, Target::x86_64);
  std::string before = read_file(arm);

  // The OS ABI byte, by a name given in any case.
  Run_result r = hedra({"--output-osabi", "linux", arm});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string after = read_file(arm);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[7], 3);
  EXPECT_EQ(after.substr(8), before.substr(8));

  // The machine, little- and big-endian, and the file type with it.
  r = hedra({"--output-mach", "x86-64", "--output-type", "dyn", arm, armeb});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(machine_of(arm), 62u);
  EXPECT_EQ(Mini_elf::load(arm).header().e_type, 3u);
  std::string be = read_file(armeb);
  EXPECT_EQ(uint8_t(be[18]), 0);
  EXPECT_EQ(uint8_t(be[19]), 62);
  EXPECT_EQ(Mini_elf::load(armeb).error(), "");

  // A file whose machine already is the output machine is not written,
  // even with a type to write.
  r = hedra({"--output-mach", "x86_64", "--output-type", "rel", arm});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Mini_elf::load(arm).header().e_type, 3u);

  // Input conditions: the class of i386 against a 64-bit file, a machine,
  // a type and an OS ABI that do not match leave the file alone.
  std::string x64_before = read_file(x64);
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"--input-mach", "i386", "--output-mach", "iamcu"}, ": Unmatched input EI_CLASS: 2 is not 1\n"},
      {{"--output-mach", "i386"}, ": Unmatched output EI_CLASS: 2 is not 1\n"},
      {{"--input-mach", "none", "--output-mach", "l1om"}, ": Unmatched e_machine: 62 is not 0\n"},
      {{"--input-type", "exec", "--output-mach", "none"}, ": Unmatched e_type: 1 is not 2\n"},
      {{"--input-osabi", "FreeBSD", "--output-osabi", "none"}, ": Unmatched EI_OSABI: 0 is not 9\n"},
  };
  for (const Refusal& f : refusals) {
    std::vector<std::string> args = f.args;
    args.push_back(x64);
    r = hedra(args);
    EXPECT_EQ(r.status, 1) << f.message;
    EXPECT_EQ(r.err, "hedra: Error: " + x64 + f.message);
    EXPECT_EQ(read_file(x64), x64_before) << f.message;
  }
}

TEST(Hedra, FirstFileFixesTheInputClass) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string i386 = compile(dir, "a.c", kSource, Target::i386);
  std::string x64 = compile(dir, "b.c", kSource, Target::x86_64);
  ASSERT_EQ(hedra({"--output-mach", "l1om", x64}).status, 0);
  ASSERT_EQ(machine_of(x64), 180u);
  Run_result r = hedra({"--output-osabi", "Linux", i386, x64});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hedra: Error: " + x64 + ": Unmatched input EI_CLASS: 2 is not 1\n");
  EXPECT_EQ(read_file(i386)[7], 3);
  EXPECT_EQ(read_file(x64)[7], 0);
}

TEST(Hedra, ArchiveMembersAreEditedInPlace) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = read_file(compile(dir, "a.c", kSource));
  std::string b = read_file(compile(dir, "b.c", "int g(void) { return 2; }\n"));
  // A long member name goes through the name table.
  std::string names = "a_member_with_a_long_name.o/\n";
  std::string lib = "!<arch>\n" + ar_member("//", names) + ar_member("/0", a) + ar_member("b.o/", b);
  std::string path = dir.write("lib.a", lib);
  Run_result r = hedra({"--output-osabi", "FreeBSD", "--output-mach", "none", path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string edited = read_file(path);
  ASSERT_EQ(edited.size(), lib.size());
  size_t a_at = 8 + 60 + names.size() + names.size() % 2 + 60;
  size_t b_at = a_at + a.size() + (a.size() % 2) + 60;
  EXPECT_EQ(edited[a_at + 7], 9);
  EXPECT_EQ(edited[b_at + 7], 9);
  EXPECT_EQ(edited[a_at + 18], 0);
  EXPECT_EQ(edited.substr(a_at + 20, 100), lib.substr(a_at + 20, 100));

  // A thin archive names its members' files beside it.
  std::string thin = "!<thin>\n" + ar_member("//", "thin_member.o/\n") + ar_header("/0", a.size());
  dir.write("thin_member.o", a);
  std::string thin_path = dir.write("thin.a", thin);
  r = hedra({"--output-osabi", "NetBSD", thin_path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("thin_member.o"))[7], 2);

  // A member that is not ELF is named with its archive; the walk goes on.
  std::string junk = "!<arch>\n" + ar_member("x.txt/", "text" + std::string(16, '\0')) + ar_member("b.o/", b);
  std::string junk_path = dir.write("junk.a", junk);
  r = hedra({"--output-osabi", "Linux", junk_path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hedra: Error: Unsupported EI_CLASS: 0\nhedra: Error: " + junk_path +
                       "(x.txt): Failed to read ELF header\n");
  EXPECT_EQ(read_file(junk_path)[8 + 60 + 20 + 60 + 7], 3);
}

TEST(Hedra, CommandLineAndBrokenInput) {
  Temp_dir dir;
  std::string elf(52, '\0');
  memcpy(&elf[0], "\x7f" "ELF\x01\x01\x01", 7);
  dir.write("ok.o", elf);
  std::string v2 = elf;
  v2[6] = 2;
  dir.write("v2.o", v2);
  dir.write("short.o", elf.substr(0, 30));
  std::string c5 = elf;
  c5[4] = 5;
  dir.write("c5.o", c5);
  std::string text = elf;
  memcpy(&text[0], "TEXT", 4);
  dir.write("text.o", text);
  dir.write("tiny", "abc");
  dir.write("badar.a", "!<arch>\n" + std::string(60, 'x'));
  dir.write("cutar.a", "!<arch>\nshort");
  // Whole headers over missing parts: the section table, a section's bytes,
  // an archive member cut where the next one starts.
  auto put32 = [](std::string& f, size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
  std::string sections = elf + std::string(3 * 40, '\0');
  put32(sections, 32, 52);                      // e_shoff
  sections[46] = 40, sections[48] = 3;          // e_shentsize, e_shnum
  put32(sections, 52 + 40 + 4, 1);              // section 1: program bits
  put32(sections, 52 + 40 + 16, 100), put32(sections, 52 + 40 + 20, 80);
  std::string whole = sections + std::string(8, '\0');
  dir.write("whole.o", whole);
  dir.write("cut-table.o", sections.substr(0, 52 + 60));
  dir.write("cut-data.o", sections);
  dir.write("cut-member.a", "!<arch>\n" + ar_member("a.o/", sections.substr(0, 52 + 60)) + ar_member("b.o/", whole));
  std::vector<Program_case> cases = {
      {.name = "help", .args = {"--help"}, .out = contains("Usage: hedra <option(s)> elffile(s)\n"),
       .err = exact("")},
      {.name = "version", .args = {"-v"}, .out = contains("Ovek hedra (Ovek Morvane)")},
      {.name = "no output option", .args = {"{dir}/ok.o"}, .status = 1,
       .out = exact(""), .err = contains("Usage: hedra <option(s)> elffile(s)\n")},
      {.name = "no file", .args = {"--output-osabi", "Linux"}, .status = 1, .err = contains("Usage: hedra")},
      {.name = "unknown option", .args = {"--bogus", "x"}, .status = 1, .err = contains("Usage: hedra")},
      {.name = "unknown machine", .args = {"--output-mach", "arm", "{dir}/ok.o"}, .status = 1,
       .err = exact("hedra: Error: Unknown machine type: arm\n")},
      {.name = "unknown type", .args = {"--output-type", "core", "{dir}/ok.o"}, .status = 1,
       .err = exact("hedra: Error: Unknown type: core\n")},
      {.name = "unknown osabi", .args = {"--output-osabi", "Plan9", "{dir}/ok.o"}, .status = 1,
       .err = exact("hedra: Error: Unknown OSABI: Plan9\n")},
      {.name = "missing file", .args = {"--output-osabi", "Linux", "{dir}/nope.o", "{dir}/ok.o"}, .status = 1,
       .err = exact("hedra: Error: '" + dir.path() + "/nope.o': No such file\n"),
       .extra = [&](const std::string&, const Run_result&) { EXPECT_EQ(read_file(dir.file("ok.o"))[7], 3); }},
      {.name = "directory", .args = {"--output-osabi", "Linux", "{dir}"}, .status = 1,
       .err = matches("hedra: Error: '.*' is not an ordinary file\n")},
      {.name = "wrong version", .args = {"--output-osabi", "Linux", "{dir}/v2.o"}, .status = 1,
       .err = matches("hedra: Error: .*/v2.o: Unsupported EI_VERSION: 2 is not 1\n")},
      {.name = "truncated", .args = {"--output-osabi", "Linux", "{dir}/short.o"}, .status = 1,
       .err = matches("hedra: Error: .*/short.o: Failed to read ELF header\n")},
      {.name = "whole", .args = {"--output-osabi", "Linux", "{dir}/whole.o"}, .status = 0, .err = exact("")},
      {.name = "cut section table", .args = {"--output-osabi", "Linux", "{dir}/cut-table.o"}, .status = 1,
       .err = matches("hedra: Error: .*/cut-table.o: File is truncated: .*\n"),
       .extra = [&](const std::string&, const Run_result&) { EXPECT_EQ(read_file(dir.file("cut-table.o"))[7], 0); }},
      {.name = "cut section data", .args = {"--output-osabi", "Linux", "{dir}/cut-data.o"}, .status = 1,
       .err = matches("hedra: Error: .*/cut-data.o: File is truncated: .*\n"),
       .extra = [&](const std::string&, const Run_result&) { EXPECT_EQ(read_file(dir.file("cut-data.o"))[7], 0); }},
      {.name = "cut member", .args = {"--output-osabi", "Linux", "{dir}/cut-member.a"}, .status = 1,
       .err = matches("hedra: Error: .*/cut-member.a\\(a.o\\): File is truncated: .*\n"),
       .extra = [&](const std::string&, const Run_result&) {
         std::string a = read_file(dir.file("cut-member.a"));
         EXPECT_EQ(a[8 + 60 + 7], 0);
         EXPECT_EQ(a[8 + 60 + 112 + 60 + 7], 3);
       }},
      {.name = "bad class", .args = {"--output-osabi", "Linux", "{dir}/c5.o"}, .status = 1,
       .err = matches("hedra: Error: Unsupported EI_CLASS: 5\nhedra: Error: .*/c5.o: Failed to read ELF header\n")},
      {.name = "not elf", .args = {"--output-osabi", "Linux", "{dir}/text.o"}, .status = 1,
       .err = matches(".*/text.o: Not an ELF file - wrong magic bytes at the start\n")},
      {.name = "no magic", .args = {"--output-osabi", "Linux", "{dir}/tiny"}, .status = 1,
       .err = matches(".*/tiny: Failed to read file's magic number\n")},
      {.name = "bad archive header", .args = {"--output-osabi", "Linux", "{dir}/badar.a"}, .status = 1,
       .err = matches(".*/badar.a: did not find a valid archive header\n")},
      {.name = "cut archive header", .args = {"--output-osabi", "Linux", "{dir}/cutar.a"}, .status = 1,
       .err = matches(".*/cutar.a: failed to read archive header\n")},
  };
  // Every case works on the files written above, so it runs in that directory.
  for (Program_case& c : cases)
    for (std::string& a : c.args)
      if (a.rfind("{dir}", 0) == 0) a = dir.path() + a.substr(5);
  check_program_cases("hedra", cases);
}

}  // namespace
