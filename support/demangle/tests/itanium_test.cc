// The Itanium demangler: whole names, the tree interface, the queries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangle/demangle.h"

namespace {

// Feeds mangled names to the string, Java, callback, query and tree entry points and compares what
// comes back with fixed text or node kinds. Text results are heap strings that the test frees,
// while a parsed tree is one block released through the pointer passed for it. The parser itself
// is also driven directly, with node and substitution arrays the test supplies at the sizes the
// init call reports. The last tests feed in deeply nested names and names full of back references,
// which have to end in null.
constexpr int P = dem_opt_params;

struct Case {
  const char* mangled;
  int options;
  const char* expected;  // null: does not demangle
};

// Quotes real text and leaves null bare, so a null result can't be mistaken for the text null.
// Comparing these strings also makes EXPECT_EQ compare contents instead of addresses.
std::string show(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

TEST(Itanium, Names) {
  // Substitutions number the parts already read: S_ is the first, S0_ the second. In _Z1fP1AS_ the
  // name A is recorded before the pointer to it, so S_ prints A and S0_ prints A*. Without the
  // params option the argument list, a const qualifier and clone suffixes are left out, and the
  // odd tail .X is tolerated; with it the same tail makes the whole name fail.
  const Case cases[] = {
      {"_Z1fv", P, "f()"},
      {"_ZN1A1fEv", P, "A::f()"},
      {"_ZN1A1fEi", 0, "A::f"},
      {"_ZNK1A1fEv", P, "A::f() const"},
      {"_ZNK1A1fEv", 0, "A::f"},
      {"_Z1fIiEvT_", P, "void f<int>(int)"},
      {"_ZNSt6vectorIiSaIiEE4sizeEv", P, "std::vector<int, std::allocator<int> >::size()"},
      {"_ZNSsC1Ev", P,
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
      {"_ZNSs4sizeEv", P, "std::string::size()"},
      {"_Z1fPFivE", P, "f(int (*)())"},
      {"_Z1fRA4_Kc", P, "f(char const (&) [4])"},
      {"_ZZ4mainENKUlvE_clEv", P, "main::{lambda()#1}::operator()() const"},
      {"_Z1fILb1EEvv", P, "void f<true>()"},
      {"_Z1fILj5EEvv", P, "void f<5u>()"},
      {"_Z1fILin5EEvv", P, "void f<-5>()"},
      {"_Z1fILc65EEvv", P, "void f<(char)65>()"},
      {"_Z1fILiEEvv", P, nullptr},  // empty literal value
      {"_Z1fIiJEEvv", P, "void f<int>()"},
      {"_ZTV1A", P, "vtable for A"},
      {"_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()"},
      {"_ZGVZ1fvE1x", P, "guard variable for f()::x"},
      {"_Z1fB5cxx11v", P, "f[abi:cxx11]()"},
      {"_Z1fv.isra.0", P, "f() [clone .isra.0]"},
      {"_Z1fv.isra.0", 0, "f"},
      {"_Z1fv.cold", P, "f() [clone .cold]"},
      {"_Z1fv.constprop.1.isra.2", P, "f() [clone .constprop.1] [clone .isra.2]"},
      {"_Z1fT_", P, nullptr},
      {"_ZN12_GLOBAL__N_11fEv", P, "(anonymous namespace)::f()"},
      {"_ZTC1B0_1A", P, "construction vtable for A-in-B"},
      {"_ZN1AD3Ev", P, nullptr},
      {"_ZN1BCI11AEi", P, "B::B(int)"},
      {"_Z1fS_", P, nullptr},
      {"_Z1fP1AS_", P, "f(A*, A)"},
      {"_Z1fP1AS0_", P, "f(A*, A*)"},
      {"_ZN1A1fEv.X", P, nullptr},
      {"_ZN1A1fEv.X", 0, "A::f"},
      {"_GLOBAL__D__ZN1A1fEv", P, "global destructors keyed to A::f()"},
      {"_GLOBAL__I_main", P, "global constructors keyed to main"},
      {"_GLOBAL__sub_I_x", P, nullptr},
      {"i", P, nullptr},
      {"i", P | dem_opt_types, "int"},
      {"PKc", P | dem_opt_types, "char const*"},
      {"_ZN1AcviEv", P, "A::operator int()"},
      {"_ZN1AplERKS_", P, "A::operator+(A const&)"},
      {"_Z1fOi", P, "f(int&&)"},
      {"_Z1fM1AFviE", P, "f(void (A::*)(int))"},
      {"_Z1fM1AKFviE", P, "f(void (A::*)(int) const)"},
      {"_Z1fM1Ai", P, "f(int A::*)"},
      {"_Z1fPA3_i", P, "f(int (*) [3])"},
      {"_Z1fA2_A3_i", P, "f(int [2][3])"},
      {"_ZN1A1fIiEEvT_", P, "void A::f<int>(int)"},
      {"_Z1fIJidEEvDpT_", P, "void f<int, double>(int, double)"},
      {"_Z1fIiEvDTplfp_fp_E", P, "void f<int>(decltype ({parm#1}+{parm#1}))"},
      {"_Z1gIJiiEEDTsZT_EDpT_", P, "decltype (2) g<int, int>(int, int)"},
      {"_ZNKSt3fooIiE3barEv", P, "std::foo<int>::bar() const"},
      {"_Z1fDn", P, "f(decltype(nullptr))"},
      {"_ZTI1A", P, "typeinfo for A"},
      {"_ZTS1A", P, "typeinfo name for A"},
      {"_ZTT1A", P, "VTT for A"},
      {"_ZTv0_n12_N1A1fEv", P, "virtual thunk to A::f()"},
      {"_ZTch0_h4_N1A1fEv", P, "covariant return thunk to A::f()"},
      {"_ZTW1x", P, "TLS wrapper function for x"},
      {"_ZTH1x", P, "TLS init function for x"},
      {"_ZGR1x_", P, nullptr},
      {"_ZGR1x0_", P, nullptr},
      {"_ZGR1x", P, "reference temporary #0 for x"},
      {"_ZN1AC2Ev", P, "A::A()"},
      {"_ZN1AD0Ev", P, "A::~A()"},
      {"_ZZ1fvE1x_0", P, "f()::x"},
      {"_ZZ1fvEs", P, "f()::string literal"},
      {"_ZN1AUt_E", P, "A::{unnamed type#1}"},
      {"_Z1fPU3fooi", P, "f(int foo*)"},
      {"_Z1fDv4_f", P, "f(float __vector(4))"},
      {"_Z1fIiEvPFT_vE", P, "void f<int>(int (*)())"},
      {"_Z1fFvvRE", P, "f(void () &)"},
      {"_Z1fPDoFvvE", P, "f(void (*)() noexcept)"},
      {"_ZNKR1A1fEv", P, "A::f() const &"},
      {"_ZNO1A1fEv", P, "A::f() &&"},
      {"_Z3maxIiEDTqugtfp_fp0_fp_fp0_ET_S1_", P,
       "decltype ((({parm#1}>{parm#2}))?{parm#1} : {parm#2}) max<int>(int, int)"},
      {"_Z1fIiEvRAstT__c", P, "void f<int>(char (&) [sizeof (int)])"},
      {"_ZN1AIiEcvT_IiEEv", P, "A<int>::operator int<int>()"},
      {"_Z1fSt9exception", P, "f(std::exception)"},
      {"_ZSt4cout", P, "std::cout"},
      {"_Z1fSaIcE", P, "f(std::allocator<char>)"},
      {"_ZN3FooIA4_iE3barE", P, "Foo<int [4]>::bar"},
      {"_Z1fILDnEEvv", P, nullptr},
      {"_Z1fIJLi1ELi2EEEvv", P, "void f<1, 2>()"},
      {"_Z5firstIJiEEvDpRT_", P, "void first<int>(int&)"},
      {"_ZGTt1fv", P, "transaction clone for f()"},
      {"_ZGTn1fv", P, "non-transaction clone for f()"},
      {"_ZGA1fv", P, "hidden alias for f()"},
      {"_ZN3foo3barEv", P, "foo::bar()"},
      {"_Z1fILi1EEvv", P, "void f<1>()"},
      {"_Z1fILl1EEvv", P, "void f<1l>()"},
      {"_Z1fILd1EEvv", P, "void f<(double)[1]>()"},
      {"_Z1fIL_Z1gvEEvv", P, "void f<g()>()"},
      {"_Z1fv.", P, nullptr},
  };
  for (const Case& c : cases) {
    // free accepts null, so rows that expect no result need no branch.
    char* r = itanium_demangle(c.mangled, c.options);
    EXPECT_EQ(show(r), show(c.expected)) << c.mangled;
    free(r);
  }
}

TEST(Itanium, JavaNames) {
  // S_ stands for java and S0_ for java.lang, so the return type after J reads java.lang.String;
  // it is printed after the parameter list.
  char* r = itanium_java_demangle("_ZN4java4lang6Object8toStringEJPNS0_6StringEv");
  EXPECT_EQ(show(r), show("java.lang.Object.toString()java.lang.String"));
  free(r);
  // Java output drops the pointer mark and names x long, where the C++ spelling is long long.
  r = itanium_java_demangle("_ZN3foo3barEPiPx");
  EXPECT_EQ(show(r), show("foo.bar(int, long)"));
  free(r);
  // The seven characters a__U41_ hold one escape: hexadecimal 41 is the letter A, giving aA.
  r = itanium_java_demangle("_ZN7a__U41_3fooEv");
  EXPECT_EQ(show(r), show("aA.foo()"));
  free(r);
  // The class template JArray turns into brackets after its element type, so JArray of int prints
  // int[].
  r = itanium_java_demangle("_ZN4java4lang6Object3fooEP6JArrayIiE");
  EXPECT_EQ(show(r), show("java.lang.Object.foo(int[])"));
  free(r);
  r = itanium_java_demangle("_ZN3foo3bar$Ev");
  EXPECT_EQ(show(r), show("foo.bar()"));
  free(r);
  // In a resource name $S stands for a slash. The two null checks below cover a name with nothing
  // after the underscore and a $ followed by an unknown letter.
  r = itanium_java_demangle("_ZGr5_a$Sb");
  EXPECT_EQ(show(r), show("java resource a/b"));
  free(r);
  EXPECT_EQ(itanium_java_demangle("_ZGr1_"), nullptr);
  EXPECT_EQ(itanium_java_demangle("_ZGr4_a$x"), nullptr);
}

// Long outputs arrive in pieces of at most 255 characters, each
// NUL-terminated, and put together give the whole text.
TEST(Itanium, CallbackPieces) {
  // Eighty parameters of eight characters each, 79 separators of two and the three characters of
  // f() make 801, so pieces of at most 255 need at least four calls.
  std::string mangled = "_Z1f";
  std::string expected = "f(";
  for (int i = 0; i < 80; ++i) {
    std::string n = "name" + std::to_string(100 + i);
    mangled += 'P';
    mangled += std::to_string(n.size());
    mangled += n;
    expected += (i ? ", " : "") + n + "*";
  }
  expected += ")";
  struct Sink {
    std::vector<std::string> pieces;
  } sink;
  int ok = itanium_demangle_callback(
      mangled.c_str(), P,
      [](const char* text, size_t len, void* data) {
        // len does not count the terminator, so text[len] must be readable and zero.
        EXPECT_EQ(text[len], 0);
        EXPECT_LE(len, 255u);
        // The piece is copied, so nothing here relies on the text after the callback returns.
        static_cast<Sink*>(data)->pieces.emplace_back(text, len);
      },
      &sink);
  ASSERT_EQ(ok, 1);
  ASSERT_GE(sink.pieces.size(), 3u);
  std::string all;
  for (auto& p : sink.pieces) all += p;
  EXPECT_EQ(all, expected);
}

TEST(Itanium, CtorDtorKinds) {
  // Zero means the name is no constructor; C1 and C2 report their own digit.
  EXPECT_EQ(itanium_ctor_kind("_ZN1AC2Ev"), 2);
  EXPECT_EQ(itanium_dtor_kind("_ZN1AC2Ev"), 0);
  // Destructor kinds are the digit plus one, because D0 would otherwise equal the zero that means
  // no destructor: D0 gives 1 and D2 gives 3.
  EXPECT_EQ(itanium_dtor_kind("_ZN1AD0Ev"), 1);
  EXPECT_EQ(itanium_dtor_kind("_ZN1AD2Ev"), 3);
  EXPECT_EQ(itanium_ctor_kind("_ZNK1AIiEC1ERKS0_"), 1);
  EXPECT_EQ(itanium_ctor_kind("_ZN1A1fEv"), 0);
  EXPECT_EQ(itanium_dtor_kind("_ZN1A1fEv"), 0);
  EXPECT_EQ(itanium_ctor_kind("garbage"), 0);
}

TEST(Itanium, ComponentInterface) {
  // The nodes belong to the caller and are linked by address, so the array has to outlive every
  // print of a tree built in it.
  dem_node n[8];
  EXPECT_EQ(itanium_fill_builtin_type(&n[0], "int"), 1);
  EXPECT_EQ(n[0].u.builtin.type, &cplus_demangle_builtin_types[8]);
  EXPECT_EQ(itanium_fill_builtin_type(&n[1], "unsigned"), 0);
  EXPECT_EQ(itanium_fill_builtin_type(&n[1], ""), 0);
  // A pointer has exactly one child, so a second one is refused.
  EXPECT_EQ(itanium_fill_component(&n[1], dem_kind_pointer, &n[0], &n[0]), 0);
  EXPECT_EQ(itanium_fill_component(&n[1], dem_kind_tls_init, &n[0], nullptr), 0);
  ASSERT_EQ(itanium_fill_component(&n[1], dem_kind_pointer, &n[0], nullptr), 1);
  // The text alone does not pick an operator: & with one operand is address-of, code ad, and with
  // two it is bitwise and, code an.
  ASSERT_EQ(itanium_fill_operator(&n[2], "&", 1), 1);
  EXPECT_STREQ(n[2].u.oper.op->code, "ad");
  ASSERT_EQ(itanium_fill_operator(&n[2], "&", 2), 1);
  EXPECT_STREQ(n[2].u.oper.op->code, "an");
  ASSERT_EQ(itanium_fill_operator(&n[2], "...", 2), 1);
  EXPECT_STREQ(n[2].u.oper.op->code, "fl");
  EXPECT_EQ(itanium_fill_ctor(&n[3], 6, &n[0]), 0);
  EXPECT_EQ(itanium_fill_name(&n[3], "x", 0), 0);

  // A const char* built by hand prints like a parsed one.
  ASSERT_EQ(itanium_fill_builtin_type(&n[4], "char"), 1);
  ASSERT_EQ(itanium_fill_component(&n[5], dem_kind_const, &n[4], nullptr), 1);
  ASSERT_EQ(itanium_fill_component(&n[6], dem_kind_pointer, &n[5], nullptr), 1);
  size_t allocated = 0;
  // The 30 is a size estimate. The buffer comes out at 32, the first power of two that holds it,
  // though the text needs only 12 bytes with its terminator.
  char* s = cplus_demangle_print(0, &n[6], 30, &allocated);
  EXPECT_EQ(show(s), show("char const*"));
  EXPECT_EQ(allocated, 32u);
  free(s);

  // A tree held in heap memory; its enclosing scope printed on its own.
  void* mem = nullptr;
  // mem receives the block that holds the nodes; t and the pointers below it stay valid only until
  // mem is freed.
  dem_node* t = itanium_demangle_components("_ZN2ns1A1fEv", P, &mem);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(mem, nullptr);
  ASSERT_EQ(t->kind, dem_kind_typed_name);
  // The typed name has the qualified name on its left and the function type on its right. Inside
  // the qualified name the left child is the scope ns::A and the right one is f.
  dem_node* q = t->u.sub.left;
  ASSERT_EQ(q->kind, dem_kind_qualified);
  s = cplus_demangle_print(0, q->u.sub.left, 30, &allocated);
  EXPECT_EQ(show(s), show("ns::A"));
  free(s);
  free(mem);
  EXPECT_EQ(itanium_demangle_components("_ZN1A1fEvX", P, &mem), nullptr);

  // The string entry point reports the size of its buffer, grown by
  // doubling from 2 bytes; 0 when the name does not demangle.
  s = dem_demangle_to_string("_Z1fv", P, &allocated);
  EXPECT_EQ(show(s), show("f()"));
  EXPECT_EQ(allocated, 4u);
  free(s);
  EXPECT_EQ(dem_demangle_to_string("_Z1fvX", P, &allocated), nullptr);
  EXPECT_EQ(allocated, 0u);
  // mem still held the freed address when the failing parse was called, so a null here shows that
  // failure overwrites it.
  EXPECT_EQ(mem, nullptr);
}

// The parser's own state: substitutions, expansion, the tentative read in
// a conversion operator's type.
TEST(Itanium, ParseState) {
  const char* s = "_Z1fv";
  dem_parse_state st;
  // The init call works out how many nodes and substitutions the parse may need; the arrays must
  // be attached before parsing starts.
  cplus_demangle_init_info(s, P, strlen(s), &st);
  std::vector<dem_node> nodes((size_t)st.nodes_size);
  std::vector<dem_node*> subs((size_t)st.subs_size);
  st.nodes = nodes.data();
  st.subs = subs.data();
  dem_node* t = cplus_demangle_mangled_name(&st, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, dem_kind_typed_name);
  dem_node* ft = t->u.sub.right;
  ASSERT_EQ(ft->kind, dem_kind_function_type);
  // A plain function's mangled name carries no return type, hence the empty left child.
  EXPECT_EQ(ft->u.sub.left, nullptr);
  ASSERT_EQ(ft->u.sub.right->kind, dem_kind_arg_list);
  // The lone v means no parameters: the list node exists but holds no type.
  EXPECT_EQ(ft->u.sub.right->u.sub.left, nullptr);
  EXPECT_EQ(st.expansion, 0);

  // A node array one short of what the tree needs fails cleanly.
  cplus_demangle_init_info(s, P, strlen(s), &st);
  st.nodes = nodes.data();
  st.subs = subs.data();
  // Only the limit is lowered. The vector keeps its full length, so the null result comes from the
  // node count and not from short storage.
  st.nodes_size = 4;
  EXPECT_EQ(cplus_demangle_mangled_name(&st, 1), nullptr);
}

// Hostile nesting fails instead of exhausting the stack.
TEST(Itanium, DeepNestingFails) {
  // Every unit opens another level before the last one is closed, by way of pointers, arrays,
  // function types, pack expansions, template arguments and nested names, so several recursive
  // paths are tried.
  for (const char* unit : {"P", "A_", "FP", "Dp", "IP", "N1a"}) {
    std::string m = "_Z1f";
    for (int i = 0; i < 200000; ++i) m += unit;
    m += "i";
    EXPECT_EQ(itanium_demangle(m.c_str(), P), nullptr) << unit;
    // The query needs the same bound on nesting, and reports a failed parse as 0.
    EXPECT_EQ(itanium_ctor_kind(m.c_str()), 0);
  }
  std::string expr = "_Z1fILi1EEvDT";
  // Each ng is a unary minus around the rest, which nests expressions instead of types.
  for (int i = 0; i < 100000; ++i) expr += "ng";
  expr += "fp_E";
  EXPECT_EQ(itanium_demangle(expr.c_str(), P), nullptr);
  // A long nested name is built by a loop, not by recursion; its tree is
  // deep all the same and must fail to print, not overflow the stack.
  std::string nested = "_ZN";
  for (int i = 0; i < 200000; ++i) nested += "1a";
  nested += "E";
  EXPECT_EQ(itanium_demangle(nested.c_str(), P), nullptr);
  // Within the bound a deep type still demangles.
  std::string m = "_Z1f", want = "f(int";
  // Two hundred pointer levels are inside the bound and print as 200 stars after int.
  m.append(200, 'P');
  m += 'i';
  want.append(200, '*');
  want += ')';
  char* r = itanium_demangle(m.c_str(), P);
  EXPECT_EQ(show(r), show(want.c_str()));
  free(r);
}

// Names whose tree shares subtrees so that the text doubles at each step
// fail quickly instead of running for hours.
TEST(Itanium, ExponentialOutputFails) {
  auto seq = [](int i) {  // the substitution reference to entry i
    if (i == 0) return std::string("S_");
    std::string digits;
    // References after S_ are base 36 and one behind: entry 1 is S0_, entry 11 is SA_ and entry 37
    // is S10_. Digits come out lowest first, hence the insert at the front; the empty test makes
    // zero yield one digit.
    for (int v = i - 1; digits.empty() || v; v /= 36)
      digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
    return "S" + digits + "_";
  };
  // Entry 1 is "A*"; each function type takes the previous entry twice.
  std::string m = "_Z1fP1A";
  // Pass i adds entry i + 1, a function type that returns and takes entry i. The input grows by a
  // few characters a pass while the text at least doubles, so entry 60 would hold 2 to the 59th
  // copies of A*.
  for (int i = 1; i < 60; ++i) {
    m += 'F';
    m += seq(i);
    m += seq(i);
    m += 'E';
  }
  char* r = itanium_demangle(m.c_str(), P);
  EXPECT_EQ(r, nullptr);
  free(r);
  // A few levels still print.
  r = itanium_demangle("_Z1fP1AFS0_S0_E", P);
  EXPECT_EQ(show(r), show("f(A*, A* (A*))"));
  free(r);
}

}  // namespace
