// The output layout's sections: the output section of each input section,
// the special inputs (exception frames, relocations, groups), and the
// sorting of the input sections of each output section.
#include "layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "diagnostics.h"
#include "ehframe.h"
#include "incremental.h"
#include "incremental_base.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "reduced_debug.h"
#include "reloc.h"
#include "support/filenames.h"
#include "target.h"

namespace vantor {

namespace {

// Maps input sections and the linker's own data to output sections, and puts the pieces of an
// output section in order. An input first passes the strip and type filters, then gets an output
// name from the script, the target or the name tables, and its section is found or created under a
// key of name, type and flags. Exception frames, relocations, groups and the sections of an
// incremental base have routes of their own that end in the same lookup or creation. Creation
// settles relro, order and start address and files the section in the layout's lists. Sorting
// happens at finalization, before sections join their segments, guided by marks left during
// placement.
struct Name_row {
  std::string_view prefix;
  bool exact;
  std::string_view output;
};

// Input-name prefixes and the output section they go to.  The first row
// that matches wins, and only rows of the same second character can both
// match: code and its unwind tables come first, as the most frequent.
const Name_row default_names[] = {
    {".text.", false, ".text"},
    {".ARM.extab", false, ".ARM.extab"},
    {".ARM.exidx", false, ".ARM.exidx"},
    {".rodata.", false, ".rodata"},
    {".data.rel.ro.local.", false, ".data.rel.ro.local"},
    {".data.rel.ro.local", true, ".data.rel.ro.local"},
    {".data.rel.ro.", false, ".data.rel.ro"},
    {".data.rel.ro", true, ".data.rel.ro"},
    {".data.", false, ".data"},
    {".bss.", false, ".bss"},
    {".tdata.", false, ".tdata"},
    {".tbss.", false, ".tbss"},
    {".init_array.", false, ".init_array"},
    {".fini_array.", false, ".fini_array"},
    {".sdata.", false, ".sdata"},
    {".sbss.", false, ".sbss"},
    {".sdata2.", false, ".sdata"},
    {".sbss2.", false, ".sbss"},
    {".lrodata.", false, ".lrodata"},
    {".ldata.", false, ".ldata"},
    {".lbss.", false, ".lbss"},
    {".halc_except_table.", false, ".halc_except_table"},
    {".zov.linkonce.d.rel.ro.local.", false, ".data.rel.ro.local"},
    {".zov.linkonce.d.rel.ro.", false, ".data.rel.ro"},
    {".zov.linkonce.t.", false, ".text"},
    {".zov.linkonce.r.", false, ".rodata"},
    {".zov.linkonce.d.", false, ".data"},
    {".zov.linkonce.b.", false, ".bss"},
    {".zov.linkonce.s.", false, ".sdata"},
    {".zov.linkonce.sb.", false, ".sbss"},
    {".zov.linkonce.s2.", false, ".sdata"},
    {".zov.linkonce.sb2.", false, ".sbss"},
    {".zov.linkonce.wi.", false, ".debug_info"},
    {".zov.linkonce.td.", false, ".tdata"},
    {".zov.linkonce.tb.", false, ".tbss"},
    {".zov.linkonce.lr.", false, ".lrodata"},
    {".zov.linkonce.l.", false, ".ldata"},
    {".zov.linkonce.lb.", false, ".lbss"},
    {".zov.linkonce.armextab.", false, ".ARM.extab"},
    {".zov.linkonce.armexidx.", false, ".ARM.exidx"},
};

// With -z keep-text-section-prefix: code of the special prefixes keeps a
// section of its own.
const Name_row text_prefix_names[] = {
    {".text.hot.", false, ".text.hot"},
    {".text.hot", true, ".text.hot"},
    {".text.unlikely.", false, ".text.unlikely"},
    {".text.unlikely", true, ".text.unlikely"},
    {".text.startup.", false, ".text.startup"},
    {".text.startup", true, ".text.startup"},
    {".text.exit.", false, ".text.exit"},
    {".text.exit", true, ".text.exit"},
    {".text.", false, ".text"},
};

// Compared in line: the prefixes are a few characters, and most inputs
// are tested against one or two of them.
inline bool starts_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

// The rows of a table by the second character of their prefixes, each
// list in the table's order: a name is compared with those rows only, and
// with each row's first eight characters as one word.
struct Name_index {
  uint8_t first[256] = {};  // a row's number plus one; 0 for none
  uint8_t next[64] = {};
  uint64_t head[64] = {};   // the row's first characters, zero past its end
  uint64_t mask[64] = {};   // the bytes of `head` that are the row's
};

// Up to the first eight characters of `s` as a word, zero past its end.
inline uint64_t head_word(std::string_view s) {
  // The bytes are copied in memory order, so the word differs between hosts of different byte
  // order. That does no harm as long as names, heads and masks all come through this function.
  uint64_t w = 0;
  if (s.size() >= 8) {
    memcpy(&w, s.data(), 8);
  } else {
    unsigned char bytes[8] = {};
    for (size_t i = 0; i < s.size(); ++i) bytes[i] = static_cast<unsigned char>(s[i]);
    memcpy(&w, bytes, 8);
  }
  return w;
}

// Chains the rows so that table order, and with it the first-match rule, is kept. `last`
// remembers, for a second character, the link to fill next: `first` while the chain is empty, then
// the previous row's `next`. Numbers are stored plus one so that zero ends a chain. In the text
// prefix table all nine rows share 't', so first['t'] is 1, next[0] is 2 and next[8] stays 0.
// Prefixes must have two characters or more, since prefix[1] is read.
template <size_t count>
Name_index index_names(const Name_row (&rows)[count]) {
  Name_index index;
  // The three row arrays have one size, so this bound covers them all; a table that outgrows it
  // needs all three enlarged.
  static_assert(count <= std::size(index.next));
  uint8_t* last[256] = {};
  for (size_t i = 0; i < count; ++i) {
    const std::string_view prefix = rows[i].prefix;
    const unsigned char second = static_cast<unsigned char>(prefix[1]);
    uint8_t*& tail = last[second];
    (tail == nullptr ? index.first[second] : *tail) = static_cast<uint8_t>(i + 1);
    tail = &index.next[i];
    index.head[i] = head_word(prefix);
    // The mask has a 0xff byte for each prefix character, up to eight, and zeros after. For
    // ".bss." five bytes take part in the comparison and the rest of the input name is ignored;
    // for ".rodata." all eight do.
    index.mask[i] = head_word(std::string(std::min<size_t>(prefix.size(), 8), '\xff'));
  }
  return index;
}

// Returns the first matching row in table order, or null. For ".data.rel.ro.foo" the 'd' chain
// starts with ".data.rel.ro.local.", which is longer than the name, then the exact
// ".data.rel.ro.local", whose length differs, then ".data.rel.ro.", which matches. The general
// ".data." row is not reached; placed earlier it would take all of these names.
const Name_row* name_from_table(const Name_row* rows, const Name_index& index,
                                std::string_view name) {
  // Every prefix starts with a dot and is at least two characters long.
  const unsigned char second = name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0;
  unsigned k = index.first[second];
  if (k == 0) return nullptr;
  const uint64_t word = head_word(name);
  for (; k != 0; k = index.next[k - 1]) {
    const Name_row& row = rows[k - 1];
    if ((word & index.mask[k - 1]) != index.head[k - 1]) continue;
    const size_t n = row.prefix.size();
    // An exact row wants equal length, while a prefix row also takes a name that is just the
    // prefix. The length test must stay ahead of the comparison below, which reads the name up to
    // the prefix's length.
    if (row.exact ? name.size() != n : name.size() < n) continue;
    // The masked word already compared the first eight characters, so just the tail is left, and
    // prefixes of eight or fewer are settled.
    if (n <= 8 || memcmp(name.data() + 8, row.prefix.data() + 8, n - 8) == 0) return &row;
  }
  return nullptr;
}

const Name_row* default_name_row(std::string_view name) {
  // Built at the first call; the language makes threads that arrive meanwhile wait for the one
  // construction.
  static const Name_index index = index_names(default_names);
  return name_from_table(default_names, index, name);
}

const Name_row* text_prefix_name_row(std::string_view name) {
  static const Name_index index = index_names(text_prefix_names);
  return name_from_table(text_prefix_names, index, name);
}

// The special text prefixes, in sorting order; -1 for none.
int text_section_prefix_index(std::string_view name) {
  static constexpr std::string_view prefixes[] = {".text.unlikely", ".text.exit", ".text.startup",
                                                  ".text.hot"};
  // The character after ".text." tells the prefixes apart: most code
  // (a section per function) is compared with none of them.
  int i;
  // For ".text.hot.foo" character 6 is 'h', so one comparison with ".text.hot" remains. A plain
  // ".text" is too short and reads as NUL, which gives -1.
  switch (name.size() > 6 ? name[6] : '\0') {
    case 'u': i = 0; break;
    case 'e': i = 1; break;
    case 's': i = 2; break;
    case 'h': i = 3; break;
    default: return -1;
  }
  return starts_with(name, prefixes[i]) ? i : -1;
}

// crtbegin.o, crtbeginS.o and the like, for the stem "crtbegin".
bool object_is_crt_file(const Relobj* object, const char* stem) {
  if (object == nullptr) return false;
  std::string base = lbasename(object->name().c_str());
  size_t n = strlen(stem);
  return starts_with(base, stem) && (base.size() == n + 2 || base.size() == n + 3) &&
         base.compare(base.size() - 2, 2, ".o") == 0;
}

// The type decides first, then the TLS flag, then write and execute permission. It reads the
// section's relro mark, so that mark must be set before the call. `relro_local` matters just for
// relro sections: it separates .data.rel.ro.local from the rest of them.
Section_order_class default_section_order(const Output_section* os, bool relro_local) {
  uint64_t flags = os->flags();
  bool ro = (flags & elf::SHF_WRITE) == 0;
  bool relro = os->is_relro();
  auto writable = [&]() { return relro ? (relro_local ? SO_RELRO_LOCAL : SO_RELRO) : SO_DATA; };
  switch (os->type()) {
    case elf::SHT_NOTE: return ro ? SO_NOTE_RO : SO_NOTE_RW;
    case elf::SHT_NOBITS:
      // Tested ahead of relro, so thread-local zero data keeps its own place even in a relro
      // section.
      if (flags & elf::SHF_TLS) return SO_TLS_BSS;
      if (relro) return relro_local ? SO_RELRO_LOCAL : SO_RELRO;
      return SO_BSS;
    case elf::SHT_REL:
    case elf::SHT_RELA:
      if (ro) return SO_DYN_RELOCS;
      return writable();
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_SHLIB:
    case elf::SHT_DYNSYM:
    case elf::SHT_ZOV_HASH:
    case 0x6ffffffd:
    case 0x6ffffffe:
    case 0x6fffffff:
      if (ro) return SO_DYNAMIC_INFO;
      if (flags & elf::SHF_TLS) return SO_TLS_DATA;
      return writable();
    default: break;
  }
  if (flags & elf::SHF_TLS) return SO_TLS_DATA;
  if (ro && (flags & elf::SHF_EXECINSTR) == 0) return SO_RODATA;
  if (ro) {
    if (os->name() == ".init") return SO_INIT;
    if (os->name() == ".fini") return SO_FINI;
    // The names get places of their own under this option alone; otherwise a section called
    // .text.hot is ordered as ordinary code.
    if (parameters->options().keep_text_section_prefix()) {
      if (os->name() == ".text.hot") return SO_TEXT_HOT;
      if (os->name() == ".text.startup") return SO_TEXT_STARTUP;
      if (os->name() == ".text.exit") return SO_TEXT_EXIT;
      if (os->name() == ".text.unlikely") return SO_TEXT_UNLIKELY;
    }
    return SO_TEXT;
  }
  return writable();
}

}  // namespace

// Clears the flags that describe how an input is stored or grouped and would be untrue of the
// combined section. Callers that look up a section clear them first, so that a mergeable and a
// plain input of one name meet under one key. The link-order flag survives in a relocatable link,
// where the next link still needs it.
uint64_t output_section_flags(uint64_t flags) {
  flags &= ~uint64_t{elf::SHF_MERGE | elf::SHF_STRINGS | elf::SHF_INFO_LINK | elf::SHF_GROUP |
                     elf::SHF_COMPRESSED};
  if (!parameters->options().relocatable()) flags &= ~uint64_t{elf::SHF_LINK_ORDER};
  return flags;
}

namespace {

// The output section name of an input section of `object` (null for data
// the linker makes).
std::string_view default_output_name_view(const Relobj* object, std::string_view name) {
  const General_options& options = parameters->options();
  const Name_row* row = nullptr;
  // The special prefixes get the first try, and a miss falls through to the default table. With
  // the option ".text.hot.f" goes to .text.hot; without it the default row ".text." sends it to
  // .text.
  if (options.keep_text_section_prefix() && name.substr(0, 5) == ".text")
    row = text_prefix_name_row(name);
  if (row == nullptr) row = default_name_row(name);
  if (row != nullptr) return row->output;
  // Constructor tables: the arrays run them, except the crtbegin and crtend
  // tables around them that the old scheme needs.
  bool init = options.ctors_in_init_array();
  // Suffixed tables are redirected whichever object they come from. The crtbegin and crtend
  // exception below concerns the bare names alone, which those files use for their marker entries.
  if (name.substr(0, 7) == ".ctors.") return init ? ".init_array" : ".ctors";
  if (name.substr(0, 7) == ".dtors.") return init ? ".fini_array" : ".dtors";
  if (init && (name == ".ctors" || name == ".dtors")) {
    bool crt = object_is_crt_file(object, "crtbegin") || object_is_crt_file(object, "crtend");
    if (!crt) return name == ".ctors" ? ".init_array" : ".fini_array";
  }
  return name;
}

// The key of an output section in the layout's table: the name, then the
// type and the flags as raw bytes.  Built in a buffer of the thread, so a
// lookup allocates nothing.
const std::string& output_section_key(std::string_view name, uint32_t type, uint64_t flags) {
  thread_local std::string key;
  key.assign(name);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&type), sizeof type);
  key.append(reinterpret_cast<const char*>(&flags), sizeof flags);
  return key;
}

}  // namespace

