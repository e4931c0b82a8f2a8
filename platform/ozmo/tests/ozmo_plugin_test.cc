// The "plugin" target with a host plugin that claims files starting with
// "OZPLUGIN" and gives each two symbols.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "ozmo/ozmo.h"

using harness::Temp_dir;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a Handle made from a failed
// ozmo_openr closes nothing and can be tested like a plain pointer.
struct Closer {
  void operator()(ozmo* f) const { ozmo_close(f); }
};
using Handle = std::unique_ptr<ozmo, Closer>;

// capture has no argument for a context, so the error text collects in this global, which outlives
// a test: SetUp clears it, and a test that wants the reports of one step clears it again.
std::string messages;
void capture(const char* fmt, va_list ap) {
  // vsnprintf cuts a message at 1023 characters and still ends it with a null byte. The newline
  // added after it marks where one report stops, which lets a test count reports.
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, ap);
  messages += buf;
  messages += '\n';
}

// name -> class letter, as the symbol lister sees them.
std::map<std::string, char> symbols_of(ozmo* f) {
  std::map<std::string, char> out;
  // The bound is in bytes, so it is divided by the pointer size to get the number of slots. A
  // bound of zero or below fails the test and gives an empty map; a negative count from the read
  // runs no loop. Symbols with empty names are left out, and of two with the same name the later
  // class stays.
  long need = ozmo_get_symtab_upper_bound(f);
  EXPECT_GT(need, 0) << ozmo_errmsg(ozmo_get_error());
  if (need <= 0) return out;
  std::vector<ozmo_symbol*> syms(static_cast<size_t>(need) / sizeof(ozmo_symbol*));
  long n = ozmo_canonicalize_symtab(f, syms.data());
  for (long i = 0; i < n; ++i)
    if (*syms[static_cast<size_t>(i)]->name)
      out[syms[static_cast<size_t>(i)]->name] = static_cast<char>(ozmo_decode_symclass(syms[static_cast<size_t>(i)]));
  return out;
}

// A file the plugin claims and a clang object it does not.
class OzmoPlugin : public testing::Test {
 protected:
  void SetUp() override {
    harness::write_file(ir, "OZPLUGIN intermediate code, not an object\n");
    obj = harness::compile(dir, "e.c", "int elf_defined(void) { return 1; }\nextern int elf_needed;\nint *p = &elf_needed;\n");
    ASSERT_FALSE(obj.empty());
    ozmo_init();
    ozmo_set_error_handler(capture);
    messages.clear();
  }
  Temp_dir dir;
  // Members are initialised in the order of their declaration, so dir has to stand before ir,
  // whose initialiser calls it.
  std::string ir = dir.file("ir.o"), obj;
};

TEST_F(OzmoPlugin, ClaimedFilesHaveThePluginsSymbolsUnclaimedReadAsElf) {
  ozmo_plugin_set_plugin(OZMO_TEST_PLUGIN);

  Handle c(ozmo_openr(ir.c_str(), "plugin"));
  ASSERT_TRUE(c && ozmo_check_format(c.get(), ozmo_object)) << ozmo_errmsg(ozmo_get_error());
  EXPECT_TRUE(ozmo_plugin_target_p(c->target_vec));
  EXPECT_EQ(symbols_of(c.get()), (std::map<std::string, char>{{"plugin_defined", 'T'}, {"plugin_needed", 'U'}}));

  // A file in memory reaches the plugin through a copy.
  std::string bytes = harness::read_file(ir);
  Handle m(ozmo_openr_memory("in-memory", "plugin", bytes.data(), bytes.size()));
  ASSERT_TRUE(m && ozmo_check_format(m.get(), ozmo_object)) << ozmo_errmsg(ozmo_get_error());
  EXPECT_EQ(symbols_of(m.get()).size(), 2u);

  // An ELF object is not claimed: it reads as with its own target.
  Handle e(ozmo_openr(obj.c_str(), "plugin"));
  ASSERT_TRUE(e && ozmo_check_format(e.get(), ozmo_object)) << ozmo_errmsg(ozmo_get_error());
  EXPECT_STREQ(e->target_vec->name, "elf32-littlearm");
  Handle plain(ozmo_openr(obj.c_str(), nullptr));
  ASSERT_TRUE(plain && ozmo_check_format(plain.get(), ozmo_object));
  std::map<std::string, char> elf_syms = symbols_of(e.get());
  EXPECT_EQ(elf_syms, symbols_of(plain.get()));
  EXPECT_EQ(elf_syms["elf_defined"], 'T');
  EXPECT_EQ(elf_syms["elf_needed"], 'U');

  // A named ELF target does not offer the file to the plugin.
  Handle named(ozmo_openr(ir.c_str(), "elf32-littlearm"));
  ASSERT_TRUE(named);
  EXPECT_FALSE(ozmo_check_format(named.get(), ozmo_object));
  EXPECT_EQ(messages, "");
}

