// Names made by the real compiler: a C++ source of declarations compiled
// for ARM, every mangled symbol of the object demangled and compared with
// the declaration text written here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "demangle/demangle.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

// Compiles a fixed C++ source for ARM and checks that the demangled symbols of the object are the
// expected texts and no others. The source declares its own small std templates, so it needs no
// headers yet still gets the Itanium abbreviations for std::string and std::ostream. Many
// functions are only declared; use() calls them or instantiates the templates, which puts their
// names in the symbol table. A declaration added here therefore needs a use, or a non-inline body
// of its own, and its text in expected.
const char* const source = R"(
namespace std {
template <class T> struct allocator {};
template <class C> struct char_traits {};
template <class C, class T, class A> struct basic_string {};
typedef basic_string<char, char_traits<char>, allocator<char> > string;
template <class C, class T> struct basic_ostream {};
typedef basic_ostream<char, char_traits<char> > ostream;
template <class T, class A = allocator<T> > struct vector {
  unsigned size() const;
  void push_back(const T&);
};
void hook();
}

struct V {
  V operator+(const V&) const;
  bool operator==(const V&) const;
  V& operator[](int);
  operator bool() const;
  operator int*();
  void operator()(int);
  V& operator=(V&&);
  void* operator new(unsigned);
  void operator delete[](void*);
};
std::ostream& operator<<(std::ostream&, const V&);

struct C {
  C(int);
  virtual ~C();
  virtual void v();
};
C::C(int) {}
C::~C() {}
void C::v() {}

struct B1 { virtual void g(); };
struct B2 { virtual void h(); };
struct D : B1, B2 { void h() override; };
void D::h() {}

template <class T> struct Box {
  static T make();
  template <class U> void put(U);
};
template <template <class> class TT> void tt(TT<int>);

void f(int (*)(char));
template <class T> T tmax(T, T);
template <class... Ts> void pack(Ts...);
template <class... Ts> auto count(Ts...) -> decltype(sizeof...(Ts));
__attribute__((abi_tag("cxx11"))) std::string name();
void subs(std::vector<int>&, std::vector<int>*, const std::string&, std::string);
void reg(void (*)(int, ...), int (&)[4]);
void mp(int C::*, void (C::*)(int) const);
void rv(int&&, const volatile char*);
void vf(int, ...);
template <int N> void nt();
template <bool B> void bt();
void arr(const char (&)[6]);
void types(unsigned long long, wchar_t, char16_t, char32_t, long double, bool, signed char,
           decltype(nullptr), unsigned short, float);
void nx(void (*)() noexcept);
int init_value();
namespace outer { namespace inner { struct S { static int value; void m(S*, const S&); }; } }

namespace { void hidden() {} }

int& counter() {
  static int n = init_value();
  return n;
}

inline int inl(int y) {
  auto l = [](int x) { return x + 1; };
  auto g = [y](double) { return y; };
  return l(y) + g(1.0);
}

template <class T> auto glam(T t) {
  auto l = [](auto x) { return x; };
  return l(t);
}
template <class T> auto al(T t) -> decltype(sizeof(t) + alignof(T)) { return 0; }

void lc() {
  struct Local { void m() {} };
  Local().m();
}

void use() {
  V a, b;
  a + b; a == b; a[1]; (bool)static_cast<const V&>(a); (int*)a; a(2); a = (V&&)b;
  delete (V*)new V;
  delete[] new V[2];
  std::ostream* os = 0;
  *os << a;
  C c(1);
  Box<int>::make();
  Box<char>().put(5L);
  tt<Box>(Box<int>());
  f(0);
  tmax(1, 2);
  pack(1, 2.0, "x");
  count(1, 2);
  name();
  std::vector<int> vi;
  vi.size();
  vi.push_back(1);
  std::string s;
  subs(vi, &vi, s, s);
  reg(0, *(int(*)[4])0);
  mp(0, 0);
  rv(1, 0);
  vf(1, 2);
  nt<5>();
  nt<-3>();
  bt<true>();
  arr("hello");
  types(1, 2, 3, 4, 5, true, 6, nullptr, 7, 8);
  nx(0);
  std::hook();
  outer::inner::S::value = 1;
  outer::inner::S().m(0, outer::inner::S());
  hidden();
  counter();
  inl(3);
  glam(1);
  al(1);
  lc();
}
)";