// Copies the view, so the result may outlive `name`.
std::string default_output_section_name(const Relobj* object, const char* name) {
  return std::string(default_output_name_view(object, name));
}

// ---------------------------------------------------------------- sections

void Output_layout::attach_incremental_base(Incremental_binary* base) {
  incremental_base_ = base;
  incremental_free_list_.init(base->base_image().size(), true);
}

Output_section* Output_layout::restore_output_section_from_base(const char* name,
                                                                const elf::Shdr& shdr) {
  if (!section_type_updatable_in_place(shdr.sh_type)) return nullptr;
  if (name != nullptr && strcmp(name, ".drelm_index") == 0 && parameters->options().drelm_index())
    return nullptr;
  // The section the link's inputs of this name and kind go to.  A second
  // base section of the same name and kind keeps a section of its own.
  const std::string_view n = name != nullptr ? name : "";
  // Goes through the usual lookup so that inputs of this name and kind later find the restored
  // section under the same key.
  Output_section* os = find_or_create_output_section(n, shdr.sh_type, shdr.sh_flags, SO_UNSET,
                                                     false);
  // A fixed layout means an earlier base section already claimed this one. The replacement is made
  // directly and is not entered in the key table, so new inputs keep going to the first.
  if (os->has_fixed_layout())
    os = create_output_section(std::string(n), shdr.sh_type, shdr.sh_flags, SO_UNSET, false);
  os->adopt_base_layout(shdr.sh_addr, shdr.sh_offset, shdr.sh_size, shdr.sh_addralign);
  os->adopt_base_entsize(shdr.sh_entsize, shdr.sh_flags);
  // Nothing refers to an unallocated section by address: it may grow, and
  // is then written anew elsewhere in the file.
  if ((shdr.sh_flags & elf::SHF_ALLOC) == 0 && shdr.sh_type != elf::SHT_NOBITS)
    os->free_list()->set_extend(true);
  // NOBITS and empty sections hold no file bytes, so there is no range to reserve.
  if (shdr.sh_type != elf::SHT_NOBITS && shdr.sh_size != 0)
    incremental_free_list_.reserve(shdr.sh_offset, shdr.sh_offset + shdr.sh_size);
  return os;
}

