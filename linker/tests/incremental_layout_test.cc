// The layout of an incremental update over a real x86-64 base: the base's
// sections restored in the link's own layout, and a changed object laid
// out by the layout into their free space.  Options and the target are set
// once per process, so each case runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dirsearch.h"
#include "dump_observer.h"
#include "fileread.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "incremental.h"
#include "incremental_base.h"
#include "incremental_objects.h"
#include "layout.h"
#include "object.h"
#include "output.h"
#include "outfile.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

const std::string lib = "/usr/x86_64-linux-gnu/lib";

const char main_c[] =
    "int twice(int); extern int counter;\n"
    "int main(void) { return twice(20) + counter; }\n";
const char twice_c[] =
    "int counter = 1;\n"
    "int twice(int x) { counter++; return 2 * x; }\n";

// A base linked with --incremental-full from main.o and twice.o, and where
// twice.o's .text and .data lie in it.
struct Base_program {
  harness::Temp_dir dir;
  std::string base, changed;
  uint64_t text_offset = 0, data_offset = 0;
  std::string error;

  Base_program() {
    const std::vector<std::string> flags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2",
                                            "-fno-pic", "-fno-asynchronous-unwind-tables"};
    std::string m = harness::compile(dir, "main.c", main_c, harness::Target::x86_64, flags);
    changed = harness::compile(dir, "twice.c", twice_c, harness::Target::x86_64, flags);
    base = dir.file("base");
    harness::Run_result r = harness::run(
        {"jex.vantor", "--incremental-full", "-z", "norelro", "--dynamic-linker",
         "/usr/x86_64-linux-gnu/lib64/ld-linux-x86-64.so.2", "-o", base, lib + "/crt1.o",
         lib + "/crti.o", m, changed, "-L" + lib, "-lc", lib + "/crtn.o"});
    if (m.empty() || changed.empty() || r.status != 0) {
      error = "no base: " + r.err;
      return;
    }
    harness::Mini_elf elf = harness::Mini_elf::load(base);
    auto twice = elf.symbol("twice"), counter = elf.symbol("counter");
    const harness::Elf_section *text = elf.section(".text"), *data = elf.section(".data");
    if (!twice || !counter || text == nullptr || data == nullptr) {
      error = "base without twice, counter, .text or .data";
      return;
    }
    text_offset = twice->sym.st_value - text->hdr.sh_addr;
    data_offset = counter->sym.st_value - data->hdr.sh_addr;
  }
};

const Base_program& base_program() {
  static Base_program p;
  return p;
}

// The recorded inputs an update makes objects for, when unchanged.
bool has_an_object(unsigned type) {
  return type == INCREMENTAL_INPUT_OBJECT || type == INCREMENTAL_INPUT_ARCHIVE_MEMBER ||
         type == INCREMENTAL_INPUT_SHARED_LIBRARY;
}

// The update's layout: the base restored in it, every input but twice.o
// kept where the base has it, and twice.o read and laid out by the link.
class Update_layout {
 public:
  // The update of `output` (the base unless named), in which twice.o
  // changed unless `all_unchanged`.
  explicit Update_layout(const Base_program& p, const std::string& output = "",
                         bool all_unchanged = false)
      : layout_(nullptr), binary_(image_) {
    const std::string& out = output.empty() ? p.base : output;
    const char* argv[] = {"-o", out.c_str(), "--incremental-update", "-z", "norelro"};
    register_test_options(5, argv);
    params_set_target(find_target_for_machine(nullptr, 0, elf::EM_X86_64, 64, false, 0, 0));
    params_set_doing_static_link(false);
    if (!image_.map(out.c_str()) || !binary_.setup()) fail("base unreadable");
    binary_.init_base_layout(&layout_);
    for (unsigned n = 0; n < binary_.input_count(); ++n)
      if (has_an_object(binary_.input_type(n)) &&
          (all_unchanged || p.changed != binary_.input_name(n)))
        binary_.reserve_layout(n);
    if (!read_whole_file(p.changed.c_str(), &bytes_)) fail("twice.o unreadable");
    name_ = p.changed;
    input_ = std::make_unique<Input_file>(&task_, name_.c_str(), bytes_.data(), bytes_.size());
  }

