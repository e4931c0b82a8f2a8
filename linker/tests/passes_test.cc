// Section passes on their own: compressed sections, merge maps and merged
// data, relocation tracking.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compressed.h"
#include "merge.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using vantor::Compression_form;

// The bytes depend on the index alone, so a failure repeats exactly, and sample(77) equals the
// first 77 bytes of sample(1000).
std::vector<unsigned char> sample(size_t n) {
  std::vector<unsigned char> v(n);
  // The product is cut to 8 bits and by itself repeats after 256 bytes; the shifted index makes
  // the following blocks differ. At i = 40, 280 ^ 1 = 281, stored as 25.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
  return v;
}

std::vector<unsigned char> zlib_stream(const std::vector<unsigned char>& data) {
  // n goes into compress2 as the room available and comes back as the length written.
  // compressBound gives the worst case, so the call cannot run out of room, and the resize
  // afterwards cuts the unused tail.
  uLongf n = compressBound(data.size());
  std::vector<unsigned char> out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), data.size(), 6), Z_OK);
  out.resize(n);
  return out;
}

// Each row is compressed, its header compared byte by byte, and the result inflated again. The
// size 300 is 0x12c, so it appears as 2c 01 in little-endian rows and 01 2c in big-endian ones.
// The legacy row is little-endian, yet its size is expected big-endian in 8 bytes after the tag.
// The 64-bit header is 24 bytes rather than 12, with 4 reserved bytes after the type.
TEST(Compressed, HeadersOfEveryFormRoundTrip) {
  struct Row {
    Compression_form form;
    int elfsize;
    bool big;
    std::vector<unsigned char> header;  // expected header for 300 bytes, alignment 4
  };
  const Row rows[] = {
      {Compression_form::gabi, 32, false, {1, 0, 0, 0, 0x2c, 1, 0, 0, 4, 0, 0, 0}},
      {Compression_form::gabi, 32, true, {0, 0, 0, 1, 0, 0, 1, 0x2c, 0, 0, 0, 4}},
      {Compression_form::gabi, 64, true, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x2c,
                                          0, 0, 0, 0, 0, 0, 0, 4}},
      {Compression_form::legacy, 32, false, {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 1, 0x2c}},
  };
  std::vector<unsigned char> data = sample(300);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header.size() * 100 + row.elfsize + row.big);
    std::vector<unsigned char> out;
    ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(), row.form,
                                                  row.elfsize, row.big, 4, 0, &out));
    // This has to stop the test on failure: the next check forms an iterator header.size() bytes
    // into out, which would be past the end of a shorter result.
    ASSERT_GT(out.size(), row.header.size());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + row.header.size()),
              row.header);
    // The gabi form is announced by the section flag. The legacy form has no flag and must be
    // recognised from its leading tag, so it is passed with flags 0.
    uint64_t flags = row.form == Compression_form::gabi ? uint64_t{elf::SHF_COMPRESSED} : 0;
    std::vector<unsigned char> back(data.size());
    EXPECT_TRUE(vantor::decompress_input_section(out.data(), out.size(), back.data(),
                                                 back.size(), row.elfsize, row.big, flags));
    EXPECT_EQ(back, data);
  }
  EXPECT_EQ(vantor::legacy_compressed_name(".debug_line"), ".zdebug_line");
}

// Compression needs an option other than none, a debug section name and a section that is not
// allocated; the last three rows each break one of these. The form in those rows is a filler and
// is not compared.
TEST(Compressed, WhichOutputSections) {
  struct Row {
    const char* option;
    const char* name;
    uint64_t flags;
    bool compressed;
    Compression_form form;
  };
  const Row rows[] = {
      {"zlib", ".debug_info", 0, true, Compression_form::gabi},
      {"zlib-gabi", ".debug_line", 0, true, Compression_form::gabi},
      {"zlib-ovek", ".debug_line", 0, true, Compression_form::legacy},
      {"none", ".debug_info", 0, false, Compression_form::gabi},
      {"zlib", ".stab", 0, false, Compression_form::gabi},
      {"zlib", ".debug_info", elf::SHF_ALLOC, false, Compression_form::gabi},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.option) + " " + row.name);
    // Starting from gabi means that the legacy row is the one showing that the function really
    // stores its choice.
    Compression_form form = Compression_form::gabi;
    EXPECT_EQ(vantor::compresses_output_section(row.option, row.name, row.flags, &form),
              row.compressed);
    if (row.compressed) {
      EXPECT_EQ(form, row.form);
    }
  }
}

