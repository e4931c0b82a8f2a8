// The global symbol table: resolution of clang-made object pairs (checked by
// the messages and by the winner the table keeps), string pools read back,
// the hash sections looked up with the published algorithms, and shared
// objects read as inputs, Debian's C library among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dynobj.h"
#include "elf/hash.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "parameters.h"
#include "stringpool.h"
#include "symbols.h"
#include "target_select.h"
#include "test_options.h"
#include "versions.h"

namespace {

using namespace vantor;

// Path of the dump program, supplied by the build as a macro. Its messages start with this path,
// so expected error lines are built as dump + ": error: ...".
const std::string dump = VANTOR_INPUT_DUMP;

// Runs the dump program with the resolution dump switched on; the caller's options and inputs
// follow the output option. Nothing can be created below /dev/null, as it is no directory, so a
// run leaves no output file behind. LC_ALL=C keeps message texts from depending on the user's
// locale.
harness::Run_result run_dump(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {dump, "-o", "/dev/null/out"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "resolution";
  opts.env["LC_ALL"] = "C";
  return harness::run(argv, opts);
}

// ---------------------------------------------------------------- resolution

struct Pair_case {
  // Names the case in failure output, through SCOPED_TRACE.
  const char* label;
  // C source texts, compiled to the objects A and B and given to the linker in that order. The
  // order matters, because most rows test which of two symbols wins by coming first or second.
  const char* first;
  const char* second;
  // Placed before the two objects on the command line.
  std::vector<std::string> options;
  // Lines (after the program name) that must be on standard error, with
  // A and B standing for the two objects' names; empty: no message at all.
  std::vector<std::string> messages;
  // The resolved line, with A and B as above.
  std::string winner;
};

// Puts the object names in place of {A} and {B}, as often as they occur. Each search starts again
// from the front, so the names must not contain these marks themselves.
std::string fill(std::string text, const std::string& a, const std::string& b) {
  for (size_t p; (p = text.find("{A}")) != std::string::npos;) text.replace(p, 3, a);
  for (size_t p; (p = text.find("{B}")) != std::string::npos;) text.replace(p, 3, b);
  return text;
}

// Compiles the two sources of each case, links them through run_dump, and compares standard error
// with the expected messages and standard output with the expected winner.
TEST(Symbol_resolution, object_pairs) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  const char* def = "int x = 1;\n";
  const char* def2 = "int x = 2;\n";
  const char* weak = "__attribute__((weak)) int x = 3;\n";
  // A definition without a value becomes a common symbol only under -fcommon, which the compile
  // calls below pass for this reason.
  const char* common = "int x;\n";
  const char* common16 = "int x[4];\n";
  // The pointer's initial value is needed: a bare extern declaration that nothing uses would leave
  // no symbol in the object at all.
  const char* undef = "extern int x;\nint *p = &x;\n";
  const char* weak_undef = "extern int x __attribute__((weak));\nint *q = &x;\n";
  // The numbers in the winner lines are ELF's: bind 1 is global and 2 weak, type 1 is an object
  // and 6 thread-local, vis 2 is hidden. A common's value is its alignment, hence value=4. When a
  // common of 4 bytes meets one of 16, the entry stays with A, but its size grows to 16.
  const Pair_case cases[] = {
      {"strong then strong", def, def2, {},
       {"error: {B}: multiple definition of 'x'", "{A}: previous definition here"},
       "resolved x {A} bind=1 type=1 vis=0 value=0 size=4"},
      {"strong twice, multiple definitions allowed", def, def2, {"--allow-multiple-definition"},
       {}, "resolved x {A} bind=1"},
      {"strong then weak", def, weak, {}, {}, "resolved x {A} bind=1"},
      {"weak then strong", weak, def2, {}, {}, "resolved x {B} bind=1"},
      {"common then larger common", common, common16, {"--warn-common"},
       {"warning: {B}: common of 'x' overidden by larger common",
        "{A}: previous definition here"},
       "resolved x {A} bind=1 type=1 vis=0 value=4 size=16 common"},
      {"larger common then common", common16, common, {"--warn-common"},
       {"warning: {B}: common of 'x' overriding smaller common"},
       "resolved x {A} bind=1 type=1 vis=0 value=4 size=16 common"},
      {"common then definition", common, def, {"--warn-common"},
       {"warning: {B}: definition of 'x' overriding common"}, "resolved x {B} bind=1"},
      {"definition then common", def, common, {"--warn-common"},
       {"warning: {B}: common 'x' overridden by previous definition"}, "resolved x {A} bind=1"},
      {"definition then common, quiet", def, common, {}, {}, "resolved x {A} bind=1"},
      {"undefined then definition", undef, def, {}, {}, "resolved x {B} bind=1"},
      {"definition then undefined", def, undef, {}, {}, "resolved x {A} bind=1"},
      {"weak undefined alone", weak_undef, "int y;\n", {}, {},
       "resolved x undefined bind=2"},
      {"weak undefined then strong undefined", weak_undef, undef, {}, {},
       "resolved x undefined bind=1"},
      {"thread-local against plain", "__thread int x = 1;\n", undef, {},
       {"error: {B}: symbol 'x' used as both __thread and non-__thread"},
       "resolved x {A} bind=1 type=6"},
      {"hidden definition is forced local", "__attribute__((visibility(\"hidden\"))) int x = 1;\n",
       undef, {}, {}, "resolved x {A} bind=1 type=1 vis=2 value=0 size=4 forced-local"},
      {"hidden reference hides the definition", def,
       "extern int x __attribute__((visibility(\"hidden\")));\nint *p = &x;\n", {}, {},
       "resolved x {A} bind=1 type=1 vis=2 value=0 size=4 forced-local"},
      {"default version meets an unversioned reference",
       "__asm__(\".symver x_v1, x@@V1\");\nint x_v1 = 7;\n", undef, {}, {},
       "resolved x@@V1 {A} bind=1"},
      {"hidden version stays apart from the plain name",
       "__asm__(\".symver x_old, x@V1\");\nint x_old = 7;\n", undef, {}, {},
       "resolved x@V1 {A} bind=1"},
      {"two default versions of one name: the first keeps the plain name",
       "__asm__(\".symver x_v1, x@@V1\");\n__attribute__((weak)) int x_v1 = 7;\n",
       "__asm__(\".symver x_v2, x@@V2\");\nint x_v2 = 8;\n", {}, {},
       "resolved x@@V1 {A} bind=2"},
      {"default version made hidden again no longer answers to the plain name",
       "int x_impl = 7;\n__asm__(\".symver x_impl, x@@V1\\n.symver x_impl, x@V1\");\n", undef,
       {}, {}, "resolved x undefined bind=1"},
  };
  harness::Temp_dir t;
  int n = 0;
  for (const Pair_case& c : cases) {
    SCOPED_TRACE(c.label);
    // The running number gives the objects of each case file names of their own in the shared
    // directory.
    std::string tag = std::to_string(n++);
    std::string a = harness::compile(t, "a" + tag + ".c", c.first, harness::Target::arm,
                                     {"-fcommon"});
    std::string b = harness::compile(t, "b" + tag + ".c", c.second, harness::Target::arm,
                                     {"-fcommon"});
    std::vector<std::string> args = c.options;
    args.push_back(a);
    args.push_back(b);
    harness::Run_result r = run_dump(args);
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    // The program name in front and the newline behind pin the message to the end of its line, so
    // extra text after it would fail too.
    for (const std::string& m : c.messages)
      EXPECT_NE(r.err.find(dump + ": " + fill(m, a, b) + "\n"), std::string::npos) << r.err;
    // A row without messages must be quiet. Warnings are looked for anywhere, errors where they
    // name the second object, which is the one blamed for a clash in these cases.
    if (c.messages.empty()) {
      EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("error: " + b), std::string::npos) << r.err;
    }
    // The winner is looked for as part of a line, so a row may stop early, as at "bind=1", when
    // the remaining fields don't matter to it.
    EXPECT_NE(r.out.find(fill(c.winner, a, b)), std::string::npos) << r.out;
  }
}

// ---------------------------------------------------------------- string pools

template <typename Char>
std::basic_string<Char> widen(const char* s) {
  // Builds the string one character at a time, since Char may be wider than char. Going through
  // unsigned char keeps a byte above 0x7f from being sign-extended into a large wide character.
  std::basic_string<Char> out;
  for (; *s != 0; ++s) out.push_back(static_cast<Char>(static_cast<unsigned char>(*s)));
  return out;
}

