// An incremental update rebuilds the GOT and PLT at the base's sizes and
// takes back the base's words and entries through the target (x86-64,
// TILE-Gx, S/390):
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

enum Machine { X86_64, X32, NACL64, TILEGX, S390 };

uint16_t machine_number(Machine machine) {
  return machine == TILEGX ? elf::EM_TILEGX : machine == S390 ? elf::EM_S390 : elf::EM_X86_64;
}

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

std::string show(const std::vector<unsigned char>& v) {
  std::string s;
  char buffer[4];
  for (unsigned char b : v) s += (snprintf(buffer, sizeof buffer, " %02x", b), buffer);
  return s;
}

std::string show(const Ranges& v) {
  std::string s;
  for (const auto& [a, b] : v) s += "[" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

// A relocatable object of `size` bits for `machine` that holds nothing but
// a symbol table of `locals` local symbols and an undefined function `fn`.
template <int size, bool big>
std::vector<unsigned char> object_with_symbols(unsigned locals, uint16_t machine) {
  using E = elf::Endian<big>;
  constexpr unsigned w = size / 8, eh = elf::Sizes<size>::ehdr, sh = elf::Sizes<size>::shdr,
                     sym = elf::Sizes<size>::sym;
  static const char names[] = "\0.symtab\0.strtab\0.shstrtab";
  static const char symbol_names[] = "\0fn";
  const uint64_t symtab = eh, strtab = symtab + uint64_t{locals + 1} * sym,
                 shstrtab = strtab + sizeof symbol_names;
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
  b[elf::EI_DATA] = big ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  b[6] = 1;
  E::w16(&b[16], elf::ET_REL);
  E::w16(&b[18], machine);
  E::w32(&b[20], 1);
  word(24 + 2 * w, shoff);
  E::w16(&b[eh - 12], eh);
  E::w16(&b[eh - 6], sh);
  E::w16(&b[eh - 4], 4);
  E::w16(&b[eh - 2], 3);
  memcpy(&b[shstrtab], names, sizeof names);
  memcpy(&b[strtab], symbol_names, sizeof symbol_names);
  const uint64_t fn = symtab + uint64_t{locals} * sym;
  E::w32(&b[fn], 1);
  b[fn + (size == 64 ? 4 : 12)] = elf::STB_GLOBAL << 4 | elf::STT_FUNC;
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
  section(2, 9, elf::SHT_STRTAB, strtab, sizeof symbol_names, 0, 0, 0);
  section(3, 17, elf::SHT_STRTAB, shstrtab, sizeof names, 0, 0, 0);
  return b;
}

// One update's tables, made by the target, with an object of nine local
// symbols that calls `fn`, and two more global symbols: `defined` (an
// absolute value) and `undefined`.  The GOT's words have `got_size` bits.
template <int size, bool big = false, int got_size = 64>
class Update {
 public:
  using Object = Sized_relobj_file<size, big>;
  using Rela = Output_data_reloc<elf::SHT_RELA, true, size, big>;
  using Got = Output_data_got<got_size, big>;
  static constexpr bool big_endian = big;

  Update(uint16_t machine, unsigned got_count, unsigned plt_count)
      : layout_(nullptr), bytes_(object_with_symbols<size, big>(9, machine)),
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
      object_->do_layout(&symtab_, &layout_, &rd);
      object_->do_add_symbols(&symtab_, &rd, &layout_);
    }
    input_.file().unlock_file(&task_);
    target_ = static_cast<Sized_target<size, big>*>(&parameters->target());
    got_ = static_cast<Got*>(
        target_->init_got_plt_for_update(&symtab_, &layout_, got_count, plt_count));
    defined_ = symtab_.define_as_constant("defined", nullptr, DEFINED_PREDEFINED, 0x1234, 0,
                                          elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                          false, false);
    symtab_.add_undefined_symbols_from_command_line();  // -u undefined
    undefined_ = symtab_.find_symbol("undefined", nullptr);
    // Addresses name the places of the relocations; the data of a
    // section follow each other, as a PLT writing its words expects.
    uint64_t section = 0x10000;
    for (Output_section* os : layout_.section_list()) {
      uint64_t address = section;
      for (const Output_section::Input& in : os->inputs())
        if (in.data != nullptr && in.data->is_data_size_valid()) {
          const uint64_t align = in.data->addralign() > 0 ? in.data->addralign() : 1;
          address = (address + align - 1) / align * align;
          in.data->set_address_and_offset(address, address);
          address += in.data->data_size();
        }
      section += 0x1000;
    }
  }

  Sized_target<size, big>* target() { return target_; }
  Got* got() { return got_; }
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
  Sized_target<size, big>* target_;
  Got* got_;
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
template <int size, bool big = false, int got_size = 64, typename Body>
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
                                     : find_target_for_machine(nullptr, 0, machine_number(machine),
                                                               size, big, 0, 0);
  if (target == nullptr || target->get_size() != size) {
    fprintf(stderr, "no target\n");
    _exit(3);
  }
  params_set_target(target);
  params_set_doing_static_link(false);
  Update<size, big, got_size> update(machine_number(machine), got_count, plt_count);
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
      {"thread-pointer offset of an executable", nullptr, tp_offset, {{0, 16}, {24, 48}}, {}},
      {"thread-pointer offset of a shared object", "-shared", tp_offset, {{0, 16}, {24, 48}},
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
// section's bytes with the symbol's value (`pc32` and `abs32`: the
// back end's 32-bit PC-relative and absolute types).
template <bool big>
auto applied_again(unsigned pc32, unsigned abs32) {
  return [=](auto& u, Checks& c) {
    using Context = typename std::remove_pointer_t<decltype(u.target())>::Context;
    Context context;
    context.symtab = u.symtab();
    context.layout = u.layout();
    u.defined()->set_symtab_index(5);
    unsigned char view[16] = {};
    u.target()->apply_relocation(&context, 4, pc32, -4, u.defined(), view, 0x1000, sizeof view);
    u.target()->apply_relocation(&context, 8, abs32, 0x10, u.defined(), view, 0x1000,
                                 sizeof view);
    c.equal("PC32", uint64_t{elf::Endian<big>::r32(view + 4)},
            uint64_t{static_cast<uint32_t>(0x1234 - 4 - 0x1004)});
    c.equal("32", uint64_t{elf::Endian<big>::r32(view + 8)}, uint64_t{0x1244});
    c.equal("bytes around", uint64_t{elf::Endian<big>::r32(view)}, uint64_t{0});
  };
}
TEST_F(Got_plt_update, RelocationsAppliedAgain) {
  expect_both("absolute and PC-relative", nullptr, 0, 0,
              applied_again<false>(elf::R_X86_64_PC32, elf::R_X86_64_32));
}

// A load, call or jump through the GOT that the base's link rewrote to
// reach its symbol directly, applied again.  For a symbol that the output
// no longer defines in an object (here an absolute one) the instruction
// gets its GOT form back and the displacement of the symbol's GOT word;
// for one an object defines it stays direct, at the symbol's new value
// (the jump's displacement starts a byte before the relocation's place).
// One that was not rewritten keeps its form.
TEST_F(Got_plt_update, RewrittenGotReferencesAppliedAgain) {
  expect_both("GOT references", nullptr, 2, 0, [](auto& u, Checks& c) {
    using Context = typename std::remove_pointer_t<decltype(u.target())>::Context;
    Context context;
    context.symtab = u.symtab();
    context.layout = u.layout();
    u.defined()->set_symtab_index(5);
    u.target()->reserve_global_got_entry(1, u.defined(), plain);
    elf::Sym sym{};
    sym.st_value = 0x5000;
    sym.st_info = elf::elf_st_info(elf::STB_GLOBAL, elf::STT_FUNC);
    sym.st_shndx = elf::SHN_ABS;
    Global_symbol* moved = u.symtab()->add_incremental_symbol(u.object(), "moved", nullptr, sym);
    moved->set_symtab_index(6);
    const uint64_t got_word = u.got()->address() + 8;
    using Bytes = std::vector<unsigned char>;
    struct Row {
      const char* what;
      unsigned type;
      bool direct;     // against `moved`, else against `defined` through the GOT
      Bytes base;      // the instruction as the base has it
      unsigned place;  // of the relocation in it
      Bytes head;      // the bytes before the displacement afterwards
    };
    const Row rows[] = {
        {"load made lea", elf::R_X86_64_REX_GOTPCRELX, false, {0x48, 0x8d, 0x05, 1, 2, 3, 4}, 3,
         {0x48, 0x8b, 0x05}},
        {"call made direct", elf::R_X86_64_GOTPCRELX, false, {0x67, 0xe8, 1, 2, 3, 4}, 2,
         {0xff, 0x15}},
        {"jump made direct", elf::R_X86_64_GOTPCRELX, false, {0xe9, 1, 2, 3, 4, 0x90}, 2,
         {0xff, 0x25}},
        {"add kept", elf::R_X86_64_REX_GOTPCRELX, false, {0x48, 0x03, 0x05, 1, 2, 3, 4}, 3,
         {0x48, 0x03, 0x05}},
        {"load kept lea", elf::R_X86_64_REX_GOTPCRELX, true, {0x48, 0x8d, 0x05, 1, 2, 3, 4}, 3,
         {0x48, 0x8d, 0x05}},
        {"call kept direct", elf::R_X86_64_GOTPCRELX, true, {0x67, 0xe8, 1, 2, 3, 4}, 2,
         {0x67, 0xe8}},
        {"jump kept direct", elf::R_X86_64_GOTPCRELX, true, {0xe9, 1, 2, 3, 4, 0x90}, 2, {0xe9}},
    };
    for (const Row& r : rows) {
      unsigned char view[16] = {};
      memcpy(view + 4, r.base.data(), r.base.size());
      const uint64_t place = 4 + r.place, at = 4 + r.head.size();
      u.target()->apply_relocation(&context, place, r.type, -4, r.direct ? moved : u.defined(),
                                   view, 0x1000, sizeof view);
      c.equal(r.what, Bytes(view + 4, view + at), r.head);
      const uint64_t target = r.direct ? 0x5000 : got_word;
      c.equal(r.what, uint64_t{elf::Endian<false>::r32(view + at)},
              uint64_t{static_cast<uint32_t>(target - 4 - (0x1000 + place) + (place - at))});
    }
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

// ---------------------------------------------------------------- TILE-Gx and S/390

// A word of the variant's size and byte order.
template <int size, bool big>
uint64_t word_at(const unsigned char* p) {
  if constexpr (size == 64)
    return elf::Endian<big>::r64(p);
  else
    return elf::Endian<big>::r32(p);
}

// The scan of a changed object meets one relocation of `type` against
// symbol `index` of the update's object: local symbol 3, a symbol of no
// section (an IFUNC one when `ifunc`), or `fn`, 9.
template <int size, bool big>
void scan_reloc(Update<size, big, size>& u, unsigned type, unsigned index, bool ifunc = false) {
  constexpr unsigned sym = elf::Sizes<size>::sym;
  std::vector<unsigned char> symbols(9 * sym);
  if (ifunc) {
    symbols[3 * sym + (size == 64 ? 4 : 12)] = elf::STT_ZOV_IFUNC;
    u.object()->local_symbol(3).set_is_ifunc_symbol();
  }
  unsigned char rela[24] = {};
  if constexpr (size == 64)
    elf::Endian<big>::w64(rela + 8, uint64_t{index} << 32 | type);
  else
    elf::Endian<big>::w32(rela + 4, index << 8 | type);
  u.target()->scan_relocs(u.symtab(), u.layout(), u.object(), 1, elf::SHT_RELA, rela, 1, nullptr,
                          false, 9, symbols.data());
}

enum Back_end { TILEGX_BACK_END, S390_BACK_END };

// The same case for every variant of a back end: TILE-Gx in 32 and 64 bits
// and both byte orders, S/390 in 31 and 64 bits; exit status and message
// as given.
template <typename Body>
void expect_each(Back_end back_end, const char* what, const char* option, unsigned got_count,
                 unsigned plt_count, const Body& body, int status = 0, const char* message = "") {
  auto one = [&](const char* variant, auto run) {
    EXPECT_EXIT(run(), testing::ExitedWithCode(status), message) << what << " (" << variant << ")";
  };
  const Machine m = back_end == TILEGX_BACK_END ? TILEGX : S390;
  auto with = [&]<int size, bool big>() {
    return [&] { run_case<size, big, size>(m, option, got_count, plt_count, body); };
  };
  one("64-bit big-endian", with.template operator()<64, true>());
  one("32-bit big-endian", with.template operator()<32, true>());
  if (back_end == TILEGX_BACK_END) {
    one("64-bit little-endian", with.template operator()<64, false>());
    one("32-bit little-endian", with.template operator()<32, false>());
  }
}

// The dynamic relocation types of the two back ends, by word size where
// they differ.
struct Kept_types {
  unsigned relative, glob_dat, tpoff, dtpmod, dtpoff;
};
Kept_types tilegx_types(unsigned w) {
  return w == 8 ? Kept_types{19, 17, 108, 106, 107} : Kept_types{19, 17, 111, 109, 110};
}
Kept_types s390_types(unsigned) { return {12, 10, 56, 54, 55}; }

// A relocation a row expects: its type among the back end's, the GOT word
// it relocates and its flags.
struct Kept_reloc {
  unsigned Kept_types::*type;
  unsigned word;
  bool relative;
  bool symbolless;
};

std::vector<Reloc_seen> seen(const std::vector<Kept_reloc>& want, const Kept_types& t, unsigned w) {
  std::vector<Reloc_seen> out;
  for (const Kept_reloc& r : want)
    out.push_back({t.*(r.type), ".got", uint64_t{r.word} * w, r.relative, r.symbolless});
  return out;
}
std::vector<std::pair<uint64_t, uint64_t>> in_bytes(const Ranges& words, unsigned w) {
  Ranges out;
  for (const auto& [a, b] : words) out.emplace_back(a * w, b * w);
  return out;
}

// A recorded local word of each kind: a plain one has a relocation only
// in position-independent output; a pair takes the next word too, here
// the last one.  A TILE-Gx shared object's word 0 is _TILEGX_DYNAMIC_'s.
TEST_F(Got_plt_update, TileGxAndS390LocalWords) {
  struct Row {
    const char* what;
    const char* option;
    unsigned kind;
    std::vector<Kept_reloc> relocs;  // at the kept word
  };
  const Row rows[] = {
      {"plain word of an executable", nullptr, plain, {}},
      {"plain word of a PIE", "-pie", plain, {{&Kept_types::relative, 0, true, true}}},
      {"plain word of a shared object", "-shared", plain,
       {{&Kept_types::relative, 0, true, true}}},
      {"thread-pointer offset of an executable", nullptr, tp_offset, {}},
      {"thread-pointer offset of a shared object", "-shared", tp_offset,
       {{&Kept_types::tpoff, 0, false, false}}},
      {"module pair", nullptr, module_pair, {{&Kept_types::dtpmod, 0, false, false}}},
  };
  for (Back_end back_end : {TILEGX_BACK_END, S390_BACK_END})
    for (const Row& r : rows) {
      auto body = [&r, back_end](auto& u, Checks& c) {
        const unsigned w = u.got()->word;
        const bool tilegx = back_end == TILEGX_BACK_END;
        const Kept_types t = tilegx ? tilegx_types(w) : s390_types(w);
        // A base GOT of 6 words; a pair takes the last two.
        const unsigned words = 6;
        const unsigned slot = r.kind == module_pair ? words - 2 : 2;
        u.target()->reserve_local_got_entry(slot, u.object(), 7, r.kind);
        c.equal("GOT offset", uint64_t{u.object()->local_got_offset(7, r.kind, 0)},
                uint64_t{slot} * w);
        c.equal("GOT size", u.got()->data_size(), uint64_t{words} * w);
        Ranges free;
        const bool dynamic_word = tilegx && r.option != nullptr && strcmp(r.option, "-shared") == 0;
        free.emplace_back(dynamic_word ? 1 : 0, slot);
        if (slot + (r.kind == module_pair ? 2 : 1) < words)
          free.emplace_back(slot + 1, words);
        std::vector<Kept_reloc> relocs = r.relocs;
        for (Kept_reloc& k : relocs) k.word = slot;
        c.equal("free words", u.got_free(), in_bytes(free, w));
        c.equal(".rela.dyn", u.relocs(".rela.dyn"), seen(relocs, t, w));
      };
      expect_each(back_end, r.what, r.option, 6, 0, body);
    }
}

// A recorded global word: its relocation follows what the symbol is in
// this output, a locally defined IFUNC symbol's word included; the TLS
// words are relocated against the symbol.  A word of a known value is
// written with it.
TEST_F(Got_plt_update, TileGxAndS390GlobalWords) {
  struct Row {
    const char* what;
    const char* option;
    const char* symbol;
    unsigned slot, kind;
    std::vector<Kept_reloc> relocs;
    uint64_t word = 0;
  };
  const Row rows[] = {
      {"value known in an executable", nullptr, "defined", 2, plain, {}, 0x1234},
      {"defined here, in a PIE", "-pie", "defined", 2, plain,
       {{&Kept_types::relative, 2, true, true}}},
      {"preemptible, in a shared object", "-shared", "defined", 2, plain,
       {{&Kept_types::glob_dat, 2, false, false}}},
      {"undefined, in an executable", nullptr, "undefined", 2, plain,
       {{&Kept_types::glob_dat, 2, false, false}}},
      {"IFUNC defined here, in a shared object", "-shared", "ifunc", 2, plain,
       {{&Kept_types::glob_dat, 2, false, false}}},
      {"thread-pointer offset", nullptr, "undefined", 2, tp_offset,
       {{&Kept_types::tpoff, 2, false, false}}},
      {"module pair at word 4", "-shared", "undefined", 4, module_pair,
       {{&Kept_types::dtpmod, 4, false, false}, {&Kept_types::dtpoff, 5, false, false}}},
  };
  for (Back_end back_end : {TILEGX_BACK_END, S390_BACK_END})
    for (const Row& r : rows) {
      auto body = [&r, back_end](auto& u, Checks& c) {
        constexpr unsigned w = std::remove_reference_t<decltype(u)>::Got::word;
        constexpr bool big = std::remove_reference_t<decltype(u)>::big_endian;
        const Kept_types t = back_end == TILEGX_BACK_END ? tilegx_types(w) : s390_types(w);
        u.symtab()->define_as_constant("ifunc", nullptr, DEFINED_PREDEFINED, 0x5000, 0,
                                       elf::STT_ZOV_IFUNC, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                       false, false);
        Global_symbol* s = u.symtab()->find_symbol(r.symbol, nullptr);
        u.target()->reserve_global_got_entry(r.slot, s, r.kind);
        c.equal("GOT offset", uint64_t{s->got_offset(r.kind)}, uint64_t{r.slot} * w);
        c.equal(".rela.dyn", u.relocs(".rela.dyn"), seen(r.relocs, t, w));
        Output_image_file image(0x20000);
        u.got()->write(&image);
        c.equal("word", word_at<w * 8, big>(image.image() + u.got()->offset() + r.slot * w),
                r.word);
      };
      expect_each(back_end, r.what, r.option, 6, 0, body);
    }
}

// After the base's words are taken back, new entries take the free ones
// (the GOT fills the base's .got, which has no room for more); none left
// ends the link for a full relink.
TEST_F(Got_plt_update, TileGxAndS390NewWords) {
  auto claims = [](auto& u) {
    for (unsigned i = 0; i < 3; ++i)
      if (i != 1) u.target()->reserve_local_got_entry(i, u.object(), i + 1, plain);
  };
  const char* full = "out of patch space \\(GOT\\); relink with --incremental-full";
  for (Back_end back_end : {TILEGX_BACK_END, S390_BACK_END}) {
    expect_each(back_end, "a word free", nullptr, 3, 0, [&](auto& u, Checks& c) {
      const unsigned w = u.got()->word;
      claims(u);
      c.equal("GOT size", u.got()->data_size(), uint64_t{3} * w);
      c.equal("free words", u.got_free(), in_bytes({{1, 2}}, w));
      c.equal("new word", uint64_t{u.got()->add_constant(1)}, uint64_t{1} * w);
    });
    expect_each(back_end,
        "full", nullptr, 3, 0,
        [&](auto& u, Checks&) {
          claims(u);
          u.got()->add_constant(1);
          u.got()->add_constant(2);
        },
        2, full);
  }
}

// The tables of a base with 10 GOT words and 4 PLT entries: the GOT-PLT
// words (TILE-Gx: .got.plt) hold the head and a word an entry, the PLT its
// first entry and the base's, all free until taken back.
TEST_F(Got_plt_update, TileGxAndS390TableSizes) {
  auto sizes = [](unsigned entry, unsigned head_words, unsigned got_words, const char* got_plt) {
    return [=](auto& u, Checks& c) {
      const unsigned w = u.got()->word;
      Output_section_data* plt = u.data_of(".plt");
      Output_section_data* words = u.data_of(got_plt);
      if (plt == nullptr || words == nullptr) {
        c.equal("PLT and its words made", 0, 1);
        return;
      }
      c.equal("PLT size", plt->data_size(), uint64_t{5} * entry);
      c.equal("PLT words", words->data_size(), uint64_t{4 + head_words} * w);
      c.equal("GOT size", u.got()->data_size(), uint64_t{got_words} * w);
      c.equal("free words", u.got_free(), in_bytes({{0, got_words}}, w));
      // The base's entry 1 is the second after the first.
      u.target()->register_global_plt_entry(u.symtab(), u.layout(), 1, u.undefined());
      c.equal("PLT offset", uint64_t{u.undefined()->plt_offset()}, uint64_t{2} * entry);
    };
  };
  expect_each(TILEGX_BACK_END, "sizes", nullptr, 10, 4, sizes(40, 2, 10, ".got.plt"));
  expect_each(S390_BACK_END, "sizes", nullptr, 10, 4, sizes(32, 3, 10, ".got"));
}

// A base PLT entry k keeps its place, (k + 1) entries from the start, and
// its jump slot at the word its entry loads; new entries of a changed
// object take the free ones, lowest first: a function's with its jump
// slot, a local IFUNC symbol's with its IRELATIVE relocation at the
// entry's own word.  Each entry names its jump slot by its place in
// .rela.plt for lazy binding.  No entry free ends the link.
TEST_F(Got_plt_update, TileGxAndS390PltEntries) {
  // TILE-Gx: a general-dynamic call in a shared object calls
  // __tls_get_addr through a new entry.  (A shared object's GOT holds
  // _TILEGX_DYNAMIC_'s word.)
  expect_each(TILEGX_BACK_END, "TILE-Gx entries", "-shared", 1, 4, [](auto& u, Checks& c) {
    constexpr unsigned w = std::remove_reference_t<decltype(u)>::Got::word;
    constexpr bool big = std::remove_reference_t<decltype(u)>::big_endian;
    u.target()->register_global_plt_entry(u.symtab(), u.layout(), 3, u.undefined());
    c.equal("entry 3", uint64_t{u.undefined()->plt_offset()}, uint64_t{160});
    scan_reloc(u, 112, 3);  // R_TILEGX_TLS_GD_CALL
    Global_symbol* get_addr = u.symtab()->find_symbol("__tls_get_addr", nullptr);
    c.equal("new function's entry", uint64_t{get_addr->plt_offset()}, uint64_t{40});
    scan_reloc(u, 22, 3, true);  // R_TILEGX_JUMPOFF_X1_PLT against an IFUNC symbol
    c.equal("new IFUNC entry", uint64_t{u.object()->local_plt_offset(3)}, uint64_t{80});
    c.equal(".rela.plt", u.relocs(".rela.plt"),
            std::vector<Reloc_seen>{{18, ".got.plt", 5 * w, false, false},
                                    {18, ".got.plt", 2 * w, false, false},
                                    {90, ".got.plt", 3 * w, false, true}});
    Output_section_data* plt = u.data_of(".plt");
    Output_section_data* got_plt = u.data_of(".got.plt");
    c.equal("local IFUNC entry's address", u.target()->plt_address_for_local(u.object(), 3),
            plt->address() + 80);
    Output_image_file image(0x20000);
    plt->write(&image);
    // Bundle 4's X0 field, bits 12-27.
    auto pushed = [&](unsigned k) {
      uint64_t b = elf::Endian<big>::r64(image.image() + plt->offset() + 40 * (k + 1) + 32);
      return (b >> 12) & 0xffff;
    };
    c.equal("entry 3 names", pushed(3), uint64_t{0});
    c.equal("entry 0 names", pushed(0), uint64_t{1});
    c.equal("entry 3's word", word_at<w * 8, big>(image.image() + got_plt->offset() + 5 * w),
            plt->address());
  });
  // S/390: PLT-relative references to a function and to a local IFUNC
  // symbol.
  expect_each(S390_BACK_END, "S/390 entries", nullptr, 0, 4, [](auto& u, Checks& c) {
    constexpr unsigned w = std::remove_reference_t<decltype(u)>::Got::word;
    u.target()->register_global_plt_entry(u.symtab(), u.layout(), 2, u.undefined());
    u.target()->register_global_plt_entry(u.symtab(), u.layout(), 0, u.defined());
    c.equal("entry 2", uint64_t{u.undefined()->plt_offset()}, uint64_t{96});
    scan_reloc(u, 20, 9);  // R_390_PLT32DBL
    Global_symbol* fn = u.symtab()->find_symbol("fn", nullptr);
    c.equal("new function's entry", uint64_t{fn->plt_offset()}, uint64_t{64});
    scan_reloc(u, 20, 3, true);
    c.equal("new IFUNC entry", uint64_t{u.object()->local_plt_offset(3)}, uint64_t{128});
    c.equal(".rela.plt", u.relocs(".rela.plt"),
            std::vector<Reloc_seen>{{11, ".got", 5 * w, false, false},
                                    {11, ".got", 3 * w, false, false},
                                    {11, ".got", 4 * w, false, false},
                                    {61, ".got", 6 * w, false, true}});
    Output_section_data* plt = u.data_of(".plt");
    Output_section_data* got_plt = u.data_of(".got");
    Output_image_file image(0x20000);
    plt->write(&image);
    const unsigned char* entry_1 = image.image() + plt->offset() + 64;
    // The word entry 1 loads: larl's halved displacement from the entry,
    // or the word's address at 24.
    const int64_t larl = static_cast<int32_t>(elf::Endian<true>::r32(entry_1 + 2));
    const uint64_t loaded = w == 8 ? plt->address() + 64 + 2 * larl
                                   : uint64_t{elf::Endian<true>::r32(entry_1 + 24)};
    c.equal("word the new entry loads", loaded, got_plt->address() + 4 * w);
    // The byte offset of the entry's relocation in .rela.plt, at 28.
    auto named = [&](unsigned k) {
      return uint64_t{elf::Endian<true>::r32(image.image() + plt->offset() + 32 * (k + 1) + 28)};
    };
    c.equal("entry 2 names", named(2), uint64_t{0});
    c.equal("entry 0 names", named(0), uint64_t{3 * w});
    c.equal("entry 1 names", named(1), uint64_t{6 * w});
  });
  const char* full = "out of patch space \\(PLT\\); relink with --incremental-full";
  expect_each(TILEGX_BACK_END,
      "TILE-Gx PLT of no entries", "-shared", 1, 0,
      [](auto& u, Checks&) { scan_reloc(u, 112, 3); }, 2, full);
  expect_each(S390_BACK_END,
      "S/390 PLT full", nullptr, 0, 1,
      [](auto& u, Checks&) {
        u.target()->register_global_plt_entry(u.symtab(), u.layout(), 0, u.undefined());
        scan_reloc(u, 20, 3, true);
      },
      2, full);
}

// A stored S/390 relocation against a changed symbol is applied to the
// section's bytes with the symbol's value.
TEST_F(Got_plt_update, S390RelocationsAppliedAgain) {
  expect_each(S390_BACK_END, "absolute and PC-relative", nullptr, 0, 0,
              applied_again<true>(5, 4));  // R_390_PC32, R_390_32
}

// What stops the link: a TLS descriptor word, which TILE-Gx refuses with
// its message and S/390 does not know; and the internal checks.
TEST_F(Got_plt_update, TileGxAndS390RefusedAndInconsistentCalls) {
  struct Row {
    const char* what;
    int back_ends;  // 1: TILE-Gx, 2: S/390
    void (*run)(Update<64, true, 64>&);
    int status;
    const char* message;
  };
  const Row rows[] = {
      {"local TLS descriptor", 1,
       [](Update<64, true, 64>& u) {
         u.target()->reserve_local_got_entry(0, u.object(), 1, tls_descriptor);
       },
       1, "TLS_DESC not yet supported for incremental linking"},
      {"global TLS descriptor", 1,
       [](Update<64, true, 64>& u) {
         u.target()->reserve_global_got_entry(0, u.undefined(), tls_descriptor);
       },
       1, "TLS_DESC not yet supported for TILEGX"},
      {"local TLS descriptor", 2,
       [](Update<64, true, 64>& u) {
         u.target()->reserve_local_got_entry(0, u.object(), 1, tls_descriptor);
       },
       1, "internal error in reserve_local_got_entry"},
      {"global TLS descriptor", 2,
       [](Update<64, true, 64>& u) {
         u.target()->reserve_global_got_entry(0, u.undefined(), tls_descriptor);
       },
       1, "internal error in reserve_global_got_entry"},
      {"second init", 3,
       [](Update<64, true, 64>& u) {
         u.target()->init_got_plt_for_update(u.symtab(), u.layout(), 1, 1);
       },
       1, "internal error in init_got_plt_for_update"},
      {"pair past the last word", 3,
       [](Update<64, true, 64>& u) {
         u.target()->reserve_global_got_entry(2, u.undefined(), module_pair);
       },
       1, "internal error in reserve_global_got_entry"},
      {"PLT entry taken twice", 3,
       [](Update<64, true, 64>& u) {
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 0, u.defined());
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 1, u.defined());
       },
       1, "internal error in register_global_plt_entry"},
      {"PLT entry beyond the base's", 3,
       [](Update<64, true, 64>& u) {
         u.target()->register_global_plt_entry(u.symtab(), u.layout(), 2, u.defined());
       },
       1, "internal error in register_global_plt_entry"},
  };
  // A base GOT of 2 words (a TILE-Gx one gets a third) and 2 PLT entries.
  for (const Row& r : rows) {
    if ((r.back_ends & 1) != 0)
      EXPECT_EXIT((run_case<64, true, 64>(TILEGX, nullptr, 2, 2,
                                         [&r](auto& u, Checks&) { r.run(u); })),
                  testing::ExitedWithCode(r.status), r.message)
          << r.what << " (TILE-Gx)";
    if ((r.back_ends & 2) != 0)
      EXPECT_EXIT((run_case<64, true, 64>(S390, nullptr, 2, 2,
                                         [&r](auto& u, Checks&) { r.run(u); })),
                  testing::ExitedWithCode(r.status), r.message)
          << r.what << " (S/390)";
  }
}

}  // namespace
}  // namespace vantor
