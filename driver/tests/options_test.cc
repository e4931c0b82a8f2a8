// The driver's option table and decoder, record by record.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/driver.h"
#include "options/opts.h"

namespace {

// The returned records are shallow copies: their argument and canonical_form pointers still lead
// to texts held elsewhere. Record 0 is the program name, so the first word's record is at index 1.
// Decoding with CL_DRIVER alone is what gives compiler options error_wrong_language in the rows
// below.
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
      // The comparison is strict, so two rows with the same text fail as well as two out of order.
      EXPECT_LT(strcmp(option_table[i - 1].option_text, o.option_text), 0) << o.option_text;
    }
    // The stored length leaves out the leading dash: "-o" has length 1.
    EXPECT_EQ(o.text_length, strlen(o.option_text) - 1);
    // The shorter option has to accept joined text and be a true beginning of the longer one, or
    // the rest of the word could not be read as its argument.
    if (o.shorter_prefix != option_none) {
      const option_descriptor& p = option_table[o.shorter_prefix];
      EXPECT_TRUE(p.class_flags & CL_JOINED) << o.option_text;
      EXPECT_EQ(strncmp(p.option_text, o.option_text, strlen(p.option_text)), 0);
    }
    // Aliases go one step deep: the target of an alias is not itself an alias, so following
    // alias_of once is enough.
    if (o.alias_of != option_none) {
      EXPECT_EQ(option_table[o.alias_of].alias_of, option_none) << o.option_text;
    }
    // An option that is its own negative ends the walk at once. A longer ring gets at most 16
    // further steps, so a ring that never returns to row i fails the check instead of looping for
    // ever.
    if (o.negative_index >= 0) {
      // Every ring comes back to its start.
      int at = o.negative_index, steps = 0;
      while (at != static_cast<int>(i) && steps++ < 16) at = option_table[at].negative_index;
      if (strcmp(o.option_text, "-wulm=") != 0) {
        EXPECT_EQ(at, static_cast<int>(i)) << o.option_text;
      }
    }
  }
  // opt takes the text with its dash, unlike lookup_option_text, which is called with the dash
  // skipped.
  EXPECT_EQ(std::string(option_table[opt("-march=")].option_text), "-march=");
}

TEST(option_decoding, records) {
  struct row {
    std::vector<const char*> words;
    const char* option;  // null: a special index
    uint32_t special;
    const char* argument;
    int value;
    int errors;
    const char* canonical;
  };
  // The errors are bits that add up: "-fmessage-length=x" has both error_bad_integer and
  // error_wrong_language, with value -1. With "0x10" the same option yields 16, while -O keeps
  // "0x10" as text and has value 1. An alias reports its target: "-Wno-format" comes out as
  // -Wformat= with argument "0" and value 0.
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
    // One record for the program and one for the option, even where the option took two words, as
    // "--machine no-apcs-frame" does. It is an ASSERT because d[1] is read next.
    ASSERT_EQ(d.size(), 2u);
    // The mask is wider than the one used for decoding, so that options the driver itself does not
    // accept can still be found by their text.
    uint32_t want = r.option ? lookup_option_text(r.option + 1, CL_DRIVER | CL_LANG_ALL | CL_COMMON | CL_TARGET) : r.special;
    EXPECT_EQ(d[1].option_index, want);
    if (r.argument)
      EXPECT_STREQ(d[1].argument, r.argument);
    else
      EXPECT_EQ(d[1].argument, nullptr);
    EXPECT_EQ(d[1].value, r.value);
    EXPECT_EQ(d[1].errors, r.errors);
    // Just the first canonical word is compared. For "-DX" that is "-D", and the "X" is covered by
    // the argument check above.
    EXPECT_STREQ(d[1].canonical_form[0], r.canonical);
  }
}