// Adds ten strings to a pool, has it lay out and write its table, then reads each string back from
// the raw bytes at the offset the pool reports. Character width, merging of common endings and
// alignment vary by call; reading back must work for all combinations.
template <typename Char>
void check_pool_reads_back(bool merge, uint64_t align) {
  // Ten strings, nine of them different: "abc" comes again at index 8. Several are endings of
  // others, such as "bc" of "abc" and "intf" of "printf", while "xc" shares just its last letter
  // with them.
  const char* strings[] = {"abc", "bc", "c", "xc", "", "printf", "f", "intf", "abc",
                           "a much longer name that shares nothing"};
  String_intern_pool_t<Char> pool(align);
  if (merge) pool.force_suffix_merging();
  // Each string has storage of its own here, so kept[0] and kept[8] hold equal characters at
  // different addresses.
  std::vector<std::basic_string<Char>> kept;
  for (const char* s : strings) kept.push_back(widen<Char>(s));
  const Char* first_abc = pool.add_cstring(kept[0], true);
  for (size_t i = 1; i < kept.size(); ++i) pool.add_cstring(kept[i], true);
  // Equal characters from another address give the first copy back.
  EXPECT_EQ(pool.add_cstring(kept[8], true), first_abc);
  // The repeated "abc" adds no entry, and the empty string counts as one.
  EXPECT_EQ(pool.entry_count(), 9u);
  pool.assign_offsets();
  size_t n = pool.get_strtab_size();
  // Filled with a non-zero byte, so that a terminator the pool failed to write is not mistaken for
  // one.
  std::vector<unsigned char> table(n, 0xee);
  pool.write_to_buffer(table.data(), n);
  // Size of the table without sharing: one character for the empty string, then length plus
  // terminator for each different non-empty string. For one-byte characters this is 1 + 65 = 66
  // bytes.
  size_t unmerged = sizeof(Char);
  for (size_t i = 0; i < kept.size(); ++i)
    if (i != 8 && !kept[i].empty()) unmerged += (kept[i].size() + 1) * sizeof(Char);
  // Sharing can save the room of "bc", "c", "f" and "intf", 12 of the 66 bytes. A smaller table is
  // demanded just for bytes without alignment; elsewhere alignment limits what can be shared or
  // adds padding, so those pools are checked by reading back.
  if (merge && sizeof(Char) == 1 && align == 1) {
    EXPECT_LT(n, unmerged);
  } else if (!merge && align <= 1) {
    EXPECT_EQ(n, unmerged);
  }
  for (const std::basic_string<Char>& s : kept) {
    size_t off = pool.offset_of(s);
    // A shared ending starts inside another string, so its offset need not be aligned, and the
    // empty string is left out as well. The alignment rule is therefore checked for unmerged,
    // non-empty strings.
    if (align > 1 && !merge && !s.empty()) {
      EXPECT_EQ(off % align, 0u);
    }
    // Stops before the raw read if the string with its terminator would not fit in the table.
    ASSERT_LE(off + (s.size() + 1) * sizeof(Char), n);
    std::basic_string<Char> back;
    for (size_t k = off;; k += sizeof(Char)) {
      Char c;
      // Copied byte by byte, because the table is a byte array and an offset need not suit the
      // alignment of Char.
      memcpy(&c, table.data() + k, sizeof(Char));
      if (c == 0) break;
      back.push_back(c);
    }
    EXPECT_EQ(back, s) << "at offset " << off;
  }
}

// Runs the check unmerged and merged, with 1, 2 and 4 byte characters aligned to their own size,
// and with bytes aligned to 4, where padding appears between short strings.
TEST(String_pool, every_string_reads_back_at_its_offset) {
  for (bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merged" : "not merged");
    check_pool_reads_back<char>(merge, 1);
    check_pool_reads_back<uint16_t>(merge, 2);
    check_pool_reads_back<uint32_t>(merge, 4);
    check_pool_reads_back<char>(merge, 4);
  }
}

// Names added through the short-name cache get the keys and offsets the
// plain adds give them: repeats, names around the cache's seven-character
// limit, and more short names than the cache has room for.
TEST(String_pool, cached_adds_agree_with_plain_adds) {
  // Both pools get the same names in the same order. Keys follow from that order, so they must
  // agree after each single add.
  String_intern_pool cached, plain;
  std::vector<std::string> names = {"", "$a", "$d.1", "1234567", "12345678", "123456",
                                    "a much longer name"};
  // Gives "$a.0", "$t.1", "$d.2" and so on. With the seven names above that makes 607, all
  // different, which the entry count below relies on.
  for (int i = 0; i < 600; ++i) names.push_back("$" + std::string(1, "atd"[i % 3]) + "." +
                                                std::to_string(i));
  // The first round enters the names, the later two repeat them and must find the earlier keys.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      String_intern_pool::Key kc = 0, kp = 0;
      // The cached pool sees some names through plain adds first.
      const char* c = (i + round) % 4 == 0 ? cached.add_cstring(names[i], true, &kc)
                                           : cached.add_cstring_cached(names[i].c_str(), true, &kc);
      plain.add_cstring(names[i], true, &kp);
      EXPECT_EQ(kc, kp);
      EXPECT_EQ(std::string(c), names[i]);
    }
  }
  // No name was entered twice, whichever of the two ways it came in first.
  EXPECT_EQ(cached.entry_count(), names.size());

  // Lists of each object's names, repeats included, joined one after the
  // other into a pool that saw some of them before, agree with adding each
  // listed name in turn.
  String_intern_pool joined, in_turn;
  // Both pools start with every fifth name, so the lists below meet names that are already there
  // as well as new ones.
  for (size_t i = 0; i < names.size(); i += 5) {
    joined.add_cstring_cached(names[i].c_str(), true);
    in_turn.add_cstring(names[i], true);
  }
  // From the second object on, the lists look the short names the pool
  // held when they were made up in a copy of its cache, as the threads
  // that count locals do: those get the pool's key, marked, and are not
  // listed.
  String_intern_pool::Short_names known;
  // Each pass plays one input object: it fills a list of its own, joins the list into the shared
  // pool, and repeats the same names by plain adds into in_turn for comparison.
  for (int object = 0; object < 3; ++object) {
    String_intern_pool list;
    list.set_deferred();
    if (object > 0) {
      // The copy has to be taken before the list is filled and stays as it is while the list is
      // used. It is made anew for each object, since the join before it added names to the pool.
      joined.copy_short_names(&known);
      list.set_known_short_names(&known);
    }
    // Pointers into the strings of names, which is not changed any more, so they stay valid
    // throughout the pass.
    std::vector<const char*> given;
    // Object 0 takes the even positions, object 1 the odd ones, and object 2 the even ones from 2
    // on, so the last object mostly repeats what the first one brought in.
    for (size_t i = object; i < names.size(); i += 2) given.push_back(names[i].c_str());
    // The extra names bring a repeat within one list ("$a.600"), one too long for the cache, short
    // ones that names does not have, and "$a.0", which names does have.
    for (const char* n : {"$a.600", "12345678", "$t.601", "$a.600", "zz", "$a.0"}) given.push_back(n);
    std::vector<String_intern_pool::Key> got;
    for (const char* n : given) {
      String_intern_pool::Key k = 0;
      list.add_cstring_cached(n, false, &k);
      // Keys as the list gave them out, one for each given name. Their meaning is settled after
      // the join.
      got.push_back(k);
    }
    std::vector<String_intern_pool::Key> keys;
    // Fills keys with the joined pool's key for each entry of the list, in the list's order.
    joined.add_all_from(list, &keys);
    ASSERT_EQ(keys.size(), list.entry_count());
    size_t marked = 0;
    for (size_t g = 0; g < given.size(); ++g) {
      String_intern_pool::Key want = 0;
      in_turn.add_cstring(given[g], true, &want);
      // A marked key already is the joined pool's key, once the mark is taken off. An unmarked key
      // counts the list's own entries from 1, so key 1 is found at keys[0].
      const bool is_known = (got[g] & String_intern_pool::known_key) != 0;
      marked += is_known;
      EXPECT_EQ(is_known ? got[g] & ~String_intern_pool::known_key : keys[got[g] - 1], want)
          << given[g];
    }
    // Each given name either got a marked key or an entry in the list, repeats included. Object 0
    // has no known names, so its 304 even positions and the 6 extra names make 310 entries.
    EXPECT_EQ(marked + list.entry_count(), given.size());
    // Guards against a check that passes without testing anything: the later lists must really
    // have met known names.
    if (object > 0) EXPECT_GT(marked, 0u);
  }
  EXPECT_EQ(joined.entry_count(), in_turn.entry_count());
  joined.assign_offsets();
  in_turn.assign_offsets();
  // Keys run from 1 to the entry count without gaps, so this walks the whole pool.
  for (size_t k = 1; k <= in_turn.entry_count(); ++k) {
    const char* n = in_turn.get_string_from_key(static_cast<String_intern_pool::Key>(k));
    EXPECT_EQ(joined.offset_of(n), in_turn.offset_of(n)) << n;
  }

  cached.assign_offsets();
  plain.assign_offsets();
  // Equal keys alone do not show equal layout, so the final offsets are compared too.
  for (const std::string& n : names) EXPECT_EQ(cached.offset_of(n), plain.offset_of(n)) << n;
}

