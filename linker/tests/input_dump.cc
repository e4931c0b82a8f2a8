// The linker with an observer of the first phase: after every input is read
// it prints what the link holds, then the link goes on as usual.
//
// VANTOR_DUMP selects the parts, comma-separated: objects, sections,
// symbols, locals (counts, finalizes and writes the local symbols),
// compressed (whether each compressed section's contents are all zeros),
// locations (the place of offsets 0 and 0x1000 in each .text section),
// base (the objects an incremental update would make for the relocatable
// objects and shared libraries recorded in the base VANTOR_BASE names:
// the symbols each defines, with their sections and values, the
// relocations recorded against its globals, and the bytes of each section
// as the base has them; with --debug=incremental the trace names the
// local symbols of each), got (with base: the base's GOT and PLT handed
// back to the target, then each unchanged object's local GOT words with
// their symbols' values, and the dynamic relocations of .rela.dyn; the
// dump then ends, the target's tables being the update's), update (in an
// update: each object, whether made from
// the base's records or read, the inputs as the base recorded them and as
// the link's incremental log has them (scripts and archives unnamed), and
// each global of the base's .symtab with
// the symbol that now stands for it, its owner and final value where an
// unchanged object defines it, and whether it got its PLT entry back);
// flow alone (nothing is dumped: the link runs to its end, as the linker's
// does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "dynobj.h"
#include "got.h"
#include "output_reloc.h"
#include "incremental_base.h"
#include "incremental_objects.h"
#include "layout.h"
#include "object.h"
#include "script.h"
#include "symbols.h"
#include "phases.h"
#include "versions.h"

#include "link_main.h"

#include "dump_observer.h"

