// The plugin stand-in as a linker sees it: it loads, takes the transfer
// vector, registers its handlers, claims only the relocatable objects that
// carry its section (giving their global symbols), writes the resolutions
// the linker reports and hands the claimed objects back; other and broken
// files are left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "plugin-api/plugin_interface.h"

namespace {

// What the plugin gave the fake linker.
plugin_claim_file_handler claim = nullptr;
plugin_all_symbols_read_handler all_read = nullptr;
plugin_cleanup_handler cleanup = nullptr;
// The hooks get no context pointer of the test's own, so what they receive gathers in these
// globals. Nothing clears them: the entries of all claimed inputs pile up here until the checks at
// the end.
std::vector<std::string> added_symbols;  // "name kind visibility"
std::vector<std::string> added_files;

int register_claim(plugin_claim_file_handler f) { claim = f; return PLUGIN_STATUS_OK; }
int register_all_read(plugin_all_symbols_read_handler f) { all_read = f; return PLUGIN_STATUS_OK; }
int register_cleanup(plugin_cleanup_handler f) { cleanup = f; return PLUGIN_STATUS_OK; }
// Flattens each symbol to one string so that whole lists can be sorted and compared; a weak
// definition of default visibility named soft becomes "soft 1 0". The handle is ignored, so
// entries don't tell which input they came from.
int add_symbols(void*, int n, const Plugin_symbol* syms) {
  for (int i = 0; i < n; ++i)
    added_symbols.push_back(std::string(syms[i].name) + " " + std::to_string(syms[i].def) + " " +
                            std::to_string(syms[i].visibility));
  return PLUGIN_STATUS_OK;
}
// Every symbol resolves as prevailing.
int get_symbols(const void*, int n, Plugin_symbol* syms) {
  for (int i = 0; i < n; ++i) syms[i].resolution = PLUGIN_RES_PREVAILING;
  return PLUGIN_STATUS_OK;
}
int add_input_file(const char* path) {
  added_files.push_back(path);
  return PLUGIN_STATUS_OK;
}

TEST(plugin, claims_objects_with_its_section) {
  std::string path = harness::bin_dir() + "/../libexec/halc/arm-velmor-linux-dorarod/1.0.0/libmarrow.so";
  void* h = dlopen(path.c_str(), RTLD_NOW);
  ASSERT_NE(h, nullptr) << dlerror();
  auto onload = reinterpret_cast<plugin_onload>(dlsym(h, "onload"));
  ASSERT_NE(onload, nullptr);
  harness::Temp_dir dir;
  // The option entry below points into this string's buffer, so it has to stay alive and unchanged
  // while the plugin may read it.
  std::string res = "-fresolution=" + dir.file("res");
  Plugin_transfer_entry tv[10] = {};
  auto put = [&](int k, int tag, void* p) {
    tv[k].tag = tag;
    tv[k].u.ptr = p;
  };
  put(0, PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK, reinterpret_cast<void*>(register_claim));
  put(1, PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK, reinterpret_cast<void*>(register_all_read));
  put(2, PLUGIN_TAG_REGISTER_CLEANUP_HOOK, reinterpret_cast<void*>(register_cleanup));
  put(3, PLUGIN_TAG_ADD_SYMBOLS, reinterpret_cast<void*>(add_symbols));
  put(4, PLUGIN_TAG_GET_SYMBOLS_V2, reinterpret_cast<void*>(get_symbols));
  put(5, PLUGIN_TAG_ADD_INPUT_FILE, reinterpret_cast<void*>(add_input_file));
  tv[6].tag = PLUGIN_TAG_OPTION;
  tv[6].u.string = res.c_str();
  // onload is given no count; this entry is what ends the vector.
  tv[7].tag = PLUGIN_TAG_END;
  ASSERT_EQ(onload(tv), PLUGIN_STATUS_OK);
  ASSERT_TRUE(claim && all_read && cleanup);
  int claimed = 1;
  // A claim without a file succeeds and claims nothing. claimed starts at 1, so the 0 must have
  // been written by the handler.
  EXPECT_EQ(claim(nullptr, &claimed), PLUGIN_STATUS_OK);
  EXPECT_EQ(claimed, 0);

  // The checks above need no compiler. GTEST_SKIP returns from the test, so the library is closed
  // first.
  if (!harness::have_clang()) {
    dlclose(h);
    GTEST_SKIP() << "no clang";
  }
  // The assembly adds the one-byte section that gets the object claimed. -fno-common makes inner a
  // plain definition rather than a common symbol, and mine is static, so it must not be reported.
  std::string ir = harness::compile(dir, "ir.c",
                                    "__asm__(\".section .marrow.ir,\\\"\\\",%progbits\\n.byte 1\\n.previous\\n\");\n"
                                    "extern int other(void);\n"
                                    "__attribute__((weak)) int soft(void) { return 1; }\n"
                                    "__attribute__((visibility(\"hidden\"))) int inner;\n"
                                    "static int mine(void) { return 2; }\n"
                                    "int used(void) { return other() + mine(); }\n",
                                    harness::Target::arm, {"-O1", "-fno-common"});
  // This object also defines used, but lacks the section; claiming it would add a surplus "used 0
  // 0".
  std::string plain = harness::compile(dir, "plain.c", "int used(void) { return 3; }\n");
  ASSERT_FALSE(ir.empty() || plain.empty());
  std::string bytes = harness::read_file(ir);
  harness::write_file(dir.file("short.o"), bytes.substr(0, bytes.size() / 2));
  // The first byte matches that of the ELF magic, the second does not.
  harness::write_file(dir.file("noise.o"), std::string(4096, '\x7f'));
  // An archive member: the object's bytes behind 100 others.
  harness::write_file(dir.file("member.a"), std::string(100, 'x') + bytes);
  struct Input {
    std::string file;
    int64_t offset;
    bool claimed;
  };
  // The order counts: added_files is checked below with ir first and the member second.
  const Input inputs[] = {
      {ir, 0, true},
      {plain, 0, false},
      {dir.file("short.o"), 0, false},
      {dir.file("noise.o"), 0, false},
      {dir.file("member.a"), 100, true},
  };
  int handles = 0;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.file);
    int fd = open(in.file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // For the member this gives 100 + N - 100 = N, the object's own size. The seek also leaves the
    // descriptor at the end of the file, so the handler can't count on its position.
    off_t size = lseek(fd, 0, SEEK_END) - in.offset;
    Plugin_input_file f{in.file.c_str(), fd, in.offset, size, &handles};
    // Neither expected value, so a handler that leaves claimed untouched fails for every input.
    claimed = -1;
    EXPECT_EQ(claim(&f, &claimed), PLUGIN_STATUS_OK);
    EXPECT_EQ(claimed, in.claimed ? 1 : 0);
    // Closed before all_read runs, so the plugin can't use this descriptor for its later work.
    close(fd);
  }
  // The globals of each claimed object: kind (0 definition, 1 weak
  // definition, 2 undefined) and visibility (3 hidden).
  const std::vector<std::string> each = {"soft 1 0", "inner 0 3", "used 0 0", "other 2 0"};
  std::vector<std::string> want = each;
  // Two inputs are claimed with the same source symbols, so each string is expected twice, eight
  // in all.
  want.insert(want.end(), each.begin(), each.end());
  std::vector<std::string> got = added_symbols;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(all_read(), PLUGIN_STATUS_OK);
  ASSERT_EQ(added_files.size(), 2u);
  EXPECT_EQ(added_files[0], ir);
  // The member came back as a file of its own, with the object's bytes.
  EXPECT_EQ(harness::read_file(added_files[1]), bytes);
  std::string r = harness::read_file(dir.file("res"));
  // The file starts with the number of claimed objects; each object's name is then followed by its
  // symbol count, 4 as in the list above.
  EXPECT_EQ(r.substr(0, 2), "2\n");
  EXPECT_NE(r.find(ir + " 4\n"), std::string::npos) << r;
  EXPECT_NE(r.find(dir.file("member.a") + " 4\n"), std::string::npos) << r;
  EXPECT_NE(r.find("2 used\n"), std::string::npos) << r;
  EXPECT_EQ(cleanup(), PLUGIN_STATUS_OK);
  // The extracted member is the plugin's temporary file, and cleanup deletes it. The handlers live
  // in the library, so dlclose comes last.
  EXPECT_FALSE(harness::file_exists(added_files[1]));
  dlclose(h);
}

}  // namespace