TEST(Compressed, LevelFollowsOptimisation) {
  std::vector<unsigned char> data = sample(20000);
  std::vector<unsigned char> fast, best;
  // The two calls differ just in the argument before the output, 0 and then 1, which is the
  // optimisation level that picks the zlib level.
  ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(),
                                                Compression_form::gabi, 32, false, 1, 0, &fast));
  ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(),
                                                Compression_form::gabi, 32, false, 1, 1, &best));
  // The zlib header's level bits: 0 for the fastest level, 3 for the best.
  EXPECT_EQ(fast[12 + 1] >> 6, 0);
  // The 12 skips the 32-bit gabi header and the 1 skips the first byte of the zlib stream; the
  // level sits in the top two bits of the second byte. zlib writes 2 there for its default level
  // 6, so 3 needs a level of 7 or more.
  EXPECT_EQ(best[12 + 1] >> 6, 3);
}

TEST(Compressed, StreamsAndRefusals) {
  std::vector<unsigned char> a = sample(1000), b = sample(77);
  std::vector<unsigned char> both = zlib_stream(a), second = zlib_stream(b);
  // Two complete zlib streams lie back to back, as when compressed pieces are joined. Inflation
  // has to start again after the first stream ends, giving 1000 + 77 = 1077 bytes.
  both.insert(both.end(), second.begin(), second.end());
  std::vector<unsigned char> want = a;
  want.insert(want.end(), b.begin(), b.end());
  std::vector<unsigned char> out(want.size());
  EXPECT_TRUE(vantor::inflate_all_streams(both.data(), both.size(), out.data(), out.size()));
  EXPECT_EQ(out, want);
  // Fewer bytes than recorded, more than recorded, a truncated stream.
  std::vector<unsigned char> big(want.size() + 1), small(want.size() - 1);
  // The output size must match exactly: a buffer of 1078 bytes is left one short, and one of 1076
  // cannot take the last byte.
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size(), big.data(), big.size()));
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size(), small.data(), small.size()));
  // Three bytes less cuts into the 4-byte checksum that ends the second stream. The data itself
  // could still be decoded in full, so this shows that reaching the end of the stream is required
  // as well.
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size() - 3, out.data(), out.size()));

  // Headers: a zstd type, a section shorter than its header, no tag.
  std::vector<unsigned char> gabi(12, 0);
  // Just the type word of the header is filled in; the recorded size and alignment stay 0. The
  // successful call below shows that the caller's buffer size decides how much is inflated, not
  // the size in the header.
  elf::Little::w32(gabi.data(), elf::ELFCOMPRESS_ZSTD);
  std::vector<unsigned char> stream = zlib_stream(a);
  gabi.insert(gabi.end(), stream.begin(), stream.end());
  std::vector<unsigned char> buf(a.size());
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                                32, false, elf::SHF_COMPRESSED));
  // The same buffer with one word changed is now accepted, so the refusal above came from the type
  // and not from the stream.
  elf::Little::w32(gabi.data(), elf::ELFCOMPRESS_ZLIB);
  EXPECT_TRUE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                               32, false, elf::SHF_COMPRESSED));
  // Read as 64-bit, the header alone would take 24 bytes, and the section is said to have 20.
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), 20, buf.data(), buf.size(), 64,
                                                false, elf::SHF_COMPRESSED));
  // Without the flag the data would have to begin with the legacy tag, which it does not.
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                                32, false, 0));
  // A legacy header is 12 bytes, a 4-byte tag and an 8-byte size. With 8 bytes the tag matches but
  // the size is cut off, and all ones is the answer for no usable header.
  EXPECT_EQ(vantor::read_zlib_header_size(reinterpret_cast<const unsigned char*>("ZLIB1234"), 8),
            ~uint64_t{0});
  // Deflate cannot expand data by much more than 1032 to 1, so 100 input bytes can yield roughly
  // 103,200. The limit lets an absurd recorded size be told from a possible one.
  EXPECT_LT(vantor::max_uncompressed_size(100), uint64_t{200000});
}