// A slot's place in the vector is its header index in the base, so this must be called for the
// base's headers in order, with a null `restored` for those not kept. After ten calls the slots
// are 0 to 10 and the first new section will be numbered 11.
void Output_layout::note_base_section_header(const char* name, uint32_t type,
                                             Output_section* restored) {
  // Header 0 is no section.
  if (base_section_slots_.empty()) base_section_slots_.push_back({"", elf::SHT_NULL, nullptr, true});
  base_section_slots_.push_back({name != nullptr ? name : "", type, restored, restored != nullptr});
  next_new_shndx_ = static_cast<unsigned>(base_section_slots_.size());
}

// Tries three sources in turn: the slot of the restored section itself, the first free slot of the
// same type and name, then a new number past the base's headers. Taking a slot marks it, so a
// second section of that name gets another one; finalize_layout asserts that no two sections share
// an index.
unsigned Output_layout::update_section_index(const Output_section* os) {
  for (size_t i = 1; i < base_section_slots_.size(); ++i)
    if (base_section_slots_[i].restored == os) return static_cast<unsigned>(i);
  for (size_t i = 1; i < base_section_slots_.size(); ++i) {
    Base_section_slot& slot = base_section_slots_[i];
    if (!slot.taken && slot.type == os->type() && slot.name == os->name()) {
      slot.taken = true;
      return static_cast<unsigned>(i);
    }
  }
  return next_new_shndx_++;
}

// Makes a new section at each call, even when the name exists, and leaves the key table alone;
// callers that want sharing go through find_or_create_output_section. The layout owns the result,
// and the lists and tables hold plain pointers to it.
Output_section* Output_layout::create_output_section(const std::string& name, uint32_t type,
                                                     uint64_t flags, Section_order_class order,
                                                     bool is_relro) {
  // Objects may carry these tables as plain data, and the output type has to be the array type for
  // the section to be treated as one. The match is on the start of the name, so .init_array.5 is
  // included. This comes first because the type is passed to the constructors below.
  if ((flags & elf::SHF_ALLOC) != 0 && type == elf::SHT_PROGBITS) {
    if (name.compare(0, 11, ".init_array") == 0) type = elf::SHT_INIT_ARRAY;
    else if (name.compare(0, 14, ".preinit_array") == 0) type = elf::SHT_PREINIT_ARRAY;
    else if (name.compare(0, 11, ".fini_array") == 0) type = elf::SHT_FINI_ARRAY;
  }
  Compression_form form;
  // A compressed section is tried first, then a reduced debug section, and last the target's own
  // kind. Before a target is known a plain section is made.
  if (parameters->options_valid() && type != elf::SHT_NOBITS &&
      compresses_output_section(parameters->options().compress_debug_sections(), name.c_str(),
                                flags, &form))
    owned_sections_.push_back(
        std::make_unique<Output_compressed_section>(name.c_str(), type, flags, form));
  else if (Output_section* reduced = make_reduced_debug_section(name, type, flags))
    owned_sections_.emplace_back(reduced);
  else
    owned_sections_.push_back(std::unique_ptr<Output_section>(
        parameters->target_valid()
            ? parameters->target().new_output_section(name.c_str(), type, flags)
            : new Output_section(name.c_str(), type, flags)));
  Output_section* os = owned_sections_.back().get();
  bool relro_local = false;
  // Relro covers data written during startup and then made read-only, so just allocated writable
  // sections qualify. The caller can ask for it outright; otherwise the relro option selects the
  // arrays, the listed names and initialized thread-local data.
  if ((flags & (elf::SHF_ALLOC | elf::SHF_WRITE)) == (elf::SHF_ALLOC | elf::SHF_WRITE)) {
    bool array = type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY ||
                 type == elf::SHT_PREINIT_ARRAY;
    bool named = type == elf::SHT_PROGBITS &&
                 (name == ".data.rel.ro" || name == ".data.rel.ro.local" || name == ".ctors" ||
                  name == ".dtors" || name == ".jcr");
    relro_local = name == ".data.rel.ro.local";
    if (is_relro || (parameters->options().relro() &&
                     (array || named ||
                      (type == elf::SHT_PROGBITS && (flags & elf::SHF_TLS) != 0))))
      os->set_is_relro();
  }
  // Follows the relro decision, because the default order reads that mark. An order given by the
  // caller wins.
  if ((flags & elf::SHF_ALLOC) != 0)
    os->set_order(order == SO_UNSET ? default_section_order(os, relro_local) : order);
  uint64_t start;
  if ((flags & elf::SHF_ALLOC) != 0 && parameters->options().lookup_section_start(name, &start))
    os->set_start_address(start);
  // Sections made on behalf of a held object wait in a queue with the object and section index
  // that caused them, and do not enter the section list here. output_section_by_name searches
  // both.
  if (holding_object_ != nullptr)
    held_sections_.push_back(Held_section{holding_object_, holding_shndx_, os});
  else
    section_list_.push_back(os);
  if (strcmp(parameters->options().sort_section(), "name") == 0) must_sort_.insert(os);
  // finalize_layout hands the sections it finds to their segments once and then sets this flag. A
  // later section, such as the section name table, must file itself here or it would be in neither
  // a segment nor the unattached list.
  if (sections_attached_) {
    if ((flags & elf::SHF_ALLOC) != 0 && !parameters->options().relocatable())
      attach_allocated_section_to_segment(os);
    else
      unattached_.push_back(os);
  }
  return os;
}

