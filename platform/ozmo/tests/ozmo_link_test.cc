// The linking half of libozmo, driven the way the library-based linker
// drives it: clang-compiled ARM objects (and an archive of them) are added
// to a link, placed into output sections by a small layout of the test's
// own, relocated and written; the static freestanding results run under
// qemu-arm and qemu-armeb.  A relocatable link followed by a final link of
// its output runs the same way.
#include <gtest/gtest.h>

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "ozmo/link.h"

namespace {

using harness::Temp_dir;

// What the callbacks saw.
struct Reports {
  std::vector<std::string> undefined, multiple, overflow, dangerous, members, warnings;
};
Reports* reports = nullptr;

bool member_added(link_record* info, ozmo* member, const char* name, ozmo** sub) {
  reports->members.push_back(std::string(ozmo_get_member_name(member)) + ":" + name);
  *sub = member;
  return ozmo_link_add_input(info, member);
}
void multiple_definition(link_record*, ozmo_link_hash_entry* h, ozmo*, ozmo_section*, ozmo_vma) {
  reports->multiple.push_back(h->root.string);
}
void undefined_symbol(link_record*, const char* name, ozmo*, ozmo_section*, ozmo_vma, bool) {
  reports->undefined.push_back(name);
}
void reloc_overflow(link_record*, ozmo_link_hash_entry*, const char* name, const char* type, ozmo_vma, ozmo*,
                    ozmo_section*, ozmo_vma) {
  reports->overflow.push_back(std::string(type) + " " + name);
}
void dangerous(link_record*, const char* message, ozmo*, ozmo_section*, ozmo_vma) {
  reports->dangerous.push_back(message);
}
void link_warning(link_record*, const char* text, const char* symbol, ozmo* abfd, ozmo_section*, ozmo_vma) {
  reports->warnings.push_back(std::string(abfd ? ozmo_get_filename(abfd) : "") + ": " + (symbol ? symbol : "") +
                              ": " + text);
}

const link_callbacks_table callbacks = [] {
  link_callbacks_table t{};
  t.on_archive_member_added = member_added;
  t.multiple_definition = multiple_definition;
  t.on_undefined_symbol = undefined_symbol;
  t.reloc_overflow = reloc_overflow;
  t.on_dangerous_reloc = dangerous;
  t.on_link_warning = link_warning;
  return t;
}();

uint64_t align_up(uint64_t v, unsigned log2) {
  uint64_t a = uint64_t(1) << log2;
  return (v + a - 1) & ~(a - 1);
}

// One link, as the test drives it.
struct Link {
  Reports seen;
  link_record info;
  ozmo* out = nullptr;
  std::vector<ozmo*> opened;
  bool relocatable;

  Link(const std::string& path, const char* target, bool reloc) : relocatable(reloc) {
    opened.reserve(8);
    reports = &seen;
    ozmo_init();
    out = ozmo_openw(path.c_str(), target);
    EXPECT_TRUE(out && ozmo_set_format(out, ozmo_object));
    ozmo_set_arch_mach(out, ozmo_arch_arm, 0);
    ozmo_link_record_init(&info);
    info.callbacks = &callbacks;
    info.output_ozmo = out;
    info.kind = reloc ? ozmo_link_relocatable : ozmo_link_executable;
    info.hash = ozmo_link_hash_table_create(out);
    ozmo_section_already_linked_table_init();
  }
  ~Link() {
    ozmo_section_already_linked_table_free();
    ozmo_link_hash_table_free(info.hash);
    for (ozmo* f : opened) ozmo_close(f);
    if (stubs) ozmo_close_all_done(stubs);
    reports = nullptr;
  }

  bool add(const std::string& path) {
    ozmo* f = ozmo_openr(path.c_str(), nullptr);
    if (!f) return false;
    opened.push_back(f);
    if (ozmo_check_format(f, ozmo_archive)) return ozmo_link_add_symbols(f, &info);
    if (!ozmo_check_format(f, ozmo_object)) return false;
    ozmo_link_add_input(&info, f);
    return ozmo_link_add_symbols(f, &info);
  }

  // The output section an input section goes to; none: dropped.
  const char* output_name(const ozmo_section* s) {
    std::string n = s->name;
    auto starts = [&](const char* p) { return n.compare(0, strlen(p), p) == 0; };
    if (relocatable) return s->name;
    if (starts(".text")) return ".text";
    if (starts(".rodata")) return ".rodata";
    if (starts(".ARM.exidx")) return ".ARM.exidx";
    if (starts(".data")) return ".data";
    if (starts(".bss") || n == "COMMON") return ".bss";
    if (n == ".ARM.attributes") return ".ARM.attributes";
    if (starts(".note")) return ".note";
    return nullptr;
  }

  std::map<std::string, ozmo_section*> outs;
  std::map<ozmo_section*, std::vector<ozmo_section*>> members;  // output section -> its inputs in order
  uint64_t data_gap = 0;  // extra distance before .data
  std::map<std::string, uint64_t> fixed;  // output section addresses given by the test
  bool reverse_text = false;              // .text inputs in reverse order

  void add_to(ozmo_section* o, ozmo_section* s) {
    members[o].push_back(s);
    s->output_section = o;
    ozmo_link_order* lo = ozmo_new_link_order(out, o);
    lo->type = ozmo_indirect_link_order;
    lo->u.indirect.section = s;
  }

