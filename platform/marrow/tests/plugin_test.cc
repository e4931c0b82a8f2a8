// The plugin stand-in as a linker sees it: it loads, takes the transfer
// vector, registers its three handlers and claims no file.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

struct plugin_input_file;
using claim_fn = int32_t (*)(const plugin_input_file*, int32_t*);
using plain_fn = int32_t (*)();
struct entry {
  int32_t tag;
  union {
    intptr_t value;
    const char* string;
    void* function;
  } u;
};

claim_fn claim = nullptr;
plain_fn all_read = nullptr, cleanup = nullptr;
int32_t register_claim(claim_fn f) { claim = f; return 0; }
int32_t register_all_read(plain_fn f) { all_read = f; return 0; }
int32_t register_cleanup(plain_fn f) { cleanup = f; return 0; }

TEST(plugin, registers_its_handlers_and_claims_nothing) {
  std::string path = harness::bin_dir() + "/../libexec/halc/arm-velmor-linux-dorarod/1.0.0/libmarrow.so";
  void* h = dlopen(path.c_str(), RTLD_NOW);
  ASSERT_NE(h, nullptr) << dlerror();
  auto onload = reinterpret_cast<int32_t (*)(entry*)>(dlsym(h, "onload"));
  ASSERT_NE(onload, nullptr);
  entry tv[] = {
      {1, {.value = 1}},
      {2, {.value = 100}},
      {3, {.value = 1}},
      {4, {.string = "-fresolution=x.res"}},
      {5, {.function = reinterpret_cast<void*>(register_claim)}},
      {6, {.function = reinterpret_cast<void*>(register_all_read)}},
      {7, {.function = reinterpret_cast<void*>(register_cleanup)}},
      {15, {.string = "a.out"}},
      {0, {.value = 0}},
  };
  EXPECT_EQ(onload(tv), 0);
  ASSERT_NE(claim, nullptr);
  ASSERT_NE(all_read, nullptr);
  ASSERT_NE(cleanup, nullptr);
  int32_t claimed = 1;
  EXPECT_EQ(claim(nullptr, &claimed), 0);
  EXPECT_EQ(claimed, 0);
  EXPECT_EQ(all_read(), 0);
  EXPECT_EQ(cleanup(), 0);
  dlclose(h);
}

}  // namespace