// Fixes exact offsets for small pools, where the read-back test accepts any layout that can be
// read.
TEST(String_pool, published_offsets) {
  // Merging: "xc", "abc", "bc", "c" sorted from the end of the strings.
  String_intern_pool merged;
  merged.force_suffix_merging();
  for (const char* s : {"abc", "bc", "c", "xc"}) merged.add_cstring(s, true);
  merged.assign_offsets();
  // The table is a zero byte, then "xc" at 1 to 3 and "abc" at 4 to 7, each with its terminator.
  // "bc" and "c" start inside "abc" at 5 and 6, which leaves 8 bytes in total.
  EXPECT_EQ(merged.offset_of("xc"), 1u);
  EXPECT_EQ(merged.offset_of("abc"), 4u);
  EXPECT_EQ(merged.offset_of("bc"), 5u);
  EXPECT_EQ(merged.offset_of("c"), 6u);
  EXPECT_EQ(merged.get_strtab_size(), 8u);
  merged.assign_offsets();
  EXPECT_EQ(merged.offset_of("c"), 6u) << "a second assignment changes nothing";

  // Alignment 4 without merging: lengths 1, 2, 3 land at 4, 8, 12.
  String_intern_pool aligned(4);
  String_intern_pool::Key k1 = 0, k2 = 0;
  aligned.add_cstring("a", true, &k1);
  aligned.add_cstring("bb", true, &k2);
  aligned.add_cstring("ccc", true);
  aligned.assign_offsets();
  // Offset 0 belongs to the empty string, so "a" goes to the next multiple of 4. It ends at 6 and
  // "bb" at 11, both padded up; "ccc" fills 12 to 15, so the size is 16.
  EXPECT_EQ(aligned.get_offset_from_key(k1), 4u);
  EXPECT_EQ(aligned.get_offset_from_key(k2), 8u);
  EXPECT_EQ(aligned.offset_of("ccc"), 12u);
  EXPECT_EQ(aligned.get_strtab_size(), 16u);

  // A 16-bit pool aligned to 2: an odd length difference is never shared.
  String_intern_pool16 wide(2);
  wide.force_suffix_merging();
  wide.add_cstring(widen<uint16_t>("abc"), true);
  wide.add_cstring(widen<uint16_t>("bc"), true);
  wide.assign_offsets();
  // Offsets count bytes, so a "bc" shared with the end of "abc" would lie one 16-bit character,
  // that is 2, further on.
  EXPECT_NE(wide.offset_of(widen<uint16_t>("bc")), wide.offset_of(widen<uint16_t>("abc")) + 2);

  String_intern_pool found;
  String_intern_pool::Key untouched = 77;
  // A failed lookup returns null and must not write to the key, so the caller's value survives.
  EXPECT_EQ(found.find("absent", &untouched), nullptr);
  EXPECT_EQ(untouched, 77u);
}

// ---------------------------------------------------------------- hash sections

void use_arm_target() {
  // The options have to be registered before the target is asked for or set.
  const char* argv[] = {"--threads"};
  register_test_options(1, argv);
  // The parameters are shared by the whole process and several tests call this, so the target is
  // set just by the first call that finds none.
  if (!parameters->target_valid())
    params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
  // A failed ASSERT returns from this helper and not from the test that called it; the test is
  // marked as failed but goes on.
  ASSERT_TRUE(parameters->target_valid());
}

uint32_t r32(const unsigned char* p) { return elf::Endian<false>::r32(p); }

// The published lookups: the System V table walks one chain; the other
// table checks the bloom filter, then walks its bucket's run.
uint32_t sysv_lookup(const std::vector<unsigned char>& t, const std::vector<std::string>& names,
                     const std::string& name) {
  // The table is a row of 32-bit words: the two counts, then nbucket bucket heads, then one chain
  // entry for each dynamic symbol.
  uint32_t nbucket = r32(t.data()), nchain = r32(t.data() + 4);
  const unsigned char* bucket = t.data() + 8;
  const unsigned char* chain = bucket + 4 * nbucket;
  uint32_t h = elf::sysv_hash(name.c_str());
  // Buckets and chain entries hold symbol indexes, and the next link for symbol i is chain[i].
  // Index 0 ends the chain, which is why 0 can also be returned for "not found".
  for (uint32_t i = r32(bucket + 4 * (h % nbucket)); i != 0; i = r32(chain + 4 * i)) {
    EXPECT_LT(i, nchain);
    // Different names can share a bucket, so the name itself decides. The bound keeps a bad index
    // from reading past names.
    if (i < names.size() && names[i] == name) return i;
  }
  return 0;
}

uint32_t zov_lookup(const std::vector<unsigned char>& t, const std::vector<std::string>& names,
                    const std::string& name) {
  // Four header words come first, then maskwords bloom words, nbuckets bucket heads and one hash
  // word for each hashed symbol. The hash words start at symbol symndx, so symbol i has its word
  // at i - symndx.
  uint32_t nbuckets = r32(t.data()), symndx = r32(t.data() + 4);
  uint32_t maskwords = r32(t.data() + 8), shift2 = r32(t.data() + 12);
  const unsigned char* bloom = t.data() + 16;
  const unsigned char* buckets = bloom + 4 * maskwords;
  const unsigned char* chain = buckets + 4 * nbuckets;
  uint32_t h = elf::zov_hash(name.c_str());
  uint32_t word = r32(bloom + 4 * ((h / 32) % maskwords));
  // Each hashed name sets two bits in one bloom word, at h % 32 and at (h >> shift2) % 32. If
  // either is clear the name is certainly absent. If both are set it may still be absent, and the
  // bucket decides.
  if (((word >> (h % 32)) & (word >> ((h >> shift2) % 32)) & 1) == 0) return 0;
  uint32_t i = r32(buckets + 4 * (h % nbuckets));
  if (i == 0) return 0;
  for (;; ++i) {
    // The lowest bit of a hash word marks the end of the bucket's run and is no longer part of the
    // hash. Both sides therefore get that bit set before they are compared: hash 0x1234 is stored
    // as 0x1235 when it is the last of its run.
    uint32_t c = r32(chain + 4 * (i - symndx));
    if ((c | 1) == (h | 1) && i < names.size() && names[i] == name) return i;
    // The end mark is tested after the comparison, since the last symbol of a run can be the one
    // looked for.
    if (c & 1) return 0;
  }
}

