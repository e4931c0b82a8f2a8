// The output's symbol versions (see versions.h).
#include "versions.h"

#include <cstring>

#include "diagnostics.h"
#include "dynobj.h"
#include "elf/byteorder.h"
#include "elf/hash.h"
#include "options.h"
#include "parameters.h"
#include "version_script.h"
#include "support/alloc.h"

namespace vantor {

namespace {

// Gathers the symbol versions a link defines and needs, numbers them and turns them into section
// bytes. The constructor enters the version script's nodes, and record_version then adds what the
// symbols call for, with definitions and needs in one table keyed by dynpool keys. finalize closes
// that phase by giving out the indexes and making symbols for the definitions. Only then may the
// three writers run, each handing its caller an xmalloc'd buffer. Every call must get the same
// dynpool, because entries are found again by the keys and pointers it returned.
std::vector<std::string> script_version_names(const Version_script_rules* script) {
  return script->version_names();
}
// Has to be asked before the other two helpers, which dereference the script; a null script counts
// as having no nodes.
bool script_has_version_nodes(const Version_script_rules* script) {
  return script != nullptr && !script->empty();
}
std::vector<std::string> script_dependencies_of(const Version_script_rules* script,
                                                const std::string& name) {
  return script->dependencies_of(name.c_str());
}

constexpr unsigned verdef_size = 20, verdaux_size = 8, verneed_size = 16, vernaux_size = 16;
// Set beside the index in a symbol's entry when its version is not the default one: index 3
// becomes 0x8003.
constexpr uint16_t versym_hidden = 0x8000;

// Chooses between index 1 and 0 for a symbol without a version. In an object, a common symbol
// counts as not defined, like one with SHN_UNDEF, while other special indexes count as defined.
bool defined_for_versym(const Global_symbol* s) {
  if (s->origin() == ORIGIN_OBJECT) {
    bool ordinary;
    unsigned shndx = s->shndx(&ordinary);
    return ordinary ? shndx != elf::SHN_UNDEF : !Global_symbol::is_common_section_index(shndx);
  }
  return s->origin() != ORIGIN_UNDEFINED;
}

}  // namespace

// With script nodes, a shared output gets its base version before them, so that the base takes
// index 1. Without nodes, needs_base_version_ stays true there and add_def or add_need makes the
// base when the first entry calls for it.
Output_versions::Output_versions(const Version_script_rules* script, String_intern_pool* dynpool)
    : script_(script), needs_base_version_(parameters->options().shared()) {
  if (!script_has_version_nodes(script)) return;
  std::vector<std::string> names = script_version_names(script);
  if (parameters->options().shared()) {
    if (names.empty()) return;
    define_base_version(dynpool);
  }
  for (const std::string& n : names) {
    Key key = 0;
    // The Verdef keeps the pointer returned by the pool, not n.c_str(), because names is gone when
    // the constructor ends.
    const char* name = dynpool->add_cstring(n.c_str(), true, &key);
    defs_.push_back(
        std::make_unique<Verdef>(name, script_dependencies_of(script, n), false, false));
    // A second key of 0 marks a version the output defines. add_need puts the soname's key there,
    // so one version name can be defined here and also needed from several shared objects.
    version_table_.emplace(std::make_pair(key, Key{0}), defs_.back().get());
  }
}

// Must run while defs_ is empty, since finalize numbers that vector in order. The base is not
// entered in version_table_, so version_index never finds it.
void Output_versions::define_base_version(String_intern_pool* dynpool) {
  vantor_assert(defs_.empty());
  const General_options& o = parameters->options();
  const char* name = o.soname() != nullptr ? o.soname() : o.output();
  name = dynpool->add_cstring(name, false);
  defs_.push_back(std::make_unique<Verdef>(name, std::vector<std::string>(), true, true));
  needs_base_version_ = false;
}

Dynobj* Output_versions::get_dynobj_for_sym(Global_symbol_table* symtab,
                                            Global_symbol* sym) const {
  if (sym->is_copy_relocated()) return symtab->get_copy_source(sym);
  Dynobj* d = sym->object()->as_dynobj();
  vantor_assert(d != nullptr);
  return d;
}

// A symbol that comes from a shared object, or is copied from one, makes a need; any other makes a
// definition, but only in a shared output. Calls after finalize are refused because a new entry
// would get no index.
void Output_versions::record_version(Global_symbol_table* symtab, String_intern_pool* dynpool,
                                     Global_symbol* sym) {
  vantor_assert(!finalized_ && sym->version() != nullptr);
  // An empty version needs no table entry: symbol_section_contents writes index 1 for it without a
  // lookup.
  if (*sym->version() == '\0') return;
  Key key = 0;
  const char* version = dynpool->add_cstring(sym->version(), false, &key);
  if (sym->is_from_dynobj() || sym->is_copy_relocated())
    add_need(dynpool, get_dynobj_for_sym(symtab, sym)->soname().c_str(), version, key);
  else if (parameters->options().shared())
    add_def(dynpool, sym, version, key);
}

void Output_versions::add_def(String_intern_pool* dynpool, Global_symbol* sym,
                              const char* version, Key key) {
  // Inserting null looks the version up and reserves its slot in one step. The slot is filled
  // before the method returns, which the assert for a repeated version relies on.
  auto ins = version_table_.emplace(std::make_pair(key, Key{0}), nullptr);
  if (!ins.second) {
    vantor_assert(ins.first->second != nullptr);
    ins.first->second->clear_weak();
    return;
  }
  std::string name = sym->readable_name();
  // Reported once per version, not per symbol, as the entry made below turns later symbols into
  // hits. That entry also lets version_index succeed for them.
  link_error(_("symbol %s has undefined version %s"), name.c_str(), version);
  if (needs_base_version_) define_base_version(dynpool);
  defs_.push_back(std::make_unique<Verdef>(version, std::vector<std::string>(), false, false));
  ins.first->second = defs_.back().get();
}

void Output_versions::add_need(String_intern_pool* dynpool, const char* filename,
                               const char* version, Key key) {
  Key file_key = 0;
  filename = dynpool->add_cstring(filename, true, &file_key);
  auto ins = version_table_.emplace(std::make_pair(key, file_key), nullptr);
  if (!ins.second) return;
  Verneed_group* group = nullptr;
  // The pointer comparison relies on dynpool giving equal strings one address.
  for (auto& g : needs_)
    if (g->filename == filename) {
      group = g.get();
      break;
    }
  if (group == nullptr) {
    // A shared output with needs gets a base definition even if it defines no other version.
    if (needs_base_version_) define_base_version(dynpool);
    needs_.push_back(std::make_unique<Verneed_group>());
    group = needs_.back().get();
    group->filename = filename;
  }
  group->versions.push_back(std::make_unique<Verneed_version>(version));
  ins.first->second = group->versions.back().get();
}

// Numbers the definitions, then the needs, and gives each definition except the base a symbol of
// its own name in dynsyms. Returns the next free dynamic symbol index.
template <int size>
unsigned Output_versions::finalize(Global_symbol_table* symtab, unsigned dynsym_index,
                                   std::vector<Global_symbol*>* dynsyms) {
  vantor_assert(!finalized_);
  unsigned index = 1;
  for (auto& d : defs_) {
    d->set_index(index++);
    if (d->symbol_created()) continue;
    Global_symbol* s = symtab->define_as_constant(d->name(), d->name(), DEFINED_PREDEFINED, 0,
                                                  0, elf::STT_OBJECT, elf::STB_GLOBAL,
                                                  elf::STV_DEFAULT, 0, false, false);
    vantor_assert(s != nullptr && dynsym_index != 0);
    s->set_needs_dynamic_entry();
    s->set_dynsym_index(dynsym_index++);
    // Keeps the hidden bit out of this symbol's version entry.
    s->set_is_default_version();
    dynsyms->push_back(s);
  }
  // ELF reserves indexes 0 and 1 for local and global symbols, so needs start at 2 when nothing is
  // defined. With a base and two script versions, definitions hold 1 to 3 and needs start at 4.
  index = defs_.empty() ? 2 : static_cast<unsigned>(defs_.size()) + 1;
  for (auto& g : needs_)
    for (auto& v : g->versions) v->set_index(index++);
  finalized_ = true;
  return dynsym_index;
}

// Rebuilds the key pair by the same test as record_version, so the symbol must have been recorded
// and its origin must not have changed since.
unsigned Output_versions::version_index(Global_symbol_table* symtab, String_intern_pool* dynpool,
                                        Global_symbol* sym) const {
  Key key = 0;
  vantor_assert(dynpool->find(sym->version(), &key) != nullptr);
  std::pair<Key, Key> pair;
  if (sym->is_from_dynobj() || sym->is_copy_relocated()) {
    Key file_key = 0;
    const char* soname = get_dynobj_for_sym(symtab, sym)->soname().c_str();
    vantor_assert(dynpool->find(soname, &file_key) != nullptr);
    pair = {key, file_key};
  } else {
    // record_version stores no definitions for such an output, so there is nothing to look up.
    if (!parameters->options().shared()) return 1;
    pair = {key, 0};
  }
  auto p = version_table_.find(pair);
  vantor_assert(p != version_table_.end() && p->second != nullptr);
  return p->second->index();
}

template <bool big>
void Output_versions::symbol_section_contents(Global_symbol_table* symtab,
                                              String_intern_pool* dynpool, unsigned local_count,
                                              const std::vector<Global_symbol*>& syms,
                                              unsigned char** buffer, size_t* size) const {
  vantor_assert(finalized_);
  // Forced-local symbols keep the indexes they were given among the
  // listed ones; the table covers every index that is written.
  size_t entries = size_t{local_count} + syms.size();
  // With 3 locals and 4 symbols the table starts at 7 entries; a symbol with index 9 stretches it
  // to 10, or 20 bytes.
  for (Global_symbol* s : syms)
    if (s->dynsym_index() >= entries) entries = size_t{s->dynsym_index()} + 1;
  size_t bytes = 2 * entries;
  auto* out = static_cast<unsigned char*>(xmalloc(bytes == 0 ? 1 : bytes));
  // Locals and indexes that no listed symbol has keep this 0.
  memset(out, 0, bytes);
  for (Global_symbol* s : syms) {
    unsigned index = s->dynsym_index();
    vantor_assert(index < entries);
    uint16_t v;
    if (s->version() != nullptr) {
      v = *s->version() != '\0' ? static_cast<uint16_t>(version_index(symtab, dynpool, s)) : 1;
      if (!s->is_default_version()) v |= versym_hidden;
    } else {
      v = defined_for_versym(s) && !s->is_from_dynobj() ? 1 : 0;
    }
    elf::Endian<big>::w16(out + 2 * size_t{index}, v);
  }
  *buffer = out;
  *size = bytes;
}

// Writes each definition as a 20-byte record followed by 8-byte name entries, its own name first
// and then its dependencies.
template <bool big>
void Output_versions::def_section_contents(String_intern_pool* dynpool, unsigned char** buffer,
                                           size_t* size, unsigned* count) const {
  using E = elf::Endian<big>;
  vantor_assert(finalized_ && !defs_.empty());
  size_t total = 0;
  for (auto& d : defs_) total += verdef_size + verdaux_size + verdaux_size * d->deps().size();
  auto* out = static_cast<unsigned char*>(xmalloc(total));
  unsigned char* p = out;
  for (size_t i = 0; i < defs_.size(); ++i) {
    const Verdef& d = *defs_[i];
    unsigned cnt = 1 + static_cast<unsigned>(d.deps().size());
    E::w16(p, 1);
    E::w16(p + 2, (d.is_base() ? 1 : 0) | (d.is_weak() ? 2 : 0) | (d.is_info() ? 4 : 0));
    E::w16(p + 4, static_cast<uint16_t>(d.index()));
    E::w16(p + 6, static_cast<uint16_t>(cnt));
    E::w32(p + 8, elf::sysv_hash(d.name()));
    E::w32(p + 12, verdef_size);
    // Counted from the start of this record, with 0 ending the chain. One dependency makes cnt 2,
    // so the next record lies 20 + 8 * 2 = 36 bytes on.
    E::w32(p + 16, i + 1 == defs_.size() ? 0 : verdef_size + verdaux_size * cnt);
    p += verdef_size;
    E::w32(p, static_cast<uint32_t>(dynpool->offset_of(d.name())));
    E::w32(p + 4, d.deps().empty() ? 0 : verdaux_size);
    p += verdaux_size;
    for (size_t k = 0; k < d.deps().size(); ++k) {
      const std::string& dep = d.deps()[k];
      E::w32(p, static_cast<uint32_t>(dynpool->get_offset_with_length(dep.data(), dep.size())));
      E::w32(p + 4, k + 1 == d.deps().size() ? 0 : verdaux_size);
      p += verdaux_size;
    }
  }
  vantor_assert(static_cast<size_t>(p - out) == total);
  *buffer = out;
  *size = total;
  *count = static_cast<unsigned>(defs_.size());
}

template <bool big>
void Output_versions::need_section_contents(String_intern_pool* dynpool, unsigned char** buffer,
                                            size_t* size, unsigned* count) const {
  using E = elf::Endian<big>;
  vantor_assert(finalized_ && !needs_.empty());
  size_t total = 0;
  for (auto& g : needs_) total += verneed_size + vernaux_size * g->versions.size();
  auto* out = static_cast<unsigned char*>(xmalloc(total));
  unsigned char* p = out;
  for (size_t i = 0; i < needs_.size(); ++i) {
    const Verneed_group& g = *needs_[i];
    unsigned cnt = static_cast<unsigned>(g.versions.size());
    E::w16(p, 1);
    E::w16(p + 2, static_cast<uint16_t>(cnt));
    E::w32(p + 4, static_cast<uint32_t>(dynpool->offset_of(g.filename)));
    E::w32(p + 8, verneed_size);
    // A group of three versions puts the next group 16 + 16 * 3 = 64 bytes after its own start.
    E::w32(p + 12, i + 1 == needs_.size() ? 0 : verneed_size + vernaux_size * cnt);
    p += verneed_size;
    for (size_t k = 0; k < g.versions.size(); ++k) {
      const Verneed_version& v = *g.versions[k];
      E::w32(p, elf::sysv_hash(v.name()));
      E::w16(p + 4, 0);
      // Ties this entry to the symbols, whose version entries carry the same number.
      E::w16(p + 6, static_cast<uint16_t>(v.index()));
      E::w32(p + 8, static_cast<uint32_t>(dynpool->offset_of(v.name())));
      E::w32(p + 12, k + 1 == g.versions.size() ? 0 : vernaux_size);
      p += vernaux_size;
    }
  }
  vantor_assert(static_cast<size_t>(p - out) == total);
  *buffer = out;
  *size = total;
  *count = static_cast<unsigned>(needs_.size());
}

// The template bodies are in this source file, so other files can link only to the variants
// instantiated here.
template unsigned Output_versions::finalize<32>(Global_symbol_table*, unsigned,
                                                std::vector<Global_symbol*>*);
template unsigned Output_versions::finalize<64>(Global_symbol_table*, unsigned,
                                                std::vector<Global_symbol*>*);
#define VANTOR_INSTANTIATE_WRITERS(big)                                                     \
  template void Output_versions::symbol_section_contents<big>(                             \
      Global_symbol_table*, String_intern_pool*, unsigned, const std::vector<Global_symbol*>&, \
      unsigned char**, size_t*) const;                                                     \
  template void Output_versions::def_section_contents<big>(String_intern_pool*,            \
                                                           unsigned char**, size_t*,       \
                                                           unsigned*) const;               \
  template void Output_versions::need_section_contents<big>(String_intern_pool*,           \
                                                            unsigned char**, size_t*,      \
                                                            unsigned*) const;
VANTOR_INSTANTIATE_WRITERS(false)
VANTOR_INSTANTIATE_WRITERS(true)
#undef VANTOR_INSTANTIATE_WRITERS

}  // namespace vantor