namespace {

template <int size, bool big>
void dump_locals(vantor::Sized_relobj_file<size, big>* o, vantor::Task* task,
                 vantor::Output_layout* layout) {
  using namespace vantor;
  // Local values are read before any address or index is assigned: at
  // address 0, in section 0.
  for (Output_section* os : layout->section_list()) {
    if (!os->is_address_valid()) os->set_address(0);
    if (!os->has_out_shndx()) os->set_out_shndx(0);
    // Merged data answers for its pieces once its size is final.
    for (const Output_section::Input& in : os->inputs())
      if (in.data != nullptr && !in.data->is_address_valid()) in.data->set_address_and_offset(0, 0);
  }
  String_intern_pool pool, dynpool;
  File_read& file = o->input_file()->file();
  file.lock(task);
  o->do_count_local_symbols(&pool, &dynpool);
  pool.assign_offsets();
  dynpool.assign_offsets();
  unsigned next = o->do_finalize_local_symbols(1, 0, nullptr);
  Output_image_file image(uint64_t{o->output_local_symbol_count()} * elf::Sizes<size>::sym + 1);
  Output_symtab_xindex x, dx;
  o->write_local_symbols(&image, &pool, &dynpool, &x, &dx, 0);
  file.unlock_file(task);
  printf("locals %s count=%u next=%u\n", o->name().c_str(), o->output_local_symbol_count(), next);
}

template <int size, bool big>
void dump_base(vantor::Output_layout* link_layout) {
  using namespace vantor;
  const char* name = getenv("VANTOR_BASE");
  Base_image image;
  if (name == nullptr || !image.map(name)) {
    printf("base unreadable\n");
    return;
  }
  Sized_incremental_binary<size, big> base(image);
  if (!base.setup()) return;
  // Tables of their own: the link's already hold its inputs.
  Script_settings* script = link_layout->script_settings();
  Global_symbol_table symtab(1024, &script->version_script_rules());
  Output_layout layout(script);
  base.init_base_layout(&layout);
  Incremental_input_log log;
  layout.set_incremental_log(&log);
  std::vector<std::unique_ptr<Object>> made;
  for (unsigned n = 0; n < base.input_count(); ++n) {
    const unsigned type = base.input_type(n);
    if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER &&
        type != INCREMENTAL_INPUT_SHARED_LIBRARY)
      continue;
    base.reserve_layout(n);
    made.emplace_back(make_sized_incremental_object(&base, n, type));
    Object* o = made.back().get();
    log.report_object(o, 0);
    o->do_layout(&symtab, &layout, nullptr);
    o->do_add_symbols(&symtab, nullptr, &layout);
  }
  const bool got = wanted("got");
  if (got) base.process_got_plt(&symtab, &layout);
  for (const auto& o : made) {
    const bool library = o->is_dynamic();
    printf("%s %s", library ? "library" : "unchanged", o->name().c_str());
    if (library) printf(" soname=%s", o->as_dynobj()->soname().c_str());
    printf("\n");
    for (Global_symbol* s : *o->do_get_global_symbols()) {
      if (s == nullptr || !s->is_defined_by(o.get())) continue;
      bool ordinary;
      const unsigned shndx = s->shndx(&ordinary);
      printf("  defines %s", s->name());
      if (!library && ordinary)
        printf(" in %s at %llu", o->do_section_name(shndx).c_str(),
               static_cast<unsigned long long>(get_sized_symbol<size>(s)->value()));
      printf("\n");
    }
    Relobj* r = o->as_relobj();
    if (r != nullptr) {
      // The relocations the base recorded against the object's globals;
      // its local symbols (the incremental trace names them).
      r->do_scan_relocs(&symtab, &layout, nullptr);
      String_intern_pool names, dynamic_names;
      r->do_count_local_symbols(&names, &dynamic_names);
      auto* kept = static_cast<Sized_relobj_incr<size, big>*>(r);
      const std::vector<Global_symbol*>& globals = *o->do_get_global_symbols();
      uint32_t k = 0;
      for (size_t g = 0; g < globals.size(); ++g)
        for (uint32_t c = 0; c < kept->global_reloc_counts()[g]; ++c, ++k) {
          const auto stored = kept->stored_reloc(k);
          printf("  reloc %u against %s in %s at %llu addend %lld\n", stored.type,
                 globals[g]->name(), stored.section->name().c_str(),
                 static_cast<unsigned long long>(stored.offset),
                 static_cast<long long>(stored.addend));
        }
    }
    for (unsigned i = 1; r != nullptr && i < r->output_section_count(); ++i) {
      if (r->output_section(i) == nullptr || r->output_section(i)->type() == elf::SHT_NOBITS)
        continue;
      uint64_t length = 0;
      const unsigned char* bytes = r->section_bytes(i, &length, false);
      printf("  section %u %s", i, r->do_section_name(i).c_str());
      for (uint64_t k = 0; k < length; ++k) printf("%s%02x", k == 0 ? " " : "", bytes[k]);
      printf("\n");
    }
    if (got && r != nullptr)
      static_cast<Sized_relobj<size, big>*>(r)->for_all_local_got_entries_with_symbol(
          [&](unsigned index, unsigned kind, unsigned offset) {
            printf("  local GOT word %u kind %u for symbol %u value %llu\n", offset, kind, index,
                   static_cast<unsigned long long>(
                       static_cast<Sized_relobj<size, big>*>(r)->local_symbol_value(index, 0)));
          });
  }
  if (!got) return;
  // Places are addresses: the GOT takes its place in the base's restored
  // .got; data placed nowhere counts from its own start.
  for (Output_section* os : layout.section_list())
    for (const Output_section::Input& in : os->inputs())
      if (in.data != nullptr && !in.data->is_address_valid()) in.data->set_address_and_offset(0, 0);
  if (Output_section* os = layout.find_section(".rela.dyn"))
    for (const Output_section::Input& in : os->inputs())
      if (auto* rela = dynamic_cast<Output_data_reloc<elf::SHT_RELA, true, size, big>*>(in.data))
        for (const auto& r : rela->records())
          printf("dynamic reloc %u at %llu%s addend %llu\n", r.type(),
                 static_cast<unsigned long long>(r.get_address()),
                 r.is_symbolless() ? " symbolless" : "",
                 static_cast<unsigned long long>(r.output_addend()));
  fflush(stdout);
  _exit(0);
}