// Builds both hash tables for symbol lists of several lengths and looks each name up in both. The
// empty list is among them, where the tables must still be well formed enough for a failed lookup.
TEST(Hash_sections, every_global_is_found_by_both_lookups) {
  use_arm_target();
  for (unsigned count : {0u, 1u, 2u, 3u, 4u, 6u, 40u, 1000u}) {
    SCOPED_TRACE(count);
    Global_symbol_table symtab;
    std::vector<Global_symbol*> dynsyms;
    // The first three indexes are kept for locals, so no global may get an index below 3.
    const unsigned locals = 3;
    for (unsigned i = 0; i < count; ++i) {
      std::string name = "sym_" + std::to_string(i * 7919);
      // Every fifth one is undefined: listed, not hashed.
      Global_symbol* s = symtab.define_as_constant(name.c_str(), nullptr, DEFINED_PREDEFINED, i,
                                                   0, elf::STT_OBJECT, elf::STB_GLOBAL,
                                                   elf::STV_DEFAULT, 0, false, false);
      ASSERT_NE(s, nullptr);
      // With 40 symbols these are numbers 4, 9 and so on up to 39, eight in all. With fewer than
      // five symbols there is none.
      if (i % 5 == 4) s->make_undefined();
      dynsyms.push_back(s);
    }
    unsigned char* buffer = nullptr;
    size_t size = 0;
    Dynobj::create_zov_hash_table(dynsyms, locals, &buffer, &size);
    // The creator hands over a buffer the caller has to free. Copying it first lets the rest of
    // the test work on a vector.
    std::vector<unsigned char> zov(buffer, buffer + size);
    free(buffer);
    Dynobj::create_elf_hash_table(dynsyms, locals, &buffer, &size);
    std::vector<unsigned char> sysv(buffer, buffer + size);
    free(buffer);

    // One slot for each dynamic symbol index, filled from the symbols once both tables exist, so
    // both lookups are judged by the same final numbering.
    std::vector<std::string> names(locals + count);
    unsigned undefined = 0;
    for (Global_symbol* s : dynsyms) {
      // Stops before the slot is touched, as a wrong index would reach past the vector.
      ASSERT_LT(s->dynsym_index(), names.size());
      EXPECT_TRUE(names[s->dynsym_index()].empty()) << "index given twice";
      names[s->dynsym_index()] = s->name();
      if (s->is_undefined()) ++undefined;
    }
    // The hash words cover the tail of the symbol table, so undefined symbols must be numbered
    // before the others. For 40 symbols symndx is 3 + 8 = 11.
    EXPECT_EQ(r32(zov.data() + 4), locals + undefined) << "symndx after the unhashed ones";
    EXPECT_EQ(r32(sysv.data() + 4), locals + count) << "nchain is the .dynsym size";
    for (Global_symbol* s : dynsyms) {
      // The System V table lists undefined symbols too, so here the lookup must succeed for all of
      // them.
      EXPECT_EQ(sysv_lookup(sysv, names, s->name()), s->dynsym_index()) << s->name();
      if (s->is_undefined()) {
        EXPECT_LT(s->dynsym_index(), locals + undefined);
        // An undefined symbol has an index but no hash word. It must not be found, even if its
        // bloom bits happen to be set by other names.
        EXPECT_EQ(zov_lookup(zov, names, s->name()), 0u) << s->name();
      } else {
        EXPECT_EQ(zov_lookup(zov, names, s->name()), s->dynsym_index()) << s->name();
      }
    }
    // Holds for the empty list as well, where the tables still need a bucket to look into.
    EXPECT_EQ(sysv_lookup(sysv, names, "absent_name"), 0u);
    EXPECT_EQ(zov_lookup(zov, names, "absent_name"), 0u);
  }
}

TEST(Hash_sections, sizes_and_bloom_parameters) {
  use_arm_target();
  struct Case {
    unsigned hashed;
    // The expected header words. No names still need one bucket and one bloom word, since the
    // lookup divides by both counts. From three names on, the bucket count in these rows is at
    // most the number of names: 4 names get 3 buckets, 1000 get 521.
    uint32_t nbuckets, maskwords, shift2;
  } cases[] = {{0, 1, 1, 0}, {2, 2, 1, 5}, {3, 3, 1, 5}, {4, 3, 1, 5}, {6, 3, 2, 6},
               {1000, 521, 256, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashed);
    Global_symbol_table symtab;
    std::vector<Global_symbol*> dynsyms;
    for (unsigned i = 0; i < c.hashed; ++i)
      dynsyms.push_back(symtab.define_as_constant(("h" + std::to_string(i)).c_str(), nullptr,
                                                  DEFINED_PREDEFINED, 0, 0, elf::STT_FUNC,
                                                  elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                                  false));
    unsigned char* buffer = nullptr;
    size_t size = 0;
    Dynobj::create_zov_hash_table(dynsyms, 1, &buffer, &size);
    EXPECT_EQ(r32(buffer), c.nbuckets);
    EXPECT_EQ(r32(buffer + 8), c.maskwords);
    EXPECT_EQ(r32(buffer + 12), c.shift2);
    // Header, bloom words, buckets and hash words, four bytes each. For 1000 names that is 16 +
    // 1024 + 2084 + 4000 = 7124, and for none 16 + 4 + 4 = 24.
    EXPECT_EQ(size, 16 + 4 * c.maskwords + 4 * c.nbuckets + 4 * c.hashed);
    free(buffer);
  }
  std::vector<uint32_t> ten(10);
  // The number of hashes decides here, not their values: 300 zeros give 263 buckets and 10 give 3.
  // An empty list gives 1 and not 0, so that a hash can still be taken modulo the count.
  EXPECT_EQ(Dynobj::choose_bucket_count(std::vector<uint32_t>(300), false), 263u);
  EXPECT_EQ(Dynobj::choose_bucket_count(ten, false), 3u);
  EXPECT_EQ(Dynobj::choose_bucket_count({}, false), 1u);
}

// ---------------------------------------------------------------- linker-defined symbols

TEST(Linker_defined_symbols, definers_and_the_standard_symbols) {
  use_arm_target();
  Global_symbol_table symtab;
  // Value 5 marks the first definition. The clash below tries to put 6 in its place.
  Global_symbol* k = symtab.define_as_constant("k1", nullptr, DEFINED_PREDEFINED, 5, 0,
                                               elf::STT_NOTYPE, elf::STB_GLOBAL,
                                               elf::STV_DEFAULT, 0, false, false);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->origin(), ORIGIN_CONSTANT);
  EXPECT_TRUE(k->is_linker_predefined() && k->seen_in_regular());
  testing::internal::CaptureStderr();
  // The second definition is reported but still returns the existing symbol, so the caller gets a
  // usable pointer in either case.
  EXPECT_EQ(symtab.define_as_constant("k1", nullptr, DEFINED_BY_DEFSYM, 6, 0, elf::STT_NOTYPE,
                                      elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false),
            k);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error: command line: multiple definition of 'k1'\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("command line: previous definition here\n"), std::string::npos) << err;
  EXPECT_EQ(get_sized_symbol<32>(k)->value(), 5u) << "the first definition stays";

  // Only if referenced: nothing for a name nobody uses; an undefined
  // reference takes the definition and keeps its binding on record.
  EXPECT_EQ(symtab.define_as_constant("nobody", nullptr, DEFINED_PREDEFINED, 0, 0,
                                      elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                      true, false),
            nullptr);
  EXPECT_EQ(symtab.find_symbol("nobody", nullptr), nullptr);
  // Made as a weak symbol and then set undefined, which stands in for a weak reference from an
  // input object.
  Global_symbol* ref = symtab.define_as_constant("__init_array_start", nullptr, DEFINED_PREDEFINED,
                                                 0, 0, elf::STT_NOTYPE, elf::STB_WEAK,
                                                 elf::STV_DEFAULT, 0, false, false);
  ref->make_undefined();
  int fake_section = 0;
  // The first function answers for .init_array alone, with the address passed as layout; the
  // second knows no segment. The definitions are thus made as in a link that has one known section
  // and no program segments.
  Global_symbol_table::Builtin_lookups lookups{
      [](void* layout, const char* name) -> Output_data* {
        return strcmp(name, ".init_array") == 0 ? static_cast<Output_data*>(layout) : nullptr;
      },
      [](void*, uint32_t, uint32_t, uint32_t) -> Program_segment* { return nullptr; },
      &fake_section, false};
  symtab.define_builtin_symbols(lookups);
  // The definition must go into the symbol that already exists, since inputs may hold pointers to
  // it.
  EXPECT_EQ(symtab.find_symbol("__init_array_start", nullptr), ref);
  EXPECT_EQ(ref->origin(), ORIGIN_OUTPUT_DATA);
  EXPECT_EQ(ref->output_data(), reinterpret_cast<Output_data*>(&fake_section));
  // The symbol is defined now, but it must still be possible to tell that the reference was weak.
  EXPECT_TRUE(ref->undefined_binding_known() && ref->undefined_binding_weak());
  EXPECT_TRUE(ref->is_forced_local()) << "hidden by the table";
  // Rows that are always defined become constants without their segment.
  for (const char* name : {"_edata", "__bss_start", "_end"}) {
    // Nobody referred to these three names, and there is no segment to place them in, yet they
    // must exist.
    Global_symbol* s = symtab.find_symbol(name, nullptr);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->origin(), ORIGIN_CONSTANT) << name;
  }
  // These are defined only on demand, and nothing in this table refers to them. "__init_array_end"
  // is missing even though its section was found.
  for (const char* name : {"etext", "__ehdr_start", "__init_array_end", "end"})
    EXPECT_EQ(symtab.find_symbol(name, nullptr), nullptr) << name;
}