  [[noreturn]] static void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    _exit(3);
  }

  // Lays the changed object out through the layout, as the first phase does.
  Relobj* lay_out_changed_object() {
    const unsigned char* head;
    uint64_t count;
    if (!probe_elf_header(input_.get(), 0, &head, &count)) fail("twice.o not an object");
    object_.reset(make_elf_object(name_, input_.get(), 0, head, count, nullptr));
    Relobj* r = object_ != nullptr ? object_->as_relobj() : nullptr;
    if (r == nullptr) fail("twice.o not an object");
    {
      Read_symbols_result rd;
      r->do_read_symbols(&rd);
      r->do_layout(&symtab_, &layout_, &rd);
    }
    input_->file().unlock_file(&task_);
    return r;
  }
  unsigned section_index(Relobj* r, const char* name) const {
    for (unsigned j = 1; j < r->shnum(); ++j)
      if (r->do_section_name(j) == name) return j;
    fail("section missing");
  }
  Output_layout* layout() { return &layout_; }
  Sized_incremental_binary<64, false>* base() { return &binary_; }

  // The layout finished and the output written, as the final phase does
  // with its tasks one after another; every recorded input takes part as
  // the object made for an unchanged one.
  void finish_and_write() {
    Incremental_input_log log;
    layout_.set_incremental_log(&log);
    Input_object_list objects;
    objects.set_incremental_log(&log);
    std::vector<std::unique_ptr<Object>> made;
    for (unsigned n = 0; n < binary_.input_count(); ++n) {
      if (!has_an_object(binary_.input_type(n))) continue;
      made.emplace_back(make_sized_incremental_object(&binary_, n, binary_.input_type(n)));
      Object* o = made.back().get();
      objects.add_object(o, 0);
      o->do_layout(&symtab_, &layout_, nullptr);
      o->do_add_symbols(&symtab_, nullptr, &layout_);
    }
    binary_.process_got_plt(&symtab_, &layout_);
    binary_.replay_copy_relocs(&symtab_);
    for (Relobj* r : objects.relobjs()) r->do_scan_relocs(&symtab_, &layout_, nullptr);
    layout_.finalize_layout(&objects, &symtab_, &task_);
    layout_.begin_output(&objects, nullptr);
    Output_image_file* of = layout_.output_file();
    layout_.write_symbol_entries(&objects, of);
    layout_.write_output_sections(of);
    layout_.write_data(of);
    for (Relobj* r : objects.relobjs()) r->do_relocate(&symtab_, &layout_, of);
    layout_.write_postprocessing_sections(of);
    layout_.finish_output(nullptr);
  }

 private:
  Output_layout layout_;
  Base_image image_;
  Sized_incremental_binary<64, false> binary_;
  Global_symbol_table symtab_;
  Dump_task task_;
  std::string name_;
  std::vector<unsigned char> bytes_;
  std::unique_ptr<Input_file> input_;
  std::unique_ptr<Object> object_;
};

int failures = 0;
void expect(bool ok, const char* what) {
  if (ok) return;
  ++failures;
  fprintf(stderr, "failed: %s\n", what);
}

// The restored sections are the link's own: the changed object's .text
// and .data go to them, each at the place its old contents had (the first
// free place that holds it), and the free lists lose those places;
// linker-made data of known size takes a place of its own there, with its
// address and file offset.
[[noreturn]] void changed_object_takes_its_old_places(const Base_program& p) {
  Update_layout u(p);
  Output_section* text = u.layout()->find_section(".text");
  Output_section* data = u.layout()->find_section(".data");
  expect(text != nullptr && data != nullptr && text->has_fixed_layout() &&
             data->has_fixed_layout(),
         "restored .text and .data found by name");
  if (text == nullptr || data == nullptr) _exit(1);
  const auto& list = u.layout()->section_list();
  expect(std::find(list.begin(), list.end(), text) != list.end(), ".text in the section list");
  const uint64_t text_size = text->data_size(), text_address = text->address();
  Relobj* r = u.lay_out_changed_object();
  const unsigned t = u.section_index(r, ".text"), d = u.section_index(r, ".data");
  expect(r->output_section(t) == text, "twice.o .text goes to the restored .text");
  expect(r->output_section(d) == data, "twice.o .data goes to the restored .data");
  expect(r->output_section_offset(t) == p.text_offset, ".text at its old offset");
  expect(r->output_section_offset(d) == p.data_offset, ".data at its old offset");
  expect(text->data_size() == text_size && text->address() == text_address,
         "the restored .text keeps its size and address");
  expect(text->inputs().size() == 1 && text->inputs()[0].object == r &&
             text->inputs()[0].shndx == t && text->inputs()[0].offset == p.text_offset,
         "the restored .text lists twice.o's .text at its place, for the map");
  for (const Free_list::Free_range& f : text->free_list()->ranges())
    expect(f.end <= p.text_offset || f.start >= p.text_offset + 4, "old place no longer free");
  Output_data_const* made = new Output_data_const(std::vector<unsigned char>(8, 0xcc), 8, "");
  u.layout()->add_owned_data(made);
  text->add_output_section_data(made);
  const uint64_t place = made->address() - text->address();
  expect(place % 8 == 0 && place + 8 <= text_size, "data placed inside .text, aligned");
  expect(made->offset() == text->offset() + place, "data's file offset follows its place");
  expect(place + 8 <= p.text_offset || place >= p.text_offset + 4, "data apart from twice.o");
  _exit(failures == 0 ? 0 : 1);
}