// Looks in the small cache, then the key table, then for a section that may be shared under other
// flags, and creates one last. The key drops the write and execute bits, but creation gets the
// real type and flags. So .foo as allocated data and .foo as allocated writable data share one
// section, made with the flags of whichever came first.
Output_section* Output_layout::find_or_create_output_section(std::string_view name,
                                                             uint32_t type, uint64_t flags,
                                                             Section_order_class order,
                                                             bool is_relro) {
  // Inputs that differ only in being writable or executable, or in being
  // an array rather than plain data, share a section.
  uint32_t key_type = type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY ||
                              type == elf::SHT_PREINIT_ARRAY
                          ? uint32_t{elf::SHT_PROGBITS}
                          : type;
  uint64_t key_flags = flags & ~uint64_t{elf::SHF_WRITE | elf::SHF_EXECINSTR};
  // Answers are kept aside, one per place of a small table, so that the
  // sections of every object find theirs without building a key.  An entry
  // of the table never changes once made, so a kept answer stays right.
  // The length and three characters tell the usual names apart; a clash
  // only costs the table lookup.
  uint64_t h = name.size() ^ (uint64_t{key_type} << 32) ^ (key_flags * 0x85ebca77c2b2ae63ull);
  if (name.size() > 1) {
    auto at = [&](size_t i) { return uint64_t{static_cast<unsigned char>(name[i])}; };
    h ^= (at(1) << 8) ^ (at(name.size() / 2) << 16) ^ (at(name.size() - 1) << 24);
  }
  static_assert(std::tuple_size_v<decltype(recent_sections_)> == 64);
  // The multiplication moves the differences into the high bits and the shift keeps the top six,
  // giving a place from 0 to 63 for the 64 entries.
  Recent_output_section& r = recent_sections_[(h * 0x9e3779b97f4a7c15ull) >> 58];
  // All parts of the key are compared, so two keys that fall on one place evict each other but
  // don't get each other's section.
  if (r.os != nullptr && r.type == key_type && r.flags == key_flags && r.name == name)
    return r.os;
  auto remember = [&](Output_section* os) {
    r.name.assign(name);
    r.type = key_type;
    r.flags = key_flags;
    r.os = os;
    return os;
  };
  auto p = by_key_.find(output_section_key(name, key_type, key_flags));
  if (p != by_key_.end()) return remember(p->second);
  Output_section* os = nullptr;
  if (key_type == elf::SHT_PROGBITS) {
    // With no flags left in the key, a section of this name made under other flags, or made
    // directly, is taken as well, provided that it holds plain data or an array and is not
    // thread-local. The scan by name is linear but runs just when the key table misses.
    if (key_flags == 0) {
      Output_section* same = output_section_by_name(std::string(name));
      if (same != nullptr && (same->type() == elf::SHT_PROGBITS || same->type() == elf::SHT_INIT_ARRAY ||
                              same->type() == elf::SHT_FINI_ARRAY ||
                              same->type() == elf::SHT_PREINIT_ARRAY) &&
          (same->flags() & elf::SHF_TLS) == 0)
        os = same;
    } else if ((key_flags & elf::SHF_TLS) == 0) {
      // The reverse case: flagged contents join a section entered earlier under the same name
      // without flags. Building this key overwrites the buffer of the one before, whose lookup is
      // finished by now.
      auto q = by_key_.find(output_section_key(name, key_type, 0));
      if (q != by_key_.end()) os = q->second;
    }
  }
  if (os == nullptr) os = create_output_section(std::string(name), type, flags, order, is_relro);
  // The key is entered even when an existing section was reused, so one section may stand under
  // several keys and the search above is not repeated.
  by_key_[output_section_key(name, key_type, key_flags)] = os;
  return remember(os);
}

Output_section* Output_layout::choose_output_section(Relobj* object, const char* name, uint32_t type,
                                                     uint64_t flags, bool is_input_section,
                                                     Section_order_class order,
                                                     bool is_relro) {
  return choose_output_section_for(object, name, type, flags, is_input_section, order, is_relro);
}

Output_section* Output_layout::choose_output_section_for(Relobj* object, std::string_view name,
                                                         uint32_t type, uint64_t flags,
                                                         bool is_input_section,
                                                         Section_order_class order,
                                                         bool is_relro, unsigned shndx) {
  // Once sections are in their segments an input can no longer be placed, because sorting and
  // attaching have already run. A relocatable link has no segments and is exempt.
  if (is_input_section && sections_attached_ && !parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "choose_output_section");
  flags = output_section_flags(flags);
  std::string zdebug;
  std::string_view out = name;
  // Old-style compressed names lose their 'z': ".zdebug_info" becomes "." plus "debug_info", so it
  // shares a section with plain .debug_info inputs. `out` then points into `zdebug`, which has to
  // stay alive until the end of the function.
  if (name.size() > 1 && name[1] == 'z' && name.starts_with(".zdebug")) {
    zdebug = std::string(".") + std::string(name.substr(2));
    out = zdebug;
  }
  // Relocation sections of the inputs go past the clause to the ordinary naming; those the linker
  // makes are still offered to it.
  if ((!is_input_section || (type != elf::SHT_REL && type != elf::SHT_RELA)) &&
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause())
    return choose_script_output_section(object, shndx, out, type, flags, is_input_section, order,
                                        is_relro);
  if (is_input_section && !parameters->options().relocatable()) {
    // The target may name the output section itself, unless a SECTIONS
    // clause does.
    const char* renamed = nullptr;
    // The target's hook may change the length along with the name; both are used together when it
    // answers, and when it returns null the default tables apply.
    size_t length = out.size();
    if (script_settings_ == nullptr || !script_settings_->sections_command().saw_sections_clause())
      renamed = parameters->target().rename_output_section(
          object, zdebug.empty() ? name.data() : zdebug.c_str(), &length);
    if (renamed != nullptr) {
      out = std::string_view(renamed, length);
    } else {
      out = default_output_name_view(object, out);
    }
  }
  return find_or_create_output_section(out, type, flags, order, is_relro);
}

// Null means no section was chosen and `data` was not added; the caller still has it.
Output_section* Output_layout::place_output_section_data(const char* name, uint32_t type,
                                                         uint64_t flags, Output_section_data* data,
                                                         Section_order_class order,
                                                         bool is_relro) {
  Output_section* os = choose_output_section(nullptr, name, type, flags, false, order, is_relro);
  if (os == nullptr) return nullptr;
  // The section may be one that inputs made first, not loaded (a damaged
  // object's text): what the link adds to it is loaded all the same.
  os->update_flags_for_input_section(flags);
  os->add_output_section_data(data);
  return os;
}

// Undoes the early placement of debug sections so that they can be placed afresh. The objects
// forget their placements first, then each table that could still lead to a dropped section is
// purged: the key table, the recent answers and the sort marks. A pointer left in one of them
// would send new inputs to a section that is no longer in any list.
void Output_layout::forget_early_debug_sections() {
  early_debug_ = false;
  placed_debug_early_ = false;
  // Nothing is released before the second pass, and the sections placed
  // early went to held output sections only (the list is empty yet).
  vantor_assert(held_next_ == 0 && holding_object_ == nullptr);
  for (Relobj* object : early_objects_) object->forget_first_pass_placements();
  // Swapping with an empty vector releases the memory too, which clear() would keep.
  std::vector<Relobj*>().swap(early_objects_);
  if (held_sections_.empty()) return;
  std::unordered_set<const Output_section*> dropped;
  for (const Held_section& h : held_sections_) dropped.insert(h.os);
  for (auto p = by_key_.begin(); p != by_key_.end();)
    p = dropped.count(p->second) != 0 ? by_key_.erase(p) : std::next(p);
  // A kept answer has to go with its key table entry, since the recent table is consulted first.
  for (Recent_output_section& r : recent_sections_)
    if (dropped.count(r.os) != 0) r.os = nullptr;
  for (const Output_section* os : dropped) must_sort_.erase(os);
  std::vector<Held_section>().swap(held_sections_);
}

// With several sections of one name the first in the list wins, and a held one is returned just
// when the list has none. The held search starts at held_next_, past the entries already dealt
// with.
Output_section* Output_layout::output_section_by_name(const std::string& name) const {
  for (Output_section* os : section_list_)
    if (os->name() == name) return os;
  // Those held are made later than the rest.
  for (size_t i = held_next_; i < held_sections_.size(); ++i)
    if (held_sections_[i].os->name() == name) return held_sections_[i].os;
  return nullptr;
}

