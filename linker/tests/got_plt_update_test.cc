// An incremental update rebuilds the x86-64 GOT and PLT at the base's
// sizes and takes back the base's words and entries through the target:
// the words each keeps, the dynamic relocations each gets, where new
// entries go, and how a full table or an unsupported word ends the link.
// Options and the target are set once per process, so each case runs in
// a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dirsearch.h"
#include "dump_observer.h"
#include "fileread.h"
#include "got.h"
#include "layout.h"
#include "object.h"
#include "outfile.h"
#include "output.h"
#include "output_reloc.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

enum Machine { X86_64, X32, NACL64 };

struct Reloc_seen {
  unsigned type;
  std::string place;  // the section of its place
  uint64_t offset;
  bool relative;
  bool symbolless;
  bool operator==(const Reloc_seen&) const = default;
};

std::string show(const std::vector<Reloc_seen>& v) {
  std::string s;
  for (const Reloc_seen& r : v)
    s += "{" + std::to_string(r.type) + " " + r.place + "+" + std::to_string(r.offset) +
         (r.relative ? " rel" : "") + (r.symbolless ? " nosym" : "") + "}";
  return s;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

std::string show(const Ranges& v) {
  std::string s;
  for (const auto& [a, b] : v) s += "[" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

// A relocatable object of `size` bits that holds nothing but a symbol
// table of `locals` local symbols.
template <int size>
std::vector<unsigned char> object_with_locals(unsigned locals) {
  using E = elf::Endian<false>;
  constexpr unsigned w = size / 8, eh = elf::Sizes<size>::ehdr, sh = elf::Sizes<size>::shdr,
                     sym = elf::Sizes<size>::sym;
  static const char names[] = "\0.symtab\0.strtab\0.shstrtab";
  const uint64_t symtab = eh, strtab = symtab + uint64_t{locals} * sym, shstrtab = strtab + 1;
  const uint64_t shoff = (shstrtab + sizeof names + 7) & ~uint64_t{7};
  std::vector<unsigned char> b(shoff + 4 * sh);
  auto word = [&](uint64_t at, uint64_t v) {
    if constexpr (size == 64)
      E::w64(&b[at], v);
    else
      E::w32(&b[at], static_cast<uint32_t>(v));
  };
  memcpy(b.data(), "\x7f" "ELF", 4);
  b[elf::EI_CLASS] = size == 64 ? elf::ELFCLASS64 : elf::ELFCLASS32;
  b[elf::EI_DATA] = elf::ELFDATA2LSB;
  b[6] = 1;
  E::w16(&b[16], elf::ET_REL);
  E::w16(&b[18], elf::EM_X86_64);
  E::w32(&b[20], 1);
  word(24 + 2 * w, shoff);
  E::w16(&b[eh - 12], eh);
  E::w16(&b[eh - 6], sh);
  E::w16(&b[eh - 4], 4);
  E::w16(&b[eh - 2], 3);
  memcpy(&b[shstrtab], names, sizeof names);
  auto section = [&](unsigned i, uint32_t name, uint32_t type, uint64_t offset, uint64_t bytes,
                     uint32_t link, uint32_t info, uint64_t entsize) {
    const uint64_t p = shoff + i * sh, q = p + 8 + 2 * w;
    E::w32(&b[p], name);
    E::w32(&b[p + 4], type);
    word(q, offset);
    word(q + w, bytes);
    E::w32(&b[q + 2 * w], link);
    E::w32(&b[q + 2 * w + 4], info);
    word(q + 2 * w + 8, 1);
    word(q + 3 * w + 8, entsize);
  };
  section(1, 1, elf::SHT_SYMTAB, symtab, strtab - symtab, 2, locals, sym);
  section(2, 9, elf::SHT_STRTAB, strtab, 1, 0, 0, 0);
  section(3, 17, elf::SHT_STRTAB, shstrtab, sizeof names, 0, 0, 0);
  return b;
}

// One update's tables, made by the target, with an object of nine local
// symbols and two global symbols: `defined` (an absolute value) and
// `undefined`.
template <int size>
class Update {
 public:
  using Object = Sized_relobj_file<size, false>;
  using Rela = Output_data_reloc<elf::SHT_RELA, true, size, false>;

  Update(unsigned got_count, unsigned plt_count)
      : layout_(nullptr), bytes_(object_with_locals<size>(9)),
        input_(&task_, "a.o", bytes_.data(), bytes_.size()) {
    const unsigned char* head;
    uint64_t count;
    if (!probe_elf_header(&input_, 0, &head, &count))
      report_internal_error(__FILE__, __LINE__, "probe_elf_header");
    object_.reset(static_cast<Object*>(make_elf_object("a.o", &input_, 0, head, count, nullptr)));
    if (object_ == nullptr) report_internal_error(__FILE__, __LINE__, "make_elf_object");
    {
      Read_symbols_result rd;
      object_->do_read_symbols(&rd);
    }
    input_.file().unlock_file(&task_);
    target_ = static_cast<Sized_target<size, false>*>(&parameters->target());
    got_ = static_cast<Output_data_got<64, false>*>(
        target_->init_got_plt_for_update(&symtab_, &layout_, got_count, plt_count));
    defined_ = symtab_.define_as_constant("defined", nullptr, DEFINED_PREDEFINED, 0x1234, 0,
                                          elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                          false, false);
    symtab_.add_undefined_symbols_from_command_line();  // -u undefined
    undefined_ = symtab_.find_symbol("undefined", nullptr);
    // Addresses only name the places of the relocations.
    uint64_t address = 0x10000;
    for (Output_section* os : layout_.section_list())
      for (const Output_section::Input& in : os->inputs())
        if (in.data != nullptr && in.data->is_data_size_valid()) {
          in.data->set_address_and_offset(address, address);
          address += 0x1000;
        }
  }

  Sized_target<size, false>* target() { return target_; }
  Output_data_got<64, false>* got() { return got_; }
  Object* object() { return object_.get(); }
  Global_symbol* defined() { return defined_; }
  Global_symbol* undefined() { return undefined_; }
  Global_symbol_table* symtab() { return &symtab_; }
  Output_layout* layout() { return &layout_; }

  Output_section_data* data_of(const char* section, unsigned k = 0) {
    Output_section* os = layout_.find_section(section);
    if (os == nullptr || os->inputs().size() <= k) return nullptr;
    return os->inputs()[k].data;
  }
  // The relocations of every relocation data of the section.
  std::vector<Reloc_seen> relocs(const char* section) {
    std::vector<Reloc_seen> out;
    Output_section* os = layout_.find_section(section);
    if (os == nullptr) return out;
    for (const Output_section::Input& in : os->inputs()) {
      auto* rela = dynamic_cast<Rela*>(in.data);
      if (rela == nullptr) continue;
      for (const auto& r : rela->records()) {
        Output_data* od = r.output_data();
        std::string place = od == nullptr ? "?" : od == got_ ? ".got"
                                      : od->output_section() != nullptr
                                          ? od->output_section()->name()
                                          : "?";
        uint64_t at = od == nullptr ? 0 : uint64_t{r.get_address()} - od->address();
        out.push_back({r.type(), place, at, r.is_relative(), r.is_symbolless()});
      }
    }
    return out;
  }
  Ranges got_free() const {
    Ranges out;
    for (const Free_list::Free_range& r : got_->free_list()->ranges())
      out.emplace_back(r.start, r.end);
    return out;
  }

 private:
  Output_layout layout_;
  Global_symbol_table symtab_;
  Dump_task task_;  // holds the object's file while it is read
  std::vector<unsigned char> bytes_;
  Input_file input_;
  std::unique_ptr<Object> object_;
  Sized_target<size, false>* target_;
  Output_data_got<64, false>* got_;
  Global_symbol* defined_;
  Global_symbol* undefined_;
};

// What a case checks; each failure is written to stderr.
struct Checks {
  int failures = 0;
  template <typename T>
  void equal(const char* what, const T& got, const T& want) {
    if (got == want) return;
    ++failures;
    if constexpr (requires { show(got); })
      fprintf(stderr, "%s: got %s, want %s\n", what, show(got).c_str(), show(want).c_str());
    else
      fprintf(stderr, "%s: got %llu, want %llu\n", what, static_cast<unsigned long long>(got),
              static_cast<unsigned long long>(want));
  }
};

constexpr unsigned plain = 0, tp_offset = 1, module_pair = 2, tls_descriptor = 3;
constexpr unsigned RELATIVE = 8, GLOB_DAT = 6, TPOFF64 = 18, DTPMOD64 = 16, DTPOFF64 = 17,
                   JUMP_SLOT = 7, TLSDESC = 36, IRELATIVE = 37;

// Sets up the process for one case, makes the update's tables (GOT words,
// PLT entries) and runs the case on them; exits 0 when every check held.
template <int size, typename Body>
[[noreturn]] void run_case(Machine machine, const char* option, unsigned got_count,
                           unsigned plt_count, const Body& body) {
  std::vector<const char*> options = {"-o", "out", "-u", "undefined"};
  // The option's words, which live as long as the options.
  static std::vector<std::string> words;
  if (option != nullptr) {
    std::istringstream in(option);
    for (std::string w; in >> w;) words.push_back(w);
  }
  for (const std::string& w : words) options.push_back(w.c_str());
  register_test_options(static_cast<int>(options.size()), options.data());
  Target* target = machine == NACL64 ? find_target_by_format_name("elf64-x86-64-nacl")
                                     : find_target_for_machine(nullptr, 0, elf::EM_X86_64,
                                                               size, false, 0, 0);
  if (target == nullptr || target->get_size() != size) {
    fprintf(stderr, "no target\n");
    _exit(3);
  }
  params_set_target(target);
  params_set_doing_static_link(false);
  Update<size> update(got_count, plt_count);
  Checks checks;
  body(update, checks);
  fflush(stderr);
  _exit(checks.failures == 0 ? 0 : 1);
}

// The same case for the 64-bit and the x32 target.
template <typename Body>
void expect_both(const char* what, const char* option, unsigned got_count, unsigned plt_count,
                 const Body& body) {
  EXPECT_EXIT(run_case<64>(X86_64, option, got_count, plt_count, body),
              testing::ExitedWithCode(0), "")
      << what;
  EXPECT_EXIT(run_case<32>(X32, option, got_count, plt_count, body), testing::ExitedWithCode(0),
              "")
      << what << " (x32)";
}

class Got_plt_update : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A recorded local word: a plain one has a relocation only in
// position-independent output; a pair takes the next word too.
TEST_F(Got_plt_update, LocalWordsKeepTheirPlacesAndRelocations) {
  struct Row {
    const char* what;
    const char* option;  // options, or null
    unsigned kind;
    Ranges free;  // of a 6-word GOT after claiming word 2
    std::vector<Reloc_seen> relocs;
  };
  const Row rows[] = {
      {"plain word of an executable", nullptr, plain, {{0, 16}, {24, 48}}, {}},
      {"plain word of a PIE", "-pie", plain, {{0, 16}, {24, 48}},
       {{RELATIVE, ".got", 16, true, true}}},
      {"plain word of a shared object", "-shared", plain, {{0, 16}, {24, 48}},
       {{RELATIVE, ".got", 16, true, true}}},
      {"thread-pointer offset", nullptr, tp_offset, {{0, 16}, {24, 48}},
       {{TPOFF64, ".got", 16, false, false}}},
      {"module and offset pair", "-shared", module_pair, {{0, 16}, {32, 48}},
       {{DTPMOD64, ".got", 16, false, false}}},
  };
  for (const Row& r : rows)
    expect_both(r.what, r.option, 6, 0, [&r](auto& u, Checks& c) {
      u.target()->reserve_local_got_entry(2, u.object(), 7, r.kind);
      c.equal("GOT offset", uint64_t{u.object()->local_got_offset(7, r.kind, 0)}, uint64_t{16});
      c.equal("free words", u.got_free(), r.free);
      c.equal(".rela.dyn", u.relocs(".rela.dyn"), r.relocs);
    });
}

// A recorded global word: its relocation follows what the symbol is in
// this output; the TLS words are relocated against the symbol.
TEST_F(Got_plt_update, GlobalWordsKeepTheirPlacesAndRelocations) {
  struct Row {
    const char* what;
    const char* option;
    bool undefined;
    unsigned kind;
    Ranges free;  // of a 6-word GOT after claiming word 2
    std::vector<Reloc_seen> relocs;
    uint64_t word = 0;  // as written (a loader-filled word: 0 in a new output)
  };
  const Row rows[] = {
      {"value known in an executable", nullptr, false, plain, {{0, 16}, {24, 48}}, {}, 0x1234},
      {"defined here, in a PIE", "-pie", false, plain, {{0, 16}, {24, 48}},
       {{RELATIVE, ".got", 16, true, true}}},
      {"preemptible, in a shared object", "-shared", false, plain, {{0, 16}, {24, 48}},
       {{GLOB_DAT, ".got", 16, false, false}}},
      {"undefined, in an executable", nullptr, true, plain, {{0, 16}, {24, 48}},
       {{GLOB_DAT, ".got", 16, false, false}}},
      {"thread-pointer offset", nullptr, true, tp_offset, {{0, 16}, {24, 48}},
       {{TPOFF64, ".got", 16, false, false}}},
      {"module and offset pair", "-shared", true, module_pair, {{0, 16}, {32, 48}},
       {{DTPMOD64, ".got", 16, false, false}, {DTPOFF64, ".got", 24, false, false}}},
      {"TLS descriptor", "-shared", true, tls_descriptor, {{0, 16}, {32, 48}},
       {{TLSDESC, ".got", 16, false, false}}},
  };
  // Writing into the base's bytes: the words the loader fills keep them,
  // the word of a known value is written.
  expect_both("update in place", "--incremental-update -z norelro", 3, 0, [](auto& u, Checks& c) {
    u.target()->reserve_global_got_entry(0, u.undefined(), plain);
    u.target()->reserve_global_got_entry(1, u.defined(), plain);
    Output_image_file image(0x20000);
    unsigned char* words = image.get_output_view(u.got()->offset(), 24);
    memset(words, 0xee, 24);
    u.got()->write(&image);
    c.equal("loader's word", elf::Endian<false>::r64(words), uint64_t{0xeeeeeeeeeeeeeeee});
    c.equal("value's word", elf::Endian<false>::r64(words + 8), uint64_t{0x1234});
    c.equal("free word", elf::Endian<false>::r64(words + 16), uint64_t{0xeeeeeeeeeeeeeeee});
  });
  for (const Row& r : rows)
    expect_both(r.what, r.option, 6, 0, [&r](auto& u, Checks& c) {
      Global_symbol* s = r.undefined ? u.undefined() : u.defined();
      u.target()->reserve_global_got_entry(2, s, r.kind);
      c.equal("GOT offset", uint64_t{s->got_offset(r.kind)}, uint64_t{16});
      c.equal("free words", u.got_free(), r.free);
      c.equal(".rela.dyn", u.relocs(".rela.dyn"), r.relocs);
      Output_image_file image(0x20000);
      u.got()->write(&image);
      c.equal("word", elf::Endian<false>::r64(image.image() + u.got()->offset() + 16), r.word);
    });
}

// New words go to the words the base's kept ones left free, lowest
// first; a pair needs two adjacent ones; none left ends the link with
// the status that asks for a full relink.
TEST_F(Got_plt_update, NewWordsTakeTheFreeOnes) {
  // Word 1 kept for a global, words 3 and 4 for a local pair: 0, 2 and 5
  // stay free.
  auto claims = [](auto& u) {
    u.target()->reserve_global_got_entry(1, u.defined(), plain);
    u.target()->reserve_local_got_entry(3, u.object(), 1, module_pair);
    // A base that recorded the pair's second word as reserved has it
    // claimed once more: nothing changes.
    u.got()->claim_got_slot(4);
  };
  expect_both("single words", nullptr, 6, 0, [&](auto& u, Checks& c) {
    claims(u);
    c.equal("first", uint64_t{u.got()->add_constant(1)}, uint64_t{0});
    c.equal("second", uint64_t{u.got()->add_constant(2)}, uint64_t{16});
    c.equal("third", uint64_t{u.got()->add_constant(3)}, uint64_t{40});
    c.equal("free words", u.got_free(), Ranges{});
  });
  const char* full = "out of patch space \\(GOT\\); relink with --incremental-full";
  EXPECT_EXIT(run_case<64>(X86_64, nullptr, 6, 0,
                           [&](auto& u, Checks&) {
                             claims(u);
                             for (int i = 0; i < 4; ++i) u.got()->add_constant(1);
                           }),
              testing::ExitedWithCode(2), full);
  EXPECT_EXIT(run_case<64>(X86_64, nullptr, 6, 0,
                           [&](auto& u, Checks&) {
                             claims(u);
                             u.got()->add_constant_pair(0, 0);
                           }),
              testing::ExitedWithCode(2), full);
  // Pairs fit where two free words are adjacent.
  expect_both("pair", nullptr, 6, 0, [&](auto& u, Checks& c) {
    u.target()->reserve_global_got_entry(2, u.defined(), plain);
    c.equal("pair", uint64_t{u.got()->add_constant_pair(1, 2)}, uint64_t{0});
    c.equal("next pair", uint64_t{u.got()->add_constant_pair(3, 4)}, uint64_t{24});
  });
}

// A base PLT entry j keeps its place, (j + 1) entries from the start,
// and its jump slot, the word of .got.plt that the entry owns.  Lazy
// binding finds the entry's relocation by the index the entry pushes,
// which is the relocation's place in .rela.plt whatever the order in
// which entries are taken back.
TEST_F(Got_plt_update, PltEntriesKeepTheirPlacesAndJumpSlots) {
  auto body = [](unsigned entry_size, unsigned index_field) {
    return [=](auto& u, Checks& c) {
      // An IFUNC symbol defined here: its entry stays among the others and
      // its word is set by an IRELATIVE relocation.
      Global_symbol* ifunc = u.symtab()->define_as_constant(
          "ifunc", nullptr, DEFINED_PREDEFINED, 0x5000, 0, elf::STT_ZOV_IFUNC, elf::STB_GLOBAL,
          elf::STV_HIDDEN, 0, false, false);
      u.target()->register_global_plt_entry(u.symtab(), u.layout(), 2, u.defined());
      u.target()->register_global_plt_entry(u.symtab(), u.layout(), 1, ifunc);
      u.target()->register_global_plt_entry(u.symtab(), u.layout(), 0, u.undefined());
      c.equal("PLT offset", uint64_t{u.undefined()->plt_offset()}, uint64_t{entry_size});
      c.equal("PLT offset of entry 2", uint64_t{u.defined()->plt_offset()},
              uint64_t{3 * entry_size});
      c.equal(".rela.plt", u.relocs(".rela.plt"),
              std::vector<Reloc_seen>{{JUMP_SLOT, ".got.plt", 40, false, false},
                                      {JUMP_SLOT, ".got.plt", 24, false, false}});
      c.equal(".rela.dyn", u.relocs(".rela.dyn"),
              std::vector<Reloc_seen>{{IRELATIVE, ".got.plt", 32, false, true}});
      Output_section_data* plt = u.data_of(".plt");
      Output_section_data* got_plt = u.data_of(".got.plt");
      if (plt == nullptr || got_plt == nullptr || !plt->is_address_valid()) {
        c.equal("PLT and .got.plt made", 0, 1);
        return;
      }
      c.equal("IFUNC entry", u.target()->plt_address_for_global(ifunc),
              plt->address() + 2 * entry_size);
      c.equal("PLT size", plt->data_size(), uint64_t{4 * entry_size});
      c.equal(".got.plt size", got_plt->data_size(), uint64_t{8 * 6});
      Output_image_file image(0x20000);
      plt->write(&image);
      auto pushed = [&](unsigned k) {
        return uint64_t{elf::Endian<false>::r32(image.image() + plt->offset() +
                                                 (k + 1) * entry_size + index_field)};
      };
      c.equal("entry 0 pushes", pushed(0), uint64_t{1});
      c.equal("entry 2 pushes", pushed(2), uint64_t{0});
    };
  };
  EXPECT_EXIT(run_case<64>(X86_64, nullptr, 0, 3, body(16, 7)), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run_case<32>(X32, nullptr, 0, 3, body(16, 7)), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run_case<64>(NACL64, nullptr, 0, 3, body(64, 33)), testing::ExitedWithCode(0), "");
}

// A stored relocation against a changed symbol is applied to the
// section's bytes with the symbol's value.
TEST_F(Got_plt_update, RelocationsAppliedAgain) {
  expect_both("absolute and PC-relative", nullptr, 0, 0, [](auto& u, Checks& c) {
    using Context = typename std::remove_pointer_t<decltype(u.target())>::Context;
    Context context;
    context.symtab = u.symtab();
    context.layout = u.layout();
    u.defined()->set_symtab_index(5);
    unsigned char view[16] = {};
    u.target()->apply_relocation(&context, 4, elf::R_X86_64_PC32, -4, u.defined(), view,
                                 0x1000, sizeof view);
    u.target()->apply_relocation(&context, 8, elf::R_X86_64_32, 0x10, u.defined(), view,
                                 0x1000, sizeof view);
    c.equal("PC32", uint64_t{elf::Endian<false>::r32(view + 4)},
            uint64_t{static_cast<uint32_t>(0x1234 - 4 - 0x1004)});
    c.equal("32", uint64_t{elf::Endian<false>::r32(view + 8)}, uint64_t{0x1244});
    c.equal("bytes around", uint64_t{elf::Endian<false>::r32(view)}, uint64_t{0});
  });
}

// What stops the link: a local TLS descriptor word, which an update does
// not support; and the internal checks of the hooks.
TEST_F(Got_plt_update, RefusedAndInconsistentCalls) {
  struct Row {
    const char* what;
    std::function<void(Update<64>&)> run;
    const char* message;
  };
  const Row rows[] = {
      {"local TLS descriptor",
       [](Update<64>& u) { u.target()->reserve_local_got_entry(0, u.object(), 1, tls_descriptor); },
       "TLS_DESC not yet supported for incremental linking"},
      {"second init",
       [](Update<64>& u) { u.target()->init_got_plt_for_update(u.symtab(), u.layout(), 1, 1); },
       "internal error in init_got_plt_for_update"},
      {"unknown local kind",
       [](Update<64>& u) { u.target()->reserve_local_got_entry(0, u.object(), 1, 9); },
       "internal error in reserve_local_got_entry"},
      {"unknown global kind",
       [](Update<64>& u) { u.target()->reserve_global_got_entry(0, u.defined(), 9); },
       "internal error in reserve_global_got_entry"},
      {"pair at the last word",
       [](Update<64>& u) { u.target()->reserve_global_got_entry(1, u.undefined(), module_pair); },
       "internal error in reserve_global_got_entry"},
      {"PLT entry taken twice",
       [](Update<64>& u) {
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 0, u.defined());
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 1, u.defined());
       },
       "internal error in register_global_plt_entry"},
      {"PLT entry beyond the base's",
       [](Update<64>& u) {
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 2, u.defined());
       },
       "internal error in register_global_plt_entry"},
      {"relocation of a symbol without .symtab index",
       [](Update<64>& u) {
         Relocation_context<64, false> context;
         context.symtab = u.symtab();
         context.layout = u.layout();
         unsigned char view[8] = {};
         u.target()->apply_relocation(&context, 0, elf::R_X86_64_64, 0, u.defined(), view, 0, 8);
       },
       "internal error in apply_relocation"},
  };
  for (const Row& r : rows)
    EXPECT_EXIT(run_case<64>(X86_64, nullptr, 2, 2, [&r](auto& u, Checks&) { r.run(u); }),
                testing::ExitedWithCode(1), r.message)
        << r.what;
}

}  // namespace
}  // namespace vantor