template <int size, bool big>
void dump_update(vantor::Input_object_list* objects) {
  using namespace vantor;
  Incremental_update* update = objects->incremental_update();
  if (update == nullptr) {
    printf("no update\n");
    return;
  }
  for (Relobj* o : objects->relobjs())
    printf("%s %s\n", o->is_unchanged_input() ? "unchanged" : "read", o->name().c_str());
  for (Dynobj* o : objects->dynobjs())
    printf("%s %s\n", o->is_unchanged_input() ? "unchanged" : "read", o->name().c_str());
  auto* base = static_cast<Sized_incremental_binary<size, big>*>(update->base());
  // The inputs as the base recorded them and as this link's log has them.
  auto input_line = [](const char* side, unsigned type, unsigned serial, const std::string& name,
                       size_t unused) {
    printf("%s %u %u %s", side, type, serial,
           type == INCREMENTAL_INPUT_SCRIPT    ? "(script)"
           : type == INCREMENTAL_INPUT_ARCHIVE ? "(archive)"
                                               : name.c_str());
    if (type == INCREMENTAL_INPUT_ARCHIVE) printf(" unused %zu", unused);
    printf("\n");
  };
  for (unsigned n = 0; n < base->input_count(); ++n) {
    const char* name = base->input_name(n);
    std::vector<std::string> unused;
    if (base->input_type(n) == INCREMENTAL_INPUT_ARCHIVE) base->recorded_unused_symbols(n, &unused);
    input_line("recorded", base->input_type(n), base->input_argument_serial(n),
               name != nullptr ? name : "", unused.size());
  }
  for (const auto& e : objects->incremental_log()->inputs())
    input_line("logged", e->type, e->argument_serial,
               e->object != nullptr ? e->object->name() : "", e->unused_symbol_keys.size());
  const auto view = base->base_symtab_view();
  const uint32_t first = base->first_global_index();
  for (uint32_t index = first; index < view.symbol_count; ++index) {
    const elf::Sym s =
        elf::Records<size, big>::sym(view.symbols + uint64_t{index} * elf::Sizes<size>::sym);
    const char* name = s.st_name < view.names_length
                           ? reinterpret_cast<const char*>(view.names + s.st_name)
                           : "";
    Global_symbol* sym = base->global_symbol(index - first);
    printf("global %s", name);
    if (sym == nullptr) {
      printf(" none\n");
      continue;
    }
    if (strcmp(sym->name(), name) != 0) printf(" named %s", sym->name());
    Object* owner = sym->origin() == ORIGIN_OBJECT ? sym->object() : nullptr;
    if (owner == nullptr || sym->is_undefined()) {
      printf(" %s%s\n", owner == nullptr ? "linker" : "undefined",
             sym->is_copy_relocated() ? " copied" : "");
      continue;
    }
    printf(" %s", owner->name().c_str());
    bool ordinary = false;
    const unsigned shndx = sym->shndx(&ordinary);
    Relobj* r = owner->as_relobj();
    if (r != nullptr && owner->is_unchanged_input() && ordinary && sym->type() != elf::STT_TLS) {
      const uint64_t value = r->output_section(shndx)->address() +
                             r->output_section_offset(shndx) + get_sized_symbol<size>(sym)->value();
      printf(" %s", value == s.st_value ? "in place" : "moved");
    }
    if (sym->has_plt_offset()) printf(" plt");
    printf("\n");
  }
}