  // Places every input section and lays the output out.
  bool place() {
    auto define = [](ozmo_link_hash_entry* h, void* data) {
      Link* l = static_cast<Link*>(data);
      return l->relocatable || ozmo_define_common_symbol(l->out, &l->info, h);
    };
    ozmo_link_hash_traverse(info.hash, define, this);
    if (info.gc_sections && !ozmo_gc_sections(out, &info)) return false;
    for (ozmo* f = info.input_ozmos; f; f = f->link_next) {
      EXPECT_TRUE(ozmo_merge_private_ozmo_data(f, &info)) << f->filename;
      for (ozmo_section* s = f->sections; s; s = s->next) {
        if (s->output_section) continue;  // a discarded duplicate
        if (ozmo_section_already_linked(f, s, &info)) continue;
        const char* name = output_name(s);
        if (!name || (s->flags & (OZMO_SEC_GROUP | OZMO_SEC_EXCLUDE))) {
          s->output_section = ozmo_abs_section_ptr;
          continue;
        }
        ozmo_section*& o = outs[name];
        if (!o) {
          uint32_t flags = s->flags & ~(OZMO_SEC_RELOC | OZMO_SEC_IN_MEMORY | OZMO_SEC_LINKER_CREATED);
          o = ozmo_make_section_anyway_with_flags(out, ozmo_strdup(out, name), flags);
          ozmo_copy_private_section_data(f, s, out, o);
        }
        add_to(o, s);
      }
    }
    if (reverse_text && outs.count(".text")) {
      ozmo_section* o = outs[".text"];
      std::vector<ozmo_section*>& list = members[o];
      std::reverse(list.begin(), list.end());
      std::vector<ozmo_link_order*> orders;
      for (ozmo_link_order* lo = ozmo_section_link_orders(o); lo; lo = lo->next) orders.push_back(lo);
      for (size_t i = 0; i < orders.size(); ++i) orders[i]->u.indirect.section = list[i];
    }
    return layout();
  }

  // Offsets and sizes; with a final link, addresses: code and read-only
  // data from 0x10000 after the headers, writable data on a later page.
  bool layout() {
    for (auto& [o, list] : members) {
      o->size = 0;
      ozmo_link_order* lo = ozmo_section_link_orders(o);
      for (ozmo_section* s : list) {
        o->align_log2 = std::max(o->align_log2, s->align_log2);
        s->output_offset = align_up(o->size, s->align_log2);
        o->size = s->output_offset + s->size;
        lo->offset = s->output_offset;
        lo->size = s->size;
        lo = lo->next;
      }
    }
    if (relocatable) return true;
    static const char* const kOrder[] = {".note", ".text", ".rodata", ".ARM.exidx", ".data", ".bss"};
    uint64_t dot = 0x10000 + ozmo_sizeof_headers(out, &info);
    for (const char* n : kOrder) {
      auto it = outs.find(n);
      if (it == outs.end()) continue;
      ozmo_section* o = it->second;
      if (strcmp(n, ".data") == 0 || (strcmp(n, ".bss") == 0 && !outs.count(".data")))
        dot = align_up(dot, 16) + 0x10000 + data_gap;
      dot = align_up(dot, o->align_log2);
      if (fixed.count(n)) dot = fixed[n];
      o->vma = o->lma = dot;
      dot += o->size;
    }
    return _ozmo_elf_map_sections_to_segments(out, &info);
  }

  // Veneers, the way the ARM emulation asks for them.
  static Link* current;
  static ozmo_section* new_stub_section(const char* name, ozmo_section* osec, ozmo_section*, unsigned align) {
    ozmo_section* s = ozmo_make_section_anyway_with_flags(current->stubs, name, 0x20411f);
    s->align_log2 = align;
    current->add_to(osec, s);
    return s;
  }
  static void relayout() { current->layout(); }
  ozmo* stubs = nullptr;
  bool size_stubs() {
    stubs = ozmo_create("linker stubs", out);
    stubs->flags |= OZMO_LINKER_CREATED;
    ozmo_link_add_input(&info, stubs);
    ozmo_elf32_arm_get_ozmo_for_interworking(stubs, &info);
    if (elf32_arm_setup_section_lists(out, &info) != 1) return false;
    for (auto& [o, list] : members)
      for (ozmo_section* s : list) elf32_arm_next_input_section(&info, s);
    current = this;
    bool ok = elf32_arm_size_stubs(out, stubs, &info, 1, new_stub_section, relayout);
    current = nullptr;
    return ok && elf32_arm_build_stubs(&info);
  }

  bool finish(const char* entry) {
    if (!relocatable) {
      ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info.hash, entry, false, false, true);
      if (!h || h->type != ozmo_link_hash_defined) return false;
      ozmo_section* s = h->u.def.section;
      ozmo_set_start_address(out, s->output_section->vma + s->output_offset + h->u.def.value);
    }
    if (!ozmo_final_link(out, &info)) return false;
    bool ok = ozmo_close(out);
    out = nullptr;
    // Reported errors let the final link go on; like the linker, the test
    // counts the link as failed then.
    return ok && seen.undefined.empty() && seen.overflow.empty() && seen.dangerous.empty();
  }
};

Link* Link::current = nullptr;

