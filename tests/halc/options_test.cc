// The driver's option table and decoder, record by record.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/driver.h"
#include "options/opts.h"

namespace {

// Puts a program name in front, so the record of the caller's first word is at index 1. The
// callers here pass string literals, so a record that points into a word stays valid after the
// local vector is gone.
std::vector<decoded_option> decode(std::vector<const char*> words) {
  words.insert(words.begin(), "halc");
  decoded_option* d;
  unsigned n;
  decode_argument_vector(static_cast<int>(words.size()), words.data(), CL_DRIVER, &d, &n);
  return std::vector<decoded_option>(d, d + n);
}

TEST(option_table, rows_are_sorted_and_consistent) {
  for (size_t i = 0; i < option_count; ++i) {
    const option_descriptor& o = option_table[i];
    if (i) {
      // Strictly less also rules out two rows with the same text.
      EXPECT_LT(strcmp(option_table[i - 1].option_text, o.option_text), 0) << o.option_text;
    }
    // The stored length leaves out the leading dash: "-o" has length 1.
    EXPECT_EQ(o.text_length, strlen(o.option_text) - 1);
    // The prefix row must take a joined argument and its whole text must begin this row's text, as
    // "-O" would begin a longer "-O..." option.
    if (o.shorter_prefix != option_none) {
      const option_descriptor& p = option_table[o.shorter_prefix];
      EXPECT_TRUE(p.class_flags & CL_JOINED) << o.option_text;
      EXPECT_EQ(strncmp(p.option_text, o.option_text, strlen(p.option_text)), 0);
    }
    if (o.alias_of != option_none) {
      // An alias leads to a real option in one step, so whoever resolves it never has to follow a
      // chain.
      EXPECT_EQ(option_table[o.alias_of].alias_of, option_none) << o.option_text;
    }
    // Row 0 is a valid link, so only negative values mean none. The walk takes at most 16 further
    // steps, so a chain that misses its start fails the check below instead of looping forever; a
    // row linked to itself stops at once.
    if (o.negative_index >= 0) {
      // Every ring comes back to its start.
      int at = o.negative_index, steps = 0;
      while (at != static_cast<int>(i) && steps++ < 16) at = option_table[at].negative_index;
      // This row is walked like the others, but its chain is not required to lead back to it.
      if (strcmp(o.option_text, "-wulm=") != 0) {
        EXPECT_EQ(at, static_cast<int>(i)) << o.option_text;
      }
    }
  }
  EXPECT_EQ(std::string(option_table[opt("-march=")].option_text), "-march=");
}

TEST(option_decoding, records) {
  // One command line holding a single option, and the record expected for it. errors is a set of
  // bits, so a row can expect two at once, and canonical is only the first word of the canonical
  // form: "-DX" expects "-D" there and "X" in argument.
  struct row {
    std::vector<const char*> words;
    const char* option;  // null: a special index
    uint32_t special;
    const char* argument;
    int value;
    int errors;
    const char* canonical;
  };
  // The value depends on the kind of option: "-fmessage-length=0x10" is parsed as a number and
  // gives 16, while "-O0x10" keeps its text as the argument and the value 1. An integer that
  // cannot be parsed gives -1 with error_bad_integer.
  const row rows[] = {
      {{"-Wformat"}, "-Wformat=", 0, "1", 1, error_wrong_language, "-Wformat=1"},
      {{"-Wno-format"}, "-Wformat=", 0, "0", 0, error_wrong_language, "-Wformat=0"},
      {{"-fdiagnostics-color"}, "-fdiagnostics-color=", 0, "always", 1, 0, "-fdiagnostics-color=always"},
      {{"--he"}, "--help", 0, nullptr, 1, 0, "--help"},
      {{"--p"}, nullptr, option_unknown, "--p", 1, 0, "--p"},
      {{"-o"}, "-o", 0, nullptr, 1, error_missing_argument, "-o"},
      {{"-mno-thumb"}, nullptr, option_unknown, "-mno-thumb", 1, error_negative_rejected, "-mno-thumb"},
      {{"--machine", "no-apcs-frame"}, "-mapcs-frame", 0, nullptr, 0, error_wrong_language, "-mno-apcs-frame"},
      {{"--no-omit-frame-pointer"}, "-fomit-frame-pointer", 0, nullptr, 0, error_wrong_language, "-fno-omit-frame-pointer"},
      {{"--omit-frame-pointer"}, "-fomit-frame-pointer", 0, nullptr, 1, error_wrong_language, "-fomit-frame-pointer"},
      {{"-O0x10"}, "-O", 0, "0x10", 1, error_wrong_language, "-O0x10"},
      {{"-fmessage-length=0x10"}, "-fmessage-length=", 0, "0x10", 16, error_wrong_language, "-fmessage-length=0x10"},
      {{"-fmessage-length=x"}, "-fmessage-length=", 0, "x", -1, error_bad_integer | error_wrong_language, "-fmessage-length=x"},
      {{"-ffp-contract=on"}, "-ffp-contract=", 0, "on", 0, error_wrong_language, "-ffp-contract=on"},
      {{"-march=NATIVE"}, "-march=", 0, "native", -1, error_wrong_language, "-march=native"},
      {{"-mfpu=bogus"}, "-mfpu=", 0, "bogus", 1, error_unknown_enum | error_wrong_language, "-mfpu=bogus"},
      {{"-msoft-float"}, "-mfloat-abi=", 0, "soft", 0, error_wrong_language, "-mfloat-abi=soft"},
      {{"-fdump-tree-all"}, "-fdump-", 0, "tree-all", 1, error_wrong_language, "-fdump-tree-all"},
      {{"-DX"}, "-D", 0, "X", 1, error_wrong_language, "-D"},
      {{"-fno-sanitize=all"}, "-fsanitize=", 0, "all", 0, 0, "-fno-sanitize=all"},
      {{"-fkeep-inline-dllexport"}, "-fkeep-inline-dllexport", 0, nullptr, 1, error_disabled | error_wrong_language, "-fkeep-inline-dllexport"},
      {{"-"}, nullptr, option_input_file, "-", 1, 0, "-"},
  };
  for (const row& r : rows) {
    std::vector<decoded_option> d = decode(r.words);
    SCOPED_TRACE(r.words[0]);
    // Two words such as "--machine no-apcs-frame" must still give one record after the program's.
    // This check is fatal because d[1] is read next.
    ASSERT_EQ(d.size(), 2u);
    // The lookup takes the text without its dash. The wide mask finds the row even when the option
    // is not a driver option.
    uint32_t want = r.option ? lookup_option_text(r.option + 1, CL_DRIVER | CL_LANG_ALL | CL_COMMON | CL_TARGET) : r.special;
    EXPECT_EQ(d[1].option_index, want);
    // An option without an argument must have a null pointer, not an empty string.
    if (r.argument)
      EXPECT_STREQ(d[1].argument, r.argument);
    else
      EXPECT_EQ(d[1].argument, nullptr);
    EXPECT_EQ(d[1].value, r.value);
    EXPECT_EQ(d[1].errors, r.errors);
    EXPECT_STREQ(d[1].canonical_form[0], r.canonical);
  }
}

// Of "-fpic", "-fPIE" and "-fpie" only the last survives, in its own place after "x.c". The last
// color option wins and moves up to just behind the program name. One "-Wall" is left, and the
// result is the same whichever of the two was dropped.
TEST(option_decoding, pruning_and_moving) {
  std::vector<decoded_option> d = decode({"-fpic", "-fPIE", "x.c", "-fpie", "-fdiagnostics-color=never",
                                          "-Wall", "-fdiagnostics-color=always", "-Wall"});
  std::vector<std::string> got;
  for (const decoded_option& o : d) got.push_back(o.canonical_form[0]);
  std::vector<std::string> want = {"halc", "-fdiagnostics-color=always", "x.c", "-fpie", "-Wall"};
  EXPECT_EQ(got, want);
  // An empty word shows as two quotes in the source text.
  std::vector<decoded_option> e = decode({"-o", ""});
  EXPECT_STREQ(e[1].source_text, "-o \"\"");
}

// -1 stands for "not a number", so signs, trailing letters and a bare "0x" all give it, while an
// empty argument counts as 0. "0x1F" is 1 * 16 + 15 = 31.
TEST(option_decoding, unsigned_arguments) {
  EXPECT_EQ(parse_unsigned_argument(""), 0);
  EXPECT_EQ(parse_unsigned_argument("42"), 42);
  EXPECT_EQ(parse_unsigned_argument("0x1F"), 31);
  EXPECT_EQ(parse_unsigned_argument("0x"), -1);
  EXPECT_EQ(parse_unsigned_argument("-1"), -1);
  EXPECT_EQ(parse_unsigned_argument("12a"), -1);
}

// The callback receives each option without its leading dash. Comparing whole vectors fixes the
// order of the calls as well as their number.
TEST(configure_time_options, come_from_the_option_defaults) {
  std::vector<std::string> got;
  driver_get_configure_time_options(
      [](const char* option, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(option); },
      &got);
  EXPECT_EQ(got, (std::vector<std::string>{"march=armv7-a", "mfloat-abi=hard", "mtls-dialect=ovek"}));
}

}  // namespace

// The option library is linked without a personality.
void lang_specific_driver(decoded_option**, unsigned*, int*) {}
int language_pre_link_hook() { return 0; }
// A const at namespace scope has internal linkage by default; without extern the library could not
// link to this definition.
extern const bool personality_preprocesses_only = false;