// --compress-debug-sections on a real link: every .debug section comes out
// compressed in the chosen form and inflates to the bytes of the same link
// without compression; a -r output with compressed sections links again
// into the same program as the uncompressed -r output.
TEST(Compressed, LinkedOutputReadBack) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  // _start calls value(1) and exits with its result: pick(1) is 1 * 3 + 1 = 4, and names[1] begins
  // with 'b', which adds 1, so the exit status is 5. That needs code from both objects and a
  // relocated pointer table.
  std::string a = harness::compile(
      t, "a.c",
      "static const char* names[] = {\"alpha\", \"beta\"};\n"
      "int pick(int i);\nint value(int i) { return pick(i) + (names[i & 1][0] == 'b'); }\n"
      "__asm__(\".globl _start\\n_start:\\n mov r0, #1\\n bl value\\n mov r7, #1\\n"
      " svc #0\\n\");\n",
      harness::Target::arm, {"-g", "-gdwarf-4", "-fno-pic"});
  std::string b = harness::compile(t, "b.c", "int pick(int i) { return i * 3 + 1; }\n",
                                   harness::Target::arm, {"-g", "-gdwarf-4", "-fno-pic"});
  // Each link must succeed with nothing on stderr, so a mere warning fails the test too.
  auto link = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "jex.vantor");
    harness::Run_result r = harness::run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };
  // The compiler's own compressed sections (stored with an alignment of 4,
  // holding contents of alignment 1) are linked as their contents: no
  // padding between the pieces.  The same sources, by the same names.
  {
    std::vector<std::string> objects[2];
    std::unique_ptr<harness::Temp_dir> dirs[2];
    for (int packed = 0; packed < 2; ++packed) {
      // Both builds use the file names a.c and b.c, so they need a directory each. The prefix map
      // then turns either directory into /src; otherwise the paths in the debug information would
      // differ and the byte comparison below would fail.
      dirs[packed] = std::make_unique<harness::Temp_dir>();
      std::vector<std::string> flags = {"-g", "-gdwarf-4", "-fno-pic",
                                        "-fdebug-prefix-map=" + dirs[packed]->path() + "=/src"};
      if (packed) flags.push_back("-gz=zlib");
      // The sources are read back from t, so the two compilations there have to come first.
      for (const char* name : {"a.c", "b.c"})
        objects[packed].push_back(harness::compile(
            *dirs[packed], name, harness::read_file(t.file(name)), harness::Target::arm, flags));
    }
    harness::Mini_elf first_packed = harness::Mini_elf::load(objects[1][0]);
    const harness::Elf_section* info = first_packed.section(".debug_info");
    ASSERT_NE(info, nullptr);
    // Guards the comparison: if the compiler had ignored -gz, two plain links would be compared
    // and the test would prove nothing.
    EXPECT_NE(info->hdr.sh_flags & elf::SHF_COMPRESSED, 0u);
    link({"-static", "-o", t.file("from-plain"), objects[0][0], objects[0][1]});
    link({"-static", "-o", t.file("from-packed"), objects[1][0], objects[1][1]});
    harness::Mini_elf x = harness::Mini_elf::load(t.file("from-plain"));
    harness::Mini_elf y = harness::Mini_elf::load(t.file("from-packed"));
    size_t compared = 0;
    for (const harness::Elf_section& s : x.sections()) {
      if (s.name.compare(0, 6, ".debug") != 0) continue;
      const harness::Elf_section* other = y.section(s.name);
      ASSERT_NE(other, nullptr) << s.name;
      EXPECT_TRUE(other->data == s.data) << s.name;
      // The input's compressed flag must not leak into the output, whose contents are plain here,
      // and the alignment must be that of the contents rather than of the compressed wrapper.
      EXPECT_EQ(other->hdr.sh_flags, s.hdr.sh_flags) << s.name;
      EXPECT_EQ(other->hdr.sh_addralign, s.hdr.sh_addralign) << s.name;
      ++compared;
    }
    // A lower bound on the sections seen keeps the loop from passing because no name matched.
    EXPECT_GE(compared, 4u);
  }
  struct Row {
    const char* option;
    bool legacy;
  };
  const Row rows[] = {{"zlib", false}, {"zlib-gabi", false}, {"zlib-ovek", true}};
  for (const char* kind : {"-static", "-r"}) {
    // The file named plain is written anew for each kind, so within the second round it is the -r
    // output that the relink at the end takes as input.
    link({kind, "-o", t.file("plain"), a, b});
    harness::Mini_elf plain = harness::Mini_elf::load(t.file("plain"));
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind) + " " + row.option);
      std::string out = t.file(std::string("c-") + row.option);
      link({kind, std::string("--compress-debug-sections=") + row.option, "-o", out, a, b});
      // Sections compressed side by side come out the same.
      link({kind, "--threads", "--thread-count", "3",
            std::string("--compress-debug-sections=") + row.option, "-o", out + "-t", a, b});
      EXPECT_TRUE(harness::read_file(out) == harness::read_file(out + "-t"));
      harness::Mini_elf packed = harness::Mini_elf::load(out);
      ASSERT_EQ(packed.error(), "");
      size_t debug_sections = 0;
      for (const harness::Elf_section& s : plain.sections()) {
        // A section without file contents has nothing to compress.
        if (s.name.compare(0, 6, ".debug") != 0 || s.hdr.sh_type == elf::SHT_NOBITS) continue;
        ++debug_sections;
        SCOPED_TRACE(s.name);
        // The z goes after the dot: .debug_info becomes .zdebug_info.
        std::string name = row.legacy ? ".z" + s.name.substr(1) : s.name;
        const harness::Elf_section* c = packed.section(name);
        ASSERT_NE(c, nullptr);
        // The section must appear under one of its two names, not both.
        EXPECT_EQ(packed.section(row.legacy ? s.name : ".z" + s.name.substr(1)), nullptr);
        uint64_t gained = row.legacy ? 0 : uint64_t{elf::SHF_COMPRESSED};
        EXPECT_EQ(c->hdr.sh_flags, s.hdr.sh_flags | gained);
        const auto* p = reinterpret_cast<const unsigned char*>(c->data.data());
        // Both headers are 12 bytes in this 32-bit output, so the fields read next and the stream
        // at p + 12 are inside the section whichever form it has.
        ASSERT_GT(c->data.size(), 12u);
        if (row.legacy) {
          EXPECT_EQ(c->data.substr(0, 4), "ZLIB");
          // The legacy size is big-endian although the ARM file itself is little-endian.
          EXPECT_EQ(elf::Big::r64(p + 4), s.data.size());
        } else {
          EXPECT_EQ(elf::Little::r32(p), elf::ELFCOMPRESS_ZLIB);
          EXPECT_EQ(elf::Little::r32(p + 4), s.data.size());
          EXPECT_EQ(elf::Little::r32(p + 8), s.hdr.sh_addralign);
        }
        // The spare byte exposes a stream that is too long: one extra byte shows up in n, and more
        // than that makes uncompress fail for lack of room.
        std::vector<unsigned char> back(s.data.size() + 1);
        uLongf n = back.size();
        ASSERT_EQ(uncompress(back.data(), &n, p + 12, c->data.size() - 12), Z_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), n), s.data);
      }
      EXPECT_GE(debug_sections, 4u);
      // The sections the compression moved behind the headers left the
      // others' bytes alone.
      for (const char* name : {".text", ".symtab", ".strtab"}) {
        ASSERT_NE(packed.section(name), nullptr);
        EXPECT_EQ(packed.section(name)->data, plain.section(name)->data) << name;
      }
      if (std::string(kind) == "-r") {
        // Both relocatable outputs are linked again without a compression option, so the two
        // programs must agree as whole files, debug sections included.
        link({"-static", "-o", t.file("again-plain"), t.file("plain")});
        link({"-static", "-o", t.file("again"), out});
        EXPECT_TRUE(harness::read_file(t.file("again")) ==
                    harness::read_file(t.file("again-plain")));
        if (harness::have_qemu_arm()) {
          EXPECT_EQ(harness::run_arm({t.file("again")}).status, 5);
        }
      }
    }
  }
}