TEST_F(OzmoPlugin, ArchiveIndexAndMembersSeeClaimedSymbols) {
  ozmo_plugin_set_plugin(OZMO_TEST_PLUGIN);
  std::string lib = dir.file("libmixed.a");
  // Both rounds write the same path. The reading Handle belongs to the loop body, so the regular
  // archive is closed before the thin one is written over it.
  for (bool thin : {false, true}) {
    SCOPED_TRACE(thin ? "thin" : "regular");
    ozmo* out = ozmo_openw(lib.c_str(), "plugin");
    ASSERT_TRUE(out && ozmo_set_format(out, ozmo_archive));
    out->has_armap = true;
    out->is_thin_archive = thin;
    out->flags |= OZMO_DETERMINISTIC_OUTPUT;
    ozmo* ma = ozmo_openr(ir.c_str(), "plugin");
    ozmo* mb = ozmo_openr(obj.c_str(), "plugin");
    ASSERT_TRUE(ma && mb);
    ma->archive_next = mb;
    ASSERT_TRUE(ozmo_set_archive_head(out, ma));
    // The members stay open until the output is closed, and the result of that close is checked
    // because it reports whether the archive was written.
    ASSERT_TRUE(ozmo_close(out)) << ozmo_errmsg(ozmo_get_error());
    ozmo_close(ma);
    ozmo_close(mb);

    Handle r(ozmo_openr(lib.c_str(), "plugin"));
    ASSERT_TRUE(r && ozmo_check_format(r.get(), ozmo_archive));
    std::set<std::string> index;
    // OZMO_NO_MORE_SYMBOLS serves twice: passed in, it asks for the first entry; returned, it ends
    // the walk. The expected set has neither plugin_needed nor elf_needed, since the index lists
    // definitions.
    ozmo_archive_symbol* ent = nullptr;
    for (ozmo_symindex i = ozmo_get_next_mapent(r.get(), OZMO_NO_MORE_SYMBOLS, &ent); i != OZMO_NO_MORE_SYMBOLS;
         i = ozmo_get_next_mapent(r.get(), i, &ent))
      index.insert(ent->name);
    EXPECT_EQ(index, (std::set<std::string>{"plugin_defined", "elf_defined", "p"}));
    std::vector<std::map<std::string, char>> members;
    for (ozmo* m = ozmo_openr_next_archived_file(r.get(), nullptr); m; m = ozmo_openr_next_archived_file(r.get(), m)) {
      EXPECT_TRUE(ozmo_check_format(m, ozmo_object)) << ozmo_errmsg(ozmo_get_error());
      members.push_back(symbols_of(m));
    }
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], (std::map<std::string, char>{{"plugin_defined", 'T'}, {"plugin_needed", 'U'}}));
    EXPECT_EQ(members[1]["elf_defined"], 'T');
  }
}

TEST_F(OzmoPlugin, MissingPluginIsReportedAndElfStillReads) {
  std::string missing = dir.file("libmissing.so");
  ozmo_plugin_set_plugin(missing.c_str());
  Handle c(ozmo_openr(ir.c_str(), "plugin"));
  ASSERT_TRUE(c);
  EXPECT_FALSE(ozmo_check_format(c.get(), ozmo_object));
  EXPECT_EQ(ozmo_get_error(), ozmo_error_file_not_recognized);
  Handle e(ozmo_openr(obj.c_str(), "plugin"));
  ASSERT_TRUE(e && ozmo_check_format(e.get(), ozmo_object));
  // Position 0 means the text begins with the plugin's report, and a first newline in the last
  // position means there is just one report, though two files, c and e, were offered after the
  // plugin was set.
  EXPECT_EQ(messages.find(missing + ": failed to load plugin: "), 0u) << messages;
  EXPECT_EQ(messages.find('\n'), messages.size() - 1) << "reported once: " << messages;

  // A file that is no plugin says so.
  messages.clear();
  ozmo_plugin_set_plugin(obj.c_str());
  Handle e2(ozmo_openr(obj.c_str(), "plugin"));
  ASSERT_TRUE(e2 && ozmo_check_format(e2.get(), ozmo_object));
  EXPECT_NE(messages.find(obj + ": failed to load plugin: "), std::string::npos) << messages;
}

#ifdef OZMO_MARROW_PLUGIN
// The stand-in link-time plugin loads, registers its hooks and claims nothing.
TEST_F(OzmoPlugin, StandInPluginClaimsNothing) {
  ozmo_plugin_set_plugin(OZMO_MARROW_PLUGIN);
  Handle e(ozmo_openr(obj.c_str(), "plugin"));
  ASSERT_TRUE(e && ozmo_check_format(e.get(), ozmo_object)) << ozmo_errmsg(ozmo_get_error());
  EXPECT_STREQ(e->target_vec->name, "elf32-littlearm");
  Handle c(ozmo_openr(ir.c_str(), "plugin"));
  ASSERT_TRUE(c);
  EXPECT_FALSE(ozmo_check_format(c.get(), ozmo_object));
  EXPECT_EQ(messages, "");
}
#endif

}  // namespace