void Output_layout::define_standard_symbols(Global_symbol_table* symtab) const {
  // The callback captures nothing, so it can be a plain function pointer; the layout travels
  // beside it as an untyped pointer, which is why the const has to be cast away.
  Global_symbol_table::Builtin_lookups lookups{
      [](void* layout, const char* name) -> Output_data* {
        return static_cast<Output_layout*>(layout)->output_section_by_name(name);
      },
      nullptr, const_cast<Output_layout*>(this),
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause()};
  symtab->define_builtin_symbols(lookups);
  define_start_stop_symbols(symtab);
  parameters->target().define_scanned_symbols(symtab, const_cast<Output_layout*>(this));
}

void Output_layout::define_start_stop_symbols(Global_symbol_table* symtab) const {
  static const char identifier[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  for (Output_section* os : section_list_) {
    const std::string& name = os->name();
    // Only names that can be part of a C identifier get the pair: "my_table" gives
    // __start_my_table and __stop_my_table, while ".text" is passed over for its dot.
    if (name.empty() || name.find_first_not_of(identifier) != std::string::npos) continue;
    // Both symbols are tied to the section with value 0, and `stop` tells the definition which end
    // is meant, so the end needs no size at this early point.
    for (bool stop : {false, true}) {
      std::string symbol = (stop ? "__stop_" : "__start_") + name;
      symtab->define_in_output_data(symbol.c_str(), nullptr, DEFINED_PREDEFINED, os, 0, 0,
                                    elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, stop,
                                    true);
    }
  }
}

// Returns the first segment that has all the bits of `set` and none of `clear`. Zero for both
// accepts any flags, which is how the program header segment is looked up.
Program_segment* Output_layout::segment_by_type_and_flags(uint32_t type, uint32_t set,
                                                          uint32_t clear) const {
  for (Program_segment* s : segment_list_)
    if (s->type() == type && (s->flags() & set) == set && (s->flags() & clear) == 0) return s;
  return nullptr;
}

namespace {

// The sections --strip-debug drops, by the start of their names.
constexpr std::string_view stripped_debug_prefixes[] = {
    ".debug", ".zdebug", ".zov.linkonce.wi.", ".line", ".stab", ".pdr"};

// The ".debug_" (or ".zdebug_") suffixes --strip-debug-non-line and
// --strip-debug-drelm keep, and those --drelm-index drops.  The lists name
// version 5's string, address and range sections too, which the kept
// sections refer to.
constexpr std::string_view lines_only_debug_suffixes[] = {
    "abbrev", "info", "line", "str", "str_offsets", "line_str", "addr", "rnglists"};
constexpr std::string_view debugger_debug_suffixes[] = {
    "abbrev", "addr", "frame", "vur_scripts", "info", "types", "line", "loc", "macinfo",
    "macro", "ranges", "str", "str_offsets", "line_str", "rnglists", "loclists"};
constexpr std::string_view fast_lookup_debug_suffixes[] = {"aranges", "pubnames", "zov_pubnames",
                                                           "pubtypes", "zov_pubtypes"};


}  // namespace

// Whether a SHT_PROGBITS input section is dropped by the strip options (the
// debug-link section whatever they say).  Allocated sections are kept.
bool Output_layout::is_stripped_progbits(const char* name, uint64_t flags) {
  const General_options& options = parameters->options();
  // An empty name stops here too, so reading name[1] below stays within the string.
  if (name[0] != '.') return false;
  if (name[1] == 'z' && strcmp(name, ".zov_debuglink") == 0) return true;
  // Comes after the debug-link test, which ignores the flags, and before the options, so loaded
  // contents survive any strip option.
  if ((flags & elf::SHF_ALLOC) != 0) return false;
  std::string_view n = name;
  if (options.strip_debug())
    for (std::string_view prefix : stripped_debug_prefixes)
      if (n.starts_with(prefix)) return true;
  if ((options.strip_debug_non_line() || options.strip_debug_drelm() || options.drelm_index()) &&
      (n.starts_with(".debug_") || n.starts_with(".zdebug_"))) {
    // Skips ".debug_" (7 characters) or ".zdebug_" (8). For .debug_loc the suffix is "loc":
    // --strip-debug-non-line drops it because its list lacks it, while --strip-debug-drelm keeps
    // it.
    std::string_view suffix = n.substr(n[1] == 'z' ? 8 : 7);
    auto listed = [&](const auto& list) {
      for (std::string_view s : list)
        if (suffix == s) return true;
      return false;
    };
    if (options.strip_debug_non_line() && !listed(lines_only_debug_suffixes)) return true;
    if (options.strip_debug_drelm() && !listed(debugger_debug_suffixes)) return true;
    // This list works the other way round: being listed drops the section.
    if (options.drelm_index() && listed(fast_lookup_debug_suffixes)) return true;
  }
  return name[1] == 'z' && options.strip_lto_sections() && !options.relocatable() &&
         n.starts_with(".zov.lto_");
}

// Null means the input has no place in the output. The filters run before any output section is
// chosen, so a dropped input does not leave an empty section behind. Otherwise the steps depend on
// their order: choose the section, mark it for sorting, merge the flags, then add the input, whose
// offset goes to `*offset`.
template <int size, bool big>
Output_section* Output_layout::place_input_section(Relobj* object, unsigned shndx,
                                                   const char* name, const elf::Shdr& shdr,
                                                   unsigned reloc_shndx, unsigned,
                                                   int64_t* offset) {
  const General_options& options = parameters->options();
  *offset = 0;
  bool relocatable = options.relocatable();
  if ((shdr.sh_flags & elf::SHF_EXCLUDE) != 0 && !relocatable) return nullptr;
  if (shdr.sh_type == elf::SHT_PROGBITS && is_stripped_progbits(name, shdr.sh_flags))
    return nullptr;
  switch (shdr.sh_type) {
    // In a final link relocations are applied and groups resolved, so their sections don't pass
    // through. A relocatable link keeps them.
    case elf::SHT_REL:
    case elf::SHT_RELA:
    case elf::SHT_GROUP:
      if (!relocatable) return nullptr;
      break;
    case elf::SHT_NULL:
    case elf::SHT_SYMTAB:
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_DYNSYM:
    case elf::SHT_SYMTAB_SHNDX:
      return nullptr;
    // The linker writes these three string tables itself; other string tables, such as .stabstr,
    // are ordinary contents.
    case elf::SHT_STRTAB:
      if (strcmp(name, ".dynstr") == 0 || strcmp(name, ".strtab") == 0 ||
          strcmp(name, ".shstrtab") == 0)
        return nullptr;
      break;
    default: break;
  }
  // The processor's attributes are merged into a section of their own,
  // made when the target has them.
  if (shdr.sh_type == elf::SHT_ARM_ATTRIBUTES && !relocatable) return nullptr;
  // So are records the back end merges into one of its own (in -r too).
  if (!parameters->target().keeps_input_section_type(shdr.sh_type)) return nullptr;
  // In -r each member of a group keeps an output section of its own.
  std::string_view n = name;
  // Direct creation gives a group member a section that no other input can find, so discarding the
  // group in a later link takes nothing else with it.
  Output_section* os =
      relocatable && (shdr.sh_flags & elf::SHF_GROUP) != 0
          ? create_output_section(name, shdr.sh_type, shdr.sh_flags & ~uint64_t{elf::SHF_COMPRESSED},
                                  SO_UNSET, false)
          : choose_output_section_for(object, n, shdr.sh_type, shdr.sh_flags, true, SO_UNSET,
                                      false, shndx);
  if (os == nullptr) return nullptr;
  bool have_sections_script =
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
  if (!relocatable) {
    // Only names of the constructor and destructor tables, and of code,
    // are sorted: their second character tells them from the rest.  A
    // SECTIONS clause orders its sections itself.
    char second = n.size() > 1 ? n[1] : '\0';
    bool table = second == 'c' || second == 'd' || second == 'i' || second == 'f';
    // The marks are left per output section: a single .init_array.100 input makes the whole
    // .init_array be sorted at finalization. Bare .ctors and .dtors count just when they are moved
    // into the arrays.
    if (table && !have_sections_script &&
        (starts_with(n, ".ctors.") || starts_with(n, ".dtors.") ||
         starts_with(n, ".init_array.") || starts_with(n, ".fini_array.") ||
         (options.ctors_in_init_array() && (n == ".ctors" || n == ".dtors"))))
      must_sort_.insert(os);
    // A section order given by the user takes the place of the prefix order.
    if (second == 't' && !have_sections_script && options.text_reorder() &&
        !section_ordering_specified_ &&
        text_section_prefix_index(n) >= 0)
      must_sort_.insert(os);
    // A table of several constructors, in an array that runs the other way.
    uint64_t word = size / 8;
    // The old tables run from the end and the arrays from the start, so a table with more than one
    // entry has to be reversed. In a 64-bit link the word is 8 bytes: a 16-byte .ctors is
    // recorded, an 8-byte one reads the same both ways. This is recorded before the input is added
    // below.
    if (table && shdr.sh_size > word &&
        (((n == ".ctors" || starts_with(n, ".ctors.")) && os->name() == ".init_array") ||
         ((n == ".dtors" || starts_with(n, ".dtors.")) && os->name() == ".fini_array")))
      ctors_in_init_array_.insert({object, shndx});
  }
  // Several interpreter names end up side by side in one PT_INTERP.
  if (!relocatable && std::string_view(os->name()) == ".interp" && !os->inputs().empty() &&
      !interp_warned_) {
    interp_warned_ = true;
    link_warning(_("multiple '.interp' sections in input files may cause confusing "
                   "PT_INTERP segment"));
  }
  // Saved before the merge, since the comparison needs the old flags. If a writable input joins a
  // read-only section, the write bit changes and the order is worked out again; otherwise the
  // section would stay among the read-only ones.
  uint64_t before = os->flags();
  os->update_flags_for_input_section(output_section_flags(shdr.sh_flags));
  // A section that became writable or executable takes its new place.
  uint64_t changed = (before ^ os->flags()) & (elf::SHF_WRITE | elf::SHF_EXECINSTR);
  if ((before & elf::SHF_ALLOC) != 0 && changed != 0)
    os->set_order(default_section_order(os, false));
  if (os->entsize() == 0 && shdr.sh_entsize != 0 && shdr.sh_type == elf::SHT_ARM_EXIDX)
    os->set_entsize(shdr.sh_entsize);
  *offset = os->add_input_section(this, object, shndx, name, shdr, reloc_shndx,
                                  have_sections_script);
  return os;
}

// The template is defined in a source file, so the four size and byte order combinations that
// callers use must be instantiated here.
template Output_section* Output_layout::place_input_section<32, false>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<32, true>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<64, false>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<64, true>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);