// ---------------------------------------------------------------- merging

// Ranges coalesce when they continue each other; out-of-order ranges are
// found before the one sort at the end of layout and after it.
TEST(Merge, MapRangesAndLookups) {
  vantor::Section_merge_map map(nullptr);
  // The arguments are input offset, length and output offset. 10..15 goes to 100, and the next
  // range starts at 15 and goes to 105, so both become 10..20 to 100.
  map.add_mapping(10, 5, 100);
  map.add_mapping(15, 5, 105);  // continues: one entry
  // An output of -1 marks input that was dropped. Looking it up still succeeds, unlike an offset
  // that no range covers.
  map.add_mapping(20, 4, -1);
  map.add_mapping(24, 4, -1);   // dropped pieces coalesce too
  // It starts below the ranges already held, so the map loses its order. The entries are now
  // 10..20, 20..28 and 0..6.
  map.add_mapping(0, 6, 200);   // before the others
  EXPECT_EQ(map.entries().size(), 3u);
  EXPECT_FALSE(map.sorted());
  struct Row {
    int64_t offset;
    bool found;
    int64_t output;
  };
  // The rows take both ends of the ranges: 5 is the last byte of 0..6, 6 falls in the gap before
  // 10, 19 gives 100 + 9 = 109, and 28 is one past the last range.
  const Row rows[] = {{0, true, 200}, {5, true, 205}, {6, false, 0},  {10, true, 100},
                      {19, true, 109}, {20, true, -1}, {27, true, -1}, {28, false, 0},
                      {-1, false, 0}};
  const size_t n = std::size(rows);
  // The first pass runs on the unsorted map, the second after the sort at the foot of the loop.
  for (int pass = 0; pass < 2; ++pass) {
    // The hinted lookup carries its starting point from row to row, the
    // rows taken forwards and then backwards.
    uint32_t hint = 0;
    for (size_t k = 0; k < 2 * n; ++k) {
      // With 9 rows, k from 0 to 8 takes them in order and k from 9 to 17 takes row 8 back down to
      // row 0, so the hint is tried both behind and ahead of the wanted entry.
      const Row& row = rows[k < n ? k : 2 * n - 1 - k];
      // The trace number tells the case: 11019 is offset 19, sorted map, backwards.
      SCOPED_TRACE(row.offset + 1000 * pass + 10000 * (k >= n));
      // No row expects -7, so a lookup that reports success without storing a result is noticed.
      int64_t out = -7, hinted = -7;
      EXPECT_EQ(map.lookup(row.offset, &out), row.found);
      EXPECT_EQ(map.lookup(row.offset, &hinted, &hint), row.found);
      // The hint must stay a valid index after a miss as well, because the next lookup starts from
      // it.
      EXPECT_LT(hint, map.entries().size());
      if (row.found) {
        EXPECT_EQ(out, row.output);
        EXPECT_EQ(hinted, row.output);
      }
    }
    map.sort();
    EXPECT_TRUE(map.sorted());
  }
  vantor::Merge_map_table table;
  // Input 0..4 of section 3 goes to output 8, so offset 2 is found at 10.
  table.record_mapping(nullptr, 3, 0, 4, 8);
  int64_t out;
  EXPECT_TRUE(table.get_output_offset(3, 2, &out));
  EXPECT_EQ(out, 10);
  // Asking to make a map that exists must return the same one, or its ranges would be lost. Merely
  // looking up section 4 must not create one.
  EXPECT_EQ(table.input_merge_map(3), table.get_or_make_input_merge_map(nullptr, 3));
  EXPECT_EQ(table.input_merge_map(4), nullptr);
  EXPECT_FALSE(table.get_output_offset(4, 0, &out));
}