const char* const kArmMain =
    "extern int thumb_twice(int);\n"
    "extern int counter;\n"
    "__attribute__((common)) int common_buf[16];\n"
    "static const char msg[] = \"hello\\n\";\n"
    "int (*fp)(int) = thumb_twice;\n"
    "int sum(const char* s) { int n = 0; while (*s) n += *s++; return n; }\n"
    "int main(void) { counter += 3; common_buf[3] = fp(counter); return (common_buf[3] + sum(msg)) & 0xff; }\n"
    "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n";
// Called from ARM code through a pointer; calls back into ARM code directly.
const char* const kThumbPart =
    "extern int sum(const char*);\n"
    "int counter = 4;\n"
    "int thumb_twice(int x) { return x * 2 + counter + (sum(\"\") & 1); }\n";
// counter 7; thumb_twice(7) = 21; sum("hello\n") = 542; (21 + 542) & 0xff = 51.
constexpr int kExpected = 51;

struct Flavour {
  const char* name;
  harness::Target arm;
  std::vector<std::string> thumb_flags;
  harness::Target thumb;
  const char* target;
  const char* qemu;
};
const Flavour kFlavours[] = {
    // -march=armv7-a alone would make ARM code of the Thumb triple too.
    {"little", harness::Target::arm, {"-mthumb"}, harness::Target::thumb, "elf32-littlearm", "qemu-arm"},
    {"big", harness::Target::armeb, {"-mthumb"}, harness::Target::armeb, "elf32-bigarm", "qemu-armeb"},
};

std::vector<std::string> compile_pair(const Temp_dir& dir, const Flavour& f,
                                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> flags = {"-fno-pic", "-O1", "-fcommon"};
  flags.insert(flags.end(), extra.begin(), extra.end());
  std::vector<std::string> tflags = flags;
  tflags.insert(tflags.end(), f.thumb_flags.begin(), f.thumb_flags.end());
  return {harness::compile(dir, "main.c", kArmMain, f.arm, flags),
          harness::compile(dir, "part.c", kThumbPart, f.thumb, tflags)};
}

harness::Run_result run_program(const Flavour& f, const std::string& path) {
  return harness::run({f.qemu, path});
}

bool have_tools() { return harness::have_clang() && harness::have_qemu_arm(); }

// A static freestanding program of ARM and Thumb objects, both byte orders.
TEST(OzmoLink, StaticProgramRunsInBothByteOrders) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    std::vector<std::string> objs = compile_pair(dir, f);
    std::string exe = dir.file("prog");
    {
      Link l(exe, f.target, false);
      for (const std::string& o : objs) ASSERT_TRUE(l.add(o)) << ozmo_errmsg(ozmo_get_error());
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
      EXPECT_TRUE(l.seen.undefined.empty());
      EXPECT_TRUE(l.seen.dangerous.empty()) << l.seen.dangerous.front();
    }
    harness::Mini_elf e = harness::Mini_elf::load(exe);
    ASSERT_EQ(e.error(), "");
    EXPECT_EQ(e.header().e_type, elf::ET_EXEC);
    harness::Run_result r = run_program(f, exe);
    EXPECT_EQ(r.status, kExpected) << r.err;
  }
}

// -r keeps the relocations (moved and against the output's sections), and
// a final link of the result runs like the direct link; with one section
// per function most output sections are one input section each.
TEST(OzmoLink, RelocatableLinkThenFinalLinkRuns) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  for (bool split : {false, true})
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    SCOPED_TRACE(split ? "-ffunction-sections" : "");
    Temp_dir dir;
    std::vector<std::string> objs =
        compile_pair(dir, f, split ? std::vector<std::string>{"-ffunction-sections", "-fdata-sections"}
                                   : std::vector<std::string>{});
    std::string combined = dir.file("combined.o"), exe = dir.file("prog");
    {
      Link l(combined, f.target, true);
      for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.finish(nullptr)) << ozmo_errmsg(ozmo_get_error());
    }
    harness::Mini_elf c = harness::Mini_elf::load(combined);
    ASSERT_EQ(c.error(), "");
    EXPECT_EQ(c.header().e_type, elf::ET_REL);
    // Both inputs' .text relocations are in the one .rel.text.
    harness::Mini_elf a = harness::Mini_elf::load(objs[0]), b = harness::Mini_elf::load(objs[1]);
    auto rel_count = [](const harness::Mini_elf& e, const char* name) {
      const auto* s = e.section(name);
      return s ? s->hdr.sh_size / 8 : 0;
    };
    EXPECT_EQ(rel_count(c, ".rel.text"), rel_count(a, ".rel.text") + rel_count(b, ".rel.text"));
    {
      Link l(exe, f.target, false);
      ASSERT_TRUE(l.add(combined)) << ozmo_errmsg(ozmo_get_error());
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    }
    harness::Run_result r = run_program(f, exe);
    EXPECT_EQ(r.status, kExpected) << r.err;
    // The same objects linked directly give the same bytes: every moved
    // addend and relocation landed where it belongs.
    std::string direct = dir.file("direct");
    {
      Link l(direct, f.target, false);
      for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    }
    harness::Mini_elf x = harness::Mini_elf::load(exe), d = harness::Mini_elf::load(direct);
    for (const char* n : {".text", ".rodata", ".ARM.exidx", ".data"}) {
      SCOPED_TRACE(n);
      const auto* p = x.section(n);
      const auto* q = d.section(n);
      ASSERT_EQ(!p, !q);
      if (!p) continue;
      EXPECT_EQ(p->hdr.sh_addr, q->hdr.sh_addr);
      EXPECT_EQ(x.image().substr(p->hdr.sh_offset, p->hdr.sh_size), d.image().substr(q->hdr.sh_offset, q->hdr.sh_size));
    }
  }
}