// Final values and the global entries of .symtab: a local linker symbol
// is forced local, numbered among the locals and written with local binding.
TEST(Linker_defined_symbols, written_into_symtab) {
  use_arm_target();
  Global_symbol_table symtab;
  // Values depend on the name length, 80 for "alpha" and 64 for "beta", so a mixed-up entry shows
  // in the checks below.
  for (const char* name : {"alpha", "beta"})
    symtab.define_as_constant(name, nullptr, DEFINED_PREDEFINED, strlen(name) * 16, 4,
                              elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                              false);
  symtab.define_as_constant("hidden_one", nullptr, DEFINED_PREDEFINED, 7, 0, elf::STT_FUNC,
                            elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  // An undefined weak symbol still needs an entry in .symtab, with section index SHN_UNDEF.
  symtab.define_as_constant("weakling", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                            elf::STB_WEAK, elf::STV_DEFAULT, 0, false, false)
      ->make_undefined();
  // A local of the same name as a global: the global's entry names the
  // local's string.
  String_intern_pool pool;
  // The key is kept to find the offset of the string after the layout, when the global's name
  // offset is compared with it.
  String_intern_pool::Key local_beta = 0;
  pool.add_cstring("beta", true, &local_beta);
  // One index is taken already, for the null entry. finalize raises the count by the number of
  // globals that were forced local.
  unsigned locals = 1;
  const uint64_t start = 16;
  // Numbers the symbols and reserves their entries from file offset 16 on. Four entries of 16
  // bytes each end at 80, forced locals included.
  uint64_t end = symtab.finalize(&locals, start, 0, 0, 0, &pool);
  EXPECT_EQ(locals, 2u) << "the hidden one joins the locals";
  EXPECT_EQ(symtab.first_global_index(), 1u);
  EXPECT_EQ(symtab.output_global_count(), 4u);
  EXPECT_EQ(end, start + 4 * 16);
  // Has to come before write_globals, since an entry stores the offset of its name, and that of
  // "beta" comes from this pool.
  pool.assign_offsets();
  Output_image_file image(end);
  Output_symtab_xindex x, dx;
  symtab.write_globals(&pool, nullptr, &x, &dx, &image);
  std::vector<unsigned char> names(symtab.final_strtab_size());
  // One zero byte, then 5 for "beta", 6 for "alpha", 11 for "hidden_one" and 9 for "weakling", 32
  // in all. A second copy of "beta" would make it 37.
  EXPECT_EQ(names.size(), 1 + strlen("beta") + 1 + strlen("alpha") + 1 + strlen("hidden_one") + 1 +
                              strlen("weakling") + 1)
      << "each name once";
  // The pool's strings and the names the symbol table adds share one buffer, so both writers have
  // to run before any name is read.
  pool.write_to_buffer(names.data(), names.size());
  symtab.write_final_names(names.data(), names.size());
  for (const char* name : {"alpha", "beta", "hidden_one", "weakling"}) {
    SCOPED_TRACE(name);
    Global_symbol* s = symtab.find_symbol(name, nullptr);
    unsigned index = s->symtab_index();
    // Index 0 would make index - 1 wrap around to a huge offset, so the test stops here.
    ASSERT_GE(index, 1u);
    // The image holds no null entry: the first record at start belongs to index 1, hence index -
    // 1.
    elf::Sym sym = elf::Records<32, false>::sym(image.image() + start + 16 * (index - 1));
    EXPECT_STREQ(reinterpret_cast<const char*>(names.data()) + sym.st_name, name);
    // The global "beta" reuses the string of the local with that name and does not get one of its
    // own.
    if (strcmp(name, "beta") == 0) EXPECT_EQ(sym.st_name, pool.get_offset_from_key(local_beta));
    if (strcmp(name, "weakling") == 0) {
      EXPECT_EQ(sym.st_shndx, elf::SHN_UNDEF);
      EXPECT_EQ(elf::elf_st_bind(sym.st_info), elf::STB_WEAK);
    } else if (strcmp(name, "hidden_one") == 0) {
      EXPECT_EQ(index, 1u) << "forced locals come first";
      EXPECT_EQ(elf::elf_st_bind(sym.st_info), elf::STB_LOCAL);
      EXPECT_EQ(sym.st_value, 7u);
      EXPECT_EQ(sym.st_other, elf::STV_HIDDEN);
    } else {
      // A constant has no section, so its entry is absolute and its value is the one given, for
      // example 5 * 16 = 80 for "alpha".
      EXPECT_EQ(sym.st_shndx, elf::SHN_ABS);
      EXPECT_EQ(sym.st_value, strlen(name) * 16);
      EXPECT_EQ(sym.st_size, 4u);
      EXPECT_EQ(sym.st_info, elf::elf_st_info(elf::STB_GLOBAL, elf::STT_OBJECT));
    }
  }
}

TEST(Linker_defined_symbols, command_line_undefined_symbols) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.c", "int present = 1;\n");
  // Both names start out as undefined through -u. The object then defines "present", while
  // "wanted" stays with the linker as its source.
  harness::Run_result r = run_dump({"-u", "wanted", "-u", "present", a});
  EXPECT_NE(r.out.find("resolved wanted linker bind=1 type=0 vis=0 value=0 size=0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("resolved present " + a + " bind=1"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- commons

TEST(Common_symbols, placed_by_size_or_by_alignment) {
  // Links two objects whose commons differ in size and alignment, then reads from .bss where each
  // one was put. After merging, a has 4 bytes, b has 2 because the larger of its two sizes wins,
  // and c has 16.
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.c", "int a; char b; double c[2];\n",
                                   harness::Target::arm, {"-fcommon"});
  std::string b = harness::compile(t, "b.c", "int a; char b[2];\nint defined_here = 1;\n",
                                   harness::Target::arm, {"-fcommon"});
  struct Case {
    std::vector<std::string> options;
    // Offsets within .bss and its size. By falling size c fills 0 to 15, a 16 to 19 and b 20 to
    // 21, so the size is 22. By rising alignment b comes first, a is padded up to 4 and c starts
    // at 8, so the size is 24. By falling alignment the order is the same as by size.
    std::string placed;
  } cases[] = {
      {{}, "a at 16\nb at 20\nc at 0\nsize 22\n"},
      {{"--sort-common=ascending"}, "a at 4\nb at 0\nc at 8\nsize 24\n"},
      {{"--sort-common"}, "a at 16\nb at 20\nc at 0\nsize 22\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"jex.vantor", "-e", "0", "-o", t.file("out")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(a);
    argv.push_back(b);
    harness::Run_result r = harness::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(t.file("out"));
    const harness::Elf_section* bss = elf.section(".bss");
    ASSERT_NE(bss, nullptr);
    // The strictest member, the doubles in c, sets the alignment of the section, whatever the
    // order.
    EXPECT_EQ(bss->hdr.sh_addralign, 8u);
    std::string placed;
    for (const char* name : {"a", "b", "c"}) {
      std::optional<harness::Elf_symbol> s = elf.symbol(name);
      ASSERT_TRUE(s.has_value()) << name;
      // Compares addresses, so the symbol's section index must lead to the very same entry as the
      // .bss found by name.
      EXPECT_EQ(&elf.sections()[s->sym.st_shndx], bss) << name;
      // Taking off the section address makes the expected text independent of where .bss is placed
      // in memory.
      placed += std::string(name) + " at " + std::to_string(s->sym.st_value - bss->hdr.sh_addr) + "\n";
    }
    placed += "size " + std::to_string(bss->hdr.sh_size) + "\n";
    EXPECT_EQ(placed, c.placed);
  }
  harness::Run_result bad =
      harness::run({"jex.vantor", "-e", "0", "-o", t.file("out"), "--sort-common=sideways", a});
  EXPECT_NE(bad.err.find("error: invalid --sort-common argument: sideways\n"), std::string::npos)
      << bad.err;
}

// Two objects give one name different default versions, the second
// overriding the first's weak definition: the link keeps both definitions
// apart, each at its own place.
TEST(Symbol_resolution, two_default_versions_link) {
  // The object_pairs test looks at the table for the same two sources; here a whole link is run
  // and the symbols are read from the file it wrote.
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string a = harness::compile(
      t, "a.c", "__asm__(\".symver x_v1, x@@V1\");\n__attribute__((weak)) int x_v1 = 7;\n");
  std::string b =
      harness::compile(t, "b.c", "__asm__(\".symver x_v2, x@@V2\");\nint x_v2 = 8;\n");
  harness::Run_result r = harness::run({"jex.vantor", "-e", "0", "-o", t.file("out"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf elf = harness::Mini_elf::load(t.file("out"));
  std::vector<uint64_t> places;
  // The entries in .symtab carry the bare name "x" without a version, so both definitions are
  // found under the same name.
  for (const harness::Elf_symbol& s : elf.symbols())
    if (s.name == "x" && s.sym.st_shndx != elf::SHN_UNDEF) places.push_back(s.sym.st_value);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_NE(places[0], places[1]);
}

// One object naming a symbol plainly, as the default version and with an
// empty version after the '@': a second definition is an error, not an
// internal check.
TEST(Symbol_resolution, plain_default_and_empty_versions_of_one_name) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  // Quotes let the assembler take "foo@@" and "foo@" as symbol names whose version is empty. All
  // three labels are global and lie on different instructions.
  std::string o = harness::compile(
      t, "v.c",
      "__asm__(\".text\\n.globl \\\"foo\\\"\\n\\\"foo\\\": nop\\n.globl \\\"foo@@\\\"\\n"
      "\\\"foo@@\\\": nop\\n.globl \\\"foo@\\\"\\n\\\"foo@\\\": nop\\n\");\n");
  ASSERT_FALSE(o.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-e", "0", "-o", t.file("out"), o});
  // The error is an ordinary one, with exit status 1, and the message names the symbol without a
  // version.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("multiple definition of 'foo'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- one-definition rule

TEST(Odr_check, candidates_and_line_order) {
  // Lines are ordered by the file name without its directories. Two spellings of x.cc:3 are equal,
  // neither before the other, and x.cc sorts before y.cc although directory z comes after a.
  EXPECT_FALSE(Global_symbol_table::odr_line_before("src/a/x.cc:3", "lib/x.cc:3"));
  EXPECT_FALSE(Global_symbol_table::odr_line_before("lib/x.cc:3", "src/a/x.cc:3"));
  EXPECT_TRUE(Global_symbol_table::odr_line_before("z/x.cc:3", "a/y.cc:3"));
  // The comparisons above need no compiler, so they run before the test may be skipped.
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  // Two inline functions of one name with different bodies. Taking the address forces each object
  // to contain a copy, as an unused inline function would not be emitted.
  std::string a = harness::compile(t, "a.cc", "inline int f(int x) { return x + 1; }\n"
                                              "int (*pa)(int) = f;\n");
  std::string b = harness::compile(t, "b.cc",
                                   "inline int f(int x) { return x * x * 7 + x / 3 - 9; }\n"
                                   "int (*pb)(int) = f;\n");
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "odr";
  harness::Run_result on = harness::run(
      {dump, "-o", "/dev/null/out", "--detect-odr-violations", a, b}, opts);
  // "_Z1fi" is the mangled name of f(int). Both objects must be listed as places that hold a copy.
  EXPECT_NE(on.out.find("odr _Z1fi " ), std::string::npos) << on.out;
  EXPECT_NE(on.out.find(a + ":"), std::string::npos) << on.out;
  EXPECT_NE(on.out.find(b + ":"), std::string::npos) << on.out;
  // The same inputs without the option: candidates are gathered only on request.
  harness::Run_result off = harness::run({dump, "-o", "/dev/null/out", a, b}, opts);
  EXPECT_EQ(off.out.find("odr "), std::string::npos) << off.out;
}

// ---------------------------------------------------------------- shared objects

const std::string libc_so = "/usr/arm-linux-gnueabihf/lib/libc.so.6";

TEST(Shared_objects, debian_libc_with_its_versions) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no sysroot";
  harness::Temp_dir t;
  // A name the library does not define, so the run shows that a reference stays undefined after a
  // shared object was read.
  std::string m = harness::compile(t, "m.c", "extern int printf_count;\nint *p = &printf_count;\n");
  harness::Run_result r = run_dump({m, libc_so});
  EXPECT_EQ(r.err.find(": error: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  // Default versions are reachable under the plain name; the version's own
  // definition is entered without version; the soname and the needed
  // loader come from the dynamic section.
  for (const char* line :
       {"resolved printf@@GLIBC_2.4 " , "resolved memcpy@@GLIBC_2.4 ", "resolved GLIBC_2.4 ",
        "resolved stdout@@GLIBC_2.4 ", "resolved printf_count undefined"})
    EXPECT_NE(r.out.find(std::string(line)), std::string::npos) << line;
  EXPECT_NE(r.out.find("dynobj " + libc_so + " soname=libc.so.6 needed=ld-linux-armhf.so.3\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("resolved GLIBC_PRIVATE "), std::string::npos);
  // A data symbol and its weak alias at one address form a ring.
  EXPECT_NE(r.out.find("resolved environ@@GLIBC_2.4 " + libc_so + " bind=2 type=1"),
            std::string::npos);
  EXPECT_NE(r.out.find("alias-ring"), std::string::npos);
}

// An executable referring to a function and a data object of the library:
// both get .dynsym entries before the executable's own exported symbols,
// their version is needed from the library, and the library is needed.
TEST(Shared_objects, dynamic_symbols_of_an_executable) {
  // Takes the address of a function and of a data object from the library, once with and once
  // without --export-dynamic, and reads the dynamic symbols, version needs and needed libraries
  // from the dump.
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no sysroot";
  harness::Temp_dir t;
  std::string m = harness::compile(
      t, "m.c",
      "extern int printf(const char*, ...);\nextern void *stdout;\n"
      "int (*pp)(const char*, ...) = printf;\nvoid **ps = &stdout;\nint mine = 3;\n");
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "dynamic";
  for (bool export_all : {false, true}) {
    std::vector<std::string> argv = {dump, "-o", "/dev/null/out", m, libc_so};
    // Inserted right behind the program name, so it precedes the inputs.
    if (export_all) argv.insert(argv.begin() + 1, "--export-dynamic");
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.err.find(": error: "), std::string::npos) << r.err;
    // Version index 2 is the first one free, as 0 and 1 mean local and unversioned global. The
    // "needs" line below must tie the same number to GLIBC_2.4.
    size_t printf_at = r.out.find(" printf versym=2\n"), stdout_at = r.out.find(" stdout versym=2\n");
    EXPECT_NE(printf_at, std::string::npos) << r.out;
    EXPECT_NE(stdout_at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("needs libc.so.6 GLIBC_2.4=2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dynobj libc.so.6 needed=1\n"), std::string::npos) << r.out;
    size_t mine_at = r.out.find(" mine versym=1\n");
    if (export_all) {
      EXPECT_NE(mine_at, std::string::npos) << r.out;
      // Positions in the text are compared, so this relies on the dump listing the symbols in
      // table order.
      EXPECT_LT(std::max(printf_at, stdout_at), mine_at) << "unhashed symbols come first";
    } else {
      // An executable does not export its own symbols unless asked to.
      EXPECT_EQ(mine_at, std::string::npos) << r.out;
    }
  }
}

// A shared object's dynamic symbols entered from hand-made records: what
// is hidden, protected, an indirect function, versioned or an alias; then
// the versions an executable needs from it.
TEST(Shared_objects, dynamic_symbols_and_the_versions_they_need) {
  use_arm_target();
  // A string table as in the file: a zero byte at offset 0, then the names, each with its
  // terminator.
  const char names[] = "\0foo\0bar\0hid\0prot\0ifn\0LIBX_1\0LIBX_2\0data_w\0data_s\0";
  // Walks the table name by name and returns the offset, such as 1 for "foo" and 5 for "bar". An
  // unknown name gives 0, the offset of the empty string.
  auto name_at = [&](const char* n) {
    for (size_t i = 1; i < sizeof(names); i += strlen(names + i) + 1)
      if (strcmp(names + i, n) == 0) return static_cast<uint32_t>(i);
    return 0u;
  };
  // One dynamic symbol with its version entry. In versym the low 15 bits are an index into
  // version_map and the top bit marks a version that is not the default. So 0x8002 makes
  // foo@LIBX_1 and plain 3 makes foo@@LIBX_2, while index 1 means no version.
  struct Row {
    const char* name;
    unsigned char info, other;
    uint16_t shndx, versym;
    uint32_t value;
  } rows[] = {
      {"foo", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC), 0, 7, 0x8002, 0x10},
      {"foo", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC), 0, 7, 3, 0x20},
      {"bar", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC), 0, 7, 3, 0x30},
      {"hid", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC), elf::STV_HIDDEN, 7, 1, 0x40},
      {"prot", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC), elf::STV_PROTECTED, 7, 1, 0x50},
      {"ifn", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_ZOV_IFUNC), 0, 7, 1, 0x60},
      {"LIBX_1", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_OBJECT), 0, elf::SHN_ABS, 2, 0},
      {"data_w", elf::elf_st_info(elf::STB_WEAK, elf::STT_OBJECT), 0, 9, 1, 0x100},
      {"data_s", elf::elf_st_info(elf::STB_GLOBAL, elf::STT_OBJECT), 0, 9, 1, 0x100},
  };
  // Nine rows and the null symbol in front, which ELF requires at index 0. It stays all zero, so
  // the loop below starts at 1.
  const size_t count = 1 + sizeof(rows) / sizeof(rows[0]);
  std::vector<unsigned char> symbols(16 * count, 0), versym(2 * count, 0);
  for (size_t i = 1; i < count; ++i) {
    const Row& r = rows[i - 1];
    elf::Sym sym{};
    sym.st_name = name_at(r.name);
    sym.st_info = r.info;
    sym.st_other = r.other;
    sym.st_shndx = r.shndx;
    sym.st_value = r.value;
    sym.st_size = 4;
    elf::Records<32, false>::put_sym(symbols.data() + 16 * i, sym);
    elf::Endian<false>::w16(versym.data() + 2 * i, r.versym);
  }
  elf::Ehdr ehdr{};
  // Sizes of the 32-bit ELF file header and section header.
  ehdr.e_ehsize = 52;
  ehdr.e_shentsize = 40;
  Sized_dynobj<32, false> lib("libx.so.1", nullptr, 0, ehdr);
  Global_symbol_table symtab;
  // Indexed by version number. 0 and 1 are the reserved numbers and have no name.
  std::vector<const char*> version_map = {nullptr, nullptr, "LIBX_1", "LIBX_2"};
  size_t defined = 0;
  symtab.add_from_dynobj<32, false>(&lib, symbols.data(), count, names, sizeof(names),
                                    versym.data(), versym.size(), version_map, nullptr, &defined);
  // Ten records less the null symbol and less "hid", which leaves 8.
  EXPECT_EQ(defined, count - 2) << "the hidden one is not counted";
  Global_symbol* foo1 = symtab.find_symbol("foo", "LIBX_1");
  Global_symbol* foo2 = symtab.find_symbol("foo", "LIBX_2");
  ASSERT_NE(foo1, nullptr);
  ASSERT_NE(foo2, nullptr);
  // Two versions of one name are two symbols; the plain name leads to the default one.
  EXPECT_NE(foo1, foo2);
  EXPECT_FALSE(foo1->is_default_version());
  EXPECT_EQ(symtab.find_symbol("foo", nullptr), foo2) << "the default version";
  EXPECT_EQ(symtab.find_symbol("hid", nullptr), nullptr);
  Global_symbol* prot = symtab.find_symbol("prot", nullptr);
  ASSERT_NE(prot, nullptr);
  EXPECT_EQ(prot->visibility(), elf::STV_DEFAULT);
  // Protected visibility binds references inside the library, not those of the executable. The
  // symbol therefore gets default visibility, and the fact is kept in a flag.
  EXPECT_TRUE(prot->shared_definition_protected());
  // An indirect function is resolved by its own library, so to users of the library it is an
  // ordinary function.
  EXPECT_EQ(symtab.find_symbol("ifn", nullptr)->type(), elf::STT_FUNC);
  ASSERT_NE(symtab.find_symbol("LIBX_1", nullptr), nullptr) << "the version's own symbol";
  Global_symbol* w = symtab.find_symbol("data_w", nullptr);
  Global_symbol* st = symtab.find_symbol("data_s", nullptr);
  ASSERT_TRUE(w->has_alias_ring() && st->has_alias_ring());
  // data_w and data_s have the same section and value. With two members in the ring, each one
  // leads to the other.
  EXPECT_EQ(symtab.alias_of(w), st);
  EXPECT_EQ(symtab.alias_of(st), w);

  // Too few version entries: nothing is added.
  Global_symbol_table other;
  testing::internal::CaptureStderr();
  // The versions are cut to 18 bytes, nine entries for ten symbols. The whole table must be
  // refused, so even "bar", whose own entry is there, is not entered.
  other.add_from_dynobj<32, false>(&lib, symbols.data(), count, names, sizeof(names),
                                   versym.data(), 2 * count - 2, version_map, nullptr, &defined);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("libx.so.1: too few symbol versions"),
            std::string::npos);
  EXPECT_EQ(other.find_symbol("bar", nullptr), nullptr);

  // An executable using foo@LIBX_1 and bar@LIBX_2, defining main_sym, with
  // a forced-local entry numbered past the listed symbols.
  String_intern_pool dynpool;
  Output_versions versions(nullptr, &dynpool);
  Global_symbol* bar = symtab.find_symbol("bar", "LIBX_2");
  Global_symbol* main_sym =
      symtab.define_as_constant("main_sym", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_OBJECT,
                                elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  Global_symbol* hidden =
      symtab.define_as_constant("hidden_sym", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_OBJECT,
                                elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, false);
  // Symbol names have to be in the pool before its offsets are assigned below.
  for (Global_symbol* sym : {foo1, bar, main_sym, hidden}) dynpool.add_cstring(sym->name(), false);
  // Recorded for the two symbols that come from the library. main_sym and hidden have no version
  // and must not lead to a need.
  versions.record_version(&symtab, &dynpool, foo1);
  versions.record_version(&symtab, &dynpool, bar);
  foo1->set_dynsym_index(1);
  bar->set_dynsym_index(2);
  main_sym->set_dynsym_index(3);
  // Leaves 4 to 6 without a symbol, so the version table has to be sized by the highest index and
  // not by the number of symbols.
  hidden->set_dynsym_index(7);
  std::vector<Global_symbol*> listed = {foo1, bar, main_sym, hidden};
  std::vector<Global_symbol*> dynsyms = listed;
  EXPECT_EQ(versions.finalize<32>(&symtab, 8, &dynsyms), 8u) << "no definitions to make";
  // Comes after finalize, which may still add version and library names to the pool, and before
  // the section contents, which store offsets into it.
  dynpool.assign_offsets();
  unsigned char* buffer = nullptr;
  size_t size = 0;
  versions.symbol_section_contents<false>(&symtab, &dynpool, 1, listed, &buffer, &size);
  ASSERT_EQ(size, 16u) << "room for index 7, beyond the listed count";
  // By symbol index: 0 for the null entry, 0x8002 for foo with the mark of a non-default version,
  // 3 for bar, 1 for main_sym, zeros for the gap from 4 to 6, and 1 for index 7.
  const uint16_t expect[8] = {0, 0x8002, 3, 1, 0, 0, 0, 1};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(elf::Endian<false>::r16(buffer + 2 * i), expect[i]) << i;
  free(buffer);
  unsigned groups = 0;
  versions.need_section_contents<false>(&dynpool, &buffer, &size, &groups);
  // One 16-byte record for the library and two of 16 bytes for its versions.
  ASSERT_EQ(size, 48u);
  EXPECT_EQ(groups, 1u);
  // Fields of the library's record in order: format version 1, two needed versions, the library's
  // name, the distance 16 to the first version record, and 0 because no other library follows.
  EXPECT_EQ(elf::Endian<false>::r16(buffer), 1);
  EXPECT_EQ(elf::Endian<false>::r16(buffer + 2), 2);
  EXPECT_EQ(r32(buffer + 4), dynpool.offset_of("libx.so.1"));
  EXPECT_EQ(r32(buffer + 8), 16u);
  EXPECT_EQ(r32(buffer + 12), 0u);
  const char* vnames[] = {"LIBX_1", "LIBX_2"};
  for (unsigned k = 0; k < 2; ++k) {
    const unsigned char* a = buffer + 16 + 16 * k;
    EXPECT_EQ(r32(a), elf::sysv_hash(vnames[k]));
    // The same numbers 2 and 3 that the version table uses for foo and bar; a mismatch would tie a
    // symbol to the wrong version.
    EXPECT_EQ(elf::Endian<false>::r16(a + 6), 2 + k);
    EXPECT_EQ(r32(a + 8), dynpool.offset_of(vnames[k]));
    // Distance to the next version record, with 0 ending the list.
    EXPECT_EQ(r32(a + 12), k == 0 ? 16u : 0u);
  }
  free(buffer);
}

// One instance per soname; the needed libraries are checked once every
// input is read.
TEST(Shared_objects, one_instance_per_soname_and_needed_libraries) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no sysroot";
  harness::Run_result twice = run_dump({libc_so, libc_so});
  size_t first = twice.out.find("dynobj " + libc_so);
  ASSERT_NE(first, std::string::npos) << twice.out;
  // Searching on from behind the first match shows that the library named twice is listed once.
  EXPECT_EQ(twice.out.find("dynobj " + libc_so, first + 1), std::string::npos) << twice.out;
  EXPECT_EQ(twice.err.find(": error: "), std::string::npos) << twice.err;
  // The library needs the loader, and the loader is not among the inputs. With this option that is
  // an error naming both files.
  harness::Run_result copy = run_dump({"--copy-dt-needed-entries", libc_so});
  EXPECT_NE(copy.err.find(dump + ": error: --copy-dt-needed-entries is not supported but is "
                                 "required for ld-linux-armhf.so.3 in " + libc_so + "\n"),
            std::string::npos)
      << copy.err;
}

// Damage one field of a copy of the library; every case is a counted
// error with the library's name, never a crash or a hang.
TEST(Shared_objects, damaged_records_are_errors) {
  // For each case, overwrites one field in a fresh copy of the library and reads the copy. Field
  // positions come from the undamaged file, so the test does not depend on the layout of one
  // particular build.
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no sysroot";
  harness::Mini_elf elf = harness::Mini_elf::load(libc_so);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  const std::string image = elf.image();
  uint64_t shoff = elf.header().e_shoff;
  // The first section of the given type, or 0 if there is none.
  auto section_index = [&](uint32_t type) {
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].hdr.sh_type == type) return i;
    return size_t{0};
  };
  // File offset of a field in a section header. 32-bit headers are 40 bytes long, with the size at
  // 20, the link at 24 and the info field at 28; for the version sections info holds the number of
  // records.
  auto header_field = [&](uint32_t type, unsigned field_offset) {
    return shoff + 40 * section_index(type) + field_offset;
  };
  auto section_start = [&](uint32_t type) {
    return elf.sections()[section_index(type)].hdr.sh_offset;
  };
  // Writes value at offset, width bytes long. The message is what must follow the file's name in
  // the error line, and the numbers in it are the damaged values in decimal: 0xfeff appears as
  // 65279.
  struct Case {
    const char* label;
    uint64_t offset;
    uint32_t value;
    unsigned width;
    const char* message;
  } cases[] = {
      {"verdef count beyond the records", header_field(elf::SHT_ZOV_verdef, 28), 0xffffffff, 4,
       "verdef vd_next field out of range"},
      {"verdef version", section_start(elf::SHT_ZOV_verdef), 7, 2, "unexpected verdef version 7"},
      {"verdef aux", section_start(elf::SHT_ZOV_verdef) + 12, 0x7fffffff, 4,
       "verdef vd_aux field out of range: 2147483647"},
      {"verneed count beyond the records", header_field(elf::SHT_ZOV_verneed, 28), 0xffffffff, 4,
       "verneed vn_next field out of range"},
      {"vernaux count beyond the records", section_start(elf::SHT_ZOV_verneed) + 2, 0xffff, 2,
       "verneed vna_next field out of range"},
      {"versym section too small", header_field(elf::SHT_ZOV_versym, 20), 4, 4,
       "too few symbol versions"},
      {"dynamic symbol names link", header_field(elf::SHT_DYNSYM, 24), 0xfeff, 4,
       "invalid dynamic symbol table name index: 65279"},
      {"dynamic symbol table size", header_field(elf::SHT_DYNSYM, 20), 17, 4,
       "size of dynamic symbols is not multiple of symbol size"},
  };
  harness::Temp_dir t;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bad = image;
    // Without this, an offset past the end of the file would write outside the string.
    ASSERT_LE(c.offset + c.width, bad.size());
    // Lowest byte first, the byte order of the file: value 7 with width 2 becomes the bytes 07 00.
    for (unsigned k = 0; k < c.width; ++k)
      bad[c.offset + k] = static_cast<char>((c.value >> (8 * k)) & 0xff);
    std::string path = t.file("bad" + std::to_string(n++) + ".so");
    harness::write_file(path, bad);
    harness::Run_result r = run_dump({path});
    EXPECT_NE(r.err.find(dump + ": error: " + path + ": " + c.message), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    // An ordinary failed link, as opposed to an end by a signal or by an internal check.
    EXPECT_EQ(r.status, 1);
  }
}