// Every demangled name the object must hold, and nothing else.
const char* const expected[] = {
    "V::operator+(V const&) const",
    "V::operator==(V const&) const",
    "V::operator[](int)",
    "V::operator bool() const",
    "V::operator int*()",
    "V::operator()(int)",
    "V::operator=(V&&)",
    "V::operator new(unsigned int)",
    "V::operator delete[](void*)",
    "operator<<(std::ostream&, V const&)",
    "C::C(int)",
    "C::~C()",
    "C::v()",
    "vtable for C",
    "typeinfo for C",
    "typeinfo name for C",
    "D::h()",
    "non-virtual thunk to D::h()",
    "vtable for D",
    "typeinfo for D",
    "typeinfo name for D",
    "typeinfo for B1",
    "typeinfo for B2",
    "B1::g()",
    "vtable for __cxxabiv1::__class_type_info",
    "vtable for __cxxabiv1::__vmi_class_type_info",
    "Box<int>::make()",
    "void Box<char>::put<long>(long)",
    "void tt<Box>(Box<int>)",
    "f(int (*)(char))",
    "int tmax<int>(int, int)",
    "void pack<int, double, char const*>(int, double, char const*)",
    "decltype (2) count<int, int>(int, int)",
    "name[abi:cxx11]()",
    "std::vector<int, std::allocator<int> >::size() const",
    "std::vector<int, std::allocator<int> >::push_back(int const&)",
    "subs(std::vector<int, std::allocator<int> >&, std::vector<int, std::allocator<int> >*, "
    "std::string const&, std::string)",
    "reg(void (*)(int, ...), int (&) [4])",
    "mp(int C::*, void (C::*)(int) const)",
    "rv(int&&, char const volatile*)",
    "vf(int, ...)",
    "void nt<5>()",
    "void nt<-3>()",
    "void bt<true>()",
    "arr(char const (&) [6])",
    "types(unsigned long long, wchar_t, char16_t, char32_t, long double, bool, signed char, "
    "decltype(nullptr), unsigned short, float)",
    "nx(void (*)() noexcept)",
    "std::hook()",
    "outer::inner::S::value",
    "outer::inner::S::m(outer::inner::S*, outer::inner::S const&)",
    "(anonymous namespace)::hidden()",
    "init_value()",
    "counter()",
    "counter()::n",
    "guard variable for counter()::n",
    "inl(int)",
    "inl(int)::{lambda(int)#1}::operator()(int) const",
    "inl(int)::{lambda(double)#1}::operator()(double) const",
    "auto glam<int>(int)",
    "auto auto glam<int>(int)::{lambda(auto:1)#1}::operator()<int>(int) const",
    "decltype ((sizeof {parm#1})+(alignof (int))) al<int>(int)",
    "lc()",
    "lc()::Local::m()",
    "use()",
    "operator new[](unsigned int)",
    "operator delete(void*)",
};

// Compares in both directions: the first loop reports a demangled symbol that is not in want, and
// the last loop reports a wanted text that no symbol gave. Comparison is by text, so several
// symbols may share one entry: the complete and base constructors of C are separate symbols that
// both read C::C(int). Undefined references count as well as definitions, which is why
// init_value(), declared in the source without a body, is in the list.
TEST(CompilerNames, DemangleAsDeclared) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // The target and the language version fix some of the texts. size_t is unsigned int on 32-bit
  // ARM, so the global operator new[] that new V[2] calls is expected with unsigned int. C++17
  // makes noexcept part of a function type, which the nx entry depends on.
  std::string obj =
      harness::compile(dir, "decls.cc", source, harness::Target::arm, {"-O0", "-std=c++17"});
  // An empty path means there is no object to read, so the test stops before load.
  ASSERT_FALSE(obj.empty());
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  ASSERT_EQ(elf.error(), "");
  // Sets ignore order and repeats, so the entries of expected may stand in any order.
  std::set<std::string> want(std::begin(expected), std::end(expected));
  std::set<std::string> got;
  for (const harness::Elf_symbol& s : elf.symbols()) {
    // With position 0, rfind can match only at the start, so this is a prefix test. Symbols
    // without _Z, such as the ARM mapping symbols, are skipped.
    if (s.name.rfind("_Z", 0) != 0) continue;
    // No style bit is passed, so the current demangling style applies.
    char* r = cplus_demangle(s.name.c_str(), dem_opt_params | dem_opt_ansi);
    EXPECT_NE(r, nullptr) << s.name;
    // EXPECT_NE does not end the test, and a null pointer must not reach the std::string that
    // insert makes.
    if (!r) continue;
    got.insert(r);
    // The set holds its own copy, but this message still reads r, so r is freed only afterwards.
    EXPECT_TRUE(want.count(r)) << s.name << " -> " << r;
    free(r);
  }
  // An entry whose symbol failed to demangle above is reported here as well, so one cause can give
  // two messages.
  for (const std::string& w : want) EXPECT_TRUE(got.count(w)) << "missing: " << w;
}

}  // namespace