// Frames that can be parsed are merged into one shared structure; the rest are added as ordinary
// contents. On a merge `*offset` is -1, since the frames of the input no longer lie together at
// one offset.
template <int size, bool big>
Output_section* Output_layout::layout_eh_frame(Relobj* object, const unsigned char* symbols,
                                               uint64_t symbols_size, const unsigned char* names,
                                               uint64_t names_size, unsigned shndx,
                                               const elf::Shdr& shdr, unsigned reloc_shndx,
                                               unsigned reloc_type, int64_t* offset) {
  *offset = 0;
  Output_section* os = choose_output_section_for(object, ".eh_frame", elf::SHT_PROGBITS,
                                                 shdr.sh_flags, true, SO_EH_FRAME, false, shndx);
  if (os == nullptr) return nullptr;
  bool have_sections_script =
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
  // Incremental links leave the frames unmerged, so an input keeps one contiguous place.
  if (parameters->is_incremental()) {
    *offset = os->add_input_section(this, object, shndx, ".eh_frame", shdr, reloc_shndx,
                                    have_sections_script);
    return os;
  }
  if (eh_frame_data_ == nullptr) make_eh_frame_data(os, size, big);
  Eh_input_result result = EH_INPUT_UNRECOGNIZED;
  // The merged data belongs to the section that the first frame input went to. An input sent to
  // another section, by a script for example, stays unrecognized and is added whole.
  if (os == eh_frame_section_)
    result = eh_frame_data_->read_input_section<size, big>(object, symbols, symbols_size, names,
                                                           names_size, shndx, reloc_shndx,
                                                           reloc_type);
  if (result == EH_INPUT_MERGED) {
    // The input itself is not added to the section, so its flags have to be merged here.
    os->update_flags_for_input_section(output_section_flags(shdr.sh_flags));
    *offset = -1;
    return os;
  }
  // The merged frames come before the first terminator.
  if (result == EH_INPUT_TERMINATOR_ONLY) attach_eh_frame_data();
  *offset = os->add_input_section(this, object, shndx, ".eh_frame", shdr, reloc_shndx,
                                  have_sections_script);
  return os;
}