// An input larger than the free space of its restored section ends the
// link with the retry status.
[[noreturn]] void input_larger_than_the_patch_space(const Base_program& p) {
  Update_layout u(p);
  Output_section* text = u.layout()->find_section(".text");
  if (text == nullptr) _exit(1);
  elf::Shdr big{};
  big.sh_type = elf::SHT_PROGBITS;
  big.sh_flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  big.sh_size = text->data_size() + 1;
  big.sh_addralign = 16;
  Relobj* r = u.lay_out_changed_object();
  text->add_input_section(u.layout(), r, 1, ".text", big, 0, false);
  _exit(0);
}

// The update of `output` with no changed input, finished and written by
// the layout.  `room`: -1 lets the file grow; otherwise it may not, and
// has that many bytes free from the end of the base on.
[[noreturn]] void update_with_nothing_changed(const Base_program& p, const std::string& output,
                                              int64_t room) {
  Update_layout u(p, output, true);
  if (room >= 0) {
    Free_list* file = u.layout()->incremental_free_list();
    const uint64_t end = file->length();
    file->set_extend(false);
    file->release(end, end + static_cast<uint64_t>(room));
  }
  u.finish_and_write();
  _exit(parameters->errors()->error_count() == 0 ? 0 : 1);
}

bool restorable(uint32_t type) {
  return type == elf::SHT_PROGBITS || type == elf::SHT_NOBITS || type == elf::SHT_NOTE ||
         type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY ||
         type == elf::SHT_PREINIT_ARRAY;
}

std::string copy_of_base(const Base_program& p, const char* name) {
  const std::string to = p.dir.file(name);
  harness::write_file(to, harness::read_file(p.base));
  chmod(to.c_str(), 0755);
  return to;
}