// A symbol table large enough to be written on threads: every symbol keeps
// its name, each distinct name is in the string table once, at the place
// adding the names in symbol order gives, and relocations still name the
// right symbols (the program linked from the relocatable output runs).
TEST(OzmoLink, LargeSymbolTableKeepsNamesAndIndexes) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  constexpr int kStatics = 15000, kGlobals = 6000;
  // Both files have statics of the same names; the globals differ.
  auto source = [&](char tag, bool with_main) {
    std::string src;
    for (int i = 0; i < kStatics; ++i)
      src += "static int s" + std::to_string(i) + " __attribute__((used)) = " + std::to_string(i) + ";\n";
    for (int i = 0; i < kGlobals; ++i) src += std::string("int g") + tag + std::to_string(i) + " = 1;\n";
    if (with_main)
      src += "extern int gb5999;\nint main(void) { return gb5999 + ga17; }\n"
             "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n";
    else
      src += "int gb5999_init(void) { return gb5999 = 50; }\n";
    return src;
  };
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::vector<std::string> objs = {harness::compile(dir, "a.c", source('a', true), f.arm, {"-fno-pic", "-O1"}),
                                   harness::compile(dir, "b.c", source('b', false), f.arm, {"-fno-pic", "-O1"})};
  std::string combined = dir.file("combined.o"), exe = dir.file("prog");
  {
    Link l(combined, f.target, true);
    for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish(nullptr)) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Mini_elf c = harness::Mini_elf::load(combined);
  ASSERT_EQ(c.error(), "");
  std::vector<harness::Elf_symbol> syms = c.symbols();
  ASSERT_GT(syms.size(), size_t(2 * kStatics + 2 * kGlobals));
  std::map<std::string, int> seen;
  std::map<std::string, uint32_t> name_at;
  uint32_t next = 1;  // where the next new name goes
  for (size_t i = 1; i < syms.size(); ++i) {
    const harness::Elf_symbol& y = syms[i];
    if (y.name.empty()) continue;
    ++seen[y.name];
    auto [it, added] = name_at.try_emplace(y.name, y.sym.st_name);
    if (added) {
      ASSERT_EQ(y.sym.st_name, next) << y.name;
      next += static_cast<uint32_t>(y.name.size()) + 1;
    } else {
      ASSERT_EQ(y.sym.st_name, it->second) << y.name;
    }
  }
  EXPECT_EQ(c.section(".strtab")->hdr.sh_size, next);
  for (int i = 0; i < kStatics; i += 997) EXPECT_EQ(seen["s" + std::to_string(i)], 2) << i;
  for (const char* g : {"ga0", "ga17", "gb0", "gb5999"}) EXPECT_EQ(seen[g], 1) << g;
  {
    Link l(exe, f.target, false);
    ASSERT_TRUE(l.add(combined)) << ozmo_errmsg(ozmo_get_error());
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Run_result r = run_program(f, exe);
  EXPECT_EQ(r.status, 2) << r.err;
}

// Archive members are pulled only for references, through the callback,
// and the members they need in turn are pulled too.
TEST(OzmoLink, ArchiveMembersArePulledByReferences) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::vector<std::string> objs = compile_pair(dir, f);
  std::string unused = harness::compile(dir, "unused.c", "int unused_one(void) { return 99; }\n", f.arm,
                                        {"-fno-pic"});
  std::string lib = dir.file("libpart.a");
  {
    std::vector<ozmo*> members;
    for (const std::string& o : {objs[1], unused}) members.push_back(ozmo_openr(o.c_str(), nullptr));
    for (size_t i = 0; i + 1 < members.size(); ++i) members[i]->archive_next = members[i + 1];
    ozmo* a = ozmo_openw(lib.c_str(), f.target);
    ASSERT_TRUE(a && ozmo_set_format(a, ozmo_archive));
    a->has_armap = true;
    ASSERT_TRUE(ozmo_set_archive_head(a, members[0]));
    ASSERT_TRUE(ozmo_close(a)) << ozmo_errmsg(ozmo_get_error());
    for (ozmo* m : members) ozmo_close(m);
  }
  std::string exe = dir.file("prog");
  {
    Link l(exe, f.target, false);
    ASSERT_TRUE(l.add(objs[0]));
    ASSERT_TRUE(l.add(lib)) << ozmo_errmsg(ozmo_get_error());
    ASSERT_EQ(l.seen.members.size(), 1u);
    EXPECT_EQ(l.seen.members[0].substr(0, 7), "part.o:");
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  EXPECT_EQ(run_program(f, exe).status, kExpected);
}