// Random damage to the library's section headers and its symbol, version
// and dynamic sections: an error at worst, never a crash, a hang or an
// internal error.
TEST(Shared_objects, random_damage_is_an_error_not_a_crash) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no sysroot";
  harness::Mini_elf elf = harness::Mini_elf::load(libc_so);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  // Ranges of the file that may be damaged, as offset and length. The section header table comes
  // first, then the sections whose contents the reader takes apart.
  std::vector<std::pair<uint64_t, uint64_t>> regions = {
      {elf.header().e_shoff, 40ull * elf.sections().size()}};
  for (const auto& sec : elf.sections())
    if (sec.hdr.sh_type == elf::SHT_DYNSYM || sec.hdr.sh_type == elf::SHT_ZOV_versym ||
        sec.hdr.sh_type == elf::SHT_ZOV_verdef || sec.hdr.sh_type == elf::SHT_ZOV_verneed ||
        sec.hdr.sh_type == elf::SHT_DYNAMIC)
      regions.emplace_back(sec.hdr.sh_offset, sec.hdr.sh_size);
  // A fixed seed makes each run damage the same bytes for the same library, so a failing round can
  // be repeated.
  uint32_t seed = 20261231;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short time, so the lowest eight are dropped.
    return seed >> 8;
  };
  harness::Temp_dir t;
  std::string path = t.file("damaged.so");
  harness::Run_options opts;
  // Three dumps at once, so damaged symbols are also walked by the code that prints them, resolves
  // them and builds the dynamic tables.
  opts.env["VANTOR_DUMP"] = "resolution,cref,dynamic";
  for (int round = 0; round < 60; ++round) {
    // Starts from the undamaged library in each round, so damage does not pile up and a round
    // stands for itself.
    std::string image = elf.image();
    // From one to six bytes.
    int changes = 1 + static_cast<int>(next() % 6);
    for (int c = 0; c < changes; ++c) {
      const auto& region = regions[next() % regions.size()];
      // An empty section has no byte to change, and the modulo below would divide by zero.
      if (region.second == 0) continue;
      image[region.first + next() % region.second] = static_cast<char>(next());
    }
    harness::write_file(path, image);
    harness::Run_result r =
        harness::run({dump, "-o", "/dev/null/out", "--cref", path}, opts);
    SCOPED_TRACE("round " + std::to_string(round));
    // The exit status is left open, as some changes do no harm. What must not happen is an end by
    // a signal.
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------- reports

TEST(Cross_reference, table_and_symbol_counts) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.c", "extern int shared_x;\nextern int x;\nint *p = &x;\n"
                                             "int *ps = &shared_x;\n");
  std::string b = harness::compile(t, "b.c",
                                   "int x = 1;\n__asm__(\".symver y_v1, y@V1\\n.symver y_v2, y@@V2\");\n"
                                   "int y_v1 = 1, y_v2 = 2;\n"
                                   "int a_name_of_fifty_characters_or_more_for_the_table = 3;\n");
  harness::Run_options opts;
  opts.env["VANTOR_DUMP"] = "cref";
  opts.env["LC_ALL"] = "C";
  // The "-" sends the symbol counts to standard output, so they can be checked together with the
  // table.
  harness::Run_result r = harness::run({dump, "-o", "/dev/null/out", "--cref",
                                        "--print-symbol-counts", "-", a, b, libc_so},
                                       opts);
  std::string pad(50, ' ');
  // A line of the table: the name padded to column 50, then the file. The long name in b.c has 48
  // characters and gets two spaces, and a name of 50 or more would get one.
  auto row = [&](const std::string& name, const std::string& file) {
    return name + std::string(name.size() >= 50 ? 1 : 50 - name.size(), ' ') + file + "\n";
  };
  // The first object defines p and ps; its references to x and shared_x are not counted. The
  // second has six: x, y_v1, y_v2, the long name and the two versions of y.
  EXPECT_NE(r.out.find("symbols " + a + " 2 2\nsymbols " + b + " 6 6\nsymbols " + libc_so + " "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nCross Reference Table\n\n" + row("Symbol", "File")), std::string::npos)
      << r.out;
  // The definer first, then the referrer; a shared definition first too.
  EXPECT_NE(r.out.find(row("x", b) + pad + a + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(row("y@V1", b) + row("y@@V2", b)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(row("a_name_of_fifty_characters_or_more_for_the_table", b)),
            std::string::npos)
      << r.out;
  // Nothing defines shared_x, so the object that refers to it stands on the symbol's first line.
  EXPECT_NE(r.out.find(row("shared_x", a)), std::string::npos) << r.out;
  // Names that only the shared object knows are not listed.
  EXPECT_EQ(r.out.find("\nprintf"), std::string::npos);

  // The directories in this path do not exist, so the count file cannot be created, and the error
  // must carry the system's reason.
  harness::Run_result bad = harness::run({dump, "-o", "/dev/null/out", "--print-symbol-counts",
                                          t.file("no/such/dir/counts"), a},
                                         opts);
  EXPECT_NE(bad.err.find(dump + ": error: cannot open symbol count file " +
                         t.file("no/such/dir/counts") + ": No such file or directory\n"),
            std::string::npos)
      << bad.err;
}

}  // namespace