// With nothing changed, the update of a copy of the base (written in
// place) runs as the base does; it keeps the base's load segments and
// every restored section at its address and offset with its bytes; the
// sections it writes anew land in free space: the dynamic ones inside the
// loaded part of the file, the tables (symbols, names, incremental
// information, section headers) past it, none over a restored section or
// the base's own tables.  Where the file may not grow, running out of
// room for the symbol table, for a section or for the section header
// table ends the link with the retry status and leaves the output as it
// was.
TEST(IncrementalLayout, UpdateFinishedAndWrittenOverTheBase) {
  if (!harness::have_clang() || access((lib + "/crt1.o").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no clang or x86-64 C library";
  const Base_program& p = base_program();
  ASSERT_TRUE(p.error.empty()) << p.error;
  const std::string out = copy_of_base(p, "updated");
  EXPECT_EXIT(update_with_nothing_changed(p, out, -1), testing::ExitedWithCode(0), "");
  harness::Mini_elf base = harness::Mini_elf::load(p.base), now = harness::Mini_elf::load(out);
  ASSERT_TRUE(base.error().empty() && now.error().empty()) << base.error() << now.error();
  harness::Run_options opts;
  opts.timeout = 20;
  opts.env["LD_LIBRARY_PATH"] = lib;
  const harness::Run_result ran = harness::run({out}, opts), was = harness::run({p.base}, opts);
  EXPECT_EQ(ran.status, was.status) << ran.err;
  EXPECT_EQ(was.status, 42);

  // The load segments as the base has them; the others of the same kinds.
  ASSERT_EQ(now.header().e_phoff, base.header().e_phoff);
  ASSERT_EQ(now.segments().size(), base.segments().size());
  uint64_t loaded = base.header().e_phoff + uint64_t{base.header().e_phnum} * 56;
  for (size_t k = 0; k < base.segments().size(); ++k) {
    const elf::Phdr &a = now.segments()[k], &b = base.segments()[k];
    EXPECT_TRUE(a.p_type == b.p_type && a.p_flags == b.p_flags) << "program header " << k;
    if (b.p_type != elf::PT_LOAD) continue;
    loaded = std::max<uint64_t>(loaded, b.p_offset + b.p_filesz);
    EXPECT_TRUE(a.p_offset == b.p_offset && a.p_vaddr == b.p_vaddr && a.p_paddr == b.p_paddr &&
                a.p_filesz == b.p_filesz && a.p_memsz == b.p_memsz && a.p_align == b.p_align)
        << "load segment " << k;
  }

  // What the base's restored sections, its other unallocated sections and
  // its header table take, and what the file and program headers take.
  std::vector<std::pair<uint64_t, uint64_t>> restored_ranges = {
      {0, base.header().e_phoff + uint64_t{base.header().e_phnum} * 56}};
  // (Each of the base's tables with its name: the incremental information
  // may be written over its own old place.)
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> base_tables = {
      {"", {base.header().e_shoff,
            base.header().e_shoff + uint64_t{base.header().e_shnum} * 64}}};
  for (const harness::Elf_section& s : base.sections()) {
    if (s.name.empty() || s.hdr.sh_type == elf::SHT_NOBITS) continue;
    const std::pair<uint64_t, uint64_t> range{s.hdr.sh_offset, s.hdr.sh_offset + s.hdr.sh_size};
    if (restorable(s.hdr.sh_type)) restored_ranges.push_back(range);
    else if ((s.hdr.sh_flags & elf::SHF_ALLOC) == 0) base_tables.push_back({s.name, range});
  }
  unsigned restored = 0;
  for (const harness::Elf_section& s : base.sections()) {
    if (s.name.empty() || !restorable(s.hdr.sh_type) || s.hdr.sh_size == 0) continue;
    ++restored;
    const harness::Elf_section* t = now.section(s.name);
    ASSERT_NE(t, nullptr) << s.name;
    EXPECT_EQ(t->hdr.sh_addr, s.hdr.sh_addr) << s.name;
    EXPECT_EQ(t->hdr.sh_offset, s.hdr.sh_offset) << s.name;
    EXPECT_EQ(t->hdr.sh_size, s.hdr.sh_size) << s.name;
    if (s.hdr.sh_type != elf::SHT_NOBITS)
      EXPECT_EQ(now.image().compare(t->hdr.sh_offset, t->hdr.sh_size, base.image(),
                                    s.hdr.sh_offset, s.hdr.sh_size),
                0)
          << s.name << " bytes";
  }
  EXPECT_GT(restored, 10u);
  // Nothing the base did not have (no PLT where it had none).
  for (const harness::Elf_section& t : now.sections())
    EXPECT_NE(base.section(t.name), nullptr) << t.name << " not in the base";

  // Each object's information block names where its local symbols lie in
  // the output's .symtab: there are the ones the base has for it (the
  // objects in the order of both logs).
  const auto recorded_locals = [](const harness::Mini_elf& f) {
    std::vector<std::vector<std::string>> per_input;
    const harness::Elf_section* inputs = f.section(".zov_incremental_inputs");
    if (inputs == nullptr) return per_input;
    const std::vector<harness::Elf_symbol> symbols = f.symbols();
    auto word = [&](uint64_t at) {
      uint32_t v = 0;
      if (at + 4 <= inputs->hdr.sh_size)
        memcpy(&v, f.image().data() + inputs->hdr.sh_offset + at, 4);
      return v;
    };
    for (uint32_t i = 0, n = word(4); i < n; ++i) {
      const uint64_t entry = 16 + 24 * uint64_t{i};
      const unsigned type = word(entry + 20) & 0xff;
      if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
      std::vector<std::string> names;
      const uint32_t info = word(entry + 4), first = word(info + 8) / 24;
      for (uint32_t k = 0, count = word(info + 12); k < count; ++k)
        names.push_back(first + k < symbols.size() ? symbols[first + k].name : "(past the end)");
      per_input.push_back(names);
    }
    return per_input;
  };
  const std::vector<std::vector<std::string>> base_locals = recorded_locals(base);
  size_t local_count = 0;
  for (const std::vector<std::string>& names : base_locals) local_count += names.size();
  EXPECT_GT(local_count, 0u);
  EXPECT_EQ(recorded_locals(now), base_locals);

  // Written anew: allocated sections inside the load part of the file,
  // apart from the restored ones; the rest and the header table past it,
  // apart from the base's tables too.
  auto apart = [](const std::pair<uint64_t, uint64_t>& range,
                  const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    for (const auto& [start, end] : ranges)
      if (range.first < end && range.second > start) return false;
    return true;
  };
  const std::pair<uint64_t, uint64_t> headers{
      now.header().e_shoff, now.header().e_shoff + uint64_t{now.header().e_shnum} * 64};
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> tables = {
      {"section header table", headers}};
  for (const harness::Elf_section& t : now.sections()) {
    if (t.name.empty() || restorable(t.hdr.sh_type) || t.hdr.sh_size == 0) continue;
    const std::pair<uint64_t, uint64_t> range{t.hdr.sh_offset, t.hdr.sh_offset + t.hdr.sh_size};
    EXPECT_TRUE(apart(range, restored_ranges)) << t.name << " over a restored section";
    if ((t.hdr.sh_flags & elf::SHF_ALLOC) != 0)
      EXPECT_LE(range.second, loaded) << t.name;
    else
      tables.push_back({t.name, range});
  }
  for (const char* name : {".dynsym", ".dynamic", ".symtab", ".strtab", ".zov_incremental_inputs"})
    EXPECT_NE(now.section(name), nullptr) << name;
  for (const auto& [name, range] : tables) {
    EXPECT_GE(range.first, loaded) << name;
    std::vector<std::pair<uint64_t, uint64_t>> others;
    for (const auto& [base_name, base_range] : base_tables)
      if (base_name != name || !name.starts_with(".zov_incremental_")) others.push_back(base_range);
    EXPECT_TRUE(apart(range, others)) << name << " over the base's tables";
  }

  // Room for none of the tables; for the symbol table alone (it comes
  // first, at the base's end); for all the tables took but the header
  // table.
  const uint64_t base_size = base.image().size();
  const harness::Elf_section* symbols = now.section(".symtab");
  ASSERT_NE(symbols, nullptr);
  ASSERT_EQ(symbols->hdr.sh_offset, base_size);
  uint64_t end = base_size;
  for (const auto& [name, range] : tables)
    if (range != headers) end = std::max(end, range.second);
  const struct {
    uint64_t room;
    const char* message;
  } rows[] = {
      {0, "out of patch space for symbol table; relink with --incremental-full"},
      {symbols->hdr.sh_size,
       "out of patch space for section \\.strtab; relink with --incremental-full"},
      {end - base_size,
       "out of patch space for section header table; relink with --incremental-full"},
  };
  for (const auto& row : rows) {
    const std::string stopped = copy_of_base(p, "stopped");
    EXPECT_EXIT(update_with_nothing_changed(p, stopped, static_cast<int64_t>(row.room)),
                testing::ExitedWithCode(2),
                row.message)
        << row.room;
    harness::Mini_elf kept = harness::Mini_elf::load(stopped);
    EXPECT_TRUE(kept.image() == base.image()) << "output changed by a stopped update";
  }
}

TEST(IncrementalLayout, ChangedObjectPlacedIntoTheRestoredSections) {
  if (!harness::have_clang() || access((lib + "/crt1.o").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no clang or x86-64 C library";
  const Base_program& p = base_program();
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_EXIT(changed_object_takes_its_old_places(p), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(input_larger_than_the_patch_space(p), testing::ExitedWithCode(2),
              "out of patch space in section \\.text; relink with --incremental-full");
}

}  // namespace
}  // namespace vantor