template Output_section* Output_layout::layout_eh_frame<32, false>(
    Relobj*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, unsigned,
    const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::layout_eh_frame<32, true>(
    Relobj*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, unsigned,
    const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::layout_eh_frame<64, false>(
    Relobj*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, unsigned,
    const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::layout_eh_frame<64, true>(
    Relobj*, const unsigned char*, uint64_t, const unsigned char*, uint64_t, unsigned,
    const elf::Shdr&, unsigned, unsigned, int64_t*);

// Makes the shared frame data and remembers its section, but does not add it to the section;
// attach_eh_frame_data does that when its place is known. The lookup header is wanted just in a
// final link with the option on, and is tied to the frame data so that the two are built together.
void Output_layout::make_eh_frame_data(Output_section* os, int size, bool big) {
  const General_options& options = parameters->options();
  bool have_sections_script =
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
  eh_frame_data_ = new Eh_frame(size, big);
  add_owned_data(eh_frame_data_);
  eh_frame_section_ = os;
  if (options.eh_frame_hdr() && !options.relocatable()) {
    Output_section* hdr_os = choose_output_section(nullptr, ".eh_frame_hdr", elf::SHT_PROGBITS,
                                                   elf::SHF_ALLOC, false, SO_EH_FRAME, false);
    if (hdr_os != nullptr) {
      auto* hdr = new Eh_frame_hdr(os, eh_frame_data_, size, big);
      add_owned_data(hdr);
      hdr_os->add_output_section_data(hdr);
      eh_frame_data_->attach_header(hdr);
      eh_frame_hdr_section_ = hdr_os;
      // Under a SECTIONS clause the segments are left to the script, so none is made here.
      if (!have_sections_script) {
        Program_segment* seg = make_output_segment(elf::PT_ZOV_EH_FRAME, elf::PF_R);
        seg->add_output_section_to_nonload(hdr_os);
      }
    }
  }
}

void Output_layout::add_plt_unwind_info(const Output_data* plt, const unsigned char* cie,
                                        size_t cie_size, const unsigned char* fde,
                                        size_t fde_size) {
  if (parameters->options().relocatable() || parameters->is_incremental()) return;
  // A link whose inputs have no frames can still need unwind information for its PLT, so the frame
  // data may be made here with the target's own size and byte order.
  if (eh_frame_data_ == nullptr) {
    Output_section* os = choose_output_section(nullptr, ".eh_frame", elf::SHT_PROGBITS,
                                               elf::SHF_ALLOC, false, SO_EH_FRAME, false);
    if (os == nullptr) return;
    const Target& target = parameters->target();
    make_eh_frame_data(os, target.get_size(), target.is_big_endian());
  }
  // The bytes are copied, so the caller's buffers need not outlive the call.
  eh_frame_data_->add_generated(std::vector<unsigned char>(cie, cie + cie_size),
                                std::vector<unsigned char>(fde, fde + fde_size), plt);
}

// Called from two places: when an input that is just a terminator arrives, which must follow the
// merged frames, and at the start of finalization. The flag makes the second call do nothing, so
// the data is added once.
void Output_layout::attach_eh_frame_data() {
  if (eh_frame_data_ == nullptr || eh_frame_attached_) return;
  eh_frame_section_->add_output_section_data(eh_frame_data_);
  eh_frame_attached_ = true;
}

namespace {

template <int size, bool big>
std::unique_ptr<Output_section_data> make_relocatable_relocs(bool rela, Relocatable_reloc_plan* plan) {
  if (rela) return std::make_unique<Output_relocatable_relocs<elf::SHT_RELA, size, big>>(plan);
  return std::make_unique<Output_relocatable_relocs<elf::SHT_REL, size, big>>(plan);
}

}  // namespace

// Makes or finds the relocation section for `target`, named after it: .rela.text for .text. Null
// means that this link does not write relocations out.
Output_section* Output_layout::layout_reloc(Relobj*, unsigned, const elf::Shdr& shdr,
                                            Output_section* target,
                                            Relocatable_reloc_plan* plan) {
  if (!parameters->options().relocatable() && !parameters->options().emit_relocs())
    return nullptr;
  bool rela = shdr.sh_type == elf::SHT_RELA;
  std::string name = (rela ? ".rela" : ".rel") + target->name();
  Output_section* os =
      parameters->options().relocatable() && (target->flags() & elf::SHF_GROUP) != 0
          ? create_output_section(name, shdr.sh_type, shdr.sh_flags, SO_UNSET, false)
          : choose_output_section(nullptr, name.c_str(), shdr.sh_type,
                                  shdr.sh_flags & elf::SHF_INFO_LINK, false, SO_UNSET, false);
  if (os == nullptr) return nullptr;
  // Two output sections of one name (their flags differ) keep their
  // relocations apart.
  if (os->info_section() != nullptr && os->info_section() != target)
    os = create_output_section(name, shdr.sh_type, shdr.sh_flags & elf::SHF_INFO_LINK, SO_UNSET,
                               false);
  os->set_info_section(target);
  const Target& t = parameters->target();
  std::unique_ptr<Output_section_data> data;
  switch (parameters->size_and_endianness()) {
    case 0: data = make_relocatable_relocs<32, false>(rela, plan); break;
    case 1: data = make_relocatable_relocs<32, true>(rela, plan); break;
    case 2: data = make_relocatable_relocs<64, false>(rela, plan); break;
    default: data = make_relocatable_relocs<64, true>(rela, plan); break;
  }
  unsigned entsize = t.get_size() == 32 ? (rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel)
                                        : (rela ? elf::Sizes<64>::rela : elf::Sizes<64>::rel);
  os->set_entsize(entsize);
  // The plan and the section take the plain pointer before ownership moves to owned_data_. Moving
  // a unique_ptr does not move the object, so these pointers stay good.
  plan->set_output_data(data.get());
  os->add_output_section_data(data.get());
  owned_data_.push_back(std::move(data));
  // Many inputs share one relocation section, so it is listed at its first use alone.
  if (std::find(relocatable_reloc_sections_.begin(), relocatable_reloc_sections_.end(), os) ==
      relocatable_reloc_sections_.end())
    relocatable_reloc_sections_.push_back(os);
  return os;
}

Output_section* Output_layout::layout_group(Global_symbol_table* symtab, Relobj* object,
                                            const char* group_name, const std::string& signature,
                                            const elf::Shdr& shdr, uint32_t flags,
                                            std::vector<unsigned> members) {
  if (!parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "layout_group");
  if (shdr.sh_type != elf::SHT_GROUP) report_internal_error(__FILE__, __LINE__, "layout_group");
  Output_section* os =
      create_output_section(group_name, elf::SHT_GROUP, shdr.sh_flags, SO_UNSET, false);
  // The signature symbol may not be in the table yet, or may be a local symbol that will not get
  // there. Such a group is set aside for resolve_group_signature_symbols.
  if (const Global_symbol* sym = symtab->find_symbol(signature.c_str(), nullptr))
    os->set_info_symndx(sym);
  else
    group_signatures_.emplace_back(os, signature);
  os->set_should_link_to_symtab();
  // The contents are 32-bit words, the flags and then the member indexes, in 64-bit files as well.
  os->record_entsize(4);
  os->set_addralign(4);
  os->add_output_section_data(
      add_owned_data(new Output_data_group(object, flags, std::move(members))));
  return os;
}

// Second try for the signatures that layout_group could not find, to be run when the global
// symbols are known. The list is emptied at the end, so calling again changes nothing.
void Output_layout::resolve_group_signature_symbols(Global_symbol_table* symtab) {
  for (auto& [os, signature] : group_signatures_) {
    if (const Global_symbol* sym = symtab->find_symbol(signature.c_str(), nullptr)) {
      os->set_info_symndx(sym);
      continue;
    }
    // A local signature: the group takes its name and points at its own
    // section symbol.
    if (os->name() != signature) os->set_name(signature);
    os->set_needs_symtab_index();
    os->set_info_section_symndx(os);
  }
  group_signatures_.clear();
}

// Returns whether the caller should keep its section or group. The first to use a signature is
// recorded and kept. After a group, later users are refused. After a section that is no group, a
// group of that signature is refused but marks the entry, so whoever follows is refused as well,
// while another non-group section is kept. `*kept` gets the entry in each case, so a refused
// caller can find the one that won.
bool Output_layout::register_kept_section(const std::string& signature, Relobj* object,
                                          unsigned shndx, bool is_comdat, bool is_group_name,
                                          Kept_section** kept) {
  auto ins = kept_.try_emplace(signature);
  Kept_section& k = ins.first->second;
  if (kept != nullptr) *kept = &k;
  if (ins.second) {
    k.object = object;
    k.shndx = shndx;
    k.is_comdat = is_comdat;
    k.is_group_name = is_group_name;
    return true;
  }
  if (k.is_group_name) {
    Plugin_registry* plugins = parameters->options().plugin_registry;
    // An entry without an object was claimed on behalf of a plugin's input. The first real object
    // to bring the signature during the replacement phase takes the entry over and is kept.
    if (k.object == nullptr && plugins != nullptr && plugins->in_replacement_phase() &&
        object != nullptr) {
      k.object = object;
      k.shndx = shndx;
      return true;
    }
    return false;
  }
  if (is_group_name) {
    k.is_group_name = true;
    return false;
  }
  return true;
}

void Output_layout::note_stack_section_flags(bool seen, uint64_t flags, Object* object) {
  if (!seen) {
    // An object without the note asks for nothing: the stack stays
    // non-executable.
    stack_note_missing_ = true;
    return;
  }
  stack_note_seen_ = true;
  if ((flags & elf::SHF_EXECINSTR) != 0) {
    // One object is enough: nothing here clears the flag again, so the order of the objects does
    // not matter.
    executable_stack_ = true;
    if (parameters->options().warn_execstack())
      link_warning(_("%s: requires executable stack"), object->name().c_str());
  }
}

// Each .stab*str string table is the link of the stabs section it names.
void Output_layout::link_stabs_sections() {
  for (Output_section* strings : section_list_) {
    const std::string& name = strings->name();
    // Eight characters is the shortest possible name, ".stabstr", and keeps the subtraction below
    // from going under zero. Dropping "str" gives the partner: .stab for .stabstr, .stab.index for
    // .stab.indexstr.
    if (strings->type() != elf::SHT_STRTAB || !starts_with(name, ".stab") || name.size() < 8 ||
        name.compare(name.size() - 3, 3, "str") != 0)
      continue;
    if (Output_section* stabs = output_section_by_name(name.substr(0, name.size() - 3)))
      stabs->set_link_section(strings);
  }
}

// ---------------------------------------------------------------- sorting

namespace {

// One input section or piece of data while its section is sorted.
struct Sort_key {
  // Index in the section's list before sorting. It breaks ties, which std::sort would otherwise
  // leave in any order, and later finds the input to put back.
  size_t position;
  // Zero means that no order was given.
  unsigned order;
  std::string name;
  bool crtbegin = false;
  bool crtend = false;
};

bool has_dot_after_first(const std::string& name) {
  // Searching from index 1 skips the leading dot: ".init_array" has no suffix, ".init_array.5"
  // does.
  return name.find('.', 1) != std::string::npos;
}

// The priority of a constructor section: .init_array.N runs N-th, .ctors.N
// (run from the end) 65535-N-th.
unsigned long constructor_priority(const std::string& name) {
  for (const char* prefix : {".ctors.", ".dtors.", ".init_array.", ".fini_array."}) {
    size_t n = strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", n) != std::string::npos) return 0;
    unsigned long v = strtoul(name.c_str() + n, nullptr, 10);
    return prefix[1] == 'c' || prefix[1] == 'd' ? 65535 - v : v;
  }
  return 0;
}

// Two nonzero order indexes that differ, then the name, then the position.
bool order_name_position(const Sort_key& a, const Sort_key& b) {
  if (a.order != 0 && b.order != 0 && a.order != b.order) return a.order < b.order;
  if (a.name != b.name) return a.name < b.name;
  return a.position < b.position;
}

// For the arrays, which run from the start: suffixed sections come first, by priority, then those
// without a suffix, and among these the bare .ctors and .dtors tables come last in their original
// order. So .init_array.5 precedes .init_array, which precedes .ctors.
bool init_fini_precedes(const Sort_key& a, const Sort_key& b) {
  bool da = has_dot_after_first(a.name), db = has_dot_after_first(b.name);
  if (da != db) return da;
  if (!da) {
    bool bare_a = a.name == ".ctors" || a.name == ".dtors";
    bool bare_b = b.name == ".ctors" || b.name == ".dtors";
    if (bare_a != bare_b) return bare_b;
    if (bare_a) return a.position < b.position;
  } else {
    unsigned long pa = constructor_priority(a.name), pb = constructor_priority(b.name);
    if (pa != pb) return pa < pb;
  }
  return order_name_position(a, b);
}

// For tables that keep the old scheme: crtbegin's piece must be first and crtend's last, because
// they hold the marks that bound the table. Between them plain names come before suffixed ones,
// the reverse of the array order, since these tables run from the end.
bool constructor_precedes(const Sort_key& a, const Sort_key& b) {
  if (a.crtbegin != b.crtbegin) return a.crtbegin;
  if (a.crtbegin) return a.position < b.position;
  if (a.crtend != b.crtend) return b.crtend;
  if (a.crtend) return a.position < b.position;
  bool da = has_dot_after_first(a.name), db = has_dot_after_first(b.name);
  if (da != db) return db;
  return order_name_position(a, b);
}

}  // namespace

void Output_layout::sort_input_sections() {
  if (parameters->options().relocatable()) return;
  for (Output_section* os : section_list_) {
    // A marked section gets its full sort. The others are touched just when the user gave an
    // order, and then by that order alone. A relocatable link sorts nothing and leaves it to the
    // final link.
    if (must_sort_.count(os) != 0) {
      sort_input_sections(os, false);
      continue;
    }
    if (!section_ordering_specified_ && section_order_map.empty()) continue;
    sort_input_sections(os, true);
  }
}

// Builds a key per input, sorts the keys by the rule that suits the section, and rebuilds the
// section if anything moved. The tests for the rule run from special to general: array types come
// before sorting by name, so --sort-section=name does not disturb the priorities of constructors.
void Output_layout::sort_input_sections(Output_section* os, bool by_order_only) {
  const std::vector<Output_section::Input>& inputs = os->inputs();
  if (inputs.size() < 2 && !by_order_only) return;
  std::vector<Sort_key> keys;
  keys.reserve(inputs.size());
  bool any_order = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Output_section::Input& in = inputs[i];
    Sort_key key{i, 0, std::string()};
    // True for a plain input section, and for one whose contents were replaced by relaxation,
    // which still sorts under its input name. Other data has no input name and takes that of the
    // output section.
    if (in.object != nullptr && (in.data == nullptr || in.relaxed)) {
      key.name = in.object->do_section_name(in.shndx);
      key.crtbegin = object_is_crt_file(in.object, "crtbegin");
      key.crtend = object_is_crt_file(in.object, "crtend");
      auto p = section_order_map.find({in.object, in.shndx});
      if (p != section_order_map.end()) key.order = p->second;
    } else if (in.data != nullptr) {
      key.name = os->name();
    }
    // An order recorded for this exact section wins; the lookup by name fills in just where there
    // was none.
    if (key.order == 0 && section_ordering_specified_ && in.object != nullptr)
      key.order = find_section_order_index(key.name);
    any_order |= key.order != 0;
    keys.push_back(std::move(key));
  }
  if (by_order_only) {
    if (!any_order) return;
    // Inputs without an order have 0 and so stay in front, in their original sequence. Orders 0,
    // 2, 0, 1 at positions 0 to 3 give positions 0, 2, 3, 1.
    std::sort(keys.begin(), keys.end(), [](const Sort_key& a, const Sort_key& b) {
      if (a.order != b.order) return a.order < b.order;
      return a.position < b.position;
    });
  } else if (os->type() == elf::SHT_INIT_ARRAY || os->type() == elf::SHT_FINI_ARRAY ||
             os->type() == elf::SHT_PREINIT_ARRAY) {
    std::sort(keys.begin(), keys.end(), init_fini_precedes);
  } else if (strcmp(parameters->options().sort_section(), "name") == 0) {
    std::sort(keys.begin(), keys.end(), [](const Sort_key& a, const Sort_key& b) {
      if (a.name != b.name) return a.name < b.name;
      return a.position < b.position;
    });
  } else if (os->name() == ".text") {
    // Follows the prefix indexes: unlikely, exit, startup, hot, and then all other code with rank
    // 4. Within a rank the original order stays.
    std::sort(keys.begin(), keys.end(), [](const Sort_key& a, const Sort_key& b) {
      auto rank = [](const std::string& n) {
        int i = text_section_prefix_index(n);
        return i < 0 ? 4 : i;
      };
      if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
      return a.position < b.position;
    });
  } else {
    std::sort(keys.begin(), keys.end(), constructor_precedes);
  }
  // If the sort changed nothing, the offsets the objects already have are still right and the
  // rebuild is skipped.
  bool moved = false;
  for (size_t i = 0; i < keys.size(); ++i) moved |= keys[i].position != i;
  if (!moved) return;
  // The section is laid out again in the new order; each object learns
  // its section's new offset.
  std::vector<Output_section::Input> taken = os->take_input_sections();
  for (const Sort_key& key : keys) {
    const Output_section::Input& in = taken[key.position];
    if (in.data != nullptr) {
      os->add_output_section_data(in.data);
      continue;
    }
    // Padding depends on the neighbours, so offsets are computed anew. Two inputs of 6 and 8
    // bytes, both aligned to 8, lie at 0 and 8; swapped, the first moves to 8 and the second to 0.
    // An object left with its old offset would have its contents and symbols in the wrong place.
    uint64_t offset = os->add_input_section(in.object, in.shndx, nullptr, in.size, in.align);
    in.object->set_output_section_offset(in.shndx, offset);
  }
}

}  // namespace vantor