// Symbol resolution: undefined references are reported at the final link
// and fail it; two strong definitions are reported; a weak definition
// gives way to a strong one; an undefined weak call falls through.
TEST(OzmoLink, ResolutionRulesAndReports) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::string start = harness::compile(
      dir, "start.c",
      "extern int value(void);\n__attribute__((weak)) extern int absent(void);\n"
      "int main(void) { return value() + (absent ? 100 : 0) + (&absent ? 0 : 1); }\n"
      "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
      f.arm, {"-fno-pic", "-O1"});
  std::string weak = harness::compile(dir, "weak.c", "__attribute__((weak)) int value(void) { return 1; }\n", f.arm,
                                      {"-fno-pic"});
  std::string strong = harness::compile(dir, "strong.c", "int value(void) { return 40; }\n", f.arm, {"-fno-pic"});
  std::string strong2 = harness::compile(dir, "strong2.c", "int value(void) { return 2; }\n", f.arm, {"-fno-pic"});
  {
    std::string exe = dir.file("weak_strong");
    Link l(exe, f.target, false);
    for (const std::string& o : {start, weak, strong}) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    EXPECT_TRUE(l.seen.multiple.empty());
    EXPECT_EQ(run_program(f, exe).status, 41);
  }
  {
    Link l(dir.file("twice"), f.target, false);
    for (const std::string& o : {start, strong, strong2}) ASSERT_TRUE(l.add(o));
    EXPECT_EQ(l.seen.multiple, std::vector<std::string>{"value"});
  }
  {
    Link l(dir.file("missing"), f.target, false);
    ASSERT_TRUE(l.add(start));
    ASSERT_TRUE(l.place());
    EXPECT_FALSE(l.finish("_start"));
    EXPECT_EQ(l.seen.undefined, std::vector<std::string>{"value"});
  }
  {
    // Inputs relocated side by side, some leaving a reference undefined:
    // the reports come in the order of the inputs.
    Link l(dir.file("many_missing"), f.target, false);
    ASSERT_TRUE(l.add(start));
    ASSERT_TRUE(l.add(strong));
    std::vector<std::string> expected;
    for (int k = 0; k < 24; ++k) {
      std::string n = std::to_string(k), missing = k % 3 ? "gone" + n : "value";
      std::string o = harness::compile(dir, "use" + n + ".c",
                                       "extern int " + missing + "(void);\nint use" + n + "(void) { return " + missing +
                                           "() + value(); }\nextern int value(void);\n",
                                       f.arm, {"-fno-pic", "-O1"});
      ASSERT_TRUE(l.add(o));
      if (k % 3) expected.push_back(missing);
    }
    ASSERT_TRUE(l.place());
    EXPECT_FALSE(l.finish("_start"));
    EXPECT_EQ(l.seen.undefined, expected);
  }
}

// A branch beyond the reach of BL is reported as an overflow, never
// written truncated, when nobody sized veneers; with veneers it runs.
TEST(OzmoLink, BranchOutOfRangeIsReported) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::string a = harness::compile(dir, "a.c",
                                   "extern int far(void);\nint main(void) { return far(); }\n"
                                   "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
                                   f.arm, {"-fno-pic", "-O1"});
  std::string b = harness::compile(dir, "b.c", "__attribute__((section(\".data.far\"))) int far(void) { return 3; }\n",
                                   f.arm, {"-fno-pic"});
  Link l(dir.file("prog"), f.target, false);
  for (const std::string& o : {a, b}) ASSERT_TRUE(l.add(o));
  l.data_gap = 0x4000000;  // .data 64 MiB away
  ASSERT_TRUE(l.place());
  EXPECT_FALSE(l.finish("_start"));
  ASSERT_EQ(l.seen.overflow.size(), 1u);
  EXPECT_EQ(l.seen.overflow[0], "R_ARM_CALL far");
  std::string exe = dir.file("with_veneer");
  {
    Link v(exe, f.target, false);
    for (const std::string& o : {a, b}) ASSERT_TRUE(v.add(o));
    v.data_gap = 0x4000000;
    ASSERT_TRUE(v.place());
    ASSERT_TRUE(v.size_stubs());
    ASSERT_TRUE(v.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  EXPECT_EQ(run_program(f, exe).status, 3);
}

// Jumps that change instruction set (an ARM tail call of a Thumb function,
// a Thumb tail call of an ARM function) go through veneers, both byte orders.
TEST(OzmoLink, InterworkingJumpsGoThroughVeneers) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    std::vector<std::string> flags = {"-fno-pic", "-O2"}, tflags = flags;
    tflags.insert(tflags.end(), f.thumb_flags.begin(), f.thumb_flags.end());
    std::string a = harness::compile(dir, "a.c",
                                     "extern int thumb_fn(int);\n"
                                     "int arm_leaf(int x) { return x + 2; }\n"
                                     "int arm_tail(int x) { return thumb_fn(x + 1); }\n"
                                     "int main(void) { return arm_tail(4); }\n"
                                     "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
                                     f.arm, flags);
    std::string t = harness::compile(dir, "t.c", "extern int arm_leaf(int);\nint thumb_fn(int x) { return arm_leaf(x * 3); }\n",
                                     f.thumb, tflags);
    {
      // Without veneers the jumps are refused, not written: two ARM tail
      // calls (main's inlined copy too) and the Thumb one.
      Link l(dir.file("plain"), f.target, false);
      for (const std::string& o : {a, t}) ASSERT_TRUE(l.add(o));
      ASSERT_TRUE(l.place());
      EXPECT_FALSE(l.finish("_start"));
      EXPECT_EQ(l.seen.dangerous.size(), 3u);
    }
    std::string exe = dir.file("prog");
    {
      Link l(exe, f.target, false);
      for (const std::string& o : {a, t}) ASSERT_TRUE(l.add(o));
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.size_stubs());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
      EXPECT_TRUE(l.seen.dangerous.empty());
    }
    EXPECT_EQ(run_program(f, exe).status, 17);  // arm_leaf(thumb_fn(5)) = 15 + 2
  }
}

}  // namespace

