// Benchmark (not a test): demangle 100,000 real mangled names, taken from an
// object the compiler makes from generated C++ declarations, on one core;
// then the cost per character of ever longer names.
//   demangle_bench [COUNT]

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

// Measures demangling speed in two ways: over names the compiler made, and over single names of
// growing length. main compiles the text of generate_source, collects the object's Itanium names
// and repeats them in turn until the requested count is reached; the second part builds its names
// by hand. The generator makes 8 x 5 x 12 x 6 = 2880 combinations, each with a plain function, a
// static member, a member template and an object that needs a constructor and a destructor. For
// instance, the second function is f1(ns0::Box0<int, unsigned long>*, unsigned long, void
// (*)(int)).
std::string generate_source() {
  const char* types[] = {"int", "char", "unsigned long", "double", "const char*", "bool",
                         "unsigned short", "float*", "long long", "signed char",
                         "ns0::Box0<int, char>", "ns1::Box1<double, ns0::Box0<int, int>>"};
  const int ntypes = sizeof types / sizeof types[0];
  std::string s;
  for (int n = 0; n < 8; ++n) {
    s += "namespace ns" + std::to_string(n) + " {\n";
    for (int b = 0; b < 5; ++b)
      s += "template <class T, class U> struct Box" + std::to_string(b) +
           " { static T get(U, const T&); template <class V> void put(V*, U); "
           "Box" + std::to_string(b) + "(T); ~Box" + std::to_string(b) + "(); };\n";
    s += "}\n";
  }
  std::string calls;
  int id = 0;
  for (int n = 0; n < 8; ++n)
    for (int b = 0; b < 5; ++b)
      for (int i = 0; i < ntypes; ++i)
        for (int j = 0; j < ntypes; j += 2) {
          std::string box = "ns" + std::to_string(n) + "::Box" + std::to_string(b) + "<" +
                            types[i] + ", " + types[j] + ">";
          std::string f = "f";
          f += std::to_string(id++);
          s += "void " + f + "(" + box + "*, " + types[j] + ", void (*)(" + types[i] + "));\n";
          // Dereferenced null pointers stand in for arguments of each type without needing a
          // constructor; the object is read for its symbols and not run.
          calls += "  " + f + "(0, *(" + types[j] + "*)0, 0);\n";
          calls += "  " + box + "::get(*(" + types[j] + "*)0, *(" + types[i] + "*)0);\n";
          calls += "  ((" + box + "*)0)->put((" + types[(i + j) % ntypes] + "*)0, *(" +
                   types[j] + "*)0);\n";
          calls += "  { " + box + " x(*(" + types[i] + "*)0); }\n";
        }
  s += "void use() {\n" + calls + "}\n";
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  size_t want = argc > 1 ? (size_t)atol(argv[1]) : 100000;
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "names.cc", generate_source(), harness::Target::arm,
                                     {"-O0", "-std=c++17"});
  if (obj.empty()) return 1;
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  std::vector<std::string> unique;
  for (const auto& s : elf.symbols())
    if (s.name.rfind("_Z", 0) == 0) unique.push_back(s.name);
  // The modulo below needs at least one name.
  if (unique.empty()) return 1;
  std::vector<const char*> names;
  size_t chars = 0;
  for (size_t i = 0; names.size() < want; ++i) {
    // Points into unique, which must not change until the timed loop is done.
    names.push_back(unique[i % unique.size()].c_str());
    chars += unique[i % unique.size()].size();
  }
  // The clock starts after the names are gathered, so the interval covers demangling, strlen and
  // free.
  auto t0 = std::chrono::steady_clock::now();
  size_t failed = 0, out = 0;
  for (const char* n : names) {
    char* r = cplus_demangle(n, dem_opt_params | dem_opt_ansi);
    if (!r) ++failed;
    else out += strlen(r);
    free(r);
  }
  double t = seconds_since(t0);
  printf("%zu names (%zu distinct, %zu mangled characters, %zu demangled) in %.3f s: %.0f names/s, "
         "%.1f ns per character; %zu did not demangle\n",
         names.size(), unique.size(), chars, out, t, names.size() / t, t * 1e9 / chars, failed);

  // Cost per character as names grow: a function of N parameters, each a
  // distinct nested template type.
  for (int n : {10, 100, 1000, 10000}) {
    // After the function name f, the first parameter appended is N2ns2T0IiEE, which is
    // ns::T0<int>.
    std::string m = "_Z1f";
    for (int i = 0; i < n; ++i) {
      std::string id = "T";
      id += std::to_string(i);
      m += "N2ns" + std::to_string(id.size()) + id + "IiEE";
    }
    // Keeps the work near two million characters per length: ten parameters make 114 characters
    // and 17544 repeats, ten thousand make 138894 and 15. The added 1 ensures at least one repeat.
    int reps = 2000000 / (int)m.size() + 1;
    auto t1 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) free(cplus_demangle(m.c_str(), dem_opt_params | dem_opt_ansi));
    double tt = seconds_since(t1);
    printf("length %7zu: %.1f ns per character\n", m.size(), tt * 1e9 / ((double)reps * m.size()));
  }
  return failed ? 1 : 0;
}