// The program's path is also what its messages start with, so the expected diagnostics below are
// built from it.
const std::string dump = VANTOR_PASSES_DUMP;

// Runs the dump program inside the temporary directory, so objects are named, and reported,
// without a path. VANTOR_DUMP selects what is printed, and the C locale keeps system messages in
// English. /dev/null is not a directory, so no output file can be created at the given path.
harness::Run_result run_dump(const harness::Temp_dir& t, const std::vector<std::string>& args,
                             const std::string& parts) {
  std::vector<std::string> argv = {dump, "-o", "/dev/null/out"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = parts;
  opts.env["LC_ALL"] = "C";
  opts.cwd = t.path();
  return harness::run(argv, opts);
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would count
  // separately.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Every input string and constant is looked up and compared with the merged
// bytes by the dump ("mismatch" lines otherwise).
TEST(Merge, StringsAndConstantsFromTheCompiler) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  harness::compile(t, "s1.c",
                   "const char* pick(int i) { return i == 0 ? \"hello\" : i == 1 ? \"world\" "
                   ": \"only one\"; }\n",
                   harness::Target::arm);
  // The assembly adds sections the compiler would not produce: repeated constants with extra
  // alignment, 2-byte strings, a tail without terminator, 10 bytes of 4-byte constants, constants
  // aligned to 64 KiB, and strings off their 4-byte alignment.
  harness::compile(
      t, "s2.c",
      "const char* other(int i) { return i ? \"world\" : \"hello\"; }\n"
      "__asm__(\".section .rodata.cst4,\\\"aM\\\",%progbits,4\\n.p2align 3\\n"
      ".long 1\\n.long 2\\n.long 1\\n.long 3\\n\"\n"
      "        \".section .rodata.str2.2,\\\"aMS\\\",%progbits,2\\n.short 0x61,0x62,0,0x61,0x62,0\\n\"\n"
      "        \".section .rodata.tail,\\\"aMS\\\",%progbits,1\\n.ascii \\\"abc\\\\0xyz\\\"\\n\"\n"
      "        \".section .rodata.odd,\\\"aM\\\",%progbits,4\\n.byte 1,2,3,4,5,6,7,8,9,10\\n\"\n"
      "        \".section .rodata.cst4.far,\\\"aM\\\",%progbits,4\\n.p2align 16\\n.long 1\\n.long 2\\n\"\n"
      "        \".section .rodata.mis,\\\"aMS\\\",%progbits,1\\n.p2align 2\\n"
      ".ascii \\\"ab\\\\0xy\\\\0zzzz\\\\0\\\"\\n\");\n",
      harness::Target::arm);
  // Three bytes cannot be divided into 2-byte characters, which is an error rather than a quiet
  // refusal.
  harness::compile(t, "s3.c",
                   "__asm__(\".section .rodata.w,\\\"aMS\\\",%progbits,2\\n.byte 0x61,0,0\\n\");\n",
                   harness::Target::arm);
  // The 29 bytes of 1-byte strings expected below are "hello" 6, "world" 6, "only one" 9, and from
  // .rodata.tail "abc" 4 and "xyz" 4, terminators counted. The strings of .rodata.mis are not
  // among them.
  harness::Run_result r = run_dump(t, {"s1.o", "s2.o", "s3.o"}, "merge");
  const std::string& out = r.out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  // "hello", "world" once each across both objects.
  EXPECT_NE(out.find("merged .rodata strings entsize=1 align=1 size=29\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("map s1.o .rodata.str1.1+0 -> 0\nmap s1.o .rodata.str1.1+6 -> 6\n"),
            std::string::npos);
  EXPECT_NE(out.find("map s2.o .rodata.str1.1+0 -> 6\nmap s2.o .rodata.str1.1+6 -> 0\n"),
            std::string::npos);
  EXPECT_NE(out.find("past-end s1.o .rodata.str1.1 none\n"), std::string::npos);
  // Constants of size 4 aligned to 8: 8 bytes each, duplicates dropped.
  EXPECT_NE(out.find("merged .rodata constants entsize=4 align=8 size=24\n"), std::string::npos);
  // The input holds 1, 2, 1, 3. The values 1, 2 and 3 take the slots 0, 8 and 16, and the second
  // 1, at input offset 8, goes back to slot 0.
  EXPECT_NE(out.find("map s2.o .rodata.cst4+4 -> 8\nmap s2.o .rodata.cst4+8 -> 0\n"
                     "map s2.o .rodata.cst4+12 -> 16\n"),
            std::string::npos);
  EXPECT_NE(out.find("refused s2.o .rodata.odd\n"), std::string::npos);
  // Constants padded to 64 KiB each would take far more room merged than not.
  EXPECT_NE(out.find("refused s2.o .rodata.cst4.far\n"), std::string::npos);
  EXPECT_NE(out.find("merged .rodata strings entsize=2 align=1 size=6\n"), std::string::npos);
  // The second "ab" begins 6 bytes in, after two characters and a terminator of 2 bytes each, and
  // shares the first copy.
  EXPECT_NE(out.find("map s2.o .rodata.str2.2+6 -> 0\n"), std::string::npos);
  // The unterminated tail maps as if terminated.
  EXPECT_NE(out.find("map s2.o .rodata.tail+4 -> 25\n"), std::string::npos);
  // The section has 7 bytes, but the implied terminator makes its last piece run from 4 to 8, so
  // the offset just past the input is still covered.
  EXPECT_NE(out.find("past-end s2.o .rodata.tail found\n"), std::string::npos);
  EXPECT_NE(out.find("refused s3.o .rodata.w\n"), std::string::npos);
  const std::string prefix = dump + ": ";
  EXPECT_EQ(count(r.err, prefix + "warning: s2.o: last entry in mergeable string section "
                              "'.rodata.tail' not null terminated\n"),
            1u)
      << r.err;
  EXPECT_EQ(count(r.err, prefix + "warning: s2.o: section .rodata.mis contains incorrectly "
                              "aligned strings; the alignment of those strings won't be "
                              "preserved\n"),
            1u);
  // In .rodata.mis "xy" starts at 3 and "zzzz" at 6, both off the 4-byte alignment, yet the
  // section is reported once, and no other section is.
  EXPECT_EQ(count(r.err, "incorrectly aligned"), 1u);
  EXPECT_NE(r.err.find(prefix + "error: s3.o: mergeable string section length not multiple of "
                                "character size\n"),
            std::string::npos);
}

// A section symbol's value is looked up per addend: -4 reaches before the
// symbol's own piece, not into the piece at input offset -4.  And the
// tracker follows the compiler's relocation sections.
TEST(Reloc, MergedValuesAndTracking) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  harness::compile(t, "a.c",
                   "const char* pick(int i) { return i == 0 ? \"hello\" : i == 1 ? \"world\" "
                   ": \"only one\"; }\n",
                   harness::Target::arm);
  std::string b = harness::compile(t, "b.c", "const char* other(int i) { return i ? \"world\" "
                                              ": \"hello\"; }\n",
                                   harness::Target::arm);
  harness::Mini_elf elf = harness::Mini_elf::load(b);
  size_t rel_text = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".rel.text") rel_text = i;
  // Index 0 is the null section of an ELF file, so it can stand for not found.
  ASSERT_NE(rel_text, 0u);
  std::vector<harness::Elf_reloc> relocs = elf.relocs(rel_text);
  ASSERT_FALSE(relocs.empty());

  harness::Run_result r = run_dump(t, {"a.o", "b.o"}, "merge,relocs");
  // b.o's "world" (offset 0) went to 6, its "hello" (offset 6) to 0.
  EXPECT_NE(r.out.find("value b.o .rodata.str1.1 0x1000 0x1002 cached 0x1000 0x1002\n"),
            std::string::npos)
      << r.out;
  // The expected count, offset and symbol come from the harness's own reading of the object, so
  // the test does not depend on the code the compiler chose. The text stops after the addend,
  // leaving the rest of that output line open.
  char want[200];
  snprintf(want, sizeof want, "relocs b.o .rel.text ok count=%zu first=%llu sym=%u addend=0",
           relocs.size(), (unsigned long long)relocs[0].rel.r_offset,
           relocs[0].rel.r_sym);
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("relocs b.o .rel.ARM.exidx ok count=1 first=0 sym=2 addend=0 below8=1 "
                       "again=0\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("relocs b.o empty ok\n"), std::string::npos);

  // 20 bytes of REL entries: not a whole number of 8-byte entries.
  std::string image = elf.image();
  uint64_t shdr = elf.header().e_shoff + rel_text * elf::Sizes<32>::shdr;
  // Offset 20 in a 32-bit section header is sh_size; 20 bytes would be two and a half entries. The
  // tracker must then report the section as bad and offer no relocations.
  elf::Little::w32(&image[shdr + 20], 20);
  t.write("bad.o", image);
  r = run_dump(t, {"bad.o"}, "relocs");
  EXPECT_NE(r.out.find("relocs bad.o .rel.text bad count=0"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(dump + ": error: bad.o: reloc section size 20 is not a multiple of reloc "
                              "size 8\n"),
            std::string::npos)
      << r.err;
}

// .debug_str is merged as 1-byte strings even when its header says nothing
// of merging.
TEST(Merge, DebugStringsWhateverTheirHeader) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string obj = harness::compile(t, "g.c", "int twice(int x) { return 2 * x; }\n",
                                     harness::Target::arm, {"-g", "-gdwarf-4"});
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  size_t index = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".debug_str") index = i;
  ASSERT_NE(index, 0u);
  std::string image = elf.image();
  uint64_t shdr = elf.header().e_shoff + index * elf::Sizes<32>::shdr;
  elf::Little::w32(&image[shdr + 8], 0);   // sh_flags
  elf::Little::w32(&image[shdr + 36], 0);  // sh_entsize
  t.write("plain.o", image);
  // With flags and entry size zeroed, the section name is what is left to show that it holds
  // strings. The merged size is left open because it depends on the compiler's own strings.
  harness::Run_result r = run_dump(t, {"plain.o"}, "merge");
  EXPECT_NE(r.out.find("merged .debug_str strings entsize=1 align=1 size="), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("mismatch"), std::string::npos);
}