namespace {

// The relocated bytes equal those of the project's other linker for the
// same objects at the same addresses (an independent oracle).
TEST(OzmoLink, RelocatedBytesEqualTheOtherLinkers) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    std::vector<std::string> objs = compile_pair(dir, f);
    std::string theirs = dir.file("theirs"), ours = dir.file("ours");
    harness::Run_result r =
        harness::run({harness::program("jex.vantor"), "-static", "-e", "_start", objs[0], objs[1], "-o", theirs});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf t = harness::Mini_elf::load(theirs);
    ASSERT_EQ(t.error(), "");
    {
      Link l(ours, f.target, false);
      for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
      for (const char* n : {".text", ".rodata", ".ARM.exidx", ".data", ".bss"})
        if (const auto* s = t.section(n)) l.fixed[n] = s->hdr.sh_addr;
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    }
    harness::Mini_elf o = harness::Mini_elf::load(ours);
    ASSERT_EQ(o.error(), "");
    for (const char* n : {".text", ".data"}) {
      SCOPED_TRACE(n);
      const auto* a = o.section(n);
      const auto* b = t.section(n);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->hdr.sh_addr, b->hdr.sh_addr);
      EXPECT_EQ(o.image().substr(a->hdr.sh_offset, a->hdr.sh_size), t.image().substr(b->hdr.sh_offset, b->hdr.sh_size));
    }
    EXPECT_EQ(o.header().e_entry, t.header().e_entry);
  }
}

// The exception index of an executable is sorted by the functions it
// covers, whatever order the code sections were placed in.
TEST(OzmoLink, ExceptionIndexIsSortedByAddress) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[1];  // big-endian: the words are read in the output's order
  Temp_dir dir;
  std::vector<std::string> objs = compile_pair(dir, f);
  std::string exe = dir.file("prog");
  {
    Link l(exe, f.target, false);
    for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
    l.reverse_text = true;
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Mini_elf e = harness::Mini_elf::load(exe);
  const auto* x = e.section(".ARM.exidx");
  ASSERT_TRUE(x);
  ASSERT_GE(x->hdr.sh_size, 16u);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(e.image().data()) + x->hdr.sh_offset;
  uint64_t last = 0;
  for (uint64_t k = 0; k < x->hdr.sh_size / 8; ++k) {
    uint32_t w = uint32_t(p[k * 8]) << 24 | uint32_t(p[k * 8 + 1]) << 16 | uint32_t(p[k * 8 + 2]) << 8 | p[k * 8 + 3];
    uint64_t fn = (x->hdr.sh_addr + k * 8 + uint64_t(int64_t(int32_t(w << 1) >> 1))) & 0xffffffffu;
    EXPECT_GT(fn, last) << k;
    last = fn;
  }
  EXPECT_EQ(run_program(f, exe).status, kExpected);
}

}  // namespace

namespace {

// --gc-sections keeps what the entry reaches (through data, Thumb calls
// and the exception index) and drops the rest with its index entries.
TEST(OzmoLink, UnusedSectionsAreCollected) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::vector<std::string> flags = {"-fno-pic", "-O1", "-fcommon", "-ffunction-sections", "-fdata-sections"};
  std::vector<std::string> tflags = flags;
  tflags.push_back("-mthumb");
  std::string a = harness::compile(dir, "main.c", std::string(kArmMain) + "int dead_code(int x) { return x * 7; }\n"
                                   "int dead_data[64] = {1};\n", f.arm, flags);
  std::string b = harness::compile(dir, "part.c", kThumbPart, f.thumb, tflags);
  std::string exe = dir.file("prog");
  ozmo_name_list root{nullptr, "_start"};
  std::vector<std::string> removed;
  {
    Link l(exe, f.target, false);
    l.info.gc_sections = true;
    l.info.gc_sym_list = &root;
    for (const std::string& o : {a, b}) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    for (ozmo* in = l.info.input_ozmos; in; in = in->link_next)
      for (ozmo_section* s = in->sections; s; s = s->next)
        if ((s->flags & OZMO_SEC_EXCLUDE) && s->size) removed.push_back(s->name);
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{".ARM.exidx.text.dead_code", ".data.dead_data", ".text.dead_code"}));
  harness::Mini_elf e = harness::Mini_elf::load(exe);
  EXPECT_FALSE(e.symbol("dead_code"));
  EXPECT_TRUE(e.symbol("thumb_twice"));
  EXPECT_EQ(run_program(f, exe).status, kExpected);
}

}  // namespace