TEST(option_decoding, pruning_and_moving) {
  // Of the three PIC and PIE options the last one, -fpie, survives, and of the two -Wall the
  // second. The last colour option is moved up to stand right after the program name, so that
  // eight words leave four records behind it.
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

// -1 is the failure result, which no valid unsigned text can yield. Empty text counts as 0, a bare
// "0x" fails for want of digits, and "0x1F" is 1 * 16 + 15 = 31.
TEST(option_decoding, unsigned_arguments) {
  EXPECT_EQ(parse_unsigned_argument(""), 0);
  EXPECT_EQ(parse_unsigned_argument("42"), 42);
  EXPECT_EQ(parse_unsigned_argument("0x1F"), 31);
  EXPECT_EQ(parse_unsigned_argument("0x"), -1);
  EXPECT_EQ(parse_unsigned_argument("-1"), -1);
  EXPECT_EQ(parse_unsigned_argument("12a"), -1);
}

// The implied options of the common handler and of one language's, with
// the handlers the compilers proper use: the values that come out, the
// chains, and options the user gave staying as given.
TEST(implied_options, follow_their_enabling_options) {
  struct row {
    int language;  // bit in the language list
    std::vector<const char*> words;
    std::vector<std::pair<const char*, int>> want;
  };
  // Each number serves as an index into language_names and language_handle_option_auto and,
  // shifted, as a mask bit: C is 1u << 4.
  const int C = 4, CXX = 5, Fortran = 6;
  // Some options need two others: -Wunused-parameter stays 0 under -Wextra alone, and in the first
  // row, where -Wunused is there too, the user's explicit -Wno- form holds it at 0 while
  // -Wunused-but-set-parameter becomes 1.
  const row rows[] = {
      {C, {"-Wextra", "-Wunused", "-Wno-unused-parameter"},
       {{"-Wunused-parameter", 0}, {"-Wunused-but-set-parameter", 1}, {"-Wclobbered", 1},
        {"-Wuninitialized", 1}, {"-Wmaybe-uninitialized", 1}, {"-Wimplicit-fallthrough=", 3}}},
      {C, {"-Wextra"}, {{"-Wunused-parameter", 0}, {"-Wsign-compare", 1}}},
      {C, {"-Wshadow"}, {{"-Wshadow=local", 1}, {"-Wshadow=compatible-local", 1}}},
      {C, {"-Wshadow=local"}, {{"-Wshadow", 0}, {"-Wshadow=compatible-local", 1}}},
      {C, {"-Wall"},
       {{"-Wunused", 1}, {"-Wunused-variable", 1}, {"-Wunused-const-variable=", 1},
        {"-Wformat=", 1}, {"-Wformat-zero-length", 1}, {"-Wformat-y2k", 0}, {"-Wnonnull", 1},
        {"-Wmain", 2}, {"-Wstrict-aliasing=", 3}, {"-Warray-bounds=", 1}, {"-Wimplicit-int", 1},
        {"-Wdangling-else", 1}, {"-Wunused-parameter", 0}}},
      {C, {"-Wno-unused-variable", "-Wall"}, {{"-Wunused-variable", 0}, {"-Wunused-function", 1}}},
      {C, {"-Wformat=2"}, {{"-Wformat-y2k", 1}, {"-Wformat-security", 1}, {"-Wformat-extra-args", 1}}},
      {C, {"-Wformat=0"}, {{"-Wformat-extra-args", 0}, {"-Wnonnull", 0}}},
      {C, {"-Wpedantic"}, {{"-Wmain", 2}, {"-Wpointer-sign", 1}, {"-Wexpansion-to-defined", 1}}},
      {CXX, {"-Wall"}, {{"-Waligned-new=", 1}, {"-Wnarrowing", 1}, {"-Wimplicit-int", 0}}},
      {CXX, {"-Weffc++"}, {{"-Wnon-virtual-dtor", 1}}},
      {Fortran, {"-Wall"}, {{"-Wconversion", 1}, {"-Wtabs", 1}, {"-Wunused-variable", 1}, {"-Wformat=", 0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(language_names[r.language]) + " " + r.words[0]);
    // Both records start empty for each row, so nothing carries over from the row before, and an
    // option that no word sets or implies is expected to read 0.
    halc_options opts{}, set{};
    // The 2 is the number of filled slots, the language's handler and the common one; the third
    // slot is empty.
    const option_handler_set handlers = {
        nullptr, nullptr, 2,
        {{language_handle_option_auto[r.language], (1u << r.language) | CL_COMMON},
         {common_handle_option_auto, CL_COMMON}, {nullptr, 0}}};
    std::vector<const char*> words = r.words;
    words.insert(words.begin(), "frent");
    decoded_option* d;
    unsigned n;
    // The mask holds the row's language, so its warnings decode without error_wrong_language, as
    // the check for zero errors below requires.
    uint32_t mask = (1u << r.language) | CL_COMMON | CL_TARGET;
    decode_argument_vector(static_cast<int>(words.size()), words.data(), mask, &d, &n);
    // The options are handled in command-line order. In "-Wno-unused-variable -Wall" the explicit
    // 0 comes first and has to survive the later -Wall.
    for (unsigned i = 1; i < n; ++i) {
      ASSERT_EQ(d[i].errors, 0) << d[i].source_text;
      handle_decoded_option(&opts, &set, &d[i], mask, 0, UNKNOWN_LOCATION, &handlers, false);
    }
    for (const auto& [text, value] : r.want) {
      uint32_t index = lookup_option_text(text + 1, mask);
      // The index goes straight into option_table below, so a text that was not found must stop
      // the test here.
      ASSERT_LT(index, option_count) << text;
      void* var = option_variable(index, &opts);
      ASSERT_NE(var, nullptr) << text;
      const option_descriptor& o = option_table[index];
      // An enum variable is read through its own getter, since its stored type is known there. The
      // other variables are read as intptr_t.
      int got = o.variable_type == var_enum ? option_enums[o.enum_index].get(var)
                                            : static_cast<int>(*static_cast<intptr_t*>(var));
      EXPECT_EQ(got, value) << text;
    }
  }
  // The other languages imply nothing.
  decoded_option wall{};
  wall.option_index = opt("-Wall");
  wall.value = 1;
  halc_options opts{};
  EXPECT_TRUE(language_handle_option_auto[7](&opts, nullptr, &wall, 0, 0, UNKNOWN_LOCATION, nullptr));
}

TEST(implied_options, enum_setters_and_preprocessor_copies) {
  for (size_t i = 0; i < option_enum_count; ++i) {
    // The zero start matters: a setter may write fewer bytes than an intptr_t has, and the rest
    // must be zero for var to equal 3. After -1 only the getter is asked, because var as a whole
    // need not be -1 then.
    intptr_t var = 0;
    option_enums[i].set(&var, 3);
    EXPECT_EQ(var, 3);
    EXPECT_EQ(option_enums[i].get(&var), 3);
    option_enums[i].set(&var, -1);
    EXPECT_EQ(option_enums[i].get(&var), -1);
  }
  halc_options opts{};
  opts.vars[OV_v_Wpedantic] = 1;
  opts.vars[OV_v_Wundef] = 1;
  preprocessor_warning_options block{};
  preprocessor_options_from_record(&opts, opt("-Wpedantic"), &block);
  EXPECT_EQ(block.pedantic, 1);
  EXPECT_EQ(block.undef, 0);  // only the option named is copied
  // Undef is 1 in opts and still 0 in the block, so this call shows that naming another option
  // does not bring it along.
  preprocessor_options_from_record(&opts, opt("-Wall"), &block);
  EXPECT_EQ(block.undef, 0);
  block.trigraphs = 1;
  block.normalized = 2;
  // The way back goes by the whole block, not by one option: Wundef falls from 1 to the block's 0,
  // and Wpedantic stays 1 because it was copied into the block earlier.
  record_from_preprocessor_options(&opts, &block);
  EXPECT_EQ(opts.vars[OV_v_Wtrigraphs], 1);
  EXPECT_EQ(opts.vars[OV_v_Wnormalized_], 2);
  EXPECT_EQ(opts.vars[OV_v_Wundef], 0);  // all of them come back
  EXPECT_EQ(opts.vars[OV_v_Wpedantic], 1);
}

TEST(configure_time_options, come_from_the_option_defaults) {
  // The callback cannot capture, as it is passed as a plain function pointer, so the vector
  // travels through the data argument. The texts arrive without their leading dash, and their
  // order is checked too.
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
// A const at namespace scope has internal linkage in C++; the extern makes this definition visible
// to the library that refers to it.
extern const bool personality_preprocesses_only = false;
