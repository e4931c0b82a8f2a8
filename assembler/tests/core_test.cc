// The assembler's own building blocks against the edge cases of their
// descriptions: the scrubber, the string hash tables, floating-point words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kesh.h"
#include "config/arm-backend.h"

namespace {

std::string scrub(const std::string& raw) {
  static bool begun = (scrub_begin(), true);
  (void)begun;
  scrub_text_source = raw.data();
  scrub_text_remaining = raw.size();
  std::string r;
  char buffer[7];  // small on purpose: scrubbing resumes across calls
  while (size_t n = scrub_chars(scrub_string_source, buffer, sizeof buffer)) r.append(buffer, n);
  return r;
}

TEST(KeshScrubber, CanonicalForm) {
  struct Case {
    const char* raw;
    const char* scrubbed;
  } cases[] = {
      {"    mov   r0 ,  r1  @ comment\n", " mov r0,r1\n"},
      {"label :\n", "label:\n"},
      {"# 40 \"other.s\" 2\n", "\t.linefile 40 \"other.s\"2\n"},
      {"#not a marker\n.byte 1\n", "\n.byte 1\n"},
      {"\tmov r0, #4\n", " mov r0,#4\n"},
      {" .symver f, f@VERS_1\n", " .symver f,f@VERS_1\n"},
      {" .byte 1 \\@\n", " .byte 1 \\@\n"},
      {" .byte 'A, '\\n, 'x'\n", " .byte 65,10,120\n"},
      {"a /* one\ntwo\nthree */ b\nc\n", "a b\n\n\nc\n"},
      {" .ascii \"a\\\nb\"\n.byte 1\n", " .ascii \"a\\nb\"\n\n.byte 1\n"},
      {" .byte 1 ; .byte 2\n", " .byte 1; .byte 2\n"},
      {"x: .word y - z // rest\n", "x:.word y-z\n"},
      {" add r0, r0, r1 /* inline */ , r2\n", " add r0,r0,r1,r2\n"},
      {"f0_0:\n.LBB0_2:\t@ loop\n@ %bb.1:\n1:  \n", "f0_0:\n.LBB0_2:\n\n1:\n"},
      {"a:b\nc: # x\nd :\n", "a:b\nc:\nd:\n"},
      // The operand lines follow a first line, which the machine reads
      // character by character (the rest are read a line at a time).
      // Operands: one blank between name characters ([ and ] are ones),
      // none beside punctuation, whatever the blanks.
      {"\n ldr r0, [ r1 , # -4 ]\n", "\n ldr r0,[ r1,#-4 ]\n"},
      {"\n\tadd r0 r1 , lsl  r2\t\n", "\n add r0 r1,lsl r2\n"},
      {"\n push\t{r4,\tr5 }  @ c\n", "\n push {r4,r5 }\n"},
      {"\n b  x  y\n.word a -  b\n", "\n b x y\n.word a-b\n"},
      {"\n ldm r0!, {r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12}\n@ end\n",
       "\n ldm r0!,{r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12}\n\n"},
      {"\n\tadd\tr0, r1 , r2 ,\tlsl  r3, [ r4 , # -4 ] , x y\t\n.word 1\n",
       "\n add r0,r1,r2,lsl r3,[ r4,#-4 ],x y\n.word 1\n"},
      {"\n mov r0, r1\n mov r2 , r3\n", "\n mov r0,r1\n mov r2,r3\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub(c.raw), c.scrubbed) << c.raw;
}

TEST(KeshHashTable, AddSetGetDelete) {
  string_hash_table* t = hash_table_create_sized(1);  // every key shares the one bucket
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(hash_add_new(t, "alpha", &a), nullptr);
  EXPECT_STREQ(hash_add_new(t, "alpha", &b), "exists");
  EXPECT_EQ(hash_get(t, "alpha"), &a);
  EXPECT_EQ(hash_set(t, "alpha", &b), nullptr);
  EXPECT_EQ(hash_get(t, "alpha"), &b);
  EXPECT_EQ(hash_add_new(t, "beta", &c), nullptr);
  EXPECT_EQ(hash_get(t, "alpha"), &b);
  EXPECT_EQ(hash_get(t, "beta"), &c);
  EXPECT_EQ(hash_get_len(t, "alphabet", 5), &b);
  EXPECT_EQ(hash_get_len(t, "alp", 3), nullptr) << "a stored key must end where the length ends";
  EXPECT_EQ(hash_swap_value(t, "gamma", &a), nullptr);
  EXPECT_EQ(hash_get(t, "gamma"), nullptr);
  EXPECT_EQ(hash_delete(t, "beta", false), &c);
  EXPECT_EQ(hash_get(t, "beta"), nullptr);
  hash_table_destroy(t);
}

// A default-sized table starts small and rehashes as it fills: every key is
// still found after each growth, and a key added again still "exists".
TEST(KeshHashTable, GrowingTableKeepsEveryEntry) {
  string_hash_table* t = hash_table_create();
  std::vector<std::string> keys;
  for (int i = 0; i < 70000; ++i) keys.push_back(".Ltmp" + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(hash_add_new(t, keys[i].c_str(), &keys[i]), nullptr) << keys[i];
    if (i == 1021 || i == 4100 || i == 16400) {
      for (size_t k = 0; k <= i; ++k) ASSERT_EQ(hash_get(t, keys[k].c_str()), &keys[k]) << keys[k];
    }
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    ASSERT_EQ(hash_get_len(t, keys[k].c_str(), keys[k].size()), &keys[k]) << keys[k];
    ASSERT_STREQ(hash_add_new(t, keys[k].c_str(), nullptr), "exists") << keys[k];
  }
  EXPECT_EQ(hash_get(t, ".Ltmp70000"), nullptr);
  EXPECT_EQ(hash_delete(t, ".Ltmp5", false), &keys[5]);
  EXPECT_EQ(hash_get(t, ".Ltmp5"), nullptr);
  EXPECT_EQ(hash_get(t, ".Ltmp6"), &keys[6]);
  hash_table_destroy(t);
}

// Deleting from the middle of a crowded table leaves every other key
// reachable (entries after a removed one are not cut off from their place),
// and a deleted key can be added again.
TEST(KeshHashTable, DeletingKeepsTheOthersReachable) {
  string_hash_table* t = hash_table_create_sized(1);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("s" + std::to_string(i * 7919 % 3001));
  for (std::string& k : keys) ASSERT_EQ(hash_add_new(t, k.c_str(), &k), nullptr) << k;
  for (size_t i = 0; i < keys.size(); i += 3) ASSERT_EQ(hash_delete(t, keys[i].c_str(), false), &keys[i]) << keys[i];
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(hash_get(t, keys[i].c_str()), i % 3 ? &keys[i] : nullptr) << keys[i];
  EXPECT_EQ(hash_delete(t, keys[0].c_str(), false), nullptr);
  for (size_t i = 0; i < keys.size(); i += 3) ASSERT_EQ(hash_add_new(t, keys[i].c_str(), &keys[i]), nullptr);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(hash_get(t, keys[i].c_str()), &keys[i]) << keys[i];
  hash_table_destroy(t);
}

// The mnemonic index is built by the compiler: every row is reached by its
// spelling (the first row of a spelling when two share one), a prefix or an
// extension of a spelling is not, nor is a word longer than any mnemonic.
TEST(KeshHashTable, MnemonicIndexFindsEveryRow) {
  for (unsigned i = 0; i < arm_opcode_count; ++i) {
    const char* m = arm_opcode_table[i].mnemonic;
    const arm_opcode_entry* first = &arm_opcode_table[i];
    for (unsigned k = 0; k < i; ++k)
      if (strcmp(arm_opcode_table[k].mnemonic, m) == 0) {
        first = &arm_opcode_table[k];
        break;
      }
    ASSERT_EQ(arm_opcode_find(m, strlen(m)), first) << m;
    std::string longer = std::string(m) + "q";
    if (const arm_opcode_entry* r = arm_opcode_find(longer.c_str(), longer.size()))
      EXPECT_STREQ(r->mnemonic, longer.c_str());
  }
  EXPECT_EQ(arm_opcode_find("addsxyz", 3)->mnemonic, std::string("add"));
  EXPECT_EQ(arm_opcode_find("ad", 2), nullptr);
  EXPECT_EQ(arm_opcode_find("notamnemonic", 12), nullptr);
}

TEST(KeshFloats, WordsOfEachFormat) {
  struct Case {
    const char* text;
    int type;
    std::vector<littlenum> words;
  } cases[] = {
      {"1.5", 'f', {0x3fc0, 0x0000}},
      {"1.5", 'd', {0x3ff8, 0, 0, 0}},
      {"0.1", 'f', {0x3dcc, 0xcccd}},
      {"0.1", 'd', {0x3fb9, 0x9999, 0x9999, 0x999a}},
      {"-0", 'f', {0x8000, 0}},
      {"inf", 'f', {0x7f80, 0}},
      {"-inf", 'd', {0xfff0, 0, 0, 0}},
      {"nan", 'f', {0x7fff, 0xffff}},
      {"1e-45", 'f', {0x0000, 0x0001}},
      {"3.4028234663852886e38", 'f', {0x7f7f, 0xffff}},
      {"1.0", 'x', {0x3fff, 0x8000, 0, 0, 0}},
      {"123456789012345678901234567890", 'd', {0x45f8, 0xee90, 0xff6c, 0x373e}},
  };
  for (const Case& c : cases) {
    littlenum words[6] = {};
    std::string text = c.text;
    char* end = float_text_to_words(&text[0], c.type, words);
    ASSERT_NE(end, nullptr) << c.text;
    EXPECT_EQ(std::vector<littlenum>(words, words + c.words.size()), c.words) << c.text << " as " << (char)c.type;
  }
}

TEST(KeshMessagesText, ValueOutOfRange) {
  FILE* capture = tmpfile();
  ASSERT_NE(capture, nullptr);
  kesh_message_stream = capture;
  report_value_out_of_range_error("offset", 300, 0, 255, "f.s", 3);
  report_value_out_of_range_error("offset", 1100, 0, 255, "f.s", 4);
  report_value_out_of_range_warning("offset", 6, 0, 1020, "f.s", 5);
  report_error_at("f.s", 0, "no line");
  report_error_at(nullptr, 0, "no file");
  kesh_message_stream = nullptr;
  rewind(capture);
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, capture)) text.append(buf, n);
  fclose(capture);
  EXPECT_EQ(text,
            "f.s: Assembler messages:\n"
            "f.s:3: Error: offset out of range (300 is not between 0 and 255)\n"
            "f.s:4: Error: offset out of range (0x0000044c is not between 0x00000000 and 0x000000ff)\n"
            "f.s:5: Warning: offset out of domain (6 is not a multiple of 4)\n"
            "f.s: Error: no line\n"
            "Error: no file\n");
  EXPECT_EQ(error_count(), 4);
  EXPECT_EQ(warning_count(), 1);
}

}  // namespace