namespace {

// The build-id note is written after the file is laid out: the library
// gives the note's writer the sections' file offsets and the whole image.
uint32_t image_sum = 0;
bool write_note(ozmo* out) {
  ozmo_section* note = ozmo_elf_build_id_section(out);
  ozmo_section* osec = note->output_section;
  image_sum = 0;
  auto add = [](const void* data, size_t size, void*) {
    for (size_t i = 0; i < size; ++i) image_sum = image_sum * 31 + static_cast<const unsigned char*>(data)[i];
  };
  if (!ozmo_elf_checksum_contents(out, add, nullptr)) return false;
  unsigned char buf[20] = {};
  ozmo_put_32(out, 4, buf);
  ozmo_put_32(out, 4, buf + 4);
  ozmo_put_32(out, 3, buf + 8);
  memcpy(buf + 12, "ZOV", 4);
  ozmo_put_32(out, image_sum, buf + 16);
  ozmo_seek(out, osec->filepos + note->output_offset, SEEK_SET);
  return ozmo_bwrite(buf, sizeof buf, out) == sizeof buf;
}

TEST(OzmoLink, BuildIdNoteIsWrittenAfterLayout) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[1];
  Temp_dir dir;
  std::vector<std::string> objs = compile_pair(dir, f);
  std::string exe = dir.file("prog");
  {
    Link l(exe, f.target, false);
    for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
    ozmo_section* note = ozmo_make_section_with_flags(l.info.input_ozmos, ".note.zov.build-id", 0x10402b);
    ASSERT_TRUE(note);
    note->align_log2 = 2;
    note->elf.sh_type = elf::SHT_NOTE;
    note->size = 20;
    note->contents = static_cast<unsigned char*>(ozmo_zalloc(l.info.input_ozmos, 20));
    ASSERT_TRUE(ozmo_elf_set_build_id(l.out, note, "0x01020304", write_note));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Mini_elf e = harness::Mini_elf::load(exe);
  const auto* s = e.section(".note");
  ASSERT_TRUE(s);
  std::string note = e.image().substr(s->hdr.sh_offset, 20);
  EXPECT_EQ(note.substr(0, 16), std::string("\0\0\0\4\0\0\0\4\0\0\0\3ZOV\0", 16));
  // The digest covers the image as it was before the note was filled in.
  std::string image = e.image();
  image.replace(s->hdr.sh_offset, 20, std::string(20, '\0'));
  uint32_t sum = 0;
  for (unsigned char c : image) sum = sum * 31 + c;
  EXPECT_EQ(sum, image_sum);
  EXPECT_EQ(static_cast<unsigned char>(note[16]), sum >> 24);
  EXPECT_EQ(run_program(f, exe).status, kExpected);
}

}  // namespace

namespace {

// An inline function that two objects both emit in a COMDAT group is
// linked once: the later copy is discarded and points at the kept one.
TEST(OzmoLink, DuplicateGroupsAreLinkedOnce) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  const char* header = "inline int twice(int x) { return x * 2 + 1; }\n";
  std::vector<std::string> flags = {"-fno-pic", "-O0", "-fno-exceptions", "-fno-rtti", "-fno-asynchronous-unwind-tables"};
  std::string a = harness::compile(dir, "a.cc",
                                   std::string(header) + "int other(int);\n"
                                   "extern \"C\" int main() { return twice(3) + other(4); }\n"
                                   "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
                                   f.arm, flags);
  std::string b = harness::compile(dir, "b.cc", std::string(header) + "int other(int y) { return twice(y); }\n", f.arm,
                                   flags);
  std::string exe = dir.file("prog");
  unsigned discarded = 0;
  {
    Link l(exe, f.target, false);
    for (const std::string& o : {a, b}) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    for (ozmo* in = l.info.input_ozmos; in; in = in->link_next)
      for (ozmo_section* s = in->sections; s; s = s->next)
        if (ozmo_section_kept(s) && strncmp(s->name, ".text", 5) == 0) {
          ++discarded;
          EXPECT_EQ(ozmo_section_kept(s)->owner, l.info.input_ozmos);
          EXPECT_STREQ(ozmo_section_kept(s)->name, s->name);
        }
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  EXPECT_EQ(discarded, 1u);
  EXPECT_EQ(run_program(f, exe).status, 7 + 9);
}

}  // namespace