// ---------------------------------------------------------------- frames

const char* const throwing_a =
    "struct X { ~X(); };\nint f(int);\nint g(int a) { X x; return f(a) + 1; }\n";
// In both sources an object with a destructor is alive across a call that may throw, so the
// compiler has to emit cleanup code and a CIE that names a personality routine.
const char* const throwing_b =
    "struct Y { ~Y(); };\nint h(int);\nint k(int a) { Y y; return h(a) * 2; }\n";

// The offset of the first FDE of an object's .eh_frame in the file.
uint64_t first_fde(const harness::Mini_elf& elf) {
  const harness::Elf_section* s = elf.section(".eh_frame");
  EXPECT_NE(s, nullptr);
  // The section starts with its CIE: a 4-byte length, then that many bytes. For a length of 24 the
  // first FDE is 28 bytes in. This holds for a 32-bit length field.
  return s->hdr.sh_offset + 4 + elf::Little::r32(s->data.data());
}

// The 28-byte header expected below is 4 encoding bytes, a 4-byte pointer, a 4-byte count and two
// 8-byte pairs. The pointer sits at 0x1004, and 0xffc more gives .eh_frame at 0x2000. The FDE at
// 28 is then 0x101c from the header, and its start field, 8 bytes further, is at 0x1024.
TEST(EhFrame, MergedSectionsAndTheHeaderTable) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.cc", throwing_a, harness::Target::arm,
                                   {"-fdwarf-exceptions"});
  std::string b = harness::compile(t, "b.cc", throwing_b, harness::Target::arm,
                                   {"-fdwarf-exceptions"});
  // A record takes 4 bytes more than its length: the shared CIE fills 0..28 and the FDEs 28..60
  // and 60..92, hence size 92.
  harness::Run_result r = run_dump(t, {"a.o", "b.o"}, "ehframe");
  // One CIE for both (same personality), their FDEs behind it in reading
  // order; b.o's CIE maps to nothing.
  EXPECT_NE(r.out.find("eh_frame a.o merged\neh_frame b.o merged\neh_frame size=92 fdes=2\n"
                       "  cie 0 len=24\n  fde 28 len=28 cie=0\n  fde 60 len=28 cie=0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  map a.o +0 -> 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("  map b.o +0 -> -1\n"), std::string::npos);
  // Both function starts are pc-relative zero addends: the field's own
  // address, relative to the header at 0x1000; sorted.
  EXPECT_NE(r.out.find("eh_frame_hdr size=28 enc=01 1b 03 3b ptr=0xffc (0x1024,0x101c) "
                       "(0x1044,0x103c)\n"),
            std::string::npos);

  harness::Mini_elf ea = harness::Mini_elf::load(a), eb = harness::Mini_elf::load(b);
  struct Row {
    const char* name;
    std::function<void(std::string&)> forge;  // applied to b.o
    const char* asm_object;                   // a third object's .eh_frame, or null
    const char* want;
  };
  // In an FDE the CIE pointer is at +4 and the address range at +12. The pointer counts backwards
  // from its own position, so 0x100 leads to before the section. A length of 0xffffffff announces
  // the 64-bit format. Where b.o contributes no FDE, 28 + 32 = 60 bytes remain.
  const Row rows[] = {
      {"64-bit length",
       [&](std::string& img) { elf::Little::w32(&img[eb.section(".eh_frame")->hdr.sh_offset],
                                                0xffffffff); },
       nullptr,
       "eh_frame a.o merged\neh_frame b.o unrecognized\neh_frame size=60 fdes=1\n"},
      {"zero pc range dropped",
       [&](std::string& img) { elf::Little::w32(&img[first_fde(eb) + 12], 0); }, nullptr,
       "eh_frame b.o merged\neh_frame size=60 fdes=1\n"},
      {"FDE before its CIE",
       [&](std::string& img) { elf::Little::w32(&img[first_fde(eb) + 4], 0x100); }, nullptr,
       "eh_frame b.o unrecognized\n"},
      {"terminator alone", nullptr,
       "__asm__(\".section .eh_frame,\\\"a\\\",%progbits\\n.long 0\\n\");\n",
       "eh_frame c.o terminator\n"},
      {"bytes after a terminator", nullptr,
       "__asm__(\".section .eh_frame,\\\"a\\\",%progbits\\n.long 0\\n.long 0\\n\");\n",
       "eh_frame c.o unrecognized\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the unchanged image and overwrites b.o, so a forgery does not carry
    // over to the next row.
    std::string image = eb.image();
    // A null forge is an empty std::function, and calling that would throw.
    if (row.forge) row.forge(image);
    t.write("b.o", image);
    std::vector<std::string> args = {"a.o", "b.o"};
    if (row.asm_object != nullptr) {
      harness::compile(t, "c.c", row.asm_object, harness::Target::arm);
      args.push_back("c.o");
    }
    r = run_dump(t, args, "ehframe");
    EXPECT_NE(r.out.find(row.want), std::string::npos) << r.out;
    // The expected header follows from the row's text. The check works both ways: the 8-byte
    // header must appear when a section was unrecognized and must be absent otherwise.
    bool unrecognized = std::string(row.want).find("unrecognized") != std::string::npos;
    // One section left unmerged: the header has no table.
    EXPECT_EQ(r.out.find("eh_frame_hdr size=8 enc=01 1b ff ff") != std::string::npos,
              unrecognized)
        << r.out;
  }
  (void)ea;
}

// ---------------------------------------------------------------- reading

TEST(Reloc, ReadingRelocationSections) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string obj = harness::compile(t, "d.c", "int v; int get(void) { return v; }\n",
                                     harness::Target::arm, {"-g", "-gdwarf-4"});
  harness::Run_result r = run_dump(t, {"d.o"}, "readrelocs");
  // Type 9 is SHT_REL, the form without stored addends. The count is left open because it depends
  // on the generated code.
  EXPECT_NE(r.out.find("readrelocs d.o .rel.text -> .text type=9 count="), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("readrelocs d.o locals=yes\n"), std::string::npos);
  // Debug relocations only where they are written out again.
  EXPECT_EQ(r.out.find(".rel.debug_info"), std::string::npos);
  r = run_dump(t, {"--emit-relocs", "d.o"}, "readrelocs");
  EXPECT_NE(r.out.find("readrelocs d.o .rel.debug_info -> .debug_info type=9 count="),
            std::string::npos)
      << r.out;

  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  size_t rel = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".rel.text") rel = i;
  ASSERT_NE(rel, 0u);
  uint64_t shdr = elf.header().e_shoff + rel * elf::Sizes<32>::shdr;
  struct Row {
    unsigned field;  // byte offset in the section header
    uint32_t value;
    std::string message;
  };
  const std::string index = std::to_string(rel);
  // The offsets are those of a 32-bit section header: 28 is sh_info, the section being relocated;
  // 24 is sh_link, the symbol table; 36 is sh_entsize; 20 is sh_size, where 12 bytes are one and a
  // half entries.
  const Row rows[] = {
      {28, 999, "relocation section " + index + " has bad info 999"},
      {24, 1, "relocation section " + index + " uses unexpected symbol table 1"},
      {36, 12, "unexpected entsize for reloc section " + index + ": 12 != 8"},
      {20, 12, "reloc section " + index + " size 12 uneven"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    std::string image = elf.image();
    elf::Little::w32(&image[shdr + row.field], row.value);
    t.write("bad.o", image);
    r = run_dump(t, {"bad.o"}, "readrelocs");
    EXPECT_NE(r.err.find(dump + ": error: bad.o: " + row.message + "\n"), std::string::npos)
        << r.err;
    // After the error the section must not be listed as read, and the bad header must not lead on
    // to an internal error.
    EXPECT_EQ(r.out.find(".rel.text ->"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

}  // namespace
