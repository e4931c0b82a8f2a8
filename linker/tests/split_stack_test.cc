// Split-stack objects (the system's split-stack note, written with
// file-scope asm) calling code without the note: the ARM back end has no
// prologue rewrite, so the link says so once, and the code bytes stay as
// they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

// The section is empty, so its presence alone is the mark. Its type is written %progbits because
// '@' starts a comment in ARM assembly.
const char split_note[] = "__asm__(\".section .note.ZOV-split-stack,\\\"\\\",%progbits\");\n";

// Both sets of objects get these same flags, so where their code differs, the note is the cause.
const std::vector<std::string> flags = {"-fno-pic", "-fno-unwind-tables",
                                        "-fno-asynchronous-unwind-tables"};

// Results of harness::compile. They are plain members so that a test row can name an object by
// pointer to member and pick the same one from either set.
struct Inputs {
  std::string split_caller, split_caller2, plain_callee, split_callee, split_local, plain_caller,
      split_undef;
};

// Compiles seven sources whose file names are fixed, so two sets need two directories. Without
// notes the prefix is an empty string, and the sources for plain_callee and plain_caller are the
// same in both sets.
Inputs make_inputs(const harness::Temp_dir& dir, bool with_notes) {
  std::string note = with_notes ? split_note : "";
  Inputs in;
  in.split_caller = harness::compile(
      dir, "split_caller.c",
      note + "int plain(int);\nint one(int x) { return plain(x) + 1; }\n"
             "int two(int x) { return plain(x) * 2; }\n",
      harness::Target::arm, flags);
  in.split_caller2 = harness::compile(
      dir, "split_caller2.c", note + "int plain(int);\nint three(int x) { return plain(x) + 3; }\n",
      harness::Target::arm, flags);
  in.plain_callee = harness::compile(dir, "plain_callee.c",
                                     "__attribute__((noinline)) int plain(int x) { return x - 1; }\n",
                                     harness::Target::arm, flags);
  in.split_callee = harness::compile(
      dir, "split_callee.c", note + "__attribute__((noinline)) int splitfn(int x) { return x - 2; }\n",
      harness::Target::arm, flags);
  // The noinline attribute keeps a real call to local inside this object, next to the call that
  // leaves it for splitfn.
  in.split_local = harness::compile(
      dir, "split_local.c",
      note + "__attribute__((noinline)) static int local(int x) { return x * 5; }\n"
             "int splitfn(int);\nint four(int x) { return local(x) + splitfn(x); }\n",
      harness::Target::arm, flags);
  in.plain_caller = harness::compile(dir, "plain_caller.c",
                                     "int splitfn(int);\nint five(int x) { return splitfn(x) + 5; }\n",
                                     harness::Target::arm, flags);
  // The weak reference stays undefined in its link, so the call has no target whose note could be
  // looked at.
  in.split_undef = harness::compile(
      dir, "split_undef.c",
      note + "extern int gone(int) __attribute__((weak));\nint six(int x) { return gone ? gone(x) : x; }\n",
      harness::Target::arm, flags);
  return in;
}

TEST(SplitStack, CallsIntoNonSplitCode) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir, plain_dir;
  Inputs in = make_inputs(dir, true);
  Inputs plain = make_inputs(plain_dir, false);
  ASSERT_FALSE(in.split_caller.empty() || plain.split_caller.empty());
  const std::string message = "jex.vantor: error: linker does not include stack split support required by ";
  struct Row {
    const char* what;
    // Which objects to link, in command-line order. The link lambda applies the same list to the
    // noted and the plain set.
    std::vector<std::string Inputs::*> objects;
    bool reported;
  };
  const Row rows[] = {
      {"two split objects, three calling functions: one report",
       {&Inputs::split_caller, &Inputs::split_caller2, &Inputs::plain_callee}, true},
      {"split code calling split code", {&Inputs::split_local, &Inputs::split_callee}, false},
      {"non-split code calling split code", {&Inputs::plain_caller, &Inputs::split_callee}, false},
      {"a call to an undefined weak function", {&Inputs::split_undef}, false},
  };
  for (const Row& row : rows) {
    for (bool threads : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (threads ? " (threads)" : ""));
      auto link = [&](const Inputs& inputs, const std::string& out) {
        // With --noinhibit-exec the output file is written although an error is reported. The
        // reported row needs that, since its code bytes are loaded and compared below.
        std::vector<std::string> argv = {"jex.vantor", "-static", "--noinhibit-exec", "-e", "0", "-o", out};
        if (threads) argv.insert(argv.end(), {"--threads", "--thread-count", "3"});
        for (auto member : row.objects) argv.push_back(inputs.*member);
        return harness::run(argv);
      };
      harness::Run_result r = link(in, dir.file("out"));
      size_t first = r.err.find(message);
      if (row.reported) {
        // This has to stop the test on failure: npos + 1 wraps to 0, and the next search would
        // then start again at the front of the text.
        ASSERT_NE(first, std::string::npos) << r.err;
        // A second occurrence after the first would mean a report per object or per calling
        // function. The row has two split objects and three calling functions.
        EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
        // (With threads either split object may be relocated first.)
        EXPECT_TRUE(r.err.find(message + in.split_caller + "\n") != std::string::npos ||
                    r.err.find(message + in.split_caller2 + "\n") != std::string::npos)
            << r.err;
      } else {
        EXPECT_EQ(first, std::string::npos) << r.err;
      }
      // Without a rewrite the code is what the same sources give without
      // the notes.
      harness::Run_result p = link(plain, plain_dir.file("out"));
      // The same link of objects without notes must stay silent, also for the row that is reported
      // above.
      EXPECT_EQ(p.err.find(message), std::string::npos) << p.err;
      harness::Mini_elf a = harness::Mini_elf::load(dir.file("out"));
      harness::Mini_elf b = harness::Mini_elf::load(plain_dir.file("out"));
      ASSERT_EQ(a.error(), "");
      ASSERT_EQ(b.error(), "");
      ASSERT_NE(a.section(".text"), nullptr);
      ASSERT_NE(b.section(".text"), nullptr);
      // Equal bytes show that neither the notes nor the report changed an instruction or moved a
      // function within .text.
      EXPECT_EQ(a.section(".text")->data, b.section(".text")->data);
    }
  }
}

}  // namespace