namespace {

// --fix-v4bx turns the BX of ARMv4T returns into MOV PC for ARMv4 (the
// compiler here marks no BX with R_ARM_V4BX, so the object is written
// through the layer: "_start: bx lr" with its mark).
TEST(OzmoLink, FixV4bxRewritesBx) {
  Temp_dir dir;
  std::string obj = dir.file("v4.o");
  {
    ozmo* o = ozmo_openw(obj.c_str(), "elf32-littlearm");
    ASSERT_TRUE(o && ozmo_set_format(o, ozmo_object));
    ozmo_set_arch_mach(o, ozmo_arch_arm, 0);
    ozmo_set_private_flags(o, 0x05000000);
    ozmo_section* text = ozmo_make_section_with_flags(
        o, ".text", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_CODE | OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_RELOC);
    ozmo_set_section_size(text, 4);
    ozmo_set_section_alignment(text, 2);
    ozmo_symbol* start = ozmo_make_empty_symbol(o);
    start->name = "_start";
    start->section = text;
    start->flags = OZMO_SYM_GLOBAL;
    static ozmo_symbol* syms[2];
    syms[0] = start;
    ozmo_set_symtab(o, syms, 1);
    static ozmo_reloc r;
    static ozmo_reloc* rels[2] = {&r, nullptr};
    r.symbol_slot = ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
    r.howto = ozmo_reloc_name_lookup(o, "R_ARM_V4BX");
    ASSERT_TRUE(r.howto);
    ozmo_set_reloc(o, text, rels, 1);
    const unsigned char bx_lr[4] = {0x1e, 0xff, 0x2f, 0xe1};
    ASSERT_TRUE(ozmo_set_section_contents(o, text, bx_lr, 0, 4));
    ASSERT_TRUE(ozmo_close(o)) << ozmo_errmsg(ozmo_get_error());
  }
  // --fix-v4bx-interworking: a branch to a veneer that returns in ARM
  // state when lr is even and exchanges otherwise.
  const std::string to_veneer = std::string("\xff\xff\xff\xea", 4) +  // b .+4
                                std::string("\x01\x00\x1e\xe3", 4) +  // tst lr, #1
                                std::string("\x0e\xf0\xa0\x01", 4) +  // moveq pc, lr
                                std::string("\x1e\xff\x2f\xe1", 4);   // bx lr
  const std::string expected[] = {std::string("\x1e\xff\x2f\xe1", 4),  // bx lr
                                  std::string("\x0e\xf0\xa0\xe1", 4),  // mov pc, lr
                                  to_veneer};
  for (int fix : {0, 1, 2}) {
    SCOPED_TRACE(fix);
    std::string exe = dir.file("prog" + std::to_string(fix));
    {
      Link l(exe, "elf32-littlearm", false);
      ozmo_elf32_arm_params params{};
      params.target2_type = "rel";
      params.fix_v4bx = fix;
      ozmo_elf32_arm_set_target_params(l.out, &l.info, &params);
      ASSERT_TRUE(l.add(obj)) << ozmo_errmsg(ozmo_get_error());
      ASSERT_TRUE(l.place());
      ASSERT_TRUE(l.size_stubs());
      ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    }
    harness::Mini_elf e = harness::Mini_elf::load(exe);
    const auto* t = e.section(".text");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->hdr.sh_size, expected[fix].size());
    EXPECT_EQ(e.image().substr(t->hdr.sh_offset, t->hdr.sh_size), expected[fix]);
  }
}

}  // namespace

namespace {

// --just-symbols: an executable's symbols keep their addresses in a link
// that does not take its code.
TEST(OzmoLink, JustSymbolsKeepTheirAddresses) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::vector<std::string> objs = compile_pair(dir, f);
  std::string first = dir.file("first"), second = dir.file("second");
  {
    Link l(first, f.target, false);
    for (const std::string& o : objs) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Mini_elf a = harness::Mini_elf::load(first);
  auto twice = a.symbol("thumb_twice");
  ASSERT_TRUE(twice);
  {
    Link l(second, f.target, false);
    ASSERT_TRUE(l.add(objs[0]));
    ozmo* syms = ozmo_openr(first.c_str(), nullptr);
    ASSERT_TRUE(syms && ozmo_check_format(syms, ozmo_object));
    l.opened.push_back(syms);
    ozmo_link_add_input(&l.info, syms);
    for (ozmo_section* s = syms->sections; s; s = s->next) ozmo_link_just_syms(syms, s, &l.info);
    ASSERT_TRUE(ozmo_link_add_symbols(syms, &l.info));
    l.fixed[".data"] = 0x40000;  // not where the first link put its data
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
  }
  harness::Mini_elf b = harness::Mini_elf::load(second);
  auto again = b.symbol("thumb_twice");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sym.st_value, twice->sym.st_value);
  // The function pointer in .data holds that address (with its Thumb bit).
  const auto* d = b.section(".data");
  ASSERT_TRUE(d);
  std::string word = b.image().substr(d->hdr.sh_offset, 4);
  uint32_t v = uint32_t(uint8_t(word[0])) | uint32_t(uint8_t(word[1])) << 8 | uint32_t(uint8_t(word[2])) << 16 |
               uint32_t(uint8_t(word[3])) << 24;
  EXPECT_EQ(v, twice->sym.st_value);
}

}  // namespace

namespace {

// A ".zov.warning.SYM" section warns once for each file that refers to SYM.
TEST(OzmoLink, LinkWarningsNameEachReferringFile) {
  if (!have_tools()) GTEST_SKIP() << "no clang or qemu-arm";
  const Flavour& f = kFlavours[0];
  Temp_dir dir;
  std::vector<std::string> flags = {"-fno-pic", "-O1"};
  std::string lib = harness::compile(dir, "lib.c",
                                     "int old_api(void) { return 3; }\n"
                                     "__attribute__((used, section(\".zov.warning.old_api\")))\n"
                                     "static const char warning[] = \"old_api is obsolete\";\n",
                                     f.arm, flags);
  std::string use = harness::compile(dir, "use.c", "int old_api(void);\nint twice_old(void) { return 2 * old_api(); }\n",
                                     f.arm, flags);
  std::string start = harness::compile(dir, "start.c",
                                       "int old_api(void);\nint twice_old(void);\n"
                                       "int main(void) { return old_api() + twice_old() + old_api(); }\n"
                                       "__asm__(\".globl _start\\n_start:\\n bl main\\n mov r7, #1\\n svc #0\\n\");\n",
                                       f.arm, flags);
  std::string exe = dir.file("prog");
  std::vector<std::string> warnings;
  {
    Link l(exe, f.target, false);
    for (const std::string& o : {start, use, lib}) ASSERT_TRUE(l.add(o));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish("_start")) << ozmo_errmsg(ozmo_get_error());
    warnings = l.seen.warnings;
  }
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{start + ": old_api: old_api is obsolete",
                                                use + ": old_api: old_api is obsolete"}));
  EXPECT_EQ(run_program(f, exe).status, 12);
}

}  // namespace