void observe(vantor::Input_object_list* objects, vantor::Global_symbol_table* symtab,
             vantor::Output_layout* layout) {
  using namespace vantor;
  Dump_task task;
  for (Relobj* o : objects->relobjs()) {
    if (wanted("objects")) printf("object %s\n", o->name().c_str());
    if (wanted("sections")) {
      File_read& file = o->input_file()->file();
      file.lock(&task);
      for (unsigned i = 1; i < o->output_section_count(); ++i) {
        Output_section* os = o->output_section(i);
        std::string where = os == nullptr                 ? "discarded"
                            : os == placed_in_pass_two      ? "(pass two)"
                            : os == layout_deferred         ? "(deferred)"
                                                            : os->name();
        printf("  section %u %s -> %s\n", i, o->do_section_name(i).c_str(), where.c_str());
      }
      file.unlock_file(&task);
    }
    if (wanted("compressed") && o->compressed_sections() != nullptr) {
      File_read& file = o->input_file()->file();
      file.lock(&task);
      for (const auto& e : *o->compressed_sections()) {
        uint64_t n = 0;
        bool is_new = false;
        const unsigned char* p = o->uncompressed_section_bytes(e.first, &n, &is_new);
        bool zero = true;
        for (uint64_t i = 0; i < n; ++i) zero = zero && p[i] == 0;
        printf("  compressed %s size=%llu %s\n", o->do_section_name(e.first).c_str(),
               static_cast<unsigned long long>(n), zero ? "zero" : "data");
        if (is_new) free(const_cast<unsigned char*>(p));
      }
      file.unlock_file(&task);
    }
    if (wanted("locations")) {
      File_read& file = o->input_file()->file();
      file.lock(&task);
      for (unsigned i = 1; i < o->output_section_count(); ++i) {
        if (o->do_section_name(i).compare(0, 5, ".text") != 0) continue;
        printf("location %s | %s\n", describe_reloc_location(o, i, 0).c_str(),
               describe_reloc_location(o, i, 0x1000).c_str());
      }
      file.unlock_file(&task);
    }
    if (wanted("locals")) {
      switch ((o->elfsize() == 64 ? 2 : 0) + (o->is_big_endian() ? 1 : 0)) {
        case 0: dump_locals(static_cast<Sized_relobj_file<32, false>*>(o), &task, layout); break;
        case 1: dump_locals(static_cast<Sized_relobj_file<32, true>*>(o), &task, layout); break;
        case 2: dump_locals(static_cast<Sized_relobj_file<64, false>*>(o), &task, layout); break;
        default: dump_locals(static_cast<Sized_relobj_file<64, true>*>(o), &task, layout); break;
      }
    }
  }
  if (wanted("base")) {
    switch (parameters->size_and_endianness()) {
      case 0: dump_base<32, false>(layout); break;
      case 1: dump_base<32, true>(layout); break;
      case 2: dump_base<64, false>(layout); break;
      default: dump_base<64, true>(layout); break;
    }
  }
  if (wanted("update")) {
    switch (parameters->size_and_endianness()) {
      case 0: dump_update<32, false>(objects); break;
      case 1: dump_update<32, true>(objects); break;
      case 2: dump_update<64, false>(objects); break;
      default: dump_update<64, true>(objects); break;
    }
  }
  if (wanted("symbols")) {
    for (Global_symbol* s : symtab->all_symbols()) {
      std::string where = s->is_undefined() ? "undefined"
                          : s->object() != nullptr ? s->object()->name()
                                                   : "linker";
      bool ordinary;
      unsigned shndx = s->shndx(&ordinary);
      printf("symbol %s%s%s %s %u%s\n", s->name(), s->version() != nullptr ? "@" : "",
             s->version() != nullptr ? s->version() : "", where.c_str(), shndx,
             ordinary ? "" : " special");
    }
  }
  if (wanted("resolution")) {
    // One line per name as the table resolved it: owner, binding, type,
    // visibility, value, size and the flags the rules set.
    for (Global_symbol* s : symtab->all_symbols()) {
      if (s->is_forwarder()) continue;
      auto* sized = get_sized_symbol<32>(s);
      std::string owner = s->origin() != ORIGIN_OBJECT ? "linker"
                          : s->is_undefined()        ? "undefined"
                                                     : s->object()->name();
      std::string name = s->name();
      if (s->version() != nullptr) name = s->versioned_name();
      printf("resolved %s %s bind=%u type=%u vis=%u value=%llu size=%llu%s%s%s%s\n", name.c_str(),
             owner.c_str(), s->binding(), s->type(), s->visibility(),
             static_cast<unsigned long long>(sized->value()),
             static_cast<unsigned long long>(sized->symsize()),
             s->is_common() ? " common" : "", s->is_forced_local() ? " forced-local" : "",
             s->undefined_binding_known()
                 ? (s->undefined_binding_weak() ? " undef-weak" : " undef-strong")
                 : "",
             s->has_alias_ring() ? " alias-ring" : "");
    }
    for (Dynobj* d : objects->dynobjs()) {
      printf("dynobj %s soname=%s", d->name().c_str(), d->soname().c_str());
      for (const std::string& n : d->needed()) printf(" needed=%s", n.c_str());
      printf("\n");
    }
  }
  if (wanted("queries")) {
    // The relocation questions about each symbol: preemptible, dynamic
    // relocation for an absolute and for a call reference, PLT entry, copy
    // relocation, reported as undefined, weakly undefined.
    for (Global_symbol* s : symtab->all_symbols()) {
      if (s->is_forwarder()) continue;
      std::string preempt =
          s->is_from_dynobj() || s->is_undefined() ? "-" : s->is_preemptible() ? "1" : "0";
      printf("query %s preempt=%s dynabs=%d dyncall=%d plt=%d copy=%d report=%d weakundef=%d\n",
             s->name(), preempt.c_str(), s->requires_dynamic_reloc(ref_absolute),
             s->requires_dynamic_reloc(ref_relative | ref_call), s->requires_plt_entry(),
             s->could_need_copy_reloc(), should_report_undefined_symbol(s),
             s->weakly_undefined());
    }
  }
  if (wanted("cref") && objects->cross_reference() != nullptr) {
    objects->cross_reference()->write_symbol_counts(symtab);
    objects->cross_reference()->write_table(symtab, stdout);
  }
  if (wanted("dynamic")) {
    // The dynamic symbols of an executable as the table numbers them, with
    // their version indexes and the versions needed from each library.
    String_intern_pool dynpool;
    Output_versions versions(nullptr, &dynpool);
    std::vector<Global_symbol*> dynsyms;
    unsigned locals = 0;
    unsigned next = symtab->set_dynsym_indexes(1, &locals, &dynsyms, &dynpool, &versions);
    unsigned char* buffer = nullptr;
    size_t size = 0;
    Dynobj::create_zov_hash_table(dynsyms, 1 + locals, &buffer, &size);
    free(buffer);
    dynpool.assign_offsets();
    versions.symbol_section_contents<false>(symtab, &dynpool, 1 + locals, dynsyms, &buffer, &size);
    std::vector<const Global_symbol*> by_index(next, nullptr);
    for (Global_symbol* s : dynsyms) by_index[s->dynsym_index()] = s;
    for (unsigned i = 1; i < next; ++i)
      if (by_index[i] != nullptr)
        printf("dynsym %u %s versym=%u\n", i, by_index[i]->name(),
               2 * i + 1 < size ? buffer[2 * i] | (buffer[2 * i + 1] << 8) : 0xffffu);
    free(buffer);
    for (const auto& g : versions.needs()) {
      printf("needs %s", g->filename);
      for (const auto& v : g->versions) printf(" %s=%u", v->name(), v->index());
      printf("\n");
    }
    for (Dynobj* d : objects->dynobjs()) printf("dynobj %s needed=%d\n", d->soname().c_str(), d->is_needed());
  }
  if (wanted("odr")) {
    for (const auto& e : symtab->odr_candidates()) {
      printf("odr %s", e.first);
      for (const Symbol_location& l : e.second)
        printf(" %s:%u+%llu", l.object->name().c_str(), l.shndx,
               static_cast<unsigned long long>(l.offset));
      printf("\n");
    }
    fflush(stdout);
    symtab->report_possible_odr_violations(&task, "out");
  }
  (void)layout;
  fflush(stdout);
  // The dump is all this tool does: no layout, no output.
  link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  vantor::Link_hooks hooks;
  // "flow" alone: nothing is dumped, the link runs to its end.
  const char* parts = getenv("VANTOR_DUMP");
  if (parts == nullptr || strcmp(parts, "flow") != 0) hooks.after_input = observe;
  return vantor::link_main(argc, argv, hooks);
}
